#ifndef QUILLMERE_SYNCSETTINGS_H
#define QUILLMERE_SYNCSETTINGS_H

#include "common/failure.h"

#include <QString>
#include <QUrl>

// The sync's settings, kept in "sync.ini" in the books folder, in the
// toolkit's INI format:
//
//   [General]
//   url=https://dav.example.org/quillmere/
//   user=anna
//   password=...        only where no keyring answers (syncpassword.h)
//
//   [state]
//   enabled=true
struct SyncSettings {
    QUrl url;         // http://, https:// or file://; empty until chosen
    QString user;
    bool enabled = false;

    bool operator==(const SyncSettings &other) const
    {
        return url == other.url && user == other.user && enabled == other.enabled;
    }
};

QString syncSettingsPath(const QString &booksFolder);

// The settings in `path`; the defaults where there is no such file. A file
// that cannot be read, or whose address is not one of the three kinds, is a
// Failure (cause Damaged for the address).
Result<SyncSettings> readSyncSettings(const QString &path);

// Writes the settings, keeping the rest of the file (the password, if it is
// kept there). A password in the URL is never written.
Result<> writeSyncSettings(const QString &path, const SyncSettings &settings);

#endif
