/*
 * Tests how reading is recorded in an SQLite database, from the partial MD5 that identifies a book
 * file up to a whole reader window. Typically a test lays out its own folder, moves a shared clock
 * by hand, lets a recorder, a log or a window write, and then opens the database again to compare
 * books, visits and totals. A recorder holds visits back, so tests usually save it or let it go
 * out of scope first. Others offer damaged, foreign or unopenable files and check what is
 * reported, moved or left alone. Started with --hold-lock, the program acts as the second process
 * holding a lock.
 */
#include "reader/quillmere.h"
#include "reader/sleepwatch.h"
#include "stats/clock.h"
#include "stats/historyimport.h"
#include "stats/statistics.h"
#include "stats/statsformats.h"
#include "stats/visitdb.h"
#include "stats/visitlog.h"
#include "testsupport.h"
#include "visitsupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QLockFile>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <unistd.h>

// Lets addColumn() and QFETCH carry the cause in a test table. It stands at global scope because
// the macro specialises a Qt template, and ahead of the first table that uses the type.
Q_DECLARE_METATYPE(Failure::Cause)

namespace {
// `size` bytes (7 i + 3) mod 251: the files whose partial MD5s are pinned.
QByteArray patternBytes(int size)
{
    // 251 is prime, so the pattern does not repeat in step with 256 or 1024, and samples begin
    // with different bytes: offset 0 with 3, offset 1024 with (7168 + 3) mod 251 = 143. A sample
    // taken at the wrong place therefore changes the digest.
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + 3) % 251);
    return bytes;
}

// Visits written "page@start+duration", start in seconds after kMarchFirst.
QString describe(const std::vector<PageVisit> &visits)
{
    // A visit before kMarchFirst gets a negative start: page 0, a minute earlier, for 40 s reads
    // 0@-60+40. The order of the list is kept, so comparing the texts checks the order too. No
    // visits give an empty text.
    QStringList parts;
    for (const PageVisit &visit : visits)
        parts << QStringLiteral("%1@%2+%3").arg(visit.page).arg(visit.start - kMarchFirst).arg(visit.duration);
    return parts.join(QLatin1Char(' '));
}

QString describe(const std::vector<VisitDatabase::StoredVisit> &stored)
{
    // The stored total of pages and the imported mark are dropped here; tests that care about them
    // compare them on their own.
    std::vector<PageVisit> visits;
    for (const VisitDatabase::StoredVisit &visit : stored)
        visits.push_back({visit.page, visit.start, visit.duration});
    return describe(visits);
}

// Every file of the folder with its bytes.
QMap<QString, QByteArray> filesIn(const QString &folder)
{
    // The iterator neither enters subfolders nor lists folders, so a folder standing where a file
    // should be does not show in the map. openTellsDamageFromUnavailability() checks for that
    // separately.
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly))
            files.insert(it.fileName(), file.readAll());
    }
    return files;
}

// The boxes a test saw, but the one that says a new book is being indexed.
QList<SeenDialog> boxesBut(const DialogAnswerer &boxes, const QString &title)
{
    // Order of appearance is kept, so callers can pick the remaining boxes by index.
    QList<SeenDialog> kept;
    for (const SeenDialog &box : boxes.seen())
        if (box.title != title)
            kept.append(box);
    return kept;
}

