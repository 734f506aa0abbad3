// Geometry of the affine and perspective warps: the forward transform from
// point pairs (Gaussian elimination with partial pivoting), its inverse, and
// the fixed-point maps of source positions per destination pixel.
#include <cfloat>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "osal/kalo_internal.h"
#include "osal/kalo_log.h"
#include "qo_errcode.h"
#include "qo_osal.h"
#include "qo_vpc_warp.h"
#include "vpc/vpc_chn_helpers.h"
#include "vpc/vpc_warp_rows.h"

namespace {

constexpr double kPivotEps = 100.0 * DBL_EPSILON;
using vpc_warp::kFixedShift;
using vpc_warp::kFracBits;
using vpc_warp::kFracMask;
using vpc_warp::kMaxCoord;
constexpr double kFixedScale = 1024.0;  // 1 << kFixedShift

// Elimination on an n x n row-major system, right-hand side in place.
template <int N>
int32_t lu_solve(double *a, double *b, double eps) noexcept {
    int32_t sign = 1;
    for (int i = 0; i < N; ++i) {
        int k = i;
        for (int j = i + 1; j < N; ++j) {
            if (std::fabs(a[j * N + i]) > std::fabs(a[k * N + i])) {
                k = j;
            }
        }
        if (std::fabs(a[k * N + i]) < eps) {
            return 0;
        }
        if (k != i) {
            for (int c = i; c < N; ++c) {
                std::swap(a[i * N + c], a[k * N + c]);
            }
            std::swap(b[i], b[k]);
            sign = -sign;
        }
        const double d = -1.0 / a[i * N + i];
        for (int j = i + 1; j < N; ++j) {
            const double alpha = a[j * N + i] * d;
            for (int c = i + 1; c < N; ++c) {
                a[j * N + c] += alpha * a[i * N + c];
            }
            b[j] += alpha * b[i];
        }
    }
    for (int i = N - 1; i >= 0; --i) {
        double s = b[i];
        for (int c = i + 1; c < N; ++c) {
            s -= a[i * N + c] * b[c];
        }
        b[i] = s / a[i * N + i];
    }
    return sign;
}

int32_t round_s32(double v) noexcept {
    return vpc_double_to_s32(v, true);
}

// A term of the affine map in 1/1024 pixel, saturated to the s32 range. A
// NaN term is far above any sum of saturated terms, so that a sum holding it
// is recognised and sent to the invalid side.
constexpr int64_t kNanTerm = int64_t{1} << 50;
constexpr int64_t kNanSum = int64_t{1} << 49;

int64_t affine_term(double v) noexcept {
    return std::isnan(v) ? kNanTerm : round_s32(v);
}

// The sums of saturated terms are taken in 64 bits, so they cannot wrap.
int16_t affine_coord(int64_t s) noexcept {
    return s >= kNanSum ? int16_t{kMaxCoord} : vpc_warp::clamp16(s >> kFixedShift);
}

int32_t affine_frac(int64_t s) noexcept {
    return s >= kNanSum ? kFracMask : static_cast<int32_t>((s >> kFracBits) & kFracMask);
}

template <int N>
void solve(double *a, const double *rhs, double *solution) noexcept {
    for (int i = 0; i < N; ++i) {
        solution[i] = rhs[i];
    }
    if (lu_solve<N>(a, solution, kPivotEps) == 0) {
        ZeroSolution(solution, N);
    }
}

}  // namespace

// Halves go away from zero when rounding. A NaN (from non-finite caller
// points or maps) gives 0 rather than an undefined conversion.
int32_t vpc_double_to_s32(double v, bool nearest) noexcept {
    if (std::isnan(v)) {
        return 0;
    }
    if (v >= 2147483647.0) {
        return INT32_MAX;
    }
    if (v <= -2147483648.0) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(nearest ? std::round(v) : std::trunc(v));
}

KALO_EXPORT void ZeroSolution(double *solution, uint32_t count) noexcept {
    for (uint32_t i = 0; i < count; ++i) {
        solution[i] = 0.0;
    }
}

KALO_EXPORT int32_t LuImplAffine(double a[36], double b[6], double eps) noexcept {
    return lu_solve<6>(a, b, eps);
}

KALO_EXPORT int32_t LuImplPerspective(double a[64], double b[8], double eps) noexcept {
    return lu_solve<8>(a, b, eps);
}

KALO_EXPORT void SolveAffine(double a[36], const double rhs[6], double solution[6]) noexcept {
    solve<6>(a, rhs, solution);
}

KALO_EXPORT void SolvePerspective(double a[64], const double rhs[8], double solution[8]) noexcept {
    solve<8>(a, rhs, solution);
}

