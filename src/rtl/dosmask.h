#pragma once
// Inside the run-time layer only: compiled wildcard patterns and the byte
// classes that let directory listing match host names without decoding them.
#include <QString>
#include <QStringView>
#include <string>
#include <vector>

namespace rtl::detail {

constexpr bool isReservedAscii(unsigned c)
{
    return c < 0x20 || c == 0x7F || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' ||
           c == '>' || c == '|';
}

// Bytes that stand for themselves in a display name: printable ASCII that DOS
// does not reserve. A name made only of these displays as its Latin-1 bytes.
struct PlainBytes {
    bool v[256];
    constexpr PlainBytes() : v{}
    {
        for (unsigned c = 0; c < 256; ++c)
            v[c] = c < 0x80 && !isReservedAscii(c);
    }
    bool operator[](unsigned char c) const { return v[c]; }
};
inline constexpr PlainBytes kPlainByte{};

inline bool isPlainName(const char* p, qsizetype n)
{
    for (qsizetype i = 0; i < n; ++i)
        if (!kPlainByte[static_cast<unsigned char>(p[i])])
            return false;
    return true;
}

inline char16_t foldCase(char16_t c)
{
    if (c < 0x80)
        return (c >= 'A' && c <= 'Z') ? char16_t(c + 32) : c;
    return QChar::toCaseFolded(c);
}

class Mask {
public:
    explicit Mask(QStringView pattern);
    bool matches(QStringView name) const;
    // name must be a plain name (isPlainName).
    bool matchesPlain(const char* name, qsizetype n) const;

private:
    enum class Kind { Nothing, Any, Literal, Suffix, General };
    Kind kind_ = Kind::Nothing;
    std::u16string pat_;   // case-folded; for Suffix the text after the '*'
    bool asciiOnly_ = true;
};

// Several ';'-separated pieces; a name matches when any piece does.
class MaskSet {
public:
    void add(QStringView pattern);   // an empty pattern adds nothing
    bool matches(QStringView name) const;
    bool matchesPlain(const char* name, qsizetype n) const;
    bool matchesNothing() const { return masks_.empty(); }

private:
    std::vector<Mask> masks_;
};

}  // namespace rtl::detail
