#ifndef QUILLMERE_UTF8BLOCKS_H
#define QUILLMERE_UTF8BLOCKS_H

#include "library/blockmasks.h"

#include <array>
#include <vector>

// Goes through a book's bytes 64 at a time, in order, checking that they are
// UTF-8 the fast index can read straight from the bytes (well-formed, no
// surrogates, no U+FFFE or U+FFFF, no byte order mark after the start), and
// keeps for the blocks most recently gone through where lines end, which
// lines are too long for one readLine(85) and where "chapter" may stand.
class Utf8Blocks
{
public:
    // `firstByte` is where the text begins, after a byte order mark.
    Utf8Blocks(const uchar *data, qint64 size, qint64 firstByte,
               BlockClassifier classify = blockClassifier());

    // Goes on through the byte before `end` (at most the whole book). False as
    // soon as a byte gone through is not such UTF-8; at the end of the book,
    // also when its last character is cut short.
    bool goThrough(qint64 end);
    qint64 doneUpTo() const { return done; }

    // Blocks from the last kBlocksKept gone through, by number (byte / 64).
    static constexpr qint64 kBlocksKept = 1024;
    quint64 newlines(qint64 block) const { return kept[slot(block)].newline; }
    quint64 nonAscii(qint64 block) const { return kept[slot(block)].nonAscii; }
    // The newlines that end a line of more than 84 UTF-16 units, counted from
    // the newline before it (or the first byte): a line readLine(85) cuts.
    quint64 longLineEnds(qint64 block) const { return kept[slot(block)].longLineEnds; }

    // Where the seven bytes spell "chapter" in any letter case, ascending,
    // from the first position not dropped.
    const std::vector<qint64> &chapterWords() const { return words; }
    std::size_t firstChapterWord() const { return wordsFrom; }
    void dropChapterWordsBefore(qint64 position);

private:
    struct Kept {
        quint64 newline = 0;
        quint64 nonAscii = 0;
        quint64 longLineEnds = 0;
    };
    static std::size_t slot(qint64 block) { return std::size_t(block & (kBlocksKept - 1)); }
    void take(qint64 base, const BlockMasks &masks);
    void keepChapterWords(qint64 base, quint64 chapterLike);
    bool specialSequencesAllowed(qint64 base, quint64 leads) const;

    const uchar *data;
    const qint64 size;
    const qint64 firstByte;
    const BlockClassifier classify;
    qint64 done = 0;
    bool wellFormed = true;
    quint64 expectedCarry = 0;    // continuation bytes owed to the next block
    qint64 extraBytes = 0;        // bytes minus UTF-16 units before `done`
    qint64 lineStart;             // after the last newline gone through
    qint64 extraAtLineStart;
    std::array<Kept, kBlocksKept> kept;
    std::vector<qint64> words;
    std::size_t wordsFrom = 0;
};

#endif
