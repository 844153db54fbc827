#include "common/folders.h"
#include "reader/pagelines.h"
#include "reader/quillmere.h"
#include "testsupport.h"

#include <QAbstractTextDocumentLayout>
#include <QCursor>
#include <QDir>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextLayout>
#include <QtTest>

#include <set>
#include <utility>

namespace {
// Book lines are numbered from 1 as in an editor: "line 36" is page 1's
// line 2 (page lines count from 0).
QStringList bookLines(int count)
{
    QStringList lines;
    for (int i = 1; i <= count; ++i)
        lines << QStringLiteral("line %1 of the book").arg(i);
    return lines;
}

QTextBrowser *browserOf(const Quillmere *window)
{
    return window->findChild<QTextBrowser *>("textBrowser");
}

// A point of the browser's viewport inside page line `line`.
QPoint spotOnLine(QTextBrowser *browser, int line, int x)
{
    const QTextDocument *page = browser->document();
    const QRectF area = page->documentLayout()->blockBoundingRect(page->findBlockByNumber(line));
    return QPoint(x, int(area.center().y()) - browser->verticalScrollBar()->value());
}

// Puts the pointer on `spot` of the viewport and selects the line under it,
// which fires the selection slot through the browser's own signal.
void selectAt(QTextBrowser *browser, const QPoint &spot)
{
    QCursor::setPos(browser->viewport()->mapToGlobal(spot));
    QTextCursor cursor = browser->cursorForPosition(spot);
    cursor.movePosition(QTextCursor::StartOfBlock);
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    browser->setTextCursor(cursor);
}

// The document position of `column` on page line `line`; -1 is the line's end.
int positionOf(QTextBrowser *browser, int line, int column)
{
    const QTextBlock block = browser->document()->findBlockByNumber(line);
    return block.position() + (column < 0 ? block.length() - 1 : column);
}

void clickNote(const Quillmere *window)
{
    QTest::mouseClick(window->findChild<QPushButton *>("pushNoteButton"), Qt::LeftButton);
}

QByteArray entryOf(const QString &key, int page, const QByteArray &quote, const QString &note)
{
    return key.toUtf8() + ", page " + QByteArray::number(page) + ": \nQuote:\n" + quote + "Note: " + note.toUtf8() +
           "\n---------------------------\n\n";
}

std::vector<int> positionsOn(int line)
{
    return stats->line_selections.at(line);
}
} // namespace

class NotesTest : public ReaderTestBase
{
    Q_OBJECT
public:
    // startWithBook() starts the window, after a test has laid out its folders.
    NotesTest() : ReaderTestBase(ReaderFixture::NoWindow) {}

private slots:
    void pageLineUnderPoint();
    void noteQuotesTheSelectedLines_data();
    void noteQuotesTheSelectedLines();
    void clickAndShiftClickQuoteEveryLineBetween();
    void sameSpotSameLineWhereverTheWindowStands();
    void cancelledNoteWritesNothing();
    void missingNotesFolderIsMadeBesideBooks();
    void unwritableNotesLoseNothing_data();
    void unwritableNotesLoseNothing();
    void selectionThenNextPageShowsNextPage();
    void withoutBookNothingHappens();

private:
    // Starts the reader, opens `fileName` holding `lines` through the file
    // dialog, as the user does, and shows the window.
    void startWithBook(const QString &fileName, const QStringList &lines = bookLines(70));
};

void NotesTest::startWithBook(const QString &fileName, const QStringList &lines)
{
    restart();
    boxes->queueFile(layout->writeFile("texts/" + fileName, joinLines(lines)));
    QMetaObject::invokeMethod(window, "on_toolButton_clicked");
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QVERIFY(book->stream);
    boxes->clear();
}

