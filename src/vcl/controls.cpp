#include "vcl/controls.h"
#include "vcl/forms.h"
#include <QEvent>
#include <QMouseEvent>
#include <algorithm>

namespace vcl {

namespace {
// Routes a widget's events to its control, inside the application's guard.
class EventRouter : public QObject {
public:
    explicit EventRouter(TControl* c) : QObject(nullptr), control_(c) {}
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        bool stop = false;
        if (Application)
            Application->guard([&] { stop = control_->widgetEvent(watched, e); });
        else
            stop = control_->widgetEvent(watched, e);
        return stop;
    }

private:
    TControl* control_;
};
}  // namespace

TControl::TControl(TComponent* owner) : TComponent(owner) {}

TControl::~TControl()
{
    if (parent_) parent_->removeControl(this);
    delete widget_.data();
    delete filter_;
}

void TControl::setWidget(QWidget* w)
{
    widget_ = w;
    if (!filter_) filter_ = new EventRouter(this);
    w->installEventFilter(filter_);
    w->setAutoFillBackground(false);
    applyGeometry();
}

void TControl::watch(QObject* o)
{
    if (!filter_) filter_ = new EventRouter(this);
    o->installEventFilter(filter_);
}

bool TControl::widgetEvent(QObject* watched, QEvent* e)
{
    if (!wantsClicks_ || watched != widget_) return false;
    if (e->type() == QEvent::MouseButtonRelease) {
        auto* me = static_cast<QMouseEvent*>(e);
        if (me->button() == Qt::LeftButton && widget_->rect().contains(me->position().toPoint()))
            fire(OnClick, this);
    } else if (e->type() == QEvent::MouseButtonDblClick) {
        if (static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton && OnDblClick) {
            fire(OnDblClick, this);
            // Reported once: the parent controls do not see it again.
            e->accept();
            return true;
        }
    }
    return false;
}

void TControl::SetParent(TWinControl* parent)
{
    if (parent_ == parent) return;
    if (parent_) parent_->removeControl(this);
    parent_ = parent;
    if (parent_) {
        if (widget_) widget_->setParent(parent_->ClientWidget());
        parent_->insertControl(this);
        if (parentFont_) inheritFont(parent_->Font());
        if (widget_) widget_->setVisible(visible_);
    }
    applyGeometry();
    if (parent_ && align_ != alNone) parent_->Realign();
}

void TControl::SetBounds(int left, int top, int width, int height)
{
    QRect r(left, top, std::max(width, 0), std::max(height, 0));
    if (r == bounds_) return;
    bounds_ = r;
    applyGeometry();
    boundsChanged();
    if (parent_) parent_->childBoundsChanged(this);
}

void TControl::placeBy(const QRect& r)
{
    if (r == bounds_) return;
    bounds_ = r;
    applyGeometry();
    boundsChanged();
}

void TControl::applyGeometry()
{
    if (widget_ && !widget_->isWindow()) widget_->setGeometry(bounds_);
}

void TControl::SetAlign(TAlign a)
{
    if (a == align_) return;
    align_ = a;
    if (parent_) parent_->Realign();
}

void TControl::SetVisible(bool v)
{
    if (v == visible_) return;
    visible_ = v;
    if (widget_ && !widget_->isWindow()) widget_->setVisible(v);
    if (parent_) parent_->Realign();
}

void TControl::SetEnabled(bool v)
{
    if (v == enabled_) return;
    enabled_ = v;
    if (widget_) widget_->setEnabled(v);
}

void TControl::SetHint(const QString& h)
{
    hint_ = h;
    if (widget_) {
        widget_->setToolTip(showHint_ ? h : QString());
        widget_->setAccessibleDescription(h);
    }
}

void TControl::SetShowHint(bool v)
{
    showHint_ = v;
    SetHint(hint_);
}

void TControl::SetFont(const TFont& f)
{
    parentFont_ = false;
    font_ = f;
    if (widget_) widget_->setFont(f.toQFont());
    fontChanged();
}

void TControl::SetParentFont(bool v)
{
    parentFont_ = v;
    if (v && parent_) inheritFont(parent_->Font());
}

