// The PNG writer: what it writes must read back, through Qt's own PNG
// reader, as the very pixels it was given, whatever the image's format.
#include "codecs/png.h"

#include <QRandomGenerator>
#include <QtTest>

namespace {

// Pixels of every kind: opaque, transparent, faint and half-covered, in
// colours that use all the bits of each channel.
QImage sample(QImage::Format format, int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32);
    QRandomGenerator rng(7);
    const int alphas[] = {255, 0, 1, 128, 254, 37};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Runs of equal pixels next to noise, as drawings have.
            const bool flat = (x / 5) % 2 == 0;
            const QRgb c = flat ? qRgba(200, 30, 90, 255) : rng.generate();
            img.setPixel(x, y, qRgba(qRed(c), qGreen(c), qBlue(c), flat ? 255 : alphas[(x + y) % 6]));
        }
    if (format == QImage::Format_Indexed8)
        return img.convertToFormat(QImage::Format_RGB32).convertToFormat(format, Qt::ThresholdDither);
    return img.convertToFormat(format);
}

}  // namespace

class PngTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void roundTrip_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QSize>("size");
        QTest::newRow("premultiplied, the drawings' format") << int(QImage::Format_ARGB32_Premultiplied) << QSize(67, 13);
        QTest::newRow("straight alpha kept exactly") << int(QImage::Format_ARGB32) << QSize(67, 13);
        QTest::newRow("opaque 32-bit") << int(QImage::Format_RGB32) << QSize(67, 13);
        QTest::newRow("24-bit, converted first") << int(QImage::Format_RGB888) << QSize(31, 9);
        QTest::newRow("RGBA bytes, converted first") << int(QImage::Format_RGBA8888) << QSize(31, 9);
        QTest::newRow("palette") << int(QImage::Format_Indexed8) << QSize(31, 9);
        QTest::newRow("one pixel") << int(QImage::Format_ARGB32_Premultiplied) << QSize(1, 1);
        QTest::newRow("one column") << int(QImage::Format_ARGB32) << QSize(1, 50);
        QTest::newRow("large, in bands") << int(QImage::Format_ARGB32_Premultiplied) << QSize(1500, 700);
        QTest::newRow("large opaque, in bands") << int(QImage::Format_RGB32) << QSize(1500, 701);
        QTest::newRow("rows longer than the working buffer") << int(QImage::Format_ARGB32) << QSize(20000, 5);
    }
    void roundTrip()
    {
        QFETCH(int, format);
        QFETCH(QSize, size);
        const QImage img = sample(QImage::Format(format), size.width(), size.height());
        const QByteArray png = codecs::encodePng(img);
        QVERIFY(!png.isEmpty());
        QImage back;
        QVERIFY(back.loadFromData(png, "PNG"));
        QCOMPARE(back.size(), img.size());
        QCOMPARE(back.hasAlphaChannel(), img.hasAlphaChannel());
        // Premultiplied pixels cannot all be told apart once straight; they
        // must come back as the same premultiplied values.
        const QImage::Format cmp =
            format == QImage::Format_ARGB32_Premultiplied ? QImage::Format_ARGB32_Premultiplied : QImage::Format_ARGB32;
        const QImage want = img.convertToFormat(cmp), got = back.convertToFormat(cmp);
        for (int y = 0; y < want.height(); ++y)
            for (int x = 0; x < want.width(); ++x)
                if (got.pixel(x, y) != want.pixel(x, y))
                    QFAIL(qPrintable(QStringLiteral("(%1,%2) is #%3, expected #%4")
                                         .arg(x).arg(y)
                                         .arg(got.pixel(x, y), 8, 16, QLatin1Char('0'))
                                         .arg(want.pixel(x, y), 8, 16, QLatin1Char('0'))));
    }

    // The file is written in place: what was there before must not show
    // through, a link is written through, and a new file is made.
    void replacesWhatWasThere()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("out.png")), link = dir.filePath(QStringLiteral("link.png"));
        const QImage small = sample(QImage::Format_RGB32, 3, 2), large = sample(QImage::Format_ARGB32, 300, 200);
        QVERIFY(codecs::writePng(large, path));
        QVERIFY(QFile::link(path, link));
        QVERIFY(codecs::writePng(small, link));
        QCOMPARE(QFileInfo(path).size(), codecs::encodePng(small).size());
        QCOMPARE(QImage(path).convertToFormat(QImage::Format_RGB32), small);
        QVERIFY(QFileInfo(link).isSymLink());
        QVERIFY(codecs::writePng(large, path));  // and longer again
        QCOMPARE(QImage(path).size(), large.size());
    }

    void nothingToWrite()
    {
        QVERIFY(codecs::encodePng(QImage()).isEmpty());
        QVERIFY(!codecs::writePng(QImage(), QDir::temp().filePath(QStringLiteral("brisquel-null.png"))));
        QTemporaryDir dir;
        QVERIFY(!codecs::writePng(sample(QImage::Format_RGB32, 2, 2), dir.filePath(QStringLiteral("no/such/folder.png"))));
    }
};

QTEST_GUILESS_MAIN(PngTest)
#include "codecs_png_test.moc"
