/*
 * Builds the chapter list by reading each chapter page again and shortening the first line on it
 * that has the chapter word.
 */
#include "library/chapterheadings.h"

#include "library/bookindex.h"
#include "library/bookpages.h"

#include <QStringList>

QString headingWordsOf(const QString &line)
{
    const QStringList words = line.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QString heading;
    for (int i = 0; i < words.size(); ++i) {
        const QString next = heading.isEmpty() ? words.at(i) : heading + QLatin1Char(' ') + words.at(i);
        // Words are added whole while they fit: 30 and 29 letters with their space make exactly 60
        // and stay, and a further word ends the heading.
        if (i == kHeadingWords || (next.size() > kHeadingLength && !heading.isEmpty()))
            return heading + QChar(0x2026);
        heading = next.size() > kHeadingLength ? next.left(kHeadingLength) + QChar(0x2026) : next;
    }
    return heading;
}

QVector<ChapterHeading> chapterHeadingsOf(QFile &file, const QByteArray &encoding, const QList<int> &pageOffsets,
                                          const QList<int> &chapterPages)
{
    QVector<ChapterHeading> headings;
    for (int i = 1; i < chapterPages.size(); ++i) {
        const int page = chapterPages.at(i);
        // The words stay empty if no line on the page has the chapter word; the page is listed all
        // the same.
        ChapterHeading heading{page, QString()};
        for (const QString &line : readBookPageInFile(file, encoding, pageOffsets, page).lines) {
            if (hasChapterWord(line)) {
                heading.words = headingWordsOf(line);
                break;
            }
        }
        headings.append(heading);
    }
    return headings;
}
