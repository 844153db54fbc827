#ifndef QUILLMERE_SYNCSTATE_H
#define QUILLMERE_SYNCSTATE_H

// What the last sync left for the next one, in "sync.state" in the "stats"
// folder: the folder synced with and, per file, the version (ETag) the
// folder held once this computer's copy was merged in. A copy of each of
// those versions is kept in "sync.copies/" beside it, so that a file the
// folder still holds in that version is never downloaded again. UTF-8:
//   quillmere-sync-state 1
//   location <tab> <the folder, as shown>
//   <etag> <tab> <file name>
// A file of another form is read as no state: the next sync then fetches
// every file again, which loses nothing.

#include "common/failure.h"
#include "stats/readingelsewhere.h" // syncStateFileName()

#include <QByteArray>
#include <QMap>
#include <QString>

#include <optional>

struct SyncState {
    QString location;
    QMap<QString, QByteArray> etags; // by file name

    bool operator==(const SyncState &other) const
    {
        return location == other.location && etags == other.etags;
    }
};

QString syncCopiesFolderName();

SyncState parseSyncState(const QByteArray &bytes);
QByteArray formatSyncState(const SyncState &state);

// The state in the "stats" folder `statsFolder` (ending in "/"); none where
// there is no file.
SyncState readSyncState(const QString &statsFolder);
Result<> writeSyncState(const QString &statsFolder, const SyncState &state);

// The copy of the folder's file `name` kept after the last sync; nothing
// when none is kept.
std::optional<QByteArray> keptCopy(const QString &statsFolder, const QString &name);
Result<> keepCopy(const QString &statsFolder, const QString &name, const QByteArray &bytes);
// Drops every kept copy (the folder synced with changed).
void dropKeptCopies(const QString &statsFolder);

#endif
