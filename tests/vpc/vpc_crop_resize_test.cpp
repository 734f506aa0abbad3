// Crop and resize end to end against the simulated /dev/vpc driver.
#include <cmath>
#include <functional>
#include <limits>

#include "vpc_test_util.h"

namespace {

using namespace vpc_test;

using VpcCropResize = VpcTest;
using VpcResizeDerive = VpcTest;
using VpcCropPadding = VpcTest;

const qo_pic_info kNv12 = picture(1920, 1080, 1);

qo_vpc_crop_resize_info crop_resize_entry(const qo_pic_info &out, qo_vpc_crop_region crop) {
    qo_vpc_crop_resize_info e{};
    e.dest_pic_info = out;
    e.crop_region = crop;
    e.resize_info = {out.picture_width, out.picture_height, 0};
    return e;
}

uint64_t now_us() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
    return uint64_t(ts.tv_sec) * 1000000u + uint64_t(ts.tv_nsec) / 1000u;
}

TEST_F(VpcCropResize, ThreeOutputsReachTheDriver) {
    ASSERT_EQ(create(0), 0u);
    kalo_sim::clear_log();
    qo_vpc_crop_resize_info e[3];
    for (uint32_t i = 0; i < 3; ++i) {
        e[i] = crop_resize_entry(picture(320, 180, 1), {i * 2, i * 16, 640, 360});
    }
    uint32_t task_id = 0;
    const uint64_t t0 = now_us();
    ASSERT_EQ(QoMpiVpcCropResize(0, &kNv12, e, 3, &task_id, 25), 0u);
    const uint64_t t1 = now_us();
    const auto sent = vpc_log(kCropResize);
    ASSERT_EQ(sent.size(), 1u);
    const std::vector<uint8_t> &rec = sent[0].before;
    EXPECT_EQ(u32_at(rec, 0x00), 2u);
    EXPECT_EQ(u64_at(rec, 0x08), reinterpret_cast<uint64_t>(&task_id));
    EXPECT_EQ(static_cast<int32_t>(u32_at(rec, 0x10)), 25);
    EXPECT_EQ(u32_at(rec, 0x14), 3u);
    EXPECT_EQ(u64_at(rec, 0x18), reinterpret_cast<uint64_t>(&kNv12));
    for (uint32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(u64_at(rec, 0x20 + 8 * i), reinterpret_cast<uint64_t>(&e[0]) + 64 * i);
        EXPECT_EQ(u32_at(rec, 0x820 + 16 * i), i * 2);        // top
        EXPECT_EQ(u32_at(rec, 0x820 + 16 * i + 4), i * 16);   // left
        EXPECT_EQ(u32_at(rec, 0x820 + 16 * i + 8), 640u);
        EXPECT_EQ(u32_at(rec, 0x820 + 16 * i + 12), 360u);
        EXPECT_EQ(u16_at(rec, 0x1820 + 6 * i), 320u);
        EXPECT_EQ(u16_at(rec, 0x1820 + 6 * i + 2), 180u);
        EXPECT_EQ(u16_at(rec, 0x1e20 + 6 * i), 1920u);
        EXPECT_EQ(u16_at(rec, 0x1e20 + 6 * i + 2), 1080u);
        EXPECT_EQ(u64_at(rec, 0x2420 + 8 * i), 0u);
    }
    const uint64_t stamp = u64_at(rec, 0x3df0);
    EXPECT_GE(stamp, t0);
    EXPECT_LE(stamp, t1);
    EXPECT_LE(stamp, sent[0].time_us);
    EXPECT_NE(task_id, 0u);
    EXPECT_EQ(QoMpiVpcGetProcessResult(0, task_id, -1), 0u);
}

// One valid call of each operation on channel 1.
struct Op {
    const char *name;
    uint32_t request;
    uint32_t func;
    // Runs the operation; nulls_mask bit 0 nulls task_id, bit 1 the source,
    // bit 2 the outputs.
    std::function<uint32_t(uint32_t chn, uint32_t count, unsigned nulls_mask)> run;
    bool counted;
    const char *array_name;
    const char *not_created;
};

struct OpInputs {
    qo_pic_info src = kNv12;
    std::vector<qo_vpc_crop_region_info> crop;
    std::vector<qo_vpc_crop_resize_info> cr;
    std::vector<qo_vpc_crop_resize_paste_info> crp;
    std::vector<qo_vpc_crop_resize_resize_paste_info> crrp;
    qo_pic_info dest = picture(640, 360, 1);
    uint32_t task_id = 0;

