// Stand-in of the SoC driver library: identity answers, device memory from
// the host heap, the range query and the copy service. Built twice: the
// full flavour, and the minimal one (KALO_HAL_MINIMAL) without the two
// optional services.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <shared_mutex>
#include <unordered_map>

#include <unistd.h>

#include "kalo_platform.h"
#include "orvel_hal.h"
#include "standin.h"

namespace {

using kalo_platform::hal::Fn;
using kalo_standin::Ring;
using kalo_standin::Slots;

constexpr int kFail = -1;
constexpr int64_t kDefaultDeviceInfo = 0x5A5A0C33;
constexpr uint64_t kAlign = 64;
// Largest block handed out. Larger requests are refused rather than passed
// to the host allocator, which under the sanitizers aborts on huge sizes.
constexpr uint64_t kMaxBlock = uint64_t{1} << 32;
constexpr std::size_t kLogCap = 1u << 14;
constexpr unsigned kFns = 8;

constinit Slots<Fn, kFns> g_slots{"hal: unknown function"};

kalo_standin::Slot &slot(Fn f) { return g_slots.at(f); }

// Fast path: one relaxed load. `*knob` tells whether a test set the
// function's answer.
bool armed(Fn f, int *answer, bool *knob = nullptr) noexcept {
    return g_slots.armed(f, answer, knob);
}

// Identity knobs; only a set knob takes the lock.
struct Identity {
    std::mutex mu;
    std::unordered_map<uint32_t, std::pair<int, uint32_t>> phy;
    drv_cpu_info cpu{};
    int tgid = 0;
    int64_t device_info = 0;
};

Identity &identity() {
    static Identity *id = new Identity;  // never destroyed: callable at exit
    return *id;
}

// Device memory registry.
struct BlockInfo {
    uint64_t size;
    uint64_t flags;
    bool from_alloc;
};

struct Registry {
    std::shared_mutex mu;
    std::map<uintptr_t, BlockInfo> blocks;
};

Registry &registry() {
    static Registry *r = new Registry;  // never destroyed: blocks stay reachable
    return *r;
}

#ifndef KALO_HAL_MINIMAL
constexpr uint32_t kQueryType = 5;
constexpr uint32_t kQueryCnt = 2;
constexpr uint32_t kQueryArg = 8;

// Whether one registered block holds all of [first, last]. Caller holds mu.
bool in_one_block(const Registry &r, uint64_t first, uint64_t last) {
    auto it = r.blocks.upper_bound(static_cast<uintptr_t>(first));
    if (it == r.blocks.begin()) {
        return false;
    }
    --it;
    const uint64_t base = it->first;
    const uint64_t end = base + it->second.size;  // one past the last byte
    return first >= base && last < end;
}
#endif

Ring<kalo_platform::hal::DeviceInfoCall, kLogCap> g_info_log;
Ring<kalo_platform::hal::AllocCall, kLogCap> g_alloc_log;
Ring<kalo_platform::hal::FreeCall, kLogCap> g_free_log;
Ring<kalo_platform::hal::MemQuery, kLogCap> g_query_log;
Ring<kalo_platform::hal::SdmaCall, kLogCap> g_sdma_log;

int64_t env_device_info() noexcept {
    const char *v = std::getenv("KALO_SIM_SOC_TYPE");
    if (v == nullptr || *v == '\0') {
        return kDefaultDeviceInfo;
    }
    char *end = nullptr;
    errno = 0;
    const long soc = std::strtol(v, &end, 0);
    if (errno != 0 || end == v || *end != '\0' || soc < 0 || soc > 0xFF) {
        return kDefaultDeviceInfo;
    }
    return (kDefaultDeviceInfo & ~int64_t{0xFF00}) | (static_cast<int64_t>(soc) << 8);
}

}  // namespace

