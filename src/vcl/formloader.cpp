/*
 * Builds a live form from its text description. The text is cut into tokens line by line and
 * parsed into a tree of nodes; a loader then walks that tree, finds each class, property and event
 * in a shared registry, and creates and configures the components. Syntax errors, unknown names
 * and values of the wrong kind are raised as EFormError with the file and line. Order matters: a
 * component's own properties are applied before its children exist, and two properties wait until
 * the whole tree has been created.
 */
#include "vcl/formloader.h"
#include "vcl/forms.h"
#include <QSet>
#include <stdexcept>

namespace vcl {

void registerControlClasses(ClassRegistry& r);
void registerMenuClasses(ClassRegistry& r);
void registerImageClasses(ClassRegistry& r);
void registerTabsClasses(ClassRegistry& r);
void registerHeaderClasses(ClassRegistry& r);
void registerFileCtrlClasses(ClassRegistry& r);

EFormError::EFormError(QString f, int l, QString w, QString y)
    : file(std::move(f)), word(std::move(w)), why(std::move(y)), line(l)
{
    // Reads like "main.txt:12: unknown property 'Foo'". The two-argument arg fills %3 and %4 in
    // one pass, so a percent sign and digit inside why is not taken for a placeholder.
    message_ = QString("%1:%2: %3 '%4'").arg(file).arg(line).arg(why, word);
    utf8_ = message_.toUtf8();
}

// ---- values ---------------------------------------------------------------

void Value::fail(const QString& why) const
{
    // The whole value is quoted back with single spaces between tokens, so [a,b] is reported as "[
    // a , b ]".
    QString word;
    for (const Token& t : tokens_) word += (word.isEmpty() ? "" : " ") + t.text;
    throw EFormError(file_, line_, word, why);
}

void Value::fail(const Token& t, const QString& why) const
{
    throw EFormError(file_, t.line, t.text, why);
}

int Value::toInt() const
{
    // The lexer makes the minus sign part of the number, so "-5" is still one token. Digits alone
    // do not ensure a fit: 2147483648 passes this test and fails in the conversion below.
    if (tokens_.size() != 1 || tokens_[0].kind != Token::Int) fail("expected a number:");
    bool ok = false;
    int v = tokens_[0].text.toInt(&ok);
    if (!ok) fail(tokens_[0], "number out of range:");
    return v;
}

bool Value::toBool() const
{
    // The call also ensures there is exactly one token, which the tokens_[0] below relies on. The
    // comparison is case-sensitive, so "true" is refused.
    QString id = ident();
    if (id == "True") return true;
    if (id == "False") return false;
    fail(tokens_[0], "expected True or False:");
}

QString Value::toString() const
{
    if (tokens_.size() != 1 || tokens_[0].kind != Token::String) fail("expected a quoted text:");
    return tokens_[0].text;
}

QString Value::ident() const
{
    if (tokens_.size() != 1 || tokens_[0].kind != Token::Ident) fail("expected a name:");
    return tokens_[0].text;
}

QStringList Value::set() const
{
    QStringList out;
    // A lone "[" fails here because it is also the last token. "[]" passes and gives an empty
    // list.
    if (tokens_.empty() || tokens_.front().text != "[" || tokens_.back().text != "]") fail("expected [ ... ]:");
    for (size_t i = 1; i + 1 < tokens_.size(); ++i) {
        const Token& t = tokens_[i];
        if (t.kind == Token::Symbol && t.text == ",") continue;
        if (t.kind != Token::Ident) fail(t, "expected a name:");
        out << t.text;
    }
    return out;
}

// ---- registry ---------------------------------------------------------------

ClassRegistry& ClassRegistry::instance()
{
    // Built on first use. The registration functions get the registry as an argument and must not
    // call instance(), since that would re-enter this initialisation while the constructor is
    // still running.
    static ClassRegistry r;
    return r;
}

ClassRegistry::ClassRegistry()
{
    registerControlClasses(*this);
    registerMenuClasses(*this);
    registerImageClasses(*this);
    registerTabsClasses(*this);
    registerHeaderClasses(*this);
    registerFileCtrlClasses(*this);
}

void ClassRegistry::add(ClassInfo info)
{
    // The name is copied first because info is moved from in the same call that needs the key.
    QString n = info.name;
    classes_.insert(n, std::move(info));
}

const ClassInfo* ClassRegistry::find(const QString& name) const
{
    // The result points into classes_, so it should not be held across a later add().
    auto it = classes_.find(name);
    return it == classes_.end() ? nullptr : &*it;
}

const PropertySetter* ClassRegistry::property(const QString& cls, const QString& prop) const
{
    // Walks from the class towards its bases and stops at the first match, so a derived class
    // overrides a setter of the same name. An unregistered class or base ends the walk with null;
    // a cycle of bases would never end.
    for (const ClassInfo* c = find(cls); c; c = c->base.isEmpty() ? nullptr : find(c->base)) {
        auto it = c->properties.find(prop);
        if (it != c->properties.end()) return &it->second;
    }
    return nullptr;
}

const EventSetter* ClassRegistry::eventOf(const QString& cls, const QString& ev) const
{
    for (const ClassInfo* c = find(cls); c; c = c->base.isEmpty() ? nullptr : find(c->base)) {
        auto it = c->events.find(ev);
        if (it != c->events.end()) return &it->second;
    }
    return nullptr;
}

bool ClassRegistry::inherits(const QString& cls, const QString& base) const
{
    // A registered class counts as inheriting from itself; an unregistered one gives false even
    // when both names are equal.
    for (const ClassInfo* c = find(cls); c; c = c->base.isEmpty() ? nullptr : find(c->base))
        if (c->name == base) return true;
    return false;
}

// ---- parser -----------------------------------------------------------------

namespace {

struct PropLine {
    QString name;
    std::vector<Token> value;
    int line;
};

struct Node {
    QString name, cls;
    int line = 0;
    std::vector<PropLine> props;
    std::vector<Node> children;
};

// Recursive descent over whole lines: next() supplies the tokens of one line, and object() calls
// itself for a nested component, consuming lines up to and including the matching "}".
class Parser {
public:
    Parser(const QByteArray& text, QString file) : file_(std::move(file))
    {
        lines_ = QString::fromUtf8(text).split('\n');
    }

