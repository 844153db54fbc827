#include "stats/historyimport.h"

#include "stats/statsformats.h"

#include <QMap>

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

namespace {
constexpr int kSlotsPerRow = 12;

struct Period {
    qint64 start = 0;
    qint64 end = 0;
    int pages = 0;
};

// Visits from `first` on, placed one after another from the period's
// start, the spare time shared out evenly after each; squeezed in at even
// steps when they last longer than the period.
void placeInPeriod(std::vector<PageVisit> &visits, std::size_t first, const Period &period)
{
    const qint64 count = qint64(visits.size() - first);
    if (count <= 0)
        return;
    const qint64 length = std::max<qint64>(period.end - period.start, 0);
    qint64 total = 0;
    for (std::size_t i = first; i < visits.size(); ++i)
        total += visits[i].duration;
    const qint64 spare = length - total;
    qint64 elapsed = 0;
    for (qint64 i = 0; i < count; ++i) {
        PageVisit &visit = visits[first + std::size_t(i)];
        visit.start = spare >= 0 ? period.start + elapsed + spare * i / count : period.start + length * i / count;
        elapsed += visit.duration;
    }
}
} // namespace

int monthOfAbbreviation(QStringView name)
{
    static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (int i = 0; i < 12; ++i) {
        if (name == QLatin1String(months[i]))
            return i;
    }
    return -1;
}

std::optional<qint64> localSecondsOf(int year, int month, int day, int hour, int minute, int second)
{
    std::tm local = {};
    local.tm_year = year - 1900;
    local.tm_mon = month;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    local.tm_isdst = -1; // the zone's rule for that day
    const time_t made = std::mktime(&local);
    if (made == time_t(-1))
        return std::nullopt;
    return qint64(made);
}

std::optional<time_t> parseTimeText(const QString &text)
{
    const QString trimmed = text.trimmed();
    // "Sun Mar  1 09:05:00 2026": weekday, month, day, time, year.
    const QStringList parts = trimmed.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() != 5)
        return std::nullopt;
    const int month = monthOfAbbreviation(parts.at(1));
    const QStringList clock = parts.at(3).split(QLatin1Char(':'));
    bool dayOk = false;
    bool yearOk = false;
    const int day = parts.at(2).toInt(&dayOk);
    const int year = parts.at(4).toInt(&yearOk);
    if (month < 0 || clock.size() != 3 || !dayOk || !yearOk || day < 1 || day > 31 || year < 1900 || year > 9999)
        return std::nullopt;
    int hms[3] = {};
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        hms[i] = clock.at(i).toInt(&ok);
        if (!ok || hms[i] < 0 || hms[i] > (i == 0 ? 23 : i == 1 ? 59 : 60))
            return std::nullopt;
    }
    const std::optional<qint64> seconds = localSecondsOf(year, month, day, hms[0], hms[1], hms[2]);
    if (!seconds)
        return std::nullopt;
    return time_t(*seconds);
}

namespace {
// Reading periods by title key, in the order of their starts.
QMap<QString, std::vector<Period>> periodsOfJournal(const QString &journalText)
{
    QMap<QString, std::vector<Period>> periods;
    for (const QString &line : journalText.split(QLatin1Char('\n'))) {
        const std::optional<JournalEntry> entry = parseJournalLine(line);
        if (!entry)
            continue;
        const std::optional<time_t> start = parseTimeText(entry->start);
        const std::optional<time_t> end = parseTimeText(entry->end);
        if (!start || !end)
            continue;
        periods[entry->key].push_back({qint64(*start), std::max(qint64(*end), qint64(*start)), std::max(entry->pages, 0)});
    }
    for (std::vector<Period> &list : periods)
        std::stable_sort(list.begin(), list.end(), [](const Period &a, const Period &b) { return a.start < b.start; });
    return periods;
}

// A document's visits in the order in which the slots were filled: every
// page's first visit, then every page's second, and so on. A row's visits
// are its leading run of durations, as the recorder keeps them.
std::vector<PageVisit> visitsInFillingOrder(const std::vector<std::vector<double>> &rows, int pages)
{
    std::vector<PageVisit> visits;
    for (int slot = 0; slot < kSlotsPerRow; ++slot) {
        for (int page = 0; page < pages; ++page) {
            const std::vector<double> &row = rows[std::size_t(page)];
            bool inRun = true;
            for (int j = 0; j <= slot && inRun; ++j)
                inRun = std::round(row[std::size_t(j)]) >= 1;
            if (!inRun)
                continue;
            const double seconds = std::min(std::round(row[std::size_t(slot)]), double(INT_MAX));
            visits.push_back({page, 0, int(seconds)});
        }
    }
    return visits;
}

// Periods take visits in turn, as many as they can hold; the last one also
// takes what no period could hold. Without a period, they end when the
// document was last written.
void placeInPeriods(std::vector<PageVisit> &visits, const std::vector<Period> &periods, time_t documentWritten)
{
    std::size_t next = 0;
    for (std::size_t p = 0; p < periods.size() && next < visits.size(); ++p) {
        const Period &period = periods[p];
        const qint64 length = period.end - period.start;
        const std::size_t first = next;
        qint64 seconds = 0;
        while (next < visits.size() && qint64(next - first) < period.pages
               && seconds + visits[next].duration <= length) {
            seconds += visits[next].duration;
            ++next;
        }
        if (p + 1 < periods.size()) {
            std::vector<PageVisit> taken(visits.begin() + std::ptrdiff_t(first), visits.begin() + std::ptrdiff_t(next));
            placeInPeriod(taken, 0, period);
            std::copy(taken.begin(), taken.end(), visits.begin() + std::ptrdiff_t(first));
        } else {
            next = visits.size();
            placeInPeriod(visits, first, period);
        }
    }
    if (periods.empty()) {
        qint64 total = 0;
        for (const PageVisit &visit : visits)
            total += visit.duration;
        const qint64 end = qint64(documentWritten);
        placeInPeriod(visits, 0, {end - total, end, 0});
    }
}

// One visit per page and second: a later one moves on to the next free
// second.
void sortSecondApart(std::vector<PageVisit> &visits)
{
    std::stable_sort(visits.begin(), visits.end(),
                     [](const PageVisit &a, const PageVisit &b) { return a.start < b.start; });
    for (std::size_t i = 1; i < visits.size(); ++i)
        visits[i].start = std::max(visits[i].start, visits[i - 1].start + 1);
}
} // namespace

std::vector<BookVisits> historyVisitsOf(const QString &journalText, const std::vector<StatFileContent> &statFiles)
{
    const QMap<QString, std::vector<Period>> periods = periodsOfJournal(journalText);
    // Two documents can hardly share a key, but should they, the later one counts.
    QMap<QString, const StatFileContent *> documents;
    for (const StatFileContent &file : statFiles)
        documents.insert(file.key, &file);

    std::vector<BookVisits> books;
    for (const StatFileContent *file : std::as_const(documents)) {
        QStringList lines = file->text.split(QLatin1Char('\n'));
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast(); // the last line's line feed
        BookVisits book;
        book.title = file->key;
        book.pages = std::max(int(lines.size()) - 1, 0);
        std::vector<PageVisit> visits = visitsInFillingOrder(parseStatDocument(file->text, book.pages).rows, book.pages);
        if (visits.empty())
            continue;
        placeInPeriods(visits, periods.value(file->key), file->modified);
        sortSecondApart(visits);
        book.visits = std::move(visits);
        books.push_back(std::move(book));
    }
    return books;
}
