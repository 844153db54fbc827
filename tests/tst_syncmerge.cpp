/*
 * Tests the merges that bring two computers' reading data together through one server copy: visit
 * databases, notes, ratings and bookmarks, and the guarded file replacement a merge needs while
 * the reader appends. Helpers build SQLite images and bookmarks from short text descriptions and
 * turn results back into such text, so a table row can state its input and outcome compactly. A
 * visit merge takes the local path and the server's bytes, and changes the local file itself. Its
 * upload then goes to keepSyncBase and stands as the server's copy; the next merge tells a deleted
 * book from a new one by that base, so the order matters.
 */
#include "common/textfile.h"
#include "library/bookmarksync.h"
#include "stats/notesmerge.h"
#include "stats/ratingmerge.h"
#include "stats/sqlitestatement.h"
#include "stats/statsformats.h"
#include "stats/visitdb.h"
#include "stats/visitmerge.h"
#include "testsupport.h"
#include "visitsupport.h"

#include <QThread>
#include <QtEndian>
#include <QtTest>

#include <sqlite3.h>

#include <atomic>
#include <memory>

// QTest keeps table cells in QVariant, so the enum must be a known metatype before a column of it
// can be added and fetched.
Q_DECLARE_METATYPE(Failure::Cause)

namespace {
// A database held in memory, from bytes or a file.
class Database
{
public:
    explicit Database(const QByteArray &bytes)
    {
        sqlite3_open(":memory:", &db);
        // Bytes 18 and 19 of an SQLite header are the write and read versions: 2 means WAL, 1 a
        // rollback journal. A WAL image cannot be opened from memory, hence the change below.
        // Writing through the member detaches it, so the caller's bytes keep their own values, and
        // the size test keeps both indexes in range for short input.
        image = bytes;
        // A file in WAL mode is read in memory as a rollback-journal one.
        if (image.size() > 19)
            image[18] = image[19] = 1;
        sqlite3_deserialize(db, "main", reinterpret_cast<unsigned char *>(image.data()), image.size(), image.size(),
                            SQLITE_DESERIALIZE_READONLY);
    }
    ~Database() { sqlite3_close(db); }
    // A copy would close the same connection a second time and would still point into the first
    // object's buffer.
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // Rows of `sql`, their columns joined by "|".
    QStringList rows(const char *sql) const
    {
        QStringList found;
        sqlite3_stmt *statement = nullptr;
        // A failed prepare gives one row holding SQLite's message, so a comparison shows why it
        // failed instead of an empty list. Bytes that are no database end up here too, as the
        // constructor reports nothing.
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK)
            return {QStringLiteral("error: ") + QString::fromUtf8(sqlite3_errmsg(db))};
        while (sqlite3_step(statement) == SQLITE_ROW) {
            QStringList columns;
            // A NULL column has no text and comes out as an empty string, which is why a book
            // without an MD5 is later written as "Moby=".
            for (int i = 0; i < sqlite3_column_count(statement); ++i)
                columns << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, i)));
            found << columns.join(QLatin1Char('|'));
        }
        sqlite3_finalize(statement);
        return found;
    }

private:
    sqlite3 *db = nullptr;
    // The connection reads straight from this buffer, since sqlite3_deserialize is not told to
    // free or copy it. It must stay unchanged and alive until sqlite3_close; the destructor's body
    // runs before the members go, which keeps that order.
    QByteArray image;
};

// Every file of a folder with its bytes.
QMap<QString, QByteArray> filesIn(const QString &folder)
{
    // The map sorts by file name, so two snapshots of a folder compare equal whatever order the
    // directory lists them in. Hidden files are included, and an unreadable one gets a marker
    // instead of being left out.
    QMap<QString, QByteArray> files;
    for (const QFileInfo &info : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden)) {
        QFile file(info.filePath());
        files.insert(info.fileName(), file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("unreadable"));
    }
    return files;
}

// `bytes` with `count` bytes from `at` replaced by `fill`.
QByteArray overwritten(QByteArray bytes, int at, int count, char fill)
{
    // The replacement is as long as what it replaces, so the size and the place of the other bytes
    // stay the same. The parameter is a copy, which leaves the caller's bytes as they were.
    return bytes.replace(at, count, QByteArray(count, fill));
}

// A database's books and visits, in the form the tables below write them:
// "title=md5 pages time read: page@start+duration/total ..." per book, by
// title; pages is the book's page count, time and read its totals.
QStringList contentOf(const QByteArray &bytes)
{
    // Row ids are used for the lookup but not printed, so two databases that number the same books
    // differently compare equal.
    const Database db(bytes);
    QStringList books;
    for (const QString &book :
         db.rows("SELECT id, title, md5, pages, total_read_time, total_read_pages FROM book ORDER BY title, md5")) {
        const QStringList parts = book.split(QLatin1Char('|'));
        // An error message, or a title holding "|", does not split into six parts. The raw row is
        // then returned alone, so the failed comparison shows it.
        if (parts.size() != 6)
            return {book};
        // One arg() call with several strings fills the places in a single pass, so a "%" followed
        // by a digit in a title is not taken for another place.
        QString line = QStringLiteral("%1=%2 %3 %4 %5:").arg(parts[1], parts[2], parts[3], parts[4], parts[5]);
        // Visits are printed by start time, not in the order they were inserted: a book given as
        // "2@300+40/12 1@100+20/12" comes out with page 1 first.
        const QByteArray visits = "SELECT page, start_time, duration, total_pages FROM page_stat_data WHERE id_book = "
                                  + parts[0].toUtf8() + " ORDER BY start_time, page";
        for (const QString &visit : db.rows(visits.constData())) {
            const QStringList v = visit.split(QLatin1Char('|'));
            line += QStringLiteral(" %1@%2+%3/%4").arg(v[0], v[1], v[2], v[3]);
        }
        books << line;
    }
    return books;
}

// The bytes of a database made in memory by `sql`.
QByteArray databaseOfSql(const char *sql)
{
    sqlite3 *db = nullptr;
    sqlite3_open(":memory:", &db);
    sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    // The bytes are asked for the schema "main", so TEMP tables that a test's SQL uses as a
    // workbench belong elsewhere and are not part of what is requested.
    const QByteArray bytes = databaseBytes(db, "main");
    sqlite3_close(db);
    return bytes;
}

// A database of the schema holding `books`, each "title=md5: page@start+duration/total ...";
// its page count is the last visit's total, its last opening that visit's
// start.
QByteArray databaseOf(const QStringList &books)
{
    QString sql = QString::fromLatin1(visitSchemaSql());
    // Spaces separate the visits and "=" the title from the MD5, and the parts go into the SQL
    // unescaped. Titles here must therefore hold no space, "=" or quote.
    for (const QString &book : books) {
        const QStringList parts = book.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // For "Emma=a: 1@100+30/10" the colon is chopped off and the key gives "Emma" and "a"; the
        // visit later splits into 1, 100, 30 and 10.
        const QStringList key = parts.at(0).chopped(1).split(QLatin1Char('='));
        sql += QStringLiteral("INSERT INTO book (title, authors, md5, pages, last_open, total_read_time, "
                              "total_read_pages) VALUES ('%1', 'N/A', '%2', 0, 0, 0, 0);")
                   .arg(key.at(0), key.at(1));
        for (const QString &visit : parts.mid(1)) {
            const QStringList v = visit.split(QRegularExpression(QStringLiteral("[@+/]")));
            // max(id) is the book inserted just before, so a book's visits must follow it
            // directly. Every visit overwrites pages and last_open, and the last one listed wins
            // even if it is earlier in time: "2@300+40/12 1@100+20/12" leaves last_open at 100.
            sql += QStringLiteral("INSERT INTO page_stat_data VALUES ((SELECT max(id) FROM book), %1, %2, %3, %4);"
                                  "UPDATE book SET pages = %4, last_open = %2 WHERE id = (SELECT max(id) FROM book);")
                       .arg(v[0], v[1], v[2], v[3]);
        }
    }
    // The totals are computed once the visits are in. A page visited twice counts once in
    // total_read_pages, and coalesce gives 0 instead of NULL for a book without visits, such as
    // "Emma=a:" in the bases.
    sql += QStringLiteral("UPDATE book SET total_read_time = (SELECT coalesce(sum(duration), 0) FROM page_stat_data "
                          "WHERE id_book = book.id), total_read_pages = (SELECT count(DISTINCT page) FROM "
                          "page_stat_data WHERE id_book = book.id);");
    return databaseOfSql(sql.toUtf8().constData());
}

