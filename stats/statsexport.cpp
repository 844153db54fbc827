/*
 * Moves reading data out of the program in two stages. Readers run one SQL statement over a
 * read-only connection and gather its rows into plain values, and builders turn such values into
 * CSV, JSON or Markdown bytes for writeExport to put in place. The visit readers all pass through
 * readDatabase, which opens, queries and closes within one call, so no connection outlives a read.
 * Two of them register SQL functions that work on the caller's local variables during the query.
 * copyDatabase handles its own connection, because it has SQLite write a new file instead of
 * returning rows.
 */
#include "stats/statsexport.h"

#include "common/textfile.h"
#include "stats/historyimport.h"
#include "stats/notesformat.h"
#include "stats/statsformats.h"

#include <QByteArrayList>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <functional>

namespace {
// The context of this file's texts.
struct statsexport {
    Q_DECLARE_TR_FUNCTIONS(statsexport)
};

Failure failureOf(const QString &operation, const QString &file, const QString &reason)
{
    Failure failure;
    failure.operation = operation;
    failure.file = file;
    failure.reason = reason;
    failure.shown = Failure::Shown::Operation;
    failure.namesFile = true;
    return failure;
}

// A field goes out bare unless it needs quotes, so an empty text stays an empty field. The text 5"
// disk, new becomes "5"" disk, new" with the outer quotes included.
QString csvField(const QString &text)
{
    static const QRegularExpression needsQuotes(QStringLiteral("[\",\r\n]"));
    // White space at either end also forces quotes, since some programs trim bare fields.
    if (!text.contains(needsQuotes) && text.trimmed() == text)
        return text;
    QString quoted = text;
    // Inner quotes are doubled before the outer pair is added; the other order would double the
    // outer pair as well.
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// Header names are joined as they are, so they must not need quoting. Values match columns by
// position only, and nothing checks that a row is as long as the header.
QByteArray csvOf(const QStringList &header, const std::vector<QStringList> &rows)
{
    QString text = header.join(QLatin1Char(',')) + QLatin1Char('\n');
    for (const QStringList &row : rows) {
        QStringList fields;
        fields.reserve(row.size());
        for (const QString &field : row)
            fields.append(csvField(field));
        text += fields.join(QLatin1Char(',')) + QLatin1Char('\n');
    }
    return text.toUtf8();
}

QString optionalTime(const std::optional<qint64> &at)
{
    return at ? isoTimeText(*at) : QString();
}

// Needs both ends. The difference is not clamped: 1000 to 1600 gives 600.
std::optional<qint64> durationOf(const ExportedPeriod &period)
{
    if (!period.start || !period.end)
        return std::nullopt;
    return *period.end - *period.start;
}

// A read-only connection that closes itself.
class ReadOnlyDatabase
{
public:
    explicit ReadOnlyDatabase(const QString &path)
    {
        // SQLite normally hands back a connection even when opening fails. It carries the error
        // text for reason() and still has to be closed; db stays null only when memory ran out.
        if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
            return;
        // Waits up to three seconds for a lock held by another connection before a call gives up
        // as busy.
        sqlite3_busy_timeout(db, 3000);
    }
    // Closing null does nothing. Statements must be finalized first, or sqlite3_close refuses and
    // leaves the connection open.
    ~ReadOnlyDatabase() { sqlite3_close(db); }
    // A copy would close the same connection a second time.
    ReadOnlyDatabase(const ReadOnlyDatabase &) = delete;
    ReadOnlyDatabase &operator=(const ReadOnlyDatabase &) = delete;
    sqlite3 *handle() const { return db; }
    QString reason() const
    {
        return db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
    }

private:
    sqlite3 *db = nullptr;
};

// Runs `sql` and hands each row to `row`; false with the reason on error.
template <typename Row>
bool eachRow(const ReadOnlyDatabase &database, const char *sql, const QString &parameter, Row row, QString *reason)
{
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(database.handle(), sql, -1, &statement, nullptr) != SQLITE_OK) {
        *reason = database.reason();
        return false;
    }
    // Null, not empty, means that the statement takes no parameter; an empty but non-null text
    // would be bound.
    if (!parameter.isNull()) {
        const QByteArray bytes = parameter.toUtf8();
        // SQLITE_TRANSIENT makes SQLite take its own copy, which it needs because `bytes` is gone
        // before the first step.
        sqlite3_bind_text(statement, 1, bytes.constData(), bytes.size(), SQLITE_TRANSIENT);
    }
    int step;
    // The row callback sees the statement at its current row and must copy what it keeps, as the
    // next step invalidates column text.
    while ((step = sqlite3_step(statement)) == SQLITE_ROW)
        row(statement);
    // Finalizing on both outcomes lets the connection close. The message of a failed step is still
    // there for reason() afterwards.
    sqlite3_finalize(statement);
    if (step != SQLITE_DONE) {
        *reason = database.reason();
        return false;
    }
    return true;
}

// `setUp` is given the connection before the query runs; false stops it.
template <typename Row>
Result<> readDatabase(const QString &path, const char *sql, const QString &parameter, Row row,
                      const std::function<bool(sqlite3 *)> &setUp = {})
{
    QString reason;
    if (!QFile::exists(path))
        reason = statsexport::tr("No reading has been recorded yet");
    else {
        ReadOnlyDatabase database(path);
        // The order matters: `setUp` registers the SQL functions that the query names, and
        // preparing the query without them would fail.
        if (database.handle() && (!setUp || setUp(database.handle()))
            && eachRow(database, sql, parameter, row, &reason))
            return Done{};
        // eachRow leaves its own reason. It is still empty when there was no connection or `setUp`
        // refused, so the connection is asked while it is open.
        if (reason.isEmpty())
            reason = database.reason();
    }
    Failure failure = failureOf(statsexport::tr("Reading the statistics database"), path, reason);
    // Marks a missing database apart from one that could not be read, so that callers can tell the
    // two cases by the cause.
    if (!QFile::exists(path))
        failure.cause = Failure::Cause::NotFound;
    return failure;
}

// `select` over the visits (the table as "v"): of every book, or with
// `book` those of the books of that title key; `condition` narrows them.
template <typename Row>
Result<> readVisitRows(const QString &path, const char *select, const QString &book, const char *condition, Row row,
                       const std::function<bool(sqlite3 *)> &setUp = {})
{
    // `select` and `condition` are pasted in as SQL text and must be fixed strings, while the
    // title travels as a bound parameter. With a book, "v.start_time" becomes SELECT v.start_time
    // FROM page_stat_data v WHERE v.id_book IN (SELECT id FROM book WHERE title = ?1).
    QByteArray sql = QByteArray("SELECT ") + select + " FROM page_stat_data v";
    QByteArrayList conditions;
    // IN rather than an equals sign, because several stored books may share one title.
    if (!book.isEmpty())
        conditions << "v.id_book IN (SELECT id FROM book WHERE title = ?1)";
    if (condition)
        conditions << condition;
    if (!conditions.isEmpty())
        sql += " WHERE " + conditions.join(" AND ");
    // An empty title is turned into a null one here, since eachRow would otherwise try to bind it
    // to a statement without ?1.
    return readDatabase(path, sql.constData(), book.isEmpty() ? QString() : book, row, setUp);
}

QString columnText(sqlite3_stmt *statement, int column)
{
    // The text is fetched before its length: fetching may convert the value, and the byte count
    // has to be that of the converted form. An SQL NULL gives a null QString.
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
    return text ? QString::fromUtf8(text, sqlite3_column_bytes(statement, column)) : QString();
}
} // namespace

