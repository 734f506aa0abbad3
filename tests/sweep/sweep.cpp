// The sweep harness: the recording run, one child per fault, and the checks
// each child makes before it reports back.
#include "tests/sweep/sweep.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/control/kalo_platform.h"
#include "qo_chn_mgr.h"
#include "qo_sys.h"
#include "qo_venc.h"
#include "sim/control/kalo_sim.h"
#include "sim/control/kalo_sim_vdec.h"

// Present only under LeakSanitizer (the asan preset).
extern "C" int __lsan_do_recoverable_leak_check() __attribute__((weak));

namespace sweep {

// Returns microseconds from the monotonic clock, which wall-clock changes do not move, so
// differences can serve as durations and deadlines. The cast to 64 bits comes before the
// multiplication: 2 s and 500,000 ns give 2,000,500.
uint64_t now_us() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000u + uint64_t(ts.tv_nsec) / 1000u;
}

namespace {

namespace sim = kalo_sim;
namespace hal = kalo_platform::hal;
namespace c_sec = kalo_platform::c_sec;

// Point.fn holds a position in this array, not the enum value, and Exception.fn is compared with
// that same position. kCsecNames must keep the same order, or reports name the wrong function.
constexpr c_sec::Fn kCsecFns[] = {c_sec::Fn::memcpy_s, c_sec::Fn::memset_s, c_sec::Fn::snprintf_s,
                                  c_sec::Fn::strncpy_s};
constexpr const char *kCsecNames[] = {"memcpy_s", "memset_s", "snprintf_s", "strncpy_s"};
constexpr hal::Fn kHalFns[] = {hal::Fn::GetPhyDevIdByLogicDevId,
                               hal::Fn::GetCpuInfo,
                               hal::Fn::GetBareTgid,
                               hal::Fn::GetDeviceInfo,
                               hal::Fn::MemAlloc,
                               hal::Fn::MemFree,
                               hal::Fn::MemGetInfoEx,
                               hal::Fn::SdmaCopy};
// Runs parallel to kHalFns: entry i is the name printed for a hal point whose fn is i. Add to or
// reorder both arrays together.
constexpr const char *kHalNames[] = {"halGetPhyDevIdByLogicDevId",
                                     "drvGetCpuInfo",
                                     "drvDeviceGetBareTgid",
                                     "halGetDeviceInfo",
                                     "halMemAlloc",
                                     "halMemFree",
                                     "halMemGetInfoEx",
                                     "halSdmaCopy"};
constexpr std::size_t kCsecCount = std::size(kCsecFns);
constexpr std::size_t kHalCount = std::size(kHalFns);

// A step slower than this counts as hung.
constexpr uint64_t kStepBoundUs = 10'000'000;
// A child that has not reported by then is killed.
constexpr int kChildTimeoutMs = 60'000;

// Point.node is an index into this list. Points are recorded in one child and used by the parent
// and by other children, so the list must have the same order in each process.
const std::vector<std::string> &node_names() {
    static const std::vector<std::string> names = sim::nodes();
    return names;
}

// Turns a logged node name into the index a Point stores; UINT16_MAX marks a name that is not in
// the list.
uint16_t node_index(std::string_view node) {
    const auto &names = node_names();
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == node) {
            return static_cast<uint16_t>(i);
        }
    }
    return UINT16_MAX;
}

std::string hex(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08x", v);
    return buf;
}

// Builds the text that identifies a fault in a report, such as "step X: open #2 of Y". Only the
// fields that the point's kind fills are read: node for requests, opens and realpaths, fn for the
// two function families.
std::string describe(const Flow &flow, const Point &p) {
    std::string s = "step " + std::string(flow.steps[p.step]) + ": ";
    switch (p.kind) {
        case Kind::request:
            return s + "request #" + std::to_string(p.nth) + " " + hex(p.request) + " on " +
                   node_names()[p.node];
        case Kind::open:
            return s + "open #" + std::to_string(p.nth) + " of " + node_names()[p.node];
        case Kind::realpath:
            return s + "realpath #" + std::to_string(p.nth) + " of " + node_names()[p.node];
        case Kind::alloc:
            return s + "library allocation #" + std::to_string(p.nth);
        case Kind::c_sec:
            return s + kCsecNames[p.fn] + " #" + std::to_string(p.nth);
        case Kind::hal:
            return s + kHalNames[p.fn] + " #" + std::to_string(p.nth);
    }
    return s;
}

