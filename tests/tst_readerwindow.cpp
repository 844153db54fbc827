#include "common/folders.h"
#include "reader/quillmere.h"
#include "testsupport.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextBrowser>
#include <QToolButton>
#include <QtTest>

// Each test starts the window itself: several write what it should find
// first.
class ReaderWindowTest : public ReaderTestBase
{
    Q_OBJECT
public:
    ReaderWindowTest() : ReaderTestBase(ReaderFixture::NoWindow) {}

private slots:
    void startsWithEmptyStateAndBooksFolder();
    void widgetsSitInTheirCells_data();
    void widgetsSitInTheirCells();
    void textsItemsAndLimits();
    void timeLeftLabelLeavesTheLayoutAsItIs();
    void smallScreenKeepsEveryControlInView_data();
    void smallScreenKeepsEveryControlInView();
    void slotsAreConnectedByName();
    void shutdownWritesDatabaseWithoutBook();
    void withoutBooksFolderTheThreeAreMadeBesideTheProgram();
    void failedLibraryWritesNameTheFile();
};

void ReaderWindowTest::startsWithEmptyStateAndBooksFolder()
{
    restart();
    QCOMPARE(*lib_loc, layout->folder("books"));
    QVERIFY(lib != nullptr);
    QVERIFY(lib->entries.isEmpty());
    QVERIFY(book != nullptr);
    QCOMPARE(*book->location, *lib_loc);
    QVERIFY(book->location != lib_loc);
    QVERIFY(!book->title && !book->file && !book->stream && !book->page);
    QVERIFY(stats == nullptr);
    QCOMPARE(*search, QStringLiteral("Pages"));
    QVERIFY(highlight.empty());
    QVERIFY(window->holdsKeyboard());
    QVERIFY(boxes->seen().isEmpty());
}

void ReaderWindowTest::widgetsSitInTheirCells_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QList<int>>("cell");
    QTest::newRow("textBrowser") << "textBrowser" << QList<int>{0, 0, 5, 17};
    QTest::newRow("toolButton") << "toolButton" << QList<int>{0, 19, 1, 1};
    QTest::newRow("saveBookButton") << "saveBookButton" << QList<int>{1, 19, 1, 1};
    QTest::newRow("pushNoteButton") << "pushNoteButton" << QList<int>{2, 19, 1, 1};
    QTest::newRow("viewStats") << "viewStats" << QList<int>{3, 19, 1, 1};
    QTest::newRow("label") << "label" << QList<int>{5, 0, 1, 7};
    QTest::newRow("enable_stats_button") << "enable_stats_button" << QList<int>{5, 8, 1, 1};
    QTest::newRow("search_type") << "search_type" << QList<int>{5, 9, 1, 1};
    QTest::newRow("lineEdit_page") << "lineEdit_page" << QList<int>{5, 10, 1, 4};
    QTest::newRow("prevButton") << "prevButton" << QList<int>{5, 14, 1, 1};
    QTest::newRow("nextButton") << "nextButton" << QList<int>{5, 15, 1, 1};
    QTest::newRow("user_rating") << "user_rating" << QList<int>{5, 19, 1, 1};
    // Below the four buttons, a cell the specified widgets leave empty.
    QTest::newRow("timeLeftLabel") << "timeLeftLabel" << QList<int>{4, 19, 1, 1};
}

void ReaderWindowTest::widgetsSitInTheirCells()
{
    QFETCH(QString, name);
    QFETCH(QList<int>, cell);
    restart();
    auto *grid = window->findChild<QGridLayout *>("gridLayout");
    QVERIFY(grid);
    QCOMPARE(grid->spacing(), 6);
    QCOMPARE(grid->contentsMargins(), QMargins(11, 11, 11, 11));
    auto *widget = window->findChild<QWidget *>(name);
    QVERIFY(widget);
    QCOMPARE(widget->parentWidget()->objectName(), QStringLiteral("centralWidget"));
    int row = -1, column = -1, rowSpan = -1, columnSpan = -1;
    grid->getItemPosition(grid->indexOf(widget), &row, &column, &rowSpan, &columnSpan);
    QCOMPARE((QList<int>{row, column, rowSpan, columnSpan}), cell);
    QCOMPARE(boxes->messageTexts(), QStringList());
}

