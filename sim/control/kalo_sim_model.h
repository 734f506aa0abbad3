// Model API of the simulated drivers: how one /dev node is written.
//
// A model is a node path plus a table from request number to handler. The
// simulator core does everything that is the same for every driver, so a
// handler only holds the driver's own behaviour:
//
//   - Lookup. A request whose direction, type and number match no entry
//     answers -1/ENOTTY; one that matches but whose _IOC_SIZE differs from the
//     entry's size answers -1/EINVAL. Both are also violations.
//   - Arguments. Arg::none requests (_IO) need argument 0, Arg::record and
//     Arg::address need a non-null one; otherwise -1/EFAULT and a violation.
//     Arg::value takes any number (0 included) and leaves it to the handler.
//   - Records. For Arg::record the core copies _IOC_SIZE bytes from the
//     caller into the driver's own buffer (call.record()) before the handler
//     runs, and copies the buffer back afterwards when the request reads
//     (_IOC_READ) and the handler changed it. An unreadable record answers
//     -1/EFAULT and is a violation. Handlers never touch caller memory
//     directly: pointed-to data goes through attach()/read_user()/write_user().
//   - Log, scripting, hold. Every request is logged (record before/after,
//     attachments, answer, errno). Scripts and holds from the control API are
//     applied around the handler; the handler never sees them.
//   - Answers. The handler's int goes back to the caller unchanged; errno is
//     set only when the handler asked for it (set_errno()/fail()).
//
// Writing a model (one file in sim/models/, picked up by the build):
//
//   #include "sim/control/kalo_sim_model.h"
//   namespace {
//   using namespace kalo_sim::model;
//   int get_thing(Call &c) { c.record_as<uint32_t>() = 7; return 0; }
//   constexpr Request kRequests[] = {
//       {0x80045801, 4, get_thing},            // sizes are literals from the
//       {0x00005802, 0, [](Call &) { return 0; }},  // driver protocol
//   };
//   constexpr Model kModel{.node = "/dev/thing", .requests = kRequests};
//   KALO_SIM_REGISTER_MODEL(kModel);
//   }  // namespace
//
// Knobs of a model (default answers, stored values) live in the model file,
// are declared in its own control header (sim/control/kalo_sim_<name>.h) and
// go back to their defaults in the model's on_reset hook, which
// kalo_sim::reset() calls.
//
// Concurrency: handlers of one node run concurrently, also on one descriptor
// (the library shares descriptors between threads), so a model guards its
// own globals and per-open state with its own lock. Hooks and handlers must
// not call back into open/close/ioctl of a simulated node.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

#include "sim/control/kalo_sim.h"

#pragma GCC visibility push(default)

namespace kalo_sim::model {

// How a request uses its argument.
enum class Arg : uint8_t {
    automatic,  // record when size > 0, none when size == 0
    none,       // no argument: it must be 0
    record,     // the argument addresses _IOC_SIZE bytes (call.record())
    address,    // size 0, yet the argument is an address the handler reads itself
    value,      // size 0, the argument is a plain number (0 included), call.arg()
};

class Call;
using Handler = int (*)(Call &call);

struct Request {
    uint32_t request;  // full request number, written as a literal
    uint32_t size;     // its _IOC_SIZE, written as a literal; checked at load
    Handler handler;
    Arg arg = Arg::automatic;
};

// Base of a model's per-open state (see Model::make_state).
struct OpenState {
    virtual ~OpenState() = default;
};

// One open descriptor of a node, as its hooks and handlers see it.
struct Open {
    int fd = -1;
    int flags = 0;  // open flags as the caller passed them
    std::string_view node;
    std::unique_ptr<OpenState> state;  // from Model::make_state, or null

    template <class T>
    T &state_as() { return static_cast<T &>(*state); }
};

struct Model {
    const char *node = nullptr;          // absolute path, static storage
    std::span<const Request> requests;   // static storage
    // Per-open state, made before on_open; destroyed after on_close.
    std::unique_ptr<OpenState> (*make_state)() = nullptr;
    // 0 accepts the open; an errno value makes open answer -1 with it.
    int (*on_open)(Open &open) = nullptr;
    void (*on_close)(Open &open) = nullptr;
    // Back to the model's defaults (called by kalo_sim::reset()).
    void (*on_reset)() = nullptr;
};

// Registers a model at run time (tests may add their own nodes). The model
// must outlive the process. Answers false, with a violation, when the table
// is malformed, the path is taken or the registry is full.
bool register_model(const Model &model);

// Registration for model files inside the simulator: an entry in a linker
// set, so the model exists before any constructor runs (another library's
// constructor may open a node first).
#define KALO_SIM_REGISTER_MODEL(model_object)                                              \
    __attribute__((used, section("kalo_sim_models"))) static const ::kalo_sim::model::Model \
        *const KALO_SIM_CAT_(kalo_sim_model_entry_, __LINE__) = &(model_object)
#define KALO_SIM_CAT_(a, b) KALO_SIM_CAT2_(a, b)
#define KALO_SIM_CAT2_(a, b) a##b

// Records a violation outside of a request (e.g. in a hook).
void violation(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// Makes an open simulated descriptor readable; see kalo_sim::signal_readable.
inline int signal_readable(int fd, uint64_t n = 1) { return kalo_sim::signal_readable(fd, n); }

// One request in progress.
class Call {
public:
    int fd() const noexcept { return open_->fd; }
    Open &open() noexcept { return *open_; }
    std::string_view node() const noexcept { return open_->node; }
    uint32_t request() const noexcept { return request_; }
    uint64_t arg() const noexcept { return arg_; }

    // The driver's copy of the record (empty unless Arg::record).
    std::span<uint8_t> record() noexcept { return record_; }
    // The record as a driver record type of exactly the request's size
    // (a size mismatch is a model bug and aborts).
    template <class T>
    T &record_as() {
        static_assert(std::is_trivially_copyable_v<T>);
        check_record_size(sizeof(T));
        return *reinterpret_cast<T *>(record_.data());
    }
    template <class T>
    T &state_as() { return open_->state_as<T>(); }

    // Copies len bytes at caller address addr into the log entry and answers
    // the copy, or null (with a violation) when the memory is unreadable.
    const uint8_t *attach(uint64_t addr, std::size_t len);
    // Copies caller memory without logging it; false when unreadable.
    bool read_user(uint64_t addr, void *dst, std::size_t len);
    // Writes caller memory (data the driver hands back through an address
    // in the record); false when unwritable.
    bool write_user(uint64_t addr, const void *src, std::size_t len);

    // errno the caller sees after the answer.
    void set_errno(int err) noexcept { err_ = err; }
    // -1 with errno err.
    int fail(int err) noexcept {
        err_ = err;
        return -1;
    }
    // A protocol fault by the caller, prefixed with node and request.
    void violation(const char *fmt, ...) __attribute__((format(printf, 2, 3)));
    // Makes this descriptor readable.
    void signal_readable(uint64_t n = 1) { kalo_sim::signal_readable(open_->fd, n); }

    // Built by the core only.
    Call(Open &open, uint32_t request, uint64_t arg, std::span<uint8_t> record,
         std::vector<Attachment> *attachments) noexcept
        : open_(&open), request_(request), arg_(arg), record_(record), attachments_(attachments) {}
    int err() const noexcept { return err_; }

private:
    void check_record_size(std::size_t n) const;

    Open *open_;
    uint32_t request_;
    uint64_t arg_;
    std::span<uint8_t> record_;
    std::vector<Attachment> *attachments_;
    int err_ = 0;
};

}  // namespace kalo_sim::model

#pragma GCC visibility pop
