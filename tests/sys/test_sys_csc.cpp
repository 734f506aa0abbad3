// Kernel bind and unbind, the driver dump, and the CSC matrix calls of the
// system module, checked against the records the /dev/sys model received.
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "kalo_platform.h"
#include "qo_bind.h"
#include "qo_chn_mgr.h"
#include "qo_errcode.h"
#include "qo_sys.h"
#include "qo_sys_csc.h"
#include "sim/control/kalo_sim.h"
#include "sim/control/kalo_sim_sys.h"
#include "sim/control/kalo_sim_sys_csc.h"
#include "tests/common/kalo_test.h"
#include "tests/sys/sys_test_util.h"

namespace {

using namespace sys_test;
using kalo_test::dump_records;
namespace sim_sys = kalo_sim::sys;
namespace c_sec = kalo_platform::c_sec;
using sim_sys::BindRecord;
using sim_sys::CscRecord;
using sim_sys::Endpoint;

// These are the two modules that the CSC calls accept. VDEC is also the bind source whose channel
// is translated to a kernel channel.
constexpr uint32_t kVdec = 5;
constexpr uint32_t kVpc = 7;

// Writes straight into the manager entry, so a test gets a channel in a given state without going
// through channel creation. The kernel id is what the library should put in its requests instead
// of the caller's channel number.
void plant(chn_mgr_entry *e, uint32_t state, uint32_t kernel_id) {
    e->state = state;
    e->kernel_chn_id = kernel_id;
}

std::vector<kalo_sim::Entry> sys_requests(uint32_t request) {
    return kalo_sim::log_for(sim_sys::kNode, request);
}

std::string text(const Endpoint &e) {
    return "{" + std::to_string(e.mod_id) + "," + std::to_string(e.dev_id) + "," +
           std::to_string(e.chn_id) + "}";
}

class SysBind : public KaloTest {};
class SysCsc : public KaloTest {};

// ---- bind ---------------------------------------------------------------------

TEST_F(SysBind, VdecSourceGoesToTheDriverWithItsKernelChannel) {
    // The VDEC table holds 256 entries for each physical device, so channel 3 is entry 3 on device
    // 0 and entry 259 on device 1. Different kernel ids show which of the two was used.
    plant(get_vdec_chn_manager(3), CHN_STATE_CREATED, 42);
    plant(get_vdec_chn_manager(256 + 3), CHN_STATE_CREATED, 43);
    ASSERT_EQ(QoMpiSysSetDeviceId(0), 0u);
    // Device 9 is a value the request must not carry: for a VDEC source the library fills in 0 and
    // the kernel channel. The destination goes through unchanged.
    qo_mpp_chn src{kVdec, 9, 3};
    qo_mpp_chn dest{62, 7, 11};
    ASSERT_EQ(QoMpiSysBind(&src, &dest), 0u);
    const BindRecord want{{kVdec, 0, 42}, {62, 7, 11}};
    auto sent = sys_requests(sim_sys::kBind);
    ASSERT_EQ(sent.size(), 1u);
    // The comparison uses the record as it arrived, before the driver model handled it.
    EXPECT_EQ(sent[0].before_as<BindRecord>(), want);
    // The caller's endpoints are left as they were.
    EXPECT_EQ(src.dev_id, 9u);
    EXPECT_EQ(src.chn_id, 3u);
    EXPECT_EQ(sim_sys::bindings(), std::vector<BindRecord>{want});

    ASSERT_EQ(QoMpiSysUnBind(&src, &dest), 0u);
    sent = sys_requests(sim_sys::kUnbind);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].before_as<BindRecord>(), want);
    EXPECT_TRUE(sim_sys::bindings().empty());

    // On physical device 1 the lookup uses that device's entry.
    ASSERT_EQ(QoMpiSysSetDeviceId(1), 0u);
    ASSERT_EQ(QoMpiSysBind(&src, &dest), 0u);
    // The log still holds the bind made on device 0, so the newest entry is the one to look at.
    EXPECT_EQ(sys_requests(sim_sys::kBind).back().before_as<BindRecord>().src.chn_id, 43u);
}