// The label takes the width the buttons give the column: the page and the
// specified widgets keep their places whatever it says.
void ReaderWindowTest::timeLeftLabelLeavesTheLayoutAsItIs()
{
    restart();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    auto *label = window->findChild<QLabel *>("timeLeftLabel");
    QVERIFY(label);
    const auto geometries = [this] {
        QList<QRect> rects;
        for (const char *name : {"textBrowser", "toolButton", "saveBookButton", "pushNoteButton", "viewStats",
                                 "user_rating", "nextButton"})
            rects << window->findChild<QWidget *>(QString::fromLatin1(name))->geometry();
        return rects;
    };
    label->clear();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const QList<QRect> without = geometries();
    // Longer than the column, with nowhere to break (the window breaks its
    // lines only before "left", and a time may be long).
    label->setText(QStringLiteral("less than 1 min left in chapter").replace(QLatin1Char(' '), QChar(0x00a0)));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCOMPARE(geometries(), without);
    QVERIFY(label->width() <= window->findChild<QWidget *>("viewStats")->width());
    QVERIFY(boxes->seen().isEmpty());
}

void ReaderWindowTest::smallScreenKeepsEveryControlInView_data()
{
    QTest::addColumn<QSize>("room");
    QTest::addColumn<bool>("resized");
    // Room in logical pixels: a 1920x1080 screen at 200% with a panel, a
    // 1366x768 one at 200%, and a screen where the form fits as it is.
    QTest::newRow("1920x1080 at 200%") << QSize(960, 500) << true;
    QTest::newRow("1366x768 at 200%") << QSize(683, 340) << true;
    QTest::newRow("room enough") << QSize(1280, 900) << false;
}

void ReaderWindowTest::smallScreenKeepsEveryControlInView()
{
    QFETCH(QSize, room);
    QFETCH(bool, resized);
    restart();
    window->openChosenPath(layout->writeFile("books/tale.txt", numberedLines(200)));
    boxes->messageTexts();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    const QSize before = window->size();
    window->fitInto(room);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QVERIFY2(window->width() <= room.width() && window->height() <= room.height(),
             qPrintable(QStringLiteral("%1x%2").arg(window->width()).arg(window->height())));
    QCOMPARE(window->size() != before, resized);
    // Every control lies wholly inside the window, none over another.
    QList<QRect> controls;
    for (const char *name : {"toolButton", "saveBookButton", "pushNoteButton", "viewStats", "user_rating",
                             "nextButton", "prevButton", "lineEdit_page", "search_type", "enable_stats_button"}) {
        const QWidget *control = window->findChild<QWidget *>(QString::fromLatin1(name));
        const QRect rect(control->mapTo(window, QPoint(0, 0)), control->size());
        QVERIFY2(window->rect().contains(rect), name);
        for (const QRect &other : std::as_const(controls))
            QVERIFY2(!other.intersects(rect), name);
        controls << rect;
    }
    // The page still shows its lines, at a smaller size where it must.
    QVERIFY(pageOnScreen(*window).startsWith(QStringLiteral("line 0\nline 1\n")));
    QVERIFY(window->findChild<QTextBrowser *>("textBrowser")->font().pixelSize() >= 8);
}

