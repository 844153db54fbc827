#include "webdavfolder.h"

#include "common/entitytag.h"

namespace {

bool isSuccess(int status)
{
    return status >= 200 && status < 300;
}

QUrl asFolder(QUrl url)
{
    url.setUserInfo(QString());
    if (!url.path().endsWith(QLatin1Char('/')))
        url.setPath(url.path() + QLatin1Char('/'));
    return url;
}

// The last segment of a decoded path, "/dav/sync/a.ini" -> "a.ini".
QString lastSegment(const QString &path)
{
    return path.section(QLatin1Char('/'), -1, -1, QString::SectionSkipEmpty);
}

HttpRequest propfind(const QUrl &url, const char *depth)
{
    return HttpRequest{"PROPFIND", url,
                       {{"Depth", depth}, {"Content-Type", "application/xml; charset=utf-8"}},
                       propfindRequest()};
}

using Header = QPair<QByteArray, QByteArray>;

} // namespace

WebDavFolder::WebDavFolder(const QUrl &folder, const RemoteAccess &access)
    : folderUrl(asFolder(folder)), session(access.user, access.password, access.timeout)
{
}

QString WebDavFolder::location() const
{
    return shownUrl(folderUrl);
}

void WebDavFolder::cancel()
{
    session.cancel();
}

QUrl WebDavFolder::fileUrl(const QString &name) const
{
    QUrl url = folderUrl;
    url.setPath(folderUrl.path(QUrl::FullyDecoded) + name, QUrl::DecodedMode);
    return url;
}

Failure WebDavFolder::named(Failure failure, const QString &operation) const
{
    failure.operation = operation;
    failure.shown = Failure::Shown::Operation;
    failure.namesFile = true;
    if (failure.file.isEmpty())
        failure.file = location();
    return failure;
}

Result<HttpAnswer> WebDavFolder::exchange(HttpRequest request, const QString &operation)
{
    Result<HttpAnswer> answer = session.send(request);
    if (!answer)
        return named(answer.failure(), operation);
    return answer;
}

Failure WebDavFolder::statusFailure(const HttpAnswer &answer, const QUrl &url, const QString &operation) const
{
    const int status = answer.status;
    const auto failed = [&](Failure::Cause cause, const QString &reason) {
        return Failure::during(operation, shownUrl(url), reason, cause);
    };
    switch (status) {
    case 401:
        return failed(Failure::Cause::Unauthorized, tr("The server refused the user name or password (%1)").arg(status));
    case 403:
        return failed(Failure::Cause::Unauthorized, tr("The server refuses this user access (%1)").arg(status));
    case 404:
    case 409: // a PUT or MKCOL whose parent folder is missing
    case 410:
        return failed(Failure::Cause::NotFound, tr("The folder does not exist on the server (%1)").arg(status));
    case 507:
        return failed(Failure::Cause::StorageFull, tr("The server has no room left (%1)").arg(status));
    default:
        return failed(Failure::Cause::Other,
                      tr("The server answered %1 %2").arg(status).arg(QString::fromLatin1(answer.reasonPhrase)));
    }
}

Result<QList<RemoteFile>> WebDavFolder::list()
{
    const QString operation = tr("Listing the sync folder");
    const Result<HttpAnswer> answer = exchange(propfind(folderUrl, "1"), operation);
    if (!answer)
        return answer.failure();
    if (answer->status != 207)
        return statusFailure(*answer, folderUrl, operation);
    const Result<QList<DavEntry>> entries = readMultistatus(answer->body);
    if (!entries)
        return named(entries.failure(), operation);
    QList<RemoteFile> files;
    for (const DavEntry &entry : *entries) {
        const QString name = lastSegment(entry.path);
        if (entry.collection || !isSyncFileName(name))
            continue;
        files.append(RemoteFile{name, normalisedEtag(entry.etag), entry.size, entry.lastModified});
    }
    return files;
}

