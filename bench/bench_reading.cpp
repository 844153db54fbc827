// The reading path: indexing a new book (detection and paging as the reader
// does them, the plain QTextStream reading, a raw read of the same file, a
// read and one decoding of it), books in other encodings, "library.db" of
// 10,000 books, showing one page, and searching a book.
#include "library/bookencoding.h"
#include "library/bookindex.h"
#include "library/streamindex.h"
#include "library/bookpages.h"
#include "library/booksearch.h"
#include "library/library.h"
#include "library/librarydb.h"
#include "library/matchsnippet.h"
#include "library/pagetext.h"

#include "common/qtcompat.h"

#include "benchclock.h"
#include "benchlibrary.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>
#include <QTextStream>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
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

// A book in another encoding than UTF-8, about `bytes` long: the sample's
// words on lines of 50 to 75 characters, a paragraph on one long line now
// and then; malformed UTF-8 is accented UTF-8 with a stray byte every 500.
struct LegacyBook {
    const char *name;     // the row's name
    const char *encoding; // what it is written in
    const char *sample;
};

const LegacyBook kLegacyBooks[] = {
    {"windows-1252", "windows-1252",
     "Un jour il \u00e9tait \u00e0 Digne et l'\u00e9v\u00eaque dit \u201cn\u2019est-ce pas\u201d \u2014 "
     "das Gl\u00f6ckchen hat gel\u00e4utet gewi\u00df "},
    {"iso-8859-15", "ISO-8859-15", "Le c\u0153ur de l'\u0153uvre co\u00fbte 20 \u20ac \u00e0 Paris l'\u00e9t\u00e9 dernier "},
    {"gb18030", "GB18030",
     "\u4ed6\u7ad9\u5728\u5c71\u9876\u4e0a\uff0c\u671b\u7740\u8fdc\u65b9\u7684\u57ce\u5e02\uff0c"
     "\u5fc3\u4e2d\u5145\u6ee1\u4e86\u5e0c\u671b\u3002"},
    {"big5", "Big5",
     "\u4ed6\u7ad9\u5728\u5c71\u9802\u4e0a\uff0c\u671b\u8457\u9060\u65b9\u7684\u57ce\u5e02\uff0c"
     "\u5fc3\u4e2d\u5145\u6eff\u4e86\u5e0c\u671b\u3002"},
    {"shift_jis", "Shift_JIS",
     "\u543e\u8f29\u306f\u732b\u3067\u3042\u308b\u3002\u540d\u524d\u306f\u307e\u3060\u7121\u3044"
     "\u3002\u30cb\u30e3\u30fc"},
    {"windows-1251", "windows-1251",
     "\u0412\u0441\u0435 \u0441\u0447\u0430\u0441\u0442\u043b\u0438\u0432\u044b\u0435 "
     "\u0441\u0435\u043c\u044c\u0438 \u043f\u043e\u0445\u043e\u0436\u0438 "},
    {"malformed-utf8", "UTF-8", "\u00e9t\u00e9 \u00e0 No\u00ebl d\u00e9j\u00e0 vu "},
};

QString legacyBookPath(const LegacyBook &book, qint64 bytes)
{
    static QMap<QString, QString> made;
    const QString name = QStringLiteral("%1-%2.txt").arg(QLatin1String(book.name)).arg(bytes);
    if (made.contains(name))
        return made.value(name);
    std::mt19937 rng(7);
    const QString sample = QString::fromUtf8(book.sample);
    QByteArray encoded;
    int at = 0, lines = 0;
    while (encoded.size() < bytes) {
        const int length = ++lines % 25 == 0 ? 600 + int(rng() % 600) : 50 + int(rng() % 26);
        QString line = lines % 700 == 0 ? QStringLiteral("CHAPTER %1 ").arg(lines / 700) : QString();
        while (line.size() < length)
            line += sample.at(at++ % sample.size());
        encoded += qtcompat::encodedWith(line + QLatin1Char('\n'), book.encoding);
        if (qstrcmp(book.name, "malformed-utf8") == 0 && lines % 8 == 0)
            encoded += char(0x80 + int(rng() % 0x80));
    }
    const QString path = folder().filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(encoded);
    made.insert(name, path);
    return path;
}

