// Start, stop and full init from many threads (run under TSan in CI).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <thread>
#include <vector>

#include "kalo_platform.h"
#include "qo_sys.h"
#include "sim/control/kalo_sim.h"
#include "sim/control/kalo_sim_sys.h"
#include "tests/common/kalo_test.h"

namespace {

namespace sim_sys = kalo_sim::sys;

class SysConcurrency : public kalo_test::KaloTest {};

TEST_F(SysConcurrency, InitSequencesDoNotInterleave) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([] {
            // A round sends five requests: three from the init, one from the full init and one
            // from the exit. That gives the 8 x 200 x 5 = 8000 entries expected below.
            for (int round = 0; round < 200; ++round) {
                EXPECT_EQ(QoMpiSysInit(), 0u);
                EXPECT_EQ(QoMpiSysFullInit(), 0u);
                EXPECT_EQ(QoMpiSysExit(), 0u);
            }
        });
    }
    for (auto &t : threads) {
        t.join();
    }
    // The order check needs a complete log, since a dropped entry could hide an interleaving.
    ASSERT_EQ(kalo_sim::log_dropped(), 0u);
    const auto log = kalo_sim::log_for(sim_sys::kNode);
    EXPECT_EQ(log.size(), 8u * 200u * 5u);
    // Between a thread's INIT and its CHIP_TYPE only its own requests arrive.
    std::map<uint64_t, bool> in_sequence;
    // The log is walked in order with one flag per thread. The check runs before the flag changes,
    // so an entry from thread B while A's flag is set fails, even if it is B's own INIT.
    for (const auto &e : log) {
        for (const auto &[thread, open] : in_sequence) {
            if (open) {
                ASSERT_EQ(e.thread, thread) << "seq " << e.seq;
            }
        }
        if (e.request == sim_sys::kInit) {
            in_sequence[e.thread] = true;
        } else if (e.request == sim_sys::kGetChipType) {
            in_sequence[e.thread] = false;
        }
    }
    // The exit does not close the descriptor: 1600 rounds share one open.
    EXPECT_EQ(kalo_sim::counters(sim_sys::kNode).opens, 1u);
}

TEST_F(SysConcurrency, FirstOpenRaceOpensOnce) {
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t) {
        threads.emplace_back([&] {
            while (!go.load()) {
            }
            EXPECT_EQ(QoMpiSysFullInit(), 0u);
        });
    }
    go = true;
    for (auto &t : threads) {
        t.join();
    }
    EXPECT_EQ(kalo_sim::counters(sim_sys::kNode).opens, 1u);
}

TEST_F(SysConcurrency, IdentityReadersDuringInit) {
    std::atomic<bool> stop{false};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&] {
            // The answers are ignored because the identity may not be set yet. What matters is
            // that the reads overlap the inits, so that TSan can see unguarded access.
            while (!stop.load()) {
                uint32_t v = 0;
                (void)qo_mpi_sys_get_chip_type(&v);
                (void)qo_mpi_sys_get_device_id(&v);
                (void)mpi_sys_get_hr_timer();
                (void)module_check_sys_open();
            }
        });
    }
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(QoMpiSysInit(), 0u);
    }
    stop = true;
    for (auto &t : readers) {
        t.join();
    }
}

TEST_F(SysConcurrency, FullInitWaitsForAHeldInit) {
    // Opening the node beforehand leaves just the lock to wait for, and clearing the log makes the
    // four entries below those of the two async calls.
    ASSERT_EQ(QoMpiSysFullInit(), 0u);
    kalo_sim::clear_log();
    kalo_sim::hold(sim_sys::kNode, sim_sys::kGetKernelConfig);
    auto a = std::async(std::launch::async, [] { return QoMpiSysInit(); });
    // The second call may start only once the first is known to be stopped inside its sequence, or
    // it could get ahead of it.
    ASSERT_TRUE(kalo_sim::wait_held(std::chrono::seconds(10)));
    auto b = std::async(std::launch::async, [] { return QoMpiSysFullInit(); });
    EXPECT_EQ(b.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    EXPECT_TRUE(kalo_sim::log_for(sim_sys::kNode, sim_sys::kFullInit).empty());
    // The release has to come before get(), which would otherwise wait forever on the held call.
    kalo_sim::release();
    EXPECT_EQ(a.get(), 0u);
    EXPECT_EQ(b.get(), 0u);
    const auto log = kalo_sim::log_for(sim_sys::kNode);
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[2].request, sim_sys::kGetChipType);
    EXPECT_EQ(log[3].request, sim_sys::kFullInit);
}

}  // namespace
