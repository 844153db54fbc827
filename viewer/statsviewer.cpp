#include "viewer/statsviewer.h"
#include "ui_statsviewer.h"

#include "common/folders.h"
#include "common/infobox.h"
#include "common/qtcompat.h"
#include "stats/clock.h"
#include "stats/statsformats.h"
#include "viewer/calendarview.h"
#include "viewer/plotgeometry.h"
#include "viewer/plotitems.h"
#include "viewer/readingexport.h"
#include "viewer/readingnow.h"
#include "viewer/readingsource.h"
#include "viewer/statsreaders.h"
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

statsviewer::statsviewer(QWidget *parent, ReadingSource *readingSource)
    : QWidget(parent), ui(new Ui::statsviewer), source(readingSource)
{
    {
        const qtcompat::QuietRemovedSignalSlots quiet(
            {QStringLiteral("on_titleBox_activated(QString)"), QStringLiteral("on_statsTypeBox_activated(QString)")});
        ui->setupUi(this);
    }
    // These slots take textActivated, which both versions have.
    qtcompat::undoBindingByName(ui->titleBox, SIGNAL(activated(QString)), this, SLOT(on_titleBox_activated(QString)));
    qtcompat::undoBindingByName(ui->statsTypeBox, SIGNAL(activated(QString)), this,
                                SLOT(on_statsTypeBox_activated(QString)));
    connect(ui->titleBox, &QComboBox::textActivated, this, &statsviewer::on_titleBox_activated);
    connect(ui->statsTypeBox, &QComboBox::textActivated, this, &statsviewer::on_statsTypeBox_activated);
    // Views of the viewer's own come after the specified types.
    summary = new SummaryView(this);
    summary->hide();
    ui->gridLayout->addWidget(summary, 3, 0, 5, 8);
    ui->statsTypeBox->addItem(SummaryView::itemText());
    // The items in the form's order; what an item shows never depends on
    // its text.
    const StatsType types[] = {StatsType::Overview, StatsType::Journal, StatsType::TimesPerPage,
                               StatsType::Ratings,  StatsType::Calendar, StatsType::Summary};
    for (int i = 0; i < ui->statsTypeBox->count() && i < int(std::size(types)); ++i)
        ui->statsTypeBox->setItemData(i, int(types[i]));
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

statsviewer::StatsType statsviewer::typeAt(int index) const
{
    return StatsType(ui->statsTypeBox->itemData(index).toInt());
}

bool statsviewer::bookChosen() const
{
    // The first item stands for "no book", whatever a book's key may read.
    return !currentTitle.isEmpty() && ui->titleBox->currentIndex() > 0;
}

QString statsviewer::logParser(QString titleKey)
{
    const Result<QStringList> lines = journalLinesShown(statsPath, titleKey, source);
    if (!lines)
        showError(tr("Missing journal.log!"));
    points.clear();
    valueViewText = tr("View Pages");
    keyViewText = tr("View Dates");
    lastRead = SeriesRead::Journal;
    ui->timesToggle->setText(keyViewText);
    const JournalSeries journal = journalSeriesOf(lines ? *lines : QStringList(), titleKey);
    points += journal.points;
    ui->statsTypeBox->setCurrentIndex(JournalType);
    return journal.range;
}

void statsviewer::statsParser(QString titleKey)
{
    const Result<QStringList> lines = statLinesShown(statsPath, titleKey, source);
    if (!lines)
        showError(tr("Missing %1").arg(titleKey + QStringLiteral(".stat")));
    valueViewText = tr("Page Times");
    keyViewText = tr("View Pages");
    lastRead = SeriesRead::PageTimes;
    ui->timesToggle->setText(valueViewText);
    points += pageTimeSeriesOf(lines ? *lines : QStringList(), points.size());
    ui->statsTypeBox->setCurrentIndex(TimesPerPageType);
}

void statsviewer::ratingParser(QString titleKey, bool withTitle)
{
    // Most books are never rated: a missing record is no error.
    const Result<QStringList> lines = readTextLines(statsPath + titleKey + QStringLiteral(".rating"));
    valueViewText = tr("Rate Given");
    keyViewText = tr("Rate Dates");
    lastRead = SeriesRead::Ratings;
    ui->timesToggle->setText(valueViewText);
    points += ratingSeriesOf(lines ? *lines : QStringList(), titleKey, withTitle);
    ui->statsTypeBox->setCurrentIndex(RatingsType);
}

QString statsviewer::appendLifeLog()
{
    const Result<QStringList> lines = journalLinesShown(statsPath, QString(), source);
    if (!lines)
        showError(tr("Missing journal.log!"));
    const LifeLog log = lifeLogOf(lines ? *lines : QStringList());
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
    const QString wording =
        averageWordingOf(lastRead, typeAt(ui->statsTypeBox->currentIndex()) == StatsType::Ratings);
    // The label belongs to the series on screen: no series, no figure (an
    // earlier series' figure would pass for this one's).
    ui->avg_1->setText(points.isEmpty() ? wording : averageTextOf(points, wording));
}

void statsviewer::on_titleBox_activated(const QString &arg1)
{
    points.clear();
    currentTitle = titleKeyOf(arg1);
    const QString range = logParser(currentTitle);
    showType(StatsType::Journal);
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
    // The item chosen is the current one; its data tells what it shows.
    Q_UNUSED(arg1)
    showType(typeAt(ui->statsTypeBox->currentIndex()));
}

void statsviewer::showType(StatsType type)
{
    // The summary and the calendar take the graph's place, which any other
    // type gives back.
    if (type == StatsType::Summary) {
        leaveCalendar();
        ui->graphicsView->hide();
        summary->show();
        // The finish date counts the visits the reader still holds.
        if (source)
            source->saveWaitingVisits();
        summary->showBook(bookChosen() ? ui->titleBox->currentText() : QString(), statsPath, source);
        return;
    }
    summary->hide();
    if (type == StatsType::Calendar) {
        showCalendar();
        return;
    }
    showPlot();
    points.clear();
    stretch = 0;
    int pointsRead = 0; // the overviews count as none
    if (!bookChosen()) {
        overview = true;
        // The type shown, which a reader may have set: not the one chosen.
        const StatsType shown = typeAt(ui->statsTypeBox->currentIndex());
        if (shown == StatsType::Overview) {
            // The pages by month, drawn below; the drawing on the way, with
            // the stretch of 0 that the next lines replace, is never seen.
            const QString header = appendLifeLog();
            generateUnseenGraph();
            ui->titleDateLabel->setText(header);
            ui->statsTypeBox->setCurrentIndex(OverviewType);
        } else if (shown == StatsType::Ratings) {
            generateLifeRatings();
        }
    } else {
        overview = false;
        readBookSeries(type);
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

void statsviewer::readBookSeries(StatsType type)
{
    switch (type) {
    case StatsType::Journal:
        logParser(currentTitle);
        break;
    case StatsType::TimesPerPage:
        statsParser(currentTitle);
        break;
    case StatsType::Ratings:
        ratingParser(currentTitle, false);
        break;
    case StatsType::Overview:
    case StatsType::Calendar:
    case StatsType::Summary:
        break;
    }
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
    const Result<std::map<QDate, qint64>> days = readingDaysNow(statsPath, book, source);
    // No database yet is no reading yet, not an error.
    if (!days && days.failure().cause != Failure::Cause::NotFound)
        showFailure(days.failure());
    const QString heading = book.isEmpty() ? tr("All books") : book;
    calendar->setDays(days ? *days : std::map<QDate, qint64>(), QDateTime::fromSecsSinceEpoch(Clock::now()).date(),
                      heading);
    // Shown or not (the window itself may be hidden): the calendar's own flag.
    if (calendar->isHidden())
        headingBeforeCalendar = ui->titleDateLabel->text();
    ui->titleDateLabel->setText(tr("Calendar | %1").arg(heading));
    ui->avg_1->setText(QString());
    ui->graphicsView->hide();
    calendar->show();
}

void statsviewer::showPlot()
{
    leaveCalendar();
    ui->graphicsView->show();
}

void statsviewer::leaveCalendar()
{
    if (calendar->isHidden())
        return;
    calendar->hide();
    ui->titleDateLabel->setText(headingBeforeCalendar);
}

void statsviewer::addExportMenu()
{
    exportButton = new QPushButton(tr("Export"), this);
    exportButton->setObjectName(QStringLiteral("exportButton"));
    exportButton->setMaximumWidth(95);
    auto *menu = new QMenu(exportButton);
    struct Item {
        ReadingExport kind;
        QString text;
        const char *name;
    };
    const Item items[] = {
        {ReadingExport::VisitsCsv, tr("Page Visits as CSV..."), "exportVisitsCsv"},
        {ReadingExport::VisitsJson, tr("Page Visits as JSON..."), "exportVisitsJson"},
        {ReadingExport::PeriodsCsv, tr("Reading Periods as CSV..."), "exportPeriodsCsv"},
        {ReadingExport::PeriodsJson, tr("Reading Periods as JSON..."), "exportPeriodsJson"},
        {ReadingExport::Notes, tr("Notes as Markdown..."), "exportNotes"},
        {ReadingExport::Database, tr("Copy of the Database..."), "exportDatabase"},
    };
    for (const Item &item : items) {
        QAction *action = menu->addAction(item.text);
        action->setObjectName(QLatin1String(item.name));
        const ReadingExport chosen = item.kind;
        connect(action, &QAction::triggered, this, [this, chosen]() { exportTo(chosen); });
    }
    exportButton->setMenu(menu);
    ui->gridLayout->addWidget(exportButton, 10, 8);
}

void statsviewer::addSyncItem(std::function<void(QWidget *parent)> open)
{
    QMenu *menu = exportButton->menu();
    menu->addSeparator();
    QAction *sync = menu->addAction(tr("Sync..."));
    sync->setObjectName(QStringLiteral("syncItem"));
    connect(sync, &QAction::triggered, this, [this, open]() { open(this); });
}

void statsviewer::exportTo(ReadingExport kind)
{
    const QString csv = tr("CSV files (*.csv)");
    const QString json = tr("JSON files (*.json)");
    QString caption;
    QString filter;
    switch (kind) {
    case ReadingExport::VisitsCsv: caption = tr("Export Page Visits"), filter = csv; break;
    case ReadingExport::VisitsJson: caption = tr("Export Page Visits"), filter = json; break;
    case ReadingExport::PeriodsCsv: caption = tr("Export Reading Periods"), filter = csv; break;
    case ReadingExport::PeriodsJson: caption = tr("Export Reading Periods"), filter = json; break;
    case ReadingExport::Notes: caption = tr("Export Notes"), filter = tr("Markdown files (*.md)"); break;
    case ReadingExport::Database:
        caption = tr("Export a Copy of the Database");
        filter = tr("SQLite databases (*.sqlite3 *.sqlite *.db)");
        break;
    }
    const QString path =
        QFileDialog::getSaveFileName(this, caption, QDir::home().filePath(suggestedExportName(kind)), filter);
    if (path.isEmpty())
        return;
    const ExportFolders folders{
        statsPath, searchFolderUpwards(searchStartFolder(), QStringLiteral("notes"), kNotesFolderTries).path};
    const Result<> exported = exportReading(kind, path, folders, source);
    if (!exported)
        showFailure(exported.failure());
}
