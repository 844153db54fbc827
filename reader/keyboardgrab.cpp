/*
 * Redirects keys with an event filter on the whole application: a key press for a widget inside
 * the window is copied, sent to the window and kept from the widget.
 */
#include "reader/keyboardgrab.h"

#include <QApplication>
#include <QKeyEvent>

KeyboardGrab::KeyboardGrab(QWidget *window)
    : QObject(window), window(window)
{
}

KeyboardGrab::~KeyboardGrab()
{
    release();
}

void KeyboardGrab::take()
{
    if (held || !qApp)
        return;
    held = true;
    qApp->installEventFilter(this);
}

void KeyboardGrab::release()
{
    if (!held)
        return;
    held = false;
    if (qApp)
        qApp->removeEventFilter(this);
}

bool KeyboardGrab::eventFilter(QObject *watched, QEvent *event)
{
    // Presses aimed at the window itself must pass: the copy sent below comes through this filter
    // too, and would otherwise be sent again without end.
    if (event->type() != QEvent::KeyPress || !window || watched == window || !watched->isWidgetType())
        return false;
    const auto *widget = static_cast<QWidget *>(watched);
    if (widget->window() != window)
        return false;
    if (QApplication::activeModalWidget() || QApplication::activePopupWidget())
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)
        return false;
    QKeyEvent copy(key->type(), key->key(), key->modifiers(), key->text(), key->isAutoRepeat(), key->count());
    QCoreApplication::sendEvent(window, &copy);
    return true;
}
