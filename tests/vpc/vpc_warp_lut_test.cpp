// Warp look-up tables: size, entry packing, row pairing by chip type, the
// builders from points and from float maps (checked entry by entry against
// source positions solved independently), and their refusals.
#include <algorithm>
#include <cmath>
#include <vector>

#include "vpc/vpc_chn_helpers.h"
#include "vpc_warp_test_util.h"

namespace {

using namespace vpc_test;

// The chip type is chosen inside each test, through start(), because several tests need different
// ones or change it midway.
class VpcWarpLut : public KaloTest {
protected:
    void start(uint32_t chip) { start_system(chip); }
};

// A table has h / 2 rows of 12 * w bytes rounded up to 128, plus one row on chip type 3 when h % 4
// = 2. For 100 x 6 the row is 1200 rounded to 1280, giving 3 * 1280 = 3840 on type 2 and 4 * 1280
// = 5120 on type 3; height 8 needs no extra row.
TEST_F(VpcWarpLut, TableSize) {
    struct {
        uint32_t chip, w, h, size;
    } cases[] = {{2, 1920, 1080, 12441600}, {3, 1920, 1080, 12441600}, {2, 100, 6, 3840},
                 {3, 100, 6, 5120},         {3, 100, 8, 5120},         {2, 10, 4096, 262144}};
    for (const auto &c : cases) {
        // Platform and simulator are reset before each start, so that no case sees the chip type
        // of the one before.
        kalo_test::reset_platform();
        kalo_sim::reset();
        start(c.chip);
        uint32_t size = 0;
        EXPECT_EQ(QoMpiVpcGetLutMemSize(c.w, c.h, &size), 0u);
        EXPECT_EQ(size, c.size) << c.chip << " " << c.w << "x" << c.h;
    }
}

TEST_F(VpcWarpLut, TableSizeRefusals) {
    start(3);
    // 77 is a marker: the refused calls must leave the caller's variable as it was.
    uint32_t size = 77;
    EXPECT_EQ(QoMpiVpcGetLutMemSize(4097, 6, &size), QO_ERR_VPC_ILLEGAL_PARAM);
    EXPECT_EQ(QoMpiVpcGetLutMemSize(100, 5, &size), QO_ERR_VPC_ILLEGAL_PARAM);
    // The log is not cleared between calls, so this counts the width and the height refusal
    // together. Height 5 falls to the range check, while 7 is in range and reaches the check for
    // even numbers.
    EXPECT_EQ(logged("vpc check lut width or height failed"), 2u);
    EXPECT_EQ(QoMpiVpcGetLutMemSize(100, 7, &size), QO_ERR_VPC_ILLEGAL_PARAM);
    EXPECT_EQ(logged("lut height 7 not supported, should be even number"), 1u);
    EXPECT_EQ(size, 77u);
    EXPECT_EQ(QoMpiVpcGetLutMemSize(100, 6, nullptr), QO_ERR_VPC_NULL_PTR);
    EXPECT_EQ(logged("lut_size ptr is NULL"), 1u);
}

TEST_F(VpcWarpLut, GateAndUnreadChip) {
    start(1);
    uint32_t size = 0;
    EXPECT_EQ(QoMpiVpcGetLutMemSize(100, 6, &size), QO_ERR_VPC_NOT_SUPPORT);
    EXPECT_EQ(logged("QoMpiVpcGetLutMemSize only support rua version2, rua version lite chip"), 1u);
    kalo_test::reset_platform();
    kalo_sim::reset();
    start(kChipUnset);
    // The size without the extra row is stored before the chip type is read.
    EXPECT_EQ(qo_mpi_vpc_get_lut_mem_size_(100, 6, &size), QO_ERR_SYS_SYS_NOT_READY);
    // 3840 is three rows of 1280 bytes. Unlike the parameter refusals above, this failure leaves a
    // value in size.
    EXPECT_EQ(size, 3840u);
    EXPECT_EQ(logged("get chip type failed"), 1u);
}

// The initialiser gives x, y, fx and fy of the first point, the same for the second, then the two
// valid flags and the two indexes. A point takes 14 + 14 + 8 + 8 + 1 + 3 = 48 bits, so a pair
// fills three 32-bit words.
TEST(VpcWarpPack, EntryBits) {
    const vpc_lut_fill_info info{5, 6, 128, 64, 4097, 3, 0, 255, 1, 1, 0, 0};
    uint8_t buf[24];
    std::memset(buf, 0xEE, sizeof(buf));
    uint8_t *cursor = buf;
    vpc_fill_hardware_lut(&info, &cursor);
    // The packer moves the caller's cursor on by one entry, which lets a builder fill a row by
    // calling it repeatedly. The buffer has room for a second entry, so that an overrun shows at
    // buf[12].
    EXPECT_EQ(cursor, buf + 12);
    // fx 128 sits at bit 0, x 5 at bit 8, fy 64 at bit 22 and the low two bits of y 6 at bit 30:
    // 0x80 + 0x500 + 0x10000000 + 0x80000000.
    EXPECT_EQ(u32_at({buf, buf + 12}, 0), 0x90000580u);
    // The rest of the first y, 6 >> 2 = 1, is at bit 0. The second point starts at bit 12 with fx
    // 0, followed at bit 20 by the low 12 bits of x 4097, which are 1.
    EXPECT_EQ(u32_at({buf, buf + 12}, 4), 0x00100001u);
    // The top bits of x 4097 give 1 at bit 0, fy 255 starts at bit 2 and y 3 at bit 10, together
    // 0xFFD. The two valid flags are bits 30 and 31.
    EXPECT_EQ(u32_at({buf, buf + 12}, 8), 0xC0000FFDu);
    EXPECT_EQ(buf[12], 0xEE);
    // Round trip of every field at its extremes, indexes included.
    const vpc_lut_fill_info all{16383, 16383, 255, 255, 16383, 16383, 255, 255, 1, 0, 7, 5};
    cursor = buf;
    vpc_fill_hardware_lut(&all, &cursor);
    const HwEntry e = decode_entry(buf);
    EXPECT_EQ(e.a, (HwPoint{16383, 16383, 255, 255, 7, 1}));
    EXPECT_EQ(e.b, (HwPoint{16383, 16383, 255, 255, 5, 0}));
}

TEST(VpcWarpPack, FloatSplit) {
    struct {
        float v;
        uint32_t integer, fraction;
    } cases[] = {{3.5f, 3, 128}, {99.999f, 100, 0}, {0.0f, 0, 0}, {7.0f, 7, 0}, {0.001f, 0, 0}, {1.75f, 1, 192}};
    for (const auto &c : cases) {
        uint32_t ix, fx, iy, fy;
        vpc_float_to_q8(c.v, c.v, &ix, &fx, &iy, &fy);
        EXPECT_EQ(ix, c.integer) << c.v;
        EXPECT_EQ(fx, c.fraction) << c.v;
        EXPECT_EQ(iy, c.integer) << c.v;
        EXPECT_EQ(fy, c.fraction) << c.v;
    }
    uint32_t ix, fx, iy, fy;
    vpc_float_to_q8(std::nanf(""), -1e30f, &ix, &fx, &iy, &fy);  // defined, whatever the bits
    SUCCEED();
}

// Float maps whose x holds the destination column and y the destination row
// show which rows each table row pairs.
std::vector<HwEntry> row_heads(uint32_t chip, uint32_t h) {
    // Starts the system itself, so a test calls this once with its chip type and then looks at the
    // returned entries, one for each table row, all taken from column 3.
    start_system(chip);
    const uint32_t w = 10;
    std::vector<float> mx(w * h), my(w * h);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            mx[y * w + x] = static_cast<float>(x);
            my[y * w + x] = static_cast<float>(y);
        }
    }
    uint32_t size = 0;
    EXPECT_EQ(QoMpiVpcGetLutMemSize(w, h, &size), 0u);
    LutBuffer buf(size);
    // The 64 x 64 source is larger than any row or column number used in the maps, so these points
    // are all inside it and keep their coordinates.
    qo_remap_lut lut = remap_lut(64, 64, w, h, buf);
    warp_map_para mp{reinterpret_cast<uint64_t>(mx.data()), reinterpret_cast<uint64_t>(my.data()), w * h * 4, 64, 64,
                     w, h, {}, 0};
    EXPECT_EQ(QoMpiVpcGetRemapLut(&mp, &lut), 0u);
    std::vector<HwEntry> heads;
    // The row count comes from the reported size, so an extra row of chip type 3 is included.
    for (uint32_t t = 0; t < size / lut_stride(w); ++t) {
        heads.push_back(buf.entry(w, t, 3));
        EXPECT_EQ(buf.entry(w, t, 3).a.x, 3u);
        // Ten entries take 120 bytes of a 128-byte row; the last 8 must keep their fill.
        EXPECT_TRUE(buf.untouched(t * lut_stride(w) + 12 * w, (t + 1) * lut_stride(w))) << "row padding " << t;
    }
    EXPECT_TRUE(buf.untouched(size, size + buf.slack));
    return heads;
}

