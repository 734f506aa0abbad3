// Batch operations end to end against the simulated /dev/vpc driver. The
// driver's parameter block is read from what the model copied during the
// request.
#include "vpc_ops_test_util.h"

namespace {

using namespace vpc_ops_test;

using VpcBatch = VpcTest;

// Four tables of 256 entries: crops of 16 bytes from 0, resizes of 6 from 0x1000, paste offsets of
// 8 from 0x1600 and borders of 12 from 0x1e00. The last one ends at 0x1e00 + 0xc00 = 0x2a00.
constexpr std::size_t kBlockSize = 0x2a00;

// Takes the top offset before the left one, while the driver's paste table stores left first. The
// third resize value is left at 0.
qo_vpc_crop_resize_paste_info paste_entry(const qo_pic_info &out, qo_vpc_crop_region crop,
                                          uint32_t rw, uint32_t rh, uint32_t top = 0,
                                          uint32_t left = 0) {
    qo_vpc_crop_resize_paste_info e{};
    e.dest_pic_info = out;
    e.crop_region = crop;
    e.resize_info = {rw, rh, 0};
    e.dest_top_offset = top;
    e.dest_left_offset = left;
    return e;
}

// Finds the block through the address in the record, using the bytes copied during the request. A
// wrong size is reported as a failure, and a zeroed block of full size is returned so that the
// reads by offset in the tests stay in bounds.
std::vector<uint8_t> block_of(const kalo_sim::Entry &e) {
    const std::vector<uint8_t> b = attached(e, u64_at(e.before, 0x1020));
    EXPECT_EQ(b.size(), kBlockSize);
    return b.size() == kBlockSize ? b : std::vector<uint8_t>(kBlockSize);
}

TEST_F(VpcBatch, RegionsFollowTheirPictures) {
    ASSERT_EQ(create(2), 0u);
    kalo_sim::clear_log();
    qo_pic_info src0 = picture(1920, 1080, 1);
    qo_pic_info src1 = picture(1280, 720, 1);
    qo_pic_info *sources[2] = {&src0, &src1};
    // The regions form one flat list: entries 0 to 2 belong to the first picture and entries 3 and
    // 4 to the second.
    uint32_t count[2] = {3, 2};
    const qo_pic_info out = picture(640, 360, 1);
    qo_vpc_crop_resize_paste_info e[5];
    for (uint32_t k = 0; k < 5; ++k) {
        // Values differ per region so that a mixed-up index shows. Region 3, for example, has top
        // 6, left 48 and resize width 326.
        e[k] = paste_entry(out, {2 * k, 16 * k, 600, 300}, 320 + 2 * k, 180, 4, 16);
    }
    // 65546 - 65536 = 10. The call is accepted although the output is 640 wide, so the size check
    // has to work on the stored 16-bit value and not on the caller's number.
    e[4].resize_info.resize_width = 65546;  // kept in 16 bits: 10
    uint32_t task_id = 0;
    ASSERT_EQ(QoMpiVpcBatchCropResizePaste(2, sources, 2, e, count, &task_id, -1), 0u)
        << kalo_test::dump_records();
    const kalo_sim::Entry sent = only(kBatchPaste);
    const std::vector<uint8_t> &rec = sent.before;
    EXPECT_EQ(rec.size(), 4144u);
    EXPECT_EQ(u32_at(rec, 0x00), 13u);
    EXPECT_EQ(u64_at(rec, 0x08), reinterpret_cast<uint64_t>(&task_id));
    EXPECT_EQ(static_cast<int32_t>(u32_at(rec, 0x10)), -1);
    EXPECT_EQ(u32_at(rec, 0x14), 5u);
    EXPECT_EQ(u32_at(rec, 0x1018), 0u);
    for (uint32_t k = 0; k < 5; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(u64_at(rec, 0x18 + 8 * k), reinterpret_cast<uint64_t>(k < 3 ? &src0 : &src1));
        // The output pointers lead into the caller's own array, one entry of 72 bytes apart:
        // region 2 is at e + 144. No copy of the output description is sent.
        EXPECT_EQ(u64_at(rec, 0x818 + 8 * k), reinterpret_cast<uint64_t>(&e[0]) + 72 * k);
    }
    const std::vector<uint8_t> block = block_of(sent);
    for (uint32_t k = 0; k < 5; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(u32_at(block, 16 * k), 2 * k);       // top
        EXPECT_EQ(u32_at(block, 16 * k + 4), 16 * k);  // left
        EXPECT_EQ(u32_at(block, 16 * k + 8), 600u);
        EXPECT_EQ(u16_at(block, 0x1000 + 6 * k), k < 4 ? 320 + 2 * k : 10u);
        EXPECT_EQ(u16_at(block, 0x1000 + 6 * k + 2), 180u);
        EXPECT_EQ(u32_at(block, 0x1600 + 8 * k), 16u);  // left first
        EXPECT_EQ(u32_at(block, 0x1600 + 8 * k + 4), 4u);
    }
    // The record carries a time taken before the request: it is not zero and not later than the
    // time logged for the request itself.
    const uint64_t stamp = u64_at(rec, 0x1028);
    EXPECT_NE(stamp, 0u);
    EXPECT_LE(stamp, sent.time_us);
    EXPECT_EQ(QoMpiVpcGetProcessResult(2, task_id, -1), 0u);
}

TEST_F(VpcBatch, CountsAreCheckedBeforeAnyAllocation) {
    ASSERT_EQ(create(2), 0u);
    kalo_sim::clear_log();
    qo_pic_info src = picture(1920, 1080, 1);
    // One pointer more than the limit, all of them valid, so the row with 257 pictures is refused
    // for its count and not for a null pointer.
    qo_pic_info *sources[257];
    for (auto &s : sources) {
        s = &src;
    }
    // Enough entries for the largest region count in the rows, 257.
    std::vector<qo_vpc_crop_resize_paste_info> e(
        300, paste_entry(picture(640, 360, 1), {0, 0, 640, 360}, 640, 360));
    struct Row {
        const char *name;
        uint32_t pic_num;
        std::vector<uint32_t> count;
        int null_source;
        uint32_t result;
        const char *message;
    };
    // In the last row 200 and 57 are each within [1, 256], and just their sum of 257 breaks the
    // limit. This keeps the check of the total apart from the check per picture.
    const Row rows[] = {
        {"no picture",
         0,
         {1},
         -1,
         QO_ERR_VPC_ILLEGAL_PARAM,
         "source pic count 0 is should be in [1,256]."},
        {"257 pictures", 257, std::vector<uint32_t>(257, 1), -1, QO_ERR_VPC_ILLEGAL_PARAM,
         "source pic count 257 is should be in [1,256]."},
        {"null picture", 2, {1, 1}, 1, QO_ERR_VPC_NULL_PTR, "source_pic[1] is null."},
        {"region count 0",
         2,
         {1, 0},
         -1,
         QO_ERR_VPC_ILLEGAL_PARAM,
         "source_pic[1] 's region count[0] should be in [1, 256]."},
        {"region count 257",
         1,
         {257},
         -1,
         QO_ERR_VPC_ILLEGAL_PARAM,
         "source_pic[0] 's region count[257] should be"},
        {"257 regions in all",
         2,
         {200, 57},
         -1,
         QO_ERR_VPC_ILLEGAL_PARAM,
         "total_region_count 257 cannot be greater than 256."},
    };
    // Read after the channel exists, so that allocations made by create() do not count against the
    // refused calls.
    const uint64_t allocs = kalo_sim::alloc_calls();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        kalo_platform::slog::clear();
        std::vector<uint32_t> count = row.count;
        if (row.null_source >= 0) {
            sources[row.null_source] = nullptr;
        }
        uint32_t task_id = 0;
        EXPECT_EQ(QoMpiVpcBatchCropResizePaste(2, sources, row.pic_num, e.data(), count.data(),
                                               &task_id, 0),
                  row.result);
        EXPECT_EQ(logged(row.message), 1u) << kalo_test::dump_records();
        EXPECT_EQ(logged("check batch(pic_num:" + std::to_string(row.pic_num) +
                         ") task user param fail.please check your input param"),
                  1u);
        // Puts back the pointer cleared by the null picture row, since the rows share the array.
        // Index 1 is the one index such a row uses, so a new row with another index needs its own
        // restore.
        sources[1] = &src;
    }
    EXPECT_EQ(kalo_sim::alloc_calls(), allocs);
    EXPECT_EQ(vpc_requests(), 0u);
}

