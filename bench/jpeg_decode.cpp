// The software JPEG decode (planar decode plus semi-planar post-processing)
// against bare TurboJPEG planar decoding of the same stream, interleaved in
// one run. Prints the library/peer time ratio per case.
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/jpegd/fixture/jpeg_fixture.h"
#include "tests/jpegd/yuv_reference.h"
#include "vdec/jpegd/KaloJpegdSoftDec.h"

namespace {

using Clock = std::chrono::steady_clock;
using kalo_test::jpeg::Bytes;

uint32_t Align(uint32_t v, uint32_t a) { return (v + a - 1) / a * a; }

void Decode(benchmark::State &state, int width, int height, bool s422) {
    kalo_test::jpeg::JpegSpec spec;
    spec.width = width;
    spec.height = height;
    spec.comps = s422 ? std::vector<kalo_test::jpeg::Factors>{{2, 1}, {1, 1}, {1, 1}}
                      : std::vector<kalo_test::jpeg::Factors>{{2, 2}, {1, 1}, {1, 1}};
    const Bytes stream = kalo_test::jpeg::Encode(spec);

    kalo_test::yuv::PostParams p{};
    p.raw = s422 ? 1 : 2;
    p.fmt = s422 ? 4 : 2;
    p.width = width;
    p.height = height;
    kalo_test::yuv::PlaneOf(p.raw, width, height, p.pw, p.ph);
    p.ows = Align(p.pw, 64);
    p.ohs = Align(p.ph, 16);
    p.orientation = 1;
    p.mode = 2;

    KaloJpegdSoftDec dec;
    dec.srcAddr = const_cast<uint8_t *>(stream.data());
    dec.srcSize = static_cast<uint32_t>(stream.size());
    dec.width = p.width;
    dec.height = p.height;
    dec.planeWidth = p.pw;
    dec.planeHeight = p.ph;
    dec.rawFormat = static_cast<KaloJpegdSoftDec::JpegdSoftRawFormat>(p.raw);
    dec.outWidthStride = p.ows;
    dec.outHeightStride = p.ohs;
    dec.outFormat = static_cast<KaloJpegdSoftDec::JpegdSoftFormat>(p.fmt);
    dec.orientation = 1;
    dec.precisionMode = KaloJpegdSoftDec::JPEGD_PRECISION_2;
    std::vector<uint8_t> out(dec.JpegdSoftDecOutputSize());
    dec.outAddr = out.data();

    tjhandle peer = tjInitDecompress();
    const int samp = s422 ? TJSAMP_422 : TJSAMP_420;
    std::vector<uint8_t> planar(tjBufSizeYUV2(width, 1, height, samp));

    // One check that both produce the same picture.
    if (dec.JpegdSoftDecProcess() != 0 ||
        tjDecompressToYUV2(peer, stream.data(), stream.size(), planar.data(), width, 1, height, 0) != 0) {
        state.SkipWithError("decode failed");
        tjDestroy(peer);
        return;
    }
    std::vector<uint8_t> expected(out.size(), 0);
    std::vector<uint8_t> got(out.size(), 0);
    dec.outAddr = got.data();
    (void)dec.JpegdSoftDecProcess();
    kalo_test::yuv::ReferencePost(p, planar.data(), expected.data());
    if (got != expected) {
        state.SkipWithError("library output differs from the peer's planes");
        tjDestroy(peer);
        return;
    }
    dec.outAddr = out.data();

    double lib = 0;
    double ref = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(dec.JpegdSoftDecProcess());
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(tjDecompressToYUV2(peer, stream.data(), stream.size(),
                                                    planar.data(), width, 1, height, 0));
        const auto t2 = Clock::now();
        lib += std::chrono::duration<double, std::milli>(t1 - t0).count();
        ref += std::chrono::duration<double, std::milli>(t2 - t1).count();
    }
    tjDestroy(peer);
    const double n = static_cast<double>(state.iterations());
    state.counters["lib_ms"] = lib / n;
    state.counters["peer_ms"] = ref / n;
    state.counters["ratio"] = lib / ref;
}

}  // namespace

BENCHMARK_CAPTURE(Decode, 1080p_420, 1920, 1080, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Decode, 1080p_422, 1920, 1080, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Decode, 2160p_420, 3840, 2160, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Decode, 2160p_422, 3840, 2160, true)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
