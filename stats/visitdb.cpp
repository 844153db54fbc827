/*
 * Keeps the reading history in an SQLite file: books, their page visits, and marks telling
 * imported visits from recorded ones. open() checks the file, then builds the schema or completes
 * it; after that bookIdOf() yields the row id under which addVisits() stores visits, and the query
 * methods read them back. All of them share the one connection `db`, which is null while nothing
 * is open. Writers take the write lock first and roll back on failure, while helpers such as
 * insertVisits() and takeIdentity() run inside the transaction of their caller. Pages count from 0
 * in the program and from 1 in the file.
 */
#include "stats/visitdb.h"

#include "stats/sqlitestatement.h"
#include "stats/statsformats.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <optional>
#include <utility>

namespace {
QString tr(const char *text)
{
    return QCoreApplication::translate("VisitDatabase", text);
}

// A failure the program found itself, rather than one SQLite reported.
Failure failureFound(const QString &operation, const QString &reason, Failure::Cause cause = Failure::Cause::Other)
{
    Failure failure;
    failure.operation = operation;
    failure.reason = reason;
    failure.cause = cause;
    return failure;
}

// The schema as the tools that read it define it; pages count from 1.
const char *const kSchema = R"sql(
CREATE TABLE IF NOT EXISTS book
(
    id integer PRIMARY KEY autoincrement,
    title text,
    authors text,
    notes integer,
    last_open integer,
    highlights integer,
    pages integer,
    series text,
    language text,
    md5 text,
    total_read_time integer,
    total_read_pages integer
);
CREATE TABLE IF NOT EXISTS page_stat_data
(
    id_book integer,
    page integer NOT NULL DEFAULT 0,
    start_time integer NOT NULL DEFAULT 0,
    duration integer NOT NULL DEFAULT 0,
    total_pages integer NOT NULL DEFAULT 0,
    UNIQUE (id_book, page, start_time),
    FOREIGN KEY(id_book) REFERENCES book(id)
);
CREATE INDEX IF NOT EXISTS page_stat_data_start_time ON page_stat_data (start_time);
CREATE TABLE IF NOT EXISTS numbers
(
    number INTEGER PRIMARY KEY
);
WITH RECURSIVE counter AS
(
    SELECT 1 as N UNION ALL
    SELECT N + 1 FROM counter WHERE N < 1000
)
INSERT INTO numbers SELECT N AS number FROM counter;
CREATE VIEW IF NOT EXISTS page_stat AS
    SELECT id_book, first_page + idx - 1 AS page, start_time, duration / (last_page - first_page + 1) AS duration
    FROM (
        SELECT id_book, page, total_pages, pages, start_time, duration,
            ((page - 1) * pages) / total_pages + 1 AS first_page,
            max(((page - 1) * pages) / total_pages + 1, (page * pages) / total_pages) AS last_page,
            idx
        FROM page_stat_data
        JOIN book ON book.id = id_book
        JOIN (SELECT number as idx FROM numbers) AS N ON idx <= (last_page - first_page + 1)
    );
CREATE UNIQUE INDEX IF NOT EXISTS book_title_authors_md5 ON book(title, authors, md5);
PRAGMA user_version = 20221111;
)sql";

// The program's own tables, beside the schema's: which visits were brought
// in from the text files of earlier reading, and when that was done.
const char *const kOwnTables = R"sql(
CREATE TABLE IF NOT EXISTS imported_visit
(
    id_book integer,
    page integer,
    start_time integer,
    PRIMARY KEY (id_book, page, start_time)
);
CREATE TABLE IF NOT EXISTS history_import
(
    imported_at integer,
    books integer,
    visits integer
);
)sql";

// What the schema's readers show for what a plain-text file does not say.
const char *const kUnknown = "N/A";

} // namespace

namespace {
// The samples of both identities: 1024 bytes at `firstOffset`, then at 1 KiB
// times 4^i for i = 0 to 10, up to the first offset at or past the end.
QString partialMd5From(const QString &path, qint64 firstOffset)
{
    QFile file(path);
    // An unreadable file gives an empty string, which migrateBookIdentities() takes as "no
    // identity"; an empty but readable file still gives the MD5 of no data.
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QCryptographicHash hash(QCryptographicHash::Md5);
    for (int i = -1; i <= 10; ++i) {
        // Round -1 reads at `firstOffset`, the later ones at 1024, 4096, 16384 and so on up to 1
        // GiB. A file of 5000 bytes sampled from 0 gives 1024 bytes at 0, 1024 at 1024 and the
        // last 904 at 4096; the short sample is hashed too, and the next round finds nothing and
        // ends the loop.
        const qint64 offset = i < 0 ? firstOffset : qint64(1024) << (2 * i);
        if (!file.seek(offset))
            break;
        const QByteArray sample = file.read(1024);
        if (sample.isEmpty())
            break;
        hash.addData(sample);
    }
    return QString::fromLatin1(hash.result().toHex());
}
} // namespace