// Books to search: English prose with a few accented letters, curly quotes
// and dashes, "the" about one word in five; in UTF-8 and in Windows-1252.
const LegacyBook kSearchBooks[] = {
    {"prose-utf8", "UTF-8",
     "The whale rose; the sea was calm. Ahab\u2019s crew saw the white whale near the ship \u2014 "
     "caf\u00e9, na\u00efve, \u00e9t\u00e9 \u2014 and at the end of the day the men slept. "},
    {"prose-1252", "windows-1252",
     "The whale rose; the sea was calm. Ahab\u2019s crew saw the white whale near the ship \u2014 "
     "caf\u00e9, na\u00efve, \u00e9t\u00e9 \u2014 and at the end of the day the men slept. "},
};

// One indexing or reading of a file, as the reader and the ratio table do it:
// the encoding detected from the first bytes, then the pages.
int pagesIndexed(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return pageBook(file, detectFileEncoding(file)).pageOffsets.size() - 1;
}

// A read of the file and one decoding of the whole of it in its encoding,
// through the toolkit's codec.
qint64 unitsDecoded(const QString &path, const QByteArray &encoding)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return qtcompat::decodedWith(file.readAll(), encoding.constData()).size();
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

// Books of 0.2 to 2 MB, bookmarks in their first 300 pages.
QList<LibraryDbEntry> libraryOf(int books)
{
    return generatedLibrary(books, 1, 100, 899, 300);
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

// One page shown as the reader shows it: its bytes read from the file and
// decoded, with the pages before it that the reading goes on from.
void pageShown(benchmark::State &state, const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    const QByteArray encoding = detectFileEncoding(file);
    const BookIndex index = pageBook(file, encoding);
    const int last = index.pageOffsets.size() - 1;
    int page = 0;
    for (auto _ : state) {
        page = (page + 997) % last;
        const PageText shown = readBookPageInFile(file, encoding, index.pageOffsets, page);
        benchmark::DoNotOptimize(formatPage(shown.lines, page, last).size());
    }
}

// An open book, read and paged as the reader opens it: what a first search
// starts from.
struct OpenBook {
    QByteArray encoding;
    QList<int> pageOffsets;
};

OpenBook openBook(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    OpenBook book;
    book.encoding = detectFileEncoding(file);
    book.pageOffsets = pageBook(file, book.encoding).pageOffsets;
    return book;
}

// The searchable text of an open book: the file read again and decoded.
SearchableText searchableText(const QString &path, const OpenBook &book)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return SearchableText::fromBytes(file.readAll(), book.encoding, book.pageOffsets).value();
}

// The next page with a word the book does not hold: the whole text gone
// through, as for a word found only on the page before the one shown.
bool foundAbsentWord(const SearchableText &text)
{
    return BookSearch(text, QStringLiteral("narwhal")).find(text.pageCount() / 2, FindDirection::Next).found;
}

// Every "the" counted, by chunks as a window fills its list.
qsizetype theCount(const SearchableText &text)
{
    const BookSearch search(text, QStringLiteral("the"));
    qsizetype count = 0;
    for (MatchChunk chunk; !chunk.finished;) {
        chunk = search.findAll(chunk.next, 4096, qsizetype(1) << 22);
        count += chunk.matches.size();
    }
    return count;
}

void searchBuild(benchmark::State &state, const QString &path)
{
    const OpenBook book = openBook(path);
    for (auto _ : state)
        benchmark::DoNotOptimize(searchableText(path, book).size());
    state.SetBytesProcessed(state.iterations() * QFile(path).size());
}

