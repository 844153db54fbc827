#include "reader/quillmere.h"
#include "ui_quillmere.h"

#include "library/bookcheck.h"
#include "library/bookencoding.h"
#include "library/bookindex.h"
#include "library/bookpages.h"
#include "library/librarydb.h"
#include "library/pagegeometry.h"
#include "library/pagetext.h"
#include "common/folders.h"
#include "common/infobox.h"
#include "common/textfile.h"
#include "reader/indexprogress.h"
#include "reader/keyboardgrab.h"
#include "reader/pagelines.h"
#include "common/qtcompat.h"
#include "library/chapterheadings.h"
#include "library/recentbooks.h"
#include "reader/findallwindow.h"
#include "reader/pagefieldkeys.h"
#include "reader/pagewheel.h"
#include "reader/pagefont.h"
#include "reader/readingstate.h"
#include "reader/sleepwatch.h"
#include "stats/notesformat.h"
#include "stats/statsformats.h"
#include "reader/livereading.h"
#include "reader/readersync.h"
#include "viewer/statsviewer.h"

#include <utility>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QShowEvent>
#include <QWindow>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLockFile>
#include <QMenu>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStringList>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTimer>

#include <memory>

namespace {
// Scrolls `view` so that `place` (in viewport coordinates) shows whole, in
// the middle of the viewport, when it does not show already.
void bringIntoView(QAbstractScrollArea *view, const QRect &place)
{
    const QRect shown = view->viewport()->rect();
    if (shown.contains(place))
        return;
    QScrollBar *bar = view->verticalScrollBar();
    bar->setValue(bar->value() + place.center().y() - shown.center().y());
}

// A book new to the library: the user is told, then the book is indexed
// under a progress dialog.
BookIndex indexTellingTheUser(QFile &file, const QByteArray &encoding)
{
    showInformation(Quillmere::tr("Indexing"), Quillmere::tr("We need to index your book,\nbecause it is new to the "
                                                             "library!\n(this may take up to 20 seconds)"));
    return pageBookShowingProgress(file, encoding);
}

Quillmere::BookFileChooser &bookFileChooser()
{
    static Quillmere::BookFileChooser chooser;
    return chooser;
}

// Held while this window may write "library.db". A second copy on the same
// books folder does not get it and saves nothing, so neither copy's
// bookmarks overwrite the other's. A hidden file: the "Choose Book" dialog,
// which lists the books folder, does not show it.
std::unique_ptr<QLockFile> libraryLock;
bool anotherCopyHoldsLibrary = false;

void lockLibrary(const QString &booksFolder)
{
    libraryLock = std::make_unique<QLockFile>(booksFolder + QStringLiteral(".library.db.lock"));
    // The lock lives as long as the window: only a dead holder makes it stale.
    libraryLock->setStaleLockTime(0);
    anotherCopyHoldsLibrary = !libraryLock->tryLock() && libraryLock->error() == QLockFile::LockFailedError;
    if (anotherCopyHoldsLibrary)
        showError(Quillmere::tr("Another copy of Quillmere is running on these books: this copy will not save the "
                                "library, its bookmarks or reading statistics."));
}

} // namespace

Quillmere::Quillmere(QWidget *parent)
    : QMainWindow(parent), ui(new Ui::Quillmere), keyboard(new KeyboardGrab(this))
{
    keyboard->take();
    {
        const qtcompat::QuietRemovedSignalSlots quiet({QStringLiteral("on_search_type_currentIndexChanged(QString)")});
        ui->setupUi(this);
    }
    connectTextSlots();
    setUpPageField();
    setUpPage();
    openLibrary();

    // The statistics windows learn of the library's books and of the
    // reading in progress from here, and have the waiting visits written
    // before they read the visit database.
    reading = new LiveReading(this);
    // The visits that wait go into the visit database before the machine
    // sleeps, for it may never wake (a flat battery).
    new SleepWatch([this] { reading->saveWaitingVisits(); }, this);

    // A second copy records nothing either: its statistics would overwrite
    // those of the copy that holds the library. Its rating box says so.
    if (anotherCopyHoldsLibrary) {
        showRecordingSwitch(false);
        ui->enable_stats_button->setEnabled(false);
        ui->user_rating->setEnabled(false);
        ui->user_rating->setToolTip(tr("Another copy of Quillmere is running on these books: ratings are kept "
                                       "by that copy only."));
    } else if (QFileInfo(*lib_loc).isDir()) {
        sync = new ReaderSync(this, *lib_loc);
        sync->libraryBooks = [] { return libraryBooksOf(*lib); };
        sync->beforeSync = [this] { reading->saveWaitingVisits(); };
        QTimer::singleShot(0, sync, [this] { sync->syncInBackground(); });
    }
}

