#include "library/bookpages.h"

#include "library/bookencoding.h"
#include "library/bytepages.h"
#include "library/chapterword.h"
#include "library/pagegeometry.h"
#include "library/pagingsteps.h"
#include "library/textdecoder.h"
#include "library/utf8pages.h"

#include <QFile>

#include <cstring>
#include <limits>
#include <memory>
#include <optional>

namespace {
// Decoding goes ahead of the reading in steps that grow to the most: a page
// of short lines takes few bytes, and a step costs its whole size.
constexpr qint64 kFirstDecodeStepBytes = 256;
constexpr qint64 kDecodeStepBytes = 4096;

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
        const qint64 limit = std::min(dataEnd, decodedTo + step);
        step = std::min(step * 2, kDecodeStepBytes);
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
    qint64 step = kFirstDecodeStepBytes;
    QString units;
    UnitEnds ends;
    qint64 base = 0;
};

// The first line end among `count` units ("\n" or "\r"), else `count`;
// four units at a time.
int lineEndIn(const QChar *units, int count)
{
    constexpr quint64 ones = 0x0001000100010001ULL;
    const auto holds = [](quint64 x) { return ((x - ones) & ~x & (ones << 15)) != 0; };
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        quint64 word;
        std::memcpy(&word, units + i, 8);
        if (holds(word ^ (ones * '\n')) || holds(word ^ (ones * '\r')))
            break;
    }
    while (i < count && !isLineEndStart(units[i].unicode()))
        ++i;
    return i;
}

// One read from unit `next` on (pagegeometry.h), leaving `next` after it;
// gives the number of units of text.
int readLine(DecodedRun &run, qint64 &next)
{
    int count = 0;
    // The units decoded so far are gone through in one run each.
    while (count < kMaxLineLength && run.has(next)) {
        const int most = int(std::min<qint64>(kMaxLineLength - count, run.decodedUnits() - next));
        const int stop = lineEndIn(run.at(next), most);
        next += stop;
        count += stop;
        if (stop < most) {
            const char16_t unit = run.at(next)->unicode();
            const int following = unit == u'\r' && run.has(next + 1) ? run.at(next + 1)->unicode() : -1;
            next += lineEndLength(unit, following);
            break;
        }
    }
    return count;
}

// Reads one page from unit `next` on and leaves `next` after it. The lines
// go to `lines` when it is given; true when `search` and a line holds the
// chapter word.
bool readPage(DecodedRun &run, qint64 &next, QStringList *lines, bool search)
{
    bool chapter = false;
    for (int line = 0; line < kLinesPerPage; ++line) {
        const qint64 first = next;
        const int length = readLine(run, next);
        if (lines)
            lines->append(length > 0 ? QString(run.at(first), length) : QString());
        if (search && !chapter && length > 0)
            chapter = hasChapterWordIn(run.at(first), length);
    }
    return chapter;
}