QString partialMd5(const QString &path)
{
    return partialMd5From(path, 0);
}

QString partialMd5At256(const QString &path)
{
    return partialMd5From(path, 256);
}

const char *visitSchemaSql()
{
    return kSchema;
}

QString VisitDatabase::fileName()
{
    return QStringLiteral("statistics.sqlite3");
}

VisitDatabase::~VisitDatabase()
{
    close();
}

void VisitDatabase::close()
{
    if (db)
        sqlite3_close_v2(db);
    // The null pointer makes a second close() do nothing, and it is what the other methods test
    // before they use the connection.
    db = nullptr;
}

// The reason names the step and SQLite's words; a damaged file is told by
// SQLite's code, not by its words.
Failure VisitDatabase::failed(const QString &what) const
{
    // SQLite keeps the words and the code of the connection's latest call only, so this has to be
    // asked right after the step that failed, before a ROLLBACK or another statement replaces
    // them.
    Failure failure;
    failure.operation = what;
    failure.reason = db ? what + QStringLiteral(": ") + QString::fromUtf8(sqlite3_errmsg(db)) : what;
    failure.cause = db && isDamage(sqlite3_extended_errcode(db)) ? Failure::Cause::Damaged : Failure::Cause::Other;
    return failure;
}

// Runs one or more statements separated by semicolons and stops at the first that fails; those
// before it stay done unless a transaction around them is rolled back. Rows are discarded, and the
// failure carries no operation, only a reason and a cause.
Result<> VisitDatabase::exec(const char *sql)
{
    char *message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK)
        return Done();
    Failure failure;
    failure.reason = QString::fromUtf8(message ? message : sqlite3_errmsg(db));
    failure.cause = isDamage(sqlite3_extended_errcode(db)) ? Failure::Cause::Damaged : Failure::Cause::Other;
    // The message was allocated by SQLite and has to be given back to it; the reason above holds
    // its own copy. A null message is allowed here.
    sqlite3_free(message);
    return failure;
}

// Ends the transaction that `failure` stopped.
Result<> VisitDatabase::rolledBack(const Failure &failure)
{
    // The result is left unread on purpose: after some errors, such as a full disk, SQLite may
    // have rolled back by itself and ROLLBACK then fails. What the caller needs to hear is the
    // failure that came first.
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return failure;
}

bool VisitDatabase::isUnsound(const Failure &failure)
{
    return failure.cause == Failure::Cause::Damaged || failure.cause == Failure::Cause::Foreign;
}

