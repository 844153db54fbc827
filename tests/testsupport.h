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

// A temporary folder that the program's folder searches start from, with
// "books", "stats" and "notes" inside (or the ones asked for). Tests never
// touch the user's folders.
class TestLayout
{
public:
    explicit TestLayout(const QStringList &folders = {QStringLiteral("books"), QStringLiteral("stats"),
                                                      QStringLiteral("notes")});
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

    QList<SeenDialog> seen;
    QStringList messageTexts() const;   // "title|text" of each message box
    void clear() { seen.clear(); }

private:
    void closeActiveDialog();

    QTimer timer;
    QQueue<QString> files;
    QQueue<QPair<QString, bool>> inputs;
};

// Writes `lines` joined by "\n" with a final "\n".
QByteArray joinLines(const QStringList &lines);

// A book of `count` lines "line 0", "line 1", ...
QByteArray numberedLines(int count);

// The text of the page a reader window shows.
class QWidget;
QString pageOnScreen(const QWidget &window);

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
