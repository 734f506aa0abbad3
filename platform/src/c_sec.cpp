// Stand-in of the bounds-checked memory and string library.
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>

#include "c_sec.h"
#include "kalo_platform.h"
#include "standin.h"

namespace {

using kalo_platform::c_sec::Fn;
using kalo_standin::Slots;

// Largest destination size accepted; anything above is taken for a
// negative length gone unsigned.
constexpr std::size_t kMaxDest = 0x7FFFFFFFu;

constexpr int kInvalid = EINVAL;
constexpr int kRange = ERANGE;
constexpr int kOverlap = 54;

constinit Slots<Fn, 4> g_slots{"c_sec: unknown function"};

kalo_standin::Slot &slot(Fn f) { return g_slots.at(f); }

bool armed(Fn f, int *answer) noexcept { return g_slots.armed(f, answer); }

// The first checks of both copies: an armed fault, then the destination.
// Empty when the copy goes on.
std::optional<int> refuse_copy(Fn f, const void *dest, std::size_t dest_max) noexcept {
    int answer = 0;
    if (armed(f, &answer)) {
        return answer;
    }
    if (dest == nullptr) {
        return kInvalid;
    }
    if (dest_max == 0 || dest_max > kMaxDest) {
        return kRange;
    }
    return std::nullopt;
}

bool overlap(const void *a, const void *b, std::size_t n) noexcept {
    const auto pa = reinterpret_cast<uintptr_t>(a);
    const auto pb = reinterpret_cast<uintptr_t>(b);
    return pa < pb + n && pb < pa + n;
}

}  // namespace

extern "C" KALO_STANDIN_API int memcpy_s(void *dest, size_t dest_max, const void *src, size_t count) {
    if (const auto refused = refuse_copy(Fn::memcpy_s, dest, dest_max)) {
        return *refused;
    }
    if (src == nullptr) {
        std::memset(dest, 0, dest_max);
        return kInvalid;
    }
    if (count > dest_max) {
        std::memset(dest, 0, dest_max);
        return kRange;
    }
    if (count != 0 && overlap(dest, src, count)) {
        std::memset(dest, 0, dest_max);
        return kOverlap;
    }
    if (count != 0) {
        std::memcpy(dest, src, count);
    }
    return 0;
}

extern "C" KALO_STANDIN_API int memset_s(void *dest, size_t dest_max, int c, size_t count) {
    int answer = 0;
    if (armed(Fn::memset_s, &answer)) {
        return answer;
    }
    if (dest == nullptr) {
        return kInvalid;
    }
    if (dest_max > kMaxDest) {
        return kRange;
    }
    if (count > dest_max) {
        std::memset(dest, c, dest_max);
        return kRange;
    }
    std::memset(dest, c, count);
    return 0;
}

extern "C" KALO_STANDIN_API int snprintf_s(char *dest, size_t dest_max, size_t count, const char *fmt, ...) {
    int answer = 0;
    if (armed(Fn::snprintf_s, &answer)) {
        return answer;
    }
    if (dest == nullptr || dest_max == 0 || dest_max > kMaxDest) {
        return -1;
    }
    if (fmt == nullptr) {
        dest[0] = '\0';
        return -1;
    }
    const std::size_t limit = count < dest_max - 1 ? count : dest_max - 1;
    va_list ap;
    va_start(ap, fmt);
    // vsnprintf writes at most limit characters plus the terminator.
    const int n = std::vsnprintf(dest, limit + 1, fmt, ap);
    va_end(ap);
    if (n < 0) {
        dest[0] = '\0';
        return -1;
    }
    if (static_cast<std::size_t>(n) > limit) {
        return -1;
    }
    return n;
}

extern "C" KALO_STANDIN_API int strncpy_s(char *dest, size_t dest_max, const char *src, size_t count) {
    if (const auto refused = refuse_copy(Fn::strncpy_s, dest, dest_max)) {
        return *refused;
    }
    if (src == nullptr) {
        dest[0] = '\0';
        return kInvalid;
    }
    // The source need not be terminated within `count`.
    const std::size_t n = strnlen(src, count);
    if (n + 1 > dest_max) {
        dest[0] = '\0';
        return kRange;
    }
    if (overlap(dest, src, n + 1)) {
        dest[0] = '\0';
        return kOverlap;
    }
    std::memcpy(dest, src, n);
    dest[n] = '\0';
    return 0;
}

namespace kalo_platform::c_sec {

void reset() { g_slots.reset(); }

void fail_nth(Fn f, uint32_t n, int answer) { slot(f).fail_nth(n, answer); }
void fail_all(Fn f, int answer) { slot(f).fail_all(answer); }
void disarm(Fn f) { slot(f).disarm(); }
void count_calls(Fn f, bool on) { slot(f).count_calls(on); }
uint64_t calls(Fn f) { return slot(f).calls(); }

}  // namespace kalo_platform::c_sec
