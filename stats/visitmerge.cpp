#include "stats/visitmerge.h"

#include "stats/sqlitestatement.h"
#include "stats/visitdb.h"

#include <QCoreApplication>
#include <QFile>
#include <QSet>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <utility>

namespace {
QString tr(const char *text)
{
    return QCoreApplication::translate("VisitDatabase", text);
}

Failure failureOf(Failure::Cause cause, const QString &operation, const QString &reason)
{
    Failure failure;
    failure.operation = operation;
    failure.reason = reason;
    failure.shown = Failure::Shown::Operation;
    failure.cause = cause;
    return failure;
}

Failure sqlFailure(sqlite3 *db, const QString &operation)
{
    const Failure::Cause cause =
        isDamage(sqlite3_extended_errcode(db)) ? Failure::Cause::Damaged : Failure::Cause::Other;
    return failureOf(cause, operation, QString::fromUtf8(sqlite3_errmsg(db)));
}

// An SQLite connection, closed when it goes.
struct Connection {
    Connection() = default;
    ~Connection() { sqlite3_close_v2(db); }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;
    sqlite3 *db = nullptr;
};

// A side's visits summed per book in one pass over the table (grouped in
// SQL, the whole table would be sorted): their number, a digest, their
// seconds and their distinct pages. The digest adds up a well-mixed hash of
// each row, so two sides whose digests agree hold the same visits in
// whatever order they were stored, and only the books whose digests differ
// have their visits merged.
struct BookSums {
    qint64 visits = 0;
    quint64 digest = 0;
    qint64 seconds = 0;
    QSet<qint64> pages;
};
using SumsByBook = QHash<qint64, BookSums>;

quint64 mixed(quint64 value)
{
    value += 0x9e3779b97f4a7c15ULL;
    value = (value ^ (value >> 30)) * 0xbf58476d1ce4e5b9ULL;
    value = (value ^ (value >> 27)) * 0x94d049bb133111ebULL;
    return value ^ (value >> 31);
}

// visit_sums(id_book, page, start_time, duration, total_pages)
void visitSumsStep(sqlite3_context *context, int, sqlite3_value **values)
{
    BookSums &book = (*static_cast<SumsByBook *>(sqlite3_user_data(context)))[sqlite3_value_int64(values[0])];
    quint64 row = 0;
    for (int i = 1; i < 5; ++i)
        row = mixed(row ^ quint64(sqlite3_value_int64(values[i])));
    ++book.visits;
    book.digest += row;
    book.seconds += sqlite3_value_int64(values[3]);
    book.pages.insert(sqlite3_value_int64(values[1]));
}

void visitSumsFinal(sqlite3_context *context)
{
    sqlite3_result_null(context);
}

// wrapping_sum(digest): the digests of a book's rows, should a side hold it
// twice, added up as the digests are.
void wrappingSumStep(sqlite3_context *context, int, sqlite3_value **values)
{
    auto *sum = static_cast<quint64 *>(sqlite3_aggregate_context(context, sizeof(quint64)));
    if (!sum) {
        sqlite3_result_error_nomem(context);
        return;
    }
    *sum += quint64(sqlite3_value_int64(values[0]));
}

void wrappingSumFinal(sqlite3_context *context)
{
    const auto *sum = static_cast<quint64 *>(sqlite3_aggregate_context(context, 0));
    sqlite3_result_int64(context, sum ? qint64(*sum) : 0);
}

// entry_hash(value, ...): a hash of the values and their types, so that an
// index entry and its table's row hash alike only when they hold the same.
void entryHashFunction(sqlite3_context *context, int count, sqlite3_value **values)
{
    quint64 hash = 0;
    for (int i = 0; i < count; ++i) {
        const int type = sqlite3_value_type(values[i]);
        quint64 value = 0;
        if (type == SQLITE_INTEGER) {
            value = quint64(sqlite3_value_int64(values[i]));
        } else if (type == SQLITE_FLOAT) {
            const double real = sqlite3_value_double(values[i]);
            std::memcpy(&value, &real, sizeof value);
        } else if (type == SQLITE_TEXT || type == SQLITE_BLOB) {
            const auto *bytes = static_cast<const uchar *>(type == SQLITE_TEXT ? sqlite3_value_text(values[i])
                                                                               : sqlite3_value_blob(values[i]));
            const int size = sqlite3_value_bytes(values[i]);
            value = 0xcbf29ce484222325ULL;
            for (int k = 0; k < size; ++k)
                value = (value ^ bytes[k]) * 0x100000001b3ULL;
        }
        hash = mixed(hash ^ mixed(value + quint64(type)));
    }
    sqlite3_result_int64(context, qint64(hash));
}

// The functions the checks and the merge call, on a connection.
bool addFunctions(sqlite3 *db)
{
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    return sqlite3_create_function_v2(db, "wrapping_sum", 1, flags, nullptr, nullptr, wrappingSumStep,
                                      wrappingSumFinal, nullptr)
               == SQLITE_OK
           && sqlite3_create_function_v2(db, "entry_hash", -1, flags, nullptr, entryHashFunction, nullptr, nullptr,
                                         nullptr)
                  == SQLITE_OK;
}

// `name` as an SQL identifier.
QByteArray quoted(const QString &name)
{
    return '"' + name.toUtf8().replace('"', "\"\"") + '"';
}

// Whether each index of the server's `table` holds exactly the table's
// rows, and no row a value of a type `badValues` tells: quick_check reads
// every page but compares no index with its table, and the merge finds
// books and visits through the indexes. The table and each index are read
// once, their entries summed as hashes. A table with an index these sums
// cannot follow (on an expression, or on some rows only) is left to SQLite's
// integrity_check.
Result<> checkTable(sqlite3 *db, const QString &table, const char *badValues, const QString &operation)
{
    Statement list(db, "SELECT name, partial FROM pragma_index_list(?1, 'server') ORDER BY name");
    Statement columns(db, "SELECT cid, name FROM pragma_index_xinfo(?1, 'server') WHERE key ORDER BY seqno");
    QByteArray whole = QByteArray("SELECT count(*), count(*) FILTER (WHERE ") + badValues + ")";
    QList<QByteArray> byIndex;
    bool followed = true;
    list.bind(1, table);
    while (list.next()) {
        followed = followed && list.integer(1) == 0;
        QByteArray hash = "entry_hash(rowid";
        columns.bind(1, list.text(0));
        while (columns.next()) {
            followed = followed && columns.integer(0) >= 0;
            hash += ", " + quoted(columns.text(1));
        }
        if (!columns.ok())
            return sqlFailure(db, operation);
        columns.reset();
        hash += ')';
        whole += ", wrapping_sum(" + hash + ")";
        byIndex.append("SELECT count(*), wrapping_sum(" + hash + ") FROM server." + quoted(table) + " INDEXED BY "
                       + quoted(list.text(0)));
    }
    if (!list.ok())
        return sqlFailure(db, operation);
    Statement rows(db, (whole + " FROM server." + quoted(table) + " NOT INDEXED").constData());
    if (!rows.next())
        return sqlFailure(db, operation);
    if (rows.integer(1) != 0)
        return failureOf(Failure::Cause::Damaged, operation,
                         tr("The table %1 holds values of another type than its columns").arg(table));
    if (!followed) {
        Statement check(db, ("PRAGMA server.integrity_check(" + quoted(table) + ")").constData());
        if (!check.next())
            return sqlFailure(db, operation);
        if (check.text(0) != QLatin1String("ok"))
            return failureOf(Failure::Cause::Damaged, operation,
                             tr("The database check reports: %1").arg(check.text(0)));
        return Done();
    }
    for (int i = 0; i < byIndex.size(); ++i) {
        Statement entries(db, byIndex.at(i).constData());
        if (!entries.next())
            return sqlFailure(db, operation);
        if (entries.integer(0) != rows.integer(0) || entries.integer(1) != rows.integer(i + 2))
            return failureOf(Failure::Cause::Damaged, operation,
                             tr("An index of the table %1 does not match it").arg(table));
    }
    return Done();
}

// The server's books and visits, with their indexes. The local database
// keeps what it takes with its columns' types (a number taken into a text
// column becomes a text): a value it would change would tell the two
// copies apart on every merge.
Result<> checkTables(sqlite3 *db, const QString &operation)
{
    const Result<> books = checkTable(db, QStringLiteral("book"), R"sql(
        typeof(id) <> 'integer' OR typeof(title) NOT IN ('text', 'null') OR typeof(authors) NOT IN ('text', 'null')
        OR typeof(md5) NOT IN ('text', 'null') OR typeof(series) NOT IN ('text', 'null')
        OR typeof(language) NOT IN ('text', 'null') OR typeof(notes) NOT IN ('integer', 'null')
        OR typeof(last_open) NOT IN ('integer', 'null') OR typeof(highlights) NOT IN ('integer', 'null')
        OR typeof(pages) NOT IN ('integer', 'null') OR typeof(total_read_time) NOT IN ('integer', 'null')
        OR typeof(total_read_pages) NOT IN ('integer', 'null'))sql", operation);
    if (!books)
        return books;
    return checkTable(db, QStringLiteral("page_stat_data"), R"sql(
        typeof(id_book) NOT IN ('integer', 'null') OR typeof(page) <> 'integer' OR typeof(start_time) <> 'integer'
        OR typeof(duration) <> 'integer' OR typeof(total_pages) <> 'integer')sql", operation);
}

// The first bytes of an SQLite file: a file cut short, or no database at
// all, is told here before SQLite reads it.
Result<> checkHeader(const QByteArray &bytes)
{
    const QString operation = tr("Reading the server's reading statistics");
    static const char magic[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f', 'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};
    if (bytes.size() < 100 || std::memcmp(bytes.constData(), magic, sizeof magic) != 0)
        return failureOf(Failure::Cause::Damaged, operation, tr("It is not an SQLite database"));
    const auto *header = reinterpret_cast<const uchar *>(bytes.constData());
    quint32 pageSize = qFromBigEndian<quint16>(header + 16);
    if (pageSize == 1)
        pageSize = 65536;
    const quint32 pages = qFromBigEndian<quint32>(header + 28);
    // The page count in the header holds only while the change counter
    // matches the "valid for" number beside it.
    const bool pagesKnown = pages != 0 && std::memcmp(header + 24, header + 92, 4) == 0;
    if (pageSize < 512 || (pageSize & (pageSize - 1)) != 0 || bytes.size() % pageSize != 0
        || (pagesKnown && qint64(pages) * pageSize > bytes.size()))
        return failureOf(Failure::Cause::Damaged, operation, tr("The file is cut short"));
    return Done();
}

// Whether the database attached as `schema` is one of the statistics
// schema: its version and the columns the merge reads and writes. Another
// program's copy may order them otherwise, or add columns and indexes.
Result<> checkSchema(sqlite3 *db, const char *schema, const QString &operation)
{
    const QByteArray versionSql = QByteArray("PRAGMA ") + schema + ".user_version";
    Statement version(db, versionSql.constData());
    if (!version.next())
        return sqlFailure(db, operation);
    if (version.integer(0) != VisitDatabase::kSchemaVersion)
        return failureOf(Failure::Cause::Foreign, operation,
                         tr("Its version is %1, not %2").arg(version.integer(0)).arg(VisitDatabase::kSchemaVersion));
    static const struct {
        const char *table;
        QStringList columns;
    } needed[] = {
        {"book",
         {"id", "title", "authors", "notes", "last_open", "highlights", "pages", "series", "language", "md5",
          "total_read_time", "total_read_pages"}},
        {"page_stat_data", {"id_book", "page", "start_time", "duration", "total_pages"}},
        {"numbers", {"number"}},
    };
    Statement columns(db, "SELECT name FROM pragma_table_info(?1, ?2)");
    for (const auto &table : needed) {
        columns.bind(1, QString::fromLatin1(table.table)).bind(2, QString::fromLatin1(schema));
        QSet<QString> found;
        while (columns.next())
            found.insert(columns.text(0));
        if (!columns.ok())
            return sqlFailure(db, operation);
        columns.reset();
        for (const QString &column : table.columns)
            if (!found.contains(column))
                return failureOf(Failure::Cause::Foreign, operation,
                                 tr("It holds tables of another kind, not those of reading statistics"));
    }
    // The schema's visits are unique by book, page and start time; the
    // merge finds a visit both sides hold by that index.
    Statement unique(db, R"sql(
        SELECT count(*) FROM pragma_index_list('page_stat_data', ?1) l WHERE l."unique"
            AND (SELECT count(*) FROM pragma_index_info(l.name, ?1)) = 3
            AND (SELECT count(*) FROM pragma_index_info(l.name, ?1)
                 WHERE name IN ('id_book', 'page', 'start_time')) = 3)sql");
    if (!unique.bind(1, QString::fromLatin1(schema)).next())
        return sqlFailure(db, operation);
    if (unique.integer(0) == 0)
        return failureOf(Failure::Cause::Foreign, operation,
                         tr("It holds tables of another kind, not those of reading statistics"));
    return Done();
}

// Attaches `bytes` as the in-memory database "server", after the checks
// that refuse a damaged or foreign copy.
Result<> attachServer(sqlite3 *db, const QByteArray &bytes)
{
    const QString operation = tr("Reading the server's reading statistics");
    const Result<> header = checkHeader(bytes);
    if (!header)
        return header;
    if (sqlite3_exec(db, "ATTACH ':memory:' AS server", nullptr, nullptr, nullptr) != SQLITE_OK)
        return sqlFailure(db, operation);
    auto *copy = static_cast<unsigned char *>(sqlite3_malloc64(sqlite3_uint64(bytes.size())));
    if (!copy)
        return failureOf(Failure::Cause::Other, operation, tr("Out of memory"));
    std::memcpy(copy, bytes.constData(), size_t(bytes.size()));
    // A copy written in WAL mode says so in bytes 18 and 19; in memory it is
    // read as a rollback-journal database.
    copy[18] = std::min<unsigned char>(copy[18], 1);
    copy[19] = std::min<unsigned char>(copy[19], 1);
    const int flags = SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_RESIZEABLE;
    if (sqlite3_deserialize(db, "server", copy, bytes.size(), bytes.size(), flags) != SQLITE_OK)
        return sqlFailure(db, operation);
    Statement check(db, "PRAGMA server.quick_check");
    if (!check.next())
        return failureOf(Failure::Cause::Damaged, operation, QString::fromUtf8(sqlite3_errmsg(db)));
    if (check.text(0) != QLatin1String("ok"))
        return failureOf(Failure::Cause::Damaged, operation, tr("The database check reports: %1").arg(check.text(0)));
    const Result<> schema = checkSchema(db, "server", operation);
    if (!schema)
        return schema;
    if (!addFunctions(db))
        return sqlFailure(db, operation);
    return checkTables(db, operation);
}

Result<> openMemory(Connection &connection)
{
    if (sqlite3_open_v2(":memory:", &connection.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
        return failureOf(Failure::Cause::Other, tr("Reading the server's reading statistics"), tr("Out of memory"));
    return Done();
}

Result<> openLocal(Connection &connection, const QString &path)
{
    const QString operation = tr("Merging the reading statistics");
    if (!QFile::exists(path))
        return failureOf(Failure::Cause::NotFound, operation, tr("The reading statistics database is missing"));
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &connection.db, SQLITE_OPEN_READWRITE, nullptr)
        != SQLITE_OK)
        return sqlFailure(connection.db, operation);
    sqlite3 *db = connection.db;
    sqlite3_extended_result_codes(db, 1);
    // The reader may be writing its visits for a moment.
    sqlite3_busy_timeout(db, 3000);
    // The server's copy is outside data: its views and triggers may call
    // no function with side effects, nor change the schema tables.
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    if (sqlite3_exec(db, "PRAGMA trusted_schema = OFF; PRAGMA temp_store = MEMORY; "
                         "PRAGMA cache_size = -131072; PRAGMA mmap_size = 1073741824;", nullptr, nullptr, nullptr)
            != SQLITE_OK)
        return sqlFailure(db, operation);
    return Done();
}

// The local database opened, the server's copy checked and attached before
// the local one is read at all: a refused copy leaves its file as it was.
Result<> openBoth(Connection &connection, const QString &localPath, const QByteArray &server)
{
    Result<> ready = openLocal(connection, localPath);
    if (ready)
        ready = attachServer(connection.db, server);
    if (ready)
        ready = checkSchema(connection.db, "main", tr("Merging the reading statistics"));
    return ready;
}

bool tableExists(sqlite3 *db, const char *name)
{
    Statement query(db, "SELECT 1 FROM main.sqlite_master WHERE type = 'table' AND name = ?1");
    return query.bind(1, QString::fromLatin1(name)).next();
}

// One side of the merge: its database, and the temporary tables that map its
// books to the merged ones (their kid) and hold the sums of its visits.
struct Side {
    const char *schema; // "main" (the local database) or "server"
    const char *map;    // book id -> kid
    const char *sums;   // book id -> visits, digest, seconds, pages
};
const Side kLocal = {"main", "local_map", "local_sums"};
const Side kServer = {"server", "server_map", "server_sums"};

// A statement list of the merge, and whether the rows it changes are
// changes of the side (not of the temporary tables).
struct Step {
    const char *sql;
    bool counted;
};

// What becomes of each book: kept when both sides have it or the base does
// not (it is new on its side), its visits merged when the sides' sums
// differ.
const char *fatesSql()
{
    return R"sql(
        CREATE TEMP TABLE book_fate (kid INTEGER PRIMARY KEY, had_main INTEGER, had_server INTEGER, kept INTEGER,
                                changed INTEGER);
        INSERT INTO book_fate (kid, had_main, had_server)
            SELECT kid, EXISTS (SELECT 1 FROM local_map m WHERE m.kid = k.kid),
                   EXISTS (SELECT 1 FROM server_map m WHERE m.kid = k.kid)
            FROM book_key k;
        UPDATE book_fate SET kept = (had_main AND had_server) OR kid NOT IN (SELECT kid FROM in_base),
            changed = NOT (had_main AND had_server)
                OR (SELECT coalesce(sum(s.visits), 0) || ':' || wrapping_sum(s.digest) FROM local_map m
                    JOIN local_sums s ON s.id = m.id WHERE m.kid = book_fate.kid)
                   IS NOT (SELECT coalesce(sum(s.visits), 0) || ':' || wrapping_sum(s.digest) FROM server_map m
                           JOIN server_sums s ON s.id = m.id WHERE m.kid = book_fate.kid);
    )sql";
}

