#pragma once
// The header: sections with dividers the user drags.
#include "vcl/controls.h"

namespace vcl {

class THeader : public TControl {
public:
    explicit THeader(TComponent* owner);
    int SectionCount() const { return int(sections_.size()); }
    void AddSection(const QString& caption, int width);
    QString SectionCaption(int i) const;
    // The last section reaches the right end; 0 for an index naming no section.
    int SectionWidth(int i) const;
    void SetSectionWidth(int i, int w);
    bool AllowResize() const { return allowResize_; }
    void SetAllowResize(bool a) { allowResize_ = a; }
    void SetBorderStyleNone(bool none) { borderNone_ = none; Invalidate(); }
    // The x position of the divider after section i, in the control.
    int DividerX(int i) const;

    TSectionEvent OnSized;

    bool widgetEvent(QObject* watched, QEvent* e) override;

private:
    friend class HeaderWidget;
    void paint(QPainter& p);
    int dividerAt(int x) const;
    // keep: the drag ends with OnSized; otherwise the section gets its width back.
    void endDrag(bool keep);
    int clientLeft() const { return borderNone_ ? 0 : 1; }
    int clientWidth() const { return std::max(Width() - 2 * clientLeft(), 0); }

    std::vector<std::pair<QString, int>> sections_;
    bool allowResize_ = true;
    bool borderNone_ = false;
    int dragging_ = -1;      // the divider being dragged
    int dragOffset_ = 0;     // where in the divider the mouse took it
    int dragStartWidth_ = 0;
};

}  // namespace vcl
