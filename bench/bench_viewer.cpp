// The statistics viewer on generated statistics folders: each graph with
// 5,000 points (drawn again, chosen from the type box, and one stretch-slider
// step), 20,000 ratings of all books, and opening the viewer over ten years
// of reading (about 11,000 journal lines), the reading calendar over the
// visits of those ten years (about 335,000, of 2,000 books) and a book's
// summary, and the pages read by month over 100,000 journal lines. Every
// iteration ends with the window painted, as the user would see it. Last, a
// table sets each of these against the time it must stay within.
#include "common/folders.h"
#include "library/bookpages.h"
#include "viewer/readingsource.h"
#include "viewer/summaryview.h"
#include "stats/statsformats.h"
#include "viewer/statsreaders.h"
#include "stats/visitdb.h"
#include "viewer/calendarview.h"
#include "viewer/statsviewer.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QGraphicsView>
#include <QSlider>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "benchclock.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace {
QStringList linesOf(const QString &path)
{
    const Result<QStringList> lines = readTextLines(path);
    return lines ? *lines : QStringList();
}


constexpr int kPoints = 5000;
constexpr int kRatingsPerBook = 125;
constexpr int kBooks = 160; // 20,000 ratings in all
constexpr int kVisitBooks = 2000;
constexpr int kLongJournal = 100000;
const QString kChronicle = QStringLiteral("Chronicle");

// With QUILLMERE_BENCH_KEEP set, the generated folders stay (their place is
// printed at the end), to be opened in the reader by hand.
QTemporaryDir &folder()
{
    static QTemporaryDir dir;
    if (qEnvironmentVariableIsSet("QUILLMERE_BENCH_KEEP"))
        dir.setAutoRemove(false);
    return dir;
}

void writeLines(const QString &path, const QStringList &lines)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    for (const QString &line : lines)
        file.write(line.toUtf8() + '\n');
}

QString bookName(int i)
{
    return QStringLiteral("Book%1").arg(i, 3, 10, QLatin1Char('0'));
}

// Ten years of reading: 11,000 reading periods, 5,000 of them of one book
// (whose ".stat" has 5,000 pages and whose ".rating" 5,000 ratings), the
// rest spread over 40 books, each of which has 125 ratings; 120 more books
// are only rated.
QString tenYearsFolder()
{
    static QString made;
    if (!made.isEmpty())
        return made;
    const QString root = folder().filePath(QStringLiteral("ten-years"));
    QDir().mkpath(root + QStringLiteral("/stats"));
    const QString stats = root + QStringLiteral("/stats/");
    const time_t first = 1451606400; // 1 January 2016
    const time_t span = time_t(3650) * 86400;
    const int lines = 11000;
    QStringList journal;
    for (int i = 0; i < lines; ++i) {
        const time_t start = first + span * i / lines;
        JournalEntry entry;
        entry.key = i % 11 < 5 ? kChronicle : bookName(i % 40);
        entry.start = timeText(start);
        entry.end = timeText(start + 1800);
        entry.pages = 1 + (i * 7) % 60;
        journal << formatJournalLine(entry);
    }
    writeLines(stats + QStringLiteral("journal.log"), journal);

    QStringList pages, ratings;
    for (int i = 0; i < kPoints; ++i) {
        pages << QStringLiteral("%1,%2,0,").arg(5 + (i * 37) % 200).arg((i * 13) % 40);
        ratings << formatRatingLine(first + time_t(i) * 60000, 1 + i % 5).trimmed();
    }
    writeLines(stats + kChronicle + QStringLiteral(".stat"), pages);
    writeLines(stats + kChronicle + QStringLiteral(".rating"), ratings);
    for (int b = 0; b < kBooks; ++b) {
        QStringList bookRatings;
        for (int i = 0; i < kRatingsPerBook; ++i)
            bookRatings << formatRatingLine(first + time_t(b * kRatingsPerBook + i) * 3600, 1 + (b + i) % 5).trimmed();
        writeLines(stats + bookName(b) + QStringLiteral(".rating"), bookRatings);
    }
    made = root;
    return root;
}

