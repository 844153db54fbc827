/*
 * Runs whole syncs between simulated computers and checks what each one holds afterwards. A
 * Computer has its own folders with books, statistics and notes; a Shared is the sync folder they
 * meet in, and its sync() passes a freshly opened RemoteFolder and the computer's places to
 * runSync. The tests write reading data, sync in a chosen order, then compare visits, notes,
 * ratings, bookmarks, request counts or failure causes. Overtaken puts a second sync inside a
 * first one to force a store conflict. The first few tests check the helpers for file lists, sync
 * state and bookmarks without a folder to sync with, and the last one drives SyncRunner through
 * its signals.
 */
#include "common/remotefolder.h"
#include "common/textfile.h"
#include "library/bookmarksync.h"
#include "stats/statsformats.h"
#include "stats/visitdb.h"
#include "stats/visitmerge.h"
#include "sync/librarybookmarks.h"
#include "sync/syncrun.h"
#include "sync/syncrunner.h"
#include "sync/syncstate.h"
#include "synctransport.h"
#include "testsupport.h"
#include "visitsupport.h"

#include <QDir>
#include <QDirIterator>
#include <QtTest>

#include <sqlite3.h>

#include <memory>

// Qt Test keeps column values in QVariants, so Failure::Cause must be a declared metatype before a
// data table can have a column of it.
Q_DECLARE_METATYPE(Failure::Cause)
Q_DECLARE_METATYPE(SyncFileKind)

namespace {

// One computer's reading data in a folder layout of its own, with the same
// book file as every other computer.
struct Computer {
    TestLayout layout;
    Computer()
    {
        // The text must come out byte for byte the same on each computer: visits and bookmarks
        // find their book through partialMd5 of this file, so a difference here would make two
        // books of one.
        QByteArray text;
        for (int line = 0; line < 2000; ++line)
            text += "Line " + QByteArray::number(line) + " of the tale, long enough to fill pages.\n";
        layout.writeFile(QStringLiteral("books/tale.txt"), text);
    }
    SyncPlaces places() const { return {layout.folder("books"), layout.folder("stats"), layout.folder("notes")}; }
    QString database() const { return layout.path("stats/statistics.sqlite3"); }
    QString book() const { return layout.path("books/tale.txt"); }
    QString bookmarks() const { return layout.path("books/bookmarks.sync"); }

    // Visits of the tale's `pages`, a minute apart from `start`.
    void read(const QList<int> &pages, qint64 start) const
    {
        // The QVERIFY macros return from the function they stand in, so these helpers are void,
        // and a failure here is recorded but does not stop the test that called. Visits last 40
        // seconds and start 60 apart: read({1, 2, 3}, 1000) gives starts 1000, 1060 and 1120. The
        // page count of 80 has to agree with the one used in setBookmark() and pageToOpen().
        VisitDatabase db;
        const Result<VisitDatabase::Opening> opening = db.open(database());
        QVERIFY2(opening, qPrintable(openingText(opening)));
        const Result<qint64> id = db.bookIdOf(QStringLiteral("tale"), partialMd5(book()), 80, time_t(start));
        std::vector<PageVisit> visits;
        for (int i = 0; i < pages.size(); ++i)
            visits.push_back({pages.at(i), start + qint64(i) * 60, 40});
        QVERIFY(id && db.addVisits(*id, 80, visits));
    }
    void note(const QString &text) const
    {
        // An entry closes with 27 hyphens and a blank line. The test of the cut transfer looks for
        // exactly this ending to tell that the last entry is whole.
        const QString entry = QStringLiteral("tale, page 3: \nQuote:\n'Line'\nNote: ") + text + QLatin1Char('\n')
                              + QString(27, QLatin1Char('-')) + QStringLiteral("\n\n");
        QVERIFY(appendTextFile(layout.path("notes/tale.notes"), entry));
    }
    void rate(qint64 when, int stars) const
    {
        QVERIFY(appendTextFile(layout.path("stats/tale.rating"), formatRatingLine(time_t(when), stars)));
    }
    void setBookmark(int page, qint64 setAt) const
    {
        const std::optional<SyncedBookmark> mark = bookmarkOfFile(book(), page, 80, "UTF-8", setAt);
        QVERIFY(mark);
        // The callback gets the lines already in bookmarks.sync and returns those to write, so the
        // new mark is merged into the file instead of replacing it.
        QVERIFY(updateBookmarksSync(bookmarks(), [&mark](const std::vector<SyncedBookmark> &kept) {
            return withBookmarkSaved(kept, *mark);
        }));
    }