void Quillmere::setUpPageField()
{
    // "Text" after the two counts: the field holds a word or phrase to find.
    ui->search_type->addItem(tr("Text"), int(PageFieldCounts::Text));
    new PageFieldKeys(ui->lineEdit_page,
                      {[this] { return pageFieldCounts() != PageFieldCounts::Text; },
                       [this](const QKeyEvent &key) {
                           QKeyEvent copy(key.type(), key.key(), key.modifiers(), key.text(), key.isAutoRepeat(),
                                          key.count());
                           keyPressEvent(&copy);
                       },
                       [this] { keyboard->take(); },
                       [this](bool backwards) { findText(backwards ? FindDirection::Previous : FindDirection::Next); }});
}

void Quillmere::setUpPage()
{
    new PageFontFitter(ui->textBrowser);
    // One row per line of the page: 85 wide letters (capitals, "W", "=")
    // are wider than the browser, and wrapping them would push the last
    // lines and the footer out of view. Such a line scrolls sideways instead.
    ui->textBrowser->setLineWrapMode(QTextEdit::NoWrap);
    ui->textBrowser->setOpenLinks(false);
    // The browser's own menu, with the reader's items added.
    ui->textBrowser->setContextMenuPolicy(Qt::CustomContextMenu);
    new PageWheel(ui->textBrowser, [this](int step) { turnPage(step); });
    noteShown = new QTimer(this);
    noteShown->setSingleShot(true);
    noteShown->setInterval(4000);
    connect(noteShown, &QTimer::timeout, this, &Quillmere::showTimeLeft);
}

void Quillmere::openLibrary()
{
    FolderSearchResult books =
        searchFolderUpwards(searchStartFolder(), QStringLiteral("books"), kBooksFolderTries);
    if (!books.found) {
        // None within reach: the three folders are made beside the program,
        // as installed, rather than writing wherever the search ended.
        QDir home(installedLayoutFolder(searchStartFolder()));
        books.path = home.absoluteFilePath(QStringLiteral("books")) + QLatin1Char('/');
        books.found = home.mkpath(QStringLiteral("books"));
        if (books.found) {
            findOrCreateDataFolder(QStringLiteral("stats"), kStatsFolderTries);
            findOrCreateDataFolder(QStringLiteral("notes"), kNotesFolderTries);
        }
    }
    libraryLock.reset();
    anotherCopyHoldsLibrary = false;
    if (books.found)
        lockLibrary(books.path);
    // A window made earlier in this process (tests only) leaves its state
    // behind; it is replaced here.
    ReadingState::begin(books.path);
    lib->failures.setHandler(showFailure);
    lib->indexer = indexTellingTheUser;
}

Quillmere::~Quillmere()
{
    keyboard->release();
    if (stats) {
        stats->endPage(*book->page);
        ReadingState::setRecorder(nullptr);
    }
    if (!anotherCopyHoldsLibrary)
        lib->save_bookinfo_to_database(*lib_loc);
    if (sync) {
        sync->bookmarkSaved(*book);
        sync->atExit();
    }
    libraryLock.reset();
    anotherCopyHoldsLibrary = false;
    ReadingState::end();
    delete ui;
}

void Quillmere::closeEvent(QCloseEvent *event)
{
    QMainWindow::closeEvent(event);
    if (!event->isAccepted())
        return;
    // The statistics windows close with the reader, hidden or minimized ones
    // too: the program ends, and saves, when the reader is closed.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *window = qobject_cast<statsviewer *>(widget))
            window->close();
    }
}

void Quillmere::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (fittedToScreen)
        return;
    const QScreen *screen = windowHandle() ? windowHandle()->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // The frame is known only once the window manager has framed the
    // window; until then a title bar's height is kept free.
    constexpr int kTitleBarAllowance = 40;
    QSize frame = frameGeometry().size() - size();
    if (frame.isEmpty())
        frame = QSize(0, kTitleBarAllowance);
    fitInto(screen->availableGeometry().size() - frame);
}

