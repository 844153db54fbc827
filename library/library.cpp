#include "library/library.h"

#include "library/bookcheck.h"
#include "library/bookencoding.h"
#include "library/bookindex.h"
#include "library/bookpages.h"
#include "library/librarydb.h"
#include "common/textfile.h"

#include <utility>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {
// The box shows the system's reason for these.
// A failed write names its file.
Failure failureOf(const QString &operation, const QString &file, const QString &reason, bool namesFile = false)
{
    return Failure{operation, file, reason, Failure::Shown::Reason, namesFile};
}

LibraryDbEntry toDbEntry(const _current_book &record)
{
    LibraryDbEntry entry;
    entry.title = record.title ? *record.title : QString();
    entry.location = record.location ? *record.location : QString();
    entry.bookmark = record.page ? *record.page : 0;
    entry.chapterPages = record.chapter_pages;
    entry.pageOffsets = record.page_offsets;
    return entry;
}

// The page whose bytes hold `position`: the last that begins at or before it.
int pageHolding(const QList<int> &pageOffsets, qint64 position)
{
    const auto after = std::upper_bound(pageOffsets.begin(), pageOffsets.end(), position);
    return std::max(0, int(after - pageOffsets.begin()) - 1);
}
} // namespace

// What an entry's pointers point at. Made when the book enters the library,
// freed with the library; the open-book record only borrows them.
struct library::BookObjects {
    BookObjects(const QString &folder, const QString &name, int bookmark)
        : location(folder), title(name), file(folder + name), page(bookmark)
    {
    }
    QString location;
    QString title;
    QFile file;
    int page;
    std::unique_ptr<QTextStream> stream; // of the book's latest opening
};

library::library(QString booksFolder)
{
    load_database(booksFolder);
}

library::~library() = default;

_current_book &library::addEntry(const QString &location, const QString &title, int bookmark)
{
    books.push_back(std::make_unique<BookObjects>(location, title, bookmark));
    BookObjects &objects = *books.back();
    _current_book record;
    record.location = &objects.location;
    record.title = &objects.title;
    record.file = &objects.file;
    record.page = &objects.page;
    entries.append(record);
    return entries.last();
}

QTextStream *library::openStream(_current_book &entry)
{
    for (const std::unique_ptr<BookObjects> &objects : books) {
        if (&objects->file == entry.file) {
            objects->stream = std::make_unique<QTextStream>(&objects->file);
            return objects->stream.get();
        }
    }
    return nullptr;
}

void library::load_database(QString booksFolder)
{
    const QString path = booksFolder + libraryDbFileName();
    QFile file(path);
    // Opening for writing too creates the file on the first start.
    if (!file.open(QIODevice::ReadWrite)) {
        failures.add(failureOf(tr("Loading the library"), path, file.errorString(), true));
        return;
    }
    const QList<LibraryDbEntry> stored = parseLibraryDb(file.readAll());
    // A missing choices file leaves every book to detection. One that cannot
    // be read does too, and is never written over in this run.
    const Result<QByteArray> choices = readWholeFile(booksFolder + encodingChoicesFileName());
    if (choices)
        encodingChoices = parseEncodingChoices(*choices);
    else if (choices.failure().cause != Failure::Cause::NotFound) {
        encodingChoicesUnreadable = true;
        failures.add(failureOf(tr("Loading the library"), choices.failure().file, choices.failure().reason, true));
    }
    for (const LibraryDbEntry &entry : stored) {
        _current_book &record = addEntry(entry.location, entry.title, entry.bookmark);
        record.chapter_pages = entry.chapterPages;
        record.page_offsets = entry.pageOffsets;
    }
}

void library::save_bookinfo_to_database(QString booksFolder)
{
    const Result<> saved = saveDatabase(booksFolder);
    if (!saved)
        failures.add(saved.failure());
}

