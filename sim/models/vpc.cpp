// The /dev/vpc driver as this machine sees it, written from the driver
// protocol: request numbers, record sizes and offsets are literals here, so
// a packing mistake in the library shows up as a failed test.
#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "sim/control/kalo_sim_model.h"
#include "sim/control/kalo_sim_vpc.h"

namespace kalo_sim::vpc {
namespace {

using model::Arg;
using model::Call;
using model::Open;
using model::OpenState;
using model::Request;

// The top bit is set, so as an int this status is negative: 0xA0078005 becomes -1610121211.
constexpr int kUnexist = static_cast<int>(0xA0078005u);
constexpr int kIllegal = static_cast<int>(0xA0078003u);

// ---- record layout of the task record (15,864 bytes) -----------------------
constexpr std::size_t kTaskSize = 0x3df8;
constexpr std::size_t kFunc = 0x0000;
constexpr std::size_t kTaskId = 0x0008;
constexpr std::size_t kCount = 0x0014;
constexpr std::size_t kSource = 0x0018;
// From here to kBorderEnable the arrays lie back to back, each with 256 entries: 0x20 + 8 x 256 =
// 0x820 is kCrop, and 0x820 + 16 x 256 = 0x1820 is kResize. Changing one stride moves everything
// behind it.
constexpr std::size_t kDest = 0x0020;         // u64 x 256
constexpr std::size_t kCrop = 0x0820;         // 16 B x 256
constexpr std::size_t kResize = 0x1820;       // 6 B x 256
constexpr std::size_t kResize2 = 0x1e20;      // 6 B x 256
constexpr std::size_t kPaste = 0x2420;        // 8 B x 256
constexpr std::size_t kBorder = 0x2c20;       // 12 B x 256
constexpr std::size_t kBorderEnable = 0x3820;  // up to the end of copy-make-border
constexpr std::size_t kPyramid = 0x3840;       // pyramid block up to 0x3960
constexpr std::size_t kHist = 0x3960;          // hist_enable .. hist_config
constexpr std::size_t kLut = 0x3970;           // lut_enable + lut
constexpr std::size_t kLutConfig = 0x3c98;
constexpr std::size_t kCsc = 0x3dd8;
// Size of the per-output arrays, and so also the bound a count must pass before it is used to
// compute an offset into them.
constexpr uint32_t kMaxOutputs = 256;

struct Range {
    std::size_t begin;
    std::size_t end;  // exclusive
    const char *name;
};

// Bytes that are reserved in every task record.
constexpr Range kReserved[] = {
    {0x0004, 0x0008, "reserved@0x4"},       {0x3840, 0x3844, "reserved@0x3840"},
    {0x3848, 0x384c, "reserved@0x3848"},    {0x3865, 0x3868, "reserved@0x3865"},
    {0x386d, 0x3870, "reserved@0x386d"},    {0x3874, 0x38b0, "reserved@0x3874"},
    {0x393c, 0x3940, "reserved@0x393c"},    {0x3964, 0x3968, "reserved@0x3964"},
    {0x3c74, 0x3c98, "reserved@0x3c74"},    {0x3cd0, 0x3dd8, "reserved@0x3cd0"},
    {0x3dec, 0x3df0, "reserved@0x3dec"},
};

// Blocks the crop/resize family never sets.
constexpr Range kUnusedByCropResize[] = {
    {kBorder, kBorderEnable, "border_info"}, {kBorderEnable, kPyramid, "copy-make-border block"},
    {kPyramid, kHist, "pyramid block"},      {kHist, kLut, "histogram block"},
    {kLut, 0x3c74, "lut"},                   {kLutConfig, 0x3cd0, "lut_config"},
    {kCsc, 0x3dec, "csc_conf"},
};

// An array of kMaxOutputs entries in which entry i starts at offset + stride * i. The batch
// parameter block is described with the same type.
struct PerOutput {
    std::size_t offset;
    std::size_t stride;
    const char *name;
};

// Entries past output_count must be zero. With 3 outputs the crop check runs from 0x820 + 48 =
// 0x850 up to 0x1820.
constexpr PerOutput kPerOutput[] = {
    {kDest, 8, "dest_pic"},      {kCrop, 16, "crop_region"},   {kResize, 6, "resize_info"},
    {kResize2, 6, "resize2_info"}, {kPaste, 8, "paste_offset"}, {kBorder, 12, "border_info"},
};

// func_type values each task request carries.
struct TaskRequest {
    uint32_t nr;
    std::array<int, 3> funcs;  // -1 marks an unused slot
};

// Request 6 is the one that serves several operations; the other rows allow a single func_type.
// Batch, stitch and remap requests check theirs in their own handlers.
constexpr TaskRequest kTaskRequests[] = {
    {2, {1, -1, -1}},  {3, {0, -1, -1}},  {4, {2, -1, -1}},   {5, {3, -1, -1}},
    {6, {4, 5, 6}},    {7, {9, -1, -1}},  {8, {10, -1, -1}},  {13, {7, -1, -1}},
    {14, {11, -1, -1}}, {15, {12, -1, -1}}, {21, {17, -1, -1}},
};

bool is_crop_resize_family(uint32_t func) { return func <= 3 || func == 17; }

template <class T>
T load(std::span<const uint8_t> rec, std::size_t off) {
    // Left uninitialised because memcpy fills it completely. The caller must keep off + sizeof(T)
    // within the record.
    T v;
    std::memcpy(&v, rec.data() + off, sizeof(T));
    return v;
}

// Returns a pointer so that callers can turn it into a record offset or an entry number. An empty
// range gives null, which is what a full array of 256 entries leads to. The end must not exceed
// the record.
const uint8_t *first_nonzero(std::span<const uint8_t> rec, std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
        if (rec[i] != 0) {
            return rec.data() + i;
        }
    }
    return nullptr;
}

// Bytes per pixel of the packed formats, whose width stride must cover
// width x bytes per pixel.
uint32_t packed_bpp(uint32_t format) {
    if (format >= 7 && format <= 10) {
        return 2;
    }
    if (format >= 11 && format <= 13) {
        return 3;
    }
    if ((format >= 14 && format <= 17) || format == 1002) {
        return 4;
    }
    // Zero means that no stride rule is applied to this format, not that a pixel takes no space.
    return 0;
}

// ---- state ---------------------------------------------------------------

struct Task {
    // While false the task is pending and verdict has no meaning yet. Whoever sets it,
    // release_task or fail_pending, also wakes the waiters.
    bool done = false;
    int verdict = 0;
};

// Aligned so that descriptors used by different threads share no cache line.
struct alignas(64) VpcOpen : OpenState {
    // Guarded by mu: the binding and the task table.
    std::mutex mu;
    // One condition variable serves every task of the descriptor, so wake-ups use notify_all and
    // each waiter looks up its own id again.
    std::condition_variable cv;
    bool bound = false;
    uint32_t kernel_id = 0;
    uint32_t chn_type = 0;
    std::vector<uint8_t> create_record;
    // A task stays here from accept_task until one get_process_result call collects its verdict.
    std::unordered_map<uint32_t, Task> tasks;
    // Counted per descriptor, so two descriptors hand out the same ids. An id means something only
    // together with its descriptor.
    uint32_t next_task_id = 1;
    // Number of get_process_result calls inside their wait loop. wait_waiters polls it so that a
    // test can act once a thread is known to wait.
    unsigned waiters = 0;
};

// Both markers are negative, so they cannot collide with a descriptor number stored as owner.
constexpr int kFree = -1;
constexpr int kOtherProcess = -2;

// The kernel id pool: owner descriptor per id. Only channel requests take
// its mutex.
struct Pool {
    // Where both are needed, this mutex is taken before VpcOpen::mu, as in bind_channel,
    // destroy_chn and on_close. Taking them the other way round could deadlock.
    std::mutex mu;
    std::array<int, kKernelIds> owner;
    std::vector<bool> refused = std::vector<bool>(kKernelIds, false);
    bool refuse_all = false;
    int refusal_answer = -1;
    // Zero means that a refusal leaves errno alone.
    int refusal_err = EBUSY;
    Pool() { owner.fill(kFree); }
};

Pool &pool() {
    static Pool *p = new Pool;
    return *p;
}

// Lets the control functions, which are given only a descriptor number, find its state. The
// pointers do not own it; on_close removes the entry.
struct Registry {
    std::mutex mu;
    std::map<int, VpcOpen *> opens;
};

Registry &registry() {
    static Registry *r = new Registry;
    return *r;
}

std::atomic<int> g_task_mode{static_cast<int>(TaskMode::complete)};

// Task modes by request number, overriding g_task_mode; guarded by its mutex.
struct RequestModes {
    std::mutex mu;
    std::map<uint32_t, TaskMode> modes;
};

RequestModes &request_modes() {
    static RequestModes *m = new RequestModes;
    return *m;
}

// The key is the complete ioctl code, since accept_task passes c.request() unmasked. A request
// without an entry follows the global mode.
TaskMode task_mode_for(uint32_t request) {
    RequestModes &m = request_modes();
    std::lock_guard lock(m.mu);
    const auto it = m.modes.find(request);
    return it != m.modes.end() ? it->second
                               : static_cast<TaskMode>(g_task_mode.load(std::memory_order_relaxed));
}
// Copied into a task when it is accepted in complete mode, so changing it does not affect tasks
// already in a table.
std::atomic<int> g_task_verdict{0};
std::atomic<int> g_unknown_answer{kIllegal};
std::atomic<int> g_timeout_answer{-1};
std::atomic<int> g_timeout_err{ETIMEDOUT};
// Zero turns the snapshot off. Otherwise attach_pictures also reads up to this many bytes of the
// source's pixel data.
std::atomic<std::size_t> g_snapshot_cap{0};
// Skips the record checks and the task table for the task and batch requests. Stitch and remap
// requests ignore it.
std::atomic<bool> g_benchmark{false};
std::atomic<uint64_t> g_tasks_accepted{0};

VpcOpen &state(Call &c) { return c.state_as<VpcOpen>(); }

// ---- channel requests ----------------------------------------------------

int alloc_kernel_chn(Call &c) {
    const auto id = load<uint32_t>(c.record(), 0);
    // Reported only; the claim itself is still decided on the id.
    if (first_nonzero(c.record(), 4, 28) != nullptr) {
        c.violation("claim record has nonzero bytes after the id");
    }
    Pool &p = pool();
    std::lock_guard lock(p.mu);
    // The range test has to come first because refused and owner are indexed by id. An id this
    // descriptor already holds is refused too.
    if (id >= kKernelIds || p.refuse_all || p.refused[id] || p.owner[id] != kFree) {
        if (p.refusal_err != 0) {
            c.set_errno(p.refusal_err);
        }
        return p.refusal_answer;
    }
    // The claim belongs to the descriptor, so the create that uses it must come through the same
    // one.
    p.owner[id] = c.fd();
    return 0;
}

int bind_channel(Call &c, uint32_t kernel_id, uint32_t type) {
    // Both locks are needed: the claim is read from the pool and the binding is written to the
    // descriptor, and neither may change in between.
    Pool &p = pool();
    std::lock_guard plock(p.mu);
    VpcOpen &st = state(c);
    std::lock_guard lock(st.mu);
    // An id must be claimed through alloc_kernel_chn before it can be bound. The range test guards
    // the index here as well.
    if (kernel_id >= kKernelIds || p.owner[kernel_id] != c.fd()) {
        c.violation("create with kernel id %u that this descriptor has not claimed", kernel_id);
        return kIllegal;
    }
    // One binding per descriptor at a time; destroy_chn has to come before the next create.
    if (st.bound) {
        c.violation("create on a descriptor already bound to kernel id %u", st.kernel_id);
        return kIllegal;
    }
    st.bound = true;
    st.kernel_id = kernel_id;
    st.chn_type = type;
    st.create_record.assign(c.record().begin(), c.record().end());
    return 0;
}

int create_chn(Call &c) {
    auto rec = c.record();
    // A bad field is reported but does not stop the create, so bind_channel alone decides the
    // answer.
    if (load<uint32_t>(rec, 4) > 255 || load<uint32_t>(rec, 8) != 0) {
        c.violation("plain create: user chn %u, word@8 %u", load<uint32_t>(rec, 4), load<uint32_t>(rec, 8));
    }
    return bind_channel(c, load<uint32_t>(rec, 0), 0);
}

int create_chn_ex(Call &c) {
    auto rec = c.record();
    const auto type = load<uint32_t>(rec, 64);
    if (load<uint32_t>(rec, 60) > 255 || (type != 1 && type != 2) || first_nonzero(rec, 68, 80) != nullptr) {
        c.violation("ex create: user chn %u, type %u, or nonzero bytes at 68..79", load<uint32_t>(rec, 60), type);
    }
    // The extended record has the kernel id at 56, where the plain one has it at 0. Only types 1
    // and 2 are expected here, since 0 stands for a plain create.
    return bind_channel(c, load<uint32_t>(rec, 56), type);
}

int reset_unused_chn(Call &c) {
    const auto id = load<uint32_t>(c.record(), 0);
    Pool &p = pool();
    std::lock_guard lock(p.mu);
    // Only the descriptor that holds the id can give it back, so a repeated call is reported and
    // answered with kIllegal.
    if (id >= kKernelIds || p.owner[id] != c.fd()) {
        c.violation("give-back of kernel id %u that this descriptor does not hold", id);
        return kIllegal;
    }
    p.owner[id] = kFree;
    return 0;
}

// Ends every pending task of the descriptor with "not created".
void fail_pending(VpcOpen &st) {
    // Needs st.mu held. The tasks stay in the table with a verdict, so a waiter that is blocked
    // wakes up, finds its own task done and returns kUnexist.
    for (auto &[id, task] : st.tasks) {
        if (!task.done) {
            task.done = true;
            task.verdict = kUnexist;
        }
    }
    st.cv.notify_all();
}

int destroy_chn(Call &c) {
    Pool &p = pool();
    std::lock_guard plock(p.mu);
    VpcOpen &st = state(c);
    std::lock_guard lock(st.mu);
    if (!st.bound) {
        return kUnexist;
    }
    st.bound = false;
    // The id may have been given back through reset_unused_chn and claimed by another descriptor
    // since, so it is freed only if it is still ours.
    if (p.owner[st.kernel_id] == c.fd()) {
        p.owner[st.kernel_id] = kFree;
    }
    // Runs after bound is cleared, under the same lock: calls already waiting get their verdict,
    // and later ones stop at the bound test.
    fail_pending(st);
    return 0;
}

// ---- task requests -------------------------------------------------------

void check_picture(Call &c, const uint8_t *pic, const char *what, uint32_t i) {
    uint32_t w, ws, format;
    // The caller must pass a full 32-byte picture: width is read at 12, width stride at 20 and
    // format at 28.
    std::memcpy(&w, pic + 12, 4);
    std::memcpy(&ws, pic + 20, 4);
    std::memcpy(&format, pic + 28, 4);
    const uint32_t bpp = packed_bpp(format);
    // Format 12 takes 3 bytes per pixel, so a width of 1920 needs a stride of at least 5760. The
    // product is taken in 64 bits because a large width would overflow 32.
    if (bpp != 0 && static_cast<uint64_t>(ws) < static_cast<uint64_t>(w) * bpp) {
        c.violation("%s %u: format %u, width %u needs a width stride of %llu, got %u", what, i, format, w,
                    static_cast<unsigned long long>(w) * bpp, ws);
    }
}

// Blocks of the task record, for the operations outside the crop/resize
// family: which of them must stay zero for each func_type.
enum Block : unsigned {
    kBlkBorderInfo = 1u << 0,    // border_info array
    kBlkBorderEnable = 1u << 1,  // border_enable word
    kBlkMakeBorder = 1u << 2,    // copy-make-border sizes, mode, reflect, colour
    kBlkPyramid = 1u << 3,
    kBlkHist = 1u << 4,
    kBlkLut = 1u << 5,
    kBlkLutConfig = 1u << 6,
    kBlkCsc = 1u << 7,
};

struct BlockRange {
    Block block;
    Range range;
};

// The border_enable word is split from the rest of its block because func_type 7 may fill the
// sizes but not the word, while func_type 12 may set the word but not the sizes.
constexpr BlockRange kBlocks[] = {
    {kBlkBorderInfo, {kBorder, kBorderEnable, "border_info"}},
    {kBlkBorderEnable, {kBorderEnable, kBorderEnable + 4, "border_enable"}},
    {kBlkMakeBorder, {kBorderEnable + 4, kPyramid, "copy-make-border block"}},
    {kBlkPyramid, {kPyramid, kHist, "pyramid block"}},
    {kBlkHist, {kHist, kLut, "histogram block"}},
    {kBlkLut, {kLut, 0x3c74, "lut"}},
    {kBlkLutConfig, {kLutConfig, 0x3cd0, "lut_config"}},
    {kBlkCsc, {kCsc, 0x3dec, "csc_conf"}},
};

constexpr unsigned kAllBlocks = 0xFF;

// Blocks that must be zero, by func_type (0 for the crop/resize family,
// checked elsewhere).
unsigned zero_blocks(uint32_t func) {
    // Each case starts from all eight bits and clears those the operation may use: func_type 12
    // gives 0xFF without 0x03, that is 0xFC. A func_type with no case of its own must leave every
    // block zero.
    switch (func) {
        case 4:
        case 5:
            return kAllBlocks;
        case 6:
            return kAllBlocks & ~kBlkCsc;
        case 7:
            return kAllBlocks & ~kBlkMakeBorder;
        case 9:
            return kAllBlocks & ~kBlkPyramid;
        case 10:
            return kAllBlocks & ~kBlkHist;
        case 11:
            return kAllBlocks & ~kBlkLut;
        case 12:
            return kAllBlocks & ~(kBlkBorderInfo | kBlkBorderEnable);
        default:
            return kAllBlocks;
    }
}

void check_other_task_record(Call &c, uint32_t func, std::span<const uint8_t> rec) {
    const auto count = load<uint32_t>(rec, kCount);
    // Returns early because the array checks below multiply by count, and a count over 256 would
    // start them past the end of an array.
    if (count < 1 || count > kMaxOutputs) {
        c.violation("output_count %u outside [1, 256] for func_type %u", count, func);
        return;
    }
    const unsigned zero = zero_blocks(func);
    for (const BlockRange &b : kBlocks) {
        if ((zero & b.block) == 0) {
            continue;
        }
        // Reports the first nonzero byte per block, so a record can collect several violations,
        // one for each block it should have left alone.
        if (const uint8_t *p = first_nonzero(rec, b.range.begin, b.range.end)) {
            c.violation("%s: nonzero byte at 0x%zx for func_type %u", b.range.name,
                        static_cast<std::size_t>(p - rec.data()), func);
        }
    }
    // The pyramid describes its levels in its own block and uses none of
    // the per-output arrays.
    const uint32_t used = func == 9 ? 0 : count;
    for (const PerOutput &a : kPerOutput) {
        // The entry number is the distance from the start of the array divided by the stride: a
        // byte 20 into resize_info, stride 6, lies in entry 3.
        if (const uint8_t *b =
                first_nonzero(rec, a.offset + a.stride * used, a.offset + a.stride * kMaxOutputs)) {
            c.violation("%s: nonzero byte in entry %zu (output_count %u, func_type %u)", a.name,
                        static_cast<std::size_t>(b - rec.data() - a.offset) / a.stride, count,
                        func);
        }
    }
    // These three operations have an enable word that must be exactly 1. zero_blocks only permits
    // the word to be set, so a forgotten one has to be caught here.
    const struct {
        uint32_t func;
        std::size_t offset;
        const char *name;
    } flags[] = {
        {10, kHist, "hist_enable"}, {11, kLut, "lut_enable"}, {12, kBorderEnable, "border_enable"}};
    for (const auto &f : flags) {
        if (f.func == func && load<uint32_t>(rec, f.offset) != 1) {
            c.violation("%s is %u for func_type %u", f.name, load<uint32_t>(rec, f.offset), func);
        }
    }
}

void check_task_record(Call &c, uint32_t nr, std::span<const uint8_t> rec) {
    // Looks at nothing but the record, so task calls it without the descriptor's lock and even
    // before it knows whether a channel is bound.
    const auto func = load<uint32_t>(rec, kFunc);
    const auto count = load<uint32_t>(rec, kCount);
    for (const TaskRequest &t : kTaskRequests) {
        if (t.nr == nr && std::find(t.funcs.begin(), t.funcs.end(), static_cast<int>(func)) == t.funcs.end()) {
            c.violation("func_type %u sent with request nr %u", func, nr);
        }
    }
    // Applies to every func_type, which is why it comes before the split into the two families.
    for (const Range &r : kReserved) {
        if (const uint8_t *b = first_nonzero(rec, r.begin, r.end)) {
            c.violation("%s: nonzero byte at 0x%zx", r.name, static_cast<std::size_t>(b - rec.data()));
        }
    }
    if (!is_crop_resize_family(func)) {
        check_other_task_record(c, func, rec);
        return;
    }
    if (count < 1 || count > kMaxOutputs) {
        c.violation("output_count %u outside [1, 256]", count);
        return;
    }
    // These blocks must be zero as a whole, whatever the count. The loop after it covers the
    // arrays this family does use, from the first unused entry on.
    for (const Range &r : kUnusedByCropResize) {
        if (const uint8_t *b = first_nonzero(rec, r.begin, r.end)) {
            c.violation("%s: nonzero byte at 0x%zx for func_type %u", r.name,
                        static_cast<std::size_t>(b - rec.data()), func);
        }
    }
    for (const PerOutput &a : kPerOutput) {
        if (const uint8_t *b = first_nonzero(rec, a.offset + a.stride * count, a.offset + a.stride * kMaxOutputs)) {
            c.violation("%s: nonzero byte in entry %zu (output_count %u)", a.name,
                        static_cast<std::size_t>(b - rec.data() - a.offset) / a.stride, count);
        }
    }
}

// Copies the pictures the record points to, as the driver would read them.
void attach_pictures(Call &c, std::span<const uint8_t> rec) {
    const auto func = load<uint32_t>(rec, kFunc);
    // The record check only reports a bad count, so it is clamped here to keep the loop inside
    // dest_pic.
    const auto count = std::min(load<uint32_t>(rec, kCount), kMaxOutputs);
    const auto src_addr = load<uint64_t>(rec, kSource);
    const uint8_t *src = src_addr != 0 ? c.attach(src_addr, 32) : nullptr;
    if (src_addr == 0) {
        c.violation("task without a source picture");
    }
    for (uint32_t i = 0; i < count; ++i) {
        const auto addr = load<uint64_t>(rec, kDest + 8 * i);
        if (addr == 0) {
            // Other operations may leave entries null; the pyramid, for one, uses none of the
            // per-output arrays.
            if (is_crop_resize_family(func)) {
                c.violation("dest_pic[%u] is null (output_count %u)", i, count);
            }
            continue;
        }
        if (const uint8_t *pic = c.attach(addr, 32)) {
            check_picture(c, pic, "output", i);
        }
    }
    // Either the address was null or the picture could not be read. The outputs have been looked
    // at by now; only the source checks are skipped.
    if (src == nullptr) {
        return;
    }
    check_picture(c, src, "source", 0);
    const std::size_t cap = g_snapshot_cap.load(std::memory_order_relaxed);
    uint64_t addr;
    uint32_t size;
    std::memcpy(&addr, src, 8);
    std::memcpy(&size, src + 8, 4);
    // The picture starts with its pixel address, followed by its size at 8. With a cap of 4096 and
    // a size of 3110400, the first 4096 bytes are read.
    if (cap != 0 && addr != 0 && size != 0) {
        (void)c.attach(addr, std::min<std::size_t>(cap, size));
    }
}

int accept_task(Call &c, VpcOpen &st, uint64_t task_addr, bool bench);

int task(Call &c) {
    const uint32_t nr = c.request() & 0xFF;
    std::span<const uint8_t> rec = c.record();
    VpcOpen &st = state(c);
    const bool bench = g_benchmark.load(std::memory_order_relaxed);
    if (!bench) {
        // Comes before the bound test, so a malformed record is reported even on a descriptor
        // without a channel.
        check_task_record(c, nr, rec);
    }
    const auto task_addr = load<uint64_t>(rec, kTaskId);
    std::unique_lock lock(st.mu);
    // An unbound descriptor is turned away before any picture address in the record is followed.
    if (!st.bound) {
        return kUnexist;
    }
    if (!bench) {
        attach_pictures(c, rec);
    }
    return accept_task(c, st, task_addr, bench);
}

// Writes a new task id through the record's address and keeps the task.
// The caller holds st.mu.
int accept_task(Call &c, VpcOpen &st, uint64_t task_addr, bool bench) {
    if (task_addr == 0) {
        c.violation("task record without a task_id address");
        return c.fail(EFAULT);
    }
    // The id is used up even if the write below fails, so ids can have gaps.
    const uint32_t id = st.next_task_id++;
    // The id reaches the caller before the task is in the table. Because st.mu is held throughout,
    // a get_process_result on this descriptor cannot look for it in between.
    if (!c.write_user(task_addr, &id, sizeof(id))) {
        c.violation("task_id address 0x%llx is not writable", static_cast<unsigned long long>(task_addr));
        return c.fail(EFAULT);
    }
    // Nothing is kept in benchmark mode: the task is not counted, and asking for its result gets
    // the unknown-task answer.
    if (bench) {
        return 0;
    }
    Task t;
    // In complete mode the verdict is ready at once. Otherwise the task stays pending until
    // release_task ends it or the channel is destroyed.
    if (task_mode_for(c.request()) == TaskMode::complete) {
        t.done = true;
        t.verdict = g_task_verdict.load(std::memory_order_relaxed);
    }
    st.tasks[id] = t;
    g_tasks_accepted.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

// ---- batch task requests (4,144-byte record, 10,752-byte block) ---------
constexpr std::size_t kBatchSize = 0x1030;
constexpr std::size_t kBatchSource = 0x0018;  // u64 x 256
constexpr std::size_t kBatchDest = 0x0818;    // u64 x 256
constexpr std::size_t kBatchBorderEnable = 0x1018;
constexpr std::size_t kBatchParam = 0x1020;
// The four arrays in kBlockArrays fill this exactly: the last starts at 0x1e00 and takes 12 x 256
// = 0xc00 bytes, ending at 0x2a00.
constexpr std::size_t kBlockSize = 0x2a00;

constexpr PerOutput kBlockArrays[] = {
    {0x0000, 16, "block crop_region"},
    {0x1000, 6, "block resize_info"},
    {0x1600, 8, "block paste_offset"},
    {0x1e00, 12, "block border_info"},
};

// Checks the record; answers the region count when the rest may be read.
uint32_t check_batch_record(Call &c, uint32_t nr, std::span<const uint8_t> rec) {
    // Most findings are only reported. A region count out of range or a null parameter block also
    // returns 0, which makes batch_task skip attach_batch but still accept the task.
    const auto func = load<uint32_t>(rec, kFunc);
    if ((nr == 16 && func != 13) || (nr == 17 && func != 14)) {
        c.violation("batch func_type %u sent with request nr %u", func, nr);
    }
    for (const Range &r : {Range{0x0004, 0x0008, "batch reserved@0x4"},
                           Range{0x101c, 0x1020, "batch reserved@0x101c"}}) {
        if (const uint8_t *b = first_nonzero(rec, r.begin, r.end)) {
            c.violation("%s: nonzero byte at 0x%zx", r.name,
                        static_cast<std::size_t>(b - rec.data()));
        }
    }
    if (load<uint32_t>(rec, kBatchBorderEnable) != (func == 14 ? 1u : 0u)) {
        c.violation("batch border_enable %u for func_type %u",
                    load<uint32_t>(rec, kBatchBorderEnable), func);
    }
    const auto total = load<uint32_t>(rec, kCount);
    if (total < 1 || total > kMaxOutputs) {
        c.violation("total_region_count %u outside [1, 256]", total);
        return 0;
    }
    for (uint32_t k = 0; k < kMaxOutputs; ++k) {
        const bool used = k < total;
        for (const std::size_t base : {kBatchSource, kBatchDest}) {
            const auto a = load<uint64_t>(rec, base + 8 * k);
            // True in both bad cases: a used slot that is null and an unused slot that is set.
            // With a total of 2, slots 0 and 1 must hold addresses and slots 2 to 255 must be
            // zero.
            if ((a == 0) == used) {
                c.violation("batch %s[%u] is 0x%llx (total_region_count %u)",
                            base == kBatchSource ? "source_pic" : "dest_pic", k,
                            static_cast<unsigned long long>(a), total);
            }
        }
    }
    if (load<uint64_t>(rec, kBatchParam) == 0) {
        c.violation("batch record without a parameter block");
        return 0;
    }
    return total;
}

// Copies the pictures and the block the record points to, as the driver
// reads them during the request.
void attach_batch(Call &c, std::span<const uint8_t> rec, uint32_t total) {
    const auto func = load<uint32_t>(rec, kFunc);
    // Null addresses were reported by the record check.
    for (uint32_t k = 0; k < total; ++k) {
        for (const std::size_t base : {kBatchSource, kBatchDest}) {
            const auto a = load<uint64_t>(rec, base + 8 * k);
            if (a == 0) {
                continue;
            }
            if (const uint8_t *pic = c.attach(a, 32)) {
                check_picture(c, pic, base == kBatchSource ? "batch source" : "batch output", k);
            }
        }
    }
    const uint8_t *block = c.attach(load<uint64_t>(rec, kBatchParam), kBlockSize);
    // The pictures have been checked by now; without the block there are no arrays left to look
    // at.
    if (block == nullptr) {
        return;
    }
    const std::span<const uint8_t> blk(block, kBlockSize);
    for (const PerOutput &a : kBlockArrays) {
        // func_type 13 has no borders, so its border array must be zero from entry 0. The other
        // three arrays may use the first total entries.
        const std::size_t used = (func == 13 && a.offset == 0x1e00) ? 0 : total;
        if (const uint8_t *b =
                first_nonzero(blk, a.offset + a.stride * used, a.offset + a.stride * kMaxOutputs)) {
            c.violation("%s: nonzero byte in entry %zu (total_region_count %u, func_type %u)",
                        a.name, static_cast<std::size_t>(b - blk.data() - a.offset) / a.stride,
                        total, func);
        }
    }
}

int batch_task(Call &c) {
    const uint32_t nr = c.request() & 0xFF;
    std::span<const uint8_t> rec = c.record();
    VpcOpen &st = state(c);
    const bool bench = g_benchmark.load(std::memory_order_relaxed);
    // A total of 0 stands for "do not follow the addresses", both in benchmark mode and after a
    // record that failed its check.
    const uint32_t total = bench ? 0 : check_batch_record(c, nr, rec);
    std::unique_lock lock(st.mu);
    if (!st.bound) {
        return kUnexist;
    }
    if (total != 0) {
        attach_batch(c, rec, total);
    }
    return accept_task(c, st, load<uint64_t>(rec, kTaskId), bench);
}

int get_process_result(Call &c) {
    const auto ms = load<int32_t>(c.record(), 0);
    const auto id = load<uint32_t>(c.record(), 4);
    VpcOpen &st = state(c);
    std::unique_lock lock(st.mu);
    if (!st.bound) {
        return kUnexist;
    }
    // An id that was never given out, or whose verdict was already collected, is answered at once
    // and without waiting.
    if (st.tasks.find(id) == st.tasks.end()) {
        return g_unknown_answer.load(std::memory_order_relaxed);
    }
    // Fixed once, so wake-ups meant for other tasks do not lengthen the wait. A negative time
    // waits without limit and ignores it; zero makes the call a poll, since the deadline has
    // passed by the first wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms);
    // Each return from the loop below has to undo this, or wait_waiters would count a thread that
    // has left.
    ++st.waiters;
    for (;;) {
        // Looked up again on every pass because waiting releases the lock, and the table may have
        // changed or been rehashed meanwhile.
        auto it = st.tasks.find(id);
        if (it == st.tasks.end()) {  // another waiter took it
            --st.waiters;
            return g_unknown_answer.load(std::memory_order_relaxed);
        }
        if (it->second.done) {
            const int verdict = it->second.verdict;
            // A verdict is handed out once. A second waiter on the same id finds nothing and gets
            // the unknown-task answer.
            st.tasks.erase(it);
            --st.waiters;
            return verdict;
        }
        if (ms < 0) {
            st.cv.wait(lock);
        } else if (st.cv.wait_until(lock, deadline) == std::cv_status::timeout) {
            // The task may have ended just as the time ran out. If it is done, the loop runs once
            // more and returns the verdict instead of a timeout.
            auto again = st.tasks.find(id);
            if (again == st.tasks.end() || !again->second.done) {
                --st.waiters;
                const int err = g_timeout_err.load(std::memory_order_relaxed);
                if (err != 0) {
                    c.set_errno(err);
                }
                return g_timeout_answer.load(std::memory_order_relaxed);
            }
        }
    }
}

// For requests that have no effect in the model beyond needing a bound channel.
int bound_or_unexist(Call &c) {
    VpcOpen &st = state(c);
    std::lock_guard lock(st.mu);
    return st.bound ? 0 : kUnexist;
}

// ---- round-view stitching, warp remap and workspace requests -------------

constexpr std::size_t kStitchSize = 112;
constexpr std::size_t kWarpRemapSize = 80;

void expect_zero(Call &c, std::span<const uint8_t> rec, std::size_t begin, std::size_t end, const char *what) {
    if (const uint8_t *b = first_nonzero(rec, begin, end)) {
        c.violation("%s: nonzero byte at 0x%zx", what, static_cast<std::size_t>(b - rec.data()));
    }
}

// Copies a list of picture addresses and the pictures it names.
void attach_picture_list(Call &c, uint64_t list, uint32_t n, const char *what) {
    if (list == 0) {
        c.violation("%s: no picture list", what);
        return;
    }
    const uint8_t *addrs = c.attach(list, 8ull * n);
    // The copied list is checked in the loop condition, so an unreadable list ends it before the
    // first entry. A null entry is reported and the remaining ones are still read.
    for (uint32_t i = 0; addrs != nullptr && i < n; ++i) {
        uint64_t a;
        std::memcpy(&a, addrs + 8 * i, 8);
        if (a == 0) {
            c.violation("%s[%u] is null", what, i);
        } else {
            (void)c.attach(a, 32);
        }
    }
}

void attach_block(Call &c, uint64_t addr, std::size_t len, const char *what) {
    if (addr == 0) {
        c.violation("%s is null", what);
    } else {
        (void)c.attach(addr, len);
    }
}

// Pass 1 (warp and statistics, func_type 15) and pass 2 (blend, 16). The
// pass-1 statistics and intermediate pictures are the engine's business; the
// model only checks and keeps what it was sent.
int stitch(Call &c) {
    std::span<const uint8_t> rec = c.record();
    // Request 18 is pass 1 and request 19 is pass 2. Both share one record layout, and each must
    // leave the other's fields zero.
    const bool warp = (c.request() & 0xFF) == 18;
    const auto func = load<uint32_t>(rec, 0);
    if (func != (warp ? 15u : 16u)) {
        c.violation("func_type %u sent with request nr %u", func, c.request() & 0xFF);
    }
    expect_zero(c, rec, 4, 8, "reserved@4");
    expect_zero(c, rec, 20, 24, "reserved@20");
    expect_zero(c, rec, 36, 40, "reserved@36");
    expect_zero(c, rec, 84, 88, "reserved@84");
    const auto n = load<uint32_t>(rec, 32);
    // Pass 1 takes four input pictures, pass 2 takes two.
    if (n != (warp ? 4u : 2u)) {
        c.violation("input_pic_num %u", n);
    }
    VpcOpen &st = state(c);
    std::unique_lock lock(st.mu);
    if (!st.bound) {
        return kUnexist;
    }
    // A wrong count was only reported above, so the list is cut to four entries here. A caller
    // that sent 9 has its first four read.
    attach_picture_list(c, load<uint64_t>(rec, 24), std::min(n, 4u), "input_pic_list");
    if (warp) {
        if (load<uint32_t>(rec, 48) != 1 || load<uint32_t>(rec, 80) != 0) {
            c.violation("pass 1 with warp_enable %u, blend_enable %u", load<uint32_t>(rec, 48), load<uint32_t>(rec, 80));
        }
        expect_zero(c, rec, 72, 80, "pass 1 dest_pic");
        expect_zero(c, rec, 88, 104, "pass 1 blend and gain");
        // The middle pictures are named in pass 1 only; pass 2 must leave this list null, which
        // its zero check from 40 to 72 covers.
        attach_picture_list(c, load<uint64_t>(rec, 40), 2, "middle_pic_list");
        attach_block(c, load<uint64_t>(rec, 56), 16, "hist_info");
        attach_block(c, load<uint64_t>(rec, 64), 48, "warp_info");
    } else {
        if (load<uint32_t>(rec, 48) != 0 || load<uint32_t>(rec, 80) != 1) {
            c.violation("pass 2 with warp_enable %u, blend_enable %u", load<uint32_t>(rec, 48), load<uint32_t>(rec, 80));
        }
        expect_zero(c, rec, 40, 72, "pass 2 middle list, hist and warp");
        attach_block(c, load<uint64_t>(rec, 72), 32, "dest_pic");
        attach_block(c, load<uint64_t>(rec, 88), 48, "blend_config");
        attach_block(c, load<uint64_t>(rec, 96), 24, "gain_param");
    }
    // The last argument is fixed to false, so stitch tasks enter the table and can be waited for
    // even in benchmark mode.
    return accept_task(c, st, load<uint64_t>(rec, 8), false);
}

int warp_remap(Call &c) {
    std::span<const uint8_t> rec = c.record();
    if (load<uint32_t>(rec, 0) != 18) {
        c.violation("func_type %u sent with request nr 23", load<uint32_t>(rec, 0));
    }
    expect_zero(c, rec, 4, 8, "reserved@4");
    expect_zero(c, rec, 20, 24, "reserved@20");
    expect_zero(c, rec, 56, 64, "reserved@56");
    VpcOpen &st = state(c);
    std::unique_lock lock(st.mu);
    if (!st.bound) {
        return kUnexist;
    }
    // Unlike in the stitch record, the pictures are named directly and not through a list, so a
    // null one is reported under its own name.
    attach_block(c, load<uint64_t>(rec, 0x18), 32, "source_pic");
    attach_block(c, load<uint64_t>(rec, 0x20), 32, "middle_pic");
    attach_block(c, load<uint64_t>(rec, 0x28), 32, "dest_pic");
    attach_block(c, load<uint64_t>(rec, 0x40), 40, "remap_lut");
    return accept_task(c, st, load<uint64_t>(rec, 8), false);
}

int set_chn_workspace(Call &c) {
    std::span<const uint8_t> rec = c.record();
    // Word 0 must be the product of the two dimensions: 1920 x 1080 needs 2073600. A mismatch is
    // only reported; the answer depends on the binding alone.
    if (load<uint32_t>(rec, 4) != 1 || load<uint32_t>(rec, 0) != load<uint32_t>(rec, 16) * load<uint32_t>(rec, 20)) {
        c.violation("workspace record: word0 %u, word1 %u, dest %u x %u", load<uint32_t>(rec, 0),
                    load<uint32_t>(rec, 4), load<uint32_t>(rec, 16), load<uint32_t>(rec, 20));
    }
    return bound_or_unexist(c);
}

// Each ioctl code also carries the record size in its upper half: 0x7DF87602 holds size 0x3DF8,
// type 0x76 and number 2. The size beside it has to agree. The full-record task requests share one
// handler, which tells them apart by number.
constexpr Request kRequests[] = {
    {0x401C7600, 28, create_chn},
    {0x00007601, 0, destroy_chn, Arg::none},
    {0x7DF87602, kTaskSize, task},
    {0x7DF87603, kTaskSize, task},
    {0x7DF87604, kTaskSize, task},
    {0x7DF87605, kTaskSize, task},
    {0x7DF87606, kTaskSize, task},
    {0x7DF87607, kTaskSize, task},
    {0x7DF87608, kTaskSize, task},
    {0x40087609, 8, get_process_result},
    {0x4050760A, 80, create_chn_ex},
    {0x401C760B, 28, alloc_kernel_chn},
    {0x401C760C, 28, reset_unused_chn},
    {0x7DF8760D, kTaskSize, task},
    {0x7DF8760E, kTaskSize, task},
    {0x7DF8760F, kTaskSize, task},
    {0x50307610, kBatchSize, batch_task},
    {0x50307611, kBatchSize, batch_task},
    {0x00007614, 0, bound_or_unexist, Arg::none},
    {0x7DF87615, kTaskSize, task},
    {0x40107618, 16, bound_or_unexist},
    {0x40707612, kStitchSize, stitch},
    {0x40707613, kStitchSize, stitch},
    {0x40187616, 24, set_chn_workspace},
    {0x40507617, kWarpRemapSize, warp_remap},
};

std::unique_ptr<OpenState> make_state() { return std::make_unique<VpcOpen>(); }

int on_open(Open &open) {
    Registry &r = registry();
    std::lock_guard lock(r.mu);
    r.opens[open.fd] = &open.state_as<VpcOpen>();
    return 0;
}

void on_close(Open &open) {
    {
        Registry &r = registry();
        std::lock_guard lock(r.mu);
        // Done first so that the control functions can no longer reach this state. with_open keeps
        // the registry locked while it works, so the erase waits for a call in progress.
        r.opens.erase(open.fd);
    }
    Pool &p = pool();
    std::lock_guard lock(p.mu);
    // Walks the whole pool because a descriptor can hold ids it claimed but never bound. They must
    // be freed before the system reuses the descriptor number, or its next owner would inherit
    // them.
    for (int &owner : p.owner) {
        if (owner == open.fd) {
            owner = kFree;
        }
    }
    VpcOpen &st = open.state_as<VpcOpen>();
    std::lock_guard slock(st.mu);
    st.bound = false;
}

void on_reset() {
    {
        Pool &p = pool();
        std::lock_guard lock(p.mu);
        for (int &owner : p.owner) {
            // Only claims made by preclaim are dropped. Ids held by open descriptors stay theirs,
            // and their bindings and tasks are not touched either.
            if (owner == kOtherProcess) {
                owner = kFree;
            }
        }
        std::fill(p.refused.begin(), p.refused.end(), false);
        p.refuse_all = false;
        p.refusal_answer = -1;
        p.refusal_err = EBUSY;
    }
    // These values and those of the pool above repeat the initialisers, so a default changed there
    // must be changed here too.
    g_task_mode = static_cast<int>(TaskMode::complete);
    {
        RequestModes &m = request_modes();
        std::lock_guard lock(m.mu);
        m.modes.clear();
    }
    g_task_verdict = 0;
    g_unknown_answer = kIllegal;
    g_timeout_answer = -1;
    g_timeout_err = ETIMEDOUT;
    g_snapshot_cap = 0;
    g_benchmark = false;
    g_tasks_accepted = 0;
}

constexpr model::Model kModel{
    .node = kNode,
    .requests = kRequests,
    .make_state = make_state,
    .on_open = on_open,
    .on_close = on_close,
    .on_reset = on_reset,
};
KALO_SIM_REGISTER_MODEL(kModel);

// Runs f on the open state of fd, under its lock.
template <class F>
auto with_open(int fd, F &&f) -> decltype(f(std::declval<VpcOpen &>())) {
    // The registry stays locked while f runs, which keeps the state alive. f must not call
    // with_open again, as the mutex is not recursive, and must not take the pool's mutex, which
    // comes before VpcOpen::mu elsewhere.
    Registry &r = registry();
    std::lock_guard lock(r.mu);
    auto it = r.opens.find(fd);
    if (it == r.opens.end()) {
        // An unknown descriptor gives the empty value of the result type: false, 0, no binding or
        // a null span.
        return {};
    }
    std::lock_guard slock(it->second->mu);
    return f(*it->second);
}

}  // namespace

// ---- control ---------------------------------------------------------------

void preclaim(uint32_t kernel_id) {
    Pool &p = pool();
    std::lock_guard lock(p.mu);
    if (kernel_id < kKernelIds) {
        // Overwrites the owner even if a descriptor holds the id. The mark stays until on_reset,
        // since no descriptor can give back an id marked this way.
        p.owner[kernel_id] = kOtherProcess;
    }
}

void refuse_all_claims(bool on) {
    Pool &p = pool();
    std::lock_guard lock(p.mu);
    p.refuse_all = on;
}

void refuse_claims(const std::vector<uint32_t> &ids) {
    Pool &p = pool();
    std::lock_guard lock(p.mu);
    // Adds to the ids already refused; on_reset clears them. Out-of-range ids are skipped because
    // claims on them are refused anyway.
    for (uint32_t id : ids) {
        if (id < kKernelIds) {
            p.refused[id] = true;
        }
    }
}

void set_refusal_answer(int answer, int err) {
    Pool &p = pool();
    std::lock_guard lock(p.mu);
    p.refusal_answer = answer;
    p.refusal_err = err;
}

bool is_claimed(uint32_t kernel_id) {
    Pool &p = pool();
    std::lock_guard lock(p.mu);
    // Also true for ids marked by preclaim, not just for those a descriptor holds.
    return kernel_id < kKernelIds && p.owner[kernel_id] != kFree;
}

std::optional<Binding> binding(int fd) {
    return with_open(fd, [](VpcOpen &st) -> std::optional<Binding> {
        if (!st.bound) {
            return std::nullopt;
        }
        // Copies the create record, so the result stays valid after the lock is released and the
        // channel is gone.
        return Binding{st.kernel_id, st.chn_type, st.create_record};
    });
}

// Read when a task is accepted, so tasks already pending stay pending.
void set_task_mode(TaskMode mode) { g_task_mode = static_cast<int>(mode); }
void set_request_task_mode(uint32_t request, TaskMode mode) {
    RequestModes &m = request_modes();
    std::lock_guard lock(m.mu);
    // The request is the complete ioctl code, such as 0x7DF87602; its number alone would not
    // match. An entry wins over the global mode until on_reset.
    m.modes[request] = mode;
}
void set_task_verdict(int verdict) { g_task_verdict = verdict; }
void set_unknown_task_answer(int answer) { g_unknown_answer = answer; }
void set_timeout_answer(int answer, int err) {
    g_timeout_answer = answer;
    g_timeout_err = err;
}
void set_source_snapshot(std::size_t cap) { g_snapshot_cap = cap; }
void set_benchmark_mode(bool on) { g_benchmark = on; }
uint64_t tasks_accepted() { return g_tasks_accepted.load(); }

bool release_task(int fd, uint32_t task_id, int verdict) {
    return with_open(fd, [&](VpcOpen &st) {
        auto it = st.tasks.find(task_id);
        // False also for a descriptor that is not open. A finished task keeps its first verdict.
        if (it == st.tasks.end() || it->second.done) {
            return false;
        }
        it->second.done = true;
        it->second.verdict = verdict;
        st.cv.notify_all();
        return true;
    });
}

unsigned waiters(int fd) {
    return with_open(fd, [](VpcOpen &st) { return st.waiters; });
}

std::pair<uintptr_t, std::size_t> state_span(int fd) {
    return with_open(fd, [](VpcOpen &st) {
        // alignas(64) makes the size a multiple of 64 as well, so a test can show from two spans
        // that they share no cache line.
        return std::pair{reinterpret_cast<uintptr_t>(&st), sizeof(VpcOpen)};
    });
}

bool wait_waiters(int fd, unsigned n, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Checked before the clock, so the call succeeds even with a zero timeout if enough threads
    // already wait. The locks are free between polls, which lets those threads get into their
    // wait.
    while (waiters(fd) < n) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace kalo_sim::vpc
