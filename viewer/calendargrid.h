#ifndef QUILLMERE_CALENDARGRID_H
#define QUILLMERE_CALENDARGRID_H

#include <QColor>
#include <QDate>
#include <QWidget>

#include <map>

// The squares of the reading calendar, painted directly: 371 rectangles and
// a few labels, whatever the length of the history.
class CalendarGrid : public QWidget
{
public:
    explicit CalendarGrid(QWidget *parent = nullptr);

    void setDays(const std::map<QDate, qint64> *days, const QDate &today);
    static QColor colourOfLevel(int level);

    // The layout for a size: the side of a square and the weeks that fit.
    struct Layout {
        int left = 0;
        int top = 0;
        int cell = 0;
        int weeks = 0;
    };
    Layout layoutFor(const QSize &size) const;

    static constexpr int kWeeks = 53;
    static constexpr int kSmallestCell = 8;
    static constexpr int kLargestCell = 24;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    QDate dayAt(const QPoint &point) const;

    const std::map<QDate, qint64> *days = nullptr;
    QDate today;
};

#endif