// The group of module 62 is passed in dev_id. A VI source may use groups 256 to 267 and a VDEC
// source 0 to 255; towards VO the source group must be within 0 to 255. The rows sit on both sides
// of these limits, and the last ones use pairs or directions that are not on the list.
TEST_F(SysBind, ScopeOfAllowedPairs) {
    plant(get_vdec_chn_manager(1), CHN_STATE_CREATED, 100);
    ASSERT_EQ(QoMpiSysSetDeviceId(0), 0u);
    struct Case {
        qo_mpp_chn src, dest;
        uint32_t expect;
        const char *record;  // error record of a refusal
    };
    const Case cases[] = {
        {{16, 0, 0}, {62, 256, 0}, 0, nullptr},
        {{16, 0, 0}, {62, 267, 1}, 0, nullptr},
        {{16, 0, 0},
         {62, 268, 0},
         QO_ERR_SYS_ILLEGAL_PARAM,
         "vi bind vpss, vpss group should in [256, 268), input vpss group:268"},
        {{16, 0, 0},
         {62, 255, 0},
         QO_ERR_SYS_ILLEGAL_PARAM,
         "vi bind vpss, vpss group should in [256, 268), input vpss group:255"},
        {{5, 0, 1}, {62, 255, 2}, 0, nullptr},
        {{5, 0, 1},
         {62, 256, 2},
         QO_ERR_SYS_ILLEGAL_PARAM,
         "vdec bind vpss, vpss group should in [0, 256), input vpss group:256"},
        {{62, 255, 0}, {15, 0, 0}, 0, nullptr},
        {{62, 256, 0},
         {15, 1, 0},
         QO_ERR_SYS_ILLEGAL_PARAM,
         "vpss bind vo, vpss group should in [0, 256), input vpss group:256"},
        {{21, 0, 0}, {23, 0, 0}, 0, nullptr},
        {{22, 0, 0},
         {24, 0, 0},
         QO_ERR_SYS_ILLEGAL_PARAM,
         "support bind list:[vi(16)->vpss(62)][vdec(5)->vpss(62)][vpss(62)->vo(15)]"
         "[adec(24)->ao(22)][ai(21)->aenc(23)],input src mod:22, dst mod:24"},
        {{62, 0, 0}, {16, 0, 0}, QO_ERR_SYS_ILLEGAL_PARAM, "input src mod:62, dst mod:16"},
        {{16, 0, 0}, {8, 0, 0}, QO_ERR_SYS_ILLEGAL_PARAM, "input src mod:16, dst mod:8"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(text({c.src.mod_id, c.src.dev_id, c.src.chn_id}) + "->" +
                     text({c.dest.mod_id, c.dest.dev_id, c.dest.chn_id}));
        // Each row counts its own requests and records, so both logs start empty.
        kalo_sim::clear_log();
        slog::clear();
        qo_mpp_chn s = c.src;
        qo_mpp_chn d = c.dest;
        EXPECT_EQ(QoMpiSysBind(&s, &d), c.expect);
        // A refused pair must be stopped in the library, before a request reaches the driver.
        EXPECT_EQ(sys_requests(sim_sys::kBind).size(), c.expect == 0 ? 1u : 0u);
        if (c.record != nullptr) {
            EXPECT_EQ(count_records(c.record, 3), 1u) << dump_records();
        }
        // Unbind runs the same check.
        EXPECT_EQ(QoMpiSysUnBind(&s, &d), c.expect);
        EXPECT_EQ(sys_requests(sim_sys::kUnbind).size(), c.expect == 0 ? 1u : 0u);
    }
    // Accepted rows were unbound again inside the loop, so the model ends with no bindings. That
    // is also why one source can appear in several rows.
    EXPECT_TRUE(sim_sys::bindings().empty());
}

TEST_F(SysBind, AdecPairsUseTheUserSpaceTable) {
    (void)mpi_sys_bind_init();
    qo_mpp_chn src{24, 0, 1};
    qo_mpp_chn dest{22, 0, 2};
    // Without registered modules the table refuses, and its answer is the result.
    EXPECT_EQ(QoMpiSysBind(&src, &dest), QO_ERR_SYS_ILLEGAL_PARAM);

    // Sender and receiver must both be registered before the table accepts a pair. The limits of
    // one device and four channels make device 0 with channels 1 and 2 valid.
    binder_info sender{};
    sender.mod_id = 24;
    sender.max_dev_cnt = 1;
    sender.max_chn_cnt = 4;
    binder_info receiver{};
    receiver.mod_id = 22;
    receiver.max_dev_cnt = 1;
    receiver.max_chn_cnt = 4;
    // A lambda without captures converts to the plain function pointer of the callback. No data is
    // sent in this test, so its answer of 0 plays no part.
    receiver.cb.recv_data_cb = [](uint32_t, uint32_t, uint32_t, uint32_t, uint64_t) -> int32_t {
        return 0;
    };
    ASSERT_EQ(mpi_sys_bind_register_sender(&sender), 0u);
    ASSERT_EQ(mpi_sys_bind_register_receiver(&receiver), 0u);

    ASSERT_EQ(QoMpiSysBind(&src, &dest), 0u);
    qo_mpp_chn bound{};
    // The lookup goes from destination to source, so it shows that the table stored the pair and
    // not just that the bind returned 0.
    ASSERT_EQ(mpi_sys_get_bind_by_dest(&dest, &bound), 0u);
    EXPECT_EQ(bound.mod_id, 24u);
    EXPECT_EQ(bound.chn_id, 1u);
    EXPECT_EQ(QoMpiSysBind(&src, &dest), QO_ERR_SYS_NOT_PERM);  // already bound

    ASSERT_EQ(QoMpiSysUnBind(&src, &dest), 0u);
    EXPECT_EQ(mpi_sys_get_bind_by_dest(&dest, &bound), QO_ERR_SYS_ILLEGAL_PARAM);
    // The whole life of the pair stays in user space: neither the bind nor the unbind produced a
    // driver request.
    EXPECT_TRUE(sys_requests(sim_sys::kBind).empty());
    EXPECT_TRUE(sys_requests(sim_sys::kUnbind).empty());
}

// The records are not cleared between the steps, so the counts add up: three null pointers give
// three records, and the dest_chn message reaches 2 after the unbind.
TEST_F(SysBind, Failures) {
    qo_mpp_chn vi{16, 0, 0};
    qo_mpp_chn vpss{62, 256, 0};
    EXPECT_EQ(QoMpiSysBind(nullptr, &vpss), QO_ERR_SYS_NULL_PTR);
    EXPECT_EQ(QoMpiSysBind(&vi, nullptr), QO_ERR_SYS_NULL_PTR);
    EXPECT_EQ(QoMpiSysUnBind(nullptr, &vpss), QO_ERR_SYS_NULL_PTR);
    EXPECT_EQ(count_records("[Sys]:qo_mpi_sys_bind [Line]:", 3), 2u);
    EXPECT_EQ(count_records("[Sys]:qo_mpi_sys_unbind [Line]:", 3), 1u);
    EXPECT_EQ(count_records("Error 0xa0028006: Null point \n", 3), 3u);

    // Bind copies the source first, unbind the destination.
    c_sec::fail_nth(c_sec::Fn::memcpy_s, 1);
    EXPECT_EQ(QoMpiSysBind(&vi, &vpss), QO_ERR_SYS_INTERNAL);
    EXPECT_EQ(count_records("memcpy_s src_chn to bind_arg.src_chn failed!\n", 3), 1u);
    // The second copy in a bind is that of the destination, so failing it instead of the first
    // gives the other message.
    c_sec::fail_nth(c_sec::Fn::memcpy_s, 2);
    EXPECT_EQ(QoMpiSysBind(&vi, &vpss), QO_ERR_SYS_INTERNAL);
    EXPECT_EQ(count_records("memcpy_s dest_chn to bind_arg.dest_chn failed!\n", 3), 1u);
    c_sec::fail_nth(c_sec::Fn::memcpy_s, 1);
    EXPECT_EQ(QoMpiSysUnBind(&vi, &vpss), QO_ERR_SYS_INTERNAL);
    EXPECT_EQ(count_records("memcpy_s dest_chn to bind_arg.dest_chn failed!\n", 3), 2u);

    // A VDEC endpoint that cannot be translated.
    ASSERT_EQ(QoMpiSysSetDeviceId(0), 0u);
    // Channel 4 was never planted, so it has no kernel channel. The bind has to stop at the
    // translation, before the node is asked.
    qo_mpp_chn vdec{kVdec, 0, 4};
    qo_mpp_chn group{62, 3, 0};
    EXPECT_EQ(QoMpiSysBind(&vdec, &group), QO_ERR_SYS_INTERNAL);
    EXPECT_EQ(count_records("qo_mpi_sys_transform_chn failed!\n", 3), 1u);
    EXPECT_TRUE(sys_requests(sim_sys::kBind).empty());

    // The driver's answers come back unchanged.
    kalo_sim::script(sim_sys::kNode, sim_sys::kBind, 1, static_cast<int>(0xA0058004u));
    // The scripted answer serves one request, so the same pair binds normally on the next line.
    // The value is negative as an int and has to come back with the same 32 bits.
    EXPECT_EQ(QoMpiSysBind(&vi, &vpss), 0xA0058004u);
    ASSERT_EQ(QoMpiSysBind(&vi, &vpss), 0u);
    EXPECT_EQ(QoMpiSysBind(&vi, &vpss), 0xFFFFFFFFu);  // the model: destination already bound
    // Group 257 passes the library's range check, so this refusal comes from the driver model.
    qo_mpp_chn other{62, 257, 0};
    EXPECT_EQ(QoMpiSysUnBind(&vi, &other), 0xFFFFFFFFu);  // not bound

    kalo_sim::set_absent(sim_sys::kNode);
    EXPECT_EQ(QoMpiSysBind(&vi, &vpss), QO_ERR_SYS_SYS_NOT_READY);
}

TEST_F(SysBind, NoDescriptorMeansNoRequest) {
    kalo_sim::set_absent(sim_sys::kNode);
    qo_mpp_chn vi{16, 0, 0};
    qo_mpp_chn vpss{62, 256, 0};
    EXPECT_EQ(QoMpiSysBind(&vi, &vpss), QO_ERR_SYS_SYS_NOT_READY);
    EXPECT_EQ(QoMpiSysUnBind(&vi, &vpss), QO_ERR_SYS_SYS_NOT_READY);
    EXPECT_EQ(QoMpiSysDumpInfo(1), QO_ERR_SYS_SYS_NOT_READY);
    // Counting all ioctls, not just bind requests, shows that nothing at all was sent without a
    // descriptor.
    EXPECT_EQ(kalo_sim::counters(sim_sys::kNode).ioctls, 0u);
}

TEST_F(SysBind, DumpSendsTheSelector) {
    ASSERT_EQ(QoMpiSysDumpInfo(7), 0u);
    // The largest 32-bit value shows that the selector is passed on without a range check.
    ASSERT_EQ(QoMpiSysDumpInfo(0xFFFFFFFFu), 0u);
    EXPECT_EQ(sim_sys::dump_selectors(), (std::vector<uint32_t>{7, 0xFFFFFFFFu}));
    kalo_sim::script(sim_sys::kNode, sim_sys::kDumpInfo, 1, 22);
    EXPECT_EQ(QoMpiSysDumpInfo(1), 22u);
}

// ---- CSC ----------------------------------------------------------------------

// Reference values, typed from the conversion tables: YUV to RGB and RGB to
// YUV of each built-in kind, matrix row by row, then the offsets.
constexpr double kRefYuvToRgb[6][12] = {
    {1, 0, 1.4020, 1, -0.3440, -0.7140, 1, 1.7720, 0, 0, 128, 128},
    {1.16438, 0, 1.59603, 1.16438, -0.39176, -0.81297, 1.16438, 2.01723, 0, 16, 128, 128},
    {1, 0, 1.5748, 1, -0.18732, -0.46812, 1, 1.8556, 0, 0, 128, 128},
    {1.16438, 0, 1.79274, 1.16438, -0.21325, -0.53291, 1.16438, 2.1124, 0, 16, 128, 128},
    {1, 0, 1.4746, 1, -0.16455, -0.57135, 1, 1.8814, 0, 0, 128, 128},
    {1.16438, 0, 1.67867, 1.16438, -0.18733, -0.65042, 1.16438, 2.14177, 0, 16, 128, 128},
};
// The row index is the kind, 0 to 5. Within a row, entries 0 to 8 are the matrix and 9 to 11 the
// offsets. For kind 2 the first matrix row adds up to 0.2126 + 0.7152 + 0.0722 = 1.
constexpr double kRefRgbToYuv[6][12] = {
    {0.2990, 0.5870, 0.1140, -0.1690, -0.3310, 0.5, 0.5, -0.4190, -0.0810, -0.5, 127.5, 127.5},
    {0.25679, 0.51564, 0.10014, -0.14491, -0.29099, 0.43922, 0.42941, -0.36779, -0.07143, 16, 128,
     128},
    {0.2126, 0.7152, 0.0722, -0.11457, -0.38543, 0.5, 0.5, -0.45415, -0.04585, 0, 128, 128},
    {0.18259, 0.62825, 0.06342, -0.0984, -0.33857, 0.43922, 0.42941, -0.39894, -0.04027, 16, 128,
     128},
    {0.2627, 0.6780, 0.0593, -0.13963, -0.36037, 0.5, 0.5, -0.45979, -0.04021, 0, 128, 128},
    {0.22561, 0.59558, 0.05209, -0.11992, -0.31656, 0.43922, 0.42941, -0.40389, -0.03533, 16, 128,
     128},
};

// A created channel on each module: VPC channel 3 and VDEC channel 3 of
// physical device 1.
class SysCscChannels : public SysCsc {
  protected:
    // The tables have different strides: 513 entries per device for VPC, which puts the channel at
    // 516, and 256 for VDEC, which puts it at 259. The kernel ids 77 and 88 differ so that a
    // lookup in the wrong table shows in the request.
    void SetUp() override {
        SysCsc::SetUp();
        plant(get_vpc_chn_manager(513 + 3), CHN_STATE_CREATED, 77);
        plant(get_vdec_chn_manager(256 + 3), CHN_STATE_CREATED, 88);
        ASSERT_EQ(QoMpiSysSetDeviceId(1), 0u);
    }
};

// Many rows break several rules at once, and the record tells which check came first. The order is
// module, channel, kind, user pointer, then device id. {2, 300, 999, nullptr} is wrong in the
// first three and is reported for its module.
TEST_F(SysCsc, ArgumentChecksInOrder) {
    const double coef[24] = {};
    struct Case {
        uint32_t mod, chn, kind;
        const double *user;
        uint32_t expect;
        const char *record;
    };
    const Case cases[] = {
        {8, 0, 0, coef, QO_ERR_SYS_ILLEGAL_PARAM,
         "Error 0xa0028003: mode only support QO_ID_VPC or QO_ID_VDEC!\n"},
        {2, 300, 999, nullptr, QO_ERR_SYS_ILLEGAL_PARAM, "mode only support"},
        {kVpc, 256, 999, nullptr, QO_ERR_VPC_INVALID_CHN_ID,
         "Error 0xa0078002: chn[256] is invalid, it should be in [0, 255]!\n"},
        {kVdec, 0xFFFFFFFFu, 0, coef, QO_ERR_VDEC_INVALID_CHN_ID,
         "Error 0xa0058002: chn[-1] is invalid"},
        {kVpc, 255, 6, coef, QO_ERR_SYS_ILLEGAL_PARAM,
         "Error 0xa0028003: csc matrix only support BT601_WIDE,BT601_NARROW,BT709_WIDE,"
         "BT709_NARROW,BT2020_WIDE,BT2020_NARROW or user, now csc matrix is 6\n"},
        {kVdec, 0, 99, coef, QO_ERR_SYS_ILLEGAL_PARAM, "now csc matrix is 99"},
        {kVdec, 0, 101, coef, QO_ERR_SYS_ILLEGAL_PARAM, "now csc matrix is 101"},
        {kVpc, 0, 100, nullptr, QO_ERR_SYS_NULL_PTR,
         "Error 0xa0028006: when use user csc matrix, user_csc_coefficient should not be "
         "null!\n"},
        // Identity is not set: the checks above all came first.
        {kVpc, 0, 3, nullptr, QO_ERR_SYS_SYS_NOT_READY, "sys get device_id fail"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.record);
        slog::clear();
        EXPECT_EQ(QoMpiSysSetChnCscMatrix(c.mod, c.chn, c.kind, c.user), c.expect);
        EXPECT_EQ(count_records(c.record, 3), 1u) << dump_records();
        // Exactly one record from the function shows that a refusal returns at once and does not
        // run on into the next check.
        EXPECT_EQ(count_records("[Sys]:qo_mpi_sys_set_chn_csc_matrix [Line]:", 3), 1u)
            << dump_records();
    }

    uint32_t kind = 0;
    double out[24] = {};
    slog::clear();
    EXPECT_EQ(QoMpiSysGetChnCscMatrix(64, 0, &kind, out), QO_ERR_SYS_ILLEGAL_PARAM);
    // Both pointers are null here too, yet the channel is reported, so the channel check precedes
    // the null checks.
    EXPECT_EQ(QoMpiSysGetChnCscMatrix(kVpc, 256, nullptr, nullptr), QO_ERR_VPC_INVALID_CHN_ID);
    EXPECT_EQ(QoMpiSysGetChnCscMatrix(kVdec, 256, &kind, out), QO_ERR_VDEC_INVALID_CHN_ID);
    EXPECT_EQ(QoMpiSysGetChnCscMatrix(kVpc, 0, nullptr, out), QO_ERR_SYS_NULL_PTR);
    EXPECT_EQ(QoMpiSysGetChnCscMatrix(kVpc, 0, &kind, nullptr), QO_ERR_SYS_NULL_PTR);
    EXPECT_EQ(QoMpiSysGetChnCscMatrix(kVpc, 0, &kind, out), QO_ERR_SYS_SYS_NOT_READY);
    EXPECT_EQ(count_records("Error 0xa0028006: csc_matrix should not be null!\n", 3), 1u);
    EXPECT_EQ(count_records("Error 0xa0028006: csc_coefficient should not be null!\n", 3), 1u);
    // Six calls give six records, one for each refusal.
    EXPECT_EQ(count_records("[Sys]:qo_mpi_sys_get_chn_csc_matrix [Line]:", 3), 6u)
        << dump_records();
    // None of the refusals in this test got as far as the driver.
    EXPECT_EQ(kalo_sim::counters(sim_sys::kNode).ioctls, 0u);
}

TEST_F(SysCscChannels, ChannelMustBeCreated) {
    // The planted channels belong to device 1. On device 0 the same number leads to an entry that
    // is not in the created state.
    ASSERT_EQ(QoMpiSysSetDeviceId(0), 0u);  // device 0 has no channel 3
    uint32_t kind = 0;
    double out[24] = {};
    EXPECT_EQ(QoMpiSysSetChnCscMatrix(kVpc, 3, 1, nullptr), QO_ERR_VPC_UNEXIST);
    EXPECT_EQ(QoMpiSysSetChnCscMatrix(kVdec, 3, 1, nullptr), QO_ERR_VDEC_UNEXIST);
    EXPECT_EQ(QoMpiSysGetChnCscMatrix(kVpc, 3, &kind, out), QO_ERR_VPC_UNEXIST);
    EXPECT_EQ(QoMpiSysGetChnCscMatrix(kVdec, 3, &kind, out), QO_ERR_VDEC_UNEXIST);
    kalo_sim::set_absent(sim_sys::kNode);
    // Back on device 1 the channels exist again, so the absent node is now the reason for the
    // refusal.
    ASSERT_EQ(QoMpiSysSetDeviceId(1), 0u);
    EXPECT_EQ(QoMpiSysSetChnCscMatrix(kVpc, 3, 1, nullptr), QO_ERR_SYS_SYS_NOT_READY);
    EXPECT_EQ(QoMpiSysGetChnCscMatrix(kVdec, 3, &kind, out), QO_ERR_SYS_SYS_NOT_READY);
    EXPECT_EQ(kalo_sim::counters(sim_sys::kNode).ioctls, 0u);
}

TEST_F(SysCscChannels, BuiltinKindSendsOnlyTheKind) {
    // The pointer is not read for a built-in kind.
    double noise[24];
    // A NaN in a user matrix is refused, so these calls could not succeed if the library looked at
    // the values.
    for (double &d : noise) {
        d = std::numeric_limits<double>::quiet_NaN();
    }
    ASSERT_EQ(QoMpiSysSetChnCscMatrix(kVpc, 3, BT709_WIDE, noise), 0u);
    ASSERT_EQ(QoMpiSysSetChnCscMatrix(kVdec, 3, BT2020_NARROW, nullptr), 0u);
    const auto sent = sys_requests(sim_sys::kSetCscMatrix);
    ASSERT_EQ(sent.size(), 2u);
    // The comparison covers the whole record, so the zeroed fields count too: no coefficient may
    // be filled in for a built-in kind.
    CscRecord want{};
    want.mod = kVpc;
    want.kernel_chn = 77;
    want.kind = 2;
    EXPECT_EQ(std::memcmp(sent[0].before.data(), &want, sizeof(want)), 0);
    want.mod = kVdec;
    want.kernel_chn = 88;
    want.kind = 5;
    EXPECT_EQ(std::memcmp(sent[1].before.data(), &want, sizeof(want)), 0);

    // A positive driver answer is handed back as it is, not turned into one of the library's own
    // codes.
    kalo_sim::script(sim_sys::kNode, sim_sys::kSetCscMatrix, 1, 5);
    EXPECT_EQ(QoMpiSysSetChnCscMatrix(kVpc, 3, 0, nullptr), 5u);  // unchanged
}

TEST_F(SysCscChannels, UserMatrixInFixedPoint) {
    // One step is 2^-24, so the half-step entries below land exactly on the rounding boundary.
    constexpr double u = 1.0 / 16777216.0;  // one step of the fixed point
    double c[24] = {};
    // q(x) = floor(x * 2^24 + 0.5), in 40 bits.
    const double matrix[9] = {1.0,     -1.0, 0.5 * u, -0.5 * u, -1.5 * u,
                              2.5 * u, 0,    32767.0, -32768.0};
    // Halves round upwards: 0.5u gives floor(1.0) = 1, -0.5u gives floor(0.0) = 0, -1.5u gives -1
    // and 2.5u gives 3. Negative results are cut to 40 bits, so -1 becomes 0xFFFFFFFFFF. The last
    // two entries are the whole numbers at the ends of the signed 40-bit range, 32767 x 2^24 and
    // -32768 x 2^24.
    const int64_t want_matrix[9] = {0x0001000000, 0xFFFF000000, 1, 0, 0xFFFFFFFFFF, 3, 0,
                                    0x7FFF000000, 0x8000000000};
    std::memcpy(c, matrix, sizeof(matrix));
    // Offsets: the bias of row r is -q(row . offsets), not q(-(row . offsets)).
    c[9] = 0.5 * u;
    // Entries 12 to 20 are the RGB to YUV matrix, from -0.5 to 7.5, and entries 21 to 23 are its
    // offsets 8.5, 9.5 and 10.5.
    for (int i = 0; i < 12; ++i) {
        c[12 + i] = -0.5 + i;  // q(-0.5) = 0xFFFF800000, q(0.5) = 0x800000, ...
    }
    ASSERT_EQ(QoMpiSysSetChnCscMatrix(kVpc, 3, CSC_MATRIX_USER, c), 0u);
    const auto sent = sys_requests(sim_sys::kSetCscMatrix);
    ASSERT_EQ(sent.size(), 1u);
    const auto rec = sent[0].before_as<CscRecord>();
    EXPECT_EQ(rec.mod, kVpc);
    EXPECT_EQ(rec.kernel_chn, 77u);
    EXPECT_EQ(rec.kind, 100u);
    EXPECT_EQ(rec.reserved, 0u);
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(rec.yuv2rgb_matrix[i], want_matrix[i]) << i;
    }
    // Row 0: q(1.0 * u/2) = 1, so -1; row 1: q(-u/2 * u/2) = 0; row 2: 0.
    EXPECT_EQ(rec.yuv2rgb_bias[0], 0xFFFFFFFFFF);
    EXPECT_EQ(rec.yuv2rgb_bias[1], 0);  // -0.5u * u/2 rounds to 0
    EXPECT_EQ(rec.yuv2rgb_bias[2], 0);
    for (int i = 0; i < 9; ++i) {
        // The expected value follows the same rounding rule. For i = 0 it is floor(-8388608 + 0.5)
        // = -8388608, which is 0xFFFF800000 in 40 bits.
        const int64_t q = static_cast<int64_t>(std::floor((-0.5 + i) * 16777216.0 + 0.5));
        EXPECT_EQ(rec.rgb2yuv_matrix[i], q & 0xFFFFFFFFFF) << i;
    }
    EXPECT_EQ(rec.rgb2yuv_matrix[0], 0xFFFF800000);
    // These offsets are sent as plain q(x), with no product and no change of sign, unlike the YUV
    // to RGB bias.
    EXPECT_EQ(rec.rgb2yuv_offset[0], static_cast<int64_t>(8.5 * 16777216.0));
    EXPECT_EQ(rec.rgb2yuv_offset[2], static_cast<int64_t>(10.5 * 16777216.0));
    // The record also carries the 24 doubles bit for bit, next to their fixed-point form.
    EXPECT_EQ(std::memcmp(rec.raw, c, sizeof(c)), 0);
}