class VpcWarpPairing : public KaloTest {};

TEST_F(VpcWarpPairing, ChipTypeThreeEndsWithUnpairedRows) {
    const auto heads = row_heads(3, 6);
    ASSERT_EQ(heads.size(), 4u);
    // With height 6 the first four rows are paired at distance 2, and rows 4 and 5 each get a
    // table row of their own.
    const uint32_t want[4][2] = {{0, 2}, {1, 3}, {4, 4}, {5, 5}};
    for (int t = 0; t < 4; ++t) {
        EXPECT_EQ(heads[t].a.y, want[t][0]) << t;
        EXPECT_EQ(heads[t].b.y, want[t][1]) << t;
    }
    // An unpaired row fills both halves of its entries with the same point, compared here with all
    // its fields.
    EXPECT_EQ(heads[2].a, heads[2].b);
}

// Height 6 also leaves a remainder of 2 when divided by 4, but this chip type still pairs row t
// with row t + 3 and needs no extra table row.
TEST_F(VpcWarpPairing, ChipTypeTwoPairsHalves) {
    const auto heads = row_heads(2, 6);
    ASSERT_EQ(heads.size(), 3u);
    for (uint32_t t = 0; t < 3; ++t) {
        EXPECT_EQ(heads[t].a.y, t);
        EXPECT_EQ(heads[t].b.y, t + 3);
    }
}

