// Histogram, pyramid and LUT remap end to end against the simulated
// /dev/vpc driver.
#include "vpc_ops_test_util.h"

namespace {

using namespace vpc_ops_test;

using VpcHistogram = VpcTest;
using VpcPyramid = VpcTest;
using VpcLutRemap = VpcTest;

// The source is sent re-described as the task's output: the driver reads
// the same bytes in a format of its output path.
TEST_F(VpcHistogram, SourceIsRedescribed) {
    // The copy_* columns are what the driver should find in the second picture record. On chip 0,
    // format 7 at 34x21 becomes format 3 with width stride 48 (34 rounded up to 16) and height
    // stride 22 (made even). On chip 2 the same picture keeps 34 and 21.
    struct Row {
        const char *name;
        uint32_t chip, fmt, w, h, ws;
        uint32_t copy_fmt, copy_ws, copy_hs;
    };
    const Row rows[] = {
        {"packed 4:2:2, chip 0", 0, 7, 34, 21, 80, 3, 48, 22},
        {"packed 4:2:2, chip 2", 2, 7, 34, 21, 68, 3, 34, 21},
        {"4:4:4 semi-planar, chip 1", 1, 5, 100, 20, 112, 11, 304, 20},
        {"4:4:4 semi-planar, chip 3", 3, 6, 100, 20, 100, 11, 300, 20},
        {"4:4:0 semi-planar, chip 0", 0, 1000, 40, 20, 48, 3, 48, 20},
        {"4:2:0 unchanged", 0, 1, 40, 20, 48, 1, 48, 20},
        {"rgb unchanged", 2, 12, 40, 20, 120, 12, 120, 20},
    };
    uint32_t chn = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        start_system(row.chip);
        ASSERT_EQ(create(++chn), 0u);
        kalo_sim::clear_log();
        // The caller's stride differs from the expected copy stride in the converted rows, for
        // example 112 against 304. For format 5 on chip 1 the new one is 100 * 3 = 300 rounded up
        // to 304; format 6 on chip 3 stays at 300.
        const qo_pic_info src = picture(row.w, row.h, row.fmt, row.ws);
        uint8_t hist[64] = {};
        uint32_t task_id = 0;
        ASSERT_EQ(QoMpiVpcCalcHist(chn, &src, hist, &task_id, 5), 0u) << kalo_test::dump_records();
        const kalo_sim::Entry e = only(kCalcHist);
        const std::vector<uint8_t> &rec = e.before;
        EXPECT_EQ(u32_at(rec, 0x00), 10u);
        EXPECT_EQ(u64_at(rec, 0x18), reinterpret_cast<uint64_t>(&src));
        EXPECT_EQ(u32_at(rec, 0x3960), 1u);  // hist_enable
        EXPECT_EQ(u64_at(rec, 0x3968), reinterpret_cast<uint64_t>(hist));
        // Offset 0x20 is where the other operations place their destination picture. Here it must
        // point to a separate record, since rewriting the caller's would be visible after the
        // call.
        const uint64_t copy_addr = u64_at(rec, 0x20);
        EXPECT_NE(copy_addr, reinterpret_cast<uint64_t>(&src));
        // Reads the description from the bytes the simulator stored with the request, not through
        // the pointer, which need not be valid once the call has returned.
        const std::vector<uint8_t> copy = attached(e, copy_addr);
        ASSERT_EQ(copy.size(), 32u);
        // Address and buffer size are taken over unchanged, so both descriptions refer to the same
        // pixels. Only format and strides may differ.
        EXPECT_EQ(u64_at(copy, 0), src.picture_address);
        EXPECT_EQ(u32_at(copy, 8), src.picture_buf_size);
        EXPECT_EQ(u32_at(copy, 12), row.w);
        EXPECT_EQ(u32_at(copy, 16), row.h);
        EXPECT_EQ(u32_at(copy, 20), row.copy_ws);
        EXPECT_EQ(u32_at(copy, 24), row.copy_hs);
        EXPECT_EQ(u32_at(copy, 28), row.copy_fmt);
        // The caller's record is not written.
        EXPECT_EQ(src.picture_format, row.fmt);
        EXPECT_EQ(src.picture_width_stride, row.ws);
    }
}

