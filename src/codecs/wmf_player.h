#pragma once
// Plays a parsed metafile onto a QPainter, as the old graphics interface
// would have drawn it. Internal to the metafile reader.
#include "codecs/wmf_format.h"
#include <QPainter>
#include <memory>

namespace codecs::wmf {

class Player {
public:
    explicit Player(const Document& doc);
    ~Player();
    void play(QPainter& painter, const QRectF& dest);

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

}  // namespace codecs::wmf
