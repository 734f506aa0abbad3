// Channel-manager tables, the entry contract, kernel-id lookup, the bind
// endpoint transform and per-channel log suppression.
#include "sys/chn_mgr.h"

#include <array>
#include <atomic>
#include <cstdint>

#include "kalo_log_suppression.h"
#include "osal/kalo_internal.h"
#include "osal/kalo_log.h"
#include "qo_chn_mgr.h"
#include "qo_errcode.h"
#include "qo_sys.h"
#include "sys/sys_internal.h"

// The suppression service is optional: no required library supplies it.
#pragma weak mpi_kalo_log_suppression_init
#pragma weak mpi_kalo_log_suppression_update
#pragma weak mpi_kalo_log_suppression_exit

// Records of a helper carry the name of the exported function that runs it,
// as that function's own records do.
#define SYS_LOGE_AS(fn, fmt, ...) \
    KALO_LOGE(KALO_TAG_SYS ":%s [Line]:%d " fmt, (fn), __LINE__ __VA_OPT__(, ) __VA_ARGS__)

namespace {

// Value-initialisation alone would leave 0 in the kernel id, so the loop writes the invalid mark
// into each entry. Because the function is constexpr, constinit can place the finished tables in
// static storage, and no other constructor can see them half filled.
template <std::size_t N>
constexpr std::array<chn_mgr_entry, N> make_table() {
    std::array<chn_mgr_entry, N> t{};
    for (auto &e : t) {
        e.kernel_chn_id = CHN_MGR_INVALID_KERNEL_ID;
    }
    return t;
}

// Constant-initialised: the load-time constructor fills in the mutexes.
constinit std::array<chn_mgr_entry, CHN_MGR_PNGD_NUM> pngd_table = make_table<CHN_MGR_PNGD_NUM>();
constinit std::array<chn_mgr_entry, CHN_MGR_VENC_NUM> venc_table = make_table<CHN_MGR_VENC_NUM>();
constinit std::array<chn_mgr_entry, CHN_MGR_VDEC_NUM> vdec_table = make_table<CHN_MGR_VDEC_NUM>();
constinit std::array<chn_mgr_entry, CHN_MGR_VPC_NUM> vpc_table = make_table<CHN_MGR_VPC_NUM>();

// Set once any suppression handle exists; changed under sys_log_mutex.
constinit std::atomic<uint32_t> suppression_in_use{0};

constexpr uint32_t kSocSuppress2 = 2;
constexpr uint32_t kSocSuppress12 = 12;
// The answer of drval_get_soc_type() that both suppression functions treat as a failed query, not
// as a chip.
constexpr uint32_t kSocUnknown = 0xFFFFFFFFu;
// Inclusive limit: 255 passes the check in transform_endpoint, 256 is refused.
constexpr uint32_t kMaxUserChn = 255;

// is_need_print_log reads the handle without sys_log_mutex, so the load must be atomic. Relaxed
// order publishes the handle alone and says nothing about the other fields of the entry.
uint64_t load_handle(chn_mgr_entry *e) noexcept {
    return __atomic_load_n(&e->suppression_handle, __ATOMIC_RELAXED);
}

// Both callers hold sys_log_mutex, which keeps two writers from overwriting each other's handle.
void store_handle(chn_mgr_entry *e, uint64_t h) noexcept {
    __atomic_store_n(&e->suppression_handle, h, __ATOMIC_RELAXED);
}

bool soc_suppresses(uint32_t soc) noexcept {
    return soc == kSocSuppress2 || soc == kSocSuppress12;
}

// One try at creating the entry's suppression handle.
void create_suppression_handle(uint32_t mod_id, uint32_t index, const char *fn) noexcept {
    // The chip is queried before the mutex is taken, so a chip without suppression costs no
    // locking. Each early return leaves the handle at 0, which the caller reads as "print".
    const uint32_t soc = drval_get_soc_type();
    if (soc == kSocUnknown) {
        SYS_LOGE_AS(fn, "drv get soc type error.\n");
        return;
    }
    // A weak symbol that nothing defines has a null address, and calling it would jump to address
    // 0. The address test therefore has to come before the call below.
    if (!soc_suppresses(soc) || &mpi_kalo_log_suppression_init == nullptr) {
        return;
    }
    KaloLock lock(get_sys_log_mutex());
    chn_mgr_entry *e = get_chn_manager_by_mod(mod_id, index);
    // Second look, now under the mutex: another thread may have stored a handle since the caller
    // saw 0. Without it, two threads could both run init and one handle would be lost.
    if (e == nullptr || load_handle(e) != 0) {
        return;
    }
    uint64_t handle = 0;
    // On failure the entry keeps 0, so the next is_need_print_log for this channel tries again.
    if (mpi_kalo_log_suppression_init(&handle, mod_id, index) == 0) {
        store_handle(e, handle);
        suppression_in_use.store(1, std::memory_order_relaxed);
    }
}

template <std::size_t N>
void release_table(std::array<chn_mgr_entry, N> &table) noexcept {
    for (auto &e : table) {
        // The exit function is weak too. The caller has tested its address and holds sys_log_mutex
        // before coming here.
        mpi_kalo_log_suppression_exit(load_handle(&e));
        store_handle(&e, 0);
    }
}

// Kernel-id lookup of one VDEC endpoint on physical device `phys`.
uint32_t transform_endpoint(qo_mpp_chn *ep, uint32_t phys, const char *fn) noexcept {
    // chn_id is compared as unsigned, so one test covers both ends: -1 arrives as 4294967295 and
    // is refused. The record prints it signed.
    if (ep->chn_id > kMaxUserChn) {
        SYS_LOGE_AS(fn, "chn[%d] is invalid, it should be in [0, 255]!\n",
                    static_cast<int32_t>(ep->chn_id));
        return QO_ERR_SYS_ILLEGAL_PARAM;
    }
    uint32_t kernel_id = 0;
    const uint32_t r = qo_mpi_sys_get_kernel_chn_id(QO_ID_VDEC, phys, ep->chn_id, &kernel_id);
    if (r != 0) {
        SYS_LOGE_AS(fn, "qo_mpi_sys_get_kernel_chn_id fail");
        return r;
    }
    // The user channel number is overwritten in the caller's record. A second pass over the same
    // record would look the kernel id up as if it were a user channel.
    ep->chn_id = kernel_id;
    return 0;
}

}  // namespace

