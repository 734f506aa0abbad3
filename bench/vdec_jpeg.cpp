// VDEC software decode of a turned 1080p JPEG through QoMpiVdecGetFrame
// (two header parses and the Huffman walk, TurboJPEG decode, post-processing
// into the rotation buffer, 90-degree rotation, chip-buffer free, geometry)
// against bare TurboJPEG planar decoding followed by libyuv's rotation and
// chroma merge into the same layout. Both run interleaved in one loop; the
// ratio of their times is printed per repetition.
#include <benchmark/benchmark.h>
#include <libyuv.h>
#include <turbojpeg.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "qo_sys.h"
#include "qo_vdec.h"
#include "sim/control/kalo_sim.h"
#include "sim/control/kalo_sim_vdec.h"
#include "tests/jpegd/fixture/jpeg_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace jf = kalo_test::jpeg;

constexpr int kW = 1920;
constexpr int kH = 1080;
constexpr uint32_t kWs = 1088;  // the turned picture's strides
constexpr uint32_t kHs = 1920;
constexpr uint32_t kOut = kWs * kHs * 3 / 2;  // 3,133,440
constexpr uint32_t kChn = 0;

struct Library {
    bool ok = false;
    int fd = -1;
    vdec_send_stream_info sent{};
    Library(const jf::Bytes &jpeg, std::vector<uint8_t> &out) {
        kalo_sim::set_log_capacity(0);
        qo_vdec_chn_attr attr{};
        attr.type = QO_PT_JPEG;
        if (QoMpiSysInit() != 0 || QoMpiVdecCreateChn(kChn, &attr) != 0) {
            return;
        }
        fd = g_vdec_fd[kChn];
        qo_vdec_stream s{};
        s.len = static_cast<uint32_t>(jpeg.size());
        s.addr = reinterpret_cast<uint64_t>(jpeg.data());
        qo_vdec_pic_info pic{};
        pic.pixel_format = 2;
        pic.buffer_addr = reinterpret_cast<uint64_t>(out.data());
        pic.buffer_size = kOut;
        // One send keeps the record the driver would queue; each timed
        // frame gets a copy of it.
        ok = QoMpiVdecSendStream(kChn, &s, &pic, 0) == 0 && frame();
        if (ok) {
            sent = kalo_sim::vdec::channel(fd).streams.back().record;
        }
    }
    bool frame() {
        qo_video_frame_info f{};
        qo_vdec_stream gs{};
        return QoMpiVdecGetFrame(kChn, &f, &gs, 0) == 0 && f.user_work_flag == 0;
    }
    void queue() {
        kalo_sim::vdec::JobPlan soft;
        soft.kind = kalo_sim::vdec::JobKind::Soft;
        kalo_sim::vdec::push_plan(fd, soft, sent);
    }
};

struct Peer {
    tjhandle h = tjInitDecompress();
    std::vector<uint8_t> planar = std::vector<uint8_t>(tjBufSizeYUV2(kW, 1, kH, TJSAMP_420));
    std::vector<uint8_t> u = std::vector<uint8_t>(kH / 2 * kW / 2);
    std::vector<uint8_t> v = std::vector<uint8_t>(kH / 2 * kW / 2);
    ~Peer() { tjDestroy(h); }
    int run(const jf::Bytes &jpeg, uint8_t *out) {
        if (tjDecompressToYUV2(h, jpeg.data(), jpeg.size(), planar.data(), kW, 1, kH, 0) != 0) {
            return -1;
        }
        const uint8_t *Y = planar.data();
        const uint8_t *U = Y + kW * kH;
        const uint8_t *V = U + (kW / 2) * (kH / 2);
        libyuv::I420Rotate(Y, kW, U, kW / 2, V, kW / 2, out, kWs, u.data(), kH / 2, v.data(), kH / 2, kW, kH,
                           libyuv::kRotate90);
        libyuv::MergeUVPlane(v.data(), kH / 2, u.data(), kH / 2, out + kWs * kHs, kWs, kH / 2, kW / 2);
        return 0;
    }
};

bool same_picture(const uint8_t *a, const uint8_t *b) {
    for (uint32_t r = 0; r < static_cast<uint32_t>(kW); ++r) {
        if (std::memcmp(a + r * kWs, b + r * kWs, kH) != 0) {
            return false;
        }
    }
    for (uint32_t r = 0; r < static_cast<uint32_t>(kW / 2); ++r) {
        const std::size_t off = kWs * kHs + r * kWs;
        if (std::memcmp(a + off, b + off, kH) != 0) {
            return false;
        }
    }
    return true;
}

void TurnedSoftDecode(benchmark::State &state) {
    // One stream, output buffer and channel for the whole run (the queued
    // records point at them).
    static const jf::Bytes jpeg = [] {
        jf::JpegParams params;
        params.width = kW;
        params.height = kH;
        params.app1 = {jf::ExifOrientation(6)};
        return jf::Encode(params);
    }();
    static std::vector<uint8_t> lib_out(kOut);
    static Library *lib = new Library(jpeg, lib_out);
    std::vector<uint8_t> peer_out(kOut);
    Peer peer;
    if (!lib->ok || peer.run(jpeg, peer_out.data()) != 0) {
        state.SkipWithError("setup failed");
        return;
    }
    lib->queue();
    if (!lib->frame() || !same_picture(reinterpret_cast<const uint8_t *>(lib->sent.pic_info.buffer_addr),
                                       peer_out.data())) {
        state.SkipWithError("library output differs from the peer's");
        return;
    }
    double lib_ms = 0;
    double peer_ms = 0;
    for (auto _ : state) {
        lib->queue();
        const auto t0 = Clock::now();
        const bool ok = lib->frame();
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(peer.run(jpeg, peer_out.data()));
        const auto t2 = Clock::now();
        if (!ok) {
            state.SkipWithError("frame not decoded");
            return;
        }
        lib_ms += std::chrono::duration<double, std::milli>(t1 - t0).count();
        peer_ms += std::chrono::duration<double, std::milli>(t2 - t1).count();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["lib_ms"] = lib_ms / n;
    state.counters["peer_ms"] = peer_ms / n;
    state.counters["ratio"] = lib_ms / peer_ms;
}

}  // namespace

BENCHMARK(TurnedSoftDecode)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

BENCHMARK_MAIN();
