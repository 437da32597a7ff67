// Bitmap files and packed bitmaps (the form icons and metafiles embed).
#include "codecs/bmp.h"
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    auto image = codecs::decodeBmp(bytes);
    if (image) (void)image->constBits();
    if (size > 14) (void)codecs::decodeDib(bytes.sliced(14));
    return 0;
}
