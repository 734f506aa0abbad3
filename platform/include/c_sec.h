/* Bounds-checked memory and string functions (libc_sec.so). Each answers 0
 * on success and nonzero on failure (snprintf_s: the length, or -1). */
#ifndef KALO_PLATFORM_C_SEC_H
#define KALO_PLATFORM_C_SEC_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

int memcpy_s(void *dest, size_t dest_max, const void *src, size_t count);
int memset_s(void *dest, size_t dest_max, int c, size_t count);
int snprintf_s(char *dest, size_t dest_max, size_t count, const char *fmt, ...)
    __attribute__((format(printf, 4, 5)));
int strncpy_s(char *dest, size_t dest_max, const char *src, size_t count);

#ifdef __cplusplus
}
#endif

#endif
