#include "library/bookencoding.h"
#include "library/bookpages.h"
#include "library/booksearch.h"
#include "library/matchsnippet.h"
#include "library/pagegeometry.h"
#include "library/searchabletext.h"

#include <QByteArray>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>

// Any bytes as a book, in an offered encoding that the first byte picks,
// searched for a query cut from its own text (the second and third bytes
// give its length, options and place): the searchable text's lines are
// the lines the page display shows; every match lies in the text on the
// page that holds its start; the vectors pass over no match that a
// comparison at every position finds; the list of all matches is the same
// in chunks as in one call; the next and previous pages found agree with
// it; the highlights of each page lie within its lines and cover what
// shows of every match there; snippets hold their match and no line end.
namespace {
void check(bool holds)
{
    if (!holds)
        std::abort();
}

// The positions compared one by one: enough for the inputs the fuzzer
// makes, bounded for speed.
constexpr qsizetype kComparedPositions = 1 << 15;

void checkLines(const QByteArray &bytes, const QByteArray &encoding, const QList<int> &offsets,
                const SearchableText &text)
{
    for (int page = 0; page < text.pageCount(); ++page) {
        const PageText shown = readBookPage(bytes, encoding, offsets, page);
        const QVector<LineSpan> spans = text.lineSpans(page);
        check(spans.size() == kLinesPerPage);
        for (int line = 0; line < kLinesPerPage; ++line)
            check(text.text().mid(spans.at(line).start, spans.at(line).length) == shown.lines.at(line));
    }
}

void checkMatches(const SearchableText &text, const TextMatcher &matcher, const QVector<BookMatch> &all)
{
    QVector<qsizetype> starts;
    for (const BookMatch &match : all) {
        check(match.start >= 0 && match.start < match.end && match.end <= text.size());
        check(match.page == text.pageOf(match.start) && match.lastPage == text.pageOf(match.end - 1));
        check(match.page >= 0 && match.lastPage < text.pageCount());
        check(matcher.matchEndAt(text.text(), match.start) == match.end);
        if (match.start < kComparedPositions)
            starts.append(match.start);
    }
    QVector<qsizetype> everywhere;
    for (qsizetype at = 0; at < std::min(text.size(), kComparedPositions); ++at) {
        if (matcher.matchEndAt(text.text(), at) >= 0)
            everywhere.append(at);
    }
    check(starts == everywhere);
}

void checkChunks(const BookSearch &search, const QVector<BookMatch> &all, int mostMatches, qsizetype mostUnits)
{
    QVector<BookMatch> chunked;
    qsizetype from = 0;
    for (bool finished = false; !finished;) {
        const MatchChunk chunk = search.findAll(from, mostMatches, mostUnits);
        check(chunk.matches.size() <= mostMatches && (chunk.next > from || chunk.finished));
        chunked += chunk.matches;
        from = chunk.next;
        finished = chunk.finished;
    }
    check(chunked == all);
}

void checkFind(const BookSearch &search, const QVector<BookMatch> &all, int page)
{
    const FoundMatch next = search.find(page, FindDirection::Next);
    const FoundMatch previous = search.find(page, FindDirection::Previous);
    check(next.found == !all.isEmpty() && previous.found == !all.isEmpty());
    if (all.isEmpty())
        return;
    const auto after = std::find_if(all.begin(), all.end(), [&](const BookMatch &m) { return m.page > page; });
    check(next.wrapped == (after == all.end()) && next.match == (after == all.end() ? all.first() : *after));
    const auto before = std::find_if(all.rbegin(), all.rend(), [&](const BookMatch &m) { return m.page < page; });
    check(previous.wrapped == (before == all.rend())
          && previous.match == (before == all.rend() ? all.last() : *before));
}

void checkHighlights(const SearchableText &text, const BookSearch &search, const QVector<BookMatch> &all)
{
    for (int page = 0; page < text.pageCount(); ++page) {
        const QVector<LineSpan> spans = text.lineSpans(page);
        const QVector<LineRange> ranges = search.highlightsOn(page);
        for (int i = 0; i < ranges.size(); ++i) {
            const LineRange &range = ranges.at(i);
            check(range.line >= 0 && range.line < kLinesPerPage);
            check(range.start >= 0 && range.start < range.end && range.end <= spans.at(range.line).length);
            if (i > 0) {
                const LineRange &last = ranges.at(i - 1);
                check(last.line < range.line || (last.line == range.line && last.end < range.start));
            }
        }
        for (const BookMatch &match : all) {
            if (match.page > page || match.lastPage < page)
                continue;
            for (const LineRange &part : text.rangesOnPage(match.start, match.end, page)) {
                check(std::any_of(ranges.begin(), ranges.end(), [&](const LineRange &range) {
                    return range.line == part.line && range.start <= part.start && range.end >= part.end;
                }));
            }
        }
    }
}

void checkSnippets(const SearchableText &text, const QVector<BookMatch> &all)
{
    for (int i = 0; i < std::min<int>(all.size(), 64); ++i) {
        const MatchSnippet snippet = snippetAround(text.text(), all.at(i).start, all.at(i).end);
        check(snippet.matchStart >= 0 && snippet.matchLength > 0
              && snippet.matchStart + snippet.matchLength <= snippet.text.size());
        check(!snippet.text.contains(QLatin1Char('\n')) && !snippet.text.contains(QLatin1Char('\r')));
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3)
        return 0;
    const QList<BookEncoding> &offered = offeredEncodings();
    const QByteArray encoding = offered.at(data[0] % offered.size()).name;
    SearchOptions options;
    options.matchCase = data[1] & 1;
    options.matchAccents = data[1] & 2;
    const bool upper = data[1] & 4;
    const int queryLength = data[1] >> 4;
    const QByteArray bytes(reinterpret_cast<const char *>(data) + 3, int(size - 3));

    const QList<int> offsets = pageBookBytes(bytes, encoding).pageOffsets;
    const Result<SearchableText> made = SearchableText::fromBytes(bytes, encoding, offsets);
    check(made.ok());
    const SearchableText &text = made.value();
    check(text.pageCount() == std::max(1, int(offsets.size()) - 1));
    checkLines(bytes, encoding, offsets, text);

    const qsizetype at = text.size() * data[2] / 256;
    QString query = text.text().mid(at, queryLength).toString();
    if (upper)
        query = query.toUpper();
    const BookSearch search(text, query, options);
    const QVector<BookMatch> all = search.findAll(0, std::numeric_limits<int>::max(), text.size()).matches;
    check(!search.isEmpty() || all.isEmpty());
    checkMatches(text, TextMatcher(query, options), all);
    checkChunks(search, all, 1 + data[2] % 5, 1 + qsizetype(data[0]) * 7);
    for (int page : {-1, 0, text.pageCount() / 2, text.pageCount() - 1, text.pageCount()})
        checkFind(search, all, page);
    checkHighlights(text, search, all);
    checkSnippets(text, all);
    return 0;
}
