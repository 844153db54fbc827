#include "common/infobox.h"
#include "library/library.h"
#include "library/librarydb.h"
#include "testsupport.h"

#include <QBuffer>
#include <QFile>
#include <QtTest>

#include <cerrno>
#include <cstring>

Q_DECLARE_METATYPE(LibraryDbEntry)

class LibraryDbTest : public QObject
{
    Q_OBJECT
private slots:
    void formatsBlocksExactly();
    void parsesEdgeCases_data();
    void parsesEdgeCases();
    void roundTripKeepsEntriesAndOrder_data();
    void roundTripKeepsEntriesAndOrder();
    void entryWithLineBreakIsNeverWritten();
    void missingDatabaseIsCreatedEmpty();
    void libraryLoadsAndSavesThroughFolder();
    void failedSaveKeepsOldFileAndSaysWhy();
    void failuresAreReportedNotShown();
    void nonAsciiSurvivesAnyLocale();
    void sharedPageCounterIsTheBookmark();
    void storedListsAreSavedAsTheyStand_data();
    void storedListsAreSavedAsTheyStand();
    void inputsFuzzingOnceBroke_data();
    void inputsFuzzingOnceBroke();
};

static LibraryDbEntry entry(const QString &title, int bookmark, QList<int> chapters, QList<int> offsets,
                            const QString &location = QStringLiteral("/home/reader/books/"))
{
    LibraryDbEntry e;
    e.title = title;
    e.location = location;
    e.bookmark = bookmark;
    e.chapterPages = chapters;
    e.pageOffsets = offsets;
    return e;
}

void LibraryDbTest::formatsBlocksExactly()
{
    const QByteArray text = formatLibraryDb({entry(QStringLiteral("tale.txt"), 3, {0, 5}, {0, 99, 198, 297, 396, 495, 594, 640}),
                                          entry(QStringLiteral("empty.txt"), -2, {}, {0})});
    QCOMPARE(text, QByteArray("tale.txt\n/home/reader/books/\n3\n0,5,\n0,99,198,297,396,495,594,640,\n"
                              "empty.txt\n/home/reader/books/\n-2\n\n0,\n"));
    QCOMPARE(formatLibraryDb({}), QByteArray());
}

void LibraryDbTest::parsesEdgeCases_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QList<LibraryDbEntry>>("expected");
    QTest::newRow("empty file") << QByteArray() << QList<LibraryDbEntry>();
    QTest::newRow("double comma dropped") << QByteArray("a\n/f/\n1\n0,,33,\n0,10,\n")
                                          << QList<LibraryDbEntry>{entry("a", 1, {0, 33}, {0, 10}, "/f/")};
    QTest::newRow("bad numbers read as 0") << QByteArray("a\n/f/\nseven\n0,x,4,\n0,1e3,\n")
                                           << QList<LibraryDbEntry>{entry("a", 0, {0, 0, 4}, {0, 0}, "/f/")};
    QTest::newRow("blanks, signs and numbers beyond int")
        << QByteArray("a\n/f/\n +7 \n 12,99999999999,-3,+4,\n0,-2147483648,2147483648,\n")
        << QList<LibraryDbEntry>{entry("a", 7, {12, 0, -3, 4}, {0, -2147483648, 0}, "/f/")};
    QTest::newRow("UTF-8 names and a byte order mark")
        << QByteArray("\xEF\xBB\xBF" "L\xC3\xA9" "a.txt\n/h/\xC3\xA9/\n1\n0,\n0,\n")
        << QList<LibraryDbEntry>{entry(QStringLiteral("Léa.txt"), 1, {0}, {0}, QStringLiteral("/h/é/"))};
    QTest::newRow("short last block") << QByteArray("a\n/f/\n2\n0,\n0,5,\nb\n/g/\n")
                                      << QList<LibraryDbEntry>{entry("a", 2, {0}, {0, 5}, "/f/"),
                                                               entry("b", 0, {}, {}, "/g/")};
    QTest::newRow("extra empty line is one more entry")
        << QByteArray("a\n/f/\n2\n0,\n0,5,\n\n")
        << QList<LibraryDbEntry>{entry("a", 2, {0}, {0, 5}, "/f/"), entry("", 0, {}, {}, "")};
    QTest::newRow("CRLF line ends") << QByteArray("a\r\n/f/\r\n4\r\n0,\r\n0,5,\r\n")
                                    << QList<LibraryDbEntry>{entry("a", 4, {0}, {0, 5}, "/f/")};
    // A file converted to CRLF twice: every line keeps one carriage return,
    // a list reads it as one more number (0), and the blocks stay in place.
    QTest::newRow("CR CR LF line ends")
        << QByteArray("a\r\r\n/f/\r\r\n4\r\r\n0,\r\r\n0,5,\r\r\nb\r\r\n/g/\r\r\n1\r\r\n\r\r\n0,\r\r\n")
        << QList<LibraryDbEntry>{entry("a\r", 4, {0, 0}, {0, 5, 0}, "/f/\r"), entry("b\r", 1, {0}, {0, 0}, "/g/\r")};
    QTest::newRow("lone CR inside a line") << QByteArray("a\rb.txt\n/f/\n4\n0,\n0,5,\n")
                                           << QList<LibraryDbEntry>{entry("a\rb.txt", 4, {0}, {0, 5}, "/f/")};
    QTest::newRow("no final line feed") << QByteArray("a\n/f/\n4\n0,\n0,5,")
                                        << QList<LibraryDbEntry>{entry("a", 4, {0}, {0, 5}, "/f/")};
}