TEST_F(SysCscChannels, UserBiasOfTheNarrowBt601Matrix) {
    double c[24] = {};
    // Each reference row holds 12 values, so the two copies fill all 24 coefficients: 0 to 11 for
    // YUV to RGB and 12 to 23 for the way back.
    std::memcpy(c, kRefYuvToRgb[1], sizeof(kRefYuvToRgb[1]));
    std::memcpy(c + 12, kRefRgbToYuv[1], sizeof(kRefRgbToYuv[1]));
    ASSERT_EQ(QoMpiSysSetChnCscMatrix(kVdec, 3, CSC_MATRIX_USER, c), 0u);
    const auto rec = sys_requests(sim_sys::kSetCscMatrix).at(0).before_as<CscRecord>();
    EXPECT_EQ(rec.mod, kVdec);
    EXPECT_EQ(rec.kernel_chn, 88u);
    // -q(1.16438 * 16 + 0 * 128 + 1.59603 * 128) = -3740009203 in 40 bits.
    EXPECT_EQ(rec.yuv2rgb_bias[0], 0xFF2113FD0D);
    EXPECT_EQ(rec.yuv2rgb_matrix[0], 19535055);  // q(1.16438)
    EXPECT_EQ(rec.rgb2yuv_offset[0], 16ll << 24);

    // What was set is what the read hands back.
    uint32_t kind = 0;
    double out[24] = {};
    ASSERT_EQ(QoMpiSysGetChnCscMatrix(kVdec, 3, &kind, out), 0u);
    EXPECT_EQ(kind, 100u);
    // A bitwise match is possible because the doubles themselves are returned. Rebuilding the
    // first one from 19535055 / 2^24 would not give exactly 1.16438.
    EXPECT_EQ(std::memcmp(out, c, sizeof(c)), 0);
}