// A book's columns come from the side that opened it last; the order goes
// on over the other columns so that both computers choose alike.
const char *mergedBooksSql()
{
    return R"sql(
        CREATE TEMP TABLE merged_book (kid INTEGER PRIMARY KEY, notes, last_open, highlights, pages, series, language);
        INSERT INTO merged_book
            SELECT kid, notes, last_open, highlights, pages, series, language FROM (
                SELECT *, row_number() OVER (PARTITION BY kid ORDER BY last_open DESC, pages DESC, notes DESC,
                                             highlights DESC, series DESC, language DESC) AS rank
                FROM (SELECT m.kid, b.notes, b.last_open, b.highlights, b.pages, b.series, b.language
                          FROM local_map m JOIN main.book b ON b.id = m.id
                      UNION ALL
                      SELECT m.kid, b.notes, b.last_open, b.highlights, b.pages, b.series, b.language
                          FROM server_map m JOIN server.book b ON b.id = m.id))
            WHERE rank = 1 AND kid IN (SELECT kid FROM book_fate WHERE kept);
    )sql";
}

class Merge
{
public:
    explicit Merge(sqlite3 *db) : db(db) {}

    Result<> matchBooks(bool hasBase);
    // The side's books made the merged ones: dropped, added, their columns
    // set. Gives the number of rows changed, as do the calls below.
    Result<int> mergeBooks(const Side &side);
    // The visits `from` held before the merge that `to` lacks or holds
    // shorter.
    Result<int> takeVisits(const Side &to, const Side &from);
    // The visits of a book the side holds on several rows gathered on its
    // first row.
    Result<int> gatherVisits(const Side &side);
    Result<int> addUpTotals(const Side &side);

private:
    Result<int> run(std::initializer_list<Step> steps, const Side &side, const Side &other = kServer);
    Result<bool> touchesMost(const char *rows, const Side &side, const Side &other);
    Result<> sumVisits(const Side &side);

