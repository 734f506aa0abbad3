// User-space bind table: senders and receivers registered by module id,
// bindings from a sender's channel to receivers' channels, and delivery of
// data items through the receivers' callbacks.
#include <pthread.h>

#include <cstdint>
#include <cstring>

#include "c_sec.h"
#include "osal/kalo_internal.h"
#include "osal/kalo_log.h"
#include "qo_bind.h"
#include "qo_errcode.h"

// Records of a step shared by several entry points carry the name of the
// entry point that runs it, as that entry point's own records do.
#define BIND_LOGE(fn, fmt, ...) \
    KALO_LOGE(KALO_TAG_FUNC ":%s [Line]:%d " fmt, (fn), __LINE__ __VA_OPT__(, ) __VA_ARGS__)
#define BIND_LOGW(fn, fmt, ...) \
    KALO_LOGW(KALO_TAG_FUNC ":%s [Line]:%d " fmt, (fn), __LINE__ __VA_OPT__(, ) __VA_ARGS__)
#define BIND_LOGI(fn, fmt, ...) \
    KALO_LOGI(KALO_TAG_FUNC ":%s [Line]:%d " fmt, (fn), __LINE__ __VA_OPT__(, ) __VA_ARGS__)

namespace {

// One destination in a sender channel's singly linked list. link_binding allocates it;
// unlink_binding or free_ctx frees it.
struct bind_node {
    qo_mpp_chn dest;
    bind_node *next;
};

// len is the number of nodes behind head. link_binding and unlink_binding change the two together,
// and mpi_sys_bind relies on len for its limit.
struct sender_chn {
    bind_node *head;
    uint32_t len;
};

// A receiver channel has at most one source. src is meaningful only while bound is not 0, because
// unbind clears the flag and leaves the old src in place.
struct receiver_chn {
    uint32_t bound;
    qo_mpp_chn src;
};

// Just one of the two channel arrays is allocated, according to the role. Its entries are
// addressed by dev_id * max_chn_cnt + chn_id, so the two limits must not change once the context
// is registered.
struct binder_ctx {
    uint32_t mod_id;
    uint32_t max_dev_cnt;
    uint32_t max_chn_cnt;
    notify_bind_list_cb_t notify;
    recv_data_cb_t recv;
    reset_chn_cb_t reset;
    sender_chn *send_chn;    // senders only
    receiver_chn *recv_chn;  // receivers only
};

// Per sender module: one send buffer per channel, created at its first bind.
struct send_list {
    // Number of slots in buf, not of buffers: a slot stays null until its channel is first bound.
    uint32_t count;
    bind_dest_list **buf;
};

// A static initialiser: re-initialising a mutex that may be in use is
// undefined, so mpi_sys_bind_init never does.
pthread_mutex_t bind_pthread_mutex = PTHREAD_MUTEX_INITIALIZER;
// Guards all the tables below. The mutex is not recursive, so code that runs under it, callbacks
// included, must not enter a function that takes it again.
constinit osal_mutex_t bind_lock{&bind_pthread_mutex};

// Indexed by module id; a null slot means that the module is not registered in that role. One
// module may appear in both arrays.
constinit binder_ctx *senders[QO_BIND_MAX_MOD] = {};
constinit binder_ctx *receivers[QO_BIND_MAX_MOD] = {};
constinit send_list send_lists[QO_BIND_MAX_MOD] = {};
// Scratch list for notify_binder, shared by all senders and so usable only under bind_lock.
constinit bind_dest_list notify_list = {};
constinit bool init_flag = false;

// Returns null when the allocation fails. No constructor runs, so T must be a type for which
// all-zero bytes are a valid empty state, as they are for the structs here.
template <typename T>
T *alloc_zeroed(std::size_t count) noexcept {
    void *p = kalo_alloc(sizeof(T) * count, "mpi_bind");
    if (p != nullptr) {
        std::memset(p, 0, sizeof(T) * count);
    }
    return static_cast<T *>(p);
}

bool same_chn(const qo_mpp_chn &a, const qo_mpp_chn &b) noexcept {
    return a.mod_id == b.mod_id && a.dev_id == b.dev_id && a.chn_id == b.chn_id;
}

// Cannot wrap: register_binder refuses a product above QO_BIND_MAX_CHN before it stores the two
// counts.
uint32_t channel_count(const binder_ctx *ctx) noexcept {
    return ctx->max_dev_cnt * ctx->max_chn_cnt;
}

// Accepts null, which lets wipe_tables pass each slot without looking. Nodes go first, since the
// array that holds their heads is freed right after. Receivers named in those nodes are not told
// and keep their bound flag.
void free_ctx(binder_ctx *ctx) noexcept {
    if (ctx == nullptr) {
        return;
    }
    if (ctx->send_chn != nullptr) {
        for (uint32_t i = 0; i < channel_count(ctx); ++i) {
            for (bind_node *n = ctx->send_chn[i].head; n != nullptr;) {
                // The successor is read before the node is freed; afterwards n->next would be
                // freed memory.
                bind_node *next = n->next;
                kalo_free(n);
                n = next;
            }
        }
    }
    kalo_free(ctx->send_chn);
    kalo_free(ctx->recv_chn);
    kalo_free(ctx);
}

// Frees the buffers, then their array, and resets the record to null and 0. A repeated call does
// nothing, and ensure_send_list sees that it must allocate anew.
void free_send_list(send_list *sl) noexcept {
    if (sl->buf != nullptr) {
        for (uint32_t i = 0; i < sl->count; ++i) {
            kalo_free(sl->buf[i]);
        }
        kalo_free(sl->buf);
    }
    *sl = send_list{};
}

// Makes the module's send-list array hold at least `count` slots, keeping
// the buffers it already has. Sets *created when it made a new array.
bool ensure_send_list(uint32_t mod_id, uint32_t count, bool *created) noexcept {
    send_list &sl = send_lists[mod_id];
    *created = false;
    if (sl.buf != nullptr && sl.count >= count) {
        return true;
    }
    // Grows into a fresh zeroed array, so the added slots read as "no buffer yet". If the
    // allocation fails, the old array is still in place and complete.
    auto **grown = alloc_zeroed<bind_dest_list *>(count);
    if (grown == nullptr) {
        return false;
    }
    if (sl.buf != nullptr) {
        // Only the pointers move; the buffers stay where they are. Growing from 4 to 8 slots
        // copies 4 pointers and leaves slots 4 to 7 null.
        std::memcpy(grown, sl.buf, sizeof(*grown) * sl.count);
        kalo_free(sl.buf);
    } else {
        *created = true;
    }
    sl.buf = grown;
    sl.count = count;
    return true;
}

// Checks an endpoint against the senders or the receivers.
uint32_t mpi_sys_check_bind_chn(const qo_mpp_chn *c, binder_ctx *const table[], binder_ctx **ctx,
                        uint32_t *index) noexcept {
    // The module id is an index into the table, so it has to be checked before the lookup below.
    if (c->mod_id >= QO_BIND_MAX_MOD) {
        KALO_LOGE_T(KALO_TAG_FUNC, "mod_id:%d is invalid !\n", static_cast<int32_t>(c->mod_id));
        return QO_ERR_SYS_ILLEGAL_PARAM;
    }
    binder_ctx *x = table[c->mod_id];
    if (x == nullptr) {
        KALO_LOGE_T(KALO_TAG_FUNC, "mod_id:%d(%s) is not supported !\n",
                    static_cast<int32_t>(c->mod_id), "");
        return QO_ERR_SYS_ILLEGAL_PARAM;
    }
    const auto dev = static_cast<int32_t>(c->dev_id);
    const auto chn = static_cast<int32_t>(c->chn_id);
    // Both limits are exclusive. Together they keep the index inside the channel array: with 2
    // devices of 32 channels, device 1 and channel 31 give 1 * 32 + 31 = 63, the last of 64
    // entries. Channel 32 of device 0 is refused, as it would land on channel 0 of device 1.
    if (dev < 0 || chn < 0 || c->dev_id >= x->max_dev_cnt || c->chn_id >= x->max_chn_cnt) {
        KALO_LOGE_T(KALO_TAG_FUNC, "bind dev or chn is invalid, dev:%d, chn:%d !\n", dev, chn);
        return QO_ERR_SYS_ILLEGAL_PARAM;
    }
    *ctx = x;
    *index = c->dev_id * x->max_chn_cnt + c->chn_id;
    return 0;
}

// Both endpoints of a bind or unbind, checked; the caller holds the lock.
struct bind_pair {
    binder_ctx *sctx;
    binder_ctx *rctx;
    uint32_t sidx;
    uint32_t ridx;
};

uint32_t check_bind_pair(const qo_mpp_chn *src, const qo_mpp_chn *dest, bind_pair *p) noexcept {
    // The source is looked up among the senders, the destination among the receivers. The first
    // failure is returned, and the destination is then not checked.
    const uint32_t r = mpi_sys_check_bind_chn(src, senders, &p->sctx, &p->sidx);
    return r != 0 ? r : mpi_sys_check_bind_chn(dest, receivers, &p->rctx, &p->ridx);
}

// What bind and unbind both do first: refuse null endpoints, take the bind
// lock, check both endpoints; then `body(pair, receiver entry)` runs under
// the same lock.
template <class F>
uint32_t on_bind_pair(const char *fn, const qo_mpp_chn *src, const qo_mpp_chn *dest,
                      F &&body) noexcept {
    if (src == nullptr || dest == nullptr) {
        BIND_LOGE(fn, "Null point \n");
        return QO_ERR_SYS_NULL_PTR;
    }
    // Held until body returns, so the contexts and the receiver entry in the pair cannot be freed
    // by an unregister while they are in use. The pointers must not be kept beyond that.
    KaloLock lock(&bind_lock);
    bind_pair p{};
    const uint32_t r = check_bind_pair(src, dest, &p);
    if (r != 0) {
        return r;
    }
    return body(p, &p.rctx->recv_chn[p.ridx]);
}

// The destinations of `src` in bind order; the caller holds the bind lock.
uint32_t mpi_sys_get_binder_by_src(const qo_mpp_chn *src, bind_dest_list *list) noexcept {
    if (src == nullptr || list == nullptr) {
        KALO_LOGE_T(KALO_TAG_FUNC, "Null point \n");
        return QO_ERR_SYS_NULL_PTR;
    }
    binder_ctx *ctx = nullptr;
    uint32_t idx = 0;
    const uint32_t r = mpi_sys_check_bind_chn(src, senders, &ctx, &idx);
    if (r != 0) {
        return r;
    }
    // The list is rewritten from the start, and entries beyond num keep their old content. A
    // channel without bindings gives num 0 and success.
    list->num = 0;
    for (const bind_node *n = ctx->send_chn[idx].head; n != nullptr; n = n->next) {
        // Keeps the write inside the fixed dest array. mpi_sys_bind already refuses a binding
        // beyond this number, so the test holds even if the two limits are changed apart.
        if (list->num >= QO_BIND_MAX_DEST) {
            KALO_LOGE_T(KALO_TAG_FUNC, "bind src(mod:%d,dev:%d,chn:%d) too many!\n",
                        static_cast<int32_t>(src->mod_id), static_cast<int32_t>(src->dev_id),
                        static_cast<int32_t>(src->chn_id));
            return QO_ERR_SYS_NOT_PERM;
        }
        list->dest[list->num++] = n->dest;
    }
    return 0;
}

// Tells a VI or VPSS sender its channel's new destinations, under the lock.
void notify_binder(const qo_mpp_chn *src, const binder_ctx *ctx) noexcept {
    if (src->mod_id != QO_ID_VI && src->mod_id != QO_ID_VPSS) {
        return;
    }
    // The record is reused by the next notification, so a callback must copy whatever it wants to
    // keep. After the last unbind it receives a list with num 0.
    std::memset(&notify_list, 0, sizeof(notify_list));
    if (mpi_sys_get_binder_by_src(src, &notify_list) == 0 && ctx->notify != nullptr) {
        (void)ctx->notify(src->dev_id, src->chn_id, &notify_list);
    }
}

void wipe_tables() noexcept {
    // The caller holds bind_lock. Each pointer is set to null after the free, so the slot reads as
    // unregistered and can be registered again.
    for (uint32_t m = 0; m < QO_BIND_MAX_MOD; ++m) {
        free_ctx(senders[m]);
        senders[m] = nullptr;
        free_ctx(receivers[m]);
        receivers[m] = nullptr;
        free_send_list(&send_lists[m]);
    }
}

uint32_t register_binder(binder_info *info, bool sender, const char *fn) noexcept {
    // A receiver is useless without its data callback, so that is required here. A sender's notify
    // callback may be null; notify_binder tests it before the call.
    if (info == nullptr || (!sender && info->cb.recv_data_cb == nullptr)) {
        BIND_LOGE(fn, "Null point \n");
        return QO_ERR_SYS_NULL_PTR;
    }
    if (info->mod_id >= QO_BIND_MAX_MOD) {
        return QO_ERR_SYS_ILLEGAL_PARAM;
    }
    KaloLock lock(&bind_lock);
    binder_ctx **slot = sender ? &senders[info->mod_id] : &receivers[info->mod_id];
    // A second registration is refused, not merged, because replacing the context would drop the
    // bindings that hang on it.
    if (*slot != nullptr) {
        BIND_LOGE(fn, "mod %d have register!\n", static_cast<int32_t>(info->mod_id));
        return QO_ERR_SYS_NOT_PERM;
    }
    // Multiplied in 64 bits so that large counts cannot wrap to a small one: 65536 * 65537 would
    // come out as 65536 in 32 bits, and the channel array would be far too short for the indexes
    // accepted later.
    const uint64_t count = static_cast<uint64_t>(info->max_dev_cnt) * info->max_chn_cnt;
    if (count < 1 || count > QO_BIND_MAX_CHN) {
        BIND_LOGE(fn, "max_dev_cnt or max_chn_cnt invalid!\n");
        return QO_ERR_SYS_ILLEGAL_PARAM;
    }
    auto *ctx = alloc_zeroed<binder_ctx>(1);
    if (ctx == nullptr) {
        return QO_ERR_SYS_NO_MEM;
    }
    if (sender) {
        ctx->send_chn = alloc_zeroed<sender_chn>(count);
    } else {
        ctx->recv_chn = alloc_zeroed<receiver_chn>(count);
    }
    // Only the array of the requested role was asked for, so both being null means that this one
    // allocation failed.
    if (ctx->send_chn == nullptr && ctx->recv_chn == nullptr) {
        BIND_LOGE(fn, "no memory for bind table!\n");
        kalo_free(ctx);
        return QO_ERR_SYS_NO_MEM;
    }
    bool created = false;
    if (sender && !ensure_send_list(info->mod_id, static_cast<uint32_t>(count), &created)) {
        BIND_LOGE(fn, "no memory for bind SRC!\n");
        // The counts in ctx are still 0 here, so free_ctx walks no channels and frees just the
        // array and the context.
        free_ctx(ctx);
        return QO_ERR_SYS_NO_MEM;
    }
    // The context is filled in completely before it is put into the slot; until then an error path
    // can drop it without touching the tables.
    ctx->mod_id = info->mod_id;
    ctx->max_dev_cnt = info->max_dev_cnt;
    ctx->max_chn_cnt = info->max_chn_cnt;
    if (sender) {
        ctx->notify = info->cb.notify_bind_list_cb;
    } else {
        ctx->recv = info->cb.recv_data_cb;
        ctx->reset = info->reset_chn_cb;
    }
    *slot = ctx;
    return 0;
}

// Unregistering a sender frees its bindings. Unregistering a receiver leaves its nodes in the
// senders' lists, and delivery then passes over them because receiver_callback finds no context.
uint32_t mpi_sys_unregister_binder(uint32_t mod_id, bool sender) noexcept {
    if (mod_id >= QO_BIND_MAX_MOD) {
        return QO_ERR_SYS_ILLEGAL_PARAM;
    }
    KaloLock lock(&bind_lock);
    binder_ctx **slot = sender ? &senders[mod_id] : &receivers[mod_id];
    if (*slot == nullptr) {
        KALO_LOGE_T(KALO_TAG_FUNC, "mod:%d have not register ! \n", static_cast<int32_t>(mod_id));
        return QO_ERR_SYS_NOT_PERM;
    }
    // The send-list array stays: its buffers outlive the registration.
    free_ctx(*slot);
    *slot = nullptr;
    return 0;
}

// Steps of a bind after both endpoints were checked; the caller holds the
// lock. A failure leaves the table as it was.
uint32_t link_binding(const qo_mpp_chn *src, const qo_mpp_chn *dest, binder_ctx *sctx,
                      uint32_t sidx, receiver_chn *rentry, const char *fn) noexcept {
    // Registration has already made the array, so it is missing here only after mpi_sys_bind_exit
    // freed it. The two created flags record what this call added, so that a failure removes that
    // and nothing older.
    bool created_array = false;
    if (!ensure_send_list(src->mod_id, channel_count(sctx), &created_array)) {
        BIND_LOGE(fn, "no memory for bind SRC!\n");
        return QO_ERR_SYS_NO_MEM;
    }
    send_list &sl = send_lists[src->mod_id];
    bool created_buf = false;
    // A buffer left by an earlier binding of this channel is used again; unbind does not free it.
    if (sl.buf[sidx] == nullptr) {
        sl.buf[sidx] = alloc_zeroed<bind_dest_list>(1);
        if (sl.buf[sidx] == nullptr) {
            BIND_LOGE(fn, "no memory for bind SRC!\n");
            if (created_array) {
                free_send_list(&sl);
            }
            return QO_ERR_SYS_NO_MEM;
        }
        created_buf = true;
    }
    // A new array holds no buffer but the one made here, so freeing the whole list undoes both
    // steps. With an older array only this channel's slot is cleared, because the other slots may
    // belong to bound channels.
    auto rollback = [&](uint32_t code) noexcept {
        if (created_array) {
            free_send_list(&sl);
        } else if (created_buf) {
            kalo_free(sl.buf[sidx]);
            sl.buf[sidx] = nullptr;
        }
        return code;
    };
    auto *node = alloc_zeroed<bind_node>(1);
    if (node == nullptr) {
        BIND_LOGE(fn, "BIND_MALLOC err!\n");
        return rollback(QO_ERR_SYS_NO_MEM);
    }
    qo_mpp_chn bound_src{};
    // Both copies are made into private memory first. If either fails, the node has not been
    // linked and the receiver entry has not been touched.
    if (memcpy_s(&node->dest, sizeof(node->dest), dest, sizeof(*dest)) != 0 ||
        memcpy_s(&bound_src, sizeof(bound_src), src, sizeof(*src)) != 0) {
        kalo_free(node);
        return rollback(QO_ERR_SYS_ILLEGAL_PARAM);
    }
    // From here on nothing can fail, so the receiver entry and the sender's list change together.
    rentry->src = bound_src;
    rentry->bound = 1;
    bind_node **tail = &sctx->send_chn[sidx].head;
    // Appends at the end, which keeps the list in bind order; delivery follows the same order. The
    // walk is bounded by the limit that mpi_sys_bind checks.
    while (*tail != nullptr) {
        tail = &(*tail)->next;
    }
    *tail = node;
    sctx->send_chn[sidx].len++;
    return 0;
}

// Removes the node of `dest` from the source channel's list.
bool unlink_binding(sender_chn *sc, const qo_mpp_chn *dest) noexcept {
    // p points at the link that leads to the node, either head or the next field of the node
    // before, so removing the first node needs no special case.
    for (bind_node **p = &sc->head; *p != nullptr; p = &(*p)->next) {
        if (same_chn((*p)->dest, *dest)) {
            bind_node *n = *p;
            *p = n->next;
            kalo_free(n);
            if (sc->len > 0) {
                sc->len--;
            }
            return true;
        }
    }
    return false;
}

// Fills the source channel's send buffer under the lock and hands back a
// copy, so the delivery reads a list that nobody can free or rewrite.
uint32_t snapshot_dests(const qo_mpp_chn *src, bind_dest_list *out, const char *fn) noexcept {
    KaloLock lock(&bind_lock);
    binder_ctx *ctx = nullptr;
    uint32_t idx = 0;
    // A source that fails the check is reported as not permitted, whatever the check itself
    // returned; its own record tells the cases apart.
    if (mpi_sys_check_bind_chn(src, senders, &ctx, &idx) != 0) {
        return QO_ERR_SYS_NOT_PERM;
    }
    const send_list &sl = send_lists[src->mod_id];
    // No buffer means no bind since the buffers were last freed. A channel that was bound and then
    // unbound still has one, passes here and yields num 0, which mpi_sys_bind_send_data refuses.
    if (sl.buf == nullptr || idx >= sl.count || sl.buf[idx] == nullptr) {
        BIND_LOGI(fn, "mod %d, dev %d, chn %d, have not bind !\n",
                    static_cast<int32_t>(src->mod_id), static_cast<int32_t>(src->dev_id),
                    static_cast<int32_t>(src->chn_id));
        return QO_ERR_SYS_NOT_PERM;
    }
    const uint32_t r = mpi_sys_get_binder_by_src(src, sl.buf[idx]);
    if (r != 0) {
        return r;
    }
    *out = *sl.buf[idx];
    return 0;
}

// The receiver's data callback for one destination, read under the lock.
recv_data_cb_t receiver_callback(const qo_mpp_chn &d, const char *fn) noexcept {
    // Taken anew for each destination, because a receiver may have been unregistered after the
    // snapshot was made. Such a destination gives null and is skipped by the caller.
    KaloLock lock(&bind_lock);
    if (d.mod_id >= QO_BIND_MAX_MOD) {
        return nullptr;
    }
    const binder_ctx *ctx = receivers[d.mod_id];
    if (ctx == nullptr) {
        BIND_LOGW(fn, "mod %d have not register!\n", static_cast<int32_t>(d.mod_id));
        return nullptr;
    }
    return ctx->recv;
}

}  // namespace

