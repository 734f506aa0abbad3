// System start and stop: the request sequence on /dev/sys, the device found
// from the thread's affinity, every failure path of the start, and exit and
// full init.
#include <gtest/gtest.h>

#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <functional>
#include <ostream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "kalo_platform.h"
#include "qo_errcode.h"
#include "qo_sys.h"
#include "sim/control/kalo_sim.h"
#include "sim/control/kalo_sim_sys.h"
#include "tests/common/kalo_test.h"
#include "tests/sys/sys_test_util.h"

namespace {

using namespace sys_test;
namespace hal = kalo_platform::hal;
namespace sim_sys = kalo_sim::sys;
namespace svm = kalo_sim::svm;

// Gives the request codes in the order they were sent since the log was last cleared, so a
// comparison checks both order and number.
std::vector<uint32_t> sys_requests() {
    std::vector<uint32_t> out;
    for (const auto &e : kalo_sim::log_for(sim_sys::kNode)) {
        out.push_back(e.request);
    }
    return out;
}

// Uses trylock so that a mutex left locked shows up as false instead of hanging the test. A lock
// it does obtain is released again, leaving the state as it was.
bool sys_mem_mutex_free() {
    pthread_mutex_t *m = get_sys_mem_mutex()->mutex;
    if (pthread_mutex_trylock(m) != 0) {
        return false;
    }
    pthread_mutex_unlock(m);
    return true;
}

class SysInit : public kalo_test::KaloTest {};
using SysExitFullInit = SysInit;

// A start sends three requests in a fixed order over one descriptor: init, kernel config, chip
// type. The values read back afterwards show what each of them left in the process.
TEST_F(SysInit, RequestSequenceAndState) {
    sim_sys::set_kernel_config(0x1234, 0x9999);
    sim_sys::set_chip_type(3);
    ASSERT_EQ(QoMpiSysInit(), 0u);
    const auto log = kalo_sim::log_for(sim_sys::kNode);
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].request, sim_sys::kInit);
    EXPECT_EQ(log[0].arg, 0u);
    EXPECT_EQ(log[1].request, sim_sys::kGetKernelConfig);
    // The eight-byte buffer reaches the driver already zeroed, so bytes the driver leaves alone do
    // not carry stack contents.
    EXPECT_EQ(log[1].before, std::vector<uint8_t>(8, 0));
    EXPECT_EQ(log[2].request, sim_sys::kGetChipType);
    EXPECT_EQ(log[0].fd, log[1].fd);
    EXPECT_EQ(log[0].fd, log[2].fd);
    // The timer value comes from the first kernel config argument, 0x1234, and not from the
    // second.
    EXPECT_EQ(g_hr_timer, 0x1234u);
    EXPECT_EQ(mpi_sys_get_hr_timer(), 0x1234u);
    uint32_t v = 0;
    ASSERT_EQ(QoMpiSysGetChipType(&v), 0u);
    EXPECT_EQ(v, 3u);
    // No device was set by hand, so this 0 was found by the start itself.
    ASSERT_EQ(QoMpiSysGetDeviceId(&v), 0u);
    EXPECT_EQ(v, 0u);
    EXPECT_EQ(module_check_sys_open(), 0u);
}

TEST_F(SysInit, TimingRecordOnlyWithInfoEnabled) {
    ASSERT_EQ(QoMpiSysInit(), 0u);
    EXPECT_TRUE(timing("sys_init").empty());
    slog::set_check_answer(1, 1);
    ASSERT_EQ(QoMpiSysInit(), 0u);
    const auto t = timing("sys_init");
    ASSERT_EQ(t.size(), 1u);
    // Equal times are accepted because a quick start may fall within one clock tick.
    EXPECT_LE(t[0].first, t[0].second);
    EXPECT_EQ(records_with("sys_init_start")[0].level, 1);
}

