// Per-channel log suppression with the service present (linked with
// libkalo_logsupp.so) or absent; KALO_LOGSUPP_PRESENT selects which.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "kalo_log_suppression.h"
#include "kalo_platform.h"
#include "qo_chn_mgr.h"
#include "qo_sys.h"
#include "sim/control/kalo_sim.h"
#include "sim/control/kalo_sim_sys.h"
#include "tests/common/kalo_test.h"
#include "tests/sys/sys_test_util.h"

#pragma weak mpi_kalo_log_suppression_init
#pragma weak mpi_kalo_log_suppression_update
#pragma weak mpi_kalo_log_suppression_exit

namespace {

using namespace sys_test;
namespace hal = kalo_platform::hal;

// The SoC type sits above the low byte of the device info value, so type 2 is stored as 0x200 and
// type 12 as 0xC00. The cast comes before the shift so that no upper bits are lost.
void set_soc(uint32_t soc) {
    hal::set_device_info_value(static_cast<int64_t>(soc) << 8);
}

#if KALO_LOGSUPP_PRESENT

namespace logsupp = kalo_platform::logsupp;

class LogSuppressionPresent : public kalo_test::KaloTest {};

TEST_F(LogSuppressionPresent, EveryFifthOccurrenceIsWritten) {
    set_soc(2);
    std::vector<uint32_t> answers;
    // Eleven calls cover two full periods of five and the start of a third, so i = 0, 5 and 10
    // answer 1.
    for (int i = 0; i < 11; ++i) {
        answers.push_back(is_need_print_log(8, 300, 4, 99));
    }
    EXPECT_EQ(answers, (std::vector<uint32_t>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
    const auto inits = logsupp::init_calls();
    // The first call keeps its handle in the channel's manager entry, so the ten later calls need
    // no init, while update still runs for all eleven.
    ASSERT_EQ(inits.size(), 1u);
    EXPECT_EQ(inits[0].mod, 8u);
    EXPECT_EQ(inits[0].index, 300u);
    EXPECT_EQ(get_venc_chn_manager(300)->suppression_handle, inits[0].handle);
    const auto updates = logsupp::update_calls();
    ASSERT_EQ(updates.size(), 11u);
    EXPECT_EQ(updates[0].msg, 4u);
    EXPECT_EQ(updates[0].value, 99u);
}

TEST_F(LogSuppressionPresent, EveryDoubtWrites) {
    logsupp::count_calls(logsupp::Fn::init);
    logsupp::count_calls(logsupp::Fn::update);
    set_soc(5);
    // Three repeats are needed: with suppression at work the first answer is 1 as well, and the
    // second would be the one to turn 0.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(is_need_print_log(7, 0, 0, 0), 1u);
    }
    EXPECT_EQ(logsupp::calls(logsupp::Fn::init), 0u);

    set_soc(12);
    EXPECT_EQ(is_need_print_log(2, 0, 0, 0), 1u);    // no table
    EXPECT_EQ(is_need_print_log(8, 600, 0, 0), 1u);  // beyond the table
    EXPECT_EQ(logsupp::calls(logsupp::Fn::init), 0u);
    EXPECT_EQ(logsupp::calls(logsupp::Fn::update), 0u);

    hal::fail_all(hal::Fn::GetDeviceInfo);
    slog::clear();
    EXPECT_EQ(is_need_print_log(5, 1, 0, 0), 1u);
    // The repeat shows that a failed query is not remembered: both calls ask again and both log,
    // hence the counts of 2.
    EXPECT_EQ(is_need_print_log(5, 1, 0, 0), 1u);
    EXPECT_EQ(count_records("drv get soc type error.", 3), 2u);
    EXPECT_EQ(count_records("[Sys]:is_need_print_log [Line]:", 3), 2u);
    hal::disarm(hal::Fn::GetDeviceInfo);

    // The failed init leaves 0 in the entry, and that 0 makes the next call try again. The two
    // init calls counted below are the failure and the retry.
    logsupp::fail_nth(logsupp::Fn::init, 1);
    EXPECT_EQ(is_need_print_log(64, 5, 0, 0), 1u);  // init failed: no handle
    EXPECT_EQ(get_pngd_chn_manager(5)->suppression_handle, 0u);
    EXPECT_EQ(is_need_print_log(64, 5, 0, 0), 1u);  // tried again: first occurrence
    EXPECT_EQ(is_need_print_log(64, 5, 0, 0), 0u);
    EXPECT_EQ(logsupp::calls(logsupp::Fn::init), 2u);

    // This channel has had two occurrences, so the next three would answer 0 if update worked. The
    // 1s come from its failure.
    logsupp::fail_all(logsupp::Fn::update);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(is_need_print_log(64, 5, 0, 0), 1u);
    }
}

TEST_F(LogSuppressionPresent, ConcurrentFirstCallsCreateOneHandle) {
    set_soc(2);
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            // Spinning on the flag makes the first calls for channel 17 overlap. If checking for a
            // handle and creating it were not one step, several threads could find 0 and each call
            // init.
            while (!go.load()) {
            }
            (void)is_need_print_log(5, 17, 0, 0);
        });
    }
    go = true;
    for (auto &t : threads) {
        t.join();
    }
    EXPECT_EQ(logsupp::init_calls().size(), 1u);
}

