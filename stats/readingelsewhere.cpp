/*
 * Compares the journal with the visit database in Unix seconds and shapes the extra visits like
 * the journal's own data. spansHeldBy and spansHold tell whether a visit's start is covered by the
 * journal; the visits that are not, gathered by the caller, go through periodsOfVisits and
 * withPeriodsInTimeOrder into the journal's lines, and through withSecondsElsewhere into the page
 * times. TimeTextReader does the conversion from time text and fills its caches as it goes, so one
 * reader passed to several calls saves asking for the same months again.
 */
#include "stats/readingelsewhere.h"

#include "stats/historyimport.h"

#include <QDate>
#include <QFileInfo>

#include <algorithm>
#include <ctime>

QString syncStateFileName()
{
    return QStringLiteral("sync.state");
}

bool mayHoldReadingElsewhere(const QString &statsFolder)
{
    // The name is appended as it is, so `statsFolder` must end with a slash.
    return QFileInfo::exists(statsFolder + syncStateFileName());
}

HeldSpans spansHeldBy(const QStringList &journalLines, TimeTextReader &times, const QString &titleKey)
{
    HeldSpans held;
    const QString opening = titleKey + QStringLiteral(", ");
    for (const QString &line : journalLines) {
        // A cheap test that spares parsing other books' lines. It is not enough alone: a longer
        // title may begin with this key and a comma, hence the comparison of the parsed key below.
        if (!titleKey.isEmpty() && !line.startsWith(opening))
            continue;
        const std::optional<JournalEntry> entry = parseJournalLine(line);
        if (!entry || (!titleKey.isEmpty() && entry->key != titleKey))
            continue;
        const std::optional<qint64> start = times.secondsOf(entry->start);
        const std::optional<qint64> end = times.secondsOf(entry->end);
        if (start && end && *start <= *end)
            held[entry->key].push_back({*start, *end});
    }
    for (std::vector<HeldSpan> &spans : held) {
        // spansHold searches by halves and needs this order.
        std::sort(spans.begin(), spans.end(),
                  [](const HeldSpan &a, const HeldSpan &b) { return a.start < b.start; });
    }
    return held;
}

bool spansHold(const std::vector<HeldSpan> &spans, qint64 start)
{
    // Periods of one book never overlap, bar a clock set back: look at the
    // last one that began by then, and the one before it.
    auto after = std::upper_bound(spans.begin(), spans.end(), start,
                                  [](qint64 time, const HeldSpan &span) { return time < span.start; });
    // Given periods 100-500 and 300-350, a visit at 400 is missed by the later one and found in
    // the earlier. Both ends of a period count as inside.
    for (int i = 0; i < 2 && after != spans.begin(); ++i) {
        --after;
        if (start <= after->end)
            return true;
    }
    return false;
}

namespace {
// The decimal digits at `from`; with `padded`, a space may stand first (the
// day of the month is padded so).
int numberAt(QStringView text, qsizetype from, qsizetype length, bool padded = false)
{
    int value = 0;
    for (qsizetype i = from; i < from + length; ++i) {
        const QChar c = text.at(i);
        if (padded && i == from && c == QLatin1Char(' '))
            continue;
        // The -1 falls outside each range secondsOf checks, so a bad digit makes the whole text
        // unreadable. " 1" with `padded` gives 1.
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return -1;
        value = value * 10 + (c.unicode() - '0');
    }
    return value;
}

} // namespace

std::optional<qint64> TimeTextReader::secondsOf(QStringView text)
{
    text = text.trimmed();
    // "Www Mmm dd hh:mm:ss yyyy", as ctime() writes it.
    if (text.size() != 24 || text.at(3) != QLatin1Char(' ') || text.at(7) != QLatin1Char(' ')
        || text.at(10) != QLatin1Char(' ') || text.at(13) != QLatin1Char(':') || text.at(16) != QLatin1Char(':')
        || text.at(19) != QLatin1Char(' '))
        return std::nullopt;
    for (qsizetype i = 0; i < 3; ++i) {
        if (text.at(i).isSpace())
            return std::nullopt; // no weekday
    }
    const int month = monthOfAbbreviation(text.mid(4, 3));
    const int day = numberAt(text, 8, 2, true);
    const int hour = numberAt(text, 11, 2);
    const int minute = numberAt(text, 14, 2);
    const int second = numberAt(text, 17, 2);
    const int year = numberAt(text, 20, 4);
    // Second 60 is let through for a leap second.
    if (month < 0 || day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0
        || second > 60 || year < 1900)
        return std::nullopt;

    // `month` counts from 0 here and QDate's from 1. The keys below use the count from 0 as well:
    // March 2026 is 202602.
    const int daysInMonth = QDate(year, month + 1, 1).daysInMonth();
    if (day > daysInMonth)
        return localSecondsOf(year, month, day, hour, minute, second);
    const std::optional<Span> inMonth = spanOf(months, qint64(year) * 100 + month, year, month, 1, daysInMonth);
    if (!inMonth)
        return std::nullopt;
    const qint64 sinceMidnight = hour * 3600 + minute * 60 + second;
    // In a regular month plain arithmetic is enough: 2 March at 09:05:00 is the month's midnight +
    // 86400 + 32700.
    if (inMonth->regular)
        return inMonth->midnight + (day - 1) * qint64(24 * 3600) + sinceMidnight;
    const std::optional<Span> inDay = spanOf(days, qint64(year) * 10000 + month * 100 + day, year, month, day, 1);
    if (!inDay)
        return std::nullopt;
    if (inDay->regular)
        return inDay->midnight + sinceMidnight;
    // In a day when the clock changes, the seconds since midnight do not follow from the clock
    // time, so this text is converted by itself.
    return localSecondsOf(year, month, day, hour, minute, second);
}

