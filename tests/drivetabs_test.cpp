// The drive tabs: one tab per drive with its kind's picture, the start-up
// selection, and what a click on a tab does to the tree, the list, the status
// line and the preview.
#include "viewer_fixture.h"
#include "rtl/exception.h"
#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTest>
#include <QWheelEvent>

using namespace vcl;
using rtl::DriveKind;

// Drives the drive tabs through a real viewer window built on made-up drives and checks the window
// from outside after simulated clicks, wheel turns and direct calls. A test first calls start()
// with a drive list, then lays out files, then acts and compares. Tests about refusals take a
// snapshot with seen() beforehand and hand it to compareSeen() afterwards, so a half-done drive
// change shows up. Tab positions are looked up by letter through tabOf(), and cleanup() drops the
// window between tests. The metatype declaration lets a drive list be a column in the data tables.
Q_DECLARE_METATYPE(std::vector<TestDrive>)

namespace {

// A removable drive, the system drive, a network drive and an empty card
// reader; the viewer starts in C:\pictures.
std::vector<TestDrive> usualDrives()
{
    // The first entry is the drive the viewer starts on, while the tabs come out in alphabetical
    // order: a is tab 0, c is 1, d is 2 and f is 3. The third value, false, marks the drive
    // without a medium.
    return {{'C', DriveKind::Fixed}, {'A', DriveKind::Removable}, {'F', DriveKind::Remote},
            {'D', DriveKind::Removable, false}};
}

}  // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data fills the rows for the test
// of the same name. The accessors below go through fx, which is null until start() has run, so a
// test must call start() before it touches w() or tabs().
class DriveTabsTest : public QObject {
    Q_OBJECT
    std::unique_ptr<ViewerFixture> fx;
    TMainWnd* w() const { return fx->wnd(); }
    TTabSet* tabs() const { return fx->wnd()->DriveTabs; }

    // The new fixture is built before the assignment releases an old one, so a second call within
    // one test would have two viewers alive at once. One call per test, with cleanup() after it,
    // avoids that.
    void start(std::vector<TestDrive> drives = usualDrives()) { fx = std::make_unique<ViewerFixture>(drives); }
    QString tabLetters() const
    {
        QString s;
        for (int i = 0; i < tabs()->Tabs().Count(); ++i) s += tabs()->Tabs().Strings(i);
        return s;
    }
    // Works because a tab's text is a single letter, which makes the position in the joined string
    // the tab index: in "acdf", f gives 3. The letter must be lower case; one that is not found
    // gives -1.
    int tabOf(char letter) const { return tabLetters().indexOf(QChar(letter)); }
    // A tab that is scrolled out has an empty rectangle, whose centre would be a meaningless place
    // to click. The check leaves this helper only: the test is marked as failed, but its caller
    // carries on.
    void clickTab(int i)
    {
        const QRect r = tabs()->TabRect(i);
        QVERIFY2(!r.isEmpty(), "tab scrolled away");
        QTest::mouseClick(tabs()->Widget(), Qt::LeftButton, {}, r.center());
    }

    // What a change of drive would touch.
    struct Seen {
        // cwd is the process's directory and dosDrive the emulated current drive; they are kept
        // apart because a drive change moves both. reads counts how often the file list was read,
        // so a needless re-read is noticed even when the items come out the same.
        QString tree, list, status, cwd;
        QStringList items;
        int item, reads;
        bool image;
        QChar dosDrive;
    };
    // The values are matched to the fields of Seen by position. The first four are all strings, so
    // swapping two of them would still compile and compare the wrong things.
    Seen seen() const
    {
        return {w()->DirList->Directory(), w()->FileList->Directory(), w()->StatusBar->Caption(),
                QDir::currentPath(), w()->FileList->Items(), w()->FileList->ItemIndex(), w()->FileList->readCount,
                w()->Image->Visible(), rtl::Dos::instance().currentDrive()};
    }
    // Stops at the first field that differs, which is then the one named in the failure output.
    void compareSeen(const Seen& a, const Seen& b)
    {
        QCOMPARE(a.tree, b.tree);
        QCOMPARE(a.list, b.list);
        QCOMPARE(a.status, b.status);
        QCOMPARE(a.cwd, b.cwd);
        QCOMPARE(a.items, b.items);
        QCOMPARE(a.item, b.item);
        QCOMPARE(a.reads, b.reads);
        QCOMPARE(a.image, b.image);
        QCOMPARE(a.dosDrive, b.dosDrive);
    }

private Q_SLOTS:
    // Runs after every test and every data row, also when a check has made the test return early,
    // so no window, file or handler carries over into the next one.
    void cleanup() { fx.reset(); }

