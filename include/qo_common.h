/* Common helpers for the public headers: C99-compatible. */
#ifndef QO_COMMON_H
#define QO_COMMON_H

#include <stddef.h>
#include <stdint.h>

/* Compile-time assertion that works in C++, C11 and plain C99. The C99 form
 * declares an array of negative size when the condition is false; repeated
 * declarations of the same extern array are legal, so it may appear any
 * number of times at file scope. */
#if defined(__cplusplus)
#define QO_STATIC_ASSERT(c, msg) static_assert((c), msg)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define QO_STATIC_ASSERT(c, msg) _Static_assert((c), msg)
#else
#define QO_STATIC_ASSERT(c, msg) extern char qo_static_assert_failed_[(c) ? 1 : -1]
#endif

#if defined(__cplusplus)
#define QO_EXTERN_C_BEGIN extern "C" {
#define QO_EXTERN_C_END }
#define QO_NOEXCEPT noexcept
#else
#define QO_EXTERN_C_BEGIN
#define QO_EXTERN_C_END
#define QO_NOEXCEPT
#endif

#endif /* QO_COMMON_H */
