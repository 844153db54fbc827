#ifndef QUILLMERE_STATSVIEWER_H
#define QUILLMERE_STATSVIEWER_H

#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QWidget>

namespace Ui {
class statsviewer;
}

// The statistics window: reads the files of the "stats" folder back and draws
// one series at a time as a line graph.
class statsviewer : public QWidget
{
    Q_OBJECT

public:
    explicit statsviewer(QWidget *parent = nullptr);
    ~statsviewer() override;

    void initTitle(QStringList titles);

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

    Ui::statsviewer *ui;
    bool showKeys = false;
    bool overview = false;
    QString currentTitle;
    QString statsPath;
    QString valueViewText;
    QString keyViewText;
    int stretch = 1;
};

#endif
