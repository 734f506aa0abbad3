// The simulator core: node resolution and opening, pass-through of
// everything else, descriptors, dispatch checks, the request log, scripting,
// hold, and the model API as a model file uses it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <linux/ioctl.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "qo_osal.h"
#include "sim/control/kalo_sim.h"
#include "sim/control/kalo_sim_model.h"
#include "sim/control/kalo_sim_sys.h"
#include "tests/common/kalo_test.h"

extern "C" {
int __open_2(const char *path, int flags);
int __open64_2(const char *path, int flags);
int __openat_2(int dirfd, const char *path, int flags);
char *__realpath_chk(const char *path, char *resolved, size_t resolved_len) noexcept;
}

namespace {

namespace sys = kalo_sim::sys;
namespace svm = kalo_sim::svm;
using kalo_sim::Mode;
using namespace std::chrono_literals;

// --- a model written only for these tests, registered at run time ---------

constexpr const char *kTestNode = "/dev/kalo_sim_test";
constexpr uint32_t kEcho = 0xC0105401;      // 16-byte record, read and write
constexpr uint32_t kCount = 0x80045402;     // u32: ioctls on this descriptor so far
constexpr uint32_t kFill = 0x40105403;      // {u64 addr, u32 len, u32 byte}: writes caller memory
constexpr uint32_t kPeek = 0x00005404;      // address of 8 bytes, attached
constexpr uint32_t kCode = 0x00005405;      // answers a module code
constexpr uint32_t kWriteOnly = 0x40045406;  // the handler changes a record it must not return

struct TestState : kalo_sim::model::OpenState {
    std::atomic<uint32_t> calls{0};
};
std::atomic<int> g_test_closes{0};

struct FillArg {
    uint64_t addr;
    uint32_t len;
    uint32_t byte;
};

int echo(kalo_sim::model::Call &c) {
    for (uint8_t &b : c.record()) {
        b = uint8_t(b + 1);
    }
    return 0;
}
int count(kalo_sim::model::Call &c) {
    c.record_as<uint32_t>() = ++c.state_as<TestState>().calls;
    return 0;
}
int fill(kalo_sim::model::Call &c) {
    const FillArg a = c.record_as<FillArg>();
    std::vector<uint8_t> bytes(a.len, uint8_t(a.byte));
    return c.write_user(a.addr, bytes.data(), bytes.size()) ? 0 : c.fail(EFAULT);
}
int peek(kalo_sim::model::Call &c) { return c.attach(c.arg(), 8) ? 0 : c.fail(EFAULT); }
int code(kalo_sim::model::Call &c) {
    c.set_errno(EBUSY);
    return int(0xA0018003u);
}
int write_only(kalo_sim::model::Call &c) {
    c.record_as<uint32_t>() = 0xDEADBEEF;
    return 0;
}

constexpr kalo_sim::model::Request kTestRequests[] = {
    {kEcho, 16, echo},
    {kCount, 4, count},
    {kFill, 16, fill},
    {kPeek, 0, peek, kalo_sim::model::Arg::address},
    {kCode, 0, code},
    {kWriteOnly, 4, write_only},
};
const kalo_sim::model::Model kTestModel{
    .node = kTestNode,
    .requests = kTestRequests,
    .make_state = [] { return std::unique_ptr<kalo_sim::model::OpenState>(new TestState); },
    .on_close = [](kalo_sim::model::Open &) { g_test_closes.fetch_add(1); },
};

class SimCore : public kalo_test::KaloTest {
protected:
    void SetUp() override {
        static const bool registered = kalo_sim::model::register_model(kTestModel);
        ASSERT_TRUE(registered);
        KaloTest::SetUp();
    }

    static int open_sys() {
        const int fd = open(sys::kNode, O_RDWR);
        EXPECT_GE(fd, 0) << std::strerror(errno);
        return fd;
    }
};

uint64_t raw_us() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
    return uint64_t(ts.tv_sec) * 1000000u + uint64_t(ts.tv_nsec) / 1000u;
}

// --- resolution and opening ----------------------------------------------

