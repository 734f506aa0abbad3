// Node registry, node knobs and counters, the descriptor table and reset().
#include <dlfcn.h>
#include <linux/ioctl.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sim/core/internal.h"

// Bounds of the linker set that KALO_SIM_REGISTER_MODEL fills.
extern "C" {
// Weak, because the linker defines these bounds only when some object contributes to the section.
// With no model linked in, both addresses are null, which ensure_builtin tests before walking the
// range.
extern const kalo_sim::model::Model *const __start_kalo_sim_models[] __attribute__((weak));
extern const kalo_sim::model::Model *const __stop_kalo_sim_models[] __attribute__((weak));
}

namespace kalo_sim::detail {
namespace {

// A fixed array, because a Node holds a mutex and atomics and cannot be moved, and each OpenFile
// keeps a pointer to its Node. Slots are filled in order and not given back.
constinit NoDestroy<Node[kMaxNodes]> g_nodes;
// Slots below this count have their model pointer set. Readers load the count with acquire and
// then use those slots without a lock.
constinit std::atomic<std::size_t> g_node_count{0};
constinit std::atomic<bool> g_builtin_done{false};
constinit std::mutex g_register_mu;

// A malformed table is a bug in a model file: say so loudly and refuse it.
bool table_ok(const model::Model &m) {
    if (m.node == nullptr || m.node[0] != '/') {
        add_violation_text("kalo_sim: model without an absolute node path");
        return false;
    }
    for (std::size_t i = 0; i < m.requests.size(); ++i) {
        const model::Request &r = m.requests[i];
        char msg[256];
        // The size is stated twice, in the request number and in the table, and both must agree: a
        // request that encodes 24 bytes but is listed with 16 makes the whole model be refused.
        if (_IOC_SIZE(r.request) != r.size) {
            std::snprintf(msg, sizeof msg, "kalo_sim: %s: request 0x%08x encodes size %u, table says %u",
                          m.node, r.request, unsigned(_IOC_SIZE(r.request)), r.size);
            add_violation_text(msg);
            return false;
        }
        // An address or value argument has no record to copy and must have size 0; a record
        // argument must have a size above 0.
        if (r.handler == nullptr || ((r.arg == model::Arg::address || r.arg == model::Arg::value) && r.size != 0) ||
            (r.arg == model::Arg::record && r.size == 0)) {
            std::snprintf(msg, sizeof msg, "kalo_sim: %s: request 0x%08x has a bad table entry",
                          m.node, r.request);
            add_violation_text(msg);
            return false;
        }
        for (std::size_t j = 0; j < i; ++j) {
            // Clears the size bits, so two requests that differ only in size count as the same
            // one. On x86 the mask is 0xc000ffff: 0xc0184002 and 0xc0104002 both become 0xc0004002
            // and the second is refused.
            constexpr uint32_t kNoSize = ~uint32_t(_IOC_SIZEMASK << _IOC_SIZESHIFT);
            if ((m.requests[j].request & kNoSize) == (r.request & kNoSize)) {
                std::snprintf(msg, sizeof msg, "kalo_sim: %s: request 0x%08x listed twice", m.node,
                              r.request);
                add_violation_text(msg);
                return false;
            }
        }
    }
    return true;
}

// Caller holds g_register_mu.
bool add_locked(const model::Model &m) {
    const std::size_t n = g_node_count.load(std::memory_order_relaxed);
    for (std::size_t i = 0; i < n; ++i) {
        if (std::strcmp(g_nodes.v[i].path(), m.node) == 0) {
            add_violation_text(std::string("kalo_sim: node registered twice: ") + m.node);
            return false;
        }
    }
    if (n == kMaxNodes) {
        add_violation_text(std::string("kalo_sim: node registry full at ") + m.node);
        return false;
    }
    if (!table_ok(m)) {
        return false;
    }
    // Only the address is kept, so the model must live as long as the process. The pointer is
    // stored before the count is raised; the other order would let a reader see a slot whose model
    // is still null.
    g_nodes.v[n].model.store(&m, std::memory_order_release);
    g_node_count.store(n + 1, std::memory_order_release);
    return true;
}

// Registers the linked-in models once, on first need, since lookups can come before any
// constructor has run. The flag is tested again under the lock because another thread may have
// finished the work while this one waited.
void ensure_builtin() noexcept {
    if (g_builtin_done.load(std::memory_order_acquire)) {
        return;
    }
    std::lock_guard lock(g_register_mu);
    if (g_builtin_done.load(std::memory_order_relaxed)) {
        return;
    }
    if (__start_kalo_sim_models != nullptr) {
        for (auto *p = __start_kalo_sim_models; p != __stop_kalo_sim_models; ++p) {
            // The result is ignored on purpose of the loop: one refused model leaves its violation
            // behind and the rest are still registered.
            add_locked(**p);
        }
    }
    // Set only after the whole range is done, so a thread that takes the lock-free path above sees
    // every built-in node.
    g_builtin_done.store(true, std::memory_order_release);
}

// --- descriptor table: two levels of atomic pointers, chunks never freed.
constexpr int kChunkBits = 10;
constexpr int kChunk = 1 << kChunkBits;
constexpr int kTop = 1024;  // descriptors below 2^20
struct Chunk {
    std::atomic<OpenFile *> slot[kChunk];
};
constinit std::atomic<Chunk *> g_top[kTop];

// The high bits pick the chunk and the low ten the slot: descriptor 2500 is slot 452 of chunk 2.
// Negative numbers and those from 1048576 up give null, as does a chunk that does not exist when
// create is false.
std::atomic<OpenFile *> *fd_slot(int fd, bool create) noexcept {
    if (fd < 0 || fd >= kTop * kChunk) {
        return nullptr;
    }
    std::atomic<Chunk *> &top = g_top[fd >> kChunkBits];
    Chunk *c = top.load(std::memory_order_acquire);
    if (c == nullptr) {
        if (!create) {
            return nullptr;
        }
        auto *fresh = new (std::nothrow) Chunk();
        if (fresh == nullptr) {
            return nullptr;
        }
        // Two threads may both allocate the same chunk. The loser's compare-exchange loads the
        // winner's pointer into c, so it frees its own copy and goes on with the shared one.
        if (top.compare_exchange_strong(c, fresh, std::memory_order_acq_rel)) {
            c = fresh;
        } else {
            delete fresh;
        }
    }
    return &c->slot[fd & (kChunk - 1)];
}

}  // namespace

Node *find_node(const char *path) noexcept {
    // Most paths leave here, before the registration lock or the node list is touched. Past this
    // point the match is on the exact text, so another spelling of the same file is not
    // recognised.
    if (path == nullptr || std::strncmp(path, "/dev/", 5) != 0) {
        return nullptr;
    }
    ensure_builtin();
    const std::size_t n = g_node_count.load(std::memory_order_acquire);
    for (std::size_t i = 0; i < n; ++i) {
        if (std::strcmp(g_nodes.v[i].path(), path) == 0) {
            return &g_nodes.v[i];
        }
    }
    return nullptr;
}

Node *find_node(std::string_view path) noexcept {
    ensure_builtin();
    const std::size_t n = g_node_count.load(std::memory_order_acquire);
    for (std::size_t i = 0; i < n; ++i) {
        if (path == g_nodes.v[i].path()) {
            return &g_nodes.v[i];
        }
    }
    return nullptr;
}

Node *knob_node(std::string_view path, const char *what) {
    Node *n = find_node(path);
    if (n == nullptr) {
        add_violation_text(std::string("kalo_sim::") + what + ": no model registers node " +
                           std::string(path));
    }
    return n;
}

std::size_t node_count() noexcept {
    ensure_builtin();
    return g_node_count.load(std::memory_order_acquire);
}

// No bounds check: i must be below node_count(). A slot beyond it has a null model, which path()
// would dereference.
Node &node_at(std::size_t i) noexcept { return g_nodes.v[i]; }

// Passes create as false, so asking about an ordinary descriptor allocates nothing. The table
// still owns the entry returned.
OpenFile *fd_lookup(int fd) noexcept {
    std::atomic<OpenFile *> *s = fd_slot(fd, false);
    return s ? s->load(std::memory_order_acquire) : nullptr;
}

// On true the table owns f; on false the caller still does.
bool fd_install(int fd, OpenFile *f) noexcept {
    std::atomic<OpenFile *> *s = fd_slot(fd, true);
    if (s == nullptr) {
        return false;
    }
    OpenFile *stale = s->exchange(f, std::memory_order_acq_rel);
    delete stale;  // its descriptor was closed behind our back
    return true;
}

// The exchange hands the entry to one caller only, who must delete it. Of two threads closing the
// same number, the second gets null.
OpenFile *fd_remove(int fd) noexcept {
    std::atomic<OpenFile *> *s = fd_slot(fd, false);
    return s ? s->exchange(nullptr, std::memory_order_acq_rel) : nullptr;
}

void fd_forget_stale(int fd) noexcept {
    std::atomic<OpenFile *> *s = fd_slot(fd, false);
    // The plain load keeps the common case, an empty slot, free of a write on every forwarded
    // open. The exchange that follows decides who deletes, so a concurrent fd_remove cannot free
    // the same entry.
    if (s != nullptr && s->load(std::memory_order_relaxed) != nullptr) {
        delete s->exchange(nullptr, std::memory_order_acq_rel);
    }
}

}  // namespace kalo_sim::detail

