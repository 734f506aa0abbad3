// Decoder buffer-size calculators: sizes against hand-computed values, the
// 100,000 side limit, answers that would not fit in 32 bits, and the two
// warning records.
#include <gtest/gtest.h>

#include <string>

#include "platform/control/kalo_platform.h"
#include "qo_vdec_buffer_size.h"

namespace {

namespace slog = kalo_platform::slog;

// Feeds picture and motion-buffer size calculators from one table of hand-computed answers, then
// checks which refusals leave a warning record. call() picks the calculator by Fn, so both kinds
// of row share one layout and one loop. An answer of 0 stands for every refusal, which is why the
// later tests look at the log to tell a warned refusal from a silent one. The platform is reset
// before each test so that records can be counted from zero.
enum class Fn { Pic, Tmv };

struct SizeCase {
    const char *name;
    Fn fn;
    uint32_t type, width, height, format, bit_width;
    uint32_t expected;
};

uint32_t call(const SizeCase &c) {
    // The Tmv calculator takes neither format nor bit width, so those columns are just 0 in its
    // rows.
    return c.fn == Fn::Pic ? vdec_get_pic_buffer_size(c.type, c.width, c.height, c.format, c.bit_width)
                           : VdecGetTmvBufferSize(c.type, c.width, c.height);
}

constexpr uint32_t H264 = 96, H265 = 265, JPEG = 26;

// JPEG rows round the height up to 16 and, for one-byte formats, the width up to 64: 1000x1000
// becomes 1024 * 1008 = 1032192, times 3/2 for 420sp = 1548288. RGB rounds the row after tripling
// it: 3000 becomes 3008, times 1008 = 3032064. Tmv for type 96 is 64 bytes per 16x16 block: 120 *
// 68 * 64 = 522240. For 265 it is 256 bytes per 64x64 block: 30 * 17 * 256 = 130560. At the 32-bit
// edge, height 65520 fits, but 65521 rounds to 65536 and 65536 * 65536 is 2^32.
const SizeCase kCases[] = {
    {"h264_1080p", Fn::Pic, H264, 1920, 1080, 1, 0, 3168256},
    {"h264_ignores_format_and_bit_width", Fn::Pic, H264, 1920, 1080, 12, 7, 3168256},
    {"h265_8bit", Fn::Pic, H265, 1920, 1080, 1, 0, 3168256},
    {"h265_10bit", Fn::Pic, H265, 1920, 1080, 1, 1, 4212736},
    {"h265_bad_bit_width", Fn::Pic, H265, 1920, 1080, 1, 2, 0},
    {"h265_format18_odd", Fn::Pic, H265, 1921, 1081, 18, 0, 6284256},
    {"jpeg_420sp", Fn::Pic, JPEG, 1000, 1000, 1, 0, 1548288},
    {"jpeg_420sp_vu", Fn::Pic, JPEG, 1000, 1000, 2, 0, 1548288},
    {"jpeg_rgb_uses_raw_width", Fn::Pic, JPEG, 1000, 1000, 12, 0, 3032064},
    {"jpeg_bgr", Fn::Pic, JPEG, 1000, 1000, 13, 0, 3032064},
    {"jpeg_422sp", Fn::Pic, JPEG, 1000, 1000, 3, 0, 2064384},
    {"jpeg_440sp", Fn::Pic, JPEG, 1000, 1000, 1000, 0, 2064384},
    {"jpeg_444sp", Fn::Pic, JPEG, 1000, 1000, 5, 0, 3096576},
    {"jpeg_400", Fn::Pic, JPEG, 1000, 1000, 0, 0, 1032192},
    {"jpeg_4byte", Fn::Pic, JPEG, 1000, 1000, 14, 0, 4032000},
    {"jpeg_format_outside_table", Fn::Pic, JPEG, 1000, 1000, 16, 0, 0},
    {"tmv_h264", Fn::Tmv, H264, 1920, 1080, 0, 0, 522240},
    {"tmv_h265", Fn::Tmv, H265, 1920, 1080, 0, 0, 130560},
    {"tmv_h264_max", Fn::Tmv, H264, 100000, 100000, 0, 0, 2500000000u},
    {"tmv_h265_max", Fn::Tmv, H265, 100000, 100000, 0, 0, 625400064},
    {"tmv_other_type", Fn::Tmv, JPEG, 1920, 1080, 0, 0, 0},
    // Just below and at 2^32: the wrapped value would be a small, plausible size.
    {"jpeg_largest_that_fits", Fn::Pic, JPEG, 65536, 65520, 0, 0, 4293918720u},
    {"jpeg_exactly_2_pow_32", Fn::Pic, JPEG, 65536, 65521, 0, 0, 0},
    {"h264_max_overflows", Fn::Pic, H264, 100000, 100000, 1, 0, 0},
    {"h265_8bit_max_overflows", Fn::Pic, H265, 100000, 100000, 1, 0, 0},
    {"h265_10bit_max_overflows", Fn::Pic, H265, 100000, 100000, 1, 1, 0},
    {"jpeg_max_overflows", Fn::Pic, JPEG, 100000, 100000, 1, 0, 0},
    {"width_100000_is_computed", Fn::Pic, JPEG, 100000, 16, 0, 0, 100032 * 16},
    {"tmv_width_100000_is_computed", Fn::Tmv, H265, 100000, 64, 0, 0, 64 * 6252},
    {"pic_width_100001", Fn::Pic, JPEG, 100001, 16, 0, 0, 0},
    {"pic_height_100001", Fn::Pic, H264, 16, 100001, 0, 0, 0},
    {"tmv_width_100001", Fn::Tmv, H264, 100001, 16, 0, 0, 0},
    {"tmv_height_100001", Fn::Tmv, H265, 16, 100001, 0, 0, 0},
    {"pic_width_0_h264", Fn::Pic, H264, 0, 1080, 1, 0, 0},
    {"pic_width_0_h265", Fn::Pic, H265, 0, 1080, 1, 1, 0},
    {"pic_width_0_jpeg_rgb", Fn::Pic, JPEG, 0, 1080, 12, 0, 0},
    {"tmv_width_0", Fn::Tmv, H265, 0, 1080, 0, 0, 0},
};

class VdecBufferSize : public ::testing::Test {
protected:
    void SetUp() override { kalo_platform::reset_all(); }
};

TEST_F(VdecBufferSize, Table) {
    // The rows with a bad bit width, format 16 or a foreign Tmv type answer 0 as well, and the
    // empty log below shows that they too do so silently.
    for (const SizeCase &c : kCases) {
        EXPECT_EQ(call(c), c.expected) << c.name;
    }
    // The exported twin is the same function.
    EXPECT_EQ(VdecGetPicBufferSize(JPEG, 1000, 1000, 1, 0), 1548288u);
    // Too-big sides answer 0 before the type is looked at: no record.
    EXPECT_TRUE(slog::records().empty());
}

TEST_F(VdecBufferSize, UnsupportedTypeWarns) {
    EXPECT_EQ(vdec_get_pic_buffer_size(7, 64, 64, 0, 0), 0u);
    const auto recs = slog::records();
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].module, 6);
    EXPECT_EQ(recs[0].level, 2);
    const std::string &t = recs[0].text;
    const auto tag = t.find("[Vb]:vdec_get_pic_buffer_size [Line]:");
    ASSERT_NE(tag, std::string::npos) << t;
    // Searching from tag onwards requires the message to follow the function name, not merely to
    // occur somewhere in the record.
    EXPECT_NE(t.find("  enType(7) is not support!\n", tag), std::string::npos) << t;
    // rfind with position 0 can match only at the very start, so this tests that the text begins
    // with a bracket.
    EXPECT_EQ(t.rfind("[", 0), 0u) << t;  // the record prefix comes first
}

