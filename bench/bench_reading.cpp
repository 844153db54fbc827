// The reading path: indexing a new book (the linear indexer, the plain
// QTextStream reading, a raw read of the same file), "library.db" of 10,000
// books, and showing one page after a seek.
#include "library/bookindex.h"
#include "library/library.h"
#include "library/librarydb.h"
#include "library/pagetext.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>
#include <QTextStream>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>

namespace {

enum Kind { ShortLines, LongLines, CrLf, MultiByte, kKinds };
const char *const kKindNames[] = {"short", "long", "crlf", "utf8"};

QTemporaryDir &folder()
{
    static QTemporaryDir dir;
    return dir;
}

// A book of about `bytes` bytes, made once per kind and size.
QString bookPath(Kind kind, qint64 bytes)
{
    static QMap<QString, QString> made;
    const QString name = QStringLiteral("%1-%2.txt").arg(QLatin1String(kKindNames[kind])).arg(bytes);
    if (made.contains(name))
        return made.value(name);
    std::mt19937 rng(42);
    std::uniform_int_distribution<int> letter(0, 25), wordLength(1, 9);
    const QString accents = QStringLiteral("éèàçüöß€œ");
    QString text;
    QString line;
    int lines = 0;
    while (text.size() * (kind == MultiByte ? 1.4 : 1.0) < bytes) {
        const int length = kind == LongLines ? 400 + letter(rng) * 40 : 50 + letter(rng);
        line.clear();
        if (++lines % 700 == 0)
            line = QStringLiteral("CHAPTER %1 ").arg(lines / 700);
        while (line.size() < length) {
            for (int i = wordLength(rng); i > 0; --i) {
                if (kind == MultiByte && letter(rng) < 8)
                    line += accents.at(letter(rng) % accents.size());
                else
                    line += QChar('a' + letter(rng));
            }
            line += QLatin1Char(' ');
        }
        text += line;
        text += kind == CrLf ? QStringLiteral("\r\n") : QStringLiteral("\n");
    }
    const QString path = folder().filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(text.toUtf8());
    made.insert(name, path);
    return path;
}

// One indexing or reading of a file, as the reader and the ratio table do it.
int pagesIndexed(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    QTextStream stream(&file);
    return indexBook(file, stream).pageOffsets.size() - 1;
}

int pagesIndexedPlainly(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    QTextStream stream(&file);
    return indexStreamPlainly(stream).pageOffsets.size() - 1;
}

qint64 bytesRead(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll().size();
}

void indexFast(benchmark::State &state, Kind kind, qint64 bytes)
{
    const QString path = bookPath(kind, bytes);
    int pages = 0;
    for (auto _ : state) {
        pages = pagesIndexed(path);
        benchmark::DoNotOptimize(pages);
    }
    state.counters["pages"] = pages;
    state.SetBytesProcessed(state.iterations() * QFile(path).size());
}

void indexPlain(benchmark::State &state, Kind kind, qint64 bytes)
{
    const QString path = bookPath(kind, bytes);
    for (auto _ : state)
        benchmark::DoNotOptimize(pagesIndexedPlainly(path));
    state.SetBytesProcessed(state.iterations() * QFile(path).size());
}

void readRaw(benchmark::State &state, Kind kind, qint64 bytes)
{
    const QString path = bookPath(kind, bytes);
    for (auto _ : state)
        benchmark::DoNotOptimize(bytesRead(path));
    state.SetBytesProcessed(state.iterations() * QFile(path).size());
}

QList<LibraryDbEntry> libraryOf(int books)
{
    std::mt19937 rng(1);
    QList<LibraryDbEntry> entries;
    for (int i = 0; i < books; ++i) {
        LibraryDbEntry entry;
        entry.title = QStringLiteral("book number %1.txt").arg(i);
        entry.location = QStringLiteral("/home/reader/books/shelf %1/").arg(i % 40);
        entry.bookmark = int(rng() % 300);
        const int pages = 100 + int(rng() % 800); // 0.2 to 2 MB books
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
    return entries;
}

constexpr int kLibraryBooks = 10000;

void libraryDbFormat(benchmark::State &state)
{
    const QList<LibraryDbEntry> entries = libraryOf(kLibraryBooks);
    for (auto _ : state)
        benchmark::DoNotOptimize(formatLibraryDb(entries).size());
}

void libraryDbParse(benchmark::State &state)
{
    const QByteArray text = formatLibraryDb(libraryOf(kLibraryBooks));
    for (auto _ : state)
        benchmark::DoNotOptimize(parseLibraryDb(text).size());
    state.SetBytesProcessed(state.iterations() * text.size());
}

QString libraryFolder()
{
    const QString books = folder().filePath(QStringLiteral("books/"));
    static bool written = false;
    if (!written) {
        QDir().mkpath(books);
        QFile file(books + libraryDbFileName());
        file.open(QIODevice::WriteOnly);
        file.write(formatLibraryDb(libraryOf(kLibraryBooks)));
        written = true;
    }
    return books;
}

void libraryLoad(benchmark::State &state)
{
    const QString books = libraryFolder();
    for (auto _ : state) {
        library lib(books);
        benchmark::DoNotOptimize(lib.entries.size());
    }
}

void librarySave(benchmark::State &state)
{
    const QString books = libraryFolder();
    library lib(books);
    for (auto _ : state)
        lib.save_bookinfo_to_database(books);
}

void pageAfterSeek(benchmark::State &state)
{
    const QString path = bookPath(MultiByte, 4 << 20);
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    QTextStream stream(&file);
    const BookIndex index = indexBook(file, stream);
    const int last = index.pageOffsets.size() - 1;
    int page = 0;
    for (auto _ : state) {
        page = (page + 997) % last;
        stream.seek(index.pageOffsets.at(page));
        benchmark::DoNotOptimize(formatPage(readPageLines(stream), page, last).size());
    }
}

double secondsOf(const std::function<void()> &work, int runs)
{
    std::vector<qint64> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer clock;
        clock.start();
        work();
        times.push_back(clock.nsecsElapsed());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2] / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    // --plain-4mb also times the plain reading of the 4 MB book of short
    // lines, once: about three minutes. --book PATH, any number of times,
    // adds a book of one's own to the ratio table.
    bool plainOn4MB = false;
    QList<QByteArray> ownBooks;
    for (int i = 1; i < argc;) {
        int taken = 0;
        if (std::strcmp(argv[i], "--plain-4mb") == 0) {
            plainOn4MB = true;
            taken = 1;
        } else if (std::strcmp(argv[i], "--book") == 0 && i + 1 < argc) {
            ownBooks.append(argv[i + 1]);
            taken = 2;
        }
        if (taken == 0) {
            ++i;
            continue;
        }
        std::copy(argv + i + taken, argv + argc, argv + i);
        argc -= taken;
    }
    QCoreApplication app(argc, argv);
    const qint64 sizes[] = {1 << 20, 4 << 20, 16 << 20};
    for (int k = 0; k < kKinds; ++k) {
        const Kind kind = Kind(k);
        for (qint64 bytes : sizes) {
            const QString suffix = QStringLiteral("%1/%2MB").arg(QLatin1String(kKindNames[k])).arg(bytes >> 20);
            benchmark::RegisterBenchmark(qPrintable(QStringLiteral("index_fast/") + suffix), indexFast, kind, bytes)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(qPrintable(QStringLiteral("read_raw/") + suffix), readRaw, kind, bytes)
                ->Unit(benchmark::kMillisecond);
        }
        // The plain reading is quadratic (about 12 s for 1 MB): 256 KB only.
        benchmark::RegisterBenchmark(qPrintable(QStringLiteral("index_plain/%1/256KB").arg(QLatin1String(kKindNames[k]))),
                                     indexPlain, kind, qint64(256 << 10))
            ->Unit(benchmark::kMillisecond)->Iterations(1);
        benchmark::RegisterBenchmark(qPrintable(QStringLiteral("index_fast/%1/256KB").arg(QLatin1String(kKindNames[k]))),
                                     indexFast, kind, qint64(256 << 10))
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("index_plain/short/1MB", indexPlain, ShortLines, qint64(1 << 20))
        ->Unit(benchmark::kMillisecond)->Iterations(1);
    benchmark::RegisterBenchmark("librarydb_format/10000", libraryDbFormat)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("librarydb_parse/10000", libraryDbParse)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("library_load/10000", libraryLoad)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("library_save/10000", librarySave)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("page_after_seek", pageAfterSeek)->Unit(benchmark::kMicrosecond);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();

    // The ratios the indexer is held to, timed again the same way (median).
    std::printf("\nratios (median of runs)\n%-24s %8s %10s %10s %8s %10s\n", "book", "size", "new ms", "raw ms",
                "new/raw", "plain/new");
    const auto printRatios = [](const QString &name, const QString &path, bool withPlain) {
        const double fast = secondsOf([&] { benchmark::DoNotOptimize(pagesIndexed(path)); }, 7);
        const double raw = secondsOf([&] { benchmark::DoNotOptimize(bytesRead(path)); }, 7);
        const double plain =
            withPlain ? secondsOf([&] { benchmark::DoNotOptimize(pagesIndexedPlainly(path)); }, 1) : 0;
        std::printf("%-24s %7lldK %10.3f %10.3f %8.2f %10s\n", qPrintable(name.left(24)), QFile(path).size() >> 10,
                    fast * 1e3, raw * 1e3, fast / raw,
                    plain > 0 ? qPrintable(QString::number(plain / fast, 'f', 0)) : "-");
    };
    for (int k = 0; k < kKinds; ++k) {
        for (qint64 bytes : {qint64(256 << 10), sizes[0], sizes[1], sizes[2]}) {
            printRatios(QLatin1String(kKindNames[k]), bookPath(Kind(k), bytes),
                        bytes <= (256 << 10) || (plainOn4MB && k == ShortLines && bytes == sizes[1]));
        }
    }
    for (const QByteArray &own : ownBooks) {
        const QString path = QString::fromLocal8Bit(own);
        if (QFileInfo(path).isFile())
            printRatios(QFileInfo(path).fileName(), path, false);
        else
            std::printf("%-24s not a file\n", own.constData());
    }
    benchmark::Shutdown();
    return 0;
}
