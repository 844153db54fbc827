/*
 * Writes one kind of reading data to a file the caller names. exportReading has the source save
 * its waiting visits, gathers the chosen data from the statistics folder, the journal or the notes
 * folder as bytes, and writes them in one place at the end. The database is the exception, being
 * copied straight to the path. A failure on the way is returned before anything is written.
 */
#include "viewer/readingexport.h"

#include "common/textfile.h"
#include "stats/statsexport.h"
#include "stats/visitdb.h"
#include "viewer/readingnow.h"
#include "viewer/readingsource.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {
// The context of this file's texts.
struct ReadingExports {
    Q_DECLARE_TR_FUNCTIONS(ReadingExports)
};

Result<QByteArray> periodsExport(ReadingExport kind, const ExportFolders &folders, const ReadingSource *source)
{
    const Result<QStringList> lines = journalLinesNow(folders.stats, source);
    if (!lines) {
        // The reader's failure is kept, but reworded so that the message shown is the operation
        // text alone, without a file name.
        Failure failure = lines.failure();
        failure.operation = ReadingExports::tr("Missing journal.log!");
        failure.shown = Failure::Shown::Operation;
        failure.namesFile = false;
        return failure;
    }
    const std::vector<ExportedPeriod> periods = periodsOfJournal(lines->join(QLatin1Char('\n')));
    // Any kind other than PeriodsCsv comes out as JSON, so callers pass only the two period kinds.
    return kind == ReadingExport::PeriodsCsv ? periodsCsv(periods) : periodsJson(periods);
}

Result<QByteArray> notesExport(const ExportFolders &folders)
{
    std::vector<NotesFile> files;
    // Sorted by name regardless of case, for a steady order in the output. Subfolders are not
    // searched, and a folder that doesn't exist gives an empty list, not a failure.
    const QFileInfoList found =
        QDir(folders.notes).entryInfoList({QStringLiteral("*.notes")}, QDir::Files, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo &info : found) {
        const Result<QString> text = readTextFile(info.filePath());
        if (!text) {
            // One unreadable file ends the whole export, so notes are not left out silently.
            Failure failure = text.failure();
            failure.operation = ReadingExports::tr("Reading the notes");
            failure.shown = Failure::Shown::Operation;
            return failure;
        }
        // Only the last suffix is dropped: "a.b.notes" is listed as "a.b".
        files.push_back({info.completeBaseName(), *text, info.lastModified().toSecsSinceEpoch()});
    }
    return notesMarkdown(files);
}
} // namespace

QString suggestedExportName(ReadingExport kind)
{
    switch (kind) {
    case ReadingExport::VisitsCsv: return QStringLiteral("quillmere-visits.csv");
    case ReadingExport::VisitsJson: return QStringLiteral("quillmere-visits.json");
    case ReadingExport::PeriodsCsv: return QStringLiteral("quillmere-periods.csv");
    case ReadingExport::PeriodsJson: return QStringLiteral("quillmere-periods.json");
    case ReadingExport::Notes: return QStringLiteral("quillmere-notes.md");
    case ReadingExport::Database: return QStringLiteral("quillmere-statistics.sqlite3");
    }
    // Reached only by a value outside the enumeration.
    return QString();
}

Result<> exportReading(ReadingExport kind, const QString &path, const ExportFolders &folders, ReadingSource *source)
{
    // This comes before any reading, so that visits still held by the source can be in the export.
    // The source may be null.
    if (source)
        source->saveWaitingVisits();
    // No separator is added between the two parts here.
    const QString database = folders.stats + VisitDatabase::fileName();
    // Starts as a failure, so a kind that no case handles ends as one instead of writing an empty
    // file.
    Result<QByteArray> bytes = Failure{};
    switch (kind) {
    case ReadingExport::VisitsCsv:
    case ReadingExport::VisitsJson: {
        const Result<std::vector<ExportedVisit>> visits = readExportedVisits(database);
        if (!visits)
            return visits.failure();
        bytes = kind == ReadingExport::VisitsCsv ? visitsCsv(*visits) : visitsJson(*visits);
        break;
    }
    case ReadingExport::PeriodsCsv:
    case ReadingExport::PeriodsJson:
        bytes = periodsExport(kind, folders, source);
        break;
    case ReadingExport::Notes:
        bytes = notesExport(folders);
        break;
    case ReadingExport::Database:
        return copyDatabase(database, path);
    }
    if (!bytes)
        return bytes.failure();
    return writeExport(path, *bytes);
}
