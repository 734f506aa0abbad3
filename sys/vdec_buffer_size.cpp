// Buffer sizes for the video decoder's output pictures and TMV buffers.
// Everything is computed in 64 bits, left to right; a size that does not fit
// the 32-bit answer is reported as 0 ("no size can be given") rather than
// truncated, since a caller allocating a wrapped size would be overrun.
#include <cstdint>

#include "osal/kalo_internal.h"
#include "osal/kalo_log.h"
#include "qo_pic.h"
#include "qo_vdec_buffer_size.h"

namespace {

// Both sides may be exactly 100000; 100001 is refused. With this bound the products below stay
// near 4e10 at most, far inside 64 bits, so just the final narrowing has to be checked.
constexpr uint64_t kMaxSide = 100000;

// Integer division drops the remainder, so n need not be a power of two, but it must not be zero.
// For example, 33 with n = 16 gives 48 / 16 * 16 = 48, 32 stays 32 and 0 stays 0.
constexpr uint64_t align_up(uint64_t x, uint64_t n) noexcept { return (x + n - 1) / n * n; }

// UINT32_MAX itself still fits. A 4:4:4 JPEG of 100000 x 100000 passes the side check, yet needs
// about 3e10 bytes and so ends here as 0.
constexpr uint32_t fit32(uint64_t size) noexcept {
    return size > UINT32_MAX ? 0u : static_cast<uint32_t>(size);
}

constexpr bool side_too_big(uint64_t w, uint64_t h) noexcept { return w > kMaxSide || h > kMaxSide; }

// Picture data takes 1.5 bytes per aligned pixel, followed by a header area. The division by 512
// is exact because w * h is a multiple of 64 * 16. For 1920 x 1080, h becomes 1088: 2088960 / 512
// * 768 = 3133440, plus 128 * 1088 / 4 = 34816, gives 3168256.
uint64_t h264_pic_size(uint64_t width, uint64_t height) noexcept {
    const uint64_t w = align_up(align_up(width, 16), 64);
    const uint64_t h = align_up(height, 16);
    return w * h / 512 * 768 + align_up(w / 64 * 4, 128) * h / 4;
}

uint64_t h265_pic_size(uint64_t width, uint64_t height, uint32_t format, uint32_t bit_width) noexcept {
    // This layout returns before bit_width is looked at, so a bit_width that the switch below
    // refuses still gets a size here.
    if (format == QO_PIXEL_FORMAT_FMT18) {
        return align_up(height, 2) * 3 * align_up(width, 16);
    }
    const uint64_t w = align_up(width, 64);
    const uint64_t h = align_up(height, 64);
    const uint64_t header = align_up(w / 16, 128) * h / 4;
    // Value 0 takes 1.5 bytes per aligned pixel and value 1 takes 2, both plus the same header;
    // other values have no size.
    switch (bit_width) {
    case 0:
        return w * h / 512 * 768 + header;
    case 1:
        return w * h * 2 + header;
    default:
        return 0;
    }
}

uint64_t jpeg_pic_size(uint64_t width, uint64_t height, uint32_t format) noexcept {
    const uint64_t w = align_up(width, 64);
    const uint64_t h = align_up(height, 16);
    switch (format) {
    case QO_PIXEL_FORMAT_RGB888:
    case QO_PIXEL_FORMAT_BGR888:
        // Packed rows are aligned in bytes, not pixels, so w is not used: a width of 33 gives 99
        // bytes, rounded up to 112.
        return align_up(width * 3, 16) * h;
    case QO_PIXEL_FORMAT_PACKED8888_A:
    case QO_PIXEL_FORMAT_PACKED8888_B:
        return align_up(width * 4, 16) * h;
    case QO_PIXEL_FORMAT_YUV420SP:
    case QO_PIXEL_FORMAT_YVU420SP:
        return 3 * h * w / 2;
    case QO_PIXEL_FORMAT_YUV422SP:
    case QO_PIXEL_FORMAT_YVU422SP:
    case QO_PIXEL_FORMAT_YUV440SP:
    case QO_PIXEL_FORMAT_YVU440SP:
        return 2 * h * w;
    case QO_PIXEL_FORMAT_YUV444SP:
    case QO_PIXEL_FORMAT_YVU444SP:
        return 3 * h * w;
    case QO_PIXEL_FORMAT_YUV400:
        return w * h;
    default:
        return 0;  // including the unknown format, reported by the caller
    }
}

}  // namespace

KALO_EXPORT uint32_t vdec_get_pic_buffer_size(uint32_t type, uint32_t width, uint32_t height, uint32_t format,
                                              uint32_t bit_width) noexcept {
    // Checked ahead of the type, so an oversized picture yields 0 without a log record even when
    // the type is unsupported too.
    if (side_too_big(width, height)) {
        return 0;
    }
    switch (type) {
    case QO_PT_H264:
        return fit32(h264_pic_size(width, height));
    case QO_PT_H265:
        return fit32(h265_pic_size(width, height, format, bit_width));
    case QO_PT_JPEG:
        if (format == QO_PIXEL_FORMAT_UNKNOWN) {
            KALO_LOGW_T(KALO_TAG_VB, " can't calculate unknown pic buffer size!\n");
            return 0;
        }
        return fit32(jpeg_pic_size(width, height, format));
    default:
        KALO_LOGW_T(KALO_TAG_VB, " enType(%d) is not support!\n", static_cast<int>(type));
        return 0;
    }
}

KALO_EXPORT uint32_t VdecGetPicBufferSize(uint32_t type, uint32_t width, uint32_t height, uint32_t format,
                                          uint32_t bit_width) noexcept {
    return vdec_get_pic_buffer_size(type, width, height, format, bit_width);
}

KALO_EXPORT uint32_t VdecGetTmvBufferSize(uint32_t type, uint32_t width, uint32_t height) noexcept {
    if (side_too_big(width, height)) {
        return 0;
    }
    const uint64_t w = width;
    const uint64_t h = height;
    switch (type) {
    case QO_PT_H264:
        // Each 16 x 16 block, partial ones included, takes 64 bytes. 1920 x 1080 gives 68 * 64 *
        // 120 = 522240; a single block gives 64, rounded up to 128.
        return fit32(align_up((h + 15) / 16 * 64 * ((w + 15) / 16), 128));
    case QO_PT_H265:
        // Here the sides are rounded to 64 first and there is no final rounding: 1920 x 1080 gives
        // 1088 * 120 = 130560.
        return fit32(align_up(h, 64) * (align_up(w, 64) / 16));
    default:
        return 0;
    }
}
