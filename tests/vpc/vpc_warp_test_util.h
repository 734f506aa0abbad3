// Helpers of the warp and round-view tests: a 128-byte aligned table buffer
// and a decoder of the 12-byte hardware entry written from the bit layout of
// the driver protocol (not through the library's packer).
#pragma once

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>

#include "qo_vpc_warp.h"
#include "vpc_test_util.h"

namespace vpc_test {

struct HwPoint {
    uint32_t x, y, fx, fy, index, valid;
    bool operator==(const HwPoint &) const = default;
};

struct HwEntry {
    HwPoint a, b;
};

inline HwEntry decode_entry(const uint8_t *p) {
    uint32_t w0, w1, w2;
    std::memcpy(&w0, p, 4);
    std::memcpy(&w1, p + 4, 4);
    std::memcpy(&w2, p + 8, 4);
    HwEntry e;
    e.a = {(w0 >> 8) & 0x3FFF, (w0 >> 30) | ((w1 & 0xFFF) << 2), w0 & 0xFF, (w0 >> 22) & 0xFF,
           (w2 >> 24) & 7, (w2 >> 30) & 1};
    e.b = {(w1 >> 20) | ((w2 & 3) << 12), (w2 >> 10) & 0x3FFF, (w1 >> 12) & 0xFF, (w2 >> 2) & 0xFF,
           (w2 >> 27) & 7, w2 >> 31};
    return e;
}

// Row stride of a table for a destination `w` wide.
constexpr uint64_t lut_stride(uint32_t w) { return (12ull * w + 127) / 128 * 128; }

// A table buffer of `size` bytes (plus `slack` bytes behind it), 128-byte
// aligned, filled with 0xEE so untouched bytes show.
struct LutBuffer {
    std::size_t size;
    std::size_t slack;
    std::unique_ptr<uint8_t, decltype(&std::free)> mem{nullptr, &std::free};

    explicit LutBuffer(std::size_t n, std::size_t extra = 256) : size(n), slack(extra) {
        const std::size_t total = (n + extra + 127) / 128 * 128;
        mem.reset(static_cast<uint8_t *>(std::aligned_alloc(128, total)));
        std::memset(mem.get(), 0xEE, total);
    }
    uint8_t *data() const { return mem.get(); }
    HwEntry entry(uint32_t w, uint32_t row, uint32_t col) const {
        return decode_entry(data() + row * lut_stride(w) + 12ull * col);
    }
    bool untouched(std::size_t from, std::size_t to) const {
        for (std::size_t i = from; i < to; ++i) {
            if (data()[i] != 0xEE) {
                return false;
            }
        }
        return true;
    }
};

inline qo_remap_lut remap_lut(uint32_t sw, uint32_t sh, uint32_t dw, uint32_t dh, const LutBuffer &buf) {
    qo_remap_lut l{};
    l.src_pic_width = sw;
    l.src_pic_height = sh;
    l.dest_pic_width = dw;
    l.dest_pic_height = dh;
    l.lut = reinterpret_cast<uint64_t>(buf.data());
    l.lut_size = static_cast<uint32_t>(buf.size);
    return l;
}

// Point pairs of the affine and perspective builders.
inline qo_warp_point_info point_pairs(std::initializer_list<qo_warp_point> src,
                                      std::initializer_list<qo_warp_point> dst) {
    qo_warp_point_info p{};
    std::copy(src.begin(), src.end(), p.src_point);
    std::copy(dst.begin(), dst.end(), p.dest_point);
    p.src_point_count = static_cast<uint32_t>(src.size());
    p.dest_point_count = static_cast<uint32_t>(dst.size());
    return p;
}

}  // namespace vpc_test
