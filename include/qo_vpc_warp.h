/* Warp geometry and look-up tables (chip types 2 and 3): point pairs, the
 * fixed-point maps of the geometry calculator, the hardware warp table with
 * its builders, and the warp remap with its channel workspace. C99-compatible. */
#ifndef QO_VPC_WARP_H
#define QO_VPC_WARP_H

#include "qo_common.h"
#include "qo_pic.h"

QO_EXTERN_C_BEGIN

/* ---- geometry calculator ---- */

typedef struct qo_warp_point {
    float x;
    float y;
} qo_warp_point;

/* Point pairs: src_point[i] of the source moves to dest_point[i] of the
 * destination. An affine warp uses three pairs, a perspective warp four. */
typedef struct qo_warp_point_info {
    qo_warp_point src_point[4];
    uint32_t src_point_count;
    qo_warp_point dest_point[4];
    uint32_t dest_point_count;
} qo_warp_point_info;

QO_STATIC_ASSERT(sizeof(qo_warp_point_info) == 72, "qo_warp_point_info size");
QO_STATIC_ASSERT(offsetof(qo_warp_point_info, src_point_count) == 0x20, "point.src_point_count");
QO_STATIC_ASSERT(offsetof(qo_warp_point_info, dest_point) == 0x24, "point.dest_point");
QO_STATIC_ASSERT(offsetof(qo_warp_point_info, dest_point_count) == 0x44, "point.dest_point_count");

/* Fixed-point maps of one destination of width x height: map1 holds the
 * integer source x and y of every pixel (two s16, row by row), map2 the
 * 5-bit fractions as fy * 32 + fx (bilinear interpolation only). */
typedef struct map_para {
    uint32_t width;
    uint32_t height;
    uint32_t interpolation; /* 0 bilinear, 1 nearest */
    uint32_t reserved;
    int16_t *map1;
    uint16_t *map2;
} map_para;

/* Affine: six coefficients, X = m0 x + m1 y + m2, Y = m3 x + m4 y + m5.
 * Perspective: nine, row order, m8 = 1. The inverses map a destination pixel
 * back to its source position. */
void GetAffineMatrix(const qo_warp_point_info *point, double matrix[6]) QO_NOEXCEPT;
void SolveAffine(double a[36], const double rhs[6], double solution[6]) QO_NOEXCEPT;
int32_t LuImplAffine(double a[36], double b[6], double eps) QO_NOEXCEPT;
void GetPerspectiveMatrix(const qo_warp_point_info *point, double matrix[8]) QO_NOEXCEPT;
void SolvePerspective(double a[64], const double rhs[8], double solution[8]) QO_NOEXCEPT;
int32_t LuImplPerspective(double a[64], double b[8], double eps) QO_NOEXCEPT;
void ZeroSolution(double *solution, uint32_t count) QO_NOEXCEPT;
void InvertAffine(const double matrix[6], double inverse[6]) QO_NOEXCEPT;
void InvertPerspective(const double matrix[9], double inverse[9]) QO_NOEXCEPT;
uint32_t CalcAffineMap(const double inverse[6], map_para *map, uint32_t interpolation) QO_NOEXCEPT;
void CalcPerspectiveMap(const double inverse[9], map_para *map, uint32_t interpolation) QO_NOEXCEPT;

QO_EXTERN_C_END

#endif /* QO_VPC_WARP_H */
