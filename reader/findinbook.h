#ifndef QUILLMERE_FINDINBOOK_H
#define QUILLMERE_FINDINBOOK_H

#include "common/failure.h"
#include "library/booksearch.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// Finding a word or phrase in the open book: its searchable text, made once
// for the book and its paging (the file read and decoded once, not at each
// key), the query looked for, and the match shown last.
class FindInBook
{
public:
    // The book the text is made of: its file, encoding and pages.
    struct Book {
        QString filePath;
        QByteArray encoding;
        QList<int> pageOffsets;

        bool operator==(const Book &other) const
        {
            return filePath == other.filePath && encoding == other.encoding && pageOffsets == other.pageOffsets;
        }
    };

    // Forgets the query and the match; the text is kept for the same book.
    void clear();

    // What is looked for from now on. False when nothing is (empty, or
    // white space alone).
    bool setQuery(const QString &query);
    QString query() const { return looked; }
    bool isActive() const { return !search.isEmpty(); }

    // The next or previous page holding the query from `page` of `book`,
    // the text made first when the book or its paging changed.
    Result<FoundMatch> find(const Book &book, int page, FindDirection direction);

    // Every match, a chunk at a time (see BookSearch); the text made first.
    Result<BookSearch> searchOf(const Book &book);

    // What to highlight on `page` of the book searched last, and the part
    // of the match shown last that lies on it.
    QVector<LineRange> highlightsOn(int page) const;
    QVector<LineRange> currentOn(int page) const;

    void setCurrent(const BookMatch &match) { current = match; }

private:
    Result<> makeText(const Book &book);

    QString looked;
    SearchableText text;
    Book madeFor; // the text's file, encoding and pages: another paging is another text
    BookSearch search;
    std::optional<BookMatch> current;
};

#endif
