// The mutex registry created when the library is loaded: a failure of the
// k-th mutex creation stops it with one record and makes QoMpiSysInit refuse;
// unloading destroys what was created. This executable does not link the
// library: it loads it with dlopen, so each test controls the load itself.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>

#include "kalo_platform.h"
#include "sim/control/kalo_sim.h"
#include "sim/control/kalo_sim_sys.h"
#include "tests/common/kalo_test.h"
#include "tests/sys/sys_test_util.h"

namespace {

// These counters start at zero with the process and nothing here resets them, so the exact counts
// in Load need a fresh process for each row.
std::atomic<uint64_t> g_inits{0};
std::atomic<uint64_t> g_destroys{0};
std::atomic<uint64_t> g_fail_at{0};  // 0: never

// Finds the loaded object that contains the return address and compares its file name. Without
// this filter, mutexes made by other code in the process would shift the numbering.
bool called_from_library(void *ret) {
    Dl_info info{};
    return dladdr(ret, &info) != 0 && info.dli_fname != nullptr &&
           std::strstr(info.dli_fname, "libmpi_kalo_adapter") != nullptr;
}

}  // namespace

// Interposed for the library: counts its calls and fails the armed one.
extern "C" int pthread_mutex_init(pthread_mutex_t *m, const pthread_mutexattr_t *a) {
    using Fn = int (*)(pthread_mutex_t *, const pthread_mutexattr_t *);
    // RTLD_NEXT finds the definition after this one in lookup order, so the call does not recurse
    // into itself. The static keeps the result for later calls.
    static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "pthread_mutex_init"));
    // The return address has to be taken in this function; inside a helper it would point back
    // into this executable.
    if (called_from_library(__builtin_return_address(0))) {
        // Counted before the comparison, so the failing call is included: with k = 13, g_inits
        // ends at 13 while 12 mutexes exist.
        const uint64_t n = ++g_inits;
        if (n == g_fail_at.load()) {
            // pthread functions return the error number instead of setting errno.
            return EAGAIN;
        }
    }
    return real(m, a);
}

extern "C" int pthread_mutex_destroy(pthread_mutex_t *m) {
    using Fn = int (*)(pthread_mutex_t *);
    static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "pthread_mutex_destroy"));
    if (called_from_library(__builtin_return_address(0))) {
        ++g_destroys;
    }
    return real(m);
}

