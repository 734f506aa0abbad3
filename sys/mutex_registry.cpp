// The mutexes that every module relies on, created when the library is
// loaded and destroyed when it is unloaded.
#include <atomic>
#include <cstdint>

#include "osal/kalo_internal.h"
#include "osal/kalo_log.h"
#include "qo_chn_mgr.h"
#include "qo_sys.h"
#include "sys/sys_internal.h"

// Every failure record of the registry is the load-time constructor's own,
// whichever of its steps found the failure.
#define REGISTRY_LOGE(fmt, ...)                                                                \
    KALO_LOGE(KALO_TAG_SYS ":%s [Line]:%d " fmt, "kalo_init_mutex_func",                       \
              __LINE__ __VA_OPT__(, ) __VA_ARGS__)

namespace {

// Constant-initialised, so no dynamic initialiser can run after the
// constructor and wipe a handle it created.
constinit osal_mutex_t pngd_mutex{nullptr};
// A null handle stands for a mutex that has not been created, which is the state the unload path
// skips.
constinit osal_mutex_t vdec_mutex{nullptr};
constinit osal_mutex_t venc_mutex{nullptr};
constinit osal_mutex_t vpc_mutex{nullptr};
constinit osal_mutex_t sys_fd_mutex{nullptr};
constinit osal_mutex_t sys_mem_mutex{nullptr};
constinit osal_mutex_t sys_log_mutex{nullptr};
// One mutex for each VPC channel index, kept here and not in the channel manager entries. The
// empty braces set every handle to null.
constinit osal_mutex_t vpc_roundview_mutex[CHN_MGR_VPC_NUM]{};

// Holds 1 unless the constructor meets a failure and stores 0. It covers the registry as a whole
// and does not tell which mutex is missing.
constinit std::atomic<uint32_t> mutex_init_flag{1};

// One step of the registry: the creator and the record of its failure.
bool create_single(int32_t (*init)(osal_mutex_t *), osal_mutex_t *m, const char *what) noexcept {
    // Creators return 0 on success. The text in `what` serves only the log record.
    if (init(m) == 0) {
        return true;
    }
    REGISTRY_LOGE("init %s failed.\n", what);
    return false;
}

bool create_module_and_sys_mutexes() noexcept {
    // The && chain stops at the first failure. If venc_mutex fails, pngd_mutex and vdec_mutex stay
    // created, while vpc_mutex and the three sys mutexes are never tried and keep null handles.
    return create_single(init_pngd_mutex, &pngd_mutex, "pngd_mutex") &&
           create_single(init_vdec_mutex, &vdec_mutex, "vdec_mutex") &&
           create_single(init_venc_mutex, &venc_mutex, "venc_mutex") &&
           create_single(init_vpc_mutex, &vpc_mutex, "vpc_mutex") &&
           create_single(init_sys_fd_mutex, &sys_fd_mutex, "sys_fd_mutex") &&
           create_single(init_sys_mem_mutex, &sys_mem_mutex, "sys_mem_mutex") &&
           create_single(init_sys_log_mutex, &sys_log_mutex, "sys_log_mutex");
}

bool create_entry_mutexes() noexcept {
    // These mutexes live inside the channel manager entries, so each getter must yield an entry
    // for every index below its count; the result is dereferenced at once.
    for (uint32_t i = 0; i < CHN_MGR_VPC_NUM; ++i) {
        if (init_vpc_chn_mgr_mutex(&get_vpc_chn_manager(i)->mutex) != 0) {
            REGISTRY_LOGE("init vpc_chn_mgr_mutex failed.chn:%u\n", i);
            return false;
        }
    }
    // Reached only when every VPC entry has its mutex. A failure here leaves those in place and
    // the VENC and PNGD entries untouched.
    for (uint32_t i = 0; i < CHN_MGR_VDEC_NUM; ++i) {
        if (init_vdec_chn_mgr_mutex(&get_vdec_chn_manager(i)->mutex) != 0) {
            REGISTRY_LOGE("init vdec_chn_mgr_mutex failed.\n");
            return false;
        }
    }
    for (uint32_t i = 0; i < CHN_MGR_VENC_NUM; ++i) {
        if (init_venc_chn_mgr_mutex(&get_venc_chn_manager(i)->mutex) != 0) {
            REGISTRY_LOGE("init venc_chn_mgr_mutex failed.chn:%u\n", i);
            return false;
        }
    }
    for (uint32_t i = 0; i < CHN_MGR_PNGD_NUM; ++i) {
        if (init_pngd_chn_mgr_mutex(&get_pngd_chn_manager(i)->mutex) != 0) {
            REGISTRY_LOGE("init pngd_chn_mgr_mutex failed.\n");
            return false;
        }
    }
    return true;
}

bool create_roundview_mutexes() noexcept {
    // Filled in index order, so a failure at index 2 leaves 0 and 1 created and the rest null.
    for (uint32_t i = 0; i < CHN_MGR_VPC_NUM; ++i) {
        if (init_vpc_roundview_mutex(&vpc_roundview_mutex[i]) != 0) {
            REGISTRY_LOGE("init vpc_roundview_mutex %u failed.\n", i);
            return false;
        }
    }
    return true;
}

// The four getters share one signature, so a single loop serves all the tables. It visits every
// entry, including those that creation never reached.
void destroy_table(chn_mgr_entry *(*get)(uint32_t), uint32_t count) noexcept {
    for (uint32_t i = 0; i < count; ++i) {
        osal_mutex_destroy(&get(i)->mutex);
    }
}

// A failure stops the registry where it is: what was created stays, and
// QoMpiSysInit refuses to run.
__attribute__((constructor)) void kalo_init_mutex_func() {
    // Each group is tried only if the one before it succeeded, and a single failure in any group
    // makes ok false.
    const bool ok =
        create_module_and_sys_mutexes() && create_entry_mutexes() && create_roundview_mutexes();
    mutex_init_flag.store(ok ? 1u : 0u, std::memory_order_relaxed);
}

// Handles that were never created are skipped by osal_mutex_destroy.
// Descriptors stay open.
__attribute__((destructor)) void kalo_deinit_mutex_func() {
    // Taken by reference so that the handle in the table is destroyed and not a copy.
    // mutex_init_flag is not consulted, so a partly built registry is also taken down.
    for (auto &m : vpc_roundview_mutex) {
        osal_mutex_destroy(&m);
    }
    osal_mutex_destroy(&vpc_mutex);
    osal_mutex_destroy(&venc_mutex);
    osal_mutex_destroy(&vdec_mutex);
    osal_mutex_destroy(&pngd_mutex);
    osal_mutex_destroy(&sys_fd_mutex);
    osal_mutex_destroy(&sys_mem_mutex);
    osal_mutex_destroy(&sys_log_mutex);
    // The entries belong to the channel manager tables; only the mutex inside each one is
    // destroyed here.
    destroy_table(get_vpc_chn_manager, CHN_MGR_VPC_NUM);
    destroy_table(get_vdec_chn_manager, CHN_MGR_VDEC_NUM);
    destroy_table(get_venc_chn_manager, CHN_MGR_VENC_NUM);
    destroy_table(get_pngd_chn_manager, CHN_MGR_PNGD_NUM);
}

}  // namespace