// ---- the entry contract ---------------------------------------------------

bool chn_mgr_reserve(chn_mgr_entry *e) noexcept {
    // Test and change share one critical section, so of two threads asking for the same entry just
    // one gets true.
    KaloLock lock(&e->mutex);
    if (e->state != CHN_STATE_FREE) {
        return false;
    }
    e->state = CHN_STATE_RESERVED;
    return true;
}

void chn_mgr_set_state(chn_mgr_entry *e, uint32_t state, uint32_t kernel_chn_id) noexcept {
    KaloLock lock(&e->mutex);
    // Id and state change under one lock. A reader in chn_mgr_get_created therefore cannot pair
    // CREATED with the id of an earlier channel.
    e->kernel_chn_id = kernel_chn_id;
    e->state = state;
}

bool chn_mgr_get_created(chn_mgr_entry *e, uint32_t *kernel_chn_id) noexcept {
    KaloLock lock(&e->mutex);
    if (e->state != CHN_STATE_CREATED) {
        return false;
    }
    if (kernel_chn_id != nullptr) {
        *kernel_chn_id = e->kernel_chn_id;
    }
    return true;
}

// The entry's current state is not examined, so call this only for an entry whose destroy request
// has just been answered.
bool chn_mgr_settle_destroy(chn_mgr_entry *e, uint32_t answer, uint32_t unexist) noexcept {
    if (answer != 0 && answer != unexist) {
        return false;
    }
    chn_mgr_set_state(e, CHN_STATE_FREE, CHN_MGR_INVALID_KERNEL_ID);
    return true;
}

