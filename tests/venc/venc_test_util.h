// Fixture and helpers of the VENC tests: a started system on the simulated
// drivers, the /dev/venc request log read at protocol byte offsets, entry
// states and log records.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/control/kalo_platform.h"
#include "qo_chn_mgr.h"
#include "qo_errcode.h"
#include "qo_sys.h"
#include "qo_venc.h"
#include "sim/control/kalo_sim.h"
#include "sim/control/kalo_sim_guarded.h"
#include "sim/control/kalo_sim_sys.h"
#include "sim/control/kalo_sim_venc.h"
#include "tests/common/kalo_system_test.h"

namespace venc_test {

namespace sim = kalo_sim;
namespace vsim = kalo_sim::venc;
namespace slog = kalo_platform::slog;
namespace c_sec = kalo_platform::c_sec;
namespace hal = kalo_platform::hal;

inline constexpr const char *kNode = "/dev/venc";

// Request numbers, written as the protocol's literals.
namespace req {
inline constexpr uint32_t kCreate = 0x40744500;
inline constexpr uint32_t kDestroy = 0x00004501;
inline constexpr uint32_t kSetRc = 0x41104502;
inline constexpr uint32_t kGetRc = 0xc1104503;
inline constexpr uint32_t kStartRecv = 0x40044504;
inline constexpr uint32_t kStopRecv = 0x00004505;
inline constexpr uint32_t kGetStream = 0xc1a04506;
inline constexpr uint32_t kRelease = 0x41804507;
inline constexpr uint32_t kQueryStatus = 0x80604508;
inline constexpr uint32_t kGetBufInfo = 0x80504509;
inline constexpr uint32_t kIdr = 0x4004450a;
inline constexpr uint32_t kGetRoi = 0xc020450b;
inline constexpr uint32_t kSetRoi = 0x4020450c;
inline constexpr uint32_t kSendFrame = 0x41d04513;
inline constexpr uint32_t kSendFrameEx = 0x41d04514;
inline constexpr uint32_t kSetModParam = 0x4010451b;
inline constexpr uint32_t kGetModParam = 0xc010451c;
inline constexpr uint32_t kSetSceneMode = 0x4004451d;
inline constexpr uint32_t kSetCompact = 0x40084529;
}  // namespace req

using kalo_test::start_system;
using VencTest = kalo_test::SystemTest;

inline uint64_t opens() {
    return sim::counters(kNode).opens;
}
inline std::vector<sim::Entry> requests(uint32_t r) {
    return sim::log_for(kNode, r);
}
inline std::size_t count(uint32_t r) {
    return requests(r).size();
}
inline std::vector<sim::Entry> venc_log() {
    return sim::log_for(kNode);
}

inline void script(uint32_t r, int answer, unsigned times = 1, int err = 0) {
    sim::script(kNode, r, times, answer, err);
}

template <class T>
T at(const std::vector<uint8_t> &bytes, std::size_t off) {
    T v{};
    EXPECT_LE(off + sizeof(T), bytes.size());
    if (off + sizeof(T) <= bytes.size()) {
        std::memcpy(&v, bytes.data() + off, sizeof(T));
    }
    return v;
}
inline uint32_t u32(const std::vector<uint8_t> &b, std::size_t off) {
    return at<uint32_t>(b, off);
}
inline uint64_t u64(const std::vector<uint8_t> &b, std::size_t off) {
    return at<uint64_t>(b, off);
}

template <class T>
std::vector<uint8_t> bytes_of(const T &v) {
    std::vector<uint8_t> out(sizeof(T));
    std::memcpy(out.data(), &v, sizeof(T));
    return out;
}

inline uint64_t addr(const void *p) {
    return reinterpret_cast<uint64_t>(p);
}
inline int code(uint32_t c) {
    return static_cast<int>(c);
}

inline bool has_record(const std::string &needle) {
    return kalo_test::count_matching(needle) > 0;
}

// Function named in the "[Venc]:%s [Line]:" tag of the first record that
// contains `needle`; empty when there is none.
inline std::string logged_by(const std::string &needle) {
    const auto recs = kalo_test::records_matching(needle);
    if (recs.empty()) {
        return {};
    }
    const std::string &t = recs[0].text;
    const std::string tag = "[Venc]:";
    const std::size_t from = t.find(tag);
    const std::size_t to = t.find(" [Line]:", from);
    if (from == std::string::npos || to == std::string::npos) {
        return {};
    }
    return t.substr(from + tag.size(), to - from - tag.size());
}

// Entry state of global channel g: 2 created, 1 reserved, 0 free.
inline uint32_t state_of(uint32_t g) {
    return get_venc_chn_manager(g)->state;
}
inline uint32_t kid_of_entry(uint32_t g) {
    return get_venc_chn_manager(g)->kernel_chn_id;
}

inline int fd_of(uint32_t g) {
    return g_mpi_venc_chn[g].fd;
}

// Attribute whose first word is the payload type (what the model reads).
inline qo_venc_chn_attr attr_of(uint32_t payload_type) {
    qo_venc_chn_attr a{};
    a.rsv_00[0] = payload_type;
    for (uint32_t i = 1; i < 29; ++i) {
        a.rsv_00[i] = 0x1000 + i;
    }
    return a;
}

// Creates user channel chn; the attribute must outlive only the call.
inline uint32_t create(uint32_t chn, uint32_t payload_type = QO_PT_H264) {
    const qo_venc_chn_attr a = attr_of(payload_type);
    return QoMpiVencCreateChn(chn, &a);
}

// Makes the channel on kernel id kid a zero-copy one with the given buffers.
inline void zero_copy_on(uint32_t kid, uint32_t payload_type = QO_PT_JPEG) {
    vsim::BufInfo b = vsim::default_buf_info(kid, payload_type);
    b.copy_mode = 0;
    vsim::set_buf_info(kid, b);
}

inline qo_venc_ex_param ex_param(const char *mode) {
    qo_venc_ex_param p{};
    for (std::size_t i = 0; i < sizeof(p.mode) && mode[i] != '\0'; ++i) {
        p.mode[i] = mode[i];
    }
    p.rsv_08 = 0x1122334455667788ull;
    return p;
}

// A semi-planar frame (w x h luma, then ceil(h / 2) rows of chroma pairs,
// stride s) in memory of exactly s * (h + ceil(h / 2)) bytes that ends against
// an inaccessible page, filled with a pattern of its byte positions. `view`
// describes other geometry over the same memory.
struct GuardedFrame {
    uint32_t w;
    uint32_t h;
    uint32_t s;
    uint32_t format;
    std::shared_ptr<sim::Guarded> mem;

