/*
 * Turns the bytes of a help file into a title and topics with finished HTML, and looks topics up
 * by key afterwards. HelpDocument::parse hands the work to a Parser, which checks size, encoding
 * and control characters, then reads the lines twice. The first pass files each topic's key and
 * title; the second collects blocks and has Renderer turn running text into escaped HTML,
 * resolving links against what the first pass filed. The first error ends the parse, and the
 * document then keeps its former contents.
 */
#include "win/help_file.h"

#include <QStringDecoder>
#include <QStringList>
#include <map>
#include <optional>

namespace win {
namespace {

QString lineError(int line, const QString& what)
{
    return QStringLiteral("line %1: %2").arg(line).arg(what);
}

// "index" or a decimal context number without sign or spaces, at most 32 bits.
bool parseKey(const QString& word, bool* isIndex, quint32* context)
{
    if (word == QLatin1String("index")) {
        *isIndex = true;
        *context = 0;
        return true;
    }
    // Ten digits are enough for 4294967295, and this cap keeps the 64-bit conversion below from
    // overflowing; 9999999999 still gets through here and is refused by the range test. Leading
    // zeros count towards the ten.
    if (word.isEmpty() || word.size() > 10) return false;
    // Checked by hand because toULongLong accepts a sign and surrounding spaces, so "+7" would
    // otherwise become a second spelling of 7.
    for (QChar c : word)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    bool ok = false;
    const qulonglong n = word.toULongLong(&ok);
    if (!ok || n > 0xFFFFFFFFull) return false;
    *isIndex = false;
    *context = quint32(n);
    return true;
}

// A key as topics are filed under it: "index", or the context number
// written plainly ("010" is 10); empty when it is neither.
QString canonicalKey(const QString& word)
{
    bool isIndex = false;
    quint32 context = 0;
    if (!parseKey(word, &isIndex, &context)) return {};
    return HelpTopic::keyOf(isIndex, context);
}

// A table row's cells: split at each "|" that is not inside a link or `code`.
QStringList splitCells(const QString& row)
{
    QStringList cells;
    QString cell;
    // The brackets and backticks stay in the cell text, since inlineHtml reads them again later.
    // With "a | [[10|Open]]" the cells are "a " and " [[10|Open]]". An unclosed [[ or ` makes the
    // rest of the row one cell.
    bool inLink = false, inCode = false;
    for (int i = 0; i < row.size(); ++i) {
        const QChar c = row.at(i);
        if (!inCode && !inLink && row.mid(i, 2) == QLatin1String("[[")) inLink = true;
        else if (inLink && row.mid(i, 2) == QLatin1String("]]")) inLink = false;
        else if (!inLink && c == QLatin1Char('`')) inCode = !inCode;
        if (c == QLatin1Char('|') && !inLink && !inCode) {
            cells << cell;
            cell.clear();
        } else {
            cell += c;
        }
    }
    cells << cell;
    return cells;
}

constexpr int kMaxTableColumns = 32;
// The header row counts too: at 32 columns 128 rows fit, and the 129th is refused because 129 * 32
// is 4128.
constexpr qint64 kMaxTableCells = 4096;

// What a link needs of its target before that is rendered. In heads_ the entry filed under "index"
// may carry a number as its own key.
struct TopicHead {
    QString key;
    QString title;
};

class Renderer {
public:
    Renderer(const std::map<QString, TopicHead>& heads) : heads_(heads) {}

