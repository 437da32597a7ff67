#pragma once
// The device-independent bitmap core shared by the bitmap file reader, the
// icon reader and the metafile player. Not part of the viewer's API: use
// decodeBmp / decodeDib / decodeIco unless you need the options.
#include "codecs/bmp.h"
#include "codecs/result.h"
#include <QByteArrayView>
#include <QImage>
#include <QSize>

namespace codecs::dib {

// Neither side of a bitmap may exceed this (QImage's own limit is about 2^26
// for the width; a widget's, which shows it, is 2^24 - 1); kMaxBitmapPixels
// bounds the product.
constexpr qint64 kMaxDimension = (qint64(1) << 24) - 1;

// A run-length stream far smaller than its picture is refused for large
// pictures: an honest encoder needs at least one byte per 128 pixels (a run of
// 255 takes two bytes), so this only stops tiny files that would have us
// allocate gigabytes for nothing but undefined pixels.
constexpr qint64 kRleSizeCheckedFrom = qint64(1) << 24;  // pixels
constexpr qint64 kMaxRlePixelsPerByte = 256;
// The same for an embedded Huffman-coded JPEG: at least one bit for each
// 8 x 8 block.
constexpr qint64 kMinJpegPixelsPerByte = 512;
// The times an embedded JPEG's scans may walk its blocks, all together.
constexpr qint64 kMaxJpegScansPerBlock = 16;

enum class Compression { Rgb, Rle8, Rle4, Rle24, BitFields, Jpeg, Png, Huffman1D };

struct Header {
    quint32 headerSize = 0;
    bool core = false;        // OS/2 1.x header: 16-bit sizes, 3-byte palette entries
    bool os2v2 = false;       // OS/2 2.x header: compression 3 and 4 mean Huffman 1D and RLE24
    qint64 width = 0;
    qint64 height = 0;        // always positive; see topDown
    bool topDown = false;
    int planes = 0;
    int bitCount = 0;
    quint32 rawCompression = 0;
    Compression compression = Compression::Rgb;
    quint32 sizeImage = 0;
    quint32 colorsUsed = 0;
    quint32 masks[4] = {};    // red, green, blue, alpha (alpha 0: none)
    qint64 paletteOffset = 0; // from the start of the DIB
    qint64 paletteEntries = 0;  // as declared (may exceed what the depth can index)
    int paletteEntrySize = 4;
    qint64 bitsOffset = 0;    // right after the palette, where a packed DIB keeps its bits
};

// Reads and checks the header (sizes, depth, compression, masks); does not
// look at the pixel data. An icon's header is used only as far as the bit
// count, and the image size: a colour table has an entry for each pixel
// value, whatever `colorsUsed` says.
Result<Header> parseHeader(QByteArrayView dib, bool icon = false);

// Uncompressed rows: each padded to four bytes; the last row's padding may
// be left out, so `height` rows need stride * (height - 1) + the row's bytes.
inline qint64 rowStride(qint64 width, int bpp) { return (width * bpp + 31) / 32 * 4; }
inline qint64 pixelBytesNeeded(qint64 width, qint64 height, int bpp)
{
    return rowStride(width, bpp) * (height - 1) + (width * bpp + 7) / 8;
}

struct Options {
    // Icon entry: the height covers the colour bits and the AND mask that
    // follows them; a 32-bit entry's fourth byte is alpha, and when all of it
    // is zero the AND mask gives the transparency instead.
    bool icon = false;
    QSize iconFallbackSize;   // used when an icon's own header says 0 x 0
    // Offset of the bits from the start of the DIB, as a file header gives
    // it; -1: right after the palette. It also bounds the palette.
    qint64 bitsOffset = -1;
    qint64 maxPixels = kMaxBitmapPixels;
    // 0: split large pictures over the machine's cores; 1: this thread only.
    int threads = 0;
    // An alpha mask's bits are left out: blits and patterns of the old
    // graphics interface combine colours alone.
    bool ignoreAlpha = false;
};

// Errors carry kBitmapInvalid; the icon reader re-labels them.
Result<QImage> decode(QByteArrayView dib, const Options& options = {});

// A PNG or JPEG stream through Qt's readers, refused above maxPixels and
// allowed past Qt's default allocation limit up to that. RGB32 or
// ARGB32_Premultiplied.
Result<QImage> decodeEmbedded(QByteArrayView data, bool png, qint64 maxPixels);

}  // namespace codecs::dib
