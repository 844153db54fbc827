/*
 * Answers from the reader's own library, book and statistics at the moment of the call; where one
 * of them is absent, the answer is empty or nothing is saved.
 */
#include "reader/livereading.h"

#include "reader/quillmere.h"

std::optional<BookFigures> LiveReading::figuresOf(const QString &fileName) const
{
    return lib ? lib->figuresOf(fileName) : std::nullopt;
}

std::optional<OpenReading> LiveReading::openReading() const
{
    if (!book || !book->stream || !book->title || !stats)
        return std::nullopt;
    OpenReading reading;
    reading.fileName = *book->title;
    reading.titleKey = stats->titleKey();
    reading.journalLine = stats->journalLineSoFar();
    reading.pageTimes = stats->pageTimes();
    return reading;
}

void LiveReading::saveWaitingVisits()
{
    if (stats)
        stats->saveVisits();
}