BookIndex pageByDecoding(const QByteArray &bytes, const TextDecoder &decoder, const IndexProgress &progress)
{
    Paging paging;
    const qint64 size = bytes.size();
    if (size == 0)
        return paging.index;
    DecodedRun run(decoder, bytes.constData(), 0, size, size, 0);
    qint64 next = 0;
    qint64 end = 0;
    do {
        if (readPage(run, next, nullptr, paging.searchesNextPage()))
            paging.chapterFound();
        end = run.positionBefore(next);
        if (!paging.pageEndsAt(end, size))
            break;
        run.dropBefore(next);
        paging.report(end, size, progress);
    } while (end < size);
    return paging.index;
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

// Whether a sequence of two units (a surrogate pair) has its first unit
// end at `at`, so that a page beginning there may begin with the second:
// each sequence that may hold the byte before `at` is decoded alone. The
// bytes [dataStart, dataEnd) of the file are at `data`; they hold the
// kLongestSequence bytes before `at`, or all from the file's start.
bool mayBeginInsideSequence(const TextDecoder &decoder, const char *data, qint64 dataStart, qint64 dataEnd, qint64 at)
{
    QString units;
    UnitEnds ends;
    for (qint64 from = std::max(dataStart, at - TextDecoder::kLongestSequence); from < at; ++from) {
        units.clear();
        ends.clear();
        const qint64 limit = std::min(dataEnd, from + TextDecoder::kLongestSequence);
        decoder.decode(data, from - dataStart, limit - dataStart, true, units, ends);
        if (units.size() >= 2 && ends[0] == at - dataStart
            && (ends[1] == ends[0] || (units.at(0).isHighSurrogate() && units.at(1).isLowSurrogate())))
            return true;
    }
    return false;
}

// The page the reading of page `page` starts from. Pages before it are read
// again only when it may begin with the second half of a pair that the page
// before cut; otherwise it reads alike from its own start.
int firstPageRead(const TextDecoder &decoder, const char *data, qint64 dataStart, qint64 dataEnd,
                  const QList<int> &pageOffsets, int page)
{
    const int first = std::max(0, page - kPagesReadBefore);
    if (first == page || !pagesWithin(pageOffsets, first, page, dataStart, dataEnd)
        || !mayBeginInsideSequence(decoder, data, dataStart, dataEnd, pageOffsets.at(page)))
        return page;
    return first;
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
    const TextDecoder &decoder = decoderFor(encoding);
    const qint64 end = std::min<qint64>(size, pageOffsets.at(page) + kPageWindowBytes);
    const int first = firstPageRead(decoder, bytes.constData(), 0, end, pageOffsets, page);
    const qint64 start = pageOffsets.at(first);
    return readPageFrom(decoder, bytes.constData() + start, start, end, size, pageOffsets, first, page);
}

PageText readBookPageInFile(QFile &file, const QByteArray &encoding, const QList<int> &pageOffsets, int page)
{
    const qint64 size = file.size();
    if (!file.isOpen() || page < 0 || page >= pageOffsets.size() || pageOffsets.at(page) < 0
        || pageOffsets.at(page) >= size)
        return emptyPage(pageOffsets.value(page, 0));
    // The bytes of the pages that may be read again, and those just before
    // the page, which tell whether they are.
    const qint64 at = pageOffsets.at(page);
    const int earliest = std::max(0, page - kPagesReadBefore);
    qint64 start = std::max<qint64>(0, at - TextDecoder::kLongestSequence);
    if (pagesWithin(pageOffsets, earliest, page, 0, size))
        start = std::min<qint64>(start, pageOffsets.at(earliest));
    if (!file.seek(start))
        return emptyPage(at);
    const QByteArray window = file.read(std::min<qint64>(size, at + kPageWindowBytes) - start);
    const qint64 end = start + window.size();
    if (end <= at)
        return emptyPage(at);
    const TextDecoder &decoder = decoderFor(encoding);
    const int first = firstPageRead(decoder, window.constData(), start, end, pageOffsets, page);
    const qint64 from = pageOffsets.at(first);
    return readPageFrom(decoder, window.constData() + (from - start), from, end, size, pageOffsets, first, page);
}

BookIndex pageBookBytesByDecoding(const QByteArray &bytes, const QByteArray &encoding)
{
    return pageByDecoding(bytes, decoderFor(encoding), {});
}

BookIndex pageBookBytes(const QByteArray &bytes, const QByteArray &encoding, const IndexProgress &progress)
{
    const TextDecoder &decoder = decoderFor(encoding);
    if (encodingFamily(decoder.name()) == EncodingFamily::Utf8) {
        // The block masks know line feeds alone: a book with carriage
        // returns is read byte by byte.
        if (!bytes.contains('\r')) {
            if (std::optional<BookIndex> index = indexWellFormedUtf8(bytes, progress))
                return *index;
        }
        return pageUtf8Bytes(bytes, progress);
    }
    if (readsBytesAsUnits(decoder))
        return pageSingleByteBytes(bytes, progress);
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