    void tabsFollowTheDriveTable_data()
    {
        // The column names and types must agree with the QFETCH lines of the test, since they are
        // matched at run time and not by the compiler.
        QTest::addColumn<std::vector<TestDrive>>("drives");
        QTest::addColumn<QString>("letters");
        QTest::addColumn<QStringList>("pictures");
        QTest::newRow("removable, fixed, remote")
            << std::vector<TestDrive>{{'C', DriveKind::Fixed}, {'A', DriveKind::Removable}, {'F', DriveKind::Remote}}
            << "acf" << QStringList{"ImgFloppyDisk", "ImgFixedDisk", "ImgNetworkDisk"};
        // A drive without a medium still has its tab; only its probe fails.
        QTest::newRow("with an empty card reader")
            << usualDrives() << "acdf"
            << QStringList{"ImgFloppyDisk", "ImgFixedDisk", "ImgFloppyDisk", "ImgNetworkDisk"};
        // Z is the upper end of the drive letters, so a scan that stops one letter short would
        // lose this tab.
        QTest::newRow("the last letter") << std::vector<TestDrive>{{'C', DriveKind::Fixed}, {'Z', DriveKind::Remote}}
                                         << "cz" << QStringList{"ImgFixedDisk", "ImgNetworkDisk"};
        QTest::newRow("no drive kind, no tab")
            << std::vector<TestDrive>{{'C', DriveKind::Fixed}, {'E', DriveKind::None}} << "c"
            << QStringList{"ImgFixedDisk"};
    }
    void tabsFollowTheDriveTable()
    {
        QFETCH(std::vector<TestDrive>, drives);
        QFETCH(QString, letters);
        QFETCH(QStringList, pictures);
        start(drives);
        // Comparing the whole string fixes the number and order of the tabs, which the loop below
        // relies on when it uses a picture's position as a tab index.
        QCOMPARE(tabLetters(), letters);
        for (int i = 0; i < pictures.size(); ++i) {
            // The cast gives null both for a component that is missing and for one that is not an
            // image, so it is checked before use.
            auto* img = dynamic_cast<TImage*>(w()->FindComponent(pictures[i]));
            QVERIFY(img);
            // The tab refers to the image's own graphic.
            QCOMPARE(tabs()->Tabs().Objects(i), static_cast<TObject*>(img->Picture().Graphic()));
        }
    }

