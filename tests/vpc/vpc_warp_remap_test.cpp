// Warp remap and channel workspace end to end against the simulated driver.
#include <cmath>
#include <functional>

#include "vpc/vpc_internal.h"
#include "vpc_warp_test_util.h"

namespace {

using namespace vpc_test;

// Request numbers of the two operations under test. vpc_log() picks log entries by them, and
// DriverAnswersAreNormalised scripts an answer for each.
constexpr uint32_t kWorkspace = 0x40187616;
constexpr uint32_t kWarpRemap = 0x40507617;
// Several expected log lines spell this channel as a literal 3, such as "user chn id 3 check remap
// param failed", so a new value here needs those strings changed too.
constexpr uint32_t kChn = 3;

// Has to read the same clock as the stamp at offset 0x48 of the warp record, because
// RecordReachesTheDriver expects that stamp between two of these readings. Nanoseconds are cut
// off, not rounded: 1999 ns counts as 1 us.
uint64_t now_us() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
    return uint64_t(ts.tv_sec) * 1000000u + uint64_t(ts.tv_nsec) / 1000u;
}

// Value initialisation leaves func and reserved at zero, the values the Refusals cases then break
// one at a time.
workspace_param workspace(uint32_t sw, uint32_t sh, uint32_t dw, uint32_t dh) {
    workspace_param w{};
    w.max_src_pic_width = sw;
    w.max_src_pic_height = sh;
    w.max_dest_pic_width = dw;
    w.max_dest_pic_height = dh;
    return w;
}

class VpcWorkspace : public VpcTest {};

TEST_F(VpcWorkspace, RecordReachesTheDriver) {
    ASSERT_EQ(create(kChn), 0u);
    // Drops whatever create() sent, so the log holds the workspace request alone.
    kalo_sim::clear_log();
    const workspace_param w = workspace(4096, 2160, 1920, 1080);
    ASSERT_EQ(QoMpiSetChnWorkspace(kChn, &w, 1), 0u);
    const auto sent = vpc_log(kWorkspace);
    ASSERT_EQ(sent.size(), 1u);
    // The first word is the product of the destination sides, 1920 * 1080 = 2073600. The last four
    // are the sizes in the order workspace() takes them.
    const std::vector<uint32_t> want = {2073600, 1, 4096, 2160, 1920, 1080};
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(u32_at(sent[0].before, 4 * i), want[i]) << i;
    }
}

// Each case starts from a good 640 x 480 record and spoils one thing, so the message it draws can
// only come from that thing.
TEST_F(VpcWorkspace, Refusals) {
    ASSERT_EQ(create(kChn), 0u);
    const workspace_param good = workspace(640, 480, 640, 480);
    // Two real records back the count of 2, so the refusal is about the count and not about memory
    // past a single record.
    const workspace_param two[2] = {good, good};
    struct {
        const char *what;
        // The lambdas hold good and two by reference, so both must stay in scope for as long as
        // the table is used.
        std::function<uint32_t()> call;
        uint32_t want;
        const char *message;
    } cases[] = {
        {"null", [] { return QoMpiSetChnWorkspace(kChn, nullptr, 1); }, QO_ERR_VPC_NULL_PTR,
         "workspace_param ptr is null"},
        {"two records", [&] { return QoMpiSetChnWorkspace(kChn, two, 2); }, QO_ERR_VPC_ILLEGAL_PARAM,
         "param_count[2] should be 1"},
        {"no record", [&] { return QoMpiSetChnWorkspace(kChn, &good, 0); }, QO_ERR_VPC_ILLEGAL_PARAM,
         "param_count[0] should be 1"},
        {"func", [&] {
             workspace_param w = good;
             w.func = 1;
             return QoMpiSetChnWorkspace(kChn, &w, 1);
         },
         QO_ERR_VPC_ILLEGAL_PARAM, "workspace_param func only support REMAP now"},
        {"reserved", [&] {
             workspace_param w = good;
             w.reserved = 9;
             return QoMpiSetChnWorkspace(kChn, &w, 1);
         },
         QO_ERR_VPC_ILLEGAL_PARAM, "workspace_param reserved[9] should be 0"},
        {"source", [&] {
             workspace_param w = good;
             w.max_src_pic_width = 9;
             return QoMpiSetChnWorkspace(kChn, &w, 1);
         },
         QO_ERR_VPC_ILLEGAL_PARAM, "check max_src_pic_width or max_src_pic_heightfailed"},
        {"destination", [&] {
             workspace_param w = good;
             // One bad side is enough: the width stays at a valid 640 while the message speaks of
             // width or height.
             w.max_dest_pic_height = 4097;
             return QoMpiSetChnWorkspace(kChn, &w, 1);
         },
         QO_ERR_VPC_ILLEGAL_PARAM, "check max_dest_pic_width or max_dest_pic_height failed"},
    };
    for (const auto &c : cases) {
        // Both logs are emptied for each case. Otherwise the general "workspace param fail." line
        // would add up over the cases and its count of 1 would fail from the second case on.
        kalo_platform::slog::clear();
        kalo_sim::clear_log();
        EXPECT_EQ(c.call(), c.want) << c.what;
        EXPECT_EQ(logged(c.message), 1u) << c.what << "\n" << kalo_test::dump_records();
        EXPECT_EQ(logged("user chn id 3 workspace param fail."), 1u) << c.what;
        EXPECT_EQ(vpc_requests(), 0u) << c.what;
    }
    kalo_platform::slog::clear();
    // A good record on a channel this test never created, so the missing channel is the only
    // ground for refusal.
    EXPECT_EQ(QoMpiSetChnWorkspace(7, &good, 1), QO_ERR_VPC_UNEXIST);
    EXPECT_EQ(logged("user chn id 7 doesn't exist"), 1u);
    EXPECT_EQ(vpc_requests(), 0u);
}

