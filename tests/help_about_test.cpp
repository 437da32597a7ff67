// The help commands (recorded and through the real help window) and the About
// box: its contents, its keys and where it appears.
#include "viewer_fixture.h"
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>

using namespace vcl;

namespace {

enum HelpRoute { F1, HelpButton, IndexItem, MenuItem, ToolbarItem, SelectItem };

void askForHelp(TMainWnd* w, HelpRoute route)
{
    switch (route) {
    case F1: QTest::keyClick(w->FileList->Widget(), Qt::Key_F1); break;
    case HelpButton: QTest::mouseClick(w->BtnHelp->Widget(), Qt::LeftButton); break;
    case IndexItem: w->MnuHelpIndex->Action()->trigger(); break;
    case MenuItem: w->MnuHelpMenu->Action()->trigger(); break;
    case ToolbarItem: w->MnuHelpToolbar->Action()->trigger(); break;
    case SelectItem: w->MnuHelpSelect->Action()->trigger(); break;
    }
}

void helpRoutes()
{
    QTest::addColumn<int>("route");
    QTest::addColumn<unsigned>("command");
    QTest::addColumn<quint32>("data");
    QTest::addColumn<QString>("title");  // of the topic the real engine shows
    QTest::newRow("F1") << int(F1) << win::HELP_INDEX << 0u << "Contents";
    QTest::newRow("Help button") << int(HelpButton) << win::HELP_INDEX << 0u << "Contents";
    QTest::newRow("Index") << int(IndexItem) << win::HELP_INDEX << 0u << "Contents";
    QTest::newRow("Menu commands") << int(MenuItem) << win::HELP_CONTEXT << 10u << "Menu commands";
    QTest::newRow("Tool bar, Size bar and Status bar") << int(ToolbarItem) << win::HELP_CONTEXT << 20u
                                                        << "Tool bar, size bar and status line";
    QTest::newRow("Selecting, Viewing and Opening files") << int(SelectItem) << win::HELP_CONTEXT << 30u
                                                           << "Selecting, viewing and opening files";
}

QString helpText()
{
    QWidget* w = win::helpWindow();
    auto* t = w ? w->findChild<QTextBrowser*>("helpText") : nullptr;
    return t ? t->toPlainText() : QString();
}

int quitRequests(const win::RecordingHelpEngine& help)
{
    int n = 0;
    for (const auto& c : help.calls) n += c.command == win::HELP_QUIT;
    return n;
}

}  // namespace

class HelpTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ViewerFixture> fx;
    QTemporaryDir noHelp;

