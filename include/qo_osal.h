/* Thin wrappers over the operating system (osal_) and the SoC driver
 * library (drval_). */
#ifndef QO_OSAL_H
#define QO_OSAL_H

#include <pthread.h>

#include "qo_common.h"

QO_EXTERN_C_BEGIN

/* Handle of a heap-allocated pthread mutex; a null address means none. */
typedef struct osal_mutex_t {
    pthread_mutex_t *mutex;
} osal_mutex_t;

QO_STATIC_ASSERT(sizeof(osal_mutex_t) == 8, "osal_mutex_t size");

/* Wall clock: seconds and microseconds. */
typedef struct osal_time_of_day {
    int64_t sec;
    int64_t usec;
} osal_time_of_day;

/* Raw monotonic clock: seconds and nanoseconds. */
typedef struct osal_timespec {
    int64_t sec;
    int64_t nsec;
} osal_timespec;

QO_STATIC_ASSERT(sizeof(osal_time_of_day) == 16, "osal_time_of_day size");
QO_STATIC_ASSERT(sizeof(osal_timespec) == 16, "osal_timespec size");

void *osal_malloc_(uint64_t size, const char *caller) QO_NOEXCEPT;
void osal_free_(void *ptr, const char *caller) QO_NOEXCEPT;
int32_t osal_ioctl(int32_t fd, uint64_t request, uint64_t arg) QO_NOEXCEPT;
int32_t osal_open(const char *path, int32_t flags, uint32_t mode) QO_NOEXCEPT;
int32_t osal_close(int32_t fd) QO_NOEXCEPT;
int32_t osal_strcmp(const char *a, const char *b) QO_NOEXCEPT;
uint64_t osal_strnlen(const char *s, uint64_t max_len) QO_NOEXCEPT;
int32_t osal_get_pid(void) QO_NOEXCEPT;
/* With a null buffer the caller frees the returned text. */
char *osal_get_real_path(const char *path, char *resolved) QO_NOEXCEPT;
double osal_fabs(double value) QO_NOEXCEPT;

int32_t drval_hal_mem_alloc(void **ptr, uint64_t size, uint64_t flags) QO_NOEXCEPT;
int32_t drval_hal_mem_free(void *ptr) QO_NOEXCEPT;
int32_t drval_get_tgid(void) QO_NOEXCEPT;

int32_t osal_mutex_init(osal_mutex_t *handle) QO_NOEXCEPT;
int32_t osal_mutex_lock(osal_mutex_t *handle) QO_NOEXCEPT;
int32_t osal_mutex_unlock(osal_mutex_t *handle) QO_NOEXCEPT;
void osal_mutex_destroy(osal_mutex_t *handle) QO_NOEXCEPT;

int32_t osal_get_time_of_day(osal_time_of_day *record, void *tz) QO_NOEXCEPT;
int32_t osal_clock_gettime_monotonic_raw(osal_timespec *record) QO_NOEXCEPT;
uint64_t osal_asm_get_clock(void) QO_NOEXCEPT;

uint32_t drval_get_soc_type(void) QO_NOEXCEPT;

QO_EXTERN_C_END

#endif /* QO_OSAL_H */
