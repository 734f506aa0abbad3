// The libc entry points the simulator takes over. A call that names a
// registered node or a simulated descriptor is answered here; everything else
// goes on to the next definition (libc, or whatever follows us in the chain),
// resolved on first use so that calls arriving before our constructors work.
#undef _FORTIFY_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "sim/core/internal.h"

extern "C" {
// Fortified callers compile their open and realpath calls to these names. Without definitions for
// them here, such a caller would go straight to libc and miss the simulated nodes.
int __open_2(const char *path, int flags);
int __open64_2(const char *path, int flags);
int __openat_2(int dirfd, const char *path, int flags);
char *__realpath_chk(const char *path, char *resolved, size_t resolved_len) noexcept;
[[noreturn]] void __chk_fail(void);
}

namespace kalo_sim::detail {
namespace {

// Takes no lock: two threads racing on an empty cache both do the lookup and store the result,
// which is harmless. A null result is stored too, but it reads as not yet resolved, so the next
// call tries again.
template <class F>
F next_fn(std::atomic<void *> &cache, const char *name, const char *version = nullptr) noexcept {
    void *p = cache.load(std::memory_order_acquire);
    if (p == nullptr) {
        if (version != nullptr) {
            p = dlvsym(RTLD_NEXT, name, version);
        }
        // Also reached when the versioned lookup found nothing, so a libc without that version
        // still gets its default definition.
        if (p == nullptr) {
            p = dlsym(RTLD_NEXT, name);
        }
        cache.store(p, std::memory_order_release);
    }
    return reinterpret_cast<F>(p);
}

// Each expansion is a lambda of its own and so has its own cache, one per call site. constinit
// gives the cache its value before any code runs, so a call from an early constructor finds a
// valid null instead of an uninitialised static.
#define KALO_SIM_NEXT(type, name, ...)                        \
    ([]() noexcept {                                          \
        static constinit std::atomic<void *> cache{nullptr};  \
        return next_fn<type>(cache, name, ##__VA_ARGS__);     \
    }())

using OpenFn = int (*)(const char *, int, ...);
using Open2Fn = int (*)(const char *, int);
using OpenatFn = int (*)(int, const char *, int, ...);
using Openat2Fn = int (*)(int, const char *, int);
using CloseFn = int (*)(int);
using IoctlFn = int (*)(int, unsigned long, ...);
using RealpathFn = char *(*)(const char *, char *);
using RealpathChkFn = char *(*)(const char *, char *, size_t);

// O_TMPFILE is a mask of several bits that includes O_DIRECTORY, so the whole mask is compared. A
// plain non-zero test would take an ordinary O_DIRECTORY open for one that carries a mode.
bool needs_mode(int flags) { return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE; }

int missing_next() noexcept {
    errno = ENOSYS;
    return -1;
}

// A forwarded open that got a descriptor: any entry we still hold for that
// number belonged to a descriptor closed behind our back.
int forwarded(int fd) noexcept {
    if (fd >= 0) {
        fd_forget_stale(fd);
    }
    return fd;
}

// Takes one from a positive countdown; answers the value before (negative
// means "always", 0 "over").
int take_countdown(std::atomic<int> &left) noexcept {
    int v = left.load(std::memory_order_acquire);
    while (v > 0 && !left.compare_exchange_weak(v, v - 1, std::memory_order_acq_rel)) {
    }
    return v;
}

// errno of an open as the node's state has it, 0 to let it through.
int presence_err(Node &n) noexcept {
    switch (n.presence.load(std::memory_order_acquire)) {
        case kAbsent:
            return ENOENT;
        case kOpenFails: {
            const int before = take_countdown(n.open_fail_left);
            if (before == 1) {
                n.presence.store(kPresent, std::memory_order_release);
            }
            return before != 0 ? n.open_err.load(std::memory_order_relaxed) : 0;
        }
        default:
            return 0;
    }
}

// Opens the node without touching the file system. The attempt and its flags are recorded before
// any failure is decided, so failed opens show up in both. Every failing path adds one to
// open_failures and leaves errno set.
int sim_open(Node &n, int flags) noexcept {
    n.opens.fetch_add(1, std::memory_order_relaxed);
    {
        std::lock_guard lock(n.flags_mu);
        if (n.open_flags.size() < kMaxOpenFlags) {
            n.open_flags.push_back(flags);
        }
    }
    int err = presence_err(n);
    // Runs after presence_err, so both countdowns advance on the same open, and when the nth open
    // is due its error replaces the one from the presence state.
    if (take_nth(n.open_fail_in)) {
        err = n.open_fail_err.load(std::memory_order_relaxed);
    }
    if (err != 0) {
        n.open_failures.fetch_add(1, std::memory_order_relaxed);
        errno = err;
        return -1;
    }
    const model::Model &m = *n.model.load(std::memory_order_acquire);
    // A real eventfd backs the node, so the kernel reserves the number and poll works on it;
    // signal_readable makes it readable by writing to it. Non-blocking mode lets drain_readable
    // return at once when nothing is pending.
    const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0) {
        n.open_failures.fetch_add(1, std::memory_order_relaxed);
        return -1;  // a real descriptor limit, errno from the kernel
    }
    auto *f = new (std::nothrow) OpenFile();
    if (f == nullptr) {
        ::close(fd);
        n.open_failures.fetch_add(1, std::memory_order_relaxed);
        errno = ENOMEM;
        return -1;
    }
    f->node = &n;
    f->open.fd = fd;
    f->open.flags = flags;
    f->open.node = m.node;
    // The state is made before on_open, so the model's hook already sees a complete Open with
    // descriptor, flags, node and state.
    if (m.make_state != nullptr) {
        f->open.state = m.make_state();
    }
    const int refused = m.on_open ? m.on_open(f->open) : 0;
    // fd_install takes ownership of f only when it succeeds. After a refusal or a failed install
    // the entry is still ours to delete, together with the eventfd.
    if (refused != 0 || !fd_install(fd, f)) {
        delete f;
        ::close(fd);
        n.open_failures.fetch_add(1, std::memory_order_relaxed);
        // Set after the close, which could overwrite errno. The model's own code wins; a
        // descriptor number beyond the table or a failed chunk allocation is reported as EMFILE.
        errno = refused != 0 ? refused : EMFILE;
        return -1;
    }
    return fd;
}

// A registered path resolves to itself, with no look at the file system. Only kAbsent makes it
// fail with ENOENT; a node in kOpenFails still resolves, so a caller can get past realpath and
// fail at the open.
char *sim_realpath(Node &n, const char *path, char *resolved) noexcept {
    n.realpaths.fetch_add(1, std::memory_order_relaxed);
    if (take_nth(n.realpath_fail_in)) {
        errno = n.realpath_err.load(std::memory_order_relaxed);
        return nullptr;
    }
    if (n.presence.load(std::memory_order_acquire) == kAbsent) {
        errno = ENOENT;
        return nullptr;
    }
    // As with libc's realpath, a null buffer asks for a malloc'd result that the caller frees,
    // hence strdup.
    if (resolved == nullptr) {
        char *copy = strdup(path);
        if (copy == nullptr) {
            errno = ENOMEM;
        }
        return copy;
    }
    std::strcpy(resolved, path);  // node paths are far below PATH_MAX
    return resolved;
}

// The node lookup comes first, so a simulated open works even where no next definition was found.
// The mode matters only to the forwarded call.
int open_common(const char *path, int flags, mode_t mode, OpenFn next) noexcept {
    if (Node *n = find_node(path)) {
        return sim_open(*n, flags);
    }
    if (next == nullptr) {
        return missing_next();
    }
    return forwarded(next(path, flags, mode));
}

int openat_common(int dirfd, const char *path, int flags, mode_t mode, OpenatFn next) noexcept {
    if (Node *n = find_node(path)) {  // absolute, so dirfd does not matter
        return sim_open(*n, flags);
    }
    if (next == nullptr) {
        return missing_next();
    }
    return forwarded(next(dirfd, path, flags, mode));
}

// Reads the variadic argument only when the flags say the caller passed one, since fetching an
// absent argument is undefined. Otherwise 0 is forwarded, which the kernel ignores for such flags.
mode_t take_mode(int flags, va_list ap) { return needs_mode(flags) ? va_arg(ap, mode_t) : 0; }

}  // namespace
}  // namespace kalo_sim::detail