// The visit database of the ten years: every reading period of the journal
// read page by page, its pages sharing its half hour; the periods that are
// not the Chronicle's go to 1,999 books in turn. Made on first use.
int tenYearsOfVisits()
{
    static int count = -1;
    if (count >= 0)
        return count;
    const QString root = tenYearsFolder();
    const time_t first = 1451606400;
    const time_t span = time_t(3650) * 86400;
    const int lines = 11000;
    std::map<QString, std::vector<PageVisit>> visits;
    count = 0;
    for (int i = 0; i < lines; ++i) {
        const time_t start = first + span * i / lines;
        const QString key = i % 11 < 5 ? kChronicle : bookName(i % (kVisitBooks - 1));
        const int pages = 1 + (i * 7) % 60;
        std::vector<PageVisit> &book = visits[key];
        for (int p = 0; p < pages; ++p)
            book.push_back({int(book.size() % kPoints), qint64(start + p * (1800 / pages)), 1800 / pages});
        count += pages;
    }
    VisitDatabase db;
    const Result<VisitDatabase::Opening> opening =
        db.open(root + QStringLiteral("/stats/") + VisitDatabase::fileName());
    if (!opening || *opening != VisitDatabase::Opening::Created)
        qFatal("cannot make the visit database: %s",
               qPrintable(opening ? QStringLiteral("it was there already") : opening.failure().reason));
    for (const auto &[key, bookVisits] : visits) {
        const Result<qint64> id = db.bookIdOf(key, QString(), kPoints, first);
        const Result<> added = id ? db.addVisits(*id, kPoints, bookVisits) : Result<>(id.failure());
        if (!added)
            qFatal("cannot fill the visit database: %s", qPrintable(added.failure().reason));
    }
    return count;
}

// A journal of 5,000 months, two reading periods each: 5,000 points in the
// pages read by month.
QString monthsFolder()
{
    const QString root = folder().filePath(QStringLiteral("months"));
    QDir().mkpath(root + QStringLiteral("/stats"));
    static const char *const names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    QStringList journal;
    for (int m = 0; m < kPoints; ++m) {
        const QString month = QLatin1String(names[m % 12]);
        const int year = 1600 + m / 12;
        for (int day = 3; day <= 4; ++day) {
            JournalEntry entry;
            entry.key = bookName(m % 40);
            entry.start = QStringLiteral("Mon %1  %2 10:00:00 %3").arg(month).arg(day).arg(year);
            entry.end = QStringLiteral("Mon %1  %2 11:00:00 %3").arg(month).arg(day).arg(year);
            entry.pages = 1 + (m * 3 + day) % 90;
            journal << formatJournalLine(entry);
        }
    }
    writeLines(root + QStringLiteral("/stats/journal.log"), journal);
    return root;
}

// Ten years of 100,000 reading periods, about 27 a day, of 40 books: 120
// months in the pages read by month.
QString longJournalFolder()
{
    static QString made;
    if (!made.isEmpty())
        return made;
    const QString root = folder().filePath(QStringLiteral("long-journal"));
    QDir().mkpath(root + QStringLiteral("/stats"));
    const time_t first = 1451606400;
    const time_t span = time_t(3650) * 86400;
    QStringList journal;
    journal.reserve(kLongJournal);
    for (int i = 0; i < kLongJournal; ++i) {
        const time_t start = first + span * i / kLongJournal;
        JournalEntry entry;
        entry.key = bookName(i % 40);
        entry.start = timeText(start);
        entry.end = timeText(start + 600);
        entry.pages = 1 + (i * 7) % 20;
        journal << formatJournalLine(entry);
    }
    writeLines(root + QStringLiteral("/stats/journal.log"), journal);
    made = root;
    return root;
}

// What the reader tells the statistics window of the Chronicle: a book of
// 400 pages in the library. No book is open.
class BenchReading : public ReadingSource
{
public:
    BenchReading()
    {
        QString text;
        for (int line = 0; line < 400 * 33; ++line)
            text += QStringLiteral("%1 the sea was calm and the whale rose near the ship at the end of day\n")
                        .arg(line % 700 == 0 ? QStringLiteral("CHAPTER") : QStringLiteral("and"));
        chronicle.filePath = folder().filePath(kChronicle + QStringLiteral(".txt"));
        QFile file(chronicle.filePath);
        if (!file.open(QIODevice::ReadWrite) || file.write(text.toUtf8()) < 0)
            qFatal("cannot write %s", qPrintable(chronicle.filePath));
        chronicle.encoding = "UTF-8";
        const BookIndex index = pageBook(file, chronicle.encoding);
        chronicle.pageOffsets = index.pageOffsets;
        chronicle.chapterPages = index.chapterPages;
        chronicle.page = 120;
    }
    std::optional<BookFigures> figuresOf(const QString &fileName) const override
    {
        if (fileName.compare(kChronicle + QStringLiteral(".txt"), Qt::CaseInsensitive) == 0)
            return chronicle;
        return std::nullopt;
    }

private:
    BookFigures chronicle;
};

