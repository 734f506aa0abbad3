// Stand-in of the platform logging library: per-level answers for
// CheckLogLevel, and DlogRecord capturing every formatted record.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kalo_platform.h"
#include "slog.h"
#include "standin.h"

namespace {

using kalo_standin::Ring;
using kalo_standin::Slot;

constexpr int kLevels = 4;
constexpr int kDefaultAnswers[kLevels] = {0, 0, 1, 1};

std::atomic<int> g_answer[kLevels] = {0, 0, 1, 1};

Slot g_check_slot;
Slot g_dlog_slot;

struct RawRecord {
    int module;
    int level;
    uint64_t thread;
    char *text;  // malloc'd, owned by the ring until clear()
};

constexpr std::size_t kCapacity = 1u << 16;
Ring<RawRecord, kCapacity> g_records;
Ring<kalo_platform::slog::CheckCall, kCapacity> g_check_calls;

Slot &slot(kalo_platform::slog::Fn f) {
    switch (f) {
    case kalo_platform::slog::Fn::CheckLogLevel:
        return g_check_slot;
    case kalo_platform::slog::Fn::DlogRecord:
        return g_dlog_slot;
    }
    throw std::invalid_argument("slog: unknown function");
}

bool echo_enabled() noexcept {
    const char *v = std::getenv("KALO_SLOG_STDERR");
    return v != nullptr && std::strcmp(v, "1") == 0;
}

// Formats into a fresh heap string; null when out of memory or on an
// encoding error.
char *format(const char *fmt, va_list ap) noexcept {
    char small[512];
    va_list again;
    va_copy(again, ap);
    const int n = std::vsnprintf(small, sizeof small, fmt, ap);
    if (n < 0) {
        va_end(again);
        return nullptr;
    }
    const auto len = static_cast<std::size_t>(n);
    char *out = static_cast<char *>(std::malloc(len + 1));
    if (out == nullptr) {
        va_end(again);
        return nullptr;
    }
    if (len < sizeof small) {
        std::memcpy(out, small, len + 1);
    } else {
        (void)std::vsnprintf(out, len + 1, fmt, again);
    }
    va_end(again);
    return out;
}

void echo(int module, int level, const char *text) noexcept {
    const std::size_t len = std::strlen(text);
    const bool nl = len > 0 && text[len - 1] == '\n';
    // One call, so records of different threads do not interleave.
    std::fprintf(stderr, "[slog %d/%d] %s%s", module, level, text, nl ? "" : "\n");
}

}  // namespace

extern "C" KALO_STANDIN_API int CheckLogLevel(int module_id, int level) {
    if (g_check_slot.busy()) {
        const auto v = g_check_slot.take();
        if (v.counted) {
            g_check_calls.append({module_id, level, kalo_standin::thread_id()});
        }
        if (v.fail) {
            return v.answer;
        }
    }
    if (level < 0 || level >= kLevels) {
        return 0;
    }
    return g_answer[level].load(std::memory_order_relaxed);
}

extern "C" KALO_STANDIN_API int DlogRecord(int module_id, int level, const char *fmt, ...) {
    int answer = 0;
    if (g_dlog_slot.busy()) {
        const auto v = g_dlog_slot.take();
        if (v.fail) {
            answer = v.answer;
        }
    }
    if (fmt == nullptr) {
        return -1;
    }
    va_list ap;
    va_start(ap, fmt);
    char *text = format(fmt, ap);
    va_end(ap);
    if (text == nullptr) {
        return -1;
    }
    if (echo_enabled()) {
        echo(module_id, level, text);
    }
    if (!g_records.append({module_id, level, kalo_standin::thread_id(), text})) {
        std::free(text);
    }
    return answer;
}

namespace kalo_platform::slog {

void reset() {
    for (int i = 0; i < kLevels; ++i) {
        g_answer[i].store(kDefaultAnswers[i], std::memory_order_relaxed);
    }
    g_check_slot.reset();
    g_dlog_slot.reset();
    clear();
}

std::vector<Record> records() {
    std::vector<Record> out;
    for (const RawRecord &r : g_records.snapshot()) {
        out.push_back({r.module, r.level, r.text, r.thread});
    }
    return out;
}

void clear() {
    g_records.clear([](RawRecord &r) {
        std::free(r.text);
        r.text = nullptr;
    });
    g_check_calls.clear();
}

uint64_t dropped() { return g_records.dropped(); }

std::size_t capacity() { return kCapacity; }

void set_check_answer(int level, int answer) {
    if (level < 0 || level >= kLevels) {
        throw std::out_of_range("set_check_answer: level must be 0..3");
    }
    g_answer[level].store(answer, std::memory_order_relaxed);
}

std::vector<CheckCall> check_calls() {
    if (!g_check_slot.counting()) {
        throw std::logic_error("check_calls(): CheckLogLevel is not counted; call count_calls() first");
    }
    return g_check_calls.snapshot();
}

uint64_t check_count(int level) {
    uint64_t n = 0;
    for (const CheckCall &c : check_calls()) {
        n += c.level == level ? 1 : 0;
    }
    return n;
}

uint64_t this_thread() { return kalo_standin::thread_id(); }

void fail_nth(Fn f, uint32_t n, int answer) { slot(f).fail_nth(n, answer); }
void fail_all(Fn f, int answer) { slot(f).fail_all(answer); }
void disarm(Fn f) { slot(f).disarm(); }
void count_calls(Fn f, bool on) {
    slot(f).count_calls(on);
    if (f == Fn::CheckLogLevel) {
        g_check_calls.clear();
    }
}
uint64_t calls(Fn f) { return slot(f).calls(); }

}  // namespace kalo_platform::slog
