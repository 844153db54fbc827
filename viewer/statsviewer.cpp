#include "viewer/statsviewer.h"
#include "ui_statsviewer.h"

#include "common/folders.h"
#include "common/infobox.h"
#include "common/qtcompat.h"
#include "common/textfile.h"
#include "stats/clock.h"
#include "stats/statsformats.h"
#include "stats/readingcalendar.h"
#include "stats/statsexport.h"
#include "stats/visitdb.h"
#include "viewer/waitingvisits.h"
#include "viewer/calendarview.h"
#include "viewer/statsreaders.h"
#include "viewer/plotgeometry.h"
#include "viewer/plotitems.h"
#include "viewer/summaryview.h"

#include <QAction>
#include <QBrush>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QGraphicsPathItem>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QMenu>
#include <QPainterPath>
#include <QPen>
#include <QPixmap>
#include <QPushButton>
#include <QTransform>

#include <algorithm>

namespace {
const QString kJournalFile = QStringLiteral("journal.log");
const QString kCalendarType = QStringLiteral("Calendar");

enum TypeIndex { OverviewType = 0, JournalType = 1, TimesPerPageType = 2, RatingsType = 3 };

QFont labelFontOfPlot()
{
    QFont font;
    font.setPointSize(7);
    return font;
}

QPen penOfLine()
{
    QPen pen(Qt::red);
    pen.setWidth(2);
    return pen;
}

QString labelTextOf(const QPair<QString, int> &point, bool keys)
{
    return keys ? point.first : QString::number(point.second);
}

// The rectangle of the scene that generateGraph makes of these points: the
// union of its items' rectangles, without making them.
QRectF plotRectOf(const PlotGeometry &geometry, const StatsSeries &points, bool keys)
{
    const QFont font = labelFontOfPlot();
    QRectF bounds(geometry.originX - 3, geometry.originY - 3, 6, 6);
    qreal left = geometry.originX, right = left, top = geometry.originY, bottom = top;
    for (int i = 0; i < geometry.points.size(); ++i) {
        const PlotPosition &at = geometry.points.at(i);
        bounds |= PlotText::rectOf(labelTextOf(points.at(i), keys), font).translated(at.x, at.labelY);
        bounds |= QRectF(at.x - 3, at.y - 3, 6, 6);
        left = std::min(left, at.x);
        right = std::max(right, at.x);
        top = std::min(top, at.y);
        bottom = std::max(bottom, at.y);
    }
    const QRectF line(QPointF(left, top), QPointF(right, bottom));
    return bounds | PlotLine::rectOf(line, geometry.points.isEmpty(), penOfLine());
}
} // namespace

statsviewer::statsviewer(QWidget *parent) : QWidget(parent), ui(new Ui::statsviewer)
{
    {
        const qtcompat::QuietRemovedSignalSlots quiet(
            {QStringLiteral("on_titleBox_activated(QString)"), QStringLiteral("on_statsTypeBox_activated(QString)")});
        ui->setupUi(this);
    }
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    // Connecting by name bound these slots to the QString overload of
    // activated, which Qt 6 no longer has: they take textActivated instead.
    disconnect(ui->titleBox, SIGNAL(activated(QString)), this, SLOT(on_titleBox_activated(QString)));
    disconnect(ui->statsTypeBox, SIGNAL(activated(QString)), this, SLOT(on_statsTypeBox_activated(QString)));
#endif
    connect(ui->titleBox, &QComboBox::textActivated, this, &statsviewer::on_titleBox_activated);
    connect(ui->statsTypeBox, &QComboBox::textActivated, this, &statsviewer::on_statsTypeBox_activated);
    // Views of the viewer's own come after the specified types.
    summary = new SummaryView(this);
    summary->hide();
    ui->gridLayout->addWidget(summary, 3, 0, 5, 8);
    ui->statsTypeBox->addItem(SummaryView::itemText());
    // The opening plot is drawn before the window is shown: place the widgets
    // now, so that it is drawn for the view's real size, not a default one.
    // (Activating the layout would also raise the window's minimum size.)
    ui->gridLayout->setGeometry(rect());
    statsPath = searchFolderUpwards(searchStartFolder(), QStringLiteral("stats"), kViewerStatsFolderTries).path;
    showKeys = false;
    overview = false;
    currentTitle = QString();
    valueViewText = tr("View Pages");
    keyViewText = tr("View Dates");
    stretch = 1;
    calendar = new CalendarView(this);
    calendar->setObjectName(QStringLiteral("calendarView"));
    calendar->hide();
    ui->gridLayout->addWidget(calendar, 3, 0, 5, 8);
    addExportMenu();
    generateLifeLogGraph();
}