    // "page@start+duration" of every visit.
    QStringList visits() const
    {
        VisitDatabase db;
        // A database that does not open gives one entry, not an empty list, so the size is 1 here
        // as well; tests that count visits expect larger numbers than that.
        if (openingText(db.open(database())) != QLatin1String("Opened"))
            return {QStringLiteral("no database")};
        QStringList found;
        const Result<std::vector<VisitDatabase::Book>> books = db.books();
        for (const VisitDatabase::Book &book : valueOf(books).value_or(std::vector<VisitDatabase::Book>())) {
            // Entries start with the book's title, as in "tale 1@1000+40". A failed query counts
            // as an empty result, so it shows up as missing visits in the comparison.
            for (const VisitDatabase::StoredVisit &v : valueOf(db.visitsOf(book.id)).value_or(
                     std::vector<VisitDatabase::StoredVisit>()))
                found << QStringLiteral("%1 %2@%3+%4").arg(book.title).arg(v.page).arg(v.start).arg(v.duration);
        }
        return found;
    }
    std::optional<int> pageToOpen(std::optional<int> libraryPage) const
    {
        // An empty result has two meanings: bookmarks.sync could not be read, or the book should
        // open where the library has it. An empty libraryPage stands for a book new to the
        // library.
        const Result<std::vector<SyncedBookmark>> kept = readBookmarksSync(bookmarks());
        return kept ? syncedPageToOpen(*kept, partialMd5(book()), "UTF-8", 80, libraryPage) : std::nullopt;
    }
    QString notes() const { return QString::fromUtf8(layout.readFile(QStringLiteral("notes/tale.notes"))); }
    QString rating() const { return QString::fromUtf8(layout.readFile(QStringLiteral("stats/tale.rating"))); }

    // Every file of the layout with its bytes; the database by its content.
    QMap<QString, QByteArray> everything() const
    {
        // Keys are paths below this computer's own root, plus the plain key "visits". Two maps of
        // one computer can be compared whole, but between two computers only the "visits" value
        // can. Hidden files are included, so a stray file left behind by a failed sync makes the
        // maps differ.
        QMap<QString, QByteArray> files;
        QDirIterator it(layout.root(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // Matching part of the name also leaves out SQLite's companion files, such as
            // "statistics.sqlite3-wal", whose bytes may change while the visits stay the same.
            if (!path.contains(QLatin1String("statistics.sqlite3")))
                files.insert(path, layout.readFile(QDir(layout.root()).relativeFilePath(path)));
        }
        files.insert(QStringLiteral("visits"), visits().join(QLatin1Char(',')).toUtf8());
        return files;
    }
};

// The sync folder "sync/" on a real WebDAV server (through a relay that
// counts and cuts) or in a plain folder, and the runs of a computer there.
class Shared : public SyncTransport
{
public:
    using SyncTransport::SyncTransport;

