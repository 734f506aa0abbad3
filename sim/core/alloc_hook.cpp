// The allocation seam: the library asks before every heap allocation.
#include <cstdio>
#include <cstring>

#include "sim/core/internal.h"

namespace kalo_sim::detail {
namespace {

struct AllocArm {
    std::mutex mu;
    char caller[128] = {};  // empty: any caller
    unsigned left = 0;   // 0: disarmed
};
constinit NoDestroy<AllocArm> g_arm;
constinit std::atomic<bool> g_armed{false};
constinit std::atomic<uint64_t> g_calls{0};

}  // namespace

void reset_alloc_hook() {
    disarm_alloc();
    g_calls.store(0);
}

}  // namespace kalo_sim::detail

namespace kalo_sim {
using namespace detail;

void fail_nth_alloc(unsigned nth, const char *caller) {
    std::lock_guard lock(g_arm.v.mu);
    std::snprintf(g_arm.v.caller, sizeof g_arm.v.caller, "%s", caller ? caller : "");
    g_arm.v.left = nth;
    g_armed.store(nth > 0, std::memory_order_release);
}

void disarm_alloc() {
    std::lock_guard lock(g_arm.v.mu);
    g_arm.v.left = 0;
    g_arm.v.caller[0] = '\0';
    g_armed.store(false, std::memory_order_release);
}

uint64_t alloc_calls() { return g_calls.load(); }

}  // namespace kalo_sim

extern "C" int kalo_sim_alloc_should_fail(std::size_t, const char *caller) {
    using namespace kalo_sim::detail;
    g_calls.fetch_add(1, std::memory_order_relaxed);
    if (!g_armed.load(std::memory_order_acquire)) {
        return 0;
    }
    std::lock_guard lock(g_arm.v.mu);
    if (g_arm.v.left == 0) {
        return 0;
    }
    if (g_arm.v.caller[0] != '\0' && (caller == nullptr || std::strcmp(g_arm.v.caller, caller) != 0)) {
        return 0;
    }
    if (--g_arm.v.left > 0) {
        return 0;
    }
    g_armed.store(false, std::memory_order_release);
    return 1;
}
