// OS and driver wrappers: mutex handles, clocks, driver-library calls and the
// libc forwarders.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/time.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <string>

#include "platform/control/kalo_platform.h"
#include "qo_osal.h"
#include "sim/control/kalo_sim.h"
#include "tests/common/kalo_test.h"

namespace slog = kalo_platform::slog;
namespace hal = kalo_platform::hal;

namespace {

// Calls the osal_ and drval_ wrappers and checks both ends: the value returned to the caller, and
// what the log, the hal layer or the simulated driver recorded about the call. The mutex tests
// follow a handle from empty through init and destroy, and the others cover clocks, device
// information, device memory, file calls and libc forwarders. Recorded state is shared, so tests
// clear it first or compare counters taken before and after.
class OsalTest : public kalo_test::KaloTest {};

// Records written by the mutex wrappers, with the wrapper's name in the tag.
int osal_records(const std::string &func, const std::string &msg) {
    int n = 0;
    for (const auto &r : slog::records()) {
        // The space after the name ends the match, so a longer function name that starts with the
        // same text is not counted. Level 3 restricts the count to errors.
        if (r.level == 3 && r.text.find("[osal]:" + func + " ") != std::string::npos &&
            r.text.find(msg) != std::string::npos) {
            ++n;
        }
    }
    return n;
}

TEST_F(OsalTest, MutexWrappersOnNullAndEmptyHandles) {
    osal_mutex_t empty{nullptr};
    const struct {
        const char *what;
        int32_t (*call)(osal_mutex_t *);
        osal_mutex_t *handle;
        int32_t result;
        const char *func;
        const char *message;  // null: no record
    } cases[] = {
        {"init null", osal_mutex_init, nullptr, -1, "osal_mutex_init", "parameter invalid!"},
        {"lock null", osal_mutex_lock, nullptr, -1, "osal_mutex_lock", "mutex can not be null"},
        {"unlock null", osal_mutex_unlock, nullptr, -1, "osal_mutex_unlock", "mutex can not be null"},
        {"lock empty", osal_mutex_lock, &empty, -1, "osal_mutex_lock",
         "lock fail, mutex->mutex is null!"},
        {"unlock empty", osal_mutex_unlock, &empty, -1, "osal_mutex_unlock",
         "unlock fail, mutex->mutex is null!"},
    };
    for (const auto &c : cases) {
        // Clearing per row lets the check for exactly one record prove that a wrapper logs its
        // failure once.
        slog::clear();
        EXPECT_EQ(c.call(c.handle), c.result) << c.what;
        ASSERT_EQ(slog::records().size(), 1u) << c.what;
        EXPECT_EQ(osal_records(c.func, c.message), 1) << c.what;
    }

    slog::clear();
    osal_mutex_destroy(nullptr);
    EXPECT_EQ(osal_records("osal_mutex_destroy", "mutex can not be null"), 1);
    slog::clear();
    // Unlike a null pointer, an empty handle is accepted silently, which is what makes a second
    // destroy harmless.
    osal_mutex_destroy(&empty);
    EXPECT_TRUE(slog::records().empty());
}

TEST_F(OsalTest, InitDestroyDestroyLeavesTheHandleNull) {
    osal_mutex_t m{nullptr};
    ASSERT_EQ(osal_mutex_init(&m), 0);
    ASSERT_NE(m.mutex, nullptr);
    EXPECT_EQ(osal_mutex_lock(&m), 0);
    EXPECT_EQ(osal_mutex_unlock(&m), 0);
    // Destroy sets the handle to null, so the repeat below takes the empty-handle path instead of
    // releasing the same mutex twice.
    osal_mutex_destroy(&m);
    EXPECT_EQ(m.mutex, nullptr);
    osal_mutex_destroy(&m);
    EXPECT_EQ(m.mutex, nullptr);
    EXPECT_TRUE(slog::records().empty());
}

TEST_F(OsalTest, LockOnAnEmptyHandleNeverBlocks) {
    osal_mutex_t empty{nullptr};
    // The lock runs on another thread so that a call that blocks shows up as a timeout after 100
    // ms.
    auto done = std::async(std::launch::async, [&] { return osal_mutex_lock(&empty); });
    ASSERT_EQ(done.wait_for(std::chrono::milliseconds(100)), std::future_status::ready);
    EXPECT_EQ(done.get(), -1);
}

TEST_F(OsalTest, InitWhenTheAllocationFails) {
    osal_mutex_t m{nullptr};
    // Fails the next allocation, which is the one init makes for the mutex; the handle must stay
    // null afterwards.
    kalo_sim::fail_nth_alloc(1);
    EXPECT_EQ(osal_mutex_init(&m), -1);
    EXPECT_EQ(m.mutex, nullptr);
    EXPECT_EQ(osal_records("osal_mutex_init", "malloc pthread_mutex_t error!"), 1);
}

TEST_F(OsalTest, AllocationSeamFailsExactlyTheNthCall) {
    // The count starts at this call and the fault fires once: a and b succeed, c fails, and d
    // succeeds again.
    kalo_sim::fail_nth_alloc(3);
    void *a = osal_malloc_(16, "t");
    void *b = osal_malloc_(16, "t");
    void *c = osal_malloc_(16, "t");
    void *d = osal_malloc_(16, "t");
    EXPECT_NE(a, nullptr);
    EXPECT_NE(b, nullptr);
    EXPECT_EQ(c, nullptr);
    EXPECT_NE(d, nullptr);
    osal_free_(a, "t");
    osal_free_(b, "t");
    osal_free_(d, "t");
}

TEST_F(OsalTest, RawClockNeverDecreases) {
    uint64_t prev = osal_asm_get_clock();
    ASSERT_NE(prev, 0u);
    for (int i = 0; i < 1000000; ++i) {
        const uint64_t now = osal_asm_get_clock();
        // Equal readings are allowed, since two reads may fall into the same tick. ASSERT stops at
        // the first step back instead of reporting up to a million.
        ASSERT_GE(now, prev);
        prev = now;
    }
}

TEST_F(OsalTest, ClockRecordsAgreeWithTheSystemClocks) {
    auto raw_ns = [] {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
        return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
    };
    // The wrapper's reading is taken between two direct readings of the same raw clock, so it must
    // lie between them without any tolerance.
    const int64_t before = raw_ns();
    osal_timespec t{};
    ASSERT_EQ(osal_clock_gettime_monotonic_raw(&t), 0);
    const int64_t after = raw_ns();
    const int64_t mid = t.sec * 1000000000 + t.nsec;
    EXPECT_LE(before, mid);
    EXPECT_LE(mid, after);
    // Nanoseconds must stay below one full second; the comparison above would also pass with a
    // carry left in this field.
    EXPECT_LT(t.nsec, 1000000000);

    osal_time_of_day tod{};
    ASSERT_EQ(osal_get_time_of_day(&tod, nullptr), 0);
    timeval tv{};
    gettimeofday(&tv, nullptr);
    // Compared as microseconds with one second of slack, because the two wall-clock readings are
    // taken one after the other.
    EXPECT_LE(std::llabs((tv.tv_sec * 1000000LL + tv.tv_usec) - (tod.sec * 1000000 + tod.usec)),
              1000000LL);
    EXPECT_LT(tod.usec, 1000000);

    EXPECT_EQ(osal_clock_gettime_monotonic_raw(nullptr), -1);
    EXPECT_EQ(osal_get_time_of_day(nullptr, nullptr), -1);
}

TEST_F(OsalTest, SocTypeFromTheDeviceInformation) {
    hal::count_calls(hal::Fn::GetDeviceInfo);
    hal::set_device_info_value(static_cast<int64_t>(0xABCD0C7Fll));
    // 12 is 0x0C, the byte in bits 15 to 8 of 0xABCD0C7F. The nonzero bytes around it would show
    // in the result if they were not masked off.
    EXPECT_EQ(drval_get_soc_type(), 12u);
    auto calls = hal::device_info_calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].dev, 0u);
    EXPECT_EQ(calls[0].module_type, 0);
    EXPECT_EQ(calls[0].info_type, 1);
    // The wrapper zeroes its output variable before the call.
    EXPECT_EQ(calls[0].value_on_entry, 0);
    EXPECT_FALSE(calls[0].null_value);

    hal::reset();
    EXPECT_EQ(drval_get_soc_type(), 12u);
    hal::fail_nth(hal::Fn::GetDeviceInfo, 1, 7);
    // The library's own error, 7, is not handed on; the caller sees all bits set.
    EXPECT_EQ(drval_get_soc_type(), 0xFFFFFFFFu);
}

