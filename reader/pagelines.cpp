/*
 * Maps heights in the page document to page lines, and a selection to the text of each line it
 * covers.
 */
#include "reader/pagelines.h"

#include "library/pagegeometry.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>
#include <utility>

int pageLineAt(const QTextDocument &page, qreal documentY)
{
    const QAbstractTextDocumentLayout *layout = page.documentLayout();
    QTextBlock block = page.firstBlock();
    for (int line = 0; line < kLinesPerPage && block.isValid(); ++line, block = block.next()) {
        const QRectF area = layout->blockBoundingRect(block);
        if (documentY < area.top())
            return -1;
        if (documentY < area.bottom())
            return line;
    }
    return -1;
}

std::vector<QString> selectedPageLines(const QStringList &pageLines, PageTextPoint start, PageTextPoint end)
{
    std::vector<QString> selected(kLinesPerPage);
    // A selection dragged backwards is put in order first; the loop below relies on it.
    if (end.line < start.line || (end.line == start.line && end.column < start.column))
        std::swap(start, end);
    const int last = std::min({end.line, kLinesPerPage - 1, int(pageLines.size()) - 1});
    for (int line = std::max(start.line, 0); line <= last; ++line) {
        const QString &text = pageLines.at(line);
        // Columns are held to the book's text, so a column past the display's added "-" falls back
        // to the line's end.
        const int from = line == start.line ? std::clamp(start.column, 0, int(text.size())) : 0;
        const int to = line == end.line ? std::clamp(end.column, 0, int(text.size())) : int(text.size());
        const QString part = text.mid(from, std::max(to - from, 0));
        const bool onlyCrossed = part.isEmpty() && start.line != end.line &&
                                 ((line == start.line && from == text.size()) || (line == end.line && to == 0));
        if (!onlyCrossed)
            selected[line] = part + QLatin1Char('\n');
    }
    return selected;
}