    sqlite3 *db;
    SumsByBook sums;
};

// `sql` with %1, %2 and %3 standing for the side's schema, map and sums,
// %4 and %5 for the other side's schema and map.
QByteArray sqlFor(const char *sql, const Side &side, const Side &other)
{
    return QByteArray(sql)
        .replace("%1", side.schema)
        .replace("%2", side.map)
        .replace("%3", side.sums)
        .replace("%4", other.schema)
        .replace("%5", other.map);
}

// Runs the statements of each step; gives the rows the counted steps
// inserted, updated or deleted.
Result<int> Merge::run(std::initializer_list<Step> steps, const Side &side, const Side &other)
{
    int changed = 0;
    for (const Step &step : steps) {
        const QByteArray text = sqlFor(step.sql, side, other);
        const sqlite3_int64 before = sqlite3_total_changes64(db);
        const char *next = text.constData();
        while (*next) {
            sqlite3_stmt *statement = nullptr;
            if (sqlite3_prepare_v2(db, next, -1, &statement, &next) != SQLITE_OK)
                return sqlFailure(db, tr("Merging the reading statistics"));
            if (!statement)
                continue; // white space after the last statement
            while (sqlite3_step(statement) == SQLITE_ROW) {
            }
            if (sqlite3_finalize(statement) != SQLITE_OK)
                return sqlFailure(db, tr("Merging the reading statistics"));
        }
        if (step.counted)
            changed += int(sqlite3_total_changes64(db) - before);
    }
    return changed;
}

