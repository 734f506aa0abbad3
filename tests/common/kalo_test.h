// Shared GoogleTest fixture and log-capture helpers.
//
//   class MyTest : public kalo_test::KaloTest {};
//   TEST_F(MyTest, Something) { ... }
//
// SetUp puts the simulated drivers and the platform stand-ins back to their
// defaults; TearDown fails the test when the simulator saw a protocol
// violation. A test that provokes violations on purpose takes them with
// kalo_sim::take_violations() before it ends.
//
// The library also supplies main() (InitGoogleMock, RUN_ALL_TESTS) unless
// the test executable defines its own.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "sim/control/kalo_sim.h"

#if defined(KALO_TEST_HAVE_PLATFORM)
#include "platform/control/kalo_platform.h"
#endif

namespace kalo_test {

class KaloTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

// Puts the simulator and the stand-ins back to their defaults (what SetUp does).
void reset_platform();

#if defined(KALO_TEST_HAVE_PLATFORM)
using Record = kalo_platform::slog::Record;

// Captured log records whose text contains `needle`, in order.
std::vector<Record> records_matching(std::string_view needle);
// Number of captured records whose text contains `needle` (and, when
// level >= 0, that were written at that level).
std::size_t count_matching(std::string_view needle, int level = -1);
// Number of captured records at `level` (0 debug, 1 info, 2 warning, 3 error).
std::size_t count_level(int level);
// Every captured text, one per line, for assertion messages.
std::string dump_records();
#endif

}  // namespace kalo_test

// Tests may name the fixture with or without its namespace.
using kalo_test::KaloTest;
