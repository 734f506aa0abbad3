// Device memory through the driver library and the epoll wrappers.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <set>
#include <thread>
#include <vector>

#include "kalo_platform.h"
#include "qo_errcode.h"
#include "qo_sys.h"
#include "qo_sys_mem.h"
#include "sim/control/kalo_sim.h"
#include "sim/control/kalo_sim_sys.h"
#include "tests/common/kalo_test.h"
#include "tests/sys/sys_test_util.h"

namespace {

using namespace sys_test;
namespace hal = kalo_platform::hal;

// Preloaded into output pointers so a test can tell "left alone" apart from "set to null". It is
// compared but never dereferenced.
void *const kSentinel = reinterpret_cast<void *>(0x5A5A);

class KaloMalloc : public kalo_test::KaloTest {};

TEST_F(KaloMalloc, PaddedSizeAndDeviceFlags) {
    struct Case {
        uint32_t device;
        uint64_t size;
        // The wanted size is the request rounded up to a multiple of 32, plus another 32. For
        // example 33 becomes 64 + 32 = 96, 100 becomes 128 + 32 = 160, and both 1 and 32 give 64.
        uint64_t want_size;
        // The last digit follows the thread's device: 0x720C00 on device 0, 0x720C01 on device 1.
        uint64_t want_flags;
    };
    const Case cases[] = {{0, 1, 64, 0x720C00},  {0, 32, 64, 0x720C00},
                          {0, 33, 96, 0x720C00}, {0, 4096, 4128, 0x720C00},
                          {1, 1, 64, 0x720C01},  {1, 100, 160, 0x720C01}};
    for (const auto &c : cases) {
        ASSERT_EQ(QoMpiSysSetDeviceId(c.device), 0u);
        void *p = kSentinel;
        // The devId argument plays no part: the thread's device decides.
        ASSERT_EQ(QoMpiKaloMalloc(1 - c.device, &p, c.size), 0u) << c.size;
        const auto calls = hal::alloc_calls();
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back().size, c.want_size) << c.size;
        EXPECT_EQ(calls.back().flags, c.want_flags) << c.size;
        EXPECT_EQ(p, calls.back().ptr);
        EXPECT_EQ(QoMpiKaloFree(p), 0u);
    }
}

TEST_F(KaloMalloc, Refusals) {
    void *p = kSentinel;
    // The order of these calls matters. The first has both a null pointer and a zero size, so it
    // shows the pointer is checked first. The next has a zero size and no device set, so the size
    // is checked before the identity. The third must run before QoMpiSysSetDeviceId below, or it
    // would succeed.
    EXPECT_EQ(QoMpiKaloMalloc(0, nullptr, 0), QO_ERR_SYS_NULL_PTR);
    EXPECT_EQ(count_records("Error 0xa0028006: devPtr is nullptr", 3), 1u);
    EXPECT_EQ(QoMpiKaloMalloc(0, &p, 0), QO_ERR_SYS_ILLEGAL_PARAM);
    EXPECT_EQ(count_records("Error 0xa0028003: malloc size is 0", 3), 1u);
    EXPECT_EQ(QoMpiKaloMalloc(0, &p, 8), QO_ERR_SYS_INTERNAL);  // identity not set
    EXPECT_EQ(count_records("Get physical device id failed.", 3), 1u);

    ASSERT_EQ(QoMpiSysSetDeviceId(0), 0u);
    // Sizes that would wrap when padded never reach the driver library.
    EXPECT_EQ(QoMpiKaloMalloc(0, &p, UINT64_MAX), QO_ERR_SYS_ILLEGAL_PARAM);
    EXPECT_EQ(QoMpiKaloMalloc(0, &p, UINT64_MAX - 63), QO_ERR_SYS_ILLEGAL_PARAM);
    EXPECT_TRUE(hal::alloc_calls().empty());
    // The largest size that is let through. 2^64 - 65 rounds up to 2^64 - 64, and the extra 32
    // gives 2^64 - 32, which is UINT64_MAX - 31. The driver library then turns it down, so the
    // caller sees "no memory" rather than "illegal parameter", and p is untouched.
    EXPECT_EQ(QoMpiKaloMalloc(0, &p, UINT64_MAX - 64), QO_ERR_SYS_NO_MEM);
    ASSERT_EQ(hal::alloc_calls().size(), 1u);
    EXPECT_EQ(hal::alloc_calls()[0].size, UINT64_MAX - 31);
    EXPECT_EQ(p, kSentinel);

    slog::clear();
    // Makes the next driver allocation fail with 7. The record must repeat that 7 as ret, and it
    // names devId 0 although 1 is passed, because the thread's device is still 0.
    hal::fail_nth(hal::Fn::MemAlloc, 1, 7);
    EXPECT_EQ(QoMpiKaloMalloc(1, &p, 64), QO_ERR_SYS_NO_MEM);
    EXPECT_EQ(p, kSentinel);
    EXPECT_EQ(count_records("Error 0xa002800c: malloc devId 0 memory failed ret=7", 3), 1u);

    // With the driver's answer for device 0 changed, a valid request gets the same code as a
    // thread with no identity, and again p keeps its old value.
    hal::set_phy_dev(0, 3, 0);
    EXPECT_EQ(QoMpiKaloMalloc(0, &p, 64), QO_ERR_SYS_INTERNAL);
    EXPECT_EQ(p, kSentinel);
}

