#include "stats/readingcalendar.h"

#include <QDateTime>
#include <QTime>

std::map<QDate, qint64> secondsPerDay(const std::vector<ReadingSpan> &spans)
{
    std::map<QDate, qint64> days;
    // The local day last met, as Unix seconds [dayStart, dayEnd): spans in
    // order of start mostly fall into it, so the time zone is asked once a
    // day rather than once a visit.
    QDate day;
    qint64 dayStart = 0, dayEnd = 0;
    auto enterDayOf = [&](qint64 at) {
        day = QDateTime::fromSecsSinceEpoch(at).date();
        dayStart = QDateTime(day, QTime(0, 0)).toSecsSinceEpoch();
        dayEnd = QDateTime(day.addDays(1), QTime(0, 0)).toSecsSinceEpoch();
        // A day that begins in a gap of the clock (a change to summer time
        // at midnight) starts at its first real second.
        if (dayStart > at)
            dayStart = at;
    };
    for (const ReadingSpan &span : spans) {
        if (span.seconds <= 0)
            continue;
        qint64 at = span.start;
        const qint64 end = span.start + span.seconds;
        while (at < end) {
            if (!day.isValid() || at < dayStart || at >= dayEnd)
                enterDayOf(at);
            const qint64 part = std::min(end, dayEnd) - at;
            days[day] += part;
            at += part;
        }
    }
    return days;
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

QDate weekStartOf(const QDate &day)
{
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
