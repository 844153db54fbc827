/*
 * Drives a reader window through its statistics button, its rating box and the ways it opens
 * statistics viewers, and checks the outcome in the widgets, the files on disk and the boxes
 * shown. Before a test, init() puts an empty journal in place and starts the window; open() then
 * brings a book in through a queued file choice. Ratings are checked as lines in a book's own
 * rating file, and viewers are found again among the application's top-level widgets, so cleanup()
 * has to delete those left over.
 */
#include "library/library.h"
#include "reader/quillmere.h"
#include "testsupport.h"
#include "viewer/statsviewer.h"

#include <QApplication>
#include <QComboBox>
#include <QPointer>
#include <QPushButton>
#include <QtTest>

// The reader window's side of the statistics: the switch, the rating box and
// the viewers opened from it.
class StatsControlsTest : public ReaderTestBase
{
    Q_OBJECT
public:
    StatsControlsTest() : ReaderTestBase(ReaderFixture::NoWindow) {}

private slots:
    void init();
    void cleanup();

    void nothingHappensBeforeABookIsOpen();
    void switchTurnsRecordingOffAndOn();
    void newBookFollowsTheSwitchAndStartsUnrated();
    void ratingAppendsOnlyRealChanges();
    void reopenedBookShowsItsLatestRating();
    void viewersOpenWithTheLibraryTitles_data();
    void viewersOpenWithTheLibraryTitles();
    void closedViewerIsDestroyed();
    void closingTheReaderClosesEveryViewer();

private:
    void open(const QString &name);
    QList<statsviewer *> viewers() const;
    QPushButton *statsSwitch() const { return window->findChild<QPushButton *>("enable_stats_button"); }
    QComboBox *rating() const { return window->findChild<QComboBox *>("user_rating"); }
};

void StatsControlsTest::init()
{
    ReaderTestBase::init();
    // The journal is written between the base init and restart(), so the window the tests use
    // starts up with the file already there.
    layout->writeFile("stats/journal.log", QByteArray());
    restart();
}

void StatsControlsTest::cleanup()
{
    // Viewers have no parent widget that would delete them. The loop runs over a list built
    // beforehand, so deleting a viewer does not disturb it.
    for (statsviewer *viewer : viewers())
        delete viewer;
    ReaderTestBase::cleanup();
}

void StatsControlsTest::open(const QString &name)
{
    // The answer has to be queued before the slot runs: the invocation is a direct call in the
    // same thread, and the slot asks for the file before it returns.
    boxes->queueFile(layout->writeFile("books/" + name, joinLines({"a line", "another line"})));
    QMetaObject::invokeMethod(window, "on_toolButton_clicked");
    // A failed comparison returns from this helper alone; the calling test is marked failed but
    // goes on.
    QCOMPARE(*book->title, name);
    // Boxes raised up to here are forgotten, so a test that reads them later sees those that came
    // after its last open().
    boxes->clear();
}

QList<statsviewer *> StatsControlsTest::viewers() const
{
    QList<statsviewer *> found;
    // The list holds hidden widgets too, so a viewer that is closed but not yet destroyed is still
    // found.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *viewer = qobject_cast<statsviewer *>(widget))
            found.append(viewer);
    }
    return found;
}

void StatsControlsTest::nothingHappensBeforeABookIsOpen()
{
    // With no book open, the click leaves the label as it was, and a rating raises no box and
    // creates no statistics object.
    QTest::mouseClick(statsSwitch(), Qt::LeftButton);
    QCOMPARE(statsSwitch()->text(), QStringLiteral("Disable Statistics"));
    rating()->setCurrentIndex(3);
    QVERIFY(boxes->seen().isEmpty());
    QVERIFY(stats == nullptr);
}

void StatsControlsTest::switchTurnsRecordingOffAndOn()
{
    open("Emma.txt");
    QTest::mouseClick(statsSwitch(), Qt::LeftButton);
    QCOMPARE(statsSwitch()->text(), QStringLiteral("Enable  Statistics"));
    QVERIFY(stats->isDisabled());
    QTest::mouseClick(statsSwitch(), Qt::LeftButton);
    QCOMPARE(statsSwitch()->text(), QStringLiteral("Disable Statistics"));
    QVERIFY(!stats->isDisabled());
    QCOMPARE(boxes->messageTexts(),
             (QStringList{"Statistics|Statistics Disabled", "Statistics|Statistics Enabled"}));
}

void StatsControlsTest::newBookFollowsTheSwitchAndStartsUnrated()
{
    open("Emma.txt");
    // Emma is rated 4 first, so that the 0 found after opening Dracula proves a reset and not an
    // untouched box.
    rating()->setCurrentIndex(4);
    QTest::mouseClick(statsSwitch(), Qt::LeftButton);
    open("Dracula.txt");
    QVERIFY(stats->isDisabled()); // the switch reads "Enable  Statistics"
    QCOMPARE(statsSwitch()->text(), QStringLiteral("Enable  Statistics"));
    QCOMPARE(rating()->currentIndex(), 0);
    // Putting the box back from 4 to 0 for the new book must not count as a rating of that book.
    QVERIFY(!layout->exists("stats/Dracula.rating"));
    QTest::mouseClick(statsSwitch(), Qt::LeftButton);
    QVERIFY(!stats->isDisabled());
    // The box of the first click, "Statistics Disabled", is missing here because the second open()
    // cleared it.
    QCOMPARE(boxes->messageTexts(), QStringList{"Statistics|Statistics Enabled"});
}