// Refusals are triggered one stage at a time: format, validator, null pointer, channel, chip type.
// Later calls deliberately keep an earlier fault in place to show which check wins.
TEST_F(VpcHistogram, Refusals) {
    ASSERT_EQ(create(2), 0u);
    kalo_sim::clear_log();
    uint8_t hist[64] = {};
    uint32_t task_id = 0;
    // The two values lie just outside the accepted range 0 to 13 and away from 1000 and 1001.
    for (const uint32_t fmt : {14u, 17u}) {
        kalo_platform::slog::clear();
        const qo_pic_info src = picture(40, 20, fmt, 160);
        EXPECT_EQ(QoMpiVpcCalcHist(2, &src, hist, &task_id, 0), QO_ERR_VPC_ILLEGAL_PARAM);
        EXPECT_EQ(logged("input format " + std::to_string(fmt) +
                         " is not supported.It should be [0, 13], [1000, 1001]"),
                  1u);
        // The format check returns before the validator runs, so the validator's own message must
        // be absent.
        EXPECT_EQ(logged("check histogram param failed."), 0u);
    }
    // Format 0 passes the format check, so this 8-pixel-wide picture gets as far as the validator
    // and is refused there.
    const qo_pic_info small = picture(8, 20, 0, 16);
    EXPECT_EQ(QoMpiVpcCalcHist(2, &small, hist, &task_id, 0), QO_ERR_VPC_ILLEGAL_PARAM);
    EXPECT_EQ(logged("check histogram param failed."), 1u);
    // The picture is still the invalid one. Getting the null-pointer code shows that pointers are
    // checked before the picture is validated, and the call for channel 3 below shows the same for
    // the channel.
    EXPECT_EQ(QoMpiVpcCalcHist(2, &small, nullptr, &task_id, 0), QO_ERR_VPC_NULL_PTR);
    EXPECT_EQ(logged("histConfig is nullptr"), 1u);
    EXPECT_EQ(QoMpiVpcCalcHist(3, &small, hist, &task_id, 0), QO_ERR_VPC_UNEXIST);
    EXPECT_EQ(logged("user chn id 3 doesn't exist\n"), 1u);
    // From here on the chip type cannot be read. The picture that follows is well formed, so the
    // missing chip type is what stops the call, and it comes back with a SYS code, not a VPC one.
    start_system(kChipUnset);
    const qo_pic_info src = picture(40, 20, 0, 48);
    EXPECT_EQ(QoMpiVpcCalcHist(2, &src, hist, &task_id, 0), QO_ERR_SYS_SYS_NOT_READY);
    EXPECT_EQ(logged("user chn id 2 get chip type failed."), 1u);
    EXPECT_EQ(vpc_log(kCalcHist).size(), 0u);
}

// Level k is the source divided by 2^(k+1), rounded up.
struct Levels {
    // Tests alter the source and individual levels in place to create faults, and must restore
    // them before expecting a later call to succeed.
    qo_pic_info src;
    // Passed to the library as a plain array through data(). The request keeps the addresses of
    // these elements, so the vector must not grow while a request refers to them.
    std::vector<qo_pic_info> levels;
    Levels(uint32_t w, uint32_t h, uint32_t n) : src(picture(w, h, 0)) {
        for (uint32_t k = 0; k < n; ++k) {
            // The divisor is 2, 4, 8, 16 for k = 0 to 3. Adding f - 1 before dividing rounds up:
            // 1001 at k = 2 gives (1001 + 7) / 8 = 126.
            const uint32_t f = 2u << k;
            const uint32_t lw = (w + f - 1) / f;
            const uint32_t lh = (h + f - 1) / f;
            qo_pic_info p = picture(lw, lh, 0);
            // Every level gets its own address, and a buffer size offset by k, so that swapped or
            // repeated entries in the record show up.
            p.picture_address = kFakeAddress + 0x100000 * (k + 1);
            p.picture_buf_size = lw * lh + k;
            levels.push_back(p);
        }
    }
};

