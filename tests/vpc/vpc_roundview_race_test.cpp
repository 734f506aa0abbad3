// A round-view set racing a destroy of its channel. The set is stopped
// between its created check and its round-view lock through the library's
// white-box seam, so each interleaving is reached on every run.
#include <atomic>
#include <chrono>
#include <semaphore>
#include <thread>

#include "vpc/vpc_internal.h"
#include "vpc_roundview_test_util.h"

namespace {

using namespace vpc_test;
using namespace std::chrono_literals;

std::binary_semaphore g_in_gap{0}, g_go_on{0};

void stop_in_gap(uint32_t) {
    g_in_gap.release();
    g_go_on.acquire();
}

std::size_t device_blocks() {
    std::size_t n = 0;
    for (const auto &b : kalo_platform::hal::blocks()) {
        n += b.from_alloc ? 1 : 0;
    }
    return n;
}

class RoundviewRace : public RoundviewTest {
  protected:
    void TearDown() override {
        vpc_roundview_set_gap_hook.store(nullptr);
        RoundviewTest::TearDown();
    }
    // Starts a set that stops in the gap and waits until it is there.
    std::thread stopped_set(std::atomic<uint32_t> &result) {
        vpc_roundview_set_gap_hook.store(stop_in_gap);
        std::thread t([this, &result] { result = set(); });
        g_in_gap.acquire();
        vpc_roundview_set_gap_hook.store(nullptr);  // later sets go straight through
        return t;
    }
    // The slot is clean: nothing left allocated, and a new channel on the
    // index takes a table.
    void expect_slot_reusable(std::size_t blocks_before) {
        EXPECT_EQ(ctx().roundview_set, 0u);
        EXPECT_EQ(ctx().warp_lut_tab, 0u);
        EXPECT_EQ(ctx().alpha_table, 0u);
        EXPECT_EQ(device_blocks(), blocks_before) << "device memory left allocated";
        ASSERT_EQ(create(kChn), 0u);
        EXPECT_EQ(set(), 0u);
        ASSERT_EQ(QoMpiVpcDestroyChn(kChn), 0u);
        EXPECT_EQ(device_blocks(), blocks_before);
    }
};

TEST_F(RoundviewRace, SetStoppedPastItsCreatedCheckWhileDestroyRuns) {
    const std::size_t blocks = device_blocks();
    std::atomic<uint32_t> result{1};
    std::thread setter = stopped_set(result);
    ASSERT_EQ(QoMpiVpcDestroyChn(kChn), 0u);
    kalo_platform::slog::clear();
    g_go_on.release();
    setter.join();
    EXPECT_EQ(result.load(), QO_ERR_VPC_UNEXIST);
    EXPECT_EQ(logged("user chn id 5 doesn't exist"), 1u) << kalo_test::dump_records();
    expect_slot_reusable(blocks);
}

// The set reaches its lock while the destroy is inside its driver request:
// it waits for the whole destroy and then finds the channel gone.
TEST_F(RoundviewRace, SetWaitsForTheWholeDestroy) {
    const std::size_t blocks = device_blocks();
    std::atomic<uint32_t> result{1};
    std::thread setter = stopped_set(result);
    kalo_sim::hold(kVpc, kDestroy);
    std::atomic<uint32_t> destroyed{1};
    std::thread destroyer([&] { destroyed = QoMpiVpcDestroyChn(kChn); });
    ASSERT_TRUE(kalo_sim::wait_held(5s));
    g_go_on.release();
    std::this_thread::sleep_for(50ms);  // time for the set to get as far as it can
    kalo_sim::release();
    destroyer.join();
    setter.join();
    EXPECT_EQ(destroyed.load(), 0u);
    EXPECT_EQ(result.load(), QO_ERR_VPC_UNEXIST);
    expect_slot_reusable(blocks);
}

}  // namespace