void NotesTest::pageLineUnderPoint()
{
    QStringList lines = bookLines(33);
    lines[2] = QString(85, QLatin1Char('w'));
    QTextDocument page;
    page.setPlainText(joinLines(lines) + "Page: 0 / 1\n");
    page.setTextWidth(200);
    const QAbstractTextDocumentLayout *layout = page.documentLayout();
    auto top = [&](int line) { return layout->blockBoundingRect(page.findBlockByNumber(line)).top(); };

    const QTextBlock wrapped = page.findBlockByNumber(2);
    QVERIFY(wrapped.layout()->lineCount() > 1);
    const qreal secondRow = top(2) + wrapped.layout()->lineAt(1).y() + 1;

    QCOMPARE(pageLineAt(page, top(0) + 1), 0);
    QCOMPARE(pageLineAt(page, top(2) + 1), 2);
    QCOMPARE(pageLineAt(page, secondRow), 2);
    QCOMPARE(pageLineAt(page, top(3) + 1), 3);
    QCOMPARE(pageLineAt(page, top(33) - 1), 32);
    // The margin above the page, the footer and below it are no page line.
    QCOMPARE(pageLineAt(page, top(0) - 1), -1);
    QCOMPARE(pageLineAt(page, top(33) + 1), -1);
    QCOMPARE(pageLineAt(page, page.size().height() + 50), -1);
}

void NotesTest::noteQuotesTheSelectedLines_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QList<int>>("selection"); // from line, column, to line, column; -1: the line's end
    QTest::addColumn<QString>("notesFile");
    QTest::addColumn<QByteArray>("quote");
    // Page 1 shows book lines 34 to 37, book line 38 (90 letters) cut into
    // page lines 4 and 5, then book line 39 on page line 6 and so on.
    const QByteArray x85(85, 'x');
    QTest::newRow("five lines, one of them cut") << "Sea Tales.txt" << QList<int>{1, 0, 5, -1} << "Sea Tales.notes"
                                                 << "'line 35 of the book\nline 36 of the book\nline 37 of the book\n" +
                                                        x85 + "\nxxxxx\n'\n";
    QTest::newRow("part of a line") << "Sea Tales.txt" << QList<int>{2, 5, 2, 9} << "Sea Tales.notes"
                                    << QByteArray("'36 o\n'\n");
    QTest::newRow("made backwards") << "Sea Tales.txt" << QList<int>{7, 4, 6, 0} << "Sea Tales.notes"
                                    << QByteArray("'line 39 of the book\nline\n'\n");
    QTest::newRow("into the footer") << "Sea Tales.txt" << QList<int>{31, 0, 33, 5} << "Sea Tales.notes"
                                     << QByteArray("'line 64 of the book\nline 65 of the book\n'\n");
    QTest::newRow("only a line break") << "Sea Tales.txt" << QList<int>{2, -1, 3, 0} << "Sea Tales.notes"
                                       << QByteArray("''\n");
    QTest::newRow("nothing selected") << "Sea Tales.txt" << QList<int>{} << "Sea Tales.notes" << QByteArray("''\n");
    QTest::newRow("several dots") << "Sea.Tales.v2.txt" << QList<int>{0, 0, 0, -1} << "Sea.notes"
                                  << QByteArray("'line 34 of the book\n'\n");
}

void NotesTest::noteQuotesTheSelectedLines()
{
    QFETCH(QString, fileName);
    QFETCH(QList<int>, selection);
    QFETCH(QString, notesFile);
    QFETCH(QByteArray, quote);
    QStringList lines = bookLines(70);
    lines[37] = QString(90, QLatin1Char('x'));
    startWithBook(fileName, lines);
    QMetaObject::invokeMethod(window, "on_nextButton_clicked");
    QVERIFY(window->holdsKeyboard());

    QTextBrowser *browser = browserOf(window);
    if (!selection.isEmpty()) {
        // The pointer rests on the first line: the interest record credits it.
        QCursor::setPos(browser->viewport()->mapToGlobal(spotOnLine(browser, selection.at(0), 30)));
        QTextCursor cursor(browser->document());
        cursor.setPosition(positionOf(browser, selection.at(0), selection.at(1)));
        cursor.setPosition(positionOf(browser, selection.at(2), selection.at(3)), QTextCursor::KeepAnchor);
        browser->setTextCursor(cursor);
        QCOMPARE(positionsOn(selection.at(0)), std::vector<int>{30});
    }

    boxes->queueInput("a first note");
    clickNote(window);
    QVERIFY(!window->holdsKeyboard());
    // Nothing new selected: the second note quotes nothing.
    boxes->queueInput("a second note");
    clickNote(window);

    const QString key = notesFile.section('.', 0, 0);
    QCOMPARE(layout->readFile("notes/" + notesFile),
             entryOf(key, 1, quote, "a first note") + entryOf(key, 1, "''\n", "a second note"));
    QCOMPARE(boxes->seen().size(), 2);
    for (const SeenDialog &dialog : std::as_const(boxes->seen())) {
        QCOMPARE(dialog.kind, QStringLiteral("input"));
        QCOMPARE(dialog.title, QStringLiteral("Highlights and Notes"));
        QCOMPARE(dialog.text, QStringLiteral("Note"));
        QCOMPARE(dialog.initialText, QDir::home().dirName());
    }
    QVERIFY(highlight.empty());
}

