// The task validator on hand-built records.
#include <memory>

#include "vpc_test_util.h"

namespace {

using namespace vpc_test;

// Feeds task records straight to vpc_check_task_param and compares the return code with the error
// text it logs. Record builds a consistent task, Pyramid adds the level pictures, and a test then
// spoils single fields. The validator stops at its first failure, so the number of level 3
// messages shows which rule fired and that no later one did. Tests that count messages over
// several cases clear the log between them.
constexpr uint32_t kBad = QO_ERR_VPC_ILLEGAL_PARAM;

// A record of one func_type with a source and up to four outputs, each
// cropping the whole source and scaled to its output's size.
struct Record {
    // cmd holds the addresses of these pictures, so a Record has to stay where it was built; a
    // moved one would still point into the old object.
    qo_pic_info src;
    qo_pic_info out[4];
    qo_pic_info level[4];
    uint32_t task_id = 0;
    std::unique_ptr<vpc_task_cmd> cmd = std::make_unique<vpc_task_cmd>();

    // outputs may be 4 at most, the number of slots in out.
    Record(uint32_t func, const qo_pic_info &source, const qo_pic_info &output, uint32_t outputs = 1)
        : src(source) {
        cmd->func_type = func;
        cmd->task_id = reinterpret_cast<uint64_t>(&task_id);
        cmd->output_count = outputs;
        cmd->source_pic = reinterpret_cast<uint64_t>(&src);
        vpc_init_task_cmd(cmd.get(), src.picture_width, src.picture_height, outputs);
        for (uint32_t i = 0; i < outputs; ++i) {
            out[i] = output;
            cmd->dest_pic[i] = reinterpret_cast<uint64_t>(&out[i]);
            // Resize sizes are 16-bit, so output sizes must stay below 65536. They equal the
            // output because the crop-resize check demands that match.
            cmd->resize_info[i] = {static_cast<uint16_t>(output.picture_width),
                                   static_cast<uint16_t>(output.picture_height), 0};
        }
    }
    // The region stores top before left, the reverse of the argument order here.
    void crop(uint32_t i, uint32_t left, uint32_t top, uint32_t w, uint32_t h) { cmd->crop_region[i] = {top, left, w, h}; }
    uint32_t check() const { return vpc_check_task_param(cmd.get()); }
};

class VpcTaskValidator : public VpcTest {};

TEST_F(VpcTaskValidator, AcceptsAWholeSourceCropResize) {
    Record r(VPC_FUNC_CROP_RESIZE, picture(1920, 1080, 1), picture(640, 360, 1), 3);
    EXPECT_EQ(r.check(), 0u) << kalo_test::dump_records();
    EXPECT_EQ(kalo_test::count_level(3), 0u);
}

TEST_F(VpcTaskValidator, CropRulesInOrder) {
    struct Row {
        uint32_t left, top, w, h;
        const char *message;  // null: accepted
    };
    // Several rows break more than one rule, which pins the order. Width 101 also fails the offset
    // sum, 0 + 101 > 100, but only the plain width message may appear; a start of 100 with width 0
    // is reported for its start, not for being under 10. The last row is the smallest crop in the
    // far corner: 90 + 10 and 94 + 6 both reach exactly 100.
    const Row rows[] = {
        {0, 0, 101, 50, "crop width 101 cannot be greater than input width 100"},
        {0, 0, 100, 101, "crop height 101 cannot be greater than input height 100"},
        {100, 0, 0, 50, "crop start x 100 should be smaller than input width 100"},
        {0, 100, 50, 0, "crop start y 100 should be smaller than input height 100"},
        {50, 0, 51, 50, "crop left offset 50 + crop real width 51 can't be greater than input width 100"},
        {0, 50, 50, 51, "crop top offset 50 + crop real height 51 can't be greater than input height 100"},
        {0, 0, 9, 50, "crop real width 9 is smaller than 10"},
        {0, 0, 50, 5, "crop real height 5 is smaller than 6"},
        {50, 50, 50, 50, nullptr},
        {90, 94, 10, 6, nullptr},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.message != nullptr ? row.message : "accepted");
        kalo_platform::slog::clear();
        Record r(VPC_FUNC_CROP_RESIZE, picture(100, 100, 0), picture(10, 6, 0));
        r.crop(0, row.left, row.top, row.w, row.h);
        EXPECT_EQ(r.check(), row.message != nullptr ? kBad : 0u);
        if (row.message != nullptr) {
            EXPECT_EQ(logged(row.message, 3), 1u) << kalo_test::dump_records();
            EXPECT_EQ(logged("check output pic[0] crop failed.", 3), 1u);
            // One message names the broken rule, the other the output it belongs to.
            EXPECT_EQ(kalo_test::count_level(3), 2u);
        }
    }
}

