#ifndef QUILLMERE_STATISTICS_H
#define QUILLMERE_STATISTICS_H

#include "common/failure.h"

#include <QCoreApplication>
#include <QString>

#include <ctime>
#include <memory>
#include <vector>

class VisitLog;

// The reading-statistics recorder of the open book: times every page on
// screen, keeps up to twelve durations per page across reading periods, and
// writes the journal line, the ".stat" document and the ".interest" and
// ".rating" records into the "stats" folder.
class statistics
{
    Q_DECLARE_TR_FUNCTIONS(statistics)

public:
    statistics(QString title, int pageRows, int linesPerPage);
    ~statistics();

    statistics(const statistics &) = delete;
    statistics &operator=(const statistics &) = delete;

    // Horizontal positions of the selections made on each line of the page on
    // screen; the reader window appends to it directly.
    std::vector<std::vector<int>> line_selections;

    // What went wrong with the "stats" folder or its files, for the window
    // to show. The recorder itself shows nothing.
    FailureReport failures;

    void startPage(int page);
    // Stores the visit's seconds (2 or more) and ends its timing: a second
    // call before the next startPage stores nothing.
    void endPage(int page);
    void disableStats();
    void enableStats();

    void openJournal();
    void closeJournal();
    void loadStatsDocument();
    void generateStatsDocument();
    void reviewed(int page);
    void usrsrating(int rating);
    // The book's latest rating in its ".rating" record, 0 when it has none.
    // Reads only.
    int latestRating() const;

    // The visit database (stats/visitlog.h): the book's file, which tells it
    // from other books, and writing the visits that wait (every 50 page
    // turns and the recorder's end do it too). Its one problem of a reading
    // period goes to `failures`.
    void setBookFile(const QString &path);
    bool saveVisits();

    // Read access for the window and the tests.
    bool isDisabled() const { return disabled; }
    QString titleKey() const { return title_key; }
    QString statsFolder() const { return stats_loc ? *stats_loc : QString(); }
    int pagesViewed() const { return pages_viewed ? *pages_viewed : 0; }
    const std::vector<std::vector<double>> &pageTimes() const { return page_times; }
    // The journal line the reading period would get if it ended now; empty
    // when it would get none.
    QString journalLineSoFar() const;

private:
    QString fileInStats(const QString &name) const;
    void appendToStats(const QString &name, const QString &text);
    void fail(const QString &operation, const QString &file, const QString &reason, Failure::Shown shown,
              bool namesFile = false);
    void reportVisitLogProblem();

    QString *stats_loc = nullptr;
    QString title_key;
    QString *journal_line = nullptr;
    int *pages_viewed = nullptr;
    int page_count = 0;
    std::vector<std::vector<double>> page_times;
    // -1 while no visit is being timed: before the first page and after
    // recording is switched back on, until the next startPage.
    int time_slot = -1;
    int timed_page = -1; // the page the running timing belongs to
    time_t page_start = 0;
    double page_start_asleep = 0; // Clock::asleep() when the page was shown
    bool disabled = false;
    std::unique_ptr<VisitLog> visit_log;
};

#endif
