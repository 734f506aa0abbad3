// VDEC channel layer against the simulated /dev/vdec: creation in its three
// forms with the kernel-id search, clean-up after each failure, destruction,
// the simple requests, the lazy open and the answer normaliser.
#include <fcntl.h>

#include <cerrno>
#include <future>
#include <thread>

#include "vdec_test_util.h"

namespace {

using namespace vdec_test;

using Channels = VdecTest;

// ---- ranges, identity, lazy open ----------------------------------------------

TEST_F(Channels, RefusedBeforeAnyOpen) {
    // hal_answer is the HAL call's own result and hal_phy the physical id it reports, so the table
    // can tell a failing call from a successful one that names an unusable device.
    struct Row {
        const char *name;
        uint32_t chn;
        int hal_answer;
        uint32_t hal_phy;
        uint32_t expected;
        const char *record;
    };
    const Row rows[] = {
        {"chn 256", 256, 0, 0, QO_ERR_VDEC_INVALID_CHN_ID, "Chn id = 256 isn't in the range of [0, 255]!"},
        {"physical id 2", 5, 0, 2, QO_ERR_VDEC_SYS_NOT_READY, "QO_MPI_SYS_GetPhyDeviceId ERROR"},
        {"HAL fails", 5, -1, 0, QO_ERR_VDEC_SYS_NOT_READY, "QO_MPI_SYS_GetPhyDeviceId ERROR"},
    };
    for (const Row &r : rows) {
        hal::set_phy_dev(0, r.hal_answer, r.hal_phy);
        slog::clear();
        EXPECT_EQ(create(r.chn), r.expected) << r.name;
        EXPECT_EQ(opens(), 0u) << r.name;
        EXPECT_TRUE(has_record(r.record)) << r.name;
        // Restores a working mapping to physical device 0, so that one row's failure cannot leak
        // into the next.
        hal::set_phy_dev(0, 0, 0);
    }
    EXPECT_TRUE(vdec_log().empty());
}

TEST_F(Channels, NullAttrOpensButSendsNothing) {
    EXPECT_EQ(QoMpiVdecCreateChn(5, nullptr), QO_ERR_VDEC_NULL_PTR);
    // The descriptor is opened before the attribute pointer is checked, which is why a null
    // attribute still costs one open.
    EXPECT_EQ(opens(), 1u);
    EXPECT_TRUE(vdec_log().empty());
    EXPECT_TRUE(has_record("Pointer is NULL!"));
    expect_free(5);
}

TEST_F(Channels, OpenFailuresAreRetried) {
    struct Row {
        const char *name;
        void (*arm)();
        const char *record;
    };
    const Row rows[] = {
        {"realpath", [] { sim::fail_realpath(kNode, 1, ENOENT); }, "get real path fail \n"},
        {"open", [] { sim::set_open_fails(kNode, EACCES, 1); }, "open /dev/vdec fail, error:Permission denied\n"},
    };
    for (uint32_t i = 0; i < 2; ++i) {
        const Row &r = rows[i];
        // Each row uses a channel of its own, because the retry leaves the channel created with
        // its descriptor open.
        const uint32_t chn = 10 + i;
        r.arm();
        slog::clear();
        const uint64_t before = opens();
        EXPECT_EQ(create(chn), QO_ERR_VDEC_INTERNAL) << r.name;
        EXPECT_TRUE(has_record(r.record)) << r.name;
        EXPECT_TRUE(has_record("Error 0xa0058015: open vdec err\n")) << r.name;
        // The slot must stay at -1 after a failure; that is what makes the next create try the
        // open again.
        EXPECT_EQ(g_vdec_fd[chn], -1) << r.name;
        EXPECT_EQ(create(chn), 0u) << r.name;
        // The failing realpath stops the first attempt before open, so only the retry counts. A
        // refused open is itself counted, which makes two.
        EXPECT_EQ(opens() - before, i == 0 ? 1u : 2u) << r.name;
        EXPECT_GE(g_vdec_fd[chn], 0) << r.name;
    }
}

TEST_F(Channels, FormattingFailureReleasesModuleMutex) {
    for (auto fn : {c_sec::Fn::memset_s, c_sec::Fn::snprintf_s}) {
        const bool memset = fn == c_sec::Fn::memset_s;
        const uint32_t chn = memset ? 20 : 21;
        const uint64_t before = opens();
        // Both functions run before the open, so a failure in either leaves the open count
        // unchanged.
        c_sec::fail_nth(fn, 1, -1);
        slog::clear();
        EXPECT_EQ(create(chn), QO_ERR_VDEC_INTERNAL);
        EXPECT_TRUE(has_record(memset ? "memset_s fail, ret = -1 \n" : "snprintf_s fail, ret = -1 \n"));
        EXPECT_EQ(opens(), before);
        // The retry runs on another thread with a one-second limit: if the failed call had kept
        // the mutex, this create would hang rather than return.
        auto other = std::async(std::launch::async, [chn] { return create(chn); });
        ASSERT_EQ(other.wait_for(std::chrono::seconds(1)), std::future_status::ready);
        EXPECT_EQ(other.get(), 0u);
        EXPECT_EQ(opens(), before + 1);
    }
}

TEST_F(Channels, CopyFailureNeverReserves) {
    // The first memcpy_s fails before any create request goes out, so neither the driver nor the
    // channel table may show a trace of channel 5.
    c_sec::fail_nth(c_sec::Fn::memcpy_s, 1, -1);
    EXPECT_EQ(create(5), QO_ERR_VDEC_INTERNAL);
    EXPECT_TRUE(has_record("memcpy_s err. \n"));
    EXPECT_EQ(count(VDEC_IOC_CREATE_CHN), 0u);
    expect_free(5);
}

// ---- plain create ----------------------------------------------------------------

TEST_F(Channels, PlainCreate) {
    for (uint32_t type : {uint32_t{QO_PT_H264}, uint32_t{QO_PT_JPEG}}) {
        // The first pass leaves channel 5 created, so the JPEG pass needs a number of its own.
        const uint32_t chn = type == QO_PT_JPEG ? 6 : 5;
        slog::clear();
        sim::clear_log();
        const qo_vdec_chn_attr a = attr_of(type);
        ASSERT_EQ(QoMpiVdecCreateChn(chn, &a), 0u);
        const auto creates = requests(VDEC_IOC_CREATE_CHN);
        ASSERT_EQ(creates.size(), 1u);
        const auto rec = create_record(creates[0]);
        // A plain create sends mode 0; the other two forms send 1.
        EXPECT_EQ(rec.mode, 0u);
        EXPECT_EQ(rec.kernel_chn_id, chn);
        EXPECT_EQ(rec.chn, chn);
        EXPECT_EQ(std::memcmp(&rec.attr, &a, sizeof(a)), 0);
        EXPECT_EQ(rec.ex_value, 0u);
        EXPECT_EQ(rec.ex_word, 0u);
        EXPECT_EQ(rec.device_id, 0u);
        // The four bytes at zero_34 go to the driver with the rest of the record, so they must be
        // zeroed rather than left with stack contents.
        EXPECT_EQ(std::memcmp(rec.zero_34, "\0\0\0\0", 4), 0);
        const auto ch = vsim::channel(g_vdec_fd[chn]);
        ASSERT_TRUE(ch.create_flag.has_value());
        // The plain form finishes with the create flag and sends no control record; the other two
        // forms do the reverse.
        EXPECT_EQ(*ch.create_flag, 1u);
        EXPECT_FALSE(ch.zcl.has_value());
        // Three values are in use: 1 for JPEG, -1 for other types and 0 while no create has
        // completed, so a plain truth test would take -1 for JPEG.
        EXPECT_EQ(g_chan_context[chn].is_jpeg, type == QO_PT_JPEG ? 1 : -1);
        EXPECT_EQ(g_chan_context[chn].create_mode, 0u);
        EXPECT_EQ(g_chan_context[chn].soft_decoded_count, 0u);
        EXPECT_EQ(state_of(chn), 2u);
        const auto ok = records_with("create success");
        ASSERT_EQ(ok.size(), 1u);
        EXPECT_EQ(ok[0].level, 1);
        EXPECT_NE(ok[0].text.find("user chn id " + std::to_string(chn) + ", kernel chn id " + std::to_string(chn)),
                  std::string::npos);
    }
}

TEST_F(Channels, CreateTwiceKeepsFirst) {
    ASSERT_EQ(create(5), 0u);
    sim::clear_log();
    // The second create asks for a different type, so the attribute and is_jpeg checks below can
    // show that the first channel was not overwritten.
    EXPECT_EQ(create(5, QO_PT_JPEG), QO_ERR_VDEC_EXIST);
    EXPECT_EQ(count(VDEC_IOC_CREATE_CHN), 0u);
    EXPECT_TRUE(has_record("user chn id 5 is exist\n"));
    qo_vdec_chn_attr got{};
    EXPECT_EQ(QoMpiVdecGetChnAttr(5, &got), 0u);
    const qo_vdec_chn_attr want = attr_of(QO_PT_H264);
    EXPECT_EQ(std::memcmp(&got, &want, sizeof(got)), 0);
    EXPECT_EQ(g_chan_context[5].is_jpeg, -1);
}

TEST_F(Channels, SearchFindsLowestFreeKernelId) {
    // With 5, 0 and 1 taken, the search tries the channel's own number first and then counts up
    // from 0, giving the order 5, 0, 1, 2.
    for (uint32_t kid : {5u, 0u, 1u}) {
        vsim::occupy_kid(kid);
    }
    ASSERT_EQ(create(5), 0u);
    std::vector<uint32_t> tried;
    for (const auto &e : requests(VDEC_IOC_CREATE_CHN)) {
        tried.push_back(create_record(e).kernel_chn_id);
        // Only the kernel id changes between attempts; the user's channel number stays 5 in each
        // record.
        EXPECT_EQ(create_record(e).chn, 5u);
    }
    EXPECT_EQ(tried, (std::vector<uint32_t>{5, 0, 1, 2}));
    uint32_t kid = 0;
    EXPECT_EQ(qo_mpi_sys_get_kernel_chn_id(QO_ID_VDEC, 0, 5, &kid), 0u);
    EXPECT_EQ(kid, 2u);
    EXPECT_EQ(vsim::kid_of(g_vdec_fd[5]), 2);
}

TEST_F(Channels, FullDeviceTriesGTwice) {
    for (uint32_t kid = 0; kid < 256; ++kid) {
        vsim::occupy_kid(kid);
    }
    EXPECT_EQ(create(5), QO_ERR_VDEC_NOT_PERM);
    // One attempt with the channel's own number 5, then the whole range 0 to 255, which tries 5
    // again: 1 + 256 = 257.
    EXPECT_EQ(count(VDEC_IOC_CREATE_CHN), 257u);
    EXPECT_TRUE(has_record("vdec chnl is full, max chn num is 256"));
    expect_free(5);
    // Freeing a single id in the middle shows that the search stops at the first success.
    vsim::free_kid(77);
    sim::clear_log();
    ASSERT_EQ(create(5), 0u);
    uint32_t kid = 0;
    EXPECT_EQ(qo_mpi_sys_get_kernel_chn_id(QO_ID_VDEC, 0, 5, &kid), 0u);
    EXPECT_EQ(kid, 77u);
    EXPECT_EQ(count(VDEC_IOC_CREATE_CHN), 79u);  // 5, then 0..77
}

TEST_F(Channels, CreateRefusedByDriver) {
    struct Row {
        int answer;
        uint32_t expected;
    };
    // The first three answers are not VDEC error codes and are turned into SYS_NOT_READY; the last
    // is one and reaches the caller unchanged.
    const Row rows[] = {
        {22, QO_ERR_VDEC_SYS_NOT_READY},
        {code(0xA0028003u), QO_ERR_VDEC_SYS_NOT_READY},
        {-1, QO_ERR_VDEC_SYS_NOT_READY},
        {code(0xA0058003u), QO_ERR_VDEC_ILLEGAL_PARAM},
    };
    for (const Row &r : rows) {
        sim::clear_log();
        script(VDEC_IOC_CREATE_CHN, r.answer);
        EXPECT_EQ(create(5), r.expected) << r.answer;
        // One request only: the search goes on when an id is already taken, while any of these
        // refusals ends it at once. Nothing was created, so nothing is destroyed.
        EXPECT_EQ(count(VDEC_IOC_CREATE_CHN), 1u) << r.answer;
        EXPECT_EQ(count(VDEC_IOC_DESTROY_CHN), 0u) << r.answer;
        EXPECT_EQ(count(VDEC_IOC_CREATE_FLAG), 0u) << r.answer;
        expect_free(5);
    }
    EXPECT_TRUE(has_record("VDEC Create Channel Fail! ret = a0058003\n"));
}

TEST_F(Channels, CreateFlagRefusedUndoesChannel) {
    // The refusal comes after the kernel channel exists, so the create must send one destroy
    // before it frees the table entry.
    script(VDEC_IOC_CREATE_FLAG, code(0xA0058003u));
    EXPECT_EQ(create(5), QO_ERR_VDEC_ILLEGAL_PARAM);
    EXPECT_EQ(count(VDEC_IOC_DESTROY_CHN), 1u);
    expect_free(5);
    EXPECT_EQ(g_chan_context[5].is_jpeg, 0);  // never written
    EXPECT_EQ(vsim::kid_of(g_vdec_fd[5]), -1);
}

TEST_F(Channels, LogicalToPhysicalMapping) {
    // Logical device 0 now maps to physical device 1, which shifts table index and kernel id by
    // 256: 1 * 256 + 3 = 259. The two translation functions undo this, giving device 1 and channel
    // 3.
    hal::set_phy_dev(0, 0, 1);
    ASSERT_EQ(create(3), 0u);
    const auto creates = requests(VDEC_IOC_CREATE_CHN);
    ASSERT_EQ(creates.size(), 1u);
    const auto rec = create_record(creates[0]);
    EXPECT_EQ(rec.kernel_chn_id, 259u);
    EXPECT_EQ(rec.chn, 3u);
    EXPECT_EQ(rec.device_id, 0u);  // the logical id
    EXPECT_GE(g_vdec_fd[259], 0);
    EXPECT_EQ(g_vdec_fd[3], -1);
    EXPECT_EQ(trans_vdec_chan_id_to_device_id(259), 1);
    EXPECT_EQ(trans_vdec_chan_id_to_device_chan_id(259), 3);
    EXPECT_EQ(state_of(259), 2u);
}

// ---- variant 2 ---------------------------------------------------------------------

TEST_F(Channels, Variant2ReservedIsRefusedSilently) {
    const qo_vdec_chn_attr a = attr_of(QO_PT_H264);
    slog::clear();
    // A nonzero third argument is refused before any open and without a record.
    EXPECT_EQ(QoMpiVdecCreateChnEx2(5, &a, 1), QO_ERR_VDEC_ILLEGAL_PARAM);
    EXPECT_TRUE(slog::records().empty());
    EXPECT_EQ(opens(), 0u);
    // With both arguments wrong the null pointer is reported, so the pointer check comes before
    // the check of the third argument.
    EXPECT_EQ(QoMpiVdecCreateChnEx2(5, nullptr, 1), QO_ERR_VDEC_NULL_PTR);
}

TEST_F(Channels, Variant2CreatedOnlyAfterControlRecord) {
    // Starting at 0 matters: the expected UNEXIST can only come from the hook, so the check also
    // proves that the hook ran.
    uint32_t seen_mid_call = 0;
    // The hook runs while the create call is still in progress, which makes the intermediate
    // channel state visible.
    vsim::on_request(16, [&](int) { seen_mid_call = qo_mpi_vdec_check_chn_is_created(5); });
    const qo_vdec_chn_attr a = attr_of(QO_PT_H264);
    ASSERT_EQ(QoMpiVdecCreateChnEx2(5, &a, 0), 0u);
    EXPECT_EQ(seen_mid_call, QO_ERR_VDEC_UNEXIST);
    EXPECT_EQ(state_of(5), 2u);
    const auto creates = requests(VDEC_IOC_CREATE_CHN);
    ASSERT_EQ(creates.size(), 1u);
    EXPECT_EQ(create_record(creates[0]).mode, 1u);
    EXPECT_EQ(count(VDEC_IOC_CREATE_FLAG), 0u);
    const auto zcl = requests(VDEC_IOC_SET_ZCL_CTRL);
    ASSERT_EQ(zcl.size(), 1u);
    const auto z = zcl[0].before_as<zcl_ctrl_info>();
    EXPECT_EQ(z.tgid, static_cast<uint32_t>(getpid()));
    // This form sends flag 1 with value 0, whereas the extended form sends flag 0 with a value
    // from the caller's attribute.
    EXPECT_EQ(z.flag, 1u);
    EXPECT_EQ(z.value, 0u);
    EXPECT_EQ(g_chan_context[5].create_mode, 1u);
    EXPECT_EQ(g_chan_context[5].is_jpeg, -1);
}

TEST_F(Channels, Variant2ControlRecordRefused) {
    // By this point the kernel channel exists, so the failure has to destroy it, free the entry
    // and leave is_jpeg unwritten.
    script(VDEC_IOC_SET_ZCL_CTRL, code(0xA0058003u));
    const qo_vdec_chn_attr a = attr_of(QO_PT_JPEG);
    EXPECT_EQ(QoMpiVdecCreateChnEx2(5, &a, 0), QO_ERR_VDEC_ILLEGAL_PARAM);
    EXPECT_EQ(count(VDEC_IOC_DESTROY_CHN), 1u);
    expect_free(5);
    EXPECT_EQ(g_chan_context[5].is_jpeg, 0);
}

TEST(ChannelsChip0, ControlRecordCarriesBareTgid) {
    // Without the fixture the test starts the system itself, with chip argument 0.
    start_system(0);
    // A tgid that differs from the process id shows which source the record uses; the
    // fixture-based tests expect getpid() instead.
    hal::set_bare_tgid(4242);
    const qo_vdec_chn_attr a = attr_of(QO_PT_H264);
    ASSERT_EQ(QoMpiVdecCreateChnEx2(5, &a, 0), 0u);
    const auto zcl = requests(VDEC_IOC_SET_ZCL_CTRL);
    ASSERT_EQ(zcl.size(), 1u);
    EXPECT_EQ(zcl[0].before_as<zcl_ctrl_info>().tgid, 4242u);
    EXPECT_TRUE(sim::take_violations().empty());
}

// ---- extended create ---------------------------------------------------------------

// A 0x44-byte extended attribute that ends where a PROT_NONE page begins.
struct AttrEx {
    GuardBuf buf{QO_VDEC_CHN_ATTR_EX_MIN_SIZE};
    // Every byte gets its own value, 0x80 up to 0xC3 for the 0x44 bytes, so a field copied from
    // the wrong offset cannot match by accident. The type then replaces the first four bytes,
    // since the create looks at it.
    explicit AttrEx(uint32_t type) {
        for (std::size_t i = 0; i < buf.size(); ++i) {
            buf.data()[i] = static_cast<uint8_t>(0x80 + i);
        }
        std::memcpy(buf.data(), &type, 4);
    }
    const qo_vdec_chn_attr_ex *get() const { return reinterpret_cast<const qo_vdec_chn_attr_ex *>(buf.data()); }
    // Copies the value out of the byte buffer, so a test can read any offset without depending on
    // alignment or on the struct's own field layout.
    template <class T>
    T at(std::size_t off) const {
        T v;
        std::memcpy(&v, buf.data() + off, sizeof(v));
        return v;
    }
};

class ExtendedCreate : public VdecTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(ExtendedCreate, PicksFirstFreeChannel) {
    {
        const uint32_t type = GetParam();
        // Channels 0 and 1 are taken first, so the lowest free number is 2, and the output must
        // change from 99 to that.
        ASSERT_EQ(create(0), 0u);
        ASSERT_EQ(create(1), 0u);
        sim::clear_log();
        uint32_t seen_mid_call = 0;
        vsim::on_request(17, [&](int) { seen_mid_call = qo_mpi_vdec_check_chn_is_created(2); });
        AttrEx ex(type);
        uint32_t chn = 99;
        ASSERT_EQ(QoMpiVdecCreateChnEx(&chn, ex.get()), 0u) << type;
        EXPECT_EQ(chn, 2u);
        const auto creates = requests(VDEC_IOC_CREATE_CHN);
        ASSERT_EQ(creates.size(), 1u);
        const auto rec = create_record(creates[0]);
        EXPECT_EQ(rec.mode, 1u);
        EXPECT_EQ(rec.kernel_chn_id, 2u);
        EXPECT_EQ(rec.chn, 2u);
        EXPECT_EQ(std::memcmp(&rec.attr, ex.buf.data(), sizeof(rec.attr)), 0);
        // The tail of the attribute is split over two requests: offsets 0x38 and 0x40 go into the
        // create record, 0x30 into the control record. The four bytes at 0x40 end exactly at 0x44,
        // so reading any further would hit the guard page.
        EXPECT_EQ(rec.ex_value, ex.at<uint64_t>(0x38));
        EXPECT_EQ(rec.ex_word, ex.at<uint32_t>(0x40));
        const auto zcl = requests(VDEC_IOC_SET_ZCL_CTRL);
        ASSERT_EQ(zcl.size(), 1u);
        const auto z = zcl[0].before_as<zcl_ctrl_info>();
        EXPECT_EQ(z.tgid, static_cast<uint32_t>(getpid()));
        EXPECT_EQ(z.flag, 0u);
        EXPECT_EQ(z.value, ex.at<uint64_t>(0x30));
        EXPECT_EQ(count(VDEC_IOC_CREATE_FLAG), 0u);
        const auto prec = requests(VDEC_IOC_SET_JPEGD_PRECISION_MODE);
        // Only JPEG channels get a precision request, and the create sends mode 2 without being
        // asked by the caller.
        if (type == QO_PT_JPEG) {
            ASSERT_EQ(prec.size(), 1u);
            EXPECT_EQ(prec[0].before_as<uint32_t>(), 2u);
            EXPECT_EQ(seen_mid_call, 0u);  // already created when the mode is set
            EXPECT_EQ(g_chan_context[2].is_jpeg, 1);
        } else {
            EXPECT_TRUE(prec.empty());
            EXPECT_EQ(g_chan_context[2].is_jpeg, -1);
        }
        EXPECT_EQ(g_chan_context[2].create_mode, 1u);
        EXPECT_EQ(state_of(2), 2u);
        EXPECT_TRUE(sim::take_violations().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(PayloadTypes, ExtendedCreate, ::testing::Values(uint32_t{QO_PT_H264}, uint32_t{QO_PT_JPEG}));

TEST_F(Channels, ExtendedCreateFailuresFreeTheEntry) {
    struct Row {
        const char *name;
        uint32_t req;
        uint32_t type;
        uint32_t expected;
        std::size_t destroys;
    };
    // The destroys column follows the order of the steps: a refused create request leaves nothing
    // to undo, while the later steps fail with a kernel channel in place and cost one destroy.
    const Row rows[] = {
        {"search", VDEC_IOC_CREATE_CHN, QO_PT_H264, QO_ERR_VDEC_ILLEGAL_PARAM, 0},
        {"zcl", VDEC_IOC_SET_ZCL_CTRL, QO_PT_H264, QO_ERR_VDEC_ILLEGAL_PARAM, 1},
        {"zcl foreign", VDEC_IOC_SET_ZCL_CTRL, QO_PT_JPEG, QO_ERR_VDEC_SYS_NOT_READY, 1},
        {"precision", VDEC_IOC_SET_JPEGD_PRECISION_MODE, QO_PT_JPEG, QO_ERR_VDEC_ILLEGAL_PARAM, 1},
    };
    // With channel 0 occupied, the first free number is 1 in each row.
    ASSERT_EQ(create(0), 0u);
    for (const Row &r : rows) {
        sim::clear_log();
        // The expected code decides the scripted answer: 22 is foreign and becomes SYS_NOT_READY,
        // the VDEC code is passed through.
        script(r.req, r.expected == QO_ERR_VDEC_SYS_NOT_READY ? 22 : code(0xA0058003u));
        AttrEx ex(r.type);
        uint32_t chn = 99;
        EXPECT_EQ(QoMpiVdecCreateChnEx(&chn, ex.get()), r.expected) << r.name;
        EXPECT_EQ(chn, 1u) << r.name;  // written before the kernel channel existed
        EXPECT_EQ(count(VDEC_IOC_DESTROY_CHN), r.destroys) << r.name;
        expect_free(1);
        EXPECT_EQ(vsim::kid_of(g_vdec_fd[1]), -1) << r.name;
        // The same number is chosen again.
        uint32_t again = 99;
        // The script covers one answer only, so the same attribute now succeeds; getting number 1
        // again proves that the entry was really freed.
        EXPECT_EQ(QoMpiVdecCreateChnEx(&again, ex.get()), 0u) << r.name;
        EXPECT_EQ(again, 1u) << r.name;
        // Leaves number 1 free, as the next row expects.
        EXPECT_EQ(QoMpiVdecDestroyChn(1), 0u) << r.name;
    }
    EXPECT_TRUE(has_record("vdec set jpegd percision mode fail, ret = a0058003"));
}

// ---- destroy ------------------------------------------------------------------------

TEST_F(Channels, Destroy) {
    // Taking id 5 pushes the channel to kernel id 0, so the success record shows two different
    // numbers and a mix-up would be noticed.
    vsim::occupy_kid(5);
    ASSERT_EQ(create(5), 0u);  // kernel id 0
    slog::clear();
    EXPECT_EQ(QoMpiVdecDestroyChn(5), 0u);
    expect_free(5);
    const auto ok = records_with("destroy success");
    ASSERT_EQ(ok.size(), 1u);
    EXPECT_NE(ok[0].text.find("user chn id 5, kernel chn id 0, destroy success"), std::string::npos);
    EXPECT_EQ(ok[0].level, 1);
    // The descriptor stays open and serves the next channel with that number.
    const int fd = g_vdec_fd[5];
    ASSERT_EQ(create(5), 0u);
    EXPECT_EQ(g_vdec_fd[5], fd);
    EXPECT_EQ(opens(), 1u);
}

TEST_F(Channels, DestroyRefusedOrUncreated) {
    ASSERT_EQ(create(5), 0u);
    // The scripted -1 replaces the model, so the channel still exists in the driver, and the
    // library must keep its entry as created.
    script(VDEC_IOC_DESTROY_CHN, -1);
    EXPECT_EQ(QoMpiVdecDestroyChn(5), QO_ERR_VDEC_SYS_NOT_READY);
    EXPECT_EQ(state_of(5), 2u);
    // A destroy the driver carried out but answered -1: the retry hears
    // that the channel does not exist and frees the entry.
    sim::script(kNode, VDEC_IOC_DESTROY_CHN, 1, -1, EINTR, sim::Mode::run_model);
    EXPECT_EQ(QoMpiVdecDestroyChn(5), QO_ERR_VDEC_SYS_NOT_READY);
    EXPECT_EQ(state_of(5), 2u);
    slog::clear();
    // The caller gets the driver's UNEXIST, but the entry is freed all the same; otherwise channel
    // 5 could not be created again.
    EXPECT_EQ(QoMpiVdecDestroyChn(5), QO_ERR_VDEC_UNEXIST);
    EXPECT_TRUE(has_record("chn 5 has not been created\n"));
    EXPECT_FALSE(has_record("destroy success"));
    expect_free(5);
    ASSERT_EQ(create(5), 0u);

    sim::clear_log();
    // A channel the library does not hold as created is refused from its own table, so no destroy
    // request is sent.
    EXPECT_EQ(QoMpiVdecDestroyChn(6), QO_ERR_VDEC_UNEXIST);
    EXPECT_EQ(count(VDEC_IOC_DESTROY_CHN), 0u);
    EXPECT_TRUE(has_record("user chn id 6 is unexist\n"));
}

// ---- simple requests ----------------------------------------------------------------

TEST_F(Channels, AnswersAreNormalised) {
    ASSERT_EQ(create(5), 0u);
    struct Row {
        int answer;
        uint32_t expected;
    };
    // Only codes of the form 0xA0058xxx pass through. 0xA0058FFF is the highest of them and comes
    // back unchanged, while 0xA0059000, one higher, and 0xA0028003 from another range both become
    // SYS_NOT_READY.
    const Row rows[] = {
        {22, QO_ERR_VDEC_SYS_NOT_READY},
        {-1, QO_ERR_VDEC_SYS_NOT_READY},
        {code(0xA0028003u), QO_ERR_VDEC_SYS_NOT_READY},
        {code(0xA0059000u), QO_ERR_VDEC_SYS_NOT_READY},
        {code(0xA0058FFFu), 0xA0058FFFu},
        {code(0xA0058003u), QO_ERR_VDEC_ILLEGAL_PARAM},
    };
    qo_vdec_chn_attr a{};
    for (const Row &r : rows) {
        script(VDEC_IOC_GET_CHN_ATTR, r.answer);
        EXPECT_EQ(QoMpiVdecGetChnAttr(5, &a), r.expected) << r.answer;
    }
    // The channel exists here, so the null pointer is the only possible reason for the refusal.
    EXPECT_EQ(QoMpiVdecGetChnAttr(5, nullptr), QO_ERR_VDEC_NULL_PTR);
    EXPECT_EQ(QoMpiVdecSetChnAttr(5, nullptr), QO_ERR_VDEC_NULL_PTR);
}

TEST_F(Channels, StartStopReset) {
    slog::clear();
    EXPECT_EQ(QoMpiVdecStartRecvStream(5), QO_ERR_VDEC_UNEXIST);
    EXPECT_EQ(QoMpiVdecStopRecvStream(5), QO_ERR_VDEC_UNEXIST);
    EXPECT_EQ(QoMpiVdecResetChn(5), QO_ERR_VDEC_UNEXIST);
    // All three calls are refused from the library's own state, without a request reaching the
    // driver.
    EXPECT_TRUE(vdec_log().empty());
    const auto recs = records_with("is unexist");
    ASSERT_EQ(recs.size(), 3u);
    // Records come in call order, so index 1 belongs to the stop call; its text ends with an
    // exclamation mark, which the start call's does not.
    EXPECT_TRUE(recs[1].text.ends_with("is unexist!\n")) << recs[1].text;
    EXPECT_TRUE(recs[0].text.ends_with("is unexist\n"));

    ASSERT_EQ(create(5), 0u);
    const int fd = g_vdec_fd[5];
    EXPECT_EQ(QoMpiVdecStartRecvStream(5), 0u);
    EXPECT_TRUE(vsim::channel(fd).started);
    EXPECT_EQ(QoMpiVdecStopRecvStream(5), 0u);
    EXPECT_FALSE(vsim::channel(fd).started);
    EXPECT_EQ(QoMpiVdecResetChn(5), 0u);
    EXPECT_EQ(vsim::channel(fd).resets, 1u);
}

TEST_F(Channels, AttrAndPrecisionAreForwarded) {
    ASSERT_EQ(create(5, QO_PT_JPEG), 0u);
    const int fd = g_vdec_fd[5];
    qo_vdec_chn_attr h264 = attr_of(QO_PT_H264);
    // A nonzero reserved byte shows that the attribute is forwarded as it stands, without clearing
    // fields the library does not use.
    h264.rsv_04[0] = 0x11;
    // The new type differs from the one used at creation, so the driver's attribute becomes H264
    // while the library's context still says JPEG.
    EXPECT_EQ(QoMpiVdecSetChnAttr(5, &h264), 0u);
    const auto stored = vsim::channel(fd).attr;
    EXPECT_EQ(std::memcmp(&stored, &h264, sizeof(h264)), 0);
    EXPECT_EQ(g_chan_context[5].is_jpeg, 1);  // set only at creation
    qo_vdec_chn_attr back{};
    EXPECT_EQ(QoMpiVdecGetChnAttr(5, &back), 0u);
    EXPECT_EQ(std::memcmp(&back, &h264, sizeof(h264)), 0);

    EXPECT_EQ(QoMpiVdecSetJpegdPrecisionMode(5, 7), 0u);
    EXPECT_EQ(vsim::channel(fd).precision_mode, 7u);
    // The mode itself is not what fails here: the scripted driver code must come back to the
    // caller unchanged.
    script(VDEC_IOC_SET_JPEGD_PRECISION_MODE, code(0xA0058003u));
    EXPECT_EQ(QoMpiVdecSetJpegdPrecisionMode(5, 1), QO_ERR_VDEC_ILLEGAL_PARAM);
}

TEST_F(Channels, Descriptors) {
    // Asking for the descriptor of an uncreated channel still triggers the lazy open, although the
    // answer is an error.
    EXPECT_EQ(QoMpiVdecGetFd(5), QO_ERR_VDEC_UNEXIST);
    EXPECT_EQ(opens(), 1u);
    ASSERT_EQ(create(5), 0u);
    // The descriptor is the return value itself, so it shares one uint32_t with the error codes;
    // callers have to tell a small number from a 0xA0058xxx code.
    EXPECT_EQ(QoMpiVdecGetFd(5), static_cast<uint32_t>(g_vdec_fd[5]));
    EXPECT_TRUE(sim::is_sim_fd(g_vdec_fd[5]));

    slog::clear();
    // Reports success but closes nothing: it leaves one level 1 record, and the descriptor stays
    // usable for the channel.
    EXPECT_EQ(QoMpiVdecCloseFd(5), 0u);
    const auto recs = slog::records();
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].level, 1);
    EXPECT_TRUE(recs[0].text.ends_with("qo_mpi_vdec_close_fd is unsupport\n"));
    EXPECT_EQ(sim::counters(kNode).closes, 0u);
    EXPECT_TRUE(sim::is_sim_fd(g_vdec_fd[5]));
}

}  // namespace
