#include "stats/historyimport.h"
#include "stats/statsformats.h"

#include <QStringList>

#include <cmath>
#include <cstdint>
#include <cstdlib>

// The import of earlier reading: "journal.log" and ".stat" documents, given
// as one input whose parts are separated by NUL bytes (the journal first).
// Every visit of the documents comes out once, with its page and duration,
// and a book's starts come in strictly increasing order.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    const QStringList parts = text.split(QChar(0));
    std::vector<StatFileContent> documents;
    for (int i = 1; i < parts.size(); ++i) {
        // Keys in the order of the parts, as the books come sorted by key.
        const QString key = QStringLiteral("book%1").arg(i, 6, 10, QLatin1Char('0'));
        documents.push_back({key, parts.at(i), time_t(1772355900 + 7919 * qint64(i))});
    }
    for (const QString &line : parts.at(0).split(QLatin1Char('\n'))) {
        if (const std::optional<JournalEntry> entry = parseJournalLine(line))
            (void)parseTimeText(entry->start);
    }

    const std::vector<BookVisits> books = historyVisitsOf(parts.at(0), documents);
    std::size_t next = 0;
    for (const StatFileContent &document : documents) {
        // What the document holds: each row's leading run of durations.
        QStringList lines = document.text.split(QLatin1Char('\n'));
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        const int pages = std::max(int(lines.size()) - 1, 0);
        qint64 visits = 0;
        qint64 seconds = 0;
        for (const std::vector<double> &row : parseStatDocument(document.text, pages).rows) {
            for (double value : row) {
                if (std::round(value) < 1)
                    break;
                ++visits;
                seconds += qint64(std::min(std::round(value), 2147483647.0));
            }
        }
        if (visits == 0)
            continue;
        if (next >= books.size() || books[next].title != document.key || books[next].pages != pages
            || qint64(books[next].visits.size()) != visits)
            std::abort();
        qint64 found = 0;
        for (std::size_t i = 0; i < books[next].visits.size(); ++i) {
            const PageVisit &visit = books[next].visits[i];
            if (visit.page < 0 || visit.page >= pages || visit.duration < 1)
                std::abort();
            if (i > 0 && visit.start <= books[next].visits[i - 1].start)
                std::abort();
            found += visit.duration;
        }
        if (found != seconds)
            std::abort();
        ++next;
    }
    if (next != books.size())
        std::abort();
    return 0;
}