// Runs `sql` on the database file at `path`.
void changeFile(const QString &path, const char *sql)
{
    sqlite3 *db = nullptr;
    // QCOMPARE returns from the function it stands in, so this helper must return void. A failure
    // marks the running test as failed, but the caller goes on.
    QCOMPARE(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
    QCOMPARE(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

// One computer's sync: the merge, then the upload taken as the server's.
QByteArray synced(const QString &path, const std::optional<QByteArray> &server)
{
    // The result is a value, so QVERIFY with its bare return cannot be used here. A failure is
    // handed back as the bytes "failed", which no database equals, and shows in the caller's
    // comparison.
    const Result<VisitMerge> merge = mergeVisitDatabases(path, server);
    if (!merge || !keepSyncBase(path, merge->upload))
        return QByteArray("failed");
    return merge->upload;
}

// The local database at `path` holding `books`, as the reader leaves it.
void makeLocal(const TestLayout &layout, const QString &path, const QStringList &books)
{
    // The file goes into the layout's "stats" folder under the path's file name alone, so the path
    // passed must lie in that folder or the open below meets another file.
    layout.writeFile(QStringLiteral("stats/") + QFileInfo(path).fileName(), databaseOf(books));
    // Opening the made file through the program's own class checks that it is accepted before a
    // merge works on it. The object ends with this function, ahead of the merge.
    VisitDatabase db;
    QCOMPARE(openingText(db.open(path)), QStringLiteral("Opened"));
}

// The local database's content; the merge leaves no log behind it.
QStringList localContent(const QString &path)
{
    // This reads the main file's bytes, not the database through its path. Rows still waiting in a
    // write-ahead log beside it would be missing, so the comparisons also rest on that log being
    // gone.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? contentOf(file.readAll()) : QStringList{QStringLiteral("unreadable")};
}

// A ".notes" entry as the reader writes it.
QString noteEntry(const QString &key, int page, const QString &quote, const QString &note)
{
    // The quote carries its own line end: "Line\n" puts the closing apostrophe on a line of its
    // own, while an empty quote gives two apostrophes together. A row of 27 dashes and a blank
    // line close the entry.
    return key + QStringLiteral(", page ") + QString::number(page) + QStringLiteral(": \nQuote:\n'") + quote
           + QStringLiteral("'\nNote: ") + note + QLatin1Char('\n') + QString(27, QLatin1Char('-'))
           + QStringLiteral("\n\n");
}

// A bookmark written "m setAt page/count encoding title": the MD5 is the
// letter m 32 times.
SyncedBookmark bookmarkOf(const QString &description)
{
    // "a 500 30/120 UTF-8 Emma" becomes an MD5 of 32 times "a", set at 500, page 30 of 120. The
    // parts after the fourth are joined again with spaces, so a title like "Les Misérables"
    // survives.
    const QStringList parts = description.split(QLatin1Char(' '));
    const QStringList pages = parts.at(2).split(QLatin1Char('/'));
    return {QString(32, parts.at(0).at(0)), parts.at(1).toLongLong(), pages.at(0).toInt(), pages.at(1).toInt(),
            parts.at(3).toUtf8(), parts.mid(4).join(QLatin1Char(' '))};
}

// The reverse of bookmarkOf. An MD5 is shortened to its letter when it is that letter 32 times;
// another one is printed whole, so a wrongly parsed MD5 cannot look like a right one. The MD5 must
// not be empty, as its first character is read.
QStringList describe(const std::vector<SyncedBookmark> &bookmarks)
{
    QStringList described;
    for (const SyncedBookmark &b : bookmarks)
        described << QStringLiteral("%1 %2 %3/%4 %5 %6")
                         .arg(b.md5 == QString(32, b.md5.at(0)) ? b.md5.left(1) : b.md5)
                         .arg(b.setAt)
                         .arg(b.page)
                         .arg(b.pageCount)
                         .arg(QString::fromUtf8(b.encoding), b.titleKey);
    return described;
}

// Order and duplicates are kept, which the rows with one book twice on a side depend on.
std::vector<SyncedBookmark> bookmarksOf(const QStringList &descriptions)
{
    std::vector<SyncedBookmark> bookmarks;
    for (const QString &description : descriptions)
        bookmarks.push_back(bookmarkOf(description));
    return bookmarks;
}

// One computer's reading data, in a layout of its own: the visit database,
// the notes and rating of "Emma" and the synced bookmarks.
struct Computer {
    // Every Computer has its own layout, so two of them in a test meet through the Server passed
    // to sync() and not through their files.
    TestLayout layout;
    QString statistics() const { return layout.path("stats/statistics.sqlite3"); }
    QString notes() const { return layout.path("notes/Emma.notes"); }
    QString rating() const { return layout.path("stats/Emma.rating"); }
    QString bookmarks() const { return layout.path("books/bookmarks.sync"); }
    QByteArray read(const QString &path) const
    {
        // A file that cannot be opened reads as empty. A computer without notes, rating or
        // bookmarks yet thus goes through sync() and read() without a special case.
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    void write(const QString &path, const QByteArray &bytes) const
    {
        const Result<> written = replaceFile(path, bytes);
        // The message argument may be evaluated on success too, and failure() belongs to a failed
        // result, so the ternary asks for it in that case alone.
        QVERIFY2(written, qPrintable(written ? QString() : written.failure().message()));
    }
};

// What the server holds.
struct Server {
    // No value means nothing was uploaded yet, which a merge accepts. Empty bytes are something
    // else: checkServerVisitDatabase refuses them as Damaged, so the two must not be mixed up.
    std::optional<QByteArray> statistics;
    QByteArray notes;
    QByteArray rating;
    QByteArray bookmarks;
    // Compares bytes, not content: a sync that wrote the same books in another layout would count
    // as a change.
    bool operator==(const Server &other) const
    {
        return statistics == other.statistics && notes == other.notes && rating == other.rating
               && bookmarks == other.bookmarks;
    }
};

// A sync of the computer: each file merged with the server's copy, the
// result kept here and uploaded.
void sync(const Computer &computer, Server &server)
{
    // The statistics differ from the other three: this call updates the local file itself and
    // returns what to upload. The notes, ratings and bookmarks are merged in memory and written to
    // both sides below.
    const Result<VisitMerge> merge = mergeVisitDatabases(computer.statistics(), server.statistics);
    QVERIFY(merge);
    // The base has to be the very bytes the server gets. With an older base, a book the server
    // gained in this sync could later be missing here without reading as deleted.
    QVERIFY(keepSyncBase(computer.statistics(), merge->upload));
    server.statistics = merge->upload;
    const QByteArray notes = mergeNotes(QString::fromUtf8(computer.read(computer.notes())),
                                        QString::fromUtf8(server.notes)).toUtf8();
    const QByteArray rating = mergeRatings(QString::fromUtf8(computer.read(computer.rating())),
                                           QString::fromUtf8(server.rating)).toUtf8();
    const Result<QByteArray> bookmarks = mergeBookmarksSyncFiles(computer.read(computer.bookmarks()), server.bookmarks);
    // Checked before the three in-memory results are stored, so a bookmark file that cannot be
    // merged leaves the notes, rating and bookmarks of both sides as they were. The statistics
    // have been exchanged by then.
    QVERIFY(bookmarks);
    server.notes = notes;
    server.rating = rating;
    server.bookmarks = *bookmarks;
    computer.write(computer.notes(), notes);
    computer.write(computer.rating(), rating);
    computer.write(computer.bookmarks(), *bookmarks);
}

// A reading of "Emma" on the computer: visits of `pages` from `start`, a
// note, a rating and a bookmark at `mark` set at `markSetAt`.
void read(const Computer &computer, const QString &md5, const std::vector<int> &pages, qint64 start,
          const QString &note, int rating, int mark, qint64 markSetAt)
{
    VisitDatabase db;
    // The tests give a Computer no database beforehand, so its first reading depends on this open
    // making one.
    const Result<VisitDatabase::Opening> opening = db.open(computer.statistics());
    QVERIFY2(opening, qPrintable(openingText(opening)));
    const Result<qint64> id = db.bookIdOf(QStringLiteral("Emma"), md5, 120, time_t(start));
    std::vector<PageVisit> visits;
    // Visits start 60 seconds apart and last 45. Pages count from 0 here and from 1 in the
    // database: {0, 1, 2} from kMarchFirst is stored as 1@1772355900, 2@1772355960 and
    // 3@1772356020.
    for (size_t i = 0; i < pages.size(); ++i)
        visits.push_back({pages[i], start + qint64(i) * 60, 45});
    QVERIFY(id && db.addVisits(*id, 120, visits));
    // The note is put on the first page read, counted from 0 as given, so `pages` must not be
    // empty.
    const QString entry = noteEntry("Emma", pages.front(), "Line\n", note);
    computer.write(computer.notes(), computer.read(computer.notes()) + entry.toUtf8());
    const QString line = formatRatingLine(time_t(start), rating);
    computer.write(computer.rating(), computer.read(computer.rating()) + line.toUtf8());
    // The bookmark is merged into the kept ones, not appended: the file then holds one line for
    // the book, and a mark set earlier than the kept one does not replace it.
    const Result<std::vector<SyncedBookmark>> kept = parseBookmarksSync(computer.read(computer.bookmarks()));
    QVERIFY(kept);
    const SyncedBookmark bookmark{md5, markSetAt, mark, 120, "UTF-8", QStringLiteral("Emma")};
    computer.write(computer.bookmarks(), formatBookmarksSync(mergeBookmarks(*kept, {bookmark})));
}
} // namespace

// Qt Test runs the private slots as tests; a slot ending in "_data" fills the table for the slot
// of the same name, which runs once per row. The tests share no members, so they may run alone or
// in another order.
class SyncMergeTest : public QObject
{
    Q_OBJECT

private slots:
    void mergesBooksAndVisits_data()
    {
        // The inputs are written as databaseOf reads them and "merged" as contentOf prints it,
        // with page count, time and pages read before the colon. The bases list books without
        // visits, because a deletion is told by which books the base holds.
        QTest::addColumn<QStringList>("local");
        QTest::addColumn<QStringList>("server"); // empty: no copy on the server
        QTest::addColumn<QStringList>("base");   // the books the server held after the last sync
        QTest::addColumn<QStringList>("merged");
        QTest::addColumn<bool>("serverChanged");
        QTest::newRow("first sync: the local database goes up")
            << QStringList{"Emma=a: 1@100+30/10 2@140+20/10"} << QStringList{} << QStringList{}
            << QStringList{"Emma=a 10 50 2: 1@100+30/10 2@140+20/10"} << true;
        // The visits differ in page and start, so both stay: 30 + 12 gives 42 seconds over 2
        // pages.
        QTest::newRow("visits of both sides")
            << QStringList{"Emma=a: 1@100+30/10"} << QStringList{"Emma=a: 5@900+12/10"} << QStringList{"Emma=a:"}
            << QStringList{"Emma=a 10 42 2: 1@100+30/10 5@900+12/10"} << true;
        // Page 2 at 140 is on both sides with 20 and 25 seconds. The 25 wins and brings its total
        // of 14 along, so the time is 30 + 25 = 55 and the book's page count becomes 14.
        QTest::newRow("the longer visit, with its total_pages")
            << QStringList{"Emma=a: 1@100+30/10 2@140+20/10"} << QStringList{"Emma=a: 2@140+25/14"}
            << QStringList{"Emma=a:"} << QStringList{"Emma=a 14 55 2: 1@100+30/10 2@140+25/14"} << true;
        // The same title with another MD5, or the same MD5 with another title, is a separate book;
        // the identical visits of both "Emma" rows are not joined.
        QTest::newRow("books are told by title and md5")
            << QStringList{"Emma=a: 1@100+30/10"} << QStringList{"Emma=b: 1@100+30/10", "Moby=a: 1@100+9/5"}
            << QStringList{}
            << QStringList{"Emma=a 10 30 1: 1@100+30/10", "Emma=b 10 30 1: 1@100+30/10", "Moby=a 5 9 1: 1@100+9/5"}
            << true;
        // "Moby" is in the base and on the server but not here, so it was deleted here after the
        // last sync. The upload has to lose it, which counts as a change of the server.
        QTest::newRow("deleted here since the base: deleted there")
            << QStringList{"Emma=a: 1@100+30/10"} << QStringList{"Emma=a: 1@100+30/10", "Moby=b: 1@100+9/5"}
            << QStringList{"Emma=a:", "Moby=b:"} << QStringList{"Emma=a 10 30 1: 1@100+30/10"} << true;
        // The visit at 200 is new since the base, yet the deletion wins and the reading goes with
        // the book. The server already holds the result, so serverChanged is false.
        QTest::newRow("deleted there since the base: deleted here, though read since")
            << QStringList{"Emma=a: 1@100+30/10", "Moby=b: 1@100+9/5 2@200+9/5"} << QStringList{"Emma=a: 1@100+30/10"}
            << QStringList{"Emma=a:", "Moby=b:"} << QStringList{"Emma=a 10 30 1: 1@100+30/10"} << false;
        // A book on one side alone could be new or deleted on the other. With no base to decide,
        // it is taken as new and both books stay.
        QTest::newRow("without a base nothing is deleted")
            << QStringList{"Emma=a: 1@100+30/10"} << QStringList{"Moby=b: 1@100+9/5"} << QStringList{}
            << QStringList{"Emma=a 10 30 1: 1@100+30/10", "Moby=b 5 9 1: 1@100+9/5"} << true;
        // "Moby" is missing from the base, so it cannot have been deleted here. The local database
        // gains it, while the server already has the whole result.
        QTest::newRow("new on the server since the base: added")
            << QStringList{"Emma=a: 1@100+30/10"} << QStringList{"Emma=a: 1@100+30/10", "Moby=b: 1@100+9/5"}
            << QStringList{"Emma=a:"} << QStringList{"Emma=a 10 30 1: 1@100+30/10", "Moby=b 5 9 1: 1@100+9/5"} << false;
    }
    void mergesBooksAndVisits()
    {
        QFETCH(QStringList, local);
        QFETCH(QStringList, server);
        QFETCH(QStringList, base);
        QFETCH(QStringList, merged);
        QFETCH(bool, serverChanged);
        TestLayout layout;
        const QString path = layout.path("stats/statistics.sqlite3");
        makeLocal(layout, path, local);
        // An empty list stores no base whatsoever, which is not the same as a base without books.
        // The server column is treated likewise: an empty one becomes no copy, not an empty
        // database.
        if (!base.isEmpty())
            QVERIFY(keepSyncBase(path, databaseOf(base)));
        const std::optional<QByteArray> serverCopy =
            server.isEmpty() ? std::nullopt : std::optional<QByteArray>(databaseOf(server));
        const Result<VisitMerge> merge = mergeVisitDatabases(path, serverCopy);
        QVERIFY2(merge, qPrintable(merge ? QString() : merge.failure().message()));
        // The upload and the local file must agree in content after a merge, whichever side each
        // book came from.
        QCOMPARE(contentOf(merge->upload), merged);
        QCOMPARE(localContent(path), merged);
        QCOMPARE(merge->serverChanged, serverChanged);
    }

    // What another computer uploaded holds all the local database has:
    // it comes back as it is, and the local database takes it.
    void aServerCopyHoldingAllOfTheLocalOneIsKept()
    {
        TestLayout layout;
        const QString path = layout.path("stats/statistics.sqlite3");
        const QStringList local = {"Emma=a: 1@100+30/10"};
        makeLocal(layout, path, local);
        // The base holds "Emma" alone, so the server's "Moby" counts as new there and not as
        // deleted here.
        QVERIFY(keepSyncBase(path, databaseOf(local)));
        const QByteArray server = databaseOf({"Emma=a: 1@100+30/10 2@200+10/10", "Moby=b: 1@50+5/5"});
        const Result<VisitMerge> merge = mergeVisitDatabases(path, server);
        QVERIFY(merge);
        QVERIFY(!merge->serverChanged);
        QVERIFY(merge->localChanged);
        // Compared as bytes: a rebuilt database with equal content would fail. Handing back the
        // server's own bytes is what lets a sync see that there is nothing to upload.
        QCOMPARE(merge->upload, server);
        QCOMPARE(localContent(path), contentOf(server));
    }

    void computersSyncingInTurnConverge()
    {
        TestLayout layout;
        const QString a = layout.path("stats/a.sqlite3");
        const QString b = layout.path("stats/b.sqlite3");
        makeLocal(layout, a, {"Emma=a: 1@100+30/10", "Moby=b: 1@50+5/5"});
        makeLocal(layout, b, {"Emma=a: 2@300+40/12 1@100+20/12", "Dune=c: 1@70+8/8"});
        const QByteArray first = synced(a, std::nullopt);
        // Computer b meets a's upload. Page 1 at 100 has 30 seconds there and 20 here, so 30
        // stays; with the 40 of page 2 "Emma" reaches 70 seconds over 2 pages.
        const QByteArray second = synced(b, first);
        // The first computer already has its visits in `second`, so its sync must return those
        // bytes untouched. If every sync wrote new bytes, two computers would keep uploading to
        // each other for ever.
        QCOMPARE(synced(a, second), second);
        const QStringList both = {"Dune=c 8 8 1: 1@70+8/8", "Emma=a 12 70 2: 1@100+30/10 2@300+40/12",
                                  "Moby=b 5 5 1: 1@50+5/5"};
        QCOMPARE(contentOf(second), both);
        QCOMPARE(localContent(a), both);
        QCOMPARE(localContent(b), both);
        // Nothing new on either side: nothing changes anywhere.
        const Result<VisitMerge> again = mergeVisitDatabases(b, second);
        // The sync of b kept `second` as its base, so base, server and local file now hold the
        // same books, and neither flag may be set.
        QVERIFY(again && !again->serverChanged && !again->localChanged);

        // A book deleted on one computer since goes from the other.
        changeFile(a, "DELETE FROM page_stat_data WHERE id_book = (SELECT id FROM book WHERE title = 'Moby');"
                      "DELETE FROM book WHERE title = 'Moby';");
        // The base of a is `second`, which lists "Moby", so its absence reads as a deletion and
        // the upload drops it. The base of b lists it too, so the next call removes it there
        // instead of uploading it again.
        const QByteArray third = synced(a, second);
        QCOMPARE(synced(b, third), third);
        const QStringList left = {both[0], both[1]};
        QCOMPARE(contentOf(third), left);
        QCOMPARE(localContent(b), left);
    }

    // Another program's copy: its own column order and indexes, none of the
    // program's tables, its own page count for the same book file.
    void anotherProgramsCopyMerges()
    {
        // The MD5 column stands before the title and other columns are moved as well, so a merge
        // that relied on column positions would mix up the values.
        const QByteArray server = databaseOfSql(R"sql(
            CREATE TABLE book (id integer PRIMARY KEY autoincrement, md5 text, title text, authors text,
                pages integer, last_open integer, notes integer, highlights integer, series text, language text,
                total_read_time integer, total_read_pages integer);
            CREATE TABLE page_stat_data (id_book integer, page integer NOT NULL DEFAULT 0,
                start_time integer NOT NULL DEFAULT 0, duration integer NOT NULL DEFAULT 0,
                total_pages integer NOT NULL DEFAULT 0, UNIQUE (id_book, page, start_time),
                FOREIGN KEY(id_book) REFERENCES book(id));
            CREATE INDEX page_stat_data_start_time ON page_stat_data (start_time);
            CREATE INDEX page_stat_data_duration ON page_stat_data (id_book, duration);
            CREATE TABLE numbers (number INTEGER PRIMARY KEY);
            CREATE UNIQUE INDEX book_title_authors_md5 ON book(title, authors, md5);
            PRAGMA user_version = 20221111;
            INSERT INTO book (md5, title, authors, pages, last_open, notes, highlights, series, language,
                total_read_time, total_read_pages) VALUES ('a', 'Emma', 'N/A', 250, 5000, 2, 1, 'N/A', 'en', 60, 1);
            INSERT INTO page_stat_data VALUES (1, 100, 5000, 60, 250);
        )sql");
        TestLayout layout;
        const QString path = layout.path("stats/statistics.sqlite3");
        makeLocal(layout, path, {"Emma=a: 1@100+30/10"});
        const Result<VisitMerge> merge = mergeVisitDatabases(path, server);
        QVERIFY2(merge, qPrintable(merge ? QString() : merge.failure().message()));
        // The page count 250 comes from the server's book, opened last at 5000 against 100 here.
        // The time is 30 + 60 = 90 over 2 pages, and the local visit keeps its own total of 10.
        const QStringList merged = {"Emma=a 250 90 2: 1@100+30/10 100@5000+60/250"};
        QCOMPARE(contentOf(merge->upload), merged);
        QCOMPARE(localContent(path), merged);
        const Database upload(merge->upload);
        // The other program's index and its values for notes and language must still be in the
        // upload: the merge adds to the server's copy and does not replace it with one of the
        // local form.
        QCOMPARE(upload.rows("SELECT name FROM sqlite_master WHERE name = 'page_stat_data_duration'"),
                 QStringList{"page_stat_data_duration"});
        QCOMPARE(upload.rows("SELECT notes, language FROM book"), QStringList{"2|en"});
    }

    // A copy that passes the checks but cannot take a book (a column of
    // its own that must be given): the merge stops half way, and the local
    // database is as it was, the server's book it had taken included.
    void aMergeThatFailsHalfWayChangesNothingHere()
    {
        // The column "shelf" is NOT NULL and has no default. "Moby" brings its value 'top', but
        // inserting "Emma" without one breaks the constraint, so the failure comes during the
        // merge and not in the checks ahead of it.
        const QByteArray server = databaseOfSql(R"sql(
            CREATE TABLE book (id integer PRIMARY KEY autoincrement, title text, authors text, notes integer,
                last_open integer, highlights integer, pages integer, series text, language text, md5 text,
                total_read_time integer, total_read_pages integer, shelf text NOT NULL);
            CREATE TABLE page_stat_data (id_book integer, page integer NOT NULL DEFAULT 0,
                start_time integer NOT NULL DEFAULT 0, duration integer NOT NULL DEFAULT 0,
                total_pages integer NOT NULL DEFAULT 0, UNIQUE (id_book, page, start_time));
            CREATE TABLE numbers (number INTEGER PRIMARY KEY);
            PRAGMA user_version = 20221111;
            INSERT INTO book VALUES (1, 'Moby', 'N/A', 0, 50, 0, 5, 'N/A', 'N/A', 'b', 5, 1, 'top');
            INSERT INTO page_stat_data VALUES (1, 1, 50, 5, 5);
        )sql");
        TestLayout layout;
        const QString path = layout.path("stats/statistics.sqlite3");
        makeLocal(layout, path, {"Emma=a: 1@100+30/10"});
        // Taken before the merge and compared after it, so a "Moby" left behind by a merge that
        // was not rolled back would show as an extra line.
        const QStringList before = localContent(path);
        const Result<VisitMerge> merge = mergeVisitDatabases(path, server);
        QVERIFY(!merge);
        QCOMPARE(localContent(path), before);
    }

    void refusesDamagedOrForeignServerCopies_data()
    {
        QTest::addColumn<QByteArray>("server");
        QTest::addColumn<Failure::Cause>("cause");
        const QByteArray sound = databaseOf({"Moby=b: 1@100+9/5"});
        QByteArray otherVersion = sound;
        // Offset 60 of an SQLite header holds user_version as a big-endian 32-bit number. Changing
        // it there keeps the rest of the file sound, so the version alone can be the reason for
        // refusal. data() detaches, and `sound` stays usable for the rows below.
        qToBigEndian<quint32>(20200101, otherVersion.data() + 60);
        QTest::newRow("not SQLite") << QByteArray("Emma, page 3: \nQuote:\n") << Failure::Cause::Damaged;
        QTest::newRow("empty") << QByteArray() << Failure::Cause::Damaged;
        // With pages of 4096 bytes, 5000 ends inside the second page. The next row keeps two whole
        // pages, so the size looks regular and the missing pages have to be noticed in another
        // way.
        QTest::newRow("cut within a page") << sound.left(5000) << Failure::Cause::Damaged;
        QTest::newRow("cut at a page") << sound.left(2 * 4096) << Failure::Cause::Damaged;
        // The first page with the header stays intact, so the file still passes for SQLite and the
        // damage shows once the second page is read.
        QTest::newRow("a page overwritten") << overwritten(sound, 4096, 4096, 'x') << Failure::Cause::Damaged;
        QTest::newRow("another version") << otherVersion << Failure::Cause::Foreign;
        // The version number is the accepted one, so the refusal must come from the missing tables
        // and columns. A sound file of another shape is Foreign, not Damaged.
        QTest::newRow("other tables") << databaseOfSql("CREATE TABLE book (id, title); PRAGMA user_version = 20221111;")
                                      << Failure::Cause::Foreign;
        // The index of the visits lost its entries (its root page and an empty
        // index's were swapped); every page is sound, so quick_check passes.
        QTest::newRow("an index missing rows") << databaseOfSql(R"sql(
            CREATE TABLE book (id integer PRIMARY KEY, title, authors, notes, last_open, highlights, pages, series,
                language, md5, total_read_time, total_read_pages);
            CREATE TABLE page_stat_data (id_book, page, start_time, duration, total_pages,
                UNIQUE (id_book, page, start_time));
            CREATE TABLE numbers (number INTEGER PRIMARY KEY);
            CREATE TABLE spare (id_book, page, start_time, UNIQUE (id_book, page, start_time));
            PRAGMA user_version = 20221111;
            INSERT INTO book VALUES (1, 'Emma', 'N/A', 0, 1000, 0, 10, 'N/A', 'N/A', 'a', 50, 2);
            INSERT INTO page_stat_data VALUES (1, 1, 100, 30, 10), (1, 2, 140, 45, 12);
            CREATE TEMP TABLE roots AS SELECT name, rootpage FROM sqlite_master WHERE name LIKE 'sqlite_autoindex%';
            PRAGMA writable_schema = ON;
            UPDATE sqlite_master SET rootpage = (SELECT rootpage FROM temp.roots r WHERE r.name <> sqlite_master.name)
                WHERE name IN (SELECT name FROM temp.roots);
        )sql") << Failure::Cause::Damaged;
        // The title column has no type, so 1984 stays an integer; in a text column SQLite would
        // turn it into '1984' and the row would test nothing.
        QTest::newRow("a number as a title") << databaseOfSql(R"sql(
            CREATE TABLE book (id integer PRIMARY KEY, title, authors, notes, last_open, highlights, pages, series,
                language, md5, total_read_time, total_read_pages);
            CREATE TABLE page_stat_data (id_book, page, start_time, duration, total_pages,
                UNIQUE (id_book, page, start_time));
            CREATE TABLE numbers (number INTEGER PRIMARY KEY);
            PRAGMA user_version = 20221111;
            INSERT INTO book VALUES (1, 1984, 'N/A', 0, 1000, 0, 10, 'N/A', 'N/A', 'a', 30, 1);
            INSERT INTO page_stat_data VALUES (1, 1, 100, 30, 10);
        )sql") << Failure::Cause::Damaged;
        // The visit table lacks the unique key on book, page and start that the other copies
        // declare. That is a matter of the schema, so it is refused as Foreign even with no rows
        // in it.
        QTest::newRow("visits not unique") << databaseOfSql(R"sql(
            CREATE TABLE book (id integer PRIMARY KEY, title, authors, notes, last_open, highlights, pages, series,
                language, md5, total_read_time, total_read_pages);
            CREATE TABLE page_stat_data (id_book, page, start_time, duration, total_pages);
            CREATE TABLE numbers (number INTEGER PRIMARY KEY);
            PRAGMA user_version = 20221111;
        )sql") << Failure::Cause::Foreign;
    }
    void refusesDamagedOrForeignServerCopies()
    {
        QFETCH(QByteArray, server);
        QFETCH(Failure::Cause, cause);
        TestLayout layout;
        const QString path = layout.path("stats/statistics.sqlite3");
        makeLocal(layout, path, {"Emma=a: 1@100+30/10"});
        QVERIFY(keepSyncBase(path, databaseOf({"Emma=a:"})));
        // Taken after the base is kept, so what keepSyncBase put into this folder is part of the
        // comparison.
        const QMap<QString, QByteArray> before = filesIn(layout.folder("stats"));

        // The check, the merge and keepSyncBase each get the same bytes, and all three must refuse
        // them. The first two must also name the same cause.
        const Result<> check = checkServerVisitDatabase(server);
        QVERIFY(!check);
        QCOMPARE(check.failure().cause, cause);
        const Result<VisitMerge> merge = mergeVisitDatabases(path, server);
        QVERIFY(!merge);
        QCOMPARE(merge.failure().cause, cause);
        QVERIFY(!keepSyncBase(path, server));
        // Names and bytes must both match: a refused copy may leave no changed database, no
        // replaced base and no stray file in the folder.
        QCOMPARE(filesIn(layout.folder("stats")), before);
    }

    // Copies of another program may hold a book on several rows (their
    // books need not be unique, and NULL keys never are), the same visit on
    // more than one of them: the merge gathers such a book's visits, at
    // their longest, on its first row, and merging its own upload again
    // changes nothing.
    void mergingTheUploadAgainChangesNothing_data()
    {
        // "books" and "visits" are SQL VALUES lists pasted into the statement: (id, title, md5)
        // for a book and (id_book, page, start_time, duration, total_pages) for a visit.
        QTest::addColumn<QByteArray>("books");  // the server's book rows
        QTest::addColumn<QByteArray>("visits"); // and visits
        QTest::addColumn<QStringList>("merged");
        QTest::addColumn<QStringList>("visitsByRow"); // the upload's, "row: page@start+duration/total"
        // Both rows hold page 5 at 900, with 10 and 20 seconds. One visit of 20 is left on row 1,
        // so the time is 30 + 20 + 20 = 70 over 3 pages, not 80.
        QTest::newRow("a visit on two rows, the later one longer")
            << QByteArray("(1, 'Emma', 'a'), (2, 'Emma', 'a')")
            << QByteArray("(1, 5, 900, 10, 10), (2, 5, 900, 20, 10)")
            << QStringList{"Emma=a 10 70 3: 1@100+30/10 2@140+20/10 5@900+20/10"}
            << QStringList{"1: 1@100+30/10", "1: 2@140+20/10", "1: 5@900+20/10"};
        // The durations tie at 20, so the larger total_pages, 16 over 14, decides. Page 6, known
        // to row 2 alone, moves to row 1, and the time is 30 + 20 + 20 + 5 = 75.
        QTest::newRow("as long on both, total_pages apart")
            << QByteArray("(1, 'Emma', 'a'), (2, 'Emma', 'a')")
            << QByteArray("(1, 5, 900, 20, 14), (2, 5, 900, 20, 16), (2, 6, 960, 5, 16)")
            << QStringList{"Emma=a 10 75 4: 1@100+30/10 2@140+20/10 5@900+20/16 6@960+5/16"}
            << QStringList{"1: 1@100+30/10", "1: 2@140+20/10", "1: 5@900+20/16", "1: 6@960+5/16"};
        // In SQL, NULL = NULL is not true, so a plain comparison of MD5s would see two different
        // books. The ids 1 and 2 are taken here, and "Emma" from the local side gets row 3.
        QTest::newRow("a book without an MD5 twice")
            << QByteArray("(1, 'Moby', NULL), (2, 'Moby', NULL)")
            << QByteArray("(1, 5, 900, 10, 5), (2, 5, 900, 20, 5)")
            << QStringList{"Emma=a 10 50 2: 1@100+30/10 2@140+20/10", "Moby= 10 20 1: 5@900+20/5"}
            << QStringList{"1: 5@900+20/5", "3: 1@100+30/10", "3: 2@140+20/10"};
    }
    void mergingTheUploadAgainChangesNothing()
    {
        QFETCH(QByteArray, books);
        QFETCH(QByteArray, visits);
        QFETCH(QStringList, merged);
        QFETCH(QStringList, visitsByRow);
        // The temporary table lets a test row give three columns while the rest are filled with
        // constants. The totals are stored as 0 despite the visits, so the expected totals can
        // come from nothing but the merge's own count.
        const QByteArray server = databaseOfSql((QByteArray(R"sql(
            CREATE TABLE book (id integer PRIMARY KEY autoincrement, title text, authors text, notes integer,
                last_open integer, highlights integer, pages integer, series text, language text, md5 text,
                total_read_time integer, total_read_pages integer);
            CREATE TABLE page_stat_data (id_book integer, page integer NOT NULL DEFAULT 0,
                start_time integer NOT NULL DEFAULT 0, duration integer NOT NULL DEFAULT 0,
                total_pages integer NOT NULL DEFAULT 0, UNIQUE (id_book, page, start_time));
            CREATE TABLE numbers (number INTEGER PRIMARY KEY);
            PRAGMA user_version = 20221111;
            CREATE TEMP TABLE rows (id, title, md5);
            INSERT INTO temp.rows VALUES )sql") + books + R"sql(;
            INSERT INTO book SELECT id, title, 'N/A', 0, 900, 0, 10, 'N/A', 'N/A', md5, 0, 0 FROM temp.rows;
            INSERT INTO page_stat_data VALUES )sql" + visits + ";").constData());
        TestLayout layout;
        const QString path = layout.path("stats/statistics.sqlite3");
        makeLocal(layout, path, {"Emma=a: 1@100+30/10 2@140+20/10"});
        const Result<VisitMerge> merge = mergeVisitDatabases(path, server);
        QVERIFY2(merge, qPrintable(merge ? QString() : merge.failure().message()));
        // No base is kept between the two merges, so the second cannot take a book for deleted; it
        // has to find both sides equal by their content.
        const Result<VisitMerge> again = mergeVisitDatabases(path, merge->upload);
        QVERIFY2(again, qPrintable(again ? QString() : again.failure().message()));
        QVERIFY(!again->serverChanged);
        QVERIFY(!again->localChanged);
        QCOMPARE(again->upload, merge->upload);
        // A book row whose visits were moved away prints no "@" and is filtered out of the
        // upload's content. The local content is compared unfiltered, so no such empty row may
        // arrive there.
        QCOMPARE(contentOf(merge->upload).filter(QStringLiteral("@")), merged);
        QCOMPARE(localContent(path), merged);
        const Database upload(merge->upload);
        // contentOf does not print row ids, so this query is what shows that the visits were
        // gathered on the first row.
        QCOMPARE(upload.rows("SELECT id_book || ': ' || page || '@' || start_time || '+' || duration || '/' "
                             "|| total_pages FROM page_stat_data ORDER BY id_book, start_time"),
                 visitsByRow);
    }

    // Read on A, sync; read on B, sync; sync A again: both hold everything,
    // the same bytes where the merge makes them, and B shows A's later
    // bookmark of the book B had not opened.
    void twoComputersSyncInTurn()
    {
        Computer a;
        Computer b;
        // Both computers hold the same bytes under different folders. partialMd5 must agree on
        // them, as it is the part of the key that ties their visits and bookmarks together.
        const QByteArray book = numberedLines(4000);
        const QString md5 = partialMd5(a.layout.writeFile("books/Emma.txt", book));
        QCOMPARE(partialMd5(b.layout.writeFile("library/Emma.txt", book)), md5);
        Server server;

        // A's bookmark is set 500 seconds after kMarchFirst and B's below 200 after it, although B
        // reads and syncs an hour later. The time a mark was set must decide, not the order of the
        // syncs.
        read(a, md5, {0, 1, 2}, kMarchFirst, "first", 4, 30, kMarchFirst + 500);
        sync(a, server);
        read(b, md5, {5, 6}, kMarchFirst + 3600, "second", 2, 12, kMarchFirst + 200);
        sync(b, server);
        const Server afterB = server;
        sync(a, server);
        // A QVERIFY that fails inside read() or sync() leaves only that helper. Without this check
        // the test would go on and could use statistics that were never set.
        if (QTest::currentTestFailed())
            return;
        QVERIFY(server == afterB);

        // Five visits of 45 seconds make 225 over 5 pages. B's reading begins 3600 seconds after
        // A's, at 1772359500, and its pages 5 and 6 are stored as 6 and 7.
        const QStringList both = {"Emma=" + md5 + " 120 225 5: 1@1772355900+45/120 2@1772355960+45/120 "
                                  "3@1772356020+45/120 6@1772359500+45/120 7@1772359560+45/120"};
        QCOMPARE(contentOf(*server.statistics), both);
        QCOMPARE(localContent(a.statistics()), both);
        QCOMPARE(localContent(b.statistics()), both);
        // These three files are written from the same bytes on both sides, so they can be compared
        // exactly; the databases above are compared by content.
        for (const Computer *computer : {&a, &b}) {
            QCOMPARE(computer->read(computer->notes()), server.notes);
            QCOMPARE(computer->read(computer->rating()), server.rating);
            QCOMPARE(computer->read(computer->bookmarks()), server.bookmarks);
        }
        const QString notes = noteEntry("Emma", 0, "Line\n", "first") + noteEntry("Emma", 5, "Line\n", "second");
        QCOMPARE(server.notes, notes.toUtf8());
        // B's rating of 2 is stamped 3600 seconds after A's 4, so it is the latest.
        QCOMPARE(latestRatingOf(QString::fromUtf8(server.rating)), 2);
        const Result<std::vector<SyncedBookmark>> onB = parseBookmarksSync(b.read(b.bookmarks()));
        QVERIFY(onB);
        // The bookmark was stored with "UTF-8" and is asked for with "utf-8": the letter case may
        // differ, while the MD5 and the count of 120 must match. Page 30 instead of 12 shows that
        // A's mark reached B.
        const std::optional<SyncedBookmark> mark = syncedBookmarkOf(*onB, md5, "utf-8", 120);
        QVERIFY(mark);
        QCOMPARE(mark->page, 30);

        // Nothing new: nothing changes, here or there.
        sync(b, server);
        QVERIFY(server == afterB);
    }

    void mergesNotes_data()
    {
        QTest::addColumn<QStringList>("local");
        QTest::addColumn<QStringList>("server");
        QTest::addColumn<QStringList>("merged");
        const QString one = noteEntry("Emma", 3, "It is a truth\n", "opening");
        const QString two = noteEntry("Emma", 9, "", "no quote");
        // The quote holds a blank line, so a text split at blank lines would tear this entry
        // apart.
        const QString three = noteEntry("Emma", 12, "Line one\n\nLine three\n", "two lines");
        // It ends inside the quote, without apostrophe, note or dashes. Such a piece counts as an
        // entry of its own and keeps its place at the end.
        const QString cut = QStringLiteral("Emma, page 14: \nQuote:\n'Half");
        QTest::newRow("the server's first, then the new ones here") << QStringList{one, three} << QStringList{two}
                                                                    << QStringList{two, one, three};
        // The server's order leads and the local entries it lacks follow, so "two" comes after
        // "three" though it stood before it here.
        QTest::newRow("an entry of both once") << QStringList{one, two} << QStringList{one, three}
                                               << QStringList{one, three, two};
        QTest::newRow("nothing new here: the server's text") << QStringList{two} << QStringList{three, two, one}
                                                             << QStringList{three, two, one};
        QTest::newRow("nothing on the server") << QStringList{one, two} << QStringList{} << QStringList{one, two};
        QTest::newRow("an entry cut short is kept") << QStringList{one, cut} << QStringList{two}
                                                   << QStringList{two, one, cut};
    }
    void mergesNotes()
    {
        QFETCH(QStringList, local);
        QFETCH(QStringList, server);
        QFETCH(QStringList, merged);
        const QString localText = local.join(QString());
        // Splitting and joining again must give back the exact text, the cut entry included;
        // otherwise a merge would alter notes it merely carries over.
        QCOMPARE(notesEntryTexts(localText), local);
        QCOMPARE(notesTextOf(notesEntryTexts(localText)), localText);
        const QString result = mergeNotes(localText, server.join(QString()));
        QCOMPARE(result, merged.join(QString()));
        // Merging a result with itself or with the older local text adds nothing, so a repeated
        // sync does not double the notes.
        QCOMPARE(mergeNotes(result, result), result);
        QCOMPARE(mergeNotes(localText, result), result);
    }

    void mergesRatings_data()
    {
        QTest::addColumn<QString>("local");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("merged");
        QTest::addColumn<int>("shown");
        QTest::newRow("in the order of their times, the latest shown")
            << "Sun Mar  1 10:00:00 2026: 3\n" << "Sun Mar  1 09:05:00 2026: 5\nSun Mar  1 11:00:00 2026: 1\n"
            << "Sun Mar  1 09:05:00 2026: 5\nSun Mar  1 10:00:00 2026: 3\nSun Mar  1 11:00:00 2026: 1\n" << 1;
        QTest::newRow("a line of both once")
            << "Sun Mar  1 09:05:00 2026: 5\nSun Mar  1 10:00:00 2026: 3\n" << "Sun Mar  1 09:05:00 2026: 5\n"
            << "Sun Mar  1 09:05:00 2026: 5\nSun Mar  1 10:00:00 2026: 3\n" << 3;
        // Sorted as text, "Thu Jan" would come before "Wed Dec"; the expected order follows the
        // date, year included.
        QTest::newRow("over a year's end")
            << "Thu Jan  1 08:00:00 2026: 2\n" << "Wed Dec 31 23:00:00 2025: 4\n"
            << "Wed Dec 31 23:00:00 2025: 4\nThu Jan  1 08:00:00 2026: 2\n" << 2;
        // With equal times the text decides, so ": 2" stands before ": 5" whichever side it came
        // from, and the last line, 5, is the rating shown.
        QTest::newRow("the same second: by the text")
            << "Sun Mar  1 09:05:00 2026: 5\n" << "Sun Mar  1 09:05:00 2026: 2\n"
            << "Sun Mar  1 09:05:00 2026: 2\nSun Mar  1 09:05:00 2026: 5\n" << 5;
        // A line without a time is kept, but ahead of the dated ones, where it cannot be taken for
        // the latest rating.
        QTest::newRow("lines without a time first")
            << "Sun Mar  1 09:05:00 2026: 5\nno time here\n" << "Sun Mar  1 08:00:00 2026: 4\n"
            << "no time here\nSun Mar  1 08:00:00 2026: 4\nSun Mar  1 09:05:00 2026: 5\n" << 5;
        // No rating is reported as 0.
        QTest::newRow("nothing on either side") << "" << "" << "" << 0;
    }
    void mergesRatings()
    {
        QFETCH(QString, local);
        QFETCH(QString, server);
        QFETCH(QString, merged);
        QFETCH(int, shown);
        QCOMPARE(mergeRatings(local, server), merged);
        // Swapping the sides must not matter, since what is local on one computer is the server's
        // copy for the other. The next line checks that merging the result again changes nothing.
        QCOMPARE(mergeRatings(server, local), merged);
        QCOMPARE(mergeRatings(local, merged), merged);
        QCOMPARE(latestRatingOf(merged), shown);
    }

    void bookmarksSyncFile_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("bookmarks"); // as bookmarkOf writes them
        QTest::addColumn<bool>("foreign");
        const QByteArray first = "quillmere-bookmarks 1\n";
        const QByteArray a = QByteArray(32, 'a');
        // Empty bytes are a valid file without bookmarks, which is what the first sync hands over
        // for both sides.
        QTest::newRow("empty") << QByteArray() << QStringList{} << false;
        // Page 0 of 1 is the lowest valid position, and the title may hold a space and letters
        // outside ASCII.
        QTest::newRow("two books") << first + a + "\t1000\t30\t120\tUTF-8\tEmma\n" + QByteArray(32, '0')
                                              + "\t900\t0\t1\tWindows-1252\tLes Misérables\n"
                                   << QStringList{"a 1000 30/120 UTF-8 Emma", "0 900 0/1 Windows-1252 Les Misérables"}
                                   << false;
        // The title is the last field and takes the rest of the line, further tabs included.
        QTest::newRow("a title with a tab") << first + a + "\t1\t2\t3\tUTF-8\tA\ttab\n"
                                            << QStringList{"a 1 2/3 UTF-8 A\ttab"} << false;
        QTest::newRow("CRLF line ends") << "quillmere-bookmarks 1\r\n" + a + "\t1\t2\t3\tUTF-8\tEmma\r\n"
                                        << QStringList{"a 1 2/3 UTF-8 Emma"} << false;
        // The lines break one rule each: the MD5 must be 32 lower-case digits, the page must lie
        // from 0 to the count less one (3 of 3 is out), the time must be a number, and encoding
        // and title must be there. The good line at the end shows that a bad one does not stop the
        // reading.
        QTest::newRow("lines of another form left out")
            << first + QByteArray(32, 'A') + "\t1\t2\t3\tUTF-8\tupper case\n" + a + "\t1\t3\t3\tUTF-8\tpast the end\n"
                   + a + "\t1\t-1\t3\tUTF-8\tbefore the start\n" + a + "\tsoon\t2\t3\tUTF-8\tnot a time\n" + a
                   + "\t1\t2\t3\t\tno encoding\n" + a + "\t1\t2\t3\n" + QByteArray(31, 'a')
                   + "\t1\t2\t3\tUTF-8\tshort\n"
                   + a + "\t7\t2\t3\tUTF-8\tkept\n"
            << QStringList{"a 7 2/3 UTF-8 kept"} << false;
        // Another version is refused as a whole, not read as an empty list; read as empty, it
        // would be overwritten by the next upload.
        QTest::newRow("a later version") << "quillmere-bookmarks 2\n" + a + "\t1\t2\t3\tUTF-8\tEmma\n" << QStringList{}
                                         << true;
        QTest::newRow("another file") << QByteArray("Emma\n/home/books/\n12\n") << QStringList{} << true;
    }
    void bookmarksSyncFile()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, bookmarks);
        QFETCH(bool, foreign);
        const Result<std::vector<SyncedBookmark>> parsed = parseBookmarksSync(bytes);
        QCOMPARE(!parsed, foreign);
        if (foreign) {
            QCOMPARE(parsed.failure().cause, Failure::Cause::Foreign);
            // The merge must refuse such a file as well, so that sync() stops before it stores
            // anything over it.
            QVERIFY(!mergeBookmarksSyncFiles(QByteArray(), bytes));
            return;
        }
        QCOMPARE(describe(*parsed), bookmarks);
        // Writing the parsed bookmarks and reading them again must lose nothing. The bytes
        // themselves may differ, as with CRLF ends or lines left out.
        const Result<std::vector<SyncedBookmark>> again = parseBookmarksSync(formatBookmarksSync(*parsed));
        QVERIFY(again);
        QVERIFY(*again == *parsed);
    }

    void bookmarksWithLineBreaksAreNotWritten()
    {
        // The format has one bookmark per line, so a line break in a title or encoding would split
        // the entry in two. The whole bookmark is dropped, not changed, and its neighbour is still
        // written. bookmarkOf splits at spaces alone, so the breaks reach the formatter.
        const std::vector<SyncedBookmark> written = {bookmarkOf("a 1 2/3 UTF-8 two\nlines"),
                                                     bookmarkOf("b 1 2/3 UTF-8 kept"),
                                                     bookmarkOf("c 1 2/3 UTF\r8 odd")};
        QCOMPARE(formatBookmarksSync(written),
                 "quillmere-bookmarks 1\n" + QByteArray(32, 'b') + "\t1\t2\t3\tUTF-8\tkept\n");
    }

    void mergesBookmarks_data()
    {
        QTest::addColumn<QStringList>("local");
        QTest::addColumn<QStringList>("server");
        QTest::addColumn<QStringList>("merged");
        QTest::newRow("the one set last")
            << QStringList{"a 200 12/120 UTF-8 Emma"} << QStringList{"a 500 30/120 UTF-8 Emma"}
            << QStringList{"a 500 30/120 UTF-8 Emma"};
        // The result is ordered by MD5 and not by side or time, so both computers produce the same
        // file.
        QTest::newRow("books of one side") << QStringList{"b 1 1/5 UTF-8 B"} << QStringList{"a 2 2/5 UTF-8 A"}
                                           << QStringList{"a 2 2/5 UTF-8 A", "b 1 1/5 UTF-8 B"};
        // Both marks are set at 7, so the written lines decide, and page 9 sorts after page 4.
        // Some fixed rule is needed here, or two computers could each keep their own mark.
        QTest::newRow("set at the same second: the line sorting last")
            << QStringList{"a 7 4/10 UTF-8 Emma"} << QStringList{"a 7 9/10 UTF-8 Emma"}
            << QStringList{"a 7 9/10 UTF-8 Emma"};
        // One side may list a book twice; the mark set at 9 replaces the one at 7 even with
        // nothing on the server.
        QTest::newRow("twice on one side") << QStringList{"a 7 4/10 UTF-8 Emma", "a 9 5/10 UTF-8 Emma"} << QStringList{}
                                           << QStringList{"a 9 5/10 UTF-8 Emma"};
    }
    void mergesBookmarks()
    {
        QFETCH(QStringList, local);
        QFETCH(QStringList, server);
        QFETCH(QStringList, merged);
        const std::vector<SyncedBookmark> result = mergeBookmarks(bookmarksOf(local), bookmarksOf(server));
        QCOMPARE(describe(result), merged);
        QCOMPARE(describe(mergeBookmarks(bookmarksOf(server), bookmarksOf(local))), merged);
        QCOMPARE(describe(mergeBookmarks(result, bookmarksOf(server))), merged);
    }

    void syncedBookmarkOfABook_data()
    {
        QTest::addColumn<QString>("md5");
        QTest::addColumn<QByteArray>("encoding");
        QTest::addColumn<int>("pageCount");
        QTest::addColumn<int>("page"); // -1: none
        QTest::newRow("same pages") << QString(32, 'a') << QByteArray("UTF-8") << 120 << 30;
        QTest::newRow("encoding's letter case aside") << QString(32, 'a') << QByteArray("utf-8") << 120 << 30;
        // A page number is of use only when the text is divided alike. Another encoding, or 121
        // pages in place of 120, therefore gives no bookmark instead of a page that may show other
        // text.
        QTest::newRow("pages of another encoding") << QString(32, 'a') << QByteArray("Windows-1252") << 120 << -1;
        QTest::newRow("another page count") << QString(32, 'a') << QByteArray("UTF-8") << 121 << -1;
        QTest::newRow("another book") << QString(32, 'c') << QByteArray("UTF-8") << 120 << -1;
    }
    void syncedBookmarkOfABook()
    {
        QFETCH(QString, md5);
        QFETCH(QByteArray, encoding);
        QFETCH(int, pageCount);
        QFETCH(int, page);
        // Both bookmarks have the same encoding and page count, so the MD5 alone must tell them
        // apart.
        const std::vector<SyncedBookmark> bookmarks = bookmarksOf({"a 500 30/120 UTF-8 Emma", "b 9 2/120 UTF-8 Moby"});
        const std::optional<SyncedBookmark> found = syncedBookmarkOf(bookmarks, md5, encoding, pageCount);
        // Pages start at 0, so -1 can stand for no bookmark without meeting a real page.
        QCOMPARE(found ? found->page : -1, page);
    }

    void replacesOnlyWhatItRead_data()
    {
        // "before" is what lies on disk when the replacement is tried, and "expected" what the
        // merge had read earlier. The file may be replaced when the two are the same.
        QTest::addColumn<QByteArray>("before"); // "-": no file
        QTest::addColumn<QByteArray>("expected"); // "-": no file
        QTest::addColumn<bool>("replaced");
        QTest::newRow("as read") << QByteArray("a\n") << QByteArray("a\n") << true;
        QTest::newRow("grew since") << QByteArray("a\nb\n") << QByteArray("a\n") << false;
        QTest::newRow("still none") << QByteArray("-") << QByteArray("-") << true;
        QTest::newRow("made since") << QByteArray("a\n") << QByteArray("-") << false;
        QTest::newRow("gone since") << QByteArray("-") << QByteArray("a\n") << false;
    }
    void replacesOnlyWhatItRead()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, expected);
        QFETCH(bool, replaced);
        QTemporaryDir dir;
        const QString path = dir.filePath("tale.notes");
        if (before != "-")
            QVERIFY(replaceFile(path, before));
        // The marker "-" becomes no value, which tells the function that there was no file. Empty
        // bytes would mean an empty file instead.
        const std::optional<QByteArray> read = expected == "-" ? std::nullopt : std::optional<QByteArray>(expected);
        const Result<bool> done = replaceFileIfUnchanged(path, read, "merged\n");
        // A file changed in the meantime is no failure: the call succeeds and holds false, and the
        // caller can read and merge again.
        QVERIFY(done);
        QCOMPARE(*done, replaced);
        const Result<QByteArray> now = readWholeFile(path);
        // A file that cannot be read counts as "-", so the row "gone since" also checks that a
        // refused replacement does not make the file anew.
        QCOMPARE(now ? *now : QByteArray("-"), replaced ? QByteArray("merged\n") : before);
    }

    void appendsDuringMergesAreKept()
    {
        // The reader appends notes while the sync merges the file again and
        // again in its own thread: no note may be replaced away.
        QTemporaryDir dir;
        const QString path = dir.filePath("tale.notes");
        constexpr int kNotes = 300;
        // The two atomics are written by the reader's thread and read by this one. The thread
        // holds references to them and to the path, so it has to finish before they go out of
        // scope.
        std::atomic<bool> appending{true};
        std::atomic<int> appendsFailed{0};
        std::unique_ptr<QThread> reader(QThread::create([&] {
            for (int i = 0; i < kNotes; ++i)
                appendsFailed += appendTextFile(path, QStringLiteral("note %1\n").arg(i)) ? 0 : 1;
            // Cleared after the last append, so the merges below keep running for as long as notes
            // are being written.
            appending = false;
        }));
        reader->start();
        int merges = 0;
        // The second condition makes at least one replacement succeed even if the reader is done
        // before the loop starts; otherwise the test could pass without a merge.
        while (appending || merges == 0) {
            const Result<QByteArray> read = readWholeFile(path);
            // Before the first note there may be no file, and the replacement is then asked to
            // find none.
            const std::optional<QByteArray> held = read ? std::optional<QByteArray>(*read) : std::nullopt;
            const Result<bool> done = replaceFileIfUnchanged(path, held, held.value_or(QByteArray()) + "merged\n");
            QVERIFY(done);
            // False means that a note came between the reading and the replacing. Nothing was
            // written, and the next turn reads the file with that note in it.
            merges += *done ? 1 : 0;
        }
        QVERIFY(reader->wait(60000));
        // Checked ahead of the text, so a note that could not be appended is not mistaken for one
        // that a merge replaced away.
        QCOMPARE(appendsFailed.load(), 0);
        const Result<QByteArray> all = readWholeFile(path);
        QVERIFY(all);
        const QString text = QString::fromUtf8(*all);
        // The line end belongs to the search, since "note 1" alone would also be found in "note
        // 10".
        for (int i = 0; i < kNotes; ++i)
            QVERIFY2(text.contains(QStringLiteral("note %1\n").arg(i)), qPrintable(QString::number(i)));
        // Every replacement reported as done added one line to all it had read. A smaller number
        // would mean that such a line was lost, a larger one that a replacement took place and was
        // reported as refused.
        QCOMPARE(text.count(QStringLiteral("merged\n")), merges);
    }
};

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(SyncMergeTest)
#include "tst_syncmerge.moc"
