#include "stats/statistics.h"

#include "common/textfile.h"
#include "common/folders.h"
#include "stats/clock.h"
#include "stats/statsformats.h"
#include "stats/visitlog.h"

#include <QFileInfo>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace {
constexpr int kSlotsPerPage = 12;
// Visits shorter than this are the reader paging through, not reading.
constexpr double kShortestVisit = 2.0;
} // namespace

statistics::statistics(QString title, int pageRows, int linesPerPage)
{
    const DataFolder folder = findOrCreateDataFolder(QStringLiteral("stats"), kStatsFolderTries);
    if (folder.usable)
        stats_loc = new QString(folder.path);
    else
        // Without a folder of its own the recorder writes nowhere rather
        // than into whatever folder the search stopped at.
        fail(tr("Creating stats folder"), folder.path + QStringLiteral("stats"), tr("The folder could not be created"),
             Failure::Shown::Operation);
    title_key = titleKeyOf(title);
    page_count = std::max(pageRows, 0);
    page_times.assign(page_count, std::vector<double>(kSlotsPerPage, 0.0));
    line_selections.assign(std::max(linesPerPage, 0), std::vector<int>());
    // The last page row is the empty page after the book's end.
    if (stats_loc)
        visit_log = std::make_unique<VisitLog>(*stats_loc, title_key, page_count - 1, Clock::now());
    openJournal();
    loadStatsDocument();
}

statistics::~statistics()
{
    // What was recorded while recording was on is kept even when recording
    // is off at the end of the period: the durations, and the journal line
    // with the pages shown while on. A period recorded wholly off (no page
    // shown while on) writes nothing.
    if (disabled && pagesViewed() > 0)
        disabled = false;
    if (!disabled) {
        // Before the ".stat" rewrite: a database built now takes its history
        // from the document as it stood before this reading period.
        saveVisits();
        generateStatsDocument();
        closeJournal();
    }
    delete stats_loc;
    delete journal_line;
    delete pages_viewed;
}

void statistics::startPage(int page)
{
    if (disabled)
        return;
    if (page < 0 || page >= page_count) {
        time_slot = -1; // not a page of this book: nothing to time
        return;
    }
    const time_t now = Clock::now();
    page_start = now;
    timed_page = page;
    page_start_asleep = Clock::asleep();
    if (pages_viewed)
        ++*pages_viewed;
    const std::vector<double> &row = page_times[page];
    time_slot = -1;
    for (int j = 0; j < kSlotsPerPage; ++j) {
        if (row[j] == 0) {
            time_slot = j;
            break;
        }
    }
    if (time_slot < 0) {
        // A full row: this visit replaces one of the twelve at random.
        std::srand(static_cast<unsigned>(now));
        time_slot = std::rand() % kSlotsPerPage;
    }
}

void statistics::endPage(int page)
{
    if (disabled)
        return;
    reviewed(page);
    if (time_slot < 0 || page < 0 || page >= page_count)
        return;
    // The time the machine slept with the page open (a closed laptop lid) was
    // not spent reading it; it is taken off in whole seconds, so durations
    // stay whole as the stored ones are.
    const double seconds = std::difftime(Clock::now(), page_start) - std::round(Clock::asleep() - page_start_asleep);
    const int slot = time_slot;
    // The timing is over: a page left on screen after it ended (a number out
    // of bounds in the page field) must not be credited again, with the time
    // since, when it is finally left.
    time_slot = -1;
    if (seconds >= kShortestVisit) {
        page_times[page][slot] = seconds;
        if (visit_log)
            visit_log->add(page, page_start, int(std::min(seconds, double(INT_MAX))));
    }
    if (visit_log) {
        visit_log->pageTurned();
        reportVisitLogProblem();
    }
}

void statistics::disableStats()
{
    // The page on screen was read while recording was on, up to now: it is
    // credited as if it had been left at the switch.
    if (!disabled && time_slot >= 0)
        endPage(timed_page);
    disabled = true;
}

void statistics::enableStats()
{
    if (!disabled)
        return;
    disabled = false;
    // The page on screen was started while recording was off (or the timing
    // belongs to an earlier page), and the positions were gathered while off:
    // credit nothing until the next startPage.
    time_slot = -1;
    for (std::vector<int> &positions : line_selections)
        positions.clear();
}