TEST_F(VpcWarpPairing, ChipTypeThreeMultipleOfFourPairsHalves) {
    const auto heads = row_heads(3, 8);
    ASSERT_EQ(heads.size(), 4u);
    for (uint32_t t = 0; t < 4; ++t) {
        EXPECT_EQ(heads[t].a.y, t);
        EXPECT_EQ(heads[t].b.y, t + 4);
    }
}

// Validity of float-map points against a 100 x 50 source: [0, 99] x [0, 49].
TEST_F(VpcWarpLut, FloatMapValidity) {
    start(2);
    struct {
        float x, y;
        HwPoint want;
    } cases[] = {
        {3.5f, 7.25f, {3, 7, 128, 64, 0, 1}},
        {99.0f, 49.0f, {99, 49, 0, 0, 0, 1}},
        {-0.01f, 5.0f, {2, 2, 0xFE, 0, 0, 0}},       // negative: invalid, fraction as split
        {100.0f, 5.0f, {2, 2, 0, 0, 0, 0}},          // exactly the width
        {98.999f, 3.0f, {99, 3, 0, 0, 0, 1}},        // the carry makes 99
        {5.0f, 49.5f, {2, 2, 0, 128, 0, 0}},
        {std::nanf(""), 1.0f, {2, 2, 0, 0, 0, 0}},
        {-1e30f, 1.0f, {2, 2, 0, 0, 0, 0}},
    };
    const uint32_t w = 10, h = 6;
    for (const auto &c : cases) {
        std::vector<float> mx(w * h, 1.0f), my(w * h, 1.0f);
        // Destination row 2, column 4. With height 6 on chip type 2, row 2 is in the upper half,
        // so it is read back as the first point of table row 2.
        mx[2 * w + 4] = c.x;
        my[2 * w + 4] = c.y;
        LutBuffer buf(3 * lut_stride(w));
        qo_remap_lut lut = remap_lut(100, 50, w, h, buf);
        warp_map_para mp{reinterpret_cast<uint64_t>(mx.data()), reinterpret_cast<uint64_t>(my.data()), w * h * 4,
                         100, 50, w, h, {}, 0};
        ASSERT_EQ(qo_mpi_vpc_get_remap_lut_(&mp, &lut), 0u);
        HwPoint got = buf.entry(w, 2, 4).a;
        // In both cases of this kind the odd value is in x, so fx alone is blanked before the
        // comparison; fy must still match.
        if (std::isnan(c.x) || c.x < -1e20f) {
            got.fx = 0;  // the fraction of a non-finite or huge point is not fixed
        }
        EXPECT_EQ(got, c.want) << c.x << "," << c.y;
        // The neighbour must hold its ordinary value, which shows that a bad point affects just
        // its own entry.
        EXPECT_EQ(buf.entry(w, 2, 5).a, (HwPoint{1, 1, 0, 0, 0, 1}));
    }
}

// Maps from the calculator: a negative value (0xFFFF) is invalid at (1, 1),
// source width + 1 is still valid.
TEST_F(VpcWarpLut, FixedMapValidity) {
    start(2);
    const uint32_t w = 10, h = 6;
    std::vector<int16_t> m1(2 * w * h, 0);
    std::vector<uint16_t> m2(w * h, 0);
    m1[0] = -1;
    m1[1] = 10;
    m1[2] = 101;  // pixel (1, 0): x = source width + 1
    m1[3] = 0;
    // Height 50 allows y up to 51, so 52 is the first value refused.
    m1[4] = 5;  // pixel (2, 0): y = source height + 2
    m1[5] = 52;
    // The fraction is fy * 32 + fx in 1/32 pixels. In the 1/256 units of the table these become 7
    // * 8 = 56 and 3 * 8 = 24, as expected below.
    m2[1] = 3 * 32 + 7;
    map_para mp{w, h, 0, 0, m1.data(), m2.data()};
    LutBuffer buf(3 * lut_stride(w));
    const qo_remap_lut lut = remap_lut(100, 50, w, h, buf);
    ASSERT_EQ(MapToHardWareLut(&mp, &lut), 0u);
    EXPECT_EQ(buf.entry(w, 0, 0).a, (HwPoint{1, 1, 0, 0, 0, 0}));
    EXPECT_EQ(buf.entry(w, 0, 1).a, (HwPoint{101, 0, 56, 24, 0, 1}));
    EXPECT_EQ(buf.entry(w, 0, 2).a, (HwPoint{1, 1, 0, 0, 0, 0}));
}

