// Driver records and requests of /dev/vb, and the shared descriptor.
#pragma once

#include <sys/ioctl.h>

#include <cstddef>
#include <cstdint>

#include "qo_vb.h"

// Record of create pool, create empty pool and get block.
struct vb_pool_info {
    // Output for the create requests, which seed it with 0xFFFFFFFF, and input for get block,
    // which stores the caller's pool here.
    uint32_t pool_id;
    uint32_t blk_cnt;
    // The block size of a new pool, or the size asked for in get block.
    uint64_t blk_size;
    // Seeded with 0xFFFFFFFF by every sender; get block returns what the driver leaves here.
    uint32_t handle;
    // Set to 1 only by get block, when the caller passes QO_VB_INVALID_POOL_ID; otherwise 0.
    uint32_t any_pool;
    uint32_t mode;
    // Holds at most 31 characters and a zero. All zero means that no name was given.
    char mmz_name[QO_VB_MMZ_NAME_LEN];
    // The name ends at 28 + 32 = 60. These 4 bytes bring the size to 64, the multiple of 8 that
    // blk_size requires, and as a named field they are zeroed with the rest.
    uint8_t reserved[4];
};
// Must agree with the uint8_t[64] in the request numbers below, which state the size separately
// from this type.
static_assert(sizeof(vb_pool_info) == 64);
static_assert(offsetof(vb_pool_info, blk_size) == 8);
static_assert(offsetof(vb_pool_info, handle) == 16);
static_assert(offsetof(vb_pool_info, any_pool) == 20);
static_assert(offsetof(vb_pool_info, mode) == 24);
static_assert(offsetof(vb_pool_info, mmz_name) == 28);

// The configuration of one media module, behind its number.
struct vb_mod_pool_config {
    uint32_t mod;
    // Keeps config at offset 8 whatever its own alignment; senders leave it 0.
    uint32_t reserved;
    qo_vb_config config;
};
// 8 bytes in front plus the 776 bytes of the plain configuration requests.
static_assert(sizeof(vb_mod_pool_config) == 784);
static_assert(offsetof(vb_mod_pool_config, config) == 8);

// The driver writes the supplement address through dest_addr.
struct vb_supplement_addr {
    uint32_t handle;
    uint32_t reserved;
    // An address held as a 64-bit integer, so the record keeps one size whatever the width of a
    // pointer.
    uint64_t dest_addr;
};
static_assert(sizeof(vb_supplement_addr) == 16);

