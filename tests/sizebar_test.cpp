// The size bar's dividers, and hiding and showing the tool bar and the size
// bar by each of their routes.
#include "viewer_fixture.h"
#include <QAbstractButton>
#include <QApplication>
#include <QTest>

using namespace vcl;

class SizeBarTest : public QObject {
    Q_OBJECT
    std::unique_ptr<ViewerFixture> fx;
    TMainWnd* w() const { return fx->wnd(); }
    THeader* bar() const { return fx->wnd()->SizeBar; }
    QWidget* barWidget() const { return fx->wnd()->SizeBar->Widget(); }

    std::vector<std::pair<int, int>> sized;   // OnSized: section, width
    void recordSized()
    {
        auto handler = bar()->OnSized;
        bar()->OnSized = [this, handler](TObject* s, int section, int width) {
            sized.push_back({section, width});
            handler(s, section, width);
        };
    }
    QPoint at(int x) const { return QPoint(x, bar()->Height() / 2); }
    void resizeClient(int width, int height)
    {
        const int menuBar = w()->Widget()->height() - w()->ClientHeight();
        w()->Widget()->resize(width, height + menuBar);
        QCoreApplication::processEvents();
        QCOMPARE(w()->ClientWidth(), width);
    }
    void focusAndKey(Qt::Key key)
    {
        w()->DirList->Widget()->setFocus();
        QTest::keyClick(w()->DirList->Widget(), key, Qt::ControlModifier);
    }

    // The window's layout for the bars shown, in a client area of width x 364.
    void checkLayout(bool toolBar, bool sizeBar, int width = 556)
    {
        const int top = toolBar ? 24 : 0, panelHeight = 324 - top, below = sizeBar ? 20 : 0;
        auto check = [](TControl* c, const QRect& r) {
            QCOMPARE(c->BoundsRect(), r);
            QCOMPARE(c->Widget()->geometry(), r);
        };
        if (toolBar) check(w()->ToolBar, QRect(0, 0, width, 24));
        check(w()->Panel1, QRect(0, top, width, panelHeight));
        if (sizeBar) check(w()->SizeBar, QRect(0, 0, width, 20));
        check(w()->DirList, QRect(0, below, 135, panelHeight - below));
        check(w()->FileList, QRect(135, below, 121, panelHeight - below));
        check(w()->ImageScrollBox, QRect(256, below, width - 256, panelHeight - below));
        check(w()->DriveTabs, QRect(0, 324, width, 20));
        check(w()->StatusBar, QRect(0, 344, width, 20));
        QCOMPARE(w()->ToolBar->Widget()->isVisible(), toolBar);
        QCOMPARE(w()->SizeBar->Widget()->isVisible(), sizeBar);
    }
    // Checked, Visible and Down, as the program keeps them and as Qt shows them.
    void checkIndicators(TControl* bar, TMenuItem* item, TSpeedButton* button, bool shown)
    {
        QCOMPARE(bar->Visible(), shown);
        QCOMPARE(item->Checked(), shown);
        QCOMPARE(item->Action()->isChecked(), shown);
        QCOMPARE(button->Down(), shown);
        QCOMPARE(static_cast<QAbstractButton*>(button->Widget())->isChecked(), shown);
    }

private Q_SLOTS:
    void init()
    {
        fx = std::make_unique<ViewerFixture>();
        sized.clear();
    }
    void cleanup() { fx.reset(); }

    void startUpWidths()
    {
        QCOMPARE(bar()->SectionCount(), 3);
        QCOMPARE(bar()->SectionCaption(0), QString("path"));
        QCOMPARE(bar()->SectionCaption(1), QString("filename"));
        QCOMPARE(bar()->SectionCaption(2), QString("picture"));
        QCOMPARE(bar()->SectionWidth(0), 135);
        QCOMPARE(bar()->SectionWidth(1), 121);
        QCOMPARE(bar()->SectionWidth(2), 300);   // to the right end, not the stored 64
        QCOMPARE(bar()->SectionWidth(3), 0);
        QCOMPARE(bar()->SectionWidth(-1), 0);
        QCOMPARE(bar()->DividerX(0), w()->DirList->BoundsRect().right() + 1);
        QCOMPARE(bar()->DividerX(1), w()->FileList->BoundsRect().right() + 1);
        QCOMPARE(bar()->Font().Color, QColor(Qt::blue));
        checkLayout(true, true);
    }

