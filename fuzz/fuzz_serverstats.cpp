#include "stats/visitdb.h"
#include "stats/visitmerge.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

namespace {
// A local database with one book, whose bytes each run starts from.
const QByteArray &localTemplate(const QString &path)
{
    static const QByteArray bytes = [&path] {
        VisitDatabase db;
        const Result<VisitDatabase::Opening> opening = db.open(path);
        if (!opening || *opening != VisitDatabase::Opening::Created)
            std::abort();
        const QString md5(32, QLatin1Char('a'));
        const Result<qint64> id = db.bookIdOf(QStringLiteral("Emma"), md5, 10, 1772355900);
        if (!id || !db.addVisits(*id, 10, {{0, 1772355900, 30}, {1, 1772355960, 20}}))
            std::abort();
        db.close();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            std::abort();
        return file.readAll();
    }();
    return bytes;
}
} // namespace

// The server's copy of the visit database as the sync reads it: the checks
// tell every copy as sound, damaged or foreign without a crash; a copy they
// let through merges with a local database, and merging the upload again
// changes nothing.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("statistics.sqlite3"));
    const QByteArray &local = localTemplate(path);
    const QByteArray server(reinterpret_cast<const char *>(data), int(size));
    const Result<> checked = checkServerVisitDatabase(server);
    if (!checked) {
        const Failure::Cause cause = checked.failure().cause;
        if (cause != Failure::Cause::Damaged && cause != Failure::Cause::Foreign && cause != Failure::Cause::Other)
            std::abort();
        return 0;
    }
    for (const char *suffix : {"", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(suffix));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(local) != local.size())
        std::abort();
    file.close();
    const Result<VisitMerge> merged = mergeVisitDatabases(path, server);
    // A copy can pass the checks and still hold what the merge cannot store
    // (a text where the schema keeps numbers, say): refused, not a crash.
    if (!merged)
        return 0;
    const Result<VisitMerge> again = mergeVisitDatabases(path, merged->upload);
    if (!again || again->serverChanged || again->upload != merged->upload)
        std::abort();
    return 0;
}