TEST_F(KaloMalloc, Free) {
    ASSERT_EQ(QoMpiSysSetDeviceId(0), 0u);
    void *p = nullptr;
    ASSERT_EQ(QoMpiKaloMalloc(0, &p, 10), 0u);
    EXPECT_EQ(QoMpiKaloFree(p), 0u);
    // The second free of the same pointer still reaches the driver library, whose -1 becomes
    // QO_ERR_SYS_ILLEGAL_PARAM. The null pointer is stopped earlier, which is why two driver calls
    // are counted below and not three.
    EXPECT_EQ(QoMpiKaloFree(p), QO_ERR_SYS_ILLEGAL_PARAM);
    EXPECT_EQ(count_records("Error 0xa0028003: kalo free ptr failed, ret = -1", 3), 1u);
    EXPECT_EQ(QoMpiKaloFree(nullptr), QO_ERR_SYS_NULL_PTR);
    EXPECT_EQ(count_records("Error 0xa0028006: devPtr is nullptr", 3), 1u);
    const auto frees = hal::free_calls();
    ASSERT_EQ(frees.size(), 2u);
    EXPECT_EQ(frees[0].ptr, p);
}

// ---- epoll ------------------------------------------------------------------------

class Epoll : public kalo_test::KaloTest {
  protected:
    // The base fixture goes first, so the library call runs inside the prepared environment. If
    // creation fails, the assertion ends SetUp and gtest skips the test body, but TearDown still
    // runs.
    void SetUp() override {
        KaloTest::SetUp();
        ASSERT_EQ(QoMpiSysCreateEpoll(16, &epfd_), 0u);
    }
    // Runs in the reverse order of SetUp: the watched descriptors, the epoll instance, then the
    // base. A test that closes epfd_ itself would make the close here fail.
    void TearDown() override {
        for (int fd : fds_) {
            close(fd);
        }
        EXPECT_EQ(QoMpiSysCloseEpoll(epfd_), 0u);
        KaloTest::TearDown();
    }
    // A counter of 1 makes the descriptor readable at once and keeps it so until somebody reads
    // it; a counter of 0 leaves it unreadable until a write. The descriptor belongs to fds_ from
    // here on, so tests must not close it.
    int eventfd_ready(bool ready) {
        const int fd = eventfd(ready ? 1 : 0, EFD_NONBLOCK);
        fds_.push_back(fd);
        return fd;
    }
    // Returns the library's code instead of checking it, so refusal tests can use it too. The data
    // value comes back unchanged in the event and tells the descriptors apart.
    uint32_t add(int fd, uint32_t events, uint64_t data) {
        qo_kalo_epoll_event ev{events, 0, data};
        return QoMpiSysCtlEpoll(epfd_, QO_KALO_EPOLL_CTL_ADD, fd, &ev);
    }
    // Expects success, so failing waits must call the library directly. The count starts at -5,
    // which no successful wait produces; a negative count yields an empty vector instead of a huge
    // resize. The default timeout of 0 polls without blocking. maxevents must not be negative, as
    // it sizes the buffer.
    std::vector<qo_kalo_epoll_event> wait(int32_t maxevents = 16, int32_t timeout = 0) {
        std::vector<qo_kalo_epoll_event> evs(static_cast<std::size_t>(maxevents));
        int32_t n = -5;
        EXPECT_EQ(QoMpiSysWaitEpoll(epfd_, evs.data(), maxevents, timeout, &n), 0u);
        evs.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
        return evs;
    }
    int32_t epfd_ = -1;
    // Descriptors closed by TearDown; tests also push their own here to hand over ownership.
    std::vector<int> fds_;
};

