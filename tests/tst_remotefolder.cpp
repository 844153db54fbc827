/*
 * Runs the sync folder's operations against WebDAV servers and a plain folder and checks what the
 * sync relies on: versions, conflicts, interrupted writes and failure causes. Tests with a
 * transport column open folders through SyncTransport, whose relay, where there is one, counts
 * requests and bytes and can cut an upload. Failures and odd tags come from a fake HTTP server fed
 * by cannedAnswer or OddTagServer. A store hands back a tag, and later fetches and stores pass
 * that tag to say which version they know. The program also starts itself as a child to fill a
 * small disk.
 */
#include "common/davxml.h"
#include "common/entitytag.h"
#include "common/plainfolder.h"
#include "common/remotefolder.h"
#include "fakehttpserver.h"
#include "synctransport.h"
#include "tcprelay.h"
#include "testsupport.h"
#include "webdavserver.h"

#include <QDir>
#include <QProcess>
#include <QSslSocket>
#include <QStandardPaths>
#include <QThread>
#include <QXmlStreamWriter>
#include <QtTest>

#include <memory>
#include <optional>

// The sync folder over both transports (a real WebDAV server, lighttpd, and
// a plain folder), and the WebDAV client's failures, as the sync meets them.
class RemoteFolderTest : public QObject
{
    Q_OBJECT
private slots:
    // QtTest pairs a slot with the one of the same name plus _data and runs it once per row.
    // fullDiskLeavesTheOldFile and fetchesWhereGetGivesNoTag have no such partner and run once.
    void etagsInOneForm_data();
    void etagsInOneForm();
    void listsTheFilesOfTheFolder_data();
    void listsTheFilesOfTheFolder();
    void fetchesOnlyWhatChanged_data();
    void fetchesOnlyWhatChanged();
    void storesOnlyOverTheVersionRead_data();
    void storesOnlyOverTheVersionRead();
    void oneOfManyWritersWins_data();
    void oneOfManyWritersWins();
    void createsAMissingFolder_data();
    void createsAMissingFolder();
    void interruptedStoreLeavesOldOrNew_data();
    void interruptedStoreLeavesOldOrNew();
    void fullDiskLeavesTheOldFile();
    void signsInOnce_data();
    void signsInOnce();
    void failuresTellTheirCause_data();
    void failuresTellTheirCause();
    void oddlySpelledTagsDoNotLoop_data();
    void oddlySpelledTagsDoNotLoop();
    void fetchesWhereGetGivesNoTag();
};

namespace {


QByteArray pattern(char letter, int size)
{
    return QByteArray(size, letter);
}

using Transport = SyncTransport;

// The empty tag passed to store means "create, do not replace", so this works just for a name not
// yet in the folder. A failure and a conflict both come back as an empty tag, which is why callers
// check isEmpty() first.
QByteArray storedEtag(RemoteFolder &folder, const QString &name, const QByteArray &bytes)
{
    const Result<Stored> stored = folder.store(name, bytes, QByteArray());
    return stored && stored->outcome == Stored::Outcome::Written ? stored->etag : QByteArray();
}

} // namespace

// Tags are compared as bytes elsewhere, so the spellings a server may give one version must end up
// equal. The weak mark and compression suffixes go, missing quotes are added, and a tag with
// nothing in it becomes empty.
void RemoteFolderTest::etagsInOneForm_data()
{
    QTest::addColumn<QByteArray>("tag");
    QTest::addColumn<QByteArray>("normalised");
    QTest::newRow("strong") << QByteArray("\"5e1\"") << QByteArray("\"5e1\"");
    QTest::newRow("weak") << QByteArray("W/\"5e1\"") << QByteArray("\"5e1\"");
    QTest::newRow("gzip suffix") << QByteArray("\"5e1-gzip\"") << QByteArray("\"5e1\"");
    QTest::newRow("weak with suffix") << QByteArray("W/\"5e1-gzip\"") << QByteArray("\"5e1\"");
    QTest::newRow("double dash suffix") << QByteArray("W/\"5e1--gzip\"") << QByteArray("\"5e1\"");
    QTest::newRow("brotli suffix") << QByteArray("\"5e1-br\"") << QByteArray("\"5e1\"");
    // One pass over the suffixes is not enough: "323-br-br" must lose both endings to become
    // "323".
    QTest::newRow("two suffixes") << QByteArray("\"323-br-br\"") << QByteArray("\"323\"");
    // A suffix is dropped just at the end of the tag. Here "-gzip" is followed by "-7", so it is
    // part of the version.
    QTest::newRow("suffix inside only") << QByteArray("\"5e1-gzip-7\"") << QByteArray("\"5e1-gzip-7\"");
    QTest::newRow("unquoted") << QByteArray(" 5e1 ") << QByteArray("\"5e1\"");
    QTest::newRow("empty quotes") << QByteArray("\"\"") << QByteArray();
    QTest::newRow("nothing") << QByteArray() << QByteArray();
}

void RemoteFolderTest::etagsInOneForm()
{
    QFETCH(QByteArray, tag);
    QFETCH(QByteArray, normalised);
    QCOMPARE(normalisedEtag(tag), normalised);
}

void RemoteFolderTest::listsTheFilesOfTheFolder_data()
{
    addTransports();
}