const char *way_name(Way w) {
    switch (w) {
        case Way::refuse:
            return "refused";
        case Way::done_then_fail:
            return "done, then -1";
        case Way::module_code:
            return "module code";
        case Way::fail:
            return "failed";
    }
    return "?";
}

// --- counters a child reads at its start and after each step ---------------

struct Counts {
    // Both vectors run parallel to node_names(), one entry per node.
    std::vector<uint64_t> opens, realpaths;
    uint64_t allocs = 0;
    uint64_t csec[kCsecCount] = {};
    uint64_t hal[kHalCount] = {};
};

// Takes a snapshot of the running totals. Totals may already be above zero when a child starts, so
// callers compare two snapshots or subtract a base instead of reading one alone.
Counts read_counts() {
    Counts c;
    for (const std::string &n : node_names()) {
        const sim::NodeCounters k = sim::counters(n);
        c.opens.push_back(k.opens);
        c.realpaths.push_back(k.realpaths);
    }
    c.allocs = sim::alloc_calls();
    for (std::size_t i = 0; i < kCsecCount; ++i) {
        c.csec[i] = c_sec::calls(kCsecFns[i]);
    }
    for (std::size_t i = 0; i < kHalCount; ++i) {
        c.hal[i] = hal::calls(kHalFns[i]);
    }
    return c;
}

// Starts counting every platform function and empties the request log.
void start_counting() {
    for (c_sec::Fn f : kCsecFns) {
        c_sec::count_calls(f);
    }
    for (hal::Fn f : kHalFns) {
        hal::count_calls(f);
    }
    // With the log emptied here, entry i is request i + 1 of the run, which is the number that
    // arm() hands to script_nth and reached() looks up.
    sim::clear_log();
}

// --- the recording run ------------------------------------------------------

struct Recorder {
    // Totals at the start of the run; open, realpath and allocation numbers are counted from here.
    Counts base;
    // Totals at the end of the previous step; whatever exceeds them belongs to the current step.
    Counts last;
    // Number of log entries already filed, and so the index of the first entry of the current
    // step.
    std::size_t log_seen = 0;
    std::vector<Point> points;
};
// Set only while the flow runs in the recording child. Run::on_step_end is a plain function
// pointer that gets nothing but the step id, so cut_step finds its recorder here.
Recorder *g_recorder = nullptr;

// Adds one point for each call after `from` up to and including `to`, numbered relative to `base`.
// With base 5, from 7 and to 9 it adds calls 3 and 4; equal totals add nothing.
void add_counted(std::vector<Point> &out, Kind kind, uint8_t fn, uint16_t node, uint64_t from,
                 uint64_t to, uint64_t base, std::size_t step) {
    for (uint64_t n = from + 1; n <= to; ++n) {
        out.push_back(
            {kind, fn, node, static_cast<uint32_t>(n - base), 0, static_cast<uint16_t>(step)});
    }
}

