#include "common/infobox.h"
#include "common/folders.h"
#include "reader/quillmere.h"
#include "stats/clock.h"
#include "stats/statistics.h"
#include "stats/statsformats.h"
#include "testsupport.h"
#include "viewer/statsviewer.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTextBrowser>
#include <QWheelEvent>
#include <QDir>
#include <QDirIterator>
#include <QMap>
#include <QtTest>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

using Row = std::vector<double>;
Q_DECLARE_METATYPE(Row)

namespace {
Row slotsOf(std::initializer_list<double> values)
{
    Row row(values);
    row.resize(12, 0.0);
    return row;
}

// Every file under the layout with its bytes, to show that nothing changed.
QMap<QString, QByteArray> snapshot(const TestLayout &layout)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(layout.root(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            files.insert(QDir(layout.root()).relativeFilePath(path), file.readAll());
    }
    return files;
}
} // namespace

class StatisticsTest : public QObject
{
    Q_OBJECT

private:
    TestClock clock;

    void visit(statistics &stats, int page, int seconds) { timedVisit(stats, clock, page, seconds); }

private slots:
    void initTestCase()
    {
        qputenv("TZ", "UTC");
        tzset();
    }
    void init()
    {
        clock.now = kMarchFirst;
        clock.slept = 12345.6; // since the machine started
        Clock::setInstance(&clock);
    }
    void cleanup() { Clock::setInstance(nullptr); }

    void statsFolder_data()
    {
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("stats");
        QTest::newRow("in the application's folder") << QStringList{"app/stats", "stats"} << "app" << "app/stats";
        QTest::newRow("in the parent") << QStringList{"app", "stats"} << "app" << "stats";
        // Deep starts keep all six tries inside the test's folder.
        QTest::newRow("missing: made beside books")
            << QStringList{"a/books", "a/b/c/d/e/f"} << "a/b/c/d/e/f" << "a/stats";
        QTest::newRow("missing, no books: made in the application's folder")
            << QStringList{"a/b/c/d/e/f"} << "a/b/c/d/e/f" << "a/b/c/d/e/f/stats";
    }
    void statsFolder()
    {
        QFETCH(QStringList, folders);
        QFETCH(QString, start);
        QFETCH(QString, stats);
        TestLayout layout(folders);
        setSearchStartFolderForTesting(layout.path(start));
        DialogAnswerer answerer;
        {
            statistics recorder(QStringLiteral("Emma.txt"), 3, 33);
            recorder.failures.setHandler(showFailure); // as the window shows them
            QCOMPARE(recorder.statsFolder(), layout.folder(stats));
        }
        QCOMPARE(answerer.messageTexts(), QStringList{"Error|Loading new Stats file"});
        QVERIFY(layout.exists(stats + "/journal.log"));
        QVERIFY(layout.exists(stats + "/Emma.stat"));
    }

    void statsFolderThatCannotBeMadeWritesNothing()
    {
        // A file named "stats" can be neither entered nor replaced by a folder.
        TestLayout layout({"a/books", "a/b/c/d/e/f"});
        layout.writeFile("a/stats", "not a folder\n");
        setSearchStartFolderForTesting(layout.path("a/b/c/d/e/f"));
        const auto before = snapshot(layout);
        DialogAnswerer answerer;
        {
            statistics recorder(QStringLiteral("Emma.txt"), 3, 33);
            recorder.failures.setHandler(showFailure); // as the window shows them
            recorder.line_selections[0].push_back(5);
            visit(recorder, 1, 30);
            recorder.usrsrating(4);
        }
        QCOMPARE(answerer.messageTexts(), QStringList{"Error|Creating stats folder"});
        QCOMPARE(snapshot(layout), before);
    }

    void failuresAreReportedNotShown()
    {
        TestLayout layout;
        DialogAnswerer answerer;
        {
            statistics recorder(QStringLiteral("Emma.txt"), 3, 33);
            QDir(layout.folder("stats")).removeRecursively();
            recorder.usrsrating(4);
            const QList<Failure> failures = recorder.failures.take();
            QCOMPARE(failures.size(), 2);
            QCOMPARE(failures.at(0).message(), QStringLiteral("Loading new Stats file"));
            QCOMPARE(failures.at(0).file, layout.path("stats/Emma.stat"));
            QVERIFY(!failures.at(0).reason.isEmpty());
            QCOMPARE(failures.at(1).file, layout.path("stats/Emma.rating"));
            QCOMPARE(failures.at(1).reason, QString::fromLocal8Bit(std::strerror(ENOENT)));
            // A failed write names its file.
            QCOMPARE(failures.at(1).message(),
                     "Writing in journal: " + failures.at(1).reason + ": " + layout.path("stats/Emma.rating"));
            recorder.disableStats(); // nothing more to write at the end
        }
        QVERIFY(answerer.messageTexts().isEmpty());
    }

