// Display names of host files and DOS wildcard matching.
#include "dos.h"
#include "dosmask.h"

namespace rtl {
namespace {
constexpr char16_t kEscapeBase = 0xF700;

bool isBidiControl(char32_t cp)
{
    return (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}
}

namespace detail {

namespace {
// The classic wildcard walk with one back-tracking point (the last '*'):
// linear in practice, O(n*m) at worst, no recursion. Unit(i) gives the folded
// unit of the name at i; Step(i) how many units one character takes.
template <class Unit, class Step>
bool wildMatch(const std::u16string& pat, qsizetype n, Unit unit, Step step)
{
    const qsizetype m = qsizetype(pat.size());
    qsizetype p = 0, i = 0, starP = -1, starI = 0;
    while (i < n) {
        if (p < m && pat[p] == u'?') {
            ++p;
            i += step(i);
        } else if (p < m && pat[p] == u'*') {
            starP = p++;
            starI = i;
        } else if (p < m && pat[p] == unit(i)) {
            ++p;
            ++i;
        } else if (starP >= 0) {
            p = starP + 1;
            starI += step(starI);
            i = starI;
        } else {
            return false;
        }
    }
    while (p < m && pat[p] == u'*')
        ++p;
    return p == m;
}

inline qsizetype charStep(QStringView s, qsizetype i)
{
    return (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) ? 2 : 1;
}

inline char16_t asciiFold(char c)
{
    return (c >= 'A' && c <= 'Z') ? char16_t(c + 32) : char16_t(static_cast<unsigned char>(c));
}
}  // namespace

Mask::Mask(QStringView pattern)
{
    if (pattern.isEmpty())
        return;
    pat_.reserve(size_t(pattern.size()));
    int stars = 0, questions = 0;
    for (QChar c : pattern) {
        const char16_t u = foldCase(c.unicode());
        // Runs of '*' mean one '*'.
        if (u == u'*' && !pat_.empty() && pat_.back() == u'*')
            continue;
        pat_.push_back(u);
        stars += u == u'*';
        questions += u == u'?';
        if (u >= 0x80)
            asciiOnly_ = false;
    }
    if (pat_ == u"*") {
        kind_ = Kind::Any;
    } else if (stars == 0 && questions == 0) {
        kind_ = Kind::Literal;
    } else if (stars == 1 && questions == 0 && pat_.front() == u'*') {
        kind_ = Kind::Suffix;
        pat_.erase(0, 1);
    } else {
        kind_ = Kind::General;
    }
}

bool Mask::matches(QStringView name) const
{
    const qsizetype n = name.size();
    const char16_t* s = reinterpret_cast<const char16_t*>(name.utf16());
    switch (kind_) {
    case Kind::Nothing:
        return false;
    case Kind::Any:
        return n > 0;
    case Kind::Literal:
    case Kind::Suffix: {
        const qsizetype m = qsizetype(pat_.size());
        if (kind_ == Kind::Literal ? n != m : n < m)
            return false;
        const char16_t* t = s + (n - m);
        for (qsizetype i = 0; i < m; ++i)
            if (foldCase(t[i]) != pat_[size_t(i)])
                return false;
        return true;
    }
    case Kind::General:
        return wildMatch(
            pat_, n, [s](qsizetype i) { return foldCase(s[i]); }, [name](qsizetype i) { return charStep(name, i); });
    }
    return false;
}

bool Mask::matchesPlain(const char* s, qsizetype n) const
{
    switch (kind_) {
    case Kind::Nothing:
        return false;
    case Kind::Any:
        return n > 0;
    case Kind::Literal:
    case Kind::Suffix: {
        const qsizetype m = qsizetype(pat_.size());
        if (!asciiOnly_ || (kind_ == Kind::Literal ? n != m : n < m))
            return false;
        const char* t = s + (n - m);
        for (qsizetype i = 0; i < m; ++i)
            if (asciiFold(t[i]) != pat_[size_t(i)])
                return false;
        return true;
    }
    case Kind::General:
        return wildMatch(
            pat_, n, [s](qsizetype i) { return asciiFold(s[i]); }, [](qsizetype) { return qsizetype(1); });
    }
    return false;
}

void MaskSet::add(QStringView pattern)
{
    if (!pattern.isEmpty())
        masks_.emplace_back(pattern);
}

bool MaskSet::matches(QStringView name) const
{
    for (const Mask& m : masks_)
        if (m.matches(name))
            return true;
    return false;
}

bool MaskSet::matchesPlain(const char* name, qsizetype n) const
{
    for (const Mask& m : masks_)
        if (m.matchesPlain(name, n))
            return true;
    return false;
}

}  // namespace detail

bool matchesMask(const QString& name, const QString& pattern)
{
    return detail::Mask(pattern).matches(name);
}

QString nameFromHost(const char* b, qsizetype n)
{
    const auto* s = reinterpret_cast<const unsigned char*>(b);
    qsizetype i = 0;
    while (i < n && detail::kPlainByte[s[i]])
        ++i;
    if (i == n)
        return QString::fromLatin1(b, n);

    QString out;
    out.reserve(n);
    out.append(QLatin1StringView(b, i));
    auto escape = [&out](unsigned char c) { out.append(QChar(char16_t(kEscapeBase + c))); };
    auto cont = [&](qsizetype k) { return k < n && (s[k] & 0xC0) == 0x80; };
    while (i < n) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            if (detail::kPlainByte[c])
                out.append(QChar(char16_t(c)));
            else
                escape(c);
            ++i;
            continue;
        }
        // Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
        char32_t cp = 0;
        int len = 0;
        if (c >= 0xC2 && c <= 0xDF && cont(i + 1)) {
            cp = char32_t(c & 0x1F) << 6 | (s[i + 1] & 0x3F);
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF && cont(i + 1) && cont(i + 2)) {
            const unsigned char c1 = s[i + 1];
            if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 >= 0xA0)) {
                len = 0;
            } else {
                cp = char32_t(c & 0x0F) << 12 | char32_t(c1 & 0x3F) << 6 | (s[i + 2] & 0x3F);
                len = 3;
            }
        } else if (c >= 0xF0 && c <= 0xF4 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
            const unsigned char c1 = s[i + 1];
            if ((c == 0xF0 && c1 < 0x90) || (c == 0xF4 && c1 >= 0x90)) {
                len = 0;
            } else {
                cp = char32_t(c & 0x07) << 18 | char32_t(c1 & 0x3F) << 12 | char32_t(s[i + 2] & 0x3F) << 6 |
                     (s[i + 3] & 0x3F);
                len = 4;
            }
        }
        if (len == 0) {
            escape(c);
            ++i;
        } else if ((cp >= kEscapeBase && cp <= kEscapeBase + 0xFF) || isBidiControl(cp)) {
            // A real character of the escape range: escape its bytes, so
            // that nameToHost gives them back. An embedding or override
            // would turn round whatever is drawn after the name (a status
            // line's date and size): escaped the same way.
            for (int k = 0; k < len; ++k)
                escape(s[i + k]);
            i += len;
        } else {
            if (cp >= 0x10000) {
                out.append(QChar(QChar::highSurrogate(cp)));
                out.append(QChar(QChar::lowSurrogate(cp)));
            } else {
                out.append(QChar(char16_t(cp)));
            }
            i += len;
        }
    }
    return out;
}

