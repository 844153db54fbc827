/*
 * Tests how the lines of the journal, page time and rating files become the points, captions and
 * headings that the viewer plots. The series functions are tested first as plain functions on
 * lists of lines, then through statsviewer, whose readers append to its `points` and set its
 * captions and type box. The last part covers time texts, the spans that journal periods hold, and
 * reading done elsewhere, which is turned into periods and page seconds and merged with the
 * recorded lines. Tests that make a viewer first need a TestLayout with their files and a
 * DialogAnswerer, because the viewer already reads the journal while it is being made.
 */
#include "stats/historyimport.h"
#include "stats/readingelsewhere.h"
#include "testsupport.h"
#include "viewer/statsreaders.h"
#include "viewer/statsviewer.h"

#include <QComboBox>
#include <QPushButton>
#include <QtTest>

#include <limits>

using Points = QVector<QPair<QString, int>>;
// Needed to use this type as a column of test data. It has to stand at global scope, ahead of the
// first use of the type there.
Q_DECLARE_METATYPE(std::vector<VisitElsewhere>)

namespace {
// A day below 10 is padded with a second space, as in the C library's time texts. All these times
// are in 2014 except kJun15, which is in 2015.
const QString kJun1 = QStringLiteral("Sun Jun  1 09:05:00 2014");
const QString kJun2 = QStringLiteral("Mon Jun  2 10:00:00 2014");
const QString kJun30 = QStringLiteral("Mon Jun 30 23:50:00 2014");
const QString kJul1 = QStringLiteral("Tue Jul  1 00:20:00 2014");
const QString kJun9 = QStringLiteral("Mon Jun  9 08:00:00 2014");
const QString kJun15 = QStringLiteral("Mon Jun 15 08:00:00 2015");

QString journalLine(const QString &key, const QString &start, const QString &end, const QString &pages)
{
    // Nothing is escaped, so a key with a comma gives a line with more commas than usual. The page
    // count is a text so that tests can pass one that is no number.
    return key + ", " + start + ", " + end + ", " + pages;
}

// Sets the time zone for the life of the object, then puts the earlier one back.
class ZoneForTest
{
public:
    // The old value is taken in the initialisers, before the body replaces it. hadOne keeps a
    // variable that was unset apart from one that was set but empty.
    explicit ZoneForTest(const QByteArray &zone) : earlier(qgetenv("TZ")), hadOne(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", zone);
        // Makes the C library read TZ again; changing the variable alone is not sure to reach its
        // time functions. The destructor does the same after putting the value back.
        tzset();
    }
    ~ZoneForTest()
    {
        if (hadOne)
            qputenv("TZ", earlier);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    QByteArray earlier;
    bool hadOne;
};
// Central European time, written out so that no zone database is needed.
const QByteArray kParis = QByteArrayLiteral("CET-1CEST,M3.5.0,M10.5.0/3");

qint64 localTime(const QString &text)
{
    // value() throws if the text can't be read, so a mistyped time in a test shows up at once.
    return qint64(parseTimeText(text).value());
}
} // namespace

class ViewerReadersTest : public QObject
{
    Q_OBJECT
private slots:
    void integers_data();
    void integers();
    void journalSeries_data();
    void journalSeries();
    void pageTimeSeries_data();
    void pageTimeSeries();
    void ratingSeries_data();
    void ratingSeries();
    void lifeLog_data();
    void lifeLog();
    void readersSetCaptionsAndType_data();
    void readersSetCaptionsAndType();
    void missingFilesAreReportedExceptRatings();
    void pageTimeKeysContinueTheSeries();
    void foreignAndGarbageStatisticsLines_data();
    void foreignAndGarbageStatisticsLines();
    void timeTextsReadAsTheZoneSays_data();
    void timeTextsReadAsTheZoneSays();
    void journalPeriodsHoldTheirVisits();
    void visitsElsewhereMakeReadingPeriods_data();
    void visitsElsewhereMakeReadingPeriods();
    void periodsJoinTheJournalInTimeOrder();
    void secondsElsewhereJoinThePageTimes();
};

void ViewerReadersTest::integers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");
    QTest::newRow("plain") << "12" << 12;
    QTest::newRow("space around") << " 12 " << 12;
    QTest::newRow("negative") << "-4" << -4;
    // A text that isn't a whole integer gives 0; it isn't cut to 37. The series below rely on this
    // when they add up damaged values.
    QTest::newRow("fraction") << "37.5" << 0;
    QTest::newRow("exponent") << "1e+06" << 0;
    QTest::newRow("word") << "abc" << 0;
    QTest::newRow("empty") << "" << 0;
    // Too large for an int gives 0 as well, and not the nearest int.
    QTest::newRow("beyond an int") << "99999999999" << 0;
}

