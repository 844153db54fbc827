/*
 * Drives the reader window over refused books, damaged stored files, blocked folders, a file size
 * limit and a lock held elsewhere, then compares the boxes shown and the bytes left on disk. A
 * case prepares files in the temporary layout, calls the window's slots by name, reads the
 * collected "title|text" boxes and closes the window, since closing also writes the library and
 * the statistics. Where the program must find a prepared library at its start, the case closes the
 * window first, writes the file and then restarts; in the other order the closing save would
 * replace it. The executable is also its own child process: main() holds a lock or runs reading
 * rounds instead of the tests when its arguments ask for that.
 */
#include "library/bookcheck.h"
#include "library/bookindex.h"
#include "library/librarydb.h"
#include "common/folders.h"
#include "reader/quillmere.h"
#include "stats/statsformats.h"
#include "testsupport.h"
#include "viewer/statsreaders.h"
#include "viewer/statsviewer.h"

#include <QApplication>
#include <QLockFile>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QtTest>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

// Bad input of every kind through the real window: each gets a clear
// message, or the quiet behaviour the formats call for, and nothing already
// stored is lost. The readers' own bad-input cases sit in their tests
// (tst_librarydb, tst_bookindex, tst_viewerreaders).
namespace {
// Boxes are compared whole, as "title|text", so a change to the program's wording has to be made
// here too.
const QString kAnotherCopy = QStringLiteral("Error|Another copy of Quillmere is running on these books: this copy "
                                            "will not save the library, its bookmarks or reading statistics.");
const QString kBookmarkNotSaved =
    QStringLiteral("Error|Another copy of Quillmere is running on these books: the bookmark is not saved.");

// What badBookFiles() puts at the book's path. The data rows carry it as an int, a type the test
// tables take without a metatype declaration.
enum class BookKind { Content, Sparse2GiB, Folder, Fifo, Missing };

// One round of what a long session does: books opened, pages turned both
// ways, a viewer opened and closed.
void readingRound(Quillmere &window, const TestLayout &layout)
{
    for (const char *name : {"a.txt", "b.txt"}) {
        window.openChosenPath(layout.path(QStringLiteral("books/") + QLatin1String(name)));
        // Five pages on and three back leave each book two pages further, so the page is above 0
        // at the end, as runReadingRounds() requires.
        for (int i = 0; i < 5; ++i)
            QMetaObject::invokeMethod(&window, "on_nextButton_clicked");
        for (int i = 0; i < 3; ++i)
            QMetaObject::invokeMethod(&window, "on_prevButton_clicked");
    }
    QMetaObject::invokeMethod(&window, "on_viewStats_clicked");
    // The viewer is a window of its own, so it is looked for among the top-level widgets and told
    // from the reader window by its type.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<statsviewer *>(widget))
            widget->close();
    }
    // Objects given to deleteLater() die when an event loop gets to them, and none runs between
    // the rounds. Sending these events by hand keeps closed widgets from piling up, which would
    // look like a leak growing with the rounds.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The session of the "--reading-rounds" child process; the result is its exit code. A run that did
// not really read returns 4, so that it cannot pass for one without leaks.
int runReadingRounds(int rounds)
{
    // No window yet: both books are in place before restart() makes the first one.
    ReaderFixture fixture(ReaderFixture::NoWindow);
    fixture.layout.writeFile("books/a.txt", numberedLines(400));
    fixture.layout.writeFile("books/b.txt", numberedLines(300));
    Quillmere *window = fixture.restart();
    for (int i = 0; i < rounds; ++i)
        readingRound(*window, fixture.layout);
    // The rounds really read: both books known, pages turned.
    if (lib->entries.size() != 2 || !book->stream || *book->page <= 0)
        return 4;
    return 0;
}

} // namespace

// Qt Test calls each private slot as a test, once for each row where a slot of the same name
// ending in "_data" fills a table. init() and cleanup() of the base run around every row, so no
// row sees another's files or window.
class BadInputTest : public ReaderTestBase
{
    Q_OBJECT
public:
    // Opening a new book shows these two boxes, so a test may leave them unread; any other box not
    // looked at fails the test in cleanup().
    BadInputTest() : ReaderTestBase(ReaderFixture::OpenWindow, {kIndexingBox, kNewStatsBox}) {}

private slots:
    void badBookFiles_data();
    void badBookFiles();
    void damagedLibraryDb_data();
    void damagedLibraryDb();
    void namesTheLibraryCannotKeep_data();
    void namesTheLibraryCannotKeep();
    void folderThatIsAFile_data();
    void folderThatIsAFile();
    void fullDiskKeepsEveryOldFile();
    void garbageStatDocumentThroughTheRecorder();
    void secondCopySavesNothingAndSaysSo();
    void noLeakGrowsWithPagesBooksAndViewers();

private:
    // Opens kept.txt and bookmarks its page 2: what every case must keep.
    void openKeptBook();
    // Closes the window, so it comes last in a test. A failed check inside it leaves only this
    // helper, not the test that called it.
    void checkKeptBookSurvives();

