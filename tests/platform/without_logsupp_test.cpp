// An executable that links no log-suppression service: reset_all() must
// skip it.
#include <gtest/gtest.h>

#include "kalo_platform.h"
#include "slog.h"

namespace {

TEST(PlatformWithoutLogSupp, ResetAllSkipsTheAbsentService) {
    EXPECT_EQ(&kalo_platform::logsupp::reset, nullptr);
    kalo_platform::slog::set_check_answer(0, 1);
    kalo_platform::reset_all();
    EXPECT_EQ(CheckLogLevel(6, 0), 0);
}

}  // namespace
