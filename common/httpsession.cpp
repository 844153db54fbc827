#include "httpsession.h"

#include "common/remotefolder.h"

#include <QAuthenticator>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslError>
#include <QThread>
#include <QTimer>

namespace {

// The sync's files are small; a larger answer is not one of ours, and is
// not kept in memory.
constexpr qint64 kLargestAnswer = 256 * 1024 * 1024;

const char *const kCredentialsGiven = "quillmereCredentialsGiven";

// The errors of the connection itself, as opposed to an HTTP status, which
// Qt reports as an error too.
bool isTransportError(QNetworkReply::NetworkError error)
{
    return (error > QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied) ||
           error == QNetworkReply::ProtocolUnknownError || error == QNetworkReply::ProtocolFailure;
}

} // namespace

HttpSession::HttpSession(const QString &user, const QString &password, std::chrono::milliseconds timeout)
    : user(user), password(password), timeout(timeout)
{
}

// A manager is deleted by its own thread: the session may end in another.
HttpSession::~HttpSession()
{
    if (manager && manager->thread() != QThread::currentThread())
        manager.release()->deleteLater();
}

// A session may pass from one worker thread to another between sync runs;
// the manager belongs to the thread that made it, so each thread gets one
// of its own, and the old one is deleted by its thread.
QNetworkAccessManager &HttpSession::network()
{
    if (manager && manager->thread() != QThread::currentThread())
        manager.release()->deleteLater();
    if (!manager) {
        manager = std::make_unique<QNetworkAccessManager>();
        QObject::connect(manager.get(), &QNetworkAccessManager::authenticationRequired, manager.get(),
                         [this](QNetworkReply *reply, QAuthenticator *authenticator) {
                             answerChallenge(reply, authenticator);
                         });
    }
    return *manager;
}

// Basic and Digest alike: the credentials go once per request. Asked again,
// the server refused them, and the request ends with its 401 instead of
// trying the same password forever.
void HttpSession::answerChallenge(QNetworkReply *reply, QAuthenticator *authenticator) const
{
    if (user.isEmpty() || reply->property(kCredentialsGiven).toBool())
        return;
    reply->setProperty(kCredentialsGiven, true);
    authenticator->setUser(user);
    authenticator->setPassword(password);
}

Result<HttpAnswer> HttpSession::send(const HttpRequest &request)
{
    if (cancelled)
        return failure(request.url, Failure::Cause::Cancelled, tr("The sync was stopped"));
    QNetworkRequest message(request.url);
    // A redirected upload would need its body again; the folder's address is
    // the user's to correct.
    message.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    message.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    // The bytes as stored: a compressed answer may come with a tag of its
    // own, and would be decompressed in memory for nothing.
    message.setRawHeader("Accept-Encoding", "identity");
    for (const auto &header : request.headers)
        message.setRawHeader(header.first, header.second);
    QNetworkReply *reply = request.body.isEmpty()
                               ? network().sendCustomRequest(message, request.verb)
                               : network().sendCustomRequest(message, request.verb, request.body);
    const std::unique_ptr<QNetworkReply> owned(reply);
    return waitFor(reply, request.url);
}

Result<HttpAnswer> HttpSession::waitFor(QNetworkReply *reply, const QUrl &url)
{
    QEventLoop loop;
    QTimer silence;
    silence.setSingleShot(true);
    silence.setInterval(int(timeout.count()));
    bool tooLarge = false;
    QStringList certificateErrors;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(&silence, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(reply, &QNetworkReply::uploadProgress, &loop, [&] { silence.start(); });
    QObject::connect(reply, &QNetworkReply::downloadProgress, &loop, [&](qint64 received) {
        silence.start();
        if (received > kLargestAnswer) {
            tooLarge = true;
            loop.quit();
        }
    });
    // The errors are kept to be shown; they are never ignored.
    QObject::connect(reply, &QNetworkReply::sslErrors, &loop, [&](const QList<QSslError> &errors) {
        for (const QSslError &error : errors)
            certificateErrors.append(error.errorString());
    });
    {
        QMutexLocker lock(&waitingLock);
        waiting = &loop;
    }
    if (!cancelled && !reply->isFinished()) {
        silence.start();
        loop.exec();
    }
    {
        QMutexLocker lock(&waitingLock);
        waiting = nullptr;
    }
    // Unfinished: stopped, too large, or else silent for too long.
    if (!reply->isFinished()) {
        QObject::disconnect(reply, nullptr, &loop, nullptr);
        reply->abort();
        if (cancelled)
            return failure(url, Failure::Cause::Cancelled, tr("The sync was stopped"));
        if (tooLarge)
            return failure(url, Failure::Cause::Other, tr("The server's answer is larger than any file of the sync"));
        return failure(url, Failure::Cause::TimedOut,
                       tr("The server did not answer within %1 s").arg(double(timeout.count()) / 1000));
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (isTransportError(reply->error()) || status == 0)
        return transportFailure(url, reply, certificateErrors);
    HttpAnswer answer;
    answer.status = status;
    answer.reasonPhrase = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray();
    answer.body = reply->readAll();
    answer.etag = reply->rawHeader("ETag");
    return answer;
}

Failure HttpSession::transportFailure(const QUrl &url, QNetworkReply *reply, const QStringList &certificateErrors) const
{
    using Cause = Failure::Cause;
    switch (reply->error()) {
    case QNetworkReply::ConnectionRefusedError:
        return failure(url, Cause::Unreachable, tr("The server refused the connection"));
    case QNetworkReply::HostNotFoundError:
        return failure(url, Cause::Unreachable, tr("No server by that name was found"));
    case QNetworkReply::RemoteHostClosedError:
        return failure(url, Cause::Unreachable, tr("The server closed the connection before its answer was complete"));
    case QNetworkReply::TimeoutError:
        return failure(url, Cause::TimedOut, tr("The server did not answer in time"));
    case QNetworkReply::SslHandshakeFailedError:
        if (!certificateErrors.isEmpty()) {
            return failure(url, Cause::Untrusted,
                           tr("The server's certificate is not trusted: %1").arg(certificateErrors.join(QStringLiteral("; "))));
        }
        return failure(url, Cause::Other, tr("The secure connection failed: %1").arg(reply->errorString()));
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
        return failure(url, Cause::Unreachable, tr("The network is not reachable: %1").arg(reply->errorString()));
    default:
        return failure(url, Cause::Other, tr("The exchange with the server failed: %1").arg(reply->errorString()));
    }
}

Failure HttpSession::failure(const QUrl &url, Failure::Cause cause, const QString &reason) const
{
    Failure failure;
    failure.file = shownUrl(url);
    failure.reason = reason;
    failure.cause = cause;
    return failure;
}

void HttpSession::cancel()
{
    cancelled = true;
    QMutexLocker lock(&waitingLock);
    if (waiting)
        QMetaObject::invokeMethod(waiting, &QEventLoop::quit, Qt::QueuedConnection);
}