void Quillmere::fitInto(const QSize &room)
{
    fittedToScreen = true;
    if (width() <= room.width() && height() <= room.height())
        return;
    // The version label is the one part of the bottom row that can give way
    // without hiding a control; the page's font then fits its lines to the
    // height left (down to its smallest size, below which the page scrolls).
    if (minimumSizeHint().width() > room.width()) {
        ui->label->setMinimumWidth(0);
        ui->label->setSizePolicy(QSizePolicy::Ignored, ui->label->sizePolicy().verticalPolicy());
    }
    // The layouts keep the sizes they measured: measured again, the window's
    // smallest size is the one without the label.
    centralWidget()->layout()->invalidate();
    centralWidget()->layout()->activate();
    layout()->invalidate();
    layout()->activate();
    resize(size().boundedTo(room).expandedTo(minimumSizeHint().boundedTo(room)));
}

void Quillmere::connectTextSlots()
{
    qtcompat::undoBindingByName(ui->search_type, SIGNAL(currentIndexChanged(QString)), this,
                                SLOT(on_search_type_currentIndexChanged(QString)));
    // The item's text, as the QString overload gave it.
    connect(ui->search_type, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this](int index) { on_search_type_currentIndexChanged(ui->search_type->itemText(index)); });
    // What each item of the box counts, whatever its text reads.
    ui->search_type->setItemData(0, int(PageFieldCounts::Pages));
    ui->search_type->setItemData(1, int(PageFieldCounts::Chapters));
}

bool Quillmere::holdsKeyboard() const
{
    return keyboard->isHeld();
}

void Quillmere::loadpage()
{
    highlight.clear();
    const PageText page = readBookPageInFile(*book->file, book->encoding, book->page_offsets, *book->page);
    book->stream->seek(page.end);
    const QString text = formatPage(page.lines, *book->page, book->page_offsets.size() - 1);
    stats->startPage(*book->page);
    setPageText(ui->textBrowser, text);
    showHighlights();
    showTimeLeft();
}

void Quillmere::showTimeLeft()
{
    if (!book->stream || !stats) {
        ui->timeLeftLabel->clear();
        return;
    }
    // The times in memory: this reading's pages count as soon as they are
    // left. The row of the empty page after the end is no page of the book.
    const int pageCount = book->page_offsets.size() - 1;
    const double perPage = secondsPerPage(paceOfPageTimes(stats->pageTimes(), pageCount), timeLeftPrior);
    const PagesLeft left = pagesLeftOf(book->chapter_pages, *book->page, pageCount);
    // The column is narrow: a line that does not fit breaks before "left"
    // only ("3 h 40 min" / "left in book"), never inside the time.
    auto wrappedBeforeLeft = [](QString text) {
        text.replace(QLatin1Char(' '), QChar::Nbsp);
        return text.replace(QString(QChar::Nbsp) + QLatin1String("left"), QStringLiteral(" left"));
    };
    ui->timeLeftLabel->setText(wrappedBeforeLeft(timeLeftText(left.chapter * perPage, TimeLeftIn::Chapter)) +
                               QLatin1Char('\n') + wrappedBeforeLeft(timeLeftText(left.book * perPage, TimeLeftIn::Book)));
}

void Quillmere::showPage(int page)
{
    *book->page = page;
    book->stream->seek(book->page_offsets.at(page));
}

void Quillmere::on_nextButton_clicked()
{
    if (!book->stream)
        return;
    const int lastPage = book->page_offsets.size() - 1;
    if (*book->page >= lastPage)
        return;
    stats->endPage(*book->page);
    showPage(*book->page + 1);
    keyboard->take();
    loadpage();
}

void Quillmere::on_prevButton_clicked()
{
    if (!book->stream)
        return;
    if (*book->page > 0) {
        stats->endPage(*book->page);
        --*book->page;
    }
    if (!book->stream->seek(book->page_offsets.value(*book->page, -1))) {
        book->stream->seek(0);
        *book->page = 0;
    }
    keyboard->take();
    loadpage();
}