// The bias of a row is fma(c[3r+2], c11, fma(c[3r], c9, c[3r+1] * c10)).
// With these coefficients plain arithmetic, the other product of the inner
// sum fused first, and the other end of the row fused first each land one
// step of the fixed point away (q = 987289541063781 for all three).
TEST_F(SysCscChannels, UserBiasIsFusedInRowOrder) {
    double c[24] = {};
    // Entries 6 to 8 are row 2. The other two rows stay zero, so their bias must be 0 and this row
    // alone shows the order of the operations.
    c[6] = 1832169.533;
    c[7] = 1389239.093;
    c[8] = -1997820.252;
    c[9] = -174.17;
    c[10] = 246.163;
    c[11] = -18.008;
    ASSERT_EQ(QoMpiSysSetChnCscMatrix(kVpc, 3, CSC_MATRIX_USER, c), 0u);
    const auto rec = sys_requests(sim_sys::kSetCscMatrix).at(0).before_as<CscRecord>();
    // The expected q ends in 780, one below the 781 that the other orders give. It is far wider
    // than 40 bits and is still accepted: the low 40 bits of its negative are sent.
    EXPECT_EQ(rec.yuv2rgb_bias[2], (-987289541063780ll) & 0xFFFFFFFFFFll);
    EXPECT_EQ(rec.yuv2rgb_bias[0], 0);
    EXPECT_EQ(rec.yuv2rgb_bias[1], 0);
}