TEST_F(SimCore, RealpathAnswersTheNodePathInEveryForm) {
    struct Case {
        const char *name;
        std::function<char *(const char *, char *)> call;
        bool caller_buffer;
    };
    const Case cases[] = {
        {"realpath, null buffer", [](const char *p, char *) { return realpath(p, nullptr); }, false},
        {"realpath, caller buffer", [](const char *p, char *b) { return realpath(p, b); }, true},
        {"__realpath_chk", [](const char *p, char *b) { return __realpath_chk(p, b, PATH_MAX); },
         true},
    };
    for (const char *node : {sys::kNode, svm::kNode}) {
        uint64_t calls = 0;
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + " " + node);
            char buf[PATH_MAX];
            std::memset(buf, 'x', sizeof buf);
            char *got = c.call(node, buf);
            ASSERT_NE(got, nullptr);
            EXPECT_STREQ(got, node);
            if (c.caller_buffer) {
                EXPECT_EQ(got, buf);
            } else {
                EXPECT_NE(got, buf);
                free(got);  // must be a heap copy
            }
            EXPECT_EQ(kalo_sim::counters(node).realpaths, ++calls);
        }
    }
}

TEST_F(SimCore, EveryOpenVariantAnswersANonBlockingCloseOnExecEventfd) {
    const int dirfd = open("/tmp", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(dirfd, 0);
    struct Case {
        const char *name;
        std::function<int(const char *, int)> call;
    };
    const Case cases[] = {
        {"open", [](const char *p, int f) { return open(p, f); }},
        {"open64", [](const char *p, int f) { return open64(p, f); }},
        {"__open_2", [](const char *p, int f) { return __open_2(p, f); }},
        {"__open64_2", [](const char *p, int f) { return __open64_2(p, f); }},
        {"openat(AT_FDCWD)", [](const char *p, int f) { return openat(AT_FDCWD, p, f); }},
        {"openat64(AT_FDCWD)", [](const char *p, int f) { return openat64(AT_FDCWD, p, f); }},
        {"__openat_2(AT_FDCWD)", [](const char *p, int f) { return __openat_2(AT_FDCWD, p, f); }},
        {"openat(directory)", [dirfd](const char *p, int f) { return openat(dirfd, p, f); }},
    };
    std::vector<int> flags;
    uint64_t n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int f = (n % 2) ? O_RDWR : O_RDONLY;
        flags.push_back(f);
        const int fd = c.call(sys::kNode, f);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        ++n;
        EXPECT_TRUE(kalo_sim::is_sim_fd(fd));
        char link[64] = {};
        ASSERT_GT(readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), link, sizeof link - 1), 0);
        EXPECT_STREQ(link, "anon_inode:[eventfd]");
        EXPECT_EQ(fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
        EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, O_NONBLOCK);
        uint32_t chip = 0;
        EXPECT_EQ(ioctl(fd, sys::kGetChipType, &chip), 0);
        EXPECT_EQ(chip, 2u);

        EXPECT_EQ(close(fd), 0);
        EXPECT_FALSE(kalo_sim::is_sim_fd(fd));
        errno = 0;
        EXPECT_EQ(fcntl(fd, F_GETFD), -1) << "the eventfd must really be closed";
        EXPECT_EQ(errno, EBADF);
        const kalo_sim::NodeCounters k = kalo_sim::counters(sys::kNode);
        EXPECT_EQ(k.opens, n);
        EXPECT_EQ(k.closes, n);
        EXPECT_EQ(k.open_failures, 0u);
    }
    EXPECT_EQ(kalo_sim::counters(sys::kNode).open_flags, flags);
    close(dirfd);
}

