#ifndef QUILLMERE_FAKEHTTPSERVER_H
#define QUILLMERE_FAKEHTTPSERVER_H

#include <QByteArray>
#include <QMap>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>
#include <QUrl>

#include <functional>

// An HTTP/1.1 server in the test's own thread, for what a real server does
// not do on demand: no answer at all, an answer cut short, a status of our
// choice, entity tags spelled the odd ways some servers spell them, a
// certificate nobody trusts.
class FakeHttpServer : public QTcpServer
{
    Q_OBJECT
public:
    struct Request {
        QByteArray method;
        QString path; // decoded
        QMap<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
    };
    struct Answer {
        QByteArray bytes;   // status line, headers and body as sent
        bool silent = false; // send nothing, ever
        bool close = false;  // close the connection once sent
    };
    using Handler = std::function<Answer(const Request &)>;

    explicit FakeHttpServer(Handler handler);

    // Serves over TLS with this certificate (listen() afterwards).
    void useTls(const QSslCertificate &certificate, const QSslKey &key);
    bool listen();
    QUrl url(const QString &path, const QString &userInfo = QString()) const;
    int requests() const { return requestCount; }

    // An answer with this status, headers and body.
    static QByteArray answer(int status, const QByteArray &reason, const QList<QByteArray> &headers = {},
                             const QByteArray &body = QByteArray());

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void serve();
    void readFrom(QTcpSocket *socket);

    Handler handler;
    QSslCertificate certificate;
    QSslKey key;
    int requestCount = 0;
};

#endif