QString isoTimeText(qint64 unixSeconds)
{
    QDateTime local = QDateTime::fromSecsSinceEpoch(unixSeconds);
    // Qt writes no offset for plain local time. Fixing the offset that holds at this very moment
    // makes it appear, so summer and winter times of one zone can end differently.
    local.setOffsetFromUtc(local.offsetFromUtc());
    return local.toString(Qt::ISODate);
}

std::vector<ExportedPeriod> periodsOfJournal(const QString &journalText)
{
    std::vector<ExportedPeriod> periods;
    for (const QString &line : journalText.split(QLatin1Char('\n'))) {
        const std::optional<JournalEntry> entry = parseJournalLine(line);
        if (!entry)
            continue;
        ExportedPeriod period;
        period.book = entry->key;
        // Each end is parsed by itself, so one unreadable time leaves the other in place and the
        // period is still listed.
        if (const auto start = parseTimeText(entry->start))
            period.start = *start;
        if (const auto end = parseTimeText(entry->end))
            period.end = *end;
        period.pages = entry->pages;
        periods.push_back(period);
    }
    return periods;
}

QByteArray visitsCsv(const std::vector<ExportedVisit> &visits)
{
    std::vector<QStringList> rows;
    rows.reserve(visits.size());
    for (const ExportedVisit &visit : visits)
        rows.push_back({visit.book, QString::number(visit.page), isoTimeText(visit.start),
                        QString::number(visit.duration), QString::number(visit.totalPages)});
    return csvOf({QStringLiteral("book"), QStringLiteral("page"), QStringLiteral("start"),
                  QStringLiteral("duration_s"), QStringLiteral("total_pages")},
                 rows);
}

