#pragma once
#include "codecs/result.h"
#include <QByteArrayView>
#include <QImage>
#include <QSize>
#include <vector>

namespace codecs {

inline const char* const kIconInvalid = "Icon image is not valid";

// Largest image an icon entry may hold (bitmap or PNG): icons are at most
// 256 x 256 by the format's own directory, larger PNG entries exist, but
// nothing near this.
constexpr qint64 kMaxIconPixels = qint64(8192) * 8192;

struct IconEntry {
    int width = 0;        // from the entry's image when it can be read, else the directory
    int height = 0;
    int bitCount = 0;     // colour depth used for tie-breaking
    bool png = false;
    quint32 offset = 0;
    quint32 size = 0;
};

class IconFile {
public:
    // Parses the directory. A header type above 1 (a cursor) is refused.
    static Result<IconFile> parse(QByteArrayView file);

    const std::vector<IconEntry>& entries() const { return entries_; }
    // The entry nearest to `wanted`: the smallest distance, an entry smaller
    // than wanted counting as farther than a larger one, most colours on ties.
    // Precisely: entries at least as large as wanted (both sides) come first,
    // nearest first (|dw| + |dh|); then the smaller ones, nearest first; then
    // more bits per pixel; then directory order. An empty `wanted` asks for the
    // largest entry. -1 when there are no entries.
    int pick(QSize wanted) const;
    // All entries in that order, best first.
    std::vector<int> preference(QSize wanted) const;
    // ARGB32_Premultiplied, AND mask applied as transparency.
    Result<QImage> decode(int index) const;

private:
    QByteArray data_;
    std::vector<IconEntry> entries_;
};

// Parse + pick + decode in one go. When the picked entry is broken the next
// best one that decodes is used; only when none does is the file refused
// (the detail then lists why each failed).
Result<QImage> decodeIco(QByteArrayView file, QSize wanted);
// The same; `note` (when given) says which entries were passed over and why,
// empty when the first choice decoded.
Result<QImage> decodeIco(QByteArrayView file, QSize wanted, QString* note);

}  // namespace codecs
