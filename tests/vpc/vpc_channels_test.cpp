// VPC channels: numbering, creates, kernel-id claims and destroy, against
// the simulated /dev/vpc driver.
#include "vpc_test_util.h"

namespace {

using namespace vpc_test;
using kalo_platform::c_sec::Fn;

using VpcChannelIndex = VpcTest;
using VpcCreate = VpcTest;
using VpcKernelClaim = VpcTest;
using VpcDestroy = VpcTest;

// ---- numbering -------------------------------------------------------------

TEST_F(VpcChannelIndex, UserChannelMapsToDeviceIndex) {
    // The index is the user channel on device 0 and 513 more on device 1, so channel 255 becomes
    // 255 or 513 + 255 = 768.
    struct Row {
        uint32_t logical;
        uint32_t index;
    };
    for (const Row row : {Row{0, 255}, Row{1, 768}}) {
        SCOPED_TRACE(row.index);
        // Empties the request log, so that the first claim found below belongs to this row.
        kalo_sim::clear_log();
        ASSERT_EQ(QoMpiSysSetDeviceId(row.logical), 0u);
        ASSERT_EQ(create(255), 0u);
        const auto alloc = vpc_log(kAlloc);
        ASSERT_FALSE(alloc.empty());
        // The first kernel id asked for is the index itself, and the request goes through the
        // descriptor opened for that index.
        EXPECT_EQ(u32_at(alloc[0].before, 0), row.index);
        EXPECT_EQ(alloc[0].fd, fd_of(row.index));
        const auto created = vpc_log(kCreate);
        ASSERT_EQ(created.size(), 1u);
        // The record carries the user's number at offset 4, not the device-wide index.
        EXPECT_EQ(u32_at(created[0].before, 4), 255u);
        EXPECT_EQ(state_of(row.index), CHN_STATE_CREATED);
    }
}

TEST_F(VpcChannelIndex, RefusedNumbers) {
    const qo_vpc_chn_attr_ex ex = ex_attr();
    // 256 is the first number past the range. No open may follow, as the number is checked before
    // the device is touched.
    EXPECT_EQ(create(256), QO_ERR_VPC_INVALID_CHN_ID);
    EXPECT_EQ(logged("chn id[256] should be in [0, 256)"), 1u);
    EXPECT_EQ(logged("trans_user_chn_id failed"), 1u);
    EXPECT_EQ(vpc_opens(), 0u);

    EXPECT_EQ(QoMpiVpcCreateChnEx2(300, &ex), QO_ERR_VPC_INVALID_CHN_ID);
    EXPECT_EQ(logged("vpc chn_id is 300. it should be [0, 255]"), 1u);
    // The largest unsigned value appears as -1 in the message because it is printed signed.
    EXPECT_EQ(QoMpiVpcCreateChnEx2(0xFFFFFFFFu, &ex), QO_ERR_VPC_INVALID_CHN_ID);
    EXPECT_EQ(logged("chn id[-1] should be in [0, 256)"), 1u);
    // Two such messages after three refusals: one of the two Ex2 calls was turned away before the
    // translation step.
    EXPECT_EQ(logged("trans_user_chn_id failed"), 2u);
    EXPECT_EQ(vpc_opens(), 0u);
}

// A physical device the driver library cannot give (2 is beyond the range,
// -1 a refusal) makes every create and destroy fail before any request.
TEST_F(VpcChannelIndex, UnusablePhysicalDevice) {
    const qo_vpc_chn_attr plain = plain_attr();
    const qo_vpc_chn_attr_ex ex = ex_attr();
    // Each pair is the driver library's return value and the physical id it reports. In the first
    // the call succeeds but the id is unusable; in the second the call itself fails.
    for (const auto &[answer, phy] : {std::pair{0, 2u}, std::pair{-1, 0u}}) {
        SCOPED_TRACE(phy);
        kalo_platform::hal::set_phy_dev(0, answer, phy);
        uint32_t chn = 0;
        EXPECT_EQ(QoMpiVpcCreateChn(1, &plain), QO_ERR_VPC_SYS_NOT_READY);
        EXPECT_EQ(QoMpiVpcSysCreateChn(&chn, &plain), QO_ERR_VPC_SYS_NOT_READY);
        EXPECT_EQ(QoMpiVpcCreateChnEx(&chn, &ex), QO_ERR_VPC_SYS_NOT_READY);
        EXPECT_EQ(QoMpiVpcCreateChnEx2(1, &ex), QO_ERR_VPC_SYS_NOT_READY);
        EXPECT_EQ(QoMpiVpcSysCreateChnEx2(&chn, &ex), QO_ERR_VPC_SYS_NOT_READY);
        EXPECT_EQ(QoMpiVpcDestroyChn(1), QO_ERR_VPC_SYS_NOT_READY);
        // At least one message for each of the six calls. The count accumulates over both rows,
        // hence the lower bound.
        EXPECT_GE(logged("vpc get device id failed"), 6u);
    }
    EXPECT_EQ(vpc_opens(), 0u);
    EXPECT_EQ(vpc_requests(), 0u);
}

// ---- creates ---------------------------------------------------------------

TEST_F(VpcCreate, PlainCreateSendsClaimThenCreateRecord) {
    const qo_vpc_chn_attr attr = plain_attr();
    ASSERT_EQ(QoMpiVpcCreateChn(5, &attr), 0u);
    const auto log = vpc_log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].request, kAlloc);
    // The claim is a 28-byte record with the wanted kernel id in the first word and zeros after
    // it.
    EXPECT_EQ(log[0].before, std::vector<uint8_t>({5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                   0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(log[1].request, kCreate);
    // Layout checked here: kernel id at 0, user channel at 4, zero at 8, twelve attribute bytes
    // from 12 and the logical device at 24, which adds up to the same 28 bytes.
    const std::vector<uint8_t> &rec = log[1].before;
    EXPECT_EQ(u32_at(rec, 0), 5u);
    EXPECT_EQ(u32_at(rec, 4), 5u);
    EXPECT_EQ(u32_at(rec, 8), 0u);
    EXPECT_EQ(std::memcmp(rec.data() + 12, attr.data, 12), 0);
    EXPECT_EQ(u32_at(rec, 24), 0u);  // logical device of the calling thread
    EXPECT_EQ(g_chn_contex[5].chn_type, VPC_CHN_TYPE_PLAIN);
    const auto bound = kalo_sim::vpc::binding(fd_of(5));
    ASSERT_TRUE(bound.has_value());
    EXPECT_EQ(bound->kernel_id, 5u);
}

TEST_F(VpcCreate, TakenKernelIdFallsBackToLowestFree) {
    // The messages expected at level 1 below need info logging switched on.
    enable_info();
    // Kernel id 5 is taken in advance, so the first claim, for the channel's own index, is refused
    // and the search restarts at 0.
    kalo_sim::vpc::preclaim(5);
    ASSERT_EQ(create(5), 0u);
    const auto alloc = vpc_log(kAlloc);
    ASSERT_EQ(alloc.size(), 2u);
    EXPECT_EQ(u32_at(alloc[0].before, 0), 5u);
    EXPECT_EQ(u32_at(alloc[1].before, 0), 0u);
    const auto created = vpc_log(kCreate);
    ASSERT_EQ(created.size(), 1u);
    // From here kernel id and user channel differ: the driver knows the channel as 0 and the
    // caller as 5.
    EXPECT_EQ(u32_at(created[0].before, 0), 0u);
    EXPECT_EQ(u32_at(created[0].before, 4), 5u);
    EXPECT_EQ(logged("device id 0, user chn id 5, kernel chn id 0, create success", 1), 1u);
    // The lookup must return the id actually claimed, not one derived from the channel number.
    uint32_t kid = 0;
    EXPECT_EQ(qo_mpi_sys_get_kernel_chn_id(QO_ID_VPC, 0, 5, &kid), 0u);
    EXPECT_EQ(kid, 0u);
}

TEST_F(VpcCreate, LibraryChosenChannelOnDeviceOne) {
    ASSERT_EQ(QoMpiSysSetDeviceId(1), 0u);
    enable_info();
    const qo_vpc_chn_attr attr = plain_attr();
    // 99 is not an answer the library would give on an empty device, so reading 0 afterwards
    // proves that the output was written.
    uint32_t chn = 99;
    ASSERT_EQ(QoMpiVpcSysCreateChn(&chn, &attr), 0u);
    EXPECT_EQ(chn, 0u);
    const auto created = vpc_log(kCreate);
    ASSERT_EQ(created.size(), 1u);
    // Device 1 begins at index 513, and its channel 0 claims that index as kernel id. The logical
    // device at offset 24 is 1.
    EXPECT_EQ(u32_at(created[0].before, 0), 513u);
    EXPECT_EQ(u32_at(created[0].before, 4), 0u);
    EXPECT_EQ(u32_at(created[0].before, 24), 1u);
    EXPECT_EQ(state_of(513), CHN_STATE_CREATED);
    EXPECT_EQ(logged("user chn id 0, create_chn_start = ", 1), 1u);
    EXPECT_EQ(logged("device id 1, user chn id 0, kernel chn id 513, create success", 1), 1u);
}

TEST_F(VpcCreate, ExtendedRecordsCarryTheirType) {
    const qo_vpc_chn_attr_ex attr = ex_attr();
    uint32_t a = 0, b = 0;
    ASSERT_EQ(QoMpiVpcCreateChnEx(&a, &attr), 0u);
    // Channel 7 is taken explicitly between the two library-chosen creates, yet the second of
    // those gets 1, the lowest free number, not 8.
    ASSERT_EQ(QoMpiVpcCreateChnEx2(7, &attr), 0u);
    ASSERT_EQ(QoMpiVpcSysCreateChnEx2(&b, &attr), 0u);
    EXPECT_EQ(a, 0u);
    EXPECT_EQ(b, 1u);
    const auto created = vpc_log(kCreateEx);
    ASSERT_EQ(created.size(), 3u);
    const uint32_t expect_chn[] = {0, 7, 1};
    // Offset 64 tells the variants apart: 2 for CreateChnEx, 1 for both Ex2 calls.
    const uint32_t expect_type[] = {2, 1, 1};
    for (std::size_t i = 0; i < 3; ++i) {
        const std::vector<uint8_t> &rec = created[i].before;
        // The caller's 56-byte attribute block leads the record unchanged; kernel id, channel and
        // type follow it.
        EXPECT_EQ(std::memcmp(rec.data(), &attr, 56), 0);
        EXPECT_EQ(u32_at(rec, 56), expect_chn[i]);  // kernel id = index here
        EXPECT_EQ(u32_at(rec, 60), expect_chn[i]);
        EXPECT_EQ(u32_at(rec, 64), expect_type[i]);
        EXPECT_EQ(u64_at(rec, 72), 0u);
    }
    EXPECT_EQ(g_chn_contex[0].chn_type, VPC_CHN_TYPE_EX);
    EXPECT_EQ(g_chn_contex[7].chn_type, VPC_CHN_TYPE_EX2);
    EXPECT_EQ(g_chn_contex[1].chn_type, VPC_CHN_TYPE_EX2);
}

TEST_F(VpcCreate, NullArgumentsAndZeroUserData) {
    // An extended attribute whose user data is 0. CreateChnEx refuses it, while CreateChnEx2
    // accepts it at the end of this test.
    const qo_vpc_chn_attr_ex no_user = ex_attr(0);
    const qo_vpc_chn_attr plain = plain_attr();
    uint32_t chn = 0;
    EXPECT_EQ(QoMpiVpcCreateChnEx(&chn, &no_user), QO_ERR_VPC_NULL_PTR);
    EXPECT_EQ(logged("attr->user_data is nullptr"), 1u);
    // The refusal must not leave channel 0 reserved, or the number would be lost to later creates.
    EXPECT_EQ(state_of(0), CHN_STATE_FREE);
    EXPECT_EQ(vpc_requests(), 0u);

    EXPECT_EQ(QoMpiVpcSysCreateChn(nullptr, &plain), QO_ERR_VPC_NULL_PTR);
    EXPECT_EQ(logged(": chnl is nullptr"), 1u);
    EXPECT_EQ(QoMpiVpcSysCreateChnEx2(&chn, nullptr), QO_ERR_VPC_NULL_PTR);
    EXPECT_EQ(logged("pstAttr is nullptr"), 1u);
    EXPECT_EQ(QoMpiVpcCreateChn(3, nullptr), QO_ERR_VPC_NULL_PTR);
    EXPECT_EQ(logged(": attr is nullptr"), 1u);
    EXPECT_EQ(qo_mpi_vpc_create_sys_chn_(nullptr, &plain), QO_ERR_VPC_NULL_PTR);
    EXPECT_EQ(logged("vpc_chn is nullptr"), 1u);
    EXPECT_EQ(vpc_requests(), 0u);

    EXPECT_EQ(QoMpiVpcCreateChnEx2(4, &no_user), 0u);
}

TEST_F(VpcCreate, ExistingChannelIsRefusedAndKeepsWorking) {
    ASSERT_EQ(create(9), 0u);
    // The binding is remembered to show that the refused second create neither rebinds the channel
    // nor gives its kernel id back.
    const auto before = kalo_sim::vpc::binding(fd_of(9));
    kalo_sim::clear_log();
    EXPECT_EQ(create(9), QO_ERR_VPC_EXIST);
    EXPECT_EQ(logged("device id 0, user chn id 9 is exist"), 1u);
    EXPECT_EQ(vpc_requests(), 0u);
    EXPECT_EQ(state_of(9), CHN_STATE_CREATED);
    // A channel command still succeeds, so the first create's state survived the refusal.
    EXPECT_EQ(QoMpiVpcSetCmdBufReadOnly(9), 0u);
    const auto after = kalo_sim::vpc::binding(fd_of(9));
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->kernel_id, before->kernel_id);
}

// A refused create frees the entry, gives the kernel id back with the
// variant's record and leaves chn_type at the attempted type.
TEST_F(VpcCreate, RefusedCreateGivesTheIdBack) {
    // How a driver answer reaches the caller: an error code of the VPC module is passed on, while
    // -1, a plain 22 and a code from another module all become SYS_NOT_READY.
    struct Row {
        int answer;
        uint32_t expect;
    };
    const Row rows[] = {{static_cast<int>(QO_ERR_VPC_ILLEGAL_PARAM), QO_ERR_VPC_ILLEGAL_PARAM},
                        {-1, QO_ERR_VPC_SYS_NOT_READY},
                        {22, QO_ERR_VPC_SYS_NOT_READY},
                        {static_cast<int>(QO_ERR_SYS_ILLEGAL_PARAM), QO_ERR_VPC_SYS_NOT_READY}};
    const qo_vpc_chn_attr_ex ex = ex_attr();
    // Incremented before each case, so the eight cases use channels 21 to 28 and every one meets
    // an index that has not been opened yet.
    uint32_t chn = 20;
    for (const Row &row : rows) {
        for (const bool extended : {false, true}) {
            SCOPED_TRACE(testing::Message() << row.answer << (extended ? " ex" : " plain"));
            ++chn;
            kalo_sim::clear_log();
            const uint32_t request = extended ? kCreateEx : kCreate;
            kalo_sim::script(kVpc, request, 1, row.answer);
            const uint32_t r = extended ? QoMpiVpcCreateChnEx2(chn, &ex) : create(chn);
            EXPECT_EQ(r, row.expect);
            EXPECT_EQ(state_of(chn), CHN_STATE_FREE);
            EXPECT_EQ(g_chn_contex[chn].chn_type, extended ? VPC_CHN_TYPE_EX2 : VPC_CHN_TYPE_PLAIN);
            const auto sent = vpc_log(request);
            const auto reset = vpc_log(kReset);
            ASSERT_EQ(sent.size(), 1u);
            ASSERT_EQ(reset.size(), 1u);
            if (extended) {
                // The extended create record is longer than the give-back record, so a 28-byte one
                // is built from the kernel id at offset 56. The plain variant sends its create
                // record again as it is.
                std::vector<uint8_t> claim(28, 0);
                std::memcpy(claim.data(), sent[0].before.data() + 56, 4);
                EXPECT_EQ(reset[0].before, claim);
            } else {
                EXPECT_EQ(reset[0].before, sent[0].before);
            }
            EXPECT_FALSE(kalo_sim::vpc::is_claimed(chn));
            // The scripted answer applies to one request, so the same channel can now be created,
            // which also shows that the entry was freed.
            EXPECT_EQ(extended ? QoMpiVpcCreateChnEx2(chn, &ex) : create(chn), 0u);
            // The counter runs on across cases. It grows by one per channel although each channel
            // is created twice, so a refused create keeps its descriptor.
            EXPECT_EQ(kalo_sim::counters(kVpc).opens, chn - 20);  // one open per index
        }
    }
}

TEST_F(VpcCreate, RefusedGiveBackIsOnlyLogged) {
    // Create and give-back fail with different errors. The caller must get the one from the
    // create, as it explains why there is no channel.
    kalo_sim::script(kVpc, kCreate, 1, static_cast<int>(QO_ERR_VPC_NO_MEM));
    kalo_sim::script(kVpc, kReset, 1, -1, EINVAL);
    EXPECT_EQ(create(2), QO_ERR_VPC_NO_MEM);
    // The message shows -1 as a 64-bit hexadecimal number.
    EXPECT_EQ(logged("reset unused chn failed, ret = ffffffffffffffff.", 3), 1u);
    EXPECT_EQ(state_of(2), CHN_STATE_FREE);
}

TEST_F(VpcCreate, AttributeCopyFailureSendsNothing) {
    // Opens the index beforehand, so that the armed memcpy_s failure falls in the create itself.
    // No request at all means that the copy precedes the kernel id claim and there is nothing to
    // give back.
    ASSERT_EQ(vpc_check_open(3), 0u);
    kalo_platform::c_sec::fail_nth(Fn::memcpy_s, 1, 34);
    EXPECT_EQ(create(3), QO_ERR_VPC_INTERNAL);
    EXPECT_EQ(state_of(3), CHN_STATE_FREE);
    EXPECT_EQ(vpc_requests(), 0u);
    EXPECT_EQ(create(3), 0u);
}

// Runs without the fixture on a platform that was just reset, because the case needs a caller for
// whom no logical device has been set.
TEST(VpcCreateBeforeInit, LogicalDeviceUnset) {
    kalo_test::reset_platform();
    const qo_vpc_chn_attr attr = plain_attr();
    uint32_t chn = 0;
    EXPECT_EQ(QoMpiVpcSysCreateChn(&chn, &attr), QO_ERR_VPC_INTERNAL);
    EXPECT_EQ(logged("GetDeviceId Fail"), 1u);
    EXPECT_EQ(vpc_opens(), 0u);
    EXPECT_TRUE(kalo_sim::violations().empty());
}

TEST_F(VpcCreate, OpenFailuresAreRetried) {
    // Each row arms one failure at a different stage of the open: building the device name,
    // resolving the path, or the open itself.
    struct Row {
        const char *name;
        void (*arm)();
    };
    const Row rows[] = {
        {"open", [] { kalo_sim::set_open_fails(kVpc, EACCES, 1); }},
        {"realpath", [] { kalo_sim::fail_realpath(kVpc, 1, ENOENT); }},
        {"snprintf_s", [] { kalo_platform::c_sec::fail_nth(Fn::snprintf_s, 1, -1); }},
    };
    uint32_t chn = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A descriptor is kept per index, so each row needs an index that has not been opened.
        ++chn;
        // Opens that succeeded. The difference of one below proves that the failed attempt left no
        // descriptor behind and that the retry opened just one.
        const auto opens_before = kalo_sim::counters(kVpc).opens - kalo_sim::counters(kVpc).open_failures;
        row.arm();
        EXPECT_EQ(create(chn), QO_ERR_VPC_SYS_NOT_READY);
        // A failed open must leave -1 in place, as that is what makes the next create try again.
        EXPECT_EQ(fd_of(chn), -1);
        EXPECT_EQ(state_of(chn), CHN_STATE_FREE);
        EXPECT_EQ(create(chn), 0u);
        EXPECT_GE(fd_of(chn), 0);
        const auto c = kalo_sim::counters(kVpc);
        EXPECT_EQ(c.opens - c.open_failures, opens_before + 1);
    }
    EXPECT_EQ(logged("open /dev/vpc err,error:Permission denied"), 1u);
    EXPECT_EQ(logged("get the vpc device path err"), 2u);
    EXPECT_EQ(logged("set vpc device name failed. Ret = -1"), 1u);
}

