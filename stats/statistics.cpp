#include "stats/statistics.h"

// Placeholder until the recorder lands.
statistics::statistics(QString, int, int) {}
statistics::~statistics() {}
void statistics::startPage(int) {}
void statistics::endPage(int) {}
void statistics::disableStats() { disabled = true; }
void statistics::enableStats() { disabled = false; }
void statistics::openJournal() {}
void statistics::closeJournal() {}
void statistics::loadStatsDocument() {}
void statistics::generateStatsDocument() {}
void statistics::reviewed(int) {}
void statistics::usrsrating(int) {}
