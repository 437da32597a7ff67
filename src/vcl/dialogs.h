#pragma once
// Message boxes. Tests install a hook that records the request instead of
// showing a modal box.
#include <QString>
#include <functional>

namespace vcl {

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum TMsgDlgBtn { mbOK = 1 };
enum class BoxIcon { None, Information, Warning, Stop };

struct MessageRequest {
    QString title;
    QString text;
    BoxIcon icon = BoxIcon::None;
    bool centred = false;
};
using MessageHook = std::function<int(const MessageRequest&)>;
// Returns the previous hook.
MessageHook setMessageHook(MessageHook hook);

// A modal box with one OK button; returns 1.
int showMessageBox(const MessageRequest& request);

// The message dialog: modal, centred on the screen; the error kind is titled
// "Error" with the stop icon.
int MessageDlg(const QString& msg, TMsgDlgType type, int buttons, int helpContext);

}  // namespace vcl
