#include "stats/readingsummary.h"
#include "stats/timeleft.h"
#include "testsupport.h"

#include <QtTest>

using Rows = std::vector<std::vector<double>>;
Q_DECLARE_METATYPE(Rows)
Q_DECLARE_METATYPE(PagePace)

namespace {
PagePace paceOf(int pages, double secondsEach)
{
    PagePace pace;
    for (int i = 0; i < pages; ++i)
        pace.addPage(secondsEach);
    return pace;
}
} // namespace

class TimeLeftTest : public QObject
{
    Q_OBJECT

private slots:
    void pageTotalsAreCappedAfterAddingUp_data()
    {
        QTest::addColumn<Rows>("rows");
        QTest::addColumn<int>("pages");
        QTest::addColumn<int>("timedPages");
        QTest::addColumn<double>("cappedSeconds");
        QTest::newRow("no rows") << Rows{} << -1 << 0 << 0.0;
        QTest::newRow("untimed pages") << Rows{{0, 0}, {0}} << -1 << 0 << 0.0;
        QTest::newRow("visits added up") << Rows{{30, 20, 0}, {0}, {45}} << -1 << 2 << 95.0;
        // 100 + 50 is one page of 150 s, counted as 120.
        QTest::newRow("capped total") << Rows{{100, 50, 0}, {200}} << -1 << 2 << 240.0;
        QTest::newRow("rows past the pages left out") << Rows{{30}, {40}, {50}} << 2 << 2 << 70.0;
    }
    void pageTotalsAreCappedAfterAddingUp()
    {
        QFETCH(Rows, rows);
        QFETCH(int, pages);
        const PagePace pace = paceOfPageTimes(rows, pages);
        QTEST(pace.timedPages, "timedPages");
        QTEST(pace.cappedSeconds, "cappedSeconds");
    }

    void secondsPerPageBlendsThePriorUntilTenPages_data()
    {
        QTest::addColumn<PagePace>("book");
        QTest::addColumn<PagePace>("prior");
        QTest::addColumn<double>("seconds");
        QTest::newRow("nothing timed anywhere") << PagePace{} << PagePace{} << kDefaultPageSeconds;
        QTest::newRow("prior only") << PagePace{} << paceOf(4, 50) << 50.0;
        // The five pages missing to ten count at the prior.
        QTest::newRow("five pages and a prior") << paceOf(5, 30) << paceOf(4, 50) << 40.0;
        QTest::newRow("three pages, no prior") << paceOf(3, 30) << PagePace{} << (90 + 7 * kDefaultPageSeconds) / 10;
        QTest::newRow("nine pages") << paceOf(9, 30) << paceOf(100, 90) << 36.0;
        QTest::newRow("ten pages: the book's own") << paceOf(10, 30) << paceOf(100, 90) << 30.0;
        PagePace longPause = paceOf(11, 30);
        longPause.addPage(600); // a break with the page on screen
        QTest::newRow("a long page capped") << longPause << PagePace{} << 37.5;
    }
    void secondsPerPageBlendsThePriorUntilTenPages()
    {
        QFETCH(PagePace, book);
        QFETCH(PagePace, prior);
        QTEST(secondsPerPage(book, prior), "seconds");
    }

    void pagesLeft_data()
    {
        QTest::addColumn<QList<int>>("chapters");
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("pageCount");
        QTest::addColumn<int>("chapterLeft");
        QTest::addColumn<int>("bookLeft");
        const QList<int> chapters{0, 7, 20};
        QTest::newRow("first page") << chapters << 0 << 30 << 7 << 30;
        QTest::newRow("last page of a chapter") << chapters << 6 << 30 << 1 << 24;
        QTest::newRow("a chapter's first page") << chapters << 7 << 30 << 13 << 23;
        QTest::newRow("last chapter ends with the book") << chapters << 25 << 30 << 5 << 5;
        QTest::newRow("last page") << chapters << 29 << 30 << 1 << 1;
        QTest::newRow("the empty page after the end") << chapters << 30 << 30 << 0 << 0;
        QTest::newRow("one chapter") << QList<int>{0} << 3 << 10 << 7 << 7;
        QTest::newRow("empty book") << QList<int>{0} << 0 << 0 << 0 << 0;
    }
    void pagesLeft()
    {
        QFETCH(QList<int>, chapters);
        QFETCH(int, page);
        QFETCH(int, pageCount);
        const PagesLeft left = pagesLeftOf(chapters, page, pageCount);
        QTEST(left.chapter, "chapterLeft");
        QTEST(left.book, "bookLeft");
    }

