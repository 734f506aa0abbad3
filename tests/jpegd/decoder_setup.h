// Decoder objects filled the way the decode adapter fills them, for the
// tests, the fuzz target and the benchmarks.
#pragma once

#include <cstdint>

#include "tests/jpegd/yuv_reference.h"
#include "vdec/jpegd/KaloJpegdSoftDec.h"

namespace kalo_test::yuv {

inline uint32_t Align(uint32_t v, uint32_t a) {
    return (v + a - 1) / a * a;
}

// Plane sizes of the sampling, strides aligned to 64 x 16.
inline PostParams AdapterGeometry(uint32_t raw, uint32_t fmt, uint32_t w, uint32_t h,
                                  uint32_t orientation, uint32_t mode) {
    PostParams p{};
    p.raw = raw;
    p.fmt = fmt;
    p.width = w;
    p.height = h;
    PlaneOf(raw, w, h, p.pw, p.ph);
    p.ows = Align(p.pw, 64);
    p.ohs = Align(p.ph, 16);
    p.orientation = orientation;
    p.mode = mode;
    return p;
}

inline void ConfigureDecode(KaloJpegdSoftDec &d, const uint8_t *stream, uint32_t size,
                            const PostParams &p, uint8_t *out) {
    d.srcAddr = const_cast<uint8_t *>(stream);
    d.srcSize = size;
    d.width = p.width;
    d.height = p.height;
    d.planeWidth = p.pw;
    d.planeHeight = p.ph;
    d.rawFormat = static_cast<KaloJpegdSoftDec::JpegdSoftRawFormat>(p.raw);
    d.outAddr = out;
    d.outWidthStride = p.ows;
    d.outHeightStride = p.ohs;
    d.outFormat = static_cast<KaloJpegdSoftDec::JpegdSoftFormat>(p.fmt);
    d.orientation = p.orientation;
    d.precisionMode = static_cast<KaloJpegdSoftDec::JpegdSoftPrecisionMode>(p.mode);
}

}  // namespace kalo_test::yuv
