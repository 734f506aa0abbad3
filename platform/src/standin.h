// Machinery shared by the platform stand-ins: per-function fault arming with
// opt-in call counting, and a bounded lock-free call log.
//
// Each stand-in library compiles its own copy (hidden visibility), so every
// library keeps its own state.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include <sys/syscall.h>
#include <unistd.h>

#define KALO_STANDIN_API __attribute__((visibility("default")))

namespace kalo_standin {

inline uint64_t thread_id() noexcept { return static_cast<uint64_t>(::gettid()); }

// What the slow path of a call decided.
struct Verdict {
    bool fail = false;   // answer `answer` and touch nothing
    int answer = 0;
    bool counted = false;  // counting is on: the caller may record details
};

// Fault arming and call counting of one function.
//
// With nothing armed and counting off, `busy()` is a single relaxed load and
// the call takes no lock and writes no shared word, so the stand-ins add no
// synchronisation that could hide a data race of their callers.
class Slot {
public:
    constexpr Slot() = default;
    Slot(const Slot &) = delete;
    Slot &operator=(const Slot &) = delete;

    bool busy() const noexcept { return flags_.load(std::memory_order_relaxed) != 0; }

    Verdict take() noexcept {
        std::lock_guard<std::mutex> g(mu_);
        Verdict v;
        if (counting_) {
            ++calls_;
            v.counted = true;
        }
        if (all_) {
            v.fail = true;
            v.answer = answer_;
        } else if (countdown_ != 0 && --countdown_ == 0) {
            v.fail = true;
            v.answer = answer_;
        }
        publish();
        return v;
    }

    void fail_nth(uint32_t n, int answer) {
        if (n == 0) {
            throw std::invalid_argument("fail_nth: n counts from 1 (the next call)");
        }
        std::lock_guard<std::mutex> g(mu_);
        all_ = false;
        countdown_ = n;
        answer_ = answer;
        publish();
    }

    void fail_all(int answer) {
        std::lock_guard<std::mutex> g(mu_);
        all_ = true;
        countdown_ = 0;
        answer_ = answer;
        publish();
    }

    void disarm() {
        std::lock_guard<std::mutex> g(mu_);
        all_ = false;
        countdown_ = 0;
        publish();
    }

    void count_calls(bool on) {
        std::lock_guard<std::mutex> g(mu_);
        counting_ = on;
        calls_ = 0;
        publish();
    }

    uint64_t calls() {
        std::lock_guard<std::mutex> g(mu_);
        if (!counting_) {
            // A zero from a function nobody counted would pass any
            // "was never called" assertion; refuse instead.
            throw std::logic_error("calls(): counting is off for this function; call count_calls() first");
        }
        return calls_;
    }

    bool counting() {
        std::lock_guard<std::mutex> g(mu_);
        return counting_;
    }

    // A function whose answer a test has set also leaves the fast path, so
    // its default answer still costs a single load.
    void set_knob(bool on) {
        std::lock_guard<std::mutex> g(mu_);
        knob_ = on;
        publish();
    }

    bool knob() const noexcept { return (flags_.load(std::memory_order_relaxed) & kKnob) != 0; }

    void reset() {
        std::lock_guard<std::mutex> g(mu_);
        all_ = false;
        countdown_ = 0;
        answer_ = 0;
        counting_ = false;
        calls_ = 0;
        knob_ = false;
        publish();
    }

private:
    static constexpr uint32_t kArmed = 1;
    static constexpr uint32_t kKnob = 2;

    void publish() noexcept {
        const uint32_t f = ((all_ || countdown_ != 0 || counting_) ? kArmed : 0u) | (knob_ ? kKnob : 0u);
        flags_.store(f, std::memory_order_relaxed);
    }

