#ifndef QUILLMERE_READINGNOW_H
#define QUILLMERE_READINGNOW_H

// The statistics files as they would read if the reading period in progress
// ended now: the reader writes the journal line and the ".stat" document of
// the open book only when its period ends, so the statistics window adds
// what the reader holds in memory (ReadingSource) to what the files hold.
// The files themselves are left as they are.

#include "common/failure.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <map>

class ReadingSource;

// The journal's lines, and last the line of the period in progress. With
// no journal yet, that line alone; with neither, the failure to read the
// journal.
Result<QStringList> journalLinesNow(const QString &statsFolder, const ReadingSource *source);

// What the graphs read: the journal's lines now, with the reading done
// elsewhere (readingelsewhere.h) among them as lines of their own, by time.
// `titleKey` limits the reading elsewhere looked for to one book (the lines
// of the others are kept all the same). Where the visit database cannot be
// read, the journal's lines alone.
Result<QStringList> journalLinesShown(const QString &statsFolder, const QString &titleKey, ReadingSource *source);

// The lines of the ".stat" document of the book `titleKey`, with the
// reading in progress when it is the open book's.
Result<QStringList> statLinesNow(const QString &statsFolder, const QString &titleKey, const ReadingSource *source);
// Those lines with the seconds read elsewhere added to each page: a book
// read only elsewhere has the lines of that reading alone.
Result<QStringList> statLinesShown(const QString &statsFolder, const QString &titleKey, ReadingSource *source);

// Seconds read on each local day, over all books (an empty `titleKey`) or
// the books of that key, from the visit database after the reader wrote
// the visits that wait.
Result<std::map<QDate, qint64>> readingDaysNow(const QString &statsFolder, const QString &titleKey,
                                               ReadingSource *source);

#endif
