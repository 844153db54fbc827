/*
 * Collects what arrives on each connection until a whole request is there, hands it to the test's
 * handler and writes back the bytes the handler chose. Unfinished input is stored on the socket
 * itself, so connections do not mix. A certificate, once set, turns both new connections and the
 * addresses from url() to TLS. Handlers run inside readFrom(), in the server's thread.
 */
#include "fakehttpserver.h"

#include <QSslSocket>
#include <QTcpSocket>

namespace {

// Name of the socket property that holds bytes of a request still incomplete.
const char *const kPending = "pendingBytes";

// One request out of `buffer` once all of it has come; false before.
bool takeRequest(QByteArray &buffer, FakeHttpServer::Request *request)
{
    const int headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return false;
    // Splitting at the newline leaves a carriage return on each line, which trimmed() takes off
    // below.
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    QMap<QByteArray, QByteArray> headers;
    for (int i = 1; i < lines.size(); ++i) {
        const int colon = lines.at(i).indexOf(':');
        if (colon > 0)
            headers.insert(lines.at(i).left(colon).trimmed().toLower(), lines.at(i).mid(colon + 1).trimmed());
    }
    const int length = headers.value("content-length", "0").toInt();
    // The 4 is the blank line's own bytes: with headers ending at 50 and a body of 10, the request
    // needs 64 bytes.
    if (buffer.size() < headerEnd + 4 + length)
        return false;
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    request->method = requestLine.value(0);
    request->path = QUrl::fromPercentEncoding(requestLine.value(1));
    request->headers = headers;
    request->body = buffer.mid(headerEnd + 4, length);
    // What stays in the buffer is the start of the next request on the same connection.
    buffer.remove(0, headerEnd + 4 + length);
    return true;
}

} // namespace

FakeHttpServer::FakeHttpServer(Handler handler) : handler(std::move(handler))
{
    connect(this, &QTcpServer::newConnection, this, &FakeHttpServer::serve);
}

void FakeHttpServer::useTls(const QSslCertificate &tlsCertificate, const QSslKey &tlsKey)
{
    certificate = tlsCertificate;
    key = tlsKey;
}

bool FakeHttpServer::listen()
{
    // Port 0 lets the system pick a free one, so url() is of use only after this call.
    return QTcpServer::listen(QHostAddress::LocalHost, 0);
}

QUrl FakeHttpServer::url(const QString &path, const QString &userInfo) const
{
    QUrl url;
    url.setScheme(certificate.isNull() ? QStringLiteral("http") : QStringLiteral("https"));
    url.setUserInfo(userInfo);
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(serverPort());
    url.setPath(QLatin1Char('/') + path);
    return url;
}

QByteArray FakeHttpServer::answer(int status, const QByteArray &reason, const QList<QByteArray> &headers,
                                  const QByteArray &body)
{
    QByteArray bytes = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n";
    for (const QByteArray &header : headers)
        bytes += header + "\r\n";
    bytes += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    return bytes;
}

void FakeHttpServer::incomingConnection(qintptr descriptor)
{
    if (certificate.isNull()) {
        QTcpServer::incomingConnection(descriptor);
        return;
    }
    auto *socket = new QSslSocket(this);
    socket->setSocketDescriptor(descriptor);
    socket->setLocalCertificate(certificate);
    socket->setPrivateKey(key);
    socket->startServerEncryption();
    // An override has to queue its socket itself, or nextPendingConnection() in serve() would not
    // hand it out.
    addPendingConnection(socket);
}

void FakeHttpServer::serve()
{
    while (QTcpSocket *socket = nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void FakeHttpServer::readFrom(QTcpSocket *socket)
{
    QByteArray buffer = socket->property(kPending).toByteArray() + socket->readAll();
    Request request;
    while (takeRequest(buffer, &request)) {
        ++requestCount;
        const Answer answer = handler(request);
        // A silent request is counted but its connection stays open, so the client is left
        // waiting.
        if (answer.silent)
            continue;
        socket->write(answer.bytes);
        if (answer.close) {
            socket->flush();
            socket->disconnectFromHost();
            // Requests behind this one in the buffer are dropped with the connection.
            return;
        }
    }
    socket->setProperty(kPending, buffer);
}
