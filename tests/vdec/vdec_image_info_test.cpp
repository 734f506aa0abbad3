// Image information of a JPEG stream without a channel, and the EXIF and
// format inspection of stream submission.
#include "qo_vdec_jpeg.h"
#include "vdec_jpeg_util.h"
#include "vdec_test_util.h"

namespace {

using namespace vdec_test;
using namespace vdec_jpeg;
using kalo_test::count_matching;

using ImageInfo = VdecTest;

// The EXIF directory offset sits 8 below 2^32, so adding 8 or more to it in 32 bits wraps round to
// a small number that could pass for an offset inside the payload. The entry asks for orientation
// 6. A parser that followed it would turn the picture to 32x64, while the Geometry row expects
// 64x32.
Bytes wrapped_ifd() {
    jf::JpegParams params;
    params.width = 64;
    params.height = 32;
    jf::ExifParams exif;
    exif.ifd = 0xFFFFFFF8u;
    exif.entries = {{0x0112, 3, 1, 6}};
    params.app1 = {jf::ExifPayload(exif)};
    return jf::Encode(params);
}

TEST_F(ImageInfo, Geometry) {
    struct Row {
        const char *name;
        Bytes jpeg;
        qoIMG_INFO_S want;
    };
    // Wanted fields run width, height, width stride, height stride, buffer size, format. The sides
    // are swapped first for orientations 6 and 8, then the width is rounded up to 64 and the
    // height to 16. For 1920x1080 with orientation 8 that gives 1080x1920, strides 1088 and 1920,
    // and 1088 * 1920 * 3 / 2 = 3133440 bytes. Grey takes one byte per pixel of the strided area,
    // 422 two and 444 three.
    const Row rows[] = {
        {"422 640x480 exif 6", jpeg_of(R422, 640, 480, 6), {480, 640, 512, 640, 655360, 1}},
        {"grey 100x60", jpeg_of(R400, 100, 60), {100, 60, 128, 64, 8192, 4}},
        {"444 33x33", jpeg_of(R444, 33, 33), {33, 33, 64, 48, 9216, 0}},
        {"420 1920x1080 exif 8", jpeg_of(R420, 1920, 1080, 8), {1080, 1920, 1088, 1920, 3133440, 2}},
        {"wrapped ifd", wrapped_ifd(), {64, 32, 64, 32, 3072, 2}},
    };
    for (const Row &r : rows) {
        const qo_vdec_stream s = stream_of(r.jpeg);
        qoIMG_INFO_S got{};
        ASSERT_EQ(QoMpiKaloGetImageInfo(QO_PT_JPEG, &s, &got), 0u) << r.name;
        EXPECT_EQ(std::memcmp(&got, &r.want, sizeof(got)), 0)
            << r.name << ": " << got.width << "x" << got.height << " " << got.width_stride << "/"
            << got.height_stride << " " << got.img_buf_size << " " << got.img_format;
    }
    // This covers the wrapped row too: an unusable EXIF offset is passed over without a log
    // record.
    EXPECT_TRUE(vdec_log().empty());
}

TEST_F(ImageInfo, Refusals) {
    jf::JpegParams prog;
    prog.progressive = true;
    jf::JpegParams arith;
    arith.arith = true;
    const Bytes refused[] = {jf::Encode(prog), jf::Encode(arith), jpeg_of(R444, 31, 100)};
    for (const Bytes &b : refused) {
        const qo_vdec_stream s = stream_of(b);
        qoIMG_INFO_S got{};
        EXPECT_EQ(QoMpiKaloGetImageInfo(QO_PT_JPEG, &s, &got), QO_ERR_VDEC_SYS_NOT_READY);
        // The same stream goes straight to the parser to show that the public call replaces the
        // parser's code with its own.
        qoIMG_INFO_S direct{};
        EXPECT_EQ(JpegdSoftParseStream(&s, &direct), QO_ERR_SYS_NOT_SUPPORT);
    }
    EXPECT_GE(count_matching("check jpegd soft dec ability failed."), 3u);
    const Bytes jpeg = jpeg_of(R420, 64, 32);
    qoIMG_INFO_S got{};
    qo_vdec_stream s = stream_of(jpeg);
    s.addr = 0;
    EXPECT_EQ(QoMpiKaloGetImageInfo(QO_PT_JPEG, &s, &got), QO_ERR_VDEC_SYS_NOT_READY);
    // The stream is rebuilt so that its address is good again and the zero length is the sole
    // cause of the next refusal.
    s = stream_of(jpeg);
    s.len = 0;
    EXPECT_EQ(QoMpiKaloGetImageInfo(QO_PT_JPEG, &s, &got), QO_ERR_VDEC_SYS_NOT_READY);
    EXPECT_EQ(QoMpiKaloGetImageInfo(QO_PT_JPEG, nullptr, &got), QO_ERR_VDEC_NULL_PTR);
    // The length in s is still zero here, so this result also shows that the null check comes
    // before the look at the length.
    EXPECT_EQ(QoMpiKaloGetImageInfo(QO_PT_JPEG, &s, nullptr), QO_ERR_VDEC_NULL_PTR);

    // Another payload type: refused with a system-module code, stream unread.
    GuardBuf unreadable(0);
    qo_vdec_stream u{};
    u.len = 100;
    u.addr = unreadable.addr();
    slog::clear();
    EXPECT_EQ(QoMpiKaloGetImageInfo(QO_PT_H264, &u, &got), QO_ERR_SYS_ILLEGAL_PARAM);
    EXPECT_EQ(count_matching("[Sys]:qo_mpi_kalo_get_image_info [Line]:"), 1u);
    EXPECT_EQ(count_matching("  Unsupport enImgType:96 !\n"), 1u);
}

TEST_F(ImageInfo, UnknownFormatOnSend) {
    struct Row {
        const char *name;
        Bytes jpeg;
        uint32_t fmt_in;
        int result;
        uint32_t orientation, fmt_out;
    };
    // Orientation 6 makes the call look for an output format, and three RGB components give it
    // none to pick. The row expects -1 with the format still 10000, yet the orientation has
    // already been stored as 6.
    jf::JpegParams rgb;
    rgb.rgb = true;
    rgb.jfif = false;
    rgb.comps = {{1, 1}, {1, 1}, {1, 1}};
    rgb.app1 = {jf::ExifOrientation(6)};
    // A format is filled in when the caller passed 10000 and the picture is turned: 422 with
    // orientation 6 becomes 4, grey with 8 becomes 0. Orientation 1 leaves 10000 in place, and a
    // definite format such as 1 is kept.
    const Row rows[] = {
        {"no exif", jpeg_of(R420, 64, 32), 10000, 0, 1, 10000},
        {"grey 8", jpeg_of(R400, 64, 32, 8), 10000, 0, 8, 0},
        {"422 6", jpeg_of(R422, 64, 32, 6), 10000, 0, 6, 4},
        {"420 1", jpeg_of(R420, 64, 32, 1), 10000, 0, 1, 10000},
        {"422 6 definite format", jpeg_of(R422, 64, 32, 6), 1, 0, 6, 1},
        {"rgb 6", jf::Encode(rgb), 10000, -1, 6, 10000},
    };
    // Sixteen bytes could not hold a 64x32 picture, which shows that the size is tested for zero
    // but not measured against the picture.
    Bytes out(16);
    for (const Row &r : rows) {
        const qo_vdec_stream s = stream_of(r.jpeg);
        qo_vdec_pic_info pic{};
        pic.pixel_format = r.fmt_in;
        pic.buffer_addr = addr_of(out.data());
        pic.buffer_size = 16;
        // The value 77 is no EXIF orientation, so the row without EXIF proves that the call writes
        // 1 itself.
        uint32_t orientation = 77;
        slog::clear();
        EXPECT_EQ(JpegdGetUnknownImageFormat(&s, &pic, &orientation), r.result) << r.name;
        EXPECT_EQ(orientation, r.orientation) << r.name;
        EXPECT_EQ(pic.pixel_format, r.fmt_out) << r.name;
        if (r.result != 0) {
            EXPECT_EQ(count_matching("get image format in send stream failed."), 1u);
        }
    }
    // Any of the four values zero: nothing is read and nothing written.
    GuardBuf unreadable(0);
    // Each pass clears one value and leaves the other three usable. The result is still 0, so a
    // caller can't tell this from success and has to give orientation a sensible value beforehand.
    for (int zero = 0; zero < 4; ++zero) {
        qo_vdec_stream s{};
        s.addr = unreadable.addr();
        s.len = 100;
        qo_vdec_pic_info pic{};
        pic.pixel_format = 10000;
        pic.buffer_addr = addr_of(out.data());
        pic.buffer_size = 16;
        if (zero == 0) s.addr = 0;
        if (zero == 1) s.len = 0;
        if (zero == 2) pic.buffer_addr = 0;
        if (zero == 3) pic.buffer_size = 0;
        uint32_t orientation = 77;
        EXPECT_EQ(JpegdGetUnknownImageFormat(&s, &pic, &orientation), 0) << zero;
        EXPECT_EQ(orientation, 77u) << zero;
        EXPECT_EQ(pic.pixel_format, 10000u) << zero;
    }
}

}  // namespace
