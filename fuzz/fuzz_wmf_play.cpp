// Metafile playback onto an offscreen image. The small canvas runs fast; the
// large one (a second target) reaches costs that grow with the picture's size.
#include "codecs/wmf.h"
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstdint>
#include <cstdlib>

#ifndef FUZZ_CANVAS_WIDTH
#define FUZZ_CANVAS_WIDTH 160
#define FUZZ_CANVAS_HEIGHT 120
#endif

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // Fonts need an application object; no display is used.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QGuiApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    auto mf = codecs::Metafile::parseAny(bytes);
    if (!mf) return 0;
    static QImage canvas(FUZZ_CANVAS_WIDTH, FUZZ_CANVAS_HEIGHT, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::white);
    QPainter p(&canvas);
    mf->play(p, QRectF(0, 0, FUZZ_CANVAS_WIDTH, FUZZ_CANVAS_HEIGHT));
    return 0;
}
