/*
 * Turns the bytes of a Windows metafile into a shared Document, and answers questions about it or
 * plays it from there. parse() checks the headers, splits the rest into records, decodes the
 * bitmaps they carry and settles the frame, in that order; parsed() then hands the Document to the
 * Metafile. A faulty header refuses the file, whereas a faulty record only ends the walk: the
 * records before it are kept and the reason goes into the damage text. A Metafile without a
 * Document reports empty values and draws nothing.
 */
#include "codecs/wmf.h"

#include "codecs/wmf_bitmap.h"
#include "codecs/wmf_format.h"
#include "codecs/wmf_player.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace codecs {

using namespace wmf;

namespace {

constexpr quint32 kPlaceableKey = 0x9AC6CDD7u;
// In bytes: ten words covered by the checksum, then the checksum itself.
constexpr int kPlaceableSize = 22;
// In 16-bit words, as the header states its own size; in bytes it is 18.
constexpr int kHeaderWords = 9;

Error invalid(const QString& detail)
{
    return Error{QString::fromLatin1(kMetafileInvalid), detail};
}

// Reads a little-endian word at a byte offset. There is no range check here, so callers must have
// compared the offset with the size first.
quint16 word(QByteArrayView f, qsizetype at)
{
    return qFromLittleEndian<quint16>(f.data() + at);
}

// Where the bitmap of a bitmap-carrying record starts, in parameter words;
// -1 for records without one. The blits that use the picture itself as their
// source are exactly (function >> 8) words long, which tells the forms apart.
int bitmapWord(const Record& r)
{
    // This compares with the parameter words alone, as parse() stores a record's length less the
    // three words of its size and function.
    const quint32 noBitmapWords = r.func >> 8;
    switch (r.func) {
    case kDibBitBlt:
    case kBitBlt:
        return r.words == noBitmapWords ? -1 : 8;
    case kDibStretchBlt:
    case kStretchBlt:
        return r.words == noBitmapWords ? -1 : 10;
    case kStretchDib:
        return 11;
    case kSetDibToDev:
        return 9;
    case kDibCreatePatternBrush:
        return 2;
    case kCreatePatternBrush:
        return 0;
    default:
        return -1;
    }
}

// A bounding box grown point by point. The count lets boundsOfBare() see whether a record added
// points.
struct Extents {
    bool any = false;
    int count = 0;
    int l = 0, t = 0, r = 0, b = 0;
    void add(int x, int y)
    {
        ++count;
        // The first point sets all four sides; starting from the zeros instead would pull (0, 0)
        // into every box.
        if (!any) {
            l = r = x;
            t = b = y;
            any = true;
        } else {
            l = std::min(l, x), r = std::max(r, x);
            t = std::min(t, y), b = std::max(b, y);
        }
    }
};

// Bounds of a metafile without the placeable header: the window origin and
// extent in force when it first draws (files often set a placeholder extent
// first), else the extent of the coordinates it draws. A file that sets its
// own viewport extent maps its window onto that many device units: they
// are its frame.
void boundsOfBare(Document& doc)
{
    bool haveOrg = false, haveExt = false, haveViewport = false, drawing = false;
    QPoint org, ext, viewport;
    Extents drawn;
    for (const Record& r : doc.records) {
        const Params p(doc, r);
        const int before = drawn.count;
        switch (r.func) {
        // Parameters are stored last argument first, so y comes before x. Once something has been
        // drawn, later window and viewport settings no longer change the frame.
        case kSetWindowOrg:
            if (!drawing)
                org = QPoint(p.s(1), p.s(0)), haveOrg = true;
            break;
        case kSetWindowExt:
            // An extent with a zero side is ignored and an earlier usable one stays in force.
            if (!drawing && p.s(0) != 0 && p.s(1) != 0)
                ext = QPoint(p.s(1), p.s(0)), haveExt = true;
            break;
        case kSetViewportExt:
            if (!drawing && p.s(0) != 0 && p.s(1) != 0)
                viewport = QPoint(p.s(1), p.s(0)), haveViewport = true;
            break;
        case kMoveTo:
        case kLineTo:
            drawn.add(p.s(1), p.s(0));
            break;
        case kRectangle:
        case kEllipse:
        case kRoundRect:
        case kArc:
        case kPie:
        case kChord: {
            // The box is four words: bottom, right, top, left. Two words come before it for a
            // rounded rectangle (the corner size) and four for arcs, pies and chords (the two end
            // points).
            const quint32 base = r.func == kRoundRect ? 2 : (r.func == kRectangle || r.func == kEllipse) ? 0 : 4;
            drawn.add(p.s(base + 3), p.s(base + 2));
            drawn.add(p.s(base + 1), p.s(base + 0));
            break;
        }
        case kPolygon:
        case kPolyline: {
            // The declared count is cut to the pairs the record has room for: 8 words hold at most
            // (8 - 1) / 2 = 3 points. Points are stored x first, unlike the other parameters.
            const quint32 n = std::min<quint32>(p.u(0), (p.size() - 1) / 2);
            for (quint32 i = 0; i < n; ++i)
                drawn.add(p.s(1 + 2 * i), p.s(2 + 2 * i));
            break;
        }
        case kPolyPolygon: {
            const quint32 polys = p.u(0);
            quint64 total = 0;
            for (quint32 i = 0; i < polys && 1 + i < p.size(); ++i)
                total += p.u(1 + i);
            // The points start after one count word per polygon; when the counts already fill the
            // record, no points are read.
            const quint32 first = 1 + polys;
            const quint64 n = std::min<quint64>(total, p.size() > first ? (p.size() - first) / 2 : 0);
            for (quint64 i = 0; i < n; ++i)
                drawn.add(p.s(quint32(first + 2 * i)), p.s(quint32(first + 2 * i + 1)));
            break;
        }
        case kTextOut: {
            const quint32 len = p.u(0);
            // The position follows the string, which is padded to whole words: 5 bytes take words
            // 1 to 3, so y is word 4 and x word 5.
            const quint32 at = 1 + (len + 1) / 2;
            drawn.add(p.s(at + 1), p.s(at));
            break;
        }
        case kExtTextOut:
            drawn.add(p.s(1), p.s(0));
            break;
        case kPatBlt:
            drawn.add(p.s(5), p.s(4));
            drawn.add(p.s(5) + p.s(3), p.s(4) + p.s(2));
            break;
        case kStretchDib:
        case kDibStretchBlt:
        case kStretchBlt: {
            const bool noBitmap = bitmapWord(r) < 0;
            // The destination is height, width, y, x from here on. The form without a bitmap has
            // one more word in front of it, and so does kStretchDib, with its colour usage word.
            const quint32 at = r.func == kStretchDib ? 7 : noBitmap ? 7 : 6;
            drawn.add(p.s(at + 3), p.s(at + 2));
            drawn.add(p.s(at + 3) + p.s(at + 1), p.s(at + 2) + p.s(at));
            break;
        }
        case kDibBitBlt:
        case kBitBlt: {
            const bool noBitmap = bitmapWord(r) < 0;
            const quint32 at = noBitmap ? 5 : 4;
            drawn.add(p.s(at + 3), p.s(at + 2));
            drawn.add(p.s(at + 3) + p.s(at + 1), p.s(at + 2) + p.s(at));
            break;
        }
        default:
            break;
        }
        // Set only after the record has been handled, and only if it added a point; a polygon with
        // no points does not fix the window yet.
        drawing |= drawn.count != before;
    }
    if (haveViewport) {
        doc.bbox = QRect(0, 0, std::abs(viewport.x()), std::abs(viewport.y()));
        doc.origin = QPoint();  // the file sets its own window
    } else if (haveExt) {
        const QPoint o = haveOrg ? org : QPoint();
        // Extents may be negative, for an axis that runs the other way: origin (0, 100) with
        // extent (200, -100) gives the box from (0, 0), 200 wide and 100 high.
        doc.bbox = QRect(std::min(o.x(), o.x() + ext.x()), std::min(o.y(), o.y() + ext.y()),
                         std::abs(ext.x()), std::abs(ext.y()));
        doc.origin = QPoint();  // the file sets its own origin
    } else if (drawn.any && drawn.r > drawn.l && drawn.b > drawn.t) {
        doc.bbox = QRect(drawn.l, drawn.t, drawn.r - drawn.l, drawn.b - drawn.t);
        doc.origin = doc.bbox.topLeft();
    } else {
        doc.bbox = QRect(0, 0, 1, 1);
    }
}

// Does the work for parsed(). The Document goes into out only on success, and the Metafile
// returned is still empty until parsed() attaches it.
Result<Metafile> parse(QByteArrayView file, bool requirePlaceable, std::shared_ptr<Document>& out)
{
    if (file.size() > kMaxFileBytes)
        return invalid(QStringLiteral("the file is larger than %1 bytes").arg(kMaxFileBytes));
    auto doc = std::make_shared<Document>();
    qsizetype pos = 0;
    const bool hasKey = file.size() >= 4 && qFromLittleEndian<quint32>(file.data()) == kPlaceableKey;
    if (hasKey) {
        if (file.size() < kPlaceableSize)
            return invalid(QStringLiteral("the placeable header is cut short"));
        quint16 sum = 0;
        for (int i = 0; i < 10; ++i)
            sum ^= word(file, 2 * i);
        // A wrong checksum refuses the file only when the caller insists on a placeable one;
        // otherwise the header is used all the same.
        if (sum != word(file, 20) && requirePlaceable)
            return invalid(QStringLiteral("the placeable header's checksum is 0x%1, its words give 0x%2")
                               .arg(word(file, 20), 4, 16, QLatin1Char('0'))
                               .arg(sum, 4, 16, QLatin1Char('0')));
        // The corners are signed 16-bit values, so 0xFFFF means -1; as ints, their differences of
        // up to 65535 fit.
        const int l = qint16(word(file, 6)), t = qint16(word(file, 8));
        const int r = qint16(word(file, 10)), b = qint16(word(file, 12));
        // A box given the wrong way round is taken by its corners.
        doc->bbox = QRect(std::min(l, r), std::min(t, b), std::abs(r - l), std::abs(b - t));
        doc->unitsPerInch = word(file, 14);
        doc->placeable = true;
        pos = kPlaceableSize;
    } else if (requirePlaceable) {
        return invalid(QStringLiteral("the placeable header's key 0x9AC6CDD7 is missing"));
    }

    // This check also covers the fixed-offset word reads below, which have none of their own.
    if (file.size() - pos < 2 * kHeaderWords)
        return invalid(QStringLiteral("the metafile header is cut short"));
    const quint16 type = word(file, pos);
    const quint16 headerWords = word(file, pos + 2);
    const quint16 version = word(file, pos + 4);
    if (type != 1 && type != 2)
        return invalid(QStringLiteral("the metafile header's type is %1, not 1 or 2").arg(type));
    if (headerWords != kHeaderWords)
        return invalid(QStringLiteral("the metafile header's size is %1 words, not 9").arg(headerWords));
    // Without the placeable key the header is all there is to tell a metafile
    // from anything else, so its version must be one that exists.
    if (!hasKey && version != 0x0100 && version != 0x0300)
        return invalid(QStringLiteral("the metafile header's version is 0x%1").arg(version, 4, 16, QLatin1Char('0')));
    doc->headerType = type;
    doc->objectCount = word(file, pos + 10);
    pos += 2 * kHeaderWords;

    // The Document keeps its own copy, as the records only hold offsets and the caller's view may
    // not live as long.
    doc->data = file.toByteArray();
    const qsizetype size = doc->data.size();
    bool ended = false;
    // A record needs at least its 4-byte size and 2-byte function before either can be read.
    while (pos + 6 <= size) {
        const quint32 words = qFromLittleEndian<quint32>(file.data() + pos);
        const quint16 func = word(file, pos + 4);
        if (func == kEof && words >= 3) {
            ended = true;
            break;
        }
        // Three words are the size and function alone. Anything less is impossible, a size of 0
        // would keep the loop in place, and words - 3 below would wrap around.
        if (words < 3) {
            doc->damage = QStringLiteral("record %1 has a size of %2 words").arg(doc->records.size()).arg(words);
            break;
        }
        // Compared in 64 bits, because doubling a 32-bit word count can overflow.
        if (qint64(words) * 2 > size - pos) {
            doc->damage = QStringLiteral("record %1 (function 0x%2) runs %3 bytes past the end")
                              .arg(doc->records.size())
                              .arg(func, 4, 16, QLatin1Char('0'))
                              .arg(qint64(words) * 2 - (size - pos));
            break;
        }
        if (int(doc->records.size()) >= kMaxRecords) {
            doc->damage = QStringLiteral("more than %1 records").arg(kMaxRecords);
            break;
        }
        // The offset points at the parameters, after the 6 bytes of size and function; -1 means no
        // decoded image.
        doc->records.push_back(Record{func, quint32(pos + 6), words - 3, -1});
        doc->text |= func == kTextOut || func == kExtTextOut;
        pos += qsizetype(words) * 2;
    }
    // An earlier damage text is kept, as it names the actual cause.
    if (!ended && doc->damage.isEmpty())
        doc->damage = QStringLiteral("the records end without an end record");

    // Bitmaps are decoded here, once, within one budget for the whole file.
    qint64 pixelBudget = kMaxEmbeddedPixels;
    for (Record& r : doc->records) {
        const int at = bitmapWord(r);
        // The record ends before its bitmap would start, so it keeps image -1.
        if (at < 0 || quint32(at) >= r.words)
            continue;
        const Params p(*doc, r);
        Bitmap bmp;
        const QByteArrayView bits(reinterpret_cast<const char*>(p.bytes(quint32(at))), p.bytesFrom(quint32(at)));
        bool ok = false;
        if (r.func == kBitBlt || r.func == kStretchBlt) {
            ok = decodeBitmap16(bits, false, pixelBudget, bmp);
        } else if (r.func == kCreatePatternBrush) {
            ok = decodeBitmap16(bits, true, pixelBudget, bmp);
        } else {
            // Each record type has its colour usage word in a different place; the blits have none
            // and get 0.
            const quint16 usage = r.func == kStretchDib          ? p.u(2)
                                  : r.func == kSetDibToDev        ? p.u(0)
                                  : r.func == kDibCreatePatternBrush ? p.u(1)
                                                                  : 0;
            const bool patternStyle = r.func == kDibCreatePatternBrush && p.u(0) == 3;
            // A band of scan lines holds fewer rows than its header's picture.
            const QByteArray band = r.func == kSetDibToDev ? dibWithRows(bits, int(p.u(1))) : QByteArray();
            if (!band.isEmpty())
                bmp.bandRows = int(p.u(1));
            // If no band could be built, the bytes are decoded as they stand.
            ok = decodePackedDib(band.isEmpty() ? bits : QByteArrayView(band), patternStyle ? 0 : usage, patternStyle,
                                 pixelBudget, bmp);
            if (ok && bmp.paletteIndices) {
                // Offsets count bytes and at counts words: parameters at byte 100 with the bitmap
                // at word 11 give 122.
                bmp.dibOffset = quint32(r.offset + 2 * quint32(at));
                bmp.dibSize = quint32(bits.size());
            }
        }
        // A bitmap that fails to decode is no error for the file: its record stays, with image -1.
        // Otherwise image is the index in doc->images, not the record's number.
        if (ok) {
            r.image = qint32(doc->images.size());
            doc->images.push_back(std::move(bmp));
        }
    }

    // Only now, as the bounds are worked out from the complete list of records.
    if (!doc->placeable)
        boundsOfBare(*doc);
    if (doc->bbox.width() == 0 || doc->bbox.height() == 0) {
        // A frame without area still gets a mapping that cannot divide by zero.
        doc->bbox.setWidth(std::max(doc->bbox.width(), 1));
        doc->bbox.setHeight(std::max(doc->bbox.height(), 1));
    }
    out = doc;
    return Metafile{};
}

}  // namespace

