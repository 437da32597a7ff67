#include "codecs/dib.h"

#include <QBuffer>
#include <QImageReader>
#include <QtEndian>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

namespace codecs::dib {

// Defined in dib_huffman.cpp. With `out` null it only checks the stream.
bool decodeHuffman1D(const uchar* data, qint64 size, qint64 width, qint64 height, bool topDown,
                     const quint32 palette[2], uchar* out, qsizetype bytesPerLine, QString* detail);

namespace {

Error invalid(const QString& detail)
{
    return Error{QString::fromLatin1(kBitmapInvalid), detail};
}

quint16 u16(const uchar* p) { return qFromLittleEndian<quint16>(p); }
quint32 u32(const uchar* p) { return qFromLittleEndian<quint32>(p); }
qint32 i32(const uchar* p) { return qFromLittleEndian<qint32>(p); }

constexpr quint32 kOpaque = 0xff000000u;

// ---------------------------------------------------------------------------
// Splitting work over threads. The pieces write disjoint rows, so the result
// does not depend on how many threads ran.

int threadsFor(qint64 pixels, int requested)
{
    if (requested > 0)
        return requested;
    const qint64 byWork = pixels >> 20;  // at least a million pixels each
    const qint64 cores = std::max(1u, std::thread::hardware_concurrency());
    return int(std::clamp<qint64>(std::min(byWork, cores), 1, 16));
}

template <class F>
void runPieces(int pieces, const F& piece)
{
    if (pieces <= 1) {
        piece(0);
        return;
    }
    std::vector<std::thread> pool;
    pool.reserve(size_t(pieces - 1));
    int inlineFrom = pieces;
    for (int i = 1; i < pieces; ++i) {
        try {
            pool.emplace_back([&piece, i] { piece(i); });
        } catch (const std::system_error&) {
            inlineFrom = i;  // no more threads: do the rest here
            break;
        }
    }
    piece(0);
    for (int i = inlineFrom; i < pieces; ++i)
        piece(i);
    for (auto& t : pool)
        t.join();
}

// ---------------------------------------------------------------------------
// Bit-field channels: any mask, scaled to 8 bits by value * 255 / max, rounded.

struct Channel {
    quint32 mask = 0;
    int shift = 0;
    quint32 max = 0;
    std::vector<uchar> lut;  // max + 1 entries when max is small enough

