// Carries the decode and rotation records into a KaloJpegdSoftDec.
#include "osal/kalo_internal.h"
#include "osal/kalo_log.h"
#include "qo_vdec_jpeg.h"
#include "vdec/jpegd/KaloJpegdSoftDec.h"
#include "vdec/jpegd_maps.h"

using namespace kalo::vdec;

namespace {

// The records carry addresses as integers. Going through uintptr_t first gives the cast an integer
// of pointer width whatever T is, and a zero address becomes the null pointer that the output and
// rotation checks look for.
template <class T>
uint8_t *as_ptr(T addr) noexcept {
    return reinterpret_cast<uint8_t *>(static_cast<uintptr_t>(addr));
}

// The aligned sizes become planeWidth and planeHeight, which the decoder compares with the luma
// plane TurboJPEG derives from the stream. They must follow the sampling: a width of 5 means 6 for
// 4:2:0 but 5 for 4:4:4.
int decode_image(const soft_decode_img_info &rec) {
    KaloJpegdSoftDec dec;
    dec.srcAddr = as_ptr(rec.stream_addr);
    dec.srcSize = rec.stream_len;
    dec.width = rec.width;
    dec.height = rec.height;
    dec.planeWidth = rec.aligned_width;
    dec.planeHeight = rec.aligned_height;
    dec.outAddr = as_ptr(rec.out_addr);
    dec.outWidthStride = rec.width_stride;
    dec.outHeightStride = rec.height_stride;
    dec.orientation = rec.orientation;
    // Record numbers are map keys, so they are translated before the cast to the enum; an unknown
    // one ends the call before any decoding.
    const auto raw = map_find(kRawFormatMap, rec.raw_format);
    if (!raw) {
        KALO_LOGE("Format (%u) Error", rec.raw_format);
        KALO_LOGE("JpegdSoftTransDecParam Error");
        return -1;
    }
    const auto out = map_find(kPixelFormatMap, rec.pixel_format);
    if (!out) {
        KALO_LOGE("Format (%u) Error", rec.pixel_format);
        KALO_LOGE("JpegdSoftTransDecParam Error");
        return -1;
    }
    const auto precision = map_find(kPrecisionMap, rec.precision_mode);
    if (!precision) {
        KALO_LOGE("Percision Mode (%u) Error", rec.precision_mode);
        KALO_LOGE("JpegdSoftTransDecParam Error");
        return -1;
    }
    dec.rawFormat = static_cast<KaloJpegdSoftDec::JpegdSoftRawFormat>(*raw);
    dec.outFormat = static_cast<KaloJpegdSoftDec::JpegdSoftFormat>(*out);
    dec.precisionMode = static_cast<KaloJpegdSoftDec::JpegdSoftPrecisionMode>(*precision);
    return dec.JpegdSoftDecProcess();
}

// Source fields describe the picture before turning, destination fields the one after it. For
// orientations 5 to 8 rotate_width therefore corresponds to before_rotate_height.
int rotate_image(const rotate_img_info &rec) {
    KaloJpegdSoftDec dec;
    dec.srcAddr = as_ptr(rec.src_addr);
    dec.srcSize = rec.before_rotate_size;
    dec.width = rec.before_rotate_width;
    dec.height = rec.before_rotate_height;
    dec.srcWidthStride = rec.before_rotate_width_stride;
    dec.srcHeightStride = rec.before_rotate_height_stride;
    dec.dstAddr = as_ptr(rec.dst_addr);
    dec.dstSize = rec.rotate_size;
    dec.dstWidth = rec.rotate_width;
    dec.dstHeight = rec.rotate_height;
    dec.dstWidthStride = rec.rotate_width_stride;
    dec.dstHeightStride = rec.rotate_height_stride;
    dec.orientation = rec.orientation;
    const auto fmt = map_find(kPixelFormatMap, rec.pixel_format);
    if (!fmt) {
        KALO_LOGE("Format (%u) Error", rec.pixel_format);
        KALO_LOGE("JpegdSoftTransRotateParam Error");
        return -1;
    }
    dec.rotateFormat = static_cast<KaloJpegdSoftDec::JpegdSoftFormat>(*fmt);
    return dec.JpegdSoftRotateProcess();
}

}  // namespace

// The function is noexcept, so an exception leaving it would terminate the process; the catch-all
// turns it into -1.
KALO_EXPORT int JpegdSoftDecodeImage(const soft_decode_img_info *info) noexcept {
    if (info == nullptr) {
        return -1;
    }
    try {
        return decode_image(*info);
    } catch (...) {
        KALO_LOGE("JpegdSoftDecodeImage failed with an exception");
        return -1;
    }
}

// Test the result for non-zero rather than for -1: with orientation 2 a failed copy returns the
// code of memcpy_s itself.
KALO_EXPORT int JpegdSoftRotateImage(const rotate_img_info *info) noexcept {
    if (info == nullptr) {
        return -1;
    }
    try {
        return rotate_image(*info);
    } catch (...) {
        KALO_LOGE("JpegdSoftRotateImage failed with an exception");
        return -1;
    }
}
