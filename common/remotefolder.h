#ifndef QUILLMERE_REMOTEFOLDER_H
#define QUILLMERE_REMOTEFOLDER_H

#include "common/failure.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>

// One file of the sync folder as a listing gives it.
struct RemoteFile {
    QString name;            // the file's name in the folder, no path
    QByteArray etag;         // its version, in the form of normalisedEtag()
    qint64 size = -1;        // -1 if the server did not say
    QDateTime lastModified;  // UTC; invalid if the server did not say
};

// What fetch() found.
struct Fetched {
    enum class Outcome {
        Unchanged, // still the version the caller knows: no bytes came
        Changed,   // `bytes` is the file, `etag` its version
        Missing,   // there is no such file (not a failure: nobody wrote it yet)
    };
    Outcome outcome = Outcome::Missing;
    QByteArray bytes;
    QByteArray etag;
};

// What store() did.
struct Stored {
    enum class Outcome {
        Written,  // the file is now the bytes given
        Conflict, // someone else wrote it first (or made it, for a new file):
                  // fetch it, merge again and store over the version fetched
    };
    Outcome outcome = Outcome::Conflict;
    // The version written. Empty when the server would not tell it for sure;
    // the next fetch then downloads the file in full.
    QByteArray etag;
};

// The one folder the sync keeps its files in, on a WebDAV server or in a
// folder that another program keeps in step. Calls block: they are meant
// for a worker thread (a test calls them directly). Each call is one short
// exchange, so a sync run reads as a plain sequence:
//   list; fetch what changed; merge; store each merged file over the version
//   fetched; on Conflict, fetch and merge that file again.
// Files are read and written whole. Entity tags (ETags) name versions; two
// tags from this class are the same version exactly when they are equal.
class RemoteFolder
{
public:
    virtual ~RemoteFolder() = default;

    // Every file in the folder (not the folders in it, nor hidden files), in
    // one request. A missing folder is a Failure with cause NotFound.
    virtual Result<QList<RemoteFile>> list() = 0;

    // The file `name`. With the version the caller has (`knownEtag`), an
    // unchanged file costs no download.
    virtual Result<Fetched> fetch(const QString &name, const QByteArray &knownEtag = QByteArray()) = 0;

    // Writes `bytes` as the file `name`, but only over the version
    // `expectedEtag` (the one the caller fetched), or, with an empty
    // `expectedEtag`, only where no such file exists yet. The file is left
    // either as it was or wholly new.
    virtual Result<Stored> store(const QString &name, const QByteArray &bytes, const QByteArray &expectedEtag) = 0;

    // Makes the folder, with the folders above it that are missing. A folder
    // that is there already is fine.
    virtual Result<> createFolder() = 0;

    // Stops the call under way and every later one (they fail with cause
    // Cancelled). Safe from any thread: the program calls it at exit and then
    // waits for the worker.
    virtual void cancel() = 0;

    // Where the folder is, as the user may be shown it: never with a user
    // name or password in it.
    virtual QString location() const = 0;
};

// The credentials and the patience for a WebDAV folder.
struct RemoteAccess {
    QString user;
    QString password;
    // How long a request may go without a byte passing before it fails with
    // cause TimedOut.
    std::chrono::milliseconds timeout = std::chrono::seconds(30);
};

// The folder at `url`: a WebDAV folder for http:// and https://, a plain
// folder for file://. A user and password written in the URL are used where
// `access` gives none, and are never shown. Any other URL is a Failure.
Result<std::unique_ptr<RemoteFolder>> openRemoteFolder(const QUrl &url, const RemoteAccess &access = RemoteAccess());

// `url` as it may be shown or logged: without user name or password.
QString shownUrl(const QUrl &url);

// Whether `name` can be a file of the sync folder: one name, no path, and
// not hidden (hidden files are other programs' temporary and lock files,
// and the plain folder's own lock).
bool isSyncFileName(const QString &name);

// Why a name that cannot be one is refused, as a Failure's reason.
QString invalidNameReason(const QString &name);

#endif