namespace {

using namespace sys_test;
namespace sim_sys = kalo_sim::sys;

// How many mutexes a complete load creates, and so also the highest position that can be made to
// fail.
constexpr uint64_t kRegistrySize = 3339;

struct LoadCase {
    uint64_t k;          // 0: no failure
    const char *record;  // the one error record of the failure
};

// gtest finds this by argument lookup and prints a row as "k13" instead of its raw bytes.
void PrintTo(const LoadCase &c, std::ostream *os) {
    *os << "k" << c.k;
}

// Shared by the parameterised Load and a plain TEST_F, which must not call GetParam.
class SysRegistryLoad : public kalo_test::KaloTest, public ::testing::WithParamInterface<LoadCase> {
  protected:
    template <class Fn>
    Fn sym(void *lib, const char *name) {
        void *p = dlsym(lib, name);
        // A missing symbol fails the test but does not end it, so the caller gets a null pointer
        // back.
        EXPECT_NE(p, nullptr) << name;
        return reinterpret_cast<Fn>(p);
    }
};

TEST_P(SysRegistryLoad, Load) {
    const LoadCase &c = GetParam();
    enable_all_levels();
    // Must be set before dlopen, since the mutexes are created while the library loads.
    g_fail_at = c.k;
    void *lib = dlopen(KALO_ADAPTER_PATH, RTLD_NOW | RTLD_LOCAL);
    // A failed mutex creation does not fail the load itself; it shows up later, in QoMpiSysInit.
    ASSERT_NE(lib, nullptr) << dlerror();
    auto sys_init = sym<uint32_t (*)()>(lib, "QoMpiSysInit");
    auto set_dev = sym<uint32_t (*)(uint32_t)>(lib, "QoMpiSysSetDeviceId");
    auto get_dev = sym<uint32_t (*)(uint32_t *)>(lib, "QoMpiSysGetDeviceId");

    if (c.k == 0) {
        EXPECT_EQ(g_inits.load(), kRegistrySize);
        EXPECT_EQ(error_records(), 0u);
        EXPECT_EQ(sys_init(), 0u);
        ASSERT_EQ(set_dev(1), 0u);
        uint32_t dev = 0;
        EXPECT_EQ(get_dev(&dev), 0u);
        EXPECT_EQ(dev, 1u);
        std::thread([&] {
            uint32_t other = 0;
            // Process id is 0 after the start; the thread's own 1 stays on its thread.
            EXPECT_EQ(get_dev(&other), 0u);
            EXPECT_EQ(other, 0u);
        }).join();
    } else {
        // Equality shows that the library stopped at the failure and tried no further mutex.
        EXPECT_EQ(g_inits.load(), c.k);
        EXPECT_EQ(error_records(), 1u) << kalo_test::dump_records();
        EXPECT_EQ(count_records(c.record, 3), 1u) << kalo_test::dump_records();
        EXPECT_EQ(count_records("[Sys]:kalo_init_mutex_func [Line]:", 3), 1u)
            << kalo_test::dump_records();
        // Drops the load's records, so the counts below belong to QoMpiSysInit alone.
        slog::clear();
        EXPECT_EQ(sys_init(), 0xA0028015u);
        EXPECT_EQ(count_records("Error 0xa0028015: sys init failed", 3), 1u);
        EXPECT_EQ(count_records("sys_init_start"), 0u);
        // The refusal comes before the device node is looked up or opened.
        EXPECT_EQ(kalo_sim::counters(sim_sys::kNode).realpaths, 0u);
        EXPECT_EQ(kalo_sim::counters(sim_sys::kNode).opens, 0u);
    }
    ASSERT_EQ(dlclose(lib), 0);
    // RTLD_NOLOAD returns a handle only if the library is still resident, so null proves that it
    // was really unloaded.
    EXPECT_EQ(dlopen(KALO_ADAPTER_PATH, RTLD_NOW | RTLD_NOLOAD), nullptr);
    // The failed creation has nothing to destroy: k = 13 gives 12 destructions, k = 1 gives none.
    EXPECT_EQ(g_destroys.load(), c.k == 0 ? kRegistrySize : c.k - 1);
}

TEST_F(SysRegistryLoad, ThreadDeviceIdWorksAfterDlopen) {
    void *lib = dlopen(KALO_ADAPTER_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    auto set_dev = sym<uint32_t (*)(uint32_t)>(lib, "QoMpiSysSetDeviceId");
    auto get_dev = sym<uint32_t (*)(uint32_t *)>(lib, "QoMpiSysGetDeviceId");
    ASSERT_EQ(set_dev(1), 0u);
    uint32_t dev = 0;
    EXPECT_EQ(get_dev(&dev), 0u);
    EXPECT_EQ(dev, 1u);
    // QoMpiSysInit is not called here, so there is no process id to fall back on, and a second
    // thread gets an error instead of 0.
    std::thread([&] {
        uint32_t other = 0;
        EXPECT_EQ(get_dev(&other), 0xA0028010u);
    }).join();
    ASSERT_EQ(dlclose(lib), 0);
}

// k is a position in creation order, so adding or moving a mutex shifts these numbers. The rows
// include the first and the last creation.
INSTANTIATE_TEST_SUITE_P(Rows, SysRegistryLoad,
                         ::testing::Values(LoadCase{0, nullptr},
                                           LoadCase{1, "init pngd_mutex failed."},
                                           LoadCase{7, "init sys_log_mutex failed."},
                                           LoadCase{13, "init vpc_chn_mgr_mutex failed.chn:5"},
                                           LoadCase{1034, "init vdec_chn_mgr_mutex failed."},
                                           LoadCase{1553, "init venc_chn_mgr_mutex failed.chn:7"},
                                           LoadCase{2058, "init pngd_chn_mgr_mutex failed."},
                                           LoadCase{3339, "init vpc_roundview_mutex 1025 failed."}),
                         [](const auto &info) { return "k" + std::to_string(info.param.k); });

}  // namespace
