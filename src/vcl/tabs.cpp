/*
 * Draws and runs a row of tabs that hangs from the area above, with two arrow buttons when the
 * tabs do not all fit. Layout rests on two pieces of state: the cached tab widths and the index of
 * the first tab shown. Tab rectangles, the arrows, hit testing and painting are worked out from
 * these on demand, so a change to text, font, size or style only has to drop the widths and clamp
 * the first index. Mouse clicks and accessibility actions both end in SetTabIndex, where OnChange
 * can refuse the change. Painting and hit testing share one stacking order and must be changed
 * together.
 */
#include "vcl/tabs.h"
#include "rtl/exception.h"
#include "vcl/forms.h"
#include "vcl/props.h"
#include <QAccessibleWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <QPointer>
#include <QTimer>
#include <QWheelEvent>

namespace vcl {

namespace {
constexpr int kMargin = 4;          // strip before the first tab's slanted edge
constexpr int kSlant = 7;           // horizontal run of a tab's slanted edge
constexpr int kArrowWidth = 16;     // one scroll button
constexpr int kArrowGap = 3;        // between the last shown tab and the buttons
constexpr int kRepeatDelay = 400;   // a held scroll button starts repeating...
constexpr int kRepeatInterval = 90; // ...at this pace
}  // namespace

// The item is stored before OnChange runs, so a layout started from there already measures the new
// tab. The object pointer is only kept beside the text; the list never deletes it.
int TTabList::Add(const QString& text, TObject* object)
{
    items_.emplace_back(text, object);
    if (OnChange) OnChange();
    return int(items_.size()) - 1;
}

// The Qt side of the tab set: it holds no tab state, only a back pointer for painting and for the
// accessibility classes, and the last paint failure reported. With no focus policy, a click on a
// tab leaves the keyboard focus where it was.
class TabSetWidget : public QWidget {
public:
    explicit TabSetWidget(TTabSet* t) : tabs_(t) { setFocusPolicy(Qt::NoFocus); }
    TTabSet* tabSet() const { return tabs_; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        try {
            tabs_->paint(p);
            failure_.clear();
        } catch (const std::exception& e) {
            // The drawing handlers run inside Qt's paint: report after it,
            // and the same failure only once until a paint succeeds again.
            const QString message = exceptionMessage(e);
            if (message == failure_ || !Application) return;
            failure_ = message;
            // The widget is the timer's context, so the report is dropped if the widget dies
            // first. Application is tested again because it may be gone by the time the event loop
            // gets here.
            QTimer::singleShot(0, this, [message] {
                if (Application) Application->ShowException(message);
            });
        }
    }

private:
    TTabSet* tabs_;
    QString failure_;
};

// ---- accessibility: the tab set as a page tab list with one child per tab --------

namespace {

// One tab as seen by assistive tools. It stores only the widget and an index and reads text,
// rectangle and state live, so it needs no update when tabs scroll or change. A tool may hold it
// longer than the widget lives, hence the QPointer and the isValid tests.
class TabAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    TabAccessible(TabSetWidget* w, int index) : w_(w), index_(index) {}

