// Zcl-mode submission on a driver library without the memory query: the
// buffers pass after a warning each.
#include "tests/pngd/png_fixtures.h"
#include "tests/pngd/pngd_test_util.h"

namespace {

using namespace pngd_test;

class PngdNoHal : public PngdTest {};

TEST_F(PngdNoHal, ZclBuffersPassWithAWarningEach) {
    ASSERT_FALSE(kalo_platform::hal::has_optional_services());
    const qo_pngd_chn_attr attr = pattern_attr();
    ASSERT_EQ(QoMpiPngdCreateChnEx2(2, &attr, 0), 0u);
    const pngfx::Bytes png = pngfx::make_png({100, 50, 2, 8});
    std::vector<uint8_t> out(24576);
    qo_img_stream st{};
    st.type = QO_PT_PNG;
    st.addr = reinterpret_cast<uintptr_t>(png.data());
    st.len = static_cast<uint32_t>(png.size());
    qo_pic_info pic{};
    pic.picture_address = reinterpret_cast<uintptr_t>(out.data());
    pic.picture_buf_size = 24576;
    pic.picture_format = QO_PIXEL_FORMAT_UNKNOWN;

    clear_logs();
    EXPECT_EQ(QoMpiPngdSendStream(2, &st, &pic, 0), 0u);
    EXPECT_EQ(log_count("halMemGetInfoEx is not exit.", 2), 2u) << dump_logs();

    // With warnings disabled nothing is written and the answer is the same.
    kalo_platform::slog::set_check_answer(2, 0);
    clear_logs();
    EXPECT_EQ(QoMpiPngdSendStream(2, &st, &pic, 0), 0u);
    EXPECT_EQ(log_count("halMemGetInfoEx is not exit."), 0u);

    qo_pic_info got{};
    qo_img_stream got_st{};
    EXPECT_EQ(QoMpiPngdGetImageData(2, &got, &got_st, 0), 0u);
}

}  // namespace
