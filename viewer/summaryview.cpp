#include "viewer/summaryview.h"

#include "common/folders.h"
#include "common/textfile.h"
#include "library/bookencoding.h"
#include "library/bookpages.h"
#include "library/encodingchoices.h"
#include "library/librarydb.h"
#include "stats/clock.h"
#include "stats/readingsummary.h"
#include "stats/statsformats.h"
#include "stats/timeleft.h"
#include "stats/visitdb.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QLocale>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <optional>

namespace {
// What the summary shows of a book, as text.
struct SummaryTexts {
    QString heading;
    QString timeRead;
    QString pagesRead;
    QString speed;
    QString timeLeft;
    QString finishDate;
};

QByteArray fileBytes(const QString &path, bool *read)
{
    QFile file(path);
    *read = file.open(QIODevice::ReadOnly);
    return *read ? file.readAll() : QByteArray();
}

// The book's entry in "library.db": its file name, letter case ignored.
std::optional<LibraryDbEntry> libraryEntryOf(const QString &booksFolder, const QString &fileName)
{
    bool read = false;
    const QByteArray text = fileBytes(booksFolder + libraryDbFileName(), &read);
    for (const LibraryDbEntry &entry : parseLibraryDb(text)) {
        if (entry.title.compare(fileName, Qt::CaseInsensitive) == 0)
            return entry;
    }
    return std::nullopt;
}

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
    const VisitDatabase::Opening opening = db.open(path, {}, VisitDatabase::Check::OnTheWay);
    if (opening != VisitDatabase::Opening::Opened)
        return std::nullopt;
    const auto books = db.books();
    if (!books)
        return std::nullopt;
    qint64 seconds = 0;
    for (const VisitDatabase::Book &stored : *books) {
        if (stored.title != titleKey)
            continue;
        const auto visits = db.visitsOf(stored.id);
        if (!visits)
            return std::nullopt;
        seconds += recentSecondsOf(*visits, now);
    }
    return seconds;
}

SummaryView::OpenBookSource &openBookSource()
{
    static SummaryView::OpenBookSource source;
    return source;
}

// The book as last saved: its entry in "library.db" (the bookmark, the
// chapters and pages), the encoding chosen for it and its ".stat" document.
std::optional<OpenBookFigures> savedFiguresOf(const QString &fileName, const QString &statsFolder,
                                              std::vector<std::vector<double>> *rows)
{
    // The page times as the recorder keeps them; a book never timed has none.
    QString document;
    readTextFile(statsFolder + titleKeyOf(fileName) + QStringLiteral(".stat"), &document, nullptr);
    const int rowCount = document.count(QLatin1Char('\n')) + 1;
    *rows = parseStatDocument(document, rowCount).rows;

    const QString booksFolder =
        searchFolderUpwards(searchStartFolder(), QStringLiteral("books"), kBooksFolderTries).path;
    const std::optional<LibraryDbEntry> entry = libraryEntryOf(booksFolder, fileName);
    if (!entry)
        return std::nullopt;
    OpenBookFigures figures;
    figures.filePath = entry->location + entry->title;
    bool choicesRead = false;
    const QByteArray choices = fileBytes(booksFolder + encodingChoicesFileName(), &choicesRead);
    figures.encoding = chosenEncoding(parseEncodingChoices(choices), entry->title);
    figures.page = entry->bookmark;
    figures.chapterPages = entry->chapterPages;
    figures.pageOffsets = entry->pageOffsets;
    return figures;
}

