/*
 * Keeps a bookmarks file beside the books in step with the reader and exchanges it through
 * background runs, whose results reach the user. A run starts in syncInBackground, which brings
 * the bookmarks file up to date and then hands the runner a function that opens the remote folder.
 * The runner's signals come back to the status line and to ended, which passes a failure on to
 * tell; from there a new run may start that first creates the folder. The settings are looked up
 * again at each step, and without a location nearly everything here returns early.
 */
#include "reader/readersync.h"

#include "common/folders.h"
#include "common/infobox.h"
#include "common/syncpassword.h"
#include "common/syncsettings.h"
#include "library/library.h"
#include "reader/syncdialog.h"
#include "stats/clock.h"
#include "stats/visitdb.h"
#include "sync/librarybookmarks.h"
#include "sync/syncstate.h"
#include "sync/syncmessages.h"

#include <QFileInfo>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QStatusBar>

#include <algorithm>

namespace {
// How long the exit waits for its sync.
constexpr std::chrono::seconds kExitWait{3};

// The record's file: the book whose page it holds. Its location and title
// already name the next book when the reader leaves one for another.
QString bookFileOf(const _current_book &record)
{
    if (record.file)
        return record.file->fileName();
    // Empty when either part is null; bookmarkSaved takes that as no book.
    return record.location && record.title ? *record.location + *record.title : QString();
}

// The offsets hold one entry more than there are pages: 10 offsets mean 9 pages. An empty list
// gives -1, so callers test for less than 1 rather than for 0.
int pageCountOf(const _current_book &record)
{
    return int(record.page_offsets.size()) - 1;
}

// Unreadable settings and an empty location both come back as nothing. Whether sync is switched on
// is left to the caller, so bookmarks are still recorded while it is off.
std::optional<SyncSettings> settingsIn(const QString &booksFolder)
{
    const Result<SyncSettings> settings = readSyncSettings(syncSettingsPath(booksFolder));
    if (!settings || settings->url.isEmpty())
        return std::nullopt;
    return *settings;
}
} // namespace

std::vector<LibraryBook> libraryBooksOf(const library &books)
{
    std::vector<LibraryBook> found;
    for (const _current_book &entry : books.entries) {
        if (!entry.page || entry.page_offsets.size() < 2)
            continue;
        // A page number only means something in the encoding it was paged with, so an entry
        // without its own gets the one the library reads it in.
        const QByteArray encoding = entry.encoding.isEmpty() ? books.readingEncoding(entry) : entry.encoding;
        found.push_back({bookFileOf(entry), *entry.page, pageCountOf(entry), encoding});
    }
    return found;
}

ReaderSync::ReaderSync(QMainWindow *window, const QString &booksFolder)
    : QObject(window), window(window), booksFolder(booksFolder)
{
    connect(&runner, &SyncRunner::started, this, [this] { showStatus(SyncMessages::running()); });
    connect(&runner, &SyncRunner::finished, this, &ReaderSync::ended);
    // An empty text still creates the label, so the line has its place before the first run.
    if (settingsIn(booksFolder))
        showStatus(QString());
}

ReaderSync::~ReaderSync() = default;

bool ReaderSync::setUp() const
{
    const std::optional<SyncSettings> settings = settingsIn(booksFolder);
    return settings && settings->enabled;
}

SyncPlaces ReaderSync::places() const
{
    return {booksFolder, findOrCreateDataFolder(QStringLiteral("stats"), kStatsFolderTries).path,
            findOrCreateDataFolder(QStringLiteral("notes"), kNotesFolderTries).path};
}

