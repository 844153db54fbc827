#ifndef QUILLMERE_BOOKPAGES_H
#define QUILLMERE_BOOKPAGES_H

#include "library/bookindex.h"

#include <QByteArray>
#include <QStringList>

class QFile;

// Pages as the reader makes and shows them, through its own decoding
// (textdecoder.h), so that the paging and the page display read the same
// bytes the same way. A page is 33 reads; a read takes up to 85 UTF-16 units
// of text and the line end after them ("\r\n", "\n" or a "\r" alone, as
// pagegeometry.h says), which its text leaves out. A page ends after the
// bytes of the last unit read;
// in UTF-8 and GB18030, whose characters outside the Basic Multilingual
// Plane are one sequence, that is after both halves of a surrogate pair
// even when the read ends between them. The next page begins there, with
// the second half of a pair that the read cut.

struct PageText {
    QStringList lines; // 33 lines, empty ones past the end of the book
    qint64 end = 0;    // where the page ends in the file
};

// Page `page` of a book paged in `encoding` into `pageOffsets`, from
// `bytes`, the whole book. A page that ends between the halves of a
// surrogate pair ends after the pair's bytes, and the next page begins with
// its second half: when the bytes before the page may end such a pair, the
// reading goes on from the start of up to four pages before, as the paging
// read them, so that such a page shows it too.
PageText readBookPage(const QByteArray &bytes, const QByteArray &encoding, const QList<int> &pageOffsets, int page);

// The same from the book's open file; only the bytes of those pages are
// read.
PageText readBookPageInFile(QFile &file, const QByteArray &encoding, const QList<int> &pageOffsets, int page);

// Divides the book in `bytes` into pages, page after page as readBookPage
// reads them, and finds the chapters, in time linear in its
// size. Well-formed UTF-8 is read from the bytes' block masks (fastindex.h),
// to the same result.
BookIndex pageBookBytes(const QByteArray &bytes, const QByteArray &encoding, const IndexProgress &progress = {});

// The same read page by page through the decoding, whatever the encoding
// (for tests).
BookIndex pageBookBytesByDecoding(const QByteArray &bytes, const QByteArray &encoding);

// pageBookBytes on the content of an open book file: the pages 0 alone for a
// file that cannot be read whole. The file's position is left at its start.
BookIndex pageBook(QFile &file, const QByteArray &encoding, const IndexProgress &progress = {});

#endif
