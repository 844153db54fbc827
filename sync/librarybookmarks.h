#ifndef QUILLMERE_LIBRARYBOOKMARKS_H
#define QUILLMERE_LIBRARYBOOKMARKS_H

// The library's bookmarks in "bookmarks.sync". This computer's line of a
// book is written whenever the reader saves the bookmark of the book it
// leaves, with the time it was set; a line that differs from the library's
// bookmark therefore came from another computer, later, and the book opens
// at its page.

#include "common/failure.h"
#include "library/bookmarksync.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

// `kept` with the bookmark just saved: a book whose line already holds that
// page (in the same paging) keeps its line and set time.
std::vector<SyncedBookmark> withBookmarkSaved(const std::vector<SyncedBookmark> &kept,
                                              const SyncedBookmark &saved);

// `kept` with a line for each book of the library that has none yet (one
// opened before the lines were kept), as given.
std::vector<SyncedBookmark> withLibraryBookmarks(const std::vector<SyncedBookmark> &kept,
                                                 const std::vector<SyncedBookmark> &library);

// The page a book opens at when a synced line says another than the
// library's: a book new to the library (`libraryPage` empty) takes the
// line's page; a known one takes it when it differs from its bookmark.
// Only a line of the same encoding and page count counts.
std::optional<int> syncedPageToOpen(const std::vector<SyncedBookmark> &kept, const QString &md5,
                                    const QByteArray &encoding, int pageCount, std::optional<int> libraryPage);

// The bookmark of the book file `path`, as "bookmarks.sync" keeps it;
// nothing when the file cannot be read.
std::optional<SyncedBookmark> bookmarkOfFile(const QString &path, int page, int pageCount,
                                             const QByteArray &encoding, qint64 setAt);

// The lines of the file at `path`; none when there is no file. A file of
// another form is its Failure.
Result<std::vector<SyncedBookmark>> readBookmarksSync(const QString &path);

// Reads the file at `path`, changes its lines by `change` and writes it
// back when they changed.
Result<> updateBookmarksSync(
    const QString &path,
    const std::function<std::vector<SyncedBookmark>(const std::vector<SyncedBookmark> &)> &change);

#endif