KALO_EXPORT uint32_t mpi_sys_bind_init() noexcept {
    KaloLock lock(&bind_lock);
    if (init_flag) {
        KALO_LOGW_T(KALO_TAG_FUNC, "mpi sys bind already initalized\n");
        return 0;
    }
    // The first call empties the tables, registrations included, so modules must register after
    // it. Later calls return above and leave existing bindings alone.
    init_flag = true;
    wipe_tables();
    return 0;
}

KALO_EXPORT void mpi_sys_bind_exit() noexcept {
    KaloLock lock(&bind_lock);
    // Frees the send buffers only. Registrations, bindings and init_flag stay, so a later
    // mpi_sys_bind_init does not wipe the tables; the next bind allocates the array again.
    for (auto &sl : send_lists) {
        free_send_list(&sl);
    }
}

KALO_EXPORT uint32_t mpi_sys_bind_register_sender(binder_info *info) noexcept {
    return register_binder(info, true, __func__);
}

KALO_EXPORT uint32_t mpi_sys_bind_register_receiver(binder_info *info) noexcept {
    return register_binder(info, false, __func__);
}

KALO_EXPORT uint32_t mpi_sys_bind_unregister_sender(uint32_t mod_id) noexcept {
    return mpi_sys_unregister_binder(mod_id, true);
}

