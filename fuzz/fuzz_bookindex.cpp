#include "library/bookindex.h"
#include "library/bookpages.h"
#include "library/pagetext.h"

#include <cstdint>
#include <cstdlib>
#include <iterator>

// Book text through the paging and the page display, as pure functions of
// the bytes (no file, no stream per input): the pages made the quick way
// (from the block masks, or byte by byte) must be those made by decoding
// page after page, and a page shown (the first, the last, and two that the
// input picks) has its 33 lines. The input's size picks the encoding, so
// that one corpus serves all four ways of paging.
namespace {
const char *const kEncodings[] = {"UTF-8", "windows-1252", "GB18030", "Shift_JIS"};

void checkIndex(const BookIndex &index, qsizetype size)
{
    if (index.pageOffsets.isEmpty() || index.pageOffsets.first() != 0 || index.chapterPages.isEmpty()
        || index.chapterPages.first() != 0)
        std::abort();
    if (size > 0 && index.pageOffsets.last() != size)
        std::abort();
    for (int i = 1; i < index.pageOffsets.size(); ++i) {
        if (index.pageOffsets.at(i) <= index.pageOffsets.at(i - 1))
            std::abort();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    const QByteArray encoding = kEncodings[size % std::size(kEncodings)];

    const BookIndex index = pageBookBytes(bytes, encoding);
    checkIndex(index, bytes.size());
    // UTF-8 and the single-byte encodings have ways of their own; the
    // multi-byte ones are paged by decoding already, and would be compared
    // with themselves.
    if (size % std::size(kEncodings) < 2) {
        const BookIndex decoded = pageBookBytesByDecoding(bytes, encoding);
        if (decoded.pageOffsets != index.pageOffsets || decoded.chapterPages != index.chapterPages)
            std::abort();
    }

    // Showing every page would decode the text a third time: the first and
    // last pages, the empty one past the end, and two that the input picks.
    const int lastPage = index.pageOffsets.size() - 1;
    const int picked = size > 0 ? data[0] * 256 + data[size - 1] : 0;
    const int pages[] = {0, lastPage, lastPage > 1 ? lastPage - 1 : 0, picked % (lastPage + 1),
                         (picked / 7) % (lastPage + 1)};
    for (int page : pages) {
        const PageText shown = readBookPage(bytes, encoding, index.pageOffsets, page);
        if (shown.lines.size() != 33 || shown.end < index.pageOffsets.at(page))
            std::abort();
        (void)formatPage(shown.lines, page, lastPage);
    }

    return 0;
}
