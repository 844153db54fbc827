/*
 * Reads a page as a fixed number of lines and joins such lines into display text; each read moves
 * the stream on to the next page.
 */
#include "library/pagetext.h"

#include "library/pagegeometry.h"

#include <QTextStream>

QStringList readPageLines(QTextStream &stream)
{
    QStringList lines;
    lines.reserve(kLinesPerPage);
    for (int i = 0; i < kLinesPerPage; ++i)
        lines.append(stream.readLine(kMaxLineLength));
    return lines;
}

QString formatPage(const QStringList &lines, int page, int lastPage)
{
    QString text;
    for (const QString &line : lines) {
        text += line;
        if (line.size() >= kMaxLineLength)
            text += QLatin1Char('-');
        text += QLatin1Char('\n');
    }
    const QString footer = QStringLiteral("Page: %1 / %2\n").arg(page).arg(lastPage);
    // "Page: 3 / 120" and its line feed are 14 characters, so 121 spaces go before them.
    text += footer.rightJustified(135, QLatin1Char(' '));
    return text;
}
