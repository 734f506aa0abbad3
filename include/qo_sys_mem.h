/* Device memory on the calling thread's physical device, and event polling
 * on the channel descriptors that VDEC and VENC hand out. */
#ifndef QO_SYS_MEM_H
#define QO_SYS_MEM_H

#include "qo_common.h"

QO_EXTERN_C_BEGIN

#define QO_KALO_EPOLL_IN 0x1u
#define QO_KALO_EPOLL_OUT 0x2u
/* Edge-triggered; registration only. */
#define QO_KALO_EPOLL_ET 0x80000000u

#define QO_KALO_EPOLL_CTL_ADD 1
#define QO_KALO_EPOLL_CTL_MOD 2
#define QO_KALO_EPOLL_CTL_DEL 3

typedef struct qo_kalo_epoll_event {
    uint32_t events;
    uint32_t pad0;
    uint64_t data; /* the caller's value, handed back with each event */
} qo_kalo_epoll_event;

QO_STATIC_ASSERT(sizeof(qo_kalo_epoll_event) == 16, "qo_kalo_epoll_event size");
QO_STATIC_ASSERT(offsetof(qo_kalo_epoll_event, events) == 0, "qo_kalo_epoll_event.events");
QO_STATIC_ASSERT(offsetof(qo_kalo_epoll_event, data) == 8, "qo_kalo_epoll_event.data");

/* `devId` is not used: the memory lives on the calling thread's physical
 * device. */
uint32_t QoMpiKaloMalloc(uint32_t devId, void **devPtr, uint64_t size) QO_NOEXCEPT;
uint32_t QoMpiKaloFree(void *devPtr) QO_NOEXCEPT;

uint32_t QoMpiSysCreateEpoll(int32_t size, int32_t *epfd) QO_NOEXCEPT;
uint32_t QoMpiSysCtlEpoll(int32_t epfd, int32_t op, int32_t fd,
                          qo_kalo_epoll_event *event) QO_NOEXCEPT;
/* `timeout` in milliseconds: -1 waits without limit, 0 returns at once. */
uint32_t QoMpiSysWaitEpoll(int32_t epfd, qo_kalo_epoll_event *events, int32_t maxevents,
                           int32_t timeout, int32_t *event_num) QO_NOEXCEPT;
uint32_t QoMpiSysCloseEpoll(int32_t epfd) QO_NOEXCEPT;

QO_EXTERN_C_END

#endif /* QO_SYS_MEM_H */
