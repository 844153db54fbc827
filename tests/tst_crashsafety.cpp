#include "common/folders.h"
#include "common/textfile.h"
#include "library/librarydb.h"
#include "stats/clock.h"
#include "stats/statistics.h"
#include "stats/statsformats.h"
#include "stats/visitdb.h"
#include "stats/visitlog.h"
#include "testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <cstdio>
#include <unistd.h>

// A writer killed at any moment leaves "library.db" and a ".stat" document
// each either whole as before or whole as after, never a mixture or a cut;
// an append stopped by a full disk leaves the records before it whole.
namespace {
constexpr int kEntries = 10000;
constexpr int kStatRows = 2000;

// The whole library of generation `g`: 10,000 books, each bookmarked at g.
QByteArray libraryOf(int g)
{
    static QList<LibraryDbEntry> entries = [] {
        QList<LibraryDbEntry> made;
        made.reserve(kEntries);
        for (int i = 0; i < kEntries; ++i) {
            LibraryDbEntry entry;
            entry.title = QStringLiteral("book %1.txt").arg(i);
            entry.location = QStringLiteral("/home/reader/books/");
            entry.chapterPages = {0, 5 + i % 7};
            for (int page = 0; page <= 10 + i % 13; ++page)
                entry.pageOffsets.append(page * 2890);
            made.append(entry);
        }
        return made;
    }();
    for (LibraryDbEntry &entry : entries)
        entry.bookmark = g;
    return formatLibraryDb(entries);
}

QString statOf(int g)
{
    std::vector<std::vector<double>> rows(kStatRows, std::vector<double>(12, 0.0));
    for (int r = 0; r < kStatRows; ++r)
        rows[r][0] = g + r;
    return formatStatDocument(rows, {});
}

void report(char what, int g)
{
    const QByteArray line = what + QByteArray::number(g) + '\n';
    // Unbuffered, so the parent sees every line written before the kill.
    if (write(STDOUT_FILENO, line.constData(), size_t(line.size())) < 0)
        _exit(3);
}

// The child: rewrites both files with generation after generation, as the
// reader's bookmark save and the recorder's closing do, saying before each
// write ("l", "s") and after it ("L", "S") which generation it is.
int writeForever(const QString &folder, int g)
{
    const QString db = folder + QStringLiteral("/library.db");
    const QString stat = folder + QStringLiteral("/book.stat");
    report('r', g);
    for (;; ++g) {
        const QByteArray library = libraryOf(g);
        report('l', g);
        if (!replaceFile(db, library))
            return 1;
        report('L', g);
        const QString document = statOf(g);
        report('s', g);
        if (!replaceTextFile(stat, document))
            return 1;
        report('S', g);
    }
}

// Each reading run's clock starts this far after the one before, so the
// visits of every run have starts of their own.
constexpr qint64 kRunSpacing = 10000000;

// A clock that goes on 3 seconds each time it is asked: every visit the
// recorder times lasts 3 seconds.
class SteppingClock : public Clock
{
public:
    explicit SteppingClock(time_t start) : now(start) {}

protected:
    time_t currentTime() const override { return now += 3; }
    double asleepTime() const override { return 0; }

private:
    mutable time_t now;
};

// The child: a recorder that turns pages forever in the stats folder of
// `folder`, saying before ("w") and after ("W") each page turn that writes
// the visits of the last 50 turns, with the number of the turn.
int readForever(const QString &folder, int run)
{
    setSearchStartFolderForTesting(folder);
    const SteppingClock clock(time_t(1772355900 + qint64(run) * kRunSpacing));
    Clock::setInstance(&clock);
    statistics recorder(QStringLiteral("Emma.txt"), 1001, 33);
    report('r', 0);
    for (int turn = 1;; ++turn) {
        const bool writes = turn % VisitLog::kTurnsPerWrite == 0;
        if (writes)
            report('w', turn);
        recorder.startPage(turn % 1000);
        recorder.endPage(turn % 1000);
        if (writes)
            report('W', turn);
    }
}

// The visits the database holds from the run started at `run`; -1 when it
// cannot be opened as a sound database. A run killed while it built the
// database leaves none, or an empty file.
int visitsOfRun(const QString &path, int run)
{
    if (!QFileInfo::exists(path))
        return 0;
    VisitDatabase db;
    const Result<VisitDatabase::Opening> opening = db.open(path);
    if (!opening)
        return -1;
    if (*opening == VisitDatabase::Opening::Created)
        return 0;
    const Result<qint64> id = db.findBook(QStringLiteral("Emma"), partialMd5(QString()));
    if (!id)
        return 0;
    const auto visits = db.visitsOf(*id);
    if (!visits)
        return -1;
    const qint64 from = 1772355900 + qint64(run) * kRunSpacing;
    int count = 0;
    for (const VisitDatabase::StoredVisit &visit : *visits) {
        if (visit.start >= from && visit.start < from + kRunSpacing) {
            if (visit.duration != 3)
                return -1;
            ++count;
        }
    }
    return count;
}

// The generations the file may hold after the kill: the last one finished,
// or the one being written when the kill came.
struct Expected {
    int done = 0;
    int started = 0;
};
} // namespace