KALO_EXPORT void GetAffineMatrix(const qo_warp_point_info *point, double matrix[6]) noexcept {
    double a[36] = {};
    double rhs[6] = {};
    for (int i = 0; i < 3; ++i) {
        const double x = point->src_point[i].x;
        const double y = point->src_point[i].y;
        double *r0 = &a[(2 * i) * 6];
        double *r1 = &a[(2 * i + 1) * 6];
        r0[0] = x;
        r0[1] = y;
        r0[2] = 1.0;
        r1[3] = x;
        r1[4] = y;
        r1[5] = 1.0;
        rhs[2 * i] = point->dest_point[i].x;
        rhs[2 * i + 1] = point->dest_point[i].y;
    }
    SolveAffine(a, rhs, matrix);
}

// The four products of each row are formed from the f32 coordinates in
// single precision, then widened.
KALO_EXPORT void GetPerspectiveMatrix(const qo_warp_point_info *point, double matrix[8]) noexcept {
    double a[64] = {};
    double rhs[8] = {};
    for (int i = 0; i < 4; ++i) {
        const float x = point->src_point[i].x;
        const float y = point->src_point[i].y;
        const float dx = point->dest_point[i].x;
        const float dy = point->dest_point[i].y;
        double *r0 = &a[i * 8];
        double *r1 = &a[(4 + i) * 8];
        r0[0] = x;
        r0[1] = y;
        r0[2] = 1.0;
        r0[6] = static_cast<double>(-x * dx);
        r0[7] = static_cast<double>(-y * dx);
        r1[3] = x;
        r1[4] = y;
        r1[5] = 1.0;
        r1[6] = static_cast<double>(-x * dy);
        r1[7] = static_cast<double>(-y * dy);
        rhs[i] = dx;
        rhs[4 + i] = dy;
    }
    SolvePerspective(a, rhs, matrix);
}

// A degenerate matrix yields the all-zero inverse.
KALO_EXPORT void InvertAffine(const double m[6], double inverse[6]) noexcept {
    double d = m[0] * m[4] - m[1] * m[3];
    d = std::fabs(d) > DBL_EPSILON ? 1.0 / d : 0.0;
    const double a11 = m[4] * d;
    const double a12 = -m[1] * d;
    const double a21 = -m[3] * d;
    const double a22 = m[0] * d;
    inverse[0] = a11;
    inverse[1] = a12;
    inverse[2] = -a11 * m[2] - a12 * m[5];
    inverse[3] = a21;
    inverse[4] = a22;
    inverse[5] = -a21 * m[2] - a22 * m[5];
}

// Writes nothing for a singular matrix; the caller has zeroed the inverse.
KALO_EXPORT void InvertPerspective(const double m[9], double inverse[9]) noexcept {
    const double c0 = m[4] * m[8] - m[5] * m[7];
    const double c1 = m[3] * m[8] - m[5] * m[6];
    const double c2 = m[3] * m[7] - m[4] * m[6];
    const double det = m[0] * c0 - m[1] * c1 + m[2] * c2;
    if (!(std::fabs(det) > DBL_EPSILON)) {
        return;
    }
    const double r = 1.0 / det;
    inverse[0] = c0 * r;
    inverse[1] = (m[2] * m[7] - m[1] * m[8]) * r;
    inverse[2] = (m[1] * m[5] - m[2] * m[4]) * r;
    inverse[3] = (m[5] * m[6] - m[3] * m[8]) * r;
    inverse[4] = (m[0] * m[8] - m[2] * m[6]) * r;
    inverse[5] = (m[2] * m[3] - m[0] * m[5]) * r;
    inverse[6] = c2 * r;
    inverse[7] = (m[1] * m[6] - m[0] * m[7]) * r;
    inverse[8] = (m[0] * m[4] - m[1] * m[3]) * r;
}

