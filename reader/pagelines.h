#ifndef QUILLMERE_PAGELINES_H
#define QUILLMERE_PAGELINES_H

#include <QString>
#include <QStringList>

#include <vector>

class QTextDocument;

// The page line (0 to 32) whose text block spans the height `documentY` of
// the page document, or -1 above the first line, on the footer or below it.
// A file line that wraps on screen is one block, so it stays one page line.
int pageLineAt(const QTextDocument &page, qreal documentY);

// Where a selection of the page display begins or ends: a page line (0 to
// 32) and a column in it.
struct PageTextPoint {
    int line = 0;
    int column = 0;
};

// The highlight list of a selection from `start` to `end` (in either order):
// one string per page line, the selected part of the line as read from the
// book followed by a line feed, empty for a line outside the selection. The
// "-" the display adds to a cut line is not the book's and is never taken;
// a line touched only at its very end or start, where the selection merely
// crosses the line break, is not taken either.
std::vector<QString> selectedPageLines(const QStringList &pageLines, PageTextPoint start, PageTextPoint end);

#endif