KALO_EXPORT uint32_t mpi_sys_bind_unregister_receiver(uint32_t mod_id) noexcept {
    return mpi_sys_unregister_binder(mod_id, false);
}

KALO_EXPORT uint32_t mpi_sys_bind(qo_mpp_chn *src, qo_mpp_chn *dest) noexcept {
    const char *fn = __func__;
    return on_bind_pair(fn, src, dest, [&](const bind_pair &p, receiver_chn *rentry) noexcept {
        binder_ctx *sctx = p.sctx;
        const uint32_t sidx = p.sidx;
        // Binding the same pair twice ends here too: the receiver entry is already taken, even if
        // by this very source.
        if (rentry->bound != 0) {
            BIND_LOGE(fn, "dest have bind src:(%s,%d,%d)!\n", "",
                        static_cast<int32_t>(rentry->src.dev_id),
                        static_cast<int32_t>(rentry->src.chn_id));
            return QO_ERR_SYS_NOT_PERM;
        }
        if (sctx->send_chn[sidx].len >= QO_BIND_MAX_DEST) {
            BIND_LOGE(fn, "src bind max(%d)!\n",
                        static_cast<int32_t>(sctx->send_chn[sidx].len));
            return QO_ERR_SYS_NOT_PERM;
        }
        const uint32_t r = link_binding(src, dest, sctx, sidx, rentry, fn);
        if (r != 0) {
            return r;
        }
        // Sent after the new node is linked, so the sender's callback sees the new destination in
        // its list. It runs under bind_lock and must not bind, unbind or send.
        notify_binder(src, sctx);
        return 0u;
    });
}

