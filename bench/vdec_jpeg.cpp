// What an application pays per JPEG picture through VDEC: send, get (the
// software decode, post-processing and, for a turned picture, the rotation)
// and release, on the simulated driver in benchmark mode (plain chip
// buffers, nothing kept). The peer is bare TurboJPEG planar decoding
// followed by libyuv's rotation and chroma merge into the same layout. Both
// run in turn in one loop.
#include <libyuv.h>
#include <turbojpeg.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_goals.h"
#include "bench/vdec_channel.h"
#include "qo_vdec.h"
#include "qo_vdec_buffer_size.h"
#include "tests/jpegd/fixture/jpeg_fixture.h"

namespace {

namespace jf = kalo_test::jpeg;

// Rounds v up to a multiple of a, which need not be a power of two but must not be 0: 1080 gives
// 1088 for both 16 and 64. v + a - 1 has to fit in 32 bits.
uint32_t align_up(uint32_t v, uint32_t a) {
    return (v + a - 1) / a * a;
}

// The output layout: the picture as shown (turned for orientation 6), with
// the decoder's strides and the buffer size the library asks for.
struct Layout {
    // The order matters: members are initialised as declared, and the strides are computed from w
    // and h.
    uint32_t w, h, ws, hs;
    // Turning swaps the sides before aligning: 1920x1080 turned gives w 1080, h 1920, ws 1088, hs
    // 1920, while upright it gives ws 1920, hs 1088.
    Layout(int width, int height, bool turned)
        : w(static_cast<uint32_t>(turned ? height : width)),
          h(static_cast<uint32_t>(turned ? width : height)),
          ws(align_up(w, 64)),
          hs(align_up(h, 16)) {}
    // The peer and the comparison rely on this covering hs luma rows plus h / 2 chroma rows, each
    // ws bytes apart.
    uint32_t size() const {
        return vdec_get_pic_buffer_size(QO_PT_JPEG, w, h, QO_PIXEL_FORMAT_YVU420SP, 0);
    }
};

// The reference path. Its handle and work buffers are made once in the constructor, so the timed
// run() pays only for decoding and conversion.
class Peer {
  public:
    Peer(int width, int height, bool turned, const Layout &out)
        : w_(width),
          h_(height),
          turned_(turned),
          out_(out),
          planar_(tjBufSizeYUV2(width, 1, height, TJSAMP_420)),
          u_(std::size_t{out.w / 2} * (out.h / 2)),
          v_(u_.size()) {}
    ~Peer() { tjDestroy(tj_); }
    int run(const jf::Bytes &jpeg, uint8_t *out) {
        if (tjDecompressToYUV2(tj_, jpeg.data(), jpeg.size(), planar_.data(), w_, 1, h_, 0) != 0) {
            return -1;
        }
        const uint8_t *Y = planar_.data();
        // The planes lie back to back because the decode uses a padding of 1. For 1920x1080, U
        // starts at 2073600 and V 960 * 540 = 518400 bytes later. Halving like this needs even
        // sides.
        const uint8_t *U = Y + std::size_t(w_) * h_;
        const uint8_t *V = U + std::size_t(w_ / 2) * (h_ / 2);
        uint8_t *uv = out + std::size_t{out_.ws} * out_.hs;
        const int cw = static_cast<int>(out_.w / 2);
        if (!turned_) {
            // NV21 stores V before U, matching the YVU420SP output asked of the library.
            return libyuv::I420ToNV21(Y, w_, U, w_ / 2, V, w_ / 2, out, static_cast<int>(out_.ws),
                                      uv, static_cast<int>(out_.ws), w_, h_);
        }
        // The source size is passed here, not the turned one. Rotation yields separate chroma
        // planes while the output is interleaved, so they go through the scratch buffers first.
        libyuv::I420Rotate(Y, w_, U, w_ / 2, V, w_ / 2, out, static_cast<int>(out_.ws), u_.data(),
                           cw, v_.data(), cw, w_, h_, libyuv::kRotate90);
        // V is passed in the U position on purpose: the first plane given is written first in each
        // pair, which yields the V, U order.
        libyuv::MergeUVPlane(v_.data(), cw, u_.data(), cw, uv, static_cast<int>(out_.ws), cw,
                             static_cast<int>(out_.h / 2));
        return 0;
    }

