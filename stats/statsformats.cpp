/*
 * Turns reading records into lines of text and reads most of them back. Each reader depends on the
 * separator its writer puts in: ", " in the journal, "," in the page table, ": " in the ratings;
 * interest entries are only written here. The functions share no state and open no file, so
 * loading and saving are left to the caller. Input that does not fit gives an empty optional, a 0
 * or an extra line rather than an error.
 */
#include "stats/statsformats.h"

#include <QTextStream>

#include <algorithm>
#include <cmath>

QString titleKeyOf(const QString &fileName)
{
    const QStringList parts = fileName.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    if (!parts.isEmpty())
        return parts.first();
    return QStringLiteral("dots.") + QString::number(fileName.size());
}

QString timeText(time_t t)
{
    // ctime()'s text, through the reentrant calls: ctime() asks the system
    // for its zone again at every call, which costs a file status each time.
    std::tm local = {};
    // asctime_r() needs room for at least 26 characters: 24 of text, the line feed and the closing
    // zero. A time that cannot be converted gives an empty string.
    char text[64] = {};
    if (!localtime_r(&t, &local) || !asctime_r(&local, text))
        return QString();
    // The line feed sits at index 24.
    return QString::fromLatin1(text).left(24);
}

QString journalLineOpening(const QString &key, const QString &start)
{
    return key + QStringLiteral(", ") + start + QStringLiteral(", ");
}

QString journalLineClosing(const QString &end, int pages)
{
    return end + QStringLiteral(", ") + QString::number(pages);
}

QString formatJournalLine(const JournalEntry &entry)
{
    return journalLineOpening(entry.key, entry.start) + journalLineClosing(entry.end, entry.pages);
}

std::optional<JournalEntry> parseJournalLine(const QString &line)
{
    const QString separator = QStringLiteral(", ");
    const int pagesAt = line.lastIndexOf(separator);
    if (pagesAt < 0)
        return std::nullopt;
    // The test for 0 matters: lastIndexOf() takes -1 as "from the last character", so a separator
    // at the very start would send the search back to the end. In "a, b, s, e, 7" the three finds
    // are 10, 7 and 4, which leaves "a, b" as the key.
    const int endAt = pagesAt > 0 ? line.lastIndexOf(separator, pagesAt - 1) : -1;
    if (endAt < 0)
        return std::nullopt;
    const int startAt = endAt > 0 ? line.lastIndexOf(separator, endAt - 1) : -1;
    if (startAt < 0)
        return std::nullopt;
    JournalEntry entry;
    entry.key = line.left(startAt);
    entry.start = line.mid(startAt + 2, endAt - startAt - 2);
    entry.end = line.mid(endAt + 2, pagesAt - endAt - 2);
    entry.pages = line.mid(pagesAt + 2).trimmed().toInt();
    return entry;
}

namespace {
constexpr int kSlotsPerRow = 12;

double slotValueOf(const QString &part)
{
    bool ok = false;
    const double value = part.toDouble(&ok);
    return ok && std::isfinite(value) ? value : 0.0;
}
} // namespace

QString formatStatRow(const std::vector<double> &row)
{
    QString line;
    QTextStream out(&line);
    for (int j = 0; j < kSlotsPerRow; ++j) {
        // Slots missing from a short row count as 0, so {3.5} and {3.5, 0, 8} both give "3.5,0,":
        // whatever stands behind the first 0 is not written.
        const double value = j < int(row.size()) ? row[j] : 0.0;
        // The stream's default for doubles: %g with six significant digits.
        out << value << ',';
        if (value == 0)
            break;
    }
    out.flush();
    return line;
}

StatDocument parseStatDocument(const QString &text, int rowCount)
{
    StatDocument document;
    document.rows.assign(std::max(rowCount, 0), std::vector<double>(kSlotsPerRow, 0.0));
    QStringList lines = text.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast(); // the final line feed ends a line, it starts none
    for (int r = 0; r < lines.size(); ++r) {
        QString line = lines.at(r);
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (r >= rowCount) {
            document.extraLines.append(line);
            continue;
        }
        const QStringList parts = line.split(QLatin1Char(','), Qt::SkipEmptyParts);
        for (int j = 0; j < parts.size() && j < kSlotsPerRow; ++j)
            document.rows[r][j] = slotValueOf(parts.at(j));
    }
    return document;
}

QString formatStatDocument(const std::vector<std::vector<double>> &rows, const QStringList &extraLines)
{
    QString text;
    for (const std::vector<double> &row : rows)
        text += formatStatRow(row) + QLatin1Char('\n');
    for (const QString &line : extraLines)
        text += line + QLatin1Char('\n');
    return text;
}

QString formatInterestEntries(int page, const std::vector<std::vector<int>> &lineSelections)
{
    QString text;
    for (size_t line = 0; line < lineSelections.size(); ++line) {
        const std::vector<int> &positions = lineSelections[line];
        if (positions.empty())
            continue;
        // The line feed opens the entry instead of closing it, and `line` is the index among all
        // lines, so skipped ones still count.
        text += QLatin1Char('\n') + QString::number(page) + QStringLiteral(", ") + QString::number(line)
            + QStringLiteral(", ");
        // Only every eighth position: a drag sends a burst of them.
        for (size_t i = 0; i < positions.size(); i += 8)
            text += QString::number(positions[i]) + QStringLiteral(", ");
    }
    return text;
}

QString formatRatingLine(time_t when, int rating)
{
    return timeText(when) + QStringLiteral(": ") + QString::number(rating) + QLatin1Char('\n');
}

std::optional<RatingLine> parseRatingLine(const QString &line)
{
    // The time text holds colons, but never one followed by a space.
    const QStringList parts = line.split(QStringLiteral(": "), Qt::SkipEmptyParts);
    if (parts.size() < 2)
        return std::nullopt;
    RatingLine rating;
    rating.time = parts.at(0);
    rating.rating = parts.at(1).trimmed().toInt();
    return rating;
}

int latestRatingOf(const QString &ratingText)
{
    const QStringList lines = ratingText.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        const std::optional<RatingLine> rating = parseRatingLine(*line);
        // A rating that reads as 0 or lies outside 1 to 5 is passed over, so an earlier line can
        // still answer.
        if (rating && rating->rating >= 1 && rating->rating <= 5)
            return rating->rating;
    }
    return 0;
}
