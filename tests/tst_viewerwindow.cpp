/*
 * Tests the statistics window from outside: files are written into a test folder, a statsviewer is
 * built on them, its boxes, sliders and button are worked, and the points, texts and scene are
 * compared. The folder and its files must be in place before the viewer is built, because the
 * constructor looks for the folder and draws the first graph. The helpers at the top take a scene
 * apart or paint it into an image, so that a plot can be checked by coordinates or pixel by pixel
 * against plain text items. The later tests add the visit database, a fixed clock and a library,
 * for the summary view and for reading done on other devices.
 */
#include "common/folders.h"
#include "library/librarydb.h"
#include "stats/clock.h"
#include "stats/historyimport.h"
#include "stats/visitdb.h"
#include "stats/statsformats.h"
#include "testsupport.h"
#include "viewer/plotitems.h"
#include "viewer/readingsource.h"
#include "viewer/statsviewer.h"
#include "visitsupport.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QGraphicsPathItem>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QGraphicsView>
#include <QPainter>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QtTest>

using Points = QVector<QPair<QString, int>>;

namespace {
// The day of the month is padded to two characters, hence the two spaces before the 1. The viewer
// hands these texts on as they are, so expected strings must keep the padding.
const QString kStart = QStringLiteral("Sun Jun  1 09:05:00 2014");
const QString kEnd = QStringLiteral("Sun Jun  1 09:40:12 2014");

// One journal line: key, start, end and page count, joined by a comma and a space. The end is kEnd
// whatever the start, which is why headers built from these lines end in kEnd. The space after the
// comma stays in the viewer's point keys, so the tests expect keys such as " Sun Jun  1 09:05:00
// 2014".
QString journalLine(const QString &key, const QString &start, int pages)
{
    return key + ", " + start + ", " + kEnd + ", " + QString::number(pages);
}

// A marker's position is its top left corner in the scene. The pixmap is 6 by 6, so the point it
// marks lies 3 to the right and 3 down.
struct MarkerPart {
    QPointF pos;
    QPixmap pixmap;
};
struct LabelPart {
    QString text;
    QPointF pos;
    QFont font;
};
// What the scene shows, in the order it is drawn: its markers, its labels
// and its line, wherever the scene keeps them.
struct SceneParts {
    // The origin's marker comes first, so the marker of point i is at i + 1 while its label is at
    // i.
    QVector<MarkerPart> markers;
    QVector<LabelPart> labels;
    // Borrowed from the scene, unlike the markers and labels, which are copies. They dangle once
    // the viewer redraws, since a redraw deletes the old scene.
    QVector<QGraphicsPathItem *> paths;
};

// Flattens a scene into lists. The ascending order has to be asked for, as items() gives the
// topmost item first by default, and the tests count on the origin marker leading. An item of some
// other kind is passed over without a failure here; addAsTextItems is the stricter one.
SceneParts partsOf(QGraphicsScene *scene)
{
    SceneParts parts;
    for (QGraphicsItem *item : scene->items(Qt::AscendingOrder)) {
        if (auto *marker = dynamic_cast<QGraphicsPixmapItem *>(item)) {
            parts.markers.append({marker->pos(), marker->pixmap()});
        } else if (auto *points = dynamic_cast<PlotPoints *>(item)) {
            // A PlotPoints item holds many labels and markers at positions relative to itself, so
            // its own position is added to get scene coordinates.
            for (int i = 0; i < points->count(); ++i) {
                parts.labels.append({points->textAt(i), points->pos() + points->labelAt(i), points->font()});
                parts.markers.append({points->pos() + points->markerAt(i), points->marker()});
            }
        } else if (auto *path = dynamic_cast<QGraphicsPathItem *>(item)) {
            parts.paths.append(path);
        }
    }
    return parts;
}

// The part `area` of a scene on white, pixel for pixel.
QImage imageOf(QGraphicsScene &scene, const QRectF &area)
{
    // The size is rounded to whole pixels, so callers pass areas of whole width and height. Source
    // and target are then equally large and the scene is painted at scale 1, with no resampling to
    // blur a comparison. The fill is needed because a new QImage has undefined contents.
    QImage image(area.size().toSize(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    scene.render(&painter, QRectF(QPointF(0, 0), area.size()), area, Qt::IgnoreAspectRatio);
    return image;
}

// The plot as the viewer drew it before its points were one item: each
// label a text item of the same text, font and position, each marker a
// pixmap item, in the same order; the line copied.
void addAsTextItems(QGraphicsScene &from, QGraphicsScene &to)
{
    // Ascending order again, so that overlapping items are stacked in the copy as in the original.
    // A failing QCOMPARE or QFAIL in here leaves this helper alone: the test is marked failed but
    // its caller runs on with a partly filled scene.
    for (QGraphicsItem *item : from.items(Qt::AscendingOrder)) {
        if (auto *points = dynamic_cast<PlotPoints *>(item)) {
            for (int i = 0; i < points->count(); ++i) {
                // Label first, then marker, point by point: where they overlap, a marker covers
                // its own label and a later label covers an earlier marker. Adding all the labels
                // first would change those pixels.
                to.addText(points->textAt(i), points->font())->setPos(points->pos() + points->labelAt(i));
                to.addPixmap(points->marker())->setPos(points->pos() + points->markerAt(i));
            }
        } else if (auto *marker = dynamic_cast<QGraphicsPixmapItem *>(item)) {
            to.addPixmap(marker->pixmap())->setPos(marker->pos());
        } else if (auto *path = dynamic_cast<QGraphicsPathItem *>(item)) {
            QCOMPARE(path->type(), int(QGraphicsPathItem::Type));
            to.addPath(path->path(), path->pen(), path->brush())->setPos(path->pos());
        } else {
            QFAIL("an item of another kind");
        }
    }
}

// Finds a widget by its object name and type. The result is null if either does not fit, and most
// callers use it at once, so the name must be exactly the one the window gives the widget.
template <typename T> T *child(const statsviewer &viewer, const char *name)
{
    return viewer.findChild<T *>(QString::fromLatin1(name));
}
} // namespace

// Qt Test runs the private slots in the order declared here and feeds a test the rows of the slot
// with the same name plus _data. A helper declared among them would be run as a test, which is why
// the helpers are free functions.
class ViewerWindowTest : public QObject
{
    Q_OBJECT
private slots:
    void widgetsSitInTheirCellsWithTheirLimits_data();
    void widgetsSitInTheirCellsWithTheirLimits();
    void textsItemsSlidersAndInitialState();
    void statsFolderIsSoughtFiveLevelsUp_data();
    void statsFolderIsSoughtFiveLevelsUp();
    void opensOnThePagesReadByMonth();
    void sceneOfThePlot_data();
    void sceneOfThePlot();
    void labelsDrawAsTextItems_data();
    void labelsDrawAsTextItems();
    void plotLooksAsWithTextItems_data();
    void plotLooksAsWithTextItems();
    void emptySeriesShowsNoFigure();
    void averageOfNothingReadsZero();
    void choosingABookThenItsPageTimesAndTheStretchSlider();
    void firstTitleItemIsNoBookWhateverItSays_data();
    void firstTitleItemIsNoBookWhateverItSays();
    void typeChoicesThatReadNothing_data();
    void typeChoicesThatReadNothing();
    void lifeRatingsFollowTheTitleBox();
    void toggleSwitchesLabelsAndCaption();
    void zoomReplacesTheTransform();
    void replacedScenesAndClosedWindowsAreReleased();
    void summaryOfTheChosenBook();
    void readingElsewhereJoinsTheGraphs();
};

void ViewerWindowTest::widgetsSitInTheirCellsWithTheirLimits_data()
{
    QTest::addColumn<QString>("name");
    // The four numbers of a cell are row, column, row span and column span, in the order
    // getItemPosition returns them.
    QTest::addColumn<QList<int>>("cell");
    QTest::addColumn<QSize>("minimum");
    QTest::addColumn<QSize>("maximum");
    // Qt's largest widget size, which a widget reports when no maximum was set. A row with it in
    // one direction says that direction is unlimited.
    const int most = 16777215;
    QTest::newRow("titleBox") << "titleBox" << QList<int>{3, 8, 1, 1} << QSize(0, 0) << QSize(95, most);
    QTest::newRow("statsTypeBox") << "statsTypeBox" << QList<int>{4, 8, 1, 1} << QSize(0, 0) << QSize(95, most);
    QTest::newRow("timesToggle") << "timesToggle" << QList<int>{5, 8, 1, 1} << QSize(0, 0) << QSize(95, most);
    QTest::newRow("zoomSlider") << "zoomSlider" << QList<int>{6, 8, 1, 1} << QSize(0, 0) << QSize(most, most);
    QTest::newRow("titleDateLabel") << "titleDateLabel" << QList<int>{0, 0, 1, 1} << QSize(500, 0) << QSize(500, 16);
    QTest::newRow("label") << "label" << QList<int>{10, 0, 1, 1} << QSize(0, 0) << QSize(250, 17);
    QTest::newRow("graphicsView") << "graphicsView" << QList<int>{3, 0, 5, 8} << QSize(0, 0) << QSize(most, most);
    QTest::newRow("avg_1") << "avg_1" << QList<int>{10, 1, 1, 1} << QSize(200, 0) << QSize(180, most);
    QTest::newRow("stretchSlider") << "stretchSlider" << QList<int>{10, 2, 1, 4} << QSize(140, 0) << QSize(most, most);
}

void ViewerWindowTest::widgetsSitInTheirCellsWithTheirLimits()
{
    QFETCH(QString, name);
    QFETCH(QList<int>, cell);
    QFETCH(QSize, minimum);
    QFETCH(QSize, maximum);
    TestLayout layout;
    DialogAnswerer boxes;
    statsviewer viewer;
    auto *grid = viewer.findChild<QGridLayout *>("gridLayout");
    QVERIFY(grid);
    QCOMPARE(viewer.layout(), grid);
    auto *widget = viewer.findChild<QWidget *>(name);
    QVERIFY(widget);
    QCOMPARE(widget->parentWidget(), &viewer);
    // The -1 values survive if the widget is in the window but not in the grid: indexOf then gives
    // -1 and getItemPosition writes nothing, so the comparison fails with a readable result.
    int row = -1, column = -1, rowSpan = -1, columnSpan = -1;
    grid->getItemPosition(grid->indexOf(widget), &row, &column, &rowSpan, &columnSpan);
    QCOMPARE((QList<int>{row, column, rowSpan, columnSpan}), cell);
    QCOMPARE(widget->minimumSize(), minimum);
    QCOMPARE(widget->maximumSize(), maximum);
}

void ViewerWindowTest::textsItemsSlidersAndInitialState()
{
    TestLayout layout;
    layout.writeFile("stats/journal.log", QByteArray());
    DialogAnswerer boxes;
    // Must exist before the viewer, because connectSlotsByName would warn while the window is
    // being constructed.
    const WarningRecorder log;
    statsviewer viewer;
    // No slot reported unconnected, under Qt 6 either, whose combo boxes
    // lack the QString signal of the two activated slots.
    QCOMPARE(log.warnings().filter("connectSlotsByName"), QStringList());
    QCOMPARE(viewer.objectName(), QStringLiteral("statsviewer"));
    QCOMPARE(viewer.windowTitle(), QStringLiteral("Quillmere Statistics"));
    QCOMPARE(viewer.size(), QSize(750, 600));
    QCOMPARE(viewer.minimumSize(), QSize(180, 0));
    QVERIFY(!viewer.testAttribute(Qt::WA_DeleteOnClose)); // the opener decides

    auto *titles = child<QComboBox>(viewer, "titleBox");
    QCOMPARE(titles->count(), 1);
    QCOMPARE(titles->itemText(0), QStringLiteral("Title"));
    auto *types = child<QComboBox>(viewer, "statsTypeBox");
    QStringList typeItems;
    for (int i = 0; i < types->count(); ++i)
        typeItems << types->itemText(i);
    // The specified types, then the viewer's own.
    QCOMPARE(typeItems, (QStringList{"Overview", "Journal", "Times Per Page", "Rating(s)", "Calendar", "Summary"}));
    QCOMPARE(types->currentIndex(), 0);
    QCOMPARE(child<QPushButton>(viewer, "timesToggle")->text(), QStringLiteral("View Dates"));
    QCOMPARE(child<QLabel>(viewer, "label")->text(), QStringLiteral("Quillmere Statisics Alpha v0.1"));
    QCOMPARE(child<QLabel>(viewer, "avg_1")->text(), QStringLiteral("Avg Pages Visited: 0"));

    auto *zoom = child<QSlider>(viewer, "zoomSlider");
    QCOMPARE(zoom->orientation(), Qt::Vertical);
    QCOMPARE(zoom->value(), 80);
    QCOMPARE((QPair<int, int>(zoom->minimum(), zoom->maximum())), (QPair<int, int>(0, 99)));
    auto *stretchSlider = child<QSlider>(viewer, "stretchSlider");
    QCOMPARE(stretchSlider->orientation(), Qt::Horizontal);
    QCOMPARE(stretchSlider->value(), 5);
    QCOMPARE((QPair<int, int>(stretchSlider->minimum(), stretchSlider->maximum())), (QPair<int, int>(1, 10)));
    QCOMPARE(stretchSlider->pageStep(), 2);
    // The slider positions of the form ran no slot.
    QVERIFY(child<QGraphicsView>(viewer, "graphicsView")->transform().isIdentity());
    // The slider stands at 5 and the factor is still 1, and the view has no scale although the
    // zoom slider at 80 stands for 1.01. Both take effect when a slider is moved, not when it is
    // set up.
    QCOMPARE(viewer.stretchFactor(), 1);

    QVERIFY(!viewer.showsKeys());
    // Still false although the type box shows "Overview" and the opening graph is the monthly one.
    // It turns true when "Overview" is chosen without a book, as sceneOfThePlot does.
    QVERIFY(!viewer.isOverview());
    QCOMPARE(viewer.titleKey(), QString());
    QCOMPARE(viewer.valueCaption(), QStringLiteral("View Pages"));
    QCOMPARE(viewer.keyCaption(), QStringLiteral("View Dates"));
    QVERIFY(boxes.seen().isEmpty());

    // Successive calls append: two titles, none, then one more give four items with "Title" in
    // front. The current item must stay at 0, so that filling the box chooses no book.
    viewer.initTitle({"Emma.txt", "Moby Dick.txt"});
    viewer.initTitle({});
    viewer.initTitle({"Dracula.txt"});
    QStringList titleItems;
    for (int i = 0; i < titles->count(); ++i)
        titleItems << titles->itemText(i);
    QCOMPARE(titleItems, (QStringList{"Title", "Emma.txt", "Moby Dick.txt", "Dracula.txt"}));
    QCOMPARE(titles->currentIndex(), 0);
}

void ViewerWindowTest::statsFolderIsSoughtFiveLevelsUp_data()
{
    QTest::addColumn<int>("levelsAbove");
    QTest::addColumn<bool>("found");
    QTest::newRow("beside the program") << 0 << true;
    QTest::newRow("five levels up") << 5 << true;
    QTest::newRow("six levels up is too far") << 6 << false;
}

// Builds a chain of seven folders, d1 to d7, starts the search in d7 and puts the stats folder a
// given number of levels above. Five levels up is d2, which is still searched; six is d1, which is
// not.
void ViewerWindowTest::statsFolderIsSoughtFiveLevelsUp()
{
    QFETCH(int, levelsAbove);
    QFETCH(bool, found);
    TestLayout layout(QStringList{});
    QString start = layout.root();
    for (int i = 1; i <= 7; ++i)
        start += QStringLiteral("/d%1").arg(i);
    QDir().mkpath(start);
    QDir statsParent(start);
    for (int i = 0; i < levelsAbove; ++i)
        statsParent.cdUp();
    QVERIFY(statsParent.mkdir("stats"));
    // An empty journal is enough for the folder to be accepted, without an error box.
    QFile journal(statsParent.absoluteFilePath("stats/journal.log"));
    QVERIFY(journal.open(QIODevice::WriteOnly));
    journal.close();
    // Has to be set before the viewer is built, as the constructor does the search and the result
    // is read right after it.
    setSearchStartFolderForTesting(start);
    DialogAnswerer boxes;
    statsviewer viewer;
    if (found) {
        QCOMPARE(viewer.statisticsFolder(), statsParent.absoluteFilePath("stats") + "/");
        QVERIFY(boxes.seen().isEmpty());
    } else {
        // After a failed search the folder reported is the one six levels up, here d1. That is the
        // very folder that holds stats in this row, so the comparison also shows that the search
        // stopped without looking inside it.
        QDir stopped(start);
        for (int i = 0; i < 6; ++i)
            stopped.cdUp();
        QCOMPARE(viewer.statisticsFolder(), stopped.absolutePath() + "/");
        QCOMPARE(boxes.messageTexts(), QStringList{"Error|Missing journal.log!"});
    }
}

void ViewerWindowTest::opensOnThePagesReadByMonth()
{
    TestLayout layout;
    layout.writeFile("stats/journal.log",
                     joinLines({journalLine("A", "Sun Jun  1 09:00:00 2014", 3),
                                journalLine("B", "Mon Jun  2 09:00:00 2014", 4),
                                journalLine("A", "Tue Jul  1 09:00:00 2014", 10),
                                journalLine("C", "Mon Jun  1 09:00:00 2015", 1)}));
    DialogAnswerer boxes;
    statsviewer viewer;
    // Lines are summed by month across books: A with 3 and B with 4 give 7 for June 2014. June
    // 2015 stays a point of its own, so the year is part of the month.
    QCOMPARE(viewer.points, (Points{{"Jun 2014", 7}, {"Jul 2014", 10}, {"Jun 2015", 1}}));
    QCOMPARE(child<QLabel>(viewer, "titleDateLabel")->text(),
             QStringLiteral("Pages Read By Month | Jun 2014  to  Jun 2015"));
    QCOMPARE(child<QComboBox>(viewer, "statsTypeBox")->currentText(), QStringLiteral("Overview"));
    // (7 + 10 + 1) / 3 months = 6.
    QCOMPARE(child<QLabel>(viewer, "avg_1")->text(), QStringLiteral("Avg Pages Visited: 6"));
    // Drawn before the window is shown, yet for the laid-out view.
    auto *view = child<QGraphicsView>(viewer, "graphicsView");
    // A child widget that no layout has placed yet is far smaller than this, so these bounds fail
    // if the view was not laid out before the drawing.
    QVERIFY(view->width() > 500 && view->height() > 400);
    const SceneParts parts = partsOf(view->scene());
    // The origin lies half the view's width to the left of 0 and a quarter of its height below it,
    // in whole numbers. The 3 centres the marker on that point.
    QCOMPARE(parts.markers.first().pos, QPointF(-(view->width() / 2) - 3, view->height() / 4 - 3));
    QCOMPARE(parts.markers.size(), 4);
    QCOMPARE(parts.labels.size(), 3);
    QCOMPARE(parts.labels.at(1).text, QStringLiteral("10"));
    QVERIFY(boxes.seen().isEmpty());
}

void ViewerWindowTest::sceneOfThePlot_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("sliderValue");
    // The factor expected from the slider is the number of points shifted right by the slider's
    // value, but at least 1: 100 >> 3 is 12, while 100 >> 10 is 0 and so becomes 1.
    QTest::addColumn<int>("stretch");
    QTest::addColumn<bool>("overview");
    QTest::addColumn<bool>("keys");
    QTest::newRow("no points: the origin marker only") << 0 << 10 << 1 << false << false;
    QTest::newRow("one point above the origin") << 1 << 10 << 1 << false << false;
    QTest::newRow("100 points, stretch 1") << 100 << 10 << 1 << false << false;
    QTest::newRow("100 points, stretch 12") << 100 << 3 << 12 << false << false;
    QTest::newRow("100 points, overview labels alternate") << 100 << 10 << 1 << true << false;
    QTest::newRow("100 points, labelled by key") << 100 << 10 << 1 << false << true;
}

// Gives the viewer its own series of points, redraws it through the slider and computes where each
// marker, label and line end must be. No book is read, so the geometry is tested apart from the
// files.
void ViewerWindowTest::sceneOfThePlot()
{
    QFETCH(int, count);
    QFETCH(int, sliderValue);
    QFETCH(int, stretch);
    QFETCH(bool, overview);
    QFETCH(bool, keys);
    TestLayout layout;
    layout.writeFile("stats/journal.log", QByteArray());
    DialogAnswerer boxes;
    statsviewer viewer;
    auto *view = child<QGraphicsView>(viewer, "graphicsView");
    view->resize(700, 400); // the window is never shown, so its layout leaves this size
    if (overview)
        choose(child<QComboBox>(viewer, "statsTypeBox"), "Overview");
    // One click switches the labels from values to keys. It comes before the points are replaced,
    // and the redraw further down must respect it.
    if (keys)
        QTest::mouseClick(child<QPushButton>(viewer, "timesToggle"), Qt::LeftButton);
    QCOMPARE(viewer.isOverview(), overview);

    Points points;
    // Values run from -5 to 34, so some points lie below the origin. For example i = 2 gives 14 -
    // 5 = 9 and i = 6 gives 42 % 40 - 5 = -3.
    for (int i = 0; i < count; ++i)
        points.append({QStringLiteral("key%1").arg(i), (i * 7) % 40 - 5});
    viewer.points = points;
    auto *slider = child<QSlider>(viewer, "stretchSlider");
    // A slider set to the value it already has sends no signal, and then nothing would be redrawn.
    // Going to 1 or 2 first makes the next call a real change, as no row uses those two values.
    slider->setValue(slider->value() == 1 ? 2 : 1);
    slider->setValue(sliderValue);
    QCOMPARE(viewer.stretchFactor(), stretch);

    const SceneParts parts = partsOf(view->scene());
    QCOMPARE(parts.markers.size(), count + 1);
    QCOMPARE(parts.labels.size(), count);
    QCOMPARE(parts.paths.size(), 1);
    // For the 700 by 400 view: -(700 / 2) and 400 / 4.
    const double ox = -350, oy = 100;
    QCOMPARE(parts.markers.first().pos, QPointF(ox - 3, oy - 3));
    const QImage marker = parts.markers.first().pixmap.toImage();
    QCOMPARE(marker.size(), QSize(6, 6));
    QCOMPARE(marker.pixelColor(0, 0), QColor(0, 0, 255));
    QCOMPARE(marker.pixelColor(5, 5), QColor(0, 0, 255));

    const QGraphicsPathItem *line = parts.paths.first();
    QCOMPARE(line->pen().color(), QColor(255, 0, 0));
    QCOMPARE(line->pen().width(), 2);
    QCOMPARE(line->brush().style(), Qt::NoBrush);
    const QPainterPath path = line->path();
    if (count == 0) {
        // A path with a lone starting point also counts as empty in Qt, so the viewer may or may
        // not have moved to the origin when there is nothing to draw.
        QVERIFY(path.isEmpty());
    } else {
        // One element for the start at the origin and one line for each point.
        QCOMPARE(path.elementCount(), count + 1);
        QCOMPARE(QPointF(path.elementAt(0)), QPointF(ox, oy));
    }

    // The points share the width of the view: 100 points in 700 are 7 apart before stretching.
    // Without the test for 0 the row with no points would divide by zero.
    const int step = count > 0 ? 700 / count : 0;
    for (int i = 0; i < count; ++i) {
        const double x = ox + step * stretch * i;
        // One unit of value is 2 up, and y grows downwards in a scene. With 100 points and stretch
        // 12, point 2 has the value 9 and lies at x = -350 + 7 * 12 * 2 = -182 and y = 100 - 18 =
        // 82.
        const double y = oy - 2 * points.at(i).second;
        QCOMPARE(parts.markers.at(i + 1).pos, QPointF(x - 3, y - 3));
        QCOMPARE(QPointF(path.elementAt(i + 1)), QPointF(x, y));
        QVERIFY(path.elementAt(i + 1).isLineTo());
        const LabelPart &label = parts.labels.at(i);
        // In the overview the labels of even points are raised by 18 and those of odd points stay
        // at the point, so neighbours sit at different heights. Point 2 of the overview row, at y
        // = 82, has its label at 64.
        QCOMPARE(label.pos, QPointF(x, overview && i % 2 == 0 ? y - 18 : y));
        QCOMPARE(label.text, keys ? points.at(i).first : QString::number(points.at(i).second));
        QCOMPARE(label.font.pointSize(), 7);
    }
}

void ViewerWindowTest::labelsDrawAsTextItems_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("a value") << "7";
    QTest::newRow("a negative value") << "-35";
    // Point values are ints, and this is the largest a 32 bit int holds.
    QTest::newRow("the largest value") << "2147483647";
    QTest::newRow("a start time") << " Sun Jun  1 09:05:00 2014";
    QTest::newRow("a page") << "p.4999";
    QTest::newRow("a month") << "Jun 2014";
    QTest::newRow("a rating of a book") << "Moby Dick/Mon Dec  7 10:15:00 2026";
    QTest::newRow("kerning and ligatures") << "AV Wa To ffi fl";
    QTest::newRow("spaces at the end") << "12  ";
    // This row and the next four non-ASCII ones need the source file to be kept in UTF-8, as
    // fromUtf8 reads the bytes of the literal.
    QTest::newRow("accented Latin") << QString::fromUtf8("Zoë Émile Œuvres ß");
    QTest::newRow("Cyrillic") << QString::fromUtf8("Война и мир/Mon");
    QTest::newRow("Chinese and Japanese") << QString::fromUtf8("紅樓夢/日本語");
    QTest::newRow("right to left") << QString::fromUtf8("שלום/Mon Dec  7");
    QTest::newRow("Arabic") << QString::fromUtf8("ألف ليلة وليلة");
    QTest::newRow("a tab") << "a\tb";
    QTest::newRow("a carriage return inside") << "a\rb";
    // This character starts a new line and the paragraph separator below starts a new paragraph. A
    // text item therefore lays these rows out on more than one line, and the label must match that
    // in size and pixels.
    QTest::newRow("a line separator") << QString("a") + QChar(QChar::LineSeparator) + "b";
    QTest::newRow("a paragraph separator") << QString("a") + QChar(QChar::ParagraphSeparator) + "b";
    QTest::newRow("nothing") << "";
}

