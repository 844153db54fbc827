#ifndef QUILLMERE_QUILLMERE_H
#define QUILLMERE_QUILLMERE_H

#include <QMainWindow>
#include <QString>

#include <functional>
#include <vector>

#include "library/library.h"
#include "stats/statistics.h"
#include "stats/timeleft.h"

class KeyboardGrab;
class LiveReading;
class QCloseEvent;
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

    // Reads the open book in `encoding` from now on (empty: as detected),
    // keeps the choice, pages the book again and shows the page that holds
    // the byte where the page on screen began.
    void chooseEncoding(const QByteArray &encoding);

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

private:
    void showPage(int page);
    void typeIntoPageField(const QKeyEvent &key);
    void connectTextSlots();
    // The reading time left in the chapter and the book, below the buttons.
    void showTimeLeft();
    // What the page field's number counts: the item chosen in the box.
    enum class PageFieldCounts { Pages, Chapters };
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
    // The pace of the other books, read when a book is opened.
    PagePace timeLeftPrior;
};

#endif
