/* Warp geometry and look-up tables (chip types 2 and 3): point pairs, the
 * fixed-point maps of the geometry calculator, the hardware warp table with
 * its builders, and the warp remap with its channel workspace. C99-compatible. */
#ifndef QO_VPC_WARP_H
#define QO_VPC_WARP_H

#include "qo_common.h"
#include "qo_pic.h"
#include "qo_vpc.h"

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

/* ---- hardware warp table ---- */

/* One table entry: two source points A and B, each with a 14-bit integer x
 * and y, 8-bit fractions (1/256 pixel), a 3-bit picture index and a valid
 * bit, packed into three little-endian words. */
typedef struct vpc_hw_lut_entry {
    uint32_t w0;
    uint32_t w1;
    uint32_t w2;
} vpc_hw_lut_entry;

QO_STATIC_ASSERT(sizeof(vpc_hw_lut_entry) == 12, "vpc_hw_lut_entry size");

/* Staging record of one entry, packed by vpc_fill_hardware_lut. */
typedef struct vpc_lut_fill_info {
    uint16_t x_a;
    uint16_t y_a;
    uint8_t frac_x_a;
    uint8_t frac_y_a;
    uint16_t x_b;
    uint16_t y_b;
    uint8_t frac_x_b;
    uint8_t frac_y_b;
    uint8_t valid_a;
    uint8_t valid_b;
    uint8_t index_a;
    uint8_t index_b;
} vpc_lut_fill_info;

QO_STATIC_ASSERT(sizeof(vpc_lut_fill_info) == 16, "vpc_lut_fill_info size");

/* Float maps of source coordinates for qo_mpi_vpc_get_remap_lut_: map1 holds
 * x, map2 y, one f32 per destination pixel, row by row. */
typedef struct warp_map_para {
    uint64_t map1;
    uint64_t map2;
    uint32_t map_size; /* bytes of one map: width x height x 4 */
    uint32_t src_pic_width;
    uint32_t src_pic_height;
    uint32_t dest_pic_width;
    uint32_t dest_pic_height;
    uint8_t pad0[4];
    uint64_t reserved;
} warp_map_para;

QO_STATIC_ASSERT(sizeof(warp_map_para) == 48, "warp_map_para size");
QO_STATIC_ASSERT(offsetof(warp_map_para, map_size) == 0x10, "warp_map_para.map_size");
QO_STATIC_ASSERT(offsetof(warp_map_para, src_pic_width) == 0x14, "warp_map_para.src_pic_width");
QO_STATIC_ASSERT(offsetof(warp_map_para, dest_pic_height) == 0x20, "warp_map_para.dest_pic_height");
QO_STATIC_ASSERT(offsetof(warp_map_para, reserved) == 0x28, "warp_map_para.reserved");

uint32_t QoMpiVpcGetLutMemSize(uint32_t width, uint32_t height, uint32_t *lut_size) QO_NOEXCEPT;
uint32_t QoMpiVpcGetAffineLut(const qo_warp_point_info *point, uint32_t interpolation,
                              qo_remap_lut *remap_lut_info) QO_NOEXCEPT;
uint32_t QoMpiVpcGetPerspectiveLut(const qo_warp_point_info *point, uint32_t interpolation,
                                   qo_remap_lut *remap_lut_info) QO_NOEXCEPT;
uint32_t QoMpiVpcGetRemapLut(const warp_map_para *warp_map_para,
                             qo_remap_lut *remap_lut_info) QO_NOEXCEPT;

uint32_t qo_mpi_vpc_get_lut_mem_size_(uint32_t width, uint32_t height,
                                      uint32_t *lut_size) QO_NOEXCEPT;
uint32_t qo_mpi_vpc_get_affine_lut_(const qo_warp_point_info *point, uint32_t interpolation,
                                    qo_remap_lut *remap_lut_info) QO_NOEXCEPT;
uint32_t qo_mpi_vpc_get_perspective_lut_(const qo_warp_point_info *point, uint32_t interpolation,
                                         qo_remap_lut *remap_lut_info) QO_NOEXCEPT;
uint32_t qo_mpi_vpc_get_remap_lut_(const warp_map_para *warp_map_para,
                                   qo_remap_lut *remap_lut_info) QO_NOEXCEPT;

/* ---- warp remap and channel workspace ---- */

#define VPC_WORKSPACE_FUNC_REMAP 0u

/* Largest sizes that warp remaps on a channel will use. */
typedef struct workspace_param {
    uint32_t func; /* VPC_WORKSPACE_FUNC_REMAP */
    uint32_t max_src_pic_width;
    uint32_t max_src_pic_height;
    uint32_t max_dest_pic_width;
    uint32_t max_dest_pic_height;
    uint8_t pad0[4];
    uint64_t reserved;
} workspace_param;

