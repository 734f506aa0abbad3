// Row kernels of the warp tables: one destination row of the fixed-point
// maps (affine, perspective), one table row from two map rows, one table row
// from two rows of float maps. Each exists as a plain scalar loop, the
// reference, and as vector code chosen by the processor it runs on (SSE2,
// SSSE3 or AVX2 on x86-64, NEON on AArch64); tests hold every vector path to
// the scalar bytes. Built with KALO_WARP_SCALAR only the scalar loops exist.
//
// Every kernel works on the columns [begin, end) of its rows; row pointers
// point at column 0.
#pragma once

#include <cstdint>

namespace vpc_warp {

// The fixed-point formats of the maps: map1 holds s16 coordinates, map2 two
// 5-bit fractions (1/32 pixel); the affine map sums in 1/1024 pixel.
constexpr int16_t kMaxCoord = 32767;
constexpr int16_t kMinCoord = -32768;
constexpr int32_t kFixedShift = 10;
constexpr int32_t kFracBits = 5;
constexpr int32_t kFracMask = 31;

// One affine map row whose sums x0 + dx[c] and y0 + dy[c] fit in 32 bits.
// map2 is null for nearest interpolation.
using AffineRowFn = void (*)(int32_t x0, int32_t y0, const int32_t *dx, const int32_t *dy,
                             uint32_t begin, uint32_t end, int16_t *map1, uint16_t *map2);
// One perspective map row y of the inverse p; map2 is null for nearest.
using PerspectiveRowFn = void (*)(const double p[9], uint32_t y, uint32_t begin, uint32_t end,
                                  int16_t *map1, uint16_t *map2);
// One table row: point A from the map rows a, B from the map rows b (the
// same rows for an unpaired row). A null map2 means fractions 0.
using PackRowFn = void (*)(const int16_t *map1_a, const uint16_t *map2_a, const int16_t *map1_b,
                           const uint16_t *map2_b, uint32_t max_x, uint32_t max_y, uint32_t begin,
                           uint32_t end, uint8_t *out);
// One table row from float maps: A from (xa, ya), B from (xb, yb).
using FloatRowFn = void (*)(const float *xa, const float *ya, const float *xb, const float *yb,
                            float max_x, float max_y, uint32_t begin, uint32_t end, uint8_t *out);

// One table row straight from the geometry, without map rows in between:
// point A of destination row a, B of destination row b (the same row for
// an unpaired table row); nearest interpolation packs fractions 0.
// The affine form takes the row sums of both rows, which must fit in 32
// bits for every column, and the column terms.
using AffinePackFn = void (*)(int32_t xa, int32_t ya, int32_t xb, int32_t yb, const int32_t *dx,
                              const int32_t *dy, bool nearest, uint32_t max_x, uint32_t max_y,
                              uint32_t begin, uint32_t end, uint8_t *out);
// The perspective form returns false, having written nothing, for a row the
// kernel leaves to the map rows (one that needs the special cases).
using PerspectivePackFn = bool (*)(const double p[9], uint32_t ya, uint32_t yb, bool nearest,
                                   uint32_t max_x, uint32_t max_y, uint32_t begin, uint32_t end,
                                   uint8_t *out);

struct Kernels {
    const char *name;
    AffineRowFn affine_row;
    PerspectiveRowFn perspective_row;
    PackRowFn pack_row;
    FloatRowFn float_row;
    AffinePackFn affine_pack;
    PerspectivePackFn perspective_pack;
};

enum class Isa { scalar, sse2, ssse3, avx2, neon };

// The kernels of one instruction set, or null when they are not built or
// the processor lacks it.
const Kernels *kernels_for(Isa isa) noexcept;
// The kernels the builders use: the fastest this processor runs, unless
// use_kernels chose others (tests and benchmarks compare the paths).
const Kernels &active_kernels() noexcept;
// Null goes back to the fastest.
void use_kernels(const Kernels *k) noexcept;

// The scalar reference, also used for the columns a vector loop leaves over.
void affine_row_scalar(int32_t x0, int32_t y0, const int32_t *dx, const int32_t *dy, uint32_t begin,
                       uint32_t end, int16_t *map1, uint16_t *map2) noexcept;
void perspective_row_scalar(const double p[9], uint32_t y, uint32_t begin, uint32_t end,
                            int16_t *map1, uint16_t *map2) noexcept;
void pack_row_scalar(const int16_t *map1_a, const uint16_t *map2_a, const int16_t *map1_b,
                     const uint16_t *map2_b, uint32_t max_x, uint32_t max_y, uint32_t begin,
                     uint32_t end, uint8_t *out) noexcept;
void float_row_scalar(const float *xa, const float *ya, const float *xb, const float *yb,
                      float max_x, float max_y, uint32_t begin, uint32_t end,
                      uint8_t *out) noexcept;
// The map rows of a few columns at a time on the stack, packed from there.
void affine_pack_scalar(int32_t xa, int32_t ya, int32_t xb, int32_t yb, const int32_t *dx,
                        const int32_t *dy, bool nearest, uint32_t max_x, uint32_t max_y,
                        uint32_t begin, uint32_t end, uint8_t *out) noexcept;
bool perspective_pack_scalar(const double p[9], uint32_t ya, uint32_t yb, bool nearest,
                             uint32_t max_x, uint32_t max_y, uint32_t begin, uint32_t end,
                             uint8_t *out) noexcept;

// A map coordinate clamped to -32768..32767, shared with the calculator's
// general affine path.
int16_t clamp16(int64_t v) noexcept;
// A float coordinate into integer and 1/256 fraction.
void split_q8(float v, uint32_t *integer, uint32_t *fraction) noexcept;

// The column terms of one affine map (its scratch row, freed with the
// object) and the computation of its rows.
struct AffineMap {
    const double *inv = nullptr;
    uint32_t w = 0;
    bool nearest = false;
    bool columns_nan = false;
    int32_t *dx = nullptr;  // x terms, then y terms
    int32_t *dy = nullptr;
    int32_t dx_min = 0, dx_max = 0, dy_min = 0, dy_max = 0;

    AffineMap() = default;
    AffineMap(const AffineMap &) = delete;
    AffineMap &operator=(const AffineMap &) = delete;
    ~AffineMap();
    // Computes the column terms; fails only when the scratch row cannot be had.
    uint32_t prepare(const double *inverse, uint32_t width, bool nearest_interp) noexcept;
    // The row sums of destination row y, round_delta included; false when
    // a sum of the row does not fit in 32 bits.
    bool sums(uint32_t y, int32_t *x0, int32_t *y0) const noexcept;
    // Destination row y; map2 is null for nearest interpolation.
    void row(uint32_t y, int16_t *map1, uint16_t *map2) const noexcept;
};

const Kernels *kernels_sse2() noexcept;
const Kernels *kernels_ssse3() noexcept;
const Kernels *kernels_avx2() noexcept;
const Kernels *kernels_neon() noexcept;

}  // namespace vpc_warp