Result<VisitDatabase::Opening> VisitDatabase::open(const QString &path, const HistorySource &history, Check check)
{
    close();
    // A database that cannot be built leaves no file behind.
    const bool existed = QFile::exists(path);
    // Removes only what this opening created, because `existed` was read before SQLite could make
    // the file. It is called after close(), so that the connection no longer uses the files it
    // deletes.
    auto clearMade = [&]() {
        if (existed)
            return;
        for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
            QFile::remove(path + suffix);
    };
    const int opened = sqlite3_open_v2(QFile::encodeName(path).constData(), &db,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (opened != SQLITE_OK) {
        // Even an opening that fails normally leaves a connection in `db`: it holds the error
        // text, so the failure is made first, and it still has to be closed.
        Failure failure = failed(QStringLiteral("Cannot open %1").arg(path));
        failure.cause = Failure::Cause::Other;
        close();
        clearMade();
        return failure;
    }
    sqlite3_extended_result_codes(db, 1);
    // Another copy of the program, or a tool reading the file, may hold it
    // for a moment.
    sqlite3_busy_timeout(db, 3000);

    // The check only reads, and it has to come first because buildOrComplete() starts by switching
    // the journal mode, which can already write to the file.
    const Result<> checked = checkBeforeChanging(check);
    const Result<Opening> done = checked ? buildOrComplete(history) : Result<Opening>(checked.failure());
    if (done)
        return done;
    Failure failure = done.failure();
    // A file found damaged or another program's is left as it is, for
    // setAside(). Any other failure may still be damage that SQLite's last
    // code tells, and leaves no file made for nothing.
    const bool unsound = isUnsound(failure);
    if (!unsound)
        failure.cause = db && isDamage(sqlite3_extended_errcode(db)) ? Failure::Cause::Damaged : Failure::Cause::Other;
    close();
    if (!unsound)
        clearMade();
    return failure;
}

// A file that is no database at all fails on its first read, here.
// Nothing is changed until the file is known to be empty or of this
// schema: another program's database is set aside as it was.
Result<> VisitDatabase::checkBeforeChanging(Check check)
{
    // The check of the whole file takes longer the larger the database is, so it runs only on
    // request; without it the schema is still looked at below.
    if (check == Check::Whole) {
        Statement quickCheck(db, "PRAGMA quick_check");
        // A sound file gives the single row "ok", a damaged one a row for each problem found, of
        // which the first is reported. No row at all means that the check itself could not run.
        if (!quickCheck.next())
            return failed(QStringLiteral("Checking the database"));
        const QString verdict = quickCheck.text(0);
        if (verdict != QLatin1String("ok"))
            return failureFound(QStringLiteral("Checking the database"),
                                QStringLiteral("The database check reports: %1").arg(verdict), Failure::Cause::Damaged);
    }
    const Result<Schema> seen = schemaFound();
    if (!seen)
        return seen.failure();
    return Done();
}

// The schema built in a new or empty file, or the program's own tables
// added to one of the schema, in one transaction, rolled back when that
// fails.
Result<VisitDatabase::Opening> VisitDatabase::buildOrComplete(const HistorySource &history)
{
    // These come before BEGIN because SQLite does not switch to WAL inside a transaction. From
    // here on the database may have "-wal" and "-shm" files beside it, which clearMade() and
    // setAside() handle too.
    const Result<> journal = exec("PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL;");
    if (!journal)
        return journal.failure();
    // Immediate: of two copies opening a new file at once, one builds it
    // and the other then finds it built.
    const Result<> begun = exec("BEGIN IMMEDIATE");
    if (!begun)
        return begun.failure();
    // Looked up again although checkBeforeChanging() has done so: that was without the lock, and
    // another copy may have built the schema in between. Only the answer given under the lock
    // decides between building and completing.
    const Result<Schema> schema = schemaFound();
    if (!schema)
        return rolledBack(schema.failure()).failure();
    // A file that already has the schema gets only the program's own tables. Their statements say
    // IF NOT EXISTS, so running them at each opening leaves existing rows alone.
    Result<> built = *schema == Schema::None ? buildSchema(history) : exec(kOwnTables);
    if (built)
        built = listEarlierIdentities();
    if (built)
        built = exec("COMMIT");
    if (!built)
        return rolledBack(built.failure()).failure();
    return *schema == Schema::None ? Opening::Created : Opening::Opened;
}

Result<VisitDatabase::Schema> VisitDatabase::schemaFound()
{
    Statement version(db, "PRAGMA user_version");
    Statement objects(db, "SELECT count(*), count(CASE WHEN type = 'table' AND name IN ('book', "
                          "'page_stat_data', 'numbers') THEN 1 END) FROM sqlite_master");
    if (!version.next() || !objects.next())
        return failed(QStringLiteral("Reading the database's tables"));
    // A new file has version 0 and no objects, and both are required for None: version 0 with even
    // one table in it is somebody else's database. Ours needs the right version and all three
    // named tables. Everything else is reported as Foreign, which keeps open() from changing or
    // deleting the file.
    const qint64 found = version.integer(0);
    if (found == 0 && objects.integer(0) == 0)
        return Schema::None;
    if (found == kSchemaVersion && objects.integer(1) == 3)
        return Schema::Ours;
    return failureFound(QStringLiteral("Reading the database's tables"),
                        found == kSchemaVersion || found == 0
                            ? QStringLiteral("It holds tables of another kind, not those of reading statistics")
                            : QStringLiteral("Its version is %1, not %2").arg(found).arg(kSchemaVersion),
                        Failure::Cause::Foreign);
}

Result<> VisitDatabase::buildSchema(const HistorySource &readHistory)
{
    // This script can run only once for a file: its INSERT of the numbers 1 to 1000 has no OR
    // IGNORE and would break the primary key the second time. buildOrComplete() therefore comes
    // here for Schema::None alone.
    Result<> built = exec(kSchema);
    if (built)
        built = exec(kOwnTables);
    if (!built || !readHistory)
        return built;
    // The history is read while the transaction is open. If that fails, the whole build is rolled
    // back, so no schema without its history stays behind and the next opening tries the import
    // again.
    const Result<std::vector<BookVisits>> history = readHistory();
    // The text files' trouble says nothing of the database.
    if (!history)
        return failureFound(history.failure().operation, history.failure().reason);
    const std::vector<BookVisits> &books = *history;
    // ?2 fills authors, series and language alike with the "unknown" text. The MD5 stays NULL,
    // which is how findOrAddBook() later recognises an imported book that has not been tied to a
    // file yet.
    Statement addBook(db, "INSERT INTO book (title, authors, notes, last_open, highlights, pages, series, language, "
                          "md5, total_read_time, total_read_pages) VALUES (?1, ?2, 0, ?3, 0, ?4, ?2, ?2, NULL, 0, 0)");
    qint64 visits = 0;
    for (const BookVisits &old : books) {
        // The latest visit's start stands in for the time of the last opening; a book without
        // visits keeps 0.
        qint64 lastOpen = 0;
        for (const PageVisit &visit : old.visits)
            lastOpen = std::max(lastOpen, visit.start);
        if (!addBook.bind(1, old.title).bind(2, QString::fromLatin1(kUnknown)).bind(3, lastOpen)
                 .bind(4, qint64(old.pages)).run())
            return failed(QStringLiteral("Importing %1").arg(old.title));
        // Read before any visit is stored, since each later insert on this connection changes the
        // value.
        const qint64 id = sqlite3_last_insert_rowid(db);
        Result<> added = insertVisits(id, old.pages, old.visits, true);
        if (added)
            added = updateTotals(id);
        if (!added)
            return added;
        visits += qint64(old.visits.size());
    }
    Statement note(db, "INSERT INTO history_import (imported_at, books, visits) VALUES (?1, ?2, ?3)");
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    if (!note.bind(1, now).bind(2, qint64(books.size())).bind(3, visits).run())
        return failed(QStringLiteral("Noting the import"));
    return Done();
}

Result<> VisitDatabase::insertVisits(qint64 bookId, int pages, const std::vector<PageVisit> &visits, bool imported)
{
    // A visit is identified by book, page and start time. Storing the same one again replaces its
    // duration instead of adding a second row, so visits handed over twice are not counted twice.
    Statement add(db, "INSERT OR REPLACE INTO page_stat_data (id_book, page, start_time, duration, total_pages) "
                      "VALUES (?1, ?2, ?3, ?4, ?5)");
    Statement mark(db, "INSERT OR IGNORE INTO imported_visit (id_book, page, start_time) VALUES (?1, ?2, ?3)");
    Statement unmark(db, "DELETE FROM imported_visit WHERE id_book = ?1 AND page = ?2 AND start_time = ?3");
    for (const PageVisit &visit : visits) {
        // The program's page 0 is page 1 in the file; visitsOf() and pageTotals() take the 1 off
        // again.
        const qint64 page = qint64(visit.page) + 1;
        if (!add.bind(1, bookId).bind(2, page).bind(3, visit.start).bind(4, qint64(visit.duration))
                 .bind(5, qint64(pages)).run())
            return failed(QStringLiteral("Storing a visit"));
        // A recorded visit that replaces an imported one must lose its mark, or it would go on
        // being shown as imported. For a visit that never had a mark the DELETE simply finds
        // nothing.
        Statement &marker = imported ? mark : unmark;
        if (!marker.bind(1, bookId).bind(2, page).bind(3, visit.start).run())
            return failed(QStringLiteral("Marking a visit"));
    }
    return Done();
}

Result<> VisitDatabase::updateTotals(qint64 bookId)
{
    // The totals are computed afresh from the stored visits rather than increased, so they stay
    // right when a visit was replaced or two books were joined. Visits to pages 4, 4 and 5 count
    // as two pages. A sum over no rows is NULL, which coalesce() turns into 0.
    Statement totals(db, "UPDATE book SET "
                         "total_read_time = (SELECT coalesce(sum(duration), 0) FROM page_stat_data WHERE id_book = ?1), "
                         "total_read_pages = (SELECT count(DISTINCT page) FROM page_stat_data WHERE id_book = ?1) "
                         "WHERE id = ?1");
    if (!totals.bind(1, bookId).run())
        return failed(QStringLiteral("Adding up the book's reading"));
    return Done();
}

Result<> VisitDatabase::listEarlierIdentities()
{
    // The table is made once, by the first opening that knows the new
    // identity: every MD5 stored before then is an earlier one.
    Statement listed(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'earlier_identity'");
    if (listed.next())
        return Done();
    // next() returns false both when there is no row and when the query failed; ok() tells the two
    // apart. The same test follows the other queries whose empty result is a normal answer.
    if (!listed.ok())
        return failed(QStringLiteral("Reading the database's tables"));
    // Both statements run in the opening's transaction, so the table never appears without its
    // list. That matters because later openings take the table's mere presence as a sign that the
    // work is done.
    return exec("CREATE TABLE earlier_identity (id_book integer PRIMARY KEY);"
                "INSERT INTO earlier_identity SELECT id FROM book WHERE coalesce(md5, '') <> '';");
}

// Unlike failed(), this makes a failure whose translated operation is marked as the text to show,
// with SQLite's words alone as the reason. It too has to be called before the rollback.
Failure VisitDatabase::failureOf(const QString &operation) const
{
    Failure failure;
    failure.operation = operation;
    failure.reason = db ? QString::fromUtf8(sqlite3_errmsg(db)) : tr("The database is not open");
    failure.shown = Failure::Shown::Operation;
    failure.cause = db && isDamage(sqlite3_extended_errcode(db)) ? Failure::Cause::Damaged : Failure::Cause::Other;
    return failure;
}

// Gives a book row the MD5 `md5` within the caller's transaction. If another row of the same title
// and authors already has it, the unique index on the three would refuse the change, so the visits
// of `bookId` are moved to that row instead and `bookId` itself is deleted. The caller must not
// count on the id still existing after that.
Result<> VisitDatabase::takeIdentity(qint64 bookId, const QString &md5)
{
    std::optional<qint64> stored;
    {
        // IS is used for title and authors because it treats two NULLs as equal, where "=" would
        // find no match.
        Statement same(db, "SELECT b.id FROM book b, book o WHERE o.id = ?1 AND b.id <> o.id AND b.title IS o.title "
                           "AND b.authors IS o.authors AND b.md5 = ?2");
        if (same.bind(1, bookId).bind(2, md5).next())
            stored = same.integer(0);
        else if (!same.ok())
            return failureOf(tr("Finding the book"));
    }
    if (!stored) {
        Statement adopt(db, "UPDATE book SET md5 = ?2 WHERE id = ?1");
        if (!adopt.bind(1, bookId).bind(2, md5).run())
            return failureOf(tr("Recording the book's file"));
    } else {
        // The row stored under the new identity keeps the longer of two
        // visits, as a merge of the two databases would.
        Statement move(db, "INSERT INTO page_stat_data (id_book, page, start_time, duration, total_pages) "
                           "SELECT ?2, page, start_time, duration, total_pages FROM page_stat_data "
                           "WHERE id_book = ?1 AND true ON CONFLICT (id_book, page, start_time) DO UPDATE "
                           "SET duration = excluded.duration, total_pages = excluded.total_pages "
                           "WHERE excluded.duration > duration");
        // The marks move along with the visits, so that imported ones remain recognisable under
        // the new id; a mark that is already there is kept.
        Statement marks(db, "INSERT OR IGNORE INTO imported_visit SELECT ?2, page, start_time FROM imported_visit "
                            "WHERE id_book = ?1");
        // SQLite's max() of two values is NULL as soon as one of them is, hence a coalesce()
        // around each. The row keeps the later of the two openings.
        Statement opened(db, "UPDATE book SET last_open = max(coalesce(last_open, 0), "
                             "(SELECT coalesce(last_open, 0) FROM book WHERE id = ?1)) WHERE id = ?2");
        Statement dropVisits(db, "DELETE FROM page_stat_data WHERE id_book = ?1");
        Statement dropMarks(db, "DELETE FROM imported_visit WHERE id_book = ?1");
        Statement drop(db, "DELETE FROM book WHERE id = ?1");
        // Copying comes before deleting: these three read the rows of `bookId` that the next three
        // remove.
        for (Statement *step : {&move, &marks, &opened})
            if (!step->bind(1, bookId).bind(2, *stored).run())
                return failureOf(tr("Joining the book's visits"));
        // The book row goes last, after the visits that refer to it, so the order also holds where
        // foreign keys are enforced.
        for (Statement *step : {&dropVisits, &dropMarks, &drop})
            if (!step->bind(1, bookId).run())
                return failureOf(tr("Joining the book's visits"));
        if (!updateTotals(*stored))
            return failureOf(tr("Adding up the book's reading"));
    }
    // Taking the row off the list ends its migration: queries that join earlier_identity no longer
    // find it, and a row that was joined away leaves no entry behind.
    Statement unlist(db, "DELETE FROM earlier_identity WHERE id_book = ?1");
    if (!unlist.bind(1, bookId).run())
        return failureOf(tr("Recording the book's file"));
    return Done();
}

// Replaces the earlier MD5s of listed books with the current kind, using the files that are still
// there, and returns how many rows were given one. Rows without a file of their title stay listed,
// so a later call with other files can still serve them.
Result<int> VisitDatabase::migrateBookIdentities(const QStringList &bookFiles)
{
    if (!db)
        return failureOf(tr("Giving the books their identity"));
    QSet<QString> waiting;
    {
        Statement titles(db, "SELECT DISTINCT b.title FROM book b JOIN earlier_identity e ON e.id_book = b.id");
        while (titles.next())
            waiting.insert(titles.text(0));
        if (!titles.ok())
            return failureOf(tr("Listing the books"));
    }
    // Once nothing is waiting, the call ends here without reading a book file or taking the write
    // lock.
    if (waiting.isEmpty())
        return 0;
    // `key` is compared with the book's title; `earlier` and `now` are the MD5s of the same file
    // sampled from byte 256 and from byte 0.
    struct BookFile {
        QString path, key, earlier, now;
    };
    std::vector<BookFile> files;
    for (const QString &path : bookFiles) {
        const QString key = titleKeyOf(QFileInfo(path).fileName());
        // Only files whose title is waiting are hashed, and this happens before BEGIN, so the lock
        // is not held while books are read from disk.
        const QString now = waiting.contains(key) ? partialMd5(path) : QString();
        if (!now.isEmpty())
            files.push_back({path, key, partialMd5At256(path), now});
    }
    // Sorting by path makes the outcome independent of the order of `bookFiles` when several files
    // share a title.
    std::sort(files.begin(), files.end(), [](const BookFile &a, const BookFile &b) { return a.path < b.path; });

    if (!exec("BEGIN IMMEDIATE"))
        return failureOf(tr("Giving the books their identity"));
    // The failure is an argument and so is built before the ROLLBACK runs; it keeps SQLite's words
    // about the step that failed.
    auto failed = [this](const Failure &failure) {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        return failure;
    };
    // First the rows the files recompute; then, where a file of then is
    // gone, a row left with the title.
    Statement byFile(db, "SELECT b.id FROM book b JOIN earlier_identity e ON e.id_book = b.id "
                         "WHERE b.title = ?1 AND b.md5 = ?2 ORDER BY b.id");
    Statement byTitle(db, "SELECT b.id FROM book b JOIN earlier_identity e ON e.id_book = b.id "
                          "WHERE b.title = ?1 ORDER BY b.id LIMIT 1");
    int given = 0;
    std::vector<bool> matched(files.size(), false);
    // Pass 0 needs title and earlier MD5 to match, pass 1 only the title, and only for files that
    // found no row before. Say "A.txt" matches row 1 by MD5 and "A.epub" matches none: row 1 has
    // left the list by pass 1, so "A.epub" gets row 2 of that title. Running the loose match first
    // could hand a row to the wrong file.
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t i = 0; i < files.size(); ++i) {
            if (matched[i])
                continue;
            Statement &query = pass == 0 ? byFile : byTitle;
            query.bind(1, files[i].key);
            if (pass == 0)
                query.bind(2, files[i].earlier);
            // The ids are collected and the query is reset before takeIdentity() runs, because
            // that changes the very tables the query reads.
            std::vector<qint64> rows;
            while (query.next())
                rows.push_back(query.integer(0));
            if (!query.ok())
                return failed(failureOf(tr("Finding the book")));
            query.reset();
            for (qint64 row : rows) {
                const Result<> taken = takeIdentity(row, files[i].now);
                if (!taken)
                    return failed(taken.failure());
                matched[i] = true;
                ++given;
            }
        }
    }
    if (!exec("COMMIT"))
        return failed(failureOf(tr("Giving the books their identity")));
    return given;
}

