#include "library/fastindex.h"

#include "library/pagegeometry.h"
#include "library/utf8blocks.h"

#include "common/qtcompat.h"

#include <QString>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

// The page display seeks to the stored positions and reads with a
// QTextStream, so the index must reproduce that stream's reading exactly,
// quirks included:
// - it reads the device in pieces of 16384 bytes and decodes each piece;
// - readLine(85) stops at "\n" (dropping a "\r" just before it), after 85
//   UTF-16 code units, or at the end of the decoded data; a "\r" that ends
//   such a cut line is dropped only when the device is at its end, and a
//   lone "\r" elsewhere stays in the line;
// - pos() returns the device position when the decoded buffer is empty;
//   otherwise it decodes again, byte by byte, from where the buffer was last
//   emptied until the code units read since then are out, and leaves the
//   device there (the next piece is read from that point);
// - when the buffer empties the stream saves its decoder, field by field
//   and without the count of bytes waiting for the rest of a character, and
//   pos() restores it so; a decoder it cannot copy is never saved, and pos()
//   then decodes from where it last could, with a fresh one;
// - atEnd() needs both an empty buffer and the device at its end.
// Replaying pos() from the start of the buffer is what makes the plain
// reading quadratic; here the position where each code unit is complete is
// known directly, so pos() costs nothing.

namespace {
// How many units at the end of a line read by readLine are its line end,
// not text: "\n" alone, or "\r\n" (the "\r" is dropped); a "\r" that ends
// the whole file is dropped too.
int lineEndLength(bool foundNewline, ushort lastBeforeIt, bool wholeFileRead)
{
    if (foundNewline)
        return lastBeforeIt == '\r' ? 2 : 1;
    return wholeFileRead && lastBeforeIt == '\r' ? 1 : 0;
}

constexpr qint64 kStreamPieceBytes = 16384;   // QTextStream's read size
constexpr qint64 kProgressStepBytes = 1 << 20;

bool isContinuation(uchar byte)
{
    return (byte & 0xC0) == 0x80;
}

// Code units of well-formed UTF-8, read from the bytes. A position is
// 2 * (byte where a character starts) + 1 when the next unit is the low half
// of a surrogate pair, so positions compare like the units they stand for.
class Utf8Text
{
public:
    Utf8Text(const uchar *data, qint64 size)
        : data(data), size(size),
          bom(size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF ? 3 : 0)
    {
    }

    static constexpr bool stateIsCopyable = true;

    qint64 first() const { return 2 * bom; }

    // The units complete once the first `devicePos` bytes are decoded.
    qint64 unitsUpTo(qint64 devicePos) const
    {
        if (devicePos <= bom)
            return 2 * bom;
        qint64 b = std::min(devicePos, size);
        while (b < size && isContinuation(data[b]))
            --b;
        return 2 * b;
    }

    // The device position at which the unit just before `unit` is complete.
    qint64 completedAt(qint64 unit) const { return (unit >> 1) + ((unit & 1) ? 4 : 0); }

    qint64 backAscii(qint64 unit, int count) const { return unit - 2 * count; }

    void scan(qint64 &unit, qint64 end, int &total, ushort &last, bool &found) const
    {
        qint64 b = unit >> 1;
        bool half = unit & 1;
        const qint64 endByte = end >> 1;
        if (half && b < endByte) {
            ++total;
            last = 0xDC00;
            half = false;
            b += 4;
        }
        while (total < kMaxLineLength && b < endByte) {
            const qint64 limit = std::min(endByte, b + (kMaxLineLength - total));
            const qint64 run = asciiRunEnd(b, limit);
            if (run > b) {
                total += int(run - b);
                last = data[run - 1];
                b = run;
                if (b >= limit)
                    continue;
            }
            const uchar c = data[b];
            if (c == '\n') {
                ++total;
                ++b;
                found = true;
                break;
            }
            if (c >= 0xF0) {
                ++total;
                last = 0xD800;
                if (total < kMaxLineLength) {
                    ++total;
                    last = 0xDC00;
                    b += 4;
                } else {
                    half = true;
                }
            } else {
                ++total;
                last = 0x80;
                b += c >= 0xE0 ? 3 : 2;
            }
        }
        unit = 2 * b + (half ? 1 : 0);
    }