// Files every call made since the last step under this one.
void cut_step(std::size_t step) {
    Recorder &r = *g_recorder;
    const std::vector<sim::Entry> log = sim::log();
    for (std::size_t i = r.log_seen; i < log.size(); ++i) {
        // Requests are numbered across the whole run and not per node, hence i + 1 from the log
        // position.
        r.points.push_back({Kind::request, 0, node_index(log[i].node), static_cast<uint32_t>(i + 1),
                            log[i].request, static_cast<uint16_t>(step)});
    }
    r.log_seen = log.size();
    const Counts now = read_counts();
    // Within a step, points are grouped by kind and node, not by the time of the call. That does
    // no harm, since each point is failed in a run of its own.
    for (std::size_t n = 0; n < now.opens.size(); ++n) {
        add_counted(r.points, Kind::open, 0, uint16_t(n), r.last.opens[n], now.opens[n],
                    r.base.opens[n], step);
        add_counted(r.points, Kind::realpath, 0, uint16_t(n), r.last.realpaths[n], now.realpaths[n],
                    r.base.realpaths[n], step);
    }
    add_counted(r.points, Kind::alloc, 0, 0, r.last.allocs, now.allocs, r.base.allocs, step);
    for (std::size_t i = 0; i < kCsecCount; ++i) {
        // The base is 0 here and for the hal calls below, so nth is the raw call total; reached()
        // compares the same raw total.
        add_counted(r.points, Kind::c_sec, uint8_t(i), 0, r.last.csec[i], now.csec[i], 0, step);
    }
    for (std::size_t i = 0; i < kHalCount; ++i) {
        add_counted(r.points, Kind::hal, uint8_t(i), 0, r.last.hal[i], now.hal[i], 0, step);
    }
    // The next step's calls are measured from here; without this, calls would be filed again under
    // each later step.
    r.last = now;
}

// --- state checks ------------------------------------------------------------

int count_fds() {
    int n = 0;
    DIR *d = opendir("/proc/self/fd");
    if (d == nullptr) {
        return -1;
    }
    while (const dirent *e = readdir(d)) {
        n += e->d_name[0] != '.' ? 1 : 0;
    }
    closedir(d);
    return n - 1;  // the directory's own descriptor
}

// Counts only the blocks marked from_alloc; other blocks in the list do not enter the leak checks.
std::size_t device_blocks() {
    std::size_t n = 0;
    for (const hal::Block &b : hal::blocks()) {
        n += b.from_alloc ? 1 : 0;
    }
    return n;
}

// Probes with trylock, which does not block, so a lock left behind is reported instead of stalling
// the check. A lock obtained by the probe is released at once. A missing or uninitialised mutex
// counts as not held.
bool held(osal_mutex_t *m) {
    if (m == nullptr || m->mutex == nullptr) {
        return false;
    }
    if (pthread_mutex_trylock(m->mutex) != 0) {
        return true;
    }
    pthread_mutex_unlock(m->mutex);
    return false;
}

// Describes one module's channel table, so that the lock and state checks can walk all four
// modules with the same loop. Valid arguments for entry run from 0 to count - 1.
struct Table {
    const char *name;
    chn_mgr_entry *(*entry)(uint32_t);
    uint32_t count;
};
constexpr Table kTables[] = {
    {"VPC", get_vpc_chn_manager, CHN_MGR_VPC_NUM},
    {"VDEC", get_vdec_chn_manager, CHN_MGR_VDEC_NUM},
    {"VENC", get_venc_chn_manager, CHN_MGR_VENC_NUM},
    {"PNGD", get_pngd_chn_manager, CHN_MGR_PNGD_NUM},
};

// Adds an error for each mutex still held and goes on, so one report shows them all. It belongs
// after a flow has returned, when no call should be inside the library.
void check_locks(std::vector<std::string> &errors) {
    for (auto get : {get_vpc_mutex, get_vdec_mutex, get_venc_mutex, get_pngd_mutex,
                     get_sys_fd_mutex, get_sys_mem_mutex}) {
        if (held(get())) {
            errors.push_back("a module or system mutex is still held");
        }
    }
    for (const Table &t : kTables) {
        for (uint32_t i = 0; i < t.count; ++i) {
            if (held(&t.entry(i)->mutex)) {
                errors.push_back(std::string(t.name) + " entry " + std::to_string(i) +
                                 " mutex is still held");
            }
        }
    }
    // There is one round-view mutex per VPC channel, so the VPC entry count bounds this loop too.
    for (int32_t i = 0; i < int32_t(CHN_MGR_VPC_NUM); ++i) {
        if (held(get_vpc_roundview_mutex(i))) {
            errors.push_back("round-view mutex " + std::to_string(i) + " is still held");
        }
    }
    for (uint32_t i = 0; i < QO_VENC_MAX_CHN; ++i) {
        if (held(&g_mpi_venc_chn[i].mutex)) {
            errors.push_back("VENC channel " + std::to_string(i) + " mutex is still held");
        }
    }
}

