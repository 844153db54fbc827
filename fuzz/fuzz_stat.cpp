#include "stats/statsformats.h"
#include "viewer/statsreaders.h"

#include <cstdint>
#include <cstdlib>

// A ".stat" document as the recorder reads it (the first byte picks the
// book's page count) and as the viewer reads it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const int rowCount = data[0] % 64 - 2;
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data + 1), int(size - 1));
    const StatDocument document = parseStatDocument(text, rowCount);
    if (int(document.rows.size()) != std::max(rowCount, 0))
        std::abort();
    for (const std::vector<double> &row : document.rows) {
        if (row.size() != 12)
            std::abort();
    }
    // What the recorder writes back must read back as the same table shape
    // and keep the extra lines.
    const QString written = formatStatDocument(document.rows, document.extraLines);
    const StatDocument again = parseStatDocument(written, rowCount);
    if (again.rows.size() != document.rows.size() || again.extraLines.size() != document.extraLines.size())
        std::abort();

    const StatsSeries series = pageTimeSeriesOf(text.split(QLatin1Char('\n')), rowCount);
    (void)series;
    return 0;
}
