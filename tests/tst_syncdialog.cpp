/*
 * Runs the sync dialog, the reader's background sync and the menus that lead to the dialog against
 * plain local folders, with a refused network address for the failures. Dialog and ReaderSync are
 * given the books folder and find the same settings file through it, so a test can write settings
 * for one or read what the other saved. Syncs finish through the event loop, so their results are
 * awaited in the status text. The last test runs two reader windows in turn, which have just the
 * shared folder in common.
 */
#include "common/syncsettings.h"
#include "common/textfile.h"
#include "library/bookmarksync.h"
#include "library/library.h"
#include "reader/quillmere.h"
#include "reader/readersync.h"
#include "reader/syncdialog.h"
#include "stats/visitdb.h"
#include "sync/librarybookmarks.h"
#include "testsupport.h"
#include "viewer/statsviewer.h"
#include "visitsupport.h"

#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QtTest>

// The "Sync..." dialog and the reader's side of the sync, on a plain folder
// (the WebDAV transport has its own suites).
class SyncDialogTest : public QObject
{
    Q_OBJECT
private slots:
    void testsTheLocation_data();
    void testsTheLocation();
    void syncNowSavesTheSettings();
    void nothingSyncsWithoutALocation();
    void tellsAFailureOnce();
    void failureAtExitWaitsForTheNextStart();
    void booksOpenAtTheSyncedBookmark();
    void statisticsWindowOffersSync();
    void pageMenuOffersSync();
    void readerCarriesTheBookmarkAcross();
};

namespace {
// Searches all descendants by object name. A missing widget stops the test program with its name,
// so callers may use the result without a null check.
template <typename T>
T *child(QWidget *parent, const char *name)
{
    T *found = parent->findChild<T *>(QLatin1String(name));
    if (!found)
        qFatal("no %s", name);
    return found;
}

QString resultOf(QWidget *dialog)
{
    return child<QLabel>(dialog, "resultLabel")->text();
}

void writeSettings(const TestLayout &layout, const QUrl &url, bool enabled = true)
{
    SyncSettings settings;
    settings.url = url;
    settings.enabled = enabled;
    // A failure here returns from this helper alone; the test is marked as failed but carries on.
    QVERIFY(writeSyncSettings(syncSettingsPath(layout.folder("books")), settings));
}
} // namespace

void SyncDialogTest::testsTheLocation_data()
{
    QTest::addColumn<QStringList>("files");     // in the folder; "missing": no folder
    QTest::addColumn<int>("answer");            // to the offer to create it
    QTest::addColumn<QString>("shown");
    // The answer 0 means that no box is expected, so none is queued. The shown text is searched
    // for inside the result and need not be all of it.
    QTest::newRow("empty") << QStringList() << 0 << "Connected: 0 files on the server";
    QTest::newRow("one file") << QStringList{"a.notes"} << 0 << "Connected: 1 file on the server";
    QTest::newRow("three files") << QStringList{"a.notes", "b.rating", "statistics.sqlite3"} << 0
                                 << "Connected: 3 files on the server";
    QTest::newRow("missing, created") << QStringList{"missing"} << int(QMessageBox::Yes)
                                      << "Connected: 0 files on the server";
    QTest::newRow("missing, left") << QStringList{"missing"} << int(QMessageBox::No) << "does not exist";
}

void SyncDialogTest::testsTheLocation()
{
    QFETCH(QStringList, files);
    QFETCH(int, answer);
    QFETCH(QString, shown);
    TestLayout layout;
    DialogAnswerer boxes;
    const bool missing = files == QStringList{"missing"};
    if (!missing) {
        for (const QString &name : files)
            layout.writeFile(QStringLiteral("shared/") + name, "x");
        // Needed for the row without files, where no written file has created the folder.
        QDir().mkpath(layout.path("shared"));
    }
    // Queued before the click, since the offer to create the folder comes up while the test of the
    // location is running.
    if (answer)
        boxes.queueButton(answer);
    SyncDialog dialog(layout.folder("books"), [] {});
    dialog.show();
    child<QLineEdit>(&dialog, "urlEdit")->setText(QUrl::fromLocalFile(layout.path("shared")).toString());
    child<QPushButton>(&dialog, "testButton")->click();
    // The answer arrives through the event loop. Both conditions are needed: the button is free
    // again and the text has moved on from "Connecting".
    QTRY_VERIFY_WITH_TIMEOUT(child<QPushButton>(&dialog, "testButton")->isEnabled()
                                 && !resultOf(&dialog).startsWith(QLatin1String("Connecting")),
                             10000);
    QVERIFY2(resultOf(&dialog).contains(shown), qPrintable(resultOf(&dialog)));
    if (missing) {
        QCOMPARE(boxes.seen().size(), 1);
        QVERIFY(boxes.seen().first().text.contains(QStringLiteral("Create it?")));
        // The folder must exist after Yes and must not after No, so the dialog creates nothing
        // without being asked to.
        QCOMPARE(QFileInfo(layout.path("shared")).isDir(), answer == int(QMessageBox::Yes));
    } else {
        QVERIFY(boxes.seen().isEmpty());
    }
    // Testing saves nothing.
    QVERIFY(!QFileInfo::exists(syncSettingsPath(layout.folder("books"))));
}