// Every table entry must be back in CHN_STATE_FREE. `when` goes into the message because a child
// makes this check twice, after the fault and after the clean run.
void check_entries_free(std::vector<std::string> &errors, const char *when) {
    for (const Table &t : kTables) {
        for (uint32_t i = 0; i < t.count; ++i) {
            if (t.entry(i)->state != CHN_STATE_FREE) {
                errors.push_back(std::string(when) + ": " + t.name + " entry " + std::to_string(i) +
                                 " is in state " + std::to_string(t.entry(i)->state));
            }
        }
    }
}

void check_violations(std::vector<std::string> &errors, const char *when) {
    for (const std::string &v : sim::take_violations()) {
        errors.push_back(std::string(when) + ": simulator violation: " + v);
    }
}

// --- one run in a child ------------------------------------------------------

struct Baseline {
    // Counted in the recording child while it still holds the write end of its result pipe. A
    // fault child holds that end as well, so the two counts compare directly.
    int fds = 0;             // after the clean run
    std::size_t blocks = 0;  // device memory before the flow
};

// The flow's module code for the request p, if it has one.
const Special *special_for(const Flow &flow, const Point &p) {
    // The first entry that matches both node and request wins. A null result means that ways_of()
    // offers no module_code run for this request.
    for (const Special &s : flow.specials) {
        if (node_names()[p.node] == s.node && p.request == s.request) {
            return &s;
        }
    }
    return nullptr;
}

// Arms exactly one fault. Call it after start_counting() and read_counts(), because p.nth is
// counted from that moment.
void arm(const Point &p, Way way, const Flow &flow) {
    const std::string &node = node_names()[p.node];
    switch (p.kind) {
        case Kind::request:
            if (way == Way::refuse) {
                // skip_model leaves the simulated driver's state untouched, so the library sees a
                // plain refusal.
                sim::script_nth(p.nth, -1, EIO, sim::Mode::skip_model);
            } else if (way == Way::done_then_fail) {
                // The model runs although the caller sees -1, so driver and library may disagree
                // about what exists; the checks after the run look for what that leaves behind.
                sim::script_nth(p.nth, -1, EINTR, sim::Mode::run_model);
            } else if (const Special *s = special_for(flow, p)) {
                // The code itself is the return value and errno is 0. The Special decides whether
                // the driver also does the work.
                sim::script_nth(p.nth, static_cast<int>(s->code), 0,
                                s->run_model ? sim::Mode::run_model : sim::Mode::skip_model);
            }
            break;
        case Kind::open:
            sim::fail_open(node, p.nth, EACCES);
            break;
        case Kind::realpath:
            sim::fail_realpath(node, p.nth, ENOENT);
            break;
        case Kind::alloc:
            sim::fail_nth_alloc(p.nth);
            break;
        case Kind::c_sec:
            c_sec::fail_nth(kCsecFns[p.fn], p.nth, -1);
            break;
        case Kind::hal:
            hal::fail_nth(kHalFns[p.fn], p.nth, -1);
            break;
    }
}

// Clears every kind of fault, not just the armed one. A fault that was never reached would
// otherwise go off in the clean run that follows in the same child. Recorded call numbers start at
// 1, so 0 selects none of them.
void disarm_all() {
    sim::clear_scripts();
    sim::disarm_alloc();
    for (const std::string &n : node_names()) {
        sim::fail_open(n, 0, 0);
        sim::fail_realpath(n, 0, 0);
    }
    for (c_sec::Fn f : kCsecFns) {
        c_sec::disarm(f);
    }
    for (hal::Fn f : kHalFns) {
        hal::disarm(f);
    }
}

