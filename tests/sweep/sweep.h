// The fault sweep: a flow of library calls, run once clean to record every
// driver request and platform call it makes, then once per recorded call
// and way of failing it, each run in a child forked from the same parent.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qo_chn_mgr.h"

namespace sweep {

// What a recorded call is.
enum class Kind : uint8_t { request, open, realpath, alloc, c_sec, hal };

// How it is failed.
enum class Way : uint8_t {
    refuse,          // the driver answers -1 (EIO) and does nothing
    done_then_fail,  // the driver does the work, then answers -1 (EINTR)
    module_code,     // the driver answers a code the library treats specially
    fail,            // an open, realpath, allocation or platform call fails
};

// One call of the clean run.
struct Point {
    Kind kind;
    uint8_t fn;     // c_sec::Fn or hal::Fn
    uint16_t node;  // index into kalo_sim::nodes() (request, open, realpath)
    uint32_t nth;   // request: n-th request of the run; else n-th of its node or function
    uint32_t request;
    uint16_t step;  // the flow step that made it
};

// Results of one run of a flow, by step.
class Run {
  public:
    explicit Run(std::size_t steps) : ret_(steps, 0), ran_(steps, false), us_(steps, 0) {}

    template <class F>
    uint32_t step(std::size_t id, F &&call);

    bool ran(std::size_t id) const { return ran_[id]; }
    uint32_t ret(std::size_t id) const { return ret_[id]; }
    uint64_t us(std::size_t id) const { return us_[id]; }
    std::size_t steps() const { return ret_.size(); }

    // Called by step() after each call, so the recorder can cut the run.
    void (*on_step_end)(std::size_t id) = nullptr;

  private:
    std::vector<uint32_t> ret_;
    std::vector<bool> ran_;
    std::vector<uint64_t> us_;
};

uint64_t now_us();

template <class F>
uint32_t Run::step(std::size_t id, F &&call) {
    const uint64_t t0 = now_us();
    const uint32_t r = static_cast<uint32_t>(call());
    us_[id] = now_us() - t0;
    ret_[id] = r;
    ran_[id] = true;
    if (on_step_end != nullptr) {
        on_step_end(id);
    }
    return r;
}

// A module code answered for a request where the library treats it apart
// from other refusals.
struct Special {
    const char *node;
    uint32_t request;
    uint32_t code;
    bool run_model;  // the driver does the work before answering
    const char *what;
};

// Where the library's design fixes another outcome than "the flow reports an error".
enum class Outcome : uint8_t {
    fails,               // some step at or after the failed call reports an error
    succeeds,            // the library absorbs the failure: every step answers 0
    fails_block_kept,    // reported; the device memory block stays allocated
    fails_chip_kept,     // reported; the driver's chip buffer stays allocated
    fails_channel_kept,  // reported; the driver keeps the kernel channel on the
                         // number's descriptor, so the clean run uses another number
};

// The channel number the flows use.
inline uint32_t g_chn = 3;

struct Exception {
    const char *flow;
    Kind kind;
    Way way;
    const char *node;  // request, open, realpath: the node (null: any)
    uint32_t request;  // request: the request (0: any)
    int fn;            // c_sec, hal: the function (-1: any)
    Outcome outcome;
    const char *reason;
};

struct Flow {
    const char *name;
    std::vector<const char *> steps;
    std::vector<Special> specials;
    void (*prepare)();        // in the parent, before any child is forked
    void (*run)(Run &run);    // the flow as an application writes it, with its clean-up
    void (*destroy_again)();  // the later destroy of a channel a refused destroy kept
};

// Which recorded calls a sweep fails.
enum class Family : uint8_t {
    requests,  // driver requests
    platform,  // opens, realpaths, allocations, bounds-checked and driver-library calls
};

// Runs the sweep of one family of a flow; failures are reported to gtest.
void sweep(const Flow &flow, Family family, const std::vector<Exception> &exceptions);

}  // namespace sweep
