// The main window's layout, menu, tool bar buttons and the layer's rules
// (alignment, shortcuts, the error report, the form loader).
#include "viewer_fixture.h"
#include "rtl/exception.h"
#include "vcl/formloader.h"
#include <QApplication>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTreeWidget>

using namespace vcl;

// Two Qt Test objects run one after the other from main(), sharing one QApplication. The first
// drives the main window with clicks, keys and resizes, then compares the components' state with
// that of the Qt widgets and actions behind them. A new fixture is built before each test function
// or data row and dropped after it, so a toggled option or a terminated application does not reach
// the next one. Calls to help, the shell and message boxes are read back from lists in that
// fixture. The second object feeds short texts to the form loader and the art parser and checks
// what they report.
class MainWindowTest : public QObject {
    Q_OBJECT

    TControl* control(const QString& name) { return dynamic_cast<TControl*>(fx->wnd()->FindComponent(name)); }
    // Set only between init() and cleanup(); control() and the tests dereference it without a
    // check.
    std::unique_ptr<ViewerFixture> fx;

private Q_SLOTS:
    // Qt Test calls this before each data row as well as each plain test, so every layout row
    // starts again from the designed size.
    void init() { fx = std::make_unique<ViewerFixture>(); }
    void cleanup() { fx.reset(); }