void Quillmere::on_saveBookButton_clicked()
{
    if (anotherCopyHoldsLibrary) {
        showError(tr("Another copy of Quillmere is running on these books: the bookmark is not saved."));
        return;
    }
    const Result<> saved = lib->saveDatabase(*lib_loc);
    if (!saved)
        showFailure(saved.failure());
    else if (book->stream)
        showNote(tr("Bookmark saved:\npage %1").arg(*book->page));
    if (saved && sync)
        sync->bookmarkSaved(*book);
}

void Quillmere::on_lineEdit_page_textEdited(const QString &text)
{
    // A text to find moves nothing until Return. Text on its way to a number
    // ("search", an empty field, "4b") moves nowhere and ends no timing.
    if (!book->stream || pageFieldCounts() == PageFieldCounts::Text)
        return;
    bool isNumber = false;
    const int n = text.toInt(&isNumber);
    if (!isNumber)
        return;
    const int lastPage = book->page_offsets.size() - 1;
    // A negative number is no page either: it is out of bounds like one above
    // the last page, and never used as an index. A number that goes nowhere
    // leaves the page on screen, and its timing, as they are: the page is
    // timed until it is left.
    if (n > lastPage || n < 0) {
        showError(tr("Pages out of bounds"));
        return;
    }
    int target = n;
    if (pageFieldCounts() == PageFieldCounts::Chapters) {
        if (n > book->chapter_pages.size() - 1)
            return;
        target = book->chapter_pages.at(n);
    }
    if (target == *book->page)
        return;
    stats->endPage(*book->page);
    showPage(target);
    loadpage();
}

void Quillmere::on_toolButton_clicked()
{
    const QString caption = tr("Select a file to open...");
    // Text files first; any other file can still be chosen.
    const QString filter = tr("Text files (*.txt)") + QStringLiteral(";;") + tr("All files (*)");
    // The folder of the book open, else of the book read last.
    QString folder = *book->location;
    if (!book->stream) {
        const QStringList recent = readRecentBooks(*lib_loc);
        if (!recent.isEmpty() && QFileInfo(QFileInfo(recent.first()).absolutePath()).isDir())
            folder = QFileInfo(recent.first()).absolutePath() + QLatin1Char('/');
    }
    const QString chosen = bookFileChooser() ? bookFileChooser()(this, caption, folder, filter)
                                             : QFileDialog::getOpenFileName(this, caption, folder, filter);
    if (chosen.isEmpty())
        return;
    openChosenPath(chosen);
}

void Quillmere::setBookFileChooserForTesting(BookFileChooser chooser)
{
    bookFileChooser() = std::move(chooser);
}

void Quillmere::openChosenPath(const QString &path)
{
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return;
    const QString title = parts.last();
    const QString location = path.left(path.lastIndexOf(QLatin1Char('/')) + 1);
    LibraryDbEntry asStored;
    asStored.title = title;
    asStored.location = location;
    if (!isStorableInLibraryDb(asStored)) {
        // Its bookmark could never be saved.
        showError(tr("The library cannot keep a book whose file name or folder holds a line break."));
        return;
    }

    // A file that cannot be read leaves the open book, its recorder and every
    // bookmark as they are. The chosen file is the one shown.
    const Result<> readable = checkBookFile(location + title);
    if (!readable) {
        showFailure(readable.failure());
        return;
    }

    ReadingState::chooseFile(location, title);
    loadNewBook();
}

