// Knobs of the /dev/sys and /dev/svm0 models.
#pragma once

#include <cstdint>

#pragma GCC visibility push(default)

namespace kalo_sim::sys {

inline constexpr const char *kNode = "/dev/sys";

// Request numbers of /dev/sys (type 'Y').
inline constexpr uint32_t kInit = 0x00005900;
inline constexpr uint32_t kExit = 0x00005901;
inline constexpr uint32_t kDumpInfo = 0x40045907;      // u32 selector
inline constexpr uint32_t kBind = 0x40185908;          // 24-byte bind record
inline constexpr uint32_t kUnbind = 0x40185909;        // 24-byte bind record
inline constexpr uint32_t kGetKernelConfig = 0x8008590F;  // two u32
inline constexpr uint32_t kSetCscMatrix = 0x4190591D;  // 400 bytes
inline constexpr uint32_t kGetCscMatrix = 0xC190591E;  // 400 bytes
inline constexpr uint32_t kFullInit = 0x0000591F;
inline constexpr uint32_t kGetChipType = 0x80045920;   // u32

// Words GET_KERNEL_CONFIG writes. Default {1, 0}.
void set_kernel_config(uint32_t word0, uint32_t word1);
// Value GET_CHIP_TYPE writes. Default default_chip_type().
void set_chip_type(uint32_t chip_type);
// 2, or KALO_SIM_CHIP_TYPE when that variable holds a whole number (decimal,
// 0x hex or 0-prefixed octal). GET_CHIP_TYPE reads it once after each reset.
uint32_t default_chip_type();

}  // namespace kalo_sim::sys

namespace kalo_sim::svm {

inline constexpr const char *kNode = "/dev/svm0";
// Size 0 in its number, yet its argument addresses a 32-byte record.
inline constexpr uint32_t kBind = 0x0000FFFF;
inline constexpr uint32_t kBindRecordSize = 32;

}  // namespace kalo_sim::svm

#pragma GCC visibility pop
