/*
 * Syncs the files in two passes. runSync first gathers the folder's copy of each file, kept or
 * downloaded, and then syncFile takes them one by one: merge, store if the folder's copy differs,
 * settle. A Run carries the sync state and the counters through both passes. settle writes the
 * state after each file, so a run that stops halfway keeps what the files before it reached.
 */
#include "sync/syncrun.h"

#include "common/textfile.h"
#include "library/bookmarksync.h"
#include "stats/notesmerge.h"
#include "stats/ratingmerge.h"
#include "stats/visitdb.h"
#include "stats/visitlog.h"
#include "stats/visitmerge.h"
#include "sync/syncstate.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <map>

namespace {
// Stores lost to another computer's in a row before the run gives up; the
// next run tries again.
constexpr int kStoreAttempts = 3;

// The functions here belong to no class with a tr of its own, so their texts are looked up under
// the context "SyncRun".
QString tr(const char *text)
{
    return QCoreApplication::translate("SyncRun", text);
}

// The folder's copy of a file: nothing where it has none.
struct FolderCopy {
    // No value means no file in the folder, which differs from an empty file: a missing one has to
    // be stored even if the merge is empty.
    std::optional<QByteArray> bytes;
    // The version the bytes belong to. syncFile hands it to store(), so bytes and etag must come
    // from the same fetch or the same kept copy.
    QByteArray etag;
};

// The merged file: what the folder should hold, and whether it holds it
// already. `none`: neither side has the file.
struct FileMerge {
    bool none = false;
    QByteArray upload;
    bool folderChanged = false;
    bool localChanged = false;
};

// One run's state, passed from file to file.
struct Run {
    // Both references are borrowed from runSync's caller and must outlive the run.
    RemoteFolder &folder;
    const SyncPlaces &places;
    SyncState state;
    SyncOutcome outcome;
};

Failure copyRefused(const Run &run, const QString &name, const Failure &why)
{
    // The cause is carried over, since SyncMessages::failure picks its sentence by it; a failure
    // without a reason lends its whole message instead.
    Failure failure = Failure::during(tr("Syncing with %1").arg(run.folder.location()), name, why.reason, why.cause);
    if (failure.reason.isEmpty())
        failure.reason = why.message();
    return failure;
}

Result<> checkCopy(SyncFileKind kind, const QByteArray &bytes)
{
    switch (kind) {
    case SyncFileKind::Visits:
        return checkServerVisitDatabase(bytes);
    case SyncFileKind::Bookmarks: {
        const Result<std::vector<SyncedBookmark>> parsed = parseBookmarksSync(bytes);
        if (!parsed)
            return parsed.failure();
        return Done();
    }
    case SyncFileKind::Notes:
    case SyncFileKind::Rating:
        break;
    }
    // Bytes that are not UTF-8 do not survive the way there and back: a lone FF decodes to U+FFFD,
    // which is written as EF BF BD. Merging such text would change it, so it is refused.
    if (QString::fromUtf8(bytes).toUtf8() != bytes) {
        Failure failure;
        failure.reason = tr("It is not a text file of this program");
        failure.cause = Failure::Cause::Foreign;
        return failure;
    }
    return Done();
}

Result<FolderCopy> fetchCopy(Run &run, const SyncFile &file)
{
    const Result<Fetched> fetched = run.folder.fetch(file.name);
    if (!fetched)
        return fetched.failure();
    // A file can be gone from the folder since it was listed or since a store was lost; it then
    // counts as having no copy.
    if (fetched->outcome != Fetched::Outcome::Changed)
        return FolderCopy();
    ++run.outcome.fetched;
    const Result<> sound = checkCopy(file.kind, fetched->bytes);
    if (!sound)
        return copyRefused(run, file.name, sound.failure());
    return FolderCopy{fetched->bytes, fetched->etag};
}

// The folder's copy as listed: the one kept after the last sync where the
// folder still holds that version, else downloaded.
Result<FolderCopy> folderCopyOf(Run &run, const SyncFile &file, const QList<RemoteFile> &listing)
{
    const auto listed = std::find_if(listing.cbegin(), listing.cend(),
                                     [&file](const RemoteFile &remote) { return remote.name == file.name; });
    if (listed == listing.cend())
        return FolderCopy();
    // value() gives an empty string for a name without an etag, so without the first test a file
    // listed with no etag would match one never synced. If the kept copy cannot be had, the file
    // is downloaded after all.
    if (!listed->etag.isEmpty() && run.state.etags.value(file.name) == listed->etag) {
        const std::optional<QByteArray> kept = keptCopy(run.places.stats, file.name);
        if (kept)
            return FolderCopy{kept, listed->etag};
    }
    return fetchCopy(run, file);
}

Result<FileMerge> mergeVisits(const SyncFile &file, const std::optional<QByteArray> &copy)
{
    if (!QFileInfo::exists(file.localPath)) {
        if (!copy)
            return FileMerge{true, {}, false, false};
        // Built as the reader builds it, with the reading of the text files,
        // which would otherwise never go in.
        const QString folder = QFileInfo(file.localPath).absolutePath() + QLatin1Char('/');
        // `db` goes out of scope with this block, before mergeVisitDatabases works on the same
        // file.
        VisitDatabase db;
        const Result<VisitDatabase::Opening> opening =
            db.open(file.localPath, [folder]() { return historyOfFolder(folder); });
        if (!opening)
            return Failure::during(tr("Building the reading statistics database"), file.localPath,
                                   opening.failure().reason);
    }
    const Result<VisitMerge> merge = mergeVisitDatabases(file.localPath, copy);
    if (!merge)
        return merge.failure();
    // Without a copy in the folder the upload must be stored, whatever the merge says of changes.
    return FileMerge{false, merge->upload, merge->serverChanged || !copy, merge->localChanged};
}

QString mergedText(SyncFileKind kind, const QString &local, const QString &copy)
{
    return kind == SyncFileKind::Notes ? mergeNotes(local, copy) : mergeRatings(local, copy);
}

Result<QByteArray> mergedBytes(SyncFileKind kind, const QByteArray &local, const QByteArray &copy)
{
    if (kind == SyncFileKind::Bookmarks)
        return mergeBookmarksSyncFiles(local, copy);
    return mergedText(kind, QString::fromUtf8(local), QString::fromUtf8(copy)).toUtf8();
}

// Three answers: the bytes, an empty optional when there is no file, or a failure. mergeText needs
// the first two apart to tell a new file from an empty one.
Result<std::optional<QByteArray>> readLocal(const QString &path)
{
    const Result<QByteArray> bytes = readWholeFile(path);
    if (bytes)
        return std::optional<QByteArray>(*bytes);
    if (bytes.failure().cause == Failure::Cause::NotFound)
        return std::optional<QByteArray>();
    return bytes.failure();
}

// A text file merged and written here. The reader may append to it
// meanwhile: it is replaced only if it still holds what was merged (checked
// and replaced while the reader's appends wait), and merged again if it grew.
Result<FileMerge> mergeText(const SyncFile &file, const std::optional<QByteArray> &copy)
{
    Result<std::optional<QByteArray>> local = readLocal(file.localPath);
    // The loop goes on only while the last read worked; when a read fails, its failure is returned
    // below.
    for (int attempt = 0; local; ++attempt) {
        if (!*local && !copy)
            return FileMerge{true, {}, false, false};
        const Result<QByteArray> merged = mergedBytes(file.kind, local->value_or(QByteArray()), copy.value_or(QByteArray()));
        if (!merged)
            return merged.failure();
        // The two sides are judged apart. If the merge equals the folder's copy but not the local
        // file, only the local file is written, and nothing is uploaded. A missing file counts as
        // changed, so it is created even from an empty merge.
        const bool changed = !*local || **local != *merged;
        const bool folderChanged = !copy || *copy != *merged;
        if (!changed)
            return FileMerge{false, *merged, folderChanged, false};
        QDir().mkpath(QFileInfo(file.localPath).absolutePath());
        // *local is the content the merge was made from, or no value where there was no file.
        // Passing anything read later would let lines appended in between be lost.
        const Result<bool> replaced = replaceFileIfUnchanged(file.localPath, *local, *merged);
        if (!replaced)
            return replaced.failure();
        if (*replaced)
            return FileMerge{false, *merged, folderChanged, true};
        // The test comes after the replacement, so attempts 0 to 3 make four tries before the run
        // gives up.
        if (attempt == kStoreAttempts)
            return Failure::during(tr("Syncing"), file.localPath, tr("The file kept changing while it was merged"));
        local = readLocal(file.localPath);
    }
    return local.failure();
}

Result<FileMerge> mergeFile(const SyncFile &file, const std::optional<QByteArray> &copy)
{
    return file.kind == SyncFileKind::Visits ? mergeVisits(file, copy) : mergeText(file, copy);
}

// The folder holds `bytes` in version `etag` (empty: not known) for good.
Result<> settle(Run &run, const SyncFile &file, const QByteArray &bytes, const QByteArray &etag)
{
    // The base is kept before the state is written: if it fails, the state on disk still has the
    // old etag for this file.
    if (file.kind == SyncFileKind::Visits) {
        const Result<> based = keepSyncBase(file.localPath, bytes);
        if (!based)
            return based;
    }
    // The old etag goes first and the new one is entered only once its bytes are kept. An etag
    // without its copy would be of no use; without an etag the next run downloads the file.
    run.state.etags.remove(file.name);
    if (!etag.isEmpty() && keepCopy(run.places.stats, file.name, bytes))
        run.state.etags.insert(file.name, etag);
    return writeSyncState(run.places.stats, run.state);
}

// `copy` is taken by value because each lost store replaces it with a newer version. With three
// attempts the file is merged and stored at most three times; what the merges wrote here stays
// when the run gives up.
Result<> syncFile(Run &run, const SyncFile &file, FolderCopy copy)
{
    for (int attempt = 0; attempt < kStoreAttempts; ++attempt) {
        const Result<FileMerge> merge = mergeFile(file, copy.bytes);
        if (!merge)
            return merge.failure();
        if (merge->none)
            return Done();
        // Only the first merge counts, so a file merged again after a lost store is not counted
        // twice.
        if (merge->localChanged && attempt == 0)
            ++run.outcome.changedHere;
        if (!merge->folderChanged)
            return settle(run, file, merge->upload, copy.etag);
        // The etag names the version that was merged, so that a newer one is not overwritten
        // unseen.
        const Result<Stored> stored = run.folder.store(file.name, merge->upload, copy.etag);
        if (!stored)
            return stored.failure();
        if (stored->outcome == Stored::Outcome::Written) {
            ++run.outcome.stored;
            return settle(run, file, merge->upload, stored->etag);
        }
        // Another computer stored its own first: its version is merged in.
        const Result<FolderCopy> newer = fetchCopy(run, file);
        if (!newer)
            return newer.failure();
        copy = *newer;
    }
    return Failure::during(tr("Syncing with %1").arg(run.folder.location()), file.name,
                           tr("Other computers kept changing the file; the next sync tries again"));
}

// A run with another folder than the last starts afresh: nothing the old
// folder held counts as deleted.
void startAfresh(Run &run)
{
    // The new location reaches the disk with the first settle. A run that ends before that finds
    // the old location next time and starts afresh again.
    run.state = SyncState();
    run.state.location = run.folder.location();
    dropKeptCopies(run.places.stats);
    const QString database = run.places.stats + VisitDatabase::fileName();
    // A base without books makes each local book that the folder lacks count as new, so it is
    // added there instead of being deleted here.
    if (QFileInfo::exists(database))
        keepSyncBase(database, emptyVisitDatabase());
}
} // namespace

