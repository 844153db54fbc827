#include "library/utf8pages.h"

#include "library/streammirror.h"
#include "library/utf8blocks.h"

#include <optional>
#include <vector>

// The index of well-formed UTF-8 from the block masks (utf8blocks.h).

using namespace streammirror;

namespace {
// Where lines end, read from the block masks of well-formed UTF-8 that
// have been gone through: runs of short lines, and the newline of an ASCII
// line.
class LineEndsInMasks
{
public:
    explicit LineEndsInMasks(const Utf8Blocks &blocks) : blocks(blocks) {}

    // Whole lines of at most 84 units from `byte`, a line start: up to
    // `wanted` of them, each one read. `end` is left after the last one taken.
    // The newline that ends the page is found from the newlines counted
    // before each block; should a long line come first, they are taken a
    // block at a time up to it.
    int shortLines(qint64 byte, int wanted, qint64 &end) const
    {
        const qint64 firstBlock = byte >> 6;
        const quint64 before = (quint64(1) << (byte & 63)) - 1;
        const quint32 target = blocks.newlinesBefore(firstBlock) + quint32(bitCount(blocks.newlines(firstBlock) & before))
                               + quint32(wanted);
        const quint32 startCount = target - quint32(wanted);
        const qint64 lastBlock = (blocks.doneUpTo() >> 6) - 1;
        qint64 block = firstBlock;
        quint64 region = ~before;
        while (block < lastBlock && qint32(blocks.newlinesBefore(block + 1) - target) < 0) {
            // No newline within 255 bytes: at three bytes a unit at most, the
            // first line is a long one.
            if (blocks.newlinesBefore(block + 1) == startCount && (block + 1) * 64 - byte > 3 * kMaxLineLength)
                return 0;
            if (const quint64 longEnds = blocks.longLineEnds(block) & region) {
                // The short lines before the long one.
                const quint64 beforeLong = (longEnds & -longEnds) - 1;
                const int count = int(blocks.newlinesBefore(block) + quint32(bitCount(blocks.newlines(block) & beforeLong))
                                      - startCount);
                if (count == 0)
                    return 0;
                const quint64 shortEnds = blocks.newlines(block) & region & beforeLong;
                if (!shortEnds)
                    return shortLinesUpToLong(byte, wanted, end);
                end = block * 64 + (64 - __builtin_clzll(shortEnds));
                return count;
            }
            region = ~quint64(0);
            ++block;
        }
        if (block >= lastBlock)
            return shortLinesUpToLong(byte, wanted, end);
        quint64 newlines = blocks.newlines(block);
        for (quint32 skip = target - blocks.newlinesBefore(block) - 1; skip > 0; --skip)
            newlines &= newlines - 1;
        const int last = __builtin_ctzll(newlines);
        const quint64 upToLast = last == 63 ? ~quint64(0) : (quint64(1) << (last + 1)) - 1;
        if (blocks.longLineEnds(block) & region & upToLast)
            return shortLinesUpToLong(byte, wanted, end);
        end = block * 64 + last + 1;
        return wanted;
    }

    // The first newline in [byte, limit), else -1; -2 when a byte of 0x80 or
    // above comes before it (or before `limit`).
    qint64 asciiNewlineBefore(qint64 byte, qint64 limit) const
    {
        for (qint64 at = byte; at < limit; at = (at | 63) + 1) {
            const qint64 block = at >> 6;
            const quint64 newlines = fromBit(blocks.newlines(block), int(at & 63));
            quint64 high = fromBit(blocks.nonAscii(block), int(at & 63));
            const qint64 stop = std::min(newlines ? block * 64 + __builtin_ctzll(newlines) : limit, limit);
            if (stop < block * 64 + 64)
                high &= (quint64(1) << (stop & 63)) - 1;
            if (high)
                return -2;
            if (newlines)
                return stop < limit ? stop : -1;
        }
        return -1;
    }

private:
    // The short lines from `byte` up to a long line, block by block.
    int shortLinesUpToLong(qint64 byte, int wanted, qint64 &end) const
    {
        int taken = 0;
        end = byte;
        for (qint64 at = byte; at < blocks.doneUpTo(); at = (at | 63) + 1) {
            const qint64 block = at >> 6;
            quint64 newlines = fromBit(blocks.newlines(block), int(at & 63));
            const quint64 longEnds = fromBit(blocks.longLineEnds(block), int(at & 63));
            if (longEnds)
                newlines &= (longEnds & -longEnds) - 1;
            const int count = bitCount(newlines);
            if (count >= wanted - taken) {
                for (int skip = wanted - taken - 1; skip > 0; --skip)
                    newlines &= newlines - 1;
                end = block * 64 + __builtin_ctzll(newlines) + 1;
                return wanted;
            }
            if (count > 0) {
                taken += count;
                end = block * 64 + (63 - __builtin_clzll(newlines)) + 1;
            }
            // A short line's newline is at most 84 * 3 bytes on.
            if (longEnds || (at | 63) + 1 - end > 3 * kMaxLineLength)
                break;
        }
        return taken;
    }