QString nameFromHost(const QByteArray& bytes)
{
    return nameFromHost(bytes.constData(), bytes.size());
}

QByteArray nameToHost(const QString& name)
{
    const qsizetype n = name.size();
    QByteArray out;
    out.reserve(n);
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = name[i].unicode();
        char32_t cp = u;
        if (u < 0x80) {
            out.append(char(u));
            continue;
        }
        if (u >= kEscapeBase && u <= kEscapeBase + 0xFF) {
            out.append(char(u - kEscapeBase));
            continue;
        }
        if (QChar::isHighSurrogate(u) && i + 1 < n && name[i + 1].isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(u, name[i + 1].unicode());
            ++i;
        } else if (QChar::isSurrogate(u)) {
            cp = 0xFFFD;   // a lone surrogate never comes from nameFromHost
        }
        if (cp < 0x800) {
            out.append(char(0xC0 | (cp >> 6)));
            out.append(char(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.append(char(0xE0 | (cp >> 12)));
            out.append(char(0x80 | ((cp >> 6) & 0x3F)));
            out.append(char(0x80 | (cp & 0x3F)));
        } else {
            out.append(char(0xF0 | (cp >> 18)));
            out.append(char(0x80 | ((cp >> 12) & 0x3F)));
            out.append(char(0x80 | ((cp >> 6) & 0x3F)));
            out.append(char(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

}  // namespace rtl
