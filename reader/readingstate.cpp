#include "reader/readingstate.h"

#include "reader/quillmere.h"

_current_book *book = nullptr;
library *lib = nullptr;
QString *lib_loc = nullptr;
statistics *stats = nullptr;
QString *search = nullptr;
std::vector<QString> highlight;

namespace {
struct Owned {
    // The recorder first: it goes before the library at the end.
    std::unique_ptr<statistics> recorder;
    std::unique_ptr<_current_book> record;
    std::unique_ptr<QString> startFolder;
    std::unique_ptr<QString> chosenLocation;
    std::unique_ptr<QString> chosenTitle;
    std::unique_ptr<library> books;
    std::unique_ptr<QString> booksFolder;
    std::unique_ptr<QString> searchMode;
};

// Freed after main() returns, so that leak checkers report only real leaks.
Owned owned;
} // namespace

void ReadingState::begin(const QString &booksFolder)
{
    end();
    owned.booksFolder = std::make_unique<QString>(booksFolder);
    owned.books = std::make_unique<library>(booksFolder);
    owned.searchMode = std::make_unique<QString>(QStringLiteral("Pages"));
    owned.record = std::make_unique<_current_book>();
    owned.startFolder = std::make_unique<QString>(booksFolder);
    owned.record->location = owned.startFolder.get();
    lib_loc = owned.booksFolder.get();
    lib = owned.books.get();
    search = owned.searchMode.get();
    book = owned.record.get();
}

void ReadingState::chooseFile(const QString &location, const QString &title)
{
    // The strings chosen before may still be the record's: they go once
    // the record points at the new ones.
    std::unique_ptr<QString> previousLocation = std::move(owned.chosenLocation);
    std::unique_ptr<QString> previousTitle = std::move(owned.chosenTitle);
    owned.chosenLocation = std::make_unique<QString>(location);
    owned.chosenTitle = std::make_unique<QString>(title);
    book->location = owned.chosenLocation.get();
    book->title = owned.chosenTitle.get();
}

void ReadingState::setRecorder(std::unique_ptr<statistics> recorder)
{
    stats = nullptr;
    owned.recorder = std::move(recorder);
    stats = owned.recorder.get();
}

void ReadingState::end()
{
    setRecorder(nullptr);
    if (book && lib)
        lib->closeBook(book);
    book = nullptr;
    owned.record.reset();
    owned.startFolder.reset();
    owned.chosenLocation.reset();
    owned.chosenTitle.reset();
    highlight.clear();
}
