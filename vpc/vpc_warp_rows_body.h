// Vector row kernels of the warp tables, written once with the compiler's
// vector extensions. Each translation unit that includes this file is built
// for one instruction set and defines kernels_<KALO_WARP_ISA>(). Everything
// here has internal linkage, so no code built for a wider instruction set
// can be picked for a caller built for a narrower one.
//
// Each kernel does one register of columns at a time (eight with AVX2,
// four with SSE2, SSSE3 and NEON) with the operations, in order, of the
// scalar reference (no fused multiply-adds) and leaves the last columns to
// it.
#include <cfloat>
#include <cstdint>

#include "vpc/vpc_warp_rows.h"

// The vector types stay inside this file (every function taking one is
// inlined), so the note that their ABI differs between instruction sets
// does not apply.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

#if !defined(KALO_WARP_ISA) || !defined(KALO_WARP_VBYTES)
#error "KALO_WARP_ISA and KALO_WARP_VBYTES name the instruction set and its register size"
#endif

namespace vpc_warp {

namespace {

// One native register: KALO_WARP_VBYTES bytes, L lanes of 32 bits, H lanes
// of 64 bits.
constexpr uint32_t L = KALO_WARP_VBYTES / 4;
constexpr uint32_t H = KALO_WARP_VBYTES / 8;
typedef int32_t i32v __attribute__((vector_size(4 * L)));
typedef uint32_t u32v __attribute__((vector_size(4 * L)));
typedef uint16_t u16v __attribute__((vector_size(2 * L)));
typedef float f32v __attribute__((vector_size(4 * L)));
typedef double f64v __attribute__((vector_size(8 * H)));
typedef int64_t i64v __attribute__((vector_size(8 * H)));
typedef uint64_t u64v __attribute__((vector_size(8 * H)));
typedef int32_t i32h __attribute__((vector_size(4 * H)));

// 0, 1, ..., H - 1: the column offsets of a register of doubles.
inline f64v lane_offsets() noexcept {
#if KALO_WARP_VBYTES == 32
    return f64v{0, 1, 2, 3};
#else
    return f64v{0, 1};
#endif
}

template <class V>
inline V load(const void *p) noexcept {
    V v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

template <class V>
inline void store(void *p, V v) noexcept {
    __builtin_memcpy(p, &v, sizeof v);
}

// Lane-wise m ? a : b for masks of all ones or zeros.
inline i32v sel(i32v m, i32v a, i32v b) noexcept {
    return (m & a) | (~m & b);
}

inline f64v sel(i64v m, f64v a, f64v b) noexcept {
    return reinterpret_cast<f64v>((m & reinterpret_cast<i64v>(a)) |
                                  (~m & reinterpret_cast<i64v>(b)));
}

inline bool all_set(i32v m) noexcept {
    const u64v q = reinterpret_cast<u64v>(m);
    uint64_t all = ~uint64_t{0};
    for (uint32_t i = 0; i < H; ++i) {
        all &= q[i];
    }
    return all == ~uint64_t{0};
}

// Two halves of 32-bit lanes as one register.
inline i32v join(i32h lo, i32h hi) noexcept {
#if KALO_WARP_VBYTES == 32
    return __builtin_shufflevector(lo, hi, 0, 1, 2, 3, 4, 5, 6, 7);
#else
    return __builtin_shufflevector(lo, hi, 0, 1, 2, 3);
#endif
}

inline i32v clamp16(i32v v) noexcept {
    const i32v lo = i32v{} - 32768;
    const i32v hi = i32v{} + 32767;
    v = sel(v < lo, lo, v);
    return sel(v > hi, hi, v);
}

// The two s16 of a map1 pair as one word: x low, y high.
inline u32v map1_words(i32v x, i32v y) noexcept {
    return (reinterpret_cast<u32v>(x) & 0xFFFFu) | reinterpret_cast<u32v>(y) << 16;
}

// Nearest integer, halves away from zero, of values below 2^31 in size:
// the truncation of v + 0.49999999999999994 with the sign of v (adding 0.5
// would turn 0.49999999999999994 into 1). The sum never rounds across an
// integer; its one tie, at v = 0.5, goes to 1.0 as it should.
inline i32h round_away(f64v v) noexcept {
    const i64v sign = reinterpret_cast<i64v>(v) & INT64_MIN;
    const f64v half =
        reinterpret_cast<f64v>(reinterpret_cast<i64v>(f64v{} + 0.49999999999999994) | sign);
    return __builtin_convertvector(v + half, i32h);
}

void affine_row(int32_t x0, int32_t y0, const int32_t *dx, const int32_t *dy, uint32_t begin,
                uint32_t end, int16_t *map1, uint16_t *map2) noexcept {
    uint32_t c = begin;
    for (; c + L <= end; c += L) {
        const i32v sx = load<i32v>(dx + c) + x0;
        const i32v sy = load<i32v>(dy + c) + y0;
        store(map1 + 2 * c, map1_words(clamp16(sx >> 10), clamp16(sy >> 10)));
        if (map2 != nullptr) {
            const i32v f = ((sy >> 5) & 31) * 32 + ((sx >> 5) & 31);
            store(map2 + c, __builtin_convertvector(f, u16v));
        }
    }
    affine_row_scalar(x0, y0, dx, dy, c, end, map1, map2);
}

// NaN and values above the s32 range go to 32767, values below to -32768;
// clamping to +-40000 first leaves every other result as it was.
inline i32h nearest(f64v u) noexcept {
    const f64v top = f64v{} + 40000.0;
    const f64v bottom = f64v{} - 40000.0;
    u = sel((u > top) | (u != u), top, u);
    u = sel(u < bottom, bottom, u);
    return round_away(u);
}

// A coordinate in 1/32 pixel, rounded; NaN and values above the s32 range
// become the value whose integer and fraction are (32767, 31), values below
// it the one of (-32768, 0).
inline i32h fixed(f64v u) noexcept {
    u = sel((u > 2147483647.0) | (u != u), f64v{} + 1048575.0, u);
    u = sel(u < -2147483648.0, f64v{} - 1048576.0, u);
    return round_away(u);
}

// Whether every column of [begin, end) of a row has a usable w and source
// coordinates below 2^30 in size, so that no lane needs the special cases.
// Each of w and the two numerators is monotonic in x (rounding keeps the
// order), so their extremes lie at the ends of the row.
bool tame_row(const double p[9], double xr, double yr, double wr, double scale, uint32_t begin,
              uint32_t end) noexcept {
    const double first = begin, last = end - 1;
    const double w0 = p[6] * first + wr, w1 = p[6] * last + wr;
    const bool positive = w0 > DBL_EPSILON && w1 > DBL_EPSILON;
    const bool negative = w0 < -DBL_EPSILON && w1 < -DBL_EPSILON;
    if (!positive && !negative) {
        return false;
    }
    const double winv = scale / __builtin_fmin(__builtin_fabs(w0), __builtin_fabs(w1)) * 1.01;
    const double nu =
        __builtin_fmax(__builtin_fabs(p[0] * first + xr), __builtin_fabs(p[0] * last + xr));
    const double nv =
        __builtin_fmax(__builtin_fabs(p[3] * first + yr), __builtin_fabs(p[3] * last + yr));
    return nu * winv < 1073741824.0 && nv * winv < 1073741824.0;
}

// The columns [c, end) of a row by whole registers, the loop built once per
// kind of row; returns the first column left over.
template <bool Tame, bool Nearest>
uint32_t perspective_columns(const double p[9], double xr, double yr, double wr, uint32_t c,
                             uint32_t end, int16_t *map1, uint16_t *map2) noexcept {
    const double scale = Nearest ? 1.0 : 32.0;
    const f64v lanes = lane_offsets();
    // u and v of the H columns from x0 on.
    auto half = [&](double x0, f64v *u, f64v *v) {
        const f64v x = lanes + x0;
        const f64v wd = p[6] * x + wr;
        f64v winv = scale / wd;
        if (!Tame) {
            winv = sel((wd > DBL_EPSILON) | (wd < -DBL_EPSILON), winv, f64v{});
        }
        *u = (p[0] * x + xr) * winv;
        *v = (p[3] * x + yr) * winv;
    };
    auto round = [](f64v u) { return Tame ? round_away(u) : (Nearest ? nearest(u) : fixed(u)); };
    for (; c + L <= end; c += L) {
        f64v u0, v0, u1, v1;
        half(static_cast<double>(c), &u0, &v0);
        half(static_cast<double>(c + H), &u1, &v1);
        const i32v ur = join(round(u0), round(u1));
        const i32v vr = join(round(v0), round(v1));
        if (Nearest) {
            store(map1 + 2 * c, map1_words(clamp16(ur), clamp16(vr)));
        } else {
            store(map1 + 2 * c, map1_words(clamp16(ur >> 5), clamp16(vr >> 5)));
            store(map2 + c, __builtin_convertvector((vr & 31) * 32 + (ur & 31), u16v));
        }
    }
    return c;
}

void perspective_row(const double p[9], uint32_t y, uint32_t begin, uint32_t end, int16_t *map1,
                     uint16_t *map2) noexcept {
    const bool nearest_interp = map2 == nullptr;
    const double xr = p[1] * y + p[2];
    const double yr = p[4] * y + p[5];
    const double wr = p[7] * y + p[8];
    const bool tame =
        begin < end && tame_row(p, xr, yr, wr, nearest_interp ? 1.0 : 32.0, begin, end);
    uint32_t c;
    if (tame) {
        c = nearest_interp
                ? perspective_columns<true, true>(p, xr, yr, wr, begin, end, map1, map2)
                : perspective_columns<true, false>(p, xr, yr, wr, begin, end, map1, map2);
    } else {
        c = nearest_interp
                ? perspective_columns<false, true>(p, xr, yr, wr, begin, end, map1, map2)
                : perspective_columns<false, false>(p, xr, yr, wr, begin, end, map1, map2);
    }
    perspective_row_scalar(p, y, c, end, map1, map2);
}

// Points as the builders make them: a valid point lies in the source (at
// most 4097, well inside the 14 bits of its field), an invalid one at 1 or
// 2; fractions are below 256. valid is a mask of all ones or zeros.
struct Points {
    u32v x, y, fx, fy, valid;
};

// L entries, 12 L bytes: the three words of each, entry after entry. The
// values fit their fields, so the shifts alone place them.
inline void put_entries(const Points &a, const Points &b, uint8_t *out) noexcept {
    const u32v w0 = a.fx | a.x << 8 | a.fy << 22 | a.y << 30;
    const u32v w1 = a.y >> 2 | b.fx << 12 | b.x << 20;
    const u32v w2 =
        b.x >> 12 | b.fy << 2 | b.y << 10 | (a.valid & 0x40000000u) | (b.valid & 0x80000000u);
#if KALO_WARP_VBYTES == 32
    const u32v ab0 = __builtin_shufflevector(w0, w1, 0, 8, 0, 1, 9, 0, 2, 10);
    const u32v ab1 = __builtin_shufflevector(w0, w1, 0, 3, 11, 0, 4, 12, 0, 5);
    const u32v ab2 = __builtin_shufflevector(w0, w1, 13, 0, 6, 14, 0, 7, 15, 0);
    store(out, __builtin_shufflevector(ab0, w2, 0, 1, 8, 3, 4, 9, 6, 7));
    store(out + 32, __builtin_shufflevector(ab1, w2, 10, 1, 2, 11, 4, 5, 12, 7));
    store(out + 64, __builtin_shufflevector(ab2, w2, 0, 13, 2, 3, 14, 5, 6, 15));
#else
    const u32v ab0 = __builtin_shufflevector(w0, w1, 0, 4, 0, 1);
    const u32v ab1 = __builtin_shufflevector(w0, w1, 5, 0, 2, 6);
    const u32v ab2 = __builtin_shufflevector(w0, w1, 0, 3, 7, 0);
    store(out, __builtin_shufflevector(ab0, w2, 0, 1, 4, 3));
    store(out + 16, __builtin_shufflevector(ab1, w2, 0, 5, 2, 3));
    store(out + 32, __builtin_shufflevector(ab2, w2, 6, 1, 2, 7));
#endif
}

inline Points map_points(const int16_t *map1, const uint16_t *map2, uint32_t c, uint32_t max_x,
                         uint32_t max_y) noexcept {
    const u32v words = load<u32v>(map1 + 2 * c);
    const u32v x = words & 0xFFFFu;
    const u32v y = words >> 16;
    u32v f = u32v{};
    if (map2 != nullptr) {
        f = __builtin_convertvector(load<u16v>(map2 + c), u32v);
    }
    const i32v ok = (x <= max_x) & (y <= max_y);
    const i32v one = i32v{} + 1;
    return {reinterpret_cast<u32v>(sel(ok, reinterpret_cast<i32v>(x), one)),
            reinterpret_cast<u32v>(sel(ok, reinterpret_cast<i32v>(y), one)), (f & 31u) << 3,
            ((f >> 5) & 31u) << 3, reinterpret_cast<u32v>(ok)};
}

void pack_row(const int16_t *map1_a, const uint16_t *map2_a, const int16_t *map1_b,
              const uint16_t *map2_b, uint32_t max_x, uint32_t max_y, uint32_t begin, uint32_t end,
              uint8_t *out) noexcept {
    uint32_t c = begin;
    for (; c + L <= end; c += L) {
        put_entries(map_points(map1_a, map2_a, c, max_x, max_y),
                    map_points(map1_b, map2_b, c, max_x, max_y), out + 12ull * c);
    }
    pack_row_scalar(map1_a, map2_a, map1_b, map2_b, max_x, max_y, c, end, out);
}

inline u32v bits(i32v v) noexcept {
    return reinterpret_cast<u32v>(v);
}

// The point of a map entry from its integer coordinates (before the 16-bit
// clamp) and its fractions in 1/256: valid when both coordinates lie in
// [0, max] (a negative one reads as a large unsigned number, and so does
// its clamped 16-bit value), else at (1, 1).
inline Points fixed_points(i32v ix, i32v iy, u32v fx, u32v fy, uint32_t max_x,
                           uint32_t max_y) noexcept {
    const i32v ok = (bits(ix) <= max_x) & (bits(iy) <= max_y);
    const i32v one = i32v{} + 1;
    return {bits(sel(ok, ix, one)), bits(sel(ok, iy, one)), fx, fy, bits(ok)};
}

// A map entry's fraction fields are bits 5..9 of the 10-bit fixed point
// sums, widened to 1/256.
void affine_pack(int32_t xa, int32_t ya, int32_t xb, int32_t yb, const int32_t *dx,
                 const int32_t *dy, bool nearest, uint32_t max_x, uint32_t max_y, uint32_t begin,
                 uint32_t end, uint8_t *out) noexcept {
    const u32v frac = u32v{} + (nearest ? 0u : 0xF8u);
    auto points = [&](i32v sx, i32v sy) {
        return fixed_points(sx >> 10, sy >> 10, bits(sx >> 2) & frac, bits(sy >> 2) & frac, max_x,
                            max_y);
    };
    uint32_t c = begin;
    for (; c + L <= end; c += L) {
        const i32v tx = load<i32v>(dx + c), ty = load<i32v>(dy + c);
        put_entries(points(tx + xa, ty + ya), points(tx + xb, ty + yb), out + 12ull * c);
    }
    affine_pack_scalar(xa, ya, xb, yb, dx, dy, nearest, max_x, max_y, c, end, out);
}

struct RowTerms {
    double xr, yr, wr;
};

inline RowTerms row_terms(const double p[9], uint32_t y) noexcept {
    return {p[1] * y + p[2], p[4] * y + p[5], p[7] * y + p[8]};
}

// The columns [c, end) of a table row of two tame perspective rows by
// whole registers; returns the first column left over. The column products
// are shared by both rows.
template <bool Nearest>
uint32_t perspective_pack_columns(const double p[9], RowTerms a, RowTerms b, uint32_t max_x,
                                  uint32_t max_y, uint32_t c, uint32_t end, uint8_t *out) noexcept {
    const double scale = Nearest ? 1.0 : 32.0;
    const f64v lanes = lane_offsets();
    struct Rounded {
        i32h u, v;
    };
    auto round_uv = [&](f64v p0x, f64v p3x, f64v p6x, const RowTerms &t) {
        const f64v winv = scale / (p6x + t.wr);
        return Rounded{round_away((p0x + t.xr) * winv), round_away((p3x + t.yr) * winv)};
    };
    auto points = [&](i32v u, i32v v) {
        if (Nearest) {
            return fixed_points(u, v, u32v{}, u32v{}, max_x, max_y);
        }
        return fixed_points(u >> 5, v >> 5, bits(u & 31) << 3, bits(v & 31) << 3, max_x, max_y);
    };
    const f64v p0 = f64v{} + p[0], p3 = f64v{} + p[3], p6 = f64v{} + p[6];
    for (; c + L <= end; c += L) {
        const f64v x0 = lanes + static_cast<double>(c);
        const f64v x1 = lanes + static_cast<double>(c + H);
        const f64v p0x0 = p0 * x0, p3x0 = p3 * x0, p6x0 = p6 * x0;
        const f64v p0x1 = p0 * x1, p3x1 = p3 * x1, p6x1 = p6 * x1;
        const Rounded a0 = round_uv(p0x0, p3x0, p6x0, a), a1 = round_uv(p0x1, p3x1, p6x1, a);
        const Rounded b0 = round_uv(p0x0, p3x0, p6x0, b), b1 = round_uv(p0x1, p3x1, p6x1, b);
        put_entries(points(join(a0.u, a1.u), join(a0.v, a1.v)),
                    points(join(b0.u, b1.u), join(b0.v, b1.v)), out + 12ull * c);
    }
    return c;
}

bool perspective_pack(const double p[9], uint32_t ya, uint32_t yb, bool nearest, uint32_t max_x,
                      uint32_t max_y, uint32_t begin, uint32_t end, uint8_t *out) noexcept {
    if (begin >= end) {
        return true;
    }
    const RowTerms a = row_terms(p, ya), b = row_terms(p, yb);
    const double scale = nearest ? 1.0 : 32.0;
    if (!tame_row(p, a.xr, a.yr, a.wr, scale, begin, end) ||
        !tame_row(p, b.xr, b.yr, b.wr, scale, begin, end)) {
        return false;
    }
    const uint32_t c =
        nearest ? perspective_pack_columns<true>(p, a, b, max_x, max_y, begin, end, out)
                : perspective_pack_columns<false>(p, a, b, max_x, max_y, begin, end, out);
    return perspective_pack_scalar(p, ya, yb, nearest, max_x, max_y, c, end, out);
}

// |v| < 2^31: the truncation fits in s32 (NaN is outside).
inline i32v splittable(f32v v) noexcept {
    return (v < 2147483648.0f) & (v > -2147483648.0f);
}

// Integer part toward zero and the fraction (v - integer) x 256 rounded half
// up, with the carry of a fraction of 256. The rounding of the reference is
// taken in double; here it is exact in single precision: f + 0.5 truncates
// to t + 1 when the part of f beyond its truncation t is at least 0.5, or,
// for negative t, above -0.5.
inline void split(f32v v, i32v *integer, i32v *fraction) noexcept {
    i32v i = __builtin_convertvector(v, i32v);
    const f32v f = (v - __builtin_convertvector(i, f32v)) * 256.0f;
    const i32v t = __builtin_convertvector(f, i32v);
    const f32v d = f - __builtin_convertvector(t, f32v);
    i32v q = t - ((d >= 0.5f) | ((t < 0) & (d > -0.5f)));
    const i32v carry = q == 256;
    *fraction = sel(carry, i32v{}, q) & 0xFF;
    *integer = i - carry;
}

inline Points float_points(f32v x, f32v y, float max_x, float max_y) noexcept {
    i32v ix, fx, iy, fy;
    split(x, &ix, &fx);
    split(y, &iy, &fy);
    const i32v ok = (x >= 0.0f) & (x <= max_x) & (y >= 0.0f) & (y <= max_y);
    const i32v two = i32v{} + 2;
    return {reinterpret_cast<u32v>(sel(ok, ix, two)), reinterpret_cast<u32v>(sel(ok, iy, two)),
            reinterpret_cast<u32v>(fx), reinterpret_cast<u32v>(fy), reinterpret_cast<u32v>(ok)};
}

// 0 <= v < 2^23 (as most map coordinates are) in every lane of the four:
// their bits, or-ed, stay below those of 2^23 (a negative sign bit or a
// large exponent shows; an or-ed exponent may also exceed it for plain
// values, which then merely take the general path).
inline bool all_plain(f32v a, f32v b, f32v c, f32v d) noexcept {
    const u32v bits = reinterpret_cast<u32v>(a) | reinterpret_cast<u32v>(b) |
                      reinterpret_cast<u32v>(c) | reinterpret_cast<u32v>(d);
    return all_set(bits < 0x4B000000u);
}

// For such v the split is one rounding of v x 256 (exact), halves up:
// R = 256 integer + fraction, the carry of a fraction of 256 included.
inline Points plain_points(f32v x, f32v y, float max_x, float max_y) noexcept {
    auto split_plain = [](f32v v) {
        const f32v w = v * 256.0f;
        const i32v t = __builtin_convertvector(w, i32v);
        return t - (w - __builtin_convertvector(t, f32v) >= 0.5f);
    };
    const i32v rx = split_plain(x), ry = split_plain(y);
    const i32v ok = (x <= max_x) & (y <= max_y);
    const i32v two = i32v{} + 2;
    return {reinterpret_cast<u32v>(sel(ok, rx >> 8, two)),
            reinterpret_cast<u32v>(sel(ok, ry >> 8, two)), reinterpret_cast<u32v>(rx & 0xFF),
            reinterpret_cast<u32v>(ry & 0xFF), reinterpret_cast<u32v>(ok)};
}

void float_row(const float *xa, const float *ya, const float *xb, const float *yb, float max_x,
               float max_y, uint32_t begin, uint32_t end, uint8_t *out) noexcept {
    uint32_t c = begin;
    for (; c + L <= end; c += L) {
        const f32v vxa = load<f32v>(xa + c), vya = load<f32v>(ya + c);
        const f32v vxb = load<f32v>(xb + c), vyb = load<f32v>(yb + c);
        if (all_plain(vxa, vya, vxb, vyb)) {
            put_entries(plain_points(vxa, vya, max_x, max_y), plain_points(vxb, vyb, max_x, max_y),
                        out + 12ull * c);
        } else if (all_set(splittable(vxa) & splittable(vya) & splittable(vxb) & splittable(vyb))) {
            put_entries(float_points(vxa, vya, max_x, max_y), float_points(vxb, vyb, max_x, max_y),
                        out + 12ull * c);
        } else {
            float_row_scalar(xa, ya, xb, yb, max_x, max_y, c, c + L, out);
        }
    }
    float_row_scalar(xa, ya, xb, yb, max_x, max_y, c, end, out);
}

}  // namespace

#define KALO_WARP_STR2(x) #x
#define KALO_WARP_STR(x) KALO_WARP_STR2(x)
#define KALO_WARP_CAT2(a, b) a##b
#define KALO_WARP_CAT(a, b) KALO_WARP_CAT2(a, b)

const Kernels *KALO_WARP_CAT(kernels_, KALO_WARP_ISA)() noexcept {
    static constexpr Kernels k{KALO_WARP_STR(KALO_WARP_ISA),
                               affine_row,
                               perspective_row,
                               pack_row,
                               float_row,
                               affine_pack,
                               perspective_pack};
    return &k;
}

}  // namespace vpc_warp