bool chn_mgr_pick_free(chn_mgr_entry *table, uint32_t first, uint32_t count,
                       uint32_t *index) noexcept {
    // Counting by the distance i - first keeps the bound right even if first + count would wrap.
    // With first 64 and count 32 it tries 64 to 95; with count 0 it tries nothing. An entry taken
    // by another thread meanwhile is simply passed over.
    for (uint32_t i = first; i - first < count; ++i) {
        if (chn_mgr_reserve(&table[i])) {
            *index = i;
            return true;
        }
    }
    return false;
}

// ---- getters ----------------------------------------------------------------

KALO_EXPORT chn_mgr_entry *get_vpc_chn_manager(uint32_t index) noexcept {
    // The four getters by module do no range check: the index must already be below the size of
    // that table. Use get_chn_manager_by_mod for an index that has not been checked.
    return &vpc_table[index];
}
KALO_EXPORT chn_mgr_entry *get_vdec_chn_manager(uint32_t index) noexcept {
    return &vdec_table[index];
}
KALO_EXPORT chn_mgr_entry *get_venc_chn_manager(uint32_t index) noexcept {
    return &venc_table[index];
}
KALO_EXPORT chn_mgr_entry *get_pngd_chn_manager(uint32_t index) noexcept {
    return &pngd_table[index];
}

// Each module has its own table size, so the index is tested against the table it selects. Null
// stands for an unknown module as well as for an index out of range.
KALO_EXPORT chn_mgr_entry *get_chn_manager_by_mod(uint32_t mod_id, uint32_t index) noexcept {
    switch (mod_id) {
        case QO_ID_VPC:
            return index < CHN_MGR_VPC_NUM ? &vpc_table[index] : nullptr;
        case QO_ID_VDEC:
            return index < CHN_MGR_VDEC_NUM ? &vdec_table[index] : nullptr;
        case QO_ID_VENC:
            return index < CHN_MGR_VENC_NUM ? &venc_table[index] : nullptr;
        case QO_ID_PNGD:
            return index < CHN_MGR_PNGD_NUM ? &pngd_table[index] : nullptr;
        default:
            return nullptr;
    }
}

// ---- kernel channel lookup and endpoint transform ---------------------------

KALO_EXPORT uint32_t qo_mpi_sys_get_kernel_chn_id(uint32_t mod_id, uint32_t device, uint32_t chn,
                                                  uint32_t *kernel_chn_id) noexcept {
    uint64_t index = 0;
    uint32_t unexist = 0;
    const char *name = nullptr;
    if (mod_id == QO_ID_VPC) {
        // The tables are flat, one run of channels per device: with 32 channels per device, device
        // 2 and channel 5 give 2 * 32 + 5 = 69. The 64-bit product matters, since device
        // 0x08000000 times 32 would wrap to 0 in 32 bits and pass for a valid entry.
        index = static_cast<uint64_t>(device) * CHN_MGR_VPC_PER_DEV + chn;
        unexist = QO_ERR_VPC_UNEXIST;
        name = "VPC";
    } else if (mod_id == QO_ID_VDEC) {
        index = static_cast<uint64_t>(device) * CHN_MGR_VDEC_PER_DEV + chn;
        unexist = QO_ERR_VDEC_UNEXIST;
        name = "VDEC";
    } else {
        return QO_ERR_SYS_ILLEGAL_PARAM;
    }
    // A caller's index beyond the table would read outside it.
    chn_mgr_entry *e =
        index > UINT32_MAX ? nullptr : get_chn_manager_by_mod(mod_id, static_cast<uint32_t>(index));
    if (e == nullptr) {
        return QO_ERR_SYS_ILLEGAL_PARAM;
    }
    if (kernel_chn_id == nullptr) {
        KALO_LOGE_T(KALO_TAG_SYS, "Error 0x%x: Null point \n", QO_ERR_SYS_NULL_PTR);
        return QO_ERR_SYS_NULL_PTR;
    }
    // The output is written only for a created channel. A reserved entry, whose create has not
    // finished, gets the same answer as a free one.
    if (!chn_mgr_get_created(e, kernel_chn_id)) {
        KALO_LOGE_T(KALO_TAG_SYS, "Error 0x%x: Device %u, %s Chn %d is not created\n", unexist,
                    device, name, static_cast<int32_t>(chn));
        return unexist;
    }
    return 0;
}