    static quint64 fromBit(quint64 bits, int bit) { return bits >> bit << bit; }

    const Utf8Blocks &blocks;
};

// Pages of well-formed UTF-8 read from the block masks, a run of whole lines
// at a time, while the stream's buffer reaches past the page: the stream then
// never refills in the middle of a page and never sees the end of the file,
// so a page is 33 reads from where the last one ended and pos() is the byte
// after its last character. A page is at most 33 * 85 units of three bytes,
// half a piece. What the masks cannot settle (a line cut in the middle of
// non-ASCII text, the low half of a surrogate pair) is read unit by unit.
class Utf8PageWalker
{
public:
    Utf8PageWalker(const Utf8Text &text, const Utf8Blocks &blocks, const uchar *data, qint64 size, qint64 firstByte)
        : text(text), blocks(blocks), lineEnds(blocks), data(data), size(size), firstByte(firstByte)
    {
    }

    // Reads a page from `unit`, leaving `unit` after it; true when `search`
    // and one of its lines has the chapter word.
    bool readPage(qint64 &unit, bool search)
    {
        int reads = 0;
        bool chapter = false;
        while (reads < kLinesPerPage) {
            const int wanted = kLinesPerPage - reads;
            const bool searching = search && !chapter;
            if ((unit & 1) == 0) {
                const qint64 byte = unit >> 1;
                qint64 end = byte;
                int taken = atLineStart(byte) ? lineEnds.shortLines(byte, wanted, end) : 0;
                if (taken > 0) {
                    chapter = chapter || (searching && chapterInShortLines(byte, end));
                } else {
                    taken = asciiLine(byte, wanted, searching, chapter, end);
                }
                if (taken > 0) {
                    reads += taken;
                    unit = 2 * end;
                    continue;
                }
            }
            chapter = readOneLine(unit, searching) || chapter;
            ++reads;
        }
        return chapter;
    }

private:
    bool atLineStart(qint64 byte) const { return byte == firstByte || data[byte - 1] == '\n'; }

    // Whether one of the lines between `byte` (a line start) and `end`, all
    // read whole, has the word: the word between spaces or the line's ends.
    bool chapterInShortLines(qint64 byte, qint64 end) const
    {
        return anyChapterWordIn(byte, end, [this](qint64 at) {
            // The rule on the word and the characters beside it, a line's
            // start or end standing for the line.
            const bool lineStart = at == firstByte || data[at - 1] == '\n';
            const uchar next = data[at + 7];
            const bool lineEnd = next == '\n' || (next == '\r' && data[at + 8] == '\n');
            const qint64 from = lineStart ? at : at - 1;
            const qint64 to = lineEnd ? at + kChapterWordLength : at + kChapterWordLength + 1;
            return chapterWordAt(data + from, to - from, at - from);
        });
    }

    // Whether `isWord` holds for one of the places in [byte, end) where the
    // seven bytes spell "chapter".
    template <class IsWord>
    bool anyChapterWordIn(qint64 byte, qint64 end, IsWord isWord) const
    {
        const std::vector<qint64> &words = blocks.chapterWords();
        for (std::size_t i = blocks.firstChapterWord(); i < words.size() && words[i] < end; ++i) {
            if (words[i] >= byte && isWord(words[i]))
                return true;
        }
        return false;
    }

