/*
 * Drives the reader's real window, and in a few tests single pieces of it, with key presses, wheel
 * events and slot calls, then compares the page number, the menus, the list of matches and the
 * label with what is expected. A window test writes a book through open(), acts on the window, and
 * reads the outcome back from the shared book record and from child widgets found by object name.
 * Pages count from 0 and hold 33 lines, so a line's number in the sample book decides which page a
 * check expects. Work done between events is waited for with the QTRY macros, as a plain check
 * would run too early.
 */
#include "library/chapterheadings.h"
#include "library/library.h"
#include "library/recentbooks.h"
#include "reader/findallwindow.h"
#include "reader/pagewheel.h"
#include "reader/quillmere.h"
#include "stats/notesformat.h"
#include "stats/statsformats.h"
#include "testsupport.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QTextBrowser>
#include <QWheelEvent>
#include <QtTest>

namespace {
// 7 pages of numbered lines; "Chapter" lines on pages 5 and 6 (pages 0 to 4
// are never searched for chapters), and the
// white whale is on page 1 (in one line), page 3 (broken over two lines)
// and page 6 (in capitals).
QByteArray taleWithWhales()
{
    QStringList lines;
    // 7 * 33 - 5 gives 226 lines, 0 to 225. Six full pages take 198 of them and page 6 gets the
    // other 28, so the last page with text is a short one.
    for (int i = 0; i < 7 * 33 - 5; ++i)
        lines << QStringLiteral("line %1").arg(i);
    // 5 * 33 = 165 is the first line of page 5. Its runs of spaces and its words after "of" must
    // not reach the chapters menu, which is expected to show single spaces and eight words.
    lines[5 * 33] = QStringLiteral("Chapter II.  The   Carpet-Bag, and what   came of it on a winter night at sea");
    lines[6 * 33 + 3] = QStringLiteral("CHAPTER V. Breakfast");
    lines[33 + 4] = QStringLiteral("they saw the white whale");
    lines[3 * 33 + 10] = QStringLiteral("and there the white");
    lines[3 * 33 + 11] = QStringLiteral("whale rose");
    lines[6 * 33 + 1] = QStringLiteral("THE WHITE WHALE");
    return joinLines(lines);
}

// Sends one wheel event to the middle of the widget. x and y are angle deltas, where 120 is one
// notch and a negative y scrolls down; the pixel delta stays null. sendEvent delivers at once, so
// a caller can check the outcome on its next line.
void wheel(QWidget *target, int x, int y, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    const QPointF at(target->width() / 2, target->height() / 2);
    QWheelEvent event(at, target->mapToGlobal(at.toPoint()), QPoint(), QPoint(x, y), Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(target, &event);
}

// Marks a disabled action with " [off]", so that comparing one list checks the texts, their order
// and which items can be chosen.
QStringList actionTexts(const QMenu *menu)
{
    QStringList texts;
    for (const QAction *action : menu->actions())
        texts << action->text() + (action->isEnabled() ? QString() : QStringLiteral(" [off]"));
    return texts;
}
} // namespace

// Turning pages with the readers' keys and the wheel, finding text, and the
// menus of chapters, notes and recent books, through the real window.
class FindAndTurnTest : public ReaderTestBase
{
    Q_OBJECT
public:
    FindAndTurnTest() : ReaderTestBase(ReaderFixture::OpenWindow, {kIndexingBox, kNewStatsBox}) {}

private slots:
    void wheelTurnsOnceThePageIsInView_data();
    void wheelTurnsOnceThePageIsInView();
    void keysTurnPages_data();
    void keysTurnPages();
    void findTextGoesFromPageToPage();
    void findTextLeavesPagesAndChaptersAlone();
    void matchOutOfViewIsScrolledTo();
    void findAllListsEveryMatch();
    void findAllFillsAsItGoes();
    void headingWords_data();
    void headingWords();
    void chaptersAndNotesMenus();
    void bookWithoutChaptersOrNotes();
    void recentBooksComeBack();
    void bookmarkSaysItWasSaved();

private:
    QString open(const QString &relative, const QByteArray &content);
    // The lookups here go by object name, and findChild gives null when no child has that name:
    // renaming a widget in the window breaks these tests.
    QLineEdit *field() const { return window->findChild<QLineEdit *>("lineEdit_page"); }
    QComboBox *counts() const { return window->findChild<QComboBox *>("search_type"); }
    // The label shows more than the time left: the notes about a search that went round, a text
    // not found and a saved bookmark are read from here too.
    QString timeLeftText() const { return window->findChild<QLabel *>("timeLeftLabel")->text(); }
    // The result belongs to the menu passed in and is gone once that menu is deleted.
    QMenu *submenu(QMenu *menu, const char *name) const { return menu->findChild<QMenu *>(name); }
};

// Writes the file into the test's layout and opens it by its path, as a chosen file. The path is
// returned for tests that later remove the file or look for it in a menu.
QString FindAndTurnTest::open(const QString &relative, const QByteArray &content)
{
    const QString path = layout->writeFile(relative, content);
    window->openChosenPath(path);
    return path;
}

void FindAndTurnTest::wheelTurnsOnceThePageIsInView_data()
{
    QTest::addColumn<int>("lines");      // of the browser's text
    QTest::addColumn<bool>("atBottom");  // the text scrolled to its end first
    QTest::addColumn<QList<int>>("deltas");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QList<int>>("turns");
    QTest::addColumn<bool>("scrolled");  // the text moved instead
    QTest::newRow("a notch down") << 3 << false << QList<int>{-120} << 0 << QList<int>{1} << false;
    QTest::newRow("a notch up") << 3 << false << QList<int>{120} << 0 << QList<int>{-1} << false;
    QTest::newRow("three notches") << 3 << false << QList<int>{-120, -120, -120} << 0 << QList<int>{1, 1, 1}
                                   << false;
    // Three steps of -40 make -120 and turn one page; the fourth starts a new sum of -40, too
    // little for a second turn.
    QTest::newRow("a touchpad's small steps add up") << 3 << false << QList<int>{-40, -40, -40, -40} << 0
                                                     << QList<int>{1} << false;
    // The change of direction drops the -90, so 60 + 60 = 120 turns one page back. Were the -90
    // kept, the sum would be 30 and nothing would turn.
    QTest::newRow("steps the other way start afresh") << 3 << false << QList<int>{-90, 60, 60} << 0
                                                      << QList<int>{-1} << false;
    // 400 lines do not fit into the 200 pixels the browser gets, so the notch has text left to
    // scroll and must not turn.
    QTest::newRow("a page taller than its place scrolls first")
        << 400 << false << QList<int>{-120} << 0 << QList<int>{} << true;
    QTest::newRow("from its end, the notch turns") << 400 << true << QList<int>{-120} << 0 << QList<int>{1} << false;
    QTest::newRow("with Ctrl held, no turn") << 3 << false << QList<int>{-120} << int(Qt::ControlModifier)
                                             << QList<int>{} << false;
}

void FindAndTurnTest::wheelTurnsOnceThePageIsInView()
{
    QFETCH(int, lines);
    QFETCH(bool, atBottom);
    QFETCH(QList<int>, deltas);
    QFETCH(int, modifiers);
    QFETCH(QList<int>, turns);
    QFETCH(bool, scrolled);
    QTextBrowser page;
    page.resize(300, 200);
    page.setPlainText(QString::fromLatin1(numberedLines(lines)));
    page.show();
    // The scroll bar's range depends on the text being laid out at the shown size, so the window
    // must be up before the bar is moved or read.
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QList<int> turned;
    new PageWheel(&page, [&turned](int step) { turned << step; });
    QScrollBar *bar = page.verticalScrollBar();
    if (atBottom)
        bar->setValue(bar->maximum());
    // Read after the jump to the end, so that only movement caused by the wheel counts as
    // scrolling.
    const int before = bar->value();
    for (int delta : deltas)
        wheel(page.viewport(), 0, delta, Qt::KeyboardModifiers(modifiers));
    // Compares the whole list of steps: a turn too many, one missing or one in the wrong direction
    // all fail.
    QCOMPARE(turned, turns);
    QCOMPARE(bar->value() != before, scrolled);
    // A sideways turn never turns a page.
    turned.clear();
    wheel(page.viewport(), -120, 0);
    QVERIFY(turned.isEmpty());
}

void FindAndTurnTest::keysTurnPages_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    // Pages 0 to 6 hold text; page 7, the file's end, is empty.
    QTest::newRow("Space") << int(Qt::Key_Space) << 0 << 2 << 3;
    QTest::newRow("Shift+Space") << int(Qt::Key_Space) << int(Qt::ShiftModifier) << 2 << 1;
    QTest::newRow("Page Down") << int(Qt::Key_PageDown) << 0 << 2 << 3;
    QTest::newRow("Page Up") << int(Qt::Key_PageUp) << 0 << 2 << 1;
    // There is no page before 0, so the key must leave the page number alone and not take it to
    // -1.
    QTest::newRow("Page Up on the first page") << int(Qt::Key_PageUp) << 0 << 0 << 0;
    QTest::newRow("Home") << int(Qt::Key_Home) << 0 << 4 << 0;
    // End stops at page 6, while Space can go one further to the empty page 7, as the two rows
    // after this show.
    QTest::newRow("End: the last page with text") << int(Qt::Key_End) << 0 << 1 << 6;
    QTest::newRow("Space past the text, as the button") << int(Qt::Key_Space) << 0 << 6 << 7;
    QTest::newRow("Space on the empty end") << int(Qt::Key_Space) << 0 << 7 << 7;
}

