/*
 * Sorts the field's key presses through an event filter: returning false leaves a key to the
 * field, returning true keeps it from the field after an action has run.
 */
#include "reader/pagefieldkeys.h"

#include <QKeyEvent>
#include <QLineEdit>

PageFieldKeys::PageFieldKeys(QLineEdit *field, Actions actions)
    : QObject(field), field(field), actions(std::move(actions))
{
    field->installEventFilter(this);
}

bool PageFieldKeys::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != field || event->type() != QEvent::KeyPress)
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    // Asked anew at each key, so the field can change between numbers and text without a new
    // filter.
    if (!actions.countsNumbers()) {
        switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            actions.find(key->modifiers() & Qt::ShiftModifier);
            return true;
        case Qt::Key_Escape:
            actions.giveBack();
            return true;
        default:
            return false;
        }
    }
    switch (key->key()) {
    case Qt::Key_0: case Qt::Key_1: case Qt::Key_2: case Qt::Key_3: case Qt::Key_4:
    case Qt::Key_5: case Qt::Key_6: case Qt::Key_7: case Qt::Key_8: case Qt::Key_9:
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return false;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        actions.giveBack();
        return true;
    default:
        // Letters and arrows end up here, so Left turns the page instead of moving the cursor
        // among the digits.
        actions.onPage(*key);
        return true;
    }
}