TEST_F(SysCscChannels, UserCoefficientWithoutIntegerFormIsRefused) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double big = 1048576.0;  // 2^20: a fine coefficient, but 2^20 x 2^20 x 2^24 is 2^64
    struct Case {
        const char *name;
        // Up to two coefficients are set per row. A row that needs just one names the same index
        // twice, and the second write repeats the first.
        int index[2];
        double value[2];
        const char *record;
    };
    const Case cases[] = {
        {"nan in the matrix",
         {5, 5},
         {nan, nan},
         "Error 0xa0028003: user csc coefficient[5] is out of range!\n"},
        {"-inf in the rgb2yuv matrix", {20, 20}, {-inf, -inf}, "user csc coefficient[20] is"},
        {"huge matrix entry", {0, 0}, {1e300, 1e300}, "user csc coefficient[0] is"},
        {"rgb2yuv offset beyond 2^63", {23, 23}, {6e11, 6e11}, "user csc coefficient[23] is"},
        // Each coefficient in range, their product not: the row's bias is
        // what has no integer form, not coefficient 9 + row.
        {"bias of row 0",
         {2, 11},
         {big, big},
         "Error 0xa0028003: user csc yuv2rgb bias[0] (coefficient[0..2] times "
         "coefficient[9..11]) is out of range!\n"},
        {"bias of row 2", {7, 10}, {-big, big}, "user csc yuv2rgb bias[2] (coefficient[6..8]"},
        {"huge offset", {9, 9}, {1e300, 1e300}, "user csc yuv2rgb bias[0] (coefficient[0..2]"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        slog::clear();
        double coef[24] = {};
        // The 1.0 brings coefficient 9 into the bias of row 0. With a zero there, the huge offset
        // would be multiplied away. It is written first so that a row can replace entry 0 with its
        // own value.
        coef[0] = 1.0;
        coef[c.index[0]] = c.value[0];
        coef[c.index[1]] = c.value[1];
        EXPECT_EQ(QoMpiSysSetChnCscMatrix(kVpc, 3, CSC_MATRIX_USER, coef),
                  QO_ERR_SYS_ILLEGAL_PARAM);
        EXPECT_EQ(count_records(c.record, 3), 1u) << dump_records();
        // The first value found out of range ends the check, so a second message of this kind
        // would be wrong.
        EXPECT_EQ(count_records("is out of range!", 3), 1u) << dump_records();
    }
    // The log was never cleared in the loop, so this covers all rows: no refused matrix was sent,
    // not even in part.
    EXPECT_TRUE(sys_requests(sim_sys::kSetCscMatrix).empty());
}

