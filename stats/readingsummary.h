#ifndef QUILLMERE_READINGSUMMARY_H
#define QUILLMERE_READINGSUMMARY_H

// The figures of a book's summary: how much of it was read, how fast, and
// when it will be finished at the reader's recent pace.

#include "stats/visitdb.h"

#include <QDate>

#include <functional>
#include <optional>
#include <vector>

// The days whose reading sets the pace of the finish date.
constexpr int kPaceDays = 14;

// The timed pages (a row adding up to more than 0) among the first `pages`
// rows of a page table, and all their seconds, uncapped.
struct TimeRead {
    int pages = 0;
    double seconds = 0;
};
TimeRead timeReadOf(const std::vector<std::vector<double>> &rows, int pages);

// The characters of the timed pages' text over the minutes spent on them;
// nothing without a timed page or when a page's text is unknown
// (`charactersOf` gives < 0).
std::optional<double> charactersPerMinuteOf(const std::vector<std::vector<double>> &rows, int pages,
                                            const std::function<qint64(int page)> &charactersOf);

// The seconds of the visits that began in the kPaceDays days up to `now`.
qint64 recentSecondsOf(const std::vector<VisitDatabase::StoredVisit> &visits, qint64 now);

// The day the book is finished when the reader goes on reading it, from
// `today` on, as much a day as the mean of the last kPaceDays days: the
// reading needs ceil(secondsLeft / daily seconds) days, today the first.
// Nothing without reading in those days; `today` with nothing left.
std::optional<QDate> finishDateOf(double secondsLeft, qint64 recentSeconds, const QDate &today);

#endif