void ReaderWindowTest::textsItemsAndLimits()
{
    restart();
    QCOMPARE(window->windowTitle(), QStringLiteral("Quillmere"));
    QCOMPARE(window->objectName(), QStringLiteral("Quillmere"));
    QCOMPARE(window->size(), QSize(750, 610));
    QCOMPARE(window->maximumSize(), QSize(780, 650));
    QCOMPARE(window->findChild<QToolButton *>("toolButton")->text(), QStringLiteral("Choose Book"));
    const QList<QPair<QString, QString>> buttons{{"saveBookButton", "Bookmark"}, {"pushNoteButton", "Add Note"},
                                                 {"viewStats", "Statistics"}, {"enable_stats_button", "Disable Statistics"},
                                                 {"prevButton", "Prev"}, {"nextButton", "next"}};
    for (const auto &button : buttons)
        QCOMPARE(window->findChild<QPushButton *>(button.first)->text(), button.second);
    QCOMPARE(window->findChild<QLabel *>("label")->text(), QStringLiteral("QLM Alpha v0.2"));

    auto *rating = window->findChild<QComboBox *>("user_rating");
    QStringList stars;
    for (int i = 0; i < rating->count(); ++i)
        stars << rating->itemText(i);
    QCOMPARE(stars, (QStringList{"☆☆☆☆☆", "★☆☆☆☆", "★★☆☆☆", "★★★☆☆", "★★★★☆", "★★★★★"}));
    QCOMPARE(rating->currentIndex(), 0);
    auto *searchType = window->findChild<QComboBox *>("search_type");
    // The two counts first, as specified; "Text" (finding) after them.
    QCOMPARE(searchType->count(), 3);
    QCOMPARE(searchType->itemText(0), QStringLiteral("Pages"));
    QCOMPARE(searchType->itemText(1), QStringLiteral("Chapters"));
    QCOMPARE(searchType->itemText(2), QStringLiteral("Text"));
    QCOMPARE(searchType->currentText(), QStringLiteral("Pages"));
    QCOMPARE(searchType->maximumWidth(), 100);

    auto *field = window->findChild<QLineEdit *>("lineEdit_page");
    QCOMPARE(field->text(), QStringLiteral("search"));
    QCOMPARE(field->maxLength(), 20);
    QCOMPARE(field->minimumWidth(), 80);
    QCOMPARE(field->maximumWidth(), 120);
    QVERIFY(field->validator() == nullptr);
    auto *toggle = window->findChild<QPushButton *>("enable_stats_button");
    QCOMPARE(toggle->minimumSize(), QSize(130, 0));
    QCOMPARE(toggle->maximumSize(), QSize(140, 16777215));

    auto *browser = window->findChild<QTextBrowser *>("textBrowser");
    QVERIFY(browser->toPlainText().isEmpty());
    QVERIFY(browser->hasMouseTracking());
    QCOMPARE(int(browser->textInteractionFlags()), int(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse));

    // The next named widget in the focus chain (a browser's own scroll bars
    // and viewport come between).
    auto nextNamed = [](QWidget *from) {
        QWidget *next = from->nextInFocusChain();
        while (next->objectName().isEmpty() || next->objectName().startsWith("qt_"))
            next = next->nextInFocusChain();
        return next->objectName();
    };
    QCOMPARE(nextNamed(window->findChild<QWidget *>("toolButton")), QStringLiteral("textBrowser"));
    QCOMPARE(nextNamed(browser), QStringLiteral("nextButton"));
    QCOMPARE(boxes->messageTexts(), QStringList());
}