QByteArray periodsCsv(const std::vector<ExportedPeriod> &periods)
{
    std::vector<QStringList> rows;
    rows.reserve(periods.size());
    for (const ExportedPeriod &period : periods) {
        // A missing duration becomes an empty field, which keeps it apart from a period of 0
        // seconds.
        const std::optional<qint64> duration = durationOf(period);
        rows.push_back({period.book, optionalTime(period.start), optionalTime(period.end),
                        duration ? QString::number(*duration) : QString(), QString::number(period.pages)});
    }
    return csvOf({QStringLiteral("book"), QStringLiteral("start"), QStringLiteral("end"),
                  QStringLiteral("duration_s"), QStringLiteral("pages")},
                 rows);
}

// QJsonObject keeps its keys sorted by name, so the output order is book, duration_s, page, start,
// total_pages and not that of the CSV columns.
QByteArray visitsJson(const std::vector<ExportedVisit> &visits)
{
    QJsonArray array;
    for (const ExportedVisit &visit : visits)
        array.append(QJsonObject{{QStringLiteral("book"), visit.book},
                                 {QStringLiteral("page"), visit.page},
                                 {QStringLiteral("start"), isoTimeText(visit.start)},
                                 {QStringLiteral("duration_s"), visit.duration},
                                 {QStringLiteral("total_pages"), visit.totalPages}});
    return QJsonDocument(array).toJson(QJsonDocument::Indented);
}

QByteArray periodsJson(const std::vector<ExportedPeriod> &periods)
{
    // Writes an explicit null for a missing value so that every object has the same five keys.
    // `time` chooses between ISO text and a plain number.
    auto valueOf = [](const std::optional<qint64> &number, bool time) -> QJsonValue {
        if (!number)
            return QJsonValue(QJsonValue::Null);
        return time ? QJsonValue(isoTimeText(*number)) : QJsonValue(*number);
    };
    QJsonArray array;
    for (const ExportedPeriod &period : periods)
        array.append(QJsonObject{{QStringLiteral("book"), period.book},
                                 {QStringLiteral("start"), valueOf(period.start, true)},
                                 {QStringLiteral("end"), valueOf(period.end, true)},
                                 {QStringLiteral("duration_s"), valueOf(durationOf(period), false)},
                                 {QStringLiteral("pages"), period.pages}});
    return QJsonDocument(array).toJson(QJsonDocument::Indented);
}

QByteArray notesMarkdown(const std::vector<NotesFile> &files)
{
    QString text = QStringLiteral("# Notes\n");
    for (const NotesFile &file : files) {
        text += QStringLiteral("\n## ") + file.book + QStringLiteral("\n\n");
        text += QStringLiteral("Notes last written: ") + isoTimeText(file.modified) + QStringLiteral("\n");
        for (const NoteEntry &entry : notesEntriesOf(file.text)) {
            text += QStringLiteral("\n### Page ") + QString::number(entry.page) + QStringLiteral("\n\n");
            if (!entry.quote.isEmpty()) {
                // An empty line still gets its mark, as a blank one would end the block quote. A
                // quote of "a", an empty line and "b" gives "> a", ">" and "> b".
                for (const QString &line : entry.quote.split(QLatin1Char('\n')))
                    text += (line.isEmpty() ? QStringLiteral(">") : QStringLiteral("> ") + line) + QLatin1Char('\n');
                // Without this blank line Markdown would read the note as a continuation of the
                // quote's last paragraph.
                text += QLatin1Char('\n');
            }
            text += entry.note + QLatin1Char('\n');
        }
    }
    return text.toUtf8();
}

