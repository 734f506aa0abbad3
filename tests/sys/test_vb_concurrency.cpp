// Threads that reach /dev/vb at the same time share one descriptor.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "qo_vb.h"
#include "sim/control/kalo_sim.h"
#include "sim/control/kalo_sim_vb.h"
#include "tests/common/kalo_test.h"

namespace {

namespace vb = kalo_sim::vb;

// Eight threads start together, and each runs 50 rounds of create pool, get block, map the block
// back to its pool, release and destroy. Threads only count failures. The main thread joins them
// before it reads the simulator's counters and log, so the checks for one open, one descriptor and
// no leftover pool describe the finished run.
class VbConcurrency : public KaloTest {};

TEST_F(VbConcurrency, FirstCallsOpenOnce) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 50;
    std::atomic<int> ready{0};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            ready.fetch_add(1);
            // Spinning until all eight threads have arrived makes their first calls overlap;
            // started one by one, an early thread could finish the open alone.
            while (ready.load() < kThreads) {
            }
            qo_vb_pool_config cfg{256, 1, 0, ""};
            for (int i = 0; i < kRounds; ++i) {
                const uint32_t pool = QoMpiVbCreatePool(&cfg);
                const uint32_t h = QoMpiVbGetBlock(pool, 256, nullptr);
                if (pool > 4095 || h == 0xFFFFFFFFu || qo_mpi_vb_handle_to_pool_id(h) != pool ||
                    QoMpiVbReleaseBlock(h) != 0 || QoMpiVbDestroyPool(pool) != 0) {
                    failures.fetch_add(1);
                }
            }
            (void)t;
        });
    }
    for (auto &th : threads) {
        th.join();
    }
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(kalo_sim::counters(vb::kNode).opens, 1u);
    std::set<int> fds;
    for (const auto &e : kalo_sim::log_for(vb::kNode)) {
        fds.insert(e.fd);
    }
    EXPECT_EQ(fds.size(), 1u);
    EXPECT_EQ(vb::pool_count(), 0u);
}

}  // namespace
