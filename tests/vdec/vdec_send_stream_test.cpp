// Stream submission on the simulated driver: the user-buffer check of
// zcl-mode JPEG channels, the EXIF orientation and format resolution, and
// the record that reaches the driver.
#include <time.h>

#include <cstdio>

#include "vdec_jpeg_util.h"
#include "vdec_test_util.h"

namespace {

using namespace vdec_test;
using namespace vdec_jpeg;
using kalo_test::count_matching;

// Microseconds of the monotonic clock, for example 2 s and 5000 ns give 2000005. The test below
// reads it before and after a send and expects the record's time_stamp between the two, so clock
// and unit must stay those of the stamp.
uint64_t now_us() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

class SendStream : public VdecTest {
protected:
    // A JPEG copied into a block registered as device memory (`registered`
    // bytes of it), and an output picture description.
    void place(const Bytes &jpeg, std::size_t registered) {
        // The resize may move the storage, so the block is registered and its address taken only
        // after it. The 64 added bytes are zero and are not counted in the stream length.
        block_.assign(jpeg.begin(), jpeg.end());
        block_.resize(jpeg.size() + 64);
        // The caller picks the registered length on its own: jpeg.size() passes the buffer check,
        // one byte less fails it.
        hal::register_device_range(block_.data(), registered);
        stream_ = {};
        stream_.len = static_cast<uint32_t>(jpeg.size());
        stream_.addr = addr_of(block_.data());
        // Both records are cleared first, so a second place() in one test does not inherit a skip
        // flag or a format from the first.
        pic_ = {};
        pic_.pixel_format = 2;
        pic_.buffer_addr = addr_of(out_.data());
        pic_.buffer_size = static_cast<uint32_t>(out_.size());
    }
    // Filters the log down to the send requests, so the creates that come before do not disturb
    // the counts.
    std::vector<sim::Entry> sends() { return requests(VDEC_IOC_SEND_STREAM); }

    // stream_.addr points into this block and pic_.buffer_addr into out_, so neither vector may be
    // resized between place() and the send.
    Bytes block_;
    Bytes out_ = Bytes(1 << 20);
    qo_vdec_stream stream_{};
    qo_vdec_pic_info pic_{};
};

// Follows one accepted send all the way: the caller's two records arrive byte for byte, the EXIF
// orientation 6 given to jpeg_of() lands in the record, and the memory check asks exactly one
// question.
TEST_F(SendStream, ZclJpegInDeviceMemory) {
    ASSERT_EQ(create_zcl(3), 0u);
    const Bytes jpeg = jpeg_of(R420, 64, 32, 6);
    place(jpeg, jpeg.size());
    hal::count_calls(hal::Fn::MemGetInfoEx);
    const uint64_t t0 = now_us();
    ASSERT_EQ(QoMpiVdecSendStream(3, &stream_, &pic_, 40), 0u);
    const uint64_t t1 = now_us();
    const auto s = sends();
    ASSERT_EQ(s.size(), 1u);
    const auto rec = s[0].before_as<vdec_send_stream_info>();
    EXPECT_EQ(rec.milli_sec, 40);
    EXPECT_EQ(rec.orientation, 6u);
    EXPECT_EQ(rec.tgid, static_cast<uint32_t>(getpid()));
    EXPECT_GE(rec.time_stamp, t0);
    EXPECT_LE(rec.time_stamp, t1);
    EXPECT_EQ(rec.no_pic_info, 0u);
    EXPECT_EQ(std::memcmp(&rec.stream, &stream_, sizeof(stream_)), 0);
    EXPECT_EQ(std::memcmp(&rec.pic_info, &pic_, sizeof(pic_)), 0);
    // Read as raw bytes because no field comparison above is sure to cover them. These eight
    // offsets must reach the driver as zero, so the record may not carry leftover stack content.
    for (std::size_t off : {0x04u, 0x05u, 0x06u, 0x07u, 0x74u, 0x75u, 0x76u, 0x77u}) {
        EXPECT_EQ(s[0].before[off], 0u) << off;
    }
    const auto q = hal::mem_queries();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].phys_dev, 0u);
    EXPECT_EQ(q[0].type, 5u);
    EXPECT_EQ(q[0].first, stream_.addr);
    // The range is inclusive at both ends: a stream of 300 bytes at 0x1000 is asked about as
    // 0x1000 to 0x112B.
    EXPECT_EQ(q[0].last, stream_.addr + stream_.len - 1);
    EXPECT_EQ(q[0].cnt, 2u);
    EXPECT_EQ(q[0].query_arg, 8u);
    EXPECT_EQ(q[0].query_rsv, 0u);
}