// Sends four levels with no kernel and checks both forms in which they reach the driver: values
// unpacked into parallel arrays, and pointers to the caller's records.
TEST_F(VpcPyramid, RecordCarriesTheLevels) {
    ASSERT_EQ(create(1), 0u);
    kalo_sim::clear_log();
    Levels l(320, 192, 4);
    make_border_info border{};
    border.border_type = 1;
    border.scalar_value[0] = 300.7;  // a replicated border takes any value
    uint32_t task_id = 0;
    // A null kernel selects the built-in one. Its 25 weights add up to 256, so the divisor 256
    // keeps the overall brightness.
    ASSERT_EQ(QoMpiVpcPyrDown(1, &l.src, l.levels.data(), 4, nullptr, 256, &border, &task_id, 9),
              0u)
        << kalo_test::dump_records();
    EXPECT_EQ(logged("filter is NULl, default gaussian filter will be used", 2), 1u);
    const std::vector<uint8_t> rec = only(kPyramid).before;
    EXPECT_EQ(u32_at(rec, 0x00), 9u);
    EXPECT_EQ(u32_at(rec, 0x10), 9u);
    EXPECT_EQ(u32_at(rec, 0x14), 1u);
    EXPECT_EQ(u64_at(rec, 0x18), reinterpret_cast<uint64_t>(&l.src));
    EXPECT_EQ(u64_at(rec, 0x20), 0u);  // no output picture
    EXPECT_EQ(u32_at(rec, 0x3844), 5u);
    // The expected default is the product of 1 4 6 4 1 with itself, which gives 36 in the centre.
    const uint8_t binomial[25] = {1,  4, 6, 4,  1,  4,  16, 24, 16, 4, 6, 24, 36,
                                  24, 6, 4, 16, 24, 16, 4,  1,  4,  6, 4, 1};
    EXPECT_EQ(std::memcmp(rec.data() + 0x384c, binomial, 25), 0);
    EXPECT_EQ(u32_at(rec, 0x3868), 256u);
    // The divisor is also sent as a shift count: 256 is 2 to the power of 8.
    EXPECT_EQ(rec[0x386c], 8u);
    EXPECT_EQ(rec[0x3870], 1u);
    EXPECT_EQ(rec[0x3871], 1u);
    // 300.7 loses its fraction and then keeps the low eight bits, 300 - 256 = 44, stored in two
    // neighbouring bytes.
    EXPECT_EQ(rec[0x3872], 300u & 255u);
    EXPECT_EQ(rec[0x3873], 300u & 255u);
    // The arrays have five slots, and slot 0 stays zero, so level j - 1 of the caller lands in
    // slot j. Five 8-byte addresses from 0x38b0 end at 0x38d8, where the sizes start.
    for (uint32_t j = 0; j <= 4; ++j) {
        SCOPED_TRACE(j);
        const qo_pic_info *p = j == 0 ? nullptr : &l.levels[j - 1];
        EXPECT_EQ(u64_at(rec, 0x38b0 + 8 * j), p ? p->picture_address : 0u);
        EXPECT_EQ(u32_at(rec, 0x38d8 + 4 * j), p ? p->picture_buf_size : 0u);
        EXPECT_EQ(u32_at(rec, 0x38ec + 4 * j), p ? p->picture_width : 0u);
        EXPECT_EQ(u32_at(rec, 0x3900 + 4 * j), p ? p->picture_width_stride : 0u);
        EXPECT_EQ(u32_at(rec, 0x3914 + 4 * j), p ? p->picture_height : 0u);
        EXPECT_EQ(u32_at(rec, 0x3928 + 4 * j), p ? p->picture_height_stride : 0u);
    }
    for (uint32_t k = 0; k < 4; ++k) {
        // Unlike the arrays above, these four pointers start at slot 0 and have no empty first
        // entry.
        EXPECT_EQ(u64_at(rec, 0x3940 + 8 * k), reinterpret_cast<uint64_t>(&l.levels[k]));
    }
    EXPECT_EQ(QoMpiVpcGetProcessResult(1, task_id, -1), 0u);
}