// Whether the book rows `rows` gives are more than an eighth of the side's:
// the visits of a few books are best read through the index by book, most
// of the table in one pass over it (through the index, every row would be
// a look-up of its own).
Result<bool> Merge::touchesMost(const char *rows, const Side &side, const Side &other)
{
    const QByteArray sql = "SELECT (SELECT count(*) FROM (" + sqlFor(rows, side, other)
                           + ")) * 8 > (SELECT count(*) FROM " + side.map + ")";
    Statement most(db, sql.constData());
    if (!most.next())
        return sqlFailure(db, tr("Merging the reading statistics"));
    return most.integer(0) != 0;
}

// The side's visits summed per book into its sums table, made anew.
Result<> Merge::sumVisits(const Side &side)
{
    sums.clear();
    const Result<int> summed = run({{"DROP TABLE IF EXISTS temp.%3;"
                                     "CREATE TEMP TABLE %3 (id INTEGER PRIMARY KEY, visits INTEGER, digest INTEGER, "
                                     "seconds INTEGER, pages INTEGER);"
                                     "SELECT visit_sums(id_book, page, start_time, duration, total_pages) "
                                     "FROM %1.page_stat_data;",
                                     false}},
                                   side);
    if (!summed)
        return summed.failure();
    const QByteArray sql = QByteArray("INSERT INTO temp.") + side.sums + " VALUES (?1, ?2, ?3, ?4, ?5)";
    Statement add(db, sql.constData());
    for (auto book = sums.cbegin(); book != sums.cend(); ++book) {
        if (!add.bind(1, book.key()).bind(2, book->visits).bind(3, qint64(book->digest)).bind(4, book->seconds)
                 .bind(5, qint64(book->pages.size())).run())
            return sqlFailure(db, tr("Merging the reading statistics"));
    }
    return Done();
}