    // Renders one source line of running text. `bold` carries across the lines of one block.
    bool inlineHtml(const QString& text, int line, bool* bold, QString* out, QString* error) const
    {
        int i = 0;
        const int n = text.size();
        QString plain;
        // Ordinary characters gather in plain and are escaped in one go; each markup branch must
        // flush before it writes, or its tag would land ahead of the text that precedes it.
        auto flush = [&] {
            out->append(plain.toHtmlEscaped());
            plain.clear();
        };
        while (i < n) {
            // Only toggles the tag; whether the last one was closed is for the caller to check,
            // since a block may run over several lines. In "a **b" followed by "c** d" the first
            // line leaves bold true and the second resets it.
            if (text.mid(i, 2) == QLatin1String("**")) {
                flush();
                out->append(*bold ? QStringLiteral("</b>") : QStringLiteral("<b>"));
                *bold = !*bold;
                i += 2;
            } else if (text.at(i) == QLatin1Char('`')) {
                const int end = text.indexOf(QLatin1Char('`'), i + 1);
                if (end < 0) {
                    *error = lineError(line, QStringLiteral("a ` is not closed on its line"));
                    return false;
                }
                flush();
                // Literal text (a path, a line of the status bar) is not broken.
                out->append(QStringLiteral("<code style=\"white-space:nowrap\">") + text.mid(i + 1, end - i - 1).toHtmlEscaped() +
                            QStringLiteral("</code>"));
                i = end + 1;
            } else if (text.mid(i, 2) == QLatin1String("[[")) {
                const int end = text.indexOf(QLatin1String("]]"), i + 2);
                if (end < 0) {
                    *error = lineError(line, QStringLiteral("a link opened with [[ is not closed with ]]"));
                    return false;
                }
                const QString inner = text.mid(i + 2, end - i - 2);
                const int bar = inner.indexOf(QLatin1Char('|'));
                const QString target = (bar < 0 ? inner : inner.left(bar)).trimmed();
                QString label = bar < 0 ? QString() : inner.mid(bar + 1).trimmed();
                // canonicalKey makes [[010]] find the topic filed as 10. A target that is neither
                // index nor a number gives an empty key, under which nothing is filed, so it ends
                // in the same error.
                const auto it = heads_.find(canonicalKey(target));
                if (it == heads_.end()) {
                    *error = lineError(line, QStringLiteral("link to a topic that the file does not hold: %1").arg(target));
                    return false;
                }
                if (label.isEmpty()) label = it->second.title;
                flush();
                // The address carries the key of the head, not the word in the source: without an
                // index topic, [[index]] links to the first topic's number. HelpWindow passes the
                // part after help: to showKey.
                out->append(QStringLiteral("<a href=\"help:%1\">%2</a>").arg(it->second.key, label.toHtmlEscaped()));
                i = end + 2;
            } else {
                plain.append(text.at(i));
                ++i;
            }
        }
        flush();
        return true;
    }

private:
    const std::map<QString, TopicHead>& heads_;
};

// One block of a topic's body while it is being collected.
struct Block {
    enum Kind { None, Paragraph, List, Table };
    Block() = default;
    Block(Kind k, int line) : kind(k), firstLine(line) {}
    Kind kind = None;
    int firstLine = 0;
    QString html;            // paragraph text, or the list items / table rows so far
    bool bold = false;       // an open ** in the running text
    bool itemOpen = false;   // List: an <li> is open
    int columns = 0;         // Table: cells of its first row
    int rows = 0;
};

// Good for one run: heads_ is filled but not emptied, so a second file would find the first one's
// topics as link targets.
class Parser {
public:
    // title and topics must come in empty, since render takes an empty title to mean that no
    // .title line has been read. They may be partly filled when false is returned.
    bool run(const QByteArray& bytes, QString* title, std::vector<HelpTopic>* topics, QString* error)
    {
        if (bytes.size() > HelpDocument::MaxFileSize) {
            *error = HelpDocument::tooLarge();
            return false;
        }
        // Stateless makes a UTF-8 sequence cut off at the end of the file an error too. The error
        // flag is set by the conversion to QString on the next line, so it can be asked for only
        // after that.
        QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = decode(bytes);
        if (decode.hasError()) {
            *error = QStringLiteral("the file is not UTF-8 text");
            return false;
        }
        if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
        lines_ = text.split(QLatin1Char('\n'));
        for (QString& l : lines_)
            if (l.endsWith(QLatin1Char('\r'))) l.chop(1);
        for (int i = 0; i < lines_.size(); ++i)
            for (QChar c : std::as_const(lines_[i]))
                if (c.unicode() < 0x20 && c != QLatin1Char('\t')) {
                    *error = lineError(i + 1, QStringLiteral("control character %1 in the text").arg(c.unicode()));
                    return false;
                }

        // Must come before render, which relies on the checked .topic lines and on the full set of
        // link targets.
        if (!collectHeads(error)) return false;
        if (!render(title, topics, error)) return false;
        if (title->isEmpty()) {
            *error = QStringLiteral("the file does not begin with a .title line");
            return false;
        }
        if (topics->empty()) {
            *error = QStringLiteral("the file holds no topic");
            return false;
        }
        return true;
    }

private:
    static bool isComment(const QString& l) { return l.startsWith(QLatin1Char('#')); }

