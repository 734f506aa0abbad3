// Rotation and mirroring of a 1920x1080 semi-planar 4:2:0 picture against
// libyuv doing the same work, interleaved in one run. Prints the
// library/peer time ratio per case.
#include <benchmark/benchmark.h>
#include <libyuv.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "vdec/jpegd/KaloJpegdSoftDec.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kW = 1920;
constexpr uint32_t kH = 1080;
constexpr uint32_t kSize = 3133440;  // 1920 x 1088 x 3 / 2

void Rotate(benchmark::State &state, uint32_t orientation) {
    const bool turned = orientation >= 5;
    const uint32_t sws = 1920;
    const uint32_t shs = 1088;
    const uint32_t dws = turned ? 1088 : 1920;
    const uint32_t dhs = turned ? 1920 : 1088;
    std::vector<uint8_t> src(kSize);
    uint32_t seed = 5;
    for (auto &b : src) {
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(seed >> 24);
    }
    std::vector<uint8_t> lib(kSize, 0);
    std::vector<uint8_t> peer(kSize, 0);

    KaloJpegdSoftDec dec;
    dec.srcAddr = src.data();
    dec.srcSize = kSize;
    dec.width = kW;
    dec.height = kH;
    dec.srcWidthStride = sws;
    dec.srcHeightStride = shs;
    dec.dstAddr = lib.data();
    dec.dstSize = kSize;
    dec.dstWidth = turned ? kH : kW;
    dec.dstHeight = turned ? kW : kH;
    dec.dstWidthStride = dws;
    dec.dstHeightStride = dhs;
    dec.rotateFormat = KaloJpegdSoftDec::JPEGD_FMT_YUV420SP;
    dec.orientation = orientation;

    const libyuv::RotationMode mode = orientation == 6   ? libyuv::kRotate90
                                      : orientation == 8 ? libyuv::kRotate270
                                                         : libyuv::kRotate180;
    const uint8_t *suv = src.data() + sws * shs;
    uint8_t *duv = peer.data() + dws * dhs;
    auto runPeer = [&] {
        if (orientation == 2) {
            std::memcpy(peer.data(), src.data(), kSize);
            libyuv::NV12Mirror(peer.data(), dws, duv, dws, peer.data(), dws, duv, dws, kW, kH);
            return;
        }
        libyuv::RotatePlane(src.data(), sws, peer.data(), dws, kW, kH, mode);
        libyuv::RotatePlane_16(reinterpret_cast<const uint16_t *>(suv), sws / 2,
                               reinterpret_cast<uint16_t *>(duv), dws / 2, kW / 2, kH / 2, mode);
    };

    if (dec.JpegdSoftRotateProcess() != 0) {
        state.SkipWithError("rotation failed");
        return;
    }
    // libyuv's mirror is not made for in-place use, so the check mirrors out
    // of place; the timed peer does the in-place work the library does.
    if (orientation == 2) {
        std::memcpy(peer.data(), src.data(), kSize);
        libyuv::NV12Mirror(src.data(), sws, suv, sws, peer.data(), dws, duv, dws, kW, kH);
    } else {
        runPeer();
    }
    if (lib != peer) {
        state.SkipWithError("library output differs from libyuv's");
        return;
    }

    double tl = 0;
    double tp = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(dec.JpegdSoftRotateProcess());
        const auto t1 = Clock::now();
        runPeer();
        benchmark::ClobberMemory();
        const auto t2 = Clock::now();
        tl += std::chrono::duration<double, std::milli>(t1 - t0).count();
        tp += std::chrono::duration<double, std::milli>(t2 - t1).count();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["lib_ms"] = tl / n;
    state.counters["peer_ms"] = tp / n;
    state.counters["ratio"] = tl / tp;
}

}  // namespace

BENCHMARK_CAPTURE(Rotate, rot90, 6u)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Rotate, rot180, 3u)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Rotate, rot270, 8u)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Rotate, mirror, 2u)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