    std::unique_ptr<RemoteFolder> open(const RemoteAccess &access = RemoteAccess()) const
    {
        return SyncTransport::open(QStringLiteral("sync/"), access);
    }
    Result<SyncOutcome> sync(const Computer &computer, const RemoteAccess &access = RemoteAccess()) const
    {
        // The opened folder is a temporary that lives until the end of this statement, so it
        // outlasts runSync, which takes it by reference. Two runs share no folder object; what the
        // second knows of the first must come from the disk or the server.
        return runSync(*open(access), computer.places());
    }
    // A file's place on the server's disk, by its name in "sync/".
    QString diskPath(const QString &name) const { return SyncTransport::diskPath(QStringLiteral("sync/") + name); }
    // An empty name gives the path of "sync/" itself. QDir::Files without QDir::Hidden leaves dot
    // files out, and the result is sorted by name, so tests can compare it with a fixed list.
    QStringList names() const { return QDir(diskPath(QString())).entryList(QDir::Files, QDir::Name); }
};

// A folder that lets another computer sync in full just before its own
// first store, as if both synced at once.
class Overtaken : public RemoteFolder
{
public:
    // Takes over the real folder and forwards to it. The callback runs inside store(), on the
    // caller's stack, so what it captures must live at least as long as the run.
    Overtaken(std::unique_ptr<RemoteFolder> inner, std::function<void()> other)
        : inner(std::move(inner)), other(std::move(other))
    {
    }
    // Counts stores that were answered with Conflict; a store that failed outright is not counted.
    // A test reads it to prove that the two syncs really collided.
    int conflicts = 0;
    Result<QList<RemoteFile>> list() override { return inner->list(); }
    Result<Fetched> fetch(const QString &name, const QByteArray &knownEtag) override
    {
        return inner->fetch(name, knownEtag);
    }
    Result<Stored> store(const QString &name, const QByteArray &bytes, const QByteArray &expectedEtag) override
    {
        if (other) {
            // The callback is moved out and the member cleared before the call, so it happens once
            // however many stores follow. The explicit nullptr is needed because a moved-from
            // std::function is left in an unspecified state.
            std::function<void()> now = std::move(other);
            other = nullptr;
            now();
        }
        // The expected etag was chosen before the other computer stored its files. If that changed
        // this file, the etag is now out of date and the inner folder should answer Conflict.
        Result<Stored> stored = inner->store(name, bytes, expectedEtag);
        if (stored && stored->outcome == Stored::Outcome::Conflict)
            ++conflicts;
        return stored;
    }
    Result<> createFolder() override { return inner->createFolder(); }
    void cancel() override { inner->cancel(); }
    QString location() const override { return inner->location(); }

private:
    std::unique_ptr<RemoteFolder> inner;
    std::function<void()> other;
};
} // namespace

// Qt Test runs the slots in the order declared here, and a test with a matching _data slot once
// per row. Tests share no members: each builds its own computers and folder, so they can also run
// singly.
class SyncRunTest : public QObject
{
    Q_OBJECT
private slots:
    void tellsTheFilesToSync_data();
    void tellsTheFilesToSync();
    void keepsTheStateOfTheLastSync();
    void opensAtTheLaterBookmark_data();
    void opensAtTheLaterBookmark();
    void carriesTheReadingAcross_data();
    void carriesTheReadingAcross();
    void unchangedFilesAreNotFetched();
    void twoSyncsAtOnceLoseNothing_data();
    void twoSyncsAtOnceLoseNothing();
    void refusesACopyItCannotMerge_data();
    void refusesACopyItCannotMerge();
    void wrongPasswordIsOneFailure();
    void cutTransferLeavesLocalFilesWhole();
    void runnerSyncsInTheBackground();
};

void SyncRunTest::tellsTheFilesToSync_data()
{
    QTest::addColumn<QStringList>("here");   // files in the layout
    QTest::addColumn<QStringList>("folder"); // names in the sync folder
    QTest::addColumn<QStringList>("files");  // name > local path, in order
    QTest::newRow("nothing anywhere: the two shared files")
        << QStringList() << QStringList()
        << QStringList{"statistics.sqlite3>stats/statistics.sqlite3", "bookmarks.sync>books/bookmarks.sync"};
    // The database leads and the other files follow by name. "a.notes" is on both sides but listed
    // once, and "c.rating" gets a local path although it is not here yet. The .stat, .txt, hidden
    // and unknown .sqlite3 files are left out.
    QTest::newRow("each side's notes and ratings, once")
        << QStringList{"notes/a.notes", "stats/a.rating", "stats/a.stat", "notes/b.txt"}
        << QStringList{"a.notes", "c.rating", "c.stat", ".hidden.notes", "x.sqlite3"}
        << QStringList{"statistics.sqlite3>stats/statistics.sqlite3", "a.notes>notes/a.notes",
                       "a.rating>stats/a.rating", "bookmarks.sync>books/bookmarks.sync", "c.rating>stats/c.rating"};
}

void SyncRunTest::tellsTheFilesToSync()
{
    QFETCH(QStringList, here);
    QFETCH(QStringList, folder);
    QFETCH(QStringList, files);
    TestLayout layout;
    for (const QString &file : here)
        layout.writeFile(file, "x");
    const SyncPlaces places{layout.folder("books"), layout.folder("stats"), layout.folder("notes")};
    QStringList found;
    for (const SyncFile &file : syncFilesOf(places, folder))
        found << file.name + QLatin1Char('>') + QDir(layout.root()).relativeFilePath(file.localPath);
    QCOMPARE(found, files);
}

void SyncRunTest::keepsTheStateOfTheLastSync()
{
    SyncState state;
    state.location = QStringLiteral("http://127.0.0.1:8080/sync/");
    // Etags are kept with their quotes, and the next name has a space in it, so the round trip
    // shows that neither upsets the format.
    state.etags.insert(QStringLiteral("statistics.sqlite3"), "\"5e1-2\"");
    state.etags.insert(QStringLiteral("a b.notes"), "\"77\"");
    QCOMPARE(parseSyncState(formatSyncState(state)), state);
    // Text with a foreign first line gives an empty state, even though the line after it looks
    // like a proper entry.
    QCOMPARE(parseSyncState("other-program 1\n\"5\"\ta.notes\n"), SyncState());

    TestLayout layout;
    const QString stats = layout.folder("stats");
    QVERIFY(writeSyncState(stats, state));
    QCOMPARE(readSyncState(stats), state);
    QVERIFY(keepCopy(stats, QStringLiteral("a b.notes"), "entries"));
    QCOMPARE(keptCopy(stats, QStringLiteral("a b.notes")), std::optional<QByteArray>("entries"));
    dropKeptCopies(stats);
    QVERIFY(!keptCopy(stats, QStringLiteral("a b.notes")));
}

void SyncRunTest::opensAtTheLaterBookmark_data()
{
    QTest::addColumn<QString>("line"); // "page/count encoding", empty: none
    QTest::addColumn<int>("libraryPage"); // -1: a book new to the library
    QTest::addColumn<int>("opensAt");     // -1: at the library's bookmark
    QTest::newRow("new book takes the synced page") << "30/80 UTF-8" << -1 << 30;
    // The lower-case "utf-8" is deliberate: encodings must match whatever their case, or this row
    // would give -1 like the one with ISO-8859-1.
    QTest::newRow("known book, another page set elsewhere") << "30/80 utf-8" << 12 << 30;
    QTest::newRow("known book at that page") << "30/80 UTF-8" << 30 << -1;
    // Page numbers mean the same place only under the same page count: page 30 of 81 is not page
    // 30 of 80, so the synced page is not used.
    QTest::newRow("other paging") << "30/81 UTF-8" << -1 << -1;
    QTest::newRow("other encoding") << "30/80 ISO-8859-1" << 12 << -1;
    QTest::newRow("no line") << "" << -1 << -1;
}

void SyncRunTest::opensAtTheLaterBookmark()
{
    QFETCH(QString, line);
    QFETCH(int, libraryPage);
    QFETCH(int, opensAt);
    const QString md5(32, QLatin1Char('a'));
    std::vector<SyncedBookmark> kept;
    if (!line.isEmpty()) {
        // Splits at the slash and the space, so "30/80 UTF-8" becomes "30", "80" and "UTF-8"; the
        // hyphen in the encoding stays.
        const QStringList parts = line.split(QRegularExpression(QStringLiteral("[/ ]")));
        kept.push_back({md5, 100, parts[0].toInt(), parts[1].toInt(), parts[2].toUtf8(), QStringLiteral("tale")});
    }
    const std::optional<int> page =
        syncedPageToOpen(kept, md5, "UTF-8", 80, libraryPage < 0 ? std::nullopt : std::optional<int>(libraryPage));
    QCOMPARE(page.value_or(-1), opensAt);

    // Saving the page the line holds keeps its time; another page is set now.
    const SyncedBookmark saved{md5, 500, libraryPage < 0 ? 0 : libraryPage, 80, "UTF-8", QStringLiteral("tale")};
    // The kept line has time 100 and the saved mark 500, so the time in the result tells which one
    // won. Only the row with library page 30 matches the line's page, paging and encoding and
    // keeps 100; the others end at 500. The size of 1 shows that the book's line is replaced, not
    // doubled.
    const std::vector<SyncedBookmark> after = withBookmarkSaved(kept, saved);
    QCOMPARE(int(after.size()), 1);
    const bool samePage = !kept.empty() && kept[0].page == saved.page && kept[0].pageCount == 80
                          && kept[0].encoding.toUpper() == "UTF-8";
    QCOMPARE(after[0].setAt, samePage ? qint64(100) : qint64(500));
    // A library book gets a line only where it has none.
    QCOMPARE(withLibraryBookmarks(kept, {saved}).front().setAt, kept.empty() ? qint64(500) : qint64(100));
}

void SyncRunTest::carriesTheReadingAcross_data()
{
    addTransports();
}

void SyncRunTest::carriesTheReadingAcross()
{
    QFETCH(QString, transport);
    Shared shared(transport);
    // Setting up the transport can fail, and the reason is then in `problem`. Checking it first
    // gives that reason instead of a puzzling sync failure later.
    QVERIFY2(shared.problem.isEmpty(), qPrintable(shared.problem));
    Computer a, b;
    a.read({1, 2, 3}, 1000);
    a.note(QStringLiteral("from A"));
    a.rate(1000, 4);
    a.setBookmark(30, 1000);

    Result<SyncOutcome> synced = shared.sync(a);
    QVERIFY2(synced, qPrintable(problemOf(synced)));
    QCOMPARE(shared.names(), QStringList({"bookmarks.sync", "statistics.sqlite3", "tale.notes", "tale.rating"}));
    synced = shared.sync(b);
    QVERIFY2(synced, qPrintable(problemOf(synced)));
    QCOMPARE(b.visits(), a.visits());
    QCOMPARE(b.notes(), a.notes());
    QCOMPARE(b.rating(), a.rating());
    // The book is new to B's library, so the page A set is taken over.
    QCOMPARE(b.pageToOpen(std::nullopt), std::optional<int>(30));

    // Both read on; each sync brings the other's reading.
    b.read({4, 5}, 5000);
    b.note(QStringLiteral("from B"));
    b.rate(5000, 2);
    b.setBookmark(45, 5000);
    a.read({9}, 3000);
    a.note(QStringLiteral("from A again"));
    // The order matters. A stores its new reading, B merges that and stores the result, and the
    // second run of A fetches what B added. Without the third run A would lack B's visits, note,
    // rating and bookmark.
    for (const Computer *computer : {&a, &b, &a}) {
        synced = shared.sync(*computer);
        QVERIFY2(synced, qPrintable(problemOf(synced)));
    }
    // Three visits from A's first reading, two from B and one more from A. Fewer would mean a
    // loss, more a visit merged twice.
    QCOMPARE(a.visits().size(), 6);
    QCOMPARE(b.visits(), a.visits());
    QCOMPARE(b.everything().value("visits"), a.everything().value("visits"));
    QCOMPARE(a.notes().count(QStringLiteral("Note: from")), 3);
    QCOMPARE(b.notes(), a.notes());
    QVERIFY(a.rating().endsWith(formatRatingLine(5000, 2)));
    QCOMPARE(b.rating(), a.rating());
    // A stands at page 30 and B set 45 later, so A opens at 45. B is already at 45, so there is
    // nothing to move to.
    QCOMPARE(a.pageToOpen(30), std::optional<int>(45));
    QCOMPARE(b.pageToOpen(45), std::nullopt);
}

void SyncRunTest::unchangedFilesAreNotFetched()
{
    // This test counts requests at the relay, so it uses the WebDAV transport and not the
    // transport table.
    Shared shared(QStringLiteral("webdav"));
    QVERIFY2(shared.problem.isEmpty(), qPrintable(shared.problem));
    Computer a, b;
    a.read({1, 2}, 1000);
    a.note(QStringLiteral("from A"));
    QVERIFY(shared.sync(a));
    // B has no reading of its own, so its sync should leave the folder's files as A stored them.
    // Otherwise A would have something to fetch in the next step.
    QVERIFY(shared.sync(b));
    TcpRelay *relay = shared.counter();

    // Nothing new anywhere: the listing alone.
    int before = relay->requests();
    Result<SyncOutcome> synced = shared.sync(a);
    QVERIFY2(synced, qPrintable(problemOf(synced)));
    // requests() is a running total, hence the difference.
    QCOMPARE(relay->requests() - before, 1);
    QCOMPARE(synced->fetched, 0);

    // B's new note: A fetches that file alone and stores nothing.
    b.note(QStringLiteral("from B"));
    QVERIFY(shared.sync(b));
    before = relay->requests();
    synced = shared.sync(a);
    QVERIFY2(synced, qPrintable(problemOf(synced)));
    // One request for the listing and one for the notes. A had nothing new, so its merge equals
    // the folder's copy and a store would be a needless third request.
    QCOMPARE(relay->requests() - before, 2);
    QCOMPARE(synced->fetched, 1);
    QCOMPARE(synced->stored, 0);
    QCOMPARE(a.notes(), b.notes());
}

void SyncRunTest::twoSyncsAtOnceLoseNothing_data()
{
    addTransports();
}

void SyncRunTest::twoSyncsAtOnceLoseNothing()
{
    QFETCH(QString, transport);
    Shared shared(transport);
    QVERIFY2(shared.problem.isEmpty(), qPrintable(shared.problem));
    Computer a, b;
    a.read({1, 2}, 1000);
    a.note(QStringLiteral("from A"));
    a.rate(1000, 5);
    b.read({7, 8}, 2000);
    b.note(QStringLiteral("from B"));
    b.rate(2000, 3);

    // B syncs in full while A is about to store its first file.
    Result<SyncOutcome> bSynced = SyncOutcome();
    // B's run opens a folder of its own through shared.sync(), not this one, so the callback does
    // not lead back into Overtaken::store().
    Overtaken folder(shared.open(), [&] { bSynced = shared.sync(b); });
    const Result<SyncOutcome> aSynced = runSync(folder, a.places());
    QVERIFY2(bSynced, qPrintable(problemOf(bSynced)));
    QVERIFY2(aSynced, qPrintable(problemOf(aSynced)));
    // Without a conflict B's sync would not have come between A's reading and storing, and the
    // checks below would pass without testing the collision.
    QVERIFY(folder.conflicts >= 1);
    // B's first run ended before A stored anything, so B needs another one to get A's part. Both
    // then hold 2 + 2 visits, two notes and two rating lines.
    QVERIFY(shared.sync(b));
    QCOMPARE(a.visits().size(), 4);
    QCOMPARE(b.visits(), a.visits());
    QCOMPARE(a.notes().count(QStringLiteral("Note: from")), 2);
    QCOMPARE(b.notes(), a.notes());
    QCOMPARE(b.rating(), a.rating());
    QCOMPARE(a.rating().count(QLatin1Char('\n')), 2);
}

void SyncRunTest::refusesACopyItCannotMerge_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Failure::Cause>("cause");
    // The length is given because the text has a zero byte in it, where a plain C string would
    // end: 15 characters, the zero and 8 more make 24. The bytes begin like an SQLite file but
    // hold no database, hence Damaged.
    QTest::newRow("no database") << "statistics.sqlite3" << QByteArray("SQLite format 3\0 garbage", 24)
                                 << Failure::Cause::Damaged;
    QByteArray other;
    {
        // Builds a sound database with other tables, in memory, and takes its file image. It opens
        // well but is not a visit database, so the expected cause is Foreign and not Damaged.
        sqlite3 *db = nullptr;
        sqlite3_open(":memory:", &db);
        sqlite3_exec(db, "CREATE TABLE book (id INTEGER PRIMARY KEY); PRAGMA user_version = 7;", nullptr, nullptr,
                     nullptr);
        sqlite3_int64 size = 0;
        unsigned char *image = sqlite3_serialize(db, "main", &size, 0);
        // QByteArray copies the image, so the buffer can be freed right after. With flags 0
        // sqlite3_serialize allocates it, and the caller has to release it with sqlite3_free.
        other = QByteArray(reinterpret_cast<const char *>(image), int(size));
        sqlite3_free(image);
        sqlite3_close(db);
    }
    QTest::newRow("another schema") << "statistics.sqlite3" << other << Failure::Cause::Foreign;
    QTest::newRow("another bookmarks file") << "bookmarks.sync" << QByteArray("bookmarks v9\n")
                                            << Failure::Cause::Foreign;
    QTest::newRow("notes that are no text") << "tale.notes" << QByteArray("\xff\xfe\0\x01", 4)
                                            << Failure::Cause::Foreign;
}