    OpInputs() : crop(256), cr(256), crp(256), crrp(256) {
        for (uint32_t i = 0; i < 256; ++i) {
            crop[i].dest_pic_info = picture(640, 360, 1);
            crop[i].crop_region = {0, 0, 640, 360};
            cr[i] = crop_resize_entry(picture(640, 360, 1), {0, 0, 1280, 720});
            crp[i].dest_pic_info = picture(1280, 720, 1);
            crp[i].crop_region = {0, 0, 1280, 720};
            crp[i].resize_info = {640, 360, 0};
            crp[i].dest_top_offset = 4;
            crp[i].dest_left_offset = 16;
            crrp[i].dest_pic_info = picture(1280, 720, 1);
            crrp[i].crop_region = {0, 0, 1280, 720};
            crrp[i].resize_info = {640, 360, 0};
            crrp[i].resize2_info = {1280, 720, 0};
        }
    }
    uint32_t *tid(unsigned m) { return (m & 1) ? nullptr : &task_id; }
    const qo_pic_info *source(unsigned m) { return (m & 2) ? nullptr : &src; }
    template <class T>
    T *out(std::vector<T> &v, unsigned m) {
        return (m & 4) ? nullptr : v.data();
    }
};

std::vector<Op> operations(OpInputs &in) {
    return {
        {"crop", kCrop, 1,
         [&in](uint32_t c, uint32_t n, unsigned m) {
             return QoMpiVpcCrop(c, in.source(m), in.out(in.crop, m), n, in.tid(m), -1);
         },
         true, "crop_region_info", "doesn't exist\n"},
        {"resize", kResize, 0,
         [&in](uint32_t c, uint32_t, unsigned m) {
             return QoMpiVpcResize(c, in.source(m), (m & 4) ? nullptr : &in.dest, 0.0, 0.0, 0, in.tid(m), -1);
         },
         false, "dest_pic", "does not exist.\n"},
        {"crop_resize", kCropResize, 2,
         [&in](uint32_t c, uint32_t n, unsigned m) {
             return QoMpiVpcCropResize(c, in.source(m), in.out(in.cr, m), n, in.tid(m), -1);
         },
         true, "crop_resize_info", "does not exist.\n"},
        {"crop_resize_paste", kCropResizePaste, 3,
         [&in](uint32_t c, uint32_t n, unsigned m) {
             return QoMpiVpcCropResizePaste(c, in.source(m), in.out(in.crp, m), n, in.tid(m), -1);
         },
         true, "crop_resize_paste_info", "does not exist.\n"},
        {"crop_resize_resize_paste", kCropResizeResizePaste, 17,
         [&in](uint32_t c, uint32_t n, unsigned m) {
             return QoMpiVpcCropResizeResizePaste(c, in.source(m), in.out(in.crrp, m), n, in.tid(m), -1);
         },
         true, "crop_resize_resize_paste_info", "does not exist.\n"},
    };
}

TEST_F(VpcCropResize, EachOperationSendsItsRequest) {
    ASSERT_EQ(create(1), 0u);
    OpInputs in;
    for (const Op &op : operations(in)) {
        SCOPED_TRACE(op.name);
        kalo_sim::clear_log();
        ASSERT_EQ(op.run(1, 2, 0), 0u) << kalo_test::dump_records();
        const auto log = vpc_log();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].request, op.request);
        EXPECT_EQ(u32_at(log[0].before, 0), op.func);
        EXPECT_EQ(u32_at(log[0].before, 0x14), op.counted ? 2u : 1u);
    }
}

TEST_F(VpcCropResize, PasteOffsetsAreLeftThenTop) {
    start_system(0);
    ASSERT_EQ(create(1), 0u);
    OpInputs in;
    ASSERT_EQ(QoMpiVpcCropResizePaste(1, &in.src, in.crp.data(), 1, &in.task_id, -1), 0u);
    const auto sent = vpc_log(kCropResizePaste);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(u32_at(sent[0].before, 0x2420), 16u);
    EXPECT_EQ(u32_at(sent[0].before, 0x2424), 4u);
    in.crp[0].dest_left_offset = 8;  // not 16-aligned on this chip
    EXPECT_EQ(QoMpiVpcCropResizePaste(1, &in.src, in.crp.data(), 1, &in.task_id, -1), QO_ERR_VPC_ILLEGAL_PARAM);
    EXPECT_EQ(logged("check crop_resize_paste param failed."), 1u);
    start_system(2);
    EXPECT_EQ(QoMpiVpcCropResizePaste(1, &in.src, in.crp.data(), 1, &in.task_id, -1), 0u);
}