TEST_F(VdecBufferSize, JpegFormatRecords) {
    EXPECT_EQ(vdec_get_pic_buffer_size(JPEG, 64, 64, 10000, 0), 0u);
    auto recs = slog::records();
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].level, 2);
    EXPECT_NE(recs[0].text.find("[Vb]:vdec_get_pic_buffer_size [Line]:"), std::string::npos) << recs[0].text;
    EXPECT_NE(recs[0].text.find("  can't calculate unknown pic buffer size!\n"), std::string::npos);

    slog::clear();
    // Format 7 is refused with the same 0 as 10000, but without a record; only the log separates
    // the two cases.
    EXPECT_EQ(vdec_get_pic_buffer_size(JPEG, 64, 64, 7, 0), 0u);
    EXPECT_TRUE(slog::records().empty());
}

TEST_F(VdecBufferSize, WarningsOffGiveSameAnswersAndNoRecords) {
    // Level 2 is the level of both warnings above, so answering 0 for it silences them while the
    // sizes must not change.
    slog::set_check_answer(2, 0);
    EXPECT_EQ(vdec_get_pic_buffer_size(7, 64, 64, 0, 0), 0u);
    EXPECT_EQ(vdec_get_pic_buffer_size(JPEG, 64, 64, 10000, 0), 0u);
    EXPECT_EQ(vdec_get_pic_buffer_size(JPEG, 1000, 1000, 1, 0), 1548288u);
    EXPECT_TRUE(slog::records().empty());
}

}  // namespace
