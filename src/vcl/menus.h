#pragma once
// The main menu and its items. Shortcuts are not Qt shortcuts: the form takes
// them before the focused control sees the key, and only while the item is
// enabled, so a disabled item lets its key through.
#include "vcl/classes.h"
#include <QKeySequence>
#include <QPointer>

#include <QAction>
#include <QMenu>
#include <QMenuBar>

namespace vcl {

struct TShortCut {
    int key = 0;  // Qt::Key, 0 for none
    Qt::KeyboardModifiers mods;
    QString text;  // as stored in the layout ("Ctrl+I", "Enter")
    bool matches(int key, Qt::KeyboardModifiers mods) const;
    // Parses "Enter", "Alt+X", "Ctrl+Z", "F1"...; nullopt for an unknown text.
    static std::optional<TShortCut> parse(const QString& text);
};

class TMenuItem : public TComponent {
public:
    explicit TMenuItem(TComponent* owner);
    ~TMenuItem() override;

    const QString& Caption() const { return caption_; }
    void SetCaption(const QString& c);
    bool Checked() const { return checked_; }
    void SetChecked(bool c);
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool e);
    const TShortCut& ShortCut() const { return shortcut_; }
    void SetShortCut(const TShortCut& s);
    bool IsSeparator() const { return caption_ == "-"; }

    const std::vector<TMenuItem*>& Items() const { return items_; }
    TMenuItem* ParentItem() const { return parent_; }
    void Add(TMenuItem* child);
    // Runs OnClick as a click on the item would.
    void Click();

    QAction* Action() const { return action_; }
    QMenu* SubMenu() const { return menu_; }

    TNotifyEvent OnClick;

private:
    void updateText();
    QString caption_;
    bool checked_ = false;
    bool enabled_ = true;
    TShortCut shortcut_;
    std::vector<TMenuItem*> items_;
    TMenuItem* parent_ = nullptr;
    QPointer<QAction> action_;
    QPointer<QMenu> menu_;
};

class TMainMenu : public TComponent {
public:
    explicit TMainMenu(TComponent* owner);
    ~TMainMenu() override;
    const std::vector<TMenuItem*>& Items() const { return items_; }
    void Add(TMenuItem* item);
    QMenuBar* Bar() const { return bar_; }
    // The enabled item (with enabled parents) whose shortcut matches.
    TMenuItem* FindShortcut(int key, Qt::KeyboardModifiers mods) const;

private:
    std::vector<TMenuItem*> items_;
    QPointer<QMenuBar> bar_;
};

}  // namespace vcl
