#include "codecs/ico.h"
// Placeholder until the reader lands.
namespace codecs {
Result<IconFile> IconFile::parse(QByteArrayView) { return Error{kIconInvalid, "not implemented"}; }
int IconFile::pick(QSize) const { return -1; }
Result<QImage> IconFile::decode(int) const { return Error{kIconInvalid, "not implemented"}; }
Result<QImage> decodeIco(QByteArrayView, QSize) { return Error{kIconInvalid, "not implemented"}; }
}
