// Round-view stitching run: the two passes as the driver receives them, the
// wait between them, the gain callback, the checks and the release.
#include <functional>

#include "vpc_roundview_test_util.h"

namespace {

using namespace vpc_test;

// Holds the arguments of the latest gain_callback call. The tests write answer before a run and
// the callback hands it back; the rest flows the other way, from the callback to the test's
// checks.
struct Gain {
    uint64_t user_data = 0;
    void *statistics = nullptr;
    uint32_t hist_num = 0;
    void *gain = nullptr;
    uint32_t gain_num = 0;
    // Number of VPC requests logged when the callback was entered, which places the call in the
    // run's sequence: 2 means pass 1 and its wait had been sent and pass 2 had not.
    std::size_t log_at_call = 0;
    int calls = 0;
    // Zero lets the run go on to pass 2; any other value, such as the 7 used below, ends the run.
    int32_t answer = 0;
};
// The callback is a plain function and user_data is itself under test, so what it records lives at
// namespace scope. It outlasts a single test and has to be reset.
Gain g_gain;

// Keeps the two buffers as bare pointers, which are compared and not read through. A second call
// would overwrite the first one's arguments, so a test that relies on them checks calls as well.
int32_t gain_callback(uint64_t user_data, void *stat, uint32_t hist_num, void *gain, uint32_t gain_num) {
    g_gain.user_data = user_data;
    g_gain.statistics = stat;
    g_gain.hist_num = hist_num;
    g_gain.gain = gain;
    g_gain.gain_num = gain_num;
    g_gain.log_at_call = vpc_requests();
    ++g_gain.calls;
    return g_gain.answer;
}

// Command records refer to their parts by address. This looks up the bytes captured for such an
// address within one log entry, and gives nullptr if the entry has none, hence the ASSERT_NE after
// the lookups. The result points into e.attachments, so the log entry has to stay alive while it
// is used.
const kalo_sim::Attachment *attachment(const kalo_sim::Entry &e, uint64_t addr) {
    for (const auto &a : e.attachments) {
        if (a.addr == addr) {
            return &a;
        }
    }
    return nullptr;
}

class RoundviewRun : public RoundviewTest {
protected:
    void SetUp() override {
        RoundviewTest::SetUp();
        // Without this, an answer or a call count from an earlier test would carry over into the
        // next one.
        g_gain = Gain{};
    }
    // Sets the channel up with gain turned on, then clears the driver log so that entry 0 of a
    // later vpc_log() is the run's pass 1. A test that needs a failing callback sets g_gain.answer
    // after this and before the run.
    void set_with_gain(uint32_t hist_type) {
        para.gain_conf.gain_type = 1;
        para.gain_conf.hist_type = hist_type;
        para.gain_conf.user_data = 0xABCDEF0123ull;
        para.gain_conf.calulate_gain_callback = gain_callback;
        ASSERT_EQ(set(), 0u);
        kalo_sim::clear_log();
    }
    // Checks one of the two intermediate picture records.
    void expect_middle(const std::vector<uint8_t> &pic, int i) {
        // The record opens with a 64-bit address, and six 32-bit words follow from byte 8: buffer
        // size, width, height, width stride, height stride, format. For the 16 x 8 table that is
        // 512, 16, 8, 64, 8, 17, where the stride is 4 bytes times 16 and the size is the stride
        // 64 times 8 rows.
        EXPECT_EQ(u64_at(pic, 0), ctx().middle_pic[i].addr);
        const std::vector<uint32_t> want = {4 * kOutW * kOutH, kOutW, kOutH, 4 * kOutW, kOutH, 17};
        for (std::size_t k = 0; k < want.size(); ++k) {
            EXPECT_EQ(u32_at(pic, 8 + 4 * k), want[k]) << "middle " << i << " word " << k;
        }
    }
};

TEST_F(RoundviewRun, PassesWithoutGain) {
    ASSERT_EQ(set(), 0u);
    kalo_sim::clear_log();
    ASSERT_EQ(run(), 0u);
    const auto all = vpc_log();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].request, kStitchWarp);
    EXPECT_EQ(all[1].request, 0x40087609u);
    EXPECT_EQ(all[2].request, kStitchBlend);
    const auto &p1 = all[0].before;
    EXPECT_EQ(u32_at(p1, 0), 15u);
    // Pass 1 is given the address of the caller's own task_id. The wait then names task 1, and
    // pass 2 has to leave 2 there, which the end of this test checks.
    EXPECT_EQ(u64_at(p1, 8), reinterpret_cast<uint64_t>(&task_id));
    EXPECT_EQ(static_cast<int32_t>(u32_at(p1, 16)), 30);
    EXPECT_EQ(u32_at(p1, 32), 4u);
    EXPECT_EQ(u32_at(p1, 48), 1u);
    EXPECT_EQ(u32_at(p1, 52), 0u) << "no statistics without a gain";
    const auto *inputs = attachment(all[0], u64_at(p1, 24));
    ASSERT_NE(inputs, nullptr);
    for (uint32_t i = 0; i < 4; ++i) {
        // The list holds the addresses of the caller's own picture structures, not of copies, so
        // those structures have to stay in place during the call.
        EXPECT_EQ(u64_at(inputs->bytes, 8 * i), reinterpret_cast<uint64_t>(&cams[i]));
    }
    const auto *middles = attachment(all[0], u64_at(p1, 40));
    ASSERT_NE(middles, nullptr);
    for (int i = 0; i < 2; ++i) {
        // Two steps of lookup: the list attachment holds an address per picture, and the picture
        // record at that address is an attachment of its own.
        const auto *m = attachment(all[0], u64_at(middles->bytes, 8 * i));
        ASSERT_NE(m, nullptr);
        expect_middle(m->bytes, i);
    }
    const auto *hist = attachment(all[0], u64_at(p1, 56));
    ASSERT_NE(hist, nullptr);
    // The histogram record is attached even when its enable word at byte 52 is 0; it is then 16
    // zero bytes rather than a null address.
    EXPECT_EQ(hist->bytes, std::vector<uint8_t>(16, 0));
    const auto *warp = attachment(all[0], u64_at(p1, 64));
    ASSERT_NE(warp, nullptr);
    EXPECT_EQ(u64_at(warp->bytes, 0), ctx().warp_lut_tab);
    // Words from byte 8 on, after the table address: 16, 8, 256 * 8 = 2048, 256, then zeros. The
    // first two zeros, at bytes 24 and 28, are the places that carry the histogram type and a 1
    // when gain is on.
    const std::vector<uint32_t> warp_words = {kOutW, kOutH, 256 * kOutH, 256, 0, 0, 0, 0, 0, 0};
    for (std::size_t k = 0; k < warp_words.size(); ++k) {
        EXPECT_EQ(u32_at(warp->bytes, 8 + 4 * k), warp_words[k]) << "warp word " << k;
    }
    // The wait is for pass 1's own task, without a time limit.
    EXPECT_EQ(static_cast<int32_t>(u32_at(all[1].before, 0)), -1);
    EXPECT_EQ(u32_at(all[1].before, 4), 1u);
    const auto &p2 = all[2].before;
    EXPECT_EQ(u32_at(p2, 0), 16u);
    // Pass 2 takes the two intermediate pictures as its inputs, so its input count is 2 where pass
    // 1 had 4. The loop below checks that they are the same records pass 1 was told to write.
    EXPECT_EQ(u32_at(p2, 32), 2u);
    EXPECT_EQ(u64_at(p2, 72), reinterpret_cast<uint64_t>(&dest));
    EXPECT_EQ(u32_at(p2, 80), 1u);
    const auto *inputs2 = attachment(all[2], u64_at(p2, 24));
    ASSERT_NE(inputs2, nullptr);
    for (int i = 0; i < 2; ++i) {
        const auto *m = attachment(all[2], u64_at(inputs2->bytes, 8 * i));
        ASSERT_NE(m, nullptr);
        expect_middle(m->bytes, i);
    }
    const auto *blend = attachment(all[2], u64_at(p2, 88));
    ASSERT_NE(blend, nullptr);
    EXPECT_EQ(u32_at(blend->bytes, 0), 0u);
    EXPECT_EQ(u64_at(blend->bytes, 16), ctx().alpha_table);
    // One byte per pixel for the alpha table: 16 * 8 = 128 in size, then 16 x 8 given twice, from
    // byte 24 on.
    const std::vector<uint32_t> blend_words = {kOutW * kOutH, kOutW, kOutH, kOutW, kOutH, 0};
    for (std::size_t k = 0; k < blend_words.size(); ++k) {
        EXPECT_EQ(u32_at(blend->bytes, 24 + 4 * k), blend_words[k]) << "blend word " << k;
    }
    const auto *gain = attachment(all[2], u64_at(p2, 96));
    ASSERT_NE(gain, nullptr);
    // As with the histogram record, a run without gain still attaches the gain record, with all 24
    // bytes zero.
    EXPECT_EQ(gain->bytes, std::vector<uint8_t>(24, 0));
    EXPECT_EQ(g_gain.calls, 0);
    EXPECT_EQ(task_id, 2u) << "the caller waits for pass 2";
    EXPECT_EQ(QoMpiVpcGetProcessResult(kChn, task_id, -1), 0u);
}

