// Opening the selected file: the five routes to the shell, the arguments, the
// messages, and one real launch through the desktop's associations.
#include "desktop_env.h"
#include "viewer_fixture.h"
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QListWidget>
#include <QProcess>
#include <QScrollArea>
#include <QTest>
#include <QThread>
#include <QTreeWidget>
#include <cstdio>
#include <cstring>

using namespace vcl;

namespace {

// Remembers, besides the call, the cursor while the shell runs.
class CursorShell : public RecordingShell {
public:
    // Filled in step with the recorder's calls: entry i is the cursor that was set when call i
    // reached the shell.
    std::vector<int> cursors;
    int ShellExecute(quintptr parent, const char* operation, const QString& file, const QString& parameters,
                     const QString& directory, int show) override
    {
        // Read before delegating, so it is the cursor the viewer had set on entry. The base class
        // then records the arguments and supplies the result.
        cursors.push_back(Screen->Cursor());
        return RecordingShell::ShellExecute(parent, operation, file, parameters, directory, show);
    }
};

// Travels through the data table as an int, which QFETCH can read without registering the enum;
// routesGiveTheSameCall casts it back for take().
enum Route { Button, Menu, EnterInTree, EnterInList, EnterInPane, ListItem, Picture, Pane };

void doubleClickPane(TMainWnd* w)
{
    // Below and right of the picture: the pane's own area.
    QWidget* viewport = w->ImageScrollBox->Area()->viewport();
    // Five pixels in from the bottom right corner, so the picture must be smaller than the pane
    // for this to miss it. The event goes to the viewport because a scroll area receives its mouse
    // input there.
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, QPoint(viewport->width() - 5, viewport->height() - 5));
}

void pressEnter(QWidget* w)
{
    // keyClick delivers the key to w whether or not w has the focus, so the focus is set
    // separately for code that looks at the focused widget.
    w->setFocus();
    QTest::keyClick(w, Qt::Key_Return);
}

// Performs one user action and checks nothing about its outcome. A QVERIFY in here returns from
// take() only: the test is marked as failed, but the caller runs on.
void take(TMainWnd* w, Route route)
{
    switch (route) {
    case Button: QTest::mouseClick(w->BtnOpen->Widget(), Qt::LeftButton); break;
    case Menu: w->MnuFileOpen->Action()->trigger(); break;
    case EnterInTree: pressEnter(w->DirList->Widget()); break;
    case EnterInList: pressEnter(w->FileList->Widget()); break;
    case EnterInPane: pressEnter(w->ImageScrollBox->Widget()); break;
    case ListItem: {
        QListWidget* l = w->FileList->List();
        // Without a current item there is no rectangle to click, so this route needs a selection
        // made beforehand.
        QVERIFY(l->currentItem());
        // visualItemRect answers in viewport coordinates, which is why the click is sent to the
        // viewport and not to the list itself.
        QTest::mouseDClick(l->viewport(), Qt::LeftButton, {}, l->visualItemRect(l->currentItem()).center());
        break;
    }
    case Picture: {
        QWidget* image = w->Image->Widget();
        // The picture has to be on screen, so like ListItem this route cannot be used while
        // nothing is selected.
        QVERIFY(image->isVisible());
        QTest::mouseDClick(image, Qt::LeftButton, {}, image->rect().center());
        break;
    }
    case Pane: doubleClickPane(w); break;
    }
}

// The listed name of a host file in the list's directory (reserved
// characters show as stand-ins), or an empty text.
QString listedName(TMainWnd* w, const QString& hostFile)
{
    // Compares on the host side: each listed name is resolved to its path on disk and matched byte
    // for byte with hostFile, so a name that is shown differently from the one on disk is still
    // found.
    for (const QString& item : w->FileList->Items())
        if (rtl::Dos::instance().hostPath(w->FileList->Directory() + "\\" + item) == QFile::encodeName(hostFile))
            return item;
    return {};
}

}  // namespace

