#include "library/bookpages.h"

#include "library/bookencoding.h"
#include "library/chapterword.h"
#include "library/fastindex.h"
#include "library/pagegeometry.h"
#include "library/textdecoder.h"

#include <QFile>

#include <cstring>
#include <limits>
#include <memory>
#include <optional>

namespace {
constexpr qint64 kDecodeStepBytes = 4096;
constexpr qint64 kProgressStepBytes = 1 << 20;

// The most bytes a page can take: 33 reads of 85 units of at most four bytes
// (UTF-32), the rest of a surrogate pair cut at the end, a byte order mark,
// and the bytes the decoder looks ahead.
constexpr qint64 kPageWindowBytes = 12 * 1024;
static_assert(kPageWindowBytes >= kLinesPerPage * kMaxLineLength * 4 + 3 * TextDecoder::kLongestSequence,
              "a page must fit in the bytes read for it");

const TextDecoder &decoderFor(const QByteArray &encoding)
{
    const TextDecoder *decoder = TextDecoder::forEncoding(encoding);
    return decoder ? *decoder : *TextDecoder::forEncoding("UTF-8");
}

// The units decoded from `start` on, decoded a step ahead of the reading.
// Units are numbered from the first one decoded; the bytes given are
// [dataStart, dataEnd) of a file of `fileSize` bytes.
class DecodedRun
{
public:
    DecodedRun(const TextDecoder &decoder, const char *data, qint64 dataStart, qint64 dataEnd, qint64 fileSize,
               qint64 start)
        : decoder(decoder), data(data), dataStart(dataStart), dataEnd(dataEnd), fileSize(fileSize)
    {
        decodedTo = start;
        if (start == 0 && dataStart == 0)
            decodedTo += decoder.byteOrderMarkLength(data, dataEnd);
        textStart = decodedTo;
    }

    // Whether unit `i` is there, decoding more when needed.
    bool has(qint64 i)
    {
        while (i >= base + units.size()) {
            if (!decodeMore())
                return false;
        }
        return true;
    }

    qint64 decodedUnits() const { return base + units.size(); }
    const QChar *at(qint64 i) const { return units.constData() + (i - base); }
    qint64 endOf(qint64 i) const { return ends[std::size_t(i - base)]; }

    // Where the text before unit `i` ends in the file.
    qint64 positionBefore(qint64 i) const { return i == 0 ? textStart : endOf(i - 1); }

    // True when the file has no unit from `i` on.
    bool endsAt(qint64 i)
    {
        return !has(i) && decodedTo >= fileSize;
    }

    // Units before `i` are not needed any more.
    void dropBefore(qint64 i)
    {
        const qint64 drop = i - base;
        if (drop < kDecodeStepBytes * 4)
            return;
        units.remove(0, int(drop));
        ends.erase(ends.begin(), ends.begin() + std::ptrdiff_t(drop));
        base = i;
    }

    qint64 decodedUpTo() const { return decodedTo; }

private:
    bool decodeMore()
    {
        if (decodedTo >= dataEnd)
            return false;
        const qint64 limit = std::min(dataEnd, decodedTo + kDecodeStepBytes);
        const std::size_t before = ends.size();
        const qint64 stopped = decoder.decode(data, decodedTo - dataStart, limit - dataStart, limit == fileSize,
                                              units, ends);
        for (std::size_t k = before; dataStart != 0 && k < ends.size(); ++k)
            ends[k] += qint32(dataStart);
        const bool progressed = stopped + dataStart > decodedTo;
        decodedTo = stopped + dataStart;
        return progressed;
    }

    const TextDecoder &decoder;
    const char *data;
    const qint64 dataStart;
    const qint64 dataEnd;
    const qint64 fileSize;
    qint64 decodedTo = 0;
    qint64 textStart = 0;
    QString units;
    std::vector<qint32> ends;
    qint64 base = 0;
};

// The first "\n" among `count` units, else `count`; four units at a time.
int newlineIn(const QChar *units, int count)
{
    constexpr quint64 ones = 0x0001000100010001ULL;
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        quint64 word;
        std::memcpy(&word, units + i, 8);
        const quint64 x = word ^ (ones * '\n');
        if (((x - ones) & ~x & (ones << 15)) != 0)
            break;
    }
    while (i < count && units[i].unicode() != '\n')
        ++i;
    return i;
}