using EpollCtl = Epoll;
using EpollWait = Epoll;
using SimChannelPoll = Epoll;

TEST_F(EpollCtl, AddModifyDeleteMapToLinux) {
    const int fd = eventfd_ready(false);
    ASSERT_EQ(add(fd, QO_KALO_EPOLL_IN, 0x11), 0u);
    EXPECT_TRUE(wait().empty());  // not readable yet
    const uint64_t one = 1;
    // An eventfd takes 8-byte writes and adds the value to its counter. Nothing reads it back, so
    // it stays readable for the rest of the test.
    ASSERT_EQ(write(fd, &one, sizeof(one)), 8);
    auto evs = wait();
    ASSERT_EQ(evs.size(), 1u);
    EXPECT_EQ(evs[0].events, QO_KALO_EPOLL_IN);
    EXPECT_EQ(evs[0].data, 0x11u);

    // A modification replaces both the mask and the data. The descriptor is still readable, yet
    // only OUT may be reported, now with 0x22.
    qo_kalo_epoll_event out{QO_KALO_EPOLL_OUT, 0, 0x22};
    ASSERT_EQ(QoMpiSysCtlEpoll(epfd_, QO_KALO_EPOLL_CTL_MOD, fd, &out), 0u);
    evs = wait();
    ASSERT_EQ(evs.size(), 1u);
    EXPECT_EQ(evs[0].events, QO_KALO_EPOLL_OUT);
    EXPECT_EQ(evs[0].data, 0x22u);

    // Deletion needs no event record, so null is accepted here, unlike for add and modify.
    EXPECT_EQ(QoMpiSysCtlEpoll(epfd_, QO_KALO_EPOLL_CTL_DEL, fd, nullptr), 0u);
    EXPECT_TRUE(wait().empty());
    EXPECT_EQ(QoMpiSysCtlEpoll(epfd_, QO_KALO_EPOLL_CTL_DEL, fd, nullptr), QO_ERR_SYS_UNEXIST);
    EXPECT_EQ(QoMpiSysCtlEpoll(epfd_, QO_KALO_EPOLL_CTL_MOD, fd, &out), QO_ERR_SYS_UNEXIST);
}

