// Round-view stitching parameters: the hardware and alpha tables built from
// an ipm table (checked against an independent split of every position), the
// packed table, the checks, the allocations and the way back through get.
#include <cmath>
#include <functional>

#include "vpc_roundview_test_util.h"

namespace {

using namespace vpc_test;

using RoundviewParam = RoundviewTest;

// Integer and 1/256 fraction of a non-negative coordinate, rounded to the
// nearest 1/256 (a fraction of 256 carries into the integer).
std::pair<uint32_t, uint32_t> q8(float v) {
    // The product is exact in double, so only the floor rounds. 62.999 * 256 = 16127.744 becomes
    // 16128, which splits into 63 and 0; 3.5 gives 896, which is 3 and 128.
    const double scaled = std::floor(static_cast<double>(v) * 256.0 + 0.5);
    return {static_cast<uint32_t>(scaled) / 256, static_cast<uint32_t>(scaled) % 256};
}

uint8_t expected_alpha(float w1) {
    if (w1 == 0.0f) {
        return 0;
    }
    const double v = std::floor(static_cast<double>(w1) * 256.0 + 0.5);
    // The scale is 256 but a byte ends at 255, so full weight is clamped: 1.0 gives 256 and is
    // stored as 255. 0.3 gives 76.8, which rounds to 77.
    return v >= 256 ? 255 : static_cast<uint8_t>(v);
}

TEST_F(RoundviewParam, IpmTableBecomesHardwareAndAlphaTables) {
    // Counting must start before the set, so that the four device buffers are seen: the warp
    // table, two intermediate pictures and the alpha table.
    kalo_platform::hal::count_calls(kalo_platform::hal::Fn::MemAlloc);
    ASSERT_EQ(set(), 0u);
    const vpc_chn_context &c = ctx();
    EXPECT_EQ(c.roundview_set, 1u);
    EXPECT_EQ(c.in_width, kInW);
    EXPECT_EQ(c.in_height, kInH);
    EXPECT_EQ(c.out_width, kOutW);
    EXPECT_EQ(c.out_height, kOutH);
    EXPECT_EQ(c.out_pixels, kOutW * kOutH);
    // The warp table's rows are padded to a stride while the alpha table is packed at one byte a
    // pixel. For 16 x 8 that is 256 * 8 = 2048 and 16 * 8 = 128 bytes.
    EXPECT_EQ(c.warp_lut_size, lut_stride(kOutW) * kOutH);
    EXPECT_EQ(c.alpha_size, kOutW * kOutH);
    EXPECT_EQ(c.statistical_info, 0u) << "no gain, no host buffers";
    EXPECT_EQ(c.gain_info, 0u);
    for (uint64_t a : {c.warp_lut_tab, c.middle_pic[0].addr, c.middle_pic[1].addr, c.alpha_table}) {
        EXPECT_NE(a, 0u);
    }
    EXPECT_EQ(kalo_platform::hal::calls(kalo_platform::hal::Fn::MemAlloc), 4u);
    const auto *lut = reinterpret_cast<const uint8_t *>(c.warp_lut_tab);
    const auto *alpha = reinterpret_cast<const uint8_t *>(c.alpha_table);
    for (uint32_t r = 0; r < kOutH; ++r) {
        for (uint32_t col = 0; col < kOutW; ++col) {
            SCOPED_TRACE(testing::Message() << r << "," << col);
            const qo_roundview_ipm_entry &e = table[r * kOutW + col];
            // Entries take 12 bytes, and each row starts at a multiple of the stride, not right
            // after the previous row's last entry: row 1, column 2 lies at 256 + 24 = 280.
            const HwEntry hw = decode_entry(lut + r * lut_stride(kOutW) + 12 * col);
            const auto [ax, afx] = q8(e.pic1_x);
            const auto [ay, afy] = q8(e.pic1_y);
            const auto [bx, bfx] = q8(e.pic2_x);
            const auto [by, bfy] = q8(e.pic2_y);
            const uint32_t va = e.weight1 == 0.0f ? 0 : 1;
            // Deriving the second picture's valid bit from weight1 holds only while weight2 is 0
            // exactly where weight1 is 1. WeightsAndPositions sets the two weights independently.
            const uint32_t vb = e.weight1 == 1.0f ? 0 : 1;
            ASSERT_EQ(hw.a, (HwPoint{ax, ay, afx, afy, e.pic1_index, va}));
            ASSERT_EQ(hw.b, (HwPoint{bx, by, bfx, bfy, e.pic2_index, vb}));
            // The alpha index uses the plain width, as this table has no row padding, and the byte
            // depends on weight1 alone.
            ASSERT_EQ(alpha[r * kOutW + col], expected_alpha(e.weight1));
        }
    }
}

// Weights decide the valid bits and the alpha byte; positions split with a
// carry into the integer and must stay inside the camera picture.
TEST_F(RoundviewParam, WeightsAndPositions) {
    // Each valid bit follows its own weight: 0 and 0 switch both pictures off, 1 and 1 keep both
    // on, though neither pair adds up to 1. The alpha byte ignores weight2.
    struct {
        float w1, w2;
        uint32_t va, vb;
        uint8_t alpha;
    } weights[] = {{0, 0, 0, 0, 0}, {0, 1, 0, 1, 0}, {1, 0, 1, 0, 255}, {0.3f, 0.7f, 1, 1, 77},
                   {0.5f, 0.5f, 1, 1, 128}, {1, 1, 1, 1, 255}};
    for (const auto &w : weights) {
        kalo_test::reset_platform();
        // A channel accepts parameters only once, so each pass needs a new channel before it can
        // set again.
        ASSERT_EQ(QoMpiVpcDestroyChn(kChn), 0u);
        ASSERT_EQ(create(kChn), 0u);
        table[0].weight1 = w.w1;
        table[0].weight2 = w.w2;
        table[0].pic1_x = 3.5f;
        table[0].pic2_x = 62.999f;  // 63 + 0/256 after the carry
        ASSERT_EQ(set(), 0u) << w.w1 << "," << w.w2;
        const HwEntry hw = decode_entry(reinterpret_cast<const uint8_t *>(ctx().warp_lut_tab));
        EXPECT_EQ(hw.a.valid, w.va) << w.w1 << "," << w.w2;
        EXPECT_EQ(hw.b.valid, w.vb) << w.w1 << "," << w.w2;
        EXPECT_EQ(reinterpret_cast<const uint8_t *>(ctx().alpha_table)[0], w.alpha) << w.w1;
        EXPECT_EQ(hw.a.x, 3u);
        EXPECT_EQ(hw.a.fx, 128u);
        EXPECT_EQ(hw.b.x, 63u);
        EXPECT_EQ(hw.b.fx, 0u);
    }
    ASSERT_EQ(QoMpiVpcDestroyChn(kChn), 0u);
    ASSERT_EQ(create(kChn), 0u);
    // Clears the records of the earlier passes, so the counts below belong to this one refused
    // set.
    kalo_platform::slog::clear();
    // 63.999 is below 64, but 63.999 * 256 = 16383.744 rounds to 16384, which is 64 and 0/256. The
    // limit must therefore be tested after the rounding, not on the float.
    table[5].pic2_x = 63.999f;  // splits into 64: outside a 64-wide camera
    EXPECT_EQ(set(), QO_ERR_VPC_ILLEGAL_PARAM);
    EXPECT_EQ(logged("row 0 col 5 pic2 position (63.999001 , 0.125000) (64, 0) cannot be larger than input "
                     "resolution (64 x 48)"),
              1u)
        << kalo_test::dump_records();
    EXPECT_EQ(logged("check table para failed"), 1u);
    // An outside position is reported by its own message, without the line for a bad entry that
    // BadEntryReleasesEverything expects.
    EXPECT_EQ(logged("check row"), 0u);
}

TEST_F(RoundviewParam, PackedTableIsCopied) {
    // Ten entries of 12 bytes are 120, padded to a stride of 128. The packed table is thus 128 * 6
    // = 768 bytes of warp table followed by 10 * 6 = 60 bytes of alpha, 828 together.
    const uint32_t w = 10, h = 6;
    std::vector<uint8_t> packed(828);
    for (std::size_t i = 0; i < packed.size(); ++i) {
        packed[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    para.out_width = w;
    para.out_height = h;
    para.stitch_table_type = QO_ROUNDVIEW_TABLE_LUT;
    para.ipm_conf.lut.lut_table_address = reinterpret_cast<uint64_t>(packed.data());
    // One byte short is refused: the length must match exactly, since the start of the alpha part
    // follows from the size.
    para.ipm_conf.lut.lut_table_len = 827;
    EXPECT_EQ(set(), QO_ERR_VPC_ILLEGAL_PARAM);
    EXPECT_EQ(logged("lut table len 827 should be equal to dest stride(width) 128 * dest height 6,and plus "
                     "alpha table size"),
              1u);
    para.ipm_conf.lut.lut_table_len = 828;
    // The refused call before this did not use up the channel's single set.
    ASSERT_EQ(set(), 0u);
    EXPECT_EQ(ctx().warp_lut_size, 768u);
    EXPECT_EQ(ctx().alpha_size, 60u);
    EXPECT_EQ(std::memcmp(reinterpret_cast<const void *>(ctx().warp_lut_tab), packed.data(), 768), 0);
    // The alpha part begins directly after the 768 bytes of the warp table, with no gap.
    EXPECT_EQ(std::memcmp(reinterpret_cast<const void *>(ctx().alpha_table), packed.data() + 768, 60), 0);
    // And back: get returns the same bytes.
    std::vector<uint8_t> back(828, 0);
    // Copying para keeps the type, size and length that get checks against the stored table; only
    // the destination address differs.
    qo_roundview_stitching_para g = para;
    g.ipm_conf.lut.lut_table_address = reinterpret_cast<uint64_t>(back.data());
    ASSERT_EQ(QoMpiVpcGetRoundviewStitchParam(kChn, &g), 0u);
    EXPECT_EQ(back, packed);
}

TEST_F(RoundviewParam, ArgumentRefusalsTouchNothing) {
    kalo_platform::hal::count_calls(kalo_platform::hal::Fn::MemAlloc);
    using Edit = std::function<void(qo_roundview_stitching_para &)>;
    // Each edit puts one fault into an otherwise valid parameter set, so the result and the
    // message belong to that fault. The sizes lie one step outside their range, such as 9 for a
    // minimum of 10.
    struct {
        const char *what;
        Edit edit;
        uint32_t want;
        const char *message;
    } cases[] = {
        {"table type", [](auto &p) { p.stitch_table_type = 2; }, QO_ERR_VPC_ILLEGAL_PARAM,
         "stitch_table_type don't support,the input type is: 2"},
        {"out width", [](auto &p) { p.out_width = 9; }, QO_ERR_VPC_ILLEGAL_PARAM, "out width 9 should be in [10, 4096]"},
        {"out height", [](auto &p) { p.out_height = 4097; }, QO_ERR_VPC_ILLEGAL_PARAM,
         "out height 4097 should be in [6, 4096]"},
        {"in width", [](auto &p) { p.in_width = 4097; }, QO_ERR_VPC_ILLEGAL_PARAM,
         "input width 4097 should be in [10, 4096]"},
        {"in height", [](auto &p) { p.in_height = 5; }, QO_ERR_VPC_ILLEGAL_PARAM, "input height 5 should be in [6, 4096]"},
        {"ipm address", [](auto &p) { p.ipm_conf.ipm.ipm_table_address = 0; }, QO_ERR_VPC_NULL_PTR,
         "para->ipm_conf.ipm_table_address is nullptr"},
        {"ipm length", [](auto &p) { p.ipm_conf.ipm.ipm_table_len = 127; }, QO_ERR_VPC_ILLEGAL_PARAM,
         "ipm table len 127 should be equal to dest width 16 * dest height 8"},
        {"lut address", [](auto &p) {
             // The type has to change as well, because the address of the packed table matters
             // only for that type.
             p.stitch_table_type = 1;
             p.ipm_conf.lut.lut_table_address = 0;
         },
         QO_ERR_VPC_NULL_PTR, "para->ipm_conf.lut_table_address is nullptr"},
        {"hist type", [](auto &p) { p.gain_conf.hist_type = 2; }, QO_ERR_VPC_ILLEGAL_PARAM, "hist type 2 should be 0 or 1"},
        {"gain type", [](auto &p) { p.gain_conf.gain_type = 2; }, QO_ERR_VPC_ILLEGAL_PARAM, "gain type 2 should be 0 or 1"},
        {"callback", [](auto &p) { p.gain_conf.gain_type = 1; }, QO_ERR_VPC_NULL_PTR,
         "gain_conf->calulate_gain_callback is nullptr"},
        {"reserved", [](auto &p) { p.reserved[3] = 9; }, QO_ERR_VPC_ILLEGAL_PARAM,
         "roundview_stitching_para reserved[3] 9 should be 0"},
    };
    for (const auto &c : cases) {
        kalo_platform::slog::clear();
        // Works on a copy, so that one case's fault does not carry over into the next or into the
        // final set.
        qo_roundview_stitching_para p = para;
        c.edit(p);
        EXPECT_EQ(QoMpiVpcSetRoundviewStitchParam(kChn, &p), c.want) << c.what;
        EXPECT_EQ(logged(c.message), 1u) << c.what << "\n" << kalo_test::dump_records();
    }
    EXPECT_EQ(QoMpiVpcSetRoundviewStitchParam(kChn, nullptr), QO_ERR_VPC_NULL_PTR);
    EXPECT_EQ(logged("para is nullptr"), 1u);
    EXPECT_EQ(QoMpiVpcSetRoundviewStitchParam(kChn + 1, &para), QO_ERR_VPC_UNEXIST);
    // These checks must all come before the first device allocation, so a refusal has nothing to
    // release.
    EXPECT_EQ(kalo_platform::hal::calls(kalo_platform::hal::Fn::MemAlloc), 0u);
    EXPECT_EQ(ctx().roundview_set, 0u);
    // The refusals left the channel unset, so a valid set still goes through.
    EXPECT_EQ(set(), 0u);
}

// A bad entry releases the channel's buffers and leaves it unset; a later
// set is accepted.
TEST_F(RoundviewParam, BadEntryReleasesEverything) {
    struct {
        // Index into the table of 16 entries a row: 17 is row 1, column 1, and 22 is row 1, column
        // 6. The NaN cases matter because a comparison with NaN is false, so a test written only
        // as "below 0 or above 1" would let it pass.
        uint32_t at;
        std::function<void(qo_roundview_ipm_entry &)> edit;
        const char *message;
    } cases[] = {
        {17, [](auto &e) { e.pic1_index = 4; }, "pic 1 index 4 should be in [0, 3]"},
        {18, [](auto &e) { e.pic2_index = 7; }, "pic 2 index 7 should be in [0, 3]"},
        {19, [](auto &e) { e.weight1 = 1.5f; }, "weight1 1.500000 should be in [0, 1]"},
        {20, [](auto &e) { e.weight2 = NAN; }, "weight2 nan should be in [0, 1]"},
        {21, [](auto &e) { e.pic1_y = -0.5f; }, "pic1 coordinates(17.750000, -0.500000) cannot be less than (0, 0)"},
        {22, [](auto &e) { e.pic2_x = NAN; }, "pic2 coordinates(nan, 5.125000) cannot be less than (0, 0)"},
    };
    for (const auto &c : cases) {
        kalo_test::reset_platform();
        // Both counters start anew on each pass, so the fours below belong to this one set.
        kalo_platform::hal::count_calls(kalo_platform::hal::Fn::MemAlloc);
        kalo_platform::hal::count_calls(kalo_platform::hal::Fn::MemFree);
        std::vector<qo_roundview_ipm_entry> t = table;
        c.edit(t[c.at]);
        qo_roundview_stitching_para p = ipm_para(t.data(), kOutW, kOutH);
        EXPECT_EQ(QoMpiVpcSetRoundviewStitchParam(kChn, &p), QO_ERR_VPC_ILLEGAL_PARAM) << c.message;
        EXPECT_EQ(logged(c.message), 1u) << c.message << "\n" << kalo_test::dump_records();
        // Subtracting 16 removes row 0 and leaves the column, so entry 21 is reported as column 5.
        EXPECT_EQ(logged("check row 1 col " + std::to_string(c.at - 16) + " para failed"), 1u) << c.message;
        EXPECT_EQ(logged("user chn id 5 check table para failed"), 1u);
        // Entries are checked only after the buffers exist, so a bad one costs four allocations,
        // and each must be freed again.
        EXPECT_EQ(kalo_platform::hal::calls(kalo_platform::hal::Fn::MemFree), 4u);
        EXPECT_EQ(kalo_platform::hal::calls(kalo_platform::hal::Fn::MemAlloc), 4u);
        const vpc_chn_context &x = ctx();
        EXPECT_EQ(x.roundview_set, 0u);
        for (uint64_t a : {x.warp_lut_tab, x.middle_pic[0].addr, x.middle_pic[1].addr, x.alpha_table}) {
            // The addresses must be cleared too, not only freed, so that the context no longer
            // refers to released memory.
            EXPECT_EQ(a, 0u);
        }
    }
    EXPECT_EQ(set(), 0u);
}

// A failed fill releases the channel's resources before it logs its final
// line: the release's own records (here a gain kept from an earlier set of
// the channel) come first.
TEST_F(RoundviewParam, FailedFillReleasesBeforeItsFinalLine) {
    // A lambda without captures converts to the plain function pointer that the parameter needs.
    // Returning 0 reports success.
    static int32_t (*const cb)(uint64_t, void *, uint32_t, void *, uint32_t) =
        [](uint64_t, void *, uint32_t, void *, uint32_t) -> int32_t { return 0; };
    para.gain_conf.gain_type = 1;
    para.gain_conf.calulate_gain_callback = cb;
    // This set, followed by the destroy, leaves the channel with a gain setting but no gain
    // buffer. The later releases then log that the gain is already freed, and without that record
    // the order could not be observed.
    ASSERT_EQ(set(), 0u);
    ASSERT_EQ(QoMpiVpcDestroyChn(kChn), 0u);
    ASSERT_EQ(create(kChn), 0u);
    std::vector<qo_roundview_ipm_entry> t = table;
    t[3].pic1_index = 5;
    // The size is (256 + 16) * 8 = 2176 bytes: the padded warp rows and one alpha byte for each
    // pixel.
    std::vector<uint8_t> packed((256 + kOutW) * kOutH);  // row stride 256 for 16 entries
    qo_roundview_stitching_para lut{};
    lut.in_width = kInW;
    lut.in_height = kInH;
    lut.out_width = kOutW;
    lut.out_height = kOutH;
    lut.ipm_conf.lut.lut_table_len = static_cast<uint32_t>(packed.size());
    lut.ipm_conf.lut.lut_table_address = reinterpret_cast<uint64_t>(packed.data());
    lut.stitch_table_type = QO_ROUNDVIEW_TABLE_LUT;
    struct {
        qo_roundview_stitching_para p;
        // Selects the way the fill fails: false relies on the bad index in the table, true makes
        // the copy of a valid packed table fail.
        bool fail_copy;
        uint32_t result;
        const char *final_line;
    } cases[] = {
        {ipm_para(t.data(), kOutW, kOutH), false, QO_ERR_VPC_ILLEGAL_PARAM,
         "user chn id 5 check table para failed"},
        {lut, true, QO_ERR_VPC_BAD_ADDR, "user chn id 5 memcpy lut table fail. Ret = -1"},
    };
    for (auto &c : cases) {
        kalo_platform::slog::clear();
        if (c.fail_copy) {
            // Armed right before the set, so the first memcpy_s call it makes is the one that
            // fails, which has to be the copy of the warp table.
            kalo_platform::c_sec::fail_nth(kalo_platform::c_sec::Fn::memcpy_s, 1);
        }
        EXPECT_EQ(QoMpiVpcSetRoundviewStitchParam(kChn, &c.p), c.result);
        const std::string records = kalo_test::dump_records();
        const std::size_t freed = records.find("gain info has already been freed");
        const std::size_t last = records.find(c.final_line);
        ASSERT_NE(freed, std::string::npos) << records;
        // A missing line gives npos, the largest size_t, and would satisfy the comparison below if
        // it were the final line. Both positions are therefore checked first.
        ASSERT_NE(last, std::string::npos) << records;
        EXPECT_LT(freed, last) << records;
        EXPECT_EQ(ctx().warp_lut_tab, 0u);
        EXPECT_EQ(ctx().roundview_set, 0u);
    }
}

TEST_F(RoundviewParam, SecondSetRefusedUntilDestroy) {
    ASSERT_EQ(set(), 0u);
    const uint64_t lut = ctx().warp_lut_tab;
    EXPECT_EQ(set(), QO_ERR_VPC_NOT_PERM);
    EXPECT_EQ(logged("user chn id 5 qo_mpi_vpc_set_round_view_stitch_param can be invoked only once"), 1u);
    // The refused second set must leave the tables of the first in place, neither replacing nor
    // freeing them.
    EXPECT_EQ(ctx().warp_lut_tab, lut);
    kalo_platform::hal::count_calls(kalo_platform::hal::Fn::MemFree);
    ASSERT_EQ(QoMpiVpcDestroyChn(kChn), 0u);
    // The destroy frees the same four device buffers that a set without gain allocates.
    EXPECT_EQ(kalo_platform::hal::calls(kalo_platform::hal::Fn::MemFree), 4u);
    EXPECT_EQ(ctx().roundview_set, 0u);
    ASSERT_EQ(create(kChn), 0u);
    EXPECT_EQ(set(), 0u);
}

// Each buffer fails in turn; what the set allocated is freed again.
TEST_F(RoundviewParam, AllocationFailures) {
    static int32_t (*const cb)(uint64_t, void *, uint32_t, void *, uint32_t) =
        [](uint64_t, void *, uint32_t, void *, uint32_t) -> int32_t { return 0; };
    // With the gain on, a set also needs two host buffers, the histogram and the LUT, which brings
    // the allocations that can fail to six.
    para.gain_conf.gain_type = 1;
    para.gain_conf.calulate_gain_callback = cb;
    struct {
        bool hal;
        unsigned nth;
        const char *message;
        // The number of device buffers obtained before the failure, which must all be freed. The
        // host buffers come first, so their failures free no device memory; when the fourth device
        // allocation fails, three are freed.
        unsigned device_frees;
    } cases[] = {{false, 1, "Malloc histogram table failed!", 0}, {false, 2, "Malloc LUT table failed!", 0},
                 {true, 1, "Malloc warp lut table failed!", 0},    {true, 2, "Malloc middle pic memory failed!", 1},
                 {true, 3, "Malloc middle pic memory failed!", 2}, {true, 4, "Malloc alpha table failed!", 3}};
    for (const auto &c : cases) {
        kalo_test::reset_platform();
        kalo_platform::hal::count_calls(kalo_platform::hal::Fn::MemFree);
        if (c.hal) {
            // Fails the nth device allocation made after this point: 1 is the warp table, 2 and 3
            // the intermediate pictures, 4 the alpha table.
            kalo_platform::hal::fail_nth(kalo_platform::hal::Fn::MemAlloc, c.nth);
        } else {
            kalo_sim::fail_nth_alloc(c.nth, "malloc_histogram_lut_mem");
        }
        EXPECT_EQ(set(), QO_ERR_VPC_NO_BUF) << c.message;
        EXPECT_EQ(logged(c.message), 1u) << c.message;
        EXPECT_EQ(logged("user chn id 5 malloc stitch memory failed"), 1u) << c.message;
        EXPECT_EQ(kalo_platform::hal::calls(kalo_platform::hal::Fn::MemFree), c.device_frees) << c.message;
        const vpc_chn_context &x = ctx();
        // The host buffers are part of the cleanup as well, so a failed device allocation must
        // also leave both of their addresses at 0.
        for (uint64_t a : {x.warp_lut_tab, x.middle_pic[0].addr, x.middle_pic[1].addr, x.alpha_table,
                           x.statistical_info, x.gain_info}) {
            EXPECT_EQ(a, 0u) << c.message;
        }
        // Ends the host allocation failure, so that it cannot reach the next pass.
        kalo_sim::disarm_alloc();
    }
    kalo_test::reset_platform();
    EXPECT_EQ(set(), 0u);
    EXPECT_NE(ctx().statistical_info, 0u);
    EXPECT_NE(ctx().gain_info, 0u);
}

TEST_F(RoundviewParam, GetReturnsTheStoredTable) {
    // Two zero weights do not add up to 1, which lets the last check show that weight2 is computed
    // and not stored.
    table[3].weight1 = 0.0f;
    table[3].weight2 = 0.0f;
    para.gain_conf.hist_type = 1;
    ASSERT_EQ(set(), 0u);
    std::vector<qo_roundview_ipm_entry> back(kOutW * kOutH);
    // The caller supplies the size, the length and the destination; the camera size and the gain
    // settings must come back filled in. The zeroed table type selects the ipm form.
    qo_roundview_stitching_para g{};
    g.out_width = kOutW;
    g.out_height = kOutH;
    g.ipm_conf.ipm.ipm_table_len = kOutW * kOutH;
    g.ipm_conf.ipm.ipm_table_address = reinterpret_cast<uint64_t>(back.data());
    g.gain_conf.user_data = 77;
    ASSERT_EQ(QoMpiVpcGetRoundviewStitchParam(kChn, &g), 0u);
    EXPECT_EQ(g.in_width, kInW);
    EXPECT_EQ(g.in_height, kInH);
    EXPECT_EQ(g.gain_conf.hist_type, 1u);
    EXPECT_EQ(g.gain_conf.gain_type, 0u);
    EXPECT_EQ(g.gain_conf.user_data, 77u) << "user data is not returned";
    for (uint32_t i = 0; i < kOutW * kOutH; ++i) {
        SCOPED_TRACE(i);
        const qo_roundview_ipm_entry &e = table[i];
        const qo_roundview_ipm_entry &b = back[i];
        EXPECT_EQ(b.pic1_index, e.pic1_index);
        EXPECT_EQ(b.pic2_index, e.pic2_index);
        // Positions are stored in steps of 1/256 and rounded to the nearest, so the way back may
        // be off by half a step, 1/512.
        EXPECT_NEAR(b.pic1_x, e.pic1_x, 1.0 / 512);
        EXPECT_NEAR(b.pic1_y, e.pic1_y, 1.0 / 512);
        EXPECT_NEAR(b.pic2_x, e.pic2_x, 1.0 / 512);
        EXPECT_NEAR(b.pic2_y, e.pic2_y, 1.0 / 512);
        // Exact comparison works because k/256 is exact in a float. A weight of 1 is stored as 255
        // and comes back as 255/256 = 0.99609375, which leaves 1/256 for weight2.
        const float a = expected_alpha(e.weight1) / 256.0f;
        EXPECT_EQ(b.weight1, a);
        EXPECT_EQ(b.weight2, 1.0f - a) << "weight2 comes back as 1 - weight1";
    }
    // The entry was set with weight2 = 0, but 1 - 0 is returned.
    EXPECT_EQ(back[3].weight2, 1.0f);
}

TEST_F(RoundviewParam, GetRefusals) {
    std::vector<qo_roundview_ipm_entry> back(kOutW * kOutH);
    qo_roundview_stitching_para g{};
    g.ipm_conf.ipm.ipm_table_address = reinterpret_cast<uint64_t>(back.data());
    // Never set: the stored size is 0 x 0.
    g.out_width = kOutW;
    g.out_height = kOutH;
    g.ipm_conf.ipm.ipm_table_len = kOutW * kOutH;
    // The size check comes before the check for an earlier set, so a normal size is refused as a
    // mismatch with 0 x 0.
    EXPECT_EQ(QoMpiVpcGetRoundviewStitchParam(kChn, &g), QO_ERR_VPC_ILLEGAL_PARAM);
    EXPECT_EQ(logged("dest width 16 and height 8 should be equal to 0 * 0"), 1u);
    // A size of 0 x 0 and a length of 0 match the empty state, and only then does the call reach
    // the error for a missing set.
    g.out_width = g.out_height = 0;
    g.ipm_conf.ipm.ipm_table_len = 0;
    EXPECT_EQ(QoMpiVpcGetRoundviewStitchParam(kChn, &g), QO_ERR_VPC_NOT_PERM);
    EXPECT_EQ(logged("qo_mpi_vpc_get_round_view_stitch_param must set first"), 1u);
    ASSERT_EQ(set(), 0u);
    // A known pattern in the destination reveals a refused get that writes anyway; the index is
    // compared with 0x5A5A5A5A after the loop.
    std::memset(back.data(), 0x5A, back.size() * sizeof(back[0]));
    struct {
        const char *what;
        std::function<void(qo_roundview_stitching_para &)> edit;
        uint32_t want;
        const char *message;
    } cases[] = {
        {"size", [](auto &p) { p.out_width = 17; }, QO_ERR_VPC_ILLEGAL_PARAM,
         "dest width 17 and height 8 should be equal to 16 * 8"},
        {"address", [](auto &p) { p.ipm_conf.ipm.ipm_table_address = 0; }, QO_ERR_VPC_NULL_PTR,
         "input ipm_table_address is null"},
        {"length", [](auto &p) { p.ipm_conf.ipm.ipm_table_len = 1; }, QO_ERR_VPC_ILLEGAL_PARAM,
         "ipm_table_len 1 should be equal to 128"},
        {"lut length", [](auto &p) {
             p.stitch_table_type = 1;
             // The packed form would need 256 * 8 + 16 * 8 = 2176 bytes. The type is switched so
             // that this length is the one checked.
             p.ipm_conf.lut.lut_table_len = 1;
         },
         QO_ERR_VPC_ILLEGAL_PARAM, "lut_table_len 1 should be equal to 2176"},
        {"type", [](auto &p) { p.stitch_table_type = 3; }, QO_ERR_VPC_ILLEGAL_PARAM,
         "stitch_table_type don't support,the input type is: 3"},
        {"reserved", [](auto &p) { p.reserved[0] = 1; }, QO_ERR_VPC_ILLEGAL_PARAM,
         "roundview_stitching_para reserved[0] 1 should be 0"},
    };
    for (const auto &c : cases) {
        kalo_platform::slog::clear();
        // Each case starts from a request that would succeed, so the one edit is what causes the
        // refusal.
        qo_roundview_stitching_para p{};
        p.out_width = kOutW;
        p.out_height = kOutH;
        p.ipm_conf.ipm.ipm_table_len = kOutW * kOutH;
        p.ipm_conf.ipm.ipm_table_address = reinterpret_cast<uint64_t>(back.data());
        c.edit(p);
        EXPECT_EQ(QoMpiVpcGetRoundviewStitchParam(kChn, &p), c.want) << c.what;
        EXPECT_EQ(logged(c.message), 1u) << c.what << "\n" << kalo_test::dump_records();
    }
    EXPECT_EQ(back[0].pic1_index, 0x5A5A5A5Au) << "nothing copied";
    EXPECT_EQ(QoMpiVpcGetRoundviewStitchParam(kChn, nullptr), QO_ERR_VPC_NULL_PTR);
    EXPECT_EQ(logged("qo_roundview_stitching_para ptr is null"), 1u);
    EXPECT_EQ(QoMpiVpcGetRoundviewStitchParam(kChn + 1, &g), QO_ERR_VPC_UNEXIST);
    EXPECT_EQ(logged("device id 0 user chn id 6 doesn't exist"), 1u);
}

TEST_F(RoundviewParam, GateRefusesOtherChips) {
    kalo_test::reset_platform();
    kalo_sim::reset();
    // Chip 0 is one of the types the round-view gate refuses, as the matrix in VpcGates shows.
    start_system(0);
    qo_roundview_stitching_para g{};
    EXPECT_EQ(QoMpiVpcSetRoundviewStitchParam(kChn, &para), QO_ERR_VPC_NOT_SUPPORT);
    EXPECT_EQ(QoMpiVpcGetRoundviewStitchParam(kChn, &g), QO_ERR_VPC_NOT_SUPPORT);
    EXPECT_EQ(QoMpiVpcRoundviewStitching(kChn, &pics, &task_id, 0), QO_ERR_VPC_NOT_SUPPORT);
    // The message carries the name of the called function, so this count covers the stitching call
    // and not the set or get before it.
    EXPECT_EQ(logged("QoMpiVpcRoundviewStitching only support rua version2, rua version lite chip"), 1u);
    EXPECT_EQ(ctx().roundview_set, 0u);
}

}  // namespace