TEST_F(SysCscChannels, ReadOfEachBuiltinKind) {
    for (uint32_t k = 0; k < 6; ++k) {
        SCOPED_TRACE(k);
        // The stored record holds nothing but the kind, so the values read back must come from the
        // library's own table.
        CscRecord stored{};
        stored.kind = k;
        sim_sys::set_csc(kVpc, 77, stored);
        // The start values of kind and out match no expected result, so an output that is left
        // unwritten fails the comparison.
        uint32_t kind = 0xEEEE;
        double out[24];
        for (double &d : out) {
            d = -999;
        }
        ASSERT_EQ(QoMpiSysGetChnCscMatrix(kVpc, 3, &kind, out), 0u);
        EXPECT_EQ(kind, k);
        for (int i = 0; i < 12; ++i) {
            // Doubles are compared exactly: the library has to return its table constants with no
            // arithmetic or rounding on the way.
            EXPECT_EQ(out[i], kRefYuvToRgb[k][i]) << i;
            EXPECT_EQ(out[12 + i], kRefRgbToYuv[k][i]) << i;
        }
    }
    // The request carried only the module and the kernel channel.
    const auto sent = sys_requests(sim_sys::kGetCscMatrix);
    ASSERT_EQ(sent.size(), 6u);
    CscRecord want{};
    want.mod = kVpc;
    want.kernel_chn = 77;
    // The kind is zero in the request although the caller's variable held 0xEEEE, so the output
    // argument is not passed to the driver.
    EXPECT_EQ(std::memcmp(sent[0].before.data(), &want, sizeof(want)), 0);
}