void ViewerReadersTest::integers()
{
    QFETCH(QString, text);
    QFETCH(int, value);
    QCOMPARE(integerOf(text), value);
}

void ViewerReadersTest::journalSeries_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("key");
    QTest::addColumn<Points>("points");
    QTest::addColumn<QString>("range");

    const QStringList journal{journalLine("Emma", kJun1, kJun2, "17"), journalLine("emma", kJun2, kJun2, "3"),
                              journalLine("Moby Dick", kJun2, kJun30, "40"), journalLine("Emma", kJun30, kJul1, "5")};
    // The line of "emma" is left out for its small letter. The range runs from the start of the
    // first matching period to the end of the last, here June 1 to July 1, and the points keep the
    // space that follows the comma in the file.
    QTest::newRow("only the key's lines, case-sensitive")
        << journal << "Emma" << Points{{" " + kJun1, 17}, {" " + kJun30, 5}}
        << " " + kJun1 + "  to  " + kJul1;
    QTest::newRow("one reading period") << journal << "Moby Dick" << Points{{" " + kJun2, 40}}
                                        << " " + kJun2 + "  to  " + kJun30;
    QTest::newRow("no reading period") << journal << "Dracula" << Points{} << QString();
    // The comma in the key must not shift the fields after it, and the shorter key "Poems" is a
    // different book.
    QTest::newRow("a key holding a comma reads whole")
        << QStringList{journalLine("Poems, Vol 1", kJun1, kJun2, "8"), journalLine("Poems", kJun9, kJun9, "2")}
        << "Poems, Vol 1" << Points{{" " + kJun1, 8}} << " " + kJun1 + "  to  " + kJun2;
    // The first four lines are too short, the fourth lacking only its page count, and give no
    // point. The fifth has all its fields, so it counts, with 0 for the unreadable "x".
    QTest::newRow("lines the writer never makes are skipped")
        << QStringList{"", "Emma", "Emma, " + kJun1, "Emma, " + kJun1 + ", " + kJun2, journalLine("Emma", kJun9, kJun9, "x")}
        << "Emma" << Points{{" " + kJun9, 0}} << " " + kJun9 + "  to  " + kJun9;
}

void ViewerReadersTest::journalSeries()
{
    QFETCH(QStringList, lines);
    QFETCH(QString, key);
    QFETCH(Points, points);
    QFETCH(QString, range);
    const JournalSeries series = journalSeriesOf(lines, key);
    QCOMPARE(series.points, points);
    QCOMPARE(series.range, range);
}

void ViewerReadersTest::pageTimeSeries_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<Points>("points");
    // A line is one page and its values are added up: 37 + 12 + 0 = 49, and twelve times 5 is 60.
    QTest::newRow("sums, keys from p.0")
        << QStringList{"37,12,0,", "0,", "5,5,5,5,5,5,5,5,5,5,5,5,"} << Points{{"p.0", 49}, {"p.1", 0}, {"p.2", 60}};
    // The empty line still makes a point; without it the pages after it would get the wrong
    // numbers.
    QTest::newRow("an empty line is 0") << QStringList{""} << Points{{"p.0", 0}};
    QTest::newRow("fractions and exponents count 0") << QStringList{"37.5,1e+06,4,"} << Points{{"p.0", 4}};
    // Two times 2147483647 is 4294967294, more than an int holds, so the sum stops at the largest
    // int; the negative line stops at the smallest in the same way.
    QTest::newRow("damaged sums stay within an int")
        << QStringList{"2147483647,2147483647,", "-2147483647,-2147483647,"}
        << Points{{"p.0", std::numeric_limits<int>::max()}, {"p.1", std::numeric_limits<int>::min()}};
}

