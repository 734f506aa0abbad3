// Log-suppression stand-in: handles, counts, the exit log, scripted failures.
#include <gtest/gtest.h>

#include <algorithm>

#include "kalo_log_suppression.h"
#include "kalo_platform.h"

namespace {

namespace ls = kalo_platform::logsupp;

class PlatformLogSupp : public ::testing::Test {
protected:
    void SetUp() override { kalo_platform::reset_all(); }
};

// Returns the new count. If the update fails, the test is marked as failed and the result stays 0,
// which is no valid count because the first update of a message gives 1.
uint32_t update(uint64_t h, uint32_t msg) {
    uint32_t count = 0;
    EXPECT_EQ(mpi_kalo_log_suppression_update(h, msg, 0xABC, &count), 0);
    return count;
}

TEST_F(PlatformLogSupp, HandlesCountsAndExitOrder) {
    uint64_t h1 = 0;
    uint64_t h2 = 0;
    ASSERT_EQ(mpi_kalo_log_suppression_init(&h1, 8, 3), 0);
    // The same arguments as for `h1` must still give a handle of its own.
    ASSERT_EQ(mpi_kalo_log_suppression_init(&h2, 8, 3), 0);
    EXPECT_NE(h1, 0u);
    EXPECT_NE(h2, 0u);
    EXPECT_NE(h1, h2);

    EXPECT_EQ(update(h1, 7), 1u);
    EXPECT_EQ(update(h1, 7), 2u);
    EXPECT_EQ(update(h1, 7), 3u);
    EXPECT_EQ(update(h1, 8), 1u) << "counted per message";
    EXPECT_EQ(update(h2, 7), 1u) << "counted per handle";

    mpi_kalo_log_suppression_exit(h2);
    mpi_kalo_log_suppression_exit(0);
    mpi_kalo_log_suppression_exit(h1);
    // The log follows the order of the exit calls, not of the inits, and keeps the call with
    // handle 0 as well.
    EXPECT_EQ(ls::exit_log(), (std::vector<uint64_t>{h2, 0, h1}));
    EXPECT_TRUE(ls::live_handles().empty());

    // A marker value that shows a refused update leaves the caller's count alone.
    uint32_t count = 55;
    EXPECT_NE(mpi_kalo_log_suppression_update(h1, 7, 0, &count), 0) << "released handle";
    EXPECT_EQ(count, 55u);

    const auto inits = ls::init_calls();
    ASSERT_EQ(inits.size(), 2u);
    EXPECT_EQ(inits[0].mod, 8u);
    EXPECT_EQ(inits[0].index, 3u);
    EXPECT_EQ(inits[0].handle, h1);
}

TEST_F(PlatformLogSupp, ScriptedFailuresTouchNothing) {
    // Only the next init fails, with 9, and it must leave `h` at 123. The init after it succeeds.
    ls::fail_nth(ls::Fn::init, 1, 9);
    uint64_t h = 123;
    EXPECT_EQ(mpi_kalo_log_suppression_init(&h, 5, 0), 9);
    EXPECT_EQ(h, 123u);
    ASSERT_EQ(mpi_kalo_log_suppression_init(&h, 5, 0), 0);

    ls::fail_all(ls::Fn::update, 4);
    uint32_t count = 77;
    EXPECT_EQ(mpi_kalo_log_suppression_update(h, 1, 0, &count), 4);
    EXPECT_EQ(mpi_kalo_log_suppression_update(h, 1, 0, &count), 4);
    EXPECT_EQ(count, 77u);
    ls::disarm(ls::Fn::update);
    // The two failed updates must leave no trace, otherwise this would return 3.
    EXPECT_EQ(update(h, 1), 1u) << "failed updates are not counted";

    EXPECT_NE(mpi_kalo_log_suppression_init(nullptr, 5, 0), 0);
    EXPECT_NE(mpi_kalo_log_suppression_update(h, 1, 0, nullptr), 0);
}

TEST_F(PlatformLogSupp, ExitLogKeepsThousandsInOrder) {
    // None of these numbers came from an init in this test, yet each exit must be logged. 9000
    // entries also show that the log does not drop or reorder calls at this length.
    for (uint64_t i = 1; i <= 9000; ++i) {
        mpi_kalo_log_suppression_exit(i);
    }
    const auto log = ls::exit_log();
    ASSERT_EQ(log.size(), 9000u);
    for (uint64_t i = 0; i < 9000; ++i) {
        ASSERT_EQ(log[i], i + 1);
    }
}

TEST_F(PlatformLogSupp, ResetAllResetsTheServiceWhenLinked) {
    uint64_t h = 0;
    ASSERT_EQ(mpi_kalo_log_suppression_init(&h, 7, 1), 0);
    // The reset must clear this arming too, or the second init would answer 3.
    ls::fail_all(ls::Fn::init, 3);
    kalo_platform::reset_all();
    EXPECT_TRUE(ls::live_handles().empty());
    EXPECT_TRUE(ls::init_calls().empty());
    uint64_t h2 = 0;
    EXPECT_EQ(mpi_kalo_log_suppression_init(&h2, 7, 1), 0);
    // Numbering goes on across a reset, so a handle kept from before it cannot match a newer one
    // by chance.
    EXPECT_NE(h2, h) << "handles are never reissued";
}

}  // namespace
