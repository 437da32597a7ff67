// The icon reader: the public icon corpus against its reference renderings,
// the choice of entry, and small icons built here byte by byte for masks,
// fallbacks and refusals.
#include "bytes.h"
#include "test_files.h"
#include "codecs/ico.h"

#include <QBuffer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtEndian>
#include <QtTest>

#include <initializer_list>
#include <vector>

using codecs::decodeIco;
using codecs::IconFile;

namespace {

// BRISQUEL_CORPUS has to be a string literal, since the compiler joins it to "/ico" here and again
// in the skip messages.
const QString kCorpus = QStringLiteral(BRISQUEL_CORPUS "/ico");




// Only the manifest is looked for, so a corpus folder without it counts as absent and the corpus
// tests skip instead of failing.
bool haveCorpus()
{
    return QFile::exists(kCorpus + QStringLiteral("/manifest.json"));
}


// --- building icons ----------------------------------------------------------

QByteArray padded(QByteArray row)
{
    // Bitmap rows are stored in multiples of 4 bytes. A 3-byte row gets 1 zero byte; for a 4-byte
    // row the inner term is 4, and the outer % 4 turns that into 0 instead of a needless extra
    // word.
    row.append(QByteArray((4 - row.size() % 4) % 4, '\0'));
    return row;
}

// An icon bitmap: 40-byte header with the doubled height, palette, colour
// rows and AND-mask rows (both given top row first, stored bottom-up).
QByteArray iconDib(int w, int h, int bpp, const std::vector<quint32>& palette,
                   const std::vector<QByteArray>& colourRows, const std::vector<QByteArray>& maskRows)
{
    // The field order fixes the offsets that tests patch later: width at 4, height at 8, bit count
    // at 14, compression at 16, colours used at 32.
    QByteArray b;
    put32(b, 40);
    put32(b, quint32(w));
    // An icon's bitmap height counts the colour rows and the mask rows together, so a 16-pixel
    // icon stores 32. This is written even when the caller passes no rows at all, which is how the
    // truncated cases are made.
    put32(b, quint32(2 * h));
    put16(b, 1);
    put16(b, quint16(bpp));
    put32(b, 0);
    put32(b, 0);
    put32(b, 0);
    put32(b, 0);
    put32(b, quint32(palette.size()));
    put32(b, 0);
    // Palette values are given as 0xRRGGBB, so 0xff0000 is red; the bytes in the file run blue,
    // green, red, zero.
    for (quint32 c : palette)
        put32(b, c);
    for (auto it = colourRows.rbegin(); it != colourRows.rend(); ++it)
        b += padded(*it);
    for (auto it = maskRows.rbegin(); it != maskRows.rend(); ++it)
        b += padded(*it);
    return b;
}

// Just a header, for choosing between entries.
QByteArray headerOnly(int w, int h, int bpp)
{
    return iconDib(w, h, bpp, {}, {}, {});
}

// The checksum PNG uses for its chunks, worked out bit by bit without a table. 0u - (c & 1) is all
// ones when the low bit is set and zero otherwise, so the polynomial is mixed in only for set
// bits.
quint32 crc32(QByteArrayView data)
{
    quint32 c = 0xffffffffu;
    for (char ch : data) {
        c ^= uchar(ch);
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1)));
    }
    return ~c;
}

// A PNG whose header claims another size (with a correct checksum).
QByteArray pngClaiming(quint32 w, quint32 h)
{
    QImage img(2, 2, QImage::Format_ARGB32);
    img.fill(0);
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "png");
    // A PNG starts with 8 signature bytes, then the IHDR length (4) and type (4), which puts the
    // width at 16 and the height at 20.
    qToBigEndian<quint32>(w, png.data() + 16);
    qToBigEndian<quint32>(h, png.data() + 20);
    // The checksum covers the chunk's type and its 13 data bytes, 17 bytes from offset 12, and is
    // stored right after them at 29. It must be computed after both sizes are written, or the
    // reader could refuse the header as damaged before looking at the size.
    qToBigEndian<quint32>(crc32(QByteArrayView(png).sliced(12, 17)), png.data() + 29);
    return png;
}

