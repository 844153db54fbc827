#ifndef QUILLMERE_PAGEFIELDKEYS_H
#define QUILLMERE_PAGEFIELDKEYS_H

#include <QObject>

#include <functional>

class QKeyEvent;
class QLineEdit;

// The keys of the page field while it has them. When it counts pages or
// chapters it takes the digits and the keys that edit them (Backspace,
// Delete); Return and Escape give the keys back to the page; every other
// key does what it does on the page (B saves the bookmark, Left and Right
// turn, S opens the statistics), so that no key is lost in the field. When
// it holds a text to find, it takes every key but these: Return finds the
// next page holding the text, Shift+Return the previous one, and Escape
// gives the keys back.
class PageFieldKeys : public QObject
{
    Q_OBJECT

public:
    struct Actions {
        std::function<bool()> countsNumbers;          // pages or chapters, not text
        std::function<void(const QKeyEvent &)> onPage; // the key as on the page
        std::function<void()> giveBack;                // the keys back to the page
        std::function<void(bool backwards)> find;      // Return in a field of text
    };
    PageFieldKeys(QLineEdit *field, Actions actions);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLineEdit *field;
    Actions actions;
};

#endif
