#include "library/bookindex.h"

#include "library/chapterword.h"
#include "library/fastindex.h"
#include "library/pagegeometry.h"

#include "common/qtcompat.h"

#include <QFile>
#include <QStringList>
#include <QTextStream>

#include <limits>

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

BookIndex indexStreamPlainly(QTextStream &stream)
{
    BookIndex index;
    index.pageOffsets.append(0);
    index.chapterPages.append(0);
    if (stream.atEnd())
        return index;

    // Pages 0 to 4 are never searched; after a chapter is found the rest of
    // its page is not searched, so a page records at most one chapter.
    int countdown = 6;
    int page = 0;
    do {
        --countdown;
        for (int line = 0; line < kLinesPerPage; ++line) {
            const QString text = stream.readLine(kMaxLineLength);
            if (countdown <= 0 && hasChapterWord(text)) {
                index.chapterPages.append(page);
                countdown = 1;
            }
        }
        const qint64 position = stream.pos();
        if (endsUnreadably(index, position, stream.device() ? stream.device()->size() : 0))
            break;
        index.pageOffsets.append(static_cast<int>(position));
        ++page;
    } while (!stream.atEnd());
    return index;
}

BookIndex indexBook(QFile &file, QTextStream &stream, const IndexProgress &progress)
{
    // Nothing to read from, or positions past 32 bits: what the stream does
    // there is cheap or out of reach anyway.
    if (!file.isOpen() || !file.isReadable() || file.isSequential() || file.pos() != 0
        || file.size() >= std::numeric_limits<int>::max())
        return indexStreamPlainly(stream);

    const QByteArray bytes = file.readAll();
    if (bytes.size() != file.size()) {
        stream.seek(0);
        return indexStreamPlainly(stream);
    }
    const qtcompat::StreamCodec codec = streamCodecFor(bytes, qtcompat::codecOf(stream), stream.autoDetectUnicode());
    const BookIndex index = indexBookBytes(bytes, codec, progress);
    stream.seek(0);
    return index;
}
