// The opt-in affinity interposer.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/syscall.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "sim/control/kalo_sim.h"
#include "sim/control/kalo_sim_affinity.h"
#include "tests/common/kalo_test.h"

namespace {

namespace affinity = kalo_sim::affinity;

class SimAffinity : public kalo_test::KaloTest {};

// The kernel's answer, past every interposer.
cpu_set_t kernel_mask() {
    cpu_set_t set;
    CPU_ZERO(&set);
    EXPECT_GT(syscall(SYS_sched_getaffinity, 0, sizeof set, &set), 0);
    return set;
}

TEST_F(SimAffinity, ArmedMaskFailureAndProcessorCount) {
    affinity::set_cpus({9});
    unsigned char set[128];
    std::memset(set, 0xFF, sizeof set);
    ASSERT_EQ(sched_getaffinity(0, sizeof set, reinterpret_cast<cpu_set_t *>(set)), 0);
    for (unsigned cpu = 0; cpu < 1024; ++cpu) {
        EXPECT_EQ((set[cpu / 8] >> (cpu % 8)) & 1, cpu == 9 ? 1 : 0) << cpu;
    }

    affinity::fail(EINVAL);
    errno = 0;
    EXPECT_EQ(sched_getaffinity(0, sizeof set, reinterpret_cast<cpu_set_t *>(set)), -1);
    EXPECT_EQ(errno, EINVAL);

    const long page = sysconf(_SC_PAGESIZE);
    affinity::set_nprocs_conf(16);
    EXPECT_EQ(sysconf(_SC_NPROCESSORS_CONF), 16);
    EXPECT_EQ(sysconf(_SC_PAGESIZE), page);  // other names untouched
}

TEST_F(SimAffinity, DisarmedEqualsTheRealCalls) {
    const long real_nprocs = get_nprocs_conf();
    affinity::set_cpus({3, 1000});
    affinity::set_nprocs_conf(real_nprocs + 7);
    kalo_sim::reset();  // disarms the interposer too

    cpu_set_t set;
    CPU_ZERO(&set);
    ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    const cpu_set_t real = kernel_mask();
    EXPECT_TRUE(CPU_EQUAL(&set, &real));
    EXPECT_EQ(sysconf(_SC_NPROCESSORS_CONF), real_nprocs);
    EXPECT_GT(real_nprocs, 0);
}

}  // namespace