void NotesTest::clickAndShiftClickQuoteEveryLineBetween()
{
    startWithBook("book.txt");
    QTextBrowser *browser = browserOf(window);
    QWidget *page = browser->viewport();
    // Left of the text is the start of a line, far right its end.
    const QPoint from = spotOnLine(browser, 3, 1);
    const QPoint to = spotOnLine(browser, 7, page->width() - 5);
    QCursor::setPos(page->mapToGlobal(from));
    QTest::mouseClick(page, Qt::LeftButton, Qt::NoModifier, from);
    QCursor::setPos(page->mapToGlobal(to));
    QTest::mouseClick(page, Qt::LeftButton, Qt::ShiftModifier, to);
    boxes->queueInput("five lines");
    clickNote(window);
    QCOMPARE(layout->readFile("notes/book.notes"),
             entryOf("book", 0, "'line 4 of the book\nline 5 of the book\nline 6 of the book\nline 7 of the book\n"
                                "line 8 of the book\n'\n", "five lines"));

    // A click drops the selection: the next note quotes nothing.
    QTest::mouseClick(page, Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseClick(page, Qt::LeftButton, Qt::ShiftModifier, to);
    QTest::mouseClick(page, Qt::LeftButton, Qt::NoModifier, from);
    boxes->queueInput("none");
    clickNote(window);
    QVERIFY(layout->readFile("notes/book.notes").endsWith(entryOf("book", 0, "''\n", "none")));
}

void NotesTest::sameSpotSameLineWhereverTheWindowStands()
{
    startWithBook("book.txt");
    QTextBrowser *browser = browserOf(window);
    // A selection stands (made with the pointer off the window) while the
    // slot is called as the browser calls it at each change.
    QCursor::setPos(browser->viewport()->mapToGlobal(QPoint(-50, -50)));
    browser->selectAll();
    const QPoint spot = spotOnLine(browser, 7, 40);
    const QList<QPoint> places{{0, 0}, {330, 170}, {-200, 400}};
    std::set<std::pair<int, int>> pointers;
    for (const QPoint &place : places) {
        window->move(place);
        QCoreApplication::processEvents();
        const QPoint pointer = browser->viewport()->mapToGlobal(spot);
        pointers.insert({pointer.x(), pointer.y()});
        QCursor::setPos(pointer);
        QMetaObject::invokeMethod(window, "on_textBrowser_selectionChanged");
    }
    QCOMPARE(int(pointers.size()), places.size());
    QCOMPARE(positionsOn(7), std::vector<int>(places.size(), 40));
    QCOMPARE(book->stream->pos(), qint64(book->page_offsets.at(0)));
    // Everything is selected: the whole page is quoted.
    std::vector<QString> expected;
    for (const QString &line : bookLines(33))
        expected.push_back(line + QLatin1Char('\n'));
    QCOMPARE(highlight, expected);

    // The footer and the world outside the page record nothing.
    const QList<QPoint> nowhere{spotOnLine(browser, 33, 40), browser->viewport()->rect().bottomRight() + QPoint(5, 5)};
    for (const QPoint &outside : nowhere) {
        QCursor::setPos(browser->viewport()->mapToGlobal(outside));
        QMetaObject::invokeMethod(window, "on_textBrowser_selectionChanged");
    }
    int recorded = 0;
    for (const std::vector<int> &positions : stats->line_selections)
        recorded += int(positions.size());
    QCOMPARE(recorded, places.size());
    QCOMPARE(highlight, expected);
}

void NotesTest::cancelledNoteWritesNothing()
{
    startWithBook("book.txt");
    QTextBrowser *browser = browserOf(window);
    selectAt(browser, spotOnLine(browser, 4, 30));
    boxes->queueInput("never mind", false);
    clickNote(window);
    QVERIFY(!layout->exists("notes/book.notes"));

    // The remembered line waits for the next note.
    boxes->queueInput("kept");
    clickNote(window);
    QCOMPARE(layout->readFile("notes/book.notes"), entryOf("book", 0, "'line 5 of the book\n'\n", "kept"));
}

void NotesTest::missingNotesFolderIsMadeBesideBooks()
{
    layout->remake({"shelf/books", "shelf/stats", "shelf/bin"});
    setSearchStartFolderForTesting(layout->path("shelf/bin"));
    startWithBook("book.txt");
    boxes->queueInput("made");
    clickNote(window);
    QCOMPARE(layout->readFile("shelf/notes/book.notes"), entryOf("book", 0, "''\n", "made"));
    QVERIFY(boxes->messageTexts().isEmpty());
}

enum class NotesTrouble { FileIsAFolder, FileCannotGrow, NoFolderCanBeMade };
Q_DECLARE_METATYPE(NotesTrouble)

void NotesTest::unwritableNotesLoseNothing_data()
{
    QTest::addColumn<NotesTrouble>("trouble");
    QTest::newRow("notes file is a folder") << NotesTrouble::FileIsAFolder;
    QTest::newRow("notes file cannot grow") << NotesTrouble::FileCannotGrow;
    QTest::newRow("no notes folder can be made") << NotesTrouble::NoFolderCanBeMade;
}

void NotesTest::unwritableNotesLoseNothing()
{
    QFETCH(NotesTrouble, trouble);
    // Root writes wherever permissions say no, so the notes are blocked by
    // what stands in their way instead.
    layout->remake({"books", "stats"});
    const QByteArray old = entryOf("book", 0, "''\n", "written before");
    QString kept;
    if (trouble == NotesTrouble::FileIsAFolder) {
        QDir().mkpath(layout->path("notes/book.notes"));
        kept = layout->writeFile("notes/book.notes/inside", old);
    } else if (trouble == NotesTrouble::FileCannotGrow) {
        kept = layout->writeFile("notes/book.notes", old);
    } else {
        kept = layout->writeFile("notes", old);
    }

    startWithBook("book.txt");
    QTextBrowser *browser = browserOf(window);
    selectAt(browser, spotOnLine(browser, 1, 30));
    boxes->queueInput("lost");
    if (trouble == NotesTrouble::FileCannotGrow) {
        const FileSizeLimit atSize(old.size());
        QVERIFY(atSize.isSet());
        clickNote(window);
    } else {
        clickNote(window);
    }

    // The box names the file the note was for.
    QCOMPARE(boxes->messageTexts().size(), 1);
    const QString box = boxes->messageTexts().first();
    QVERIFY2(box.startsWith("Error|Writing in journal: ") && box.endsWith("/book.notes"), qPrintable(box));
    QFile file(kept);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), old);
    QVERIFY(highlight.empty());
}

