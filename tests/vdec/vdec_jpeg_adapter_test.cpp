// JPEG decode adapter called directly with hand-built records: accepted
// streams, the geometry handed to the caller, the buffer-size checks with
// and without a rotation, the refusals, and the two record translations.
#include <gtest/gtest.h>

#include <string>

#include "platform/control/kalo_platform.h"
#include "qo_errcode.h"
#include "qo_vdec_jpeg.h"
#include "tests/common/kalo_test.h"
#include "vdec_jpeg_util.h"

namespace {

using namespace vdec_jpeg;
namespace slog = kalo_platform::slog;
namespace c_sec = kalo_platform::c_sec;
using kalo_test::count_matching;

// Fill byte for the output buffers. It is also passed to expected_output, so bytes that a decode
// leaves alone can match in both.
constexpr uint8_t kCanary = 0x5C;

class JpegAdapter : public kalo_test::KaloTest {
protected:
    void SetUp() override {
        KaloTest::SetUp();
        // Answers yes when the code asks whether levels 0 to 2 are enabled, so records that depend
        // on that check are written and can be counted.
        for (int level = 0; level < 3; ++level) {
            slog::set_check_answer(level, 1);
        }
    }
};

// The result code together with the frame as the adapter left it. The frame's address points into
// the caller's buffer, which must outlive any use of it.
struct Decode {
    uint32_t result = 0;
    qo_video_frame_info frame{};
};

// One software decode into a buffer of exactly `size` bytes before a guard page.
Decode decode(const Bytes &jpeg, yr::GuardedBuffer &buf, uint32_t fmt, uint32_t orientation = 1,
              uint32_t mode = 2) {
    // The frame works in both directions: format and address go in, and the sizes, strides and the
    // chosen format come back in the same record.
    Decode d;
    d.frame.pixel_format = fmt;
    d.frame.vir_addr = reinterpret_cast<uint64_t>(buf.data());
    const qo_vdec_stream s = stream_of(jpeg);
    vdec_ext_image_info ext{};
    // The stated size is exactly the allocated size, so a write past what the adapter was told it
    // may use runs into the guard page.
    ext.out_buf_size = static_cast<uint32_t>(buf.size());
    ext.orientation = orientation;
    ext.precision_mode = mode;
    d.result = VdecSoftDecodeJpeg(&d.frame, &s, &ext);
    return d;
}

// Tells whether a refusal came before the first output byte. It scans the whole buffer, so it
// suits calls that should have written nothing.
bool untouched(const yr::GuardedBuffer &buf) {
    for (std::size_t i = 0; i < buf.size(); ++i) {
        if (buf.data()[i] != kCanary) {
            return false;
        }
    }
    return true;
}

TEST_F(JpegAdapter, GeometryHandedToTheCaller) {
    struct Row {
        uint32_t raw;
        int w, h;
        uint32_t orientation, mode, fmt;
        Geometry want;
    };
    // Wanted values are width, height, the two strides and the strides of planes 0 and 1. With
    // format 1 the odd 33x33 picture becomes 34x34 in mode 1 and 32x32 in modes 0 and 2, while
    // format 6 keeps 33x33. Strides follow the unrounded size: 33 gives 64 across and 48 down.
    // Orientation 6 turns 100x60 into 60x100 first, hence 64 and 112.
    const Row rows[] = {
        {R444, 33, 33, 1, 1, 1, {34, 34, 64, 48, 64, 64}},
        {R444, 33, 33, 1, 0, 1, {32, 32, 64, 48, 64, 64}},
        {R444, 33, 33, 1, 2, 1, {32, 32, 64, 48, 64, 64}},
        {R420, 100, 60, 6, 2, 2, {60, 100, 64, 112, 64, 64}},
        {R444, 33, 33, 1, 0, 6, {33, 33, 64, 48, 64, 128}},
        {R400, 40, 40, 1, 0, 0, {40, 40, 64, 48, 64, 0}},
    };
    for (const Row &r : rows) {
        const Bytes jpeg = jpeg_of(r.raw, r.w, r.h);
        yr::GuardedBuffer buf(buffer_need(r.raw, r.fmt, r.w, r.h, r.orientation), kCanary);
        const Decode d = decode(jpeg, buf, r.fmt, r.orientation, r.mode);
        const std::string name = std::string(raw_name(r.raw)) + " fmt " + std::to_string(r.fmt) + " mode " +
                                 std::to_string(r.mode) + " o " + std::to_string(r.orientation);
        ASSERT_EQ(d.result, 0u) << name;
        EXPECT_EQ(d.frame.width, r.want.width) << name;
        EXPECT_EQ(d.frame.height, r.want.height) << name;
        EXPECT_EQ(d.frame.width_stride, r.want.width_stride) << name;
        EXPECT_EQ(d.frame.height_stride, r.want.height_stride) << name;
        EXPECT_EQ(d.frame.plane_stride[0], r.want.ps0) << name;
        EXPECT_EQ(d.frame.plane_stride[1], r.want.ps1) << name;
        const Bytes want = expected_output(jpeg, r.raw, r.w, r.h, r.fmt, r.mode, r.orientation,
                                           static_cast<uint32_t>(buf.size()), kCanary);
        // A result of -1 means that no differing byte was found; the geometry tells the comparison
        // where the picture lies.
        EXPECT_EQ(picture_diff(buf.data(), want.data(), r.want, r.fmt), -1) << name;
    }
}

TEST_F(JpegAdapter, UnknownFormatTakesTheSamplingDefault) {
    for (uint32_t raw : kRaws) {
        const Bytes jpeg = jpeg_of(raw, 48, 32);
        // The buffer is sized for the format that the decoder is expected to choose, since 10000
        // by itself gives no size. The choice is then read back from the frame.
        const uint32_t fmt = default_format(raw);
        yr::GuardedBuffer buf(buffer_need(raw, fmt, 48, 32, 1), kCanary);
        const Decode d = decode(jpeg, buf, 10000);
        EXPECT_EQ(d.result, 0u) << raw_name(raw);
        EXPECT_EQ(d.frame.pixel_format, fmt) << raw_name(raw);
    }
}

TEST_F(JpegAdapter, OutputFormatOutsideTheSetIsRefusedSilently) {
    const Bytes jpeg = jpeg_of(R420, 64, 32);
    // At three bytes per pixel the buffer has ample room, so a lack of space can't be what refuses
    // format 12.
    yr::GuardedBuffer buf(64 * 32 * 3, kCanary);
    slog::clear();
    EXPECT_EQ(decode(jpeg, buf, 12).result, 0xFFFFFFFFu);
    EXPECT_EQ(kalo_test::count_level(3), 0u);
    EXPECT_TRUE(untouched(buf));
}

// The buffer must hold the picture as it lands: the turned one for 5..8.
TEST_F(JpegAdapter, BufferSizeChecks) {
    struct Row {
        uint32_t orientation;
        uint32_t size;
        uint32_t expected;
    };
    // Upright, 64x32 in format 2 needs 64 * 32 * 3 / 2 = 3072 bytes, and orientations 3 and 4 keep
    // that size. Turned, it is 32x64 with the width padded to 64, so 64 * 64 * 3 / 2 = 6144. Sizes
    // one byte short pin the limit, and orientation 6 with 3072 shows that room for the upright
    // picture isn't enough.
    const Row rows[] = {
        {1, 3071, QO_ERR_VDEC_NO_BUF}, {1, 3072, 0},    {3, 3071, QO_ERR_VDEC_NO_BUF}, {4, 3072, 0},
        {6, 3072, QO_ERR_VDEC_NO_BUF}, {6, 6143, QO_ERR_VDEC_NO_BUF}, {6, 6144, 0}, {8, 6144, 0},
        {5, 6143, QO_ERR_VDEC_NO_BUF},
    };
    const Bytes jpeg = jpeg_of(R420, 64, 32);
    for (const Row &r : rows) {
        yr::GuardedBuffer buf(r.size, kCanary);
        slog::clear();
        const Decode d = decode(jpeg, buf, 2, r.orientation);
        EXPECT_EQ(d.result, r.expected) << r.orientation << " " << r.size;
        if (r.expected != 0) {
            EXPECT_TRUE(untouched(buf)) << r.orientation << " " << r.size;
            EXPECT_EQ(count_matching("is too small. It should equal to or bigger than"), 1u);
        }
    }
    // A portrait buffer sized for the turned picture is enough.
    const Bytes portrait = jpeg_of(R420, 100, 60, 6);
    // Turned to 60x100, the picture takes 64 * 112 * 3 / 2 = 10752 bytes. Upright it would take
    // 128 * 64 * 3 / 2 = 12288, so a check against the upright size would wrongly refuse this
    // buffer.
    yr::GuardedBuffer buf(10752, kCanary);
    EXPECT_EQ(decode(portrait, buf, 2, 6).result, 0u);
}

TEST_F(JpegAdapter, UnsupportedStreams) {
    struct Row {
        const char *name;
        Bytes jpeg;
        uint32_t expected;
        const char *record;
    };
    jf::JpegParams prog;
    prog.progressive = true;
    jf::JpegParams arith;
    arith.arith = true;
    jf::JpegParams rgb;
    rgb.rgb = true;
    rgb.jfif = false;
    rgb.comps = {{1, 1}, {1, 1}, {1, 1}};
    jf::JpegParams cmyk;
    cmyk.comps = {{1, 1}, {1, 1}, {1, 1}, {1, 1}};
    // A horizontal luma factor of 4 over chroma factors of 1 is valid JPEG syntax, but it isn't
    // among the samplings the adapter accepts.
    jf::JpegParams luma4;
    luma4.comps = {{4, 1}, {1, 1}, {1, 1}};
    luma4.width = 128;
    // First scan with three components, each naming its own DC and AC table.
    Bytes six = jpeg_of(R444, 64, 64);
    const std::size_t sos = jf::FindMarker(six, 0xDA);
    // Each of these bytes names a DC table in its high half and an AC table in its low half. The
    // values 0x00, 0x11 and 0x22 therefore use tables 0, 1 and 2 of both kinds, six in total.
    six[sos + 5] = 0x00;
    six[sos + 7] = 0x11;
    six[sos + 9] = 0x22;
    Bytes garbage(600, 0x3C);
    // Two kinds of failure are kept apart. A stream whose header can be read but whose content is
    // outside the supported set gives the not-support code, while one that can't be parsed gives
    // 0xFFFFFFFF. The sizes 31 and 8193 lie one step outside the permitted range of 32 to 8192.
    const Row rows[] = {
        {"arithmetic", jf::Encode(arith), QO_ERR_VDEC_NOT_SUPPORT, "Do not support arithmetic code"},
        {"progressive", jf::Encode(prog), QO_ERR_VDEC_NOT_SUPPORT, "Do not support progressive mode"},
        {"31x100", jpeg_of(R444, 31, 100), QO_ERR_VDEC_NOT_SUPPORT, "Unsupported resolution [31x100]"},
        {"8193x32", jpeg_of(R400, 8193, 32), QO_ERR_VDEC_NOT_SUPPORT, "Unsupported resolution [8193x32]"},
        {"rgb", jf::Encode(rgb), QO_ERR_VDEC_NOT_SUPPORT, "Invalid format\n"},
        {"cmyk", jf::Encode(cmyk), QO_ERR_VDEC_NOT_SUPPORT, "Invalid format\n"},
        {"luma factor 4", jf::Encode(luma4), QO_ERR_VDEC_NOT_SUPPORT, "Invalid format\n"},
        {"six huffman tables", six, QO_ERR_VDEC_NOT_SUPPORT, "Do not support 6 huffman table in one JPEG"},
        {"garbage", garbage, 0xFFFFFFFFu, "Call JpegdSoftParseHeader failed, illegal input stream. len:600"},
    };
    for (const Row &r : rows) {
        // One megabyte is more than the 8193x32 row would need even at its padded width of 8256,
        // so that refusal comes from the side length and not from the buffer.
        yr::GuardedBuffer buf(1 << 20, kCanary);
        slog::clear();
        EXPECT_EQ(decode(r.jpeg, buf, 1).result, r.expected) << r.name;
        EXPECT_EQ(count_matching(r.record), 1u) << r.name << "\n" << kalo_test::dump_records();
        EXPECT_TRUE(untouched(buf)) << r.name;
    }
    // The side limits are inclusive.
    for (int side : {32, 8192}) {
        const Bytes jpeg = jpeg_of(R400, side, side);
        yr::GuardedBuffer buf(need_of(0, side, side), kCanary);
        EXPECT_EQ(decode(jpeg, buf, 0).result, 0u) << side;
    }
}

TEST_F(JpegAdapter, StreamAndAddressRefusals) {
    const Bytes jpeg = jpeg_of(R420, 64, 32);
    yr::GuardedBuffer buf(6144, kCanary);
    struct Row {
        const char *name;
        uint32_t len;
        uint64_t addr;
        const char *record;
    };
    // The limits are inclusive, so 7 and 402653185 each miss by one. The long row claims far more
    // bytes than the array holds, so it has to be refused before anything is read at that length.
    const Row rows[] = {
        {"len 7", 7, reinterpret_cast<uint64_t>(jpeg.data()), "jpeg stream len: 7 should be between [8, 402653184]"},
        {"len too big", 0x18000001u, reinterpret_cast<uint64_t>(jpeg.data()),
         "jpeg stream len: 402653185 should be between"},
        {"addr 0", static_cast<uint32_t>(jpeg.size()), 0, "stream->addr is NULL"},
    };
    for (const Row &r : rows) {
        qo_video_frame_info frame{};
        frame.pixel_format = 2;
        frame.vir_addr = reinterpret_cast<uint64_t>(buf.data());
        qo_vdec_stream s{};
        s.len = r.len;
        s.addr = r.addr;
        vdec_ext_image_info ext{};
        ext.out_buf_size = 6144;
        ext.precision_mode = 2;
        slog::clear();
        EXPECT_EQ(VdecSoftDecodeJpeg(&frame, &s, &ext), 0xFFFFFFFFu) << r.name;
        EXPECT_EQ(count_matching(r.record), 1u) << r.name << "\n" << kalo_test::dump_records();
        EXPECT_EQ(count_matching("JpegdSoftParseHeader"), 0u) << r.name;  // refused before parsing
    }
    // No output address, with and without a rotation.
    for (uint32_t o : {1u, 6u}) {
        qo_video_frame_info frame{};
        frame.pixel_format = 2;
        const qo_vdec_stream s = stream_of(jpeg);
        vdec_ext_image_info ext{};
        ext.out_buf_size = 6144;
        ext.orientation = o;
        ext.precision_mode = 2;
        EXPECT_EQ(VdecSoftDecodeJpeg(&frame, &s, &ext), 0xFFFFFFFFu) << o;
    }
    EXPECT_EQ(VdecSoftDecodeJpeg(nullptr, nullptr, nullptr), 0xFFFFFFFFu);
}

TEST_F(JpegAdapter, PairingsThatWouldOverrunAreRefused) {
    struct Row {
        uint32_t raw, fmt, expected;
    };
    // The pair decides, not the output format alone: format 5 is accepted from 444 but refused
    // from 420, and format 0 is accepted from 400 but refused from 444 and 420.
    const Row rows[] = {
        {R444, 0, QO_ERR_VDEC_NOT_SUPPORT}, {R420, 0, QO_ERR_VDEC_NOT_SUPPORT}, {R400, 3, QO_ERR_VDEC_NOT_SUPPORT},
        {R420, 5, QO_ERR_VDEC_NOT_SUPPORT}, {R444, 1000, QO_ERR_VDEC_NOT_SUPPORT}, {R422, 2, 0},
        {R444, 5, 0}, {R440, 1001, 0}, {R400, 0, 0}, {R400, 1, 0},
    };
    for (const Row &r : rows) {
        const Bytes jpeg = jpeg_of(r.raw, 64, 64);
        // The size is worked out from the output format without regard to the stream's sampling,
        // so the buffer passes for that format and the refusal has to come from the pairing check.
        yr::GuardedBuffer buf(need_of(r.fmt, 64, 64), kCanary);
        slog::clear();
        EXPECT_EQ(decode(jpeg, buf, r.fmt).result, r.expected) << raw_name(r.raw) << " -> " << r.fmt;
        if (r.expected != 0) {
            EXPECT_TRUE(untouched(buf));
            EXPECT_EQ(count_matching("not supported for jpeg raw format"), 1u);
        }
    }
}

// The rotation buffer is sized by the decode, whatever the driver reports.
TEST_F(JpegAdapter, DriverRotateSizeIsNotTrusted) {
    const Bytes jpeg = jpeg_of(R420, 64, 32, 0, 7);
    const Geometry g = geometry_of(R420, 2, 2, 6, 64, 32);
    // Built once, outside the loop, because the picture must come out the same whatever size the
    // driver reports.
    const Bytes want = expected_output(jpeg, R420, 64, 32, 2, 2, 6, 6144, kCanary);
    // The upright picture needs 3072 bytes, so 0 and 3071 are too small for it, and 0x18000001 is
    // absurdly large. If the decode used any of them for its intermediate buffer, it would overrun
    // it or ask for far too much memory.
    for (uint32_t driver_size : {0u, 3071u, 0x18000001u}) {
        yr::GuardedBuffer buf(6144, kCanary);
        qo_video_frame_info frame{};
        frame.pixel_format = 2;
        frame.vir_addr = reinterpret_cast<uint64_t>(buf.data());
        const qo_vdec_stream s = stream_of(jpeg);
        vdec_ext_image_info ext{};
        ext.out_buf_size = 6144;
        ext.orientation = 6;
        ext.precision_mode = 2;
        ext.before_rotate_size = driver_size;
        ASSERT_EQ(VdecSoftDecodeJpeg(&frame, &s, &ext), 0u) << driver_size;
        EXPECT_EQ(picture_diff(buf.data(), want.data(), g, 2), -1) << driver_size;
    }
}

TEST_F(JpegAdapter, FailedRotationFailsTheDecode) {
    const Bytes jpeg = jpeg_of(R420, 64, 32);
    yr::GuardedBuffer buf(3072, kCanary);
    // Failing each memcpy_s call, not a chosen one, keeps the test independent of how many copies
    // come before the rotation.
    c_sec::fail_all(c_sec::Fn::memcpy_s, -1);
    EXPECT_EQ(decode(jpeg, buf, 2, 2).result, 0xFFFFFFFFu);
    c_sec::disarm(c_sec::Fn::memcpy_s);
    // The same call succeeds once the failure is disarmed, which ties the earlier error to the
    // copy and not to the arguments. Orientation 2 mirrors without swapping the sides, so 3072
    // bytes are enough.
    EXPECT_EQ(decode(jpeg, buf, 2, 2).result, 0u);
}

TEST_F(JpegAdapter, PrecisionOutsideTheMapIsATranslationFailure) {
    const Bytes jpeg = jpeg_of(R420, 64, 32);
    yr::GuardedBuffer buf(3072, kCanary);
    slog::clear();
    // Modes 0, 1 and 2 have a translation; 3 is the first value beyond them. It is caught while
    // the record is translated, before any pixel is written.
    EXPECT_EQ(decode(jpeg, buf, 2, 1, 3).result, 0xFFFFFFFFu);
    // The spelling has to match the logged text letter for letter, or the search finds nothing.
    const auto p = kalo_test::records_matching("Percision Mode (3) Error");
    const auto t = kalo_test::records_matching("JpegdSoftTransDecParam Error");
    ASSERT_EQ(p.size(), 1u);
    ASSERT_EQ(t.size(), 1u);
    EXPECT_TRUE(untouched(buf));
}

TEST_F(JpegAdapter, RecordTranslations) {
    // Both the raw format and the precision mode are bad here. One record about the format and
    // none about the precision show that the format is translated first and that the first failure
    // ends the translation.
    soft_decode_img_info dec{};
    dec.raw_format = 6;
    dec.precision_mode = 3;
    dec.pixel_format = 2;
    slog::clear();
    EXPECT_EQ(JpegdSoftDecodeImage(&dec), -1);
    EXPECT_EQ(count_matching("Format (6) Error"), 1u);
    EXPECT_EQ(count_matching("Percision Mode"), 0u);
    EXPECT_EQ(count_matching("JpegdSoftTransDecParam Error"), 1u);
    EXPECT_NE(kalo_test::records_matching("Format (6) Error")[0].text.find("JpegdSoftDecAdapt"), std::string::npos);

    // The orientation is a good one, so the output format 12 is the cause of the failure.
    rotate_img_info rot{};
    rot.pixel_format = 12;
    rot.orientation = 6;
    slog::clear();
    EXPECT_EQ(JpegdSoftRotateImage(&rot), -1);
    EXPECT_EQ(count_matching("Format (12) Error"), 1u);
    EXPECT_EQ(count_matching("JpegdSoftTransRotateParam Error"), 1u);

    // Both entry points check their own argument, so a direct caller gets -1 for a null record
    // instead of a crash.
    EXPECT_EQ(JpegdSoftDecodeImage(nullptr), -1);
    EXPECT_EQ(JpegdSoftRotateImage(nullptr), -1);
}

}  // namespace
