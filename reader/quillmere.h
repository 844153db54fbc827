#ifndef QUILLMERE_QUILLMERE_H
#define QUILLMERE_QUILLMERE_H

#include <QMainWindow>
#include <QString>

#include <functional>
#include <vector>

#include "library/library.h"
#include "reader/findinbook.h"
#include "reader/pagemenus.h"
#include "stats/statistics.h"
#include "stats/timeleft.h"

#include <QPointer>

class FindAllWindow;
class KeyboardGrab;
class LiveReading;
class QTimer;
class QCloseEvent;
class QShowEvent;
class QKeyEvent;
class QMenu;
class ReaderSync;

namespace Ui {
class Quillmere;
}

// The reader's shared state. The window's handlers read and change it
// directly.
extern _current_book *book;           // the open book and its current page
extern library *lib;                  // every book known to "library.db"
extern QString *lib_loc;              // the books folder, ending in "/"
extern statistics *stats;             // recorder of the open book; null before the first
extern QString *search;               // what the page field counts: "Pages" or "Chapters"
extern std::vector<QString> highlight; // remembered lines of the page on screen

class Quillmere : public QMainWindow
{
    Q_OBJECT

public:
    explicit Quillmere(QWidget *parent = nullptr);
    ~Quillmere() override;

    void loadpage();
    void loadNewBook();

    // Opens the book at `path` as if it had been chosen in the file dialog.
    void openChosenPath(const QString &path);

    // How a book file is asked for: the file dialog, unless a test answers.
    using BookFileChooser = std::function<QString(QWidget *parent, const QString &caption, const QString &folder,
                                                  const QString &filter)>;
    static void setBookFileChooserForTesting(BookFileChooser chooser);

    // Whether page keys currently reach the window's key handler whatever
    // widget has the focus.
    bool holdsKeyboard() const;

    // The page's context menu: the browser's own items, then "Text
    // encoding" with "Automatic detection" first and the encodings by
    // script, then "Sync...". The caller owns it.
    QMenu *createPageMenu();

    // "Find All": every match of the word or phrase in the page field (in
    // "Text"), listed in a window of its own.
    void openFindAll();
    FindAllWindow *findAllWindow() const;

    // Reads the open book in `encoding` from now on (empty: as detected),
    // keeps the choice, pages the book again and shows the page that holds
    // the byte where the page on screen began.
    void chooseEncoding(const QByteArray &encoding);

    // Makes the window fit `room` (the free part of its screen, frame
    // left out): on a small screen with large scaling the form's size would
    // reach past the screen's edges, hiding the buttons. Done when the
    // window first shows.
    void fitInto(const QSize &room);

private slots:
    void on_nextButton_clicked();
    void on_prevButton_clicked();
    void on_saveBookButton_clicked();
    void on_lineEdit_page_textEdited(const QString &text);
    void on_toolButton_clicked();
    void on_enable_stats_button_clicked();
    void on_pushNoteButton_clicked();
    void on_textBrowser_selectionChanged();
    void on_search_type_currentIndexChanged(const QString &text);
    void on_user_rating_currentIndexChanged(int index);
    void keyPressEvent(QKeyEvent *event) override;
    void on_viewStats_clicked();
    void on_textBrowser_customContextMenuRequested(const QPoint &position);


protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void setUpPage();
    void setUpPageField();
    void openLibrary();
    void showPage(int page);
    // Shows `page` through the steps of a page turn (the page left is timed,
    // the new one shown); with `takeKeys` the keys go back to the page, as
    // after the page buttons.
    void goToPage(int page, bool takeKeys);
    int lastPageWithText() const;
    // The next (+1) or previous (-1) page, as the buttons turn.
    void turnPage(int step);
    // The page field in "Text": the next or previous page holding its text.
    void findText(FindDirection direction);
    void showMatch(const BookMatch &match);
    void showHighlights();
    void startFindingText();
    FindInBook::Book searchedBook() const;
    QVector<RecentBook> recentBooks() const;
    // A short word in the time-left label's place, for a few seconds.
    void showNote(const QString &text);
    void typeIntoPageField(const QKeyEvent &key);
    void connectTextSlots();
    // The reading time left in the chapter and the book, below the buttons.
    void showTimeLeft();
    // What the page field's number counts: the item chosen in the box.
    enum class PageFieldCounts { Pages, Chapters, Text };
    PageFieldCounts pageFieldCounts() const;
    // Whether recording is chosen on, and the switch's text that says so.
    void showRecordingSwitch(bool recording);

    Ui::Quillmere *ui;
    KeyboardGrab *keyboard;
    LiveReading *reading = nullptr;
    // Null in a copy that does not hold the library: it saves nothing, and
    // syncs nothing either.
    ReaderSync *sync = nullptr;
    bool recordingChosen = true;
    bool fittedToScreen = false;
    FindInBook finder;
    QString lastFound; // the text found last: Return goes on from its page
    QPointer<FindAllWindow> findAll;
    QTimer *noteShown = nullptr;
    // The pace of the other books, read when a book is opened.
    PagePace timeLeftPrior;
};

#endif