    // The table pays off only for a picture of more pixels than it has
    // entries (a metafile can hold thousands of one-pixel bitmaps).
    void setMask(quint32 m, qint64 pixels)
    {
        mask = m;
        shift = m ? std::countr_zero(m) : 0;
        max = m >> shift;
        lut.clear();
        if (max && max <= 0xffff && pixels > qint64(max)) {
            lut.resize(size_t(max) + 1);
            for (quint32 v = 0; v <= max; ++v)
                lut[v] = uchar((quint64(v) * 255 + max / 2) / max);
        }
    }
    uchar operator()(quint32 px) const
    {
        if (!max)
            return 0;
        const quint32 v = (px & mask) >> shift;
        if (!lut.empty())
            return lut[v];
        return uchar((quint64(v) * 255 + max / 2) / max);
    }
};

struct Pixels {
    const quint32* palette = nullptr;
    const Channel* channels = nullptr;  // r, g, b, a
    bool alpha = false;
    const uchar* wideLut = nullptr;     // 64-bit pixels: s2.13 -> sRGB 8 bit
    const uchar* wideAlphaLut = nullptr;
};

using RowFn = void (*)(const uchar* src, quint32* dst, qint64 width, const Pixels& px);

void row1(const uchar* s, quint32* d, qint64 w, const Pixels& px)
{
    const quint32* pal = px.palette;
    qint64 x = 0;
    for (; x + 8 <= w; x += 8, ++s) {
        const uint b = *s;
        d[x + 0] = pal[(b >> 7) & 1];
        d[x + 1] = pal[(b >> 6) & 1];
        d[x + 2] = pal[(b >> 5) & 1];
        d[x + 3] = pal[(b >> 4) & 1];
        d[x + 4] = pal[(b >> 3) & 1];
        d[x + 5] = pal[(b >> 2) & 1];
        d[x + 6] = pal[(b >> 1) & 1];
        d[x + 7] = pal[b & 1];
    }
    for (int bit = 7; x < w; ++x, --bit)
        d[x] = pal[(*s >> bit) & 1];
}

void row2(const uchar* s, quint32* d, qint64 w, const Pixels& px)
{
    const quint32* pal = px.palette;
    qint64 x = 0;
    for (; x + 4 <= w; x += 4, ++s) {
        const uint b = *s;
        d[x + 0] = pal[(b >> 6) & 3];
        d[x + 1] = pal[(b >> 4) & 3];
        d[x + 2] = pal[(b >> 2) & 3];
        d[x + 3] = pal[b & 3];
    }
    for (int sh = 6; x < w; ++x, sh -= 2)
        d[x] = pal[(*s >> sh) & 3];
}

void row4(const uchar* s, quint32* d, qint64 w, const Pixels& px)
{
    const quint32* pal = px.palette;
    qint64 x = 0;
    for (; x + 2 <= w; x += 2, ++s) {
        d[x] = pal[*s >> 4];
        d[x + 1] = pal[*s & 15];
    }
    if (x < w)
        d[x] = pal[*s >> 4];
}

void row8(const uchar* s, quint32* d, qint64 w, const Pixels& px)
{
    const quint32* pal = px.palette;
    for (qint64 x = 0; x < w; ++x)
        d[x] = pal[s[x]];
}

void row24(const uchar* s, quint32* d, qint64 w, const Pixels&)
{
    // Four pixels from three 32-bit loads: B0G0R0B1 G1R1B2G2 R2B3G3R3.
    qint64 x = 0;
    for (; x + 4 <= w; x += 4, s += 12) {
        const quint32 a = u32(s), b = u32(s + 4), c = u32(s + 8);
        d[x + 0] = kOpaque | (a & 0xffffff);
        d[x + 1] = kOpaque | (a >> 24) | ((b & 0xffff) << 8);
        d[x + 2] = kOpaque | (b >> 16) | ((c & 0xff) << 16);
        d[x + 3] = kOpaque | (c >> 8);
    }
    for (; x < w; ++x, s += 3)
        d[x] = kOpaque | s[0] | (quint32(s[1]) << 8) | (quint32(s[2]) << 16);
}

void row32Opaque(const uchar* s, quint32* d, qint64 w, const Pixels&)
{
    for (qint64 x = 0; x < w; ++x)
        d[x] = kOpaque | u32(s + 4 * x);
}

void row32Argb(const uchar* s, quint32* d, qint64 w, const Pixels&)
{
    if constexpr (Q_BYTE_ORDER == Q_LITTLE_ENDIAN) {
        std::memcpy(d, s, size_t(w) * 4);
    } else {
        for (qint64 x = 0; x < w; ++x)
            d[x] = u32(s + 4 * x);
    }
}

inline quint32 fromChannels(quint32 p, const Pixels& px)
{
    const Channel* c = px.channels;
    const quint32 a = px.alpha ? quint32(c[3](p)) << 24 : kOpaque;
    return a | (quint32(c[0](p)) << 16) | (quint32(c[1](p)) << 8) | c[2](p);
}

void row16Fields(const uchar* s, quint32* d, qint64 w, const Pixels& px)
{
    for (qint64 x = 0; x < w; ++x)
        d[x] = fromChannels(u16(s + 2 * x), px);
}

void row32Fields(const uchar* s, quint32* d, qint64 w, const Pixels& px)
{
    for (qint64 x = 0; x < w; ++x)
        d[x] = fromChannels(u32(s + 4 * x), px);
}

void row64(const uchar* s, quint32* d, qint64 w, const Pixels& px)
{
    // Blue, green, red, alpha: signed 2.13 fixed point, linear light.
    auto index = [](const uchar* p) { return quint16(u16(p)); };
    for (qint64 x = 0; x < w; ++x, s += 8) {
        d[x] = (quint32(px.wideAlphaLut[index(s + 6)]) << 24) | (quint32(px.wideLut[index(s + 4)]) << 16)
            | (quint32(px.wideLut[index(s + 2)]) << 8) | px.wideLut[index(s)];
    }
}

// ---------------------------------------------------------------------------
// Run-length streams (RLE8, RLE4 and OS/2's RLE24). Undefined pixels (skipped
// by a delta, an early end of line or of bitmap) are transparent. Runs past
// the end of a row are clipped, never wrapped.

struct RleCheckpoint {
    qint64 pos = 0;
    qint64 x = 0;
    qint64 y = 0;
    bool reached = false;
};

struct RleScan {
    std::vector<qint64> boundaries;        // first file row of each piece but the first
    std::vector<RleCheckpoint> checkpoints;  // state on entering a row >= boundary
    qint64 written = 0;
    bool truncated = false;
};

struct RleTarget {
    uchar* base = nullptr;
    qsizetype bytesPerLine = 0;
    bool topDown = false;
};

template <int Kind, bool Write>
class RleWalker {
public:
    RleWalker(const uchar* s, qint64 n, qint64 w, qint64 h, const quint32* pal, const RleTarget& t)
        : s_(s), n_(n), w_(w), h_(h), pal_(pal), t_(t) {}