    // A wider or narrower window: only the last section and the pane follow.
    void lastSectionReachesTheRightEnd()
    {
        resizeClient(756, 364);
        QCOMPARE(bar()->SectionWidth(2), 500);
        QCOMPARE(bar()->SectionWidth(0), 135);
        checkLayout(true, true, 756);
        resizeClient(400, 364);
        QCOMPARE(bar()->SectionWidth(2), 144);
        checkLayout(true, true, 400);
    }

    void dragDivider_data()
    {
        QTest::addColumn<int>("divider");
        QTest::addColumn<int>("grab");    // where in the divider's reach the mouse takes it
        QTest::addColumn<int>("dx");
        QTest::addColumn<int>("width0");
        QTest::addColumn<int>("width1");
        QTest::newRow("first divider right") << 0 << 0 << 30 << 165 << 121;
        QTest::newRow("first divider left, taken left of it") << 0 << -2 << -40 << 95 << 121;
        QTest::newRow("second divider right, taken right of it") << 1 << 3 << 25 << 135 << 146;
        QTest::newRow("second divider left") << 1 << 1 << -50 << 135 << 71;
        QTest::newRow("second divider past its section's left edge") << 1 << 0 << -200 << 135 << 0;
        QTest::newRow("first divider past the right end") << 0 << 0 << 600 << 556 << 121;
    }
    void dragDivider()
    {
        QFETCH(int, divider);
        QFETCH(int, grab);
        QFETCH(int, dx);
        QFETCH(int, width0);
        QFETCH(int, width1);
        recordSized();
        const int x = bar()->DividerX(divider) + grab;
        QTest::mouseMove(barWidget(), at(x));
        QCOMPARE(barWidget()->cursor().shape(), Qt::SplitHCursor);
        QTest::mousePress(barWidget(), Qt::LeftButton, {}, at(x));
        QTest::mouseMove(barWidget(), at(x + dx / 2));
        QTest::mouseMove(barWidget(), at(x + dx));
        // The divider follows the mouse; the controls wait for the release.
        QCOMPARE(bar()->SectionWidth(0), width0);
        QCOMPARE(bar()->SectionWidth(1), width1);
        QCOMPARE(w()->DirList->Width(), 135);
        QCOMPARE(w()->FileList->Width(), 121);
        QVERIFY(sized.empty());
        QTest::mouseRelease(barWidget(), Qt::LeftButton, {}, at(x + dx));
        QCOMPARE(sized.size(), size_t(1));
        QCOMPARE(sized[0], std::make_pair(divider, divider == 0 ? width0 : width1));
        QCOMPARE(w()->DirList->BoundsRect(), QRect(0, 20, width0, 280));
        QCOMPARE(w()->FileList->BoundsRect(), QRect(width0, 20, width1, 280));
        QCOMPARE(w()->ImageScrollBox->BoundsRect(), QRect(width0 + width1, 20, std::max(556 - width0 - width1, 0), 280));
        QCOMPARE(bar()->SectionWidth(2), 556 - width0 - width1);
        QCOMPARE(bar()->DividerX(0), width0);
        QCOMPARE(bar()->DividerX(1), width0 + width1);
        // Nothing else moved.
        QCOMPARE(w()->Panel1->BoundsRect(), QRect(0, 24, 556, 300));
        QCOMPARE(bar()->BoundsRect(), QRect(0, 0, 556, 20));
        QCOMPARE(w()->DriveTabs->BoundsRect(), QRect(0, 324, 556, 20));
    }

    // A click on a divider fires OnSized too, with the widths already there.
    void clickWithoutMovement_data()
    {
        QTest::addColumn<int>("divider");
        QTest::newRow("first") << 0;
        QTest::newRow("second") << 1;
    }
    void clickWithoutMovement()
    {
        QFETCH(int, divider);
        recordSized();
        QTest::mouseClick(barWidget(), Qt::LeftButton, {}, at(bar()->DividerX(divider) - 1));
        QCOMPARE(sized.size(), size_t(1));
        QCOMPARE(sized[0], std::make_pair(divider, divider == 0 ? 135 : 121));
        QCOMPARE(bar()->SectionWidth(0), 135);
        QCOMPARE(bar()->SectionWidth(1), 121);
        checkLayout(true, true);
    }

