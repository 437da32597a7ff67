// Loading the shown file again (the zoom does) keeps the decoded picture
// only while the file is unchanged; any change is read, and a failure is
// reported every time with the old picture kept.
#include "rtl/dos.h"
#include "rtl/exception.h"
#include "vcl/graphics.h"
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace vcl;

namespace {

QByteArray bmp(int w, int h, QRgb color)
{
    const int stride = (w * 3 + 3) & ~3;
    QByteArray b(54 + stride * h, '\0');
    auto put = [&](int at, int v, int n) {
        for (int i = 0; i < n; ++i) b[at + i] = char((v >> (8 * i)) & 255);
    };
    b[0] = 'B';
    b[1] = 'M';
    put(2, int(b.size()), 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, w, 4);
    put(22, h, 4);
    put(26, 1, 2);
    put(28, 24, 2);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            b[54 + y * stride + 3 * x] = char(qBlue(color));
            b[54 + y * stride + 3 * x + 1] = char(qGreen(color));
            b[54 + y * stride + 3 * x + 2] = char(qRed(color));
        }
    return b;
}

}  // namespace

class PictureReloadTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    TPicture picture;
    int changes = 0;

    void write(const QString& name, const QByteArray& bytes, const QDateTime& when = {})
    {
        QFile f(dir.path() + "/" + name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(bytes), bytes.size());
        if (when.isValid()) QVERIFY(f.setFileTime(when, QFileDevice::FileModificationTime));
        f.close();
        QTest::qWait(150);  // a file changed a moment ago is always read
    }
    QRgb shown() const { return static_cast<const TBitmap*>(picture.Graphic())->Image().pixel(0, 0); }
    QString loadError(const QString& path)
    {
        try {
            picture.LoadFromFile(path);
        } catch (const rtl::Exception& e) {
            return e.Message();
        }
        return {};
    }

private Q_SLOTS:
    void init()
    {
        rtl::DriveInfo c;
        c.letter = QLatin1Char('C');
        c.mountPoint = QFile::encodeName(dir.path());
        c.kind = rtl::DriveKind::Fixed;
        rtl::Dos::install({c}, c.mountPoint);
        picture = TPicture();
        changes = 0;
        picture.OnChange = [this] { ++changes; };
    }
    void cleanup() { QDir::setCurrent(QDir::tempPath()); }

    void unchangedFileKeepsThePicture()
    {
        write("a.bmp", bmp(4, 3, qRgb(255, 0, 0)));
        picture.LoadFromFile("C:\\a.bmp");
        const TGraphic* first = picture.Graphic();
        picture.LoadFromFile("C:\\A.BMP");
        QCOMPARE(picture.Graphic(), first);
        QCOMPARE(changes, 2);  // a change is reported as for any load
    }

    // Same size and the old modification time put back: only the change
    // time tells, and it is enough.
    void rewrittenFileIsReadAgain()
    {
        const QDateTime when(QDate(2001, 2, 3), QTime(4, 5, 6));
        write("a.bmp", bmp(4, 3, qRgb(255, 0, 0)), when);
        picture.LoadFromFile("C:\\a.bmp");
        write("a.bmp", bmp(4, 3, qRgb(0, 0, 255)), when);
        picture.LoadFromFile("C:\\a.bmp");
        QCOMPARE(QColor(shown()), QColor(0, 0, 255));
    }

    void brokenFileIsReportedEveryTime()
    {
        write("a.bmp", bmp(4, 3, qRgb(255, 0, 0)));
        picture.LoadFromFile("C:\\a.bmp");
        write("a.bmp", "BM not a bitmap");
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(loadError("C:\\a.bmp"), QString("Bitmap image is not valid"));
            QCOMPARE(QColor(shown()), QColor(255, 0, 0));
        }
        QFile::remove(dir.path() + "/a.bmp");
        QCOMPARE(loadError("C:\\a.bmp"), QString("Cannot open file C:\\a.bmp"));
    }

    void anotherFileIsRead()
    {
        write("a.bmp", bmp(4, 3, qRgb(255, 0, 0)));
        write("b.bmp", bmp(4, 3, qRgb(255, 0, 0)));
        picture.LoadFromFile("C:\\a.bmp");
        const TGraphic* first = picture.Graphic();
        picture.LoadFromFile("C:\\b.bmp");
        QVERIFY(picture.Graphic() != first);
    }

    // A picture set by code in between is not the file's.
    void pictureSetInBetween()
    {
        write("a.bmp", bmp(4, 3, qRgb(255, 0, 0)));
        picture.LoadFromFile("C:\\a.bmp");
        QImage green(2, 2, QImage::Format_RGB32);
        green.fill(qRgb(0, 255, 0));
        picture.SetGraphic(std::make_unique<TBitmap>(green));
        picture.LoadFromFile("C:\\a.bmp");
        QCOMPARE(QColor(shown()), QColor(255, 0, 0));
    }
};

QTEST_GUILESS_MAIN(PictureReloadTest)
#include "picture_reload_test.moc"
