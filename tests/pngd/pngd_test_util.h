// Small helpers over the platform stand-ins' control interface, shared by the
// PNGD tests.
#pragma once

#include <string>

namespace kalo_test {

void clear_logs();
// True when a captured log record contains `text`.
bool log_contains(const std::string &text);
// Number of captured records containing `text`.
int log_count(const std::string &text);
std::string dump_logs();
// memcpy_s fails once after `n` more successful calls; -1 disarms.
void fail_memcpy_s_after(int n);

}  // namespace kalo_test