// A valid warp on chip type 2: 64 x 48 NV12 in, the same size out, with a
// table built for it.
class VpcWarpRemap : public KaloTest {
public:
    // Kept apart from SetUp() because each test picks its own chip type. The logs are cleared
    // after create(), so later counts cover only what the test itself does.
    void start(uint32_t chip) {
        start_system(chip);
        ASSERT_EQ(create(kChn), 0u);
        kalo_sim::clear_log();
        kalo_platform::slog::clear();
    }
    void SetUp() override {
        KaloTest::SetUp();
        init_inputs();
    }
    // Puts every input back to a valid state. The table-driven tests call it before each case,
    // which undoes the edits of the case before, including a moved table pointer.
    void init_inputs() {
        param = warp_transform_param{};
        // The fields are address, buffer size, width, height, the two strides and the format. NV12
        // takes one and a half bytes a pixel, so 64 * 48 * 3 / 2 = 4608 bytes is an exact fit, and
        // one byte less is refused in ParameterRefusals.
        param.source_pic_info = {0x100000, 64 * 48 * 3 / 2, 64, 48, 64, 48, 1};
        param.dest_pic_info = {0x200000, 64 * 48 * 3 / 2, 64, 48, 64, 48, 1};
        lut = remap_lut(64, 48, 64, 48, buf);
    }
    // Hands over the addresses of the fixture's own members, which RecordReachesTheDriver looks
    // for in the record, along with the 40.
    uint32_t run() { return QoMpiVpcLutRemap(kChn, &param, &lut, &task_id, 40); }

    // Room for 24 table rows, half of the 48 picture rows. init_inputs() builds lut on this same
    // buffer each time.
    LutBuffer buf{24 * lut_stride(64)};
    warp_transform_param param{};
    qo_remap_lut lut{};
    uint32_t task_id = 0;
};

TEST_F(VpcWarpRemap, RecordReachesTheDriver) {
    start(2);
    const uint64_t t0 = now_us();
    ASSERT_EQ(run(), 0u);
    const uint64_t t1 = now_us();
    const auto sent = vpc_log(kWarpRemap);
    ASSERT_EQ(sent.size(), 1u);
    const auto &rec = sent[0].before;
    // The same 18 appears as func_type in the message for a source that is too wide.
    EXPECT_EQ(u32_at(rec, 0x00), 18u);
    // Addresses are compared, not contents: the record points at the caller's own objects, so
    // those have to stay alive while the request runs.
    EXPECT_EQ(u64_at(rec, 0x08), reinterpret_cast<uint64_t>(&task_id));
    EXPECT_EQ(static_cast<int32_t>(u32_at(rec, 0x10)), 40);
    EXPECT_EQ(u64_at(rec, 0x18), reinterpret_cast<uint64_t>(&param.source_pic_info));
    EXPECT_EQ(u64_at(rec, 0x28), reinterpret_cast<uint64_t>(&param.dest_pic_info));
    EXPECT_EQ(u32_at(rec, 0x30), 0u);
    EXPECT_EQ(u32_at(rec, 0x34), 0u);
    EXPECT_EQ(u64_at(rec, 0x40), reinterpret_cast<uint64_t>(&lut));
    // The stamp is taken inside the call, so it may equal either reading when all falls within one
    // microsecond; hence the inclusive comparisons.
    EXPECT_GE(u64_at(rec, 0x48), t0);
    EXPECT_LE(u64_at(rec, 0x48), t1);
    // The middle picture, as the driver read it during the request.
    const uint64_t middle = u64_at(rec, 0x20);
    ASSERT_NE(middle, 0u);
    // The middle picture belongs to no caller object, so it is found by its address among the
    // memory blocks saved with the request, not by following the pointer after the call has
    // returned.
    const kalo_sim::Attachment *m = nullptr;
    for (const auto &a : sent[0].attachments) {
        if (a.addr == middle) {
            m = &a;
        }
    }
    ASSERT_NE(m, nullptr);
    // Same field order as source_pic_info, with a zero address filling the first two words. At
    // four bytes a pixel the stride is 64 * 4 = 256 and the size 256 * 48 = 12288; width and
    // height are those of the destination.
    const std::vector<uint32_t> want = {0, 0, 64 * 4 * 48, 64, 48, 256, 48, 17};
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(u32_at(m->bytes, 4 * i), want[i]) << i;
    }
    EXPECT_EQ(QoMpiVpcGetProcessResult(kChn, task_id, -1), 0u);
}