void Quillmere::loadNewBook()
{
    if (stats) {
        stats->endPage(*book->page);
        ReadingState::setRecorder(nullptr);
    }
    if (sync)
        sync->bookmarkSaved(*book);
    lib->closeBook(book);
    // A known book is this very file, or the file of a known book that moved
    // here: its entry follows it and keeps its bookmark. Another file of a
    // known name is a book of its own.
    const int known = lib->findEntryForFile(*book->location, *book->title);
    if (known >= 0) {
        const _current_book &entry = lib->entries.at(known);
        if (!QFileInfo::exists(*entry.location + *entry.title))
            lib->moveEntry(known, *book->location, *book->title);
        lib->loadbook(known, book);
    } else {
        lib->init_book(book);
    }
    if (sync)
        sync->openAtSyncedBookmark(*book, known < 0);
    ReadingState::setRecorder(std::make_unique<statistics>(*book->title, book->page_offsets.size(), kLinesPerPage));
    // What the recorder's constructor could not do is shown now, and the
    // rest as it happens.
    stats->failures.setHandler(showFailure);
    stats->setBookFile(book->file ? book->file->fileName() : *book->location + *book->title);
    timeLeftPrior = stats->statsFolder().isEmpty() ? PagePace()
                                                   : priorPaceInFolder(stats->statsFolder(), stats->titleKey());
    // The switch and the recorder always agree, and the rating box shows the
    // book's latest rating (none for a new book) without rating it again.
    const int rating = stats->latestRating();
    if (!recordingChosen)
        stats->disableStats();
    {
        const QSignalBlocker blocker(ui->user_rating);
        ui->user_rating->setCurrentIndex(rating);
    }
    // Another book: what was found in the last one is not in this one.
    finder.clear();
    lastFound.clear();
    if (findAll)
        findAll->close();
    // The book read last, for the "Recent books" menu and the file dialog;
    // a second copy changes no file of the first's.
    // The list of recent books is a convenience: where it cannot be written
    // (a folder the reader cannot write, which "library.db" already reports)
    // the book is simply not listed.
    if (!anotherCopyHoldsLibrary)
        rememberRecentBook(*lib_loc, *book->location + *book->title);
    loadpage();
    if (sync)
        sync->syncInBackground();
}

void Quillmere::on_enable_stats_button_clicked()
{
    if (!stats)
        return;
    if (recordingChosen) {
        stats->disableStats();
        showInformation(tr("Statistics"), tr("Statistics Disabled"));
    } else {
        stats->enableStats();
        showInformation(tr("Statistics"), tr("Statistics Enabled"));
    }
    showRecordingSwitch(!recordingChosen);
}

Quillmere::PageFieldCounts Quillmere::pageFieldCounts() const
{
    return PageFieldCounts(ui->search_type->currentData().toInt());
}

void Quillmere::showRecordingSwitch(bool recording)
{
    // The switch names what its next click does.
    recordingChosen = recording;
    ui->enable_stats_button->setText(recording ? tr("Disable Statistics") : tr("Enable  Statistics"));
}

void Quillmere::on_pushNoteButton_clicked()
{
    if (!book || !book->stream || !stats)
        return;
    keyboard->release();
    const QString key = titleKeyOf(*book->title);
    bool ok = false;
    const QString note = QInputDialog::getText(this, tr("Highlights and Notes"), tr("Note"), QLineEdit::Normal,
                                               QDir::home().dirName(), &ok);
    // A cancelled note keeps the remembered lines for the next one.
    if (!ok)
        return;
    const DataFolder notes = findOrCreateDataFolder(QStringLiteral("notes"), kNotesFolderTries);
    const QString entry = notesEntry(key, *book->page, highlight, note);
    const QString path = notes.path + key + QStringLiteral(".notes");
    const Result<> appended = notes.usable
                                  ? appendTextFile(path, entry)
                                  : Result<>(Failure{QString(), path, tr("The notes folder could not be created")});
    // The same box text as the statistics files' appends.
    if (!appended)
        showFailure(Failure{tr("Writing in journal"), path, appended.failure().reason, Failure::Shown::Operation, true});
    highlight.clear();
}

void Quillmere::on_textBrowser_selectionChanged()
{
    if (!book || !book->stream || !stats)
        return;
    // A change that leaves nothing selected (a click, or the page replaced by
    // the next one) marks no line and leaves nothing to quote.
    QTextBrowser *browser = ui->textBrowser;
    const QTextCursor selection = browser->textCursor();
    if (!selection.hasSelection()) {
        highlight.clear();
        return;
    }
    // The pointer tells which line the interest record credits.
    const QPoint point = browser->viewport()->mapFromGlobal(QCursor::pos());
    int line = -1;
    if (browser->viewport()->rect().contains(point))
        line = pageLineAt(*browser->document(), point.y() + browser->verticalScrollBar()->value());

    // The lines are read again from the book, as the page display read them,
    // and the stream is left at the start of the page on screen.
    const qint64 pageStart = book->page_offsets.at(*book->page);
    const QStringList lines = readBookPageInFile(*book->file, book->encoding, book->page_offsets, *book->page).lines;
    book->stream->seek(pageStart);

    // The quote is the text selected, wherever the pointer went.
    const QTextDocument *page = browser->document();
    auto pointOf = [page](int position) {
        const QTextBlock block = page->findBlock(position);
        return PageTextPoint{block.blockNumber(), position - block.position()};
    };
    highlight = selectedPageLines(lines, pointOf(selection.selectionStart()), pointOf(selection.selectionEnd()));
    // Positions go to the recorder whether recording is on or off.
    if (line >= 0 && line < int(stats->line_selections.size()))
        stats->line_selections[line].push_back(point.x());
}

