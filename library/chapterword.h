#ifndef QUILLMERE_CHAPTERWORD_H
#define QUILLMERE_CHAPTERWORD_H

#include <QChar>
#include <QtGlobal>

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

template <class Unit>
inline bool hasChapterWordIn(const Unit *line, qint64 length)
{
    for (qint64 at = 0; at + kChapterWordLength <= length; ++at) {
        if ((chapterUnit(line[at]) | 0x20) == 'c' && chapterWordAt(line, length, at))
            return true;
    }
    return false;
}

#endif
