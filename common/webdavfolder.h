#ifndef QUILLMERE_WEBDAVFOLDER_H
#define QUILLMERE_WEBDAVFOLDER_H

#include "common/davxml.h"
#include "common/httpsession.h"
#include "common/remotefolder.h"

#include <QCoreApplication>

#include <optional>

// The sync folder on a WebDAV server (RFC 4918): PROPFIND lists it, GET
// fetches, PUT stores, MKCOL creates. Every PUT is conditional: If-Match on
// the version the caller fetched, If-None-Match: * for a new file, so a
// file someone else wrote in the meantime is never overwritten.
//
// A PUT must leave the server's file as it was or wholly new. The servers
// this is tested with (lighttpd's mod_webdav; Apache's mod_dav_fs does the
// same) write the body to a temporary file and rename it over the old one
// once all of it has arrived, and drop it when the connection breaks first.
// A server that wrote in place could show a partial file; nothing on this
// side can prevent that.
class WebDavFolder : public RemoteFolder
{
    Q_DECLARE_TR_FUNCTIONS(WebDavFolder)
public:
    // `folder`: http:// or https://; a user name in it is not used (see
    // openRemoteFolder()).
    WebDavFolder(const QUrl &folder, const RemoteAccess &access);

    Result<QList<RemoteFile>> list() override;
    Result<Fetched> fetch(const QString &name, const QByteArray &knownEtag = QByteArray()) override;
    Result<Stored> store(const QString &name, const QByteArray &bytes, const QByteArray &expectedEtag) override;
    Result<> createFolder() override;
    void cancel() override;
    QString location() const override;

private:
    Result<HttpAnswer> exchange(HttpRequest request, const QString &operation);
    Failure statusFailure(const HttpAnswer &answer, const QUrl &url, const QString &operation) const;
    Failure named(Failure failure, const QString &operation) const;
    QUrl fileUrl(const QString &name) const;
    Result<std::optional<DavEntry>> stateOf(const QString &name, const QString &operation);
    Result<Fetched> fetchBetweenListings(const QString &name, const QByteArray &knownEtag, const QString &operation);
    Result<Stored> putIf(const QString &name, const QByteArray &bytes, const QPair<QByteArray, QByteArray> &condition,
                         const QByteArray &expectedEtag, bool lastTry, const QString &operation);
    Result<Stored> afterRefusal(const QString &name, const QByteArray &bytes, const QByteArray &expectedEtag,
                                bool lastTry, const QString &operation);
    Result<Stored> written(const QString &name, const HttpAnswer &answer, qint64 size, const QString &operation);
    Result<> makeFolder(const QUrl &url, int levelsAbove);

    QUrl folderUrl; // ends in "/", no user info
    HttpSession session;
    // Set once a GET came without an ETag: the versions then come from
    // PROPFIND (lighttpd sends no ETag for a type it does not know).
    bool getGivesNoTags = false;
};

#endif