KALO_EXPORT uint32_t mpi_sys_unbind(qo_mpp_chn *src, qo_mpp_chn *dest) noexcept {
    const char *fn = __func__;
    return on_bind_pair(fn, src, dest, [&](const bind_pair &p, receiver_chn *rentry) noexcept {
        binder_ctx *sctx = p.sctx;
        binder_ctx *rctx = p.rctx;
        // Unbinding a free receiver counts as success, so the call can be repeated.
        if (rentry->bound == 0) {
            return 0u;
        }
        // Without this test a caller naming the wrong source would release a receiver that belongs
        // to another sender.
        if (!same_chn(rentry->src, *src)) {
            BIND_LOGE(fn, "src and dest is not binded!\n");
            return QO_ERR_SYS_ILLEGAL_PARAM;
        }
        const bool found = unlink_binding(&sctx->send_chn[p.sidx], dest);
        // Cleared even when no node was found. That happens when the sender was unregistered,
        // which freed its nodes, and registered again; the receiver would otherwise stay taken and
        // refuse each new bind.
        rentry->bound = 0;
        if (!found) {
            return QO_ERR_SYS_NOT_PERM;
        }
        notify_binder(src, sctx);
        // Only a VDEC source triggers the receiver's reset, and only after the binding is gone
        // from both sides. The callback runs under bind_lock, with the same restriction as the
        // notify callback.
        if (src->mod_id == QO_ID_VDEC && rctx->reset != nullptr) {
            (void)rctx->reset(dest->dev_id, dest->chn_id, 0);
        }
        return 0u;
    });
}