    // "..text" is no directive but text with an escaped dot. For ".topic 10 Opening" the space is
    // at 6, so name is "topic" and rest is "10 Opening"; a bare ".topic" gives an empty rest.
    static bool directive(const QString& l, QString* name, QString* rest)
    {
        if (!l.startsWith(QLatin1Char('.')) || l.startsWith(QLatin1String(".."))) return false;
        const int space = l.indexOf(QLatin1Char(' '));
        *name = space < 0 ? l.mid(1) : l.mid(1, space - 1);
        *rest = space < 0 ? QString() : l.mid(space + 1).trimmed();
        return true;
    }

    // First pass: every topic's key and title, so that links may point forwards.
    bool collectHeads(QString* error)
    {
        std::map<QString, int> firstSeen;
        std::optional<TopicHead> first;
        for (int i = 0; i < lines_.size(); ++i) {
            QString name, rest;
            if (isComment(lines_[i]) || !directive(lines_[i], &name, &rest) || name != QLatin1String("topic")) continue;
            const int space = rest.indexOf(QLatin1Char(' '));
            const QString word = space < 0 ? rest : rest.left(space);
            const QString title = space < 0 ? QString() : rest.mid(space + 1).trimmed();
            bool isIndex = false;
            quint32 context = 0;
            if (!parseKey(word, &isIndex, &context)) {
                *error = lineError(i + 1, QStringLiteral(".topic needs \"index\" or a context number from 0 to 4294967295, not \"%1\"").arg(word));
                return false;
            }
            if (title.isEmpty()) {
                *error = lineError(i + 1, QStringLiteral(".topic needs a title after its number"));
                return false;
            }
            const QString key = canonicalKey(word);
            if (const auto seen = firstSeen.find(key); seen != firstSeen.end()) {
                *error = lineError(i + 1, isIndex ? QStringLiteral("a second index topic (the first is on line %1)").arg(seen->second)
                                                  : QStringLiteral("context number %1 is already used on line %2").arg(key).arg(seen->second));
                return false;
            }
            firstSeen[key] = i + 1;
            heads_[key] = TopicHead{key, title};
            if (!first) first = TopicHead{key, title};
        }
        // Without an index topic the first one serves, for links too.
        if (first && !heads_.count(QStringLiteral("index"))) heads_[QStringLiteral("index")] = *first;
        return true;
    }

    // Moves the collected block into the topic and empties it. topic may be null only while no
    // block is open, which render ensures by refusing text before the first topic. A ** still open
    // is refused, since its tag would otherwise reach beyond the block.
    bool closeBlock(Block* b, HelpTopic* topic, QString* error)
    {
        if (b->bold) {
            *error = lineError(b->firstLine, QStringLiteral("** opened in this block is not closed"));
            return false;
        }
        switch (b->kind) {
        case Block::None: break;
        case Block::Paragraph: topic->html += QStringLiteral("<p>") + b->html + QStringLiteral("</p>\n"); break;
        case Block::List:
            if (b->itemOpen) b->html += QStringLiteral("</li>");
            topic->html += QStringLiteral("<ul>") + b->html + QStringLiteral("</ul>\n");
            break;
        case Block::Table:
            topic->html += QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\">") + b->html +
                           QStringLiteral("</table>\n");
            break;
        }
        *b = Block{};
        return true;
    }