TEST_F(RoundviewRun, GainCallbackRunsBetweenThePasses) {
    for (const uint32_t hist_type : {1u, 0u}) {
        SCOPED_TRACE(hist_type);
        // The destroy clears the roundview_set mark, which gives the second pass of the loop a
        // fresh channel to set with the other histogram type. The first pass drops the channel the
        // fixture made.
        ASSERT_EQ(QoMpiVpcDestroyChn(kChn), 0u);
        ASSERT_EQ(create(kChn), 0u);
        // Clears the count as well, so that one call per run can be asserted in both passes of the
        // loop.
        g_gain = Gain{};
        set_with_gain(hist_type);
        // The count follows from the type: type 1 gives 4 and type 0 gives 8. The callback and the
        // driver's histogram record must both get this same number.
        const uint32_t hist_num = hist_type == 1 ? 4 : 8;
        ASSERT_EQ(run(), 0u);
        ASSERT_EQ(g_gain.calls, 1);
        EXPECT_EQ(g_gain.user_data, 0xABCDEF0123ull);
        EXPECT_EQ(g_gain.statistics, reinterpret_cast<void *>(ctx().statistical_info));
        EXPECT_EQ(g_gain.hist_num, hist_num);
        EXPECT_EQ(g_gain.gain, reinterpret_cast<void *>(ctx().gain_info));
        EXPECT_EQ(g_gain.gain_num, 4u);
        EXPECT_EQ(g_gain.log_at_call, 2u) << "after pass 1 and its wait, before pass 2";
        const auto all = vpc_log();
        ASSERT_EQ(all.size(), 3u);
        const auto &p1 = all[0].before;
        EXPECT_EQ(u32_at(p1, 52), 1u);
        const auto *hist = attachment(all[0], u64_at(p1, 56));
        ASSERT_NE(hist, nullptr);
        // The address given to the driver here is the one the callback received as statistics, so
        // the callback reads what pass 1 wrote.
        EXPECT_EQ(u64_at(hist->bytes, 0), ctx().statistical_info);
        EXPECT_EQ(u32_at(hist->bytes, 8), hist_type);
        EXPECT_EQ(u32_at(hist->bytes, 12), hist_num);
        const auto *warp = attachment(all[0], u64_at(p1, 64));
        ASSERT_NE(warp, nullptr);
        EXPECT_EQ(u32_at(warp->bytes, 24), hist_type);
        EXPECT_EQ(u32_at(warp->bytes, 28), 1u);
        const auto *gain = attachment(all[2], u64_at(all[2].before, 96));
        ASSERT_NE(gain, nullptr);
        EXPECT_EQ(u32_at(gain->bytes, 0), 1u);
        // The same holds for the gains: pass 2 is pointed at the buffer the callback was given to
        // fill, with the count of 4 at byte 16.
        EXPECT_EQ(u64_at(gain->bytes, 8), ctx().gain_info);
        EXPECT_EQ(u32_at(gain->bytes, 16), 4u);
    }
}

