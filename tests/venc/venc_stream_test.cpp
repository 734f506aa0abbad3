// Stream retrieval and release: PSNR, the address fields of the packs, the
// buffer-address translation and the sample points written into SEI units.
#include <cmath>
#include <unistd.h>

#include "venc_test_util.h"

namespace {

using namespace venc_test;

using Pack = std::array<uint8_t, 144>;

// A code of the driver's own that the library passes on as it came.
constexpr uint32_t kDriverBusy = 0xA0088012u;

// Base of the stream tests. It gives each test a stream record that points at four packs and a way
// to create a channel with known buffer addresses. Tests queue a job in the simulated driver, then
// retrieve and release it through stream_.
class VencStream : public VencTest {
  protected:
    qo_venc_pack packs_[4]{};
    qo_venc_stream stream_{};

    void SetUp() override {
        VencTest::SetUp();
        // The 0x5A fill lets tests see which bytes of the record a call changed. The pack address
        // has to be set after it, because a stream whose pack field is 0 is refused.
        std::memset(&stream_, 0x5A, sizeof(stream_));
        stream_.pack = addr(packs_);
        stream_.pack_count = 0;
    }

    // A channel on kernel id == chn whose first buffer is at driver address
    // 0x1000 (0x100 bytes) mapped at 0x7000.
    static void channel(uint32_t chn, uint32_t payload, bool zero_copy = false) {
        // The buffer description goes in before create, under the same number as the channel.
        // Buffer 1 is shorter (0x80 bytes at 0x5000, mapped at 0xA000), so that tests can tell
        // which buffer an address was matched to.
        vsim::BufInfo b{};
        b.phys[0] = 0x1000;
        b.size[0] = 0x100;
        b.user[0] = 0x7000;
        b.phys[1] = 0x5000;
        b.size[1] = 0x80;
        b.user[1] = 0xA000;
        b.payload_type = payload;
        b.copy_mode = zero_copy ? 0 : 1;
        vsim::set_buf_info(chn, b);
        // The assertion needs a function that returns void, and on failure it leaves only this
        // helper: the calling test carries on.
        ASSERT_EQ(create(chn, payload), 0u);
        // The requests made by create are dropped, so tests count just their own.
        sim::clear_log();
    }
};

// ---- PSNR and address translation ---------------------------------------------------

TEST(VencPsnr, Formula) {
    struct Row {
        uint32_t payload;
        uint32_t num;
        uint32_t den;
        double expected;
    };
    // H.264 scales num by 255 * 255 * 1.5 = 97537.5 and rounds, which gives 97538 for 1/1. H.265
    // computes (num * 65025 * 3540 + 64) >> 7, which gives 1798348 for 1/1. The row with num
    // 0xFFFFFFFF shows that the product needs 64 bits. JPEG, a zero num and a zero den give the
    // fixed value 99.9.
    const Row rows[] = {
        {QO_PT_H264, 1, 1, 10 * std::log10(97538.0)},
        {QO_PT_H265, 1, 1, 10 * std::log10(1798348.0)},
        {QO_PT_H264, 1000, 5000, 10 * std::log10(97537500.0 / 5000)},
        {QO_PT_H265, 0xFFFFFFFFu, 1,
         10 * std::log10(static_cast<double>((0xFFFFFFFFull * 65025 * 3540 + 64) >> 7))},
        {QO_PT_JPEG, 5, 7, 99.9},
        {QO_PT_H264, 0, 7, 99.9},
        {QO_PT_H264, 5, 0, 99.9},
    };
    for (const Row &r : rows) {
        EXPECT_NEAR(cal_psnr(r.payload, r.num, r.den), r.expected, 1e-9)
            << r.payload << " " << r.num << "/" << r.den;
    }
    EXPECT_NEAR(cal_psnr(QO_PT_H264, 1, 1), 49.89, 0.005);
    EXPECT_NEAR(cal_psnr(QO_PT_H265, 1, 1), 62.55, 0.005);
    EXPECT_NEAR(cal_psnr(QO_PT_H264, 1000, 5000), 42.90, 0.005);
}

TEST_F(VencStream, BufferAddressTranslation) {
    channel(10, QO_PT_H264);
    struct Row {
        int32_t g;
        uint64_t in;
        uint64_t out;
    };
    // A buffer matches offsets below twice its size. Buffer 0 starts at 0x1000 with size 0x100, so
    // 0x11ff maps to 0x71ff and 0x1200 gives 0. Buffer 1 ends after 0x50ff in the same way. An id
    // without a channel (11) and ids out of range (-1, 512) also give 0.
    const Row rows[] = {
        {10, 0x1050, 0x7050}, {10, 0x1000, 0x7000}, {10, 0x11ff, 0x71ff},  // twice the size
        {10, 0x1200, 0},      {10, 0x0fff, 0},      {10, 0x50ff, 0xA0ff}, {10, 0x5100, 0},
        {11, 0x1050, 0},      {-1, 0x1050, 0},      {512, 0x1050, 0},
    };
    for (const Row &r : rows) {
        EXPECT_EQ(venc_phy2_virt(r.g, r.in), r.out) << r.g << " 0x" << std::hex << r.in;
    }
    ASSERT_EQ(QoMpiVencDestroyChn(10), 0u);
    // Destroying the channel takes its mapping away, so an address that was translated before now
    // gives 0.
    EXPECT_EQ(venc_phy2_virt(10, 0x1050), 0u);

    // A buffer at the top of the address space still matches its tail.
    vsim::BufInfo top{};
    // The buffer starts 0x80 bytes below the end of the address space, so its computed end wraps
    // to a small number. Comparing an address with that end would reject it. The last address has
    // offset 0x7F from the start and must give 0x2007F.
    top.phys[2] = 0ull - 0x80;
    top.size[2] = 0x100;
    top.user[2] = 0x20000;
    top.payload_type = QO_PT_H264;
    vsim::set_buf_info(10, top);
    ASSERT_EQ(create(10), 0u);
    EXPECT_EQ(venc_phy2_virt(10, 0ull - 1), 0x2007Fu);
}

// ---- retrieval -------------------------------------------------------------------------

TEST_F(VencStream, RetrievalRearrangesPacksAndComputesPsnr) {
    channel(1, QO_PT_H264);
    // Taken before the call, as the reference for both the bytes sent and the bytes that must not
    // change.
    const std::vector<uint8_t> sent_stream = bytes_of(stream_);
    vsim::StreamJob job;
    job.pack_count = 2;
    // The driver's 12.5 must be replaced here: the channel is H.264 and both num and den are
    // nonzero, so the library computes the value itself.
    job.psnr = 12.5;
    job.psnr_num = 1;
    job.psnr_den = 1;
    job.input_addr = 0xF000;
    for (uint64_t k = 0; k < 2; ++k) {
        qo_venc_pack p{};
        // Retrieval moves the addresses around. The driver's drv_addr ends up in data_addr, and
        // drv_addr takes the job's input address 0xF000. The 0xEEEE that the driver left in
        // data_addr is dropped.
        p.drv_addr = 0xD0000000 + k * 0x1000;
        p.data_addr = 0xEEEE;
        p.data_type = 1;
        job.packs.push_back(pack_bytes(p));
    }
    // The third pack lies beyond the pack count of 2. Its marks must survive, which shows that the
    // rearrangement stops at the count.
    packs_[2].drv_addr = 0x1234;
    packs_[2].data_addr = 0x5678;
    vsim::push_stream(fd_of(1), job);
    ASSERT_EQ(QoMpiVencGetStream(1, &stream_, 30), 0u);
    const auto got = requests(req::kGetStream);
    ASSERT_EQ(got.size(), 1u);
    // The request starts with the timeout at offset 0, followed by the caller's 384-byte stream
    // record from offset 8.
    EXPECT_EQ(static_cast<int32_t>(u32(got[0].before, 0)), 30);
    EXPECT_TRUE(std::equal(got[0].before.begin() + 8, got[0].before.begin() + 8 + 384,
                           sent_stream.begin()));
    EXPECT_EQ(stream_.pack_count, 2u);
    EXPECT_DOUBLE_EQ(stream_.psnr, cal_psnr(QO_PT_H264, 1, 1));
    for (uint64_t k = 0; k < 2; ++k) {
        EXPECT_EQ(packs_[k].data_addr, 0xD0000000 + k * 0x1000) << k;
        EXPECT_EQ(packs_[k].drv_addr, 0xF000u) << k;
    }
    EXPECT_EQ(packs_[2].drv_addr, 0x1234u);
    EXPECT_EQ(packs_[2].data_addr, 0x5678u);
    // The bytes the library does not own come back as the driver left them.
    const std::vector<uint8_t> after = bytes_of(stream_);
    EXPECT_TRUE(std::equal(after.begin() + 0x0c, after.begin() + 0x58, sent_stream.begin() + 0x0c));
    EXPECT_TRUE(std::equal(after.begin() + 0x68, after.end(), sent_stream.begin() + 0x68));
}

TEST_F(VencStream, DriverPsnrKeptWhereNoneIsComputed) {
    channel(1, QO_PT_JPEG);
    channel(2, QO_PT_H265);
    struct Row {
        uint32_t chn;
        uint32_t num;
    };
    // For channel 1 the codec has no formula, and for channel 2 num is 0. cal_psnr would answer
    // 99.9 in both cases, but retrieval keeps the driver's 12.5 instead.
    for (const Row &r : {Row{1, 5}, Row{2, 0}}) {
        vsim::StreamJob job;
        job.psnr = 12.5;
        job.psnr_num = r.num;
        job.psnr_den = 3;
        vsim::push_stream(fd_of(r.chn), job);
        ASSERT_EQ(QoMpiVencGetStream(r.chn, &stream_, -1), 0u);
        EXPECT_DOUBLE_EQ(stream_.psnr, 12.5) << r.chn;
    }
}

TEST_F(VencStream, RetrievalFailures) {
    channel(1, QO_PT_H264);
    // Neither a refusal by the driver nor an empty queue may change the caller's record, so one
    // snapshot serves both calls.
    const std::vector<uint8_t> before = bytes_of(stream_);
    vsim::StreamJob refused;
    refused.answer = code(QO_ERR_VENC_UNEXIST);
    vsim::push_stream(fd_of(1), refused);
    EXPECT_EQ(QoMpiVencGetStream(1, &stream_, 0), QO_ERR_VENC_UNEXIST);
    EXPECT_EQ(logged_by("venc chnl:1 has not been created\n"), "qo_mpi_venc_get_stream_");
    EXPECT_EQ(QoMpiVencGetStream(1, &stream_, 0), QO_ERR_VENC_SYS_NOT_READY);  // nothing queued
    EXPECT_EQ(bytes_of(stream_), before);
    EXPECT_EQ(count(req::kGetStream), 2u);

    // From here on each call must be refused before it reaches the driver, which the empty log
    // confirms at the end. A timeout of -1 is accepted elsewhere, so -2 is the first value below
    // the range.
    sim::clear_log();
    EXPECT_EQ(QoMpiVencGetStream(1, &stream_, -2), QO_ERR_VENC_ILLEGAL_PARAM);
    EXPECT_EQ(QoMpiVencGetStream(1, nullptr, 0), QO_ERR_VENC_NULL_PTR);
    qo_venc_stream no_pack = stream_;
    no_pack.pack = 0;
    EXPECT_EQ(QoMpiVencGetStream(1, &no_pack, 0), QO_ERR_VENC_NULL_PTR);
    EXPECT_EQ(QoMpiVencReleaseStream(1, &no_pack), QO_ERR_VENC_NULL_PTR);
    EXPECT_EQ(QoMpiVencGetStream(3, &stream_, 0), QO_ERR_VENC_UNEXIST);
    EXPECT_EQ(QoMpiVencReleaseStream(3, &stream_), QO_ERR_VENC_UNEXIST);
    EXPECT_TRUE(venc_log().empty());

    // A failed copy back leaves the entry mutex free for the next call.
    vsim::push_stream(fd_of(1), vsim::StreamJob{});
    // The failure is set for the second memcpy_s of the call, the one that copies the result back,
    // by which time the driver has already answered.
    c_sec::fail_nth(c_sec::Fn::memcpy_s, 2, -1);
    EXPECT_EQ(QoMpiVencGetStream(1, &stream_, 0), QO_ERR_VENC_INTERNAL);
    EXPECT_TRUE(has_record("Error 0xa0088015: memcpy_s failed!\n"));
    vsim::push_stream(fd_of(1), vsim::StreamJob{});
    // If the failed call had kept the mutex, this one would hang rather than return an error.
    EXPECT_EQ(QoMpiVencGetStream(1, &stream_, 0), 0u);
    EXPECT_EQ(QoMpiVencReleaseStream(1, &stream_), 0u);
}

// ---- release ---------------------------------------------------------------------------

TEST_F(VencStream, ReleaseHandsTheDriverItsAddresses) {
    for (bool zero_copy : {false, true}) {
        const uint32_t chn = zero_copy ? 4 : 3;
        channel(chn, QO_PT_H264, zero_copy);
        vsim::StreamJob job;
        job.pack_count = 2;
        job.input_addr = 0xF000;
        // 0x1040 lies inside buffer 0, while 0x9990 lies in neither buffer, so the translation
        // succeeds for the first pack and fails for the second.
        for (uint64_t drv : {0x1040ull, 0x9990ull}) {
            qo_venc_pack p{};
            p.drv_addr = drv;
            job.packs.push_back(pack_bytes(p));
        }
        vsim::push_stream(fd_of(chn), job);
        ASSERT_EQ(QoMpiVencGetStream(chn, &stream_, 0), 0u);
        ASSERT_EQ(QoMpiVencReleaseStream(chn, &stream_), 0u);
        const auto rel = vsim::channel(fd_of(chn)).released;
        ASSERT_EQ(rel.size(), 1u);
        EXPECT_EQ(std::vector<uint8_t>(rel[0].stream.begin(), rel[0].stream.end()),
                  bytes_of(stream_));
        ASSERT_EQ(rel[0].packs.size(), 2u);
        // Indexed by zero_copy, then by pack. A copying channel gets the mapped address, 0x1040 -
        // 0x1000 + 0x7000 = 0x7040, and 0 where no buffer matches. A zero-copy channel gets the
        // driver address itself. In both modes drv_addr is back to what the driver first reported.
        const uint64_t want_data[2][2] = {{0x7040, 0}, {0x1040, 0x9990}};
        for (std::size_t k = 0; k < 2; ++k) {
            qo_venc_pack p;
            std::memcpy(&p, rel[0].packs[k].data(), sizeof(p));
            EXPECT_EQ(p.drv_addr, k == 0 ? 0x1040u : 0x9990u) << zero_copy << k;
            EXPECT_EQ(p.data_addr, want_data[zero_copy][k]) << zero_copy << k;
            // After a successful release the caller's packs hold the same rewritten addresses that
            // the driver saw.
            EXPECT_EQ(packs_[k].data_addr, p.data_addr);
        }
        EXPECT_EQ(requests(req::kRelease).at(0).before, bytes_of(stream_));
        sim::clear_log();
    }
    script(req::kRelease, -1);
    EXPECT_EQ(QoMpiVencReleaseStream(3, &stream_), QO_ERR_VENC_SYS_NOT_READY);
}

// ---- sample points ---------------------------------------------------------------------

class VencSamples : public VencStream {
  protected:
    static constexpr uint32_t kW = 1920;
    static constexpr uint32_t kH = 1080;
    // The stride is larger than the width, so code that mixed up the two would read other bytes of
    // the pattern.
    static constexpr uint32_t kS = 2048;
    std::vector<uint8_t> frame_ = std::vector<uint8_t>(std::size_t{kS} * kH * 3 / 2);
    std::vector<uint8_t> data_ = std::vector<uint8_t>(8192, 0x55);

