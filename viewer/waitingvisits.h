#ifndef QUILLMERE_WAITINGVISITS_H
#define QUILLMERE_WAITINGVISITS_H

#include <functional>

// The reader keeps the page visits of the open book in memory and writes
// them to the visit database every 50 page turns. What the statistics window
// reads from the database (the calendar, a book's finish date, the exports)
// must count the reading up to now, so the reader tells the window how to
// write the visits that wait, and the window does so before each reading.
void setWaitingVisitsWriter(std::function<void()> writer);
// Writes the visits that wait, when a reader has told how.
void writeWaitingVisits();

#endif