// A single byte outside the registered range is enough for a refusal, and the refusal comes before
// the request, so the driver log stays empty.
TEST_F(SendStream, BufferOutsideDeviceMemory) {
    ASSERT_EQ(create_zcl(3), 0u);
    const Bytes jpeg = jpeg_of(R420, 64, 32);
    place(jpeg, jpeg.size() - 1);  // the last byte lies outside
    EXPECT_EQ(QoMpiVdecSendStream(3, &stream_, &pic_, 0), QO_ERR_VDEC_BAD_ADDR);
    EXPECT_TRUE(sends().empty());
    char masked[64];
    // Only the low 16 bits of each 32-bit half are printed. Address 0x7F123456789A gives
    // "addr:0x****7f12****789a check failed".
    std::snprintf(masked, sizeof(masked), "addr:0x****%04x****%04x check failed",
                  static_cast<unsigned>((stream_.addr >> 32) & 0xFFFF), static_cast<unsigned>(stream_.addr & 0xFFFF));
    const auto recs = kalo_test::records_matching(masked);
    ASSERT_EQ(recs.size(), 1u) << kalo_test::dump_records();
    // No other bits of the address are written anywhere.
    char full[32];
    // Searches the whole log for the complete address in hex, which must not occur in any record,
    // including the one that reports the failed check.
    std::snprintf(full, sizeof(full), "%llx", static_cast<unsigned long long>(stream_.addr));
    EXPECT_EQ(count_matching(full), 0u);
    EXPECT_EQ(count_matching("usr chn 3 device 0 chn 3, input buffer is invalid. len "), 1u);
}

// With length 0 the inclusive end addr + len - 1 would fall before the start. The check therefore
// treats the stream as one byte, so first and last are equal, and the send still goes through.
TEST_F(SendStream, EmptyStreamIsCheckedAsOneByte) {
    ASSERT_EQ(create_zcl(3), 0u);
    place(jpeg_of(R420, 64, 32), 16);
    stream_.len = 0;
    hal::count_calls(hal::Fn::MemGetInfoEx);
    EXPECT_EQ(QoMpiVdecSendStream(3, &stream_, &pic_, 0), 0u);
    const auto q = hal::mem_queries();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].first, stream_.addr);
    EXPECT_EQ(q[0].last, stream_.addr);
}

// One registered byte makes the block unfit for a full check, so each success here shows that the
// check was not run. Channel 3 sets the skip flag, channel 4 is zcl mode but H.264, and channel 5
// is JPEG but a plain channel.
TEST_F(SendStream, CheckRunsOnlyOnZclJpegWithoutSkip) {
    ASSERT_EQ(create_zcl(3), 0u);
    ASSERT_EQ(create_zcl(4, QO_PT_H264), 0u);
    ASSERT_EQ(create(5, QO_PT_JPEG), 0u);
    const Bytes jpeg = jpeg_of(R420, 64, 32, 6);
    place(jpeg, 1);  // would fail any check
    hal::count_calls(hal::Fn::MemGetInfoEx);
    stream_.skip_buffer_check = 1;
    EXPECT_EQ(QoMpiVdecSendStream(3, &stream_, &pic_, 0), 0u);
    // Skipping the buffer check does not lift the need for a picture on a JPEG channel. This call
    // is refused before the driver, which is why three requests are expected from four sends.
    EXPECT_EQ(QoMpiVdecSendStream(3, &stream_, nullptr, 0), QO_ERR_VDEC_NULL_PTR);
    stream_.skip_buffer_check = 0;
    EXPECT_EQ(QoMpiVdecSendStream(4, &stream_, &pic_, 0), 0u);
    EXPECT_EQ(QoMpiVdecSendStream(5, &stream_, &pic_, 0), 0u);
    EXPECT_TRUE(hal::mem_queries().empty());
    const auto s = sends();
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0].before_as<vdec_send_stream_info>().orientation, 6u);  // skip still reads EXIF
    EXPECT_EQ(s[1].before_as<vdec_send_stream_info>().orientation, 1u);  // not a JPEG channel
    EXPECT_EQ(s[2].before_as<vdec_send_stream_info>().orientation, 6u);
}

// An H.264 channel may be sent a stream without a picture. The record then says so in no_pic_info,
// its picture part is all zero, and the timeout of -1 passes through unchanged.
TEST_F(SendStream, NonJpegWithoutPicture) {
    ASSERT_EQ(create(5), 0u);
    Bytes h264(100, 0x11);
    qo_vdec_stream s{};
    s.len = 100;
    s.addr = addr_of(h264.data());
    ASSERT_EQ(QoMpiVdecSendStream(5, &s, nullptr, -1), 0u);
    const auto rec = sends().at(0).before_as<vdec_send_stream_info>();
    EXPECT_EQ(rec.no_pic_info, 1u);
    EXPECT_EQ(rec.milli_sec, -1);
    const qo_vdec_pic_info zero{};
    EXPECT_EQ(std::memcmp(&rec.pic_info, &zero, sizeof(zero)), 0);
    // 1 is the orientation a record gets when no EXIF value applies, here because the channel is
    // not JPEG.
    EXPECT_EQ(rec.orientation, 1u);
}

TEST_F(SendStream, PhysicalIdFailsInsideTheCheck) {
    ASSERT_EQ(create_zcl(3), 0u);
    place(jpeg_of(R420, 64, 32), 4096);
    // The first lookup of the send has to succeed for the call to get as far as the buffer check;
    // the second one fails there. The caller sees the failure as a bad address, and only the log
    // record names the real cause.
    hal::fail_nth(hal::Fn::GetPhyDevIdByLogicDevId, 2, -1);
    EXPECT_EQ(QoMpiVdecSendStream(3, &stream_, &pic_, 0), QO_ERR_VDEC_BAD_ADDR);
    EXPECT_EQ(count_matching("QO_MPI_SYS_GetPhyDeviceId ERROR.\n"), 1u) << kalo_test::dump_records();
    EXPECT_TRUE(sends().empty());
}

