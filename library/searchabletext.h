#ifndef QUILLMERE_SEARCHABLETEXT_H
#define QUILLMERE_SEARCHABLETEXT_H

#include "common/failure.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>
#include <QVector>

// A line of a page as the page display reads it (bookpages.h): where its
// units begin in the book's text, and how many of them show (its line end
// left out).
struct LineSpan {
    qsizetype start = 0;
    int length = 0;
};

// Part of a page line to highlight: columns [start, end) of line `line`
// (0 to 32), in the units of that line as readBookPage gives it.
struct LineRange {
    int line = 0;
    int start = 0;
    int end = 0;

    bool operator==(const LineRange &other) const
    {
        return line == other.line && start == other.start && end == other.end;
    }
};

// The text of an open book, decoded once for every search: all of its
// UTF-16 units, and the unit at which each page begins.
//
// It is decoded by the reader's own decoding (textdecoder.h), as the pages
// are shown, and pages are placed by the byte positions of the paging: the
// page of a unit is the page whose bytes hold the start of its character
// (a page that begins with the second half of a surrogate pair that the
// previous page cut begins with that half). The page offsets must be those
// of pageBookBytes in the same encoding for the line spans to be the lines
// shown.
//
// Two bytes a unit and a position a page, with no folded copy and no map
// from units to bytes (the search folds as it compares, and a match's page
// is found from the units where pages begin): 32 MB for a 16 MB book of
// Western text, 16 MB for one in an encoding of two bytes a character.
//
// A value that shares its text when copied. Once made it does not change,
// so copies may be read from any thread at once; making one decodes through
// the reader's shared decoders and belongs on the thread that reads books.
class SearchableText
{
public:
    SearchableText() = default;

    // The book `bytes` in `encoding` (UTF-8 when the reader does not offer
    // it), paged into `pageOffsets` (n + 1 byte positions for n pages; the
    // whole book is page 0 when fewer are given). Fails only for a book too
    // large to hold as text.
    static Result<SearchableText> fromBytes(const QByteArray &bytes, const QByteArray &encoding,
                                            const QList<int> &pageOffsets);

    QStringView text() const { return units; }
    qsizetype size() const { return units.size(); }

    int pageCount() const { return int(pageStarts.size()) - 1; }
    // The first unit of `page`, 0 to pageCount(); pageCount() gives the end.
    qsizetype pageStart(int page) const;
    // The page that holds unit `unit` (the last page for the end).
    int pageOf(qsizetype unit) const;

    // The 33 lines of `page`; empty ones past the end of the book.
    QVector<LineSpan> lineSpans(int page) const;
    // What shows of the units [from, to) on the lines `spans` of a page.
    static QVector<LineRange> rangesWithin(const QVector<LineSpan> &spans, qsizetype from, qsizetype to);
    // The same on page `page`.
    QVector<LineRange> rangesOnPage(qsizetype from, qsizetype to, int page) const;

private:
    QString units;
    QVector<qsizetype> pageStarts{0, 0};
};

#endif