class CrashSafetyTest : public QObject
{
    Q_OBJECT
private slots:
    void killedWriterLeavesOldOrNewFiles();
    void killedRecorderLosesOnlyTheVisitsSinceItsLastWrite();
    void appendStoppedByFullDiskLeavesFileAsItWas_data();
    void appendStoppedByFullDiskLeavesFileAsItWas();
};

void CrashSafetyTest::appendStoppedByFullDiskLeavesFileAsItWas_data()
{
    QTest::addColumn<int>("room"); // bytes the disk still takes; -1: all but the record's line feed
    QTest::newRow("none") << 0;
    QTest::newRow("part of the record") << 10;
    QTest::newRow("all but its line feed") << -1;
}

void CrashSafetyTest::appendStoppedByFullDiskLeavesFileAsItWas()
{
    QFETCH(int, room);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString journal = dir.filePath(QStringLiteral("journal.log"));
    const QByteArray before = "Emma, Sun Mar  1 09:05:00 2026, Sun Mar  1 09:40:12 2026, 17\n";
    QVERIFY(appendTextFile(journal, QString::fromUtf8(before)));
    const QString lost = QStringLiteral("Moby, Sun Mar  1 10:00:00 2026, Sun Mar  1 10:20:00 2026, 3\n");
    if (room < 0)
        room = lost.size() - 1;
    {
        const FileSizeLimit full(before.size() + room);
        QVERIFY(full.isSet());
        const Result<> appended = appendTextFile(journal, lost);
        QVERIFY(!appended);
        QVERIFY(!appended.failure().reason.isEmpty());
        QCOMPARE(appended.failure().cause, Failure::Cause::StorageFull);
    }
    const QByteArray next = "Tale, Sun Mar  1 11:00:00 2026, Sun Mar  1 11:05:00 2026, 1\n";
    QVERIFY(appendTextFile(journal, QString::fromUtf8(next)));
    QFile file(journal);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), before + next);
}

void CrashSafetyTest::killedWriterLeavesOldOrNewFiles()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.path();
    QVERIFY(replaceFile(folder + "/library.db", libraryOf(0)));
    QVERIFY(replaceTextFile(folder + "/book.stat", statOf(0)));

    QRandomGenerator random(20260301);
    // Kills go on until enough of them fell inside a write for the check to
    // mean something, however fast or loaded the machine.
#if defined(__SANITIZE_ADDRESS__)
    constexpr int kKillsInsideAWrite = 15; // the same check, in the time of a sanitized build
#else
    constexpr int kKillsInsideAWrite = 40;
