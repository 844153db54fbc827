#include "library/library.h"
#include "reader/pagefont.h"
#include "reader/quillmere.h"
#include "testsupport.h"

#include <QAbstractTextDocumentLayout>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QToolButton>
#include <QtTest>

#include <cmath>

// Opening books, turning pages, the page field, the keys and the bookmark,
// all through the real window.
class ReadingTest : public ReaderTestBase
{
    Q_OBJECT
public:
    // Every new book shows the routine boxes; a test looks at them where
    // they matter.
    ReadingTest() : ReaderTestBase(ReaderFixture::OpenWindow, {kIndexingBox, kNewStatsBox}) {}

private slots:
    void choosingSplitsPathAndOpensNewBookAtFirstPage();
    void cancelledDialogChangesNothing();
    void pageTextAndFooter();
    void wideLinesKeepTheWholePageInView();
    void pageLinesStandAsUnderQt5_data();
    void pageLinesStandAsUnderQt5();
    void nextAndPreviousStayWithinTheBook();
    void pageFieldGoesToPagesAndChapters_data();
    void pageFieldGoesToPagesAndChapters();
    void choosingChaptersWarnsEachTime();
    void chosenFileIsTheFileShown_data();
    void chosenFileIsTheFileShown();
    void switchingBooksKeepsEachBookmarkAcrossRestart();
    void unreadableBookLeavesOpenBookAsItWas_data();
    void unreadableBookLeavesOpenBookAsItWas();
    void damagedStoredIndexIsRebuilt_data();
    void damagedStoredIndexIsRebuilt();
    void markupInABookShowsAsPlainText();
    void keysActWithAndWithoutTheGrab();
    void keysDoNothingHarmfulWithoutBook();
    void keysTypedInADialogNeverTurnPages();
    void keyTableReachesTheWindowOnlyWithTheGrab_data();
    void keyTableReachesTheWindowOnlyWithTheGrab();

private:
    QString makeBook(const QString &name, int lines, const QString &folder = QStringLiteral("books"));
    void open(const QString &path);
    void pressKey(Qt::Key key, QWidget *target = nullptr);
};

QString ReadingTest::makeBook(const QString &name, int lines, const QString &folder)
{
    return layout->writeFile(folder + QLatin1Char('/') + name, numberedLines(lines));
}

void ReadingTest::open(const QString &path)
{
    boxes->queueFile(path);
    QMetaObject::invokeMethod(window, "on_toolButton_clicked");
}

void ReadingTest::pressKey(Qt::Key key, QWidget *target)
{
    QTest::keyClick(target ? target : window, key);
}

void ReadingTest::choosingSplitsPathAndOpensNewBookAtFirstPage()
{
    const QString path = makeBook("tale.txt", 100);
    open(path);
    QCOMPARE(boxes->seen().first().kind, QStringLiteral("file"));
    QCOMPARE(boxes->seen().first().title, QStringLiteral("Select a file to open..."));
    QCOMPARE(boxes->seen().first().text, layout->folder("books"));
    // Text files first, then all files.
    QCOMPARE(boxes->seen().first().initialText, QStringLiteral("Text files (*.txt);;All files (*)"));
    QCOMPARE(boxes->messageTexts(),
             (QStringList{"Indexing|We need to index your book,\nbecause it is new to the library!\n"
                          "(this may take up to 20 seconds)",
                          "Error|Loading new Stats file"}));
    QCOMPARE(*book->title, QStringLiteral("tale.txt"));
    QCOMPARE(*book->location, layout->folder("books"));
    QCOMPARE(*book->page, 0);
    QCOMPARE(book->page_offsets.size(), 5); // 100 lines: 4 pages
    QCOMPARE(book->page_offsets.last(), int(QFileInfo(path).size()));
    QCOMPARE(lib->entries.size(), 1);
    QCOMPARE(lib->entries.last().page, book->page);
    QVERIFY(stats != nullptr);
    QVERIFY(pageOnScreen(*window).startsWith("line 0\nline 1\n"));

    // A file named like its folder: only the last part is the title.
    layout->writeFile("tale/tale", "x\n");
    open(layout->path("tale/tale"));
    QCOMPARE(*book->title, QStringLiteral("tale"));
    QCOMPARE(*book->location, layout->folder("tale"));
}

