// Shared state of the simulator core. Everything here is constant-initialised
// and never destroyed: another object's constructor or destructor may reach
// the interposed functions before our constructors or after our destructors.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <vector>

#include "sim/control/kalo_sim_model.h"

namespace kalo_sim::detail {

// Storage whose destructor never runs.
template <class T>
union NoDestroy {
    T v;
    constexpr NoDestroy() : v() {}
    ~NoDestroy() {}
};

enum Presence : int { kPresent = 0, kAbsent = 1, kOpenFails = 2 };

constexpr std::size_t kMaxNodes = 64;
constexpr std::size_t kMaxOpenFlags = 1024;

struct Node {
    std::atomic<const model::Model *> model{nullptr};
    std::atomic<int> presence{kPresent};
    std::atomic<int> open_err{0};
    std::atomic<int> open_fail_left{-1};      // < 0: every open fails
    std::atomic<unsigned> realpath_fail_in{0};  // countdown, 0 = disarmed
    std::atomic<int> realpath_err{0};
    std::atomic<unsigned> open_fail_in{0};  // countdown, 0 = disarmed
    std::atomic<int> open_fail_err{0};
    std::atomic<uint64_t> realpaths{0};
    std::atomic<uint64_t> opens{0};
    std::atomic<uint64_t> open_failures{0};
    std::atomic<uint64_t> closes{0};
    std::atomic<uint64_t> ioctls{0};
    std::mutex flags_mu;
    std::vector<int> open_flags;

    const char *path() const { return model.load(std::memory_order_acquire)->node; }
};

// Registered node for an exact path, or null. Cheap for paths outside /dev.
Node *find_node(const char *path) noexcept;
Node *find_node(std::string_view path) noexcept;
// Like find_node, but a miss records a violation naming the caller.
Node *knob_node(std::string_view path, const char *what);
std::size_t node_count() noexcept;
Node &node_at(std::size_t i) noexcept;

// One open simulated descriptor.
struct OpenFile {
    model::Open open;
    Node *node = nullptr;
};

// Lock-free descriptor table.
OpenFile *fd_lookup(int fd) noexcept;
bool fd_install(int fd, OpenFile *f) noexcept;
OpenFile *fd_remove(int fd) noexcept;
// Drops an entry whose descriptor was closed behind the simulator's back
// (the kernel handed its number out again).
void fd_forget_stale(int fd) noexcept;

// Request path (dispatch.cpp).
int dispatch_ioctl(OpenFile &f, unsigned long request, uint64_t arg) noexcept;
void reset_dispatch();

// Takes one from a countdown (0 = disarmed); true when it reached zero now.
inline bool take_nth(std::atomic<unsigned> &left) noexcept {
    unsigned v = left.load(std::memory_order_acquire);
    while (v > 0 && !left.compare_exchange_weak(v, v - 1, std::memory_order_acq_rel)) {
    }
    return v == 1;
}

// Allocation hook (alloc_hook.cpp).
void reset_alloc_hook();

void add_violation_text(std::string text);
void add_violation_v(const char *prefix, const char *fmt, va_list ap);

uint64_t thread_id() noexcept;
uint64_t now_us() noexcept;

// Safe copies of caller memory: false instead of a crash on a bad address.
// Under ASan, poisoned memory also answers false.
bool read_user(uint64_t addr, void *dst, std::size_t len) noexcept;
bool write_user(uint64_t addr, const void *src, std::size_t len) noexcept;

}  // namespace kalo_sim::detail