// The affine builder end to end: every valid entry lies within 1/64 pixel of
// the exact source position (solved here by Cramer's rule), every point
// outside [0, w + 1] x [0, h + 1] is invalid, and nothing outside the
// entries is written.
TEST_F(VpcWarpLut, AffineTableFollowsExactPositions) {
    start(3);
    const double t = -0.4, s = 0.8;
    // A rotation by t, a scale by s and a shift, row by row. It maps source to destination, the
    // direction of the point pairs, while the table holds the inverse.
    const double m[6] = {s * std::cos(t), -s * std::sin(t), 30.0, s * std::sin(t), s * std::cos(t), 10.0};
    auto fwd = [&](float x, float y) {
        return qo_warp_point{static_cast<float>(m[0] * x + m[1] * y + m[2]),
                             static_cast<float>(m[3] * x + m[4] * y + m[5])};
    };
    qo_warp_point_info p{};
    const qo_warp_point src[3] = {{0, 0}, {100, 0}, {0, 60}};
    for (int i = 0; i < 3; ++i) {
        p.src_point[i] = src[i];
        p.dest_point[i] = fwd(src[i].x, src[i].y);
    }
    p.src_point_count = p.dest_point_count = 3;
    const uint32_t sw = 120, sh = 80, w = 130, h = 90;
    uint32_t size = 0;
    ASSERT_EQ(QoMpiVpcGetLutMemSize(w, h, &size), 0u);
    // This is 46 rows: 44 pairs and the two single rows at the end.
    ASSERT_EQ(size, (h / 2 + 1) * lut_stride(w));  // 90 = 4k + 2 on chip type 3
    LutBuffer buf(size);
    qo_remap_lut lut = remap_lut(sw, sh, w, h, buf);
    ASSERT_EQ(QoMpiVpcGetAffineLut(&p, 0, &lut), 0u);
    // For a rotation with scale s this is s * s = 0.64, well away from zero, so the divisions in
    // check are harmless.
    const double det = m[0] * m[4] - m[1] * m[3];
    // Inverts the transform for one destination pixel and compares. An ASSERT in here leaves just
    // the lambda, so the loops below go on after a failure.
    auto check = [&](const HwPoint &pt, uint32_t x, uint32_t y) {
        const double bx = x - m[2], by = y - m[5];
        const double sx = (bx * m[4] - m[1] * by) / det, sy = (m[0] * by - bx * m[3]) / det;
        // Valid means an integer part of at most size + 1, so a source
        // position up to size + 2 (less the rounding) may still be valid.
        const bool may_be_valid = sx > -0.05 && sy > -0.05 && sx < sw + 2.05 && sy < sh + 2.05;
        // The two bounds leave a band of 0.1 pixel around each limit in which either answer
        // passes, because there the rounding decides. The band is wider than the position
        // tolerance below.
        const bool surely_valid = sx > 0.05 && sy > 0.05 && sx < sw + 1.95 && sy < sh + 1.95;
        if (pt.valid == 1) {
            ASSERT_TRUE(may_be_valid) << x << "," << y;
            // Positions are rounded to 1/32 pixel, so the error is at most half a step, 1/64; the
            // 1e-3 allows for the arithmetic.
            ASSERT_NEAR(pt.x + pt.fx / 256.0, sx, 1.0 / 64 + 1e-3) << x << "," << y;
            ASSERT_NEAR(pt.y + pt.fy / 256.0, sy, 1.0 / 64 + 1e-3) << x << "," << y;
            // A step of 1/32 pixel is 8/256, so a valid fraction is a multiple of 8.
            ASSERT_EQ(pt.fx % 8, 0u);
        } else {
            ASSERT_FALSE(surely_valid) << x << "," << y;
            ASSERT_EQ(pt.x, 1u);
            ASSERT_EQ(pt.y, 1u);
        }
        ASSERT_EQ(pt.index, 0u);
    };
    const uint32_t paired = h / 2 - 1;
    uint32_t valid = 0;
    for (uint32_t r = 0; r < paired + 2; ++r) {
        for (uint32_t c = 0; c < w; ++c) {
            const HwEntry e = buf.entry(w, r, c);
            // For h = 90, paired is 44: table row 0 holds rows 0 and 44, row 43 holds 43 and 87,
            // and the last two table rows hold 88 and 89, each paired with itself.
            const uint32_t ya = r < paired ? r : h - 2 + (r - paired);
            const uint32_t yb = r < paired ? r + paired : ya;
            check(e.a, c, ya);
            check(e.b, c, yb);
            // The count takes first points only, 46 * 130 = 5980 of them, and the limit below is a
            // quarter of that, 1495.
            valid += e.a.valid;
        }
        ASSERT_TRUE(buf.untouched(r * lut_stride(w) + 12 * w, (r + 1) * lut_stride(w)));
    }
    EXPECT_GT(valid, w * (paired + 2) / 4) << "most of the destination sees the source";
    EXPECT_TRUE(buf.untouched(size, size + buf.slack));
}

