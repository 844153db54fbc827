#ifndef QUILLMERE_VISITLOG_H
#define QUILLMERE_VISITLOG_H

#include "stats/visitdb.h"

#include <QCoreApplication>
#include <QString>

#include <ctime>
#include <optional>
#include <vector>

// The visits of one reading period on their way into the visit database:
// the recorder hands over each timed visit, and they are written in one
// transaction every 50 page turns and when the reading period ends, so a
// crash loses at most the visits since the last write.
//
// The database is opened at the first write. A folder without one gets a
// new database holding the history of "journal.log" and the ".stat"
// documents; the recorder writes first and rewrites the ".stat" document
// after, so that history never holds this reading period twice. A damaged
// database is moved aside (never deleted) and a new one built the same way.
// Nothing here stops the reading: a problem is kept, once, for the window
// to show (takeProblem), and the other statistics files go on as before.
// The history of the "stats" folder's text files (`folder` ends in "/"),
// read when a database is built. A file that is there but cannot be read
// stops the building: a database without its history would never get it,
// since history goes in only when the database is made.
Result<std::vector<BookVisits>> historyOfFolder(const QString &folder);

class VisitLog
{
    Q_DECLARE_TR_FUNCTIONS(VisitLog)

public:
    static constexpr int kTurnsPerWrite = 50;

    // `pages`: the book's page count; visits of the empty page after its
    // end are not kept. `opened`: when the reading period began.
    VisitLog(const QString &statsFolder, const QString &titleKey, int pages, time_t opened);

    // The book's file, whose partial MD5 tells it from other books.
    void setBookFile(const QString &path) { bookFile = path; }

    void add(int page, time_t start, int seconds);
    // Counts a page turn; every kTurnsPerWrite turns, writes what waits.
    void pageTurned();
    // Writes what waits in one transaction; true when nothing is left waiting.
    bool write();

    int waiting() const { return int(visits.size()); }
    // The first problem of the reading period, once; then nothing. Its
    // reason is the whole message; whether the reading it concerns is kept
    // elsewhere is for the caller to say (waiting() tells what waits).
    std::optional<Failure> takeProblem();

    QString databasePath() const { return path; }

private:
    bool openDatabase();
    bool rebuildDamaged(const QString &reason);
    void tell(const QString &message);

    QString folder;
    QString path;
    QString title;
    int pages = 0;
    time_t opened = 0;
    QString bookFile;

    VisitDatabase db;
    std::optional<qint64> bookId;
    std::vector<PageVisit> visits;
    int turns = 0;
    std::optional<Failure> problem;
    bool told = false;
};

#endif
