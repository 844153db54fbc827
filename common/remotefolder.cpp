/*
 * Picks the folder implementation from the URL's scheme, and holds the shared rules for showing
 * URLs and accepting file names. A URL that fits neither kind is reported through shownUrl(), so
 * the failure text carries no credentials.
 */
#include "remotefolder.h"

#include "common/plainfolder.h"
#include "common/webdavfolder.h"

#include <QCoreApplication>

Result<std::unique_ptr<RemoteFolder>> openRemoteFolder(const QUrl &url, const RemoteAccess &access)
{
    const QString scheme = url.scheme().toLower();
    if ((scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty()) {
        RemoteAccess given = access;
        // User and password are replaced as a pair: with a user in access, the URL's password is
        // ignored, and without one, a password given alone is overwritten too.
        if (given.user.isEmpty()) {
            given.user = url.userName();
            given.password = url.password();
        }
        return std::unique_ptr<RemoteFolder>(std::make_unique<WebDavFolder>(url, given));
    }
    if (url.isLocalFile() && !url.toLocalFile().isEmpty())
        return std::unique_ptr<RemoteFolder>(std::make_unique<PlainFolder>(url.toLocalFile()));
    return Failure::during(QCoreApplication::translate("RemoteFolder", "Opening the sync folder"), shownUrl(url),
                           QCoreApplication::translate("RemoteFolder",
                                                       "The address must begin with http://, https:// or file://"));
}

QString shownUrl(const QUrl &url)
{
    return url.toDisplayString(QUrl::RemoveUserInfo | QUrl::PreferLocalFile);
}

bool isSyncFileName(const QString &name)
{
    // The leading dot test also refuses "." and "..", which name folders; the backslash is refused
    // because Windows takes it as a separator.
    return !name.isEmpty() && !name.startsWith(QLatin1Char('.')) && !name.contains(QLatin1Char('/')) &&
           !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

QString invalidNameReason(const QString &name)
{
    return QCoreApplication::translate("RemoteFolder", "Not the name of a file of the sync folder: \"%1\"").arg(name);
}