bool sys_mutex_registry_ready() noexcept {
    // Code that relies on the registry's mutexes should ask this first, since a load-time
    // constructor has no return value to report failure with.
    return mutex_init_flag.load(std::memory_order_relaxed) != 0;
}

osal_mutex_t *get_sys_log_mutex() noexcept {
    // The address is the same before and after creation; only the handle behind it changes.
    return &sys_log_mutex;
}

// Each use expands to a complete exported function, so the uses below take no semicolon. All the
// functions have the same body: the name does not select a mutex, the handle passed in does.
#define KALO_DEFINE_MUTEX_CREATOR(name)                       \
    KALO_EXPORT int32_t name(osal_mutex_t *handle) noexcept { \
        return osal_mutex_init(handle);                       \
    }

KALO_DEFINE_MUTEX_CREATOR(init_pngd_mutex)
KALO_DEFINE_MUTEX_CREATOR(init_vdec_mutex)
KALO_DEFINE_MUTEX_CREATOR(init_venc_mutex)
KALO_DEFINE_MUTEX_CREATOR(init_vpc_mutex)
KALO_DEFINE_MUTEX_CREATOR(init_sys_fd_mutex)
KALO_DEFINE_MUTEX_CREATOR(init_sys_mem_mutex)
KALO_DEFINE_MUTEX_CREATOR(init_sys_log_mutex)
KALO_DEFINE_MUTEX_CREATOR(init_vpc_chn_mgr_mutex)
KALO_DEFINE_MUTEX_CREATOR(init_vdec_chn_mgr_mutex)
KALO_DEFINE_MUTEX_CREATOR(init_venc_chn_mgr_mutex)
KALO_DEFINE_MUTEX_CREATOR(init_pngd_chn_mgr_mutex)
KALO_DEFINE_MUTEX_CREATOR(init_vpc_roundview_mutex)

KALO_EXPORT osal_mutex_t *get_pngd_mutex() noexcept {
    // The variable has internal linkage, so code in other files reaches it through this pointer.
    // The registry keeps ownership, and callers must not destroy the mutex.
    return &pngd_mutex;
}
KALO_EXPORT osal_mutex_t *get_vdec_mutex() noexcept {
    return &vdec_mutex;
}
KALO_EXPORT osal_mutex_t *get_venc_mutex() noexcept {
    return &venc_mutex;
}
KALO_EXPORT osal_mutex_t *get_vpc_mutex() noexcept {
    return &vpc_mutex;
}
KALO_EXPORT osal_mutex_t *get_sys_fd_mutex() noexcept {
    return &sys_fd_mutex;
}
KALO_EXPORT osal_mutex_t *get_sys_mem_mutex() noexcept {
    return &sys_mem_mutex;
}
KALO_EXPORT osal_mutex_t *get_vpc_roundview_mutex(int32_t index) noexcept {
    // index is used directly as a subscript, so it must lie from 0 to CHN_MGR_VPC_NUM - 1.
    return &vpc_roundview_mutex[index];
}
