// The record format and the level gate of the library's log macros.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "osal/kalo_log.h"
#include "platform/control/kalo_platform.h"
#include "tests/common/kalo_test.h"

namespace slog = kalo_platform::slog;

namespace {

// Fires the log macros and reads back the records that slog captured, checking their text, level
// and module and whether the level check was asked. SetUp turns on call counting for the level
// check and the record write after the base set-up has run. Tests then log, fetch slog::records()
// and pass a record to parse(), which splits its text with kPrefix. All of them share slog's
// global state, so a test that loops over settings resets it between rounds.
class LogFormat : public kalo_test::KaloTest {
protected:
    void SetUp() override {
        kalo_test::KaloTest::SetUp();
        slog::count_calls(slog::Fn::CheckLogLevel);
        slog::count_calls(slog::Fn::DlogRecord);
    }
};

// Groups: 1 file, 2 line, 3 the optional tag block, 4 tag, 5 function, 6 line inside the tag
// block, 7 message. Group 1 excludes '/', so a record that carries a directory path does not match
// at all.
const std::regex kPrefix(
    R"(^\[([^/:\]]+):(\d+)\]\[QoKalo\]\[A631\] (\[(Sys|Func|Vb|osal|Venc|JPEGD)\]:(\w+) \[Line\]:(\d+) )?(.*)$)");

struct Parsed {
    std::string file, tag, func, message;
    int line = 0, tag_line = 0;
};

// Copies the matched pieces into strings of its own, so the result stays valid when the record
// came from a temporary list.
Parsed parse(const slog::Record &r) {
    std::smatch m;
    Parsed p;
    // EXPECT rather than ASSERT, because a fatal GoogleTest assertion cannot be used in a function
    // that returns a value. After a mismatch the default Parsed is returned and the caller's
    // comparisons fail in turn.
    EXPECT_TRUE(std::regex_match(r.text, m, kPrefix)) << r.text;
    if (m.empty()) {
        return p;
    }
    p.file = m[1];
    p.line = std::stoi(m[2]);
    p.tag = m[4];
    p.func = m[5];
    // Untagged records leave group 6 unmatched, and std::stoi throws on an empty string.
    p.tag_line = m[6].matched ? std::stoi(m[6]) : 0;
    p.message = m[7];
    return p;
}

TEST_F(LogFormat, TaggedAndUntaggedRecords) {
    // __LINE__ + 1 is the line of the macro call below, so nothing may be inserted between the
    // two; the same holds for the next two pairs.
    const int untagged_line = __LINE__ + 1;
    KALO_LOGE("Error 0x%x: plain %d", 0xA0078003u, 5);
    const int tagged_line = __LINE__ + 1;
    KALO_LOGE_T(KALO_TAG_SYS, "sys init failed");
    const int venc_line = __LINE__ + 1;
    KALO_LOGW_T(KALO_TAG_VENC, "w %s", "x");

    auto recs = slog::records();
    ASSERT_EQ(recs.size(), 3u);
    for (const auto &r : recs) {
        EXPECT_EQ(r.module, 6);
    }
    Parsed a = parse(recs[0]);
    EXPECT_EQ(a.file, "log_format_test.cpp");
    EXPECT_EQ(a.line, untagged_line);
    EXPECT_TRUE(a.tag.empty());
    EXPECT_EQ(a.message, "Error 0xa0078003: plain 5");
    EXPECT_EQ(recs[0].level, 3);

    Parsed b = parse(recs[1]);
    EXPECT_EQ(b.tag, "Sys");
    // The macro records the function it is expanded in, which is this test body, so __func__ gives
    // the same name here.
    EXPECT_EQ(b.func, std::string(__func__));
    EXPECT_EQ(b.line, tagged_line);
    EXPECT_EQ(b.tag_line, tagged_line);
    EXPECT_EQ(b.message, "sys init failed");

    Parsed c = parse(recs[2]);
    EXPECT_EQ(c.tag, "Venc");
    EXPECT_EQ(c.line, venc_line);
    EXPECT_EQ(c.tag_line, venc_line);
    EXPECT_EQ(recs[2].level, 2);
}

TEST_F(LogFormat, EveryTag) {
    KALO_LOGE_T(KALO_TAG_SYS, "a");
    KALO_LOGE_T(KALO_TAG_FUNC, "a");
    KALO_LOGE_T(KALO_TAG_VB, "a");
    KALO_LOGE_T(KALO_TAG_OSAL, "a");
    KALO_LOGE_T(KALO_TAG_VENC, "a");
    KALO_LOGE_T(KALO_TAG_JPEGD, "a");
    const char *tags[] = {"Sys", "Func", "Vb", "osal", "Venc", "JPEGD"};
    auto recs = slog::records();
    ASSERT_EQ(recs.size(), 6u);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(parse(recs[i]).tag, tags[i]);
    }
}

