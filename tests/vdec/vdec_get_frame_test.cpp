// Frame retrieval on the simulated driver: each kind of user-side work the
// driver can ask for, the chip-buffer free, the driver's answers, and frame
// release. Every scenario checks the status, the flag, the geometry or
// bytes, the requests sent and the software-decoded count.
#include "vdec_jpeg_util.h"
#include "vdec_test_util.h"

namespace {

using namespace vdec_test;
using namespace vdec_jpeg;
using kalo_test::count_matching;

// Drives QoMpiVdecGetFrame through the outcomes a driver answer can lead to and checks what the
// library leaves behind. A test either sends a real stream and lets the library finish the
// picture, or queues a plan under the channel's fd that dictates the driver's answer. get() then
// fetches into frame_, and the test compares its flag, the output bytes, the free requests and the
// decoded count. GetFrame works on a JPEG channel; HwRotate reopens the same number as H.264 for
// pictures that arrive decoded and need turning. Plans must be in place before the call that uses
// them.
constexpr uint8_t kCanary = 0x5C;

class GetFrame : public VdecTest {
protected:
    void SetUp() override {
        VdecTest::SetUp();
        ASSERT_EQ(create(kChn, QO_PT_JPEG), 0u);
        // The simulator's plans and channel records are looked up by fd, not by channel number.
        fd_ = g_vdec_fd[kChn];
    }

    // Sends `jpeg` for a picture of format `fmt` into `out`.
    void send(const Bytes &jpeg, const yr::GuardedBuffer &out, uint32_t fmt) {
        // Kept in a member because the decode reads these bytes during get(), after send() has
        // returned. A second send() replaces them, so retrieve the first frame before sending
        // again.
        jpeg_ = jpeg;
        stream_ = stream_of(jpeg_);
        qo_vdec_pic_info pic{};
        pic.pixel_format = fmt;
        pic.buffer_addr = addr_of(out.data());
        pic.buffer_size = static_cast<uint32_t>(out.size());
        ASSERT_EQ(QoMpiVdecSendStream(kChn, &stream_, &pic, 0), 0u);
    }
    uint32_t get() {
        // Cleared first, so that a flag left from an earlier frame can't pass for this one's.
        frame_ = {};
        got_stream_ = {};
        return QoMpiVdecGetFrame(kChn, &frame_, &got_stream_, 1000);
    }
    uint32_t decoded() {
        qo_vdec_chn_status st{};
        EXPECT_EQ(QoMpiVdecQueryStatus(kChn, &st), 0u);
        return st.decoded_frame_count;
    }
    // Counts since the last sim::clear_log(), which is why the loops clear the log before each
    // get().
    std::size_t frees() { return count(VDEC_IOC_FREE_CHIP_BUF); }

