// End to end through the simulated driver: every sampling, requested format,
// precision mode, odd and even size and EXIF orientation, sent and then
// decoded in software into a buffer of exactly the needed size. Geometry
// and every sample of the reported picture are checked against the
// references; 4:2:0 quarter turns also against libyuv.
#include <map>
#include <tuple>

#include "vdec_jpeg_util.h"
#include "vdec_test_util.h"

#if defined(KALO_HAVE_LIBYUV)
#include <libyuv.h>
#endif

namespace {

using namespace vdec_test;
using namespace vdec_jpeg;

// The output buffer and both references start from this same byte, so a sample the decoder leaves
// unwritten shows up as a difference unless the reference leaves it untouched too or happens to
// hold 0x5C.
constexpr uint8_t kCanary = 0x5C;
constexpr uint32_t kChn = 9;

class JpegE2E : public VdecTest, public ::testing::WithParamInterface<uint32_t> {
protected:
    void SetUp() override {
        VdecTest::SetUp();
        for (int level = 0; level < 2; ++level) {
            slog::set_check_answer(level, 0);  // thousands of decodes: keep the capture small
        }
        ASSERT_EQ(create(kChn, QO_PT_JPEG), 0u);
    }
};

// Used only to label failures. `request` keeps the number the caller passed, so 10000 is printed
// as such and not as the format it resolves to.
struct Case {
    uint32_t raw, request, mode, w, h, orientation;
};

std::string name_of(const Case &c) {
    return std::string(raw_name(c.raw)) + " req " + std::to_string(c.request) + " mode " + std::to_string(c.mode) +
           " " + std::to_string(c.w) + "x" + std::to_string(c.h) + " o" + std::to_string(c.orientation);
}

TEST_P(JpegE2E, EveryCombination) {
    const uint32_t raw = GetParam();
    // The sampling is fixed per test instance, so size and orientation identify a stream. Each of
    // the 16 streams is encoded once and reused for every mode and request.
    std::map<std::tuple<uint32_t, uint32_t, uint32_t>, Bytes> jpegs;
    int checked = 0;
    for (uint32_t mode : {0u, 1u, 2u}) {
        // The mode is set on the channel and not per stream, so it must be in place before the
        // sends of this pass.
        ASSERT_EQ(QoMpiVdecSetJpegdPrecisionMode(kChn, mode), 0u);
        // 64x48 already meets the 64 and 16 alignment, so the upright picture has no padding.
        // 67x45 is odd both ways and gets strides 128 and 48, or 64 and 80 when turned.
        for (auto [w, h] : {std::pair{64u, 48u}, std::pair{67u, 45u}}) {
            for (uint32_t o = 1; o <= 8; ++o) {
                auto &jpeg = jpegs[{w, h, o}];
                if (jpeg.empty()) {
                    // The seed differs for every stream: 64x48 uses 1985 to 1992 and 67x45 uses
                    // 2078 to 2085, so a picture left over from another case does not pass by
                    // having the same parameters.
                    jpeg = jpeg_of(raw, static_cast<int>(w), static_cast<int>(h), o, w * 31 + o);
                }
                for (uint32_t request : {10000u, 1u, 2u}) {
                    const Case c{raw, request, mode, w, h, o};
                    // 10000 asks for the format that matches the sampling, for example 2 for 4:2:0
                    // and 1001 for 4:4:0. From here on the checks use the resolved number.
                    const uint32_t fmt = request == 10000 ? default_format(raw) : request;
                    // For a 64x48 plane in format 2 this is 64 * 48 * 3 / 2 = 4608 bytes. Turned,
                    // the width 48 aligns up to 64 and the height is 64, which gives 6144.
                    const uint32_t need = buffer_need(raw, fmt, w, h, o);
                    yr::GuardedBuffer out(need, kCanary);
                    qo_vdec_stream s = stream_of(jpeg);
                    qo_vdec_pic_info pic{};
                    pic.pixel_format = request;
                    pic.buffer_addr = addr_of(out.data());
                    pic.buffer_size = need;
                    ASSERT_EQ(QoMpiVdecSendStream(kChn, &s, &pic, 0), 0u) << name_of(c);
                    qo_video_frame_info f{};
                    qo_vdec_stream gs{};
                    ASSERT_EQ(QoMpiVdecGetFrame(kChn, &f, &gs, 0), 0u) << name_of(c);
                    ASSERT_EQ(f.user_work_flag, 0u) << name_of(c);
                    ASSERT_EQ(f.pixel_format, fmt) << name_of(c);
                    // For example 67x45 in format 2, mode 1, orientation 6: the size rounds up to
                    // 68x46 and swaps to 46x68, while the strides come from the unrounded size,
                    // a64(45) = 64 and a16(67) = 80.
                    const Geometry g = geometry_of(raw, fmt, mode, o, w, h);
                    EXPECT_EQ(f.width, g.width) << name_of(c);
                    EXPECT_EQ(f.height, g.height) << name_of(c);
                    EXPECT_EQ(f.width_stride, g.width_stride) << name_of(c);
                    EXPECT_EQ(f.height_stride, g.height_stride) << name_of(c);
                    EXPECT_EQ(f.plane_stride[0], g.ps0) << name_of(c);
                    EXPECT_EQ(f.plane_stride[1], g.ps1) << name_of(c);
                    const Bytes want = expected_output(jpeg, raw, w, h, fmt, mode, o, need, kCanary);
                    // Only rows inside the reported width and height are compared, so stride
                    // padding may differ. On failure the printed value is the offset of the first
                    // wrong byte.
                    ASSERT_EQ(picture_diff(out.data(), want.data(), g, fmt), -1) << name_of(c);
#if defined(KALO_HAVE_LIBYUV)
                    // Orientations 3, 6 and 8 are pure rotations. The mirrored ones have no libyuv
                    // rotation mode, and of the two sizes only 64x48 is even.
                    if (raw == R420 && w % 2 == 0 && h % 2 == 0 && (o == 3 || o == 6 || o == 8) && fmt != 0) {
                        const jf::Planar p = jf::DecodePlanar(jpeg);
                        const uint8_t *Y = p.data.data();
                        // The planes are read back to back without padding: for 64x48, U starts at
                        // 3072 and V at 3072 + 32 * 24 = 3840.
                        const uint8_t *U = Y + w * h;
                        const uint8_t *V = U + (w / 2) * (h / 2);
                        const libyuv::RotationMode m = o == 6 ? libyuv::kRotate90
                                                       : o == 3 ? libyuv::kRotate180
                                                                : libyuv::kRotate270;
                        Bytes ref(need, kCanary);
                        const uint32_t dw = turned(o) ? h : w;
                        const uint32_t dh = turned(o) ? w : h;
                        Bytes u(dw / 2 * dh / 2), v(dw / 2 * dh / 2);
                        // Luma goes straight to its final place with the output stride. Chroma is
                        // turned into tight temporary planes first, because the output interleaves
                        // it.
                        libyuv::I420Rotate(Y, w, U, w / 2, V, w / 2, ref.data(), g.width_stride, u.data(), dw / 2,
                                           v.data(), dw / 2, w, h, m);
                        // Chroma follows the aligned luma height, not the visible one.
                        // `picture_diff` computes the same base.
                        uint8_t *uv = ref.data() + static_cast<std::size_t>(g.width_stride) * g.height_stride;
                        // Format 2 stores V before U in each pair, format 1 stores U first.
                        if (fmt == 2) {
                            libyuv::MergeUVPlane(v.data(), dw / 2, u.data(), dw / 2, uv, g.width_stride, dw / 2, dh / 2);
                        } else {
                            libyuv::MergeUVPlane(u.data(), dw / 2, v.data(), dw / 2, uv, g.width_stride, dw / 2, dh / 2);
                        }
                        EXPECT_EQ(picture_diff(out.data(), ref.data(), g, fmt), -1) << name_of(c) << " (libyuv)";
                    }
#endif
                    ++checked;
                }
            }
        }
    }
    // A failed ASSERT leaves the test early, so this total of 144 also shows that no loop was cut
    // short by a changed list.
    EXPECT_EQ(checked, 3 * 2 * 8 * 3);
    EXPECT_EQ(vsim::chip_bufs_outstanding(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Samplings, JpegE2E, ::testing::ValuesIn(kRaws),
                         [](const auto &info) { return std::string("raw") + raw_name(info.param); });

}  // namespace