Result<> Merge::matchBooks(bool hasBase)
{
    if (sqlite3_create_function_v2(db, "visit_sums", 5, SQLITE_UTF8, &sums, nullptr, visitSumsStep, visitSumsFinal,
                                   nullptr)
        != SQLITE_OK)
        return sqlFailure(db, tr("Merging the reading statistics"));
    // Every book of either side gets a kid, in the order of its key; NULLs
    // match NULLs ("IS"), as UNION finds them equal.
    static const char *const keys = R"sql(
        CREATE TEMP TABLE book_key (kid INTEGER PRIMARY KEY, title, authors, md5);
        INSERT INTO book_key (title, authors, md5)
            SELECT title, authors, md5 FROM main.book UNION SELECT title, authors, md5 FROM server.book
            ORDER BY 1, 2, 3;
        CREATE INDEX temp.book_key_columns ON book_key (title, authors, md5);
        CREATE TEMP TABLE first_rows AS
            SELECT 'main' AS side, (SELECT coalesce(max(rowid), 0) FROM main.page_stat_data) AS last
            UNION ALL SELECT 'server', (SELECT coalesce(max(rowid), 0) FROM server.page_stat_data);
    )sql";
    static const char *const map = R"sql(
        CREATE TEMP TABLE %2 (id INTEGER PRIMARY KEY, kid INTEGER);
        INSERT INTO %2 SELECT b.id, k.kid FROM %1.book b
            JOIN book_key k ON k.title IS b.title AND k.authors IS b.authors AND k.md5 IS b.md5;
        CREATE INDEX temp.%2_kid ON %2 (kid);
    )sql";
    static const char *const base = R"sql(
        CREATE TEMP TABLE in_base AS SELECT DISTINCT k.kid FROM book_key k
            JOIN main.sync_base_book b ON b.title IS k.title AND b.authors IS k.authors AND b.md5 IS k.md5;
    )sql";
    static const char *const noBase = "CREATE TEMP TABLE in_base (kid INTEGER PRIMARY KEY);";
    Result<int> done = run({{keys, false}, {map, false}, {hasBase ? base : noBase, false}}, kLocal);
    if (done)
        done = run({{map, false}}, kServer);
    for (const Side &side : {kLocal, kServer}) {
        if (done) {
            const Result<> summed = sumVisits(side);
            done = summed ? Result<int>(0) : Result<int>(summed.failure());
        }
    }
    if (done)
        done = run({{fatesSql(), false}, {mergedBooksSql(), false}}, kLocal);
    if (!done)
        return done.failure();
    return Done();
}

