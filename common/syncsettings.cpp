/*
 * Reads and writes the sync's address, user and on/off state as keys of one INI file. Reading
 * checks the file's status first and then the address, so a caller gets either usable settings or
 * a Failure. Writing sets just these three keys and leaves others in the file alone.
 */
#include "syncsettings.h"

#include "common/qtcompat.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace {

const QString kUrlKey = QStringLiteral("url");
const QString kUserKey = QStringLiteral("user");
const QString kEnabledKey = QStringLiteral("state/enabled");

QString tr(const char *text)
{
    return QCoreApplication::translate("SyncSettings", text);
}

Failure settingsFailure(const QString &operation, const QString &path, const QString &reason,
                        Failure::Cause cause = Failure::Cause::Other)
{
    return Failure::during(operation, QDir::toNativeSeparators(path), reason, cause);
}

bool isSyncScheme(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("file");
}

} // namespace

QString syncSettingsPath(const QString &booksFolder)
{
    return QDir(booksFolder).filePath(QStringLiteral("sync.ini"));
}

Result<SyncSettings> readSyncSettings(const QString &path)
{
    const QString operation = tr("Reading the sync settings");
    SyncSettings settings;
    // No file is not an error: the caller gets an empty address and a disabled sync.
    if (!QFileInfo::exists(path))
        return settings;
    QSettings file(path, QSettings::IniFormat);
    qtcompat::useUtf8(file);
    // Checked before the values are used, since an unreadable file would otherwise look like one
    // with nothing set.
    if (file.status() == QSettings::AccessError)
        return settingsFailure(operation, path, tr("The file cannot be read"));
    if (file.status() == QSettings::FormatError)
        return settingsFailure(operation, path, tr("The file is not in the INI format"), Failure::Cause::Damaged);
    const QString address = file.value(kUrlKey).toString().trimmed();
    if (!address.isEmpty()) {
        settings.url = QUrl(address);
        // An address typed without a scheme, such as "dav.example.org/x", parses as a relative URL
        // with an empty scheme and is refused here.
        if (!settings.url.isValid() || !isSyncScheme(settings.url)) {
            return settingsFailure(operation, path,
                                   tr("The sync address \"%1\" does not begin with http://, https:// or file://")
                                       .arg(QUrl(address).toDisplayString(QUrl::RemoveUserInfo)),
                                   Failure::Cause::Damaged);
        }
    }
    settings.user = file.value(kUserKey).toString();
    settings.enabled = file.value(kEnabledKey, false).toBool();
    return settings;
}

// QSettings writes through a temporary file renamed over the old one, as
// every whole-file write here does, and keeps the file's permissions.
Result<> writeSyncSettings(const QString &path, const SyncSettings &settings)
{
    QSettings file(path, QSettings::IniFormat);
    qtcompat::useUtf8(file);
    // Settings whose URL held a password read back without it, and so do not compare equal to
    // those written.
    file.setValue(kUrlKey, settings.url.toString(QUrl::RemovePassword));
    file.setValue(kUserKey, settings.user);
    file.setValue(kEnabledKey, settings.enabled);
    // Forces the write, so that status() reports its outcome.
    file.sync();
    if (file.status() != QSettings::NoError)
        return settingsFailure(tr("Writing the sync settings"), path, tr("The file cannot be written"));
    return Done();
}