void ViewerReadersTest::pageTimeSeries()
{
    QFETCH(QStringList, lines);
    QFETCH(Points, points);
    // With 0 as the second argument the keys begin at p.0.
    QCOMPARE(pageTimeSeriesOf(lines, 0), points);
}

void ViewerReadersTest::ratingSeries_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("withTitle");
    QTest::addColumn<Points>("points");
    // Only a date with a rating from 1 to 5 makes a point, so 4, 2 and 5 remain. The 0, the -2,
    // the line without a rating, the one with nothing after the colon and the one without a date
    // all drop out.
    const QStringList lines{kJun1 + ": 4", kJun2 + ": 0", kJun9 + ": -2", kJun30 + ": 2", "no rating here",
                            kJul1 + ": ", ": 3", kJun15 + ": 5"};
    QTest::newRow("ratings 1 to 5 in file order")
        << lines << false << Points{{kJun1, 4}, {kJun30, 2}, {kJun15, 5}};
    QTest::newRow("with the title prefix")
        << lines << true
        << Points{{"Moby Dick/" + kJun1, 4}, {"Moby Dick/" + kJun30, 2}, {"Moby Dick/" + kJun15, 5}};
}

void ViewerReadersTest::ratingSeries()
{
    QFETCH(QStringList, lines);
    QFETCH(bool, withTitle);
    QFETCH(Points, points);
    QCOMPARE(ratingSeriesOf(lines, QStringLiteral("Moby Dick"), withTitle), points);
}

void ViewerReadersTest::lifeLog_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<Points>("points");
    QTest::addColumn<QString>("header");
    // A point is a run of neighbouring lines of the same month, not the month's total: 3 + 4 = 7
    // for June, 10 for July, then June again with 1. Sorting or grouping the lines would change
    // the plot.
    QTest::newRow("June, June, July, June: three points")
        << QStringList{journalLine("A", kJun1, kJun1, "3"), journalLine("B", kJun2, kJun2, "4"),
                       journalLine("A", kJul1, kJul1, "10"), journalLine("C", kJun9, kJun9, "1")}
        << Points{{"Jun 2014", 7}, {"Jul 2014", 10}, {"Jun 2014", 1}}
        << "Pages Read By Month | Jun 2014  to  Jun 2014";
    // Runs are told apart by the month alone, so the lines of 2014 and 2015 join to 3 + 4 = 7
    // under the later label. The heading still names the first line's year.
    QTest::newRow("June of two years in a row is one run, labelled with the later")
        << QStringList{journalLine("A", kJun1, kJun1, "3"), journalLine("A", kJun15, kJun15, "4")}
        << Points{{"Jun 2015", 7}} << "Pages Read By Month | Jun 2014  to  Jun 2015";
    QTest::newRow("pages count for the month the period started")
        << QStringList{journalLine("A", kJun30, kJul1, "6")} << Points{{"Jun 2014", 6}}
        << "Pages Read By Month | Jun 2014  to  Jun 2014";
    // An empty journal still gives one point, "1 1" with 0, and a heading whose first month is
    // blank.
    QTest::newRow("empty journal") << QStringList{} << Points{{"1 1", 0}} << "Pages Read By Month |   to  1 1";
    // The third line has all its fields, but its start "Sun Jun 1" is no full time, so its 9 pages
    // are left out and only the 2 of July count.
    QTest::newRow("keys with commas count; broken lines do not")
        << QStringList{"", "A, only two", journalLine("A", "Sun Jun 1", kJun1, "9"),
                       journalLine("Poems, Vol 1", kJul1, kJul1, "2")}
        << Points{{"Jul 2014", 2}} << "Pages Read By Month | Jul 2014  to  Jul 2014";
}