void searchFind(benchmark::State &state, const QString &path)
{
    const SearchableText text = searchableText(path, openBook(path));
    for (auto _ : state)
        benchmark::DoNotOptimize(foundAbsentWord(text));
    state.SetBytesProcessed(state.iterations() * QFile(path).size());
}

void searchCount(benchmark::State &state, const QString &path)
{
    const SearchableText text = searchableText(path, openBook(path));
    qsizetype count = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(count = theCount(text));
    state.counters["matches"] = double(count);
    state.SetBytesProcessed(state.iterations() * QFile(path).size());
}

// The snippets of a list's first rows: a few words around each match.
void searchSnippets(benchmark::State &state, const QString &path)
{
    const SearchableText text = searchableText(path, openBook(path));
    const QVector<BookMatch> rows = BookSearch(text, QStringLiteral("the")).findAll(0, 4096, text.size()).matches;
    for (auto _ : state) {
        for (const BookMatch &row : rows)
            benchmark::DoNotOptimize(snippetAround(text.text(), row.start, row.end).text.size());
    }
    state.SetItemsProcessed(state.iterations() * rows.size());
}

// Opening a known book as the reader opens it: the previous one closed, the
// chosen file looked up in the library, the book read from its bookmark.
struct Opening {
    std::unique_ptr<library> books;
    QString location;
    QString title;
    _current_book record;
};

// A library in its own folder: `others` books (whose files do not exist)
// and then the book at `path`.
std::unique_ptr<Opening> openingIn(int others, const QString &path)
{
    auto opening = std::make_unique<Opening>();
    const QFileInfo book(path);
    opening->location = book.absolutePath() + QLatin1Char('/');
    opening->title = book.fileName();
    QList<LibraryDbEntry> entries = others > 0 ? libraryOf(others) : QList<LibraryDbEntry>();
    LibraryDbEntry entry;
    entry.title = opening->title;
    entry.location = opening->location;
    entry.bookmark = 3;
    entries.append(entry);
    const QString books = folder().filePath(QStringLiteral("opening-%1/").arg(others));
    QDir().mkpath(books);
    QFile file(books + libraryDbFileName());
    file.open(QIODevice::WriteOnly);
    file.write(formatLibraryDb(entries));
    file.close();
    opening->books = std::make_unique<library>(books);
    return opening;
}

void openKnownBook(Opening &opening)
{
    library &books = *opening.books;
    books.closeBook(&opening.record);
    opening.record.location = &opening.location;
    opening.record.title = &opening.title;
    const int known = books.findEntryForFile(opening.location, opening.title);
    books.loadbook(known, &opening.record);
}

// The opening of a 1 MB book, in a library of that book alone and in one of
// 10,000 books more: what a large library adds to every opening.
void printOpeningRatio()
{
    const QString path = bookPath(ShortLines, 1 << 20);
    const auto alone = openingIn(0, path);
    const auto among = openingIn(kLibraryBooks, path);
    openKnownBook(*alone);
    openKnownBook(*among);
    const double aloneSeconds = secondsOf([&] { openKnownBook(*alone); }, 31);
    const double amongSeconds = secondsOf([&] { openKnownBook(*among); }, 31);
    std::printf("\nopening a known 1 MB book (median of runs)\n%-26s %9s %9s %7s\n", "library", "ms", "/ alone", "floor");
    std::printf("%-26s %9.3f %9.2f %7s\n", "that book alone", aloneSeconds * 1e3, 1.0, "-");
    std::printf("%-26s %9.3f %9.2f %7.2f %s\n", "10,000 books more", amongSeconds * 1e3, amongSeconds / aloneSeconds,
                1.1, amongSeconds / aloneSeconds > 1.1 ? "over" : "");
}

struct Options {
    bool plainOn4MB = false;
    bool openingOnly = false;
    QList<QByteArray> ownBooks;
};

