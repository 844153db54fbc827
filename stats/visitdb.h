#ifndef QUILLMERE_VISITDB_H
#define QUILLMERE_VISITDB_H

// The visit database: every page visit with the time it began, in an SQLite
// file of the "stats" folder (beside the text files, which stay as they
// are). Its tables, view and version are those of a statistics schema that
// other reading tools already read:
//   book(id, title, authors, notes, last_open, highlights, pages, series,
//        language, md5, total_read_time, total_read_pages)
//   page_stat_data(id_book, page, start_time, duration, total_pages)
//   numbers(number), the view page_stat, PRAGMA user_version = 20221111.
// Pages count from 1 in that schema: page p of the program is stored as
// p + 1, and a book's page count as `pages` and `total_pages`.
// The program's own tables: imported_visit marks the rows brought in from
// the text files of earlier reading, history_import records that import,
// earlier_identity lists the books still stored with the MD5 of
// partialMd5At256() (see migrateBookIdentities).
//
// The class returns its failures (Result, Failure); it shows nothing. The
// reason of a failure is the whole of it (the step and SQLite's words),
// which the recorder quotes in its messages; migrateBookIdentities() alone
// gives the step as the operation and SQLite's words as the reason.

#include "common/failure.h"

#include <QString>
#include <QStringList>

#include <ctime>
#include <functional>
#include <vector>

struct sqlite3;

// One visit of a page: the page as the program counts it (from 0), when it
// was put on screen (Unix seconds) and how long it was read (whole seconds).
struct PageVisit {
    int page = 0;
    qint64 start = 0;
    int duration = 0;
};

// A book and visits of it.
struct BookVisits {
    QString title; // the book's title key
    int pages = 0; // the book's page count
    std::vector<PageVisit> visits;
};

// The partial MD5 that identifies a book file in the schema, as the
// e-readers that share it take it: up to 1024 bytes read at 0, then at 1 KiB
// times 4^i for i = 0 to 10 (1 KiB, 4 KiB, 16 KiB ... 1 GiB), stopping at the
// first offset at or past the end of the file; lower-case hex. Empty when the
// file cannot be read.
QString partialMd5(const QString &path);
// The identity the program stored before it took the one above: the same
// samples, the first read at 256. Only for finding rows stored with it.
QString partialMd5At256(const QString &path);

// The SQL that builds the schema's tables, view and version in an empty
// database; the program's own tables are not in it.
const char *visitSchemaSql();

class VisitDatabase
{
public:
    static constexpr int kSchemaVersion = 20221111;
    // "statistics.sqlite3": the file's name in the "stats" folder.
    static QString fileName();

    VisitDatabase() = default;
    ~VisitDatabase();
    VisitDatabase(const VisitDatabase &) = delete;
    VisitDatabase &operator=(const VisitDatabase &) = delete;

    enum class Opening {
        Opened,  // an existing database of this schema
        Created, // a new one, built now (with the history, if given)
    };
    // Opens the database at `path` in WAL mode, building the schema in a
    // file that has none (a new or an empty file). `history` is asked for
    // the visits of earlier reading only then, and they go in within the
    // same transaction as the schema, so the database never exists without
    // them.
    // `check`: whether every page of the file is checked first (SQLite's
    // quick_check, about half a second of processor time for a million
    // visits); without it only damage met on the way is found.
    // A failure's cause tells what to do with the file: Damaged (not a sound
    // database) or Foreign (another program's database, or another version),
    // left as it is, for setAside(); any other cause: it cannot be opened or
    // written now (rights, a lock, a full disk), and is best left alone.
    using HistorySource = std::function<Result<std::vector<BookVisits>>()>;
    enum class Check { Whole, OnTheWay };
    Result<Opening> open(const QString &path, const HistorySource &history = {}, Check check = Check::Whole);
    void close();
    bool isOpen() const { return db != nullptr; }
    // Whether a failure of open() or of a write found the file damaged or
    // another program's: such a file is set aside and a new one built.
    static bool isUnsound(const Failure &failure);