TEST_F(EpollCtl, Refusals) {
    const int fd = eventfd_ready(true);
    qo_kalo_epoll_event ev{QO_KALO_EPOLL_IN, 0, 1};
    // Rows with several bad arguments fix the order of the checks. A null event with operation 9
    // must give the illegal-parameter code; if the pointer were checked first, it would be
    // QO_ERR_SYS_NULL_PTR.
    struct Case {
        int32_t epfd, op, fd;
        qo_kalo_epoll_event *event;
        uint32_t expect;
    };
    const Case cases[] = {
        {epfd_, 0, fd, &ev, QO_ERR_SYS_ILLEGAL_PARAM},
        {epfd_, 4, fd, &ev, QO_ERR_SYS_ILLEGAL_PARAM},
        {-1, QO_KALO_EPOLL_CTL_ADD, fd, &ev, QO_ERR_SYS_ILLEGAL_PARAM},
        {epfd_, QO_KALO_EPOLL_CTL_ADD, -1, &ev, QO_ERR_SYS_ILLEGAL_PARAM},
        {-1, 0, fd, nullptr, QO_ERR_SYS_ILLEGAL_PARAM},     // descriptors first
        {epfd_, 9, fd, nullptr, QO_ERR_SYS_ILLEGAL_PARAM},  // then the operation
        {epfd_, QO_KALO_EPOLL_CTL_ADD, fd, nullptr, QO_ERR_SYS_NULL_PTR},
        {epfd_, QO_KALO_EPOLL_CTL_MOD, fd, nullptr, QO_ERR_SYS_NULL_PTR},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(QoMpiSysCtlEpoll(c.epfd, c.op, c.fd, c.event), c.expect)
            << c.epfd << " " << c.op << " " << c.fd;
    }
    EXPECT_EQ(count_records("invalid kalo epoll ctl operation: 9", 3), 1u);
    // Succeeds only because none of the refused rows registered the descriptor. Repeating it gives
    // EEXIST, errno 17.
    ASSERT_EQ(add(fd, QO_KALO_EPOLL_IN, 1), 0u);
    EXPECT_EQ(add(fd, QO_KALO_EPOLL_IN, 1), QO_ERR_SYS_EXIST);
    EXPECT_EQ(count_records("Error 0xa0028004: epoll_ctl fail, File exists, errno: 17", 3), 1u);
    // A regular file cannot be watched by epoll. mkstemp writes the final name into this array, so
    // it cannot be a string literal. The name is unlinked at once, and the file itself goes away
    // when TearDown closes the descriptor.
    char path[] = "/tmp/kalo_epoll_XXXXXX";
    const int file = mkstemp(path);
    ASSERT_GE(file, 0);
    unlink(path);
    fds_.push_back(file);
    EXPECT_EQ(add(file, QO_KALO_EPOLL_IN, 1), QO_ERR_SYS_ILLEGAL_PARAM);  // EPERM
}

TEST_F(EpollCtl, EventBits) {
    // Edge-triggered: reported once per change.
    const int et = eventfd_ready(true);
    ASSERT_EQ(add(et, QO_KALO_EPOLL_IN | QO_KALO_EPOLL_ET, 1), 0u);
    EXPECT_EQ(wait().size(), 1u);
    EXPECT_TRUE(wait().empty());
    // An unknown bit is dropped: 0x40000000 would make the registration
    // one-shot if it reached the kernel.
    const int lt = eventfd_ready(true);
    ASSERT_EQ(add(lt, QO_KALO_EPOLL_IN | 0x40000000u | 0x100u, 2), 0u);
    // Two rounds are needed, as a one-shot registration would still pass the first. The
    // edge-triggered descriptor is still registered, but its change was already reported, so only
    // one event is expected.
    for (int i = 0; i < 2; ++i) {
        const auto evs = wait();
        ASSERT_EQ(evs.size(), 1u);
        EXPECT_EQ(evs[0].events, QO_KALO_EPOLL_IN);
        EXPECT_EQ(evs[0].data, 2u);
    }
}

TEST_F(EpollWait, StackAndHeapBuffers) {
    std::vector<int> fds;
    // 129 is one more than the stack buffer holds, so the same set of descriptors can exercise
    // both buffers.
    for (uint32_t i = 0; i < 129; ++i) {
        fds.push_back(eventfd_ready(true));
        ASSERT_EQ(add(fds.back(), QO_KALO_EPOLL_IN, 1000 + i), 0u);
    }
    // Later checks compare against this baseline. The vector built inside wait() does not show up
    // in this count, or the check after 128 events would fail.
    const uint64_t allocs = kalo_sim::alloc_calls();
    auto evs = wait(128);
    EXPECT_EQ(evs.size(), 128u);
    EXPECT_EQ(kalo_sim::alloc_calls(), allocs);  // 128 fit on the stack
    evs = wait(129);
    ASSERT_EQ(evs.size(), 129u);
    EXPECT_EQ(kalo_sim::alloc_calls(), allocs + 1);
    // The set drops duplicates. 129 distinct values running from 1000 to 1000 + 128 = 1128 mean
    // that each descriptor was reported exactly once.
    std::set<uint64_t> data;
    for (const auto &e : evs) {
        EXPECT_EQ(e.events, QO_KALO_EPOLL_IN);
        data.insert(e.data);
    }
    EXPECT_EQ(data.size(), 129u);
    EXPECT_EQ(*data.begin(), 1000u);
    EXPECT_EQ(*data.rbegin(), 1128u);

    // Armed right before a wait for 129 events, since a wait for 128 makes no allocation that
    // could fail.
    kalo_sim::fail_nth_alloc(1);
    qo_kalo_epoll_event out[129];
    int32_t n = 7;
    EXPECT_EQ(QoMpiSysWaitEpoll(epfd_, out, 129, 0, &n), QO_ERR_SYS_NO_MEM);
    EXPECT_EQ(count_records("alloc event buffer fail, maxevents=129", 3), 1u);
}

