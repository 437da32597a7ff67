#pragma once
// Layout data: the text form files, the registry of classes and properties
// they may name, and the table through which a form publishes its handlers
// and fields.
#include "vcl/classes.h"
#include <QHash>
#include <QStringList>
#include <any>
#include <map>
#include <typeindex>

namespace vcl {

class TForm;

// A load error: names the file, the line and the word.
class EFormError : public std::exception {
public:
    EFormError(QString file, int line, QString word, QString why);
    const QString& Message() const { return message_; }
    const char* what() const noexcept override { return utf8_.constData(); }
    QString file, word, why;
    int line;

private:
    QString message_;
    QByteArray utf8_;
};

struct Token {
    enum Kind { Ident, Int, String, Symbol } kind;
    QString text;
    int line = 0;
};

// The value of one property line: its tokens after the '='.
class Value {
public:
    Value(std::vector<Token> tokens, QString file, int line)
        : tokens_(std::move(tokens)), file_(std::move(file)), line_(line) {}
    int toInt() const;
    bool toBool() const;
    QString toString() const;
    QString ident() const;
    const QString& file() const { return file_; }
    QStringList set() const;  // [a, b, c]
    const std::vector<Token>& tokens() const { return tokens_; }
    [[noreturn]] void fail(const QString& why) const;
    [[noreturn]] void fail(const Token& t, const QString& why) const;

private:
    std::vector<Token> tokens_;
    QString file_;
    int line_;
};

using PropertySetter = std::function<void(TComponent*, const Value&)>;
struct EventSetter {
    std::type_index signature;
    std::function<void(TComponent*, const std::any&)> set;
};

template <class C, class Ev>
EventSetter event(Ev C::*member)
{
    return {typeid(Ev), [member](TComponent* c, const std::any& f) {
                static_cast<C*>(c)->*member = std::any_cast<Ev>(f);
            }};
}

struct ClassInfo {
    QString name;
    QString base;  // properties are looked up here next
    // Creates the component owned by `owner` inside `enclosing` (its parent
    // control or menu); throws std::invalid_argument when it cannot live there.
    std::function<TComponent*(TComponent* owner, TComponent* enclosing)> create;
    std::map<QString, PropertySetter> properties;
    std::map<QString, EventSetter> events;
};

class ClassRegistry {
public:
    static ClassRegistry& instance();
    void add(ClassInfo info);
    const ClassInfo* find(const QString& name) const;
    const PropertySetter* property(const QString& cls, const QString& prop) const;
    const EventSetter* eventOf(const QString& cls, const QString& ev) const;
    bool inherits(const QString& cls, const QString& base) const;

private:
    ClassRegistry();
    QHash<QString, ClassInfo> classes_;
};

// What a form class publishes: its handlers by name with their signature,
// and its component fields by name.
struct PublishedMethod {
    QString name;
    std::type_index signature;
    std::function<std::any(TComponent* self)> bind;
};
struct PublishedField {
    QString name;
    std::function<bool(TComponent* self, TComponent* component)> assign;
};
struct PublishedTable {
    std::vector<PublishedMethod> methods;
    std::vector<PublishedField> fields;
};

template <class C, class... A>
PublishedMethod published(const char* name, void (C::*m)(A...))
{
    using Fn = std::function<void(A...)>;
    return {name, typeid(Fn), [m](TComponent* self) -> std::any {
                C* c = static_cast<C*>(self);
                return Fn([c, m](A... a) { (c->*m)(std::forward<A>(a)...); });
            }};
}

template <class C, class T>
PublishedField published(const char* name, T* C::*member)
{
    return {name, [member](TComponent* self, TComponent* comp) {
                T* t = dynamic_cast<T*>(comp);
                if (!t) return false;
                static_cast<C*>(self)->*member = t;
                return true;
            }};
}

// Loads `text` (the form file `fileName`) into `form`: creates every
// component, sets properties, binds events through `table` and fills the
// published fields. Throws EFormError.
void loadForm(TForm* form, const QString& className, const PublishedTable& table,
              const QByteArray& text, const QString& fileName);

}  // namespace vcl