// Runs the viewer in this process with the shell replaced by a recorder. QTest calls init() and
// cleanup() around each data row, so a row starts with a new viewer, an empty recorder and empty
// cursor lists.
class OpenTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ViewerFixture> fx;
    // win::setShell receives the address of this member. init() assigns a fresh value into it,
    // which clears the recording while the address stays the same.
    CursorShell shell;
    // The hook that was in place before init() set its own. It is called from the new hook, so
    // that fx->boxes still fills, and put back by cleanup().
    MessageHook fixtureHook;
    // One entry per message box, taken as the box comes up: the cursor according to Screen.
    std::vector<int> cursorAtBox;
    // Taken at the same moment as cursorAtBox, but from Qt: whether an override cursor was still
    // active.
    std::vector<bool> overrideAtBox;

    TMainWnd* w() const { return fx->wnd(); }

    // The call every route must give for the selected file.
    void verifyCall(const RecordingShell::Call& c, const QString& hostFile)
    {
        TFileListBox* list = w()->FileList;
        // The owner window is the file list whichever route was taken; the button and the picture
        // do not pass a window of their own.
        QCOMPARE(c.window, quintptr(list->Widget()->winId()));
        QVERIFY(c.nullOperation);
        QCOMPARE(c.file, list->FileName());
        // The comparison above only shows that the shell got the name the list gives. This one
        // shows that the name leads to the intended file on disk.
        QCOMPARE(rtl::Dos::instance().hostPath(c.file), QFile::encodeName(hostFile));
        // QCOMPARE treats a null and an empty QString as equal, so the null case needs its own
        // check.
        QVERIFY(!c.parameters.isNull());
        QCOMPARE(c.parameters, QString(""));
        QCOMPARE(c.directory, list->Directory());
        QCOMPARE(rtl::Dos::instance().hostPath(c.directory), QFile::encodeName(QFileInfo(hostFile).path()));
        QCOMPARE(c.show, 5);
    }

