// VENC channel layer against the simulated /dev/venc: numbering across
// devices, the lazy table and descriptors, both creates with the kernel-id
// search and their clean-up, destruction, reception, status and descriptors.
#include <fcntl.h>

#include <cerrno>
#include <cmath>
#include <unistd.h>

#include "venc_test_util.h"

namespace {

using namespace venc_test;

using VencChannels = VencTest;

// ---- numbering, lazy table and descriptors -------------------------------------------

TEST_F(VencChannels, RefusedBeforeTheNodeIsOpened) {
    // hal_answer is the result of the physical id lookup, so a row can fail either on the channel
    // number or on the device.
    struct Row {
        const char *name;
        uint32_t chn;
        int hal_answer;
        uint32_t expected;
        const char *record;
    };
    const Row rows[] = {
        {"chn 256", 256, 0, QO_ERR_VENC_INVALID_CHN_ID,
         "device:0 chn id 256 err,should in [0,256)"},
        {"chn 0xFFFFFFFF", 0xFFFFFFFFu, 0, QO_ERR_VENC_INVALID_CHN_ID, "err,should in [0,256)"},
        {"no physical id", 5, -1, QO_ERR_VENC_SYS_NOT_READY, "QO_MPI_SYS_GetPhyDeviceId ERROR. \n"},
    };
    for (const Row &r : rows) {
        hal::set_phy_dev(0, r.hal_answer, 0);
        slog::clear();
        EXPECT_EQ(create(r.chn), r.expected) << r.name;
        EXPECT_EQ(QoMpiVencDestroyChn(r.chn), r.expected) << r.name;
        EXPECT_TRUE(has_record(r.record)) << r.name << "\n" << kalo_test::dump_records();
        // Restores a working lookup for device 0, since the next row sets only what it needs
        // itself.
        hal::set_phy_dev(0, 0, 0);
    }
    // Create and destroy both refuse these rows before they touch the node, so neither an open nor
    // a request may be seen.
    EXPECT_EQ(opens(), 0u);
    EXPECT_TRUE(venc_log().empty());
}

// The descriptor belongs to the channel number, not to the created channel. Destroying 3 and
// creating it again keeps the same descriptor, while channel 4 gets one of its own.
TEST_F(VencChannels, NodeOpenedOncePerChannelAndKept) {
    EXPECT_EQ(QoMpiVencDestroyChn(3), QO_ERR_VENC_UNEXIST);  // opens, then not created
    EXPECT_EQ(opens(), 1u);
    const int fd = fd_of(3);
    EXPECT_GE(fd, 0);
    ASSERT_EQ(create(3), 0u);
    ASSERT_EQ(QoMpiVencDestroyChn(3), 0u);
    ASSERT_EQ(create(3), 0u);
    EXPECT_EQ(fd_of(3), fd);
    EXPECT_EQ(opens(), 1u);
    EXPECT_EQ(sim::counters(kNode).closes, 0u);
    EXPECT_EQ(sim::counters(kNode).open_flags.at(0) & O_ACCMODE, O_RDWR);
    ASSERT_EQ(create(4), 0u);
    EXPECT_EQ(opens(), 2u);
    EXPECT_NE(fd_of(4), fd);
    // Channels that were never named keep -1, up to the last entry of the table.
    for (uint32_t g : {0u, 5u, 511u}) {
        EXPECT_EQ(fd_of(g), -1) << g;
    }
}

TEST_F(VencChannels, OpenFailuresAreRetried) {
    struct Row {
        const char *name;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*arm)();
        const char *record;
    };
    const Row rows[] = {
        {"realpath", [] { sim::fail_realpath(kNode, 1, ENOENT); }, "get real path fail!\n"},
        {"open", [] { sim::set_open_fails(kNode, EACCES, 1); },
         "open /dev/venc fail, error:Permission denied\n"},
    };
    for (uint32_t i = 0; i < 2; ++i) {
        // Each row takes a fresh channel: one that was opened once keeps its descriptor and would
        // never reach the failing step again.
        const uint32_t chn = 10 + i;
        rows[i].arm();
        slog::clear();
        EXPECT_EQ(create(chn), QO_ERR_VENC_SYS_NOT_READY) << rows[i].name;
        EXPECT_TRUE(has_record(rows[i].record)) << rows[i].name;
        EXPECT_TRUE(has_record("mpi_venc_check_open, chn " + std::to_string(chn) + " open err!"))
            << rows[i].name;
        // The failed open must leave no trace, neither a descriptor nor a reserved entry. The
        // fault was armed for one call only, so the second create goes through.
        EXPECT_EQ(fd_of(chn), -1);
        EXPECT_EQ(state_of(chn), 0u);
        EXPECT_EQ(create(chn), 0u) << rows[i].name;
        EXPECT_GE(fd_of(chn), 0);
    }
}

