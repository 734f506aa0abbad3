// The driver library without its optional services: the inner-image copy
// fails cleanly and the zcl buffer check lets every buffer pass.
#include "vdec_inner_test_util.h"
#include "vdec_jpeg_util.h"

namespace {

using namespace vdec_test;
using kalo_test::count_matching;

TEST_F(InnerImage, CopyWithoutTheCopyService) {
    // The expectations below hold only when the optional services are absent, so a build that has
    // them stops here.
    ASSERT_FALSE(hal::has_optional_services());
    prepare({64, 64, 32, 32});
    // Clearing the log after the setup makes the counts below belong to the single `get()` call.
    sim::clear_log();
    EXPECT_EQ(get(), QO_ERR_VDEC_INTERNAL);
    EXPECT_EQ(count_matching("sdma copy fail. ret:-1"), 1u);
    // The inner image is still released once although the copy failed.
    EXPECT_EQ(count(VDEC_IOC_RELEASE_INNER_IMAGE), 1u);
    EXPECT_EQ(frame_.inner_addr, 0u);
}

using MinHal = VdecTest;

TEST_F(MinHal, ZclBufferCheckPassesWithOneWarningPerCall) {
    const qo_vdec_chn_attr a = attr_of(QO_PT_JPEG);
    ASSERT_EQ(QoMpiVdecCreateChnEx2(3, &a, 0), 0u);
    const auto jpeg = vdec_jpeg::jpeg_of(vdec_jpeg::R420, 64, 32);
    const qo_vdec_stream s = vdec_jpeg::stream_of(jpeg);
    // 64 * 32 * 3 / 2 = 3072, the exact size for format 2.
    std::vector<uint8_t> out(3072);
    qo_vdec_pic_info pic{};
    pic.pixel_format = 2;
    pic.buffer_addr = addr_of(out.data());
    pic.buffer_size = 3072;
    for (int i = 1; i <= 2; ++i) {
        EXPECT_EQ(QoMpiVdecSendStream(3, &s, &pic, 0), 0u);
        // Records add up over the loop, so the second pass must find two: the warning comes with
        // each call, not once per process.
        const auto w = kalo_test::records_matching("halMemGetInfoEx is not exit.\n");
        EXPECT_EQ(w.size(), static_cast<std::size_t>(i));
        EXPECT_EQ(w.back().level, 2);
    }
    EXPECT_EQ(count(VDEC_IOC_SEND_STREAM), 2u);
}

}  // namespace
