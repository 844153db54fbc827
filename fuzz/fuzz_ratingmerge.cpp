#include "stats/ratingmerge.h"
#include "twosides.h"

#include <QStringList>

#include <cstdint>
#include <cstdlib>

// ".rating" records as the sync merges them, given as one input: this
// computer's text and the server's, apart at the first NUL byte. Every line
// of either side is in the merge once, timed lines in the order of their
// times, and a merge of the merge, or with a side that holds nothing new,
// changes nothing.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto [text, local, server] = twoSidesOf(data, size);
    const QString merged = mergeRatings(local, server);
    const QStringList lines = merged.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (QStringList(lines).removeDuplicates() != 0 || (!merged.isEmpty() && !merged.endsWith(QLatin1Char('\n'))))
        std::abort();
    for (const QString &side : {local, server}) {
        for (const QString &line : side.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            if (!lines.contains(line))
                std::abort();
        }
    }
    std::optional<qint64> last;
    for (const QString &line : lines) {
        const std::optional<qint64> order = ratingLineOrder(line);
        if ((last && !order) || (last && order && *order < *last))
            std::abort();
        if (order)
            last = order;
    }
    if (mergeRatings(merged, merged) != merged || mergeRatings(local, merged) != merged)
        std::abort();
    return 0;
}