QO_STATIC_ASSERT(sizeof(workspace_param) == 32, "workspace_param size");
QO_STATIC_ASSERT(offsetof(workspace_param, max_dest_pic_height) == 0x10,
                 "workspace.max_dest_pic_height");
QO_STATIC_ASSERT(offsetof(workspace_param, reserved) == 0x18, "workspace.reserved");

/* Driver record of VPC_IOC_SET_CHN_WORKSPACE. */
typedef struct vpc_workspace_record {
    uint32_t max_dest_pixels;
    uint32_t one;
    uint32_t max_src_pic_width;
    uint32_t max_src_pic_height;
    uint32_t max_dest_pic_width;
    uint32_t max_dest_pic_height;
} vpc_workspace_record;

QO_STATIC_ASSERT(sizeof(vpc_workspace_record) == VPC_WORKSPACE_RECORD_SIZE,
                 "vpc_workspace_record size");

typedef struct qo_warp_transform_config {
    uint32_t interpolation;
    uint32_t border_type;
    double scalar_value[4]; /* R, G, B, reserved */
} qo_warp_transform_config;

QO_STATIC_ASSERT(sizeof(qo_warp_transform_config) == 40, "qo_warp_transform_config size");

typedef struct warp_transform_param {
    qo_pic_info source_pic_info;
    qo_pic_info dest_pic_info;
    qo_warp_transform_config transform_config;
} warp_transform_param;

QO_STATIC_ASSERT(sizeof(warp_transform_param) == 104, "warp_transform_param size");
QO_STATIC_ASSERT(offsetof(warp_transform_param, dest_pic_info) == 0x20, "warp.dest_pic_info");
QO_STATIC_ASSERT(offsetof(warp_transform_param, transform_config) == 0x40, "warp.transform_config");

/* Driver record of VPC_IOC_WARP_REMAP. */
typedef struct vpc_warp_remap_cmd {
    uint32_t func_type; /* VPC_FUNC_WARP_REMAP */
    uint8_t reserved0[4];
    uint64_t task_id;
    int32_t milli_sec;
    uint8_t reserved1[4];
    uint64_t source_pic;
    uint64_t middle_pic;
    uint64_t dest_pic;
    uint32_t interpolation;
    uint32_t border_type;
    uint32_t reserved2;
    uint8_t reserved3[4];
    uint64_t remap_lut;
    uint64_t submit_time;
} vpc_warp_remap_cmd;

QO_STATIC_ASSERT(sizeof(vpc_warp_remap_cmd) == VPC_WARP_REMAP_RECORD_SIZE,
                 "vpc_warp_remap_cmd size");
QO_STATIC_ASSERT(offsetof(vpc_warp_remap_cmd, task_id) == 0x08, "warp_cmd.task_id");
QO_STATIC_ASSERT(offsetof(vpc_warp_remap_cmd, milli_sec) == 0x10, "warp_cmd.milli_sec");
QO_STATIC_ASSERT(offsetof(vpc_warp_remap_cmd, source_pic) == 0x18, "warp_cmd.source_pic");
QO_STATIC_ASSERT(offsetof(vpc_warp_remap_cmd, middle_pic) == 0x20, "warp_cmd.middle_pic");
QO_STATIC_ASSERT(offsetof(vpc_warp_remap_cmd, dest_pic) == 0x28, "warp_cmd.dest_pic");
QO_STATIC_ASSERT(offsetof(vpc_warp_remap_cmd, interpolation) == 0x30, "warp_cmd.interpolation");
QO_STATIC_ASSERT(offsetof(vpc_warp_remap_cmd, border_type) == 0x34, "warp_cmd.border_type");
QO_STATIC_ASSERT(offsetof(vpc_warp_remap_cmd, remap_lut) == 0x40, "warp_cmd.remap_lut");
QO_STATIC_ASSERT(offsetof(vpc_warp_remap_cmd, submit_time) == 0x48, "warp_cmd.submit_time");

uint32_t QoMpiSetChnWorkspace(uint32_t chn, const workspace_param *workspace_param,
                              uint32_t param_count) QO_NOEXCEPT;
uint32_t QoMpiVpcLutRemap(uint32_t chn, const warp_transform_param *warp_transform_param,
                          const qo_remap_lut *remap_lut_info, uint32_t *task_id,
                          int32_t milli_sec) QO_NOEXCEPT;
uint32_t qo_mpi_vpc_set_chn_workspace_(uint32_t chn, const workspace_param *workspace_param,
                                       uint32_t param_count) QO_NOEXCEPT;
uint32_t qo_mpi_vpc_warp_remap_(uint32_t chn, const warp_transform_param *warp_transform_param,
                                const qo_remap_lut *remap_lut_info, uint32_t *task_id,
                                int32_t milli_sec) QO_NOEXCEPT;

QO_EXTERN_C_END

#endif /* QO_VPC_WARP_H */
