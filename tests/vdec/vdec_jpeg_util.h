// JPEG helpers of the VDEC tests: streams from the shared generator, the
// picture geometry transcribed from the layout rules, and the expected
// output built from the test's own planar decode, the naive
// post-processing and the naive rotation.
#pragma once

#include <cstdint>
#include <vector>

#include "qo_vdec.h"
#include "tests/jpegd/fixture/jpeg_fixture.h"
#include "tests/jpegd/yuv_reference.h"

namespace vdec_jpeg {

namespace jf = kalo_test::jpeg;
namespace yr = kalo_test::yuv;
using Bytes = std::vector<uint8_t>;

enum Raw : uint32_t { R444 = 0, R422 = 1, R420 = 2, R440 = 3, R400 = 4 };

inline constexpr uint32_t kRaws[] = {R444, R422, R420, R440, R400};

inline const char *raw_name(uint32_t raw) {
    static const char *names[] = {"444", "422", "420", "440", "400"};
    return raw <= 4 ? names[raw] : "?";
}

inline std::vector<jf::Factors> factors_of(uint32_t raw) {
    switch (raw) {
    case R444:
        return {{1, 1}, {1, 1}, {1, 1}};
    case R422:
        return {{2, 1}, {1, 1}, {1, 1}};
    case R420:
        return {{2, 2}, {1, 1}, {1, 1}};
    case R440:
        return {{1, 2}, {1, 1}, {1, 1}};
    default:
        return {{1, 1}};
    }
}

// A baseline JPEG of the given sampling; orientation 0 writes no EXIF.
inline Bytes jpeg_of(uint32_t raw, int w, int h, uint32_t orientation = 0, uint32_t seed = 1) {
    jf::JpegParams s;
    s.width = w;
    s.height = h;
    s.comps = factors_of(raw);
    s.seed = seed;
    if (orientation != 0) {
        s.app1 = {jf::ExifOrientation(orientation)};
    }
    return jf::Encode(s);
}

inline qo_vdec_stream stream_of(const Bytes &b) {
    qo_vdec_stream s{};
    s.len = static_cast<uint32_t>(b.size());
    s.addr = reinterpret_cast<uint64_t>(b.data());
    return s;
}

inline uint32_t default_format(uint32_t raw) {
    switch (raw) {
    case R444:
        return 6;
    case R422:
        return 4;
    case R420:
        return 2;
    case R440:
        return 1001;
    default:
        return 0;
    }
}

// qo_pixel_format -> the decoder's layout numbers.
inline uint32_t layout_of(uint32_t fmt) {
    switch (fmt) {
    case 1000:
        return 5;
    case 1001:
        return 6;
    case 5:
        return 7;
    case 6:
        return 8;
    default:
        return fmt;
    }
}

inline constexpr uint32_t a64(uint32_t x) { return (x + 63) / 64 * 64; }
inline constexpr uint32_t a16(uint32_t x) { return (x + 15) / 16 * 16; }
inline constexpr uint32_t dn(uint32_t x) { return x & ~1u; }
inline constexpr uint32_t up(uint32_t x) { return x + (x & 1u); }
inline constexpr bool turned(uint32_t o) { return o >= 5 && o <= 8; }
inline constexpr bool rotates(uint32_t o) { return o >= 2 && o <= 8; }

// Bytes of a JPEG output picture (the library's own buffer-size rule,
// restated: k x align16(h) x align64(w), RGB excluded).
inline uint32_t need_of(uint32_t fmt, uint32_t w, uint32_t h) {
    const uint64_t a = static_cast<uint64_t>(a64(w)) * a16(h);
    switch (fmt) {
    case 0:
        return static_cast<uint32_t>(a);
    case 1:
    case 2:
        return static_cast<uint32_t>(3 * a / 2);
    case 5:
    case 6:
        return static_cast<uint32_t>(3 * a);
    default:
        return static_cast<uint32_t>(2 * a);
    }
}

// Size the caller must provide: unrotated aligned picture, or the turned one.
inline uint32_t buffer_need(uint32_t raw, uint32_t fmt, uint32_t w, uint32_t h, uint32_t orientation) {
    uint32_t pw = 0, ph = 0;
    yr::PlaneOf(raw, w, h, pw, ph);
    return turned(orientation) ? need_of(fmt, ph, pw) : need_of(fmt, pw, ph);
}

struct Geometry {
    uint32_t width, height, width_stride, height_stride, ps0, ps1;
};

// Width and height before the swap of a turned picture, by format and mode.
inline void user_wh(uint32_t fmt, uint32_t mode, uint32_t o, uint32_t w, uint32_t h, uint32_t &ow, uint32_t &oh) {
    const bool t = turned(o);
    if (mode == 2 && fmt != 0 && fmt != 5 && fmt != 6) {
        ow = dn(w), oh = dn(h);
        return;
    }
    switch (fmt) {
    case 1:
    case 2:
        ow = mode == 1 ? up(w) : dn(w), oh = mode == 1 ? up(h) : dn(h);
        return;
    case 3:
    case 4:
        if (t) {
            ow = w, oh = mode == 1 ? up(h) : dn(h);
        } else {
            ow = mode == 1 ? up(w) : dn(w), oh = h;
        }
        return;
    case 1000:
    case 1001:
        if (t) {
            ow = mode == 1 ? up(w) : dn(w), oh = h;
        } else {
            ow = w, oh = mode == 1 ? up(h) : dn(h);
        }
        return;
    default:
        ow = w, oh = h;
        return;
    }
}

inline Geometry geometry_of(uint32_t raw, uint32_t fmt, uint32_t mode, uint32_t o, uint32_t w, uint32_t h) {
    Geometry g{};
    user_wh(fmt, mode, o, w, h, g.width, g.height);
    const bool t = turned(o);
    if (t) {
        std::swap(g.width, g.height);
    }
    g.width_stride = a64(t ? h : w);
    g.height_stride = a16(t ? w : h);
    g.ps0 = g.width_stride;
    const uint32_t layout = (fmt == 1 || fmt == 2) ? 2 : raw;
    g.ps1 = (layout == 0 || layout == 3) ? 2 * g.width_stride : layout == 4 ? 0 : g.width_stride;
    return g;
}

// Width and height the rotation reads from the decoded picture.
inline void before_rotate_wh(uint32_t fmt, uint32_t mode, uint32_t o, uint32_t w, uint32_t h, uint32_t &bw,
                             uint32_t &bh) {
    const bool t = turned(o);
    if (mode == 2 && fmt != 0 && fmt != 5 && fmt != 6) {
        bw = dn(w), bh = dn(h);
        return;
    }
    switch (fmt) {
    case 1:
    case 2:
        bw = mode == 1 ? up(w) : dn(w), bh = mode == 1 ? up(h) : dn(h);
        return;
    case 3:
    case 4:
        if (t) {
            bw = up(w), bh = mode == 1 ? up(h) : dn(h);
        } else {
            bw = mode == 1 ? up(w) : dn(w), bh = h;
        }
        return;
    case 1000:
    case 1001:
        if (t) {
            bw = mode == 1 ? up(w) : dn(w), bh = up(h);
        } else {
            bw = w, bh = mode == 1 ? up(h) : dn(h);
        }
        return;
    default:
        bw = w, bh = h;
        return;
    }
}

// The caller's buffer after a software decode of `jpeg` (which must be
// accepted), starting from `canary` bytes.
inline Bytes expected_output(const Bytes &jpeg, uint32_t raw, uint32_t w, uint32_t h, uint32_t fmt, uint32_t mode,
                             uint32_t o, uint32_t out_size, uint8_t canary) {
    const jf::Planar planar = jf::DecodePlanar(jpeg);
    uint32_t pw = 0, ph = 0;
    yr::PlaneOf(raw, w, h, pw, ph);
    const uint32_t ws = a64(pw);
    const uint32_t hs = a16(ph);
    yr::PostParams p{raw, layout_of(fmt), w, h, pw, ph, ws, hs, rotates(o) ? o : 1, mode};
    Bytes out(out_size, canary);
    if (!rotates(o)) {
        yr::ReferencePost(p, planar.data.data(), out.data());
        return out;
    }
    const uint32_t need = need_of(fmt, pw, ph);
    Bytes decoded(need, 0);
    yr::ReferencePost(p, planar.data.data(), decoded.data());
    uint32_t bw = 0, bh = 0;
    before_rotate_wh(fmt, mode, o, w, h, bw, bh);
    const bool t = turned(o);
    yr::RotParams rp{layout_of(fmt), bw, bh, ws, hs, t ? bh : bw, t ? bw : bh, a64(t ? h : w), a16(t ? w : h),
                     o, need, out_size};
    yr::ReferenceRotate(rp, decoded.data(), out.data());
    return out;
}

// First differing byte of the picture the caller is told about (luma and
// chroma rows inside the reported width and height), or -1 when equal.
inline long long picture_diff(const uint8_t *got, const uint8_t *want, const Geometry &g, uint32_t fmt) {
    auto rows = [&](uint64_t base, uint32_t n, uint64_t bytes, uint64_t pitch) -> long long {
        for (uint32_t r = 0; r < n; ++r) {
            for (uint64_t i = 0; i < bytes; ++i) {
                const uint64_t at = base + r * pitch + i;
                if (got[at] != want[at]) {
                    return static_cast<long long>(at);
                }
            }
        }
        return -1;
    };
    long long d = rows(0, g.height, g.width, g.ps0);
    if (d >= 0) {
        return d;
    }
    const uint64_t c = static_cast<uint64_t>(g.width_stride) * g.height_stride;
    switch (fmt) {
    case 1:
    case 2:
        return rows(c, g.height / 2, dn(g.width), g.width_stride);
    case 3:
    case 4:
        return rows(c, g.height, dn(g.width), g.width_stride);
    case 1000:
    case 1001:
        return rows(c, g.height / 2, 2ull * g.width, 2ull * g.width_stride);
    case 5:
    case 6:
        return rows(c, g.height, 2ull * g.width, 2ull * g.width_stride);
    default:
        return -1;
    }
}

}  // namespace vdec_jpeg
