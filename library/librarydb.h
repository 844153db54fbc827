#ifndef QUILLMERE_LIBRARYDB_H
#define QUILLMERE_LIBRARYDB_H

#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QString>

#include <vector>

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

// A list line of "library.db" (line 4 or 5): its values, or its bytes as
// the file holds them, read only when the values are asked for. A library
// of thousands of long books is tens of megabytes of page positions, and
// at start only the bookmarks are needed.
class LibraryDbList
{
public:
    LibraryDbList() = default;
    explicit LibraryDbList(const QList<int> &values);
    // The bytes from `begin` to `end` of `text`, the line without its end;
    // `text` is shared, not copied.
    static LibraryDbList stored(const QByteArray &text, int begin, int end);

    // Whether the values are still the file's bytes, unread.
    bool isStored() const { return fromText; }
    QList<int> values() const;
    // The line as the writer writes the values, without its line end: the
    // stored bytes themselves when they are written that way already.
    void appendTo(QByteArray &out) const;
    int sizeEstimate() const;

private:
    QList<int> parsed;
    QByteArray text;
    int begin = 0;
    int end = 0;
    bool fromText = false;
};

// A block to write.
struct LibraryDbBlock {
    QString title;
    QString location;
    int bookmark = 0;
    LibraryDbList chapterPages;
    LibraryDbList pageOffsets;
};

// Where a list line lies in the file, its line end left out; `begin` < 0
// for a line that a block cut short is missing.
struct LibraryDbLine {
    qint64 begin = -1;
    qint64 end = -1;
};

// A block as read at start: its short lines, and where its list lines lie.
struct LibraryDbHead {
    QString title;
    QString location;
    int bookmark = 0;
    LibraryDbLine chapterPages;
    LibraryDbLine pageOffsets;
};

QString libraryDbFileName();

// Line ends as a text stream reads them: "\n" or "\r\n"; a lone "\r" is
// part of its line.
// Reads `file` from its start, `chunkBytes` at a time into one buffer:
// the list lines are only passed over, so that what is kept of them is
// their place, and the file's bytes go through the cache once.
std::vector<LibraryDbHead> readLibraryDbHeads(QIODevice &file, int chunkBytes = 1 << 20);
// A list line found by readLibraryDbHeads, from `bytes`, the file's content
// from position `from` on.
LibraryDbList storedLibraryDbList(const QByteArray &bytes, qint64 from, LibraryDbLine line);
QList<LibraryDbEntry> parseLibraryDb(const QByteArray &text);

// An entry whose title or location holds a line feed would split into more
// than five lines and shift every block after it, and one that ends in a
// carriage return would lose it to the line end: either is left out.
QByteArray formatLibraryDbBlocks(const std::vector<LibraryDbBlock> &blocks);
QByteArray formatLibraryDb(const QList<LibraryDbEntry> &entries);
bool isStorableInLibraryDb(const QString &title, const QString &location);
bool isStorableInLibraryDb(const LibraryDbEntry &entry);

QString formatIntList(const QList<int> &values);

#endif
