// The stand-ins under many threads (run under TSan in CI).
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "kalo_log_suppression.h"
#include "kalo_platform.h"
#include "orvel_hal.h"
#include "slog.h"

namespace {

namespace hal = kalo_platform::hal;

constexpr int kThreads = 8;
// With 8 threads this makes 12000 rounds per test, the total that the call counts below are
// checked against.
constexpr int kRounds = 1500;

class PlatformConcurrency : public ::testing::Test {
protected:
    void SetUp() override { kalo_platform::reset_all(); }
};

// Each thread runs its own copy of `body` with an index from 0 to kThreads - 1. All of them are
// joined before this returns, so lambdas may capture the test's locals by reference, and the
// caller may read the results afterwards without a lock.
template <typename F>
void run_threads(F body) {
    std::vector<std::thread> ts;
    for (int t = 0; t < kThreads; ++t) {
        ts.emplace_back(body, t);
    }
    for (auto &th : ts) {
        th.join();
    }
}

// Both offsets are inclusive. The call is handed the address of `range`, which lives on this stack
// frame and is valid only until the return.
int query(const void *p, uint64_t first_off, uint64_t last_off) {
    const auto a = reinterpret_cast<uintptr_t>(p);
    uint64_t range[2] = {a + first_off, a + last_off};
    hal_mem_info info{};
    info.addr_info.addr = reinterpret_cast<uintptr_t>(range);
    info.addr_info.cnt = 2;
    info.query_arg = 8;
    return halMemGetInfoEx(0, 5, &info);
}

TEST_F(PlatformConcurrency, AllocQueryFree) {
    std::vector<unsigned char> shared(4096);
    hal::register_device_range(shared.data(), shared.size());
    std::atomic<int> faults{0};

    run_threads([&](int t) {
        for (int i = 0; i < kRounds; ++i) {
            // The modulo keeps sizes between 1 and 700, because a zero-sized allocation is
            // refused. For t = 1 and i = 2 this gives 1 + (131 + 34) % 700 = 166.
            const uint64_t size = 1 + static_cast<uint64_t>((t * 131 + i * 17) % 700);
            void *p = nullptr;
            if (halMemAlloc(&p, size, static_cast<uint64_t>(t)) != 0) {
                ++faults;
                continue;
            }
            auto *bytes = static_cast<unsigned char *>(p);
            // The last byte must still hold the fill value, offsets 0 to size - 1 must be
            // accepted, and one byte more must be refused even while other threads hold blocks
            // nearby. The shared range is queried up to its last byte, 4095.
            if (bytes[size - 1] != 0xA5 || query(p, 0, size - 1) != 0 || query(p, 0, size) == 0 ||
                query(shared.data(), 100, 4095) != 0) {
                ++faults;
            }
            // Overwriting the whole block lets TSan see a race if two threads were ever given
            // overlapping memory. It also spoils the 0xA5 fill, so reused memory passes the check
            // above only if it is filled again.
            std::memset(p, t, size);
            if (halMemFree(p) != 0 || halMemFree(p) == 0) {
                ++faults;
            }
        }
    });

    EXPECT_EQ(faults.load(), 0);
    ASSERT_EQ(hal::blocks().size(), 1u) << "only the caller range is left";
    EXPECT_EQ(hal::alloc_calls().size(), static_cast<std::size_t>(kThreads * kRounds));
    EXPECT_EQ(hal::log_dropped().alloc, 0u);
    // The free log is bounded: what it could not keep is counted as dropped.
    EXPECT_EQ(hal::free_calls().size() + hal::log_dropped().free, static_cast<std::size_t>(2 * kThreads * kRounds));
}

TEST_F(PlatformConcurrency, AnNthCallArmingFiresExactlyOnceAcrossThreads) {
    // The 3000th of the 12000 calls below should answer 11. Which thread makes that call is left
    // open, so only the total can be checked.
    hal::fail_nth(hal::Fn::GetPhyDevIdByLogicDevId, 3000, 11);
    hal::count_calls(hal::Fn::GetPhyDevIdByLogicDevId);
    std::atomic<int> failures{0};
    run_threads([&](int t) {
        for (int i = 0; i < kRounds; ++i) {
            uint32_t phy = 0;
            const int r = halGetPhyDevIdByLogicDevId(static_cast<uint32_t>(t), &phy);
            if (r == 11) {
                ++failures;
            } else if (r != 0 || phy != static_cast<uint32_t>(t)) {
                // Adding 1000 keeps a wrong answer or a wrong id from passing as the one expected
                // failure, since the sum must end at exactly 1.
                failures += 1000;
            }
        }
    });
    EXPECT_EQ(failures.load(), 1);
    EXPECT_EQ(hal::calls(hal::Fn::GetPhyDevIdByLogicDevId), static_cast<uint64_t>(kThreads * kRounds));
}

TEST_F(PlatformConcurrency, RecordsFromManyThreadsAreAllCapturedInEachThreadsOrder) {
    std::vector<uint64_t> tids(kThreads);
    run_threads([&](int t) {
        // The vector has its full size before the threads start and each thread writes only its
        // own element, so no lock is needed.
        tids[static_cast<std::size_t>(t)] = kalo_platform::slog::this_thread();
        for (int i = 0; i < kRounds; ++i) {
            (void)CheckLogLevel(6, 2);
            (void)DlogRecord(6, 3, "t%d i%d", t, i);
        }
    });
    const auto recs = kalo_platform::slog::records();
    ASSERT_EQ(recs.size(), static_cast<std::size_t>(kThreads * kRounds));
    // Holds the next round number expected from each thread. Records of different threads may
    // interleave freely, but those of one thread must read 0, 1, 2 and so on without a gap.
    std::vector<int> next(kThreads, 0);
    for (const auto &r : recs) {
        int t = -1;
        int i = -1;
        ASSERT_EQ(std::sscanf(r.text.c_str(), "t%d i%d", &t, &i), 2);
        ASSERT_EQ(r.thread, tids[static_cast<std::size_t>(t)]);
        ASSERT_EQ(i, next[static_cast<std::size_t>(t)]++);
    }
}

TEST_F(PlatformConcurrency, SuppressionHandlesAreUniqueAndCountsExact) {
    std::vector<uint64_t> handles(kThreads);
    uint64_t common = 0;
    ASSERT_EQ(mpi_kalo_log_suppression_init(&common, 7, 0), 0);
    std::atomic<int> faults{0};
    run_threads([&](int t) {
        uint64_t h = 0;
        if (mpi_kalo_log_suppression_init(&h, 7, static_cast<uint32_t>(t)) != 0) {
            ++faults;
        }
        handles[static_cast<std::size_t>(t)] = h;
        for (uint32_t i = 1; i <= 500; ++i) {
            uint32_t count = 0;
            // Nobody else updates `h`, so its count must equal `i` exactly. The count of `common`
            // depends on how the threads interleave, so here only its success is checked.
            if (mpi_kalo_log_suppression_update(h, 1, 0, &count) != 0 || count != i ||
                mpi_kalo_log_suppression_update(common, 1, 0, &count) != 0) {
                ++faults;
            }
        }
    });
    EXPECT_EQ(faults.load(), 0);
    // A set drops duplicates, so it has kThreads elements only if no two threads got the same
    // handle.
    EXPECT_EQ(std::set<uint64_t>(handles.begin(), handles.end()).size(), static_cast<std::size_t>(kThreads));
    uint32_t count = 0;
    // One more update reads the shared total back: 8 * 500 + 1 = 4001, which a single lost
    // increment would lower.
    ASSERT_EQ(mpi_kalo_log_suppression_update(common, 1, 0, &count), 0);
    EXPECT_EQ(count, static_cast<uint32_t>(kThreads * 500 + 1));
}

}  // namespace