TEST_F(OsalTest, DeviceMemoryReachesTheDriverLibraryUnchanged) {
    void *p = nullptr;
    ASSERT_EQ(drval_hal_mem_alloc(&p, 96, 0x720C01), 0);
    ASSERT_NE(p, nullptr);
    auto allocs = hal::alloc_calls();
    ASSERT_EQ(allocs.size(), 1u);
    EXPECT_EQ(allocs[0].size, 96u);
    EXPECT_EQ(allocs[0].flags, 0x720C01u);
    EXPECT_EQ(drval_hal_mem_free(p), 0);
    // A second free of the same pointer must be reported as an error, and the wrapper has to pass
    // that result through.
    EXPECT_NE(drval_hal_mem_free(p), 0);
    hal::set_bare_tgid(4242);
    EXPECT_EQ(drval_get_tgid(), 4242);
}

TEST_F(OsalTest, RealPathOfASimulatedNode) {
    char *path = osal_get_real_path("/dev/sys", nullptr);
    ASSERT_NE(path, nullptr);
    EXPECT_STREQ(path, "/dev/sys");
    // The caller owns the returned path and releases it with free.
    std::free(path);
}

TEST_F(OsalTest, OpenIoctlCloseReachTheSimulatedDriver) {
    // Earlier activity may already have moved the counters, so only the differences are checked.
    const auto before = kalo_sim::counters("/dev/sys");
    kalo_sim::clear_log();
    const int32_t fd = osal_open("/dev/sys", O_RDWR, 0);
    ASSERT_GE(fd, 0);
    uint32_t chip = 0;
    EXPECT_EQ(osal_ioctl(fd, 0x80045920u, reinterpret_cast<uintptr_t>(&chip)), 0);
    EXPECT_EQ(osal_close(fd), 0);
    EXPECT_EQ(chip, 2u);
    // Open, one ioctl and close together leave a single entry in the log that was cleared before
    // the open.
    EXPECT_EQ(kalo_sim::log().size(), 1u);
    const auto after = kalo_sim::counters("/dev/sys");
    EXPECT_EQ(after.opens - before.opens, 1u);
    EXPECT_EQ(after.closes - before.closes, 1u);
}

TEST_F(OsalTest, StringAndMathForwarders) {
    EXPECT_EQ(osal_strcmp("abc", "abc"), 0);
    EXPECT_LT(osal_strcmp("abc", "abd"), 0);
    // The limit wins over the real length of 6; for the shorter text below, the length wins over
    // the limit.
    EXPECT_EQ(osal_strnlen("abcdef", 4), 4u);
    EXPECT_EQ(osal_strnlen("ab", 4), 2u);
    EXPECT_EQ(osal_get_pid(), static_cast<int32_t>(getpid()));
    EXPECT_EQ(osal_fabs(-2.5), 2.5);
}

}  // namespace