void ViewerReadersTest::lifeLog()
{
    QFETCH(QStringList, lines);
    QFETCH(Points, points);
    QFETCH(QString, header);
    const LifeLog log = lifeLogOf(lines);
    QCOMPARE(log.points, points);
    QCOMPARE(log.header, header);
}

void ViewerReadersTest::readersSetCaptionsAndType_data()
{
    QTest::addColumn<QString>("reader");
    QTest::addColumn<QString>("valueCaption");
    QTest::addColumn<QString>("keyCaption");
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("typeIndex");
    QTest::addColumn<Points>("points");
    // The journal's button shows the key caption, while the other two show the value caption, so
    // the button has a column of its own. The last number is the entry of the type box that the
    // reader must select.
    QTest::newRow("journal") << "log" << "View Pages" << "View Dates" << "View Dates" << 1
                             << Points{{" " + kJun1, 17}, {" " + kJun30, 2}};
    QTest::newRow("page times") << "stat" << "Page Times" << "View Pages" << "Page Times" << 2
                                << Points{{"p.0", 49}, {"p.1", 0}};
    QTest::newRow("ratings") << "rating" << "Rate Given" << "Rate Dates" << "Rate Given" << 3
                             << Points{{kJun2, 3}};
}

void ViewerReadersTest::readersSetCaptionsAndType()
{
    QFETCH(QString, reader);
    QFETCH(QString, valueCaption);
    QFETCH(QString, keyCaption);
    QFETCH(QString, button);
    QFETCH(int, typeIndex);
    QFETCH(Points, points);
    TestLayout layout;
    layout.writeFile("stats/journal.log", joinLines({journalLine("Emma", kJun1, kJun2, "17"),
                                                     journalLine("Other", kJun2, kJun9, "4"),
                                                     journalLine("Emma", kJun30, kJul1, "2")}));
    layout.writeFile("stats/Emma.stat", joinLines({"37,12,0,", "0,"}));
    layout.writeFile("stats/Emma.rating", joinLines({kJun2 + ": 3", kJun9 + ": 0"}));
    // Made before the viewer, so that it is there for a box opened while the viewer is being made.
    DialogAnswerer boxes;
    statsviewer viewer;
    // Captions and the button follow the reader whatever the labels show.
    QTest::mouseClick(viewer.findChild<QPushButton *>("timesToggle"), Qt::LeftButton);
    QVERIFY(viewer.showsKeys());
    // The viewer has already filled its points, and the readers append to what is there, so the
    // list is emptied to see one reader's points alone.
    viewer.points.clear();

    QString range;
    if (reader == "log")
        range = viewer.logParser("Emma");
    else if (reader == "stat")
        viewer.statsParser("Emma");
    else
        viewer.ratingParser("Emma", false);
    QCOMPARE(viewer.points, points);
    QCOMPARE(viewer.valueCaption(), valueCaption);
    QCOMPARE(viewer.keyCaption(), keyCaption);
    QCOMPARE(viewer.findChild<QPushButton *>("timesToggle")->text(), button);
    QCOMPARE(viewer.findChild<QComboBox *>("statsTypeBox")->currentIndex(), typeIndex);
    if (reader == "log")
        QCOMPARE(range, " " + kJun1 + "  to  " + kJul1);
    // The files for all three readers are in place, so no message may have come up.
    QVERIFY(boxes.seen().isEmpty());
}

void ViewerReadersTest::missingFilesAreReportedExceptRatings()
{
    TestLayout layout;
    DialogAnswerer boxes;
    statsviewer viewer; // the life log misses the journal too
    QCOMPARE(boxes.messageTexts(), QStringList{"Error|Missing journal.log!"});
    // Drops the message from making the viewer, so that the list below holds just those of the
    // three reader calls.
    boxes.clear();

    QCOMPARE(viewer.logParser("Moby Dick"), QString());
    QVERIFY(viewer.points.isEmpty());
    viewer.statsParser("Moby Dick");
    // A book without ratings is an ordinary case, so this call adds no message to the two expected
    // below.
    viewer.ratingParser("Moby Dick", false);
    QVERIFY(viewer.points.isEmpty());
    QCOMPARE(boxes.messageTexts(), (QStringList{"Error|Missing journal.log!", "Error|Missing Moby Dick.stat"}));
    // Set as after a read that found its file.
    QCOMPARE(viewer.findChild<QComboBox *>("statsTypeBox")->currentIndex(), 3);
    QCOMPARE(viewer.findChild<QPushButton *>("timesToggle")->text(), QStringLiteral("Rate Given"));
}