void RemoteFolderTest::listsTheFilesOfTheFolder()
{
    QFETCH(QString, transport);
    Transport remote(transport);
    QVERIFY2(remote.problem.isEmpty(), qPrintable(remote.problem));
    const std::unique_ptr<RemoteFolder> folder = remote.open();
    const Result<QList<RemoteFile>> empty = folder->list();
    QVERIFY2(empty, qPrintable(problemOf(empty)));
    QVERIFY(empty->isEmpty());

    const QByteArray a = storedEtag(*folder, QStringLiteral("a.ini"), "abc");
    const QByteArray b = storedEtag(*folder, QStringLiteral("b c.ini"), "defgh");
    QVERIFY(!a.isEmpty() && !b.isEmpty() && a != b);
    // The subfolder and the dot file below lie beside the two stored files and must not turn up in
    // the listing, whatever the transport.
    QVERIFY(remote.open(QStringLiteral("sync/inner/"))->createFolder());
    QFile hidden(remote.diskPath(QStringLiteral("sync/.hidden")));
    QVERIFY(hidden.open(QIODevice::WriteOnly));
    hidden.close();

    const Result<QList<RemoteFile>> files = folder->list();
    QVERIFY2(files, qPrintable(problemOf(files)));
    QStringList seen;
    for (const RemoteFile &file : *files) {
        // Each entry is flattened to "name size tag", for example "a.ini 3 " and its tag. The
        // listed tag must therefore equal the one that store returned.
        seen << QStringLiteral("%1 %2 %3").arg(file.name).arg(file.size).arg(QString::fromUtf8(file.etag));
        // Ten minutes allow for a slow run, yet a time of change read in the wrong zone would be
        // off by more and fail.
        QVERIFY(qAbs(file.lastModified.secsTo(QDateTime::currentDateTimeUtc())) < 600);
    }
    // Sorting makes the comparison independent of the order in which a transport lists its files.
    seen.sort();
    QCOMPARE(seen, QStringList({QStringLiteral("a.ini 3 ") + QString::fromUtf8(a),
                                QStringLiteral("b c.ini 5 ") + QString::fromUtf8(b)}));
}

void RemoteFolderTest::fetchesOnlyWhatChanged_data()
{
    addTransports();
}

void RemoteFolderTest::fetchesOnlyWhatChanged()
{
    QFETCH(QString, transport);
    Transport remote(transport);
    QVERIFY2(remote.problem.isEmpty(), qPrintable(remote.problem));
    const std::unique_ptr<RemoteFolder> folder = remote.open();
    // 64 KB is far more than the 1024 bytes allowed for the second fetch, so sending the contents
    // again could not go unnoticed.
    const QByteArray bytes = pattern('n', 64 * 1024);
    const QByteArray etag = storedEtag(*folder, QStringLiteral("notes.ini"), bytes);
    QVERIFY(!etag.isEmpty());

    const Result<Fetched> whole = folder->fetch(QStringLiteral("notes.ini"));
    QVERIFY2(whole, qPrintable(problemOf(whole)));
    QCOMPARE(int(whole->outcome), int(Fetched::Outcome::Changed));
    QCOMPARE(whole->bytes, bytes);
    QCOMPARE(whole->etag, etag);

    // counter() is null for a transport without a relay; the traffic checks are then left out and
    // just the outcomes are compared.
    const int requestsBefore = remote.counter() ? remote.counter()->requests() : 0;
    const qint64 bytesBefore = remote.counter() ? remote.counter()->bytesToClient() : 0;
    const Result<Fetched> again = folder->fetch(QStringLiteral("notes.ini"), etag);
    QVERIFY2(again, qPrintable(problemOf(again)));
    QCOMPARE(int(again->outcome), int(Fetched::Outcome::Unchanged));
    QVERIFY(again->bytes.isEmpty());
    if (TcpRelay *counter = remote.counter()) {
        // The relay's counts run on from the calls before, so the difference is what matters: one
        // request, and an answer too small to hold the file.
        QCOMPARE(counter->requests(), requestsBefore + 1);
        QVERIFY(counter->bytesToClient() - bytesBefore < 1024);
    }

    // A missing file is an outcome and not a failure: the result itself must be good, even though
    // the caller passes a tag for it.
    const Result<Fetched> missing = folder->fetch(QStringLiteral("missing.ini"), etag);
    QVERIFY2(missing, qPrintable(problemOf(missing)));
    QCOMPARE(int(missing->outcome), int(Fetched::Outcome::Missing));
}

void RemoteFolderTest::storesOnlyOverTheVersionRead_data()
{
    addTransports();
}