#endif
    constexpr int kMostKills = 20 * kKillsInsideAWrite;
    int generation = 1;
    Expected library{0, 0};
    Expected stat{0, 0};
    int killsInsideAWrite = 0;
    int kills = 0;
    for (; kills < kMostKills && killsInsideAWrite < kKillsInsideAWrite; ++kills) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--write-forever"), folder, QString::number(generation)});
        // The kill comes a few milliseconds after the child says it starts
        // writing one of the files, or while it is still preparing: however
        // fast the build, many kills land inside a write.
        const char awaited = "rls"[random.bounded(3)];
        QByteArray output;
        while (!output.contains('\n' + QByteArray(1, awaited) + QByteArray::number(generation))
               && !output.startsWith(QByteArray(1, awaited))) {
            QVERIFY(child.waitForReadyRead(20000));
            output += child.readAllStandardOutput();
        }
        QThread::usleep(random.bounded(4000));
        child.kill();
        QVERIFY(child.waitForFinished(20000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        output += child.readAllStandardOutput();

        bool insideAWrite = false;
        for (const QByteArray &line : output.split('\n')) {
            if (line.isEmpty())
                continue;
            const int g = line.mid(1).toInt();
            switch (line.at(0)) {
            case 'l': library.started = g; insideAWrite = true; break;
            case 'L': library.done = g; insideAWrite = false; break;
            case 's': stat.started = g; insideAWrite = true; break;
            case 'S': stat.done = g; insideAWrite = false; break;
            default: break;
            }
        }
        killsInsideAWrite += insideAWrite ? 1 : 0;

        QFile dbFile(folder + "/library.db");
        QVERIFY(dbFile.open(QIODevice::ReadOnly));
        const QByteArray db = dbFile.readAll();
        const QList<LibraryDbEntry> entries = parseLibraryDb(db);
        QCOMPARE(entries.size(), kEntries);
        const int dbGeneration = entries.first().bookmark;
        QVERIFY2(dbGeneration == library.done || dbGeneration == library.started,
                 qPrintable(QStringLiteral("kill %1: library.db holds %2, expected %3 or %4")
                                .arg(kills).arg(dbGeneration).arg(library.done).arg(library.started)));
        QCOMPARE(db, libraryOf(dbGeneration));
        library = {dbGeneration, dbGeneration};

        const Result<QString> read = readTextFile(folder + "/book.stat");
        QVERIFY(read);
        const QString document = *read;
        const int statGeneration = int(parseStatDocument(document, kStatRows).rows.at(0).at(0));
        QVERIFY(statGeneration == stat.done || statGeneration == stat.started);
        QCOMPARE(document, statOf(statGeneration));
        stat = {statGeneration, statGeneration};

        // Only the two files are where the reader looks; a half-written
        // temporary file, if any, has a name of its own and is cleared.
        for (const QString &name : QDir(folder).entryList(QDir::Files)) {
            if (name != QLatin1String("library.db") && name != QLatin1String("book.stat"))
                QVERIFY(QFile::remove(folder + "/" + name));
        }
        generation = std::max(library.done, stat.done) + 1;
    }
    qInfo("%d kills, %d inside a write, last generation %d", kills, killsInsideAWrite, generation - 1);
    QVERIFY(killsInsideAWrite >= kKillsInsideAWrite);
}

// A recorder killed at any moment, in the middle of a write of the visit
// database included, leaves a sound database holding every visit up to its
// last finished write, or up to the write it was killed in.
void CrashSafetyTest::killedRecorderLosesOnlyTheVisitsSinceItsLastWrite()
{
    TestLayout layout;
    // Read before: no "Loading new Stats file" box in the child.
    layout.writeFile("stats/Emma.stat", "0,\n");
    const QString path = layout.path("stats/statistics.sqlite3");
    QRandomGenerator random(20260302);
#if defined(__SANITIZE_ADDRESS__)
    constexpr int kKillsInsideAWrite = 8;
#else
    constexpr int kKillsInsideAWrite = 20;
#endif
    constexpr int kMostKills = 20 * kKillsInsideAWrite;
    int killsInsideAWrite = 0;
    int kills = 0;
    for (; kills < kMostKills && killsInsideAWrite < kKillsInsideAWrite; ++kills) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--read-forever"), layout.root(), QString::number(kills)});
        // The kill comes a few milliseconds after the child says it begins
        // the turn of one of its first three writes.
        const QByteArray awaited = "\nw" + QByteArray::number(VisitLog::kTurnsPerWrite * (1 + int(random.bounded(3))));
        QByteArray output;
        while (!output.contains(awaited)) {
            QVERIFY(child.waitForReadyRead(20000));
            output += child.readAllStandardOutput();
        }
        QThread::usleep(random.bounded(4000));
        child.kill();
        QVERIFY(child.waitForFinished(20000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        output += child.readAllStandardOutput();

        int done = 0;
        int started = 0;
        bool insideAWrite = false;
        for (const QByteArray &line : output.split('\n')) {
            if (line.isEmpty())
                continue;
            const int turn = line.mid(1).toInt();
            if (line.at(0) == 'w') {
                started = turn;
                insideAWrite = true;
            } else if (line.at(0) == 'W') {
                done = turn;
                insideAWrite = false;
            }
        }
        killsInsideAWrite += insideAWrite ? 1 : 0;
        const int stored = visitsOfRun(path, kills);
        QVERIFY2(stored == done || stored == started,
                 qPrintable(QStringLiteral("kill %1: %2 visits stored, expected %3 or %4")
                                .arg(kills).arg(stored).arg(done).arg(started)));
        // Nothing was ever set aside.
        QCOMPARE(QDir(layout.path("stats")).entryList({"*.damaged-*"}, QDir::Files), QStringList());
    }
    qInfo("%d kills, %d inside a write", kills, killsInsideAWrite);
    QVERIFY(killsInsideAWrite >= kKillsInsideAWrite);
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 4 && qstrcmp(argv[1], "--write-forever") == 0)
        return writeForever(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toInt());
    if (argc == 4 && qstrcmp(argv[1], "--read-forever") == 0)
        return readForever(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toInt());
    CrashSafetyTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_crashsafety.moc"
