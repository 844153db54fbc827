#include "library/bookcheck.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <limits>

Result<> checkBookFile(const QString &path)
{
    Failure failure;
    failure.file = path;
    const QFileInfo info(path);
    QFile file(path);
    if (!info.exists()) {
        failure.reason = QCoreApplication::translate("Quillmere", "No such file: %1").arg(path);
        failure.cause = Failure::Cause::NotFound;
    } else if (!info.isFile()) {
        failure.reason = QCoreApplication::translate("Quillmere", "Not a regular file: %1").arg(path);
    } else if (info.size() > std::numeric_limits<int>::max()) {
        failure.reason = QCoreApplication::translate("Quillmere", "The book is larger than 2 GiB: %1").arg(path);
    } else if (!file.open(QIODevice::ReadOnly)) {
        failure.reason = file.errorString();
    } else if (looksBinary(file.read(kTextCheckBytes))) {
        failure.reason = QCoreApplication::translate("Quillmere", "Not a text file: %1").arg(path);
        failure.cause = Failure::Cause::Foreign;
    } else {
        return Done{};
    }
    return failure;
}

bool looksBinary(const QByteArray &head)
{
    if (!head.contains('\0'))
        return false;
    // UTF-16 in either order; UTF-32 little-endian starts like UTF-16's.
    if (head.startsWith("\xFF\xFE") || head.startsWith("\xFE\xFF") ||
        head.startsWith(QByteArray("\x00\x00\xFE\xFF", 4)))
        return false;
    // UTF-16 or UTF-32 without a mark: its (mostly Latin) characters make
    // NUL bytes of a third of its bytes or more, always in the same places,
    // so one of the four byte positions holds none. A program or a picture
    // has fewer, or has them everywhere.
    bool positionWithNul[4] = {false, false, false, false};
    int nuls = 0;
    for (int i = 0; i < head.size(); ++i) {
        if (head.at(i) == '\0') {
            positionWithNul[i % 4] = true;
            ++nuls;
        }
    }
    const bool wideText = nuls * 3 >= head.size() &&
                          !(positionWithNul[0] && positionWithNul[1] && positionWithNul[2] && positionWithNul[3]);
    return !wideText;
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
