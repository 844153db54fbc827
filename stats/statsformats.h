#ifndef QUILLMERE_STATSFORMATS_H
#define QUILLMERE_STATSFORMATS_H

// The files of the "stats" folder, each with its writer and its reader side
// by side, as pure functions on text. The recorder writes them, the viewer
// reads them back.

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <ctime>
#include <optional>
#include <vector>

// A book's title key: its file name split at every ".", empty parts dropped,
// first part taken ("Moby Dick.txt" -> "Moby Dick", ".hidden.txt" -> "hidden").
// It names the book's statistics and notes files and opens its journal lines.
// A name made only of dots (or an empty one) has no such part; it gets
// "dots." and the number of dots ("..." -> "dots.3"). A real key never holds
// a dot, so no key, even from a title edited into "library.db", can lead out
// of its folder through "..".
QString titleKeyOf(const QString &fileName);

// ctime()'s text of a calendar time without its line feed: exactly 24
// characters, "Sun Mar  1 09:05:00 2026".
QString timeText(time_t t);

// "journal.log": one line per reading period, "key, start, end, pages".
struct JournalEntry {
    QString key;
    QString start;   // time text, without the space that follows ", "
    QString end;
    int pages = 0;
};
QString formatJournalLine(const JournalEntry &entry); // without the line feed
// The two halves of a line: the recorder keeps the opening from the start of
// the reading period and completes it at the end.
QString journalLineOpening(const QString &key, const QString &start);
QString journalLineClosing(const QString &end, int pages);
// Read from the right, so a key holding ", " still reads whole. Lines the
// writer never produces give nothing.
std::optional<JournalEntry> parseJournalLine(const QString &line);

// "<key>.stat": one line per page row, the slot values up to and including the
// first 0 (at most 12), each followed by ",".
QString formatStatRow(const std::vector<double> &row);
struct StatDocument {
    std::vector<std::vector<double>> rows; // rowCount rows of 12 slots
    QStringList extraLines;                // lines beyond the table, kept as they are
};
// Values past the twelfth of a line are dropped, lines past `rowCount` go to
// extraLines; neither ever lands outside the table.
StatDocument parseStatDocument(const QString &text, int rowCount);
QString formatStatDocument(const std::vector<std::vector<double>> &rows, const QStringList &extraLines);

// "<key>.interest": for each line with selections, "\n<page>, <line>, " and
// every eighth recorded position (places 0, 8, 16 ...), each followed by ", ".
QString formatInterestEntries(int page, const std::vector<std::vector<int>> &lineSelections);

// "<key>.rating": "<time text>: <rating>\n".
QString formatRatingLine(time_t when, int rating);
struct RatingLine {
    QString time;
    int rating = 0; // 0 when the part after ": " is not an integer
};
// Nothing for a line without ": " or without anything after it.
std::optional<RatingLine> parseRatingLine(const QString &line);
// The latest rating, 1 to 5, of a ".rating" record's text; 0 when it holds
// none.
int latestRatingOf(const QString &ratingText);

#endif
