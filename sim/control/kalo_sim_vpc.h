// Test-control API of the simulated /dev/vpc driver (sim/models/vpc.cpp).
//
// The model keeps, per open descriptor, the kernel channel ids it claimed,
// the channel it is bound to (after a create) and a table of tasks with their
// verdicts. Kernel channel ids 0..1025 form one pool for the whole driver.
// Request numbers and record sizes are those of the driver protocol.
//
// Task requests: during the ioctl the model attaches (in this order) the
// 32-byte source picture description, each output's 32-byte description
// (i < output_count) and, when the snapshot knob is on, up to `cap` bytes of
// the source picture itself; then it writes a new task id (from 1, per
// descriptor) through the record's task_id address.
//
// Everything returns to its default in kalo_sim::reset().
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#pragma GCC visibility push(default)

namespace kalo_sim::vpc {

constexpr const char *kNode = "/dev/vpc";
constexpr uint32_t kKernelIds = 1026;

// --- kernel channel ids ------------------------------------------------------

// The id is held by another process: claims of it are refused.
void preclaim(uint32_t kernel_id);
// Every claim is refused (true), or claims behave normally again (false).
void refuse_all_claims(bool on);
// Claims of these ids are refused (in addition to taken ids).
void refuse_claims(const std::vector<uint32_t> &ids);
// The answer to a refused claim. Default: -1 with errno EBUSY.
void set_refusal_answer(int answer, int err = 0);
// True while some descriptor (or a preclaim) holds the id.
bool is_claimed(uint32_t kernel_id);

// --- channels ----------------------------------------------------------------

struct Binding {
    uint32_t kernel_id = 0;
    uint32_t chn_type = 0;              // 0 plain create, else the ex record's type
    std::vector<uint8_t> create_record;  // the create record as received
};
// The channel the descriptor is bound to, if any.
std::optional<Binding> binding(int fd);

// --- tasks -------------------------------------------------------------------

enum class TaskMode {
    complete,  // the task ends at once with the verdict below (default)
    hold,      // the task waits for release_task() (or a destroy)
    never,     // the task never ends by itself (release_task still ends it)
};
void set_task_mode(TaskMode mode);
// Tasks accepted through `request` (a full request number, e.g. the blend
// pass 0x40707613) follow `mode` instead of the mode above; the last call for
// a request wins.
void set_request_task_mode(uint32_t request, TaskMode mode);
// Verdict of tasks that complete by themselves. Default 0.
void set_task_verdict(int verdict);
// Ends a pending task with `verdict` and wakes its waiter. False when the
// descriptor has no such pending task.
bool release_task(int fd, uint32_t task_id, int verdict);
// Answer of a result wait for an id the descriptor never handed out.
// Default 0xA0078003.
void set_unknown_task_answer(int answer);
// Answer of a result wait whose time limit ran out. Default -1/ETIMEDOUT.
void set_timeout_answer(int answer, int err = 0);
// Threads blocked in a result wait on `fd`.
unsigned waiters(int fd);
// Where the model keeps the descriptor's own state: its first byte and size
// ({0, 0} for a descriptor it does not know).
std::pair<uintptr_t, std::size_t> state_span(int fd);
// Waits until at least n threads are blocked in a result wait on `fd`.
bool wait_waiters(int fd, unsigned n, std::chrono::milliseconds timeout);
// Copies up to `cap` bytes of each task's source picture during the ioctl
// (0, the default, copies none).
void set_source_snapshot(std::size_t cap);
// Benchmark mode: tasks are answered at once and nothing is kept or copied
// (pair it with kalo_sim::set_log_capacity(0)).
void set_benchmark_mode(bool on);
// Task requests accepted by the model (every descriptor), since reset.
uint64_t tasks_accepted();

}  // namespace kalo_sim::vpc

#pragma GCC visibility pop
