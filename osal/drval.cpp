// Driver-library wrappers.
#include "orvel_hal.h"
#include "osal/kalo_internal.h"

// Passes calls on to the driver library and hands back its answers, unpacking only the SoC type.
// Two services are optional: with the symbol absent, the range query sets a flag and answers 0,
// while the copy answers -1.
KALO_EXPORT int32_t drval_hal_mem_alloc(void **ptr, uint64_t size, uint64_t flags) noexcept {
    return halMemAlloc(ptr, size, flags);
}

KALO_EXPORT int32_t drval_hal_mem_free(void *ptr) noexcept { return halMemFree(ptr); }

KALO_EXPORT int32_t drval_get_tgid(void) noexcept { return drvDeviceGetBareTgid(); }

KALO_EXPORT uint32_t drval_get_soc_type(void) noexcept {
    int64_t value = 0;
    if (halGetDeviceInfo(0, 0, 1, &value) != 0) {
        return 0xFFFFFFFFu;
    }
    // Bits 8..15 hold the type, so 0x5A5A0C33 gives 12; the result never exceeds 0xFF and cannot
    // equal the failure answer.
    return static_cast<uint32_t>((static_cast<uint64_t>(value) >> 8) & 0xFFu);
}

int32_t kalo_hal_mem_query(uint32_t phys_dev, uint64_t first, uint64_t last, bool *absent) noexcept {
    *absent = false;
    if (&halMemGetInfoEx == nullptr) {
        *absent = true;
        return 0;
    }
    // The record holds only this array's address, so the array must live until the call returns.
    uint64_t range[2] = {first, last};
    hal_mem_info info{};
    info.addr_info.addr = reinterpret_cast<uintptr_t>(range);
    info.addr_info.cnt = 2;
    info.query_arg = 8;
    info.query_rsv = 0;
    return halMemGetInfoEx(phys_dev, 5, &info);
}

int32_t kalo_hal_sdma_copy(uint64_t dst, uint64_t dst_max, uint64_t src, uint64_t count) noexcept {
    // The copy service is optional on some platforms; calling through a null
    // weak address would jump to 0.
    if (&halSdmaCopy == nullptr) {
        return -1;
    }
    return halSdmaCopy(dst, dst_max, src, count);
}
