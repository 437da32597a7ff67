// brisquel-render: reads a picture with the viewer's own readers and writes
// it as PNG, or times the readers.
//
//   brisquel-render IN OUT.png [--size WxH | --native] [--raw]
//   brisquel-render --bench N IN [--raw]
//
// Errors print the viewer's message and exit 1; a usage error exits 2.
#include "codecs/bmp.h"
#include "codecs/ico.h"
#include "codecs/png.h"
#include "codecs/wmf.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <variant>
#include <vector>

namespace {

constexpr int kIconSize = 32;                          // the system's icon size
constexpr qint64 kMaxInputBytes = qint64(4) << 30;     // larger files are not read
constexpr qint64 kMaxOutputPixels = qint64(1) << 28;   // an explicit --size beyond this is refused
// A metafile without the placeable header has no physical size: its window
// extent is taken as pixels, shrunk (keeping the aspect) so that the longer
// side is at most this. Such extents are often in the tens of thousands.
constexpr int kMaxBareMetafileSide = 512;
// A placeable metafile's natural size is shrunk likewise beyond this many pixels.
constexpr qint64 kMaxNaturalMetafilePixels = qint64(8192) * 8192;

struct Failure {
    QString message;
    int code = 1;
};

void print(const QString& s, FILE* to = stdout)
{
    std::fputs(s.toLocal8Bit().constData(), to);
    std::fputc('\n', to);
}

// The viewer's extension rule: the characters after the last '.', only when
// there are at most three, upper-cased a to z.
QString extensionOf(const QString& path)
{
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return {};
    QString ext = path.mid(dot + 1);
    if (ext.size() > 3)
        return {};
    for (QChar& c : ext)
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - 32);
    return ext;
}

// Reads a regular file only (a FIFO or a device would block or never end),
// up to kMaxInputBytes.
std::optional<QByteArray> readFile(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile() || info.size() > kMaxInputBytes)
        return std::nullopt;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return std::nullopt;
    // Asked for the most it may read, QIODevice reserves all of it up front:
    // gigabytes for every file, which a memory cap turns into an abort.
    QByteArray bytes = f.read(info.size());
    while (f.error() == QFileDevice::NoError && bytes.size() <= kMaxInputBytes) {
        const QByteArray more = f.read(1 << 20);   // it grew since
        if (more.isEmpty())
            break;
        bytes += more;
    }
    if (bytes.size() > kMaxInputBytes || f.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

// The player names the installed families it wants itself, so of fontconfig
// it needs the fonts only, not the system's substitution rules. Reading
// those (and every description in conf.avail, which the default set-up also
// parses) costs more than drawing a typical metafile. A fontconfig set-up of
// the user's own (FONTCONFIG_FILE, FONTCONFIG_PATH) is honoured as it is.
void useFontDirectoriesOnly()
{
    if (!qEnvironmentVariableIsEmpty("FONTCONFIG_FILE") || !qEnvironmentVariableIsEmpty("FONTCONFIG_PATH"))
        return;
    static const char kConfig[] = R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <dir>/usr/share/fonts</dir>
  <dir>/usr/local/share/fonts</dir>
  <dir prefix="xdg">fonts</dir>
  <dir>~/.fonts</dir>
  <cachedir>/var/cache/fontconfig</cachedir>
  <cachedir prefix="xdg">fontconfig</cachedir>
  <cachedir>~/.fontconfig</cachedir>
  <selectfont><rejectfont><pattern><patelt name="scalable"><bool>false</bool></patelt></pattern></rejectfont></selectfont>
</fontconfig>
)";
    FcConfig* config = FcConfigCreate();
    if (!config)
        return;
    if (!FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(kConfig), FcTrue) ||
        !FcConfigBuildFonts(config) || !FcConfigSetCurrent(config)) {
        FcConfigDestroy(config);  // fontconfig's default set-up is loaded instead
        return;
    }
    FcConfigDestroy(config);  // the current one holds its own reference
}

// Creating the application looks into the session's runtime folder, and
// outside a desktop session (cron, ssh, a build) Qt warns on every run that
// there is none. The tool needs no session.
QtMessageHandler previousHandler = nullptr;
void quietOutsideASession(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg && message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")))
        return;
    if (previousHandler)
        previousHandler(type, context, message);
}

