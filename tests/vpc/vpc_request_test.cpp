// The request path: chip gates, normalisation, the submit helper, the
// result wait and the two channel requests without a picture.
#include <atomic>
#include <chrono>
#include <memory>

#include "vpc_task_util.h"

namespace {

using namespace vpc_test;

using VpcGates = kalo_test::KaloTest;
using VpcSubmit = VpcTest;
using VpcProcessResult = VpcTest;
using VpcCmdBufOptAttr = VpcTest;

// ---- chip gates ----------------------------------------------------------------

TEST_F(VpcGates, Matrix) {
    // Each row gives the expected verdict of three gates for one chip type. The first two are
    // called directly, the third is reached through QoMpiVpcSetChnOptAttr.
    struct Row {
        uint32_t chip;
        bool roundview, ql_rua2_lite, rua;
    };
    const Row rows[] = {
        {0, false, true, false}, {1, false, false, true}, {2, true, true, true},
        {3, true, true, true},   {4, false, false, false}, {kChipUnset, false, false, false},
    };
    const qo_vpc_chn_opt_attr opt{};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.chip);
        kalo_test::reset_platform();
        start_system(row.chip);
        const bool unset = row.chip == kChipUnset;
        // A failed chip query outranks the gate's own verdict, so an unset chip gives the
        // not-ready code even where false is passed in.
        const auto expect = [&](bool allowed) {
            return unset ? QO_ERR_SYS_SYS_NOT_READY : allowed ? 0u : QO_ERR_VPC_NOT_SUPPORT;
        };
        EXPECT_EQ(vpc_check_chip_for_roundview("QoMpiVpcLutRemap"), expect(row.roundview));
        EXPECT_EQ(vpc_chip_gate_class(VpcChipClass::ql_rua2_lite, "QoMpiVpcCropResizeResizePaste"),
                  expect(row.ql_rua2_lite));
        const uint32_t r = QoMpiVpcSetChnOptAttr(0, &opt);
        if (!unset && row.rua) {
            // No channel was created, so passing the gate is recognised by the driver's own
            // refusal and by the one request it received.
            EXPECT_EQ(r, QO_ERR_VPC_UNEXIST);  // sent: the driver does not know the channel
            EXPECT_EQ(vpc_requests(), 1u);
        } else {
            // A closed gate must stop the call before the driver sees anything.
            EXPECT_EQ(r, expect(false));
            EXPECT_EQ(vpc_requests(), 0u);
        }
        if (unset) {
            // One record for each of the three gate calls above, as each of them asks for the chip
            // type itself.
            EXPECT_EQ(logged("qo_mpi_sys_get_chip_type ERROR."), 3u);
        } else {
            // A gate logs only when it refuses. Chip 0, for example, gives one record here, none
            // for the ql gate and one for the option attribute.
            EXPECT_EQ(logged("QoMpiVpcLutRemap only support rua version2, rua version lite chip"),
                      row.roundview ? 0u : 1u);
            EXPECT_EQ(logged("QoMpiVpcCropResizeResizePaste only support rua version2, rua version lite, ql "
                             "version chip"),
                      row.ql_rua2_lite ? 0u : 1u);
            EXPECT_EQ(logged("QoMpiVpcSetChnOptAttr only support rua version"), row.rua ? 0u : 1u);
        }
        EXPECT_TRUE(kalo_sim::violations().empty());
    }
}

// ---- normalisation -------------------------------------------------------------

TEST(VpcNormalise, Table) {
    // Zero and the listed codes from 0xA0078003 to 0xA0078FFF pass unchanged, and the other rows
    // become the not-ready code. 0xA0079000 lies just past that range, and 0xA0028003 differs from
    // a passing code only in its middle digits. 0xFFFFFFFF is what a return value of -1 becomes as
    // uint32_t.
    const std::pair<uint32_t, uint32_t> rows[] = {
        {0, 0},
        {0xA0078003u, 0xA0078003u},
        {0xA0078004u, 0xA0078004u},
        {0xA0078FFFu, 0xA0078FFFu},
        {0xFFFFFFFFu, QO_ERR_VPC_SYS_NOT_READY},
        {22, QO_ERR_VPC_SYS_NOT_READY},
        {0xA0028003u, QO_ERR_VPC_SYS_NOT_READY},
        {0xA0079000u, QO_ERR_VPC_SYS_NOT_READY},
    };
    for (const auto &[in, out] : rows) {
        uint32_t v = in;
        check_vpc_return_value_and_update(&v);
        EXPECT_EQ(v, out) << std::hex << in;
    }
}

// ---- submit helper -------------------------------------------------------------

TEST_F(VpcSubmit, MicrosecondsOfTheRawClock) {
    // Nanoseconds are cut, not rounded: 5 * 1000000 + 999999999 / 1000 = 5999999, and 999 ns count
    // as 0 us.
    EXPECT_EQ(vpc_timespec_to_us(5, 999999999), 5999999u);
    EXPECT_EQ(vpc_timespec_to_us(0, 999), 0u);
}