void LibraryDbTest::parsesEdgeCases()
{
    QFETCH(QByteArray, text);
    QFETCH(QList<LibraryDbEntry>, expected);
    QCOMPARE(parseLibraryDb(text), expected);
    // Read in pieces, as the library reads the file, lines and line ends
    // cut anywhere.
    for (int chunk : {1, 2, 3, 5, 64}) {
        QBuffer file;
        file.setData(text);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QList<LibraryDbEntry> read;
        for (const LibraryDbHead &head : readLibraryDbHeads(file, chunk)) {
            read.append(entry(head.title, head.bookmark, storedLibraryDbList(text, 0, head.chapterPages).values(),
                              storedLibraryDbList(text, 0, head.pageOffsets).values(), head.location));
        }
        QCOMPARE(read, expected);
    }
}

void LibraryDbTest::roundTripKeepsEntriesAndOrder_data()
{
    QTest::addColumn<int>("count");
    for (int count : {0, 1, 49, 50, 51})
        QTest::newRow(qPrintable(QStringLiteral("%1 entries").arg(count))) << count;
}

void LibraryDbTest::roundTripKeepsEntriesAndOrder()
{
    QFETCH(int, count);
    QList<LibraryDbEntry> entries;
    for (int i = 0; i < count; ++i)
        entries.append(entry(QStringLiteral("book %1.txt").arg(i), i % 7, i % 2 ? QList<int>{0, 5} : QList<int>{},
                             {0, 10 * i + 1, 20 * i + 2}));
    const QList<LibraryDbEntry> back = parseLibraryDb(formatLibraryDb(entries));
    // Every entry is saved, a library of exactly 50 included.
    QCOMPARE(back.size(), count);
    QCOMPARE(back, entries);
}

void LibraryDbTest::entryWithLineBreakIsNeverWritten()
{
    const QList<LibraryDbEntry> entries{entry("a.txt", 1, {0}, {0, 4}), entry("bad\nname.txt", 2, {0}, {0, 4}),
                                        entry("c.txt", 3, {0}, {0, 4}, "/odd\r"), entry("d\re.txt", 4, {0}, {0, 4}),
                                        entry("f.txt\r", 5, {0}, {0, 4})};
    const QList<LibraryDbEntry> back = parseLibraryDb(formatLibraryDb(entries));
    // A carriage return inside a line is kept; one at its end would be lost.
    QCOMPARE(back, (QList<LibraryDbEntry>{entries.at(0), entries.at(3)}));
}