// ---- kernel id claims -------------------------------------------------------

TEST_F(VpcKernelClaim, EveryIdRefused) {
    // The search has to go on whatever the refusal says: an id already taken, a bare -1 or a code
    // from another module.
    const int answers[] = {static_cast<int>(QO_ERR_VPC_EXIST), -1, static_cast<int>(QO_ERR_SYS_ILLEGAL_PARAM)};
    for (const int answer : answers) {
        SCOPED_TRACE(answer);
        // The request log and the message log are cleared separately, so the counts below hold for
        // one answer at a time.
        kalo_sim::clear_log();
        kalo_platform::slog::clear();
        kalo_sim::vpc::refuse_all_claims(true);
        kalo_sim::vpc::set_refusal_answer(answer, answer == -1 ? EBUSY : 0);
        EXPECT_EQ(create(12), QO_ERR_VPC_NOT_PERM);
        const auto alloc = vpc_log(kAlloc);
        // One claim for the channel's own index, 12, and then 256 in rising order from 0. Id 12 is
        // therefore asked for twice.
        ASSERT_EQ(alloc.size(), 257u);
        EXPECT_EQ(u32_at(alloc[0].before, 0), 12u);
        for (uint32_t i = 0; i < 256; ++i) {
            EXPECT_EQ(u32_at(alloc[i + 1].before, 0), i);
        }
        EXPECT_EQ(alloc.size(), vpc_requests());  // no create, no give-back
        EXPECT_EQ(logged("vpc chnl is full"), 1u);
        EXPECT_EQ(logged("there is no free vpc channel."), 1u);
        EXPECT_EQ(state_of(12), CHN_STATE_FREE);
        kalo_sim::vpc::refuse_all_claims(false);
        // With the refusals lifted the same channel works again, so the failed search left no
        // trace in its entry.
        EXPECT_EQ(create(12), 0u);
        EXPECT_EQ(QoMpiVpcDestroyChn(12), 0u);
    }
}

