// Simulated /dev/pngd: a queue of decoding jobs per kernel channel (see
// sim/control/kalo_sim_pngd.h for the behaviour it chooses).
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>

#include "sim/control/kalo_sim_model.h"
#include "sim/control/kalo_sim_pngd.h"

namespace kalo_sim::pngd {
namespace {

using namespace kalo_sim::model;

// These values do not fit a positive int and become negative in the cast. Handlers return them as
// the call's answer and leave errno alone.
constexpr int kExist = static_cast<int>(0xA0408004u);
constexpr int kUnexist = static_cast<int>(0xA0408005u);
constexpr int kIllegal = static_cast<int>(0xA0408003u);

// One channel's slot. While live is true, fd and the fd_to_kid map name each other; both change
// together under the state's mutex.
struct KernelChn {
    bool live = false;
    int fd = -1;
    pngd_create_chn_info create{};
    bool zcl_set = false;
    zcl_ctrl_info zcl{};
    std::deque<Job> queue;
    uint64_t generation = 0;  // bumped at every unbind, so blocked GETs notice
};

struct Scripted {
    int answer;
    int err;
};

// Everything here is guarded by mu. The single cv serves all channels, so waiters must recheck
// their own channel after each wake-up.
struct State {
    std::mutex mu;
    std::condition_variable cv;
    KernelChn chn[kMaxKernelChn];
    std::map<int, uint32_t> fd_to_kid;
    std::size_t opens = 0;
    std::set<uint32_t> taken;
    std::map<uint32_t, std::deque<Scripted>> create_scripts;
    int timeout_answer = -1;
    int timeout_err = ETIMEDOUT;
    std::size_t queue_limit = 0;
    int queue_full_answer = 0;
};

State &state() {
    static State *s = new State;  // never destroyed: handlers may run at exit
    return *s;
}

// The map entry goes first, because the assignment below resets k.fd to -1. The generation is
// carried over and raised, say from 4 to 5; falling back to 0 could make a blocked GET miss the
// unbind.
void unbind_locked(State &s, uint32_t kid) {
    KernelChn &k = s.chn[kid];
    s.fd_to_kid.erase(k.fd);
    const uint64_t next = k.generation + 1;
    k = KernelChn{};
    k.generation = next;
    s.cv.notify_all();
}

// Kernel id bound to the call's descriptor, or -1.
int bound_kid(State &s, int fd) {
    const auto it = s.fd_to_kid.find(fd);
    return it == s.fd_to_kid.end() ? -1 : static_cast<int>(it->second);
}

int create_chn(Call &c) {
    const auto rec = c.record_as<pngd_create_chn_info>();
    State &s = state();
    std::lock_guard lock(s.mu);
    auto script = s.create_scripts.find(rec.kernel_chn_id);
    // A scripted answer is used before any check, even for an id out of range, and binds nothing:
    // a scripted 0 reports success but leaves the channel not live. Once the queue for that id is
    // empty, normal handling resumes.
    if (script != s.create_scripts.end() && !script->second.empty()) {
        const Scripted sc = script->second.front();
        script->second.pop_front();
        if (sc.err != 0) {
            c.set_errno(sc.err);
        }
        return sc.answer;
    }
    if (rec.kernel_chn_id >= kMaxKernelChn) {
        return kIllegal;
    }
    KernelChn &k = s.chn[rec.kernel_chn_id];
    // Refused when the channel is in use, when it is marked as taken, or when this descriptor
    // already has a channel: a descriptor holds at most one.
    if (k.live || s.taken.count(rec.kernel_chn_id) != 0 || bound_kid(s, c.fd()) >= 0) {
        return kExist;
    }
    k.live = true;
    k.fd = c.fd();
    k.create = rec;
    s.fd_to_kid[c.fd()] = rec.kernel_chn_id;
    return 0;
}

int destroy_chn(Call &c) {
    State &s = state();
    std::lock_guard lock(s.mu);
    const int kid = bound_kid(s, c.fd());
    if (kid < 0) {
        return kUnexist;
    }
    // Unbinding drops queued jobs and wakes blocked GETs. The descriptor stays open and can create
    // a channel again.
    unbind_locked(s, static_cast<uint32_t>(kid));
    return 0;
}

int set_zcl(Call &c) {
    const auto rec = c.record_as<zcl_ctrl_info>();
    State &s = state();
    std::lock_guard lock(s.mu);
    const int kid = bound_kid(s, c.fd());
    if (kid < 0) {
        return kUnexist;
    }
    s.chn[kid].zcl_set = true;
    s.chn[kid].zcl = rec;
    return 0;
}

int send_stream(Call &c) {
    const auto rec = c.record_as<pngd_send_stream_info>();
    State &s = state();
    std::lock_guard lock(s.mu);
    const int kid = bound_kid(s, c.fd());
    if (kid < 0) {
        return kUnexist;
    }
    KernelChn &k = s.chn[kid];
    // A limit of 0 means unlimited. With a limit of 2 the third job is turned away with the
    // configured answer, and errno is not set.
    if (s.queue_limit != 0 && k.queue.size() >= s.queue_limit) {
        return s.queue_full_answer;
    }
    k.queue.push_back(Job{rec.pic_info, rec.stream});
    s.cv.notify_all();
    return 0;
}

int get_image_data(Call &c) {
    const auto rec = c.record_as<pngd_get_image_data_info>();
    State &s = state();
    Job job{};
    {
        std::unique_lock lock(s.mu);
        const int kid = bound_kid(s, c.fd());
        if (kid < 0) {
            return kUnexist;
        }
        KernelChn &k = s.chn[kid];
        // Remembered under the lock before waiting. The wait releases the lock, so the channel may
        // be destroyed, and even created anew, before this call continues.
        const uint64_t gen = k.generation;
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(rec.milli_sec);
        auto ready = [&] { return !k.queue.empty() || k.generation != gen; };
        // A negative timeout waits without limit, a positive one until the deadline, and 0 skips
        // the wait and only looks at the queue.
        if (rec.milli_sec < 0) {
            s.cv.wait(lock, ready);
        } else if (rec.milli_sec > 0) {
            (void)s.cv.wait_until(lock, deadline, ready);
        }
        // Tested before the queue: if the id was bound again meanwhile, the jobs in it belong to
        // the new channel and must not be handed to this call.
        if (k.generation != gen) {
            return kUnexist;
        }
        if (k.queue.empty()) {
            if (s.timeout_err != 0) {
                c.set_errno(s.timeout_err);
            }
            return s.timeout_answer;
        }
        job = k.queue.front();
        k.queue.pop_front();
    }
    // Done after the lock is released, so copying to the caller does not hold up other channels.
    // The job is already off the queue and is lost if a write fails.
    if (!c.write_user(rec.pic_info, &job.pic, sizeof(job.pic)) ||
        !c.write_user(rec.stream, &job.stream, sizeof(job.stream))) {
        c.violation("GET record addresses are not writable");
        return c.fail(EFAULT);
    }
    return 0;
}

void on_close(Open &open) {
    State &s = state();
    std::lock_guard lock(s.mu);
    const int kid = bound_kid(s, open.fd);
    // Closing without a destroy still frees the channel, so its id can be created again. A
    // descriptor that never had one only lowers the open count.
    if (kid >= 0) {
        unbind_locked(s, static_cast<uint32_t>(kid));
    }
    --s.opens;
}

int on_open(Open &) {
    State &s = state();
    std::lock_guard lock(s.mu);
    ++s.opens;
    return 0;
}

// Only live channels need unbinding, which also wakes their waiters. The open count is kept,
// because the descriptors stay open and each later close lowers it.
void on_reset() {
    State &s = state();
    std::lock_guard lock(s.mu);
    for (uint32_t kid = 0; kid < kMaxKernelChn; ++kid) {
        if (s.chn[kid].live) {
            unbind_locked(s, kid);
        }
    }
    s.taken.clear();
    s.create_scripts.clear();
    s.timeout_answer = -1;
    s.timeout_err = ETIMEDOUT;
    s.queue_limit = 0;
    s.queue_full_answer = 0;
}

// Each size must equal the one encoded in its request, otherwise table_ok refuses the whole model
// and the node is not registered.
constexpr Request kRequests[] = {
    {kCreate, 64, create_chn},
    {kDestroy, 0, destroy_chn, Arg::value},
    {kSend, 80, send_stream},
    {kGet, 24, get_image_data},
    {kSetZcl, 16, set_zcl},
};

constexpr Model kModel{.node = kNode,
                       .requests = kRequests,
                       .on_open = on_open,
                       .on_close = on_close,
                       .on_reset = on_reset};
KALO_SIM_REGISTER_MODEL(kModel);

}  // namespace

// Replaces the earlier set and affects later creates only; a channel that is already live keeps
// working.
void set_taken(const std::vector<uint32_t> &ids) {
    State &s = state();
    std::lock_guard lock(s.mu);
    s.taken = std::set<uint32_t>(ids.begin(), ids.end());
}

// Covers both a GET that timed out and one that polled an empty queue. An err of 0 leaves errno
// untouched.
void set_timeout_answer(int answer, int err) {
    State &s = state();
    std::lock_guard lock(s.mu);
    s.timeout_answer = answer;
    s.timeout_err = err;
}

// Answers for the same id are queued and used one per create, in the order given.
void script_create_for(uint32_t kernel_id, int answer, int err) {
    State &s = state();
    std::lock_guard lock(s.mu);
    s.create_scripts[kernel_id].push_back(Scripted{answer, err});
}

void set_queue_limit(std::size_t limit, int answer) {
    State &s = state();
    std::lock_guard lock(s.mu);
    s.queue_limit = limit;
    s.queue_full_answer = answer;
}

// Puts a job in from outside the ioctl path and wakes a waiting GET. The queue limit is not
// applied here.
bool push_job(uint32_t kernel_id, const Job &job) {
    State &s = state();
    std::lock_guard lock(s.mu);
    if (kernel_id >= kMaxKernelChn || !s.chn[kernel_id].live) {
        return false;
    }
    s.chn[kernel_id].queue.push_back(job);
    s.cv.notify_all();
    return true;
}

// An id that is out of range or not bound also gives 0, so 0 alone does not show that the channel
// exists.
std::size_t queue_depth(uint32_t kernel_id) {
    State &s = state();
    std::lock_guard lock(s.mu);
    return kernel_id < kMaxKernelChn ? s.chn[kernel_id].queue.size() : 0;
}

// Returns copies in ascending id order, so the result stays valid after the channels change.
std::vector<Channel> channels() {
    State &s = state();
    std::lock_guard lock(s.mu);
    std::vector<Channel> out;
    for (uint32_t kid = 0; kid < kMaxKernelChn; ++kid) {
        const KernelChn &k = s.chn[kid];
        if (k.live) {
            out.push_back(Channel{kid, k.create, k.zcl_set, k.zcl, k.fd});
        }
    }
    return out;
}

std::size_t open_count() {
    State &s = state();
    std::lock_guard lock(s.mu);
    return s.opens;
}

}  // namespace kalo_sim::pngd
