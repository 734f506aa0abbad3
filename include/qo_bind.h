/* Channel endpoints and the user-space bind table: modules outside the
 * library register as senders or receivers, bind a sender's channel to
 * receivers' channels and hand data items to every bound destination. */
#ifndef QO_BIND_H
#define QO_BIND_H

#include "qo_common.h"

QO_EXTERN_C_BEGIN

/* One channel of one module: mod_id is a qo_mod_id value. */
typedef struct qo_mpp_chn {
    uint32_t mod_id;
    uint32_t dev_id;
    uint32_t chn_id;
} qo_mpp_chn;

QO_STATIC_ASSERT(sizeof(qo_mpp_chn) == 12, "qo_mpp_chn size");
QO_STATIC_ASSERT(offsetof(qo_mpp_chn, mod_id) == 0, "qo_mpp_chn.mod_id");
QO_STATIC_ASSERT(offsetof(qo_mpp_chn, dev_id) == 4, "qo_mpp_chn.dev_id");
QO_STATIC_ASSERT(offsetof(qo_mpp_chn, chn_id) == 8, "qo_mpp_chn.chn_id");

#define QO_BIND_MAX_DEST 64
#define QO_BIND_MAX_MOD 256
#define QO_BIND_MAX_CHN 4096
#define QO_BIND_MAX_DATA_TYPE 9

/* The destinations of one source channel, in bind order. */
typedef struct bind_dest_list {
    uint32_t num;
    qo_mpp_chn dest[QO_BIND_MAX_DEST];
} bind_dest_list;

QO_STATIC_ASSERT(sizeof(bind_dest_list) == 772, "bind_dest_list size");
QO_STATIC_ASSERT(offsetof(bind_dest_list, dest) == 4, "bind_dest_list.dest");

/* Callbacks, called with the module's own device and channel numbers. The
 * answers of notify and reset are ignored; `list` lives only for the call. */
typedef int32_t (*notify_bind_list_cb_t)(uint32_t dev, uint32_t chn, bind_dest_list *list);
typedef int32_t (*recv_data_cb_t)(uint32_t dev, uint32_t chn, uint32_t arg, uint32_t data_type,
                                  uint64_t data);
typedef int32_t (*reset_chn_cb_t)(uint32_t dev, uint32_t chn, uint32_t zero);

/* Registration record. A sender fills cb.notify_bind_list_cb (may be null);
 * a receiver fills cb.recv_data_cb (required) and reset_chn_cb (may be null). */
typedef struct binder_info {
    uint32_t mod_id;
    uint32_t max_dev_cnt;
    uint32_t max_chn_cnt;
    uint32_t pad0;
    union {
        notify_bind_list_cb_t notify_bind_list_cb;
        recv_data_cb_t recv_data_cb;
    } cb;
    reset_chn_cb_t reset_chn_cb;
} binder_info;

QO_STATIC_ASSERT(sizeof(binder_info) == 32, "binder_info size");
QO_STATIC_ASSERT(offsetof(binder_info, mod_id) == 0, "binder_info.mod_id");
QO_STATIC_ASSERT(offsetof(binder_info, max_dev_cnt) == 4, "binder_info.max_dev_cnt");
QO_STATIC_ASSERT(offsetof(binder_info, max_chn_cnt) == 8, "binder_info.max_chn_cnt");
QO_STATIC_ASSERT(offsetof(binder_info, cb) == 16, "binder_info.cb");
QO_STATIC_ASSERT(offsetof(binder_info, reset_chn_cb) == 24, "binder_info.reset_chn_cb");

uint32_t mpi_sys_bind_init(void) QO_NOEXCEPT;
void mpi_sys_bind_exit(void) QO_NOEXCEPT;
uint32_t mpi_sys_bind_register_sender(binder_info *info) QO_NOEXCEPT;
uint32_t mpi_sys_bind_register_receiver(binder_info *info) QO_NOEXCEPT;
uint32_t mpi_sys_bind_unregister_sender(uint32_t mod_id) QO_NOEXCEPT;
uint32_t mpi_sys_bind_unregister_receiver(uint32_t mod_id) QO_NOEXCEPT;
uint32_t mpi_sys_bind(qo_mpp_chn *src, qo_mpp_chn *dest) QO_NOEXCEPT;
uint32_t mpi_sys_unbind(qo_mpp_chn *src, qo_mpp_chn *dest) QO_NOEXCEPT;
/* The source bound to `dest` is written to `src`. */
uint32_t mpi_sys_get_bind_by_dest(qo_mpp_chn *dest, qo_mpp_chn *src) QO_NOEXCEPT;
uint32_t mpi_sys_get_bind_by_src(qo_mpp_chn *src, bind_dest_list *list) QO_NOEXCEPT;
uint32_t mpi_sys_bind_send_data(qo_mpp_chn *src, uint32_t arg, uint32_t data_type,
                                uint64_t data) QO_NOEXCEPT;

QO_EXTERN_C_END

#endif /* QO_BIND_H */
