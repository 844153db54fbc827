#ifndef QUILLMERE_STATSVIEWER_H
#define QUILLMERE_STATSVIEWER_H

#include "viewer/plotgeometry.h"

#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QWidget>

#include <functional>

namespace Ui {
class statsviewer;
}
class SummaryView;
class CalendarView;
class QPushButton;
class ReadingSource;
enum class ReadingExport;

// The statistics window: reads the files of the "stats" folder back and draws
// one series at a time as a line graph.
class statsviewer : public QWidget
{
    Q_OBJECT

public:
    // `source`: where the window learns what the files do not hold yet, the
    // library's figures of a book and the reading in progress (it must
    // outlive the window, or be a child of an object that does); without
    // one the window shows the files alone.
    explicit statsviewer(QWidget *parent = nullptr, ReadingSource *source = nullptr);
    ~statsviewer() override;

    void initTitle(QStringList titles);

    // Adds "Sync..." at the end of the Export menu; `open` shows the sync's
    // dialog, which the window that made this one owns.
    void addSyncItem(std::function<void(QWidget *parent)> open);

    QString logParser(QString titleKey);
    void statsParser(QString titleKey);
    void ratingParser(QString titleKey, bool withTitle);
    void generateLifeLogGraph();
    void generateLifeRatings();
    void generateGraph();
    void updateAvgVal();

    // Read access for the tests.
    bool showsKeys() const { return showKeys; }
    bool isOverview() const { return overview; }
    QString titleKey() const { return currentTitle; }
    QString statisticsFolder() const { return statsPath; }
    QString valueCaption() const { return valueViewText; }
    QString keyCaption() const { return keyViewText; }
    int stretchFactor() const { return stretch; }
    CalendarView *calendarView() const { return calendar; }
    QPushButton *exportMenuButton() const { return exportButton; }

    QVector<QPair<QString, int>> points;

private slots:
    void on_titleBox_activated(const QString &arg1);
    void on_timesToggle_clicked();
    void on_statsTypeBox_activated(const QString &arg1);
    void on_zoomSlider_valueChanged(int value);
    void on_stretchSlider_valueChanged(int value);

private:
    bool bookChosen() const;
    // Appends the pages read by month to the series; returns the header.
    QString appendLifeLog();
    // What generateGraph leaves in the view, for a drawing that the next one
    // replaces before anything is painted, and for a drawing of what is
    // already shown.
    void generateUnseenGraph();
    void generateSameGraph();

    // The reading calendar, in the plot's place; the plot comes back with
    // any other type.
    void showCalendar();
    void showPlot();
    // The "Export" button's menu, in the free cell under the boxes.
    void addExportMenu();
    void exportTo(ReadingExport kind);

    // What each item of the type box shows, kept as its item data.
    enum class StatsType { Overview, Journal, TimesPerPage, Ratings, Calendar, Summary };
    StatsType typeAt(int index) const;
    void showType(StatsType type);
    void readBookSeries(StatsType type);
    // The heading that the calendar's replaced, given back when another
    // view takes its place.
    void leaveCalendar();

    Ui::statsviewer *ui;
    bool showKeys = false;
    bool overview = false;
    QString currentTitle;
    QString statsPath;
    QString valueViewText;
    QString keyViewText;
    int stretch = 1;
    SeriesRead lastRead = SeriesRead::Journal;
    QString headingBeforeCalendar;
    QPointer<ReadingSource> source;
    // The "Summary" item's view, in the graph's place while it is chosen.
    SummaryView *summary;
    CalendarView *calendar = nullptr;
    QPushButton *exportButton = nullptr;
};

#endif
