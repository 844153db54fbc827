/*
 * Reads and writes the library as text in blocks of five lines: title, location, bookmark, chapter
 * pages, page offsets. A line reader takes a device chunk by chunk, decodes the three short lines
 * of a block and notes only the byte positions of its two list lines. Those positions are later
 * cut out of the bytes as a list that stays text until its values are asked for. Writing goes the
 * other way, and a list still held as text is copied unparsed when it already has the writer's
 * form. Parsing and formatting a full set of entries are built on these same two paths.
 */
#include "library/librarydb.h"

#include "common/qtcompat.h"

#include <QBuffer>
#include <QStringList>

#include <algorithm>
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
// Borrowed bytes from begin up to, not including, end. The default, two null pointers, is a valid
// empty span, so its readers compare with end before they look at a byte.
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
    // Twelve digits always fit in 64 bits, so the sum can't overflow. A longer run stops short of
    // the end and is left to toInt below.
    while (p != text.end && *p >= '0' && *p <= '9' && p - digits < 12) {
        value = value * 10 + (*p - '0');
        ++p;
    }
    if (p == text.end && p != digits) {
        value = negative ? -value : value;
        if (value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max())
            return int(value);
        // All digits but outside int: "3000000000" becomes 0, not a wrapped value.
        return 0;
    }
    // Blanks around the number, long runs of leading zeros and the like.
    return QString::fromUtf8(text.begin, int(text.end - text.begin)).toInt(nullptr, 10);
}

