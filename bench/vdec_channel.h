// One JPEG picture through the public VDEC path, as an application runs it:
// send, get (the software decode happens here) and release.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "qo_errcode.h"
#include "qo_sys.h"
#include "qo_vdec.h"
#include "sim/control/kalo_sim.h"
#include "sim/control/kalo_sim_vdec.h"

namespace kalo_bench {

// Starts the system with the simulated driver in benchmark mode (no log,
// plain chip buffers, nothing kept); false, with a message, on failure.
inline bool start_vdec() {
    kalo_sim::set_log_capacity(0);
    kalo_sim::vdec::set_benchmark_mode(true);
    if (QoMpiSysInit() != 0) {
        std::fprintf(stderr, "system start failed\n");
        return false;
    }
    return true;
}

class VdecChannel {
  public:
    VdecChannel(uint32_t chn, const std::vector<uint8_t> &jpeg, uint32_t pixel_format, uint8_t *out,
                uint32_t size)
        : chn_(chn) {
        qo_vdec_chn_attr attr{};
        attr.type = QO_PT_JPEG;
        created_ = QoMpiVdecCreateChn(chn_, &attr) == 0;
        stream_.len = static_cast<uint32_t>(jpeg.size());
        stream_.addr = reinterpret_cast<uint64_t>(jpeg.data());
        pic_.pixel_format = pixel_format;
        pic_.buffer_addr = reinterpret_cast<uint64_t>(out);
        pic_.buffer_size = size;
    }
    ~VdecChannel() {
        if (created_) {
            (void)QoMpiVdecDestroyChn(chn_);
        }
    }
    // One picture: send, get, release; the first failure as "<step> 0x<code>"
    // (empty when all went well). The frame stays readable after.
    std::string frame() {
        qo_vdec_pic_info pic = pic_;
        qo_vdec_stream got{};
        frame_ = qo_video_frame_info{};
        uint32_t r = created_ ? 0 : QO_ERR_VDEC_UNEXIST;
        const char *step = "create";
        if (r == 0 && (r = QoMpiVdecSendStream(chn_, &stream_, &pic, 0)) != 0) {
            step = "send";
        } else if (r == 0 && (r = QoMpiVdecGetFrame(chn_, &frame_, &got, 0)) != 0) {
            step = "get";
        } else if (r == 0 && (r = frame_.user_work_flag) != 0) {
            step = "user work flag";
        } else if (r == 0 && (r = QoMpiVdecReleaseFrame(chn_, &frame_)) != 0) {
            step = "release";
        }
        char text[64] = "";
        if (r != 0) {
            std::snprintf(text, sizeof text, "%s 0x%x", step, r);
        }
        return text;
    }
    const qo_video_frame_info &last() const { return frame_; }

  private:
    uint32_t chn_;
    bool created_ = false;
    qo_vdec_stream stream_{};
    qo_vdec_pic_info pic_{};
    qo_video_frame_info frame_{};
};

}  // namespace kalo_bench
