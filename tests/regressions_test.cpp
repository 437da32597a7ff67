// Inputs that once crashed, hung or exhausted memory in a reader (found by
// fuzzing or reported): each must now give a picture or a clean error.
#include "codecs/bmp.h"
#include "codecs/ico.h"
#include "codecs/wmf.h"
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPainter>
#include <QTest>

class RegressionsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void inputs_data()
    {
        QTest::addColumn<QString>("reader");
        QTest::addColumn<QString>("path");
        int n = 0;
        for (const char* name : {"bmp", "ico", "wmf"}) {
            const QString reader = QString::fromLatin1(name);
            QDir dir(QString(BRISQUEL_SOURCE_DIR) + "/tests/fixtures/regressions/" + reader);
            for (const QFileInfo& f : dir.entryInfoList(QDir::Files, QDir::Name)) {
                QTest::newRow(qPrintable(reader + "/" + f.fileName())) << reader << f.filePath();
                ++n;
            }
        }
        if (n == 0) QTest::newRow("none yet") << QString() << QString();
    }
    void inputs()
    {
        QFETCH(QString, reader);
        QFETCH(QString, path);
        if (path.isEmpty()) QSKIP("no regression inputs recorded yet");
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        QElapsedTimer timer;
        timer.start();
        if (reader == "bmp") {
            auto r = codecs::decodeBmp(bytes);
            if (!r) QCOMPARE(r.error().message, QString(codecs::kBitmapInvalid));
        } else if (reader == "ico") {
            auto r = codecs::decodeIco(bytes, QSize(32, 32));
            if (!r) QCOMPARE(r.error().message, QString(codecs::kIconInvalid));
        } else {
            auto r = codecs::Metafile::parseAny(bytes);
            if (r) {
                QImage canvas(200, 150, QImage::Format_ARGB32_Premultiplied);
                canvas.fill(Qt::white);
                QPainter p(&canvas);
                r->play(p, QRectF(0, 0, 200, 150));
            } else {
                QCOMPARE(r.error().message, QString(codecs::kMetafileInvalid));
            }
        }
        QVERIFY2(timer.elapsed() < 20000, "a reader took more than 20 s");
    }
};

QTEST_MAIN(RegressionsTest)
#include "regressions_test.moc"