    // A line either extends the open block b or closes it and starts another. Blank lines and
    // directives close it as well; comment lines do not, so a paragraph goes on behind them.
    bool render(QString* title, std::vector<HelpTopic>* topics, QString* error)
    {
        const Renderer r(heads_);
        // Points into the topics vector, which may move its elements when it grows; it is set anew
        // right after each push_back.
        HelpTopic* topic = nullptr;
        Block b;
        for (int i = 0; i < lines_.size(); ++i) {
            const int ln = i + 1;
            QString l = lines_[i];
            if (isComment(l)) continue;
            QString name, rest;
            if (directive(l, &name, &rest)) {
                // Done before the directive is acted on, so that the text so far lands in the
                // topic it belongs to and not in the one a .topic line is about to open.
                if (!closeBlock(&b, topic, error)) return false;
                if (name == QLatin1String("title")) {
                    if (!title->isEmpty() || topic) {
                        *error = lineError(ln, QStringLiteral(".title must come once, before the first topic"));
                        return false;
                    }
                    if (rest.isEmpty()) {
                        *error = lineError(ln, QStringLiteral(".title needs a text"));
                        return false;
                    }
                    *title = rest;
                } else if (name == QLatin1String("topic")) {
                    if (title->isEmpty()) {
                        *error = lineError(ln, QStringLiteral("the file must begin with a .title line"));
                        return false;
                    }
                    const int space = rest.indexOf(QLatin1Char(' '));
                    HelpTopic t;
                    // The result can be ignored: collectHeads has already refused a bad key or a
                    // missing title, so there is a space here and the word before it is valid.
                    parseKey(rest.left(space), &t.isIndex, &t.context);
                    t.title = rest.mid(space + 1).trimmed();
                    t.html = QStringLiteral("<h2>") + t.title.toHtmlEscaped() + QStringLiteral("</h2>\n");
                    topics->push_back(std::move(t));
                    topic = &topics->back();
                } else if (name == QLatin1String("heading")) {
                    if (!topic) return textBeforeTopic(ln, title, error);
                    if (rest.isEmpty()) {
                        *error = lineError(ln, QStringLiteral(".heading needs a text"));
                        return false;
                    }
                    QString html;
                    bool bold = false;
                    if (!r.inlineHtml(rest, ln, &bold, &html, error)) return false;
                    if (bold) {
                        *error = lineError(ln, QStringLiteral("** opened in this heading is not closed"));
                        return false;
                    }
                    topic->html += QStringLiteral("<h3>") + html + QStringLiteral("</h3>\n");
                } else {
                    *error = lineError(ln, QStringLiteral("unknown directive .%1 (a text line that begins with a dot is written with two)").arg(name));
                    return false;
                }
                continue;
            }
            if (l.startsWith(QLatin1String(".."))) l.remove(0, 1);
            if (l.trimmed().isEmpty()) {
                if (!closeBlock(&b, topic, error)) return false;
                continue;
            }
            if (!topic) return textBeforeTopic(ln, title, error);

            const bool indented = l.startsWith(QLatin1Char(' ')) || l.startsWith(QLatin1Char('\t'));
            const QString body = l.trimmed();
            // Needs the dash in the first column; an indented "- " counts as continuation text of
            // an open item or paragraph.
            if (l.startsWith(QLatin1String("- "))) {
                if (b.kind != Block::List && !closeBlock(&b, topic, error)) return false;
                // A new item does not go through closeBlock, so the bold state of the item before
                // has to be checked here.
                if (b.kind == Block::List && b.bold) {
                    *error = lineError(b.firstLine, QStringLiteral("** opened in this item is not closed"));
                    return false;
                }
                if (b.kind != Block::List) b = Block{Block::List, ln};
                if (b.itemOpen) b.html += QStringLiteral("</li>");
                b.html += QStringLiteral("<li>");
                b.itemOpen = true;
                b.firstLine = ln;
                if (!r.inlineHtml(l.mid(2).trimmed(), ln, &b.bold, &b.html, error)) return false;
            } else if (l.startsWith(QLatin1Char('|'))) {
                if (b.kind != Block::Table) {
                    if (!closeBlock(&b, topic, error)) return false;
                    b = Block{Block::Table, ln};
                }
                // "| a | b |" becomes " a | b ", which splits into two cells; without taking off
                // the last bar there would be an empty third. The last bar may be left out.
                QString row = body.mid(1);
                if (row.endsWith(QLatin1Char('|'))) row.chop(1);
                const QStringList cells = splitCells(row);
                // A table as large as a screen of help could hold, no larger:
                // laying out more would keep the window busy for long.
                if (cells.size() > kMaxTableColumns || qint64(b.rows + 1) * cells.size() > kMaxTableCells) {
                    *error = lineError(ln, QStringLiteral("a table may have at most %1 columns and %2 cells").arg(kMaxTableColumns).arg(kMaxTableCells));
                    return false;
                }
                if (b.rows == 0) b.columns = int(cells.size());
                else if (int(cells.size()) != b.columns) {
                    *error = lineError(ln, QStringLiteral("this row has %1 cells, the table's first row has %2").arg(cells.size()).arg(b.columns));
                    return false;
                }
                const QString tag = b.rows == 0 ? QStringLiteral("th") : QStringLiteral("td");
                b.html += QStringLiteral("<tr>");
                for (const QString& cell : cells) {
                    bool bold = false;
                    QString html;
                    if (!r.inlineHtml(cell.trimmed(), ln, &bold, &html, error)) return false;
                    if (bold) {
                        *error = lineError(ln, QStringLiteral("** opened in this cell is not closed"));
                        return false;
                    }
                    b.html += QStringLiteral("<%1 align=\"left\">%2</%1>").arg(tag, html);
                }
                b.html += QStringLiteral("</tr>");
                ++b.rows;
            } else if (indented && (b.kind == Block::List || b.kind == Block::Paragraph)) {
                b.html += QLatin1Char(' ');
                if (!r.inlineHtml(body, ln, &b.bold, &b.html, error)) return false;
            } else if (b.kind == Block::Paragraph) {
                b.html += QLatin1Char(' ');
                if (!r.inlineHtml(body, ln, &b.bold, &b.html, error)) return false;
            } else {
                if (!closeBlock(&b, topic, error)) return false;
                b = Block{Block::Paragraph, ln};
                if (!r.inlineHtml(body, ln, &b.bold, &b.html, error)) return false;
            }
        }
        // The file may end without a blank line, so the last block can still be pending here.
        return closeBlock(&b, topic, error);
    }