TEST_F(LogSuppressionPresent, ReleaseVisitsVdecVencVpc) {
    set_soc(12);
    uninit_all_log_suppression_handle();
    EXPECT_TRUE(logsupp::exit_log().empty());  // nothing in use yet

    (void)is_need_print_log(8, 7, 0, 0);
    (void)is_need_print_log(64, 3, 0, 0);
    const uint64_t venc_handle = get_venc_chn_manager(7)->suppression_handle;
    const uint64_t pngd_handle = get_pngd_chn_manager(3)->suppression_handle;
    ASSERT_NE(venc_handle, 0u);
    ASSERT_NE(pngd_handle, 0u);
    uninit_all_log_suppression_handle();
    const auto exits = logsupp::exit_log();
    // The release calls exit for unused entries too, passing handle 0. The 512 VDEC entries come
    // first, which puts VENC channel 7 at position 519.
    ASSERT_EQ(exits.size(), 2050u);
    for (std::size_t i = 0; i < exits.size(); ++i) {
        EXPECT_EQ(exits[i], i == 512 + 7 ? venc_handle : 0u) << i;
    }
    EXPECT_EQ(get_venc_chn_manager(7)->suppression_handle, 0u);
    // PNGD entries are not visited by the release, so this handle keeps its value.
    EXPECT_EQ(get_pngd_chn_manager(3)->suppression_handle, pngd_handle);
    uninit_all_log_suppression_handle();  // no longer in use
    EXPECT_EQ(logsupp::exit_log().size(), 2050u);
}

TEST_F(LogSuppressionPresent, SysExitReleasesWhenTheNodeOpens) {
    set_soc(12);
    (void)is_need_print_log(5, 1, 0, 0);
    // An exit that cannot open the node must leave the handles and the in-use mark alone.
    // Otherwise the second exit would find nothing to release and the log would stay empty.
    kalo_sim::set_absent(kalo_sim::sys::kNode);
    EXPECT_NE(QoMpiSysExit(), 0u);
    EXPECT_TRUE(logsupp::exit_log().empty());
    kalo_sim::set_present(kalo_sim::sys::kNode);
    EXPECT_EQ(QoMpiSysExit(), 0u);
    EXPECT_EQ(logsupp::exit_log().size(), 2050u);
    EXPECT_EQ(get_vdec_chn_manager(1)->suppression_handle, 0u);
}

#else

class LogSuppressionAbsent : public kalo_test::KaloTest {};

TEST_F(LogSuppressionAbsent, GateAlwaysWritesAndReleaseDoesNothing) {
    EXPECT_EQ(&mpi_kalo_log_suppression_init, nullptr);
    EXPECT_EQ(&mpi_kalo_log_suppression_update, nullptr);
    EXPECT_EQ(&mpi_kalo_log_suppression_exit, nullptr);
    // Types 2 and 12 are the ones for which suppression works when the library is linked. Seven
    // calls go past one period of five, so an active gate would already answer 0 at the second.
    for (uint32_t soc : {2u, 12u}) {
        set_soc(soc);
        for (int i = 0; i < 7; ++i) {
            EXPECT_EQ(is_need_print_log(8, 1, 0, 0), 1u);
        }
        EXPECT_EQ(get_venc_chn_manager(1)->suppression_handle, 0u);
        uninit_all_log_suppression_handle();
        EXPECT_EQ(QoMpiSysExit(), 0u);
    }
    EXPECT_EQ(error_records(), 0u);
}

#endif

}  // namespace