void ReadingTest::cancelledDialogChangesNothing()
{
    open(makeBook("tale.txt", 100));
    QMetaObject::invokeMethod(window, "on_nextButton_clicked");
    statistics *recorder = stats;
    const QString shown = pageOnScreen(*window);
    open(QString());
    QCOMPARE(stats, recorder);
    QCOMPARE(*book->page, 1);
    QCOMPARE(pageOnScreen(*window), shown);
}

void ReadingTest::pageTextAndFooter()
{
    QStringList lines;
    lines << QString(200, 'a') << "short";
    for (int i = 0; i < 40; ++i)
        lines << QStringLiteral("l%1").arg(i);
    open(layout->writeFile("books/wide.txt", joinLines(lines)));
    const QStringList shown = pageOnScreen(*window).split('\n');
    QCOMPARE(shown.at(0), QString(85, 'a') + "-");
    QCOMPARE(shown.at(1), QString(85, 'a') + "-");
    QCOMPARE(shown.at(2), QString(30, 'a'));
    QCOMPARE(shown.at(3), QStringLiteral("short"));
    QCOMPARE(shown.at(32), QStringLiteral("l28")); // the long line took three of the 33
    const QString footer = shown.at(33) + "\n";
    QCOMPARE(footer.size(), 135);
    QCOMPARE(footer.trimmed(), QStringLiteral("Page: 0 / 2"));

    // The page after the end of the book: empty lines and the footer.
    QMetaObject::invokeMethod(window, "on_nextButton_clicked");
    QMetaObject::invokeMethod(window, "on_nextButton_clicked");
    QCOMPARE(*book->page, 2);
    QCOMPARE(pageOnScreen(*window), QString(33, '\n') + QStringLiteral("Page: 2 / 2\n").rightJustified(135, ' '));
    QVERIFY(highlight.empty());
}

void ReadingTest::wideLinesKeepTheWholePageInView()
{
    QStringList lines{QString(85, 'W'), QString(85, '='), QString(85, QChar(0xC9)),
                      QStringLiteral("THE END OF THE FIRST BOOK, WHEREIN THE READER MEETS MADAME MAGLOIRE AND "
                                     "MONSIEUR MYRIEL"),
                      QString(170, 'M')};
    while (lines.size() < 40)
        lines << QStringLiteral("ordinary line %1").arg(lines.size());
    open(layout->writeFile("books/wide.txt", joinLines(lines)));
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));

    auto *browser = window->findChild<QTextBrowser *>("textBrowser");
    QTextDocument *page = browser->document();
    QCOMPARE(page->blockCount(), 35); // 33 lines, the footer, the empty end after its line feed
    const int fullSize = browser->font().pixelSize();
    QVERIFY(fullSize <= 12);
    // A lower window makes the text smaller; the page still fits.
    for (int height : {610, 540}) {
        window->resize(window->width(), height);
        QTRY_COMPARE(window->height(), height);
        QApplication::processEvents();
        for (QTextBlock block = page->begin(); block.isValid(); block = block.next())
            QVERIFY2(block.layout()->lineCount() == 1, qPrintable(block.text()));
        // Nothing to scroll down to: the last line and the footer are in view.
        QCOMPARE(browser->verticalScrollBar()->maximum(), 0);
        // Every line at the page's line height, whichever size was fitted.
        const qreal lineHeight = pageLineHeight(browser->font());
        const qreal firstTop = page->documentLayout()->blockBoundingRect(page->begin()).top();
        for (QTextBlock block = page->begin(); block.isValid(); block = block.next())
            QCOMPARE(page->documentLayout()->blockBoundingRect(block).top() - firstTop, block.blockNumber() * lineHeight);
    }
    QVERIFY(browser->font().pixelSize() < fullSize);
}

