// The viewer at a device pixel ratio of 1.25: one logical pixel is one device
// pixel here and two there, but the lines of every frame and bevel are each
// as thick as the others, and side by side without a gap.
#include "viewer_fixture.h"
#include <QApplication>
#include <QTest>
#include <cmath>

using namespace vcl;

namespace {

constexpr double kScale = 1.25;

// What the window shows of `w`, in device pixels: the widget's place in the
// window, mostly between device pixels, with its edges rounded.
QImage shownOf(QWidget* window, QWidget* w)
{
    const QImage all = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRectF r(QPointF(w->mapTo(window, QPoint(0, 0))) * kScale, QSizeF(w->size()) * kScale);
    return all.copy(QRect(QPoint(qRound(r.left()), qRound(r.top())), QPoint(qRound(r.right()) - 1, qRound(r.bottom()) - 1)));
}

// The lengths of the runs of one colour met going in from `edge`, along the
// line `along` device pixels from the image's top or left (-1: its middle),
// up to the first run of the face colour.
QList<int> edgeRuns(const QImage& img, Qt::Edge edge, int along)
{
    const bool vertical = edge == Qt::TopEdge || edge == Qt::BottomEdge;
    const int n = vertical ? img.height() : img.width();
    const int x = along < 0 ? img.width() / 2 : along, y = along < 0 ? img.height() / 2 : along;
    auto at = [&](int i) {
        const int k = edge == Qt::TopEdge || edge == Qt::LeftEdge ? i : n - 1 - i;
        return vertical ? img.pixel(x, k) : img.pixel(k, y);
    };
    const QRgb face = clBtnFace().rgb();
    QList<int> runs;
    for (int i = 0; i < n && at(i) != face;) {
        int j = i;
        while (j < n && at(j) == at(i)) ++j;
        runs << j - i;
        i = j;
    }
    return runs;
}

}  // namespace

class FractionalScaleTest : public QObject {
    Q_OBJECT
    std::unique_ptr<ViewerFixture> fx;
    TMainWnd* w() { return fx->wnd(); }

private Q_SLOTS:
    void initTestCase() { QCOMPARE(qApp->devicePixelRatio(), kScale); }
    void init()
    {
        fx = std::make_unique<ViewerFixture>(std::vector<TestDrive>{{'C', rtl::DriveKind::Fixed}}, "pictures", false);
        fx->startViewer();
    }
    void cleanup() { fx.reset(); }

    void evenLines_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("along");
        QTest::newRow("status line") << "StatusBar" << -1;
        QTest::newRow("tool bar") << "ToolBar" << -1;
        QTest::newRow("a tool bar button, beside its picture") << "BtnOpen" << 2;
        QTest::newRow("size bar") << "SizeBar" << -1;
    }
    void evenLines()
    {
        QFETCH(QString, control);
        QFETCH(int, along);
        QWidget* widget = dynamic_cast<TControl*>(w()->FindComponent(control))->Widget();
        const QImage shown = shownOf(w()->Widget(), widget);
        const int thick = int(std::lround(kScale));
        QStringList uneven;
        const std::pair<Qt::Edge, const char*> edges[] = {
            {Qt::TopEdge, "top"}, {Qt::BottomEdge, "bottom"}, {Qt::LeftEdge, "left"}, {Qt::RightEdge, "right"}};
        for (const auto& [edge, name] : edges) {
            const QList<int> runs = edgeRuns(shown, edge, along);
            QVERIFY2(!runs.isEmpty(), name);
            for (int r : runs)
                if (r != thick) {
                    QStringList lengths;
                    for (int l : runs) lengths << QString::number(l);
                    uneven << QStringLiteral("%1: %2").arg(name, lengths.join(' '));
                    break;
                }
        }
        QCOMPARE(uneven.join(", "), QString());
    }
};

int main(int argc, char** argv)
{
    // The scale must be known before the application object exists.
    qputenv("QT_SCALE_FACTOR", QByteArray::number(kScale));
    qputenv("QT_SCALE_FACTOR_ROUNDING_POLICY", "PassThrough");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    FractionalScaleTest t;
    return QTest::qExec(&t, argc, argv);
}

#include "fractional_scale_test.moc"