// The four points map onto themselves, so each destination pixel must give its own position with
// no fraction. They lie outside the 20 x 10 picture: they define the transform and need not be its
// corners.
TEST_F(VpcWarpLut, PerspectiveIdentityTable) {
    start(2);
    qo_warp_point_info p{};
    const qo_warp_point q[4] = {{0, 0}, {100, 0}, {0, 100}, {100, 100}};
    for (int i = 0; i < 4; ++i) {
        p.src_point[i] = p.dest_point[i] = q[i];
    }
    p.src_point_count = p.dest_point_count = 4;
    const uint32_t w = 20, h = 10;
    // Height 10 on chip type 2 gives five table rows, row r holding destination rows r and r + 5.
    LutBuffer buf(5 * lut_stride(w));
    qo_remap_lut lut = remap_lut(20, 10, w, h, buf);
    for (const uint32_t interp : {0u, 1u}) {
        ASSERT_EQ(QoMpiVpcGetPerspectiveLut(&p, interp, &lut), 0u);
        for (uint32_t r = 0; r < 5; ++r) {
            for (uint32_t c = 0; c < w; ++c) {
                ASSERT_EQ(buf.entry(w, r, c).a, (HwPoint{c, r, 0, 0, 0, 1})) << interp;
                ASSERT_EQ(buf.entry(w, r, c).b, (HwPoint{c, r + 5, 0, 0, 0, 1})) << interp;
            }
        }
    }
}

// Valid A points of table row t (destination row t on chip type 2).
uint32_t valid_in_row(const LutBuffer &buf, uint32_t w, uint32_t t) {
    uint32_t n = 0;
    for (uint32_t c = 0; c < w; ++c) {
        n += buf.entry(w, t, c).a.valid;
    }
    return n;
}

// Far outside the source, on either side, a table entry is invalid: neither
// a far negative x nor a sum of saturated terms wraps into a small x.
TEST_F(VpcWarpLut, FarPointsAreInvalid) {
    start(2);
    const uint32_t sw = 4096, sh = 4096, w = 4096, h = 64;
    uint32_t size = 0;
    ASSERT_EQ(QoMpiVpcGetLutMemSize(w, h, &size), 0u);
    LutBuffer buf(size);
    qo_remap_lut lut = remap_lut(sw, sh, w, h, buf);
    // Source x = 4000 - 20 X: columns 0..200 see the source.
    const auto shift = point_pairs({{0, 0}, {100, 0}, {0, 100}}, {{200, 0}, {195, 0}, {200, 5}});
    for (const uint32_t interp : {0u, 1u}) {
        ASSERT_EQ(QoMpiVpcGetAffineLut(&shift, interp, &lut), 0u);
        // Column 0 reads source x 4000 and column 200 reads 0, both inside the 4096-wide source;
        // column 201 would read -20.
        EXPECT_EQ(valid_in_row(buf, w, 0), 201u) << interp;
        // Column 3272 gives 4000 - 65440 = -61440. Cut to 16 bits that would be 4096, which passes
        // the limit of source width + 1, so the value has to be clamped or refused before it is
        // narrowed.
        EXPECT_EQ(buf.entry(w, 0, 3272).a, (HwPoint{1, 1, 0, 0, 0, 0})) << "source x -61440";
        EXPECT_EQ(buf.entry(w, 0, 200).a.x, 0u);
        EXPECT_EQ(buf.entry(w, 0, 200).a.valid, 1u);
    }
    // A 1000:1 shrink: source x = 1000 X, beyond the s32 range of 1/1024
    // pixels from column 2098 on.
    const auto shrink = point_pairs({{0, 0}, {1000, 0}, {0, 1000}}, {{0, 0}, {1, 0}, {0, 1}});
    for (const uint32_t interp : {0u, 1u}) {
        ASSERT_EQ(QoMpiVpcGetAffineLut(&shrink, interp, &lut), 0u);
        // Columns 0 to 4 read 0 to 4000; column 5 reads 5000, past the limit of 4097.
        EXPECT_EQ(valid_in_row(buf, w, 0), 5u) << interp;
        EXPECT_EQ(buf.entry(w, 0, 4000).a.valid, 0u) << interp;
    }
}

// A road seen in perspective whose horizon lies within 1e-5 pixel of
// destination row 221: the exact source there is about (-8.5e8, -2.5e8), so
// nothing of that row reads the picture.
TEST_F(VpcWarpLut, PointsAtMinusInfinityAreInvalid) {
    start(2);
    const uint32_t w = 1920, h = 1080;
    uint32_t size = 0;
    ASSERT_EQ(QoMpiVpcGetLutMemSize(w, h, &size), 0u);
    LutBuffer buf(size);
    qo_remap_lut lut = remap_lut(w, h, w, h, buf);
    const auto road = point_pairs({{0, 0}, {1919, 0}, {0, 1079}, {1919, 1079}},
                                  {{759.32373f, 400}, {1159.67627f, 400}, {0, 1079}, {1919, 1079}});
    for (const uint32_t interp : {0u, 1u}) {
        ASSERT_EQ(QoMpiVpcGetPerspectiveLut(&road, interp, &lut), 0u);
        // Both rows looked at here, 221 and 400, are below 540, so they are the first points of
        // the table rows with the same numbers.
        EXPECT_EQ(valid_in_row(buf, w, 221), 0u) << interp;
        // The far edge runs from x 759.3 to 1159.7 at row 400, with its middle near 959.5, and it
        // shows the top row of the source, hence y = 0.
        const HwPoint top = buf.entry(w, 400, 960).a;  // the middle of the road's far edge
        EXPECT_EQ(top.valid, 1u) << interp;
        EXPECT_EQ(top.y, 0u) << interp;
    }
}

