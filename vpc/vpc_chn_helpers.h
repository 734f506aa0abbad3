// Steps of the channel road used by the round-view and warp operations,
// over the helpers the picture operations share.
#pragma once

#include <cstdint>

#include "osal/kalo_log.h"
#include "vpc/vpc_internal.h"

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
