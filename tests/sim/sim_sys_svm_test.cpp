// The /dev/sys and /dev/svm0 models, driven as the library drives them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "sim/control/kalo_sim.h"
#include "sim/control/kalo_sim_sys.h"
#include "tests/common/kalo_test.h"

namespace {

namespace sys = kalo_sim::sys;
namespace svm = kalo_sim::svm;
using kalo_sim::Mode;

// Keeps one descriptor on the sys node open for each test. SetUp opens it after the base fixture
// is ready and TearDown closes it before the base is torn down, so the descriptor lives wholly
// inside the base's set-up.
class SimSysSvm : public kalo_test::KaloTest {
protected:
    void SetUp() override {
        KaloTest::SetUp();
        fd_ = open(sys::kNode, O_RDWR);
        ASSERT_GE(fd_, 0);
    }
    void TearDown() override {
        close(fd_);
        KaloTest::TearDown();
    }
    // Stays -1 if SetUp fails; gtest then skips the test body but still runs TearDown.
    int fd_ = -1;
};

TEST_F(SimSysSvm, EveryRequestWithItsSizeAndDefaultAnswer) {
    struct Case {
        uint32_t request;
        std::size_t size;  // 0: argument 0
        std::vector<uint8_t> written;  // record afterwards; empty: untouched
        // Both fields default to success, so only the refused rows spell them out.
        int answer = 0;
        int err = 0;
    };
    const Case cases[] = {
        {sys::kInit, 0, {}},
        {sys::kExit, 0, {}},
        {sys::kFullInit, 0, {}},
        {sys::kGetKernelConfig, 8, {1, 0, 0, 0, 0, 0, 0, 0}},
        {sys::kGetChipType, 4, {2, 0, 0, 0}},
        {sys::kDumpInfo, 4, {}},
        {sys::kBind, 24, {}},
        {sys::kUnbind, 24, {}},
        // A record of module 0x5A5A5A5A names no CSC channel.
        {sys::kSetCscMatrix, 400, {}, -1, EINVAL},
        {sys::kGetCscMatrix, 400, {}, -1, EINVAL},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.request);
        // The 0x5A filler tells a record the model left alone from one it wrote with zeros. For
        // size 0 the vector is empty and the comparisons below still hold.
        std::vector<uint8_t> rec(c.size, 0x5A);
        // A successful ioctl does not clear errno, so a value left by the previous round would
        // fail the check against 0.
        errno = 0;
        const int answer = ioctl(fd_, c.request, c.size ? rec.data() : nullptr);
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(errno, c.err);
        if (c.written.empty()) {
            EXPECT_EQ(rec, std::vector<uint8_t>(c.size, 0x5A));
        } else {
            EXPECT_EQ(rec, c.written);
        }
        const auto e = kalo_sim::log_for(sys::kNode, c.request);
        // Each request appears once in the table, so exactly one log entry is expected. The
        // assertion is fatal because e[0] is read next.
        ASSERT_EQ(e.size(), 1u);
        EXPECT_EQ(e[0].before, std::vector<uint8_t>(c.size, 0x5A));
        EXPECT_EQ(e[0].after, rec);
        // One byte more or less is refused.
        if (c.size > 0) {
            std::vector<uint8_t> big(c.size + 1);
            // Bits 16 to 29 of an ioctl number hold the record size. They are cleared and refilled
            // with size + 1, so 8 becomes 9 while direction, type and number stay as they were.
            // The buffer grows with it to match the claimed size.
            const uint32_t bigger = (c.request & ~(0x3FFFu << 16)) | uint32_t((c.size + 1) << 16);
            EXPECT_EQ(ioctl(fd_, bigger, big.data()), -1);
            EXPECT_EQ(errno, EINVAL);
            // Taking the violations also empties the list, which is why the count is 1 in every
            // round and does not grow.
            EXPECT_EQ(kalo_sim::take_violations().size(), 1u);
        }
    }
}

TEST_F(SimSysSvm, KnobsChangeWhatTheReadsWrite) {
    sys::set_kernel_config(7, 0xFFFFFFFF);
    sys::set_chip_type(4);
    uint32_t cfg[2] = {};
    uint32_t chip = 0;
    EXPECT_EQ(ioctl(fd_, sys::kGetKernelConfig, cfg), 0);
    EXPECT_EQ(ioctl(fd_, sys::kGetChipType, &chip), 0);
    EXPECT_EQ(cfg[0], 7u);
    EXPECT_EQ(cfg[1], 0xFFFFFFFFu);
    EXPECT_EQ(chip, 4u);

    // The reset brings back the default answers, while fd_ stays usable across it.
    kalo_sim::reset();
    EXPECT_EQ(ioctl(fd_, sys::kGetKernelConfig, cfg), 0);
    EXPECT_EQ(ioctl(fd_, sys::kGetChipType, &chip), 0);
    EXPECT_EQ(cfg[0], 1u);
    EXPECT_EQ(chip, 2u);
}

