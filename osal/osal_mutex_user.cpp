// Heap-allocated pthread mutexes behind an 8-byte handle. Each mutex has a
// cache line of its own: the channel tables create theirs one after the
// other, and threads working on neighbouring channels must not contend for
// one line.
#include <pthread.h>

#include "osal/kalo_internal.h"
#include "osal/kalo_log.h"

KALO_EXPORT int32_t osal_mutex_init(osal_mutex_t *handle) noexcept {
    if (handle == nullptr) {
        KALO_LOGE_T(KALO_TAG_OSAL, "parameter invalid!");
        return -1;
    }
    auto *m = static_cast<pthread_mutex_t *>(kalo_alloc_line(sizeof(pthread_mutex_t), __func__));
    if (m == nullptr) {
        KALO_LOGE_T(KALO_TAG_OSAL, "malloc pthread_mutex_t error!");
        return -1;
    }
    if (pthread_mutex_init(m, nullptr) != 0) {
        kalo_free(m);
        return -1;
    }
    handle->mutex = m;
    return 0;
}

KALO_EXPORT int32_t osal_mutex_lock(osal_mutex_t *handle) noexcept {
    if (handle == nullptr) {
        KALO_LOGE_T(KALO_TAG_OSAL, "mutex can not be null");
        return -1;
    }
    if (handle->mutex == nullptr) {
        KALO_LOGE_T(KALO_TAG_OSAL, "lock fail, mutex->mutex is null!");
        return -1;
    }
    (void)pthread_mutex_lock(handle->mutex);
    return 0;
}

KALO_EXPORT int32_t osal_mutex_unlock(osal_mutex_t *handle) noexcept {
    if (handle == nullptr) {
        KALO_LOGE_T(KALO_TAG_OSAL, "mutex can not be null");
        return -1;
    }
    if (handle->mutex == nullptr) {
        KALO_LOGE_T(KALO_TAG_OSAL, "unlock fail, mutex->mutex is null!");
        return -1;
    }
    return pthread_mutex_unlock(handle->mutex);
}

KALO_EXPORT void osal_mutex_destroy(osal_mutex_t *handle) noexcept {
    if (handle == nullptr) {
        KALO_LOGE_T(KALO_TAG_OSAL, "mutex can not be null");
        return;
    }
    if (handle->mutex == nullptr) {
        return;
    }
    (void)pthread_mutex_destroy(handle->mutex);
    kalo_free(handle->mutex);
    handle->mutex = nullptr;
}