void SyncRunTest::refusesACopyItCannotMerge()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(Failure::Cause, cause);
    Shared shared(QStringLiteral("webdav"));
    QVERIFY2(shared.problem.isEmpty(), qPrintable(shared.problem));
    Computer a;
    a.read({1, 2}, 1000);
    a.note(QStringLiteral("from A"));
    a.setBookmark(3, 1000);
    QVERIFY(shared.sync(a));
    // After the first sync A gets a new visit and its first rating, so the next run has something
    // to store and would show it if it went on past the bad copy.
    a.read({5}, 4000);
    a.rate(4000, 1);
    QFile file(shared.diskPath(name));
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    // Closing flushes the bytes to disk, so that the server hands out the replaced file in the
    // next run.
    file.close();
    const QMap<QString, QByteArray> before = a.everything();

    const Result<SyncOutcome> synced = shared.sync(a);
    QVERIFY(!synced);
    QCOMPARE(synced.failure().cause, cause);
    QVERIFY2(synced.failure().message().contains(name), qPrintable(synced.failure().message()));
    QVERIFY2(synced.failure().message().contains(QStringLiteral("127.0.0.1")), qPrintable(synced.failure().message()));
    // The refused copy must not have touched A's files. The snapshot was taken after the new visit
    // and rating, so these must still be there too.
    QCOMPARE(a.everything(), before);
    // The rating had not been in the folder before, so its name there would show that the run
    // carried on after the refusal.
    QCOMPARE(shared.names().contains(QStringLiteral("tale.rating")), false);
}