void statistics::openJournal()
{
    if (disabled || !stats_loc)
        return;
    delete journal_line;
    journal_line = new QString(journalLineOpening(title_key, timeText(Clock::now())));
    delete pages_viewed;
    pages_viewed = new int(0);
}

QString statistics::journalLineSoFar() const
{
    // As the end of the period would write it: nothing for a period
    // recorded wholly off.
    if (!stats_loc || !journal_line || (disabled && pagesViewed() == 0))
        return QString();
    return *journal_line + journalLineClosing(timeText(Clock::now()), pagesViewed());
}

void statistics::closeJournal()
{
    if (disabled || !stats_loc || !journal_line)
        return;
    *journal_line += journalLineClosing(timeText(Clock::now()), pagesViewed());
    appendToStats(QStringLiteral("journal.log"), *journal_line + QLatin1Char('\n'));
}

void statistics::loadStatsDocument()
{
    if (disabled || !stats_loc)
        return;
    const QString path = fileInStats(title_key + QStringLiteral(".stat"));
    const Result<QString> text = readTextFile(path);
    if (!text) {
        fail(tr("Loading new Stats file"), path, text.failure().reason, Failure::Shown::Operation);
        return;
    }
    page_times = parseStatDocument(*text, page_count).rows;
}

void statistics::generateStatsDocument()
{
    if (disabled || !stats_loc)
        return;
    const QString path = fileInStats(title_key + QStringLiteral(".stat"));
    // Lines past this book's pages belong to a longer book with the same key;
    // they are read again now so that the rewrite keeps them.
    QString old;
    if (QFileInfo::exists(path)) {
        const Result<QString> read = readTextFile(path);
        if (!read) {
            fail(tr("Reading the statistics document"), path, read.failure().reason, Failure::Shown::Reason, true);
            return;
        }
        old = *read;
    }
    const QStringList extraLines = parseStatDocument(old, page_count).extraLines;
    const Result<> written = replaceTextFile(path, formatStatDocument(page_times, extraLines));
    if (!written)
        fail(tr("Writing the statistics document"), path, written.failure().reason, Failure::Shown::Reason, true);
}

void statistics::reviewed(int page)
{
    if (disabled || !stats_loc)
        return;
    // Opened even with nothing to write, so the record exists once a page
    // has been ended.
    appendToStats(title_key + QStringLiteral(".interest"), formatInterestEntries(page, line_selections));
    for (std::vector<int> &positions : line_selections)
        positions.clear();
}

void statistics::usrsrating(int rating)
{
    // 0 is the "no rating" item; a cleared rating box reports -1.
    if (disabled || rating < 1 || rating > 5 || !stats_loc)
        return;
    appendToStats(title_key + QStringLiteral(".rating"), formatRatingLine(Clock::now(), rating));
}

void statistics::setBookFile(const QString &path)
{
    if (visit_log)
        visit_log->setBookFile(path);
}

bool statistics::saveVisits()
{
    // Like the other files, a reading period that ends with recording off
    // writes nothing more.
    if (disabled || !visit_log)
        return true;
    const bool written = visit_log->write();
    reportVisitLogProblem();
    return written;
}

void statistics::reportVisitLogProblem()
{
    const QString problem = visit_log->takeProblem();
    if (!problem.isEmpty())
        fail(tr("Writing the reading statistics database"), visit_log->databasePath(), problem,
             Failure::Shown::Reason);
}

int statistics::latestRating() const
{
    if (!stats_loc)
        return 0;
    const Result<QString> text = readTextFile(fileInStats(title_key + QStringLiteral(".rating")));
    return text ? latestRatingOf(*text) : 0;
}

QString statistics::fileInStats(const QString &name) const
{
    return *stats_loc + name;
}

void statistics::appendToStats(const QString &name, const QString &text)
{
    const QString path = fileInStats(name);
    // The journal, ".interest" and ".rating" share one box text.
    const Result<> appended = appendTextFile(path, text);
    if (!appended)
        fail(tr("Writing in journal"), path, appended.failure().reason, Failure::Shown::Operation, true);
}

void statistics::fail(const QString &operation, const QString &file, const QString &reason, Failure::Shown shown,
                      bool namesFile)
{
    failures.add(Failure{operation, file, reason, shown, namesFile});
}
