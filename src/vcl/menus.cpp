#include "vcl/menus.h"
#include "vcl/forms.h"
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>
#include <algorithm>

namespace vcl {

std::optional<TShortCut> TShortCut::parse(const QString& text)
{
    TShortCut s;
    s.text = text;
    if (text.isEmpty()) return s;
    if (text == "Enter") {
        s.key = Qt::Key_Return;
        return s;
    }
    QKeySequence seq = QKeySequence::fromString(text, QKeySequence::PortableText);
    if (seq.count() != 1 || seq[0].key() == Qt::Key_unknown) return std::nullopt;
    s.key = seq[0].key();
    s.mods = seq[0].keyboardModifiers();
    return s;
}

bool TShortCut::matches(int k, Qt::KeyboardModifiers m) const
{
    if (!key) return false;
    m &= ~Qt::KeypadModifier;
    if (key == Qt::Key_Return) return (k == Qt::Key_Return || k == Qt::Key_Enter) && m == mods;
    return k == key && m == mods;
}

TMenuItem::TMenuItem(TComponent* owner) : TComponent(owner)
{
    action_ = new QAction();
    QObject::connect(action_, &QAction::triggered, [this] {
        // Qt flips a checkable action by itself; the handler decides.
        action_->setChecked(checked_);
        if (Application)
            Application->guard([this] { Click(); });
        else
            Click();
    });
}

TMenuItem::~TMenuItem()
{
    if (parent_) {
        auto& sib = parent_->items_;
        sib.erase(std::remove(sib.begin(), sib.end(), this), sib.end());
    }
    for (TMenuItem* c : items_) c->parent_ = nullptr;
    delete menu_.data();
    delete action_.data();
}

void TMenuItem::SetCaption(const QString& c)
{
    caption_ = c;
    action_->setSeparator(IsSeparator());
    updateText();
}

void TMenuItem::updateText()
{
    QString t = caption_;
    if (!shortcut_.text.isEmpty()) t += '\t' + shortcut_.text;
    // A separator with a text gets it drawn beside its line.
    action_->setText(IsSeparator() ? QString() : t);
    action_->setObjectName(Name());
    if (menu_) menu_->setTitle(caption_);
}

void TMenuItem::SetChecked(bool c)
{
    checked_ = c;
    // An item that has a check state says so, checked or not.
    action_->setCheckable(true);
    action_->setChecked(c);
}

void TMenuItem::SetEnabled(bool e)
{
    enabled_ = e;
    action_->setEnabled(e);
}

void TMenuItem::SetShortCut(const TShortCut& s)
{
    shortcut_ = s;
    updateText();
}

void TMenuItem::Add(TMenuItem* child)
{
    if (!menu_) {
        menu_ = new QMenu();
        menu_->setTitle(caption_);
        action_->setMenu(menu_);
        // A pop-up is a window of its own, in the desktop's font; it is
        // written in the font of the bar or menu it drops from, as the
        // desktop writes all of its menus in one.
        QObject::connect(menu_, &QMenu::aboutToShow, menu_, [m = menu_.data(), a = action_.data()] {
            for (QObject* o : a->associatedObjects())
                if (auto* w = qobject_cast<QWidget*>(o); w && w != m) {
                    m->setFont(w->font());
                    break;
                }
        });
    }
    child->parent_ = this;
    items_.push_back(child);
    menu_->addAction(child->action_);
}

void TMenuItem::Click()
{
    fire(OnClick, this);
}

namespace {
// Fusion marks a menu title only while its menu is open; with the keyboard
// in the bar (after Alt), the title it is on is marked the same way, or
// nothing shows where Enter or Down will go.
class MenuBarStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override
    {
        if (element == CE_MenuBarItem && widget && widget->hasFocus() && (option->state & State_Selected)) {
            if (const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option)) {
                QStyleOptionMenuItem marked = *item;
                marked.state |= State_Sunken;
                QProxyStyle::drawControl(element, &marked, painter, widget);
                return;
            }
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }
};
}  // namespace

TMainMenu::TMainMenu(TComponent* owner) : TComponent(owner)
{
    bar_ = new QMenuBar();
    auto* style = new MenuBarStyle(QApplication::style()->name());
    style->setParent(bar_);
    bar_->setStyle(style);
}

TMainMenu::~TMainMenu()
{
    delete bar_.data();
}

void TMainMenu::Add(TMenuItem* item)
{
    items_.push_back(item);
    bar_->addAction(item->Action());
}

static TMenuItem* findIn(const std::vector<TMenuItem*>& items, int key, Qt::KeyboardModifiers mods)
{
    for (TMenuItem* i : items) {
        if (!i->Enabled()) continue;
        if (i->ShortCut().matches(key, mods)) return i;
        if (TMenuItem* c = findIn(i->Items(), key, mods)) return c;
    }
    return nullptr;
}

TMenuItem* TMainMenu::FindShortcut(int key, Qt::KeyboardModifiers mods) const
{
    return findIn(items_, key, mods);
}

}  // namespace vcl

#include "vcl/props.h"

namespace vcl {

void registerMenuClasses(ClassRegistry& r)
{
    using namespace props;
    ClassInfo menu{"TMainMenu", "", [](TComponent* owner, TComponent*) -> TComponent* { return new TMainMenu(owner); }, {}, {}};
    r.add(menu);

    ClassInfo item{"TMenuItem", "",
                   [](TComponent* owner, TComponent* enclosing) -> TComponent* {
                       auto* m = dynamic_cast<TMainMenu*>(enclosing);
                       auto* parent = dynamic_cast<TMenuItem*>(enclosing);
                       if (!m && !parent) throw std::invalid_argument("a menu item belongs in a menu:");
                       auto* i = new TMenuItem(owner);
                       if (m) m->Add(i); else parent->Add(i);
                       return i;
                   },
                   {}, {}};
    item.properties = {
        {"Caption", text(&TMenuItem::SetCaption)},
        {"Checked", boolean(&TMenuItem::SetChecked)},
        {"Enabled", boolean(&TMenuItem::SetEnabled)},
        {"ShortCut", [](TComponent* c, const Value& v) {
             auto s = TShortCut::parse(v.toString());
             if (!s) v.fail(v.tokens()[0], "unknown shortcut");
             static_cast<TMenuItem*>(c)->SetShortCut(*s);
         }},
    };
    item.events = {{"OnClick", event(&TMenuItem::OnClick)}};
    r.add(item);
}

}  // namespace vcl
