// Control of libkalo_sim_affinity.so, the opt-in interposer of
// sched_getaffinity and sysconf (tests link it with kalo_add_gtest(AFFINITY)).
// Disarmed (the default), both calls go to libc unchanged.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>

#pragma GCC visibility push(default)

namespace kalo_sim::affinity {

using Mask = std::array<uint8_t, 128>;

// sched_getaffinity answers 0 with this mask (zero beyond 128 bytes).
void set_mask(const Mask &mask);
// The same with the bits of these processors set (indexes below 1024).
void set_cpus(std::initializer_list<unsigned> cpus);
// sched_getaffinity answers -1 with errno err.
void fail(int err);
// sysconf(_SC_NPROCESSORS_CONF) answers n; other names are forwarded.
void set_nprocs_conf(long n);
// Disarms both.
void reset();

}  // namespace kalo_sim::affinity

// What kalo_sim::reset() calls when this library is loaded.
extern "C" void kalo_sim_affinity_reset(void);

#pragma GCC visibility pop