// Reads one page from unit `next` on and leaves `next` after it. The lines
// go to `lines` when it is given; true when `search` and a line holds the
// chapter word.
bool readPage(DecodedRun &run, qint64 &next, QStringList *lines, bool search)
{
    bool chapter = false;
    for (int line = 0; line < kLinesPerPage; ++line) {
        const qint64 first = next;
        int count = 0;
        bool found = false;
        char16_t last = 0;
        // The units decoded so far are gone through in one run each.
        while (!found && count < kMaxLineLength && run.has(next)) {
            const QChar *units = run.at(next);
            const int most = int(std::min<qint64>(kMaxLineLength - count, run.decodedUnits() - next));
            const int newline = newlineIn(units, most);
            found = newline < most;
            const int taken = found ? newline + 1 : most;
            if (found ? newline > 0 : most > 0)
                last = units[found ? newline - 1 : most - 1].unicode();
            next += taken;
            count += taken;
        }
        int length = count;
        if (found)
            length -= last == '\r' ? 2 : 1;
        else if (last == '\r' && run.endsAt(next))
            length -= 1;
        if (count == 0) {
            if (lines)
                lines->append(QString());
            continue;
        }
        if (lines)
            lines->append(QString(run.at(first), length));
        if (search && !chapter)
            chapter = hasChapterWordIn(run.at(first), length);
    }
    return chapter;
}

// Where the paging stands: pages 0 to 4 are never searched, and after a
// chapter is found the rest of its page is not searched.
BookIndex pageByDecoding(const QByteArray &bytes, const TextDecoder &decoder, const IndexProgress &progress)
{
    BookIndex index;
    index.pageOffsets.append(0);
    index.chapterPages.append(0);
    const qint64 size = bytes.size();
    if (size == 0)
        return index;
    DecodedRun run(decoder, bytes.constData(), 0, size, size, 0);
    int countdown = 6;
    int page = 0;
    qint64 next = 0;
    qint64 reported = 0;
    qint64 end = 0;
    do {
        if (readPage(run, next, nullptr, --countdown <= 0)) {
            index.chapterPages.append(page);
            countdown = 1;
        }
        end = run.positionBefore(next);
        if (endsUnreadably(index, end, size))
            break;
        index.pageOffsets.append(int(end));
        ++page;
        run.dropBefore(next);
        if (progress && end - reported >= kProgressStepBytes) {
            reported = end;
            progress(end, size);
        }
    } while (end < size);
    return index;
}

// Whether every byte decodes to one unit, ASCII to itself and every other
// byte to a character outside ASCII, as in the single-byte encodings the
// reader offers: then unit i is byte i, line ends and the chapter word are
// found in the bytes themselves, and the pages are those of the decoding.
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
    std::vector<qint32> ends;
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