Result<QString> VisitDatabase::setAside(const QString &path, time_t when)
{
    const QString stamp = QDateTime::fromSecsSinceEpoch(qint64(when)).toString(QStringLiteral("yyyyMMdd-hhmmss"));
    QString target = path + QStringLiteral(".damaged-") + stamp;
    // A name counts as taken if either a database or a log already has it. A second file set aside
    // within the same second gets "-2", the next one "-3".
    for (int n = 2; QFile::exists(target) || QFile::exists(target + QStringLiteral("-wal")); ++n)
        target = path + QStringLiteral(".damaged-") + stamp + QLatin1Char('-') + QString::number(n);
    // The companions first: a new database must never meet the old one's
    // log. Should the database itself not move, they go back.
    QStringList moved;
    auto undo = [&]() {
        for (const QString &suffix : std::as_const(moved))
            QFile::rename(target + suffix, path + suffix);
    };
    for (const QString &suffix : {QStringLiteral("-wal"), QStringLiteral("-shm"), QString()}) {
        QFile file(path + suffix);
        // The "-wal" and "-shm" files exist only at times, so a missing one is passed over and is
        // not recorded in `moved`.
        if (!file.exists())
            continue;
        if (!file.rename(target + suffix)) {
            // The error text is taken before undo() renames anything, and undo() touches only the
            // files already moved.
            Failure failure = failureFound(QStringLiteral("Setting the database aside"), file.errorString());
            failure.file = path + suffix;
            undo();
            return failure;
        }
        moved.append(suffix);
    }
    return target;
}

