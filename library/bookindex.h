#ifndef QUILLMERE_BOOKINDEX_H
#define QUILLMERE_BOOKINDEX_H

#include <QList>
#include <QString>

class QTextStream;

// Where each page of a book begins and on which pages its chapters begin.
struct BookIndex {
    QList<int> pageOffsets;   // n + 1 positions for n pages, 0 first, end of file last
    QList<int> chapterPages;  // 0 first, then every page from 5 on with a chapter word
};

// True when a word of the line, the text between single spaces, is "chapter"
// in any letter case.
bool hasChapterWord(const QString &line);

// Divides the book by reading it exactly as the page display does: 33 reads of
// readLine(85) per page, the stream's position taken after each page. The
// stream must stand at the start of the book; it is left at its end.
// Qt 5's QTextStream::pos() rescans the stream's buffer on every call, which
// makes this quadratic in the size of the book.
BookIndex indexStreamPlainly(QTextStream &stream);

// Indexes the book read by `stream`, a new stream on `file` standing at its
// start. The result is the same as indexStreamPlainly's.
class QFile;
BookIndex indexBook(QFile &file, QTextStream &stream);

#endif
