// Rotation and mirroring of a 1920x1080 semi-planar 4:2:0 picture against
// libyuv doing the same work from the source into a destination, in turn
// in one loop. The mirror is also set against a copy plus libyuv's mirror,
// the least that mirroring by a copy and an in-place pass can cost.
#include <libyuv.h>

#include <cstring>
#include <vector>

#include "bench/bench_goals.h"
#include "vdec/jpegd/KaloJpegdSoftDec.h"

namespace {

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
    // What a caller holding a source and a destination would call: one
    // pass from one to the other.
    auto runPeer = [&](uint8_t *dst) {
        uint8_t *duv = dst + dws * dhs;
        if (orientation == 2) {
            libyuv::NV12Mirror(src.data(), sws, suv, sws, dst, dws, duv, dws, kW, kH);
            return;
        }
        libyuv::RotatePlane(src.data(), sws, dst, dws, kW, kH, mode);
        libyuv::RotatePlane_16(reinterpret_cast<const uint16_t *>(suv), sws / 2,
                               reinterpret_cast<uint16_t *>(duv), dws / 2, kW / 2, kH / 2, mode);
    };
    // The least the library's mirror can cost: it copies the picture and
    // then mirrors it in place, so a copy plus the one-pass mirror. Its
    // runs write buffers of their own, so that the check below sees the
    // last timed output of both comparisons.
    std::vector<uint8_t> copy(kSize, 0);
    std::vector<uint8_t> lib_floor(kSize, 0);
    std::vector<uint8_t> peer_floor(kSize, 0);
    auto runFloor = [&] {
        std::memcpy(copy.data(), src.data(), kSize);
        runPeer(peer_floor.data());
    };

    kalo_bench::Alternating pass;
    kalo_bench::Alternating floor;
    int failed = 0;
    auto runLib = [&](uint8_t *dst) {
        dec.dstAddr = dst;
        failed |= dec.JpegdSoftRotateProcess();
    };
    for (auto _ : state) {
        pass.iteration([&] { runLib(lib.data()); }, [&] { runPeer(peer.data()); });
        if (orientation == 2) {
            floor.iteration([&] { runLib(lib_floor.data()); }, runFloor);
        }
    }
    // The buffers hold what the last timed calls wrote; the padding rows
    // below the picture are nobody's output.
    auto same = [&](const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
        return kalo_bench::same_picture(a.data(), b.data(), turned ? kH : kW, turned ? kW : kH, dws,
                                        dhs, (turned ? kW : kH) / 2);
    };
    const bool floor_same = orientation != 2 || (same(lib_floor, peer_floor) && copy == src);
    if (failed != 0 || !same(lib, peer) || !floor_same) {
        state.SkipWithError(failed != 0 ? "rotation failed"
                                        : "library output differs from libyuv's");
        return;
    }
    pass.report(state);
    if (orientation == 2) {
        floor.report(state, "_copy");
    }
}

}  // namespace

BENCHMARK_CAPTURE(Rotate, rot90, 6u)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Rotate, rot180, 3u)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Rotate, rot270, 8u)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Rotate, mirror, 2u)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
    using kalo_bench::ratio_goal;
    return kalo_bench::run(argc, argv,
                           {ratio_goal("rot90 over libyuv", "Rotate/rot90", ""),
                            ratio_goal("rot180 over libyuv", "Rotate/rot180", ""),
                            ratio_goal("rot270 over libyuv", "Rotate/rot270", ""),
                            ratio_goal("mirror over libyuv's one-pass mirror", "Rotate/mirror", ""),
                            ratio_goal("mirror over a copy plus libyuv's one-pass mirror",
                                       "Rotate/mirror", "<= 1.10", "ratio_copy")});
}
