#pragma once
// Controls: Qt widgets with the class library's placement rules. A control
// owns its widget; a windowed control lays out its aligned children.
#include "vcl/classes.h"
#include "vcl/graphics.h"
#include <QAccessible>
#include <QPointer>
#include <QWidget>

class QEvent;

namespace vcl {

// The role screen readers are told for a widget the layer paints itself.
void setAccessibleRole(QWidget* w, QAccessible::Role role);

enum TAlign { alNone = 0, alTop, alBottom, alLeft, alRight, alClient };

class TWinControl;

class TControl : public TComponent {
public:
    explicit TControl(TComponent* owner);
    ~TControl() override;

    QWidget* Widget() const { return widget_; }
    TWinControl* Parent() const { return parent_; }
    void SetParent(TWinControl* parent);

    int Left() const { return bounds_.x(); }
    int Top() const { return bounds_.y(); }
    int Width() const { return bounds_.width(); }
    int Height() const { return bounds_.height(); }
    QRect BoundsRect() const { return bounds_; }
    void SetLeft(int v) { SetBounds(v, Top(), Width(), Height()); }
    void SetTop(int v) { SetBounds(Left(), v, Width(), Height()); }
    void SetWidth(int v) { SetBounds(Left(), Top(), v, Height()); }
    void SetHeight(int v) { SetBounds(Left(), Top(), Width(), v); }
    // Stores the bounds; an aligned control's parent then re-runs alignment.
    void SetBounds(int left, int top, int width, int height);

    TAlign Align() const { return align_; }
    void SetAlign(TAlign a);
    bool Visible() const { return visible_; }
    void SetVisible(bool v);
    bool Enabled() const { return enabled_; }
    virtual void SetEnabled(bool v);
    const QString& Hint() const { return hint_; }
    void SetHint(const QString& h);
    bool ShowHint() const { return showHint_; }
    void SetShowHint(bool v);
    int TabOrder() const { return tabOrder_; }
    void SetTabOrder(int v) { tabOrder_ = v; }

    const TFont& Font() const { return font_; }
    void SetFont(const TFont& f);          // also clears ParentFont
    bool ParentFont() const { return parentFont_; }
    void SetParentFont(bool v);

    QColor Color() const { return color_; }
    void SetColor(const QColor& c);

    // Repaints before returning.
    void Repaint();
    void Invalidate();

    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;

    // Called for every event of the widget (and of extra widgets registered
    // with watch()); return true to stop it. Runs inside the application's
    // guard.
    virtual bool widgetEvent(QObject* watched, QEvent* e);
    // Runs once the whole layout is loaded, in layout order, as each
    // control's window comes into existence.
    virtual void WindowCreated() {}

protected:
    void setWidget(QWidget* w);
    void watch(QObject* o);
    virtual void fontChanged() {}
    virtual void colorChanged() {}
    virtual void boundsChanged() {}
    // Placement by the parent's alignment: stores the bounds without asking
    // for another alignment run.
    void placeBy(const QRect& r);
    bool wantsClicks_ = true;

private:
    friend class TWinControl;
    void applyGeometry();
    void inheritFont(const TFont& f);

    QPointer<QWidget> widget_;
    TWinControl* parent_ = nullptr;
    QRect bounds_{0, 0, 0, 0};
    TAlign align_ = alNone;
    bool visible_ = true;
    bool enabled_ = true;
    bool showHint_ = false;
    bool parentFont_ = true;
    int tabOrder_ = -1;
    QString hint_;
    TFont font_;
    QColor color_ = clBtnFace();
    QObject* filter_ = nullptr;
};

class TWinControl : public TControl {
public:
    explicit TWinControl(TComponent* owner);
    ~TWinControl() override;

    // Children in stored order (the order of the layout).
    const std::vector<TControl*>& Controls() const { return controls_; }
    // Where children's widgets live, and the rectangle alignment fills.
    virtual QWidget* ClientWidget() const { return Widget(); }
    virtual QRect ClientRect() const;
    // Places aligned children: top, bottom, left, right, then client;
    // children of one alignment in stored order towards the edge; hidden
    // children take no room.
    virtual void Realign();
    // A child's bounds were written: aligned children make the parent
    // align again.
    virtual void childBoundsChanged(TControl* child);
    // Orders keyboard focus by TabOrder.
    void applyTabOrder();
    // The first control, in tab order and inside the containers in their
    // turn, that the Tab key stops at; null when there is none.
    TControl* firstTabStop() const;

    bool widgetEvent(QObject* watched, QEvent* e) override;

protected:
    void fontChanged() override;
    void watchClient(QWidget* client);

private:
    friend class TControl;
    void insertControl(TControl* c);
    void removeControl(TControl* c);
    std::vector<TControl*> controls_;
    bool aligning_ = false;
};

}  // namespace vcl