TEST_F(EpollWait, ThousandReady) {
    // A thousand descriptors plus those already open must fit, and 1100 leaves about a hundred
    // spare. The soft limit may be raised up to the hard one without privileges; if the hard limit
    // is lower, the test is skipped rather than failed.
    rlimit lim{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &lim), 0);
    if (lim.rlim_max < 1100) {
        GTEST_SKIP() << "descriptor limit too low";
    }
    if (lim.rlim_cur < 1100) {
        lim.rlim_cur = 1100;
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lim), 0);
    }
    for (uint32_t i = 0; i < 1000; ++i) {
        ASSERT_EQ(add(eventfd_ready(true), QO_KALO_EPOLL_IN, i), 0u);
    }
    const auto evs = wait(1000);
    ASSERT_EQ(evs.size(), 1000u);
    std::set<uint64_t> data;
    for (const auto &e : evs) {
        data.insert(e.data);
    }
    EXPECT_EQ(data.size(), 1000u);
}

TEST_F(EpollWait, ArgumentChecksInOrder) {
    qo_kalo_epoll_event evs[4];
    int32_t n = 0;
    // Each of the first five rows repairs one more argument than the row before. The answers show
    // the order: epfd, events, timeout, num, then maxevents. The last two rows try a count that is
    // too large and a negative one.
    struct Case {
        int32_t epfd;
        qo_kalo_epoll_event *events;
        int32_t maxevents, timeout;
        int32_t *num;
        uint32_t expect;
    };
    const Case cases[] = {
        {-1, nullptr, 0, -2, nullptr, QO_ERR_SYS_ILLEGAL_PARAM},
        {epfd_, nullptr, 0, -2, nullptr, QO_ERR_SYS_NULL_PTR},
        {epfd_, evs, 0, -2, nullptr, QO_ERR_SYS_ILLEGAL_PARAM},
        {epfd_, evs, 0, -1, nullptr, QO_ERR_SYS_NULL_PTR},
        {epfd_, evs, 0, -1, &n, QO_ERR_SYS_ILLEGAL_PARAM},
        {epfd_, evs, 0x8000000, 0, &n, QO_ERR_SYS_ILLEGAL_PARAM},
        {epfd_, evs, -3, 0, &n, QO_ERR_SYS_ILLEGAL_PARAM},
    };
    for (const auto &c : cases) {
        // Reset for each row, so a refusal that writes to the count is noticed.
        n = 42;
        EXPECT_EQ(QoMpiSysWaitEpoll(c.epfd, c.events, c.maxevents, c.timeout, c.num), c.expect);
        EXPECT_EQ(n, 42);
    }
    // 134217728 is 0x8000000 in decimal. The timeout record appears once although three rows pass
    // -2, because the first two stop at an earlier check.
    EXPECT_EQ(count_records("maxevents invalid, maxevents: 134217728", 3), 1u);
    EXPECT_EQ(count_records("timeout must greater than or equal to -1", 3), 1u);
}