    // "chapter" is ASCII and no other character folds to its letters, so a
    // match is seven ASCII bytes between spaces or the ends of the line.
    bool hasChapter(qint64 from, qint64 to) const
    {
        const qint64 begin = from >> 1;
        const qint64 end = (to >> 1) + ((to & 1) ? 4 : 0);
        static const char word[] = "chapter";
        for (qint64 p = begin + 3; p + 4 <= end; ++p) {
            p = nextLetterP(p, end - 3);
            if (p + 4 > end)
                break;
            const qint64 w = p - 3;
            if (w > begin && data[w - 1] != ' ')
                continue;
            if (w + 7 < end && data[w + 7] != ' ')
                continue;
            bool same = true;
            for (int k = 0; k < 7 && same; ++k)
                same = (data[w + k] | 0x20) == uchar(word[k]);
            if (same)
                return true;
        }
        return false;
    }

    qint64 byteOf(qint64 unit) const { return unit >> 1; }

private:
    // First byte in [b, limit) that is "\n" or not ASCII, else limit.
    qint64 asciiRunEnd(qint64 b, qint64 limit) const
    {
        while (b + 8 <= limit) {
            std::uint64_t word;
            std::memcpy(&word, data + b, 8);
            const std::uint64_t lf = word ^ 0x0A0A0A0A0A0A0A0AULL;
            const std::uint64_t stop = ((lf - 0x0101010101010101ULL) & ~lf) | word;
            if (stop & 0x8080808080808080ULL)
                break;
            b += 8;
        }
        while (b < limit && data[b] != '\n' && data[b] < 0x80)
            ++b;
        return b;
    }

    // First byte in [p, limit) that is "p" or "P", else limit.
    qint64 nextLetterP(qint64 p, qint64 limit) const
    {
        while (p + 8 <= limit) {
            std::uint64_t word;
            std::memcpy(&word, data + p, 8);
            const std::uint64_t x = (word | 0x2020202020202020ULL) ^ 0x7070707070707070ULL;
            if (((x - 0x0101010101010101ULL) & ~x & 0x8080808080808080ULL) != 0)
                break;
            p += 8;
        }
        while (p < limit && (data[p] | 0x20) != 'p')
            ++p;
        return p;
    }

    const uchar *data;
    qint64 size;
    qint64 bom;
};

// Code units decoded once, byte by byte as pos() decodes them, each with the
// device position at which it became complete. A position is a unit index.
class DecodedText
{
public:
    DecodedText(const QByteArray &bytes, qtcompat::StreamCodec codec, const IndexProgress &progress)
    {
        const qint64 size = bytes.size();
        units.reserve(int(size));
        completeAt.reserve(size_t(size));
        qtcompat::StreamDecoder decoder(codec);
        for (qint64 i = 0; i < size; ++i) {
            const QString piece = decoder.decode(bytes.constData() + i, 1);
            units += piece;
            completeAt.insert(completeAt.end(), size_t(piece.size()), i + 1);
            if (progress && (i + 1) % kProgressStepBytes == 0)
                progress(i + 1, size);
        }
        // A codec whose state QTextStream cannot copy keeps decoding from the
        // start of the file at every pos().
        copyable = decoder.copyable();
    }

    bool copyable = true;

    qint64 first() const { return 0; }

    qint64 unitsUpTo(qint64 devicePos) const
    {
        return std::upper_bound(completeAt.begin(), completeAt.end(), devicePos) - completeAt.begin();
    }

    qint64 completedAt(qint64 unit) const { return completeAt[size_t(unit - 1)]; }

    qint64 backAscii(qint64 unit, int count) const { return unit - count; }

    void scan(qint64 &unit, qint64 end, int &total, ushort &last, bool &found) const
    {
        const QChar *text = units.constData();
        while (total < kMaxLineLength && unit < end) {
            const ushort c = text[unit].unicode();
            ++total;
            ++unit;
            if (c == '\n') {
                found = true;
                break;
            }
            last = c;
        }
    }