// Each level has its own macro, so the loop variable has to be mapped by a switch; whatever is not
// 0, 1 or 2 logs as an error.
void log_at(int level) {
    switch (level) {
        case 0: KALO_LOGD("d"); break;
        case 1: KALO_LOGI("i"); break;
        case 2: KALO_LOGW("w"); break;
        default: KALO_LOGE("e"); break;
    }
}

// Twelve rounds: four levels times three answers. Below level 3 just the answer 1 lets a record
// through, so level 2 with answer 2 yields one check and no record. Level 3 is written without
// asking.
TEST_F(LogFormat, LevelGate) {
    for (int level = 0; level <= 3; ++level) {
        for (int answer : {0, 1, 2}) {
            // Starting each round from a reset keeps earlier records and checks out of the exact
            // counts below; counting is turned on again after it.
            slog::reset();
            slog::count_calls(slog::Fn::CheckLogLevel);
            slog::set_check_answer(level, answer);
            log_at(level);
            const bool written = level == 3 || answer == 1;
            auto recs = slog::records();
            ASSERT_EQ(recs.size(), written ? 1u : 0u) << "level " << level << " answer " << answer;
            if (written) {
                EXPECT_EQ(recs[0].level, level);
            }
            auto checks = slog::check_calls();
            if (level == 3) {
                EXPECT_TRUE(checks.empty());
            } else {
                ASSERT_EQ(checks.size(), 1u);
                EXPECT_EQ(checks[0].module, 6);
                EXPECT_EQ(checks[0].level, level);
            }
        }
    }
}

TEST_F(LogFormat, DisabledRecordEvaluatesNothing) {
    slog::set_check_answer(2, 0);
    int side_effects = 0;
    KALO_LOGW("%d", ++side_effects);
    KALO_LOGW_T(KALO_TAG_SYS, "%d", ++side_effects);
    // The arguments sit behind the gate, so code must not rely on side effects inside a log call.
    EXPECT_EQ(side_effects, 0);
    EXPECT_EQ(slog::calls(slog::Fn::DlogRecord), 0u);
}

TEST_F(LogFormat, ErrorsAreWrittenWithEveryLevelDisabled) {
    for (int level = 0; level <= 3; ++level) {
        slog::set_check_answer(level, 0);
    }
    KALO_LOGE("still written");
    ASSERT_EQ(slog::records().size(), 1u);
    EXPECT_EQ(parse(slog::records()[0]).message, "still written");
}

TEST_F(LogFormat, FailingDlogRecordChangesNothing) {
    slog::fail_all(slog::Fn::DlogRecord, -1);
    int result = 0;
    KALO_LOGE("x");
    result = 7;
    EXPECT_EQ(result, 7);
    // The record is captured even though the call was told to return -1, and the macro passes no
    // failure on to the caller.
    EXPECT_EQ(slog::records().size(), 1u);
}

TEST_F(LogFormat, TimingRecord) {
    // The two times are divided by 1000 and truncated: 5999 gives 5, not 6, and 7000 gives 7.
    KALO_LOG_TIMING_T(KALO_TAG_SYS, "sys_init", 5999ull, 7000ull);
    EXPECT_TRUE(slog::records().empty());  // info is off by default

    slog::set_check_answer(1, 1);
    KALO_LOG_TIMING_T(KALO_TAG_SYS, "sys_init", 5999ull, 7000ull);
    KALO_LOG_TIMING("vpc_create", 5999ull, 7000ull);
    auto recs = slog::records();
    // Two, not three: the call made before info was enabled left nothing behind.
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[0].level, 1);
    EXPECT_EQ(parse(recs[0]).message, "sys_init_start = 5, sys_init_end = 7");
    EXPECT_EQ(parse(recs[0]).tag, "Sys");
    EXPECT_EQ(parse(recs[1]).message, "vpc_create_start = 5, vpc_create_end = 7");
}

}  // namespace