void SyncRunTest::wrongPasswordIsOneFailure()
{
    WebDavServer::Options options;
    options.auth = WebDavServer::Auth::Basic;
    options.user = kUser;
    options.password = kSecret;
    Shared shared(QStringLiteral("webdav"), options);
    QVERIFY2(shared.problem.isEmpty(), qPrintable(shared.problem));
    Computer a;
    a.read({1, 2}, 1000);
    const QMap<QString, QByteArray> before = a.everything();
    RemoteAccess access;
    access.user = kUser;
    access.password = QStringLiteral("guess-1");
    const int requestsBefore = shared.counter()->requests();
    const Result<SyncOutcome> refused = shared.sync(a, access);
    QVERIFY(!refused);
    QCOMPARE(refused.failure().cause, Failure::Cause::Unauthorized);
    // Failure messages may end up on screen or in a log, so the password must not be part of them.
    QVERIFY(!refused.failure().message().contains(QStringLiteral("guess-1")));
    // The run has to give up at the first refusal. Trying again for each file would take more
    // requests and could get an account locked.
    QVERIFY(shared.counter()->requests() - requestsBefore <= 2);
    QCOMPARE(a.everything(), before);
    access.password = kSecret;
    const Result<SyncOutcome> synced = shared.sync(a, access);
    QVERIFY2(synced, qPrintable(problemOf(synced)));
    // A has nothing but visits, so the database is the one file to store. It also shows that the
    // refused run left nothing behind that blocks the next one.
    QCOMPARE(synced->stored, 1);
}

