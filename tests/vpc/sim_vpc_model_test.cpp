// The simulated /dev/vpc driver on its own, driven with raw records.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "vpc_test_util.h"

namespace {

using namespace vpc_test;

class SimVpc : public kalo_test::KaloTest {
protected:
    void SetUp() override {
        KaloTest::SetUp();
        fd_ = ::open(kVpc, O_RDWR);
        ASSERT_GE(fd_, 0);
    }
    void TearDown() override {
        ::close(fd_);
        KaloTest::TearDown();
    }

    int claim(uint32_t id) {
        uint8_t rec[28] = {};
        std::memcpy(rec, &id, 4);
        return ::ioctl(fd_, kAlloc, rec);
    }
    int bind(uint32_t id) {
        uint8_t rec[28] = {};
        std::memcpy(rec, &id, 4);
        return ::ioctl(fd_, kCreate, rec);
    }
    // A one-output crop-resize record pointing at pic and task_id.
    std::vector<uint8_t> task_record(uint32_t *task_id) {
        std::vector<uint8_t> rec(kTaskSize, 0);
        const uint32_t func = 2, count = 1;
        const auto tid = reinterpret_cast<uint64_t>(task_id);
        const auto src = reinterpret_cast<uint64_t>(&pic_);
        std::memcpy(rec.data() + 0x00, &func, 4);
        std::memcpy(rec.data() + 0x08, &tid, 8);
        std::memcpy(rec.data() + 0x14, &count, 4);
        std::memcpy(rec.data() + 0x18, &src, 8);
        std::memcpy(rec.data() + 0x20, &src, 8);
        return rec;
    }
    int task(uint32_t *task_id) {
        std::vector<uint8_t> rec = task_record(task_id);
        return ::ioctl(fd_, kCropResize, rec.data());
    }
    int wait(uint32_t id, int32_t ms) {
        uint8_t rec[8];
        std::memcpy(rec, &ms, 4);
        std::memcpy(rec + 4, &id, 4);
        return ::ioctl(fd_, kGetResult, rec);
    }

