// Start-up: the wall time from a process's start to its window shown and
// painted, for the reader on libraries of 0, 1,000 and 10,000 books, against
// a bare main window with a text browser that the same program shows. Each
// start is a new process of this program; the best of the runs is kept, as
// the page cache, the shared machine and the display server disturb single
// runs by tens of milliseconds; the processor time of each process by the
// time its window is painted is printed beside. Run it under a display
// (xvfb-run) or with QT_QPA_PLATFORM=offscreen.
//
//   bench_startup [--runs N]
//   bench_startup --window bare|reader --home FOLDER   (one start, for the runs)
#include "library/librarydb.h"
#include "benchlibrary.h"
#include "reader/quillmere.h"
#include "common/folders.h"
#include "common/qtcompat.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMainWindow>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <time.h>
#include <vector>

namespace {

// Says "shown" once the window has been painted the first time, and ends
// the process at once: the shutdown is not part of the start.
class FirstPaint : public QObject
{
public:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !seen) {
            seen = true;
            QTimer::singleShot(0, [] {
                // The process's processor time too, all its threads: on a
                // loaded machine it varies far less than the wall time.
                timespec cpu{};
                clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
                std::printf("shown %.3f\n", cpu.tv_sec * 1e3 + cpu.tv_nsec / 1e6);
                std::fflush(stdout);
                std::_Exit(0);
            });
        }
        return false;
    }

private:
    bool seen = false;
};

int showWindow(int argc, char **argv, bool reader, const QString &home)
{
    qtcompat::scaleForHighDensityScreens();
    QApplication app(argc, argv);
    std::unique_ptr<QMainWindow> window;
    if (reader) {
        setSearchStartFolderForTesting(home);
        window = std::make_unique<Quillmere>();
    } else {
        window = std::make_unique<QMainWindow>();
        window->setCentralWidget(new QTextBrowser);
        window->resize(750, 610);
    }
    FirstPaint paint;
    window->installEventFilter(&paint);
    window->show();
    return app.exec();
}

// A "library.db" of `books` books of 200 to 1,800 pages, about 7.8 KB each.
QByteArray libraryOf(int books)
{
    return formatLibraryDb(generatedLibrary(books, 3, 200, 1800));
}

// A reader's folders with a library of `books` books; returns the folder.
QString readerHome(const QTemporaryDir &root, int books)
{
    const QString home = root.filePath(QStringLiteral("library-%1").arg(books));
    for (const char *folder : {"books", "stats", "notes"})
        QDir().mkpath(home + QLatin1Char('/') + QLatin1String(folder));
    QFile db(home + QStringLiteral("/books/") + libraryDbFileName());
    if (!db.open(QIODevice::WriteOnly) || db.write(libraryOf(books)) < 0)
        qFatal("cannot write %s", qPrintable(db.fileName()));
    return home;
}

struct Start {
    double wall = -1; // ms from the start of the process to its window painted; -1: none
    double cpu = 0;   // the process's processor time by then, ms
};

Start startOf(const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    clock.start();
    process.start(QCoreApplication::applicationFilePath(), arguments);
    QByteArray output;
    while (process.waitForReadyRead(30000)) {
        output += process.readAll();
        const int shown = output.indexOf("shown ");
        if (shown >= 0 && output.indexOf('\n', shown) > 0) {
            Start start;
            start.wall = clock.nsecsElapsed() / 1e6;
            start.cpu = output.mid(shown + 6, output.indexOf('\n', shown) - shown - 6).toDouble();
            process.waitForFinished(30000);
            return start;
        }
    }
    process.kill();
    process.waitForFinished();
    return {};
}

struct Case {
    const char *name;
    QStringList arguments;
    double floor; // the most this may take, as a multiple of the bare window; 0: none
    std::vector<double> times;
    std::vector<double> cpu;
};

void printCases(const std::vector<Case> &cases)
{
    const double bare = *std::min_element(cases.front().times.begin(), cases.front().times.end());
    const double bareCpu = *std::min_element(cases.front().cpu.begin(), cases.front().cpu.end());
    std::printf("\n%-28s %9s %9s %9s %9s %9s %7s\n", "start to a shown window", "best ms", "median ms", "/ bare",
                "best cpu", "/ bare", "floor");
    for (const Case &c : cases) {
        std::vector<double> times = c.times;
        std::sort(times.begin(), times.end());
        const double cpu = *std::min_element(c.cpu.begin(), c.cpu.end());
        const double ratio = times.front() / bare;
        std::printf("%-28s %9.1f %9.1f %9.2f %9.1f %9.2f %7s %s\n", c.name, times.front(), times[times.size() / 2],
                    ratio, cpu, cpu / bareCpu, c.floor > 0 ? qPrintable(QString::number(c.floor, 'f', 2)) : "-",
                    c.floor > 0 && ratio > c.floor ? "over" : "");
    }
}

int compareStarts(int runs)
{
    QTemporaryDir root;
    if (!root.isValid())
        qFatal("no temporary folder");
    // With QUILLMERE_BENCH_KEEP set, the libraries stay, to be opened by hand.
    if (qEnvironmentVariableIsSet("QUILLMERE_BENCH_KEEP")) {
        root.setAutoRemove(false);
        std::printf("libraries kept in %s\n", qPrintable(root.path()));
    }
    std::vector<Case> cases;
    cases.push_back({"bare window", {QStringLiteral("--window"), QStringLiteral("bare")}, 0, {}, {}});
    const struct {
        const char *name;
        int books;
        double floor;
    } libraries[] = {{"reader, empty library", 0, 0}, {"reader, 1,000 books", 1000, 1.1},
                     {"reader, 10,000 books", 10000, 1.5}};
    for (const auto &library : libraries) {
        const QString home = readerHome(root, library.books);
        cases.push_back({library.name,
                         {QStringLiteral("--window"), QStringLiteral("reader"), QStringLiteral("--home"), home},
                         library.floor,
                         {},
                         {}});
    }
    // One start of each first, to bring the program and the files into the
    // page cache; then the runs, taking turns.
    for (int run = -1; run < runs; ++run) {
        for (Case &c : cases) {
            const Start start = startOf(c.arguments);
            if (start.wall < 0)
                qFatal("%s: no window shown", c.name);
            if (run >= 0) {
                c.times.push_back(start.wall);
                c.cpu.push_back(start.cpu);
            }
        }
    }
    printCases(cases);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    int runs = 8;
    const char *window = nullptr;
    QString home;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--window") == 0)
            window = argv[i + 1];
        else if (std::strcmp(argv[i], "--home") == 0)
            home = QString::fromLocal8Bit(argv[i + 1]);
        else if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::max(1, std::atoi(argv[i + 1]));
    }
    if (window)
        return showWindow(argc, argv, std::strcmp(window, "reader") == 0, home);
    QCoreApplication app(argc, argv);
    return compareStarts(runs);
}
