// Icon files: the directory, every entry, and the pick.
#include "codecs/ico.h"
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    auto file = codecs::IconFile::parse(bytes);
    if (!file) return 0;
    for (int i = 0; i < int(file->entries().size()) && i < 16; ++i) (void)file->decode(i);
    (void)file->pick(QSize(32, 32));
    (void)codecs::decodeIco(bytes, QSize(64, 64));
    return 0;
}