Result<int> Merge::mergeBooks(const Side &side)
{
    static const char *const dropped = R"sql(
        DELETE FROM %1.page_stat_data
            WHERE id_book IN (SELECT m.id FROM %2 m JOIN book_fate f USING (kid) WHERE NOT f.kept);
        DELETE FROM %1.book WHERE id IN (SELECT m.id FROM %2 m JOIN book_fate f USING (kid) WHERE NOT f.kept);
    )sql";
    static const char *const added = R"sql(
        INSERT INTO %1.book (title, authors, notes, last_open, highlights, pages, series, language, md5,
                             total_read_time, total_read_pages)
            SELECT k.title, k.authors, b.notes, b.last_open, b.highlights, b.pages, b.series, b.language, k.md5, 0, 0
            FROM merged_book b JOIN book_key k USING (kid) WHERE b.kid NOT IN (SELECT kid FROM %2) ORDER BY b.kid;
    )sql";
    static const char *const mapAdded = R"sql(
        INSERT INTO %2 SELECT b.id, k.kid FROM %1.book b
            JOIN book_key k ON k.title IS b.title AND k.authors IS b.authors AND k.md5 IS b.md5
            WHERE b.id NOT IN (SELECT id FROM %2);
    )sql";
    static const char *const columns = R"sql(
        UPDATE %1.book AS b SET notes = n.notes, last_open = n.last_open, highlights = n.highlights, pages = n.pages,
                series = n.series, language = n.language
            FROM (SELECT m.id, mb.* FROM %2 m JOIN merged_book mb USING (kid)) AS n
            WHERE b.id = n.id AND (b.notes IS NOT n.notes OR b.last_open IS NOT n.last_open
                OR b.highlights IS NOT n.highlights OR b.pages IS NOT n.pages OR b.series IS NOT n.series
                OR b.language IS NOT n.language);
    )sql";
    return run({{dropped, true}, {added, true}, {mapAdded, false}, {columns, true}}, side);
}

