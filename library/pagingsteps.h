#ifndef QUILLMERE_PAGINGSTEPS_H
#define QUILLMERE_PAGINGSTEPS_H

#include "library/bookindex.h"

#include <QtGlobal>

// How often a paging tells its progress.
constexpr qint64 kProgressStepBytes = 1 << 20;

// Where a paging of a book stands, the same for every way of paging: the
// index made so far, and which pages are searched for the chapter word.
// Pages 0 to 4 are never searched, and after a chapter is found the rest of
// its page is not: a page records at most one chapter, and the next page is
// searched again.
//   Paging paging;
//   do {
//       const bool search = paging.searchesNextPage();
//       ... read the page's 33 lines, calling chapterFound() once on a find ...
//       if (!paging.pageEndsAt(end, size)) break;
//       paging.report(end, size, progress);
//   } while (more to read);
class Paging
{
public:
    Paging()
    {
        index.pageOffsets.append(0);
        index.chapterPages.append(0);
    }

    // Called before each page is read: whether its lines are searched.
    bool searchesNextPage() { return --countdown <= 0; }

    void chapterFound()
    {
        index.chapterPages.append(page);
        countdown = 1;
    }

    // The page ends at `position` of a book of `size` bytes. False when the
    // position is lost (see endsUnreadably) and the index is closed.
    bool pageEndsAt(qint64 position, qint64 size)
    {
        if (endsUnreadably(index, position, size))
            return false;
        index.pageOffsets.append(static_cast<int>(position));
        ++page;
        return true;
    }

    void report(qint64 done, qint64 size, const IndexProgress &progress)
    {
        if (progress && done - reported >= kProgressStepBytes) {
            reported = done;
            progress(done, size);
        }
    }

    int pagesMade() const { return page; }

    BookIndex index;

private:
    int countdown = 6;
    int page = 0;
    qint64 reported = 0;
};

#endif
