#ifndef QUILLMERE_BOOKSEARCH_H
#define QUILLMERE_BOOKSEARCH_H

#include "library/searchabletext.h"
#include "library/textmatcher.h"

#include <QString>
#include <QVector>

// One match in a book: its units [start, end) in the searchable text, the
// page that holds its first character and the page that holds its last
// (the next one when it runs on).
struct BookMatch {
    qsizetype start = 0;
    qsizetype end = 0;
    int page = 0;
    int lastPage = 0;

    bool operator==(const BookMatch &other) const
    {
        return start == other.start && end == other.end && page == other.page && lastPage == other.lastPage;
    }
};

enum class FindDirection { Next, Previous };

// What find() found: a match, and whether the search went round the end
// (or the start) of the book to find it.
struct FoundMatch {
    bool found = false;
    bool wrapped = false;
    BookMatch match;
};

// Part of the list of all matches: those found from `from` on, and where to
// go on from.
struct MatchChunk {
    QVector<BookMatch> matches;
    qsizetype next = 0;    // pass it as `from` to go on
    bool finished = false; // the end of the book was reached
};

// A word or phrase looked for in an open book (textmatcher.h tells what
// matches): the next or previous page that holds it, every match a chunk
// at a time, and the parts of a page to highlight.
//
// A value that shares the book's text. Its functions are const and keep no
// state, so a copy may list the matches on a worker thread while the
// window asks for highlights on its own.
class BookSearch
{
public:
    BookSearch() = default;
    BookSearch(SearchableText text, const QString &query, SearchOptions options = {});

    // Nothing to look for: an empty query, or white space alone.
    bool isEmpty() const { return matcher.isEmpty(); }
    const SearchableText &text() const { return book; }

    // Next: the first match on a page after `page`, else (wrapped) the
    // first in the book. Previous: the last match on a page before `page`,
    // else (wrapped) the last in the book. A match found again on `page`
    // itself is a wrapped one. Pass page - 1 (page + 1) to include `page`.
    FoundMatch find(int page, FindDirection direction) const;

    // Every match that begins in [from, from + mostUnits), in order, at
    // most `mostMatches` of them. Going on from `next` until `finished`
    // gives the same list as one call over the whole book.
    MatchChunk findAll(qsizetype from, int mostMatches, qsizetype mostUnits) const;

    // What shows of every match on `page`, including the part of one that
    // began on the page before or runs on to the next: sorted, with the
    // ranges of overlapping matches merged.
    QVector<LineRange> highlightsOn(int page) const;

private:
    BookMatch matchOf(TextSpan span) const;

    SearchableText book;
    TextMatcher matcher;
};

#endif
