/*
 * Pins down the arithmetic behind a plot: where its origin and points lie, how far the points are
 * stretched, how the view is zoomed, and how the average is worded and computed. The tests call
 * plain functions with chosen numbers and compare the results, so no window is needed and no state
 * passes from one test to the next. Most tests come in pairs, with a _data slot that fills the
 * table and a slot of the same name that QtTest runs once per row. The remaining ones build their
 * series in place.
 */
#include "viewer/plotgeometry.h"

#include <QtTest>

#include <limits>

// Lets the enum be stored in a QVariant, which is how QtTest keeps the cells of a data table.
Q_DECLARE_METATYPE(SeriesRead)

namespace {
// Builds a series in the order of the values, with made-up keys k0, k1 and so on; the checks here
// depend on the values alone.
StatsSeries seriesOf(const QVector<int> &values)
{
    StatsSeries series;
    for (int i = 0; i < values.size(); ++i)
        series.append(qMakePair(QStringLiteral("k%1").arg(i), values.at(i)));
    return series;
}
} // namespace

class PlotGeometryTest : public QObject
{
    Q_OBJECT
private slots:
    void originIsLeftHalfAndQuarterDown_data();
    void originIsLeftHalfAndQuarterDown();
    void pointsStepAcrossTheViewTwoPixelsPerUnit_data();
    void pointsStepAcrossTheViewTwoPixelsPerUnit();
    void overviewLabelsAlternateStartingRaised();
    void morePointsThanPixelsStillSpreadOut();
    void damagedValuesDoNotOverflow();
    void stretchBoundAfterTypeChoice_data();
    void stretchBoundAfterTypeChoice();
    void stretchFromSlider_data();
    void stretchFromSlider();
    void zoomScale_data();
    void zoomScale();
    void averageWording_data();
    void averageWording();
    void averageText_data();
    void averageText();
};

void PlotGeometryTest::originIsLeftHalfAndQuarterDown_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<double>("originX");
    QTest::addColumn<double>("originY");
    QTest::newRow("700 x 400") << 700 << 400 << -350.0 << 100.0;
    // Both divisions drop the fraction: 701 / 2 gives 350 and 403 / 4 gives 100, the same origin
    // as for 700 x 400.
    QTest::newRow("odd sizes round towards zero") << 701 << 403 << -350.0 << 100.0;
    QTest::newRow("empty view") << 0 << 0 << 0.0 << 0.0;
}

void PlotGeometryTest::originIsLeftHalfAndQuarterDown()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(double, originX);
    QFETCH(double, originY);
    // An empty series still has an origin, and there is no point count to divide the width by.
    const PlotGeometry geometry = plotGeometryOf(StatsSeries(), width, height, 1, false);
    QCOMPARE(geometry.originX, originX);
    QCOMPARE(geometry.originY, originY);
    QVERIFY(geometry.points.isEmpty());
}

void PlotGeometryTest::pointsStepAcrossTheViewTwoPixelsPerUnit_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("stretch");
    QTest::addColumn<double>("spacing");
    QTest::newRow("one point sits above the origin") << 1 << 1 << 700.0;
    QTest::newRow("100 points, stretch 1: 7 apart") << 100 << 1 << 7.0;
    // The width is divided by the count first and then multiplied by the stretch: 700 / 100 = 7,
    // and 7 * 12 = 84.
    QTest::newRow("100 points, stretch 12: 84 apart") << 100 << 12 << 84.0;
    QTest::newRow("3 points: 700 / 3 rounds down") << 3 << 1 << 233.0;
}

void PlotGeometryTest::pointsStepAcrossTheViewTwoPixelsPerUnit()
{
    QFETCH(int, count);
    QFETCH(int, stretch);
    QFETCH(double, spacing);
    QVector<int> values;
    // Alternating signs put points on both sides of the origin. As y grows downwards, 30 lands at
    // 100 - 60 = 40 and -5 at 100 + 10 = 110.
    for (int i = 0; i < count; ++i)
        values.append(i % 2 == 0 ? 30 : -5);
    const PlotGeometry geometry = plotGeometryOf(seriesOf(values), 700, 400, stretch, false);
    QCOMPARE(geometry.points.size(), count);
    for (int i = 0; i < count; ++i) {
        const PlotPosition &at = geometry.points.at(i);
        QCOMPARE(at.x, -350.0 + spacing * i);
        QCOMPARE(at.y, 100.0 - 2 * values.at(i)); // a value of 30 is 60 pixels up
        QCOMPARE(at.labelY, at.y);
    }
}

