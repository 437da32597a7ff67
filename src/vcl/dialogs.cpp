#include "vcl/dialogs.h"
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>

namespace vcl {

static MessageHook& hook()
{
    static MessageHook h;
    return h;
}

MessageHook setMessageHook(MessageHook h)
{
    MessageHook old = std::move(hook());
    hook() = std::move(h);
    return old;
}

int showMessageBox(const MessageRequest& r)
{
    if (hook()) return hook()(r);
    QMessageBox box;
    box.setWindowTitle(r.title);
    box.setText(r.text);
    switch (r.icon) {
    case BoxIcon::Information: box.setIcon(QMessageBox::Information); break;
    case BoxIcon::Warning: box.setIcon(QMessageBox::Warning); break;
    case BoxIcon::Stop: box.setIcon(QMessageBox::Critical); break;
    case BoxIcon::None: break;
    }
    box.setStandardButtons(QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
    if (r.centred) {
        box.adjustSize();
        if (QScreen* s = QGuiApplication::primaryScreen()) {
            QRect g = s->geometry();
            box.move(g.x() + std::max(0, (g.width() - box.width()) / 2),
                     g.y() + std::max(0, (g.height() - box.height()) / 2));
        }
    }
    box.exec();
    return 1;
}

int MessageDlg(const QString& msg, TMsgDlgType type, int, int)
{
    MessageRequest r;
    r.text = msg;
    r.centred = true;
    switch (type) {
    case mtError: r.title = "Error"; r.icon = BoxIcon::Stop; break;
    case mtWarning: r.title = "Warning"; r.icon = BoxIcon::Warning; break;
    case mtInformation: r.title = "Information"; r.icon = BoxIcon::Information; break;
    case mtConfirmation: r.title = "Confirm"; r.icon = BoxIcon::Information; break;
    case mtCustom: break;
    }
    return showMessageBox(r);
}

}  // namespace vcl
