#include "library/librarydb.h"

#include "common/qtcompat.h"

#include <QStringList>

#include <charconv>
#include <cstring>
#include <limits>
#include <vector>

// A library of thousands of long books is tens of megabytes of digits, so
// the file is parsed and written as bytes, without a string per number.

bool LibraryDbEntry::operator==(const LibraryDbEntry &other) const
{
    return title == other.title && location == other.location && bookmark == other.bookmark
        && chapterPages == other.chapterPages && pageOffsets == other.pageOffsets;
}

QString libraryDbFileName()
{
    return QStringLiteral("library.db");
}

namespace {
struct Span {
    const char *begin = nullptr;
    const char *end = nullptr;
};

// As QString::toInt reads it: a number in the range of int, or 0.
int readInt(Span text)
{
    const char *p = text.begin;
    const bool negative = p != text.end && *p == '-';
    if (p != text.end && (*p == '-' || *p == '+'))
        ++p;
    qint64 value = 0;
    const char *digits = p;
    while (p != text.end && *p >= '0' && *p <= '9' && p - digits < 12) {
        value = value * 10 + (*p - '0');
        ++p;
    }
    if (p == text.end && p != digits) {
        value = negative ? -value : value;
        if (value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max())
            return int(value);
        return 0;
    }
    // Blanks around the number, long runs of leading zeros and the like.
    return QString::fromUtf8(text.begin, int(text.end - text.begin)).toInt(nullptr, 10);
}

QList<int> readIntList(Span line)
{
    QList<int> values;
    const char *partBegin = line.begin;
    // Stops at the end itself: a pointer past it, or past a missing line's
    // null, is undefined.
    for (const char *p = line.begin;; ++p) {
        const bool atEnd = p == line.end;
        if (atEnd || *p == ',') {
            if (p != partBegin)
                values.append(readInt({partBegin, p}));
            if (atEnd)
                break;
            partBegin = p + 1;
        }
    }
    return values;
}

QString readText(Span line)
{
    const int size = int(line.end - line.begin);
    // fromUtf8 drops a byte order mark at the start; in a title it is text.
    if (size >= 3 && std::memcmp(line.begin, "\xEF\xBB\xBF", 3) == 0) {
        return qtcompat::fromUtf8KeepingByteOrderMark(line.begin, size);
    }
    return QString::fromUtf8(line.begin, size);
}

void appendInt(QByteArray &out, int value)
{
    char digits[16];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, int(result.ptr - digits));
}

void appendIntList(QByteArray &out, const QList<int> &values)
{
    for (int value : values) {
        appendInt(out, value);
        out.append(',');
    }
}
} // namespace

QString formatIntList(const QList<int> &values)
{
    QByteArray out;
    appendIntList(out, values);
    return QString::fromLatin1(out);
}

QList<LibraryDbEntry> parseLibraryDb(const QByteArray &text)
{
    std::vector<Span> lines;
    const char *p = text.constData();
    const char *end = p + text.size();
    if (text.startsWith("\xEF\xBB\xBF"))
        p += 3;
    const char *lineBegin = p;
    while (p != end) {
        if (*p == '\n') {
            const char *lineEnd = p != lineBegin && p[-1] == '\r' ? p - 1 : p;
            lines.push_back({lineBegin, lineEnd});
            lineBegin = p + 1;
        }
        ++p;
    }
    // A last line without a line end still counts.
    if (lineBegin != end)
        lines.push_back({lineBegin, end});

    QList<LibraryDbEntry> entries;
    entries.reserve(int(lines.size() / 5) + 1);
    auto lineAt = [&lines](size_t i) { return i < lines.size() ? lines[i] : Span{}; };
    for (size_t first = 0; first < lines.size(); first += 5) {
        LibraryDbEntry entry;
        entry.title = readText(lineAt(first));
        entry.location = readText(lineAt(first + 1));
        const Span bookmark = lineAt(first + 2);
        entry.bookmark = bookmark.begin == bookmark.end ? 0 : readInt(bookmark);
        entry.chapterPages = readIntList(lineAt(first + 3));
        entry.pageOffsets = readIntList(lineAt(first + 4));
        entries.append(entry);
    }
    return entries;
}

bool isStorableInLibraryDb(const LibraryDbEntry &entry)
{
    auto breaksItsLine = [](const QString &s) {
        return s.contains(QLatin1Char('\n')) || s.endsWith(QLatin1Char('\r'));
    };
    return !breaksItsLine(entry.title) && !breaksItsLine(entry.location);
}

QByteArray formatLibraryDb(const QList<LibraryDbEntry> &entries)
{
    qsizetype estimate = 0;
    for (const LibraryDbEntry &entry : entries)
        estimate += 64 + 8 * (entry.chapterPages.size() + entry.pageOffsets.size());
    QByteArray out;
    out.reserve(int(qMin<qsizetype>(estimate, std::numeric_limits<int>::max() / 2)));
    for (const LibraryDbEntry &entry : entries) {
        if (!isStorableInLibraryDb(entry))
            continue;
        // The reader skips a byte order mark that opens the file: a first
        // title that starts with one gets another in front.
        if (out.isEmpty() && entry.title.startsWith(QChar(0xFEFF)))
            out += "\xEF\xBB\xBF";
        out += entry.title.toUtf8();
        out += '\n';
        out += entry.location.toUtf8();
        out += '\n';
        appendInt(out, entry.bookmark);
        out += '\n';
        appendIntList(out, entry.chapterPages);
        out += '\n';
        appendIntList(out, entry.pageOffsets);
        out += '\n';
    }
    return out;
}
