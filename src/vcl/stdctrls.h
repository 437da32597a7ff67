#pragma once
// Panels, speed buttons, labels, the bitmap button, the image control and the
// scroll box.
#include "vcl/controls.h"
#include <QAbstractButton>

class QLabel;
class QPushButton;

namespace vcl {

enum TAlignment { taLeftJustify, taRightJustify, taCenter };
enum TBevelCut { bvNone, bvLowered, bvRaised };

class TPanel : public TWinControl {
public:
    explicit TPanel(TComponent* owner);
    const QString& Caption() const { return caption_; }
    // Writing the text it already has changes and repaints nothing.
    void SetCaption(const QString& c);
    TAlignment Alignment() const { return alignment_; }
    void SetAlignment(TAlignment a);
    TBevelCut BevelInner() const { return inner_; }
    TBevelCut BevelOuter() const { return outer_; }
    void SetBevelInner(TBevelCut b);
    void SetBevelOuter(TBevelCut b);
    int BevelWidth() const { return bevelWidth_; }
    void SetBevelWidth(int w);
    QRect ClientRect() const override;
    // Paints are counted so tests can tell "changes nothing" from a repaint.
    int paintCount = 0;

private:
    friend class PanelWidget;
    void paint(QPainter& p);
    QString caption_;
    TAlignment alignment_ = taCenter;
    TBevelCut inner_ = bvNone, outer_ = bvRaised;
    int bevelWidth_ = 1;
};

class TSpeedButton : public TControl {
public:
    explicit TSpeedButton(TComponent* owner);
    bool Down() const { return down_; }
    void SetDown(bool d);
    int GroupIndex() const { return groupIndex_; }
    void SetGroupIndex(int g) { groupIndex_ = g; updateState(); }
    bool AllowAllUp() const { return allowAllUp_; }
    void SetAllowAllUp(bool a) { allowAllUp_ = a; }
    int NumGlyphs() const { return numGlyphs_; }
    void SetNumGlyphs(int n) { numGlyphs_ = std::max(1, n); Invalidate(); }
    const QImage& Glyph() const { return glyph_; }
    void SetGlyph(const QImage& g);
    void SetEnabled(bool v) override;
    // A click by the user: a grouped button first flips its own Down, then
    // OnClick fires.
    void Click();
    // The picture drawn for the present state, transparency applied.
    QImage CurrentGlyph() const;
    // A listener hears the hint, as a mouse user sees it.
    void Loaded() override;

private:
    friend class SpeedButtonWidget;
    void updateState();
    void paint(QPainter& p, bool pressed);
    bool down_ = false;
    int groupIndex_ = 0;
    bool allowAllUp_ = false;
    int numGlyphs_ = 1;
    QImage glyph_;
};

class TLabel : public TControl {
public:
    explicit TLabel(TComponent* owner);
    const QString& Caption() const { return caption_; }
    void SetCaption(const QString& c);
    void SetAlignment(TAlignment a);
    void SetWordWrap(bool w);
    QLabel* Label() const;

private:
    void colorChanged() override;
    void fontChanged() override { colorChanged(); }
    QString caption_;
    TAlignment alignment_ = taLeftJustify;
};

enum TBitBtnKind { bkCustom, bkOK, bkCancel };

class TBitBtn : public TControl {
public:
    explicit TBitBtn(TComponent* owner);
    void SetKind(TBitBtnKind k);
    const QString& Caption() const { return caption_; }
    void SetCaption(const QString& c);
    void SetGlyph(const QImage& g);
    const QImage& Glyph() const { return glyph_; }
    void SetMargin(int m) { margin_ = m; Invalidate(); }
    void SetSpacing(int s) { spacing_ = s; Invalidate(); }
    int ModalResult() const { return modalResult_; }
    void SetModalResult(int r) { modalResult_ = r; }
    bool Default() const { return default_; }
    void SetDefault(bool d) { default_ = d; }
    bool Cancel() const { return cancel_; }
    void Click();
    QPushButton* Button() const;
    void Loaded() override;

private:
    friend class BitBtnWidget;
    // Draws the picture and the caption; gives the caption's rectangle.
    QRect paintContent(QPainter& p, const QRect& r);
    QString caption_;
    QImage glyph_;
    int margin_ = -1, spacing_ = 4, modalResult_ = 0;
    bool default_ = false, cancel_ = false;
};

}  // namespace vcl