TEST_F(VencChannels, RecordsCarryTheVencTag) {
    EXPECT_EQ(QoMpiVencDestroyChn(9), QO_ERR_VENC_UNEXIST);
    // The stored code 0xa0088005 is QO_ERR_VENC_UNEXIST in hex. The record names the function, the
    // process, the device and the caller's channel number.
    const auto recs = kalo_test::records_matching("user chn id 9 is unexist\n");
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].level, 3);
    EXPECT_EQ(recs[0].module, 6);
    EXPECT_NE(recs[0].text.find("[QoKalo][A631] [Venc]:qo_mpi_venc_destroy_chn_ [Line]:"),
              std::string::npos)
        << recs[0].text;
    EXPECT_NE(recs[0].text.find("Error 0xa0088005: pid " + std::to_string(getpid()) +
                                ", device id 0, user chn id 9"),
              std::string::npos)
        << recs[0].text;
}

// ---- plain create ---------------------------------------------------------------------

TEST_F(VencChannels, PlainCreateOnDevice1) {
    // Logical device 0 now stands for physical device 1. Each device has 256 channels, so the
    // caller's channel 5 is entry 256 + 5 = 261.
    hal::set_phy_dev(0, 0, 1);
    const qo_venc_chn_attr a = attr_of(QO_PT_H265);
    ASSERT_EQ(QoMpiVencCreateChn(5, &a), 0u);
    const auto creates = requests(req::kCreate);
    ASSERT_EQ(creates.size(), 1u);
    const auto &rec = creates[0].before;
    // The request is read by byte offset, which pins the layout shared with the driver, not just
    // the field values.
    EXPECT_EQ(u64(rec, 0x00), addr(&a));
    EXPECT_EQ(u64(rec, 0x08), 0u);
    EXPECT_EQ(u32(rec, 0x10), 0u);
    // 0x14 holds the kernel id asked for and 0x18 the number the caller used; they differ on any
    // device but the first.
    EXPECT_EQ(u32(rec, 0x14), 261u);
    EXPECT_EQ(u32(rec, 0x18), 5u);
    EXPECT_EQ(u32(rec, 0x1c), 0u);  // logical device id
    ASSERT_EQ(creates[0].attachments.size(), 1u);
    // The record carries only the address of the attributes; the attachment holds the bytes found
    // there when the request was made.
    EXPECT_EQ(creates[0].attachments[0].bytes, bytes_of(a));
    EXPECT_EQ(state_of(261), 2u);
    EXPECT_EQ(kid_of_entry(261), 261u);
    // Channel 5 of device 0 is a different entry and must not be touched.
    EXPECT_EQ(state_of(5), 0u);

    // What the driver describes as the buffers of 261 has to end up in the entry: physical
    // address, user address and size for each of the three, and the payload type.
    const vsim::BufInfo b = vsim::default_buf_info(261, QO_PT_H265);
    const venc_chn_ctx &c = g_mpi_venc_chn[261];
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(c.buf_phys_addr[i], b.phys[i]);
        EXPECT_EQ(c.buf_user_addr[i], b.user[i]);
        EXPECT_EQ(c.buf_size[i], b.size[i]);
    }
    EXPECT_EQ(c.payload_type, uint32_t{QO_PT_H265});
    EXPECT_EQ(c.is_zero_copy, 0u);
    EXPECT_EQ(count(req::kGetBufInfo), 1u);

    const auto ok = kalo_test::records_matching("create success, create_start ");
    ASSERT_EQ(ok.size(), 1u);
    EXPECT_EQ(ok[0].level, 1);
    // Unlike the error record above, the success record has no module tag, and its level is 1, not
    // 3.
    EXPECT_EQ(ok[0].text.find("[Venc]"), std::string::npos);
    EXPECT_NE(ok[0].text.find("device id 1, user chn id 5, kernel chn id 261, create success"),
              std::string::npos)
        << ok[0].text;
}