TEST_F(VpcPyramid, KernelDivisorAndBorder) {
    ASSERT_EQ(create(1), 0u);
    Levels l(1001, 601, 3);
    // Confirms the rounding in Levels with sizes that do not divide evenly: 1001 / 8 goes up to
    // 126 and 601 / 8 to 76.
    EXPECT_EQ(l.levels[2].picture_width, 126u);
    EXPECT_EQ(l.levels[2].picture_height, 76u);
    uint8_t kernel[25];
    for (uint8_t i = 0; i < 25; ++i) {
        // The values 1 to 25 are all different, so a transposed or shifted copy of the kernel
        // fails the comparison.
        kernel[i] = static_cast<uint8_t>(i + 1);
    }
    struct Row {
        const char *name;
        uint16_t divisor;
        uint32_t type;
        double value;
        uint32_t result;
        // The shift is the exponent of the divisor, 0 for 1 and 15 for 32768. value_byte is the
        // low byte of the border value after its fraction is dropped.
        uint8_t shift, value_byte;
        const char *message;
    };
    const Row rows[] = {
        {"divisor 1", 1, 0, 0, 0, 0, 0, nullptr},
        {"divisor 32768", 32768, 0, 0, 0, 15, 0, nullptr},
        {"divisor 3", 3, 0, 0, QO_ERR_VPC_ILLEGAL_PARAM, 0, 0,
         "divisor 3 must be between [1, 65535] and power of 2."},
        {"divisor 0", 0, 0, 0, QO_ERR_VPC_ILLEGAL_PARAM, 0, 0, "divisor 0 must be between"},
        {"constant 255.9", 16, 0, 255.9, 0, 4, 255, nullptr},
        {"constant -0.4", 16, 0, -0.4, 0, 4, 0, nullptr},
        {"constant 256", 16, 0, 256.0, QO_ERR_VPC_ILLEGAL_PARAM, 0, 0,
         "pyramid scalar value is 256.000000, it should between [0, 255]"},
        {"constant NaN", 16, 0, kNaN, QO_ERR_VPC_ILLEGAL_PARAM, 0, 0, "pyramid scalar value is"},
        {"reflect takes any value", 16, 2, 1000.2, 0, 4, 1000 & 255, nullptr},
        {"reflect with no integer value", 16, 2, kNaN, 0, 4, 0, nullptr},
        {"type 3", 16, 3, 0, QO_ERR_VPC_ILLEGAL_PARAM, 0, 0,
         "border type 3 is not supported, please use [0, 2] to pass param."},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        kalo_sim::clear_log();
        kalo_platform::slog::clear();
        make_border_info border{};
        border.border_type = row.type;
        // For a constant border (type 0), 255.9 is accepted as 255 and -0.4 as 0, but 256.0 and
        // NaN are refused. For type 2 the range does not matter: 1000.2 becomes 1000 & 255 = 232,
        // and NaN becomes 0.
        border.scalar_value[0] = row.value;
        uint32_t task_id = 0;
        EXPECT_EQ(QoMpiVpcPyrDown(1, &l.src, l.levels.data(), 3, kernel, row.divisor, &border,
                                  &task_id, 0),
                  row.result)
            << kalo_test::dump_records();
        // A refused row has no request to inspect, so the loop moves on before only() is called.
        if (row.result != 0) {
            EXPECT_EQ(logged(row.message), 1u) << kalo_test::dump_records();
            EXPECT_EQ(vpc_log(kPyramid).size(), 0u);
            continue;
        }
        const std::vector<uint8_t> rec = only(kPyramid).before;
        EXPECT_EQ(std::memcmp(rec.data() + 0x384c, kernel, 25), 0);
        EXPECT_EQ(u32_at(rec, 0x3868), row.divisor);
        EXPECT_EQ(rec[0x386c], row.shift);
        EXPECT_EQ(rec[0x3870], row.type);
        EXPECT_EQ(rec[0x3872], row.value_byte);
        EXPECT_EQ(rec[0x3873], row.value_byte);
        // The notice about the default kernel must not appear, because this row supplied its own.
        EXPECT_EQ(logged("filter is NULl"), 0u);
    }
}