TEST_F(RoundviewRun, FailingCallbackEndsTheRunWithItsValue) {
    set_with_gain(1);
    g_gain.answer = 7;
    // The callback's value comes back unchanged instead of being turned into a VPC error code.
    // Pass 1 has already been sent by then, so only the blend request is missing from the log.
    EXPECT_EQ(run(), 7u);
    EXPECT_EQ(logged("call gain callback failed, ret = 7"), 1u);
    EXPECT_EQ(logged("user chn id 5 call blending failed."), 1u);
    EXPECT_EQ(vpc_log(kStitchBlend).size(), 0u);
}

TEST_F(RoundviewRun, RefusalsBeforeAnyRequest) {
    ASSERT_EQ(set(), 0u);
    kalo_sim::clear_log();
    kalo_platform::slog::clear();
    // A copy, so that nulling its pointers leaves the fixture's pics whole for the cases further
    // down.
    qo_roundview_stitching_pic_param p = pics;
    // A run on a channel that was never set also returns QO_ERR_VPC_NULL_PTR, so the set above has
    // to succeed, and the logged text is what tells these refusals apart.
    EXPECT_EQ(QoMpiVpcRoundviewStitching(kChn, nullptr, &task_id, 0), QO_ERR_VPC_NULL_PTR);
    EXPECT_EQ(logged("roundview_stitching_pic_param is nullptr"), 1u);
    p.dest_pic = nullptr;
    EXPECT_EQ(QoMpiVpcRoundviewStitching(kChn, &p, &task_id, 0), QO_ERR_VPC_NULL_PTR);
    EXPECT_EQ(logged("roundview_stitching_pic_param->dest_pic is nullptr"), 1u);
    // Puts dest_pic back; otherwise the output check could answer in place of the source check.
    p = pics;
    p.source_pic = nullptr;
    EXPECT_EQ(QoMpiVpcRoundviewStitching(kChn, &p, &task_id, 0), QO_ERR_VPC_NULL_PTR);
    EXPECT_EQ(logged("roundview_stitching_pic_param->source_pic is nullptr"), 1u);
    // Each edit makes one thing wrong in otherwise good pictures. Sizes go one past the limit,
    // 4097 against 4096, and the camera cases use different indexes so that the index in the
    // message is checked too.
    struct {
        const char *what;
        std::function<void(RoundviewRun &)> edit;
        const char *message;
    } cases[] = {
        {"three inputs", [](RoundviewRun &t) { t.pics.input_pic_num = 3; }, "input pic num 3 should be 4"},
        {"camera format", [](RoundviewRun &t) { t.cams[2].picture_format = 3; }, "input pic 2 format num 3 should be [1, 2]"},
        {"camera width", [](RoundviewRun &t) { t.cams[1].picture_width = 4097; },
         "input pic 1 width 4097 cannot be larger than 4096"},
        {"camera height", [](RoundviewRun &t) { t.cams[3].picture_height = 4097; },
         "input pic 3 height 4097 cannot be larger than 4096"},
        {"output format", [](RoundviewRun &t) { t.dest.picture_format = 0; },
         "output pic format num 0 should be [1,2] or [12, 13]"},
        {"output width", [](RoundviewRun &t) { t.dest.picture_width = 4097; },
         "output pic width 4097 cannot be larger than 4096"},
        {"output height", [](RoundviewRun &t) { t.dest.picture_height = 4097; },
         "output pic height 4097 cannot be larger than 4096"},
        {"output smaller than the table", [](RoundviewRun &t) { t.dest.picture_width = kOutW - 2; },
         "output pic 14 x 8 is smaller than the stitched size 16 x 8"},
    };
    // Pictures and both logs are renewed before each edit, so a refusal comes from that edit alone
    // and a message count of 1 belongs to this case.
    for (const auto &c : cases) {
        init_pictures();
        kalo_sim::clear_log();
        kalo_platform::slog::clear();
        c.edit(*this);
        EXPECT_EQ(run(), QO_ERR_VPC_ILLEGAL_PARAM) << c.what;
        EXPECT_EQ(logged(c.message), 1u) << c.what << "\n" << kalo_test::dump_records();
        EXPECT_EQ(logged("user chn id 5 check roundview picture failed."), 1u) << c.what;
        EXPECT_EQ(vpc_requests(), 0u) << c.what;
    }
    init_pictures();
    kalo_platform::slog::clear();
    // A null task_id gets past the picture checks and is refused while pass 1 is being prepared,
    // hence the warp message, but still before a request goes out.
    EXPECT_EQ(QoMpiVpcRoundviewStitching(kChn, &pics, nullptr, 0), QO_ERR_VPC_NULL_PTR);
    EXPECT_EQ(logged("task_id is nullptr"), 1u);
    EXPECT_EQ(logged("do warp histogram failed"), 1u);
    EXPECT_EQ(vpc_requests(), 0u);
}