KALO_EXPORT uint32_t qo_mpi_sys_transform_chn(qo_mpp_chn *src, qo_mpp_chn *dest) noexcept {
    if (src == nullptr || dest == nullptr) {
        KALO_LOGE_T(KALO_TAG_SYS, "Error 0x%x: Null point \n", QO_ERR_SYS_NULL_PTR);
        return QO_ERR_SYS_NULL_PTR;
    }
    // Pairs without a VDEC end leave here before the device lookup, so they succeed even when no
    // device id is known yet.
    if (src->mod_id != QO_ID_VDEC && dest->mod_id != QO_ID_VDEC) {
        return 0;
    }
    uint32_t phys = 0;
    const uint32_t r = qo_mpi_sys_get_phy_device_id(&phys);
    if (r != 0) {
        KALO_LOGE_T(KALO_TAG_SYS, "sys get device_id fail");
        return r;
    }
    for (qo_mpp_chn *ep : {src, dest}) {
        if (ep->mod_id != QO_ID_VDEC) {
            continue;
        }
        const uint32_t t = transform_endpoint(ep, phys, __func__);
        if (t != 0) {
            return t;
        }
    }
    return 0;
}

// ---- log suppression ----------------------------------------------------------

KALO_EXPORT uint32_t is_need_print_log(uint32_t mod_id, uint32_t index, uint32_t message_id,
                                       uint64_t value) noexcept {
    chn_mgr_entry *e = get_chn_manager_by_mod(mod_id, index);
    // Doubt is settled in favour of printing: an unknown channel, a missing service and a failed
    // update all return 1, so no record is lost through them.
    if (e == nullptr) {
        return 1;
    }
    if (load_handle(e) == 0) {
        create_suppression_handle(mod_id, index, __func__);
    }
    // Read again because the handle may have been created just above, by this thread or by another
    // one.
    const uint64_t handle = load_handle(e);
    if (handle == 0 || &mpi_kalo_log_suppression_update == nullptr) {
        return 1;
    }
    uint32_t count = 0;
    if (mpi_kalo_log_suppression_update(handle, message_id, value, &count) != 0) {
        return 1;
    }
    // The first, sixth, eleventh ... occurrence is written.
    return count % 5 == 1 ? 1 : 0;
}

KALO_EXPORT void uninit_all_log_suppression_handle() noexcept {
    const uint32_t soc = drval_get_soc_type();
    if (soc == kSocUnknown) {
        KALO_LOGE_T(KALO_TAG_SYS, "drv get soc type error.\n");
        return;
    }
    if (!soc_suppresses(soc) || &mpi_kalo_log_suppression_exit == nullptr) {
        return;
    }
    KaloLock lock(get_sys_log_mutex());
    // With no handle created since the last release, the exit function is not called at all. The
    // flag is read and cleared under the mutex that create_suppression_handle holds when it sets
    // it.
    if (suppression_in_use.load(std::memory_order_relaxed) == 0) {
        return;
    }
    release_table(vdec_table);
    release_table(venc_table);
    release_table(vpc_table);
    suppression_in_use.store(0, std::memory_order_relaxed);
}