TEST_F(VpcPyramid, Refusals) {
    ASSERT_EQ(create(1), 0u);
    kalo_sim::clear_log();
    Levels l(1001, 601, 4);
    make_border_info border{};
    uint32_t task_id = 0;
    // Five is more than the four records in l.levels, so the count has to be refused before the
    // array is read.
    for (const uint32_t n : {0u, 5u}) {
        EXPECT_EQ(QoMpiVpcPyrDown(1, &l.src, l.levels.data(), n, nullptr, 1, &border, &task_id, 0),
                  QO_ERR_VPC_ILLEGAL_PARAM);
        EXPECT_EQ(logged("filter_level " + std::to_string(n) + " must be between 1 and 4."), 1u);
    }
    // A level one pixel off is refused by the validator.
    l.levels[1].picture_width -= 1;
    EXPECT_EQ(QoMpiVpcPyrDown(1, &l.src, l.levels.data(), 3, nullptr, 1, &border, &task_id, 0),
              QO_ERR_VPC_ILLEGAL_PARAM);
    EXPECT_EQ(logged("level_2: width should be 251, height should be 151"), 1u);
    EXPECT_EQ(logged("check pyramid param failed."), 1u);
    // Only a grey source.
    l.levels[1].picture_width += 1;
    l.src.picture_format = 5;
    EXPECT_EQ(QoMpiVpcPyrDown(1, &l.src, l.levels.data(), 3, nullptr, 1, &border, &task_id, 0),
              QO_ERR_VPC_ILLEGAL_PARAM);
    EXPECT_EQ(logged("pyramid only support format 0 now. Input format is 5"), 1u);
    l.src.picture_format = 0;
    // The caller's kernel goes through the checked copy; the default one
    // is not copied from the caller and cannot fail.
    const uint8_t kernel[25] = {2};
    // Makes the first memcpy_s call fail with 34. The same number has to show up in the log, and
    // the caller sees QO_ERR_VPC_BAD_ADDR.
    kalo_platform::c_sec::fail_nth(kalo_platform::c_sec::Fn::memcpy_s, 1, 34);
    EXPECT_EQ(QoMpiVpcPyrDown(1, &l.src, l.levels.data(), 3, kernel, 1, &border, &task_id, 0),
              QO_ERR_VPC_BAD_ADDR);
    EXPECT_EQ(logged("memcpy filter5x5 fail. Ret = 34"), 1u);
    EXPECT_EQ(vpc_log(kPyramid).size(), 0u);
    // Starts a count of memcpy_s calls. The next request succeeds with the built-in kernel, and
    // the count must still be 0 afterwards.
    kalo_platform::c_sec::count_calls(kalo_platform::c_sec::Fn::memcpy_s);
    EXPECT_EQ(QoMpiVpcPyrDown(1, &l.src, l.levels.data(), 3, nullptr, 1, &border, &task_id, 0),
              0u);
    EXPECT_EQ(kalo_platform::c_sec::calls(kalo_platform::c_sec::Fn::memcpy_s), 0u);
    // Entry 12 is the centre of the 5x5 kernel, and 36 is its default weight, not a zero left by
    // the caller's {2}.
    EXPECT_EQ(only(kPyramid).before[0x384c + 12], 36u);
    // Still one in total: the message from the injected failure, with none added by the successful
    // call.
    EXPECT_EQ(logged("memcpy filter5x5 fail"), 1u);
    // One request has gone through by now. It is removed so that the closing check can demand an
    // empty log again.
    kalo_sim::clear_log();
    // Pointers in order, then the created check, then the level count.
    EXPECT_EQ(QoMpiVpcPyrDown(1, &l.src, nullptr, 3, nullptr, 1, nullptr, nullptr, 0),
              QO_ERR_VPC_NULL_PTR);
    EXPECT_EQ(logged("dest_pic is nullptr"), 1u);
    EXPECT_EQ(QoMpiVpcPyrDown(1, &l.src, l.levels.data(), 3, nullptr, 1, nullptr, &task_id, 0),
              QO_ERR_VPC_NULL_PTR);
    EXPECT_EQ(logged("make_border_info is nullptr"), 1u);
    // Two faults at once, an uncreated channel and a level count of 0. The channel error must be
    // the one returned.
    EXPECT_EQ(QoMpiVpcPyrDown(2, &l.src, l.levels.data(), 0, nullptr, 1, &border, &task_id, 0),
              QO_ERR_VPC_UNEXIST);
    EXPECT_EQ(vpc_log(kPyramid).size(), 0u);
}