TEST_F(SysCscChannels, ReadFailures) {
    uint32_t kind = 0xEEEE;
    double out[24] = {};
    out[0] = -7;

    // The answer is the ioctl's -1 seen as unsigned, and the errno value EIO does not appear in
    // it.
    kalo_sim::script(sim_sys::kNode, sim_sys::kGetCscMatrix, 1, -1, EIO);
    EXPECT_EQ(QoMpiSysGetChnCscMatrix(kVpc, 3, &kind, out), 0xFFFFFFFFu);
    EXPECT_EQ(count_records("Error 0xffffffff: get csc matrix fail!\n", 3), 1u);

    // A kind the library has no table row for.
    CscRecord stored{};
    // Kind 6 is one past the last built-in row and is not the user kind 100, so there are no
    // coefficients to return.
    stored.kind = 6;
    sim_sys::set_csc(kVdec, 88, stored);
    EXPECT_EQ(QoMpiSysGetChnCscMatrix(kVdec, 3, &kind, out), QO_ERR_SYS_ILLEGAL_PARAM);
    // The kind from the driver is checked before anything is written, so both outputs keep the
    // caller's values.
    EXPECT_EQ(kind, 0xEEEEu);
    EXPECT_EQ(out[0], -7);

    // The read copies the two halves separately, YUV to RGB first. Failing copy 1 and then copy 2
    // reaches both messages.
    c_sec::fail_nth(c_sec::Fn::memcpy_s, 1);
    EXPECT_EQ(QoMpiSysGetChnCscMatrix(kVpc, 3, &kind, out), QO_ERR_SYS_INTERNAL);
    EXPECT_EQ(count_records("Error 0xa0028015: memcpy_s yuvToRgbCoefficient to user failed!\n", 3),
              1u);
    c_sec::fail_nth(c_sec::Fn::memcpy_s, 2);
    EXPECT_EQ(QoMpiSysGetChnCscMatrix(kVpc, 3, &kind, out), QO_ERR_SYS_INTERNAL);
    EXPECT_EQ(count_records("Error 0xa0028015: memcpy_s rgbToYuvCoefficient to user failed!\n", 3),
              1u);
}

TEST_F(SysCsc, ScaleConstant) {
    // This is 2^24, the scale of the fixed point in the records above. Changing it would shift the
    // meaning of every coefficient sent to the driver.
    EXPECT_EQ(csc_multiplication_coefficient, 16777216u);
}

}  // namespace
