// Test-control API of the simulated drivers (libkalo_sim.so).
//
// The simulator takes over open/openat/open64 (and their fortified forms),
// close, ioctl, realpath and __realpath_chk for the /dev nodes that its models
// register; everything else goes to libc untouched. Tests include this header
// to shape the nodes, script answers, hold requests and read what the library
// sent. Only tests include it; the product never sees it.
//
// Node paths are matched exactly ("/dev/sys", "/dev/svm0", ...). A knob
// naming a node that no model registered records a violation.
//
// Every function is thread-safe. reset() is meant for quiescent points (no
// thread inside a simulated call), which is where the shared fixture calls it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#pragma GCC visibility push(default)

namespace kalo_sim {

// Back to defaults: every node present with zero counters, an empty log with
// the default capacity, no scripts, no hold (a held request is released), no
// violations, the allocation hook disarmed with its count at zero, every
// model's own knobs at their defaults, and (when libkalo_sim_affinity.so is
// loaded) the affinity interposer disarmed. Open descriptors stay open.
void reset();

// --- nodes -----------------------------------------------------------------

// Paths of every registered node, in registration order.
std::vector<std::string> nodes();

// Present (the default): realpath answers the path itself (a strdup for a
// null buffer, else a copy), open answers a fresh descriptor.
void set_present(std::string_view node);
// Absent: realpath answers NULL and open -1, both with errno ENOENT.
void set_absent(std::string_view node);
// Open fails: open answers -1 with errno `err`; realpath still works. With
// count > 0 only the next `count` opens fail and the node is present again
// afterwards; count < 0 fails every open until changed.
void set_open_fails(std::string_view node, int err, int count = -1);
// The nth realpath of `node` from now (1: the next one) answers NULL with
// errno `err`; the ones before and after behave as the node's state says.
void fail_realpath(std::string_view node, unsigned nth, int err);
// The nth open of `node` from now (1: the next one) answers -1 with errno
// `err`, once; the ones before and after behave as the node's state says.
void fail_open(std::string_view node, unsigned nth, int err);

struct NodeCounters {
    uint64_t realpaths = 0;      // realpath and __realpath_chk calls
    uint64_t opens = 0;          // open attempts, failed ones included
    uint64_t open_failures = 0;  // opens answered -1
    uint64_t closes = 0;
    uint64_t ioctls = 0;
    std::vector<int> open_flags;  // flags of the first opens (bounded), in order
};
NodeCounters counters(std::string_view node);

// True while `fd` is a simulated descriptor (open, not yet closed).
bool is_sim_fd(int fd);
// Adds n to the descriptor's eventfd counter, which makes it readable for
// poll/epoll/read. Answers 0, or -1 when fd is not a simulated descriptor.
int signal_readable(int fd, uint64_t n = 1);
// Reads (and so clears) the descriptor's counter; 0 when it was not readable.
uint64_t drain_readable(int fd);

// --- request log -----------------------------------------------------------

// Data a model copied from an address it was given, during the ioctl.
struct Attachment {
    uint64_t addr = 0;
    std::vector<uint8_t> bytes;
};

struct Entry {
    uint64_t seq = 0;     // global, from 1, in arrival order
    uint64_t thread = 0;  // kernel thread id of the caller
    int fd = -1;
    std::string_view node;  // the model's path (static storage)
    uint32_t request = 0;   // as the driver sees it (low 32 bits)
    uint64_t arg = 0;
    std::vector<uint8_t> before;  // record copy on arrival (empty without record)
    std::vector<uint8_t> after;   // record copy when the answer left
    std::vector<Attachment> attachments;
    int answer = 0;
    int err = 0;           // errno set by the request, 0 when untouched
    uint64_t time_us = 0;  // arrival, CLOCK_MONOTONIC_RAW in microseconds

    // The record copies as a driver record type; throws std::length_error
    // when the sizes differ, so a test never reads past a copy.
    template <class T>
    T before_as() const { return as<T>(before); }
    template <class T>
    T after_as() const { return as<T>(after); }

private:
    template <class T>
    static T as(const std::vector<uint8_t> &bytes) {
        static_assert(std::is_trivially_copyable_v<T>);
        if (bytes.size() != sizeof(T)) {
            throw std::length_error("kalo_sim::Entry: record copy has another size");
        }
        T v;
        std::memcpy(&v, bytes.data(), sizeof(T));
        return v;
    }
};

constexpr std::size_t kDefaultLogCapacity = 16384;

// A snapshot of the log in arrival order, and filtered views of it.
std::vector<Entry> log();
std::vector<Entry> log_for(std::string_view node);
std::vector<Entry> log_for(std::string_view node, uint32_t request);
void clear_log();
// Entries that did not fit since the last clear (the log keeps the first ones).
uint64_t log_dropped();
// Capacity in entries; 0 keeps nothing and copies nothing (for benchmarks).
void set_log_capacity(std::size_t entries);
// Benchmark requests (off by default and after reset()): after the checks of
// the request number, its size and the argument, the model answers at once.
// Nothing is logged or counted, scripts and holds are ignored, and caller
// memory is copied directly, so a bad address crashes instead of answering
// EFAULT. For benchmarks only.
void set_benchmark_requests(bool on);

// --- scripting -------------------------------------------------------------

enum class Mode {
    skip_model,  // the model does not run; the record is left untouched
    run_model,   // the model runs (and writes), then its answer is replaced
};

// The next `count` answers of (node, request) are `answer`, with errno `err`
// when err != 0. Scripts for one key queue in the order given; after the last
// one the model answers for itself again.
void script(std::string_view node, uint32_t request, unsigned count, int answer, int err = 0,
            Mode mode = Mode::skip_model);
// The nth request from now that reaches a model, on any node (1: the next),
// is answered as script() would answer it; once. It goes before the scripts
// of its key, which it leaves untouched. clear_scripts() disarms it too.
void script_nth(unsigned nth, int answer, int err = 0, Mode mode = Mode::skip_model);
void clear_scripts();

// --- hold ------------------------------------------------------------------

// The next (node, request) stops inside the ioctl, after its arrival was
// stamped and before the model runs, until release(). One hold at a time;
// arming again replaces an arming that nothing has hit yet.
void hold(std::string_view node, uint32_t request);
// True once a request is held; false when the timeout passed first.
bool wait_held(std::chrono::milliseconds timeout);
// Lets the held request go on (and disarms a hold nothing has hit yet).
void release();

// --- violations ------------------------------------------------------------

// Protocol faults seen by the simulator and its models, in order. The shared
// fixture asserts the list empty at teardown; tests that provoke violations
// on purpose take them.
std::vector<std::string> violations();
std::vector<std::string> take_violations();
void add_violation(std::string text);

// --- allocation hook -------------------------------------------------------

// The nth library allocation from now (1: the next) fails, once. With a
// caller name, only allocations made for that caller are counted towards n.
void fail_nth_alloc(unsigned nth, const char *caller = nullptr);
void disarm_alloc();
// kalo_sim_alloc_should_fail calls since reset().
uint64_t alloc_calls();

}  // namespace kalo_sim

// The seam the library's allocator asks (through a weak reference) before
// every heap allocation: 1 means "fail this one".
extern "C" int kalo_sim_alloc_should_fail(std::size_t size, const char *caller);

#pragma GCC visibility pop