    // Each tab is its letter plus 24 pixels; the picture hangs 6 pixels below
    // the tab's top and the letter starts 4 pixels after the picture.
    void tabContent()
    {
        start();
        struct Call {
            QRect r;
            int index;
            bool selected;
        };
        std::vector<Call> calls;
        // The original handler is kept before it is replaced. The wrapper records the arguments
        // and then passes them on, so the tabs are still drawn as usual and the screenshot has
        // something to show.
        auto draw = tabs()->OnDrawTab;
        tabs()->OnDrawTab = [&](TObject* s, TCanvas* c, QRect r, int i, bool sel) {
            calls.push_back({r, i, sel});
            draw(s, c, r, i, sel);
        };
        // grab() paints the widget at once, which fills calls. Both sides of the later comparisons
        // are brought to RGB32 because images of different formats do not compare as equal.
        const QImage shot = tabs()->Widget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QFont font = tabs()->Font().toQFont();
        QVERIFY(font.bold());
        const QFontMetrics fm(font);
        // One call per tab: a tab skipped or drawn twice during the single paint would change the
        // count.
        QCOMPARE(int(calls.size()), tabs()->Tabs().Count());
        for (const Call& call : calls) {
            const int i = call.index;
            const QString letter = tabs()->Tabs().Strings(i);
            QCOMPARE(call.r, tabs()->TabRect(i));
            QCOMPARE(call.r.top(), 0);
            // A letter 8 pixels wide gives a tab rectangle 32 pixels wide.
            QCOMPARE(call.r.width(), fm.horizontalAdvance(letter) + 24);
            QCOMPARE(call.selected, i == tabs()->TabIndex());

            // Objects() hands out the plain base type, so the cast goes down in two steps. Neither
            // step is checked at run time; it holds as long as the tab pictures are bitmaps.
            const auto* graphic = static_cast<const TBitmap*>(static_cast<const TGraphic*>(tabs()->Tabs().Objects(i)));
            const QImage picture = graphic->Image().convertToFormat(QImage::Format_RGB32);
            QCOMPARE(shot.copy(QRect(call.r.topLeft() + QPoint(0, 6), picture.size())), picture);

            // The letter as the canvas writes it: over the tab's colour, in
            // the tab set's font.
            const QColor face = call.selected ? tabs()->SelectedColor : tabs()->UnselectedColor;
            // The expected letter is painted separately with the same font, pen and background, so
            // the comparison does not depend on which font the machine provides.
            QImage text(fm.horizontalAdvance(letter), fm.height(), QImage::Format_RGB32);
            text.fill(face);
            {
                // The inner block ends the painter before the image is read below.
                QPainter p(&text);
                p.setFont(font);
                p.setPen(tabs()->Font().Color);
                // The y value is the baseline, so passing the ascent puts the top of the font's
                // line at row 0 of the image.
                p.drawText(0, fm.ascent(), letter);
            }
            // Row 0 of a tab behind carries the edge of the area above.
            const QRect probe(0, 1, text.width(), text.height() - 1);
            // The probe starts at row 1, so the same row is left out on both sides. The horizontal
            // shift is the picture's width plus the gap of 4.
            QCOMPARE(shot.copy(probe.translated(call.r.left() + picture.width() + 4, call.r.top())), text.copy(probe));
            // The outline is drawn after the content, over its edge rows.
            const QRgb black = qRgb(0, 0, 0);
            // right() is the last column inside the rectangle, so both end columns are left out.
            // With left 10 and width 32, right() is 41 and x runs from 11 to 40.
            for (int x = call.r.left() + 1; x < call.r.right(); ++x) {
                QCOMPARE(shot.pixel(x, tabs()->Height() - 2), black);
                // The selected tab has no line along its top, which leaves it open to the area
                // above; a tab behind is closed off there.
                if (!call.selected) QCOMPARE(shot.pixel(x, 0), black);
            }
        }
        QCOMPARE(tabs()->SelectedColor, clBtnFace());
        QCOMPARE(tabs()->UnselectedColor, clWindow());
    }

    // The tree's drive letter is upper case at start, the tabs' lower case.
    void startUpSelection_data()
    {
        // The rows differ in which drive comes first in the list, as that is where the viewer
        // starts. For F and A the expected tab is therefore not simply the one for C.
        QTest::addColumn<std::vector<TestDrive>>("drives");
        QTest::addColumn<QString>("selected");
        QTest::newRow("C") << usualDrives() << "c";
        QTest::newRow("F") << std::vector<TestDrive>{{'F', DriveKind::Remote}, {'C', DriveKind::Fixed}} << "f";
        QTest::newRow("A") << std::vector<TestDrive>{{'A', DriveKind::Removable}, {'C', DriveKind::Fixed}} << "a";
    }
    void startUpSelection()
    {
        QFETCH(std::vector<TestDrive>, drives);
        QFETCH(QString, selected);
        start(drives);
        QCOMPARE(w()->DirList->Drive(), selected[0].toUpper());
        QCOMPARE(tabs()->TabIndex(), tabLetters().indexOf(selected));
        // The tab set's description repeats the selected letter for screen readers and has to be
        // right from the start, before any click.
        QCOMPARE(tabs()->Widget()->accessibleDescription(), selected);
        QCOMPARE(Screen->Cursor(), int(crDefault));
    }

