// The request path: lookup, argument checks, record copies, scripting, hold,
// the model's handler, and the request log. Also the violation list.
#include <fcntl.h>
#include <linux/ioctl.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "sim/core/internal.h"

#if defined(__SANITIZE_ADDRESS__)
#define KALO_SIM_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KALO_SIM_ASAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define KALO_SIM_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KALO_SIM_TSAN 1
#endif
#endif

#ifdef KALO_SIM_ASAN
#include <sanitizer/asan_interface.h>
#endif
// Declared as GCC's built-ins are (clang takes the same call).
#if defined(KALO_SIM_TSAN)
#if defined(__clang__)
extern "C" void __tsan_read_range(void *addr, unsigned long size);
extern "C" void __tsan_write_range(void *addr, unsigned long size);
#else
extern "C" void __tsan_read_range(void *addr, long size);
extern "C" void __tsan_write_range(void *addr, long size);
#endif
#endif

namespace kalo_sim::detail {
namespace {

// --- log
struct LogState {
    std::mutex mu;
    std::vector<Entry> entries;
    uint64_t dropped = 0;
};
constinit NoDestroy<LogState> g_log;
constinit std::atomic<std::size_t> g_log_capacity{kDefaultLogCapacity};
constinit std::atomic<uint64_t> g_seq{0};

// --- scripts
struct Script {
    std::string node;
    uint32_t request;
    unsigned left;
    int answer;
    int err;
    Mode mode;
};
struct ScriptState {
    std::mutex mu;
    std::vector<Script> scripts;
};
constinit NoDestroy<ScriptState> g_scripts;
constinit std::atomic<int> g_script_count{0};  // fast path: nothing scripted

struct Scripted {
    bool hit = false;
    int answer = 0;
    int err = 0;
    Mode mode = Mode::skip_model;
};

// The one request script_nth() armed, counted over every node.
struct NthScript {
    std::mutex mu;
    unsigned left = 0;  // 0: disarmed
    Scripted answer;
};
constinit NoDestroy<NthScript> g_nth;
constinit std::atomic<bool> g_nth_armed{false};

bool take_nth_script(Scripted &s) {
    if (!g_nth_armed.load(std::memory_order_acquire)) {
        return false;
    }
    std::lock_guard lock(g_nth.v.mu);
    if (g_nth.v.left == 0 || --g_nth.v.left > 0) {
        return false;
    }
    g_nth_armed.store(false, std::memory_order_release);
    s = g_nth.v.answer;
    return true;
}

Scripted take_script(std::string_view node, uint32_t request) {
    Scripted s;
    if (take_nth_script(s) || g_script_count.load(std::memory_order_acquire) == 0) {
        return s;
    }
    std::lock_guard lock(g_scripts.v.mu);
    auto &list = g_scripts.v.scripts;
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->request == request && it->node == node) {
            s = {true, it->answer, it->err, it->mode};
            if (--it->left == 0) {
                list.erase(it);
                g_script_count.fetch_sub(1, std::memory_order_release);
            }
            break;
        }
    }
    return s;
}

// --- hold: atomics only, so the state stays constant-initialised.
struct HoldState {
    std::mutex mu;  // guards node/request/armed
    char node[256] = {};
    uint32_t request = 0;
    bool armed = false;
};
constinit NoDestroy<HoldState> g_hold;
constinit std::atomic<bool> g_hold_armed{false};
constinit std::atomic<int> g_held{0};         // threads held right now
constinit std::atomic<uint32_t> g_release_gen{0};

void maybe_hold(std::string_view node, uint32_t request) {
    if (!g_hold_armed.load(std::memory_order_acquire)) {
        return;
    }
    uint32_t gen;
    {
        std::lock_guard lock(g_hold.v.mu);
        if (!g_hold.v.armed || g_hold.v.request != request ||
            std::string_view(g_hold.v.node) != node) {
            return;
        }
        g_hold.v.armed = false;
        g_hold_armed.store(false, std::memory_order_release);
        gen = g_release_gen.load(std::memory_order_acquire);
        g_held.fetch_add(1, std::memory_order_acq_rel);
    }
    while (g_release_gen.load(std::memory_order_acquire) == gen) {
        g_release_gen.wait(gen, std::memory_order_acquire);
    }
    g_held.fetch_sub(1, std::memory_order_acq_rel);
}

