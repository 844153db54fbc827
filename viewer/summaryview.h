#ifndef QUILLMERE_SUMMARYVIEW_H
#define QUILLMERE_SUMMARYVIEW_H

#include <QByteArray>
#include <QList>
#include <QScrollArea>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QFormLayout;
class QLabel;
class QResizeEvent;

// A book as the reader holds it while it is open: its file, the encoding
// it is read in, the page on screen, its chapters and pages, and the
// recorder's page times, this reading's included.
struct OpenBookFigures {
    QString filePath;
    QByteArray encoding; // empty: as detected
    int page = 0;
    QList<int> chapterPages;
    QList<int> pageOffsets;
    std::vector<std::vector<double>> pageTimes;
};

// The "Summary" of one book in the statistics window, in place of the
// graph: time and pages read, the reading speed, the time left and the
// finish date. It reads the book's ".stat" document, "library.db" (the
// bookmark, chapters and pages, as last saved), the book's text and the
// visit database; it writes nothing. The book open in the reader is taken
// as the reader holds it, when the reader tells it (setOpenBookSource).
class SummaryView : public QScrollArea
{
    Q_OBJECT

public:
    explicit SummaryView(QWidget *parent = nullptr);

    // The figures of the book with this file name if it is the one open.
    using OpenBookSource = std::function<std::optional<OpenBookFigures>(const QString &fileName)>;
    static void setOpenBookSource(OpenBookSource source);

    // The item of the statistics type box that shows it.
    static QString itemText();

    // The summary of the book whose file name is `fileName`, from the
    // statistics in `statsFolder`; an empty name: no book is chosen.
    void showBook(const QString &fileName, const QString &statsFolder);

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