    int fd_ = -1;
    qo_pic_info pic_{0x1000, 6000, 64, 64, 64, 64, 1};
};

TEST_F(SimVpc, ClaimsAndBinding) {
    kalo_sim::vpc::preclaim(7);
    EXPECT_EQ(claim(7), -1);
    EXPECT_EQ(errno, EBUSY);
    EXPECT_EQ(claim(8), 0);
    EXPECT_EQ(claim(8), -1);  // taken now
    uint32_t id = 0;
    EXPECT_EQ(task(&id), static_cast<int>(QO_ERR_VPC_UNEXIST));  // not bound yet
    EXPECT_EQ(id, 0u);
    EXPECT_EQ(bind(8), 0);
    ASSERT_TRUE(kalo_sim::vpc::binding(fd_).has_value());
    EXPECT_EQ(kalo_sim::vpc::binding(fd_)->kernel_id, 8u);
    EXPECT_EQ(bind(9), static_cast<int>(QO_ERR_VPC_ILLEGAL_PARAM));  // never claimed
    EXPECT_EQ(kalo_sim::take_violations().size(), 1u);
    EXPECT_EQ(::ioctl(fd_, kDestroy, 0), 0);
    EXPECT_FALSE(kalo_sim::vpc::is_claimed(8));
    EXPECT_EQ(::ioctl(fd_, kDestroy, 0), static_cast<int>(QO_ERR_VPC_UNEXIST));
}

TEST_F(SimVpc, TaskIdLandsInTheCallersWord) {
    ASSERT_EQ(claim(1), 0);
    ASSERT_EQ(bind(1), 0);
    uint32_t a = 0, b = 0;
    ASSERT_EQ(task(&a), 0);
    ASSERT_EQ(task(&b), 0);
    EXPECT_EQ(a, 1u);
    EXPECT_EQ(b, 2u);
    EXPECT_EQ(wait(b, 0), 0);
    EXPECT_EQ(wait(b, 0), static_cast<int>(QO_ERR_VPC_ILLEGAL_PARAM));  // taken already
    const auto sent = vpc_log(kCropResize);
    ASSERT_EQ(sent.size(), 2u);
    ASSERT_GE(sent[0].attachments.size(), 1u);
    EXPECT_EQ(sent[0].attachments[0].addr, reinterpret_cast<uint64_t>(&pic_));
    EXPECT_EQ(sent[0].attachments[0].bytes.size(), 32u);
}

TEST_F(SimVpc, RecordFaultsAreViolations) {
    ASSERT_EQ(claim(1), 0);
    ASSERT_EQ(bind(1), 0);
    uint32_t id = 0;
    std::vector<uint8_t> rec = task_record(&id);
    rec[0x3df0 - 1] = 1;  // reserved byte before submit_time
    rec[0x820 + 16 * 5] = 1;  // crop entry beyond output_count
    EXPECT_EQ(::ioctl(fd_, kCrop, rec.data()), 0);  // func 2 on the crop request
    EXPECT_EQ(kalo_sim::take_violations().size(), 3u);
    rec = task_record(nullptr);
    EXPECT_EQ(::ioctl(fd_, kCropResize, rec.data()), -1);
    EXPECT_EQ(errno, EFAULT);
    EXPECT_EQ(kalo_sim::take_violations().size(), 1u);
}

TEST_F(SimVpc, UnlimitedWaitEndsOnRelease) {
    ASSERT_EQ(claim(1), 0);
    ASSERT_EQ(bind(1), 0);
    kalo_sim::vpc::set_task_mode(kalo_sim::vpc::TaskMode::hold);
    uint32_t id = 0;
    ASSERT_EQ(task(&id), 0);
    std::atomic<bool> done{false};
    std::atomic<int> answer{0};
    std::thread waiter([&] {
        answer = wait(id, -1);
        done = true;
    });
    ASSERT_TRUE(kalo_sim::vpc::wait_waiters(fd_, 1, std::chrono::seconds(5)));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(done.load());
    ASSERT_TRUE(kalo_sim::vpc::release_task(fd_, id, 77));
    waiter.join();
    EXPECT_EQ(answer.load(), 77);
}

TEST_F(SimVpc, TaskModeByRequest) {
    ASSERT_EQ(claim(1), 0);
    ASSERT_EQ(bind(1), 0);
    uint32_t id = 0;
    kalo_sim::vpc::set_task_mode(kalo_sim::vpc::TaskMode::hold);
    kalo_sim::vpc::set_request_task_mode(kCropResize, kalo_sim::vpc::TaskMode::complete);
    ASSERT_EQ(task(&id), 0);
    EXPECT_EQ(wait(id, 0), 0);
    kalo_sim::vpc::set_task_mode(kalo_sim::vpc::TaskMode::complete);
    kalo_sim::vpc::set_request_task_mode(kCropResize, kalo_sim::vpc::TaskMode::hold);
    ASSERT_EQ(task(&id), 0);
    EXPECT_EQ(wait(id, 0), -1);
    EXPECT_EQ(errno, ETIMEDOUT);
    ASSERT_TRUE(kalo_sim::vpc::release_task(fd_, id, 5));
    EXPECT_EQ(wait(id, 0), 5);
    kalo_sim::reset();  // back to the global mode
    ASSERT_EQ(task(&id), 0);
    EXPECT_EQ(wait(id, 0), 0);
}

TEST_F(SimVpc, DestroyWakesAWaiter) {
    ASSERT_EQ(claim(1), 0);
    ASSERT_EQ(bind(1), 0);
    kalo_sim::vpc::set_task_mode(kalo_sim::vpc::TaskMode::never);
    uint32_t id = 0;
    ASSERT_EQ(task(&id), 0);
    std::atomic<int> answer{0};
    std::thread waiter([&] { answer = wait(id, -1); });
    ASSERT_TRUE(kalo_sim::vpc::wait_waiters(fd_, 1, std::chrono::seconds(5)));
    EXPECT_EQ(::ioctl(fd_, kDestroy, 0), 0);
    waiter.join();
    EXPECT_EQ(answer.load(), static_cast<int>(QO_ERR_VPC_UNEXIST));
}

// Threads working on different channels each lock their own descriptor's
// state in the model; no two of those states may share a cache line.
TEST_F(SimVpc, NoTwoDescriptorStatesShareACacheLine) {
    constexpr uintptr_t kLine = 64;
    std::vector<int> fds{fd_};
    for (int i = 0; i < 8; ++i) {
        fds.push_back(::open(kVpc, O_RDWR));
        ASSERT_GE(fds.back(), 0);
    }
    std::vector<std::pair<uintptr_t, std::size_t>> spans;
    for (int fd : fds) {
        spans.push_back(kalo_sim::vpc::state_span(fd));
        EXPECT_NE(spans.back().second, 0u);
    }
    for (std::size_t i = 1; i < fds.size(); ++i) {
        ::close(fds[i]);
    }
    std::sort(spans.begin(), spans.end());
    for (std::size_t i = 0; i < spans.size(); ++i) {
        EXPECT_EQ(spans[i].first % kLine, 0u) << "state " << i << " starts inside a line";
        if (i > 0) {
            const uintptr_t last_line = (spans[i - 1].first + spans[i - 1].second - 1) / kLine;
            EXPECT_LT(last_line, spans[i].first / kLine) << "states " << i - 1 << " and " << i;
        }
    }
}

TEST_F(SimVpc, CloseReleasesClaims) {
    ASSERT_EQ(claim(3), 0);
    ASSERT_EQ(bind(3), 0);
    ::close(fd_);
    EXPECT_FALSE(kalo_sim::vpc::is_claimed(3));
    fd_ = ::open(kVpc, O_RDWR);
    ASSERT_GE(fd_, 0);
    EXPECT_EQ(claim(3), 0);
}

}  // namespace