private Q_SLOTS:
    void init() { fx = std::make_unique<ViewerFixture>(); }
    void cleanup()
    {
        fx.reset();
        win::setHelpFileDirectory({});
    }

    void requests_data() { helpRoutes(); }
    void requests()
    {
        QFETCH(int, route);
        QFETCH(unsigned, command);
        QFETCH(quint32, data);
        TMainWnd* w = fx->wnd();
        auto cursors = Screen->history;
        askForHelp(w, HelpRoute(route));
        QCOMPARE(fx->help.calls.size(), size_t(1));
        const auto& call = fx->help.calls[0];
        QCOMPARE(call.command, command);
        QCOMPARE(call.data, data);
        QCOMPARE(call.file, QString("Brisquel.hlp"));
        QCOMPARE(call.window, quintptr(w->Widget()->winId()));
        cursors.insert(cursors.end(), {crHourGlass, crDefault});
        QCOMPARE(Screen->history, cursors);
        QVERIFY(!QApplication::overrideCursor());
    }

    // One quit request at the end of every run, and only then.
    void oneQuitPerRun_data()
    {
        QTest::addColumn<bool>("useHelp");
        QTest::newRow("help never used") << false;
        QTest::newRow("help used") << true;
    }
    void oneQuitPerRun()
    {
        QFETCH(bool, useHelp);
        TMainWnd* w = fx->wnd();
        if (useHelp) {
            askForHelp(w, F1);
            askForHelp(w, SelectItem);
        }
        QCOMPARE(quitRequests(fx->help), 0);
        w->MnuFileExit->Action()->trigger();
        QCoreApplication::processEvents();
        QCOMPARE(quitRequests(fx->help), 0);
        Application->Shutdown();
        QCOMPARE(quitRequests(fx->help), 1);
        QCOMPARE(fx->help.calls.back().command, win::HELP_QUIT);
        QCOMPARE(fx->help.calls.back().data, quint32(0));
        QCOMPARE(fx->help.calls.size(), size_t(useHelp ? 3 : 1));
    }

    // The real engine shows the shipped file in its own window; the viewer
    // carries on untouched, and quitting at the end closes that window.
    void realEngine_data() { helpRoutes(); }
    void realEngine()
    {
        QFETCH(int, route);
        QFETCH(QString, title);
        win::setHelpEngine(nullptr);
        win::setHelpFileDirectory(BRISQUEL_SOURCE_DIR "/src/res");
        TMainWnd* w = fx->wnd();
        const QString status = w->StatusBar->Caption();
        askForHelp(w, HelpRoute(route));
        QWidget* window = win::helpWindow();
        QVERIFY(window && window->isVisible());
        QVERIFY(window != w->Widget() && window->isWindow());
        QVERIFY2(helpText().startsWith(title), qPrintable(helpText().left(80)));
        QVERIFY(!QApplication::activeModalWidget());
        QVERIFY(fx->boxes.empty());
        QCOMPARE(Screen->Cursor(), int(crDefault));
        QVERIFY(!QApplication::overrideCursor());
        QCOMPARE(w->StatusBar->Caption(), status);
        // The main window still takes its keys.
        QTest::keyClick(w->FileList->Widget(), Qt::Key_Z, Qt::ControlModifier);
        QVERIFY(w->MnuOptZoom->Checked());
        Application->Shutdown();
        QVERIFY(!win::helpWindow());
    }

    void missingHelpFileChangesNothing()
    {
        win::setHelpEngine(nullptr);
        win::setHelpFileDirectory(noHelp.path());
        fx->makeFile('C', "pictures/a.bmp", tinyBmp());
        TMainWnd* w = fx->wnd();
        w->FileList->Update();
        fx->select("a.bmp");
        const QString status = w->StatusBar->Caption();
        for (HelpRoute r : {F1, MenuItem}) askForHelp(w, r);
        // Reported by the help window, not by the viewer.
        QVERIFY(helpText().contains("Cannot open the help file Brisquel.hlp."));
        QVERIFY(fx->boxes.empty());
        QCOMPARE(Screen->Cursor(), int(crDefault));
        QVERIFY(!QApplication::overrideCursor());
        QCOMPARE(w->StatusBar->Caption(), status);
        QVERIFY(w->MnuFileOpen->Enabled());
        QVERIFY(w->Image->Visible());
    }
};

class AboutBoxTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ViewerFixture> fx;
    TAboutBox* box() const { return AboutBox; }

    // Shows the box modally and runs `steps` inside its loop. A box that the
    // steps leave open is closed with -1, so no fault can hang the test.
    int showModal(const std::function<void()>& steps, const std::function<int()>& show = {})
    {
        QTimer::singleShot(0, [&] {
            QVERIFY(QTest::qWaitForWindowActive(box()->Widget()));
            steps();
            if (box()->ModalResult() == mrNone) box()->SetModalResult(-1);
        });
        return show ? show() : box()->ShowModal();
    }

