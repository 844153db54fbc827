#ifndef QUILLMERE_STATSREADERS_H
#define QUILLMERE_STATSREADERS_H

// How the viewer reads the statistics files back into series, as functions
// on the files' lines. Lines that the recorder never writes are skipped.

#include "common/failure.h"
#include "viewer/statsseries.h"

#include <QString>
#include <QStringList>

// The lines of a text file (UTF-8), without their line ends ("\n" or
// "\r\n"); a final line feed ends the last line and adds none.
Result<QStringList> readTextLines(const QString &path);
QStringList textLinesOf(QString text);

// A base-10 integer with white space around it; anything else, "37.5"
// included, is 0.
int integerOf(const QString &text);

// One book's reading periods from "journal.log": one point per line of the
// key, keyed by its start time text (with the space before it), valued by its
// page count. The range reads " <first start>  to  <last end>", or is empty.
struct JournalSeries {
    StatsSeries points;
    QString range;
};
JournalSeries journalSeriesOf(const QStringList &lines, const QString &titleKey);

// One point per line of a ".stat" document: the sum of its integers, keyed
// "p.<n>" with n counting on from `firstIndex`.
StatsSeries pageTimeSeriesOf(const QStringList &lines, int firstIndex);

// One point per ".rating" line with a rating of 1 or more, keyed by its time
// text, or "<key>/<time text>" with `withTitle`.
StatsSeries ratingSeriesOf(const QStringList &lines, const QString &titleKey, bool withTitle);

// Pages read per month over all books: one point per run of journal lines
// whose reading periods started in the same month, keyed "Mon YYYY" with the
// run's last year. With no line the single point is "1 1" of 0.
struct LifeLog {
    StatsSeries points;
    QString header; // "Pages Read By Month | <first>  to  <last>"
};
LifeLog lifeLogOf(const QStringList &journalLines);

#endif
