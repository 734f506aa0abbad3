// Device memory through the driver library, and epoll wrappers with the
// library's own event record.
#include <errno.h>
#include <string.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "osal/kalo_internal.h"
#include "osal/kalo_log.h"
#include "qo_errcode.h"
#include "qo_osal.h"
#include "qo_sys.h"
#include "qo_sys_mem.h"

namespace {

constexpr uint64_t kMemFlags = 0x720C00u;
constexpr uint64_t kMemDevMask = 0x3FFu;
constexpr uint64_t kMemAlign = 32;
// Larger sizes wrap, or come within 32 bytes of wrapping, when rounded up
// and padded.
constexpr uint64_t kMaxMemSize = UINT64_MAX - 64;
constexpr int32_t kStackEvents = 128;
constexpr int32_t kMaxEvents = 0x7FFFFFF;
constexpr uint64_t kHeapBytesPerEvent = 16;
static_assert(sizeof(epoll_event) <= kHeapBytesPerEvent);

uint32_t epoll_ctl_errno_code(int err) noexcept {
    switch (err) {
        case ENOMEM:
            return QO_ERR_SYS_NO_MEM;
        case EEXIST:
            return QO_ERR_SYS_EXIST;
        case ENOENT:
            return QO_ERR_SYS_UNEXIST;
        default:
            return QO_ERR_SYS_ILLEGAL_PARAM;
    }
}

int linux_ctl_op(int32_t op) noexcept {
    switch (op) {
        case QO_KALO_EPOLL_CTL_ADD:
            return EPOLL_CTL_ADD;
        case QO_KALO_EPOLL_CTL_MOD:
            return EPOLL_CTL_MOD;
        default:
            return EPOLL_CTL_DEL;
    }
}

struct event_bit {
    uint32_t ours;
    uint32_t kernel;
};

// The edge-triggered bit comes last: it is a registration flag only, never
// reported back.
constexpr event_bit kEventBits[] = {
    {QO_KALO_EPOLL_IN, EPOLLIN}, {QO_KALO_EPOLL_OUT, EPOLLOUT}, {QO_KALO_EPOLL_ET, EPOLLET}};
constexpr std::size_t kReportedBits = 2;

uint32_t to_kernel_events(uint32_t ev) noexcept {
    uint32_t k = 0;
    for (const auto &b : kEventBits) {
        k |= (ev & b.ours) != 0 ? b.kernel : 0;
    }
    return k;
}

// Error and hang-up bits have no place in the library's record.
uint32_t from_kernel_events(uint32_t k) noexcept {
    uint32_t ev = 0;
    for (std::size_t i = 0; i < kReportedBits; ++i) {
        ev |= (k & kEventBits[i].kernel) != 0 ? kEventBits[i].ours : 0;
    }
    return ev;
}

// Milliseconds left until `deadline_ns`, rounded up, never negative.
int32_t remaining_ms(uint64_t deadline_ns) noexcept {
    const uint64_t now = osal_asm_get_clock();
    if (now >= deadline_ns) {
        return 0;
    }
    return static_cast<int32_t>((deadline_ns - now + 999999) / 1000000);
}

// A signal restarts the wait with the time that is left, so a periodic
// signal cannot keep a bounded wait from expiring.
int wait_restarting(int32_t epfd, epoll_event *buf, int32_t maxevents, int32_t timeout) noexcept {
    const uint64_t deadline =
        timeout > 0 ? osal_asm_get_clock() + static_cast<uint64_t>(timeout) * 1000000u : 0;
    int32_t t = timeout;
    for (;;) {
        const int n = epoll_wait(epfd, buf, maxevents, t);
        if (n >= 0 || errno != EINTR) {
            return n;
        }
        if (timeout > 0) {
            t = remaining_ms(deadline);
        }
    }
}

}  // namespace

