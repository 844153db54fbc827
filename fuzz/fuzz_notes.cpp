#include "stats/notesformat.h"
#include "stats/statsexport.h"

#include <cstdint>
#include <cstdlib>

// ".notes" files and "journal.log" as the exports read them: the entries of
// a notes file, written back by the reader's writer, read back the same; the
// Markdown and the reading periods' CSV made of anything.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    const QString rule = QString(27, QLatin1Char('-'));
    const std::vector<NoteEntry> entries = notesEntriesOf(text);
    for (const NoteEntry &entry : entries) {
        // The reader writes a one-line note and a quote of whole lines.
        if (entry.note.contains(QLatin1Char('\n')) || entry.quote.contains(rule) || entry.quote.endsWith(QLatin1Char('\n')))
            continue;
        // Written back by the reader's own writer, the quote as remembered
        // lines, each with its line feed.
        std::vector<QString> lines;
        if (!entry.quote.isEmpty()) {
            for (const QString &line : entry.quote.split(QLatin1Char('\n')))
                lines.push_back(line + QLatin1Char('\n'));
        }
        const QString written = notesEntry(QStringLiteral("key"), entry.page, lines, entry.note);
        const std::vector<NoteEntry> again = notesEntriesOf(written);
        if (again.size() != 1 || again.front().page != entry.page || again.front().note != entry.note
            || again.front().quote != entry.quote)
            std::abort();
    }
    const QByteArray markdown = notesMarkdown({{QStringLiteral("key"), text, 0}});
    if (!markdown.startsWith("# Notes\n\n## key\n"))
        std::abort();
    const std::vector<ExportedPeriod> periods = periodsOfJournal(text);
    const QByteArray csv = periodsCsv(periods);
    if (!csv.startsWith("book,start,end,duration_s,pages\n") || !csv.endsWith('\n'))
        std::abort();
    return 0;
}
