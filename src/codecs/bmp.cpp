#include "codecs/bmp.h"

#include "codecs/dib.h"

#include <QtEndian>

namespace codecs {

Result<QImage> decodeBmp(QByteArrayView file)
{
    // File header: "BM", file size, two reserved words, offset of the bits.
    // Only the signature and the offset matter; the size is often wrong.
    if (file.size() < 2 || file[0] != 'B' || file[1] != 'M')
        return Error{QString::fromLatin1(kBitmapInvalid), QStringLiteral("the file does not start with \"BM\"")};
    if (file.size() < 14)
        return Error{QString::fromLatin1(kBitmapInvalid), QStringLiteral("the file header is cut short")};
    const quint32 offBits = qFromLittleEndian<quint32>(file.data() + 10);
    dib::Options options;
    options.bitsOffset = offBits >= 14 ? qint64(offBits) - 14 : -1;
    return dib::decode(file.sliced(14), options);
}

Result<QImage> decodeDib(QByteArrayView dib)
{
    return dib::decode(dib);
}

}  // namespace codecs