KALO_EXPORT uint32_t QoMpiKaloMalloc(uint32_t /*devId*/, void **devPtr, uint64_t size) noexcept {
    if (devPtr == nullptr) {
        KALO_LOGE_T(KALO_TAG_SYS, "Error 0x%x: devPtr is nullptr\n", QO_ERR_SYS_NULL_PTR);
        return QO_ERR_SYS_NULL_PTR;
    }
    if (size == 0) {
        KALO_LOGE_T(KALO_TAG_SYS, "Error 0x%x: malloc size is 0\n", QO_ERR_SYS_ILLEGAL_PARAM);
        return QO_ERR_SYS_ILLEGAL_PARAM;
    }
    if (size > kMaxMemSize) {
        KALO_LOGE_T(KALO_TAG_SYS, "Error 0x%x: malloc size is too large\n",
                    QO_ERR_SYS_ILLEGAL_PARAM);
        return QO_ERR_SYS_ILLEGAL_PARAM;
    }
    uint32_t phys = 0;
    if (qo_mpi_sys_get_phy_device_id(&phys) != 0) {
        KALO_LOGE_T(KALO_TAG_SYS, "Get physical device id failed.\n");
        return QO_ERR_SYS_INTERNAL;
    }
    void *p = nullptr;
    const uint64_t padded = ((size + kMemAlign - 1) & ~(kMemAlign - 1)) + kMemAlign;
    const int32_t ret = drval_hal_mem_alloc(&p, padded, kMemFlags | (phys & kMemDevMask));
    if (ret != 0) {
        KALO_LOGE_T(KALO_TAG_SYS, "Error 0x%x: malloc devId %u memory failed ret=%d\n",
                    QO_ERR_SYS_NO_MEM, phys, ret);
        return QO_ERR_SYS_NO_MEM;
    }
    *devPtr = p;
    return 0;
}

KALO_EXPORT uint32_t QoMpiKaloFree(void *devPtr) noexcept {
    if (devPtr == nullptr) {
        KALO_LOGE_T(KALO_TAG_SYS, "Error 0x%x: devPtr is nullptr\n", QO_ERR_SYS_NULL_PTR);
        return QO_ERR_SYS_NULL_PTR;
    }
    const int32_t ret = drval_hal_mem_free(devPtr);
    if (ret != 0) {
        KALO_LOGE_T(KALO_TAG_SYS, "Error 0x%x: kalo free ptr failed, ret = %d",
                    QO_ERR_SYS_ILLEGAL_PARAM, ret);
        return QO_ERR_SYS_ILLEGAL_PARAM;
    }
    return 0;
}

