#ifndef QUILLMERE_STATSSERIES_H
#define QUILLMERE_STATSSERIES_H

#include <QPair>
#include <QString>
#include <QVector>

// The viewer's series: one (label key, plotted value) pair per point, in
// drawing order.
using StatsSeries = QVector<QPair<QString, int>>;

#endif
