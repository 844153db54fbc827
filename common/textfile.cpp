#include "common/textfile.h"

#include "common/qtcompat.h"

#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>
#include <QTextStream>

bool replaceTextFile(const QString &path, const QString &text, QString *error)
{
    return replaceFile(path, text.toUtf8(), error);
}

namespace {
// A full disk first shows as a short write without an error; writing the
// rest then fails with the reason ("File too large", "No space left").
bool writeAll(QFileDevice &file, const QByteArray &bytes, const QString &path, QString *error)
{
    qint64 written = 0;
    while (written < bytes.size()) {
        const qint64 count = file.write(bytes.constData() + written, bytes.size() - written);
        if (count <= 0)
            break;
        written += count;
    }
    if (written == bytes.size())
        return true;
    if (error)
        *error = file.error() == QFileDevice::NoError ? QCoreApplication::translate("Quillmere", "Could not write %1").arg(path)
                                                      : file.errorString();
    return false;
}
} // namespace

bool replaceFile(const QString &path, const QByteArray &bytes, QString *error)
{
    QSaveFile file(path);
    // Unbuffered: a buffered write that fails at the flush leaves QSaveFile
    // willing to commit the cut file, and with no reason to show.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    if (!writeAll(file, bytes, path, error)) {
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

bool appendTextFile(const QString &path, const QString &text, QString *error)
{
    QFile file(path);
    // Unbuffered, as above: what a failed write left is known at once.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    const qint64 sizeBefore = file.size();
    if (writeAll(file, text.toUtf8(), path, error))
        return true;
    // Cut off the piece a full disk let through, so that the next record is
    // not joined to half of this one.
    file.resize(sizeBefore);
    return false;
}

bool readTextFile(const QString &path, QString *text, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    QTextStream in(&file);
    qtcompat::useUtf8(in);
    *text = in.readAll();
    return true;
}
