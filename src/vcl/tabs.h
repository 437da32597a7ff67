#pragma once
// The tab set: a row of owner-drawn tabs hanging from the area above it.
#include "vcl/controls.h"

#include <QTimer>

namespace vcl {

enum TTabStyle { tsStandard, tsOwnerDraw };

class TTabList {
public:
    int Add(const QString& text, TObject* object = nullptr);
    int Count() const { return int(items_.size()); }
    const QString& Strings(int i) const { return items_.at(size_t(i)).first; }
    TObject* Objects(int i) const { return items_.at(size_t(i)).second; }
    std::function<void()> OnChange;

private:
    std::vector<std::pair<QString, TObject*>> items_;
};

class TTabSet : public TControl {
public:
    explicit TTabSet(TComponent* owner);
    ~TTabSet() override;
    TTabList& Tabs() { return tabs_; }
    const TTabList& Tabs() const { return tabs_; }
    int TabIndex() const { return tabIndex_; }
    // Through the change check: an equal value does nothing, one outside
    // -1 .. count-1 raises, otherwise OnChange decides. A taken tab that is
    // scrolled away is scrolled into view.
    void SetTabIndex(int i);
    TTabStyle Style() const { return style_; }
    void SetStyle(TTabStyle s);
    QColor SelectedColor = clBtnFace();
    QColor UnselectedColor = clWindow();

    // The tab's content rectangle in the control (what OnDrawTab gets, in
    // the control's coordinates); empty while the tab is scrolled away.
    QRect TabRect(int i) const;
    // The first tab shown. The tabs scroll only while they do not all fit,
    // and never further than needed to show the last one.
    int FirstIndex() const { return first_; }
    void SetFirstIndex(int i);
    // Whether the scroll arrows are shown, and their rectangles.
    bool Scrolling() const;
    QRect ScrollLeftRect() const;
    QRect ScrollRightRect() const;

    TTabChangeEvent OnChange;
    TDrawTabEvent OnDrawTab;
    TMeasureTabEvent OnMeasureTab;

    bool widgetEvent(QObject* watched, QEvent* e) override;

private:
    friend class TabSetWidget;
    void measure() const;
    int maxFirst() const;
    void paint(QPainter& p);
    void paintTab(QPainter& p, int i);
    void paintScroller(QPainter& p, const QRect& r, bool pointsLeft, bool enabled, bool pressed);
    int tabAt(const QPoint& pos) const;
    // The last tab shown whole, and the one in front (the selected one when
    // shown): the others lie further behind the farther they are from it.
    int lastShown() const;
    int frontTab(int last) const;
    void scrollBy(int delta);
    void stopRepeat();
    void fontChanged() override { relayout(); }
    void boundsChanged() override { relayout(); }
    void relayout();

    TTabList tabs_;
    int tabIndex_ = -1;
    int first_ = 0;
    TTabStyle style_ = tsStandard;
    mutable std::vector<int> widths_;
    mutable bool measured_ = false;
    int pressedArrow_ = 0;   // -1 left, +1 right while held
    QPointer<QTimer> repeat_;
};

}  // namespace vcl
