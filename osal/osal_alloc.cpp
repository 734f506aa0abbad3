// The one heap allocator of the library.
#include <cstdlib>

#include "osal/kalo_internal.h"

// Defined only by the test simulator; on the target its address is null and
// the allocator is plain malloc.
extern "C" int kalo_sim_alloc_should_fail(std::size_t size, const char *caller)
    __attribute__((weak));

void *kalo_alloc(std::size_t size, const char *caller) noexcept {
    if (&kalo_sim_alloc_should_fail != nullptr && kalo_sim_alloc_should_fail(size, caller) != 0) {
        return nullptr;
    }
    return std::malloc(size);
}

void kalo_free(void *ptr) noexcept { std::free(ptr); }

KALO_EXPORT void *osal_malloc_(uint64_t size, const char *caller) noexcept {
    if (size > SIZE_MAX) {
        return nullptr;
    }
    return kalo_alloc(static_cast<std::size_t>(size), caller);
}

KALO_EXPORT void osal_free_(void *ptr, const char * /*caller*/) noexcept { kalo_free(ptr); }