void SyncRunTest::cutTransferLeavesLocalFilesWhole()
{
    Shared shared(QStringLiteral("webdav"));
    QVERIFY2(shared.problem.isEmpty(), qPrintable(shared.problem));
    Computer a, b;
    QList<int> pages;
    // The 3000 visits make the database large enough to be cut in the middle. They start between
    // 1000 and 180940, well before B's at 900000, so no visits of the two coincide.
    for (int i = 0; i < 3000; ++i)
        pages << i % 80;
    a.read(pages, 1000);
    a.note(QStringLiteral("from A"));
    QVERIFY(shared.sync(a));
    b.read({1, 2}, 900000);
    b.note(QStringLiteral("from B"));
    const QMap<QString, QByteArray> before = b.everything();

    // B fetches A's database, merges it and stores the merge: the server
    // goes in the middle of that upload.
    const QString onServer = shared.diskPath(QStringLiteral("statistics.sqlite3"));
    const qint64 size = QFileInfo(onServer).size();
    QVERIFY(size > 60000);
    // The merge holds A's visits and two more, so half the size of A's file falls inside its
    // upload. Stopping the server as well keeps a second attempt from succeeding.
    shared.counter()->cutAfter(size / 2, [&shared] { shared.webDavServer()->stop(); });
    const Result<SyncOutcome> cut = shared.sync(b);
    QVERIFY(!cut);
    // A lost connection can show up as either cause, depending on where the transfer breaks, so
    // both are accepted.
    QVERIFY2(cut.failure().cause == Failure::Cause::Unreachable || cut.failure().cause == Failure::Cause::Other,
             qPrintable(cut.failure().message()));
    // The server's copy is A's or the merge, whole.
    QFile serverCopy(onServer);
    QVERIFY(serverCopy.open(QIODevice::ReadOnly));
    QVERIFY(checkServerVisitDatabase(serverCopy.readAll()));
    // The database took A's visits, whole, in one transaction; the notes
    // were not reached, or written whole.
    const QStringList visits = b.visits();
    // Either B's own 2 visits or those and A's 3000. A number in between would mean that a merge
    // was left half done.
    QVERIFY(visits.size() == 2 || visits.size() == 2 + a.visits().size());
    const QString notes = b.notes();
    // The lookup works because everything() uses the full path as its key. The notes are either as
    // before or hold both entries.
    QVERIFY(notes == QString::fromUtf8(before.value(b.layout.path("notes/tale.notes"))) || notes.count("Note:") == 2);
    QVERIFY(notes.endsWith(QString(27, QLatin1Char('-')) + QStringLiteral("\n\n")));
}

