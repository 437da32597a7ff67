/*
 * Turns the bitmaps stored in metafile records into QImages and combines images bit by bit.
 * decodeBitmap16 and decodePackedDib run first, fill a Bitmap and charge its pixels to a budget
 * the caller carries from one bitmap to the next. A picture whose colours hang on the playback
 * state is not coloured there: palette pictures are just flagged and go through
 * decodeDibWithPalette later, and mono ones stay as indices for colourMono. applyRop3 then works
 * in place on 32-bit images of equal size.
 */
#include "codecs/wmf_bitmap.h"

#include "codecs/bmp.h"
#include "codecs/dib.h"

#include <QtEndian>
#include <cstring>
#include <optional>

namespace codecs::wmf {

namespace {

// Reads byte by byte in effect, so the pointer may be unaligned; the caller must have checked that
// the bytes exist.
quint16 u16(const char* p) { return qFromLittleEndian<quint16>(p); }
quint32 u32(const char* p) { return qFromLittleEndian<quint32>(p); }

// The 16 colours of a 4-bit device bitmap, in the order of the standard VGA palette.
constexpr QRgb kVga[16] = {
    0xff000000, 0xff800000, 0xff008000, 0xff808000, 0xff000080, 0xff800080, 0xff008080, 0xffc0c0c0,
    0xff808080, 0xffff0000, 0xff00ff00, 0xffffff00, 0xff0000ff, 0xffff00ff, 0xff00ffff, 0xffffffff,
};

// Entries 0 to 9 are the low end of a 256-colour palette and entries 10 to 19 its high end, so
// index 246 is found at 246 - 236 = 10 and 255 at 19.
constexpr QRgb kStatic[20] = {
    0xff000000, 0xff800000, 0xff008000, 0xff808000, 0xff000080, 0xff800080, 0xff008080, 0xffc0c0c0, 0xffc0dcc0, 0xffa6caf0,
    0xfffffbf0, 0xffa0a0a4, 0xff808080, 0xffff0000, 0xff00ff00, 0xffffff00, 0xff0000ff, 0xffff00ff, 0xff00ffff, 0xffffffff,
};

// Refuses empty, negative or oversized pictures before multiplying, and leaves the budget alone
// when it refuses. With 100 left, an 8 x 8 picture brings it to 36 and a second one is refused.
// Nothing is given back if decoding fails afterwards.
bool spend(qint64& budget, qint64 w, qint64 h)
{
    if (w <= 0 || h <= 0 || w > dib::kMaxDimension || h > dib::kMaxDimension)
        return false;
    const qint64 px = w * h;
    if (px > budget)
        return false;
    budget -= px;
    return true;
}

// The fields of a packed DIB's header that its palette-index forms need,
// as they stand: nullopt when it is no header of a size known.
struct RawHeader {
    quint32 size = 0;
    qint64 width = 0, height = 0;
    int bitCount = 0;
    quint32 used = 0;
};
std::optional<RawHeader> rawHeaderOf(QByteArrayView bytes)
{
    if (bytes.size() < 16)
        return std::nullopt;
    RawHeader h;
    h.size = u32(bytes.data());
    // The 12-byte header has 16-bit sizes and no count of used colours, so `used` stays 0 for it.
    if (h.size == 12) {
        h.width = u16(bytes.data() + 4), h.height = qint16(u16(bytes.data() + 6));
        h.bitCount = u16(bytes.data() + 10);
    } else if (h.size >= 40 && bytes.size() >= 40) {
        h.width = qint32(u32(bytes.data() + 4)), h.height = qint32(u32(bytes.data() + 8));
        h.bitCount = u16(bytes.data() + 14);
        h.used = u32(bytes.data() + 32);
    } else {
        return std::nullopt;
    }
    return h;
}

// A 1-bit DIB kept as indices (Format_Mono, bit 0 = first colour).
bool monoFromDib(QByteArrayView bytes, const dib::Header& h, Bitmap& out)
{
    if (h.bitCount != 1 || h.compression != dib::Compression::Rgb)
        return false;
    const qint64 stride = dib::rowStride(h.width, 1);
    const qint64 bitsAt = h.bitsOffset;
    if (bitsAt < 0 || bitsAt > bytes.size())
        return false;
    QImage img(int(h.width), int(h.height), QImage::Format_Mono);
    if (img.isNull())
        return false;
    img.fill(0);
    // Copying the smaller of the two row lengths keeps memcpy inside both the source row and the
    // scan line.
    const qint64 rowBytes = std::min<qint64>(stride, img.bytesPerLine());
    for (qint64 y = 0; y < h.height; ++y) {
        const qint64 src = bitsAt + y * stride;
        if (src + rowBytes > bytes.size())
            break;  // missing rows stay 0
        const qint64 row = h.topDown ? y : h.height - 1 - y;
        std::memcpy(img.scanLine(int(row)), bytes.data() + src, size_t(rowBytes));
    }
    img.setColorTable({0xff000000, 0xffffffff});
    out.image = img;
    out.monoDdb = true;
    return true;
}

}  // namespace

bool decodeBitmap16(QByteArrayView bytes, bool patternRecord, qint64& budget, Bitmap& out)
{
    const qsizetype headerBytes = patternRecord ? 32 : 10;
    if (bytes.size() < headerBytes)
        return false;
    const char* p = bytes.data();
    const int width = qint16(u16(p + 2)), height = qint16(u16(p + 4));
    const int widthBytes = qint16(u16(p + 6));
    const int planes = quint8(p[8]), bitsPixel = quint8(p[9]);
    // A row must have room for all its pixels, which is what lets the loops below index r without
    // further checks. Ten pixels of 4 bits need 40 bits, so widthBytes must be at least 5. A
    // negative width gets past this test but not past spend.
    if (planes != 1 || widthBytes <= 0 || qint64(widthBytes) * 8 < qint64(width) * bitsPixel)
        return false;
    if (!spend(budget, width, height))
        return false;
    const char* bits = p + headerBytes;
    const qint64 avail = bytes.size() - headerBytes;
    // Gives null for a row that is not wholly inside the record, so a cut-short bitmap keeps the
    // rows it has.
    auto row = [&](int y) -> const uchar* {
        const qint64 at = qint64(y) * widthBytes;
        return at + widthBytes <= avail ? reinterpret_cast<const uchar*>(bits + at) : nullptr;
    };
    if (bitsPixel == 1) {
        QImage img(width, height, QImage::Format_Mono);
        if (img.isNull())
            return false;
        img.fill(0);
        // The record's rows and QImage's may be padded differently: a 10-pixel row can take 2
        // bytes here and 4 in the image.
        const int n = std::min(widthBytes, int(img.bytesPerLine()));
        for (int y = 0; y < height; ++y)
            if (const uchar* r = row(y))
                std::memcpy(img.scanLine(y), r, size_t(n));
        img.setColorTable({0xff000000, 0xffffffff});
        out.image = img;
        out.monoDdb = true;
        return true;
    }
    QImage img(width, height, QImage::Format_RGB32);
    if (img.isNull())
        return false;
    // Rows missing from the record stay opaque black.
    img.fill(0xff000000);
    for (int y = 0; y < height; ++y) {
        const uchar* r = row(y);
        if (!r)
            break;
        auto* d = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < width; ++x) {
            switch (bitsPixel) {
            case 4:
                // The left pixel of each pair sits in the high four bits.
                d[x] = kVga[(r[x / 2] >> (x % 2 ? 0 : 4)) & 15];
                break;
            case 8: {
                // The device's palette is not recorded: its first and last ten
                // entries are the static colours, and for the others the colour
                // cube is a fair guess.
                const int v = r[x];
                // Index 100 gives 100 % 6 = 4, 16 % 6 = 4 and 2 % 6 = 2, hence the colour (204,
                // 204, 102).
                d[x] = v < 10 ? kStatic[v] : v >= 246 ? kStatic[v - 236]
                                                      : qRgb((v % 6) * 51, ((v / 6) % 6) * 51, ((v / 36) % 6) * 51);
                break;
            }
            case 16: {
                const quint16 v = qFromLittleEndian<quint16>(r + 2 * x);
                // Five bits per channel with red highest; the top bit is ignored. Scaling by 255 /
                // 31 maps 31 to 255 exactly, and 16 to 131.
                d[x] = qRgb(((v >> 10) & 31) * 255 / 31, ((v >> 5) & 31) * 255 / 31, (v & 31) * 255 / 31);
                break;
            }
            case 24:
                // Bytes are stored blue, green, red.
                d[x] = qRgb(r[3 * x + 2], r[3 * x + 1], r[3 * x]);
                break;
            case 32:
                d[x] = qRgb(r[4 * x + 2], r[4 * x + 1], r[4 * x]);
                break;
            default:
                return false;
            }
        }
    }
    out.image = img;
    return true;
}

