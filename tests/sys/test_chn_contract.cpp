// The entry contract shared by the channel modules, under contention.
#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <set>
#include <thread>
#include <vector>

#include "qo_chn_mgr.h"
#include "sys/chn_mgr.h"

namespace {

// Tells whether a call left the entry's mutex held. It tries the lock instead of waiting for it,
// so a forgotten unlock fails the test rather than hanging it.
bool unlocked(chn_mgr_entry *e) {
    if (pthread_mutex_trylock(e->mutex.mutex) != 0) {
        return false;
    }
    pthread_mutex_unlock(e->mutex.mutex);
    return true;
}

TEST(ChnContract, StateTransitions) {
    chn_mgr_entry *e = get_pngd_chn_manager(7);
    uint32_t id = 0x77;
    EXPECT_FALSE(chn_mgr_get_created(e, &id));
    // Reserving works only from the free state and does not yet make the channel created. Until
    // then the lookup fails and leaves the caller's id at 0x77.
    EXPECT_TRUE(chn_mgr_reserve(e));
    EXPECT_FALSE(chn_mgr_reserve(e));
    EXPECT_FALSE(chn_mgr_get_created(e, &id));
    EXPECT_EQ(id, 0x77u);
    chn_mgr_set_state(e, CHN_STATE_CREATED, 12);
    EXPECT_FALSE(chn_mgr_reserve(e));
    EXPECT_TRUE(chn_mgr_get_created(e, &id));
    EXPECT_EQ(id, 12u);
    EXPECT_TRUE(chn_mgr_get_created(e, nullptr));
    chn_mgr_set_state(e, CHN_STATE_FREE, CHN_MGR_INVALID_KERNEL_ID);
    EXPECT_EQ(e->kernel_chn_id, CHN_MGR_INVALID_KERNEL_ID);
    EXPECT_TRUE(chn_mgr_reserve(e));
    EXPECT_TRUE(unlocked(e));
}

TEST(ChnContract, PickFreeTakesTheLowestFreeEntryInRange) {
    chn_mgr_entry *table = get_vpc_chn_manager(0);
    table[513].state = CHN_STATE_CREATED;
    table[515].state = CHN_STATE_RESERVED;
    uint32_t idx = 0;
    // The range is a start and a count, here 513 to 768. Entry 513 is taken, so 514 is picked and
    // reserved by the call; the next pick skips 515 and gets 516.
    ASSERT_TRUE(chn_mgr_pick_free(table, 513, 256, &idx));
    EXPECT_EQ(idx, 514u);
    ASSERT_TRUE(chn_mgr_pick_free(table, 513, 256, &idx));
    EXPECT_EQ(idx, 516u);
    table[514].state = CHN_STATE_FREE;
    ASSERT_TRUE(chn_mgr_pick_free(table, 513, 256, &idx));
    EXPECT_EQ(idx, 514u);
    // A full range refuses and leaves the entries as they were.
    for (uint32_t i = 0; i < 3; ++i) {
        table[1020 + i].state = CHN_STATE_CREATED;
    }
    // The range covers 1020 to 1022, all taken. Entry 1023 lies just behind it and must stay free.
    EXPECT_FALSE(chn_mgr_pick_free(table, 1020, 3, &idx));
    EXPECT_EQ(table[1023].state, CHN_STATE_FREE);
    for (uint32_t i = 513; i < 1026; ++i) {
        EXPECT_TRUE(unlocked(&table[i])) << i;
    }
}

TEST(ChnContract, ConcurrentReservesOfOneEntryHaveOneWinner) {
    for (int round = 0; round < 20; ++round) {
        // Each round needs a new entry because the winner never gives its reservation back.
        chn_mgr_entry *e = get_vdec_chn_manager(static_cast<uint32_t>(round));
        std::atomic<int> winners{0};
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int t = 0; t < 16; ++t) {
            threads.emplace_back([&] {
                // The threads spin until all have been started, so that their calls overlap as
                // much as possible.
                while (!go.load()) {
                }
                if (chn_mgr_reserve(e)) {
                    winners++;
                }
            });
        }
        go = true;
        for (auto &t : threads) {
            t.join();
        }
        EXPECT_EQ(winners.load(), 1);
        EXPECT_TRUE(unlocked(e));
    }
}

TEST(ChnContract, ConcurrentPicksAreDistinct) {
    chn_mgr_entry *table = get_pngd_chn_manager(0);
    // Each thread writes only its own element, so the vector needs no lock. A thread that is
    // refused leaves its -1.
    std::vector<int64_t> picks(300, -1);
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 300; ++t) {
        threads.emplace_back([&, t] {
            while (!go.load()) {
            }
            uint32_t idx = 0;
            if (chn_mgr_pick_free(table, 0, 256, &idx)) {
                picks[t] = idx;
            }
        });
    }
    go = true;
    for (auto &t : threads) {
        t.join();
    }
    std::set<int64_t> taken;
    int refusals = 0;
    for (int64_t p : picks) {
        if (p < 0) {
            refusals++;
        } else {
            taken.insert(p);
        }
    }
    // With 300 threads and 256 entries, 300 - 256 = 44 must be refused. An entry handed out twice
    // would make the set smaller than 256.
    EXPECT_EQ(taken.size(), 256u);
    EXPECT_EQ(refusals, 44);
    for (uint32_t i = 0; i < 256; ++i) {
        EXPECT_EQ(table[i].state, CHN_STATE_RESERVED);
        EXPECT_TRUE(unlocked(&table[i]));
    }
}

}  // namespace