    // The client area grows by 200 x 100. The three bars, 24 + 20 + 20 high, keep their height, so
    // Panel1 takes all the extra: 364 - 64 = 300 becomes 464 - 64 = 400. Across, DirList and
    // FileList keep 135 + 121 = 256, and ImageScrollBox gets the rest: 556 - 256 = 300 becomes 756
    // - 256 = 500. Positions are relative to the parent, which is why SizeBar also starts at 0, 0.
    void layout_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("designed");
        QTest::addColumn<QRect>("enlarged");  // client area 756 x 464
        QTest::newRow("ToolBar") << "ToolBar" << QRect(0, 0, 556, 24) << QRect(0, 0, 756, 24);
        QTest::newRow("Panel1") << "Panel1" << QRect(0, 24, 556, 300) << QRect(0, 24, 756, 400);
        QTest::newRow("DriveTabs") << "DriveTabs" << QRect(0, 324, 556, 20) << QRect(0, 424, 756, 20);
        QTest::newRow("StatusBar") << "StatusBar" << QRect(0, 344, 556, 20) << QRect(0, 444, 756, 20);
        QTest::newRow("SizeBar") << "SizeBar" << QRect(0, 0, 556, 20) << QRect(0, 0, 756, 20);
        QTest::newRow("DirList") << "DirList" << QRect(0, 20, 135, 280) << QRect(0, 20, 135, 380);
        QTest::newRow("FileList") << "FileList" << QRect(135, 20, 121, 280) << QRect(135, 20, 121, 380);
        QTest::newRow("ImageScrollBox") << "ImageScrollBox" << QRect(256, 20, 300, 280) << QRect(256, 20, 500, 380);
        QTest::newRow("BtnOpen") << "BtnOpen" << QRect(9, 2, 20, 20) << QRect(9, 2, 20, 20);
        QTest::newRow("BtnHelp") << "BtnHelp" << QRect(125, 2, 20, 20) << QRect(125, 2, 20, 20);
    }
    void layout()
    {
        QFETCH(QString, name);
        QFETCH(QRect, designed);
        QFETCH(QRect, enlarged);
        TMainWnd* w = fx->wnd();
        QCOMPARE(w->ClientWidth(), 556);
        QCOMPARE(w->ClientHeight(), 364);
        QCOMPARE(w->Caption(), QString("Picture Viewer"));
        QCOMPARE(control(name)->BoundsRect(), designed);
        // The component's own bounds and the Qt geometry are held separately, so both must match
        // the design.
        QCOMPARE(control(name)->Widget()->geometry(), designed);
        // The widget is taller than the client area by this much. It has to be added to the new
        // height, or the client area would end up short of 464.
        const int menuBar = w->Widget()->height() - w->ClientHeight();
        w->Widget()->resize(756, 464 + menuBar);
        // Lets pending resize and layout events run before the new bounds are read.
        QCoreApplication::processEvents();
        QCOMPARE(w->ClientWidth(), 756);
        QCOMPARE(control(name)->BoundsRect(), enlarged);
    }

    void hiddenImagesAndStartState()
    {
        TMainWnd* w = fx->wnd();
        for (TImage* i : {w->ImgFloppyDisk, w->ImgFixedDisk, w->ImgNetworkDisk, w->ImgCDROM, w->ImgRAMDisk,
                          w->ImgUnknownDisk}) {
            QVERIFY(!i->Visible());
            // Qt's isVisible() is also false while a parent is hidden, so the component's own flag
            // is checked as well.
            QVERIFY(!i->Widget()->isVisible());
            QCOMPARE(i->Picture().Width(), 16);
            QCOMPARE(i->Picture().Height(), 9);
        }
        QVERIFY(w->BtnToolbar->Down());
        QVERIFY(w->BtnSizebar->Down());
        QVERIFY(!w->BtnZoom->Down());
        QVERIFY(w->MnuOptToolbar->Checked() && w->MnuOptSizebar->Checked());
        QVERIFY(w->MnuOptIcons->Checked() && w->MnuOptBitmaps->Checked() && w->MnuOptMetafiles->Checked());
        QVERIFY(!w->MnuOptZoom->Checked());
        QCOMPARE(w->BtnSizebar->Hint(), QString("Sze bar"));
        QCOMPARE(w->BtnOpen->Widget()->toolTip(), QString("Open file"));
        QVERIFY(!AboutBox->Widget()->isVisible());
    }

    void menuStructure()
    {
        TMainWnd* w = fx->wnd();
        QStringList top;
        for (TMenuItem* i : w->MainMenu1->Items()) top << i->Caption();
        QCOMPARE(top, QStringList({"&File", "&Options", "&Help"}));
        QStringList options;
        // Caption and shortcut are joined with a bar so that one list checks both; a separator has
        // no shortcut and comes out as "-|".
        for (TMenuItem* i : w->MnuOptions->Items()) options << i->Caption() + "|" + i->ShortCut().text;
        QCOMPARE(options, QStringList({"&Icons|Ctrl+I", "&Bitmaps|Ctrl+B", "&Metafiles|Ctrl+M", "-|",
                                       "&Tool bar|Ctrl+T", "&Size bar|Ctrl+S", "-|", "&Zoom|Ctrl+Z"}));
        QStringList help;
        for (TMenuItem* i : w->MnuHelp->Items()) help << i->Caption();
        QCOMPARE(help, QStringList({"&Index", "-", "&Menu commands", "&Tool bar, Size bar and Status bar",
                                    "&Selecting, Viewing and Opening files", "-", "&About..."}));
        // The menu shows the shortcut beside the caption.
        QCOMPARE(w->MnuFileExit->Action()->text(), QString("E&xit\tAlt+X"));
        // The check mark has to reach the QAction, since that is what the menu draws; Checked()
        // alone would not show it.
        QVERIFY(w->MnuOptIcons->Action()->isChecked());
    }

    // The menus drop down in the bar's font, not in the desktop's.
    void menusInTheBarsFont()
    {
        TMainWnd* w = fx->wnd();
        w->Widget()->show();
        QVERIFY(QTest::qWaitForWindowExposed(w->Widget()));
        const QFont bar = w->Widget()->findChild<QMenuBar*>()->font();
        for (TMenuItem* top : w->MainMenu1->Items()) {
            QMenu* m = top->Action()->menu();
            QVERIFY(m);
            // popup() returns at once, unlike exec(), so the font can be read while the menu is
            // open.
            m->popup(QPoint(0, 0));
            QCOMPARE(m->font(), bar);
            m->hide();
        }
    }

    // Each shortcut runs its handler whichever control has the focus.
    void shortcutsFromAnyFocus_data()
    {
        QTest::addColumn<QString>("focus");
        QTest::newRow("tree") << "DirList";
        QTest::newRow("list") << "FileList";
        QTest::newRow("pane") << "ImageScrollBox";
    }
    void shortcutsFromAnyFocus()
    {
        // The steps build on each other within a row: zoom starts off and the bars and the three
        // file kinds start on, so one key press flips each. Alt+X comes last because it terminates
        // the application.
        QFETCH(QString, focus);
        TMainWnd* w = fx->wnd();
        QWidget* target = control(focus)->Widget();
        target->setFocus();
        QTest::keyClick(target, Qt::Key_Z, Qt::ControlModifier);
        QVERIFY(w->Image->Stretch());
        QVERIFY(w->MnuOptZoom->Checked() && w->BtnZoom->Down());
        QTest::keyClick(target, Qt::Key_T, Qt::ControlModifier);
        QVERIFY(!w->ToolBar->Visible());
        QTest::keyClick(target, Qt::Key_S, Qt::ControlModifier);
        QVERIFY(!w->SizeBar->Visible());
        QTest::keyClick(target, Qt::Key_I, Qt::ControlModifier);
        // With icons off their pattern is gone but the semicolon after it stays. Once all three
        // kinds are off, the mask is completely empty.
        QCOMPARE(w->FileList->Mask(), QString(";*.bmp;*.wmf"));
        QTest::keyClick(target, Qt::Key_B, Qt::ControlModifier);
        QTest::keyClick(target, Qt::Key_M, Qt::ControlModifier);
        QCOMPARE(w->FileList->Mask(), QString(""));
        QTest::keyClick(target, Qt::Key_F1);
        QCOMPARE(fx->help.calls.size(), size_t(1));
        QCOMPARE(fx->help.calls[0].command, win::HELP_INDEX);
        QTest::keyClick(target, Qt::Key_X, Qt::AltModifier);
        QVERIFY(Application->Terminated());
    }

    // While Open is disabled Enter reaches the focused control; enabled, the
    // menu takes it from anywhere.
    void enterFollowsOpensEnabledState()
    {
        fx->makeFile('C', "pictures/a.bmp", tinyBmp());
        TMainWnd* w = fx->wnd();
        // The file is created after the window, so the list has to be updated before a.bmp can be
        // selected in it.
        w->FileList->Update();
        char seen = 0;
        auto old = w->FileList->OnKeyPress;
        // Wraps the original handler instead of replacing it, so the window still reacts as usual.
        // The lambda refers to locals of this function and is valid only while it runs.
        w->FileList->OnKeyPress = [&](TObject* s, char& k) { seen = k; old(s, k); };
        w->FileList->Widget()->setFocus();
        QTest::keyClick(w->FileList->Widget(), Qt::Key_Return);
        // Enter arrives as a carriage return, character 13, and with Open disabled nothing is
        // launched.
        QCOMPARE(seen, char(13));
        QVERIFY(fx->shell.calls.empty());
        fx->select("a.bmp");
        QVERIFY(w->MnuFileOpen->Enabled());
        // Cleared so that a zero further down proves the list received no key this time.
        seen = 0;
        w->DirList->Widget()->setFocus();
        QTest::keyClick(w->DirList->Widget(), Qt::Key_Return);
        QCOMPARE(fx->shell.calls.size(), size_t(1));
        QTest::keyClick(w->FileList->Widget(), Qt::Key_Return);
        QCOMPARE(seen, char(0));  // taken by the menu before the list saw it
        QCOMPARE(fx->shell.calls.size(), size_t(2));
        // Alt alone puts the keyboard in the menu bar; then Enter and the
        // shortcuts are the bar's.
        QMenuBar* bar = w->Menu()->Bar();
        const QRect title = bar->actionGeometry(bar->actions().first());
        // Taken before the bar has the keyboard, as the picture to compare the marked title with.
        const QImage plain = bar->grab(title).toImage();
        // Press and release with no other key in between is what makes this Alt alone and not the
        // start of a shortcut.
        QTest::keyPress(w->FileList->Widget(), Qt::Key_Alt);
        QTest::keyRelease(w->FileList->Widget(), Qt::Key_Alt, Qt::AltModifier);
        // Retries for a while, because the focus may move only after further events have run.
        QTRY_COMPARE(QApplication::focusWidget(), bar);
        QVERIFY2(bar->grab(title).toImage() != plain, "the title the keyboard is on is marked");
        QTest::keyClick(bar, Qt::Key_Z, Qt::ControlModifier);
        QTest::keyClick(bar, Qt::Key_Return);
        // Still two launches: this Enter opened the menu under the marked title and not the
        // selected file, and Ctrl+Z left zoom alone.
        QCOMPARE(fx->shell.calls.size(), size_t(2));
        QVERIFY(!w->MnuOptZoom->Checked());
        QVERIFY(bar->activeAction() && bar->activeAction()->menu() && bar->activeAction()->menu()->isVisible());
        bar->activeAction()->menu()->close();
    }

    void speedButtonGroups()
    {
        TMainWnd* w = fx->wnd();
        // A plain button never stays down.
        w->BtnOpen->SetDown(true);
        QVERIFY(!w->BtnOpen->Down());
        // Clicking a grouped button flips Down first, then the handler writes
        // the same value back.
        QTest::mouseClick(w->BtnZoom->Widget(), Qt::LeftButton);
        QVERIFY(w->BtnZoom->Down());
        QVERIFY(w->Image->Stretch());
        QTest::mouseClick(w->BtnZoom->Widget(), Qt::LeftButton);
        QVERIFY(!w->BtnZoom->Down());
        QVERIFY(!w->Image->Stretch());
        // Buttons in other groups do not move.
        QVERIFY(w->BtnToolbar->Down() && w->BtnSizebar->Down());
        // A disabled button takes no clicks.
        int calls = 0;
        // The counter stands in for the real handler, so a click that got through would show. The
        // Enabled() check below makes sure the zero is due to the button being disabled.
        w->BtnOpen->OnClick = [&](TObject*) { ++calls; };
        QVERIFY(!w->BtnOpen->Enabled());
        QTest::mouseClick(w->BtnOpen->Widget(), Qt::LeftButton);
        QCOMPARE(calls, 0);
    }

    // A glyph is two 16 x 16 pictures side by side, the left for an enabled button and the right
    // for a disabled one. The bottom left pixel of the whole strip gives the transparent colour
    // for both halves. For a disabled button, pixel (3, 5) of the current glyph is therefore
    // compared with (19, 5) of the strip.
    void glyphTransparency()
    {
        TMainWnd* w = fx->wnd();
        for (TSpeedButton* b : {w->BtnOpen, w->BtnExit, w->BtnToolbar, w->BtnSizebar, w->BtnZoom, w->BtnHelp}) {
            QCOMPARE(b->Glyph().size(), QSize(32, 16));
            const QRgb key = b->Glyph().pixel(0, 15);
            QVERIFY(key == qRgb(128, 0, 128) || key == qRgb(128, 128, 0));
            QImage g = b->CurrentGlyph();
            QCOMPARE(g.size(), QSize(16, 16));
            int clear = 0, opaque = 0;
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x) {
                    bool isKey = b->Glyph().pixel(x + (b->Enabled() ? 0 : 16), y) == key;
                    // Checked both ways: a key coloured pixel must be fully transparent, and no
                    // other pixel may be.
                    QCOMPARE(qAlpha(g.pixel(x, y)) == 0, isKey);
                    (isKey ? clear : opaque)++;
                }
            // Guards against a glyph that is all background or has no background; the two counts
            // add up to 256.
            QVERIFY(clear > 0 && opaque > 20);
        }
    }

    void throwingHandlerShowsErrorBox()
    {
        TMainWnd* w = fx->wnd();
        bool after = false;
        w->MnuOptZoom->OnClick = [&](TObject*) {
            throw rtl::Exception("Something went wrong");
            after = true;
        };
        w->DirList->Widget()->setFocus();
        QTest::keyClick(w->DirList->Widget(), Qt::Key_Z, Qt::ControlModifier);
        QVERIFY(!after);
        QCOMPARE(fx->boxes.size(), size_t(1));
        QCOMPARE(fx->boxes[0].title, QString("Picture Viewer"));
        // The box adds a full stop that the exception's text does not have.
        QCOMPARE(fx->boxes[0].text, QString("Something went wrong."));
        QCOMPARE(fx->boxes[0].icon, BoxIcon::Stop);
        // The program goes on.
        QTest::keyClick(w->DirList->Widget(), Qt::Key_T, Qt::ControlModifier);
        QVERIFY(!w->ToolBar->Visible());
    }

    void exitPathsSendOneHelpQuit_data()
    {
        QTest::addColumn<int>("route");
        QTest::newRow("menu") << 0;
        QTest::newRow("Alt+X") << 1;
        QTest::newRow("BtnExit") << 2;
        QTest::newRow("window close") << 3;
    }
    void exitPathsSendOneHelpQuit()
    {
        QFETCH(int, route);
        TMainWnd* w = fx->wnd();
        // The numbers are those of the data rows; each route must end in the same state.
        switch (route) {
        case 0: w->MnuFileExit->Action()->trigger(); break;
        case 1: QTest::keyClick(w->FileList->Widget(), Qt::Key_X, Qt::AltModifier); break;
        case 2: QTest::mouseClick(w->BtnExit->Widget(), Qt::LeftButton); break;
        case 3: w->Widget()->close(); break;
        }
        QVERIFY(Application->Terminated());
        QVERIFY(!w->Widget()->isVisible());
        // Leaving only marks the application as terminated and hides the window; the help quit
        // waits for Shutdown().
        QVERIFY(fx->help.calls.empty());
        Application->Shutdown();
        QCOMPARE(fx->help.calls.size(), size_t(1));
        QCOMPARE(fx->help.calls[0].command, win::HELP_QUIT);
        QCOMPARE(fx->help.calls[0].data, quint32(0));
        QCOMPARE(fx->help.calls[0].file, QString("Brisquel.hlp"));
        // A second Shutdown() must not send the quit again, so the count stays at one.
        Application->Shutdown();
        QCOMPARE(fx->help.calls.size(), size_t(1));
    }

    void accessibleNames()
    {
        TMainWnd* w = fx->wnd();
        QCOMPARE(w->StatusBar->Widget()->accessibleName(), w->StatusBar->Caption());
        QCOMPARE(w->BtnZoom->Widget()->accessibleDescription(), QString("Zoom"));
        // The cast relies on the button's widget being a QAbstractButton; its checked state is how
        // Qt's accessibility layer learns that the button is down.
        QVERIFY(static_cast<QAbstractButton*>(w->BtnToolbar->Widget())->isChecked());
    }
};

