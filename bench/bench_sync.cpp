// The merge of the visit database with the server's copy, on two generated
// ten-year databases (2,000 books, 335,000 visits each):
//   merge/in_step     both hold the same ten years, and each a week of its own
//                     reading since the last sync (the usual sync);
//   merge/first_sync  the server holds nothing yet;
//   merge/apart       two computers' own ten years of the same books, no
//                     visit in common (670,000 visits merged);
//   check/server      the checks of the server's copy alone;
//   floor/read_visits every visit of both databases read once, the least a
//                     merge can do.
// Each iteration merges into a fresh copy of the local database file. The
// table printed last gives each merge against the floor, in the thread's
// processor time.
#include "stats/sqlitestatement.h"
#include "stats/visitdb.h"
#include "stats/visitmerge.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

namespace {

constexpr int kBooks = 2000;
constexpr int kVisits = 335000;
constexpr int kWeek = 600;            // visits of a week's reading
constexpr qint64 kStart = 1450000000; // December 2015
constexpr int kSpacing = 940;         // seconds between visits: ten years

QTemporaryDir &folder()
{
    static QTemporaryDir dir;
    return dir;
}

// `count` visits from `start`, `kSpacing` seconds apart, going through the
// pages of the books from `firstBook` on, 168 visits a book.
struct Reading {
    int count;
    qint64 start;
    int firstBook;
};

QByteArray databaseOf(const std::vector<Reading> &readings)
{
    sqlite3 *db = nullptr;
    sqlite3_open(":memory:", &db);
    QByteArray sql = visitSchemaSql();
    sql += "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + QByteArray::number(kBooks)
           + ") INSERT INTO book (title, authors, notes, last_open, highlights, pages, series, language, md5, "
             "total_read_time, total_read_pages) SELECT printf('Book %04d', i), 'N/A', 0, 0, 0, 200, 'N/A', 'N/A', "
             "printf('%032x', i * 2654435761), 0, 0 FROM n;";
    for (const Reading &reading : readings) {
        sql += "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < "
               + QByteArray::number(reading.count - 1)
               + ") INSERT INTO page_stat_data (id_book, page, start_time, duration, total_pages) SELECT 1 + ("
               + QByteArray::number(reading.firstBook) + " + i / 168) % " + QByteArray::number(kBooks)
               + ", 1 + i % 168, " + QByteArray::number(reading.start) + " + i * " + QByteArray::number(kSpacing)
               + ", 20 + (i * 7919) % 100, 200 FROM n;";
    }
    sql += "UPDATE book SET total_read_time = (SELECT coalesce(sum(duration), 0) FROM page_stat_data "
           "WHERE id_book = book.id), total_read_pages = (SELECT count(DISTINCT page) FROM page_stat_data "
           "WHERE id_book = book.id), last_open = (SELECT coalesce(max(start_time), 0) FROM page_stat_data "
           "WHERE id_book = book.id);";
    if (sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
        qFatal("cannot build the database: %s", sqlite3_errmsg(db));
    const QByteArray bytes = databaseBytes(db, "main");
    sqlite3_close(db);
    return bytes;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    for (const char *suffix : {"", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(suffix));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    return file.readAll();
}

// The two sides of a merge: the local database file's bytes, as the reader
// leaves it (the program's own tables, the base of the last sync), and the
// server's copy.
struct Sides {
    QByteArray local;
    std::optional<QByteArray> server;
};

Sides sidesOf(const std::vector<Reading> &local, const std::optional<std::vector<Reading>> &server,
              const std::vector<Reading> &base)
{
    const QString path = folder().filePath(QStringLiteral("template.sqlite3"));
    writeFile(path, databaseOf(local));
    {
        VisitDatabase db;
        const Result<VisitDatabase::Opening> opening = db.open(path, {}, VisitDatabase::Check::OnTheWay);
        if (!opening || *opening != VisitDatabase::Opening::Opened)
            qFatal("cannot open the local database");
    }
    if (!base.empty() && !keepSyncBase(path, databaseOf(base)))
        qFatal("cannot keep the base");
    return {readFile(path), server ? std::optional<QByteArray>(databaseOf(*server)) : std::nullopt};
}

const Sides &sides(const char *name)
{
    const Reading shared = {kVisits - kWeek, kStart, 0};
    const qint64 weekStart = kStart + qint64(kVisits - kWeek) * kSpacing;
    static const Sides inStep =
        sidesOf({shared, {kWeek, weekStart, 7}}, std::vector<Reading>{shared, {kWeek, weekStart + 470, 11}}, {shared});
    static const Sides firstSync = sidesOf({{kVisits, kStart, 0}}, std::nullopt, {});
    static const Sides apart =
        sidesOf({{kVisits, kStart, 0}}, std::vector<Reading>{{kVisits, kStart + 470, 3}}, {});
    const QByteArray which(name);
    return which == "in_step" ? inStep : which == "first_sync" ? firstSync : apart;
}

QString localPath()
{
    return folder().filePath(QStringLiteral("statistics.sqlite3"));
}

void merge(const Sides &sides)
{
    const Result<VisitMerge> merged = mergeVisitDatabases(localPath(), sides.server);
    if (!merged)
        qFatal("merge failed: %s", qPrintable(merged.failure().message()));
    benchmark::DoNotOptimize(merged->upload.size());
}

void mergeBench(benchmark::State &state, const char *name)
{
    const Sides &both = sides(name);
    for (auto _ : state) {
        state.PauseTiming();
        writeFile(localPath(), both.local);
        state.ResumeTiming();
        merge(both);
    }
}

qint64 visitsRead(sqlite3 *db)
{
    sqlite3_stmt *statement = nullptr;
    sqlite3_prepare_v2(db, "SELECT count(*) + sum(duration) FROM page_stat_data", -1, &statement, nullptr);
    sqlite3_step(statement);
    const qint64 sum = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    return sum;
}

// Every visit of the local file and of the server's copy read once.
qint64 readBoth(const Sides &sides)
{
    sqlite3 *db = nullptr;
    sqlite3_open_v2(QFile::encodeName(localPath()).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    qint64 sum = visitsRead(db);
    sqlite3_close(db);
    sqlite3_open(":memory:", &db);
    QByteArray server = *sides.server;
    sqlite3_deserialize(db, "main", reinterpret_cast<unsigned char *>(server.data()), server.size(), server.size(),
                        SQLITE_DESERIALIZE_READONLY);
    sum += visitsRead(db);
    sqlite3_close(db);
    return sum;
}

void floorBench(benchmark::State &state)
{
    const Sides &both = sides("apart");
    writeFile(localPath(), both.local);
    for (auto _ : state)
        benchmark::DoNotOptimize(readBoth(both));
}

void checkBench(benchmark::State &state)
{
    const Sides &both = sides("apart");
    for (auto _ : state)
        benchmark::DoNotOptimize(checkServerVisitDatabase(*both.server).ok());
}

// The median processor time of this thread over `runs` runs of `work`, with
// `prepare` run before each, untimed.
double secondsOf(const std::function<void()> &prepare, const std::function<void()> &work, int runs)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        prepare();
        timespec begin{}, end{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &begin);
        work();
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
        times.push_back(double(end.tv_sec - begin.tv_sec) + double(end.tv_nsec - begin.tv_nsec) / 1e9);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const char *const names[] = {"in_step", "first_sync", "apart"};
    for (const char *name : names)
        benchmark::RegisterBenchmark((QByteArray("merge/") + name).constData(), mergeBench, name)
            ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("check/server", checkBench)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("floor/read_visits", floorBench)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();

    const Sides &apart = sides("apart");
    const double floor = secondsOf([&] { writeFile(localPath(), apart.local); }, [&] { readBoth(apart); }, 5);
    std::printf("\nmerge against the floor (every visit of both read once: %.1f ms), thread processor time, "
                "median of 5 runs\n%-12s %10s %8s\n",
                floor * 1e3, "merge", "ms", "/floor");
    for (const char *name : names) {
        const Sides &both = sides(name);
        const double seconds = secondsOf([&] { writeFile(localPath(), both.local); }, [&] { merge(both); }, 5);
        std::printf("%-12s %10.1f %8.1f\n", name, seconds * 1e3, seconds / floor);
    }
    benchmark::Shutdown();
    return 0;
}