namespace {

uint32_t qo_mpi_kalo_epoll_create(int32_t size, int32_t *epfd) noexcept {
    if (epfd == nullptr) {
        KALO_LOGE_T(KALO_TAG_SYS, "Error 0x%x: Null point \n", QO_ERR_SYS_NULL_PTR);
        return QO_ERR_SYS_NULL_PTR;
    }
    if (size < 1) {
        KALO_LOGE_T(KALO_TAG_SYS, "Error 0x%x: size must be positive value",
                    QO_ERR_SYS_ILLEGAL_PARAM);
        return QO_ERR_SYS_ILLEGAL_PARAM;
    }
    *epfd = epoll_create(size);
    if (*epfd < 0) {
        const int err = errno;
        const uint32_t r = err == EMFILE ? QO_ERR_SYS_TOO_MANY_FILES : QO_ERR_SYS_NO_MEM;
        KALO_LOGE_T(KALO_TAG_SYS, "Error 0x%x: epoll_create fail, errno: %d", r, err);
        return r;
    }
    return 0;
}

uint32_t qo_mpi_kalo_epoll_ctl(int32_t epfd, int32_t op, int32_t fd,
                               qo_kalo_epoll_event *event) noexcept {
    if (epfd < 0 || fd < 0) {
        KALO_LOGE_T(KALO_TAG_SYS, "Error 0x%x: epfd and fd must greater than or equal to 0",
                    QO_ERR_SYS_ILLEGAL_PARAM);
        return QO_ERR_SYS_ILLEGAL_PARAM;
    }
    if (op < QO_KALO_EPOLL_CTL_ADD || op > QO_KALO_EPOLL_CTL_DEL) {
        KALO_LOGE_T(KALO_TAG_SYS, "Error 0x%x: invalid kalo epoll ctl operation: %d",
                    QO_ERR_SYS_ILLEGAL_PARAM, op);
        return QO_ERR_SYS_ILLEGAL_PARAM;
    }
    epoll_event kev{};
    if (op != QO_KALO_EPOLL_CTL_DEL) {
        if (event == nullptr) {
            KALO_LOGE_T(KALO_TAG_SYS, "Error 0x%x: Null point \n", QO_ERR_SYS_NULL_PTR);
            return QO_ERR_SYS_NULL_PTR;
        }
        kev.events = to_kernel_events(event->events);
        kev.data.u64 = event->data;
    }
    if (epoll_ctl(epfd, linux_ctl_op(op), fd, &kev) < 0) {
        const int err = errno;
        const uint32_t r = epoll_ctl_errno_code(err);
        char buf[128];
        KALO_LOGE_T(KALO_TAG_SYS, "Error 0x%x: epoll_ctl fail, %s, errno: %d", r,
                    strerror_r(err, buf, sizeof(buf)), err);
        return r;
    }
    return 0;
}

uint32_t qo_mpi_kalo_epoll_wait(int32_t epfd, qo_kalo_epoll_event *events, int32_t maxevents,
                                int32_t timeout, int32_t *event_num) noexcept {
    if (epfd < 0) {
        KALO_LOGE_T(KALO_TAG_SYS, "Error 0x%x: epfd must greater than or equal to 0",
                    QO_ERR_SYS_ILLEGAL_PARAM);
        return QO_ERR_SYS_ILLEGAL_PARAM;
    }
    if (events == nullptr) {
        KALO_LOGE_T(KALO_TAG_SYS, "Error 0x%x: Null point \n", QO_ERR_SYS_NULL_PTR);
        return QO_ERR_SYS_NULL_PTR;
    }
    if (timeout < -1) {
        KALO_LOGE_T(KALO_TAG_SYS, "Error 0x%x: timeout must greater than or equal to -1",
                    QO_ERR_SYS_ILLEGAL_PARAM);
        return QO_ERR_SYS_ILLEGAL_PARAM;
    }
    if (event_num == nullptr) {
        KALO_LOGE_T(KALO_TAG_SYS, "Error 0x%x: Null point \n", QO_ERR_SYS_NULL_PTR);
        return QO_ERR_SYS_NULL_PTR;
    }
    if (maxevents < 1 || maxevents > kMaxEvents) {
        KALO_LOGE_T(KALO_TAG_SYS, "Error 0x%x: maxevents invalid, maxevents: %d",
                    QO_ERR_SYS_ILLEGAL_PARAM, maxevents);
        return QO_ERR_SYS_ILLEGAL_PARAM;
    }
    epoll_event stack_buf[kStackEvents];
    epoll_event *buf = stack_buf;
    void *heap = nullptr;
    if (maxevents > kStackEvents) {
        heap = osal_malloc_(kHeapBytesPerEvent * static_cast<uint64_t>(maxevents), __func__);
        if (heap == nullptr) {
            KALO_LOGE_T(KALO_TAG_SYS, "Error 0x%x: alloc event buffer fail, maxevents=%d",
                        QO_ERR_SYS_NO_MEM, maxevents);
            return QO_ERR_SYS_NO_MEM;
        }
        buf = static_cast<epoll_event *>(heap);
    }
    const int n = wait_restarting(epfd, buf, maxevents, timeout);
    for (int i = 0; i < n; ++i) {
        events[i].events = from_kernel_events(buf[i].events);
        events[i].data = buf[i].data.u64;
    }
    osal_free_(heap, __func__);
    if (n < 0) {
        *event_num = -1;
        return QO_ERR_SYS_ILLEGAL_PARAM;
    }
    *event_num = n;
    return 0;
}

uint32_t qo_mpi_kalo_epoll_close(int32_t epfd) noexcept {
    if (epfd < 0) {
        KALO_LOGE_T(KALO_TAG_SYS, "Error 0x%x: epfd must greater than or equal to 0",
                    QO_ERR_SYS_ILLEGAL_PARAM);
        return QO_ERR_SYS_ILLEGAL_PARAM;
    }
    (void)close(epfd);
    return 0;
}

}  // namespace

KALO_EXPORT uint32_t QoMpiSysCreateEpoll(int32_t size, int32_t *epfd) noexcept {
    return qo_mpi_kalo_epoll_create(size, epfd);
}

KALO_EXPORT uint32_t QoMpiSysCtlEpoll(int32_t epfd, int32_t op, int32_t fd,
                                      qo_kalo_epoll_event *event) noexcept {
    return qo_mpi_kalo_epoll_ctl(epfd, op, fd, event);
}

KALO_EXPORT uint32_t QoMpiSysWaitEpoll(int32_t epfd, qo_kalo_epoll_event *events, int32_t maxevents,
                                       int32_t timeout, int32_t *event_num) noexcept {
    return qo_mpi_kalo_epoll_wait(epfd, events, maxevents, timeout, event_num);
}

KALO_EXPORT uint32_t QoMpiSysCloseEpoll(int32_t epfd) noexcept {
    return qo_mpi_kalo_epoll_close(epfd);
}
