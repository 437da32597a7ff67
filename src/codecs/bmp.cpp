#include "codecs/bmp.h"
// Placeholder until the reader lands.
namespace codecs {
Result<QImage> decodeBmp(QByteArrayView) { return Error{kBitmapInvalid, "not implemented"}; }
Result<QImage> decodeDib(QByteArrayView) { return Error{kBitmapInvalid, "not implemented"}; }
}
