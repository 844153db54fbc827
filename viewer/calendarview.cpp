/*
 * Shows reading history as labelled text over a grid of day squares, all inside one scrolling
 * area. The constructor builds the labels, the legend and the layout once; setDays then works out
 * streaks and totals from the day map, rewrites the labels and hands the grid a pointer to the
 * view's own copy of the map. The text getters return what the labels hold, and the size queries
 * ask the grid to lay itself out for its current size.
 */
#include "viewer/calendarview.h"

#include "stats/readingcalendar.h"
#include "viewer/calendargrid.h"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
QLabel *wrappingLabel(const QString &name, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

QString daysText(int days)
{
    // Only exactly 1 takes the singular, so 0 gives "0 days".
    return days == 1 ? CalendarView::tr("1 day") : CalendarView::tr("%1 days").arg(days);
}
} // namespace

CalendarView::CalendarView(QWidget *parent)
    : QWidget(parent), headingLabel(wrappingLabel(QStringLiteral("calendarHeading"), this)),
      streakLabel(wrappingLabel(QStringLiteral("calendarStreaks"), this)),
      totalsLabel(wrappingLabel(QStringLiteral("calendarTotals"), this)),
      legendLabel(wrappingLabel(QStringLiteral("calendarLegend"), this)), grid(new CalendarGrid(this))
{
    QFont bold = headingLabel->font();
    bold.setBold(true);
    headingLabel->setFont(bold);

    // The legend's squares are characters in the steps' colours, so the
    // legend wraps like text in a narrow window.
    const QStringList steps{tr("none"), tr("under 5 min"), tr("5 min"), tr("15 min"), tr("30 min"), tr("1 h or more")};
    QStringList parts;
    // The level indexes both the grid's colours and these texts, so steps needs at least
    // kReadingLevels entries, in the order of the levels.
    for (int level = 0; level < kReadingLevels; ++level)
        parts.append(QStringLiteral("<span style=\"color:%1\">&#9632;</span>&nbsp;%2")
                         .arg(CalendarGrid::colourOfLevel(level).name(), steps.at(level).toHtmlEscaped()));
    legendLabel->setTextFormat(Qt::RichText);
    legendLabel->setText(parts.join(QStringLiteral(" &nbsp; ")));

    // In a window too small for all of it, the view scrolls rather than
    // cut texts or squares.
    auto *content = new QWidget;
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the width of the scroll area, which is what lets the labels wrap and the
    // grid choose its height from its width.
    scroll->setWidgetResizable(true);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);
    // The parts were created as children of the view; they move to the content so that they scroll
    // with it.
    for (QWidget *part : std::initializer_list<QWidget *>{headingLabel, streakLabel, totalsLabel, legendLabel, grid})
        part->setParent(content);
    auto *layout = new QVBoxLayout(content);
    layout->addWidget(headingLabel);
    layout->addWidget(streakLabel);
    layout->addWidget(totalsLabel);
    layout->addWidget(grid);
    layout->addWidget(legendLabel);
    layout->addStretch(1);
    // The scroll area takes ownership of the content, which was made without a parent. QScrollArea
    // wants the content's layout in place before this call.
    scroll->setWidget(content);
}

void CalendarView::setDays(const std::map<QDate, qint64> &days, const QDate &today, const QString &heading)
{
    const ReadingStreaks streaks = readingStreaksOf(days, today);
    const ReadingTotals totals = readingTotalsOf(days, today);
    headingLabel->setText(heading);
    streakLabel->setText(tr("Current streak: %1 · Longest streak: %2 (a day counts from 5 min)")
                             .arg(daysText(streaks.current), daysText(streaks.longest)));
    totalsLabel->setText(tr("Today: %1 · This week: %2 · This month: %3 · This year: %4")
                             .arg(readingTimeText(totals.today), readingTimeText(totals.week),
                                  readingTimeText(totals.month), readingTimeText(totals.year)));
    // The grid gets a pointer, so it is pointed at this member rather than at the caller's map,
    // which may be gone by the next painting.
    shownDays = days;
    grid->setDays(&shownDays, today);
}

QString CalendarView::streakText() const
{
    return streakLabel->text();
}

QString CalendarView::totalsText() const
{
    return totalsLabel->text();
}

int CalendarView::weeksShown() const
{
    return grid->layoutFor(grid->size()).weeks;
}

bool CalendarView::squaresFit() const
{
    // With left 30, top 20, cell 10 and 53 weeks, the grid must be at least 30 + 530 = 560 wide
    // and 20 + 70 = 90 high.
    const CalendarGrid::Layout layout = grid->layoutFor(grid->size());
    return layout.cell >= CalendarGrid::kSmallestCell && layout.left + layout.weeks * layout.cell <= grid->width()
           && layout.top + 7 * layout.cell <= grid->height();
}