// Draws one text twice, as a PlotPoints label and as a QGraphicsTextItem, and demands the same
// rectangle and the same pixels. plotLooksAsWithTextItems relies on this equality for whole plots.
void ViewerWindowTest::labelsDrawAsTextItems()
{
    QFETCH(QString, text);
    QFont font;
    font.setPointSize(7);
    QPixmap marker(6, 6);
    marker.fill(Qt::blue);
    QGraphicsScene light, rich;
    // The marker lies outside the area compared: the label alone is seen.
    auto *points = new PlotPoints(font, marker);
    points->append(text, QPointF(0, 0), QPointF(-40, -40));
    // The scene takes ownership of the item and deletes it, so the test must not.
    light.addItem(points);
    QGraphicsTextItem *item = rich.addText(text, font);
    QCOMPARE(points->textAt(0), text);
    QCOMPARE(points->font().pointSize(), 7);
    // The two rectangles can be compared directly because the label was placed at (0, 0) of an
    // item that is itself at (0, 0).
    QCOMPARE(points->labelRectAt(0), item->boundingRect());
    QCOMPARE(PlotText::rectOf(text, font), item->boundingRect());
    // The margin of 8 shows strokes that reach outside the rectangle, and the alignment gives
    // imageOf whole pixels. The marker covers -40 to -34 in both directions and stays clear of it.
    const QRectF area = item->boundingRect().adjusted(-8, -8, 8, 8).toAlignedRect();
    const QImage drawn = imageOf(light, area);
    QCOMPARE(drawn, imageOf(rich, area));
    QImage white(drawn.size(), drawn.format());
    white.fill(Qt::white);
    // Two blank images would pass the comparison above, so a text that is not empty must leave
    // some pixel that is not white. For the empty text the image has to stay blank.
    QCOMPARE(drawn != white, !text.isEmpty()); // the text was drawn
}

