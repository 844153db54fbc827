#ifndef QUILLMERE_BENCHCLOCK_H
#define QUILLMERE_BENCHCLOCK_H

#include <QtGlobal>

#include <algorithm>
#include <functional>
#include <vector>

#include <time.h>

// The thread's processor time, which the other work of a shared machine
// disturbs far less than the wall clock.
inline qint64 threadNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The median processor time of `runs` runs of `work`, in seconds: what the
// ratio tables divide.
inline double secondsOf(const std::function<void()> &work, int runs)
{
    std::vector<qint64> times;
    for (int i = 0; i < runs; ++i) {
        const qint64 start = threadNanoseconds();
        work();
        times.push_back(threadNanoseconds() - start);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2] / 1e9;
}

#endif
