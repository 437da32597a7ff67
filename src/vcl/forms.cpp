/*
 * Wraps each form in a Qt window and runs the program around those windows. InitializeLibrary
 * makes the Application and Screen objects first; then forms are created, load their layout and
 * are registered in creation order, and Run shows the first one and enters Qt's loop. Keys reach a
 * form through an application-wide event filter, and window closes through closeEvent, which both
 * pass the work to the form inside Application->guard. A close hides a form or ends its modal
 * loop, and Shutdown is what destroys the registered forms.
 */
#include "vcl/forms.h"
#include "rtl/exception.h"
#include "vcl/dialogs.h"
#include "vcl/menus.h"
#include "win/help.h"
#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFile>
#include <QKeyEvent>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QFileInfo>

namespace vcl {

// Null until InitializeLibrary runs.
TApplication* Application = nullptr;
TScreen* Screen = nullptr;

// ---- the form's window ----------------------------------------------------

class FormWindow : public QWidget {
public:
    explicit FormWindow(TForm* form) : form_(form) {}
    QMenuBar* bar = nullptr;
    QWidget* client = nullptr;

    // The bar takes its preferred height at the top and the client the rest: with a 22 pixel bar
    // in a 300 pixel window, the client starts at 22 and is 278 tall. isVisibleTo gives the right
    // answer even before the window itself is shown.
    void layoutParts()
    {
        int mb = (bar && bar->isVisibleTo(this)) ? bar->sizeHint().height() : 0;
        if (bar) bar->setGeometry(0, 0, width(), mb);
        if (client) client->setGeometry(0, mb, width(), std::max(0, height() - mb));
    }
    int barHeight() const { return (bar && !bar->isHidden()) ? bar->sizeHint().height() : 0; }

protected:
    void resizeEvent(QResizeEvent*) override { layoutParts(); }
    void closeEvent(QCloseEvent* e) override
    {
        // Refused so that Qt leaves the window alone; closeRequested decides whether it hides or a
        // modal loop ends.
        e->ignore();
        if (Application) Application->guard([this] { form_->closeRequested(); });
    }

private:
    TForm* form_;
};

namespace {
// Takes the menu's shortcuts before any control of the form sees the key.
class ShortcutFilter : public QObject {
public:
    explicit ShortcutFilter(TForm* f) : form_(f) {}
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() != QEvent::KeyPress && e->type() != QEvent::ShortcutOverride) return false;
        auto* w = qobject_cast<QWidget*>(o);
        // Installed on the application, the filter sees events for every object, including those
        // that are not widgets and those of other forms' windows.
        if (!w || w->window() != form_->Window()) return false;
        auto* ke = static_cast<QKeyEvent*>(e);
        if (e->type() == QEvent::ShortcutOverride) {
            // Keep Qt's own shortcut handling away from keys the menu takes.
            if (form_->Menu() && form_->Menu()->FindShortcut(ke->key(), ke->modifiers())) {
                // An accepted override makes Qt deliver the key as a plain KeyPress, which comes
                // back through this filter and runs the menu item below.
                e->accept();
                return true;
            }
            return false;
        }
        // With the keyboard in the menu bar (after Alt), its keys are the
        // bar's own: Enter opens the highlighted menu, and no shortcut runs.
        if (form_->Menu() && QApplication::focusWidget() == form_->Menu()->Bar()) return false;
        if (!form_->wantsShortcut(ke->key(), ke->modifiers())) return false;
        // Taken even when its handler fails: the key goes no further.
        Application->guard([&] { form_->handleShortcut(ke->key(), ke->modifiers()); });
        return true;
    }

private:
    TForm* form_;
};
}  // namespace

TForm::TForm(TComponent* owner) : TWinControl(owner)
{
    auto* w = new FormWindow(this);
    w->setAttribute(Qt::WA_DeleteOnClose, false);
    client_ = new QWidget(w);
    client_->setAutoFillBackground(true);
    QPalette pal = client_->palette();
    pal.setColor(QPalette::Window, clBtnFace());
    client_->setPalette(pal);
    w->client = client_;
    setWidget(w);
    watchClient(client_);
    keyFilter_ = new ShortcutFilter(this);
    // Installed last, when the window and client that the filter and the form's methods use exist.
    qApp->installEventFilter(keyFilter_);
}

