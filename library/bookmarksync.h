#ifndef QUILLMERE_BOOKMARKSYNC_H
#define QUILLMERE_BOOKMARKSYNC_H

// "bookmarks.sync", beside "library.db" (whose format stays as it is): the
// bookmark of each book as the computers syncing through a server share it.
// The book is told by the partial MD5 of its file, not by its place, which
// differs from computer to computer. UTF-8, a first line naming the format,
// then one line per book, fields apart by tabs:
//   quillmere-bookmarks 1
//   <md5> <set at> <page> <page count> <encoding> <title key>
// "set at" is when the bookmark was set (Unix seconds); the page counts from
// 0 among the page count pages the book made when read in the encoding. The
// title key, last, may hold tabs; it is for a person reading the file.

#include "common/failure.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

struct SyncedBookmark {
    QString md5;
    qint64 setAt = 0;
    int page = 0;
    int pageCount = 0;
    QByteArray encoding;
    QString titleKey;

    bool operator==(const SyncedBookmark &other) const;
};

QString bookmarksSyncFileName();

// A file whose first line is not the format's is another program's or a
// later version's: Failure::Cause::Foreign. An empty file holds no
// bookmark. Lines of another form (an MD5 that is not 32 lower-case hex
// digits, a page outside the page count, a number that does not read) are
// left out.
Result<std::vector<SyncedBookmark>> parseBookmarksSync(const QByteArray &bytes);

// A bookmark whose encoding or title key holds a line break, or whose
// encoding holds a tab, cannot be written and is left out, as is one the
// parser would leave out.
QByteArray formatBookmarksSync(const std::vector<SyncedBookmark> &bookmarks);

// One bookmark per book, by MD5: the one set last; of two set at the same
// second, the one whose line sorts last, so that every computer keeps the
// same. In the order of the MD5s. Setting a bookmark here is a merge with
// it alone.
std::vector<SyncedBookmark> mergeBookmarks(const std::vector<SyncedBookmark> &local,
                                           const std::vector<SyncedBookmark> &server);

// The two files merged into the bytes of the merged file; the Failure of a
// file the parser refuses.
Result<QByteArray> mergeBookmarksSyncFiles(const QByteArray &local, const QByteArray &server);

// The synced bookmark of a book (one not yet opened here, say): only when
// its pages here are made in the same encoding (letter case aside) and are
// as many, so that the page is the same text.
std::optional<SyncedBookmark> syncedBookmarkOf(const std::vector<SyncedBookmark> &bookmarks, const QString &md5,
                                               const QByteArray &encoding, int pageCount);

#endif
