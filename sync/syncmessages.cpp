/*
 * Puts the state and the failures of a sync into translated sentences. The texts are built from
 * the arguments and the user's locale, and nothing is kept between calls.
 */
#include "sync/syncmessages.h"

#include <QLocale>

// One file has a text of its own; 0 takes the plural, "0 files".
QString SyncMessages::connected(int files)
{
    return files == 1 ? tr("Connected: 1 file on the server") : tr("Connected: %1 files on the server").arg(files);
}

QString SyncMessages::failure(const Failure &failure, const QString &location)
{
    QString cause;
    // There is no default, so a compiler can warn of a cause left without a text. Each text needs
    // its %1 for the location.
    switch (failure.cause) {
    case Failure::Cause::Unauthorized: cause = tr("The server %1 refused the user name or password."); break;
    case Failure::Cause::NotFound: cause = tr("The folder %1 does not exist."); break;
    case Failure::Cause::StorageFull: cause = tr("There is no room left at %1."); break;
    case Failure::Cause::Untrusted:
        cause = tr("The certificate of %1 is not trusted, so nothing was sent to it.");
        break;
    case Failure::Cause::Unreachable: cause = tr("%1 cannot be reached (no network, or nothing answers there)."); break;
    case Failure::Cause::TimedOut: cause = tr("%1 stopped answering."); break;
    case Failure::Cause::Damaged:
    case Failure::Cause::Foreign:
        cause = tr("A file at %1 is damaged or not of this program; it was not merged and nothing here changed.");
        break;
    case Failure::Cause::Cancelled:
    case Failure::Cause::Other: cause = tr("Syncing with %1 failed."); break;
    }
    // The details are appended after arg(), so a "%1" inside them stays as it is.
    return cause.arg(location) + QLatin1Char('\n') + failure.message();
}

QString SyncMessages::running()
{
    return tr("Syncing...");
}

QString SyncMessages::lastSynced(const QDateTime &when)
{
    // The time of day alone is shown, without the date.
    return tr("Synced at %1").arg(QLocale().toString(when.time(), QLocale::ShortFormat));
}

QString SyncMessages::lastFailed(const QDateTime &when)
{
    return tr("Sync failed at %1").arg(QLocale().toString(when.time(), QLocale::ShortFormat));
}