    Node parse()
    {
        std::vector<Token> t = next();
        if (t.empty()) throw EFormError(file_, line_, "", "empty form");
        Node root = object(t);
        // line_ has already moved past the line just read, so line_ - 1 is the index of the
        // offending line and line_ its number counted from 1.
        if (!next().empty()) throw EFormError(file_, line_, lines_[line_ - 1].trimmed(), "text after the form:");
        return root;
    }

private:
    [[noreturn]] void fail(const Token& t, const QString& why) { throw EFormError(file_, t.line, t.text, why); }

    // The head must not be empty, as the error path reads head[0]; both callers check that. The
    // opening brace has to stand on the same line as the name and class.
    Node object(const std::vector<Token>& head)
    {
        // Name : Class {
        if (head.size() != 4 || head[0].kind != Token::Ident || head[1].text != ":" ||
            head[2].kind != Token::Ident || head[3].text != "{")
            fail(head[0], "expected 'Name : Class {' at");
        Node n;
        n.name = head[0].text;
        n.cls = head[2].text;
        n.line = head[0].line;
        for (;;) {
            std::vector<Token> t = next();
            // next() skips blank lines, so an empty result means the end of the text. The error
            // gives the line where the unclosed object began, not the last line.
            if (t.empty()) throw EFormError(file_, n.line, n.name, "missing '}' for");
            if (t.size() == 1 && t[0].text == "}") return n;
            // A second token "=" marks a property. Any other line that is not a lone "}" must be
            // the head of a child.
            if (t.size() >= 2 && t[1].text == "=") {
                if (t[0].kind != Token::Ident) fail(t[0], "expected a property name at");
                if (t.size() == 2) fail(t[0], "missing value for");
                n.props.push_back({t[0].text, std::vector<Token>(t.begin() + 2, t.end()), t[0].line});
                continue;
            }
            n.children.push_back(object(t));
        }
    }

    // Tokens of the next non-blank, non-comment line.
    std::vector<Token> next()
    {
        while (line_ < lines_.size()) {
            // The increment comes before lex() is called, so the tokens carry line numbers counted
            // from 1.
            const QString s = lines_[line_++];
            std::vector<Token> out = lex(s, line_);
            if (!out.empty()) return out;
        }
        return {};
    }

    std::vector<Token> lex(const QString& s, int line)
    {
        std::vector<Token> out;
        int i = 0;
        const int n = s.size();
        while (i < n) {
            QChar c = s[i];
            if (c.isSpace()) { ++i; continue; }
            // Starts a comment only outside quotes, because the branch below consumes a quoted
            // text whole.
            if (c == '#') break;
            if (c == '"') {
                QString text;
                ++i;
                bool closed = false;
                while (i < n) {
                    QChar d = s[i++];
                    if (d == '\\' && i < n) {
                        QChar e = s[i++];
                        text += e == 'n' ? QChar('\n') : e == '0' ? QChar(0) : e;
                    } else if (d == '"') {
                        closed = true;
                        break;
                    } else {
                        text += d;
                    }
                }
                if (!closed) throw EFormError(file_, line, s.trimmed(), "unterminated text in");
                out.push_back({Token::String, text, line});
                continue;
            }
            // A minus counts only directly before a digit. The number ends at the first non-digit,
            // so "12ab" becomes the number 12 and the name ab.
            if (c.isDigit() || (c == '-' && i + 1 < n && s[i + 1].isDigit())) {
                int j = i + 1;
                while (j < n && s[j].isDigit()) ++j;
                out.push_back({Token::Int, s.mid(i, j - i), line});
                i = j;
                continue;
            }
            // Dots belong to the name, so a dotted property such as A.B is a single token and is
            // looked up as one key.
            if (c.isLetter() || c == '_') {
                int j = i + 1;
                while (j < n && (s[j].isLetterOrNumber() || s[j] == '_' || s[j] == '.')) ++j;
                out.push_back({Token::Ident, s.mid(i, j - i), line});
                i = j;
                continue;
            }
            if (QString("{}[],:=@").contains(c)) {
                out.push_back({Token::Symbol, QString(c), line});
                ++i;
                continue;
            }
            throw EFormError(file_, line, QString(c), "unexpected character");
        }
        return out;
    }

