/*
 * Shared ground for the tests that drive the reader. TestLayout makes a folder tree and points the
 * program's search at it, DialogAnswerer closes modal dialogs from a timer and records them, and
 * ReaderFixture joins both with a window. ReaderTestBase renews that fixture around a test and
 * fails it on message boxes nobody looked at. The rest are small helpers for text, encodings,
 * warnings, locks and file size limits.
 */
#include "testsupport.h"

#include "common/folders.h"
#include "common/qtcompat.h"
#include "reader/quillmere.h"
#include "stats/statistics.h"

#include <utility>
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLockFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QTextBrowser>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

namespace {
// Until a test makes a layout, searches start somewhere that holds nothing.
struct NoUserFolders {
    // Runs as a static object, before main(), so the setting is in place before a test builds its
    // first window.
    NoUserFolders() { setSearchStartFolderForTesting(QStringLiteral("/nonexistent-quillmere-test-start")); }
} noUserFolders;
} // namespace

TestLayout::TestLayout(const QStringList &folders)
{
    // Ten folders deep inside the temporary one: a search upwards for a
    // missing folder (at most eight tries) ends before it could find or make
    // one outside, such as /tmp/notes.
    rootPath = QDir(dir.path()).canonicalPath() + QStringLiteral("/0/1/2/3/4/5/6/7/8/9");
    remake(folders);
}

void TestLayout::remake(const QStringList &folders)
{
    // Removes the whole chain from its top folder, so files of an earlier layout go too, while
    // root() remains the same path.
    QDir(QDir(dir.path()).filePath(QStringLiteral("0"))).removeRecursively();
    QDir().mkpath(rootPath);
    for (const QString &name : folders)
        QDir(rootPath).mkpath(name);
    setSearchStartFolderForTesting(root());
}

QString TestLayout::root() const
{
    return rootPath;
}

QString TestLayout::path(const QString &relative) const
{
    return root() + QLatin1Char('/') + relative;
}

QString TestLayout::folder(const QString &name) const
{
    return path(name) + QLatin1Char('/');
}

QString TestLayout::writeFile(const QString &relative, const QByteArray &content) const
{
    const QString full = path(relative);
    QDir().mkpath(QFileInfo(full).absolutePath());
    QFile file(full);
    // A test cannot go on without its file, and qFatal() ends the program here.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write test file %s", qPrintable(full));
    file.write(content);
    return full;
}