TEST_F(VpcBatch, ArgumentsInOrder) {
    qo_pic_info src = picture(1920, 1080, 1);
    qo_pic_info *sources[1] = {&src};
    uint32_t count[1] = {1};
    qo_vpc_crop_resize_border_info e =
        border_region(picture(640, 360, 1), {0, 0, 640, 360}, 640, 360, 0);
    uint32_t task_id = 0;
    // Clears the log before each call, so a count of one message belongs to that call alone.
    auto run = [&](uint32_t chn, qo_pic_info **s, qo_vpc_crop_resize_border_info *entries,
                   uint32_t *c, uint32_t *t, int32_t ms) {
        kalo_platform::slog::clear();
        return QoMpiVpcBatchCropResizeMakeBorder(chn, s, 1, entries, c, t, ms);
    };
    // No channel is created in this test. Each call mends the argument refused before it and
    // leaves a later one wrong, which proves the order. Here everything is wrong, and task_id is
    // the one reported.
    EXPECT_EQ(run(0, nullptr, nullptr, nullptr, nullptr, -2), QO_ERR_VPC_NULL_PTR);
    EXPECT_EQ(logged("task_id is nullptr"), 1u);
    EXPECT_EQ(run(0, sources, &e, nullptr, &task_id, 0), QO_ERR_VPC_NULL_PTR);
    EXPECT_EQ(logged("count is nullptr"), 1u);
    EXPECT_EQ(run(0, sources, nullptr, count, &task_id, 0), QO_ERR_VPC_NULL_PTR);
    EXPECT_EQ(logged("crop_resize_border_info is nullptr"), 1u);
    // The time limit is checked before the created check.
    EXPECT_EQ(run(0, sources, &e, count, &task_id, -2), QO_ERR_VPC_ILLEGAL_PARAM);
    EXPECT_EQ(logged("input_millisec -2 should be equal or larger than -1"), 1u);
    EXPECT_EQ(run(0, sources, &e, count, &task_id, -1), QO_ERR_VPC_UNEXIST);
    EXPECT_EQ(logged("user chn id 0 does not exist.\n"), 1u);
    // An id outside the range gets its own error, apart from an id that is valid but not created.
    EXPECT_EQ(run(256, sources, &e, count, &task_id, -1), QO_ERR_VPC_INVALID_CHN_ID);
    EXPECT_EQ(logged("trans_user_chn_id failed"), 1u);
    EXPECT_EQ(vpc_requests(), 0u);
}

