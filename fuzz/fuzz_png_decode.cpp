// Fuzzes the software PNG decoder the way retrieval drives it. Input: an
// 8-byte header, then the stream.
//   byte 0 & 3: output format 0 -> 10000, 1 -> 12, 2 -> 16, 3 -> byte 1 raw
//   byte 2 & 1: 0 -> strides derived from the image information as
//               submission derives them, 1 -> raw strides from bytes 4..7
// The picture buffer is exactly width stride x height stride bytes, so any
// write past it is caught.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/fuzz_input_scope.h"
#include "qo_errcode.h"
#include "qo_pngd.h"

namespace {

uint32_t align_up(uint32_t v, uint32_t a) { return (v + a - 1) / a * a; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const kalo_fuzz::InputScope scope;
    if (size < 8 || size - 8 > 0x8000000) {
        return 0;
    }
    const uint8_t *h = data;
    qo_img_stream st{};
    st.type = QO_PT_PNG;
    st.addr = reinterpret_cast<uintptr_t>(data + 8);
    st.len = static_cast<uint32_t>(size - 8);
    if (st.len == 0) {
        st.addr = reinterpret_cast<uintptr_t>(data);  // keep the address non-null
    }
    qoIMG_INFO_S info{};
    (void)QoMpiPngGetImageInfo(&st, &info);

    static const uint32_t kFormats[] = {QO_PIXEL_FORMAT_UNKNOWN, QO_PIXEL_FORMAT_RGB888,
                                        QO_PIXEL_FORMAT_RGBA8888};
    const uint32_t format = (h[0] & 3) == 3 ? h[1] : kFormats[h[0] & 3];
    uint32_t ws = 0;
    uint32_t hs = 0;
    if ((h[2] & 1) == 0) {
        uint32_t out = format;
        if (out == QO_PIXEL_FORMAT_UNKNOWN) {
            out = (info.img_format == 4 || info.img_format == 6) ? 16 : 12;
        }
        ws = align_up(info.width, 128) * (out == 16 ? 4 : 3);
        hs = align_up(info.height, 16);
    } else {
        ws = uint32_t{h[4]} | (uint32_t{h[5]} << 8);
        hs = uint32_t{h[6]} | (uint32_t{h[7]} << 8);
    }
    const uint64_t bytes = uint64_t{ws} * hs;
    if (bytes > (64u << 20)) {
        return 0;
    }
    void *buf = std::malloc(bytes == 0 ? 1 : bytes);
    if (buf == nullptr) {
        return 0;
    }
    qo_pic_info pic{};
    pic.picture_address = reinterpret_cast<uintptr_t>(buf);
    pic.picture_buf_size = static_cast<uint32_t>(bytes);
    pic.picture_width_stride = ws;
    pic.picture_height_stride = hs;
    pic.picture_format = format;
    const uint32_t r = pngd_soft_decode(&pic, &st);
    if (r == 0 && pic.picture_format != QO_PIXEL_FORMAT_RGB888 &&
        pic.picture_format != QO_PIXEL_FORMAT_RGBA8888) {
        std::abort();
    }
    std::free(buf);
    return 0;
}