    QString file_;
    QStringList lines_;
    int line_ = 0;
};

// A property assignment held back until all components exist. The setter points into the registry,
// while the value is a copy of its own.
struct Deferred {
    TComponent* comp;
    const PropertySetter* setter;
    Value value;
};

class Loader {
public:
    Loader(TForm* form, const PublishedTable& table, QString file)
        : form_(form), table_(table), file_(std::move(file)) {}

    void load(const Node& root, const QString& className)
    {
        if (root.cls != className) throw EFormError(file_, root.line, root.cls, "form class mismatch:");
        form_->SetName(root.name);
        // Looked up as "TForm" rather than as the root's own class, so the concrete form class
        // need not be registered.
        apply(form_, "TForm", root);
        for (const Node& c : root.children) create(c, form_);
        // Runs after the last create(), so these setters can refer to components declared anywhere
        // in the text.
        for (Deferred& d : deferred_) (*d.setter)(d.comp, d.value);
        for (const PublishedField& f : table_.fields)
            if (!filled_.contains(f.name)) throw EFormError(file_, root.line, f.name, "no component for field");
    }

private:
    void create(const Node& n, TComponent* enclosing)
    {
        // A class registered without a create function can serve as a base for lookups but cannot
        // be placed on a form.
        const ClassInfo* ci = ClassRegistry::instance().find(n.cls);
        if (!ci || !ci->create) throw EFormError(file_, n.line, n.cls, "unknown class");
        // Names are unique over all components below the root, not just among siblings.
        if (names_.contains(n.name)) throw EFormError(file_, n.line, n.name, "duplicate name");
        names_.insert(n.name);
        TComponent* comp = nullptr;
        // Adds the file and line to a constructor's refusal; other exception types pass through
        // unchanged.
        try {
            comp = ci->create(form_, enclosing);
        } catch (const std::invalid_argument& e) {
            throw EFormError(file_, n.line, n.cls, QString::fromUtf8(e.what()));
        }
        comp->SetName(n.name);
        if (auto* ctl = dynamic_cast<TControl*>(comp); ctl && ctl->Widget()) {
            ctl->Widget()->setObjectName(n.name);
            // A control that names itself for listeners keeps that name.
            if (ctl->Widget()->accessibleName().isEmpty()) ctl->Widget()->setAccessibleName(n.name);
        }
        for (const PublishedField& f : table_.fields) {
            if (f.name != n.name) continue;
            if (!f.assign(form_, comp)) throw EFormError(file_, n.line, n.cls, "wrong class for field " + n.name + ":");
            filled_.insert(n.name);
        }
        // Properties come first, then children, then Loaded(), so a parent's Loaded() runs after
        // those of its children.
        apply(comp, n.cls, n);
        for (const Node& c : n.children) create(c, comp);
        comp->Loaded();
    }

    void apply(TComponent* comp, const QString& cls, const Node& n)
    {
        auto& reg = ClassRegistry::instance();
        for (const PropLine& p : n.props) {
            Value v(p.value, file_, p.line);
            // Events are looked up before properties, so a name registered as both is treated as
            // an event.
            if (const EventSetter* ev = reg.eventOf(cls, p.name)) {
                QString handler = v.ident();
                const PublishedMethod* m = nullptr;
                for (const PublishedMethod& pm : table_.methods)
                    if (pm.name == handler) m = &pm;
                if (!m) throw EFormError(file_, p.line, handler, "unknown handler");
                // The signatures must match before bind() is used, so a handler is attached only
                // to an event of its own kind.
                if (m->signature != ev->signature)
                    throw EFormError(file_, p.line, handler, "handler does not fit event " + p.name + ":");
                ev->set(comp, m->bind(form_));
                continue;
            }
            const PropertySetter* s = reg.property(cls, p.name);
            if (!s) throw EFormError(file_, p.line, p.name, "unknown property");
            // Chosen by name alone, whatever the component's class; the setter's own checks on the
            // value therefore also run late.
            if (p.name == "Menu" || p.name == "ActiveControl") {
                deferred_.push_back({comp, s, v});
                continue;
            }
            (*s)(comp, v);
        }
    }

    TForm* form_;
    const PublishedTable& table_;
    QString file_;
    QSet<QString> names_, filled_;
    std::vector<Deferred> deferred_;
};

}  // namespace

void loadForm(TForm* form, const QString& className, const PublishedTable& table,
              const QByteArray& text, const QString& fileName)
{
    // Parsing finishes before the form is touched, so a syntax error leaves it unchanged. An error
    // while loading can leave it partly built.
    Parser parser(text, fileName);
    Node root = parser.parse();
    Loader(form, table, fileName).load(root, className);
}

}  // namespace vcl
