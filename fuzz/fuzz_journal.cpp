#include "stats/historyimport.h"
#include "stats/readingelsewhere.h"
#include "stats/statsformats.h"
#include "viewer/statsreaders.h"

#include <cstdint>
#include <cstdlib>

// "journal.log" lines: the line reader, one book's reading periods, the
// life log of all books, and the periods read elsewhere put among them.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    const QStringList lines = text.split(QLatin1Char('\n'));
    QString someKey;
    for (const QString &line : lines) {
        const std::optional<JournalEntry> entry = parseJournalLine(line);
        if (!entry)
            continue;
        someKey = entry->key;
        // A line the recorder wrote reads back as what it wrote.
        if (!entry->key.contains(QLatin1String(", ")) && !entry->start.contains(QLatin1String(", "))
            && !entry->end.contains(QLatin1String(", "))) {
            const std::optional<JournalEntry> again = parseJournalLine(formatJournalLine(*entry));
            if (!again || again->key != entry->key || again->start != entry->start || again->end != entry->end
                || again->pages != entry->pages)
                std::abort();
        }
    }
    const JournalSeries series = journalSeriesOf(lines, someKey);
    const LifeLog log = lifeLogOf(lines);
    if (log.points.isEmpty() || !log.header.startsWith(QLatin1String("Pages Read By Month | ")))
        std::abort();
    (void)series;

    // The periods the journal holds, and visits elsewhere (one per line)
    // merged in: every journal line stays, in its order, and each period
    // comes in once.
    TimeTextReader times;
    const HeldSpans held = spansHeldBy(lines, times);
    std::vector<VisitElsewhere> visits;
    for (int i = 0; i < lines.size(); ++i) {
        const qint64 start = qint64(1000000000) + qint64(lines.at(i).size()) * 4099 + i * 37;
        if (!spansHold(held.value(someKey), start))
            visits.push_back({someKey, i % 7, start, int(lines.at(i).size() % 900)});
    }
    const std::vector<JournalEntry> periods = periodsOfVisits(visits);
    const QStringList merged = withPeriodsInTimeOrder(lines, periods, times);
    if (merged.size() != lines.size() + qsizetype(periods.size()))
        std::abort();
    qsizetype next = 0;
    for (const QString &line : merged) {
        if (next < lines.size() && line == lines.at(next))
            ++next;
    }
    if (next != lines.size())
        std::abort();
    // A time text read a day at a time reads as the zone says (either
    // reading of the hour the clock goes back over).
    for (const QString &line : lines) {
        const std::optional<JournalEntry> entry = parseJournalLine(line);
        for (const QString &text : {line, entry ? entry->start : QString()}) {
            const std::optional<qint64> fast = times.secondsOf(text);
            const std::optional<time_t> slow = parseTimeText(text);
            if (fast && (!slow || (*fast != *slow && std::llabs(*fast - qint64(*slow)) != 3600)))
                std::abort();
        }
    }
    return 0;
}
