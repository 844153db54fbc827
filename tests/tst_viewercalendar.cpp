/*
 * Drives the statistics window through its calendar and its exports, with a real database in a
 * temporary folder, a clock that stands still and a helper that answers the dialogs. init() sets
 * these up before a test and cleanup() takes them down after it, so the tests share no files. A
 * test writes its data first, by makeDatabase() or the layout, then makes the viewer, picks
 * entries in its boxes or triggers its actions, and reads the labels or the files that come out.
 * Expected totals and streaks follow from the visits in makeDatabase() and the fixed time.
 */
#include "stats/clock.h"
#include "stats/visitdb.h"
#include "testsupport.h"
#include "viewer/calendarview.h"
#include "viewer/statsviewer.h"
#include "visitsupport.h"

#include <QAction>
#include <QComboBox>
#include <QGraphicsView>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QtTest>

#include <ctime>

namespace {
// Wednesday 2026-03-04, 12:00 UTC (the tests run in UTC).
constexpr qint64 kNow = 1772625600;
constexpr qint64 kDay = 86400;

// "Today" and "this week" depend on the time of asking, so the tests need a clock that gives the
// same moment at each call, with no time asleep.
class FixedClock : public Clock
{
protected:
    time_t currentTime() const override { return kNow; }
    double asleepTime() const override { return 0; }
};

// Minutes of one visit at 08:00 of the day `daysAgo` days before kNow.
PageVisit visit(int page, int daysAgo, int minutes)
{
    // Four hours before noon is 08:00, and the length is turned into seconds. visit(6, 30, 60) is
    // page 6 on 2026-02-02 at 08:00, lasting 3600 s.
    return {page, kNow - daysAgo * kDay - 4 * 3600, minutes * 60};
}
} // namespace

class tst_ViewerCalendar : public QObject
{
    Q_OBJECT

private:
    FixedClock clock;
    TestLayout *layout = nullptr;
    DialogAnswerer *boxes = nullptr;
    QByteArray home;