void ViewerWindowTest::plotLooksAsWithTextItems_data()
{
    QTest::addColumn<int>("count");
    // The row names follow from the slider's value by the shift described in sceneOfThePlot_data:
    // 300 >> 3 = 37, 2000 >> 10 = 1 and 2000 >> 9 = 3.
    QTest::addColumn<int>("sliderValue");
    QTest::addColumn<bool>("overview");
    QTest::addColumn<bool>("keys");
    QTest::newRow("no points") << 0 << 10 << false << false;
    QTest::newRow("one point") << 1 << 10 << false << false;
    QTest::newRow("300 values, stretch 1") << 300 << 10 << false << false;
    QTest::newRow("300 values, stretch 37") << 300 << 3 << false << false;
    QTest::newRow("300 keys, overview") << 300 << 10 << true << true;
    QTest::newRow("2000 values, stretch 1") << 2000 << 10 << false << false;
    QTest::newRow("2000 values, stretch 3") << 2000 << 9 << false << false;
}

// Compares the viewer's real scene with a copy made of separate text and pixmap items. Labels may
// overlap heavily here, so this also checks the stacking order, which labelsDrawAsTextItems with
// its single label cannot.
void ViewerWindowTest::plotLooksAsWithTextItems()
{
    QFETCH(int, count);
    QFETCH(int, sliderValue);
    QFETCH(bool, overview);
    QFETCH(bool, keys);
    TestLayout layout;
    layout.writeFile("stats/journal.log", QByteArray());
    DialogAnswerer boxes;
    statsviewer viewer;
    auto *view = child<QGraphicsView>(viewer, "graphicsView");
    view->resize(700, 400);
    if (overview)
        choose(child<QComboBox>(viewer, "statsTypeBox"), "Overview");
    if (keys)
        QTest::mouseClick(child<QPushButton>(viewer, "timesToggle"), Qt::LeftButton);
    Points points;
    // The keys look like journal start times, with days 1 to 30 recurring. The values run from -10
    // to 79.
    for (int i = 0; i < count; ++i)
        points.append({QStringLiteral(" Sun Jun %1 09:05:00 2014").arg(i % 30 + 1), (i * 13) % 90 - 10});
    viewer.points = points;
    auto *slider = child<QSlider>(viewer, "stretchSlider");
    // Forces a change of value first, so that the next call surely redraws with the points just
    // set.
    slider->setValue(slider->value() == 1 ? 2 : 1);
    slider->setValue(sliderValue);

    QGraphicsScene *scene = view->scene();
    QGraphicsScene reference;
    addAsTextItems(*scene, reference);
    // A label and a marker for each point, plus the origin marker and the line: 300 points give
    // 602. A copy that broke off early in addAsTextItems is caught here too.
    QCOMPARE(reference.items().size(), 2 * count + 2);
    // The same rectangle, so the view places the plot alike; the same pixels.
    QCOMPARE(scene->sceneRect(), reference.itemsBoundingRect());
    QCOMPARE(scene->sceneRect(), scene->itemsBoundingRect());
    // All of it, and windows of a view's size on it (the line is then
    // stroked only near them): at the origin, in the middle, at the end.
    const QRectF all = scene->sceneRect().toAlignedRect();
    // A plot smaller than 300 by 200 is taken whole in that direction, so the windows never reach
    // outside it.
    const QSizeF window(std::min(all.width(), 300.0), std::min(all.height(), 200.0));
    const QVector<QRectF> areas{all, QRectF(all.topLeft(), window),
                                QRectF(all.center() - QPointF(window.width() / 2, window.height() / 2), window),
                                QRectF(all.bottomRight() - QPointF(window.width(), window.height()), window)};
    for (const QRectF &area : areas)
        QCOMPARE(imageOf(*scene, area), imageOf(reference, area));
    QCOMPARE(boxes.messageTexts(), QStringList());
}