void ReaderWindowTest::slotsAreConnectedByName()
{
    const WarningRecorder log;
    restart();
    // Nothing is reported unconnected, under Qt 6 either, whose combo boxes
    // lack the QString signal of the page-type slot.
    QCOMPARE(log.warnings().filter("connectSlotsByName"), QStringList());
    // The page-field slot runs on user edits only; choosing "Chapters" shows
    // its box, which proves the by-name connection of that slot.
    window->findChild<QComboBox *>("search_type")->setCurrentIndex(1);
    QCOMPARE(boxes->messageTexts(), QStringList{"Experimental|This is experimental and may not work"});
    QCOMPARE(*search, QStringLiteral("Chapters"));
    const QMetaObject *meta = window->metaObject();
    const QStringList expected{"on_nextButton_clicked()", "on_prevButton_clicked()", "on_saveBookButton_clicked()",
                               "on_lineEdit_page_textEdited(QString)", "on_toolButton_clicked()",
                               "on_enable_stats_button_clicked()", "on_pushNoteButton_clicked()",
                               "on_textBrowser_selectionChanged()", "on_search_type_currentIndexChanged(QString)",
                               "on_user_rating_currentIndexChanged(int)", "keyPressEvent(QKeyEvent*)",
                               "on_viewStats_clicked()", "on_textBrowser_customContextMenuRequested(QPoint)"};
    QStringList declared;
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i)
        declared << QString::fromLatin1(meta->method(i).methodSignature());
    QCOMPARE(declared, expected);
    // Each on_ slot is connected to its widget's signal: by name, or for the
    // page-type box, whose QString signal Qt 6 no longer has, to the index
    // signal (and to that one only, or the slot would run twice).
    const QMap<QString, QString> explicitSignals{{"on_search_type_currentIndexChanged", "currentIndexChanged(int)"}};
    int connected = 0;
    for (const QString &slot : expected) {
        if (!slot.startsWith("on_"))
            continue;
        const QString name = slot.section('(', 0, 0);
        const QString object = name.mid(3, name.lastIndexOf('_') - 3);
        QObject *sender = window->findChild<QObject *>(object);
        QVERIFY2(sender, qPrintable(object));
        const QString signal = explicitSignals.value(name, name.mid(name.lastIndexOf('_') + 1) + '(' + slot.section('(', 1));
        // Disconnecting succeeds only where a connection to the window exists.
        const QByteArray signature = "2" + signal.toLatin1();
        QVERIFY2(QObject::disconnect(sender, signature.constData(), window, nullptr), qPrintable(slot));
        ++connected;
    }
    QCOMPARE(connected, 12);
    QVERIFY(!QObject::disconnect(window->findChild<QObject *>("search_type"), "2currentIndexChanged(QString)", window,
                                 nullptr));
}

void ReaderWindowTest::shutdownWritesDatabaseWithoutBook()
{
    layout->writeFile("books/library.db", "a.txt\n/f/\n1\n0,\n0,5,\n");
    restart();
    QFile::remove(layout->path("books/library.db"));
    close();
    QCOMPARE(layout->readFile("books/library.db"), QByteArray("a.txt\n/f/\n1\n0,\n0,5,\n"));
    QVERIFY(book == nullptr);
    QVERIFY(stats == nullptr);
    QCOMPARE(boxes->messageTexts(), QStringList());
}

void ReaderWindowTest::withoutBooksFolderTheThreeAreMadeBesideTheProgram()
{
    // The program in Quillmere/bin, no "books" within six tries: the search
    // ends in a folder above Quillmere, where nothing may be written.
    layout->remake({"Quillmere/bin", "Quillmere/stats"});
    layout->writeFile("Quillmere/stats/journal.log", "kept\n");
    setSearchStartFolderForTesting(layout->path("Quillmere/bin"));
    const QString searchEnd =
        searchFolderUpwards(layout->path("Quillmere/bin"), QStringLiteral("books"), kBooksFolderTries).path;
    restart();
    QCOMPARE(*lib_loc, layout->folder("Quillmere/books"));
    for (const char *folder : {"Quillmere/books", "Quillmere/stats", "Quillmere/notes"})
        QVERIFY2(QFileInfo(layout->path(folder)).isDir(), folder);
    QVERIFY(!layout->exists("Quillmere/bin/books"));
    close();
    QVERIFY(layout->exists("Quillmere/books/library.db"));
    QCOMPARE(layout->readFile("Quillmere/stats/journal.log"), QByteArray("kept\n"));
    QVERIFY(!QFileInfo::exists(searchEnd + "library.db"));
    QCOMPARE(boxes->messageTexts(), QStringList());
}

void ReaderWindowTest::failedLibraryWritesNameTheFile()
{
    // Root writes wherever permissions say no: a folder stands where
    // "library.db" should be.
    QVERIFY(QDir().mkpath(layout->path("books/library.db/in-the-way")));
    const QString db = layout->path("books/library.db");
    restart();
    QMetaObject::invokeMethod(window, "on_saveBookButton_clicked");
    close();
    const QStringList seen = boxes->messageTexts();
    QCOMPARE(seen.size(), 3); // reading at start, the bookmark, the closing
    for (const QString &text : seen) {
        QVERIFY2(text.startsWith("Error|"), qPrintable(text));
        QVERIFY2(text.endsWith(": " + db), qPrintable(text));
    }
}

QTEST_MAIN(ReaderWindowTest)
#include "tst_readerwindow.moc"
