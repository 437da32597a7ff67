#include "vcl/header.h"
#include "vcl/forms.h"
#include "vcl/props.h"
#include <QMouseEvent>
#include <QPainter>

namespace vcl {

namespace {
constexpr int kGrip = 3;  // how near a divider the mouse must be to take it
}

class HeaderWidget : public QWidget {
public:
    explicit HeaderWidget(THeader* h) : header_(h)
    {
        setMouseTracking(true);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        header_->paint(p);
    }

private:
    THeader* header_;
};

THeader::THeader(TComponent* owner) : TControl(owner)
{
    wantsClicks_ = false;
    setWidget(new HeaderWidget(this));
    Widget()->setAccessibleName("Size bar");
}

void THeader::AddSection(const QString& caption, int width)
{
    sections_.emplace_back(caption, width);
    QStringList names;
    for (auto& s : sections_) names << s.first;
    Widget()->setAccessibleDescription(names.join(", "));
    Invalidate();
}

QString THeader::SectionCaption(int i) const
{
    return i >= 0 && i < SectionCount() ? sections_[size_t(i)].first : QString();
}

int THeader::SectionWidth(int i) const
{
    if (i < 0 || i >= SectionCount()) return 0;
    if (i == SectionCount() - 1) {
        int w = clientWidth();
        for (int k = 0; k < i; ++k) w -= sections_[size_t(k)].second;
        return w;
    }
    return sections_[size_t(i)].second;
}

void THeader::SetSectionWidth(int i, int w)
{
    if (i < 0 || i >= SectionCount()) return;
    sections_[size_t(i)].second = w;
    Repaint();
}

int THeader::DividerX(int i) const
{
    int x = clientLeft();
    for (int k = 0; k <= i && k < SectionCount(); ++k) x += sections_[size_t(k)].second;
    return x;
}

int THeader::dividerAt(int x) const
{
    // The last section has no divider of its own. Of dividers that lie
    // together (a section of no width) the later one is taken, so the
    // empty section can be pulled open again.
    int best = -1, bestDistance = kGrip + 1;
    for (int i = 0; i + 1 < SectionCount(); ++i) {
        const int d = std::abs(x - DividerX(i));
        if (d <= bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    return bestDistance <= kGrip ? best : -1;
}

void THeader::endDrag(bool keep)
{
    const int s = dragging_;
    dragging_ = -1;
    if (!keep) {
        SetSectionWidth(s, dragStartWidth_);
        return;
    }
    fire(OnSized, this, s, SectionWidth(s));
}

bool THeader::widgetEvent(QObject* watched, QEvent* e)
{
    if (watched != Widget()) return TControl::widgetEvent(watched, e);
    switch (e->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        auto* me = static_cast<QMouseEvent*>(e);
        if (dragging_ >= 0) return true;
        const int x = int(me->position().x());
        const int d = allowResize_ && me->button() == Qt::LeftButton ? dividerAt(x) : -1;
        if (d >= 0) {
            dragging_ = d;
            dragOffset_ = x - DividerX(d);
            dragStartWidth_ = sections_[size_t(d)].second;
            Widget()->setCursor(Qt::SplitHCursor);
            return true;
        }
        break;
    }
    case QEvent::MouseMove: {
        auto* me = static_cast<QMouseEvent*>(e);
        const int x = int(me->position().x());
        if (dragging_ >= 0) {
            if (!(me->buttons() & Qt::LeftButton)) {
                // The release went elsewhere; the drag ended there.
                endDrag(true);
                return true;
            }
            // The divider follows the mouse, kept between the section's
            // left edge and the bar's right end.
            const int left = DividerX(dragging_) - sections_[size_t(dragging_)].second;
            const int divider = std::clamp(x - dragOffset_, left, std::max(left, clientLeft() + clientWidth()));
            SetSectionWidth(dragging_, divider - left);
            return true;
        }
        if (allowResize_ && dividerAt(x) >= 0)
            Widget()->setCursor(Qt::SplitHCursor);
        else
            Widget()->unsetCursor();
        break;
    }
    case QEvent::MouseButtonRelease:
        if (dragging_ >= 0 && static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
            endDrag(true);
            return true;
        }
        break;
    case QEvent::Leave:
        if (dragging_ < 0) Widget()->unsetCursor();
        break;
    case QEvent::Hide:
        // Hidden in the middle of a drag: nothing was sized.
        if (dragging_ >= 0) endDrag(false);
        Widget()->unsetCursor();
        break;
    default:
        break;
    }
    return false;
}

void THeader::paint(QPainter& p)
{
    const QRect all = Widget()->rect();
    p.fillRect(all, clBtnFace());
    const QRect inner = borderNone_ ? all : all.adjusted(1, 1, -1, -1);
    p.setFont(Font().toQFont());
    int x = inner.left();
    for (int i = 0; i < SectionCount(); ++i) {
        const int w = std::max(i + 1 < SectionCount() ? sections_[size_t(i)].second : inner.right() + 1 - x, 0);
        const QRect r(x, inner.top(), w, inner.height());
        x += w;
        if (w == 0 || r.left() > inner.right()) continue;
        // Each section a flat raised face: light top-left, shadow bottom-right.
        fillFrame(p, r, clBtnHighlight(), clBtnShadow(), r);
        p.setPen(Font().Color);
        p.drawText(r.adjusted(3, 0, -3, -1), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                   sections_[size_t(i)].first);
    }
    if (!borderNone_) {
        fillFrame(p, all, Qt::black, Qt::black, all);
    }
}

void registerHeaderClasses(ClassRegistry& r)
{
    using namespace props;
    ClassInfo header{"THeader", "TControl", control<THeader>(), {}, {}};
    header.properties = {
        {"Section", [](TComponent* c, const Value& v) {
             const auto& t = v.tokens();
             if (t.size() != 2 || t[0].kind != Token::Int || t[1].kind != Token::String)
                 v.fail("expected width \"caption\":");
             static_cast<THeader*>(c)->AddSection(t[1].text, t[0].text.toInt());
         }},
        {"BorderStyle", [](TComponent* c, const Value& v) {
             QString b = v.ident();
             if (b != "bsNone" && b != "bsSingle") v.fail(v.tokens()[0], "unknown value");
             static_cast<THeader*>(c)->SetBorderStyleNone(b == "bsNone");
         }},
        {"AllowResize", boolean(&THeader::SetAllowResize)},
    };
    header.events = {{"OnSized", event(&THeader::OnSized)}};
    r.add(header);
}


}  // namespace vcl
