#include "reader/pagewheel.h"

#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

namespace {
// One notch of a wheel, in eighths of a degree.
constexpr int kNotch = 120;
} // namespace

PageWheel::PageWheel(QAbstractScrollArea *page, std::function<void(int)> turn)
    : QObject(page), page(page), viewport(page->viewport()), turn(std::move(turn))
{
    viewport->installEventFilter(this);
}

bool PageWheel::eventFilter(QObject *watched, QEvent *event)
{
    // The viewport still sends events while the scroll area is destroyed,
    // when it is no scroll area any more: only a wheel event goes on.
    if (event->type() != QEvent::Wheel || watched != viewport)
        return false;
    const auto *wheel = static_cast<QWheelEvent *>(event);
    const int delta = wheel->angleDelta().y();
    if (delta == 0 || wheel->angleDelta().x() != 0 || wheel->modifiers() != Qt::NoModifier)
        return false;
    // Down the page first, while there is more of it below (up: above).
    const QScrollBar *bar = page->verticalScrollBar();
    if ((delta < 0 && bar->value() < bar->maximum()) || (delta > 0 && bar->value() > bar->minimum())) {
        pending = 0;
        return false;
    }
    // A turn the other way starts counting afresh.
    if ((pending < 0) != (delta < 0))
        pending = 0;
    pending += delta;
    while (pending <= -kNotch) {
        pending += kNotch;
        turn(+1);
    }
    while (pending >= kNotch) {
        pending -= kNotch;
        turn(-1);
    }
    return true;
}