// Each start repeats the whole sequence, so three starts send nine requests, yet the node is
// opened only once and its descriptor is reused.
TEST_F(SysInit, RepeatsEveryStepWithoutReferenceCount) {
    ASSERT_EQ(QoMpiSysInit(), 0u);
    // With level 2 switched off, the repeated start leaves no notice; once it is switched on, the
    // third start leaves exactly one.
    slog::set_check_answer(2, 0);
    ASSERT_EQ(QoMpiSysInit(), 0u);
    EXPECT_EQ(count_records("mpi sys bind already initalized"), 0u);
    slog::set_check_answer(2, 1);
    ASSERT_EQ(QoMpiSysInit(), 0u);
    EXPECT_EQ(count_records("mpi sys bind already initalized", 2), 1u);
    const std::vector<uint32_t> one = {sim_sys::kInit, sim_sys::kGetKernelConfig,
                                       sim_sys::kGetChipType};
    std::vector<uint32_t> three;
    for (int i = 0; i < 3; ++i) {
        three.insert(three.end(), one.begin(), one.end());
    }
    EXPECT_EQ(sys_requests(), three);
    EXPECT_EQ(kalo_sim::counters(sim_sys::kNode).opens, 1u);
}

// ---- failures of the start, one process each ----------------------------------

struct FailureCase {
    // A row names one way for the start to go: arm sets up the simulator, expect is the answer of
    // QoMpiSysInit, and records lists texts that must each be logged once at level 3. The check
    // may be empty, and it runs after the start for whatever else the row needs to prove.
    const char *name;
    std::function<void()> arm;
    uint32_t expect;
    std::vector<const char *> records;
    std::function<void()> check;
};

// GoogleTest finds this overload by argument lookup and prints the row's name; without it a
// failure would show the raw bytes of the struct.
void PrintTo(const FailureCase &c, std::ostream *os) {
    *os << c.name;
}

class SysInitFailures : public kalo_test::KaloTest,
                        public ::testing::WithParamInterface<FailureCase> {};