Result<std::vector<ExportedVisit>> readExportedVisits(const QString &databasePath)
{
    std::vector<ExportedVisit> visits;
    // The inner join leaves out visits whose book has no row in `book`. Title and page settle the
    // order of visits that start in the same second.
    const char *sql = "SELECT book.title, page_stat_data.page, page_stat_data.start_time, page_stat_data.duration,"
                      " page_stat_data.total_pages FROM page_stat_data JOIN book ON book.id = page_stat_data.id_book"
                      " ORDER BY page_stat_data.start_time, book.title, page_stat_data.page";
    // The column numbers follow the SELECT list above, so the two must change together.
    auto row = [&visits](sqlite3_stmt *statement) {
        // Pages are stored from 1.
        visits.push_back({columnText(statement, 0), sqlite3_column_int(statement, 1) - 1,
                          sqlite3_column_int64(statement, 2), sqlite3_column_int64(statement, 3),
                          sqlite3_column_int(statement, 4)});
    };
    const Result<> read = readDatabase(databasePath, sql, QString(), row);
    if (!read)
        return read.failure();
    return visits;
}

Result<std::vector<ReadingSpan>> readReadingSpans(const QString &databasePath, const QString &book)
{
    std::vector<ReadingSpan> spans;
    spans.reserve(4096);
    // In the order stored, which follows the reading: going through the
    // index of start times would look every row up in the table.
    auto row = [&spans](sqlite3_stmt *statement) {
        spans.push_back({sqlite3_column_int64(statement, 0), sqlite3_column_int64(statement, 1)});
    };
    const Result<> read = readVisitRows(databasePath, "v.start_time, v.duration", book, nullptr, row);
    if (!read)
        return read.failure();
    return spans;
}

Result<std::map<QDate, qint64>> readSecondsPerDay(const QString &databasePath, const QString &book)
{
    // Each visit goes to the day totals inside SQLite's pass over the table,
    // through an aggregate function of ours: handing hundreds of thousands
    // of rows over one by one cost several times the pass itself.
    DayTotals totals;
    // SQLite takes plain function pointers, so these lambdas capture nothing and reach `totals`
    // through the user data pointer.
    auto addVisit = [](sqlite3_context *context, int, sqlite3_value **values) {
        static_cast<DayTotals *>(sqlite3_user_data(context))
            ->add({sqlite3_value_int64(values[0]), sqlite3_value_int64(values[1])});
    };
    // An aggregate must have a closing callback. The real result is already in `totals`, so the
    // query's single row holds NULL and is ignored.
    auto noResult = [](sqlite3_context *context) { sqlite3_result_null(context); };
    auto setUp = [&](sqlite3 *db) {
        // SQLite keeps the address of `totals`, which is valid because the connection is closed
        // before this function returns.
        return sqlite3_create_function_v2(db, "reading_days", 2, SQLITE_UTF8, &totals, nullptr, addVisit, noResult,
                                          nullptr)
               == SQLITE_OK;
    };
    // In the order stored, which follows the reading: going through the
    // index of start times would look every row up in the table.
    const Result<> read = readVisitRows(databasePath, "reading_days(v.start_time, v.duration)", book, nullptr,
                                        [](sqlite3_stmt *) {}, setUp);
    // Totals gathered before an error are dropped, so a partial sum is never returned.
    if (!read)
        return read.failure();
    return totals.take();
}