// The key filter is deleted first, which also uninstalls it, so no key reaches a form that is half
// taken down. The loop relies on each deleted component leaving the owner's list.
TForm::~TForm()
{
    delete keyFilter_;
    // Controls go first (they hold widgets inside the window).
    while (!Components().empty()) delete Components().back();
}

QWidget* TForm::ClientWidget() const { return client_; }

QRect TForm::ClientRect() const { return QRect(QPoint(0, 0), client_->size()); }

void TForm::SetCaption(const QString& c)
{
    caption_ = c;
    Widget()->setWindowTitle(c);
}

int TForm::ClientWidth() const { return client_->width(); }
int TForm::ClientHeight() const { return client_->height(); }

// Zero or less counts as no request for that side, and applyClientSize then keeps the window's
// present size.
void TForm::SetClientWidth(int w)
{
    clientSize_.setWidth(w);
    applyClientSize();
}

void TForm::SetClientHeight(int h)
{
    clientSize_.setHeight(h);
    applyClientSize();
}

// Turns the requested client size into a window size by adding the menu bar: 400 by 300 with a 22
// pixel bar gives a window of 400 by 322.
void TForm::applyClientSize()
{
    auto* fw = static_cast<FormWindow*>(Widget());
    QSize outer(clientSize_.width() > 0 ? clientSize_.width() : fw->width(),
                clientSize_.height() > 0 ? clientSize_.height() + fw->barHeight() : fw->height());
    // A dialog frame cannot be resized, not even by the program: fix the size.
    if (borderStyle_ == bsDialog)
        fw->setFixedSize(outer);
    else
        fw->resize(outer);
    // Qt sends no resize event when the size stays the same, and delays it for a hidden window, so
    // the parts are placed here; ClientWidth and ClientHeight are then right at once.
    fw->layoutParts();
}

void TForm::SetBorderStyle(TFormBorderStyle b)
{
    borderStyle_ = b;
    QWidget* w = Widget();
    if (b == bsDialog) {
        // Qt hides a window whose flags change, so a form already on screen needs another Show
        // after this.
        w->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
        applyClientSize();
    }
}

void TForm::SetMenu(TMainMenu* m)
{
    menu_ = m;
    auto* fw = static_cast<FormWindow*>(Widget());
    fw->bar = m ? m->Bar() : nullptr;
    if (fw->bar) {
        // setParent hides the bar, so it must be shown again, or barHeight would count it as 0.
        fw->bar->setParent(fw);
        fw->bar->show();
    }
    // The bar's height is part of the window's, so the window is sized anew to keep the requested
    // client height.
    applyClientSize();
}

void TForm::SetCursor(int cursor)
{
    if (cursor == crHourGlass)
        Widget()->setCursor(Qt::WaitCursor);
    else
        Widget()->unsetCursor();
}

// mrNone is stored but leaves a running modal loop going; any other value ends it.
void TForm::SetModalResult(int r)
{
    modalResult_ = r;
    if (modalLoop_ && r != mrNone) modalLoop_->quit();
}

// Centres once only, so a later Show leaves the form where the user moved it. A 400 by 322 window
// on a 1920 by 1080 screen goes to 760, 379; one larger than the screen is held at 0 so its top
// left corner stays visible.
void TForm::placeOnFirstShow()
{
    if (shownOnce_) return;
    shownOnce_ = true;
    if (position_ == poScreenCenter) {
        QWidget* w = Widget();
        int left = (Screen->Width() - w->width()) / 2;
        int top = (Screen->Height() - w->height()) / 2;
        w->move(std::max(left, 0), std::max(top, 0));
    }
}

void TForm::Show()
{
    placeOnFirstShow();
    if (activeControl_ && activeControl_->Widget()) {
        // Focus given to a widget in a hidden window is remembered by Qt and takes effect when the
        // window appears.
        activeControl_->Widget()->setFocus();
    } else if (!Widget()->focusWidget()) {
        // No control named to have the focus: the first in the tab order.
        if (TControl* first = firstTabStop()) first->Widget()->setFocus(Qt::TabFocusReason);
    }
    Widget()->show();
    Widget()->activateWindow();
}

void TForm::Hide()
{
    Widget()->hide();
}