statsviewer::~statsviewer()
{
    // The view does not own its scene.
    delete ui->graphicsView->scene();
    delete ui;
}

void statsviewer::initTitle(QStringList titles)
{
    ui->titleBox->insertItems(ui->titleBox->count(), titles);
}

bool statsviewer::bookChosen() const
{
    // The first item stands for "no book", whatever a book's key may read.
    return !currentTitle.isEmpty() && ui->titleBox->currentIndex() > 0;
}

QString statsviewer::logParser(QString titleKey)
{
    bool opened = false;
    const QStringList lines = readTextLines(statsPath + kJournalFile, &opened);
    if (!opened)
        showError(tr("Missing journal.log!"));
    points.clear();
    valueViewText = tr("View Pages");
    keyViewText = tr("View Dates");
    ui->timesToggle->setText(keyViewText);
    const JournalSeries journal = journalSeriesOf(lines, titleKey);
    points += journal.points;
    ui->statsTypeBox->setCurrentIndex(JournalType);
    return journal.range;
}

void statsviewer::statsParser(QString titleKey)
{
    const QString fileName = titleKey + QStringLiteral(".stat");
    bool opened = false;
    const QStringList lines = readTextLines(statsPath + fileName, &opened);
    if (!opened)
        showError(tr("Missing %1").arg(fileName));
    valueViewText = tr("Page Times");
    keyViewText = tr("View Pages");
    ui->timesToggle->setText(valueViewText);
    points += pageTimeSeriesOf(lines, points.size());
    ui->statsTypeBox->setCurrentIndex(TimesPerPageType);
}

void statsviewer::ratingParser(QString titleKey, bool withTitle)
{
    // Most books are never rated: a missing record is no error.
    const QStringList lines = readTextLines(statsPath + titleKey + QStringLiteral(".rating"));
    valueViewText = tr("Rate Given");
    keyViewText = tr("Rate Dates");
    ui->timesToggle->setText(valueViewText);
    points += ratingSeriesOf(lines, titleKey, withTitle);
    ui->statsTypeBox->setCurrentIndex(RatingsType);
}

QString statsviewer::appendLifeLog()
{
    bool opened = false;
    const QStringList lines = readTextLines(statsPath + kJournalFile, &opened);
    if (!opened)
        showError(tr("Missing journal.log!"));
    const LifeLog log = lifeLogOf(lines);
    points += log.points;
    return log.header;
}

void statsviewer::generateLifeLogGraph()
{
    const QString header = appendLifeLog();
    generateGraph();
    ui->titleDateLabel->setText(header);
    ui->statsTypeBox->setCurrentIndex(OverviewType);
}

void statsviewer::generateLifeRatings()
{
    // Item 0 is "Title"; every other item is a book's file name.
    for (int i = 1; i < ui->titleBox->count(); ++i) {
        const QString fileName = ui->titleBox->itemText(i);
        if (!fileName.isEmpty())
            ratingParser(titleKeyOf(fileName), true);
    }
    ui->titleBox->setCurrentIndex(0);
}

