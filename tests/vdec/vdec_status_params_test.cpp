// Status, parameter and display-mode forwarders, and the software-decoded
// frames added to the driver's status.
#include "vdec_jpeg_util.h"
#include "vdec_test_util.h"

namespace {

using namespace vdec_test;
using namespace vdec_jpeg;

using StatusParams = VdecTest;

// Fills every byte of T, padding included, with seed + 7 * i modulo 256; seed 3 gives 3, 10, 17.
// Neighbouring bytes differ, so a swapped, shifted or dropped field shows up in a memcmp. T must
// be a plain record that may be written bytewise.
template <class T>
T pattern(uint8_t seed) {
    T v;
    auto *p = reinterpret_cast<uint8_t *>(&v);
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        p[i] = static_cast<uint8_t>(seed + i * 7);
    }
    return v;
}

// Sets each record, reads it back and compares whole objects. A get that matches could still hide
// a symmetric mistake in both directions, so the display mode and the channel parameters are also
// compared with the bytes the driver received.
TEST_F(StatusParams, ForwardersCarryTheCallersBytes) {
    ASSERT_EQ(create(5), 0u);
    const auto cp = pattern<qo_vdec_chn_param>(3);
    const auto pp = pattern<qo_vdec_protocol_param>(9);
    EXPECT_EQ(QoMpiVdecSetChnParam(5, &cp), 0u);
    EXPECT_EQ(QoMpiVdecSetProtocolParam(5, &pp), 0u);
    EXPECT_EQ(QoMpiVdecSetDisplayMode(5, 7), 0u);
    qo_vdec_chn_param cp2{};
    qo_vdec_protocol_param pp2{};
    uint32_t mode = 0;
    EXPECT_EQ(QoMpiVdecGetChnParam(5, &cp2), 0u);
    EXPECT_EQ(QoMpiVdecGetProtocolParam(5, &pp2), 0u);
    EXPECT_EQ(QoMpiVdecGetDisplayMode(5, &mode), 0u);
    EXPECT_EQ(std::memcmp(&cp, &cp2, sizeof(cp)), 0);
    EXPECT_EQ(std::memcmp(&pp, &pp2, sizeof(pp)), 0);
    EXPECT_EQ(mode, 7u);
    EXPECT_EQ(requests(VDEC_IOC_SET_DISPLAY_MODE).at(0).before_as<uint32_t>(), 7u);
    EXPECT_EQ(std::memcmp(requests(VDEC_IOC_SET_CHN_PARAM).at(0).before.data(), &cp, sizeof(cp)), 0);

    const auto st = pattern<qo_vdec_chn_status>(1);
    // The simulated status belongs to a descriptor, so it can be set only after the create has
    // opened one for channel 5.
    vsim::set_status(g_vdec_fd[5], st);
    qo_vdec_chn_status got{};
    EXPECT_EQ(QoMpiVdecQueryStatus(5, &got), 0u);
    EXPECT_EQ(std::memcmp(&got, &st, sizeof(st)), 0);  // not a JPEG channel: unchanged
}

TEST_F(StatusParams, EntryChecksAndAnswers) {
    // Null records are refused before the created check and without a request.
    EXPECT_EQ(QoMpiVdecQueryStatus(5, nullptr), QO_ERR_VDEC_NULL_PTR);
    EXPECT_EQ(QoMpiVdecSetChnParam(5, nullptr), QO_ERR_VDEC_NULL_PTR);
    EXPECT_EQ(QoMpiVdecGetChnParam(5, nullptr), QO_ERR_VDEC_NULL_PTR);
    EXPECT_EQ(QoMpiVdecSetProtocolParam(5, nullptr), QO_ERR_VDEC_NULL_PTR);
    EXPECT_EQ(QoMpiVdecGetProtocolParam(5, nullptr), QO_ERR_VDEC_NULL_PTR);
    EXPECT_EQ(QoMpiVdecGetDisplayMode(5, nullptr), QO_ERR_VDEC_NULL_PTR);
    // Channel 5 does not exist yet, so NULL_PTR rather than UNEXIST shows the order of the checks,
    // and the empty log shows that neither check needs the driver.
    EXPECT_TRUE(vdec_log().empty());
    qo_vdec_chn_param cp{};
    slog::clear();
    EXPECT_EQ(QoMpiVdecGetChnParam(5, &cp), QO_ERR_VDEC_UNEXIST);
    const auto unexist = kalo_test::records_matching("is unexist");
    ASSERT_EQ(unexist.size(), 1u);
    // The text must end exactly here, including the blank before the newline.
    EXPECT_TRUE(unexist[0].text.ends_with("user chn id 5 is unexist \n")) << unexist[0].text;
    EXPECT_EQ(QoMpiVdecSetDisplayMode(5, 1), QO_ERR_VDEC_UNEXIST);

    ASSERT_EQ(create(5), 0u);
    struct Row {
        int answer;
        uint32_t expected;
    };
    // 22 is no code of this module and turns into SYS_NOT_READY. 0xA0058FFF lies in the module's
    // range and is passed on, although no named error is used for it here.
    for (const Row &r : {Row{22, QO_ERR_VDEC_SYS_NOT_READY}, Row{code(0xA0058FFFu), 0xA0058FFFu}}) {
        script(VDEC_IOC_GET_CHN_PARAM, r.answer);
        EXPECT_EQ(QoMpiVdecGetChnParam(5, &cp), r.expected);
        script(VDEC_IOC_QUERY_STATUS, r.answer);
        qo_vdec_chn_status st{};
        EXPECT_EQ(QoMpiVdecQueryStatus(5, &st), r.expected);
    }
}

// Sends and fetches three JPEG pictures, then expects the status query to report the driver's 10
// frames plus these 3, so 13.
TEST_F(StatusParams, SoftDecodedFramesAreAdded) {
    ASSERT_EQ(create(5, QO_PT_JPEG), 0u);
    const int fd = g_vdec_fd[5];
    const Bytes jpeg = jpeg_of(R420, 64, 32);
    // 3072 bytes are 64 * 32 * 3 / 2, the exact size of a 4:2:0 picture of these dimensions.
    Bytes out(3072);
    for (int i = 0; i < 3; ++i) {
        qo_vdec_stream s = stream_of(jpeg);
        qo_vdec_pic_info pic{};
        pic.pixel_format = 2;
        pic.buffer_addr = addr_of(out.data());
        pic.buffer_size = 3072;
        ASSERT_EQ(QoMpiVdecSendStream(5, &s, &pic, 0), 0u);
        qo_video_frame_info f{};
        qo_vdec_stream gs{};
        ASSERT_EQ(QoMpiVdecGetFrame(5, &f, &gs, 0), 0u);
        ASSERT_EQ(f.user_work_flag, 0u);
    }
    // The other fields get a pattern so that the comparison below can tell that only the frame
    // count was touched. The status is set after the loop, so the driver's own count is fixed at
    // 10.
    qo_vdec_chn_status st = pattern<qo_vdec_chn_status>(5);
    st.decoded_frame_count = 10;
    vsim::set_status(fd, st);
    // A second query must again give 13, neither 10 nor 16: the added count is not consumed and
    // not added twice.
    for (int q = 0; q < 2; ++q) {  // never reset by a query
        qo_vdec_chn_status got{};
        ASSERT_EQ(QoMpiVdecQueryStatus(5, &got), 0u);
        EXPECT_EQ(got.decoded_frame_count, 13u);
        qo_vdec_chn_status want = st;
        want.decoded_frame_count = 13;
        EXPECT_EQ(std::memcmp(&got, &want, sizeof(want)), 0);
    }
}

}  // namespace