namespace {
// Alt+F4 is the system menu's Close. A window manager takes the key itself and
// asks the window to close; without one, the key reaches the box, which
// closes the same way.
class CloseKeyFilter : public QObject {
public:
    explicit CloseKeyFilter(TForm* f) : form_(f) {}
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() != QEvent::KeyPress) return false;
        auto* w = qobject_cast<QWidget*>(o);
        auto* ke = static_cast<QKeyEvent*>(e);
        // Only Alt alone counts, so Ctrl+Alt+F4 passes through.
        if (!w || w->window() != form_->Window() || ke->key() != Qt::Key_F4 ||
            (ke->modifiers() & ~Qt::KeypadModifier) != Qt::AltModifier)
            return false;
        Application->guard([this] { form_->Close(); });
        return true;
    }

private:
    TForm* form_;
};
}  // namespace

// Blocks in a nested event loop until SetModalResult gets something other than mrNone, then hides
// the form and returns that value. The form is not destroyed and can be shown again.
int TForm::ShowModal()
{
    // The window active before may go while the box is open.
    QPointer<QWidget> previous = QApplication::activeWindow();
    // Cleared first, or the result of an earlier run would skip the loop.
    modalResult_ = mrNone;
    inModal_ = true;
    // Must come before Show, since Qt ignores a change of modality on a visible window.
    Widget()->setWindowModality(Qt::ApplicationModal);
    Show();
    if (activeControl_ && activeControl_->Widget()) activeControl_->Widget()->setFocus();
    CloseKeyFilter closeKey(this);
    qApp->installEventFilter(&closeKey);
    QEventLoop loop;
    modalLoop_ = &loop;
    // A handler may have set the result during Show, when there was no loop to quit; entering the
    // loop then would wait for a second answer.
    if (modalResult_ == mrNone) loop.exec();
    modalLoop_ = nullptr;
    qApp->removeEventFilter(&closeKey);
    inModal_ = false;
    Hide();
    Widget()->setWindowModality(Qt::NonModal);
    if (previous) previous->activateWindow();
    return modalResult_;
}

void TForm::Close()
{
    closeRequested();
}

// A modal form is only cancelled here; ShowModal hides it once its loop returns. Any other form is
// hidden but kept, and hiding the main form also ends the program.
void TForm::closeRequested()
{
    if (inModal_) {
        SetModalResult(mrCancel);
        return;
    }
    Hide();
    if (Application && Application->MainForm() == this) Application->Terminate();
}

// The keypad's Enter carries KeypadModifier, which is masked out; Shift+Enter does not count.
static bool isEnter(int key, Qt::KeyboardModifiers mods)
{
    return (key == Qt::Key_Return || key == Qt::Key_Enter) && (mods & ~Qt::KeypadModifier) == Qt::NoModifier;
}

// Tests without running anything. Its conditions must match those of handleShortcut, as the key
// filter asks here before it calls that.
bool TForm::wantsShortcut(int key, Qt::KeyboardModifiers mods) const
{
    if (menu_ && menu_->FindShortcut(key, mods)) return true;
    return defaultPress_ && isEnter(key, mods);
}

// The menu comes first, so an item with Enter as its shortcut wins over the default button.
bool TForm::handleShortcut(int key, Qt::KeyboardModifiers mods)
{
    // A hidden form takes no keys (its window may still hold the focus
    // until the window system moves it).
    if (!Widget()->isVisible()) return false;
    if (menu_) {
        if (TMenuItem* item = menu_->FindShortcut(key, mods)) {
            item->Click();
            return true;
        }
    }
    if (defaultPress_ && isEnter(key, mods)) {
        defaultPress_();
        return true;
    }
    return false;
}

void TForm::loadLayout(const QString& resource, const QString& className, const PublishedTable& table)
{
    QFile f(resource);
    if (!f.open(QIODevice::ReadOnly)) throw EFormError(resource, 0, resource, "form not found");
    loadForm(this, className, table, f.readAll(), QFileInfo(resource).fileName());
    // Needs all controls of the layout to exist. The loop after it walks a copy of the list, so
    // WindowCreated may add components, and guards each call so that one failure does not stop the
    // rest.
    applyTabOrder();
    for (TComponent* c : std::vector<TComponent*>(Components()))
        if (auto* ctl = dynamic_cast<TControl*>(c))
            Application->guard([ctl] { ctl->WindowCreated(); });
}