    // The .stat document as openKeptBook() wrote it, kept for the comparison after closing.
    QByteArray keptStat;
};

void BadInputTest::openKeptBook()
{
    layout->writeFile("books/kept.txt", numberedLines(200));
    keptStat = "5,0,\n7,0,\n9,0,\n0,\n0,\n0,\n0,\n";
    layout->writeFile("stats/kept.stat", keptStat);
    window->openChosenPath(layout->path("books/kept.txt"));
    // A slot called by name that does not exist gives only a warning at run time; the page check
    // below is what shows that both turns happened.
    QMetaObject::invokeMethod(window, "on_nextButton_clicked");
    QMetaObject::invokeMethod(window, "on_nextButton_clicked");
    QCOMPARE(*book->page, 2);
    // From here on the boxes are those that the case itself causes.
    boxes->clear();
}

// Closing writes the files, which are then read back from disk, so the checks do not rest on what
// the program holds in memory. kept.txt was opened first in a fresh layout and so is the first
// entry. After an accepted book it is no longer the open one, and its bookmark 2 must come from
// its entry.
void BadInputTest::checkKeptBookSurvives()
{
    close();
    const QList<LibraryDbEntry> stored = parseLibraryDb(layout->readFile("books/library.db"));
    QVERIFY(!stored.isEmpty());
    QCOMPARE(stored.first().title, QStringLiteral("kept.txt"));
    QCOMPARE(stored.first().bookmark, 2);
    QVERIFY(isIndexConsistent(stored.first().pageOffsets, stored.first().chapterPages,
                              QFileInfo(layout->path("books/kept.txt")).size()));
    // The rewrite keeps the stored durations (pages shown for under two
    // seconds add none).
    QCOMPARE(layout->readFile("stats/kept.stat").left(keptStat.size()), keptStat);
}