// --- violations
struct ViolationState {
    std::mutex mu;
    std::vector<std::string> list;
};
constinit NoDestroy<ViolationState> g_violations;

constexpr uint32_t kSizeField = _IOC_SIZEMASK << _IOC_SIZESHIFT;

const model::Request *find_request(const model::Model &m, uint32_t request, bool *size_differs) {
    for (const model::Request &r : m.requests) {
        if ((r.request & ~kSizeField) == (request & ~kSizeField)) {
            *size_differs = r.request != request;
            return &r;
        }
    }
    return nullptr;
}

model::Arg arg_kind(const model::Request &r) {
    if (r.arg != model::Arg::automatic) {
        return r.arg;
    }
    return r.size > 0 ? model::Arg::record : model::Arg::none;
}

void violation_at(std::string_view node, uint32_t request, const char *fmt, ...)
    __attribute__((format(printf, 3, 4)));
void violation_at(std::string_view node, uint32_t request, const char *fmt, ...) {
    char prefix[160];
    std::snprintf(prefix, sizeof prefix, "%.*s request 0x%08x: ", int(node.size()), node.data(),
                  request);
    va_list ap;
    va_start(ap, fmt);
    add_violation_v(prefix, fmt, ap);
    va_end(ap);
}

void append_log(Entry &&e) {
    std::lock_guard lock(g_log.v.mu);
    if (g_log.v.entries.size() >= g_log_capacity.load(std::memory_order_relaxed)) {
        ++g_log.v.dropped;
        return;
    }
    g_log.v.entries.push_back(std::move(e));
}

// The request number, its size and the argument against the model's
// table: sets *err (with a violation) when the request cannot run.
model::Arg check_request(const model::Model &m, std::string_view node, uint32_t request,
                         uint64_t arg, const model::Request **found, int *err) {
    bool size_differs = false;
    const model::Request *r = find_request(m, request, &size_differs);
    *found = r;
    const model::Arg kind = r ? arg_kind(*r) : model::Arg::none;
    if (r == nullptr) {
        *err = ENOTTY;
        violation_at(node, request, "unknown request");
    } else if (size_differs) {
        *err = EINVAL;
        violation_at(node, request, "size %u, expected %u", unsigned(_IOC_SIZE(request)), r->size);
    } else if (kind == model::Arg::none && arg != 0) {
        *err = EFAULT;
        violation_at(node, request, "takes no argument, got 0x%llx",
                     static_cast<unsigned long long>(arg));
    } else if (kind != model::Arg::none && kind != model::Arg::value && arg == 0) {
        *err = EFAULT;
        violation_at(node, request, "null record");
    }
    return kind;
}

// Benchmark requests: the checks above, then the model at once. Nothing is
// counted, logged, scripted or held, and caller memory is copied directly,
// so the path shares no cache line between threads that use different
// descriptors.
constinit std::atomic<bool> g_benchmark_requests{false};

int dispatch_benchmark(OpenFile &f, uint32_t request, uint64_t arg, int saved_errno) noexcept {
    const model::Model &m = *f.node->model.load(std::memory_order_acquire);
    const model::Request *r = nullptr;
    int err = 0;
    const model::Arg kind = check_request(m, f.open.node, request, arg, &r, &err);
    int answer = -1;
    if (err == 0) {
        thread_local std::vector<uint8_t> record;
        std::span<uint8_t> rec;
        if (kind == model::Arg::record) {
            record.resize(r->size);
            rec = std::span<uint8_t>(record.data(), r->size);
            std::memcpy(rec.data(), reinterpret_cast<const void *>(arg), rec.size());
        }
        std::vector<Attachment> attachments;
        model::Call call(f.open, request, arg, rec, &attachments);
        answer = r->handler(call);
        err = call.err();
        if (kind == model::Arg::record && (_IOC_DIR(request) & _IOC_READ)) {
            std::memcpy(reinterpret_cast<void *>(arg), rec.data(), rec.size());
        }
    }
    errno = err != 0 ? err : saved_errno;
    return answer;
}

