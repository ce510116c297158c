// One 64-bit monotonic clock for the log stamps, event stamps and frame timing.
#include "platform/platform.h"

#include <cerrno>
#include <ctime>

int64_t get_clock_microseconds()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The seconds are widened to 64 bits before the multiplication, so the product can't overflow
    // even where time_t is 32 bits wide.
    return (int64_t)now.tv_sec * 1000000 + now.tv_nsec / 1000;
}

int get_clock_time(int32_t *seconds, int32_t *microseconds)
{
    int64_t now = get_clock_microseconds();
    *seconds = (int32_t)(now / 1000000);
    *microseconds = (int32_t)(now % 1000000);
    return 1;
}

void sleep_for(int32_t seconds, int32_t microseconds)
{
    int64_t duration = (int64_t)seconds * 1000000 + microseconds;
    if (duration <= 0)
        return;
    timespec target;
    clock_gettime(CLOCK_MONOTONIC, &target);
    // With tv_nsec at 900000000, a wait of 250000 microseconds gives 1150000000: one second is
    // carried and 150000000 stays, because tv_nsec must remain below a full second.
    int64_t nanoseconds = target.tv_nsec + duration * 1000;
    target.tv_sec += (time_t)(nanoseconds / 1000000000);
    target.tv_nsec = (long)(nanoseconds % 1000000000);
    // The target is an absolute time, so repeating the call after a signal doesn't lengthen the
    // wait.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &target, nullptr) == EINTR) {
    }
}