void ViewerReadersTest::pageTimeKeysContinueTheSeries()
{
    DialogAnswerer boxes; // none is expected: one would fail the test instead of hanging it
    TestLayout layout;
    // An empty journal is enough to keep the viewer from reporting a missing one.
    layout.writeFile("stats/journal.log", QByteArray());
    layout.writeFile("stats/B.stat", joinLines({"1,", "2,", "3,"}));
    statsviewer viewer;
    // One point is already there, so the page keys go on from 1: the file's first line becomes
    // p.1, not p.0.
    viewer.points = Points{{"x", 1}};
    viewer.statsParser("B");
    QCOMPARE(viewer.points, (Points{{"x", 1}, {"p.1", 1}, {"p.2", 2}, {"p.3", 3}}));
    QCOMPARE(boxes.messageTexts(), QStringList());
}

void ViewerReadersTest::foreignAndGarbageStatisticsLines_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("file"); // journal, stat or rating
    QTest::addColumn<QString>("expected");
    const QString good = QStringLiteral("Emma, Sun Mar  1 09:05:00 2026, Sun Mar  1 09:40:12 2026, 17");
    // Lines the journal's writer would not make: too few fields, empty fields, fields that are no
    // times, very many commas and odd characters. They go both before and after the good line, so
    // they may neither hide it nor add a point.
    const QStringList foreign{"2026-03-01T09:05:00Z INFO another program started",
                              "",
                              "Emma",
                              ", , , ",
                              "Other, Sun, Mon, x",
                              QString(2000, QLatin1Char(',')),
                              QStringLiteral("\u0000\uFFFD, , \uFEFF")};
    QTest::newRow("journal, one book") << (QStringList(foreign) << good << foreign) << QStringLiteral("journal")
                                       << QStringLiteral(" Sun Mar  1 09:05:00 2026=17");
    QTest::newRow("journal, life log") << (QStringList(foreign) << good << foreign) << QStringLiteral("life")
                                       << QStringLiteral("Mar 2026=17");
    // Unreadable values count 0 and the rest are added: -5 + 0 + 7 = 2 for the second line, 0 + 0
    // + 3 = 3 for the third.
    QTest::newRow("stat garbage") << QStringList{"x,y,z,", "-5,99999999999,7,", "1e308,nan,3,", ",,,"}
                                  << QStringLiteral("stat") << QStringLiteral("p.0=0 p.1=2 p.2=3 p.3=0");
    // The colons inside the time must not split the first line, which is why a colon with a space
    // after it is what counts. From "t: 2: 9" the 2 is taken and the 9 ignored; -4 and the two
    // values that read as 0 are no ratings.
    QTest::newRow("rating garbage") << QStringList{"Mon Dec  7 10:15:00 2026: 3", "no colon", ": ", "t: -4",
                                                   "t: 99999999999", "t: five", "t: 2: 9"}
                                    << QStringLiteral("rating")
                                    << QStringLiteral("Mon Dec  7 10:15:00 2026=3 t=2");
}

void ViewerReadersTest::foreignAndGarbageStatisticsLines()
{
    QFETCH(QStringList, lines);
    QFETCH(QString, file);
    QFETCH(QString, expected);
    StatsSeries series;
    if (file == QLatin1String("journal"))
        series = journalSeriesOf(lines, QStringLiteral("Emma")).points;
    else if (file == QLatin1String("life"))
        series = lifeLogOf(lines).points;
    else if (file == QLatin1String("stat"))
        series = pageTimeSeriesOf(lines, 0);
    else
        series = ratingSeriesOf(lines, QStringLiteral("k"), false);
    // The points are written as one text so that a failure shows the whole series at once.
    QStringList points;
    for (const auto &point : series)
        points << point.first + QLatin1Char('=') + QString::number(point.second);
    QCOMPARE(points.join(QLatin1Char(' ')), expected);
}

