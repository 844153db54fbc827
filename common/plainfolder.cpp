/*
 * Serves a local directory as whole files whose versions are SHA-256 hashes of their bytes.
 * Listing, fetching and storing pass check() first, then get bytes through read(), whose NotFound
 * cause becomes a skipped entry, a Missing outcome or an empty version. Storing compares the
 * current version with the expected one and replaces the file under one hold of the lock.
 */
#include "plainfolder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>

namespace {

// A store holds the lock for the time of one small write. A lock file that
// a sync client brought from another computer, or that a crashed writer
// left, is taken over after this long.
constexpr int kStaleLockMs = 10000;
// Shorter than the stale time, so a wait can end before a left lock may be taken over: one from
// another computer that is 2 s old is 7 s old by then, and the store times out.
constexpr int kLockWaitMs = 5000;

const QString kLockName = QStringLiteral(".quillmere-sync.lock");

QByteArray etagOf(const QByteArray &bytes)
{
    // The quotes make even the tag of an empty file non-empty, which leaves the empty tag free to
    // mean that no file exists.
    return '"' + QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex() + '"';
}

// Writes until all is written or a write fails. A write that stops short
// sets no error; the next one reports why (ENOSPC as ResourceError).
bool writeAll(QSaveFile &file, const QByteArray &bytes)
{
    qint64 written = 0;
    while (written < bytes.size()) {
        // A write may take less than offered: if 6 of 10 bytes go, the next round offers 4 from
        // offset 6.
        const qint64 count = file.write(bytes.constData() + written, bytes.size() - written);
        // Zero counts as failure, or the loop could spin forever.
        if (count <= 0)
            return false;
        written += count;
    }
    return true;
}

} // namespace

PlainFolder::PlainFolder(const QString &path) : folder(QDir::cleanPath(QDir(path).absolutePath()))
{
}

QString PlainFolder::location() const
{
    return QDir::toNativeSeparators(folder);
}

void PlainFolder::cancel()
{
    cancelled = true;
}

QString PlainFolder::filePath(const QString &name) const
{
    return folder + QLatin1Char('/') + name;
}

Failure PlainFolder::failure(const QString &operation, const QString &file, const QString &reason,
                             Failure::Cause cause) const
{
    return Failure::during(operation, QDir::toNativeSeparators(file), reason, cause);
}

// What every call checks first: not cancelled, a usable name, a folder.
Result<> PlainFolder::check(const QString &operation, const QString &name) const
{
    if (cancelled)
        return failure(operation, folder, tr("The sync was stopped"), Failure::Cause::Cancelled);
    // A null name, the default that list() leaves in place, skips this test; an empty but non-null
    // one fails it.
    if (!name.isNull() && !isSyncFileName(name))
        return failure(operation, folder, invalidNameReason(name));
    if (!QFileInfo(folder).isDir())
        return failure(operation, folder, tr("The folder does not exist"), Failure::Cause::NotFound);
    return Done();
}

Result<QByteArray> PlainFolder::read(const QString &path, const QString &operation) const
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        const Failure::Cause cause = file.exists() ? Failure::Cause::Other : Failure::Cause::NotFound;
        return failure(operation, path, file.errorString(), cause);
    }
    const QByteArray bytes = file.readAll();
    // readAll() returns what it got even after an error, and a partial file would be hashed as a
    // version of its own.
    if (file.error() != QFileDevice::NoError)
        return failure(operation, path, file.errorString());
    return bytes;
}

Result<QList<RemoteFile>> PlainFolder::list()
{
    const QString operation = tr("Listing the sync folder");
    const Result<> usable = check(operation);
    if (!usable)
        return usable.failure();
    // Qt lists an unreadable directory as empty, which would look like a folder without files.
    if (!QFileInfo(folder).isReadable())
        return failure(operation, folder, tr("The folder cannot be read"));
    QList<RemoteFile> files;
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files, QDir::Name);
    for (const QFileInfo &entry : entries) {
        if (!isSyncFileName(entry.fileName()))
            continue;
        const Result<QByteArray> bytes = read(entry.filePath(), operation);
        if (!bytes && bytes.failure().cause == Failure::Cause::NotFound)
            continue; // gone since the folder was read
        if (!bytes)
            return bytes.failure();
        // The size comes from the bytes read, so it fits the tag even if the file changed after
        // the listing.
        files.append(RemoteFile{entry.fileName(), etagOf(*bytes), bytes->size(), entry.lastModified().toUTC()});
    }
    return files;
}

