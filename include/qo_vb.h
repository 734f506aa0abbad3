/* Video buffer pools: pools of equal-sized blocks in device memory, kept by
 * the pool driver. Every call is one request to the driver after a few
 * argument checks; the library keeps no pool state of its own. */
#ifndef QO_VB_H
#define QO_VB_H

#include "qo_common.h"

QO_EXTERN_C_BEGIN

#define QO_VB_MMZ_NAME_LEN 32
#define QO_VB_MAX_COMM_POOLS 16
#define QO_VB_MAX_POOL_ID 4095u
#define QO_VB_MAX_MOD 22u
/* Pool id and block handle of a failure; as a pool argument of
 * qo_mpi_vb_get_block_, "any common pool". */
#define QO_VB_INVALID_POOL_ID 0xFFFFFFFFu
#define QO_VB_INVALID_HANDLE 0xFFFFFFFFu

/* One pool: blk_cnt blocks of blk_size bytes. mmz_name is zero-terminated
 * within its 32 bytes; empty for the default memory zone. */
typedef struct qo_vb_pool_config {
    uint64_t blk_size;
    uint32_t blk_cnt;
    uint32_t mode;
    char mmz_name[QO_VB_MMZ_NAME_LEN];
} qo_vb_pool_config;

QO_STATIC_ASSERT(sizeof(qo_vb_pool_config) == 48, "qo_vb_pool_config size");
QO_STATIC_ASSERT(offsetof(qo_vb_pool_config, blk_cnt) == 8, "qo_vb_pool_config.blk_cnt");
QO_STATIC_ASSERT(offsetof(qo_vb_pool_config, mode) == 12, "qo_vb_pool_config.mode");
QO_STATIC_ASSERT(offsetof(qo_vb_pool_config, mmz_name) == 16, "qo_vb_pool_config.mmz_name");

/* Pool configuration of the whole system or of one media module.
 * max_pool_cnt is passed to the driver as it is. */
typedef struct qo_vb_config {
    uint32_t max_pool_cnt;
    uint32_t reserved;
    qo_vb_pool_config comm_pool[QO_VB_MAX_COMM_POOLS];
} qo_vb_config;

QO_STATIC_ASSERT(sizeof(qo_vb_config) == 776, "qo_vb_config size");
QO_STATIC_ASSERT(offsetof(qo_vb_config, comm_pool) == 8, "qo_vb_config.comm_pool");

/* Record of the fill and get pool-buffer requests, passed to the driver
 * unchanged; its meaning is the driver's. */
typedef struct qo_vb_pool_buf {
    uint64_t word[4];
} qo_vb_pool_buf;

QO_STATIC_ASSERT(sizeof(qo_vb_pool_buf) == 32, "qo_vb_pool_buf size");

/* Pool id, or QO_VB_INVALID_POOL_ID. */
uint32_t qo_mpi_vb_create_pool_(const qo_vb_pool_config *config) QO_NOEXCEPT;
uint32_t QoMpiVbCreatePool(const qo_vb_pool_config *config) QO_NOEXCEPT;
uint32_t qo_mpi_vb_create_empty_pool(const qo_vb_pool_config *config) QO_NOEXCEPT;

uint32_t qo_mpi_vb_destroy_pool_(uint32_t pool) QO_NOEXCEPT;
uint32_t QoMpiVbDestroyPool(uint32_t pool) QO_NOEXCEPT;

/* Block handle, or QO_VB_INVALID_HANDLE. mmz_name (may be null) is used only
 * with pool QO_VB_INVALID_POOL_ID. */
uint32_t qo_mpi_vb_get_block_(uint32_t pool, uint64_t size, const char *mmz_name) QO_NOEXCEPT;
uint32_t QoMpiVbGetBlock(uint32_t pool, uint64_t size, const char *mmz_name) QO_NOEXCEPT;

uint32_t qo_mpi_vb_release_block_(uint32_t handle) QO_NOEXCEPT;
uint32_t QoMpiVbReleaseBlock(uint32_t handle) QO_NOEXCEPT;
/* Adds a reference to a block. */
uint32_t qo_mpi_vb_copy_block_(uint32_t handle) QO_NOEXCEPT;
uint32_t QoMpiVbBlockCopyRef(uint32_t handle) QO_NOEXCEPT;

/* Handle, or QO_VB_INVALID_HANDLE. */
uint32_t qo_mpi_vb_phys_addr_to_handle(uint64_t phys_addr) QO_NOEXCEPT;
/* Physical address, or 0. */
uint64_t qo_mpi_vb_handle_to_phys_addr_(uint32_t handle) QO_NOEXCEPT;
uint64_t QoMpiVbHandleToPhysAddr(uint32_t handle) QO_NOEXCEPT;
/* Pool id, or QO_VB_INVALID_POOL_ID. */
uint32_t qo_mpi_vb_handle_to_pool_id(uint32_t handle) QO_NOEXCEPT;
/* User count, or 0xFFFFFFFF. */
uint32_t qo_mpi_vb_inquire_user_cnt(uint32_t handle) QO_NOEXCEPT;
/* The driver writes through `dest`, a caller's address. */
uint32_t qo_mpi_vb_get_supplement_addr(uint32_t handle, uint64_t dest) QO_NOEXCEPT;

uint32_t qo_mpi_vb_init(void) QO_NOEXCEPT;
/* Tells the driver, then closes /dev/vb; a later call opens it again. */
uint32_t qo_mpi_vb_exit(void) QO_NOEXCEPT;
/* 0, or the answer of close. Not to be called while another thread issues a
 * request. */
uint32_t qo_mpi_vb_close_fd(void) QO_NOEXCEPT;

uint32_t qo_mpi_vb_set_config(const qo_vb_config *config) QO_NOEXCEPT;
uint32_t qo_mpi_vb_get_config(qo_vb_config *config) QO_NOEXCEPT;

/* The virtual address of a block is its physical address. */
uint32_t qo_mpi_vb_get_block_vir_addr(uint32_t pool, uint64_t phys_addr,
                                      uint64_t *vir_addr) QO_NOEXCEPT;

/* module 0..22 */
uint32_t qo_mpi_vb_init_mod_comm_pool(uint32_t module) QO_NOEXCEPT;
uint32_t qo_mpi_vb_exit_mod_comm_pool(uint32_t module) QO_NOEXCEPT;
uint32_t qo_mpi_vb_get_mod_pool_config(uint32_t module, qo_vb_config *config) QO_NOEXCEPT;
uint32_t qo_mpi_vb_set_mod_pool_config(uint32_t module, const qo_vb_config *config) QO_NOEXCEPT;

uint32_t qo_mpi_vb_set_supplement_config(const uint32_t *config) QO_NOEXCEPT;
uint32_t qo_mpi_vb_get_supplement_config(uint32_t *config) QO_NOEXCEPT;

/* Use the descriptor opened by an earlier call; they never open /dev/vb. */
uint32_t qo_mpi_vb_fill_pool_buf(qo_vb_pool_buf *buf) QO_NOEXCEPT;
uint32_t qo_mpi_vb_get_pool_buf(qo_vb_pool_buf *buf) QO_NOEXCEPT;

QO_EXTERN_C_END

#endif /* QO_VB_H */