void ViewerWindowTest::emptySeriesShowsNoFigure()
{
    DialogAnswerer boxes; // none is expected: one would fail the test instead of hanging it
    TestLayout layout;
    // Both lines fall in June 2014 and make one point of 12 + 13 = 25, which is then also the
    // average.
    layout.writeFile("stats/journal.log", joinLines({journalLine("Moby-Dick", kStart, 12), journalLine("Moby-Dick", kStart, 13)}));
    layout.writeFile("stats/Moby-Dick.stat", joinLines({"4,0,", "6,0,"}));
    statsviewer viewer;
    auto *average = child<QLabel>(viewer, "avg_1");
    QCOMPARE(average->text(), QStringLiteral("Avg Pages Visited: 25"));
    // generateGraph draws whatever is in points, so clearing them is enough to get an empty graph
    // without reading a file. The caption stays and the figure after it goes.
    viewer.points.clear();
    viewer.generateGraph();
    QCOMPARE(average->text(), QStringLiteral("Avg Pages Visited: "));

    // A book with page times, then one with nothing recorded: its empty
    // graph shows no figure of the first book's.
    viewer.initTitle({"Emma.txt", "Moby-Dick.txt"});
    choose(child<QComboBox>(viewer, "titleBox"), "Moby-Dick.txt");
    choose(child<QComboBox>(viewer, "statsTypeBox"), "Times Per Page");
    QCOMPARE(average->text(), QStringLiteral("Avg Time(s) Per Page: 5"));
    // This book has neither journal lines nor a .stat file. The exact caption is left open: it
    // must hold no digit, so the 5 of the other book is gone, and must end where a figure would
    // begin.
    choose(child<QComboBox>(viewer, "titleBox"), "Emma.txt");
    QVERIFY(viewer.points.isEmpty());
    QVERIFY2(!average->text().contains(QRegularExpression("[0-9]")), qPrintable(average->text()));
    QVERIFY(average->text().endsWith(QStringLiteral(": ")));
    QCOMPARE(boxes.messageTexts(), QStringList());
}

