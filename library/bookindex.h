#ifndef QUILLMERE_BOOKINDEX_H
#define QUILLMERE_BOOKINDEX_H

#include <QList>
#include <QString>

#include <functional>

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

// Where a page ends at `position`: false while the positions go forward
// within the file. When the stream failed to give one (pos() is -1 after some
// malformed text), stands still or points past the file, the index is closed
// with the file's size and true returned.
bool endsUnreadably(BookIndex &index, qint64 position, qint64 fileSize);

// Called now and then while a book is indexed: bytes done, bytes in all.
using IndexProgress = std::function<void(qint64 done, qint64 total)>;

#endif
