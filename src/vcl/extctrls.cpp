#include "vcl/extctrls.h"
#include "vcl/forms.h"
#include "vcl/props.h"
#include <QCoreApplication>
#include <QPaintEvent>
#include <QScrollBar>

namespace vcl {

// ---- image ----------------------------------------------------------------------

class ImageWidget : public QWidget {
public:
    explicit ImageWidget(TImage* i) : image_(i) { setAttribute(Qt::WA_OpaquePaintEvent, false); }

protected:
    void paintEvent(QPaintEvent* e) override
    {
        QPainter p(this);
        p.setClipRegion(e->region());
        image_->paint(p, e->rect());
    }

private:
    TImage* image_;
};

TImage::TImage(TComponent* owner) : TControl(owner)
{
    setWidget(new ImageWidget(this));
    Widget()->setAccessibleName("Image");
    picture_.OnChange = [this] { pictureChanged(); };
}

void TImage::pictureChanged()
{
    applySizeRule();
    Invalidate();
}

void TImage::applySizeRule()
{
    if (autoSize_ && picture_.Width() > 0 && picture_.Height() > 0)
        SetBounds(Left(), Top(), picture_.Width(), picture_.Height());
}

void TImage::SetAutoSize(bool a)
{
    autoSize_ = a;
    applySizeRule();
}

void TImage::SetStretch(bool s)
{
    stretch_ = s;
    Invalidate();
}

void TImage::paint(QPainter& p, const QRect&)
{
    TGraphic* g = picture_.Graphic();
    if (!g) return;
    QRect r = Widget()->rect();
    if (stretch_) {
        g->Draw(p, r);
    } else {
        QRect dest(0, 0, g->Width(), g->Height());
        if (center_) dest.moveCenter(r.center());
        g->Draw(p, dest);
    }
}

// ---- scroll box -------------------------------------------------------------------

class ScrollBoxArea : public QScrollArea {
public:
    using QScrollArea::QScrollArea;
    QWidget* viewportWidget() const { return viewport(); }
};

TScrollBox::TScrollBox(TComponent* owner) : TWinControl(owner)
{
    auto* area = new ScrollBoxArea();
    area->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // Not a stop of the Tab key, as the class library's scroll box is not;
    // a click on it lets the keys scroll the picture.
    area->setFocusPolicy(Qt::ClickFocus);
    area->setLineWidth(2);
    area->setWidgetResizable(false);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    content_ = new QWidget();
    content_->setAutoFillBackground(true);
    area->setWidget(content_);
    setWidget(area);
    watch(area->viewport());
    watchClient(content_);
    colorChanged();
}

QScrollArea* TScrollBox::Area() const { return static_cast<QScrollArea*>(Widget()); }

QRect TScrollBox::ClientRect() const
{
    return QRect(QPoint(0, 0), Area()->viewport()->size());
}

void TScrollBox::Realign()
{
    // The range first, so that the scroll bars it needs or no longer needs
    // are settled before the aligned children take the pane's size.
    updateRange();
    TWinControl::Realign();
    updateRange();
}

void TScrollBox::childBoundsChanged(TControl* child)
{
    TWinControl::childBoundsChanged(child);
    updateRange();
}

void TScrollBox::updateRange()
{
    if (ranging_) return;
    ranging_ = true;
    // The range reaches the right and bottom edges of the visible children
    // that are not aligned; aligned or hidden children add nothing.
    QSize view = Area()->viewport()->size();
    int w = 0, h = 0;
    for (TControl* c : Controls()) {
        if (!c->Visible() || c->Align() != alNone) continue;
        w = std::max(w, c->Left() + c->Width());
        h = std::max(h, c->Top() + c->Height());
    }
    content_->resize(std::max(w, view.width()), std::max(h, view.height()));
    ranging_ = false;
    // Qt shows or hides the scroll bars for the new range later, by a queued
    // call: settled now, the children are laid out once, at the pane's final
    // size, and nothing is painted at the size in between.
    QCoreApplication::sendPostedEvents(Area(), QEvent::MetaCall);
}

bool TScrollBox::widgetEvent(QObject* watched, QEvent* e)
{
    if (e->type() == QEvent::Resize && watched == Area()->viewport()) {
        Realign();
        return false;
    }
    if (e->type() == QEvent::Resize && watched == content_) return false;
    if (e->type() == QEvent::MouseButtonDblClick && (watched == content_ || watched == Area()->viewport())) {
        // Once per double click: not again as it travels from the content to
        // the viewport and the box.
        if (static_cast<QMouseEvent*>(e)->button() != Qt::LeftButton) return false;
        fire(OnDblClick, this);
        e->accept();
        return true;
    }
    return TWinControl::widgetEvent(watched, e);
}

void TScrollBox::colorChanged()
{
    QPalette pal = content_->palette();
    pal.setColor(QPalette::Window, Color());
    content_->setPalette(pal);
    Area()->viewport()->setPalette(pal);
}

void registerImageClasses(ClassRegistry& r)
{
    using namespace props;
    ClassInfo image{"TImage", "TControl", control<TImage>(), {}, {}};
    image.properties = {
        {"AutoSize", boolean(&TImage::SetAutoSize)},
        {"Stretch", boolean(&TImage::SetStretch)},
        {"Center", boolean(&TImage::SetCenter)},
        {"Picture", [](TComponent* c, const Value& v) {
             QImage img = picture(v);
             auto* i = static_cast<TImage*>(c);
             // An icon shows at the screen's icon size, from the drawing made for it if there is one.
             if (img.hasAlphaChannel())
                 i->Picture().SetGraphic(std::make_unique<TIcon>(artFor(v.tokens()[1].text, img, wantedIconSize().width())));
             else
                 i->Picture().SetGraphic(std::make_unique<TBitmap>(img));
         }},
    };
    r.add(image);

    ClassInfo scroll{"TScrollBox", "TControl", control<TScrollBox>(), {}, {}};
    r.add(scroll);
}

}  // namespace vcl
