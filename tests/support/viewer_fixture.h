#pragma once
// A running viewer over a drive table of temporary folders, with a recording
// shell, a recording help engine and recorded message boxes.
#include "forms/Brisque0.h"
#include "forms/Brisque1.h"
#include "rtl/dos.h"
#include "vcl/dialogs.h"
#include "win/help.h"
#include "win/shell.h"
#include <QTemporaryDir>
#include <QString>
#include <vector>

class RecordingShell : public win::Shell {
public:
    struct Call {
        quintptr window;
        bool nullOperation;
        QString file, parameters, directory;
        int show;
    };
    std::vector<Call> calls;
    int result = 42;
    int ShellExecute(quintptr parent, const char* operation, const QString& file, const QString& parameters,
                     const QString& directory, int show) override
    {
        calls.push_back({parent, operation == nullptr, file, parameters, directory, show});
        return result;
    }
};

struct TestDrive {
    char letter;
    rtl::DriveKind kind;
    bool readable = true;  // false: a drive with no medium
};

class ViewerFixture {
public:
    // Drives get a temporary folder each (unless unreadable). The viewer
    // starts in `startDir`, a path relative to the first readable drive's
    // folder (made if missing).
    explicit ViewerFixture(std::vector<TestDrive> drives = {{'C', rtl::DriveKind::Fixed}},
                           const QString& startDir = "pictures", bool start = true);
    ~ViewerFixture();

    // The host folder of a drive.
    QString folder(char letter) const;
    // Makes a file (and its folders) under a drive's folder.
    QString makeFile(char letter, const QString& relPath, const QByteArray& bytes = "x");
    void startViewer();

    TMainWnd* wnd() const { return MainWnd; }
    RecordingShell shell;
    win::RecordingHelpEngine help;
    std::vector<vcl::MessageRequest> boxes;

    // Select a file in the list by name, as a click would.
    void select(const QString& name);

private:
    QTemporaryDir root_;
    std::vector<TestDrive> drives_;
    vcl::MessageHook oldHook_;
};

// Bytes of small valid pictures.
QByteArray tinyBmp(int w = 4, int h = 3, QRgb color = qRgb(255, 0, 0));