void ViewerReadersTest::timeTextsReadAsTheZoneSays_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("twice"); // the hour the clock goes back over: either reading is the zone's
    QTest::newRow("a day like any") << QStringLiteral("Sun Mar  1 09:05:00 2026") << false;
    QTest::newRow("last second of a day") << QStringLiteral("Sat Feb 28 23:59:59 2026") << false;
    QTest::newRow("leap day") << QStringLiteral("Thu Feb 29 12:00:00 2024") << false;
    // Rows like this one don't state a result. Whatever parseTimeText() makes of the text, a time
    // or nothing, the reader must make the same of it.
    QTest::newRow("no such day") << QStringLiteral("Sat Feb 31 12:00:00 2026") << false;
    QTest::newRow("last day of a month") << QStringLiteral("Thu Dec 31 23:00:00 2026") << false;
    QTest::newRow("spring forward, before") << QStringLiteral("Sun Mar 29 01:30:00 2026") << false;
    // On this day the clock goes from 02:00 straight to 03:00, so 02:30 doesn't exist.
    QTest::newRow("spring forward, the hour skipped") << QStringLiteral("Sun Mar 29 02:30:00 2026") << false;
    QTest::newRow("spring forward, after") << QStringLiteral("Sun Mar 29 03:30:00 2026") << false;
    // 02:30 comes once in summer time, at 00:30 UTC, and once in winter time, at 01:30 UTC; the
    // two are 3600 s apart.
    QTest::newRow("fall back, the hour twice") << QStringLiteral("Sun Oct 25 02:30:00 2026") << true;
    QTest::newRow("fall back, after") << QStringLiteral("Sun Oct 25 23:00:00 2026") << false;
    QTest::newRow("padding around") << QStringLiteral("  Sun Mar  1 09:05:00 2026 ") << false;
    QTest::newRow("no seconds") << QStringLiteral("Sun Mar  1 09:05 2026") << false;
    QTest::newRow("no such month") << QStringLiteral("Sun Xyz  1 09:05:00 2026") << false;
    QTest::newRow("hour 24") << QStringLiteral("Sun Mar  1 24:05:00 2026") << false;
    QTest::newRow("letters for digits") << QStringLiteral("Sun Mar  x 09:05:00 2026") << false;
    QTest::newRow("a space in the weekday") << QStringLiteral("l x Jul  7 08:00:00 2026") << false;
    QTest::newRow("a padded minute") << QStringLiteral("Tue Jul  7 08: 5:00 2026") << false;
    QTest::newRow("empty") << QString() << false;
}

void ViewerReadersTest::timeTextsReadAsTheZoneSays()
{
    // The reading of a whole day at once must give what the zone gives each
    // time, on the days the clock changes too.
    QFETCH(QString, text);
    QFETCH(bool, twice);
    // One hour ahead of UTC, two in summer, which lasts from the last Sunday of March to the last
    // Sunday of October. The zone must be set before the first time is read and holds until the
    // function ends.
    ZoneForTest zone(kParis);
    TimeTextReader reader;
    const std::optional<time_t> expected = parseTimeText(text);
    // Asked a second time, from the day known.
    for (int ask = 0; ask < 2; ++ask) {
        const std::optional<qint64> read = reader.secondsOf(text);
        // Both must agree on whether the text is a time at all before the values can be compared.
        QCOMPARE(read.has_value(), expected.has_value());
        if (!expected)
            continue;
        // A difference is accepted only in the doubled hour, and then it must be exactly one hour.
        const qint64 apart = qAbs(*read - qint64(*expected));
        QVERIFY2(apart == 0 || (twice && apart == 3600), qPrintable(QString::number(*read - qint64(*expected))));
    }
}