void ReadingTest::pageLinesStandAsUnderQt5_data()
{
    // Where Qt 5 puts the lines of DejaVu Sans, the usual desktop font, at
    // the sizes the page is fitted to. Qt 6 alone put them closer.
    QTest::addColumn<int>("pixelSize");
    QTest::addColumn<int>("lineHeight");
    const int heights[][2] = {{12, 15}, {11, 14}, {10, 13}, {9, 12}, {8, 10}};
    for (const auto &row : heights)
        QTest::addRow("%d px", row[0]) << row[0] << row[1];
}

void ReadingTest::pageLinesStandAsUnderQt5()
{
    QFETCH(int, pixelSize);
    QFETCH(int, lineHeight);
    QFont font(QStringLiteral("DejaVu Sans"));
    if (QFontInfo(font).family() != QLatin1String("DejaVu Sans"))
        QSKIP("DejaVu Sans is not installed");
    font.setPixelSize(pixelSize);
    QTextBrowser browser;
    browser.setFont(font);
    setPageText(&browser, QString(34, QLatin1Char('\n')));
    browser.show();
    QVERIFY(QTest::qWaitForWindowExposed(&browser));
    QTextDocument *page = browser.document();
    QCOMPARE(pageLineHeight(font), lineHeight);
    QAbstractTextDocumentLayout *layout = page->documentLayout();
    QCOMPARE(layout->blockBoundingRect(page->lastBlock()).top() - layout->blockBoundingRect(page->begin()).top(),
             qreal(34 * lineHeight));
    // The text keeps its place in the line: its baseline within a pixel of
    // the rounded ascent, where Qt 5 draws it.
    const QTextLine line = page->lastBlock().layout()->lineAt(0);
    QVERIFY2(qAbs(line.y() + line.ascent() - std::ceil(QFontMetricsF(font).ascent())) < 1,
             qPrintable(QString::number(line.y() + line.ascent())));
}

void ReadingTest::nextAndPreviousStayWithinTheBook()
{
    open(makeBook("tale.txt", 100)); // pages 0..4, page 4 past the end
    QMetaObject::invokeMethod(window, "on_prevButton_clicked");
    QCOMPARE(*book->page, 0);
    for (int i = 0; i < 6; ++i)
        QMetaObject::invokeMethod(window, "on_nextButton_clicked");
    QCOMPARE(*book->page, 4);
    QVERIFY(pageOnScreen(*window).trimmed().endsWith("Page: 4 / 4"));
    QMetaObject::invokeMethod(window, "on_prevButton_clicked");
    QCOMPARE(*book->page, 3);
    QVERIFY(pageOnScreen(*window).startsWith("line 99\n"));
    QCOMPARE(boxes->messageTexts().size(), 2); // only the two boxes of the first opening
}

void ReadingTest::pageFieldGoesToPagesAndChapters_data()
{
    QTest::addColumn<bool>("chapters");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("page");
    QTest::addColumn<bool>("outOfBounds");
    // The book has 10 pages (L = 10) and chapters on pages 0, 6 and 8 (C = 2).
    QTest::newRow("page 7") << false << "7" << 7 << false;
    QTest::newRow("last page") << false << "10" << 10 << false;
    QTest::newRow("above last page") << false << "11" << 3 << true;
    QTest::newRow("negative") << false << "-1" << 3 << true;
    // Text that is no whole number moves nowhere.
    QTest::newRow("not a number") << false << "search7" << 3 << false;
    QTest::newRow("empty") << false << "" << 3 << false;
    QTest::newRow("number and a letter") << false << "4b" << 3 << false;
    QTest::newRow("chapter 1") << true << "1" << 6 << false;
    QTest::newRow("chapter 2") << true << "2" << 8 << false;
    QTest::newRow("chapter above C, page within L") << true << "5" << 3 << false;
    QTest::newRow("chapter above L") << true << "12" << 3 << true;
    QTest::newRow("chapter not a number") << true << "x" << 3 << false;
}