// PNG is lossless and keeps alpha, so a test can use the source image itself as the expected
// result.
QByteArray pngOf(const QImage& img)
{
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "png");
    return png;
}

// The dir* values are only what the directory claims; the image carries its own header, so a test
// can make the two disagree.
struct Entry {
    int dirWidth, dirHeight, dirBitCount;
    QByteArray image;
    qint64 offset = -1;  // -1: where it really is
};

// Lays out the 6-byte file header, one 16-byte directory entry per image, then the images in the
// same order. Type 1 is an icon and 2 a cursor; other values serve the refusal tests.
QByteArray icon(const std::vector<Entry>& entries, quint16 type = 1)
{
    QByteArray b;
    put16(b, 0);
    put16(b, type);
    put16(b, quint16(entries.size()));
    // The first image follows the whole directory: with two entries that is 6 + 32 = 38.
    qint64 at = 6 + 16 * qint64(entries.size());
    QByteArray images;
    for (const Entry& e : entries) {
        // A size has one byte in the directory, so 256 & 255 is stored as 0, which is the format's
        // way of writing 256.
        b.append(char(e.dirWidth & 255));
        b.append(char(e.dirHeight & 255));
        b.append(char(0));
        b.append(char(0));
        put16(b, 1);
        put16(b, quint16(e.dirBitCount));
        // This field is 8 bytes into the entry, hence at 6 + 16 * i + 8 in the file (14 for the
        // first); tests patch it there to make an entry declare too few bytes.
        put32(b, quint32(e.image.size()));
        put32(b, quint32(e.offset >= 0 ? e.offset : at));
        // The image is appended and counted even when its entry points elsewhere through offset,
        // so the positions of later images stay right.
        at += e.image.size();
        images += e.image;
    }
    return b + images;
}

// Needs at least one row, and no row shorter than the first, because the first sets the width and
// the others are indexed unchecked.
QImage picture(const std::vector<std::vector<QRgb>>& px)
{
    QImage img(int(px.at(0).size()), int(px.size()), QImage::Format_ARGB32);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            img.setPixel(x, y, px[size_t(y)][size_t(x)]);
    return img;
}

// Plain, not premultiplied, ARGB values. T has zero colour as well as zero alpha.
constexpr QRgb R = 0xffff0000, G = 0xff00ff00, B = 0xff0000ff, T = 0;

}  // namespace

// Most tests are pairs in the Qt Test manner: the _data slot builds rows and the slot of the same
// name runs once per row. The two counters live across the rows of corpusScored and are reported
// at the end by cleanupTestCase.
class IcoTest : public QObject {
    Q_OBJECT

    int matched_ = 0, scored_ = 0;

private Q_SLOTS:
    void cleanupTestCase()
    {
        // scored_ stays 0 when the corpus is absent, so no "0 of 0" line is printed then.
        if (scored_)
            qInfo("%d of %d match", matched_, scored_);
    }

    // --- the public corpus ---------------------------------------------------

