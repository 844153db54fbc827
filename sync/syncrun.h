#ifndef QUILLMERE_SYNCRUN_H
#define QUILLMERE_SYNCRUN_H

// One sync of the reading data with the sync folder. Each file, the visit
// database, "bookmarks.sync" and every ".notes" and ".rating" file, is
// merged with its copy in the folder; the merged file is written here and
// stored there over the version fetched. Where another computer stored a
// version in between, the file is fetched and merged again, a few times at
// most. A file the folder holds in the version the last sync left is not
// downloaded: the copy kept then is merged (syncstate.h).
//
// Every copy fetched is checked before anything here is written: a copy
// that is damaged or not of this program stops the run with its Failure,
// and no local file changes. A run cut off at any point leaves each local
// file whole (each is replaced at once, the database in one transaction);
// the next run merges again, which gives the same.

#include "common/failure.h"
#include "common/remotefolder.h"

#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// The three folders of the reading data, each ending in "/".
struct SyncPlaces {
    QString books;
    QString stats;
    QString notes;
};

enum class SyncFileKind { Visits, Bookmarks, Notes, Rating };

struct SyncFile {
    QString name;      // in the sync folder
    QString localPath; // here
    SyncFileKind kind = SyncFileKind::Notes;

    bool operator==(const SyncFile &other) const
    {
        return name == other.name && localPath == other.localPath && kind == other.kind;
    }
};

// The kind of the folder's file `name`; nothing for a file the sync leaves
// alone.
std::optional<SyncFileKind> syncFileKindOf(const QString &name);

// The files to sync: each one here or in the folder (`folderNames`), once,
// by name, the visit database first.
std::vector<SyncFile> syncFilesOf(const SyncPlaces &places, const QStringList &folderNames);

// What a run did.
struct SyncOutcome {
    int filesInFolder = 0; // before the run
    int fetched = 0;       // downloads
    int stored = 0;        // uploads
    int changedHere = 0;   // local files that took something from the folder
};

// The whole run, blocking: for a worker thread.
Result<SyncOutcome> runSync(RemoteFolder &folder, const SyncPlaces &places);

#endif