// Two computers, A and B, writing one file.
void RemoteFolderTest::storesOnlyOverTheVersionRead()
{
    QFETCH(QString, transport);
    Transport remote(transport);
    QVERIFY2(remote.problem.isEmpty(), qPrintable(remote.problem));
    // Two folder objects stand for the two computers. What B writes can reach A just through the
    // stored file, as it would between real machines.
    const std::unique_ptr<RemoteFolder> a = remote.open();
    const std::unique_ptr<RemoteFolder> b = remote.open();
    const QString name = QStringLiteral("bookmarks.ini");
    const QString disk = QStringLiteral("sync/bookmarks.ini");

    const QByteArray first = storedEtag(*a, name, "one");
    QVERIFY(!first.isEmpty());
    // The file exists by now, so a store with an empty tag must meet a conflict instead of
    // replacing "one".
    const Result<Stored> newAgain = a->store(name, "again", QByteArray());
    QVERIFY2(newAgain, qPrintable(problemOf(newAgain)));
    QCOMPARE(int(newAgain->outcome), int(Stored::Outcome::Conflict));

    const Result<Fetched> fetchedByB = b->fetch(name);
    QVERIFY2(fetchedByB, qPrintable(problemOf(fetchedByB)));
    QCOMPARE(fetchedByB->etag, first);
    const Result<Stored> byB = b->store(name, "two", first);
    QVERIFY2(byB, qPrintable(problemOf(byB)));
    QCOMPARE(int(byB->outcome), int(Stored::Outcome::Written));
    QVERIFY(byB->etag != first);

    // A still holds the tag of "one" while B has written "two". The store must be refused and
    // leave B's bytes on the disk, or B's change would be lost without notice.
    const Result<Stored> stale = a->store(name, "three", first);
    QVERIFY2(stale, qPrintable(problemOf(stale)));
    QCOMPARE(int(stale->outcome), int(Stored::Outcome::Conflict));
    QCOMPARE(remote.onDisk(disk), QByteArray("two"));

    // This is the way out of a conflict: fetching with the outdated tag brings B's bytes and their
    // tag, and a store over that tag then goes through.
    const Result<Fetched> fetchedByA = a->fetch(name, first);
    QVERIFY2(fetchedByA, qPrintable(problemOf(fetchedByA)));
    QCOMPARE(fetchedByA->bytes, QByteArray("two"));
    QCOMPARE(fetchedByA->etag, byB->etag);
    const Result<Stored> fresh = a->store(name, "three", fetchedByA->etag);
    QVERIFY2(fresh, qPrintable(problemOf(fresh)));
    QCOMPARE(int(fresh->outcome), int(Stored::Outcome::Written));
    QCOMPARE(remote.onDisk(disk), QByteArray("three"));
}

void RemoteFolderTest::oneOfManyWritersWins_data()
{
    addTransports();
}

// Writers in threads of their own, each with its own folder object, store
// over one version at once.
void RemoteFolderTest::oneOfManyWritersWins()
{
    QFETCH(QString, transport);
    Transport remote(transport);
    QVERIFY2(remote.problem.isEmpty(), qPrintable(remote.problem));
    const QString name = QStringLiteral("ratings.ini");
    // The temporary folder object lives to the end of this statement, long enough for the store.
    // All writers below start from this one tag.
    const QByteArray base = storedEtag(*remote.open(), name, "base");
    QVERIFY(!base.isEmpty());

    constexpr int kWriters = 4;
    // The vector has its full size before a thread starts, and each thread fills just its own
    // element, so no lock is needed. The optional is there because a result does not exist until
    // its store has returned.
    QVector<std::optional<Result<Stored>>> results(kWriters);
    std::vector<std::unique_ptr<QThread>> threads;
    for (int i = 0; i < kWriters; ++i) {
        // i is captured by value because the loop changes it; the other captures are references to
        // locals that outlive the loop. open() runs inside the thread, which gives each writer its
        // own folder object.
        threads.emplace_back(QThread::create([&remote, &results, &name, &base, i] {
            results[i].emplace(remote.open()->store(name, "writer " + QByteArray::number(i), base));
        }));
    }
    for (const auto &thread : threads)
        thread->start();
    // The relay serves in this thread: it turns while the writers wait.
    QTRY_VERIFY_WITH_TIMEOUT(std::all_of(threads.begin(), threads.end(), [](const auto &t) { return t->isFinished(); }),
                             60000);
    int written = 0;
    QByteArray winner;
    for (int i = 0; i < kWriters; ++i) {
        const Result<Stored> &result = *results[i];
        // Losing the race must show as an outcome. A writer that gets a failure instead ends the
        // test here, even if another one has won.
        QVERIFY2(result, qPrintable(problemOf(result)));
        if (result->outcome == Stored::Outcome::Written) {
            ++written;
            winner = "writer " + QByteArray::number(i);
        }
    }
    // Exactly one store may report success, and the file must hold that writer's bytes. Two
    // successes would mean that one change was overwritten unseen.
    QCOMPARE(written, 1);
    QCOMPARE(remote.onDisk(QStringLiteral("sync/") + name), winner);
}

void RemoteFolderTest::createsAMissingFolder_data()
{
    addTransports();
}

void RemoteFolderTest::createsAMissingFolder()
{
    QFETCH(QString, transport);
    Transport remote(transport);
    QVERIFY2(remote.problem.isEmpty(), qPrintable(remote.problem));
    // Neither "missing" nor "deeper" exists yet, so createFolder has to make the parent as well.
    // Opening a folder that is not there is no error; the listing reports it.
    const std::unique_ptr<RemoteFolder> folder = remote.open(QStringLiteral("sync/missing/deeper/"));
    const Result<QList<RemoteFile>> missing = folder->list();
    QVERIFY(!missing);
    QCOMPARE(int(missing.failure().cause), int(Failure::Cause::NotFound));

    const Result<> created = folder->createFolder();
    QVERIFY2(created, qPrintable(problemOf(created)));
    const Result<QList<RemoteFile>> listed = folder->list();
    QVERIFY2(listed, qPrintable(problemOf(listed)));
    QVERIFY(listed->isEmpty());
    // Creating a folder that already exists must succeed, so a caller need not look first.
    QVERIFY(folder->createFolder());
    QVERIFY(QFileInfo(remote.diskPath(QStringLiteral("sync/missing/deeper"))).isDir());
}

void RemoteFolderTest::interruptedStoreLeavesOldOrNew_data()
{
    addTransports();
}