void SyncDialogTest::syncNowSavesTheSettings()
{
    TestLayout layout;
    DialogAnswerer boxes;
    QDir().mkpath(layout.path("shared"));
    int syncs = 0;
    {
        // The dialog lives in a block of its own, so the checks after it read what was saved and
        // not what a dialog still holds.
        SyncDialog dialog(layout.folder("books"), [&syncs] { ++syncs; });
        dialog.show();
        child<QLineEdit>(&dialog, "urlEdit")->setText(QUrl::fromLocalFile(layout.path("shared")).toString());
        child<QLineEdit>(&dialog, "userEdit")->setText(QStringLiteral("anna"));
        child<QLineEdit>(&dialog, "passwordEdit")->setText(QStringLiteral("s3cret-pw"));
        child<QPushButton>(&dialog, "syncButton")->click();
        QCOMPARE(syncs, 1);
        // The note tells where the password went.
        const QString settingsPath = syncSettingsPath(layout.folder("books"));
        // The password may be kept in the settings file or elsewhere. The test accepts both, but
        // the note has to appear exactly when the file holds it.
        const bool inFile = QSettings(settingsPath, QSettings::IniFormat).contains(QStringLiteral("password"));
        // isVisibleTo() tells whether the note would show together with the dialog, even if the
        // dialog itself is hidden by then.
        QCOMPARE(child<QLabel>(&dialog, "passwordNote")->isVisibleTo(&dialog), inFile);
        if (inFile)
            QCOMPARE(QFile(settingsPath).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFileDevice::Permissions());
    }
    const Result<SyncSettings> saved = readSyncSettings(syncSettingsPath(layout.folder("books")));
    QVERIFY(saved);
    // The location was typed without a final slash and is saved with one, which makes it the
    // address of a folder.
    QCOMPARE(saved->url, QUrl::fromLocalFile(layout.path("shared") + QLatin1Char('/')));
    QCOMPARE(saved->user, QStringLiteral("anna"));
    QVERIFY(saved->enabled);

    // Opened again, it shows them, the password too.
    SyncDialog again(layout.folder("books"), [] {});
    QCOMPARE(child<QLineEdit>(&again, "userEdit")->text(), QStringLiteral("anna"));
    QCOMPARE(child<QLineEdit>(&again, "passwordEdit")->text(), QStringLiteral("s3cret-pw"));
    QVERIFY(boxes.seen().isEmpty());
}

void SyncDialogTest::nothingSyncsWithoutALocation()
{
    TestLayout layout;
    DialogAnswerer boxes;
    int syncs = 0;
    SyncDialog dialog(layout.folder("books"), [&syncs] { ++syncs; });
    // A click made by code works on a dialog that was not shown. With no location entered, the
    // callback must not run.
    child<QPushButton>(&dialog, "syncButton")->click();
    QCOMPARE(syncs, 0);
    QCOMPARE(resultOf(&dialog), QStringLiteral("Nothing is synced until a location is set."));

    // Nor does the reader's sync, until a location is set and chosen.
    layout.writeFile(QStringLiteral("notes/tale.notes"), "entry\n");
    QMainWindow window;
    ReaderSync sync(&window, layout.folder("books"));
    QDir().mkpath(layout.path("shared"));
    // The location is set but sync is switched off, so a plain background sync does nothing, while
    // the call with true below runs all the same.
    writeSettings(layout, QUrl::fromLocalFile(layout.path("shared") + QLatin1Char('/')), false);
    sync.syncInBackground();
    // A wrongly started sync would run in the background; the wait gives it time to leave a file
    // behind.
    QTest::qWait(200);
    QVERIFY(QDir(layout.path("shared")).isEmpty());
    sync.syncInBackground(true);
    QTRY_VERIFY_WITH_TIMEOUT(sync.statusText().startsWith(QLatin1String("Synced at")), 10000);
    // The note file is all that arrives, so the sync settings themselves stay out of the shared
    // folder.
    QCOMPARE(QDir(layout.path("shared")).entryList(QDir::Files), QStringList{"tale.notes"});
}