void BadInputTest::badBookFiles_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("refusal"); // start of the error text
    QTest::addColumn<QString>("pageStart");

    QByteArray binary;
    // 7919 is odd, so its multiples run through all 256 byte values before they repeat: 0, 239,
    // 222 and so on. The very first byte is therefore a NUL, well inside the part that is looked
    // at.
    for (int i = 0; i < 70000; ++i)
        binary += char((i * 7919) % 256);
    const int content = int(BookKind::Content);
    // A NUL byte in the first 64 KB: no text, but in UTF-16 or UTF-32.
    QTest::newRow("binary") << content << binary << false << QStringLiteral("Not a text file") << QString();
    // The explicit length, 15, is needed because a QByteArray made from the literal alone would
    // end at the first NUL. The same holds for the other rows with NUL bytes.
    QTest::newRow("nul bytes") << content << QByteArray("one\0two\0\0three\n", 15) << false
                               << QStringLiteral("Not a text file") << QString();
    // The NUL is at offset 70000, past the first 65536 bytes, so the book is taken as text.
    QTest::newRow("nul byte after 64 KB") << content << QByteArray(70000, 'a') + QByteArray("\0\n", 2) << true
                                          << QString() << QStringLiteral("aaa");
    // Twelve characters of two bytes each, 24 in all. The page start is left empty, so only the
    // index and the page turns are checked, not how the text looks.
    QTest::newRow("utf-16 without bom") << content
                                        << QByteArray("C\0h\0a\0p\0t\0e\0r\0 \0O\0n\0e\0\n\0", 24) << true
                                        << QString() << QString();
    // The mark FF FE 00 00 begins with the two bytes of the UTF-16 mark, so the longer one has to
    // be tried first for "One" to come out.
    QTest::newRow("utf-32 with bom") << content << QByteArray("\xff\xfe\0\0O\0\0\0n\0\0\0e\0\0\0\n\0\0\0", 20)
                                     << true << QString() << QStringLiteral("One\n");
    // Only the text before the first malformed byte is compared: what stands for the bad bytes
    // depends on the decoder. FF FE is no byte order mark here, as it is not at the start.
    QTest::newRow("invalid utf-8") << content << QByteArray("caf\xe9 \xc3\x28 \xff\xfe\nnext\n") << true
                                   << QString() << QStringLiteral("caf");
    // The literal is split after \xfe because a hex escape takes every hex digit that follows, and
    // "C" is one.
    QTest::newRow("utf-16 with bom") << content
                                     << QByteArray("\xff\xfe" "C\0h\0a\0p\0t\0e\0r\0 \0O\0n\0e\0\n\0", 26) << true
                                     << QString() << QStringLiteral("Chapter One\n");
    // A line without a place to break is cut after 85 characters and gets a hyphen, so the first
    // screen line is 85 times "w" and "-".
    QTest::newRow("one 50 MB line") << content << QByteArray(50 * 1024 * 1024, 'w') + '\n' << true << QString()
                                    << QString(85, QLatin1Char('w')) + QStringLiteral("-\n");
    // An empty book still shows a full page: 33 blank lines, then the page number at the right.
    QTest::newRow("empty") << content << QByteArray() << true << QString()
                           << QString(33, QLatin1Char('\n')) + QString(123, QLatin1Char(' ')) + "Page: 0 / 0\n";
    QTest::newRow("larger than 2 GiB") << int(BookKind::Sparse2GiB) << QByteArray() << false
                                       << QStringLiteral("The book is larger than 2 GiB") << QString();
    QTest::newRow("folder") << int(BookKind::Folder) << QByteArray() << false
                            << QStringLiteral("Not a regular file") << QString();
    QTest::newRow("fifo") << int(BookKind::Fifo) << QByteArray() << false << QStringLiteral("Not a regular file")
                          << QString();
    QTest::newRow("missing") << int(BookKind::Missing) << QByteArray() << false << QStringLiteral("No such file")
                             << QString();
}

void BadInputTest::badBookFiles()
{
    QFETCH(int, kind);
    QFETCH(QByteArray, content);
    QFETCH(bool, accepted);
    QFETCH(QString, refusal);
    QFETCH(QString, pageStart);

    // The good book is open at page 2 before the bad one is tried, so a refusal has something to
    // leave untouched.
    openKeptBook();
    const QString path = layout->path("books/bad.txt");
    switch (BookKind(kind)) {
    case BookKind::Content:
        layout->writeFile("books/bad.txt", content);
        break;
    case BookKind::Sparse2GiB: {
        QFile big(path);
        // Growing the file by resize() writes no data, so 2 GiB + 10 bytes take hardly any disk
        // space where sparse files are supported. The size is past 2147483647, the largest int.
        if (!big.open(QIODevice::WriteOnly) || !big.resize((qint64(1) << 31) + 10))
            QSKIP("the file system refuses a sparse file over 2 GiB");
        break;
    }
    case BookKind::Folder:
        QVERIFY(QDir().mkpath(path));
        break;
    case BookKind::Fifo:
        // A blocking open of a pipe without a writer waits for one, so a program that opened it
        // before looking at its type would hang here instead of failing.
        QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        break;
    case BookKind::Missing:
        break;
    }

    window->openChosenPath(path);
    const QStringList seen = boxes->messageTexts();
    if (accepted) {
        QCOMPARE(seen, (QStringList{kIndexingBox, kNewStatsBox}));
        QCOMPARE(*book->title, QStringLiteral("bad.txt"));
        // The index of an empty book is not held to this check.
        QVERIFY(isIndexConsistent(book->page_offsets, book->chapter_pages, content.size()) || content.isEmpty());
        if (!pageStart.isEmpty()) // binary bytes: whatever they decode to
            QVERIFY(pageOnScreen(*window).startsWith(pageStart));
        // Every page of it can be shown, the last one too.
        QMetaObject::invokeMethod(window, "on_nextButton_clicked");
        // Types the number of the last page into the page field, as a user would.
        QMetaObject::invokeMethod(window, "on_lineEdit_page_textEdited",
                                  Q_ARG(QString, QString::number(book->page_offsets.size() - 1)));
        QCOMPARE(*book->page, book->page_offsets.size() - 1);
    } else {
        // One box and no more, compared by its start only, since the text may go on with details.
        // The book that was open stays open at its page, and the refused one gets no entry.
        QCOMPARE(seen.size(), 1);
        QVERIFY2(seen.first().startsWith(QStringLiteral("Error|") + refusal), qPrintable(seen.first()));
        QCOMPARE(*book->title, QStringLiteral("kept.txt"));
        QCOMPARE(*book->page, 2);
        QCOMPARE(lib->findEntry(QStringLiteral("bad.txt")), -1);
    }
    checkKeptBookSurvives();
}

