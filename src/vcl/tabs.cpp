#include "vcl/tabs.h"
#include "rtl/exception.h"
#include "vcl/forms.h"
#include "vcl/props.h"
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>

namespace vcl {

namespace {
constexpr int kStartMargin = 5;
constexpr int kSlant = 6;       // each tab's slanted edge
constexpr int kScrollerWidth = 30;
}  // namespace

int TTabList::Add(const QString& text, TObject* object)
{
    items_.emplace_back(text, object);
    if (OnChange) OnChange();
    return int(items_.size()) - 1;
}

class TabSetWidget : public QWidget {
public:
    explicit TabSetWidget(TTabSet* t) : tabs_(t) { setFocusPolicy(Qt::NoFocus); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        tabs_->paint(p);
    }

private:
    TTabSet* tabs_;
};

TTabSet::TTabSet(TComponent* owner) : TControl(owner)
{
    wantsClicks_ = false;
    setWidget(new TabSetWidget(this));
    Widget()->setAccessibleName("Drives");
    tabs_.OnChange = [this] { relayout(); };
}

void TTabSet::relayout()
{
    widths_.clear();
    QFont f = Font().toQFont();
    QFontMetrics fm(f);
    for (int i = 0; i < tabs_.Count(); ++i) {
        int w = fm.horizontalAdvance(tabs_.Strings(i));
        if (style_ == tsOwnerDraw && OnMeasureTab) OnMeasureTab(this, i, w);
        widths_.push_back(std::max(w, 0));
    }
    Invalidate();
}

QRect TTabSet::TabRect(int i) const
{
    if (i < first_ || i >= int(widths_.size())) return {};
    int x = kStartMargin + kSlant;
    for (int k = first_; k < i; ++k) x += widths_[size_t(k)] + 2 * kSlant;
    QRect r(x, 0, widths_[size_t(i)], Height() - 1);
    int limit = Width() - kScrollerWidth;
    bool overflow = false;
    int total = kStartMargin;
    for (int k = first_; k < int(widths_.size()); ++k) total += widths_[size_t(k)] + 2 * kSlant;
    overflow = total > Width() || first_ > 0;
    if (overflow && r.right() + kSlant > limit) return {};
    return r;
}

void TTabSet::SetFirstIndex(int i)
{
    first_ = std::clamp(i, 0, std::max(0, tabs_.Count() - 1));
    Invalidate();
}

void TTabSet::SetTabIndex(int i)
{
    if (i == tabIndex_) return;
    if (i < -1 || i >= tabs_.Count()) throw rtl::Exception(QString("Tab index %1 out of range").arg(i));
    bool allow = true;
    if (OnChange) OnChange(this, i, allow);
    if (!allow) return;
    tabIndex_ = i;
    Widget()->setAccessibleDescription(i >= 0 ? tabs_.Strings(i) : QString());
    Repaint();
}

int TTabSet::tabAt(const QPoint& pos) const
{
    for (int i = first_; i < tabs_.Count(); ++i) {
        QRect r = TabRect(i);
        if (r.isEmpty()) break;
        if (r.adjusted(-kSlant / 2, 0, kSlant / 2, 0).contains(pos)) return i;
    }
    return -1;
}

bool TTabSet::widgetEvent(QObject* watched, QEvent* e)
{
    if (watched == Widget() && e->type() == QEvent::MouseButtonPress) {
        auto* me = static_cast<QMouseEvent*>(e);
        if (me->button() != Qt::LeftButton) return false;
        QPoint pos = me->position().toPoint();
        bool scroller = TabRect(tabs_.Count() - 1).isEmpty() || first_ > 0;
        if (scroller && pos.x() >= Width() - kScrollerWidth) {
            SetFirstIndex(pos.x() < Width() - kScrollerWidth / 2 ? first_ - 1 : first_ + 1);
            return true;
        }
        int i = tabAt(pos);
        if (i >= 0) SetTabIndex(i);
        return true;
    }
    return TControl::widgetEvent(watched, e);
}

void TTabSet::paint(QPainter& p)
{
    const int h = Height();
    p.fillRect(Widget()->rect(), clBtnFace());
    // The line that joins the strip to the area above, broken by the
    // selected tab.
    p.setPen(Qt::black);
    p.drawLine(0, 0, Width(), 0);
    QFont f = Font().toQFont();
    auto drawTab = [&](int i) {
        QRect r = TabRect(i);
        if (r.isEmpty()) return;
        const bool sel = i == tabIndex_;
        QPolygon outline;
        outline << QPoint(r.left() - kSlant, 0) << QPoint(r.left() - 1, h - 2)
                << QPoint(r.right() + 1, h - 2) << QPoint(r.right() + kSlant, 0);
        p.setPen(Qt::NoPen);
        p.setBrush(sel ? SelectedColor : UnselectedColor);
        p.drawPolygon(outline);
        if (style_ == tsOwnerDraw && OnDrawTab) {
            TCanvas canvas(&p);
            canvas.Font = Font();
            canvas.BrushColor = sel ? SelectedColor : UnselectedColor;
            p.save();
            OnDrawTab(this, &canvas, r, i, sel);
            p.restore();
        } else {
            p.setFont(f);
            p.setPen(Font().Color);
            p.drawText(r, Qt::AlignCenter, tabs_.Strings(i));
        }
        p.setBrush(Qt::NoBrush);
        p.setPen(Qt::black);
        p.drawPolyline(outline);
        if (sel) {
            p.setPen(sel ? SelectedColor : UnselectedColor);
            p.drawLine(r.left() - kSlant + 1, 0, r.right() + kSlant - 1, 0);
            p.setPen(clBtnHighlight());
            p.drawLine(r.left() - kSlant + 1, 1, r.left(), h - 3);
        }
    };
    for (int i = first_; i < tabs_.Count(); ++i)
        if (i != tabIndex_) drawTab(i);
    if (tabIndex_ >= first_) drawTab(tabIndex_);
    // Scroll arrows when the tabs do not all fit.
    if (tabs_.Count() > 0 && (TabRect(tabs_.Count() - 1).isEmpty() || first_ > 0)) {
        QRect s(Width() - kScrollerWidth, 1, kScrollerWidth, h - 1);
        p.fillRect(s, clBtnFace());
        p.setPen(Qt::black);
        p.setBrush(Qt::black);
        int cy = h / 2, lx = s.left() + 7, rx = s.right() - 7;
        p.drawPolygon(QPolygon({QPoint(lx - 3, cy), QPoint(lx + 2, cy - 5), QPoint(lx + 2, cy + 5)}));
        p.drawPolygon(QPolygon({QPoint(rx + 3, cy), QPoint(rx - 2, cy - 5), QPoint(rx - 2, cy + 5)}));
    }
}

void registerTabsClasses(ClassRegistry& r)
{
    using namespace props;
    ClassInfo tabs{"TTabSet", "TControl", control<TTabSet>(), {}, {}};
    tabs.properties = {
        {"Style", enumeration(&TTabSet::SetStyle, {{"tsStandard", tsStandard}, {"tsOwnerDraw", tsOwnerDraw}})},
    };
    tabs.events = {{"OnChange", event(&TTabSet::OnChange)},
                   {"OnDrawTab", event(&TTabSet::OnDrawTab)},
                   {"OnMeasureTab", event(&TTabSet::OnMeasureTab)}};
    r.add(tabs);
}

}  // namespace vcl
