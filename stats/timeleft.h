#ifndef QUILLMERE_TIMELEFT_H
#define QUILLMERE_TIMELEFT_H

// How long the rest of a chapter and of a book will take, from the seconds
// the reader spent on each page so far.
//
// A page's total is all its recorded visits added up, capped at 120 s, so a
// page left on screen during a break does not stretch every estimate. A
// book's pace is the mean of its timed pages' capped totals. Until 10 pages
// of the book are timed, the pages still missing to 10 count at the prior,
// the same mean over every other book's timed pages (75 s when nothing is
// timed at all), so the estimate moves from the prior to the book's own
// pace page by page.

#include <QList>
#include <QString>

#include <vector>

constexpr double kPageSecondsCap = 120;
constexpr int kPagesForOwnPace = 10;
// A page of about 1,700 characters (33 lines of a typical book) read at
// about 1,400 characters, some 250 words, a minute.
constexpr double kDefaultPageSeconds = 75;

// Timed pages and the sum of their capped totals.
struct PagePace {
    int timedPages = 0;
    double cappedSeconds = 0;

    void addPage(double totalSeconds);
    void add(const PagePace &other);
    // The mean seconds per timed page; 0 without one.
    double mean() const;
};

// The pace of the first `pages` rows of a page table (one row of visit
// durations per page, as the recorder and the ".stat" document keep them;
// a page whose row adds up to 0 was never timed). `pages` < 0: all rows.
PagePace paceOfPageTimes(const std::vector<std::vector<double>> &rows, int pages = -1);

// The pace of every ".stat" document in `statsFolder` except the one of
// `titleKey`: the prior of that book.
PagePace priorPaceInFolder(const QString &statsFolder, const QString &titleKey);

// The seconds a page of the book is expected to take.
double secondsPerPage(const PagePace &book, const PagePace &prior);

// The first chapter page after `page`, or `pageCount` when it is in the
// book's last chapter.
int chapterEndOf(const QList<int> &chapterPages, int page, int pageCount);

// Pages from `page` (included) to the chapter's and to the book's end.
struct PagesLeft {
    int chapter = 0;
    int book = 0;
};
PagesLeft pagesLeftOf(const QList<int> &chapterPages, int page, int pageCount);

// "8 min", "3 h 40 min", "2 h": minutes rounded to the nearest (half a
// minute up); "less than 1 min" from 0 to under a minute.
QString durationText(double seconds);

// "8 min left in chapter", "3 h 40 min left in book" as durationText
// gives the time; "less than 1 min left in chapter" under a minute,
// "nothing left in book" at 0.
enum class TimeLeftIn { Chapter, Book };
QString timeLeftText(double seconds, TimeLeftIn where);

#endif
