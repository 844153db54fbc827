#include "stats/clock.h"

#include <time.h>

namespace {
const Clock *installedClock = nullptr;

const Clock &activeClock()
{
    static const Clock systemClock;
    return installedClock ? *installedClock : systemClock;
}
} // namespace

time_t Clock::now()
{
    return activeClock().currentTime();
}

double Clock::asleep()
{
    return activeClock().asleepTime();
}

void Clock::setInstance(const Clock *clock)
{
    installedClock = clock;
}

time_t Clock::currentTime() const
{
    return std::time(nullptr);
}

double Clock::asleepTime() const
{
#ifdef CLOCK_BOOTTIME
    // The boot-time clock goes on while the machine is suspended, the
    // monotonic one stops: what lies between them is time asleep.
    timespec boot = {}, awake = {};
    if (clock_gettime(CLOCK_BOOTTIME, &boot) != 0 || clock_gettime(CLOCK_MONOTONIC, &awake) != 0)
        return 0;
    return double(boot.tv_sec - awake.tv_sec) + double(boot.tv_nsec - awake.tv_nsec) / 1e9;
#else
    return 0;
#endif
}
