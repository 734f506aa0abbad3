// PNGD channels: numbering, the create records and kernel-id search, zcl
// registration with its cleanup, destruction, against the simulated driver.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include "pngd/pngd_ioctl.h"
#include "tests/pngd/pngd_test_util.h"

namespace {

using namespace pngd_test;
namespace sim_pngd = kalo_sim::pngd;
using kalo_platform::hal::set_phy_dev;

// Drives the channel create and destroy calls against the simulated driver and compares three
// views of the outcome: the returned code, the library's entry for the channel, and the requests
// the driver logged. Entries are indexed by device * 128 + channel, so channel 5 of device 1 is
// entry 133. Scripted answers, taken ids and failing opens push a call down one error path, after
// which the tests look for leftover entries or driver channels. The log and the scripts are shared
// simulator state, so tests that count requests more than once clear the log between steps.
class PngdChn : public PngdTest {};
// Sits directly on the base fixture and skips the setup of PngdTest, so its test sees the library
// before the system module has been started.
class PngdChnNoInit : public kalo_test::KaloTest {};

// Lists the kernel ids in the order the driver was asked for them. Refused tries are included,
// which makes the whole search path visible and not just the id it ended on.
std::vector<uint32_t> create_ids() {
    std::vector<uint32_t> ids;
    for (const auto &e : pngd_log(sim_pngd::kCreate)) {
        ids.push_back(e.before_as<pngd_create_chn_info>().kernel_chn_id);
    }
    return ids;
}

// The destroy request carries its channel number as the plain ioctl argument, not in a record, so
// it is read from arg.
std::vector<uint64_t> destroy_args() {
    std::vector<uint64_t> args;
    for (const auto &e : pngd_log(sim_pngd::kDestroy)) {
        args.push_back(e.arg);
    }
    return args;
}

// Takes the global number, not the user channel: for channel 5 on device 1 pass 133.
uint32_t entry_state(uint32_t g) { return get_pngd_chn_manager(g)->state; }
uint32_t entry_kernel_id(uint32_t g) { return get_pngd_chn_manager(g)->kernel_chn_id; }

TEST_F(PngdChn, CreateRecordCarriesModeIdsAttributeAndDevice) {
    const qo_pngd_chn_attr attr = pattern_attr();
    ASSERT_EQ(QoMpiPngdCreateChn(5, &attr), 0u);
    const auto creates = pngd_log(sim_pngd::kCreate);
    ASSERT_EQ(creates.size(), 1u);
    ASSERT_EQ(creates[0].before.size(), 64u);
    // The whole 64-byte record is compared, so bytes not set here must be zero. That covers the
    // mode and the device id, both 0 in this call, and the 8 bytes after the attribute, which ends
    // at 0x10 + 40 = 56.
    std::vector<uint8_t> want(64, 0);
    want[0x04] = 5;  // kernel id
    want[0x08] = 5;  // chn
    std::memcpy(&want[0x10], attr.data, 40);
    EXPECT_EQ(creates[0].before, want);
    EXPECT_EQ(g_pngd_chn_context[5].create_mode, 0u);
    EXPECT_EQ(entry_state(5), CHN_STATE_CREATED);
    EXPECT_EQ(entry_kernel_id(5), 5u);

    // The same user channel on logical (and so physical) device 1.
    ASSERT_EQ(QoMpiSysSetDeviceId(1), 0u);
    // Channel 5 is already in use on device 0, yet this succeeds because the device selects
    // another entry: 1 * 128 + 5 = 133.
    ASSERT_EQ(QoMpiPngdCreateChn(5, &attr), 0u);
    const auto rec = pngd_log(sim_pngd::kCreate).back().before_as<pngd_create_chn_info>();
    EXPECT_EQ(rec.kernel_chn_id, 133u);
    EXPECT_EQ(rec.chn, 5u);
    EXPECT_EQ(rec.device_id, 1u);
    EXPECT_EQ(rec.mode, 0u);
    ASSERT_EQ(QoMpiPngdDestroyChn(5), 0u);
    EXPECT_EQ(destroy_args(), std::vector<uint64_t>{133});
    EXPECT_EQ(entry_state(133), CHN_STATE_FREE);
    // Destroying resets the kernel id as well as the state, so a freed entry doesn't keep the
    // number of its last channel.
    EXPECT_EQ(entry_kernel_id(133), CHN_MGR_INVALID_KERNEL_ID);
    // The destroy resolved 5 through the current device, so the channel with the same number on
    // device 0 is untouched.
    EXPECT_EQ(entry_state(5), CHN_STATE_CREATED);
}

// One row of the failure table: setup arranges the environment, call makes the request, and the
// remaining fields say what must come back. An empty log string leaves the log unchecked, unlike
// null.
struct ArgCase {
    const char *name;
    std::function<void()> setup;
    std::function<uint32_t()> call;
    uint32_t want;
    const char *log;  // null: no error record at all
    bool creates;     // whether a CREATE may reach the driver
};

TEST_F(PngdChn, ArgumentAndEnvironmentFailures) {
    // Static, because the captureless lambdas in the table can name these objects only if they
    // have static storage.
    static const qo_pngd_chn_attr attr = pattern_attr();
    static const qo_pngd_chn_attr_ex attr_ex{};
    const ArgCase cases[] = {
        {"chn 127", [] {}, [] { return QoMpiPngdCreateChn(127, &attr); }, 0, "", true},
        {"chn 128", [] {}, [] { return QoMpiPngdCreateChn(128, &attr); },
         QO_ERR_PNGD_INVALID_CHN_ID, "PNGD Channel: 128, Chn id 128 isn't in the range of [0, 127]!",
         false},
        {"physical id 2", [] { set_phy_dev(0, 0, 2); },
         [] { return QoMpiPngdCreateChn(1, &attr); }, QO_ERR_PNGD_SYS_NOT_READY,
         "QO_MPI_SYS_GetPhyDeviceId ERROR.", false},
        {"attr null", [] {}, [] { return QoMpiPngdCreateChn(2, nullptr); }, QO_ERR_PNGD_NULL_PTR,
         "attr is NULL pointer", false},
        {"Ex2 attr null", [] {}, [] { return QoMpiPngdCreateChnEx2(2, nullptr, 0); },
         QO_ERR_PNGD_NULL_PTR, "attr is NULL pointer", false},
        {"Ex2 reserved 1", [] {}, [] { return QoMpiPngdCreateChnEx2(2, &attr, 1); },
         QO_ERR_PNGD_ILLEGAL_PARAM, nullptr, false},
        {"Ex null chn", [] {}, [] { return QoMpiPngdCreateChnEx(nullptr, &attr_ex); },
         QO_ERR_PNGD_NULL_PTR, "chn_id or attr_ex is NULL pointer", false},
        {"Ex null attr",
         [] {},
         [] {
             uint32_t c = 0;
             return QoMpiPngdCreateChnEx(&c, nullptr);
         },
         QO_ERR_PNGD_NULL_PTR, "chn_id or attr_ex is NULL pointer", false},
        {"open failing", [] { kalo_sim::set_open_fails(sim_pngd::kNode, EACCES); },
         [] { return QoMpiPngdCreateChn(3, &attr); }, QO_ERR_PNGD_SYS_NOT_READY,
         "open /dev/pngd err. drv_pngd.ko may not insmod", false},
        {"attribute copy failing", [] { fail_memcpy_s_after(0); },
         [] { return QoMpiPngdCreateChn(4, &attr); }, QO_ERR_PNGD_INTERNAL, "memcpy_s err.",
         false},
    };
    for (const ArgCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts from a fresh platform and an empty log, so a failure injected by one row
        // can't satisfy or spoil the checks of the next.
        kalo_test::reset_platform();
        kalo_sim::clear_log();
        c.setup();
        EXPECT_EQ(c.call(), c.want);
        if (c.log == nullptr) {
            EXPECT_EQ(kalo_test::count_level(3), 0u) << dump_logs();
        } else if (*c.log != '\0') {
            EXPECT_TRUE(log_contains(c.log)) << dump_logs();
        }
        // Only the rows that forbid a create are checked here; a true flag permits the request but
        // doesn't demand it.
        if (!c.creates) {
            EXPECT_TRUE(pngd_log(sim_pngd::kCreate).empty());
        }
    }
    // Nothing above left an entry behind: every channel still creates.
    kalo_test::reset_platform();
    // These are the numbers that the failing rows used, so an entry left half created by one of
    // them would show up here as a refusal.
    for (uint32_t chn : {1u, 2u, 3u, 4u}) {
        EXPECT_EQ(QoMpiPngdCreateChn(chn, &attr), 0u) << chn;
    }
}

TEST_F(PngdChn, RangeRefusalOpensNothing) {
    const qo_pngd_chn_attr attr = pattern_attr();
    EXPECT_EQ(QoMpiPngdCreateChn(128, &attr), QO_ERR_PNGD_INVALID_CHN_ID);
    EXPECT_EQ(QoMpiPngdDestroyChn(0xFFFFFFFFu), QO_ERR_PNGD_INVALID_CHN_ID);
    // The range check comes before the device node is opened, so a bad number costs no descriptor.
    EXPECT_EQ(kalo_sim::counters(sim_pngd::kNode).opens, 0u);
}

TEST_F(PngdChn, FailedOpenIsRetriedOnTheNextCall) {
    const qo_pngd_chn_attr attr = pattern_attr();
    kalo_sim::set_open_fails(sim_pngd::kNode, ENOENT);
    EXPECT_EQ(QoMpiPngdCreateChn(3, &attr), QO_ERR_PNGD_SYS_NOT_READY);
    // A failed open must leave -1 in the slot. Any other value would pass for an open descriptor
    // and the next call would not try again.
    EXPECT_EQ(g_pngd_fd[3], -1);
    kalo_sim::set_present(sim_pngd::kNode);
    EXPECT_EQ(QoMpiPngdCreateChn(3, &attr), 0u);
    EXPECT_GE(g_pngd_fd[3], 0);
    // The descriptor survives destruction and serves the next channel.
    const int fd = g_pngd_fd[3];
    // Descriptors are kept per channel and outlive the channel itself, so create after destroy
    // reuses the same one and the close count stays 0.
    EXPECT_EQ(QoMpiPngdDestroyChn(3), 0u);
    EXPECT_EQ(QoMpiPngdCreateChn(3, &attr), 0u);
    EXPECT_EQ(g_pngd_fd[3], fd);
    EXPECT_EQ(kalo_sim::counters(sim_pngd::kNode).closes, 0u);
}

// Walks the helper's checks one at a time: length, path, path resolution, then the open itself.
// Each failure returns -1 and is told apart by its log text.
TEST_F(PngdChn, OpenHelperFailures) {
    EXPECT_EQ(qo_mpi_pngd_open("/dev/pngd", 0, O_RDWR), -1);
    EXPECT_TRUE(log_contains("len is 0"));
    EXPECT_EQ(qo_mpi_pngd_open(nullptr, 128, O_RDWR), -1);
    EXPECT_TRUE(log_contains("pathname is Null"));
    // Scripted for one call only, so the next call gets past path resolution and reaches the
    // failing open.
    kalo_sim::fail_realpath(sim_pngd::kNode, 1, ENOENT);
    EXPECT_EQ(qo_mpi_pngd_open("/dev/pngd", 128, O_RDWR), -1);
    EXPECT_TRUE(log_contains("get real path fail"));
    kalo_sim::set_open_fails(sim_pngd::kNode, EACCES);
    EXPECT_EQ(qo_mpi_pngd_open("/dev/pngd", 128, O_RDWR), -1);
    EXPECT_TRUE(log_contains("open /dev/pngd fail, error:Permission denied")) << dump_logs();
    kalo_sim::set_present(sim_pngd::kNode);
    const int fd = qo_mpi_pngd_open("/dev/pngd", 128, O_RDWR);
    EXPECT_GE(fd, 0);
    // The helper hands back a raw descriptor without storing it in the channel table, so the
    // caller has to close it.
    close(fd);
}

TEST_F(PngdChnNoInit, BeforeSystemStartEveryCallIsNotReady) {
    const qo_pngd_chn_attr attr = pattern_attr();
    uint32_t chn = 0;
    const qo_pngd_chn_attr_ex attr_ex{};
    EXPECT_EQ(QoMpiPngdCreateChn(0, &attr), QO_ERR_PNGD_SYS_NOT_READY);
    EXPECT_EQ(QoMpiPngdCreateChnEx2(0, &attr, 0), QO_ERR_PNGD_SYS_NOT_READY);
    EXPECT_EQ(QoMpiPngdCreateChnEx(&chn, &attr_ex), QO_ERR_PNGD_SYS_NOT_READY);
    EXPECT_EQ(QoMpiPngdDestroyChn(0), QO_ERR_PNGD_SYS_NOT_READY);
    // The readiness check precedes the open too, so none of the four calls touched the device
    // node.
    EXPECT_EQ(kalo_sim::counters(sim_pngd::kNode).opens, 0u);
}

TEST_F(PngdChn, PhysicalIdAboveOneFailsInTheSystemModuleFirst) {
    // The module's own device > 1 branches cannot be reached: the identity
    // call refuses such an id itself.
    set_phy_dev(0, 0, 2);
    const qo_pngd_chn_attr_ex attr_ex{};
    uint32_t chn = 77;
    EXPECT_EQ(QoMpiPngdCreateChnEx(&chn, &attr_ex), QO_ERR_PNGD_SYS_NOT_READY);
    EXPECT_EQ(qo_mpi_pngd_get_user_unused_chn(&chn), QO_ERR_PNGD_SYS_NOT_READY);
    EXPECT_TRUE(log_contains("pngd get device id failed"));
    // The output is written only once a number has been chosen, so a failure this early leaves the
    // caller's 77 in place.
    EXPECT_EQ(chn, 77u);
}

TEST_F(PngdChn, KernelIdSearchTriesTheNumberThenTheDevice) {
    const qo_pngd_chn_attr attr = pattern_attr();
    // Number 10 is tried first because it matches the channel, then the device's ids from the
    // bottom: 0 to 4 are taken, so 5 is accepted on the seventh request.
    sim_pngd::set_taken({10, 0, 1, 2, 3, 4});
    ASSERT_EQ(QoMpiPngdCreateChn(10, &attr), 0u);
    EXPECT_EQ(create_ids(), (std::vector<uint32_t>{10, 0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(entry_kernel_id(10), 5u);
    // Every try carries the same channel number.
    for (const auto &e : pngd_log(sim_pngd::kCreate)) {
        EXPECT_EQ(e.before_as<pngd_create_chn_info>().chn, 10u);
    }
    ASSERT_EQ(QoMpiPngdDestroyChn(10), 0u);
    // Destroy sends the library's own number, 10, and not the kernel id 5 that the search settled
    // on. The two differ whenever the first try was taken.
    EXPECT_EQ(destroy_args(), std::vector<uint64_t>{10});

    // Device 1 searches its own ids only.
    kalo_sim::clear_log();
    // Channel 3 on device 1 prefers 128 + 3 = 131. With that taken the search restarts at 128, the
    // device's first id, and gets 129. The entry is still number 131; only its kernel id is 129.
    sim_pngd::set_taken({131, 128});
    ASSERT_EQ(QoMpiSysSetDeviceId(1), 0u);
    ASSERT_EQ(QoMpiPngdCreateChn(3, &attr), 0u);
    EXPECT_EQ(create_ids(), (std::vector<uint32_t>{131, 128, 129}));
    EXPECT_EQ(entry_kernel_id(131), 129u);
}

TEST_F(PngdChn, KernelIdSearchGivesUpWhenTheDeviceIsFull) {
    const qo_pngd_chn_attr attr = pattern_attr();
    std::vector<uint32_t> all;
    for (uint32_t id = 0; id < 128; ++id) {
        all.push_back(id);
    }
    sim_pngd::set_taken(all);
    EXPECT_EQ(QoMpiPngdCreateChn(9, &attr), QO_ERR_PNGD_NOT_PERM);
    // One try for the preferred id and then one for each of the 128 ids of the device, so 9 is
    // asked for twice: 1 + 128 = 129.
    EXPECT_EQ(pngd_log(sim_pngd::kCreate).size(), 129u);
    EXPECT_TRUE(log_contains("pngd chnl is full"));
    // Giving up must release the entry, or the create below would find channel 9 occupied even
    // though the driver has room again.
    EXPECT_EQ(entry_state(9), CHN_STATE_FREE);
    sim_pngd::set_taken({});
    EXPECT_EQ(QoMpiPngdCreateChn(9, &attr), 0u);
}

// Only the "taken" answer moves the search on. Any other failure stops it at once and is turned
// into a PNGD code: -1 and a code of another module become "not ready", while a PNGD code passes
// through unchanged.
TEST_F(PngdChn, KernelIdSearchEndsOnAnyOtherAnswer) {
    const qo_pngd_chn_attr attr = pattern_attr();
    struct Case {
        int answer;
        int err;
        uint32_t want;
    };
    const Case cases[] = {
        {-1, EIO, QO_ERR_PNGD_SYS_NOT_READY},
        {static_cast<int>(QO_ERR_VPC_ILLEGAL_PARAM), 0, QO_ERR_PNGD_SYS_NOT_READY},
        {static_cast<int>(QO_ERR_PNGD_INTERNAL), 0, QO_ERR_PNGD_INTERNAL},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer);
        // First try (id 6) is taken, the second (id 0) gets the answer.
        kalo_sim::clear_log();
        sim_pngd::set_taken({6});
        sim_pngd::script_create_for(0, c.answer, c.err);
        EXPECT_EQ(QoMpiPngdCreateChn(6, &attr), c.want);
        // Two requests and no third show that the search stopped at the scripted answer instead of
        // going on to id 1.
        EXPECT_EQ(create_ids(), (std::vector<uint32_t>{6, 0}));
        EXPECT_EQ(entry_state(6), CHN_STATE_FREE);
        EXPECT_TRUE(sim_pngd::channels().empty());
        EXPECT_TRUE(log_contains("PNGD Create Channel Fail!"));
    }
}

// Zero and codes up to 0xA0408FFF with the PNGD prefix are kept. Everything else collapses to
// 0xA0408010, including 0xA0409000, one past that range, and a bare errno-like 22.
TEST_F(PngdChn, NormaliserKeepsOnlyPngdCodes) {
    const std::pair<uint32_t, uint32_t> cases[] = {
        {0, 0},
        {0xA0408004u, 0xA0408004u},
        {0xA0408FFFu, 0xA0408FFFu},
        {0xA0409000u, 0xA0408010u},
        {0xA0078003u, 0xA0408010u},
        {0xFFFFFFFFu, 0xA0408010u},
        {22, 0xA0408010u},
    };
    for (auto [in, out] : cases) {
        uint32_t v = in;
        check_pngd_return_value_and_update(&v);
        EXPECT_EQ(v, out) << std::hex << in;
    }
    // The reverse of the global numbering: 133 / 128 gives device 1 and 133 % 128 gives channel 5.
    EXPECT_EQ(trans_pngd_chan_id_to_device_id(133), 1);
    EXPECT_EQ(trans_pngd_chan_id_to_device_chan_id(133), 5);
}

// A zcl create takes two requests in a fixed order: the create with mode 1, then the registration
// of the process. Ex2 sends flag 1 with value 0, while Ex sends flag 0 with the caller's
// zcl_value.
TEST_F(PngdChn, ZclCreatesRegisterTheProcess) {
    const qo_pngd_chn_attr attr = pattern_attr();
    ASSERT_EQ(QoMpiPngdCreateChnEx2(7, &attr, 0), 0u);
    auto log = pngd_log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].request, sim_pngd::kCreate);
    EXPECT_EQ(log[0].before_as<pngd_create_chn_info>().mode, 1u);
    ASSERT_EQ(log[1].request, sim_pngd::kSetZcl);
    const auto zcl = log[1].before_as<zcl_ctrl_info>();
    EXPECT_EQ(zcl.tgid, static_cast<uint32_t>(getpid()));
    EXPECT_EQ(zcl.flag, 1u);
    EXPECT_EQ(zcl.value, 0u);
    // The registration must go through the descriptor of the channel just created, not through one
    // belonging to another channel.
    EXPECT_EQ(log[1].fd, g_pngd_fd[7]);
    EXPECT_EQ(g_pngd_chn_context[7].create_mode, 1u);

    // The extended create picks the lowest free number.
    ASSERT_EQ(QoMpiPngdCreateChn(0, &attr), 0u);
    EXPECT_EQ(g_pngd_chn_context[0].create_mode, 0u);
    kalo_sim::clear_log();
    qo_pngd_chn_attr_ex ex{};
    for (uint32_t i = 0; i < sizeof(ex.attr); ++i) {
        ex.attr[i] = static_cast<uint8_t>(0x80 + i);
    }
    // A recognisable fill in the caller's reserved bytes: reserved1 of the driver's record must
    // still be 0, so none of it may leak into that field.
    std::memset(ex.reserved, 0xEE, sizeof(ex.reserved));
    ex.zcl_value = 0x1122334455667788ull;
    uint32_t chn = 99;
    ASSERT_EQ(QoMpiPngdCreateChnEx(&chn, &ex), 0u);
    EXPECT_EQ(chn, 1u);
    log = pngd_log();
    ASSERT_EQ(log.size(), 2u);
    const auto rec = log[0].before_as<pngd_create_chn_info>();
    EXPECT_EQ(rec.mode, 1u);
    EXPECT_EQ(rec.kernel_chn_id, 1u);
    EXPECT_EQ(0, std::memcmp(rec.attr, ex.attr, 40));
    EXPECT_EQ(rec.reserved1, 0u);
    const auto zcl_ex = log[1].before_as<zcl_ctrl_info>();
    EXPECT_EQ(zcl_ex.tgid, static_cast<uint32_t>(getpid()));
    EXPECT_EQ(zcl_ex.flag, 0u);
    EXPECT_EQ(zcl_ex.value, 0x1122334455667788ull);
    EXPECT_EQ(g_pngd_chn_context[1].create_mode, 1u);
    EXPECT_EQ(entry_state(1), CHN_STATE_CREATED);
}

// When the registration is refused the channel already exists in the driver, so the library has to
// destroy it and free the entry. The caller gets the registration's error, with -1 turned into
// "not ready".
TEST_F(PngdChn, RefusedZclRegistrationUndoesTheChannel) {
    const qo_pngd_chn_attr attr = pattern_attr();
    const std::pair<int, uint32_t> answers[] = {
        {static_cast<int>(QO_ERR_PNGD_ILLEGAL_PARAM), QO_ERR_PNGD_ILLEGAL_PARAM},
        {-1, QO_ERR_PNGD_SYS_NOT_READY},
    };
    for (auto [answer, want] : answers) {
        SCOPED_TRACE(answer);
        kalo_sim::clear_log();
        // The answer is scripted for one registration and used up by the next create, so the
        // second create in this round needs a script of its own.
        kalo_sim::script(sim_pngd::kNode, sim_pngd::kSetZcl, 1, answer, answer == -1 ? EIO : 0);
        EXPECT_EQ(QoMpiPngdCreateChnEx2(7, &attr, 0), want);
        EXPECT_EQ(destroy_args(), std::vector<uint64_t>{7});
        EXPECT_TRUE(sim_pngd::channels().empty());
        EXPECT_EQ(entry_state(7), CHN_STATE_FREE);

        kalo_sim::clear_log();
        kalo_sim::script(sim_pngd::kNode, sim_pngd::kSetZcl, 1, answer, answer == -1 ? EIO : 0);
        qo_pngd_chn_attr_ex ex{};
        uint32_t chn = 99;
        EXPECT_EQ(QoMpiPngdCreateChnEx(&chn, &ex), want);
        EXPECT_EQ(chn, 0u);  // the chosen number stays written
        EXPECT_EQ(destroy_args(), std::vector<uint64_t>{0});
        EXPECT_TRUE(sim_pngd::channels().empty());
        EXPECT_EQ(entry_state(0), CHN_STATE_FREE);
        EXPECT_TRUE(log_contains("create channel 0 ioctl SET_ZCL failed."));
    }
    // With the scripts used up the same number creates normally, which shows that the cleanup left
    // nothing behind on either side.
    EXPECT_EQ(QoMpiPngdCreateChnEx2(7, &attr, 0), 0u);
}

TEST_F(PngdChn, ZclCleanupWhenTheDestroyFailsToo) {
    const qo_pngd_chn_attr attr = pattern_attr();
    kalo_sim::script(sim_pngd::kNode, sim_pngd::kSetZcl, 1, static_cast<int>(QO_ERR_PNGD_NOT_PERM));
    kalo_sim::script(sim_pngd::kNode, sim_pngd::kDestroy, 1, -1, EIO);
    // Both the registration and the cleanup fail here. The caller sees the first error, NOT_PERM,
    // and not the "not ready" that the failed destroy would give.
    EXPECT_EQ(QoMpiPngdCreateChnEx2(9, &attr, 0), QO_ERR_PNGD_NOT_PERM);
    EXPECT_EQ(entry_state(9), CHN_STATE_FREE);
    EXPECT_TRUE(log_contains("may remain")) << dump_logs();
    // The channel the driver kept is the driver's; the library's entry is
    // free for the next create.
    EXPECT_EQ(sim_pngd::channels().size(), 1u);
}

TEST_F(PngdChn, DestroyAnswers) {
    const qo_pngd_chn_attr attr = pattern_attr();
    ASSERT_EQ(QoMpiPngdCreateChn(4, &attr), 0u);
    ASSERT_EQ(QoMpiPngdDestroyChn(4), 0u);
    EXPECT_EQ(QoMpiPngdDestroyChn(4), QO_ERR_PNGD_UNEXIST);
    EXPECT_TRUE(log_contains("user chn id 4 is unexist"));
    // The second destroy was refused from the library's entry alone, so the driver saw just one
    // request.
    EXPECT_EQ(pngd_log(sim_pngd::kDestroy).size(), 1u);

    // A refused destroy leaves the entry created.
    ASSERT_EQ(QoMpiPngdCreateChn(4, &attr), 0u);
    kalo_sim::script(sim_pngd::kNode, sim_pngd::kDestroy, 1, -1, EIO);
    EXPECT_EQ(QoMpiPngdDestroyChn(4), QO_ERR_PNGD_SYS_NOT_READY);
    // The entry has to stay created as long as the driver may still hold the channel; freeing it
    // would leave the caller no way to retry.
    EXPECT_EQ(entry_state(4), CHN_STATE_CREATED);
    EXPECT_EQ(QoMpiPngdDestroyChn(4), 0u);
    EXPECT_EQ(entry_state(4), CHN_STATE_FREE);

    // One the driver carried out but answered -1: the retry hears that the
    // channel does not exist, which frees the entry.
    ASSERT_EQ(QoMpiPngdCreateChn(4, &attr), 0u);
    kalo_sim::script(sim_pngd::kNode, sim_pngd::kDestroy, 1, -1, EINTR, kalo_sim::Mode::run_model);
    EXPECT_EQ(QoMpiPngdDestroyChn(4), QO_ERR_PNGD_SYS_NOT_READY);
    EXPECT_EQ(entry_state(4), CHN_STATE_CREATED);
    EXPECT_EQ(QoMpiPngdDestroyChn(4), QO_ERR_PNGD_UNEXIST);
    EXPECT_TRUE(log_contains("has not been created"));
    EXPECT_EQ(entry_state(4), CHN_STATE_FREE);
    // The count runs over the whole test: one from the first part, two from the refused destroy
    // and its retry, two from the destroy that was carried out but answered -1, and its retry.
    EXPECT_EQ(pngd_log(sim_pngd::kDestroy).size(), 5u);
    ASSERT_EQ(QoMpiPngdCreateChn(4, &attr), 0u);
}

TEST_F(PngdChn, ExtendedCreateOnAFullDevice) {
    const qo_pngd_chn_attr_ex ex{};
    uint32_t chn = 0;
    for (uint32_t i = 0; i < 128; ++i) {
        ASSERT_EQ(QoMpiPngdCreateChnEx(&chn, &ex), 0u);
        ASSERT_EQ(chn, i);
    }
    // Frees one number in the middle of a full device, so the next create can only return 77.
    ASSERT_EQ(QoMpiPngdDestroyChn(77), 0u);
    ASSERT_EQ(QoMpiPngdCreateChnEx(&chn, &ex), 0u);
    EXPECT_EQ(chn, 77u);
    kalo_sim::clear_log();
    chn = 1000;
    EXPECT_EQ(QoMpiPngdCreateChnEx(&chn, &ex), QO_ERR_PNGD_NOT_PERM);
    EXPECT_EQ(chn, 1000u);
    // A full device is detected from the library's own entries, before any request is sent and
    // before the output is written, so chn keeps its 1000.
    EXPECT_TRUE(pngd_log().empty());
    EXPECT_TRUE(log_contains("pngd chnl is full."));
}

}  // namespace
