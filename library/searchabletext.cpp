#include "library/searchabletext.h"

#include "library/bytepages.h"
#include "library/encodingtable.h"
#include "library/pagegeometry.h"
#include "library/textdecoder.h"

#include <QCoreApplication>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <vector>

namespace {
// Bytes decoded at a time: their units' byte ends stay in the cache.
constexpr qint64 kStepBytes = 16 * 1024;
// The units a text may hold: about what a QString holds under Qt 5.
constexpr qint64 kMostUnits = (qint64(1) << 30) - 2 * kStepBytes;

bool isAscii(const uchar *bytes, qint64 count)
{
    quint64 seen = 0;
    qint64 i = 0;
    for (; i + 8 <= count; i += 8) {
        quint64 word;
        std::memcpy(&word, bytes + i, 8);
        seen |= word;
    }
    for (; i < count; ++i)
        seen |= bytes[i];
    return (seen & 0x8080808080808080ULL) == 0;
}

// How the units of a book come from its bytes.
enum class Reading {
    ByteTable, // one unit a byte, from a table (single-byte encodings)
    AsciiAsIs, // through the decoder, but runs of ASCII bytes are their own units
    Decoder,   // through the decoder alone (UTF-16, UTF-32)
};

// The units of the 256 bytes decoded one by one, for the single-byte
// encodings.
std::array<char16_t, 256> byteTable(const TextDecoder &decoder)
{
    char bytes[256];
    for (int i = 0; i < 256; ++i)
        bytes[i] = char(i);
    QString units;
    UnitEnds ends;
    decoder.decode(bytes, 0, 256, true, units, ends);
    std::array<char16_t, 256> table{};
    for (int i = 0; i < 256 && i < units.size(); ++i)
        table[std::size_t(i)] = units.at(i).unicode();
    return table;
}

// Whether every ASCII byte alone decodes to itself; in every offered
// encoding but UTF-16 and UTF-32 an ASCII byte is a sequence of its own.
bool asciiIsItself(const TextDecoder &decoder)
{
    const EncodingFamily family = encodingFamily(decoder.name());
    if (family == EncodingFamily::Utf16LE || family == EncodingFamily::Utf16BE || family == EncodingFamily::Utf32LE
        || family == EncodingFamily::Utf32BE)
        return false;
    for (int byte = 0; byte < 0x80; ++byte) {
        const char c = char(byte);
        QString units;
        UnitEnds ends;
        decoder.decode(&c, 0, 1, true, units, ends);
        if (units.size() != 1 || units.at(0).unicode() != byte)
            return false;
    }
    return true;
}

// Gathers the units of a book and places its pages: page p begins at the
// first unit whose character starts at or after its byte offset.
class TextGatherer
{
public:
    TextGatherer(const QByteArray &bytes, const QList<int> &pageOffsets, QString &units,
                 QVector<qsizetype> &pageStarts)
        : units(units), pageStarts(pageStarts)
    {
        const qint64 size = bytes.size();
        // Offsets that go back or past the file are taken as the last good one.
        qint64 last = 0;
        for (int offset : pageOffsets) {
            last = std::clamp<qint64>(offset, last, size);
            offsets.push_back(last);
        }
        if (offsets.size() < 2)
            offsets = {0, size};
        pageStarts.fill(0, int(offsets.size()));
    }

    // Units decoded from [from, to), each one unit a byte.
    void addBytewise(const uchar *bytes, qint64 from, qint64 to, const std::array<char16_t, 256> *table)
    {
        const qsizetype base = units.size();
        units.resize(base + qsizetype(to - from));
        auto *out = reinterpret_cast<char16_t *>(units.data()) + base;
        const uchar *in = bytes + from;
        if (table) {
            for (qint64 i = 0; i < to - from; ++i)
                out[i] = (*table)[in[i]];
        } else {
            for (qint64 i = 0; i < to - from; ++i)
                out[i] = in[i];
        }
        placePages(to, [&](qint64 offset) { return base + qsizetype(std::max<qint64>(0, offset - from)); });
    }

    // Units the decoder appended from `from` on, from `base` on, with the
    // byte after each in `ends`; it stopped at `stopped`.
    void addDecoded(qsizetype base, qint64 from, qint64 stopped, const UnitEnds &ends)
    {
        placePages(stopped, [&](qint64 offset) {
            if (offset <= from)
                return base;
            const auto after = std::lower_bound(ends.begin(), ends.end(), offset);
            return base + qsizetype(after - ends.begin()) + 1;
        });
    }

    // The pages that begin past the text begin at its end.
    void finish()
    {
        placePages(std::numeric_limits<qint64>::max(), [&](qint64) { return qsizetype(units.size()); });
    }

