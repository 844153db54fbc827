#ifndef QUILLMERE_PAGEFONT_H
#define QUILLMERE_PAGEFONT_H

#include <QFont>
#include <QObject>

class QString;
class QTextBrowser;
class QTextDocument;

// The height each page line is given: the font's ascent and descent, each
// rounded up to whole pixels. Qt 5 lays lines out so; Qt 6 lays them at the
// unrounded sum, a pixel closer at the page's sizes, so both builds are held
// to this one height and draw the page alike.
int pageLineHeight(const QFont &font);

// Gives every line of `document` in `font` the height pageLineHeight(font).
void setPageLineHeight(QTextDocument *document, const QFont &font);

// Shows `text` as the page, plain, at the page's line height.
void setPageText(QTextBrowser *browser, const QString &text);

// The largest pixel size from `largest` down to `smallest` at which `rows`
// lines of `font` stand within `height` pixels (`smallest` when none does).
int pixelSizeForRows(QFont font, int rows, int height, int largest, int smallest);

// Keeps the page text at the largest size, up to 12 pixels, at which the 33
// lines of a page, its footer and a sideways scroll bar fit the browser,
// whatever the desktop's font: it is sized again whenever the browser is.
class PageFontFitter : public QObject
{
    Q_OBJECT

public:
    explicit PageFontFitter(QTextBrowser *browser);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fit();

    QTextBrowser *browser;
};

#endif
