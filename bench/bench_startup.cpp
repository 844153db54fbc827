// Start-up: the wall time from a process's start to its window shown and
// painted, for the reader on libraries of 0, 1,000 and 10,000 books, against
// a bare main window with a text browser that the same program shows. Each
// start is a new process of this program; the best of the runs is kept, as
// the page cache, the shared machine and the display server disturb single
// runs by tens of milliseconds. Run it under a display (xvfb-run) or with
// QT_QPA_PLATFORM=offscreen.
//
//   bench_startup [--runs N]
//   bench_startup --window bare|reader --home FOLDER   (one start, for the runs)
#include "library/librarydb.h"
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
#include <random>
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
                std::fputs("shown\n", stdout);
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
    std::mt19937 rng(3);
    QList<LibraryDbEntry> entries;
    for (int i = 0; i < books; ++i) {
        LibraryDbEntry entry;
        entry.title = QStringLiteral("book number %1.txt").arg(i);
        entry.location = QStringLiteral("/home/reader/books/shelf %1/").arg(i % 40);
        const int pages = 200 + int(rng() % 1601);
        entry.bookmark = int(rng() % pages);
        entry.chapterPages.append(0);
        for (int p = 5; p < pages; p += 20 + int(rng() % 30))
            entry.chapterPages.append(p);
        int offset = 0;
        for (int p = 0; p <= pages; ++p) {
            entry.pageOffsets.append(offset);
            offset += 2000 + int(rng() % 600);
        }
        entries.append(entry);
    }
    return formatLibraryDb(entries);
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

// Milliseconds from the start of a process to its window painted, or -1.
double startMilliseconds(const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    clock.start();
    process.start(QCoreApplication::applicationFilePath(), arguments);
    while (process.waitForReadyRead(30000)) {
        if (process.readAll().contains("shown")) {
            const double ms = clock.nsecsElapsed() / 1e6;
            process.waitForFinished(30000);
            return ms;
        }
    }
    process.kill();
    process.waitForFinished();
    return -1;
}

struct Case {
    const char *name;
    QStringList arguments;
    double floor; // the most this may take, as a multiple of the bare window; 0: none
    std::vector<double> times;
};

void printCases(const std::vector<Case> &cases)
{
    const double bare = *std::min_element(cases.front().times.begin(), cases.front().times.end());
    std::printf("\n%-28s %9s %9s %9s %7s\n", "start to a shown window", "best ms", "median ms", "/ bare", "floor");
    for (const Case &c : cases) {
        std::vector<double> times = c.times;
        std::sort(times.begin(), times.end());
        const double ratio = times.front() / bare;
        std::printf("%-28s %9.1f %9.1f %9.2f %7s %s\n", c.name, times.front(), times[times.size() / 2], ratio,
                    c.floor > 0 ? qPrintable(QString::number(c.floor, 'f', 2)) : "-",
                    c.floor > 0 && ratio > c.floor ? "over" : "");
    }
}

int compareStarts(int runs)
{
    QTemporaryDir root;
    if (!root.isValid())
        qFatal("no temporary folder");
    std::vector<Case> cases;
    cases.push_back({"bare window", {QStringLiteral("--window"), QStringLiteral("bare")}, 0, {}});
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
                         {}});
    }
    // One start of each first, to bring the program and the files into the
    // page cache; then the runs, taking turns.
    for (int run = -1; run < runs; ++run) {
        for (Case &c : cases) {
            const double ms = startMilliseconds(c.arguments);
            if (ms < 0)
                qFatal("%s: no window shown", c.name);
            if (run >= 0)
                c.times.push_back(ms);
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
