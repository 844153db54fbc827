#ifndef QUILLMERE_PLOTGEOMETRY_H
#define QUILLMERE_PLOTGEOMETRY_H

#include "viewer/statsseries.h"

#include <QString>
#include <QVector>

// Where the plot puts things, in scene coordinates. The origin sits at
// (-(W / 2), H / 4) of a view W x H; each unit of value is two pixels up.
struct PlotPosition {
    double x = 0;
    double y = 0;
    double labelY = 0; // top of the point's label
};
struct PlotGeometry {
    double originX = 0;
    double originY = 0;
    QVector<PlotPosition> points;
};
PlotGeometry plotGeometryOf(const StatsSeries &series, int viewWidth, int viewHeight, int stretch, bool overview);

// Stretch after a type choice: a point count over 32, kept within 1 to 10,
// with 3 for short series.
int stretchBoundOf(int pointCount);
// Stretch from the slider: the point count shifted right by its value, at least 1.
int stretchOfSlider(int pointCount, int sliderValue);
// Scale of the view for a zoom slider value: 5.01 at 0 down to 0.06 at 99.
double zoomScaleOf(int sliderValue);

// What the last reader of a book's statistics file read: the average label
// names it, whatever the overviews drew since.
enum class SeriesRead { Journal, PageTimes, Ratings };

// The wording of the average label, chosen by the last reader and whether
// the ratings type is chosen.
QString averageWordingOf(SeriesRead lastRead, bool ratingsChosen);
// The wording and the average of the values of 1 or more; values below 1 count
// in the sum only. Empty for an empty series.
QString averageTextOf(const StatsSeries &series, const QString &wording);

#endif
