// Plain forwarders to libc. They call the libc symbols by name, so whatever
// stands behind open/ioctl/close/realpath in the process sees every call.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "osal/kalo_internal.h"

// Hands each call to libc with arguments cast to its types and returns the result unchanged; a
// failing system call shows as -1 with the reason in errno, and no pointer is checked first.
KALO_EXPORT int32_t osal_ioctl(int32_t fd, uint64_t request, uint64_t arg) noexcept {
    return ioctl(fd, static_cast<unsigned long>(request), static_cast<uintptr_t>(arg));
}

KALO_EXPORT int32_t osal_open(const char *path, int32_t flags, uint32_t mode) noexcept {
    return open(path, flags, static_cast<mode_t>(mode));
}

KALO_EXPORT int32_t osal_close(int32_t fd) noexcept { return close(fd); }

KALO_EXPORT int32_t osal_strcmp(const char *a, const char *b) noexcept { return std::strcmp(a, b); }

// Without a terminator in the first max_len bytes, the answer is max_len.
KALO_EXPORT uint64_t osal_strnlen(const char *s, uint64_t max_len) noexcept {
    return strnlen(s, static_cast<std::size_t>(max_len));
}

KALO_EXPORT int32_t osal_get_pid(void) noexcept { return static_cast<int32_t>(getpid()); }

// With resolved null, realpath allocates the result and the caller must free it; otherwise the
// buffer needs PATH_MAX bytes.
KALO_EXPORT char *osal_get_real_path(const char *path, char *resolved) noexcept {
    return realpath(path, resolved);
}

KALO_EXPORT double osal_fabs(double value) noexcept { return std::fabs(value); }