void TForm::DoCreate()
{
    Application->guard([this] { fire(OnCreate, this); });
}

void TForm::DoDestroy()
{
    Hide();
    Application->guard([this] { fire(OnDestroy, this); });
}

// ---- application ------------------------------------------------------------

TApplication::TApplication() : TComponent(nullptr)
{
    // Forms are hidden as a matter of course, and without this Qt could quit when the last one
    // goes; the end is left to Terminate.
    qApp->setQuitOnLastWindowClosed(false);
}

TApplication::~TApplication()
{
    Shutdown();
}

void TApplication::SetTitle(const QString& t)
{
    title_ = t;
}

// Runs after the form's constructor, so MainForm() is still null while the first form is being
// built.
void TApplication::formCreated(TForm* form)
{
    forms_.push_back(form);
    if (!mainForm_) mainForm_ = form;
}

void TApplication::Run()
{
    // A Terminate during start-up means the main form is never shown.
    if (terminated_ || !mainForm_) return;
    mainForm_->Show();
    qApp->exec();
}

void TApplication::Terminate()
{
    // The quit is queued, so the caller's code runs on until control returns to the event loop.
    if (terminated_) return;
    terminated_ = true;
    // Like a posted quit message: the loop ends when it reaches it.
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

// Runs once, though the destructor calls it again. Each form leaves the list before its OnDestroy
// runs, and the main form, registered first, is the last of the original forms to go.
void TApplication::Shutdown()
{
    if (shutDown_) return;
    shutDown_ = true;
    for (TForm* f : forms_) f->Hide();
    while (!forms_.empty()) {
        TForm* f = forms_.back();
        forms_.pop_back();
        f->DoDestroy();
        delete f;
    }
    mainForm_ = nullptr;
}

bool TApplication::HelpCommand(unsigned command, quint32 data)
{
    if (helpFile_.isEmpty()) return false;
    quintptr wnd = mainForm_ ? quintptr(mainForm_->Widget()->winId()) : 0;
    return win::helpEngine().WinHelp(wnd, helpFile_, command, data);
}

// Types that carry a QString message are tried before the general what(), which is read as UTF-8.
QString exceptionMessage(const std::exception& e)
{
    if (auto* r = dynamic_cast<const rtl::Exception*>(&e)) return r->Message();
    if (auto* f = dynamic_cast<const EFormError*>(&e)) return f->Message();
    if (dynamic_cast<const std::bad_alloc*>(&e)) return "Out of memory";
    return QString::fromUtf8(e.what());
}

void TApplication::HandleException(const std::exception& e)
{
    ShowException(exceptionMessage(e));
}

void TApplication::ShowException(const QString& message)
{
    MessageRequest r;
    r.title = title_;
    // "form not found" is shown as "form not found."; a message that already ends in a full stop
    // is left as it is.
    r.text = message.endsWith('.') ? message : message + '.';
    r.icon = BoxIcon::Stop;
    // The busy cursor must not hang over the error box.
    if (Screen && Screen->Cursor() != crDefault) Screen->SetCursor(crDefault);
    showMessageBox(r);
}

// ---- screen -------------------------------------------------------------------

void TScreen::SetCursor(int c)
{
    // Recorded even when the cursor does not change. Setting crHourGlass twice and then crDefault
    // adds three entries but makes one override and one restore, which keeps Qt's cursor stack
    // balanced.
    history.push_back(c);
    if (c == cursor_) return;
    if (cursor_ != crDefault) QApplication::restoreOverrideCursor();
    cursor_ = c;
    if (c == crHourGlass) QApplication::setOverrideCursor(Qt::WaitCursor);
}

// Gives 0 without a primary screen; centring then falls back to position 0.
int TScreen::Width() const
{
    QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->geometry().width() : 0;
}

int TScreen::Height() const
{
    QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->geometry().height() : 0;
}

// Needs the QApplication to exist, as TApplication's constructor uses it. Calling it again keeps
// the existing objects.
void InitializeLibrary()
{
    if (!Screen) Screen = new TScreen;
    if (!Application) Application = new TApplication;
}

}  // namespace vcl