// What the server holds as `name` now (PROPFIND, depth 0): nothing when it
// has no such file.
Result<std::optional<DavEntry>> WebDavFolder::stateOf(const QString &name, const QString &operation)
{
    const Result<HttpAnswer> answer = exchange(propfind(fileUrl(name), "0"), operation);
    if (!answer)
        return answer.failure();
    if (answer->status == 404 || answer->status == 410)
        return std::optional<DavEntry>();
    if (answer->status != 207)
        return statusFailure(*answer, fileUrl(name), operation);
    const Result<QList<DavEntry>> entries = readMultistatus(answer->body);
    if (!entries)
        return named(entries.failure(), operation);
    if (entries->isEmpty() || entries->first().collection)
        return std::optional<DavEntry>();
    return std::optional<DavEntry>(entries->first());
}

Result<Fetched> WebDavFolder::fetch(const QString &name, const QByteArray &knownEtag)
{
    const QString operation = tr("Downloading %1").arg(name);
    if (!isSyncFileName(name))
        return Failure::during(operation, location(), invalidNameReason(name));
    if (getGivesNoTags)
        return fetchBetweenListings(name, knownEtag, operation);
    HttpRequest get{"GET", fileUrl(name), {}, {}};
    if (!knownEtag.isEmpty())
        get.headers.append({"If-None-Match", knownEtag});
    const Result<HttpAnswer> answer = exchange(get, operation);
    if (!answer)
        return answer.failure();
    if (answer->status == 304)
        return Fetched{Fetched::Outcome::Unchanged, {}, knownEtag};
    if (answer->status == 404 || answer->status == 410)
        return Fetched{Fetched::Outcome::Missing, {}, {}};
    if (!isSuccess(answer->status))
        return statusFailure(*answer, fileUrl(name), operation);
    const QByteArray etag = normalisedEtag(answer->etag);
    if (!etag.isEmpty())
        return Fetched{Fetched::Outcome::Changed, answer->body, etag};
    getGivesNoTags = true;
    return fetchBetweenListings(name, knownEtag, operation);
}

// For a server whose GET gives no ETag: the version from a PROPFIND before
// the GET, and the bytes kept only when a PROPFIND after it names the same
// version. Two tries: a file that changes under both is left to the next run.
Result<Fetched> WebDavFolder::fetchBetweenListings(const QString &name, const QByteArray &knownEtag,
                                                   const QString &operation)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        const Result<std::optional<DavEntry>> before = stateOf(name, operation);
        if (!before)
            return before.failure();
        if (!before->has_value())
            return Fetched{Fetched::Outcome::Missing, {}, {}};
        const QByteArray etag = normalisedEtag((*before)->etag);
        if (etag.isEmpty())
            return Failure::during(operation, shownUrl(fileUrl(name)), tr("The server does not give the versions of its files"));
        if (etag == knownEtag)
            return Fetched{Fetched::Outcome::Unchanged, {}, knownEtag};
        const Result<HttpAnswer> answer = exchange(HttpRequest{"GET", fileUrl(name), {}, {}}, operation);
        if (!answer)
            return answer.failure();
        if (answer->status == 404 || answer->status == 410)
            return Fetched{Fetched::Outcome::Missing, {}, {}};
        if (!isSuccess(answer->status))
            return statusFailure(*answer, fileUrl(name), operation);
        const Result<std::optional<DavEntry>> after = stateOf(name, operation);
        if (!after)
            return after.failure();
        if (after->has_value() && normalisedEtag((*after)->etag) == etag)
            return Fetched{Fetched::Outcome::Changed, answer->body, etag};
    }
    return Failure::during(operation, shownUrl(fileUrl(name)), tr("The file kept changing while it was downloaded"));
}

Result<Stored> WebDavFolder::store(const QString &name, const QByteArray &bytes, const QByteArray &expectedEtag)
{
    const QString operation = tr("Uploading %1").arg(name);
    if (!isSyncFileName(name))
        return Failure::during(operation, location(), invalidNameReason(name));
    const Header condition = expectedEtag.isEmpty() ? Header("If-None-Match", "*") : Header("If-Match", expectedEtag);
    return putIf(name, bytes, condition, expectedEtag, false, operation);
}