// Fills the stack below the caller with 0xA5, so a record field that the
// operation forgets to set would carry it to the driver.
__attribute__((noinline)) void dirty_stack() {
    volatile uint8_t junk[96 * 1024];
    for (auto &b : junk) {
        b = 0xA5;
    }
}

TEST_F(VpcCropResize, NoStrayBytesReachTheDriver) {
    ASSERT_EQ(create(1), 0u);
    kalo_sim::clear_log();
    OpInputs in;
    for (const Op &op : operations(in)) {
        SCOPED_TRACE(op.name);
        dirty_stack();
        ASSERT_EQ(op.run(1, 3, 0), 0u);
    }
    EXPECT_EQ(vpc_requests(), 5u);
    // The model flags any nonzero byte outside the fields each operation sets.
}

TEST_F(VpcCropResize, ArgumentChecksInOrder) {
    OpInputs in;
    for (const Op &op : operations(in)) {
        SCOPED_TRACE(op.name);
        kalo_sim::clear_log();
        kalo_platform::slog::clear();
        EXPECT_EQ(op.run(1, 1, 3), QO_ERR_VPC_NULL_PTR);
        EXPECT_EQ(logged(": task_id is nullptr"), 1u);
        EXPECT_EQ(op.run(1, 1, 6), QO_ERR_VPC_NULL_PTR);
        EXPECT_EQ(logged(": source_pic is nullptr"), 1u);
        EXPECT_EQ(op.run(1, 1, 4), QO_ERR_VPC_NULL_PTR);
        EXPECT_EQ(logged(std::string(": ") + op.array_name + " is nullptr"), 1u);
        if (op.counted) {
            EXPECT_EQ(op.run(1, 0, 0), QO_ERR_VPC_ILLEGAL_PARAM);
            EXPECT_EQ(op.run(1, 257, 0), QO_ERR_VPC_ILLEGAL_PARAM);
            EXPECT_EQ(logged("output_count should be in [1, 256], output_count is 0"), 1u);
            EXPECT_EQ(logged("output_count should be in [1, 256], output_count is 257"), 1u);
        }
        EXPECT_EQ(op.run(1, 1, 0), QO_ERR_VPC_UNEXIST);
        EXPECT_EQ(logged(std::string("device id 0, user chn id 1 ") + op.not_created), 1u)
            << kalo_test::dump_records();
        EXPECT_EQ(vpc_requests(), 0u);
    }
    ASSERT_EQ(create(1), 0u);
    for (const Op &op : operations(in)) {
        if (op.counted) {
            SCOPED_TRACE(op.name);
            EXPECT_EQ(op.run(1, 1, 0), 0u);
            EXPECT_EQ(op.run(1, 256, 0), 0u);
        }
    }
}

TEST_F(VpcCropResize, TwoStageGateAndPreCheck) {
    OpInputs in;
    ASSERT_EQ(create(1), 0u);
    auto run = [&] { return QoMpiVpcCropResizeResizePaste(1, &in.src, in.crrp.data(), 1, &in.task_id, -1); };
    start_system(1);
    EXPECT_EQ(run(), QO_ERR_VPC_NOT_SUPPORT);
    EXPECT_EQ(logged("QoMpiVpcCropResizeResizePaste only support rua version2, rua version lite, ql version chip"),
              1u);
    start_system(kChipUnset);
    EXPECT_EQ(run(), QO_ERR_SYS_SYS_NOT_READY);
    start_system(2);
    in.crrp[0].reserved[1] = 1;
    EXPECT_EQ(run(), QO_ERR_VPC_ILLEGAL_PARAM);
    EXPECT_EQ(logged("device id 0 user chn id 1 pre check param failed."), 1u);
    in.crrp[0].reserved[1] = 0;
    in.crrp[0].resize2_info.resize_width = 1000;  // second stage must return to the crop size here
    EXPECT_EQ(run(), QO_ERR_VPC_ILLEGAL_PARAM);
    EXPECT_EQ(logged("resize width2 (1000) is not equal to crop_width (1280)."), 1u);
    EXPECT_EQ(vpc_requests(), 0u);
    start_system(0);
    EXPECT_EQ(run(), 0u);  // chip 0 lets the second stage differ
    EXPECT_EQ(vpc_log(kCropResizeResizePaste).size(), 1u);
}