void PlotGeometryTest::overviewLabelsAlternateStartingRaised()
{
    const PlotGeometry geometry = plotGeometryOf(seriesOf({4, 4, 4, 4, 4}), 500, 200, 3, true);
    QCOMPARE(geometry.points.size(), 5);
    // The origin is at 200 / 4 = 50 and a value of 4 lies 8 pixels above it, at 42. Even indexes
    // have their label raised another 18 to 24, while odd ones keep it at 42, so neighbouring
    // labels do not share a height.
    for (int i = 0; i < geometry.points.size(); ++i)
        QCOMPARE(geometry.points.at(i).labelY, 50.0 - 8 - (i % 2 == 0 ? 18 : 0));
}

void PlotGeometryTest::morePointsThanPixelsStillSpreadOut()
{
    // A 2,000-page book in a 700-pixel view: one pixel apart, not one line.
    const PlotGeometry geometry = plotGeometryOf(seriesOf(QVector<int>(2000, 1)), 700, 400, 1, false);
    // 700 / 2000 is 0 in whole numbers, which would stack the points on one x; the spacing
    // therefore has a floor of 1. The last point may lie beyond the right edge of the view.
    QCOMPARE(geometry.points.first().x, -350.0);
    QCOMPARE(geometry.points.at(1).x, -349.0);
    QCOMPARE(geometry.points.last().x, -350.0 + 1999);
}

void PlotGeometryTest::damagedValuesDoNotOverflow()
{
    const int big = std::numeric_limits<int>::max();
    const int small = std::numeric_limits<int>::min();
    // Two points in 4 pixels are 2 apart before stretching, so the stretched spacing is twice the
    // largest int. Both that product and the doubled values have to be computed as doubles, since
    // an int would overflow.
    const PlotGeometry geometry = plotGeometryOf(seriesOf({big, small}), 4, 400, big, false);
    QCOMPARE(geometry.points.at(0).y, 100.0 - 2.0 * big);
    QCOMPARE(geometry.points.at(1).y, 100.0 - 2.0 * small);
    QCOMPARE(geometry.points.at(1).x, -2.0 + 2.0 * big);
}

void PlotGeometryTest::stretchBoundAfterTypeChoice_data()
{
    // The bound is the count divided by 32 in whole numbers, at most 10, with 3 in place of a
    // result of 0. So 31 points give 3, 32 give 1, 319 give 9, and 352 would give 11 but stay at
    // 10.
    QTest::addColumn<int>("pointCount");
    QTest::addColumn<int>("stretch");
    QTest::newRow("no points") << 0 << 3;
    QTest::newRow("31 points") << 31 << 3;
    QTest::newRow("32 points") << 32 << 1;
    QTest::newRow("319 points") << 319 << 9;
    QTest::newRow("320 points") << 320 << 10;
    QTest::newRow("352 points") << 352 << 10;
    QTest::newRow("100000 points") << 100000 << 10;
}

void PlotGeometryTest::stretchBoundAfterTypeChoice()
{
    QFETCH(int, pointCount);
    QFETCH(int, stretch);
    QCOMPARE(stretchBoundOf(pointCount), stretch);
}

void PlotGeometryTest::stretchFromSlider_data()
{
    // The slider value halves the count that many times, as a right shift, and the result is at
    // least 1: 100 >> 3 is 12, and 5 >> 3 is 0 and becomes 1.
    QTest::addColumn<int>("pointCount");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("stretch");
    QTest::newRow("5 periods at 3: 0 becomes 1") << 5 << 3 << 1;
    QTest::newRow("100 pages at 2") << 100 << 2 << 25;
    QTest::newRow("100 pages at 3") << 100 << 3 << 12;
    QTest::newRow("2047 at 10") << 2047 << 10 << 1;
    QTest::newRow("2048 at 10") << 2048 << 10 << 2;
    QTest::newRow("empty series") << 0 << 1 << 1;
    // Shifting an int by its width or more is undefined in C++, so a value of 40 must be caught
    // before the shift.
    QTest::newRow("shift beyond an int") << 100 << 40 << 1;
}