// The transaction is bookIdOf's.
Result<qint64> VisitDatabase::findOrAddBook(const QString &title, const QString &md5, int pages, time_t opened,
                                            const QString &earlierMd5)
{
    const QString unknown = QString::fromLatin1(kUnknown);
    // 0 means "not found yet": automatic ids start at 1. Each block below runs only while it is
    // still 0, from the surest match to the weakest: current MD5, earlier MD5, an imported book of
    // that title, and finally a new row.
    qint64 id = 0;
    {
        Statement same(db, "SELECT id FROM book WHERE title = ?1 AND authors = ?2 AND md5 = ?3");
        if (same.bind(1, title).bind(2, unknown).bind(3, md5).next())
            id = same.integer(0);
        else if (!same.ok())
            return failed(QStringLiteral("Finding the book"));
    }
    if (id == 0 && !earlierMd5.isEmpty()) {
        Statement earlier(db, "SELECT b.id FROM book b JOIN earlier_identity e ON e.id_book = b.id "
                              "WHERE b.title = ?1 AND b.authors = ?2 AND b.md5 = ?3 ORDER BY b.id LIMIT 1");
        if (earlier.bind(1, title).bind(2, unknown).bind(3, earlierMd5).next()) {
            id = earlier.integer(0);
            // The first query found no row with this title, author and MD5, so takeIdentity() can
            // only update this row here, never join it to another, and `id` stays valid.
            if (!takeIdentity(id, md5))
                return failed(QStringLiteral("Recording the book's file"));
        } else if (!earlier.ok()) {
            return failed(QStringLiteral("Finding the book"));
        }
    }
    if (id == 0) {
        // The first file opened under an imported title takes over that history. Its MD5 is then
        // no longer NULL, so a second file with the same title gets a row of its own. Books
        // imported without visits have no mark and are not matched.
        Statement imported(db, "SELECT id FROM book WHERE title = ?1 AND md5 IS NULL "
                               "AND id IN (SELECT id_book FROM imported_visit) ORDER BY id LIMIT 1");
        if (imported.bind(1, title).next()) {
            id = imported.integer(0);
            Statement adopt(db, "UPDATE book SET md5 = ?2 WHERE id = ?1");
            if (!adopt.bind(1, id).bind(2, md5).run())
                return failed(QStringLiteral("Recording the book's file"));
        } else if (!imported.ok()) {
            return failed(QStringLiteral("Finding the book"));
        }
    }
    if (id == 0) {
        Statement add(db, "INSERT INTO book (title, authors, notes, last_open, highlights, pages, series, language, "
                          "md5, total_read_time, total_read_pages) VALUES (?1, ?2, 0, ?3, 0, ?4, ?2, ?2, ?5, 0, 0)");
        if (!add.bind(1, title).bind(2, unknown).bind(3, qint64(opened)).bind(4, qint64(pages)).bind(5, md5).run())
            return failed(QStringLiteral("Adding the book"));
        id = sqlite3_last_insert_rowid(db);
    }
    // Runs for found and new rows alike. `pages` is more than information: the page_stat view uses
    // it to rescale visits recorded when the book had another number of pages, so it has to follow
    // the present layout.
    Statement update(db, "UPDATE book SET pages = ?2, last_open = ?3 WHERE id = ?1");
    if (!update.bind(1, id).bind(2, qint64(pages)).bind(3, qint64(opened)).run())
        return failed(QStringLiteral("Updating the book"));
    return id;
}