    void timeText_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<bool>("chapter");
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing") << 0.0 << true << "nothing left in chapter";
        QTest::newRow("seconds") << 59.0 << true << "less than 1 min left in chapter";
        QTest::newRow("seconds, book") << 1.0 << false << "less than 1 min left in book";
        QTest::newRow("a minute") << 60.0 << false << "1 min left in book";
        QTest::newRow("rounded down") << 89.0 << true << "1 min left in chapter";
        QTest::newRow("rounded up") << 90.0 << true << "2 min left in chapter";
        QTest::newRow("eight minutes") << 480.0 << true << "8 min left in chapter";
        QTest::newRow("under an hour") << 3569.0 << false << "59 min left in book";
        QTest::newRow("rounded to an hour") << 3570.0 << false << "1 h left in book";
        QTest::newRow("hours and minutes") << 13200.0 << false << "3 h 40 min left in book";
        QTest::newRow("many hours") << 100.0 * 3600 + 60 << false << "100 h 1 min left in book";
    }
    void timeText()
    {
        QFETCH(double, seconds);
        QFETCH(bool, chapter);
        QTEST(timeLeftText(seconds, chapter ? TimeLeftIn::Chapter : TimeLeftIn::Book), "text");
    }

    void priorFromTheOtherBooksDocuments()
    {
        TestLayout layout({QStringLiteral("stats")});
        layout.writeFile("stats/Emma.stat", "10,0,\n10,0,\n"); // the book itself
        layout.writeFile("stats/a.stat", "30,0,\n200,0,\n0,\n");
        layout.writeFile("stats/b.stat", "20,10,0,"); // no final line feed
        layout.writeFile("stats/journal.log", "a, x, y, 3\n");
        const PagePace prior = priorPaceInFolder(layout.folder("stats"), QStringLiteral("Emma"));
        QCOMPARE(prior.timedPages, 3);
        QCOMPARE(prior.cappedSeconds, 30.0 + 120 + 30);
        QCOMPARE(priorPaceInFolder(layout.folder("missing"), QStringLiteral("Emma")).timedPages, 0);
    }

    void timeReadAddsUpTheTimedPages()
    {
        const Rows rows{{60, 0}, {30, 30, 400}, {0}, {9}};
        const TimeRead read = timeReadOf(rows, 3); // the last row is the empty page after the end
        QCOMPARE(read.pages, 2);
        QCOMPARE(read.seconds, 520.0); // uncapped
        QCOMPARE(timeReadOf(rows, 0).pages, 0);
    }

    void charactersPerMinuteOfTheTimedPages()
    {
        const Rows rows{{60}, {0}, {20, 10}, {}};
        const QVector<qint64> characters{1000, 5000, 500, 7};
        const auto of = [&](int page) { return characters.at(page); };
        // 1500 characters in a minute and a half; the untimed page's text
        // does not count.
        QCOMPARE(charactersPerMinuteOf(rows, 4, of), std::optional<double>(1000.0));
        QCOMPARE(charactersPerMinuteOf(rows, 1, of), std::optional<double>(1000.0));
        QVERIFY(!charactersPerMinuteOf(Rows{{0}, {}}, 2, of));
        // A timed page whose text is unknown: no speed rather than a wrong one.
        QVERIFY(!charactersPerMinuteOf(rows, 4, [](int page) { return page == 2 ? qint64(-1) : qint64(10); }));
    }

    void recentSecondsAreThoseOfTheLastFourteenDays()
    {
        const qint64 now = 1772355900;
        const qint64 days = 24 * 60 * 60;
        const std::vector<VisitDatabase::StoredVisit> visits{
            {0, now - 14 * days, 1000, 10, false}, // just outside
            {1, now - 14 * days + 1, 100, 10, false},
            {2, now - 3 * days, 20, 10, true},
            {3, now, 3, 10, false},
            {4, now + 60, 4000, 10, false}, // a clock set back since
        };
        QCOMPARE(recentSecondsOf(visits, now), qint64(123));
        QCOMPARE(recentSecondsOf({}, now), qint64(0));
    }

    void finishDate_data()
    {
        QTest::addColumn<double>("secondsLeft");
        QTest::addColumn<qint64>("recentSeconds");
        QTest::addColumn<QDate>("finish"); // invalid: none
        const QDate today(2026, 3, 1);
        // 1400 s in 14 days: 100 s a day.
        QTest::newRow("nothing left") << 0.0 << qint64(0) << today;
        QTest::newRow("no recent reading") << 500.0 << qint64(0) << QDate();
        QTest::newRow("a day's reading") << 100.0 << qint64(1400) << today;
        QTest::newRow("just over a day's") << 101.0 << qint64(1400) << today.addDays(1);
        QTest::newRow("a month") << 3100.0 << qint64(1400) << QDate(2026, 3, 31);
        QTest::newRow("beyond any calendar") << 1e12 << qint64(1) << QDate();
    }
    void finishDate()
    {
        QFETCH(double, secondsLeft);
        QFETCH(qint64, recentSeconds);
        QFETCH(QDate, finish);
        const std::optional<QDate> found = finishDateOf(secondsLeft, recentSeconds, QDate(2026, 3, 1));
        QCOMPARE(found.value_or(QDate()), finish);
    }
};

QTEST_GUILESS_MAIN(TimeLeftTest)
#include "tst_timeleft.moc"
