// The rule that maps a driver answer into a module's own error range.
#include <gtest/gtest.h>

#include <cstdint>

#include "osal/kalo_internal.h"

namespace {

// Runs one table of driver answers through kalo_normalise for four modules. Zero and codes from
// 0x8000 to 0x8FFF under the module's own prefix pass unchanged; the other answers become that
// module's 0x8010 code. For module 7, 0xA0078004 stays and 0xA0028003 turns into 0xA0078010.
TEST(Normalise, AnswersOfEachChannelModule) {
    for (uint32_t mod : {7u, 8u, 0x40u, 5u}) {
        // Shift binds tighter than |, so module 7 gives 0xA0070000.
        const uint32_t base = 0xA0000000u | mod << 16;
        const struct {
            uint32_t in;
            uint32_t out;
        } cases[] = {
            {0, 0},
            {base | 0x8004u, base | 0x8004u},
            {base | 0x8000u, base | 0x8000u},
            {base | 0x8FFFu, base | 0x8FFFu},
            {base | 0x0004u, base | 0x8010u},
            {base | 0x9000u, base | 0x8010u},
            {0xA0028003u, base | 0x8010u},
            {0xFFFFFFFFu, base | 0x8010u},
            {22u, base | 0x8010u},
        };
        for (const auto &c : cases) {
            EXPECT_EQ(kalo_normalise(mod, c.in), c.out) << std::hex << "mod 0x" << mod << " in 0x" << c.in;
        }
    }
}

}  // namespace
