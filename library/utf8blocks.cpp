/*
 * Runs the block runner over whole blocks in order, carrying the tally between calls, so calls
 * resume at `done` and one failure is final.
 */
#include "library/utf8blocks.h"

#include <algorithm>

Utf8Blocks::Utf8Blocks(const uchar *data, qint64 size, qint64 firstByte, BlockRunner run)
    : data(data), size(size), run(run)
{
    // A byte order mark is one lead byte and two continuation bytes: one unit.
    tally.lineStartUnits = firstByte > 0 ? 1 : 0;
}

bool Utf8Blocks::goThrough(qint64 end)
{
    end = std::min(end, size);
    if (!wellFormed || done >= end)
        return wellFormed;
    // Rounded up to whole blocks: an `end` of 100 goes through 128, perhaps past `size`.
    const qint64 blocksEnd = (end + 63) & ~qint64(63);
    const qint64 reached = run(data, size, done, blocksEnd, tally, records.data(), words);
    wellFormed = reached >= blocksEnd;
    done = reached;
    // Only at the book's end are owed continuations an error; earlier, the next block may supply
    // them.
    if (done >= size && tally.owedContinuations != 0)
        wellFormed = false;
    return wellFormed;
}

void Utf8Blocks::dropChapterWordsBefore(qint64 position)
{
    while (wordsFrom < words.size() && words[wordsFrom] < position)
        ++wordsFrom;
    // Erasing only when over half is dropped moves fewer entries than it removes.
    if (wordsFrom > 4096 && wordsFrom * 2 > words.size()) {
        words.erase(words.begin(), words.begin() + std::ptrdiff_t(wordsFrom));
        wordsFrom = 0;
    }
}