TEST_F(EpollWait, HangUpOnlyAndTimeouts) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    fds_.push_back(p[0]);
    ASSERT_EQ(add(p[0], QO_KALO_EPOLL_IN, 0x77), 0u);
    EXPECT_TRUE(wait(4, 0).empty());  // nothing ready: no events, success
    // The write end is closed here and is therefore not put into fds_.
    close(p[1]);                      // the kernel now reports a hang-up
    auto evs = wait();
    ASSERT_EQ(evs.size(), 1u);
    // Linux reports a hang-up even when it was not asked for. It has no counterpart in the
    // returned bits, so the event arrives with an empty mask but with its data.
    EXPECT_EQ(evs[0].events, 0u);
    EXPECT_EQ(evs[0].data, 0x77u);

    int32_t closed = -1;
    ASSERT_EQ(QoMpiSysCreateEpoll(1, &closed), 0u);
    ASSERT_EQ(QoMpiSysCloseEpoll(closed), 0u);
    qo_kalo_epoll_event out[2];
    // The arguments are well formed, so this failure comes from the kernel, and the count is set
    // to -1. A refused argument leaves it alone, as ArgumentChecksInOrder shows.
    int32_t n = 5;
    EXPECT_EQ(QoMpiSysWaitEpoll(closed, out, 2, 0, &n), QO_ERR_SYS_ILLEGAL_PARAM);
    EXPECT_EQ(n, -1);
    EXPECT_EQ(QoMpiSysCloseEpoll(-1), QO_ERR_SYS_ILLEGAL_PARAM);
}

// Separate from Epoll, whose SetUp would already create an instance.
class EpollCreate : public kalo_test::KaloTest {};

TEST_F(EpollCreate, Refusals) {
    int32_t fd = 1234;
    EXPECT_EQ(QoMpiSysCreateEpoll(0, &fd), QO_ERR_SYS_ILLEGAL_PARAM);
    EXPECT_EQ(QoMpiSysCreateEpoll(-5, &fd), QO_ERR_SYS_ILLEGAL_PARAM);
    EXPECT_EQ(fd, 1234);
    EXPECT_EQ(count_records("size must be positive value", 3), 2u);
    EXPECT_EQ(QoMpiSysCreateEpoll(1, nullptr), QO_ERR_SYS_NULL_PTR);
}

TEST_F(EpollCreate, OutOfDescriptors) {
    // The lowered descriptor limit would disturb later tests, so it is applied in a child process
    // that then exits.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // Assertions made in the child would not reach the parent's results, so the outcome travels in
    // the exit status: 0 for the expected answer, 1 for another one, 10 when the limit could not
    // be set. _exit skips the exit handlers and buffers inherited from the parent.
    if (child == 0) {
        // The limit at the lowest free descriptor leaves none to hand out.
        const int lowest = dup(0);
        close(lowest);
        rlimit lim{};
        getrlimit(RLIMIT_NOFILE, &lim);
        // dup returns the lowest free number. If that is 5, a limit of 5 allows only 0 to 4, and
        // these are all taken.
        lim.rlim_cur = static_cast<rlim_t>(lowest);
        if (setrlimit(RLIMIT_NOFILE, &lim) != 0) {
            _exit(10);
        }
        // Starts at 0, so the -1 must have been written by the call. A refused size, in contrast,
        // leaves the output as it was.
        int32_t fd = 0;
        const uint32_t r = QoMpiSysCreateEpoll(1, &fd);
        _exit(r == QO_ERR_SYS_TOO_MANY_FILES && fd == -1 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(SimChannelPoll, SimulatedDescriptorBecomesReadable) {
    ASSERT_EQ(QoMpiSysFullInit(), 0u);
    // The start-up opens the node once, and the log entry is how the test learns the descriptor.
    const auto log = kalo_sim::log_for(kalo_sim::sys::kNode);
    ASSERT_EQ(log.size(), 1u);
    const int fd = log[0].fd;
    ASSERT_TRUE(kalo_sim::is_sim_fd(fd));
    ASSERT_EQ(add(fd, QO_KALO_EPOLL_IN, 0xC0FFEE), 0u);
    EXPECT_TRUE(wait().empty());
    ASSERT_EQ(kalo_sim::signal_readable(fd), 0);
    // The 1000 ms are an upper limit; the wait returns as soon as the signal is seen.
    const auto evs = wait(4, 1000);
    ASSERT_EQ(evs.size(), 1u);
    EXPECT_EQ(evs[0].events, QO_KALO_EPOLL_IN);
    EXPECT_EQ(evs[0].data, 0xC0FFEEu);
    EXPECT_EQ(kalo_sim::drain_readable(fd), 1u);
}

}  // namespace
