#pragma once
// Record numbers, constants and the in-memory form of a parsed metafile.
// Internal to the metafile reader and player.
#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QString>
#include <QtEndian>
#include <vector>

namespace codecs::wmf {

enum Func : quint16 {
    kEof = 0x0000,
    kSaveDC = 0x001E,
    kRealizePalette = 0x0035,
    kSetPalEntries = 0x0037,
    kCreatePalette = 0x00F7,
    kSetBkMode = 0x0102,
    kSetMapMode = 0x0103,
    kSetRop2 = 0x0104,
    kSetRelAbs = 0x0105,
    kSetPolyFillMode = 0x0106,
    kSetStretchBltMode = 0x0107,
    kSetTextCharExtra = 0x0108,
    kRestoreDC = 0x0127,
    kInvertRegion = 0x012A,
    kPaintRegion = 0x012B,
    kSelectClipRegion = 0x012C,
    kSelectObject = 0x012D,
    kSetTextAlign = 0x012E,
    kResizePalette = 0x0139,
    kDibCreatePatternBrush = 0x0142,
    kSetLayout = 0x0149,
    kDeleteObject = 0x01F0,
    kCreatePatternBrush = 0x01F9,
    kSetBkColor = 0x0201,
    kSetTextColor = 0x0209,
    kSetTextJustification = 0x020A,
    kSetWindowOrg = 0x020B,
    kSetWindowExt = 0x020C,
    kSetViewportOrg = 0x020D,
    kSetViewportExt = 0x020E,
    kOffsetWindowOrg = 0x020F,
    kOffsetViewportOrg = 0x0211,
    kLineTo = 0x0213,
    kMoveTo = 0x0214,
    kOffsetClipRgn = 0x0220,
    kFillRegion = 0x0228,
    kSetMapperFlags = 0x0231,
    kSelectPalette = 0x0234,
    kCreatePenIndirect = 0x02FA,
    kCreateFontIndirect = 0x02FB,
    kCreateBrushIndirect = 0x02FC,
    kPolygon = 0x0324,
    kPolyline = 0x0325,
    kScaleWindowExt = 0x0410,
    kScaleViewportExt = 0x0412,
    kExcludeClipRect = 0x0415,
    kIntersectClipRect = 0x0416,
    kEllipse = 0x0418,
    kFloodFill = 0x0419,
    kRectangle = 0x041B,
    kSetPixel = 0x041F,
    kFrameRegion = 0x0429,
    kAnimatePalette = 0x0436,
    kTextOut = 0x0521,
    kPolyPolygon = 0x0538,
    kExtFloodFill = 0x0548,
    kRoundRect = 0x061C,
    kPatBlt = 0x061D,
    kEscape = 0x0626,
    kCreateRegion = 0x06FF,
    kArc = 0x0817,
    kPie = 0x081A,
    kChord = 0x0830,
    kBitBlt = 0x0922,
    kDibBitBlt = 0x0940,
    kExtTextOut = 0x0A32,
    kStretchBlt = 0x0B23,
    kDibStretchBlt = 0x0B41,
    kSetDibToDev = 0x0D33,
    kStretchDib = 0x0F43,
};

// One record: its function and where its parameters lie in Document::data.
struct Record {
    quint16 func = 0;
    quint32 offset = 0;  // byte offset of the first parameter word
    quint32 words = 0;   // parameter words (the record size minus the 3-word head)
    qint32 image = -1;   // index into Document::images for records that carry a bitmap
};

// A bitmap decoded once at parse time. A monochrome device-dependent bitmap
// takes its two colours from the text and background colours where it is
// used, so it is kept as indices.
struct Bitmap {
    QImage image;           // RGB32 / ARGB32_Premultiplied, or Format_Mono for a mono DDB
    bool monoDdb = false;
    bool topDown = false;         // a DIB stored top row first: its source rectangles count from the top
    int bandRows = 0;             // a band of a larger DIB: the rows there are (its header says more)
    bool paletteIndices = false;  // DIB_PAL_COLORS: decode again against the selected palette
    bool noColourTable = false;   // with paletteIndices: the pixels index that palette themselves
    quint32 dibOffset = 0;  // for paletteIndices: where the packed DIB lies in data
    quint32 dibSize = 0;
};

struct Document {
    QByteArray data;
    bool placeable = false;
    QRect bbox;              // normalized: left <= right, top <= bottom
    int unitsPerInch = 0;
    QPoint origin;           // the window origin play starts with
    int headerType = 1;
    int objectCount = 0;     // as the header declares it
    std::vector<Record> records;
    std::vector<Bitmap> images;
    bool text = false;       // has text records
    QString damage;          // why the stream stopped before its end record; empty if it did not
};

// Reads a record's parameter words with bounds: a word past the record's end
// reads as 0, so a short record can never read outside the file.
class Params {
public:
    Params(const Document& doc, const Record& rec)
        : p_(reinterpret_cast<const uchar*>(doc.data.constData()) + rec.offset), n_(rec.words) {}
    quint32 size() const { return n_; }
    quint16 u(quint32 i) const { return i < n_ ? qFromLittleEndian<quint16>(p_ + 2 * i) : 0; }
    qint16 s(quint32 i) const { return qint16(u(i)); }
    quint32 u32(quint32 i) const { return quint32(u(i)) | (quint32(u(i + 1)) << 16); }
    const uchar* bytes(quint32 word) const { return p_ + 2 * word; }
    // Bytes available from parameter word `word` to the record's end.
    quint32 bytesFrom(quint32 word) const { return word < n_ ? 2 * (n_ - word) : 0; }

private:
    const uchar* p_;
    quint32 n_;
};

}  // namespace codecs::wmf
