/*
 * Keeps one book's decoded text and the search over it between calls. find() and searchOf() first
 * let makeText() bring the text up to date; the highlight calls only read what is there. A new
 * query or text rebuilds the search and drops the current match, whose positions belong to the old
 * one.
 */
#include "reader/findinbook.h"

#include "common/textfile.h"

void FindInBook::clear()
{
    looked.clear();
    search = BookSearch();
    current.reset();
}

bool FindInBook::setQuery(const QString &query)
{
    if (query != looked) {
        looked = query;
        current.reset();
        search = BookSearch(text, looked);
    }
    return !search.isEmpty();
}

Result<> FindInBook::makeText(const Book &book)
{
    // The offsets are the book's own list, shared: comparing them costs
    // nothing while the paging stays.
    if (book == madeFor && !book.filePath.isEmpty())
        return Done{};
    // Members change only after reading and decoding succeed, so a failure leaves the previous
    // text and search in place.
    const Result<QByteArray> bytes = readWholeFile(book.filePath);
    if (!bytes)
        return bytes.failure();
    Result<SearchableText> made = SearchableText::fromBytes(*bytes, book.encoding, book.pageOffsets);
    if (!made)
        return made.failure();
    text = std::move(made).value();
    madeFor = book;
    search = BookSearch(text, looked);
    current.reset();
    return Done{};
}

Result<FoundMatch> FindInBook::find(const Book &book, int page, FindDirection direction)
{
    const Result<> made = makeText(book);
    if (!made)
        return made.failure();
    FoundMatch found = search.find(page, direction);
    if (found.found)
        current = found.match;
    return found;
}

Result<BookSearch> FindInBook::searchOf(const Book &book)
{
    const Result<> made = makeText(book);
    if (!made)
        return made.failure();
    return search;
}

QVector<LineRange> FindInBook::highlightsOn(int page) const
{
    return search.isEmpty() ? QVector<LineRange>() : search.highlightsOn(page);
}

QVector<LineRange> FindInBook::currentOn(int page) const
{
    // A match may cross a page break: one from page 4 to page 5 has a part on both.
    if (!current || search.isEmpty() || page < current->page || page > current->lastPage)
        return {};
    return text.rangesOnPage(current->start, current->end, page);
}