void LibraryDbTest::missingDatabaseIsCreatedEmpty()
{
    TestLayout layout;
    DialogAnswerer boxes;
    library lib(layout.folder("books"));
    lib.failures.setHandler(showFailure); // as the window shows them
    QVERIFY(lib.entries.isEmpty());
    QVERIFY(layout.exists("books/library.db"));
    QCOMPARE(layout.readFile("books/library.db"), QByteArray());
    lib.save_bookinfo_to_database(layout.folder("books"));
    QCOMPARE(layout.readFile("books/library.db"), QByteArray());
    QVERIFY(boxes.seen().isEmpty());
}

void LibraryDbTest::libraryLoadsAndSavesThroughFolder()
{
    DialogAnswerer boxes; // none is expected: one would fail the test instead of hanging it
    TestLayout layout;
    const QByteArray stored = "tale.txt\n/home/reader/books/\n3\n0,5,\n0,99,198,297,396,495,594,640,\n"
                              "b.txt\n/x/\n0\n0,\n0,\n";
    layout.writeFile("books/library.db", stored);
    library lib(layout.folder("books"));
    lib.failures.setHandler(showFailure); // as the window shows them
    QCOMPARE(lib.entries.size(), 2);
    const _current_book &first = lib.entries.first();
    QCOMPARE(*first.title, QStringLiteral("tale.txt"));
    QCOMPARE(*first.location, QStringLiteral("/home/reader/books/"));
    QCOMPARE(*first.page, 3);
    QCOMPARE(lib.chapterPagesOf(0), (QList<int>{0, 5}));
    QCOMPARE(lib.pageOffsetsOf(0).size(), 8);
    QCOMPARE(first.file->fileName(), QStringLiteral("/home/reader/books/tale.txt"));
    QVERIFY(!first.file->isOpen());
    QVERIFY(first.stream == nullptr);
    lib.save_bookinfo_to_database(layout.folder("books"));
    QCOMPARE(layout.readFile("books/library.db"), stored);
    QCOMPARE(boxes.messageTexts(), QStringList());
}

void LibraryDbTest::failedSaveKeepsOldFileAndSaysWhy()
{
    TestLayout layout;
    const QByteArray stored = "a.txt\n/f/\n1\n0,\n0,5,\n";
    layout.writeFile("books/library.db", stored);
    DialogAnswerer boxes;
    library lib(layout.folder("books"));
    lib.failures.setHandler(showFailure); // as the window shows them
    *lib.entries.first().page = 0;
    // A folder that cannot take the new file: the save fails whole.
    const QString missingFolder = layout.path("gone/");
    lib.save_bookinfo_to_database(missingFolder);
    QCOMPARE(boxes.seen().size(), 1);
    QCOMPARE(boxes.seen().first().title, QStringLiteral("Error"));
    // The system's reason, in the system's words, and the file.
    QCOMPARE(boxes.seen().first().text, QString::fromLocal8Bit(std::strerror(ENOENT)) + ": " + missingFolder + "library.db");
    QCOMPARE(layout.readFile("books/library.db"), stored);
}

void LibraryDbTest::failuresAreReportedNotShown()
{
    TestLayout layout;
    DialogAnswerer boxes;
    library lib(layout.folder("books"));
    const QString missingFolder = layout.path("gone/");
    lib.save_bookinfo_to_database(missingFolder);
    const QList<Failure> failures = lib.failures.take();
    QCOMPARE(failures.size(), 1);
    QCOMPARE(failures.first().file, missingFolder + QStringLiteral("library.db"));
    QCOMPARE(failures.first().reason, QString::fromLocal8Bit(std::strerror(ENOENT)));
    // A failed write names its file.
    QCOMPARE(failures.first().message(), failures.first().reason + ": " + failures.first().file);
    QCOMPARE(boxes.messageTexts(), QStringList());
}