    static constexpr uint32_t kChn = 5;
    int fd_ = -1;
    Bytes jpeg_;
    qo_vdec_stream stream_{};
    qo_video_frame_info frame_{};
    qo_vdec_stream got_stream_{};
};

bool untouched(const yr::GuardedBuffer &buf) {
    for (std::size_t i = 0; i < buf.size(); ++i) {
        if (buf.data()[i] != kCanary) {
            return false;
        }
    }
    return true;
}

void expect_geometry(const qo_video_frame_info &f, const Geometry &g) {
    EXPECT_EQ(f.width, g.width);
    EXPECT_EQ(f.height, g.height);
    EXPECT_EQ(f.width_stride, g.width_stride);
    EXPECT_EQ(f.height_stride, g.height_stride);
    EXPECT_EQ(f.plane_stride[0], g.ps0);
    EXPECT_EQ(f.plane_stride[1], g.ps1);
}

TEST_F(GetFrame, SoftDecode) {
    for (uint32_t o : {1u, 6u}) {
        // Upright, 64x32 at strides 64x32 takes 64 * 32 * 3 / 2 = 3072 bytes. Turned, 32x64 at
        // strides 64x64 takes 6144.
        const uint32_t size = o == 1 ? 3072 : 6144;
        const Bytes jpeg = jpeg_of(R420, 64, 32, o);
        yr::GuardedBuffer out(size, kCanary);
        send(jpeg, out, 2);
        sim::clear_log();
        ASSERT_EQ(get(), 0u) << o;
        EXPECT_EQ(frame_.user_work_flag, 0u);
        const Geometry g = geometry_of(R420, 2, 2, o, 64, 32);
        expect_geometry(frame_, g);
        const Bytes want = expected_output(jpeg, R420, 64, 32, 2, 2, o, size, kCanary);
        EXPECT_EQ(picture_diff(out.data(), want.data(), g, 2), -1) << o;
        // An upright picture needs no chip buffer to be freed; a turned one has exactly one to
        // give back.
        EXPECT_EQ(frees(), o == 1 ? 0u : 1u);
        const auto ext = vsim::channel(fd_).ext_received.back();
        EXPECT_EQ(ext.done, 1u);  // as the library sent it
    }
    EXPECT_EQ(decoded(), 2u);
    EXPECT_EQ(vsim::chip_bufs_outstanding(), 0u);
}

TEST_F(GetFrame, SoftDecodeIntoTooSmallBuffer) {
    for (uint32_t o : {1u, 6u}) {
        // One byte below the 3072 or 6144 the picture needs. The call still returns 0; the
        // shortage shows only as flag 4, with no byte written and no decode counted.
        yr::GuardedBuffer out(o == 1 ? 3071 : 6143, kCanary);
        send(jpeg_of(R420, 64, 32, o), out, 2);
        sim::clear_log();
        EXPECT_EQ(get(), 0u);
        EXPECT_EQ(frame_.user_work_flag, 4u);
        EXPECT_TRUE(untouched(out));
        EXPECT_EQ(frees(), o == 1 ? 0u : 1u);  // the unused chip buffer still goes back
    }
    EXPECT_EQ(decoded(), 0u);
    EXPECT_EQ(vsim::chip_bufs_outstanding(), 0u);
}

TEST_F(GetFrame, SoftDecodeFailuresShowInTheFlag) {
    struct Row {
        const char *name;
        uint32_t orientation;
        uint32_t fmt;
        // Applied twice per row: before sending, to alter the plan, and after sending, to alter
        // the stream bytes. Each time the argument not meant to change is a throwaway.
        void (*tweak)(vsim::JobPlan &, Bytes &jpeg);
        bool fail_copies;
    };
    const Row rows[] = {
        {"len 7", 1, 2, [](vsim::JobPlan &s, Bytes &) { s.stream_len = 7; }, false},
        {"garbage", 1, 2, [](vsim::JobPlan &, Bytes &j) { std::fill(j.begin(), j.end(), 0x42); }, false},
        {"refused pairing", 1, 0, [](vsim::JobPlan &, Bytes &) {}, false},
        {"precision 3", 1, 2, [](vsim::JobPlan &s, Bytes &) { s.precision = 3; }, false},
        {"no output address", 6, 2, [](vsim::JobPlan &s, Bytes &) { s.vir_addr = 0; }, false},
        {"mirror copy fails", 2, 2, [](vsim::JobPlan &, Bytes &) {}, true},
    };
    for (const Row &r : rows) {
        yr::GuardedBuffer out(6144, kCanary);
        vsim::JobPlan params;
        params.kind = vsim::JobKind::Soft;
        // Empty, so the garbage row's fill does nothing in this first pass.
        Bytes unused;
        r.tweak(params, unused);
        vsim::set_next_job(fd_, params);
        // The plan has to be set before this call, which is what consumes it.
        send(jpeg_of(R420, 64, 32, r.orientation), out, r.fmt);
        Bytes ignored;
        vsim::JobPlan none;
        // The stream stays the caller's until its frame is retrieved: a
        // stream spoilt after sending is what the decode sees.
        r.tweak(none, std::string(r.name) == "garbage" ? jpeg_ : ignored);
        if (r.fail_copies) {
            // Armed after the send and disarmed straight after get(), so the failing copies hit
            // only the retrieval and not the next row.
            c_sec::fail_all(c_sec::Fn::memcpy_s, -1);
        }
        const uint32_t before = decoded();
        EXPECT_EQ(get(), 0u) << r.name;
        c_sec::disarm(c_sec::Fn::memcpy_s);
        // The failure is reported in the frame, not by the return value, so a caller that tests
        // only for 0 would take a bad picture for a good one.
        EXPECT_EQ(frame_.user_work_flag, 1u) << r.name;
        EXPECT_EQ(decoded(), before) << r.name;
    }
    EXPECT_EQ(vsim::chip_bufs_outstanding(), 0u);
}

// A picture the hardware decoded, rotated by the library from the chip buffer.
struct HwPicture {
    uint32_t W = 64, H = 32, ws = 64, hs = 32;
    Bytes bytes;
    explicit HwPicture(uint32_t seed) {
        bytes.resize(static_cast<std::size_t>(ws) * hs * 3 / 2);
        uint32_t x = seed;
        for (auto &b : bytes) {
            // A linear congruential step; unsigned overflow wraps by definition. The byte comes
            // from bits 16 to 23 because the lowest bits of such a generator repeat after short
            // cycles. The same seed gives the same picture.
            x = x * 1103515245u + 12345u;
            b = static_cast<uint8_t>(x >> 16);
        }
    }
};

// Plans a finished picture that still has to be turned. A quarter turn swaps the sides before the
// strides are aligned: 64x32 at orientation 6 becomes 32x64, with strides a64(32) = 64 and a16(64)
// = 64. Passing R400 changes raw_format alone; the bytes keep their random chroma, so a missing
// grey fill would show.
vsim::JobPlan hw_job(const HwPicture &p, uint32_t orientation, uint32_t raw = R420) {
    vsim::JobPlan s;
    s.kind = vsim::JobKind::HwRot;
    s.picture = p.bytes;
    s.raw_format = raw;
    s.before_w = p.W;
    s.before_h = p.H;
    s.before_ws = p.ws;
    s.before_hs = p.hs;
    s.orientation = orientation;
    const bool t = turned(orientation);
    s.out_ws = a64(t ? p.H : p.W);
    s.out_hs = a16(t ? p.W : p.H);
    return s;
}

class HwRotate : public GetFrame {
protected:
    // The same channel number, made a non-JPEG channel.
    void SetUp() override {
        GetFrame::SetUp();
        ASSERT_EQ(QoMpiVdecDestroyChn(kChn), 0u);
        ASSERT_EQ(create(kChn, QO_PT_H264), 0u);
        // The plans are still filed under fd_, so the reopened channel must have got the same one.
        ASSERT_EQ(g_vdec_fd[kChn], fd_);
    }
    // Sends an H.264-style stream whose frame the driver decoded itself.
    void send_raw(const yr::GuardedBuffer &out, uint32_t fmt, const vsim::JobPlan &params) {
        // The content doesn't matter, as the picture comes from the plan. The bytes sit in a
        // member to outlast this call.
        data_.assign(64, 0x11);
        qo_vdec_stream s{};
        s.len = 64;
        s.addr = addr_of(data_.data());
        qo_vdec_pic_info pic{};
        pic.pixel_format = fmt;
        pic.buffer_addr = addr_of(out.data());
        pic.buffer_size = static_cast<uint32_t>(out.size());
        vsim::set_next_job(fd_, params);
        ASSERT_EQ(QoMpiVdecSendStream(kChn, &s, &pic, 0), 0u);
    }
    Bytes data_;
};

TEST_F(HwRotate, EveryOrientation) {
    // Starts at 2 because orientation 1 is already upright.
    for (uint32_t o = 2; o <= 8; ++o) {
        const HwPicture p(o);
        const uint32_t size = turned(o) ? 6144 : 3072;  // 64-aligned strides on both sides
        yr::GuardedBuffer out(size, kCanary);
        send_raw(out, 2, hw_job(p, o));
        sim::clear_log();
        ASSERT_EQ(get(), 0u) << o;
        EXPECT_EQ(frame_.user_work_flag, 0u) << o;
        const bool t = turned(o);
        // Source size and strides, then the same for the result, then orientation and both buffer
        // sizes. The reference rotation is computed from these, independently of the library's
        // result.
        yr::RotParams rp{2, p.W, p.H, p.ws, p.hs, t ? p.H : p.W, t ? p.W : p.H, a64(t ? p.H : p.W),
                         a16(t ? p.W : p.H), o, static_cast<uint32_t>(p.bytes.size()), size};
        Bytes want(size, kCanary);
        yr::ReferenceRotate(rp, p.bytes.data(), want.data());
        const Geometry g{rp.dw, rp.dh, rp.dws, rp.dhs, rp.dws, rp.dws};
        EXPECT_EQ(picture_diff(out.data(), want.data(), g, 2), -1) << o;
        // The library gives the chip buffer back once it has rotated out of it.
        EXPECT_EQ(frees(), 1u) << o;
    }
    EXPECT_EQ(vsim::chip_bufs_outstanding(), 0u);
    EXPECT_EQ(decoded(), 0u);  // not a software decode
}

TEST_F(HwRotate, GreySourceGetsNeutralChroma) {
    const HwPicture p(9);
    yr::GuardedBuffer out(6144, kCanary);
    send_raw(out, 2, hw_job(p, 6, R400));
    ASSERT_EQ(get(), 0u);
    EXPECT_EQ(frame_.user_work_flag, 0u);
    // Luma fills 64 * 64 = 4096 bytes and chroma the remaining 2048. The loop covers the whole
    // chroma plane, including the columns beyond the 32 pixel width; 0x80 means no colour.
    for (std::size_t i = 4096; i < 6144; ++i) {
        ASSERT_EQ(out.data()[i], 0x80) << i;
    }
    // A failing fill is only logged.
    yr::GuardedBuffer out2(6144, kCanary);
    send_raw(out2, 2, hw_job(p, 6, R400));
    c_sec::fail_nth(c_sec::Fn::memset_s, 1, -1);
    EXPECT_EQ(get(), 0u);
    EXPECT_EQ(frame_.user_work_flag, 0u);
    EXPECT_EQ(count_matching(" YUV400 to 420 memset_s cPlanerSpace fail. ret:-1"), 1u);
}

TEST_F(HwRotate, RefusedRotationSetsTheFlag) {
    struct Row {
        const char *name;
        uint32_t fmt;
        uint32_t out_buf;
    };
    // One byte below what the turned 32x64 picture touches at strides 64x64.
    const auto short_by_one = static_cast<uint32_t>(yr::Extent(2, 32, 64, 64, 64) - 1);
    const Row rows[] = {{"format 12", 12, 6144}, {"format 10000", 10000, 6144}, {"buffer one short", 2, short_by_one}};
    for (const Row &r : rows) {
        const HwPicture p(3);
        yr::GuardedBuffer out(6144, kCanary);
        // Grey on purpose: a fill that ran in spite of the refused rotation would overwrite the
        // canary.
        vsim::JobPlan params = hw_job(p, 6, R400);
        params.out_buf_size = r.out_buf;
        send_raw(out, r.fmt, params);
        sim::clear_log();
        EXPECT_EQ(get(), 0u) << r.name;
        EXPECT_EQ(frame_.user_work_flag, 1u) << r.name;
        EXPECT_TRUE(untouched(out)) << r.name;  // no rotation, no grey fill
        EXPECT_EQ(frees(), 1u) << r.name;
    }
    EXPECT_EQ(vsim::chip_bufs_outstanding(), 0u);
}

TEST_F(HwRotate, GreyFillStaysInsideTheRotatedBuffer) {
    const HwPicture p(4);
    yr::GuardedBuffer out(6144, kCanary);
    vsim::JobPlan params = hw_job(p, 6, R400);
    // Going by the frame, chroma would start at 64 * 128 = 8192, beyond the 6144 byte buffer. The
    // fill is skipped and logged, while the rotation itself still counts as good.
    params.frame_height_stride = 128;  // frame and ext disagree
    send_raw(out, 2, params);
    EXPECT_EQ(get(), 0u);
    EXPECT_EQ(frame_.user_work_flag, 0u);
    EXPECT_EQ(count_matching("YUV400 to 420 fill skipped"), 1u);
}

TEST_F(GetFrame, DriverAnswers) {
    // 0x2711 after a frame that names an inner image: no work, no release.
    vsim::JobPlan inner;
    inner.kind = vsim::JobKind::Answer;
    inner.answer = 0x2711;
    std::array<uint8_t, sizeof(qo_video_frame_info)> tmpl{};
    qo_video_frame_info f{};
    // The template looks like a frame with work to do, so a library that acted on it despite the
    // nonzero answer would send a release or a free.
    f.user_work_flag = 6;
    f.inner_addr = 0x1234000;
    std::memcpy(tmpl.data(), &f, sizeof(f));
    inner.frame_template = tmpl;
    vsim::push_plan(fd_, inner);
    EXPECT_EQ(get(), 0x2711u);
    EXPECT_EQ(count(VDEC_IOC_RELEASE_INNER_IMAGE), 0u);
    EXPECT_EQ(frees(), 0u);

    struct Row {
        int answer;
        uint32_t expected;
    };
    // The channel-missing code passes through and is logged; the plain 22 becomes the general
    // not-ready error.
    for (const Row &r : {Row{code(QO_ERR_VDEC_UNEXIST), QO_ERR_VDEC_UNEXIST}, Row{22, QO_ERR_VDEC_SYS_NOT_READY}}) {
        vsim::JobPlan a;
        a.kind = vsim::JobKind::Answer;
        a.answer = r.answer;
        vsim::push_plan(fd_, a);
        EXPECT_EQ(get(), r.expected);
    }
    EXPECT_EQ(count_matching("chn 5 has not been created"), 1u);
    EXPECT_EQ(get(), 0x2711u);  // nothing queued
}

TEST_F(GetFrame, DoneFramesAreLeftAsTheDriverWroteThem) {
    for (uint32_t flag : {0u, 1u, 4u}) {
        vsim::JobPlan d;
        d.kind = vsim::JobKind::Done;
        d.flag = flag;
        std::array<uint8_t, sizeof(qo_video_frame_info)> tmpl{};
        // Multiplying by 13 gives neighbouring bytes different values, so a field that was moved
        // or cleared shows up.
        for (std::size_t i = 0; i < tmpl.size(); ++i) tmpl[i] = static_cast<uint8_t>(i * 13);
        d.frame_template = tmpl;
        vsim::push_plan(fd_, d);
        ASSERT_EQ(get(), 0u);
        qo_video_frame_info want{};
        std::memcpy(&want, tmpl.data(), sizeof(want));
        // The simulator stamps its tag at 0x104 and the plan's flag over the template, so the
        // expected frame gets the same two changes.
        const uint32_t tag = vsim::last_tag(fd_);
        std::memcpy(reinterpret_cast<uint8_t *>(&want) + 0x104, &tag, 4);
        want.user_work_flag = flag;
        EXPECT_EQ(std::memcmp(&frame_, &want, sizeof(want)), 0) << flag;
    }
    EXPECT_TRUE(requests(VDEC_IOC_FREE_CHIP_BUF).empty());
}

TEST_F(GetFrame, DriverSaysBufferTooSmall) {
    vsim::JobPlan s;
    s.kind = vsim::JobKind::Flag4;
    s.orientation = 6;
    s.out_buf_size = 6144;
    vsim::push_plan(fd_, s);
    EXPECT_EQ(get(), 0u);
    EXPECT_EQ(frame_.user_work_flag, 4u);
    EXPECT_EQ(frees(), 0u);
    // Unlike a shortage the library finds itself, this one comes from the driver, and the library
    // sends no free.
    EXPECT_EQ(vsim::chip_bufs_outstanding(), 1u);  // the driver's to reclaim
}

TEST_F(GetFrame, FailedFreeAfterGoodDecode) {
    for (auto [answer, expected] : {std::pair{code(QO_ERR_VDEC_UNEXIST), QO_ERR_VDEC_UNEXIST},
                                    std::pair{22, QO_ERR_VDEC_SYS_NOT_READY}}) {
        yr::GuardedBuffer out(6144, kCanary);
        // Orientation 6, because an upright decode sends no free request that could fail.
        send(jpeg_of(R420, 64, 32, 6), out, 2);
        script(VDEC_IOC_FREE_CHIP_BUF, answer, 1, sim::Mode::run_model);
        // The free's error becomes the return value although the picture is complete: the flag
        // stays 0 and both decodes are counted.
        EXPECT_EQ(get(), expected);
        EXPECT_EQ(frame_.user_work_flag, 0u);
    }
    EXPECT_EQ(decoded(), 2u);
}

TEST_F(GetFrame, EntryChecksAndRelease) {
    qo_vdec_stream s{};
    qo_video_frame_info f{};
    EXPECT_EQ(QoMpiVdecGetFrame(kChn, nullptr, &s, 0), QO_ERR_VDEC_NULL_PTR);
    EXPECT_EQ(QoMpiVdecGetFrame(kChn, &f, nullptr, 0), QO_ERR_VDEC_NULL_PTR);
    EXPECT_EQ(QoMpiVdecGetFrame(kChn + 1, &f, &s, 0), QO_ERR_VDEC_UNEXIST);
    // All three calls were turned away before a request reached the driver.
    EXPECT_TRUE(requests(VDEC_IOC_GET_FRAME).empty());

    vsim::JobPlan d;
    d.kind = vsim::JobKind::Done;
    vsim::push_plan(fd_, d);
    ASSERT_EQ(get(), 0u);
    EXPECT_EQ(QoMpiVdecReleaseFrame(kChn, &frame_), 0u);
    const auto released = vsim::channel(fd_).released_frames;
    ASSERT_EQ(released.size(), 1u);
    // The caller's frame reaches the driver byte for byte.
    EXPECT_EQ(std::memcmp(&released[0], &frame_, sizeof(frame_)), 0);
    // Cleared so that the check below sees only the null release, which returns its error without
    // logging.
    sim::clear_log();
    EXPECT_EQ(QoMpiVdecReleaseFrame(kChn, nullptr), QO_ERR_VDEC_NULL_PTR);
    EXPECT_TRUE(vdec_log().empty());
}

}  // namespace