void SyncDialogTest::tellsAFailureOnce()
{
    TestLayout layout;
    DialogAnswerer boxes;
    layout.writeFile(QStringLiteral("notes/tale.notes"), "entry\n");
    // Nothing listens at port 1.
    writeSettings(layout, QUrl(QStringLiteral("http://127.0.0.1:1/sync/")));
    QMainWindow window;
    ReaderSync sync(&window, layout.folder("books"));
    // Three syncs fail in a row, and the count after the loop allows one box for them all.
    for (int run = 0; run < 3; ++run) {
        sync.syncInBackground();
        QTRY_VERIFY_WITH_TIMEOUT(sync.statusText().startsWith(QLatin1String("Sync failed")), 20000);
        // The old text has to go, or the next wait would be satisfied at once by the failure
        // before. It stays after the last run, where nothing waits for it any more.
        if (run < 2)
            window.findChild<QLabel *>(QStringLiteral("syncStatus"))->clear();
    }
    QCOMPARE(boxes.seen().size(), 1);
    QVERIFY2(boxes.seen().first().text.contains(QStringLiteral("http://127.0.0.1:1/sync/ cannot be reached")),
             qPrintable(boxes.seen().first().text));
}

void SyncDialogTest::failureAtExitWaitsForTheNextStart()
{
    // A box while the program ends would hold the end up (at a logout, say):
    // the sync at exit fails quietly, in the status alone.
    TestLayout layout;
    DialogAnswerer boxes;
    writeSettings(layout, QUrl(QStringLiteral("http://127.0.0.1:1/sync/")));
    QMainWindow window;
    ReaderSync sync(&window, layout.folder("books"));
    sync.atExit();
    QTRY_VERIFY_WITH_TIMEOUT(sync.statusText().startsWith(QLatin1String("Sync failed")), 20000);
    // A box might come up just after the status changes, so the test waits a little before it
    // looks.
    QTest::qWait(200);
    QVERIFY(boxes.seen().isEmpty());
}

void SyncDialogTest::booksOpenAtTheSyncedBookmark()
{
    TestLayout layout;
    DialogAnswerer boxes;
    TestClock clock;
    // The clock is a local object, so the shared instance has to be reset before the function
    // ends.
    Clock::setInstance(&clock);
    const QString path = layout.writeFile(QStringLiteral("books/tale.txt"), QByteArray(5000, 'a'));
    writeSettings(layout, QUrl::fromLocalFile(layout.path("shared") + QLatin1Char('/')));
    QMainWindow window;
    ReaderSync sync(&window, layout.folder("books"));
    QString location = layout.folder("books");
    QString title = QStringLiteral("tale.txt");
    int page = 4;
    _current_book record;
    // The record points at the local variables: opening at a bookmark changes page through it, and
    // a page set here is what bookmarkSaved() sees.
    record.location = &location;
    record.title = &title;
    record.page = &page;
    // 51 offsets bound 50 pages of 100 bytes; the last one, 5000, is the end of the text.
    for (int i = 0; i <= 50; ++i)
        record.page_offsets << i * 100;
    record.encoding = "UTF-8";

    // Another computer's later bookmark, as a sync leaves it.
    const SyncedBookmark elsewhere{partialMd5(path), kMarchFirst - 60, 30, 50, "UTF-8", QStringLiteral("tale")};
    // The line names the book by a checksum of its file, so it fits a copy on any computer. It is
    // set 60 seconds before the test clock and moves the book from page 4 to 30.
    QVERIFY(replaceFile(layout.path("books/bookmarks.sync"), formatBookmarksSync({elsewhere})));
    sync.openAtSyncedBookmark(record, false);
    QCOMPARE(page, 30);
    // Leaving it at that page keeps the line; at another, sets it now.
    sync.bookmarkSaved(record);
    // The page is still 30, so the time stays at 60 seconds before the clock; a fresh time would
    // make an untouched bookmark look newer than it is.
    QCOMPARE(parseBookmarksSync(layout.readFile(QStringLiteral("books/bookmarks.sync"))).value().front().setAt,
             qint64(kMarchFirst - 60));
    page = 33;
    sync.bookmarkSaved(record);
    const SyncedBookmark saved =
        parseBookmarksSync(layout.readFile(QStringLiteral("books/bookmarks.sync"))).value().front();
    QCOMPARE(saved.page, 33);
    // Moving to page 33 is a real change, so the line takes the time of the test clock.
    QCOMPARE(saved.setAt, qint64(kMarchFirst));
    // Changed in memory alone and not saved, so opening again has to bring back page 33 from the
    // file.
    page = 10;
    sync.openAtSyncedBookmark(record, false);
    QCOMPARE(page, 33);
    Clock::setInstance(nullptr);
    QVERIFY(boxes.seen().isEmpty());
}

