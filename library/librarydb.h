#ifndef QUILLMERE_LIBRARYDB_H
#define QUILLMERE_LIBRARYDB_H

#include <QByteArray>
#include <QList>
#include <QString>

// "library.db" (UTF-8): one block of five lines per book, nothing between
// blocks:
//   title
//   location (ends in "/")
//   bookmark
//   chapter pages, each followed by ","  (an empty list is an empty line)
//   page positions, each followed by ","
// Numbers that do not parse read as 0; a block cut short reads the missing
// lines as empty.
struct LibraryDbEntry {
    QString title;
    QString location;
    int bookmark = 0;
    QList<int> chapterPages;
    QList<int> pageOffsets;

    bool operator==(const LibraryDbEntry &other) const;
};

QString libraryDbFileName();

// Line ends as a text stream reads them: "\n" or "\r\n"; a lone "\r" is
// part of its line.
QList<LibraryDbEntry> parseLibraryDb(const QByteArray &text);

// An entry whose title or location holds a line feed would split into more
// than five lines and shift every block after it, and one that ends in a
// carriage return would lose it to the line end: either is left out.
QByteArray formatLibraryDb(const QList<LibraryDbEntry> &entries);
bool isStorableInLibraryDb(const LibraryDbEntry &entry);

QString formatIntList(const QList<int> &values);

#endif
