/*
 * Checks the export of reading statistics: visits read from the SQLite database become CSV, JSON,
 * reading spans and day totals, journal text becomes periods, and note files become Markdown. The
 * tests on writing then check that an export or a database copy replaces its target, and that a
 * failure names the path asked for. makeDatabase() supplies three visits to two books, 112 seconds
 * in all, on which the expected numbers rest. Expected times are in UTC, so initTestCase() sets
 * the zone first, and a test that changes it has to put it back.
 */
#include "stats/notesformat.h"
#include "stats/statsexport.h"
#include "stats/visitdb.h"
#include "testsupport.h"
#include "visitsupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <sqlite3.h>

#include <ctime>

namespace {

// A database with two books' visits, made through the program's own class.
QString makeDatabase(const TestLayout &layout)
{
    // Returns an empty path on failure, because the test macros return without a value and cannot
    // be used in a function that gives one. Callers check for the empty path.
    const QString path = layout.path("stats/statistics.sqlite3");
    VisitDatabase db;
    const Result<VisitDatabase::Opening> opening = db.open(path);
    // In a new layout the file must not exist yet; an answer other than Created would mean that
    // the rows are not the ones added below.
    if (!opening || *opening != VisitDatabase::Opening::Created)
        return QString();
    // The comma and the quotes in this title make the CSV writer quote the field.
    const Result<qint64> moby = db.bookIdOf("Moby, \"the\" Dick", "", 10, kMarchFirst);
    const Result<qint64> emma = db.bookIdOf("Emma", "", 4, kMarchFirst);
    // Emma's visit starts at +20 seconds, between Moby's at 0 and +40, so output sorted by start
    // time has to interleave the two books.
    if (!moby || !emma || !db.addVisits(*moby, 10, {{0, kMarchFirst, 40}, {1, kMarchFirst + 40, 65}})
        || !db.addVisits(*emma, 4, {{3, kMarchFirst + 20, 7}}))
        return QString();
    return path;
}

int rowsIn(const QString &path)
{
    // Counts through SQLite directly, apart from the program's own class. Any failure leaves -1,
    // which cannot be mistaken for a row count.
    sqlite3 *db = nullptr;
    int rows = -1;
    // Opening read-only keeps a wrong path from creating an empty database.
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM page_stat_data", -1, &statement, nullptr) == SQLITE_OK
            && sqlite3_step(statement) == SQLITE_ROW)
            rows = sqlite3_column_int(statement, 0);
        // Both calls accept null, so they run after a failure too. The statement goes first, since
        // a connection with an open statement refuses to close.
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return rows;
}
} // namespace