// --plain-4mb also times the plain reading of the 4 MB book of short lines,
// once: about three minutes. --book PATH, any number of times, adds a book
// of one's own to the ratio table. --opening-only prints the opening's table
// alone. They are taken out of the arguments.
Options takeOptions(int &argc, char **argv)
{
    Options options;
    for (int i = 1; i < argc;) {
        int taken = 0;
        if (std::strcmp(argv[i], "--plain-4mb") == 0) {
            options.plainOn4MB = true;
            taken = 1;
        } else if (std::strcmp(argv[i], "--opening-only") == 0) {
            options.openingOnly = true;
            taken = 1;
        } else if (std::strcmp(argv[i], "--book") == 0 && i + 1 < argc) {
            options.ownBooks.append(argv[i + 1]);
            taken = 2;
        }
        if (taken == 0) {
            ++i;
            continue;
        }
        std::copy(argv + i + taken, argv + argc, argv + i);
        argc -= taken;
    }
    return options;
}

const qint64 kSizes[] = {1 << 20, 4 << 20, 16 << 20};

void registerIndexing()
{
    for (int k = 0; k < kKinds; ++k) {
        const Kind kind = Kind(k);
        for (qint64 bytes : kSizes) {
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
    for (const LegacyBook &book : kLegacyBooks) {
        for (qint64 bytes : {qint64(4 << 20), qint64(16 << 20)}) {
            const QString path = legacyBookPath(book, bytes);
            benchmark::RegisterBenchmark(qPrintable(QStringLiteral("index_fast/%1/%2MB").arg(QLatin1String(book.name)).arg(bytes >> 20)),
                                         [path](benchmark::State &state) {
                                             for (auto _ : state)
                                                 benchmark::DoNotOptimize(pagesIndexed(path));
                                         })
                ->Unit(benchmark::kMillisecond);
        }
    }
}

void registerLibraryAndPages()
{
    benchmark::RegisterBenchmark("librarydb_format/10000", libraryDbFormat)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("librarydb_parse/10000", libraryDbParse)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("library_load/10000", libraryLoad)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("library_save/10000", librarySave)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("page_shown/utf8", pageShown, bookPath(MultiByte, 4 << 20))
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("page_shown/gb18030", pageShown, legacyBookPath(kLegacyBooks[2], 4 << 20))
        ->Unit(benchmark::kMicrosecond);
}

void registerSearch()
{
    for (const LegacyBook &book : kSearchBooks) {
        const QString path = legacyBookPath(book, 16 << 20);
        const QString suffix = QStringLiteral("%1/16MB").arg(QLatin1String(book.name));
        benchmark::RegisterBenchmark(qPrintable(QStringLiteral("search_build/") + suffix), searchBuild, path)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(qPrintable(QStringLiteral("search_find/") + suffix), searchFind, path)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(qPrintable(QStringLiteral("search_count/") + suffix), searchCount, path)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(qPrintable(QStringLiteral("search_snippets/") + suffix), searchSnippets, path)
            ->Unit(benchmark::kMillisecond);
    }
}

// One row of the ratio table: the opening of a new book against a raw read
// of the file and against a read and one decoding of it in the encoding it
// was detected in, in the thread's processor time (median of seven runs).
void printRatioRow(const QString &name, const QString &path, bool withPlain)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    const QByteArray encoding = detectFileEncoding(file);
    const double fast = secondsOf([&] { benchmark::DoNotOptimize(pagesIndexed(path)); }, 7);
    const double raw = secondsOf([&] { benchmark::DoNotOptimize(bytesRead(path)); }, 7);
    const double decode = secondsOf([&] { benchmark::DoNotOptimize(unitsDecoded(path, encoding)); }, 7);
    const double plain = withPlain ? secondsOf([&] { benchmark::DoNotOptimize(pagesIndexedPlainly(path)); }, 1) : 0;
    std::printf("%-26s %-13s %6lldK %9.3f %8.3f %9.3f %8.2f %8.2f %9s\n", qPrintable(name.left(26)),
                encoding.constData(), QFile(path).size() >> 10, fast * 1e3, raw * 1e3, decode * 1e3, fast / raw,
                fast / decode, plain > 0 ? qPrintable(QString::number(plain / fast, 'f', 0)) : "-");
}

void printIndexRatios(const Options &options)
{
    std::printf("\nratios (median of runs)\n%-26s %-13s %7s %9s %8s %9s %8s %8s %9s\n", "book", "encoding", "size",
                "new ms", "raw ms", "decode ms", "new/raw", "new/dec", "plain/new");
    const qint64 rowSizes[] = {64 << 10, 256 << 10, kSizes[0], kSizes[1], kSizes[2]};
    for (int k = 0; k < kKinds; ++k) {
        for (qint64 bytes : rowSizes) {
            printRatioRow(QLatin1String(kKindNames[k]), bookPath(Kind(k), bytes),
                          bytes <= (256 << 10) || (options.plainOn4MB && k == ShortLines && bytes == kSizes[1]));
        }
    }
    for (const LegacyBook &book : kLegacyBooks) {
        for (qint64 bytes : rowSizes)
            printRatioRow(QLatin1String(book.name), legacyBookPath(book, bytes), bytes <= (256 << 10));
    }
    for (const QByteArray &own : options.ownBooks) {
        const QString path = QString::fromLocal8Bit(own);
        if (QFileInfo(path).isFile())
            printRatioRow(QFileInfo(path).fileName(), path, false);
        else
            std::printf("%-26s not a file\n", own.constData());
    }
}

// The search against the same floor: the searchable text made from the file
// of an open book (read and decoded again), the next page with a word the
// book does not hold (the whole text gone through), every "the" counted by
// chunks; "first" is a search on a book not searched before, its text made
// first.
void printSearchRatios()
{
    std::printf("\nsearch ratios (median of runs)\n%-26s %-13s %7s %9s %9s %8s %8s %9s %9s %8s %8s %7s %8s\n", "book",
                "encoding", "size", "decode ms", "text ms", "find ms", "the ms", "1st find", "1st the", "find/dec",
                "the/dec", "text MB", "the");
    for (const LegacyBook &book : kSearchBooks) {
        for (qint64 bytes : {qint64(4 << 20), qint64(16 << 20)}) {
            const QString path = legacyBookPath(book, bytes);
            const OpenBook open = openBook(path);
            const SearchableText text = searchableText(path, open);
            const double decode = secondsOf([&] { benchmark::DoNotOptimize(unitsDecoded(path, open.encoding)); }, 7);
            const double made = secondsOf([&] { benchmark::DoNotOptimize(searchableText(path, open).size()); }, 7);
            const double find = secondsOf([&] { benchmark::DoNotOptimize(foundAbsentWord(text)); }, 7);
            const double count = secondsOf([&] { benchmark::DoNotOptimize(theCount(text)); }, 7);
            const double firstFind =
                secondsOf([&] { benchmark::DoNotOptimize(foundAbsentWord(searchableText(path, open))); }, 7);
            const double firstCount =
                secondsOf([&] { benchmark::DoNotOptimize(theCount(searchableText(path, open))); }, 7);
            std::printf("%-26s %-13s %6lldK %9.3f %9.3f %8.3f %8.3f %9.3f %9.3f %8.2f %8.2f %7.1f %8lld\n",
                        book.name, open.encoding.constData(), QFile(path).size() >> 10, decode * 1e3, made * 1e3,
                        find * 1e3, count * 1e3, firstFind * 1e3, firstCount * 1e3, firstFind / decode,
                        firstCount / decode, double(text.size()) * 2 / (1 << 20), qint64(theCount(text)));
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    const Options options = takeOptions(argc, argv);
    QCoreApplication app(argc, argv);
    registerIndexing();
    registerLibraryAndPages();
    registerSearch();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (!options.openingOnly)
        printIndexRatios(options);
    printOpeningRatio();
    if (!options.openingOnly)
        printSearchRatios();
    benchmark::Shutdown();
    return 0;
}
