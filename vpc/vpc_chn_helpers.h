// Helpers of the round-view and warp operations: steps of the channel road
// over the helpers the picture operations share, and a safe conversion.
#pragma once

#include <cstdint>

#include "osal/kalo_log.h"
#include "qo_vpc_warp.h"
#include "vpc/vpc_internal.h"

// A double to s32: saturated, NaN gives 0; rounded to nearest (halves away
// from zero) or truncated toward zero.
int32_t vpc_double_to_s32(double v, bool nearest) noexcept;

// Warp table internals, not exported; the split and the packer are shared
// with the round-view tables.
// Splits one coordinate pair into integers and 1/256 fractions.
void vpc_float_to_q8(float x, float y, uint32_t *int_x, uint32_t *frac_x, uint32_t *int_y,
                     uint32_t *frac_y) noexcept;
// Packs one entry at *cursor and advances the cursor by 12 bytes.
void vpc_fill_hardware_lut(const vpc_lut_fill_info *info, uint8_t **cursor) noexcept;
uint32_t MapToHardWareLut(const map_para *map, const qo_remap_lut *remap_lut_info) noexcept;
uint32_t SetAffineLut(const qo_warp_point_info *point, qo_remap_lut *remap_lut_info,
                      uint32_t interpolation) noexcept;
uint32_t SetPerspectiveLut(const qo_warp_point_info *point, qo_remap_lut *remap_lut_info,
                           uint32_t interpolation) noexcept;

namespace vpc_chn {

inline uint32_t null_arg(const char *name) noexcept {
    KALO_LOGE("Error 0x%x: %s is nullptr \n", QO_ERR_VPC_NULL_PTR, name);
    return QO_ERR_VPC_NULL_PTR;
}

inline uint32_t check_created(uint32_t index, uint32_t chn) noexcept {
    return vpc_op_check_created(index, chn, VpcUnexistText::doesnt_exist);
}

// Stamps submit_time as the last write, sends the record and normalises the
// answer.
template <class Record>
uint32_t submit(uint32_t index, uint64_t request, Record *rec) noexcept {
    rec->submit_time = vpc_submit_time_now();
    return vpc_finish_answer(index, vpc_ioctl(index, request, rec));
}

}  // namespace vpc_chn