void ReadingTest::pageFieldGoesToPagesAndChapters()
{
    QFETCH(bool, chapters);
    QFETCH(QString, typed);
    QFETCH(int, page);
    QFETCH(bool, outOfBounds);
    QStringList lines;
    for (int i = 0; i < 33 * 10; ++i)
        lines << (i == 33 * 6 + 4 || i == 33 * 8 + 32 ? QStringLiteral("CHAPTER %1").arg(i) : QStringLiteral("t%1").arg(i));
    open(layout->writeFile("books/ch.txt", joinLines(lines)));
    QCOMPARE(book->chapter_pages, (QList<int>{0, 6, 8}));
    QCOMPARE(book->page_offsets.size(), 11);
    for (int i = 0; i < 3; ++i)
        QMetaObject::invokeMethod(window, "on_nextButton_clicked");
    if (chapters)
        window->findChild<QComboBox *>("search_type")->setCurrentIndex(1);
    boxes->clear();
    QMetaObject::invokeMethod(window, "on_lineEdit_page_textEdited", Q_ARG(QString, typed));
    QCOMPARE(*book->page, page);
    QCOMPARE(boxes->messageTexts(), outOfBounds ? QStringList{"Error|Pages out of bounds"} : QStringList{});
    QVERIFY(pageOnScreen(*window).trimmed().endsWith(QStringLiteral("Page: %1 / 10").arg(page)));
}

void ReadingTest::choosingChaptersWarnsEachTime()
{
    auto *type = window->findChild<QComboBox *>("search_type");
    type->setCurrentIndex(1);
    type->setCurrentIndex(0);
    type->setCurrentIndex(1);
    QCOMPARE(boxes->messageTexts(), (QStringList{"Experimental|This is experimental and may not work", "Experimental|This is experimental and may not work"}));
    QCOMPARE(*search, QStringLiteral("Chapters"));
}

void ReadingTest::chosenFileIsTheFileShown_data()
{
    QTest::addColumn<QString>("chosen");    // where the second choice lies
    QTest::addColumn<bool>("firstMoves");   // books/Tale.txt is moved there first
    QTest::addColumn<int>("entries");
    QTest::addColumn<int>("page");
    QTest::addColumn<bool>("indexed");
    // books/Tale.txt (200 lines) is read to page 2 first.
    QTest::newRow("the same file") << "books/Tale.txt" << false << 1 << 2 << false;
    QTest::newRow("same name, another file") << "elsewhere/Tale.txt" << false << 2 << 0 << true;
    QTest::newRow("name in another case, another file") << "elsewhere/tale.TXT" << false << 2 << 0 << true;
    // A moved book keeps its entry and its place.
    QTest::newRow("the book moved") << "moved/Tale.txt" << true << 1 << 2 << false;
}

