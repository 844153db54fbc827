#include "viewer/summarymodel.h"

#include "common/textfile.h"
#include "library/bookencoding.h"
#include "library/bookpages.h"
#include "stats/clock.h"
#include "stats/readingsummary.h"
#include "stats/statsformats.h"
#include "stats/timeleft.h"
#include "stats/visitdb.h"
#include "viewer/readingsource.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QLocale>

#include <optional>

namespace {
// The context of the summary's texts.
struct SummaryModel {
    Q_DECLARE_TR_FUNCTIONS(SummaryModel)
};

// The seconds read of the book in the last days, over every book of the
// visit database with its title key (they share its ".stat" document);
// nothing when the database cannot be read.
std::optional<qint64> recentSecondsInDatabase(const QString &statsFolder, const QString &titleKey, qint64 now)
{
    const QString path = statsFolder + VisitDatabase::fileName();
    // The viewer never makes the database: the reader does, with its history.
    if (!QFileInfo::exists(path))
        return std::nullopt;
    VisitDatabase db;
    const Result<VisitDatabase::Opening> opening = db.open(path, {}, VisitDatabase::Check::OnTheWay);
    if (!opening || *opening != VisitDatabase::Opening::Opened)
        return std::nullopt;
    // The sum is asked of SQLite: reading all visits of the book, or all
    // books with their totals, took most of the summary's time over a
    // history of years.
    const Result<qint64> seconds = db.secondsBetween(titleKey, now - qint64(kPaceDays) * 24 * 60 * 60, now);
    if (!seconds)
        return std::nullopt;
    return *seconds;
}

// The page times of the book: the reader's, for the open book, which count
// this reading; else its ".stat" document (none for a book never timed).
std::vector<std::vector<double>> pageTimesOf(const QString &fileName, const QString &statsFolder,
                                             const ReadingSource *source)
{
    const std::optional<OpenReading> open = source ? source->openReading() : std::nullopt;
    if (open && open->fileName.compare(fileName, Qt::CaseInsensitive) == 0)
        return open->pageTimes;
    const Result<QString> document = readTextFile(statsFolder + titleKeyOf(fileName) + QStringLiteral(".stat"));
    const QString text = document ? *document : QString();
    return parseStatDocument(text, int(text.count(QLatin1Char('\n'))) + 1).rows;
}

QString speedText(const TimeRead &read, const std::vector<std::vector<double>> &rows, int pages,
                  const std::optional<BookFigures> &book)
{
    if (read.pages == 0)
        return SummaryModel::tr("no page timed yet");
    const Result<QByteArray> bytes = book ? readWholeFile(book->filePath) : Result<QByteArray>(Failure{});
    if (!bytes)
        return SummaryModel::tr("unknown: the book's file cannot be read");
    // The speed needs the text of every timed page, paged as the reader
    // pages it, in the encoding chosen for the book or else detected.
    QByteArray encoding = book->encoding;
    if (encoding.isEmpty())
        encoding = detectEncoding(bytes->left(kDetectionSampleBytes), bytes->size() <= kDetectionSampleBytes);
    const std::optional<double> perMinute = charactersPerMinuteOf(rows, pages, [&](int page) -> qint64 {
        qint64 characters = 0;
        for (const QString &line : readBookPage(*bytes, encoding, book->pageOffsets, page).lines)
            characters += line.toUcs4().size();
        return characters;
    });
    return perMinute ? SummaryModel::tr("%1 characters per minute").arg(qRound64(*perMinute))
                     : SummaryModel::tr("no page timed yet");
}

QString finishDateText(double secondsLeft, const QString &statsFolder, const QString &key)
{
    if (!(secondsLeft > 0))
        return SummaryModel::tr("finished");
    const qint64 now = Clock::now();
    const QDate today = QDateTime::fromSecsSinceEpoch(now).date();
    const std::optional<qint64> recent = recentSecondsInDatabase(statsFolder, key, now);
    if (!recent)
        return SummaryModel::tr("unknown: the reading statistics database cannot be read");
    if (*recent <= 0)
        return SummaryModel::tr("none: not read in the last %1 days").arg(kPaceDays);
    const std::optional<QDate> finish = finishDateOf(secondsLeft, *recent, today);
    if (!finish)
        return SummaryModel::tr("none: beyond any calendar at the pace of the last %1 days").arg(kPaceDays);
    return SummaryModel::tr("%1, at %2 a day (the last %3 days)")
        .arg(QLocale::c().toString(*finish, QStringLiteral("ddd d MMM yyyy")),
             durationText(double(*recent) / kPaceDays))
        .arg(kPaceDays);
}
} // namespace

SummaryTexts summaryOf(const QString &fileName, const QString &statsFolder, const ReadingSource *source)
{
    SummaryTexts texts;
    const QString key = titleKeyOf(fileName);
    texts.heading = fileName;

    const std::vector<std::vector<double>> rows = pageTimesOf(fileName, statsFolder, source);
    const std::optional<BookFigures> book = source ? source->figuresOf(fileName) : std::nullopt;
    const int pageCount = book ? int(book->pageOffsets.size()) - 1 : 0;
    // Without the book's page count, every row of the document but the last
    // (the empty page after the end) is a page; the row after the document's
    // final line feed is none.
    const int pages = book ? pageCount : int(rows.size()) - 2;

    const TimeRead read = timeReadOf(rows, pages);
    texts.timeRead = read.pages > 0 ? durationText(read.seconds) : SummaryModel::tr("not read yet");
    texts.pagesRead = pageCount > 0 ? SummaryModel::tr("%1 of %2").arg(read.pages).arg(pageCount)
                                    : QString::number(read.pages);
    texts.speed = speedText(read, rows, pages, book);

    if (!book || pageCount <= 0) {
        texts.timeLeft = SummaryModel::tr("unknown: the book is not in the library");
        texts.finishDate = texts.timeLeft;
        return texts;
    }
    const double perPage = secondsPerPage(paceOfPageTimes(rows, pageCount), priorPaceInFolder(statsFolder, key));
    const PagesLeft left = pagesLeftOf(book->chapterPages, book->page, pageCount);
    texts.timeLeft = timeLeftText(left.chapter * perPage, TimeLeftIn::Chapter) + QLatin1Char('\n') +
                     timeLeftText(left.book * perPage, TimeLeftIn::Book);
    texts.finishDate = finishDateText(left.book * perPage, statsFolder, key);
    return texts;
}