    bool hasChapter(qint64 from, qint64 to) const
    {
        return hasChapterWord(QString::fromRawData(units.constData() + from, int(to - from)));
    }

    qint64 byteOf(qint64 unit) const { return unit == 0 ? 0 : completedAt(unit); }

private:
    QString units;
    std::vector<qint64> completeAt;
};

template <class Text>
class StreamMirror
{
public:
    StreamMirror(const Text &text, qint64 size, bool copyableState)
        : text(text), size(size), copyableState(copyableState),
          unit(text.first()), bufferFirst(unit), bufferEnd(unit), startUnit(unit), emptiedAt(unit)
    {
    }

    // The stream as pos() leaves it after pages that ended at `unit` while its
    // buffer was never emptied: the device at `devicePos`, the buffer holding
    // what those bytes decode to past `unit`.
    StreamMirror(const Text &text, qint64 size, qint64 unit, qint64 devicePos)
        : text(text), size(size), copyableState(true), devicePos(devicePos), unit(unit),
          bufferFirst(text.first()), bufferEnd(text.unitsUpTo(devicePos)), startUnit(text.first()),
          emptiedAt(text.first())
    {
    }

    bool atEnd() const { return bufferFirst == bufferEnd && devicePos >= size; }

    // The stream decodes again from where it last saved its decoder until
    // the units read since its buffer was last emptied are out, and goes on
    // reading from there. A decoder that cannot be copied is never saved, so
    // after an emptied buffer that is short of where the reading stood.
    qint64 pos()
    {
        if (bufferFirst == bufferEnd)
            return devicePos;
        const qint64 target = startUnit + (unit - emptiedAt);
        unit = target;
        emptiedAt = startUnit;
        if (target == startUnit) {
            devicePos = startPos;
            bufferFirst = bufferEnd = text.unitsUpTo(startPos);
            return devicePos;
        }
        devicePos = text.completedAt(unit);
        bufferEnd = text.unitsUpTo(devicePos);
        bufferFirst = startUnit;
        return devicePos;
    }

    // One readLine(85); true when `search` and the line has the chapter word.
    bool readLine(bool search)
    {
        const qint64 lineStart = unit;
        int total = 0;
        ushort last = 0;
        bool found = false;
        for (;;) {
            text.scan(unit, bufferEnd, total, last, found);
            if (found || total >= kMaxLineLength || !fill())
                break;
        }
        if (total == 0)
            return false;
        const int delimiter = lineEndLength(found, last, devicePos >= size);
        const bool chapter = search && text.hasChapter(lineStart, text.backAscii(unit, delimiter));
        if (unit >= bufferEnd) {
            bufferFirst = bufferEnd;
            emptiedAt = unit;
            if (copyableState) {
                startPos = devicePos;
                startUnit = unit;
            }
        }
        return chapter;
    }

    qint64 bytesRead() const { return text.byteOf(unit); }

private:
    bool fill()
    {
        if (devicePos >= size)
            return false;
        devicePos = std::min(size, devicePos + kStreamPieceBytes);
        bufferEnd = text.unitsUpTo(devicePos);
        return true;
    }

    const Text &text;
    const qint64 size;
    const bool copyableState;
    qint64 devicePos = 0;
    qint64 unit;         // next unit to read
    qint64 bufferFirst;  // units in the stream's buffer: [bufferFirst, bufferEnd)
    qint64 bufferEnd;
    qint64 startPos = 0; // where pos() starts decoding again, and its unit
    qint64 startUnit;
    qint64 emptiedAt;    // the unit where the buffer was last emptied (or startUnit)
};

// Where the paging stands: pages 0 to 4 are never searched, and after a
// chapter is found the rest of its page is not searched.
struct Paging {
    BookIndex index;
    int countdown = 6;
    int page = 0;
    qint64 reported = 0;

    Paging()
    {
        index.pageOffsets.append(0);
        index.chapterPages.append(0);
    }