void ReadingTest::chosenFileIsTheFileShown()
{
    QFETCH(QString, chosen);
    QFETCH(bool, firstMoves);
    QFETCH(int, entries);
    QFETCH(int, page);
    QFETCH(bool, indexed);
    const QString first = makeBook("Tale.txt", 200);
    open(first);
    QMetaObject::invokeMethod(window, "on_nextButton_clicked");
    QMetaObject::invokeMethod(window, "on_nextButton_clicked");
    open(makeBook("other.txt", 10));
    if (firstMoves) {
        QDir().mkpath(layout->path("moved"));
        QVERIFY(QFile::rename(first, layout->path(chosen)));
    } else if (chosen != QLatin1String("books/Tale.txt")) {
        // Another book of that name: its own lines.
        QStringList lines;
        for (int i = 0; i < 50; ++i)
            lines << QStringLiteral("other %1").arg(i);
        layout->writeFile(chosen, joinLines(lines));
    }
    boxes->clear();
    open(layout->path(chosen));

    const QString folder = layout->folder(QFileInfo(chosen).path());
    QCOMPARE(*book->location + *book->title, folder + QFileInfo(chosen).fileName());
    QCOMPARE(*book->page, page);
    QCOMPARE(lib->entries.size(), entries + 1);
    QCOMPARE(boxes->messageTexts().contains(QStringLiteral("Indexing|We need to index your book,\nbecause it is new to "
                                                           "the library!\n(this may take up to 20 seconds)")),
             indexed);
    const QString firstLine = chosen.startsWith(QLatin1String("elsewhere")) ? QStringLiteral("other 0")
                                                                            : QStringLiteral("line %1").arg(page * 33);
    QVERIFY(pageOnScreen(*window).startsWith(firstLine + QLatin1Char('\n')));
    // Statistics keep the key of the file name: books of one name share them.
    QCOMPARE(stats->titleKey(), QFileInfo(chosen).fileName().section('.', 0, 0));

    // library.db keeps each book with its folder and bookmark.
    QMetaObject::invokeMethod(window, "on_saveBookButton_clicked");
    const QByteArray saved = layout->readFile("books/library.db");
    QVERIFY(saved.contains(QFileInfo(chosen).fileName().toUtf8() + "\n" + folder.toUtf8() + "\n" +
                           QByteArray::number(page) + "\n"));
    QCOMPARE(saved.contains("Tale.txt\n" + layout->folder("books").toUtf8() + "\n2\n"), !firstMoves);
}

void ReadingTest::switchingBooksKeepsEachBookmarkAcrossRestart()
{
    const QString a = makeBook("a.txt", 200);
    const QString b = makeBook("b.txt", 100);
    open(a);
    for (int i = 0; i < 3; ++i)
        QMetaObject::invokeMethod(window, "on_nextButton_clicked");
    open(b);
    QMetaObject::invokeMethod(window, "on_nextButton_clicked");
    QCOMPARE(book->page_offsets.size(), 5);
    open(a);
    QCOMPARE(*book->page, 3);
    QCOMPARE(book->page_offsets.size(), 8);
    QCOMPARE(book->chapter_pages, QList<int>{0});
    // The bookmark button writes at once.
    QMetaObject::invokeMethod(window, "on_saveBookButton_clicked");
    const QByteArray saved = layout->readFile("books/library.db");
    QVERIFY(saved.contains("a.txt\n" + layout->folder("books").toUtf8() + "\n3\n0,\n"));
    QVERIFY(saved.contains("b.txt\n" + layout->folder("books").toUtf8() + "\n1\n0,\n"));

    restart();
    QCOMPARE(lib->entries.size(), 2);
    boxes->clear();
    open(b);
    QCOMPARE(*book->page, 1);
    open(a);
    QCOMPARE(*book->page, 3);
    QCOMPARE(boxes->messageTexts(), QStringList{});
}

void ReadingTest::unreadableBookLeavesOpenBookAsItWas_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("missing file") << "books/gone.txt" << "No such file: ";
    QTest::newRow("a folder") << "books/folder.txt" << "Not a regular file: ";
    QTest::newRow("known book whose file went away") << "books/b.txt" << "No such file: ";
}

