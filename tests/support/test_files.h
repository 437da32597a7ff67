#pragma once
// Test inputs: reading a file whole, a corpus folder's manifest, and
// comparing a picture with its reference.
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <vector>

inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Empty when equal. Both sides are compared premultiplied, so the colour of a
// fully transparent pixel does not matter. `tolerance` is per channel.
inline QString difference(const QImage& got, const QImage& want, int tolerance = 0)
{
    if (got.size() != want.size())
        return QStringLiteral("size %1x%2, expected %3x%4")
            .arg(got.width()).arg(got.height()).arg(want.width()).arg(want.height());
    const QImage a = got.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage b = want.convertToFormat(QImage::Format_ARGB32).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    qint64 count = 0;
    QString first;
    for (int y = 0; y < a.height(); ++y) {
        const auto* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = pa[x], q = pb[x];
            if (qAbs(qRed(p) - qRed(q)) > tolerance || qAbs(qGreen(p) - qGreen(q)) > tolerance
                || qAbs(qBlue(p) - qBlue(q)) > tolerance || qAbs(qAlpha(p) - qAlpha(q)) > tolerance) {
                if (!count++)
                    first = QStringLiteral("(%1,%2) is #%3, expected #%4")
                                .arg(x).arg(y).arg(p, 8, 16, QLatin1Char('0')).arg(q, 8, 16, QLatin1Char('0'));
            }
        }
    }
    return count ? QStringLiteral("%1 pixels differ, first %2").arg(count).arg(first) : QString();
}

// One entry of a corpus folder's manifest.json: the file, its group and its
// reference renderings (paths inside the folder).
struct CorpusEntry {
    QString file, group;
    QStringList refs;
};

inline std::vector<CorpusEntry> corpusEntries(const QString& folder)
{
    std::vector<CorpusEntry> out;
    const auto doc = QJsonDocument::fromJson(readFile(folder + QStringLiteral("/manifest.json")));
    for (const auto& v : doc.object().value(QStringLiteral("entries")).toArray()) {
        const QJsonObject o = v.toObject();
        CorpusEntry e{o.value(QStringLiteral("file")).toString(), o.value(QStringLiteral("group")).toString(), {}};
        for (const auto& r : o.value(QStringLiteral("refs")).toArray())
            e.refs << r.toString();
        out.push_back(e);
    }
    return out;
}