// ---- destroy -----------------------------------------------------------------

TEST_F(VpcDestroy, NotCreatedSendsNothing) {
    EXPECT_EQ(QoMpiVpcDestroyChn(4), QO_ERR_VPC_UNEXIST);
    ASSERT_EQ(create(4), 0u);
    EXPECT_EQ(QoMpiVpcDestroyChn(4), 0u);
    kalo_sim::clear_log();
    EXPECT_EQ(QoMpiVpcDestroyChn(4), QO_ERR_VPC_UNEXIST);
    EXPECT_EQ(vpc_requests(), 0u);
    // Two messages, from the first and the last destroy: clear_log empties the request log but not
    // the messages.
    EXPECT_EQ(logged("device id 0, user chn id 4 doesn't exist"), 2u);
    EXPECT_EQ(g_chn_contex[4].chn_type, VPC_CHN_TYPE_NONE);
    EXPECT_FALSE(kalo_sim::vpc::binding(fd_of(4)).has_value());
    EXPECT_FALSE(kalo_sim::vpc::is_claimed(4));
}

TEST_F(VpcDestroy, SuccessLogsAndTimes) {
    enable_info();
    ASSERT_EQ(create(6), 0u);
    ASSERT_EQ(QoMpiVpcDestroyChn(6), 0u);
    EXPECT_EQ(logged("device id 0, user chn id 6, kernel chn id 6, destroy success", 1), 1u);
    EXPECT_EQ(logged("user chn id 6, destroy_chn_start = ", 1), 1u);
    EXPECT_EQ(state_of(6), CHN_STATE_FREE);
    // The stored kernel id is reset, so a stale number cannot be taken for a live channel.
    EXPECT_EQ(get_vpc_chn_manager(6)->kernel_chn_id, CHN_MGR_INVALID_KERNEL_ID);
    EXPECT_GE(fd_of(6), 0);  // the descriptor stays open for the index
}

