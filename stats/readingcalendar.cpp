/*
 * Splits spans of reading at local midnights into seconds per date, then derives streaks, totals
 * and shades from that map. DayTotals does the splitting: add() gathers seconds for the day in
 * hand and moves them to the map when another day is met, and take() moves the remainder, so the
 * map is complete once take() has run. The other functions work on the finished map or on plain
 * numbers, and take today's date from the caller where they need it.
 */
#include "stats/readingcalendar.h"

#include <QDateTime>
#include <QTime>

#include <ctime>

namespace {
// Seconds east of UTC of local time at `at`.
qint64 utcOffsetAt(qint64 at)
{
    const time_t t = time_t(at);
    struct tm parts {};
    if (!localtime_r(&t, &parts))
        return 0;
    return parts.tm_gmtoff;
}

// Rounds down where C++ division rounds toward zero, so times before 1970 land on the right day:
// -1 over 86400 gives -1, not 0. The divisor must be positive.
qint64 floorDiv(qint64 value, qint64 divisor)
{
    return value / divisor - (value % divisor < 0 ? 1 : 0);
}
} // namespace

DayTotals::LocalDay DayTotals::localDayOf(qint64 at)
{
    // The last known day beginning at or before `at` is the one candidate; its end is checked as
    // well, because days not met yet leave gaps between the known ones.
    auto next = known.upper_bound(at);
    if (next != known.begin()) {
        const auto found = std::prev(next);
        if (at < found->second.end)
            return found->second;
    }
    // A day with one offset from UTC all through (all but two a year)
    // is 24 hours from its midnight; the C library's offset is cheap to
    // ask, unlike a conversion of a local date and time.
    const qint64 offset = utcOffsetAt(at);
    // With an offset of 3600, `at` = 82800 (23:00 UTC on 1 January 1970) gives day number 1, 2
    // January, whose first second is 86400 - 3600 = 82800.
    const qint64 dayNumber = floorDiv(at + offset, 86400);
    QDate date = QDate(1970, 1, 1).addDays(dayNumber);
    qint64 start = dayNumber * 86400 - offset;
    qint64 end = start + 86400;
    // A different offset at either end means the clock changed within these 24 hours, so the
    // guessed bounds cannot be relied on and Qt is asked for both midnights.
    if (utcOffsetAt(start) != offset || utcOffsetAt(end - 1) != offset) {
        date = QDateTime::fromSecsSinceEpoch(at).date();
        start = QDateTime(date, QTime(0, 0)).toSecsSinceEpoch();
        end = QDateTime(date.addDays(1), QTime(0, 0)).toSecsSinceEpoch();
    }
    // A day that begins in a gap of the clock (a change to summer time
    // at midnight) starts at its first real second.
    start = std::min(start, at);
    return known.emplace(start, LocalDay{date, start, end}).first->second;
}

void DayTotals::add(const ReadingSpan &span)
{
    if (span.seconds <= 0)
        return;
    qint64 at = span.start;
    const qint64 end = span.start + span.seconds;
    while (at < end) {
        // The day in hand stays between calls, so spans following each other on one day need no
        // lookup. Its seconds must reach the map before `day` is replaced, or they would be
        // credited to the new date.
        if (!day.date.isValid() || at < day.start || at >= day.end) {
            if (dayTotal > 0)
                days[day.date] += dayTotal;
            dayTotal = 0;
            day = localDayOf(at);
        }
        // A span of 1200 seconds from 23:50 gives 600 to the first day and, on the next turn, 600
        // to the following one.
        const qint64 part = std::min(end, day.end) - at;
        dayTotal += part;
        at += part;
    }
}

std::map<QDate, qint64> DayTotals::take()
{
    // The seconds of the last day met are not in the map yet. `known` is kept, since the bounds of
    // a day hold for later spans too.
    if (dayTotal > 0)
        days[day.date] += dayTotal;
    dayTotal = 0;
    day = LocalDay();
    return std::move(days);
}

std::map<QDate, qint64> secondsPerDay(const std::vector<ReadingSpan> &spans)
{
    DayTotals totals;
    for (const ReadingSpan &span : spans)
        totals.add(span);
    return totals.take();
}

ReadingStreaks readingStreaksOf(const std::map<QDate, qint64> &days, const QDate &today)
{
    auto counts = [&days](const QDate &day) {
        const auto found = days.find(day);
        return found != days.end() && found->second >= kReadingDaySeconds;
    };
    ReadingStreaks streaks;
    int run = 0;
    QDate previous;
    for (const auto &[day, seconds] : days) {
        if (seconds < kReadingDaySeconds) {
            run = 0;
            continue;
        }
        // The map runs in date order, so a date missing from it shows as a gap after `previous`:
        // counting days 1, 2 and 4 give runs of 1, 2 and 1.
        run = (previous.isValid() && previous.addDays(1) == day && run > 0) ? run + 1 : 1;
        previous = day;
        streaks.longest = std::max(streaks.longest, run);
    }
    QDate day = counts(today) ? today : today.addDays(-1);
    while (counts(day)) {
        ++streaks.current;
        day = day.addDays(-1);
    }
    return streaks;
}

int readingLevelOf(qint64 seconds)
{
    if (seconds <= 0)
        return 0;
    if (seconds < kReadingDaySeconds)
        return 1;
    if (seconds < 15 * 60)
        return 2;
    if (seconds < 30 * 60)
        return 3;
    if (seconds < 60 * 60)
        return 4;
    return 5;
}

QDate weekStartOf(const QDate &day)
{
    // dayOfWeek() runs from 1 for Monday to 7 for Sunday, so Monday moves by 0 days and Sunday by
    // -6.
    return day.addDays(1 - day.dayOfWeek());
}

ReadingTotals readingTotalsOf(const std::map<QDate, qint64> &days, const QDate &today)
{
    ReadingTotals totals;
    const QDate week = weekStartOf(today);
    const QDate month(today.year(), today.month(), 1);
    const QDate year(today.year(), 1, 1);
    // Days after today (a clock set back) belong to no total.
    for (auto it = days.lower_bound(std::min(week, month)); it != days.end() && it->first <= today; ++it) {
        if (it->first == today)
            totals.today += it->second;
        if (it->first >= week)
            totals.week += it->second;
        if (it->first >= month)
            totals.month += it->second;
    }
    // A loop of its own, because the current week can begin in the year before, and those days
    // belong to the week but not to the year.
    for (auto it = days.lower_bound(year); it != days.end() && it->first <= today; ++it)
        totals.year += it->second;
    return totals;
}

QString readingTimeText(qint64 seconds)
{
    const qint64 minutes = std::max<qint64>(seconds, 0) / 60;
    if (minutes < 60)
        return QStringLiteral("%1 min").arg(minutes);
    if (minutes % 60 == 0)
        return QStringLiteral("%1 h").arg(minutes / 60);
    return QStringLiteral("%1 h %2 min").arg(minutes / 60).arg(minutes % 60);
}
