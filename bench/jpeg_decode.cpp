// The software JPEG decode against bare TurboJPEG planar decoding of the
// same stream, in turn in one loop: the internal decoder object (planar
// decode plus semi-planar post-processing), and the public path an
// application pays for an upright picture (send, get and release through
// VDEC on the simulated driver).
#include <turbojpeg.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_goals.h"
#include "bench/vdec_channel.h"
#include "qo_vdec_buffer_size.h"
#include "tests/jpegd/decoder_setup.h"
#include "tests/jpegd/fixture/jpeg_fixture.h"

namespace {

using kalo_test::jpeg::Bytes;

// The sampling factors alone decide the chroma format: luma 2x2 over chroma 1x1 halves chroma both
// ways (4:2:0), luma 2x1 halves only its width (4:2:2). Everything else keeps the fixture's
// defaults.
Bytes encode(int width, int height, bool s422) {
    kalo_test::jpeg::JpegParams params;
    params.width = width;
    params.height = height;
    params.comps = s422 ? std::vector<kalo_test::jpeg::Factors>{{2, 1}, {1, 1}, {1, 1}}
                        : std::vector<kalo_test::jpeg::Factors>{{2, 2}, {1, 1}, {1, 1}};
    return kalo_test::jpeg::Encode(params);
}

// Times the decoder object alone, with no channel in between. Setup and the pixel check stay
// outside the loop, and counters are reported only once the output has been proved equal, so a
// wrong or failed decode leaves no ratio and its goal prints "n/a".
void Decode(benchmark::State &state, int width, int height, bool s422) {
    const Bytes stream = encode(width, height, s422);

    const kalo_test::yuv::PostParams p =
        kalo_test::yuv::AdapterGeometry(s422 ? 1 : 2, s422 ? 4 : 2, width, height, 1, 2);
    KaloJpegdSoftDec dec;
    // Configuration comes before JpegdSoftDecOutputSize(), whose result sizes the output buffer.
    // The decoder gets bare addresses, so `stream` and `out` must outlive the loop and must not be
    // reallocated.
    kalo_test::yuv::ConfigureDecode(dec, stream.data(), static_cast<uint32_t>(stream.size()), p,
                                    nullptr);
    std::vector<uint8_t> out(dec.JpegdSoftDecOutputSize(), 0);
    dec.outAddr = out.data();

    tjhandle peer = tjInitDecompress();
    const int samp = s422 ? TJSAMP_422 : TJSAMP_420;
    // A padding of 1 packs the planes without gaps: 1920x1080 takes 1920 * 1080 + 2 * 960 * 540 =
    // 3110400 bytes in 4:2:0 and 4147200 in 4:2:2. `samp` has to match the factors chosen in
    // encode().
    std::vector<uint8_t> planar(tjBufSizeYUV2(width, 1, height, samp));

    kalo_bench::Alternating timing;
    // Both calls OR their codes into one flag, so it stays set whichever side fails, and the
    // message below does not tell which one it was.
    int failed = 0;
    for (auto _ : state) {
        timing.iteration([&] { failed |= dec.JpegdSoftDecProcess(); },
                         [&] {
                             failed |= tjDecompressToYUV2(peer, stream.data(), stream.size(),
                                                          planar.data(), width, 1, height, 0);
                         });
        if (failed != 0) {
            break;
        }
    }
    // Destroyed ahead of the checks so that each return below leaves no handle behind.
    tjDestroy(peer);
    if (failed != 0) {
        state.SkipWithError("decode failed");
        return;
    }
    // Both buffers hold what the last timed calls wrote: the decoder's
    // output against the post-processed planes of the peer's.
    std::vector<uint8_t> expected(out.size(), 0);
    kalo_test::yuv::ReferencePost(p, planar.data(), expected.data());
    // The whole buffers are compared here, padding included. Both start zeroed, so bytes that
    // neither side writes agree.
    if (out != expected) {
        state.SkipWithError("library output differs from the peer's planes");
        return;
    }
    timing.report(state);
}

// Send + get + release of an upright picture against the bare planar
// decode; the output is checked against the post-processed planes of the
// last timed peer decode.
void Public(benchmark::State &state, int width, int height, bool s422) {
    const Bytes stream = encode(width, height, s422);
    const kalo_test::yuv::PostParams p =
        kalo_test::yuv::AdapterGeometry(s422 ? 1 : 2, s422 ? 4 : 2, width, height, 1, 2);
    const uint32_t size = vdec_get_pic_buffer_size(QO_PT_JPEG, p.pw, p.ph, p.fmt, 0);
    std::vector<uint8_t> out(size, 0);
    // The channel object keeps raw addresses of `stream` and `out`. It is declared after them and
    // so is destroyed first, which also frees channel 0 for the next case.
    kalo_bench::VdecChannel lib(0, stream, p.fmt, out.data(), size);
    tjhandle peer = tjInitDecompress();
    const int samp = s422 ? TJSAMP_422 : TJSAMP_420;
    std::vector<uint8_t> planar(tjBufSizeYUV2(width, 1, height, samp));

    std::string failed;
    int peer_failed = 0;
    kalo_bench::Alternating timing;
    for (auto _ : state) {
        // A plain assignment is enough: the loop stops at the first failure, so a later frame
        // cannot overwrite the message.
        timing.iteration([&] { failed = lib.frame(); },
                         [&] {
                             peer_failed |= tjDecompressToYUV2(peer, stream.data(), stream.size(),
                                                               planar.data(), width, 1, height, 0);
                         });
        if (!failed.empty() || peer_failed != 0) {
            break;
        }
    }
    tjDestroy(peer);
    if (!failed.empty() || peer_failed != 0) {
        // The joined string is a temporary that lives until the call ends, which suffices because
        // SkipWithError copies its message.
        state.SkipWithError(failed.empty() ? "peer decode failed" : ("library: " + failed).c_str());
        return;
    }
    std::vector<uint8_t> expected(kalo_test::yuv::OutputSize(p.fmt, p.ows, p.ohs), 0);
    kalo_test::yuv::ReferencePost(p, planar.data(), expected.data());
    // 4:2:2 keeps a chroma row for each luma row, 4:2:0 one for two: 1080 against 540 rows.
    const uint32_t chroma_rows = s422 ? p.ph : p.ph / 2;
    if (size > expected.size() || !kalo_bench::same_picture(out.data(), expected.data(), p.pw, p.ph,
                                                            p.ows, p.ohs, chroma_rows)) {
        state.SkipWithError("library output differs from the peer's planes");
        return;
    }
    timing.report(state);
}

}  // namespace