    void pageTiming_data()
    {
        QTest::addColumn<QList<int>>("visits");
        QTest::addColumn<Row>("row");
        QTest::newRow("one second not stored") << QList<int>{1} << slotsOf({});
        QTest::newRow("exactly two seconds stored") << QList<int>{2} << slotsOf({2});
        QTest::newRow("slots filled in order") << QList<int>{5, 3, 90} << slotsOf({5, 3, 90});
        QTest::newRow("a short visit leaves its slot to the next")
            << QList<int>{4, 1, 0, 6} << slotsOf({4, 6});
        QTest::newRow("twelve visits fill the row")
            << QList<int>{2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13} << slotsOf({2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13});
    }
    void pageTiming()
    {
        QFETCH(QList<int>, visits);
        QFETCH(Row, row);
        TestLayout layout;
        DialogAnswerer answerer;
        statistics recorder(QStringLiteral("Emma.txt"), 4, 33);
        recorder.failures.setHandler(showFailure); // as the window shows them
        for (int seconds : visits)
            visit(recorder, 2, seconds);
        QVERIFY(recorder.pageTimes()[2] == row);
        QVERIFY(recorder.pageTimes()[1] == slotsOf({}));
        QCOMPARE(recorder.pagesViewed(), visits.size());
    }

    // A page left open while a laptop sleeps was not read all that time.
    void timeAsleepIsNotTimeOnScreen_data()
    {
        QTest::addColumn<int>("awakeBefore");
        QTest::addColumn<double>("asleep");
        QTest::addColumn<int>("awakeAfter");
        QTest::addColumn<Row>("row");
        QTest::newRow("a night asleep between 20 s and 10 s of reading") << 20 << 28800.0 << 10 << slotsOf({30});
        QTest::newRow("asleep nearly all the time: a short visit") << 1 << 3600.0 << 0 << slotsOf({});
        QTest::newRow("a moment asleep rounds to whole seconds") << 3 << 0.4 << 2 << slotsOf({5});
    }
    void timeAsleepIsNotTimeOnScreen()
    {
        QFETCH(int, awakeBefore);
        QFETCH(double, asleep);
        QFETCH(int, awakeAfter);
        QFETCH(Row, row);
        TestLayout layout;
        DialogAnswerer answerer;
        statistics recorder(QStringLiteral("Emma.txt"), 4, 33);
        recorder.failures.setHandler(showFailure); // as the window shows them
        recorder.startPage(2);
        clock.advance(awakeBefore);
        clock.sleep(asleep);
        clock.advance(awakeAfter);
        recorder.endPage(2);
        QVERIFY(recorder.pageTimes()[2] == row);
        // The next visit is timed afresh.
        visit(recorder, 1, 7);
        QVERIFY(recorder.pageTimes()[1] == slotsOf({7}));
    }

    void thirteenthVisitReplacesASeededSlot()
    {
        TestLayout layout;
        DialogAnswerer answerer;
        statistics recorder(QStringLiteral("Emma.txt"), 2, 33);
        recorder.failures.setHandler(showFailure); // as the window shows them
        const Row full = slotsOf({10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21});
        for (double seconds : full)
            visit(recorder, 1, int(seconds));

        // Two replacements started within one second pick the same slot.
        const time_t started = clock.now;
        recorder.startPage(1);
        recorder.startPage(1);
        clock.advance(50);
        recorder.endPage(1);
        clock.now = started;
        visit(recorder, 1, 60);

        std::srand(static_cast<unsigned>(started));
        const int expected = std::rand() % 12;
        Row row = full;
        row[expected] = 60;
        QVERIFY(recorder.pageTimes()[1] == row);
    }

    void journalLine()
    {
        TestLayout layout;
        DialogAnswerer answerer;
        {
            statistics recorder(QStringLiteral("Emma.txt"), 30, 33);
            recorder.failures.setHandler(showFailure); // as the window shows them
            for (int page = 0; page < 17; ++page)
                visit(recorder, page, 124);
            clock.now = kMarchFirst + 35 * 60 + 12;
        }
        QCOMPARE(layout.readFile("stats/journal.log"),
                 QByteArray("Emma, Sun Mar  1 09:05:00 2026, Sun Mar  1 09:40:12 2026, 17\n"));
    }

    void journalLinesOfSeveralReadingPeriods()
    {
        TestLayout layout;
        DialogAnswerer answerer;
        {
            // Opening a book and closing without turning a page.
            statistics recorder(QStringLiteral("War, Peace.txt"), 2, 33);
            recorder.failures.setHandler(showFailure); // as the window shows them
            recorder.startPage(0);
            recorder.endPage(0);
        }
        clock.advance(60);
        {
            statistics recorder(QStringLiteral("Emma.txt"), 5, 33);
            recorder.failures.setHandler(showFailure); // as the window shows them
            recorder.startPage(3);
            recorder.startPage(3); // shown again: counted again
            clock.advance(86400);
            recorder.endPage(3);
        }
        QCOMPARE(layout.readFile("stats/journal.log"),
                 joinLines({"War, Peace, Sun Mar  1 09:05:00 2026, Sun Mar  1 09:05:00 2026, 1",
                            "Emma, Sun Mar  1 09:06:00 2026, Mon Mar  2 09:06:00 2026, 2"}));
    }