    // Returns an empty text on success and otherwise the reason, so a test that compares it with
    // QString() shows the reason when it fails. The database object is local and gone before the
    // caller makes a viewer.
    QString makeDatabase()
    {
        // Emma: today 10 min, the day before yesterday 3 min (too little to
        // count), three days from Sunday back 20 min each, and 60 min a month
        // ago. Moby: yesterday 6 min.
        VisitDatabase db;
        const QString opening = openingText(db.open(layout->path("stats/statistics.sqlite3")));
        if (opening != QLatin1String("Created"))
            return opening;
        const Result<qint64> emma = db.bookIdOf("Emma", "", 50, kNow);
        if (!emma)
            return emma.failure().reason;
        const Result<qint64> moby = db.bookIdOf("Moby", "", 50, kNow);
        if (!moby)
            return moby.failure().reason;
        Result<> added = db.addVisits(*emma, 50,
                                      {visit(1, 0, 10), visit(2, 2, 3), visit(3, 3, 20), visit(4, 4, 20),
                                       visit(5, 5, 20), visit(6, 30, 60)});
        // Moby's visit is added only if Emma's went in, so `added` holds the first failure.
        if (added)
            added = db.addVisits(*moby, 50, {visit(1, 1, 6)});
        return added ? QString() : added.failure().reason;
    }

private slots:
    void init()
    {
        // The clock is a member and only its address is handed over; cleanup() sets the instance
        // back to null.
        Clock::setInstance(&clock);
        layout = new TestLayout;
        boxes = new DialogAnswerer;
        // The export dialogs start in the home folder: one of the test's own.
        home = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(layout->root()));
        // The journal is a source apart from the database: the export of periods takes its times
        // from here, as the 08:06 end of Moby's line shows further down.
        layout->writeFile("stats/journal.log",
                          "Emma, Sun Mar  1 09:05:00 2026, Sun Mar  1 09:40:12 2026, 12\n"
                          "Moby, Tue Mar  3 08:00:00 2026, Tue Mar  3 08:06:00 2026, 3\n");
    }
    void cleanup()
    {
        // A box that came up and that the test didn't look at makes the test fail here, so an
        // unexpected error message can't pass unnoticed.
        QVERIFY2(boxes->unlookedAt().isEmpty(), qPrintable(boxes->unlookedAt().join('\n')));
        delete boxes;
        qputenv("HOME", home);
        delete layout;
        Clock::setInstance(nullptr);
    }

    void calendarOfAllBooksAndOfOne()
    {
        QCOMPARE(makeDatabase(), QString());
        statsviewer viewer;
        viewer.initTitle({"Emma.txt", "Moby.txt"});
        viewer.resize(750, 600);
        viewer.show();
        auto *types = viewer.findChild<QComboBox *>("statsTypeBox");
        QCOMPARE(types->itemText(4), QStringLiteral("Calendar"));
        auto *plot = viewer.findChild<QGraphicsView *>("graphicsView");
        CalendarView *calendar = viewer.calendarView();
        QVERIFY(plot->isVisible());
        QVERIFY(!calendar->isVisible());

        choose(types, "Calendar");
        QVERIFY(calendar->isVisible());
        QVERIFY(!plot->isVisible());
        QCOMPARE(viewer.findChild<QLabel *>("titleDateLabel")->text(), QStringLiteral("Calendar | All books"));
        // Today has 10 min and yesterday Moby's 6, but the day before only 3, which is under 5 and
        // ends the run at 2. The longest run is the three days of 20 min, February 27 to March 1.
        QCOMPARE(calendar->streakText(),
                 QStringLiteral("Current streak: 2 days · Longest streak: 3 days (a day counts from 5 min)"));
        // The week starts on Monday, March 2: 10 + 6 + 3 = 19. The month adds the 20 of March 1,
        // giving 39, and the year adds 20 + 20 + 60 more, giving 139 min or 2 h 19 min.
        QCOMPARE(calendar->totalsText(),
                 QStringLiteral("Today: 10 min · This week: 19 min · This month: 39 min · This year: 2 h 19 min"));
        QCOMPARE(calendar->weeksShown(), 53);

        // A chosen book shows its own reading.
        choose(viewer.findChild<QComboBox *>("titleBox"), "Emma.txt");
        QVERIFY(plot->isVisible());
        QVERIFY(!calendar->isVisible());
        choose(types, "Calendar");
        QVERIFY(calendar->isVisible());
        // Without Moby's 6 min yesterday is empty, so the current streak falls to 1 and the totals
        // drop by 6; the longest streak was Emma's alone and stays.
        QCOMPARE(calendar->streakText(),
                 QStringLiteral("Current streak: 1 day · Longest streak: 3 days (a day counts from 5 min)"));
        QCOMPARE(calendar->totalsText(),
                 QStringLiteral("Today: 10 min · This week: 13 min · This month: 33 min · This year: 2 h 13 min"));

        // Back to a plot.
        choose(types, "Times Per Page");
        // The book has no ".stat" here: the page times' own box.
        QCOMPARE(boxes->messageTexts(), QStringList{"Error|Missing Emma.stat"});
        QVERIFY(plot->isVisible());
        QVERIFY(!calendar->isVisible());
    }

    // The heading belongs to the view on screen: the calendar's goes with it.
    void headingFollowsTheView_data()
    {
        QTest::addColumn<QString>("next");
        QTest::addColumn<QString>("book");
        QTest::newRow("journal") << "Journal" << "Emma.txt";
        QTest::newRow("ratings") << "Rating(s)" << "Emma.txt";
        QTest::newRow("summary") << "Summary" << "Emma.txt";
        QTest::newRow("times per page") << "Times Per Page" << "Emma.txt";
        // An empty book name leaves the title box as it is, which tests the views that need no
        // book.
        QTest::newRow("overview, no book") << "Overview" << "";
        QTest::newRow("all ratings, no book") << "Rating(s)" << "";
    }

    void headingFollowsTheView()
    {
        QFETCH(QString, next);
        QFETCH(QString, book);
        // Gives the times per page a file to read.
        layout->writeFile("stats/Emma.stat", "60,\n0,\n");
        statsviewer viewer;
        viewer.initTitle({"Emma.txt", "Moby.txt"});
        auto *heading = viewer.findChild<QLabel *>("titleDateLabel");
        if (!book.isEmpty())
            choose(viewer.findChild<QComboBox *>("titleBox"), book);
        // The heading as it stands before the calendar is opened is what the next view must bring
        // back, so no wording is fixed here.
        const QString before = heading->text();
        QVERIFY(!before.startsWith(QLatin1String("Calendar")));
        auto *types = viewer.findChild<QComboBox *>("statsTypeBox");
        choose(types, "Calendar");
        QVERIFY(heading->text().startsWith(QLatin1String("Calendar | ")));
        choose(types, next);
        QCOMPARE(heading->text(), before);
        QVERIFY(!viewer.calendarView()->isVisible());
        // Called for its effect only: boxes shown on the way count as looked at, and cleanup()
        // doesn't fail the test for them.
        boxes->messageTexts();
    }

    void noReadingYetAndEverySize()
    {
        statsviewer viewer;
        viewer.show();
        choose(viewer.findChild<QComboBox *>("statsTypeBox"), "Calendar");
        CalendarView *calendar = viewer.calendarView();
        QCOMPARE(calendar->streakText(),
                 QStringLiteral("Current streak: 0 days · Longest streak: 0 days (a day counts from 5 min)"));
        QCOMPARE(calendar->totalsText(),
                 QStringLiteral("Today: 0 min · This week: 0 min · This month: 0 min · This year: 0 min"));
        // At every size the window allows, the squares fit the space they
        // have, never smaller than the smallest readable square; a space
        // too narrow for a year shows the latest weeks.
        const QSize smallest = viewer.layout()->totalMinimumSize();
        for (const QSize size : {smallest, QSize(smallest.width() + 40, smallest.height()), QSize(750, 600),
                                 QSize(1400, 900)}) {
            viewer.resize(size);
            // Lets the pending resize and layout events run before the squares are measured.
            QCoreApplication::processEvents();
            QVERIFY2(calendar->squaresFit(), qPrintable(QStringLiteral("%1x%2").arg(size.width()).arg(size.height())));
        }
        QCOMPARE(calendar->weeksShown(), 53);
        // The view is resized by itself here, since the window's minimum size would not let it
        // become this narrow.
        calendar->resize(200, calendar->height());
        QVERIFY(calendar->squaresFit());
        QVERIFY(calendar->weeksShown() < 53);
    }

    void exportFromTheViewer()
    {
        QCOMPARE(makeDatabase(), QString());
        layout->writeFile("notes/Emma.notes", "Emma, page 3: \nQuote:\n'a line\n'\nNote: mine\n"
                                              "---------------------------\n\n");
        statsviewer viewer;
        viewer.show();
        QVERIFY(viewer.exportMenuButton()->isVisible());
        QCOMPARE(viewer.exportMenuButton()->text(), QStringLiteral("Export"));

        const QString csv = layout->path("visits.csv");
        // The answer is queued before the action is triggered, because the dialog waits for it
        // while trigger() is still running.
        boxes->queueFile(csv);
        viewer.findChild<QAction *>("exportVisitsCsv")->trigger();
        QCOMPARE(boxes->seen().size(), 1);
        QCOMPARE(boxes->seen().at(0).kind, QStringLiteral("file"));
        QCOMPARE(boxes->seen().at(0).title, QStringLiteral("Export Page Visits"));
        const QList<QByteArray> lines = layout->readFile("visits.csv").split('\n');
        // One heading, seven visits (six of Emma, one of Moby) and the empty piece that split()
        // leaves after the last newline.
        QCOMPARE(lines.size(), 1 + 7 + 1);
        QCOMPARE(lines.at(0), QByteArray("book,page,start,duration_s,total_pages"));
        // The newest visit stands last: page 1 today at 08:00, 10 min or 600 s, in a book of 50
        // pages.
        QCOMPARE(lines.at(7), QByteArray("Emma,1,2026-03-04T08:00:00Z,600,50"));

        const QString notes = layout->path("notes.md");
        boxes->queueFile(notes);
        viewer.findChild<QAction *>("exportNotes")->trigger();
        QVERIFY(layout->readFile("notes.md").contains("## Emma\n"));
        QVERIFY(layout->readFile("notes.md").contains("### Page 3\n\n> a line\n\nmine\n"));

        const QString periods = layout->path("periods.json");
        boxes->queueFile(periods);
        viewer.findChild<QAction *>("exportPeriodsJson")->trigger();
        QVERIFY(layout->readFile("periods.json").contains("\"end\": \"2026-03-03T08:06:00Z\""));

        // Cancelled: nothing written.
        boxes->queueFile(QString());
        viewer.findChild<QAction *>("exportDatabase")->trigger();
        QVERIFY(!layout->exists("quillmere-statistics.sqlite3"));
        // A full disk: the failure is shown.
        boxes->clear();
        const QString nowhere = layout->path("periods.csv");
        boxes->queueFile(nowhere);
        {
            // The limit lasts as long as this object, so the braces end it before the rest of the
            // test goes on.
            FileSizeLimit limit(16);
            if (!limit.isSet())
                QSKIP("the file size limit cannot be lowered here");
            viewer.findChild<QAction *>("exportPeriodsCsv")->trigger();
        }
        // A failed export must leave no half-written file behind, and its one message has to end
        // with the path that could not be written.
        QVERIFY(!layout->exists("periods.csv"));
        QStringList messages = boxes->messageTexts();
        QCOMPARE(messages.size(), 1);
        QVERIFY2(messages.at(0).startsWith("Error|Exporting: ") && messages.at(0).endsWith(nowhere),
                 qPrintable(messages.at(0)));
    }
};

// Widgets need a running application object, which this macro makes.
QTEST_MAIN(tst_ViewerCalendar)
#include "tst_viewercalendar.moc"