SummaryTexts summaryOf(const QString &fileName, const QString &statsFolder)
{
    SummaryTexts texts;
    const QString key = titleKeyOf(fileName);
    texts.heading = fileName;

    // The book open in the reader as it stands, else as last saved.
    std::vector<std::vector<double>> rows;
    std::optional<OpenBookFigures> book = openBookSource() ? openBookSource()(fileName) : std::nullopt;
    if (book)
        rows = book->pageTimes;
    else
        book = savedFiguresOf(fileName, statsFolder, &rows);
    const int pageCount = book ? int(book->pageOffsets.size()) - 1 : 0;
    // Without the book's page count, every row of the document but the last
    // (the empty page after the end) is a page; the row after the document's
    // final line feed is none.
    const int pages = book ? pageCount : int(rows.size()) - 2;

    const TimeRead read = timeReadOf(rows, pages);
    texts.timeRead = read.pages > 0 ? durationText(read.seconds) : SummaryView::tr("not read yet");
    texts.pagesRead = pageCount > 0 ? SummaryView::tr("%1 of %2").arg(read.pages).arg(pageCount)
                                    : QString::number(read.pages);

    // The speed needs the text of every timed page, paged as the reader
    // pages it.
    bool bookRead = false;
    const QByteArray bytes = book ? fileBytes(book->filePath, &bookRead) : QByteArray();
    if (read.pages == 0) {
        texts.speed = SummaryView::tr("no page timed yet");
    } else if (!bookRead) {
        texts.speed = SummaryView::tr("unknown: the book's file cannot be read");
    } else {
        // The encoding chosen for the book, else the one it is detected in.
        QByteArray encoding = book->encoding;
        if (encoding.isEmpty())
            encoding = detectEncoding(bytes.left(kDetectionSampleBytes), bytes.size() <= kDetectionSampleBytes);
        const QList<int> offsets = book->pageOffsets;
        const std::optional<double> perMinute = charactersPerMinuteOf(rows, pages, [&](int page) -> qint64 {
            qint64 characters = 0;
            for (const QString &line : readBookPage(bytes, encoding, offsets, page).lines)
                characters += line.toUcs4().size();
            return characters;
        });
        texts.speed = perMinute ? SummaryView::tr("%1 characters per minute").arg(qRound64(*perMinute))
                                : SummaryView::tr("no page timed yet");
    }

    if (!book || pageCount <= 0) {
        texts.timeLeft = SummaryView::tr("unknown: the book is not in the library");
        texts.finishDate = texts.timeLeft;
        return texts;
    }
    const double perPage = secondsPerPage(paceOfPageTimes(rows, pageCount), priorPaceInFolder(statsFolder, key));
    const PagesLeft left = pagesLeftOf(book->chapterPages, book->page, pageCount);
    texts.timeLeft = timeLeftText(left.chapter * perPage, TimeLeftIn::Chapter) + QLatin1Char('\n') +
                     timeLeftText(left.book * perPage, TimeLeftIn::Book);

    const qint64 now = Clock::now();
    const QDate today = QDateTime::fromSecsSinceEpoch(now).date();
    const double secondsLeft = left.book * perPage;
    const std::optional<qint64> recent = recentSecondsInDatabase(statsFolder, key, now);
    const std::optional<QDate> finish = finishDateOf(secondsLeft, recent.value_or(0), today);
    if (!(secondsLeft > 0))
        texts.finishDate = SummaryView::tr("finished");
    else if (!recent)
        texts.finishDate = SummaryView::tr("unknown: the reading statistics database cannot be read");
    else if (*recent <= 0)
        texts.finishDate = SummaryView::tr("none: not read in the last %1 days").arg(kPaceDays);
    else if (!finish)
        texts.finishDate = SummaryView::tr("none: beyond any calendar at the pace of the last %1 days").arg(kPaceDays);
    else
        texts.finishDate = SummaryView::tr("%1, at %2 a day (the last %3 days)")
                               .arg(QLocale::c().toString(*finish, QStringLiteral("ddd d MMM yyyy")),
                                    durationText(double(*recent) / kPaceDays))
                               .arg(kPaceDays);
    return texts;
}
} // namespace

SummaryView::SummaryView(QWidget *parent) : QScrollArea(parent)
{
    setObjectName(QStringLiteral("summaryView"));
    // The rows wrap and the area scrolls, so every size of the window reads.
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    heading = new QLabel(page);
    heading->setObjectName(QStringLiteral("summaryHeading"));
    heading->setWordWrap(true);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    column->addWidget(heading);
    form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    column->addLayout(form);
    column->addStretch(1);
    timeRead = addRow(tr("Time read"), QStringLiteral("summaryTimeRead"));
    pagesRead = addRow(tr("Pages read"), QStringLiteral("summaryPagesRead"));
    speed = addRow(tr("Reading speed"), QStringLiteral("summarySpeed"));
    timeLeft = addRow(tr("Time left"), QStringLiteral("summaryTimeLeft"));
    finishDate = addRow(tr("Finish date"), QStringLiteral("summaryFinishDate"));
    setWidget(page);
}

void SummaryView::resizeEvent(QResizeEvent *event)
{
    // Narrow, each caption stands above its value, which gets the whole
    // width; wide, beside it.
    constexpr int kWidthForTwoColumns = 360;
    form->setRowWrapPolicy(event->size().width() < kWidthForTwoColumns ? QFormLayout::WrapAllRows
                                                                       : QFormLayout::DontWrapRows);
    QScrollArea::resizeEvent(event);
}

void SummaryView::setOpenBookSource(OpenBookSource source)
{
    openBookSource() = std::move(source);
}

QString SummaryView::itemText()
{
    return tr("Summary");
}

QLabel *SummaryView::addRow(const QString &caption, const QString &name)
{
    auto *value = new QLabel;
    value->setObjectName(name);
    value->setWordWrap(true);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(caption, value);
    return value;
}

void SummaryView::showBook(const QString &fileName, const QString &statsFolder)
{
    const bool chosen = !fileName.isEmpty();
    for (int row = 0; row < form->rowCount(); ++row) {
        form->itemAt(row, QFormLayout::LabelRole)->widget()->setVisible(chosen);
        form->itemAt(row, QFormLayout::FieldRole)->widget()->setVisible(chosen);
    }
    if (!chosen) {
        heading->setText(tr("Choose a book in the title box to see its summary."));
        return;
    }
    const SummaryTexts texts = summaryOf(fileName, statsFolder);
    heading->setText(texts.heading);
    timeRead->setText(texts.timeRead);
    pagesRead->setText(texts.pagesRead);
    speed->setText(texts.speed);
    timeLeft->setText(texts.timeLeft);
    finishDate->setText(texts.finishDate);
}