void ViewerReadersTest::journalPeriodsHoldTheirVisits()
{
    // A has two periods, June 1 from 09:05 to 10:00 and June 9 from 08:00 to 09:00. B has one, and
    // C's start and end are the wrong way round.
    const QStringList journal{journalLine("A", kJun1, "Sun Jun  1 10:00:00 2014", "3"),
                              journalLine("B", kJun2, "Mon Jun  2 11:00:00 2014", "4"), "not a journal line",
                              journalLine("A", kJun9, "Mon Jun  9 09:00:00 2014", "2"),
                              journalLine("C", "Mon Jun  9 09:00:00 2014", kJun9, "1")};
    TimeTextReader times;
    const HeldSpans all = spansHeldBy(journal, times);
    QCOMPARE(all.keys().size(), 2); // C ends before it starts: it holds nothing
    const std::vector<HeldSpan> &a = all.value("A");
    QCOMPARE(int(a.size()), 2);
    // Both ends belong to the span: 09:05:00 and 10:00:00 are held, while 10:00:01 and 09:04:59
    // are not.
    QVERIFY(spansHold(a, localTime(kJun1)));
    QVERIFY(spansHold(a, localTime("Sun Jun  1 10:00:00 2014")));
    QVERIFY(!spansHold(a, localTime("Sun Jun  1 10:00:01 2014")));
    QVERIFY(!spansHold(a, localTime(kJun1) - 1));
    QVERIFY(spansHold(a, localTime("Mon Jun  9 08:30:00 2014")));
    // This time lies between A's two periods. It is in B's, but the spans are kept by book.
    QVERIFY(!spansHold(a, localTime(kJun2)));
    QVERIFY(!spansHold({}, localTime(kJun2)));
    // One book's periods alone.
    const HeldSpans onlyB = spansHeldBy(journal, times, "B");
    QCOMPARE(onlyB.keys(), QStringList{"B"});
    QVERIFY(spansHold(onlyB.value("B"), localTime("Mon Jun  2 10:30:00 2014")));
}

void ViewerReadersTest::visitsElsewhereMakeReadingPeriods_data()
{
    QTest::addColumn<std::vector<VisitElsewhere>>("visits");
    QTest::addColumn<QStringList>("expected");
    // Any moment would do; the rows are worked out from it in seconds.
    const qint64 t = localTime(kJun2);
    // The expected lines go through the same formatting as the results, so the rows test how
    // visits are grouped and not how a line is written.
    auto line = [](const QString &key, qint64 start, qint64 end, int pages) {
        return formatJournalLine({key, timeText(time_t(start)), timeText(time_t(end)), pages});
    };
    QTest::newRow("none") << std::vector<VisitElsewhere>() << QStringList();
    // The visits cover t to t + 30, t + 60 to t + 90 and t + 120 to t + 150, with pauses of 30 s.
    // They make one period from t to t + 150 with 3 pages, so they must be put in order first.
    QTest::newRow("one run, in any order")
        << std::vector<VisitElsewhere>{{"A", 3, t + 120, 30}, {"A", 1, t, 30}, {"A", 2, t + 60, 30}}
        << QStringList{line("A", t, t + 150, 3)};
    // The first visit ends at t + 60 and the next starts exactly kPauseEndingPeriod later: a pause
    // of just that length doesn't end the period. In the next row one second more does.
    QTest::newRow("a pause of half an hour goes on")
        << std::vector<VisitElsewhere>{{"A", 1, t, 60}, {"A", 2, t + 60 + kPauseEndingPeriod, 10}}
        << QStringList{line("A", t, t + 70 + kPauseEndingPeriod, 2)};
    QTest::newRow("a longer pause ends the period")
        << std::vector<VisitElsewhere>{{"A", 1, t, 60}, {"A", 2, t + 61 + kPauseEndingPeriod, 10}}
        << QStringList{line("A", t, t + 60, 1),
                       line("A", t + 61 + kPauseEndingPeriod, t + 71 + kPauseEndingPeriod, 1)};
    // B's visit falls between A's two but doesn't split them, as pauses are measured within one
    // book. The periods come out by their start, A at t before B at t + 10.
    QTest::newRow("two books read in turn")
        << std::vector<VisitElsewhere>{{"B", 1, t + 10, 5}, {"A", 1, t, 5}, {"A", 2, t + 20, 5}}
        << QStringList{line("A", t, t + 25, 2), line("B", t + 10, t + 15, 1)};
    // The period ends with the latest end, t + 600, and not with the end of the visit that started
    // last, t + 15.
    QTest::newRow("a visit inside a longer one")
        << std::vector<VisitElsewhere>{{"A", 1, t, 600}, {"A", 2, t + 10, 5}}
        << QStringList{line("A", t, t + 600, 2)};
}