    void statDocumentFirstAndNextOpening()
    {
        TestLayout layout;
        DialogAnswerer answerer;
        {
            // A book of 120 pages has 121 page rows.
            statistics recorder(QStringLiteral("Emma.txt"), 121, 33);
            recorder.failures.setHandler(showFailure); // as the window shows them
            visit(recorder, 0, 37);
            visit(recorder, 0, 120);
            visit(recorder, 120, 5);
        }
        QCOMPARE(answerer.messageTexts(), QStringList{"Error|Loading new Stats file"});
        const QStringList lines = QString::fromUtf8(layout.readFile("stats/Emma.stat")).split('\n');
        QCOMPARE(lines.size(), 122); // 121 lines, each ended by a line feed
        QCOMPARE(lines.first(), QStringLiteral("37,120,0,"));
        QCOMPARE(lines.at(1), QStringLiteral("0,"));
        QCOMPARE(lines.at(120), QStringLiteral("5,0,"));
        QVERIFY(lines.last().isEmpty());

        answerer.clear();
        statistics again(QStringLiteral("Emma.md"), 121, 33);
        again.failures.setHandler(showFailure); // as the window shows them
        QVERIFY(answerer.messageTexts().isEmpty());
        QVERIFY(again.pageTimes()[0] == slotsOf({37, 120}));
        visit(again, 0, 5);
        QVERIFY(again.pageTimes()[0] == slotsOf({37, 120, 5}));
    }