    // Away from a divider the mouse takes nothing.
    void onlyDividersCanBeTaken_data()
    {
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("button");
        QTest::newRow("inside the first section") << 60 << int(Qt::LeftButton);
        QTest::newRow("inside the last section") << 400 << int(Qt::LeftButton);
        QTest::newRow("the bar's right end") << 555 << int(Qt::LeftButton);
        QTest::newRow("right button on a divider") << 135 << int(Qt::RightButton);
    }
    void onlyDividersCanBeTaken()
    {
        QFETCH(int, x);
        QFETCH(int, button);
        recordSized();
        QTest::mouseMove(barWidget(), at(x));
        if (button == Qt::LeftButton) QVERIFY(barWidget()->cursor().shape() != Qt::SplitHCursor);
        QTest::mousePress(barWidget(), Qt::MouseButton(button), {}, at(x));
        QTest::mouseMove(barWidget(), at(x + 40));
        QTest::mouseRelease(barWidget(), Qt::MouseButton(button), {}, at(x + 40));
        QVERIFY(sized.empty());
        QCOMPARE(bar()->SectionWidth(0), 135);
        QCOMPARE(bar()->SectionWidth(1), 121);
        checkLayout(true, true);
    }

    // The bar was hidden in the middle of a drag (Ctrl+S with the button
    // held): nothing was sized.
    void hiddenDuringADrag()
    {
        recordSized();
        QTest::mousePress(barWidget(), Qt::LeftButton, {}, at(135));
        QTest::mouseMove(barWidget(), at(165));
        QCOMPARE(bar()->SectionWidth(0), 165);
        focusAndKey(Qt::Key_S);
        QVERIFY(!bar()->Visible());
        QTest::mouseRelease(barWidget(), Qt::LeftButton, {}, at(165));
        focusAndKey(Qt::Key_S);
        QVERIFY(sized.empty());
        QCOMPARE(bar()->SectionWidth(0), 135);
        checkLayout(true, true);
    }

    // The release went to another window: the next move without the button
    // ends the drag as the release would have.
    void lostRelease()
    {
        recordSized();
        QTest::mousePress(barWidget(), Qt::LeftButton, {}, at(135));
        QTest::mouseMove(barWidget(), at(165));
        QMouseEvent move(QEvent::MouseMove, QPointF(at(170)), barWidget()->mapToGlobal(QPointF(at(170))),
                         Qt::NoButton, Qt::NoButton, {});
        QApplication::sendEvent(barWidget(), &move);
        QCOMPARE(sized.size(), size_t(1));
        QCOMPARE(sized[0], std::make_pair(0, 165));
        QCOMPARE(w()->DirList->Width(), 165);
        QTest::mouseRelease(barWidget(), Qt::LeftButton, {}, at(170));
        QCOMPARE(sized.size(), size_t(1));
        QCOMPARE(bar()->SectionWidth(0), 165);
    }

    void toggleRoutes_data()
    {
        QTest::addColumn<bool>("toolBar");
        QTest::addColumn<QString>("route");
        for (bool tool : {true, false})
            for (const char* route : {"menu", "shortcut", "button"})
                QTest::newRow(qPrintable(QString(tool ? "tool bar, " : "size bar, ") + route)) << tool << route;
    }
    void toggleRoutes()
    {
        QFETCH(bool, toolBar);
        QFETCH(QString, route);
        TControl* barCtl = toolBar ? static_cast<TControl*>(w()->ToolBar) : w()->SizeBar;
        TMenuItem* item = toolBar ? w()->MnuOptToolbar : w()->MnuOptSizebar;
        TSpeedButton* button = toolBar ? w()->BtnToolbar : w()->BtnSizebar;
        auto toggle = [&](const QString& how) {
            if (how == "menu")
                item->Action()->trigger();
            else if (how == "shortcut")
                focusAndKey(toolBar ? Qt::Key_T : Qt::Key_S);
            else
                QTest::mouseClick(button->Widget(), Qt::LeftButton);
        };
        checkIndicators(barCtl, item, button, true);
        toggle(route);
        checkIndicators(barCtl, item, button, false);
        checkLayout(!toolBar, toolBar);
        // The tool bar's own button went with it.
        toggle(toolBar && route == "button" ? "shortcut" : route);
        checkIndicators(barCtl, item, button, true);
        checkLayout(true, true);
        QCOMPARE(bar()->SectionWidth(0), 135);
        QCOMPARE(bar()->SectionWidth(1), 121);
        QVERIFY(fx->boxes.empty());
    }

    void bothBarsHidden()
    {
        focusAndKey(Qt::Key_T);
        focusAndKey(Qt::Key_S);
        checkLayout(false, false);
        QCOMPARE(w()->Panel1->Top(), 0);
        QCOMPARE(w()->DirList->Top(), 0);
        w()->MnuOptSizebar->Action()->trigger();
        checkLayout(false, true);
        w()->MnuOptToolbar->Action()->trigger();
        checkLayout(true, true);
    }

