// Self-test of the model's user-work jobs through raw ioctls: each kind
// writes its own fields only, and releases find what the job handed out.
#include <fcntl.h>
#include <sys/ioctl.h>

#include "vdec_test_util.h"

namespace {

using namespace vdec_test;

// Queues one planned job at a time on a raw descriptor, collects it with a get-frame ioctl and
// compares the three output records with the plan and the sent picture. SetUp binds the descriptor
// to kernel channel 4 and fills send_, whose address, size, format and orientation the jobs draw
// on. pop() pushes the plan together with send_ and fetches the result into frame_, stream_ and
// ext_, which the tests then use to hand buffers back. Releases must therefore follow the pop that
// filled those members.
class SimVdecJobs : public VdecTest {
protected:
    void SetUp() override {
        VdecTest::SetUp();
        fd_ = ::open(kNode, O_RDWR);
        ASSERT_GE(fd_, 0);
        vdec_create_chn_info rec{};
        rec.kernel_chn_id = 4;
        ASSERT_EQ(req(VDEC_IOC_CREATE_CHN, &rec), 0u);
        send_.pic_info.buffer_addr = 0xABC000;
        send_.pic_info.buffer_size = 5000;
        send_.pic_info.pixel_format = 2;
        send_.orientation = 6;
        send_.stream.len = 321;
        send_.stream.addr = 0x5000;
    }
    void TearDown() override {
        ::close(fd_);
        VdecTest::TearDown();
    }
    // The cast lets an answer be compared with the unsigned QO_ERR codes; a plain -1 becomes
    // 0xFFFFFFFF.
    uint32_t req(unsigned long r, void *arg) { return static_cast<uint32_t>(::ioctl(fd_, r, arg)); }
    uint32_t pop(const vsim::JobPlan &params) {
        vsim::push_plan(fd_, params, send_);
        frame_ = {};
        stream_ = {};
        ext_ = {};
        // Everything else starts at zero, but done starts at 1, so a job that clears it can be
        // told from one that leaves the record alone.
        ext_.done = 1;
        vdec_get_frame_info r{};
        r.frame = addr_of(&frame_);
        r.stream = addr_of(&stream_);
        r.ext = addr_of(&ext_);
        return req(VDEC_IOC_GET_FRAME, &r);
    }
    int fd_ = -1;
    vdec_send_stream_info send_{};
    qo_video_frame_info frame_{};
    qo_vdec_stream stream_{};
    vdec_ext_image_info ext_{};
};

TEST_F(SimVdecJobs, SoftJob) {
    vsim::JobPlan s;
    s.kind = vsim::JobKind::Soft;
    ASSERT_EQ(pop(s), 0u);
    EXPECT_EQ(ext_.done, 0u);
    EXPECT_EQ(ext_.out_buf_size, 5000u);
    EXPECT_EQ(ext_.orientation, 6u);
    EXPECT_EQ(ext_.precision_mode, 2u);
    EXPECT_EQ(ext_.before_rotate_size, 5000u);
    EXPECT_NE(ext_.chip_phy_addr, 0u);
    EXPECT_NE(ext_.chip_vir_addr, ext_.chip_phy_addr);
    EXPECT_EQ(frame_.vir_addr, 0xABC000u);
    EXPECT_EQ(frame_.pixel_format, 2u);
    EXPECT_EQ(frame_.user_work_flag, 1u);
    EXPECT_EQ(std::memcmp(&stream_, &send_.stream, sizeof(stream_)), 0);
    // These two belong to other job kinds and must still hold the zeros pop() stored.
    EXPECT_EQ(ext_.raw_format, 0u);
    EXPECT_EQ(ext_.out_width, 0u);
    EXPECT_EQ(vsim::chip_bufs_outstanding(), 1u);

    // The buffer goes back by its triple only, and its canary must be intact.
    vdec_ext_image_info f{};
    f.chip_vir_addr = ext_.chip_vir_addr;
    f.chip_phy_addr = ext_.chip_phy_addr;
    // One byte short of the real 5000: addresses alone are not enough to match, and the refused
    // buffer stays registered for the next attempt.
    f.before_rotate_size = 4999;
    EXPECT_EQ(req(VDEC_IOC_FREE_CHIP_BUF, &f), QO_ERR_VDEC_ILLEGAL_PARAM);
    f.before_rotate_size = 5000;
    // The model's physical address is usable as a pointer in this process. Spoiling byte 10 does
    // not stop the free, which still answers 0, but it is reported as one violation.
    reinterpret_cast<uint8_t *>(static_cast<uintptr_t>(f.chip_phy_addr))[10] = 0;
    EXPECT_EQ(req(VDEC_IOC_FREE_CHIP_BUF, &f), 0u);
    EXPECT_EQ(sim::take_violations().size(), 1u);
    EXPECT_EQ(vsim::chip_bufs_outstanding(), 0u);
}

TEST_F(SimVdecJobs, DoneFlag4AndAnswerJobs) {
    vsim::JobPlan d;
    d.flag = 1;
    ASSERT_EQ(pop(d), 0u);
    EXPECT_EQ(ext_.done, 1u);
    EXPECT_EQ(frame_.user_work_flag, 1u);
    EXPECT_EQ(frame_.vir_addr, 0u);

    vsim::JobPlan f4;
    f4.kind = vsim::JobKind::Flag4;
    ASSERT_EQ(pop(f4), 0u);
    EXPECT_EQ(ext_.done, 0u);
    EXPECT_EQ(frame_.user_work_flag, 4u);
    EXPECT_EQ(ext_.chip_phy_addr, 0u);

    vsim::JobPlan a;
    a.kind = vsim::JobKind::Answer;
    a.answer = 0x2711;
    // Without a frame write only the return value arrives, so user_work_flag stays 0 and done
    // stays 1, as pop() left them.
    a.write_frame = false;
    EXPECT_EQ(pop(a), 0x2711u);
    EXPECT_EQ(ext_.done, 1u);
    EXPECT_EQ(frame_.user_work_flag, 0u);
    // Three plans were pushed on this descriptor, so the last tag is 3; the Answer job counts
    // although it wrote no frame.
    EXPECT_EQ(vsim::last_tag(fd_), 3u);
}

TEST_F(SimVdecJobs, HwRotAndInnerJobs) {
    vsim::JobPlan h;
    h.kind = vsim::JobKind::HwRot;
    // 3072 bytes is 64 * 32 * 3 / 2, and the size comes back as before_rotate_size.
    h.picture.assign(3072, 7);
    h.before_w = 64;
    h.before_h = 32;
    h.before_ws = 64;
    h.before_hs = 32;
    h.raw_format = 4;
    h.out_ws = 64;
    h.out_hs = 64;
    ASSERT_EQ(pop(h), 0u);
    EXPECT_EQ(ext_.done, 0u);
    EXPECT_EQ(ext_.out_width, 32u);  // swapped for orientation 6
    EXPECT_EQ(ext_.out_height, 64u);
    EXPECT_EQ(ext_.before_rotate_size, 3072u);
    EXPECT_EQ(ext_.raw_format, 4u);
    EXPECT_EQ(frame_.width, 32u);
    // Only width and height are swapped, from 64x32 to 32x64; the strides are the plan's out_ws
    // and out_hs as given.
    EXPECT_EQ(frame_.width_stride, 64u);
    EXPECT_EQ(frame_.plane_stride[0], 64u);
    EXPECT_EQ(frame_.height_stride, 64u);
    EXPECT_EQ(frame_.user_work_flag, 0u);
    EXPECT_EQ(reinterpret_cast<uint8_t *>(static_cast<uintptr_t>(ext_.chip_phy_addr))[3071], 7);

    vsim::JobPlan i;
    i.kind = vsim::JobKind::Inner;
    i.P = 64;
    i.Q = 128;
    i.R = 32;
    i.H = 32;
    i.inner.assign(128 * 32 * 3 / 2, 9);
    ASSERT_EQ(pop(i), 0u);
    EXPECT_EQ(frame_.user_work_flag, 6u);
    EXPECT_EQ(frame_.plane_stride[1], 128u);
    EXPECT_EQ(frame_.height_stride, 32u);
    ASSERT_NE(frame_.inner_addr, 0u);
    EXPECT_EQ(vsim::inner_outstanding(), 1u);

    qo_video_frame_info copy = frame_;
    copy.inner_addr += 1;
    EXPECT_EQ(req(VDEC_IOC_RELEASE_INNER_IMAGE, &copy), QO_ERR_VDEC_ILLEGAL_PARAM);
    // The release overwrites the record it is given, so it gets a copy; frame_ must stay whole for
    // the release by tag below.
    copy = frame_;
    EXPECT_EQ(req(VDEC_IOC_RELEASE_INNER_IMAGE, &copy), 0u);
    EXPECT_EQ(copy.width, 0xEEEEEEEEu);  // the driver writes into its copy
    EXPECT_EQ(vsim::inner_outstanding(), 0u);
    EXPECT_EQ(vsim::inner_released(), 1u);

    // Frames go back by their tag.
    qo_video_frame_info stray{};
    EXPECT_EQ(req(VDEC_IOC_RELEASE_FRAME, &stray), QO_ERR_VDEC_ILLEGAL_PARAM);
    EXPECT_EQ(req(VDEC_IOC_RELEASE_FRAME, &frame_), 0u);
    // A tag is good for one release, so the same frame is refused the second time.
    EXPECT_EQ(req(VDEC_IOC_RELEASE_FRAME, &frame_), QO_ERR_VDEC_ILLEGAL_PARAM);
    EXPECT_EQ(vsim::chip_bufs_outstanding(), 1u);  // the HwRot buffer is still out
}

}  // namespace