    bool searchesNextPage()
    {
        return --countdown <= 0;
    }

    void chapterFound()
    {
        index.chapterPages.append(page);
        countdown = 1;
    }

    // False when the stream lost its position and the index is closed.
    bool pageEndsAt(qint64 position, qint64 size)
    {
        if (endsUnreadably(index, position, size))
            return false;
        index.pageOffsets.append(static_cast<int>(position));
        ++page;
        return true;
    }

    void report(qint64 done, qint64 size, const IndexProgress &progress)
    {
        if (progress && done - reported >= kProgressStepBytes) {
            reported = done;
            progress(done, size);
        }
    }
};

template <class Stream>
void indexPages(Stream &stream, qint64 size, Paging &paging, const IndexProgress &progress)
{
    do {
        const bool search = paging.searchesNextPage();
        bool found = false;
        for (int line = 0; line < kLinesPerPage; ++line) {
            if (stream.readLine(search && !found))
                found = true;
        }
        if (found)
            paging.chapterFound();
        if (!paging.pageEndsAt(stream.pos(), size))
            return;
        paging.report(stream.bytesRead(), size, progress);
    } while (!stream.atEnd());
}

template <class Stream>
BookIndex indexStream(Stream &stream, qint64 size, const IndexProgress &progress)
{
    Paging paging;
    if (!stream.atEnd())
        indexPages(stream, size, paging, progress);
    return paging.index;
}

template <class Text>
BookIndex indexText(const Text &text, qint64 size, bool copyableState, const IndexProgress &progress)
{
    StreamMirror<Text> stream(text, size, copyableState);
    return indexStream(stream, size, progress);
}

#if !QUILLMERE_QT6
// QTextStream saves and restores its decoder field by field, leaving out the
// count of bytes that wait for the rest of their character: a restored
// decoder keeps its own count.
void copyStateAsTheStreamDoes(QTextCodec::ConverterState &to, const QTextCodec::ConverterState &from)
{
    to.flags = from.flags;
    to.invalidChars = from.invalidChars;
    std::copy(std::begin(from.state_data), std::end(from.state_data), std::begin(to.state_data));
}

void copyState(QTextCodec::ConverterState &to, const QTextCodec::ConverterState &from)
{
    copyStateAsTheStreamDoes(to, from);
    to.remainingChars = from.remainingChars;
}

void resetState(QTextCodec::ConverterState &state)
{
    state.~ConverterState();
    new (&state) QTextCodec::ConverterState;
}

// The stream itself, for a codec whose state can be copied and whose output
// may depend on how the bytes are cut (bytes that are not well-formed UTF-8
// become one replacement per byte in a piece, one per sequence byte by byte).
// Lines come from the pieces as the stream decodes them. pos() decodes byte
// by byte from where the stream's buffer was last emptied (the start of the
// file at first), with the decoder saved there, until the units read are
// out. The stream starts over at each call; here a replay goes on from where
// its last call stopped. Once the buffer has been emptied, the restored
// decoder keeps the live one's count of waiting bytes, so there is a replay
// for each count met (a handful at most): all stay linear.
class DecodingStream
{
public:
    DecodingStream(const QByteArray &bytes, QTextCodec *codec)
        : data(bytes.constData()), size(bytes.size()), codec(codec)
    {
    }

    bool atEnd() const { return bufferSize() == 0 && devicePos >= size; }

    qint64 pos()
    {
        if (bufferSize() == 0)
            return devicePos;
        const qint64 target = offset;
        if (target == 0) {
            devicePos = startPos;
            tail.clear();
            base = 0;
            restoreSaved(live);
            return devicePos;
        }
        Replay &replay = replayFrom(saved ? live.remainingChars : 0);
        while (replay.units < target) {
            // Byte by byte the bytes gave fewer units than in pieces: the
            // stream's pos() fails at the end of the device.
            if (replay.pos >= size)
                return -1;
            replay.before = replay.units;
            replay.piece = codec->toUnicode(data + replay.pos, 1, &replay.state);
            ++replay.pos;
            replay.units += replay.piece.size();
        }
        devicePos = replay.pos;
        copyState(live, replay.state);
        base = target;
        tail = replay.piece.mid(int(target - replay.before));
        return devicePos;
    }