// An entry has five lines: title, folder, bookmark, chapter pages, page positions. Each row
// damages one or more of the last three.
void BadInputTest::damagedLibraryDb_data()
{
    QTest::addColumn<QByteArray>("stored"); // what follows "d.txt\n<folder>\n"
    QTest::newRow("cut after the bookmark") << QByteArray("3\n");
    QTest::newRow("cut in the chapter line") << QByteArray("3\n0,5");
    QTest::newRow("garbage everywhere") << QByteArray("\x01\xff#!\n,,x,\xc3,\n\x00\x00,\n", 14);
    // Twenty nines do not fit in 64 bits either, so the number cannot be read into a wider type
    // and then checked.
    QTest::newRow("huge bookmark") << QByteArray("99999999999999999999\n0,\n0,100,\n");
    // One more than this overflows an int, so a range check that adds to the bookmark first would
    // go wrong.
    QTest::newRow("largest int bookmark") << QByteArray("2147483647\n0,\n0,\n");
    QTest::newRow("negative bookmark") << QByteArray("-5\n0,\n0,\n");
    QTest::newRow("smallest int bookmark") << QByteArray("-2147483648\n0,\n0,\n");
    QTest::newRow("huge chapter page") << QByteArray("0\n0,2147483647,\n0,\n");
    QTest::newRow("negative chapter page") << QByteArray("0\n0,-3,\n0,\n");
    QTest::newRow("huge page position") << QByteArray("1\n0,\n0,2147483647,\n");
    QTest::newRow("negative page position") << QByteArray("1\n0,\n0,-600,\n");
    // The book has 2590 bytes, so 900 and 300 both lie inside it and only their order is wrong.
    QTest::newRow("positions going back") << QByteArray("1\n0,\n0,900,300,\n");
    // 4294967296 is 2 to the power 32: cut to 32 bits it would be 0 and look like a harmless
    // position.
    QTest::newRow("position past int") << QByteArray("1\n0,\n0,4294967296,\n");
}

void BadInputTest::damagedLibraryDb()
{
    QFETCH(QByteArray, stored);
    // The running window must be gone before "library.db" is written: its closing save would
    // overwrite the damaged file.
    close();
    const QByteArray text = numberedLines(300); // 10 pages
    layout->writeFile("books/d.txt", text);
    // A sound entry of another book stands before the damaged one; its bytes are compared after
    // the save.
    const QByteArray other = "other.txt\n/elsewhere/\n4\n0,\n0,10,\n";
    layout->writeFile("books/library.db", other + "d.txt\n" + layout->folder("books").toUtf8() + "\n" + stored);
    restart();
    // Reading a damaged library says nothing, and the damaged entry still counts as one: it is
    // repaired when its book is opened.
    QCOMPARE(boxes->messageTexts(), QStringList{});
    QCOMPARE(lib->entries.size(), 2);

    window->openChosenPath(layout->path("books/d.txt"));
    QCOMPARE(*book->title, QStringLiteral("d.txt"));
    QVERIFY(isIndexConsistent(book->page_offsets, book->chapter_pages, text.size()));
    QVERIFY(*book->page >= 0 && *book->page < book->page_offsets.size());
    QVERIFY(pageOnScreen(*window).startsWith(QStringLiteral("line %1\n").arg(*book->page * 33)));
    // Only an index rebuild may add a box; nothing else is said.
    for (const QString &box : boxes->messageTexts())
        QVERIFY2(box == kIndexingBox || box == kNewStatsBox, qPrintable(box));

    // The other book's entry and the repaired one are both written back.
    close();
    const QByteArray saved = layout->readFile("books/library.db");
    QVERIFY(saved.startsWith(other));
    const QList<LibraryDbEntry> entries = parseLibraryDb(saved);
    QCOMPARE(entries.size(), 2);
    QVERIFY(isIndexConsistent(entries.at(1).pageOffsets, entries.at(1).chapterPages, text.size()));
}

