#ifndef QUILLMERE_SUMMARYMODEL_H
#define QUILLMERE_SUMMARYMODEL_H

#include <QString>

class ReadingSource;

// What the "Summary" of a book shows, as text: the time and pages read, the
// reading speed, the time left and the finish date.
struct SummaryTexts {
    QString heading;
    QString timeRead;
    QString pagesRead;
    QString speed;
    QString timeLeft;
    QString finishDate;
};

// The summary of the book whose file name is `fileName`, from the statistics
// in `statsFolder` (its ".stat" document, the visit database) and what
// `source` tells of the book (its pages, bookmark and encoding; the reading
// in progress when it is the open one). Without a source the book is one
// the library does not know. It writes nothing.
SummaryTexts summaryOf(const QString &fileName, const QString &statsFolder, const ReadingSource *source);

#endif