    static bool textBeforeTopic(int ln, const QString* title, QString* error)
    {
        *error = lineError(ln, title->isEmpty() ? QStringLiteral("the file must begin with a .title line")
                                                : QStringLiteral("text before the first .topic line"));
        return false;
    }

    QStringList lines_;
    std::map<QString, TopicHead> heads_;
};

}  // namespace

QString HelpDocument::tooLarge()
{
    return QStringLiteral("the file is larger than %1 bytes").arg(MaxFileSize);
}

// Works on local values and moves them in only on success, so after a failure the former title and
// topics remain. error may be null; why spares the parser that check.
bool HelpDocument::parse(const QByteArray& bytes, QString* error)
{
    QString title;
    std::vector<HelpTopic> topics;
    QString why;
    if (!Parser().run(bytes, &title, &topics, &why)) {
        if (error) *error = why;
        return false;
    }
    title_ = std::move(title);
    topics_ = std::move(topics);
    return true;
}

// The fallback to the first topic matches the entry collectHeads files under "index". The pointer
// holds only until a later parse replaces topics_.
const HelpTopic* HelpDocument::index() const
{
    for (const HelpTopic& t : topics_)
        if (t.isIndex) return &t;
    return topics_.empty() ? nullptr : &topics_.front();
}

// The index topic has context 0 from parseKey, so without the isIndex test a request for 0 could
// return it instead of null or the real topic 0.
const HelpTopic* HelpDocument::byContext(quint32 context) const
{
    for (const HelpTopic& t : topics_)
        if (!t.isIndex && t.context == context) return &t;
    return nullptr;
}

const HelpTopic* HelpDocument::byKey(const QString& key) const
{
    if (key == QLatin1String("index")) return index();
    bool isIndex = false;
    quint32 context = 0;
    if (!parseKey(key, &isIndex, &context)) return nullptr;
    return byContext(context);
}

}  // namespace win
