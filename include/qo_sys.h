/* System module: library start and stop, device, chip and process identity,
 * version, and the mutex registry created at load. */
#ifndef QO_SYS_H
#define QO_SYS_H

#include "qo_common.h"
#include "qo_osal.h"

QO_EXTERN_C_BEGIN

/* Chip type read from the driver at QoMpiSysInit. */
typedef enum qo_chip_type {
    QO_CHIP_TYPE_QL = 0,
    QO_CHIP_TYPE_RUA = 1,
    QO_CHIP_TYPE_RUA_V2 = 2,
    QO_CHIP_TYPE_RUA_LITE = 3,
    QO_CHIP_TYPE_4 = 4,
    QO_CHIP_TYPE_5 = 5,
    QO_CHIP_TYPE_6 = 6,
    QO_CHIP_TYPE_UNSET = 8,
} qo_chip_type;

QO_STATIC_ASSERT(sizeof(qo_chip_type) == 4, "qo_chip_type is 32 bits");

#define QO_SYS_VERSION_LEN 64
#define QO_SYS_MAX_DEVICE 2
#define QO_SYS_INVALID_DEVICE_ID 0xFFFFFFFFu

/* High-resolution timer setting: the first word of the kernel configuration
 * read by QoMpiSysInit. */
extern uint32_t g_hr_timer;

/* Mutex creators used by the load-time registry; each is osal_mutex_init. */
int32_t init_pngd_mutex(osal_mutex_t *handle) QO_NOEXCEPT;
int32_t init_vdec_mutex(osal_mutex_t *handle) QO_NOEXCEPT;
int32_t init_venc_mutex(osal_mutex_t *handle) QO_NOEXCEPT;
int32_t init_vpc_mutex(osal_mutex_t *handle) QO_NOEXCEPT;
int32_t init_sys_fd_mutex(osal_mutex_t *handle) QO_NOEXCEPT;
int32_t init_sys_mem_mutex(osal_mutex_t *handle) QO_NOEXCEPT;
int32_t init_sys_log_mutex(osal_mutex_t *handle) QO_NOEXCEPT;
int32_t init_vpc_chn_mgr_mutex(osal_mutex_t *handle) QO_NOEXCEPT;
int32_t init_vdec_chn_mgr_mutex(osal_mutex_t *handle) QO_NOEXCEPT;
int32_t init_venc_chn_mgr_mutex(osal_mutex_t *handle) QO_NOEXCEPT;
int32_t init_pngd_chn_mgr_mutex(osal_mutex_t *handle) QO_NOEXCEPT;
int32_t init_vpc_roundview_mutex(osal_mutex_t *handle) QO_NOEXCEPT;

uint32_t QoMpiSysInit(void) QO_NOEXCEPT;
uint32_t QoMpiSysExit(void) QO_NOEXCEPT;
uint32_t QoMpiSysFullInit(void) QO_NOEXCEPT;

/* Logical device id: the calling thread's own if set, else the process's. */
uint32_t QoMpiSysGetDeviceId(uint32_t *device_id) QO_NOEXCEPT;
uint32_t qo_mpi_sys_get_device_id(uint32_t *device_id) QO_NOEXCEPT;
/* Thread-local; 0xFFFFFFFF returns the thread to the process-wide id. */
uint32_t QoMpiSysSetDeviceId(uint32_t device_id) QO_NOEXCEPT;

/* Physical device id (0 or 1) of the calling thread's logical device. */
uint32_t QO_MPI_SYS_GetPhyDeviceId(uint32_t *phy_device_id) QO_NOEXCEPT;
uint32_t qo_mpi_sys_get_phy_device_id(uint32_t *phy_device_id) QO_NOEXCEPT;

uint32_t QoMpiSysGetChipType(uint32_t *chip_type) QO_NOEXCEPT;
uint32_t qo_mpi_sys_get_chip_type(uint32_t *chip_type) QO_NOEXCEPT;

/* Process id that goes into driver records and log records. */
uint32_t qo_mpi_sys_get_tgid(void) QO_NOEXCEPT;

/* Soc version: 200, 300 or 400; -1 when the soc type cannot be read. */
int32_t GetVersion(void) QO_NOEXCEPT;
/* `buffer` holds at least QO_SYS_VERSION_LEN bytes. */
uint32_t QO_MPI_SYS_GetVersion(char *buffer) QO_NOEXCEPT;

/* 0 when /dev/sys is open, else 0xA0028010; never opens it. */
uint32_t module_check_sys_open(void) QO_NOEXCEPT;
osal_mutex_t *get_sys_fd_mutex(void) QO_NOEXCEPT;
osal_mutex_t *get_sys_mem_mutex(void) QO_NOEXCEPT;
uint32_t mpi_sys_get_hr_timer(void) QO_NOEXCEPT;

QO_EXTERN_C_END

#endif /* QO_SYS_H */
