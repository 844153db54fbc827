#ifndef QUILLMERE_KEYBOARDGRAB_H
#define QUILLMERE_KEYBOARDGRAB_H

#include <QObject>
#include <QPointer>
#include <QWidget>

// The reader's keyboard "grab": while it is held, key presses meant for any
// widget of the reader window go to the window's own key handler instead, so
// the arrow keys turn pages whichever widget has the focus. Unlike
// QWidget::grabKeyboard(), which on X11 takes the keyboard from every other
// program on the desktop, this only redirects keys inside the window, and never
// while a dialog, a message box or a popup of the program is open. Tab and
// Shift+Tab keep moving the focus.
class KeyboardGrab : public QObject
{
    Q_OBJECT
public:
    explicit KeyboardGrab(QWidget *window);
    ~KeyboardGrab() override;

    void take();
    void release();
    bool isHeld() const { return held; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> window;
    bool held = false;
};

#endif
