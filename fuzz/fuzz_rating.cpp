/*
 * Feeds any bytes, split into lines, to the line parser and then to the series builder.
 */
#include "stats/statsformats.h"
#include "viewer/statsreaders.h"

#include <cstdint>
#include <cstdlib>

// ".rating" lines as the viewer reads them.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    // Empty input still gives one empty line.
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString &line : lines)
        (void)parseRatingLine(line);
    const StatsSeries series = ratingSeriesOf(lines, QStringLiteral("key"), true);
    for (const auto &point : series) {
        // Zero aborts too, while an empty series passes.
        if (point.second <= 0)
            std::abort();
    }
    return 0;
}