TEST_F(VpcTaskValidator, CropMustMatchItsOutputResizeToo) {
    // A plain crop cannot scale, so 500 cropped rows do not fit an output of 502.
    Record crop(VPC_FUNC_CROP, picture(1920, 1080, 1), picture(1000, 502, 1));
    crop.crop(0, 0, 0, 1000, 500);
    crop.cmd->resize_info[0] = {1000, 500, 0};
    EXPECT_EQ(crop.check(), kBad);
    EXPECT_EQ(logged("crop real height(500) is not equal to dest pic height(502)"), 1u);
    EXPECT_EQ(logged("check output pic[0] crop special failed."), 1u);

    // The same crop passes here, because the constructor set the resize to 1000 x 502 and scaling
    // covers the difference.
    Record crop_resize(VPC_FUNC_CROP_RESIZE, picture(1920, 1080, 1), picture(1000, 502, 1));
    crop_resize.crop(0, 0, 0, 1000, 500);
    EXPECT_EQ(crop_resize.check(), 0u);
    crop_resize.cmd->resize_info[0] = {1000, 500, 0};
    EXPECT_EQ(crop_resize.check(), kBad);
    EXPECT_EQ(logged("resize height 500 should be equal to output height 502"), 1u);
    EXPECT_EQ(logged("check output pic[0] resize special failed."), 1u);
}

TEST_F(VpcTaskValidator, GreySourceNeedsGreyOutputOnGroupA) {
    for (const uint32_t chip : {0u, 1u, 2u}) {
        SCOPED_TRACE(chip);
        // Restarting for each chip type also empties the log, so the counts of one pass do not
        // leak into the next.
        start_system(chip);
        Record r(VPC_FUNC_CROP_RESIZE, picture(1920, 1080, 0), picture(640, 360, 1));
        if (chip == 2) {
            EXPECT_EQ(r.check(), 0u) << kalo_test::dump_records();
        } else {
            EXPECT_EQ(r.check(), kBad);
            EXPECT_EQ(logged("when src format is 0, dest format should be the same. Dest format is 1"), 1u);
            EXPECT_EQ(logged("check output pic[0] format failed."), 1u);
        }
    }
}

TEST_F(VpcTaskValidator, CopyMakeBorderBlock) {
    struct Row {
        uint32_t mode, top, bottom, left, right, out_w, out_h;
        const char *message;
    };
    // Mode 2 limits each side to 2, while mode 0 allows up to 4095. Output size must equal source
    // plus both paddings: 100 + 2 + 2 = 104 passes and 105 fails; in the mode 1 row 100 + 1 + 2 =
    // 103, not 104. The first row's height of 100 does not fit its top of 3 either, but the
    // padding limit is reported first. With all paddings zero the sum is not applied, so 200 x 200
    // passes.
    const Row rows[] = {
        {2, 3, 0, 0, 0, 103, 100, "top_filling_size 3 or bottom_filling_size 0 cannot be greater than 2"},
        {2, 0, 0, 0, 3, 103, 100, "left_filling_size 0 or right_filling_size 3 can't be greater than 2"},
        {0, 4096, 0, 0, 0, 100, 100, "cannot be greater than 4095 in const or replicate mode"},
        {2, 2, 2, 2, 2, 104, 104, nullptr},
        {2, 2, 2, 2, 2, 104, 105, "dest_pic.high 105 != src_pic.high 100 + top_padding_size 2"},
        {1, 0, 0, 1, 2, 104, 100, "dest_pic.width 104 != src_pic.width 100 + left_padding_size 1"},
        {0, 0, 0, 0, 0, 200, 200, nullptr},  // no block: any larger output
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.message != nullptr ? row.message : "accepted");
        kalo_platform::slog::clear();
        Record r(VPC_FUNC_COPY_MAKE_BORDER, picture(100, 100, 0), picture(row.out_w, row.out_h, 0));
        // The constructor set this to the output size; the border goes round an unscaled picture,
        // so it returns to the source size.
        r.cmd->resize_info[0] = {100, 100, 0};
        r.cmd->mode = row.mode;
        r.cmd->top = row.top;
        r.cmd->bottom = row.bottom;
        r.cmd->left = row.left;
        r.cmd->right = row.right;
        EXPECT_EQ(r.check(), row.message != nullptr ? kBad : 0u) << kalo_test::dump_records();
        if (row.message != nullptr) {
            EXPECT_EQ(logged(row.message, 3), 1u) << kalo_test::dump_records();
            EXPECT_EQ(logged("check padding failed, ret = a0078003.", 3), 1u);
        }
    }
}