TEST_F(VencChannels, KernelIdSearchTriesTheDeviceInOrder) {
    hal::set_phy_dev(0, 0, 1);
    // The channel's own id is taken, and so are the first three of device 1.
    for (uint32_t kid : {261u, 256u, 257u, 258u}) {
        vsim::occupy_kid(kid);
    }
    ASSERT_EQ(create(5), 0u);
    const auto creates = requests(req::kCreate);
    ASSERT_EQ(creates.size(), 5u);
    // The search starts with the id equal to the global number and then goes through the device
    // from its first id, 256. It ends at 259, the first free one.
    const uint32_t tried[] = {261, 256, 257, 258, 259};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(u32(creates[i].before, 0x14), tried[i]) << i;
        EXPECT_EQ(u32(creates[i].before, 0x18), 5u) << i;
        EXPECT_EQ(creates[i].answer, i < 4 ? vsim::kExist : 0) << i;
    }
    // The entry keeps its place at 261 and only remembers kernel id 259, so a global number must
    // not be used where a kernel id is needed.
    EXPECT_EQ(kid_of_entry(261), 259u);
    EXPECT_EQ(vsim::kid_of(fd_of(261)), 259);
}

// All 256 ids of device 0 are taken. The create asks for 7 first and then for 0 to 255, with 7
// tried again on the way, which makes 257 requests before it gives up.
TEST_F(VencChannels, EveryKernelIdTaken) {
    for (uint32_t kid = 0; kid < 256; ++kid) {
        vsim::occupy_kid(kid);
    }
    EXPECT_EQ(create(7), QO_ERR_VENC_NOT_PERM);
    EXPECT_EQ(count(req::kCreate), 257u);
    // The buffers are asked for only after a kernel channel exists.
    EXPECT_EQ(count(req::kGetBufInfo), 0u);
    EXPECT_TRUE(has_record("Error 0xa0088009: venc chnl is full"));
    EXPECT_TRUE(has_record("user chn id 7, venc create chn fail"));
    EXPECT_EQ(state_of(7), 0u);
    EXPECT_EQ(kid_of_entry(7), CHN_MGR_INVALID_KERNEL_ID);
}

TEST_F(VencChannels, FailedCreateFreesTheEntry) {
    struct Row {
        const char *name;
        uint32_t request;
        int answer;
        uint32_t expected;
        // How many destroy requests the clean-up sends: none when the create itself failed, one
        // when the kernel channel already existed and only the buffer request failed.
        std::size_t destroys;
        const char *record;
    };
    // An answer is passed on only if it is a VENC code. Both -1 and 0xA0058003, which carries
    // another module's number, turn into SYS_NOT_READY.
    const Row rows[] = {
        {"create -1", req::kCreate, -1, QO_ERR_VENC_SYS_NOT_READY, 0, "create chnl failed!\n"},
        {"create foreign code", req::kCreate, code(0xA0058003u), QO_ERR_VENC_SYS_NOT_READY, 0,
         "create chnl failed!\n"},
        {"create own code", req::kCreate, code(QO_ERR_VENC_ILLEGAL_PARAM),
         QO_ERR_VENC_ILLEGAL_PARAM, 0, "create chnl failed!\n"},
        {"buffer info -1", req::kGetBufInfo, -1, QO_ERR_VENC_SYS_NOT_READY, 1, nullptr},
        {"buffer info own code", req::kGetBufInfo, code(QO_ERR_VENC_NOT_PERM), QO_ERR_VENC_NOT_PERM,
         1, nullptr},
    };
    // A new channel for each row, because the closing create of a row leaves its channel in use.
    uint32_t chn = 20;
    for (const Row &r : rows) {
        sim::clear_log();
        slog::clear();
        script(r.request, r.answer);
        EXPECT_EQ(create(chn), r.expected) << r.name;
        EXPECT_EQ(count(req::kDestroy), r.destroys) << r.name;
        if (r.record != nullptr) {
            EXPECT_TRUE(has_record(r.record)) << r.name;
        }
        EXPECT_EQ(state_of(chn), 0u) << r.name;
        EXPECT_EQ(kid_of_entry(chn), CHN_MGR_INVALID_KERNEL_ID) << r.name;
        // The kernel channel made before a failed buffer request is gone.
        EXPECT_EQ(vsim::kid_of(fd_of(chn)), -1) << r.name;
        // The real proof that the entry was freed: the same number can be created straight away.
        EXPECT_EQ(create(chn), 0u) << r.name;
        ++chn;
    }
}