void FindAndTurnTest::keysTurnPages()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, from);
    QFETCH(int, to);
    open("books/tale.txt", taleWithWhales());
    // Seven pages with text and the file's end make eight offsets. The page numbers in the rows
    // rest on this count.
    QCOMPARE(book->page_offsets.size(), 8);
    // Calls the field's slot directly to reach the starting page; the check after it makes sure
    // the key is tried from there.
    QMetaObject::invokeMethod(window, "on_lineEdit_page_textEdited", Q_ARG(QString, QString::number(from)));
    QCOMPARE(*book->page, from);
    // The field has the keys after a number: the key still turns the page,
    // and gives the keys back as the buttons do.
    QTest::keyClick(field(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(*book->page, to);
    QVERIFY(window->holdsKeyboard());
    // The second press goes to the window, which has the keys again, and may turn one page more:
    // Space from 2 reaches 3, then 4. No row lands on page 5 this way, whose first line is the
    // Chapter II heading and does not start with "line ".
    QTest::keyClick(window, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QVERIFY(pageOnScreen(*window).startsWith(to == 7 ? QString() : QStringLiteral("line ")));
}

void FindAndTurnTest::findTextGoesFromPageToPage()
{
    open("books/tale.txt", taleWithWhales());
    // Ctrl+F: "Text" chosen, the field holds the keys with its text selected.
    QTest::keyClick(window, Qt::Key_F, Qt::ControlModifier);
    QCOMPARE(counts()->currentText(), QStringLiteral("Text"));
    QCOMPARE(counts()->count(), 3);
    QVERIFY(!window->holdsKeyboard());
    // With all its text selected, the first character typed replaces what the field held before.
    QCOMPARE(field()->selectedText(), field()->text());
    // Typing alone moves nothing, digits included.
    QTest::keyClicks(field(), "white 3 ");
    // A 3 typed while "Pages" is chosen would be a page number; here it is part of the text to
    // find.
    QCOMPARE(*book->page, 0);
    field()->clear();
    // Two spaces and mixed case, unlike any line of the book: white space and case must both be
    // evened out for a match.
    QTest::keyClicks(field(), "White  Whale");
    QCOMPARE(*book->page, 0);

    // Return: the next page holding it, lines broken or not, any case.
    const QList<int> forwards{1, 3, 6};
    for (int expected : forwards) {
        QTest::keyClick(field(), Qt::Key_Return);
        QCOMPARE(*book->page, expected);
    }
    // The match is highlighted on the page.
    const QList<QTextEdit::ExtraSelection> marks = window->findChild<QTextBrowser *>()->extraSelections();
    QVERIFY(!marks.isEmpty());
    // The last selection is the one for the match just reached, and it holds the page's own
    // capitals, not the text as typed.
    QCOMPARE(marks.last().cursor.selectedText(), QStringLiteral("WHITE WHALE"));
    // Past the end: round to the start, with a note, no box.
    QTest::keyClick(field(), Qt::Key_Return);
    QCOMPARE(*book->page, 1);
    QVERIFY2(timeLeftText().contains(QStringLiteral("from the start")), qPrintable(timeLeftText()));
    // Shift+Return goes back, round the start to the end.
    QTest::keyClick(field(), Qt::Key_Return, Qt::ShiftModifier);
    QCOMPARE(*book->page, 6);
    QTest::keyClick(field(), Qt::Key_Return, Qt::ShiftModifier);
    QCOMPARE(*book->page, 3);
    // The field keeps the keys through every search, so Return can be pressed again and again.
    QVERIFY(!window->holdsKeyboard());

    // What is nowhere in the book moves nothing and says so.
    field()->setText(QStringLiteral("narwhal"));
    QTest::keyClick(field(), Qt::Key_Return);
    QCOMPARE(*book->page, 3);
    QVERIFY2(timeLeftText().contains(QStringLiteral("narwhal")), qPrintable(timeLeftText()));
    // The highlight from the last successful search must go too, or it would look like a match for
    // the new text.
    QVERIFY(window->findChild<QTextBrowser *>()->extraSelections().isEmpty());

    // Escape gives the keys back to the page.
    QTest::keyClick(field(), Qt::Key_Escape);
    QVERIFY(window->holdsKeyboard());
    // In the field, Right would only move the text cursor. Going from page 3 to 4 shows that the
    // key reached the page.
    QTest::keyClick(window, Qt::Key_Right);
    QCOMPARE(*book->page, 4);
}

void FindAndTurnTest::findTextLeavesPagesAndChaptersAlone()
{
    open("books/tale.txt", taleWithWhales());
    QTest::keyClick(window, Qt::Key_F, Qt::ControlModifier);
    QTest::keyClicks(field(), "whale");
    QTest::keyClick(field(), Qt::Key_Return);
    QCOMPARE(*book->page, 1);
    // Back to "Pages": numbers go to pages as before, and no highlight stays.
    choose(counts(), QStringLiteral("Pages"));
    QMetaObject::invokeMethod(window, "on_lineEdit_page_textEdited", Q_ARG(QString, "4"));
    QCOMPARE(*book->page, 4);
    QVERIFY(window->findChild<QTextBrowser *>()->extraSelections().isEmpty());
}

void FindAndTurnTest::matchOutOfViewIsScrolledTo()
{
    // A page taller than its place: the match on its last line is scrolled to.
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    open("books/tale.txt", taleWithWhales());
    auto *page = window->findChild<QTextBrowser *>();
    // Eight text lines high against 33 lines on a page, so the bar must have a range to scroll.
    page->setFixedHeight(page->fontMetrics().height() * 8);
    // Lets the new height take effect before the bar's range is read.
    QApplication::processEvents();
    QScrollBar *bar = page->verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), 0);
    QTest::keyClick(window, Qt::Key_F, Qt::ControlModifier);
    QTest::keyClicks(field(), "white whale");
    QTest::keyClick(field(), Qt::Key_Return);
    // The first Return finds page 1, the second page 3, where the match is on the 11th and 12th
    // lines, below the eight that fit.
    QTest::keyClick(field(), Qt::Key_Return);
    QCOMPARE(*book->page, 3);
    const QTextEdit::ExtraSelection current = page->extraSelections().last();
    // The match is broken over two lines, and the last selection covers only its second part,
    // "whale"; simplified() strips white space around it.
    QCOMPARE(current.cursor.selectedText().simplified(), QStringLiteral("whale"));
    QVERIFY(bar->value() > 0);
    // cursorRect is in the viewport's coordinates, so it is compared with the viewport's rectangle
    // and not with the browser's.
    QVERIFY(page->viewport()->rect().contains(page->cursorRect(current.cursor)));
}