KALO_EXPORT uint32_t mpi_sys_get_bind_by_dest(qo_mpp_chn *dest, qo_mpp_chn *src) noexcept {
    if (src == nullptr || dest == nullptr) {
        KALO_LOGE_T(KALO_TAG_FUNC, "Null point \n");
        return QO_ERR_SYS_NULL_PTR;
    }
    KaloLock lock(&bind_lock);
    binder_ctx *rctx = nullptr;
    uint32_t ridx = 0;
    const uint32_t r = mpi_sys_check_bind_chn(dest, receivers, &rctx, &ridx);
    if (r != 0) {
        return r;
    }
    const receiver_chn &e = rctx->recv_chn[ridx];
    // An unbound entry may still hold its former source, so the flag has to be tested before src
    // is copied out.
    if (e.bound == 0) {
        KALO_LOGE_T(KALO_TAG_FUNC, "dest have not bind any src \n");
        return QO_ERR_SYS_ILLEGAL_PARAM;
    }
    if (memcpy_s(src, sizeof(*src), &e.src, sizeof(e.src)) != 0) {
        return QO_ERR_SYS_ILLEGAL_PARAM;
    }
    return 0;
}

KALO_EXPORT uint32_t mpi_sys_get_bind_by_src(qo_mpp_chn *src, bind_dest_list *list) noexcept {
    // The list is copied into the caller's memory under the lock, so later binds do not change it.
    // Null arguments are refused inside the helper.
    KaloLock lock(&bind_lock);
    return mpi_sys_get_binder_by_src(src, list);
}