// A PUT on `condition`, and what its answer means.
Result<Stored> WebDavFolder::putIf(const QString &name, const QByteArray &bytes, const QPair<QByteArray, QByteArray> &condition,
                                   const QByteArray &expectedEtag, bool lastTry, const QString &operation)
{
    const HttpRequest put{"PUT", fileUrl(name), {{"Content-Type", "application/octet-stream"}, condition}, bytes};
    const Result<HttpAnswer> answer = exchange(put, operation);
    if (!answer)
        return answer.failure();
    if (isSuccess(answer->status))
        return written(name, *answer, bytes.size(), operation);
    if (answer->status != 412)
        return statusFailure(*answer, fileUrl(name), operation);
    return afterRefusal(name, bytes, expectedEtag, lastTry, operation);
}

// A 412: either someone else wrote the file first, or the server does not
// match its own tag, as a server with weak tags does under If-Match's
// strong comparison. The server's present version tells which. A Conflict
// is given only for a version that really changed, so the caller's
// fetch-merge-store round always has something new to merge and cannot
// turn forever. In the second case one more PUT, on the time of change
// (If-Unmodified-Since, to the second), stores the file; a refusal of that
// one too is a failure: at most two PUTs, whatever the server does.
Result<Stored> WebDavFolder::afterRefusal(const QString &name, const QByteArray &bytes, const QByteArray &expectedEtag,
                                          bool lastTry, const QString &operation)
{
    const Result<std::optional<DavEntry>> state = stateOf(name, operation);
    if (!state)
        return state.failure();
    const bool exists = state->has_value();
    if (expectedEtag.isEmpty() ? exists : !exists || normalisedEtag((*state)->etag) != expectedEtag)
        return Stored{Stored::Outcome::Conflict, {}};
    if (expectedEtag.isEmpty() || lastTry || !(*state)->lastModified.isValid()) {
        return Failure::during(operation, shownUrl(fileUrl(name)),
                               tr("The server refuses to replace the file although nobody changed it"));
    }
    return putIf(name, bytes, {"If-Unmodified-Since", toHttpDate((*state)->lastModified)}, expectedEtag, true, operation);
}

// The version just written: the PUT's ETag, or else the one a PROPFIND
// gives, kept only if the file there has the size written (someone may have
// written in between; an empty tag makes the next fetch download in full).
Result<Stored> WebDavFolder::written(const QString &name, const HttpAnswer &answer, qint64 size, const QString &operation)
{
    QByteArray etag = normalisedEtag(answer.etag);
    if (etag.isEmpty()) {
        const Result<std::optional<DavEntry>> state = stateOf(name, operation);
        if (state && state->has_value() && (*state)->size == size)
            etag = normalisedEtag((*state)->etag);
    }
    return Stored{Stored::Outcome::Written, etag};
}

Result<> WebDavFolder::createFolder()
{
    const int levels = folderUrl.path().count(QLatin1Char('/')) - 1;
    return makeFolder(folderUrl, levels);
}

// MKCOL makes one folder; a 409 says the one above is missing too: that one
// first, then this one again, up to the server's root.
Result<> WebDavFolder::makeFolder(const QUrl &url, int levelsAbove)
{
    const QString operation = tr("Creating the sync folder");
    const Result<HttpAnswer> answer = exchange(HttpRequest{"MKCOL", url, {}, {}}, operation);
    if (!answer)
        return answer.failure();
    // 405: there is something by that name already, as a listing will show.
    if (isSuccess(answer->status) || answer->status == 405)
        return Done();
    if (answer->status != 409 || levelsAbove <= 0)
        return statusFailure(*answer, url, operation);
    const Result<> parent = makeFolder(url.resolved(QUrl(QStringLiteral(".."))), levelsAbove - 1);
    if (!parent)
        return parent;
    return makeFolder(url, 0);
}