void statsviewer::generateGraph()
{
    const int width = ui->graphicsView->width();
    const int height = ui->graphicsView->height();
    const PlotGeometry geometry = plotGeometryOf(points, width, height, stretch, overview);

    auto *scene = new QGraphicsScene();
    // A few items, each added once and never moved: no tree of them to build.
    scene->setItemIndexMethod(QGraphicsScene::NoIndex);
    const QFont labelFont = labelFontOfPlot();
    QPixmap marker(6, 6);
    marker.fill(Qt::blue);

    QPainterPath line(QPointF(geometry.originX, geometry.originY));
    line.reserve(geometry.points.size() + 1);
    scene->addPixmap(marker)->setPos(geometry.originX - 3, geometry.originY - 3);
    // Labels drawn as text items would draw them, without a document each.
    auto *marks = new PlotPoints(labelFont, marker);
    marks->reserve(geometry.points.size());
    for (int i = 0; i < geometry.points.size(); ++i) {
        const PlotPosition &at = geometry.points.at(i);
        marks->append(labelTextOf(points.at(i), showKeys), QPointF(at.x, at.labelY), QPointF(at.x - 3, at.y - 3));
        line.lineTo(at.x, at.y);
    }
    scene->addItem(marks);
    QRectF bounds(geometry.originX - 3, geometry.originY - 3, 6, 6);
    if (marks->count() > 0)
        bounds |= marks->boundingRect();
    auto *path = new PlotLine(line);
    path->setPen(penOfLine());
    path->setBrush(QBrush());
    scene->addItem(path);
    scene->setSceneRect(bounds | path->boundingRect());

    updateAvgVal();

    // The view owns no scene: the replaced one goes here.
    QGraphicsScene *previous = ui->graphicsView->scene();
    ui->graphicsView->setScene(scene);
    delete previous;
}

void statsviewer::generateUnseenGraph()
{
    // A drawing that another one replaces before anything is painted leaves
    // the view only its rectangle: the view centres the next scene where
    // this one's centre was. A scene of that rectangle and no items does the
    // same for a fraction of the cost.
    const PlotGeometry geometry =
        plotGeometryOf(points, ui->graphicsView->width(), ui->graphicsView->height(), stretch, overview);
    auto *scene = new QGraphicsScene(plotRectOf(geometry, points, showKeys));
    updateAvgVal();
    QGraphicsScene *previous = ui->graphicsView->scene();
    ui->graphicsView->setScene(scene);
    delete previous;
}

void statsviewer::generateSameGraph()
{
    // Drawing the series just drawn again would make a scene of the same
    // items and rectangle, which the view centres on the centre of the one it
    // replaces: its own. Passing through a scene of that rectangle and no
    // items moves the view alike and keeps the items.
    QGraphicsScene *shown = ui->graphicsView->scene();
    if (!shown) {
        generateGraph();
        return;
    }
    auto *stand = new QGraphicsScene(shown->sceneRect());
    updateAvgVal();
    ui->graphicsView->setScene(stand);
    ui->graphicsView->setScene(shown);
    delete stand;
}

void statsviewer::updateAvgVal()
{
    const QString wording = averageWordingOf(valueViewText, ui->statsTypeBox->currentText());
    // The label belongs to the series on screen: no series, no figure (an
    // earlier series' figure would pass for this one's).
    ui->avg_1->setText(points.isEmpty() ? wording : averageTextOf(points, wording));
}

void statsviewer::on_titleBox_activated(const QString &arg1)
{
    points.clear();
    currentTitle = titleKeyOf(arg1);
    const QString range = logParser(currentTitle);
    on_statsTypeBox_activated(QStringLiteral("Journal"));
    // The first item is no book, even when a book's key reads "Title" too.
    const QString shownRange = bookChosen() ? range : QString();
    QString shownTitle = currentTitle;
    shownTitle.replace(QLatin1Char('-'), QLatin1Char(' '));
    ui->titleDateLabel->setText(shownTitle + QStringLiteral(" | ") + shownRange);
    // The type choice has just drawn this very series with this very stretch.
    generateSameGraph();
}

void statsviewer::on_timesToggle_clicked()
{
    showKeys = !showKeys;
    generateGraph();
    ui->timesToggle->setText(showKeys ? valueViewText : keyViewText);
}

