#ifndef QUILLMERE_CLOCK_H
#define QUILLMERE_CLOCK_H

#include <ctime>

// The calendar time the recorder works with, and how long the machine has
// slept. Tests install a clock of their own, so page timing is checked
// without waiting.
class Clock
{
public:
    virtual ~Clock() = default;

    // The installed clock's time; time(nullptr) when none is installed.
    static time_t now();

    // Seconds the machine has spent suspended since it started (a closed
    // laptop lid), from the installed clock; 0 where the system cannot tell.
    static double asleep();

    // Not owned; nullptr brings back the system's time.
    static void setInstance(const Clock *clock);

protected:
    virtual time_t currentTime() const;
    virtual double asleepTime() const;
};

#endif
