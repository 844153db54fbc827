/*
 * Keeps one callback for the whole process: setting another replaces it, and an empty one makes
 * writing do nothing.
 */
#include "viewer/waitingvisits.h"

namespace {
std::function<void()> &waitingVisitsWriter()
{
    static std::function<void()> writer;
    return writer;
}
} // namespace

void setWaitingVisitsWriter(std::function<void()> writer)
{
    waitingVisitsWriter() = std::move(writer);
}

void writeWaitingVisits()
{
    if (waitingVisitsWriter())
        waitingVisitsWriter()();
}
