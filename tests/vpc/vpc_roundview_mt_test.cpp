// Round-view stitching and the warp builders under threads: the gain
// callback runs with the channel's round-view lock held while other threads
// use the same and other channels (lock order: round-view lock, then the
// channel-manager entry, then the module mutex), destroy waits for a run,
// and table builders run side by side.
#include <atomic>
#include <chrono>
#include <thread>

#include "vpc_roundview_test_util.h"

namespace {

using namespace vpc_test;
using namespace std::chrono_literals;

constexpr uint32_t kOther = 40;  // created and destroyed by the callback
constexpr uint32_t kChurn = 41;  // created and destroyed by another thread

std::atomic<int> g_callbacks{0};

qo_vpc_crop_resize_info crop_entry() {
    qo_vpc_crop_resize_info e{};
    e.dest_pic_info = picture(32, 16, 1);
    e.crop_region = {0, 0, 64, 48};
    e.resize_info = {32, 16, 0};
    return e;
}

// Inside the lock of channel 5: channel-manager and module mutexes of other
// channels (create, destroy, a first open) and the entry mutex of channel 5.
int32_t busy_callback(uint64_t, void *, uint32_t, void *, uint32_t) {
    const qo_vpc_chn_attr a = plain_attr();
    (void)QoMpiVpcCreateChn(kOther, &a);
    const qo_pic_info src = picture(64, 48, 1);
    qo_vpc_crop_resize_info e = crop_entry();
    uint32_t id = 0;
    (void)QoMpiVpcCropResize(RoundviewTest::kChn, &src, &e, 1, &id, 0);
    (void)QoMpiVpcDestroyChn(kOther);
    g_callbacks.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

class RoundviewMt : public RoundviewTest {};

TEST_F(RoundviewMt, GainCallbackUnderTheLockWithOtherThreadsBusy) {
    para.gain_conf.gain_type = 1;
    para.gain_conf.calulate_gain_callback = busy_callback;
    ASSERT_EQ(set(), 0u);
    kalo_sim::set_log_capacity(0);
    constexpr int kRuns = 60;
    std::atomic<bool> done{false};
    std::atomic<int> gets{0}, crops{0}, churns{0};
    std::vector<std::thread> others;
    others.emplace_back([&] {  // get on the same channel waits for each run
        std::vector<qo_roundview_ipm_entry> back(kOutW * kOutH);
        while (!done.load()) {
            qo_roundview_stitching_para g{};
            g.out_width = kOutW;
            g.out_height = kOutH;
            g.ipm_conf.ipm.ipm_table_len = kOutW * kOutH;
            g.ipm_conf.ipm.ipm_table_address = reinterpret_cast<uint64_t>(back.data());
            if (QoMpiVpcGetRoundviewStitchParam(kChn, &g) == 0) {
                gets.fetch_add(1);
            }
        }
    });
    others.emplace_back([&] {  // plain tasks on the same channel take no round-view lock
        const qo_pic_info src = picture(64, 48, 1);
        qo_vpc_crop_resize_info e = crop_entry();
        while (!done.load()) {
            uint32_t id = 0;
            if (QoMpiVpcCropResize(kChn, &src, &e, 1, &id, 0) == 0) {
                crops.fetch_add(1);
            }
        }
    });
    others.emplace_back([&] {  // destroy of another channel takes its own round-view lock
        while (!done.load()) {
            if (create(kChurn) == 0 && QoMpiVpcDestroyChn(kChurn) == 0) {
                churns.fetch_add(1);
            }
        }
    });
    // On a loaded machine the other threads may not have had a turn after
    // kRuns runs: go on (bounded) until each of them has made progress.
    int runs = 0;
    for (; runs < kRuns || ((gets.load() == 0 || crops.load() == 0 || churns.load() == 0) &&
                            runs < 100 * kRuns);
         ++runs) {
        uint32_t id = 0;
        ASSERT_EQ(QoMpiVpcRoundviewStitching(kChn, &pics, &id, 0), 0u) << runs;
        if (runs >= kRuns) {
            std::this_thread::yield();
        }
    }
    done = true;
    for (auto &t : others) {
        t.join();
    }
    EXPECT_EQ(g_callbacks.load(), runs);
    EXPECT_GT(gets.load(), 0);
    EXPECT_GT(crops.load(), 0);
    EXPECT_GT(churns.load(), 0);
}

// A run holds the round-view lock across its unbounded wait for pass 1, so
// a destroy of the channel sends nothing until the run has submitted pass 2.
TEST_F(RoundviewMt, DestroyWaitsForTheRun) {
    ASSERT_EQ(set(), 0u);
    kalo_sim::clear_log();
    kalo_sim::vpc::set_task_mode(kalo_sim::vpc::TaskMode::hold);
    const int fd = fd_of(index());
    uint32_t id = 0;
    std::atomic<uint32_t> run_result{1};
    std::thread runner([&] { run_result = QoMpiVpcRoundviewStitching(kChn, &pics, &id, 0); });
    ASSERT_TRUE(kalo_sim::vpc::wait_waiters(fd, 1, 5s));
    std::atomic<uint32_t> destroy_result{1};
    std::thread destroyer([&] { destroy_result = QoMpiVpcDestroyChn(kChn); });
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(vpc_log(kDestroy).size(), 0u) << "destroy went past the round-view lock";
    ASSERT_TRUE(kalo_sim::vpc::release_task(fd, 1, 0));
    runner.join();
    // Pass 2 is held as well: the destroy waits for it before it frees.
    ASSERT_TRUE(kalo_sim::vpc::wait_waiters(fd, 1, 5s));
    ASSERT_TRUE(kalo_sim::vpc::release_task(fd, id, 0));
    destroyer.join();
    EXPECT_EQ(run_result.load(), 0u);
    EXPECT_EQ(destroy_result.load(), 0u);
    const auto all = vpc_log();
    std::size_t blend = all.size(), destroy = all.size();
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i].request == kStitchBlend) {
            blend = i;
        }
        if (all[i].request == kDestroy) {
            destroy = i;
        }
    }
    ASSERT_LT(blend, all.size());
    ASSERT_LT(destroy, all.size());
    EXPECT_LT(blend, destroy);
    EXPECT_EQ(ctx().roundview_set, 0u);
    EXPECT_EQ(ctx().warp_lut_tab, 0u);
}

