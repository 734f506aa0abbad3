// Driver records of the bind and CSC requests on /dev/sys.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qo_bind.h"

// Record of SYS_IOC_BIND and SYS_IOC_UNBIND.
struct bind_arg {
    qo_mpp_chn src_chn;
    qo_mpp_chn dest_chn;
};
static_assert(sizeof(bind_arg) == 24);
static_assert(offsetof(bind_arg, dest_chn) == 12);

// Record of SYS_IOC_SET_CSC_MATRIX and SYS_IOC_GET_CSC_MATRIX. The fixed-point
// fields hold 40-bit two's-complement values in their low bits.
struct sys_csc_matrix_arg {
    uint32_t mod;
    uint32_t kernel_chn;
    uint32_t kind;
    uint32_t reserved;
    int64_t yuv2rgb_matrix[9];
    int64_t yuv2rgb_bias[3];
    int64_t rgb2yuv_matrix[9];
    int64_t rgb2yuv_offset[3];
    double raw[24];
};
static_assert(sizeof(sys_csc_matrix_arg) == 400);
static_assert(offsetof(sys_csc_matrix_arg, kind) == 8);
static_assert(offsetof(sys_csc_matrix_arg, yuv2rgb_matrix) == 16);
static_assert(offsetof(sys_csc_matrix_arg, yuv2rgb_bias) == 88);
static_assert(offsetof(sys_csc_matrix_arg, rgb2yuv_matrix) == 112);
static_assert(offsetof(sys_csc_matrix_arg, rgb2yuv_offset) == 184);
static_assert(offsetof(sys_csc_matrix_arg, raw) == 208);

// 0 when (src, dest) is a pair the driver or the bind table can bind, else
// 0xA0028003 after its error record.
uint32_t mpi_sys_check_bind_scope(qo_mpp_chn *src, qo_mpp_chn *dest) noexcept;
