#pragma once
#include "codecs/result.h"
#include <QByteArrayView>
#include <QPainter>
#include <QRect>
#include <memory>

namespace codecs {

inline const char* const kMetafileInvalid = "Metafile is not valid";

namespace wmf {
struct Document;

// Limits that keep a hostile file bounded in time and memory. Reaching one
// stops the stream (or the playback) there; what came before is kept.
constexpr int kMaxRecords = 1 << 22;               // records kept from one file
constexpr qint64 kMaxFileBytes = qint64(1) << 30;  // larger inputs are refused
constexpr int kMaxPolyPoints = 1 << 20;            // points in one poly record
constexpr int kMaxObjects = 65536;                 // object table slots (indices are 16-bit)
constexpr int kMaxSaveDepth = 1024;                // nested SaveDC levels
constexpr qint64 kMaxEmbeddedPixels = qint64(1) << 26;  // all embedded bitmaps of one file together
constexpr qint64 kMaxPlayPoints = qint64(1) << 25;     // points, characters and region rects per playback
constexpr qint64 kMaxPlayArea = qint64(1) << 32;       // device pixels filled per playback (text, patterns, filtered bitmaps count more)
constexpr qint64 kMaxPlayEdgeWork = qint64(1) << 26;   // scan lines crossed by edges, and pixels stroked
constexpr qint64 kMaxPixelWork = qint64(1) << 28;      // pixels of flood fills, computed raster operations, halftone averaging, patterns coloured
constexpr int kMaxPlayMillis = 10000;                  // a playback still running then stops
constexpr qint64 kMaxCanvasPixels = qint64(1) << 26;   // one playback's drawing surface
constexpr double kMaxFontPixels = 16384;               // larger fonts are drawn at this size
}  // namespace wmf

// A parsed Windows metafile: records are read once; playing is cheap and can
// be repeated at any size.
class Metafile {
public:
    // The viewer's reader: the 22-byte placeable header is required.
    static Result<Metafile> parsePlaceable(QByteArrayView file);
    // Also accepts a metafile without the placeable header (bounds from its
    // own window origin and extent, else from what it draws), and a placeable
    // header whose checksum is wrong; the tools use it, the viewer does not.
    static Result<Metafile> parseAny(QByteArrayView file);

    QRect bounds() const;          // bounding box in metafile units (normalized)
    int unitsPerInch() const;      // 0 when the header gives none
    bool placeable() const;
    int recordCount() const;       // records kept, the end record not counted
    // Why the record stream stopped before its end record (cut short, a
    // record running past the end, a limit); empty for an intact file.
    QString damage() const;
    // Whether playing draws text, and so needs the font database (which
    // needs a QGuiApplication); pictures without text play without one.
    bool drawsText() const;
    // Bounding box scaled by dpi / unitsPerInch (unscaled when that is 0).
    QSize naturalSize(double dpi = 96) const;

    // Plays the records in anisotropic mode: the bounding box's size mapped
    // onto dest's size, logical (0, 0) at dest's top-left. Areas the picture
    // does not paint stay untouched, unless it uses an operation that reads
    // what is underneath (most raster operations): it is then drawn on white.
    void play(QPainter& painter, const QRectF& dest) const;

private:
    static Result<Metafile> parsed(QByteArrayView file, bool placeableOnly);
    std::shared_ptr<const wmf::Document> doc_;
};

}  // namespace codecs