// Levels halve and round up: 1001 x 601 gives 501 x 301, 251 x 151 and 126 x 76. levels may be 4
// at most, the size of the level array.
struct Pyramid {
    Record r;
    explicit Pyramid(uint32_t w, uint32_t h, uint32_t levels) : r(VPC_FUNC_PYRAMID, picture(w, h, 0), picture(w, h, 0)) {
        // The count includes the base picture, hence one more than the levels.
        r.cmd->pyramid_pic_num = levels + 1;
        uint32_t lw = w, lh = h;
        for (uint32_t k = 0; k < levels; ++k) {
            lw = (lw + 1) / 2;
            lh = (lh + 1) / 2;
            r.level[k] = picture(lw, lh, 0);
            r.cmd->level_pic[k] = reinterpret_cast<uint64_t>(&r.level[k]);
        }
    }
};

TEST_F(VpcTaskValidator, PyramidLevels) {
    Pyramid ok(1001, 601, 3);
    EXPECT_EQ(ok.r.level[0].picture_width, 501u);
    EXPECT_EQ(ok.r.level[2].picture_width, 126u);
    EXPECT_EQ(ok.r.level[2].picture_height, 76u);
    EXPECT_EQ(ok.r.check(), 0u) << kalo_test::dump_records();

    Pyramid off(1001, 601, 3);
    // Index 1 is level_2 in the message. The stride grows along with the width, since a stride of
    // 251 under a width of 252 would break the stride rule instead.
    off.r.level[1].picture_width = 252;
    off.r.level[1].picture_width_stride = 252;
    EXPECT_EQ(off.r.check(), kBad);
    EXPECT_EQ(logged("width and height must be 1/2,1/4,1/8,1/16 between src pic and dest pic"), 1u);
    EXPECT_EQ(logged("level_2: width should be 251, height should be 151"), 1u);
    EXPECT_EQ(kalo_test::count_level(3), 2u);

    // A level format without a size rule must still hold ws x hs bytes.
    kalo_platform::slog::clear();
    Pyramid unlisted(1001, 601, 3);
    unlisted.r.level[0].picture_format = 18;
    unlisted.r.level[0].picture_buf_size = 0;
    EXPECT_EQ(unlisted.r.check(), kBad);
    EXPECT_EQ(logged("buffer size(0) is smaller than need buffer size(150801) when format is 18"), 1u);
    EXPECT_EQ(logged("check pyramid out buffer[0] failed"), 1u);
    // Exactly 501 x 301 = 150801 bytes is enough; the bound is inclusive.
    unlisted.r.level[0].picture_buf_size = 501 * 301;
    EXPECT_EQ(unlisted.r.check(), 0u);

    Pyramid not_grey(1001, 601, 1);
    // The level still measures 501 x 301, which is not half of 1000 x 600, but the message looked
    // for is the one about the format.
    not_grey.r.src.picture_format = 1;
    not_grey.r.src.picture_height = 600;
    not_grey.r.src.picture_width = 1000;
    not_grey.r.src.picture_height_stride = 600;
    EXPECT_EQ(not_grey.r.check(), kBad);
    EXPECT_EQ(logged("pyramid only support format 0 now. Input format is 1"), 1u);
}

TEST_F(VpcTaskValidator, WideSourcesMustBeYuv) {
    for (const uint32_t func : {0u, 1u, 2u, 3u, 12u}) {
        SCOPED_TRACE(func);
        kalo_platform::slog::clear();
        // One pixel over the 4096 limit. The strides leave room for three bytes per pixel, 12291
        // for the source and 304 for the 100-pixel output.
        Record r(func, picture(4097, 100, 12, 4097 * 3), picture(100, 100, 12, 304));
        EXPECT_EQ(r.check(), kBad);
        EXPECT_EQ(logged("Function " + std::to_string(func) +
                         " supports input larger than 4096, but the format should be [0, 10]. Input format is 12"),
                  1u);
        // A single message, with no output named: the source is refused before the outputs are
        // checked.
        EXPECT_EQ(kalo_test::count_level(3), 1u);
    }
}

