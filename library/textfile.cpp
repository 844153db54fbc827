#include "library/textfile.h"

#include <QFile>
#include <QSaveFile>
#include <QTextStream>

bool replaceTextFile(const QString &path, const QString &text, QString *error)
{
    return replaceFile(path, text.toUtf8(), error);
}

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
    // A full disk first shows as a short write without an error; writing
    // the rest then fails with the reason ("File too large", "No space left").
    qint64 written = 0;
    while (written < bytes.size()) {
        const qint64 count = file.write(bytes.constData() + written, bytes.size() - written);
        if (count <= 0)
            break;
        written += count;
    }
    if (written != bytes.size()) {
        if (error)
            *error = file.error() == QFileDevice::NoError ? QStringLiteral("Could not write %1").arg(path)
                                                          : file.errorString();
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
    if (!file.open(QIODevice::ReadWrite | QIODevice::Append | QIODevice::Text)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    QTextStream out(&file);
    out.setCodec("UTF-8");
    out << text;
    out.flush();
    const bool written = out.status() == QTextStream::Ok;
    if (!written && error)
        *error = file.errorString();
    return written;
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
    in.setCodec("UTF-8");
    *text = in.readAll();
    return true;
}
