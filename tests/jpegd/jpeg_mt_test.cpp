// Decoders and rotations on many threads at once, each with its own objects
// and fixtures; the TurboJPEG error text a thread logs is its own.
#include <string>
#include <thread>
#include <vector>

#include <jerror.h>

#include "tests/common/kalo_test.h"
#include "tests/jpegd/fixture/jpeg_fixture.h"
#include "tests/jpegd/yuv_reference.h"
#include "vdec/jpegd/KaloJpegdSoftDec.h"

namespace {

using namespace kalo_test::jpeg;
namespace slog = kalo_platform::slog;

// Threads 0 and 1 take the failing streams and the other six must succeed throughout.
constexpr int kThreads = 8;
// Each of the four orientations comes up 50 times per thread.
constexpr int kRounds = 200;

// One element per thread, written by that thread alone and read after the join, so no lock is
// needed.
struct Outcome {
    int failures = 0;
    int mismatches = 0;
    // The id under which the log files this thread's records, used below to match each record to
    // its stream.
    uint64_t thread = 0;
};

class JpegMt : public kalo_test::KaloTest {};

TEST_F(JpegMt, ParallelDecodesAndRotations) {
    // Threads 0 and 1 decode streams that always fail, each in its own way.
    std::vector<Bytes> streams(kThreads);
    // Sizes run from 32x24 to 46x38 and each stream has its own seed, so data leaking between
    // threads would change a result. Both dimensions stay even, which keeps the halved chroma
    // exact.
    for (int t = 0; t < kThreads; ++t) {
        JpegParams params;
        params.width = 32 + 2 * t;
        params.height = 24 + 2 * t;
        params.seed = static_cast<uint32_t>(t + 1);
        // Stream 0 alone gets restart markers, as it is the one handed to RenumberedRestart.
        params.restart_interval = t == 0 ? 1 : 0;
        streams[t] = Encode(params);
    }
    streams[0] = RenumberedRestart(streams[0]);
    streams[1] = JfifMajor2(streams[1]);
    // The expected texts are taken before any thread starts. They must differ, or a text logged by
    // the wrong thread would go unnoticed.
    const std::string text0 = Inspect(streams[0]).first_warning;
    const std::string text1 = Inspect(streams[1]).first_warning;
    ASSERT_FALSE(text0.empty());
    ASSERT_FALSE(text1.empty());
    ASSERT_NE(text0, text1);

    // Sized up front, so the references the threads take to their elements stay valid.
    std::vector<Outcome> outcomes(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The index is captured by value because the loop goes on changing it. Everything else is
        // captured by reference and outlives the threads, which are joined below.
        threads.emplace_back([&, t] {
            Outcome &o = outcomes[t];
            o.thread = slog::this_thread();
            const Bytes &s = streams[t];
            const uint32_t w = 32 + 2 * t;
            const uint32_t h = 24 + 2 * t;
            // Width strides round up to 64 and height strides to 16: a 34-row picture gets 48
            // rows. The factor 3/2 adds the half-size chroma.
            const uint32_t ows = (w + 63) / 64 * 64;
            const uint32_t ohs = (h + 15) / 16 * 16;
            std::vector<uint8_t> out(ows * ohs * 3 / 2);
            // The picture is turned on its side, so the height gives the width stride. For 32x24
            // that is 64 x 32 x 3/2 = 3072 bytes.
            std::vector<uint8_t> turned(static_cast<size_t>((h + 63) / 64 * 64) *
                                        ((w + 15) / 16 * 16) * 3 / 2);
            std::vector<uint8_t> first;
            for (int round = 0; round < kRounds; ++round) {
                // A first object reads the header, and its results are handed to a second one that
                // decodes.
                KaloJpegdSoftDec probe;
                probe.srcAddr = const_cast<uint8_t *>(s.data());
                probe.srcSize = static_cast<uint32_t>(s.size());
                probe.CreateJpegDecompress();
                const int header = probe.JpegdSoftParseHeader();
                probe.JpegdSoftParseFormat();
                probe.DestroyJpegDecompress();

                KaloJpegdSoftDec d;
                d.srcAddr = probe.srcAddr;
                d.srcSize = probe.srcSize;
                d.width = probe.width;
                d.height = probe.height;
                d.planeWidth = w;
                d.planeHeight = h;
                d.rawFormat = probe.rawFormat;
                d.outAddr = out.data();
                d.outWidthStride = ows;
                d.outHeightStride = ohs;
                d.outFormat = KaloJpegdSoftDec::JPEGD_FMT_YVU420SP;
                if (header != 0 || d.JpegdSoftDecProcess() != 0) {
                    ++o.failures;
                    // Leaves out the rotation, since there is no decoded picture to turn, and
                    // keeps the count at one failure per round.
                    continue;
                }
                KaloJpegdSoftDec r;
                r.srcAddr = out.data();
                r.srcSize = static_cast<uint32_t>(out.size());
                r.width = w;
                r.height = h;
                r.srcWidthStride = ows;
                r.srcHeightStride = ohs;
                r.dstAddr = turned.data();
                r.dstSize = static_cast<uint32_t>(turned.size());
                r.dstWidth = h;
                r.dstHeight = w;
                r.dstWidthStride = (h + 63) / 64 * 64;
                r.dstHeightStride = (w + 15) / 16 * 16;
                r.rotateFormat = KaloJpegdSoftDec::JPEGD_FMT_YVU420SP;
                // Cycles through 5, 6, 7 and 8, which all swap width and height, so the
                // destination size holds for each of them.
                r.orientation = 5 + round % 4;
                if (r.JpegdSoftRotateProcess() != 0) {
                    ++o.failures;
                }
                // The comparison covers the whole buffer, padding included, so every orientation
                // gets to write once before the reference is taken.
                if (round < 4) {
                    continue;
                }
                // Round 4 uses orientation 5, as do rounds 8, 12 and so on, and these must
                // reproduce it byte for byte.
                if (round == 4) {
                    first = turned;
                } else if (round % 4 == 0 && turned != first) {
                    ++o.mismatches;
                }
            }
        });
    }
    for (auto &th : threads) {
        th.join();
    }
    for (int t = 0; t < kThreads; ++t) {
        // The two bad streams must fail in all 200 rounds, not just in some.
        EXPECT_EQ(outcomes[t].failures, t < 2 ? kRounds : 0) << t;
        EXPECT_EQ(outcomes[t].mismatches, 0) << t;
    }
    // Every failure record carries the text of its own thread's stream.
    const std::string want0 = "Decompress jpeg failed: " + text0 + ".";
    const std::string want1 = "Decompress header failed, ret = -1, err = " + text1 + ".";
    int seen0 = 0;
    int seen1 = 0;
    // Each kind of failure belongs to one thread, so both the thread id and the full text of the
    // record are checked.
    for (const auto &rec : slog::records()) {
        const bool is0 = rec.text.find("Decompress jpeg failed") != std::string::npos;
        const bool is1 = rec.text.find("Decompress header failed") != std::string::npos;
        if (is0) {
            ++seen0;
            EXPECT_EQ(rec.thread, outcomes[0].thread);
            EXPECT_NE(rec.text.find(want0), std::string::npos) << rec.text;
        }
        if (is1) {
            ++seen1;
            EXPECT_EQ(rec.thread, outcomes[1].thread);
            EXPECT_NE(rec.text.find(want1), std::string::npos) << rec.text;
        }
    }
    // Without these two checks the loop above would pass on a log that has no failure records.
    EXPECT_GT(seen0, 0);
    EXPECT_GT(seen1, 0);
}

}  // namespace