// The counterpart of emptySeriesShowsNoFigure: here there are three points, all of them 0. Pages
// with no time are left out of the average, so nothing remains to divide by, and the label must
// read 0.
void ViewerWindowTest::averageOfNothingReadsZero()
{
    DialogAnswerer boxes; // none is expected: one would fail the test instead of hanging it
    TestLayout layout;
    layout.writeFile("stats/journal.log", QByteArray());
    layout.writeFile("stats/Emma.stat", joinLines({"0,", "0,", "0,"}));
    statsviewer viewer;
    viewer.initTitle({"Emma.txt"});
    choose(child<QComboBox>(viewer, "titleBox"), "Emma.txt");
    choose(child<QComboBox>(viewer, "statsTypeBox"), "Times Per Page");
    QCOMPARE(viewer.points.size(), 3);
    QCOMPARE(child<QLabel>(viewer, "avg_1")->text(), QStringLiteral("Avg Time(s) Per Page: 0"));
    QCOMPARE(boxes.messageTexts(), QStringList());
}

void ViewerWindowTest::choosingABookThenItsPageTimesAndTheStretchSlider()
{
    TestLayout layout;
    QStringList journal{journalLine("Emma", "Mon Mar  2 10:00:00 2026", 9)};
    for (int i = 1; i <= 5; ++i)
        journal << journalLine("Moby-Dick", QStringLiteral("Sun Mar  %1 09:05:00 2026").arg(i), i);
    layout.writeFile("stats/journal.log", joinLines(journal));
    QStringList pages;
    // A .stat line is one page, its times in seconds separated by commas. The pages get 0, 1, 2,
    // 0, 1, 2 and so on, and end with 0 on page 99.
    for (int i = 0; i < 100; ++i)
        pages << QStringLiteral("%1,0,").arg(i % 3);
    layout.writeFile("stats/Moby-Dick.stat", joinLines(pages));
    DialogAnswerer boxes;
    statsviewer viewer;
    viewer.initTitle({"Emma.txt", "Moby-Dick.txt"});
    auto *slider = child<QSlider>(viewer, "stretchSlider");
    auto *types = child<QComboBox>(viewer, "statsTypeBox");

    choose(child<QComboBox>(viewer, "titleBox"), "Moby-Dick.txt");
    // The key is the file name without .txt, and it selects the journal lines, so the one for Emma
    // is left out. The header below shows the same key with its hyphen turned into a space.
    QCOMPARE(viewer.titleKey(), QStringLiteral("Moby-Dick"));
    QCOMPARE(viewer.points.size(), 5);
    QCOMPARE(viewer.points.first(), (QPair<QString, int>(" Sun Mar  1 09:05:00 2026", 1)));
    QCOMPARE(child<QLabel>(viewer, "titleDateLabel")->text(),
             QStringLiteral("Moby Dick |  Sun Mar  1 09:05:00 2026  to  ") + kEnd);
    // Choosing a book moves the type box to "Journal" by itself.
    QCOMPARE(types->currentText(), QStringLiteral("Journal"));
    QVERIFY(!viewer.isOverview());
    // 5 points bound to 3; the slider moves to 3 and 5 >> 3 is 0, so 1.
    QCOMPARE(slider->value(), 3);
    QCOMPARE(viewer.stretchFactor(), 1);

    // Setting the text moves the box but does not send activated, which Qt keeps for a user's
    // choice. The line after it makes that choice and gets the page times read.
    types->setCurrentText("Times Per Page");
    choose(types, "Times Per Page");
    QCOMPARE(viewer.points.size(), 100);
    QCOMPARE(viewer.points.at(99), (QPair<QString, int>("p.99", 0)));
    // Bound 3 again: the slider stands there already, so 3 stays.
    QCOMPARE(slider->value(), 3);
    QCOMPARE(viewer.stretchFactor(), 3);
    // The times add up to 99 s over the 66 pages that have any, which is 1.5. Over all 100 pages
    // it would be 0.99.
    QCOMPARE(child<QLabel>(viewer, "avg_1")->text(), QStringLiteral("Avg Time(s) Per Page: 1.5"));

    slider->setValue(2);
    // 100 points >> 2 = 25.
    QCOMPARE(viewer.stretchFactor(), 25);
    QVERIFY(boxes.seen().isEmpty());
}

