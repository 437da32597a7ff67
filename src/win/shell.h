#pragma once
// Opening a file with the program that the desktop associates with its type.
#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace win {

constexpr int SW_SHOW = 5;

// Results below 32 (errors); success is any value above 31.
constexpr int SE_ERR_FNF = 2;               // the file is not there
constexpr int SE_ERR_PNF = 3;               // the working directory is not there
constexpr int SE_ERR_ACCESSDENIED = 5;      // not allowed to look at the file or start the program
constexpr int SE_ERR_OOM = 8;               // no memory (or no process slot) to start the program
constexpr int SE_ERR_BADFORMAT = 11;        // the program cannot be executed
constexpr int SE_ERR_ASSOCINCOMPLETE = 27;  // the associated program is there in name only
constexpr int SE_ERR_NOASSOC = 31;          // no program is associated with the type (or the operation)
constexpr int SE_SUCCESS = 33;

class Shell {  // replaceable in tests (a recording shell)
public:
    virtual ~Shell() = default;
    // Opens `file` with the program associated with its type; returns > 31 on success, 31 when no program is
    // associated with the type, 2 when the file is gone, 8 when the launch fails for lack of memory, another
    // value 0..31 for any other failure. operation: nullptr or "open" = default.  showCmd 5 = SW_SHOW.
    virtual int ShellExecute(quintptr parentWindow, const char* operation, const QString& file,
                             const QString& parameters, const QString& directory, int showCmd) = 0;
};

Shell& shell();           // the installed shell (default: the GIO one)
void setShell(Shell* s);  // tests install a recording shell; nullptr restores the default

// The desktop's associations through GIO: the file's content type, the default
// application for it, started detached with the file as one argument of its
// command (never through a shell), in `directory`, unless the application's
// own desktop entry names a working directory (a program that the desktop
// starts over D-Bus runs where its service starts it). The call returns once
// the program has been started; it never waits for it.
// `file` and `directory` are DOS paths; `parameters` and `showCmd` do not apply
// to opening a document and are ignored. An empty directory keeps the
// viewer's own. Results besides the ones above: 0 for a failure that fits
// none of them.
class GioShell : public Shell {
public:
    int ShellExecute(quintptr parentWindow, const char* operation, const QString& file,
                     const QString& parameters, const QString& directory, int showCmd) override;

    // The same on host paths; hostDirectory may be empty.
    static int openHostFile(const QByteArray& hostFile, const QByteArray& hostDirectory);
};

}  // namespace win
