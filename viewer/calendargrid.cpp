/*
 * Draws reading time per day as a grid of coloured squares, one column per week and one row per
 * weekday from Monday, with the current week in the last column. setDays supplies the days and
 * today's date; without a valid date nothing is painted. layoutFor works out the square size and
 * the number of weeks that fit, and painting and dayAt both use it, so a tooltip matches the
 * square under the pointer. Both also count days back from today's week, so a change to one has to
 * be made in the other.
 */
#include "viewer/calendargrid.h"

#include "stats/readingcalendar.h"

#include <QHelpEvent>
#include <QLocale>
#include <QPainter>
#include <QToolTip>

#include <algorithm>

CalendarGrid::CalendarGrid(QWidget *parent) : QWidget(parent)
{
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Without this flag layouts do not ask heightForWidth().
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void CalendarGrid::setDays(const std::map<QDate, qint64> *shown, const QDate &day)
{
    // Only the pointer is kept: the map must live as long as the grid uses it, and a change to it
    // shows only after a repaint. Null is allowed and paints each day as unread.
    days = shown;
    today = day;
    update();
}

QColor CalendarGrid::colourOfLevel(int level)
{
    // Light grey for no reading, then greens that darken with the minutes:
    // told apart in grey print as well.
    static const QColor colours[kReadingLevels] = {
        QColor(0xe4, 0xe6, 0xe9), QColor(0xcd, 0xeb, 0xc6), QColor(0x9b, 0xd8, 0x8f),
        QColor(0x5a, 0xb5, 0x5e), QColor(0x2f, 0x8a, 0x3f), QColor(0x17, 0x5c, 0x28)};
    // Levels out of range take the nearest colour instead of reading past the array.
    return colours[std::clamp(level, 0, kReadingLevels - 1)];
}

CalendarGrid::Layout CalendarGrid::layoutFor(const QSize &size) const
{
    const QFontMetrics metrics = fontMetrics();
    Layout layout;
    // Room for Monday's short name, plus a margin.
    layout.left = metrics.horizontalAdvance(QLocale().dayName(1, QLocale::ShortFormat)) + 6;
    layout.top = metrics.height() + 4;
    const int byWidth = (size.width() - layout.left) / kWeeks;
    const int byHeight = (size.height() - layout.top) / 7;
    // The tighter direction decides. Once squares would fall below the smallest size they stop
    // shrinking, and the next line shows fewer weeks instead, at least one; the oldest drop out.
    layout.cell = std::clamp(std::min(byWidth, byHeight), kSmallestCell, kLargestCell);
    layout.weeks = std::clamp((size.width() - layout.left) / layout.cell, 1, kWeeks);
    return layout;
}

// The height passed to layoutFor is large enough for seven of the largest squares and the month
// names, so the width alone decides.
int CalendarGrid::heightForWidth(int width) const
{
    // As high as the squares that the width allows, so the legend stands
    // right below them.
    const Layout layout = layoutFor(QSize(width, 7 * kLargestCell + 100));
    return layout.top + 7 * layout.cell;
}

QSize CalendarGrid::sizeHint() const
{
    // Only the margins are used here, and these do not depend on the size passed.
    const Layout layout = layoutFor(QSize(0, 0));
    return QSize(layout.left + kWeeks * 14, layout.top + 7 * 14);
}

QSize CalendarGrid::minimumSizeHint() const
{
    const Layout layout = layoutFor(QSize(0, 0));
    // Four weeks at the smallest square size.
    return QSize(layout.left + 4 * kSmallestCell, layout.top + 7 * kSmallestCell);
}

void CalendarGrid::paintEvent(QPaintEvent *)
{
    if (!today.isValid())
        return;
    QPainter painter(this);
    const Layout layout = layoutFor(size());
    const QFontMetrics metrics = fontMetrics();
    // The Monday of the first column: with 3 weeks shown, 14 days before this week's.
    const QDate first = weekStartOf(today).addDays(-7 * (layout.weeks - 1));
    const int gap = layout.cell >= 12 ? 2 : 1;
    const QLocale locale;

    painter.setPen(palette().color(QPalette::WindowText));
    // Every other row up to Friday gets a name; dayName counts Monday as 1, hence row + 1.
    for (int row : {0, 2, 4}) {
        const QRect label(0, layout.top + row * layout.cell, layout.left - 4, layout.cell);
        painter.drawText(label, Qt::AlignRight | Qt::AlignVCenter, locale.dayName(row + 1, QLocale::ShortFormat));
    }
    // A month's name stands over the week that holds its first day, when it
    // does not run into the name before it.
    int labelsEnd = 0;
    for (int week = 0; week < layout.weeks; ++week) {
        const QDate monday = first.addDays(7 * week);
        // A week from 28 April to 4 May has two months and is named after Sunday's, May. A week
        // inside one month gets a name only if its Monday is the 1st.
        const QDate sunday = monday.addDays(6);
        // The month the first column begins in part is left unnamed.
        if (monday.month() == sunday.month() && monday.day() != 1)
            continue;
        const QDate month(sunday.year(), sunday.month(), 1);
        const QString name = locale.monthName(month.month(), QLocale::ShortFormat);
        const int x = layout.left + week * layout.cell;
        if (x < labelsEnd)
            continue;
        painter.drawText(x, metrics.ascent() + 1, name);
        // The average character width keeps a gap between two names.
        labelsEnd = x + metrics.horizontalAdvance(name) + metrics.averageCharWidth();
    }

    painter.setPen(Qt::NoPen);
    for (int week = 0; week < layout.weeks; ++week) {
        for (int row = 0; row < 7; ++row) {
            const QDate day = first.addDays(7 * week + row);
            // Days rise down the column, so the rest of this week lies ahead too.
            if (day > today)
                break;
            qint64 seconds = 0;
            if (days) {
                const auto found = days->find(day);
                if (found != days->end())
                    seconds = found->second;
            }
            painter.setBrush(colourOfLevel(readingLevelOf(seconds)));
            painter.drawRect(layout.left + week * layout.cell, layout.top + row * layout.cell, layout.cell - gap,
                             layout.cell - gap);
        }
    }
    // Today, outlined.
    const int todayWeek = layout.weeks - 1;
    const int todayRow = today.dayOfWeek() - 1;
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(palette().color(QPalette::WindowText), 1));
    // A one-pixel pen draws a rectangle one pixel larger than its size, so 1 is taken off to match
    // the filled square.
    painter.drawRect(layout.left + todayWeek * layout.cell, layout.top + todayRow * layout.cell, layout.cell - gap - 1,
                     layout.cell - gap - 1);
}

