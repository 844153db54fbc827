/*
 * Checks that mergeVisitDatabases joins a local SQLite database of books and visits with a
 * server's copy, that keepSyncBase stores what a later merge compares against, and that damaged or
 * foreign copies are refused with the folder unchanged. Databases are written as short text lines:
 * databaseOf turns lines into bytes, and contentOf turns bytes back into lines with totals added,
 * so results compare as string lists. makeLocal puts a database on disk and opens it once before a
 * merge. A base has to be kept before the merge that is to notice deletions, since the merge is
 * handed only the path and the server's bytes.
 */
#include "stats/visitdb.h"
#include "stats/visitmerge.h"
#include "testsupport.h"

#include <QtEndian>
#include <QtTest>

#include <sqlite3.h>

// Lets the enum travel in a QVariant, which addColumn and QFETCH need for the cause column.
Q_DECLARE_METATYPE(Failure::Cause)

namespace {
// A database held in memory, from bytes or a file.
class Database
{
public:
    explicit Database(const QByteArray &bytes)
    {
        sqlite3_open(":memory:", &db);
        // The connection reads straight from this buffer and does not take it over, so the bytes
        // are kept in a member as long as the connection is open. Writing to the header below
        // detaches the member from the caller's array, which stays as it was.
        image = bytes;
        // A file in WAL mode is read in memory as a rollback-journal one.
        if (image.size() > 19)
            image[18] = image[19] = 1;
        // The size is passed twice, as the database's length and as the buffer's: there is no room
        // to grow, and none is needed read-only.
        sqlite3_deserialize(db, "main", reinterpret_cast<unsigned char *>(image.data()), image.size(), image.size(),
                            SQLITE_DESERIALIZE_READONLY);
    }
    // The destructor's body runs before the members are destroyed, so the connection closes while
    // its image still exists.
    ~Database() { sqlite3_close(db); }
    // A copy would close the same handle a second time and read from the other object's buffer.
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // Rows of `sql`, their columns joined by "|".
    QStringList rows(const char *sql) const
    {
        QStringList found;
        sqlite3_stmt *statement = nullptr;
        // A statement that cannot be prepared gives a single row with SQLite's message, so a
        // failed comparison shows the reason. The statement is null then and needs no finalizing.
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK)
            return {QStringLiteral("error: ") + QString::fromUtf8(sqlite3_errmsg(db))};
        while (sqlite3_step(statement) == SQLITE_ROW) {
            QStringList columns;
            // A NULL column has no text and becomes an empty string, so the number of columns in a
            // row stays the same.
            for (int i = 0; i < sqlite3_column_count(statement); ++i)
                columns << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, i)));
            found << columns.join(QLatin1Char('|'));
        }
        sqlite3_finalize(statement);
        return found;
    }

private:
    sqlite3 *db = nullptr;
    QByteArray image;
};

// Every file of a folder with its bytes.
QMap<QString, QByteArray> filesIn(const QString &folder)
{
    // The map sorts by name, so two snapshots of a folder compare equal whatever order the files
    // are listed in.
    QMap<QString, QByteArray> files;
    // Hidden files count too, so that one left behind is noticed.
    for (const QFileInfo &info : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden)) {
        QFile file(info.filePath());
        files.insert(info.fileName(), file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("unreadable"));
    }
    return files;
}

// `bytes` with `count` bytes from `at` replaced by `fill`.
QByteArray overwritten(QByteArray bytes, int at, int count, char fill)
{
    // The array comes in by value, so the caller's bytes stay whole; as many bytes go in as come
    // out, so the length does not change.
    return bytes.replace(at, count, QByteArray(count, fill));
}

