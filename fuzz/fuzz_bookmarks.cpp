#include "library/bookmarksync.h"

#include <cstdint>
#include <cstdlib>

// "bookmarks.sync" as the sync reads it, from this computer and from the
// server: what is read is written back and read the same; a merge keeps
// one bookmark a book, and merging it again changes nothing.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    const Result<std::vector<SyncedBookmark>> parsed = parseBookmarksSync(bytes);
    if (!parsed) {
        if (parsed.failure().cause != Failure::Cause::Foreign || mergeBookmarksSyncFiles(QByteArray(), bytes))
            std::abort();
        return 0;
    }
    const QByteArray written = formatBookmarksSync(*parsed);
    const Result<std::vector<SyncedBookmark>> again = parseBookmarksSync(written);
    if (!again || !(*again == *parsed))
        std::abort();
    const std::vector<SyncedBookmark> merged = mergeBookmarks(*parsed, *parsed);
    for (size_t i = 1; i < merged.size(); ++i) {
        if (!(merged[i - 1].md5 < merged[i].md5))
            std::abort();
    }
    if (!(mergeBookmarks(merged, *parsed) == merged))
        std::abort();
    const Result<QByteArray> files = mergeBookmarksSyncFiles(bytes, written);
    if (!files || *files != formatBookmarksSync(merged))
        std::abort();
    return 0;
}