    // Walks from (pos, x, y) and stops once the cursor reaches row yEnd (file
    // order, 0 = first row stored). Writing touches only rows [yBegin, yEnd).
    void walk(qint64 pos, qint64 x, qint64 y, qint64 yBegin, qint64 yEnd, RleScan* scan)
    {
        pos_ = pos, x_ = x, y_ = y, yBegin_ = yBegin, yEnd_ = yEnd, scan_ = scan;
        if constexpr (Write) {
            fillRows(yBegin_, y_);
            fill(y_, 0, x_);
        }
        bool finished = false;
        while (y_ < yEnd_ && !finished) {
            if (pos_ + 2 > n_) {
                stop(true);
                return;
            }
            const uint c = s_[pos_];
            if (c) {
                if constexpr (Kind == 24) {
                    if (pos_ + 4 > n_) {
                        stop(true);
                        return;
                    }
                    const quint32 colour = kOpaque | s_[pos_ + 1] | (quint32(s_[pos_ + 2]) << 8)
                        | (quint32(s_[pos_ + 3]) << 16);
                    pos_ += 4;
                    run(c, colour, colour);
                } else if constexpr (Kind == 8) {
                    const quint32 colour = pal_[s_[pos_ + 1]];
                    pos_ += 2;
                    run(c, colour, colour);
                } else {
                    const uint v = s_[pos_ + 1];
                    pos_ += 2;
                    run(c, pal_[v >> 4], pal_[v & 15]);
                }
                continue;
            }
            const uint v = s_[pos_ + 1];
            pos_ += 2;
            switch (v) {
            case 0:  // end of line
                moveTo(y_ + 1, 0);
                break;
            case 1:  // end of bitmap
                finished = true;
                break;
            case 2: {  // delta
                if (pos_ + 2 > n_) {
                    stop(true);
                    return;
                }
                const qint64 dx = s_[pos_], dy = s_[pos_ + 1];
                pos_ += 2;
                const qint64 nx = std::min(x_ + dx, w_);
                if (dy)
                    moveTo(y_ + dy, nx);
                else {
                    fill(y_, x_, nx);
                    x_ = nx;
                }
                break;
            }
            default:
                if (!literal(v)) {
                    stop(true);
                    return;
                }
            }
        }
        stop(false);
    }

private:
    quint32* row(qint64 y) const
    {
        const qint64 r = t_.topDown ? y : h_ - 1 - y;
        return reinterpret_cast<quint32*>(t_.base + r * t_.bytesPerLine);
    }
    bool writable(qint64 y) const { return y >= yBegin_ && y < yEnd_ && y < h_; }
    void fill(qint64 y, qint64 x0, qint64 x1)
    {
        if constexpr (Write) {
            if (x0 < x1 && writable(y))
                std::fill(row(y) + x0, row(y) + x1, 0u);
        }
    }
    void fillRows(qint64 y0, qint64 y1)
    {
        if constexpr (Write) {
            y0 = std::max(y0, yBegin_);
            y1 = std::min({y1, yEnd_, h_});
            for (qint64 y = y0; y < y1; ++y)
                std::fill(row(y), row(y) + w_, 0u);
        }
    }
    void moveTo(qint64 ny, qint64 nx)
    {
        fill(y_, x_, w_);
        fillRows(y_ + 1, ny);
        if (ny >= h_) {
            y_ = ny, x_ = 0;
        } else {
            fill(ny, 0, nx);
            y_ = ny, x_ = nx;
        }
        if (scan_) {
            while (scan_->checkpoints.size() < scan_->boundaries.size()
                   && y_ >= scan_->boundaries[scan_->checkpoints.size()])
                scan_->checkpoints.push_back({pos_, x_, y_, true});
        }
    }
    void run(qint64 count, quint32 even, quint32 odd)
    {
        const qint64 k = std::min(count, w_ - x_);
        if (k <= 0)
            return;
        if constexpr (Write) {
            if (writable(y_)) {
                quint32* d = row(y_) + x_;
                if (even == odd)
                    std::fill(d, d + k, even);
                else
                    for (qint64 i = 0; i < k; ++i)
                        d[i] = (i & 1) ? odd : even;
            }
        }
        if (scan_)
            scan_->written += k;
        x_ += k;
    }
    bool literal(qint64 count)
    {
        const qint64 bytes = Kind == 8 ? count : Kind == 4 ? (count + 1) / 2 : count * 3;
        if (pos_ + bytes > n_)
            return false;
        const uchar* p = s_ + pos_;
        pos_ = std::min(pos_ + ((bytes + 1) & ~qint64(1)), n_);
        const qint64 k = std::min(count, w_ - x_);
        if (k <= 0)
            return true;
        if constexpr (Write) {
            if (writable(y_)) {
                quint32* d = row(y_) + x_;
                for (qint64 i = 0; i < k; ++i) {
                    if constexpr (Kind == 8)
                        d[i] = pal_[p[i]];
                    else if constexpr (Kind == 4)
                        d[i] = pal_[(i & 1) ? (p[i / 2] & 15) : (p[i / 2] >> 4)];
                    else
                        d[i] = kOpaque | p[3 * i] | (quint32(p[3 * i + 1]) << 8)
                            | (quint32(p[3 * i + 2]) << 16);
                }
            }
        }
        if (scan_)
            scan_->written += k;
        x_ += k;
        return true;
    }
    void stop(bool truncated)
    {
        if (scan_ && truncated)
            scan_->truncated = true;
        if constexpr (Write) {
            if (y_ < yEnd_) {
                fill(y_, x_, w_);
                fillRows(y_ + 1, yEnd_);
            }
        }
    }