void statsviewer::on_statsTypeBox_activated(const QString &arg1)
{
    // The summary and the calendar take the graph's place, which any other
    // type gives back.
    if (arg1 == SummaryView::itemText()) {
        calendar->hide();
        ui->graphicsView->hide();
        summary->show();
        writeWaitingVisits();
        summary->showBook(bookChosen() ? ui->titleBox->currentText() : QString(), statsPath);
        return;
    }
    summary->hide();
    if (arg1.compare(kCalendarType, Qt::CaseInsensitive) == 0) {
        showCalendar();
        return;
    }
    showPlot();
    points.clear();
    stretch = 0;
    int pointsRead = 0; // the overviews count as none
    if (!bookChosen()) {
        overview = true;
        const QString type = ui->statsTypeBox->currentText();
        if (type.compare(QLatin1String("Overview"), Qt::CaseInsensitive) == 0) {
            // The pages by month, drawn below; the drawing on the way, with
            // the stretch of 0 that the next lines replace, is never seen.
            const QString header = appendLifeLog();
            generateUnseenGraph();
            ui->titleDateLabel->setText(header);
            ui->statsTypeBox->setCurrentIndex(OverviewType);
        }
        else if (type.compare(QLatin1String("Rating(s)"), Qt::CaseInsensitive) == 0)
            generateLifeRatings();
    } else {
        overview = false;
        if (arg1.compare(QLatin1String("Journal"), Qt::CaseInsensitive) == 0)
            logParser(currentTitle);
        else if (arg1.compare(QLatin1String("Times Per Page"), Qt::CaseInsensitive) == 0)
            statsParser(currentTitle);
        else if (arg1.compare(QLatin1String("Rating(s)"), Qt::CaseInsensitive) == 0)
            ratingParser(currentTitle, false);
        pointsRead = points.size();
    }
    stretch = stretchBoundOf(pointsRead);
    // Moving the slider redraws with the slider's own stretch, replacing at
    // once, unseen, the drawing with this one.
    QSlider *slider = ui->stretchSlider;
    if (qBound(slider->minimum(), stretch, slider->maximum()) == slider->value() || slider->signalsBlocked())
        generateGraph();
    else
        generateUnseenGraph();
    slider->setValue(stretch);
}

void statsviewer::on_zoomSlider_valueChanged(int value)
{
    const double scale = zoomScaleOf(value);
    ui->graphicsView->setTransform(QTransform::fromScale(scale, scale));
}

void statsviewer::on_stretchSlider_valueChanged(int value)
{
    stretch = stretchOfSlider(points.size(), value);
    generateGraph();
}

void statsviewer::showCalendar()
{
    // A chosen book gets its own calendar; otherwise all reading.
    const QString book = bookChosen() ? currentTitle : QString();
    writeWaitingVisits();
    Failure failure;
    const auto spans = readReadingSpans(statsPath + VisitDatabase::fileName(), book, &failure);
    if (!spans && QFile::exists(failure.file))
        showFailure(failure);
    const QString heading = book.isEmpty() ? tr("All books") : book;
    calendar->setDays(secondsPerDay(spans ? *spans : std::vector<ReadingSpan>()),
                      QDateTime::fromSecsSinceEpoch(Clock::now()).date(), heading);
    ui->titleDateLabel->setText(tr("Calendar | %1").arg(heading));
    ui->avg_1->setText(QString());
    ui->graphicsView->hide();
    calendar->show();
}

void statsviewer::showPlot()
{
    calendar->hide();
    ui->graphicsView->show();
}

