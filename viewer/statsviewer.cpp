#include "viewer/statsviewer.h"
#include "ui_statsviewer.h"

// Placeholder until the viewer lands.
statsviewer::statsviewer(QWidget *parent) : QWidget(parent), ui(new Ui::statsviewer) { ui->setupUi(this); }
statsviewer::~statsviewer() { delete ui; }
void statsviewer::initTitle(QStringList) {}
QString statsviewer::logParser(QString) { return QString(); }
void statsviewer::statsParser(QString) {}
void statsviewer::ratingParser(QString, bool) {}
void statsviewer::generateLifeLogGraph() {}
void statsviewer::generateLifeRatings() {}
void statsviewer::generateGraph() {}
void statsviewer::updateAvgVal() {}
void statsviewer::on_titleBox_activated(const QString &) {}
void statsviewer::on_timesToggle_clicked() {}
void statsviewer::on_statsTypeBox_activated(const QString &) {}
void statsviewer::on_zoomSlider_valueChanged(int) {}
void statsviewer::on_stretchSlider_valueChanged(int) {}