// The engine reads in_width x in_height of each camera and writes
// out_width x out_height of the output, row by row at the strides given.
TEST_F(RoundviewRun, PicturesTheTableDoesNotFitAreRefused) {
    ASSERT_EQ(set(), 0u);
    struct {
        const char *what;
        std::function<void(RoundviewRun &)> edit;
        const char *message;
    } cases[] = {
        {"small cameras",
         [](RoundviewRun &t) {
             // The initializer runs address, buffer size, width, height, width stride, height
             // stride, format. The size 16 * 16 * 3 / 2 = 384 suits a 16 x 16 picture of format 1,
             // so the picture is sound in itself and too small only for the 64 x 48 table. All
             // four are shrunk and camera 0 is the one reported.
             for (qo_pic_info &c : t.cams) {
                 c = {c.picture_address, 16 * 16 * 3 / 2, 16, 16, 16, 16, 1};
             }
         },
         "input pic 0 size 16 x 16 is smaller than table input size 64 x 48"},
        {"one narrow camera", [](RoundviewRun &t) { t.cams[2].picture_width = kInW - 2; },
         "input pic 2 size 62 x 48 is smaller than table input size 64 x 48"},
        {"one short camera", [](RoundviewRun &t) { t.cams[3].picture_height = kInH - 2; },
         "input pic 3 size 64 x 46 is smaller than table input size 64 x 48"},
        {"camera strides 0",
         [](RoundviewRun &t) { t.cams[1] = {t.cams[1].picture_address, 1, kInW, kInH, 0, 0, 1}; },
         "width stride 0 is smaller than min width stride 10"},
        {"camera stride below its width",
         [](RoundviewRun &t) { t.cams[0].picture_width_stride = kInW - 2; },
         "width_stride 62 or height_stride 48 cannot be smaller than width 64 or height 48"},
        {"RGB888 output stride of one byte per pixel",
         [](RoundviewRun &t) { t.dest = {0x900000, 128, kOutW, kOutH, kOutW, kOutH, 12}; },
         "width stride 16 is smaller than width 16 x 3 bytes per pixel of format 12"},
        {"NV12 output strides 0",
         [](RoundviewRun &t) { t.dest.picture_width_stride = t.dest.picture_height_stride = 0; },
         "width stride 0 is smaller than min width stride 10"},
    };
    for (const auto &c : cases) {
        init_pictures();
        kalo_sim::clear_log();
        kalo_platform::slog::clear();
        c.edit(*this);
        // A marker value: a refused run must leave the caller's task_id as it was, so that no
        // stale or made-up task is waited for.
        task_id = 0xDEAD;
        EXPECT_EQ(run(), QO_ERR_VPC_ILLEGAL_PARAM) << c.what;
        EXPECT_EQ(logged(c.message), 1u) << c.what << "\n" << kalo_test::dump_records();
        EXPECT_EQ(logged("user chn id 5 check roundview picture failed."), 1u) << c.what;
        EXPECT_EQ(vpc_requests(), 0u) << c.what;
        EXPECT_EQ(task_id, 0xDEADu) << c.what;
    }
    // Larger pictures are taken.
    init_pictures();
    // The table size is a lower bound, not an exact match: 128 x 96 cameras are accepted for a 64
    // x 48 table, as is a 32 x 16 output for a 16 x 8 one. The output's stride of 96 is 32 pixels
    // times 3 bytes.
    for (qo_pic_info &c : cams) {
        c = {c.picture_address, 128 * 96 * 3 / 2, 128, 96, 128, 96, 1};
    }
    dest = {0x900000, 32 * 16 * 3, 32, 16, 96, 16, 12};
    kalo_sim::clear_log();
    EXPECT_EQ(run(), 0u);
    EXPECT_EQ(vpc_log(kStitchBlend).size(), 1u);

    // An odd-width 4:2:0 output overruns a chroma row.
    ASSERT_EQ(QoMpiVpcDestroyChn(kChn), 0u);
    ASSERT_EQ(create(kChn), 0u);
    // A table 10 wide, so that an output 11 wide is large enough and the even-width rule is what
    // refuses it. With the 16-wide table the size check would apply first or as well.
    para = ipm_para(table.data(), 10, 8);
    ASSERT_EQ(set(), 0u);
    init_pictures();
    // The size is 11 * 8 * 3 / 2 = 132 plus 8 spare bytes, 140 in all, which keeps a short buffer
    // from being the reason for the refusal.
    dest = {0x900000, 11 * 8 * 3 / 2 + 8, 11, 8, 11, 8, 1};
    kalo_sim::clear_log();
    kalo_platform::slog::clear();
    EXPECT_EQ(run(), QO_ERR_VPC_ILLEGAL_PARAM);
    EXPECT_EQ(logged("when format is yuv420sp, width should be even number. width is 11"), 1u)
        << kalo_test::dump_records();
    EXPECT_EQ(logged("user chn id 5 check roundview picture failed."), 1u);
    EXPECT_EQ(vpc_requests(), 0u);
    // Going from 11 to 12 makes the width even, and the size becomes 12 * 8 * 3 / 2 = 144. The run
    // is then accepted although 12 is still not the table's width.
    dest.picture_width = dest.picture_width_stride = 12;
    dest.picture_buf_size = 12 * 8 * 3 / 2;
    EXPECT_EQ(run(), 0u);
}