// The entry itself knows that the channel exists, so the second create is refused without asking
// the driver, and the existing channel stays created.
TEST_F(VencChannels, CreateTwiceIsRefusedWithoutRequest) {
    ASSERT_EQ(create(5), 0u);
    sim::clear_log();
    EXPECT_EQ(create(5), QO_ERR_VENC_EXIST);
    EXPECT_TRUE(venc_log().empty());
    EXPECT_TRUE(has_record("Error 0xa0088004: pid " + std::to_string(getpid()) +
                           ", device id 0, user chn id 5 is exist\n"));
    EXPECT_EQ(state_of(5), 2u);
}

TEST_F(VencChannels, NullAttributeOpensButSendsNothing) {
    EXPECT_EQ(QoMpiVencCreateChn(5, nullptr), QO_ERR_VENC_NULL_PTR);
    // The node is opened before the attributes are looked at, so a null pointer still costs one
    // open. The extended create checks its pointers first and opens nothing.
    EXPECT_EQ(opens(), 1u);
    EXPECT_TRUE(venc_log().empty());
    EXPECT_TRUE(has_record("Error 0xa0088006: NULL pointer detected\n"));
    EXPECT_EQ(state_of(5), 0u);
}

// ---- extended create --------------------------------------------------------------------

TEST_F(VencChannels, ZclModePicksTheFirstFreeChannel) {
    // Fills channels 0 to 3 so that the first free one is 4.
    for (uint32_t chn = 0; chn < 4; ++chn) {
        ASSERT_EQ(create(chn), 0u);
    }
    sim::clear_log();
    const qo_venc_chn_attr a = attr_of(QO_PT_H264);
    const qo_venc_ex_param p = ex_param("zcl");
    // In this mode the incoming number is ignored and only overwritten, so 77 must be gone after
    // the call.
    uint32_t chn = 77;
    ASSERT_EQ(QoMpiVencCreateChnEx(&a, &p, &chn), 0u);
    EXPECT_EQ(chn, 4u);
    EXPECT_EQ(state_of(4), 2u);
    const auto creates = requests(req::kCreate);
    ASSERT_EQ(creates.size(), 1u);
    const auto &rec = creates[0].before;
    EXPECT_EQ(u64(rec, 0x00), addr(&a));
    EXPECT_EQ(u64(rec, 0x08), addr(&p));
    // The extended create puts the process id here, where the plain create leaves 0.
    EXPECT_EQ(u32(rec, 0x10), static_cast<uint32_t>(getpid()));
    EXPECT_EQ(u32(rec, 0x14), 4u);
    EXPECT_EQ(u32(rec, 0x18), 4u);
    const auto ex = vsim::channel(fd_of(4)).ex_param;
    ASSERT_TRUE(ex.has_value());
    // The driver must have received the extended parameters whole, not just their address.
    EXPECT_EQ(std::vector<uint8_t>(ex->begin(), ex->end()), bytes_of(p));
    EXPECT_TRUE(has_record("Venc create channel for zcl mode start 1"));
    EXPECT_TRUE(has_record("Venc create channel for ex mode end"));
    EXPECT_TRUE(has_record("user chn id 4, kernel chn id 4, create success\n"));

    hal::set_phy_dev(0, 0, 1);
    ASSERT_EQ(create(0), 0u);  // global 256
    chn = 0;
    ASSERT_EQ(QoMpiVencCreateChnEx(&a, &p, &chn), 0u);
    // The number handed back counts within the device. Entry 256 is taken, so 257 is picked and
    // the caller gets 257 - 256 = 1.
    EXPECT_EQ(chn, 1u);
    EXPECT_EQ(state_of(257), 2u);
}

// In host mode the number passed in is the one used: 7 is created as 7, and a second attempt fails
// instead of moving on to a free channel.
TEST_F(VencChannels, HostModeUsesTheCallersNumber) {
    const qo_venc_chn_attr a = attr_of(QO_PT_H264);
    const qo_venc_ex_param host = ex_param("HOSTMPI");
    uint32_t chn = 7;
    ASSERT_EQ(QoMpiVencCreateChnEx(&a, &host, &chn), 0u);
    EXPECT_EQ(chn, 7u);
    EXPECT_EQ(state_of(7), 2u);
    EXPECT_TRUE(has_record("Venc create channel for host qompi mode"));

    chn = 7;
    slog::clear();
    EXPECT_EQ(QoMpiVencCreateChnEx(&a, &host, &chn), QO_ERR_VENC_EXIST);
    EXPECT_TRUE(has_record("user chn id 7 is exist\n"));
    EXPECT_TRUE(has_record("get chn id error, error code 0xa0088004 \n"));
    EXPECT_EQ(chn, 7u);

    chn = 300;
    EXPECT_EQ(QoMpiVencCreateChnEx(&a, &host, &chn), QO_ERR_VENC_INVALID_CHN_ID);
    // The call fails, yet it still writes the number back, reduced to its place within a device:
    // 300 - 256 = 44.
    EXPECT_EQ(chn, 44u);

    // Anything but the exact text is the zcl mode.
    for (const char *mode : {"HOSTMPIX", "hostmpi", "HOSTMP", ""}) {
        const qo_venc_ex_param p = ex_param(mode);
        // 100 is free, so host mode would have kept it. A number below 10 shows that the mode
        // searched from the bottom instead.
        chn = 100;
        ASSERT_EQ(QoMpiVencCreateChnEx(&a, &p, &chn), 0u) << mode;
        EXPECT_NE(chn, 100u) << mode;
        EXPECT_LT(chn, 10u) << mode;
    }
}

