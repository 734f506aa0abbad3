// The device that the start finds from the first processor of the calling
// thread's affinity mask and the processors per chip.
#include <gtest/gtest.h>

#include <errno.h>
#include <pthread.h>
#include <sched.h>

#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "kalo_platform.h"
#include "qo_errcode.h"
#include "qo_sys.h"
#include "sim/control/kalo_sim.h"
#include "sim/control/kalo_sim_affinity.h"
#include "sim/control/kalo_sim_sys.h"
#include "tests/common/kalo_test.h"
#include "tests/sys/sys_test_util.h"

namespace {

using namespace sys_test;
namespace hal = kalo_platform::hal;
namespace affinity = kalo_sim::affinity;
namespace sim_sys = kalo_sim::sys;

// ---- the device from the thread's affinity ------------------------------------

class SysInitAffinity : public kalo_test::KaloTest {
  protected:
    // The expected devices in the table rest on this setting: the device is the processor divided
    // by 8, rounded down, so 7 gives 0, 9 gives 1 and 17 gives 2. A test that needs another layout
    // sets it again, as RealPinning does.
    void SetUp() override {
        KaloTest::SetUp();
        slog::set_check_answer(1, 1);
        slog::set_check_answer(0, 1);
        hal::set_cpu_info(drv_cpu_info{2, 2, 1, 2, 1, 2, 0, 0});  // 8 processors per chip
    }
};

TEST_F(SysInitAffinity, Table) {
    struct Case {
        const char *name;
        std::function<void()> arm;
        uint32_t expect;
        int device;          // expected device id after a success
        const char *record;  // the failure's own record
    };
    const Case cases[] = {
        {"bit 7",
         [] {
             affinity::set_cpus({7});
             affinity::set_nprocs_conf(16);
         },
         0, 0, "Process is running on processor 7"},
        {"bit 9",
         [] {
             // Both processors lie on chip 1, so the device alone would not tell which was used.
             // The record does: it is the lowest set bit.
             affinity::set_cpus({9, 12});
             affinity::set_nprocs_conf(16);
         },
         0, 1, "Process is running on processor 9"},
        {"bit 17",
         [] {
             affinity::set_cpus({17});
             affinity::set_nprocs_conf(32);
         },
         QO_ERR_SYS_SYS_NOT_READY, -1, "device id = 2, is out of range [0, 2)"},
        {"bit 5 beyond n",
         [] {
             // The search covers ids 0 to n - 1. With n = 4 it never reaches bit 5 and ends at id
             // 4, which equals n and is refused.
             affinity::set_cpus({5});
             affinity::set_nprocs_conf(4);
         },
         QO_ERR_SYS_SYS_NOT_READY, -1, "Processor id(4) should be smaller than 4"},
        {"empty",
         [] {
             affinity::set_mask(affinity::Mask{});
             affinity::set_nprocs_conf(16);
         },
         QO_ERR_SYS_SYS_NOT_READY, -1, "Processor id(16) should be smaller than 16"},
        {"n beyond the 1024 bits of the mask",
         [] {
             // Ids from 1024 on have no bit in the mask and must count as not set, without a read
             // past its end. The search then stops at n, here 2048.
             affinity::set_cpus({});
             affinity::set_nprocs_conf(2048);
         },
         QO_ERR_SYS_SYS_NOT_READY, -1, "Processor id(2048) should be smaller than 2048"},
        {"n 0",
         [] {
             affinity::set_cpus({0});
             affinity::set_nprocs_conf(0);
         },
         QO_ERR_SYS_SYS_NOT_READY, -1, "Processor id(0) should be smaller than 0"},
        {"EINVAL", [] { affinity::fail(EINVAL); }, QO_ERR_SYS_SYS_NOT_READY, -1,
         "sched_getaffinity failed!, errno = 22"},
    };
    for (const auto &c : cases) {
        // The resets come before arm(), which would otherwise lose its settings. Clearing both
        // logs lets the counts below stand for this row alone.
        affinity::reset();
        slog::clear();
        kalo_sim::clear_log();
        c.arm();
        EXPECT_EQ(QoMpiSysInit(), c.expect) << c.name;
        EXPECT_EQ(count_records(c.record), 1u) << c.name << "\n" << kalo_test::dump_records();
        EXPECT_EQ(timing("sys_init").size(), 1u) << c.name;
        if (c.expect == 0) {
            // No row expects 99, so a getter that reports success without writing its result is
            // noticed.
            uint32_t dev = 99;
            ASSERT_EQ(QoMpiSysGetDeviceId(&dev), 0u);
            EXPECT_EQ(dev, static_cast<uint32_t>(c.device)) << c.name;
            continue;
        }
        // The device is settled before anything is sent to the node, so a failed row leaves no
        // request behind.
        EXPECT_TRUE(kalo_sim::log_for(sim_sys::kNode).empty()) << c.name;
        // Steps before the device division also report the device failure.
        const bool before_division = std::string(c.name) != "bit 17";
        EXPECT_EQ(count_records("rt get device_id failed!", 3), before_division ? 1u : 0u)
            << c.name;
    }
}

TEST_F(SysInitAffinity, RealPinning) {
    affinity::reset();
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(sched_getaffinity(0, sizeof(allowed), &allowed), 0);
    if (!CPU_ISSET(1, &allowed)) {
        GTEST_SKIP() << "CPU 1 is not allowed here";
    }
    // One processor per chip makes the device id equal to the processor id.
    hal::set_cpu_info(drv_cpu_info{1, 1, 0, 0, 0, 0, 0, 0});
    // Affinity belongs to a thread, so the pinning is done in one that ends here and the test
    // runner's own mask stays as it was.
    std::thread t([] {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(1, &one);
        ASSERT_EQ(pthread_setaffinity_np(pthread_self(), sizeof(one), &one), 0);
        EXPECT_EQ(QoMpiSysInit(), 0u);
    });
    t.join();
    uint32_t dev = 99;
    // The id found by the finished thread is read from this one: it is held for the process, not
    // per thread.
    ASSERT_EQ(QoMpiSysGetDeviceId(&dev), 0u);
    EXPECT_EQ(dev, 1u);
}

}  // namespace
