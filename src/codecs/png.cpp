#include "codecs/png.h"

#include <QFile>
#include <QtEndian>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

namespace codecs {

namespace {

void chunk(QByteArray& out, const char type[4], const QByteArray& data)
{
    char be[4];
    qToBigEndian<quint32>(quint32(data.size()), be);
    out.append(be, 4);
    const qsizetype start = out.size();
    out.append(type, 4);
    out.append(data);
    qToBigEndian<quint32>(quint32(::crc32(0, reinterpret_cast<const Bytef*>(out.constData()) + start, uInt(out.size() - start))), be);
    out.append(be, 4);
}

// One scan line, Sub-filtered: each byte less the one a pixel before.
void filterRow(const QRgb* in, int w, bool alpha, bool premultiplied, uchar* out)
{
    *out++ = 1;
    if (alpha) {
        quint32 prev = 0;
        for (int x = 0; x < w; ++x, out += 4) {
            QRgb c = in[x];
            if (premultiplied && qAlpha(c) != 255)
                c = qUnpremultiply(c);
            const quint32 rgba = qToLittleEndian(quint32((c & 0xff00ff00u) | ((c >> 16) & 0xffu) | ((c & 0xffu) << 16)));
            // Four byte-wise subtractions at once, no borrow between bytes.
            const quint32 d = ((rgba | 0x80808080u) - (prev & 0x7f7f7f7fu)) ^ ((rgba ^ ~prev) & 0x80808080u);
            std::memcpy(out, &d, 4);
            prev = rgba;
        }
        return;
    }
    uchar prev[3] = {0, 0, 0};
    for (int x = 0; x < w; ++x, out += 3) {
        const uchar px[3] = {uchar(qRed(in[x])), uchar(qGreen(in[x])), uchar(qBlue(in[x]))};
        for (int k = 0; k < 3; ++k) {
            out[k] = uchar(px[k] - prev[k]);
            prev[k] = px[k];
        }
    }
}

// A band of rows, filtered and deflated on its own: bands are raw deflate
// streams that end on a byte boundary (the last one finishes the stream), so
// they join into one zlib stream; the checksums join with adler32_combine.
struct Band {
    int y0 = 0, y1 = 0;
    QByteArray deflated;
    uLong adler = 1;
    qsizetype length = 0;
    bool ok = false;
};

void encodeBand(const QImage& img, bool alpha, bool premultiplied, bool last, Band& band)
{
    const int w = img.width();
    const qsizetype row = 1 + qsizetype(w) * (alpha ? 4 : 3);
    band.length = row * (band.y1 - band.y0);
    z_stream z{};
    if (deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return;
    // A few rows at a time, filtered into a small buffer: all the bands'
    // rows filtered at once would be a second copy of the picture.
    constexpr qsizetype kChunkBytes = qsizetype(1) << 16;
    const int rowsPerChunk = int(std::max<qsizetype>(1, kChunkBytes / row));
    std::vector<uchar> raw(size_t(row) * size_t(std::min(rowsPerChunk, band.y1 - band.y0)));
    QByteArray& out = band.deflated;
    // A drawing deflates to a small part of its rows; the buffer grows when not.
    out.reserve(std::max<qsizetype>(band.length / 8, 1 << 12));
    int rc = Z_OK;
    // Gives zlib `size` bytes, in pieces its 32-bit counts can take, and takes
    // all the output it has for them.
    auto feed = [&](const uchar* data, size_t size, bool end) {
        constexpr size_t kPiece = size_t(1) << 30;
        do {
            const size_t piece = std::min(size, kPiece);
            z.next_in = const_cast<Bytef*>(data);
            z.avail_in = uInt(piece);
            data += piece;
            size -= piece;
            const int flush = !end || size > 0 ? Z_NO_FLUSH : last ? Z_FINISH : Z_SYNC_FLUSH;
            // Until zlib has taken all of the piece and, flushing, given all
            // of its output: room left over says it has.
            for (;;) {
                const qsizetype at = out.size();
                const qsizetype room = std::clamp<qsizetype>(out.capacity() - at, 1 << 16, qsizetype(1) << 30);
                out.resize(at + room);
                z.next_out = reinterpret_cast<Bytef*>(out.data() + at);
                z.avail_out = uInt(room);
                rc = deflate(&z, flush);
                out.resize(at + room - qsizetype(z.avail_out));
                if (rc == Z_BUF_ERROR)
                    rc = Z_OK;  // nothing more to do: all of it was out already
                if (rc != Z_OK || (z.avail_in == 0 && z.avail_out > 0))
                    break;
            }
        } while (rc == Z_OK && size > 0);
    };
    for (int y = band.y0; y < band.y1 && rc == Z_OK;) {
        const int n = std::min(rowsPerChunk, band.y1 - y);
        for (int i = 0; i < n; ++i)
            filterRow(reinterpret_cast<const QRgb*>(img.constScanLine(y + i)), w, alpha, premultiplied,
                      raw.data() + row * i);
        y += n;
        const size_t size = size_t(row) * size_t(n);
        band.adler = adler32_z(band.adler, raw.data(), size);
        feed(raw.data(), size, y == band.y1);
    }
    deflateEnd(&z);
    band.ok = last ? rc == Z_STREAM_END : rc == Z_OK;
}

// Bands at least this large are worth a thread of their own.
constexpr qsizetype kMinBandBytes = qsizetype(1) << 16;
constexpr int kMaxBands = 16;

}  // namespace

// Rows use the Sub filter: a drawing's flat areas become runs of zeros,
// which the fastest deflate level packs small and quickly. A large picture
// is filtered and deflated in bands, on as many cores as there are bands.
QByteArray encodePng(const QImage& image)
{
    // The 32-bit formats (premultiplied ARGB is the drawings' own) are
    // filtered straight from their rows; anything else is converted first.
    const bool alpha = image.hasAlphaChannel();
    const QImage::Format f = image.format();
    const QImage img = f == QImage::Format_ARGB32_Premultiplied || f == QImage::Format_ARGB32 || f == QImage::Format_RGB32
                           ? image
                           : image.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (img.isNull())
        return {};
    const bool premultiplied = img.format() == QImage::Format_ARGB32_Premultiplied;
    const int w = img.width(), h = img.height();
    const qsizetype row = 1 + qsizetype(w) * (alpha ? 4 : 3);

    const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
    const int count = int(std::clamp<qsizetype>(row * h / kMinBandBytes, 1, std::min({kMaxBands, cores, h})));
    std::vector<Band> bands(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        bands[size_t(i)].y0 = int(qint64(h) * i / count);
        bands[size_t(i)].y1 = int(qint64(h) * (i + 1) / count);
    }
    {
        std::vector<std::thread> threads;
        for (int i = 1; i < count; ++i)
            threads.emplace_back(encodeBand, std::cref(img), alpha, premultiplied, i == count - 1, std::ref(bands[size_t(i)]));
        encodeBand(img, alpha, premultiplied, count == 1, bands[0]);
        for (std::thread& t : threads)
            t.join();
    }
    uLong adler = 1;
    for (const Band& b : bands) {
        if (!b.ok)
            return {};
        adler = adler32_combine(adler, b.adler, z_off_t(b.length));
    }

    QByteArray header(13, '\0');
    qToBigEndian<quint32>(quint32(w), header.data());
    qToBigEndian<quint32>(quint32(h), header.data() + 4);
    header[8] = 8;                  // bits per channel
    header[9] = char(alpha ? 6 : 2);  // RGBA or RGB
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    chunk(png, "IHDR", header);
    // The zlib stream: header (deflate, 32K window, fastest), bands, checksum;
    // in IDAT chunks below the format's 2^31 limit.
    QByteArray stream("\x78\x01", 2);
    for (Band& b : bands) {
        stream.append(b.deflated);
        b.deflated = QByteArray();
    }
    char be[4];
    qToBigEndian<quint32>(quint32(adler), be);
    stream.append(be, 4);
    constexpr qsizetype kMaxChunk = qsizetype(1) << 30;
    for (qsizetype at = 0; at < stream.size(); at += kMaxChunk)
        chunk(png, "IDAT", stream.mid(at, kMaxChunk));
    chunk(png, "IEND", {});
    return png;
}

bool writePng(const QImage& image, const QString& path)
{
    const QByteArray png = encodePng(image);
    if (png.isEmpty())
        return false;
    // Written over the old file and then cut to length: emptying a file
    // first makes some file systems (ext4) flush it on close, which costs a
    // short-lived process more than the drawing.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    qsizetype done = 0;
    while (done < png.size()) {
        const ssize_t n = ::write(fd, png.constData() + done, size_t(png.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    struct stat st {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);  // not a pipe or a terminal
    const bool ok = done == png.size() && (!regular || ::ftruncate(fd, off_t(png.size())) == 0);
    return ::close(fd) == 0 && ok;
}

}  // namespace codecs
