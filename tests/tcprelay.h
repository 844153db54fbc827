#ifndef QUILLMERE_TCPRELAY_H
#define QUILLMERE_TCPRELAY_H

#include <QObject>
#include <QTcpServer>

#include <functional>

class QTcpSocket;

// Passes the connections made to a port of its own on to a server's port,
// counting what goes through, and cuts them at a chosen byte to show what
// a client and a server make of a transfer that stops halfway. It serves
// in the thread that made it, which a blocking client call keeps running.
class TcpRelay : public QObject
{
    Q_OBJECT
public:
    explicit TcpRelay(quint16 serverPort);

    quint16 port() const { return listener.serverPort(); }
    // The requests and answer bytes seen so far (a request counts at the end
    // of its request line).
    int requests() const { return requestLines; }
    qint64 bytesToClient() const { return answerBytes; }

    // After `bytes` more bytes towards the server: `then` once, and every
    // connection is cut.
    void cutAfter(qint64 bytes, std::function<void()> then);

private:
    void accept();
    void forwardToServer(QTcpSocket *client, QTcpSocket *server);
    void countRequests(const QByteArray &bytes);

    QTcpServer listener;
    quint16 serverPort;
    int requestLines = 0;
    qint64 answerBytes = 0;
    QByteArray tail; // the end of what went to the server, for a request line cut in two
    qint64 cutIn = -1;
    std::function<void()> atCut;
};

#endif
