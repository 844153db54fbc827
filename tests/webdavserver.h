#ifndef QUILLMERE_WEBDAVSERVER_H
#define QUILLMERE_WEBDAVSERVER_H

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

// Debian's lighttpd with mod_webdav on 127.0.0.1 at a free port, with its
// configuration, document root and user file in a temporary folder of its
// own. It runs in a process group of its own under a small shell that reads
// the test's pipe: when the test ends, even by a crash, the pipe closes and
// the shell kills the server, so none is left behind.
class WebDavServer
{
public:
    enum class Auth { None, Basic, Digest };
    struct Options {
        Auth auth = Auth::None;
        QString user;
        QString password;
        // lighttpd sends ETag and Last-Modified on a GET only for a file
        // whose type it knows; this gives every file one.
        bool typesForAll = true;
    };

    explicit WebDavServer(const Options &options);
    WebDavServer() : WebDavServer(Options()) {}
    ~WebDavServer();
    WebDavServer(const WebDavServer &) = delete;
    WebDavServer &operator=(const WebDavServer &) = delete;

    // Starts the server and waits until it answers. Empty when it runs, else
    // why it does not.
    QString start();
    // Kills the server at once, as a crash or a power cut would.
    void stop();

    quint16 port() const { return serverPort; }
    // http://127.0.0.1:<port>/<path>
    QUrl url(const QString &path) const;
    // The folder the server serves; `relative` inside it.
    QString documentPath(const QString &relative = QString()) const;

private:
    QString writeConfig(quint16 port) const;

    Options options;
    QTemporaryDir dir;
    QProcess process;
    quint16 serverPort = 0;
};

#endif
