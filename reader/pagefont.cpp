#include "reader/pagefont.h"

#include "library/pagegeometry.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QStyle>
#include <QTextBlockFormat>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

int pageLineHeight(const QFont &font)
{
    const QFontMetricsF metrics(font);
    return int(std::ceil(metrics.ascent()) + std::ceil(metrics.descent()));
}

void setPageLineHeight(QTextDocument *document, const QFont &font)
{
    // A proportion of the height the layout rounds each line up to, not a
    // height in pixels: the layout scales pixel heights by the screen's dots
    // per inch, but the font's pixel size is not scaled.
    const QFontMetricsF metrics(font);
    const qreal roundedHeight = std::ceil(metrics.ascent() + metrics.descent() + std::max(metrics.leading(), 0.0));
    QTextBlockFormat format;
    format.setLineHeight(100 * pageLineHeight(font) / roundedHeight, QTextBlockFormat::ProportionalHeight);
    QTextCursor cursor(document);
    cursor.select(QTextCursor::Document);
    cursor.mergeBlockFormat(format);
}

void setPageText(QTextBrowser *browser, const QString &text)
{
    // Plain text: a book line that looks like markup shows as it stands, and
    // the browser never loads or follows anything a book names.
    browser->setPlainText(text);
    setPageLineHeight(browser->document(), browser->font());
}

int pixelSizeForRows(QFont font, int rows, int height, int largest, int smallest)
{
    // Measured as the browser lays text out: a line there is taller than
    // the font's line spacing.
    QTextDocument probe;
    probe.setDocumentMargin(0);
    probe.setPlainText(QString(std::max(rows - 1, 0), QLatin1Char('\n')));
    for (int size = largest; size > smallest; --size) {
        font.setPixelSize(size);
        probe.setDefaultFont(font);
        setPageLineHeight(&probe, font);
        if (probe.size().height() <= height)
            return size;
    }
    return smallest;
}

PageFontFitter::PageFontFitter(QTextBrowser *browser)
    : QObject(browser), browser(browser)
{
    browser->installEventFilter(this);
    fit();
}

bool PageFontFitter::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == browser && event->type() == QEvent::Resize)
        fit();
    return false;
}

void PageFontFitter::fit()
{
    // The page's lines, the footer and the empty end after the footer's line
    // feed. The scroll bar a wide line brings is always allowed for, so
    // that its coming and going never changes the size.
    constexpr int kRows = kLinesPerPage + 2;
    const int height = browser->contentsRect().height() - 2 * int(browser->document()->documentMargin())
                       - browser->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, browser);
    QFont font = browser->font();
    const int size = pixelSizeForRows(font, kRows, height, 12, 8);
    if (font.pixelSize() != size) {
        font.setPixelSize(size);
        browser->setFont(font);
        setPageLineHeight(browser->document(), font);
    }
}