QByteArray TestLayout::readFile(const QString &relative) const
{
    QFile file(path(relative));
    // A missing file gives no bytes, like an empty one; exists() tells them apart.
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

bool TestLayout::exists(const QString &relative) const
{
    return QFileInfo::exists(path(relative));
}

DialogAnswerer::DialogAnswerer()
{
    connect(&timer, &QTimer::timeout, this, &DialogAnswerer::closeActiveDialog);
    // A modal dialog runs an event loop of its own, in which this timer still fires. That is how a
    // dialog gets its answer while the code that opened it is blocked.
    timer.start(10);
    // The book file dialog is answered through the window's chooser: a real
    // file dialog loads its folder asynchronously and cannot be driven
    // reliably.
    Quillmere::setBookFileChooserForTesting([this](QWidget *, const QString &caption, const QString &folder,
                                                   const QString &filter) {
        dialogs.append({QStringLiteral("file"), caption, folder, filter});
        // With no file queued the chooser returns an empty path, the same as a cancelled dialog.
        return files.isEmpty() ? QString() : files.dequeue();
    });
}

DialogAnswerer::~DialogAnswerer()
{
    Quillmere::setBookFileChooserForTesting(nullptr);
}

void DialogAnswerer::queueFile(const QString &path)
{
    files.enqueue(path);
}

void DialogAnswerer::queueButton(int button)
{
    buttons.enqueue(button);
}

void DialogAnswerer::queueInput(const QString &text, bool accept)
{
    inputs.enqueue(qMakePair(text, accept));
}

const QList<SeenDialog> &DialogAnswerer::seen() const
{
    // Reading the list marks all of it as looked at, so unlookedAt() later reports only boxes that
    // came after this call.
    lookedAt = dialogs.size();
    return dialogs;
}

void DialogAnswerer::clear()
{
    dialogs.clear();
    lookedAt = 0;
}

QStringList DialogAnswerer::unlookedAt() const
{
    QStringList texts;
    // Reads the list directly, not through seen(), so that asking does not mark anything.
    for (int i = lookedAt; i < dialogs.size(); ++i) {
        if (dialogs.at(i).kind == QLatin1String("message"))
            texts.append(dialogs.at(i).title + QLatin1Char('|') + dialogs.at(i).text);
    }
    return texts;
}

QStringList DialogAnswerer::messageTexts() const
{
    QStringList texts;
    // Going through seen() is what marks these boxes as looked at.
    for (const SeenDialog &dialog : seen()) {
        if (dialog.kind == QLatin1String("message"))
            texts.append(dialog.title + QLatin1Char('|') + dialog.text);
    }
    return texts;
}

void DialogAnswerer::closeActiveDialog()
{
    // One dialog is handled per tick; with nested dialogs the one on top goes first, and the one
    // below at a later tick.
    QWidget *active = QApplication::activeModalWidget();
    if (!active || !active->isVisible())
        return;
    // The special kinds are tested before plain QDialog, which they all derive from and which
    // would otherwise catch them.
    if (auto *box = qobject_cast<QMessageBox *>(active)) {
        dialogs.append({QStringLiteral("message"), box->windowTitle(), box->text(), QString()});
        // A queued button is used up even if the box has no such button. With No queued and a box
        // that offers only Ok, button() gives null and the box is closed with Ok.
        QAbstractButton *chosen = buttons.isEmpty() ? nullptr : box->button(QMessageBox::StandardButton(buttons.dequeue()));
        if (chosen)
            chosen->click();
        else
            box->done(QMessageBox::Ok);
    } else if (auto *input = qobject_cast<QInputDialog *>(active)) {
        // Recorded before the answer is typed, so the fourth field is the text the dialog itself
        // offered.
        dialogs.append({QStringLiteral("input"), input->windowTitle(), input->labelText(), input->textValue()});
        if (inputs.isEmpty()) {
            input->reject();
            return;
        }
        const auto answer = inputs.dequeue();
        // The text is set even for an answer that cancels, so a test can show that typed text is
        // then ignored.
        input->setTextValue(answer.first);
        if (answer.second)
            input->accept();
        else
            input->reject();
    } else if (auto *fileDialog = qobject_cast<QFileDialog *>(active)) {
        dialogs.append({QStringLiteral("file"), fileDialog->windowTitle(), fileDialog->directory().absolutePath(),
                     QString()});
        const QString path = files.isEmpty() ? QString() : files.dequeue();
        if (path.isEmpty()) {
            fileDialog->reject();
            return;
        }
        fileDialog->setDirectory(QFileInfo(path).absolutePath());
        fileDialog->selectFile(QFileInfo(path).fileName());
        // The dialog may set its first file name again once its folder is
        // read, in its own time: the whole path typed wins whatever came.
        if (auto *typed = fileDialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
            typed->setText(QFileInfo(path).absoluteFilePath());
        // accept() is a protected slot of QFileDialog, so it is reached by name. The direct
        // connection runs it before this call returns.
        QMetaObject::invokeMethod(fileDialog, "accept", Qt::DirectConnection);
    } else if (auto *dialog = qobject_cast<QDialog *>(active)) {
        dialogs.append({QStringLiteral("other"), dialog->windowTitle(), QString(), QString()});
        dialog->reject();
    }
}

// Written as title, bar and text, the form unlookedAt() gives, because finish() compares whole
// strings.
const QString kIndexingBox = QStringLiteral("Indexing|We need to index your book,\nbecause it is new to the "
                                           "library!\n(this may take up to 20 seconds)");
const QString kNewStatsBox = QStringLiteral("Error|Loading new Stats file");

ReaderFixture::ReaderFixture(WindowAtStart start, const QStringList &folders) : layout(folders)
{
    if (start == OpenWindow)
        window = new Quillmere;
}

ReaderFixture::~ReaderFixture()
{
    close();
}

Quillmere *ReaderFixture::restart()
{
    // The old window is gone before the new one is built, as when the program is ended and started
    // again.
    close();
    window = new Quillmere;
    return window;
}

void ReaderFixture::close()
{
    delete window;
    // Cleared so that a second close() does nothing; the destructor calls it again after finish().
    window = nullptr;
}

void ReaderFixture::finish()
{
    // Closes the window first, so that boxes shown while it closes are checked as well.
    close();
    QStringList unexpected = boxes.unlookedAt();
    // removeAll() takes out every repeat, so a routine box may appear any number of times.
    for (const QString &routine : std::as_const(routineBoxes))
        unexpected.removeAll(routine);
    QVERIFY2(unexpected.isEmpty(), qPrintable(QStringLiteral("unexpected dialogs: ") + unexpected.join(QStringLiteral(", "))));
}

ReaderTestBase::ReaderTestBase(ReaderFixture::WindowAtStart start, const QStringList &routineBoxes)
    : start(start), routineBoxes(routineBoxes)
{
}

void ReaderTestBase::init()
{
    // The fixture owns everything; the three pointers set below are only shortcuts into it and
    // have to be renewed whenever it changes.
    fixture = std::make_unique<ReaderFixture>(start);
    fixture->routineBoxes = routineBoxes;
    layout = &fixture->layout;
    boxes = &fixture->boxes;
    window = fixture->window;
}

void ReaderTestBase::cleanup()
{
    // A failed check inside finish() returns from that method alone, so the fixture is still torn
    // down below and the next test starts afresh.
    fixture->finish();
    fixture.reset();
    layout = nullptr;
    boxes = nullptr;
    window = nullptr;
}

void ReaderTestBase::restart()
{
    // The fixture has deleted the former window, so the shortcut must take the new one.
    window = fixture->restart();
}

void ReaderTestBase::close()
{
    fixture->close();
    window = nullptr;
}

// Each line gets its newline, the last one too; an empty list gives no bytes at all.
QByteArray joinLines(const QStringList &lines)
{
    QByteArray out;
    for (const QString &line : lines) {
        out += line.toUtf8();
        out += '\n';
    }
    return out;
}

QByteArray numberedLines(int count)
{
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines << QStringLiteral("line %1").arg(i);
    return joinLines(lines);
}

QString pageOnScreen(const QWidget &window)
{
    // Relies on the window having a text browser of this object name.
    return window.findChild<QTextBrowser *>(QStringLiteral("textBrowser"))->toPlainText();
}

namespace {
// Qt takes a plain function as message handler, so what it gathers has to live outside the
// recorder. Both variables are shared, so only one recorder may exist at a time.
QStringList recordedWarnings;
QtMessageHandler handlerBeforeRecorder = nullptr;

void recordWarning(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg)
        recordedWarnings << message;
    // Messages of every type are passed on, so the test's normal output stays as it was.
    if (handlerBeforeRecorder)
        handlerBeforeRecorder(type, context, message);
}
} // namespace

WarningRecorder::WarningRecorder()
{
    recordedWarnings.clear();
    handlerBeforeRecorder = qInstallMessageHandler(recordWarning);
}

WarningRecorder::~WarningRecorder()
{
    qInstallMessageHandler(handlerBeforeRecorder);
}

QStringList WarningRecorder::warnings() const
{
    return recordedWarnings;
}

FileSizeLimit::FileSizeLimit(qint64 bytes)
{
    // By default this signal ends the process. Once it is ignored, a write past the limit fails
    // with an error that the tested code can meet.
    oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    if (getrlimit(RLIMIT_FSIZE, &old) != 0)
        return;
    oldCurrent = old.rlim_cur;
    oldMaximum = old.rlim_max;
    // Only the soft limit is lowered. The hard one stays, since a process without privileges could
    // not raise it again.
    const rlimit limit{rlim_t(bytes), old.rlim_max};
    set = setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

FileSizeLimit::~FileSizeLimit()
{
    // Puts the old limit back only where it was really changed, and before the signal gets its
    // former handler.
    if (set) {
        const rlimit old{rlim_t(oldCurrent), rlim_t(oldMaximum)};
        setrlimit(RLIMIT_FSIZE, &old);
    }
    std::signal(SIGXFSZ, oldHandler);
}

// Takes the lock and holds it until the process is killed, so it belongs in a process of its own.
// It returns only when the lock cannot be had, with 1.
int holdLock(const char *path)
{
    QLockFile lock(QString::fromLocal8Bit(path));
    if (!lock.tryLock())
        return 1;
    std::puts("locked");
    // Output to a pipe is buffered; without the flush a waiting parent would not see the line.
    std::fflush(stdout);
    // pause() returns after a handled signal, hence the loop.
    for (;;)
        pause();
}

void choose(QComboBox *box, const QString &text)
{
    const int index = box->findText(text);
    QVERIFY2(index >= 0, qPrintable(text));
    box->setCurrentIndex(index);
    // Setting the index from code does not emit the signals of a user's choice, so both are raised
    // by hand.
    QVERIFY(QMetaObject::invokeMethod(box, "activated", Q_ARG(int, index)));
    QVERIFY(QMetaObject::invokeMethod(box, "textActivated", Q_ARG(QString, text)));
}

void timedVisit(statistics &recorder, TestClock &clock, int page, int seconds, double asleep)
{
    // The clock moves only between the start and end of the page, first by the time awake, then by
    // the time asleep.
    recorder.startPage(page);
    clock.advance(seconds);
    clock.sleep(asleep);
    recorder.endPage(page);
}

QByteArray encodedAs(const QString &text, const char *encoding)
{
    return qtcompat::encodedWith(text, encoding);
}

// Gives no bytes when the encoding is unknown or a character does not exist in it, where a
// converter would put in a substitute. Empty text gives no bytes either.
QByteArray encodedExactly(const QString &text, const char *encoding)
{
#if QUILLMERE_QT6
    QStringEncoder encoder(encoding);
    if (!encoder.isValid())
        return QByteArray();
    const QByteArray bytes = encoder.encode(text);
    return encoder.hasError() ? QByteArray() : bytes;
#else
    QTextCodec *codec = QTextCodec::codecForName(encoding);
    if (!codec)
        return QByteArray();
    // IgnoreHeader stops the codec from writing a byte order mark. The state also counts the
    // characters it could not convert.
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    const QByteArray bytes = codec->fromUnicode(text.constData(), text.size(), &state);
    return state.invalidChars != 0 ? QByteArray() : bytes;
#endif
}

// Tells whether text is now read in the named encoding, so a test can pass over those it cannot
// set. Qt 6 has no locale codec to change and accepts only UTF-8 or an empty name; in Qt 5 an
// empty name brings back the system's own.
bool setLocaleCodec(const QByteArray &name)
{
#if QUILLMERE_QT6
    return name.isEmpty() || name == "UTF-8";
#else
    QTextCodec *codec = name.isEmpty() ? nullptr : QTextCodec::codecForName(name);
    if (!codec && !name.isEmpty())
        return false;
    QTextCodec::setCodecForLocale(codec);
    return true;
#endif
}

bool streamsOfBothQtAgreeOn(const QByteArray &bytes)
{
#if QUILLMERE_QT6
    // Text a byte order mark says is UTF-16 or UTF-32, and well-formed UTF-8.
    if (const auto encoding = QStringConverter::encodingForData(bytes); encoding && *encoding != QStringConverter::Utf8)
        return true;
    // Stateless makes a character cut off at the end count as an error, instead of being held back
    // for more input.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString text = decoder.decode(bytes); // decodes only when made a string
    Q_UNUSED(text);
    return !decoder.hasError();
#else
    Q_UNUSED(bytes);
    return true;
#endif
}