void ViewerWindowTest::firstTitleItemIsNoBookWhateverItSays_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("book");
    QTest::addColumn<QString>("header");
    // The journal gets a line with the key "Title" in this row too, and still no point is
    // expected. The next row has the same key from a real file name and does get its point, so the
    // item's place in the box decides, not its text.
    QTest::newRow("the first item") << "Title" << "Title" << false << "Title | ";
    QTest::newRow("a book named Title") << "Title.txt" << "Title" << true
                                        << "Title |  " + kStart + "  to  " + kEnd;
    // Cutting the name at a dot would leave nothing here, so a name of three dots has the key
    // "dots.3".
    QTest::newRow("a name of dots only") << "..." << "dots.3" << true
                                         << "dots.3 |  " + kStart + "  to  " + kEnd;
}

void ViewerWindowTest::firstTitleItemIsNoBookWhateverItSays()
{
    QFETCH(QString, item);
    QFETCH(QString, key);
    QFETCH(bool, book);
    QFETCH(QString, header);
    TestLayout layout;
    layout.writeFile("stats/journal.log", joinLines({journalLine(key, kStart, 4)}));
    DialogAnswerer boxes;
    statsviewer viewer;
    viewer.initTitle({item});
    choose(child<QComboBox>(viewer, "titleBox"), item);
    QCOMPARE(viewer.titleKey(), key);
    QCOMPARE(viewer.isOverview(), !book);
    QCOMPARE(child<QComboBox>(viewer, "statsTypeBox")->currentText(), QStringLiteral("Journal"));
    QCOMPARE(child<QLabel>(viewer, "titleDateLabel")->text(), header);
    QCOMPARE(viewer.points, book ? (Points{{" " + kStart, 4}}) : Points{});
    // The origin marker is there even with no points, hence 1 without a book and 2 with one
    // journal entry.
    QCOMPARE(partsOf(child<QGraphicsView>(viewer, "graphicsView")->scene()).markers.size(), book ? 2 : 1);
    QVERIFY(boxes.seen().isEmpty());
}

// Combinations of type and title that have nothing to show. They must clear the graph rather than
// leave the former one standing.
void ViewerWindowTest::typeChoicesThatReadNothing_data()
{
    QTest::addColumn<bool>("book");
    QTest::addColumn<QString>("type");
    QTest::newRow("overview with a book") << true << "Overview";
    QTest::newRow("journal without a book") << false << "Journal";
    QTest::newRow("page times without a book") << false << "Times Per Page";
}

void ViewerWindowTest::typeChoicesThatReadNothing()
{
    QFETCH(bool, book);
    QFETCH(QString, type);
    TestLayout layout;
    layout.writeFile("stats/journal.log", joinLines({journalLine("Emma", kStart, 4)}));
    layout.writeFile("stats/Emma.stat", joinLines({"3,0,"}));
    DialogAnswerer boxes;
    statsviewer viewer;
    viewer.initTitle({"Emma.txt"});
    if (book)
        choose(child<QComboBox>(viewer, "titleBox"), "Emma.txt");
    choose(child<QComboBox>(viewer, "statsTypeBox"), type);
    // The window opened with one point for June 2014, and with a book chosen the journal was
    // drawn. An empty series here means that the choice of type cleared it.
    QVERIFY(viewer.points.isEmpty());
    QCOMPARE(viewer.isOverview(), !book);
    QCOMPARE(partsOf(child<QGraphicsView>(viewer, "graphicsView")->scene()).markers.size(), 1);
    QVERIFY(boxes.seen().isEmpty());

    // Going back to the first item and to "Overview" must read the months again: the cleared graph
    // is no lasting state.
    choose(child<QComboBox>(viewer, "titleBox"), "Title");
    choose(child<QComboBox>(viewer, "statsTypeBox"), "Overview");
    QCOMPARE(viewer.points, (Points{{"Jun 2014", 4}}));
}

// "Rating(s)" collects the ratings of the titles in the box, whichever one is chosen. The points
// follow the box, B before A, and within a book the order of its file, which for A puts the later
// time first.
void ViewerWindowTest::lifeRatingsFollowTheTitleBox()
{
    TestLayout layout;
    layout.writeFile("stats/journal.log", QByteArray());
    // The rating of 0 gives no point and does not count in the average: (5 + 2 + 3) / 3 = 3.33333.
    layout.writeFile("stats/B.rating", joinLines({kStart + ": 5", kEnd + ": 0"}));
    layout.writeFile("stats/A.rating", joinLines({kEnd + ": 2", kStart + ": 3"}));
    DialogAnswerer boxes;
    statsviewer viewer;
    auto *titles = child<QComboBox>(viewer, "titleBox");
    auto *types = child<QComboBox>(viewer, "statsTypeBox");

    choose(types, "Rating(s)"); // only "Title" in the box
    QVERIFY(viewer.points.isEmpty());
    QCOMPARE(titles->currentIndex(), 0);

    // "Missing.txt" has no rating file and is skipped without an error box. "A.v2.txt" finds
    // A.rating, because its key ends at the first dot.
    viewer.initTitle({"B.txt", "Missing.txt", "A.v2.txt"});
    choose(types, "Rating(s)");
    QCOMPARE(viewer.points, (Points{{"B/" + kStart, 5}, {"A/" + kEnd, 2}, {"A/" + kStart, 3}}));
    QCOMPARE(titles->currentIndex(), 0);
    QCOMPARE(viewer.titleKey(), QString());
    QCOMPARE(types->currentText(), QStringLiteral("Rating(s)"));
    QCOMPARE(child<QLabel>(viewer, "avg_1")->text(), QStringLiteral("Avg Rating: 3.33333"));
    QVERIFY(boxes.seen().isEmpty());
}

void ViewerWindowTest::toggleSwitchesLabelsAndCaption()
{
    DialogAnswerer boxes; // none is expected: one would fail the test instead of hanging it
    TestLayout layout;
    layout.writeFile("stats/journal.log", QByteArray());
    layout.writeFile("stats/Emma.stat", joinLines({"3,0,", "4,0,"}));
    statsviewer viewer;
    viewer.initTitle({"Emma.txt"});
    choose(child<QComboBox>(viewer, "titleBox"), "Emma.txt");
    choose(child<QComboBox>(viewer, "statsTypeBox"), "Times Per Page");
    auto *toggle = child<QPushButton>(viewer, "timesToggle");
    auto *view = child<QGraphicsView>(viewer, "graphicsView");
    // Both helpers ask the view for its scene on each call, as a redraw may have replaced and
    // deleted the one seen before.
    const auto labelTexts = [view] {
        QStringList texts;
        for (const LabelPart &label : partsOf(view->scene()).labels)
            texts << label.text;
        return texts;
    };
    const auto labelPositions = [view] {
        QVector<QPointF> positions;
        for (const LabelPart &label : partsOf(view->scene()).labels)
            positions << label.pos;
        return positions;
    };
    QCOMPARE(toggle->text(), QStringLiteral("Page Times"));
    QCOMPARE(labelTexts(), (QStringList{"3", "4"}));
    const QVector<QPointF> positions = labelPositions();

    QTest::mouseClick(toggle, Qt::LeftButton);
    QCOMPARE(labelTexts(), (QStringList{"p.0", "p.1"}));
    // Switching between values and keys changes the text of the labels and leaves them where they
    // are.
    QCOMPARE(labelPositions(), positions);
    QCOMPARE(toggle->text(), QStringLiteral("Page Times"));

    QTest::mouseClick(toggle, Qt::LeftButton);
    QCOMPARE(labelTexts(), (QStringList{"3", "4"}));
    // The caption stays the same on the first click and changes on the second, though the labels
    // are back to what they were before both.
    QCOMPARE(toggle->text(), QStringLiteral("View Pages"));
    QCOMPARE(boxes.messageTexts(), QStringList());
}

