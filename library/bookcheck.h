#ifndef QUILLMERE_BOOKCHECK_H
#define QUILLMERE_BOOKCHECK_H

#include <QList>
#include <QString>

// Why the file at `path` cannot be read as a book, or an empty text when it
// can: it must be a readable regular file (a folder, a FIFO or a device could
// block the reading) below 2 GiB, since page positions are 32-bit.
QString bookFileProblem(const QString &path);

// Whether stored lists can belong to a book file of `fileSize` bytes: page
// positions start at 0, ascend and end at the file's size; chapter pages
// start at 0, ascend and lie within the pages.
bool isIndexConsistent(const QList<int> &pageOffsets, const QList<int> &chapterPages, qint64 fileSize);

#endif