// The server is killed halfway through the upload, or the disk stops
// taking bytes halfway through the write.
void RemoteFolderTest::interruptedStoreLeavesOldOrNew()
{
    QFETCH(QString, transport);
    Transport remote(transport);
    QVERIFY2(remote.problem.isEmpty(), qPrintable(remote.problem));
    const std::unique_ptr<RemoteFolder> folder = remote.open();
    const QString name = QStringLiteral("stats.tsv");
    // The old file has 1 MiB and the new one 4 MiB, with the break set at 2 MiB. A file written in
    // place would be left with a size or a mix of letters that matches neither.
    const QByteArray old = pattern('o', 1024 * 1024);
    const QByteArray replacement = pattern('r', 4 * 1024 * 1024);
    const QByteArray etag = storedEtag(*folder, name, old);
    QVERIFY(!etag.isEmpty());

    std::optional<Result<Stored>> stored;
    if (TcpRelay *relay = remote.counter()) {
        // The relay runs the callback when its limit is reached, and that stops the server in the
        // middle of the upload.
        relay->cutAfter(2 * 1024 * 1024, [&remote] { remote.webDavServer()->stop(); });
        stored.emplace(folder->store(name, replacement, etag));
    } else {
        // The limit is a local of this block, so it covers the store and is gone before the checks
        // below. isSet() comes first because without a limit the store would simply succeed.
        const FileSizeLimit limit(2 * 1024 * 1024);
        QVERIFY(limit.isSet());
        stored.emplace(folder->store(name, replacement, etag));
    }
    // The caller must hear of the break. Which of the two versions remains is left open, but it
    // has to be a complete one.
    QVERIFY(!*stored);
    const QByteArray left = remote.onDisk(QStringLiteral("sync/") + name);
    QVERIFY2(left == old || left == replacement, qPrintable(QStringLiteral("%1 bytes left").arg(left.size())));
    // The name must be the sole one listed: a half-written helper file under another visible name
    // would fail here.
    QCOMPARE(QDir(remote.diskPath(QStringLiteral("sync"))).entryList(QDir::Files), QStringList({name}));
}

namespace {

// Exit codes of the child that fills a small file system (1 to 9: the
// child could not be set up).
enum FullDiskStep { FullDiskPassed = 0, CannotMount = 2, OldNotStored = 10, NotStorageFull, OldFileChanged, StrayFiles };

// In the child, on the small file system at `path`: a file stored, then a
// replacement larger than the room left.
int fillFolder(const QString &path)
{
    // 8 KB fit into the 64 KB file system, while the 256 KB of the replacement cannot. The return
    // values become the child's exit code and tell the parent which step went wrong.
    PlainFolder folder(path);
    const QByteArray old = pattern('o', 8 * 1024);
    const Result<Stored> first = folder.store(QStringLiteral("stats.tsv"), old, QByteArray());
    if (!first || first->outcome != Stored::Outcome::Written)
        return OldNotStored;
    // The replacement carries the right tag, so a conflict is no excuse for refusing it; the lack
    // of room has to be the cause reported.
    const Result<Stored> second = folder.store(QStringLiteral("stats.tsv"), pattern('n', 256 * 1024), first->etag);
    if (second || second.failure().cause != Failure::Cause::StorageFull)
        return NotStorageFull;
    // The old bytes are read back from the disk directly, not through the folder object, so its
    // own view of the file plays no part.
    QFile file(path + QStringLiteral("/stats.tsv"));
    if (!file.open(QIODevice::ReadOnly) || file.readAll() != old)
        return OldFileChanged;
    if (QDir(path).entryList(QDir::Files) != QStringList({QStringLiteral("stats.tsv")}))
        return StrayFiles;
    return FullDiskPassed;
}

} // namespace

// A plain folder on a file system of 64 KB, mounted in a mount namespace of
// the child's own (unshare), so the disk really runs out (ENOSPC).
void RemoteFolderTest::fullDiskLeavesTheOldFile()
{
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    if (unshare.isEmpty())
        QSKIP("no unshare tool to mount a small file system");
    QTemporaryDir mountPoint;
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // In the script "$0" is the mount point and "$1" this very program; passing them as arguments
    // spares quoting the paths. A failed mount ends with code 2. Otherwise exec replaces the
    // shell, so the exit code seen below is the one from fillFolder.
    child.start(unshare, {QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"),
                          QStringLiteral("mount -t tmpfs -o size=64k quillmere-full \"$0\" 2>/dev/null || exit %1\n"
                                         "exec \"$1\" --fill-folder \"$0\"").arg(int(CannotMount)),
                          mountPoint.path(), QCoreApplication::applicationFilePath()});
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    // Codes 1 to 9 mean the disk could not be set up, so the test is skipped. From 10 on a check
    // has failed: 12, for instance, is OldFileChanged, and the comparison below reports it.
    if (child.exitCode() != FullDiskPassed && child.exitCode() < OldNotStored)
        QSKIP("cannot mount a small file system here (no mount namespace for this user)");
    QCOMPARE(child.exitCode(), int(FullDiskPassed));
}

// The server expects kSecret in all four rows; just the password given to the client changes.
// Basic and Digest must both need the same number of requests.
void RemoteFolderTest::signsInOnce_data()
{
    QTest::addColumn<int>("auth");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("basic") << int(WebDavServer::Auth::Basic) << kSecret << true;
    QTest::newRow("basic, wrong password") << int(WebDavServer::Auth::Basic) << QStringLiteral("guess-1") << false;
    QTest::newRow("digest") << int(WebDavServer::Auth::Digest) << kSecret << true;
    QTest::newRow("digest, wrong password") << int(WebDavServer::Auth::Digest) << QStringLiteral("guess-1") << false;
}

