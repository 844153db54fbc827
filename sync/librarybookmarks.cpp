/*
 * Works on the bookmark lines as values, each found by the MD5 of its book, and keeps file access
 * apart from that. updateBookmarksSync reads the file, hands its lines to a change function, such
 * as one built on withBookmarkSaved or withLibraryBookmarks, and writes the answer back. Those two
 * return `kept` itself when they have nothing to add, so the comparison at the end spares the
 * write.
 */
#include "sync/librarybookmarks.h"

#include "common/textfile.h"
#include "stats/visitdb.h"

#include <QFileInfo>

#include <algorithm>

namespace {
// The set time is left out on purpose: page 12 of 300 set again later is the same place, while
// page 12 of 310 is another. "utf-8" and "UTF-8" count as one encoding.
bool samePlace(const SyncedBookmark &a, const SyncedBookmark &b)
{
    return a.page == b.page && a.pageCount == b.pageCount && a.encoding.compare(b.encoding, Qt::CaseInsensitive) == 0;
}

// The pointer looks into `kept`, so it holds only while that vector lives unchanged.
const SyncedBookmark *lineOf(const std::vector<SyncedBookmark> &kept, const QString &md5)
{
    const auto found =
        std::find_if(kept.cbegin(), kept.cend(), [&md5](const SyncedBookmark &line) { return line.md5 == md5; });
    return found == kept.cend() ? nullptr : &*found;
}
} // namespace

std::vector<SyncedBookmark> withBookmarkSaved(const std::vector<SyncedBookmark> &kept, const SyncedBookmark &saved)
{
    const SyncedBookmark *line = lineOf(kept, saved.md5);
    if (line && samePlace(*line, saved))
        return kept;
    // With the old line dropped first, the merge has no second line of this book to weigh against
    // the saved one, even if the old one has the later set time.
    std::vector<SyncedBookmark> changed;
    std::copy_if(kept.cbegin(), kept.cend(), std::back_inserter(changed),
                 [&saved](const SyncedBookmark &other) { return other.md5 != saved.md5; });
    return mergeBookmarks(changed, {saved});
}

std::vector<SyncedBookmark> withLibraryBookmarks(const std::vector<SyncedBookmark> &kept,
                                                 const std::vector<SyncedBookmark> &library)
{
    std::vector<SyncedBookmark> missing;
    for (const SyncedBookmark &book : library) {
        // The second test keeps the first of two library books with the same MD5.
        if (!lineOf(kept, book.md5) && !lineOf(missing, book.md5))
            missing.push_back(book);
    }
    return missing.empty() ? kept : mergeBookmarks(kept, missing);
}

std::optional<int> syncedPageToOpen(const std::vector<SyncedBookmark> &kept, const QString &md5,
                                    const QByteArray &encoding, int pageCount, std::optional<int> libraryPage)
{
    const std::optional<SyncedBookmark> line = syncedBookmarkOf(kept, md5, encoding, pageCount);
    if (!line || (libraryPage && *libraryPage == line->page))
        return std::nullopt;
    return line->page;
}

std::optional<SyncedBookmark> bookmarkOfFile(const QString &path, int page, int pageCount,
                                             const QByteArray &encoding, qint64 setAt)
{
    const QString md5 = partialMd5(path);
    if (md5.isEmpty())
        return std::nullopt;
    const QString name = QFileInfo(path).fileName();
    // "Emma.fb2.zip" gives "Emma"; without a dot indexOf gives -1, and left(-1) is the whole name.
    return SyncedBookmark{md5, setAt, page, pageCount, encoding, name.left(name.indexOf(QLatin1Char('.')))};
}

Result<std::vector<SyncedBookmark>> readBookmarksSync(const QString &path)
{
    const Result<QByteArray> bytes = readWholeFile(path);
    if (!bytes) {
        // No file reads as no lines, so the first update can create it. Other failures must stay
        // failures, or an update would write over lines it could not read.
        if (bytes.failure().cause == Failure::Cause::NotFound)
            return std::vector<SyncedBookmark>();
        return bytes.failure();
    }
    Result<std::vector<SyncedBookmark>> lines = parseBookmarksSync(*bytes);
    if (!lines) {
        // The parser sees bytes alone, so the path is put in here.
        Failure failure = lines.failure();
        failure.file = path;
        failure.namesFile = true;
        return failure;
    }
    return lines;
}

Result<> updateBookmarksSync(
    const QString &path,
    const std::function<std::vector<SyncedBookmark>(const std::vector<SyncedBookmark> &)> &change)
{
    const Result<std::vector<SyncedBookmark>> kept = readBookmarksSync(path);
    if (!kept)
        return kept.failure();
    const std::vector<SyncedBookmark> changed = change(*kept);
    if (changed == *kept)
        return Done();
    return replaceFile(path, formatBookmarksSync(changed));
}