    // Two neighbours share a corner at the top; it belongs to the one drawn
    // over it, the one nearer the selected tab.
    void sharedCornerGoesToTheTabInFront_data()
    {
        QTest::addColumn<int>("front");
        QTest::addColumn<int>("left");  // the corner between this tab and the next
        QTest::addColumn<int>("expected");
        // With tab 0 selected, the corner between tabs 1 and 2 belongs to tab 1. With tab 3
        // selected, the same corner belongs to tab 2.
        QTest::newRow("right of the selected tab") << 0 << 1 << 1;
        QTest::newRow("left of the selected tab") << 3 << 1 << 2;
    }
    void sharedCornerGoesToTheTabInFront()
    {
        QFETCH(int, front);
        QFETCH(int, left);
        QFETCH(int, expected);
        // C comes first, so the viewer starts on tab 0; E, F and G follow as tabs 1 to 3. All of
        // them are readable, so no click is refused.
        start({{'C', DriveKind::Fixed}, {'E', DriveKind::Fixed}, {'F', DriveKind::Fixed}, {'G', DriveKind::Fixed}});
        if (tabs()->TabIndex() != front) clickTab(front);
        QCOMPARE(tabs()->TabIndex(), front);
        // The point lies 4 pixels past the right edge of the left tab's rectangle, close to the
        // top. In the first row it still picks that tab, so the area that takes clicks reaches
        // beyond TabRect().
        QTest::mouseClick(tabs()->Widget(), Qt::LeftButton, {}, QPoint(tabs()->TabRect(left).right() + 4, 1));
        QCOMPARE(tabs()->TabIndex(), expected);
    }

    void clickOnTheSelectedTabDoesNothing()
    {
        start();
        // The file is added once the viewer is already running, so the list has to be updated
        // before the file can be selected.
        fx->makeFile('C', "pictures/a.bmp", tinyBmp());
        w()->FileList->Update();
        fx->select("a.bmp");
        int changes = 0, treeChanges = 0;
        // Both handlers are wrapped rather than replaced. If a click did get through, the normal
        // drive change would still run and show up in the snapshot as well.
        auto change = tabs()->OnChange;
        tabs()->OnChange = [&](TObject* s, int t, bool& allow) {
            ++changes;
            change(s, t, allow);
        };
        auto treeChange = w()->DirList->OnChange;
        w()->DirList->OnChange = [&](TObject* s) {
            ++treeChanges;
            treeChange(s);
        };
        const Seen before = seen();
        // Cleared after the set-up, so that what is found later comes from the clicks alone.
        Screen->history.clear();
        const int c = tabOf('c');
        QCOMPARE(tabs()->TabIndex(), c);
        clickTab(c);
        // The helper sends an ordinary click ahead of the double click, so both kinds of event
        // reach the selected tab.
        QTest::mouseDClick(tabs()->Widget(), Qt::LeftButton, {}, tabs()->TabRect(c).center());
        QCOMPARE(changes, 0);
        QCOMPARE(treeChanges, 0);
        // No cursor change at all means that the drive was not even asked, since asking happens
        // under the busy cursor.
        QVERIFY(Screen->history.empty());
        QCOMPARE(tabs()->TabIndex(), c);
        compareSeen(seen(), before);
        QVERIFY(fx->boxes.empty());
    }

    // An empty card reader: asked under the busy cursor, refused in silence.
    void unreadableDriveIsRefused()
    {
        start();
        fx->makeFile('C', "pictures/a.bmp", tinyBmp());
        w()->FileList->Update();
        fx->select("a.bmp");
        // The preview has to be showing beforehand; otherwise the snapshot could not tell whether
        // the refused change had hidden it.
        QVERIFY(w()->Image->Visible());
        const Seen before = seen();
        const int c = tabOf('c');
        Screen->history.clear();
        clickTab(tabOf('d'));
        QCOMPARE(tabs()->TabIndex(), c);
        // The whole sequence is compared: busy once, then back to normal, with no second attempt
        // in between.
        QCOMPARE(Screen->history, (std::vector<int>{crHourGlass, crDefault}));
        compareSeen(seen(), before);
        QVERIFY(fx->boxes.empty());
    }