TEST_F(VpcCropResize, CropSizeMustMatchItsOutput) {
    ASSERT_EQ(create(1), 0u);
    kalo_sim::clear_log();
    qo_vpc_crop_region_info e{};
    e.dest_pic_info = picture(640, 482, 1);
    e.crop_region = {0, 0, 640, 480};
    uint32_t task_id = 0;
    EXPECT_EQ(QoMpiVpcCrop(1, &kNv12, &e, 1, &task_id, -1), QO_ERR_VPC_ILLEGAL_PARAM);
    EXPECT_EQ(logged("device id 0, user chn id 1 check crop param failed."), 1u);
    EXPECT_EQ(vpc_requests(), 0u);
}

TEST_F(VpcCropResize, DriverAnswers) {
    ASSERT_EQ(QoMpiSysSetDeviceId(1), 0u);
    ASSERT_EQ(create(255), 0u);
    const std::pair<int, uint32_t> rows[] = {
        {0, 0},
        {static_cast<int>(QO_ERR_VPC_ILLEGAL_PARAM), QO_ERR_VPC_ILLEGAL_PARAM},
        {static_cast<int>(QO_ERR_VPC_UNEXIST), QO_ERR_VPC_UNEXIST},
        {static_cast<int>(QO_ERR_SYS_ILLEGAL_PARAM), QO_ERR_VPC_SYS_NOT_READY},
        {-1, QO_ERR_VPC_SYS_NOT_READY},
        {22, QO_ERR_VPC_SYS_NOT_READY},
    };
    qo_vpc_crop_resize_info e = crop_resize_entry(picture(640, 360, 1), {0, 0, 1920, 1080});
    for (const auto &[answer, expect] : rows) {
        SCOPED_TRACE(answer);
        uint32_t task_id = 0;
        kalo_sim::script(kVpc, kCropResize, 1, answer);
        EXPECT_EQ(QoMpiVpcCropResize(255, &kNv12, &e, 1, &task_id, -1), expect);
    }
    EXPECT_EQ(logged("vpc chnl:768 has not been created"), 1u);
}

TEST_F(VpcCropResize, DeviceAndDescriptorFailures) {
    qo_vpc_crop_resize_info e = crop_resize_entry(picture(640, 360, 1), {0, 0, 1920, 1080});
    uint32_t task_id = 0;
    kalo_platform::hal::set_phy_dev(0, 0, 2);
    EXPECT_EQ(QoMpiVpcCropResize(0, &kNv12, &e, 1, &task_id, -1), QO_ERR_VPC_SYS_NOT_READY);
    kalo_platform::hal::set_phy_dev(0, 0, 0);
    kalo_sim::set_open_fails(kVpc, EMFILE, 1);
    EXPECT_EQ(QoMpiVpcCropResize(0, &kNv12, &e, 1, &task_id, -1), QO_ERR_VPC_SYS_NOT_READY);
    EXPECT_EQ(fd_of(0), -1);
    EXPECT_EQ(QoMpiVpcCropResize(0, &kNv12, &e, 1, &task_id, -1), QO_ERR_VPC_UNEXIST);  // opened this time
    EXPECT_GE(fd_of(0), 0);
    EXPECT_EQ(vpc_requests(), 0u);
}

// ---- resize size derivation ----------------------------------------------------

struct ResizeRun {
    qo_pic_info src;
    qo_pic_info dest;
    uint32_t task_id = 0;
    uint32_t run(double fx, double fy) { return QoMpiVpcResize(1, &src, &dest, fx, fy, 1, &task_id, -1); }
};

