// The bitmap reader: the public BMP suite (good, questionable, bad files)
// against its reference renderings, and small bitmaps built here byte by byte
// for the cases the suite does not pin down.
#include "bytes.h"
#include "test_files.h"
#include "codecs/bmp.h"
#include "codecs/dib.h"

#include <QBuffer>
#include <QImageReader>
#include <QScopeGuard>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtEndian>
#include <QtTest>

#include <bit>
#include <initializer_list>
#include <vector>

using codecs::decodeBmp;
using codecs::decodeDib;

namespace {

const QString kCorpus = QStringLiteral(BRISQUEL_CORPUS "/bmp");

// --- comparing pictures ------------------------------------------------------


// Exact, unless one side holds more precision than the 8-bit result: a
// reference stored with 16 bits per channel, or a bitmap whose channels are
// wider than 8 bits (its reference was rounded from the generator's own
// values, not from the file's). Rounding twice may then differ by one step.
int toleranceFor(const QImage& ref, const QByteArray& file)
{
    if (ref.depth() == 64)
        return 1;
    const auto header = codecs::dib::parseHeader(QByteArrayView(file).sliced(qMin<qsizetype>(14, file.size())));
    if (!header.ok())
        return 0;
    if (header->bitCount == 64)
        return 1;
    // An embedded colour profile is applied through its own curves, which
    // are near sRGB's but not the same.
    if (header->headerSize >= 124 && file.size() >= 14 + 60 && qFromLittleEndian<quint32>(file.constData() + 14 + 56) == 0x4D424544)
        return 12;
    for (quint32 m : header->masks)
        if (std::popcount(m) > 8)
            return 1;
    return 0;
}




// The first reference the picture matches, or empty.
QString matchingReference(const QImage& img, const QByteArray& file, const QStringList& refs, QString* why)
{
    for (const QString& r : refs) {
        const QImage ref(kCorpus + QLatin1Char('/') + r);
        if (ref.isNull()) {
            *why += QStringLiteral("%1: cannot load; ").arg(r);
            continue;
        }
        const QString diff = difference(img, ref, toleranceFor(ref, file));
        if (diff.isEmpty())
            return r;
        *why += QStringLiteral("%1: %2; ").arg(r, diff);
    }
    return {};
}

// --- building bitmaps --------------------------------------------------------


struct Bmp {
    qint32 width = 1;
    qint32 height = 1;  // negative: top-down
    quint16 bitCount = 24;
    quint32 compression = 0;
    std::vector<quint32> palette;  // 0x00RRGGBB
    quint32 colorsUsed = 0;        // 0: the palette's size
    std::vector<quint32> masks;    // written after a 40-byte header
    QByteArray bits;
    int gap = 0;                   // bytes between palette and bits
    qint64 offBits = -1;           // -1: where the bits really are

    // Packed DIB: header, masks, palette, bits.
    QByteArray dib() const
    {
        QByteArray b;
        put32(b, 40);
        put32(b, quint32(width));
        put32(b, quint32(height));
        put16(b, 1);
        put16(b, bitCount);
        put32(b, compression);
        put32(b, quint32(bits.size()));
        put32(b, 2835);
        put32(b, 2835);
        put32(b, colorsUsed ? colorsUsed : quint32(palette.size()));
        put32(b, 0);
        for (quint32 m : masks)
            put32(b, m);
        for (quint32 c : palette)
            put32(b, c);
        b.append(QByteArray(gap, '\0'));
        b.append(bits);
        return b;
    }
    QByteArray file() const
    {
        const QByteArray d = dib();
        QByteArray b("BM");
        put32(b, quint32(14 + d.size()));
        put32(b, 0);
        put32(b, offBits >= 0 ? quint32(offBits) : quint32(14 + d.size() - bits.size()));
        return b + d;
    }
};

// Rows given top row first; each padded to four bytes and stored bottom-up.
QByteArray rows(const std::vector<QByteArray>& topFirst, bool bottomUp = true)
{
    QByteArray out;
    for (size_t i = 0; i < topFirst.size(); ++i) {
        QByteArray r = topFirst[bottomUp ? topFirst.size() - 1 - i : i];
        r.append(QByteArray((4 - r.size() % 4) % 4, '\0'));
        out += r;
    }
    return out;
}

// A picture from rows of ARGB values.
QImage picture(const std::vector<std::vector<QRgb>>& px)
{
    QImage img(int(px.at(0).size()), int(px.size()), QImage::Format_ARGB32);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            img.setPixel(x, y, px[size_t(y)][size_t(x)]);
    return img;
}

constexpr QRgb R = 0xffff0000, G = 0xff00ff00, B = 0xff0000ff, K = 0xff000000, W = 0xffffffff, T = 0;

}  // namespace

class BmpTest : public QObject {
    Q_OBJECT

