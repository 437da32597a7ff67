// The status line, the picture preview and the zoom.
#include "viewer_fixture.h"
#include "rtl/exception.h"
#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QListWidget>
#include <QProcess>
#include <QScrollBar>
#include <QTest>

using namespace vcl;

// Opened for reading and writing because WriteOnly alone would empty the file, and the size is
// part of what the tests compare.
static void stamp(const QString& path, const QDateTime& when)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.setFileTime(when, QFileDevice::FileModificationTime));
}

// An icon file with one 32-bit entry of the given size and colour.
static QByteArray tinyIco(int size, QRgb color, quint16 type = 1)
{
    // The image data is built first because the directory entry in front of it has to state its
    // size.
    QByteArray dib;
    // Appends the low n bytes of v, lowest first, the byte order of the format: put(b, 40, 4) adds
    // 28 00 00 00 in hex.
    auto put = [](QByteArray& b, quint32 v, int n) {
        for (int i = 0; i < n; ++i) b.append(char((v >> (8 * i)) & 255));
    };
    // The height is doubled because it counts the colour rows and the mask rows together: an icon
    // of 32 states 64.
    put(dib, 40, 4); put(dib, size, 4); put(dib, size * 2, 4); put(dib, 1, 2); put(dib, 32, 2);
    // These six fields complete the header: 16 bytes above plus 24 here make the 40 it announces.
    put(dib, 0, 4); put(dib, 0, 4); put(dib, 0, 4); put(dib, 0, 4); put(dib, 0, 4); put(dib, 0, 4);
    // The alpha byte is forced to opaque whatever the colour carries. Written lowest byte first, a
    // pixel comes out as blue, green, red, alpha.
    for (int i = 0; i < size * size; ++i) put(dib, (0xFFu << 24) | (color & 0xFFFFFF), 4);
    // The mask has one bit per pixel with rows padded to 32 bits, so sizes 16 and 32 both take 4
    // bytes a row.
    const int maskStride = ((size + 31) / 32) * 4;
    dib.append(QByteArray(maskStride * size, '\0'));
    QByteArray f;
    // Type 1 marks an icon and 2 a cursor; loadErrors passes 2 to get a file that is well formed
    // but of the wrong kind.
    put(f, 0, 2); put(f, type, 2); put(f, 1, 2);
    f.append(char(size)); f.append(char(size)); f.append('\0'); f.append('\0');
    // The image data starts at 22, right after the 6-byte header and this single 16-byte entry.
    put(f, 1, 2); put(f, 32, 2); put(f, quint32(dib.size()), 4); put(f, 22, 4);
    return f + dib;
}

// Drives a real viewer window through its controls and reads back what it shows. Each data row
// gets its own viewer, so zoom and selection always start from the same state.
class PreviewTest : public QObject {
    Q_OBJECT
    std::unique_ptr<ViewerFixture> fx;
    TMainWnd* w() { return fx->wnd(); }
    // Needed after making or removing files, since the viewer listed the directory when it
    // started.
    void reread() { w()->FileList->Update(); }

private Q_SLOTS:
    void init() { fx = std::make_unique<ViewerFixture>(); }
    void cleanup() { fx.reset(); }

