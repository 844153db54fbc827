#include "stats/statsformats.h"
#include "viewer/statsreaders.h"

#include <cstdint>
#include <cstdlib>

// "journal.log" lines: the line reader, one book's reading periods and the
// life log of all books.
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
    return 0;
}
