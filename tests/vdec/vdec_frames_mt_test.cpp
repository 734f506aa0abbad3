// Streams and frames under concurrent callers: private channels, one
// channel drained by several threads, status queries racing the count, and
// direct decodes in parallel. Every picture is checked against its reference.
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "qo_vdec_jpeg.h"
#include "vdec_jpeg_util.h"
#include "vdec_test_util.h"

namespace {

using namespace vdec_test;
using namespace vdec_jpeg;

// Checks that decodes running in parallel give right pictures and exact counts. SetUp makes one
// turned JPEG and its reference before a thread starts; afterwards both are only read, so they
// need no lock. Each job passes a canary-filled buffer to a decode and compares the result through
// good(). The workers add failures to an atomic, which the main thread checks after joining them.
constexpr uint8_t kCanary = 0x5C;
// The turned picture is 32x64. Its width stride rounds up to 64 and its height stride stays 64, so
// 64 * 64 * 3 / 2 = 6144 bytes.
constexpr uint32_t kSize = 6144;  // 64x32 4:2:0 turned

class FramesMt : public VdecTest {
protected:
    void SetUp() override {
        VdecTest::SetUp();
        for (int level = 0; level < 2; ++level) {
            slog::set_check_answer(level, 0);
        }
        jpeg_ = jpeg_of(R420, 64, 32, 6);
        want_ = expected_output(jpeg_, R420, 64, 32, 2, 2, 6, kSize, kCanary);
        geometry_ = geometry_of(R420, 2, 2, 6, 64, 32);
    }
    bool good(const uint8_t *out) const { return picture_diff(out, want_.data(), geometry_, 2) == -1; }
    // Called from several threads at once: the descriptors are locals and jpeg_ is only read. The
    // JPEG bytes must last until the frame is retrieved, which the fixture member ensures.
    uint32_t send(uint32_t chn, uint8_t *out) const {
        qo_vdec_stream s = stream_of(jpeg_);
        qo_vdec_pic_info pic{};
        pic.pixel_format = 2;
        pic.buffer_addr = addr_of(out);
        pic.buffer_size = kSize;
        return QoMpiVdecSendStream(chn, &s, &pic, 0);
    }
    uint32_t decoded(uint32_t chn) const {
        qo_vdec_chn_status st{};
        EXPECT_EQ(QoMpiVdecQueryStatus(chn, &st), 0u);
        return st.decoded_frame_count;
    }
    Bytes jpeg_;
    Bytes want_;
    Geometry geometry_{};
};

TEST_F(FramesMt, PrivateAndSharedChannels) {
    constexpr uint32_t kShared = 20;
    constexpr int kOwnLoops = 40;
    constexpr int kSharedJobs = 200;
    for (uint32_t chn = 0; chn < 4; ++chn) {
        ASSERT_EQ(create(chn, QO_PT_JPEG), 0u);
    }
    ASSERT_EQ(create(kShared, QO_PT_JPEG), 0u);
    std::atomic<int> bad{0};
    std::atomic<int> drained{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> ts;
    for (uint32_t chn = 0; chn < 4; ++chn) {
        ts.emplace_back([&, chn] {
            std::vector<uint8_t> out(kSize);
            for (int i = 0; i < kOwnLoops; ++i) {
                // Without the refill, the previous round's picture would let a decode that wrote
                // nothing pass.
                std::fill(out.begin(), out.end(), kCanary);
                qo_video_frame_info f{};
                qo_vdec_stream gs{};
                // No other thread takes frames here, so with timeout 0 even an empty queue,
                // 0x2711, counts as bad.
                if (send(chn, out.data()) != 0 || QoMpiVdecGetFrame(chn, &f, &gs, 0) != 0 ||
                    f.user_work_flag != 0 || !good(out.data())) {
                    ++bad;
                }
            }
        });
    }
    std::vector<std::unique_ptr<std::vector<uint8_t>>> shared;
    for (int i = 0; i < kSharedJobs; ++i) {
        // One buffer per job, since a picture may still be under check while later jobs are sent.
        shared.push_back(std::make_unique<std::vector<uint8_t>>(kSize, kCanary));
    }
    ts.emplace_back([&] {
        for (auto &buf : shared) {
            if (send(kShared, buf->data()) != 0) {
                ++bad;
            }
        }
    });
    for (int t = 0; t < 3; ++t) {
        ts.emplace_back([&] {
            while (drained.load() < kSharedJobs) {
                qo_video_frame_info f{};
                qo_vdec_stream gs{};
                const uint32_t r = QoMpiVdecGetFrame(kShared, &f, &gs, 0);
                // The sender may be behind, or another thread took the last frame; look at drained
                // again.
                if (r == 0x2711) {
                    std::this_thread::yield();
                    continue;
                }
                // Which thread gets which job is open, so the frame's own address names the buffer
                // to check.
                if (r != 0 || f.user_work_flag != 0 ||
                    !good(reinterpret_cast<const uint8_t *>(static_cast<uintptr_t>(f.vir_addr)))) {
                    ++bad;
                }
                ++drained;
            }
        });
    }
    std::thread status([&] {
        uint32_t last = 0;
        while (!stop.load()) {
            const uint32_t n = decoded(kShared);
            if (n < last) {
                ++bad;  // the count never goes back
            }
            last = n;
        }
    });
    for (auto &t : ts) {
        t.join();
    }
    // Stopped only after the workers are joined, so queries keep racing until the last frame is
    // out.
    stop = true;
    status.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(decoded(kShared), static_cast<uint32_t>(kSharedJobs));
    for (uint32_t chn = 0; chn < 4; ++chn) {
        EXPECT_EQ(decoded(chn), static_cast<uint32_t>(kOwnLoops));
    }
    EXPECT_EQ(vsim::chip_bufs_outstanding(), 0u);
}

TEST_F(FramesMt, DirectDecodesInParallel) {
    std::atomic<int> bad{0};
    std::vector<std::thread> ts;
    for (int t = 0; t < 8; ++t) {
        ts.emplace_back([&] {
            std::vector<uint8_t> out(kSize);
            for (int i = 0; i < 30; ++i) {
                std::fill(out.begin(), out.end(), kCanary);
                qo_video_frame_info f{};
                f.pixel_format = 2;
                f.vir_addr = addr_of(out.data());
                const qo_vdec_stream s = stream_of(jpeg_);
                vdec_ext_image_info ext{};
                ext.out_buf_size = kSize;
                ext.orientation = 6;
                ext.precision_mode = 2;
                qoIMG_INFO_S info{};
                // The parse must report the turned size, 32x64, for a JPEG made as 64x32.
                if (VdecSoftDecodeJpeg(&f, &s, &ext) != 0 || !good(out.data()) ||
                    JpegdSoftParseStream(&s, &info) != 0 || info.width != 32 || info.height != 64) {
                    ++bad;
                }
            }
        });
    }
    for (auto &t : ts) {
        t.join();
    }
    EXPECT_EQ(bad.load(), 0);
}

}  // namespace