bool poisoned(uint64_t addr, std::size_t len) {
#ifdef KALO_SIM_ASAN
    return __asan_region_is_poisoned(reinterpret_cast<void *>(addr), len) != nullptr;
#else
    (void)addr;
    (void)len;
    return false;
#endif
}

}  // namespace

uint64_t thread_id() noexcept { return static_cast<uint64_t>(::gettid()); }

uint64_t now_us() noexcept {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
    return uint64_t(ts.tv_sec) * 1000000u + uint64_t(ts.tv_nsec) / 1000u;
}

// Where process_vm_readv/writev are missing (user-mode emulators answer
// ENOSYS) the copy still goes through the kernel, by way of a pipe, so a bad
// address stays an answer there too. Chunks of one page never block on an
// empty pipe.
static bool copy_through_pipe(void *dst, const void *src, std::size_t len) noexcept {
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0) {
        return false;
    }
    auto *d = static_cast<unsigned char *>(dst);
    const auto *s = static_cast<const unsigned char *>(src);
    bool ok = true;
    while (ok && len > 0) {
        const std::size_t chunk = len < 4096 ? len : 4096;
        ok = ::write(p[1], s, chunk) == ssize_t(chunk) && ::read(p[0], d, chunk) == ssize_t(chunk);
        s += chunk;
        d += chunk;
        len -= chunk;
    }
    // Straight to the kernel: these descriptors are none of the simulator's.
    syscall(SYS_close, p[0]);
    syscall(SYS_close, p[1]);
    return ok;
}

// The kernel does the copy, so a bad address is an answer, not a crash.
static bool copy_user(bool to_user, uint64_t addr, void *buf, std::size_t len) noexcept {
    if (len == 0) {
        return true;
    }
    if (addr == 0 || poisoned(addr, len)) {
        return false;
    }
    void *user = reinterpret_cast<void *>(addr);
    if (g_benchmark_requests.load(std::memory_order_relaxed)) {
        std::memcpy(to_user ? user : buf, to_user ? buf : user, len);
        return true;
    }
    iovec local{buf, len};
    iovec remote{user, len};
    const ssize_t n = to_user ? process_vm_writev(getpid(), &local, 1, &remote, 1, 0)
                              : process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
    if (n < 0 && (errno == ENOSYS || errno == EPERM)) {
        if (!copy_through_pipe(to_user ? user : buf, to_user ? buf : user, len)) {
            return false;
        }
    } else if (n != ssize_t(len)) {
        return false;
    }
#ifdef KALO_SIM_TSAN
    if (to_user) {
        __tsan_write_range(user, static_cast<long>(len));
    } else {
        __tsan_read_range(user, static_cast<long>(len));
    }
#endif
    return true;
}

bool read_user(uint64_t addr, void *dst, std::size_t len) noexcept {
    return copy_user(false, addr, dst, len);
}

bool write_user(uint64_t addr, const void *src, std::size_t len) noexcept {
    return copy_user(true, addr, const_cast<void *>(src), len);
}

void add_violation_text(std::string text) {
    std::lock_guard lock(g_violations.v.mu);
    g_violations.v.list.push_back(std::move(text));
}

void add_violation_v(const char *prefix, const char *fmt, va_list ap) {
    char body[512];
    std::vsnprintf(body, sizeof body, fmt, ap);
    add_violation_text(std::string(prefix) + body);
}

