// Driver-library stand-in (full flavour): device memory, the range query,
// the copy service, identity knobs and fault arming.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include <unistd.h>

#include "kalo_platform.h"
#include "orvel_hal.h"

namespace {

namespace hal = kalo_platform::hal;

// The aliases below reuse this fixture under other names, so the tests are reported as separate
// suites while the set-up stays the same.
class PlatformHal : public ::testing::Test {
protected:
    void SetUp() override { kalo_platform::reset_all(); }
};

using PlatformHalMemory = PlatformHal;
using PlatformSdma = PlatformHal;
using PlatformIdentity = PlatformHal;

uint64_t addr(const void *p) { return reinterpret_cast<uintptr_t>(p); }

// halMemGetInfoEx over [first, last] with the record the library builds,
// optionally spoiled by `edit`.
template <typename Edit>
int query(uint64_t first, uint64_t last, Edit edit, uint32_t type = 5) {
    // The record carries only the address of this local array, so it must stay alive across the
    // call. `edit` runs after the valid values are filled in and can therefore spoil any one of
    // them.
    uint64_t range[2] = {first, last};
    hal_mem_info info{};
    info.addr_info.addr = addr(range);
    info.addr_info.cnt = 2;
    info.query_arg = 8;
    info.query_rsv = 0;
    edit(info);
    return halMemGetInfoEx(1, type, &info);
}

int query(uint64_t first, uint64_t last) {
    return query(first, last, [](hal_mem_info &) {});
}

TEST_F(PlatformHalMemory, AllocQueryFreeLifecycle) {
    ASSERT_TRUE(hal::has_optional_services());
    void *p = nullptr;
    ASSERT_EQ(halMemAlloc(&p, 96, 0x720C01), 0);
    ASSERT_NE(p, nullptr);
    // Blocks start on a 64-byte boundary.
    EXPECT_EQ(addr(p) % 64, 0u);
    const auto *bytes = static_cast<const unsigned char *>(p);
    // New memory is filled with 0xA5 rather than zeros, so code that reads a block before writing
    // it does not see a harmless-looking 0.
    for (int i = 0; i < 96; ++i) {
        ASSERT_EQ(bytes[i], 0xA5) << i;
    }

    const auto allocs = hal::alloc_calls();
    ASSERT_EQ(allocs.size(), 1u);
    EXPECT_EQ(allocs[0].size, 96u);
    EXPECT_EQ(allocs[0].flags, 0x720C01u);
    EXPECT_EQ(allocs[0].ptr, p);

    // Both ends of a query are inclusive, so a 96-byte block covers offsets 0 to 95, and equal
    // ends ask about a single byte.
    EXPECT_EQ(query(addr(p), addr(p) + 95), 0);
    EXPECT_EQ(query(addr(p) + 40, addr(p) + 40), 0);
    EXPECT_NE(query(addr(p), addr(p) + 96), 0) << "one past the block";
    EXPECT_NE(query(addr(p) - 1, addr(p) + 10), 0) << "starts before the block";
    // Both addresses lie inside the block, so only their order can cause the refusal.
    EXPECT_NE(query(addr(p) + 50, addr(p) + 10), 0) << "first after last";

    const auto queries = hal::mem_queries();
    // Refused queries are logged as well as accepted ones. Entry 2 is the query that ended one
    // past the block.
    ASSERT_EQ(queries.size(), 5u);
    EXPECT_EQ(queries[0].phys_dev, 1u);
    EXPECT_EQ(queries[0].first, addr(p));
    EXPECT_EQ(queries[0].last, addr(p) + 95);
    EXPECT_EQ(queries[0].answer, 0);
    EXPECT_NE(queries[2].answer, 0);

    ASSERT_EQ(halMemFree(p), 0);
    EXPECT_NE(query(addr(p), addr(p) + 95), 0) << "freed memory is no device memory";
    EXPECT_NE(halMemFree(p), 0) << "double free";
    EXPECT_TRUE(hal::blocks().empty());
}

TEST_F(PlatformHalMemory, QueryRecordMustBeExact) {
    void *p = nullptr;
    ASSERT_EQ(halMemAlloc(&p, 64, 0), 0);
    const uint64_t a = addr(p);
    struct Case {
        const char *name;
        uint32_t type;
        // Lambdas without captures convert to plain function pointers, which lets the table hold
        // one edit per case.
        void (*edit)(hal_mem_info &);
    };
    const Case cases[] = {
        {"type 4", 4, [](hal_mem_info &) {}},
        {"cnt 1", 5, [](hal_mem_info &i) { i.addr_info.cnt = 1; }},
        {"cnt 3", 5, [](hal_mem_info &i) { i.addr_info.cnt = 3; }},
        {"query_arg 0", 5, [](hal_mem_info &i) { i.query_arg = 0; }},
        {"query_rsv 1", 5, [](hal_mem_info &i) { i.query_rsv = 1; }},
        {"null range address", 5, [](hal_mem_info &i) { i.addr_info.addr = 0; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case changes one thing in an otherwise valid query over the 64 bytes, so a refusal
        // can be traced to that change. The unedited query after the loop proves the starting
        // point valid.
        EXPECT_NE(query(a, a + 63, c.edit, c.type), 0);
    }
    EXPECT_NE(halMemGetInfoEx(0, 5, nullptr), 0);
    EXPECT_EQ(query(a, a + 63), 0) << "the block itself is fine";
    EXPECT_EQ(halMemFree(p), 0);
}

TEST_F(PlatformHalMemory, AllocRefusals) {
    // A recognisable non-null value, so that a refused call that writes null or anything else is
    // noticed.
    void *p = reinterpret_cast<void *>(0x1234);
    EXPECT_NE(halMemAlloc(&p, 0, 0), 0);
    EXPECT_NE(halMemAlloc(&p, UINT64_MAX, 0), 0);
    // Rounding this size up to a multiple of 64 by adding 63 would wrap around to 0, so a limit
    // checked only after such rounding would let it through.
    EXPECT_NE(halMemAlloc(&p, UINT64_MAX - 62, 0), 0);
    // One byte more than 4 GiB.
    EXPECT_NE(halMemAlloc(&p, (uint64_t{1} << 32) + 1, 0), 0);
    EXPECT_EQ(p, reinterpret_cast<void *>(0x1234)) << "a refused alloc leaves the pointer";
    EXPECT_NE(halMemAlloc(nullptr, 16, 0), 0);
    EXPECT_TRUE(hal::blocks().empty());

    int local = 0;
    EXPECT_NE(halMemFree(&local), 0) << "unknown pointer";
    EXPECT_NE(halMemFree(nullptr), 0);
}

TEST_F(PlatformHalMemory, CallerRangesAreDeviceMemoryButNotFreeable) {
    std::vector<unsigned char> buf(128);
    const uint64_t b = addr(buf.data());
    // Ordinary heap memory is not device memory until it is registered.
    EXPECT_NE(query(b, b + 10), 0);

    // Two adjacent ranges: a query must lie within one of them.
    hal::register_device_range(buf.data(), 64, 3);
    // The two ranges touch at offset 64 but stay separate blocks. A query from 60 to 70 therefore
    // fails although all of its bytes are registered.
    hal::register_device_range(buf.data() + 64, 64);
    EXPECT_EQ(query(b, b + 63), 0);
    EXPECT_EQ(query(b + 64, b + 127), 0);
    EXPECT_NE(query(b + 60, b + 70), 0) << "spans two blocks";
    // New ranges must not overlap registered ones. The first attempt lies inside the first range,
    // the second takes the last byte of one range and the first byte of the other, and the third
    // is refused for its zero length.
    EXPECT_THROW(hal::register_device_range(buf.data() + 32, 8), std::invalid_argument);
    EXPECT_THROW(hal::register_device_range(buf.data() + 63, 2), std::invalid_argument);
    EXPECT_THROW(hal::register_device_range(buf.data(), 0), std::invalid_argument);

    EXPECT_NE(halMemFree(buf.data()), 0) << "caller memory is never freed";
    ASSERT_EQ(hal::blocks().size(), 2u);
    // The optional third argument of the registration comes back as the flags of the block.
    EXPECT_EQ(hal::blocks()[0].flags, 3u);
    EXPECT_FALSE(hal::blocks()[0].from_alloc);

    EXPECT_TRUE(hal::unregister_device_range(buf.data() + 64));
    // Unregistering an unknown range is answered with false and does not throw, unlike registering
    // a bad one.
    EXPECT_FALSE(hal::unregister_device_range(buf.data() + 64));
    EXPECT_NE(query(b + 64, b + 127), 0);

    // reset forgets caller ranges but keeps blocks someone may still hold.
    void *p = nullptr;
    ASSERT_EQ(halMemAlloc(&p, 32, 0), 0);
    // The block from halMemAlloc has to survive this call, because its holder must still be able
    // to query and free it.
    hal::reset();
    EXPECT_NE(query(b, b + 63), 0);
    EXPECT_EQ(query(addr(p), addr(p) + 31), 0);
    EXPECT_EQ(halMemFree(p), 0);
}

TEST_F(PlatformHalMemory, InjectedFailuresTouchNothing) {
    // The count starts at the arming, so 1 means the next call. The arming is used up by that
    // call, which is why the second allocation succeeds.
    hal::fail_nth(hal::Fn::MemAlloc, 1, 9);
    void *p = reinterpret_cast<void *>(0x99);
    EXPECT_EQ(halMemAlloc(&p, 32, 0), 9);
    EXPECT_EQ(p, reinterpret_cast<void *>(0x99));
    EXPECT_TRUE(hal::blocks().empty());
    ASSERT_EQ(halMemAlloc(&p, 32, 0), 0);

    // Unlike fail_nth, this stays in force until it is disarmed, so both frees below answer 4 and
    // the block is still there for the last one.
    hal::fail_all(hal::Fn::MemFree, 4);
    EXPECT_EQ(halMemFree(p), 4);
    EXPECT_EQ(halMemFree(p), 4);
    EXPECT_EQ(query(addr(p), addr(p) + 31), 0) << "a refused free keeps the block";
    hal::fail_nth(hal::Fn::MemGetInfoEx, 1, 6);
    EXPECT_EQ(query(addr(p), addr(p) + 31), 6);
    hal::disarm(hal::Fn::MemFree);
    EXPECT_EQ(halMemFree(p), 0);

    const auto allocs = hal::alloc_calls();
    // A refused allocation is logged too, with its answer and a null pointer, even though the
    // caller's own pointer kept 0x99.
    ASSERT_EQ(allocs.size(), 2u);
    EXPECT_EQ(allocs[0].answer, 9);
    EXPECT_EQ(allocs[0].ptr, nullptr);
}

TEST_F(PlatformSdma, CopiesWithinCapacityOnly) {
    unsigned char src[16];
    unsigned char dst[16];
    for (int i = 0; i < 16; ++i) {
        src[i] = static_cast<unsigned char>(i + 1);
    }
    std::memset(dst, 0xEE, sizeof dst);
    // The count of 11 exceeds the capacity of 10, and the copy is refused as a whole instead of
    // being cut to 10 bytes.
    EXPECT_NE(halSdmaCopy(addr(dst), 10, addr(src), 11), 0);
    for (unsigned char c : dst) {
        ASSERT_EQ(c, 0xEE) << "nothing copied";
    }
    EXPECT_EQ(halSdmaCopy(addr(dst), 16, addr(src), 16), 0);
    EXPECT_EQ(std::memcmp(dst, src, 16), 0);

    // Overlapping ranges copy as memmove does.
    EXPECT_EQ(halSdmaCopy(addr(src + 2), 14, addr(src), 8), 0);
    // Bytes 1 to 8 moved two places up, leaving the first two as they were. A plain forward byte
    // loop would have read bytes it had already overwritten and repeated 1, 2 throughout.
    const unsigned char moved[10] = {1, 2, 1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(std::memcmp(src, moved, 10), 0);

    EXPECT_NE(halSdmaCopy(0, 16, addr(src), 4), 0);
    // Nothing to copy into no room is a success, not an error.
    EXPECT_EQ(halSdmaCopy(addr(dst), 0, addr(src), 0), 0);

    const auto log = hal::sdma_calls();
    // All five calls are logged in order, the two refused ones included.
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[0].dst, addr(dst));
    EXPECT_EQ(log[0].dst_max, 10u);
    EXPECT_EQ(log[0].src, addr(src));
    EXPECT_EQ(log[0].count, 11u);
    EXPECT_NE(log[0].answer, 0);
    EXPECT_EQ(log[1].answer, 0);

    hal::fail_nth(hal::Fn::SdmaCopy, 1, 3);
    std::memset(dst, 0, sizeof dst);
    EXPECT_EQ(halSdmaCopy(addr(dst), 16, addr(src), 16), 3);
    EXPECT_EQ(dst[0], 0);
}

TEST_F(PlatformIdentity, PhysicalDeviceIds) {
    uint32_t phy = 77;
    // Without any setting, a logical id maps to the same physical id.
    for (uint32_t logical : {0u, 1u, 5u, 1000u}) {
        EXPECT_EQ(halGetPhyDevIdByLogicDevId(logical, &phy), 0);
        EXPECT_EQ(phy, logical);
    }
    // The arguments are the logical id, the answer to give and the physical id. In the next line
    // the answer 7 is a failure, so the 9 is never handed out.
    hal::set_phy_dev(0, 0, 2);
    hal::set_phy_dev(1, 7, 9);
    EXPECT_EQ(halGetPhyDevIdByLogicDevId(0, &phy), 0);
    EXPECT_EQ(phy, 2u);
    phy = 77;
    EXPECT_EQ(halGetPhyDevIdByLogicDevId(1, &phy), 7);
    EXPECT_EQ(phy, 77u) << "a failure leaves the id";
    EXPECT_EQ(halGetPhyDevIdByLogicDevId(3, &phy), 0);
    EXPECT_EQ(phy, 3u) << "other ids keep the default";
    EXPECT_NE(halGetPhyDevIdByLogicDevId(0, nullptr), 0);
    hal::reset();
    EXPECT_EQ(halGetPhyDevIdByLogicDevId(1, &phy), 0);
    EXPECT_EQ(phy, 1u);
}

TEST_F(PlatformIdentity, CpuInfoAndTgid) {
    drv_cpu_info info;
    // Filling the record with ones first proves that the zeros checked below were written by the
    // call.
    std::memset(&info, 0xFF, sizeof info);
    ASSERT_EQ(drvGetCpuInfo(0, &info), 0);
    // Counts the configured processors, which can be more than those online.
    EXPECT_EQ(info.ccpu_num, static_cast<uint32_t>(sysconf(_SC_NPROCESSORS_CONF)));
    EXPECT_EQ(info.ccpu_os_sched, 1u);
    EXPECT_EQ(info.dcpu_num | info.dcpu_os_sched | info.aicpu_num | info.aicpu_os_sched | info.tscpu_num |
                  info.tscpu_os_sched,
              0u);

    const drv_cpu_info set{4, 2, 1, 1, 0, 0, 0, 0};
    hal::set_cpu_info(set);
    ASSERT_EQ(drvGetCpuInfo(0, &info), 0);
    EXPECT_EQ(std::memcmp(&info, &set, sizeof info), 0);
    EXPECT_NE(drvGetCpuInfo(0, nullptr), 0);
    hal::fail_nth(hal::Fn::GetCpuInfo, 1, 8);
    std::memset(&info, 0, sizeof info);
    EXPECT_EQ(drvGetCpuInfo(0, &info), 8);
    EXPECT_EQ(info.ccpu_num, 0u);

    // The default differs from the process's own id by a fixed offset, so a caller that mixes up
    // the two gets a visibly different number.
    EXPECT_EQ(drvDeviceGetBareTgid(), getpid() + 1000000);
    hal::set_bare_tgid(4242);
    EXPECT_EQ(drvDeviceGetBareTgid(), 4242);
    // The function returns the id itself and has no separate status, so the armed answer appears
    // in place of the id. It is used up after one call.
    hal::fail_nth(hal::Fn::GetBareTgid, 1, -3);
    EXPECT_EQ(drvDeviceGetBareTgid(), -3);
    EXPECT_EQ(drvDeviceGetBareTgid(), 4242);
}

TEST_F(PlatformIdentity, DeviceInfoValueAndRecord) {
    // The default value depends on this variable, so one inherited from the shell would change the
    // first check.
    unsetenv("KALO_SIM_SOC_TYPE");
    int64_t v = 77;
    ASSERT_EQ(halGetDeviceInfo(0, 0, 1, &v), 0);
    EXPECT_EQ(v, 0x5A5A0C33);
    // The SoC type sits in bits 8 to 15: 0x5A5A0C33 shifted right by 8 ends in 0x0C, which is 12.
    EXPECT_EQ((v >> 8) & 0xFF, 12);

    hal::set_device_info_value(0xABCD0C7F);
    v = 0;
    ASSERT_EQ(halGetDeviceInfo(2, 3, 4, &v), 0);
    EXPECT_EQ(v, 0xABCD0C7F);

    hal::fail_nth(hal::Fn::GetDeviceInfo, 1, 5);
    v = 99;
    EXPECT_EQ(halGetDeviceInfo(0, 0, 1, &v), 5);
    EXPECT_EQ(v, 99);
    EXPECT_NE(halGetDeviceInfo(0, 0, 1, nullptr), 0);

    const auto calls = hal::device_info_calls();
    ASSERT_EQ(calls.size(), 4u);
    // The log keeps what the caller's variable held before the answer was written, here the
    // initial 77. This shows whether a caller initialised it.
    EXPECT_EQ(calls[0].value_on_entry, 77);
    EXPECT_EQ(calls[1].dev, 2u);
    EXPECT_EQ(calls[1].module_type, 3);
    EXPECT_EQ(calls[1].info_type, 4);
    EXPECT_EQ(calls[1].value_on_entry, 0);
    EXPECT_EQ(calls[2].answer, 5);
    EXPECT_EQ(calls[2].value_on_entry, 99);
    EXPECT_TRUE(calls[3].null_value);
}

TEST_F(PlatformIdentity, SocTypeFromEnvironment) {
    struct Case {
        const char *env;
        int64_t value;
    };
    // A number that fits in one byte replaces bits 8 to 15, in decimal or hex, so "7" turns 0C
    // into 07. 256 does not fit and "seven" is no number, so both fall back to the default type
    // 12.
    const Case cases[] = {
        {"7", 0x5A5A0733},
        {"0x2", 0x5A5A0233},
        {"0", 0x5A5A0033},
        {"256", 0x5A5A0C33},
        {"seven", 0x5A5A0C33},
        {"", 0x5A5A0C33},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.env);
        ASSERT_EQ(setenv("KALO_SIM_SOC_TYPE", c.env, 1), 0);
        int64_t v = 0;
        ASSERT_EQ(halGetDeviceInfo(0, 0, 1, &v), 0);
        EXPECT_EQ(v, c.value);
        EXPECT_EQ(hal::default_device_info_value(), c.value);
    }
    // A set value wins over the variable.
    ASSERT_EQ(setenv("KALO_SIM_SOC_TYPE", "3", 1), 0);
    hal::set_device_info_value(0x100);
    int64_t v = 0;
    ASSERT_EQ(halGetDeviceInfo(0, 0, 1, &v), 0);
    EXPECT_EQ(v, 0x100);
    // The environment belongs to the whole process, so a value left here would reach tests that
    // run later.
    unsetenv("KALO_SIM_SOC_TYPE");
}

TEST_F(PlatformIdentity, CountingSeesEveryCallOfOneFunction) {
    hal::count_calls(hal::Fn::GetPhyDevIdByLogicDevId);
    uint32_t phy = 0;
    for (int i = 0; i < 5; ++i) {
        (void)halGetPhyDevIdByLogicDevId(0, &phy);
    }
    (void)drvDeviceGetBareTgid();
    EXPECT_EQ(hal::calls(hal::Fn::GetPhyDevIdByLogicDevId), 5u);
    // Asking for the count of a function that was not being counted throws instead of answering 0,
    // so a forgotten count_calls cannot look like "never called".
    EXPECT_THROW(hal::calls(hal::Fn::GetBareTgid), std::logic_error);
    // Calls are numbered from 1, so there is no call 0 to arm.
    EXPECT_THROW(hal::fail_nth(hal::Fn::GetBareTgid, 0, 1), std::invalid_argument);
}

}  // namespace
