#ifndef QUILLMERE_TEXTFOLDING_H
#define QUILLMERE_TEXTFOLDING_H

#include <QString>
#include <QStringView>

#include <array>
#include <atomic>
#include <vector>

// What a search tells apart. By default neither letter case nor accents:
// "É" finds "e".
struct SearchOptions {
    bool matchCase = false;
    bool matchAccents = false;

    bool operator==(const SearchOptions &other) const
    {
        return matchCase == other.matchCase && matchAccents == other.matchAccents;
    }
};

// What one character of a book or of a query is compared as: a few UTF-16
// units, white space (any run of it matches any other run), or nothing at
// all (an accent dropped, an invisible character).
struct FoldedChar {
    const char16_t *units = nullptr;
    int count = 0;
    bool space = false;
};

// The rules that make text and query comparable, character by character:
//
// - White space (spaces, tabs, line ends, no-break and ideographic spaces)
//   is compared as one space; soft hyphens, zero-width characters and byte
//   order marks are left out.
// - Accents ignored: the marks of a letter's canonical decomposition are
//   dropped (é, È, ç, ö, ő, ё, ά, İ give e, E, c, o, o, е, α, I), as are
//   Hebrew points and Arabic vowel signs; ligatures and compatibility forms
//   are spelt out (ﬁ fi, ĳ ij, ſ s, full-width and half-width forms, styled
//   mathematical letters, Arabic presentation forms); œ æ ß ẞ give oe ae ss
//   SS, the letters with a stroke their base letter (ø đ ł ħ ŧ ı), and
//   curly quotes the straight ones. Letters whose decomposition drops
//   nothing (が, Hangul) stay whole.
// - Accents matched: an accented letter is compared as its canonical
//   decomposition, so that precomposed "é" and "e" with a combining acute
//   are the same.
// - Case ignored: full case folding (ß and ẞ give ss, ﬁ gives fi).
//
// A character is folded alone, so the fold of a text is the folds of its
// characters one after the other. Tables of the Basic Multilingual Plane are
// made a block of 256 characters at a time when first needed, safely from
// any thread; characters beyond it are folded when met.
class TextFolding
{
public:
    static const TextFolding &of(SearchOptions options);

    // A surrogate alone folds to itself: a pair is folded whole by
    // ofCodePoint().
    FoldedChar ofUnit(char16_t unit) const
    {
        const Block &folds = block(unit >> 8);
        const int at = unit & 0xFF;
        const quint32 entry = folds.entry[std::size_t(at)];
        FoldedChar folded;
        folded.count = int((entry >> 16) & 0xFF);
        folded.space = (entry & kSpace) != 0;
        folded.units = folded.count == 1 ? &folds.unit[std::size_t(at)] : folds.extra.data() + (entry & 0xFFFF);
        return folded;
    }

    // Any character; the units of one beyond the Basic Multilingual Plane
    // are kept in `scratch`.
    FoldedChar ofCodePoint(char32_t codePoint, QString &scratch) const;

    // The query as it is compared: folded, each run of white space one
    // space, none at either end. Empty when nothing is left to look for.
    QString foldedQuery(QStringView query) const;

    // Units that fold to themselves under every option, so that a search
    // can pass over them unless they are what it looks for: kana, the
    // unified CJK ideographs and the Hangul syllables.
    static bool foldsToItself(char16_t unit)
    {
        return (unit >= 0x3040 && unit <= 0x30FF) || (unit >= 0x4E00 && unit <= 0x9FFF)
               || (unit >= 0xAC00 && unit <= 0xD7A3);
    }

    static bool isSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }

    ~TextFolding();
    TextFolding(const TextFolding &) = delete;
    TextFolding &operator=(const TextFolding &) = delete;

private:
    explicit TextFolding(SearchOptions options) : options(options) {}

    // Per character: the unit of a one-unit fold, or where the units of a
    // longer one start in `extra` (low 16 bits); the count of units (next 8
    // bits); kSpace for white space.
    static constexpr quint32 kSpace = 1u << 24;
    struct Block {
        std::array<quint32, 256> entry{};
        std::array<char16_t, 256> unit{};
        std::vector<char16_t> extra;
    };

    const Block &block(int index) const
    {
        const Block *made = blocks[std::size_t(index)].load(std::memory_order_acquire);
        return made ? *made : makeBlock(index);
    }
    const Block &makeBlock(int index) const;

    const SearchOptions options;
    mutable std::array<std::atomic<const Block *>, 256> blocks{};
};

#endif