void ViewerWindowTest::zoomReplacesTheTransform()
{
    DialogAnswerer boxes; // none is expected: one would fail the test instead of hanging it
    TestLayout layout;
    layout.writeFile("stats/journal.log", QByteArray());
    statsviewer viewer;
    auto *zoom = child<QSlider>(viewer, "zoomSlider");
    auto *view = child<QGraphicsView>(viewer, "graphicsView");
    // The scale is 5.01 - value / 20: 99 gives 5.01 - 4.95 = 0.06 and 80 gives 1.01. The second
    // visit to 0 must give 5.01 again, which fails if scales are multiplied onto the former
    // transform.
    const QList<QPair<int, double>> steps{{0, 5.01}, {99, 0.06}, {0, 5.01}, {80, 1.01}};
    const auto isScale = [view](double scale) {
        const QTransform t = view->transform();
        // The type check rules out rotation and shear. The factors are compared with a tolerance,
        // since they come from floating point arithmetic.
        return t.type() == QTransform::TxScale && qFuzzyCompare(t.m11(), scale) && qFuzzyCompare(t.m22(), scale);
    };
    for (const auto &step : steps) {
        zoom->setValue(step.first);
        QVERIFY2(isScale(step.second), qPrintable(QString::number(step.first)));
    }
    // A new scene keeps the zoom.
    viewer.generateGraph();
    QVERIFY(isScale(1.01));
    QCOMPARE(boxes.messageTexts(), QStringList());
}

