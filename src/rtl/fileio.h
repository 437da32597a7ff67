#pragma once
#include <QByteArray>
#include <optional>

namespace rtl {

// Reads a whole regular file. Never blocks on a FIFO or device (those fail),
// and refuses files larger than maxBytes. nullopt when it cannot be read.
std::optional<QByteArray> readRegularFile(const QByteArray& hostPath, qint64 maxBytes);

// Largest picture file the viewer reads into memory.
constexpr qint64 kMaxPictureFileBytes = qint64(2) << 30;

}  // namespace rtl
