#ifndef QUILLMERE_READINGCALENDAR_H
#define QUILLMERE_READINGCALENDAR_H

// Reading by calendar day, as pure functions on visits: the minutes read on
// each local day, the streaks of reading days and the totals of the current
// day, week, month and year.

#include <QDate>
#include <QString>

#include <map>
#include <vector>

// A stretch of reading: when it began (Unix seconds) and how long it lasted.
struct ReadingSpan {
    qint64 start = 0;
    qint64 seconds = 0;
};

// A day counts as a reading day from five minutes of reading.
constexpr qint64 kReadingDaySeconds = 5 * 60;

// The shade of a day's seconds in the calendar: 0 for none, 1 under five
// minutes (not a reading day), then from 5, 15, 30 and 60 minutes.
int readingLevelOf(qint64 seconds);
constexpr int kReadingLevels = 6;

// Seconds read on each local calendar day. A span that runs past local
// midnight is shared between the days it covers. Any order of spans gives
// the same result.
std::map<QDate, qint64> secondsPerDay(const std::vector<ReadingSpan> &spans);

// The same, a span at a time, for a reader that hands them over as it goes.
class DayTotals
{
public:
    void add(const ReadingSpan &span);
    // The seconds of each day so far; the totals start again empty.
    std::map<QDate, qint64> take();

private:
    struct LocalDay {
        QDate date;
        qint64 start = 0;
        qint64 end = 0; // the first second of the next day
    };
    LocalDay localDayOf(qint64 at);

    std::map<QDate, qint64> days;
    // The local days met so far, by their first second: asking the time
    // zone costs far more than a span, so it is asked once a day, whatever
    // the order of the spans.
    std::map<qint64, LocalDay> known;
    // The seconds of the day last met are added up here and go into the
    // map when another day is met.
    LocalDay day;
    qint64 dayTotal = 0;
};

struct ReadingStreaks {
    // Reading days in a row up to today when today already counts, else up
    // to yesterday: a streak is not lost before the day is over.
    int current = 0;
    int longest = 0;
};
ReadingStreaks readingStreaksOf(const std::map<QDate, qint64> &days, const QDate &today);

struct ReadingTotals {
    qint64 today = 0;
    qint64 week = 0;  // ISO week: from Monday to today
    qint64 month = 0; // from the first of the month to today
    qint64 year = 0;  // from the first of January to today
};
ReadingTotals readingTotalsOf(const std::map<QDate, qint64> &days, const QDate &today);

// The Monday that begins the ISO week of `day`.
QDate weekStartOf(const QDate &day);

// "0 min", "25 min", "1 h", "3 h 40 min": whole minutes, rounded down.
QString readingTimeText(qint64 seconds);

#endif