// The loader names file, line and word of what it cannot take.
class FormLoaderTest : public QObject {
    Q_OBJECT

    struct Dummy : TForm {
        explicit Dummy(TComponent* o) : TForm(o) {}
        void Handler(TObject*) {}
        // Its extra char& parameter makes it unfit for OnClick, which the "wrong signature" row
        // relies on.
        void KeyHandler(TObject*, char&) {}
        // Published in the table, so a form text that never declares P must be refused.
        TPanel* P = nullptr;
    };

private Q_SLOTS:
    // No ViewerFixture is used here, so the library is initialised once, before the first form is
    // made.
    void initTestCase() { InitializeLibrary(); }

    void errors_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("word");
        const QByteArray head = "F : Dummy {\n";
        QTest::newRow("unknown class") << head + "  P : TPanell {\n  }\n}\n" << 2 << "TPanell";
        QTest::newRow("unknown property") << head + "  P : TPanel {\n    Colour = clRed\n  }\n}\n" << 3 << "Colour";
        QTest::newRow("bad value") << head + "  P : TPanel {\n    Align = alMiddle\n  }\n}\n" << 3 << "alMiddle";
        // Properties that change nothing here still have their values checked.
        QTest::newRow("bad value of a kept-for-layout property")
            << head + "  P : TPanel {\n    Ctl3D = Maybe\n  }\n}\n" << 3 << "Maybe";
        // The reported word comes without the quotes around the value.
        QTest::newRow("bad number of a kept-for-layout property")
            << head + "  PixelsPerInch = \"ninety-six\"\n  P : TPanel {\n  }\n}\n" << 2 << "ninety-six";
        QTest::newRow("bad bounds") << head + "  P : TPanel {\n    Bounds = 1 2 abc 4\n  }\n}\n" << 3 << "abc";
        QTest::newRow("unknown handler") << head + "  P : TPanel {\n    OnClick = Nothing\n  }\n}\n" << 3 << "Nothing";
        QTest::newRow("wrong signature") << head + "  P : TPanel {\n    OnClick = KeyHandler\n  }\n}\n" << 3 << "KeyHandler";
        QTest::newRow("missing field") << head + "}\n" << 1 << "P";
        // The text ends inside P's block, and the error names the line and component that opened
        // it.
        QTest::newRow("unterminated") << head + "  P : TPanel {\n" << 2 << "P";
        QTest::newRow("bad picture") << head + "  P : TPanel {\n  }\n  I : TImage {\n    Picture = @Nope\n  }\n}\n" << 5 << "Nope";
    }
    void errors()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, line);
        QFETCH(QString, word);
        // Ties the names a form text may use to members of Dummy: handlers in the first list,
        // fields in the second.
        PublishedTable table{{published("Handler", &Dummy::Handler), published("KeyHandler", &Dummy::KeyHandler)},
                             {published("P", &Dummy::P)}};
        Dummy form(nullptr);
        try {
            loadForm(&form, "Dummy", table, text, "test.form");
            // Reached only if loadForm() returned without throwing, which is a failure for every
            // row.
            QFAIL("loaded");
        } catch (const EFormError& e) {
            QCOMPARE(e.file, QString("test.form"));
            QCOMPARE(e.line, line);
            QCOMPARE(e.word, word);
            QVERIFY(e.Message().startsWith(QString("test.form:%1:").arg(line)));
        }
    }

    // The size line is binding: the first bad text has the right size but an unknown letter, the
    // second promises two rows and gives one. In the icon loop, 64 is 2 x 32 and 144 is 3 x 48. 96
    // is a multiple of both and gets 32; 40 is a multiple of neither and gets 32 too.
    void art()
    {
        QImage img = parseArt("# two by one\nsize 2 1\ndepth 4\npixels\nrw\n", "x.art");
        QCOMPARE(img.pixel(0, 0), qRgb(255, 0, 0));
        QCOMPARE(img.pixel(1, 0), qRgb(255, 255, 255));
        QVERIFY_THROWS_EXCEPTION(rtl::Exception, parseArt("size 2 1\ndepth 4\npixels\nrz\n", "x.art"));
        QVERIFY_THROWS_EXCEPTION(rtl::Exception, parseArt("size 2 2\ndepth 4\npixels\nrr\n", "x.art"));
        // The program's icon is drawn at 32 and 48 pixels: each screen gets
        // the drawing that fits its pixels a whole number of times.
        for (const auto& [device, drawing] : {std::pair{32, 32}, {48, 48}, {64, 32}, {40, 32}, {96, 32}, {144, 48}})
            QCOMPARE(artFor("MainIcon", device).width(), drawing);
    }
};

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // qExec() returns non-zero when tests fail; combining with OR keeps a failure of the first
    // object even if the second passes.
    int status = 0;
    {
        // The inner block destroys this test object before the next one is created.
        MainWindowTest t;
        status |= QTest::qExec(&t, argc, argv);
    }
    {
        FormLoaderTest t;
        status |= QTest::qExec(&t, argc, argv);
    }
    return status;
}

#include "mainwindow_test.moc"