// `evenIfOff` overrides the switch alone; without a location nothing runs.
void ReaderSync::syncInBackground(bool evenIfOff)
{
    const std::optional<SyncSettings> settings = settingsIn(booksFolder);
    if (!settings || (!settings->enabled && !evenIfOff))
        return;
    if (beforeSync)
        beforeSync();
    writeLibraryBookmarks();
    const SyncSettings chosen = *settings;
    // The keyring is asked here, once a run of the program: its client
    // serves the thread that first used it alone.
    if (!password || password->first != chosen.url.toString() + QLatin1Char('\n') + chosen.user) {
        SyncPassword kept(syncSettingsPath(booksFolder), chosen.url, chosen.user);
        kept.setKeyringWait(SyncDialog::kKeyringWait);
        const Result<QString> loaded = kept.load();
        // A failed load is kept as an empty password, so later runs for this account don't ask
        // again. The dialog's callback drops it.
        password = qMakePair(chosen.url.toString() + QLatin1Char('\n') + chosen.user,
                             loaded ? *loaded : QString());
    }
    RemoteAccess access;
    access.user = chosen.user;
    access.password = password->second;
    // Taken and cleared here, so that one run creates the folder and the following ones don't.
    const bool create = createFirst;
    createFirst = false;
    runLocation = shownUrl(chosen.url);
    // The function holds copies of the settings and the password, as it runs after the locals here
    // may be gone. A folder that can't be created ends it with that failure.
    runner.start(
        [chosen, access, create]() -> Result<std::unique_ptr<RemoteFolder>> {
            Result<std::unique_ptr<RemoteFolder>> folder = openRemoteFolder(chosen.url, access);
            if (folder && create) {
                const Result<> made = (*folder)->createFolder();
                if (!made)
                    return made.failure();
            }
            return folder;
        },
        places());
}

void ReaderSync::atExit()
{
    // No box while the program ends (at a logout it would hold the end up):
    // a failure is told by the next start's sync.
    exiting = true;
    // The flag is already up, so a failure that arrives during the wait below changes the status
    // line but opens no box.
    syncInBackground();
    runner.finish(kExitWait);
}

void ReaderSync::ended(const Result<SyncOutcome> &result)
{
    const QDateTime now = QDateTime::currentDateTime();
    if (result) {
        // The same failure after a success counts as new and is told again.
        toldProblem.clear();
        showStatus(SyncMessages::lastSynced(now));
        return;
    }
    showStatus(SyncMessages::lastFailed(now));
    if (result.failure().cause != Failure::Cause::Cancelled && !exiting)
        tell(result.failure(), runLocation);
}

