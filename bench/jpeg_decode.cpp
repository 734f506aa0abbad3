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
#include "tests/jpegd/decoder_setup.h"

namespace {

using Clock = std::chrono::steady_clock;
using kalo_test::jpeg::Bytes;

void Decode(benchmark::State &state, int width, int height, bool s422) {
    kalo_test::jpeg::JpegParams params;
    params.width = width;
    params.height = height;
    params.comps = s422 ? std::vector<kalo_test::jpeg::Factors>{{2, 1}, {1, 1}, {1, 1}}
                      : std::vector<kalo_test::jpeg::Factors>{{2, 2}, {1, 1}, {1, 1}};
    const Bytes stream = kalo_test::jpeg::Encode(params);

    const kalo_test::yuv::PostParams p =
        kalo_test::yuv::AdapterGeometry(s422 ? 1 : 2, s422 ? 4 : 2, width, height, 1, 2);
    KaloJpegdSoftDec dec;
    kalo_test::yuv::ConfigureDecode(dec, stream.data(), static_cast<uint32_t>(stream.size()), p,
                                    nullptr);
    std::vector<uint8_t> out(dec.JpegdSoftDecOutputSize());
    dec.outAddr = out.data();

    tjhandle peer = tjInitDecompress();
    const int samp = s422 ? TJSAMP_422 : TJSAMP_420;
    std::vector<uint8_t> planar(tjBufSizeYUV2(width, 1, height, samp));

    // One check that both produce the same picture.
    if (dec.JpegdSoftDecProcess() != 0 ||
        tjDecompressToYUV2(peer, stream.data(), stream.size(), planar.data(), width, 1, height,
                           0) != 0) {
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