// A refused destroy leaves the channel created (with chn_type already
// cleared); the user channel can be destroyed again later.
TEST_F(VpcDestroy, RefusedByTheDriver) {
    // On device 1 user channel 3 has index 513 + 3 = 516, which is where its state is read below.
    ASSERT_EQ(QoMpiSysSetDeviceId(1), 0u);
    enable_info();
    struct Row {
        int answer;
        uint32_t expect;
    };
    for (const Row row : {Row{static_cast<int>(QO_ERR_VPC_ILLEGAL_PARAM), QO_ERR_VPC_ILLEGAL_PARAM},
                          Row{-1, QO_ERR_VPC_SYS_NOT_READY}}) {
        SCOPED_TRACE(row.answer);
        ASSERT_EQ(create(3), 0u);
        kalo_platform::slog::clear();
        kalo_sim::script(kVpc, kDestroy, 1, row.answer);
        EXPECT_EQ(QoMpiVpcDestroyChn(3), row.expect);
        EXPECT_EQ(state_of(516), CHN_STATE_CREATED);
        // The type is cleared before the driver is asked and is not restored on refusal, while the
        // state does stay created.
        EXPECT_EQ(g_chn_contex[516].chn_type, VPC_CHN_TYPE_NONE);
        EXPECT_EQ(logged("destroy_chn_start = ", 1), 1u);
        // The scripted refusal covers one request, so this second attempt reaches the driver model
        // and succeeds, leaving channel 3 free for the next row.
        EXPECT_EQ(QoMpiVpcDestroyChn(3), 0u);
        EXPECT_EQ(state_of(516), CHN_STATE_FREE);
    }
}

