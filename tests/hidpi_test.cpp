// The viewer at a device pixel ratio of 2: the layout keeps its logical
// geometry, fonts grow with it, and pixel pictures are enlarged by whole
// pixels (every picture pixel a uniform block), never blended.
#include "viewer_fixture.h"
#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QSet>
#include <QTest>
#include <cstring>
#include <optional>

using namespace vcl;

namespace {

constexpr int kScale = 2;

const QRgb kColors[] = {qRgb(255, 0, 0),   qRgb(0, 128, 0),   qRgb(0, 0, 255),   qRgb(255, 255, 0),
                        qRgb(0, 0, 0),     qRgb(255, 255, 255), qRgb(128, 0, 128), qRgb(0, 128, 128),
                        qRgb(128, 128, 0), qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(128, 128, 128)};
constexpr int kColorCount = int(sizeof kColors / sizeof kColors[0]);

// Neighbouring pixels differ, so any blend or half-pixel shift shows.
QRgb patternAt(int x, int y) { return kColors[(x + 5 * y) % kColorCount]; }

void put(QByteArray& b, quint32 v, int n)
{
    for (int i = 0; i < n; ++i) b.append(char((v >> (8 * i)) & 255));
}

// A 24-bit bitmap of the pattern.
QByteArray patternBmp(int w, int h)
{
    const int stride = (w * 3 + 3) & ~3;
    QByteArray b("BM");
    put(b, 54 + stride * h, 4); put(b, 0, 4); put(b, 54, 4);
    put(b, 40, 4); put(b, w, 4); put(b, h, 4); put(b, 1, 2); put(b, 24, 2);
    put(b, 0, 4); put(b, stride * h, 4); put(b, 0, 4); put(b, 0, 4); put(b, 0, 4); put(b, 0, 4);
    for (int y = h - 1; y >= 0; --y) {
        for (int x = 0; x < w; ++x) {
            QRgb c = patternAt(x, y);
            b.append(char(qBlue(c))); b.append(char(qGreen(c))); b.append(char(qRed(c)));
        }
        b.append(QByteArray(stride - w * 3, '\0'));
    }
    return b;
}

// An icon with one opaque 32-bit entry of the pattern (or of `colour`).
QByteArray patternIco(int size, QRgb (*colour)(int, int) = patternAt)
{
    QByteArray dib;
    put(dib, 40, 4); put(dib, size, 4); put(dib, size * 2, 4); put(dib, 1, 2); put(dib, 32, 2);
    for (int i = 0; i < 6; ++i) put(dib, 0, 4);
    for (int y = size - 1; y >= 0; --y)
        for (int x = 0; x < size; ++x) put(dib, colour(x, y) | 0xFF000000u, 4);
    dib.append(QByteArray(((size + 31) / 32) * 4 * size, '\0'));
    QByteArray f;
    put(f, 0, 2); put(f, 1, 2); put(f, 1, 2);
    f.append(char(size)); f.append(char(size)); f.append('\0'); f.append('\0');
    put(f, 1, 2); put(f, 32, 2); put(f, quint32(dib.size()), 4); put(f, 22, 4);
    return f + dib;
}

// What the widget shows, in device pixels.
QImage grabDevice(QWidget* w)
{
    QPixmap pm = w->grab();
    return pm.toImage().convertToFormat(QImage::Format_RGB32);
}

// The first place where `art` (logical pixels, transparent ones ignored)
// shows with every pixel a scale x scale block of its own colour; the
// logical offset, or nullopt.
std::optional<QPoint> findBlocks(const QImage& device, const QImage& art, int scale)
{
    const QImage a = art.convertToFormat(QImage::Format_ARGB32);
    const int maxX = device.width() / scale - a.width();
    const int maxY = device.height() / scale - a.height();
    for (int oy = 0; oy <= maxY; ++oy)
        for (int ox = 0; ox <= maxX; ++ox) {
            bool all = true, any = false;
            for (int y = 0; y < a.height() && all; ++y)
                for (int x = 0; x < a.width() && all; ++x) {
                    QRgb want = a.pixel(x, y);
                    if (qAlpha(want) == 0) continue;
                    any = true;
                    for (int dy = 0; dy < scale && all; ++dy)
                        for (int dx = 0; dx < scale && all; ++dx)
                            all = (device.pixel((ox + x) * scale + dx, (oy + y) * scale + dy) & 0xFFFFFF) ==
                                  (want & 0xFFFFFF);
                }
            if (all && any) return QPoint(ox, oy);
        }
    return std::nullopt;
}

// The first block of the device image, on the scale grid, that is not of one
// colour; an empty string when all are.
QString firstMixedBlock(const QImage& device, int scale)
{
    for (int y = 0; y + scale <= device.height(); y += scale)
        for (int x = 0; x + scale <= device.width(); x += scale)
            for (int dy = 0; dy < scale; ++dy)
                for (int dx = 0; dx < scale; ++dx)
                    if (device.pixel(x + dx, y + dy) != device.pixel(x, y))
                        return QString("block at device (%1,%2): %3 beside %4")
                            .arg(x).arg(y).arg(device.pixel(x, y), 6, 16)
                            .arg(device.pixel(x + dx, y + dy), 6, 16);
    return {};
}

// Rows of the image holding a pixel darker than `limit` (the ink of black text).
int inkHeight(const QImage& img, int limit = 64)
{
    int top = -1, bottom = -1;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qGray(img.pixel(x, y)) < limit) {
                if (top < 0) top = y;
                bottom = y;
                break;
            }
    return top < 0 ? 0 : bottom - top + 1;
}

}  // namespace