// pageByDecoding for a decoder that reads bytes as units, on the bytes.
BookIndex pageSingleBytes(const QByteArray &bytes, const IndexProgress &progress)
{
    BookIndex index;
    index.pageOffsets.append(0);
    index.chapterPages.append(0);
    const qint64 size = bytes.size();
    const auto *data = reinterpret_cast<const uchar *>(bytes.constData());
    int countdown = 6;
    int page = 0;
    qint64 next = 0;
    qint64 reported = 0;
    while (next < size) {
        const bool search = --countdown <= 0;
        bool chapter = false;
        for (int line = 0; line < kLinesPerPage && next < size; ++line) {
            const qint64 limit = std::min(size, next + kMaxLineLength);
            const auto *newline = static_cast<const uchar *>(std::memchr(data + next, '\n', size_t(limit - next)));
            const qint64 end = newline ? newline - data + 1 : limit;
            const qint64 count = end - next;
            const qint64 textEnd = newline ? end - 1 : end;
            const bool carriageReturn = textEnd > next && data[textEnd - 1] == '\r';
            // The line end: "\n", "\r\n", or a "\r" that ends the book.
            qint64 length = count;
            if (newline)
                length -= carriageReturn ? 2 : 1;
            else if (carriageReturn && end == size)
                length -= 1;
            if (search && !chapter)
                chapter = hasChapterWordIn(data + next, length);
            next = end;
        }
        if (chapter) {
            index.chapterPages.append(page);
            countdown = 1;
        }
        if (endsUnreadably(index, next, size))
            break;
        index.pageOffsets.append(int(next));
        ++page;
        if (progress && next - reported >= kProgressStepBytes) {
            reported = next;
            progress(next, size);
        }
    }
    return index;
}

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

    // One read of up to 85 units, through a line feed; true when `search`
    // and its text has the chapter word.
    bool readLine(bool search)
    {
        const qint64 start = at;
        const bool startsWithLowHalf = lowHalfNext;
        int count = 0;
        bool lastIsReturn = false;
        if (lowHalfNext) {
            lowHalfNext = false;
            ++count;
        }
        bool found = false;
        while (count < kMaxLineLength && at < size) {
            // ASCII other than the line feed, eight bytes at a time.
            while (at + 8 <= size && count + 8 <= kMaxLineLength) {
                quint64 word;
                std::memcpy(&word, data + at, 8);
                const quint64 x = word ^ 0x0A0A0A0A0A0A0A0AULL;
                if ((((x - 0x0101010101010101ULL) & ~x) | word) & 0x8080808080808080ULL)
                    break;
                at += 8;
                count += 8;
                lastIsReturn = data[at - 1] == '\r';
            }
            if (count >= kMaxLineLength)
                break;
            const uchar c = data[at];
            if (c < 0x80) {
                ++at;
                ++count;
                if (c == '\n') {
                    found = true;
                    break;
                }
                lastIsReturn = c == '\r';
                continue;
            }
            lastIsReturn = false;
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
        if (!search || count == 0)
            return false;
        qint64 textEnd = at;
        if (found)
            textEnd -= (lastIsReturn && at - 1 > start) ? 2 : 1;
        else if (lastIsReturn && at >= size)
            textEnd -= 1;
        const qint64 textStart = startsWithLowHalf ? start - 4 : start;
        return hasChapterWordIn(data + textStart, textEnd - textStart);
    }

private:
    const uchar *data;
    const qint64 size;
    qint64 at = 0;
    bool lowHalfNext = false;
};

BookIndex pageUtf8Bytes(const QByteArray &bytes, const IndexProgress &progress)
{
    BookIndex index;
    index.pageOffsets.append(0);
    index.chapterPages.append(0);
    const qint64 size = bytes.size();
    if (size == 0)
        return index;
    Utf8Lines lines(reinterpret_cast<const uchar *>(bytes.constData()), size);
    int countdown = 6;
    int page = 0;
    qint64 reported = 0;
    do {
        const bool search = --countdown <= 0;
        bool chapter = false;
        for (int line = 0; line < kLinesPerPage && !lines.atEnd(); ++line) {
            if (lines.readLine(search && !chapter))
                chapter = true;
        }
        if (chapter) {
            index.chapterPages.append(page);
            countdown = 1;
        }
        const qint64 end = lines.position();
        if (endsUnreadably(index, end, size))
            break;
        index.pageOffsets.append(int(end));
        ++page;
        if (progress && end - reported >= kProgressStepBytes) {
            reported = end;
            progress(end, size);
        }
    } while (!lines.atEnd());
    return index;
}

// How many pages before the one shown are read again: a page begins with
// the second half of a surrogate pair only when the previous one cut the
// pair, so the reading is that of the paging unless five pages in a row end
// between the halves of a pair.
constexpr int kPagesReadBefore = 4;

bool pagesWithin(const QList<int> &pageOffsets, int from, int to, qint64 dataStart, qint64 dataEnd)
{
    for (int q = from; q <= to; ++q) {
        if (pageOffsets.at(q) < dataStart || pageOffsets.at(q) > dataEnd || (q > from && pageOffsets.at(q) <= pageOffsets.at(q - 1)))
            return false;
    }
    return true;
}