using namespace kalo_sim::detail;

extern "C" {

int open(const char *path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = take_mode(flags, ap);
    va_end(ap);
    return open_common(path, flags, mode, KALO_SIM_NEXT(OpenFn, "open"));
}

int open64(const char *path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = take_mode(flags, ap);
    va_end(ap);
    return open_common(path, flags, mode, KALO_SIM_NEXT(OpenFn, "open64"));
}

// This entry has no mode argument, so its next function has a different type and it cannot go
// through open_common.
int __open_2(const char *path, int flags) {
    if (Node *n = find_node(path)) {
        return sim_open(*n, flags);
    }
    Open2Fn next = KALO_SIM_NEXT(Open2Fn, "__open_2");
    return next ? forwarded(next(path, flags)) : missing_next();
}

int __open64_2(const char *path, int flags) {
    if (Node *n = find_node(path)) {
        return sim_open(*n, flags);
    }
    Open2Fn next = KALO_SIM_NEXT(Open2Fn, "__open64_2");
    return next ? forwarded(next(path, flags)) : missing_next();
}

int openat(int dirfd, const char *path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = take_mode(flags, ap);
    va_end(ap);
    return openat_common(dirfd, path, flags, mode, KALO_SIM_NEXT(OpenatFn, "openat"));
}

int openat64(int dirfd, const char *path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = take_mode(flags, ap);
    va_end(ap);
    return openat_common(dirfd, path, flags, mode, KALO_SIM_NEXT(OpenatFn, "openat64"));
}

int __openat_2(int dirfd, const char *path, int flags) {
    if (Node *n = find_node(path)) {
        return sim_open(*n, flags);
    }
    Openat2Fn next = KALO_SIM_NEXT(Openat2Fn, "__openat_2");
    return next ? forwarded(next(dirfd, path, flags)) : missing_next();
}

int close(int fd) {
    // Resolved before the table is touched: if there is nothing to forward to, the call fails with
    // the entry still in place.
    CloseFn next = KALO_SIM_NEXT(CloseFn, "close");
    if (next == nullptr) {
        return missing_next();
    }
    // The entry leaves the table before the kernel closes the number. In the other order, another
    // thread could be given the same number and install its entry, which this call would then
    // remove. The model's on_close also runs while the number is still reserved.
    if (OpenFile *f = fd_remove(fd)) {
        const kalo_sim::model::Model &m = *f->node->model.load(std::memory_order_acquire);
        if (m.on_close != nullptr) {
            m.on_close(f->open);
        }
        f->node->closes.fetch_add(1, std::memory_order_relaxed);
        delete f;
    }
    return next(fd);
}

int ioctl(int fd, unsigned long request, ...) noexcept {
    va_list ap;
    va_start(ap, request);
    // The argument is read as one pointer-sized word whatever the request means by it. It is not
    // dereferenced here; dispatch_ioctl receives it as a plain integer.
    void *arg = va_arg(ap, void *);
    va_end(ap);
    if (OpenFile *f = fd_lookup(fd)) {
        return dispatch_ioctl(*f, request, reinterpret_cast<uint64_t>(arg));
    }
    IoctlFn next = KALO_SIM_NEXT(IoctlFn, "ioctl");
    return next ? next(fd, request, arg) : missing_next();
}

// The default x86_64 realpath version mishandles a null buffer, so the
// forward asks for the GLIBC_2.3 one where that version exists.
char *realpath(const char *path, char *resolved) noexcept {
    if (Node *n = find_node(path)) {
        return sim_realpath(*n, path, resolved);
    }
    RealpathFn next = KALO_SIM_NEXT(RealpathFn, "realpath", "GLIBC_2.3");
    // Failure of realpath is a null pointer, so missing_next with its -1 does not fit.
    if (next == nullptr) {
        errno = ENOSYS;
        return nullptr;
    }
    return next(path, resolved);
}

char *__realpath_chk(const char *path, char *resolved, size_t resolved_len) noexcept {
    if (Node *n = find_node(path)) {
        // The check looks at the buffer's capacity and not at the path's length: a 256-byte buffer
        // ends the process even for a short node path. It comes before sim_realpath, so such a
        // call is not counted.
        if (resolved_len < PATH_MAX) {
            __chk_fail();
        }
        return sim_realpath(*n, path, resolved);
    }
    RealpathChkFn next = KALO_SIM_NEXT(RealpathChkFn, "__realpath_chk");
    if (next == nullptr) {
        errno = ENOSYS;
        return nullptr;
    }
    return next(path, resolved, resolved_len);
}

}  // extern "C"
