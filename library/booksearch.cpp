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
    const qsizetype to = text.size() - from > mostUnits ? from + std::max<qsizetype>(mostUnits, 1) : text.size();
    qsizetype at = from;
    while (chunk.matches.size() < std::max(mostMatches, 1)) {
        const TextSpan span = matcher.findFirst(text, at, to);
        if (!span.found()) {
            at = to;
            break;
        }
        chunk.matches.append(matchOf(span));
        at = span.start + 1;
    }
    chunk.next = at;
    chunk.finished = at >= text.size();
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
    const QVector<LineSpan> spans = book.lineSpans(page);
    for (TextSpan span = matcher.findFirst(text, matcher.reachBefore(text, pageStart), pageEnd); span.found();
         span = matcher.findFirst(text, span.start + 1, pageEnd)) {
        if (span.end > pageStart)
            ranges += SearchableText::rangesWithin(spans, span.start, span.end);
    }
    std::sort(ranges.begin(), ranges.end(), [](const LineRange &a, const LineRange &b) {
        return a.line != b.line ? a.line < b.line : a.start < b.start;
    });
    // Overlapping matches ("aa" in "aaa") show as one range.
    QVector<LineRange> merged;
    for (const LineRange &range : ranges) {
        if (!merged.isEmpty() && merged.last().line == range.line && range.start <= merged.last().end)
            merged.last().end = std::max(merged.last().end, range.end);
        else
            merged.append(range);
    }
    return merged;
}