private Q_SLOTS:
    void init()
    {
        // The fixture comes first because the hook set below has to wrap the one that is in place
        // once the fixture exists.
        fx = std::make_unique<ViewerFixture>();
        shell = CursorShell();
        win::setShell(&shell);
        cursorAtBox.clear();
        overrideAtBox.clear();
        // The lambda reads the member fixtureHook when a box comes up, not when the lambda is
        // made, so the same statement can assign it from the return value.
        fixtureHook = setMessageHook([this](const MessageRequest& r) {
            cursorAtBox.push_back(Screen->Cursor());
            overrideAtBox.push_back(QApplication::overrideCursor() != nullptr);
            return fixtureHook(r);
        });
    }
    void cleanup()
    {
        // Restored before the fixture goes, so that no box raised during its teardown runs through
        // the lambda, and so that the lambda does not outlive this object.
        setMessageHook(fixtureHook);
        // Done here and not left to the assignment in init(), which would build the new fixture
        // before destroying the old one.
        fx.reset();
    }

    void routesGiveTheSameCall_data()
    {
        QTest::addColumn<int>("route");
        QTest::newRow("Open button") << int(Button);
        QTest::newRow("Open menu item") << int(Menu);
        QTest::newRow("Enter in the tree") << int(EnterInTree);
        QTest::newRow("Enter in the list") << int(EnterInList);
        QTest::newRow("Enter in the pane") << int(EnterInPane);
        QTest::newRow("double click on the list item") << int(ListItem);
        QTest::newRow("double click on the picture") << int(Picture);
        QTest::newRow("double click on the pane") << int(Pane);
    }
    void routesGiveTheSameCall()
    {
        QFETCH(int, route);
        // At 8 by 6 pixels the picture leaves the corner of the pane free for the Pane route.
        const QString file = fx->makeFile('C', "pictures/house.bmp", tinyBmp(8, 6));
        // A second file that must not be opened; with one file alone, opening the wrong entry
        // could not show.
        fx->makeFile('C', "pictures/tree.bmp", tinyBmp());
        // The files were made after the viewer started, so the list has to read the directory
        // again before select() can find them.
        w()->FileList->Update();
        fx->select("house.bmp");
        const QString status = w()->StatusBar->Caption();
        // A copy, not a reference: it must keep the history as it was before the open.
        const auto cursorsBefore = Screen->history;

        take(w(), Route(route));
        QCOMPARE(shell.calls.size(), size_t(1));
        verifyCall(shell.calls[0], file);
        // The busy cursor is on around the call only.
        QCOMPARE(shell.cursors, std::vector<int>{crHourGlass});
        std::vector<int> expected = cursorsBefore;
        // The open may add exactly two entries. A history of [x] has to become [x, crHourGlass,
        // crDefault]; a cursor set twice or not put back changes the list.
        expected.insert(expected.end(), {crHourGlass, crDefault});
        QCOMPARE(Screen->history, expected);
        // Qt keeps override cursors on a stack, so null here means that each one set has also been
        // taken off.
        QVERIFY(!QApplication::overrideCursor());
        QVERIFY(fx->boxes.empty());
        // An open leaves selection, status line and preview as they were.
        QCOMPARE(w()->FileList->ItemIndex(), w()->FileList->Items().indexOf("house.bmp"));
        QCOMPARE(w()->StatusBar->Caption(), status);
        QVERIFY(w()->Image->Visible());
    }

    // With nothing selected no route does anything: no call, no cursor, no box.
    void nothingSelectedDoesNothing_data()
    {
        QTest::addColumn<bool>("afterDirectoryChange");
        QTest::newRow("at start-up") << false;
        QTest::newRow("after a change of directory") << true;
    }
    void nothingSelectedDoesNothing()
    {
        QFETCH(bool, afterDirectoryChange);
        fx->makeFile('C', "pictures/house.bmp", tinyBmp());
        fx->makeFile('C', "pictures/sub/tree.bmp", tinyBmp());
        w()->FileList->Update();
        // Selecting a file first gives the change of directory something to clear; otherwise this
        // row would repeat the start-up case.
        if (afterDirectoryChange) {
            fx->select("house.bmp");
            w()->FileList->SetDirectory(w()->FileList->Directory() + "\\sub");
            // Shows that the new directory was read and has an entry, so the -1 below is a missing
            // selection and not an empty list.
            QVERIFY(w()->FileList->Items().contains("tree.bmp"));
        }
        QCOMPARE(w()->FileList->ItemIndex(), -1);
        QVERIFY(!w()->MnuFileOpen->Enabled());
        const auto cursorsBefore = Screen->history;
        int keys = 0;
        auto keyPress = w()->FileList->OnKeyPress;
        // Wraps the viewer's own handler instead of replacing it. The key is passed by reference,
        // so the handler could change it; the check after the call shows that it stays 13, the
        // carriage return.
        w()->FileList->OnKeyPress = [&](TObject* s, char& k) {
            ++keys;
            keyPress(s, k);
            QCOMPARE(k, char(13));  // left unchanged
        };

        // ListItem and Picture are left out because take() requires a current item for the one and
        // a visible picture for the other.
        for (Route r : {Button, Menu, EnterInList, Pane}) take(w(), r);
        QListWidget* l = w()->FileList->List();
        // Three pixels above the bottom edge, in the blank space below the few items: a double
        // click that hits no entry.
        QTest::mouseDClick(l->viewport(), Qt::LeftButton, {}, QPoint(5, l->viewport()->height() - 3));
        // Calls the handler directly, which also covers the hidden picture, where no click can
        // land, and a null sender. The list type is spelled out because the mixed pointer types
        // cannot be deduced.
        for (TObject* sender : std::initializer_list<TObject*>{w()->BtnOpen, w()->Image, w()->ImageScrollBox, nullptr})
            w()->FileListDblClick(sender);

        QCOMPARE(keys, 1);  // the Enter reached the list and the handler
        QVERIFY(shell.calls.empty());
        // Comparing the whole history also catches an hourglass that was shown and taken off
        // again.
        QCOMPARE(Screen->history, cursorsBefore);
        QVERIFY(!QApplication::overrideCursor());
        QVERIFY(fx->boxes.empty());
    }

    // The rows sit on both sides of the border: results up to 31 are failures with a message, 32
    // and above are success without one. Only 8 and 31 have texts of their own; 0, 2 and 30 share
    // the general one.
    void failureMessages_data()
    {
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("message");  // empty: none
        QTest::newRow("8") << 8 << "Insufficient memory";
        QTest::newRow("31") << 31 << "No association for this file type";
        QTest::newRow("2, file gone") << 2 << "Unable to open this file";
        QTest::newRow("0") << 0 << "Unable to open this file";
        QTest::newRow("30") << 30 << "Unable to open this file";
        QTest::newRow("32") << 32 << QString();
        QTest::newRow("above 31") << 4711 << QString();
        // 65544 is 65536 + 8. Taken whole it would count as success; cut to its low 16 bits it is
        // 8 and must give the memory message.
        QTest::newRow("16 bits of 65544 are 8") << 65544 << "Insufficient memory";
    }
    void failureMessages()
    {
        QFETCH(int, result);
        QFETCH(QString, message);
        fx->makeFile('C', "pictures/house.bmp", tinyBmp());
        w()->FileList->Update();
        fx->select("house.bmp");
        const QString status = w()->StatusBar->Caption();
        // The recorder returns this value as the shell's answer. It holds for this row only, since
        // init() assigns a new recorder.
        shell.result = result;

        w()->MnuFileOpen->Action()->trigger();
        QCOMPARE(shell.calls.size(), size_t(1));
        if (message.isEmpty()) {
            QVERIFY(fx->boxes.empty());
            return;
        }
        QCOMPARE(fx->boxes.size(), size_t(1));
        const MessageRequest& box = fx->boxes[0];
        QCOMPARE(box.text, message);
        QCOMPARE(box.title, QString("Error"));
        QCOMPARE(box.icon, BoxIcon::Stop);
        QVERIFY(box.centred);
        // The busy cursor was already off when the box came up.
        QCOMPARE(cursorAtBox, std::vector<int>{crDefault});
        // Checked besides Screen's cursor because the two are separate: Screen could already say
        // crDefault while Qt still showed an override.
        QCOMPARE(overrideAtBox, std::vector<bool>{false});
        // The viewer goes on as before.
        QCOMPARE(w()->StatusBar->Caption(), status);
        QVERIFY(w()->MnuFileOpen->Enabled());
        // The function expects the number already cut to 16 bits, hence the mask; for 65544 it is
        // asked about 8.
        QCOMPARE(OpenErrorMessage(result & 0xFFFF), message);
    }

    // Every character of a name reaches the shell as the list shows it, and
    // that name leads back to the file on disk.
    void namesReachTheShellUnchanged_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("leading dash") << "-rf.bmp";
        QTest::newRow("semicolons") << "a;touch pwned;.bmp";
        // The double quote is reserved in DOS names, so the listed name may differ from this one;
        // listedName() finds the entry either way.
        QTest::newRow("quotes") << "it's \"q\".bmp";
        QTest::newRow("spaces") << "  two  spaces .bmp";
        QTest::newRow("substitution") << "$(touch pwned)`x`.bmp";
        QTest::newRow("not Latin") << "über 画.bmp";
    }
    void namesReachTheShellUnchanged()
    {
        QFETCH(QString, name);
        const QString file = fx->makeFile('C', "pictures/" + name, tinyBmp());
        w()->FileList->Update();
        const QString listed = listedName(w(), file);
        // On failure the message prints the listed names, which shows what the file was turned
        // into.
        QVERIFY2(!listed.isEmpty(), qPrintable(w()->FileList->Items().join('|')));
        fx->select(listed);
        w()->MnuFileOpen->Action()->trigger();
        QCOMPARE(shell.calls.size(), size_t(1));
        QCOMPARE(shell.calls[0].file, w()->FileList->Directory() + "\\" + listed);
        verifyCall(shell.calls[0], file);
    }
};