// Pins the order of the checks. The first call has three null pointers and is blamed on task_id;
// each later call mends one argument and so reaches the next check. Channel 256 fails as an id,
// whereas 9 is a usable id with no channel behind it.
TEST_F(VpcWarpRemap, ArgumentAndChannelRefusals) {
    start(2);
    EXPECT_EQ(QoMpiVpcLutRemap(kChn, nullptr, nullptr, nullptr, 0), QO_ERR_VPC_NULL_PTR);
    EXPECT_EQ(logged("task_id is nullptr"), 1u);
    EXPECT_EQ(QoMpiVpcLutRemap(kChn, nullptr, nullptr, &task_id, 0), QO_ERR_VPC_NULL_PTR);
    EXPECT_EQ(logged("warp_transform_param is nullptr"), 1u);
    EXPECT_EQ(QoMpiVpcLutRemap(kChn, &param, nullptr, &task_id, 0), QO_ERR_VPC_NULL_PTR);
    EXPECT_EQ(logged("remap_lut_info is nullptr"), 1u);
    EXPECT_EQ(QoMpiVpcLutRemap(256, &param, &lut, &task_id, 0), QO_ERR_VPC_INVALID_CHN_ID);
    EXPECT_EQ(logged("trans_user_chn_id failed"), 1u);
    EXPECT_EQ(QoMpiVpcLutRemap(9, &param, &lut, &task_id, 0), QO_ERR_VPC_UNEXIST);
    EXPECT_EQ(logged("user chn id 9 doesn't exist"), 1u);
    EXPECT_EQ(vpc_requests(), 0u);
}

