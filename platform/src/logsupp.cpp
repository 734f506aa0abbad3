// Stand-in of the optional log-suppression service: unique handles, a
// count per (handle, message), and a log of released handles.
#define KALO_PLATFORM_LOGSUPP_BUILD 1

#include <map>
#include <set>
#include <utility>

#include "kalo_log_suppression.h"
#include "kalo_platform.h"
#include "standin.h"

namespace {

using kalo_platform::logsupp::Fn;
using kalo_standin::Ring;
using kalo_standin::Slots;

constexpr int kFail = -1;
// Handles look nothing like small indexes, so a handle mistaken for a
// channel number (or the reverse) shows.
constexpr uint64_t kHandleBase = 0x5100000000ull;

constinit Slots<Fn, 2> g_slots{"logsupp: unknown function"};

kalo_standin::Slot &slot(Fn f) { return g_slots.at(f); }

bool armed(Fn f, int *answer) noexcept { return g_slots.armed(f, answer); }

struct Service {
    std::mutex mu;
    uint64_t next = 1;
    std::set<uint64_t> live;
    std::map<std::pair<uint64_t, uint32_t>, uint32_t> counts;
};

Service &service() {
    static Service *s = new Service;  // never destroyed: callable at exit
    return *s;
}

Ring<kalo_platform::logsupp::InitCall, 1u << 14> g_init_log;
Ring<kalo_platform::logsupp::UpdateCall, 1u << 16> g_update_log;
Ring<uint64_t, 1u << 14> g_exit_log;

}  // namespace

extern "C" {

KALO_STANDIN_API int mpi_kalo_log_suppression_init(uint64_t *handle, uint32_t mod, uint32_t index) {
    kalo_platform::logsupp::InitCall rec{mod, index, 0, 0};
    int answer = 0;
    if (armed(Fn::init, &answer)) {
        rec.answer = answer;
        g_init_log.append(rec);
        return answer;
    }
    if (handle == nullptr) {
        rec.answer = kFail;
        g_init_log.append(rec);
        return kFail;
    }
    {
        Service &s = service();
        std::lock_guard<std::mutex> g(s.mu);
        rec.handle = kHandleBase + s.next++;
        s.live.insert(rec.handle);
    }
    *handle = rec.handle;
    g_init_log.append(rec);
    return 0;
}

KALO_STANDIN_API int mpi_kalo_log_suppression_update(uint64_t handle, uint32_t msg, uint64_t value,
                                                     uint32_t *count) {
    kalo_platform::logsupp::UpdateCall rec{handle, msg, value, 0, 0};
    int answer = 0;
    if (armed(Fn::update, &answer)) {
        rec.answer = answer;
        g_update_log.append(rec);
        return answer;
    }
    if (count != nullptr) {
        Service &s = service();
        std::lock_guard<std::mutex> g(s.mu);
        // Only handles that init issued and exit has not released count.
        if (s.live.count(handle) != 0) {
            rec.count = ++s.counts[{handle, msg}];
        }
    }
    if (rec.count == 0) {
        rec.answer = kFail;
        g_update_log.append(rec);
        return kFail;
    }
    *count = rec.count;
    g_update_log.append(rec);
    return 0;
}

KALO_STANDIN_API void mpi_kalo_log_suppression_exit(uint64_t handle) {
    g_exit_log.append(handle);
    if (handle == 0) {
        return;
    }
    Service &s = service();
    std::lock_guard<std::mutex> g(s.mu);
    if (s.live.erase(handle) != 0) {
        std::erase_if(s.counts, [handle](const auto &kv) { return kv.first.first == handle; });
    }
}

}  // extern "C"

namespace kalo_platform::logsupp {

void reset() {
    g_slots.reset();
    {
        Service &s = service();
        std::lock_guard<std::mutex> g(s.mu);
        s.live.clear();
        s.counts.clear();
        // Handle numbers keep growing, so no handle is ever issued twice.
    }
    g_init_log.clear();
    g_update_log.clear();
    g_exit_log.clear();
}

std::vector<InitCall> init_calls() { return g_init_log.snapshot(); }
std::vector<UpdateCall> update_calls() { return g_update_log.snapshot(); }
std::vector<uint64_t> exit_log() { return g_exit_log.snapshot(); }

std::vector<uint64_t> live_handles() {
    Service &s = service();
    std::lock_guard<std::mutex> g(s.mu);
    return {s.live.begin(), s.live.end()};
}

void fail_nth(Fn f, uint32_t n, int answer) { slot(f).fail_nth(n, answer); }
void fail_all(Fn f, int answer) { slot(f).fail_all(answer); }
void disarm(Fn f) { slot(f).disarm(); }
void count_calls(Fn f, bool on) { slot(f).count_calls(on); }
uint64_t calls(Fn f) { return slot(f).calls(); }

}  // namespace kalo_platform::logsupp