void RemoteFolderTest::signsInOnce()
{
    QFETCH(int, auth);
    QFETCH(QString, password);
    QFETCH(bool, accepted);
    const Transport remote(QStringLiteral("webdav"), {WebDavServer::Auth(auth), kUser, kSecret, true});
    QVERIFY2(remote.problem.isEmpty(), qPrintable(remote.problem));
    RemoteAccess access;
    access.user = kUser;
    access.password = password;
    const std::unique_ptr<RemoteFolder> folder = remote.open(QStringLiteral("sync/"), access);

    const Result<QList<RemoteFile>> listed = folder->list();
    QCOMPARE(listed.ok(), accepted);
    // One request without credentials, one with them; a refused password
    // is not tried again.
    QCOMPARE(remote.counter()->requests(), 2);
    if (accepted) {
        QVERIFY(folder->store(QStringLiteral("a.ini"), "a", QByteArray()));
        return;
    }
    QCOMPARE(int(listed.failure().cause), int(Failure::Cause::Unauthorized));
    // The refused password must not appear in the message, which may be shown or logged.
    QVERIFY(!listed.failure().message().contains(password));
}

// "server" picks the behaviour of the other side, "call" the operation that failureOf runs, and
// "cause" what the client must make of it. For "no room left", the server answers 507 and the
// store must report StorageFull.
void RemoteFolderTest::failuresTellTheirCause_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("call");
    QTest::addColumn<int>("cause");
    QTest::newRow("connection refused") << QStringLiteral("none") << QStringLiteral("list") << int(Failure::Cause::Unreachable);
    QTest::newRow("silence") << QStringLiteral("silent") << QStringLiteral("list") << int(Failure::Cause::TimedOut);
    QTest::newRow("cancelled") << QStringLiteral("silent") << QStringLiteral("cancel") << int(Failure::Cause::Cancelled);
    QTest::newRow("no room left") << QStringLiteral("full") << QStringLiteral("store") << int(Failure::Cause::StorageFull);
    QTest::newRow("answer cut short") << QStringLiteral("cut") << QStringLiteral("fetch") << int(Failure::Cause::Unreachable);
    QTest::newRow("folder missing") << QStringLiteral("missing") << QStringLiteral("list") << int(Failure::Cause::NotFound);
    QTest::newRow("forbidden") << QStringLiteral("forbidden") << QStringLiteral("list") << int(Failure::Cause::Unauthorized);
    QTest::newRow("server error") << QStringLiteral("broken") << QStringLiteral("store") << int(Failure::Cause::Other);
    QTest::newRow("listing not XML") << QStringLiteral("html") << QStringLiteral("list") << int(Failure::Cause::Damaged);
    QTest::newRow("self-signed certificate") << QStringLiteral("tls") << QStringLiteral("list") << int(Failure::Cause::Untrusted);
}

