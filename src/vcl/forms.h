#pragma once
// Forms, the application object and the screen object.
#include "vcl/controls.h"
#include "vcl/formloader.h"
#include <QString>
#include <functional>

class QEventLoop;
class QMenuBar;

namespace vcl {

class TMainMenu;
class TMenuItem;

enum TPosition { poDesigned, poDefault, poDefaultPosOnly, poDefaultSizeOnly, poScreenCenter };
enum TFormBorderStyle { bsSizeable, bsDialog, bsSingle, bsNone };
enum TModalResult { mrNone = 0, mrOk = 1, mrCancel = 2 };
enum TCursor { crDefault = 0, crHourGlass = -11 };

class TForm : public TWinControl {
public:
    explicit TForm(TComponent* owner);
    ~TForm() override;

    const QString& Caption() const { return caption_; }
    void SetCaption(const QString& c);
    int ClientWidth() const;
    int ClientHeight() const;
    void SetClientWidth(int w);
    void SetClientHeight(int h);
    TPosition Position() const { return position_; }
    void SetPosition(TPosition p) { position_ = p; }
    TFormBorderStyle BorderStyle() const { return borderStyle_; }
    void SetBorderStyle(TFormBorderStyle b);
    TMainMenu* Menu() const { return menu_; }
    void SetMenu(TMainMenu* m);
    TControl* ActiveControl() const { return activeControl_; }
    void SetActiveControl(TControl* c) { activeControl_ = c; }
    void SetCursor(int cursor);
    int ModalResult() const { return modalResult_; }
    void SetModalResult(int r);

    void Show();
    void Hide();
    int ShowModal();
    // Puts the close to the form; closing the main form ends the program.
    void Close();

    QWidget* Window() const { return Widget(); }
    QWidget* ClientWidget() const override;
    QRect ClientRect() const override;

    TNotifyEvent OnCreate;
    TNotifyEvent OnDestroy;

    // Runs after the layout is loaded; reports OnCreate's exception itself.
    void DoCreate();
    // Hides, runs OnDestroy (reporting its exception) — the caller deletes.
    void DoDestroy();

    // The menu's shortcuts, taken before the focused control sees the key.
    bool wantsShortcut(int key, Qt::KeyboardModifiers mods) const;
    // What Enter does when no menu item takes it (the default button).
    void SetDefaultPress(std::function<void()> press) { defaultPress_ = std::move(press); }
    bool handleShortcut(int key, Qt::KeyboardModifiers mods);

protected:
    // Loads the layout from a resource and binds it through the table.
    void loadLayout(const QString& resource, const QString& className, const PublishedTable& table);

private:
    friend class FormWindow;
    void closeRequested();
    void placeOnFirstShow();
    void applyClientSize();

    QString caption_;
    TPosition position_ = poDesigned;
    TFormBorderStyle borderStyle_ = bsSizeable;
    TMainMenu* menu_ = nullptr;
    TControl* activeControl_ = nullptr;
    int modalResult_ = mrNone;
    bool inModal_ = false;
    QEventLoop* modalLoop_ = nullptr;
    bool shownOnce_ = false;
    QSize clientSize_{0, 0};
    QWidget* client_ = nullptr;
    QObject* keyFilter_ = nullptr;
    std::function<void()> defaultPress_;
};

class TApplication : public TComponent {
public:
    TApplication();
    ~TApplication() override;

    const QString& Title() const { return title_; }
    void SetTitle(const QString& t);
    const QString& HelpFile() const { return helpFile_; }
    void SetHelpFile(const QString& f) { helpFile_ = f; }
    TForm* MainForm() const { return mainForm_; }
    bool Terminated() const { return terminated_; }

    // Stores the new form in `ref` before its construction runs, as the
    // program's references expect, then loads it. The first form created
    // becomes the main form.
    template <class T>
    void CreateForm(T*& ref)
    {
        void* mem = ::operator new(sizeof(T));
        ref = static_cast<T*>(mem);
        T* form = new (mem) T(this);
        formCreated(form);
    }

    // Shows the main form and dispatches messages until Terminate().
    void Run();
    void Terminate();
    // Hides every window, then destroys the forms, the last created first.
    void Shutdown();

    bool HelpCommand(unsigned command, quint32 data);

    // Every entry from Qt into the program goes through here: an exception
    // ends the handler chain and is reported in the error box.
    template <class F>
    void guard(F&& f)
    {
        try {
            f();
        } catch (const std::exception& e) {
            HandleException(e);
        }
    }
    void HandleException(const std::exception& e);
    void ShowException(const QString& message);

private:
    void formCreated(TForm* form);

    QString title_;
    QString helpFile_;
    TForm* mainForm_ = nullptr;
    std::vector<TForm*> forms_;
    bool terminated_ = false;
    bool shutDown_ = false;
};

class TScreen {
public:
    int Cursor() const { return cursor_; }
    // crHourGlass shows the busy cursor over every window of the program;
    // crDefault gives each window its own cursor back at once.
    void SetCursor(int c);
    int Width() const;
    int Height() const;
    // Every cursor value written, oldest first (tests read it).
    std::vector<int> history;

private:
    int cursor_ = crDefault;
};

extern TApplication* Application;
extern TScreen* Screen;

// Makes the application and screen objects (the class library's start-up).
void InitializeLibrary();

// The message text of an exception as the error report shows it.
QString exceptionMessage(const std::exception& e);

}  // namespace vcl
