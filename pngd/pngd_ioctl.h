// Records and requests of /dev/pngd, shared by the library and the simulated
// driver. Little-endian, natural alignment, 64-bit process addresses.
#pragma once

#include <sys/ioctl.h>

#include <cstddef>
#include <cstdint>

// Spelled from the project root so the simulated driver, which has only the
// root on its include path, reads the same header.
#include "include/qo_pic.h"
#include "include/qo_pngd.h"
#include "include/qo_zcl.h"

struct pngd_create_chn_info {
    uint32_t mode;           // 0 plain, 1 zcl mode
    uint32_t kernel_chn_id;  // kernel channel id being tried
    uint32_t chn;            // global channel number & 0x7F
    uint32_t reserved0;
    uint8_t attr[40];  // the caller's channel attribute
    uint32_t device_id;  // logical device id
    uint32_t reserved1;
};

struct pngd_send_stream_info {
    int32_t milli_sec;
    uint32_t tgid;
    qo_img_stream stream;
    qo_pic_info pic_info;
};

struct pngd_get_image_data_info {
    int32_t milli_sec;
    uint32_t reserved;
    uint64_t pic_info;  // address of the caller's qo_pic_info; the driver writes it
    uint64_t stream;    // address of the caller's qo_img_stream; the driver writes it
};

static_assert(sizeof(pngd_create_chn_info) == 64);
static_assert(offsetof(pngd_create_chn_info, mode) == 0x00);
static_assert(offsetof(pngd_create_chn_info, kernel_chn_id) == 0x04);
static_assert(offsetof(pngd_create_chn_info, chn) == 0x08);
static_assert(offsetof(pngd_create_chn_info, attr) == 0x10);
static_assert(offsetof(pngd_create_chn_info, device_id) == 0x38);
static_assert(sizeof(pngd_send_stream_info) == 80);
static_assert(offsetof(pngd_send_stream_info, milli_sec) == 0x00);
static_assert(offsetof(pngd_send_stream_info, tgid) == 0x04);
static_assert(offsetof(pngd_send_stream_info, stream) == 0x08);
static_assert(offsetof(pngd_send_stream_info, pic_info) == 0x30);
static_assert(sizeof(pngd_get_image_data_info) == 24);
static_assert(offsetof(pngd_get_image_data_info, pic_info) == 0x08);
static_assert(offsetof(pngd_get_image_data_info, stream) == 0x10);

#define PNGD_IOC_MAGIC 'd'
#define PNGD_IOC_CREATE_CHN _IOW(PNGD_IOC_MAGIC, 0, pngd_create_chn_info)
#define PNGD_IOC_DESTROY_CHN _IO(PNGD_IOC_MAGIC, 1)
#define PNGD_IOC_SEND_STREAM _IOW(PNGD_IOC_MAGIC, 2, pngd_send_stream_info)
#define PNGD_IOC_GET_IMAGE_DATA _IOWR(PNGD_IOC_MAGIC, 3, pngd_get_image_data_info)
#define PNGD_IOC_SET_ZCL _IOW(PNGD_IOC_MAGIC, 4, zcl_ctrl_info)

static_assert(PNGD_IOC_CREATE_CHN == 0x40406400u);
static_assert(PNGD_IOC_DESTROY_CHN == 0x00006401u);
static_assert(PNGD_IOC_SEND_STREAM == 0x40506402u);
static_assert(PNGD_IOC_GET_IMAGE_DATA == 0xc0186403u);
static_assert(PNGD_IOC_SET_ZCL == 0x40106404u);
static_assert(_IOC_SIZE(PNGD_IOC_CREATE_CHN) == 64);
static_assert(_IOC_SIZE(PNGD_IOC_DESTROY_CHN) == 0);
static_assert(_IOC_SIZE(PNGD_IOC_SEND_STREAM) == 80);
static_assert(_IOC_SIZE(PNGD_IOC_GET_IMAGE_DATA) == 24);
static_assert(_IOC_SIZE(PNGD_IOC_SET_ZCL) == 16);
