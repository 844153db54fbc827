#ifndef QUILLMERE_READINGSTATE_H
#define QUILLMERE_READINGSTATE_H

#include <QString>

#include <memory>

class statistics;

// Who owns the reader's shared state. The six globals of quillmere.h are
// defined with it and point at what it holds; nothing else makes or frees
// what they point at:
//   lib, lib_loc, search  made by begin(), kept until the program ends
//                         (a later begin(), in tests, replaces them)
//   book                  the open-book record: made by begin(), freed by
//                         end(); what its pointers point at belongs to the
//                         library once a book is open (library::addEntry),
//                         and before that to this state (the start folder,
//                         the names of the file chosen)
//   stats                 the open book's recorder, set by setRecorder()
//   highlight             a plain vector, emptied by end()
class ReadingState
{
public:
    // The library of `booksFolder` (ending in "/"), an open-book record with
    // no book open whose folder is the books folder, and "Pages".
    static void begin(const QString &booksFolder);

    // Points the open-book record at the chosen file's folder and name,
    // until opening the book points it at the library's own strings.
    static void chooseFile(const QString &location, const QString &title);

    // Makes `recorder` the open book's recorder; the one before is freed
    // first, which writes its files.
    static void setRecorder(std::unique_ptr<statistics> recorder);

    // Closes the open book and frees its record and the recorder.
    static void end();
};

#endif