// Points that are not finite or lie beyond 2^20 are refused before anything
// is written; unused points (the fourth of an affine warp) are not looked at.
TEST_F(VpcWarpLut, NonFiniteAndHugePointsAreRefused) {
    // The limit itself is allowed: 1048576 passes and 1048577, which a float still holds exactly,
    // does not.
    start(2);
    const uint32_t w = 10, h = 6;
    LutBuffer buf(3 * lut_stride(w));
    qo_remap_lut lut = remap_lut(10, 6, w, h, buf);
    const float nan = std::nanf("");
    struct {
        bool perspective;
        int list;  // 0 src_point, 1 dest_point
        uint32_t index;
        qo_warp_point value;
        const char *message;  // nullptr: accepted
    } cases[] = {
        {false,
         0,
         1,
         {nan, 0},
         "src_point[1] (nan, 0.000000) should be finite and in [-1048576, 1048576]"},
        {false,
         1,
         2,
         {0, INFINITY},
         "dest_point[2] (0.000000, inf) should be finite and in [-1048576, 1048576]"},
        {true, 0, 3, {-INFINITY, 1}, "src_point[3] (-inf, 1.000000) should be finite and in"},
        {true, 1, 0, {1048577.0f, 0}, "dest_point[0] (1048577.000000, 0.000000) should be finite"},
        {true, 0, 2, {0, -1048577.0f}, "src_point[2] (0.000000, -1048577.000000) should be finite"},
        {false, 0, 3, {nan, nan}, nullptr},
        {false, 1, 1, {-1048576.0f, 1048576.0f}, nullptr},
    };
    for (const auto &c : cases) {
        // Clearing the log for each case lets the expected count be 1, whatever earlier cases
        // logged.
        kalo_platform::slog::clear();
        auto p = c.perspective ? point_pairs({{0, 0}, {9, 0}, {0, 5}, {9, 5}},
                                             {{0, 0}, {9, 0}, {0, 5}, {9, 5}})
                               : point_pairs({{0, 0}, {9, 0}, {0, 5}}, {{0, 0}, {9, 0}, {0, 5}});
        (c.list == 0 ? p.src_point : p.dest_point)[c.index] = c.value;
        const uint32_t r = c.perspective ? QoMpiVpcGetPerspectiveLut(&p, 0, &lut)
                                         : QoMpiVpcGetAffineLut(&p, 0, &lut);
        if (c.message == nullptr) {
            EXPECT_EQ(r, 0u) << c.index;
            continue;
        }
        EXPECT_EQ(r, QO_ERR_VPC_ILLEGAL_PARAM) << c.message;
        EXPECT_EQ(logged(c.message), 1u) << c.message << "\n" << kalo_test::dump_records();
        EXPECT_TRUE(buf.untouched(0, buf.size + buf.slack)) << c.message;
    }
    // Source points are looked at before destination points.
    kalo_platform::slog::clear();
    // Both lists are bad, and the bad source point is the last one used, so the whole source list
    // must be checked before the first destination point is reported.
    auto p = point_pairs({{0, 0}, {9, 0}, {0, nan}}, {{nan, 0}, {9, 0}, {0, 5}});
    EXPECT_EQ(QoMpiVpcGetAffineLut(&p, 0, &lut), QO_ERR_VPC_ILLEGAL_PARAM);
    EXPECT_EQ(logged("src_point[2]"), 1u);
    EXPECT_EQ(logged("dest_point"), 0u);
}