namespace kalo_sim {
using namespace detail;

namespace model {
bool register_model(const Model &m) {
    // Must come before the lock: ensure_builtin takes the same non-recursive mutex. It also puts
    // the built-in models first, so a later model with the same path is the one refused.
    ensure_builtin();
    std::lock_guard lock(g_register_mu);
    return add_locked(m);
}
}  // namespace model

std::vector<std::string> nodes() {
    std::vector<std::string> out;
    const std::size_t n = node_count();
    for (std::size_t i = 0; i < n; ++i) {
        out.emplace_back(node_at(i).path());
    }
    return out;
}

// Changes the presence state only; failures armed by fail_open or fail_realpath still strike.
void set_present(std::string_view node) {
    if (Node *n = knob_node(node, "set_present")) {
        n->presence.store(kPresent, std::memory_order_release);
    }
}

void set_absent(std::string_view node) {
    if (Node *n = knob_node(node, "set_absent")) {
        n->presence.store(kAbsent, std::memory_order_release);
    }
}

// A count of 2 fails the next two opens and lets the third through, 0 makes the node present
// again, and a negative count fails opens until changed. Presence is stored last with release, so
// an open that sees kOpenFails also sees the error and count.
void set_open_fails(std::string_view node, int err, int count) {
    if (Node *n = knob_node(node, "set_open_fails")) {
        n->open_err.store(err, std::memory_order_relaxed);
        n->open_fail_left.store(count < 0 ? -1 : count, std::memory_order_relaxed);
        n->presence.store(count == 0 ? kPresent : kOpenFails, std::memory_order_release);
    }
}

// nth counts from 1, the next call; 0 disarms. The error is stored before the countdown, so the
// call that reaches zero reads the matching value. fail_open works the same way.
void fail_realpath(std::string_view node, unsigned nth, int err) {
    if (Node *n = knob_node(node, "fail_realpath")) {
        n->realpath_err.store(err, std::memory_order_relaxed);
        n->realpath_fail_in.store(nth, std::memory_order_release);
    }
}

void fail_open(std::string_view node, unsigned nth, int err) {
    if (Node *n = knob_node(node, "fail_open")) {
        n->open_fail_err.store(err, std::memory_order_relaxed);
        n->open_fail_in.store(nth, std::memory_order_release);
    }
}

// The values are read one by one, so calls running meanwhile can leave them slightly out of step.
// open_flags stops growing at kMaxOpenFlags while opens keeps counting.
NodeCounters counters(std::string_view node) {
    NodeCounters c;
    if (Node *n = knob_node(node, "counters")) {
        c.realpaths = n->realpaths.load();
        c.opens = n->opens.load();
        c.open_failures = n->open_failures.load();
        c.closes = n->closes.load();
        c.ioctls = n->ioctls.load();
        std::lock_guard lock(n->flags_mu);
        c.open_flags = n->open_flags;
    }
    return c;
}

bool is_sim_fd(int fd) { return fd_lookup(fd) != nullptr; }

int signal_readable(int fd, uint64_t n) {
    if (fd_lookup(fd) == nullptr) {
        return -1;
    }
    if (n == 0) {
        return 0;
    }
    // The eventfd adds up what is written: signals of 2 and 3 are drained as a single 5.
    return eventfd_write(fd, n) == 0 ? 0 : -1;
}

uint64_t drain_readable(int fd) {
    eventfd_t v = 0;
    if (fd_lookup(fd) == nullptr || eventfd_read(fd, &v) != 0) {
        return 0;
    }
    return v;
}

// Restores knobs and counters but keeps nodes registered and descriptors open. The models'
// on_reset hooks run last, when the core's own state is already back to its defaults.
void reset() {
    const std::size_t count = node_count();
    for (std::size_t i = 0; i < count; ++i) {
        Node &n = node_at(i);
        n.presence.store(kPresent);
        n.open_err.store(0);
        n.open_fail_left.store(-1);
        n.realpath_fail_in.store(0);
        n.realpath_err.store(0);
        n.open_fail_in.store(0);
        n.open_fail_err.store(0);
        n.realpaths.store(0);
        n.opens.store(0);
        n.open_failures.store(0);
        n.closes.store(0);
        n.ioctls.store(0);
        {
            std::lock_guard lock(n.flags_mu);
            n.open_flags.clear();
        }
    }
    reset_dispatch();
    reset_alloc_hook();
    for (std::size_t i = 0; i < count; ++i) {
        const model::Model *m = node_at(i).model.load(std::memory_order_acquire);
        if (m->on_reset != nullptr) {
            m->on_reset();
        }
    }
    // The affinity interposer is a separate, optional library.
    using ResetFn = void (*)();
    // Looked up by name at run time, so there is no link dependency; when the library is not
    // loaded the result is null and the step is skipped.
    if (auto fn = reinterpret_cast<ResetFn>(dlsym(RTLD_DEFAULT, "kalo_sim_affinity_reset"))) {
        fn();
    }
}

}  // namespace kalo_sim