KALO_EXPORT uint32_t mpi_sys_bind_send_data(qo_mpp_chn *src, uint32_t arg, uint32_t data_type,
                                            uint64_t data) noexcept {
    if (src == nullptr || data == 0) {
        KALO_LOGE_T(KALO_TAG_FUNC, "Null point \n");
        return QO_ERR_SYS_NULL_PTR;
    }
    if (src->mod_id >= QO_BIND_MAX_MOD || data_type > QO_BIND_MAX_DATA_TYPE) {
        return QO_ERR_SYS_ILLEGAL_PARAM;
    }
    // The driver ignores these fields; the caller's record is normalised too.
    if (src->mod_id == QO_ID_VDEC) {
        // The lookup that follows uses the changed record, so a VDEC source reaches the bindings
        // made with dev_id 0.
        src->dev_id = 0;
    }
    if (src->mod_id == QO_ID_VO) {
        src->chn_id = 0;
    }
    bind_dest_list dests;
    const uint32_t r = snapshot_dests(src, &dests, __func__);
    if (r != 0) {
        return r;
    }
    // Reached when the channel has a buffer but its last destination has been unbound.
    if (dests.num == 0) {
        KALO_LOGW_T(KALO_TAG_FUNC, "have not binder !\n");
        return QO_ERR_SYS_NOT_PERM;
    }
    uint32_t result = 0;
    // A failing receiver does not stop delivery to the ones after it. The result is the last
    // non-zero answer: answers 5, 0, 7 return 7, and 5, 0, 0 return 5. Skipped destinations do not
    // affect it, so 0 can also mean that no receiver was called.
    for (uint32_t i = 0; i < dests.num; ++i) {
        const qo_mpp_chn d = dests.dest[i];
        // Called without the lock, so a receiver may bind or send from inside.
        const recv_data_cb_t cb = receiver_callback(d, __func__);
        if (cb == nullptr) {
            continue;
        }
        const int32_t answer = cb(d.dev_id, d.chn_id, arg, data_type, data);
        if (answer != 0) {
            result = static_cast<uint32_t>(answer);
        }
    }
    return result;
}
