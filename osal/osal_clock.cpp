// Clock wrappers: the wall clock and the raw monotonic clock.
#include <sys/time.h>
#include <time.h>

#include "osal/kalo_internal.h"

// Reads the wall clock and the raw monotonic clock; the record forms fill a local first, so a
// failed call leaves the caller's record untouched.
KALO_EXPORT int32_t osal_get_time_of_day(osal_time_of_day *record, void *tz) noexcept {
    if (record == nullptr) {
        return -1;
    }
    timeval tv{};
    const int ret = gettimeofday(&tv, static_cast<struct timezone *>(tz));
    if (ret != 0) {
        return ret;
    }
    record->sec = tv.tv_sec;
    record->usec = tv.tv_usec;
    return 0;
}

KALO_EXPORT int32_t osal_clock_gettime_monotonic_raw(osal_timespec *record) noexcept {
    if (record == nullptr) {
        return -1;
    }
    timespec ts{};
    const int ret = clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
    if (ret != 0) {
        return ret;
    }
    record->sec = ts.tv_sec;
    record->nsec = ts.tv_nsec;
    return 0;
}

KALO_EXPORT uint64_t osal_asm_get_clock(void) noexcept {
    timespec ts{};
    if (clock_gettime(CLOCK_MONOTONIC_RAW, &ts) != 0) {
        // 0 stands for failure, since the unsigned result has no negative code.
        return 0;
    }
    // Widened before multiplying, so the product is 64-bit: 2 s and 5 ns give 2000000005.
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}