#define VB_IOC_MAGIC 'B'
// A request number packs direction, payload size, magic and index. In 0xC0404201, C0 is read and
// write, 0x40 is 64 bytes, 0x42 is 'B' and 01 is the index. Changing a payload size therefore
// changes the number.
#define VB_IOC_CREATE_POOL _IOWR(VB_IOC_MAGIC, 1, uint8_t[64])
#define VB_IOC_DESTROY_POOL _IOWR(VB_IOC_MAGIC, 2, uint32_t)
#define VB_IOC_GET_BLOCK _IOWR(VB_IOC_MAGIC, 3, uint8_t[64])
#define VB_IOC_RELEASE_BLOCK _IOWR(VB_IOC_MAGIC, 4, uint32_t)
#define VB_IOC_PHYS_TO_HANDLE _IOWR(VB_IOC_MAGIC, 5, uint64_t)
#define VB_H2PHYS_CTRL _IOWR(VB_IOC_MAGIC, 6, uint64_t)
#define VB_IOC_HANDLE_TO_POOL _IOWR(VB_IOC_MAGIC, 7, uint32_t)
#define VB_IOC_INIT _IO(VB_IOC_MAGIC, 8)
#define VB_IOC_EXIT _IO(VB_IOC_MAGIC, 9)
// 776 is 0x308, which together with the read direction gives the leading 0x8308 of the value
// asserted below.
#define VB_IOC_GET_CONFIG _IOR(VB_IOC_MAGIC, 10, uint8_t[776])
#define VB_IOC_SET_CONFIG _IOW(VB_IOC_MAGIC, 11, uint8_t[776])
#define VB_IOC_INIT_MOD_COMM_POOL _IOW(VB_IOC_MAGIC, 14, uint32_t)
#define VB_IOC_EXIT_MOD_COMM_POOL _IOW(VB_IOC_MAGIC, 15, uint32_t)
#define VB_IOC_GET_MOD_POOL_CONFIG _IOWR(VB_IOC_MAGIC, 16, uint8_t[784])
#define VB_IOC_SET_MOD_POOL_CONFIG _IOW(VB_IOC_MAGIC, 17, uint8_t[784])
#define VB_IOC_SET_SUPPLEMENT_CONFIG _IOW(VB_IOC_MAGIC, 18, uint32_t)
#define VB_IOC_GET_SUPPLEMENT_CONFIG _IOR(VB_IOC_MAGIC, 19, uint32_t)
#define VB_IOC_GET_SUPPLEMENT_ADDR _IOWR(VB_IOC_MAGIC, 20, uint8_t[16])
#define VB_IOC_INQUIRE_USER_CNT _IOWR(VB_IOC_MAGIC, 21, uint32_t)
#define VB_IOC_CREATE_EMPTY_POOL _IOWR(VB_IOC_MAGIC, 22, uint8_t[64])
#define VB_IOC_FILL_POOL_BUF _IOWR(VB_IOC_MAGIC, 23, uint8_t[32])
#define VB_IOC_GET_POOL_BUF _IOWR(VB_IOC_MAGIC, 24, uint8_t[32])
#define VB_IOC_COPY_REF _IOWR(VB_IOC_MAGIC, 25, uint32_t)

// These checks pin the numbers shared with the driver, so an edit to a size, direction or index
// stops the build instead of sending a different request.
static_assert(VB_IOC_CREATE_POOL == 0xC0404201u);
static_assert(VB_IOC_DESTROY_POOL == 0xC0044202u);
static_assert(VB_IOC_GET_BLOCK == 0xC0404203u);
static_assert(VB_IOC_RELEASE_BLOCK == 0xC0044204u);
static_assert(VB_IOC_PHYS_TO_HANDLE == 0xC0084205u);
static_assert(VB_H2PHYS_CTRL == 0xC0084206u);
static_assert(VB_IOC_HANDLE_TO_POOL == 0xC0044207u);
static_assert(VB_IOC_INIT == 0x00004208u);
static_assert(VB_IOC_EXIT == 0x00004209u);
static_assert(VB_IOC_GET_CONFIG == 0x8308420Au);
static_assert(VB_IOC_SET_CONFIG == 0x4308420Bu);
static_assert(VB_IOC_INIT_MOD_COMM_POOL == 0x4004420Eu);
static_assert(VB_IOC_EXIT_MOD_COMM_POOL == 0x4004420Fu);
static_assert(VB_IOC_GET_MOD_POOL_CONFIG == 0xC3104210u);
static_assert(VB_IOC_SET_MOD_POOL_CONFIG == 0x43104211u);
static_assert(VB_IOC_SET_SUPPLEMENT_CONFIG == 0x40044212u);
static_assert(VB_IOC_GET_SUPPLEMENT_CONFIG == 0x80044213u);
static_assert(VB_IOC_GET_SUPPLEMENT_ADDR == 0xC0104214u);
static_assert(VB_IOC_INQUIRE_USER_CNT == 0xC0044215u);
static_assert(VB_IOC_CREATE_EMPTY_POOL == 0xC0404216u);
static_assert(VB_IOC_FILL_POOL_BUF == 0xC0204217u);
static_assert(VB_IOC_GET_POOL_BUF == 0xC0204218u);
static_assert(VB_IOC_COPY_REF == 0xC0044219u);

// Opens /dev/vb once (again after a close); 0 or 0xA0018010.
uint32_t vb_check_open() noexcept;
// One request on the shared descriptor, whatever its state; the driver's
// answer as it is.
uint32_t vb_request(uint64_t request, const void *record) noexcept;