Result<int> Merge::takeVisits(const Side &to, const Side &from)
{
    // Only the books whose visits differ, and only the rows `from` had
    // before (rowids up to its last then), not those it took from `to`.
    // A visit new to `to` goes to the book's first row, should it hold the
    // book twice. Of two visits of a page at the same time the longer is
    // kept, with its total_pages (the larger one when they last as long).
    static const char *const books = R"sql(
        CREATE TEMP TABLE transfer (id INTEGER PRIMARY KEY, to_id INTEGER);
        INSERT INTO transfer SELECT m.id, (SELECT min(t.id) FROM %2 t WHERE t.kid = m.kid) FROM %5 m
            JOIN book_fate f USING (kid) WHERE f.kept AND f.changed AND f.had_%4;
    )sql";
    static const char *const visits = R"sql(
        INSERT INTO %1.page_stat_data (id_book, page, start_time, duration, total_pages)
            SELECT t.to_id, v.page, v.start_time, v.duration, v.total_pages FROM %6
            WHERE v.rowid <= (SELECT last FROM first_rows WHERE side = '%4')
            ON CONFLICT (id_book, page, start_time) DO UPDATE SET duration = excluded.duration,
                total_pages = excluded.total_pages
            WHERE excluded.duration > duration OR (excluded.duration = duration AND excluded.total_pages > total_pages);
    )sql";
    const Result<int> listed = run({{books, false}}, to, from);
    const Result<bool> most = listed ? touchesMost("SELECT id FROM transfer", from, to) : listed.failure();
    if (!most)
        return most.failure();
    const QByteArray sql = QByteArray(visits).replace(
        "%6", *most ? "%4.page_stat_data v CROSS JOIN transfer t ON t.id = v.id_book"
                    : "transfer t CROSS JOIN %4.page_stat_data v ON v.id_book = t.id");
    return run({{sql.constData(), true}, {"DROP TABLE transfer;", false}}, to, from);
}

// A copy of another program may hold a book twice (it need not keep books
// unique, and its keys may be NULL), the same visit on both rows perhaps,
// one longer than the other. The merge takes the longer one, and a visit
// new to such a book goes to its first row; the visits left on the other
// rows would differ from the other side's for ever, and a row holding a
// shorter copy of a visit would take the longer one on the next merge.
// So the first row takes each visit at its longest, the others keep none,
// and the book counts as changed: its totals are added up again.
Result<int> Merge::gatherVisits(const Side &side)
{
    static const char *const gather = R"sql(
        CREATE TEMP TABLE spread AS
            SELECT m.id, f.first AS to_id FROM %2 m
                JOIN (SELECT kid, min(id) AS first FROM %2 GROUP BY kid HAVING count(*) > 1) f USING (kid)
                JOIN book_fate b USING (kid)
            WHERE b.kept AND m.id <> f.first;
        UPDATE book_fate SET changed = 1 WHERE kid IN (SELECT kid FROM %2 WHERE id IN (SELECT id FROM spread));
    )sql";
    static const char *const move = R"sql(
        INSERT INTO %1.page_stat_data (id_book, page, start_time, duration, total_pages)
            SELECT s.to_id, v.page, v.start_time, v.duration, v.total_pages
            FROM spread s CROSS JOIN %1.page_stat_data v ON v.id_book = s.id WHERE true
            ON CONFLICT (id_book, page, start_time) DO UPDATE SET duration = excluded.duration,
                total_pages = excluded.total_pages
            WHERE excluded.duration > duration OR (excluded.duration = duration AND excluded.total_pages > total_pages);
        DELETE FROM %1.page_stat_data WHERE id_book IN (SELECT id FROM spread);
    )sql";
    return run({{gather, false}, {move, true}, {"DROP TABLE spread;", false}}, side);
}

// The totals of the books whose visits changed are added up again; the
// others' come from the sums taken before the merge.
Result<int> Merge::addUpTotals(const Side &side)
{
    static const char *const changedRows =
        "SELECT m.id FROM %2 m JOIN book_fate f USING (kid) WHERE f.kept AND f.changed";
    static const char *const changedSums = R"sql(
        INSERT OR REPLACE INTO %3 (id, visits, digest, seconds, pages)
            SELECT v.id_book, count(*), 0, sum(v.duration), count(DISTINCT v.page)
            FROM %2 m JOIN book_fate f USING (kid) CROSS JOIN %1.page_stat_data v ON v.id_book = m.id
            WHERE f.kept AND f.changed GROUP BY v.id_book;
    )sql";
    static const char *const totals = R"sql(
        UPDATE %1.book AS b SET total_read_time = n.seconds, total_read_pages = n.pages
            FROM (SELECT m.id, coalesce(s.seconds, 0) AS seconds, coalesce(s.pages, 0) AS pages
                  FROM %2 m LEFT JOIN %3 s ON s.id = m.id) AS n
            WHERE b.id = n.id AND (b.total_read_time IS NOT n.seconds OR b.total_read_pages IS NOT n.pages);
    )sql";
    const Result<bool> most = touchesMost(changedRows, side, kServer);
    if (!most)
        return most.failure();
    const Result<int> summed = *most ? Result<int>(0) : run({{changedSums, false}}, side);
    const Result<> all = *most ? sumVisits(side) : Result<>(Done());
    if (!summed || !all)
        return summed ? all.failure() : summed.failure();
    return run({{totals, true}}, side);
}

