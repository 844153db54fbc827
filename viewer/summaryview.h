#ifndef QUILLMERE_SUMMARYVIEW_H
#define QUILLMERE_SUMMARYVIEW_H

#include <QScrollArea>
#include <QString>

class QFormLayout;
class QLabel;
class QResizeEvent;
class ReadingSource;

// The "Summary" of one book in the statistics window, in place of the
// graph: time and pages read, the reading speed, the time left and the
// finish date (see summarymodel.h).
class SummaryView : public QScrollArea
{
    Q_OBJECT

public:
    explicit SummaryView(QWidget *parent = nullptr);

    // The item of the statistics type box that shows it.
    static QString itemText();

    // The summary of the book whose file name is `fileName`, from the
    // statistics in `statsFolder` and what `source` tells of it; an empty
    // name: no book is chosen.
    void showBook(const QString &fileName, const QString &statsFolder, const ReadingSource *source);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QLabel *addRow(const QString &caption, const QString &name);

    QLabel *heading;
    QFormLayout *form;
    QLabel *timeRead;
    QLabel *pagesRead;
    QLabel *speed;
    QLabel *timeLeft;
    QLabel *finishDate;
};

#endif