QDate CalendarGrid::dayAt(const QPoint &point) const
{
    const Layout layout = layoutFor(size());
    // Checked before dividing: integer division rounds towards zero, so a point just left of the
    // grid would land in column 0.
    if (point.x() < layout.left || point.y() < layout.top)
        return QDate();
    const int week = (point.x() - layout.left) / layout.cell;
    const int row = (point.y() - layout.top) / layout.cell;
    if (week >= layout.weeks || row >= 7)
        return QDate();
    const QDate day = weekStartOf(today).addDays(-7 * (layout.weeks - 1) + 7 * week + row);
    // The squares after today are not painted, so they give no day either.
    return day <= today ? day : QDate();
}

bool CalendarGrid::event(QEvent *event)
{
    if (event->type() != QEvent::ToolTip)
        return QWidget::event(event);
    auto *help = static_cast<QHelpEvent *>(event);
    const QDate day = dayAt(help->pos());
    if (!day.isValid()) {
        QToolTip::hideText();
        // Tells Qt that no tooltip is shown here, while true still ends the handling.
        event->ignore();
        return true;
    }
    // A day without an entry is shown as 0 seconds, in line with its colour in the grid.
    qint64 seconds = 0;
    if (days) {
        const auto found = days->find(day);
        if (found != days->end())
            seconds = found->second;
    }
    QToolTip::showText(help->globalPos(),
                       QLocale().toString(day, QLocale::LongFormat) + QStringLiteral(": ") + readingTimeText(seconds),
                       this);
    return true;
}