TEST_F(SimCore, NodeStatesShapeRealpathAndOpen) {
    struct Case {
        const char *name;
        std::function<void()> arm;
        bool realpath_ok;
        int realpath_errno;
        std::vector<int> open_errnos;  // one per open, 0 = success
    };
    const Case cases[] = {
        {"present", [] {}, true, 0, {0, 0}},
        {"absent", [] { kalo_sim::set_absent(sys::kNode); }, false, ENOENT, {ENOENT, ENOENT}},
        {"open fails", [] { kalo_sim::set_open_fails(sys::kNode, EACCES); }, true, 0,
         {EACCES, EACCES, EACCES}},
        {"next two opens fail", [] { kalo_sim::set_open_fails(sys::kNode, EBUSY, 2); }, true, 0,
         {EBUSY, EBUSY, 0, 0}},
        {"absent, then present again",
         [] {
             kalo_sim::set_absent(sys::kNode);
             kalo_sim::set_present(sys::kNode);
         },
         true, 0, {0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        kalo_sim::reset();
        c.arm();
        errno = 0;
        char *p = realpath(sys::kNode, nullptr);
        EXPECT_EQ(p != nullptr, c.realpath_ok);
        if (!c.realpath_ok) {
            EXPECT_EQ(errno, c.realpath_errno);
        }
        free(p);
        uint64_t failures = 0;
        for (int want : c.open_errnos) {
            errno = 0;
            const int fd = open(sys::kNode, O_RDWR);
            if (want == 0) {
                EXPECT_GE(fd, 0);
                close(fd);
            } else {
                EXPECT_EQ(fd, -1);
                EXPECT_EQ(errno, want);
                ++failures;
            }
        }
        const kalo_sim::NodeCounters k = kalo_sim::counters(sys::kNode);
        EXPECT_EQ(k.opens, c.open_errnos.size());
        EXPECT_EQ(k.open_failures, failures);
        EXPECT_EQ(k.realpaths, 1u);
    }
}

TEST_F(SimCore, NthRealpathFailsOnceWithTheChosenErrno) {
    kalo_sim::fail_realpath(sys::kNode, 3, EIO);
    for (int i = 1; i <= 5; ++i) {
        SCOPED_TRACE(i);
        errno = 0;
        char buf[PATH_MAX];
        char *p = realpath(sys::kNode, buf);
        if (i == 3) {
            EXPECT_EQ(p, nullptr);
            EXPECT_EQ(errno, EIO);
        } else {
            EXPECT_EQ(p, buf);
        }
    }
    // The other node is not affected.
    char *p = realpath(svm::kNode, nullptr);
    EXPECT_NE(p, nullptr);
    free(p);
}

TEST_F(SimCore, NthOpenFailsOnceWithTheChosenErrno) {
    kalo_sim::fail_open(sys::kNode, 2, EINTR);
    std::vector<int> errnos;
    for (int i = 0; i < 3; ++i) {
        errno = 0;
        const int fd = open(sys::kNode, O_RDWR);
        errnos.push_back(fd < 0 ? errno : 0);
        if (fd >= 0) {
            close(fd);
        }
    }
    EXPECT_EQ(errnos, (std::vector<int>{0, EINTR, 0}));
    EXPECT_EQ(kalo_sim::counters(sys::kNode).open_failures, 1u);
}

TEST_F(SimCore, EverythingElsePassesThroughUntouched) {
    // A temp file written and read back through libc.
    char path[] = "/tmp/kalo_sim_passXXXXXX";
    const int w = mkstemp(path);
    ASSERT_GE(w, 0);
    EXPECT_FALSE(kalo_sim::is_sim_fd(w));
    ASSERT_EQ(write(w, "pass-through", 12), 12);
    EXPECT_EQ(close(w), 0);
    const int r = open(path, O_RDONLY);
    ASSERT_GE(r, 0);
    char buf[32] = {};
    EXPECT_EQ(read(r, buf, sizeof buf), 12);
    EXPECT_STREQ(buf, "pass-through");
    EXPECT_EQ(close(r), 0);
    const int c = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);  // the mode reaches libc
    ASSERT_GE(c, 0);
    close(c);
    unlink(path);

    // ioctl on a pipe.
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    ASSERT_EQ(write(p[1], "abcde", 5), 5);
    int avail = -1;
    EXPECT_EQ(ioctl(p[0], FIONREAD, &avail), 0);
    EXPECT_EQ(avail, 5);
    close(p[0]);
    close(p[1]);

    // A canonical realpath, with a null buffer too, and an unknown /dev path.
    char *canon = realpath("/tmp/../tmp/./", nullptr);
    ASSERT_NE(canon, nullptr);
    EXPECT_STREQ(canon, "/tmp");
    free(canon);
    char rbuf[PATH_MAX];
    EXPECT_STREQ(__realpath_chk("/usr/../tmp", rbuf, sizeof rbuf), "/tmp");
    errno = 0;
    EXPECT_EQ(realpath("/dev/kalo_no_such_node", nullptr), nullptr);
    EXPECT_EQ(errno, ENOENT);
    const int null_fd = open("/dev/null", O_RDWR);
    EXPECT_GE(null_fd, 0);
    EXPECT_FALSE(kalo_sim::is_sim_fd(null_fd));
    close(null_fd);

    for (const std::string &node : kalo_sim::nodes()) {
        const kalo_sim::NodeCounters k = kalo_sim::counters(node);
        EXPECT_EQ(k.realpaths + k.opens + k.closes + k.ioctls, 0u) << node;
    }
    EXPECT_TRUE(kalo_sim::log().empty());
}

TEST_F(SimCore, SignalReadableWakesEpoll) {
    const int fd = open_sys();
    const int ep = epoll_create1(EPOLL_CLOEXEC);
    ASSERT_GE(ep, 0);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = fd;
    ASSERT_EQ(epoll_ctl(ep, EPOLL_CTL_ADD, fd, &ev), 0);
    epoll_event out{};
    EXPECT_EQ(epoll_wait(ep, &out, 1, 0), 0);

    EXPECT_EQ(kalo_sim::signal_readable(fd, 3), 0);
    ASSERT_EQ(epoll_wait(ep, &out, 1, 1000), 1);
    EXPECT_EQ(out.data.fd, fd);
    EXPECT_TRUE(out.events & EPOLLIN);

    EXPECT_EQ(kalo_sim::drain_readable(fd), 3u);
    EXPECT_EQ(epoll_wait(ep, &out, 1, 0), 0);
    EXPECT_EQ(kalo_sim::drain_readable(fd), 0u);

    EXPECT_EQ(kalo_sim::signal_readable(ep, 1), -1);  // not a simulated descriptor
    close(ep);
    close(fd);
    EXPECT_EQ(kalo_sim::signal_readable(fd, 1), -1);
}

// --- the request log ------------------------------------------------------

TEST_F(SimCore, LogHoldsRecordCopiesAttachmentsAndStamps) {
    const int fd = open_sys();
    uint32_t cfg[2] = {9, 9};
    const uint64_t t0 = raw_us();
    ASSERT_EQ(ioctl(fd, sys::kGetKernelConfig, cfg), 0);
    const uint64_t t1 = raw_us();
    EXPECT_EQ(cfg[0], 1u);
    EXPECT_EQ(cfg[1], 0u);
    ASSERT_EQ(ioctl(fd, sys::kInit, 0), 0);

    const int s = open(svm::kNode, O_RDWR);
    ASSERT_GE(s, 0);
    uint8_t bind[32] = {};
    ASSERT_EQ(ioctl(s, svm::kBind, bind), 0);

    const std::vector<kalo_sim::Entry> log = kalo_sim::log();
    ASSERT_EQ(log.size(), 3u);
    const kalo_sim::Entry &k = log[0];
    EXPECT_EQ(k.node, sys::kNode);
    EXPECT_EQ(k.fd, fd);
    EXPECT_EQ(k.request, sys::kGetKernelConfig);
    EXPECT_EQ(k.arg, reinterpret_cast<uint64_t>(cfg));
    EXPECT_EQ(k.before, (std::vector<uint8_t>{9, 0, 0, 0, 9, 0, 0, 0}));
    EXPECT_EQ(k.after, (std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(k.attachments.empty());
    EXPECT_EQ(k.answer, 0);
    EXPECT_EQ(k.err, 0);
    EXPECT_EQ(k.thread, uint64_t(gettid()));
    EXPECT_GE(k.time_us, t0);
    EXPECT_LE(k.time_us, t1);

    EXPECT_EQ(log[1].request, sys::kInit);
    EXPECT_EQ(log[1].arg, 0u);
    EXPECT_TRUE(log[1].before.empty());
    EXPECT_EQ(log[1].seq, k.seq + 1);
    EXPECT_LE(k.time_us, log[1].time_us);

    const kalo_sim::Entry &b = log[2];
    EXPECT_EQ(b.node, svm::kNode);
    EXPECT_TRUE(b.before.empty());
    ASSERT_EQ(b.attachments.size(), 1u);
    EXPECT_EQ(b.attachments[0].addr, reinterpret_cast<uint64_t>(bind));
    EXPECT_EQ(b.attachments[0].bytes, std::vector<uint8_t>(32, 0));

    EXPECT_EQ(kalo_sim::log_for(sys::kNode).size(), 2u);
    EXPECT_EQ(kalo_sim::log_for(sys::kNode, sys::kInit).size(), 1u);
    close(s);
    close(fd);
}

TEST_F(SimCore, LogIsBoundedAndCanKeepNothing) {
    const int fd = open_sys();
    kalo_sim::set_log_capacity(2);
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(ioctl(fd, sys::kInit, 0), 0);
    }
    EXPECT_EQ(kalo_sim::log().size(), 2u);
    EXPECT_EQ(kalo_sim::log_dropped(), 3u);
    EXPECT_EQ(kalo_sim::log()[0].seq + 1, kalo_sim::log()[1].seq);  // the first ones stay

    kalo_sim::clear_log();
    kalo_sim::set_log_capacity(0);
    uint32_t chip = 0;
    EXPECT_EQ(ioctl(fd, sys::kGetChipType, &chip), 0);
    EXPECT_EQ(chip, 2u);  // the model still runs
    EXPECT_TRUE(kalo_sim::log().empty());
    EXPECT_EQ(kalo_sim::counters(sys::kNode).ioctls, 6u);
    close(fd);
}

// --- scripting and hold ---------------------------------------------------

TEST_F(SimCore, ScriptsAnswerForTheModelThenItResumes) {
    struct Case {
        const char *name;
        Mode mode;
        uint32_t want_chip;  // what the record holds afterwards
    };
    const Case cases[] = {
        {"skip model", Mode::skip_model, 77},
        {"run model", Mode::run_model, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        kalo_sim::reset();
        const int fd = open_sys();
        kalo_sim::script(sys::kNode, sys::kGetChipType, 2, int(0xA0018003u), EAGAIN, c.mode);
        for (int i = 0; i < 2; ++i) {
            uint32_t chip = 77;
            errno = 0;
            EXPECT_EQ(ioctl(fd, sys::kGetChipType, &chip), int(0xA0018003u));
            EXPECT_EQ(errno, EAGAIN);
            EXPECT_EQ(chip, c.want_chip);
        }
        EXPECT_EQ(ioctl(fd, sys::kInit, 0), 0);  // another request is not scripted
        uint32_t chip = 77;
        errno = 0;
        EXPECT_EQ(ioctl(fd, sys::kGetChipType, &chip), 0);
        EXPECT_EQ(chip, 2u);
        EXPECT_EQ(errno, 0);
        const auto entries = kalo_sim::log_for(sys::kNode, sys::kGetChipType);
        ASSERT_EQ(entries.size(), 3u);
        EXPECT_EQ(entries[0].answer, int(0xA0018003u));
        EXPECT_EQ(entries[0].err, EAGAIN);
        EXPECT_EQ(entries[0].after_as<uint32_t>(), c.want_chip);
        close(fd);
    }
}

TEST_F(SimCore, ScriptsForOneRequestQueueInOrder) {
    const int fd = open_sys();
    kalo_sim::script(sys::kNode, sys::kInit, 1, -1, EIO);
    kalo_sim::script(sys::kNode, sys::kInit, 2, 5);
    std::vector<int> answers;
    for (int i = 0; i < 4; ++i) {
        answers.push_back(ioctl(fd, sys::kInit, 0));
    }
    EXPECT_EQ(answers, (std::vector<int>{-1, 5, 5, 0}));
    close(fd);
}

TEST_F(SimCore, NthRequestOfAnyNodeIsScriptedOnceBeforeItsKeysScripts) {
    const int fd = open_sys();
    kalo_sim::script(sys::kNode, sys::kInit, 1, 5);
    kalo_sim::script_nth(3, -1, EINTR, Mode::run_model);
    uint32_t chip = 0;
    std::vector<int> answers;
    answers.push_back(ioctl(fd, sys::kGetChipType, &chip));
    answers.push_back(ioctl(fd, sys::kGetChipType, &chip));
    errno = 0;
    answers.push_back(ioctl(fd, sys::kInit, 0));
    EXPECT_EQ(errno, EINTR);
    answers.push_back(ioctl(fd, sys::kInit, 0));
    answers.push_back(ioctl(fd, sys::kInit, 0));
    EXPECT_EQ(answers, (std::vector<int>{0, 0, -1, 5, 0}));

    kalo_sim::script_nth(1, -1, EIO);
    kalo_sim::clear_scripts();
    EXPECT_EQ(ioctl(fd, sys::kInit, 0), 0);
    close(fd);
}

TEST_F(SimCore, HeldRequestWaitsForRelease) {
    const int fd = open_sys();
    EXPECT_FALSE(kalo_sim::wait_held(20ms));
    kalo_sim::hold(sys::kNode, sys::kGetChipType);
    ASSERT_EQ(ioctl(fd, sys::kInit, 0), 0);  // another request passes

    std::atomic<bool> done{false};
    uint32_t chip = 0;
    int answer = -2;
    std::thread t([&] {
        answer = ioctl(fd, sys::kGetChipType, &chip);
        done = true;
    });
    ASSERT_TRUE(kalo_sim::wait_held(5000ms));
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(done.load());
    // Other requests go on while one is held.
    EXPECT_EQ(ioctl(fd, sys::kGetChipType, &chip), 0);
    kalo_sim::release();
    t.join();
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(chip, 2u);
    close(fd);
}

// --- violations -----------------------------------------------------------

TEST_F(SimCore, ProtocolFaultsAnswerAnErrnoAndAreViolations) {
    const int fd = open_sys();
    uint64_t wide = 0;
    struct Case {
        const char *name;
        unsigned long request;
        void *arg;
        int err;
        const char *says;
    };
    const Case cases[] = {
        {"wrong size", _IOR('Y', 32, uint64_t), &wide, EINVAL, "size 8, expected 4"},
        {"unknown number", _IO('Y', 99), nullptr, ENOTTY, "unknown request"},
        {"other type", _IOR('Z', 32, uint32_t), &wide, ENOTTY, "unknown request"},
        {"_IO with an argument", sys::kInit, reinterpret_cast<void *>(1), EFAULT,
         "takes no argument"},
        {"null record", sys::kGetChipType, nullptr, EFAULT, "null record"},
        {"unreadable record", sys::kGetChipType, reinterpret_cast<void *>(8), EFAULT,
         "not readable"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        errno = 0;
        EXPECT_EQ(ioctl(fd, c.request, c.arg), -1);
        EXPECT_EQ(errno, c.err);
        const std::vector<std::string> v = kalo_sim::take_violations();
        ASSERT_EQ(v.size(), 1u);
        EXPECT_NE(v[0].find(c.says), std::string::npos) << v[0];
        EXPECT_NE(v[0].find("/dev/sys"), std::string::npos) << v[0];
    }
    EXPECT_EQ(wide, 0u);
    EXPECT_EQ(kalo_sim::log().size(), std::size(cases));
    close(fd);
}

#if defined(__SANITIZE_ADDRESS__)
TEST_F(SimCore, ShortRecordIsCaughtUnderAsan) {
    // A 4-byte variable passed for an 8-byte request: the copy would run into
    // the allocation's redzone, so it is refused instead of read.
    const int fd = open_sys();
    auto *word = new uint32_t(0);
    errno = 0;
    EXPECT_EQ(ioctl(fd, sys::kGetKernelConfig, word), -1);
    EXPECT_EQ(errno, EFAULT);
    EXPECT_EQ(*word, 0u);
    delete word;
    EXPECT_EQ(kalo_sim::take_violations().size(), 1u);
    close(fd);
}
#endif

TEST_F(SimCore, DescriptorClosedBehindTheSimulatorsBackIsForgotten) {
    const int fd = open_sys();
    ASSERT_EQ(syscall(SYS_close, fd), 0);  // past every interposer
    const int real = open("/dev/null", O_RDONLY);  // the kernel hands the number out again
    ASSERT_EQ(real, fd);
    EXPECT_FALSE(kalo_sim::is_sim_fd(real));
    // The kernel's answer, not the model's: what any other /dev/null
    // descriptor gets (ENOTTY; a user-mode emulator says ENOSYS instead).
    const int other = open("/dev/null", O_RDONLY);
    ASSERT_GE(other, 0);
    errno = 0;
    EXPECT_EQ(ioctl(other, sys::kInit, 0), -1);
    const int kernel_errno = errno;
    EXPECT_EQ(close(other), 0);
    EXPECT_TRUE(kernel_errno == ENOTTY || kernel_errno == ENOSYS) << kernel_errno;
    errno = 0;
    EXPECT_EQ(ioctl(real, sys::kInit, 0), -1);
    EXPECT_EQ(errno, kernel_errno);
    EXPECT_TRUE(kalo_sim::log().empty());
    EXPECT_EQ(close(real), 0);
    EXPECT_EQ(kalo_sim::counters(sys::kNode).closes, 0u);
}

TEST_F(SimCore, KnobsOnUnknownNodesAreViolations) {
    kalo_sim::set_absent("/dev/kalo_nothing");
    kalo_sim::script("/dev/sys0", sys::kInit, 1, 0);
    EXPECT_EQ(kalo_sim::take_violations().size(), 2u);
}

// --- the model API --------------------------------------------------------

TEST_F(SimCore, ModelApiRecordsStateAndCallerMemory) {
    const int a = open(kTestNode, O_RDWR);
    const int b = open(kTestNode, O_RDWR);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);

    // Per-open state.
    uint32_t n = 0;
    EXPECT_EQ(ioctl(a, kCount, &n), 0);
    EXPECT_EQ(ioctl(a, kCount, &n), 0);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(ioctl(b, kCount, &n), 0);
    EXPECT_EQ(n, 1u);

    // A read-write record is copied in and back.
    uint8_t rec[16];
    for (int i = 0; i < 16; ++i) {
        rec[i] = uint8_t(i);
    }
    EXPECT_EQ(ioctl(a, kEcho, rec), 0);
    EXPECT_EQ(rec[0], 1);
    EXPECT_EQ(rec[15], 16);

    // A write-only record never comes back, whatever the handler did.
    uint32_t w = 5;
    EXPECT_EQ(ioctl(a, kWriteOnly, &w), 0);
    EXPECT_EQ(w, 5u);

    // Pointed-to memory: written through write_user, unwritable is EFAULT.
    uint8_t target[4] = {};
    FillArg f{reinterpret_cast<uint64_t>(target), 4, 0xAB};
    EXPECT_EQ(ioctl(a, kFill, &f), 0);
    EXPECT_EQ(target[3], 0xAB);
    f.addr = 16;
    errno = 0;
    EXPECT_EQ(ioctl(a, kFill, &f), -1);
    EXPECT_EQ(errno, EFAULT);

    // Address arguments: attached; null is EFAULT; unreadable is a violation.
    const uint64_t word = 0x1122334455667788u;
    EXPECT_EQ(ioctl(a, kPeek, &word), 0);
    ASSERT_EQ(kalo_sim::log_for(kTestNode, kPeek).at(0).attachments.size(), 1u);
    EXPECT_EQ(kalo_sim::log_for(kTestNode, kPeek).at(0).attachments[0].bytes[0], 0x88);
    EXPECT_EQ(ioctl(a, kPeek, nullptr), -1);
    EXPECT_EQ(errno, EFAULT);
    EXPECT_EQ(ioctl(a, kPeek, reinterpret_cast<void *>(24)), -1);
    EXPECT_EQ(errno, EFAULT);
    EXPECT_EQ(kalo_sim::take_violations().size(), 2u);

    // The model's int comes back unchanged, with its errno.
    errno = 0;
    EXPECT_EQ(ioctl(a, kCode, 0), int(0xA0018003u));
    EXPECT_EQ(errno, EBUSY);

    const int before = g_test_closes.load();
    EXPECT_EQ(close(a), 0);
    EXPECT_EQ(close(b), 0);
    EXPECT_EQ(g_test_closes.load(), before + 2);
}

TEST_F(SimCore, BenchmarkRequestsRunTheModelAndKeepNothing) {
    const int a = open(kTestNode, O_RDWR);
    ASSERT_GE(a, 0);
    kalo_sim::set_benchmark_requests(true);
    kalo_sim::script(kTestNode, kEcho, 1, -1, EIO);  // ignored
    kalo_sim::hold(kTestNode, kEcho);                // ignored
    uint8_t rec[16] = {7};
    EXPECT_EQ(ioctl(a, kEcho, rec), 0);
    EXPECT_EQ(rec[0], 8);  // read-write record copied in and back
    uint32_t w = 5;
    EXPECT_EQ(ioctl(a, kWriteOnly, &w), 0);
    EXPECT_EQ(w, 5u);
    uint8_t target[4] = {};
    FillArg f{reinterpret_cast<uint64_t>(target), 4, 0xCD};
    EXPECT_EQ(ioctl(a, kFill, &f), 0);
    EXPECT_EQ(target[0], 0xCD);
    errno = 0;
    EXPECT_EQ(ioctl(a, kCode, 0), int(0xA0018003u));
    EXPECT_EQ(errno, EBUSY);
    // The request checks stay.
    EXPECT_EQ(ioctl(a, kEcho + (1u << 16), rec), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(ioctl(a, kEcho, nullptr), -1);
    EXPECT_EQ(errno, EFAULT);
    EXPECT_EQ(kalo_sim::take_violations().size(), 2u);
    EXPECT_TRUE(kalo_sim::log_for(kTestNode).empty());
    EXPECT_EQ(kalo_sim::counters(kTestNode).ioctls, 0u);

    kalo_sim::reset();  // back to the full path
    EXPECT_EQ(ioctl(a, kCount, &w), 0);
    EXPECT_EQ(kalo_sim::log_for(kTestNode).size(), 1u);
    close(a);
}

TEST_F(SimCore, MalformedModelsAreRefused) {
    static constexpr kalo_sim::model::Request bad_size[] = {{0x80045901, 8, echo}};
    static constexpr kalo_sim::model::Request twice[] = {{0x80045901, 4, echo},
                                                         {0x80085901, 8, echo}};
    static const kalo_sim::model::Model models[] = {
        {.node = "/dev/kalo_bad_size", .requests = bad_size},
        {.node = "/dev/kalo_twice", .requests = twice},
        {.node = sys::kNode, .requests = {}},  // the path is taken
    };
    for (const auto &m : models) {
        SCOPED_TRACE(m.node);
        EXPECT_FALSE(kalo_sim::model::register_model(m));
        EXPECT_EQ(kalo_sim::take_violations().size(), 1u);
    }
    EXPECT_EQ(realpath("/dev/kalo_bad_size", nullptr), nullptr);
}

// --- the allocation hook --------------------------------------------------

TEST_F(SimCore, AllocationHookFailsExactlyTheNthLibraryAllocation) {
    struct Case {
        const char *name;
        const char *armed_caller;
        std::vector<const char *> callers;
        int failing;  // index of the allocation that must fail
    };
    const Case cases[] = {
        {"any caller", nullptr, {"vpc", "vdec", "pngd", "venc"}, 2},
        {"one caller", "pngd", {"pngd", "vdec", nullptr, "pngd", "pngd"}, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        kalo_sim::reset();
        kalo_sim::fail_nth_alloc(c.armed_caller ? 2 : 3, c.armed_caller);
        for (int i = 0; i < int(c.callers.size()); ++i) {
            void *p = osal_malloc_(64, c.callers[i]);
            EXPECT_EQ(p == nullptr, i == c.failing) << i;
            osal_free_(p, c.callers[i]);
        }
        EXPECT_EQ(kalo_sim::alloc_calls(), c.callers.size());
    }
}

}  // namespace