// A database's books and visits, in the form the tables below write them:
// "title=md5 pages time read: page@start+duration/total ..." per book, by
// title; pages is the book's page count, time and read its totals.
QStringList contentOf(const QByteArray &bytes)
{
    const Database db(bytes);
    QStringList books;
    // Sorted by title and md5, not by id: the same books may carry other ids in another database.
    for (const QString &book :
         db.rows("SELECT id, title, md5, pages, total_read_time, total_read_pages FROM book ORDER BY title, md5")) {
        const QStringList parts = book.split(QLatin1Char('|'));
        // A row without six parts is an error message from rows(); it is returned alone, so the
        // comparison prints it.
        if (parts.size() != 6)
            return {book};
        // The row "1|Emma|a|10|50|2" becomes "Emma=a 10 50 2:". The id is left out, as it says
        // nothing about content.
        QString line = QStringLiteral("%1=%2 %3 %4 %5:").arg(parts[1], parts[2], parts[3], parts[4], parts[5]);
        // Visits are ordered by start time, so the order they were inserted in does not matter to
        // a comparison.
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
    sqlite3_int64 size = 0;
    // SQLite allocates this block and leaves it to the caller. The QByteArray below makes a copy
    // of its own, so the block can be freed before returning.
    unsigned char *data = sqlite3_serialize(db, "main", &size, 0);
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    sqlite3_free(data);
    sqlite3_close(db);
    return bytes;
}

// A database of the schema holding `books`, each "title=md5: page@start+duration/total ...";
// its page count is the last visit's total, its last opening that visit's
// start.
QByteArray databaseOf(const QStringList &books)
{
    QString sql = QString::fromLatin1(visitSchemaSql());
    for (const QString &book : books) {
        // Spaces separate the key from the visits, so a title in these lines cannot contain one.
        // "Emma=a: 1@100+30/10" gives "Emma=a:" and "1@100+30/10".
        const QStringList parts = book.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // The colon is chopped off before the split: "Emma=a:" gives "Emma" and "a".
        const QStringList key = parts.at(0).chopped(1).split(QLatin1Char('='));
        // The text goes into the SQL unescaped, so titles and md5 values here must hold no quote.
        // The zeros stay for a book without visits, as in "Emma=a:".
        sql += QStringLiteral("INSERT INTO book (title, authors, md5, pages, last_open, total_read_time, "
                              "total_read_pages) VALUES ('%1', 'N/A', '%2', 0, 0, 0, 0);")
                   .arg(key.at(0), key.at(1));
        for (const QString &visit : parts.mid(1)) {
            // "1@100+30/10" splits into 1, 100, 30 and 10: page, start, duration and total pages,
            // the order of the values inserted below.
            const QStringList v = visit.split(QRegularExpression(QStringLiteral("[@+/]")));
            // The highest id has to be that of the book just inserted. The update runs for each
            // visit, so the one listed last wins, even if it is not the latest: "2@300+40/12
            // 1@100+20/12" leaves last_open at 100.
            sql += QStringLiteral("INSERT INTO page_stat_data VALUES ((SELECT max(id) FROM book), %1, %2, %3, %4);"
                                  "UPDATE book SET pages = %4, last_open = %2 WHERE id = (SELECT max(id) FROM book);")
                       .arg(v[0], v[1], v[2], v[3]);
        }
    }
    // Totals are worked out from the stored visits. A page visited twice counts once in
    // total_read_pages, and coalesce turns the missing sum of a book without visits into 0.
    sql += QStringLiteral("UPDATE book SET total_read_time = (SELECT coalesce(sum(duration), 0) FROM page_stat_data "
                          "WHERE id_book = book.id), total_read_pages = (SELECT count(DISTINCT page) FROM "
                          "page_stat_data WHERE id_book = book.id);");
    return databaseOfSql(sql.toUtf8().constData());
}

// Runs `sql` on the database file at `path`.
void changeFile(const QString &path, const char *sql)
{
    sqlite3 *db = nullptr;
    // On a failure QCOMPARE returns from this helper, not from the test that called it, which is
    // why the helper returns void.
    QCOMPARE(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
    QCOMPARE(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

// One computer's sync: the merge, then the upload taken as the server's.
QByteArray synced(const QString &path, const std::optional<QByteArray> &server)
{
    const Result<VisitMerge> merge = mergeVisitDatabases(path, server);
    // The base is kept only after a successful merge, as a failed one has no upload to read.
    // "failed" is no database, so it cannot pass for a sync's result.
    if (!merge || !keepSyncBase(path, merge->upload))
        return QByteArray("failed");
    return merge->upload;
}

// The local database at `path` holding `books`, as the reader leaves it.
void makeLocal(const TestLayout &layout, const QString &path, const QStringList &books)
{
    // writeFile takes a path inside the layout, so only the file name of `path` is used: the file
    // has to lie directly in the stats folder.
    layout.writeFile(QStringLiteral("stats/") + QFileInfo(path).fileName(), databaseOf(books));
    VisitDatabase db;
    // Opened, not Created: the file written above must be recognised as an existing database. The
    // object is gone before the merge starts.
    QCOMPARE(db.open(path), VisitDatabase::Opening::Opened);
}

// The local database's content; the merge leaves no log behind it.
QStringList localContent(const QString &path)
{
    // Only the main file is read, so a change still waiting in a separate log would be missing
    // here and fail the comparison.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? contentOf(file.readAll()) : QStringList{QStringLiteral("unreadable")};
}
} // namespace

// Each test case builds a TestLayout of its own, so no database or base carries over from one case
// to the next.
class VisitMergeTest : public QObject
{
    Q_OBJECT

private slots:
    void mergesBooksAndVisits_data()
    {
        QTest::addColumn<QStringList>("local");
        QTest::addColumn<QStringList>("server"); // empty: no copy on the server
        QTest::addColumn<QStringList>("base");   // the books the server held after the last sync
        QTest::addColumn<QStringList>("merged");
        QTest::addColumn<bool>("serverChanged");
        // Durations 30 and 20 add up to 50 over two pages. With no copy on the server, the upload
        // counts as a change there.
        QTest::newRow("first sync: the local database goes up")
            << QStringList{"Emma=a: 1@100+30/10 2@140+20/10"} << QStringList{} << QStringList{}
            << QStringList{"Emma=a 10 50 2: 1@100+30/10 2@140+20/10"} << true;
        // The base names the book without its visits: neither visit is taken for a deleted one,
        // and 30 + 12 gives 42.
        QTest::newRow("visits of both sides")
            << QStringList{"Emma=a: 1@100+30/10"} << QStringList{"Emma=a: 5@900+12/10"} << QStringList{"Emma=a:"}
            << QStringList{"Emma=a 10 42 2: 1@100+30/10 5@900+12/10"} << true;
        // Page 2 at 140 is one visit known to both sides. The server's 25 beats the local 20 and
        // brings its total of 14 along: 30 + 25 = 55. The server still changes, as it lacks the
        // visit to page 1.
        QTest::newRow("the longer visit, with its total_pages")
            << QStringList{"Emma=a: 1@100+30/10 2@140+20/10"} << QStringList{"Emma=a: 2@140+25/14"}
            << QStringList{"Emma=a:"} << QStringList{"Emma=a 14 55 2: 1@100+30/10 2@140+25/14"} << true;
        // Emma=a and Emma=b share a title, Emma=a and Moby=a an md5; neither alone makes them one
        // book, so three remain.
        QTest::newRow("books are told by title and md5")
            << QStringList{"Emma=a: 1@100+30/10"} << QStringList{"Emma=b: 1@100+30/10", "Moby=a: 1@100+9/5"}
            << QStringList{}
            << QStringList{"Emma=a 10 30 1: 1@100+30/10", "Emma=b 10 30 1: 1@100+30/10", "Moby=a 5 9 1: 1@100+9/5"} << true;
        // Moby is in the base and on the server but not here, which can only mean that it was
        // deleted here.
        QTest::newRow("deleted here since the base: deleted there")
            << QStringList{"Emma=a: 1@100+30/10"} << QStringList{"Emma=a: 1@100+30/10", "Moby=b: 1@100+9/5"}
            << QStringList{"Emma=a:", "Moby=b:"} << QStringList{"Emma=a 10 30 1: 1@100+30/10"} << true;
        // The local visit at 200 does not save Moby, which the base holds and the server no longer
        // does. The server already has the result, hence false.
        QTest::newRow("deleted there since the base: deleted here, though read since")
            << QStringList{"Emma=a: 1@100+30/10", "Moby=b: 1@100+9/5 2@200+9/5"} << QStringList{"Emma=a: 1@100+30/10"}
            << QStringList{"Emma=a:", "Moby=b:"} << QStringList{"Emma=a 10 30 1: 1@100+30/10"} << false;
        // With no base, a book on one side only may be new or deleted on the other; it is kept.
        QTest::newRow("without a base nothing is deleted")
            << QStringList{"Emma=a: 1@100+30/10"} << QStringList{"Moby=b: 1@100+9/5"} << QStringList{}
            << QStringList{"Emma=a 10 30 1: 1@100+30/10", "Moby=b 5 9 1: 1@100+9/5"} << true;
        // Moby is missing from the base, so it is new rather than deleted here. Only the local
        // side has something to take, hence false.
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
        if (!base.isEmpty())
            QVERIFY(keepSyncBase(path, databaseOf(base)));
        // No copy at all is nullopt, which is not the same as an empty array: the refusal test
        // below expects empty bytes to count as damaged.
        const std::optional<QByteArray> serverCopy =
            server.isEmpty() ? std::nullopt : std::optional<QByteArray>(databaseOf(server));
        const Result<VisitMerge> merge = mergeVisitDatabases(path, serverCopy);
        // The message is asked only of a failed result; a successful one gives an empty string.
        QVERIFY2(merge, qPrintable(merge ? QString() : merge.failure().message()));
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
        // The base equals the local books, so Moby counts as added on the server, not as deleted
        // here.
        QVERIFY(keepSyncBase(path, databaseOf(local)));
        const QByteArray server = databaseOf({"Emma=a: 1@100+30/10 2@200+10/10", "Moby=b: 1@50+5/5"});
        const Result<VisitMerge> merge = mergeVisitDatabases(path, server);
        QVERIFY(merge);
        QVERIFY(!merge->serverChanged);
        QVERIFY(merge->localChanged);
        // Compared byte for byte: a copy with the same content but written anew would not do. The
        // local file is compared by content only.
        QCOMPARE(merge->upload, server);
        QCOMPARE(localContent(path), contentOf(server));
    }

    void computersSyncingInTurnConverge()
    {
        TestLayout layout;
        const QString a = layout.path("stats/a.sqlite3");
        const QString b = layout.path("stats/b.sqlite3");
        makeLocal(layout, a, {"Emma=a: 1@100+30/10", "Moby=b: 1@50+5/5"});
        // Both computers hold the visit to page 1 at 100, with 30 seconds on a and 20 on b, so the
        // longer one must win whichever side merges second.
        makeLocal(layout, b, {"Emma=a: 2@300+40/12 1@100+20/12", "Dune=c: 1@70+8/8"});
        const QByteArray first = synced(a, std::nullopt);
        const QByteArray second = synced(b, first);
        // This sync brings b's books to a but has nothing to add, so the server's bytes must come
        // back unchanged.
        QCOMPARE(synced(a, second), second);
        // Emma keeps a's 30 with its total of 10 and gains b's 40: 30 + 40 = 70 over two pages.
        const QStringList both = {"Dune=c 8 8 1: 1@70+8/8", "Emma=a 12 70 2: 1@100+30/10 2@300+40/12",
                                  "Moby=b 5 5 1: 1@50+5/5"};
        QCOMPARE(contentOf(second), both);
        QCOMPARE(localContent(a), both);
        QCOMPARE(localContent(b), both);
        // Nothing new on either side: nothing changes anywhere.
        const Result<VisitMerge> again = mergeVisitDatabases(b, second);
        QVERIFY(again && !again->serverChanged && !again->localChanged);

        // A book deleted on one computer since goes from the other.
        changeFile(a, "DELETE FROM page_stat_data WHERE id_book = (SELECT id FROM book WHERE title = 'Moby');"
                      "DELETE FROM book WHERE title = 'Moby';");
        // The base kept by a's last sync still holds Moby, so its absence from a reads as a
        // deletion.
        const QByteArray third = synced(a, second);
        // The base of b is `second` as well, so b sees that Moby has gone from the server and
        // drops its own copy.
        QCOMPARE(synced(b, third), third);
        const QStringList left = {both[0], both[1]};
        QCOMPARE(contentOf(third), left);
        QCOMPARE(localContent(b), left);
    }

    // Another program's copy: its own column order and indexes, none of the
    // program's tables, its own page count for the same book file.
    void anotherProgramsCopyMerges()
    {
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
        // 30 + 60 = 90 over pages 1 and 100. The book takes the server's 250 pages, while each
        // visit keeps the total it was recorded with.
        const QStringList merged = {"Emma=a 250 90 2: 1@100+30/10 100@5000+60/250"};
        QCOMPARE(contentOf(merge->upload), merged);
        QCOMPARE(localContent(path), merged);
        const Database upload(merge->upload);
        // The upload must keep what only the server's copy brought: its index here, its notes and
        // language below.
        QCOMPARE(upload.rows("SELECT name FROM sqlite_master WHERE name = 'page_stat_data_duration'"),
                 QStringList{"page_stat_data_duration"});
        // One row also shows that the two Emmas became one book.
        QCOMPARE(upload.rows("SELECT notes, language FROM book"), QStringList{"2|en"});
    }

    void refusesDamagedOrForeignServerCopies_data()
    {
        QTest::addColumn<QByteArray>("server");
        QTest::addColumn<Failure::Cause>("cause");
        const QByteArray sound = databaseOf({"Moby=b: 1@100+9/5"});
        QByteArray otherVersion = sound;
        // Bytes 60 to 63 of an SQLite header hold the user version, highest byte first. The rest
        // of the file stays sound, so this has to be told apart from damage.
        qToBigEndian<quint32>(20200101, otherVersion.data() + 60);
        QTest::newRow("not SQLite") << QByteArray("Emma, page 3: \nQuote:\n") << Failure::Cause::Damaged;
        QTest::newRow("empty") << QByteArray() << Failure::Cause::Damaged;
        // With SQLite's default page of 4096 bytes, 5000 ends 904 bytes into the second page; the
        // next row cuts exactly between pages, so an uneven length does not give it away.
        QTest::newRow("cut within a page") << sound.left(5000) << Failure::Cause::Damaged;
        QTest::newRow("cut at a page") << sound.left(2 * 4096) << Failure::Cause::Damaged;
        // The first page with the header stays intact, so a look at the header alone would not
        // notice the damage.
        QTest::newRow("a page overwritten") << overwritten(sound, 4096, 4096, 'x') << Failure::Cause::Damaged;
        QTest::newRow("another version") << otherVersion << Failure::Cause::Foreign;
        // The version is the expected one, so only the tables and columns can tell that this copy
        // is foreign.
        QTest::newRow("other tables") << databaseOfSql("CREATE TABLE book (id, title); PRAGMA user_version = 20221111;")
                                      << Failure::Cause::Foreign;
        // The tables and columns are there, but nothing keeps two visits with the same book, page
        // and start apart, while the merge treats those three as one visit.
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
        // With a base in place, the snapshot also shows whether a refused copy replaces it.
        QVERIFY(keepSyncBase(path, databaseOf({"Emma=a:"})));
        const QMap<QString, QByteArray> before = filesIn(layout.folder("stats"));

        const Result<> check = checkServerVisitDatabase(server);
        QVERIFY(!check);
        QCOMPARE(check.failure().cause, cause);
        // The merge and keepSyncBase must each refuse the copy themselves, without relying on the
        // check above having been called.
        const Result<VisitMerge> merge = mergeVisitDatabases(path, server);
        QVERIFY(!merge);
        QCOMPARE(merge.failure().cause, cause);
        QVERIFY(!keepSyncBase(path, server));
        // Names and bytes both count: a changed database, a new base or a leftover temporary file
        // would each fail here.
        QCOMPARE(filesIn(layout.folder("stats")), before);
    }
};

// Runs with a QCoreApplication, so no display is needed. The moc file is included below because
// the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(VisitMergeTest)
#include "tst_visitmerge.moc"