// Each refusal sends nothing; those after the scalar check add the
// operation's "check remap param failed" line.
TEST_F(VpcWarpRemap, ParameterRefusals) {
    start(2);
    struct Case {
        const char *what;
        // Takes the fixture by reference, which is why its members are public: a test body, being
        // a derived class, could not reach protected ones through a base reference.
        std::function<void(VpcWarpRemap &)> edit;
        const char *message;
        // Chooses which of two summary lines must appear. The loop wants exactly one of them and
        // none of the other.
        bool remap_line;
    };
    // 1e-15 prints as 0.000000 yet is refused, since it exceeds DBL_EPSILON, about 2.2e-16. NaN
    // compares false with everything, so a bare "greater than epsilon" test would let it through.
    const Case cases[] = {
        {"B scalar", [](VpcWarpRemap &t) { t.param.transform_config.scalar_value[2] = 1e-15; },
         "B-value[0.000000] of transform_config.scalar_value should be 0", false},
        {"NaN scalar", [](VpcWarpRemap &t) { t.param.transform_config.scalar_value[0] = NAN; },
         "R-value[nan] of transform_config.scalar_value should be 0", false},
        {"reserved scalar", [](VpcWarpRemap &t) { t.param.transform_config.scalar_value[3] = -0.5; },
         "reserved-value[-0.500000] of transform_config.scalar_value should be 0", false},
        {"unaligned table", [](VpcWarpRemap &t) { t.lut.lut += 4; }, "algin up 128bit", true},
        {"interpolation 2", [](VpcWarpRemap &t) { t.param.transform_config.interpolation = 2; },
         "set interpolation = 2 failed", true},
        {"interpolation 1", [](VpcWarpRemap &t) { t.param.transform_config.interpolation = 1; },
         "check interpolation = 1 failed, its value should be 0", true},
        {"border type", [](VpcWarpRemap &t) { t.param.transform_config.border_type = 1; },
         "check border_type = 1 failed", true},
        {"source format", [](VpcWarpRemap &t) { t.param.source_pic_info.picture_format = 3; },
         "check remap picture format failed, ret = a0078003", true},
        {"dest format", [](VpcWarpRemap &t) { t.param.dest_pic_info.picture_format = 14; },
         "output pic format[14] should be [1, 2], [7, 13] or 16", true},
        {"source odd width", [](VpcWarpRemap &t) { t.param.source_pic_info.picture_width = 63; },
         "width should be even number", true},
        {"source buffer", [](VpcWarpRemap &t) { t.param.source_pic_info.picture_buf_size -= 1; },
         "check remap source_pic_info buffer failed", true},
        {"source stride", [](VpcWarpRemap &t) { t.param.source_pic_info.picture_height_stride = 47; },
         "check remap source_pic_info stride failed.", true},
        {"dest size", [](VpcWarpRemap &t) { t.param.dest_pic_info.picture_height = 5; },
         "check dest pic width and height failed.", true},
        {"dest max size", [](VpcWarpRemap &t) {
             // The buffer size is set to the largest 32-bit value so that the width of 4098 fails,
             // not the buffer check.
             t.param.dest_pic_info = {0x200000, 0xFFFFFFFF, 4098, 48, 4098, 48, 1};
         },
         "check output pic max width and height failed.", true},
        {"dest buffer", [](VpcWarpRemap &t) { t.param.dest_pic_info.picture_address = 0; },
         "check remap dest_pic_info buffer failed.", true},
        {"dest stride", [](VpcWarpRemap &t) { t.param.dest_pic_info.picture_width_stride = 63; },
         "check remap dest_pic_info stride failed.", true},
        {"source above the limit", [](VpcWarpRemap &t) {
             t.param.source_pic_info = {0x100000, 0xFFFFFFFF, 4098, 48, 4098, 48, 1};
             // Keeps the table's source, 4096 x 48, inside the 4098 x 48 picture, so the case ends
             // at the width limit. ParameterRefusals does not aim here at the rule on sources
             // smaller than the table.
             t.lut.src_pic_width = 4096;
         },
         "for func_type 18, support max input width is 4096", true},
        {"table for another size", [](VpcWarpRemap &t) {
             t.lut.dest_pic_height = 46;
         },
         "middle pic width 64 and height 48 not same as warp lut 64 * 46", true},
    };
    for (const Case &c : cases) {
        init_inputs();
        kalo_platform::slog::clear();
        kalo_sim::clear_log();
        c.edit(*this);
        const uint32_t r = run();
        // Only a non-zero result is asked for; the message checked next tells which rule refused
        // the call.
        EXPECT_NE(r, 0u) << c.what;
        EXPECT_EQ(logged(c.message), 1u) << c.what << "\n" << kalo_test::dump_records();
        EXPECT_EQ(logged("user chn id 3 check remap param failed"), c.remap_line ? 1u : 0u) << c.what;
        EXPECT_EQ(logged("check warp-remap border scalar value failed"), c.remap_line ? 0u : 1u) << c.what;
        EXPECT_EQ(vpc_requests(), 0u) << c.what;
    }
    // Components within DBL_EPSILON of zero pass.
    init_inputs();
    for (double &v : param.transform_config.scalar_value) {
        v = 1e-17;
    }
    EXPECT_EQ(run(), 0u);
}

// The engine reads the source wherever the table points, so a source smaller
// than the table's is refused; a larger one is sent.
TEST_F(VpcWarpRemap, SourceSmallerThanTheTableIsRefused) {
    start(2);
    // A null message marks a pair that must be accepted. The pairs 66 against 64 and 50 against 48
    // show that one short side is enough for a refusal.
    struct {
        uint32_t table_w, table_h, src_w, src_h;
        const char *message;
    } cases[] = {
        {4096, 4096, 1920, 1080,
         "source pic width 1920 and height 1080 smaller than warp lut source 4096 * 4096"},
        {66, 48, 64, 48, "source pic width 64 and height 48 smaller than warp lut source 66 * 48"},
        {64, 50, 64, 48, "source pic width 64 and height 48 smaller than warp lut source 64 * 50"},
        {32, 24, 64, 48, nullptr},
        {64, 48, 1920, 1080, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.src_w);
        init_inputs();
        kalo_platform::slog::clear();
        kalo_sim::clear_log();
        qo_pic_info &src = param.source_pic_info;
        src = {0x100000, c.src_w * c.src_h * 3 / 2, c.src_w, c.src_h, c.src_w, c.src_h, 1};
        // Only the sizes recorded in lut change, while the table's bytes stay as they were, so the
        // verdict rests on these fields.
        lut.src_pic_width = c.table_w;
        lut.src_pic_height = c.table_h;
        // A marker value: a refused call must leave the caller's task_id untouched.
        task_id = 0xDEAD;
        if (c.message == nullptr) {
            EXPECT_EQ(run(), 0u);
            EXPECT_EQ(vpc_log(kWarpRemap).size(), 1u);
            continue;
        }
        EXPECT_EQ(run(), QO_ERR_VPC_ILLEGAL_PARAM);
        EXPECT_EQ(logged(std::string("Error 0xa0078003: ") + c.message), 1u)
            << kalo_test::dump_records();
        EXPECT_EQ(logged("user chn id 3 check remap param failed"), 1u);
        EXPECT_EQ(vpc_requests(), 0u);
        EXPECT_EQ(task_id, 0xDEADu);
    }
}