    // The reads of an ASCII line from `byte` (a read's start): 85 bytes each,
    // the last through its newline; up to `wanted` of them. 0 when the text
    // there is not ASCII.
    int asciiLine(qint64 byte, int wanted, bool search, bool &chapter, qint64 &end) const
    {
        const qint64 limit = byte + qint64(kMaxLineLength) * wanted;
        const qint64 newline = lineEnds.asciiNewlineBefore(byte, limit);
        if (newline == -2)
            return 0;
        const qint64 reads = newline >= 0 ? (newline - byte) / kMaxLineLength + 1 : qint64(wanted) + 1;
        const int taken = int(std::min<qint64>(reads, wanted));
        end = taken == reads ? newline + 1 : byte + qint64(kMaxLineLength) * taken;
        if (!search)
            return taken;
        const bool found = anyChapterWordIn(byte, end, [&](qint64 at) {
            const qint64 read = (at - byte) / kMaxLineLength;
            const qint64 readStart = byte + read * kMaxLineLength;
            qint64 textEnd = readStart + kMaxLineLength;
            if (read == reads - 1)
                textEnd = newline - (newline - 1 >= readStart && data[newline - 1] == '\r' ? 1 : 0);
            // The rule on the word and the characters beside it within the read.
            const qint64 from = std::max(readStart, at - 1);
            const qint64 to = std::min(textEnd, at + kChapterWordLength + 1);
            return chapterWordAt(data + from, to - from, at - from);
        });
        chapter = chapter || found;
        return taken;
    }

    // One readLine(85) unit by unit, as the stream mirror reads it.
    bool readOneLine(qint64 &unit, bool search) const
    {
        const qint64 lineStart = unit;
        int total = 0;
        ushort last = 0;
        bool found = false;
        text.scan(unit, 2 * size, total, last, found);
        const int delimiter = lineEndLength(found, last, false);
        return search && text.hasChapter(lineStart, text.backAscii(unit, delimiter));
    }

    const Utf8Text &text;
    const Utf8Blocks &blocks;
    const LineEndsInMasks lineEnds;
    const uchar *data;
    const qint64 size;
    const qint64 firstByte;
};

// Indexes well-formed UTF-8 through the block masks while the stream is far
// from the end of the file, then with the stream mirror. Empty when the bytes
// are not such UTF-8.
std::optional<BookIndex> indexPlainUtf8(const uchar *data, qint64 size, const IndexProgress &progress)
{
    const Utf8Text text(data, size);
    const qint64 firstByte = text.first() >> 1;
    Utf8Blocks blocks(data, size, firstByte);
    Utf8PageWalker walker(text, blocks, data, size, firstByte);
    Paging paging;
    qint64 unit = text.first();
    qint64 devicePos = 0;
    // The largest page and what follows it are gone through first, so every
    // byte the walker reads has been checked.
    while (devicePos + kStreamPieceBytes < size) {
        if (!blocks.goThrough(devicePos + 2 * kStreamPieceBytes))
            return std::nullopt;
        blocks.dropChapterWordsBefore(unit >> 1);
        if (walker.readPage(unit, paging.searchesNextPage()))
            paging.chapterFound();
        devicePos = text.completedAt(unit);
        if (!paging.pageEndsAt(devicePos, size))
            return blocks.goThrough(size) ? std::optional<BookIndex>(paging.index) : std::nullopt;
        paging.report(devicePos, size, progress);
    }
    if (!blocks.goThrough(size))
        return std::nullopt;
    if (paging.pagesMade() == 0) {
        StreamMirror<Utf8Text> stream(text, size, Utf8Text::stateIsCopyable);
        return indexStream(stream, size, progress);
    }
    StreamMirror<Utf8Text> stream(text, size, unit, devicePos);
    indexPages(stream, size, paging, progress);
    return paging.index;
}
} // namespace

std::optional<BookIndex> indexWellFormedUtf8(const QByteArray &bytes, const IndexProgress &progress)
{
    return indexPlainUtf8(reinterpret_cast<const uchar *>(bytes.constData()), bytes.size(), progress);
}