// Refusals leave the caller's table as it was.
TEST_F(VpcWarpLut, BuilderRefusals) {
    start(2);
    const uint32_t w = 10, h = 6;
    LutBuffer buf(3 * lut_stride(w));
    // Point 0 stays at zero from the initialiser, so the three pairs describe the identity.
    qo_warp_point_info p3{};
    p3.src_point[1] = {1, 0};
    p3.src_point[2] = {0, 1};
    p3.dest_point[1] = {1, 0};
    p3.dest_point[2] = {0, 1};
    p3.src_point_count = p3.dest_point_count = 3;
    qo_warp_point_info p4 = p3;
    p4.src_point_count = p4.dest_point_count = 4;
    qo_remap_lut lut = remap_lut(10, 6, w, h, buf);
    // The calls run while this array is initialised, before the loop starts, and their messages
    // collect in one log. Each expected text must therefore be specific enough to match one record
    // of the whole set.
    struct {
        const char *what;
        uint32_t r;
        uint32_t want;
        const char *message;
    } cases[] = {
        {"null point", QoMpiVpcGetAffineLut(nullptr, 0, &lut), QO_ERR_VPC_NULL_PTR, "point is nullptr"},
        {"null lut", QoMpiVpcGetAffineLut(&p3, 0, nullptr), QO_ERR_VPC_NULL_PTR, "remap_lut_info is NULL"},
        {"interp 2", QoMpiVpcGetAffineLut(&p3, 2, &lut), QO_ERR_VPC_ILLEGAL_PARAM, "set interpolation = 2"},
        {"affine with 4", QoMpiVpcGetAffineLut(&p4, 0, &lut), QO_ERR_VPC_ILLEGAL_PARAM, "src_point_count[4] should be 3"},
        {"perspective with 3", QoMpiVpcGetPerspectiveLut(&p3, 0, &lut), QO_ERR_VPC_ILLEGAL_PARAM,
         "src_point_count[3] should be 4"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.r, c.want) << c.what;
        EXPECT_EQ(logged(c.message), 1u) << c.what << "\n" << kalo_test::dump_records();
    }
    qo_warp_point_info d = p3;
    d.dest_point_count = 2;
    EXPECT_EQ(QoMpiVpcGetAffineLut(&d, 0, &lut), QO_ERR_VPC_ILLEGAL_PARAM);
    EXPECT_EQ(logged("dest_point_count[2] should be 3"), 1u);
    lut.lut += 4;  // not 128-aligned: refused for point tables
    EXPECT_EQ(QoMpiVpcGetAffineLut(&p3, 0, &lut), QO_ERR_VPC_ILLEGAL_PARAM);
    EXPECT_EQ(logged("algin up 128bit"), 1u);
    // The address is put back first, so that the next refusal is due to the size: one byte less
    // than the three rows needed.
    lut.lut -= 4;
    lut.lut_size = static_cast<uint32_t>(3 * lut_stride(w) - 1);
    EXPECT_EQ(QoMpiVpcGetPerspectiveLut(&p4, 0, &lut), QO_ERR_VPC_ILLEGAL_PARAM);
    EXPECT_TRUE(buf.untouched(0, buf.size + buf.slack));
}

TEST_F(VpcWarpLut, FloatMapRefusals) {
    start(2);
    const uint32_t w = 10, h = 6;
    std::vector<float> mx(w * h, 1.0f), my(w * h, 1.0f);
    LutBuffer buf(3 * lut_stride(w));
    // Valid in each respect; a case copies it and breaks one thing, so the refusal can be tied to
    // that field. 240 map bytes are 10 * 6 floats of 4 bytes.
    const warp_map_para good{reinterpret_cast<uint64_t>(mx.data()), reinterpret_cast<uint64_t>(my.data()), w * h * 4,
                             20, 12, w, h, {}, 0};
    struct {
        const char *what;
        // The lambdas capture nothing, which is what lets them convert to this plain function
        // pointer.
        void (*edit)(warp_map_para &);
        uint32_t want;
        const char *message;
    } cases[] = {
        {"map1", [](warp_map_para &m) { m.map1 = 0; }, QO_ERR_VPC_NULL_PTR, "warp_map_para->map1 is nullptr"},
        {"map2", [](warp_map_para &m) { m.map2 = 0; }, QO_ERR_VPC_NULL_PTR, "warp_map_para->map2 is nullptr"},
        {"src size", [](warp_map_para &m) { m.src_pic_width = 9; }, QO_ERR_VPC_ILLEGAL_PARAM,
         "vpc check map_para src width or height failed"},
        {"dest size", [](warp_map_para &m) { m.dest_pic_height = 4097; }, QO_ERR_VPC_ILLEGAL_PARAM,
         "vpc check map_para dest width or height failed"},
        {"map size", [](warp_map_para &m) { m.map_size -= 1; }, QO_ERR_VPC_ILLEGAL_PARAM,
         "map_para->map_size[239] should be equal to dest_pic_width[10] * dest_pic_height[6] * sizeof(qo_float)"},
        {"reserved", [](warp_map_para &m) { m.reserved = 5; }, QO_ERR_VPC_ILLEGAL_PARAM,
         "map_param reserved[5] should be 0"},
        {"src width", [](warp_map_para &m) { m.src_pic_width = 21; }, QO_ERR_VPC_ILLEGAL_PARAM,
         "map_param src_pic_width(21) should be equal to remap_lut src_pic_width(20)"},
        {"src height", [](warp_map_para &m) { m.src_pic_height = 13; }, QO_ERR_VPC_ILLEGAL_PARAM,
         "map_param src_pic_height(13) should be equal to remap_lut src_pic_height(12)"},
        {"dest width", [](warp_map_para &m) {
             // The map size is changed along with the width to 264; otherwise it would be wrong
             // too, and the case would no longer single out the mismatch with the table.
             m.dest_pic_width = 11;
             m.map_size = 11 * 6 * 4;
         },
         QO_ERR_VPC_ILLEGAL_PARAM, "map_param dest_pic_width(11) should be equal to remap_lut dest_pic_width(10)"},
        {"dest height", [](warp_map_para &m) {
             // The map size follows here as well, to 320. Height 8 is even and in range, so only
             // its difference from the table's 6 is wrong.
             m.dest_pic_height = 8;
             m.map_size = 10 * 8 * 4;
         },
         QO_ERR_VPC_ILLEGAL_PARAM, "map_param dest_pic_height(8) should be equal to remap_lut dest_pic_height(6)"},
    };
    for (const auto &c : cases) {
        kalo_platform::slog::clear();
        warp_map_para m = good;
        c.edit(m);
        qo_remap_lut lut = remap_lut(20, 12, w, h, buf);
        EXPECT_EQ(QoMpiVpcGetRemapLut(&m, &lut), c.want) << c.what;
        EXPECT_EQ(logged(c.message), 1u) << c.what << "\n" << kalo_test::dump_records();
    }
    qo_remap_lut lut = remap_lut(20, 12, w, h, buf);
    EXPECT_EQ(QoMpiVpcGetRemapLut(nullptr, &lut), QO_ERR_VPC_NULL_PTR);
    EXPECT_EQ(logged("warp_map_para is nullptr"), 1u);
    EXPECT_TRUE(buf.untouched(0, buf.size + buf.slack));
    // The float-map builder takes a table that is not 128-byte aligned.
    LutBuffer odd(3 * lut_stride(w) + 8);
    qo_remap_lut unaligned = remap_lut(20, 12, w, h, odd);
    unaligned.lut += 4;
    unaligned.lut_size -= 4;
    warp_map_para m = good;
    EXPECT_EQ(QoMpiVpcGetRemapLut(&m, &unaligned), 0u);
    // The first entry starts right at the shifted address, not at the next aligned one.
    EXPECT_EQ(decode_entry(odd.data() + 4).a, (HwPoint{1, 1, 0, 0, 0, 1}));
}