enum class Kind { Bitmap, Icon, Metafile };

struct Picture {
    Kind kind = Kind::Bitmap;
    QImage image;  // bitmap, icon entry
    std::optional<codecs::Metafile> metafile;
};

std::variant<Picture, Failure> decode(Kind kind, const QByteArray& bytes, bool raw)
{
    Picture pic;
    pic.kind = kind;
    switch (kind) {
    case Kind::Bitmap: {
        auto r = codecs::decodeBmp(bytes);
        if (!r)
            return Failure{r.error().message};
        pic.image = std::move(r.value());
        break;
    }
    case Kind::Icon: {
        auto r = codecs::decodeIco(bytes, QSize(kIconSize, kIconSize));
        if (!r)
            return Failure{r.error().message};
        pic.image = std::move(r.value());
        break;
    }
    case Kind::Metafile: {
        auto r = raw ? codecs::Metafile::parseAny(bytes) : codecs::Metafile::parsePlaceable(bytes);
        if (!r)
            return Failure{r.error().message};
        pic.metafile = std::move(r.value());
        break;
    }
    }
    return pic;
}

QSize metafileNaturalSize(const codecs::Metafile& mf)
{
    QSize s = mf.naturalSize(96).expandedTo(QSize(1, 1));
    if (!mf.placeable() && std::max(s.width(), s.height()) > kMaxBareMetafileSide)
        s = s.scaled(kMaxBareMetafileSide, kMaxBareMetafileSide, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    const double px = double(s.width()) * s.height();
    if (px > double(kMaxNaturalMetafilePixels)) {
        const double k = std::sqrt(double(kMaxNaturalMetafilePixels) / px);
        s = QSize(std::max(1, int(s.width() * k)), std::max(1, int(s.height() * k)));
    }
    return s;
}

QImage playMetafile(const codecs::Metafile& mf, QSize size)
{
    QImage out(size, QImage::Format_ARGB32_Premultiplied);
    if (out.isNull())
        return out;
    out.fill(Qt::transparent);
    QPainter p(&out);
    mf.play(p, QRectF(QPointF(0, 0), QSizeF(size)));
    p.end();
    return out;
}

// The picture drawn as the viewer draws it: at `size` when given (stretched
// as zoom stretches it), else at its natural size; `native`: the decoded
// picture's own pixel size.
QImage render(const Picture& pic, std::optional<QSize> size, bool native)
{
    switch (pic.kind) {
    case Kind::Bitmap:
        if (!size || *size == pic.image.size())
            return pic.image;
        return pic.image.scaled(*size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    case Kind::Icon: {
        if (native)
            return pic.image;
        const QSize canvas = size ? *size : QSize(kIconSize, kIconSize);
        QImage out(canvas, QImage::Format_ARGB32_Premultiplied);
        if (out.isNull())
            return out;
        out.fill(Qt::transparent);
        QPainter p(&out);
        // An icon is always drawn at its natural size, at the top-left.
        p.setRenderHint(QPainter::SmoothPixmapTransform, pic.image.width() != kIconSize);
        p.drawImage(QRect(0, 0, kIconSize, kIconSize), pic.image);
        return out;
    }
    case Kind::Metafile:
        return playMetafile(*pic.metafile, size && !native ? *size : metafileNaturalSize(*pic.metafile));
    }
    return {};
}

void usage()
{
    print(QStringLiteral("usage: brisquel-render IN OUT.png [--size WxH | --native] [--raw]\n"
                         "       brisquel-render --bench N IN [--raw]"),
          stderr);
}

std::optional<QSize> parseSize(const QString& s)
{
    static const QRegularExpression re(QStringLiteral("^(\\d{1,6})[xX](\\d{1,6})$"));
    const auto m = re.match(s);
    if (!m.hasMatch())
        return std::nullopt;
    const int w = m.captured(1).toInt(), h = m.captured(2).toInt();
    if (w <= 0 || h <= 0 || qint64(w) * h > kMaxOutputPixels)
        return std::nullopt;
    return QSize(w, h);
}

std::variant<Kind, Failure> kindOf(const QString& path)
{
    const QString ext = extensionOf(path);
    if (ext == QLatin1String("BMP"))
        return Kind::Bitmap;
    if (ext == QLatin1String("ICO"))
        return Kind::Icon;
    if (ext == QLatin1String("WMF"))
        return Kind::Metafile;
    return Failure{QStringLiteral("Unknown picture file extension (.%1)").arg(ext)};
}

int run(int argc, char** argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    // Text needs the font database, which needs an application; pictures
    // without text are read and drawn without one, which starts faster.
    // Never destroyed: main() ends the process without tearing anything down.
    QGuiApplication* app = nullptr;
    auto needApplication = [&](const Picture& pic) {
        if (!app && pic.metafile && pic.metafile->drawsText()) {
            // No window is ever shown: the offscreen platform spares a display,
            // and no event loop runs, so the plain dispatcher spares GLib's.
            if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
                qputenv("QT_QPA_PLATFORM", "offscreen");
            qputenv("QT_NO_GLIB", "1");
            useFontDirectoriesOnly();
            previousHandler = qInstallMessageHandler(quietOutsideASession);
            app = new QGuiApplication(argc, argv);
        }
    };
    QStringList positional;
    std::optional<QSize> size;
    bool native = false, raw = false;
    int bench = 0;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--size") && i + 1 < args.size()) {
            size = parseSize(args[++i]);
            if (!size) {
                print(QStringLiteral("brisquel-render: bad size %1").arg(args[i]), stderr);
                return 2;
            }
        } else if (a == QLatin1String("--native")) {
            native = true;
        } else if (a == QLatin1String("--raw")) {
            raw = true;
        } else if (a == QLatin1String("--bench") && i + 1 < args.size()) {
            bench = args[++i].toInt();
            if (bench <= 0) {
                usage();
                return 2;
            }
        } else if (a.startsWith(QLatin1String("--"))) {
            usage();
            return 2;
        } else {
            positional << a;
        }
    }
    if ((size && native) || (bench ? positional.size() != 1 : positional.size() != 2)) {
        usage();
        return 2;
    }
    const QString in = positional[0];
    const auto kind = kindOf(in);
    if (auto* f = std::get_if<Failure>(&kind)) {
        print(f->message);
        return 1;
    }
    const std::optional<QByteArray> bytes = readFile(in);
    if (!bytes) {
        print(QStringLiteral("Cannot open file %1").arg(in));
        return 1;
    }

    if (bench) {
        std::vector<double> ms;
        ms.reserve(size_t(bench));
        for (int i = 0; i < bench; ++i) {
            QElapsedTimer t;
            t.start();
            auto pic = decode(std::get<Kind>(kind), *bytes, raw);
            if (auto* f = std::get_if<Failure>(&pic)) {
                print(f->message);
                return 1;
            }
            const Picture& p = std::get<Picture>(pic);
            needApplication(p);
            if (p.kind == Kind::Metafile)
                playMetafile(*p.metafile, metafileNaturalSize(*p.metafile));
            ms.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        std::sort(ms.begin(), ms.end());
        const size_t n = ms.size();
        const double median = n % 2 ? ms[n / 2] : (ms[n / 2 - 1] + ms[n / 2]) / 2;
        print(QStringLiteral("%1 ms").arg(median, 0, 'f', 3));
        return 0;
    }

    auto pic = decode(std::get<Kind>(kind), *bytes, raw);
    if (auto* f = std::get_if<Failure>(&pic)) {
        print(f->message);
        return 1;
    }
    needApplication(std::get<Picture>(pic));
    const QImage out = render(std::get<Picture>(pic), size, native);
    if (out.isNull()) {
        print(QStringLiteral("brisquel-render: the picture is too large to render"), stderr);
        return 1;
    }
    if (!codecs::writePng(out, positional[1])) {
        print(QStringLiteral("brisquel-render: cannot write %1").arg(positional[1]), stderr);
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const int code = run(argc, argv);
    // Everything is written and closed: tearing the font database and the
    // rest down one object at a time would only cost time.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}
