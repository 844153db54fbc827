#ifndef QUILLMERE_HTTPSESSION_H
#define QUILLMERE_HTTPSESSION_H

#include "common/failure.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <memory>

class QAuthenticator;
class QEventLoop;
class QNetworkAccessManager;
class QNetworkReply;

struct HttpRequest {
    QByteArray verb;
    QUrl url; // without user info: the credentials go through the challenge
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
};

struct HttpAnswer {
    int status = 0;
    QByteArray reasonPhrase;
    QByteArray body;
    QByteArray etag; // the ETag header as sent; empty if none
};

// Blocking HTTP exchanges for a worker thread, over one connection pool, so
// a sync run reuses its connection and its accepted credentials. Every
// answer that arrives whole is an HttpAnswer, whatever its status; a
// Failure means none did (no connection, an untrusted certificate, silence,
// a connection cut in the middle, a cancel). Its texts name the URL without
// user info, and never the password.
class HttpSession
{
    Q_DECLARE_TR_FUNCTIONS(HttpSession)
public:
    // `timeout`: how long a request may go without a byte passing.
    HttpSession(const QString &user, const QString &password, std::chrono::milliseconds timeout);
    ~HttpSession();
    HttpSession(const HttpSession &) = delete;
    HttpSession &operator=(const HttpSession &) = delete;

    Result<HttpAnswer> send(const HttpRequest &request);

    // Ends the exchange under way and refuses later ones; from any thread.
    void cancel();

private:
    QNetworkAccessManager &network();
    void answerChallenge(QNetworkReply *reply, QAuthenticator *authenticator) const;
    Result<HttpAnswer> waitFor(QNetworkReply *reply, const QUrl &url);
    Failure transportFailure(const QUrl &url, QNetworkReply *reply, const QStringList &certificateErrors) const;
    Failure failure(const QUrl &url, Failure::Cause cause, const QString &reason) const;

    const QString user;
    const QString password;
    const std::chrono::milliseconds timeout;
    std::unique_ptr<QNetworkAccessManager> manager;
    std::atomic<bool> cancelled{false};
    QMutex waitingLock;
    QEventLoop *waiting = nullptr; // the loop of the exchange under way
};

#endif
