#include "library/librarydb.h"

#include <cstdint>
#include <cstdlib>

// "library.db" as read at start: any bytes must parse, and what the parser
// keeps must survive a save and a second start unchanged.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    const QList<LibraryDbEntry> entries = parseLibraryDb(bytes);
    const QByteArray saved = formatLibraryDb(entries);
    const QByteArray savedAgain = formatLibraryDb(parseLibraryDb(saved));
    if (saved != savedAgain)
        std::abort();
    return 0;
}
