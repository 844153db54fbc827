#ifndef QUILLMERE_NOTES_H
#define QUILLMERE_NOTES_H

#include <QString>
#include <QStringList>

#include <vector>

class QTextDocument;

// The page line (0 to 32) whose text block spans the height `documentY` of
// the page document, or -1 above the first line, on the footer or below it.
// A file line that wraps on screen is one block, so it stays one page line.
int pageLineAt(const QTextDocument &page, qreal documentY);

// Remembers line `line` of the page, read as the page display reads it, the
// first time it is selected: the highlight list holds one string per page
// line, empty until that line is selected. An empty list is filled first;
// a line outside the page remembers nothing.
void rememberPageLine(std::vector<QString> &highlight, const QStringList &pageLines, int line);

// One entry of a book's ".notes" file: the key and page, the remembered lines
// between single quotation marks, the note, and a rule of 27 hyphens.
QString notesEntry(const QString &titleKey, int page, const std::vector<QString> &highlight, const QString &note);

#endif