// Whether the armed call was reached as it was in the clean run.
bool reached(const Point &p, const Counts &base) {
    switch (p.kind) {
        case Kind::request: {
            // The n-th request must also have the recorded code and node. If the run took another
            // path, the same number would fall on a different request and the fault would test
            // something else. The size test keeps the index in range.
            const std::vector<sim::Entry> log = sim::log();
            return log.size() >= p.nth && log[p.nth - 1].request == p.request &&
                   log[p.nth - 1].node == node_names()[p.node];
        }
        case Kind::open:
            return sim::counters(node_names()[p.node]).opens - base.opens[p.node] >= p.nth;
        case Kind::realpath:
            return sim::counters(node_names()[p.node]).realpaths - base.realpaths[p.node] >= p.nth;
        case Kind::alloc:
            return sim::alloc_calls() - base.allocs >= p.nth;
        case Kind::c_sec:
            // No base is subtracted, matching the raw totals that cut_step() recorded for these
            // functions.
            return c_sec::calls(kCsecFns[p.fn]) >= p.nth;
        case Kind::hal:
            return hal::calls(kHalFns[p.fn]) >= p.nth;
    }
    return false;
}

// Names the steps that finished but took longer than kStepBoundUs. A step that never returns does
// not get here; in_child() kills that child at its own, longer limit.
void check_run(const Flow &flow, const Run &run, std::vector<std::string> &errors,
               const char *when) {
    for (std::size_t i = 0; i < run.steps(); ++i) {
        if (run.ran(i) && run.us(i) > kStepBoundUs) {
            errors.push_back(std::string(when) + ": step " + flow.steps[i] + " took " +
                             std::to_string(run.us(i) / 1000) + " ms");
        }
    }
}

// Lists only the steps that ran, in the form "a=0x00000000, b=0x00000005", so a missing name shows
// where the flow skipped a step.
std::string run_summary(const Flow &flow, const Run &run) {
    std::string s;
    for (std::size_t i = 0; i < run.steps(); ++i) {
        if (run.ran(i)) {
            s += std::string(s.empty() ? "" : ", ") + flow.steps[i] + "=" + hex(run.ret(i));
        }
    }
    return s;
}

// A step that did not run counts as a failure, so a flow that gives up early cannot pass as clean.
bool all_succeeded(const Run &run) {
    for (std::size_t i = 0; i < run.steps(); ++i) {
        if (!run.ran(i) || run.ret(i) != 0) {
            return false;
        }
    }
    return true;
}

// Looks only at steps from `step` on and ignores those that did not run. An error before the fault
// point does not count as a report of the fault.
bool failed_from(const Run &run, std::size_t step) {
    for (std::size_t i = step; i < run.steps(); ++i) {
        if (run.ran(i) && run.ret(i) != 0) {
            return true;
        }
    }
    return false;
}