    bool readLine(bool search)
    {
        int total = 0;
        ushort last = 0;
        bool found = false;
        const qint64 lineStart = offset;
        for (;;) {
            while (total < kMaxLineLength && offset < bufferSize()) {
                const ushort c = tail.at(int(offset - base)).unicode();
                ++total;
                ++offset;
                if (c == '\n') {
                    found = true;
                    break;
                }
                last = c;
            }
            if (found || total >= kMaxLineLength || !fill())
                break;
        }
        if (total == 0)
            return false;
        const int delimiter = lineEndLength(found, last, devicePos >= size);
        const bool chapter = search && hasChapterWord(QString::fromRawData(tail.constData() + (lineStart - base),
                                                                            total - delimiter));
        if (offset >= bufferSize()) {
            // The stream empties its buffer and saves its decoder there.
            tail.clear();
            base = 0;
            offset = 0;
            startPos = devicePos;
            if (!saved)
                saved.reset(new QTextCodec::ConverterState);
            copyStateAsTheStreamDoes(*saved, live);
            replays.clear();
        } else if (offset - base > kStreamPieceBytes) {
            tail.remove(0, int(offset - base));
            base = offset;
        }
        return chapter;
    }

    qint64 bytesRead() const { return devicePos; }

private:
    struct Replay {
        int waitingAtStart = 0;
        QTextCodec::ConverterState state;
        qint64 pos = 0;
        qint64 units = 0;
        qint64 before = 0;
        QString piece;
    };

    qint64 bufferSize() const { return base + tail.size(); }

    // The decoder as the stream restores it: fresh until the buffer was first
    // emptied, then the saved one with the restored decoder's own count of
    // waiting bytes.
    void restoreSaved(QTextCodec::ConverterState &state) const
    {
        if (saved)
            copyStateAsTheStreamDoes(state, *saved);
        else
            resetState(state);
    }

    Replay &replayFrom(int waiting)
    {
        for (const std::unique_ptr<Replay> &replay : replays) {
            if (replay->waitingAtStart == waiting)
                return *replay;
        }
        replays.emplace_back(new Replay);
        Replay &replay = *replays.back();
        replay.waitingAtStart = waiting;
        restoreSaved(replay.state);
        replay.state.remainingChars = waiting;
        replay.pos = startPos;
        return replay;
    }

    bool fill()
    {
        if (devicePos >= size)
            return false;
        const qint64 count = std::min(size - devicePos, kStreamPieceBytes);
        tail += codec->toUnicode(data + devicePos, int(count), &live);
        devicePos += count;
        return true;
    }

    const char *data;
    const qint64 size;
    QTextCodec *codec;
    QTextCodec::ConverterState live;
    qint64 devicePos = 0;
    QString tail;        // the unread end of the stream's buffer
    qint64 base = 0;     // units of the buffer before `tail`
    qint64 offset = 0;   // units read since the buffer was last emptied
    qint64 startPos = 0; // where the buffer was last emptied
    std::unique_ptr<QTextCodec::ConverterState> saved; // the decoder saved there, once it was
    std::vector<std::unique_ptr<Replay>> replays;
};

bool hasCopyableState(QTextCodec *codec, const QByteArray &bytes)
{
    QTextCodec::ConverterState probe;
    codec->toUnicode(bytes.constData(), std::min(bytes.size(), 64), &probe);
    return probe.d == nullptr;
}

#endif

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
        : text(text), blocks(blocks), data(data), size(size), firstByte(firstByte)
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
                int taken = atLineStart(byte) ? shortLines(byte, wanted, end) : 0;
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

    static quint64 fromBit(quint64 bits, int bit) { return bits >> bit << bit; }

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

