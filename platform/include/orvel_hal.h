/* SoC driver library (liborvel_hal.so). Every call answers 0 on success. */
#ifndef KALO_PLATFORM_ORVEL_HAL_H
#define KALO_PLATFORM_ORVEL_HAL_H

#include <stdint.h>

#include "qo_common.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Processor counts of one chip. */
typedef struct drv_cpu_info {
    uint32_t ccpu_num;
    uint32_t ccpu_os_sched;
    uint32_t dcpu_num;
    uint32_t dcpu_os_sched;
    uint32_t aicpu_num;
    uint32_t aicpu_os_sched;
    uint32_t tscpu_num;
    uint32_t tscpu_os_sched;
} drv_cpu_info;

QO_STATIC_ASSERT(sizeof(drv_cpu_info) == 32, "drv_cpu_info size");

/* Range query of halMemGetInfoEx: `addr` is the address of two u64, the
 * first and the last byte of the range. */
typedef struct hal_mem_addr_info {
    uint64_t addr;
    uint32_t cnt;
    uint32_t pad0;
} hal_mem_addr_info;

typedef struct hal_mem_info {
    hal_mem_addr_info addr_info;
    uint32_t query_arg;
    uint32_t query_rsv;
} hal_mem_info;

QO_STATIC_ASSERT(sizeof(hal_mem_info) == 24, "hal_mem_info size");
QO_STATIC_ASSERT(offsetof(hal_mem_info, addr_info) == 0, "hal_mem_info.addr_info");
QO_STATIC_ASSERT(offsetof(hal_mem_info, query_arg) == 16, "hal_mem_info.query_arg");
QO_STATIC_ASSERT(offsetof(hal_mem_info, query_rsv) == 20, "hal_mem_info.query_rsv");

int halGetPhyDevIdByLogicDevId(uint32_t logic_dev, uint32_t *phy_dev);
int drvGetCpuInfo(uint32_t dev, drv_cpu_info *info);
int drvDeviceGetBareTgid(void);
int halGetDeviceInfo(uint32_t dev, int32_t module_type, int32_t info_type, int64_t *value);
int halMemAlloc(void **ptr, uint64_t size, uint64_t flags);
int halMemFree(void *ptr);

/* Optional services: bound weakly by the library, so it loads without them. */
int halMemGetInfoEx(uint32_t phys_dev, uint32_t type, hal_mem_info *info) __attribute__((weak));
int halSdmaCopy(uint64_t dst, uint64_t dst_max, uint64_t src, uint64_t count) __attribute__((weak));

#ifdef __cplusplus
}
#endif

#endif
