// Knobs and records of the bind, dump and CSC requests of the /dev/sys model.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#pragma GCC visibility push(default)

namespace kalo_sim::sys {

// One endpoint as the driver reads it: module, device, channel.
struct Endpoint {
    uint32_t mod_id;
    uint32_t dev_id;
    uint32_t chn_id;
    bool operator==(const Endpoint &) const = default;
};

// Record of BIND and UNBIND (24 bytes).
struct BindRecord {
    Endpoint src;
    Endpoint dest;
    bool operator==(const BindRecord &) const = default;
};
static_assert(sizeof(BindRecord) == 24);

// Record of SET_CSC_MATRIX and GET_CSC_MATRIX (400 bytes). The fixed-point
// fields hold 40-bit two's-complement values (scale 2^24) in their low bits.
struct CscRecord {
    uint32_t mod;
    uint32_t kernel_chn;
    uint32_t kind;
    uint32_t reserved;
    int64_t yuv2rgb_matrix[9];
    int64_t yuv2rgb_bias[3];
    int64_t rgb2yuv_matrix[9];
    int64_t rgb2yuv_offset[3];
    double raw[24];
};
static_assert(sizeof(CscRecord) == 400);
static_assert(offsetof(CscRecord, yuv2rgb_bias) == 88);
static_assert(offsetof(CscRecord, raw) == 208);

// The driver's bindings, in bind order. BIND of a destination that is
// already bound answers -1/EBUSY; UNBIND of a pair that is not bound answers
// -1/ENOENT.
std::vector<BindRecord> bindings();

// Selectors of the DUMP_INFO requests since the last reset, in order.
std::vector<uint32_t> dump_selectors();

// SET_CSC_MATRIX accepts module 5 or 7 and kinds 0..5 and 100 (else
// -1/EINVAL) and stores the record per (module, kernel channel).
// GET_CSC_MATRIX writes back the stored record with the caller's module and
// channel; a channel never set reads as kind 0 with everything else zero.
std::optional<CscRecord> csc(uint32_t mod, uint32_t kernel_chn);
// Stores a record as if SET_CSC_MATRIX had sent it; any kind is taken.
void set_csc(uint32_t mod, uint32_t kernel_chn, const CscRecord &rec);

}  // namespace kalo_sim::sys

#pragma GCC visibility pop
