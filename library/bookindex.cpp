#include "library/bookindex.h"

#include "library/chapterword.h"

bool hasChapterWord(const QString &line)
{
    return hasChapterWord(line.constData(), line.size());
}

bool hasChapterWord(const QChar *line, int length)
{
    return hasChapterWordIn(line, length);
}

bool endsUnreadably(BookIndex &index, qint64 position, qint64 fileSize)
{
    // On some malformed text pos() fails (-1), or leaves the stream re-reading
    // its last bytes without ever reporting its end. Reading on would loop
    // forever: the book ends with the file there.
    if (position > index.pageOffsets.last() && position <= fileSize)
        return false;
    index.positionLost = true;
    if (index.pageOffsets.last() < fileSize)
        index.pageOffsets.append(static_cast<int>(fileSize));
    return true;
}