// The rows follow the start from its first step to its last: CPU count, path and open of the node,
// init request, kernel config, chip type, then the svm bind. A row that fails at one step can
// therefore also check that later steps sent nothing and that earlier results were kept.
std::vector<FailureCase> failure_cases() {
    using kalo_sim::Mode;
    // For failures in the CPU count, which comes before the node is looked up: no path was
    // resolved and no request was sent.
    auto no_sys = [] {
        EXPECT_EQ(kalo_sim::counters(sim_sys::kNode).realpaths, 0u);
        EXPECT_TRUE(sys_requests().empty());
    };
    return {
        {"cpu_info_refused",
         [] { hal::fail_nth(hal::Fn::GetCpuInfo, 1, 5); },
         QO_ERR_SYS_SYS_NOT_READY,
         {"drvGetCpuInfo failed!, ret = 5", "get cpu num failed"},
         no_sys},
        {"cpu_counts_zero",
         [] { hal::set_cpu_info(drv_cpu_info{}); },
         QO_ERR_SYS_SYS_NOT_READY,
         {"cpu_num is 0"},
         no_sys},
        {"sys_absent",
         [] { kalo_sim::set_absent(sim_sys::kNode); },
         QO_ERR_SYS_SYS_NOT_READY,
         {"get real path fail!"},
         [] {
             // 99 is neither a valid answer here nor the expected one, so a 0 proves that the
             // query wrote it.
             uint32_t dev = 99;
             EXPECT_EQ(QoMpiSysGetDeviceId(&dev), 0u);  // found before the open failed
             EXPECT_EQ(dev, 0u);
             EXPECT_EQ(kalo_sim::counters(sim_sys::kNode).opens, 0u);
         }},
        {"open_eacces",
         [] { kalo_sim::set_open_fails(sim_sys::kNode, EACCES, 1); },
         QO_ERR_SYS_SYS_NOT_READY,
         {"please insert drv_sys.ko or check permissions,error:Permission denied"},
         [] {
             // A failed open is not remembered. Only the first attempt was armed to fail, so the
             // second start succeeds, leaving two opens counted, one of them failed.
             EXPECT_EQ(module_check_sys_open(), QO_ERR_SYS_SYS_NOT_READY);
             EXPECT_EQ(QoMpiSysInit(), 0u);  // tried again
             EXPECT_EQ(kalo_sim::counters(sim_sys::kNode).opens, 2u);
             EXPECT_EQ(kalo_sim::counters(sim_sys::kNode).open_failures, 1u);
         }},
        {"init_answers_code",
         [] { kalo_sim::script(sim_sys::kNode, sim_sys::kInit, 1, 0x1234); },
         0x1234u,
         {"Error 0x1234: sys_init ioctl failed"},
         [] { EXPECT_EQ(sys_requests(), std::vector<uint32_t>{sim_sys::kInit}); }},
        {"init_answers_minus_one",
         [] { kalo_sim::script(sim_sys::kNode, sim_sys::kInit, 1, -1, EIO); },
         0xFFFFFFFFu,
         {"Error 0xffffffff: sys_init ioctl failed"},
         [] { EXPECT_EQ(sys_requests(), std::vector<uint32_t>{sim_sys::kInit}); }},
        {"second_realpath_fails",
         [] { kalo_sim::fail_realpath(sim_sys::kNode, 2, ENOENT); },
         QO_ERR_SYS_SYS_NOT_READY,
         {"Error 0xa0028010: get real path fail!", "Error 0xa0028010: get kernel config failed!"},
         [] { EXPECT_EQ(sys_requests(), std::vector<uint32_t>{sim_sys::kInit}); }},
        {"kernel_config_refused",
         [] { kalo_sim::script(sim_sys::kNode, sim_sys::kGetKernelConfig, 1, 7); },
         QO_ERR_SYS_SYS_NOT_READY,
         {"Error 0xa0028010: system get kernel config failed!",
          "Error 0xa0028010: get kernel config failed!"},
         [] {
             // The inner parentheses are needed because the preprocessor would otherwise split the
             // macro arguments at the comma inside the braces.
             EXPECT_EQ(sys_requests(),
                       (std::vector<uint32_t>{sim_sys::kInit, sim_sys::kGetKernelConfig}));
             // The driver's 7 is not passed on: the start answers not-ready, and the timer value
             // stays 0.
             EXPECT_EQ(mpi_sys_get_hr_timer(), 0u);
         }},
        {"chip_type_minus_one",
         [] { kalo_sim::script(sim_sys::kNode, sim_sys::kGetChipType, 1, -1, EIO); },
         0xFFFFFFFFu,
         {"get chip type failed: -1 !", "Error 0xffffffff: sys set chip type failed!"},
         nullptr},
        {"chip_type_writes_8_then_fails",
         [] {
             // With run_model the simulated driver fills in chip type 8 and only then returns 5.
             // The start has to ignore the written value, so the chip type query still answers
             // not-ready.
             sim_sys::set_chip_type(8);
             kalo_sim::script(sim_sys::kNode, sim_sys::kGetChipType, 1, 5, 0, Mode::run_model);
         },
         5u,
         {"get chip type failed: 5 !"},
         [] {
             uint32_t chip = 0;
             EXPECT_EQ(QoMpiSysGetChipType(&chip), QO_ERR_SYS_SYS_NOT_READY);
         }},
        {"chip4_svm_absent",
         [] {
             // Chip types 4, 5 and 6 also need the svm bind. It comes last, so when it fails the
             // chip type and the timer value are already stored and remain readable.
             sim_sys::set_chip_type(4);
             sim_sys::set_kernel_config(0x1234, 0);
             kalo_sim::set_absent(svm::kNode);
         },
         QO_ERR_SYS_SYS_NOT_READY,
         {"get real path fail!", "Error 0xa0028010: svm_smmu_bind fail"},
         [] {
             uint32_t chip = 0;
             EXPECT_EQ(QoMpiSysGetChipType(&chip), 0u);
             EXPECT_EQ(chip, 4u);
             EXPECT_EQ(mpi_sys_get_hr_timer(), 0x1234u);
         }},
        {"chip5_svm_open_fails",
         [] {
             sim_sys::set_chip_type(5);
             kalo_sim::set_open_fails(svm::kNode, EACCES);
         },
         QO_ERR_SYS_SYS_NOT_READY,
         {"open svm fail. svm_name:/dev/svm0", "Error 0xa0028010: svm_smmu_bind fail"},
         nullptr},
        {"chip6_svm_minus_one",
         [] {
             // The bind's -1 becomes the answer of the start as 0xFFFFFFFF. The device was opened
             // by then, so the row test also expects one close.
             sim_sys::set_chip_type(6);
             kalo_sim::script(svm::kNode, svm::kBind, 1, -1, EIO);
         },
         0xFFFFFFFFu,
         {"svm ioctl bind fail, ret = -1", "Error 0xffffffff: svm_smmu_bind fail"},
         [] { EXPECT_EQ(kalo_sim::counters(svm::kNode).opens, 1u); }},
        {"chip6_svm_positive",
         [] {
             // A positive result from the bind counts as success: the driver returns 3, the start
             // answers 0 and nothing is logged at level 3 for it. Compare the row above, where -1
             // fails the start.
             sim_sys::set_chip_type(6);
             kalo_sim::script(svm::kNode, svm::kBind, 1, 3, 0, Mode::run_model);
         },
         0u,
         {},
         [] {
             EXPECT_EQ(kalo_sim::counters(svm::kNode).opens, 1u);
             const auto log = kalo_sim::log_for(svm::kNode, svm::kBind);
             ASSERT_EQ(log.size(), 1u);
             ASSERT_EQ(log[0].attachments.size(), 1u);
             // The bind request carries a 32-byte structure that is entirely zero.
             EXPECT_EQ(log[0].attachments[0].bytes, std::vector<uint8_t>(32, 0));
         }},
        {"chips_without_svm",
         [] {},
         0u,
         {},
         [] {
             // The row test has already done one start by now; each pass here starts again under
             // another chip type. Afterwards the svm node must not even have had its path
             // resolved.
             for (uint32_t chip : {0u, 1u, 2u, 3u, 7u}) {
                 sim_sys::set_chip_type(chip);
                 EXPECT_EQ(QoMpiSysInit(), 0u) << chip;
             }
             EXPECT_EQ(kalo_sim::counters(svm::kNode).realpaths, 0u);
             EXPECT_EQ(kalo_sim::counters(svm::kNode).opens, 0u);
         }},
    };
}