// "library.db" gives the title and the folder a line each, so a line feed in either would shift
// every line after it. A carriage return at the end of a name would merge with the line feed into
// a CRLF line end; inside a name it does no harm.
void BadInputTest::namesTheLibraryCannotKeep_data()
{
    QTest::addColumn<QString>("path"); // in the layout
    QTest::addColumn<bool>("kept");
    QTest::newRow("line feed in the name") << QStringLiteral("books/bad\nname.txt") << false;
    QTest::newRow("line feed in the folder") << QStringLiteral("books/odd\nshelf/bad.txt") << false;
    QTest::newRow("carriage return ending the name") << QStringLiteral("books/bad.txt\r") << false;
    QTest::newRow("carriage return inside the name") << QStringLiteral("books/bad\rname.txt") << true;
}

void BadInputTest::namesTheLibraryCannotKeep()
{
    QFETCH(QString, path);
    QFETCH(bool, kept);
    openKeptBook();
    layout->writeFile(path, numberedLines(100));
    window->openChosenPath(layout->path(path));
    const QString title = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    if (kept) {
        QCOMPARE(boxes->messageTexts(), (QStringList{kIndexingBox, kNewStatsBox}));
        QCOMPARE(*book->title, title);
        QMetaObject::invokeMethod(window, "on_nextButton_clicked");
        QMetaObject::invokeMethod(window, "on_saveBookButton_clicked");
        const QList<LibraryDbEntry> stored = parseLibraryDb(layout->readFile("books/library.db"));
        // The size check comes first because at(1) needs a second entry. kept.txt holds place 0,
        // the new book place 1, with bookmark 1 after a single page turn.
        QCOMPARE(stored.size(), 2);
        QCOMPARE(stored.at(1).title, title);
        QCOMPARE(stored.at(1).bookmark, 1);
    } else {
        QCOMPARE(boxes->messageTexts(),
                 QStringList{"Error|The library cannot keep a book whose file name or folder holds a line break."});
        QCOMPARE(*book->title, QStringLiteral("kept.txt"));
        QCOMPARE(*book->page, 2);
    }
    checkKeptBookSurvives();
}

void BadInputTest::folderThatIsAFile_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QStringList>("boxesOnOpen");
    // A blocked stats folder shows when the book is opened, in place of the new statistics box. A
    // blocked notes folder shows only when a note is written, so its boxes on opening are the
    // usual ones.
    QTest::newRow("stats") << QStringLiteral("stats") << QStringList{kIndexingBox, "Error|Creating stats folder"};
    QTest::newRow("notes") << QStringLiteral("notes") << QStringList{kIndexingBox, kNewStatsBox};
    QTest::newRow("books") << QStringLiteral("books") << QStringList{kIndexingBox, kNewStatsBox};
}

void BadInputTest::folderThatIsAFile()
{
    QFETCH(QString, folder);
    QFETCH(QStringList, boxesOnOpen);
    close();
    QStringList folders{"books", "stats", "notes"};
    folders.removeAll(folder);
    // Deep enough that no search leaves the temporary folder.
    for (QString &name : folders)
        name = QStringLiteral("a/b/c/d/e/f/g/") + name;
    layout->remake(folders);
    const QByteArray inTheWay = "a file in the way\n";
    layout->writeFile("a/b/c/d/e/f/g/" + folder, inTheWay);
    // The book lies in a folder of its own, so it can be written even when "books" is the file in
    // the way.
    const QString book = layout->writeFile("a/b/c/d/e/f/g/texts/t.txt", numberedLines(100));
    // Has to follow remake(), which sets the search start back to the root of the layout.
    setSearchStartFolderForTesting(layout->path("a/b/c/d/e/f/g"));
    restart();
    window->openChosenPath(book);
    QStringList seen = boxes->messageTexts();
    if (folder == QLatin1String("books")) {
        // The books folder cannot be made: the library says so, naming its file.
        const QString db = layout->path("a/b/c/d/e/f/g/books/library.db");
        QVERIFY(!seen.isEmpty());
        QVERIFY2(seen.first().startsWith("Error|") && seen.first().endsWith(": " + db), qPrintable(seen.first()));
        // The library's box is checked apart because it holds a reason as well as the file name;
        // the rest must equal the row's list.
        seen.removeFirst();
    }
    QCOMPARE(seen, boxesOnOpen);
    boxes->clear();

    // Queued before the click, because the input dialog is answered while the slot is still
    // running.
    boxes->queueInput("a note");
    QMetaObject::invokeMethod(window, "on_pushNoteButton_clicked");
    if (folder == QLatin1String("notes"))
        QCOMPARE(boxes->messageTexts(),
                 QStringList{"Error|Writing in journal: The notes folder could not be created: " + layout->path("a/b/c/d/e/f/g/notes/t.notes")});
    else
        QCOMPARE(boxes->messageTexts(), QStringList{});
    boxes->clear();
    close();
    if (folder == QLatin1String("books")) {
        // The closing save fails too, and names its file.
        const QStringList closing = boxes->messageTexts();
        QCOMPARE(closing.size(), 1);
        QVERIFY2(closing.first().endsWith(": " + layout->path("a/b/c/d/e/f/g/books/library.db")),
                 qPrintable(closing.first()));
        boxes->clear();
    }
    QCOMPARE(layout->readFile("a/b/c/d/e/f/g/" + folder), inTheWay);
}