namespace {

// The first flag is set just for "silent", which never answers, and the second just for "cut",
// which ends the connection early. "none" and "tls" have no case here, because the client must
// fail before a request reaches this function. Any name without a case gets the "cut" answer.
FakeHttpServer::Answer cannedAnswer(const QString &server, const FakeHttpServer::Request &)
{
    if (server == QLatin1String("silent"))
        return {QByteArray(), true, false};
    if (server == QLatin1String("full"))
        return {FakeHttpServer::answer(507, "Insufficient Storage"), false, false};
    if (server == QLatin1String("missing"))
        return {FakeHttpServer::answer(404, "Not Found"), false, false};
    if (server == QLatin1String("forbidden"))
        return {FakeHttpServer::answer(403, "Forbidden"), false, false};
    if (server == QLatin1String("broken"))
        return {FakeHttpServer::answer(500, "Internal Server Error"), false, false};
    // The status is that of a real listing but the body is a web page. The client must call this
    // damaged and not take it for an empty folder.
    if (server == QLatin1String("html"))
        return {FakeHttpServer::answer(207, "Multi-Status", {}, "<html><body>Welcome</body></html>"), false, false};
    // "cut": a promise of 100000 bytes, a tenth of them, and the end.
    return {QByteArray("HTTP/1.1 200 OK\r\nETag: \"1\"\r\nContent-Length: 100000\r\n\r\n") + pattern('x', 10000), false,
            true};
}

// A self-signed certificate made for the test by the openssl tool; empty
// where that cannot be.
std::optional<QPair<QSslCertificate, QSslKey>> selfSignedCertificate(const QString &folder)
{
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    // Both are needed: the tool to make the certificate, and TLS support in Qt to serve with it.
    if (openssl.isEmpty() || !QSslSocket::supportsSsl())
        return std::nullopt;
    QProcess make;
    make.setWorkingDirectory(folder);
    // The files land in the working directory, the caller's temporary folder. -nodes leaves the
    // key without a passphrase, so it can be read below without one.
    make.start(openssl, {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                         QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                         QStringLiteral("-keyout"), QStringLiteral("key.pem"), QStringLiteral("-out"),
                         QStringLiteral("cert.pem"), QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                         QStringLiteral("/CN=127.0.0.1")});
    if (!make.waitForFinished(60000) || make.exitCode() != 0)
        return std::nullopt;
    QFile certificate(folder + QStringLiteral("/cert.pem"));
    QFile key(folder + QStringLiteral("/key.pem"));
    if (!certificate.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The algorithm named here must match the "ec" passed to -newkey, or the key is not read.
    return qMakePair(QSslCertificate(certificate.readAll()), QSslKey(key.readAll(), QSsl::Ec));
}

// Runs one operation and returns its failure. A call that succeeds gives a default Failure, which
// the test then compares with the expected cause. A name other than the three tested here means a
// listing.
Failure failureOf(RemoteFolder &folder, const QString &call)
{
    if (call == QLatin1String("fetch")) {
        const Result<Fetched> fetched = folder.fetch(QStringLiteral("a.ini"));
        return fetched ? Failure() : fetched.failure();
    }
    if (call == QLatin1String("store")) {
        const Result<Stored> stored = folder.store(QStringLiteral("a.ini"), "bytes", QByteArray());
        return stored ? Failure() : stored.failure();
    }
    if (call == QLatin1String("cancel")) {
        // list() blocks this thread, so the cancel has to come from another one. The 200 ms let
        // the request get under way first.
        std::unique_ptr<QThread> canceller(QThread::create([&folder] {
            QThread::msleep(200);
            folder.cancel();
        }));
        canceller->start();
        const Result<QList<RemoteFile>> listed = folder.list();
        // The thread uses the folder by reference and a QThread must not be destroyed while
        // running, so it is waited for before anything is returned.
        canceller->wait();
        return listed ? Failure() : listed.failure();
    }
    const Result<QList<RemoteFile>> listed = folder.list();
    return listed ? Failure() : listed.failure();
}

} // namespace

// The user and password are in the address; no text may show them.
void RemoteFolderTest::failuresTellTheirCause()
{
    QFETCH(QString, server);
    QFETCH(QString, call);
    QFETCH(int, cause);
    QTemporaryDir dir;
    FakeHttpServer fake([server](const FakeHttpServer::Request &request) { return cannedAnswer(server, request); });
    if (server == QLatin1String("tls")) {
        const auto tls = selfSignedCertificate(dir.path());
        if (!tls)
            QSKIP("neither the openssl tool nor TLS support in Qt: no server with a self-signed certificate");
        // TLS is set up before the server listens, so that the first connection already meets the
        // certificate.
        fake.useTls(tls->first, tls->second);
    }
    QVERIFY(fake.listen());
    // The address carries the port, so it is taken while the server listens. Closing afterwards,
    // for "none", leaves a valid address that refuses connections.
    QUrl url = fake.url(QStringLiteral("sync/"), kUser + QLatin1Char(':') + kSecret);
    if (server == QLatin1String("none"))
        fake.close(); // nothing listens at that port now
    RemoteAccess access;
    // With five minutes of patience the cancelled call can end in time just through cancel(); the
    // limit of 20 seconds below proves it did. In the other rows 500 ms keep the wait for a silent
    // server short.
    access.timeout = call == QLatin1String("cancel") ? std::chrono::minutes(5) : std::chrono::milliseconds(500);
    Result<std::unique_ptr<RemoteFolder>> folder = openRemoteFolder(url, access);
    // Opening must succeed even in the row where no server listens: trouble with the connection is
    // reported by the first operation, not here.
    QVERIFY(folder);

    QElapsedTimer elapsed;
    elapsed.start();
    const Failure failure = failureOf(**folder, call);
    QCOMPARE(int(failure.cause), cause);
    QVERIFY(elapsed.elapsed() < 20000);
    const QString message = failure.message();
    // The message has to say which server failed, with its port, although the user and password in
    // the same address must stay out of it.
    QVERIFY2(message.contains(QStringLiteral("http")) && message.contains(QStringLiteral("127.0.0.1:%1").arg(url.port())),
             qPrintable(message));
    QVERIFY2(!message.contains(kSecret) && !message.contains(kUser + QLatin1Char(':')), qPrintable(message));
}

namespace {

// A WebDAV folder "/sync/" in memory whose server spells its tags as some
// do: weak (W/"v2"), which If-Match never matches, or with "-gzip" added on
// the way out, which If-Match does not know when it comes back.
class OddTagServer
{
public:
    enum class Style { Weak, Gzip };
    // The file starts as version 1, in step with lastVersion, so the first accepted PUT makes
    // version 2.
    explicit OddTagServer(Style style) : style(style) { files.insert(QStringLiteral("a.ini"), {"first", 1, now()}); }

    // "/sync/a.ini" gives the name "a.ini" and the folder itself an empty one. A PROPFIND without
    // a name lists all files, one with a name just that file, and an unknown name gets a 404.
    // Whatever is neither PROPFIND nor GET is treated as a PUT.
    FakeHttpServer::Answer answer(const FakeHttpServer::Request &request)
    {
        const QString name = request.path.mid(int(qstrlen("/sync/")));
        const bool exists = files.contains(name);
        if (request.method == "PROPFIND")
            return {multistatus(name.isEmpty() ? files.keys() : exists ? QStringList{name} : QStringList()), false, false};
        if (!exists && request.method == "GET")
            return {FakeHttpServer::answer(404, "Not Found"), false, false};
        if (request.method == "GET") {
            const File &file = files[name];
            if (noneMatches(request.headers.value("if-none-match"), file.version))
                return {FakeHttpServer::answer(200, "OK", headersOf(file), file.bytes), false, false};
            return {FakeHttpServer::answer(304, "Not Modified", headersOf(file)), false, false};
        }
        if (!allowsPut(request, name))
            return {FakeHttpServer::answer(412, "Precondition Failed"), false, false};
        File &file = files[name];
        // The counter goes up with each accepted PUT and never back, so a tag is not used twice,
        // even for equal bytes.
        file = {request.body, ++lastVersion, now()};
        return {FakeHttpServer::answer(204, "No Content", headersOf(file)), false, false};
    }

private:
    struct File {
        QByteArray bytes;
        int version = 0;
        QDateTime modified;
    };

