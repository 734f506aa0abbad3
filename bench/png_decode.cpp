// PNGD retrieval (send + get + software decode on a plain channel against the
// simulated driver) against libpng's low-level reader decoding the same
// stream into the same layout with the same transforms (grey to RGB, alpha
// stripped for RGB output, low depths expanded, 16 bits scaled, interlace
// handled). Both run in turn in one loop; the ratio is the median of the
// per-iteration ratios.
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <vector>

#include "bench/bench_goals.h"
#include "qo_pngd.h"
#include "qo_sys.h"
#include "sim/control/kalo_sim.h"
#include "tests/pngd/png_fixtures.h"

namespace {

constexpr uint32_t kW = 1920;
constexpr uint32_t kH = 1080;

struct Input {
    pngfx::Bytes png;
    uint32_t format;
    // `ws` is in bytes and `hs` in rows, and both decoders must use the same pair for the buffers
    // to be comparable.
    uint32_t ws;
    uint32_t hs;
};

Input make_input(bool alpha, int depth, bool interlace) {
    Input in;
    // 6 and 2 are PNG's colour types for truecolour with and without alpha.
    in.png = pngfx::make_png({kW, kH, alpha ? 6 : 2, depth, interlace, false, 7, true});
    in.format = alpha ? QO_PIXEL_FORMAT_RGBA8888 : QO_PIXEL_FORMAT_RGB888;
    // Rows are packed without padding: 1920 * 3 = 5760 bytes for RGB, 1920 * 4 = 7680 for RGBA.
    in.ws = kW * (alpha ? 4 : 3);
    // 1080 rounded up to a multiple of 16, which leaves 8 spare rows. The peer does not write
    // them, so they stay zero and the final comparison expects zeros there from the library too.
    in.hs = 1088;
    return in;
}

// The read position in a PNG held in memory; it borrows the bytes and advances in read_bytes().
struct Reader {
    const pngfx::Bytes *png;
    std::size_t at;
};

void read_bytes(png_structp png, png_bytep out, png_size_t n) {
    auto *r = static_cast<Reader *>(png_get_io_ptr(png));
    // A libpng read callback has to deliver all n bytes or not return. png_error() jumps back to
    // the setjmp in libpng_decode(), so the copy below is not reached on a short stream.
    if (r->at + n > r->png->size()) {
        png_error(png, "read past the end of the stream");
    }
    std::memcpy(out, r->png->data() + r->at, n);
    r->at += n;
}

// The peer: libpng's low-level reader, rows straight into the buffer.
bool libpng_decode(const Input &in, uint8_t *out, std::vector<png_bytep> &rows) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    // A null `info` stands for either creation failing; destroying a null read struct does
    // nothing, so one exit serves both.
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    Reader reader{&in.png, 0};
    // Must be set before the first call that can raise an error, since errors in any later libpng
    // call land here. The jump runs no destructors, which is why the function holds only plain
    // locals and the row table belongs to the caller.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &reader, read_bytes);
    png_read_info(png, info);
    // Colour type and depth are known only after png_read_info(), and the transforms chosen from
    // them must be set before png_read_update_info().
    const int color = png_get_color_type(png, info);
    const int depth = png_get_bit_depth(png, info);
    if ((color & PNG_COLOR_MASK_COLOR) == 0) {
        png_set_gray_to_rgb(png);
    }
    if (in.format == QO_PIXEL_FORMAT_RGB888) {
        png_set_strip_alpha(png);
    }
    if (depth < 8) {
        png_set_expand(png);
    }
    if (depth == 16) {
        // Scaling rounds where png_set_strip_16 would just drop the low byte: 0x00FF becomes 1
        // rather than 0. The byte-exact comparison depends on this choice.
        png_set_scale_16(png);
    }
    (void)png_set_interlace_handling(png);
    // Fixes the transforms for the rows that follow. With interlace handling requested,
    // png_read_image() runs the passes itself.
    png_read_update_info(png, info);
    const png_uint_32 h = png_get_image_height(png, info);
    // The table is reused between iterations, so after the first one this allocates nothing.
    rows.resize(h);
    for (png_uint_32 i = 0; i < h; ++i) {
        rows[i] = out + std::size_t{i} * in.ws;
    }
    png_read_image(png, rows.data());
    png_read_end(png, info);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

// Sends one picture on channel 0, which main() must have created, and fetches it. The pixels go
// straight to `out`, whose address is passed in `pic`; the returned descriptions are ignored and
// only the two return codes count.
bool pngd_decode(const Input &in, uint8_t *out, std::size_t size) {
    qo_img_stream st{};
    st.type = QO_PT_PNG;
    st.addr = reinterpret_cast<uintptr_t>(in.png.data());
    st.len = static_cast<uint32_t>(in.png.size());
    qo_pic_info pic{};
    pic.picture_address = reinterpret_cast<uintptr_t>(out);
    pic.picture_buf_size = static_cast<uint32_t>(size);
    pic.picture_width_stride = in.ws;
    pic.picture_height_stride = in.hs;
    pic.picture_format = in.format;
    if (QoMpiPngdSendStream(0, &st, &pic, 0) != 0) {
        return false;
    }
    qo_pic_info got{};
    qo_img_stream got_st{};
    return QoMpiPngdGetImageData(0, &got, &got_st, 0) == 0;
}

void Decode(benchmark::State &state, bool alpha, int depth, bool interlace) {
    const Input in = make_input(alpha, depth, interlace);
    const std::size_t size = std::size_t{in.ws} * in.hs;
    std::vector<uint8_t> lib(size, 0);
    std::vector<uint8_t> peer(size, 0);
    std::vector<png_bytep> rows;
    bool lib_ok = true;
    bool peer_ok = true;
    kalo_bench::Alternating timing;
    for (auto _ : state) {
        timing.iteration([&] { lib_ok &= pngd_decode(in, lib.data(), size); },
                         [&] { peer_ok &= libpng_decode(in, peer.data(), rows); });
        if (!lib_ok || !peer_ok) {
            break;
        }
    }
    if (!lib_ok || !peer_ok) {
        state.SkipWithError(lib_ok ? "libpng decode failed" : "PNGD decode failed");
        return;
    }
    // Compares every byte, spare rows included, so equal output means the same pixels in the same
    // layout.
    if (lib != peer) {
        state.SkipWithError("library output differs from libpng's");
        return;
    }
    timing.report(state);
    // One output buffer is counted per iteration while the loop's time spans both decodes, so the
    // byte rate describes the pair; the library's own cost is in lib_ms.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

struct Case {
    const char *name;
    bool alpha;
    int depth;
    bool interlace;
};
constexpr Case kCases[] = {
    {"rgb8", false, 8, false},           {"rgba8", true, 8, false},
    {"rgb16", false, 16, false},         {"rgba16", true, 16, false},
    {"rgb8_interlaced", false, 8, true}, {"rgba16_interlaced", true, 16, true},
};

}  // namespace

int main(int argc, char **argv) {
    kalo_sim::set_log_capacity(0);
    qo_pngd_chn_attr attr{};
    // One channel serves all cases, so it is made once, before any benchmark runs.
    if (QoMpiSysInit() != 0 || QoMpiPngdCreateChn(0, &attr) != 0) {
        std::fprintf(stderr, "PNGD channel could not be created\n");
        return 1;
    }
    std::vector<kalo_bench::Goal> goals;
    for (const Case &c : kCases) {
        // The goal below looks the run up by this same "Decode/<name>" string, so the two must
        // change together.
        benchmark::RegisterBenchmark((std::string("Decode/") + c.name).c_str(), Decode, c.alpha,
                                     c.depth, c.interlace)
            ->Unit(benchmark::kMillisecond);
        goals.push_back(kalo_bench::ratio_goal(std::string(c.name) + " over libpng",
                                               std::string("Decode/") + c.name, "<= 1.05"));
    }
    return kalo_bench::run(argc, argv, goals);
}
