#pragma once
// A PNG writer of our own: QImageWriter loads every image format plugin (and
// what they pull in) before it settles on its PNG writer, which costs a
// one-shot tool more than drawing a typical metafile.
#include <QByteArray>
#include <QImage>
#include <QString>

namespace codecs {

// 8 bits per channel, RGBA when the image has an alpha channel (straight,
// not premultiplied), else RGB. Empty when the image is null or too large
// for one stream.
QByteArray encodePng(const QImage& image);
bool writePng(const QImage& image, const QString& path);

}  // namespace codecs
