#include "library/bytepages.h"

#include "library/bookencoding.h"
#include "library/chapterword.h"
#include "library/pagegeometry.h"
#include "library/pagingsteps.h"
#include "library/textdecoder.h"

#include <cstring>
#include <vector>

namespace {

// pageByDecoding for UTF-8, on the bytes: an ASCII byte is a unit, a
// well-formed sequence of two or three bytes one, of four bytes two (the
// halves of a surrogate pair, both complete at its end), and every byte that
// begins no well-formed character one U+FFFD. A read that ends between the
// halves of a pair leaves the second half to the next read. The chapter
// rule reads the line's bytes, the whole of a pair's bytes when it cuts one.
class Utf8Lines
{
public:
    Utf8Lines(const uchar *data, qint64 size) : data(data), size(size)
    {
        at = size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF ? 3 : 0;
    }

    qint64 position() const { return at; }
    bool atEnd() const { return at >= size && !lowHalfNext; }

    // One read of up to 85 units and the line end after them
    // (pagegeometry.h); true when `search` and its text has the chapter word.
    bool readLine(bool search)
    {
        const qint64 start = at;
        const bool startsWithLowHalf = lowHalfNext;
        int count = 0;
        if (lowHalfNext) {
            lowHalfNext = false;
            ++count;
        }
        qint64 textEnd = -1;
        while (count < kMaxLineLength && at < size) {
            // ASCII other than a line end, eight bytes at a time.
            while (at + 8 <= size && count + 8 <= kMaxLineLength) {
                quint64 word;
                std::memcpy(&word, data + at, 8);
                const quint64 lf = word ^ 0x0A0A0A0A0A0A0A0AULL;
                const quint64 cr = word ^ 0x0D0D0D0D0D0D0D0DULL;
                if ((((lf - 0x0101010101010101ULL) & ~lf) | ((cr - 0x0101010101010101ULL) & ~cr) | word)
                    & 0x8080808080808080ULL)
                    break;
                at += 8;
                count += 8;
            }
            if (count >= kMaxLineLength)
                break;
            const uchar c = data[at];
            if (isLineEndStart(c)) {
                textEnd = at;
                at += lineEndLength(c, at + 1 < size ? data[at + 1] : -1);
                break;
            }
            if (c < 0x80) {
                ++at;
                ++count;
                continue;
            }
            const int length = utf8SequenceLength(data + at, size - at);
            if (length <= 0) {
                ++at;
                ++count;
            } else if (length < 4) {
                at += length;
                ++count;
            } else {
                at += 4;
                count += 2;
                if (count > kMaxLineLength) {
                    // The read ends after the first half.
                    count = kMaxLineLength;
                    lowHalfNext = true;
                }
            }
        }
        if (textEnd < 0)
            textEnd = at;
        if (!search || count == 0)
            return false;
        const qint64 textStart = startsWithLowHalf ? start - 4 : start;
        return hasChapterWordIn(data + textStart, textEnd - textStart);
    }

private:
    const uchar *data;
    const qint64 size;
    qint64 at = 0;
    bool lowHalfNext = false;
};

} // namespace

bool readsBytesAsUnits(const TextDecoder &decoder)
{
    if (encodingFamily(decoder.name()) != EncodingFamily::SingleByte)
        return false;
    char bytes[256];
    for (int i = 0; i < 256; ++i)
        bytes[i] = char(i);
    if (decoder.byteOrderMarkLength(bytes, 256) != 0)
        return false;
    QString units;
    UnitEnds ends;
    decoder.decode(bytes, 0, 256, true, units, ends);
    if (units.size() != 256)
        return false;
    for (int i = 0; i < 256; ++i) {
        const char16_t unit = units.at(i).unicode();
        if ((i < 0x80 ? unit != i : unit < 0x80) || ends[std::size_t(i)] != i + 1)
            return false;
    }
    return true;
}

BookIndex pageSingleByteBytes(const QByteArray &bytes, const IndexProgress &progress)
{
    Paging paging;
    const qint64 size = bytes.size();
    const auto *data = reinterpret_cast<const uchar *>(bytes.constData());
    qint64 next = 0;
    while (next < size) {
        const bool search = paging.searchesNextPage();
        bool chapter = false;
        for (int line = 0; line < kLinesPerPage && next < size; ++line) {
            const qint64 limit = std::min(size, next + kMaxLineLength);
            qint64 textEnd = next;
            while (textEnd < limit && !isLineEndStart(data[textEnd]))
                ++textEnd;
            if (search && !chapter)
                chapter = hasChapterWordIn(data + next, textEnd - next);
            next = textEnd;
            if (textEnd < limit)
                next += lineEndLength(data[textEnd], textEnd + 1 < size ? data[textEnd + 1] : -1);
        }
        if (chapter)
            paging.chapterFound();
        if (!paging.pageEndsAt(next, size))
            break;
        paging.report(next, size, progress);
    }
    return paging.index;
}

BookIndex pageUtf8Bytes(const QByteArray &bytes, const IndexProgress &progress)
{
    Paging paging;
    const qint64 size = bytes.size();
    if (size == 0)
        return paging.index;
    Utf8Lines lines(reinterpret_cast<const uchar *>(bytes.constData()), size);
    do {
        const bool search = paging.searchesNextPage();
        bool chapter = false;
        for (int line = 0; line < kLinesPerPage && !lines.atEnd(); ++line) {
            if (lines.readLine(search && !chapter))
                chapter = true;
        }
        if (chapter)
            paging.chapterFound();
        const qint64 end = lines.position();
        if (!paging.pageEndsAt(end, size))
            break;
        paging.report(end, size, progress);
    } while (!lines.atEnd());
    return paging.index;
}