// A destroy the driver carried out but answered -1 (an interrupted call):
// the retry hears that the channel does not exist, which frees the entry
// as a successful destroy would, so the number can be created again.
TEST_F(VpcDestroy, DriverNoLongerKnowsTheChannel) {
    ASSERT_EQ(create(3), 0u);
    // run_model lets the simulated driver carry out the destroy although the caller is told -1
    // with EINTR.
    kalo_sim::script(kVpc, kDestroy, 1, -1, EINTR, kalo_sim::Mode::run_model);
    EXPECT_EQ(QoMpiVpcDestroyChn(3), QO_ERR_VPC_SYS_NOT_READY);
    // From -1 the library cannot tell whether the channel is gone, so it keeps the entry created
    // and a second destroy stays possible.
    EXPECT_EQ(state_of(3), CHN_STATE_CREATED);
    kalo_platform::slog::clear();
    EXPECT_EQ(QoMpiVpcDestroyChn(3), QO_ERR_VPC_UNEXIST);
    EXPECT_EQ(logged("vpc chnl:3 has not been created"), 1u);
    EXPECT_EQ(logged("destroy success"), 0u);
    EXPECT_EQ(state_of(3), CHN_STATE_FREE);
    EXPECT_EQ(get_vpc_chn_manager(3)->kernel_chn_id, CHN_MGR_INVALID_KERNEL_ID);
    // Both destroys reached the driver: the second UNEXIST is the driver's answer, not the
    // library's own check of a free entry.
    EXPECT_EQ(kalo_sim::log_for(kVpc, kDestroy).size(), 2u);
    EXPECT_EQ(create(3), 0u);
    EXPECT_EQ(QoMpiVpcDestroyChn(3), 0u);
}

