// The process's one descriptor of /dev/vb: opened by the first call that
// needs the driver, closed by qo_mpi_vb_close_fd and qo_mpi_vb_exit.
#include <fcntl.h>
#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>

#include "osal/kalo_internal.h"
#include "osal/kalo_log.h"
#include "qo_errcode.h"
#include "qo_osal.h"
#include "qo_vb.h"
#include "sys/vb_internal.h"

namespace {

constexpr const char *kVbPath = "/dev/vb";

// Requests read the descriptor without the mutex, so it is a relaxed atomic.
constinit std::atomic<int32_t> vb_fd{-1};
pthread_mutex_t vb_fd_pthread_mutex = PTHREAD_MUTEX_INITIALIZER;
constinit osal_mutex_t vb_fd_mutex{&vb_fd_pthread_mutex};

}  // namespace

uint32_t vb_check_open() noexcept {
    char *path = osal_get_real_path(kVbPath, nullptr);
    if (path == nullptr) {
        KALO_LOGE_T(KALO_TAG_VB, "get real path fail!\n");
        return QO_ERR_VB_SYS_NOT_READY;
    }
    int32_t fd = -1;
    {
        KaloLock lock(&vb_fd_mutex);
        fd = vb_fd.load(std::memory_order_relaxed);
        if (fd < 0) {
            fd = osal_open(path, O_RDWR, 0);
            vb_fd.store(fd, std::memory_order_relaxed);
        }
    }
    std::free(path);
    if (fd < 0) {
        KALO_LOGE_T(KALO_TAG_VB, "open %s err\n", kVbPath);
        return QO_ERR_VB_SYS_NOT_READY;
    }
    return 0;
}

uint32_t vb_request(uint64_t request, const void *record) noexcept {
    return static_cast<uint32_t>(osal_ioctl(vb_fd.load(std::memory_order_relaxed), request,
                                            reinterpret_cast<uintptr_t>(record)));
}

KALO_EXPORT uint32_t qo_mpi_vb_close_fd() noexcept {
    int32_t answer = 0;
    {
        KaloLock lock(&vb_fd_mutex);
        const int32_t fd = vb_fd.load(std::memory_order_relaxed);
        if (fd >= 0) {
            answer = osal_close(fd);
            // A failed close still releases the descriptor number; keeping it
            // would send later requests to whatever file reuses it.
            vb_fd.store(-1, std::memory_order_relaxed);
        }
    }
    if (answer != 0) {
        KALO_LOGE_T(KALO_TAG_VB, "close vb fail");
        return static_cast<uint32_t>(answer);
    }
    return 0;
}
