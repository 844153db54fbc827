#include "stats/clock.h"

namespace {
const Clock *installedClock = nullptr;
} // namespace

time_t Clock::now()
{
    static const Clock systemClock;
    return (installedClock ? installedClock : &systemClock)->currentTime();
}

void Clock::setInstance(const Clock *clock)
{
    installedClock = clock;
}

time_t Clock::currentTime() const
{
    return std::time(nullptr);
}