Result<> library::saveDatabase(const QString &booksFolder)
{
    QList<LibraryDbEntry> stored;
    stored.reserve(entries.size());
    for (const _current_book &record : std::as_const(entries))
        stored.append(toDbEntry(record));
    const QString path = booksFolder + libraryDbFileName();
    const Result<> saved = replaceFile(path, formatLibraryDb(stored));
    if (!saved)
        return failureOf(tr("Saving the library"), path, saved.failure().reason, true);
    if (encodingChoicesMoved && !encodingChoicesUnreadable) {
        const QString choices = booksFolder + encodingChoicesFileName();
        const Result<> moved = replaceFile(choices, formatEncodingChoices(encodingChoices));
        if (!moved)
            return failureOf(tr("Saving the library"), choices, moved.failure().reason, true);
        encodingChoicesMoved = false;
    }
    return Done{};
}

int library::findEntry(const QString &title) const
{
    for (int i = 0; i < entries.size(); ++i) {
        if (entries.at(i).title && entries.at(i).title->compare(title, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

std::optional<BookFigures> library::figuresOf(const QString &title) const
{
    const int index = findEntry(title);
    if (index < 0)
        return std::nullopt;
    const _current_book &entry = entries.at(index);
    BookFigures figures;
    figures.filePath = *entry.location + *entry.title;
    figures.encoding = chosenEncodingFor(*entry.location, *entry.title);
    if (figures.encoding.isEmpty())
        figures.encoding = entry.encoding;
    figures.page = entry.page ? *entry.page : 0;
    figures.chapterPages = entry.chapter_pages;
    figures.pageOffsets = entry.page_offsets;
    return figures;
}

QByteArray library::readingEncoding(const _current_book &record) const
{
    const QByteArray chosen = record.title && record.location ? chosenEncodingFor(*record.location, *record.title)
                                                              : QByteArray();
    if (!chosen.isEmpty())
        return chosen;
    return record.file ? detectFileEncoding(*record.file) : QByteArray("UTF-8");
}

QByteArray library::chosenEncodingFor(const QString &location, const QString &title) const
{
    return chosenEncodingForBook(encodingChoices, location, title);
}

void library::keepEncodingChoice(const QString &location, const QString &title, const QByteArray &encoding)
{
    // The other books of that name keep what an older line under the name
    // alone gave them.
    QStringList sameName;
    for (const _current_book &entry : std::as_const(entries)) {
        if (entry.title && entry.location && entry.title->compare(title, Qt::CaseInsensitive) == 0)
            sameName.append(*entry.location + *entry.title);
    }
    setEncodingChoiceForBook(encodingChoices, location, title, encoding, sameName);
}

Result<> library::chooseEncoding(const QString &booksFolder, const QString &location, const QString &title,
                                 const QByteArray &encoding)
{
    keepEncodingChoice(location, title, encoding);
    const QString path = booksFolder + encodingChoicesFileName();
    // Writing now would replace the choices that could not be read with
    // this one alone.
    if (encodingChoicesUnreadable)
        return failureOf(tr("Saving the encoding chosen"), path,
                         tr("the file could not be read when the reader started, so it is left as it is; the "
                            "choice holds until the reader is closed"),
                         true);
    const Result<> written = replaceFile(path, formatEncodingChoices(encodingChoices));
    if (!written)
        return failureOf(tr("Saving the encoding chosen"), path, written.failure().reason, true);
    encodingChoicesMoved = false;
    return Done{};
}

int library::findEntryForFile(const QString &location, const QString &title) const
{
    const QFileInfo chosen(location + title);
    int moved = -1;
    for (int i = 0; i < entries.size(); ++i) {
        const _current_book &entry = entries.at(i);
        if (!entry.title || !entry.location)
            continue;
        const QFileInfo stored(*entry.location + *entry.title);
        if (stored.absoluteFilePath() == chosen.absoluteFilePath() ||
            (stored.exists() && chosen.exists() && stored.canonicalFilePath() == chosen.canonicalFilePath()))
            return i;
        if (moved < 0 && entry.title->compare(title, Qt::CaseInsensitive) == 0 && !stored.exists())
            moved = i;
    }
    return moved;
}

void library::moveEntry(int index, const QString &location, const QString &title)
{
    _current_book &entry = entries[index];
    const QByteArray chosen = chosenEncoding(encodingChoices, *entry.location + *entry.title);
    if (!chosen.isEmpty()) {
        setEncodingChoice(encodingChoices, *entry.location + *entry.title, QByteArray());
        setEncodingChoice(encodingChoices, location + title, chosen);
        encodingChoicesMoved = true;
    }
    // The strings are the entry's own, shared with the open-book record.
    *entry.location = location;
    *entry.title = title;
    if (entry.file->isOpen())
        entry.file->close();
    entry.file->setFileName(location + title);
}

void library::index_book(_current_book *record)
{
    record->encoding = readingEncoding(*record);
    const BookIndex index = indexer ? indexer(*record->file, record->encoding) : pageBook(*record->file, record->encoding);
    record->page_offsets = index.pageOffsets;
    record->chapter_pages = index.chapterPages;
    record->stream->seek(0);
    record->stream->resetStatus();
}

void library::init_book(_current_book *record)
{
    const int known = record->title && record->location ? findEntryForFile(*record->location, *record->title) : -1;
    if (known >= 0) {
        loadbook(known, record);
        return;
    }
    // The new entry's objects take the place of the chosen names.
    _current_book &entry = addEntry(*record->location, *record->title, 0);
    record->location = entry.location;
    record->title = entry.title;
    record->file = entry.file;
    record->page = entry.page;
    if (!record->file->open(QIODevice::ReadOnly))
        failures.add(failureOf(tr("Opening the book"), record->file->fileName(), record->file->errorString()));
    record->stream = openStream(entry);
    index_book(record);
    entry.stream = record->stream;
    entry.page_offsets = record->page_offsets;
    entry.chapter_pages = record->chapter_pages;
    entry.encoding = record->encoding;
}

void library::loadbook(int index, _current_book *record)
{
    _current_book &entry = entries[index];
    record->file = entry.file;
    record->page = entry.page;
    record->title = entry.title;
    record->location = entry.location;
    record->chapter_pages.append(entry.chapter_pages);
    record->page_offsets.append(entry.page_offsets);

    const bool opened = record->file->isOpen() || record->file->open(QIODevice::ReadOnly);
    if (!opened)
        failures.add(failureOf(tr("Opening the book"), record->file->fileName(), record->file->errorString()));
    record->stream = openStream(entry);

    // Stored lists made under another reading (another encoding, the
    // toolkit's stream before the reader decoded books itself, a damaged
    // library.db, a book file changed since) would put pages in the wrong
    // places. Paging takes a few times as long as reading the file: the book
    // is paged again at each opening and the lists are replaced when they
    // differ, the bookmark going to the page that holds its old position.
    if (opened) {
        record->encoding = readingEncoding(*record);
        entry.encoding = record->encoding;
        BookIndex fresh = pageBook(*record->file, record->encoding);
        if (fresh.pageOffsets != record->page_offsets || fresh.chapterPages != record->chapter_pages) {
            // Damaged lists tell no position: the page number is kept then.
            const int page = *record->page;
            const bool positionKnown =
                page >= 0 && page < record->page_offsets.size()
                && isIndexConsistent(record->page_offsets, record->chapter_pages, record->file->size());
            // The user is told, as for a new book.
            if (indexer)
                fresh = indexer(*record->file, record->encoding);
            if (positionKnown)
                *record->page = pageHolding(fresh.pageOffsets, record->page_offsets.at(page));
            record->page_offsets = fresh.pageOffsets;
            record->chapter_pages = fresh.chapterPages;
            entry.page_offsets = fresh.pageOffsets;
            entry.chapter_pages = fresh.chapterPages;
        }
    }

    const int page = *record->page;
    if (page < 0 || page >= record->page_offsets.size())
        *record->page = 0;
    const int position = record->page_offsets.isEmpty() ? 0 : record->page_offsets.at(*record->page);
    if (!record->stream->seek(position) && opened) {
        record->stream->seek(0);
        *record->page = 0;
    }
}

void library::closeBook(_current_book *record)
{
    if (!record || !record->file)
        return;
    if (record->file->isOpen())
        record->file->close();
    // Each opening makes a new stream; the old one is never read again.
    if (record->stream) {
        for (_current_book &entry : entries) {
            if (entry.stream == record->stream)
                entry.stream = nullptr;
        }
        for (const std::unique_ptr<BookObjects> &objects : books) {
            if (objects->stream.get() == record->stream)
                objects->stream.reset();
        }
        record->stream = nullptr;
    }
    record->page_offsets.clear();
    record->chapter_pages.clear();
}