// Runs the flow with one fault, checks what it left, then runs it again without faults in the same
// process to show that the library still works. Errors are collected rather than returned at the
// first one; an empty string means the fault was handled as `outcome` says.
std::string fault_child(const Flow &flow, const Point &p, Way way, Outcome outcome,
                        const Baseline &base) {
    std::vector<std::string> errors;
    start_counting();
    const Counts counts = read_counts();
    arm(p, way, flow);
    Run run(flow.steps.size());
    flow.run(run);
    // Must be read right after the run: the later destroy and the second run add calls and would
    // make a missed fault look reached.
    const bool hit = reached(p, counts);
    disarm_all();
    if (!hit) {
        errors.push_back("the fault point was not reached");
    }
    check_run(flow, run, errors, "faulted run");
    // All outcomes except succeeds need an error from the failed step or a later one. The later
    // ones count because a flow may notice the fault only in its clean-up.
    if (outcome != Outcome::succeeds && !failed_from(run, p.step)) {
        errors.push_back("no step from the failed one on reported an error: " +
                         run_summary(flow, run));
    }
    if (outcome == Outcome::succeeds && !all_succeeded(run)) {
        errors.push_back("the library absorbs this failure, yet: " + run_summary(flow, run));
    }
    // Locks are checked before destroy_again() so that the result describes what the faulted run
    // itself left.
    check_locks(errors);
    flow.destroy_again();
    check_entries_free(errors, "after the flow's clean-up");
    // Only an excess is an error here, since a run cut short by its fault may have opened fewer
    // descriptors than the clean run. After the second run the count must match exactly.
    if (count_fds() > base.fds) {
        errors.push_back("descriptors: " + std::to_string(count_fds()) + " open, clean run " +
                         std::to_string(base.fds));
    }
    // A kept block is expected exactly once: with 2 blocks before the flow, fails_block_kept
    // demands 3 and every other outcome demands 2.
    const std::size_t blocks = base.blocks + (outcome == Outcome::fails_block_kept ? 1 : 0);
    if (device_blocks() != blocks) {
        errors.push_back("device memory: " + std::to_string(device_blocks()) +
                         " blocks, expected " + std::to_string(blocks));
    }
    const std::size_t chips = outcome == Outcome::fails_chip_kept ? 1 : 0;
    if (sim::vdec::chip_bufs_outstanding() != chips) {
        errors.push_back("driver chip buffers still allocated: " +
                         std::to_string(sim::vdec::chip_bufs_outstanding()) + ", expected " +
                         std::to_string(chips));
    }
    check_violations(errors, "faulted run");

    // The number whose kernel channel the driver kept is lost to this
    // process; the clean run takes the next one, with a descriptor of its own.
    const bool moved = outcome == Outcome::fails_channel_kept;
    const int fds = base.fds + (moved ? 1 : 0);
    if (moved) {
        // Changes only this child's copy of g_chn; the parent and the other children keep the
        // original number.
        ++g_chn;
    }
    Run again(flow.steps.size());
    flow.run(again);
    check_run(flow, again, errors, "clean run after");
    if (!all_succeeded(again)) {
        errors.push_back("the clean run after it failed: " + run_summary(flow, again));
    }
    check_locks(errors);
    check_entries_free(errors, "after the clean run");
    if (count_fds() != fds) {
        errors.push_back("descriptors after the clean run: " + std::to_string(count_fds()) +
                         ", expected " + std::to_string(fds));
    }
    // Compared with the same totals as after the fault, so the clean run may neither leak more nor
    // free a block or chip buffer that was expected to stay.
    if (device_blocks() != blocks || sim::vdec::chip_bufs_outstanding() != chips) {
        errors.push_back("device memory or chip buffers changed in the clean run after it");
    }
    check_violations(errors, "clean run after");
    // The symbol is weak, so its address is null in a build without LeakSanitizer. The address
    // test must come first, or the call would jump to null.
    if (&__lsan_do_recoverable_leak_check != nullptr && __lsan_do_recoverable_leak_check() != 0) {
        errors.push_back("LeakSanitizer found leaks (report on stderr)");
    }
    std::string out;
    for (const std::string &e : errors) {
        out += "    " + e + "\n";
    }
    return out;
}

// --- children -----------------------------------------------------------------

