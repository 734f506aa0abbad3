// Against a driver library without its two optional services.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>

#include "osal/kalo_internal.h"

namespace {

// Checks the driver wrappers in a process that has neither halSdmaCopy nor halMemGetInfoEx: the
// first test proves that premise by symbol lookup, and the other two expect a copy to return -1
// and a memory query to succeed while flagging the absence.
TEST(PlatformHalMinimal, OptionalServicesAreAbsent) {
    EXPECT_EQ(dlsym(RTLD_DEFAULT, "halSdmaCopy"), nullptr);
    EXPECT_EQ(dlsym(RTLD_DEFAULT, "halMemGetInfoEx"), nullptr);
}

TEST(PlatformHalMinimal, CopyWithoutTheServiceFailsCleanly) {
    unsigned char src[16], dst[16];
    std::memset(src, 0x5C, sizeof src);
    std::memset(dst, 0, sizeof dst);
    EXPECT_EQ(kalo_hal_sdma_copy(reinterpret_cast<uintptr_t>(dst), sizeof dst,
                                 reinterpret_cast<uintptr_t>(src), sizeof src),
              -1);
    // Still the zero fill; 0x5C here would mean the refused copy wrote.
    EXPECT_EQ(dst[0], 0);
}

TEST(PlatformHalMinimal, MemoryQueryReportsAbsence) {
    unsigned char buf[32];
    bool absent = false;
    // The second address is that of the last byte, buf + 31, not one past it.
    EXPECT_EQ(kalo_hal_mem_query(0, reinterpret_cast<uintptr_t>(buf),
                                 reinterpret_cast<uintptr_t>(buf) + sizeof buf - 1, &absent),
              0);
    EXPECT_TRUE(absent);
}

}  // namespace
