#include "library/librarydb.h"

#include <QBuffer>

#include <cstdint>
#include <cstdlib>
#include <vector>

// "library.db" as read at start: any bytes must parse, and what the parser
// keeps must survive a save and a second start unchanged. The library reads
// the file in pieces and keeps the list lines unread: read in small pieces,
// the blocks must be those of the whole, and a save of the unread lines must
// write what a save of their values writes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    const QList<LibraryDbEntry> entries = parseLibraryDb(bytes);
    const QByteArray saved = formatLibraryDb(entries);
    const QByteArray savedAgain = formatLibraryDb(parseLibraryDb(saved));
    if (saved != savedAgain)
        std::abort();

    QBuffer file;
    file.setData(bytes);
    if (!file.open(QIODevice::ReadOnly))
        std::abort();
    const int chunk = size > 0 ? 1 + int(data[0] % 16) : 1;
    std::vector<LibraryDbBlock> blocks;
    for (const LibraryDbHead &head : readLibraryDbHeads(file, chunk)) {
        blocks.push_back({head.title, head.location, head.bookmark, storedLibraryDbList(bytes, 0, head.chapterPages),
                          storedLibraryDbList(bytes, 0, head.pageOffsets)});
    }
    if (int(blocks.size()) != entries.size())
        std::abort();
    for (size_t i = 0; i < blocks.size(); ++i) {
        const LibraryDbEntry &entry = entries.at(int(i));
        if (blocks[i].title != entry.title || blocks[i].location != entry.location
            || blocks[i].bookmark != entry.bookmark || blocks[i].chapterPages.values() != entry.chapterPages
            || blocks[i].pageOffsets.values() != entry.pageOffsets)
            std::abort();
    }
    if (formatLibraryDbBlocks(blocks) != saved)
        std::abort();
    return 0;
}
