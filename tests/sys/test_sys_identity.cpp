// Device, chip and process identity, and the version queries.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <thread>

#include "kalo_platform.h"
#include "qo_errcode.h"
#include "qo_sys.h"
#include "sim/control/kalo_sim.h"
#include "sim/control/kalo_sim_sys.h"
#include "tests/common/kalo_test.h"
#include "tests/sys/sys_test_util.h"

namespace {

using namespace sys_test;
namespace hal = kalo_platform::hal;
namespace c_sec = kalo_platform::c_sec;
namespace sim_sys = kalo_sim::sys;

class SysIdentity : public kalo_test::KaloTest {};
using SysTgidVersion = SysIdentity;

// A fresh thread has set no id of its own, so it sees the process-wide answer. 0xDEAD survives if
// the call writes nothing, and the join makes it safe to read dev afterwards.
uint32_t device_on_new_thread() {
    uint32_t dev = 0xDEAD;
    std::thread([&] { EXPECT_EQ(QoMpiSysGetDeviceId(&dev), 0u); }).join();
    return dev;
}

// The first thread ends before the second starts, so device 0 can only reach the second through
// process-wide state.
TEST_F(SysIdentity, ThreadIdTakesPrecedenceOverTheProcessId) {
    std::thread([] { ASSERT_EQ(QoMpiSysInit(), 0u); }).join();  // finds device 0
    std::thread b([] {
        uint32_t dev = 0;
        EXPECT_EQ(QoMpiSysSetDeviceId(1), 0u);
        EXPECT_EQ(QoMpiSysGetDeviceId(&dev), 0u);
        EXPECT_EQ(dev, 1u);
        EXPECT_EQ(device_on_new_thread(), 0u);  // another thread keeps the process id
        // 0xFFFFFFFF drops this thread's own id, so the next query falls back to the process id,
        // 0.
        EXPECT_EQ(QoMpiSysSetDeviceId(0xFFFFFFFFu), 0u);
        EXPECT_EQ(QoMpiSysGetDeviceId(&dev), 0u);
        EXPECT_EQ(dev, 0u);
    });
    b.join();
}

// The first half runs before any start: each getter must refuse and leave v at 0x77. The second
// half sets a device, so the null pointer is the only reason left for the device queries to fail.
TEST_F(SysIdentity, UnsetAndNullPointers) {
    uint32_t v = 0x77;
    EXPECT_EQ(QoMpiSysGetDeviceId(&v), QO_ERR_SYS_SYS_NOT_READY);
    EXPECT_EQ(count_records("Error 0xa0028010: sys init interface is not called", 3), 1u);
    EXPECT_EQ(QO_MPI_SYS_GetPhyDeviceId(&v), QO_ERR_SYS_SYS_NOT_READY);
    EXPECT_EQ(count_records("qo_mpi_sys_get_device_id fail", 3), 1u);
    EXPECT_EQ(QoMpiSysGetChipType(&v), QO_ERR_SYS_SYS_NOT_READY);
    EXPECT_EQ(v, 0x77u);

    hal::count_calls(hal::Fn::GetPhyDevIdByLogicDevId);
    ASSERT_EQ(QoMpiSysSetDeviceId(0), 0u);
    slog::clear();
    EXPECT_EQ(QoMpiSysGetDeviceId(nullptr), QO_ERR_SYS_NULL_PTR);
    EXPECT_EQ(QoMpiSysGetChipType(nullptr), QO_ERR_SYS_NULL_PTR);
    EXPECT_EQ(QO_MPI_SYS_GetPhyDeviceId(nullptr), QO_ERR_SYS_NULL_PTR);
    EXPECT_EQ(qo_mpi_sys_get_phy_device_id(nullptr), QO_ERR_SYS_NULL_PTR);
    // The null check comes before the driver query, so the driver library is not called at all.
    EXPECT_EQ(hal::calls(hal::Fn::GetPhyDevIdByLogicDevId), 0u);
    EXPECT_EQ(count_records("Error 0xa0028006: Null point", 3), 3u);
    EXPECT_EQ(count_records("Error 0xa0028006: chip_type is null", 3), 1u);
}

TEST_F(SysIdentity, PhysicalDeviceFromTheDriverLibrary) {
    slog::set_check_answer(0, 1);
    ASSERT_EQ(QoMpiSysSetDeviceId(1), 0u);
    // The arguments are the logical id, the driver's return code and the physical id it reports.
    hal::set_phy_dev(1, 0, 0);
    uint32_t phy = 0x77;
    EXPECT_EQ(QO_MPI_SYS_GetPhyDeviceId(&phy), 0u);
    EXPECT_EQ(phy, 0u);
    EXPECT_EQ(count_records("logic device id = 1", 0), 1u);
    EXPECT_EQ(count_records("phy device id = 0", 0), 1u);

    hal::set_phy_dev(1, 9, 0);
    EXPECT_EQ(QO_MPI_SYS_GetPhyDeviceId(&phy), QO_ERR_SYS_INTERNAL);
    EXPECT_EQ(count_records("halGetPhyDevIdByLogicDevId fail, ret = 9", 3), 1u);

    // Here the driver call succeeds but reports 2, outside [0, 2). The output is written before
    // the range check, so phy ends up as 2 although the call fails; it is reset to 0 first to make
    // that write visible.
    hal::set_phy_dev(1, 0, 2);
    phy = 0;
    EXPECT_EQ(QO_MPI_SYS_GetPhyDeviceId(&phy), QO_ERR_SYS_INTERNAL);
    EXPECT_EQ(count_records("Error 0xa0028015: device id = 2 is out of range [0, 2)", 3), 1u);
    EXPECT_EQ(phy, 2u);
}

TEST_F(SysTgidVersion, TgidByChipType) {
    hal::set_bare_tgid(424242);
    // The simulated id must differ from the real pid, or the cases below could not tell the two
    // sources apart.
    ASSERT_NE(getpid(), 424242);
    slog::clear();
    EXPECT_EQ(qo_mpi_sys_get_tgid(), 424242u);  // not started: the driver's id
    // -1610448880 is 0xa0028010, the not-ready code, printed as a signed 32-bit number.
    const auto recs = records_with("get chip type failed, ret = -1610448880");
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].text.find("[Sys]"), std::string::npos);
    struct Case {
        uint32_t chip;
        uint32_t expect;
    };
    const uint32_t pid = static_cast<uint32_t>(getpid());
    // Chip types 1, 2 and 3 answer with getpid(); the others listed answer with the driver's id.
    const Case cases[] = {{1, pid},    {2, pid},    {3, pid},    {0, 424242},
                          {4, 424242}, {5, 424242}, {6, 424242}, {7, 424242}};
    for (const auto &c : cases) {
        sim_sys::set_chip_type(c.chip);
        // Another start reads the chip type again, which lets one process step through the cases.
        ASSERT_EQ(QoMpiSysInit(), 0u) << c.chip;
        EXPECT_EQ(qo_mpi_sys_get_tgid(), c.expect) << c.chip;
    }
}