// The run returns with pass 2 in the driver, which reads the intermediate
// pictures, the alpha table and the gain after that: a destroy frees nothing
// until the driver has answered for pass 2.
TEST_F(RoundviewMt, DestroyWaitsForPass2) {
    para.gain_conf.gain_type = 1;
    para.gain_conf.calulate_gain_callback = [](uint64_t, void *, uint32_t, void *, uint32_t) {
        return 0;
    };
    ASSERT_EQ(set(), 0u);
    kalo_sim::vpc::set_request_task_mode(kStitchBlend, kalo_sim::vpc::TaskMode::hold);
    ASSERT_EQ(run(), 0u);
    const uint32_t pass2 = task_id;
    const int fd = fd_of(index());
    const vpc_chn_context before = ctx();
    kalo_sim::clear_log();
    kalo_platform::hal::count_calls(kalo_platform::hal::Fn::MemFree);
    std::atomic<uint32_t> destroyed{1};
    std::thread destroyer([&] { destroyed = QoMpiVpcDestroyChn(kChn); });
    ASSERT_TRUE(kalo_sim::vpc::wait_waiters(fd, 1, 5s));
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(kalo_platform::hal::calls(kalo_platform::hal::Fn::MemFree), 0u);
    EXPECT_EQ(ctx().roundview_set, 1u);
    EXPECT_EQ(ctx().warp_lut_tab, before.warp_lut_tab);
    EXPECT_EQ(ctx().middle_pic[0].addr, before.middle_pic[0].addr);
    EXPECT_EQ(ctx().middle_pic[1].addr, before.middle_pic[1].addr);
    EXPECT_EQ(ctx().alpha_table, before.alpha_table);
    EXPECT_EQ(ctx().gain_info, before.gain_info);
    EXPECT_EQ(ctx().statistical_info, before.statistical_info);
    EXPECT_EQ(vpc_log(kDestroy).size(), 0u);
    ASSERT_TRUE(kalo_sim::vpc::release_task(fd, pass2, 0));
    destroyer.join();
    EXPECT_EQ(destroyed.load(), 0u);
    EXPECT_EQ(kalo_platform::hal::calls(kalo_platform::hal::Fn::MemFree), 4u);
    EXPECT_EQ(ctx().gain_info, 0u);
    EXPECT_EQ(ctx().statistical_info, 0u);
    const auto waits = vpc_log(kGetResult);
    ASSERT_EQ(waits.size(), 1u);
    EXPECT_EQ(static_cast<int32_t>(u32_at(waits[0].before, 0)), -1);
    EXPECT_EQ(u32_at(waits[0].before, 4), pass2);
    EXPECT_EQ(vpc_log(kDestroy).size(), 1u);
}

// Builders share nothing: eight threads build the same affine table into
// their own buffers and all match a table built alone.
TEST_F(RoundviewMt, TableBuildersRunSideBySide) {
    qo_warp_point_info p{};
    const qo_warp_point s[3] = {{0, 0}, {100, 5}, {3, 90}}, d[3] = {{10, 2}, {95, 20}, {1, 80}};
    for (int i = 0; i < 3; ++i) {
        p.src_point[i] = s[i];
        p.dest_point[i] = d[i];
    }
    p.src_point_count = p.dest_point_count = 3;
    const uint32_t w = 256, h = 128;
    const std::size_t size = lut_stride(w) * h / 2;
    LutBuffer ref(size);
    qo_remap_lut lut = remap_lut(128, 96, w, h, ref);
    ASSERT_EQ(QoMpiVpcGetAffineLut(&p, 0, &lut), 0u);
    std::vector<std::unique_ptr<LutBuffer>> bufs;
    for (int i = 0; i < 8; ++i) {
        bufs.push_back(std::make_unique<LutBuffer>(size));
    }
    std::atomic<int> failures{0};
    run_threads(8, [&](unsigned i) {
        for (int k = 0; k < 10; ++k) {
            qo_remap_lut l = remap_lut(128, 96, w, h, *bufs[i]);
            if (QoMpiVpcGetAffineLut(&p, 0, &l) != 0 ||
                std::memcmp(bufs[i]->data(), ref.data(), size) != 0) {
                failures.fetch_add(1);
            }
        }
    });
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