    void readableDriveMovesEverything()
    {
        start();
        fx->makeFile('C', "pictures/a.bmp", tinyBmp());
        // Drive A gets one picture, one text file and one folder, and only the picture is expected
        // in the list.
        fx->makeFile('A', "Scan.bmp", tinyBmp());
        fx->makeFile('A', "notes.txt");
        QDir().mkpath(fx->folder('A') + "/old");
        w()->FileList->Update();
        fx->select("a.bmp");
        QVERIFY(w()->Image->Visible() && w()->MnuFileOpen->Enabled());
        Screen->history.clear();
        clickTab(tabOf('a'));
        QCOMPARE(tabs()->TabIndex(), tabOf('a'));
        QCOMPARE(w()->DirList->Directory(), QString("a:\\"));
        // The list's letter case is left open here, while the tree must show the tab's lower case
        // letter.
        QCOMPARE(w()->FileList->Directory().toLower(), QString("a:\\"));
        QCOMPARE(w()->FileList->Items(), QStringList{"Scan.bmp"});
        // The selection on the old drive must not survive as an index into the new list. With
        // nothing selected, the preview is hidden and both ways to open a file are disabled.
        QCOMPARE(w()->FileList->ItemIndex(), -1);
        QCOMPARE(w()->StatusBar->Caption(), QString("a:\\"));
        QVERIFY(!w()->Image->Visible());
        QVERIFY(!w()->MnuFileOpen->Enabled() && !w()->BtnOpen->Enabled());
        QCOMPARE(rtl::Dos::instance().currentDrive(), QChar('A'));
        // The canonical path is used because the process's directory is reported with symbolic
        // links resolved, and the fixture's folder may be reached through one.
        QCOMPARE(QDir::currentPath(), QDir(fx->folder('A')).canonicalPath());
        // Just the two ends are checked, as the cursor may be set more than once while the tree
        // and the list are being read.
        QCOMPARE(Screen->history.front(), int(crHourGlass));
        QCOMPARE(Screen->history.back(), int(crDefault));
        QCOMPARE(Screen->Cursor(), int(crDefault));
        QVERIFY(fx->boxes.empty());
    }

    // Each drive keeps its own current directory.
    void comingBackShowsTheDirectoryLastShown()
    {
        start();
        QDir().mkpath(fx->folder('C') + "/pictures/Holiday");
        fx->makeFile('C', "pictures/Holiday/beach.bmp", tinyBmp());
        QDir().mkpath(fx->folder('A') + "/Scans");
        // The folder on disk is called Holiday; the lower case path still finds it, and this
        // spelling is what the tree shows on return.
        w()->DirList->SetDirectory("c:\\pictures\\holiday");
        clickTab(tabOf('a'));
        QCOMPARE(w()->DirList->Directory(), QString("a:\\"));
        w()->DirList->SetDirectory("a:\\scans");
        // Drive A has been left in its own subfolder by now, so returning to C and then to A shows
        // that the two directories are remembered separately.
        clickTab(tabOf('c'));
        QCOMPARE(w()->DirList->Directory(), QString("c:\\pictures\\holiday"));
        QCOMPARE(w()->FileList->Items(), QStringList{"beach.bmp"});
        QCOMPARE(w()->StatusBar->Caption(), QString("c:\\pictures\\holiday"));
        clickTab(tabOf('a'));
        QCOMPARE(w()->DirList->Directory(), QString("a:\\scans"));
        QCOMPARE(tabs()->TabIndex(), tabOf('a'));
    }

