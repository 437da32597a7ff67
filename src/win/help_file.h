#pragma once
// Reader of the program's help file: a small line-based text format, written
// up in docs/help-format.md. Pure: bytes in, topics (as rich text) or an error out.
#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <vector>

namespace win {

struct HelpTopic {
    bool isIndex = false;   // the topic named "index"; it has no context number
    quint32 context = 0;    // meaningful only when !isIndex
    QString title;
    QString html;           // the body, rendered for QTextBrowser; links are "help:<target>"
    QString key() const { return keyOf(isIndex, context); }
    // "index", or the context number written plainly: how topics are filed.
    static QString keyOf(bool isIndex, quint32 context)
    {
        return isIndex ? QStringLiteral("index") : QString::number(context);
    }
};

class HelpDocument {
public:
    // Larger files are refused unread: a help file is a few kilobytes.
    static constexpr qint64 MaxFileSize = 1 << 20;
    static QString tooLarge();  // the reason given for a larger one

    // Returns false and sets *error to "line N: what" (or a whole-file reason) when the text
    // is not a well-formed help file.
    bool parse(const QByteArray& bytes, QString* error);

    const QString& title() const { return title_; }
    const std::vector<HelpTopic>& topics() const { return topics_; }

    // The topic marked as index, or the first topic when none is.
    const HelpTopic* index() const;
    const HelpTopic* byContext(quint32 context) const;
    // key: "index" or a context number in decimal, as in a link.
    const HelpTopic* byKey(const QString& key) const;

private:
    QString title_;
    std::vector<HelpTopic> topics_;
};

}  // namespace win