// The three buffers planted in a channel context, handed back so that a test can compare them and
// free them itself when the destroy leaves them alone.
struct Planted {
    void *middle = nullptr;
    void *gain = nullptr;
    void *stats = nullptr;
};

// Fills the context as if round view had been set up. roundview_set decides who owns the buffers
// afterwards: with 1 the destroy releases them, with 0 the caller has to.
Planted plant_roundview(uint32_t index, uint32_t roundview_set) {
    Planted p;
    // The middle picture comes from the driver library's allocator and the other two from
    // osal_malloc_. Each must go back through its own free function.
    EXPECT_EQ(drval_hal_mem_alloc(&p.middle, 4096, 0), 0);
    p.gain = osal_malloc_(64, "test");
    p.stats = osal_malloc_(64, "test");
    vpc_chn_context &ctx = g_chn_contex[index];
    ctx.roundview_set = roundview_set;
    ctx.middle_pic[0].addr = reinterpret_cast<uint64_t>(p.middle);
    ctx.gain_type = 1;
    ctx.gain_info = reinterpret_cast<uint64_t>(p.gain);
    ctx.statistical_info = reinterpret_cast<uint64_t>(p.stats);
    return p;
}

TEST_F(VpcDestroy, ReleasesRoundViewState) {
    ASSERT_EQ(create(8), 0u);
    plant_roundview(8, 1);
    const std::size_t frees = kalo_platform::hal::free_calls().size();
    ASSERT_EQ(QoMpiVpcDestroyChn(8), 0u);
    // One more driver library free, for the middle picture. The gain and statistics buffers come
    // from the other allocator and do not count here.
    EXPECT_EQ(kalo_platform::hal::free_calls().size(), frees + 1);
    const vpc_chn_context &ctx = g_chn_contex[8];
    EXPECT_EQ(ctx.roundview_set, 0u);
    EXPECT_EQ(ctx.middle_pic[0].addr, 0u);
    EXPECT_EQ(ctx.gain_info, 0u);
    EXPECT_EQ(ctx.statistical_info, 0u);
    EXPECT_EQ(ctx.gain_type, 1u);  // sizes and types stay
}

