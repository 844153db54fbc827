#ifndef QUILLMERE_TESTSUPPORT_H
#define QUILLMERE_TESTSUPPORT_H

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QQueue>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include "stats/clock.h"

#include <ctime>
#include <memory>

class statistics;
class QComboBox;

// Sun Mar  1 09:05:00 2026, UTC: where the test clock starts.
constexpr time_t kMarchFirst = 1772355900;

// The recorder's clock, moved by the test alone: calendar time and time
// asleep stand still until the test advances them.
class TestClock : public Clock
{
public:
    time_t now = kMarchFirst;
    double slept = 0;
    void advance(int seconds) { now += seconds; }
    // The machine suspended for `seconds`: the calendar time goes on.
    void sleep(double seconds)
    {
        now += time_t(seconds);
        slept += seconds;
    }

protected:
    time_t currentTime() const override { return now; }
    double asleepTime() const override { return slept; }
};

// Holds the lock file at `path` as another copy of the program would, until
// the process is killed; for a child process of a test. 1 if it is held.
int holdLock(const char *path);

// A user's choice: the box shows the item, then reports it as activated,
// by index and by text, as a box does when an item is picked.
void choose(QComboBox *box, const QString &text);

// One visit of `page` lasting `seconds` on the test clock, with `asleep`
// seconds of suspend in the middle.
void timedVisit(statistics &recorder, TestClock &clock, int page, int seconds, double asleep = 0);

// `text` in the named encoding ("UTF-16LE", "Windows-1252"...), without a
// byte order mark, under either Qt version.
QByteArray encodedAs(const QString &text, const char *encoding);

// `text` in `encoding`, or empty when the codec is missing or a character of
// the text has no bytes in it.
QByteArray encodedExactly(const QString &text, const char *encoding);

// Makes the named codec the locale's for the streams that decode with it
// (Qt 5), or the default again for an empty name. False where streams do not
// follow the locale (Qt 6, which reads UTF-8: true for "UTF-8" alone) or the
// codec is missing.
bool setLocaleCodec(const QByteArray &name);

// Whether a QTextStream of this Qt reads `bytes` as one of Qt 5 does, which
// the stream index (library/streamindex.h) replays: always under Qt 5; under
// Qt 6 for well-formed UTF-8 and for text that a byte order mark says is
// UTF-16 or UTF-32 (Qt 6 cuts malformed UTF-8 into units otherwise).
bool streamsOfBothQtAgreeOn(const QByteArray &bytes);

// A temporary folder that the program's folder searches start from, with
// "books", "stats" and "notes" inside (or the ones asked for). Tests never
// touch the user's folders.
class TestLayout
{
public:
    explicit TestLayout(const QStringList &folders = {QStringLiteral("books"), QStringLiteral("stats"),
                                                      QStringLiteral("notes")});
    // Empties the layout and makes these folders in it instead, searches
    // starting at the root again: for a test whose program finds other
    // folders. No window may be open on the old ones.
    void remake(const QStringList &folders);
    QString root() const;                 // the search start, without "/"
    QString path(const QString &relative) const;
    QString folder(const QString &name) const; // absolute, ending in "/"
    QString writeFile(const QString &relative, const QByteArray &content) const;
    QByteArray readFile(const QString &relative) const;
    bool exists(const QString &relative) const;

private:
    QTemporaryDir dir;
    QString rootPath;
};

// What a dialog that the test closed showed.
struct SeenDialog {
    QString kind;   // "message", "input" or "file"
    QString title;
    QString text;   // the message, the input label, or the folder a book is asked for in
    QString initialText; // an input dialog's text when it opened; a file dialog's filter
};

// Closes every modal dialog that opens while it lives, so no test can hang:
// message boxes are acknowledged, input and file dialogs get the queued
// answers (or are cancelled when none is queued). Everything seen is kept.
class DialogAnswerer : public QObject
{
    Q_OBJECT
public:
    DialogAnswerer();
    ~DialogAnswerer() override;