TEST_F(VpcWarpLut, UnreadChipWritesNothing) {
    start(kChipUnset);
    const uint32_t w = 10, h = 6;
    std::vector<float> mx(w * h, 1.0f), my(w * h, 1.0f);
    // Four rows, as chip type 3 would need for height 6, so the buffer suits either chip type.
    LutBuffer buf(4 * lut_stride(w));
    qo_remap_lut lut = remap_lut(20, 12, w, h, buf);
    warp_map_para m{reinterpret_cast<uint64_t>(mx.data()), reinterpret_cast<uint64_t>(my.data()), w * h * 4,
                    20, 12, w, h, {}, 0};
    EXPECT_EQ(qo_mpi_vpc_get_remap_lut_(&m, &lut), QO_ERR_SYS_SYS_NOT_READY);
    // All points are left at (0, 0), which defines no transform, yet the call must report the
    // unread chip type.
    qo_warp_point_info p{};
    p.src_point_count = p.dest_point_count = 3;
    EXPECT_EQ(qo_mpi_vpc_get_affine_lut_(&p, 0, &lut), QO_ERR_SYS_SYS_NOT_READY);
    EXPECT_TRUE(buf.untouched(0, buf.size + buf.slack));
}

// Each heap block of the builder fails in turn; the ones already taken are
// freed (LeakSanitizer watches) and the table stays untouched.
TEST_F(VpcWarpLut, AllocationFailures) {
    start(2);
    const uint32_t w = 10, h = 6;
    LutBuffer buf(3 * lut_stride(w));
    qo_warp_point_info p{};
    p.src_point[1] = {1, 0};
    p.src_point[2] = {0, 1};
    p.dest_point[1] = {1, 0};
    p.dest_point[2] = {0, 1};
    p.src_point_count = p.dest_point_count = 3;
    qo_remap_lut lut = remap_lut(10, 6, w, h, buf);
    // Allocations are counted within the named function, so the numbers follow the order in which
    // SetWarpLut takes its blocks and must change if that order does. CalcAffineMap has its own
    // count and starts at 1 again.
    struct {
        unsigned nth;
        const char *caller;
        const char *message;
    } cases[] = {{1, "SetWarpLut", "malloc map_para failed"},
                 {2, "SetWarpLut", "malloc map_para->map1 failed"},
                 {3, "SetWarpLut", "malloc map_para->map2 failed"},
                 {1, "CalcAffineMap", "CalcAffineMap failed"}};
    for (const auto &c : cases) {
        kalo_platform::slog::clear();
        kalo_sim::fail_nth_alloc(c.nth, c.caller);
        EXPECT_EQ(QoMpiVpcGetAffineLut(&p, 0, &lut), QO_ERR_VPC_NO_MEM) << c.message;
        EXPECT_EQ(logged(c.message), 1u) << c.message;
        // Disarmed in each round, so that a failure that was set but not used up cannot hit a
        // later call.
        kalo_sim::disarm_alloc();
    }
    // The log was last cleared before the CalcAffineMap case, so this second message belongs to
    // that failure.
    EXPECT_EQ(logged("malloc abDelta failed"), 1u);
    EXPECT_TRUE(buf.untouched(0, buf.size + buf.slack));
    // The same input succeeds once allocations work, which shows that the refusals came from the
    // failed blocks and that nothing harmful was left behind.
    EXPECT_EQ(QoMpiVpcGetAffineLut(&p, 0, &lut), 0u);
}

}  // namespace
