// Metafile parsing, with and without the placeable header.
#include "codecs/wmf.h"
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    auto placeable = codecs::Metafile::parsePlaceable(bytes);
    if (placeable) (void)placeable->naturalSize(96);
    auto any = codecs::Metafile::parseAny(bytes);
    if (any) (void)any->recordCount();
    return 0;
}