extern "C" {

KALO_STANDIN_API int halGetPhyDevIdByLogicDevId(uint32_t logic_dev, uint32_t *phy_dev) {
    int answer = 0;
    bool knob = false;
    if (armed(Fn::GetPhyDevIdByLogicDevId, &answer, &knob)) {
        return answer;
    }
    if (phy_dev == nullptr) {
        return kFail;
    }
    if (knob) {
        Identity &id = identity();
        std::lock_guard<std::mutex> g(id.mu);
        const auto it = id.phy.find(logic_dev);
        if (it != id.phy.end()) {
            if (it->second.first == 0) {
                *phy_dev = it->second.second;
            }
            return it->second.first;
        }
    }
    *phy_dev = logic_dev;
    return 0;
}

KALO_STANDIN_API int drvGetCpuInfo(uint32_t dev, drv_cpu_info *info) {
    (void)dev;
    int answer = 0;
    bool knob = false;
    if (armed(Fn::GetCpuInfo, &answer, &knob)) {
        return answer;
    }
    if (info == nullptr) {
        return kFail;
    }
    if (knob) {
        Identity &id = identity();
        std::lock_guard<std::mutex> g(id.mu);
        *info = id.cpu;
        return 0;
    }
    const long n = sysconf(_SC_NPROCESSORS_CONF);
    drv_cpu_info out{};
    out.ccpu_num = n > 0 ? static_cast<uint32_t>(n) : 0;
    out.ccpu_os_sched = 1;
    *info = out;
    return 0;
}

KALO_STANDIN_API int drvDeviceGetBareTgid(void) {
    int answer = 0;
    bool knob = false;
    if (armed(Fn::GetBareTgid, &answer, &knob)) {
        return answer;
    }
    if (knob) {
        Identity &id = identity();
        std::lock_guard<std::mutex> g(id.mu);
        return id.tgid;
    }
    return static_cast<int>(getpid()) + 1000000;
}

KALO_STANDIN_API int halGetDeviceInfo(uint32_t dev, int32_t module_type, int32_t info_type, int64_t *value) {
    kalo_platform::hal::DeviceInfoCall rec{dev, module_type, info_type, value != nullptr ? *value : 0,
                                           value == nullptr, 0};
    int answer = 0;
    bool knob = false;
    if (armed(Fn::GetDeviceInfo, &answer, &knob)) {
        rec.answer = answer;
        g_info_log.append(rec);
        return answer;
    }
    if (value == nullptr) {
        rec.answer = kFail;
        g_info_log.append(rec);
        return kFail;
    }
    int64_t v = 0;
    if (knob) {
        Identity &id = identity();
        std::lock_guard<std::mutex> g(id.mu);
        v = id.device_info;
    } else {
        v = env_device_info();
    }
    *value = v;
    g_info_log.append(rec);
    return 0;
}

KALO_STANDIN_API int halMemAlloc(void **ptr, uint64_t size, uint64_t flags) {
    kalo_platform::hal::AllocCall rec{size, flags, nullptr, 0};
    int answer = 0;
    if (armed(Fn::MemAlloc, &answer)) {
        rec.answer = answer;
        g_alloc_log.append(rec);
        return answer;
    }
    if (ptr == nullptr || size == 0 || size > kMaxBlock) {
        rec.answer = kFail;
        g_alloc_log.append(rec);
        return kFail;
    }
    const uint64_t rounded = (size + kAlign - 1) & ~(kAlign - 1);
    void *p = std::aligned_alloc(kAlign, static_cast<std::size_t>(rounded));
    if (p == nullptr) {
        rec.answer = kFail;
        g_alloc_log.append(rec);
        return kFail;
    }
    std::memset(p, 0xA5, static_cast<std::size_t>(size));
    {
        Registry &r = registry();
        std::unique_lock<std::shared_mutex> g(r.mu);
        r.blocks[reinterpret_cast<uintptr_t>(p)] = BlockInfo{size, flags, true};
    }
    *ptr = p;
    rec.ptr = p;
    g_alloc_log.append(rec);
    return 0;
}

KALO_STANDIN_API int halMemFree(void *ptr) {
    int answer = 0;
    if (armed(Fn::MemFree, &answer)) {
        g_free_log.append({ptr, answer});
        return answer;
    }
    bool known = false;
    {
        Registry &r = registry();
        std::unique_lock<std::shared_mutex> g(r.mu);
        const auto it = r.blocks.find(reinterpret_cast<uintptr_t>(ptr));
        if (it != r.blocks.end() && it->second.from_alloc) {
            r.blocks.erase(it);
            known = true;
        }
    }
    if (!known) {
        g_free_log.append({ptr, kFail});
        return kFail;
    }
    g_free_log.append({ptr, 0});  // before the free: the address may be reused at once
    std::free(ptr);
    return 0;
}

#ifndef KALO_HAL_MINIMAL

KALO_STANDIN_API int halMemGetInfoEx(uint32_t phys_dev, uint32_t type, hal_mem_info *info) {
    kalo_platform::hal::MemQuery q{};
    q.phys_dev = phys_dev;
    q.type = type;
    q.null_info = info == nullptr;
    q.null_range = true;
    if (info != nullptr) {
        q.cnt = info->addr_info.cnt;
        q.query_arg = info->query_arg;
        q.query_rsv = info->query_rsv;
        if (info->addr_info.addr != 0) {
            const auto *range = reinterpret_cast<const uint64_t *>(static_cast<uintptr_t>(info->addr_info.addr));
            q.null_range = false;
            q.first = range[0];
            q.last = range[1];
        }
    }
    int answer = 0;
    if (armed(Fn::MemGetInfoEx, &answer)) {
        q.answer = answer;
        g_query_log.append(q);
        return answer;
    }
    bool ok = !q.null_info && !q.null_range && type == kQueryType && q.cnt == kQueryCnt &&
              q.query_arg == kQueryArg && q.query_rsv == 0 && q.first <= q.last;
    if (ok) {
        Registry &r = registry();
        std::shared_lock<std::shared_mutex> g(r.mu);
        ok = in_one_block(r, q.first, q.last);
    }
    q.answer = ok ? 0 : kFail;
    g_query_log.append(q);
    return q.answer;
}

KALO_STANDIN_API int halSdmaCopy(uint64_t dst, uint64_t dst_max, uint64_t src, uint64_t count) {
    kalo_platform::hal::SdmaCall rec{dst, dst_max, src, count, 0};
    int answer = 0;
    if (armed(Fn::SdmaCopy, &answer)) {
        rec.answer = answer;
        g_sdma_log.append(rec);
        return answer;
    }
    if (count > dst_max || (count != 0 && (dst == 0 || src == 0)) || count > SIZE_MAX) {
        rec.answer = kFail;
        g_sdma_log.append(rec);
        return kFail;
    }
    if (count != 0) {
        std::memmove(reinterpret_cast<void *>(static_cast<uintptr_t>(dst)),
                     reinterpret_cast<const void *>(static_cast<uintptr_t>(src)), static_cast<std::size_t>(count));
    }
    g_sdma_log.append(rec);
    return 0;
}

#endif  // KALO_HAL_MINIMAL

}  // extern "C"

