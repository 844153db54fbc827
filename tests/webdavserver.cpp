/*
 * Runs a real lighttpd with WebDAV on the loopback address for tests. start() picks a free port,
 * writes the configuration, launches the server under a watching shell and polls until the port
 * accepts a connection, with a new port on each of up to five tries. The temporary folder holds
 * the configuration, users, error log and served files, and lasts as long as the object. stop()
 * kills the whole process group, and the destructor calls it; url() is of use only after start()
 * has succeeded, since the port is stored then.
 */
#include "webdavserver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <csignal>

namespace {

// Debian's module folder; the server is found where the system keeps it.
const QString kWebDavModule = QStringLiteral("/usr/lib/lighttpd/mod_webdav.so");

// The search path comes first; /usr/sbin is tried after it, as an ordinary user's path often lacks
// it. Empty when neither has the program.
QString program()
{
    const QString found = QStandardPaths::findExecutable(QStringLiteral("lighttpd"));
    return found.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("lighttpd"), {QStringLiteral("/usr/sbin")})
                           : found;
}

// Starts the server in the background, then waits for the end of its
// standard input: the test closes it, or dies.
const QString kWatchdog = QStringLiteral("\"$0\" -D -f \"$1\" </dev/null & server=$!\n"
                                         "read -r _\n"
                                         "kill -9 $server 2>/dev/null\n"
                                         "wait\n");

quint16 freePort()
{
    // Port 0 lets the system choose. The probe closes on return, which frees the port for the
    // server.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

bool answers(quint16 port)
{
    // A connection shows only that something listens on the port; no request is sent.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(200);
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // A short write counts as a failure too.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

} // namespace

WebDavServer::WebDavServer(const Options &options) : options(options)
{
    // The configuration names both folders. They exist before start(), so a test can put documents
    // in place first.
    QDir(dir.path()).mkpath(QStringLiteral("root"));
    QDir(dir.path()).mkpath(QStringLiteral("upload"));
}

WebDavServer::~WebDavServer()
{
    stop();
}

QUrl WebDavServer::url(const QString &path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1/%2").arg(serverPort).arg(path));
}

QString WebDavServer::documentPath(const QString &relative) const
{
    return dir.filePath(QStringLiteral("root/") + relative);
}

QString WebDavServer::writeConfig(quint16 port) const
{
    QString config = QStringLiteral(
        "server.modules = ( \"mod_auth\", \"mod_authn_file\", \"mod_webdav\" )\n"
        "server.document-root = \"%1/root\"\n"
        "server.upload-dirs = ( \"%1/upload\" )\n"
        "server.errorlog = \"%1/error.log\"\n"
        "server.bind = \"127.0.0.1\"\n"
        "server.port = %2\n"
        "webdav.activate = \"enable\"\n"
        "webdav.is-readonly = \"disable\"\n")
        .arg(dir.path()).arg(port);
    // The empty key matches any file name.
    if (options.typesForAll)
        config += QStringLiteral("mimetype.assign = ( \"\" => \"application/octet-stream\" )\n");
    if (options.auth != Auth::None) {
        // The plain back end serves Basic and Digest alike.
        config += QStringLiteral("auth.backend = \"plain\"\n"
                                 "auth.backend.plain.userfile = \"%1/users\"\n"
                                 "auth.require = ( \"/\" => ( \"method\" => \"%2\", \"realm\" => \"Quillmere test\","
                                 " \"require\" => \"valid-user\" ) )\n")
                      .arg(dir.path(), options.auth == Auth::Basic ? QStringLiteral("basic") : QStringLiteral("digest"));
    }
    const QString path = dir.filePath(QStringLiteral("lighttpd.conf"));
    // One line of "user:password", the form the plain back end reads. It is written even without
    // authentication, when no setting refers to it.
    const QByteArray users = (options.user + QLatin1Char(':') + options.password + QLatin1Char('\n')).toUtf8();
    if (!writeFile(path, config.toUtf8()) || !writeFile(dir.filePath(QStringLiteral("users")), users))
        return QString();
    return path;
}

QString WebDavServer::start()
{
    const QString server = program();
    if (server.isEmpty() || !QFileInfo::exists(kWebDavModule))
        return QStringLiteral("lighttpd with mod_webdav is not installed (scripts/setup.sh test installs it)");
    // A port found free may be taken before the server binds it: a few tries.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const quint16 port = freePort();
        const QString config = writeConfig(port);
        if (config.isEmpty())
            return QStringLiteral("cannot write the server's configuration");
        // setsid: the server and its shell form a process group of their own.
        process.start(QStringLiteral("setsid"), {QStringLiteral("sh"), QStringLiteral("-c"), kWatchdog, server, config});
        if (!process.waitForStarted())
            return QStringLiteral("cannot start setsid: %1").arg(process.errorString());
        QElapsedTimer waited;
        waited.start();
        // Ends early if the shell exits, else after ten seconds. stop() then clears the group
        // away, so the next try can reuse the process object.
        while (process.state() == QProcess::Running && waited.elapsed() < 10000) {
            if (answers(port)) {
                serverPort = port;
                return QString();
            }
            QThread::msleep(20);
        }
        stop();
    }
    // After the last try the server's own log gives the reason.
    QFile log(dir.filePath(QStringLiteral("error.log")));
    log.open(QIODevice::ReadOnly);
    return QStringLiteral("lighttpd did not start: %1").arg(QString::fromUtf8(log.readAll()));
}

void WebDavServer::stop()
{
    // Needed before the kill: without a running process the id is 0, and the signal would go to
    // the test's own process group. With setsid the id is also the group's, so its negative
    // reaches shell and server together.
    if (process.state() == QProcess::NotRunning)
        return;
    ::kill(-pid_t(process.processId()), SIGKILL);
    // Waits for the exit to be noticed, so that the object can be started again.
    process.waitForFinished(5000);
}