    // HTTP dates carry whole seconds. If a file kept a time of 10:00:00.700, a client sending back
    // 10:00:00 would look outdated in allowsPut and be refused.
    static QDateTime now()
    {
        const QDateTime time = QDateTime::currentDateTimeUtc();
        return time.addMSecs(-time.time().msec());
    }

    // Version 2 goes out as W/"v2" or as "v2-gzip", depending on the style. The plain form "v2" is
    // what the comparisons below are built on.
    QByteArray sentTag(int version) const
    {
        return style == Style::Weak ? "W/\"v" + QByteArray::number(version) + '"'
                                    : "\"v" + QByteArray::number(version) + "-gzip\"";
    }

    QList<QByteArray> headersOf(const File &file) const
    {
        return {"ETag: " + sentTag(file.version), "Last-Modified: " + toHttpDate(file.modified)};
    }

    // If-None-Match compares weakly: the tag, or the tag as sent.
    bool noneMatches(const QByteArray &header, int version) const
    {
        const QByteArray plain = "\"v" + QByteArray::number(version) + '"';
        for (QByteArray tag : header.split(',')) {
            tag = tag.trimmed();
            if (tag.startsWith("W/"))
                tag.remove(0, 2);
            if (tag == plain || tag == sentTag(version) || "W/" + tag == sentTag(version))
                return false;
        }
        return true;
    }

    // The conditions are tried in this order and the first one present decides, so a date counts
    // just where no If-Match is sent. In the suffix style "v1" is accepted for version 1 while
    // "v1-gzip" alone is not; in the weak style If-Match is refused whatever it holds. A PUT
    // without a condition is let through.
    bool allowsPut(const FakeHttpServer::Request &request, const QString &name) const
    {
        const bool exists = files.contains(name);
        if (request.headers.value("if-none-match") == "*")
            return !exists;
        if (request.headers.contains("if-match")) {
            // Strong comparison: a weak tag never matches; the suffixed one
            // is not known.
            const QByteArray plain = "\"v" + QByteArray::number(files.value(name).version) + '"';
            return exists && style == Style::Gzip && request.headers.value("if-match").split(',').contains(plain);
        }
        if (request.headers.contains("if-unmodified-since")) {
            const QDateTime since = fromHttpDate(QString::fromLatin1(request.headers.value("if-unmodified-since")));
            // A date that cannot be read refuses the write. Equal times pass, which is what lets a
            // client send back the very time it was given.
            return exists && since.isValid() && files.value(name).modified <= since;
        }
        return true;
    }

    QByteArray multistatus(const QStringList &names) const
    {
        if (names.isEmpty())
            return FakeHttpServer::answer(404, "Not Found");
        QByteArray xml;
        QXmlStreamWriter writer(&xml);
        writer.writeStartDocument();
        writer.writeNamespace(QStringLiteral("DAV:"), QStringLiteral("d"));
        writer.writeStartElement(QStringLiteral("DAV:"), QStringLiteral("multistatus"));
        for (const QString &name : names) {
            // In a const method QMap's operator[] returns a copy and inserts nothing; binding it
            // to the reference keeps that copy alive for this turn of the loop.
            const File &file = files[name];
            writer.writeStartElement(QStringLiteral("DAV:"), QStringLiteral("response"));
            writer.writeTextElement(QStringLiteral("DAV:"), QStringLiteral("href"), QStringLiteral("/sync/") + name);
            writer.writeStartElement(QStringLiteral("DAV:"), QStringLiteral("propstat"));
            writer.writeStartElement(QStringLiteral("DAV:"), QStringLiteral("prop"));
            writer.writeTextElement(QStringLiteral("DAV:"), QStringLiteral("getetag"), QString::fromLatin1(sentTag(file.version)));
            writer.writeTextElement(QStringLiteral("DAV:"), QStringLiteral("getcontentlength"),
                                    QString::number(file.bytes.size()));
            writer.writeTextElement(QStringLiteral("DAV:"), QStringLiteral("getlastmodified"),
                                    QString::fromLatin1(toHttpDate(file.modified)));
            // An empty resourcetype marks the entry as a file; a folder would hold a collection
            // element here.
            writer.writeEmptyElement(QStringLiteral("DAV:"), QStringLiteral("resourcetype"));
            // This closes prop, so that the status stands beside it inside propstat, where WebDAV
            // expects it.
            writer.writeEndElement();
            writer.writeTextElement(QStringLiteral("DAV:"), QStringLiteral("status"), QStringLiteral("HTTP/1.1 200 OK"));
            writer.writeEndElement();
            writer.writeEndElement();
        }
        writer.writeEndDocument();
        return FakeHttpServer::answer(207, "Multi-Status", {"Content-Type: application/xml"}, xml);
    }

