// Borders end to end against the simulated /dev/vpc driver.
#include "vpc_ops_test_util.h"

namespace {

using namespace vpc_ops_test;

using VpcBorder = VpcTest;

// Uses one size for the four sides. The default of 2 is the largest that a reflected border
// accepts. The size comes last, so a caller who sets it must spell out the four colour values too.
make_border_info border_of(uint32_t type, double s0, double s1 = 0, double s2 = 0, double s3 = 0,
                           uint32_t size = 2) {
    make_border_info b{};
    b.top = size;
    b.bottom = size;
    b.left = size;
    b.right = size;
    b.border_type = type;
    b.scalar_value[0] = s0;
    b.scalar_value[1] = s1;
    b.scalar_value[2] = s2;
    b.scalar_value[3] = s3;
    return b;
}

// The border translation as the driver receives it in the copy-make-border
// block: (mode, reflect, colour).
TEST_F(VpcBorder, CopyMakeBorderTranslation) {
    ASSERT_EQ(create(4), 0u);
    struct Row {
        const char *name;
        uint32_t src_fmt;
        make_border_info border;
        uint32_t mode, reflect, colour;
    };
    // The first colour value goes to bits 16 to 23, the second to bits 8 to 15 and the third to
    // the lowest byte: 10, 20, 30 give 0x0A141E. A grey source keeps the first value alone. Types
    // 2 and 3 share mode 2 and differ in the reflect word. Types other than 0 send colour 0
    // whatever the caller passed.
    const Row rows[] = {
        {"constant, 255.9 truncated", 1, border_of(0, 255.9), 0, 0, 0xFF0000},
        {"constant, -0.5 gives 0", 1, border_of(0, -0.5), 0, 0, 0},
        {"constant, three components", 12, border_of(0, 10, 20, 30), 0, 0,
         10 * 65536 + 20 * 256 + 30},
        {"constant, grey source", 0, border_of(0, 10, 20, 30), 0, 0, 10 * 65536},
        {"replicate", 1, border_of(1, 10, 20, 30), 1, 0, 0},
        {"reflect, type 2", 1, border_of(2, 10, 20, 30), 2, 1, 0},
        {"reflect, type 3", 1, border_of(3, 10, 20, 30), 2, 0, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        kalo_sim::clear_log();
        // Format 12 has three bytes per pixel, so its strides become 300 and 312. The other
        // formats used here have a stride equal to the width.
        const uint32_t bpp = row.src_fmt == 12 ? 3 : 1;
        const qo_pic_info src = picture(100, 100, row.src_fmt, 100 * bpp);
        // The output has to hold the source and both borders: 100 + 2 + 2 = 104 in each direction.
        qo_pic_info dest = picture(104, 104, row.src_fmt, 104 * bpp);
        uint32_t task_id = 0;
        ASSERT_EQ(QoMpiVpcCopyMakeBorder(4, &src, &dest, &row.border, &task_id, 3), 0u)
            << kalo_test::dump_records();
        const std::vector<uint8_t> rec = only(kCopyMakeBorder).before;
        EXPECT_EQ(u32_at(rec, 0x00), 7u);
        EXPECT_EQ(u64_at(rec, 0x20), reinterpret_cast<uint64_t>(&dest));
        // The flag stays 0 although a border is sent. For this operation the simulated driver
        // counts a set flag as a violation; the crop-resize variant below needs it.
        EXPECT_EQ(u32_at(rec, 0x3820), 0u);  // border_enable
        for (std::size_t off = 0x3824; off < 0x3834; off += 4) {
            EXPECT_EQ(u32_at(rec, off), 2u);  // top, bottom, left, right
        }
        EXPECT_EQ(u32_at(rec, 0x3834), row.mode);
        EXPECT_EQ(u32_at(rec, 0x3838), row.reflect);
        EXPECT_EQ(u32_at(rec, 0x383c), row.colour);
        EXPECT_EQ(u16_at(rec, 0x1820), 100u);  // resize: the source size
        EXPECT_EQ(QoMpiVpcGetProcessResult(4, task_id, -1), 0u);
    }
}

TEST_F(VpcBorder, CopyMakeBorderRefusals) {
    ASSERT_EQ(create(4), 0u);
    kalo_sim::clear_log();
    struct Row {
        const char *name;
        make_border_info border;
        uint32_t dest_h;
        const char *message;
        // True when the border translates well and the later parameter check refuses it, which
        // adds one more message. False when the translation itself fails.
        bool validator;
    };
    // The four colour values are range-checked for every border type, even where they go unused:
    // 999 in the fourth is refused with type 1. At the low end -0.6 is refused, while -0.5 passes
    // in the test above.
    const Row rows[] = {
        {"256.0", border_of(0, 256.0), 104,
         "scalar value 0 is 256.000000, it should between 0 and 255.", false},
        {"unused fourth component", border_of(1, 10, 20, 30, 999), 104,
         "scalar value 3 is 999.000000", false},
        {"NaN", border_of(3, 1, kNaN), 104, "scalar value 1 is", false},
        {"below -0.5", border_of(0, -0.6), 104, "scalar value 0 is -0.600000", false},
        {"type 4", border_of(4, 1), 104, "border type 4 error, type range should be [0, 3]", false},
        {"reflect with 3 rows", border_of(2, 1, 0, 0, 0, 3), 106,
         "top_filling_size 3 or bottom_filling_size 3 cannot be greater than 2 in reflected border "
         "type",
         true},
        {"output one row short", border_of(1, 1), 103, "dest_pic.high 103 != src_pic.high 100",
         true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        kalo_platform::slog::clear();
        const qo_pic_info src = picture(100, 100, 0);
        // The width grows with the border, 106 for a size of 3, so the reflected row fits its
        // output and fails for the border size alone. The short row has 103 rows where 100 + 2 + 2
        // are needed.
        qo_pic_info dest = picture(100 + 2 * row.border.left, row.dest_h, 0);
        uint32_t task_id = 0;
        EXPECT_EQ(QoMpiVpcCopyMakeBorder(4, &src, &dest, &row.border, &task_id, 3),
                  QO_ERR_VPC_ILLEGAL_PARAM);
        EXPECT_EQ(logged(row.message), 1u) << kalo_test::dump_records();
        EXPECT_EQ(logged("check copy_make_border param failed."), row.validator ? 1u : 0u);
    }
    EXPECT_EQ(vpc_log(kCopyMakeBorder).size(), 0u);
}

TEST_F(VpcBorder, CopyMakeBorderArgumentOrder) {
    const qo_pic_info src = picture(100, 100, 0);
    qo_pic_info dest = picture(104, 104, 0);
    const make_border_info b = border_of(0, 1);
    uint32_t task_id = 0;
    // The log is not cleared between these calls. Each one expects a different message, so a count
    // of one still holds.
    EXPECT_EQ(QoMpiVpcCopyMakeBorder(0, nullptr, nullptr, nullptr, nullptr, 0),
              QO_ERR_VPC_NULL_PTR);
    EXPECT_EQ(logged("source_pic is nullptr"), 1u);
    EXPECT_EQ(QoMpiVpcCopyMakeBorder(0, &src, &dest, nullptr, nullptr, 0), QO_ERR_VPC_NULL_PTR);
    EXPECT_EQ(logged("task_id is nullptr"), 1u);
    EXPECT_EQ(QoMpiVpcCopyMakeBorder(0, &src, &dest, nullptr, &task_id, 0), QO_ERR_VPC_NULL_PTR);
    EXPECT_EQ(logged("make_border_info is nullptr"), 1u);
    // With the arguments in order, the missing channel is what remains to be reported.
    EXPECT_EQ(QoMpiVpcCopyMakeBorder(0, &src, &dest, &b, &task_id, 0), QO_ERR_VPC_UNEXIST);
    EXPECT_EQ(logged("user chn id 0 doesn't exist\n"), 1u);
    EXPECT_EQ(vpc_requests(), 0u);
}

// A region with nearest interpolation, placed at (left, top).
qo_vpc_crop_resize_border_info region(const qo_pic_info &out, qo_vpc_crop_region crop, uint32_t rw,
                                      uint32_t rh, uint32_t top, uint32_t left, uint32_t type,
                                      double s0 = 0, double s1 = 0, double s2 = 0) {
    qo_vpc_crop_resize_border_info e = border_region(out, crop, rw, rh, type, s0, s1, s2);
    e.resize_info.interpolation = 1;
    e.dest_top_offset = top;
    e.dest_left_offset = left;
    return e;
}

TEST_F(VpcBorder, CropResizeMakeBorderRecord) {
    ASSERT_EQ(create(5), 0u);
    kalo_sim::clear_log();
    const qo_pic_info src = picture(1280, 720, 12, 3840);
    // The two regions differ in output format, crop, scale, offsets and border type, so a value
    // written to the wrong region shows. The colour 1, 2, 3 becomes 0x010203.
    qo_vpc_crop_resize_border_info e[2] = {
        region(picture(640, 360, 12, 1920), {10, 20, 600, 300}, 600, 300, 30, 8, 0, 1, 2, 3),
        region(picture(320, 240, 1), {0, 0, 1280, 720}, 300, 200, 4, 6, 1),
    };
    uint32_t task_id = 0;
    ASSERT_EQ(QoMpiVpcCropResizeMakeBorder(5, &src, e, 2, &task_id, 11), 0u)
        << kalo_test::dump_records();
    const std::vector<uint8_t> rec = only(kCropResizeBorder).before;
    EXPECT_EQ(u32_at(rec, 0x00), 12u);
    EXPECT_EQ(u32_at(rec, 0x14), 2u);
    EXPECT_EQ(u32_at(rec, 0x3820), 1u);  // border_enable
    // Columns 0 to 3 are compared as 32-bit words and 4 to 6 as 16-bit ones, matching the widths
    // in the record. Columns 7 and 8 are the paste offsets, 9 the border mode and 10 the colour.
    const uint32_t expect[2][11] = {
        // crop (4), resize (3), paste {left, top}, mode, colour
        {10, 20, 600, 300, 600, 300, 1, 8, 30, 0, 0x010203},
        {0, 0, 1280, 720, 300, 200, 1, 6, 4, 1, 0},
    };
    for (uint32_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        // The record points into the caller's array, whose entries are 104 bytes each, so region 1
        // is at e + 104.
        EXPECT_EQ(u64_at(rec, 0x20 + 8 * i), reinterpret_cast<uint64_t>(&e[0]) + 104 * i);
        for (uint32_t j = 0; j < 4; ++j) {
            EXPECT_EQ(u32_at(rec, 0x820 + 16 * i + 4 * j), expect[i][j]);
        }
        for (uint32_t j = 0; j < 3; ++j) {
            EXPECT_EQ(u16_at(rec, 0x1820 + 6 * i + 2 * j), expect[i][4 + j]);
        }
        EXPECT_EQ(u16_at(rec, 0x1e20 + 6 * i), 1280u);  // second stage: the source size
        EXPECT_EQ(u32_at(rec, 0x2420 + 8 * i), expect[i][7]);
        EXPECT_EQ(u32_at(rec, 0x2424 + 8 * i), expect[i][8]);
        EXPECT_EQ(u32_at(rec, 0x2c20 + 12 * i), expect[i][9]);
        // The reflect word stays 0 for both border types this operation accepts.
        EXPECT_EQ(u32_at(rec, 0x2c24 + 12 * i), 0u);
        EXPECT_EQ(u32_at(rec, 0x2c28 + 12 * i), expect[i][10]);
    }
}

TEST_F(VpcBorder, CropResizeMakeBorderRefusals) {
    ASSERT_EQ(create(5), 0u);
    kalo_sim::clear_log();
    const qo_pic_info src = picture(1280, 720, 1);
    const qo_pic_info out = picture(640, 360, 1);
    uint32_t task_id = 0;
    // A reflected border passes the translation and is refused by the validator.
    qo_vpc_crop_resize_border_info e[2] = {
        region(out, {0, 0, 640, 360}, 640, 360, 0, 0, 0),
        region(out, {0, 0, 640, 360}, 640, 360, 0, 0, 2),
    };
    EXPECT_EQ(QoMpiVpcCropResizeMakeBorder(5, &src, e, 2, &task_id, 0), QO_ERR_VPC_ILLEGAL_PARAM);
    EXPECT_EQ(
        logged("border type is 2, CropResizeMakeBorder only support QO_BORDER_CONSTANT(0) and "
               "QO_BORDER_REPLICATE(1)"),
        1u);
    EXPECT_EQ(logged("user chn id 5 check param failed."), 1u);
    // A colour out of range in the second region.
    kalo_platform::slog::clear();
    // Region 1 now has a valid type and 300 as its second colour value, so the refusal moves from
    // the validator to the translation.
    e[1] = region(out, {0, 0, 640, 360}, 640, 360, 0, 0, 0, 1, 300);
    EXPECT_EQ(QoMpiVpcCropResizeMakeBorder(5, &src, e, 2, &task_id, 0), QO_ERR_VPC_ILLEGAL_PARAM);
    EXPECT_EQ(logged("scalar value 1 is 300.000000"), 1u);
    EXPECT_EQ(logged("config border info failed, ret = a0078003."), 1u);
    EXPECT_EQ(logged("user chn id 5 config crop resize border info failed."), 1u);
    // The count is checked before the created check.
    for (const uint32_t n : {0u, 257u}) {
        kalo_platform::slog::clear();
        // Channel 6 is not created in this test, yet the count is what gets reported. The array
        // has two entries, so the row with 257 also relies on the count being refused before the
        // entries are read.
        EXPECT_EQ(QoMpiVpcCropResizeMakeBorder(6, &src, e, n, &task_id, 0),
                  QO_ERR_VPC_ILLEGAL_PARAM);
        EXPECT_EQ(
            logged("output_count should be in [1, 256], output_count is " + std::to_string(n)), 1u);
    }
    EXPECT_EQ(QoMpiVpcCropResizeMakeBorder(6, &src, e, 1, &task_id, 0), QO_ERR_VPC_UNEXIST);
    EXPECT_EQ(logged("user chn id 6 does not exist.\n"), 1u);
    // A null list is reported ahead of the missing channel too.
    EXPECT_EQ(QoMpiVpcCropResizeMakeBorder(6, &src, nullptr, 1, &task_id, 0), QO_ERR_VPC_NULL_PTR);
    EXPECT_EQ(logged("crop_resize_border_info is nullptr"), 1u);
    EXPECT_EQ(vpc_log(kCropResizeBorder).size(), 0u);
}

// A region whose crop reaches the right edge of a padding candidate makes
// the source padded when it is scaled or converted to RGB-like.
TEST_F(VpcBorder, CropResizeMakeBorderPadding) {
    // 1920 * 1620 is the whole NV12 buffer: 1080 rows of luma and 540 of chroma. The snapshot must
    // cover it because it is compared with the complete source below.
    kalo_sim::vpc::set_source_snapshot(1920 * 1620);
    struct Row {
        const char *name;
        uint32_t chip, left, rw, rh, out_fmt;
        bool padded;
    };
    // A left offset of 918 puts the end of the crop at 1918, the source width; 900 ends it at
    // 1900, short of the edge. An unscaled crop at the edge is padded for output format 12 but not
    // for format 1.
    const Row rows[] = {
        {"unscaled yuv at the edge", 0, 918, 1000, 500, 1, false},
        {"scaled yuv at the edge", 0, 918, 800, 400, 1, true},
        {"scaled on chip 1", 1, 918, 800, 400, 1, true},
        {"scaled on chip 3", 3, 918, 800, 400, 1, false},
        {"rgb short of the edge", 0, 900, 800, 400, 12, false},
        {"rgb at the edge", 0, 918, 1000, 500, 12, true},
    };
    uint32_t chn = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        start_system(row.chip);
        ASSERT_EQ(create(++chn), 0u);
        kalo_sim::clear_log();
        Nv12Source src;
        const std::vector<uint8_t> original = src.bytes;
        // Row bytes rounded up to a multiple of 16: 3 * 1000 = 3000 becomes 3008, and 1000 becomes
        // 1008.
        const uint32_t ws = row.out_fmt == 12 ? 3008 : 1008;
        qo_vpc_crop_resize_border_info e = region(
            picture(1000, 500, row.out_fmt, ws), {0, row.left, 1000, 500}, row.rw, row.rh, 0, 0, 1);
        uint32_t task_id = 0;
        ASSERT_EQ(QoMpiVpcCropResizeMakeBorder(chn, &src.pic, &e, 1, &task_id, -1), 0u)
            << kalo_test::dump_records();
        const std::vector<uint8_t> seen =
            attached(only(kCropResizeBorder), src.pic.picture_address);
        // Padding is written into the caller's own buffer before the request, and it is still
        // there after the call. The driver's copy and the buffer therefore match whether or not
        // the row is padded.
        EXPECT_EQ(seen, src.bytes);
        if (row.padded) {
            EXPECT_TRUE(src.padded(seen));
        } else {
            EXPECT_EQ(src.bytes, original);
        }
    }
}

}  // namespace
