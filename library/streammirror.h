#ifndef QUILLMERE_STREAMMIRROR_H
#define QUILLMERE_STREAMMIRROR_H

// What the indexers that reproduce the toolkit's stream share: the stream's
// line and position rules over text whose units and byte positions are
// known (well-formed UTF-8 read from the bytes, or units decoded once), and
// the paging over such a stream.

#include "library/bookindex.h"
#include "library/chapterword.h"
#include "library/pagegeometry.h"
#include "library/pagingsteps.h"

#include <QtGlobal>

#include <algorithm>
#include <cstdint>
#include <cstring>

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

namespace streammirror {
// How many units at the end of a line read by readLine are its line end,
// not text: "\n" alone, or "\r\n" (the "\r" is dropped); a "\r" that ends
// the whole file is dropped too.
inline int lineEndLength(bool foundNewline, ushort lastBeforeIt, bool wholeFileRead)
{
    if (foundNewline)
        return lastBeforeIt == '\r' ? 2 : 1;
    return wholeFileRead && lastBeforeIt == '\r' ? 1 : 0;
}

constexpr qint64 kStreamPieceBytes = 16384;   // QTextStream's read size

inline bool isContinuation(uchar byte)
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

    // The line's bytes, the whole of a surrogate pair's that it cuts: on
    // them the chapter rule gives what it gives on the units.
    bool hasChapter(qint64 from, qint64 to) const
    {
        const qint64 begin = from >> 1;
        const qint64 end = (to >> 1) + ((to & 1) ? 4 : 0);
        return hasChapterWordIn(data + begin, end - begin);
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

    const uchar *data;
    qint64 size;
    qint64 bom;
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
} // namespace streammirror

#endif