// On success either out.image is filled or paletteIndices is set and the image stays null.
// dibOffset and dibSize are not set here, though the later palette decoding needs to know where
// the bytes lie.
bool decodePackedDib(QByteArrayView bytes, int usage, bool monoPattern, qint64& budget, Bitmap& out)
{
    if (usage == 1) {
        const std::optional<RawHeader> raw = rawHeaderOf(bytes);
        if (!raw)
            return false;
        // Palette indices stand for colours only in a picture of at most 8
        // bits a pixel; the others hold their colours themselves. The colour
        // table holds palette indices, two bytes each: only check the size now.
        if (raw->bitCount <= 8) {
            // A negative height marks a picture stored top row first, so its absolute value is
            // what gets charged.
            if (!spend(budget, raw->width, std::abs(raw->height)))
                return false;
            out.paletteIndices = true;
            out.topDown = raw->height < 0;
            return true;
        }
    }
    Result<dib::Header> header = dib::parseHeader(bytes);
    if (!header)
        return false;
    out.topDown = header->topDown;
    if (!spend(budget, header->width, header->height))
        return false;
    // Some writers leave the colour table out and select a palette instead:
    // the record then holds the header and the pixels and nothing between.
    if (!monoPattern && header->bitCount <= 8 && header->compression == dib::Compression::Rgb && !header->core &&
        header->paletteEntries > 0) {
        // For an 8-bit picture of 10 x 2 the rows are padded to 12 bytes, so at most 24 + 1 bytes
        // may follow the header. With a full table of 256 four-byte entries there would be 1048,
        // and the picture takes the ordinary path.
        const qint64 after = bytes.size() - qint64(header->headerSize);
        // Exactly the pixels (a record may add one byte): anything else is a
        // cut-short bitmap.
        if (header->height > 0 && after >= dib::pixelBytesNeeded(header->width, header->height, header->bitCount) &&
            after <= dib::rowStride(header->width, header->bitCount) * header->height + 1) {
            out.paletteIndices = true;
            out.noColourTable = true;
            return true;
        }
    }
    if (monoPattern && monoFromDib(bytes, header.value(), out)) {
        // The pattern's own two colours only tell which bit is which.
        const quint32 first = header->paletteEntries > 0 && header->paletteOffset + 4 <= bytes.size()
                                  ? u32(bytes.data() + header->paletteOffset) & 0xffffff
                                  : 0;
        // The mask drops the fourth byte, which is not part of the colour. If the first colour is
        // white, bit 0 meant white; inverting makes 0 the dark bit again, which colourMono paints
        // in the foreground colour.
        if (first == 0xffffff)
            out.image.invertPixels();
        return true;
    }
    dib::Options options;
    // spend has already accepted this size, so the decoder's limit is the picture's own pixel
    // count.
    options.maxPixels = header->width * header->height;
    options.threads = 1;
    options.ignoreAlpha = true;
    Result<QImage> img = dib::decode(bytes, options);
    if (!img)
        return false;
    out.image = img.value();
    return true;
}

