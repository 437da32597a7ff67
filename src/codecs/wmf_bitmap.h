#pragma once
// Embedded bitmaps of a metafile, and the raster operations that combine a
// source, a pattern and the destination. Internal to the metafile player.
#include "codecs/wmf_format.h"
#include <QByteArrayView>
#include <QImage>
#include <vector>

namespace codecs::wmf {

// A device-dependent bitmap (Bitmap16). `patternRecord`: the form a pattern
// brush record holds, whose bits follow 32 bytes of header instead of 10.
// Spends the bitmap's pixel count from `budget`.
bool decodeBitmap16(QByteArrayView bytes, bool patternRecord, qint64& budget, Bitmap& out);

// A packed device-independent bitmap. `usage` 1 (palette indices) leaves the
// decoding to play time; `monoPattern` keeps a 1-bit picture as indices that
// the text and background colours fill in where it is used.
bool decodePackedDib(QByteArrayView bytes, int usage, bool monoPattern, qint64& budget, Bitmap& out);

// A packed DIB of which only its first `rows` rows are there (a band of a
// larger picture): a copy whose header says so; empty when the header
// already says no more, or cannot be read.
QByteArray dibWithRows(QByteArrayView bytes, int rows);

// The palette every device context starts with: the system's 20 static
// colours, the first ten and the last ten of a 256-colour display.
const std::vector<QRgb>& defaultPalette();

// Decodes a packed DIB whose colour table holds 16-bit indices into
// `palette`, or, with `noColourTable`, one stored without a colour table
// whose pixels index `palette` themselves.
QImage decodeDibWithPalette(QByteArrayView bytes, const std::vector<QRgb>& palette, bool noColourTable = false);

// A mono bitmap with its two colours filled in: 0 bits foreground, 1 bits background.
QImage colourMono(const QImage& mono, QRgb foreground, QRgb background);

// Whether a ternary raster operation reads the source, the pattern or the destination.
// The operation's byte is its truth table, indexed by pattern * 4 + source * 2 + dest.
inline bool ropUsesPattern(quint8 t) { return ((t >> 4) ^ t) & 0x0F; }
inline bool ropUsesSource(quint8 t) { return ((t >> 2) ^ t) & 0x33; }
inline bool ropUsesDest(quint8 t) { return ((t >> 1) ^ t) & 0x55; }

// dest = rop3(pattern, source, dest) per bit of the colour channels; all
// three the same size (pattern and source may be null when unused).
// Results are opaque.
void applyRop3(quint8 rop3, const QImage* pattern, const QImage* source, QImage& dest);

}  // namespace codecs::wmf
