// Logging stand-in: level answers, record capture, the stderr echo.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "kalo_platform.h"
#include "slog.h"

namespace {

namespace slog = kalo_platform::slog;

class PlatformSlog : public ::testing::Test {
protected:
    void SetUp() override { kalo_platform::reset_all(); }
    // reset_all runs before the next test, but the variable belongs to the process. The echo test
    // ends with it set to "1", and a fatal assertion could leave it set earlier.
    void TearDown() override { unsetenv("KALO_SLOG_STDERR"); }
};

TEST_F(PlatformSlog, LevelAnswersDefaultSetAndReset) {
    // By default levels 0 and 1 are off and levels 2 and 3 are on. Levels outside 0 to 3 are
    // answered with 0, while setting an answer for one throws.
    const int defaults[] = {0, 0, 1, 1};
    for (int level = 0; level < 4; ++level) {
        EXPECT_EQ(CheckLogLevel(6, level), defaults[level]) << level;
    }
    EXPECT_EQ(CheckLogLevel(6, 4), 0);
    EXPECT_EQ(CheckLogLevel(6, -1), 0);

    slog::set_check_answer(0, 1);
    slog::set_check_answer(1, 2);
    slog::set_check_answer(2, 0);
    // Answers are passed through unchanged, not reduced to 0 or 1, so code that compares with 1
    // can be tested against other non-zero values.
    slog::set_check_answer(3, -7);
    const int set[] = {1, 2, 0, -7};
    for (int level = 0; level < 4; ++level) {
        EXPECT_EQ(CheckLogLevel(6, level), set[level]) << level;
    }
    EXPECT_THROW(slog::set_check_answer(4, 1), std::out_of_range);

    slog::reset();
    for (int level = 0; level < 4; ++level) {
        EXPECT_EQ(CheckLogLevel(6, level), defaults[level]) << level;
    }
}

TEST_F(PlatformSlog, CapturesFormattedRecordsWithTheirThread) {
    EXPECT_EQ(DlogRecord(6, 3, "[%s:%d] Error 0x%x: %s", "a.cpp", 12, 0xA0078003u, "bad"), 0);
    const std::string longer(2000, 'L');
    // Joining at once fixes the order of the two records and keeps `longer` alive while the thread
    // uses it.
    std::thread([&] { (void)DlogRecord(9, 1, "%s!", longer.c_str()); }).join();

    const auto recs = slog::records();
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[0].module, 6);
    EXPECT_EQ(recs[0].level, 3);
    EXPECT_EQ(recs[0].text, "[a.cpp:12] Error 0xa0078003: bad");
    EXPECT_EQ(recs[0].thread, slog::this_thread());
    EXPECT_EQ(recs[1].module, 9);
    EXPECT_EQ(recs[1].level, 1);
    EXPECT_EQ(recs[1].text, longer + "!") << "long records are kept whole";
    EXPECT_NE(recs[1].thread, recs[0].thread);

    slog::clear();
    EXPECT_TRUE(slog::records().empty());
}

TEST_F(PlatformSlog, ArmedRecordAnswersMinusOneAndIsStillCaptured) {
    // Calls are counted from the arming, so "two" is the one that fails. The failure changes only
    // the return value, and the text is still recorded.
    slog::fail_nth(slog::Fn::DlogRecord, 2);
    EXPECT_EQ(DlogRecord(6, 2, "one"), 0);
    EXPECT_EQ(DlogRecord(6, 2, "two"), -1);
    EXPECT_EQ(DlogRecord(6, 2, "three"), 0);
    slog::fail_all(slog::Fn::DlogRecord);
    EXPECT_EQ(DlogRecord(6, 2, "four"), -1);
    const auto recs = slog::records();
    ASSERT_EQ(recs.size(), 4u);
    EXPECT_EQ(recs[1].text, "two");
    EXPECT_EQ(recs[3].text, "four");
}

TEST_F(PlatformSlog, CheckLogLevelCallsAreKeptOnlyWhileCounted) {
    (void)CheckLogLevel(6, 2);
    // Without counting there is no list to return. Throwing keeps a test that forgot to turn
    // counting on from passing with an empty result.
    EXPECT_THROW(slog::check_calls(), std::logic_error);
    EXPECT_THROW(slog::check_count(2), std::logic_error);

    slog::count_calls(slog::Fn::CheckLogLevel);
    (void)CheckLogLevel(6, 0);
    (void)CheckLogLevel(6, 2);
    (void)CheckLogLevel(5, 2);
    // The position counts from here and not from the start of counting, so 1 means the next call,
    // although three were already counted.
    slog::fail_nth(slog::Fn::CheckLogLevel, 1, 1);
    EXPECT_EQ(CheckLogLevel(6, 0), 1) << "an armed answer";
    EXPECT_EQ(CheckLogLevel(6, 0), 0);

    // The call made before counting began is missing, which leaves three calls before the arming
    // and two after it. Counts per level ignore the module, so level 2 includes the call for
    // module 5.
    EXPECT_EQ(slog::calls(slog::Fn::CheckLogLevel), 5u);
    EXPECT_EQ(slog::check_count(0), 3u);
    EXPECT_EQ(slog::check_count(2), 2u);
    EXPECT_EQ(slog::check_count(3), 0u);
    const auto calls = slog::check_calls();
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[2].module, 5);
    EXPECT_EQ(calls[2].level, 2);
    EXPECT_EQ(calls[2].thread, slog::this_thread());
}

TEST_F(PlatformSlog, EchoesToStderrOnlyWhenAsked) {
    struct Case {
        const char *env;  // null: unset
        bool echoed;
    };
    // Only "1" turns the echo on. Since one process runs through all four cases, the variable has
    // to be looked at again on later calls and not just once at start-up.
    const Case cases[] = {{nullptr, false}, {"0", false}, {"yes", false}, {"1", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.env ? c.env : "unset");
        if (c.env != nullptr) {
            setenv("KALO_SLOG_STDERR", c.env, 1);
        } else {
            unsetenv("KALO_SLOG_STDERR");
        }
        testing::internal::CaptureStderr();
        (void)DlogRecord(6, 3, "echo %d", 42);
        // The echo is searched for the message and not compared as a whole, so a prefix or a line
        // end around it does not matter.
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.find("echo 42") != std::string::npos, c.echoed) << err;
    }
    EXPECT_EQ(slog::records().size(), 4u) << "captured whatever the echo";
}

TEST_F(PlatformSlog, CaptureListIsBounded) {
    // The limit is asked for, not written down here, so the test still holds if it changes. Five
    // records more than fit are sent, and these newest five are the ones dropped.
    const std::size_t cap = slog::capacity();
    for (std::size_t i = 0; i < cap + 5; ++i) {
        (void)DlogRecord(6, 3, "r%zu", i);
    }
    const auto recs = slog::records();
    ASSERT_EQ(recs.size(), cap);
    EXPECT_EQ(recs.front().text, "r0");
    EXPECT_EQ(recs.back().text, "r" + std::to_string(cap - 1)) << "the oldest records are kept";
    EXPECT_EQ(slog::dropped(), 5u);
    // Clearing also sets the dropped counter to zero and makes room, so the next record is
    // captured again.
    slog::clear();
    EXPECT_EQ(slog::dropped(), 0u);
    (void)DlogRecord(6, 3, "after");
    ASSERT_EQ(slog::records().size(), 1u);
}

}  // namespace