    bool isValid() const override { return w_ && index_ < w_->tabSet()->Tabs().Count(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return w_ ? w_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(w_.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override
    {
        if (!isValid() || t != QAccessible::Name) return {};
        return w_->tabSet()->Tabs().Strings(index_);
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override
    {
        if (!isValid()) return {};
        QRect r = w_->tabSet()->TabRect(index_);
        return r.isEmpty() ? QRect() : QRect(w_->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override { return QAccessible::PageTab; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        s.selectable = true;
        s.selected = w_->tabSet()->TabIndex() == index_;
        // An empty rectangle is how TabRect reports a tab that is scrolled away.
        if (w_->tabSet()->TabRect(index_).isEmpty()) s.offscreen = true;
        if (!w_->isVisible()) s.invisible = true;
        if (!w_->isEnabled()) s.disabled = true;
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType t) override
    {
        // The cast matters: with two base classes the action part lies at another address than the
        // object, and a void pointer cannot be adjusted later.
        return t == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    // Pressing a tab takes the same path as a mouse click, so OnChange may still refuse it. A
    // disabled widget ignores the action.
    void doAction(const QString& name) override
    {
        if (name != pressAction() || !isValid() || !w_->isEnabled()) return;
        TTabSet* t = w_->tabSet();
        const int i = index_;
        if (Application)
            Application->guard([&] { t->SetTabIndex(i); });
        else
            t->SetTabIndex(i);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<TabSetWidget> w_;
    int index_;
};

class TabSetAccessible : public QAccessibleWidget {
public:
    explicit TabSetAccessible(TabSetWidget* w) : QAccessibleWidget(w, QAccessible::PageTabList) {}
    ~TabSetAccessible() override
    {
        // Registering the children handed them to Qt's accessibility cache, which frees them only
        // when asked by id.
        for (QAccessible::Id id : ids_) QAccessible::deleteAccessibleInterface(id);
    }

    TTabSet* tabSet() const { return static_cast<TabSetWidget*>(widget())->tabSet(); }
    int childCount() const override { return tabSet()->Tabs().Count(); }
    // Children are made on first request and then reused, so a tool gets the same interface for
    // the same tab each time. Asking for child 3 first grows the table to four ids and leaves the
    // first three at 0, meaning not made yet.
    QAccessibleInterface* child(int index) const override
    {
        if (index < 0 || index >= childCount()) return nullptr;
        if (size_t(index) >= ids_.size()) ids_.resize(size_t(index) + 1, 0);
        QAccessible::Id& id = ids_[size_t(index)];
        if (!id) id = QAccessible::registerAccessibleInterface(
                     new TabAccessible(static_cast<TabSetWidget*>(widget()), index));
        return QAccessible::accessibleInterface(id);
    }
    // Looks only among children already handed out, comparing pointers; an interface not created
    // by child() gives -1.
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (!child || child->role() != QAccessible::PageTab) return -1;
        for (size_t i = 0; i < ids_.size(); ++i)
            if (ids_[i] && QAccessible::accessibleInterface(ids_[i]) == child) return int(i);
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        const QPoint local = widget()->mapFromGlobal(QPoint(x, y));
        for (int i = 0; i < childCount(); ++i)
            if (tabSet()->TabRect(i).contains(local)) return child(i);
        return nullptr;
    }
    QString text(QAccessible::Text t) const override
    {
        QString s = QAccessibleWidget::text(t);
        if (t == QAccessible::Description && tabSet()->TabIndex() >= 0)
            s = tabSet()->Tabs().Strings(tabSet()->TabIndex());
        return s;
    }

private:
    mutable std::vector<QAccessible::Id> ids_;
};

QAccessibleInterface* tabSetAccessibleFactory(const QString&, QObject* o)
{
    // Qt offers the factory objects of other kinds too; returning null leaves those to other
    // factories. The class has no Q_OBJECT, so the cast, not the class name, tells it apart.
    if (auto* w = dynamic_cast<TabSetWidget*>(o)) return new TabSetAccessible(w);
    return nullptr;
}

}  // namespace

// ---- the tab set ----------------------------------------------------------------

TTabSet::TTabSet(TComponent* owner) : TControl(owner)
{
    // Installed once per process, by the first tab set made. installFactory returns nothing, so
    // the comma expression supplies a value for the static.
    static const bool factoryInstalled = (QAccessible::installFactory(tabSetAccessibleFactory), true);
    (void)factoryInstalled;
    wantsClicks_ = false;
    setWidget(new TabSetWidget(this));
    Widget()->setAccessibleName("Drives");
    // This hook is how Add reaches the layout. Assigning another handler to Tabs().OnChange would
    // cut that link.
    tabs_.OnChange = [this] { relayout(); };
}

TTabSet::~TTabSet()
{
    stopRepeat();
}

void TTabSet::SetStyle(TTabStyle s)
{
    // Widths depend on the style, since OnMeasureTab is asked only for owner-drawn tabs, so they
    // must be measured again.
    style_ = s;
    relayout();
}

void TTabSet::relayout()
{
    // The flag has to fall before maxFirst() is called, which measures again through Scrolling();
    // otherwise first_ would be clamped against the old widths. OnMeasureTab can therefore run
    // from here and not only during a paint.
    measured_ = false;
    first_ = std::clamp(first_, 0, maxFirst());
    Invalidate();
}

void TTabSet::measure() const
{
    if (measured_) return;
    widths_.clear();
    QFontMetrics fm(Font().toQFont());
    for (int i = 0; i < tabs_.Count(); ++i) {
        int w = fm.horizontalAdvance(tabs_.Strings(i));
        // The handler starts from the text's width in the control's font.
        if (style_ == tsOwnerDraw && OnMeasureTab) OnMeasureTab(const_cast<TTabSet*>(this), i, w);
        // A negative answer would pull later tabs to the left: -20 for the first tab would put the
        // second one's content at 11 - 20 + 7 = -2.
        widths_.push_back(std::max(w, 0));
    }
    // Set only after the loop, so if a handler throws, the next call starts over instead of using
    // a partial list.
    measured_ = true;
}

// Tabs are laid out from `first`: each tab's slanted edges lean outwards from
// its content, and neighbours share the slant between them.
static int contentLeft(const std::vector<int>& widths, int first, int i)
{
    // With widths 30, 40 and 50 and first 0, the contents start at 11, 48 and 95.
    int x = kMargin + kSlant;
    for (int k = first; k < i; ++k) x += widths[size_t(k)] + kSlant;
    return x;
}

bool TTabSet::Scrolling() const
{
    measure();
    const int n = int(widths_.size());
    if (n == 0) return false;
    // Tests the whole row from tab 0, whatever first_ is, so scrolling cannot make the arrows
    // vanish. Widths 30, 40 and 50 need 95 + 50 + 7 = 152 pixels: a control 152 wide shows no
    // arrows, one 151 wide does.
    return contentLeft(widths_, 0, n - 1) + widths_.back() + kSlant > Width();
}

QRect TTabSet::ScrollRightRect() const
{
    return Scrolling() ? QRect(Width() - kArrowWidth - 1, 2, kArrowWidth, std::max(Height() - 4, 0)) : QRect();
}

QRect TTabSet::ScrollLeftRect() const
{
    // The two buttons share their middle edge.
    return Scrolling() ? ScrollRightRect().translated(-(kArrowWidth - 1), 0) : QRect();
}

// Walks back from the last tab while the tabs from f to the end still fit left of the arrows. With
// widths 30, 40, 50 in a control 150 wide, the left arrow starts at 118 and the limit is 115. From
// tab 1 the row ends at 58 + 50 + 7 = 115 and fits, from tab 0 at 152 and does not, so the result
// is 1. A last tab too wide to fit still gives n - 1.
int TTabSet::maxFirst() const
{
    if (!Scrolling()) return 0;
    const int n = int(widths_.size());
    const int limit = ScrollLeftRect().left() - kArrowGap;
    int f = n - 1;
    while (f > 0 && contentLeft(widths_, f - 1, n - 1) + widths_.back() + kSlant <= limit) --f;
    return f;
}

QRect TTabSet::TabRect(int i) const
{
    measure();
    // first_ is never negative, so this also catches -1, the index for no selection.
    if (i < first_ || i >= int(widths_.size())) return {};
    const int left = contentLeft(widths_, first_, i);
    const int w = widths_[size_t(i)];
    // A tab is shown whole or not at all; its right slant counts too, so nothing reaches under the
    // arrows.
    if (Scrolling() && left + w + kSlant > ScrollLeftRect().left() - kArrowGap) return {};
    return QRect(left, 0, w, std::max(Height() - 1, 0));
}

void TTabSet::SetFirstIndex(int i)
{
    // Clamping first makes a step past either end a no-op without a repaint, which the held arrow
    // and the wheel rely on.
    i = std::clamp(i, 0, maxFirst());
    if (i == first_) return;
    first_ = i;
    Invalidate();
}

void TTabSet::scrollBy(int delta)
{
    SetFirstIndex(first_ + delta);
}

void TTabSet::SetTabIndex(int i)
{
    // Tested before the range, so passing -1 while nothing is selected returns quietly.
    if (i == tabIndex_) return;
    if (i < -1 || i >= tabs_.Count()) throw rtl::Exception(QString("Tab index %1 out of range").arg(i));
    bool allow = true;
    // The handler runs while TabIndex() still gives the old tab. If it refuses or throws, neither
    // the selection nor the scroll position has changed.
    if (OnChange) OnChange(this, i, allow);
    if (!allow) return;
    tabIndex_ = i;
    // A tab to the left becomes the first one shown. For one to the right the row advances a tab
    // at a time, stopping as soon as it fits, so it scrolls no further than needed.
    if (i >= 0 && TabRect(i).isEmpty()) {
        if (i < first_)
            first_ = i;
        else
            while (first_ < maxFirst() && TabRect(i).isEmpty()) ++first_;
    }
    Widget()->setAccessibleDescription(i >= 0 ? tabs_.Strings(i) : QString());
    // Sent after the index and scroll position are settled, so a tool that asks back at once reads
    // the new state. The child number is the same tab index that child() takes.
    if (QAccessible::isActive() && i >= 0) {
        QAccessibleEvent ev(Widget(), QAccessible::Selection);
        ev.setChild(i);
        QAccessible::updateAccessibility(&ev);
    }
    Repaint();
}

// For a content rectangle at 11, 30 wide, in a control 20 high, the corners are (4,0), (11,18),
// (40,18) and (47,0). The next tab's top left corner is at 41, so neighbours overlap at the top,
// and drawing order decides who owns that corner.
static QPolygon tabShape(const QRect& r, int h)
{
    // Wide at the top where it hangs from the area above, narrow at the bottom.
    return QPolygon({QPoint(r.left() - kSlant, 0), QPoint(r.left(), h - 2), QPoint(r.right(), h - 2),
                     QPoint(r.right() + kSlant, 0)});
}

int TTabSet::lastShown() const
{
    // With no tab shown whole the result is first_ - 1, which makes the loops over shown tabs in
    // paint() empty.
    int last = first_ - 1;
    while (last + 1 < tabs_.Count() && !TabRect(last + 1).isEmpty()) ++last;
    return last;
}

int TTabSet::frontTab(int last) const
{
    // Falls back to the first shown tab when the selection is -1 or scrolled away. It then lies in
    // front but is not painted as selected.
    return tabIndex_ >= first_ && tabIndex_ <= last ? tabIndex_ : first_;
}

int TTabSet::tabAt(const QPoint& pos) const
{
    // In the order they lie: the front tab first, then each side outwards,
    // so that the corner two tabs share goes to the one drawn over it.
    const int last = lastShown(), front = frontTab(last);
    auto hit = [&](int i) { return tabShape(TabRect(i), Height()).containsPoint(pos, Qt::OddEvenFill); };
    for (int i = front; i >= first_; --i)
        if (hit(i)) return i;
    for (int i = front + 1; i <= last; ++i)
        if (hit(i)) return i;
    return -1;
}

void TTabSet::stopRepeat()
{
    // The timer belongs to the widget, so the QPointer may already be null here.
    if (repeat_) repeat_->stop();
    if (pressedArrow_) {
        pressedArrow_ = 0;
        Invalidate();
    }
}

bool TTabSet::widgetEvent(QObject* watched, QEvent* e)
{
    if (watched != Widget()) return TControl::widgetEvent(watched, e);
    switch (e->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        // A quick second click on another tab arrives as a double click.
        auto* me = static_cast<QMouseEvent*>(e);
        if (me->button() != Qt::LeftButton) return false;
        const QPoint pos = me->position().toPoint();
        if (Scrolling() && (ScrollLeftRect().contains(pos) || ScrollRightRect().contains(pos))) {
            // The arrows share one pixel column; testing the left one first gives that column to
            // it.
            const int dir = ScrollLeftRect().contains(pos) ? -1 : 1;
            pressedArrow_ = dir;
            scrollBy(dir);
            if (!repeat_) {
                repeat_ = new QTimer(Widget());
                QObject::connect(repeat_, &QTimer::timeout, Widget(), [this] {
                    // The first timeout shortens the interval, so a held arrow steps at 0, 400,
                    // 490 and 580 ms. Each new press starts again with the long delay.
                    repeat_->setInterval(kRepeatInterval);
                    if (Application)
                        Application->guard([this] { scrollBy(pressedArrow_); });
                    else
                        scrollBy(pressedArrow_);
                });
            }
            repeat_->start(kRepeatDelay);
            Invalidate();
            return true;
        }
        const int i = tabAt(pos);
        if (i >= 0) SetTabIndex(i);
        return true;
    }
    case QEvent::MouseButtonRelease:
        stopRepeat();
        return true;
    case QEvent::Wheel: {
        auto* we = static_cast<QWheelEvent*>(e);
        const QPoint d = we->angleDelta();
        // One wheel notch is 120 units. The larger axis wins, and the sign is turned so that
        // rolling down moves to later tabs: a vertical delta of -240 gives 2 steps. Less than 120
        // gives 0.
        const int steps = (std::abs(d.y()) >= std::abs(d.x()) ? -d.y() : -d.x()) / 120;
        if (steps && Scrolling()) scrollBy(steps);
        return true;
    }
    case QEvent::Hide:
        // A widget hidden under a held button may never see the release, and the timer would go on
        // scrolling.
        stopRepeat();
        break;
    default:
        break;
    }
    return false;
}

// ---- painting ---------------------------------------------------------------

void TTabSet::paint(QPainter& p)
{
    // Measured afresh for every paint, as the handlers may answer differently.
    measured_ = false;
    // New widths can make the old scroll position too large, so it is clamped before anything is
    // placed.
    first_ = std::clamp(first_, 0, maxFirst());
    const QRect all = Widget()->rect();
    // The old desktop's half-tone strip behind the tabs.
    p.fillRect(all, UnselectedColor);
    fillHalftone(p, all, clBtnFace());
    // The edge of the area above; the selected tab breaks it.
    fillLine(p, QRect(0, 0, all.width(), 1), Qt::black, Qt::TopEdge, all);

    const int last = lastShown(), front = frontTab(last);
    // Both sides are painted from the outside in and the front tab last, so each tab covers the
    // slant of its farther neighbour. tabAt() searches in the reverse order.
    for (int i = first_; i < front; ++i) paintTab(p, i);
    for (int i = last; i > front; --i) paintTab(p, i);
    if (front <= last) paintTab(p, front);

    if (Scrolling()) {
        // Starts at row 1 to keep the black edge line above; the excess width is cut off by the
        // widget.
        p.fillRect(QRect(ScrollLeftRect().left() - 1, 1, all.width(), all.height() - 1), clBtnFace());
        paintScroller(p, ScrollLeftRect(), true, first_ > 0, pressedArrow_ < 0);
        paintScroller(p, ScrollRightRect(), false, first_ < maxFirst(), pressedArrow_ > 0);
    }
}

void TTabSet::paintTab(QPainter& p, int i)
{
    const QRect r = TabRect(i);
    if (r.isEmpty()) return;
    const int h = Height();
    const bool sel = i == tabIndex_;
    const QColor face = sel ? SelectedColor : UnselectedColor;
    const QPolygon shape = tabShape(r, h);

    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    // Scaled, a pen line is centred on its coordinate: move the strokes onto
    // the pixel grid (at 1x Qt already draws them right of and below it).
    if (p.device()->devicePixelRatioF() > 1) p.translate(0.5, 0.5);
    p.setPen(face);
    p.setBrush(face);
    p.drawPolygon(shape);
    p.restore();

    p.save();
    // Keeps a drawing handler, or a caption wider than the tab, from spilling over the neighbours.
    p.setClipRegion(QRegion(shape));
    if (style_ == tsOwnerDraw && OnDrawTab) {
        TCanvas canvas(&p);
        canvas.Font = Font();
        canvas.BrushColor = face;
        OnDrawTab(this, &canvas, r, i, sel);
    } else {
        p.setFont(Font().toQFont());
        p.setPen(Font().Color);
        p.drawText(r.adjusted(0, 0, 0, -2), Qt::AlignCenter, tabs_.Strings(i));
    }
    p.restore();

    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    // Scaled, a pen line is centred on its coordinate: move the strokes onto
    // the pixel grid (at 1x Qt already draws them right of and below it).
    // Drawn after the content, over its top row and the two bottom rows
    // the outline and its shadow take; the slanted sides stay off the rest.
    p.setClipRegion(QRegion(Widget()->rect().adjusted(-1, -1, 1, 1)) -
                    QRegion(r.left(), 1, r.width(), std::max(h - 4, 0)));
    if (p.device()->devicePixelRatioF() > 1) p.translate(0.5, 0.5);
    p.setPen(Qt::black);
    // A polyline is not closed: this draws both slants and the bottom, and leaves the top edge to
    // the branches below.
    p.drawPolyline(shape);
    if (sel) {
        // Open at the top: the tab is part of the area above.
        p.setPen(face);
        p.drawLine(shape[0].x() + 1, 0, shape[3].x() - 1, 0);
        p.setPen(clBtnHighlight());
        p.drawLine(shape[0].x() + 1, 0, shape[1].x() + 1, h - 3);
        p.setPen(clBtnShadow());
        p.drawLine(shape[1].x() + 2, h - 3, shape[2].x() - 1, h - 3);
        p.drawLine(shape[2].x() - 1, h - 3, shape[3].x() - 1, 0);
    } else {
        p.drawLine(shape[0], shape[3]);
    }
    p.restore();
}

void TTabSet::paintScroller(QPainter& p, const QRect& r, bool pointsLeft, bool enabled, bool pressed)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillRect(r, clBtnFace());
    fillFrame(p, r, Qt::black, Qt::black, r);
    const QRect in = r.adjusted(1, 1, -2, -2);
    // A pressed button looks sunken: shadow replaces the light at the top and left, the other two
    // edges are left out and the arrow moves by one pixel. An arrow held until the row's end
    // becomes disabled and is drawn raised again.
    const QColor light = pressed && enabled ? clBtnShadow() : clBtnHighlight();
    fillLine(p, QRect(in.left(), in.top(), in.width(), 1), light, Qt::TopEdge, r);
    fillLine(p, QRect(in.left(), in.top(), 1, in.height()), light, Qt::LeftEdge, r);
    if (!(pressed && enabled)) {
        fillLine(p, QRect(in.left(), in.bottom(), in.width(), 1), clBtnShadow(), Qt::BottomEdge, r);
        fillLine(p, QRect(in.right(), in.top(), 1, in.height()), clBtnShadow(), Qt::RightEdge, r);
    }
    const int shift = pressed && enabled ? 1 : 0;
    const int cx = r.center().x() + shift, cy = r.center().y() + shift;
    auto arrow = [&](int dx, int dy, const QColor& c) {
        QPolygon t = pointsLeft
                         ? QPolygon({QPoint(cx - 2 + dx, cy + dy), QPoint(cx + 1 + dx, cy - 3 + dy),
                                     QPoint(cx + 1 + dx, cy + 3 + dy)})
                         : QPolygon({QPoint(cx + 2 + dx, cy + dy), QPoint(cx - 1 + dx, cy - 3 + dy),
                                     QPoint(cx - 1 + dx, cy + 3 + dy)});
        p.setPen(c);
        p.setBrush(c);
        p.drawPolygon(t);
    };
    if (enabled) {
        arrow(0, 0, Qt::black);
    } else {
        // The light copy, one pixel down and right, goes first so that the grey arrow lies over it
        // and looks engraved.
        arrow(1, 1, clBtnHighlight());
        arrow(0, 0, clBtnShadow());
    }
    p.restore();
}

void registerTabsClasses(ClassRegistry& r)
{
    using namespace props;
    // Style and the three events are matched to members by these strings, so a new TTabStyle value
    // needs its own entry in the table.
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
