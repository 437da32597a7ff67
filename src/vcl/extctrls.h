#pragma once
// The image control and the scroll box: the picture pane.
#include "vcl/controls.h"
#include <QScrollArea>

namespace vcl {

class TImage : public TControl {
public:
    explicit TImage(TComponent* owner);
    TPicture& Picture() { return picture_; }
    const TPicture& Picture() const { return picture_; }
    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool a);
    bool Stretch() const { return stretch_; }
    void SetStretch(bool s);
    bool Center() const { return center_; }
    void SetCenter(bool c) { center_ = c; Invalidate(); }

private:
    friend class ImageWidget;
    void pictureChanged();
    void applySizeRule();
    void paint(QPainter& p, const QRect& exposed);
    TPicture picture_;
    bool autoSize_ = false, stretch_ = false, center_ = false;
};

class TScrollBox : public TWinControl {
public:
    explicit TScrollBox(TComponent* owner);
    QWidget* ClientWidget() const override { return content_; }
    QRect ClientRect() const override;
    void Realign() override;
    void childBoundsChanged(TControl* child) override;
    QScrollArea* Area() const;
    bool widgetEvent(QObject* watched, QEvent* e) override;

private:
    void colorChanged() override;
    void updateRange();
    QWidget* content_ = nullptr;
    bool ranging_ = false;
};

}  // namespace vcl