Result<std::vector<VisitElsewhere>> readVisitsElsewhere(const QString &databasePath, const QString &book,
                                                        const HeldSpans &held)
{
    // Each stored book's title, and the journal's periods of that title.
    struct Books {
        QHash<qint64, QString> titles;
        // Points into `held`, which must stay unchanged during the read. Books without periods in
        // the journal get no entry.
        QHash<qint64, const std::vector<HeldSpan> *> spans;
    } books;
    auto holds = [](sqlite3_context *context, int, sqlite3_value **values) {
        const auto *known = static_cast<const Books *>(sqlite3_user_data(context));
        // No entry gives null, which counts as not held, so the visits of such a book go on to the
        // second test.
        const std::vector<HeldSpan> *spans = known->spans.value(sqlite3_value_int64(values[0]), nullptr);
        sqlite3_result_int(context, spans && spansHold(*spans, sqlite3_value_int64(values[1])) ? 1 : 0);
    };
    auto setUp = [&](sqlite3 *db) {
        // Titles are loaded once, before the main query, so that each visit costs only a hash
        // lookup by book id.
        sqlite3_stmt *rows = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT id, title FROM book", -1, &rows, nullptr) != SQLITE_OK)
            return false;
        while (sqlite3_step(rows) == SQLITE_ROW) {
            const qint64 id = sqlite3_column_int64(rows, 0);
            const QString title = columnText(rows, 1);
            books.titles.insert(id, title);
            const auto found = held.constFind(title);
            if (found != held.constEnd())
                books.spans.insert(id, &found.value());
        }
        sqlite3_finalize(rows);
        // The function may be declared deterministic because `books` no longer changes once the
        // query runs.
        return sqlite3_create_function_v2(db, "journal_holds", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, &books, holds,
                                          nullptr, nullptr, nullptr)
               == SQLITE_OK;
    };
    // The imported history is asked about only for the visits the journal
    // does not hold.
    const char *elsewhere = "NOT journal_holds(v.id_book, v.start_time) "
                            "AND NOT EXISTS (SELECT 1 FROM imported_visit i WHERE i.id_book = v.id_book "
                            "AND i.page = v.page AND i.start_time = v.start_time)";
    std::vector<VisitElsewhere> visits;
    auto row = [&](sqlite3_stmt *statement) {
        // The title comes from the loaded table by id, without a join. Stored pages start at 1, so
        // page 1 becomes 0.
        visits.push_back({books.titles.value(sqlite3_column_int64(statement, 0)), sqlite3_column_int(statement, 1) - 1,
                          sqlite3_column_int64(statement, 2), sqlite3_column_int(statement, 3)});
    };
    const Result<> read =
        readVisitRows(databasePath, "v.id_book, v.page, v.start_time, v.duration", book, elsewhere, row, setUp);
    if (!read)
        return read.failure();
    return visits;
}

Result<> writeExport(const QString &path, const QByteArray &bytes)
{
    // Only the reason of the inner failure is kept; the operation and file are restated for the
    // export the user asked for.
    const Result<> written = replaceFile(path, bytes);
    if (!written)
        return failureOf(statsexport::tr("Exporting"), path, written.failure().reason);
    return Done{};
}

Result<> copyDatabase(const QString &databasePath, const QString &path)
{
    // The folder and the copy in it are removed when this function returns, whatever the outcome.
    QTemporaryDir folder;
    // VACUUM INTO refuses a target that already has content; a name in a fresh folder cannot
    // clash.
    const QString copy = folder.filePath(QStringLiteral("copy.sqlite3"));
    QString reason;
    if (!folder.isValid())
        reason = folder.errorString();
    else if (!QFile::exists(databasePath))
        reason = statsexport::tr("No reading has been recorded yet");
    else {
        ReadOnlyDatabase database(databasePath);
        sqlite3_stmt *statement = nullptr;
        if (database.handle()
            && sqlite3_prepare_v2(database.handle(), "VACUUM INTO ?1", -1, &statement, nullptr) == SQLITE_OK) {
            const QByteArray name = QFile::encodeName(copy);
            sqlite3_bind_text(statement, 1, name.constData(), name.size(), SQLITE_TRANSIENT);
            // One step makes the whole copy. The statement returns no rows, so anything but
            // SQLITE_DONE is an error.
            if (sqlite3_step(statement) != SQLITE_DONE)
                reason = database.reason();
        } else
            reason = database.reason();
        // Has to come before `database` goes out of scope and closes. It accepts the null
        // statement left by a failed prepare.
        sqlite3_finalize(statement);
    }
    // An empty reason means that the copy is complete. It is read into memory whole and only then
    // replaces `path`, so an earlier error leaves the old file untouched.
    if (reason.isEmpty()) {
        const Result<QByteArray> bytes = readWholeFile(copy);
        if (!bytes)
            reason = bytes.failure().reason;
        else
            return writeExport(path, *bytes);
    }
    // Reached when making or reading the copy failed, and names the source database; a failed
    // write has already returned with the target path.
    return failureOf(statsexport::tr("Copying the statistics database"), databasePath, reason);
}
