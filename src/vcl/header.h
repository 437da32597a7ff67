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
    // The x position of the divider after section i.
    int DividerX(int i) const;

    TSectionEvent OnSized;

    bool widgetEvent(QObject* watched, QEvent* e) override;

private:
    friend class HeaderWidget;
    void paint(QPainter& p);
    int dividerAt(int x) const;

    std::vector<std::pair<QString, int>> sections_;
    bool allowResize_ = true;
    bool borderNone_ = false;
    int dragging_ = -1;
    int dragOffset_ = 0;
};

}  // namespace vcl