class HiDpiTest : public QObject {
    Q_OBJECT
    std::unique_ptr<ViewerFixture> fx;
    TMainWnd* w() { return fx->wnd(); }

private Q_SLOTS:
    void initTestCase() { QCOMPARE(qApp->devicePixelRatio(), qreal(kScale)); }
    void init()
    {
        fx = std::make_unique<ViewerFixture>(std::vector<TestDrive>{{'C', rtl::DriveKind::Fixed}}, "pictures", false);
        fx->makeFile('C', "pictures/pattern.bmp", patternBmp(6, 4));
        fx->makeFile('C', "pictures/small.ico", patternIco(16));
        fx->makeFile('C', "pictures/large.ico", patternIco(32));
        QDir().mkpath(fx->folder('C') + "/zoo");  // a folder that is not selected: plain leaf picture
        fx->startViewer();
    }
    void cleanup() { fx.reset(); }

    // Logical geometry as designed; the window has twice the device pixels.
    void layoutKeepsLogicalGeometry()
    {
        QCOMPARE(w()->ClientWidth(), 556);
        QCOMPARE(w()->BtnOpen->Widget()->geometry(), QRect(9, 2, 20, 20));
        QCOMPARE(w()->FileList->Widget()->geometry(), QRect(135, 20, 121, 280));
        QPixmap pm = w()->Widget()->grab();
        QCOMPARE(pm.devicePixelRatio(), qreal(kScale));
        QCOMPARE(pm.size(), w()->Widget()->size() * kScale);
    }

    // The status text is drawn with twice the pixels of the same font at 1x.
    void fontsScale()
    {
        fx->select("pattern.bmp");
        const QString text = w()->StatusBar->Caption();
        QVERIFY(!text.isEmpty());
        QImage shown = grabDevice(w()->StatusBar->Widget());
        QImage reference(w()->StatusBar->Widget()->size(), QImage::Format_RGB32);
        reference.fill(Qt::white);
        {
            QPainter p(&reference);
            p.setFont(w()->StatusBar->Font().toQFont());
            p.setPen(Qt::black);
            p.drawText(reference.rect(), Qt::AlignVCenter | Qt::AlignLeft, text);
        }
        const int one = inkHeight(reference), two = inkHeight(shown);
        QVERIFY2(one >= 8, qPrintable(QString("reference text %1 px high").arg(one)));
        QVERIFY2(std::abs(two - kScale * one) <= 3,
                 qPrintable(QString("text %1 device px high at 2x, %2 at 1x").arg(two).arg(one)));
    }

