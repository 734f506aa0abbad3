// Bind, dump and CSC requests of the /dev/sys model: the driver keeps the
// bound pairs and one CSC record per (module, kernel channel).
#include "sim/models/sys_bind_csc.h"

#include <cerrno>
#include <map>
#include <mutex>
#include <utility>

#include "sim/control/kalo_sim_sys_csc.h"

namespace kalo_sim::sys {
namespace {

using kalo_sim::model::Call;

// Guards the three containers below. The handlers copy the request record to or from them under
// it, and the control functions return copies, so no reference leaves the lock.
std::mutex g_mutex;
std::vector<BindRecord> g_bindings;
std::vector<uint32_t> g_dumps;
std::map<std::pair<uint32_t, uint32_t>, CscRecord> g_csc;

constexpr uint32_t kVdec = 5;
constexpr uint32_t kVpc = 7;
constexpr uint32_t kUserKind = 100;

bool same_dest(const BindRecord &a, const BindRecord &b) {
    // The destination alone decides a conflict: one source may be bound to several destinations,
    // but a second bind to a taken destination gets EBUSY, even with an identical record.
    return a.dest == b.dest;
}

}  // namespace

namespace bind_csc {

int bind(Call &c) {
    const BindRecord rec = c.record_as<BindRecord>();
    std::lock_guard lock(g_mutex);
    for (const auto &b : g_bindings) {
        if (same_dest(b, rec)) {
            return c.fail(EBUSY);
        }
    }
    g_bindings.push_back(rec);
    return 0;
}

int unbind(Call &c) {
    const BindRecord rec = c.record_as<BindRecord>();
    std::lock_guard lock(g_mutex);
    for (auto it = g_bindings.begin(); it != g_bindings.end(); ++it) {
        // Compares records rather than just destinations, as bind() does. The loop must end right
        // after the erase, which invalidates the iterator.
        if (*it == rec) {
            g_bindings.erase(it);
            return 0;
        }
    }
    return c.fail(ENOENT);
}

int dump_info(Call &c) {
    const uint32_t selector = c.record_as<uint32_t>();
    std::lock_guard lock(g_mutex);
    g_dumps.push_back(selector);
    return 0;
}

int set_csc_matrix(Call &c) {
    const CscRecord rec = c.record_as<CscRecord>();
    // Kinds 0 to 5 and 100 pass, 6 to 99 and 101 upwards do not. set_csc() stores without this
    // check.
    if ((rec.mod != kVdec && rec.mod != kVpc) || (rec.kind > 5 && rec.kind != kUserKind)) {
        return c.fail(EINVAL);
    }
    std::lock_guard lock(g_mutex);
    g_csc[{rec.mod, rec.kernel_chn}] = rec;
    return 0;
}

int get_csc_matrix(Call &c) {
    CscRecord &rec = c.record_as<CscRecord>();
    if (rec.mod != kVdec && rec.mod != kVpc) {
        return c.fail(EINVAL);
    }
    // Stays zeroed when nothing was stored for the pair, so an unset channel is answered with an
    // empty record and not with an error.
    CscRecord out{};
    {
        std::lock_guard lock(g_mutex);
        const auto it = g_csc.find({rec.mod, rec.kernel_chn});
        if (it != g_csc.end()) {
            out = it->second;
        }
    }
    // The key comes from the request, since set_csc() may have stored a record whose own mod and
    // kernel_chn differ from the pair it is filed under.
    out.mod = rec.mod;
    out.kernel_chn = rec.kernel_chn;
    rec = out;
    return 0;
}

void reset() {
    std::lock_guard lock(g_mutex);
    g_bindings.clear();
    g_dumps.clear();
    g_csc.clear();
}

}  // namespace bind_csc

std::vector<BindRecord> bindings() {
    std::lock_guard lock(g_mutex);
    return g_bindings;
}

std::vector<uint32_t> dump_selectors() {
    std::lock_guard lock(g_mutex);
    return g_dumps;
}

std::optional<CscRecord> csc(uint32_t mod, uint32_t kernel_chn) {
    std::lock_guard lock(g_mutex);
    const auto it = g_csc.find({mod, kernel_chn});
    if (it == g_csc.end()) {
        return std::nullopt;
    }
    return it->second;
}

void set_csc(uint32_t mod, uint32_t kernel_chn, const CscRecord &rec) {
    std::lock_guard lock(g_mutex);
    g_csc[{mod, kernel_chn}] = rec;
}

}  // namespace kalo_sim::sys
