// Helpers shared by the system-module tests: log-record queries.
#pragma once

#include <cstddef>
#include <cstdio>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

#include "kalo_platform.h"

namespace sys_test {

namespace slog = kalo_platform::slog;

inline constexpr int kAnyLevel = -1;

// Records whose text contains `needle` (at `level`, or any level).
inline std::vector<slog::Record> records_with(std::string_view needle, int level = kAnyLevel) {
    std::vector<slog::Record> out;
    for (auto &r : slog::records()) {
        if (r.text.find(needle) != std::string::npos && (level == kAnyLevel || r.level == level)) {
            out.push_back(r);
        }
    }
    return out;
}

inline std::size_t count_records(std::string_view needle, int level = kAnyLevel) {
    return records_with(needle, level).size();
}

inline std::size_t error_records() {
    std::size_t n = 0;
    for (auto &r : slog::records()) {
        n += r.level == 3 ? 1 : 0;
    }
    return n;
}

// Enables every level of the logging stand-in.
inline void enable_all_levels() {
    for (int l = 0; l <= 3; ++l) {
        slog::set_check_answer(l, 1);
    }
}

// "<name>_start = a, <name>_end = b" records, as (a, b).
inline std::vector<std::pair<unsigned long long, unsigned long long>> timing(
    const std::string &name) {
    std::vector<std::pair<unsigned long long, unsigned long long>> out;
    const std::string fmt = name + "_start = %llu, " + name + "_end = %llu";
    for (const auto &r : records_with(name + "_start = ")) {
        const auto pos = r.text.find(name + "_start = ");
        unsigned long long a = 0;
        unsigned long long b = 0;
        if (std::sscanf(r.text.c_str() + pos, fmt.c_str(), &a, &b) == 2) {
            out.emplace_back(a, b);
        }
    }
    return out;
}

}  // namespace sys_test