void NotesTest::selectionThenNextPageShowsNextPage()
{
    startWithBook("book.txt");
    QTextBrowser *browser = browserOf(window);
    selectAt(browser, spotOnLine(browser, 32, 30));
    QCOMPARE(highlight.at(32), QStringLiteral("line 33 of the book\n"));
    // Turned by key with the pointer still on the page: replacing the text
    // drops the selection, which must not mark a line of the new page.
    QTest::keyClick(window, Qt::Key_Right);

    const QStringList shown = browser->toPlainText().split('\n');
    QCOMPARE(shown.first(), QStringLiteral("line 34 of the book"));
    QCOMPARE(shown.at(32), QStringLiteral("line 66 of the book"));
    QCOMPARE(shown.at(33).trimmed(), QStringLiteral("Page: 1 / %1").arg(book->page_offsets.size() - 1));
    QVERIFY(highlight.empty());
    for (const std::vector<int> &positions : stats->line_selections)
        QVERIFY(positions.empty());
}

void NotesTest::withoutBookNothingHappens()
{
    restart();
    QMetaObject::invokeMethod(window, "on_textBrowser_selectionChanged");
    boxes->queueInput("nothing");
    clickNote(window);
    QVERIFY(highlight.empty());
    QVERIFY(window->holdsKeyboard());
    QVERIFY(boxes->seen().isEmpty());
    QVERIFY(QDir(layout->path("notes")).isEmpty());
}

QTEST_MAIN(NotesTest)
#include "tst_notes.moc"
