#ifndef QUILLMERE_READERSYNC_H
#define QUILLMERE_READERSYNC_H

#include "library/bookmarksync.h"
#include "sync/syncrunner.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QMainWindow;
class QWidget;
class SyncDialog;
class library;
struct _current_book;

// A book of the library with its bookmark and the paging it counts in.
struct LibraryBook {
    QString path;
    int page = 0;
    int pageCount = 0;
    QByteArray encoding;
};
std::vector<LibraryBook> libraryBooksOf(const library &books);

// The sync as the reader window runs it: at start, when a book is opened
// or closed, on "Sync now" and at exit, always in the background, and only
// once a location is set in "Sync...". A line in the window's status bar
// (made once a location is set) says that a sync runs and when the last one
// ended. A failure is shown once; the same one again is not shown until a
// sync has succeeded.
class ReaderSync : public QObject
{
    Q_OBJECT
public:
    ReaderSync(QMainWindow *window, const QString &booksFolder);
    ~ReaderSync() override;

    // Asked before each sync: the library's books (whose bookmarks get a line
    // in "bookmarks.sync" where they have none), and the writing of the
    // visits that wait.
    std::function<std::vector<LibraryBook>()> libraryBooks;
    std::function<void()> beforeSync;

    // A sync in the background, when one is set up and chosen (or
    // `evenIfOff`: "Sync now").
    void syncInBackground(bool evenIfOff = false);
    // At exit: a last sync, waited for at most a few seconds; what it could
    // not do in time waits for the next start.
    void atExit();

    // The reader saved the bookmark of `record` (it leaves the book or the
    // "Bookmark" button was pressed).
    void bookmarkSaved(const _current_book &record);
    // The book `record` was just opened: a later bookmark synced from
    // elsewhere moves it to that page. `newToLibrary`: first opened here.
    void openAtSyncedBookmark(_current_book &record, bool newToLibrary);

    // "Sync...".
    void openDialog(QWidget *parent);

    // The status line's text, for the tests.
    QString statusText() const;

private:
    bool setUp() const;
    void writeLibraryBookmarks();
    void ended(const Result<SyncOutcome> &result);
    void tell(const Failure &failure, const QString &location);
    void showStatus(const QString &text);
    QString md5Of(const QString &path);
    SyncPlaces places() const;

    QMainWindow *window;
    QString booksFolder;
    SyncRunner runner;
    QLabel *status = nullptr;
    QPointer<SyncDialog> dialog;
    QString toldProblem;   // the failure shown last, until a sync succeeds
    QString runLocation;   // of the run under way
    bool createFirst = false;
    bool exiting = false;  // a failure then waits for the next start to be told
    // The password of the account "url\nuser", as the keyring gave it.
    std::optional<QPair<QString, QString>> password;
    QHash<QString, QPair<QDateTime, QString>> md5s; // by path: the file's time and MD5
};

#endif
