// Hidden state and driver records of the system module.
#pragma once

#include <sys/ioctl.h>

#include <cstdint>

#include "qo_chn_mgr.h"
#include "qo_osal.h"

// First word: the high-resolution timer setting; the second is not read.
struct sys_kernel_config {
    uint32_t hr_timer;
    uint32_t reserved;
};
static_assert(sizeof(sys_kernel_config) == 8);

// Sent all zero with SVM_IOC_BIND.
struct svm_bind_record {
    uint8_t reserved[32];
};
static_assert(sizeof(svm_bind_record) == 32);

#define SYS_IOC_MAGIC 'Y'
#define SYS_IOC_INIT _IO(SYS_IOC_MAGIC, 0)
#define SYS_IOC_EXIT _IO(SYS_IOC_MAGIC, 1)
#define SYS_IOC_DUMP_INFO _IOW(SYS_IOC_MAGIC, 7, uint32_t)
#define SYS_IOC_BIND _IOW(SYS_IOC_MAGIC, 8, uint8_t[24])
#define SYS_IOC_UNBIND _IOW(SYS_IOC_MAGIC, 9, uint8_t[24])
#define SYS_IOC_GET_KERNEL_CONFIG _IOR(SYS_IOC_MAGIC, 15, sys_kernel_config)
#define SYS_IOC_SET_CSC_MATRIX _IOW(SYS_IOC_MAGIC, 29, uint8_t[400])
#define SYS_IOC_GET_CSC_MATRIX _IOWR(SYS_IOC_MAGIC, 30, uint8_t[400])
#define SYS_IOC_FULL_INIT _IO(SYS_IOC_MAGIC, 31)
#define SYS_IOC_GET_CHIP_TYPE _IOR(SYS_IOC_MAGIC, 32, uint32_t)
#define SVM_IOC_BIND 0x0000FFFFu

static_assert(SYS_IOC_INIT == 0x00005900u);
static_assert(SYS_IOC_EXIT == 0x00005901u);
static_assert(SYS_IOC_DUMP_INFO == 0x40045907u);
static_assert(SYS_IOC_BIND == 0x40185908u);
static_assert(SYS_IOC_UNBIND == 0x40185909u);
static_assert(SYS_IOC_GET_KERNEL_CONFIG == 0x8008590Fu);
static_assert(SYS_IOC_SET_CSC_MATRIX == 0x4190591Du);
static_assert(SYS_IOC_GET_CSC_MATRIX == 0xC190591Eu);
static_assert(SYS_IOC_FULL_INIT == 0x0000591Fu);
static_assert(SYS_IOC_GET_CHIP_TYPE == 0x80045920u);

// Opens /dev/sys once per process; 0 or 0xA0028010.
uint32_t sys_check_open() noexcept;
// Descriptor of /dev/sys, negative when not open.
int32_t sys_get_fd() noexcept;
osal_mutex_t *get_sys_log_mutex() noexcept;

// False when the load-time constructor failed to create a registry mutex.
bool sys_mutex_registry_ready() noexcept;
