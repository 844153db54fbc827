#ifndef QUILLMERE_CALENDARVIEW_H
#define QUILLMERE_CALENDARVIEW_H

#include <QDate>
#include <QWidget>

#include <map>

class QLabel;
class CalendarGrid;

// A year of reading days: a square per day, a column per week (Monday at
// the top, the current week on the right), coloured by the minutes read,
// with month labels, a legend, the current and longest streaks and the
// totals of today, this week, this month and this year. Narrower than a
// year at its smallest squares, it shows the most recent weeks that fit.
class CalendarView : public QWidget
{
    Q_OBJECT

public:
    explicit CalendarView(QWidget *parent = nullptr);

    // `heading` names what is shown (all books, or one).
    void setDays(const std::map<QDate, qint64> &days, const QDate &today, const QString &heading);

    QString streakText() const;
    QString totalsText() const;
    // The weeks the grid shows at its current size.
    int weeksShown() const;
    // Whether the squares shown lie within the grid's space.
    bool squaresFit() const;

private:
    QLabel *headingLabel;
    QLabel *streakLabel;
    QLabel *totalsLabel;
    QLabel *legendLabel;
    CalendarGrid *grid;
    std::map<QDate, qint64> shownDays;
};

#endif