    // Every tool bar button, up, down (the dither) and disabled, is whole 2x2
    // blocks, and its glyph is there at twice its size.
    void speedButtonsCrisp_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("knownFault");
        QTest::newRow("open") << "BtnOpen" << true << QString();
        QTest::newRow("open disabled") << "BtnOpen" << false << QString();
        QTest::newRow("exit") << "BtnExit" << true << QString();
        QTest::newRow("tool bar, down") << "BtnToolbar" << true << QString();
        QTest::newRow("size bar, down") << "BtnSizebar" << true << QString();
        QTest::newRow("zoom, up") << "BtnZoom" << true << QString();
        QTest::newRow("help") << "BtnHelp" << true << QString();
    }
    void speedButtonsCrisp()
    {
        QFETCH(QString, button);
        QFETCH(bool, enabled);
        QFETCH(QString, knownFault);
        auto* b = dynamic_cast<TSpeedButton*>(w()->FindComponent(button));
        QVERIFY(b);
        b->SetEnabled(enabled);
        const QImage shown = grabDevice(b->Widget());
        QCOMPARE(shown.size(), QSize(20, 20) * kScale);
        QImage glyph = b->CurrentGlyph();
        QVERIFY(!glyph.isNull());
        QVERIFY2(findBlocks(shown, glyph, kScale), "the glyph is not drawn as 2x2 blocks of its colours");
        if (!knownFault.isEmpty()) QEXPECT_FAIL("", qPrintable(knownFault), Continue);
        QCOMPARE(firstMixedBlock(shown, kScale), QString());
    }

    // The edges of panels, the size bar and the drive tabs: each logical
    // line is two device lines of one colour, and the tab set's dithered
    // background is in logical cells. (Inside, text is smoothed, so only the
    // edges and the free background are checked.)
    void edgesOnGrid_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<bool>("freeRightHalf");
        QTest::addColumn<QString>("knownFault");
        QTest::newRow("tool bar") << "ToolBar" << false << QString();
        QTest::newRow("status line") << "StatusBar" << false << QString();
        QTest::newRow("size bar") << "SizeBar" << false << QString();
        QTest::newRow("drive tabs") << "DriveTabs" << true << QString();
    }
    void edgesOnGrid()
    {
        QFETCH(QString, control);
        QFETCH(bool, freeRightHalf);
        QFETCH(QString, knownFault);
        QWidget* widget = dynamic_cast<TControl*>(w()->FindComponent(control))->Widget();
        const QImage shown = grabDevice(widget);
        QCOMPARE(shown.size(), widget->size() * kScale);
        const int W = shown.width(), H = shown.height();
        QStringList split;
        auto rowsDiffer = [&](int a) {
            return memcmp(shown.constScanLine(a), shown.constScanLine(a + 1), size_t(shown.bytesPerLine())) != 0;
        };
        auto columnsDiffer = [&](int a) {
            for (int y = 0; y < H; ++y)
                if (shown.pixel(a, y) != shown.pixel(a + 1, y)) return true;
            return false;
        };
        if (rowsDiffer(0)) split << "top";
        if (rowsDiffer(H - 2)) split << "bottom";
        if (columnsDiffer(0)) split << "left";
        if (columnsDiffer(W - 2)) split << "right";
        if (freeRightHalf) {
            const QString mixed = firstMixedBlock(shown.copy(W / 2, kScale, W / 2, H - 2 * kScale), kScale);
            if (!mixed.isEmpty()) split << "background " + mixed;
        }
        if (!knownFault.isEmpty()) QEXPECT_FAIL("", qPrintable(knownFault), Continue);
        QCOMPARE(split.join(", "), QString());
    }

    // A bitmap at its natural size: each pixel one 2x2 block of its colour.
    // Stretched to the pane: only the bitmap's own colours, never a blend.
    void bitmapPreview()
    {
        fx->select("pattern.bmp");
        QWidget* image = w()->Image->Widget();
        QCOMPARE(image->size(), QSize(6, 4));
        QImage shown = grabDevice(image);
        QImage art(6, 4, QImage::Format_ARGB32);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 6; ++x) art.setPixel(x, y, patternAt(x, y));
        QCOMPARE(findBlocks(shown, art, kScale).value_or(QPoint(-1, -1)), QPoint(0, 0));

        w()->MnuOptZoom->Click();
        QVERIFY(w()->Image->Stretch());
        QCoreApplication::processEvents();
        shown = grabDevice(image);
        QVERIFY(image->width() > 100);
        QSet<QRgb> allowed;
        for (QRgb c : kColors) allowed.insert(c | 0xFF000000u);
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                if (!allowed.contains(shown.pixel(x, y)))
                    QFAIL(qPrintable(QString("blended colour %1 at device (%2,%3)")
                                         .arg(shown.pixel(x, y), 8, 16).arg(x).arg(y)));
    }

    // An icon is drawn in the 32-pixel square; an entry smaller than that
    // square's device pixels is enlarged by whole pixels.
    void iconPreview_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("entry");
        QTest::addColumn<QString>("knownFault");
        QTest::newRow("32 x 32 entry, 2x") << "large.ico" << 32 << "";
        QTest::newRow("16 x 16 entry, 4x")
            << "small.ico" << 16 << "";
    }
    void iconPreview()
    {
        QFETCH(QString, file);
        QFETCH(int, entry);
        QFETCH(QString, knownFault);
        fx->select(file);
        QCOMPARE(w()->Image->Picture().Width(), kSystemIconSize);
        QImage shown = grabDevice(w()->Image->Widget());
        QImage art(entry, entry, QImage::Format_ARGB32);
        for (int y = 0; y < entry; ++y)
            for (int x = 0; x < entry; ++x) art.setPixel(x, y, patternAt(x, y));
        const int scale = kSystemIconSize * kScale / entry;
        // findBlocks works on the scale grid; the icon sits at the pane's top-left.
        if (!knownFault.isEmpty()) QEXPECT_FAIL("", qPrintable(knownFault), Continue);
        QCOMPARE(findBlocks(shown.copy(0, 0, kSystemIconSize * kScale, kSystemIconSize * kScale), art, scale)
                     .value_or(QPoint(-1, -1)),
                 QPoint(0, 0));
    }

    // A larger entry is averaged down to the device pixels: a black line on
    // every fourth column of a 256 entry greys all of a 64-pixel square, not
    // only the pixels the filter happens to land near.
    void iconShrinksByAveraging()
    {
        fx->makeFile('C', "pictures/lines.ico",
                     patternIco(256, [](int x, int) -> QRgb { return x % 4 ? 0xffffffff : 0xff000000; }));
        w()->FileList->Update();
        fx->select("lines.ico");
        const QImage shown = grabDevice(w()->Image->Widget()).copy(0, 0, kSystemIconSize * kScale, kSystemIconSize * kScale);
        int worst = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x) worst = std::max(worst, std::abs(qGray(shown.pixel(x, y)) - 191));
        QVERIFY2(worst <= 16, qPrintable(QStringLiteral("a pixel %1 grey levels from the average").arg(worst)));
    }

    // The tree's folder pictures and the drive tab's picture stay pixel art.
    void treeAndDrivePictures()
    {
        QImage tree = grabDevice(w()->DirList->Widget());
        QImage leaf = loadArt("PictureLeaf");
        QVERIFY2(findBlocks(tree, TBitmap(leaf).TransparentImage(), kScale),
                 "no folder picture drawn as 2x2 blocks in the tree");
        QImage tabs = grabDevice(w()->DriveTabs->Widget());
        QImage fixed = w()->ImgFixedDisk->Picture().Graphic()
                           ? static_cast<TBitmap*>(w()->ImgFixedDisk->Picture().Graphic())->Image()
                           : QImage();
        QVERIFY(!fixed.isNull());
        QVERIFY2(findBlocks(tabs, TBitmap(fixed).TransparentImage(), kScale),
                 "the fixed-disk picture is not drawn as 2x2 blocks on its tab");
    }
};

int main(int argc, char** argv)
{
    // The scale must be known before the application object exists.
    qputenv("QT_SCALE_FACTOR", QByteArray::number(kScale));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    HiDpiTest t;
    return QTest::qExec(&t, argc, argv);
}

#include "hidpi_test.moc"