// On an error the Document is dropped and only the error is passed on.
Result<Metafile> Metafile::parsed(QByteArrayView file, bool placeableOnly)
{
    std::shared_ptr<Document> doc;
    Result<Metafile> r = parse(file, placeableOnly, doc);
    if (r)
        r->doc_ = std::move(doc);
    return r;
}

Result<Metafile> Metafile::parsePlaceable(QByteArrayView file) { return parsed(file, true); }
Result<Metafile> Metafile::parseAny(QByteArrayView file) { return parsed(file, false); }

QRect Metafile::bounds() const { return doc_ ? doc_->bbox : QRect(); }
int Metafile::unitsPerInch() const { return doc_ ? doc_->unitsPerInch : 0; }
bool Metafile::placeable() const { return doc_ && doc_->placeable; }
int Metafile::recordCount() const { return doc_ ? int(doc_->records.size()) : 0; }
QString Metafile::damage() const { return doc_ ? doc_->damage : QString(); }
bool Metafile::drawsText() const { return doc_ && doc_->text; }

QSize Metafile::naturalSize(double dpi) const
{
    if (!doc_)
        return {};
    // Without a units-per-inch value one unit counts as one pixel. With 1440 units per inch at 96
    // dpi, a width of 2880 becomes 192.
    const double scale = doc_->unitsPerInch > 0 ? dpi / doc_->unitsPerInch : 1.0;
    auto side = [scale](int units) {
        // Limited while still a double, since converting a value too large for int is undefined.
        return int(std::clamp(std::round(units * scale), 0.0, double(INT_MAX / 4)));
    };
    return QSize(side(doc_->bbox.width()), side(doc_->bbox.height()));
}

void Metafile::play(QPainter& painter, const QRectF& dest) const
{
    if (!doc_ || !dest.isValid() || !painter.isActive())
        return;
    // Each call makes a new Player, so nothing of one drawing's state is kept here for the next.
    Player(*doc_).play(painter, dest);
}

}  // namespace codecs