int dispatch_ioctl(OpenFile &f, unsigned long raw_request, uint64_t arg) noexcept {
    const int saved_errno = errno;
    const uint32_t request = static_cast<uint32_t>(raw_request);  // the kernel's view
    if (g_benchmark_requests.load(std::memory_order_relaxed)) {
        return dispatch_benchmark(f, request, arg, saved_errno);
    }
    const model::Model &m = *f.node->model.load(std::memory_order_acquire);
    const bool keep = g_log_capacity.load(std::memory_order_relaxed) > 0;
    f.node->ioctls.fetch_add(1, std::memory_order_relaxed);

    Entry e;
    e.seq = g_seq.fetch_add(1, std::memory_order_relaxed) + 1;
    e.time_us = now_us();
    e.thread = thread_id();
    e.fd = f.open.fd;
    e.node = f.open.node;
    e.request = request;
    e.arg = arg;

    int answer = -1;
    int err = 0;
    const model::Request *r = nullptr;
    const model::Arg kind = check_request(m, e.node, request, arg, &r, &err);
    std::vector<uint8_t> record;
    if (err == 0 && kind == model::Arg::record &&
        (record.resize(r->size), !read_user(arg, record.data(), record.size()))) {
        err = EFAULT;
        record.clear();
        violation_at(e.node, request, "record of %u bytes at 0x%llx is not readable", r->size,
                     static_cast<unsigned long long>(arg));
    } else if (err == 0) {
        if (keep) {
            e.before = record;
        }
        maybe_hold(e.node, request);
        const Scripted s = take_script(e.node, request);
        if (s.hit && s.mode == Mode::skip_model) {
            answer = s.answer;
            err = s.err;
        } else {
            const std::vector<uint8_t> arrived = (_IOC_DIR(request) & _IOC_READ) ? record
                                                                                   : std::vector<uint8_t>();
            model::Call call(f.open, request, arg, record, &e.attachments);
            answer = r->handler(call);
            err = call.err();
            if ((_IOC_DIR(request) & _IOC_READ) && record != arrived &&
                !write_user(arg, record.data(), record.size())) {
                violation_at(e.node, request, "record at 0x%llx is not writable",
                             static_cast<unsigned long long>(arg));
                answer = -1;
                err = EFAULT;
            }
            if (s.hit) {
                answer = s.answer;
                err = s.err;
            }
        }
        if (keep) {
            if (s.hit && s.mode == Mode::skip_model) {
                e.after = e.before;
            } else {
                e.after = record;
            }
        }
    }
    e.answer = answer;
    e.err = err;
    if (keep) {
        append_log(std::move(e));
    }
    errno = err != 0 ? err : saved_errno;
    return answer;
}

void reset_dispatch() {
    {
        std::lock_guard lock(g_log.v.mu);
        g_log.v.entries.clear();
        g_log.v.entries.shrink_to_fit();
        g_log.v.dropped = 0;
    }
    g_log_capacity.store(kDefaultLogCapacity);
    g_benchmark_requests.store(false);
    clear_scripts();
    release();
    std::lock_guard lock(g_violations.v.mu);
    g_violations.v.list.clear();
}

}  // namespace kalo_sim::detail