void BadInputTest::fullDiskKeepsEveryOldFile()
{
    openKeptBook();
    // A first save and a first closing give every file its old content.
    QMetaObject::invokeMethod(window, "on_saveBookButton_clicked");
    restart();
    window->openChosenPath(layout->path("books/kept.txt"));
    // Moves on from the saved bookmark, so the save that fails below has a change to write.
    QMetaObject::invokeMethod(window, "on_nextButton_clicked");
    boxes->clear();
    const QStringList files{"books/library.db", "stats/kept.stat", "stats/journal.log", "stats/kept.interest"};
    QList<QByteArray> before;
    for (const QString &file : files)
        before << layout->readFile(file);
    QVERIFY(!before.first().isEmpty());
    QVERIFY(!before.at(1).isEmpty());
    {
        // Eight bytes are too few even for the first line of "library.db", as "kept.txt" and its
        // line feed take nine. The limit holds for the whole process, so the block ends it before
        // the files are read and results are reported.
        const FileSizeLimit full(8);
        QVERIFY(full.isSet());
        QMetaObject::invokeMethod(window, "on_saveBookButton_clicked");
        close();
    }
    const QStringList seen = boxes->messageTexts();
    // The bookmark, then at closing the .stat document, the journal and
    // "library.db"; each rewrite says why it failed.
    auto tooLarge = [this](const QString &file) { return "Error|File too large: " + layout->path(file); };
    // The order is that of the writes. mid(6) drops "Error|" from the helper's text, since the
    // journal's box puts words of its own between the title and the reason.
    QCOMPARE(seen, (QStringList{tooLarge("books/library.db"), tooLarge("stats/kept.stat"),
                                "Error|Writing in journal: " + tooLarge("stats/journal.log").mid(6),
                                tooLarge("books/library.db")}));
    for (int i = 0; i < files.size(); ++i)
        QCOMPARE(layout->readFile(files.at(i)), before.at(i));
    // No temporary file left: the book, "library.db" and the recent books.
    QCOMPARE(QDir(layout->folder("books")).entryList(QDir::Files).size(), 3);
}

// Of the seven lines only the fourth, "5,", holds a usable duration, and it comes back as "5,0,".
// Words, negative or infinite numbers, stray bytes and 300 commas each turn into the empty row
// "0,", while lines six and seven lie past the book's positions and stay as they are.
void BadInputTest::garbageStatDocumentThroughTheRecorder()
{
    layout->writeFile("books/g.txt", numberedLines(100)); // 4 pages
    const QByteArray garbage = QByteArray("abc,1e999,-7,\n\xff\xfe\x00,\n", 19) + QByteArray(300, ',')
        + "\n5,\n-1e400,x\nextra,line,\nmore\n";
    layout->writeFile("stats/g.stat", garbage);
    window->openChosenPath(layout->path("books/g.txt"));
    // No new statistics box: a document for this book exists, however bad.
    QCOMPARE(boxes->messageTexts(), QStringList{kIndexingBox});
    close();
    // A row for each of the five page positions, then the lines of a longer
    // book with the same key, kept as they were.
    QCOMPARE(layout->readFile("stats/g.stat"), QByteArray("0,\n0,\n0,\n5,0,\n0,\nextra,line,\nmore\n"));
}

