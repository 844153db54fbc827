// The sync transport's work on this side of the network: reading a WebDAV
// server's listing of a folder of many files, against a pass of the XML
// reader over the same bytes that builds nothing; and listing a plain sync
// folder (a hash of every file's bytes is its version), against reading
// those files.
#include "common/davxml.h"
#include "common/plainfolder.h"

#include "benchclock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

// A depth-1 listing of a folder of `files` files, as lighttpd writes it.
QByteArray listing(int files)
{
    // The root must declare ns0, as each getlastmodified below carries an ns0:dt attribute; a
    // namespace-aware reader such as QXmlStreamReader stops with an error at an undeclared prefix.
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<D:multistatus xmlns:D=\"DAV:\" "
                     "xmlns:ns0=\"urn:uuid:c2f41010-65b3-11d1-a29f-00aa00c14882/\">\n";
    // Entry 0 is the folder itself, which a depth-1 listing includes, so the loop runs to `files`
    // inclusive: 100 files give 101 responses.
    for (int i = 0; i <= files; ++i) {
        const bool folder = i == 0;
        // The entity tag varies with i: 1000000007 for entry 0, and for entry 4 5000000035 less
        // 4294967291, which is 705032744. The LL constants keep the product in 64 bits, as it
        // passes 32 bits from entry 4 on.
        xml += "<D:response><D:href>/dav/sync/" + (folder ? QByteArray() : "book-" + QByteArray::number(i) + ".notes") +
               "</D:href><D:propstat><D:prop><D:getetag>\"" + QByteArray::number(1000000007LL * (i + 1) % 4294967291LL) +
               "\"</D:getetag><D:getcontentlength>" + QByteArray::number(4096 + i) +
               "</D:getcontentlength><D:getlastmodified ns0:dt=\"dateTime.rfc1123\">Thu, 17 Dec 2026 05:10:46 "
               "GMT</D:getlastmodified><D:resourcetype>" + (folder ? "<D:collection/>" : "") +
               "</D:resourcetype></D:prop>\n<D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>\n";
    }
    return xml + "</D:multistatus>\n";
}

// The floor for reading a listing: every token is parsed and counted, and nothing is kept.
int tokensOf(const QByteArray &xml)
{
    QXmlStreamReader reader(xml);
    int tokens = 0;
    // atEnd() also turns true on a parse error, so malformed input ends the loop too, with a
    // smaller count.
    while (!reader.atEnd()) {
        reader.readNext();
        ++tokens;
    }
    return tokens;
}

// Made on first use and shared by all the plain folders; the static object removes the folder and
// its files when it is destroyed at exit.
QTemporaryDir &scratch()
{
    static QTemporaryDir dir;
    return dir;
}

// A plain sync folder of `files` files of `bytes` bytes, made once per size.
QString plainFolder(int files, int bytes)
{
    const QString path = scratch().filePath(QStringLiteral("%1x%2").arg(files).arg(bytes));
    // mkpath() also succeeds on a folder that exists, so the emptiness test is what keeps a second
    // call with the same count and size from writing the files again.
    if (QDir().mkpath(path) && QDir(path).isEmpty()) {
        for (int i = 0; i < files; ++i) {
            QFile file(path + QStringLiteral("/book-%1.notes").arg(i));
            file.open(QIODevice::WriteOnly);
            // One letter fills a whole file and comes round again after 26: files 0 and 26 hold
            // the same bytes under different names.
            file.write(QByteArray(bytes, char('a' + i % 26)));
        }
    }
    return path;
}

// The floor for listing a plain folder: the same files opened and read whole, one at a time, with
// no hashing.
qint64 bytesRead(const QString &folder)
{
    qint64 total = 0;
    const QStringList names = QDir(folder).entryList(QDir::Files);
    for (const QString &name : names) {
        QFile file(folder + QLatin1Char('/') + name);
        file.open(QIODevice::ReadOnly);
        total += file.readAll().size();
    }
    return total;
}

int listed(const QString &folder)
{
    PlainFolder plain(folder);
    const Result<QList<RemoteFile>> files = plain.list();
    // -1 marks a failed listing, apart from the 0 of an empty folder.
    return files ? files->size() : -1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int listings[] = {100, 1000};
    const QPair<int, int> folders[] = {{50, 4096}, {50, 256 * 1024}};
    for (int files : listings) {
        const QByteArray xml = listing(files);
        // The lambda holds its own copy of the bytes, since it runs only in
        // RunSpecifiedBenchmarks(), after this loop's `xml` is gone.
        benchmark::RegisterBenchmark(qPrintable(QStringLiteral("davxml_read/%1").arg(files)), [xml](benchmark::State &state) {
            for (auto _ : state)
                benchmark::DoNotOptimize(readMultistatus(xml).ok());
        })->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(qPrintable(QStringLiteral("xml_tokens/%1").arg(files)), [xml](benchmark::State &state) {
            for (auto _ : state)
                benchmark::DoNotOptimize(tokensOf(xml));
        })->Unit(benchmark::kMicrosecond);
    }
    for (const auto &size : folders) {
        // The files are written here, at registration, so no timed loop includes their making.
        const QString folder = plainFolder(size.first, size.second);
        const QString suffix = QStringLiteral("%1x%2K").arg(size.first).arg(size.second / 1024);
        benchmark::RegisterBenchmark(qPrintable(QStringLiteral("plain_list/") + suffix), [folder](benchmark::State &state) {
            for (auto _ : state)
                benchmark::DoNotOptimize(listed(folder));
        })->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(qPrintable(QStringLiteral("files_read/") + suffix), [folder](benchmark::State &state) {
            for (auto _ : state)
                benchmark::DoNotOptimize(bytesRead(folder));
        })->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();

    // Processor time of the thread, median of seven runs.
    std::printf("\nratios (median of runs)\n%-22s %10s %10s %8s\n", "work", "ms", "floor ms", "ratio");
    // This table is timed apart from the registered benchmarks, so it is printed whole whatever
    // filter the command line gave them.
    for (int files : listings) {
        const QByteArray xml = listing(files);
        const double read = secondsOf([&] { benchmark::DoNotOptimize(readMultistatus(xml).ok()); }, 7);
        const double floor = secondsOf([&] { benchmark::DoNotOptimize(tokensOf(xml)); }, 7);
        std::printf("%-22s %10.3f %10.3f %8.2f\n", qPrintable(QStringLiteral("listing of %1 files").arg(files)), read * 1e3,
                    floor * 1e3, read / floor);
    }
    for (const auto &size : folders) {
        // Finds the files written at registration and only returns their path.
        const QString folder = plainFolder(size.first, size.second);
        const double list = secondsOf([&] { benchmark::DoNotOptimize(listed(folder)); }, 7);
        const double floor = secondsOf([&] { benchmark::DoNotOptimize(bytesRead(folder)); }, 7);
        std::printf("%-22s %10.3f %10.3f %8.2f\n",
                    qPrintable(QStringLiteral("plain %1 x %2 KB").arg(size.first).arg(size.second / 1024)), list * 1e3,
                    floor * 1e3, list / floor);
    }
    benchmark::Shutdown();
    return 0;
}