// Reads page `page` from the bytes [dataStart, dataEnd) of the file, which
// begin at the start of page `first`.
PageText readPageFrom(const TextDecoder &decoder, const char *data, qint64 dataStart, qint64 dataEnd, qint64 fileSize,
                      const QList<int> &pageOffsets, int first, int page)
{
    std::unique_ptr<DecodedRun> run;
    qint64 next = 0;
    const auto startAt = [&](qint64 position) {
        run = std::make_unique<DecodedRun>(decoder, data + (position - dataStart), position, dataEnd, fileSize,
                                           position);
        next = 0;
    };
    startAt(pageOffsets.at(first));
    for (int q = first; q < page; ++q) {
        readPage(*run, next, nullptr, false);
        // Pages that do not follow one another are read from their start.
        if (run->positionBefore(next) != pageOffsets.at(q + 1))
            startAt(pageOffsets.at(q + 1));
    }
    PageText shown;
    readPage(*run, next, &shown.lines, false);
    shown.end = run->positionBefore(next);
    return shown;
}

int firstPageRead(const QList<int> &pageOffsets, int page, qint64 dataEnd)
{
    const int first = std::max(0, page - kPagesReadBefore);
    return pagesWithin(pageOffsets, first, page, 0, dataEnd) ? first : page;
}

PageText emptyPage(qint64 at)
{
    PageText page;
    for (int i = 0; i < kLinesPerPage; ++i)
        page.lines.append(QString());
    page.end = at;
    return page;
}
} // namespace

PageText readBookPage(const QByteArray &bytes, const QByteArray &encoding, const QList<int> &pageOffsets, int page)
{
    const qint64 size = bytes.size();
    if (page < 0 || page >= pageOffsets.size() || pageOffsets.at(page) < 0 || pageOffsets.at(page) >= size)
        return emptyPage(pageOffsets.value(page, 0));
    const int first = firstPageRead(pageOffsets, page, size);
    const qint64 start = pageOffsets.at(first);
    const qint64 end = std::min<qint64>(size, pageOffsets.at(page) + kPageWindowBytes);
    return readPageFrom(decoderFor(encoding), bytes.constData() + start, start, end, size, pageOffsets, first, page);
}

PageText readBookPageInFile(QFile &file, const QByteArray &encoding, const QList<int> &pageOffsets, int page)
{
    const qint64 size = file.size();
    if (!file.isOpen() || page < 0 || page >= pageOffsets.size() || pageOffsets.at(page) < 0
        || pageOffsets.at(page) >= size)
        return emptyPage(pageOffsets.value(page, 0));
    const int first = firstPageRead(pageOffsets, page, size);
    const qint64 start = pageOffsets.at(first);
    if (!file.seek(start))
        return emptyPage(pageOffsets.at(page));
    const qint64 end = std::min<qint64>(size, pageOffsets.at(page) + kPageWindowBytes);
    const QByteArray window = file.read(end - start);
    return readPageFrom(decoderFor(encoding), window.constData(), start, start + window.size(), size, pageOffsets,
                        first, page);
}

BookIndex pageBookBytesByDecoding(const QByteArray &bytes, const QByteArray &encoding)
{
    return pageByDecoding(bytes, decoderFor(encoding), {});
}

BookIndex pageBookBytes(const QByteArray &bytes, const QByteArray &encoding, const IndexProgress &progress)
{
    const TextDecoder &decoder = decoderFor(encoding);
    if (encodingFamily(decoder.name()) == EncodingFamily::Utf8) {
        if (std::optional<BookIndex> index = indexWellFormedUtf8(bytes, progress))
            return *index;
        return pageUtf8Bytes(bytes, progress);
    }
    if (readsBytesAsUnits(decoder))
        return pageSingleBytes(bytes, progress);
    return pageByDecoding(bytes, decoder, progress);
}

BookIndex pageBook(QFile &file, const QByteArray &encoding, const IndexProgress &progress)
{
    BookIndex index;
    index.pageOffsets.append(0);
    index.chapterPages.append(0);
    if (!file.isOpen() || !file.isReadable() || file.isSequential() || file.size() >= std::numeric_limits<int>::max()
        || !file.seek(0))
        return index;
    const QByteArray bytes = file.readAll();
    file.seek(0);
    if (bytes.size() != file.size())
        return index;
    return pageBookBytes(bytes, encoding, progress);
}