// Runs body in a forked child and answers what it wrote back; a child that
// hangs, crashes or exits otherwise is reported in the text.
std::string in_child(const std::function<std::string()> &body) {
    int p[2];
    if (pipe(p) != 0) {
        return "    pipe failed\n";
    }
    // Text still buffered at the fork would be copied into the child and could be printed twice.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(p[0]);
        const std::string out = body();
        std::size_t done = 0;
        // A pipe may accept only part of the data, so the rest is offered again. Status 3 tells
        // the parent that the answer is incomplete.
        while (done < out.size()) {
            const ssize_t n = write(p[1], out.data() + done, out.size() - done);
            if (n <= 0) {
                _exit(3);
            }
            done += std::size_t(n);
        }
        // _exit skips the exit handlers and static destructors inherited from the parent, which
        // must run only there.
        _exit(0);
    }
    // The parent has to drop its own write end, or read() would never see end of file after the
    // child exits.
    close(p[1]);
    std::string out;
    // One deadline covers the child's whole life; data arriving does not extend it.
    const uint64_t deadline = now_us() + uint64_t(kChildTimeoutMs) * 1000;
    bool hung = false;
    for (;;) {
        const uint64_t now = now_us();
        if (now >= deadline) {
            hung = true;
            break;
        }
        pollfd pf{p[0], POLLIN, 0};
        // Rounds the remaining time up to whole milliseconds. With 400 us left, the division alone
        // gives 0 and the loop would spin until the deadline; adding 1 makes poll wait.
        const int ready = poll(&pf, 1, int((deadline - now) / 1000) + 1);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            // Only a zero answer from poll means time ran out; a negative one is a poll error and
            // ends the loop without marking the child as hung.
            hung = ready == 0;
            break;
        }
        char buf[4096];
        const ssize_t n = read(p[0], buf, sizeof buf);
        if (n <= 0) {
            break;
        }
        out.append(buf, std::size_t(n));
    }
    close(p[0]);
    if (hung) {
        // The kill must come before waitpid, which would otherwise wait for a child that does not
        // end.
        kill(pid, SIGKILL);
        out += "    did not finish within " + std::to_string(kChildTimeoutMs / 1000) + " s\n";
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A hung child was killed here and has its message already, so its signal is not reported
    // again. The number printed is the raw wait status: exit code 3 shows as 768.
    if (!hung && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
        out += "    child ended with status " + std::to_string(status) +
               (WIFSIGNALED(status) ? " (signal " + std::to_string(WTERMSIG(status)) + ")" : "") +
               "\n";
    }
    return out;
}

// If ok is false, only error is meaningful; base and points are filled on success alone.
struct Recording {
    bool ok = false;
    std::string error;
    Baseline base;
    std::vector<Point> points;
};

// Runs the flow without faults in a child, so the parent stays as prepare() left it and every
// fault child starts from that same state. The answer is "E" and a message, or "R" followed by the
// raw bytes of a Baseline and the points. Raw bytes work because both ends are the same program
// and the structs hold no pointers.
Recording record(const Flow &flow) {
    const std::string bytes = in_child([&flow] {
        Recorder r;
        start_counting();
        r.base = read_counts();
        r.last = r.base;
        g_recorder = &r;
        // Taken before the flow, whereas the descriptor count is taken after it; fault_child()
        // compares each with the matching moment.
        const std::size_t blocks = device_blocks();
        Run run(flow.steps.size());
        run.on_step_end = cut_step;
        flow.run(run);
        g_recorder = nullptr;
        std::vector<std::string> errors;
        if (!all_succeeded(run)) {
            errors.push_back("the clean run failed: " + run_summary(flow, run));
        }
        check_violations(errors, "clean run");
        if (!errors.empty()) {
            return std::string("E") + errors[0];
        }
        Baseline b{count_fds(), blocks};
        std::string out = "R";
        out.append(reinterpret_cast<const char *>(&b), sizeof b);
        out.append(reinterpret_cast<const char *>(r.points.data()),
                   r.points.size() * sizeof(Point));
        return out;
    });
    Recording rec;
    // Text that in_child() adds for a crash or timeout has no leading "R", or breaks the
    // whole-Point length when it follows data, and is then returned as the error.
    if (bytes.empty() || bytes[0] != 'R' ||
        (bytes.size() - 1 - sizeof(Baseline)) % sizeof(Point) != 0) {
        rec.error = bytes.empty() ? "the recording child wrote nothing" : bytes;
        return rec;
    }
    // Copied with memcpy because the data starts one byte into the string and need not be aligned
    // for the struct.
    std::memcpy(&rec.base, bytes.data() + 1, sizeof(Baseline));
    rec.points.resize((bytes.size() - 1 - sizeof(Baseline)) / sizeof(Point));
    std::memcpy(rec.points.data(), bytes.data() + 1 + sizeof(Baseline),
                rec.points.size() * sizeof(Point));
    rec.ok = true;
    return rec;
}

