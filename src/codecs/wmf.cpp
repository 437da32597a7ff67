#include "codecs/wmf.h"
namespace codecs {
namespace wmf { struct Document {}; }
Result<Metafile> Metafile::parsePlaceable(QByteArrayView) { return Error{kMetafileInvalid, "stub"}; }
Result<Metafile> Metafile::parseAny(QByteArrayView) { return Error{kMetafileInvalid, "stub"}; }
QRect Metafile::bounds() const { return {}; }
int Metafile::unitsPerInch() const { return 0; }
bool Metafile::placeable() const { return false; }
int Metafile::recordCount() const { return 0; }
QSize Metafile::naturalSize(double) const { return {}; }
void Metafile::play(QPainter&, const QRectF&) const {}
}
