#ifndef QUILLMERE_PAGETEXT_H
#define QUILLMERE_PAGETEXT_H

#include <QString>
#include <QStringList>

class QTextStream;

// Reads the 33 lines of a page from where the stream stands, each with
// readLine(85): a longer file line comes back in pieces. Past the end of the
// book the lines are empty.
QStringList readPageLines(QTextStream &stream);

// The text shown for a page: its lines, a "-" after each line cut at 85
// characters, then the footer "Page: p / last" right-justified to 135
// characters (its line feed counted).
QString formatPage(const QStringList &lines, int page, int lastPage);

#endif