void SyncRunTest::runnerSyncsInTheBackground()
{
    Shared shared(QStringLiteral("folder"));
    Computer a;
    a.read({1, 2}, 1000);
    SyncRunner runner;
    QList<QString> ends;
    std::optional<Failure::Cause> lastCause;
    int starts = 0;
    // The handlers run in the test's thread, as `this` is the context object, so they can change
    // the local variables without a lock.
    connect(&runner, &SyncRunner::started, this, [&starts] { ++starts; });
    connect(&runner, &SyncRunner::finished, this,
            [&ends, &lastCause](const Result<SyncOutcome> &result) {
                ends << problemOf(result);
                lastCause = result ? std::nullopt : std::optional<Failure::Cause>(result.failure().cause);
            });
    // The runner gets a function that opens the folder, not an open folder, so a slow or failing
    // opening belongs to the run and is reported through its result.
    const auto opener = [&shared]() -> Result<std::unique_ptr<RemoteFolder>> { return shared.open(); };
    runner.start(opener, a.places());
    QVERIFY(runner.isRunning());
    // Asked again while it runs: one more run follows.
    runner.start(opener, a.places());
    // Two requests during a run lead to one further run, not two: three calls to start() give two
    // starts and two ends.
    runner.start(opener, a.places());
    // Waits while processing events, which the signals need to arrive here. The two empty texts
    // checked next mean that both runs succeeded.
    QTRY_COMPARE_WITH_TIMEOUT(ends.size(), 2, 20000);
    QCOMPARE(ends, QList<QString>({QString(), QString()}));
    QCOMPARE(starts, 2);
    QVERIFY(!runner.isRunning());
    QCOMPARE(shared.names(), QStringList({"statistics.sqlite3"}));

    // At exit: a run that ends in time, and one that does not, which is
    // cancelled.
    runner.start(opener, a.places());
    QVERIFY(runner.finish(std::chrono::seconds(20)));
    // No events are processed between finish() and this check, so finish() itself must see to it
    // that the end is reported before it returns.
    QCOMPARE(ends.size(), 3);
    const auto slowOpener = [&shared]() -> Result<std::unique_ptr<RemoteFolder>> {
        // The 700 ms are well above the 100 ms that finish() waits below, so the run is still
        // opening its folder when time is up.
        QThread::msleep(700);
        return shared.open();
    };
    runner.start(slowOpener, a.places());
    QVERIFY(!runner.finish(std::chrono::milliseconds(100)));
    QVERIFY(!runner.isRunning());
    // A cancelled run reports its end like the others, so a listener that waits for `finished` is
    // not left hanging.
    QCOMPARE(ends.size(), 4);
    QCOMPARE(lastCause, std::optional<Failure::Cause>(Failure::Cause::Cancelled));
}

// Makes a main() with a QCoreApplication, which gives the signals an event loop without needing a
// display. The moc file is included after it because the Q_OBJECT class is defined in this source
// and not in a header.
QTEST_GUILESS_MAIN(SyncRunTest)
#include "tst_syncrun.moc"