    // The probe passes but the drive cannot be entered: the error box says
    // so and the old tab stays.
    void errorWhileMovingKeepsTheOldTab()
    {
        start();
        const QString f = fx->folder('F');
        // The drive's folder is replaced by a plain file of the same name. The drive still answers
        // a size query, but there is no directory to enter.
        QVERIFY(QDir(f).removeRecursively());
        QFile file(f);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // Makes sure the probe really passes, since otherwise the click would be refused in
        // silence and a different path would be tested. Drives are numbered from A as 1, so F is
        // 6.
        QVERIFY(rtl::Dos::instance().diskSize(6) >= 0);
        const Seen before = seen();
        clickTab(tabOf('f'));
        QCOMPARE(tabs()->TabIndex(), tabOf('c'));
        QCOMPARE(fx->boxes.size(), size_t(1));
        QCOMPARE(fx->boxes[0].title, QString("Picture Viewer"));
        // Just the start of the message is fixed; whatever follows it may vary.
        QVERIFY2(fx->boxes[0].text.startsWith("Drive f: is not ready"), qPrintable(fx->boxes[0].text));
        QCOMPARE(Screen->Cursor(), int(crDefault));
        // The failure comes after the move has begun, so this also shows that the process's
        // directory, the emulated drive and the file list are as they were.
        compareSeen(seen(), before);
    }