TEST_F(VencChannels, ExtendedCreateNullArguments) {
    const qo_venc_chn_attr a = attr_of(QO_PT_H264);
    const qo_venc_ex_param p = ex_param("HOSTMPI");
    // A missing place for the result is answered with a bare 0xFFFFFFFF, not with a VENC code,
    // unlike the other two null pointers.
    EXPECT_EQ(QoMpiVencCreateChnEx(&a, &p, nullptr), 0xFFFFFFFFu);
    const auto recs = kalo_test::records_matching("pVeChn is null\n");
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_NE(recs[0].text.find("[mpi_venc.cpp:"), std::string::npos) << recs[0].text;
    EXPECT_NE(recs[0].text.find("[Venc]:QoMpiVencCreateChnEx "), std::string::npos) << recs[0].text;
    uint32_t chn = 3;
    EXPECT_EQ(QoMpiVencCreateChnEx(nullptr, &p, &chn), QO_ERR_VENC_NULL_PTR);
    EXPECT_EQ(QoMpiVencCreateChnEx(&a, nullptr, &chn), QO_ERR_VENC_NULL_PTR);
    EXPECT_EQ(chn, 3u);
    // All three refusals come before the open, and the caller's number is left at 3.
    EXPECT_EQ(opens(), 0u);
}

TEST_F(VencChannels, ExtendedCreateFailureFreesThePickedEntry) {
    const qo_venc_chn_attr a = attr_of(QO_PT_H264);
    const qo_venc_ex_param p = ex_param("zcl");
    // Fails at the open, after entry 0 has been picked. The picked number is already written to
    // chn, but the entry has to be free again.
    sim::set_open_fails(kNode, EACCES, 1);
    uint32_t chn = 9;
    EXPECT_EQ(QoMpiVencCreateChnEx(&a, &p, &chn), QO_ERR_VENC_SYS_NOT_READY);
    EXPECT_EQ(chn, 0u);
    EXPECT_EQ(state_of(0), 0u);
    EXPECT_TRUE(has_record("get chn id error, error code 0xa0088010 \n"));

    // The same clean-up one step later: the node is open now, and the driver refuses the create.
    script(req::kCreate, -1);
    chn = 9;
    EXPECT_EQ(QoMpiVencCreateChnEx(&a, &p, &chn), QO_ERR_VENC_SYS_NOT_READY);
    EXPECT_EQ(chn, 0u);
    EXPECT_EQ(state_of(0), 0u);
    EXPECT_EQ(kid_of_entry(0), CHN_MGR_INVALID_KERNEL_ID);
    EXPECT_TRUE(has_record("venc create chn ex fail"));
    EXPECT_TRUE(has_record("venc create unused chn error, error code 0xa0088010 \n"));
    // Getting 0 once more shows that neither failure left the entry reserved; otherwise the search
    // would have moved on to 1.
    ASSERT_EQ(QoMpiVencCreateChnEx(&a, &p, &chn), 0u);
    EXPECT_EQ(chn, 0u);
}

// ---- destruction and descriptors ----------------------------------------------------------