QList<int> readIntList(Span line)
{
    QList<int> values;
    // One more than the commas is an upper bound: "0,12,30," reserves four places and fills three.
    values.reserve(int(std::count(line.begin, line.end, ',')) + 1);
    const char *partBegin = line.begin;
    // Stops at the end itself: a pointer past it, or past a missing line's
    // null, is undefined.
    for (const char *p = line.begin;; ++p) {
        const bool atEnd = p == line.end;
        // Empty parts are skipped, so the writer's closing comma adds no value and "0,,5," gives 0
        // and 5. A part that is no number still counts, as 0, which keeps the values after it at
        // their index.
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

// Whether the line is what the writer makes of its values: each in decimal
// without a "+" or leading zeros ("-" before a negative one, never "-0"),
// within int, and each followed by ",".
bool isWrittenForm(Span line)
{
    // An empty line passes, being what an empty list is written as.
    const char *p = line.begin;
    while (p != line.end) {
        const bool negative = *p == '-';
        if (negative)
            ++p;
        const char *digits = p;
        while (p != line.end && *p >= '0' && *p <= '9')
            ++p;
        const auto count = p - digits;
        // The missing last comma alone is enough to refuse a line: "3,7" is no written form, since
        // the writer makes "3,7," of it.
        if (count == 0 || count > 10 || p == line.end || *p != ',')
            return false;
        // "0," passes, while "007," and "-0," do not.
        if (*digits == '0' && (count > 1 || negative))
            return false;
        // With ten digits on both sides, byte order is number order. "2147483648," is refused but
        // "-2147483648," passes, as the negative range reaches one further.
        if (count == 10 && std::memcmp(digits, negative ? "2147483648" : "2147483647", 10) > 0)
            return false;
        ++p;
    }
    return true;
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
    // The longest int, "-2147483648", takes 11 characters, so to_chars always has room and its
    // error code needs no check.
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

LibraryDbList::LibraryDbList(const QList<int> &values) : parsed(values) {}

// Keeps a share of the text, which stays alive as long as the list does, and offsets into it. The
// range is not checked here; storedLibraryDbList does that before calling.
LibraryDbList LibraryDbList::stored(const QByteArray &text, int begin, int end)
{
    LibraryDbList list;
    list.text = text;
    list.begin = begin;
    list.end = end;
    list.fromText = true;
    return list;
}

QList<int> LibraryDbList::values() const
{
    // A list held as text is parsed anew at each call, so a caller that needs the values
    // repeatedly should keep the result.
    if (!fromText)
        return parsed;
    return readIntList({text.constData() + begin, text.constData() + end});
}

void LibraryDbList::appendTo(QByteArray &out) const
{
    if (!fromText) {
        appendIntList(out, parsed);
        return;
    }
    const Span line{text.constData() + begin, text.constData() + end};
    // Copying saves parsing and printing each number. Any other form is brought to the writer's on
    // the way: "1, 2" comes out as "1,2,".
    if (isWrittenForm(line))
        out.append(line.begin, end - begin);
    else
        appendIntList(out, values());
}

int LibraryDbList::sizeEstimate() const
{
    // Only sizes a reservation, so eight bytes per number need not be exact.
    return fromText ? end - begin : 8 * parsed.size();
}

namespace {
// Reads the file line by line through one buffer, keeping the short lines
// of each block and the places of its list lines.
class HeadReader
{
public:
    std::vector<LibraryDbHead> heads;

    // May be called with pieces cut anywhere, even inside a line: the members carry the state from
    // one call to the next. The pieces must come in file order, with `position` the file position
    // of the first byte in `data`.
    void read(const char *data, qint64 size, qint64 position)
    {
        const char *p = data;
        const char *const end = data + size;
        while (p != end) {
            if (!inLine) {
                inLine = true;
                lineBegin = position + (p - data);
            }
            const auto *feed = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
            const char *stop = feed ? feed : end;
            // Appended before the line end is known, so a short line split between pieces is
            // joined here. List lines are not copied, which keeps memory small however long they
            // are.
            if (lineInBlock < 3)
                shortLine.append(p, int(stop - p));
            if (!feed) {
                // The next piece may begin with the line feed of a "\r\n" whose "\r" ends this
                // one.
                previousByte = end[-1];
                return;
            }
            const qint64 feedAt = position + (feed - data);
            const char before = feed != data ? feed[-1] : previousByte;
            // In an empty line the byte before the feed lies outside the line, so it is not taken
            // for its carriage return.
            endLine(feedAt, feedAt > lineBegin && before == '\r');
            previousByte = '\n';
            p = feed + 1;
        }
    }

    // A last line without a line end still counts.
    void finish(qint64 fileEnd)
    {
        // After a closing line feed no line is open, so no empty block is added. With no feed, a
        // final "\r" stays part of the line.
        if (inLine)
            endLine(fileEnd, false);
    }

private:
    void endLine(qint64 end, bool carriageReturn)
    {
        // The head is made at the title, so a file that ends inside a block still yields that
        // book, its unread fields at their defaults.
        if (lineInBlock == 0)
            heads.emplace_back();
        LibraryDbHead &head = heads.back();
        if (lineInBlock < 3 && carriageReturn)
            shortLine.chop(1);
        const Span text{shortLine.constData(), shortLine.constData() + shortLine.size()};
        switch (lineInBlock) {
        case 0:
            head.title = readText(text);
            break;
        case 1:
            head.location = readText(text);
            break;
        case 2:
            head.bookmark = shortLine.isEmpty() ? 0 : readInt(text);
            break;
        case 3:
            // File positions, the end excluded. In "A\nB\n3\n0,5,\n" the list is 6 to 10; with
            // "\r\n" line ends it is 9 to 13, one before the "\r\n" feed at 14.
            head.chapterPages = {lineBegin, end - (carriageReturn ? 1 : 0)};
            break;
        default:
            head.pageOffsets = {lineBegin, end - (carriageReturn ? 1 : 0)};
            break;
        }
        shortLine.clear();
        lineInBlock = (lineInBlock + 1) % 5;
        inLine = false;
    }

    QByteArray shortLine; // what is read so far of a title, location or bookmark
    int lineInBlock = 0;
    bool inLine = false;
    qint64 lineBegin = 0;
    char previousByte = '\n';
};
} // namespace

std::vector<LibraryDbHead> readLibraryDbHeads(QIODevice &file, int chunkBytes)
{
    HeadReader reader;
    qint64 position = 0;
    // The mark is skipped but counted in the position, so the places noted remain true file
    // positions.
    if (file.peek(3) == "\xEF\xBB\xBF")
        position = file.read(3).size();
    // At least one byte, as an empty buffer would end the loop before anything is read. The chunk
    // size does not change the result.
    QByteArray buffer(std::max(chunkBytes, 1), Qt::Uninitialized);
    for (;;) {
        const qint64 size = file.read(buffer.data(), buffer.size());
        // The end of the file and a read error both stop here, and the heads gathered so far are
        // returned.
        if (size <= 0)
            break;
        reader.read(buffer.constData(), size, position);
        position += size;
    }
    reader.finish(position);
    return std::move(reader.heads);
}

LibraryDbList storedLibraryDbList(const QByteArray &bytes, qint64 from, LibraryDbLine line)
{
    // `from` is the file position of the first of `bytes`. With `from` 100, a line at 106 to 110
    // becomes 6 to 10 and needs at least ten bytes. A line not fully inside gives an empty list.
    if (line.begin < 0 || line.begin < from || line.end - from > bytes.size())
        return LibraryDbList();
    return LibraryDbList::stored(bytes, int(line.begin - from), int(line.end - from));
}

QList<LibraryDbEntry> parseLibraryDb(const QByteArray &text)
{
    QBuffer buffer;
    buffer.setData(text);
    buffer.open(QIODevice::ReadOnly);
    const std::vector<LibraryDbHead> heads = readLibraryDbHeads(buffer);
    QList<LibraryDbEntry> entries;
    entries.reserve(int(heads.size()));
    for (const LibraryDbHead &head : heads) {
        LibraryDbEntry entry;
        entry.title = head.title;
        entry.location = head.location;
        entry.bookmark = head.bookmark;
        // The text is the file from its first byte, so the positions serve as offsets unchanged.
        entry.chapterPages = storedLibraryDbList(text, 0, head.chapterPages).values();
        entry.pageOffsets = storedLibraryDbList(text, 0, head.pageOffsets).values();
        entries.append(entry);
    }
    return entries;
}

bool isStorableInLibraryDb(const QString &title, const QString &location)
{
    auto breaksItsLine = [](const QString &s) {
        // A line feed would split the line and shift the lines after it out of their places. A
        // final "\r" would be read back as part of the line end; one in the middle does no harm.
        return s.contains(QLatin1Char('\n')) || s.endsWith(QLatin1Char('\r'));
    };
    return !breaksItsLine(title) && !breaksItsLine(location);
}

bool isStorableInLibraryDb(const LibraryDbEntry &entry)
{
    return isStorableInLibraryDb(entry.title, entry.location);
}

QByteArray formatLibraryDbBlocks(const std::vector<LibraryDbBlock> &blocks)
{
    qsizetype estimate = 0;
    for (const LibraryDbBlock &block : blocks)
        estimate += 64 + block.chapterPages.sizeEstimate() + block.pageOffsets.sizeEstimate();
    QByteArray out;
    // The cap bounds only the reservation; the array still grows beyond it when needed.
    out.reserve(int(qMin<qsizetype>(estimate, std::numeric_limits<int>::max() / 2)));
    for (const LibraryDbBlock &block : blocks) {
        // Such a book is left out so that the blocks after it stay readable. The test for the
        // first title below looks at the output, so it holds for the first block written, not the
        // first in the list.
        if (!isStorableInLibraryDb(block.title, block.location))
            continue;
        // The reader skips a byte order mark that opens the file: a first
        // title that starts with one gets another in front.
        if (out.isEmpty() && block.title.startsWith(QChar(0xFEFF)))
            out += "\xEF\xBB\xBF";
        out += block.title.toUtf8();
        out += '\n';
        out += block.location.toUtf8();
        out += '\n';
        appendInt(out, block.bookmark);
        out += '\n';
        block.chapterPages.appendTo(out);
        out += '\n';
        block.pageOffsets.appendTo(out);
        out += '\n';
    }
    return out;
}

QByteArray formatLibraryDb(const QList<LibraryDbEntry> &entries)
{
    std::vector<LibraryDbBlock> blocks;
    blocks.reserve(size_t(entries.size()));
    for (const LibraryDbEntry &entry : entries)
        blocks.push_back({entry.title, entry.location, entry.bookmark, LibraryDbList(entry.chapterPages),
                          LibraryDbList(entry.pageOffsets)});
    return formatLibraryDbBlocks(blocks);
}