TEST_F(SendStream, JpegHeaderAndFormat) {
    ASSERT_EQ(create(5, QO_PT_JPEG), 0u);
    // Garbage with a buffer: the header parse fails and nothing is queued.
    Bytes garbage(300, 0x42);
    qo_vdec_stream g{};
    g.len = 300;
    g.addr = addr_of(garbage.data());
    pic_ = {};
    pic_.pixel_format = 2;
    pic_.buffer_addr = addr_of(out_.data());
    pic_.buffer_size = 4096;
    EXPECT_EQ(QoMpiVdecSendStream(5, &g, &pic_, 0), QO_ERR_VDEC_SYS_NOT_READY);
    EXPECT_TRUE(sends().empty());

    // Without an output address the stream is not read at all.
    GuardBuf unreadable(0);
    // A zero-length GuardBuf starts right at its PROT_NONE page, so reading even one byte of this
    // stream would fault. The send succeeding shows that the header parse depends on the output
    // address.
    qo_vdec_stream u{};
    u.len = 100;
    u.addr = unreadable.addr();
    pic_.buffer_addr = 0;
    EXPECT_EQ(QoMpiVdecSendStream(5, &u, &pic_, 0), 0u);
    EXPECT_EQ(sends().size(), 1u);

    // A turned 4:2:2 picture with the format left open gets the default.
    const Bytes jpeg = jpeg_of(R422, 64, 32, 6);
    const qo_vdec_stream s = stream_of(jpeg);
    pic_.buffer_addr = addr_of(out_.data());
    // The resolved format is written back into the caller's own record as well as into the
    // request, so both are compared with 4.
    pic_.pixel_format = 10000;
    EXPECT_EQ(QoMpiVdecSendStream(5, &s, &pic_, 0), 0u);
    EXPECT_EQ(pic_.pixel_format, 4u);
    EXPECT_EQ(sends().back().before_as<vdec_send_stream_info>().pic_info.pixel_format, 4u);

    // An IFD offset that wraps is no orientation.
    jf::JpegParams params;
    jf::ExifParams exif;
    // Adding 8 to this offset in 32 bits gives 0, so a bounds check on the sum could be fooled.
    // The entry does hold orientation 6; getting 1 proves it was not reached.
    exif.ifd = 0xFFFFFFF8u;
    exif.entries = {{0x0112, 3, 1, 6}};
    params.app1 = {jf::ExifPayload(exif)};
    const Bytes wrapped = jf::Encode(params);
    const qo_vdec_stream w = stream_of(wrapped);
    pic_.pixel_format = 10000;
    EXPECT_EQ(QoMpiVdecSendStream(5, &w, &pic_, 0), 0u);
    EXPECT_EQ(sends().back().before_as<vdec_send_stream_info>().orientation, 1u);
    // With no turn found, the open format 10000 stays as the caller left it, unlike the turned
    // 4:2:2 picture above.
    EXPECT_EQ(pic_.pixel_format, 10000u);
}

TEST_F(SendStream, DriverAnswersAndCopyFailure) {
    ASSERT_EQ(create(5), 0u);
    Bytes data(64, 1);
    qo_vdec_stream s{};
    s.len = 64;
    s.addr = addr_of(data.data());
    // An answer that is one of the module's own error codes goes back to the caller unchanged,
    // while the plain 22 below becomes QO_ERR_VDEC_SYS_NOT_READY.
    script(VDEC_IOC_SEND_STREAM, code(QO_ERR_VDEC_UNEXIST));
    EXPECT_EQ(QoMpiVdecSendStream(5, &s, nullptr, 0), QO_ERR_VDEC_UNEXIST);
    EXPECT_EQ(count_matching("chn 5 has not been created"), 1u);
    script(VDEC_IOC_SEND_STREAM, 22);
    EXPECT_EQ(QoMpiVdecSendStream(5, &s, nullptr, 0), QO_ERR_VDEC_SYS_NOT_READY);
    // The two sends above are in the log, so it is emptied before checking that a failed copy
    // queues nothing.
    sim::clear_log();
    c_sec::fail_nth(c_sec::Fn::memcpy_s, 1, -1);
    EXPECT_EQ(QoMpiVdecSendStream(5, &s, nullptr, 0), QO_ERR_VDEC_INTERNAL);
    EXPECT_TRUE(sends().empty());
    EXPECT_EQ(QoMpiVdecSendStream(5, nullptr, nullptr, 0), QO_ERR_VDEC_NULL_PTR);
    // Channel 6 was never created, so the stream is refused whatever it holds.
    EXPECT_EQ(QoMpiVdecSendStream(6, &s, nullptr, 0), QO_ERR_VDEC_UNEXIST);
}

}  // namespace
