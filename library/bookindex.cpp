#include "library/bookindex.h"

#include "library/fastindex.h"
#include "library/pagegeometry.h"

#include <QFile>
#include <QStringList>
#include <QTextCodec>
#include <QTextStream>

#include <limits>

bool hasChapterWord(const QString &line)
{
    const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString &word : words) {
        if (word.compare(QLatin1String("chapter"), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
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
        const int position = static_cast<int>(stream.pos());
        // After some malformed text at the end of a file, pos() can leave the
        // stream re-reading its last bytes without ever reporting its end: a
        // page that ends where the one before it ended closes the book.
        if (position == index.pageOffsets.last())
            break;
        index.pageOffsets.append(position);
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
    QTextCodec *codec = streamCodecFor(bytes, stream.codec(), stream.autoDetectUnicode());
    const BookIndex index = indexBookBytes(bytes, codec, progress);
    stream.seek(0);
    return index;
}