void ReaderSync::tell(const Failure &failure, const QString &location)
{
    const QString text = SyncMessages::failure(failure, location);
    // Cause and location together identify a problem: the same cause at another location is told
    // again.
    const QString problem = QString::number(int(failure.cause)) + location;
    if (dialog)
        dialog->showSyncStatus(text);
    if (problem == toldProblem)
        return;
    // Set before a box opens: the box runs its own event loop, in which another run could end with
    // the same failure.
    toldProblem = problem;
    if (failure.cause != Failure::Cause::NotFound) {
        showError(text);
        return;
    }
    const QMessageBox::StandardButton answer =
        QMessageBox::question(window, tr("Sync"), text + QStringLiteral("\n\n") + tr("Create the folder?"),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
    if (answer != QMessageBox::Yes)
        return;
    // syncInBackground reads this flag, so it is set before the call.
    createFirst = true;
    syncInBackground();
}

void ReaderSync::showStatus(const QString &text)
{
    if (!status) {
        status = new QLabel(window);
        status->setObjectName(QStringLiteral("syncStatus"));
        window->statusBar()->addPermanentWidget(status);
    }
    status->setText(text);
    // An empty text only makes the line; it must not wipe what the dialog shows.
    if (dialog && !text.isEmpty())
        dialog->showSyncStatus(text);
}

QString ReaderSync::statusText() const
{
    return status ? status->text() : QString();
}

// The hash is reused while the file's modification time stays the same. An empty result is
// remembered too.
QString ReaderSync::md5Of(const QString &path)
{
    const QDateTime modified = QFileInfo(path).lastModified();
    const auto known = md5s.constFind(path);
    if (known != md5s.cend() && known->first == modified)
        return known->second;
    const QString md5 = partialMd5(path);
    md5s.insert(path, {modified, md5});
    return md5;
}

void ReaderSync::bookmarkSaved(const _current_book &record)
{
    if (!settingsIn(booksFolder) || !record.page || bookFileOf(record).isEmpty() || pageCountOf(record) < 1)
        return;
    const QString path = bookFileOf(record);
    const QString md5 = md5Of(path);
    if (md5.isEmpty())
        return;
    // The title is the name up to its first dot: "novel.part1.txt" gives "novel". Without a dot,
    // indexOf gives -1 and left(-1) returns the whole name.
    const QString name = QFileInfo(path).fileName();
    const SyncedBookmark saved{md5, qint64(Clock::now()), *record.page, pageCountOf(record), record.encoding,
                               name.left(name.indexOf(QLatin1Char('.')))};
    const Result<> written =
        updateBookmarksSync(booksFolder + bookmarksSyncFileName(),
                            [&saved](const std::vector<SyncedBookmark> &kept) { return withBookmarkSaved(kept, saved); });
    if (!written)
        showFailure(written.failure());
}

// The record must already be paged, as the synced page is checked against its page count. If the
// bookmarks can't be read, the page stays as it is.
void ReaderSync::openAtSyncedBookmark(_current_book &record, bool newToLibrary)
{
    if (!settingsIn(booksFolder) || !record.page)
        return;
    const Result<std::vector<SyncedBookmark>> kept = readBookmarksSync(booksFolder + bookmarksSyncFileName());
    if (!kept)
        return;
    // A book new here has no page of its own to weigh against the synced one, so none is passed.
    const std::optional<int> page =
        syncedPageToOpen(*kept, md5Of(bookFileOf(record)), record.encoding, pageCountOf(record),
                         newToLibrary ? std::nullopt : std::optional<int>(*record.page));
    // Pages count from 0: with 9 pages, 8 is the last one accepted.
    if (page && *page >= 0 && *page < pageCountOf(record))
        *record.page = *page;
}

void ReaderSync::writeLibraryBookmarks()
{
    if (!libraryBooks)
        return;
    // A book opened before its lines were kept is taken as set when the
    // library was last written.
    // Never later than the program's clock, by which a bookmark saved here
    // is dated.
    const qint64 libraryTime = std::min<qint64>(
        QFileInfo(booksFolder + QStringLiteral("library.db")).lastModified().toSecsSinceEpoch(), qint64(Clock::now()));
    // These lines all carry the one library time. With a file time of 1000 and a clock at 900,
    // that is 900.
    std::vector<SyncedBookmark> books;
    for (const LibraryBook &book : libraryBooks()) {
        const QString md5 = md5Of(book.path);
        if (md5.isEmpty() || book.encoding.isEmpty() || book.pageCount < 1)
            continue;
        const QString name = QFileInfo(book.path).fileName();
        books.push_back({md5, libraryTime, book.page, book.pageCount, book.encoding,
                         name.left(name.indexOf(QLatin1Char('.')))});
    }
    const Result<> written = updateBookmarksSync(
        booksFolder + bookmarksSyncFileName(),
        [&books](const std::vector<SyncedBookmark> &kept) { return withLibraryBookmarks(kept, books); });
    if (!written)
        showFailure(written.failure());
}

void ReaderSync::openDialog(QWidget *parent)
{
    if (dialog) {
        dialog->raise();
        dialog->activateWindow();
        return;
    }
    // Asking for a sync here forgets the failure told last, so it is shown again if it persists,
    // and the password, so one just changed is loaded.
    dialog = new SyncDialog(booksFolder, [this] {
        toldProblem.clear();
        password.reset();
        syncInBackground(true);
    }, parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Setting the first location creates the status line; an existing one keeps its text.
    connect(dialog, &QDialog::finished, this, [this] {
        if (settingsIn(booksFolder))
            showStatus(statusText());
    });
    dialog->show();
}