void TControl::inheritFont(const TFont& f)
{
    if (!parentFont_) return;
    font_ = f;
    if (widget_) widget_->setFont(f.toQFont());
    fontChanged();
}

void TControl::SetColor(const QColor& c)
{
    color_ = c;
    colorChanged();
    Invalidate();
}

void TControl::Invalidate()
{
    if (widget_) widget_->update();
}

void TControl::Repaint()
{
    if (widget_) widget_->repaint();
}

// ---- windowed controls ---------------------------------------------------

TWinControl::TWinControl(TComponent* owner) : TControl(owner) {}

TWinControl::~TWinControl()
{
    for (TControl* c : controls_) c->parent_ = nullptr;
}

void TWinControl::insertControl(TControl* c)
{
    controls_.push_back(c);
}

void TWinControl::removeControl(TControl* c)
{
    controls_.erase(std::remove(controls_.begin(), controls_.end(), c), controls_.end());
    Realign();
}

QRect TWinControl::ClientRect() const
{
    QWidget* w = ClientWidget();
    return w ? QRect(QPoint(0, 0), w->size()) : QRect(0, 0, Width(), Height());
}

void TWinControl::Realign()
{
    if (aligning_) return;
    aligning_ = true;
    QRect c = ClientRect();
    int left = c.x(), top = c.y(), right = c.x() + c.width(), bottom = c.y() + c.height();
    for (TAlign a : {alTop, alBottom, alLeft, alRight, alClient}) {
        for (TControl* ctl : controls_) {
            if (ctl->align_ != a || !ctl->visible_) continue;
            const int w = ctl->Width(), h = ctl->Height();
            switch (a) {
            case alTop:
                ctl->placeBy(QRect(left, top, std::max(right - left, 0), h));
                top += h;
                break;
            case alBottom:
                ctl->placeBy(QRect(left, bottom - h, std::max(right - left, 0), h));
                bottom -= h;
                break;
            case alLeft:
                ctl->placeBy(QRect(left, top, w, std::max(bottom - top, 0)));
                left += w;
                break;
            case alRight:
                ctl->placeBy(QRect(right - w, top, w, std::max(bottom - top, 0)));
                right -= w;
                break;
            default:
                ctl->placeBy(QRect(left, top, std::max(right - left, 0), std::max(bottom - top, 0)));
                break;
            }
        }
    }
    aligning_ = false;
}

void TWinControl::applyTabOrder()
{
    std::vector<TControl*> order;
    for (TControl* c : controls_)
        if (c->Widget() && c->Widget()->focusPolicy() != Qt::NoFocus) order.push_back(c);
    std::stable_sort(order.begin(), order.end(),
                     [](TControl* a, TControl* b) { return a->TabOrder() < b->TabOrder(); });
    for (size_t i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1]->Widget(), order[i]->Widget());
    for (TControl* c : controls_)
        if (auto* w = dynamic_cast<TWinControl*>(c)) w->applyTabOrder();
}

TControl* TWinControl::firstTabStop() const
{
    std::vector<TControl*> order(controls_);
    std::stable_sort(order.begin(), order.end(),
                     [](TControl* a, TControl* b) { return a->TabOrder() < b->TabOrder(); });
    for (TControl* c : order) {
        QWidget* w = c->Widget();
        if (!w || !w->isVisibleTo(w->window()) || !w->isEnabled()) continue;
        if (w->focusPolicy() & Qt::TabFocus) return c;
        if (auto* inner = dynamic_cast<TWinControl*>(c))
            if (TControl* f = inner->firstTabStop()) return f;
    }
    return nullptr;
}

void TWinControl::childBoundsChanged(TControl* child)
{
    if (child->align_ != alNone) Realign();
}

void TWinControl::watchClient(QWidget* client)
{
    watch(client);
}

bool TWinControl::widgetEvent(QObject* watched, QEvent* e)
{
    if (e->type() == QEvent::Resize && watched == ClientWidget()) Realign();
    return TControl::widgetEvent(watched, e);
}

void TWinControl::fontChanged()
{
    for (TControl* c : controls_) c->inheritFont(Font());
}

}  // namespace vcl