namespace vpc_warp {

uint32_t AffineMap::prepare(const double *inverse, uint32_t width, bool nearest_interp) noexcept {
    inv = inverse;
    w = width;
    nearest = nearest_interp;
    dx = static_cast<int32_t *>(osal_malloc_(2ull * sizeof(int32_t) * w, "CalcAffineMap"));
    if (dx == nullptr) {
        KALO_LOGE("malloc abDelta failed");
        return QO_ERR_VPC_NO_MEM;
    }
    dy = dx + w;
    columns_nan = false;
    dx_min = dy_min = INT32_MAX;
    dx_max = dy_max = INT32_MIN;
    for (uint32_t x = 0; x < w; ++x) {
        const double tx = inv[0] * x * kFixedScale;
        const double ty = x * inv[3] * kFixedScale;
        columns_nan = columns_nan || std::isnan(tx) || std::isnan(ty);
        dx[x] = round_s32(tx);
        dy[x] = round_s32(ty);
        dx_min = std::min(dx_min, dx[x]);
        dx_max = std::max(dx_max, dx[x]);
        dy_min = std::min(dy_min, dy[x]);
        dy_max = std::max(dy_max, dy[x]);
    }
    return 0;
}

AffineMap::~AffineMap() {
    osal_free_(dx, "CalcAffineMap");
}

namespace {

struct RowSums {
    int64_t x0, y0;
};

RowSums row_sums(const double *inv, uint32_t y, bool nearest) noexcept {
    const int64_t round_delta = nearest ? 512 : 16;
    return {affine_term((inv[1] * y + inv[2]) * kFixedScale) + round_delta,
            affine_term((inv[4] * y + inv[5]) * kFixedScale) + round_delta};
}

}  // namespace

bool AffineMap::sums(uint32_t y, int32_t *x0, int32_t *y0) const noexcept {
    const RowSums s = row_sums(inv, y, nearest);
    if (columns_nan || s.x0 + dx_min < INT32_MIN || s.x0 + dx_max > INT32_MAX ||
        s.y0 + dy_min < INT32_MIN || s.y0 + dy_max > INT32_MAX) {
        return false;
    }
    *x0 = static_cast<int32_t>(s.x0);
    *y0 = static_cast<int32_t>(s.y0);
    return true;
}

// Rows whose sums fit in 32 bits (every row of a usable warp) go through the
// row kernels; the others, and every row of a map with a NaN column term,
// take the sums in 64 bits here.
void AffineMap::row(uint32_t y, int16_t *map1, uint16_t *map2) const noexcept {
    int32_t sx0, sy0;
    if (sums(y, &sx0, &sy0)) {
        active_kernels().affine_row(sx0, sy0, dx, dy, 0, w, map1, map2);
        return;
    }
    const RowSums s = row_sums(inv, y, nearest);
    const int64_t x0 = s.x0, y0 = s.y0;
    for (uint32_t x = 0; x < w; ++x) {
        const int64_t sx = x0 + affine_term(inv[0] * x * kFixedScale);
        const int64_t sy = y0 + affine_term(x * inv[3] * kFixedScale);
        map1[2 * x] = affine_coord(sx);
        map1[2 * x + 1] = affine_coord(sy);
        if (map2 != nullptr) {
            map2[x] = static_cast<uint16_t>(affine_frac(sy) * 32 + affine_frac(sx));
        }
    }
}

}  // namespace vpc_warp

namespace {

// The maps a calculation writes: map1 always, map2 for bilinear.
bool maps_present(const map_para *map, bool nearest) noexcept {
    if (map == nullptr) {
        vpc_chn::null_arg("map_para");
        return false;
    }
    if (map->map1 == nullptr) {
        vpc_chn::null_arg("map_para->map1");
        return false;
    }
    if (!nearest && map->map2 == nullptr) {
        vpc_chn::null_arg("map_para->map2");
        return false;
    }
    return true;
}

}  // namespace

// Per pixel only two integer additions and shifts: the column terms are
// computed once per map, the row terms once per row (10-bit fixed point).
KALO_EXPORT uint32_t CalcAffineMap(const double inv[6], map_para *map,
                                   uint32_t interpolation) noexcept {
    const bool nearest = interpolation == 1;
    if (!maps_present(map, nearest)) {
        return QO_ERR_VPC_NULL_PTR;
    }
    vpc_warp::AffineMap affine;
    const uint32_t r = affine.prepare(inv, map->width, nearest);
    if (r != 0) {
        return r;
    }
    const uint64_t w = map->width;
    for (uint32_t y = 0; y < map->height; ++y) {
        affine.row(y, map->map1 + 2 * y * w, nearest ? nullptr : map->map2 + y * w);
    }
    return 0;
}

// One division per pixel.
KALO_EXPORT void CalcPerspectiveMap(const double p[9], map_para *map,
                                    uint32_t interpolation) noexcept {
    const bool nearest = interpolation == 1;
    if (!maps_present(map, nearest)) {
        return;
    }
    const uint64_t w = map->width;
    const vpc_warp::Kernels &k = vpc_warp::active_kernels();
    for (uint32_t y = 0; y < map->height; ++y) {
        k.perspective_row(p, y, 0, map->width, map->map1 + 2 * y * w,
                          nearest ? nullptr : map->map2 + y * w);
    }
}