    Style style;
    QMap<QString, File> files;
    int lastVersion = 1;
};

} // namespace

// The test makes six calls, so the counts leave room for one request more than that with suffixed
// tags and three more with weak ones. A needless download or a repeated store would go over them.
void RemoteFolderTest::oddlySpelledTagsDoNotLoop_data()
{
    QTest::addColumn<int>("style");
    QTest::addColumn<int>("requests");
    // The weak server refuses the first PUT; the version it names then shows
    // that nobody else wrote, and a PUT on the time of change goes through.
    QTest::newRow("weak tags") << int(OddTagServer::Style::Weak) << 9;
    QTest::newRow("-gzip suffix") << int(OddTagServer::Style::Gzip) << 7;
}

// A sync round after another, with nothing new: nothing is downloaded or
// stored again, and a stale version is still refused.
void RemoteFolderTest::oddlySpelledTagsDoNotLoop()
{
    QFETCH(int, style);
    QFETCH(int, requests);
    // The server's answers hold a reference to dav, so it is declared before fake and outlives it.
    OddTagServer dav{OddTagServer::Style(style)};
    FakeHttpServer fake([&dav](const FakeHttpServer::Request &request) { return dav.answer(request); });
    QVERIFY(fake.listen());
    Result<std::unique_ptr<RemoteFolder>> opened = openRemoteFolder(fake.url(QStringLiteral("sync/")));
    QVERIFY(opened);
    RemoteFolder &folder = **opened;

    const Result<QList<RemoteFile>> listed = folder.list();
    QVERIFY2(listed && listed->size() == 1, qPrintable(problemOf(listed)));
    const QByteArray first = listed->first().etag;
    // The tag comes from the listing and is used for a GET: both must be in one form, or the file
    // would look changed in each round.
    const Result<Fetched> unchanged = folder.fetch(QStringLiteral("a.ini"), first);
    QVERIFY2(unchanged, qPrintable(problemOf(unchanged)));
    QCOMPARE(int(unchanged->outcome), int(Fetched::Outcome::Unchanged));

    const Result<Stored> stored = folder.store(QStringLiteral("a.ini"), "second", first);
    QVERIFY2(stored, qPrintable(problemOf(stored)));
    QCOMPARE(int(stored->outcome), int(Stored::Outcome::Written));
    const Result<QList<RemoteFile>> relisted = folder.list();
    QVERIFY2(relisted && relisted->size() == 1, qPrintable(problemOf(relisted)));
    // The tag from the PUT must equal the one in the next listing. If they differed, the sync
    // would take its own write for someone else's and start over.
    QCOMPARE(relisted->first().etag, stored->etag);
    const Result<Fetched> stillUnchanged = folder.fetch(QStringLiteral("a.ini"), stored->etag);
    QVERIFY2(stillUnchanged, qPrintable(problemOf(stillUnchanged)));
    QCOMPARE(int(stillUnchanged->outcome), int(Fetched::Outcome::Unchanged));

    // first names version 1 while the server now has version 2. Both may have been written within
    // the same second, so the time of change cannot be relied on to tell them apart; the tag has
    // to.
    const Result<Stored> stale = folder.store(QStringLiteral("a.ini"), "late", first);
    QVERIFY2(stale, qPrintable(problemOf(stale)));
    QCOMPARE(int(stale->outcome), int(Stored::Outcome::Conflict));
    QCOMPARE(fake.requests(), requests);
}

// lighttpd sends no ETag on a GET of a file whose type it does not know:
// the versions then come from the listings around the GET.
void RemoteFolderTest::fetchesWhereGetGivesNoTag()
{
    WebDavServer::Options options;
    options.typesForAll = false;
    const Transport remote(QStringLiteral("webdav"), options);
    QVERIFY2(remote.problem.isEmpty(), qPrintable(remote.problem));
    const std::unique_ptr<RemoteFolder> folder = remote.open();
    const QByteArray bytes = pattern('q', 64 * 1024);
    const QByteArray etag = storedEtag(*folder, QStringLiteral("notes.ini"), bytes);
    QVERIFY(!etag.isEmpty());

    const Result<Fetched> whole = folder->fetch(QStringLiteral("notes.ini"));
    QVERIFY2(whole, qPrintable(problemOf(whole)));
    QCOMPARE(whole->bytes, bytes);
    // The fetch must still yield the tag that the store returned, although the GET itself carries
    // none.
    QCOMPARE(whole->etag, etag);

    TcpRelay &relay = *remote.counter();
    const int requestsBefore = relay.requests();
    const qint64 bytesBefore = relay.bytesToClient();
    const Result<Fetched> again = folder->fetch(QStringLiteral("notes.ini"), etag);
    QVERIFY2(again, qPrintable(problemOf(again)));
    QCOMPARE(int(again->outcome), int(Fetched::Outcome::Unchanged));
    QCOMPARE(relay.requests(), requestsBefore + 1);
    // The bound is twice the one in fetchesOnlyWhatChanged, but still far below the 64 KB of the
    // file, so the contents cannot have been sent again.
    QVERIFY(relay.bytesToClient() - bytesBefore < 2048);
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // fullDiskLeavesTheOldFile starts this program again with this option, so it is handled before
    // QtTest sees the arguments, which it would not know. The value returned becomes the exit code
    // that the parent reads.
    if (argc == 3 && qstrcmp(argv[1], "--fill-folder") == 0)
        return fillFolder(QString::fromLocal8Bit(argv[2]));
    RemoteFolderTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_remotefolder.moc"
