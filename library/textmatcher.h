#ifndef QUILLMERE_TEXTMATCHER_H
#define QUILLMERE_TEXTMATCHER_H

#include "library/textfolding.h"

#include <QString>
#include <QStringView>
#include <QVector>

#include <array>

// Where a match lies in a text, in UTF-16 units: [start, end). start is -1
// when there is none.
struct TextSpan {
    qsizetype start = -1;
    qsizetype end = -1;

    bool found() const { return start >= 0; }
};

// Finds a query in text as it stands, folding the text while it compares
// (textfolding.h): no folded copy of a book is made. A match begins with a
// character that shows (not white space, not a dropped accent) and takes
// whole characters: "s" does not find half of "ß", "ss" finds it all. It
// takes the accents that follow its last letter, and does not end before a
// combining mark that is compared ("cafe" does not find a "café" spelt with
// a combining accent when accents are matched). A run of white space in
// the query matches any run in the text (line ends included), so a phrase
// is found across lines.
//
// Every position may begin a match, so matches may overlap ("aa" is found
// three times in "aaaa").
//
// Candidates are picked eight units at a time by the query's first two
// units, the text's ASCII letters and white space compared in vectors
// (with the compiler's vector extensions, as the block masks do), then each
// candidate is compared whole.
//
// Const and without state once made: one matcher may search from several
// threads at once.
class TextMatcher
{
public:
    TextMatcher() = default;
    TextMatcher(const QString &query, SearchOptions options);

    // Nothing to look for: the query was empty or white space alone.
    bool isEmpty() const { return needle.isEmpty(); }
    // The query as it is compared.
    const QString &folded() const { return needle; }

    // The end of the match that begins at unit `at` of `text`, or -1.
    qsizetype matchEndAt(QStringView text, qsizetype at) const;

    // The first match that begins in [from, to).
    TextSpan findFirst(QStringView text, qsizetype from, qsizetype to) const;
    // The last match that begins in [from, to).
    TextSpan findLast(QStringView text, qsizetype from, qsizetype to) const;
    // The matches that begin in [from, to), in order, appended to `found`
    // until it holds `most`. Returns where to go on from: after the start
    // of the last one appended when `most` was reached, else `to`.
    qsizetype findMany(QStringView text, qsizetype from, qsizetype to, int most, QVector<TextSpan> &found) const;

    // The earliest unit at which a match reaching past `position` may begin:
    // before it stand more folded units than the query has.
    qsizetype reachBefore(QStringView text, qsizetype position) const;

private:
    // The ASCII units (two at most: a letter in both cases) and the range
    // of units below 0x80 (white space) that may begin the fold of a query
    // unit; units above ASCII are looked at unless they fold to themselves.
    struct UnitFilter {
        char16_t equal = 0x8000;
        char16_t other = 0x8000;
        char16_t rangeLow = 0x8000;
        char16_t rangeSpan = 0;
    };
    static UnitFilter filterFor(char16_t folded, SearchOptions options);

    // Calls `found(span)` for each match that begins in [from, to), in
    // order, while it returns true.
    template <class Found>
    void scan(QStringView text, qsizetype from, qsizetype to, Found found) const;

    const TextFolding *folding = nullptr;
    QString needle;
    UnitFilter first;
    UnitFilter second;
    // The fold of each ASCII unit: one unit, " " for white space.
    std::array<char16_t, 128> asciiFolds{};
};

#endif
