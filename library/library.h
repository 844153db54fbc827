#ifndef QUILLMERE_LIBRARY_H
#define QUILLMERE_LIBRARY_H

#include "common/failure.h"
#include "library/bookindex.h"
#include "library/encodingchoices.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QList>
#include <QString>
#include <QTextStream>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The record of one book. It serves both as the open-book record and as a
// library entry. Copying a record shares what its pointers refer to (strings,
// file, stream, page counter) and copies the two lists, so the open book and
// its library entry share one page counter: the page on screen is the
// bookmark. A record owns nothing behind its pointers: a book's objects
// belong to the library (see library::addEntry), and the open-book
// record's own strings, before a book is open, to the reader's state.
struct _current_book {
    QString *location = nullptr;      // folder of the book file, ending in "/"
    QString *title = nullptr;         // file name: the book's key in the library
    QFile *file = nullptr;
    QTextStream *stream = nullptr;    // null while no book is open
    int *page = nullptr;              // current page, from 0: the bookmark
    QList<int> page_offsets;          // n + 1 file positions for n pages
    QList<int> chapter_pages;         // pages on which chapters begin, from 0
    QByteArray encoding;              // what the pages were made and are read in
};

// What the library holds of a book, as values: for the statistics window,
// which reads the library only through this.
struct BookFigures {
    QString filePath;
    QByteArray encoding; // chosen by hand or read in this run; empty: to be detected
    int page = 0;        // the bookmark: the page on screen for the open book
    QList<int> chapterPages;
    QList<int> pageOffsets;
};

// All books the reader has opened, kept in "library.db" in the books folder.
class library
{
    Q_DECLARE_TR_FUNCTIONS(library)

public:
    explicit library(QString booksFolder);
    ~library();
    library(const library &) = delete;
    library &operator=(const library &) = delete;

    // One record per book. What their pointers point at (the strings, the
    // file, the page counter and the stream of the book's latest opening)
    // is made by addEntry and freed with the library, never elsewhere.
    QList<_current_book> entries;

    // Appends a book, with objects of its own, and returns its record.
    _current_book &addEntry(const QString &location, const QString &title, int bookmark);

    // What went wrong while "library.db" or a book file was opened or
    // written, for the window to show. The library itself shows nothing.
    FailureReport failures;

    // How a book new to the library, or changed since it was indexed, is
    // indexed. The window sets one that tells the user first and shows the
    // progress; without one the book is indexed silently.
    std::function<BookIndex(QFile &file, const QByteArray &encoding)> indexer;

    void load_database(QString booksFolder);
    void save_bookinfo_to_database(QString booksFolder);
    // The same, telling the caller what went wrong instead of `failures`.
    Result<> saveDatabase(const QString &booksFolder);

    void index_book(_current_book *record);
    void init_book(_current_book *record);
    void loadbook(int index, _current_book *record);
    void closeBook(_current_book *record);

    // Index of the first entry whose title equals `title` ignoring case, or -1.
    int findEntry(const QString &title) const;

    // The book of the first entry with that file name, letter case ignored.
    std::optional<BookFigures> figuresOf(const QString &title) const;

    // The encodings chosen by hand, kept in "library.encodings" beside
    // "library.db" (read with it).
    QList<EncodingChoice> encodingChoices;

    // What the open book is read in: the encoding chosen for it, otherwise
    // the one detected in its first bytes.
    QByteArray readingEncoding(const _current_book &record) const;

    // The encoding chosen by hand for the book file `location` + `title`,
    // or empty.
    QByteArray chosenEncodingFor(const QString &location, const QString &title) const;

    // Keeps `encoding` as the choice for the book file `location` + `title`
    // (empty: detect it again), under its path, in memory only.
    void keepEncodingChoice(const QString &location, const QString &title, const QByteArray &encoding);

    // The same, and writes "library.encodings". A failure when the file
    // could not be written (or could not be read at start, so that writing
    // would lose the choices it holds); the choice holds for this run all
    // the same.
    Result<> chooseEncoding(const QString &booksFolder, const QString &location, const QString &title,
                            const QByteArray &encoding);

    // The entry that the book file `location` + `title` is: the entry of that
    // very file, or else the first one of the same name (letter case ignored)
    // whose own file is gone, which the chosen file then is (a moved book).
    // -1 when the file is a book of its own, new to the library.
    int findEntryForFile(const QString &location, const QString &title) const;
    // Points entry `index` at the book file `location` + `title`, where its
    // book now lies. Its bookmark and lists stay; they are checked against
    // the file when the book is opened.
    // A choice of encoding kept under its old path goes with it, and is
    // written with "library.db".
    void moveEntry(int index, const QString &location, const QString &title);

private:
    struct BookObjects;
    // A new stream on the book's file, owned with the book's objects; the
    // stream of an earlier opening is freed.
    QTextStream *openStream(_current_book &entry);

    std::vector<std::unique_ptr<BookObjects>> books;
    bool encodingChoicesMoved = false;
    bool encodingChoicesUnreadable = false;
};

#endif
