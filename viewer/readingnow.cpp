#include "viewer/readingnow.h"

#include "common/textfile.h"
#include "stats/readingcalendar.h"
#include "stats/statsexport.h"
#include "stats/statsformats.h"
#include "stats/visitdb.h"
#include "viewer/readingsource.h"
#include "viewer/statsreaders.h"

Result<QStringList> journalLinesNow(const QString &statsFolder, const ReadingSource *source)
{
    Result<QStringList> lines = readTextLines(statsFolder + QStringLiteral("journal.log"));
    const std::optional<OpenReading> open = source ? source->openReading() : std::nullopt;
    if (!open || open->journalLine.isEmpty())
        return lines;
    if (!lines && lines.failure().cause != Failure::Cause::NotFound)
        return lines;
    QStringList now = lines ? *lines : QStringList();
    now.append(open->journalLine);
    return now;
}

Result<QStringList> statLinesNow(const QString &statsFolder, const QString &titleKey, const ReadingSource *source)
{
    const Result<QString> text = readTextFile(statsFolder + titleKey + QStringLiteral(".stat"));
    const std::optional<OpenReading> open = source ? source->openReading() : std::nullopt;
    if (!open || open->titleKey != titleKey) {
        if (!text)
            return text.failure();
        return textLinesOf(*text);
    }
    if (!text && text.failure().cause != Failure::Cause::NotFound)
        return text.failure();
    // Lines past the open book's pages belong to a longer book of the same
    // key; the document keeps them, and so does this.
    const QStringList extra =
        text ? parseStatDocument(*text, int(open->pageTimes.size())).extraLines : QStringList();
    return textLinesOf(formatStatDocument(open->pageTimes, extra));
}

Result<std::map<QDate, qint64>> readingDaysNow(const QString &statsFolder, const QString &titleKey,
                                               ReadingSource *source)
{
    if (source)
        source->saveWaitingVisits();
    return readSecondsPerDay(statsFolder + VisitDatabase::fileName(), titleKey);
}
