// Knobs and records of the /dev/vb model: the video-buffer-pool driver.
//
// The model keeps pools of blocks with made-up physical addresses (4 KiB
// aligned, never reused within a reset). Common pools are made by INIT from
// the configuration that SET_CONFIG stored, and removed by EXIT. Failures
// answer -1 with an errno: EINVAL for a malformed record, ENOENT for an
// unknown pool or handle, ENOMEM when no block fits, EBUSY for a pool with
// blocks in use or a configuration change after INIT.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#pragma GCC visibility push(default)

namespace kalo_sim::vb {

inline constexpr const char *kNode = "/dev/vb";

// Request numbers of /dev/vb (type 'B').
inline constexpr uint32_t kCreatePool = 0xC0404201;    // PoolInfo
inline constexpr uint32_t kDestroyPool = 0xC0044202;   // u32 pool id
inline constexpr uint32_t kGetBlock = 0xC0404203;      // PoolInfo
inline constexpr uint32_t kReleaseBlock = 0xC0044204;  // u32 handle
inline constexpr uint32_t kPhysToHandle = 0xC0084205;  // u64
inline constexpr uint32_t kHandleToPhys = 0xC0084206;  // u64
inline constexpr uint32_t kHandleToPool = 0xC0044207;  // u32
inline constexpr uint32_t kInit = 0x00004208;
inline constexpr uint32_t kExit = 0x00004209;
inline constexpr uint32_t kGetConfig = 0x8308420A;            // Config
inline constexpr uint32_t kSetConfig = 0x4308420B;            // Config
inline constexpr uint32_t kInitModCommPool = 0x4004420E;      // u32 module
inline constexpr uint32_t kExitModCommPool = 0x4004420F;      // u32 module
inline constexpr uint32_t kGetModPoolConfig = 0xC3104210;     // ModConfig
inline constexpr uint32_t kSetModPoolConfig = 0x43104211;     // ModConfig
inline constexpr uint32_t kSetSupplementConfig = 0x40044212;  // u32
inline constexpr uint32_t kGetSupplementConfig = 0x80044213;  // u32
inline constexpr uint32_t kGetSupplementAddr = 0xC0104214;    // SupplementAddr
inline constexpr uint32_t kInquireUserCnt = 0xC0044215;       // u32
inline constexpr uint32_t kCreateEmptyPool = 0xC0404216;      // PoolInfo
inline constexpr uint32_t kFillPoolBuf = 0xC0204217;          // PoolBuf
inline constexpr uint32_t kGetPoolBuf = 0xC0204218;           // PoolBuf
inline constexpr uint32_t kCopyRef = 0xC0044219;              // u32 handle

inline constexpr uint32_t kNone = 0xFFFFFFFFu;

struct PoolInfo {
    uint32_t pool_id;
    uint32_t blk_cnt;
    uint64_t blk_size;
    uint32_t handle;
    uint32_t any_pool;
    uint32_t mode;
    char mmz_name[32];
    uint8_t pad[4];
};
static_assert(sizeof(PoolInfo) == 64);

struct PoolConfig {
    uint64_t blk_size;
    uint32_t blk_cnt;
    uint32_t mode;
    char mmz_name[32];
};
struct Config {
    uint32_t max_pool_cnt;
    uint32_t pad;
    PoolConfig pool[16];
};
static_assert(sizeof(Config) == 776);

struct ModConfig {
    uint32_t mod;  // 0..22
    uint32_t pad;
    Config config;
};
static_assert(sizeof(ModConfig) == 784);

// GET_SUPPLEMENT_ADDR writes the block's supplement address, a u64, through
// dest_addr.
struct SupplementAddr {
    uint32_t handle;
    uint32_t pad;
    uint64_t dest_addr;
};
static_assert(sizeof(SupplementAddr) == 16);

// The model's pool-buffer record. FILL_POOL_BUF adds one block of `size`
// bytes at `phys_addr` to pool `pool_id` (made by CREATE_EMPTY_POOL) and
// writes its handle; GET_POOL_BUF takes a free block of that pool and writes
// its handle, address and size.
struct PoolBuf {
    uint32_t pool_id;
    uint32_t handle;
    uint64_t phys_addr;
    uint64_t size;
    uint64_t reserved;
};
static_assert(sizeof(PoolBuf) == 32);

// Supplement address of a block as the model hands it out.
constexpr uint64_t supplement_addr_of(uint32_t handle) {
    return 0x7E0000000000ull + uint64_t(handle) * 0x100;
}

// Number of pools (common pools included) that exist now.
std::size_t pool_count();
// Modules whose common pool is initialised, in ascending order.
std::vector<uint32_t> mod_comm_pools();

}  // namespace kalo_sim::vb

#pragma GCC visibility pop
