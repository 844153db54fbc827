#ifndef QUILLMERE_READINGEXPORT_H
#define QUILLMERE_READINGEXPORT_H

#include "common/failure.h"

#include <QString>

class ReadingSource;

// The exports of the statistics window (see stats/statsexport.h for the
// forms), made from the files as they stand now: the reader writes its
// waiting visits first, and the periods count the one in progress.
enum class ReadingExport { VisitsCsv, VisitsJson, PeriodsCsv, PeriodsJson, Notes, Database };

struct ExportFolders {
    QString stats; // ending in "/"
    QString notes; // ending in "/"
};

// The name an export is offered under in the save dialog.
QString suggestedExportName(ReadingExport kind);

// Writes the export to `path`, whole or not at all.
Result<> exportReading(ReadingExport kind, const QString &path, const ExportFolders &folders, ReadingSource *source);

#endif