std::optional<SyncFileKind> syncFileKindOf(const QString &name)
{
    // This test comes first because names from the folder pass through here, and syncFilesOf
    // appends the accepted ones to a local folder's path.
    if (!isSyncFileName(name))
        return std::nullopt;
    if (name == VisitDatabase::fileName())
        return SyncFileKind::Visits;
    if (name == bookmarksSyncFileName())
        return SyncFileKind::Bookmarks;
    // A key is a file name up to its first dot.
    const int dot = name.indexOf(QLatin1Char('.'));
    // "Emma.notes" has its dot at 4 and the suffix ".notes". "Emma.fb2.notes" has the suffix
    // ".fb2.notes" and is left alone, as is a name that starts with a dot.
    if (dot <= 0)
        return std::nullopt;
    const QString suffix = name.mid(dot);
    if (suffix == QLatin1String(".notes"))
        return SyncFileKind::Notes;
    if (suffix == QLatin1String(".rating"))
        return SyncFileKind::Rating;
    return std::nullopt;
}

std::vector<SyncFile> syncFilesOf(const SyncPlaces &places, const QStringList &folderNames)
{
    QStringList names = folderNames;
    // These two are added even if neither side has them; the merge then answers `none` and
    // syncFile passes over them.
    names << VisitDatabase::fileName() << bookmarksSyncFileName();
    for (const QString &dir : {places.notes, places.stats}) {
        if (!dir.isEmpty())
            names << QDir(dir).entryList({QStringLiteral("*.notes"), QStringLiteral("*.rating")}, QDir::Files);
    }
    // The map drops names found both here and in the folder, and sorts them.
    std::map<QString, SyncFile> files;
    for (const QString &name : std::as_const(names)) {
        const std::optional<SyncFileKind> kind = syncFileKindOf(name);
        // With no notes folder set, the path would be the bare name, relative to the working
        // directory.
        if (!kind || (*kind == SyncFileKind::Notes && places.notes.isEmpty()))
            continue;
        // The kind decides the folder, not the place where the name was found.
        const QString &dir = *kind == SyncFileKind::Bookmarks ? places.books
                             : *kind == SyncFileKind::Notes   ? places.notes
                                                              : places.stats;
        files.emplace(name, SyncFile{name, dir + name, *kind});
    }
    std::vector<SyncFile> ordered;
    for (auto &entry : files)
        ordered.push_back(entry.second);
    // The partition is stable, so the other files keep their order by name.
    std::stable_partition(ordered.begin(), ordered.end(),
                          [](const SyncFile &file) { return file.kind == SyncFileKind::Visits; });
    return ordered;
}