    // Files with references: the entry chosen for each reference's size must
    // look like that reference (one matching reference is enough).
    void corpusScored_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("refs");
        if (!haveCorpus())
            QTest::newRow("no corpus") << QString() << QStringList();  // so that the test skips visibly
        for (const auto& e : corpusEntries(kCorpus))
            if (!e.refs.isEmpty())
                QTest::newRow(qPrintable(e.file)) << e.file << e.refs;
    }
    void corpusScored()
    {
        if (!haveCorpus())
            QSKIP("icon corpus not found at " BRISQUEL_CORPUS "/ico");
        QFETCH(QString, file);
        QFETCH(QStringList, refs);
        // Counted after the skip and before any check that can fail, so failing files are part of
        // the total.
        ++scored_;
        const QByteArray data = readFile(kCorpus + QLatin1Char('/') + file);
        QString why;
        for (const QString& r : refs) {
            const QImage ref(kCorpus + QLatin1Char('/') + r);
            // A reference that can't be read fails the row at once, even if a later one might have
            // matched: QVERIFY2 returns from the slot.
            QVERIFY2(!ref.isNull(), qPrintable(r));
            const auto result = decodeIco(data, ref.size());
            if (!result.ok()) {
                // A refusal or a difference is only noted here, because another reference may
                // still match. The notes are shown together if none does.
                why += QStringLiteral("%1: refused: %2; ").arg(r, result.error().detail);
                continue;
            }
            QCOMPARE(result.value().format(), QImage::Format_ARGB32_Premultiplied);
            const QString diff = difference(result.value(), ref);
            if (diff.isEmpty()) {
                ++matched_;
                return;
            }
            why += QStringLiteral("%1: %2; ").arg(r, diff);
        }
        QFAIL(qPrintable(why));
    }

    // Files without references: icons open, cursors and broken files are
    // refused with the viewer's message, nothing crashes.
    void corpusUnscored_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("group");
        if (!haveCorpus())
            QTest::newRow("no corpus") << QString() << QString();
        for (const auto& e : corpusEntries(kCorpus))
            if (e.refs.isEmpty())
                QTest::newRow(qPrintable(e.file)) << e.file << e.group;
    }
    void corpusUnscored()
    {
        if (!haveCorpus())
            QSKIP("icon corpus not found at " BRISQUEL_CORPUS "/ico");
        QFETCH(QString, file);
        QFETCH(QString, group);
        const QByteArray data = readFile(kCorpus + QLatin1Char('/') + file);
        // No reference supplies a size for these files, so an ordinary 32 x 32 is asked for.
        const auto result = decodeIco(data, QSize(32, 32));
        if (group == QLatin1String("good") || group == QLatin1String("questionable")) {
            QVERIFY2(result.ok(), qPrintable(result.error().detail));
            QVERIFY(!result.value().isNull());
        } else if (group == QLatin1String("cur")) {
            QVERIFY(!result.ok());
            QCOMPARE(result.error().message, QStringLiteral("Icon image is not valid"));
        } else if (result.ok()) {
            // Files in the remaining groups may open or be refused. If one opens, its area must
            // stay within 65536 pixels; the product is taken in 64 bits so that a huge result
            // can't wrap round and pass.
            QVERIFY(qint64(result.value().width()) * result.value().height() <= 256 * 256);
        } else {
            QCOMPARE(result.error().message, QStringLiteral("Icon image is not valid"));
        }
    }

    // --- choosing an entry -------------------------------------------------------

    void pick_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QSize>("wanted");
        QTest::addColumn<int>("expected");

        // Directory and bitmap header agree in entries made here; rows about a disagreement spell
        // out the Entry by hand. The expected value in each row is an index into the directory,
        // from 0.
        auto entry = [](int w, int h, int bpp) { return Entry{w, h, bpp, headerOnly(w, h, bpp)}; };
        QTest::newRow("exact size") << icon({entry(16, 16, 32), entry(32, 32, 32), entry(48, 48, 32)})
                                    << QSize(32, 32) << 1;
        QTest::newRow("larger beats smaller at the same distance")
            << icon({entry(16, 16, 32), entry(48, 48, 32)}) << QSize(32, 32) << 1;
        // 24 is only 8 away from 32 and 64 is 32 away, yet 64 must win.
        QTest::newRow("any larger beats a nearer smaller")
            << icon({entry(24, 24, 32), entry(64, 64, 32)}) << QSize(32, 32) << 1;
        QTest::newRow("nearest of the larger") << icon({entry(256, 256, 32), entry(64, 64, 32), entry(48, 48, 32)})
                                               << QSize(32, 32) << 2;
        QTest::newRow("nearest of the smaller") << icon({entry(16, 16, 32), entry(24, 24, 32)})
                                                << QSize(32, 32) << 1;
        QTest::newRow("most colours on a tie") << icon({entry(32, 32, 4), entry(32, 32, 32), entry(32, 32, 8)})
                                               << QSize(32, 32) << 1;
        QTest::newRow("directory order on a full tie") << icon({entry(32, 32, 8), entry(32, 32, 8)})
                                                       << QSize(32, 32) << 0;
        // 40 x 30 is nearer to 32 x 32, but its height falls short, so the 48 x 48 entry that
        // covers both sides is taken.
        QTest::newRow("short on one side counts as smaller")
            << icon({entry(40, 30, 32), entry(48, 48, 32)}) << QSize(32, 32) << 1;
        // A default QSize is invalid, which stands for no wish. Size comes before depth here: 48 x
        // 48 at 8 bits beats 32 x 32 at 32 bits.
        QTest::newRow("no wish: the largest") << icon({entry(16, 16, 32), entry(48, 48, 8), entry(32, 32, 32)})
                                              << QSize() << 1;
        // The entries' own headers decide, not the directory.
        QTest::newRow("directory size wrong") << icon({Entry{48, 48, 32, headerOnly(16, 16, 32)}, entry(32, 32, 32)})
                                              << QSize(48, 48) << 1;
        // By the directory entry 0 would win with 32 bits; its own header says 4, so the 8-bit
        // entry does.
        QTest::newRow("directory depth wrong") << icon({Entry{32, 32, 32, headerOnly(32, 32, 4)}, entry(32, 32, 8)})
                                               << QSize(32, 32) << 1;
        // 256 covers 200 on both sides and 48 does not. Were the zeros taken literally, entry 0
        // would count as smaller and lose. The picture's pixels are left unset because only its
        // size matters.
        QTest::newRow("directory 0 means 256") << icon({Entry{0, 0, 32, pngOf(QImage(256, 256, QImage::Format_ARGB32))},
                                                        entry(48, 48, 32)})
                                               << QSize(200, 200) << 0;
    }
    void pick()
    {
        QFETCH(QByteArray, file);
        QFETCH(QSize, wanted);
        QFETCH(int, expected);
        const auto parsed = IconFile::parse(file);
        QVERIFY2(parsed.ok(), qPrintable(parsed.error().detail));
        QCOMPARE(parsed->pick(wanted), expected);
    }

    // Checks where the size comes from in each case: the PNG header, the bitmap header with its
    // height halved, or the directory when the entry has no data.
    void entrySizes()
    {
        // The sides differ so that swapping width and height would show.
        QImage png(20, 10, QImage::Format_ARGB32);
        png.fill(0);
        const auto parsed = IconFile::parse(icon({Entry{0, 0, 0, pngOf(png)},             // PNG: from its IHDR
                                                  Entry{16, 32, 8, headerOnly(16, 16, 8)},  // DIB height is doubled
                                                  Entry{0, 0, 0, QByteArray()}}));          // nothing there: directory
        QVERIFY(parsed.ok());
        const auto& e = parsed->entries();
        QCOMPARE(e.size(), size_t(3));
        QCOMPARE(QSize(e[0].width, e[0].height), QSize(20, 10));
        QVERIFY(e[0].png);
        QCOMPARE(e[0].bitCount, 32);
        QCOMPARE(QSize(e[1].width, e[1].height), QSize(16, 16));
        QVERIFY(!e[1].png);
        // With no image to read, the directory's zeros are taken as 256 on both sides.
        QCOMPARE(QSize(e[2].width, e[2].height), QSize(256, 256));
    }

    // --- transparency -----------------------------------------------------------

    void masks_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QImage>("expected");

        // Top row: bits 010 pick red, blue, red and mask 001 clears the third pixel, giving R, B,
        // T. Second row: bits 101 pick blue, red, blue and mask 100 clears the first, giving T, R,
        // B. The rows differ, so a flipped image or mask would show.
        QTest::newRow("1 bpp, AND mask") << icon({Entry{3, 2, 1, iconDib(3, 2, 1, {0xff0000, 0x0000ff},
                                                                        {bytes({0b01000000}), bytes({0b10100000})},
                                                                        {bytes({0b00100000}), bytes({0b10000000})})}})
                                         << picture({{R, B, T}, {T, R, B}});
        // Bytes run blue, green, red: 0, 0, 255 is red and 255, 0, 0 is blue. Mask 01 then clears
        // the blue pixel.
        QTest::newRow("24 bpp, AND mask")
            << icon({Entry{2, 1, 24, iconDib(2, 1, 24, {}, {bytes({0, 0, 255, 255, 0, 0})}, {bytes({0b01000000})})}})
            << picture({{R, T}});
        // Real alpha wins; the mask says the opposite and is ignored.
        QTest::newRow("32 bpp, alpha")
            << icon({Entry{2, 1, 32, iconDib(2, 1, 32, {}, {bytes({0, 0, 255, 0x80, 0, 255, 0, 0})},
                                             {bytes({0b10000000})})}})
            << picture({{0x80ff0000, T}});
        // Alpha of 255 throughout still counts as real alpha; obeying the mask would make both
        // pixels transparent.
        QTest::newRow("32 bpp, alpha all opaque, mask ignored")
            << icon({Entry{2, 1, 32, iconDib(2, 1, 32, {}, {bytes({0, 0, 255, 255, 0, 255, 0, 255})},
                                             {bytes({0b11000000})})}})
            << picture({{R, G}});
        // Taken literally, zero alpha would hide the whole picture. It is read as no alpha at all:
        // mask 01 keeps red opaque and clears green.
        QTest::newRow("32 bpp, alpha all zero: the mask decides")
            << icon({Entry{2, 1, 32, iconDib(2, 1, 32, {}, {bytes({0, 0, 255, 0, 0, 255, 0, 0})},
                                             {bytes({0b01000000})})}})
            << picture({{R, T}});
        // An icon's colour table has an entry for each pixel value, whatever
        // its biClrUsed (the field is not used in icons) says.
        for (const quint32 used : {2u, 256u}) {
            // Each field value is paired with a depth it contradicts: 2 with 8 bits (256 entries)
            // and 256 with 4 bits (16 entries). A reader that believed the field would look for
            // the pixels 8 or 1024 bytes past the header instead of 1024 or 64.
            const int bpp = used == 2 ? 8 : 4;
            std::vector<quint32> pal(size_t(1) << bpp, 0);
            pal[0] = 0xff0000, pal[1] = 0x00ff00;
            // At 4 bits the high half of the byte is the left pixel, so 0x01 is indices 0, 1 and
            // 0x10 is 1, 0.
            const std::vector<QByteArray> rows = bpp == 8 ? std::vector<QByteArray>{bytes({0, 1}), bytes({1, 0})}
                                                          : std::vector<QByteArray>{bytes({0x01}), bytes({0x10})};
            QByteArray dib = iconDib(2, 2, bpp, pal, rows, {bytes({0}), bytes({0})});
            // Replaces the true palette size that iconDib stored at this offset.
            qToLittleEndian<quint32>(used, dib.data() + 32);
            QTest::newRow(qPrintable(QStringLiteral("%1 bpp, biClrUsed %2: a full table").arg(bpp).arg(used)))
                << icon({Entry{2, 2, bpp, dib}}) << picture({{R, G}, {G, R}});
        }
        // The header's height is still doubled, though no mask rows follow the colours.
        QTest::newRow("mask missing: opaque")
            << icon({Entry{2, 1, 24, iconDib(2, 1, 24, {}, {bytes({0, 0, 255, 255, 0, 0})}, {})}})
            << picture({{R, B}});
        {
            QImage png(2, 1, QImage::Format_ARGB32);
            png.setPixel(0, 0, 0x40ff0000);
            png.setPixel(1, 0, G);
            QTest::newRow("PNG entry") << icon({Entry{2, 1, 32, pngOf(png)}}) << png;
        }
        {  // a PNG entry whose byte count is short of its stream still opens
            QImage png(2, 1, QImage::Format_ARGB32);
            png.fill(B);
            QByteArray f = icon({Entry{2, 1, 32, pngOf(png)}});
            // Takes 8 off the first entry's byte count. All of the stream is still in the file;
            // only the count stops inside its final 12-byte chunk.
            qToLittleEndian<quint32>(qFromLittleEndian<quint32>(f.constData() + 14) - 8, f.data() + 14);
            QTest::newRow("PNG entry undercounted") << f << png;
        }
        {  // width and height 0 in the bitmap header: the directory's size
            // The patches clear the width and the doubled height, leaving the 1 x 1 of the
            // directory as the only size.
            QByteArray dib = iconDib(1, 1, 24, {}, {bytes({255, 0, 0})}, {bytes({0})});
            qToLittleEndian<quint32>(0, dib.data() + 4);
            qToLittleEndian<quint32>(0, dib.data() + 8);
            QTest::newRow("bitmap header size 0") << icon({Entry{1, 1, 24, dib}}) << picture({{B}});
        }
    }
    void masks()
    {
        QFETCH(QByteArray, file);
        QFETCH(QImage, expected);
        const auto result = decodeIco(file, expected.size());
        QVERIFY2(result.ok(), qPrintable(result.error().detail));
        QCOMPARE(result.value().format(), QImage::Format_ARGB32_Premultiplied);
        const QString diff = difference(result.value(), expected);
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
    }

    // --- broken files -------------------------------------------------------------

    // The best entry is broken: the next best one that decodes is shown.
    void fallback()
    {
        const QByteArray good = iconDib(1, 1, 24, {}, {bytes({255, 0, 0})}, {bytes({0})});
        QByteArray broken = iconDib(4, 4, 24, {}, {}, {});  // header only, no bits
        const QByteArray file = icon({Entry{4, 4, 24, broken}, Entry{1, 1, 24, good}});
        QString note;
        // Asking for 4 x 4 makes the broken entry the first choice, so the 1 x 1 result proves
        // that the second was used.
        const auto result = decodeIco(file, QSize(4, 4), &note);
        QVERIFY2(result.ok(), qPrintable(result.error().detail));
        QCOMPARE(result.value().size(), QSize(1, 1));
        // The note has to name the image passed over by its index and give the reason.
        QVERIFY2(note.contains(QLatin1String("image 0")), qPrintable(note));
        QVERIFY2(note.contains(QLatin1String("cut short")), qPrintable(note));

        // note still holds the text from the call above. Here the first choice decodes, so the
        // call must also empty it.
        QVERIFY(decodeIco(file, QSize(1, 1), &note).ok());
        QVERIFY(note.isEmpty());
        // IconFile::decode itself does not fall back.
        QVERIFY(!IconFile::parse(file)->decode(0).ok());

        // Two entries share an image; the one tried first declares too few
        // bytes for it, the other the right count.
        for (int shortOne : {0, 1}) {
            // Offset 6 + 32 = 38 is where the first image starts, so both entries point to it and
            // the second copy is never referred to.
            QByteArray shared = icon({Entry{1, 1, 24, good}, Entry{1, 1, 24, good, 6 + 32}});
            // Ten bytes is less than even the 40-byte header. The loop shortens each entry in turn
            // because equal entries go by directory order, and the file must open either way.
            qToLittleEndian<quint32>(10, shared.data() + 6 + 16 * shortOne + 8);
            QVERIFY2(decodeIco(shared, QSize(1, 1)).ok(), qPrintable(QString::number(shortOne)));
        }
    }

    void refused_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("detail");
        const QByteArray dib = iconDib(1, 1, 24, {}, {bytes({255, 0, 0})}, {bytes({0})});

        QTest::newRow("empty") << QByteArray() << "cut short";
        QTest::newRow("cursor") << icon({Entry{1, 1, 24, dib}}, 2) << "cursor";
        QTest::newRow("type 3") << icon({Entry{1, 1, 24, dib}}, 3) << "type 3";
        // The length is given because the literal contains zero bytes and would otherwise end at
        // the first one.
        QTest::newRow("a bitmap file") << QByteArray("BM\x36\0\0\0\0\0\0\0\x36\0\0\0", 14) << "not an icon";
        QTest::newRow("no entries") << icon({}) << "no images";
        // Two entries need 6 + 32 = 38 bytes, so 30 ends inside the second.
        QTest::newRow("directory cut short") << icon({Entry{1, 1, 24, dib}, Entry{1, 1, 24, dib}}).left(30)
                                             << "directory is cut short";
        QTest::newRow("entry beyond the end") << icon({Entry{1, 1, 24, dib, 5000}}) << "beyond the end";
        // Keeps the 40-byte header and 2 of the single pixel's 3 bytes.
        QTest::newRow("colour bits cut short") << icon({Entry{1, 1, 24, dib.left(42)}}) << "cut short";
        {
            QByteArray rle = dib;
            // Compression 1 is run-length coding for 8-bit bitmaps, so the depth is changed with
            // it; the refusal must be about the compression and not a mismatch.
            qToLittleEndian<quint32>(1, rle.data() + 16);
            qToLittleEndian<quint16>(8, rle.data() + 14);
            QTest::newRow("RLE in an icon") << icon({Entry{1, 1, 8, rle}}) << "compression 1";
        }
        {
            // Each as large as an entry may be: after two, the rest are not tried.
            const QByteArray big = pngClaiming(8192, 8192);
            QTest::newRow("no more than two of the largest tried")
                << icon({Entry{0, 0, 32, big}, Entry{0, 0, 32, big}, Entry{0, 0, 32, big}}) << "further images not tried";
        }
        {
            QByteArray png = pngOf(QImage(2, 2, QImage::Format_ARGB32));
            // IHDR's data ends at byte 29, so 30 bytes leave the size readable but only one byte
            // of the checksum.
            png.truncate(30);
            QTest::newRow("PNG entry cut short") << icon({Entry{2, 2, 32, png}}) << "PNG";
        }
        // The checksum is right, so the size itself must be the reason for refusal. 100000 x
        // 100000 is 10^10 pixels, more than 32 bits can count.
        QTest::newRow("PNG entry far too large") << icon({Entry{0, 0, 32, pngClaiming(100000, 100000)}})
                                                 << "larger than the reader allows";
        {  // 65535 x 65535 at 1 bit in a 200-byte file
            QByteArray bomb = dib;
            qToLittleEndian<quint32>(65535, bomb.data() + 4);
            // The field holds the doubled height, so 131070 declares 65535 rows. The area,
            // 4294836225 pixels, overflows a signed 32-bit product.
            qToLittleEndian<quint32>(2 * 65535, bomb.data() + 8);
            QTest::newRow("decompression bomb") << icon({Entry{16, 16, 24, bomb}}) << "more than the reader allows";
        }
    }
    void refused()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, detail);
        const auto result = decodeIco(file, QSize(32, 32));
        QVERIFY(!result.ok());
        // The message is the same for every refusal; only the detail tells the causes apart, and
        // it is matched by a fragment so that its wording can change around it.
        QCOMPARE(result.error().message, QStringLiteral("Icon image is not valid"));
        QVERIFY2(result.error().detail.contains(detail), qPrintable(result.error().detail));
    }
};

// Runs without a GUI application, which QImage and its PNG support don't need. The .moc include
// below is required because a Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(IcoTest)
#include "codecs_ico_test.moc"