    void queueFile(const QString &path);          // empty: cancel
    void queueInput(const QString &text, bool accept = true);
    // The button the next message box is answered with (else Ok).
    void queueButton(int button);

    // What was seen so far. Reading it (or messageTexts) counts as the test
    // having looked at every dialog up to now; see unlookedAt().
    const QList<SeenDialog> &seen() const;
    QStringList messageTexts() const;   // "title|text" of each message box
    void clear();
    // The message boxes that came after the test last looked, as "title|text".
    QStringList unlookedAt() const;

private:
    void closeActiveDialog();

    QList<SeenDialog> dialogs;
    mutable int lookedAt = 0;
    QTimer timer;
    QQueue<QString> files;
    QQueue<QPair<QString, bool>> inputs;
    QQueue<int> buttons;
};

// The set-up the reader window tests share: a layout of their own, a dialog
// answerer and a reader window. finish() closes the window and fails the
// test when a message box came that the test did not look at (through
// seen() or messageTexts()), closing included, unless it is one of the
// routine boxes the test allows. Use it from init() and cleanup(), as
// ReaderTestBase does.
class Quillmere;
class ReaderFixture
{
public:
    enum WindowAtStart { OpenWindow, NoWindow };
    explicit ReaderFixture(WindowAtStart start = OpenWindow,
                           const QStringList &folders = {QStringLiteral("books"), QStringLiteral("stats"),
                                                         QStringLiteral("notes")});
    ~ReaderFixture();
    ReaderFixture(const ReaderFixture &) = delete;
    ReaderFixture &operator=(const ReaderFixture &) = delete;

    // A new window in place of the old one (closed first, as a restart), or
    // the first one, made after the test wrote what it should find.
    Quillmere *restart();
    // Closes the window; its shutdown dialogs are kept in boxes.
    void close();
    // Closes the window and fails the current test on an unexpected dialog.
    void finish();

    TestLayout layout;
    DialogAnswerer boxes;
    Quillmere *window = nullptr;
    QStringList routineBoxes; // "title|text" of boxes a test need not look at
};

// "title|text" of the two boxes that opening a new book shows.
extern const QString kIndexingBox;
extern const QString kNewStatsBox;

// The base of a suite whose test functions each get a fresh ReaderFixture,
// made in init() and finished in cleanup(). layout, boxes and window stand
// for the fixture's; restart() and close() keep window up to date. A suite
// with more to do in init() or cleanup() declares its own and calls these.
class ReaderTestBase : public QObject
{
    Q_OBJECT
protected:
    explicit ReaderTestBase(ReaderFixture::WindowAtStart start = ReaderFixture::OpenWindow,
                            const QStringList &routineBoxes = {});

    void restart(); // the fixture's restart()
    void close();   // the fixture's close()

    TestLayout *layout = nullptr;
    DialogAnswerer *boxes = nullptr;
    Quillmere *window = nullptr;

protected slots:
    void init();
    void cleanup();

private:
    const ReaderFixture::WindowAtStart start;
    const QStringList routineBoxes;
    std::unique_ptr<ReaderFixture> fixture;
};

// Writes `lines` joined by "\n" with a final "\n".
QByteArray joinLines(const QStringList &lines);

// A book of `count` lines "line 0", "line 1", ...
QByteArray numberedLines(int count);

// The text of the page a reader window shows.
class QWidget;
QString pageOnScreen(const QWidget &window);

// Keeps the warnings logged while it lives; every message still reaches the
// test's output.
class WarningRecorder
{
public:
    WarningRecorder();
    ~WarningRecorder();
    WarningRecorder(const WarningRecorder &) = delete;
    WarningRecorder &operator=(const WarningRecorder &) = delete;

    QStringList warnings() const;
};

// Lowers the largest file this process may write, as a full disk would stop
// it, while it lives; writes past the limit fail with EFBIG instead of a
// signal.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(qint64 bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

    bool isSet() const { return set; } // the limit was read and lowered

private:
    unsigned long long oldCurrent = 0;
    unsigned long long oldMaximum = 0;
    void (*oldHandler)(int) = nullptr;
    bool set = false;
};

#endif
