/*
 * Turns synced bookmarks into the bytes of the shared file and back, and settles which bookmark of
 * a book survives when two sets meet. Everything works on values in memory; nothing here opens a
 * file or asks for the time. A merge of two files parses both, keeps one bookmark for each MD5 and
 * formats the result, stopping at the first side that is refused. Parser and formatter apply the
 * same validity check, so a line that was read can be written again.
 */
#include "library/bookmarksync.h"

#include <QCoreApplication>
#include <QList>
#include <QRegularExpression>

#include <map>

namespace {
const QByteArray kFirstLine = "quillmere-bookmarks 1";

bool isMd5(const QString &text)
{
    static const QRegularExpression lowerHex(QStringLiteral("^[0-9a-f]{32}$"));
    return lowerHex.match(text).hasMatch();
}

bool isWritable(const SyncedBookmark &bookmark)
{
    // A tab is allowed in the title key because it is the last field, while in the encoding it
    // would shift the fields after it. Carriage returns are refused because the parser strips one
    // from the end of a line, so a title key ending in one would come back changed.
    return isMd5(bookmark.md5) && bookmark.pageCount > 0 && bookmark.page >= 0 && bookmark.page < bookmark.pageCount
        && !bookmark.encoding.isEmpty() && !bookmark.encoding.contains('\t') && !bookmark.encoding.contains('\n')
        && !bookmark.encoding.contains('\r') && !bookmark.titleKey.contains(QLatin1Char('\n'))
        && !bookmark.titleKey.contains(QLatin1Char('\r'));
}

QByteArray lineOf(const SyncedBookmark &bookmark)
{
    return bookmark.md5.toLatin1() + '\t' + QByteArray::number(bookmark.setAt) + '\t'
        + QByteArray::number(bookmark.page) + '\t' + QByteArray::number(bookmark.pageCount) + '\t'
        + bookmark.encoding + '\t' + bookmark.titleKey.toUtf8();
}

std::optional<SyncedBookmark> bookmarkOf(const QByteArray &line)
{
    // Tabs in the title key give more than six pieces, so only the first five are used as they
    // are. Their lengths locate the title: with 32, 10, 2, 3 and 5 bytes, plus five tabs, it
    // begins at byte 57.
    const QList<QByteArray> fields = line.split('\t');
    if (fields.size() < 6)
        return std::nullopt;
    SyncedBookmark bookmark;
    bool setAtRead = false;
    bool pageRead = false;
    bool countRead = false;
    bookmark.md5 = QString::fromLatin1(fields[0]);
    bookmark.setAt = fields[1].toLongLong(&setAtRead);
    bookmark.page = fields[2].toInt(&pageRead);
    bookmark.pageCount = fields[3].toInt(&countRead);
    bookmark.encoding = fields[4];
    // The title key is the rest of the line, tabs and all.
    bookmark.titleKey = QString::fromUtf8(line.mid(fields[0].size() + fields[1].size() + fields[2].size()
                                                   + fields[3].size() + fields[4].size() + 5));
    // A number that fails to convert is left as 0, which would pass for a real time or first page,
    // hence the three flags.
    if (!setAtRead || !pageRead || !countRead || !isWritable(bookmark))
        return std::nullopt;
    return bookmark;
}

// Of two bookmarks of a book, the one to keep.
bool setLater(const SyncedBookmark &a, const SyncedBookmark &b)
{
    // The lines compare as bytes, not as numbers: at the same second, page 9 wins over page 10.
    // Equal lines give false, so the bookmark already kept stays.
    return a.setAt != b.setAt ? a.setAt > b.setAt : lineOf(a) > lineOf(b);
}
} // namespace

bool SyncedBookmark::operator==(const SyncedBookmark &other) const
{
    return md5 == other.md5 && setAt == other.setAt && page == other.page && pageCount == other.pageCount
        && encoding == other.encoding && titleKey == other.titleKey;
}

QString bookmarksSyncFileName()
{
    return QStringLiteral("bookmarks.sync");
}

Result<std::vector<SyncedBookmark>> parseBookmarksSync(const QByteArray &bytes)
{
    // Splitting empty bytes gives one empty line, which would fail the first line check below.
    if (bytes.isEmpty())
        return std::vector<SyncedBookmark>();
    QList<QByteArray> lines = bytes.split('\n');
    // A copy whose line ends were made "\r\n" on the way reads the same.
    for (QByteArray &line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    if (lines.first() != kFirstLine) {
        Failure failure;
        failure.operation = QCoreApplication::translate("SyncedBookmark", "Reading the synced bookmarks");
        failure.reason = QCoreApplication::translate("SyncedBookmark", "It is not a bookmarks file of this program");
        failure.shown = Failure::Shown::Operation;
        failure.cause = Failure::Cause::Foreign;
        return failure;
    }
    std::vector<SyncedBookmark> bookmarks;
    // The line break ending the file leaves an empty last piece, which is dropped for having too
    // few fields. Several lines for one MD5 all stay until a merge.
    for (int i = 1; i < lines.size(); ++i) {
        if (const std::optional<SyncedBookmark> bookmark = bookmarkOf(lines[i]))
            bookmarks.push_back(*bookmark);
    }
    return bookmarks;
}

QByteArray formatBookmarksSync(const std::vector<SyncedBookmark> &bookmarks)
{
    QByteArray text = kFirstLine + '\n';
    for (const SyncedBookmark &bookmark : bookmarks) {
        if (isWritable(bookmark))
            text += lineOf(bookmark) + '\n';
    }
    return text;
}

std::vector<SyncedBookmark> mergeBookmarks(const std::vector<SyncedBookmark> &local,
                                           const std::vector<SyncedBookmark> &server)
{
    std::map<QString, SyncedBookmark> latest;
    // The order of the sides does not decide the winner, since setLater does. A book found on one
    // side alone is kept, so leaving a bookmark out of one side does not remove it.
    for (const std::vector<SyncedBookmark> *side : {&server, &local}) {
        for (const SyncedBookmark &bookmark : *side) {
            const auto kept = latest.find(bookmark.md5);
            if (kept == latest.end())
                latest.emplace(bookmark.md5, bookmark);
            else if (setLater(bookmark, kept->second))
                kept->second = bookmark;
        }
    }
    std::vector<SyncedBookmark> merged;
    merged.reserve(latest.size());
    for (const auto &entry : latest)
        merged.push_back(entry.second);
    return merged;
}

Result<QByteArray> mergeBookmarksSyncFiles(const QByteArray &local, const QByteArray &server)
{
    // An empty side counts as no bookmarks, so the result then holds those of the other side.
    const Result<std::vector<SyncedBookmark>> ours = parseBookmarksSync(local);
    if (!ours)
        return ours.failure();
    const Result<std::vector<SyncedBookmark>> theirs = parseBookmarksSync(server);
    if (!theirs)
        return theirs.failure();
    return formatBookmarksSync(mergeBookmarks(*ours, *theirs));
}

std::optional<SyncedBookmark> syncedBookmarkOf(const std::vector<SyncedBookmark> &bookmarks, const QString &md5,
                                               const QByteArray &encoding, int pageCount)
{
    // The first match is returned, without comparing times; a merged list has at most one bookmark
    // for each MD5.
    for (const SyncedBookmark &bookmark : bookmarks) {
        if (bookmark.md5 == md5 && bookmark.pageCount == pageCount
            && bookmark.encoding.compare(encoding, Qt::CaseInsensitive) == 0)
            return bookmark;
    }
    return std::nullopt;
}