    void SetUp() override {
        VencStream::SetUp();
        for (std::size_t i = 0; i < frame_.size(); ++i) {
            // The value changes by 7 per column and by a further 13 per row, so points in
            // neighbouring columns or rows give different bytes.
            frame_[i] = static_cast<uint8_t>((i * 7 + i / kS * 13) & 0xFF);
        }
    }

    // The plain frame whose streams these are.
    void send_geometry(uint32_t chn, uint32_t format) {
        qo_video_frame_info f{};
        f.width = kW;
        f.height = kH;
        f.pixel_format = format;
        f.plane_stride[0] = kS;
        f.vir_addr = addr(frame_.data());
        ASSERT_EQ(QoMpiVencSendFrame(chn, &f, 0), 0u);
    }

    uint8_t y_at(uint32_t x, uint32_t y) const { return frame_[std::size_t{y} * kS + x]; }
    // Chroma follows the luma plane at kH * kS, with one row for two luma rows and one byte pair
    // for two columns. Clearing the lowest bit of x finds the start of the pair, and i picks one
    // of its two bytes.
    uint8_t c_at(uint32_t x, uint32_t y, int i) const {
        return frame_[std::size_t{kH} * kS + std::size_t{y / 2} * kS + (x & ~1u) + i];
    }

    // (Y, U, V) of the points of a grid, U first in memory for format 1.
    std::vector<uint8_t> expected(const std::vector<uint32_t> &xs, const std::vector<uint32_t> &ys,
                                  uint32_t format) const {
        std::vector<uint8_t> out;
        for (uint32_t y : ys) {
            for (uint32_t x : xs) {
                out.push_back(y_at(x, y));
                out.push_back(c_at(x, y, format == 1 ? 0 : 1));
                out.push_back(c_at(x, y, format == 1 ? 1 : 0));
            }
        }
        return out;
    }