// Only the height field of the copy changes. A header height of 100 with 20 rows becomes 20, and
// -100 becomes -20, so the row order survives. The 16-bit field cannot overflow, because rows is
// below the height it replaces.
QByteArray dibWithRows(QByteArrayView bytes, int rows)
{
    if (bytes.size() < 16 || rows <= 0)
        return {};
    const quint32 hs = u32(bytes.data());
    const bool core = hs == 12;
    if (!core && (hs < 40 || bytes.size() < 40))
        return {};
    const qint64 h = core ? u16(bytes.data() + 6) : qint32(u32(bytes.data() + 8));
    if (rows >= std::abs(h))
        return {};
    QByteArray out = bytes.toByteArray();
    if (core)
        qToLittleEndian<quint16>(quint16(rows), out.data() + 6);
    else
        qToLittleEndian<qint32>(h < 0 ? -rows : rows, out.data() + 8);
    return out;
}

// Built on the first call and kept for the program's life, so the reference stays valid.
const std::vector<QRgb>& defaultPalette()
{
    static const std::vector<QRgb> palette(std::begin(kStatic), std::end(kStatic));
    return palette;
}

// Rebuilds the DIB with a real RGB colour table in place of the indices and hands it to the
// ordinary decoder. An empty image means the header, depth or size did not fit.
QImage decodeDibWithPalette(QByteArrayView bytes, const std::vector<QRgb>& palette, bool noColourTable)
{
    const std::optional<RawHeader> raw = rawHeaderOf(bytes);
    if (!raw || raw->bitCount > 8 || raw->bitCount < 1)
        return {};
    const quint32 hs = raw->size, used = raw->used;
    const int bitCount = raw->bitCount;
    // A table may claim more entries than the depth can index; the pixels
    // still follow all of them, as in a colour table of RGB entries.
    const quint32 entries = used ? std::min<quint32>(used, 1u << bitCount) : 1u << bitCount;
    const qint64 tableAt = hs;
    // For 4 bits and used = 20, 16 entries are kept but 40 bytes are skipped; with used = 0 it is
    // 16 entries and 32 bytes. The check that follows also covers the header copy and the table
    // reads in the loop.
    const qint64 bitsAt = tableAt + (noColourTable ? 0 : qint64(std::max(entries, used)) * 2);
    if (bitsAt > bytes.size())
        return {};
    QByteArray dibRgb;
    dibRgb.reserve(bytes.size() + entries * 2);
    dibRgb.append(bytes.data(), hs);
    // The count must match the table written below, or the decoder would look for the pixels in
    // the wrong place.
    if (hs >= 40)
        qToLittleEndian<quint32>(entries, dibRgb.data() + 32);
    // The 12-byte header goes with three-byte entries, so the zero at the end of quad is left off.
    const int entrySize = hs == 12 ? 3 : 4;
    for (quint32 i = 0; i < entries; ++i) {
        const quint16 index = noColourTable ? quint16(i) : u16(bytes.data() + tableAt + 2 * i);
        // An index beyond the palette becomes black instead of reading past its end.
        const QRgb c = index < palette.size() ? palette[index] : 0xff000000;
        const char quad[4] = {char(qBlue(c)), char(qGreen(c)), char(qRed(c)), 0};
        dibRgb.append(quad, entrySize);
    }
    dibRgb.append(bytes.data() + bitsAt, bytes.size() - bitsAt);
    Result<QImage> img = decodeDib(dibRgb);
    return img ? img.value() : QImage();
}