void Quillmere::on_search_type_currentIndexChanged(const QString &text)
{
    *search = text;
    // Counting pages again: what was found is no longer marked.
    if (pageFieldCounts() != PageFieldCounts::Text) {
        finder.clear();
        lastFound.clear();
        showHighlights();
    }
    if (pageFieldCounts() == PageFieldCounts::Chapters)
        showInformation(tr("Experimental"), tr("This is experimental and may not work"));
}

void Quillmere::on_user_rating_currentIndexChanged(int index)
{
    if (!stats)
        return;
    stats->usrsrating(index);
}

void Quillmere::keyPressEvent(QKeyEvent *event)
{
    // Every key is consumed here; none goes on to the base class.
    switch (event->key()) {
    case Qt::Key_B:
        on_saveBookButton_clicked();
        break;
    case Qt::Key_O:
        on_toolButton_clicked();
        break;
    case Qt::Key_S:
        on_viewStats_clicked();
        break;
    case Qt::Key_Left:
        on_prevButton_clicked();
        break;
    case Qt::Key_Right:
        on_nextButton_clicked();
        break;
    case Qt::Key_Space:
        turnPage(event->modifiers() & Qt::ShiftModifier ? -1 : +1);
        break;
    case Qt::Key_PageDown:
        turnPage(+1);
        break;
    case Qt::Key_PageUp:
        turnPage(-1);
        break;
    case Qt::Key_Home:
        goToPage(0, true);
        break;
    case Qt::Key_End:
        if (book->stream)
            goToPage(lastPageWithText(), true);
        break;
    case Qt::Key_F:
        if (event->modifiers() & Qt::ControlModifier) {
            if (event->modifiers() & Qt::ShiftModifier)
                openFindAll();
            else
                startFindingText();
        }
        break;
    case Qt::Key_Backspace:
    case Qt::Key_0:
    case Qt::Key_1:
    case Qt::Key_2:
    case Qt::Key_3:
    case Qt::Key_4:
    case Qt::Key_5:
    case Qt::Key_6:
    case Qt::Key_7:
    case Qt::Key_8:
    case Qt::Key_9:
    {
        const bool typedInTheField = !keyboard->isHeld() && ui->lineEdit_page->hasFocus();
        keyboard->release();
        if (!typedInTheField)
            typeIntoPageField(*event);
        break;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        // The page field lets these pass: the keys go back to the reader.
        keyboard->take();
        break;
    default:
        break;
    }
}

int Quillmere::lastPageWithText() const
{
    // The page list ends with the file's end, a page with nothing on it that
    // the next button still reaches; End shows the last page with text.
    int page = book->page_offsets.size() - 1;
    const qint64 end = book->file->size();
    while (page > 0 && book->page_offsets.at(page) >= end)
        --page;
    return page;
}

void Quillmere::turnPage(int step)
{
    if (step > 0)
        on_nextButton_clicked();
    else
        on_prevButton_clicked();
}

void Quillmere::goToPage(int page, bool takeKeys)
{
    if (!book->stream || page < 0 || page >= book->page_offsets.size())
        return;
    if (takeKeys)
        keyboard->take();
    if (page == *book->page) {
        showHighlights();
        return;
    }
    stats->endPage(*book->page);
    showPage(page);
    loadpage();
}

void Quillmere::startFindingText()
{
    // Ctrl+F: the field takes the keys, its text selected, to find a word.
    const int textItem = ui->search_type->findData(int(PageFieldCounts::Text));
    ui->search_type->setCurrentIndex(textItem);
    keyboard->release();
    ui->lineEdit_page->setFocus(Qt::ShortcutFocusReason);
    ui->lineEdit_page->selectAll();
}

FindInBook::Book Quillmere::searchedBook() const
{
    return {book->file->fileName(), book->encoding, book->page_offsets};
}

void Quillmere::findText(FindDirection direction)
{
    if (!book->stream)
        return;
    const QString query = ui->lineEdit_page->text();
    if (!finder.setQuery(query)) {
        showNote(tr("Type a word or phrase to find"));
        return;
    }
    // A new text is looked for from the page on screen, the same one again
    // from the page after (before) it.
    const bool again = query == lastFound;
    const int from = again ? *book->page : *book->page + (direction == FindDirection::Next ? -1 : 1);
    const Result<FoundMatch> found = finder.find(searchedBook(), from, direction);
    if (!found) {
        showFailure(found.failure());
        return;
    }
    const QString quoted = QStringLiteral("\u201c%1\u201d").arg(query.simplified());
    if (!found->found) {
        lastFound.clear();
        showHighlights();
        showNote(tr("%1 is not in this book").arg(quoted));
        return;
    }
    lastFound = query;
    showMatch(found->match);
    if (found->wrapped)
        showNote(direction == FindDirection::Next ? tr("Past the end: %1 found from the start").arg(quoted)
                                                  : tr("Past the start: %1 found from the end").arg(quoted));
}

void Quillmere::showMatch(const BookMatch &match)
{
    finder.setCurrent(match);
    goToPage(match.page, false);
    showHighlights();
}

void Quillmere::showHighlights()
{
    QList<QTextEdit::ExtraSelection> marks;
    QTextCursor current;
    if (book->stream && finder.isActive()) {
        QTextDocument *page = ui->textBrowser->document();
        auto mark = [&](const QVector<LineRange> &ranges, const QColor &colour) {
            for (const LineRange &range : ranges) {
                const QTextBlock line = page->findBlockByNumber(range.line);
                if (!line.isValid())
                    continue;
                QTextEdit::ExtraSelection selection;
                selection.cursor = QTextCursor(page);
                selection.cursor.setPosition(line.position() + range.start);
                selection.cursor.setPosition(line.position() + range.end, QTextCursor::KeepAnchor);
                selection.format.setBackground(colour);
                marks.append(selection);
            }
        };
        mark(finder.highlightsOn(*book->page), QColor(255, 236, 139));
        const int others = marks.size();
        mark(finder.currentOn(*book->page), QColor(255, 165, 79));
        if (marks.size() > others)
            current = marks.at(others).cursor;
    }
    ui->textBrowser->setExtraSelections(marks);
    // A page taller than its place: the match shown is brought into view.
    if (!current.isNull())
        bringIntoView(ui->textBrowser, ui->textBrowser->cursorRect(current));
}

void Quillmere::openFindAll()
{
    if (!book->stream)
        return;
    const QString query =
        pageFieldCounts() == PageFieldCounts::Text ? ui->lineEdit_page->text() : finder.query();
    if (!finder.setQuery(query)) {
        showNote(tr("Type a word or phrase to find"));
        return;
    }
    const Result<BookSearch> search = finder.searchOf(searchedBook());
    if (!search) {
        showFailure(search.failure());
        return;
    }
    if (!findAll) {
        findAll = new FindAllWindow(this);
        connect(findAll, &FindAllWindow::matchChosen, this, &Quillmere::showMatch);
    }
    findAll->list(*search, query);
    findAll->show();
    findAll->raise();
    showHighlights();
}

FindAllWindow *Quillmere::findAllWindow() const
{
    return findAll;
}

void Quillmere::showNote(const QString &text)
{
    ui->timeLeftLabel->setText(text);
    noteShown->start();
}

QVector<RecentBook> Quillmere::recentBooks() const
{
    QVector<RecentBook> books;
    for (const QString &path : readRecentBooks(*lib_loc)) {
        const QFileInfo file(path);
        RecentBook recent{path, -1, file.isFile()};
        const int known = lib->findEntryForFile(file.absolutePath() + QLatin1Char('/'), file.fileName());
        if (known >= 0 && lib->entries.at(known).page)
            recent.bookmark = *lib->entries.at(known).page;
        books.append(recent);
    }
    return books;
}

void Quillmere::typeIntoPageField(const QKeyEvent &key)
{
    // The key that frees the keyboard starts a new number: it replaces the
    // field's text ("search", or the last number) and goes to the page.
    QLineEdit *field = ui->lineEdit_page;
    field->setFocus(Qt::OtherFocusReason);
    field->selectAll();
    QKeyEvent copy(key.type(), key.key(), key.modifiers(), key.text(), key.isAutoRepeat(), key.count());
    QCoreApplication::sendEvent(field, &copy);
}

void Quillmere::on_viewStats_clicked()
{
    auto *window = new statsviewer(nullptr, reading);
    window->setAttribute(Qt::WA_DeleteOnClose);
    QStringList titles;
    for (const _current_book &entry : std::as_const(lib->entries))
        titles.append(entry.title ? *entry.title : QString());
    window->initTitle(titles);
    if (sync)
        window->addSyncItem([this](QWidget *parent) { sync->openDialog(parent); });
    window->show();
}

QMenu *Quillmere::createPageMenu()
{
    QMenu *menu = ui->textBrowser->createStandardContextMenu();
    menu->addSeparator();
    QMenu *encodings = menu->addMenu(tr("Text encoding"));
    const bool open = book && book->stream && book->title;
    encodings->setEnabled(open);
    const QByteArray chosen = open ? lib->chosenEncodingFor(*book->location, *book->title) : QByteArray();
    const QByteArray reading = open ? book->encoding : QByteArray();

    QAction *automatic = encodings->addAction(tr("Automatic detection"));
    automatic->setCheckable(true);
    automatic->setChecked(chosen.isEmpty());
    connect(automatic, &QAction::triggered, this, [this] { chooseEncoding(QByteArray()); });
    encodings->addSeparator();
    QMenu *script = nullptr;
    for (const BookEncoding &encoding : offeredEncodings()) {
        if (!script || script->title() != encoding.script)
            script = encodings->addMenu(encoding.script);
        QAction *item = script->addAction(QString::fromLatin1(encoding.name));
        // The encoding the book is read in, chosen or detected.
        item->setCheckable(true);
        item->setChecked(encoding.name == reading);
        const QByteArray name = encoding.name;
        connect(item, &QAction::triggered, this, [this, name] { chooseEncoding(name); });
    }

    const auto show = [this](int page) { goToPage(page, true); };
    QMenu *chapters = addChaptersMenu(
        menu, open ? chapterHeadingsOf(*book->file, book->encoding, book->page_offsets, book->chapter_pages)
                   : QVector<ChapterHeading>(),
        show);
    chapters->setEnabled(open);
    std::vector<NoteEntry> notes;
    if (open) {
        const QString notesFolder =
            searchFolderUpwards(searchStartFolder(), QStringLiteral("notes"), kNotesFolderTries).path;
        const Result<QString> text = readTextFile(notesFolder + titleKeyOf(*book->title) + QStringLiteral(".notes"));
        if (text)
            notes = notesEntriesOf(*text);
    }
    addNotesMenu(menu, notes, show)->setEnabled(open);
    addRecentBooksMenu(menu, recentBooks(), [this](const QString &path) { openChosenPath(path); });
    QAction *findEvery = menu->addAction(tr("Find All..."), this, &Quillmere::openFindAll);
    findEvery->setObjectName(QStringLiteral("findAllAction"));
    findEvery->setEnabled(open);
    if (sync) {
        menu->addSeparator();
        QAction *syncItem = menu->addAction(tr("Sync..."));
        syncItem->setObjectName(QStringLiteral("syncItem"));
        connect(syncItem, &QAction::triggered, this, [this] { sync->openDialog(this); });
    }
    return menu;
}

void Quillmere::on_textBrowser_customContextMenuRequested(const QPoint &position)
{
    const std::unique_ptr<QMenu> menu(createPageMenu());
    menu->exec(ui->textBrowser->viewport()->mapToGlobal(position));
}

void Quillmere::chooseEncoding(const QByteArray &encoding)
{
    if (!book || !book->stream || !book->title || !book->location)
        return;
    if (lib->chosenEncodingFor(*book->location, *book->title) == encoding)
        return;
    if (anotherCopyHoldsLibrary) {
        // This copy saves nothing: the choice holds until it closes.
        lib->keepEncodingChoice(*book->location, *book->title, encoding);
    } else {
        const Result<> kept = lib->chooseEncoding(*lib_loc, *book->location, *book->title, encoding);
        if (!kept)
            showFailure(kept.failure());
    }
    // Opened again, the book is paged in the new encoding; the bookmark,
    // which is the page on screen, goes to the page that holds its byte.
    loadNewBook();
}