    void statusLine_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QDateTime>("when");
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("expected");
        QTest::newRow("morning, seconds dropped")
            << "pictures/HOUSE.BMP" << QDateTime(QDate(1995, 7, 14), QTime(9, 5, 30)) << 12345
            << "c:\\pictures\\house.bmp 1995-07-14 09:05 12345 bytes";
        // At 58 seconds rounding would give 09:06; the expected text stays at 09:05.
        QTest::newRow("minutes cut, not rounded")
            << "pictures/a.bmp" << QDateTime(QDate(2001, 12, 31), QTime(9, 5, 58)) << 0
            << "c:\\pictures\\a.bmp 2001-12-31 09:05 0 bytes";
        QTest::newRow("afternoon, one byte") << "pictures/b.ico" << QDateTime(QDate(1994, 3, 1), QTime(17, 40)) << 1
                                             << "c:\\pictures\\b.ico 1994-03-01 17:40 1 bytes";
        // Only the letters A to Z are lowered: in ÉTÉ the T becomes small and both É stay.
        QTest::newRow("accented letters keep their case")
            << "pictures/ÉTÉ.wmf" << QDateTime(QDate(2020, 2, 29), QTime(23, 59)) << 7
            << "c:\\pictures\\ÉtÉ.wmf 2020-02-29 23:59 7 bytes";
    }
    void statusLine()
    {
        QFETCH(QString, file);
        QFETCH(QDateTime, when);
        QFETCH(int, size);
        QFETCH(QString, expected);
        // The content is filler of the wanted length, not a picture. That is enough here, because
        // the status line does not depend on whether the file can be loaded.
        stamp(fx->makeFile('C', file, QByteArray(size, 'x')), when);
        reread();
        // With nothing selected the line holds the directory alone and both ways to open are
        // disabled.
        QCOMPARE(w()->StatusBar->Caption(), QString("c:\\pictures"));
        QVERIFY(!w()->MnuFileOpen->Enabled() && !w()->BtnOpen->Enabled());
        // Takes the part after the last slash, so "pictures/HOUSE.BMP" selects HOUSE.BMP in its
        // original case.
        fx->select(file.section('/', -1));
        QCOMPARE(w()->StatusBar->Caption(), expected);
        QVERIFY(w()->MnuFileOpen->Enabled() && w()->BtnOpen->Enabled());
    }

    // A root path already ends in a backslash, unlike "C:\pictures", so joining it to a name must
    // not add a second one.
    void rootDirectoryHasOneBackslash()
    {
        stamp(fx->makeFile('C', "SUN.ICO", tinyIco(32, qRgb(0, 0, 255))), QDateTime(QDate(1994, 3, 1), QTime(17, 40)));
        w()->DirList->SetDirectory("C:\\");
        QCOMPARE(w()->StatusBar->Caption(), QString("c:\\"));
        fx->select("SUN.ICO");
        // Only the start is compared, which leaves the size of the generated icon out of the test.
        QVERIFY(w()->StatusBar->Caption().startsWith("c:\\sun.ico 1994-03-01 17:40 "));
        // The lower case belongs to the status line; the name the list hands out keeps its
        // capitals.
        QCOMPARE(w()->FileList->FileName(), QString("C:\\SUN.ICO"));
    }

    void missingFileIsNotFound()
    {
        QString path = fx->makeFile('C', "pictures/gone.bmp", tinyBmp());
        reread();
        // Removed after the list was read, so the entry is still there to be selected although the
        // file is gone.
        QFile::remove(path);
        fx->select("gone.bmp");
        QCOMPARE(w()->StatusBar->Caption(), QString("c:\\pictures\\gone.bmp (not found)"));
        // Open stays enabled for a missing file; it is the shell's answer that reports the
        // failure.
        QVERIFY(w()->MnuFileOpen->Enabled());
        QVERIFY(!w()->Image->Visible());
        QVERIFY(fx->boxes.empty());
    }

    void impossibleStampRaisesDateError()
    {
        fx->makeFile('C', "pictures/new.bmp", tinyBmp());
        // 1970 lies before 1980, the first year a DOS time stamp can hold. The picture is 2 pixels
        // wide and the one before it 4, so the width tells at the end which of them is shown.
        stamp(fx->makeFile('C', "pictures/old.bmp", tinyBmp(2, 2, qRgb(0, 255, 0))), QDateTime(QDate(1970, 1, 2), QTime(0, 0)));
        reread();
        fx->select("new.bmp");
        const QString before = w()->StatusBar->Caption();
        QVERIFY(w()->Image->Visible());
        fx->select("old.bmp");
        QCOMPARE(fx->boxes.size(), size_t(1));
        QCOMPARE(fx->boxes[0].text, QString("Invalid argument to date encode."));
        QCOMPARE(fx->boxes[0].title, QString("Picture Viewer"));
        QCOMPARE(w()->StatusBar->Caption(), before);
        QVERIFY(w()->MnuFileOpen->Enabled());
        // The handler ended before the picture was refreshed.
        QCOMPARE(w()->Image->Picture().Width(), 4);
    }

    void previewFollowsSelection()
    {
        fx->makeFile('C', "pictures/a.bmp", tinyBmp(40, 30));
        fx->makeFile('C', "pictures/sub/x.bmp", tinyBmp());
        reread();
        QVERIFY(!w()->Image->Visible());
        fx->select("a.bmp");
        QVERIFY(w()->Image->Visible());
        // Without zoom the image takes the picture's own size at the pane's origin.
        QCOMPARE(w()->Image->BoundsRect(), QRect(0, 0, 40, 30));
        // A change of directory hides the preview.
        w()->DirList->SetDirectory("C:\\pictures\\sub");
        QVERIFY(!w()->Image->Visible());
        QCOMPARE(w()->StatusBar->Caption(), QString("c:\\pictures\\sub"));
    }

    void loadErrors_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        // The box text ends in a full stop that the exception's own message lacks;
        // PictureReloadTest sees the same error without it.
        QTest::newRow("bitmap") << "bad.bmp" << QByteArray("XX not a bitmap") << "Bitmap image is not valid.";
        QTest::newRow("cursor") << "cursor.ico" << tinyIco(16, qRgb(1, 2, 3), 2) << "Icon image is not valid.";
        // The bytes begin like a plain metafile header. What is missing is the placeable header in
        // front of it, and the loader insists on that.
        QTest::newRow("no placeable header") << "bare.wmf" << QByteArray::fromHex("010009000003") + QByteArray(12, '\0')
                                             << "Metafile is not valid.";
    }
    void loadErrors()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        // A good picture is shown first, 8 pixels wide, so that the checks can tell a kept picture
        // from one that was cleared or replaced.
        fx->makeFile('C', "pictures/good.bmp", tinyBmp(8, 8));
        fx->makeFile('C', "pictures/" + name, bytes);
        reread();
        fx->select("good.bmp");
        fx->select(name);
        QCOMPARE(fx->boxes.size(), size_t(1));
        QCOMPARE(fx->boxes[0].text, message);
        QCOMPARE(fx->boxes[0].icon, BoxIcon::Stop);
        // The status line describes the new file; the pane keeps the old one.
        QVERIFY(w()->StatusBar->Caption().startsWith("c:\\pictures\\" + name.toLower() + " "));
        QVERIFY(w()->Image->Visible());
        QCOMPARE(w()->Image->Picture().Width(), 8);
        // Zoom tries the load again and reports it again.
        QTest::keyClick(w()->FileList->Widget(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(fx->boxes.size(), size_t(2));
        // The failed load does not hold zoom back: the error is reported and the new mode still
        // applies.
        QVERIFY(w()->Image->Stretch());
    }

    void pictureMessages()
    {
        TPicture p;
        // Returns the message of the exception, or a null string if the load succeeds, so an
        // unexpected success fails the comparison.
        auto message = [&](const QString& path) {
            try {
                p.LoadFromFile(path);
            } catch (const rtl::Exception& e) {
                return e.Message();
            }
            return QString();
        };
        // None of these three files exists, yet the complaint is about the extension: it is
        // checked before the file is opened.
        QCOMPARE(message("C:\\pictures\\x.gif"), QString("Unknown picture file extension (.GIF)"));
        // An extension of four letters is not taken as one, so the message is the same as for a
        // name without an extension.
        QCOMPARE(message("C:\\pictures\\x.jpeg"), QString("Unknown picture file extension (.)"));
        QCOMPARE(message("C:\\pictures\\noext"), QString("Unknown picture file extension (.)"));
        QCOMPARE(message("C:\\pictures\\missing.bmp"), QString("Cannot open file C:\\pictures\\missing.bmp"));
        QVERIFY(!p.Graphic());
    }

    // Opening a FIFO for reading normally waits until a writer turns up. A loader that did so here
    // would hang the test instead of failing it.
    void fifoDoesNotBlock()
    {
        QString path = fx->folder('C') + "/pictures/pipe.bmp";
        QVERIFY(QProcess::execute("mkfifo", {path}) == 0);
        reread();
        // A FIFO is no ordinary file: not listed at all.
        QVERIFY(!w()->FileList->Items().contains("pipe.bmp"));
        TPicture p;
        QVERIFY_THROWS_EXCEPTION(rtl::Exception, p.LoadFromFile("C:\\pictures\\pipe.bmp"));
    }

    void zoomTable()
    {
        // Larger than the pane in both directions, so the natural size needs both scroll bars and
        // their absence means something.
        fx->makeFile('C', "pictures/big.bmp", tinyBmp(600, 500));
        reread();
        auto* area = w()->ImageScrollBox->Area();
        // Nothing selected: zoom changes the five settings, the image stays hidden.
        QTest::mouseClick(w()->BtnZoom->Widget(), Qt::LeftButton);
        // The five settings change together: Stretch, AutoSize and Align of the image, the check
        // mark of the menu item and the pressed state of the button.
        QVERIFY(w()->Image->Stretch() && !w()->Image->AutoSize() && w()->Image->Align() == alClient);
        QVERIFY(w()->MnuOptZoom->Checked() && w()->BtnZoom->Down());
        QVERIFY(!w()->Image->Visible());
        // The next file is shown in the new mode: filling the pane.
        fx->select("big.bmp");
        // Lets pending layout and resize events run before the geometry is read.
        QCoreApplication::processEvents();
        QVERIFY(w()->Image->Visible());
        QCOMPARE(w()->Image->BoundsRect(), QRect(QPoint(0, 0), area->viewport()->size()));
        QVERIFY(!area->horizontalScrollBar()->isVisible() && !area->verticalScrollBar()->isVisible());
        // Zoom off by a click on the bare tool bar: natural size, scroll bars.
        QTest::mouseClick(w()->ToolBar->Widget(), Qt::LeftButton, {}, QPoint(200, 12));
        QCoreApplication::processEvents();
        QVERIFY(!w()->Image->Stretch() && w()->Image->AutoSize() && w()->Image->Align() == alNone);
        QVERIFY(!w()->MnuOptZoom->Checked() && !w()->BtnZoom->Down());
        QCOMPARE(w()->Image->BoundsRect(), QRect(0, 0, 600, 500));
        QVERIFY(area->horizontalScrollBar()->isVisible() && area->verticalScrollBar()->isVisible());
        // The scroll range is just the part that does not fit: the picture's 600 pixels less the
        // visible width.
        QCOMPARE(area->horizontalScrollBar()->maximum(), 600 - area->viewport()->width());
        // The hidden drive images take no clicks: their place is the tool bar's.
        QTest::mouseClick(w()->ToolBar->Widget(), Qt::LeftButton, {}, QPoint(280, 8));
        QVERIFY(w()->Image->Stretch());
        // The shortcut also works from the tree, and it turns off the zoom that the click above
        // turned on.
        QTest::keyClick(w()->DirList->Widget(), Qt::Key_Z, Qt::ControlModifier);
        QVERIFY(!w()->Image->Stretch() && !w()->BtnZoom->Down());
    }

    // Zoom on takes the picture from its natural size straight to the pane
    // without scroll bars: never to the pane with them first, where it would
    // be drawn (a metafile played) at a size shown for a moment only.
    void zoomGoesStraightToThePane()
    {
        fx->makeFile('C', "pictures/big.bmp", tinyBmp(900, 800));
        reread();
        fx->select("big.bmp");
        QCoreApplication::processEvents();
        auto* area = w()->ImageScrollBox->Area();
        QVERIFY(area->horizontalScrollBar()->isVisible());
        // Notes the size in each resize event of the image widget, and returns false so that the
        // widget still handles the event itself.
        struct Sizes : QObject {
            QList<QSize> seen;
            bool eventFilter(QObject*, QEvent* e) override
            {
                if (e->type() == QEvent::Resize) seen << static_cast<QResizeEvent*>(e)->size();
                return false;
            }
        } sizes;
        // Installed only after the picture has settled at its natural size, so the resizes that
        // led there are not counted.
        w()->Image->Widget()->installEventFilter(&sizes);
        QTest::keyClick(w()->FileList->Widget(), Qt::Key_Z, Qt::ControlModifier);
        QCoreApplication::processEvents();
        w()->Image->Widget()->removeEventFilter(&sizes);
        QVERIFY(!area->horizontalScrollBar()->isVisible() && !area->verticalScrollBar()->isVisible());
        // Comparing the whole list demands a single resize. A stop at the size of the pane with
        // its scroll bars would add an entry in front.
        QCOMPARE(sizes.seen, QList<QSize>{area->viewport()->size()});
    }

    void stretchedBitmapIsDistorted()
    {
        QImage img(2, 1, QImage::Format_RGB32);
        img.setPixel(0, 0, qRgb(255, 0, 0));
        img.setPixel(1, 0, qRgb(0, 0, 255));
        QByteArray bmp = tinyBmp(2, 1, qRgb(255, 0, 0));
        // Pixel data starts at offset 54 with three bytes per pixel, so the second pixel begins at
        // 54 + 3. Its blue comes first, then green and red.
        bmp[54 + 3] = char(255);  // second pixel blue (BGR)
        bmp[54 + 4] = 0;
        bmp[54 + 5] = 0;
        fx->makeFile('C', "pictures/two.bmp", bmp);
        reread();
        QTest::keyClick(w()->FileList->Widget(), Qt::Key_Z, Qt::ControlModifier);
        fx->select("two.bmp");
        QImage shot = w()->Image->Widget()->grab().toImage();
        const int wdt = shot.width(), hgt = shot.height();
        QVERIFY(wdt > 100 && hgt > 100);
        // The two pixels should fill one half of the pane each, so the samples at a quarter and
        // three quarters lie well away from the seam. The second is taken in the bottom row, which
        // a stretch that kept the 2 to 1 shape would leave bare.
        QCOMPARE(QColor(shot.pixel(wdt / 4, hgt / 2)), QColor(255, 0, 0));
        QCOMPARE(QColor(shot.pixel(3 * wdt / 4, hgt - 1)), QColor(0, 0, 255));
    }

    // Zoom gives the image widget the whole pane, but the icon is still drawn at 32 by 32 from its
    // top left corner: pixel 31 is the last blue one, and 40 lies outside.
    void iconIsNeverEnlarged()
    {
        fx->makeFile('C', "pictures/i.ico", tinyIco(32, qRgb(0, 0, 255)));
        reread();
        QTest::keyClick(w()->FileList->Widget(), Qt::Key_Z, Qt::ControlModifier);
        fx->select("i.ico");
        QImage shot = w()->Image->Widget()->grab().toImage();
        QCOMPARE(QColor(shot.pixel(5, 5)), QColor(0, 0, 255));
        QCOMPARE(QColor(shot.pixel(31, 31)), QColor(0, 0, 255));
        QVERIFY(QColor(shot.pixel(40, 40)) != QColor(0, 0, 255));
        QCOMPARE(w()->Image->Picture().Width(), 32);
    }
};

// The macro supplies a main() with a QApplication, which the viewer's widgets need.
QTEST_MAIN(PreviewTest)
#include "preview_test.moc"
