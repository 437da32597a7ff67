#include "codecs/bmp.h"

#include "codecs/dib.h"

#include <QColorSpace>
#include <QtEndian>

namespace codecs {

namespace {

constexpr quint32 kProfileEmbedded = 0x4D424544;  // 'MBED'
constexpr qint64 kMaxProfileBytes = qint64(4) << 20;

// A version 5 header may carry an ICC profile, at an offset from the start
// of the header: the pixels are then in that profile's colours, and are
// converted to sRGB, which is what the screen is taken to show. A linked
// profile (a file name) is never followed.
QColorSpace embeddedProfile(QByteArrayView dib)
{
    if (dib.size() < 124 || qFromLittleEndian<quint32>(dib.data()) < 124 ||
        qFromLittleEndian<quint32>(dib.data() + 56) != kProfileEmbedded)
        return {};
    const qint64 offset = qFromLittleEndian<quint32>(dib.data() + 112);
    const qint64 size = qFromLittleEndian<quint32>(dib.data() + 116);
    if (size <= 0 || size > kMaxProfileBytes || offset < 124 || offset > dib.size() - size)
        return {};
    return QColorSpace::fromIccProfile(dib.sliced(offset, size).toByteArray());
}

}  // namespace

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
    Result<QImage> image = dib::decode(file.sliced(14), options);
    if (image.ok()) {
        const QColorSpace profile = embeddedProfile(file.sliced(14));
        if (profile.isValid() && profile != QColorSpace(QColorSpace::SRgb)) {
            QImage& img = image.value();
            img.setColorSpace(profile);
            img.convertToColorSpace(QColorSpace::SRgb);
            img.setColorSpace(QColorSpace());  // as every other picture: taken as sRGB
        }
    }
    return image;
}

Result<QImage> decodeDib(QByteArrayView dib)
{
    return dib::decode(dib);
}

}  // namespace codecs