TEST_F(VpcLutRemap, TablesReachTheDriver) {
    ASSERT_EQ(create(7), 0u);
    kalo_sim::clear_log();
    uint8_t lut[768];
    for (std::size_t i = 0; i < sizeof(lut); ++i) {
        // Unsigned arithmetic may wrap here and the cast keeps the low byte: entry 0 is 255, entry
        // 1 is 248, and entry 37 wraps to 252.
        lut[i] = static_cast<uint8_t>(255 - i * 7);
    }
    const qo_pic_info src = picture(640, 480, 12, 1920);
    qo_pic_info dest = picture(640, 480, 12, 1920);
    uint32_t task_id = 0;
    ASSERT_EQ(QoMpiVpcEqualizeHist(7, &src, &dest, lut, &task_id, 21), 0u)
        << kalo_test::dump_records();
    const std::vector<uint8_t> rec = only(kLutRemap).before;
    EXPECT_EQ(u32_at(rec, 0x00), 11u);
    EXPECT_EQ(u32_at(rec, 0x10), 21u);
    EXPECT_EQ(u64_at(rec, 0x20), reinterpret_cast<uint64_t>(&dest));
    EXPECT_EQ(u32_at(rec, 0x3970), 1u);
    // All 768 table bytes are embedded in the record itself, after an enable word, whereas a
    // histogram passes just the address of the caller's buffer.
    EXPECT_EQ(std::memcmp(rec.data() + 0x3974, lut, sizeof(lut)), 0);
    EXPECT_EQ(u16_at(rec, 0x1820), 640u);
    EXPECT_EQ(QoMpiVpcGetProcessResult(7, task_id, -1), 0u);
}

// Every row breaks one rule on matching pictures, and each refusal logs the specific reason plus a
// general line naming the channel.
TEST_F(VpcLutRemap, PictureRules) {
    ASSERT_EQ(create(7), 0u);
    kalo_sim::clear_log();
    const uint8_t lut[768] = {};
    struct Row {
        const char *name;
        qo_pic_info src, dest;
        const char *message;
    };
    const Row rows[] = {
        {"formats differ", picture(64, 64, 1), picture(64, 64, 2),
         "input format (1) should be equal to output format(2)."},
        {"4:4:4 semi-planar", picture(64, 64, 6), picture(64, 64, 6),
         "the format (6) is not supported. It should be [0, 4], [11, 13]"},
        {"4-byte format", picture(64, 64, 16, 256), picture(64, 64, 16, 256),
         "the format (16) is not supported."},
        {"heights differ", picture(64, 64, 12, 192), picture(64, 66, 12, 192),
         "input high (64) should be equal to output high(66)."},
        {"widths differ", picture(64, 64, 12, 192), picture(66, 64, 12, 198),
         "input width (64) should be equal to output width(66)."},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        kalo_platform::slog::clear();
        // The rows are const while the call takes a writable destination, so it works on a copy.
        qo_pic_info dest = row.dest;
        uint32_t task_id = 0;
        EXPECT_EQ(QoMpiVpcEqualizeHist(7, &row.src, &dest, lut, &task_id, 0),
                  QO_ERR_VPC_ILLEGAL_PARAM);
        EXPECT_EQ(logged(row.message), 1u) << kalo_test::dump_records();
        EXPECT_EQ(logged("user chn id 7 check vpc lut failed"), 1u);
    }
    // The validator runs after these rules.
    kalo_platform::slog::clear();
    // Format and size agree, so the rules above pass. The stride 100 is below the 64 * 3 = 192
    // that a row needs, which leaves the refusal to the validator.
    const qo_pic_info src = picture(64, 64, 12, 100);
    qo_pic_info dest = picture(64, 64, 12, 192);
    uint32_t task_id = 0;
    EXPECT_EQ(QoMpiVpcEqualizeHist(7, &src, &dest, lut, &task_id, 0), QO_ERR_VPC_ILLEGAL_PARAM);
    EXPECT_EQ(logged("check lut_remap param failed."), 1u);
    // The table copy.
    kalo_platform::c_sec::fail_nth(kalo_platform::c_sec::Fn::memcpy_s, 1, 5);
    EXPECT_EQ(QoMpiVpcEqualizeHist(7, &dest, &dest, lut, &task_id, 0), QO_ERR_VPC_NO_MEM);
    EXPECT_EQ(logged("userChn 7 memcpy failed. Ret = 5"), 1u);
    // Pointers in order.
    EXPECT_EQ(QoMpiVpcEqualizeHist(7, &src, nullptr, nullptr, &task_id, 0), QO_ERR_VPC_NULL_PTR);
    EXPECT_EQ(logged("lut_info is nullptr"), 1u);
    // The source still has its bad stride, so this also shows that the channel check precedes
    // validation.
    EXPECT_EQ(QoMpiVpcEqualizeHist(8, &src, &dest, lut, &task_id, 0), QO_ERR_VPC_UNEXIST);
    EXPECT_EQ(vpc_log(kLutRemap).size(), 0u);
}

}  // namespace