BenchReading &benchReading()
{
    static BenchReading reading;
    return reading;
}

QStringList bookTitles(int books)
{
    QStringList titles;
    for (int b = 0; b < books; ++b)
        titles << bookName(b) + QStringLiteral(".txt");
    return titles;
}

// Counts the paintings of the plot, to show that every iteration paints.
class PaintCounter : public QObject
{
public:
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// A shown viewer on a stats folder, with the given titles in its title box.
struct OpenViewer {
    std::unique_ptr<statsviewer> viewer;
    QGraphicsView *view = nullptr;
    PaintCounter counter;

    OpenViewer(const QString &root, const QStringList &titles, ReadingSource *source = nullptr)
    {
        setSearchStartFolderForTesting(root);
        viewer = std::make_unique<statsviewer>(nullptr, source);
        viewer->initTitle(titles);
        viewer->show();
        view = viewer->findChild<QGraphicsView *>(QStringLiteral("graphicsView"));
        view->viewport()->installEventFilter(&counter);
        settle();
    }
    ~OpenViewer() { view->viewport()->removeEventFilter(&counter); }

    // The event loop's turn after a user's action: queued scene updates, then
    // the painting.
    void settle()
    {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    void choose(const char *boxName, const QString &text)
    {
        auto *box = viewer->findChild<QComboBox *>(QLatin1String(boxName));
        box->setCurrentIndex(box->findText(text));
        QMetaObject::invokeMethod(box, "textActivated", Q_ARG(QString, text));
        settle();
    }
    QSlider *stretchSlider() const { return viewer->findChild<QSlider *>(QStringLiteral("stretchSlider")); }
};

enum View { Journal, TimesPerPage, Ratings, PagesByMonth, AllRatings };
const char *const kViewNames[] = {"journal", "times_per_page", "ratings", "pages_by_month", "all_ratings"};

// A viewer showing the view, `ratings` being the number of ratings of all
// books for AllRatings.
std::unique_ptr<OpenViewer> viewerShowing(View view, int ratings = kPoints)
{
    static const QString tenYears = tenYearsFolder();
    static const QString months = monthsFolder();
    std::unique_ptr<OpenViewer> open;
    switch (view) {
    case Journal:
    case TimesPerPage:
    case Ratings:
        open = std::make_unique<OpenViewer>(tenYears, QStringList{kChronicle + QStringLiteral(".txt")});
        open->choose("titleBox", kChronicle + QStringLiteral(".txt"));
        if (view == TimesPerPage)
            open->choose("statsTypeBox", QStringLiteral("Times Per Page"));
        else if (view == Ratings)
            open->choose("statsTypeBox", QStringLiteral("Rating(s)"));
        break;
    case PagesByMonth:
        open = std::make_unique<OpenViewer>(months, QStringList());
        break;
    case AllRatings:
        open = std::make_unique<OpenViewer>(tenYears, bookTitles(ratings / kRatingsPerBook));
        open->choose("statsTypeBox", QStringLiteral("Rating(s)"));
        break;
    }
    return open;
}

const char *typeOf(View view)
{
    switch (view) {
    case Journal:
        return "Journal";
    case TimesPerPage:
        return "Times Per Page";
    case PagesByMonth:
        return "Overview";
    case Ratings:
    case AllRatings:
        break;
    }
    return "Rating(s)";
}

void finish(benchmark::State &state, const OpenViewer &open, int paintsBefore, int expectedPoints)
{
    if (open.viewer->points.size() != expectedPoints)
        state.SkipWithError("unexpected number of points");
    state.counters["points"] = open.viewer->points.size();
    state.counters["paints"] =
        benchmark::Counter(open.counter.paints - paintsBefore, benchmark::Counter::kAvgIterations);
}

// The plot drawn again from the series on display, and painted.
void drawAgain(benchmark::State &state, View view, int ratings)
{
    const auto open = viewerShowing(view, ratings);
    const int paints = open->counter.paints;
    qint64 building = 0, painting = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        open->viewer->generateGraph();
        building += clock.nsecsElapsed();
        open->settle();
        painting += clock.nsecsElapsed();
    }
    painting -= building;
    finish(state, *open, paints, view == AllRatings ? ratings : kPoints);
    // Wall time in milliseconds of the scene's making and of the event loop's
    // turn that paints it.
    state.counters["build_ms"] = benchmark::Counter(building / 1e6, benchmark::Counter::kAvgIterations);
    state.counters["paint_ms"] = benchmark::Counter(painting / 1e6, benchmark::Counter::kAvgIterations);
}

// The view chosen from the type box: the file read, the plot drawn, the
// stretch slider moved, the window painted.
void chooseType(benchmark::State &state, View view, int ratings)
{
    const auto open = viewerShowing(view, ratings);
    const int paints = open->counter.paints;
    for (auto _ : state)
        open->choose("statsTypeBox", QLatin1String(typeOf(view)));
    finish(state, *open, paints, view == AllRatings ? ratings : kPoints);
}

// One step of the stretch slider, back and forth.
void stretchStep(benchmark::State &state, View view)
{
    const auto open = viewerShowing(view);
    QSlider *slider = open->stretchSlider();
    const int paints = open->counter.paints;
    int value = 4;
    for (auto _ : state) {
        value = value == 4 ? 5 : 4;
        slider->setValue(value);
        open->settle();
    }
    finish(state, *open, paints, kPoints);
}

// The files read into a series, without the window: what the readers and the
// builders cost apart from the drawing.
void readSeries(benchmark::State &state, View view)
{
    static const QString tenYears = tenYearsFolder() + QStringLiteral("/stats/");
    static const QString months = monthsFolder() + QStringLiteral("/stats/");
    int points = 0;
    for (auto _ : state) {
        switch (view) {
        case Journal:
            points = journalSeriesOf(linesOf(tenYears + QStringLiteral("journal.log")), kChronicle).points.size();
            break;
        case TimesPerPage:
            points = pageTimeSeriesOf(linesOf(tenYears + kChronicle + QStringLiteral(".stat")), 0).size();
            break;
        case Ratings:
            points = ratingSeriesOf(linesOf(tenYears + kChronicle + QStringLiteral(".rating")), kChronicle, false)
                         .size();
            break;
        case PagesByMonth:
            points = lifeLogOf(linesOf(months + QStringLiteral("journal.log"))).points.size();
            break;
        case AllRatings:
            points = 0;
            for (int b = 0; b < kPoints / kRatingsPerBook; ++b)
                points += ratingSeriesOf(linesOf(tenYears + bookName(b) + QStringLiteral(".rating")), bookName(b),
                                         true)
                              .size();
            break;
        }
    }
    state.counters["points"] = points;
}

// The viewer opened over ten years of reading, as the reader window opens
// it: the journal read, the pages by month drawn, the window shown and
// painted. Closing it is not timed.
void openTenYears(benchmark::State &state)
{
    const QString root = tenYearsFolder();
    QStringList titles = bookTitles(40);
    titles.prepend(kChronicle + QStringLiteral(".txt"));
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        auto open = std::make_unique<OpenViewer>(root, titles);
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
        state.counters["points"] = open->viewer->points.size();
    }
}

