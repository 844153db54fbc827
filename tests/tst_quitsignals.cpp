#include "library/library.h"
#include "reader/quillmere.h"
#include "reader/quitsignals.h"
#include "testsupport.h"

#include <QMessageBox>
#include <QtTest>

#include <csignal>
#include <functional>

// Asked to stop by a signal, the reader ends its event loop as closing the
// window does, so the window's destructor saves the open book.
class QuitSignalsTest : public QObject
{
    Q_OBJECT
private slots:
    void signalEndsTheLoopAndTheBookIsSaved_data();
    void signalEndsTheLoopAndTheBookIsSaved();
    void openMessageBoxDoesNotKeepTheLoopRunning();

private:
    // Runs the application's event loop as main does, with `signal` raised
    // once it runs; exit code 1 when it had to be stopped after 10 s.
    static int runUntilSignalled(int signal, const std::function<void()> &first = {});
};

namespace {
void (*handlerOf(int signal))(int)
{
    struct sigaction current = {};
    sigaction(signal, nullptr, &current);
    return current.sa_handler;
}
} // namespace

int QuitSignalsTest::runUntilSignalled(int signal, const std::function<void()> &first)
{
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    watchdog.start(10000);
    if (first)
        QTimer::singleShot(0, first);
    QTimer::singleShot(50, [signal] { std::raise(signal); });
    return QCoreApplication::exec();
}

void QuitSignalsTest::signalEndsTheLoopAndTheBookIsSaved_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM: logout, shutdown, kill") << int(SIGTERM);
    QTest::newRow("SIGINT: Control+C") << int(SIGINT);
    QTest::newRow("SIGHUP: terminal closed") << int(SIGHUP);
}

void QuitSignalsTest::signalEndsTheLoopAndTheBookIsSaved()
{
    QFETCH(int, signal);
    ReaderFixture fixture;
    fixture.routineBoxes = QStringList{kIndexingBox, kNewStatsBox};
    const TestLayout &layout = fixture.layout;
    fixture.boxes.queueFile(layout.writeFile("books/tale.txt", numberedLines(200)));
    QMetaObject::invokeMethod(fixture.window, "on_toolButton_clicked");
    QMetaObject::invokeMethod(fixture.window, "on_nextButton_clicked");
    QMetaObject::invokeMethod(fixture.window, "on_nextButton_clicked");
    QCOMPARE(*book->page, 2);

    const auto earlierHandler = handlerOf(signal);
    {
        const QuitOnSignals quitOnSignals;
        QVERIFY(quitOnSignals.isActive());
        QVERIFY(handlerOf(signal) != earlierHandler);
        QCOMPARE(runUntilSignalled(signal), 0);
        // A second signal would stop the process at once.
        QVERIFY(handlerOf(signal) == SIG_DFL);
    }
    QVERIFY(handlerOf(signal) == earlierHandler);

    QVERIFY(!layout.exists("stats/journal.log"));
    fixture.finish();
    const QList<QByteArray> saved = layout.readFile("books/library.db").split('\n');
    QVERIFY(saved.size() >= 5);
    QCOMPARE(saved.at(0), QByteArray("tale.txt"));
    QCOMPARE(saved.at(2), QByteArray("2"));
    QVERIFY(layout.readFile("stats/journal.log").startsWith("tale, "));
}

void QuitSignalsTest::openMessageBoxDoesNotKeepTheLoopRunning()
{
    const QuitOnSignals quitOnSignals;
    bool boxReturned = false;
    // No answerer: only the signal can end the box's own loop.
    const int code = runUntilSignalled(SIGTERM, [&boxReturned] {
        QMessageBox::information(nullptr, QStringLiteral("Error"), QStringLiteral("Loading new Stats file"));
        boxReturned = true;
    });
    QCOMPARE(code, 0);
    QVERIFY(boxReturned);
}

QTEST_MAIN(QuitSignalsTest)
#include "tst_quitsignals.moc"