// The case name becomes part of the run name, as in "Decode/1080p_420", which main() uses for
// lookup. The last line has no semicolon because each use supplies it.
#define KALO_CASES(fn)                                                                  \
    BENCHMARK_CAPTURE(fn, 1080p_420, 1920, 1080, false)->Unit(benchmark::kMillisecond); \
    BENCHMARK_CAPTURE(fn, 1080p_422, 1920, 1080, true)->Unit(benchmark::kMillisecond);  \
    BENCHMARK_CAPTURE(fn, 2160p_420, 3840, 2160, false)->Unit(benchmark::kMillisecond); \
    BENCHMARK_CAPTURE(fn, 2160p_422, 3840, 2160, true)->Unit(benchmark::kMillisecond)
KALO_CASES(Decode);
KALO_CASES(Public);

int main(int argc, char **argv) {
    if (!kalo_bench::start_vdec()) {
        return 1;
    }
    std::vector<kalo_bench::Goal> goals;
    // These names must match those in KALO_CASES; a name without a run prints "n/a" instead of
    // failing.
    for (const char *c : {"1080p_420", "1080p_422", "2160p_420", "2160p_422"}) {
        goals.push_back(
            kalo_bench::ratio_goal(std::string("decoder object ") + c + " over tjDecompressToYUV2",
                                   std::string("Decode/") + c, ""));
    }
    for (const char *c : {"1080p_420", "1080p_422", "2160p_420", "2160p_422"}) {
        // The bound is only printed text: nothing compares the value with it, and the exit code
        // stays 0 when it is exceeded.
        goals.push_back(kalo_bench::ratio_goal(
            std::string("send + get + release ") + c + " over tjDecompressToYUV2",
            std::string("Public/") + c, "<= 1.10"));
    }
    return kalo_bench::run(argc, argv, goals);
}