// The exported pass-1 helper takes its camera count from the caller; its
// picture list holds four, so a larger count is refused before the record
// is built or checked.
TEST_F(RoundviewRun, WarpPassRefusesMoreThanFourCameras) {
    ASSERT_EQ(set(), 0u);
    kalo_sim::clear_log();
    // Five real entries, the last repeating camera 0, so the count is the one thing wrong with the
    // first call. The second call passes the same array with a count of 4 and is accepted.
    qo_pic_info five[5] = {cams[0], cams[1], cams[2], cams[3], cams[0]};
    uint32_t id = 0;
    EXPECT_EQ(vpc_submit_warp_hist(&ctx(), 5, five, &id, 0), QO_ERR_VPC_ILLEGAL_PARAM);
    EXPECT_EQ(logged("input pic num 5 cannot be larger than 4"), 1u) << kalo_test::dump_records();
    EXPECT_EQ(vpc_requests(), 0u);
    EXPECT_EQ(vpc_submit_warp_hist(&ctx(), 4, five, &id, 0), 0u);
    EXPECT_EQ(vpc_log(kStitchWarp).size(), 1u);
}

// These pictures satisfy the run's own checks and are refused later, by the check of the finished
// command record. The faults in the cameras stop pass 1, while a fault in the output buffer shows
// only when pass 2 is prepared.
TEST_F(RoundviewRun, ValidatorRefusals) {
    ASSERT_EQ(set(), 0u);
    kalo_sim::clear_log();
    kalo_platform::slog::clear();
    cams[1].picture_format = 2;  // the run's own checks take 1 and 2
    EXPECT_EQ(run(), QO_ERR_VPC_ILLEGAL_PARAM);
    EXPECT_EQ(logged("input format should be the same"), 1u);
    EXPECT_EQ(logged("check warp histogram param failed"), 1u);
    EXPECT_EQ(vpc_requests(), 0u);
    // Undone before the next case, since a format mismatch would still be there to be reported
    // instead of the size mismatch.
    cams[1].picture_format = 1;
    // Cameras at least the table's size pass the run's own checks.
    cams[2] = {cams[2].picture_address, 66 * kInH * 3 / 2, 66, kInH, 66, kInH, 1};
    EXPECT_EQ(run(), QO_ERR_VPC_ILLEGAL_PARAM);
    EXPECT_EQ(logged("input size should be the same"), 1u);
    init_pictures();
    // A 64 x 48 camera of format 1 needs 64 * 48 * 3 / 2 = 4608 bytes, so 100 is too small while
    // the dimensions remain right.
    cams[0].picture_buf_size = 100;
    EXPECT_EQ(run(), QO_ERR_VPC_ILLEGAL_PARAM);
    EXPECT_EQ(logged("check input buffer failed"), 1u);
    cams[0].picture_buf_size = kInW * kInH * 3 / 2;
    // Width and stride both become 65: the stride still covers the width and the picture is not
    // below the table's size, which leaves the odd width for the record check to find.
    cams[0].picture_width = cams[0].picture_width_stride = kInW + 1;
    EXPECT_EQ(run(), QO_ERR_VPC_ILLEGAL_PARAM);
    EXPECT_EQ(logged("check input width and height failed"), 1u);
    // The driver log was last cleared before the first refusal, so this covers all four camera
    // cases together.
    EXPECT_EQ(vpc_requests(), 0u);
    init_pictures();
    // An RGB output too small for its strides is refused in pass 2, after
    // pass 1 has run.
    dest = {0x900000, kOutW * 3 * kOutH - 1, kOutW, kOutH, kOutW * 3, kOutH, 12};
    // The output buffer above is one byte short: 48 bytes per row times 8 rows is 384, and it
    // claims 383.
    kalo_platform::slog::clear();
    EXPECT_EQ(run(), QO_ERR_VPC_ILLEGAL_PARAM);
    EXPECT_EQ(logged("check stitching out buffer failed"), 1u);
    EXPECT_EQ(logged("user chn id 5 call blending failed."), 1u);
    // The camera refusals sent nothing, so this single warp request belongs to the last run.
    EXPECT_EQ(vpc_log(kStitchWarp).size(), 1u);
    EXPECT_EQ(vpc_log(kStitchBlend).size(), 0u);
}

