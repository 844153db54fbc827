#include "common/textfile.h"

#include <QCoreApplication>
#include <QFile>
#include <QMutex>
#include <QSaveFile>

namespace {
Failure failureOf(const QFileDevice &file, const QString &path)
{
    Failure failure;
    failure.file = path;
    failure.reason = file.errorString();
    failure.namesFile = true;
    if (file.error() == QFileDevice::OpenError && !QFile::exists(path))
        failure.cause = Failure::Cause::NotFound;
    return failure;
}

// A full disk first shows as a short write without an error; writing the
// rest then fails with the reason ("File too large", "No space left").
Result<> writeAll(QFileDevice &file, const QByteArray &bytes, const QString &path)
{
    qint64 written = 0;
    while (written < bytes.size()) {
        const qint64 count = file.write(bytes.constData() + written, bytes.size() - written);
        if (count <= 0)
            break;
        written += count;
    }
    if (written == bytes.size())
        return Done{};
    Failure failure = failureOf(file, path);
    if (file.error() == QFileDevice::NoError)
        failure.reason = QCoreApplication::translate("Quillmere", "Could not write %1").arg(path);
    failure.cause = Failure::Cause::StorageFull;
    return failure;
}
} // namespace

Result<> replaceTextFile(const QString &path, const QString &text)
{
    return replaceFile(path, text.toUtf8());
}

Result<> replaceFile(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    // Unbuffered: a buffered write that fails at the flush leaves QSaveFile
    // willing to commit the cut file, and with no reason to show.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return failureOf(file, path);
    const Result<> written = writeAll(file, bytes, path);
    if (!written) {
        file.cancelWriting();
        return written;
    }
    if (!file.commit())
        return failureOf(file, path);
    return Done{};
}

namespace {
// Appends and replacements of a whole file made from what it held, in any
// thread of the program.
QMutex &fileChangeLock()
{
    static QMutex lock;
    return lock;
}
} // namespace

Result<> appendTextFile(const QString &path, const QString &text)
{
    const QMutexLocker locked(&fileChangeLock());
    QFile file(path);
    // Unbuffered, as above: what a failed write left is known at once.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return failureOf(file, path);
    const qint64 sizeBefore = file.size();
    const Result<> written = writeAll(file, text.toUtf8(), path);
    if (written)
        return written;
    // Cut off the piece a full disk let through, so that the next record is
    // not joined to half of this one. Should that fail too, the reason says
    // the file now ends in a cut record.
    if (!file.resize(sizeBefore)) {
        Failure failure = written.failure();
        failure.reason += QCoreApplication::translate("Quillmere", "; the part written could not be taken back (%1)")
                              .arg(file.errorString());
        return failure;
    }
    return written;
}

Result<QByteArray> readWholeFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failureOf(file, path);
    QByteArray bytes = file.readAll();
    // readAll() gives what it got before a read error.
    if (file.error() != QFileDevice::NoError)
        return failureOf(file, path);
    return bytes;
}

Result<QString> readTextFile(const QString &path)
{
    const Result<QByteArray> bytes = readWholeFile(path);
    if (!bytes)
        return bytes.failure();
    // With the size: Qt 5's QByteArray overload stops at the first NUL.
    return QString::fromUtf8(bytes->constData(), int(bytes->size()));
}

Result<bool> replaceFileIfUnchanged(const QString &path, const std::optional<QByteArray> &expected,
                                    const QByteArray &bytes)
{
    const QMutexLocker locked(&fileChangeLock());
    const Result<QByteArray> now = readWholeFile(path);
    if (!now && now.failure().cause != Failure::Cause::NotFound)
        return now.failure();
    const std::optional<QByteArray> held = now ? std::optional<QByteArray>(*now) : std::nullopt;
    if (held != expected)
        return false;
    const Result<> written = replaceFile(path, bytes);
    if (!written)
        return written.failure();
    return true;
}