void ReadingTest::unreadableBookLeavesOpenBookAsItWas()
{
    QFETCH(QString, chosen);
    QFETCH(QString, refusal);
    QDir(layout->path("books")).mkdir("folder.txt");
    const QString b = makeBook("b.txt", 100);
    open(b);
    QMetaObject::invokeMethod(window, "on_nextButton_clicked");
    QFile::rename(b, b + ".moved");
    open(makeBook("a.txt", 100));
    QMetaObject::invokeMethod(window, "on_nextButton_clicked");
    statistics *recorder = stats;
    const QString shown = pageOnScreen(*window);
    boxes->clear();

    // The file dialog would refuse a missing file, so the path goes straight in.
    window->openChosenPath(layout->path(chosen));
    QCOMPARE(boxes->seen().size(), 1);
    QCOMPARE(boxes->seen().first().title, QStringLiteral("Error"));
    QCOMPARE(boxes->seen().first().text, refusal + layout->path(chosen));
    QCOMPARE(stats, recorder);
    QCOMPARE(*book->title, QStringLiteral("a.txt"));
    QCOMPARE(*book->page, 1);
    QCOMPARE(pageOnScreen(*window), shown);
    QCOMPARE(lib->entries.size(), 2);
    QCOMPARE(*lib->entries.first().page, 1); // b keeps its bookmark
}

void ReadingTest::damagedStoredIndexIsRebuilt_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<int>("page");
    QTest::newRow("bookmark beyond the pages") << QByteArray("99\n0,\n0,") << 0;
    QTest::newRow("negative bookmark") << QByteArray("-4\n0,\n0,") << 0;
    QTest::newRow("positions not ascending") << QByteArray("1\n0,\n0,500,400,") << 1;
    QTest::newRow("file changed size") << QByteArray("2\n0,\n0,10,20,") << 2;
    QTest::newRow("chapter beyond the pages") << QByteArray("1\n0,40,\n0,") << 1;
    QTest::newRow("empty lists") << QByteArray("1\n\n") << 1;
}

void ReadingTest::damagedStoredIndexIsRebuilt()
{
    QFETCH(QByteArray, stored);
    QFETCH(int, page);
    close();
    const QString path = makeBook("d.txt", 200); // 7 pages
    layout->writeFile("books/library.db", "d.txt\n" + layout->folder("books").toUtf8() + "\n" + stored + "\n");
    restart();
    boxes->clear();
    open(path);
    QCOMPARE(book->page_offsets.size(), 8);
    QCOMPARE(book->page_offsets.last(), int(QFileInfo(path).size()));
    QCOMPARE(book->chapter_pages, QList<int>{0});
    QCOMPARE(*book->page, page);
    QCOMPARE(lib->entries.first().page_offsets, book->page_offsets);
    QVERIFY(pageOnScreen(*window).startsWith(QStringLiteral("line %1\n").arg(page * 33)));
}

void ReadingTest::markupInABookShowsAsPlainText()
{
    open(layout->writeFile("books/m.txt", "<b>bold</b> <a href=\"file:///etc/passwd\">x</a>\n<img src=\"/x.png\">\n"));
    const QStringList shown = pageOnScreen(*window).split('\n');
    QCOMPARE(shown.at(0), QStringLiteral("<b>bold</b> <a href=\"file:///etc/passwd\">x</a>"));
    QCOMPARE(shown.at(1), QStringLiteral("<img src=\"/x.png\">"));
}