void LibraryDbTest::nonAsciiSurvivesAnyLocale()
{
    DialogAnswerer boxes; // none is expected: one would fail the test instead of hanging it
    TestLayout layout;
    // Qt 6 has no locale codec to change: there the test checks UTF-8 alone.
    setLocaleCodec("ISO-8859-1");
    {
        library lib(layout.folder("books"));
        lib.failures.setHandler(showFailure); // as the window shows them
        _current_book &record =
            lib.addEntry(QStringLiteral("/home/léa/livres/"), QStringLiteral("Les Misérables – Ω.txt"), 4);
        record.page_offsets = {0, 10};
        record.chapter_pages = {0};
        lib.save_bookinfo_to_database(layout.folder("books"));
    }
    setLocaleCodec("UTF-8");
    library again(layout.folder("books"));
    again.failures.setHandler(showFailure); // as the window shows them
    setLocaleCodec(QByteArray());
    QCOMPARE(again.entries.size(), 1);
    QCOMPARE(*again.entries.first().title, QStringLiteral("Les Misérables – Ω.txt"));
    QCOMPARE(*again.entries.first().location, QStringLiteral("/home/léa/livres/"));
    QCOMPARE(boxes.messageTexts(), QStringList());
}

void LibraryDbTest::sharedPageCounterIsTheBookmark()
{
    DialogAnswerer boxes; // none is expected: one would fail the test instead of hanging it
    TestLayout layout;
    layout.writeFile("books/library.db", "a.txt\n/f/\n1\n0,\n0,5,9,\n");
    library lib(layout.folder("books"));
    lib.failures.setHandler(showFailure); // as the window shows them
    lib.readStoredLists(0);
    _current_book open = lib.entries.first(); // a copy shares the pointers
    open.page_offsets.append(99);
    QCOMPARE(lib.entries.first().page_offsets.size(), 3);
    *open.page = 2;
    lib.save_bookinfo_to_database(layout.folder("books"));
    QCOMPARE(layout.readFile("books/library.db"), QByteArray("a.txt\n/f/\n2\n0,\n0,5,9,\n"));
    QCOMPARE(boxes.messageTexts(), QStringList());
}

// What is done to the library between its start and its save.
enum class ListsChange { None, Read, OffsetsEdited, SetWithoutReading, FileReplaced };
Q_DECLARE_METATYPE(ListsChange)

void LibraryDbTest::storedListsAreSavedAsTheyStand_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<ListsChange>("change");
    QTest::addColumn<QByteArray>("saved");
    const QByteArray two = "a.txt\n/f/\n1\n0,5,\n0,10,20,-3,2147483647,\nb.txt\n/g/\n2\n\n0,-2147483648,\n";
    QTest::newRow("lists never read") << two << ListsChange::None << two;
    QTest::newRow("lists read, unchanged") << two << ListsChange::Read << two;
    QTest::newRow("offsets edited after load")
        << two << ListsChange::OffsetsEdited
        << QByteArray("a.txt\n/f/\n1\n0,5,\n0,10,20,-3,2147483647,99,\nb.txt\n/g/\n2\n\n0,-2147483648,\n");
    QTest::newRow("lists set without reading")
        << two << ListsChange::SetWithoutReading
        << QByteArray("a.txt\n/f/\n1\n0,5,\n0,10,20,-3,2147483647,\nb.txt\n/g/\n2\n0,\n0,7,\n");
    // The file that a save puts in place of the one read at start does not
    // change what the unread lists are.
    QTest::newRow("file replaced since") << two << ListsChange::FileReplaced << two;
    // Lines that the writer would not write so are written as it writes
    // their values, read or not.
    const QByteArray odd = "a\r\n/f/\r\n+4\r\n0,,33,\r\n 7,0012,-0,2147483648,x,\r\nb\n/g/\n";
    const QByteArray oddSaved = "a\n/f/\n4\n0,33,\n7,12,0,0,0,\nb\n/g/\n0\n\n\n";
    QTest::newRow("lines written otherwise, never read") << odd << ListsChange::None << oddSaved;
    QTest::newRow("lines written otherwise, read") << odd << ListsChange::Read << oddSaved;
}