    void changeCheck_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<bool>("allow");
        QTest::addColumn<bool>("raises");
        QTest::addColumn<int>("asked");   // OnChange calls
        QTest::addColumn<int>("result");
        // With four tabs the valid values run from -1, meaning no tab, to 3. So -2 and 4 are the
        // nearest values outside, and they must raise before the handler is asked.
        QTest::newRow("equal value") << 1 << 1 << true << false << 0 << 1;
        QTest::newRow("allowed") << 1 << 3 << true << false << 1 << 3;
        QTest::newRow("refused") << 1 << 3 << false << false << 1 << 1;
        QTest::newRow("to none") << 1 << -1 << true << false << 1 << -1;
        QTest::newRow("from none") << -1 << 0 << true << false << 1 << 0;
        QTest::newRow("below -1") << 1 << -2 << true << true << 0 << 1;
        QTest::newRow("past the last") << 1 << 4 << true << true << 0 << 1;
    }
    void changeCheck()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(bool, allow);
        QFETCH(bool, raises);
        QFETCH(int, asked);
        QFETCH(int, result);
        start();
        std::vector<int> newTabs;
        bool allowNow = true;
        // Takes the place of the viewer's own handler, so no drive is changed and the tab set is
        // tested by itself. The permission must arrive as true, so that a handler which leaves it
        // alone allows the change.
        tabs()->OnChange = [&](TObject* s, int t, bool& a) {
            QCOMPARE(s, static_cast<TObject*>(tabs()));
            QVERIFY(a);
            newTabs.push_back(t);
            a = allowNow;
        };
        // Moving to the starting tab may itself call the handler, as it does for -1. It is
        // therefore allowed here, and the record is cleared before the step under test.
        tabs()->SetTabIndex(from);
        newTabs.clear();
        allowNow = allow;
        if (raises)
            QVERIFY_THROWS_EXCEPTION(std::exception, tabs()->SetTabIndex(to));
        else
            tabs()->SetTabIndex(to);
        QCOMPARE(int(newTabs.size()), asked);
        if (asked) QCOMPARE(newTabs[0], to);
        QCOMPARE(tabs()->TabIndex(), result);
    }

    // Only the left button picks a tab; the second of two quick clicks (near
    // a shared edge) arrives as a double click and picks one too.
    void whatPicksATab()
    {
        start();
        const QPoint c = tabs()->TabRect(tabOf('f')).center();
        // Built by hand so that the double click arrives alone; QTest::mouseDClick would send a
        // normal press first, and that press would already pick the tab.
        QMouseEvent dbl(QEvent::MouseButtonDblClick, c, tabs()->Widget()->mapToGlobal(c), Qt::LeftButton,
                        Qt::LeftButton, {});
        QApplication::sendEvent(tabs()->Widget(), &dbl);
        QCOMPARE(tabs()->TabIndex(), tabOf('f'));
        clickTab(tabOf('c'));
        QTest::mouseClick(tabs()->Widget(), Qt::RightButton, {}, tabs()->TabRect(tabOf('a')).center());
        QTest::mouseClick(tabs()->Widget(), Qt::MiddleButton, {}, tabs()->TabRect(tabOf('a')).center());
        QCOMPARE(tabs()->TabIndex(), tabOf('c'));
        // Between the tabs and the arrows there is nothing to pick.
        QTest::mouseClick(tabs()->Widget(), Qt::LeftButton, {}, QPoint(tabs()->Width() - 5, 5));
        QCOMPARE(tabs()->TabIndex(), tabOf('c'));
    }

    // Twenty-six drives do not fit: the arrows scroll, one tab at a time, no
    // further than needed to show the last tab.
    void tabsThatDoNotFitScroll()
    {
        std::vector<TestDrive> drives;
        // C is pushed first to make it the starting drive, and A and B are added last. Sorted, a
        // is tab 0, b is 1, c is 2 and z is 25. Odd and even letters merely alternate between two
        // kinds.
        for (char c = 'C'; c <= 'Z'; ++c) drives.push_back({c, c % 2 ? DriveKind::Fixed : DriveKind::Remote});
        drives.push_back({'A', DriveKind::Removable});
        drives.push_back({'B', DriveKind::Removable});
        start(drives);
        TTabSet* t = tabs();
        QCOMPARE(t->Tabs().Count(), 26);
        QVERIFY(t->Scrolling());
        QCOMPARE(t->FirstIndex(), 0);
        QCOMPARE(t->TabIndex(), 2);
        QVERIFY(t->TabRect(25).isEmpty());
        const QRect firstRect = t->TabRect(0);
        auto press = [&](const QRect& r) { QTest::mouseClick(t->Widget(), Qt::LeftButton, {}, r.center()); };

        // Already at the first tab, so the left arrow must do nothing instead of going below 0.
        press(t->ScrollLeftRect());
        QCOMPARE(t->FirstIndex(), 0);
        press(t->ScrollRightRect());
        QCOMPARE(t->FirstIndex(), 1);
        QVERIFY(t->TabRect(0).isEmpty());
        // The first visible tab starts where tab 0 did, so scrolling moves the tabs by whole
        // positions.
        QCOMPARE(t->TabRect(1).left(), firstRect.left());
        // A click picks the tab under the mouse, scrolled or not.
        clickTab(4);
        QCOMPARE(t->TabIndex(), 4);
        QCOMPARE(w()->DirList->Drive().toUpper(), QChar('E'));

        // Forty presses are more than the 25 steps that 26 tabs could ever allow, so the scrolling
        // has surely reached its end.
        for (int i = 0; i < 40; ++i) press(t->ScrollRightRect());
        const int last = t->FirstIndex();
        QVERIFY(last > 1 && last < 25);
        QVERIFY(!t->TabRect(25).isEmpty());
        QVERIFY(t->TabRect(25).right() < t->ScrollLeftRect().left());
        // One step back hides the last tab again, which proves that the end position was the
        // smallest one that shows it.
        t->SetFirstIndex(last - 1);
        QVERIFY(t->TabRect(25).isEmpty());

        // The wheel scrolls too.
        QWheelEvent up(QPointF(20, 10), t->Widget()->mapToGlobal(QPointF(20, 10)), {}, QPoint(0, 120), Qt::NoButton,
                       {}, Qt::NoScrollPhase, false);
        // An angle of 120 is one notch of a usual wheel. Turned up, it moves one tab back, from
        // last - 1 to last - 2.
        QApplication::sendEvent(t->Widget(), &up);
        QCOMPARE(t->FirstIndex(), last - 2);

        // A tab chosen by code comes into view.
        t->SetTabIndex(25);
        QVERIFY(!t->TabRect(25).isEmpty());
        QCOMPARE(w()->DirList->Drive().toUpper(), QChar('Z'));
        t->SetTabIndex(0);
        // Tab 0 can be in view only when it is the first one shown, so selecting it must scroll
        // all the way back.
        QCOMPARE(t->FirstIndex(), 0);

        // Held down, an arrow repeats until it is let go.
        QTest::mousePress(t->Widget(), Qt::LeftButton, {}, t->ScrollRightRect().center());
        // The press alone accounts for one step, so reaching 3 needs repeats. The macro keeps the
        // event loop running while it waits, which lets them happen.
        QTRY_VERIFY(t->FirstIndex() >= 3);
        QTest::mouseRelease(t->Widget(), Qt::LeftButton, {}, t->ScrollRightRect().center());
        const int held = t->FirstIndex();
        // Time for several more events to arrive: a repeat that outlived the release would move
        // the position on.
        QTest::qWait(300);
        QCOMPARE(t->FirstIndex(), held);

        // Room for all: no arrows, nothing scrolled away.
        const int menuBar = w()->Widget()->height() - w()->ClientHeight();
        w()->Widget()->resize(1400, w()->ClientHeight() + menuBar);
        QCoreApplication::processEvents();
        QCOMPARE(t->Width(), 1400);
        QVERIFY(!t->Scrolling());
        QCOMPARE(t->FirstIndex(), 0);
        QVERIFY(!t->TabRect(25).isEmpty());
    }

    // A drawing handler that raises is reported after the paint, once.
    void raisingDrawHandlerIsReportedOnce()
    {
        start();
        tabs()->OnDrawTab = [](TObject*, TCanvas*, QRect, int, bool) { throw rtl::Exception("Cannot draw"); };
        // Two paints fail before the event loop runs, yet a single box may come of them. The box
        // appears later than the paint, hence the waiting comparison that follows.
        tabs()->Repaint();
        tabs()->Repaint();
        QTRY_COMPARE(fx->boxes.size(), size_t(1));
        // The handler still raises, so this further failing paint shows that the report is not
        // repeated even after the first box has been dealt with.
        tabs()->Repaint();
        QCoreApplication::processEvents();
        QCOMPARE(fx->boxes.size(), size_t(1));
        QCOMPARE(fx->boxes[0].text, QString("Cannot draw."));
        QCOMPARE(fx->boxes[0].title, QString("Picture Viewer"));
    }

    // Screen readers see a page tab list with one page tab per drive.
    void accessibleTabs()
    {
        start();
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(tabs()->Widget());
        QVERIFY(list);
        QCOMPARE(list->role(), QAccessible::PageTabList);
        QCOMPARE(list->text(QAccessible::Name), tabs()->Widget()->accessibleName());
        QCOMPARE(list->childCount(), 4);
        for (int i = 0; i < list->childCount(); ++i) {
            QAccessibleInterface* tab = list->child(i);
            QVERIFY(tab && tab->isValid());
            QCOMPARE(tab->role(), QAccessible::PageTab);
            QCOMPARE(tab->text(QAccessible::Name), tabs()->Tabs().Strings(i));
            QCOMPARE(bool(tab->state().selected), i == tabs()->TabIndex());
            QCOMPARE(tab->parent(), list);
            QCOMPARE(list->indexOfChild(tab), i);
            // Sizes alone are compared because the accessible rectangle is in screen coordinates
            // and TabRect() is relative to the widget.
            QCOMPARE(tab->rect().size(), tabs()->TabRect(i).size());
        }
        QCOMPARE(list->text(QAccessible::Description), QString("c"));
        // Pressing a tab is a click on it.
        QAccessibleInterface* a = list->child(tabOf('a'));
        QAccessibleActionInterface* action = a->actionInterface();
        QVERIFY(action);
        action->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(tabs()->TabIndex(), tabOf('a'));
        QCOMPARE(w()->DirList->Directory(), QString("a:\\"));
        // Asks the same object that was fetched before the press, so its state must be worked out
        // when asked and not remembered from its creation.
        QVERIFY(a->state().selected);
        QVERIFY(!list->child(tabOf('c'))->state().selected);
        QCOMPARE(list->text(QAccessible::Description), QString("a"));
        // The refused drive stays unselected.
        list->child(tabOf('d'))->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(tabs()->TabIndex(), tabOf('a'));
    }
};

int main(int argc, char** argv)
{
    // The application object has to exist before any widget is created, and the viewer's widgets
    // are first made in start(). The exit code is the number of failed tests, so 0 means success.
    QApplication app(argc, argv);
    DriveTabsTest t;
    return QTest::qExec(&t, argc, argv);
}

#include "drivetabs_test.moc"
