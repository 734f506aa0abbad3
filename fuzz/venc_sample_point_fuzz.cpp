// Fuzz target of the VENC sample points: one plain frame on a channel, then a
// stream of up to four packs whose data the simulated driver places in real
// memory against guard pages, with the SEI units the input describes. The
// driver is truthful: every unit it names lies inside its pack's data. The
// frame ends against a guard page too, so any read or write outside the frame
// or a unit faults; every byte of the packs' data is also checked against an
// independent model of what the library may write.
//
// Input: byte 0 flags, byte 1 the sampling type, bytes 2..6 the geometry,
// byte 7 the pack count, then 29 bytes per pack (its kind, offsets, size and
// eight entries), then the bytes of the packs' data.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/control/kalo_platform.h"
#include "qo_errcode.h"
#include "qo_sys.h"
#include "qo_venc.h"
#include "sim/control/kalo_sim.h"
#include "sim/control/kalo_sim_guarded.h"
#include "sim/control/kalo_sim_sys.h"
#include "sim/control/kalo_sim_venc.h"

namespace {

namespace vsim = kalo_sim::venc;

constexpr uint32_t kChn = 0;
constexpr std::size_t kHeader = 8;
constexpr std::size_t kPackDesc = 29;
constexpr std::size_t kMaxPacks = 4;
constexpr uint32_t kTypes[] = {6, 39, 1, 19};
constexpr uint32_t kUnknownRoom = 0xFFFFFFFFu;

struct Reader {
    const uint8_t *p;
    std::size_t n;
    uint8_t u8() {
        if (n == 0) {
            return 0;
        }
        --n;
        return *p++;
    }
    uint16_t u16() { return static_cast<uint16_t>(u8() | u8() << 8); }
};

[[noreturn]] void finding(const char *what) {
    std::fprintf(stderr, "venc_sample_point_fuzz: %s\n", what);
    for (const std::string &v : kalo_sim::violations()) {
        std::fprintf(stderr, "  violation: %s\n", v.c_str());
    }
    __builtin_trap();
}

void expect(bool ok, const char *what) {
    if (!ok) {
        finding(what);
    }
}

struct Input {
    bool h265 = false;
    bool yvu = false;
    bool bad_format = false;
    bool ex_after = false;
    bool enable = true;
    uint32_t input = 0;  // 0, 1: the frame; 2: one byte into it; 3: null
    uint32_t type = 0;
    uint32_t w = 1;
    uint32_t h = 1;
    uint32_t s = 1;
    uint32_t pack_count = 0;
    std::array<qo_venc_pack, kMaxPacks> packs{};
    std::array<std::vector<uint8_t>, kMaxPacks> data;
};

uint32_t sei_header(uint32_t data_type) {
    return data_type == 6 ? 5 : 6;
}
bool is_sei(uint32_t data_type) {
    return data_type == 6 || data_type == 39;
}

Input parse(const uint8_t *bytes, std::size_t size) {
    Reader r{bytes, size};
    Input in;
    const uint8_t flags = r.u8();
    in.h265 = flags & 1;
    in.yvu = flags & 2;
    in.ex_after = flags & 4;
    in.enable = !(flags & 8);
    in.input = (flags >> 4) & 3;
    in.bad_format = flags & 0x40;
    in.type = r.u8() % 4;
    in.w = 1 + r.u16() % 256;
    in.h = 1 + r.u16() % 256;
    in.s = static_cast<uint32_t>(std::max<int>(1, static_cast<int>(in.w) + r.u8() % 16 - 2));
    in.pack_count = r.u8() % (kMaxPacks + 1);
    for (std::size_t k = 0; k < kMaxPacks; ++k) {
        qo_venc_pack &p = in.packs[k];
        p.data_type = kTypes[r.u8() % 4];
        const uint32_t size = r.u16() % 1024;
        p.data_offset = r.u8() % (size + 1);
        p.pack_info_num = r.u8() % 12;
        const uint32_t room = size - p.data_offset;
        for (qo_venc_pack_info &e : p.pack_info) {
            e.data_type = kTypes[r.u8() % 3];
            e.offset = r.u8() % (room + 1);
            e.length = std::min<uint32_t>(r.u8() + 0u, room - e.offset);
        }
        in.data[k].resize(size);
    }
    for (std::size_t k = 0; k < kMaxPacks; ++k) {
        for (uint8_t &b : in.data[k]) {
            b = r.u8();
        }
        // With several packs the library knows no unit length: the driver
        // names an SEI unit only when its header and payload fit.
        qo_venc_pack &p = in.packs[k];
        const uint32_t room = static_cast<uint32_t>(in.data[k].size()) - p.data_offset;
        if (in.pack_count != 1 && is_sei(p.data_type)) {
            const uint32_t t = sei_header(p.data_type);
            if (room < t + 2) {
                p.data_type = 1;
            } else {
                uint8_t &payload = in.data[k][p.data_offset + t + 1];
                payload = static_cast<uint8_t>(std::min<uint32_t>(payload, room - t - 2));
            }
        }
    }
    return in;
}

// The frame's (Y, U, V) points, written from the sampling rule.
std::vector<uint8_t> reference(const Input &in, const uint8_t *f) {
    const uint32_t n = in.type == 0 ? 3 : in.type == 1 ? 5 : 9;
    std::vector<uint8_t> out;
    for (uint32_t k = 0; k < n * n; ++k) {
        const uint64_t x = uint64_t{k % n} * (in.w - 1) / (n - 1);
        const uint64_t y = uint64_t{k / n} * (in.h - 1) / (n - 1);
        const uint8_t *uv = f + uint64_t{in.h} * in.s + y / 2 * in.s + (x & ~uint64_t{1});
        out.push_back(f[y * in.s + x]);
        out.push_back(in.yvu ? uv[1] : uv[0]);
        out.push_back(in.yvu ? uv[0] : uv[1]);
    }
    return out;
}

bool frame_fits(const Input &in) {
    return ((in.w - 1) & ~1u) + 2 <= in.s;
}

// What the packs' data must hold after the retrieval.
void model_writes(const Input &in, std::array<std::vector<uint8_t>, kMaxPacks> &data,
                  const std::vector<uint8_t> &samples) {
    auto apply = [&](std::vector<uint8_t> &d, std::size_t at, uint32_t data_type, uint32_t room) {
        const std::size_t t = sei_header(data_type);
        const std::size_t n = samples.size();
        if (room < t + 2 || d[at + t] != 182 || d[at + t + 1] < n ||
            (room != kUnknownRoom && room < t + 2 + n)) {
            return;
        }
        std::copy(samples.begin(), samples.end(), d.begin() + static_cast<long>(at + t + 2));
    };
    if (in.pack_count == 1) {
        const qo_venc_pack &p = in.packs[0];
        for (uint32_t j = 0; j < std::min(p.pack_info_num, 8u); ++j) {
            const qo_venc_pack_info &e = p.pack_info[j];
            if (is_sei(e.data_type)) {
                if (data[0].empty()) {
                    return;
                }
                apply(data[0], p.data_offset + e.offset, e.data_type, e.length);
            }
        }
        return;
    }
    for (uint32_t k = 0; k < in.pack_count; ++k) {
        if (is_sei(in.packs[k].data_type)) {
            if (data[k].empty()) {
                return;
            }
            apply(data[k], in.packs[k].data_offset, in.packs[k].data_type, kUnknownRoom);
        }
    }
}

void create_channel(bool h265) {
    qo_venc_chn_attr attr{};
    attr.rsv_00[0] = h265 ? QO_PT_H265 : QO_PT_H264;
    expect(QoMpiVencCreateChn(kChn, &attr) == 0, "create failed");
}

void run(const Input &in) {
    create_channel(in.h265);
    kalo_sim::Guarded frame(std::size_t{in.s} * (in.h + (in.h + 1) / 2));
    for (std::size_t i = 0; i < frame.size(); ++i) {
        frame.data()[i] = static_cast<uint8_t>(i * 31 + i / in.s);
    }
    qo_video_frame_info info{};
    info.width = in.w;
    info.height = in.h;
    info.plane_stride[0] = in.s;
    info.pixel_format = in.bad_format ? 0
                        : in.yvu      ? QO_PIXEL_FORMAT_YVU420SP
                                      : QO_PIXEL_FORMAT_YUV420SP;
    info.vir_addr = frame.addr();
    expect(QoMpiVencSendFrame(kChn, &info, 0) == 0, "plain frame refused");
    if (in.ex_after) {
        qo_venc_user_frame_info ex{};
        ex.frame = info;
        expect(QoMpiVencSendFrameEx(kChn, &ex, 0) == 0, "extended frame refused");
    }

    vsim::StreamJob job;
    job.pack_count = in.pack_count;
    for (std::size_t k = 0; k < kMaxPacks; ++k) {
        std::array<uint8_t, 144> b{};
        std::memcpy(b.data(), &in.packs[k], sizeof(b));
        job.packs.push_back(b);
        job.pack_data.push_back(in.data[k]);
    }
    const uint64_t inputs[] = {frame.addr(), frame.addr(), frame.addr() + 1, 0};
    job.input_addr = inputs[in.input];
    job.sample_enable = in.enable ? 1 : 0;
    job.sample_type = in.type;
    vsim::push_stream(g_mpi_venc_chn[kChn].fd, job);

    std::array<qo_venc_pack, kMaxPacks> packs{};
    qo_venc_stream stream{};
    stream.pack = reinterpret_cast<uintptr_t>(packs.data());
    expect(QoMpiVencGetStream(kChn, &stream, 0) == 0, "retrieval failed");

    std::array<std::vector<uint8_t>, kMaxPacks> want = in.data;
    const bool sampled = in.enable && in.type <= 2 && in.input < 2 && !in.ex_after &&
                         !in.bad_format && frame_fits(in);
    if (sampled) {
        model_writes(in, want, reference(in, frame.data()));
    }
    for (std::size_t k = 0; k < kMaxPacks; ++k) {
        if (want[k].empty()) {
            continue;
        }
        // Packs past the count keep the driver's layout.
        const uint64_t at = k < in.pack_count ? packs[k].data_addr : packs[k].drv_addr;
        const auto *got = reinterpret_cast<const uint8_t *>(at);
        expect(got != nullptr, "pack data lost");
        const auto diff = std::mismatch(want[k].begin(), want[k].end(), got);
        if (diff.first != want[k].end()) {
            std::fprintf(stderr, "pack %zu byte %td: 0x%02x, expected 0x%02x\n", k,
                         diff.first - want[k].begin(), *diff.second, *diff.first);
            finding("pack data differs from the model");
        }
    }
    expect(QoMpiVencReleaseStream(kChn, &stream) == 0, "release refused");
    expect(QoMpiVencDestroyChn(kChn) == 0, "destroy failed");
    expect(kalo_sim::violations().empty(), "protocol violation");
}

// Everything one input left in the stand-ins and the simulator (logs, the
// driver's channel records and pack memory) goes, so that each input frees
// what it allocated.
void clear_per_input_state() {
    kalo_sim::reset();
    kalo_platform::slog::clear();
}

bool setup() {
    kalo_platform::reset_all();
    kalo_sim::reset();
    kalo_sim::sys::set_chip_type(1);
    expect(QoMpiSysInit() == 0, "system init failed");
    // The first channel call opens the node and sets up the table for good.
    create_channel(false);
    expect(QoMpiVencDestroyChn(kChn) == 0, "destroy failed");
    clear_per_input_state();
    return true;
}

void ensure_setup() {
    static const bool ready = setup();
    (void)ready;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    ensure_setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    ensure_setup();
    if (size < kHeader + kPackDesc) {
        return 0;
    }
    run(parse(data, size));
    clear_per_input_state();
    return 0;
}
