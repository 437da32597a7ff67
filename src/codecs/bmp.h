#pragma once
#include "codecs/result.h"
#include <QByteArrayView>
#include <QImage>

namespace codecs {

inline const char* const kBitmapInvalid = "Bitmap image is not valid";

// Largest picture a bitmap may declare (width x height). Qt's own reader stops
// at 256 MB of image data; a 20000 x 20000 picture must still open.
constexpr qint64 kMaxBitmapPixels = qint64(32768) * 32768;

// Decodes a Windows bitmap file (starting with "BM"). The image is
// QImage::Format_RGB32 when opaque, Format_ARGB32_Premultiplied when the file
// carries alpha or leaves run-length pixels undefined (those are transparent).
// Every failure has the message kBitmapInvalid; the detail says what.
// Large pictures are decoded on several threads. What is read and what is
// refused: docs/readers-bmp-ico.md.
Result<QImage> decodeBmp(QByteArrayView file);

// Decodes a bitmap without its 14-byte file header (a packed DIB, as icons and
// metafiles embed them): any header kind, depth and compression decodeBmp
// reads; the bits follow the bit-field masks and the colorsUsed-long palette.
Result<QImage> decodeDib(QByteArrayView dib);

}  // namespace codecs