    const uchar* s_;
    qint64 n_, w_, h_;
    const quint32* pal_;
    RleTarget t_;
    qint64 pos_ = 0, x_ = 0, y_ = 0, yBegin_ = 0, yEnd_ = 0;
    RleScan* scan_ = nullptr;
};

template <int Kind>
Result<QImage> decodeRle(const uchar* s, qint64 n, qint64 w, qint64 h, bool topDown, const quint32* pal,
                         int threads)
{
    if (w * h > kRleSizeCheckedFrom && n * kMaxRlePixelsPerByte < w * h)
        return invalid(QStringLiteral("%1 bytes of run-length data cannot describe %2 x %3 pixels")
                           .arg(n).arg(w).arg(h));

    // A first pass without writing checks the stream before anything is
    // allocated and notes where each piece of rows starts.
    const int pieces = int(std::min<qint64>(threadsFor(w * h, threads), h));
    RleScan scan;
    for (int i = 1; i < pieces; ++i)
        scan.boundaries.push_back(h * i / pieces);
    RleWalker<Kind, false>(s, n, w, h, pal, {}).walk(0, 0, 0, 0, h, &scan);
    const bool complete = scan.written == w * h;
    if (scan.truncated && !complete)
        return invalid(QStringLiteral("run-length data ends early (%1 bytes, no end-of-bitmap mark)").arg(n));

    QImage img(int(w), int(h), complete ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
    if (img.isNull())
        return invalid(QStringLiteral("not enough memory for %1 x %2 pixels").arg(w).arg(h));
    const RleTarget target{img.bits(), img.bytesPerLine(), topDown};
    runPieces(pieces, [&](int i) {
        const qint64 y0 = i == 0 ? 0 : scan.boundaries[size_t(i - 1)];
        const qint64 y1 = i + 1 < pieces ? scan.boundaries[size_t(i)] : h;
        RleCheckpoint start;
        if (i == 0)
            start.reached = true;
        else if (size_t(i - 1) < scan.checkpoints.size())
            start = scan.checkpoints[size_t(i - 1)];
        RleWalker<Kind, true> walker(s, n, w, h, pal, target);
        if (start.reached)
            walker.walk(start.pos, start.x, start.y, y0, y1, nullptr);
        else
            walker.walk(n, 0, y1, y0, y1, nullptr);  // the stream ended above: all undefined
    });
    return img;
}

// ---------------------------------------------------------------------------

// What a JPEG stream's markers say about the cost of decoding it.
struct JpegLayout {
    int scans = 0;
    qint64 blocks = 0;      // 8 x 8 blocks of all components, padded as libjpeg pads them
    qint64 scanBlocks = 0;  // the blocks the scans walk, all of them together
    bool progressive = false;
    bool huffman = true;          // else arithmetic coding, which may spend less than a bit a block
    qint64 coefficientBytes = 0;  // libjpeg's whole-picture buffer, when it needs one
};

JpegLayout jpegLayout(QByteArrayView d)
{
    JpegLayout out;
    const auto* b = reinterpret_cast<const uchar*>(d.data());
    const qint64 n = d.size();
    auto be16 = [b](qint64 at) { return qint64(b[at]) << 8 | b[at + 1]; };
    qint64& blocks = out.blocks;
    std::vector<std::pair<int, qint64>> componentBlocks;  // by component id
    int frameComponents = 0, firstScanComponents = 0;
    bool frameSeen = false;
    qint64 i = 2;
    while (i + 1 < n) {
        if (b[i] != 0xFF) {  // stray bytes between segments: libjpeg skips them too
            ++i;
            continue;
        }
        const uchar m = b[i + 1];
        if (m == 0xFF) {
            ++i;
            continue;
        }
        if (m == 0xD9)
            break;
        if (m == 0x01 || m == 0xD8 || (m >= 0xD0 && m <= 0xD7)) {
            i += 2;
            continue;
        }
        if (i + 3 >= n)
            break;
        const qint64 len = be16(i + 2);
        const qint64 seg = i + 4;
        const bool frame = m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
        // libjpeg reads the first frame header; a second one is an error.
        if (frame && !frameSeen && len >= 8 && seg + len - 2 <= n) {
            frameSeen = true;
            const qint64 height = be16(seg + 1), width = be16(seg + 3);
            const int comps = b[seg + 5];
            frameComponents = comps;
            out.progressive = m == 0xC2 || m == 0xC6 || m == 0xCA || m == 0xCE;
            out.huffman = m < 0xC9;
            int hMax = 1, vMax = 1;
            const int listed = int(std::min<qint64>(comps, (len - 8) / 3));
            for (int c = 0; c < listed; ++c) {
                hMax = std::max(hMax, b[seg + 7 + 3 * c] >> 4);
                vMax = std::max(vMax, b[seg + 7 + 3 * c] & 15);
            }
            for (int c = 0; c < listed; ++c) {
                const int hs = std::max(1, b[seg + 7 + 3 * c] >> 4), vs = std::max(1, b[seg + 7 + 3 * c] & 15);
                auto padded = [](qint64 size, int s, int sMax) {
                    const qint64 inBlocks = ((size * s + sMax - 1) / sMax + 7) / 8;
                    return (inBlocks + s - 1) / s * s;
                };
                const qint64 mine = padded(width, hs, hMax) * padded(height, vs, vMax);
                componentBlocks.emplace_back(b[seg + 6 + 3 * c], mine);
                blocks += mine;
            }
        }
        if (m == 0xDA && out.scans++ == 0 && seg < n)
            firstScanComponents = b[seg];
        // libjpeg walks every block of each component a scan names, even a
        // scan of nothing but end-of-band runs (a few bytes).
        if (m == 0xDA && seg < n)
            for (int k = 0; k < b[seg] && seg + 1 + 2 * k < n; ++k)
                for (const auto& [id, mine] : componentBlocks)
                    if (id == b[seg + 1 + 2 * k])
                        out.scanBlocks += mine;
        i = seg + len - 2;
        if (m == 0xDA) {
            // Entropy-coded data ends at the first marker other than a
            // stuffed zero or a restart.
            while (i + 1 < n && !(b[i] == 0xFF && b[i + 1] != 0 && (b[i + 1] < 0xD0 || b[i + 1] > 0xD7)))
                ++i;
        }
    }
    // A progressive frame, or one whose first scan holds only some of its
    // components (so more scans follow), keeps every coefficient of the
    // picture (64 of 2 bytes a block) until the end.
    if (out.progressive || out.scans > 1 || firstScanComponents < frameComponents)
        out.coefficientBytes = blocks * 128;
    return out;
}

Result<QImage> embedded(QByteArrayView data, bool png, qint64 maxPixels)
{
    const char* kind = png ? "PNG" : "JPEG";
    const bool signature = png ? data.startsWith("\x89PNG\r\n\x1a\n") : data.startsWith("\xff\xd8");
    if (!signature)
        return invalid(QStringLiteral("embedded %1 image does not start with its signature").arg(kind));
    QByteArray bytes = QByteArray::fromRawData(data.data(), data.size());
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, png ? "png" : "jpeg");
    auto unreadable = [&] {
        QString why = QStringLiteral("embedded %1 image is not readable").arg(kind);
        if (reader.error() != QImageReader::UnknownError)
            why += QStringLiteral(": ") + reader.errorString();
        return invalid(why);
    };
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        return unreadable();
    const qint64 pixels = qint64(size.width()) * size.height();
    if (pixels > maxPixels)
        return invalid(QStringLiteral("embedded %1 image is %2 x %3, larger than the reader allows")
                           .arg(kind).arg(size.width()).arg(size.height()));
    // A compressed stream of a few megabytes can declare the largest picture
    // at 16 bits a channel: what Qt decodes into plus our 32-bit copy may
    // cost no more than the largest plain bitmap (4 bytes a pixel).
    const QImage::Format format = reader.imageFormat();
    const qint64 bits = format == QImage::Format_Invalid ? 64 : QImage::toPixelFormat(format).bitsPerPixel();
    const bool inPlace = format == QImage::Format_RGB32 || format == QImage::Format_ARGB32
        || format == QImage::Format_ARGB32_Premultiplied;
    const qint64 decodedBytes = pixels * bits / 8;
    qint64 workBytes = 0;
    if (!png) {
        const JpegLayout layout = jpegLayout(data);
        // Huffman coding takes at least one bit for each 8 x 8 block.
        if (layout.huffman && pixels > kRleSizeCheckedFrom && data.size() * kMinJpegPixelsPerByte < pixels)
            return invalid(QStringLiteral("%1 bytes of JPEG data cannot describe %2 x %3 pixels")
                               .arg(data.size()).arg(size.width()).arg(size.height()));
        workBytes = layout.coefficientBytes;
        // A progressive picture of three components takes about ten scans,
        // walking its blocks some five times over; more than sixteen times
        // is scans repeated to cost time.
        if (layout.scanBlocks > kMaxJpegScansPerBlock * std::max<qint64>(1, layout.blocks))
            return invalid(QStringLiteral("JPEG data scans its %1 x %2 pixels %3 times over, more than the reader allows")
                               .arg(size.width()).arg(size.height()).arg(layout.scanBlocks / std::max<qint64>(1, layout.blocks)));
    }
    if (decodedBytes + (inPlace ? 0 : pixels * 4) + workBytes > maxPixels * 4)
        return invalid(QStringLiteral("embedded %1 image is %2 x %3 at %4 bits per pixel, more than the reader allows")
                           .arg(kind).arg(size.width()).arg(size.height()).arg(bits));
    // Qt refuses images over its allocation limit (128 MB by default), which
    // it counts at no fewer than 32 bits a pixel; a picture within our own
    // bound must still open. Raised, never lowered.
    const qint64 neededMb = ((pixels * std::max<qint64>(bits, 32) / 8) >> 20) + 1;
    if (QImageReader::allocationLimit() > 0 && QImageReader::allocationLimit() < neededMb)
        QImageReader::setAllocationLimit(int(std::min<qint64>(neededMb, INT_MAX)));
    QImage img = reader.read();
    if (img.isNull())
        return unreadable();
    img.convertTo(img.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    if (img.isNull())
        return invalid(QStringLiteral("not enough memory for %1 x %2 pixels").arg(size.width()).arg(size.height()));
    return img;
}

std::vector<uchar> wideColourLut(bool alpha)
{
    std::vector<uchar> lut(65536);
    for (int i = 0; i < 65536; ++i) {
        const int v = qint16(quint16(i));
        const double l = std::clamp(v / 8192.0, 0.0, 1.0);
        double e = l;
        if (!alpha)
            e = l <= 0.0031308 ? 12.92 * l : 1.055 * std::pow(l, 1 / 2.4) - 0.055;
        lut[size_t(i)] = uchar(std::lround(std::clamp(e, 0.0, 1.0) * 255));
    }
    return lut;
}

}  // namespace

// ---------------------------------------------------------------------------

Result<QImage> decodeEmbedded(QByteArrayView data, bool png, qint64 maxPixels)
{
    return embedded(data, png, maxPixels);
}

Result<Header> parseHeader(QByteArrayView dib, bool icon)
{
    const auto* d = reinterpret_cast<const uchar*>(dib.data());
    const qint64 n = dib.size();
    if (n < 4)
        return invalid(QStringLiteral("the bitmap header is missing"));
    Header h;
    const quint32 hs = u32(d);
    h.headerSize = hs;
    if (hs == 12)
        h.core = true;
    else if (hs == 40 || hs == 52 || hs == 56 || hs == 108 || hs == 124)
        ;
    else if (hs >= 16 && hs <= 64 && hs % 2 == 0)
        h.os2v2 = true;
    else
        return invalid(QStringLiteral("unknown bitmap header size %1").arg(hs));
    if (n < qint64(hs))
        return invalid(QStringLiteral("the bitmap header is cut short (%1 of %2 bytes)").arg(n).arg(hs));

    if (h.core) {
        h.width = u16(d + 4);
        h.height = u16(d + 6);
        h.planes = u16(d + 8);
        h.bitCount = u16(d + 10);
        h.paletteEntrySize = 3;
    } else {
        uchar f[64] = {};  // a short OS/2 2.x header leaves the rest zero
        std::memcpy(f, d, std::min<size_t>(hs, sizeof f));
        h.width = i32(f + 4);
        const qint32 height = i32(f + 8);
        h.topDown = height < 0;
        h.height = h.topDown ? -qint64(height) : qint64(height);
        h.planes = u16(f + 12);
        h.bitCount = u16(f + 14);
        h.rawCompression = u32(f + 16);
        h.sizeImage = u32(f + 20);
        h.colorsUsed = u32(f + 32);
    }
    if (h.width < 0)
        return invalid(QStringLiteral("negative width %1").arg(h.width));

    switch (h.rawCompression) {
    case 0: h.compression = Compression::Rgb; break;
    case 1: h.compression = Compression::Rle8; break;
    case 2: h.compression = Compression::Rle4; break;
    // An OS/2 header may also stop at the sizes of the Windows ones; at one
    // bit per pixel, where bit fields cannot be, it is the OS/2 meaning.
    case 3:
        h.compression = h.os2v2 || (hs <= 56 && h.bitCount == 1) ? Compression::Huffman1D : Compression::BitFields;
        break;
    case 4: h.compression = h.os2v2 ? Compression::Rle24 : Compression::Jpeg; break;
    case 5: h.compression = Compression::Png; break;
    case 6: h.compression = Compression::BitFields; break;
    default:
        return invalid(QStringLiteral("unsupported compression %1").arg(h.rawCompression));
    }
    if (h.os2v2 && h.rawCompression > 4)
        return invalid(QStringLiteral("unsupported OS/2 compression %1").arg(h.rawCompression));

    const int bpp = h.bitCount;
    bool depthOk = false;
    switch (h.compression) {
    case Compression::Rgb:
        depthOk = bpp == 1 || bpp == 2 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32 || bpp == 64;
        break;
    case Compression::Rle8: depthOk = bpp == 8; break;
    case Compression::Rle4: depthOk = bpp == 4; break;
    case Compression::Rle24: depthOk = bpp == 24; break;
    case Compression::Huffman1D: depthOk = bpp == 1; break;
    case Compression::BitFields: depthOk = bpp == 16 || bpp == 32; break;
    case Compression::Jpeg:
    case Compression::Png: depthOk = true; break;
    }
    if (!depthOk)
        return invalid(QStringLiteral("%1 bits per pixel do not go with compression %2")
                           .arg(bpp).arg(h.rawCompression));

    qint64 maskBytes = 0;
    if (h.compression == Compression::BitFields) {
        if (hs == 40) {
            maskBytes = h.rawCompression == 6 ? 16 : 12;
            if (n < 40 + maskBytes)
                return invalid(QStringLiteral("the bit-field masks are missing"));
            for (int i = 0; i < maskBytes / 4; ++i)
                h.masks[i] = u32(d + 40 + 4 * i);
        } else {
            for (int i = 0; i < 3; ++i)
                h.masks[i] = u32(d + 40 + 4 * i);
            if (hs >= 56)
                h.masks[3] = u32(d + 52);
        }
    }
    if (!(h.masks[0] | h.masks[1] | h.masks[2])) {
        if (bpp == 16) {
            h.masks[0] = 0x7c00, h.masks[1] = 0x03e0, h.masks[2] = 0x001f;
        } else if (bpp == 32) {
            h.masks[0] = 0xff0000, h.masks[1] = 0x00ff00, h.masks[2] = 0x0000ff;
        }
    }

    h.paletteOffset = hs + maskBytes;
    if (h.core)
        h.paletteEntries = bpp <= 8 ? qint64(1) << bpp : 0;
    else if (h.colorsUsed && !(icon && bpp >= 1 && bpp <= 8))
        h.paletteEntries = h.colorsUsed;
    else
        h.paletteEntries = bpp >= 1 && bpp <= 8 ? qint64(1) << bpp : 0;
    h.bitsOffset = h.paletteOffset + h.paletteEntries * h.paletteEntrySize;
    return h;
}

Result<QImage> decode(QByteArrayView dib, const Options& o)
{
    auto parsed = parseHeader(dib, o.icon);
    if (!parsed)
        return parsed.error();
    Header& h = parsed.value();
    const auto* d = reinterpret_cast<const uchar*>(dib.data());
    const qint64 n = dib.size();
    const int bpp = h.bitCount;

    qint64 width = h.width, height = h.height;
    if (o.icon) {
        if (height >= 2)
            height /= 2;  // the AND mask shares the height
        if ((width == 0 || height == 0) && !o.iconFallbackSize.isEmpty()) {
            width = o.iconFallbackSize.width();
            height = o.iconFallbackSize.height();
        }
        if (h.compression != Compression::Rgb && h.compression != Compression::BitFields)
            return invalid(QStringLiteral("icon bitmaps cannot use compression %1").arg(h.rawCompression));
    }
    if (width <= 0 || height <= 0)
        return invalid(QStringLiteral("the picture has no pixels (%1 x %2)").arg(width).arg(height));
    if (width > kMaxDimension || height > kMaxDimension || width * height > o.maxPixels)
        return invalid(QStringLiteral("%1 x %2 pixels is more than the reader allows").arg(width).arg(height));

    qint64 bitsOffset = h.bitsOffset;
    qint64 paletteLimit = n;
    if (o.bitsOffset >= h.paletteOffset) {  // an offset into the header itself is ignored
        bitsOffset = o.bitsOffset;
        paletteLimit = std::min(n, bitsOffset);
    }
    if (bitsOffset > n)
        return invalid(QStringLiteral("the pixel data would start at %1, beyond the %2 bytes there are")
                           .arg(bitsOffset).arg(n));
    const uchar* bits = d + bitsOffset;
    const qint64 bitsSize = n - bitsOffset;

    // Likewise 24-bit "JPEG" data that is no JPEG is OS/2's run lengths.
    if (h.compression == Compression::Jpeg && bpp == 24 && h.headerSize <= 56 &&
        !(bitsSize >= 2 && bits[0] == 0xFF && bits[1] == 0xD8))
        h.compression = Compression::Rle24;
    if (h.compression == Compression::Jpeg || h.compression == Compression::Png) {
        qint64 size = bitsSize;
        if (h.sizeImage && h.sizeImage < size)
            size = h.sizeImage;
        return decodeEmbedded(QByteArrayView(bits, size), h.compression == Compression::Png, o.maxPixels);
    }

    // Missing palette entries stay black.
    quint32 palette[256];
    std::fill(std::begin(palette), std::end(palette), kOpaque);
    if (bpp <= 8) {
        const qint64 room = std::max<qint64>(0, paletteLimit - h.paletteOffset) / h.paletteEntrySize;
        const qint64 count = std::min({h.paletteEntries, qint64(1) << bpp, room});
        const uchar* p = d + h.paletteOffset;
        for (qint64 i = 0; i < count; ++i, p += h.paletteEntrySize)
            palette[i] = kOpaque | (quint32(p[2]) << 16) | (quint32(p[1]) << 8) | p[0];
    }

    switch (h.compression) {
    case Compression::Rle8:
        return decodeRle<8>(bits, bitsSize, width, height, h.topDown, palette, o.threads);
    case Compression::Rle4:
        return decodeRle<4>(bits, bitsSize, width, height, h.topDown, palette, o.threads);
    case Compression::Rle24:
        return decodeRle<24>(bits, bitsSize, width, height, h.topDown, palette, o.threads);
    case Compression::Huffman1D: {
        // Checked before anything is allocated: a short stream may declare a
        // huge picture.
        QString detail;
        if (!decodeHuffman1D(bits, bitsSize, width, height, h.topDown, palette, nullptr, 0, &detail))
            return invalid(detail);
        QImage img(int(width), int(height), QImage::Format_RGB32);
        if (img.isNull())
            return invalid(QStringLiteral("not enough memory for %1 x %2 pixels").arg(width).arg(height));
        decodeHuffman1D(bits, bitsSize, width, height, h.topDown, palette, img.bits(), img.bytesPerLine(), &detail);
        return img;
    }
    default:
        break;
    }

    const qint64 stride = rowStride(width, bpp);
    const qint64 needed = pixelBytesNeeded(width, height, bpp);
    if (bitsSize < needed)
        return invalid(QStringLiteral("the pixel data is cut short (%1 of %2 bytes)").arg(bitsSize).arg(needed));

    Channel channels[4];
    Pixels px;
    px.palette = palette;
    px.channels = channels;
    RowFn rowFn = nullptr;
    std::vector<uchar> wideLut, wideAlphaLut;
    switch (bpp) {
    case 1: rowFn = row1; break;
    case 2: rowFn = row2; break;
    case 4: rowFn = row4; break;
    case 8: rowFn = row8; break;
    case 24: rowFn = row24; break;
    case 64:
        wideLut = wideColourLut(false);
        wideAlphaLut = wideColourLut(true);
        px.wideLut = wideLut.data();
        px.wideAlphaLut = wideAlphaLut.data();
        px.alpha = true;
        rowFn = row64;
        break;
    case 16:
    case 32: {
        quint32 masks[4] = {h.masks[0], h.masks[1], h.masks[2], h.masks[3]};
        // An icon's 32-bit colours carry alpha in the byte the masks leave free.
        if (o.icon && bpp == 32 && !masks[3] && !((masks[0] | masks[1] | masks[2]) & 0xff000000u))
            masks[3] = 0xff000000u;
        if (o.ignoreAlpha)
            masks[3] = 0;
        px.alpha = masks[3] != 0;
        if (bpp == 32 && masks[0] == 0xff0000 && masks[1] == 0xff00 && masks[2] == 0xff
            && (masks[3] == 0 || masks[3] == 0xff000000u)) {
            rowFn = px.alpha ? row32Argb : row32Opaque;
        } else {
            for (int i = 0; i < 4; ++i)
                channels[i].setMask(masks[i], width * height);
            rowFn = bpp == 16 ? row16Fields : row32Fields;
        }
        break;
    }
    default:
        return invalid(QStringLiteral("unsupported depth %1").arg(bpp));
    }

    QImage img(int(width), int(height), px.alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (img.isNull())
        return invalid(QStringLiteral("not enough memory for %1 x %2 pixels").arg(width).arg(height));
    uchar* const base = img.bits();
    const qsizetype bpl = img.bytesPerLine();
    const int pieces = int(std::min<qint64>(threadsFor(width * height, o.threads), height));
    runPieces(pieces, [&](int i) {
        const qint64 y0 = height * i / pieces, y1 = height * (i + 1) / pieces;
        for (qint64 y = y0; y < y1; ++y) {
            const qint64 stored = h.topDown ? y : height - 1 - y;
            rowFn(bits + stored * stride, reinterpret_cast<quint32*>(base + y * bpl), width, px);
        }
    });

    bool opaque = !px.alpha;
    bool useMask = o.icon;
    if (px.alpha) {
        quint32 any = 0, all = 0xff;
        for (qint64 y = 0; y < height; ++y) {
            const auto* line = reinterpret_cast<const quint32*>(base + y * bpl);
            for (qint64 x = 0; x < width; ++x) {
                const quint32 a = line[x] >> 24;
                any |= a;
                all &= a;
            }
        }
        if (any == 0) {
            // Alpha that is zero throughout is unused bits, not an invisible
            // picture; an icon then takes its transparency from the AND mask.
            for (qint64 y = 0; y < height; ++y) {
                auto* line = reinterpret_cast<quint32*>(base + y * bpl);
                for (qint64 x = 0; x < width; ++x)
                    line[x] |= kOpaque;
            }
            opaque = true;
        } else {
            opaque = all == 0xff;
            useMask = false;  // real alpha wins over the mask
        }
    }
    if (opaque)
        img.reinterpretAsFormat(QImage::Format_RGB32);

    if (useMask) {
        // The AND mask: 1 bit per pixel, rows padded to four bytes, stored in
        // the same order as the colour rows. Rows that are missing count as opaque.
        const qint64 maskStride = (width + 31) / 32 * 4;
        const qint64 maskOffset = stride * height;
        const qint64 maskRowBytes = (width + 7) / 8;
        bool masked = false;
        for (qint64 r = 0; r < height; ++r) {
            const qint64 at = maskOffset + r * maskStride;
            if (at + maskRowBytes > bitsSize)
                break;
            const uchar* m = bits + at;
            const qint64 y = h.topDown ? r : height - 1 - r;
            auto* line = reinterpret_cast<quint32*>(base + y * bpl);
            for (qint64 x = 0; x < width; ++x) {
                if (m[x >> 3] & (0x80 >> (x & 7))) {
                    line[x] = 0;
                    masked = true;
                }
            }
        }
        if (masked)
            img.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied);
    } else if (!opaque) {
        img.convertTo(QImage::Format_ARGB32_Premultiplied);
    }
    return img;
}

}  // namespace codecs::dib