TEST_F(VpcSubmit, DefaultsReachTheDriverAndTheIdIsUsable) {
    ASSERT_EQ(create(0), 0u);
    // Drops the requests made by the creation, so the log below holds the submit alone.
    kalo_sim::clear_log();
    Task t;
    // The two clock readings enclose the submit, so the stamp in the record must lie between them,
    // limits included.
    const uint64_t t0 = raw_now_us();
    ASSERT_EQ(t.submit(0, 3), 0u);
    const uint64_t t1 = raw_now_us();
    const auto sent = vpc_log(kCropResize);
    ASSERT_EQ(sent.size(), 1u);
    const std::vector<uint8_t> &rec = sent[0].before;
    ASSERT_EQ(rec.size(), kTaskSize);
    const uint64_t stamp = u64_at(rec, 0x3df0);
    EXPECT_GE(stamp, t0);
    EXPECT_LE(stamp, t1);
    EXPECT_EQ(u32_at(rec, 0x14), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(u32_at(rec, 0x820 + 16 * i + 8), 1920u);   // crop width
        EXPECT_EQ(u32_at(rec, 0x820 + 16 * i + 12), 1080u);  // crop height
        // The width is read from one resize table and the height from the other, so both tables
        // must have been filled.
        EXPECT_EQ(u16_at(rec, 0x1820 + 6 * i), 1920u);
        EXPECT_EQ(u16_at(rec, 0x1e20 + 6 * i + 2), 1080u);
    }
    // Entries 3..255 and the blocks this operation leaves alone are zero.
    const auto zero = [&](std::size_t from, std::size_t to) {
        for (std::size_t b = from; b < to; ++b) {
            if (rec[b] != 0) {
                return false;
            }
        }
        return true;
    };
    // Entry 3 starts at 0x820 + 48 = 0x850, and the range runs up to the next table. Unused
    // entries must be zero rather than hold the default size.
    EXPECT_TRUE(zero(0x820 + 16 * 3, 0x1820));
    EXPECT_TRUE(zero(0x1820 + 6 * 3, 0x1e20));
    EXPECT_TRUE(zero(0x1e20 + 6 * 3, 0x2420));
    EXPECT_TRUE(zero(0x2420, 0x3df0));
    EXPECT_TRUE(zero(0x4, 0x8));
    EXPECT_NE(t.id, 0u);
    EXPECT_EQ(QoMpiVpcGetProcessResult(0, t.id, 0), 0u);
    const auto wait = vpc_log(kGetResult);
    ASSERT_EQ(wait.size(), 1u);
    // The id handed back by the submit must travel to the driver unchanged, in the second word of
    // the wait record.
    EXPECT_EQ(u32_at(wait[0].before, 4), t.id);
}

TEST_F(VpcSubmit, DriverUnexistNamesTheIndex) {
    ASSERT_EQ(QoMpiSysSetDeviceId(1), 0u);
    ASSERT_EQ(create(255), 0u);
    Task t;
    // The channel does exist, so the refusal comes from the scripted answer and the log line from
    // the handling of the driver's result.
    kalo_sim::script(kVpc, kCropResize, 1, static_cast<int>(QO_ERR_VPC_UNEXIST));
    EXPECT_EQ(t.submit(768), QO_ERR_VPC_UNEXIST);
    EXPECT_EQ(logged("vpc chnl:768 has not been created"), 1u);
    // A plain -1 carries no module code and is turned into the not-ready code, as in the table of
    // VpcNormalise.
    kalo_sim::script(kVpc, kCropResize, 1, -1, EIO);
    EXPECT_EQ(t.submit(768), QO_ERR_VPC_SYS_NOT_READY);
}

// ---- result wait ---------------------------------------------------------------

TEST_F(VpcProcessResult, NeverCreated) {
    EXPECT_EQ(QoMpiVpcGetProcessResult(11, 1, -1), QO_ERR_VPC_UNEXIST);
    EXPECT_EQ(logged("device id 0, user chn id 11 doesn't exist"), 1u);
    // The refusal comes from the library itself: no request is sent and no device is opened.
    EXPECT_EQ(vpc_requests(), 0u);
    EXPECT_EQ(vpc_opens(), 0u);
}

TEST_F(VpcProcessResult, HeldTaskReturnsTheReleasedVerdict) {
    struct Row {
        // verdict is the driver's raw answer and expect the value after normalisation: -1 comes
        // back as the not-ready code, while a module code is kept.
        int verdict;
        uint32_t expect;
    };
    ASSERT_EQ(create(1), 0u);
    kalo_sim::vpc::set_task_mode(kalo_sim::vpc::TaskMode::hold);
    for (const Row row : {Row{0, 0}, Row{static_cast<int>(QO_ERR_VPC_ILLEGAL_PARAM), QO_ERR_VPC_ILLEGAL_PARAM},
                          Row{-1, QO_ERR_VPC_SYS_NOT_READY}}) {
        SCOPED_TRACE(row.verdict);
        Task t;
        ASSERT_EQ(t.submit(1), 0u);
        std::atomic<bool> done{false};
        std::atomic<uint32_t> result{0};
        std::thread waiter([&] {
            result = QoMpiVpcGetProcessResult(1, t.id, -1);
            done = true;
        });
        // The release may come only once the waiter is blocked in the driver; otherwise the wait
        // could find a finished task and prove nothing about blocking.
        ASSERT_TRUE(kalo_sim::vpc::wait_waiters(fd_of(1), 1, std::chrono::seconds(5)));
        // Gives a wait that returns too early the time to set done before it is checked.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(done.load());
        ASSERT_TRUE(kalo_sim::vpc::release_task(fd_of(1), t.id, row.verdict));
        waiter.join();
        EXPECT_EQ(result.load(), row.expect);
    }
}

