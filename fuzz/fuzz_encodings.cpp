#include "library/bookencoding.h"
#include "library/bookpages.h"
#include "library/pagegeometry.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

// The same bytes through detection, the paging and the page display, in the
// detected encoding and in one more that the first byte picks among those
// offered: the page list starts at 0, ascends and ends at the end of the
// file, the chapters lie within it, and each page shown has 33 lines of at
// most 85 units and ends where the next page begins.
namespace {
void check(bool holds)
{
    if (!holds)
        std::abort();
}

void pageAndShow(const QByteArray &bytes, const QByteArray &encoding)
{
    const BookIndex index = pageBookBytes(bytes, encoding);
    const QList<int> &offsets = index.pageOffsets;
    check(!offsets.isEmpty() && offsets.first() == 0 && offsets.last() == bytes.size());
    for (int i = 1; i < offsets.size(); ++i)
        check(offsets.at(i) > offsets.at(i - 1));
    check(!index.chapterPages.isEmpty() && index.chapterPages.first() == 0);
    for (int i = 1; i < index.chapterPages.size(); ++i)
        check(index.chapterPages.at(i) > index.chapterPages.at(i - 1) && index.chapterPages.at(i) < offsets.size() - 1);

    for (int page = 0; page + 1 < offsets.size(); ++page) {
        const PageText shown = readBookPage(bytes, encoding, offsets, page);
        check(shown.lines.size() == kLinesPerPage);
        for (const QString &line : shown.lines)
            check(line.size() <= kMaxLineLength);
        check(shown.end == offsets.at(page + 1));
    }
    // Past the last page: nothing, and no position past the file.
    const PageText after = readBookPage(bytes, encoding, offsets, offsets.size() - 1);
    check(after.end == bytes.size() && after.lines.join(QString()).isEmpty());
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    const QByteArray detected =
        detectEncoding(bytes.left(kDetectionSampleBytes), bytes.size() <= kDetectionSampleBytes);
    check(!offeredEncodingName(detected).isEmpty());
    pageAndShow(bytes, detected);
    const QList<BookEncoding> &offered = offeredEncodings();
    if (size > 0)
        pageAndShow(bytes, offered.at(data[0] % offered.size()).name);
    return 0;
}