// Gives the runs a point needs: one for an open, realpath, allocation or function call, two for a
// request, and three for a request the flow lists among its specials.
std::vector<Way> ways_of(const Flow &flow, const Point &p) {
    if (p.kind != Kind::request) {
        return {Way::fail};
    }
    std::vector<Way> ways{Way::refuse, Way::done_then_fail};
    if (special_for(flow, p) != nullptr) {
        ways.push_back(Way::module_code);
    }
    return ways;
}

// The module code's meaning, for a report.
std::string special_of(const Flow &flow, const Point &p, Way way) {
    const Special *s = way == Way::module_code ? special_for(flow, p) : nullptr;
    return s == nullptr ? std::string() : " (" + std::string(s->what) + ", " + hex(s->code) + ")";
}

// Flow, kind and way must agree; a null node, a zero request and a negative fn match anything.
// Points other than requests, opens and realpaths carry node 0, so exceptions for them should
// leave node null.
bool matches(const Exception &e, const Flow &flow, const Point &p, Way way) {
    if (std::string_view(e.flow) != flow.name || e.kind != p.kind || e.way != way) {
        return false;
    }
    if (e.node != nullptr && node_names()[p.node] != e.node) {
        return false;
    }
    if (e.request != 0 && e.request != p.request) {
        return false;
    }
    return e.fn < 0 || e.fn == p.fn;
}

// True for a request in the requests family and for any other kind in the platform family.
bool in_family(Kind k, Family f) {
    return (k == Kind::request) == (f == Family::requests);
}

}  // namespace

// Records the flow once, then runs each recorded call of the family in each of its ways, one child
// per run, so nothing left by one fault reaches the next. A non-empty report becomes a test
// failure and the sweep goes on.
void sweep(const Flow &flow, Family family, const std::vector<Exception> &exceptions) {
    flow.prepare();
    const Recording rec = record(flow);
    ASSERT_TRUE(rec.ok) << flow.name << ": " << rec.error;
    std::vector<bool> used(exceptions.size(), false);
    std::size_t points = 0;
    std::size_t runs = 0;
    std::size_t failures = 0;
    for (const Point &p : rec.points) {
        if (!in_family(p.kind, family)) {
            continue;
        }
        ++points;
        for (Way way : ways_of(flow, p)) {
            Outcome outcome = Outcome::fails;
            // The first matching exception decides the outcome. A later one that matches the same
            // runs only is never marked used and fails the check at the end.
            for (std::size_t i = 0; i < exceptions.size(); ++i) {
                if (matches(exceptions[i], flow, p, way)) {
                    outcome = exceptions[i].outcome;
                    used[i] = true;
                    break;
                }
            }
            ++runs;
            const std::string report =
                in_child([&] { return fault_child(flow, p, way, outcome, rec.base); });
            if (!report.empty()) {
                ++failures;
                ADD_FAILURE() << flow.name << ", " << describe(flow, p) << " " << way_name(way)
                              << special_of(flow, p, way) << ":\n"
                              << report;
            }
        }
    }
    // An exception that matched nothing is out of date, for instance after the library stopped
    // making that call, and fails the test. Those of other flows or the other family are left
    // alone.
    for (std::size_t i = 0; i < exceptions.size(); ++i) {
        const Exception &e = exceptions[i];
        if (std::string_view(e.flow) == flow.name && in_family(e.kind, family)) {
            EXPECT_TRUE(used[i]) << "the exception for " << flow.name << " (" << e.reason
                                 << ") matched no fault point";
        }
    }
    std::printf("%s: %zu fault points, %zu runs, %zu failed\n", flow.name, points, runs, failures);
}

}  // namespace sweep
