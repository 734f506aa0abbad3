// Inner-buffer frames: a non-JPEG channel whose driver hands back a picture
// held in its inner buffer, and the expected copy.
#pragma once

#include <algorithm>

#include "vdec_test_util.h"

namespace vdec_test {

struct InnerCase {
    uint32_t P, Q, R, H;
};

class InnerImage : public VdecTest {
protected:
    void SetUp() override {
        VdecTest::SetUp();
        ASSERT_EQ(create(kChn), 0u);
        fd_ = g_vdec_fd[kChn];
    }

    // Sends a stream and queues an inner-image job for it; the caller's
    // buffer holds exactly P * H * 3 / 2 bytes.
    void prepare(const InnerCase &c, uint32_t copy = 1, uint32_t done = 0) {
        out_ = std::make_unique<GuardBuf>(static_cast<std::size_t>(c.P) * c.H * 3 / 2);
        std::memset(out_->data(), 0x5C, out_->size());
        inner_.resize(static_cast<std::size_t>(c.Q) * c.R * 3 / 2);
        for (std::size_t i = 0; i < inner_.size(); ++i) {
            inner_[i] = static_cast<uint8_t>(i * 31 + i / 97);
        }
        data_.assign(64, 0x11);
        qo_vdec_stream s{};
        s.len = 64;
        s.addr = addr_of(data_.data());
        s.copy_inner_image = copy;
        qo_vdec_pic_info pic{};
        pic.pixel_format = 1;
        pic.buffer_addr = out_->addr();
        pic.buffer_size = static_cast<uint32_t>(out_->size());
        vsim::JobPlan params;
        params.kind = vsim::JobKind::Inner;
        params.P = c.P;
        params.Q = c.Q;
        params.R = c.R;
        params.H = c.H;
        params.inner = inner_;
        params.done = done;
        vsim::set_next_job(fd_, params);
        ASSERT_EQ(QoMpiVdecSendStream(kChn, &s, &pic, 0), 0u);
    }
    uint32_t get() {
        frame_ = {};
        stream_ = {};
        return QoMpiVdecGetFrame(kChn, &frame_, &stream_, 0);
    }
    // The caller's buffer after a correct copy: the rows both sides hold.
    std::vector<uint8_t> expected(const InnerCase &c) const {
        std::vector<uint8_t> want(out_->size(), 0x5C);
        const uint32_t rows = std::min(c.H, c.R);
        const uint32_t n = std::min(c.P, c.Q);
        for (uint32_t i = 0; i < rows; ++i) {
            std::memcpy(&want[static_cast<std::size_t>(i) * c.P], &inner_[static_cast<std::size_t>(i) * c.Q], n);
        }
        for (uint32_t j = 0; j < rows / 2; ++j) {
            std::memcpy(&want[static_cast<std::size_t>(c.P) * c.H + static_cast<std::size_t>(j) * c.P],
                        &inner_[static_cast<std::size_t>(c.Q) * c.R + static_cast<std::size_t>(j) * c.Q], n);
        }
        return want;
    }

    static constexpr uint32_t kChn = 7;
    int fd_ = -1;
    std::unique_ptr<GuardBuf> out_;
    std::vector<uint8_t> inner_;
    std::vector<uint8_t> data_;
    qo_video_frame_info frame_{};
    qo_vdec_stream stream_{};
};

}  // namespace vdec_test
