/* Channel-manager tables: one entry per global channel of VPC, VDEC, VENC
 * and PNGD, owned by the system module, plus the module mutexes, the VPC
 * round-view mutexes and per-channel log suppression. */
#ifndef QO_CHN_MGR_H
#define QO_CHN_MGR_H

#include "qo_common.h"
#include "qo_osal.h"
#include "qo_bind.h"

QO_EXTERN_C_BEGIN

#define CHN_STATE_FREE 0u
#define CHN_STATE_RESERVED 1u
#define CHN_STATE_CREATED 2u

#define CHN_MGR_INVALID_KERNEL_ID 0xFFFFFFFFu

/* Entries per table and per device: the global index of user channel c on
 * physical device d is d * <per device> + c. */
#define CHN_MGR_VPC_NUM 1026u
#define CHN_MGR_VPC_PER_DEV 513u
#define CHN_MGR_VDEC_NUM 512u
#define CHN_MGR_VDEC_PER_DEV 256u
#define CHN_MGR_VENC_NUM 512u
#define CHN_MGR_VENC_PER_DEV 256u
#define CHN_MGR_PNGD_NUM 256u
#define CHN_MGR_PNGD_PER_DEV 128u

/* kernel_chn_id and state are guarded by mutex; suppression_handle is
 * created under the log mutex and read without it. */
typedef struct chn_mgr_entry {
    uint32_t kernel_chn_id;
    uint32_t reserved0;
    osal_mutex_t mutex;
    uint32_t state;
    uint32_t reserved1;
    uint64_t suppression_handle;
} chn_mgr_entry;

QO_STATIC_ASSERT(sizeof(chn_mgr_entry) == 32, "chn_mgr_entry size");
QO_STATIC_ASSERT(offsetof(chn_mgr_entry, kernel_chn_id) == 0, "chn_mgr_entry.kernel_chn_id");
QO_STATIC_ASSERT(offsetof(chn_mgr_entry, mutex) == 8, "chn_mgr_entry.mutex");
QO_STATIC_ASSERT(offsetof(chn_mgr_entry, state) == 16, "chn_mgr_entry.state");
QO_STATIC_ASSERT(offsetof(chn_mgr_entry, suppression_handle) == 24,
                 "chn_mgr_entry.suppression_handle");

/* Table getters: no range check, the caller passes an index below the
 * table's size. */
chn_mgr_entry *get_vpc_chn_manager(uint32_t index) QO_NOEXCEPT;
chn_mgr_entry *get_vdec_chn_manager(uint32_t index) QO_NOEXCEPT;
chn_mgr_entry *get_venc_chn_manager(uint32_t index) QO_NOEXCEPT;
chn_mgr_entry *get_pngd_chn_manager(uint32_t index) QO_NOEXCEPT;

/* Module mutexes: each guards the lazy opening of its module's descriptors. */
osal_mutex_t *get_pngd_mutex(void) QO_NOEXCEPT;
osal_mutex_t *get_vdec_mutex(void) QO_NOEXCEPT;
osal_mutex_t *get_venc_mutex(void) QO_NOEXCEPT;
osal_mutex_t *get_vpc_mutex(void) QO_NOEXCEPT;

/* Round-view mutex of VPC table index 0..1025; no range check. */
osal_mutex_t *get_vpc_roundview_mutex(int32_t index) QO_NOEXCEPT;

/* Kernel channel id of a created VPC (7) or VDEC (5) channel. */
uint32_t qo_mpi_sys_get_kernel_chn_id(uint32_t mod_id, uint32_t device, uint32_t chn,
                                      uint32_t *kernel_chn_id) QO_NOEXCEPT;
/* Rewrites the channel number of each VDEC endpoint into its kernel id. */
uint32_t qo_mpi_sys_transform_chn(qo_mpp_chn *src, qo_mpp_chn *dest) QO_NOEXCEPT;
/* Entry of module 7, 5, 8 or 64 at `index`; null for any other module or an
 * index beyond the table. */
chn_mgr_entry *get_chn_manager_by_mod(uint32_t mod_id, uint32_t index) QO_NOEXCEPT;

/* 1 when the caller is to write its record, 0 when it is suppressed. */
uint32_t is_need_print_log(uint32_t mod_id, uint32_t index, uint32_t message_id,
                           uint64_t value) QO_NOEXCEPT;
void uninit_all_log_suppression_handle(void) QO_NOEXCEPT;

QO_EXTERN_C_END

#endif /* QO_CHN_MGR_H */
