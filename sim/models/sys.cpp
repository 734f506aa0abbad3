// Model of /dev/sys: the system module's driver.
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "sim/control/kalo_sim_model.h"
#include "sim/control/kalo_sim_sys.h"
#include "sim/models/sys_bind_csc.h"

namespace kalo_sim::sys {
namespace {

using namespace kalo_sim::model;

// Stands for "not read yet", so it cannot also be a chip type: default_chip_type() refuses it, and
// set_chip_type() with this value makes the next request read the variable again.
constexpr uint32_t kChipUnread = 0xFFFFFFFFu;

constinit std::atomic<uint32_t> g_config0{1};
constinit std::atomic<uint32_t> g_config1{0};
// Read lazily, so a request before the first reset still sees the variable.
constinit std::atomic<uint32_t> g_chip_type{kChipUnread};

uint32_t chip_type() {
    uint32_t v = g_chip_type.load(std::memory_order_acquire);
    if (v == kChipUnread) {
        v = default_chip_type();
        uint32_t expected = kChipUnread;
        // Stores the default only while the marker is still there. If set_chip_type() ran after
        // the first load, the exchange fails, its value stays, and the load below returns it to
        // this caller too.
        g_chip_type.compare_exchange_strong(expected, v, std::memory_order_acq_rel);
        v = g_chip_type.load(std::memory_order_acquire);
    }
    return v;
}

int answer_zero(Call &) { return 0; }

int get_kernel_config(Call &c) {
    struct Config {
        uint32_t word0;
        uint32_t word1;
    };
    Config &cfg = c.record_as<Config>();
    cfg.word0 = g_config0.load(std::memory_order_relaxed);
    cfg.word1 = g_config1.load(std::memory_order_relaxed);
    return 0;
}

int get_chip_type(Call &c) {
    c.record_as<uint32_t>() = chip_type();
    return 0;
}

constexpr Request kRequests[] = {
    {kInit, 0, answer_zero},
    {kExit, 0, answer_zero},
    {kFullInit, 0, answer_zero},
    {kGetKernelConfig, 8, get_kernel_config},
    {kGetChipType, 4, get_chip_type},
    {kDumpInfo, 4, bind_csc::dump_info},
    {kBind, 24, bind_csc::bind},
    {kUnbind, 24, bind_csc::unbind},
    {kSetCscMatrix, 400, bind_csc::set_csc_matrix},
    {kGetCscMatrix, 400, bind_csc::get_csc_matrix},
};

void reset_model() {
    // The same values as the initialisers of the two variables above, so keep them in step. The
    // marker stored after them makes the next request read the environment again.
    g_config0.store(1);
    g_config1.store(0);
    g_chip_type.store(kChipUnread);
    bind_csc::reset();
}

constexpr Model kModel{
    .node = kNode,
    .requests = kRequests,
    .on_reset = reset_model,
};
KALO_SIM_REGISTER_MODEL(kModel);

}  // namespace

void set_kernel_config(uint32_t word0, uint32_t word1) {
    g_config0.store(word0);
    g_config1.store(word1);
}

void set_chip_type(uint32_t value) { g_chip_type.store(value); }

uint32_t default_chip_type() {
    const char *env = std::getenv("KALO_SIM_CHIP_TYPE");
    if (env != nullptr && *env != '\0') {
        char *end = nullptr;
        const unsigned long v = std::strtoul(env, &end, 0);
        // The whole string must be a number, in base 8, 10 or 16 by its prefix: "0x10" gives 16,
        // while "3x" falls through to 2. The upper bound keeps kChipUnread itself from being
        // returned.
        if (*end == '\0' && v < kChipUnread) {
            return static_cast<uint32_t>(v);
        }
    }
    return 2;
}

}  // namespace kalo_sim::sys