TEST_F(VpcResizeDerive, SizesAndStridesFromFactors) {
    ASSERT_EQ(create(1), 0u);
    struct Row {
        qo_pic_info src;
        uint32_t dest_fmt;
        double f;
        uint32_t w, h, ws, hs;
    };
    const Row rows[] = {
        {kNv12, 1, 0.5, 960, 540, 960, 540},
        {kNv12, 12, 0.5, 960, 540, 2880, 540},
        {picture(100, 100, 0), 0, 0.1, 10, 10, 32, 10},
        {picture(1000, 1000, 0), 2, 0.333, 333, 333, 336, 334},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << row.dest_fmt << " " << row.f);
        kalo_sim::clear_log();
        ResizeRun r{row.src, picture(0, 0, row.dest_fmt, 7, 7)};
        const uint32_t result = r.run(row.f, row.f);
        EXPECT_EQ(r.dest.picture_width, row.w);
        EXPECT_EQ(r.dest.picture_height, row.h);
        EXPECT_EQ(r.dest.picture_width_stride, row.ws);
        EXPECT_EQ(r.dest.picture_height_stride, row.hs);
        if (row.w % 2 == 0 || row.dest_fmt == 0) {
            ASSERT_EQ(result, 0u) << kalo_test::dump_records();
            const auto sent = vpc_log(kResize);
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(u16_at(sent[0].before, 0x1820), row.w);
            EXPECT_EQ(u16_at(sent[0].before, 0x1822), row.h);
            EXPECT_EQ(u16_at(sent[0].before, 0x1824), 1u);
        } else {
            EXPECT_EQ(result, QO_ERR_VPC_ILLEGAL_PARAM);  // odd size for a 4:2:0 output
        }
    }
}

TEST_F(VpcResizeDerive, RefusedSizesAndTheInfoRecord) {
    ASSERT_EQ(create(1), 0u);
    kalo_sim::clear_log();
    ResizeRun small{picture(100, 100, 0), picture(0, 100, 0)};
    EXPECT_EQ(small.run(0.05, 1.0), QO_ERR_VPC_ILLEGAL_PARAM);
    EXPECT_EQ(small.dest.picture_width, 5u);  // written before the validator refused it
    EXPECT_EQ(logged("min width is 10, width is (5)"), 1u);
    EXPECT_EQ(logged("They will be configured by fx and fy"), 0u);
    enable_info();
    ResizeRun negative{picture(100, 100, 0), picture(0, 100, 0)};
    EXPECT_EQ(negative.run(-3.0, 1.0), QO_ERR_VPC_ILLEGAL_PARAM);
    EXPECT_EQ(negative.dest.picture_width, 0u);
    EXPECT_EQ(logged("min width is 10, width is (0)"), 1u);
    EXPECT_EQ(logged("dest_pic width or height is 0. They will be configured by fx and fy", 1), 1u);
    EXPECT_EQ(vpc_requests(), 0u);
}

TEST_F(VpcResizeDerive, UnrepresentableFactorsAreRefused) {
    ASSERT_EQ(create(1), 0u);
    kalo_sim::clear_log();
    const double bad[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity(), 1e12};
    for (const double f : bad) {
        for (const bool on_x : {true, false}) {
            SCOPED_TRACE(testing::Message() << f << (on_x ? " fx" : " fy"));
            ResizeRun r{picture(100, 100, 0), picture(0, 0, 0, 3, 4)};
            const qo_pic_info before = r.dest;
            EXPECT_EQ(on_x ? r.run(f, 0.5) : r.run(0.5, f), QO_ERR_VPC_ILLEGAL_PARAM);
            EXPECT_EQ(std::memcmp(&r.dest, &before, sizeof(before)), 0);
        }
    }
    EXPECT_EQ(vpc_requests(), 0u);
    ResizeRun given{picture(100, 100, 0), picture(50, 50, 0, 50, 50)};
    const qo_pic_info before = given.dest;
    EXPECT_EQ(given.run(std::numeric_limits<double>::quiet_NaN(), 0.5), 0u);
    EXPECT_EQ(std::memcmp(&given.dest, &before, sizeof(before)), 0);
    EXPECT_EQ(vpc_log(kResize).size(), 1u);
}

// ---- chroma padding --------------------------------------------------------------

// A real NV12 picture 1918 wide in a 1920-byte stride.
struct Nv12Source {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(1920 * 1620);
    qo_pic_info pic;
    explicit Nv12Source(uint32_t w = 1918) {
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            bytes[i] = static_cast<uint8_t>(i * 13 + 1);
        }
        pic = qo_pic_info{reinterpret_cast<uint64_t>(bytes.data()), static_cast<uint32_t>(bytes.size()), w, 1080,
                          1920, 1080, 1};
    }
    // The source bytes the driver saw during the ioctl.
    std::vector<uint8_t> snapshot(const kalo_sim::Entry &e) const {
        for (const auto &a : e.attachments) {
            if (a.addr == pic.picture_address) {
                return a.bytes;
            }
        }
        return {};
    }
    bool padded_in(const std::vector<uint8_t> &b) const {
        for (uint32_t y = 0; y < 540; ++y) {
            const uint8_t *row = b.data() + 1920 * 1080 + 1920 * y;
            if (row[1918] != row[1916] || row[1919] != row[1917]) {
                return false;
            }
        }
        return true;
    }
};