// Changing the colour table detaches the copy, so `mono` can be coloured again with other colours.
QImage colourMono(const QImage& mono, QRgb foreground, QRgb background)
{
    QImage img = mono;
    img.setColorTable({foreground | 0xff000000, background | 0xff000000});
    return img.convertToFormat(QImage::Format_RGB32);
}

// Bit i of rop3 is the result for the input combination i. 0xCC has bits 2, 3, 6 and 7 set, the
// four where the source bit is 1, so it copies the source; 0 has no terms and gives black.
void applyRop3(quint8 rop3, const QImage* pattern, const QImage* source, QImage& dest)
{
    // The operation as a sum of its minterms.
    int terms[8];
    int count = 0;
    for (int i = 0; i < 8; ++i)
        if (rop3 & (1 << i))
            terms[count++] = i;
    const int w = dest.width(), h = dest.height();
    for (int y = 0; y < h; ++y) {
        auto* d = reinterpret_cast<quint32*>(dest.scanLine(y));
        const auto* s = source ? reinterpret_cast<const quint32*>(source->constScanLine(y)) : nullptr;
        const auto* p = pattern ? reinterpret_cast<const quint32*>(pattern->constScanLine(y)) : nullptr;
        for (int x = 0; x < w; ++x) {
            // A null image reads as 0, which has no effect on the result when the operation does
            // not depend on it.
            const quint32 dv = d[x], sv = s ? s[x] : 0, pv = p ? p[x] : 0;
            quint32 r = 0;
            for (int k = 0; k < count; ++k) {
                const int i = terms[k];
                // Each term yields 1 just at the bit positions whose pattern, source and
                // destination bits spell i, so or-ing the terms looks up all 32 bits at once.
                r |= ((i & 4) ? pv : ~pv) & ((i & 2) ? sv : ~sv) & ((i & 1) ? dv : ~dv);
            }
            // Operations act on the alpha byte too: inverting the destination would turn 0xff into
            // 0, so it is set back to opaque.
            d[x] = r | 0xff000000u;
        }
    }
}

}  // namespace codecs::wmf
