// The scalar row kernels of the warp tables (the reference of the vector
// paths) and the choice of kernels for the running processor.
#include "vpc/vpc_warp_rows.h"

#include <atomic>
#include <cfloat>
#include <cmath>

#include "vpc/vpc_chn_helpers.h"

namespace vpc_warp {

namespace {

int32_t round_s32(double v) noexcept {
    return vpc_double_to_s32(v, true);
}

// Caller maps may hold any float (large negative marks are common), so the
// conversion saturates.
int32_t trunc_s32(double v) noexcept {
    return vpc_double_to_s32(v, false);
}

struct Point {
    uint16_t x;
    uint16_t y;
    uint8_t fx;
    uint8_t fy;
    uint8_t valid;
};

void put_entry(const Point &a, const Point &b, uint8_t **cursor) noexcept {
    const vpc_lut_fill_info info{a.x,  a.y,  a.fx,    a.fy,    b.x, b.y,
                                 b.fx, b.fy, a.valid, b.valid, 0,   0};
    vpc_fill_hardware_lut(&info, cursor);
}

// A map point outside the source (a negative map value reads as 32768 or
// more) is marked invalid at (1, 1), keeping its fractions.
Point map_point(const int16_t *map1, const uint16_t *map2, uint32_t c, uint32_t max_x,
                uint32_t max_y) noexcept {
    const auto x = static_cast<uint16_t>(map1[2 * c]);
    const auto y = static_cast<uint16_t>(map1[2 * c + 1]);
    const uint16_t f = map2 != nullptr ? map2[c] : 0;
    Point p{x, y, static_cast<uint8_t>((f & 31u) * 8), static_cast<uint8_t>(((f >> 5) & 31u) * 8),
            1};
    if (x > max_x || y > max_y) {
        p.x = 1;
        p.y = 1;
        p.valid = 0;
    }
    return p;
}

// A float point outside [0, max_x] x [0, max_y] (NaN included) is marked
// invalid at (2, 2), keeping the fractions it split into.
Point float_point(float x, float y, float max_x, float max_y) noexcept {
    uint32_t ix, fx, iy, fy;
    split_q8(x, &ix, &fx);
    split_q8(y, &iy, &fy);
    Point p{static_cast<uint16_t>(ix), static_cast<uint16_t>(iy), static_cast<uint8_t>(fx),
            static_cast<uint8_t>(fy), 1};
    if (!(x >= 0.0f && x <= max_x && y >= 0.0f && y <= max_y)) {
        p.x = 2;
        p.y = 2;
        p.valid = 0;
    }
    return p;
}

}  // namespace

int16_t clamp16(int64_t v) noexcept {
    return static_cast<int16_t>(v < kMinCoord ? kMinCoord : (v > kMaxCoord ? kMaxCoord : v));
}

namespace {

// One coordinate of the perspective map in 1/32 pixel: integer and fraction.
// NaN and values above the s32 range go to the invalid far side; values
// below it to the invalid negative side.
void split_fixed(double u, int16_t *integer, int32_t *fraction) noexcept {
    if (u > 2147483647.0 || std::isnan(u)) {
        *integer = kMaxCoord;
        *fraction = kFracMask;
        return;
    }
    if (u < -2147483648.0) {
        *integer = kMinCoord;
        *fraction = 0;
        return;
    }
    const int32_t r = round_s32(u);
    *integer = clamp16(r >> kFracBits);
    *fraction = r & kFracMask;
}

// The same for nearest interpolation, in whole pixels.
int16_t nearest_coord(double u) noexcept {
    if (u > 2147483647.0 || std::isnan(u)) {
        return kMaxCoord;
    }
    if (u < -2147483648.0) {
        return kMinCoord;
    }
    return clamp16(round_s32(u));
}

}  // namespace

void split_q8(float v, uint32_t *integer, uint32_t *fraction) noexcept {
    int32_t i = trunc_s32(v);
    const float f = (v - static_cast<float>(i)) * 256.0f;
    int32_t q = trunc_s32(static_cast<double>(f) + 0.5);
    if (q == 256) {
        q = 0;
        i = i == INT32_MAX ? i : i + 1;
    }
    *integer = static_cast<uint32_t>(i);
    *fraction = static_cast<uint32_t>(q);
}

void affine_row_scalar(int32_t x0, int32_t y0, const int32_t *dx, const int32_t *dy, uint32_t begin,
                       uint32_t end, int16_t *map1, uint16_t *map2) noexcept {
    for (uint32_t c = begin; c < end; ++c) {
        const int32_t sx = x0 + dx[c];
        const int32_t sy = y0 + dy[c];
        map1[2 * c] = clamp16(sx >> kFixedShift);
        map1[2 * c + 1] = clamp16(sy >> kFixedShift);
        if (map2 != nullptr) {
            map2[c] = static_cast<uint16_t>(((sy >> kFracBits) & kFracMask) * 32 +
                                            ((sx >> kFracBits) & kFracMask));
        }
    }
}

namespace {

// Columns [begin, end) of perspective row y; map1 and map2 point at column
// begin.
void perspective_span(const double p[9], uint32_t y, uint32_t begin, uint32_t end, int16_t *map1,
                      uint16_t *map2) noexcept {
    const double scale = map2 == nullptr ? 1.0 : 32.0;
    const double xr = p[1] * y + p[2];
    const double yr = p[4] * y + p[5];
    const double wr = p[7] * y + p[8];
    for (uint32_t x = begin; x < end; ++x, map1 += 2) {
        const double wd = p[6] * x + wr;
        const double winv = std::fabs(wd) > DBL_EPSILON ? scale / wd : 0.0;
        const double u = (p[0] * x + xr) * winv;
        const double v = (p[3] * x + yr) * winv;
        if (map2 == nullptr) {
            map1[0] = nearest_coord(u);
            map1[1] = nearest_coord(v);
            continue;
        }
        int32_t uf, vf;
        split_fixed(u, &map1[0], &uf);
        split_fixed(v, &map1[1], &vf);
        *map2++ = static_cast<uint16_t>(vf * 32 + uf);
    }
}

// Columns per step of the fused scalar kernels.
constexpr uint32_t kChunk = 64;

}  // namespace

void perspective_row_scalar(const double p[9], uint32_t y, uint32_t begin, uint32_t end,
                            int16_t *map1, uint16_t *map2) noexcept {
    perspective_span(p, y, begin, end, map1 + 2ull * begin,
                     map2 == nullptr ? nullptr : map2 + begin);
}

void pack_row_scalar(const int16_t *map1_a, const uint16_t *map2_a, const int16_t *map1_b,
                     const uint16_t *map2_b, uint32_t max_x, uint32_t max_y, uint32_t begin,
                     uint32_t end, uint8_t *out) noexcept {
    uint8_t *cursor = out + 12ull * begin;
    for (uint32_t c = begin; c < end; ++c) {
        put_entry(map_point(map1_a, map2_a, c, max_x, max_y),
                  map_point(map1_b, map2_b, c, max_x, max_y), &cursor);
    }
}

void float_row_scalar(const float *xa, const float *ya, const float *xb, const float *yb,
                      float max_x, float max_y, uint32_t begin, uint32_t end,
                      uint8_t *out) noexcept {
    uint8_t *cursor = out + 12ull * begin;
    for (uint32_t c = begin; c < end; ++c) {
        put_entry(float_point(xa[c], ya[c], max_x, max_y), float_point(xb[c], yb[c], max_x, max_y),
                  &cursor);
    }
}

namespace {

// A fused row by chunks: map rows of a few columns at a time on the stack,
// written by rows(c, n, map1_a, map2_a, map1_b, map2_b) and packed from there.
template <typename Rows>
void pack_in_chunks(bool nearest, uint32_t max_x, uint32_t max_y, uint32_t begin, uint32_t end,
                    uint8_t *out, Rows rows) noexcept {
    int16_t m1a[2 * kChunk], m1b[2 * kChunk];
    uint16_t m2a[kChunk], m2b[kChunk];
    uint16_t *const fa = nearest ? nullptr : m2a;
    uint16_t *const fb = nearest ? nullptr : m2b;
    for (uint32_t c = begin; c < end; c += kChunk) {
        const uint32_t n = end - c < kChunk ? end - c : kChunk;
        rows(c, n, m1a, fa, m1b, fb);
        pack_row_scalar(m1a, fa, m1b, fb, max_x, max_y, 0, n, out + 12ull * c);
    }
}

}  // namespace

void affine_pack_scalar(int32_t xa, int32_t ya, int32_t xb, int32_t yb, const int32_t *dx,
                        const int32_t *dy, bool nearest, uint32_t max_x, uint32_t max_y,
                        uint32_t begin, uint32_t end, uint8_t *out) noexcept {
    pack_in_chunks(nearest, max_x, max_y, begin, end, out,
                   [&](uint32_t c, uint32_t n, int16_t *m1a, uint16_t *fa, int16_t *m1b,
                       uint16_t *fb) {
                       affine_row_scalar(xa, ya, dx + c, dy + c, 0, n, m1a, fa);
                       affine_row_scalar(xb, yb, dx + c, dy + c, 0, n, m1b, fb);
                   });
}

bool perspective_pack_scalar(const double p[9], uint32_t ya, uint32_t yb, bool nearest,
                             uint32_t max_x, uint32_t max_y, uint32_t begin, uint32_t end,
                             uint8_t *out) noexcept {
    pack_in_chunks(nearest, max_x, max_y, begin, end, out,
                   [&](uint32_t c, uint32_t n, int16_t *m1a, uint16_t *fa, int16_t *m1b,
                       uint16_t *fb) {
                       perspective_span(p, ya, c, c + n, m1a, fa);
                       perspective_span(p, yb, c, c + n, m1b, fb);
                   });
    return true;
}

namespace {

constexpr Kernels kScalar{
    "scalar",         affine_row_scalar,  perspective_row_scalar, pack_row_scalar,
    float_row_scalar, affine_pack_scalar, perspective_pack_scalar};

// A plain check rather than an ifunc: resolvers run before the sanitizer
// runtimes start.
bool cpu_has(Isa isa) noexcept {
#if defined(__x86_64__)
    __builtin_cpu_init();
    switch (isa) {
        case Isa::sse2:
            return true;
        case Isa::ssse3:
            return __builtin_cpu_supports("ssse3") != 0;
        case Isa::avx2:
            return __builtin_cpu_supports("avx2") != 0;
        default:
            return false;
    }
#elif defined(__aarch64__)
    return isa == Isa::neon;
#else
    (void)isa;
    return false;
#endif
}

}  // namespace

const Kernels *kernels_for(Isa isa) noexcept {
    if (isa == Isa::scalar) {
        return &kScalar;
    }
    if (!cpu_has(isa)) {
        return nullptr;
    }
    switch (isa) {
        case Isa::sse2:
            return kernels_sse2();
        case Isa::ssse3:
            return kernels_ssse3();
        case Isa::avx2:
            return kernels_avx2();
        case Isa::neon:
            return kernels_neon();
        default:
            return nullptr;
    }
}

namespace {

const Kernels *fastest() noexcept {
    static const Kernels *const best = [] {
        for (const Isa isa : {Isa::avx2, Isa::ssse3, Isa::sse2, Isa::neon}) {
            if (const Kernels *k = kernels_for(isa)) {
                return k;
            }
        }
        return &kScalar;
    }();
    return best;
}

std::atomic<const Kernels *> g_chosen{nullptr};

}  // namespace

const Kernels &active_kernels() noexcept {
    const Kernels *k = g_chosen.load(std::memory_order_relaxed);
    return k != nullptr ? *k : *fastest();
}

void use_kernels(const Kernels *k) noexcept {
    g_chosen.store(k, std::memory_order_relaxed);
}

// Instruction sets this build has no vector code for.
#if defined(KALO_WARP_SCALAR) || !defined(__x86_64__)
const Kernels *kernels_sse2() noexcept {
    return nullptr;
}
const Kernels *kernels_ssse3() noexcept {
    return nullptr;
}
const Kernels *kernels_avx2() noexcept {
    return nullptr;
}
#endif
#if defined(KALO_WARP_SCALAR) || !defined(__aarch64__)
const Kernels *kernels_neon() noexcept {
    return nullptr;
}
#endif

}  // namespace vpc_warp