void FindAndTurnTest::findAllListsEveryMatch()
{
    open("books/tale.txt", taleWithWhales());
    QTest::keyClick(window, Qt::Key_F, Qt::ControlModifier);
    QTest::keyClicks(field(), "white whale");
    QTest::keyClick(window, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    FindAllWindow *list = window->findAllWindow();
    QVERIFY(list);
    // The list is filled in steps between events. QTRY_VERIFY runs the event loop until the
    // listing ends; the count is final only then.
    QTRY_VERIFY(!list->isListing());
    QCOMPARE(list->matchCount(), 3);
    auto *view = list->findChild<QAbstractItemView *>("findAllList");
    QStringList rows;
    for (int row = 0; row < 3; ++row)
        rows << view->model()->index(row, 0).data().toString();
    QVERIFY2(rows.at(0).startsWith("Page 1: ") && rows.at(0).contains("the white whale"), qPrintable(rows.at(0)));
    // The phrase is broken over two lines on this page, so only the page number at the start of
    // the row is checked.
    QVERIFY2(rows.at(1).startsWith("Page 3: "), qPrintable(rows.at(1)));
    QVERIFY2(rows.at(2).startsWith("Page 6: ") && rows.at(2).contains("THE WHITE WHALE"), qPrintable(rows.at(2)));
    QCOMPARE(list->findChild<QLabel *>("findAllStatus")->text(), QStringLiteral("3 matches of \u201cwhite whale\u201d."));
    // A click shows the match's page.
    view->show();
    // The row's rectangle is in viewport coordinates, and the click is therefore sent to the
    // viewport.
    const QRect second = view->visualRect(view->model()->index(1, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, second.center());
    QCOMPARE(*book->page, 3);
}

void FindAndTurnTest::findAllFillsAsItGoes()
{
    // More matches than one step lists: the list grows between events.
    QByteArray text;
    for (int i = 0; i < 5000; ++i)
        text += "a whale, a whale\n";
    open("books/whales.txt", text);
    field()->setFocus();
    choose(counts(), QStringLiteral("Text"));
    field()->setText(QStringLiteral("whale"));
    window->openFindAll();
    FindAllWindow *list = window->findAllWindow();
    // No events have run since openFindAll() returned, so the listing must still be under way,
    // with part of the 5000 * 2 = 10000 matches at most.
    QVERIFY(list->isListing());
    QVERIFY(list->matchCount() < 10000);
    QTRY_VERIFY(!list->isListing());
    QCOMPARE(list->matchCount(), 10000);
}

void FindAndTurnTest::headingWords_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("words");
    QTest::newRow("short") << "CHAPTER I." << "CHAPTER I.";
    QTest::newRow("white space made single") << "  Chapter\t2:   The   Sea  " << "Chapter 2: The Sea";
    // The line has nine words: the first eight stay, and the ellipsis stands for "eight".
    QTest::newRow("cut after eight words") << "Chapter one two three four five six seven eight"
                                           << "Chapter one two three four five six seven\u2026";
    // A single word never reaches the limit of eight words, so a second limit cuts it: 60 of the
    // 100 characters stay, and the ellipsis comes on top of them.
    QTest::newRow("one long word cut") << QString(100, QLatin1Char('x')) << QString(60, QLatin1Char('x')) + "\u2026";
    QTest::newRow("empty") << "" << "";
}

void FindAndTurnTest::headingWords()
{
    QFETCH(QString, line);
    QFETCH(QString, words);
    QCOMPARE(headingWordsOf(line), words);
}

void FindAndTurnTest::chaptersAndNotesMenus()
{
    open("books/tale.txt", taleWithWhales());
    // The notes file keeps them oldest first, as written.
    const QString key = titleKeyOf(QStringLiteral("tale.txt"));
    layout->writeFile("notes/" + key + ".notes",
                      (notesEntry(key, 4, {QStringLiteral("line 140\n"), QStringLiteral("line 141\n")},
                                  QStringLiteral("a thought"))
                       + notesEntry(key, 1, {}, QStringLiteral("only a note")))
                          .toUtf8());
    // The caller owns the menu. Its submenus are its children and must not be used after it is
    // deleted.
    const std::unique_ptr<QMenu> menu(window->createPageMenu());
    QMenu *chapters = submenu(menu.get(), "chaptersMenu");
    QVERIFY(chapters);
    // The parentheses around the expected list are needed: the preprocessor would take the comma
    // between the braces for one between macro arguments.
    QCOMPARE(actionTexts(chapters),
             (QStringList{"Page 5: Chapter II. The Carpet-Bag, and what came of\u2026", "Page 6: CHAPTER V. Breakfast"}));
    chapters->actions().at(1)->trigger();
    QCOMPARE(*book->page, 6);
    QVERIFY(window->holdsKeyboard());

    QMenu *notes = submenu(menu.get(), "notesMenu");
    QVERIFY(notes);
    const QStringList noteItems = actionTexts(notes);
    QCOMPARE(noteItems.size(), 2);
    // The entry with quoted lines is listed by its quotation, joined into one line, and not by its
    // thought; the entry without any is listed by its note.
    QVERIFY2(noteItems.at(0) == QStringLiteral("Page 4: \u201cline 140 line 141\u201d"), qPrintable(noteItems.at(0)));
    QVERIFY2(noteItems.at(1).startsWith("Page 1: only a note"), qPrintable(noteItems.at(1)));
    notes->actions().at(0)->trigger();
    QCOMPARE(*book->page, 4);
    // The specified item stays where it was, the new ones after it.
    QStringList items;
    for (const QAction *action : menu->actions())
        items << action->text();
    const int encodings = int(items.indexOf("Text encoding"));
    // indexOf gives -1 for a missing item, and the slice below would then start at 0 and compare
    // the whole menu.
    QVERIFY(encodings >= 0);
    // The empty text between "Find All..." and "Sync..." is the separator.
    QCOMPARE(items.mid(encodings + 1), (QStringList{"Chapters", "Notes", "Recent books", "Find All...", "", "Sync..."}));
}

void FindAndTurnTest::bookWithoutChaptersOrNotes()
{
    // No book: the menus are there, off.
    std::unique_ptr<QMenu> menu(window->createPageMenu());
    QVERIFY(!submenu(menu.get(), "chaptersMenu")->isEnabled());
    QVERIFY(!submenu(menu.get(), "notesMenu")->isEnabled());
    QCOMPARE(actionTexts(submenu(menu.get(), "recentBooksMenu")), QStringList{"No book opened yet [off]"});

    open("books/plain.txt", numberedLines(100));
    // reset() deletes the old menu with its submenus, so each submenu is looked up anew. The menu
    // has to be built again to show the book just opened.
    menu.reset(window->createPageMenu());
    QCOMPARE(actionTexts(submenu(menu.get(), "chaptersMenu")), QStringList{"No chapters found in this book [off]"});
    QCOMPARE(actionTexts(submenu(menu.get(), "notesMenu")), QStringList{"No notes for this book [off]"});
}

void FindAndTurnTest::recentBooksComeBack()
{
    const QString first = open("books/shelf/first.txt", numberedLines(200));
    // Moves first.txt to page 1 before it is saved, so that the page shown after the restart can
    // be told from a fresh start at 0.
    QMetaObject::invokeMethod(window, "on_nextButton_clicked");
    QMetaObject::invokeMethod(window, "on_saveBookButton_clicked");
    const QString second = open("books/second.txt", numberedLines(100));
    const QString gone = open("books/gone.txt", numberedLines(50));
    QMetaObject::invokeMethod(window, "on_saveBookButton_clicked");
    QVERIFY(QFile::remove(gone));
    // Kept across a restart, newest first, the missing file greyed.
    restart();
    // Built after the restart, so its items can come only from what was stored.
    std::unique_ptr<QMenu> menu(window->createPageMenu());
    QMenu *recent = submenu(menu.get(), "recentBooksMenu");
    QCOMPARE(actionTexts(recent), (QStringList{"gone.txt (page 0) [off]", "second.txt (page 0)", "first.txt (page 1)"}));
    QCOMPARE(recent->actions().at(2)->toolTip(), first);
    // Choosing the item must do more than open the file: the checks below expect the saved page 1
    // as well.
    recent->actions().at(2)->trigger();
    QCOMPARE(*book->title, QStringLiteral("first.txt"));
    QCOMPARE(*book->page, 1);
    // The file dialog opens in the folder of the book chosen last.
    boxes->queueFile(QString());
    QMetaObject::invokeMethod(window, "on_toolButton_clicked");
    QCOMPARE(boxes->seen().last().kind, QStringLiteral("file"));
    // The other two books lie in "books" itself, so "books/shelf" shows that a book chosen from
    // the menu counts as the last one chosen.
    QCOMPARE(boxes->seen().last().text, layout->folder("books/shelf"));
    // The list itself: each path once, newest first, ten at most.
    QStringList many;
    for (int i = 0; i < 12; ++i)
        many = withRecentBook(many, QStringLiteral("/b/%1.txt").arg(i));
    // After twelve additions the list holds 11 down to 2. Adding 5 again moves it to the front, so
    // 11 comes second and the size stays the same.
    many = withRecentBook(many, QStringLiteral("/b/5.txt"));
    QCOMPARE(many.size(), kRecentBooksKept);
    QCOMPARE(many.first(), QStringLiteral("/b/5.txt"));
    QCOMPARE(many.count(QStringLiteral("/b/5.txt")), 1);
    QCOMPARE(many.at(1), QStringLiteral("/b/11.txt"));
    Q_UNUSED(second);
}

void FindAndTurnTest::bookmarkSaysItWasSaved()
{
    open("books/tale.txt", taleWithWhales());
    QMetaObject::invokeMethod(window, "on_lineEdit_page_textEdited", Q_ARG(QString, "3"));
    QTest::keyClick(window, Qt::Key_B);
    QCOMPARE(timeLeftText(), QStringLiteral("Bookmark saved:\npage 3"));
    // Saving a bookmark must open no message box, as the label already tells the reader.
    QVERIFY(boxes->seen().size() <= 2); // the routine boxes of a new book, no other
    // The note gives the label back to the time left after a few seconds.
    QTRY_VERIFY_WITH_TIMEOUT(!timeLeftText().startsWith("Bookmark"), 6000);
}

// Supplies main() with an application object; the include after it is needed because the class
// with Q_OBJECT is defined in a .cpp file.
QTEST_MAIN(FindAndTurnTest)
#include "tst_findandturn.moc"
