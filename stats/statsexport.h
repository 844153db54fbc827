#ifndef QUILLMERE_STATSEXPORT_H
#define QUILLMERE_STATSEXPORT_H

// The reading data in forms other tools read: the page visits of the visit
// database and the reading periods of "journal.log" as CSV and JSON, a copy
// of the database, and the notes of the "notes" folder as Markdown. The
// builders are pure functions on values; the writers replace the chosen
// file whole or leave it as it was, and return what went wrong.

#include "common/failure.h"
#include "stats/readingcalendar.h"
#include "stats/readingelsewhere.h"

#include <QByteArray>
#include <QString>

#include <ctime>
#include <optional>
#include <vector>

// A visit as exported: the book's title key, the page as the program counts
// it (from 0), its start (Unix seconds), its length in seconds and the
// book's page count when it was recorded.
struct ExportedVisit {
    QString book;
    int page = 0;
    qint64 start = 0;
    qint64 duration = 0;
    int totalPages = 0;
};

// A reading period of the journal. A time the journal's text does not give
// is left out (nullopt), and so is the duration then.
struct ExportedPeriod {
    QString book;
    std::optional<qint64> start;
    std::optional<qint64> end;
    int pages = 0;
};

// A book's notes file as found in the folder.
struct NotesFile {
    QString book;         // the file name without ".notes": the title key
    QString text;
    qint64 modified = 0;  // when it was last written (Unix seconds)
};

// Local time with its offset from UTC: "2026-03-01T09:05:00+01:00".
QString isoTimeText(qint64 unixSeconds);

// The reading periods of a journal's text, in file order; lines of another
// form are skipped.
std::vector<ExportedPeriod> periodsOfJournal(const QString &journalText);

// UTF-8 CSV with a header row; fields quoted as RFC 4180 asks, lines ending
// in a line feed.
//   visits:  book,page,start,duration_s,total_pages
//   periods: book,start,end,duration_s,pages
QByteArray visitsCsv(const std::vector<ExportedVisit> &visits);
QByteArray periodsCsv(const std::vector<ExportedPeriod> &periods);
// UTF-8 JSON: an array of objects with the CSV's columns as keys (numbers as
// numbers, a missing time as null).
QByteArray visitsJson(const std::vector<ExportedVisit> &visits);
QByteArray periodsJson(const std::vector<ExportedPeriod> &periods);
// Markdown: a section per book, an entry per note with its page, the quote
// as a block quote and the note. The notes file keeps no time per entry: a
// book's section gives the time its file was last written.
QByteArray notesMarkdown(const std::vector<NotesFile> &files);

// The visit database read for export, opened read-only: every visit with
// its book's title, by start time. `book` limits it to one title key.
Result<std::vector<ExportedVisit>> readExportedVisits(const QString &databasePath);
// Only the start and length of the visits, in the order stored, for the
// reading calendar.
Result<std::vector<ReadingSpan>> readReadingSpans(const QString &databasePath, const QString &book);
// secondsPerDay of those visits, added up as they are read.
Result<std::map<QDate, qint64>> readSecondsPerDay(const QString &databasePath, const QString &book);
// The visits that no reading period of `held` holds, nor the imported
// history: the reading done elsewhere (readingelsewhere.h). `book` limits it
// to one title key. Only those rows are handed over: the test is made inside
// SQLite's pass over the table.
Result<std::vector<VisitElsewhere>> readVisitsElsewhere(const QString &databasePath, const QString &book,
                                                        const HeldSpans &held);

// Replaces `path` whole with `bytes`, or leaves it as it was.
Result<> writeExport(const QString &path, const QByteArray &bytes);

// A consistent copy of the database, even while the reader writes into it:
// SQLite's VACUUM INTO makes the copy of one read transaction in a
// temporary folder, which then replaces `path` whole.
Result<> copyDatabase(const QString &databasePath, const QString &path);

#endif
