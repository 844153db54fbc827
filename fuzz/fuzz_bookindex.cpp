#include "library/bookindex.h"
#include "library/streamindex.h"
#include "library/pagetext.h"

#include <QFile>
#include <QTemporaryFile>
#include <QTextStream>

#include <cstdint>
#include <cstdlib>

// Book text through the indexer and the page display, as the reader does it:
// a file, a fresh stream on it, the index, then a seek to each page's
// position and its 33 lines. Small books are also indexed the plain way,
// which the fast index must match exactly. The input repeated past the
// stream's pieces is indexed from the block masks and unit by unit, which
// must agree.
namespace {
constexpr size_t kPlainLimit = 32 * 1024;
constexpr int kRepeatedSize = 24 * 1024;

QString &bookPath()
{
    static QTemporaryFile *file = [] {
        auto *f = new QTemporaryFile;
        if (!f->open())
            std::abort();
        return f;
    }();
    static QString path = file->fileName();
    return path;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    {
        QFile out(bookPath());
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        if (out.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size))
            std::abort();
    }

    QFile file(bookPath());
    if (!file.open(QIODevice::ReadOnly))
        std::abort();
    QTextStream stream(&file);
    const BookIndex index = indexBook(file, stream);
    if (index.pageOffsets.isEmpty() || index.pageOffsets.first() != 0 || index.chapterPages.isEmpty()
        || index.chapterPages.first() != 0)
        std::abort();
    if (size > 0 && index.pageOffsets.last() != int(size))
        std::abort();

    if (size <= kPlainLimit) {
        QFile again(bookPath());
        if (!again.open(QIODevice::ReadOnly))
            std::abort();
        QTextStream plainStream(&again);
        const BookIndex plain = indexStreamPlainly(plainStream);
        if (plain.pageOffsets != index.pageOffsets || plain.chapterPages != index.chapterPages)
            std::abort();
    }

    if (size > 0) {
        QByteArray repeated;
        while (repeated.size() < kRepeatedSize)
            repeated.append(reinterpret_cast<const char *>(data), int(size));
        const BookIndex quick = indexBookBytes(repeated, qtcompat::utf8Codec());
        const BookIndex byUnits = indexBookBytesUnitByUnit(repeated, qtcompat::utf8Codec());
        if (quick.pageOffsets != byUnits.pageOffsets || quick.chapterPages != byUnits.chapterPages)
            std::abort();
    }

    const int lastPage = index.pageOffsets.size() - 1;
    for (int page = 0; page < index.pageOffsets.size(); ++page) {
        if (!stream.seek(index.pageOffsets.at(page)))
            std::abort();
        const QStringList lines = readPageLines(stream);
        if (lines.size() != 33)
            std::abort();
        (void)formatPage(lines, page, lastPage);
    }
    return 0;
}