TEST_F(VpcDestroy, LeavesStateAloneWithoutRoundView) {
    ASSERT_EQ(create(8), 0u);
    // The buffers are real but the flag is 0, so the destroy must ignore the addresses, and the
    // test has to free all three at the end.
    const Planted p = plant_roundview(8, 0);
    ASSERT_EQ(QoMpiVpcDestroyChn(8), 0u);
    const vpc_chn_context &ctx = g_chn_contex[8];
    EXPECT_EQ(ctx.middle_pic[0].addr, reinterpret_cast<uint64_t>(p.middle));
    EXPECT_EQ(ctx.gain_info, reinterpret_cast<uint64_t>(p.gain));
    EXPECT_EQ(ctx.statistical_info, reinterpret_cast<uint64_t>(p.stats));
    EXPECT_EQ(drval_hal_mem_free(p.middle), 0);
    osal_free_(p.gain, "test");
    osal_free_(p.stats, "test");
}

TEST_F(VpcDestroy, WaitsForTheRoundViewMutex) {
    ASSERT_EQ(create(10), 0u);
    kalo_sim::clear_log();
    osal_mutex_t *m = get_vpc_roundview_mutex(10);
    // The test holds the channel's mutex, so the destroy started in the thread has to stop before
    // it sends its request.
    ASSERT_EQ(osal_mutex_lock(m), 0);
    // All ones marks a call that has not returned; a finished destroy would store 0 or an error
    // code.
    std::atomic<uint32_t> result{0xFFFFFFFFu};
    std::thread t([&] { result = QoMpiVpcDestroyChn(10); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // After 100 ms neither a request nor a result may have appeared. The mutex is thus taken
    // before the driver is told, which keeps the round view state in place while another caller
    // holds the lock.
    EXPECT_TRUE(vpc_log(kDestroy).empty());
    EXPECT_EQ(result.load(), 0xFFFFFFFFu);
    ASSERT_EQ(osal_mutex_unlock(m), 0);
    t.join();
    EXPECT_EQ(result.load(), 0u);
    EXPECT_EQ(vpc_log(kDestroy).size(), 1u);
}

}  // namespace
