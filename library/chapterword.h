#ifndef QUILLMERE_CHAPTERWORD_H
#define QUILLMERE_CHAPTERWORD_H

#include <QChar>
#include <QtGlobal>

#include <algorithm>
#include <cstring>

// The one rule for a chapter's first line, used by every way of paging a
// book: a word of the line, the text between single spaces (or the line's
// ends), is "chapter" in any letter case. No character outside ASCII folds to
// one of its letters, so only ASCII letters spell it.
//
// It reads UTF-16 units, or bytes of text in which every ASCII character is
// its own byte and every other character only bytes of 0x80 and above
// (UTF-8, and single-byte encodings that keep ASCII): on such bytes it gives
// what it gives on the decoded units.

inline char16_t chapterUnit(QChar c)
{
    return c.unicode();
}

inline char16_t chapterUnit(uchar c)
{
    return c;
}

constexpr int kChapterWordLength = 7;

// Whether the word "chapter" stands at `at` in the line of `length` units.
template <class Unit>
inline bool chapterWordAt(const Unit *line, qint64 length, qint64 at)
{
    static const char word[] = "chapter";
    if (at < 0 || at + kChapterWordLength > length)
        return false;
    if ((at > 0 && chapterUnit(line[at - 1]) != ' ')
        || (at + kChapterWordLength < length && chapterUnit(line[at + kChapterWordLength]) != ' '))
        return false;
    for (int k = 0; k < kChapterWordLength; ++k) {
        const char16_t c = chapterUnit(line[at + k]);
        if (c >= 0x80 || (c | 0x20) != word[k])
            return false;
    }
    return true;
}

// Whether any of the `Lanes` units of `Unit` in `word` is "c" or "C"; it
// may say so wrongly of a word (never miss one), and the units are then
// looked at one by one.
template <class Unit>
inline bool mayHoldC(quint64 word)
{
    constexpr quint64 ones = sizeof(Unit) == 1 ? 0x0101010101010101ULL : 0x0001000100010001ULL;
    constexpr quint64 highs = ones << (8 * sizeof(Unit) - 1);
    const quint64 x = (word | ones * 0x20) ^ (ones * 'c');
    return ((x - ones) & ~x & highs) != 0;
}

template <class Unit>
inline bool hasChapterWordIn(const Unit *line, qint64 length)
{
    static_assert(sizeof(Unit) == 1 || sizeof(Unit) == 2, "bytes or UTF-16 units");
    constexpr qint64 lanes = 8 / sizeof(Unit);
    const qint64 last = length - kChapterWordLength; // the last place the word can begin
    qint64 at = 0;
    while (at <= last) {
        if (at + lanes <= length) {
            quint64 word;
            std::memcpy(&word, line + at, 8);
            if (!mayHoldC<Unit>(word)) {
                at += lanes;
                continue;
            }
        }
        for (const qint64 end = std::min(at + lanes, last + 1); at < end; ++at) {
            if ((chapterUnit(line[at]) | 0x20) == 'c' && chapterWordAt(line, length, at))
                return true;
        }
    }
    return false;
}

#endif
