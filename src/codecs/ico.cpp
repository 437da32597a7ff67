#include "codecs/ico.h"

#include "codecs/dib.h"

#include <QtEndian>

#include <algorithm>
#include <tuple>

namespace codecs {

namespace {

Error iconError(const QString& detail)
{
    return Error{QString::fromLatin1(kIconInvalid), detail};
}

constexpr char kPngSignature[] = "\x89PNG\r\n\x1a\n";

int clampToInt(quint32 v)
{
    return int(std::min<quint32>(v, INT_MAX));
}

// The entry's own header knows its real size and depth better than the
// directory, which is often wrong (0 means 256, sizes swapped, depth 0).
void readOwnHeader(IconEntry& e, QByteArrayView file)
{
    if (e.offset >= quint64(file.size()))
        return;
    const QByteArrayView img = file.sliced(e.offset);
    if (img.startsWith(QByteArrayView(kPngSignature, 8))) {
        e.png = true;
        if (img.size() >= 26 && img.sliced(12, 4) == "IHDR") {
            const auto* p = reinterpret_cast<const uchar*>(img.data());
            const quint32 w = qFromBigEndian<quint32>(p + 16), h = qFromBigEndian<quint32>(p + 20);
            if (w && h)
                e.width = clampToInt(w), e.height = clampToInt(h);
            const int depth = p[24];
            static constexpr int kChannels[7] = {1, 0, 3, 1, 2, 0, 4};  // by colour type
            const int type = p[25];
            if (type <= 6 && kChannels[type])
                e.bitCount = depth * kChannels[type];
        }
        return;
    }
    const auto header = dib::parseHeader(img);
    if (!header.ok())
        return;
    const qint64 w = header->width;
    const qint64 h = header->height >= 2 ? header->height / 2 : header->height;
    if (w > 0 && h > 0 && w <= INT_MAX && h <= INT_MAX)
        e.width = int(w), e.height = int(h);
    if (header->bitCount)
        e.bitCount = header->bitCount;
}

}  // namespace

Result<IconFile> IconFile::parse(QByteArrayView file)
{
    // ICONDIR: reserved (0), type (1 icon, 2 cursor), count; then 16 bytes per entry.
    if (file.size() < 6)
        return iconError(QStringLiteral("the icon header is cut short (%1 bytes)").arg(file.size()));
    const auto* d = reinterpret_cast<const uchar*>(file.data());
    const quint16 reserved = qFromLittleEndian<quint16>(d);
    const quint16 type = qFromLittleEndian<quint16>(d + 2);
    const quint16 count = qFromLittleEndian<quint16>(d + 4);
    if (reserved != 0)
        return iconError(QStringLiteral("not an icon file (reserved word %1)").arg(reserved));
    if (type > 1)
        return iconError(type == 2 ? QStringLiteral("a cursor file, not an icon")
                                   : QStringLiteral("unknown icon file type %1").arg(type));
    if (count == 0)
        return iconError(QStringLiteral("the icon file holds no images"));
    if (6 + 16 * qint64(count) > file.size())
        return iconError(QStringLiteral("the icon directory is cut short (%1 entries declared)").arg(count));

    IconFile f;
    f.data_ = file.toByteArray();
    f.entries_.reserve(count);
    for (int i = 0; i < count; ++i) {
        const uchar* p = d + 6 + 16 * i;
        IconEntry e;
        e.width = p[0] ? p[0] : 256;
        e.height = p[1] ? p[1] : 256;
        const int colours = p[2];
        e.bitCount = qFromLittleEndian<quint16>(p + 6);
        if (!e.bitCount && colours)
            e.bitCount = colours <= 2 ? 1 : colours <= 16 ? 4 : 8;
        e.size = qFromLittleEndian<quint32>(p + 8);
        e.offset = qFromLittleEndian<quint32>(p + 12);
        readOwnHeader(e, file);
        f.entries_.push_back(e);
    }
    return f;
}

std::vector<int> IconFile::preference(QSize wanted) const
{
    const bool largest = wanted.isEmpty();
    auto key = [&](int i) {
        const IconEntry& e = entries_[size_t(i)];
        if (largest)
            return std::make_tuple(false, -qint64(e.width) * e.height, -e.bitCount, i);
        const bool smaller = e.width < wanted.width() || e.height < wanted.height();
        const qint64 distance = qAbs(qint64(e.width) - wanted.width()) + qAbs(qint64(e.height) - wanted.height());
        return std::make_tuple(smaller, distance, -e.bitCount, i);
    };
    std::vector<int> order(entries_.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = int(i);
    std::sort(order.begin(), order.end(), [&](int a, int b) { return key(a) < key(b); });
    return order;
}

int IconFile::pick(QSize wanted) const
{
    const auto order = preference(wanted);
    return order.empty() ? -1 : order.front();
}

Result<QImage> IconFile::decode(int index) const
{
    if (index < 0 || size_t(index) >= entries_.size())
        return iconError(QStringLiteral("there is no image %1").arg(index));
    const IconEntry& e = entries_[size_t(index)];
    if (e.offset >= quint64(data_.size()))
        return iconError(QStringLiteral("image %1 would start at %2, beyond the end of the file")
                             .arg(index).arg(e.offset));
    // A PNG stream is read to the end of the file, whatever the declared byte
    // count says (entries 8 bytes short are common); it knows its own end. A
    // bitmap stays within its byte count, so that a short entry cannot borrow
    // the next entry's bytes as pixels.
    QByteArrayView img = QByteArrayView(data_).sliced(e.offset);
    if (!e.png && e.size && e.size < quint64(img.size()))
        img = img.first(e.size);
    Result<QImage> r = [&]() -> Result<QImage> {
        if (e.png)
            return dib::decodeEmbedded(img, true, kMaxIconPixels);
        dib::Options o;
        o.icon = true;
        o.iconFallbackSize = QSize(e.width, e.height);
        o.maxPixels = kMaxIconPixels;
        o.threads = 1;
        return dib::decode(img, o);
    }();
    if (!r.ok())
        return iconError(QStringLiteral("image %1: %2").arg(index).arg(r.error().detail));
    QImage& out = r.value();
    if (out.format() == QImage::Format_RGB32)
        out.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied);  // same bytes, alpha 255
    else if (out.format() != QImage::Format_ARGB32_Premultiplied)
        out.convertTo(QImage::Format_ARGB32_Premultiplied);
    return r;
}

Result<QImage> decodeIco(QByteArrayView file, QSize wanted)
{
    return decodeIco(file, wanted, nullptr);
}

Result<QImage> decodeIco(QByteArrayView file, QSize wanted, QString* note)
{
    if (note)
        note->clear();
    auto parsed = IconFile::parse(file);
    if (!parsed)
        return parsed.error();
    // A handful of tries is plenty for a real icon; a crafted file with
    // thousands of entries pointing at the same broken image gets no more.
    constexpr int kMaxTries = 16;
    QStringList failures;
    // What the outcome depends on besides the bytes: a bitmap is cut to its
    // byte count and may take its size from the directory.
    using Try = std::tuple<quint32, bool, quint32, int, int>;
    std::vector<Try> tried;
    // Nor more pixels than two of the largest images allowed.
    qint64 pixels = 0;
    for (int i : parsed->preference(wanted)) {
        const IconEntry& e = parsed->entries()[size_t(i)];
        const Try t = e.png ? Try{e.offset, true, 0, 0, 0} : Try{e.offset, false, e.size, e.width, e.height};
        if (std::find(tried.begin(), tried.end(), t) != tried.end())
            continue;
        const qint64 size = qint64(std::max(e.width, 1)) * std::max(e.height, 1);
        if (int(tried.size()) == kMaxTries || (!tried.empty() && pixels + size > 2 * kMaxIconPixels)) {
            failures << QStringLiteral("further images not tried");
            break;
        }
        tried.push_back(t);
        pixels += size;
        auto r = parsed->decode(i);
        if (r.ok()) {
            if (note && !failures.isEmpty())
                *note = QStringLiteral("passed over: ") + failures.join(QStringLiteral("; "));
            return r;
        }
        failures << r.error().detail;
    }
    return iconError(failures.join(QStringLiteral("; ")));
}

}  // namespace codecs