Result<Fetched> PlainFolder::fetch(const QString &name, const QByteArray &knownEtag)
{
    const QString operation = tr("Reading %1").arg(name);
    const Result<> usable = check(operation, name);
    if (!usable)
        return usable.failure();
    const Result<QByteArray> bytes = read(filePath(name), operation);
    if (!bytes && bytes.failure().cause == Failure::Cause::NotFound)
        return Fetched{Fetched::Outcome::Missing, {}, {}};
    if (!bytes)
        return bytes.failure();
    const QByteArray etag = etagOf(*bytes);
    // An empty knownEtag matches no tag, so a caller without a version gets the bytes.
    if (etag == knownEtag)
        return Fetched{Fetched::Outcome::Unchanged, {}, etag};
    return Fetched{Fetched::Outcome::Changed, *bytes, etag};
}

// The version the file has now; empty when there is no such file.
Result<QByteArray> PlainFolder::currentEtag(const QString &path, const QString &operation) const
{
    const Result<QByteArray> bytes = read(path, operation);
    if (!bytes && bytes.failure().cause == Failure::Cause::NotFound)
        return QByteArray();
    if (!bytes)
        return bytes.failure();
    return etagOf(*bytes);
}

Result<Stored> PlainFolder::store(const QString &name, const QByteArray &bytes, const QByteArray &expectedEtag)
{
    const QString operation = tr("Writing %1").arg(name);
    const Result<> usable = check(operation, name);
    if (!usable)
        return usable.failure();
    // Its destructor unlocks on every return, so the lock covers both the comparison and the
    // replacement.
    QLockFile lock(filePath(kLockName));
    lock.setStaleLockTime(kStaleLockMs);
    if (!lock.tryLock(kLockWaitMs)) {
        if (lock.error() == QLockFile::LockFailedError)
            return failure(operation, filePath(kLockName), tr("Another copy of the program keeps the folder locked"),
                           Failure::Cause::TimedOut);
        return failure(operation, filePath(kLockName), tr("The folder cannot be written"));
    }
    const Result<QByteArray> current = currentEtag(filePath(name), operation);
    if (!current)
        return current.failure();
    // Two empty tags mean a new file where none exists; a file deleted or created meanwhile leaves
    // just one side empty and gives Conflict.
    if (*current != expectedEtag)
        return Stored{Stored::Outcome::Conflict, {}};
    return replace(filePath(name), bytes, operation);
}

Result<Stored> PlainFolder::replace(const QString &path, const QByteArray &bytes, const QString &operation) const
{
    QSaveFile file(path);
    // commit() runs only after every byte was written; otherwise the destructor drops the
    // temporary file and the old one stays.
    if (file.open(QIODevice::WriteOnly) && writeAll(file, bytes) && file.commit())
        return Stored{Stored::Outcome::Written, etagOf(bytes)};
    // A full disk is the one write error Qt reports as a lack of resources.
    const Failure::Cause cause =
        file.error() == QFileDevice::ResourceError ? Failure::Cause::StorageFull : Failure::Cause::Other;
    return failure(operation, path, file.errorString(), cause);
}

Result<> PlainFolder::createFolder()
{
    const QString operation = tr("Creating the sync folder");
    // check() is not used, since it would refuse the missing folder this call is to make.
    if (cancelled)
        return failure(operation, folder, tr("The sync was stopped"), Failure::Cause::Cancelled);
    if (!QDir().mkpath(folder))
        return failure(operation, folder, tr("The folder cannot be made"));
    return Done();
}
