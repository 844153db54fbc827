/*
 * Gives the sync tests one interface over a WebDAV server and a plain folder. Files are opened as
 * a client would with open(), and looked at behind its back with diskPath() and onDisk().
 */
#include "synctransport.h"

#include <QDir>
#include <QFile>
#include <QtTest>

SyncTransport::SyncTransport(const QString &kind, const WebDavServer::Options &options)
    : webdav(kind == QLatin1String("webdav"))
{
    if (!webdav) {
        QDir(dir.path()).mkpath(QStringLiteral("sync"));
        return;
    }
    server = std::make_unique<WebDavServer>(options);
    problem = server->start();
    if (problem.isEmpty()) {
        QDir().mkpath(server->documentPath(QStringLiteral("sync")));
        // The relay needs the port of a running server. After a failed start there is none, so a
        // test checks `problem` before it calls open().
        relay = std::make_unique<TcpRelay>(server->port());
    }
}

std::unique_ptr<RemoteFolder> SyncTransport::open(const QString &folder, const RemoteAccess &access) const
{
    // WebDAV traffic goes to the relay's port, not the server's, so that it is counted and can be
    // cut.
    const QUrl url = webdav ? QUrl(QStringLiteral("http://127.0.0.1:%1/%2").arg(relay->port()).arg(folder))
                            : QUrl::fromLocalFile(dir.filePath(folder));
    Result<std::unique_ptr<RemoteFolder>> opened = openRemoteFolder(url, access);
    return opened ? std::move(opened).value() : nullptr;
}

QString SyncTransport::diskPath(const QString &relative) const
{
    return webdav ? server->documentPath(relative) : dir.filePath(relative);
}

QByteArray SyncTransport::onDisk(const QString &relative) const
{
    QFile file(diskPath(relative));
    // A file that cannot be opened reads the same as an empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void addTransports()
{
    QTest::addColumn<QString>("transport");
    QTest::newRow("webdav") << QStringLiteral("webdav");
    QTest::newRow("plain folder") << QStringLiteral("folder");
}