    void statDocumentOfALongerBookIsKept()
    {
        TestLayout layout;
        // Written by "Emma.md", which has more pages, and with a line too long.
        layout.writeFile("stats/Emma.stat",
                         joinLines({"1,2,3,4,5,6,7,8,9,10,11,12,13,14,", "0,", "7,0,", "", "8,9,0,"}));
        DialogAnswerer answerer;
        {
            statistics recorder(QStringLiteral("Emma.txt"), 2, 33);
            recorder.failures.setHandler(showFailure); // as the window shows them
            QVERIFY(recorder.pageTimes()[0] == slotsOf({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
            visit(recorder, 1, 40);
        }
        QVERIFY(answerer.messageTexts().isEmpty());
        QCOMPARE(layout.readFile("stats/Emma.stat"),
                 joinLines({"1,2,3,4,5,6,7,8,9,10,11,12,", "40,0,", "7,0,", "", "8,9,0,"}));
    }

    void interestRecord()
    {
        TestLayout layout;
        DialogAnswerer answerer;
        statistics recorder(QStringLiteral("Emma.txt"), 20, 33);
        recorder.failures.setHandler(showFailure); // as the window shows them
        visit(recorder, 3, 10);
        // Ending a page with nothing selected creates the record, empty.
        QVERIFY(layout.exists("stats/Emma.interest"));
        QCOMPARE(layout.readFile("stats/Emma.interest"), QByteArray());

        recorder.startPage(12);
        recorder.line_selections[7] = {70};
        recorder.line_selections[4] = {10, 15, 22};
        for (int i = 1; i <= 9; ++i)
            recorder.line_selections[32].push_back(i);
        recorder.endPage(12);
        for (const auto &positions : recorder.line_selections)
            QVERIFY(positions.empty());
        visit(recorder, 13, 10); // emptied lists write nothing more
        recorder.startPage(14);
        recorder.line_selections[0] = {-3};
        recorder.endPage(14);
        QCOMPARE(layout.readFile("stats/Emma.interest"),
                 QByteArray("\n12, 4, 10, \n12, 7, 70, \n12, 32, 1, 9, \n14, 0, -3, "));
    }

    void ratings()
    {
        TestLayout layout;
        DialogAnswerer answerer;
        statistics recorder(QStringLiteral("Emma.txt"), 2, 33);
        recorder.failures.setHandler(showFailure); // as the window shows them
        recorder.usrsrating(0);
        recorder.usrsrating(-1);
        QVERIFY(!layout.exists("stats/Emma.rating"));
        recorder.usrsrating(4);
        clock.advance(75);
        recorder.usrsrating(2);
        QCOMPARE(layout.readFile("stats/Emma.rating"),
                 joinLines({"Sun Mar  1 09:05:00 2026: 4", "Sun Mar  1 09:06:15 2026: 2"}));
    }

    void recordingOffAtTheEndKeepsWhatWasRecordedWhileOn()
    {
        TestLayout layout;
        layout.writeFile("stats/Emma.stat", "9,0,\n0,\n0,\n");
        layout.writeFile("stats/journal.log", "Old, a, b, 1\n");
        DialogAnswerer answerer;
        {
            statistics recorder(QStringLiteral("Emma.txt"), 3, 33);
            recorder.failures.setHandler(showFailure); // as the window shows them
            visit(recorder, 0, 30);
            visit(recorder, 1, 12);
            recorder.disableStats();
            recorder.line_selections[1].push_back(4);
            visit(recorder, 2, 30); // off: neither timed nor counted
            recorder.usrsrating(5);
        }
        QVERIFY(answerer.messageTexts().isEmpty());
        QCOMPARE(layout.readFile("stats/Emma.stat"), joinLines({"9,30,0,", "12,0,", "0,"}));
        QCOMPARE(layout.readFile("stats/journal.log"),
                 joinLines({"Old, a, b, 1", "Emma, Sun Mar  1 09:05:00 2026, Sun Mar  1 09:06:12 2026, 2"}));
        QVERIFY(!layout.readFile("stats/Emma.interest").contains("2, 1, 4"));
        QVERIFY(!layout.exists("stats/Emma.rating"));
    }

    void recordingOffThroughoutWritesNothing()
    {
        TestLayout layout;
        layout.writeFile("stats/Emma.stat", "9,0,\n0,\n");
        layout.writeFile("stats/journal.log", "Old, a, b, 1\n");
        layout.writeFile("stats/Emma.interest", "\n0, 1, 2, ");
        DialogAnswerer answerer;
        const auto before = snapshot(layout);
        {
            // As the window makes it when the switch reads "Enable  Statistics".
            statistics recorder(QStringLiteral("Emma.txt"), 2, 33);
            recorder.failures.setHandler(showFailure); // as the window shows them
            recorder.disableStats();
            QVERIFY(recorder.isDisabled());
            recorder.line_selections[1].push_back(4);
            visit(recorder, 1, 30);
            recorder.usrsrating(5);
            QVERIFY(recorder.pageTimes()[1] == slotsOf({}));
        }
        QVERIFY(answerer.messageTexts().isEmpty());
        QCOMPARE(snapshot(layout), before);
    }

    void switchingOffCreditsThePageOnScreenUpToTheSwitch()
    {
        TestLayout layout;
        layout.writeFile("stats/Emma.stat", "0,\n0,\n0,\n");
        DialogAnswerer answerer;
        {
            statistics recorder(QStringLiteral("Emma.txt"), 3, 33);
            recorder.failures.setHandler(showFailure); // as the window shows them
            recorder.startPage(1);
            recorder.line_selections[4].push_back(9);
            clock.advance(15);
            recorder.disableStats();
            clock.advance(40); // read while off: not credited
            recorder.endPage(1);
            recorder.disableStats(); // a second switch-off changes nothing
            QVERIFY(recorder.pageTimes()[1] == slotsOf({15}));
        }
        QCOMPARE(layout.readFile("stats/Emma.stat"), joinLines({"0,", "15,0,", "0,"}));
        QCOMPARE(layout.readFile("stats/Emma.interest"), QByteArray("\n1, 4, 9, "));
        QCOMPARE(layout.readFile("stats/journal.log").count('\n'), 1);
        QVERIFY(answerer.messageTexts().isEmpty());
    }

    void switchingOnAgainCreditsNothingMeasuredOff()
    {
        TestLayout layout;
        DialogAnswerer answerer;
        {
            statistics recorder(QStringLiteral("Emma.txt"), 6, 33);
            recorder.failures.setHandler(showFailure); // as the window shows them
            recorder.startPage(2);
            clock.advance(10);
            recorder.disableStats(); // page 2 is credited its 10 s up to here
            recorder.endPage(2);
            recorder.startPage(3);
            recorder.line_selections[5].push_back(11); // gathered while off
            clock.advance(10);
            recorder.enableStats();
            QVERIFY(!recorder.isDisabled());
            clock.advance(10);
            recorder.line_selections[6].push_back(22); // gathered while on
            recorder.endPage(3);
            QVERIFY(recorder.pageTimes()[2] == slotsOf({10}));
            QVERIFY(recorder.pageTimes()[3] == slotsOf({}));

            visit(recorder, 4, 7);
            QVERIFY(recorder.pageTimes()[4] == slotsOf({7}));

            // Switching on while already on changes nothing.
            recorder.startPage(5);
            clock.advance(8);
            recorder.enableStats();
            recorder.endPage(5);
            QVERIFY(recorder.pageTimes()[5] == slotsOf({8}));
            // Page 3 was started while off and is not counted.
            QCOMPARE(recorder.pagesViewed(), 3);
        }
        QCOMPARE(layout.readFile("stats/Emma.interest"), QByteArray("\n3, 6, 22, "));
        QCOMPARE(layout.readFile("stats/Emma.stat"), joinLines({"0,", "0,", "10,0,", "0,", "7,0,", "8,0,"}));
    }

    // Through the window: each way of leaving a page ends its timing, and
    // the page it leads to (if any) is timed from then on.
    void windowTimesThePageItLeaves_data()
    {
        QTest::addColumn<QString>("leaving");
        QTest::addColumn<QStringList>("taleRows"); // tale.stat, pages 0 to 5
        QTest::addColumn<QByteArray>("otherFirstRow");
        const QStringList none{"0,", "0,", "0,", "0,", "0,", "0,"};
        auto with = [&none](std::initializer_list<std::pair<int, const char *>> rows) {
            QStringList result = none;
            for (const auto &row : rows)
                result[row.first] = QLatin1String(row.second);
            return result;
        };
        QTest::newRow("next") << "next" << with({{2, "30,0,"}, {3, "50,0,"}}) << QByteArray();
        QTest::newRow("previous") << "previous" << with({{2, "30,0,"}, {1, "50,0,"}}) << QByteArray();
        QTest::newRow("page field") << "page field" << with({{2, "30,0,"}, {4, "50,0,"}}) << QByteArray();
        // The readers' keys and the wheel take the buttons' steps.
        QTest::newRow("Space") << "Space" << with({{2, "30,0,"}, {3, "50,0,"}}) << QByteArray();
        QTest::newRow("Shift+Space") << "Shift+Space" << with({{2, "30,0,"}, {1, "50,0,"}}) << QByteArray();
        QTest::newRow("Page Down") << "Page Down" << with({{2, "30,0,"}, {3, "50,0,"}}) << QByteArray();
        QTest::newRow("Page Up") << "Page Up" << with({{2, "30,0,"}, {1, "50,0,"}}) << QByteArray();
        QTest::newRow("Home") << "Home" << with({{2, "30,0,"}, {0, "50,0,"}}) << QByteArray();
        QTest::newRow("End") << "End" << with({{2, "30,0,"}, {5, "50,0,"}}) << QByteArray();
        QTest::newRow("wheel down") << "wheel down" << with({{2, "30,0,"}, {3, "50,0,"}}) << QByteArray();
        QTest::newRow("a text found") << "find" << with({{2, "30,0,"}, {5, "50,0,"}}) << QByteArray();
        QTest::newRow("a text not found") << "find nothing" << with({{2, "80,0,"}}) << QByteArray();
        // A number that goes nowhere, or text that is no number, leaves the
        // page on screen, still timed until it is left.
        QTest::newRow("page out of bounds") << "page out of bounds" << with({{2, "80,0,"}}) << QByteArray();
        QTest::newRow("page field, no number") << "no number" << with({{2, "80,0,"}}) << QByteArray();
        QTest::newRow("chapter out of bounds") << "chapter out of bounds" << with({{2, "80,0,"}}) << QByteArray();
        QTest::newRow("the page on screen") << "same page" << with({{2, "80,0,"}}) << QByteArray();
        QTest::newRow("another book") << "another book" << with({{2, "30,0,"}}) << QByteArray("50,0,");
        QTest::newRow("closing") << "closing" << with({{2, "30,0,"}}) << QByteArray();
    }

    void windowTimesThePageItLeaves()
    {
        QFETCH(QString, leaving);
        QFETCH(QStringList, taleRows);
        QFETCH(QByteArray, otherFirstRow);
        ReaderFixture fixture(ReaderFixture::NoWindow);
        fixture.routineBoxes = QStringList{kIndexingBox, kNewStatsBox};
        const TestLayout &layout = fixture.layout;
        layout.writeFile("books/tale.txt", numberedLines(170)); // pages 0 to 5, and the empty page 6
        layout.writeFile("books/other.txt", numberedLines(40));
        Quillmere *window = fixture.restart();
        window->openChosenPath(layout.path("books/tale.txt"));
        QMetaObject::invokeMethod(window, "on_lineEdit_page_textEdited", Q_ARG(QString, "2"));
        QCOMPARE(*book->page, 2);
        clock.advance(30);
        const QMap<QString, QPair<int, int>> keys{{"Space", {Qt::Key_Space, 0}},
                                                  {"Shift+Space", {Qt::Key_Space, Qt::ShiftModifier}},
                                                  {"Page Down", {Qt::Key_PageDown, 0}},
                                                  {"Page Up", {Qt::Key_PageUp, 0}},
                                                  {"Home", {Qt::Key_Home, 0}},
                                                  {"End", {Qt::Key_End, 0}}};
        if (keys.contains(leaving)) {
            QTest::keyClick(window, Qt::Key(keys[leaving].first), Qt::KeyboardModifiers(keys[leaving].second));
        } else if (leaving == QLatin1String("wheel down")) {
            QWidget *page = window->findChild<QTextBrowser *>()->viewport();
            const QPointF at(page->width() / 2, page->height() / 2);
            window->findChild<QTextBrowser *>()->verticalScrollBar()->setValue(
                window->findChild<QTextBrowser *>()->verticalScrollBar()->maximum());
            QWheelEvent notch(at, page->mapToGlobal(at.toPoint()), QPoint(), QPoint(0, -120), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(page, &notch);
        } else if (leaving.startsWith(QLatin1String("find"))) {
            QTest::keyClick(window, Qt::Key_F, Qt::ControlModifier);
            auto *field = window->findChild<QLineEdit *>("lineEdit_page");
            QTest::keyClicks(field, leaving == QLatin1String("find") ? "line 167" : "narwhal");
            QTest::keyClick(field, Qt::Key_Return);
        } else if (leaving == QLatin1String("next")) {
            QMetaObject::invokeMethod(window, "on_nextButton_clicked");
        } else if (leaving == QLatin1String("previous")) {
            QMetaObject::invokeMethod(window, "on_prevButton_clicked");
        } else if (leaving == QLatin1String("page field")) {
            QMetaObject::invokeMethod(window, "on_lineEdit_page_textEdited", Q_ARG(QString, "4"));
        } else if (leaving == QLatin1String("no number")) {
            for (const char *typed : {"4b", "", "search"})
                QMetaObject::invokeMethod(window, "on_lineEdit_page_textEdited", Q_ARG(QString, typed));
        } else if (leaving == QLatin1String("page out of bounds")) {
            QMetaObject::invokeMethod(window, "on_lineEdit_page_textEdited", Q_ARG(QString, "99"));
            QCOMPARE(fixture.boxes.messageTexts().last(), QStringLiteral("Error|Pages out of bounds"));
        } else if (leaving == QLatin1String("same page")) {
            QMetaObject::invokeMethod(window, "on_lineEdit_page_textEdited", Q_ARG(QString, "2"));
        } else if (leaving == QLatin1String("chapter out of bounds")) {
            window->findChild<QComboBox *>("search_type")->setCurrentIndex(1);
            QCOMPARE(fixture.boxes.messageTexts().last(),
                     QStringLiteral("Experimental|This is experimental and may not work"));
            QMetaObject::invokeMethod(window, "on_lineEdit_page_textEdited", Q_ARG(QString, "3"));
        } else if (leaving == QLatin1String("another book")) {
            window->openChosenPath(layout.path("books/other.txt"));
        } else {
            fixture.close();
        }
        clock.advance(50);
        fixture.close();

        const QList<QByteArray> rows = layout.readFile("stats/tale.stat").split('\n');
        QVERIFY(rows.size() >= taleRows.size());
        for (int page = 0; page < taleRows.size(); ++page)
            QCOMPARE(QString::fromLatin1(rows.at(page)), taleRows.at(page));
        if (!otherFirstRow.isEmpty())
            QCOMPARE(layout.readFile("stats/other.stat").split('\n').first(), otherFirstRow);
        fixture.finish();
    }

    // The time left below the buttons follows the reading: the other
    // books' pace at first, the book's own from its tenth timed page, and a
    // page's time as soon as it is left.
    void timeLeftLabelFollowsThePages()
    {
        ReaderFixture fixture(ReaderFixture::NoWindow);
        fixture.routineBoxes = QStringList{kIndexingBox, kNewStatsBox};
        // 20 pages, chapters beginning on pages 0, 7 and 15.
        QStringList lines;
        for (int i = 0; i < 20 * 33; ++i)
            lines << (i == 7 * 33 || i == 15 * 33 ? QStringLiteral("Chapter %1").arg(i) : QStringLiteral("line %1").arg(i));
        fixture.layout.writeFile("books/tale.txt", joinLines(lines));
        // Another book read at 40 s a page: the prior.
        fixture.layout.writeFile("stats/other.stat", "40,0,\n25,15,0,\n0,\n40,0,\n");
        fixture.restart();
        auto *label = fixture.window->findChild<QLabel *>("timeLeftLabel");
        QVERIFY(label);
        QCOMPARE(label->text(), QString());
        // The time is kept on one line: only the space before "left" breaks.
        const auto shown = [label] {
            QString text = label->text();
            if (text.count(QLatin1Char(' ')) != 2)
                return QStringLiteral("line breaks elsewhere than before \"left\": ") + text;
            return text.replace(QChar::Nbsp, QLatin1Char(' '));
        };

        auto next = [&](int seconds) {
            clock.advance(seconds);
            QMetaObject::invokeMethod(fixture.window, "on_nextButton_clicked");
        };
        fixture.window->openChosenPath(fixture.layout.path("books/tale.txt"));
        QCOMPARE(book->chapter_pages, (QList<int>{0, 7, 15}));
        // 7 and 20 pages at 40 s.
        QCOMPARE(shown(), QStringLiteral("5 min left in chapter\n13 min left in book"));
        next(100);
        // (100 + 9 x 40) / 10 = 46 s a page: 6 and 19 pages.
        QCOMPARE(shown(), QStringLiteral("5 min left in chapter\n15 min left in book"));
        for (int page = 1; page < 10; ++page)
            next(30);
        QCOMPARE(*book->page, 10);
        // Ten pages timed: (100 + 9 x 30) / 10 = 37 s a page; 5 and 10 pages.
        QCOMPARE(shown(), QStringLiteral("3 min left in chapter\n6 min left in book"));

        // A number out of bounds leaves the page, and its timing, as they
        // are; once left, the page counts capped at 120 s: 490 / 11 s a page.
        clock.advance(600);
        QMetaObject::invokeMethod(fixture.window, "on_lineEdit_page_textEdited", Q_ARG(QString, "99"));
        QCOMPARE(fixture.boxes.messageTexts().last(), QStringLiteral("Error|Pages out of bounds"));
        QCOMPARE(shown(), QStringLiteral("3 min left in chapter\n6 min left in book"));
        next(0);
        QCOMPARE(*book->page, 11);
        QCOMPARE(shown(), QStringLiteral("3 min left in chapter\n7 min left in book"));

        // On the empty page after the end nothing is left.
        QMetaObject::invokeMethod(fixture.window, "on_lineEdit_page_textEdited", Q_ARG(QString, "20"));
        QCOMPARE(shown(), QStringLiteral("nothing left in chapter\nnothing left in book"));
        fixture.finish();
    }

    // The statistics window counts the reading of the open book up to now,
    // none of which is in the files yet: its summary, the visits and
    // periods it exports, and the book's graphs.
    void statisticsWindowCountsTheReadingInProgress()
    {
        ReaderFixture fixture(ReaderFixture::NoWindow);
        fixture.routineBoxes = QStringList{kIndexingBox, kNewStatsBox};
        QStringList lines;
        for (int i = 0; i < 20 * 33; ++i)
            lines << (i == 7 * 33 || i == 15 * 33 ? QStringLiteral("Chapter %1").arg(i) : QStringLiteral("line %1").arg(i));
        fixture.layout.writeFile("books/tale.txt", joinLines(lines));
        fixture.layout.writeFile("stats/other.stat", "40,0,\n25,15,0,\n0,\n40,0,\n");
        fixture.restart();
        fixture.window->openChosenPath(fixture.layout.path("books/tale.txt"));
        // 100 s on page 0, 30 s on pages 1 to 9, 600 s on page 10.
        for (int seconds : {100, 30, 30, 30, 30, 30, 30, 30, 30, 30, 600}) {
            clock.advance(seconds);
            QMetaObject::invokeMethod(fixture.window, "on_nextButton_clicked");
        }
        QCOMPARE(*book->page, 11);
        // The statistics window's summary of the open book counts the same
        // reading, none of which is saved yet.
        QMetaObject::invokeMethod(fixture.window, "on_viewStats_clicked");
        statsviewer *viewer = nullptr;
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *found = qobject_cast<statsviewer *>(widget))
                viewer = found;
        }
        QVERIFY(viewer);
        for (const auto &choice : {std::make_pair("titleBox", "tale.txt"), std::make_pair("statsTypeBox", "Summary")}) {
            auto *box = viewer->findChild<QComboBox *>(choice.first);
            box->setCurrentIndex(box->findText(choice.second));
            QMetaObject::invokeMethod(box, "textActivated", Q_ARG(QString, choice.second));
        }
        QCOMPARE(viewer->findChild<QLabel *>("summaryTimeLeft")->text(),
                 QStringLiteral("3 min left in chapter\n7 min left in book"));
        QCOMPARE(viewer->findChild<QLabel *>("summaryPagesRead")->text(), QStringLiteral("11 of 20"));
        QCOMPARE(viewer->findChild<QLabel *>("summaryTimeRead")->text(), QStringLiteral("16 min")); // 100 + 270 + 600 s, uncapped
        // The finish date's pace comes from the visit database, into which
        // the window has the waiting visits written first: 970 s in the
        // last 14 days, 69 s a day, 401 s left from page 11.
        QCOMPARE(viewer->findChild<QLabel *>("summaryFinishDate")->text(),
                 QStringLiteral("Fri 6 Mar 2026, at 1 min a day (the last 14 days)"));
        // So does an export: the 11 visits of this book, the last one of 600 s.
        fixture.boxes.queueFile(fixture.layout.path("visits.csv"));
        viewer->findChild<QAction *>("exportVisitsCsv")->trigger();
        QList<QByteArray> visits;
        for (const QByteArray &line : fixture.layout.readFile("visits.csv").split('\n')) {
            if (line.startsWith("tale,"))
                visits << line;
        }
        QCOMPARE(visits.size(), 11);
        QCOMPARE(visits.last(), QByteArray("tale,10,2026-03-01T09:11:10Z,600,20"));
        // The journal holds nothing yet, but the book's graphs count this
        // reading too: one period of the 12 pages shown so far, and the
        // seconds of the pages left.
        QVERIFY(!fixture.boxes.messageTexts().contains(QStringLiteral("Error|Missing journal.log!")));
        choose(viewer->findChild<QComboBox *>("statsTypeBox"), "Journal");
        QCOMPARE(viewer->points.size(), 1);
        QCOMPARE(viewer->points.at(0).second, 12);
        choose(viewer->findChild<QComboBox *>("statsTypeBox"), "Times Per Page");
        QCOMPARE(viewer->points.size(), 21);
        QCOMPARE(viewer->points.at(0).second, 100);
        QCOMPARE(viewer->points.at(10).second, 600);
        // And the reading periods' export: this period, up to now.
        fixture.boxes.queueFile(fixture.layout.path("periods.csv"));
        viewer->findChild<QAction *>("exportPeriodsCsv")->trigger();
        QCOMPARE(fixture.layout.readFile("periods.csv"),
                 QByteArray("book,start,end,duration_s,pages\n"
                            "tale,2026-03-01T09:05:00Z,2026-03-01T09:21:10Z,970,12\n"));
        QCOMPARE(fixture.layout.exists("stats/journal.log"), false);
        viewer->close();

        fixture.finish();
    }

    // A statistics file that cannot be written (a folder stands in its
    // place, as a folder the reader may not write would) says so once in a
    // reading period, however many pages are turned; at the end, what
    // became of the reading is said as it is.
    void failingFilesSayItOncePerPeriod_data()
    {
        QTest::addColumn<QStringList>("broken");
        QTest::addColumn<QString>("fate"); // the end of the database's box
        // Told at the fiftieth turn, kept as told at the end: no more said.
        QTest::newRow("database only") << QStringList{"statistics.sqlite3"}
                                       << "the reading is kept in its .stat document and the journal.";
        QTest::newRow("database and journal")
            << QStringList{"statistics.sqlite3", "journal.log"}
            << "This reading is kept in its .stat document only; the journal could not be written either.";
        QTest::newRow("the whole folder")
            << QStringList{"statistics.sqlite3", "journal.log", "tale.stat", "tale.interest"}
            << "The other statistics files could not be written either: the page times of this reading are lost.";
    }

    void failingFilesSayItOncePerPeriod()
    {
        QFETCH(QStringList, broken);
        QFETCH(QString, fate);
        ReaderFixture fixture(ReaderFixture::NoWindow);
        fixture.layout.writeFile("books/tale.txt", numberedLines(33 * 70));
        for (const QString &name : broken)
            QVERIFY(QDir().mkpath(fixture.layout.path("stats/" + name)));
        fixture.restart();
        fixture.window->openChosenPath(fixture.layout.path("books/tale.txt"));
        // Past the fiftieth page turn, when the visits are written too.
        for (int page = 0; page < 60; ++page) {
            clock.advance(5);
            QMetaObject::invokeMethod(fixture.window, "on_nextButton_clicked");
        }
        fixture.close();
        QStringList files; // the file each box names
        QString databaseBox;
        for (const SeenDialog &box : fixture.boxes.seen()) {
            if (box.title == QLatin1String("Indexing"))
                continue;
            // A new book's document cannot be read at the opening: the
            // box every new book shows, which names no file.
            if (box.text == QLatin1String("Loading new Stats file"))
                continue;
            for (const QString &name : broken) {
                if (box.text.contains(fixture.layout.path("stats/" + name)))
                    files << name;
            }
            if (box.text.startsWith(QLatin1String("The reading statistics database")))
                databaseBox = box.text;
        }
        // One box a file, and for the database one more at the end, when
        // what it said would keep the reading could not.
        const bool closingWord = broken.size() > 1;
        if (closingWord)
            broken << QStringLiteral("statistics.sqlite3");
        // The document is read before it is written: that box names no file
        // either, and its write at the end is quiet.
        broken.removeAll(QStringLiteral("tale.stat"));
        files.sort();
        broken.sort();
        QCOMPARE(files, broken);
        QVERIFY2(databaseBox.endsWith(fate), qPrintable(databaseBox));
    }

    void fullDiskLosesNothingThatWasThere()
    {
        TestLayout layout;
        layout.writeFile("stats/Emma.stat", "37,120,0,\n0,\n");
        layout.writeFile("stats/journal.log", "Old, a, b, 1\n");
        layout.writeFile("stats/Emma.interest", "\n0, 1, 2, ");
        layout.writeFile("stats/Emma.rating", "Sat Feb 28 10:00:00 2026: 5\n");
        const auto before = snapshot(layout);
        DialogAnswerer answerer;
        {
            std::unique_ptr<FileSizeLimit> full; // outlives the recorder, so its destruction fails too
            statistics recorder(QStringLiteral("Emma.txt"), 2, 33);
            recorder.failures.setHandler(showFailure); // as the window shows them
            recorder.startPage(1);
            recorder.line_selections[3].push_back(9);
            clock.advance(30);
            full = std::make_unique<FileSizeLimit>(0);
            QVERIFY(full->isSet());
            recorder.endPage(1);
            recorder.usrsrating(3);
            QVERIFY(recorder.pageTimes()[1] == slotsOf({30}));
        }
        // The interest and rating records, then the document with the
        // system's reason, then the journal.
        QCOMPARE(answerer.seen().size(), 4);
        for (const SeenDialog &box : answerer.seen())
            QCOMPARE(box.title, QStringLiteral("Error"));
        // Each names the file it could not write.
        const QString tooLarge = QStringLiteral("File too large: ");
        QCOMPARE(answerer.seen().at(0).text, "Writing in journal: " + tooLarge + layout.path("stats/Emma.interest"));
        QCOMPARE(answerer.seen().at(1).text, "Writing in journal: " + tooLarge + layout.path("stats/Emma.rating"));
        QCOMPARE(answerer.seen().at(2).text, tooLarge + layout.path("stats/Emma.stat"));
        QCOMPARE(answerer.seen().at(3).text, "Writing in journal: " + tooLarge + layout.path("stats/journal.log"));
        // No half-written document and no temporary file left behind.
        QCOMPARE(snapshot(layout), before);
    }
};

QTEST_MAIN(StatisticsTest)
#include "tst_statistics.moc"
