#ifndef QUILLMERE_PAGEFONT_H
#define QUILLMERE_PAGEFONT_H

#include <QFont>
#include <QObject>

class QTextBrowser;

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
