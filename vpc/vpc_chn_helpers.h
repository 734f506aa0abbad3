// Small steps of the channel road shared by the round-view and warp
// operations: translation with its log line, the "doesn't exist" refusal,
// and the stamped request of a driver record.
#pragma once

#include <cstdint>

#include "osal/kalo_log.h"
#include "qo_osal.h"
#include "qo_sys.h"
#include "vpc/vpc_internal.h"

namespace vpc_chn {

inline uint32_t device_of(uint32_t index) noexcept {
    return index / VPC_CHN_PER_DEVICE;
}

inline int32_t pid() noexcept {
    return static_cast<int32_t>(qo_mpi_sys_get_tgid());
}

inline uint32_t null_arg(const char *name) noexcept {
    KALO_LOGE("Error 0x%x: %s is nullptr \n", QO_ERR_VPC_NULL_PTR, name);
    return QO_ERR_VPC_NULL_PTR;
}

inline uint32_t translate(uint32_t chn, uint32_t *index) noexcept {
    *index = chn;
    const uint32_t r = trans_user_chn_id(index);
    if (r != 0) {
        KALO_LOGE("Error 0x%x: trans_user_chn_id failed\n", r);
    }
    return r;
}

// The created check with the message of the operations that say "doesn't".
inline uint32_t check_created(uint32_t index, uint32_t chn) noexcept {
    const uint32_t r = vpc_check_chn_created(index);
    if (r != 0) {
        KALO_LOGE("Error 0x%x: pid %d, device id %u, user chn id %d doesn't exist\n", r, pid(),
                  device_of(index), static_cast<int32_t>(chn));
    }
    return r;
}

// Stamps submit_time as the last write, sends the record and normalises the
// answer. A failed clock read stamps 0 and the request is still sent.
template <class Record>
uint32_t submit(uint32_t index, uint64_t request, Record *rec) noexcept {
    osal_timespec now{};
    (void)osal_clock_gettime_monotonic_raw(&now);
    rec->submit_time = vpc_timespec_to_us(now.sec, now.nsec);
    return vpc_finish_answer(index, vpc_ioctl(index, request, rec));
}

}  // namespace vpc_chn