TEST_F(SysTgidVersion, SocVersion) {
    slog::set_check_answer(0, 1);
    struct Case {
        uint32_t soc;
        int32_t expect;
    };
    const Case cases[] = {{5, 300},  {7, 300}, {11, 300}, {2, 200},  {4, 200},
                          {12, 200}, {0, 400}, {3, 400},  {255, 400}};
    for (const auto &c : cases) {
        // The soc number goes into bits 8 to 15 and the rest is filler: soc 5 gives 0x5A5A0533. A
        // reader that shifts without masking off the upper bits would get a wrong number.
        hal::set_device_info_value(static_cast<int64_t>(c.soc) << 8 | 0x5A5A0033);
        EXPECT_EQ(GetVersion(), c.expect) << c.soc;
    }
    EXPECT_EQ(count_records("chip_type:3, return version 400", 0), 1u);
    // One record for each of the soc values 5, 7 and 11.
    EXPECT_EQ(count_records("version = 300", 0), 3u);
    const auto calls = hal::device_info_calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0].dev, 0u);
    EXPECT_EQ(calls[0].module_type, 0);
    EXPECT_EQ(calls[0].info_type, 1);
    // The caller clears its variable before handing it to the driver.
    EXPECT_EQ(calls[0].value_on_entry, 0);
    hal::fail_nth(hal::Fn::GetDeviceInfo, 1);
    EXPECT_EQ(GetVersion(), -1);
    EXPECT_EQ(count_records("drv get soc type error.", 3), 1u);
}

TEST_F(SysTgidVersion, VersionText) {
    char buf[64];
    // With no zero byte in the buffer, the string comparison passes only if the call writes its
    // own terminator.
    std::memset(buf, 0xCC, sizeof(buf));
    EXPECT_EQ(QO_MPI_SYS_GetVersion(buf), 0u);
    EXPECT_STREQ(buf, "QO_VERSION=QoKALO");
    slog::clear();
    EXPECT_EQ(QO_MPI_SYS_GetVersion(nullptr), QO_ERR_SYS_NULL_PTR);
    EXPECT_TRUE(slog::records().empty());
    c_sec::fail_nth(c_sec::Fn::snprintf_s, 1, -1);
    EXPECT_EQ(QO_MPI_SYS_GetVersion(buf), QO_ERR_SYS_ILLEGAL_PARAM);
    EXPECT_EQ(count_records("query version fail!", 3), 1u);
}

}  // namespace
