// Crop-resize under concurrent callers, on one channel and on many.
#include <limits.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>

#include "vpc_test_util.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VPC_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VPC_TEST_SANITIZED 1
#endif
#endif

namespace {

using namespace vpc_test;

using VpcCropResizeConcurrency = VpcTest;

const qo_pic_info kSrc{0x7f0000000000ull, 0xFFFFFFFFu, 1920, 1080, 1920, 1080, 1};

// One thread's own crop-resize request: its crop starts at row 2 x thread.
struct ThreadJob {
    qo_vpc_crop_resize_info entry{};
    uint32_t task_id = 0;
    explicit ThreadJob(unsigned thread) {
        entry.dest_pic_info = qo_pic_info{0x7f0000100000ull, 0xFFFFFFFFu, 320, 180, 320, 180, 1};
        entry.crop_region = {2 * thread, 16 * thread, 640, 360};
        entry.resize_info = {320, 180, thread % 2};
    }
    uint32_t run(uint32_t chn) { return QoMpiVpcCropResize(chn, &kSrc, &entry, 1, &task_id, -1); }
};

TEST_F(VpcCropResizeConcurrency, OneChannelManyThreads) {
    ASSERT_EQ(create(0), 0u);
    kalo_sim::set_log_capacity(0);
    std::vector<std::vector<uint32_t>> ids(8);
    std::atomic<int> failures{0};
    run_threads(8, [&](unsigned t) {
        ThreadJob job(t);
        for (int i = 0; i < 1000; ++i) {
            if (job.run(0) != 0) {
                ++failures;
            }
            ids[t].push_back(job.task_id);
        }
    });
    EXPECT_EQ(failures.load(), 0);
    std::set<uint32_t> all;
    for (const auto &v : ids) {
        all.insert(v.begin(), v.end());
    }
    EXPECT_EQ(all.size(), 8000u);

    // With the log on, every record the driver got is its own thread's.
    kalo_sim::set_log_capacity(kalo_sim::kDefaultLogCapacity);
    std::vector<uint64_t> entry_of(8);
    run_threads(8, [&](unsigned t) {
        ThreadJob job(t);
        entry_of[t] = reinterpret_cast<uint64_t>(&job.entry);
        for (int i = 0; i < 50; ++i) {
            EXPECT_EQ(job.run(0), 0u);
        }
    });
    const auto sent = vpc_log(kCropResize);
    ASSERT_EQ(sent.size(), 400u);
    std::vector<int> per_thread(8, 0);
    for (const auto &e : sent) {
        const uint32_t top = u32_at(e.before, 0x820);
        ASSERT_LT(top / 2, 8u);
        const unsigned t = top / 2;
        EXPECT_EQ(u32_at(e.before, 0x824), 16 * t);
        EXPECT_EQ(u16_at(e.before, 0x1824), t % 2);
        EXPECT_EQ(u64_at(e.before, 0x20), entry_of[t]);
        ++per_thread[t];
    }
    for (const int n : per_thread) {
        EXPECT_EQ(n, 50);
    }
}

TEST_F(VpcCropResizeConcurrency, HeldRequestDoesNotBlockOthers) {
    ASSERT_EQ(create(0), 0u);
    kalo_sim::hold(kVpc, kCropResize);
    std::atomic<uint32_t> held_result{1};
    std::thread held([&] {
        ThreadJob job(0);
        held_result = job.run(0);
    });
    ASSERT_TRUE(kalo_sim::wait_held(std::chrono::seconds(5)));
    std::atomic<int> done{0};
    run_threads(7, [&](unsigned t) {
        ThreadJob job(t + 1);
        for (int i = 0; i < 100; ++i) {
            if (job.run(0) == 0) {
                ++done;
            }
        }
    });
    EXPECT_EQ(done.load(), 700);
    EXPECT_EQ(held_result.load(), 1u);  // still inside the driver
    kalo_sim::release();
    held.join();
    EXPECT_EQ(held_result.load(), 0u);
}

TEST_F(VpcCropResizeConcurrency, ChannelPerThread) {
    for (uint32_t chn = 0; chn < 8; ++chn) {
        ASSERT_EQ(create(chn), 0u);
    }
    kalo_sim::set_log_capacity(0);
    std::atomic<int> failures{0};
    run_threads(8, [&](unsigned t) {
        ThreadJob job(t);
        std::set<uint32_t> ids;
        for (int i = 0; i < 1000; ++i) {
            if (job.run(t) != 0) {
                ++failures;
            }
            ids.insert(job.task_id);
        }
        EXPECT_EQ(ids.size(), 1000u);
        EXPECT_EQ(QoMpiVpcGetProcessResult(t, job.task_id, -1), 0u);
    });
    EXPECT_EQ(failures.load(), 0);
}

// The record lives on the caller's stack; a 64 KiB thread stack holds a
// 256-output call (sanitizers inflate frames, so only the plain build runs it).
TEST_F(VpcCropResizeConcurrency, FullCallOnASmallStack) {
#if defined(VPC_TEST_SANITIZED)
    GTEST_SKIP() << "sanitizer frames do not fit a 64 KiB stack";
#else
    ASSERT_EQ(create(0), 0u);
    static qo_vpc_crop_resize_info entries[256];
    for (auto &e : entries) {
        e = ThreadJob(1).entry;
    }
    struct Arg {
        uint32_t result = 1;
        uint32_t task_id = 0;
    } arg;
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    // Or the smallest stack the ABI allows, where that is larger (128 KiB on
    // AArch64, whose pages may be 64 KiB).
    const std::size_t stack = std::max<std::size_t>(64 * 1024, PTHREAD_STACK_MIN);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, stack), 0);
    pthread_t th;
    ASSERT_EQ(pthread_create(
                  &th, &attr,
                  [](void *p) -> void * {
                      auto *a = static_cast<Arg *>(p);
                      a->result = QoMpiVpcCropResize(0, &kSrc, entries, 256, &a->task_id, -1);
                      return nullptr;
                  },
                  &arg),
              0);
    pthread_join(th, nullptr);
    pthread_attr_destroy(&attr);
    EXPECT_EQ(arg.result, 0u);
    EXPECT_NE(arg.task_id, 0u);
#endif
}

}  // namespace