// The order matters: the simulator is armed before the start, and the row's own check may start
// the system again, so the records are counted first.
TEST_P(SysInitFailures, Row) {
    const FailureCase &c = GetParam();
    c.arm();
    EXPECT_EQ(QoMpiSysInit(), c.expect);
    for (const char *r : c.records) {
        EXPECT_EQ(count_records(r, 3), 1u) << r << "\n" << kalo_test::dump_records();
    }
    if (c.check) {
        c.check();
    }
    // Failures leave the start at many points, and each of them has to release the mutex, or the
    // next caller would block.
    EXPECT_TRUE(sys_mem_mutex_free());
    const auto s = kalo_sim::counters(svm::kNode);
    // Opens include failed attempts, so the difference is the number of descriptors obtained, and
    // each must be closed. When the bind fails after a good open this is 1 - 0 = 1 close; when the
    // single open fails it is 1 - 1 = 0.
    EXPECT_EQ(s.opens - s.open_failures, s.closes);
}

// GoogleTest accepts only letters, digits and underscores in these names and requires them to be
// unique, which limits what a row may be called.
INSTANTIATE_TEST_SUITE_P(Rows, SysInitFailures, ::testing::ValuesIn(failure_cases()),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- exit and full init ------------------------------------------------------------

TEST_F(SysExitFullInit, ExitTellsTheDriverAndKeepsIdentity) {
    sim_sys::set_kernel_config(0x55, 0);
    sim_sys::set_chip_type(1);
    ASSERT_EQ(QoMpiSysInit(), 0u);
    // Drops the three requests of the start so that the log holds only what the exit sends.
    kalo_sim::clear_log();
    slog::set_check_answer(1, 1);
    // Scripted for one call only: the first exit passes 0x77 back unchanged, and the second gets
    // the simulator's normal 0.
    kalo_sim::script(sim_sys::kNode, sim_sys::kExit, 1, 0x77);
    EXPECT_EQ(QoMpiSysExit(), 0x77u);
    const auto log = kalo_sim::log_for(sim_sys::kNode);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].request, sim_sys::kExit);
    EXPECT_EQ(log[0].arg, 0u);
    EXPECT_EQ(timing("sys_exit").size(), 1u);
    uint32_t v = 0;
    // Exit clears nothing on the process side: chip type, device, timer value and the open node
    // are all still there.
    EXPECT_EQ(QoMpiSysGetChipType(&v), 0u);
    EXPECT_EQ(v, 1u);
    EXPECT_EQ(QoMpiSysGetDeviceId(&v), 0u);
    EXPECT_EQ(mpi_sys_get_hr_timer(), 0x55u);
    EXPECT_EQ(module_check_sys_open(), 0u);
    EXPECT_EQ(QoMpiSysExit(), 0u);  // the model's own answer
}

