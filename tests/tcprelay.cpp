/*
 * Pairs each client connection with one of its own to the server and copies bytes both ways. Bytes
 * towards the server pass through forwardToServer(), which counts requests and makes the cut;
 * answers are only counted.
 */
#include "tcprelay.h"

#include <QTcpSocket>

#include <utility>

namespace {
const QByteArray kRequestLineEnd = QByteArrayLiteral(" HTTP/1.1\r\n");
}

TcpRelay::TcpRelay(quint16 serverPort) : serverPort(serverPort)
{
    connect(&listener, &QTcpServer::newConnection, this, &TcpRelay::accept);
    listener.listen(QHostAddress::LocalHost, 0);
}

void TcpRelay::cutAfter(qint64 bytes, std::function<void()> then)
{
    cutIn = bytes;
    atCut = std::move(then);
}

void TcpRelay::accept()
{
    while (QTcpSocket *client = listener.nextPendingConnection()) {
        // The server side is a child of the client socket, so deleting the client frees both.
        auto *server = new QTcpSocket(client);
        server->connectToHost(QHostAddress::LocalHost, serverPort);
        connect(client, &QTcpSocket::readyRead, this, [this, client, server] { forwardToServer(client, server); });
        connect(server, &QTcpSocket::readyRead, this, [this, client, server] {
            const QByteArray bytes = server->readAll();
            answerBytes += bytes.size();
            client->write(bytes);
        });
        connect(server, &QTcpSocket::disconnected, client, &QTcpSocket::disconnectFromHost);
        // A server that is gone (stopped by a cut) refuses the connection:
        // the client hears so at once instead of waiting on silence.
        connect(server, &QTcpSocket::errorOccurred, client, [client, server] {
            if (server->state() != QAbstractSocket::ConnectedState)
                client->abort();
        });
        connect(client, &QTcpSocket::disconnected, server, &QTcpSocket::disconnectFromHost);
        connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
    }
}

void TcpRelay::forwardToServer(QTcpSocket *client, QTcpSocket *server)
{
    QByteArray bytes = client->readAll();
    // The countdown runs over chunks: with 100 to go, a chunk of 60 leaves 40, and of a next chunk
    // of 70 only 40 bytes pass before the cut.
    const bool cutting = cutIn >= 0 && bytes.size() >= cutIn;
    if (cutting)
        bytes.truncate(int(cutIn));
    else if (cutIn >= 0)
        cutIn -= bytes.size();
    countRequests(bytes);
    server->write(bytes);
    if (!cutting)
        return;
    // abort() throws away unsent bytes, so they are pushed out first.
    server->flush();
    cutIn = -1;
    // Disarmed before the call, so that the callback runs once and may itself set a new cut.
    if (atCut)
        std::exchange(atCut, nullptr)();
    server->abort();
    client->abort();
}

void TcpRelay::countRequests(const QByteArray &bytes)
{
    const QByteArray seen = tail + bytes;
    requestLines += seen.count(kRequestLineEnd);
    // One byte shorter than the marker: a marker split between chunks is found, and one already
    // counted is not counted again.
    tail = seen.right(kRequestLineEnd.size() - 1);
}
