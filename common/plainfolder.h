#ifndef QUILLMERE_PLAINFOLDER_H
#define QUILLMERE_PLAINFOLDER_H

#include "common/remotefolder.h"

#include <QCoreApplication>

#include <atomic>

// The sync folder as a plain folder that another program keeps in step
// with other computers (a file sync client, a shared drive, a USB stick).
//
// A file's version (its "ETag") is a hash of its bytes. Its time and inode
// would be cheaper, but they do not name a version: sync clients keep the
// time of the copy they bring, every rename gives a new inode to the same
// bytes, and two writes within one tick of the file system's clock can give
// a file of the same size the same time. The files are small, and a listing
// reads each once.
//
// A store writes through a temporary file renamed over the old one, so
// nothing half-written ever appears under the file's name, and only while
// it holds the folder's lock file and the file still holds the version
// expected. Another copy of this program waits for the lock; another
// program does not know it, which leaves the moment between the check and
// the rename.
class PlainFolder : public RemoteFolder
{
    Q_DECLARE_TR_FUNCTIONS(PlainFolder)
public:
    explicit PlainFolder(const QString &path);

    Result<QList<RemoteFile>> list() override;
    Result<Fetched> fetch(const QString &name, const QByteArray &knownEtag = QByteArray()) override;
    Result<Stored> store(const QString &name, const QByteArray &bytes, const QByteArray &expectedEtag) override;
    Result<> createFolder() override;
    void cancel() override;
    QString location() const override;

private:
    QString filePath(const QString &name) const;
    Result<QByteArray> read(const QString &path, const QString &operation) const;
    Result<QByteArray> currentEtag(const QString &path, const QString &operation) const;
    Result<Stored> replace(const QString &path, const QByteArray &bytes, const QString &operation) const;
    Failure failure(const QString &operation, const QString &file, const QString &reason,
                    Failure::Cause cause = Failure::Cause::Other) const;
    Result<> check(const QString &operation, const QString &name = QString()) const;

    QString folder; // absolute, without a final "/"
    std::atomic<bool> cancelled{false};
};

#endif