Result<SyncOutcome> runSync(RemoteFolder &folder, const SyncPlaces &places)
{
    Run run{folder, places, readSyncState(places.stats), SyncOutcome()};
    // This must come before folderCopyOf, which would otherwise compare the etags of another
    // folder.
    if (run.state.location != folder.location())
        startAfresh(run);
    const Result<QList<RemoteFile>> listing = folder.list();
    if (!listing)
        return listing.failure();
    run.outcome.filesInFolder = listing->size();
    QStringList names;
    for (const RemoteFile &remote : *listing)
        names << remote.name;
    const std::vector<SyncFile> files = syncFilesOf(places, names);
    // Every copy first: one that cannot be merged stops the run before
    // anything here changes.
    std::vector<FolderCopy> copies;
    for (const SyncFile &file : files) {
        const Result<FolderCopy> copy = folderCopyOf(run, file, *listing);
        if (!copy)
            return copy.failure();
        copies.push_back(*copy);
    }
    for (size_t i = 0; i < files.size(); ++i) {
        // copies[i] belongs to files[i]: the first loop adds one entry per file, an empty one
        // where the folder has no copy.
        const Result<> synced = syncFile(run, files[i], copies[i]);
        if (!synced)
            return synced.failure();
    }
    return run.outcome;
}