    // The pages whose offsets lie before the text (its byte order mark).
    void skipped(qint64 to)
    {
        placePages(to, [](qint64) { return qsizetype(0); });
    }

private:
    template <class UnitAt>
    void placePages(qint64 through, UnitAt unitAt)
    {
        while (nextPage < offsets.size() && offsets[nextPage] <= through) {
            pageStarts[int(nextPage)] = std::min<qsizetype>(unitAt(offsets[nextPage]), units.size());
            ++nextPage;
        }
    }

    QString &units;
    QVector<qsizetype> &pageStarts;
    std::vector<qint64> offsets;
    std::size_t nextPage = 0;
};

void decodeBook(const QByteArray &bytes, const TextDecoder &decoder, TextGatherer &gatherer, QString &units)
{
    const qint64 size = bytes.size();
    const auto *data = reinterpret_cast<const uchar *>(bytes.constData());
    const Reading reading = readsBytesAsUnits(decoder) ? Reading::ByteTable
                            : asciiIsItself(decoder)  ? Reading::AsciiAsIs
                                                      : Reading::Decoder;
    const std::array<char16_t, 256> table = reading == Reading::ByteTable ? byteTable(decoder)
                                                                          : std::array<char16_t, 256>{};
    qint64 at = decoder.byteOrderMarkLength(bytes.constData(), size);
    gatherer.skipped(at);
    UnitEnds ends;
    while (at < size) {
        const qint64 limit = std::min(size, at + kStepBytes);
        if (reading == Reading::ByteTable || (reading == Reading::AsciiAsIs && isAscii(data + at, limit - at))) {
            const bool asIs = reading == Reading::AsciiAsIs || isAscii(data + at, limit - at);
            gatherer.addBytewise(data, at, limit, asIs ? nullptr : &table);
            at = limit;
            continue;
        }
        ends.clear();
        const qsizetype base = units.size();
        const qint64 stopped = decoder.decode(bytes.constData(), at, limit, limit == size, units, ends);
        gatherer.addDecoded(base, at, stopped, ends);
        // Every step decodes something: at least kLongestSequence bytes are
        // given unless the file ends.
        at = stopped;
    }
    gatherer.finish();
}

Failure tooLarge()
{
    Failure failure;
    failure.operation = QCoreApplication::translate("SearchableText", "Searching the book");
    failure.reason = QCoreApplication::translate("SearchableText", "The book is too large to search.");
    return failure;
}
} // namespace

Result<SearchableText> SearchableText::fromBytes(const QByteArray &bytes, const QByteArray &encoding,
                                                 const QList<int> &pageOffsets)
{
    if (bytes.size() > kMostUnits)
        return tooLarge();
    const TextDecoder *decoder = TextDecoder::forEncoding(encoding);
    if (!decoder)
        decoder = TextDecoder::forEncoding("UTF-8");
    SearchableText made;
    // Room for the most units the bytes can give, so that the text is never
    // copied while it grows; pages of it never written are never touched.
    made.units.reserve(qsizetype(bytes.size() + 2 * kStepBytes));
    TextGatherer gatherer(bytes, pageOffsets, made.units, made.pageStarts);
    decodeBook(bytes, *decoder, gatherer, made.units);
    return made;
}

qsizetype SearchableText::pageStart(int page) const
{
    return pageStarts.at(std::clamp(page, 0, pageCount()));
}

int SearchableText::pageOf(qsizetype unit) const
{
    const auto after = std::upper_bound(pageStarts.begin(), pageStarts.end() - 1, unit);
    return std::max(0, int(after - pageStarts.begin()) - 1);
}

QVector<LineSpan> SearchableText::lineSpans(int page) const
{
    // The reads of bookpages.cpp: up to 85 units of text and the line end
    // after them (pagegeometry.h), which does not show.
    QVector<LineSpan> spans(kLinesPerPage);
    const qsizetype size = units.size();
    const QChar *text = units.constData();
    qsizetype next = page >= 0 && page < pageCount() ? pageStarts.at(page) : size;
    for (LineSpan &span : spans) {
        span.start = next;
        int length = 0;
        while (length < kMaxLineLength && next < size && !isLineEndStart(text[next].unicode())) {
            ++length;
            ++next;
        }
        if (length < kMaxLineLength && next < size)
            next += lineEndLength(text[next].unicode(), next + 1 < size ? text[next + 1].unicode() : -1);
        span.length = length;
    }
    return spans;
}

QVector<LineRange> SearchableText::rangesWithin(const QVector<LineSpan> &spans, qsizetype from, qsizetype to)
{
    QVector<LineRange> ranges;
    for (int line = 0; line < spans.size(); ++line) {
        const LineSpan &span = spans.at(line);
        const qsizetype start = std::max(from, span.start);
        const qsizetype end = std::min(to, span.start + span.length);
        if (start < end)
            ranges.append(LineRange{line, int(start - span.start), int(end - span.start)});
    }
    return ranges;
}

QVector<LineRange> SearchableText::rangesOnPage(qsizetype from, qsizetype to, int page) const
{
    return rangesWithin(lineSpans(page), from, to);
}
