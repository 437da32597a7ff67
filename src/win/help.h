#pragma once
// The help engine: what the old desktop's separate help program did, as one
// top-level help window of this process. The application object sends it
// every help request; tests install a recording engine instead.
#include <QString>
#include <QtGlobal>
#include <vector>

class QWidget;

namespace win {

constexpr unsigned HELP_CONTEXT = 1;  // data: the topic's context number
constexpr unsigned HELP_QUIT = 2;     // data: 0; the caller needs help no longer
constexpr unsigned HELP_INDEX = 3;    // data: 0

class HelpEngine {
public:
    virtual ~HelpEngine() = default;
    // True when the requested topic is shown (or, for HELP_QUIT, help is closed).
    // Never throws; a file or topic that cannot be shown is reported inside the help window.
    virtual bool WinHelp(quintptr window, const QString& helpFile, unsigned command, quint32 data) = 0;
};

HelpEngine& helpEngine();
void setHelpEngine(HelpEngine* e);  // nullptr restores the real engine

class RecordingHelpEngine : public HelpEngine {
public:
    struct Call {
        quintptr window;
        QString file;
        unsigned command;
        quint32 data;
    };
    std::vector<Call> calls;
    bool result = true;  // what every call answers
    bool WinHelp(quintptr window, const QString& helpFile, unsigned command, quint32 data) override;
};

// The only folder that help files are read from. A request names a bare file
// ("Brisquel.hlp"); it is looked up here and nowhere else, never in the
// browsed (current) directory. By default <folder of the running program>/
// ../share/brisquel, as installed (the build tree mirrors that).
QString helpFileDirectory();
void setHelpFileDirectory(const QString& dir);  // an empty text restores the default
void setHelpFolderBytes(const QByteArray& hostDir);  // the same, in host bytes
// The help folder of a program at `program`, as /proc/self/exe names it
// (with " (deleted)" after it once an upgrade has replaced the file).
QByteArray helpFolderOf(const QByteArray& program);

// The real engine's window while it is open, else nullptr. Its child
// QTextBrowser "helpText" shows the topic; buttons "contentsButton", "backButton".
QWidget* helpWindow();

}  // namespace win
