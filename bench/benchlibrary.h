#ifndef QUILLMERE_BENCHLIBRARY_H
#define QUILLMERE_BENCHLIBRARY_H

#include "library/librarydb.h"

#include <QList>
#include <QString>

#include <random>

// A generated library of `books` books, the same for the same `seed`: books
// of `fewestPages` to `mostPages` pages of 2,000 to 2,600 bytes, a chapter
// every 20 to 50 pages from page 5, bookmarks below `bookmarkBound` (within
// the book where it is 0), in 40 folders.
inline QList<LibraryDbEntry> generatedLibrary(int books, unsigned seed, int fewestPages, int mostPages,
                                              int bookmarkBound = 0)
{
    std::mt19937 rng(seed);
    QList<LibraryDbEntry> entries;
    for (int i = 0; i < books; ++i) {
        LibraryDbEntry entry;
        entry.title = QStringLiteral("book number %1.txt").arg(i);
        entry.location = QStringLiteral("/home/reader/books/shelf %1/").arg(i % 40);
        const int pages = fewestPages + int(rng() % unsigned(mostPages - fewestPages + 1));
        entry.bookmark = int(rng() % unsigned(bookmarkBound > 0 ? bookmarkBound : pages));
        entry.chapterPages.append(0);
        for (int p = 5; p < pages; p += 20 + int(rng() % 30))
            entry.chapterPages.append(p);
        int offset = 0;
        for (int p = 0; p <= pages; ++p) {
            entry.pageOffsets.append(offset);
            offset += 2000 + int(rng() % 600);
        }
        entries.append(entry);
    }
    return entries;
}

#endif
