// The one heap allocator of the library.
#include <cstdlib>

#include "osal/kalo_internal.h"

// Defined only by the test simulator; on the target its address is null and
// the allocator is plain malloc.
extern "C" int kalo_sim_alloc_should_fail(std::size_t size, const char *caller)
    __attribute__((weak));

namespace {

bool refused(std::size_t size, const char *caller) noexcept {
    return &kalo_sim_alloc_should_fail != nullptr && kalo_sim_alloc_should_fail(size, caller) != 0;
}

}  // namespace

void *kalo_alloc(std::size_t size, const char *caller) noexcept {
    return refused(size, caller) ? nullptr : std::malloc(size);
}

void *kalo_alloc_line(std::size_t size, const char *caller) noexcept {
    if (refused(size, caller)) {
        return nullptr;
    }
    const std::size_t lines = size / kKaloCacheLine + (size % kKaloCacheLine != 0 ? 1 : 0);
    return std::aligned_alloc(kKaloCacheLine, (lines == 0 ? 1 : lines) * kKaloCacheLine);
}

void kalo_free(void *ptr) noexcept { std::free(ptr); }

KALO_EXPORT void *osal_malloc_(uint64_t size, const char *caller) noexcept {
    if (size > SIZE_MAX) {
        return nullptr;
    }
    return kalo_alloc(static_cast<std::size_t>(size), caller);
}

KALO_EXPORT void osal_free_(void *ptr, const char * /*caller*/) noexcept { kalo_free(ptr); }
