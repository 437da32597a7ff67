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
}

void THeader::AddSection(const QString& caption, int width)
{
    sections_.emplace_back(caption, width);
    QStringList names;
    for (auto& s : sections_) names << s.first;
    Widget()->setAccessibleName("Size bar");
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
        int w = Width();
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
    int x = 0;
    for (int k = 0; k <= i && k < SectionCount(); ++k) x += sections_[size_t(k)].second;
    return x;
}

int THeader::dividerAt(int x) const
{
    // The last section has no divider of its own.
    for (int i = SectionCount() - 2; i >= 0; --i)
        if (std::abs(x - DividerX(i)) <= kGrip) return i;
    return -1;
}

bool THeader::widgetEvent(QObject* watched, QEvent* e)
{
    if (watched != Widget()) return TControl::widgetEvent(watched, e);
    switch (e->type()) {
    case QEvent::MouseButtonPress: {
        auto* me = static_cast<QMouseEvent*>(e);
        int x = int(me->position().x());
        int d = allowResize_ && me->button() == Qt::LeftButton ? dividerAt(x) : -1;
        if (d >= 0) {
            dragging_ = d;
            dragOffset_ = x - DividerX(d);
            return true;
        }
        break;
    }
    case QEvent::MouseMove: {
        auto* me = static_cast<QMouseEvent*>(e);
        int x = int(me->position().x());
        if (dragging_ >= 0) {
            int left = DividerX(dragging_) - sections_[size_t(dragging_)].second;
            SetSectionWidth(dragging_, std::max(0, x - dragOffset_ - left));
            return true;
        }
        if (allowResize_ && dividerAt(x) >= 0)
            Widget()->setCursor(Qt::SplitHCursor);
        else
            Widget()->unsetCursor();
        break;
    }
    case QEvent::MouseButtonRelease:
        if (dragging_ >= 0) {
            int s = dragging_;
            dragging_ = -1;
            fire(OnSized, this, s, SectionWidth(s));
            return true;
        }
        break;
    default:
        break;
    }
    return false;
}

void THeader::paint(QPainter& p)
{
    QRect all = Widget()->rect();
    p.fillRect(all, clBtnFace());
    p.setFont(Font().toQFont());
    int x = 0;
    for (int i = 0; i < SectionCount(); ++i) {
        int w = SectionWidth(i);
        QRect r(x, 0, w, all.height());
        // Each section a raised face: light top-left, shadow bottom-right.
        p.setPen(clBtnHighlight());
        p.drawLine(r.left(), r.top(), r.right() - 1, r.top());
        p.drawLine(r.left(), r.top(), r.left(), r.bottom() - 1);
        p.setPen(clBtnShadow());
        p.drawLine(r.left(), r.bottom(), r.right(), r.bottom());
        p.drawLine(r.right(), r.top(), r.right(), r.bottom());
        p.setPen(Font().Color);
        p.drawText(r.adjusted(3, 0, -2, 0), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                   sections_[size_t(i)].first);
        x += w;
    }
    if (!borderNone_) {
        p.setPen(Qt::black);
        p.drawRect(all.adjusted(0, 0, -1, -1));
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
