#pragma once
// The tab set: owner-drawn tabs along the bottom edge.
#include "vcl/controls.h"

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
    TTabList& Tabs() { return tabs_; }
    const TTabList& Tabs() const { return tabs_; }
    int TabIndex() const { return tabIndex_; }
    // Through the change check: an equal value does nothing, one outside
    // -1 .. count-1 raises, otherwise OnChange decides.
    void SetTabIndex(int i);
    TTabStyle Style() const { return style_; }
    void SetStyle(TTabStyle s) { style_ = s; relayout(); }
    QColor SelectedColor = clBtnFace();
    QColor UnselectedColor = clWindow();
    // The tab's rectangle in the control, as laid out (empty when scrolled away).
    QRect TabRect(int i) const;
    int FirstIndex() const { return first_; }
    void SetFirstIndex(int i);

    TTabChangeEvent OnChange;
    TDrawTabEvent OnDrawTab;
    TMeasureTabEvent OnMeasureTab;

    bool widgetEvent(QObject* watched, QEvent* e) override;

private:
    friend class TabSetWidget;
    void relayout();
    void paint(QPainter& p);
    int tabAt(const QPoint& pos) const;
    void fontChanged() override { relayout(); }
    void boundsChanged() override { relayout(); }

    TTabList tabs_;
    int tabIndex_ = -1;
    int first_ = 0;
    TTabStyle style_ = tsStandard;
    std::vector<int> widths_;
};

}  // namespace vcl