class tst_StatsExport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The C library takes up a changed TZ through tzset(), so the two calls belong together.
        qputenv("TZ", "UTC");
        tzset();
    }

    void isoTime()
    {
        QCOMPARE(isoTimeText(kMarchFirst), QStringLiteral("2026-03-01T09:05:00Z"));
        // A zone written as a POSIX rule needs no zone files. The sign counts westward, so CET-1
        // lies one hour ahead of UTC; summer time runs from the last Sunday of March to the last
        // Sunday of October.
        qputenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
        tzset();
        QCOMPARE(isoTimeText(kMarchFirst), QStringLiteral("2026-03-01T10:05:00+01:00"));
        // 120 days after 1 March is 29 June, in summer time: 09:05 UTC becomes 11:05 with the
        // offset +02:00.
        QCOMPARE(isoTimeText(kMarchFirst + 120 * 86400), QStringLiteral("2026-06-29T11:05:00+02:00"));
        // The tests that follow expect times ending in Z.
        qputenv("TZ", "UTC");
        tzset();
    }

    void visitsFromTheDatabase()
    {
        TestLayout layout;
        const QString path = makeDatabase(layout);
        QVERIFY(!path.isEmpty());
        const auto visits = readExportedVisits(path);
        // The message may be worked out even when the check passes, so failure() is asked just
        // when there are no visits.
        QVERIFY2(visits, qPrintable(visits ? QString() : visits.failure().message()));
        // Rows come in order of start time, not grouped by book. Quotes inside a quoted field are
        // doubled, and a plain title such as Emma stays bare.
        QCOMPARE(visitsCsv(*visits),
                 QByteArray("book,page,start,duration_s,total_pages\n"
                            "\"Moby, \"\"the\"\" Dick\",0,2026-03-01T09:05:00Z,40,10\n"
                            "Emma,3,2026-03-01T09:05:20Z,7,4\n"
                            "\"Moby, \"\"the\"\" Dick\",1,2026-03-01T09:05:40Z,65,10\n"));
        const QJsonArray json = QJsonDocument::fromJson(visitsJson(*visits)).array();
        QCOMPARE(json.size(), 3);
        QCOMPARE(json.at(1).toObject(), (QJsonObject{{"book", "Emma"}, {"page", 3}, {"start", "2026-03-01T09:05:20Z"},
                                                    {"duration_s", 7}, {"total_pages", 4}}));

        // A title limits the spans to one book; the empty string, used below, stands for all books
        // and gives the 3 visits.
        const auto spans = readReadingSpans(path, QStringLiteral("Emma"));
        QVERIFY(spans);
        QCOMPARE(spans->size(), size_t(1));
        QCOMPARE(spans->at(0).start, kMarchFirst + 20);
        QCOMPARE(spans->at(0).seconds, qint64(7));
        QCOMPARE(readReadingSpans(path, QString())->size(), size_t(3));

        // The day totals added up as the database is read are those of
        // the spans read.
        for (const QString &book : {QString(), QStringLiteral("Emma"), QStringLiteral("Moby, \"the\" Dick")}) {
            const auto days = readSecondsPerDay(path, book);
            QVERIFY(days);
            QCOMPARE(*days, secondsPerDay(*readReadingSpans(path, book)));
        }
        // All three visits fall on one UTC day: 40 + 7 + 65 = 112.
        QCOMPARE(readSecondsPerDay(path, QString())->begin()->second, qint64(112));
        QVERIFY(readSecondsPerDay(path, QStringLiteral("Nobody"))->empty());

        // The recent seconds of a book, as the summary asks them.
        VisitDatabase db;
        QCOMPARE(openingText(db.open(path)), QStringLiteral("Opened"));
        // The lower bound is exclusive and the upper one inclusive, judged by a visit's start.
        // From one second before the first visit, both of Moby's count: 40 + 65 = 105.
        QCOMPARE(valueOf(db.secondsBetween(QStringLiteral("Moby, \"the\" Dick"), kMarchFirst - 1, kMarchFirst + 40)),
                 std::optional<qint64>(105));
        // The visit starting exactly at the lower bound drops out, while the one starting exactly
        // at the upper bound stays, which leaves 65.
        QCOMPARE(valueOf(db.secondsBetween(QStringLiteral("Moby, \"the\" Dick"), kMarchFirst, kMarchFirst + 40)),
                 std::optional<qint64>(65));
        // Emma's visit starts one second after this range. The sum is then a 0, not a missing
        // value.
        QCOMPARE(valueOf(db.secondsBetween(QStringLiteral("Emma"), kMarchFirst, kMarchFirst + 19)),
                 std::optional<qint64>(0));
    }

    void noDatabase()
    {
        TestLayout layout;
        const QString path = layout.path("stats/statistics.sqlite3");
        const auto visits = readExportedVisits(path);
        QVERIFY(!visits);
        QCOMPARE(visits.failure().file, path);
        QCOMPARE(visits.failure().cause, Failure::Cause::NotFound);
        QVERIFY(!visits.failure().reason.isEmpty());
        QVERIFY(!copyDatabase(path, layout.path("copy.sqlite3")));
        // Asking for a missing database must not create one, neither at the source nor at the
        // target of the copy.
        QVERIFY(!QFile::exists(path));
        QVERIFY(!layout.exists("copy.sqlite3"));
        // Not a database at all.
        layout.writeFile("stats/statistics.sqlite3", "plain text, no database");
        const auto spans = readReadingSpans(path, QString());
        QVERIFY(!spans);
        QCOMPARE(spans.failure().file, path);
        QCOMPARE(spans.failure().cause, Failure::Cause::Other);
        const auto days = readSecondsPerDay(path, QString());
        QVERIFY(!days);
        QCOMPARE(days.failure().cause, Failure::Cause::Other);
    }

    void periodsFromTheJournal()
    {
        // Fields are taken from the end of a line, which is how "Moby, Dick" keeps its comma. In
        // the third line "b" lands where the start belongs.
        const QString journal = QStringLiteral("Emma, Sun Mar  1 09:05:00 2026, Sun Mar  1 09:40:12 2026, 12\n"
                                               "not a journal line\n"
                                               "A, b, Sun Mar  1 09:40:12 2026, 3\n"
                                               "Moby, Dick, Mon Mar  2 23:50:00 2026, Tue Mar  3 00:10:00 2026, 5\n");
        const std::vector<ExportedPeriod> periods = periodsOfJournal(journal);
        QCOMPARE(periods.size(), size_t(3));
        // From 09:05:00 to 09:40:12 is 35 * 60 + 12 = 2112 seconds. With "b" as its start, the
        // second period has neither start nor duration, yet its end and pages are kept. The last
        // one runs over midnight and stays one period of 1200 seconds.
        QCOMPARE(periodsCsv(periods), QByteArray("book,start,end,duration_s,pages\n"
                                                 "Emma,2026-03-01T09:05:00Z,2026-03-01T09:40:12Z,2112,12\n"
                                                 "A,,2026-03-01T09:40:12Z,,3\n"
                                                 "\"Moby, Dick\",2026-03-02T23:50:00Z,2026-03-03T00:10:00Z,1200,5\n"));
        const QJsonArray json = QJsonDocument::fromJson(periodsJson(periods)).array();
        QCOMPARE(json.size(), 3);
        QCOMPARE(json.at(0).toObject(),
                 (QJsonObject{{"book", "Emma"}, {"start", "2026-03-01T09:05:00Z"}, {"end", "2026-03-01T09:40:12Z"},
                              {"duration_s", 2112}, {"pages", 12}}));
        // What the CSV leaves empty is null in the JSON, so a missing duration cannot be taken for
        // 0.
        QVERIFY(json.at(1).toObject().value("start").isNull());
        QVERIFY(json.at(1).toObject().value("duration_s").isNull());
        QCOMPARE(periodsCsv({}), QByteArray("book,start,end,duration_s,pages\n"));
        QCOMPARE(periodsJson({}).trimmed(), QByteArray("[\n]"));
    }

    void notes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("entries"); // page|quote|note
        // A line of 27 dashes and an empty line end an entry.
        const QString rule = QString(27, '-') + "\n\n";
        QTest::newRow("empty file") << QString() << QStringList{};
        // The line feed before the closing quote mark belongs to the form, not to the quote, so it
        // is missing from the expected entry.
        QTest::newRow("two lines quoted")
            << "Emma, page 3: \nQuote:\n'first line\nsecond line\n'\nNote: mine\n" + rule
            << QStringList{"3|first line\nsecond line|mine"};
        QTest::newRow("nothing quoted, two entries")
            << "Emma, page 0: \nQuote:\n''\nNote: a\n" + rule + "Emma, page 12: \nQuote:\n'x'\nNote: b: c\n" + rule
            << QStringList{"0||a", "12|x|b: c"};
        // The quoted text itself holds a closing mark followed by a "Note: " line. The last such
        // pair before the rule ends the quote, so the note is "real" and the earlier pair stays
        // inside the quote.
        QTest::newRow("a quote that looks like the form")
            << "Emma, page 1: \nQuote:\n'it's\n'\nNote: x\n'\nNote: real\n" + rule
            << QStringList{"1|it's\n'\nNote: x|real"};
        // Without its closing rule an entry does not count, and the entry before it is still read.
        QTest::newRow("a cut last entry is left out")
            << "Emma, page 1: \nQuote:\n''\nNote: a\n" + rule + "Emma, page 2: \nQuo" << QStringList{"1||a"};
        QTest::newRow("not an entry") << "something\n" + rule << QStringList{};
    }
    void notes()
    {
        QFETCH(QString, text);
        QStringList entries;
        for (const NoteEntry &entry : notesEntriesOf(text))
            entries.append(QString::number(entry.page) + '|' + entry.quote + '|' + entry.note);
        QTEST(entries, "entries");
    }

    void notesAsMarkdown()
    {
        const QString rule = QString(27, '-') + "\n\n";
        // A file is given as title, text and time of last writing. Moby has no entries but still
        // gets its heading and its time.
        const std::vector<NotesFile> files{
            {"Emma", "Emma, page 3: \nQuote:\n'first\n\nthird\n'\nNote: mine\n" + rule
                         + "Emma, page 4: \nQuote:\n''\nNote: no quote\n" + rule,
             kMarchFirst},
            {"Moby", QString(), kMarchFirst + 60}};
        // An empty line inside a quote becomes a bare ">", which keeps the Markdown quote in one
        // piece. An entry with nothing quoted shows its note alone.
        QCOMPARE(notesMarkdown(files), QByteArray("# Notes\n"
                                                  "\n## Emma\n\n"
                                                  "Notes last written: 2026-03-01T09:05:00Z\n"
                                                  "\n### Page 3\n\n"
                                                  "> first\n>\n> third\n\n"
                                                  "mine\n"
                                                  "\n### Page 4\n\n"
                                                  "no quote\n"
                                                  "\n## Moby\n\n"
                                                  "Notes last written: 2026-03-01T09:06:00Z\n"));
    }

    void writesWholeOrNothing()
    {
        TestLayout layout;
        const QString path = layout.writeFile("out.csv", "old");
        QVERIFY(writeExport(path, "new,text\n"));
        QCOMPARE(layout.readFile("out.csv"), QByteArray("new,text\n"));
        const QString missingFolder = layout.path("no/such/folder/out.csv");
        const Result<> failed = writeExport(missingFolder, "x");
        QVERIFY(!failed);
        QCOMPARE(failed.failure().file, missingFolder);
        QVERIFY(failed.failure().message().contains(missingFolder));
        // A full disk: the old file stays as it was.
        FileSizeLimit limit(4);
        // The limit makes a longer write fail as a full disk would. It is set after the earlier
        // writes, which themselves exceed 4 bytes.
        if (!limit.isSet())
            QSKIP("the file size limit cannot be lowered here");
        QVERIFY(!writeExport(path, "far more than four bytes"));
        QCOMPARE(layout.readFile("out.csv"), QByteArray("new,text\n"));
    }

    void databaseCopy()
    {
        TestLayout layout;
        const QString path = makeDatabase(layout);
        QVERIFY(!path.isEmpty());
        // The reader in the middle of a write: its rows are not in the copy.
        sqlite3 *writer = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &writer), SQLITE_OK);
        // BEGIN IMMEDIATE takes the write lock at once, and the inserted row stays uncommitted.
        // The copy has to succeed beside this lock and hold just the 3 committed rows.
        QCOMPARE(sqlite3_exec(writer,
                              "BEGIN IMMEDIATE; INSERT INTO page_stat_data VALUES (1, 5, 1772400000, 30, 10);",
                              nullptr, nullptr, nullptr),
                 SQLITE_OK);
        // The target already exists and is no database, so the copy must replace it and not try to
        // open it as one.
        const QString copy = layout.writeFile("copy.sqlite3", "an older copy");
        const Result<> copied = copyDatabase(path, copy);
        QVERIFY2(copied, qPrintable(copied ? QString() : copied.failure().message()));
        QCOMPARE(rowsIn(copy), 3);
        QCOMPARE(sqlite3_exec(writer, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(writer);
        QVERIFY(copyDatabase(path, copy));
        // The fourth row is the one committed just before.
        QCOMPARE(rowsIn(copy), 4);
        // The copy is a database of the same schema.
        VisitDatabase reopened;
        // "Opened", as against a newly created database, shows that the program's class accepts
        // the copy as it is.
        QCOMPARE(openingText(reopened.open(copy)), QStringLiteral("Opened"));
        QCOMPARE(reopened.books()->size(), size_t(2));
        reopened.close();
        const Result<> failed = copyDatabase(path, layout.path("no/such/copy.sqlite3"));
        QVERIFY(!failed);
        // The failure names the target, since the source was readable.
        QCOMPARE(failed.failure().file, layout.path("no/such/copy.sqlite3"));
    }
};

QTEST_GUILESS_MAIN(tst_StatsExport)
#include "tst_statsexport.moc"