void ReadingTest::keysActWithAndWithoutTheGrab()
{
    open(makeBook("tale.txt", 200));
    window->show();
    QVERIFY(QTest::qWaitForWindowActive(window));
    auto *field = window->findChild<QLineEdit *>("lineEdit_page");
    field->setFocus();
    QVERIFY(window->holdsKeyboard());
    // With the grab, Right turns the page whichever widget has the focus.
    pressKey(Qt::Key_Right, field);
    QCOMPARE(*book->page, 1);
    pressKey(Qt::Key_Left, field);
    QCOMPARE(*book->page, 0);
    QCOMPARE(field->text(), QStringLiteral("search"));
    // A digit frees the keyboard and lands in the field in place of its
    // text: the page field then holds the number typed so far.
    pressKey(Qt::Key_3, field);
    QVERIFY(!window->holdsKeyboard());
    QVERIFY(field->hasFocus());
    QCOMPARE(field->text(), QStringLiteral("3"));
    QCOMPARE(*book->page, 3);
    // The field takes digits only: B, typed while it has the keys, saves
    // the bookmark as on the page, and the field keeps its number.
    QFile::remove(layout->path("books/library.db"));
    pressKey(Qt::Key_B, field);
    QCOMPARE(field->text(), QStringLiteral("3"));
    QCOMPARE(*book->page, 3);
    QVERIFY(layout->readFile("books/library.db").contains("\n3\n"));
    QVERIFY(!window->holdsKeyboard());
    pressKey(Qt::Key_Backspace, field);
    QCOMPARE(field->text(), QString());
    QTest::keyClicks(field, "5");
    QCOMPARE(*book->page, 5);
    // Right turns the page as on the page, and gives the keys back.
    pressKey(Qt::Key_Right, field);
    QCOMPARE(*book->page, 6);
    QVERIFY(window->holdsKeyboard());
    pressKey(Qt::Key_5, field);
    QCOMPARE(*book->page, 5);
    // Return gives the keys back to the reader.
    pressKey(Qt::Key_Return, field);
    QVERIFY(window->holdsKeyboard());
    pressKey(Qt::Key_Left, field);
    QCOMPARE(*book->page, 4);
    // Backspace frees the keyboard and empties the field: no page move.
    pressKey(Qt::Key_Backspace, field);
    QVERIFY(!window->holdsKeyboard());
    QCOMPARE(field->text(), QString());
    QCOMPARE(*book->page, 4);
    pressKey(Qt::Key_Escape, field);
    QVERIFY(window->holdsKeyboard());
    pressKey(Qt::Key_Right, field);
    QCOMPARE(*book->page, 5);

    // B bookmarks at once.
    QFile::remove(layout->path("books/library.db"));
    pressKey(Qt::Key_B);
    QVERIFY(layout->readFile("books/library.db").contains("\n5\n"));
    // O asks for a book (cancelled here).
    boxes->clear();
    pressKey(Qt::Key_O);
    QCOMPARE(boxes->seen().size(), 1);
    QCOMPARE(boxes->seen().first().kind, QStringLiteral("file"));
}

void ReadingTest::keysDoNothingHarmfulWithoutBook()
{
    for (Qt::Key key : {Qt::Key_Right, Qt::Key_Left, Qt::Key_A})
        pressKey(key);
    QMetaObject::invokeMethod(window, "on_lineEdit_page_textEdited", Q_ARG(QString, "3"));
    QMetaObject::invokeMethod(window, "on_enable_stats_button_clicked");
    QVERIFY(boxes->seen().isEmpty());
    QVERIFY(stats == nullptr);
    QCOMPARE(window->findChild<QPushButton *>("enable_stats_button")->text(), QStringLiteral("Disable Statistics"));
    pressKey(Qt::Key_B);
    QVERIFY(layout->exists("books/library.db"));
}

void ReadingTest::keysTypedInADialogNeverTurnPages()
{
    open(makeBook("tale.txt", 200));
    QVERIFY(window->holdsKeyboard());
    QDialog dialog(window);
    auto *entry = new QLineEdit(&dialog);
    dialog.setModal(true);
    dialog.show();
    entry->setFocus();
    QTest::keyClicks(entry, "ab");
    QTest::keyClick(entry, Qt::Key_Right);
    QTest::keyClick(entry, Qt::Key_S);
    QCOMPARE(entry->text(), QStringLiteral("abs"));
    QCOMPARE(*book->page, 0);
    dialog.close();
    QVERIFY(window->holdsKeyboard());
    QTest::keyClick(window->findChild<QLineEdit *>("lineEdit_page"), Qt::Key_Right);
    QCOMPARE(*book->page, 1);
}

