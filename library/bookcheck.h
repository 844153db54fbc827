#ifndef QUILLMERE_BOOKCHECK_H
#define QUILLMERE_BOOKCHECK_H

#include "common/failure.h"

#include <QList>
#include <QString>

// Whether the file at `path` can be read as a book, and why not: it must be
// a readable regular file (a folder, a FIFO or a device could block the
// reading) below 2 GiB, since page positions are 32-bit, and text. The
// failure's reason is the whole message.
Result<> checkBookFile(const QString &path);

// Whether the first bytes of a file are plainly not text: a NUL byte, unless
// they are UTF-16 or UTF-32 text (a byte order mark, or NUL bytes only on
// some of the four byte positions of a character).
bool looksBinary(const QByteArray &head);

// How much of a file looksBinary reads.
constexpr int kTextCheckBytes = 64 * 1024;

// Whether stored lists can belong to a book file of `fileSize` bytes: page
// positions start at 0, ascend and end at the file's size; chapter pages
// start at 0, ascend and lie within the pages.
bool isIndexConsistent(const QList<int> &pageOffsets, const QList<int> &chapterPages, qint64 fileSize);

#endif