TEST_F(VencChannels, DestroyClearsBuffersAndFreesTheEntry) {
    ASSERT_EQ(create(6), 0u);
    const uint64_t user0 = g_mpi_venc_chn[6].buf_user_addr[0];
    const int fd = fd_of(6);
    EXPECT_EQ(QoMpiVencGetFd(6), static_cast<uint32_t>(fd));
    sim::clear_log();
    ASSERT_EQ(QoMpiVencDestroyChn(6), 0u);
    const auto d = requests(req::kDestroy);
    ASSERT_EQ(d.size(), 1u);
    // The request needs no argument because the descriptor already tells the driver which channel
    // is meant.
    EXPECT_EQ(d[0].arg, 0u);
    EXPECT_EQ(d[0].fd, fd);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(g_mpi_venc_chn[6].buf_phys_addr[i], 0u);
        EXPECT_EQ(g_mpi_venc_chn[6].buf_size[i], 0u);
    }
    // Only the physical addresses and the sizes are cleared. The user address keeps its old value,
    // so it says nothing about whether the channel exists.
    EXPECT_EQ(g_mpi_venc_chn[6].buf_user_addr[0], user0);
    EXPECT_EQ(state_of(6), 0u);
    EXPECT_EQ(kid_of_entry(6), CHN_MGR_INVALID_KERNEL_ID);
    EXPECT_TRUE(has_record("user chn id 6, destroy success, destroy_start "));

    sim::clear_log();
    EXPECT_EQ(QoMpiVencDestroyChn(6), QO_ERR_VENC_UNEXIST);
    // The descriptor and the error code share one return value, so a caller has to compare it with
    // the error codes before using it.
    EXPECT_EQ(QoMpiVencGetFd(6), QO_ERR_VENC_UNEXIST);
    EXPECT_TRUE(venc_log().empty());
    // Closing is not supported: the call logs that, answers 0 and leaves the descriptor open,
    // which is why the next create finds the same one.
    EXPECT_EQ(QoMpiVencCloseFd(6), 0u);
    EXPECT_TRUE(has_record("qo_mpi_venc_close_fd is unsupport\n"));
    EXPECT_TRUE(sim::is_sim_fd(fd));
    ASSERT_EQ(create(6), 0u);
    EXPECT_EQ(QoMpiVencGetFd(6), static_cast<uint32_t>(fd));
}

TEST_F(VencChannels, RefusedDestroyKeepsTheChannel) {
    ASSERT_EQ(create(6), 0u);
    script(req::kDestroy, 22);
    // A refused destroy must change nothing. The entry stays created with its buffers, so the
    // caller can simply try again, as the last line does.
    EXPECT_EQ(QoMpiVencDestroyChn(6), QO_ERR_VENC_SYS_NOT_READY);
    EXPECT_EQ(state_of(6), 2u);
    EXPECT_NE(g_mpi_venc_chn[6].buf_size[0], 0u);
    EXPECT_EQ(QoMpiVencDestroyChn(6), 0u);
}

// A destroy the driver carried out but answered -1: the retry hears that
// the channel does not exist, which frees the entry as a successful destroy
// would (buffers cleared), so the number can be created again.
TEST_F(VencChannels, DestroyOfAChannelTheDriverNoLongerKnows) {
    ASSERT_EQ(create(6), 0u);
    // Unlike the usual scripted answer, this mode lets the simulated driver carry out the destroy
    // and replaces only the result. Driver and entry now disagree about channel 6.
    sim::script(kNode, req::kDestroy, 1, -1, EINTR, sim::Mode::run_model);
    EXPECT_EQ(QoMpiVencDestroyChn(6), QO_ERR_VENC_SYS_NOT_READY);
    EXPECT_EQ(state_of(6), 2u);
    slog::clear();
    EXPECT_EQ(QoMpiVencDestroyChn(6), QO_ERR_VENC_UNEXIST);
    EXPECT_EQ(logged_by("venc chnl:6 has not been created\n"), "qo_mpi_venc_destroy_chn_");
    // The entry is freed, but the call still reports UNEXIST, so it must not log a success.
    EXPECT_FALSE(has_record("destroy success"));
    EXPECT_EQ(state_of(6), 0u);
    EXPECT_EQ(kid_of_entry(6), CHN_MGR_INVALID_KERNEL_ID);
    EXPECT_EQ(g_mpi_venc_chn[6].buf_size[0], 0u);
    EXPECT_EQ(g_mpi_venc_chn[6].buf_phys_addr[0], 0u);
    EXPECT_EQ(create(6), 0u);
}

TEST_F(VencChannels, ZeroCopyFlagIsRewrittenAtEachCreation) {
    // The buffer description is prepared before the create, because the create is what reads it
    // and stores the zero-copy flag.
    zero_copy_on(8);
    ASSERT_EQ(create(8, QO_PT_JPEG), 0u);
    EXPECT_EQ(g_mpi_venc_chn[8].is_zero_copy, 1u);
    EXPECT_EQ(g_mpi_venc_chn[8].payload_type, uint32_t{QO_PT_JPEG});
    ASSERT_EQ(QoMpiVencDestroyChn(8), 0u);
    // Gives the same channel number a description without zero copy. The flag left by the JPEG
    // channel must fall back to 0 and not carry over.
    vsim::set_buf_info(8, vsim::default_buf_info(8, QO_PT_H264));
    ASSERT_EQ(create(8), 0u);
    EXPECT_EQ(g_mpi_venc_chn[8].is_zero_copy, 0u);
    EXPECT_EQ(g_mpi_venc_chn[8].payload_type, uint32_t{QO_PT_H264});
}