    GuardedFrame(uint32_t width, uint32_t height, uint32_t stride,
                 uint32_t fmt = QO_PIXEL_FORMAT_YUV420SP)
        : w(width),
          h(height),
          s(stride),
          format(fmt),
          mem(std::make_shared<sim::Guarded>(std::size_t{stride} * (height + (height + 1) / 2))) {
        uint8_t *p = mem->data();
        for (std::size_t i = 0; i < mem->size(); ++i) {
            p[i] = static_cast<uint8_t>((i * 7 + i / stride * 13 + (i >> 16)) & 0xFF);
        }
    }
    GuardedFrame view(uint32_t width, uint32_t height, uint32_t stride) const {
        GuardedFrame f = *this;
        f.w = width;
        f.h = height;
        f.s = stride;
        return f;
    }
    uint64_t addr() const { return mem->addr(); }

    qo_video_frame_info info() const {
        qo_video_frame_info f{};
        f.width = w;
        f.height = h;
        f.pixel_format = format;
        f.plane_stride[0] = s;
        f.vir_addr = addr();
        return f;
    }

    // (Y, U, V) of the grid of sampling type 0, 1 or 2 (3, 5 or 9 points per
    // row and column, the last ones on w - 1 and h - 1); chroma from the even
    // column, U first in memory for format 1.
    std::vector<uint8_t> samples(uint32_t type) const {
        const uint32_t n = type == 0 ? 3 : type == 1 ? 5 : 9;
        const uint8_t *p = mem->data();
        std::vector<uint8_t> out;
        for (uint32_t r = 0; r < n; ++r) {
            for (uint32_t c = 0; c < n; ++c) {
                const uint64_t x = uint64_t{c} * (w - 1) / (n - 1);
                const uint64_t y = uint64_t{r} * (h - 1) / (n - 1);
                const uint8_t *uv = p + uint64_t{h} * s + y / 2 * s + (x & ~uint64_t{1});
                out.push_back(p[y * s + x]);
                out.push_back(format == QO_PIXEL_FORMAT_YUV420SP ? uv[0] : uv[1]);
                out.push_back(format == QO_PIXEL_FORMAT_YUV420SP ? uv[1] : uv[0]);
            }
        }
        return out;
    }
};

// An SEI unit of `size` bytes (0x55 elsewhere) whose payload-type byte (5 for
// H.264, data type 6; 6 for H.265, 39) is `marker` and whose payload-size
// byte follows it, as far as the unit reaches.
inline std::vector<uint8_t> sei_unit(uint32_t data_type, std::size_t size, uint8_t payload_size,
                                     uint8_t marker = 182) {
    std::vector<uint8_t> u(size, 0x55);
    const std::size_t t = data_type == 6 ? 5 : 6;
    if (t < size) {
        u[t] = marker;
    }
    if (t + 1 < size) {
        u[t + 1] = payload_size;
    }
    return u;
}

inline std::array<uint8_t, 144> pack_bytes(const qo_venc_pack &p) {
    std::array<uint8_t, 144> b{};
    std::memcpy(b.data(), &p, sizeof(p));
    return b;
}

}  // namespace venc_test