void LibraryDbTest::storedListsAreSavedAsTheyStand()
{
    QFETCH(QByteArray, stored);
    QFETCH(ListsChange, change);
    QFETCH(QByteArray, saved);
    DialogAnswerer boxes; // none is expected: one would fail the test instead of hanging it
    TestLayout layout;
    layout.writeFile("books/library.db", stored);
    library lib(layout.folder("books"));
    lib.failures.setHandler(showFailure); // as the window shows them
    const QList<LibraryDbEntry> parsed = parseLibraryDb(stored);
    QCOMPARE(lib.entries.size(), parsed.size());
    // Unread lists are empty in the records and read on demand.
    for (int i = 0; i < parsed.size(); ++i) {
        QVERIFY(lib.entries.at(i).page_offsets.isEmpty());
        QCOMPARE(lib.pageOffsetsOf(i), parsed.at(i).pageOffsets);
        QCOMPARE(lib.chapterPagesOf(i), parsed.at(i).chapterPages);
    }
    switch (change) {
    case ListsChange::None:
        break;
    case ListsChange::Read:
        lib.readStoredLists(0);
        QCOMPARE(lib.entries.first().page_offsets, parsed.first().pageOffsets);
        QCOMPARE(lib.entries.first().chapter_pages, parsed.first().chapterPages);
        break;
    case ListsChange::OffsetsEdited:
        lib.readStoredLists(0);
        lib.entries.first().page_offsets.append(99);
        break;
    case ListsChange::SetWithoutReading:
        lib.entries[1].chapter_pages = {0};
        lib.entries[1].page_offsets = {0, 7};
        break;
    case ListsChange::FileReplaced:
        lib.save_bookinfo_to_database(layout.folder("books"));
        layout.writeFile("books/library.db", "x\n/y/\n0\n0,\n0,1,\n");
        break;
    }
    lib.save_bookinfo_to_database(layout.folder("books"));
    QCOMPARE(layout.readFile("books/library.db"), saved);
    // A second save writes the same, its lists read from the first file.
    lib.save_bookinfo_to_database(layout.folder("books"));
    QCOMPARE(layout.readFile("books/library.db"), saved);
    QCOMPARE(boxes.messageTexts(), QStringList());
}

namespace QTest {
template <>
char *toString(const LibraryDbEntry &e)
{
    return qstrdup(qPrintable(QStringLiteral("{%1|%2|%3|%4|%5}").arg(e.title, e.location).arg(e.bookmark)
                                  .arg(formatIntList(e.chapterPages), formatIntList(e.pageOffsets))));
}
} // namespace QTest

void LibraryDbTest::inputsFuzzingOnceBroke_data()
{
    QTest::addColumn<QByteArray>("libraryDb");
    QTest::addColumn<QByteArray>("savedAs");
    // A block cut before its list lines read a missing line's null pointer
    // past its end.
    QTest::newRow("block without its last line")
        << QByteArray("tale.txt\n/home/reader/books/\n-1\n0,,33,\n")
        << QByteArray("tale.txt\n/home/reader/books/\n-1\n0,33,\n\n");
    QTest::newRow("block without its list lines")
        << QByteArray("t\n/\n7") << QByteArray("t\n/\n7\n\n\n");
    // A byte order mark that opens a line (or the file's first title) is
    // part of the text and must survive a save and a reading.
    QTest::newRow("location opening with byte order marks")
        << QByteArray("\0\n\n\n\xef\0\n\n\n\xef\xbb\xbf\xef\xbb\xbf", 15)
        << QByteArray("\0\n\n0\n0,\n\n\n\xef\xbb\xbf\xef\xbb\xbf\n0\n\n\n", 21);
    QTest::newRow("first title opening with a byte order mark")
        << QByteArray("\xef\xbb\xbf\xef\xbb\xbft\n/\n1\n0,\n0,\n")
        << QByteArray("\xef\xbb\xbf\xef\xbb\xbft\n/\n1\n0,\n0,\n");
}

void LibraryDbTest::inputsFuzzingOnceBroke()
{
    QFETCH(QByteArray, libraryDb);
    QFETCH(QByteArray, savedAs);
    const QByteArray saved = formatLibraryDb(parseLibraryDb(libraryDb));
    QCOMPARE(saved, savedAs);
    QCOMPARE(formatLibraryDb(parseLibraryDb(saved)), saved);
}

QTEST_MAIN(LibraryDbTest)
#include "tst_librarydb.moc"