// The reading calendar chosen from the type box over ten years of visits:
// the database read, the days added up, the streaks and totals found, the
// window painted.
void chooseCalendar(benchmark::State &state)
{
    const int visits = tenYearsOfVisits();
    OpenViewer open(tenYearsFolder(), QStringList());
    auto *calendar = open.viewer->calendarView();
    PaintCounter counter;
    calendar->installEventFilter(&counter);
    for (auto _ : state) {
        open.choose("statsTypeBox", QStringLiteral("Overview"));
        QElapsedTimer clock;
        clock.start();
        open.choose("statsTypeBox", QStringLiteral("Calendar"));
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
    }
    calendar->removeEventFilter(&counter);
    if (!calendar->isVisible() || !calendar->streakText().contains(QLatin1String("Longest streak")))
        state.SkipWithError("the calendar is not shown");
    state.counters["visits"] = visits;
    state.counters["paints"] = benchmark::Counter(counter.paints, benchmark::Counter::kAvgIterations);
}

// The statistics window opened over the ten years, then the calendar of all
// reading, then the summary of the Chronicle: each painted.
void openCalendarSummary()
{
    QStringList titles = bookTitles(40);
    titles.prepend(kChronicle + QStringLiteral(".txt"));
    OpenViewer open(tenYearsFolder(), titles, &benchReading());
    open.choose("statsTypeBox", QStringLiteral("Calendar"));
    open.choose("titleBox", kChronicle + QStringLiteral(".txt"));
    open.choose("statsTypeBox", SummaryView::itemText());
}

void openToSummary(benchmark::State &state)
{
    tenYearsOfVisits();
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        openCalendarSummary();
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
    }
}

// The pages read by month over 100,000 journal lines, chosen again.
void chooseLongOverview(benchmark::State &state)
{
    OpenViewer open(longJournalFolder(), QStringList());
    for (auto _ : state)
        open.choose("statsTypeBox", QStringLiteral("Overview"));
    state.counters["points"] = open.viewer->points.size();
}

