/*
 * Pools the distinct lines of both copies, gives each a number made from its time text, and sorts
 * on that number. The server's text is read first, which decides the order of lines without a
 * time: server's, then local. Timed lines that tie fall back to their text, so their order does
 * not depend on which copy is passed as which.
 */
#include "stats/ratingmerge.h"

#include "stats/statsformats.h"

#include <QDate>
#include <QSet>
#include <QStringList>
#include <QTime>

#include <algorithm>
#include <utility>
#include <vector>

std::optional<qint64> ratingLineOrder(const QString &line)
{
    const std::optional<RatingLine> rating = parseRatingLine(line);
    if (!rating)
        return std::nullopt;
    // "Sun Mar  1 09:05:00 2026": the date is the text without its clock.
    const QStringList parts = rating->time.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // Skipping empty parts lets a day padded with a space and a two-digit day both give five
    // parts.
    if (parts.size() != 5)
        return std::nullopt;
    const QDate date = QDate::fromString(QStringList{parts[0], parts[1], parts[2], parts[4]}.join(QLatin1Char(' ')),
                                         Qt::TextDate);
    const QTime time = QTime::fromString(parts[3], Qt::TextDate);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    // No time zone enters, so this is no Unix time and serves for comparing alone; 09:05:00 adds
    // 32700 to its day's number.
    return date.toJulianDay() * 86400 + time.msecsSinceStartOfDay() / 1000;
}

QString mergeRatings(const QString &local, const QString &server)
{
    std::vector<std::pair<std::optional<qint64>, QString>> lines;
    QSet<QString> seen;
    for (const QString &text : {server, local}) {
        for (const QString &line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            // Whole texts are compared, so a line repeated within one copy is dropped too.
            if (!seen.contains(line)) {
                seen.insert(line);
                lines.emplace_back(ratingLineOrder(line), line);
            }
        }
    }
    // Without a time a line sorts first (nullopt < any time); the sort is
    // stable, so such lines keep the order they came in.
    std::stable_sort(lines.begin(), lines.end(), [](const auto &a, const auto &b) {
        if (!a.first || !b.first)
            return !a.first && b.first;
        return *a.first < *b.first || (*a.first == *b.first && a.second < b.second);
    });
    QString merged;
    for (const auto &line : lines)
        merged += line.second + QLatin1Char('\n');
    return merged;
}