// The exported record check takes records from anyone: a missing part or a
// camera count its lists cannot hold is refused before anything is read.
TEST_F(RoundviewRun, StitchRecordCheckRefusesMissingParts) {
    qo_pic_info middle[2];
    for (qo_pic_info &m : middle) {
        m = {0x500000, 4 * kOutW * kOutH, kOutW, kOutH, 4 * kOutW, kOutH, 17};
    }
    // The lists hold addresses as integers, in the form the command records use. They sit outside
    // the records, so a case can blank one entry while the list itself stays present.
    uint64_t inputs[4], middles[2];
    vpc_stitch_warp_info warp{};
    vpc_stitch_blend_config blend{};
    vpc_stitch_cmd pass1{}, pass2{};
    // Rebuilds the lists and both records, because the edits reach into either. The objects are
    // reassigned in place, so the addresses kept in the cases table stay valid.
    const auto reset = [&] {
        for (int i = 0; i < 4; ++i) {
            inputs[i] = reinterpret_cast<uint64_t>(&cams[i]);
        }
        for (int i = 0; i < 2; ++i) {
            middles[i] = reinterpret_cast<uint64_t>(&middle[i]);
        }
        warp = {};
        warp.width = kOutW;
        warp.height = kOutH;
        pass1 = {};
        pass1.input_pic_list = reinterpret_cast<uint64_t>(inputs);
        pass1.input_pic_num = 4;
        pass1.middle_pic_list = reinterpret_cast<uint64_t>(middles);
        pass1.warp_enable = 1;
        pass1.warp_info = reinterpret_cast<uint64_t>(&warp);
        pass2 = {};
        // The list that receives pass 1's output is pass 2's input list. A blank entry in it is
        // therefore reported as a middle picture for pass1 and as an input picture for pass2.
        pass2.input_pic_list = reinterpret_cast<uint64_t>(middles);
        pass2.input_pic_num = 2;
        pass2.dest_pic = reinterpret_cast<uint64_t>(&dest);
        pass2.blend_enable = 1;
        pass2.blend_config = reinterpret_cast<uint64_t>(&blend);
    };
    reset();
    // Both records must pass untouched, or a refusal below would prove nothing about its edit.
    ASSERT_EQ(vpc_check_stitch_param(&pass1), 0u);
    ASSERT_EQ(vpc_check_stitch_param(&pass2), 0u);
    EXPECT_EQ(vpc_check_stitch_param(nullptr), QO_ERR_VPC_NULL_PTR);
    EXPECT_EQ(logged("cmd is nullptr"), 1u);
    struct {
        const char *what;
        std::function<void()> edit;
        const vpc_stitch_cmd *cmd;
        // A count out of range is an illegal parameter, whereas an absent record, list or entry is
        // a null pointer error.
        uint32_t want;
        const char *message;
    } cases[] = {
        {"no input", [&] { pass1.input_pic_num = 0; }, &pass1, QO_ERR_VPC_ILLEGAL_PARAM,
         "input pic num 0 should be in [1, 4]"},
        {"five inputs", [&] { pass1.input_pic_num = 5; }, &pass1, QO_ERR_VPC_ILLEGAL_PARAM,
         "input pic num 5 should be in [1, 4]"},
        {"input list", [&] { pass1.input_pic_list = 0; }, &pass1, QO_ERR_VPC_NULL_PTR,
         "cmd->input_pic_list is nullptr"},
        {"input entry", [&] { inputs[2] = 0; }, &pass1, QO_ERR_VPC_NULL_PTR,
         "input pic 2 is nullptr"},
        {"middle list", [&] { pass1.middle_pic_list = 0; }, &pass1, QO_ERR_VPC_NULL_PTR,
         "cmd->middle_pic_list is nullptr"},
        {"middle entry", [&] { middles[1] = 0; }, &pass1, QO_ERR_VPC_NULL_PTR,
         "middle pic 1 is nullptr"},
        {"warp info", [&] { pass1.warp_info = 0; }, &pass1, QO_ERR_VPC_NULL_PTR,
         "cmd->warp_info is nullptr"},
        {"blend input entry", [&] { middles[0] = 0; }, &pass2, QO_ERR_VPC_NULL_PTR,
         "input pic 0 is nullptr"},
        {"output", [&] { pass2.dest_pic = 0; }, &pass2, QO_ERR_VPC_NULL_PTR,
         "cmd->dest_pic is nullptr"},
        {"blend config", [&] { pass2.blend_config = 0; }, &pass2, QO_ERR_VPC_NULL_PTR,
         "cmd->blend_config is nullptr"},
    };
    for (const auto &c : cases) {
        reset();
        kalo_platform::slog::clear();
        c.edit();
        EXPECT_EQ(vpc_check_stitch_param(c.cmd), c.want) << c.what;
        EXPECT_EQ(logged(c.message), 1u) << c.what << "\n" << kalo_test::dump_records();
    }
    EXPECT_EQ(vpc_requests(), 0u);
}