    // Moves a damaged database and its -wal and -shm companions aside, to
    // the same names with ".damaged-<yyyyMMdd-hhmmss>" after the file name
    // (a number added should that exist). Gives the new name of the
    // database file; when one of them cannot be moved, all stay where they
    // were.
    static Result<QString> setAside(const QString &path, time_t when);

    // The book's row: the one with this title and MD5; else a row stored
    // with this title and `earlierMd5` (the file's partialMd5At256) before
    // the identity changed, which takes the MD5; else a row of the imported
    // history with this title and no MD5, which takes the MD5; else a new
    // row. Its page count and last opening are brought up to date.
    Result<qint64> bookIdOf(const QString &title, const QString &md5, int pages, time_t opened,
                            const QString &earlierMd5 = QString());

    // Gives the books stored with the earlier identity the MD5 of
    // partialMd5() from the library's book files. A row takes it from the
    // file whose title key is the row's title and whose partialMd5At256 is
    // the row's MD5; where that file is gone, the oldest row left with the
    // title takes it from the file that now bears the title. A row whose new
    // identity is stored already is merged into that row (the longer of two
    // visits of a page at the same time kept). Books not found stay listed
    // for a later call or for bookIdOf. One transaction; once no book is
    // listed, no file is read. Gives the number of rows given their MD5.
    Result<int> migrateBookIdentities(const QStringList &bookFiles);

    // Stores the visits of a book in one transaction and brings the book's
    // totals up to date. A visit with the same page and start time as a
    // stored one replaces it.
    Result<> addVisits(qint64 bookId, int pages, const std::vector<PageVisit> &visits);

    // Queries, for the views built on the database.
    struct Book {
        qint64 id = 0;
        QString title;
        QString md5;
        int pages = 0;
        qint64 lastOpen = 0;
        int pagesRead = 0;  // distinct pages with a visit
        qint64 seconds = 0; // all visits
        bool imported = false; // some of its visits come from the imported history
    };
    Result<std::vector<Book>> books();
    // The first book with this title and MD5; Failure::Cause::NotFound when
    // there is none.
    Result<qint64> findBook(const QString &title, const QString &md5);

    struct StoredVisit {
        int page = 0;       // from 0
        qint64 start = 0;
        int duration = 0;
        int totalPages = 0; // the book's page count when it was recorded
        bool imported = false;
    };
    // The seconds of the visits of every book with this title key that
    // began after `since` and up to `until`.
    Result<qint64> secondsBetween(const QString &title, qint64 since, qint64 until);

    // A book's visits by start time.
    Result<std::vector<StoredVisit>> visitsOf(qint64 bookId);

    // Reading per local calendar day, newest first, over all books, with
    // pages rescaled to each book's current page count.
    struct DayTotal {
        QString day;  // yyyy-MM-dd
        int pages = 0;
        qint64 seconds = 0;
    };
    Result<std::vector<DayTotal>> dayTotals();

    // A book's seconds per page: all visits of each page added up, pages
    // from 0, only pages with a visit.
    struct PageTotal {
        int page = 0;
        qint64 seconds = 0;
    };
    Result<std::vector<PageTotal>> pageTotals(qint64 bookId);

private:
    Result<> exec(const char *sql);
    Failure failed(const QString &what) const;
    Result<> rolledBack(const Failure &failure);
    // Foreign and unreadable schemas are failures.
    enum class Schema { None, Ours };
    Result<Schema> schemaFound();
    Result<> checkBeforeChanging(Check check);
    Result<Opening> buildOrComplete(const HistorySource &history);
    Result<> buildSchema(const HistorySource &history);
    Result<> insertVisits(qint64 bookId, int pages, const std::vector<PageVisit> &visits, bool imported);
    Result<> updateTotals(qint64 bookId);
    Result<> listEarlierIdentities();
    Result<> takeIdentity(qint64 bookId, const QString &md5);
    Result<qint64> findOrAddBook(const QString &title, const QString &md5, int pages, time_t opened,
                                 const QString &earlierMd5);
    Failure failureOf(const QString &operation) const;

    sqlite3 *db = nullptr;
};

#endif
