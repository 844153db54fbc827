#include "library/librarydb.h"

#include <QStringList>

bool LibraryDbEntry::operator==(const LibraryDbEntry &other) const
{
    return title == other.title && location == other.location && bookmark == other.bookmark
        && chapterPages == other.chapterPages && pageOffsets == other.pageOffsets;
}

QString libraryDbFileName()
{
    return QStringLiteral("library.db");
}

QString formatIntList(const QList<int> &values)
{
    QString line;
    for (int value : values) {
        line += QString::number(value);
        line += QLatin1Char(',');
    }
    return line;
}

QList<int> parseIntList(const QString &line)
{
    QList<int> values;
    const QStringList parts = line.split(QLatin1Char(','), Qt::SkipEmptyParts);
    values.reserve(parts.size());
    for (const QString &part : parts)
        values.append(part.toInt(nullptr, 10));
    return values;
}

QList<LibraryDbEntry> parseLibraryDb(const QString &text)
{
    QList<LibraryDbEntry> entries;
    if (text.isEmpty())
        return entries;
    // Line ends as a text stream reads them: "\n", "\r\n" or a lone "\r". Every
    // line ends in one; the piece after the last one is not a line.
    QString normalized = text;
    normalized.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = normalized.split(QLatin1Char('\n'));
    if (lines.last().isEmpty())
        lines.removeLast();
    auto lineAt = [&lines](int i) { return i < lines.size() ? lines.at(i) : QString(); };
    for (int first = 0; first < lines.size(); first += 5) {
        LibraryDbEntry entry;
        entry.title = lineAt(first);
        entry.location = lineAt(first + 1);
        entry.bookmark = lineAt(first + 2).toInt(nullptr, 10);
        entry.chapterPages = parseIntList(lineAt(first + 3));
        entry.pageOffsets = parseIntList(lineAt(first + 4));
        entries.append(entry);
    }
    return entries;
}

bool isStorableInLibraryDb(const LibraryDbEntry &entry)
{
    auto hasLineBreak = [](const QString &s) {
        return s.contains(QLatin1Char('\n')) || s.contains(QLatin1Char('\r'));
    };
    return !hasLineBreak(entry.title) && !hasLineBreak(entry.location);
}

QString formatLibraryDb(const QList<LibraryDbEntry> &entries)
{
    QString text;
    for (const LibraryDbEntry &entry : entries) {
        if (!isStorableInLibraryDb(entry))
            continue;
        text += entry.title + QLatin1Char('\n');
        text += entry.location + QLatin1Char('\n');
        text += QString::number(entry.bookmark) + QLatin1Char('\n');
        text += formatIntList(entry.chapterPages) + QLatin1Char('\n');
        text += formatIntList(entry.pageOffsets) + QLatin1Char('\n');
    }
    return text;
}