// Pass 2 reads the intermediate pictures and the alpha table after the run
// has returned: a release waits for it, without a time limit, unless a result
// wait has seen it end.
TEST_F(RoundviewRun, ReleaseWaitsForAPass2NobodySawEnd) {
    using kalo_sim::vpc::TaskMode;
    // Runs one whole channel life: create, set, the case's own steps, destroy. It must start with
    // no channel on the index and leaves none behind. The log is cleared after the case's steps,
    // so what remains is the destroy's own traffic: a wait and the destroy request, or the destroy
    // request alone.
    const auto destroy_waits = [&](const char *what, bool waits,
                                   const std::function<void()> &before) {
        SCOPED_TRACE(what);
        ASSERT_EQ(create(kChn), 0u);
        ASSERT_EQ(set(), 0u);
        before();
        kalo_sim::clear_log();
        ASSERT_EQ(QoMpiVpcDestroyChn(kChn), 0u);
        const auto all = vpc_log();
        ASSERT_EQ(all.size(), waits ? 2u : 1u);
        if (waits) {
            EXPECT_EQ(all[0].request, kGetResult);
            EXPECT_EQ(static_cast<int32_t>(u32_at(all[0].before, 0)), -1);
            // task_id holds the id from the latest run. After back-to-back runs, one wait for the
            // second blend is expected and none for the first.
            EXPECT_EQ(u32_at(all[0].before, 4), task_id) << "the last pass 2";
        }
        EXPECT_EQ(all.back().request, kDestroy);
    };
    // Removes the channel the fixture created, since the helper creates its own.
    ASSERT_EQ(QoMpiVpcDestroyChn(kChn), 0u);
    destroy_waits("never run", false, [] {});
    destroy_waits("pass 2 not waited for", true, [&] { ASSERT_EQ(run(), 0u); });
    destroy_waits("pass 2 seen to end", false, [&] {
        ASSERT_EQ(run(), 0u);
        // A timeout of 0 is enough here: the call succeeds, so pass 2 has been seen to end and the
        // destroy need not wait.
        ASSERT_EQ(QoMpiVpcGetProcessResult(kChn, task_id, 0), 0u);
    });
    destroy_waits("back-to-back runs", true, [&] {
        ASSERT_EQ(run(), 0u);
        ASSERT_EQ(run(), 0u);
    });
    destroy_waits("a wait for pass 2 that timed out", true, [&] {
        // Holding the blend task makes the zero-timeout wait come back not ready. Such a wait has
        // not seen the end, so the destroy must still wait.
        kalo_sim::vpc::set_request_task_mode(kStitchBlend, TaskMode::hold);
        ASSERT_EQ(run(), 0u);
        EXPECT_EQ(QoMpiVpcGetProcessResult(kChn, task_id, 0), QO_ERR_VPC_SYS_NOT_READY);
        // The task has to be let go before the helper reaches the destroy, whose wait has no time
        // limit.
        ASSERT_TRUE(kalo_sim::vpc::release_task(fd_of(index()), task_id, 0));
        // Put back so that blend tasks in the later cases finish by themselves.
        kalo_sim::vpc::set_request_task_mode(kStitchBlend, TaskMode::complete);
    });
    destroy_waits("a refused pass 2", false, [&] {
        // The driver refuses the blend request, so no pass 2 task exists and there is nothing to
        // wait for.
        kalo_sim::script(kVpc, kStitchBlend, 1, -1);
        ASSERT_NE(run(), 0u);
    });
    // The exported release waits as well, once.
    ASSERT_EQ(create(kChn), 0u);
    ASSERT_EQ(set(), 0u);
    ASSERT_EQ(run(), 0u);
    kalo_sim::clear_log();
    EXPECT_EQ(qo_mpi_release_roundview_stitching_resource(kChn), 0u);
    EXPECT_EQ(vpc_log(kGetResult).size(), 1u);
    // The second release finds the resources gone and sends no further wait: the count of result
    // requests stays at 1.
    EXPECT_EQ(qo_mpi_release_roundview_stitching_resource(kChn), QO_ERR_VPC_ALREADY_FREED);
    EXPECT_EQ(vpc_log(kGetResult).size(), 1u);
}