// Finds or adds the book and returns the id that addVisits() and the queries by book expect. The
// write lock is taken before the first look, so two copies of the program cannot both miss the
// book and add it twice.
Result<qint64> VisitDatabase::bookIdOf(const QString &title, const QString &md5, int pages, time_t opened,
                                       const QString &earlierMd5)
{
    if (!db)
        return failed(QStringLiteral("The database is not open"));
    const Result<> begun = exec("BEGIN IMMEDIATE");
    if (!begun)
        return begun.failure();
    const Result<qint64> id = findOrAddBook(title, md5, pages, opened, earlierMd5);
    // A failed search is passed on as if COMMIT had failed, which leaves a single place that rolls
    // back.
    const Result<> committed = id ? exec("COMMIT") : Result<>(id.failure());
    if (!committed)
        return rolledBack(committed.failure()).failure();
    return id;
}

Result<> VisitDatabase::addVisits(qint64 bookId, int pages, const std::vector<PageVisit> &visits)
{
    if (!db)
        return failed(QStringLiteral("The database is not open"));
    const Result<> begun = exec("BEGIN IMMEDIATE");
    if (!begun)
        return begun;
    // Visits, marks and totals are committed together. After a failure none of them is stored, and
    // the caller can hand over the same visits again.
    Result<> added = insertVisits(bookId, pages, visits, false);
    if (added)
        added = updateTotals(bookId);
    if (added)
        added = exec("COMMIT");
    return added ? added : rolledBack(added.failure());
}

