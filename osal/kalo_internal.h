// Hidden helpers shared by every module of the library.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qo_osal.h"

// Marks a function that the version script exports.
#define KALO_EXPORT extern "C" __attribute__((visibility("default")))

// Every library heap allocation goes through here, so tests can make the
// n-th one fail. On the target this is plain malloc/free.
void *kalo_alloc(std::size_t size, const char *caller) noexcept;
void kalo_free(void *ptr) noexcept;
// The same seam for a block of whole cache lines of its own (size rounded
// up); kalo_free releases it.
void *kalo_alloc_line(std::size_t size, const char *caller) noexcept;
constexpr std::size_t kKaloCacheLine = 64;

// Maps a driver answer into module `mod`'s range: 0 stays 0, a code that
// already carries 0xA0<mod>8 passes unchanged, anything else becomes the
// module's SYS_NOT_READY code.
constexpr uint32_t kalo_normalise(uint32_t mod, uint32_t r) noexcept {
    const uint32_t own = 0xA0000000u | (mod << 16) | 0x8000u;
    if (r == 0 || (r & 0xFFFFF000u) == own) {
        return r;
    }
    return own | 0x10u;
}

// Range query over device memory through the driver library's optional
// halMemGetInfoEx. When the service is absent, *absent is set and 0 answered.
int32_t kalo_hal_mem_query(uint32_t phys_dev, uint64_t first, uint64_t last, bool *absent) noexcept;

// Copy through the driver library's optional halSdmaCopy; -1 without calling
// when the service is absent.
int32_t kalo_hal_sdma_copy(uint64_t dst, uint64_t dst_max, uint64_t src, uint64_t count) noexcept;

// Holds an osal mutex for the lifetime of the scope.
class KaloLock {
public:
    explicit KaloLock(osal_mutex_t *m) noexcept : m_(m) { (void)osal_mutex_lock(m_); }
    ~KaloLock() { (void)osal_mutex_unlock(m_); }
    KaloLock(const KaloLock &) = delete;
    KaloLock &operator=(const KaloLock &) = delete;

private:
    osal_mutex_t *m_;
};
