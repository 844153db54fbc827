#ifndef QUILLMERE_LIVEREADING_H
#define QUILLMERE_LIVEREADING_H

#include "viewer/readingsource.h"

// What the reader tells its statistics windows: the library's books, and
// the open book's reading as its recorder holds it.
class LiveReading : public ReadingSource
{
    Q_OBJECT

public:
    using ReadingSource::ReadingSource;

    std::optional<BookFigures> figuresOf(const QString &fileName) const override;
    std::optional<OpenReading> openReading() const override;
    void saveWaitingVisits() override;
};

#endif
