/*
 * Estimates reading time in separate steps: page times are added up into a PagePace, the book's
 * own pace is blended with that of the other books into seconds per page, and a number of seconds
 * is worded for the reader. The pages left are counted independently of the pace; multiplying the
 * two is not done here. Apart from the scan of the statistics folder, the functions work on their
 * arguments alone.
 */
#include "stats/timeleft.h"

#include "common/textfile.h"
#include "stats/statsformats.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {
// The context of this file's texts.
struct TimeLeft {
    Q_DECLARE_TR_FUNCTIONS(TimeLeft)
};
} // namespace

void PagePace::addPage(double totalSeconds)
{
    if (!(totalSeconds > 0))
        return;
    ++timedPages;
    cappedSeconds += std::min(totalSeconds, kPageSecondsCap);
}

void PagePace::add(const PagePace &other)
{
    timedPages += other.timedPages;
    cappedSeconds += other.cappedSeconds;
}

double PagePace::mean() const
{
    return timedPages > 0 ? cappedSeconds / timedPages : 0.0;
}

PagePace paceOfPageTimes(const std::vector<std::vector<double>> &rows, int pages)
{
    PagePace pace;
    const int count = pages < 0 ? int(rows.size()) : std::min(pages, int(rows.size()));
    for (int page = 0; page < count; ++page) {
        const std::vector<double> &row = rows[page];
        pace.addPage(std::accumulate(row.begin(), row.end(), 0.0));
    }
    return pace;
}

PagePace priorPaceInFolder(const QString &statsFolder, const QString &titleKey)
{
    PagePace prior;
    const QFileInfoList files =
        QDir(statsFolder).entryInfoList({QStringLiteral("*.stat")}, QDir::Files | QDir::Readable, QDir::Name);
    for (const QFileInfo &file : files) {
        // completeBaseName() cuts only the last suffix, so a key with a dot of its own, such as
        // "dots.3", still matches "dots.3.stat".
        if (file.completeBaseName() == titleKey)
            continue;
        const Result<QString> text = readTextFile(file.filePath());
        if (!text)
            continue;
        // Every line is a page row; none goes to the lines past the table.
        const int lines = text->count(QLatin1Char('\n')) + 1;
        prior.add(paceOfPageTimes(parseStatDocument(*text, lines).rows));
    }
    return prior;
}

double secondsPerPage(const PagePace &book, const PagePace &prior)
{
    if (book.timedPages >= kPagesForOwnPace)
        return book.mean();
    const double priorSeconds = prior.timedPages > 0 ? prior.mean() : kDefaultPageSeconds;
    // With 4 timed pages of 200 s together and a prior of 75 s this gives (200 + 6 * 75) / 10 = 65
    // s. At 10 pages the formula equals the book's mean, so the estimate does not jump there.
    return (book.cappedSeconds + (kPagesForOwnPace - book.timedPages) * priorSeconds) / kPagesForOwnPace;
}

int chapterEndOf(const QList<int> &chapterPages, int page, int pageCount)
{
    // The search needs `chapterPages` in ascending order. A page that opens a chapter belongs to
    // it: with starts 0, 10 and 25, page 10 runs to 25.
    const auto next = std::upper_bound(chapterPages.begin(), chapterPages.end(), page);
    return next == chapterPages.end() ? pageCount : std::min(*next, pageCount);
}

PagesLeft pagesLeftOf(const QList<int> &chapterPages, int page, int pageCount)
{
    PagesLeft left;
    if (page >= pageCount)
        return left;
    page = std::max(page, 0);
    left.chapter = chapterEndOf(chapterPages, page, pageCount) - page;
    left.book = pageCount - page;
    return left;
}

QString durationText(double seconds)
{
    // Written as a negation so that NaN lands here as well.
    if (!(seconds >= 60))
        return TimeLeft::tr("less than 1 min");
    // Rounding comes before the split into hours, so 3599 s becomes 60 minutes and reads "1 h",
    // not "60 min".
    const long long minutes = std::llround(seconds / 60);
    if (minutes < 60)
        return TimeLeft::tr("%1 min").arg(minutes);
    if (minutes % 60 == 0)
        return TimeLeft::tr("%1 h").arg(minutes / 60);
    return TimeLeft::tr("%1 h %2 min").arg(minutes / 60).arg(minutes % 60);
}

QString timeLeftText(double seconds, TimeLeftIn where)
{
    const bool chapter = where == TimeLeftIn::Chapter;
    if (!(seconds > 0))
        return chapter ? TimeLeft::tr("nothing left in chapter") : TimeLeft::tr("nothing left in book");
    return (chapter ? TimeLeft::tr("%1 left in chapter") : TimeLeft::tr("%1 left in book")).arg(durationText(seconds));
}
