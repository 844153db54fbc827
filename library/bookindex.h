#ifndef QUILLMERE_BOOKINDEX_H
#define QUILLMERE_BOOKINDEX_H

#include <QList>
#include <QString>

#include <functional>

class QFile;
class QTextStream;

// Where each page of a book begins and on which pages its chapters begin.
struct BookIndex {
    QList<int> pageOffsets;   // n + 1 positions for n pages, 0 first, end of file last
    QList<int> chapterPages;  // 0 first, then every page from 5 on with a chapter word
    bool positionLost = false; // the stream lost its position on malformed text
};

// True when a word of the line, the text between single spaces, is "chapter"
// in any letter case.
bool hasChapterWord(const QString &line);
bool hasChapterWord(const QChar *line, int length);

// Divides the book by reading it exactly as the page display does: 33 reads of
// readLine(85) per page, the stream's position taken after each page. The
// stream must stand at the start of the book; it is left at its end.
// Qt 5's QTextStream::pos() rescans the stream's buffer on every call, which
// makes this quadratic in the size of the book.
BookIndex indexStreamPlainly(QTextStream &stream);

// Where a page ends at `position`: false while the positions go forward
// within the file. When the stream failed to give one (pos() is -1 after some
// malformed text), stands still or points past the file, the index is closed
// with the file's size and true returned.
bool endsUnreadably(BookIndex &index, qint64 position, qint64 fileSize);

// Called now and then while a book is indexed: bytes done, bytes in all.
using IndexProgress = std::function<void(qint64 done, qint64 total)>;

// Indexes the book read by `stream`, a new stream on `file` standing at its
// start, in time linear in its size. The result is the same as
// indexStreamPlainly's; the stream is left at the start of the book.
BookIndex indexBook(QFile &file, QTextStream &stream, const IndexProgress &progress = {});

#endif
