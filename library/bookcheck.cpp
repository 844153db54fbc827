#include "library/bookcheck.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <limits>

QString bookFileProblem(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return QCoreApplication::translate("Quillmere", "No such file: %1").arg(path);
    if (!info.isFile())
        return QCoreApplication::translate("Quillmere", "Not a regular file: %1").arg(path);
    if (info.size() > std::numeric_limits<int>::max())
        return QCoreApplication::translate("Quillmere", "The book is larger than 2 GiB: %1").arg(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return file.errorString();
    return QString();
}

bool isIndexConsistent(const QList<int> &pageOffsets, const QList<int> &chapterPages, qint64 fileSize)
{
    if (pageOffsets.isEmpty() || pageOffsets.first() != 0 || pageOffsets.last() != fileSize)
        return false;
    for (int i = 1; i < pageOffsets.size(); ++i) {
        if (pageOffsets.at(i) <= pageOffsets.at(i - 1))
            return false;
    }
    const int lastPage = pageOffsets.size() - 1;
    if (chapterPages.isEmpty() || chapterPages.first() != 0)
        return false;
    for (int i = 1; i < chapterPages.size(); ++i) {
        if (chapterPages.at(i) <= chapterPages.at(i - 1) || chapterPages.at(i) > lastPage)
            return false;
    }
    return true;
}