Result<std::vector<VisitDatabase::Book>> VisitDatabase::books()
{
    if (!db)
        return failed(QStringLiteral("The database is not open"));
    // Pages and seconds are added up from the visits themselves, not taken from the totals in the
    // book row. Pages count as they were recorded, without the rescaling of page_stat. One
    // imported visit is enough to mark the book as imported.
    Statement query(db, "SELECT id, title, coalesce(md5, ''), coalesce(pages, 0), coalesce(last_open, 0), "
                        "(SELECT count(DISTINCT page) FROM page_stat_data WHERE id_book = book.id), "
                        "(SELECT coalesce(sum(duration), 0) FROM page_stat_data WHERE id_book = book.id), "
                        "EXISTS (SELECT 1 FROM imported_visit WHERE id_book = book.id) "
                        "FROM book ORDER BY id");
    std::vector<Book> found;
    while (query.next()) {
        Book book;
        book.id = query.integer(0);
        book.title = query.text(1);
        book.md5 = query.text(2);
        book.pages = int(query.integer(3));
        book.lastOpen = query.integer(4);
        book.pagesRead = int(query.integer(5));
        book.seconds = query.integer(6);
        book.imported = query.integer(7) != 0;
        found.push_back(book);
    }
    if (!query.ok())
        return failed(QStringLiteral("Listing the books"));
    return found;
}