void SyncDialogTest::statisticsWindowOffersSync()
{
    TestLayout layout;
    layout.writeFile(QStringLiteral("stats/journal.log"), "");
    DialogAnswerer boxes;
    statsviewer window;
    QWidget *openedFrom = nullptr;
    window.addSyncItem([&openedFrom](QWidget *parent) { openedFrom = parent; });
    const QList<QAction *> items = window.exportMenuButton()->menu()->actions();
    QCOMPARE(items.last()->text(), QStringLiteral("Sync..."));
    // Counted from the end, so entries added further up do not disturb the check: the database
    // copy, a separator, then the sync item.
    QVERIFY(items.at(items.size() - 2)->isSeparator());
    QCOMPARE(items.at(items.size() - 3)->text(), QStringLiteral("Copy of the Database..."));
    items.last()->trigger();
    // The callback gets the statistics window itself, so a dialog it opens can belong to that
    // window.
    QCOMPARE(openedFrom, &window);
    QVERIFY(boxes.seen().isEmpty());
}

void SyncDialogTest::pageMenuOffersSync()
{
    ReaderFixture fixture;
    {
        // The caller owns the menu. The block deletes it before finish() ends the fixture and its
        // window.
        const std::unique_ptr<QMenu> menu(fixture.window->createPageMenu());
        const QList<QAction *> items = menu->actions();
        QCOMPARE(items.last()->text(), QStringLiteral("Sync..."));
        QVERIFY(items.at(items.size() - 2)->isSeparator());
    }
    fixture.finish();
}

// Two computers' reader windows, one after the other, sharing a folder:
// the second opens the book where the first left it, and holds its visits.
void SyncDialogTest::readerCarriesTheBookmarkAcross()
{
    QTemporaryDir shared;
    const QUrl url = QUrl::fromLocalFile(shared.path() + QLatin1Char('/'));
    const QByteArray text = numberedLines(2000);
    TestClock clock;
    Clock::setInstance(&clock);
    int pageLeft = 0;
    {
        ReaderFixture a(ReaderFixture::NoWindow);
        a.routineBoxes = QStringList{kIndexingBox, kNewStatsBox};
        // The settings are in place before restart(), so the window starts with sync already set
        // up.
        writeSettings(a.layout, url);
        a.restart();
        a.window->openChosenPath(a.layout.writeFile(QStringLiteral("books/tale.txt"), text));
        QPushButton *next = child<QPushButton>(a.window, "nextButton");
        // Seven turns, each after 30 seconds on the clock, leave seven pages with time spent on
        // them, the number the second reader has to find.
        for (int turn = 0; turn < 7; ++turn) {
            clock.advance(30);
            next->click();
        }
        // Copied now, because the open book belongs to the first reader, which ends below.
        pageLeft = *book->page;
        QVERIFY(pageLeft > 0);
        // Closing syncs what it can within a few seconds.
        a.finish();
    }
    const Result<std::vector<SyncedBookmark>> sharedMarks =
        readBookmarksSync(shared.filePath(QStringLiteral("bookmarks.sync")));
    // The size is checked before front() is used, which needs at least one bookmark.
    QVERIFY(sharedMarks && sharedMarks->size() == 1);
    QCOMPARE(sharedMarks->front().page, pageLeft);
    QVERIFY(QFileInfo::exists(shared.filePath(QStringLiteral("statistics.sqlite3"))));

    ReaderFixture b(ReaderFixture::NoWindow);
    b.routineBoxes = QStringList{kIndexingBox, kNewStatsBox};
    writeSettings(b.layout, url);
    // The second copy lies at another path but has the same bytes, so its checksum matches that of
    // the shared bookmark.
    const QString path = b.layout.writeFile(QStringLiteral("books/tale.txt"), text);
    b.restart();
    // The sync at start brings the bookmark and the visits; the status bar
    // says when it ended.
    QTRY_VERIFY_WITH_TIMEOUT(b.window->findChild<QLabel *>(QStringLiteral("syncStatus"))->text().startsWith(
                                 QLatin1String("Synced at")),
                             10000);
    VisitDatabase visits;
    QCOMPARE(openingText(visits.open(b.layout.path("stats/statistics.sqlite3"))), QStringLiteral("Opened"));
    QCOMPARE(int(valueOf(visits.books()).value_or(std::vector<VisitDatabase::Book>()).size()), 1);
    // This reader has not opened the book yet, so its seven pages can come from the first one
    // alone.
    QCOMPARE(visits.books()->front().pagesRead, 7);
    // The test lets go of the database before the window opens the book.
    visits.close();
    b.window->openChosenPath(path);
    // Opening the book has to find the bookmark which the sync at start brought; that is why the
    // test waited for the sync first.
    QCOMPARE(*book->page, pageLeft);
    b.finish();
    Clock::setInstance(nullptr);
}

QTEST_MAIN(SyncDialogTest)
#include "tst_syncdialog.moc"