TEST_F(VpcCropPadding, RegionsReachingTheEdge) {
    struct Row {
        const char *name;
        uint32_t chip, src_w, left, crop_w, out_fmt;
        bool same_size;
        bool padded;
    };
    const Row rows[] = {
        {"rgb output at the edge, chip 0", 0, 1918, 918, 1000, 12, false, true},
        {"chip 1", 1, 1918, 918, 1000, 12, false, true},
        {"chip 2", 2, 1918, 918, 1000, 12, false, false},
        {"width a multiple of 4", 0, 1920, 920, 1000, 12, false, false},
        {"region short of the edge", 0, 1918, 900, 1000, 12, false, false},
        {"yuv output with crop = resize", 0, 1918, 918, 1000, 1, true, false},
        {"yuv output scaled at the edge", 0, 1918, 918, 1000, 1, false, true},
    };
    kalo_sim::vpc::set_source_snapshot(1920 * 1620);
    uint32_t chn = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        start_system(row.chip);
        ASSERT_EQ(create(++chn), 0u);
        kalo_sim::clear_log();
        Nv12Source src(row.src_w);
        const std::vector<uint8_t> original = src.bytes;
        const uint32_t out_w = row.same_size ? row.crop_w : 500;
        const uint32_t out_ws = row.out_fmt == 12 ? 3008 : (out_w + 15) / 16 * 16;
        qo_vpc_crop_resize_info e = crop_resize_entry(picture(out_w, 540, row.out_fmt, out_ws, 540),
                                                      {0, row.left, row.crop_w, row.same_size ? 540u : 1080u});
        uint32_t task_id = 0;
        ASSERT_EQ(QoMpiVpcCropResize(chn, &src.pic, &e, 1, &task_id, -1), 0u) << kalo_test::dump_records();
        const auto sent = vpc_log(kCropResize);
        ASSERT_EQ(sent.size(), 1u);
        const std::vector<uint8_t> seen = src.snapshot(sent[0]);
        ASSERT_EQ(seen.size(), src.bytes.size());
        EXPECT_EQ(seen, src.bytes);
        if (row.padded) {
            EXPECT_TRUE(src.padded_in(seen));
        } else {
            EXPECT_EQ(src.bytes, original);
        }
    }
}

TEST_F(VpcCropPadding, NoPaddingWithoutSubmission) {
    start_system(0);
    ASSERT_EQ(create(1), 0u);
    kalo_sim::clear_log();
    Nv12Source src;
    const std::vector<uint8_t> original = src.bytes;
    qo_vpc_crop_resize_info e = crop_resize_entry(picture(500, 540, 12, 1504, 540), {0, 918, 1000, 1080});
    e.resize_info.resize_width = 502;  // differs from the output: refused by the validator
    uint32_t task_id = 0;
    EXPECT_EQ(QoMpiVpcCropResize(1, &src.pic, &e, 1, &task_id, -1), QO_ERR_VPC_ILLEGAL_PARAM);
    EXPECT_EQ(src.bytes, original);
    EXPECT_EQ(vpc_requests(), 0u);

    qo_vpc_crop_resize_resize_paste_info two{};
    two.dest_pic_info = picture(1000, 1080, 12, 3008, 1080);
    two.crop_region = {0, 918, 1000, 1080};
    two.resize_info = {500, 540, 0};
    two.resize2_info = {1000, 1080, 0};
    EXPECT_EQ(QoMpiVpcCropResizeResizePaste(1, &src.pic, &two, 1, &task_id, -1), 0u) << kalo_test::dump_records();
    EXPECT_EQ(src.bytes, original);  // this operation never pads
}

TEST_F(VpcCropPadding, ResizeIntoRgbPads) {
    start_system(0);
    ASSERT_EQ(create(1), 0u);
    Nv12Source src;
    qo_pic_info dest = picture(960, 540, 12, 2880, 540);
    uint32_t task_id = 0;
    ASSERT_EQ(QoMpiVpcResize(1, &src.pic, &dest, 0, 0, 0, &task_id, -1), 0u) << kalo_test::dump_records();
    EXPECT_TRUE(src.padded_in(src.bytes));
}

}  // namespace
