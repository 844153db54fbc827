#include "stats/notesmerge.h"
#include "twosides.h"

#include <cstdint>
#include <cstdlib>

namespace {
// An entry as the reader writes it, of a quote and a note without hyphens.
QString entryOf(int page, QString quote, QString note)
{
    quote.replace(QLatin1Char('-'), QLatin1Char('_'));
    note.replace(QLatin1Char('-'), QLatin1Char('_')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return QStringLiteral("key, page %1: \nQuote:\n'").arg(page) + quote + QStringLiteral("'\nNote: ") + note
           + QLatin1Char('\n') + QString(27, QLatin1Char('-')) + QStringLiteral("\n\n");
}
} // namespace

// ".notes" files as the sync merges them, given as one input: this
// computer's text and the server's, apart at the first NUL byte. Any text
// splits into entries that join back into it, and every entry of either
// side is in the merge. Files of the reader's entries (made of the input's
// lines) merge as the sync needs: the server's first, a merge of the merge
// changes nothing, nor does merging a side that holds nothing new.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto [text, local, server] = twoSidesOf(data, size);
    const QString merged = mergeNotes(local, server);
    for (const QString &side : {local, server}) {
        const QStringList entries = notesEntryTexts(side);
        if (notesTextOf(entries) != side)
            std::abort();
        for (const QString &entry : entries) {
            if (!merged.contains(entry))
                std::abort();
        }
    }

    QString readerLocal;
    QString readerServer;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i + 1 < lines.size(); i += 2) {
        const QString entry = entryOf(i, lines[i], lines[i + 1]);
        // Some entries on both sides, as after an earlier sync.
        if (i % 3 != 1)
            readerLocal += entry;
        if (i % 3 != 2)
            readerServer += entry;
    }
    const QString readerMerged = mergeNotes(readerLocal, readerServer);
    if (notesEntryTexts(readerServer).removeDuplicates() == 0 && !readerMerged.startsWith(readerServer))
        std::abort();
    if (mergeNotes(readerMerged, readerMerged) != readerMerged || mergeNotes(readerLocal, readerMerged) != readerMerged)
        std::abort();
    return 0;
}