void ReadingTest::keyTableReachesTheWindowOnlyWithTheGrab_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("grabbed");
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("dialog");     // the dialog the key opened, if any
    QTest::addColumn<QString>("fieldText");  // what the page field then holds
    QTest::addColumn<bool>("grabbedAfter");
    // The page field has the focus; the book stands on page 1.
    QTest::newRow("Right, grabbed") << int(Qt::Key_Right) << true << 2 << "" << "search" << true;
    QTest::newRow("Left, grabbed") << int(Qt::Key_Left) << true << 0 << "" << "search" << true;
    QTest::newRow("O, grabbed") << int(Qt::Key_O) << true << 1 << "file" << "search" << true;
    QTest::newRow("B, grabbed") << int(Qt::Key_B) << true << 1 << "" << "search" << true;
    // A digit or Backspace frees the keyboard and lands in the field, in
    // place of its text.
    QTest::newRow("0, grabbed") << int(Qt::Key_0) << true << 0 << "" << "0" << false;
    QTest::newRow("9, grabbed") << int(Qt::Key_9) << true << 1 << "message" << "9" << false;
    QTest::newRow("Backspace, grabbed") << int(Qt::Key_Backspace) << true << 1 << "" << "" << false;
    QTest::newRow("Return, grabbed") << int(Qt::Key_Return) << true << 1 << "" << "search" << true;
    // Freed by Backspace, which emptied the field: the field takes digits
    // only, and any other key does what it does on the page; Right gives
    // the keys back as a page turn does.
    QTest::newRow("Right, released") << int(Qt::Key_Right) << false << 2 << "" << "" << true;
    QTest::newRow("Left, released") << int(Qt::Key_Left) << false << 0 << "" << "" << true;
    QTest::newRow("O, released") << int(Qt::Key_O) << false << 1 << "file" << "" << false;
    QTest::newRow("B, released") << int(Qt::Key_B) << false << 1 << "" << "" << false;
    QTest::newRow("S, released") << int(Qt::Key_S) << false << 1 << "" << "" << false;
    QTest::newRow("a letter, released") << int(Qt::Key_X) << false << 1 << "" << "" << false;
    // Return and Escape give the keys back to the reader.
    QTest::newRow("Return, released") << int(Qt::Key_Return) << false << 1 << "" << "" << true;
    QTest::newRow("Escape, released") << int(Qt::Key_Escape) << false << 1 << "" << "" << true;
}

void ReadingTest::keyTableReachesTheWindowOnlyWithTheGrab()
{
    QFETCH(int, key);
    QFETCH(bool, grabbed);
    QFETCH(int, page);
    QFETCH(QString, dialog);
    QFETCH(QString, fieldText);
    QFETCH(bool, grabbedAfter);
    open(makeBook("tale.txt", 200));
    QMetaObject::invokeMethod(window, "on_nextButton_clicked");
    window->show();
    QVERIFY(QTest::qWaitForWindowActive(window));
    auto *field = window->findChild<QLineEdit *>("lineEdit_page");
    field->setFocus();
    field->setCursorPosition(field->text().size());
    if (!grabbed)
        pressKey(Qt::Key_Backspace, field); // frees the keyboard, empties the field
    QCOMPARE(window->holdsKeyboard(), grabbed);
    QFile::remove(layout->path("books/library.db"));
    boxes->clear();
    const auto viewersShown = [] {
        int viewers = 0;
        for (QWidget *widget : QApplication::topLevelWidgets())
            viewers += widget->inherits("statsviewer") && widget->isVisible() ? 1 : 0;
        return viewers;
    };
    const int viewersBefore = viewersShown();

    pressKey(Qt::Key(key), field);
    QCOMPARE(*book->page, page);
    QCOMPARE(field->text(), fieldText);
    QCOMPARE(boxes->seen().isEmpty() ? QString() : boxes->seen().first().kind, dialog);
    QCOMPARE(window->holdsKeyboard(), grabbedAfter);
    // B saved the library at once, whoever had the keys.
    QCOMPARE(layout->exists("books/library.db"), key == Qt::Key_B);
    // S opened a statistics window, whoever had the keys.
    QCOMPARE(viewersShown() - viewersBefore, key == Qt::Key_S ? 1 : 0);
}

QTEST_MAIN(ReadingTest)
#include "tst_reading.moc"