    // Spreads n points from 0 to len - 1, rounding down. For three points over 1920 columns this
    // gives 0, 959 and 1919. n must be at least 2, since n - 1 is the divisor.
    static std::vector<uint32_t> grid(uint32_t n, uint32_t len) {
        std::vector<uint32_t> v;
        for (uint32_t i = 0; i < n; ++i) {
            v.push_back(static_cast<uint32_t>(uint64_t{i} * (len - 1) / (n - 1)));
        }
        return v;
    }

    void push_one_pack(uint32_t chn, const qo_venc_pack &p, uint32_t type) {
        vsim::StreamJob job;
        job.pack_count = 1;
        job.packs.push_back(pack_bytes(p));
        // The input address ties the stream to the frame sent before: the library finds the
        // geometry by it and reads the samples from there.
        job.input_addr = addr(frame_.data());
        job.sample_enable = 1;
        job.sample_type = type;
        vsim::push_stream(fd_of(chn), job);
    }

    std::vector<uint8_t> data(std::size_t from, std::size_t n) const {
        return {data_.begin() + from, data_.begin() + from + n};
    }
};

// With a single pack the library goes through its pack_info entries, each with a type, an offset
// and a length. In a type 6 unit, byte 5 must be 182, byte 6 is the payload size, and the samples
// start at byte 7. Nine points take 27 bytes, so byte 34 is the first one after them.
TEST_F(VencSamples, NinePointsIntoTheSeiEntryOfOnePack) {
    channel(1, QO_PT_H264);
    send_geometry(1, QO_PIXEL_FORMAT_YUV420SP);
    // A nonzero data offset makes sure that entry offsets are counted from the start of the pack's
    // data and not from its address.
    constexpr std::size_t kOff = 16;
    data_[kOff + 5] = 182;
    data_[kOff + 400 + 5] = 182;  // a slice entry: never written
    qo_venc_pack p{};
    p.drv_addr = addr(data_.data());
    p.data_type = 1;
    p.data_offset = kOff;
    p.pack_info_num = 2;
    p.pack_info[0] = {6, 0, 300};
    p.pack_info[1] = {1, 400, 100};
    push_one_pack(1, p, 0);
    ASSERT_EQ(QoMpiVencGetStream(1, &stream_, 0), 0u);
    const std::vector<uint8_t> want =
        expected({0, 959, 1919}, {0, 539, 1079}, QO_PIXEL_FORMAT_YUV420SP);
    EXPECT_EQ(data(kOff + 7, 27), want);
    EXPECT_EQ(data(kOff + 34, 10), std::vector<uint8_t>(10, 0x55));
    EXPECT_EQ(data(kOff, 5), std::vector<uint8_t>(5, 0x55));
    // The filler 0x55 is read as a payload size of 85, enough for 27 bytes of samples. The library
    // reads this byte but does not set it.
    EXPECT_EQ(data_[kOff + 6], 0x55);  // the payload-size byte
    EXPECT_EQ(data(kOff + 400 + 7, 27), std::vector<uint8_t>(27, 0x55));
    // x = 959 takes its chroma at the even column 958, its luma at 959.
    EXPECT_EQ(want[3], y_at(959, 0));
    EXPECT_EQ(want[4], c_at(958, 0, 0));
}

TEST_F(VencSamples, EightyOnePointsAndTheMarker) {
    channel(1, QO_PT_H264);
    channel(2, QO_PT_H265);
    send_geometry(1, QO_PIXEL_FORMAT_YVU420SP);
    send_geometry(2, QO_PIXEL_FORMAT_YVU420SP);
    struct Row {
        uint32_t chn;
        uint32_t data_type;
        std::size_t marker;
        uint8_t marker_value;
        bool written;
    };
    // The marker sits at byte 5 for type 6 and at byte 6 for type 39. In the last row byte 6 holds
    // the size 243 instead of 182, so nothing may be written.
    const Row rows[] = {
        {1, 6, 5, 182, true},
        {1, 6, 5, 181, false},
        {2, 39, 6, 182, true},
        {2, 39, 5, 182, false},  // H.265 looks at byte 6
    };
    const std::vector<uint8_t> want = expected(grid(9, kW), grid(9, kH), QO_PIXEL_FORMAT_YVU420SP);
    ASSERT_EQ(want.size(), 243u);
    for (const Row &r : rows) {
        // The buffer is refilled for each row, or the samples of an earlier row would pass for a
        // write.
        std::fill(data_.begin(), data_.end(), 0x55);
        data_[r.marker] = r.marker_value;
        data_[r.marker + 1] = 243;  // the payload size that 81 points need
        qo_venc_pack p{};
        p.drv_addr = addr(data_.data());
        p.pack_info_num = 1;
        p.pack_info[0] = {r.data_type, 0, 1000};
        push_one_pack(r.chn, p, 2);
        ASSERT_EQ(QoMpiVencGetStream(r.chn, &stream_, 0), 0u);
        const std::size_t from = r.data_type == 6 ? 7 : 8;
        if (r.written) {
            EXPECT_EQ(data(from, 243), want) << r.chn;
            EXPECT_EQ(data_[from + 243], 0x55) << r.chn;
        } else {
            EXPECT_EQ(data(from, 243), std::vector<uint8_t>(243, 0x55)) << r.chn;
        }
    }
}

// With more than one pack, the data type of each pack decides and its entries are ignored. Sample
// type 1 is a grid of five by five, 75 bytes. Channel 1 is H.264, yet the pack of type 39 is
// filled from byte 8, so the layout follows the data type and not the codec of the channel.
TEST_F(VencSamples, SeveralPacksAreWalkedPackByPack) {
    channel(1, QO_PT_H264);
    send_geometry(1, QO_PIXEL_FORMAT_YUV420SP);
    vsim::StreamJob job;
    job.pack_count = 3;
    job.input_addr = addr(frame_.data());
    job.sample_enable = 1;
    job.sample_type = 1;
    const uint32_t types[] = {1, 6, 39};
    const std::size_t base[] = {0, 2000, 4000};
    for (int k = 0; k < 3; ++k) {
        qo_venc_pack p{};
        p.drv_addr = addr(data_.data() + base[k]);
        p.data_type = types[k];
        p.data_offset = 8;
        // Pack 0's entries name an SEI unit; with several packs they are
        // not looked at.
        p.pack_info_num = 1;
        p.pack_info[0] = {6, 100, 300};
        job.packs.push_back(pack_bytes(p));
        // Both possible marker positions get 182, so one loop serves types 6 and 39. For type 6
        // the second byte doubles as the payload size, 182, and for type 39 the size byte is the
        // filler 85. Both are enough for 75. The third marker prepares the decoy entry at offset
        // 100.
        data_[base[k] + 8 + 5] = 182;
        data_[base[k] + 8 + 6] = 182;
        data_[base[k] + 8 + 100 + 5] = 182;
    }
    vsim::push_stream(fd_of(1), job);
    ASSERT_EQ(QoMpiVencGetStream(1, &stream_, 0), 0u);
    const std::vector<uint8_t> want = expected(grid(5, kW), grid(5, kH), QO_PIXEL_FORMAT_YUV420SP);
    EXPECT_EQ(data(base[1] + 8 + 7, 75), want);
    EXPECT_EQ(data(base[2] + 8 + 8, 75), want);
    EXPECT_EQ(data(base[0] + 8 + 7, 75), std::vector<uint8_t>(75, 0x55));
    EXPECT_EQ(data(base[0] + 8 + 100 + 7, 75), std::vector<uint8_t>(75, 0x55));
}

TEST_F(VencSamples, AtMostEightEntriesOfAPackAreRead) {
    channel(1, QO_PT_H264);
    send_geometry(1, QO_PIXEL_FORMAT_YUV420SP);
    // The caller's array holds two packs; what follows pack 0's eight
    // entries (pack 1) is laid out like further SEI entries.
    qo_venc_pack p{};
    p.drv_addr = addr(data_.data());
    // The count claims 200 entries although a pack holds eight. The eight are zero and match no
    // SEI type, so a write could come only from reading on into the next pack.
    p.pack_info_num = 200;
    qo_venc_pack next{};
    next.drv_addr = 6;  // read as entry 8: data_type 6 at offset 0
    // The marker and the filler size of 85 make the unit acceptable, so going past entry seven
    // would show as written samples.
    data_[5] = 182;
    vsim::StreamJob job;
    job.pack_count = 1;
    job.packs = {pack_bytes(p), pack_bytes(next)};
    job.input_addr = addr(frame_.data());
    job.sample_enable = 1;
    job.sample_type = 0;
    vsim::push_stream(fd_of(1), job);
    ASSERT_EQ(QoMpiVencGetStream(1, &stream_, 0), 0u);
    EXPECT_EQ(data(7, 27), std::vector<uint8_t>(27, 0x55));
    EXPECT_EQ(kalo_test::count_matching("pack_info_num:200 is larger than 8\n"), 1u);
}

// Sampling is an extra on top of retrieval: whatever keeps it from happening, the call still
// returns 0 and leaves the data alone.
TEST_F(VencSamples, UnusableGeometryOrStreamOnlyLogs) {
    channel(1, QO_PT_H264);
    channel(2, QO_PT_H264);
    channel(3, QO_PT_JPEG);
    channel(5, QO_PT_H264);
    send_geometry(2, QO_PIXEL_FORMAT_YUV400);
    send_geometry(5, QO_PIXEL_FORMAT_YUV420SP);
    qo_venc_user_frame_info u{};
    u.frame.width = kW;
    ASSERT_EQ(QoMpiVencSendFrameEx(1, &u, 0), 0u);  // no geometry from the ex path
    // The unit itself is in order, so in each row the missing write is due to the row's own
    // condition and not to the marker or the length.
    data_[5] = 182;
    qo_venc_pack p{};
    p.drv_addr = addr(data_.data());
    p.pack_info_num = 1;
    p.pack_info[0] = {6, 0, 300};
    struct Row {
        uint32_t chn;
        uint32_t type;
        bool null_data;
        const char *record;
    };
    // In order: no geometry known, a format without the chroma pairs, a sample type past 2, a pack
    // without an address, and a codec that has no sample points. The last one must not even log,
    // as it is no error.
    const Row rows[] = {
        {1, 0, false, "width:0 height:0 stride:0 sample_type:0 input_addr:0x"},
        {2, 0, false, "pixel_format:0 error!\n"},
        {5, 3, false, "sample_type:3 input_addr:0x"},
        {5, 0, true, "stream pack addr is null\n"},
        {3, 0, false, nullptr},  // JPEG: no sample points
    };
    for (const Row &r : rows) {
        slog::clear();
        qo_venc_pack q = p;
        if (r.null_data) {
            q.drv_addr = 0;
        }
        push_one_pack(r.chn, q, r.type);
        EXPECT_EQ(QoMpiVencGetStream(r.chn, &stream_, 0), 0u) << r.chn;
        if (r.record != nullptr) {
            EXPECT_TRUE(has_record(r.record)) << r.chn << "\n" << kalo_test::dump_records();
        } else {
            EXPECT_EQ(kalo_test::count_level(3), 0u) << kalo_test::dump_records();
        }
        EXPECT_EQ(data(7, 27), std::vector<uint8_t>(27, 0x55)) << r.chn;
    }
}

// ---- sample points from the frame that produced the stream ---------------------------

// Streams whose single pack holds one SEI unit in real memory that ends
// against a guard page, on frames that end against guard pages too.
class VencFrameSamples : public VencStream {
  protected:
    static constexpr std::size_t kUnit = 250;  // room for 81 points after byte 7