struct Times {
    double cpu = 0; // the thread's processor time, ms
    double wall = 0; // ms
};

// The medians of `runs` runs of `work`.
Times medianTimes(const std::function<void()> &work, int runs)
{
    std::vector<double> cpu, wall;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer clock;
        clock.start();
        const qint64 start = threadNanoseconds();
        work();
        cpu.push_back((threadNanoseconds() - start) / 1e6);
        wall.push_back(clock.nsecsElapsed() / 1e6);
    }
    std::sort(cpu.begin(), cpu.end());
    std::sort(wall.begin(), wall.end());
    return {cpu[cpu.size() / 2], wall[wall.size() / 2]};
}

void printBound(const char *name, const Times &times, double bound)
{
    std::printf("%-46s %8.1f %8.1f %7.0f %7.2f %s\n", name, times.cpu, times.wall, bound, times.cpu / bound,
                times.cpu > bound ? "over" : "");
}

// Each view against the time it must stay within: the window's opening with
// the calendar and a summary, and the pages by month of a long journal,
// within 100 ms; a graph of 5,000 points drawn again within a frame.
void printBounds()
{
    tenYearsOfVisits();
    std::printf("\n%-46s %8s %8s %7s %7s\n", "median of 7 runs", "cpu ms", "wall ms", "bound", "/ bound");
    printBound("open, calendar and summary, ten years", medianTimes(openCalendarSummary, 7), 100);
    {
        OpenViewer open(longJournalFolder(), QStringList());
        printBound("pages by month, 100,000 journal lines",
                   medianTimes([&] { open.choose("statsTypeBox", QStringLiteral("Overview")); }, 7), 100);
    }
    {
        // Once synced, the visits no journal line holds are looked for too:
        // the journal read again, and one pass over the 335,000 visits.
        const QString syncState = tenYearsFolder() + QStringLiteral("/stats/sync.state");
        QFile(syncState).open(QIODevice::WriteOnly);
        OpenViewer open(tenYearsFolder(), QStringList());
        printBound("pages by month, ten years, synced",
                   medianTimes([&] { open.choose("statsTypeBox", QStringLiteral("Overview")); }, 7), 100);
        QFile::remove(syncState);
    }
    for (int v = Journal; v <= AllRatings; ++v) {
        const auto open = viewerShowing(View(v));
        const std::string name = std::string("draw again, ") + kViewNames[v] + ", 5,000 points";
        printBound(name.c_str(), medianTimes([&] {
                       open->viewer->generateGraph();
                       open->settle();
                   }, 7),
                   16);
    }
}

} // namespace

int main(int argc, char **argv)
{
    // Widgets without a display; set before the application reads it.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The offscreen platform's notice at every window shown.
    static const QtMessageHandler defaultHandler = qInstallMessageHandler(nullptr);
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &message) {
        if (!message.contains(QLatin1String("propagateSizeHints")))
            defaultHandler(type, context, message);
    });
    QApplication app(argc, argv);

    for (int v = Journal; v <= AllRatings; ++v) {
        const View view = View(v);
        const std::string name = kViewNames[v];
        benchmark::RegisterBenchmark(("draw/" + name + "/5000").c_str(), drawAgain, view, kPoints)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("choose/" + name + "/5000").c_str(), chooseType, view, kPoints)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("read/" + name + "/5000").c_str(), readSeries, view)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("stretch_step/" + name + "/5000").c_str(), stretchStep, view)
            ->Unit(benchmark::kMillisecond);
    }
    const int allRatings = kBooks * kRatingsPerBook;
    benchmark::RegisterBenchmark("draw/all_ratings/20000", drawAgain, AllRatings, allRatings)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("choose/all_ratings/20000", chooseType, AllRatings, allRatings)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("open_viewer/ten_years", openTenYears)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime();

    benchmark::RegisterBenchmark("choose/calendar/ten_years", chooseCalendar)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime();
    benchmark::RegisterBenchmark("open_to_summary/ten_years", openToSummary)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime();
    benchmark::RegisterBenchmark("choose/pages_by_month/100000_lines", chooseLongOverview)
        ->Unit(benchmark::kMillisecond);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    printBounds();
    if (qEnvironmentVariableIsSet("QUILLMERE_BENCH_KEEP"))
        std::printf("generated folders kept in %s\n", qPrintable(folder().path()));
    benchmark::Shutdown();
    return 0;
}
