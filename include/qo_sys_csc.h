/* System module: binding of two module channels in the driver, the driver
 * state dump, and the colour-space-conversion matrix of a VPC or VDEC
 * channel. */
#ifndef QO_SYS_CSC_H
#define QO_SYS_CSC_H

#include "qo_bind.h"
#include "qo_common.h"

QO_EXTERN_C_BEGIN

/* Kind of CSC matrix: six built-in conversions (WIDE: full range, NARROW:
 * studio range) and the caller's own coefficients. */
typedef enum csc_matrix {
    BT601_WIDE = 0,
    BT601_NARROW = 1,
    BT709_WIDE = 2,
    BT709_NARROW = 3,
    BT2020_WIDE = 4,
    BT2020_NARROW = 5,
    CSC_MATRIX_USER = 100,
} csc_matrix;

QO_STATIC_ASSERT(sizeof(csc_matrix) == 4, "csc_matrix is 32 bits");

/* Coefficients passed to the set call and returned by the read call:
 * [0..8] YUV-to-RGB matrix row by row, [9..11] its input offsets (subtracted
 * from Y, U, V before the matrix), [12..20] RGB-to-YUV matrix row by row,
 * [21..23] its output offsets (added after the matrix). */
#define QO_CSC_COEFFICIENT_NUM 24

/* Scale of the driver's fixed-point coefficients (2^24). */
extern const uint64_t csc_multiplication_coefficient;

/* Binds (unbinds) two module channels. VDEC channel numbers are the caller's
 * own; pairs whose source is ADEC go to the user-space bind table. */
uint32_t QoMpiSysBind(qo_mpp_chn *src_chn, qo_mpp_chn *dest_chn) QO_NOEXCEPT;
uint32_t QoMpiSysUnBind(qo_mpp_chn *src_chn, qo_mpp_chn *dest_chn) QO_NOEXCEPT;

/* Asks the driver to dump the state that `selector` names. */
uint32_t QoMpiSysDumpInfo(uint32_t selector) QO_NOEXCEPT;

/* mod_id is QO_ID_VPC or QO_ID_VDEC, chn the caller's channel (0..255) on
 * the calling thread's device. user_csc_coefficient (24 doubles) is read
 * only for CSC_MATRIX_USER. */
uint32_t QoMpiSysSetChnCscMatrix(uint32_t mod_id, uint32_t chn, uint32_t csc_matrix,
                                 const double *user_csc_coefficient) QO_NOEXCEPT;
/* csc_coefficient receives 24 doubles. */
uint32_t QoMpiSysGetChnCscMatrix(uint32_t mod_id, uint32_t chn, uint32_t *csc_matrix,
                                 double *csc_coefficient) QO_NOEXCEPT;

QO_EXTERN_C_END

#endif /* QO_SYS_CSC_H */