void BadInputTest::secondCopySavesNothingAndSaysSo()
{
    close();
    const QByteArray stored = "kept.txt\n/somewhere/\n9\n0,\n0,10,\n";
    layout->writeFile("books/library.db", stored);
    layout->writeFile("books/t.txt", numberedLines(100));

    // A real second process holds the lock, as a first copy would.
    QProcess first;
    // Runs this same executable, which main() sends to holdLock(). It has to be another process,
    // because killing it is what makes the lock stale later on.
    first.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--hold-lock"), layout->path("books/.library.db.lock")});
    // The child reports when it has the lock. Without this wait the window could start first and
    // take the lock itself.
    QVERIFY(first.waitForReadyRead(10000));
    QCOMPARE(first.readLine(), QByteArray("locked\n"));

    restart();
    QCOMPARE(boxes->messageTexts(), QStringList{kAnotherCopy});
    window->openChosenPath(layout->path("books/t.txt"));
    QMetaObject::invokeMethod(window, "on_nextButton_clicked");
    boxes->clear();
    QMetaObject::invokeMethod(window, "on_saveBookButton_clicked");
    QCOMPARE(boxes->messageTexts(), QStringList{kBookmarkNotSaved});
    QVERIFY(stats->isDisabled());
    QVERIFY(!window->findChild<QPushButton *>("enable_stats_button")->isEnabled());
    close();
    // Neither the save button nor the closing may change a byte of the library, and no statistics
    // file may appear.
    QCOMPARE(layout->readFile("books/library.db"), stored);
    QCOMPARE(QDir(layout->path("stats")).entryList(QDir::Files), QStringList{});

    // The holder dies without unlocking: its lock is stale and is taken
    // without a word.
    first.kill();
    QVERIFY(first.waitForFinished(10000));
    // The lock file must still be there after the kill, or the restart below would not meet a
    // stale lock at all.
    QVERIFY(layout->exists("books/.library.db.lock"));
    boxes->clear();
    restart();
    QCOMPARE(boxes->messageTexts(), QStringList{});
    window->openChosenPath(layout->path("books/t.txt"));
    QMetaObject::invokeMethod(window, "on_nextButton_clicked");
    close();
    // The new entry follows the old text, which is kept byte for byte, and a normal closing
    // removes the lock file.
    QVERIFY(layout->readFile("books/library.db").startsWith(stored + "t.txt\n"));
    QVERIFY(!layout->exists("books/.library.db.lock"));
}

void BadInputTest::noLeakGrowsWithPagesBooksAndViewers()
{
#if defined(__SANITIZE_ADDRESS__)
    // The same session with 2 and with 6 rounds, every leak reported
    // (suppressions off): the totals must not grow with the rounds.
    auto leakedBytes = [](int rounds) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("ASAN_OPTIONS", "detect_leaks=1");
        env.insert("LSAN_OPTIONS", "exitcode=0");
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {"--reading-rounds", QString::number(rounds)});
        child.waitForFinished(240000);
        const QString report = QString::fromLocal8Bit(child.readAllStandardError());
        const QRegularExpressionMatch total =
            QRegularExpression(QStringLiteral("SUMMARY: AddressSanitizer: (\\d+) byte")).match(report);
        return child.exitCode() == 0 ? (total.hasMatch() ? total.captured(1).toLongLong() : 0) : -1;
    };
    const qint64 fewer = leakedBytes(2);
    const qint64 more = leakedBytes(6);
    QVERIFY(fewer >= 0);
    // Leaks made once at start-up are the same in both runs and cancel out. One made in each round
    // would add four rounds' worth: 100 bytes a round would show as 400 more.
    QCOMPARE(more, fewer);
#else
    QSKIP("needs a build with AddressSanitizer");
#endif
}

int main(int argc, char **argv)
{
    // The child modes come before Qt Test, which would not know these arguments, and each returns
    // from its own branch, so a process makes only one application object. Holding a lock needs no
    // windows, so QCoreApplication is enough.
    if (argc == 3 && qstrcmp(argv[1], "--hold-lock") == 0) {
        QCoreApplication app(argc, argv);
        return holdLock(argv[2]);
    }
    if (argc == 3 && qstrcmp(argv[1], "--reading-rounds") == 0) {
        QApplication app(argc, argv);
        return runReadingRounds(QByteArray(argv[2]).toInt());
    }
    QApplication app(argc, argv);
    // A fixed resolution keeps font sizes, and the layout that follows from them, from depending
    // on the screen.
    app.setAttribute(Qt::AA_Use96Dpi, true);
    BadInputTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_badinput.moc"
