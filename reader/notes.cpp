/*
 * Turns selected page lines into a notes entry: a height is mapped to a page line, the line's text
 * is remembered once in the highlight list, and the list is written out with the note.
 */
#include "reader/notes.h"

#include "library/pagegeometry.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextDocument>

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

void rememberPageLine(std::vector<QString> &highlight, const QStringList &pageLines, int line)
{
    if (highlight.empty())
        highlight.assign(kLinesPerPage, QString());
    // The last page may hold fewer lines than kLinesPerPage, so both bounds are checked.
    if (line < 0 || line >= kLinesPerPage || line >= pageLines.size())
        return;
    // The first selection on a line fixes its text.
    if (highlight[line].isEmpty())
        highlight[line] = pageLines.at(line) + QLatin1Char('\n');
}

QString notesEntry(const QString &titleKey, int page, const std::vector<QString> &highlight, const QString &note)
{
    QString entry = titleKey + QStringLiteral(", page ") + QString::number(page) + QStringLiteral(": \n");
    entry += QStringLiteral("Quote:\n'");
    // Remembered lines bring their own line feed, so lines never selected add nothing.
    for (const QString &line : highlight)
        entry += line;
    entry += QStringLiteral("'\n");
    entry += QStringLiteral("Note: ") + note + QLatin1Char('\n');
    entry += QString(27, QLatin1Char('-')) + QStringLiteral("\n\n");
    return entry;
}