// The viewer against the desktop's real associations (a temporary XDG
// desktop). GIO reads those folders once per process, so the viewer runs in a
// child: this program started again with "--viewer".
class OpenThroughDesktopTest : public QObject {
    Q_OBJECT

    QTemporaryDir root_;
    QString at(const QString& rel) const { return root_.filePath(rel); }

    // The file is closed, and so written out, when f goes out of scope; the script and the desktop
    // files must be complete before the child starts.
    static void writeFile(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(path));
        f.write(bytes);
    }

private Q_SLOTS:
    // Builds a small desktop in which .bmp has a program and .ico has none, runs the child against
    // it, then checks the four lines the child prints and the record its program leaves.
    void opensWithTheAssociatedProgram()
    {
        for (const char* d : {"data/applications", "data/mime", "nodata", "config", "noconfig", "cache", "home"})
            QVERIFY(QDir(root_.path()).mkpath(d));
        const QString record = at("record");
        const QString recorder = at("record.sh");
        // Writes the physical working directory, a newline, then each argument followed by a NUL.
        // The output goes to a temporary name and is renamed at the end, so once the record exists
        // it is complete; the child waits for just that.
        writeFile(recorder, QStringLiteral("#!/bin/sh\n"
                                           "{ pwd -P; for a in \"$@\"; do printf '%s\\0' \"$a\"; done; } > '%1.tmp'\n"
                                           "mv '%1.tmp' '%1'\n")
                                .arg(record)
                                .toLocal8Bit());
        // The script is started as a program and needs the execute bit. setPermissions replaces
        // the whole set, so the present bits are kept by the OR.
        QVERIFY(QFile::setPermissions(recorder, QFile::permissions(recorder) | QFile::ExeOwner));
        writeFile(at("data/applications/brisquel-record.desktop"),
                  QStringLiteral("[Desktop Entry]\nType=Application\nName=Recorder\nExec=%1 %f\nMimeType=image/bmp;\n")
                      .arg(recorder)
                      .toLocal8Bit());
        // Both types are known by their file names, but only image/bmp gets a default program
        // below. That leaves the icon as a recognised type without an association.
        writeFile(at("data/mime/globs2"), "50:image/bmp:*.bmp\n50:image/vnd.microsoft.icon:*.ico\n");
        writeFile(at("config/mimeapps.list"), "[Default Applications]\nimage/bmp=brisquel-record.desktop\n");

        QProcessEnvironment env = temporaryDesktop(QDir(root_.path()));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("BRISQUEL_TEST_RECORD", record);
        env.remove("DBUS_SESSION_BUS_ADDRESS");
        QProcess child;
        child.setProcessEnvironment(env);
        // Only the error channel is passed through. The child's warnings show up in the test
        // output, while its standard output stays apart for the parsing below.
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {"--viewer"});
        // Longer than the 30 seconds the child itself waits for the record, so a program that
        // never ran shows as a missing record and not as this timeout.
        if (!child.waitForFinished(60000)) {
            child.kill();
            child.waitForFinished();
            QFAIL("the viewer did not finish");
        }
        const QStringList out = QString::fromUtf8(child.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(child.exitCode(), 0);
        QCOMPARE(out.size(), 4);
        QVERIFY2(out[2] == "boxes after the bitmap: 0", qPrintable(out.join('\n')));
        QCOMPARE(out[3], QString("box after the icon: No association for this file type"));

        // The program got the file, as one argument, in the list's directory.
        const QByteArray hostFile = QByteArray::fromHex(out[0].toLatin1());
        QVERIFY(QFile::exists(record));
        QFile f(record);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray rec = f.readAll();
        const int eol = rec.indexOf('\n');
        QCOMPARE(rec.left(eol), QByteArray::fromHex(out[1].toLatin1()));
        // One argument gives exactly one NUL, at the end. Had the name been split at its space,
        // there would be a second NUL in the middle and the comparison would fail.
        QCOMPARE(rec.mid(eol + 1), hostFile + '\0');
    }
};