    int goodExact_ = 0, goodTotal_ = 0, questionableOk_ = 0, questionableTotal_ = 0;

    void corpusRows(const QString& group)
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("refs");
        if (!haveCorpus())
            QTest::newRow("no corpus") << QString() << QStringList();  // so that the test skips visibly
        for (const auto& e : corpusEntries(kCorpus))
            if (e.group == group)
                QTest::newRow(qPrintable(e.file)) << e.file << e.refs;
    }
    bool haveCorpus()
    {
        return QFile::exists(kCorpus + QStringLiteral("/manifest.json"));
    }

private Q_SLOTS:
    void cleanupTestCase()
    {
        if (goodTotal_)
            qInfo("good exact %d/%d", goodExact_, goodTotal_);
        if (questionableTotal_)
            qInfo("questionable rendered acceptably %d/%d", questionableOk_, questionableTotal_);
    }

    // --- the public suite ----------------------------------------------------

    void corpusGood_data() { corpusRows(QStringLiteral("g")); }
    void corpusGood()
    {
        if (!haveCorpus())
            QSKIP("BMP corpus not found at " BRISQUEL_CORPUS "/bmp");
        QFETCH(QString, file);
        QFETCH(QStringList, refs);
        ++goodTotal_;
        const QByteArray data = readFile(kCorpus + QLatin1Char('/') + file);
        const auto result = decodeBmp(data);
        QVERIFY2(result.ok(), qPrintable(result.error().detail));
        QString why;
        QVERIFY2(!matchingReference(result.value(), data, refs, &why).isEmpty(), qPrintable(why));
        ++goodExact_;
    }

    // Each questionable file either matches one of the renderings the suite
    // calls acceptable, or (where the suite allows it) is refused cleanly.
    void corpusQuestionable_data()
    {
        corpusRows(QStringLiteral("q"));
    }
    void corpusQuestionable()
    {
        if (!haveCorpus())
            QSKIP("BMP corpus not found at " BRISQUEL_CORPUS "/bmp");
        QFETCH(QString, file);
        QFETCH(QStringList, refs);
        ++questionableTotal_;
        // Files we knowingly do not render like the references, and why.
        static const QHash<QString, QString> declined = {};
        const QByteArray data = readFile(kCorpus + QLatin1Char('/') + file);
        const auto result = decodeBmp(data);
        if (!result.ok()) {
            QCOMPARE(result.error().message, QString::fromLatin1(codecs::kBitmapInvalid));
            QVERIFY2(declined.contains(file), qPrintable(QStringLiteral("refused: ") + result.error().detail));
            return;
        }
        QString why;
        const QString matched = matchingReference(result.value(), data, refs, &why);
        if (matched.isEmpty()) {
            QVERIFY2(declined.contains(file), qPrintable(why));
            qInfo("%s: %s", qPrintable(file), qPrintable(declined.value(file)));
            return;
        }
        ++questionableOk_;
    }

    // The embedded profile of the suite's file that swaps red and green is
    // applied only when it is there to read; a profile that cannot be read,
    // or a linked one, leaves the pixels as stored (and is no error).
    void colourProfiles_data()
    {
        QTest::addColumn<int>("field");  // header offset to overwrite, 0: none
        QTest::addColumn<quint32>("value");
        QTest::addColumn<bool>("applied");
        QTest::newRow("embedded, applied") << 0 << 0u << true;
        QTest::newRow("linked: never followed") << 56 << 0x4C494E4Bu << false;
        QTest::newRow("offset past the end") << 112 << 0x7FFFFFF0u << false;
        QTest::newRow("size past the end") << 116 << 0x00100000u << false;
        QTest::newRow("size zero") << 116 << 0u << false;
        QTest::newRow("offset inside the header") << 112 << 16u << false;
    }
    void colourProfiles()
    {
        QFETCH(int, field);
        QFETCH(quint32, value);
        QFETCH(bool, applied);
        QByteArray data = readFile(kCorpus + QStringLiteral("/q/rgb24prof2.bmp"));
        if (data.isEmpty())
            QSKIP("BMP corpus not found at " BRISQUEL_CORPUS "/bmp");
        if (field)
            qToLittleEndian<quint32>(value, data.data() + 14 + field);
        const auto result = decodeBmp(data);
        QVERIFY(result.ok());
        const QImage ref(kCorpus + QStringLiteral("/ref/rgb24.png"));
        QVERIFY(!ref.isNull());
        QCOMPARE(difference(result.value(), ref, 12).isEmpty(), applied);
    }
    void garbledProfile()
    {
        QByteArray data = readFile(kCorpus + QStringLiteral("/q/rgb24prof2.bmp"));
        if (data.size() < 14 + 124)  // missing, or not the version 5 file it is
            QSKIP("BMP corpus not found at " BRISQUEL_CORPUS "/bmp");
        const quint32 at = 14 + qFromLittleEndian<quint32>(data.data() + 14 + 112);
        const quint32 size = qFromLittleEndian<quint32>(data.data() + 14 + 116);
        for (quint32 i = 0; i < size; ++i)
            data[at + i] = char(i * 37 + 11);
        const auto result = decodeBmp(data);
        QVERIFY(result.ok());
        QCOMPARE(result->size(), QSize(127, 64));
    }

    // Broken files: a clean error, or a picture no larger than declared.
    void corpusBad_data() { corpusRows(QStringLiteral("b")); }
    void corpusBad()
    {
        if (!haveCorpus())
            QSKIP("BMP corpus not found at " BRISQUEL_CORPUS "/bmp");
        QFETCH(QString, file);
        const QByteArray data = readFile(kCorpus + QLatin1Char('/') + file);
        QVERIFY(!data.isEmpty());
        const auto result = decodeBmp(data);
        if (result.ok()) {
            QVERIFY(!result.value().isNull());
            QVERIFY(qint64(result.value().width()) * result.value().height() <= 1 << 20);
        } else {
            QCOMPARE(result.error().message, QString::fromLatin1(codecs::kBitmapInvalid));
            QVERIFY(!result.error().detail.isEmpty());
        }
    }

    // An OS/2 bitmap array starts with "BA", not "BM".
    void bitmapArrayRefused()
    {
        if (!haveCorpus())
            QSKIP("BMP corpus not found at " BRISQUEL_CORPUS "/bmp");
        const auto result = decodeBmp(readFile(kCorpus + QStringLiteral("/x/ba-bm.bmp")));
        QVERIFY(!result.ok());
        QCOMPARE(result.error().message, QString::fromLatin1(codecs::kBitmapInvalid));
    }

    // --- pictures built here ----------------------------------------------------

    void pixels_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QImage>("expected");

        {  // 1 bit, width 9: a row spans two bytes, then padding
            Bmp b;
            b.width = 9, b.height = 2, b.bitCount = 1, b.palette = {0x0000ff, 0xffffff};
            b.bits = rows({bytes({0b10101010, 0b10000000}), bytes({0b01010101, 0b00000000})});
            QTest::newRow("1 bpp, row across two bytes") << b.file()
                << picture({{W, B, W, B, W, B, W, B, W}, {B, W, B, W, B, W, B, W, B}});
        }
        {
            Bmp b;
            b.width = 5, b.height = 1, b.bitCount = 2, b.palette = {0x000000, 0xff0000, 0x00ff00, 0x0000ff};
            b.bits = rows({bytes({0b00011011, 0b01000000})});
            QTest::newRow("2 bpp") << b.file() << picture({{K, R, G, B, R}});
        }
        {
            Bmp b;
            b.width = 3, b.height = 1, b.bitCount = 4, b.palette = {0x000000, 0xff0000, 0x00ff00};
            b.bits = rows({bytes({0x12, 0x00})});
            QTest::newRow("4 bpp, odd width") << b.file() << picture({{R, G, K}});
        }
        {  // OS/2's compressions behind a header as long as a Windows one: where
           // the Windows meaning cannot be (bit fields at one bit, a JPEG that is none)
            Bmp b;
            b.width = 2, b.bitCount = 1, b.compression = 3, b.palette = {0xffffff, 0x000000};
            b.bits = bytes({0x1D, 0, 0, 0});  // a white run of 1, a black run of 1
            QTest::newRow("huffman 1D, 40-byte header") << b.file() << picture({{W, K}});
            Bmp r;
            r.width = 2, r.bitCount = 24, r.compression = 4;
            r.bits = bytes({2, 0, 0, 255, 0, 0, 0, 1});  // two red, end of line, end of picture
            QTest::newRow("RLE24, 40-byte header") << r.file() << picture({{R, R}});
        }
        {  // two entries declared for an 8-bit picture: indices past them are black
            Bmp b;
            b.width = 4, b.height = 1, b.bitCount = 8, b.palette = {0xff0000, 0x00ff00};
            b.bits = rows({bytes({0, 1, 2, 255})});
            QTest::newRow("palette shorter than the depth") << b.file() << picture({{R, G, K, K}});
        }
        {
            Bmp b;
            b.width = 2, b.height = -2, b.bitCount = 8, b.palette = {0xff0000, 0x00ff00, 0x0000ff};
            b.bits = rows({bytes({0, 1}), bytes({2, 0})}, false);
            QTest::newRow("top-down") << b.file() << picture({{R, G}, {B, R}});
        }
        {  // five pixels: one group of four plus one left over, then padding
            Bmp b;
            b.width = 5, b.height = 2;
            b.bits = rows({bytes({0, 0, 255, 0, 255, 0, 255, 0, 0, 0, 0, 0, 255, 255, 255}),
                           bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15})});
            QTest::newRow("24 bpp") << b.file()
                << picture({{R, G, B, K, W},
                            {0xff030201, 0xff060504, 0xff090807, 0xff0c0b0a, 0xff0f0e0d}});
        }
        {  // the unused byte of plain 32-bit pixels is not alpha
            Bmp b;
            b.width = 2, b.height = 1, b.bitCount = 32;
            b.bits = rows({bytes({0, 0, 255, 0x80, 255, 0, 0, 0x00})});
            QTest::newRow("32 bpp, fourth byte ignored") << b.file() << picture({{R, B}});
        }
        {
            Bmp b;
            b.width = 3, b.height = 1, b.bitCount = 16, b.compression = 3, b.masks = {0xf800, 0x07e0, 0x001f};
            b.bits = rows({bytes({0x00, 0xf8, 0xe0, 0x07, 0x21, 0x08})});  // red, green, the lowest step of each
            QTest::newRow("16 bpp 5-6-5") << b.file() << picture({{R, G, 0xff080408}});
        }
        {  // 4-4-4-4 with alpha: 0x8 of 0xf alpha is 136
            Bmp b;
            b.width = 2, b.height = 1, b.bitCount = 16, b.compression = 6,
            b.masks = {0x0f00, 0x00f0, 0x000f, 0xf000};
            b.bits = rows({bytes({0x00, 0x8f, 0xf0, 0xf0})});
            QTest::newRow("16 bpp with alpha") << b.file() << picture({{0x88ff0000, 0xff00ff00}});
        }
        {  // alpha that is zero everywhere does not hide the picture
            Bmp b;
            b.width = 2, b.height = 1, b.bitCount = 32, b.compression = 6,
            b.masks = {0x00ff0000, 0x0000ff00, 0x000000ff, 0xff000000};
            b.bits = rows({bytes({0, 0, 255, 0, 0, 255, 0, 0})});
            QTest::newRow("32 bpp, alpha all zero") << b.file() << picture({{R, G}});
        }
        {  // masks of odd widths scale to the full 0..255 range
            Bmp b;
            b.width = 2, b.height = 1, b.bitCount = 32, b.compression = 3,
            b.masks = {0xffe00000, 0x001ffc00, 0x000003ff};
            b.bits = rows({bytes({0xff, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80})});
            QTest::newRow("32 bpp 11-11-10") << b.file() << picture({{0xff0000ff, 0xff800000}});
        }
        {  // a gap between palette and bits: the file header's offset is the truth
            Bmp b;
            b.width = 2, b.height = 1, b.bitCount = 8, b.palette = {0xff0000, 0x00ff00}, b.gap = 7;
            b.bits = rows({bytes({1, 0})});
            QTest::newRow("offset to the bits honoured") << b.file() << picture({{G, R}});
        }
        {  // the last row's padding is often left out
            Bmp b;
            b.width = 1, b.height = 2;
            b.bits = rows({bytes({0, 0, 255})}) + bytes({255, 0, 0});
            QTest::newRow("last row unpadded") << b.file() << picture({{B}, {R}});
        }
        {  // OS/2 1.x: 12-byte header, 16-bit sizes, 3-byte palette entries
            QByteArray d;
            put32(d, 12), put16(d, 2), put16(d, 1), put16(d, 1), put16(d, 1);
            d += bytes({0, 0, 255, 255, 0, 0});  // red, blue
            d += bytes({0b01000000, 0, 0, 0});
            QByteArray f("BM");
            put32(f, quint32(14 + d.size())), put32(f, 0), put32(f, 14 + 12 + 6);
            QTest::newRow("OS/2 core header") << f + d << picture({{R, B}});
        }
        {  // run, literal, delta, end of line, end of bitmap; skipped pixels transparent
            Bmp b;
            b.width = 4, b.height = 3, b.bitCount = 8, b.compression = 1, b.palette = {0xff0000, 0x00ff00, 0x0000ff};
            b.bits = bytes({3, 1,                  // bottom row: three green,
                            0, 0,                  // end of line
                            0, 3, 2, 0, 1, 0,      // literal blue red green (padded)
                            0, 0,                  // end of line
                            0, 2, 1, 0,            // top row: skip one,
                            1, 2,                  // one blue
                            0, 1});                // end of bitmap
            QTest::newRow("RLE8") << b.file() << picture({{T, B, T, T}, {B, R, G, T}, {G, G, G, T}});
        }
        {  // a delta far past the edges: nothing is written outside, the rest stays undefined
            Bmp b;
            b.width = 3, b.height = 2, b.bitCount = 8, b.compression = 1, b.palette = {0xff0000};
            b.bits = bytes({2, 0, 0, 2, 200, 0, 9, 0, 0, 2, 1, 250, 5, 0, 0, 1});
            QTest::newRow("RLE8 delta past the end") << b.file() << picture({{T, T, T}, {R, R, T}});
        }
        {  // a run longer than the row is cut at the edge, not wrapped
            Bmp b;
            b.width = 2, b.height = 2, b.bitCount = 8, b.compression = 1, b.palette = {0xff0000, 0x0000ff};
            b.bits = bytes({5, 0, 0, 0, 1, 1, 0, 1});
            QTest::newRow("RLE8 run past the row") << b.file() << picture({{B, T}, {R, R}});
        }
        {  // RLE4 runs alternate two colours; a literal of three nibbles pads to a word
            Bmp b;
            b.width = 5, b.height = 2, b.bitCount = 4, b.compression = 2, b.palette = {0xff0000, 0x00ff00, 0x0000ff};
            b.bits = bytes({5, 0x01, 0, 0, 0, 3, 0x21, 0x00, 0, 1});
            QTest::newRow("RLE4") << b.file() << picture({{B, G, R, T, T}, {R, G, R, G, R}});
        }
    }
    void pixels()
    {
        QFETCH(QByteArray, file);
        QFETCH(QImage, expected);
        const auto result = decodeBmp(file);
        QVERIFY2(result.ok(), qPrintable(result.error().detail));
        const QImage& img = result.value();
        bool translucent = false;
        for (int y = 0; y < expected.height(); ++y)
            for (int x = 0; x < expected.width(); ++x)
                translucent |= qAlpha(expected.pixel(x, y)) != 255;
        QCOMPARE(img.format(), translucent ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
        const QString diff = difference(img, expected);
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
    }

    // A packed DIB (no file header) as metafiles embed them: the bits follow
    // the masks and the colorsUsed-long palette.
    void packedDib_data()
    {
        QTest::addColumn<QByteArray>("dib");
        QTest::addColumn<QImage>("expected");
        {
            Bmp b;
            b.width = 2, b.height = 1, b.bitCount = 4, b.palette = {0x00ff00, 0x0000ff, 0xff0000};
            b.bits = rows({bytes({0x21})});
            QTest::newRow("palette of three") << b.dib() << picture({{R, B}});
        }
        {
            Bmp b;
            b.width = 2, b.height = 1, b.bitCount = 16, b.compression = 3, b.masks = {0x7c00, 0x03e0, 0x001f};
            b.bits = rows({bytes({0x00, 0x7c, 0x1f, 0x00})});
            QTest::newRow("bit fields") << b.dib() << picture({{R, B}});
        }
        {  // a true-colour picture may carry a palette; the bits come after it
            Bmp b;
            b.width = 1, b.height = 1, b.bitCount = 24, b.palette = {0x123456, 0x654321};
            b.bits = rows({bytes({255, 0, 0})});
            QTest::newRow("24 bpp with palette") << b.dib() << picture({{B}});
        }
        {
            Bmp b;
            b.width = 3, b.height = 1, b.bitCount = 8, b.compression = 1, b.palette = {0xff0000};
            b.bits = bytes({2, 0, 0, 1});
            QTest::newRow("RLE8") << b.dib() << picture({{R, R, T}});
        }
    }
    void packedDib()
    {
        QFETCH(QByteArray, dib);
        QFETCH(QImage, expected);
        const auto result = decodeDib(dib);
        QVERIFY2(result.ok(), qPrintable(result.error().detail));
        const QString diff = difference(result.value(), expected);
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
    }

    // Every refusal carries the viewer's message; the detail says what.
    void refused_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("detail");

        Bmp ok;
        ok.width = 4, ok.height = 4, ok.bits = QByteArray(48, '\x7f');
        const QByteArray good = ok.file();

        QTest::newRow("empty") << QByteArray() << "BM";
        QTest::newRow("wrong signature") << QByteArray("MB" + good.mid(2)) << "BM";
        QTest::newRow("file header only") << good.left(14) << "header is missing";
        QTest::newRow("header cut short") << good.left(30) << "header is cut short";
        QTest::newRow("pixel data cut short") << good.left(good.size() - 13) << "cut short";
        {
            QByteArray f = good;
            qToLittleEndian<quint32>(66, f.data() + 14);
            QTest::newRow("unknown header size") << f << "header size 66";
        }
        {
            Bmp b = ok;
            b.bitCount = 7;
            QTest::newRow("7 bits per pixel") << b.file() << "7 bits per pixel";
        }
        {
            Bmp b = ok;
            b.compression = 1;  // RLE8 with a 24-bit picture
            QTest::newRow("RLE8 at 24 bpp") << b.file() << "bits per pixel";
        }
        {
            Bmp b = ok;
            b.compression = 11;
            QTest::newRow("CMYK") << b.file() << "compression 11";
        }
        {
            Bmp b = ok;
            b.width = -4;
            QTest::newRow("negative width") << b.file() << "negative width";
        }
        {
            Bmp b = ok;
            b.height = 0;
            QTest::newRow("zero height") << b.file() << "no pixels";
        }
        {  // 30000 x 30000 at 24 bits would be 2.7 GB of bits; the file has 48 bytes
            Bmp b = ok;
            b.width = 30000, b.height = 30000;
            QTest::newRow("declared size larger than the data") << b.file() << "cut short";
        }
        {
            Bmp b = ok;
            b.width = 100000, b.height = 100000;
            QTest::newRow("more pixels than allowed") << b.file() << "more than the reader allows";
        }
        {  // a few bytes of run-length data claiming 20000 x 20000 undefined pixels
            Bmp b;
            b.width = 20000, b.height = 20000, b.bitCount = 8, b.compression = 1, b.palette = {0};
            b.bits = bytes({0, 1});
            QTest::newRow("tiny RLE stream for a huge picture") << b.file() << "cannot describe";
        }
        {
            Bmp b;
            b.width = 4, b.height = 4, b.bitCount = 8, b.compression = 1, b.palette = {0};
            b.bits = bytes({4, 0, 0, 0, 4, 0});
            QTest::newRow("RLE stream ends early") << b.file() << "ends early";
        }
        {
            Bmp b = ok;
            b.offBits = 5000;
            QTest::newRow("offset to the bits beyond the end") << b.file() << "beyond";
        }
        {
            Bmp b = ok;
            b.compression = 3;
            b.bitCount = 24;
            b.masks = {0xff0000, 0xff00, 0xff};
            QTest::newRow("bit fields at 24 bpp") << b.file() << "bits per pixel";
        }
        {
            Bmp b;
            b.width = 4, b.height = 4, b.bitCount = 0, b.compression = 5, b.bits = "not a PNG stream";
            QTest::newRow("embedded PNG broken") << b.file() << "PNG";
        }
        {
            // A white run of 0, a black run of 0: no progress, only cost.
            Bmp b;
            b.width = 1, b.bitCount = 1, b.compression = 3, b.palette = {0xffffff, 0x000000};
            b.bits = bytes({0x35, 0x0D, 0xC0, 0});
            QTest::newRow("empty Huffman runs") << b.file() << "empty Huffman runs";
        }
        {
            // One pixel wider than the widest widget that could show it.
            Bmp b;
            b.width = 1 << 24, b.height = 1, b.bitCount = 1, b.palette = {0, 0xffffff};
            b.bits = QByteArray((1 << 24) / 8, '\0');
            QTest::newRow("2^24 pixels wide") << b.file() << "more than the reader allows";
        }
    }
    void refused()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, detail);
        const auto result = decodeBmp(file);
        QVERIFY(!result.ok());
        QCOMPARE(result.error().message, QStringLiteral("Bitmap image is not valid"));
        QVERIFY2(result.error().detail.contains(detail), qPrintable(result.error().detail));
    }

    // Large pictures are split over threads; the pieces must join seamlessly,
    // also when run-length deltas and line ends cross from one piece to the next.
    void threadsAgree_data()
    {
        QTest::addColumn<QByteArray>("file");
        const int w = 1500, h = 1400;
        {
            Bmp b;
            b.width = w, b.height = h;
            QByteArray bits;
            const int stride = (w * 3 + 3) / 4 * 4;
            bits.resize(qsizetype(stride) * h);
            for (qsizetype i = 0; i < bits.size(); ++i)
                bits[i] = char(i * 7 + i / 4099);
            b.bits = bits;
            QTest::newRow("24 bpp") << b.file();
        }
        {
            Bmp b;
            b.width = w, b.height = h, b.bitCount = 8, b.compression = 1;
            for (int i = 0; i < 256; ++i)
                b.palette.push_back(quint32(i * 0x010203));
            QByteArray s;
            for (int y = 0; y < h;) {
                for (int x = 0; x < w - 300; x += 200)
                    s += bytes({200, (x + y) & 255});
                if (y % 97 == 3) {  // skip ahead: a few rows and into the next
                    s += bytes({0, 2, 17, 5});
                    y += 5;
                    s += bytes({0, 0});
                } else if (y % 13 == 0) {
                    s += bytes({0, 5, 1, 2, 3, 4, 5, 0});  // literal, padded
                    s += bytes({0, 0});
                } else {
                    s += bytes({0, 0});
                }
                ++y;
            }
            s += bytes({0, 1});
            b.bits = s;
            QTest::newRow("RLE8 with deltas") << b.file();
        }
    }
    void threadsAgree()
    {
        QFETCH(QByteArray, file);
        codecs::dib::Options one, many;
        one.bitsOffset = many.bitsOffset = qFromLittleEndian<quint32>(file.constData() + 10) - 14;
        one.threads = 1;
        many.threads = 7;
        const auto a = codecs::dib::decode(QByteArrayView(file).sliced(14), one);
        const auto b = codecs::dib::decode(QByteArrayView(file).sliced(14), many);
        QVERIFY2(a.ok() && b.ok(), qPrintable(a.error().detail + b.error().detail));
        QCOMPARE(a.value().format(), b.value().format());
        QVERIFY(a.value() == b.value());
    }

    // A honest big picture must open: Qt's own reader would stop at 256 MB.
    // 20000 x 20000 at 1 bit is a 50 MB file and a 1.6 GB picture.
    void largeHonestBitmap()
    {
        constexpr int side = 20000;
        Bmp b;
        b.width = side, b.height = side, b.bitCount = 1, b.palette = {0x000000, 0xffffff};
        const int stride = (side + 31) / 32 * 4;
        QByteArray bits(qsizetype(stride) * side, '\0');
        for (int y = 0; y < side; y += 1000)  // a white line every 1000 stored rows
            std::memset(bits.data() + qsizetype(y) * stride, 0xff, size_t(stride));
        b.bits = std::move(bits);
        const QByteArray file = b.file();
        b.bits.clear();
        const auto result = decodeBmp(file);
        QVERIFY2(result.ok(), qPrintable(result.error().detail));
        const QImage& img = result.value();
        QCOMPARE(img.size(), QSize(side, side));
        QCOMPARE(img.pixel(0, side - 1), W);  // stored row 0 is the bottom one
        QCOMPARE(img.pixel(side - 1, side - 1001), W);
        QCOMPARE(img.pixel(123, side - 2), K);
        QCOMPARE(img.pixel(side - 1, 0), K);
    }

    // Embedded PNG is handed to Qt, also past its default allocation limit.
    void embeddedPng_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("small") << QSize(7, 5);
        QTest::newRow("over Qt's 256 MB default") << QSize(9000, 8000);
    }
    void embeddedPng()
    {
        QFETCH(QSize, size);
        QImage src(size, QImage::Format_ARGB32);
        src.fill(0x80204060);
        src.setPixel(0, 0, 0xff112233);
        QByteArray png;
        QBuffer buf(&png);
        buf.open(QIODevice::WriteOnly);
        QVERIFY(src.save(&buf, "png"));
        Bmp b;
        b.width = size.width(), b.height = size.height(), b.bitCount = 0, b.compression = 5, b.bits = png;
        const auto result = decodeBmp(b.file());
        QVERIFY2(result.ok(), qPrintable(result.error().detail));
        QCOMPARE(result.value().format(), QImage::Format_ARGB32_Premultiplied);
        QCOMPARE(result.value().size(), size);
        QCOMPARE(result.value().pixel(0, 0), 0xff112233u);
        QCOMPARE(result.value().pixel(size.width() - 1, size.height() - 1), qPremultiply(0x80204060));
    }

    // An embedded JPEG costs what it declares plus, when progressive,
    // libjpeg's buffer of the whole picture's coefficients; a stream too
    // small for its picture is refused unread.
    void embeddedJpeg_data()
    {
        QTest::addColumn<bool>("progressive");
        QTest::addColumn<QSize>("declared");   // written over the frame's own size
        QTest::addColumn<qint64>("maxPixels");
        QTest::addColumn<QString>("refused");  // empty: decodes
        const qint64 all = codecs::kMaxBitmapPixels;
        QTest::newRow("baseline") << false << QSize() << all << QString();
        QTest::newRow("progressive") << true << QSize() << all << QString();
        // 100 x 100 as RGB32 takes 40 000 bytes, its coefficients 37 632 more.
        QTest::newRow("baseline within a tight bound") << false << QSize() << qint64(15000) << QString();
        QTest::newRow("progressive over it") << true << QSize() << qint64(15000) << "more than the reader allows";
        QTest::newRow("tiny stream, huge frame") << false << QSize(30000, 30000) << all << "cannot describe";
        QTest::newRow("progressive, huge frame") << true << QSize(30000, 30000) << all << "cannot describe";
    }
    // Streams Qt cannot write: one baseline scan per component (flat DC-only
    // blocks; past three, the components again), and arithmetic coding.
    static QByteArray flatJpeg(int w, int h, int scans)
    {
        QByteArray d("\xff\xd8");
        auto seg = [&d](char m, const QByteArray& body) {
            d += '\xff';
            d += m;
            d += char((body.size() + 2) >> 8), d += char(body.size() + 2);
            d += body;
        };
        seg('\xdb', QByteArray(1, 0) + QByteArray(64, 1));
        QByteArray sof;
        for (int v : {8, h >> 8, h & 255, w >> 8, w & 255, 3})
            sof += char(v);
        for (int c = 1; c <= 3; ++c)
            sof += char(c), sof += '\x11', sof += char(0);
        seg('\xc0', sof);
        // One code of length 1 each: DC difference 0, end of block.
        for (char table : {'\x00', '\x10'})
            seg('\xc4', QByteArray(1, table) + '\x01' + QByteArray(15, 0) + QByteArray(1, 0));
        const qsizetype blocks = qsizetype((w + 7) / 8) * ((h + 7) / 8);
        for (int c = 1; c <= scans; ++c) {
            QByteArray sos;
            for (int v : {1, (c - 1) % 3 + 1, 0, 0, 63, 0})
                sos += char(v);
            seg('\xda', sos);
            d += QByteArray((2 * blocks + 7) / 8, 0);
        }
        return d + "\xff\xd9";
    }
    void embeddedJpegStreams_data()
    {
        QTest::addColumn<QByteArray>("jpeg");
        QTest::addColumn<qint64>("maxPixels");
        QTest::addColumn<QString>("refused");  // empty: decodes
        // 512 x 512 as RGB32 takes 1 MiB, the coefficients of three
        // components 1.5 MiB more.
        QTest::newRow("three scans, one per component")
            << flatJpeg(512, 512, 3) << qint64(300000) << "more than the reader allows";
        QTest::newRow("only the first of them") << flatJpeg(512, 512, 1) << qint64(300000) << "more than the reader allows";
        QTest::newRow("and within a bound for both") << flatJpeg(512, 512, 1) << qint64(700000) << QString();
        // Each scan walks its component's blocks however few bytes it takes.
        QTest::newRow("scans repeated to cost time")
            << flatJpeg(512, 512, 60) << codecs::kMaxBitmapPixels << "times over";
        QFile arithmetic(QStringLiteral(BRISQUEL_SOURCE_DIR "/tests/fixtures/bmp/arithmetic-flat-8192x4096.jpg"));
        QVERIFY(arithmetic.open(QIODevice::ReadOnly));
        // 127 bytes for 32 M pixels: arithmetic coding may spend less than a bit a block.
        QTest::newRow("arithmetic coding, a few bytes for a big picture")
            << arithmetic.readAll() << codecs::kMaxBitmapPixels << QString();
    }
    void embeddedJpegStreams()
    {
        QFETCH(QByteArray, jpeg);
        QFETCH(qint64, maxPixels);
        QFETCH(QString, refused);
        const auto result = codecs::dib::decodeEmbedded(jpeg, false, maxPixels);
        if (refused.isEmpty()) {
            QVERIFY2(result.ok(), qPrintable(result.error().detail));
        } else {
            QVERIFY(!result.ok());
            QVERIFY2(result.error().detail.contains(refused), qPrintable(result.error().detail));
        }
    }

    // Qt counts a grey picture's memory at 32 bits a pixel, as it does any.
    void embeddedGreyPastQtsLimit()
    {
        const int limit = QImageReader::allocationLimit();
        QImageReader::setAllocationLimit(128);
        const auto restore = qScopeGuard([&] { QImageReader::setAllocationLimit(std::max(limit, QImageReader::allocationLimit())); });
        QImage grey(6000, 6000, QImage::Format_Grayscale8);
        grey.fill(0x80);
        QByteArray png;
        QBuffer buf(&png);
        buf.open(QIODevice::WriteOnly);
        QVERIFY(QImageWriter(&buf, "png").write(grey));
        const auto result = codecs::dib::decodeEmbedded(png, true, codecs::kMaxBitmapPixels);
        QVERIFY2(result.ok(), qPrintable(result.error().detail));
        QCOMPARE(result.value().size(), grey.size());
    }

    void embeddedJpeg()
    {
        QFETCH(bool, progressive);
        QFETCH(QSize, declared);
        QFETCH(qint64, maxPixels);
        QFETCH(QString, refused);
        QImage src(100, 100, QImage::Format_RGB32);
        src.fill(0xff336699);
        QByteArray jpeg;
        QBuffer buf(&jpeg);
        buf.open(QIODevice::WriteOnly);
        QImageWriter writer(&buf, "jpeg");
        writer.setProgressiveScanWrite(progressive);
        QVERIFY(writer.write(src));
        const qsizetype sof = jpeg.indexOf(progressive ? "\xff\xc2" : "\xff\xc0");
        QVERIFY(sof > 0);
        if (declared.isValid()) {
            jpeg[sof + 5] = char(declared.height() >> 8), jpeg[sof + 6] = char(declared.height());
            jpeg[sof + 7] = char(declared.width() >> 8), jpeg[sof + 8] = char(declared.width());
        }
        const auto result = codecs::dib::decodeEmbedded(jpeg, false, maxPixels);
        if (refused.isEmpty()) {
            QVERIFY2(result.ok(), qPrintable(result.error().detail));
            QCOMPARE(result.value().size(), src.size());
            QVERIFY(qAbs(qBlue(result.value().pixel(50, 50)) - 0x99) <= 2);
        } else {
            QVERIFY(!result.ok());
            QVERIFY2(result.error().detail.contains(refused), qPrintable(result.error().detail));
        }
    }
};

QTEST_GUILESS_MAIN(BmpTest)
#include "codecs_bmp_test.moc"