namespace kalo_sim {
using namespace detail;

std::vector<Entry> log() {
    std::lock_guard lock(g_log.v.mu);
    return g_log.v.entries;
}

std::vector<Entry> log_for(std::string_view node) {
    std::vector<Entry> out;
    std::lock_guard lock(g_log.v.mu);
    for (const Entry &e : g_log.v.entries) {
        if (e.node == node) {
            out.push_back(e);
        }
    }
    return out;
}

std::vector<Entry> log_for(std::string_view node, uint32_t request) {
    std::vector<Entry> out;
    std::lock_guard lock(g_log.v.mu);
    for (const Entry &e : g_log.v.entries) {
        if (e.node == node && e.request == request) {
            out.push_back(e);
        }
    }
    return out;
}

void clear_log() {
    std::lock_guard lock(g_log.v.mu);
    g_log.v.entries.clear();
    g_log.v.dropped = 0;
}

uint64_t log_dropped() {
    std::lock_guard lock(g_log.v.mu);
    return g_log.v.dropped;
}

void set_log_capacity(std::size_t entries) { g_log_capacity.store(entries); }

void set_benchmark_requests(bool on) {
    g_benchmark_requests.store(on);
}

void script(std::string_view node, uint32_t request, unsigned count, int answer, int err,
            Mode mode) {
    if (count == 0 || knob_node(node, "script") == nullptr) {
        return;
    }
    std::lock_guard lock(g_scripts.v.mu);
    g_scripts.v.scripts.push_back({std::string(node), request, count, answer, err, mode});
    g_script_count.fetch_add(1, std::memory_order_release);
}

void script_nth(unsigned nth, int answer, int err, Mode mode) {
    std::lock_guard lock(g_nth.v.mu);
    g_nth.v.left = nth;
    g_nth.v.answer = {true, answer, err, mode};
    g_nth_armed.store(nth > 0, std::memory_order_release);
}

void clear_scripts() {
    script_nth(0, 0);
    std::lock_guard lock(g_scripts.v.mu);
    g_scripts.v.scripts.clear();
    g_script_count.store(0, std::memory_order_release);
}

void hold(std::string_view node, uint32_t request) {
    if (knob_node(node, "hold") == nullptr) {
        return;
    }
    std::lock_guard lock(g_hold.v.mu);
    std::snprintf(g_hold.v.node, sizeof g_hold.v.node, "%.*s", int(node.size()), node.data());
    g_hold.v.request = request;
    g_hold.v.armed = true;
    g_hold_armed.store(true, std::memory_order_release);
}

bool wait_held(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (g_held.load(std::memory_order_acquire) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

void release() {
    {
        std::lock_guard lock(g_hold.v.mu);
        g_hold.v.armed = false;
        g_hold_armed.store(false, std::memory_order_release);
    }
    g_release_gen.fetch_add(1, std::memory_order_acq_rel);
    g_release_gen.notify_all();
    // A held thread leaves at once; waiting for it keeps a later wait_held()
    // from seeing this hold.
    while (g_held.load(std::memory_order_acquire) != 0) {
        std::this_thread::yield();
    }
}

std::vector<std::string> violations() {
    std::lock_guard lock(g_violations.v.mu);
    return g_violations.v.list;
}

std::vector<std::string> take_violations() {
    std::lock_guard lock(g_violations.v.mu);
    std::vector<std::string> out;
    out.swap(g_violations.v.list);
    return out;
}

void add_violation(std::string text) { add_violation_text(std::move(text)); }

namespace model {

void violation(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    add_violation_v("", fmt, ap);
    va_end(ap);
}

void Call::violation(const char *fmt, ...) {
    char prefix[160];
    std::snprintf(prefix, sizeof prefix, "%.*s request 0x%08x: ", int(open_->node.size()),
                  open_->node.data(), request_);
    va_list ap;
    va_start(ap, fmt);
    add_violation_v(prefix, fmt, ap);
    va_end(ap);
}

const uint8_t *Call::attach(uint64_t addr, std::size_t len) {
    static const uint8_t kNothing = 0;
    Attachment a;
    a.addr = addr;
    a.bytes.resize(len);
    if (!detail::read_user(addr, a.bytes.data(), len)) {
        violation("%zu bytes at 0x%llx are not readable", len, static_cast<unsigned long long>(addr));
        return nullptr;
    }
    attachments_->push_back(std::move(a));
    // Moving the vector kept its buffer.
    return len > 0 ? attachments_->back().bytes.data() : &kNothing;
}

bool Call::read_user(uint64_t addr, void *dst, std::size_t len) {
    return detail::read_user(addr, dst, len);
}

bool Call::write_user(uint64_t addr, const void *src, std::size_t len) {
    return detail::write_user(addr, src, len);
}

void Call::check_record_size(std::size_t n) const {
    if (n != record_.size()) {
        std::fprintf(stderr, "kalo_sim: model of %.*s reads request 0x%08x as %zu bytes, record is %zu\n",
                     int(open_->node.size()), open_->node.data(), request_, n, record_.size());
        std::abort();
    }
}

}  // namespace model
}  // namespace kalo_sim