// The local database's own tables lose the rows of the books it lost.
Result<> forgetDroppedBooks(sqlite3 *db)
{
    for (const char *table : {"imported_visit", "earlier_identity"}) {
        if (!tableExists(db, table))
            continue;
        const QByteArray sql = QByteArray("DELETE FROM main.") + table
                               + " WHERE id_book IN (SELECT m.id FROM local_map m JOIN book_fate f USING (kid) "
                                 "WHERE NOT f.kept)";
        if (sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
            return sqlFailure(db, tr("Merging the reading statistics"));
    }
    return Done();
}

Result<VisitMerge> mergeAttached(sqlite3 *db, bool hasBase)
{
    Merge merge(db);
    Result<> ready = merge.matchBooks(hasBase);
    if (ready)
        ready = forgetDroppedBooks(db);
    if (!ready)
        return ready.failure();
    int local = 0;
    int server = 0;
    // The server's copy takes the local visits first; then the local
    // database takes the server's own.
    const std::pair<std::function<Result<int>()>, int *> changes[] = {
        {[&] { return merge.mergeBooks(kLocal); }, &local},
        {[&] { return merge.mergeBooks(kServer); }, &server},
        {[&] { return merge.takeVisits(kServer, kLocal); }, &server},
        {[&] { return merge.takeVisits(kLocal, kServer); }, &local},
        {[&] { return merge.gatherVisits(kServer); }, &server},
        {[&] { return merge.addUpTotals(kLocal); }, &local},
        {[&] { return merge.addUpTotals(kServer); }, &server},
    };
    for (const auto &[change, count] : changes) {
        const Result<int> done = change();
        if (!done)
            return done.failure();
        *count += *done;
    }
    VisitMerge merged;
    merged.localChanged = local > 0;
    merged.serverChanged = server > 0;
    return merged;
}
} // namespace

Result<> checkServerVisitDatabase(const QByteArray &bytes)
{
    Connection connection;
    const Result<> opened = openMemory(connection);
    if (!opened)
        return opened;
    return attachServer(connection.db, bytes);
}

QByteArray emptyVisitDatabase()
{
    Connection connection;
    if (!openMemory(connection)
        || sqlite3_exec(connection.db, visitSchemaSql(), nullptr, nullptr, nullptr) != SQLITE_OK)
        return QByteArray();
    return databaseBytes(connection.db, "main");
}

Result<VisitMerge> mergeVisitDatabases(const QString &localPath, const std::optional<QByteArray> &server)
{
    const QString operation = tr("Merging the reading statistics");
    Connection connection;
    const Result<> ready = openBoth(connection, localPath, server ? *server : emptyVisitDatabase());
    if (!ready)
        return ready.failure();
    sqlite3 *db = connection.db;
    const bool hasBase = tableExists(db, "sync_base_book");
    if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        return sqlFailure(db, operation);
    Result<VisitMerge> merged = mergeAttached(db, hasBase);
    if (!merged || sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        const Failure failure = merged ? sqlFailure(db, operation) : merged.failure();
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        return failure;
    }
    // Nothing new for the server: its own bytes go back, so that a sync
    // with nothing to tell changes nothing there.
    if (server && !merged->serverChanged) {
        merged.value().upload = *server;
    } else {
        merged.value().serverChanged = true;
        merged.value().upload = databaseBytes(db, "server");
    }
    return merged;
}

Result<> keepSyncBase(const QString &localPath, const QByteArray &uploaded)
{
    const QString operation = tr("Recording the sync of the reading statistics");
    Connection connection;
    const Result<> ready = openBoth(connection, localPath, uploaded);
    if (!ready)
        return ready.failure();
    sqlite3 *db = connection.db;
    const char *const sql = "BEGIN IMMEDIATE;"
                            "CREATE TABLE IF NOT EXISTS main.sync_base_book (title, authors, md5);"
                            "DELETE FROM main.sync_base_book;"
                            "INSERT INTO main.sync_base_book SELECT title, authors, md5 FROM server.book;"
                            "COMMIT;";
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
        const Failure failure = sqlFailure(db, operation);
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        return failure;
    }
    return Done();
}