// ---- reception and status ----------------------------------------------------------------

TEST_F(VencChannels, StartAndStopReception) {
    const qo_venc_recv_param p{0xCAFE};
    EXPECT_EQ(QoMpiVencStartRecvFrame(2, &p), QO_ERR_VENC_UNEXIST);
    EXPECT_EQ(QoMpiVencStopRecvFrame(2), QO_ERR_VENC_UNEXIST);
    EXPECT_TRUE(venc_log().empty());
    ASSERT_EQ(create(2), 0u);
    EXPECT_EQ(QoMpiVencStartRecvFrame(2, nullptr), QO_ERR_VENC_NULL_PTR);
    // The null pointer is caught on a created channel, so it is this check and not UNEXIST that
    // keeps the request back.
    EXPECT_EQ(count(req::kStartRecv), 0u);
    slog::clear();
    ASSERT_EQ(QoMpiVencStartRecvFrame(2, &p), 0u);
    const auto start = requests(req::kStartRecv);
    ASSERT_EQ(start.size(), 1u);
    // The caller's own pointer goes to the driver without an intermediate copy.
    EXPECT_EQ(start[0].arg, addr(&p));
    EXPECT_EQ(vsim::channel(fd_of(2)).recv_param, 0xCAFEu);
    EXPECT_TRUE(vsim::channel(fd_of(2)).started);
    EXPECT_TRUE(has_record("chn id 2, start_recv_frame_start "));
    ASSERT_EQ(QoMpiVencStopRecvFrame(2), 0u);
    EXPECT_EQ(requests(req::kStopRecv).at(0).arg, 0u);
    EXPECT_FALSE(vsim::channel(fd_of(2)).started);
    EXPECT_TRUE(has_record("chn id 2, stop_recv_frame_start "));
    script(req::kStopRecv, -1);
    EXPECT_EQ(QoMpiVencStopRecvFrame(2), QO_ERR_VENC_SYS_NOT_READY);
}

TEST_F(VencChannels, QueryStatusCopiesAndComputesThePsnr) {
    ASSERT_EQ(create(1, QO_PT_H264), 0u);
    std::array<uint8_t, 96> st{};
    for (std::size_t i = 0; i < st.size(); ++i) {
        // Each byte holds its offset plus one, so a block copied from the wrong place is noticed.
        st[i] = static_cast<uint8_t>(i + 1);
    }
    struct Row {
        uint32_t num;
        uint32_t den;
        double psnr;
    };
    // A numerator of 0 gives 0.0 and a denominator of 0 gives 99.9, which keeps the division and
    // the logarithm away from zero. With 1 over 1 the result is about 49.89.
    const Row rows[] = {{0, 7, 0.0}, {5, 0, 99.9}, {1, 1, 10 * std::log10(97538.0)}};
    for (const Row &r : rows) {
        // In the driver's record the denominator, at 0x50, comes before the numerator, at 0x54.
        std::memcpy(st.data() + 0x50, &r.den, 4);
        std::memcpy(st.data() + 0x54, &r.num, 4);
        vsim::set_status(fd_of(1), st);
        qo_venc_chn_status out;
        // Filling with 0xEE reveals which bytes the call writes: the four at 0x1c must still hold
        // it afterwards.
        std::memset(&out, 0xEE, sizeof(out));
        ASSERT_EQ(QoMpiVencQueryStatus(1, &out), 0u);
        const std::vector<uint8_t> b = bytes_of(out);
        EXPECT_TRUE(std::equal(b.begin(), b.begin() + 0x1c, st.begin()));
        EXPECT_EQ(std::vector<uint8_t>(b.begin() + 0x1c, b.begin() + 0x20),
                  std::vector<uint8_t>(4, 0xEE));
        // The two layouts drift apart after the first 0x1c bytes. The driver's bytes 0x28 to 0x4f
        // belong at 0x20 to 0x47 of the caller's record, 8 lower.
        EXPECT_TRUE(std::equal(b.begin() + 0x20, b.begin() + 0x48, st.begin() + 0x28));
        EXPECT_EQ(out.psnr_den, r.den);
        EXPECT_EQ(out.psnr_num, r.num);
        EXPECT_NEAR(out.psnr, r.psnr, 1e-9) << r.num << "/" << r.den;
    }
    qo_venc_chn_status out;
    std::memset(&out, 0xEE, sizeof(out));
    const std::vector<uint8_t> before = bytes_of(out);
    script(req::kQueryStatus, code(QO_ERR_VENC_UNEXIST));
    EXPECT_EQ(QoMpiVencQueryStatus(1, &out), QO_ERR_VENC_UNEXIST);
    // When the driver refuses, the caller's record must not be half written, so it is compared as
    // a whole.
    EXPECT_EQ(bytes_of(out), before);
    EXPECT_TRUE(has_record("device id 0, user chn id 1 venc query status failed!\n"));
    // The driver answers this time, but the first copy into the caller's record fails, which is
    // reported as an internal error.
    c_sec::fail_nth(c_sec::Fn::memcpy_s, 1, -1);
    EXPECT_EQ(QoMpiVencQueryStatus(1, &out), QO_ERR_VENC_INTERNAL);
    EXPECT_EQ(QoMpiVencQueryStatus(1, nullptr), QO_ERR_VENC_NULL_PTR);
}