    void SetUp() override {
        VencStream::SetUp();
        channel(1, QO_PT_H264);
    }

    void push(uint64_t input, uint32_t type = 2) {
        vsim::StreamJob job;
        job.pack_count = 1;
        qo_venc_pack p{};
        p.pack_info_num = 1;
        p.pack_info[0] = {6, 0, static_cast<uint32_t>(kUnit)};
        job.packs.push_back(pack_bytes(p));
        // The pack gets no address here: the simulated driver holds the bytes of pack_data, and
        // the test finds them through the data_addr that retrieval returns.
        job.pack_data.push_back(sei_unit(6, kUnit, 243));
        job.input_addr = input;
        job.sample_enable = 1;
        job.sample_type = type;
        vsim::push_stream(fd_of(1), job);
    }

    // The unit as the library left it.
    std::vector<uint8_t> retrieve(uint64_t input, uint32_t type = 2) {
        push(input, type);
        EXPECT_EQ(QoMpiVencGetStream(1, &stream_, 0), 0u);
        const auto *u = reinterpret_cast<const uint8_t *>(packs_[0].data_addr);
        // The unit is copied before the release, because a release rewrites data_addr and gives
        // the memory back to the driver.
        std::vector<uint8_t> out(u, u + kUnit);
        EXPECT_EQ(QoMpiVencReleaseStream(1, &stream_), 0u);
        return out;
    }