TEST_F(RoundviewRun, DriverAnswers) {
    ASSERT_EQ(set(), 0u);
    // The scripted answers move the failure one step further each time: pass 1, then the wait for
    // it, then pass 2. Each is spent on one request, so the next run gets past that step.
    kalo_sim::script(kVpc, kStitchWarp, 1, -1);
    // A plain -1 from the driver comes back as 0xA0078010, while the VPC codes scripted below are
    // returned unchanged.
    EXPECT_EQ(run(), 0xA0078010u);
    EXPECT_EQ(logged("do warp histogram failed"), 1u);
    kalo_sim::script(kVpc, 0x40087609, 1, static_cast<int>(0xA0078003u));
    EXPECT_EQ(run(), 0xA0078003u);
    EXPECT_EQ(logged("stitching get middle result failed."), 1u);
    kalo_sim::script(kVpc, kStitchBlend, 1, static_cast<int>(0xA0078005u));
    EXPECT_EQ(run(), 0xA0078005u);
    EXPECT_EQ(logged("vpc chnl:5 has not been created"), 1u);
    // The message log is not cleared between the three runs, so a count of 1 also shows that the
    // first two failures did not reach the blending step.
    EXPECT_EQ(logged("call blending failed."), 1u);
}

TEST_F(RoundviewRun, NeverSetAndReleasedChannels) {
    EXPECT_EQ(run(), QO_ERR_VPC_NULL_PTR);
    EXPECT_EQ(logged("internal warp table is null. Please call qo_mpi_vpc_set_roundview_stitching_param"), 1u);
    EXPECT_EQ(vpc_requests(), 0u);
    // Gain is turned on so that gain_info and statistical_info are allocated and the release has
    // them to free.
    set_with_gain(0);
    kalo_platform::hal::count_calls(kalo_platform::hal::Fn::MemFree);
    EXPECT_EQ(qo_mpi_release_roundview_stitching_resource(kChn), 0u);
    // Frees and parts do not match one to one: four MemFree calls do the release, while the second
    // release below reports five parts as already freed.
    EXPECT_EQ(kalo_platform::hal::calls(kalo_platform::hal::Fn::MemFree), 4u);
    EXPECT_EQ(ctx().gain_info, 0u);
    EXPECT_EQ(ctx().statistical_info, 0u);
    EXPECT_EQ(ctx().roundview_set, 1u) << "the release keeps the mark";
    kalo_platform::slog::clear();
    EXPECT_EQ(qo_mpi_release_roundview_stitching_resource(kChn), QO_ERR_VPC_ALREADY_FREED);
    EXPECT_EQ(logged("gain info has already been freed"), 1u);
    EXPECT_EQ(logged("statistical_info has already been freed"), 0u);
    EXPECT_EQ(logged("user chn id 5 middle pic has already been freed"), 2u);
    EXPECT_EQ(logged("user chn id 5 warp_lut_tab has already been freed"), 1u);
    EXPECT_EQ(logged("user chn id 5 alpha info has already been freed"), 1u);
    // Unchanged from the first release, so the repeated call frees nothing twice.
    EXPECT_EQ(kalo_platform::hal::calls(kalo_platform::hal::Fn::MemFree), 4u);
    EXPECT_EQ(run(), QO_ERR_VPC_NULL_PTR);
    // After a release the channel still exists but can neither run, as its table is gone, nor be
    // set again, as roundview_set is still 1. Destroying and creating it anew clears the mark, and
    // the set at the end then succeeds.
    EXPECT_EQ(set(), QO_ERR_VPC_NOT_PERM);
    EXPECT_EQ(qo_mpi_release_roundview_stitching_resource(kChn + 1), QO_ERR_VPC_UNEXIST);
    ASSERT_EQ(QoMpiVpcDestroyChn(kChn), 0u);
    EXPECT_EQ(ctx().roundview_set, 0u);
    ASSERT_EQ(create(kChn), 0u);
    EXPECT_EQ(set(), 0u);
}

}  // namespace