private Q_SLOTS:
    void init() { fx = std::make_unique<ViewerFixture>(); }
    void cleanup() { fx.reset(); }

    void form()
    {
        QCOMPARE(box()->Caption(), QString("About"));
        QCOMPARE(box()->ClientWidth(), 298);
        QCOMPARE(box()->ClientHeight(), 281);
        QCOMPARE(box()->Widget()->size(), QSize(298, 281));
        QCOMPARE(box()->BorderStyle(), bsDialog);
        QCOMPARE(box()->Widget()->minimumSize(), box()->Widget()->maximumSize());
        const Qt::WindowFlags flags = box()->Widget()->windowFlags();
        QVERIFY(!(flags & Qt::WindowMinimizeButtonHint) && !(flags & Qt::WindowMaximizeButtonHint));
        QVERIFY(flags & Qt::WindowSystemMenuHint);
        QCOMPARE(box()->Position(), poScreenCenter);
        QVERIFY(!box()->Widget()->isVisible());
        QCOMPARE(box()->Panel1->BoundsRect(), QRect(9, 10, 281, 207));
        QCOMPARE(box()->Panel1->BevelInner(), bvLowered);
        QCOMPARE(box()->Panel1->BevelOuter(), bvRaised);
        QCOMPARE(box()->Panel1->BevelWidth(), 2);
        QCOMPARE(box()->Panel1->Caption(), QString());
    }

    void labels_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("bounds");
        QTest::addColumn<QString>("font");
        QTest::addColumn<int>("height");
        QTest::addColumn<QString>("text");  // a regular expression
        QTest::newRow("ProductName") << "ProductName" << QRect(6, 8, 269, 20) << "MS Sans Serif" << -16 << "^Brisquel 2\\.1$";
        QTest::newRow("Copyright") << "Copyright" << QRect(6, 130, 269, 16) << "MS Sans Serif" << -13 << "^© \\d{4}(-\\d{4})? \\S.*$";
        QTest::newRow("Comments1") << "Comments1" << QRect(6, 31, 269, 18) << "MS Sans Serif" << -13 << "^Windows Picture Viewer$";
        QTest::newRow("Comments2") << "Comments2" << QRect(6, 47, 269, 18) << "System" << -13 << "^for bitmaps, icons and metafiles$";
        QTest::newRow("Targetversion") << "Targetversion" << QRect(6, 68, 269, 16) << "System" << -13 << "^\\(16 bit version\\)$";
        QTest::newRow("Email") << "Email" << QRect(6, 153, 269, 16) << "System" << -13 << "^[a-z.]+@example\\.org$";
        QTest::newRow("URL") << "URL" << QRect(6, 173, 269, 16) << "System" << -13 << "^https?://([a-z]+\\.)?example\\.org(/\\S*)?$";
    }
    void labels()
    {
        QFETCH(QString, name);
        QFETCH(QRect, bounds);
        QFETCH(QString, font);
        QFETCH(int, height);
        QFETCH(QString, text);
        auto* label = dynamic_cast<TLabel*>(box()->FindComponent(name));
        QVERIFY(label);
        QCOMPARE(label->Parent(), box()->Panel1);
        QCOMPARE(label->BoundsRect(), bounds);
        QCOMPARE(label->Widget()->geometry(), bounds);
        QVERIFY2(QRegularExpression(text).match(label->Caption()).hasMatch(), qPrintable(label->Caption()));
        QCOMPARE(label->Label()->text(), label->Caption());
        QCOMPARE(label->Font().Name, font);
        QCOMPARE(label->Font().Height, height);
        QCOMPARE(label->Font().Style, int(fsBold));
        QCOMPARE(label->Font().Color, QColor(Qt::black));
        QVERIFY(label->Label()->alignment() & Qt::AlignHCenter);
        // Opaque in the panel's colour, and the text fits its width.
        QVERIFY(label->Widget()->autoFillBackground());
        QCOMPARE(label->Widget()->palette().color(QPalette::Window), box()->Panel1->Color());
        QFontMetrics fm(label->Label()->font());
        QVERIFY2(fm.horizontalAdvance(label->Caption()) <= 269, qPrintable(label->Caption()));
        QVERIFY(fm.height() <= bounds.height() + 2);
    }

    // The program icon at its natural size, the panel showing through it.
    void programIcon()
    {
        TImage* icon = box()->ProgramIcon;
        QCOMPARE(icon->BoundsRect(), QRect(127, 94, 32, 32));
        QCOMPARE(icon->Widget()->geometry(), QRect(127, 94, 32, 32));
        QCOMPARE(icon->Picture().Width(), 32);
        QCOMPARE(icon->Picture().Height(), 32);
        const QImage art = loadArt("MainIcon");
        const QImage panel = box()->Panel1->Widget()->grab().toImage();
        const QRgb face = box()->Panel1->Color().rgb();
        int through = 0, drawn = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                const QRgb want = qAlpha(art.pixel(x, y)) == 0 ? face : art.pixel(x, y);
                QCOMPARE(panel.pixel(127 + x, 94 + y) & 0xFFFFFF, want & 0xFFFFFF);
                (qAlpha(art.pixel(x, y)) == 0 ? through : drawn)++;
            }
        QVERIFY(through > 100 && drawn > 100);
        QCOMPARE(panel.pixel(127 + 12, 94 + 12) & 0xFFFFFF, face & 0xFFFFFF);  // inside the lens
    }

    void okButton()
    {
        TBitBtn* ok = box()->OKButton;
        QCOMPARE(ok->Parent(), static_cast<TWinControl*>(box()));
        QCOMPARE(ok->BoundsRect(), QRect(110, 239, 77, 27));
        QCOMPARE(ok->Caption(), QString("OK"));
        QCOMPARE(ok->ModalResult(), int(mrOk));
        QVERIFY(ok->Default());
        QVERIFY(!ok->Cancel());
        QCOMPARE(ok->Font().Name, QString("MS Sans Serif"));
        QCOMPARE(ok->Font().Height, -12);
        QCOMPARE(ok->Font().Style, int(fsBold));
        QCOMPARE(box()->ActiveControl(), static_cast<TControl*>(ok));
        QCOMPARE(ok->Button()->accessibleName(), QString("OK"));
        // The green check mark near the left edge, its ground see-through,
        // the caption to its right.
        const QImage shot = ok->Widget()->grab().toImage();
        const QRgb olive = qRgb(128, 128, 0);
        int green = 0, greenRight = 0, dark = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                const QRgb c = shot.pixel(x, y) & 0xFFFFFF;
                QVERIFY2(c != (olive & 0xFFFFFF), "the picture's transparent colour shows");
                if (c == (qRgb(0, 128, 0) & 0xFFFFFF) || c == (qRgb(0, 255, 0) & 0xFFFFFF)) {
                    ++green;
                    if (x >= 30) ++greenRight;
                }
                if (x >= 30 && x < shot.width() - 6 && y > 4 && y < shot.height() - 5 && qGray(c) < 80) ++dark;
            }
        QVERIFY(green > 20);
        QCOMPARE(greenRight, 0);
        QVERIFY(dark > 10);
    }

    void keysAndCloses_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("result");
        QTest::newRow("Enter") << "Enter" << int(mrOk);
        QTest::newRow("keypad Enter") << "keypad Enter" << int(mrOk);
        QTest::newRow("Space") << "Space" << int(mrOk);
        QTest::newRow("OK button") << "click" << int(mrOk);
        QTest::newRow("Close") << "close" << int(mrCancel);
        QTest::newRow("Alt+F4") << "Alt+F4" << int(mrCancel);
    }
    void keysAndCloses()
    {
        QFETCH(QString, action);
        QFETCH(int, result);
        QWidget* main = fx->wnd()->Widget();
        QVERIFY(QTest::qWaitForWindowActive(main));
        const int got = showModal([&] {
            QWidget* ok = box()->OKButton->Widget();
            QCOMPARE(QApplication::activeModalWidget(), box()->Widget());
            QCOMPARE(QApplication::focusWidget(), ok);
            // Escape does nothing, and the focus stays on the only button.
            QTest::keyClick(ok, Qt::Key_Escape);
            QTest::keyClick(ok, Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), ok);
            QCOMPARE(box()->ModalResult(), int(mrNone));
            QVERIFY(box()->Widget()->isVisible());
            if (action == "Enter") QTest::keyClick(ok, Qt::Key_Return);
            if (action == "keypad Enter") QTest::keyClick(ok, Qt::Key_Enter, Qt::KeypadModifier);
            if (action == "Space") QTest::keyClick(ok, Qt::Key_Space);
            if (action == "click") QTest::mouseClick(ok, Qt::LeftButton);
            if (action == "close") box()->Widget()->close();
            if (action == "Alt+F4") QTest::keyClick(ok, Qt::Key_F4, Qt::AltModifier);
        });
        QCOMPARE(got, result);
        QVERIFY(!box()->Widget()->isVisible());
        QVERIFY(!QApplication::activeModalWidget());
        QCOMPARE(AboutBox, box());
        QTRY_COMPARE(QApplication::activeWindow(), main);
        // The main window takes its keys again; nothing else happened.
        QTest::keyClick(fx->wnd()->FileList->Widget(), Qt::Key_Z, Qt::ControlModifier);
        QVERIFY(fx->wnd()->MnuOptZoom->Checked());
        QVERIFY(fx->boxes.empty());
        QVERIFY(!Application->Terminated());
    }

    // The About command shows the box modally over the main window.
    void aboutCommand()
    {
        bool wasModal = false;
        showModal(
            [&] {
                wasModal = QApplication::activeModalWidget() == box()->Widget();
                QTest::keyClick(box()->OKButton->Widget(), Qt::Key_Return);
            },
            [&] {
                fx->wnd()->MnuHelpAbout->Action()->trigger();
                return 0;
            });
        QVERIFY(wasModal);
        QVERIFY(!box()->Widget()->isVisible());
        QVERIFY(fx->help.calls.empty());
    }

    void labelClicksDoNothing()
    {
        QVERIFY(box()->Email->OnClick && box()->URL->OnClick);
        const int got = showModal([&] {
            for (TLabel* l : {box()->Email, box()->URL}) {
                QTest::mouseClick(l->Widget(), Qt::LeftButton, {}, l->Widget()->rect().center());
                QTest::mouseDClick(l->Widget(), Qt::LeftButton, {}, l->Widget()->rect().center());
            }
            QCOMPARE(box()->ModalResult(), int(mrNone));
            QVERIFY(box()->Widget()->isVisible());
            QCOMPARE(QApplication::activeModalWidget(), box()->Widget());
            QTest::keyClick(box()->OKButton->Widget(), Qt::Key_Return);
        });
        QCOMPARE(got, int(mrOk));
        QVERIFY(fx->boxes.empty());
    }

    // Centred on the first showing, never at a negative position.
    void firstShowingCentred_data()
    {
        QTest::addColumn<int>("extraWidth");  // beyond the screen; 0: the box as designed
        QTest::addColumn<int>("extraHeight");
        QTest::newRow("as designed") << 0 << 0;
        QTest::newRow("wider than the screen") << 41 << 0;
        QTest::newRow("taller than the screen") << 0 << 7;
        QTest::newRow("larger both ways") << 100 << 100;
    }
    void firstShowingCentred()
    {
        QFETCH(int, extraWidth);
        QFETCH(int, extraHeight);
        QWidget* w = box()->Widget();
        const int sw = Screen->Width(), sh = Screen->Height();
        QVERIFY(sw > 298 && sh > 281);
        QSize size(extraWidth ? sw + extraWidth : 298, extraHeight ? sh + extraHeight : 281);
        w->setFixedSize(size);
        const QPoint expected(extraWidth ? 0 : (sw - size.width()) / 2, extraHeight ? 0 : (sh - size.height()) / 2);
        QPoint shown(-1, -1);
        showModal([&] {
            shown = w->pos();
            QTest::keyClick(box()->OKButton->Widget(), Qt::Key_Return);
        });
        QCOMPARE(shown, expected);
    }

    // After the first showing the box reappears where it was last left.
    void laterShowingsStayWhereLeft()
    {
        QWidget* w = box()->Widget();
        const QPoint centred((Screen->Width() - 298) / 2, (Screen->Height() - 281) / 2);
        QPoint first, second, third;
        showModal([&] {
            first = w->pos();
            w->move(13, 27);  // the user moves it
            QTRY_COMPARE(w->pos(), QPoint(13, 27));
            QTest::keyClick(box()->OKButton->Widget(), Qt::Key_Return);
        });
        showModal([&] {
            second = w->pos();
            box()->Close();
        });
        showModal([&] {
            third = w->pos();
            QTest::keyClick(box()->OKButton->Widget(), Qt::Key_Return);
        });
        QCOMPARE(first, centred);
        QCOMPARE(second, QPoint(13, 27));
        QCOMPARE(third, QPoint(13, 27));
    }
};

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    int status = 0;
    {
        HelpTest t;
        status |= QTest::qExec(&t, argc, argv);
    }
    {
        AboutBoxTest t;
        status |= QTest::qExec(&t, argc, argv);
    }
    return status;
}

#include "help_about_test.moc"