void statsviewer::addExportMenu()
{
    exportButton = new QPushButton(tr("Export"), this);
    exportButton->setObjectName(QStringLiteral("exportButton"));
    exportButton->setMaximumWidth(95);
    auto *menu = new QMenu(exportButton);
    const std::pair<Export, QString> items[] = {
        {Export::VisitsCsv, tr("Page Visits as CSV...")},
        {Export::VisitsJson, tr("Page Visits as JSON...")},
        {Export::PeriodsCsv, tr("Reading Periods as CSV...")},
        {Export::PeriodsJson, tr("Reading Periods as JSON...")},
        {Export::Notes, tr("Notes as Markdown...")},
        {Export::Database, tr("Copy of the Database...")},
    };
    const char *names[] = {"exportVisitsCsv", "exportVisitsJson", "exportPeriodsCsv",
                           "exportPeriodsJson", "exportNotes", "exportDatabase"};
    int i = 0;
    for (const auto &[kind, text] : items) {
        QAction *action = menu->addAction(text);
        action->setObjectName(QLatin1String(names[i++]));
        const Export chosen = kind;
        connect(action, &QAction::triggered, this, [this, chosen]() { exportTo(chosen); });
    }
    exportButton->setMenu(menu);
    ui->gridLayout->addWidget(exportButton, 10, 8);
}

void statsviewer::exportTo(Export kind)
{
    struct Choice {
        QString caption;
        QString fileName;
        QString filter;
    };
    const QString csv = tr("CSV files (*.csv)");
    const QString json = tr("JSON files (*.json)");
    Choice choice;
    switch (kind) {
    case Export::VisitsCsv: choice = {tr("Export Page Visits"), QStringLiteral("quillmere-visits.csv"), csv}; break;
    case Export::VisitsJson: choice = {tr("Export Page Visits"), QStringLiteral("quillmere-visits.json"), json}; break;
    case Export::PeriodsCsv: choice = {tr("Export Reading Periods"), QStringLiteral("quillmere-periods.csv"), csv}; break;
    case Export::PeriodsJson:
        choice = {tr("Export Reading Periods"), QStringLiteral("quillmere-periods.json"), json};
        break;
    case Export::Notes:
        choice = {tr("Export Notes"), QStringLiteral("quillmere-notes.md"), tr("Markdown files (*.md)")};
        break;
    case Export::Database:
        choice = {tr("Export a Copy of the Database"), QStringLiteral("quillmere-statistics.sqlite3"),
                  tr("SQLite databases (*.sqlite3 *.sqlite *.db)")};
        break;
    }
    const QString path =
        QFileDialog::getSaveFileName(this, choice.caption, QDir::home().filePath(choice.fileName), choice.filter);
    if (path.isEmpty())
        return;

    const QString database = statsPath + VisitDatabase::fileName();
    writeWaitingVisits();
    Failure failure;
    bool done = false;
    if (kind == Export::VisitsCsv || kind == Export::VisitsJson) {
        if (const auto visits = readExportedVisits(database, &failure))
            done = writeExport(path, kind == Export::VisitsCsv ? visitsCsv(*visits) : visitsJson(*visits), &failure);
    } else if (kind == Export::PeriodsCsv || kind == Export::PeriodsJson) {
        QString journal, reason;
        if (!readTextFile(statsPath + kJournalFile, &journal, &reason)) {
            showError(tr("Missing journal.log!"));
            return;
        }
        const std::vector<ExportedPeriod> periods = periodsOfJournal(journal);
        done = writeExport(path, kind == Export::PeriodsCsv ? periodsCsv(periods) : periodsJson(periods), &failure);
    } else if (kind == Export::Notes) {
        const QString folder = searchFolderUpwards(searchStartFolder(), QStringLiteral("notes"), kNotesFolderTries).path;
        std::vector<NotesFile> files;
        const QFileInfoList found =
            QDir(folder).entryInfoList({QStringLiteral("*.notes")}, QDir::Files, QDir::Name | QDir::IgnoreCase);
        for (const QFileInfo &info : found) {
            QString text, reason;
            if (!readTextFile(info.filePath(), &text, &reason)) {
                failure = {tr("Reading the notes"), info.filePath(), reason, Failure::Shown::Operation, true};
                showFailure(failure);
                return;
            }
            files.push_back({info.completeBaseName(), text, info.lastModified().toSecsSinceEpoch()});
        }
        done = writeExport(path, notesMarkdown(files), &failure);
    } else {
        done = copyDatabase(database, path, &failure);
    }
    if (!done)
        showFailure(failure);
}
