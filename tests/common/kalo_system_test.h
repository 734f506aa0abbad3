// Fixture of the tests that drive a channel module: a started system on the
// simulated drivers, debug, info and warning records switched on, and an
// empty request log and log capture.
//
//   using MyTest = kalo_test::SystemTest;
//   TEST_F(MyTest, Something) { ... }
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/control/kalo_platform.h"
#include "qo_sys.h"
#include "sim/control/kalo_sim.h"
#include "sim/control/kalo_sim_sys.h"
#include "tests/common/kalo_test.h"

namespace kalo_test {

// Starts the system with the given chip type (1: the tgid is getpid()),
// every log level enabled.
inline void start_system(uint32_t chip_type = 1) {
    reset_platform();
    kalo_sim::sys::set_chip_type(chip_type);
    ASSERT_EQ(QoMpiSysInit(), 0u);
    for (int level = 0; level < 3; ++level) {
        kalo_platform::slog::set_check_answer(level, 1);
    }
    kalo_sim::clear_log();
    kalo_platform::slog::clear();
}

class SystemTest : public KaloTest {
protected:
    void SetUp() override {
        KaloTest::SetUp();
        start_system();
    }
};

}  // namespace kalo_test