void ViewerReadersTest::visitsElsewhereMakeReadingPeriods()
{
    QFETCH(std::vector<VisitElsewhere>, visits);
    QFETCH(QStringList, expected);
    QStringList lines;
    for (const JournalEntry &entry : periodsOfVisits(visits))
        lines << formatJournalLine(entry);
    QCOMPARE(lines, expected);
}

void ViewerReadersTest::periodsJoinTheJournalInTimeOrder()
{
    const QString l1 = journalLine("A", kJun1, kJun1, "3");
    const QString l2 = journalLine("A", kJun9, kJun9, "2");
    const JournalEntry first{"E", "Sat May 31 09:00:00 2014", "Sat May 31 09:10:00 2014", 5};
    // Goes in ahead of the June 9 line, and June then adds up to 3 + 4 + 2 = 9 pages in the life
    // log.
    const JournalEntry between{"E", kJun2, kJun2, 4};
    const JournalEntry last{"E", kJul1, kJul1, 1};
    TimeTextReader times;
    // A line that can't be read has no time to sort by, so it keeps its place after l1. A period
    // older than the whole journal goes to the front, and one newer than all of it to the end.
    const QStringList merged = withPeriodsInTimeOrder({l1, "not a journal line", l2}, {first, between, last}, times);
    QCOMPARE(merged, (QStringList{formatJournalLine(first), l1, "not a journal line", formatJournalLine(between), l2,
                                  formatJournalLine(last)}));
    // With no periods to add the journal comes back as it was, and the next line shows that an
    // empty journal takes them too.
    QCOMPARE(withPeriodsInTimeOrder({l1, l2}, {}, times), (QStringList{l1, l2}));
    QCOMPARE(withPeriodsInTimeOrder({}, {between}, times), QStringList{formatJournalLine(between)});
    // The pages by month count the reading elsewhere in its month.
    QCOMPARE(lifeLogOf(merged).points,
             (Points{{"May 2014", 5}, {"Jun 2014", 9}, {"Jul 2014", 1}}));
}

void ViewerReadersTest::secondsElsewhereJoinThePageTimes()
{
    // Page 1 is read twice, 10 + 5 = 15 s. The visit of 0 s and the one on page -1 must leave no
    // trace.
    const std::vector<VisitElsewhere> visits{{"A", 1, 0, 10}, {"A", 3, 0, 7}, {"A", 1, 5, 5},
                                             {"A", 0, 9, 0}, {"A", -1, 9, 30}};
    const QStringList lines = withSecondsElsewhere({"3,0,", "5,2,0,"}, visits);
    // The seconds of a page are added as one more value at the end of its line. Page 2 was not
    // read but gets a "0," all the same, so that page 3 stands on the fourth line.
    QCOMPARE(lines, (QStringList{"3,0,", "5,2,0,15,", "0,", "0,7,"}));
    // Page 1 now sums to 5 + 2 + 0 + 15 = 22, so recorded and added seconds count alike.
    QCOMPARE(pageTimeSeriesOf(lines, 0), (Points{{"p.0", 3}, {"p.1", 22}, {"p.2", 0}, {"p.3", 7}}));
    // A line that is not the recorder's keeps its own values apart.
    QCOMPARE(withSecondsElsewhere({"4"}, {{"A", 0, 0, 9}}), QStringList{"4,9,"});
    // No lines and no visits give no lines.
    QCOMPARE(withSecondsElsewhere({}, {}), QStringList());
}

QTEST_MAIN(ViewerReadersTest)
#include "tst_viewerreaders.moc"