// The child: a viewer on the real shell opens a bitmap, then an icon.
static int viewerChild()
{
    {
        // The last argument holds back the viewer, so the files can be made first and
        // startViewer() finds them without an Update.
        ViewerFixture fx({{'C', rtl::DriveKind::Fixed}}, "pictures", false);
        // The name starts like an option and holds a space, a semicolon and quotes, yet must
        // arrive as one argument.
        const QString bmp = fx.makeFile('C', "pictures/-a b;'c'.bmp", tinyBmp());
        fx.makeFile('C', "pictures/n.ico", "not an icon");
        fx.startViewer();
        win::setShell(nullptr);
        fx.select("-a b;'c'.bmp");
        fx.wnd()->MnuFileOpen->Action()->trigger();
        // Paths go out in hex so that their exact bytes survive the text channel and the splitting
        // into lines. The directory is canonical because the script reports it with symbolic links
        // resolved.
        std::printf("%s\n%s\nboxes after the bitmap: %d\n", QFile::encodeName(bmp).toHex().constData(),
                    QFile::encodeName(QFileInfo(bmp).canonicalPath()).toHex().constData(), int(fx.boxes.size()));
        // The program runs in the viewer's folders: keep them until it has written.
        const QString record = qEnvironmentVariable("BRISQUEL_TEST_RECORD");
        QDeadlineTimer deadline(30000);
        while (!QFile::exists(record) && !deadline.hasExpired()) QThread::msleep(20);
        fx.boxes.clear();
        fx.select("n.ico");
        fx.wnd()->MnuFileOpen->Action()->trigger();
        // The content is no icon, so selecting it can raise a preview error too. Printing only
        // boxes with the title of the open messages keeps the output at the four lines the parent
        // expects.
        for (const MessageRequest& b : fx.boxes)
            if (b.title == "Error") std::printf("box after the icon: %s\n", qPrintable(b.text));
    }
    // Output to a pipe is buffered; flushing here hands the lines over before the application
    // object is torn down.
    std::fflush(stdout);
    return 0;
}

// Written by hand because one program holds two test classes and the child mode. The child is
// recognised before QTest would see the argument, and the results are combined with OR, so one
// failing class is enough for a non-zero exit.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc == 2 && std::strcmp(argv[1], "--viewer") == 0) return viewerChild();
    int status = 0;
    {
        OpenTest t;
        status |= QTest::qExec(&t, argc, argv);
    }
    {
        OpenThroughDesktopTest t;
        status |= QTest::qExec(&t, argc, argv);
    }
    return status;
}

#include "open_test.moc"