// Runs `sql` through the sqlite3 tool on `db`; its output, without the last
// line feed.
QString sqliteTool(const QString &db, const QString &sql)
{
    // The arguments go to the tool as a list, without a shell, so quotes and semicolons in the SQL
    // need no escaping.
    QProcess tool;
    tool.start(QStringLiteral("sqlite3"), {db, sql});
    // waitForFinished() also gives false when the tool cannot be started or takes more than 20 s.
    // The error comes back as text, so the caller's comparison fails and shows it.
    if (!tool.waitForFinished(20000) || tool.exitCode() != 0)
        return QStringLiteral("sqlite3 failed: ") + QString::fromUtf8(tool.readAllStandardError());
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

// 2,000 visits of a book "Old" written to the database at `path`, which
// opens as `expected`: a file large enough to cut in the middle of its pages.
void addManyVisits(const QString &path, VisitDatabase::Opening expected)
{
    // A failing macro leaves just this function, not the test that called it, so callers ask
    // QTest::currentTestFailed() before they go on. The database object goes out of scope on
    // return, before a caller cuts the file.
    VisitDatabase db;
    QCOMPARE(openingText(db.open(path)), openingText(expected));
    const Result<qint64> id = db.bookIdOf("Old", "", 2000, kMarchFirst);
    std::vector<PageVisit> many;
    // Starts are 10 s apart and visits 5 s long. The last one starts 100000 - 19990 = 80010 s
    // before kMarchFirst, clear of the visits that tests make from kMarchFirst on.
    for (int page = 0; page < 2000; ++page)
        many.push_back({page, kMarchFirst - 100000 + page * 10, 5});
    // The id is tested first, because *id has no value to give when bookIdOf() failed.
    QVERIFY(id && db.addVisits(*id, 2000, many));
}

// A database at `path` that cannot be used: "text" (no database at all),
// "cut" (cut in half), "version" (another version of the schema) or
// "tables" (another program's tables).
void spoilDatabase(const QString &path, const QString &damage)
{
    // For "cut" there must be no file at `path` yet, as Created is expected. A name that is none
    // of the first three ends up as "tables".
    if (damage == QLatin1String("text")) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(QByteArray(5000, 'x')) == 5000);
    } else if (damage == QLatin1String("cut")) {
        addManyVisits(path, VisitDatabase::Opening::Created);
        if (QTest::currentTestFailed())
            return;
        QFile file(path);
        // The first half still begins with a database header, which is why the reason expected for
        // it is "malformed" and not "file is not a database".
        QVERIFY(file.resize(file.size() / 2));
    } else {
        // Goes straight to the SQLite library, since VisitDatabase would lay down its own schema.
        sqlite3 *db = nullptr;
        QCOMPARE(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
        // Both are sound SQLite files. The first has a table named book but carries user_version
        // 7; the second has a table foreign to the schema and leaves user_version at 0.
        const char *sql = damage == QLatin1String("version") ? "CREATE TABLE book (id); PRAGMA user_version = 7;"
                                                             : "CREATE TABLE notes (text);";
        QCOMPARE(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
}

// A database of the schema holding one visit, made through the class.
void makeDatabase(const QString &path)
{
    VisitDatabase db;
    QCOMPARE(openingText(db.open(path)), QStringLiteral("Created"));
    // The visit lies a day before kMarchFirst, so it cannot be mistaken for reading done at the
    // test clock's time.
    const Result<qint64> id = db.bookIdOf("Old", "", 3, kMarchFirst - 86400);
    QVERIFY(id);
    QVERIFY(db.addVisits(*id, 3, {{0, kMarchFirst - 86400, 40}}));
}

// A book file's text, its partial MD5s told apart by `letter`.
QByteArray bookText(const QString &letter)
{
    // 500 lines of 7 bytes make 3500 bytes. The text must stay longer than 256 bytes: up to that
    // size partialMd5At256() has nothing to sample, and all letters would get the same digest.
    return QString(letter + QStringLiteral(" line\n")).repeated(500).toUtf8();
}

// A database at `path` as the program left it before the identity of
// partialMd5(): a row per "title=text" in `stored`, with the earlier MD5 of
// bookText(text) and one visit. Opening it again lists those rows.
void makeDatabaseOfEarlierIdentities(const TestLayout &layout, const QString &path, const QStringList &stored)
{
    {
        // The inner block ends this object before the same file is opened through the SQLite
        // library below.
        VisitDatabase db;
        QCOMPARE(openingText(db.open(path)), QStringLiteral("Created"));
        for (int i = 0; i < stored.size(); ++i) {
            const QStringList parts = stored.at(i).split(QLatin1Char('='));
            // The file is written over for each row, as its digest is all that is needed. "Emma=a"
            // splits into the title Emma and the text a.
            const QString earlier = partialMd5At256(layout.writeFile("earlier.txt", bookText(parts.at(1))));
            const Result<qint64> id = db.bookIdOf(parts.at(0), earlier, 10, kMarchFirst);
            QVERIFY(id && db.addVisits(*id, 10, {{0, kMarchFirst + i * 100, 30}}));
        }
    }
    sqlite3 *db = nullptr;
    QCOMPARE(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
    // The class made this table together with the file. With the table gone, the next open() has
    // to build the list from the rows it finds.
    QCOMPARE(sqlite3_exec(db, "DROP TABLE earlier_identity", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}
} // namespace

// QtTest runs the private slots in the order of their declaration, and a slot ending in _data
// fills the table for the slot named before the ending. init() and cleanup() run around each row
// as well, so a row does not inherit the time another one left. `clock` is the one member the
// tests share; their files belong to a TestLayout or ReaderFixture made inside the test.
class VisitDbTest : public QObject
{
    Q_OBJECT

private:
    // The code under test takes its time from here once setInstance() points to it. Tests move
    // time through `now` or visit() and need not wait for it.
    TestClock clock;

    // The clock moves on by reading and sleep together, but the sleep is not recorded: with 20 s
    // of reading and 3600 s asleep, the next visit starts 3620 s later and the stored duration is
    // 20.
    void visit(statistics &stats, int page, int seconds, double asleep = 0)
    {
        timedVisit(stats, clock, page, seconds, asleep);
    }

    // A reading of "Emma.txt" (10 pages and the empty page after them):
    // returns the visits the database must hold.
    QString scriptedReading(const TestLayout &layout)
    {
        layout.writeFile("books/Emma.txt", numberedLines(330));
        statistics recorder(QStringLiteral("Emma.txt"), 11, 33);
        recorder.setBookFile(layout.path("books/Emma.txt"));
        visit(recorder, 0, 30);
        visit(recorder, 1, 1); // too short: nothing
        visit(recorder, 2, 45);
        visit(recorder, 2, 12);
        visit(recorder, 3, 20, 3600); // an hour asleep in the middle is not read
        visit(recorder, 10, 20);      // the empty page after the end: the .stat document only
        // So far 30 + 1 + 45 + 12 + 20 + 3600 + 20 = 3728 s have passed. With the day added, the
        // visit to page 9 starts at 90128.
        clock.now += 86400;
        visit(recorder, 9, 5); // the next day
        // Returning ends the recorder's scope, which writes the waiting visits. Seven turns are
        // too few for the write that comes at every fiftieth, so callers depend on this to find
        // the visits in the file.
        return QStringLiteral("0@0+30 2@31+45 2@76+12 3@88+20 9@90128+5");
    }

    // Opens books/tale.txt in a new window, reads its first page for 30
    // seconds and the second for 20, and closes the window.
    void readTaleForFiftySeconds(ReaderFixture &fixture)
    {
        Quillmere *window = fixture.restart();
        window->openChosenPath(fixture.layout.path("books/tale.txt"));
        clock.now += 30;
        // The slot is looked up by name while the test runs, so renaming it in the window shows up
        // here as a failing test, not as a compile error.
        QMetaObject::invokeMethod(window, "on_nextButton_clicked");
        clock.now += 20;
        // Closing ends the visit to the second page. The clock then stands 50 s after kMarchFirst,
        // at 09:05:50.
        fixture.close();
    }

private slots:
    void initTestCase()
    {
        // Time texts and days depend on the time zone, and the expected values hold for UTC.
        // tzset() makes the C library take up the variable; child processes such as the sqlite3
        // tool inherit it.
        qputenv("TZ", "UTC");
        tzset();
    }
    void init()
    {
        // The clock returns to kMarchFirst before each test and each row, so the starts in
        // expected texts count from the same moment.
        clock.now = kMarchFirst;
        clock.slept = 100;
        Clock::setInstance(&clock);
    }
    // QtTest calls this after a failed test too, so the test clock does not stay installed from
    // one test to the next.
    void cleanup() { Clock::setInstance(nullptr); }

    void partialMd5OfFiles_data()
    {
        // sampleOffsets tells where the samples of up to 1024 bytes begin. At exactly 1024 bytes a
        // second sample would be empty and is not listed; one byte more makes a second sample of a
        // single byte. For 20000 bytes the samples cover 0 to 1023, 1024 to 2047, 4096 to 5119 and
        // 16384 to 17407, and the bytes between them do not count.
        QTest::addColumn<int>("size");
        QTest::addColumn<QList<int>>("sampleOffsets");
        QTest::addColumn<QString>("md5");
        // The digests were taken once with md5sum over the samples cut by head -c and dd.
        QTest::newRow("empty") << 0 << QList<int>{} << "d41d8cd98f00b204e9800998ecf8427e";
        QTest::newRow("10 bytes") << 10 << QList<int>{0} << "de1951cfd0dbdefcba237c7fd286b9e0";
        QTest::newRow("exactly 1 KiB") << 1024 << QList<int>{0} << "84d769de0d4a5450f9ca6ca2eab3234a";
        QTest::newRow("1 KiB and a byte") << 1025 << QList<int>{0, 1024} << "bf8516a41091eed47cb5c49723ae5be9";
        QTest::newRow("past 16 KiB") << 20000 << QList<int>{0, 1024, 4096, 16384}
                                     << "b7f9c6e6559311cd4ae08ddb39c923ec";
    }
    void partialMd5OfFiles()
    {
        QFETCH(int, size);
        QFETCH(QList<int>, sampleOffsets);
        QFETCH(QString, md5);
        TestLayout layout;
        const QByteArray bytes = patternBytes(size);
        // Builds the digest a second way from the listed offsets, so a wrong offset shows apart
        // from the pinned value. mid() shortens a sample at the end of the data: at offset 1024 of
        // 1025 bytes it gives one byte.
        QCryptographicHash samples(QCryptographicHash::Md5);
        for (int offset : sampleOffsets)
            samples.addData(bytes.mid(offset, 1024));
        const QString path = layout.writeFile("books/b.txt", bytes);
        QCOMPARE(partialMd5(path), QString::fromLatin1(samples.result().toHex()));
        QCOMPARE(partialMd5(path), md5);
        // A missing file gives an empty text, while an empty file gives the digest of no bytes, so
        // the two can be told apart.
        QCOMPARE(partialMd5(layout.path("books/missing.txt")), QString());
    }

    // The identity stored before, which the migration recomputes.
    void partialMd5At256OfFiles_data()
    {
        // Sampling begins at offset 256 here, so files of 0 and of 256 bytes share the digest of
        // no bytes, and 257 bytes give one sampled byte. No offsets are listed: the digests alone
        // pin the function.
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("md5");
        // The digests as another program computes them from the description of the samples.
        QTest::newRow("empty") << 0 << "d41d8cd98f00b204e9800998ecf8427e";
        QTest::newRow("shorter than the first offset") << 256 << "d41d8cd98f00b204e9800998ecf8427e";
        QTest::newRow("one byte in the first sample") << 257 << "6cff047854f19ac2aa52aac51bf3af4a";
        QTest::newRow("two samples, the second cut") << 1300 << "ae22812fce5aecfca28efab45e00c61a";
        QTest::newRow("three samples") << 5000 << "bf1be903a56250ad47d70be3eb4436fe";
        QTest::newRow("2 MB") << 2000000 << "53214ebac8379ac33b84d11193ed86c2";
    }
    void partialMd5At256OfFiles()
    {
        QFETCH(int, size);
        QFETCH(QString, md5);
        TestLayout layout;
        QCOMPARE(partialMd5At256(layout.writeFile("books/b.txt", patternBytes(size))), md5);
        QCOMPARE(partialMd5At256(layout.path("books/missing.txt")), QString());
    }

    // Rows stored before the identity changed, given the library's files.
    void migrateBookIdentities_data()
    {
        QTest::addColumn<QStringList>("stored");   // "title=text": a row of bookText(text), one visit
        QTest::addColumn<QStringList>("storedNow"); // "title=text": a row made after, with the new identity
        QTest::addColumn<QStringList>("library");  // "file=text" in "books"
        QTest::addColumn<QStringList>("expected"); // "title identity:text visits", rows by title
        QTest::addColumn<int>("given");
        QTest::newRow("recomputed from the file")
            << QStringList{"Emma=a", "Moby=b"} << QStringList{} << QStringList{"Emma.txt=a", "Moby.txt=b"}
            << QStringList{"Emma now:a 1", "Moby now:b 1"} << 2;
        // No file gives the stored MD5 again, so the one file titled Emma is taken, and the row
        // gets the digest of its present text, c.
        QTest::newRow("file changed: matched by title")
            << QStringList{"Emma=a"} << QStringList{} << QStringList{"Emma.txt=c"} << QStringList{"Emma now:c 1"} << 1;
        // The row keeps its earlier identity and its visit, and is not counted as migrated.
        QTest::newRow("file gone: kept for later")
            << QStringList{"Emma=a"} << QStringList{} << QStringList{} << QStringList{"Emma earlier:a 1"} << 0;
        // The file's text gives the stored MD5, but its title is Moby. A matching MD5 alone does
        // not pair a row with a file.
        QTest::newRow("another title's file")
            << QStringList{"Emma=a"} << QStringList{} << QStringList{"Moby.txt=a"} << QStringList{"Emma earlier:a 1"}
            << 0;
        // Both files have the title, so the MD5 decides: y/Emma.txt holds text a, x/Emma.txt does
        // not. The order of the files must not matter more than that.
        QTest::newRow("two files of the title: the one that recomputes it")
            << QStringList{"Emma=a"} << QStringList{} << QStringList{"x/Emma.txt=c", "y/Emma.txt=a"}
            << QStringList{"Emma now:a 1"} << 1;
        // Two rows would end up with one identity, so they become one that keeps both visits, at 0
        // and at 5000 s. The count is 1, for the earlier row.
        QTest::newRow("stored under both: joined")
            << QStringList{"Emma=a"} << QStringList{"Emma=a"} << QStringList{"Emma.txt=a"}
            << QStringList{"Emma now:a 2"} << 1;
    }
    void migrateBookIdentities()
    {
        QFETCH(QStringList, stored);
        QFETCH(QStringList, storedNow);
        QFETCH(QStringList, library);
        QFETCH(QStringList, expected);
        QFETCH(int, given);
        TestLayout layout;
        const QString path = layout.path("stats/statistics.sqlite3");
        makeDatabaseOfEarlierIdentities(layout, path, stored);
        // Every identity a text can have, to read the rows back by.
        QMap<QString, QString> identities;
        // Keys are digests and values readable names, so a row's MD5 can be shown as "now:a" or
        // "earlier:a". The MD5 of any other text comes out as an empty name and fails the
        // comparison.
        for (const char *letter : {"a", "b", "c"}) {
            const QString file = layout.writeFile("identity.txt", bookText(letter));
            identities.insert(partialMd5(file), QStringLiteral("now:") + QLatin1String(letter));
            identities.insert(partialMd5At256(file), QStringLiteral("earlier:") + QLatin1String(letter));
        }
        QStringList files;
        for (const QString &entry : library) {
            const QStringList parts = entry.split(QLatin1Char('='));
            files << layout.writeFile("books/" + parts.at(0), bookText(parts.at(1)));
        }

        VisitDatabase db;
        QCOMPARE(openingText(db.open(path)), QStringLiteral("Opened"));
        // Added after open(), when the list of earlier rows has been made, so these rows stand for
        // books read since the identity changed.
        for (const QString &entry : storedNow) {
            const QStringList parts = entry.split(QLatin1Char('='));
            // key() searches the map backwards, from the name to the digest.
            const QString now = identities.key(QStringLiteral("now:") + parts.at(1));
            const Result<qint64> id = db.bookIdOf(parts.at(0), now, 10, kMarchFirst);
            QVERIFY(id && db.addVisits(*id, 10, {{0, kMarchFirst + 5000, 40}}));
        }
        const Result<int> migrated = db.migrateBookIdentities(files);
        QVERIFY(migrated);
        QCOMPARE(*migrated, given);
        // Sorting the finished texts makes the order in which books() gives its rows irrelevant. A
        // row reads title, identity and number of visits, as in "Emma now:a 1".
        auto rows = [&]() {
            QStringList found;
            const Result<std::vector<VisitDatabase::Book>> books = db.books();
            for (const VisitDatabase::Book &book : *books)
                found << QStringLiteral("%1 %2 %3")
                             .arg(book.title, identities.value(book.md5))
                             .arg(db.visitsOf(book.id)->size());
            found.sort();
            return found;
        };
        QCOMPARE(rows(), expected);
        // Nothing is done twice.
        const Result<int> again = db.migrateBookIdentities(files);
        QVERIFY(again);
        QCOMPARE(*again, 0);
        QCOMPARE(rows(), expected);
    }

    void readingGivesAnEarlierRowItsIdentity()
    {
        TestLayout layout;
        const QString path = layout.path("stats/statistics.sqlite3");
        makeDatabaseOfEarlierIdentities(layout, path, {"Emma=a"});
        const QString file = layout.writeFile("books/Emma.txt", bookText("a"));
        clock.now = kMarchFirst + 86400;
        // The log opens the database in the stats folder by itself. The title and the file's
        // earlier MD5 both match the stored row, so writing has to find that row instead of adding
        // a second one.
        VisitLog log(layout.folder("stats"), "Emma", 10, clock.now);
        log.setBookFile(file);
        log.add(3, clock.now, 20);
        QVERIFY(log.write());

        VisitDatabase db;
        QCOMPARE(openingText(db.open(path)), QStringLiteral("Opened"));
        const std::vector<VisitDatabase::Book> books = *db.books();
        QCOMPARE(books.size(), size_t(1));
        QCOMPARE(books.front().md5, partialMd5(file));
        QCOMPARE(describe(*db.visitsOf(books.front().id)), QStringLiteral("0@0+30 3@86400+20"));
        // Listed no more: the library's files are not read again.
        const Result<int> migrated = db.migrateBookIdentities({file});
        QVERIFY(migrated);
        QCOMPARE(*migrated, 0);
    }

    void timeTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("time"); // -1: not a time text
        QTest::newRow("one-digit day") << "Sun Mar  1 09:05:00 2026" << qint64(kMarchFirst);
        QTest::newRow("two-digit day") << "Wed Mar 11 09:05:00 2026" << qint64(kMarchFirst + 10 * 86400);
        QTest::newRow("no such month") << "Sun Mrz  1 09:05:00 2026" << qint64(-1);
        QTest::newRow("hour out of range") << "Sun Mar  1 24:05:00 2026" << qint64(-1);
        QTest::newRow("cut") << "Sun Mar  1 09:05" << qint64(-1);
        QTest::newRow("empty") << "" << qint64(-1);
    }
    void timeTexts()
    {
        QFETCH(QString, text);
        QFETCH(qint64, time);
        // In the table -1 stands for an empty optional. A text that parses must come back
        // unchanged from timeText(), which also pins the padding of a one-digit day with a second
        // space.
        const std::optional<time_t> parsed = parseTimeText(text);
        QCOMPARE(parsed ? qint64(*parsed) : qint64(-1), time);
        if (parsed)
            QCOMPARE(timeText(*parsed), text);
    }

    void historySpreadsVisitsOverReadingPeriods_data()
    {
        // A line of the document belongs to a page and holds the seconds of its visits, normally
        // closed by 0; the last line is for the empty page after the end. A journal line gives
        // title, start, end and number of pages. Computed starts are cut to whole seconds.
        QTest::addColumn<QString>("journal");
        QTest::addColumn<QString>("stat");
        QTest::addColumn<int>("writtenAt"); // the document's last change, after kMarchFirst
        QTest::addColumn<QString>("visits");
        const QString at0905 = "Sun Mar  1 09:05:00 2026";
        const QString at0906 = "Sun Mar  1 09:06:40 2026"; // 100 s later
        // Of 100 s, 30 are read and 70 left over, so 35 follow each visit: the second starts at 10
        // + 35 = 45.
        QTest::newRow("time to spare, shared out after each visit")
            << "Emma, " + at0905 + ", " + at0906 + ", 3\n" << "10,0,\n20,0,\n0,\n0,\n" << 0 << "0@0+10 1@45+20";
        // 18 s read leave 82, about 27.3 after each of the three visits. The second starts at 5 +
        // 27.3, cut to 32, the third at 32.3 + 6 + 27.3, cut to 65.
        QTest::newRow("first visits of every page, then second visits")
            << "Emma, " + at0905 + ", " + at0906 + ", 3\n" << "5,7,0,\n6,0,\n0,\n" << 0 << "0@0+5 1@32+6 0@65+7";
        // The first period showed 1 page and so takes one visit, although 90 of its 100 s are
        // free. The other visit opens the period of the next day.
        QTest::newRow("a period takes no more visits than the pages it showed")
            << "Emma, " + at0905 + ", " + at0906 + ", 1\nEmma, Mon Mar  2 09:05:00 2026, Mon Mar  2 09:06:40 2026, 5\n"
            << "10,0,\n20,0,\n0,\n" << 0 << "0@0+10 1@86400+20";
        // 60 s of reading do not fit into 10 s. The durations stay as they are and the starts lie
        // 10 / 2 = 5 s apart, so the visits overlap.
        QTest::newRow("longer than the period: squeezed in")
            << "Emma, " + at0905 + ", Sun Mar  1 09:05:10 2026, 5\n" << "30,0,\n30,0,\n0,\n" << 0 << "0@0+30 1@5+30";
        // The 30 s visit fits neither the 10 s of the first period nor the 20 s of the second, and
        // the shorter visits after it follow it into the last. Starts there are 20 / 3 s apart: 0,
        // 6 and 13.
        QTest::newRow("what no period holds goes into the last")
            << "Emma, " + at0905 + ", Sun Mar  1 09:05:10 2026, 1\nEmma, Mon Mar  2 09:05:00 2026, Mon Mar  2 "
               "09:05:20 2026, 1\n"
            << "30,0,\n8,0,\n4,0,\n0,\n" << 0 << "0@86400+30 1@86406+8 2@86413+4";
        // Without a journal line for Emma the visits are laid end to end so that they finish when
        // the document was written: 1000 - 30 = 970, then 980.
        QTest::newRow("not in the journal: ending when the document was written")
            << "Moby, " + at0905 + ", " + at0906 + ", 3\n" << "10,0,\n20,0,\n0,\n" << 1000 << "0@970+10 1@980+20";
        // There is no length to divide, so starts move on by 1 s, which keeps them distinct.
        QTest::newRow("a zero-length period: one second apart")
            << "Emma, " + at0905 + ", " + at0905 + ", 3\n" << "4,0,\n4,0,\n4,0,\n0,\n" << 0 << "0@0+4 1@1+4 2@2+4";
        // Page 0's run ends with its line. On the second line x ends the run before the 5 is
        // reached, and on the third -3 does, so those pages have no visits. Twelve visits of 2 s
        // that end at 100 begin at 100 - 24 = 76.
        QTest::newRow("twelve visits, no closing zero; foreign values end a run")
            << "" << "2,2,2,2,2,2,2,2,2,2,2,2,\nx,5,0,\n-3,0,\n0,\n" << 100 << "0@76+2 0@78+2 0@80+2 0@82+2 0@84+2 "
               "0@86+2 0@88+2 0@90+2 0@92+2 0@94+2 0@96+2 0@98+2";
    }
    void historySpreadsVisitsOverReadingPeriods()
    {
        QFETCH(QString, journal);
        QFETCH(QString, stat);
        QFETCH(int, writtenAt);
        QFETCH(QString, visits);
        const std::vector<BookVisits> books = historyVisitsOf(journal, {{"Emma", stat, kMarchFirst + writtenAt}});
        QCOMPARE(books.size(), std::size_t(1));
        QCOMPARE(books[0].title, QStringLiteral("Emma"));
        // The document has a line more than the book has pages, for the empty page after the end:
        // four lines make 3 pages.
        QCOMPARE(books[0].pages, int(stat.count('\n')) - 1);
        QCOMPARE(describe(books[0].visits), visits);
    }

    void historyOfBooksWithoutDocumentsOrVisitsIsEmpty()
    {
        // Moby has a journal line but no document, and that gives no book. A line that is no
        // journal entry is passed over.
        const QString journal = "Moby, Sun Mar  1 09:05:00 2026, Sun Mar  1 09:40:12 2026, 17\nnot a line\n";
        QVERIFY(historyVisitsOf(journal, {}).empty());
        // A document of zeros and an empty document give no book at all, rather than a book
        // without visits.
        QVERIFY(historyVisitsOf(journal, {{"Emma", "0,\n0,\n", kMarchFirst}, {"Tale", "", kMarchFirst}}).empty());
    }

    // The reading goes into the database as it goes into the ".stat"
    // document: the same visits, each with its start.
    void scriptedReadingMatchesTheTextFiles()
    {
        TestLayout layout;
        DialogAnswerer answerer;
        const QString expected = scriptedReading(layout);

        VisitDatabase db;
        // Opened and not Created, because the recorder has already made the file.
        QCOMPARE(openingText(db.open(layout.path("stats/statistics.sqlite3"))), QStringLiteral("Opened"));
        const auto books = db.books();
        QVERIFY(books);
        QCOMPARE(books->size(), std::size_t(1));
        const VisitDatabase::Book &emma = books->front();
        QCOMPARE(emma.title, QStringLiteral("Emma"));
        QCOMPARE(emma.md5, partialMd5(layout.path("books/Emma.txt")));
        QCOMPARE(emma.pages, 10);
        // Pages 0, 2, 3 and 9. Page 1 was shown too briefly, and page 10 is the empty one.
        QCOMPARE(emma.pagesRead, 4);
        QCOMPARE(emma.seconds, qint64(30 + 45 + 12 + 20 + 5));
        QVERIFY(!emma.imported);
        const auto visits = db.visitsOf(emma.id);
        QVERIFY(visits);
        QCOMPARE(describe(*visits), expected);
        for (const VisitDatabase::StoredVisit &stored : *visits)
            QCOMPARE(stored.totalPages, 10);

        // Page by page, the durations of the document's rows.
        const StatDocument document = parseStatDocument(QString::fromUtf8(layout.readFile("stats/Emma.stat")), 11);
        // The document also has the 20 s of page 10, which the database leaves out, so the loop
        // stops after the ten real pages. Closing zeros are skipped.
        for (int page = 0; page < 10; ++page) {
            std::vector<double> fromFile;
            for (double seconds : document.rows[page])
                if (seconds > 0)
                    fromFile.push_back(seconds);
            std::vector<double> fromDb;
            for (const VisitDatabase::StoredVisit &stored : *visits)
                if (stored.page == page)
                    fromDb.push_back(stored.duration);
            // The document has durations without starts, so both sides are sorted before they are
            // compared: page 2 becomes 12, 45 on either side.
            std::sort(fromFile.begin(), fromFile.end());
            std::sort(fromDb.begin(), fromDb.end());
            QCOMPARE(fromDb, fromFile);
        }

        // The newest day comes first: 5 s of page 9 on March 2, then 30 + 45 + 12 + 20 = 107 s on
        // March 1. Page 2 was visited twice that day and counts once, which makes 3 pages.
        const auto days = db.dayTotals();
        QVERIFY(days);
        QCOMPARE(days->size(), std::size_t(2));
        QCOMPARE(days->at(0).day, QStringLiteral("2026-03-02"));
        QCOMPARE(days->at(0).pages, 1);
        QCOMPARE(days->at(0).seconds, qint64(5));
        QCOMPARE(days->at(1).day, QStringLiteral("2026-03-01"));
        QCOMPARE(days->at(1).pages, 3);
        QCOMPARE(days->at(1).seconds, qint64(107));
        const auto pages = db.pageTotals(emma.id);
        QVERIFY(pages);
        QCOMPARE(pages->size(), std::size_t(4));
        // Pages without visits are not listed, so index 1 is page 2, with 45 + 12 = 57 s.
        QCOMPARE(pages->at(1).page, 2);
        QCOMPARE(pages->at(1).seconds, qint64(57));
    }

    void commandLineToolReadsTheDatabase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty())
            QSKIP("the sqlite3 command-line tool is not installed (Debian package sqlite3): its checks are skipped");
        TestLayout layout;
        DialogAnswerer answerer;
        scriptedReading(layout);
        const QString db = layout.path("stats/statistics.sqlite3");
        // user_version holds the number of the schema, by which open() tells a file it cannot use.
        // In wal mode SQLite writes changes to a -wal file beside the database first, which is why
        // setAside() has to move that file along.
        QCOMPARE(sqliteTool(db, "PRAGMA user_version; PRAGMA journal_mode;"), QStringLiteral("20221111\nwal"));
        QCOMPARE(sqliteTool(db, "PRAGMA integrity_check;"), QStringLiteral("ok"));
        // The queries of the tools that read this schema.
        QCOMPARE(sqliteTool(db, "SELECT strftime('%Y-%m-%d', start_time, 'unixepoch', 'localtime') AS dates, "
                                "count(DISTINCT page || '_' || id_book) AS pages, sum(duration) AS durations "
                                "FROM page_stat GROUP BY dates ORDER BY dates DESC;"),
                 QStringLiteral("2026-03-02|1|5\n2026-03-01|3|107"));
        // The inner query gives a row per page, and the outer one counts 4 of them and adds up 112
        // s. Emma is the first book of a new database and so has id 1.
        QCOMPARE(sqliteTool(db, "SELECT count(*), sum(duration) FROM (SELECT sum(duration) AS duration FROM "
                                "page_stat WHERE id_book = 1 GROUP BY page);"),
                 QStringLiteral("4|112"));
        QCOMPARE(sqliteTool(db, "SELECT book.title, count(DISTINCT page_stat.page), sum(page_stat.duration) FROM "
                                "page_stat JOIN book ON book.id = page_stat.id_book GROUP BY book.id;"),
                 QStringLiteral("Emma|4|112"));
        // The totals stored in the book's own row have to agree with its visits: 112 s over 4
        // pages. No author was given, and the column then reads N/A.
        QCOMPARE(sqliteTool(db, "SELECT title, authors, pages, total_read_time, total_read_pages, md5 FROM book;"),
                 QStringLiteral("Emma|N/A|10|112|4|") + partialMd5(layout.path("books/Emma.txt")));
        // Pages count from 1 there.
        QCOMPARE(sqliteTool(db, "SELECT group_concat(page) FROM (SELECT page FROM page_stat_data ORDER BY "
                                "start_time);"),
                 QStringLiteral("1,3,3,4,10"));
    }

    void everyFiftyPageTurnsAreWritten()
    {
        TestLayout layout;
        DialogAnswerer answerer;
        const QString path = layout.path("stats/statistics.sqlite3");
        // Looks into the file through a second connection while the recorder is still in use.
        // exists() is asked first because open() would create a missing file. -1 means no usable
        // database, 0 no book yet. Each page is visited once, so pagesRead equals the number of
        // visits written.
        auto stored = [&path]() {
            VisitDatabase db;
            if (!QFile::exists(path) || openingText(db.open(path)) != QLatin1String("Opened"))
                return -1;
            const auto books = db.books();
            return books && !books->empty() ? int(books->front().pagesRead) : 0;
        };
        {
            statistics recorder(QStringLiteral("Emma.txt"), 200, 33);
            visit(recorder, 0, 1); // a turn too short to keep counts as a turn
            for (int page = 1; page < 50; ++page)
                visit(recorder, page, 3);
            // The fiftieth turn writes what waits: 49 visits, as page 0 was not kept.
            QCOMPARE(stored(), 49);
            for (int page = 50; page < 99; ++page)
                visit(recorder, page, 3);
            // 49 more turns make 99 in all, and their visits are still held in memory.
            QCOMPARE(stored(), 49);
            visit(recorder, 99, 3);
            // Turn 100 writes the 50 visits that wait, which makes 49 + 50 = 99.
            QCOMPARE(stored(), 99);
            visit(recorder, 100, 3);
            QCOMPARE(stored(), 99);
        }
        // The visit to page 100 was still waiting and is written as the recorder goes out of
        // scope.
        QCOMPARE(stored(), 100);
    }

    void historyIsImportedOnFirstUse()
    {
        TestLayout layout;
        // "Gone" has a journal line but no document, so two books are imported, not three.
        layout.writeFile("stats/journal.log",
                         joinLines({"Emma, Sat Feb 28 20:00:00 2026, Sat Feb 28 20:10:00 2026, 4",
                                    "Moby, Sat Feb 28 21:00:00 2026, Sat Feb 28 21:01:00 2026, 1",
                                    "Gone, Sat Feb 28 22:00:00 2026, Sat Feb 28 22:01:00 2026, 9"}));
        layout.writeFile("stats/Emma.stat", "60,0,\n70,80,0,\n0,\n90,0,\n0,\n");
        layout.writeFile("stats/Moby.stat", "0,\n25,0,\n0,\n");
        layout.writeFile("books/Emma.txt", numberedLines(140));
        DialogAnswerer answerer;
        // Each call makes a recorder and lets it go, which writes its one visit. The first call
        // also creates the database and brings in the history.
        auto read = [&](int page) {
            statistics recorder(QStringLiteral("Emma.txt"), 5, 33);
            recorder.setBookFile(layout.path("books/Emma.txt"));
            visit(recorder, page, 10);
        };
        read(2);
        const QString path = layout.path("stats/statistics.sqlite3");
        {
            VisitDatabase db;
            QCOMPARE(openingText(db.open(path)), QStringLiteral("Opened"));
            const auto books = db.books();
            QVERIFY(books);
            QCOMPARE(books->size(), std::size_t(2));
            // The book read now is the imported one: it took its file's MD5.
            const VisitDatabase::Book &emma = books->at(0);
            QCOMPARE(emma.title, QStringLiteral("Emma"));
            QCOMPARE(emma.md5, partialMd5(layout.path("books/Emma.txt")));
            QVERIFY(emma.imported);
            QCOMPARE(emma.seconds, qint64(60 + 70 + 80 + 90 + 10));
            const auto visits = db.visitsOf(emma.id);
            QVERIFY(visits);
            // Spread over the ten minutes from 20:00: four visits of 300 s
            // and 300 s to spare; the new visit is not marked.
            const qint64 evening = kMarchFirst - 13 * 3600 - 5 * 60;
            // Starts after 20:00 are 0, then 60 + 75 = 135, 130 + 150 = 280 and 220 + 225 = 445.
            // The first visits of pages 0, 1 and 3 come before page 1's second one of 80 s.
            QCOMPARE(describe(*visits), QStringLiteral("0@%1+60 1@%2+70 3@%3+90 1@%4+80 2@0+10")
                                            .arg(evening - kMarchFirst)
                                            .arg(evening + 60 + 75 - kMarchFirst)
                                            .arg(evening + 130 + 150 - kMarchFirst)
                                            .arg(evening + 220 + 225 - kMarchFirst));
            for (std::size_t i = 0; i < visits->size(); ++i)
                QCOMPARE(visits->at(i).imported, i < 4);
            const VisitDatabase::Book &moby = books->at(1);
            QCOMPARE(moby.title, QStringLiteral("Moby"));
            // Moby has not been read since the import, so no file has given it an MD5.
            QCOMPARE(moby.md5, QString());
            QCOMPARE(moby.seconds, qint64(25));
            QVERIFY(moby.imported);
        }
        // Only once: the next reading adds its visit and nothing else.
        clock.now += 60;
        read(3);
        VisitDatabase db;
        QCOMPARE(openingText(db.open(path)), QStringLiteral("Opened"));
        const auto books = db.books();
        QVERIFY(books);
        QCOMPARE(books->size(), std::size_t(2));
        QCOMPARE(books->at(0).seconds, qint64(60 + 70 + 80 + 90 + 10 + 10));
        // The import left a record of 2 books and 5 visits, four of Emma and one of Moby. The two
        // visits read in this test are not among the marked ones, and the second reading did not
        // import again.
        if (!QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty())
            QCOMPARE(sqliteTool(path, "SELECT books, visits FROM history_import; SELECT count(*) FROM imported_visit;"),
                     QStringLiteral("2|5\n5"));
        QVERIFY(answerer.messageTexts().isEmpty());
    }

    // Earlier reading that cannot be read is not left out of a new database
    // for good: the database waits until it can be read, and says why.
    void historyThatCannotBeReadWaits()
    {
        TestLayout layout;
        QVERIFY(QDir().mkpath(layout.path("stats/journal.log"))); // cannot be read as a file
        layout.writeFile("stats/Emma.stat", "60,0,\n0,\n0,\n0,\n0,\n");
        const QString path = layout.path("stats/statistics.sqlite3");
        statistics recorder(QStringLiteral("Emma.txt"), 5, 33);
        // Drops what was reported up to here, so that the list taken below holds just what comes
        // afterwards.
        recorder.failures.take();
        visit(recorder, 1, 10);
        // The save fails, but the visit has to stay in the recorder: the second save further down
        // stores it.
        QVERIFY(!recorder.saveVisits());
        const QList<Failure> failures = recorder.failures.take();
        QCOMPARE(failures.size(), 1);
        QVERIFY2(failures.first().message().contains(layout.path("stats/journal.log") + "\" cannot be read"),
                 qPrintable(failures.first().message()));
        QVERIFY(!QFile::exists(path));

        QVERIFY(QDir().rmdir(layout.path("stats/journal.log")));
        layout.writeFile("stats/journal.log", "Emma, Sat Feb 28 20:00:00 2026, Sat Feb 28 20:10:00 2026, 1\n");
        QVERIFY(recorder.saveVisits());
        VisitDatabase db;
        QCOMPARE(openingText(db.open(path)), QStringLiteral("Opened"));
        const auto books = db.books();
        QVERIFY(books);
        QCOMPARE(books->size(), std::size_t(1));
        // 60 s come from the document, and 10 s from the visit that waited through the failed
        // save.
        QCOMPARE(books->at(0).seconds, qint64(60 + 10));
    }

    void damagedDatabaseIsSetAsideAndRebuilt_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("reason"); // part of the box's text
        // The reasons of the first two rows are SQLite's own messages; those of the other two come
        // from the program's check of the schema.
        QTest::newRow("not a database") << "text" << "file is not a database";
        QTest::newRow("cut in half") << "cut" << "malformed";
        QTest::newRow("another version") << "version" << "Its version is 7, not 20221111";
        QTest::newRow("tables of another kind") << "tables" << "tables of another kind";
    }
    void damagedDatabaseIsSetAsideAndRebuilt()
    {
        QFETCH(QString, damage);
        QFETCH(QString, reason);
        ReaderFixture fixture(ReaderFixture::NoWindow);
        const TestLayout &layout = fixture.layout;
        layout.writeFile("books/tale.txt", numberedLines(170));
        layout.writeFile("stats/tale.stat", "0,\n33,0,\n0,\n0,\n0,\n0,\n0,\n");
        const QString path = layout.path("stats/statistics.sqlite3");
        spoilDatabase(path, damage);
        if (QTest::currentTestFailed())
            return;
        // Read before the window runs, to show below that the file was moved byte for byte.
        const QByteArray damaged = layout.readFile("stats/statistics.sqlite3");

        readTaleForFiftySeconds(fixture);
        // One box, from the window, naming the file it was moved to.
        const QString aside = QStringLiteral("statistics.sqlite3.damaged-20260301-090550");
        const QList<SeenDialog> seen = boxesBut(fixture.boxes, "Indexing");
        QCOMPARE(seen.size(), 1);
        QCOMPARE(seen.at(0).title, QStringLiteral("Error"));
        QVERIFY2(seen.at(0).text.contains(reason), qPrintable(seen.at(0).text));
        QVERIFY2(seen.at(0).text.contains(aside), qPrintable(seen.at(0).text));
        QCOMPARE(layout.readFile("stats/" + aside), damaged);

        // The text files as always, and a new database with the old history
        // and this reading.
        QCOMPARE(layout.readFile("stats/tale.stat"), QByteArray("30,0,\n33,20,0,\n0,\n0,\n0,\n0,\n0,\n"));
        QVERIFY(layout.exists("stats/journal.log"));
        VisitDatabase db;
        QCOMPARE(openingText(db.open(path)), QStringLiteral("Opened"));
        const auto books = db.books();
        QVERIFY(books);
        QCOMPARE(books->size(), std::size_t(1));
        const auto visits = db.visitsOf(books->front().id);
        QVERIFY(visits);
        // 33 s of page 1 come from the old document, 30 s of page 0 and 20 s of page 1 from this
        // reading. A book "Old" that the cut file held is in no text file and does not come back.
        QCOMPARE(visits->size(), std::size_t(3));
        QCOMPARE(books->front().seconds, qint64(33 + 30 + 20));
        fixture.finish();
    }

    // What open() tells of a file it cannot use: damaged or another
    // program's (to be set aside, and left as it is till then), or not to be
    // opened now (left alone); a file it was building is not left behind.
    void openTellsDamageFromUnavailability_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<Failure::Cause>("cause");
        QTest::addColumn<QString>("reason");
        QTest::newRow("not a database") << "text" << Failure::Cause::Damaged << "file is not a database";
        QTest::newRow("cut in half") << "cut" << Failure::Cause::Damaged << "malformed";
        QTest::newRow("another version") << "version" << Failure::Cause::Foreign << "Its version is 7, not 20221111";
        QTest::newRow("tables of another kind") << "tables" << Failure::Cause::Foreign << "tables of another kind";
        // That a folder cannot be opened as a file says nothing about damage, so the cause is
        // Other and the folder stays where it is.
        QTest::newRow("a folder") << "folder" << Failure::Cause::Other << "Cannot open ";
        QTest::newRow("history unreadable") << "history" << Failure::Cause::Other << "the journal is gone";
    }
    void openTellsDamageFromUnavailability()
    {
        QFETCH(QString, damage);
        QFETCH(Failure::Cause, cause);
        QFETCH(QString, reason);
        TestLayout layout;
        const QString path = layout.path("stats/statistics.sqlite3");
        VisitDatabase::HistorySource history;
        if (damage == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(path));
        } else if (damage == QLatin1String("history")) {
            // Its own cause is the text files', not the database's.
            history = []() -> Result<std::vector<BookVisits>> {
                // The source reports Damaged, yet open() has to answer Other. Were the cause
                // passed on, isUnsound() would be true, and the database would count as one to set
                // aside for trouble in a text file.
                return Failure::during("Reading", "journal.log", "the journal is gone", Failure::Cause::Damaged);
            };
        } else {
            spoilDatabase(path, damage);
            if (QTest::currentTestFailed())
                return;
        }
        // Taken after the damage is done and before open(), so a file left over from a build that
        // failed would make the two maps differ.
        const QMap<QString, QByteArray> before = filesIn(layout.path("stats"));

        VisitDatabase db;
        const Result<VisitDatabase::Opening> opening = db.open(path, history);
        QVERIFY(!opening);
        QVERIFY(!db.isOpen());
        QCOMPARE(opening.failure().cause, cause);
        QCOMPARE(VisitDatabase::isUnsound(opening.failure()), cause != Failure::Cause::Other);
        QVERIFY2(opening.failure().reason.contains(reason), qPrintable(opening.failure().reason));
        QCOMPARE(opening.failure().message(), opening.failure().reason);
        QCOMPARE(filesIn(layout.path("stats")), before);
        QCOMPARE(QFileInfo(path).isDir(), damage == QLatin1String("folder"));
    }

    void writesOfAClosedDatabaseFail()
    {
        // open() is never called here. Reads and writes must both answer with a failure, and that
        // failure is not unsound, since it tells nothing bad about a file.
        VisitDatabase db;
        const Result<qint64> id = db.bookIdOf("Emma", "", 3, kMarchFirst);
        QVERIFY(!id);
        QCOMPARE(id.failure().reason, QStringLiteral("The database is not open"));
        const Result<> added = db.addVisits(1, 3, {{0, kMarchFirst, 10}});
        QVERIFY(!added);
        QCOMPARE(added.failure().reason, QStringLiteral("The database is not open"));
        QVERIFY(!VisitDatabase::isUnsound(added.failure()));
        QVERIFY(!db.books());
        QVERIFY(!db.visitsOf(1));
    }

    void findBookTellsAMissingBook()
    {
        TestLayout layout;
        const QString path = layout.path("stats/statistics.sqlite3");
        makeDatabase(path);
        VisitDatabase db;
        QCOMPARE(openingText(db.open(path)), QStringLiteral("Opened"));
        // The book is looked up by title and MD5, here with the empty MD5 that makeDatabase()
        // stored. A book that is not there has a cause of its own, so callers can tell it from a
        // database that fails.
        const Result<qint64> old = db.findBook("Old", "");
        QVERIFY(old);
        QCOMPARE(*old, db.books()->front().id);
        const Result<qint64> missing = db.findBook("Emma", "");
        QVERIFY(!missing);
        QCOMPARE(missing.failure().cause, Failure::Cause::NotFound);
    }

    // Damage that comes after the file was checked, in this run of the
    // program, is found by the write that meets it.
    void damageFoundWhileWritingIsSetAsideToo()
    {
        TestLayout layout;
        DialogAnswerer boxes;
        const QString path = layout.path("stats/statistics.sqlite3");
        {
            // Creates the database, which is thereby known to be in order in this run. Its 30 s
            // also go into Emma.stat, from which the rebuilt database gets them back.
            statistics recorder(QStringLiteral("Emma.txt"), 3, 33);
            visit(recorder, 0, 30);
        }
        addManyVisits(path, VisitDatabase::Opening::Opened);
        if (QTest::currentTestFailed())
            return;
        QFile file(path);
        QVERIFY(file.resize(file.size() / 2));
        QString problem;
        {
            statistics recorder(QStringLiteral("Emma.txt"), 3, 33);
            visit(recorder, 1, 20);
            // The save succeeds although the file was damaged: it is set aside, a new one is built
            // and the visit goes into that. What happened is told through `failures`, in a single
            // entry.
            QVERIFY(recorder.saveVisits());
            const QList<Failure> failures = recorder.failures.take();
            QCOMPARE(failures.size(), 1);
            QCOMPARE(failures.first().file, path);
            problem = failures.first().message();
        }
        QVERIFY2(problem.contains("malformed") && problem.contains("set aside"), qPrintable(problem));
        VisitDatabase db;
        QCOMPARE(openingText(db.open(path)), QStringLiteral("Opened"));
        const auto books = db.books();
        QVERIFY(books);
        QCOMPARE(books->size(), std::size_t(1));
        // 30 s come from the text document and 20 s from the visit that met the damage. The 2000
        // visits of "Old" had no document, so the new database does not have them.
        QCOMPARE(books->front().seconds, qint64(30 + 20));
        QCOMPARE(QDir(layout.path("stats")).entryList({"statistics.sqlite3.damaged-*"}).size(), 1);
    }

    void unopenableDatabaseSaysSoAndReadingGoesOn()
    {
        ReaderFixture fixture(ReaderFixture::NoWindow);
        const TestLayout &layout = fixture.layout;
        layout.writeFile("books/tale.txt", numberedLines(170));
        // A folder where the file should be: neither opened nor moved.
        QVERIFY(QDir().mkpath(layout.path("stats/statistics.sqlite3")));
        readTaleForFiftySeconds(fixture);
        const QList<SeenDialog> seen = boxesBut(fixture.boxes, "Indexing");
        // No tale.stat was laid out, so the window first announces a new one. Tests that write
        // that file beforehand do not see this box.
        QCOMPARE(seen.size(), 2);
        QCOMPARE(seen.at(0).text, QStringLiteral("Loading new Stats file"));
        QCOMPARE(seen.at(1).title, QStringLiteral("Error"));
        QVERIFY(seen.at(1).text.startsWith("The reading statistics database"));
        QVERIFY(seen.at(1).text.contains("cannot be opened"));
        QCOMPARE(layout.readFile("stats/tale.stat"), QByteArray("30,0,\n20,0,\n0,\n0,\n0,\n0,\n0,\n"));
        QVERIFY(QFileInfo(layout.path("stats/statistics.sqlite3")).isDir());
        // The list has no name with ".damaged-" in it, so the folder was not moved, and the text
        // files were written beside it.
        QCOMPARE(QDir(layout.path("stats")).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot),
                 (QStringList{"journal.log", "statistics.sqlite3", "tale.interest", "tale.stat"}));
        fixture.finish();
    }

    // A second copy of the program on the same books records nothing, in
    // the database neither.
    void secondCopyWritesNothing()
    {
        ReaderFixture fixture(ReaderFixture::NoWindow);
        const TestLayout &layout = fixture.layout;
        layout.writeFile("books/tale.txt", numberedLines(170));
        layout.writeFile("stats/journal.log", "tale, Sat Feb 28 20:00:00 2026, Sat Feb 28 20:10:00 2026, 4\n");
        layout.writeFile("stats/tale.stat", "0,\n33,0,\n0,\n0,\n0,\n0,\n0,\n");
        makeDatabase(layout.path("stats/statistics.sqlite3"));
        const QMap<QString, QByteArray> before = filesIn(layout.path("stats"));

        // Starts this same test program as the other copy; main() sees --hold-lock and runs no
        // tests.
        QProcess first;
        first.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--hold-lock"), layout.path("books/.library.db.lock")});
        // Waits until the other process says it has the lock. Without this the window could start
        // first and take the lock itself.
        QVERIFY(first.waitForReadyRead(10000));
        QCOMPARE(first.readLine(), QByteArray("locked\n"));
        Quillmere *window = fixture.restart();
        window->openChosenPath(layout.path("books/tale.txt"));
        // Sixty turns pass the fiftieth, where a write would fall due, and closing would write the
        // rest, so both occasions are covered.
        for (int turn = 0; turn < 60; ++turn) {
            clock.now += 30;
            QMetaObject::invokeMethod(window, turn % 2 ? "on_prevButton_clicked" : "on_nextButton_clicked");
        }
        fixture.close();
        // Ended after the window has closed, so that the other process was running during the
        // whole reading.
        first.kill();
        QVERIFY(first.waitForFinished(10000));
        QCOMPARE(filesIn(layout.path("stats")), before);
        // The copy said so when it started.
        const QList<SeenDialog> seen = boxesBut(fixture.boxes, "Indexing");
        QCOMPARE(seen.size(), 1);
        QCOMPARE(seen.at(0).title, QStringLiteral("Error"));
        QVERIFY2(seen.at(0).text.startsWith("Another copy of Quillmere is running on these books"),
                 qPrintable(seen.at(0).text));
        fixture.finish();
    }

    // What waits is written as the machine is about to sleep.
    void visitsAreWrittenBeforeSleep()
    {
        ReaderFixture fixture(ReaderFixture::NoWindow);
        fixture.routineBoxes = QStringList{kIndexingBox};
        const TestLayout &layout = fixture.layout;
        layout.writeFile("books/tale.txt", numberedLines(170));
        // Laid out beforehand so that no box about a new document comes up.
        layout.writeFile("stats/tale.stat", "0,\n0,\n0,\n0,\n0,\n0,\n0,\n");
        Quillmere *window = fixture.restart();
        window->openChosenPath(layout.path("books/tale.txt"));
        clock.now += 30;
        QMetaObject::invokeMethod(window, "on_nextButton_clicked");
        // One turn is far from fifty, so nothing has been written yet. This shows that what is
        // found below was written because of the sleep notice.
        QVERIFY(!layout.exists("stats/statistics.sqlite3"));
        SleepWatch *watch = window->findChild<SleepWatch *>();
        QVERIFY(watch);
        // Calls the slot in place of the system's signal: true says that sleep is coming, false
        // that it is over. invokeMethod() gives false when there is no such slot, hence the check.
        QVERIFY(QMetaObject::invokeMethod(watch, "prepareForSleep", Q_ARG(bool, true)));
        VisitDatabase db;
        QCOMPARE(openingText(db.open(layout.path("stats/statistics.sqlite3"))), QStringLiteral("Opened"));
        const auto books = db.books();
        QVERIFY(books && books->size() == 1);
        // The 30 s of the first page. The second page is open, but the clock has not moved since
        // the turn.
        QCOMPARE(books->front().seconds, qint64(30));
        QVERIFY(QMetaObject::invokeMethod(watch, "prepareForSleep", Q_ARG(bool, false)));
        fixture.finish();
    }

    void setAsideNeverOverwrites()
    {
        TestLayout layout;
        const QString path = layout.path("stats/statistics.sqlite3");
        // Any bytes will do, as setAside() moves the file without needing it to be a database.
        layout.writeFile("stats/statistics.sqlite3", "first");
        layout.writeFile("stats/statistics.sqlite3-wal", "first log");
        const Result<QString> one = VisitDatabase::setAside(path, kMarchFirst);
        layout.writeFile("stats/statistics.sqlite3", "second");
        // The time is the same as in the first call, so the name is already taken and this file
        // gets "-2" at its end.
        const Result<QString> two = VisitDatabase::setAside(path, kMarchFirst);
        QVERIFY(one && two);
        QCOMPARE(*one, path + ".damaged-20260301-090500");
        QCOMPARE(*two, path + ".damaged-20260301-090500-2");
        QCOMPARE(layout.readFile("stats/statistics.sqlite3.damaged-20260301-090500"), QByteArray("first"));
        // The log's new name is the database's new name with -wal after it. SQLite finds a log by
        // that rule, so the two still belong together after the move.
        QCOMPARE(layout.readFile("stats/statistics.sqlite3.damaged-20260301-090500-wal"), QByteArray("first log"));
        QCOMPARE(layout.readFile("stats/statistics.sqlite3.damaged-20260301-090500-2"), QByteArray("second"));
        QVERIFY(!layout.exists("stats/statistics.sqlite3"));
    }
};

int main(int argc, char **argv)
{
    // Decided before a QApplication is made, because a process may have just one application
    // object and holding a lock needs no windows. The result of holdLock() becomes the exit code.
    if (argc == 3 && qstrcmp(argv[1], "--hold-lock") == 0) {
        QCoreApplication app(argc, argv);
        return holdLock(argv[2]);
    }
    QApplication app(argc, argv);
    VisitDbTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_visitdb.moc"
