#ifndef QUILLMERE_SYNCTRANSPORT_H
#define QUILLMERE_SYNCTRANSPORT_H

#include "common/remotefolder.h"
#include "tcprelay.h"
#include "webdavserver.h"

#include <QTemporaryDir>

#include <memory>

// A sync folder on one of the two transports, in a temporary folder of its
// own: a real WebDAV server (reached through a relay that counts and can
// cut) or a plain folder. `kind` is "webdav" or "folder"; "sync/" is made.
class SyncTransport
{
public:
    explicit SyncTransport(const QString &kind, const WebDavServer::Options &options = WebDavServer::Options());

    QString problem; // why the server did not start; empty when it did

    std::unique_ptr<RemoteFolder> open(const QString &folder = QStringLiteral("sync/"),
                                       const RemoteAccess &access = RemoteAccess()) const;
    // Where the server keeps `relative` on its disk.
    QString diskPath(const QString &relative) const;
    QByteArray onDisk(const QString &relative) const;
    TcpRelay *counter() const { return relay.get(); }
    WebDavServer *webDavServer() const { return server.get(); }

private:
    bool webdav;
    QTemporaryDir dir;
    std::unique_ptr<WebDavServer> server;
    std::unique_ptr<TcpRelay> relay;
};

// The "transport" column of a test table: a row for each kind.
void addTransports();

// The user and password the test server asks for.
inline const QString kUser = QStringLiteral("anna");
inline const QString kSecret = QStringLiteral("s3cret-pw");

// The failure's message, or nothing for a success.
template <typename T>
QString problemOf(const Result<T> &result)
{
    return result ? QString() : result.failure().message();
}

#endif
