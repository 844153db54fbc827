/*
 * Joins three sources of reading statistics into what the window shows: the text files of the
 * stats folder, the period the reader still holds in memory, and visits found only in the visit
 * database. The functions ending in "Now" add the open period to a file's lines; those ending in
 * "Shown" build on them and merge in the reading done elsewhere. A null source is accepted and
 * leaves the files and the database. A file that is not found counts as empty where another source
 * has something to add.
 */
#include "viewer/readingnow.h"

#include "common/textfile.h"
#include "stats/readingcalendar.h"
#include "stats/readingelsewhere.h"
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
    // Only a missing journal may be replaced by the open line alone. After another failure that
    // single line would pass for the whole journal.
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
    // The page times replace the file's page lines instead of being added to them: they hold every
    // visit of every page, so a sum would count the earlier visits twice.
    return textLinesOf(formatStatDocument(open->pageTimes, extra));
}

Result<std::map<QDate, qint64>> readingDaysNow(const QString &statsFolder, const QString &titleKey,
                                               ReadingSource *source)
{
    if (source)
        source->saveWaitingVisits();
    return readSecondsPerDay(statsFolder + VisitDatabase::fileName(), titleKey);
}

namespace {
// The visits of the database that `journalLines` do not hold; none where
// the database has only ever held this computer's reading, or cannot be
// read (the graphs then show the files, as before any sync).
std::vector<VisitElsewhere> visitsElsewhere(const QString &statsFolder, const QString &titleKey,
                                            const QStringList &journalLines, TimeTextReader &times,
                                            ReadingSource *source)
{
    if (!mayHoldReadingElsewhere(statsFolder))
        return {};
    if (source)
        source->saveWaitingVisits();
    // The lines must include the period in progress: its visits may have just been written to the
    // database by the call above, and without its span they would count as reading elsewhere and
    // appear twice.
    Result<std::vector<VisitElsewhere>> visits = readVisitsElsewhere(
        statsFolder + VisitDatabase::fileName(), titleKey, spansHeldBy(journalLines, times, titleKey));
    return visits ? std::move(visits).value() : std::vector<VisitElsewhere>();
}
} // namespace

Result<QStringList> journalLinesShown(const QString &statsFolder, const QString &titleKey, ReadingSource *source)
{
    const Result<QStringList> lines = journalLinesNow(statsFolder, source);
    if (!lines && lines.failure().cause != Failure::Cause::NotFound)
        return lines;
    const QStringList journal = lines ? *lines : QStringList();
    TimeTextReader times;
    const std::vector<VisitElsewhere> elsewhere = visitsElsewhere(statsFolder, titleKey, journal, times, source);
    // Returns the result, not the unwrapped list, so that a missing journal with nothing to stand
    // in for it still reaches the caller as a failure.
    if (elsewhere.empty())
        return lines;
    return withPeriodsInTimeOrder(journal, periodsOfVisits(elsewhere), times);
}

Result<QStringList> statLinesShown(const QString &statsFolder, const QString &titleKey, ReadingSource *source)
{
    const Result<QStringList> lines = statLinesNow(statsFolder, titleKey, source);
    if (!lines && lines.failure().cause != Failure::Cause::NotFound)
        return lines;
    if (!mayHoldReadingElsewhere(statsFolder))
        return lines;
    // The ".stat" lines hold seconds without dates, so they cannot tell which visits they already
    // include; the journal's spans decide that.
    const Result<QStringList> journal = journalLinesNow(statsFolder, source);
    TimeTextReader times;
    const std::vector<VisitElsewhere> elsewhere =
        visitsElsewhere(statsFolder, titleKey, journal ? *journal : QStringList(), times, source);
    if (elsewhere.empty())
        return lines;
    return withSecondsElsewhere(lines ? *lines : QStringList(), elsewhere);
}
