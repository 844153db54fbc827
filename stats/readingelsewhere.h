#ifndef QUILLMERE_READINGELSEWHERE_H
#define QUILLMERE_READINGELSEWHERE_H

// The reading this computer's journal does not hold. Once the visit database
// has been merged with the copy of a shared folder, it holds the page visits
// of every computer and e-reader syncing there, while "journal.log" and the
// ".stat" documents keep this computer's reading alone. The visits of the
// database that fall in no reading period of the journal (and are not the
// imported history of the journal itself) are the reading done elsewhere:
// grouped into reading periods they join the journal's lines, and their
// seconds join the pages' times, wherever the graphs read them. The files
// themselves are never changed.

#include "stats/statsformats.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>
#include <vector>

// "sync.state" in the "stats" folder: written by the first sync that merged
// the folder's copy in. Without it, the database holds this computer's
// reading only, and nothing is looked for.
QString syncStateFileName();
bool mayHoldReadingElsewhere(const QString &statsFolder);

// Local time text ("Sun Mar  1 09:05:00 2026") to Unix seconds, as
// parseTimeText reads it, but the zone is asked once per month, or once per
// day in the months the clock changes, rather than once per line (a journal
// of ten years has 100,000 lines).
class TimeTextReader
{
public:
    std::optional<qint64> secondsOf(QStringView text);

private:
    struct Span {
        qint64 midnight = 0; // of its first day
        bool regular = false; // days of 24 hours: no change of the clock in it
    };
    std::optional<Span> spanOf(QHash<qint64, Span> &known, qint64 key, int year, int month, int day, int days);
    QHash<qint64, Span> months; // by yyyymm
    QHash<qint64, Span> days;   // by yyyymmdd, in the months that are not regular
};

// A reading period of the journal, in Unix seconds.
struct HeldSpan {
    qint64 start = 0;
    qint64 end = 0;
};
// The journal's reading periods of each title key, by start. Lines that are
// not the recorder's, or whose times do not read, hold nothing. With a
// `titleKey`, that book's alone.
using HeldSpans = QHash<QString, std::vector<HeldSpan>>;
HeldSpans spansHeldBy(const QStringList &journalLines, TimeTextReader &times, const QString &titleKey = QString());
// Whether a visit that began at `start` falls in one of `spans` (by start).
bool spansHold(const std::vector<HeldSpan> &spans, qint64 start);

// A visit of the database that the journal does not hold.
struct VisitElsewhere {
    QString title;
    int page = 0; // from 0
    qint64 start = 0;
    int duration = 0;
};

// A pause longer than this between the end of a visit and the start of the
// next ends a reading period elsewhere.
constexpr qint64 kPauseEndingPeriod = 30 * 60;

// The visits as reading periods, one per book and run of visits without a
// long pause: the journal line it would have had (the start of its first
// visit, the end of its last, the number of visits), by start.
std::vector<JournalEntry> periodsOfVisits(const std::vector<VisitElsewhere> &visits);

// The journal's lines with `periods` among them in the order of time: each
// period goes before the first line that starts later; lines whose time does
// not read stay where they are.
QStringList withPeriodsInTimeOrder(const QStringList &journalLines, const std::vector<JournalEntry> &periods,
                                   TimeTextReader &times);

// A ".stat" document's lines with the seconds read elsewhere added to each
// page's line (as one more value), lines added for pages past the document.
QStringList withSecondsElsewhere(QStringList statLines, const std::vector<VisitElsewhere> &visits);

#endif
