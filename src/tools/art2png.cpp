// brisquel-art2png: turns a pixel-art picture into PNG at build time (the
// desktop icons), with the same parser the program uses for its resources.
//
//   brisquel-art2png IN.art OUT.png [SCALE]
//
// SCALE (1 to 16) enlarges by whole pixels: each art pixel becomes a
// SCALE x SCALE block, never a blend. Errors exit 1, usage errors 2.
#include "rtl/exception.h"
#include "vcl/graphics.h"

#include <QFile>
#include <QImage>
#include <QSaveFile>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: brisquel-art2png IN.art OUT.png [SCALE]\n");
        return 2;
    }
    int scale = 1;
    if (argc == 4) {
        bool ok = false;
        scale = QByteArray(argv[3]).toInt(&ok);
        if (!ok || scale < 1 || scale > 16) {
            std::fprintf(stderr, "brisquel-art2png: SCALE must be a whole number from 1 to 16, not '%s'\n", argv[3]);
            return 2;
        }
    }
    const QString in = QFile::decodeName(argv[1]);
    const QString out = QFile::decodeName(argv[2]);
    QFile f(in);
    // Art is a few kilobytes; anything far larger is not a picture of ours.
    if (!f.open(QIODevice::ReadOnly) || f.size() > (1 << 20)) {
        std::fprintf(stderr, "brisquel-art2png: cannot read %s\n", argv[1]);
        return 1;
    }
    QImage img;
    try {
        img = vcl::parseArt(f.readAll(), in);
    } catch (const rtl::Exception& e) {
        std::fprintf(stderr, "brisquel-art2png: %s\n", e.what());
        return 1;
    }
    if (scale > 1)
        img = img.scaled(img.size() * scale, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    // Straight alpha: PNG readers expect it, and no premultiplied rounding
    // creeps into the edge pixels.
    if (img.hasAlphaChannel()) img = img.convertToFormat(QImage::Format_ARGB32);
    QSaveFile o(out);
    if (!o.open(QIODevice::WriteOnly) || !img.save(&o, "PNG") || !o.commit()) {
        std::fprintf(stderr, "brisquel-art2png: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