// ---- table initialisation ------------------------------------------------------------------

TEST_F(VencChannels, FailedTableInitIsRetried) {
    // The 300th of the 512 entry mutexes cannot be created.
    sim::fail_nth_alloc(300, "osal_mutex_init");
    // The create meets the failure because it is the first call that needs the table. It stops
    // there, before any open.
    EXPECT_EQ(create(1), QO_ERR_VENC_SYS_NOT_READY);
    EXPECT_TRUE(has_record("mpi venc init failed in line.\n"));
    EXPECT_TRUE(has_record("Error 0xa0088010: sys is not ready.\n"));
    EXPECT_EQ(opens(), 0u);
    // The mutexes made before the failing one must be gone too. An entry that kept its mutex would
    // make the table look partly initialised to the next attempt.
    for (uint32_t g = 0; g < 512; ++g) {
        ASSERT_EQ(g_mpi_venc_chn[g].mutex.mutex, nullptr) << g;
    }
    // The failure is not remembered: a direct initialisation succeeds, and the create after it
    // works on the full table.
    EXPECT_EQ(mpi_venc_init(), 0u);
    EXPECT_EQ(create(1), 0u);
    for (uint32_t g = 0; g < 512; ++g) {
        ASSERT_NE(g_mpi_venc_chn[g].mutex.mutex, nullptr) << g;
    }
}

TEST_F(VencChannels, NormaliserAndCloseHelpers) {
    struct Row {
        uint32_t in;
        uint32_t out;
    };
    // Values that start with 0xA0088 pass unchanged, even 0xA0088FFF, and 0 stays success.
    // Anything else, such as 0xA0078004 from another module or a plain 22, becomes 0xA0088010.
    const Row rows[] = {{0, 0},
                        {0xA0088004u, 0xA0088004u},
                        {0xA0088FFFu, 0xA0088FFFu},
                        {0xA0078004u, 0xA0088010u},
                        {0xFFFFFFFFu, 0xA0088010u},
                        {22, 0xA0088010u}};
    for (const Row &r : rows) {
        uint32_t v = r.in;
        // The result is both returned and stored through the pointer, so both are compared. A null
        // pointer gives 0.
        EXPECT_EQ(check_venc_return_value_and_update(&v), r.out) << std::hex << r.in;
        EXPECT_EQ(v, r.out) << std::hex << r.in;
    }
    EXPECT_EQ(check_venc_return_value_and_update(nullptr), 0u);
    EXPECT_EQ(qo_mpi_venc_set_chn_state_and_kernel_chn_id(7, 1, 9), 0u);
    EXPECT_EQ(state_of(7), 1u);
    EXPECT_EQ(kid_of_entry(7), 9u);
    // The table has 512 entries, so 512 is the first number outside it and is refused.
    EXPECT_EQ(qo_mpi_venc_set_chn_state_and_kernel_chn_id(512, 1, 9), 0xFFFFFFFFu);
    // Puts entry 7 back to free without a kernel id, undoing the reservation made by hand above.
    EXPECT_EQ(qo_mpi_venc_set_chn_state_and_kernel_chn_id(7, 0, 0xFFFFFFFFu), 0u);
    EXPECT_EQ(mpi_venc_check_close(3), 0u);
}

}  // namespace