    // The sample bytes of the unit, or empty when the unit is untouched.
    std::vector<uint8_t> sampled(uint64_t input, uint32_t type = 2) {
        const std::vector<uint8_t> u = retrieve(input, type);
        // Compared with a newly built unit, so any changed byte counts as sampled, also one
        // outside the sample area.
        if (u == sei_unit(6, kUnit, 243)) {
            return {};
        }
        return {u.begin() + 7, u.begin() + 7 + 3 * (type == 0 ? 9 : type == 1 ? 25 : 81)};
    }

    void send(const GuardedFrame &f) {
        const qo_video_frame_info info = f.info();
        ASSERT_EQ(QoMpiVencSendFrame(1, &info, 0), 0u);
    }
    void send_ex(const GuardedFrame &f) {
        qo_venc_user_frame_info u{};
        u.frame = f.info();
        ASSERT_EQ(QoMpiVencSendFrameEx(1, &u, 0), 0u);
    }
};

// Each row sends some frames, then retrieves a stream that names one of them as its input. The
// geometry must come from the latest plain send at that address, not from the latest send on the
// channel.
TEST_F(VencFrameSamples, EachStreamSamplesItsOwnFrame) {
    const GuardedFrame small(640, 480, 640);
    const GuardedFrame large(3840, 2160, 3840, QO_PIXEL_FORMAT_YVU420SP);
    const GuardedFrame other(64, 32, 64);  // never sent
    const GuardedFrame shared(64, 32, 64);
    // A smaller picture in the same memory. Both have the same address, which lets the rows check
    // that a later send replaces the earlier geometry.
    const GuardedFrame shared_small = shared.view(32, 16, 32);
    enum Op { plain, ex, recreate };
    struct Step {
        Op op;
        const GuardedFrame *f;
    };
    struct Row {
        const char *what;
        std::vector<Step> steps;
        const GuardedFrame *input;
        const GuardedFrame *expect;  // null: nothing sampled
    };
    // Recreating the channel forgets all remembered frames. An extended frame forgets just the
    // entry for its own address, so one sent from elsewhere leaves the plain frame usable. An
    // address that was not sent matches nothing, even while other frames are known.
    const Row rows[] = {
        {"two sizes in flight", {{plain, &small}, {plain, &large}}, &small, &small},
        {"two sizes, the newer one", {{plain, &small}, {plain, &large}}, &large, &large},
        {"recreated, then ex frames",
         {{plain, &large}, {plain, &large}, {recreate, nullptr}, {ex, &small}, {ex, &small}},
         &small,
         nullptr},
        {"recreated", {{plain, &large}, {recreate, nullptr}}, &large, nullptr},
        {"an ex frame on the same memory", {{plain, &small}, {ex, &small}}, &small, nullptr},
        {"ex frame elsewhere", {{plain, &small}, {ex, &large}}, &small, &small},
        {"memory sent again smaller",
         {{plain, &shared}, {plain, &shared_small}},
         &shared,
         &shared_small},
        {"memory sent again larger", {{plain, &shared_small}, {plain, &shared}}, &shared, &shared},
        {"unknown input", {{plain, &small}, {plain, &large}}, &other, nullptr},
    };
    for (const Row &r : rows) {
        // Starting each row on a new channel keeps frames remembered in the row before from
        // matching.
        ASSERT_EQ(QoMpiVencDestroyChn(1), 0u);
        channel(1, QO_PT_H264);
        for (const Step &st : r.steps) {
            if (st.op == plain) {
                send(*st.f);
            } else if (st.op == ex) {
                send_ex(*st.f);
            } else {
                ASSERT_EQ(QoMpiVencDestroyChn(1), 0u);
                channel(1, QO_PT_H264);
            }
        }
        slog::clear();
        // Even when no frame matches, the retrieval has to succeed. The record then shows zeros
        // for width, height and stride.
        const std::vector<uint8_t> got = sampled(r.input->addr());
        if (r.expect != nullptr) {
            EXPECT_EQ(got, r.expect->samples(2)) << r.what;
        } else {
            EXPECT_TRUE(got.empty()) << r.what;
            EXPECT_TRUE(has_record("width:0 height:0 stride:0 sample_type:2 input_addr:0x"))
                << r.what << "\n"
                << kalo_test::dump_records();
        }
    }
    // The exported geometry still tells the last plain frame, across
    // extended frames, destruction and creation.
    send_ex(small);
    ASSERT_EQ(QoMpiVencDestroyChn(1), 0u);
    channel(1, QO_PT_H264);
    EXPECT_EQ(g_mpi_venc_chn[1].frame_width, 3840u);
    EXPECT_EQ(g_mpi_venc_chn[1].frame_height, 2160u);
    EXPECT_EQ(g_mpi_venc_chn[1].frame_stride, 3840u);
    EXPECT_EQ(g_mpi_venc_chn[1].frame_pixel_format, uint32_t{QO_PIXEL_FORMAT_YVU420SP});
}

TEST_F(VencFrameSamples, SixteenPlainFramesAreRemembered) {
    std::vector<GuardedFrame> frames;
    for (uint32_t i = 0; i < 17; ++i) {
        // Each frame has its own size, from 16 by 8 up to 48 by 24 with a stride of 48, so a match
        // with the wrong entry gives different samples.
        frames.emplace_back(16 + 2 * i, 8 + i, 48);
        send(frames.back());
    }
    // The seventeenth send pushed out the oldest entry. The loop below finds the other sixteen one
    // after another, so using an entry does not remove it.
    EXPECT_TRUE(sampled(frames[0].addr(), 1).empty());
    for (uint32_t i = 1; i < 17; ++i) {
        EXPECT_EQ(sampled(frames[i].addr(), 1), frames[i].samples(1)) << i;
    }
    // A refused frame is remembered all the same.
    const GuardedFrame refused(32, 16, 32);
    // The driver refuses this send with a code that is passed on unchanged, and the geometry can
    // still be found afterwards.
    script(req::kSendFrame, code(kDriverBusy));
    const qo_video_frame_info info = refused.info();
    EXPECT_EQ(QoMpiVencSendFrame(1, &info, 0), kDriverBusy);
    EXPECT_EQ(sampled(refused.addr(), 0), refused.samples(0));
}

TEST_F(VencFrameSamples, GeometryThatLeavesTheFrameIsNotSampled) {
    struct Row {
        uint32_t w;
        uint32_t h;
        uint32_t s;
        bool sampled;
    };
    // The width, rounded up to the next even number, has to fit the stride, since chroma comes in
    // pairs. 63 becomes 64 and fits 64, 65 becomes 66 and does not fit 65, and 1 becomes 2 and
    // fits 2. An odd height rounds up to one more chroma row.
    const Row rows[] = {
        {64, 33, 64, true},   // odd height: 17 chroma rows
        {63, 32, 64, true},   // odd width: its last chroma pair still in the row
        {64, 32, 63, false},  // wider than the stride
        {65, 32, 65, false},  // the last chroma pair would end past the row
        {1, 1, 2, true},
    };
    for (const Row &r : rows) {
        const GuardedFrame f(r.w, r.h, r.s);
        send(f);
        slog::clear();
        const std::vector<uint8_t> got = sampled(f.addr());
        if (r.sampled) {
            EXPECT_EQ(got, f.samples(2)) << r.w << "x" << r.h << "/" << r.s;
        } else {
            EXPECT_TRUE(got.empty()) << r.w << "x" << r.h << "/" << r.s;
            EXPECT_TRUE(has_record("width:" + std::to_string(r.w) + " height:"));
        }
    }
    // A frame whose extent would pass the end of the address space.
    qo_video_frame_info top{};
    top.width = 64;
    top.height = 32;
    top.plane_stride[0] = 64;
    top.pixel_format = QO_PIXEL_FORMAT_YUV420SP;
    // The frame needs 64 * 32 * 3 / 2 = 3072 bytes but starts 1024 bytes below the end of the
    // address space. The send is accepted, and the geometry is turned down when the stream is
    // sampled.
    top.vir_addr = 0ull - 1024;
    ASSERT_EQ(QoMpiVencSendFrame(1, &top, 0), 0u);
    slog::clear();
    EXPECT_TRUE(sampled(top.vir_addr).empty());
    EXPECT_TRUE(has_record("width:64 height:32 stride:64 sample_type:2"));
}

// ---- bounds of the SEI unit ------------------------------------------------------------

TEST_F(VencStream, SampleBytesStayInsideTheSeiUnit) {
    channel(1, QO_PT_H264);
    channel(2, QO_PT_H265);
    const GuardedFrame frame(96, 64, 96);
    const qo_video_frame_info info = frame.info();
    ASSERT_EQ(QoMpiVencSendFrame(1, &info, 0), 0u);
    ASSERT_EQ(QoMpiVencSendFrame(2, &info, 0), 0u);
    struct Row {
        bool one_pack;  // else the unit is pack 1 of two
        uint32_t data_type;
        std::size_t size;  // the unit, against a guard page; also the entry's length
        uint8_t marker;
        uint8_t payload_size;
        uint32_t type;
        const char *record;  // null: none
        bool written;
    };
    // A unit needs 7 bytes (type 6) or 8 bytes (type 39) plus 3 per point: 250 or 251 for 81
    // points, 34 or 35 for nine, 83 for 25. Rows one byte short must leave the unit alone. The
    // marker is looked at first, then the payload size, then the length, as the row of 34 bytes
    // with size 27 shows: both are too small and only the size is reported.
    const Row rows[] = {
        {true, 6, 6, 182, 0, 2, nullptr, false},  // no room for the two header bytes
        {true, 39, 7, 182, 0, 2, nullptr, false},
        {true, 6, 250, 181, 243, 2, nullptr, false},
        {true, 6, 34, 181, 0, 2, nullptr, false},  // not a sample unit: size byte ignored
        {true, 6, 34, 182, 27, 2,
         "sample point sei payload size:27 too small for sampling_num:81\n", false},
        {true, 6, 34, 182, 243, 2, "sample point nal len:34 too small for sampling_num:81\n",
         false},
        {true, 6, 249, 182, 243, 2, "sample point nal len:249 too small for sampling_num:81\n",
         false},
        {true, 6, 250, 182, 243, 2, nullptr, true},
        {true, 39, 251, 182, 243, 2, nullptr, true},
        {true, 6, 34, 182, 27, 0, nullptr, true},
        {true, 39, 82, 182, 80, 1, "sample point nal len:82 too small for sampling_num:25\n",
         false},
        {false, 6, 34, 182, 27, 2,
         "sample point sei payload size:27 too small for sampling_num:81\n", false},
        {false, 6, 250, 182, 243, 2, nullptr, true},
        {false, 39, 35, 182, 27, 0, nullptr, true},
        {false, 39, 35, 181, 27, 0, nullptr, false},
    };
    for (const Row &r : rows) {
        const uint32_t chn = r.data_type == 6 ? 1 : 2;
        // Kept as the reference for the comparison below, where only the sample bytes may differ
        // from it.
        const std::vector<uint8_t> unit = sei_unit(r.data_type, r.size, r.payload_size, r.marker);
        vsim::StreamJob job;
        qo_venc_pack p{};
        if (r.one_pack) {
            p.pack_info_num = 1;
            p.pack_info[0] = {r.data_type, 0, static_cast<uint32_t>(r.size)};
            job.packs = {pack_bytes(p)};
            job.pack_data = {unit};
        } else {
            // With two packs the unit is found by its pack's data type. The slice comes first, so
            // the result has to be read from pack 1.
            qo_venc_pack slice{};
            slice.data_type = 1;
            p.data_type = r.data_type;
            job.packs = {pack_bytes(slice), pack_bytes(p)};
            job.pack_data = {sei_unit(1, 16, 0), unit};
        }
        job.pack_count = static_cast<uint32_t>(job.packs.size());
        job.input_addr = frame.addr();
        job.sample_enable = 1;
        job.sample_type = r.type;
        vsim::push_stream(fd_of(chn), job);
        slog::clear();
        ASSERT_EQ(QoMpiVencGetStream(chn, &stream_, 0), 0u);
        const auto *u = reinterpret_cast<const uint8_t *>(packs_[r.one_pack ? 0 : 1].data_addr);
        const std::vector<uint8_t> got(u, u + r.size);
        std::vector<uint8_t> want = unit;
        if (r.written) {
            const std::vector<uint8_t> s = frame.samples(r.type);
            // The expected unit is the sent one with the samples laid over it, so the comparison
            // also catches changes to the header and size bytes.
            std::copy(s.begin(), s.end(), want.begin() + (r.data_type == 6 ? 7 : 8));
        }
        EXPECT_EQ(got, want) << r.data_type << " size " << r.size << " type " << r.type;
        if (r.record != nullptr) {
            EXPECT_EQ(kalo_test::count_matching(r.record, 3), 1u) << kalo_test::dump_records();
        } else {
            EXPECT_EQ(kalo_test::count_level(3), 0u) << kalo_test::dump_records();
        }
        // Each row releases its stream, so the next one starts without packs still held.
        ASSERT_EQ(QoMpiVencReleaseStream(chn, &stream_), 0u);
    }
}

TEST_F(VencStream, UnitAddressThatWrapsIsSkipped) {
    channel(1, QO_PT_H264);
    const GuardedFrame frame(32, 16, 32);
    const qo_video_frame_info info = frame.info();
    ASSERT_EQ(QoMpiVencSendFrame(1, &info, 0), 0u);
    // One pack takes the path through the entries and two take the path through the packs. Both
    // add the offset 16 to an address 8 bytes below the end, and both must notice that the sum
    // wraps to 8 instead of reading there.
    for (uint32_t count : {1u, 2u}) {
        vsim::StreamJob job;
        qo_venc_pack p{};
        p.drv_addr = 0ull - 8;  // + 16 wraps to 8
        p.data_type = 6;
        p.data_offset = 16;
        p.pack_info_num = 1;
        p.pack_info[0] = {6, 0, 300};
        job.packs.assign(count, pack_bytes(p));
        job.pack_count = count;
        job.input_addr = frame.addr();
        job.sample_enable = 1;
        vsim::push_stream(fd_of(1), job);
        slog::clear();
        EXPECT_EQ(QoMpiVencGetStream(1, &stream_, 0), 0u) << count;
        EXPECT_EQ(kalo_test::count_level(3), 0u) << kalo_test::dump_records();
    }
}

// ---- a release the driver refuses ------------------------------------------------------

TEST_F(VencStream, RefusedReleaseLeavesTheRecordForItsRetry) {
    struct Row {
        uint32_t packs;
        bool zero_copy;
        int answer;
        int err;
        uint32_t result;
    };
    // Covers both copy modes, a plain -1 and a driver code that is passed on, and pack counts on
    // both sides of the limit of the stack copy.
    const Row rows[] = {
        {2, false, -1, EINTR, QO_ERR_VENC_SYS_NOT_READY},
        {2, true, -1, EINTR, QO_ERR_VENC_SYS_NOT_READY},
        {16, false, code(kDriverBusy), 0, kDriverBusy},
        {20, false, -1, EINTR, QO_ERR_VENC_SYS_NOT_READY},  // more than fit on the stack
    };
    std::vector<qo_venc_pack> packs(20);
    uint32_t chn = 3;
    for (const Row &r : rows) {
        // Counting up gives each row a channel of its own, 4 to 7, so no stream or script of an
        // earlier row is left on it.
        channel(++chn, QO_PT_H264, r.zero_copy);
        stream_.pack = addr(packs.data());
        vsim::StreamJob job;
        job.pack_count = r.packs;
        for (uint32_t k = 0; k < r.packs; ++k) {
            qo_venc_pack p{};
            p.drv_addr = 0x1000 + 8 * k;  // inside buffer 0 (or past it for k >= 32)
            job.packs.push_back(pack_bytes(p));
        }
        job.input_addr = 0xF000;
        vsim::push_stream(fd_of(chn), job);
        ASSERT_EQ(QoMpiVencGetStream(chn, &stream_, 0), 0u);
        // Both snapshots are taken after the retrieval, since that is the state which the refused
        // release has to restore.
        const std::vector<uint8_t> stream_before = bytes_of(stream_);
        const std::vector<qo_venc_pack> packs_before = packs;
        script(req::kRelease, r.answer, 1, r.err);
        EXPECT_EQ(QoMpiVencReleaseStream(chn, &stream_), r.result) << r.packs;
        EXPECT_EQ(bytes_of(stream_), stream_before);
        // All 20 packs are compared, including those beyond the row's count, so a write past the
        // end of the stream's packs would show too.
        EXPECT_EQ(std::memcmp(packs.data(), packs_before.data(), sizeof(qo_venc_pack) * 20), 0)
            << r.packs << " " << r.zero_copy;
        // The retry hands the driver its own addresses.
        ASSERT_EQ(QoMpiVencReleaseStream(chn, &stream_), 0u) << r.packs << " " << r.zero_copy;
        EXPECT_TRUE(vsim::outstanding(fd_of(chn)).empty());
        const auto rel = vsim::channel(fd_of(chn)).released;
        ASSERT_FALSE(rel.empty());
        // The last released entry belongs to the retry. With 20 packs its final pack must have
        // drv_addr 0x1000 + 8 * 19 = 0x1098, the address the driver reported at first.
        qo_venc_pack last;
        std::memcpy(&last, rel.back().packs.at(r.packs - 1).data(), sizeof(last));
        EXPECT_EQ(last.drv_addr, 0x1000u + 8 * (r.packs - 1));
    }
}

// 17 packs are one more than the 16 that fit on the stack, so release has to allocate room to save
// them. When that fails it must stop before it rewrites a pack or sends a request, and so the
// stream can still be released afterwards.
TEST_F(VencStream, ReleaseWithoutMemoryToSaveThePacks) {
    channel(3, QO_PT_H264);
    std::vector<qo_venc_pack> packs(17);
    stream_.pack = addr(packs.data());
    vsim::StreamJob job;
    job.pack_count = 17;
    for (uint32_t k = 0; k < 17; ++k) {
        qo_venc_pack p{};
        p.drv_addr = 0x1000 + 4 * k;
        job.packs.push_back(pack_bytes(p));
    }
    vsim::push_stream(fd_of(3), job);
    ASSERT_EQ(QoMpiVencGetStream(3, &stream_, 0), 0u);
    const std::vector<qo_venc_pack> before = packs;
    sim::clear_log();
    // Set right before the release, so that the allocation that fails is the one made for saving
    // the packs.
    sim::fail_nth_alloc(1);
    EXPECT_EQ(QoMpiVencReleaseStream(3, &stream_), QO_ERR_VENC_INTERNAL);
    EXPECT_EQ(logged_by("Error 0xa0088015: malloc failed!\n"), "qo_mpi_venc_release_stream_");
    EXPECT_EQ(std::memcmp(packs.data(), before.data(), sizeof(qo_venc_pack) * 17), 0);
    EXPECT_EQ(count(req::kRelease), 0u);
    EXPECT_EQ(QoMpiVencReleaseStream(3, &stream_), 0u);
}

}  // namespace