TEST_F(VpcBatch, BorderVariant) {
    ASSERT_EQ(create(3), 0u);
    kalo_sim::clear_log();
    qo_pic_info nv12 = picture(1920, 1080, 1);
    qo_pic_info grey = picture(1920, 1080, 0);
    qo_pic_info *sources[2] = {&nv12, &grey};
    uint32_t count[2] = {2, 1};
    // The first colour value 255.9 is cut to 255 and lands in the third byte, giving 0xFF0000.
    // -0.5 is cut to 0. The second region replicates the edge, so its values 1, 2 and 3 are
    // dropped and the colour stays 0.
    qo_vpc_crop_resize_border_info e[3] = {
        border_region(picture(640, 360, 1), {0, 0, 1920, 1080}, 600, 300, 0, 255.9),
        border_region(picture(640, 360, 1), {0, 0, 1920, 1080}, 600, 300, 1, 1, 2, 3),
        border_region(picture(640, 360, 0), {0, 0, 1920, 1080}, 600, 300, 0, -0.5),
    };
    uint32_t task_id = 0;
    ASSERT_EQ(QoMpiVpcBatchCropResizeMakeBorder(3, sources, 2, e, count, &task_id, 0), 0u)
        << kalo_test::dump_records();
    const kalo_sim::Entry sent = only(kBatchBorder);
    EXPECT_EQ(u32_at(sent.before, 0x00), 14u);
    EXPECT_EQ(u32_at(sent.before, 0x1018), 1u);
    const std::vector<uint8_t> block = block_of(sent);
    const uint32_t expect[3][3] = {{0, 0, 0xFF0000}, {1, 0, 0}, {0, 0, 0}};
    for (uint32_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        for (uint32_t j = 0; j < 3; ++j) {
            EXPECT_EQ(u32_at(block, 0x1e00 + 12 * k + 4 * j), expect[k][j]);
        }
    }
    struct Row {
        const char *name;
        uint32_t type;
        double s1;
        const char *message;
        const char *wrapper;
    };
    // The wrapper text tells which stage refused the call. Colour values and type 4 fail while the
    // border is translated; type 2 passes the translation and is refused by the validator.
    const Row rows[] = {
        {"256.0", 0, 256.0, "scalar value 1 is 256.000000",
         "user chn id 3 config border info failed."},
        {"NaN", 1, kNaN, "scalar value 1 is", "user chn id 3 config border info failed."},
        {"type 4", 4, 0, "border type 4 error, type range should be [0, 3]",
         "config border info failed."},
        {"reflected border reaches the validator", 2, 0,
         "border type is 2, CropResizeMakeBorder only support",
         "check batch(pic_num:2) task user param fail. please check"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        kalo_platform::slog::clear();
        kalo_sim::clear_log();
        // Just the middle region changes. Its neighbours stay valid, so the error can come from
        // nowhere else.
        e[1] =
            border_region(picture(640, 360, 1), {0, 0, 1920, 1080}, 600, 300, row.type, 0, row.s1);
        EXPECT_EQ(QoMpiVpcBatchCropResizeMakeBorder(3, sources, 2, e, count, &task_id, 0),
                  QO_ERR_VPC_ILLEGAL_PARAM);
        EXPECT_EQ(logged(row.message), 1u) << kalo_test::dump_records();
        EXPECT_EQ(logged(row.wrapper), 1u) << kalo_test::dump_records();
        EXPECT_EQ(vpc_requests(), 0u);
    }
}

// The validator names the first failing region; nothing is padded or sent.
TEST_F(VpcBatch, ValidationFailures) {
    // Chip type 0 is one that pads sources. On a chip that does not, the check that the source
    // bytes stay unchanged would prove nothing.
    start_system(0);
    ASSERT_EQ(create(4), 0u);
    kalo_sim::clear_log();
    Nv12Source a;
    const std::vector<uint8_t> original = a.bytes;
    qo_pic_info *sources[1] = {&a.pic};
    uint32_t count[1] = {4};
    // Format 12 takes three bytes per pixel, so 800 pixels need a stride of 2400.
    const qo_pic_info out = picture(800, 400, 12, 2400);
    struct Row {
        const char *name;
        qo_vpc_crop_resize_paste_info bad;
        const char *message;
        const char *wrapper;
    };
    // Each bad region breaks one rule. A left offset of 8 with a width of 700 still fits into 800
    // but is not a multiple of 16. A stride of 2384 is a multiple of 16 but less than the 2400
    // needed.
    const Row rows[] = {
        {"crop past the source", paste_entry(out, {0, 1000, 1000, 500}, 800, 400),
         "crop left offset 1000 + crop real width 1000 can't be greater than input width 1918",
         "check crop_region[3] failed"},
        {"resize larger than the output", paste_entry(out, {0, 0, 1000, 500}, 802, 400),
         "resize width(802) is greater than output width(800)", "check resize_info[3] failed"},
        {"paste offset not aligned", paste_entry(out, {0, 0, 1000, 500}, 700, 400, 0, 8),
         "paste width offset 8 should be 16 align", "check paste or makeborder info[3] failed"},
        {"output stride too small",
         paste_entry(picture(800, 400, 12, 2384), {0, 0, 1000, 500}, 800, 400),
         "check dest_pic_info[3] output stride failed", "check resolution_and_format[3]"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        kalo_platform::slog::clear();
        qo_vpc_crop_resize_paste_info e[4];
        for (uint32_t k = 0; k < 3; ++k) {
            // Reaches the right edge scaled: would pad the source.
            e[k] = paste_entry(out, {0, 918, 1000, 500}, 800, 400);
        }
        // The bad region comes last, after three that call for padding. If padding ran region by
        // region during validation, the source would already be changed when this one is refused.
        e[3] = row.bad;
        uint32_t task_id = 0;
        EXPECT_EQ(QoMpiVpcBatchCropResizePaste(4, sources, 1, e, count, &task_id, 0),
                  QO_ERR_VPC_ILLEGAL_PARAM);
        EXPECT_EQ(logged(row.message), 1u) << kalo_test::dump_records();
        EXPECT_EQ(logged(row.wrapper), 1u);
        EXPECT_EQ(logged("check batch(pic_num:1) task param failed. please check your input param"),
                  1u);
        EXPECT_EQ(a.bytes, original);
    }
    // On chip types 0 and 1 a grey source needs a grey output.
    kalo_platform::slog::clear();
    qo_pic_info grey = picture(1920, 1080, 0);
    qo_pic_info *grey_sources[1] = {&grey};
    uint32_t one[1] = {1};
    qo_vpc_crop_resize_paste_info e = paste_entry(picture(640, 360, 1), {0, 0, 640, 360}, 640, 360);
    uint32_t task_id = 0;
    EXPECT_EQ(QoMpiVpcBatchCropResizePaste(4, grey_sources, 1, &e, one, &task_id, 0),
              QO_ERR_VPC_ILLEGAL_PARAM);
    EXPECT_EQ(logged("when src format is 0, dest format should be the same. Dest format is 1"), 1u);
    EXPECT_EQ(logged("check dest pic[0] format failed"), 1u);
    EXPECT_EQ(vpc_requests(), 0u);
}

TEST_F(VpcBatch, PaddingPerSourcePicture) {
    struct Row {
        const char *name;
        uint32_t chip;
        uint32_t width;
        bool padded;
    };
    // 1918 leaves a remainder of 2 when divided by 4 and 1920 leaves none, so the last row shows
    // that the width decides as well as the chip type.
    const Row rows[] = {
        {"chip 0", 0, 1918, true},
        {"chip 1", 1, 1918, true},
        {"chip 2", 2, 1918, false},
        {"width a multiple of 4", 0, 1920, false},
    };
    uint32_t chn = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        start_system(row.chip);
        // Each row restarts the system with its chip type and then creates a channel number not
        // used by the rows before.
        ASSERT_EQ(create(++chn), 0u);
        kalo_sim::clear_log();
        Nv12Source a(row.width);
        Nv12Source b(row.width);
        const std::vector<uint8_t> original = a.bytes;
        qo_pic_info *sources[2] = {&a.pic, &b.pic};
        // The first two regions read picture a and the third reads b. One region that needs
        // padding is enough to pad a, even though its other region does not.
        uint32_t count[2] = {2, 1};
        const qo_pic_info out = picture(1008, 500, 1);
        // Left offset at which a crop of 1000 ends exactly at the right edge: 918 for a width of
        // 1918, 920 for 1920.
        const uint32_t edge = row.width - 1000;
        qo_vpc_crop_resize_paste_info e[3] = {
            paste_entry(out, {0, 0, 1000, 500}, 800, 400),      // short of the edge
            paste_entry(out, {0, edge, 1000, 500}, 800, 400),   // at the edge, scaled
            paste_entry(out, {0, edge, 1000, 500}, 1000, 500),  // at the edge, unscaled yuv
        };
        uint32_t task_id = 0;
        ASSERT_EQ(QoMpiVpcBatchCropResizePaste(chn, sources, 2, e, count, &task_id, 0), 0u)
            << kalo_test::dump_records();
        if (row.padded) {
            EXPECT_TRUE(a.padded(a.bytes));
        } else {
            EXPECT_EQ(a.bytes, original);
        }
        EXPECT_EQ(b.bytes, original);  // its only region needs no padding
    }
}

TEST_F(VpcBatch, BlockAllocationAndDriverAnswers) {
    ASSERT_EQ(create(5), 0u);
    kalo_sim::clear_log();
    qo_pic_info src = picture(1920, 1080, 1);
    qo_pic_info *sources[1] = {&src};
    uint32_t count[1] = {1};
    qo_vpc_crop_resize_paste_info e = paste_entry(picture(640, 360, 1), {0, 0, 640, 360}, 640, 360);
    uint32_t task_id = 0;
    // Fails the first allocation carrying this tag, the one for the parameter block. The call must
    // then stop before it sends a request.
    kalo_sim::fail_nth_alloc(1, "vpc_batch_task_param");
    EXPECT_EQ(QoMpiVpcBatchCropResizePaste(5, sources, 1, &e, count, &task_id, 0),
              QO_ERR_VPC_NO_MEM);
    EXPECT_EQ(logged("user chn id 5 malloc failed."), 1u);
    EXPECT_EQ(vpc_requests(), 0u);
    // Answers that already are error codes of the 0xA0078000 range are handed back unchanged.
    // Other non-zero answers, negative or positive, become QO_ERR_VPC_SYS_NOT_READY.
    const struct {
        int answer;
        uint32_t result;
    } rows[] = {{static_cast<int>(0xA0078003u), 0xA0078003u},
                {static_cast<int>(0xA0078005u), 0xA0078005u},
                {-1, QO_ERR_VPC_SYS_NOT_READY},
                {22, QO_ERR_VPC_SYS_NOT_READY}};
    for (const auto &row : rows) {
        kalo_sim::script(kVpc, kBatchPaste, 1, row.answer);
        EXPECT_EQ(QoMpiVpcBatchCropResizePaste(5, sources, 1, &e, count, &task_id, 0), row.result);
    }
    // Counted over the four answers together: one of them produces this message, the others do
    // not.
    EXPECT_EQ(logged("vpc chnl:5 has not been created"), 1u);
}

// The exported validator and padding decision refuse a hand-built record
// that does not describe its regions, before reading through it.
TEST_F(VpcBatch, ExportedHelpersCheckTheRecord) {
    // make_unique zeroes the record, so it starts with no regions, no block and null picture
    // pointers. The checks below fill in one part at a time and expect the next missing one to be
    // reported.
    auto cmd = std::make_unique<vpc_batch_task_cmd>();
    // A value that is neither 0 nor 1, so the test can see that refused calls leave the flag
    // alone.
    uint32_t flag = 7;
    EXPECT_EQ(vpc_check_batch_task_param(nullptr), QO_ERR_VPC_NULL_PTR);
    EXPECT_EQ(vpc_check_batch_task_param(cmd.get()), QO_ERR_VPC_ILLEGAL_PARAM);  // no region
    cmd->total_region_count = 257;
    EXPECT_EQ(vpc_check_batch_task_param(cmd.get()), QO_ERR_VPC_ILLEGAL_PARAM);
    cmd->total_region_count = 2;
    EXPECT_EQ(vpc_check_batch_task_param(cmd.get()), QO_ERR_VPC_NULL_PTR);  // no block
    auto block = std::make_unique<vpc_batch_task_param>();
    cmd->batch_param = reinterpret_cast<uint64_t>(block.get());
    qo_pic_info src = picture(1918, 1080, 1, 1920);
    qo_vpc_crop_resize_paste_info e =
        paste_entry(picture(1000, 500, 12, 3008), {0, 918, 1000, 500}, 1000, 500);
    cmd->source_pic[0] = reinterpret_cast<uint64_t>(&src);
    // The record stores the plain address of e and owns nothing. e must outlive the calls, and a
    // later change to e is seen through this pointer.
    cmd->dest_pic[0] = reinterpret_cast<uint64_t>(&e);
    EXPECT_EQ(vpc_check_batch_task_param(cmd.get()),
              QO_ERR_VPC_NULL_PTR);  // region 1 has no pictures
    // Index 1 is within the two regions but has null pictures, while index 256 is past the 256
    // slots of the record. That is why the two errors differ.
    EXPECT_EQ(vpc_batch_check_need_padding(cmd.get(), 1, &flag), QO_ERR_VPC_NULL_PTR);
    EXPECT_EQ(vpc_batch_check_need_padding(cmd.get(), 256, &flag), QO_ERR_VPC_ILLEGAL_PARAM);
    EXPECT_EQ(flag, 7u);
    // The padding decision uses the crop and resize in the block, so the values of e are copied
    // there by hand.
    block->crop_region[0] = e.crop_region;
    block->resize_info[0] = {1000, 500, 0};
    EXPECT_EQ(vpc_batch_check_need_padding(cmd.get(), 0, &flag), 0u);
    EXPECT_EQ(flag, 1u);  // reaches the edge into an RGB output
    // Only the output format changes: the crop still reaches 918 + 1000 = 1918, yet an unscaled
    // yuv output needs no padding.
    e.dest_pic_info.picture_format = 1;
    EXPECT_EQ(vpc_batch_check_need_padding(cmd.get(), 0, &flag), 0u);
    EXPECT_EQ(flag, 0u);  // unscaled yuv output
}

}  // namespace
