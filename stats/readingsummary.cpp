/*
 * Works out a book's reading figures from two sources: the page table's rows of seconds give the
 * time read and the speed, while stored visits give the recent pace. The finish date joins them,
 * taking the seconds left from the caller and the sum that recentSecondsOf makes.
 */
#include "stats/readingsummary.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {
double totalOf(const std::vector<double> &row)
{
    return std::accumulate(row.begin(), row.end(), 0.0);
}
} // namespace

TimeRead timeReadOf(const std::vector<std::vector<double>> &rows, int pages)
{
    TimeRead read;
    // The table may have fewer rows than the book has pages, and a negative page count is taken as
    // 0.
    const int count = std::min(std::max(pages, 0), int(rows.size()));
    for (int page = 0; page < count; ++page) {
        const double seconds = totalOf(rows[page]);
        if (seconds > 0) {
            ++read.pages;
            read.seconds += seconds;
        }
    }
    return read;
}

std::optional<double> charactersPerMinuteOf(const std::vector<std::vector<double>> &rows, int pages,
                                            const std::function<qint64(int page)> &charactersOf)
{
    const int count = std::min(std::max(pages, 0), int(rows.size()));
    double seconds = 0;
    qint64 characters = 0;
    for (int page = 0; page < count; ++page) {
        const double total = totalOf(rows[page]);
        if (!(total > 0))
            continue;
        const qint64 onPage = charactersOf(page);
        // Leaving out just this page would give a speed for part of the reading, so one unknown
        // page withholds the figure.
        if (onPage < 0)
            return std::nullopt;
        seconds += total;
        characters += onPage;
    }
    if (!(seconds > 0))
        return std::nullopt;
    return characters / (seconds / 60);
}

qint64 recentSecondsOf(const std::vector<VisitDatabase::StoredVisit> &visits, qint64 now)
{
    const qint64 since = now - qint64(kPaceDays) * 24 * 60 * 60;
    qint64 seconds = 0;
    for (const VisitDatabase::StoredVisit &visit : visits) {
        // A visit exactly 14 days old is out and one starting right now is in; visits dated after
        // `now` do not count.
        if (visit.start > since && visit.start <= now)
            seconds += visit.duration;
    }
    return seconds;
}

std::optional<QDate> finishDateOf(double secondsLeft, qint64 recentSeconds, const QDate &today)
{
    if (!(secondsLeft > 0))
        return today;
    if (recentSeconds <= 0)
        return std::nullopt;
    // 25200 recent seconds make 1800 a day; with 4000 left, 2.2 days round up to 3, and the date
    // is today plus 2.
    const double daily = double(recentSeconds) / kPaceDays;
    const double days = std::ceil(secondsLeft / daily);
    // Far beyond any calendar: no date.
    if (days > 100000)
        return std::nullopt;
    return today.addDays(qint64(days) - 1);
}