std::optional<TimeTextReader::Span> TimeTextReader::spanOf(QHash<qint64, Span> &known, qint64 key, int year, int month,
                                                           int day, int length)
{
    const auto found = known.constFind(key);
    if (found != known.constEnd())
        return *found;
    const std::optional<qint64> midnight = localSecondsOf(year, month, day, 0, 0, 0);
    // For a whole month `day + length` is one past its last day, such as 32 for March, standing
    // for the first of the next month. If either midnight fails nothing is stored, and the next
    // text asks again.
    const std::optional<qint64> next = localSecondsOf(year, month, day + length, 0, 0, 0);
    if (!midnight || !next)
        return std::nullopt;
    const Span span{*midnight, *next - *midnight == length * qint64(24 * 3600)};
    known.insert(key, span);
    return span;
}

std::vector<JournalEntry> periodsOfVisits(const std::vector<VisitElsewhere> &visits)
{
    // Each book's visits by start: numbers sorted, not titles compared.
    QHash<QString, std::vector<std::pair<qint64, qint64>>> spansOfBook;
    // A negative duration counts as 0; such a visit still counts as a page of its period.
    for (const VisitElsewhere &visit : visits)
        spansOfBook[visit.title].push_back({visit.start, visit.start + std::max(visit.duration, 0)});
    struct Period {
        // Points at a key of `spansOfBook`, which must stay unchanged until the entries are built.
        const QString *title = nullptr;
        qint64 start = 0;
        qint64 end = 0;
        int pages = 0;
    };
    std::vector<Period> periods;
    for (auto book = spansOfBook.begin(); book != spansOfBook.end(); ++book) {
        std::vector<std::pair<qint64, qint64>> &spans = book.value();
        std::sort(spans.begin(), spans.end());
        // Marks where this book's periods begin, so that its first visit cannot join the last
        // period of the book before.
        const size_t first = periods.size();
        for (const auto &[start, end] : spans) {
            // After a period ending at 1000, a visit at 2800 still joins it (1000 + 1800); one at
            // 2801 opens a new period.
            if (periods.size() == first || start > periods.back().end + kPauseEndingPeriod)
                periods.push_back({&book.key(), start, end, 0});
            Period &period = periods.back();
            // A visit can end before an earlier, longer one does, so the end must not move back.
            period.end = std::max(period.end, end);
            ++period.pages;
        }
    }
    // The hash hands out books in no fixed order; the title settles equal starts so that the same
    // visits give the same list.
    std::sort(periods.begin(), periods.end(), [](const Period &a, const Period &b) {
        return a.start != b.start ? a.start < b.start : *a.title < *b.title;
    });
    std::vector<JournalEntry> entries;
    entries.reserve(periods.size());
    for (const Period &period : periods)
        entries.push_back({*period.title, timeText(time_t(period.start)), timeText(time_t(period.end)), period.pages});
    return entries;
}

QStringList withPeriodsInTimeOrder(const QStringList &journalLines, const std::vector<JournalEntry> &periods,
                                   TimeTextReader &times)
{
    if (periods.empty())
        return journalLines;
    std::vector<qint64> starts;
    starts.reserve(periods.size());
    // Read back from text by the same reader as the lines, so equal texts compare equal even in an
    // hour the clock repeats. The merge below takes `periods` in order and expects them sorted by
    // start.
    for (const JournalEntry &period : periods)
        starts.push_back(times.secondsOf(period.start).value_or(0));

    QStringList merged;
    merged.reserve(journalLines.size() + int(periods.size()));
    size_t next = 0;
    for (const QString &line : journalLines) {
        const std::optional<JournalEntry> entry = parseJournalLine(line);
        const std::optional<qint64> start = entry ? times.secondsOf(entry->start) : std::nullopt;
        // A period starting in the same second as a line goes after it. Before a line without a
        // readable time nothing is inserted; the periods wait for the next one that reads.
        while (start && next < periods.size() && starts[next] < *start)
            merged.append(formatJournalLine(periods[next++]));
        merged.append(line);
    }
    while (next < periods.size())
        merged.append(formatJournalLine(periods[next++]));
    return merged;
}

QStringList withSecondsElsewhere(QStringList statLines, const std::vector<VisitElsewhere> &visits)
{
    std::vector<qint64> seconds;
    for (const VisitElsewhere &visit : visits) {
        if (visit.page < 0 || visit.duration <= 0)
            continue;
        if (size_t(visit.page) >= seconds.size())
            seconds.resize(size_t(visit.page) + 1, 0);
        seconds[size_t(visit.page)] += visit.duration;
    }
    // Gives each page up to the last one visited a line, so that the indexing below stays in
    // range.
    while (statLines.size() < qsizetype(seconds.size()))
        statLines.append(QStringLiteral("0,"));
    for (size_t page = 0; page < seconds.size(); ++page) {
        if (seconds[page] <= 0)
            continue;
        QString &line = statLines[qsizetype(page)];
        // Without the comma the new value would run into the last one: "12" and 30 seconds must
        // give "12,30,", not "1230,".
        if (!line.isEmpty() && !line.endsWith(QLatin1Char(',')))
            line += QLatin1Char(',');
        line += QString::number(seconds[page]) + QLatin1Char(',');
    }
    return statLines;
}