TEST_F(VpcWarpRemap, ChipTypeTwoTakesFormat16AndSharedAddress) {
    start(2);
    // Shares the source's address 0x100000 and uses four bytes a pixel, so one accepted call
    // covers both permissions.
    param.dest_pic_info = {0x100000, 64 * 48 * 4, 64, 48, 256, 48, 16};
    EXPECT_EQ(run(), 0u);
    EXPECT_EQ(vpc_log(kWarpRemap).size(), 1u);
}

TEST_F(VpcWarpRemap, ChipTypeThreeRefusesFormat16AndSharedAddress) {
    start(3);
    lut.lut_size = static_cast<uint32_t>(buf.size);
    param.dest_pic_info = {0x200000, 64 * 48 * 4, 64, 48, 256, 48, 16};
    EXPECT_EQ(run(), QO_ERR_VPC_ILLEGAL_PARAM);
    // The newline in the expected text matters: on chip type 2 the same sentence goes on with "or
    // 16", which this must not match.
    EXPECT_EQ(logged("output pic format[16] should be [1, 2], [7, 13]\n"), 1u);
    param.dest_pic_info = {0x100000, 64 * 48 * 3 / 2, 64, 48, 64, 48, 1};
    EXPECT_EQ(run(), QO_ERR_VPC_ILLEGAL_PARAM);
    EXPECT_EQ(logged("remap input addr should'd be same with output addr"), 1u);
    EXPECT_EQ(vpc_requests(), 0u);
    // Moving the same picture to its own address makes the call succeed, which shows that the
    // shared address was the only obstacle.
    param.dest_pic_info.picture_address = 0x200000;
    EXPECT_EQ(run(), 0u);
}

TEST_F(VpcWarpRemap, DriverAnswersAreNormalised) {
    start(2);
    // Codes of the form 0xA0078xxx come back unchanged. The plain -1 and 0xA0028003, which differs
    // from the first answer in a single digit, both turn into 0xA0078010.
    struct {
        int answer;
        uint32_t want;
    } cases[] = {{static_cast<int>(0xA0078003u), 0xA0078003u},
                 {static_cast<int>(0xA0078005u), 0xA0078005u},
                 {-1, 0xA0078010u},
                 {static_cast<int>(0xA0028003u), 0xA0078010u}};
    for (const auto &c : cases) {
        kalo_sim::script(kVpc, kWarpRemap, 1, c.answer);
        kalo_sim::script(kVpc, kWorkspace, 1, c.answer);
        EXPECT_EQ(run(), c.want) << c.answer;
        const workspace_param w = workspace(64, 48, 64, 48);
        EXPECT_EQ(QoMpiSetChnWorkspace(kChn, &w, 1), c.want) << c.answer;
    }
    // The loop never clears the log, so this count spans all eight calls, four for each operation.
    EXPECT_EQ(logged("vpc chnl:3 has not been created"), 2u);
}

TEST_F(VpcWarpRemap, GateRefusesOtherChips) {
    // start() still creates the channel and the inputs are valid, which leaves the chip type as
    // the sole reason for the refusals.
    start(1);
    const workspace_param w = workspace(64, 48, 64, 48);
    EXPECT_EQ(run(), QO_ERR_VPC_NOT_SUPPORT);
    EXPECT_EQ(QoMpiSetChnWorkspace(kChn, &w, 1), QO_ERR_VPC_NOT_SUPPORT);
    EXPECT_EQ(logged("QoMpiVpcLutRemap only support rua version2, rua version lite chip"), 1u);
    EXPECT_EQ(logged("QoMpiSetChnWorkspace only support rua version2, rua version lite chip"), 1u);
    EXPECT_EQ(vpc_requests(), 0u);
}

}  // namespace