void StatsControlsTest::ratingAppendsOnlyRealChanges()
{
    open("Emma.txt");
    rating()->setCurrentIndex(3);
    rating()->setCurrentIndex(3); // the same item: no change, no line
    rating()->setCurrentIndex(0); // five white stars: no rating
    rating()->setCurrentIndex(2);
    // Of the four choices, the first 3 and the final 2 leave a line; the repeated 3 and the 0
    // leave none.
    const QStringList lines = QString::fromUtf8(layout->readFile("stats/Emma.rating")).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    QVERIFY(lines.at(0).endsWith(": 3"));
    QVERIFY(lines.at(1).endsWith(": 2"));
    // The time takes 24 characters and ": 3" takes 3, which makes 27.
    QCOMPARE(lines.at(0).size(), 24 + 3);
}

void StatsControlsTest::reopenedBookShowsItsLatestRating()
{
    // The last line is no rating, so the one before it counts and the box shows 2.
    layout->writeFile("stats/Emma.rating", "Sun Mar  1 09:05:00 2026: 2\ngarbage\n");
    open("Emma.txt");
    QCOMPARE(rating()->currentIndex(), 2);
    rating()->setCurrentIndex(4);
    open("Dracula.txt");
    QCOMPARE(rating()->currentIndex(), 0);
    // Taken before Emma is opened again. The box then moves from 0 to 4 by itself, and an
    // unchanged file shows that this was not recorded as a choice.
    const QByteArray before = layout->readFile("stats/Emma.rating");
    open("Emma.txt");
    QCOMPARE(rating()->currentIndex(), 4);
    // Showing the rating rates nothing.
    QCOMPARE(layout->readFile("stats/Emma.rating"), before);
    QVERIFY(!layout->exists("stats/Dracula.rating"));
    // Choosing the rating shown is no change; another one is.
    rating()->setCurrentIndex(4);
    QCOMPARE(layout->readFile("stats/Emma.rating"), before);
    rating()->setCurrentIndex(5);
    QVERIFY(layout->readFile("stats/Emma.rating").endsWith(": 5\n"));
}

void StatsControlsTest::viewersOpenWithTheLibraryTitles_data()
{
    QTest::addColumn<QStringList>("books");
    QTest::newRow("empty library") << QStringList{};
    QTest::newRow("two books, library order") << QStringList{"Moby Dick.txt", "Emma.txt"};
}

void StatsControlsTest::viewersOpenWithTheLibraryTitles()
{
    QFETCH(QStringList, books);
    for (const QString &name : books)
        open(name);
    // Three ways lead to a viewer: S, Shift+S and the button's slot. Each has to open a window of
    // its own, hence the count of 3.
    QTest::keyClick(window, Qt::Key_S);
    QTest::keyClick(window, Qt::Key_S, Qt::ShiftModifier);
    QMetaObject::invokeMethod(window, "on_viewStats_clicked");
    const QList<statsviewer *> opened = viewers();
    QCOMPARE(opened.size(), 3);
    for (statsviewer *viewer : opened) {
        QVERIFY(viewer->isVisible());
        QVERIFY(viewer->parentWidget() == nullptr);
        auto *titles = viewer->findChild<QComboBox *>("titleBox");
        QStringList items;
        for (int i = 0; i < titles->count(); ++i)
            items << titles->itemText(i);
        // The heading "Title" comes first and the books follow in the order they were opened; an
        // empty library leaves the heading alone.
        QCOMPARE(items, QStringList{"Title"} + books);
    }
    QVERIFY(boxes->seen().isEmpty());
}

void StatsControlsTest::closedViewerIsDestroyed()
{
    QTest::keyClick(window, Qt::Key_S);
    QCOMPARE(viewers().size(), 1);
    // The guarded pointer turns null once the viewer is destroyed, so it can be asked afterwards
    // without touching freed memory.
    QPointer<statsviewer> viewer = viewers().first();
    QVERIFY(viewer->close());
    // The deletion waits as a posted event; sending it here spares the test a running event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(viewer.isNull());
    QVERIFY(viewers().isEmpty());
}

void StatsControlsTest::closingTheReaderClosesEveryViewer()
{
    open("Emma.txt");
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QTest::keyClick(window, Qt::Key_S);
    QTest::keyClick(window, Qt::Key_S);
    QCOMPARE(viewers().size(), 2);
    // A minimised window still counts as visible, so closing the reader has to reach this one as
    // well.
    viewers().first()->showMinimized();
    QVERIFY(window->close());
    // The event loop ends once no window that ends it is left open (the
    // toolkit's rule for the last window closed): none is.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        const bool endsTheLoop = !widget->parentWidget() && widget->testAttribute(Qt::WA_QuitOnClose);
        QVERIFY2(!(widget->isVisible() && endsTheLoop), qPrintable(widget->windowTitle()));
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(viewers().isEmpty());
}

QTEST_MAIN(StatsControlsTest)
#include "tst_statscontrols.moc"