// Only looks, unlike bookIdOf(): an unknown book is reported with the cause NotFound, which sets
// it apart from a query that failed.
Result<qint64> VisitDatabase::findBook(const QString &title, const QString &md5)
{
    if (!db)
        return failed(QStringLiteral("The database is not open"));
    Statement query(db, "SELECT id FROM book WHERE title = ?1 AND md5 = ?2 ORDER BY id LIMIT 1");
    if (query.bind(1, title).bind(2, md5).next())
        return query.integer(0);
    if (!query.ok())
        return failed(QStringLiteral("Finding the book"));
    return failureFound(QStringLiteral("Finding the book"), QStringLiteral("No book %1 with that file").arg(title),
                        Failure::Cause::NotFound);
}

// The range leaves out `since` and includes `until`, so ranges that follow each other never count
// a visit twice. A visit belongs to its start time with its whole duration, and all books of the
// title are added together, whatever their MD5.
Result<qint64> VisitDatabase::secondsBetween(const QString &title, qint64 since, qint64 until)
{
    if (!db)
        return failed(QStringLiteral("The database is not open"));
    // Through the index of start times ("+" keeps SQLite off the index by
    // book): a few days of a long history, not all visits of the book.
    Statement query(db, "SELECT coalesce(sum(duration), 0) FROM page_stat_data WHERE start_time > ?2 "
                        "AND start_time <= ?3 AND +id_book IN (SELECT id FROM book WHERE title = ?1)");
    // A sum without GROUP BY gives exactly one row even when nothing matches, so a missing row can
    // only be an error and needs no ok() test.
    if (query.bind(1, title).bind(2, since).bind(3, until).next())
        return query.integer(0);
    return failed(QStringLiteral("Adding up the reading"));
}

Result<std::vector<VisitDatabase::StoredVisit>> VisitDatabase::visitsOf(qint64 bookId)
{
    if (!db)
        return failed(QStringLiteral("The database is not open"));
    // These are the visits as recorded, each with the page count of its own time, in the order
    // they were read. An id without visits gives an empty list, not a failure.
    Statement query(db, "SELECT v.page, v.start_time, v.duration, v.total_pages, "
                        "EXISTS (SELECT 1 FROM imported_visit i WHERE i.id_book = v.id_book AND i.page = v.page "
                        "AND i.start_time = v.start_time) "
                        "FROM page_stat_data v WHERE v.id_book = ?1 ORDER BY v.start_time, v.page");
    query.bind(1, bookId);
    std::vector<StoredVisit> found;
    while (query.next()) {
        StoredVisit visit;
        visit.page = int(query.integer(0)) - 1;
        visit.start = query.integer(1);
        visit.duration = int(query.integer(2));
        visit.totalPages = int(query.integer(3));
        visit.imported = query.integer(4) != 0;
        found.push_back(visit);
    }
    if (!query.ok())
        return failed(QStringLiteral("Reading the book's visits"));
    return found;
}

Result<std::vector<VisitDatabase::DayTotal>> VisitDatabase::dayTotals()
{
    if (!db)
        return failed(QStringLiteral("The database is not open"));
    // A visit counts for the local day on which it started, even if it ran past midnight, and days
    // without reading have no row. The "_" keeps pages of different books apart: page 1 of book 23
    // and page 12 of book 3 would otherwise both read "123".
    Statement query(db, "SELECT strftime('%Y-%m-%d', start_time, 'unixepoch', 'localtime') AS dates, "
                        "count(DISTINCT page || '_' || id_book) AS pages, sum(duration) AS durations "
                        "FROM page_stat GROUP BY dates ORDER BY dates DESC");
    std::vector<DayTotal> found;
    while (query.next())
        found.push_back({query.text(0), int(query.integer(1)), query.integer(2)});
    if (!query.ok())
        return failed(QStringLiteral("Adding up the days"));
    return found;
}

Result<std::vector<VisitDatabase::PageTotal>> VisitDatabase::pageTotals(qint64 bookId)
{
    if (!db)
        return failed(QStringLiteral("The database is not open"));
    // page_stat maps each visit to the book's present page count. A visit of 40 s to page 30 of
    // 100 in a book that now has 200 pages covers (29 * 200) / 100 + 1 = 59 to (30 * 200) / 100 =
    // 60, so each of the two gets 20 s. The division is in whole seconds, so these sums can fall a
    // little below those of books().
    Statement query(db, "SELECT page, sum(duration) FROM page_stat WHERE id_book = ?1 GROUP BY page ORDER BY page");
    query.bind(1, bookId);
    std::vector<PageTotal> found;
    while (query.next())
        found.push_back({int(query.integer(0)) - 1, query.integer(1)});
    if (!query.ok())
        return failed(QStringLiteral("Adding up the pages"));
    return found;
}
