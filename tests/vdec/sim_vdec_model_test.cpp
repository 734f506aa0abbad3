// Self-test of the simulated /dev/vdec driver through raw ioctls, so that
// the library's tests stand on a model that follows the driver protocol.
#include <fcntl.h>
#include <sys/ioctl.h>

#include <cerrno>

#include "vdec_test_util.h"

namespace {

using namespace vdec_test;

// Drives the simulated node with bare ioctls and checks its answers, the memory it writes and the
// violations it records. Each test works on the descriptor SetUp opened, and requests that need a
// channel come after create(), which binds a kernel id to that descriptor. Expected state is read
// back through the vsim helpers, while broken protocol use shows up in the violation list rather
// than in the answer alone.
class SimVdecModel : public VdecTest {
protected:
    void SetUp() override {
        VdecTest::SetUp();
        fd_ = ::open(kNode, O_RDWR);
        ASSERT_GE(fd_, 0);
    }
    void TearDown() override {
        ::close(fd_);
        VdecTest::TearDown();
    }
    // Driver error codes travel in the ioctl's return value, so the cast recovers the unsigned
    // code.
    uint32_t req(unsigned long r, void *arg) { return static_cast<uint32_t>(::ioctl(fd_, r, arg)); }
    uint32_t create(uint32_t kid) {
        vdec_create_chn_info rec{};
        rec.kernel_chn_id = kid;
        rec.attr = attr_of(QO_PT_JPEG);
        return req(VDEC_IOC_CREATE_CHN, &rec);
    }
    int fd_ = -1;
};

TEST_F(SimVdecModel, KernelIdsBindToDescriptors) {
    vsim::occupy_kid(7);
    // A planted value shows that a refusal reported by return value leaves errno untouched; only a
    // -1 answer would set it.
    errno = 1234;
    EXPECT_EQ(create(7), QO_ERR_VDEC_EXIST);
    EXPECT_EQ(errno, 1234);
    EXPECT_EQ(create(512), QO_ERR_VDEC_ILLEGAL_PARAM);

    qo_vdec_chn_attr a{};
    EXPECT_EQ(req(VDEC_IOC_GET_CHN_ATTR, &a), QO_ERR_VDEC_UNEXIST);

    EXPECT_EQ(create(8), 0u);
    EXPECT_EQ(vsim::kid_of(fd_), 8);
    EXPECT_EQ(req(VDEC_IOC_GET_CHN_ATTR, &a), 0u);
    EXPECT_EQ(a.type, uint32_t{QO_PT_JPEG});
    // Destroy carries no record, so the call bypasses req() and passes a plain 0 as the argument.
    EXPECT_EQ(static_cast<uint32_t>(::ioctl(fd_, VDEC_IOC_DESTROY_CHN, 0ul)), 0u);
    EXPECT_EQ(vsim::kid_of(fd_), -1);
    EXPECT_EQ(req(VDEC_IOC_GET_CHN_ATTR, &a), QO_ERR_VDEC_UNEXIST);
    EXPECT_EQ(create(8), 0u);  // the id is free again
}

TEST_F(SimVdecModel, ScriptedAnswerOnceThenModel) {
    ASSERT_EQ(create(3), 0u);
    // The scripted 22 replaces a single answer; the same request sent again reaches the model and
    // fills in the attribute.
    script(VDEC_IOC_GET_CHN_ATTR, 22);
    qo_vdec_chn_attr a{};
    EXPECT_EQ(req(VDEC_IOC_GET_CHN_ATTR, &a), 22u);
    EXPECT_EQ(a.type, 0u);  // the model did not run
    EXPECT_EQ(req(VDEC_IOC_GET_CHN_ATTR, &a), 0u);
    EXPECT_EQ(a.type, uint32_t{QO_PT_JPEG});
}

TEST_F(SimVdecModel, WrongSizeIsAViolation) {
    ASSERT_EQ(create(3), 0u);
    uint8_t big[48] = {};
    // _IOC packs the argument size into the request number, so 48 bytes yields a number of its own
    // for the same type letter and command. The model answers -1 with EINVAL and also records a
    // violation.
    EXPECT_EQ(::ioctl(fd_, _IOC(_IOC_READ, 'D', 3, sizeof(big)), big), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(sim::take_violations().size(), 1u);
}

TEST_F(SimVdecModel, FrameJobLandsAtTheThreeAddresses) {
    ASSERT_EQ(create(3), 0u);
    vsim::FrameJob job;
    job.answer = 0;
    job.frame.emplace();
    job.stream.emplace();
    job.ext.emplace();
    // Each record gets its own byte pattern, starting 1, 8, 15 for the frame, 100, 101 for the
    // stream and 3, 4 for ext, so data landing at the wrong address fails the comparison.
    for (std::size_t i = 0; i < job.frame->size(); ++i) (*job.frame)[i] = static_cast<uint8_t>(i * 7 + 1);
    for (std::size_t i = 0; i < job.stream->size(); ++i) (*job.stream)[i] = static_cast<uint8_t>(i + 100);
    for (std::size_t i = 0; i < job.ext->size(); ++i) (*job.ext)[i] = static_cast<uint8_t>(i + 3);
    vsim::push_job(fd_, job);

    qo_video_frame_info frame{};
    qo_vdec_stream stream{};
    vdec_ext_image_info ext{};
    ext.done = 1;
    vdec_get_frame_info rec{};
    rec.frame = reinterpret_cast<uint64_t>(&frame);
    rec.stream = reinterpret_cast<uint64_t>(&stream);
    rec.ext = reinterpret_cast<uint64_t>(&ext);
    EXPECT_EQ(req(VDEC_IOC_GET_FRAME, &rec), 0u);
    EXPECT_EQ(std::memcmp(&frame, job.frame->data(), sizeof(frame)), 0);
    EXPECT_EQ(std::memcmp(&stream, job.stream->data(), sizeof(stream)), 0);
    EXPECT_EQ(std::memcmp(&ext, job.ext->data(), sizeof(ext)), 0);
    const auto ch = vsim::channel(fd_);
    ASSERT_EQ(ch.ext_received.size(), 1u);
    // The model keeps ext as it arrived, so done is still 1 here although the job has since
    // overwritten the caller's record.
    EXPECT_EQ(ch.ext_received[0].done, 1u);
    EXPECT_EQ(req(VDEC_IOC_GET_FRAME, &rec), 0x2711u);  // nothing queued
}

TEST_F(SimVdecModel, FreeChipBufMatchesTheTriple) {
    ASSERT_EQ(create(3), 0u);
    vsim::register_chip_buf(0x1000, 0x2000, 64);
    vdec_ext_image_info ext{};
    ext.chip_vir_addr = 0x1000;
    ext.chip_phy_addr = 0x2000;
    // Both addresses match and only the size is off by one, which is enough to refuse the free and
    // leave the count of freed buffers at 0.
    ext.before_rotate_size = 65;
    EXPECT_EQ(req(VDEC_IOC_FREE_CHIP_BUF, &ext), QO_ERR_VDEC_ILLEGAL_PARAM);
    EXPECT_EQ(vsim::chip_bufs_freed(), 0u);
    ext.before_rotate_size = 64;
    EXPECT_EQ(req(VDEC_IOC_FREE_CHIP_BUF, &ext), 0u);
    EXPECT_EQ(vsim::chip_bufs_freed(), 1u);
    EXPECT_EQ(vsim::chip_bufs_outstanding(), 0u);
    EXPECT_EQ(req(VDEC_IOC_FREE_CHIP_BUF, &ext), QO_ERR_VDEC_ILLEGAL_PARAM);  // already freed
    vsim::register_chip_buf(0x1000, 0x2000, 64);
    ext.orientation = 6;  // a stray byte outside the triple
    // The triple matches, so the buffer is freed and the answer is 0; the stray orientation is
    // reported only as a violation.
    EXPECT_EQ(req(VDEC_IOC_FREE_CHIP_BUF, &ext), 0u);
    EXPECT_EQ(sim::take_violations().size(), 1u);
}

TEST_F(SimVdecModel, SendStreamKeepsRecordAndBytes) {
    ASSERT_EQ(create(3), 0u);
    uint8_t data[300];
    for (std::size_t i = 0; i < sizeof(data); ++i) data[i] = static_cast<uint8_t>(i ^ 0x5A);
    vdec_send_stream_info rec{};
    rec.milli_sec = 17;
    rec.stream.len = sizeof(data);
    rec.stream.addr = reinterpret_cast<uint64_t>(data);
    rec.orientation = 6;
    EXPECT_EQ(req(VDEC_IOC_SEND_STREAM, &rec), 0u);
    const auto ch = vsim::channel(fd_);
    ASSERT_EQ(ch.streams.size(), 1u);
    EXPECT_EQ(std::memcmp(&ch.streams[0].record, &rec, sizeof(rec)), 0);
    ASSERT_EQ(ch.streams[0].bytes.size(), sizeof(data));
    // The record holds just an address, so the model has to copy the 300 bytes themselves for a
    // later comparison.
    EXPECT_EQ(std::memcmp(ch.streams[0].bytes.data(), data, sizeof(data)), 0);
}

}  // namespace
