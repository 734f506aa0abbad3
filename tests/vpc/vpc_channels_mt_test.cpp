// VPC channels under concurrent callers.
#include <atomic>
#include <chrono>
#include <set>

#include "vpc_task_util.h"

namespace {

using namespace vpc_test;

using VpcChannelsConcurrency = VpcTest;

TEST_F(VpcChannelsConcurrency, LibraryChosenChannelsAreDistinct) {
    const qo_vpc_chn_attr attr = plain_attr();
    // Guards chans, which every successful thread inserts into; the two counters are atomic and
    // need no lock.
    std::mutex mu;
    // A multiset keeps duplicates: its size counts successes, and comparing it with a plain set
    // below reveals a number handed out twice.
    std::multiset<uint32_t> chans;
    std::atomic<int> full{0}, other{0};
    run_threads(300, [&](unsigned) {
        // Starts outside the valid range, so a success that left the output unwritten would
        // surface as a maximum above 255.
        uint32_t chn = 0xFFFF;
        const uint32_t r = QoMpiVpcSysCreateChn(&chn, &attr);
        if (r == 0) {
            std::lock_guard lock(mu);
            chans.insert(chn);
        } else if (r == QO_ERR_VPC_NOT_PERM) {
            ++full;
        } else {
            ++other;
        }
    });
    EXPECT_EQ(chans.size(), 256u);
    EXPECT_EQ(std::set<uint32_t>(chans.begin(), chans.end()).size(), 256u);
    // 256 distinct unsigned numbers with a maximum of 255 can only be 0 to 255 without a gap.
    EXPECT_EQ(*chans.rbegin(), 255u);
    // 300 callers minus 256 channels.
    EXPECT_EQ(full.load(), 44);
    EXPECT_EQ(other.load(), 0);
    EXPECT_EQ(vpc_log(kAlloc).size(), 256u);  // the refused ones sent nothing
    EXPECT_EQ(vpc_log(kCreate).size(), 256u);
}

TEST_F(VpcChannelsConcurrency, SameChannelRacesAtTheReserve) {
    for (int round = 0; round < 200; ++round) {
        std::atomic<int> ok{0}, exist{0};
        run_threads(2, [&](unsigned) {
            // The asserted counter is exist. That the other caller really created the channel is
            // shown by the destroy below, which also frees number 7 for the next round.
            const uint32_t r = create(7);
            (r == 0 ? ok : r == QO_ERR_VPC_EXIST ? exist : ok)++;
        });
        ASSERT_EQ(exist.load(), 1) << "round " << round;
        ASSERT_EQ(QoMpiVpcDestroyChn(7), 0u);
    }
}

TEST_F(VpcChannelsConcurrency, ColdIndexOpensOnce) {
    // Channel 9 was never created, yet the command still opens the index before it is refused, so
    // sixteen callers compete for that first open.
    run_threads(16, [](unsigned) { EXPECT_EQ(QoMpiVpcSetCmdBufReadOnly(9), QO_ERR_VPC_UNEXIST); });
    EXPECT_EQ(vpc_opens(), 1u);
}

TEST_F(VpcChannelsConcurrency, OneChannelWaitsWhileAnotherWorks) {
    ASSERT_EQ(create(1), 0u);
    kalo_sim::vpc::set_task_mode(kalo_sim::vpc::TaskMode::hold);
    Task held;
    ASSERT_EQ(held.submit(1), 0u);
    // 1 serves as the mark for "not returned yet"; the wait is expected to store 0.
    std::atomic<uint32_t> held_result{1};
    std::thread waiter([&] { held_result = QoMpiVpcGetProcessResult(1, held.id, -1); });
    // Channel 2 may start only once the waiter is really blocked in the driver, otherwise the test
    // would prove nothing about waiting.
    ASSERT_TRUE(kalo_sim::vpc::wait_waiters(fd_of(1), 1, std::chrono::seconds(5)));

    // Applies to tasks submitted from here on; the one held on channel 1 stays held until it is
    // released.
    kalo_sim::vpc::set_task_mode(kalo_sim::vpc::TaskMode::complete);
    std::thread other([] {
        Task t;
        EXPECT_EQ(create(2), 0u);
        EXPECT_EQ(t.submit(2), 0u);
        EXPECT_EQ(QoMpiVpcGetProcessResult(2, t.id, -1), 0u);
        EXPECT_EQ(QoMpiVpcDestroyChn(2), 0u);
    });
    // This join can return only if channel 2 got through create, submit, wait and destroy while
    // channel 1 was blocked.
    other.join();
    EXPECT_EQ(held_result.load(), 1u);  // still waiting
    ASSERT_TRUE(kalo_sim::vpc::release_task(fd_of(1), held.id, 0));
    waiter.join();
    EXPECT_EQ(held_result.load(), 0u);
}

TEST_F(VpcChannelsConcurrency, ParallelDestroysOneWins) {
    for (int round = 0; round < 50; ++round) {
        ASSERT_EQ(create(5), 0u);
        std::atomic<int> ok{0};
        run_threads(2, [&](unsigned) {
            if (QoMpiVpcDestroyChn(5) == 0) {
                ++ok;
            }
        });
        // Exactly one caller may see success. Two would mean that the same channel was released
        // twice, none that it leaked.
        ASSERT_EQ(ok.load(), 1) << "round " << round;
        ASSERT_EQ(state_of(5), CHN_STATE_FREE);
    }
}

}  // namespace