    // Whether one of the lines between `byte` (a line start) and `end`, all
    // read whole, has the word: the word between spaces or the line's ends.
    bool chapterInShortLines(qint64 byte, qint64 end) const
    {
        return anyChapterWordIn(byte, end, [this](qint64 at) {
            const bool startsWord = at == firstByte || data[at - 1] == ' ' || data[at - 1] == '\n';
            const uchar next = data[at + 7];
            const bool endsWord = next == ' ' || next == '\n' || (next == '\r' && data[at + 8] == '\n');
            return startsWord && endsWord;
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

    // The reads of an ASCII line from `byte` (a read's start): 85 bytes each,
    // the last through its newline; up to `wanted` of them. 0 when the text
    // there is not ASCII.
    int asciiLine(qint64 byte, int wanted, bool search, bool &chapter, qint64 &end) const
    {
        const qint64 limit = byte + qint64(kMaxLineLength) * wanted;
        const qint64 newline = asciiNewlineBefore(byte, limit);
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
            return at + 7 <= textEnd && (at == readStart || data[at - 1] == ' ')
                   && (at + 7 == textEnd || data[at + 7] == ' ');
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
    if (paging.page == 0) {
        StreamMirror<Utf8Text> stream(text, size, Utf8Text::stateIsCopyable);
        return indexStream(stream, size, progress);
    }
    StreamMirror<Utf8Text> stream(text, size, unit, devicePos);
    indexPages(stream, size, paging, progress);
    return paging.index;
}
} // namespace

qtcompat::StreamCodec streamCodecFor(const QByteArray &bytes, qtcompat::StreamCodec fallback, bool autoDetect)
{
    if (!autoDetect)
        return fallback;
    // QTextStream looks at its first piece only.
    const QByteArray firstPiece = QByteArray::fromRawData(bytes.constData(),
                                                          int(std::min<qint64>(bytes.size(), kStreamPieceBytes)));
    return qtcompat::codecForUtfText(firstPiece, fallback);
}

BookIndex indexBookBytesDecoded(const QByteArray &bytes, qtcompat::StreamCodec codec, const IndexProgress &progress)
{
    // Decoding takes most of the time: three quarters of the progress.
    IndexProgress decoding, paging;
    if (progress) {
        decoding = [&progress](qint64 done, qint64 total) { progress(done / 4 * 3, total); };
        paging = [&progress](qint64 done, qint64 total) { progress(total / 4 * 3 + done / 4, total); };
    }
#if !QUILLMERE_QT6
    // Qt 5's decoders cut malformed text differently in pieces and byte by
    // byte: the stream's own pieces are replayed. (Qt 6's decoders give the
    // same units either way.)
    if (hasCopyableState(codec, bytes)) {
        DecodingStream stream(bytes, codec);
        return indexStream(stream, bytes.size(), progress);
    }
#endif
    const DecodedText text(bytes, codec, decoding);
    return indexText(text, bytes.size(), text.copyable, paging);
}

BookIndex indexBookBytes(const QByteArray &bytes, qtcompat::StreamCodec codec, const IndexProgress &progress)
{
    const auto *data = reinterpret_cast<const uchar *>(bytes.constData());
    if (qtcompat::isUtf8(codec)) {
        if (std::optional<BookIndex> index = indexPlainUtf8(data, bytes.size(), progress))
            return *index;
    }
    return indexBookBytesDecoded(bytes, qtcompat::orStreamDefault(codec), progress);
}

std::optional<BookIndex> indexWellFormedUtf8(const QByteArray &bytes, const IndexProgress &progress)
{
    return indexPlainUtf8(reinterpret_cast<const uchar *>(bytes.constData()), bytes.size(), progress);
}

BookIndex indexBookBytesUnitByUnit(const QByteArray &bytes, qtcompat::StreamCodec codec)
{
    const auto *data = reinterpret_cast<const uchar *>(bytes.constData());
    if (qtcompat::isUtf8(codec)) {
        const Utf8Text text(data, bytes.size());
        if (Utf8Blocks(data, bytes.size(), text.first() >> 1).goThrough(bytes.size()))
            return indexText(text, bytes.size(), Utf8Text::stateIsCopyable, {});
    }
    return indexBookBytesDecoded(bytes, qtcompat::orStreamDefault(codec));
}