TEST_F(VpcTaskValidator, TwoStageSecondStageBoundByOutput) {
    start_system(0);
    Record r(VPC_FUNC_CROP_RESIZE_RESIZE_PASTE, picture(3008, 1000, 0), picture(2000, 1000, 0, 2000));
    r.crop(0, 0, 0, 3000, 1000);
    // The first stage may be wider than the output, 3000 against 2000; only the second stage is
    // held to the output width, so 2001 fails below.
    r.cmd->resize_info[0] = {3000, 1000, 0};
    r.cmd->resize2_info[0] = {2000, 1000, 0};
    EXPECT_EQ(r.check(), 0u) << kalo_test::dump_records();
    r.cmd->resize2_info[0] = {2001, 1000, 0};
    EXPECT_EQ(r.check(), kBad);
    EXPECT_EQ(logged("resize width(2001) is greater than output width(2000)"), 1u);
    EXPECT_EQ(logged("check output pic[0] resize method2 failed."), 1u);
}

TEST_F(VpcTaskValidator, HandBuiltRecordFaults) {
    Record many(VPC_FUNC_CROP_RESIZE, picture(100, 100, 0), picture(100, 100, 0));
    // Only one output is filled in, so the count itself has to be refused, with the
    // illegal-parameter code and not the null-pointer one.
    many.cmd->output_count = 257;
    EXPECT_EQ(many.check(), kBad);
    Record no_dest(VPC_FUNC_CROP_RESIZE, picture(100, 100, 0), picture(100, 100, 0));
    no_dest.cmd->dest_pic[0] = 0;
    EXPECT_EQ(no_dest.check(), QO_ERR_VPC_NULL_PTR);
    Record no_src(VPC_FUNC_CROP_RESIZE, picture(100, 100, 0), picture(100, 100, 0));
    no_src.cmd->source_pic = 0;
    EXPECT_EQ(no_src.check(), QO_ERR_VPC_NULL_PTR);
    Pyramid no_level(100, 100, 2);
    // With two levels, slot 1 is in use, so its missing address counts as an error.
    no_level.r.cmd->level_pic[1] = 0;
    EXPECT_EQ(no_level.r.check(), QO_ERR_VPC_NULL_PTR);
}

TEST_F(VpcTaskValidator, FirstFailureWinsAndNothingIsWritten) {
    // The output stride (step 13) fails before the crop (step 15) is looked at.
    Record r(VPC_FUNC_CROP_RESIZE, picture(100, 100, 0), picture(50, 50, 0, 40));
    r.crop(0, 0, 0, 101, 50);
    // Copies the record's raw bytes, so a write by the validator to any field shows up in the
    // comparison.
    const std::vector<uint8_t> before(reinterpret_cast<uint8_t *>(r.cmd.get()),
                                      reinterpret_cast<uint8_t *>(r.cmd.get()) + kTaskSize);
    const qo_pic_info src = r.src, out = r.out[0];
    EXPECT_EQ(r.check(), kBad);
    EXPECT_EQ(std::memcmp(r.cmd.get(), before.data(), kTaskSize), 0);
    EXPECT_EQ(std::memcmp(&r.out[0], &out, sizeof(out)), 0);
    EXPECT_EQ(logged("width_stride 40 or height_stride 50 cannot be smaller than width 50"), 1u);
    EXPECT_EQ(logged("check output pic[0] stride failed."), 1u);
    EXPECT_EQ(kalo_test::count_level(3), 2u);
    // A stride equal to the width is the smallest accepted. The crop is repaired as well, or it
    // would be the next failure.
    r.out[0].picture_width_stride = 50;
    r.crop(0, 0, 0, 50, 50);
    // The crop has changed since the first copy, so the passing run needs a fresh one.
    const std::vector<uint8_t> before_pass(reinterpret_cast<uint8_t *>(r.cmd.get()),
                                           reinterpret_cast<uint8_t *>(r.cmd.get()) + kTaskSize);
    EXPECT_EQ(r.check(), 0u) << kalo_test::dump_records();
    EXPECT_EQ(std::memcmp(r.cmd.get(), before_pass.data(), kTaskSize), 0);
    // src was copied before the first check, so this covers both the failing and the passing run.
    EXPECT_EQ(std::memcmp(&r.src, &src, sizeof(src)), 0);
}

}  // namespace
