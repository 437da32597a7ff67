#pragma once
// Shorthands for registering a class's layout properties.
#include "vcl/controls.h"
#include "vcl/formloader.h"
#include "vcl/graphics.h"
#include <stdexcept>

namespace vcl::props {

template <class C>
PropertySetter integer(void (C::*set)(int))
{
    return [set](TComponent* c, const Value& v) { (static_cast<C*>(c)->*set)(v.toInt()); };
}

template <class C>
PropertySetter boolean(void (C::*set)(bool))
{
    return [set](TComponent* c, const Value& v) { (static_cast<C*>(c)->*set)(v.toBool()); };
}

template <class C>
PropertySetter text(void (C::*set)(const QString&))
{
    return [set](TComponent* c, const Value& v) { (static_cast<C*>(c)->*set)(v.toString()); };
}

// An enumeration by its layout names.
template <class C, class E>
PropertySetter enumeration(void (C::*set)(E), std::vector<std::pair<const char*, E>> names)
{
    return [set, names](TComponent* c, const Value& v) {
        QString id = v.ident();
        for (auto& [n, e] : names)
            if (id == n) return (static_cast<C*>(c)->*set)(e);
        v.fail(v.tokens()[0], "unknown value");
    };
}

// A picture from the program's pixel art: `@Name`.
inline QImage picture(const Value& v)
{
    const auto& t = v.tokens();
    if (t.size() != 2 || t[0].text != "@" || t[1].kind != Token::Ident) v.fail("expected @PictureName:");
    try {
        return loadArt(t[1].text);
    } catch (const std::exception& e) {
        v.fail(t[1], QString::fromUtf8(e.what()) + ":");
    }
}

// Properties the layouts carry that change nothing here: their values are
// still checked, so that a typing mistake in one is not passed over.
inline PropertySetter unusedBoolean()
{
    return [](TComponent*, const Value& v) { (void)v.toBool(); };
}

inline PropertySetter unusedInteger()
{
    return [](TComponent*, const Value& v) { (void)v.toInt(); };
}

inline PropertySetter unusedEnumeration(std::vector<const char*> names)
{
    return [names](TComponent*, const Value& v) {
        const QString id = v.ident();
        for (const char* n : names)
            if (id == n) return;
        v.fail(v.tokens()[0], "unknown value");
    };
}

// Creates a control inside a windowed control.
template <class C>
std::function<TComponent*(TComponent*, TComponent*)> control()
{
    return [](TComponent* owner, TComponent* enclosing) -> TComponent* {
        auto* parent = dynamic_cast<TWinControl*>(enclosing);
        if (!parent) throw std::invalid_argument("a control needs a windowed parent:");
        auto* c = new C(owner);
        c->SetParent(parent);
        return c;
    };
}

}  // namespace vcl::props
