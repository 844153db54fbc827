/*
 * Turns the lines of the statistics files into label and value pairs for the plot, keeping the
 * order of the lines. Journal and rating lines that do not parse are passed over, while a bad
 * number in a ".stat" line counts as 0, so that the line keeps its place in the page numbering.
 * Page times and monthly pages are summed in 64 bits and brought into the int range only when a
 * point is made.
 */
#include "viewer/statsreaders.h"

#include "stats/statsformats.h"

#include "common/textfile.h"

#include <algorithm>
#include <limits>

namespace {
// Sums of damaged files may leave the int range; the plot takes ints.
int clampedToInt(qint64 value)
{
    return int(std::clamp<qint64>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}
} // namespace

Result<QStringList> readTextLines(const QString &path)
{
    const Result<QString> text = readTextFile(path);
    if (!text)
        return text.failure();
    return textLinesOf(*text);
}

QStringList textLinesOf(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QStringList lines = text.split(QLatin1Char('\n'));
    // Splitting gives at least one element even for an empty text, so last() is valid here, and an
    // empty text ends as an empty list.
    if (lines.last().isEmpty())
        lines.removeLast();
    for (QString &line : lines) {
        // A carriage return can remain after the replacement: "5\r\r\n" has become "5\r" by now.
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    }
    return lines;
}

int integerOf(const QString &text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    return ok ? value : 0;
}

JournalSeries journalSeriesOf(const QStringList &lines, const QString &titleKey)
{
    JournalSeries series;
    QString end;
    for (const QString &line : lines) {
        // Read from the right, so a key holding a comma still matches.
        const std::optional<JournalEntry> entry = parseJournalLine(line);
        if (!entry || entry->key != titleKey)
            continue;
        const QString start = QLatin1Char(' ') + entry->start;
        if (series.range.isEmpty())
            series.range = start;
        end = QLatin1Char(' ') + entry->end;
        series.points.append(qMakePair(start, entry->pages));
    }
    // The size includes the leading space, so an empty range, or a start text of four characters
    // or fewer, gets no end.
    if (series.range.size() > 5)
        series.range += QStringLiteral("  to ") + end;
    return series;
}

StatsSeries pageTimeSeriesOf(const QStringList &lines, int firstIndex)
{
    StatsSeries series;
    for (const QString &line : lines) {
        qint64 sum = 0;
        for (const QString &part : line.split(QLatin1Char(','), Qt::SkipEmptyParts))
            sum += integerOf(part);
        // The size before the append numbers the point. From index 0, the lines "12,30", "" and
        // "7" give p.0 = 42, p.1 = 0 and p.2 = 7.
        series.append(qMakePair(QStringLiteral("p.") + QString::number(qint64(firstIndex) + series.size()),
                                clampedToInt(sum)));
    }
    return series;
}

StatsSeries ratingSeriesOf(const QStringList &lines, const QString &titleKey, bool withTitle)
{
    StatsSeries series;
    for (const QString &line : lines) {
        const std::optional<RatingLine> rating = parseRatingLine(line);
        if (!rating || rating->rating <= 0)
            continue;
        const QString key = withTitle ? titleKey + QLatin1Char('/') + rating->time : rating->time;
        series.append(qMakePair(key, rating->rating));
    }
    return series;
}

LifeLog lifeLogOf(const QStringList &journalLines)
{
    LifeLog log;
    // "1" is no month name: nothing has been read yet.
    QString month = QStringLiteral("1");
    QString year = QStringLiteral("1");
    qint64 sum = 0;
    log.header = QStringLiteral("Pages Read By Month | ");
    for (const QString &line : journalLines) {
        const std::optional<JournalEntry> entry = parseJournalLine(line);
        if (!entry)
            continue;
        // Weekday, month, day, time of day, year.
        const QStringList words = entry->start.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.size() < 5)
            continue;
        // A change of month name closes the run, which must happen before the month and year below
        // are overwritten. Lines of 10 and 5 pages in Jan, then 7 in Feb, append Jan with 15 here;
        // the first line only starts the header.
        if (words.at(1) != month) {
            if (month == QLatin1String("1"))
                log.header += words.at(1) + QLatin1Char(' ') + words.at(4);
            else
                log.points.append(qMakePair(month + QLatin1Char(' ') + year, clampedToInt(sum)));
            sum = 0;
        }
        sum += entry->pages;
        month = words.at(1);
        year = words.at(4);
    }
    // No later line closes the last run, so it is added here.
    log.points.append(qMakePair(month + QLatin1Char(' ') + year, clampedToInt(sum)));
    log.header += QStringLiteral("  to  ") + month + QLatin1Char(' ') + year;
    return log;
}