  private:
    tjhandle tj_ = tjInitDecompress();
    int w_, h_;
    bool turned_;
    Layout out_;
    std::vector<uint8_t> planar_;
    std::vector<uint8_t> u_;
    std::vector<uint8_t> v_;
};

void Frame(benchmark::State &state, int width, int height, uint32_t orientation) {
    // Only orientation 6 takes the rotating path. Any other value is compared with an upright
    // peer, so a further turned orientation needs support in Layout and Peer first.
    const bool turned = orientation == 6;
    jf::JpegParams params;
    params.width = width;
    params.height = height;
    // The library learns of the turn from this tag in the stream. TurboJPEG does not act on it, so
    // the peer is told through `turned`.
    params.app1 = {jf::ExifOrientation(orientation)};
    const jf::Bytes jpeg = jf::Encode(params);
    const Layout layout(width, height, turned);
    std::vector<uint8_t> lib_out(layout.size(), 0);
    std::vector<uint8_t> peer_out(layout.size(), 0);
    // Holds addresses of `jpeg` and `lib_out`, so it is declared after them and destroyed before
    // them.
    kalo_bench::VdecChannel lib(0, jpeg, QO_PIXEL_FORMAT_YVU420SP, lib_out.data(), layout.size());
    Peer peer(width, height, turned, layout);

    std::string failed;
    bool peer_ok = true;
    kalo_bench::Alternating timing;
    for (auto _ : state) {
        timing.iteration([&] { failed = lib.frame(); },
                         [&] { peer_ok = peer.run(jpeg, peer_out.data()) == 0; });
        if (!failed.empty() || !peer_ok) {
            // If both sides fail in one iteration, the peer's failure is the one named.
            state.SkipWithError(peer_ok ? ("library: " + failed).c_str() : "peer decode failed");
            return;
        }
    }
    // Both buffers hold what the last timed calls wrote.
    const qo_video_frame_info &f = lib.last();
    // The geometry is checked before the pixels because same_picture() finds its rows with the
    // layout's strides.
    if (f.width != layout.w || f.height != layout.h || f.width_stride != layout.ws ||
        f.height_stride != layout.hs) {
        state.SkipWithError("library frame has another geometry");
        return;
    }
    if (!kalo_bench::same_picture(lib_out.data(), peer_out.data(), layout.w, layout.h, layout.ws,
                                  layout.hs, layout.h / 2)) {
        state.SkipWithError("library output differs from the peer's");
        return;
    }
    timing.report(state);
}

}  // namespace

// The suffix names the orientation: o1 is upright, o6 turned. All sizes are even, as the peer's
// plane arithmetic requires.
BENCHMARK_CAPTURE(Frame, 1080p_o1, 1920, 1080, 1u)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Frame, 1080p_o6, 1920, 1080, 6u)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Frame, 4k_o1, 3840, 2160, 1u)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Frame, 4k_o6, 3840, 2160, 6u)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Frame, 16mp_o1, 4608, 3456, 1u)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Frame, 16mp_o6, 4608, 3456, 6u)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
    // The system has to be up before run(), since each case creates its own channel.
    if (!kalo_bench::start_vdec()) {
        return 1;
    }
    std::vector<kalo_bench::Goal> goals;
    // Repeats the names of the captures above; a case added there gets a closing line only if it
    // is listed here too.
    for (const char *c : {"1080p_o1", "1080p_o6", "4k_o1", "4k_o6", "16mp_o1", "16mp_o6"}) {
        goals.push_back(kalo_bench::ratio_goal(std::string(c) + " over TurboJPEG + libyuv",
                                               std::string("Frame/") + c, "<= 1.15"));
    }
    return kalo_bench::run(argc, argv, goals);
}
