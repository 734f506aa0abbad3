// Batch tasks from concurrent callers on one channel: each call has its own
// record and parameter block, so every block the driver reads is its own
// thread's.
#include <atomic>
#include <set>

#include "vpc_ops_test_util.h"

namespace {

using namespace vpc_ops_test;

using VpcBatchConcurrency = VpcTest;

constexpr unsigned kThreads = 8;
constexpr int kCalls = 200;

TEST_F(VpcBatchConcurrency, EveryBlockIsItsCallersOwn) {
    ASSERT_EQ(create(0), 0u);
    kalo_sim::clear_log();
    std::atomic<int> failures{0};
    // Sized before the threads start, so each thread inserts into its own set without a lock.
    std::vector<std::set<uint32_t>> ids(kThreads);
    run_threads(kThreads, [&](unsigned t) {
        // Pictures, counts and entries are locals of the thread; the channel is what the calls
        // share.
        qo_pic_info src = picture(1920, 1080, 1);
        qo_pic_info *sources[1] = {&src};
        uint32_t count[1] = {2};
        qo_vpc_crop_resize_paste_info e[2] = {};
        for (uint32_t k = 0; k < 2; ++k) {
            e[k].dest_pic_info = picture(640, 360, 1);
            // The thread's number in the crop, the region's in the resize.
            e[k].crop_region = {2 * t, 16 * t, 600, 300};
            e[k].resize_info = {320 + 2 * k, 180, 0};
        }
        for (int i = 0; i < kCalls; ++i) {
            uint32_t task_id = 0;
            if (QoMpiVpcBatchCropResizePaste(0, sources, 1, e, count, &task_id, -1) != 0) {
                ++failures;
            }
            ids[t].insert(task_id);
        }
    });
    EXPECT_EQ(failures.load(), 0);
    std::set<uint32_t> all;
    for (const auto &s : ids) {
        EXPECT_EQ(s.size(), static_cast<std::size_t>(kCalls));
        all.insert(s.begin(), s.end());
    }
    // 8 threads of 200 calls give 1600 ids, so an id handed to two threads would make the union
    // smaller.
    EXPECT_EQ(all.size(), kThreads * kCalls);
    const auto sent = vpc_log(kBatchPaste);
    ASSERT_EQ(sent.size(), kThreads * kCalls);
    for (const kalo_sim::Entry &entry : sent) {
        // Looks up the copy kept with this log entry, which still holds when a later call's block
        // lands at the same address.
        const std::vector<uint8_t> block = attached(entry, u64_at(entry.before, 0x1020));
        ASSERT_EQ(block.size(), 0x2a00u);
        // Region 0's top is 2 * t, so a top of 6 means thread 3. The checks below then hold both
        // regions to that thread, which exposes a block mixed from two callers.
        const uint32_t top = u32_at(block, 0);
        const uint32_t t = top / 2;
        ASSERT_LT(t, kThreads);
        for (uint32_t k = 0; k < 2; ++k) {
            EXPECT_EQ(u32_at(block, 16 * k), 2 * t);
            EXPECT_EQ(u32_at(block, 16 * k + 4), 16 * t);
            EXPECT_EQ(u16_at(block, 0x1000 + 6 * k), 320 + 2 * k);
        }
    }
}

}  // namespace