namespace kalo_platform::hal {

void reset() {
    g_slots.reset();
    {
        Identity &id = identity();
        std::lock_guard<std::mutex> g(id.mu);
        id.phy.clear();
        id.cpu = drv_cpu_info{};
        id.tgid = 0;
        id.device_info = 0;
    }
    {
        Registry &r = registry();
        std::unique_lock<std::shared_mutex> g(r.mu);
        std::erase_if(r.blocks, [](const auto &kv) { return !kv.second.from_alloc; });
    }
    g_info_log.clear();
    g_alloc_log.clear();
    g_free_log.clear();
    g_query_log.clear();
    g_sdma_log.clear();
}

bool has_optional_services() {
#ifdef KALO_HAL_MINIMAL
    return false;
#else
    return true;
#endif
}

void set_phy_dev(uint32_t logical, int answer, uint32_t phy) {
    Identity &id = identity();
    std::lock_guard<std::mutex> g(id.mu);
    id.phy[logical] = {answer, phy};
    slot(Fn::GetPhyDevIdByLogicDevId).set_knob(true);
}

void set_cpu_info(const drv_cpu_info &info) {
    Identity &id = identity();
    std::lock_guard<std::mutex> g(id.mu);
    id.cpu = info;
    slot(Fn::GetCpuInfo).set_knob(true);
}

void set_bare_tgid(int tgid) {
    Identity &id = identity();
    std::lock_guard<std::mutex> g(id.mu);
    id.tgid = tgid;
    slot(Fn::GetBareTgid).set_knob(true);
}

void set_device_info_value(int64_t value) {
    Identity &id = identity();
    std::lock_guard<std::mutex> g(id.mu);
    id.device_info = value;
    slot(Fn::GetDeviceInfo).set_knob(true);
}

int64_t default_device_info_value() { return env_device_info(); }

std::vector<DeviceInfoCall> device_info_calls() { return g_info_log.snapshot(); }
std::vector<AllocCall> alloc_calls() { return g_alloc_log.snapshot(); }
std::vector<FreeCall> free_calls() { return g_free_log.snapshot(); }
std::vector<MemQuery> mem_queries() { return g_query_log.snapshot(); }
std::vector<SdmaCall> sdma_calls() { return g_sdma_log.snapshot(); }

LogDrops log_dropped() {
    return {g_info_log.dropped(), g_alloc_log.dropped(), g_free_log.dropped(), g_query_log.dropped(),
            g_sdma_log.dropped()};
}

std::vector<Block> blocks() {
    Registry &r = registry();
    std::shared_lock<std::shared_mutex> g(r.mu);
    std::vector<Block> out;
    out.reserve(r.blocks.size());
    for (const auto &[p, b] : r.blocks) {
        out.push_back({reinterpret_cast<void *>(p), b.size, b.flags, b.from_alloc});
    }
    return out;
}

void register_device_range(const void *p, uint64_t size, uint64_t flags) {
    const auto base = reinterpret_cast<uintptr_t>(p);
    if (p == nullptr || size == 0 || size - 1 > UINTPTR_MAX - base) {
        throw std::invalid_argument("register_device_range: null, empty or wrapping range");
    }
    Registry &r = registry();
    std::unique_lock<std::shared_mutex> g(r.mu);
    // Overlap with the block at or before base, or with the next one.
    auto next = r.blocks.lower_bound(base);
    if (next != r.blocks.end() && next->first - base < size) {
        throw std::invalid_argument("register_device_range: overlaps a registered block");
    }
    if (next != r.blocks.begin()) {
        auto prev = std::prev(next);
        if (base - prev->first < prev->second.size) {
            throw std::invalid_argument("register_device_range: overlaps a registered block");
        }
    }
    r.blocks[base] = BlockInfo{size, flags, false};
}

bool unregister_device_range(const void *p) {
    Registry &r = registry();
    std::unique_lock<std::shared_mutex> g(r.mu);
    const auto it = r.blocks.find(reinterpret_cast<uintptr_t>(p));
    if (it == r.blocks.end() || it->second.from_alloc) {
        return false;
    }
    r.blocks.erase(it);
    return true;
}

void fail_nth(Fn f, uint32_t n, int answer) { slot(f).fail_nth(n, answer); }
void fail_all(Fn f, int answer) { slot(f).fail_all(answer); }
void disarm(Fn f) { slot(f).disarm(); }
void count_calls(Fn f, bool on) { slot(f).count_calls(on); }
uint64_t calls(Fn f) { return slot(f).calls(); }

}  // namespace kalo_platform::hal