void PlotGeometryTest::stretchFromSlider()
{
    QFETCH(int, pointCount);
    QFETCH(int, value);
    QFETCH(int, stretch);
    QCOMPARE(stretchOfSlider(pointCount, value), stretch);
}

void PlotGeometryTest::zoomScale_data()
{
    // The expected scale is (100 - value) / 20 + 0.01, so a higher value zooms out and 99 still
    // leaves a scale above zero. The division must keep fractions: value 1 gives 4.95 + 0.01, not
    // 4.01.
    QTest::addColumn<int>("value");
    QTest::addColumn<double>("scale");
    QTest::newRow("0") << 0 << 5.01;
    QTest::newRow("80, the start position") << 80 << 1.01;
    QTest::newRow("99") << 99 << 0.06;
    QTest::newRow("odd values keep their half") << 1 << 4.96;
}

void PlotGeometryTest::zoomScale()
{
    QFETCH(int, value);
    QFETCH(double, scale);
    QCOMPARE(zoomScaleOf(value), scale);
}

void PlotGeometryTest::averageWording_data()
{
    QTest::addColumn<SeriesRead>("lastRead");
    QTest::addColumn<bool>("ratingsChosen");
    QTest::addColumn<QString>("wording");
    QTest::newRow("page times") << SeriesRead::PageTimes << false << "Avg Time(s) Per Page: ";
    // The order of the two questions matters: page times are asked about first, then the chosen
    // type. Having read ratings last does not by itself give the rating wording, as the last row
    // shows.
    QTest::newRow("page times win over the type") << SeriesRead::PageTimes << true << "Avg Time(s) Per Page: ";
    QTest::newRow("ratings") << SeriesRead::Ratings << true << "Avg Rating: ";
    QTest::newRow("ratings type after the journal") << SeriesRead::Journal << true << "Avg Rating: ";
    QTest::newRow("journal") << SeriesRead::Journal << false << "Avg Pages Visited: ";
    QTest::newRow("ratings read, another type") << SeriesRead::Ratings << false << "Avg Pages Visited: ";
}

void PlotGeometryTest::averageWording()
{
    QFETCH(SeriesRead, lastRead);
    QFETCH(bool, ratingsChosen);
    QFETCH(QString, wording);
    QCOMPARE(averageWordingOf(lastRead, ratingsChosen), wording);
}

void PlotGeometryTest::averageText_data()
{
    QTest::addColumn<QVector<int>>("values");
    QTest::addColumn<QString>("text");
    QTest::newRow("12.5") << QVector<int>{10, 15} << "Avg: 12.5";
    QTest::newRow("7") << QVector<int>{7} << "Avg: 7";
    QTest::newRow("3.33333") << QVector<int>{1, 2, 7} << "Avg: 3.33333";
    // The sum takes in every value, but the divisor counts the positive ones: 10, 0, 0 gives 10 /
    // 1, and 10, -4 gives 6 / 1.
    QTest::newRow("zeros enter the sum only") << QVector<int>{10, 0, 0} << "Avg: 10";
    QTest::newRow("3.5") << QVector<int>{3, 4} << "Avg: 3.5";
    QTest::newRow("negatives lower the sum") << QVector<int>{10, -4} << "Avg: 6";
    // With no positive value the divisor would be 0, so the text reads 0 whatever the sum is, even
    // for -3.
    QTest::newRow("0 / 0 reads 0") << QVector<int>{0, 0} << "Avg: 0";
    QTest::newRow("only negatives read 0") << QVector<int>{-3} << "Avg: 0";
    const int big = std::numeric_limits<int>::max();
    // The sum of two such values does not fit an int, so it needs a wider type; the average is
    // shown with six significant digits.
    QTest::newRow("large values do not wrap") << QVector<int>{big, big} << "Avg: 2.14748e+09";
}

void PlotGeometryTest::averageText()
{
    QFETCH(QVector<int>, values);
    QFETCH(QString, text);
    QCOMPARE(averageTextOf(seriesOf(values), QStringLiteral("Avg: ")), text);
}

QTEST_APPLESS_MAIN(PlotGeometryTest)
#include "tst_plotgeometry.moc"
