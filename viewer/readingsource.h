#ifndef QUILLMERE_READINGSOURCE_H
#define QUILLMERE_READINGSOURCE_H

#include "library/library.h"

#include <QObject>
#include <QString>

#include <optional>
#include <vector>

// The reading of the book open in the reader, as it stands now: the files
// hold it only once the reading period ends.
struct OpenReading {
    QString fileName; // the book's file name, as the library keeps it
    QString titleKey;
    // The journal line the period would get if it ended now; empty while
    // recording is off.
    QString journalLine;
    // The seconds of every visit of every page, as the ".stat" document
    // would hold them now.
    std::vector<std::vector<double>> pageTimes;
};

// What the statistics window knows of the books beyond the "stats" files:
// the library's figures of each book, and the reading the reader holds in
// memory. The reader hands one to every statistics window it opens; the
// window reads nothing of the library's files itself.
class ReadingSource : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // The book with this file name (letter case ignored), as the library
    // holds it; nothing for a book it does not know.
    virtual std::optional<BookFigures> figuresOf(const QString &fileName) const = 0;
    // The book open in the reader, if any.
    virtual std::optional<OpenReading> openReading() const { return std::nullopt; }
    // Writes the page visits that wait in memory into the visit database,
    // before the window reads it.
    virtual void saveWaitingVisits() {}
};

// The books of a library, none of them open.
class LibraryReading : public ReadingSource
{
    Q_OBJECT

public:
    explicit LibraryReading(const library &books, QObject *parent = nullptr) : ReadingSource(parent), books(books) {}
    std::optional<BookFigures> figuresOf(const QString &fileName) const override { return books.figuresOf(fileName); }

private:
    const library &books;
};

#endif
