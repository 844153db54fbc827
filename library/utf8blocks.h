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
    Utf8Blocks(const uchar *data, qint64 size, qint64 firstByte, BlockRunner run = blockRunner());

    // Goes on through the byte before `end` (at most the whole book). False as
    // soon as a byte gone through is not such UTF-8; at the end of the book,
    // also when its last character is cut short.
    bool goThrough(qint64 end);
    qint64 doneUpTo() const { return done; }

    // Blocks from the last kBlockRecordsKept gone through, by number (byte / 64).
    quint64 newlines(qint64 block) const { return records[slot(block)].newline; }
    quint64 nonAscii(qint64 block) const { return records[slot(block)].nonAscii; }
    // The newlines that end a line of more than 84 UTF-16 units, counted from
    // the newline before it (or the first byte): a line readLine(85) cuts.
    quint64 longLineEnds(qint64 block) const { return records[slot(block)].longLineEnds; }
    // Newlines before the block, modulo 2^32.
    quint32 newlinesBefore(qint64 block) const { return records[slot(block)].newlinesBefore; }

    // Where the seven bytes spell "chapter" in any letter case, ascending,
    // from the first position not dropped.
    const std::vector<qint64> &chapterWords() const { return words; }
    std::size_t firstChapterWord() const { return wordsFrom; }
    void dropChapterWordsBefore(qint64 position);

private:
    static std::size_t slot(qint64 block) { return std::size_t(block & (kBlockRecordsKept - 1)); }

    const uchar *data;
    const qint64 size;
    const BlockRunner run;
    qint64 done = 0;
    bool wellFormed = true;
    BlockTally tally;
    std::array<BlockRecord, kBlockRecordsKept> records;
    std::vector<qint64> words;
    std::size_t wordsFrom = 0;
};

#endif
