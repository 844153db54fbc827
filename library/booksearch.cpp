/*
 * Finds a query's matches in a book's text and ties them to pages. The matcher gives spans of
 * units in the whole text, and the book's page starts turn them into page numbers or line ranges,
 * so a match may cross a page break. A search for one match looks one way from a page, then over
 * the rest; the full list is built in chunks that a caller resumes.
 */
#include "library/booksearch.h"

#include <algorithm>
#include <limits>

BookSearch::BookSearch(SearchableText text, const QString &query, SearchOptions options)
    : book(std::move(text)), matcher(query, options)
{
}

BookMatch BookSearch::matchOf(TextSpan span) const
{
    BookMatch match;
    match.start = span.start;
    match.end = span.end;
    match.page = book.pageOf(span.start);
    // The end is exclusive, so the last unit is end - 1; the max keeps an empty span at 10 from
    // asking for unit 9.
    match.lastPage = book.pageOf(std::max(span.start, span.end - 1));
    return match;
}

FoundMatch BookSearch::find(int page, FindDirection direction) const
{
    FoundMatch result;
    const QStringView text = book.text();
    TextSpan span;
    if (direction == FindDirection::Next) {
        const qsizetype after = book.pageStart(page + 1);
        span = matcher.findFirst(text, after, text.size());
        if (!span.found()) {
            // The rest of the text includes the given page itself, so a match there is found last.
            span = matcher.findFirst(text, 0, after);
            result.wrapped = true;
        }
    } else {
        const qsizetype before = book.pageStart(page);
        span = matcher.findLast(text, 0, before);
        if (!span.found()) {
            span = matcher.findLast(text, before, text.size());
            result.wrapped = true;
        }
    }
    result.found = span.found();
    // The flag was set before the second search had a result; it is cleared when that found
    // nothing.
    result.wrapped = result.wrapped && result.found;
    if (result.found)
        result.match = matchOf(span);
    return result;
}

MatchChunk BookSearch::findAll(qsizetype from, int mostMatches, qsizetype mostUnits) const
{
    MatchChunk chunk;
    const QStringView text = book.text();
    from = std::clamp<qsizetype>(from, 0, text.size());
    // Comparing what is left avoids overflow in from + mostUnits when the limit is huge. With 1000
    // units, from 900 and a limit of 200, the chunk ends at 1000. At least one unit is taken, so a
    // limit of 0 still moves on.
    const qsizetype to = text.size() - from > mostUnits ? from + std::max<qsizetype>(mostUnits, 1) : text.size();
    QVector<TextSpan> spans;
    spans.reserve(std::clamp(mostMatches, 1, 1 << 16));
    chunk.next = matcher.findMany(text, from, to, std::max(mostMatches, 1), spans);
    chunk.finished = chunk.next >= text.size();
    // Matches come in order: their pages are found going forward.
    const int pages = book.pageCount();
    const auto pageFrom = [&](int page, qsizetype unit) {
        while (page + 1 < pages && book.pageStart(page + 1) <= unit)
            ++page;
        return page;
    };
    chunk.matches.reserve(spans.size());
    int page = book.pageOf(from);
    for (const TextSpan &span : spans) {
        page = pageFrom(page, span.start);
        // The end's page is not kept in `page`, since an overlapping next match may begin on an
        // earlier page.
        chunk.matches.append(BookMatch{span.start, span.end, page, pageFrom(page, span.end - 1)});
    }
    return chunk;
}

QVector<LineRange> BookSearch::highlightsOn(int page) const
{
    QVector<LineRange> ranges;
    if (matcher.isEmpty() || page < 0 || page >= book.pageCount())
        return ranges;
    const QStringView text = book.text();
    const qsizetype pageStart = book.pageStart(page);
    const qsizetype pageEnd = book.pageStart(page + 1);
    const QVector<LineSpan> lines = book.lineSpans(page);
    QVector<TextSpan> spans;
    // Starts before the page to catch a match that runs onto it; those ending at or before the
    // page's start are dropped below.
    matcher.findMany(text, matcher.reachBefore(text, pageStart), pageEnd, std::numeric_limits<int>::max(), spans);
    for (const TextSpan &span : spans) {
        if (span.end > pageStart)
            ranges += SearchableText::rangesWithin(lines, span.start, span.end);
    }
    std::sort(ranges.begin(), ranges.end(), [](const LineRange &a, const LineRange &b) {
        return a.line != b.line ? a.line < b.line : a.start < b.start;
    });
    // Overlapping matches ("aa" in "aaa") show as one range.
    QVector<LineRange> merged;
    for (const LineRange &range : ranges) {
        // Ranges that only touch are joined too: 0 to 2 and 2 to 4 become 0 to 4. Sorting by line
        // and start makes the last range the only one to compare.
        if (!merged.isEmpty() && merged.last().line == range.line && range.start <= merged.last().end)
            merged.last().end = std::max(merged.last().end, range.end);
        else
            merged.append(range);
    }
    return merged;
}
