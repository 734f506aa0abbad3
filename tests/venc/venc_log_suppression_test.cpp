// Gated VENC records with the log-suppression service present (soc type 12):
// the first, sixth, ... occurrence per channel and message is written, the
// result never changes, and the ungated records are always written.
#include <unistd.h>

#include "venc_test_util.h"

namespace {

using namespace venc_test;
namespace logsupp = kalo_platform::logsupp;

using VencLogSuppression = VencTest;

// Seven refusals cover occurrences one to seven. Records are due at the first and the sixth, which
// gives the expected two, while the suppression service is still asked about each of the seven.
TEST_F(VencLogSuppression, RepeatedCreateOfAnExistingChannel) {
    ASSERT_EQ(create(5), 0u);
    slog::clear();
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(create(5), QO_ERR_VENC_EXIST) << i;
    }
    EXPECT_EQ(kalo_test::count_matching("user chn id 5 is exist\n"), 2u)
        << kalo_test::dump_records();
    const auto updates = logsupp::update_calls();
    ASSERT_EQ(updates.size(), 7u);
    for (const auto &u : updates) {
        EXPECT_EQ(u.msg, 0u);
        EXPECT_EQ(u.value, static_cast<uint64_t>(getpid()));
    }
    // Set-up happens once for the seven updates, and its index is the channel number, so counting
    // for channel 5 is apart from that of other channels.
    const auto inits = logsupp::init_calls();
    ASSERT_EQ(inits.size(), 1u);
    EXPECT_EQ(inits[0].mod, uint32_t{QO_ID_VENC});
    EXPECT_EQ(inits[0].index, 5u);

    // The host-mode refusal is not gated.
    const qo_venc_chn_attr a = attr_of(QO_PT_H264);
    const qo_venc_ex_param host = ex_param("HOSTMPI");
    slog::clear();
    for (int i = 0; i < 3; ++i) {
        uint32_t chn = 5;
        EXPECT_EQ(QoMpiVencCreateChnEx(&a, &host, &chn), QO_ERR_VENC_EXIST);
    }
    EXPECT_EQ(kalo_test::count_matching("user chn id 5 is exist\n"), 3u);
}

// The script fails exactly six create requests, so the seventh create at the end goes through. One
// failed create passes two gates, message 1 and message 2, and each of them writes its own records
// at occurrences one and six.
TEST_F(VencLogSuppression, FailedCreatesUseTheirMessageIds) {
    script(req::kCreate, -1, 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(create(3), QO_ERR_VENC_SYS_NOT_READY) << i;
    }
    EXPECT_EQ(kalo_test::count_matching("create chnl failed!\n"), 2u);
    EXPECT_EQ(kalo_test::count_matching("user chn id 3, venc create chn fail"), 2u);
    std::size_t by_msg[4] = {};
    for (const auto &u : logsupp::update_calls()) {
        // The assertion guards the array index below it. Message 2 passes the process id as its
        // value, and the other ids pass 0.
        ASSERT_LT(u.msg, 4u);
        ++by_msg[u.msg];
        EXPECT_EQ(u.value, u.msg == 2 ? static_cast<uint64_t>(getpid()) : 0u);
    }
    EXPECT_EQ(by_msg[1], 6u);
    EXPECT_EQ(by_msg[2], 6u);
    EXPECT_EQ(create(3), 0u);
}

TEST_F(VencLogSuppression, EveryIdTakenUsesMessageThree) {
    // With all 256 kernel ids taken, create finds none left and reports through message 3 before
    // anything else.
    for (uint32_t kid = 0; kid < 256; ++kid) {
        vsim::occupy_kid(kid);
    }
    EXPECT_EQ(create(1), QO_ERR_VENC_NOT_PERM);
    const auto updates = logsupp::update_calls();
    ASSERT_FALSE(updates.empty());
    EXPECT_EQ(updates[0].msg, 3u);
    EXPECT_EQ(updates[0].value, 0u);
    EXPECT_TRUE(has_record("Error 0xa0088009: venc chnl is full"));
}

}  // namespace
