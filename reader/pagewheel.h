#ifndef QUILLMERE_PAGEWHEEL_H
#define QUILLMERE_PAGEWHEEL_H

#include <QObject>

#include <functional>

class QAbstractScrollArea;
class QWidget;

// The mouse wheel over the page turns pages: one notch (or the same turn of
// a touchpad, added up), one page. Where the page does not fit its place
// (a small screen), a notch first scrolls it to its edge, and turns the page
// only from there; a sideways turn, or one with a modifier held, scrolls
// as the page always did.
class PageWheel : public QObject
{
    Q_OBJECT

public:
    // `turn` gets +1 for the next page, -1 for the previous one.
    PageWheel(QAbstractScrollArea *page, std::function<void(int)> turn);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QAbstractScrollArea *page;
    QWidget *viewport;
    std::function<void(int)> turn;
    int pending = 0; // eighths of a degree not turned yet
};

#endif