TEST_F(VpcProcessResult, TimeLimit) {
    ASSERT_EQ(create(1), 0u);
    // The task does not finish in this mode, so only the time limit can end the waits below.
    kalo_sim::vpc::set_task_mode(kalo_sim::vpc::TaskMode::never);
    Task t;
    ASSERT_EQ(t.submit(1), 0u);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(QoMpiVpcGetProcessResult(1, t.id, 10), QO_ERR_VPC_SYS_NOT_READY);  // -1/ETIMEDOUT
    // Only the lower limit is checked, because a loaded machine may return much later than 10 ms.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(10));
    // The driver now answers an expired wait with a module code, which must reach the caller
    // unchanged, unlike the -1 before it.
    kalo_sim::vpc::set_timeout_answer(static_cast<int>(QO_ERR_VPC_NO_BUF));
    EXPECT_EQ(QoMpiVpcGetProcessResult(1, t.id, 10), QO_ERR_VPC_NO_BUF);
    const auto wait = vpc_log(kGetResult);
    ASSERT_EQ(wait.size(), 2u);
    EXPECT_EQ(static_cast<int32_t>(u32_at(wait[0].before, 0)), 10);
}

TEST_F(VpcProcessResult, DestroyEndsABlockedWait) {
    ASSERT_EQ(create(2), 0u);
    kalo_sim::vpc::set_task_mode(kalo_sim::vpc::TaskMode::never);
    Task t;
    ASSERT_EQ(t.submit(2), 0u);
    std::atomic<uint32_t> result{0};
    std::thread waiter([&] { result = QoMpiVpcGetProcessResult(2, t.id, -1); });
    // The wait must be in the driver before the destroy starts, or the test would not cover a
    // destroy that ends a blocked wait. With no time limit and a task that does not finish, the
    // destroy is all that can end it.
    ASSERT_TRUE(kalo_sim::vpc::wait_waiters(fd_of(2), 1, std::chrono::seconds(5)));
    EXPECT_EQ(QoMpiVpcDestroyChn(2), 0u);
    waiter.join();
    EXPECT_EQ(result.load(), QO_ERR_VPC_UNEXIST);
}

// ---- read-only command buffer and option attribute ------------------------------

TEST_F(VpcCmdBufOptAttr, ReadOnlyNeedsACreatedChannel) {
    EXPECT_EQ(QoMpiVpcSetCmdBufReadOnly(3), QO_ERR_VPC_UNEXIST);
    EXPECT_EQ(logged("device id 0, user chn id 3 doesn't exist"), 1u);
    EXPECT_EQ(vpc_requests(), 0u);
    ASSERT_EQ(create(3), 0u);
    EXPECT_EQ(QoMpiVpcSetCmdBufReadOnly(3), 0u);
    const auto sent = vpc_log(kCmdBuf);
    // A single entry shows that the refused call before the creation left no request behind.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].arg, 0u);
}

TEST_F(VpcCmdBufOptAttr, OptionRecordPassesThrough) {
    for (const uint32_t chip : {1u, 2u, 3u}) {
        SCOPED_TRACE(chip);
        start_system(chip);
        EXPECT_EQ(QoMpiVpcSetChnOptAttr(4, nullptr), QO_ERR_VPC_NULL_PTR);
        EXPECT_EQ(logged("opt_attr is nullptr"), 1u);
        EXPECT_EQ(vpc_requests(), 0u);
    }
    qo_vpc_chn_opt_attr opt{};
    for (uint8_t i = 0; i < 16; ++i) {
        // Sixteen different bytes, so a shifted or shortened copy in the driver's view would be
        // noticed.
        opt.data[i] = static_cast<uint8_t>(0xC0 + i);
    }
    EXPECT_EQ(QoMpiVpcSetChnOptAttr(4, &opt), QO_ERR_VPC_UNEXIST);  // no created check here
    const auto sent = vpc_log(kOptAttr);
    ASSERT_EQ(sent.size(), 1u);
    // The driver gets the caller's own pointer, so the record is not copied on the way.
    EXPECT_EQ(sent[0].arg, reinterpret_cast<uint64_t>(&opt));
    EXPECT_EQ(sent[0].before, std::vector<uint8_t>(opt.data, opt.data + 16));
    ASSERT_EQ(create(4), 0u);
    EXPECT_EQ(QoMpiVpcSetChnOptAttr(4, &opt), 0u);
}

}  // namespace
