// Test-control API of the platform stand-ins (libslog.so, libc_sec.so,
// liborvel_hal.so, libkalo_logsupp.so). Only tests include this header; the
// product never sees it.
//
// Fault arming, common to every function of every stand-in:
//   fail_nth(f, n, x)  the n-th call of f from now (n = 1: the next call)
//                      answers x and touches nothing; later calls behave
//                      normally again. Re-arming replaces the previous arming.
//   fail_all(f, x)     every call of f answers x until disarm() or reset().
//   count_calls(f)     opt-in counting (and, where a function keeps call
//                      details only while counted, recording); calls(f)
//                      throws std::logic_error when counting is off.
// With nothing armed and nothing counted, a call costs one relaxed atomic
// load: no lock and no shared counter.
//
// Bounded call logs append without locks; clear()/reset() are meant for
// quiescent points (no thread inside a stand-in call).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "orvel_hal.h"

#pragma GCC visibility push(default)

namespace kalo_platform {

// --- libslog.so ------------------------------------------------------------
namespace slog {

enum class Fn { CheckLogLevel, DlogRecord };

// One record passed to DlogRecord, formatted. `thread` is the writer's
// kernel thread id (see this_thread()).
struct Record {
    int module;
    int level;
    std::string text;
    uint64_t thread;
};

// One CheckLogLevel call, kept only while CheckLogLevel is counted.
struct CheckCall {
    int module;
    int level;
    uint64_t thread;
};

// Defaults: CheckLogLevel answers 1 for levels 2 and 3, 0 for 0 and 1;
// nothing armed or counted; the capture list empty.
void reset();

// Captured records in call order, and their removal.
std::vector<Record> records();
void clear();
// Records that did not fit in the bounded capture list since the last clear.
uint64_t dropped();
std::size_t capacity();

// The answer of CheckLogLevel for `level` (0..3); any int.
void set_check_answer(int level, int answer);
// CheckLogLevel calls since counting started (or since clear()).
std::vector<CheckCall> check_calls();
// Number of CheckLogLevel calls for `level` since counting started.
uint64_t check_count(int level);

// The thread id that Record::thread and CheckCall::thread hold for the
// calling thread.
uint64_t this_thread();

// An armed DlogRecord still captures its record; only the answer changes.
void fail_nth(Fn f, uint32_t n, int answer = -1);
void fail_all(Fn f, int answer = -1);
void disarm(Fn f);
void count_calls(Fn f, bool on = true);
uint64_t calls(Fn f);

}  // namespace slog

// --- libc_sec.so -----------------------------------------------------------
namespace c_sec {

enum class Fn { memcpy_s, memset_s, snprintf_s, strncpy_s };

void reset();
void fail_nth(Fn f, uint32_t n, int answer = -1);
void fail_all(Fn f, int answer = -1);
void disarm(Fn f);
void count_calls(Fn f, bool on = true);
uint64_t calls(Fn f);

}  // namespace c_sec

// --- liborvel_hal.so (both flavours) ---------------------------------------
namespace hal {

enum class Fn {
    GetPhyDevIdByLogicDevId,
    GetCpuInfo,
    GetBareTgid,
    GetDeviceInfo,
    MemAlloc,
    MemFree,
    MemGetInfoEx,  // full flavour only: arming it in the minimal one has no effect
    SdmaCopy,      // full flavour only
};

// Defaults for identity, logs cleared, nothing armed or counted, ranges
// registered with register_device_range() forgotten. Blocks from halMemAlloc
// stay registered: whoever holds them may still use and free them.
void reset();

// True in the full flavour (halMemGetInfoEx and halSdmaCopy are defined).
bool has_optional_services();

// --- identity
// halGetPhyDevIdByLogicDevId(logical, &phy) answers `answer` and, only when
// that is 0, writes `phy`. Default for every logical id: {0, logical}.
void set_phy_dev(uint32_t logical, int answer, uint32_t phy);
// drvGetCpuInfo's record. Default: ccpu_num = sysconf(_SC_NPROCESSORS_CONF)
// at the time of the call, ccpu_os_sched = 1, the rest 0.
void set_cpu_info(const drv_cpu_info &info);
// drvDeviceGetBareTgid's answer. Default: getpid() + 1000000.
void set_bare_tgid(int tgid);
// halGetDeviceInfo's value. Default: default_device_info_value().
void set_device_info_value(int64_t value);
// 0x5A5A0C33 (soc type 12 in bits 8..15), or with bits 8..15 replaced by
// KALO_SIM_SOC_TYPE when that variable holds a number (read at each call).
int64_t default_device_info_value();

struct DeviceInfoCall {
    uint32_t dev;
    int32_t module_type;
    int32_t info_type;
    int64_t value_on_entry;  // *value when the call began (0 for a null pointer)
    bool null_value;
    int answer;
};
std::vector<DeviceInfoCall> device_info_calls();

// --- device memory
// halMemAlloc hands out 64-byte-aligned host memory filled with 0xA5 and
// registers [p, p + size); size 0 or above 4 GiB is refused.
struct AllocCall {
    uint64_t size;
    uint64_t flags;
    void *ptr;  // the block handed out, null on failure
    int answer;
};
std::vector<AllocCall> alloc_calls();

struct FreeCall {
    void *ptr;
    int answer;
};
std::vector<FreeCall> free_calls();

struct Block {
    void *ptr;
    uint64_t size;
    uint64_t flags;
    bool from_alloc;  // false: registered with register_device_range()
};
// Registered device memory, by address.
std::vector<Block> blocks();

// Makes [p, p + size) count as device memory for halMemGetInfoEx. Throws
// std::invalid_argument for a null or empty range, or one that overlaps a
// registered block. halMemFree refuses such ranges.
void register_device_range(const void *p, uint64_t size, uint64_t flags = 0);
// Answers false when no caller range starts at p.
bool unregister_device_range(const void *p);

struct MemQuery {
    uint32_t phys_dev;
    uint32_t type;
    bool null_info;
    uint32_t cnt;
    uint32_t query_arg;
    uint32_t query_rsv;
    bool null_range;  // addr_info.addr was 0: first/last not read
    uint64_t first;
    uint64_t last;
    int answer;
};
std::vector<MemQuery> mem_queries();

struct SdmaCall {
    uint64_t dst;
    uint64_t dst_max;
    uint64_t src;
    uint64_t count;
    int answer;
};
std::vector<SdmaCall> sdma_calls();

// Entries each bounded log could not keep since the last reset().
struct LogDrops {
    uint64_t device_info;
    uint64_t alloc;
    uint64_t free;
    uint64_t mem_query;
    uint64_t sdma;
};
LogDrops log_dropped();

void fail_nth(Fn f, uint32_t n, int answer = -1);
void fail_all(Fn f, int answer = -1);
void disarm(Fn f);
void count_calls(Fn f, bool on = true);
uint64_t calls(Fn f);

}  // namespace hal

// --- libkalo_logsupp.so (linked only by tests that want the service) -------
#ifndef KALO_PLATFORM_LOGSUPP_BUILD
#define KALO_PLATFORM_LOGSUPP_WEAK __attribute__((weak))
#else
#define KALO_PLATFORM_LOGSUPP_WEAK
#endif
namespace logsupp {

enum class Fn { init, update };

// Forgets handles, counts and logs; nothing armed. Weak here, so reset_all()
// can tell whether the service is linked.
KALO_PLATFORM_LOGSUPP_WEAK void reset();

struct InitCall {
    uint32_t mod;
    uint32_t index;
    uint64_t handle;  // 0 when the call failed
    int answer;
};
std::vector<InitCall> init_calls();

// mpi_kalo_log_suppression_update counts only handles that init issued and
// exit (or reset) has not released; any other handle is refused.
struct UpdateCall {
    uint64_t handle;
    uint32_t msg;
    uint64_t value;
    uint32_t count;  // the count answered, 0 on failure
    int answer;
};
std::vector<UpdateCall> update_calls();

// Handles passed to mpi_kalo_log_suppression_exit, in call order (zero
// handles included); bounded, at least 16384 entries.
std::vector<uint64_t> exit_log();
// Handles issued and not yet passed to exit.
std::vector<uint64_t> live_handles();

void fail_nth(Fn f, uint32_t n, int answer = -1);
void fail_all(Fn f, int answer = -1);
void disarm(Fn f);
void count_calls(Fn f, bool on = true);
uint64_t calls(Fn f);

}  // namespace logsupp

#ifndef KALO_PLATFORM_LOGSUPP_BUILD
// Back to defaults: slog, c_sec, hal, and logsupp when it is linked.
inline void reset_all() {
    slog::reset();
    c_sec::reset();
    hal::reset();
    if (&logsupp::reset != nullptr) {
        logsupp::reset();
    }
}
#endif

}  // namespace kalo_platform

#pragma GCC visibility pop
