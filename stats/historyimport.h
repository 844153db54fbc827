#ifndef QUILLMERE_HISTORYIMPORT_H
#define QUILLMERE_HISTORYIMPORT_H

// The reading recorded before the visit database existed, rebuilt from the
// text files of the "stats" folder as pure functions on their contents: the
// ".stat" documents give every page's durations, "journal.log" the reading
// periods they fall into. Neither says when a visit began, so start times
// are spread over the book's reading periods (see historyVisitsOf).

#include "stats/visitdb.h"

#include <QString>
#include <QStringView>

#include <ctime>
#include <optional>
#include <vector>

// Reads back a time text ("Sun Mar  1 09:05:00 2026", local time, as
// timeText writes it); nothing for any other text.
std::optional<time_t> parseTimeText(const QString &text);

// The parts of a time text: the month of its English abbreviation ("Jan"
// is 0; -1 for none), and the Unix seconds of a local date and clock by the
// zone's rule for that day (a day past the month's end runs on into the
// next).
int monthOfAbbreviation(QStringView name);
std::optional<qint64> localSecondsOf(int year, int month, int day, int hour, int minute, int second);

// A ".stat" document as found in the folder.
struct StatFileContent {
    QString key;          // the file name without ".stat": the book's title key
    QString text;
    time_t modified = 0;  // when it was last written
};

// Every visit of the documents, with start times, one BookVisits per
// document: the title key, the book's page count (the document's lines less
// the empty page after the end), and the visits by start time, each start
// later than the one before.
// - a document's visits are taken in the order their slots were filled:
//   the first visit of every page, page by page, then every second visit,
//   and so on;
// - they fill the book's reading periods of the journal in turn, oldest
//   first: a period takes visits while their number stays within the pages
//   it showed and their seconds within its length;
// - within a period they follow one another from its start, the time left
//   over shared out evenly between them (squeezed in evenly, should they
//   last longer than the period);
// - what no period can take goes into the book's last period, or, for a
//   book the journal never names, into a period that ends when the document
//   was last written.
// Journal lines of books without a document, and the empty page after a
// book's end, give nothing. Books come sorted by key.
std::vector<BookVisits> historyVisitsOf(const QString &journalText, const std::vector<StatFileContent> &statFiles);

#endif