// Opens and closes the window 50 times and follows the windows and scenes with QPointers, which
// turn null when their object is deleted.
void ViewerWindowTest::replacedScenesAndClosedWindowsAreReleased()
{
    DialogAnswerer boxes; // none is expected: one would fail the test instead of hanging it
    TestLayout layout;
    layout.writeFile("stats/journal.log", joinLines({journalLine("A", kStart, 3)}));
    // Counted before the first window, so that a child widget or a top level one left behind by
    // any round shows at the end.
    const int widgetsBefore = QApplication::allWidgets().size();
    QList<QPointer<QObject>> released;
    for (int round = 0; round < 50; ++round) {
        auto *viewer = new statsviewer(nullptr);
        viewer->setAttribute(Qt::WA_DeleteOnClose); // as the reader window opens it
        viewer->show();
        QVERIFY(QTest::qWaitForWindowExposed(viewer));
        auto *view = child<QGraphicsView>(*viewer, "graphicsView");
        QPointer<QGraphicsScene> first = view->scene();
        viewer->generateGraph();
        // The old scene must be gone as soon as generateGraph returns, not at some later turn of
        // the event loop.
        QVERIFY(first.isNull());
        released << QPointer<QObject>(viewer) << QPointer<QObject>(view->scene());
        QVERIFY(viewer->close());
        // A window with this attribute is deleted through a posted event when it closes. The test
        // does not return to the event loop between rounds, so that event is delivered by hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    for (const QPointer<QObject> &object : released)
        QVERIFY(object.isNull());
    QCOMPARE(QApplication::allWidgets().size(), widgetsBefore);
    QCOMPARE(boxes.messageTexts(), QStringList());
}

namespace {
// Makes the program's clock stand still at a chosen time. It registers itself when built and
// clears the registration when destroyed, so a test needs just one and must declare it before
// whatever reads the time.
class FixedClock : public Clock
{
public:
    explicit FixedClock(time_t at) : at(at) { Clock::setInstance(this); }
    ~FixedClock() override { Clock::setInstance(nullptr); }
    // Public so that a test can move the time on while a viewer is open; the next reading of the
    // clock sees it.
    time_t at;

protected:
    time_t currentTime() const override { return at; }
};
} // namespace

// Checks the summary against three sources at once: page times from the .stat file, pages and
// bookmark from the library, and the pace of the last days from the visit database. It then moves
// the clock and removes the database, to see which lines depend on them.
void ViewerWindowTest::summaryOfTheChosenBook()
{
    const time_t now = 1772355900; // Sun Mar  1 09:05:00 2026, UTC
    FixedClock clock(now);
    DialogAnswerer boxes;
    TestLayout layout;
    // Four pages of 33 lines, chapters on pages 0 and 3, the bookmark on 2.
    LibraryDbEntry entry;
    entry.title = QStringLiteral("tale.txt");
    entry.location = layout.folder("books");
    entry.bookmark = 2;
    entry.chapterPages = {0, 3};
    QByteArray text;
    for (int line = 0; line < 4 * 33; ++line) {
        // The offset is taken before the page's first line is added. The first page has ten lines
        // of 7 bytes and 23 of 8, so the second begins at 254, the third at 518 and the fourth at
        // 782.
        if (line % 33 == 0)
            entry.pageOffsets << text.size();
        text += "line " + QByteArray::number(line) + '\n';
    }
    // One offset more than there are pages: the end of the text, 1078, closes the last page.
    entry.pageOffsets << text.size();
    layout.writeFile("books/tale.txt", text);
    layout.writeFile("books/library.db", formatLibraryDb({entry}));
    layout.writeFile("stats/journal.log", QByteArray());
    // Pages 0 and 1 read for a minute each; no other book gives a prior.
    layout.writeFile("stats/tale.stat", joinLines({"60,0,", "30,30,0,", "0,", "0,", "0,"}));
    {
        // The block closes the database before the viewer reads it and before the test deletes the
        // file.
        VisitDatabase db;
        QCOMPARE(openingText(db.open(layout.path("stats/statistics.sqlite3"))), QStringLiteral("Created"));
        const Result<qint64> id = db.bookIdOf("tale", QString(), 4, now);
        QVERIFY(id);
        const qint64 day = 24 * 60 * 60;
        // 1400 s in the last 14 days: 100 s a day. The older visit is not counted.
        QVERIFY(db.addVisits(*id, 4, {{0, now - 3 * day, 700}, {1, now - day, 700}, {1, now - 15 * day, 5000}}));
    }

    // The window knows the book's pages and bookmark from the library.
    const library books(layout.folder("books"));
    // The viewer gets a pointer to this source, which is built on the library. Declared in this
    // order, they are destroyed after the viewer that uses them.
    LibraryReading source(books);
    statsviewer viewer(nullptr, &source);
    viewer.initTitle({"tale.txt"});
    auto *types = child<QComboBox>(viewer, "statsTypeBox");
    auto *summary = viewer.findChild<QScrollArea *>("summaryView");
    QVERIFY(summary);
    auto text_of = [&viewer](const char *name) { return child<QLabel>(viewer, name)->text(); };

    // No book chosen: the view says so, in the graph's place.
    choose(types, "Summary");
    // The window is never shown, so isVisible would be false for both views. isVisibleTo asks
    // whether a widget would appear if the window did.
    QVERIFY(summary->isVisibleTo(&viewer));
    QVERIFY(!child<QGraphicsView>(viewer, "graphicsView")->isVisibleTo(&viewer));
    QCOMPARE(text_of("summaryHeading"), QStringLiteral("Choose a book in the title box to see its summary."));
    QVERIFY(!child<QLabel>(viewer, "summaryTimeRead")->isVisibleTo(&viewer));

    choose(child<QComboBox>(viewer, "titleBox"), "tale.txt");
    QVERIFY(!summary->isVisibleTo(&viewer)); // the book's journal is drawn
    choose(types, "Summary");
    QCOMPARE(text_of("summaryHeading"), QStringLiteral("tale.txt"));
    // 60 s for page 0 and 30 + 30 s for page 1. Durations are shown in the nearest whole minutes:
    // further down 72 s reads 1 min, while 100 s and 144 s both read 2 min.
    QCOMPARE(text_of("summaryTimeRead"), QStringLiteral("2 min"));
    // The total comes from the library. The .stat file has five lines, as the five points at the
    // end of this test show.
    QCOMPARE(text_of("summaryPagesRead"), QStringLiteral("2 of 4"));
    // "line 0" to "line 32" and "line 33" to "line 65": 221 + 231
    // characters in 2 minutes.
    QCOMPARE(text_of("summarySpeed"), QStringLiteral("226 characters per minute"));
    // (60 + 60 + 8 x 75) / 10 = 72 s a page: 1 page to the chapter's end, 2 to the book's.
    QCOMPARE(text_of("summaryTimeLeft"), QStringLiteral("1 min left in chapter\n2 min left in book"));
    // 144 s at 100 s a day: two days, today the first.
    QCOMPARE(text_of("summaryFinishDate"), QStringLiteral("Mon 2 Mar 2026, at 2 min a day (the last 14 days)"));

    // Three weeks on, no reading in the last 14 days: no date.
    clock.at = now + 21 * 24 * 60 * 60;
    // Choosing the type again works the summary out anew. The two latest visits are now 22 and 24
    // days old, so none is within 14 days.
    choose(types, "Summary");
    QCOMPARE(text_of("summaryFinishDate"), QStringLiteral("none: not read in the last 14 days"));
    // Back to a time with recent visits, so that the next missing date can come from nothing but
    // the removed database.
    clock.at = now;

    // Without the database no date is made up; the rest stays.
    QVERIFY(QFile::remove(layout.path("stats/statistics.sqlite3")));
    choose(types, "Summary");
    QCOMPARE(text_of("summaryFinishDate"),
             QStringLiteral("unknown: the reading statistics database cannot be read"));
    // The time read comes from the .stat file and so outlives the database.
    QCOMPARE(text_of("summaryTimeRead"), QStringLiteral("2 min"));

    choose(types, "Times Per Page");
    QVERIFY(!summary->isVisibleTo(&viewer));
    QVERIFY(child<QGraphicsView>(viewer, "graphicsView")->isVisibleTo(&viewer));
    QCOMPARE(viewer.points.size(), 5);
    QCOMPARE(boxes.messageTexts(), QStringList());
}

// Joins this computer's journal and .stat files with visits in the database that came from
// elsewhere. The risk is counting twice, since the database holds this computer's own reading as
// well.
void ViewerWindowTest::readingElsewhereJoinsTheGraphs()
{
    TestLayout layout;
    // Here, A was read on 1 June 2014 from 09:00 to 09:40.
    layout.writeFile("stats/journal.log", joinLines({journalLine("A", "Sun Jun  1 09:00:00 2014", 3)}));
    layout.writeFile("stats/A.stat", joinLines({"10,0,", "20,0,", "30,0,"}));
    // Ten minutes into the journal's session for A, which runs from 09:00 to 09:40, so visits at
    // this time are recognised as already counted.
    const qint64 here = *parseTimeText("Sun Jun  1 09:10:00 2014");
    const qint64 there = *parseTimeText("Thu Jul  3 20:00:00 2014");
    const qint64 june20 = *parseTimeText("Fri Jun 20 07:00:00 2014");
    {
        // The history brought in from the files is this computer's own.
        const VisitDatabase::HistorySource history = [] {
            const qint64 may = *parseTimeText("Thu May  1 10:00:00 2014");
            // One visit to page 0 in May, 99 s long. No May point and no 99 s may turn up in any
            // graph below, as imported history is already held by the files.
            return Result<std::vector<BookVisits>>(std::vector<BookVisits>{{"A", 3, {{0, may, 99}}}});
        };
        VisitDatabase db;
        QCOMPARE(openingText(db.open(layout.path("stats/statistics.sqlite3"), history)), QStringLiteral("Created"));
        const qint64 a = db.bookIdOf("A", "", 3, here).value();
        // The same 10, 20 and 30 s as in A.stat. Added again, they would double the page times.
        QVERIFY(db.addVisits(a, 3, {{0, here, 10}, {1, here + 10, 20}, {2, here + 30, 30}}));
        // What a sync brought: A on another computer in July, B on an e-reader.
        QVERIFY(db.addVisits(a, 3, {{1, there, 40}, {2, there + 40, 50}}));
        QVERIFY(db.addVisits(db.bookIdOf("B", "", 10, june20).value(), 10, {{4, june20, 60}}));
    }
    DialogAnswerer boxes;
    {
        // Never synced: the database holds nothing but this computer's reading.
        statsviewer viewer;
        QCOMPARE(viewer.points, (Points{{"Jun 2014", 3}}));
    }
    // The presence of this file lets the viewer draw on the database. It is written after the
    // first viewer is gone, and a second one is built to read everything afresh.
    layout.writeFile("stats/sync.state", "quillmere-sync-state 1\n");
    statsviewer viewer;
    viewer.initTitle({"A.txt", "B.txt"});
    // June is 3 pages from the journal plus the one visit to B; the 3 visits to A at 09:10 are not
    // added. July is the 2 pages of A read elsewhere.
    QCOMPARE(viewer.points, (Points{{"Jun 2014", 4}, {"Jul 2014", 2}}));
    QCOMPARE(child<QLabel>(viewer, "titleDateLabel")->text(),
             QStringLiteral("Pages Read By Month | Jun 2014  to  Jul 2014"));

    auto *types = child<QComboBox>(viewer, "statsTypeBox");
    choose(child<QComboBox>(viewer, "titleBox"), "A.txt");
    // The two July visits follow each other without a gap, 40 s after 20:00:00, and make one
    // journal point of 2 pages. Its key gets the same leading space as those from the journal
    // file.
    QCOMPARE(viewer.points, (Points{{" Sun Jun  1 09:00:00 2014", 3}, {" " + timeText(time_t(there)), 2}}));
    types->setCurrentText("Times Per Page");
    choose(types, "Times Per Page");
    // Page 1 is 20 s here plus 40 s there, page 2 is 30 + 50, and page 0 was read here alone.
    QCOMPARE(viewer.points, (Points{{"p.0", 10}, {"p.1", 60}, {"p.2", 80}}));
    // B was never read here: its page times are those of the e-reader alone.
    choose(child<QComboBox>(viewer, "titleBox"), "B.txt");
    types->setCurrentText("Times Per Page");
    choose(types, "Times Per Page");
    // The list ends at the last page visited, index 4, and not at the book's 10 pages.
    QCOMPARE(viewer.points.size(), 5);
    QCOMPARE(viewer.points.last(), (QPair<QString, int>("p.4", 60)));
    QCOMPARE(boxes.messageTexts(), QStringList());
}

// Supplies main with a QApplication, which the widgets need. The include after it brings in the
// meta-object code, needed because the test class is declared in this source file and not in a
// header.
QTEST_MAIN(ViewerWindowTest)
#include "tst_viewerwindow.moc"