TEST_F(SimSysSvm, ChipTypeVariableSetsTheDefault) {
    struct Case {
        const char *value;
        uint32_t chip;
    };
    // The whole text must be a number, decimal or with 0x: "0x6" gives 6 and "0" gives 0, but "3x"
    // falls back to the default 2.
    const Case cases[] = {{"5", 5}, {"0x6", 6}, {"0", 0}, {"rua", 2}, {"", 2}, {"3x", 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        setenv("KALO_SIM_CHIP_TYPE", c.value, 1);
        // The variable takes effect at a reset, so it has to be set first.
        kalo_sim::reset();
        // 99 is no expected answer, so a read that wrote nothing would show.
        uint32_t chip = 99;
        EXPECT_EQ(ioctl(fd_, sys::kGetChipType, &chip), 0);
        EXPECT_EQ(chip, c.chip);
    }
    // The environment belongs to the whole process; a value left here would change the default for
    // later tests.
    unsetenv("KALO_SIM_CHIP_TYPE");
}

TEST_F(SimSysSvm, ChipTypeScriptedToWriteEightAndAnswerFive) {
    sys::set_chip_type(8);
    // With run_model the model still fills in the record, giving 8, and only the ioctl's return
    // value is replaced by 5.
    kalo_sim::script(sys::kNode, sys::kGetChipType, 1, 5, 0, Mode::run_model);
    uint32_t chip = 0;
    EXPECT_EQ(ioctl(fd_, sys::kGetChipType, &chip), 5);
    EXPECT_EQ(chip, 8u);
}

TEST_F(SimSysSvm, SvmBindAttachesItsRecordAndWantsItZero) {
    const int s = open(svm::kNode, O_RDWR);
    ASSERT_GE(s, 0);
    uint8_t rec[32] = {};
    EXPECT_EQ(ioctl(s, svm::kBind, rec), 0);
    auto e = kalo_sim::log_for(svm::kNode, svm::kBind);
    ASSERT_EQ(e.size(), 1u);
    ASSERT_EQ(e[0].attachments.size(), 1u);
    EXPECT_EQ(e[0].attachments[0].addr, reinterpret_cast<uint64_t>(rec));
    EXPECT_EQ(e[0].attachments[0].bytes, std::vector<uint8_t>(32, 0));
    EXPECT_TRUE(kalo_sim::violations().empty());

    // One non-zero byte at the very end is enough for a violation that names its index, yet the
    // call still answers 0.
    rec[31] = 1;
    EXPECT_EQ(ioctl(s, svm::kBind, rec), 0);
    const auto v = kalo_sim::take_violations();
    ASSERT_EQ(v.size(), 1u);
    EXPECT_NE(v[0].find("byte 31"), std::string::npos) << v[0];

    errno = 0;
    EXPECT_EQ(ioctl(s, svm::kBind, nullptr), -1);
    EXPECT_EQ(errno, EFAULT);
    EXPECT_EQ(kalo_sim::take_violations().size(), 1u);

    rec[31] = 0;
    // Scripted answers queue up and each serves one call: the first bind gets -1 with EPERM, the
    // second gets 3, and the third is back to the model's 0.
    kalo_sim::script(svm::kNode, svm::kBind, 1, -1, EPERM);
    kalo_sim::script(svm::kNode, svm::kBind, 1, 3);
    EXPECT_EQ(ioctl(s, svm::kBind, rec), -1);
    EXPECT_EQ(errno, EPERM);
    EXPECT_EQ(ioctl(s, svm::kBind, rec), 3);
    EXPECT_EQ(ioctl(s, svm::kBind, rec), 0);
    EXPECT_EQ(close(s), 0);

    const kalo_sim::NodeCounters k = kalo_sim::counters(svm::kNode);
    EXPECT_EQ(k.opens, 1u);
    EXPECT_EQ(k.closes, 1u);
    // Refused and scripted calls count too: one clean bind, one with byte 31 set, one null and
    // three after the scripts make 6. The fixture's own descriptor is on another node and does not
    // show here.
    EXPECT_EQ(k.ioctls, 6u);
    EXPECT_EQ(k.open_flags, std::vector<int>{O_RDWR});
}

}  // namespace
