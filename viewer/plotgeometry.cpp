#include "viewer/plotgeometry.h"

#include <QStringList>

#include <algorithm>

PlotGeometry plotGeometryOf(const StatsSeries &series, int viewWidth, int viewHeight, int stretch, bool overview)
{
    PlotGeometry geometry;
    // 64-bit throughout: step x stretch x index and twice a value overflow an
    // int for long series and damaged values.
    const qint64 originX = -(qint64(viewWidth) / 2);
    const qint64 originY = qint64(viewHeight) / 4;
    geometry.originX = double(originX);
    geometry.originY = double(originY);
    const qint64 n = series.size();
    if (n == 0)
        return geometry;
    // At least a pixel apart: with more points than pixels the graph would
    // otherwise fold onto the origin's vertical.
    const qint64 step = std::max<qint64>(1, viewWidth / n);
    geometry.points.reserve(series.size());
    for (qint64 i = 0; i < n; ++i) {
        PlotPosition position;
        position.x = double(originX + step * stretch * i);
        position.y = double(originY - 2 * qint64(series.at(int(i)).second));
        position.labelY = overview && i % 2 == 0 ? position.y - 18 : position.y;
        geometry.points.append(position);
    }
    return geometry;
}

int stretchBoundOf(int pointCount)
{
    const int stretch = pointCount / 32;
    if (stretch >= 11)
        return 10;
    if (stretch <= 0)
        return 3;
    return stretch;
}

int stretchOfSlider(int pointCount, int sliderValue)
{
    // A shift by the width of int or more is undefined; such a shift leaves 0.
    const int shift = std::clamp(sliderValue, 0, 31);
    const int stretch = pointCount >> shift;
    return stretch > 0 ? stretch : 1;
}

double zoomScaleOf(int sliderValue)
{
    return 5.01 - sliderValue / 20.0;
}

QString averageWordingOf(SeriesRead lastRead, bool ratingsChosen)
{
    if (lastRead == SeriesRead::PageTimes)
        return QStringLiteral("Avg Time(s) Per Page: ");
    if (ratingsChosen)
        return QStringLiteral("Avg Rating: ");
    return QStringLiteral("Avg Pages Visited: ");
}

QString averageTextOf(const StatsSeries &series, const QString &wording)
{
    if (series.isEmpty())
        return QString();
    double sum = 0;
    int counted = 0;
    for (const auto &point : series) {
        sum += point.second;
        if (point.second >= 1)
            ++counted;
    }
    // Nothing of 1 or more (pages never timed, say) has no average: 0 rather
    // than the "nan" or "inf" of 0 / 0.
    const double average = counted > 0 ? sum / counted : 0.0;
    return wording + QString::number(average, 'g', 6);
}