    std::atomic<uint32_t> flags_{0};
    std::mutex mu_;
    bool all_ = false;
    uint32_t countdown_ = 0;
    int answer_ = 0;
    bool counting_ = false;
    uint64_t calls_ = 0;
    bool knob_ = false;
};

// The slots of one stand-in library, one per value of its function enum Fn
// (numbered 0..N-1). Constant-initialised, so calls made before any
// constructor runs find them ready.
template <typename Fn, unsigned N>
class Slots {
public:
    // `unknown` is the message for a function number out of range.
    explicit constexpr Slots(const char *unknown) : unknown_(unknown) {}
    Slots(const Slots &) = delete;
    Slots &operator=(const Slots &) = delete;

    // Control side: an unknown function is a test bug and throws.
    Slot &at(Fn f) {
        const auto i = static_cast<unsigned>(f);
        if (i >= N) {
            throw std::invalid_argument(unknown_);
        }
        return slots_[i];
    }

    // Call side, fast path one relaxed load: true when the call must fail
    // with `*answer`. `*knob` tells whether a test set the function's answer.
    bool armed(Fn f, int *answer, bool *knob = nullptr) noexcept {
        Slot &s = slots_[static_cast<unsigned>(f)];
        if (knob != nullptr) {
            *knob = false;
        }
        if (!s.busy()) {
            return false;
        }
        if (knob != nullptr) {
            *knob = s.knob();
        }
        const auto v = s.take();
        *answer = v.answer;
        return v.fail;
    }

    void reset() {
        for (Slot &s : slots_) {
            s.reset();
        }
    }

private:
    const char *unknown_;
    Slot slots_[N]{};
};

// Bounded append-only log. Appending is lock-free: a writer claims an index
// with a relaxed fetch_add and publishes its entry with a release store, so
// writers never synchronise with each other. Entries past the capacity are
// counted as dropped. `clear()` must not race with appends (tests clear at
// quiescent points: reset, between phases).
template <typename T, std::size_t N>
class Ring {
    static_assert(std::is_trivially_copyable_v<T>, "ring entries are copied without locks");

public:
    constexpr Ring() = default;
    Ring(const Ring &) = delete;
    Ring &operator=(const Ring &) = delete;

    // Answers false when the entry was dropped.
    bool append(const T &v) noexcept {
        const uint64_t i = next_.fetch_add(1, std::memory_order_relaxed);
        if (i >= N) {
            dropped_.fetch_add(1, std::memory_order_relaxed);
            return false;
        }
        slots_[i].value = v;
        slots_[i].ready.store(true, std::memory_order_release);
        return true;
    }

    // Published entries in claim order; entries still being written are skipped.
    std::vector<T> snapshot() const {
        std::vector<T> out;
        const uint64_t claimed = next_.load(std::memory_order_relaxed);
        const std::size_t n = claimed < N ? static_cast<std::size_t>(claimed) : N;
        out.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            if (slots_[i].ready.load(std::memory_order_acquire)) {
                out.push_back(slots_[i].value);
            }
        }
        return out;
    }

    template <typename F>
    void clear(F &&release_entry) noexcept {
        const uint64_t claimed = next_.load(std::memory_order_relaxed);
        const std::size_t n = claimed < N ? static_cast<std::size_t>(claimed) : N;
        for (std::size_t i = 0; i < n; ++i) {
            if (slots_[i].ready.load(std::memory_order_acquire)) {
                release_entry(slots_[i].value);
                slots_[i].ready.store(false, std::memory_order_relaxed);
            }
        }
        dropped_.store(0, std::memory_order_relaxed);
        next_.store(0, std::memory_order_release);
    }

    void clear() noexcept {
        clear([](T &) {});
    }

    uint64_t dropped() const noexcept { return dropped_.load(std::memory_order_relaxed); }
    static constexpr std::size_t capacity() noexcept { return N; }

private:
    struct Entry {
        std::atomic<bool> ready{false};
        T value{};
    };
    std::atomic<uint64_t> next_{0};
    std::atomic<uint64_t> dropped_{0};
    Entry slots_[N]{};
};

}  // namespace kalo_standin
