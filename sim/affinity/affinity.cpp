// Opt-in interposer of sched_getaffinity and sysconf, so tests can put the
// calling thread on any processor of any machine.
#include <dlfcn.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "sim/control/kalo_sim_affinity.h"

// Stands in for two libc calls and lets a test choose their answers: a mask or an error from
// sched_getaffinity, and a configured processor count from sysconf. Setters store the value first
// and then arm it with a release store; the interposed functions load the flag with acquire and so
// see the value behind it. The two calls are armed separately, and what is not armed goes on to
// glibc.
extern "C" long __sysconf(int name);

namespace kalo_sim::affinity {
namespace {

enum Mode : int { kForward = 0, kMask = 1, kFail = 2 };

// constinit matters because either function may be called before this library's dynamic
// initialisers would have run.
constinit std::atomic<int> g_mode{kForward};
constinit std::atomic<int> g_err{0};
constinit std::atomic<uint64_t> g_mask[16];
constinit std::atomic<bool> g_nprocs_armed{false};
constinit std::atomic<long> g_nprocs{0};

using GetaffinityFn = int (*)(pid_t, size_t, cpu_set_t *);

// RTLD_NEXT skips this library, which would otherwise find itself and recurse. The version asked
// for first has the three-argument form; the plain lookup serves where glibc lacks it. Racing
// threads store the same pointer, and a failed lookup is tried again on the next call.
GetaffinityFn next_getaffinity() {
    static constinit std::atomic<void *> cache{nullptr};
    void *p = cache.load(std::memory_order_acquire);
    if (p == nullptr) {
        p = dlvsym(RTLD_NEXT, "sched_getaffinity", "GLIBC_2.3.4");
        if (p == nullptr) {
            p = dlsym(RTLD_NEXT, "sched_getaffinity");
        }
        cache.store(p, std::memory_order_release);
    }
    return reinterpret_cast<GetaffinityFn>(p);
}

void store_mask(const Mask &mask) {
    for (int w = 0; w < 16; ++w) {
        uint64_t v;
        std::memcpy(&v, mask.data() + 8 * w, 8);
        g_mask[w].store(v, std::memory_order_relaxed);
    }
    g_mode.store(kMask, std::memory_order_release);
}

}  // namespace

void set_mask(const Mask &mask) { store_mask(mask); }

void set_cpus(std::initializer_list<unsigned> cpus) {
    Mask m{};
    for (unsigned c : cpus) {
        // Processor 10 sets bit 2 of byte 1. Numbers from 1024 up are ignored, as the 128-byte
        // mask has no bit for them.
        if (c < 1024) {
            m[c / 8] = uint8_t(m[c / 8] | (1u << (c % 8)));
        }
    }
    store_mask(m);
}

void fail(int err) {
    g_err.store(err, std::memory_order_relaxed);
    g_mode.store(kFail, std::memory_order_release);
}

void set_nprocs_conf(long n) {
    g_nprocs.store(n, std::memory_order_relaxed);
    g_nprocs_armed.store(true, std::memory_order_release);
}

void reset() {
    // The old mask, error and count stay stored but unread, since each setter writes a new value
    // before arming.
    g_mode.store(kForward, std::memory_order_release);
    g_nprocs_armed.store(false, std::memory_order_release);
}

}  // namespace kalo_sim::affinity

using namespace kalo_sim::affinity;

extern "C" {

void kalo_sim_affinity_reset(void) { kalo_sim::affinity::reset(); }

int sched_getaffinity(pid_t pid, size_t size, cpu_set_t *set) noexcept {
    switch (g_mode.load(std::memory_order_acquire)) {
        case kMask: {
            uint8_t bytes[128];
            for (int w = 0; w < 16; ++w) {
                const uint64_t v = g_mask[w].load(std::memory_order_relaxed);
                std::memcpy(bytes + 8 * w, &v, 8);
            }
            auto *out = reinterpret_cast<uint8_t *>(set);
            // A size of 8 yields processors 0 to 63; beyond 128 bytes the rest is cleared, so the
            // caller sees no leftover bits. The pid plays no part.
            const size_t n = size < sizeof bytes ? size : sizeof bytes;
            std::memcpy(out, bytes, n);
            if (size > n) {
                std::memset(out + n, 0, size - n);
            }
            return 0;
        }
        case kFail:
            errno = g_err.load(std::memory_order_relaxed);
            return -1;
        default:
            break;
    }
    GetaffinityFn next = next_getaffinity();
    if (next == nullptr) {
        errno = ENOSYS;
        return -1;
    }
    return next(pid, size, set);
}

long sysconf(int name) noexcept {
    if (name == _SC_NPROCESSORS_CONF && g_nprocs_armed.load(std::memory_order_acquire)) {
        return g_nprocs.load(std::memory_order_relaxed);
    }
    // This is glibc's other name for the function; calling sysconf here would come straight back.
    return __sysconf(name);
}

}  // extern "C"