    void toolBarButtonHidesItself()
    {
        QTest::mouseClick(w()->BtnToolbar->Widget(), Qt::LeftButton);
        QVERIFY(!w()->BtnToolbar->Widget()->isVisible());
        checkIndicators(w()->ToolBar, w()->MnuOptToolbar, w()->BtnToolbar, false);
        focusAndKey(Qt::Key_T);
        QVERIFY(w()->BtnToolbar->Widget()->isVisible());
        checkIndicators(w()->ToolBar, w()->MnuOptToolbar, w()->BtnToolbar, true);
        QVERIFY(static_cast<QAbstractButton*>(w()->BtnToolbar->Widget())->isDown()
                || static_cast<QAbstractButton*>(w()->BtnToolbar->Widget())->isChecked());
    }

    // BtnSizebar lies on the hidden tool bar and still follows the size bar.
    void sizeBarToggledWhileToolBarHidden_data()
    {
        QTest::addColumn<int>("toggles");
        QTest::newRow("once") << 1;
        QTest::newRow("twice") << 2;
        QTest::newRow("three times") << 3;
    }
    void sizeBarToggledWhileToolBarHidden()
    {
        QFETCH(int, toggles);
        w()->MnuOptToolbar->Action()->trigger();
        for (int i = 0; i < toggles; ++i) focusAndKey(Qt::Key_S);
        const bool shown = toggles % 2 == 0;
        checkLayout(false, shown);
        focusAndKey(Qt::Key_T);
        QVERIFY(w()->BtnSizebar->Widget()->isVisible());
        checkIndicators(w()->SizeBar, w()->MnuOptSizebar, w()->BtnSizebar, shown);
        checkLayout(true, shown);
    }

    // Shown again after the window was resized, a bar spans the new width.
    void hideResizeShow_data()
    {
        QTest::addColumn<bool>("toolBar");
        QTest::newRow("tool bar") << true;
        QTest::newRow("size bar") << false;
    }
    void hideResizeShow()
    {
        QFETCH(bool, toolBar);
        const Qt::Key key = toolBar ? Qt::Key_T : Qt::Key_S;
        focusAndKey(key);
        resizeClient(756, 364);
        checkLayout(!toolBar, toolBar, 756);
        focusAndKey(key);
        checkLayout(true, true, 756);
        QCOMPARE(bar()->SectionWidth(2), 500);
        resizeClient(420, 364);
        checkLayout(true, true, 420);
    }

    void hidingTheSizeBarKeepsTheDividers()
    {
        QTest::mousePress(barWidget(), Qt::LeftButton, {}, at(135));
        QTest::mouseMove(barWidget(), at(150));
        QTest::mouseRelease(barWidget(), Qt::LeftButton, {}, at(150));
        QTest::mousePress(barWidget(), Qt::LeftButton, {}, at(271));
        QTest::mouseMove(barWidget(), at(300));
        QTest::mouseRelease(barWidget(), Qt::LeftButton, {}, at(300));
        QCOMPARE(bar()->DividerX(0), 150);
        QCOMPARE(bar()->DividerX(1), 300);
        focusAndKey(Qt::Key_S);
        QCOMPARE(w()->DirList->BoundsRect(), QRect(0, 0, 150, 300));
        QCOMPARE(w()->FileList->BoundsRect(), QRect(150, 0, 150, 300));
        focusAndKey(Qt::Key_S);
        QCOMPARE(bar()->DividerX(0), 150);
        QCOMPARE(bar()->DividerX(1), 300);
        QCOMPARE(bar()->SectionWidth(2), 256);
        QCOMPARE(w()->DirList->BoundsRect(), QRect(0, 20, 150, 280));
        QCOMPARE(w()->FileList->BoundsRect(), QRect(150, 20, 150, 280));
    }

    // The drive pictures live on the tool bar, hidden; the tabs keep them.
    void tabPicturesOutliveTheToolBar()
    {
        const QImage before = w()->DriveTabs->Widget()->grab().toImage();
        focusAndKey(Qt::Key_T);
        QCOMPARE(w()->DriveTabs->Widget()->grab().toImage(), before);
    }
};

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    SizeBarTest t;
    return QTest::qExec(&t, argc, argv);
}

#include "sizebar_test.moc"