// Both calls need the node first, so an absent one gives not-ready before any request goes out.
TEST_F(SysExitFullInit, WithoutTheNodeNothingIsSent) {
    kalo_sim::set_absent(sim_sys::kNode);
    EXPECT_EQ(QoMpiSysExit(), QO_ERR_SYS_SYS_NOT_READY);
    EXPECT_EQ(QoMpiSysFullInit(), QO_ERR_SYS_SYS_NOT_READY);
    EXPECT_TRUE(kalo_sim::log().empty());
}

TEST_F(SysExitFullInit, FullInitAnswersUnchanged) {
    // The check only reports whether the node is open. It does not try to open it, as the zero
    // path lookups show.
    EXPECT_EQ(module_check_sys_open(), QO_ERR_SYS_SYS_NOT_READY);
    EXPECT_EQ(kalo_sim::counters(sim_sys::kNode).realpaths, 0u);
    // Scripted answers are used up in order: 0x1234 first, then -1, which reads as 0xFFFFFFFF when
    // unsigned, and the third call gets the simulator's own 0.
    kalo_sim::script(sim_sys::kNode, sim_sys::kFullInit, 1, 0x1234);
    kalo_sim::script(sim_sys::kNode, sim_sys::kFullInit, 1, -1, EIO);
    EXPECT_EQ(QoMpiSysFullInit(), 0x1234u);
    EXPECT_EQ(QoMpiSysFullInit(), 0xFFFFFFFFu);
    EXPECT_EQ(QoMpiSysFullInit(), 0u);
    EXPECT_EQ(module_check_sys_open(), 0u);
    const auto log = kalo_sim::log_for(sim_sys::kNode, sim_sys::kFullInit);
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].arg, 0u);
    // Full init hands the driver's answer to the caller without logging, even when it is an error.
    EXPECT_TRUE(slog::records().empty());
}

TEST_F(SysExitFullInit, FullInitWaitsForTheSysMemMutex) {
    // With the node already open, an empty log further down points to the mutex and not to a slow
    // open.
    ASSERT_EQ(QoMpiSysFullInit(), 0u);  // opened beforehand
    kalo_sim::clear_log();
    ASSERT_EQ(osal_mutex_lock(get_sys_mem_mutex()), 0);
    auto f = std::async(std::launch::async, [] { return QoMpiSysFullInit(); });
    // Gives the other thread time to reach the lock. A full init that did not take the mutex would
    // send its request within this time.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_TRUE(kalo_sim::log_for(sim_sys::kNode).empty());
    // Has to come before f.get(), which would otherwise wait forever for a thread blocked on this
    // mutex.
    ASSERT_EQ(osal_mutex_unlock(get_sys_mem_mutex()), 0);
    EXPECT_EQ(f.get(), 0u);
    EXPECT_EQ(kalo_sim::log_for(sim_sys::kNode, sim_sys::kFullInit).size(), 1u);
}

}  // namespace
