// Fuzz target of the VDEC software decode: VdecSoftDecodeJpeg writes into a
// caller buffer of exactly the chosen size that ends at a PROT_NONE page, so
// any write past out_buf_size crashes.
//
// Input: byte 0 the orientation (0..9), byte 1 the requested format, byte 2
// the precision mode (0..3), byte 3 the buffer size relative to what the
// image information asks for; the rest is the stream.
#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_input_scope.h"
#include "qo_vdec.h"
#include "qo_vdec_jpeg.h"
#include "sim/control/kalo_sim_guarded.h"

namespace {

using kalo_sim::Guarded;

constexpr uint32_t kFormats[] = {0, 1, 2, 3, 4, 5, 6, 1000, 1001, 10000, 12};
constexpr uint64_t kMaxBuffer = 64ull << 20;

uint64_t buffer_size(uint8_t choice, uint32_t estimate) {
    switch (choice % 5) {
    case 0:
        return estimate;
    case 1:
        return estimate > 0 ? estimate - 1 : 0;
    case 2:
        return estimate / 2;
    case 3:
        return static_cast<uint64_t>(estimate) + 64;
    default:
        return static_cast<uint64_t>(choice) * 97;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const kalo_fuzz::InputScope scope;
    if (size < 4) {
        return 0;
    }
    const uint32_t orientation = data[0] % 10;
    const uint32_t format = kFormats[data[1] % (sizeof(kFormats) / sizeof(kFormats[0]))];
    const uint32_t precision = data[2] % 4;
    Guarded stream(size - 4);
    std::memcpy(stream.data(), data + 4, size - 4);
    qo_vdec_stream s{};
    s.len = static_cast<uint32_t>(size - 4);
    s.addr = reinterpret_cast<uint64_t>(stream.data());
    qoIMG_INFO_S info{};
    const uint32_t estimate = JpegdSoftParseStream(&s, &info) == 0 ? info.img_buf_size : 4096;
    const uint64_t n = buffer_size(data[3], estimate);
    if (n == 0 || n > kMaxBuffer) {
        return 0;
    }
    Guarded out(n);
    qo_video_frame_info frame{};
    frame.pixel_format = format;
    frame.vir_addr = reinterpret_cast<uint64_t>(out.data());
    vdec_ext_image_info ext{};
    ext.out_buf_size = static_cast<uint32_t>(n);
    ext.orientation = orientation;
    ext.precision_mode = precision;
    const uint32_t r = VdecSoftDecodeJpeg(&frame, &s, &ext);
    if (r == 0 && (frame.width == 0 || frame.height == 0 || frame.width_stride < frame.width)) {
        __builtin_trap();
    }
    return 0;
}
