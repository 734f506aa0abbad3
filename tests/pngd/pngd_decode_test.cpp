// Software PNG decoder against an independent reference decode, with the
// picture buffer fenced by canaries and a guard page.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "qo_errcode.h"
#include "qo_pngd.h"
#include "tests/pngd/png_fixtures.h"
#include "tests/pngd/pngd_test_util.h"

namespace {

using pngfx::Bytes;
using pngd_test::align_up;
using pngd_test::stream_of;
using pngfx::PngParams;

// Builds PNG streams in memory, decodes them with pngd_soft_decode and checks the picture byte for
// byte, both where pixels belong and where nothing may be written. Each picture buffer is filled
// with kCanary before a decode whose bytes are examined, so a stray write or a row written before
// a refusal shows up. Return value 3 stands for a refused request and 21 for a stream that fails
// inside libpng. The PngImageInfo tests ask QoMpiPngGetImageInfo about the header alone. Log text
// and the memcpy_s fault setting outlive a call, so tests clear or reset them between steps.
constexpr uint8_t kCanary = 0xA5;

qo_pic_info pic_of(const pngfx::GuardedBuffer &buf, uint32_t ws, uint32_t hs, uint32_t format) {
    qo_pic_info p{};
    p.picture_address = reinterpret_cast<uintptr_t>(buf.data());
    p.picture_buf_size = static_cast<uint32_t>(buf.size());
    p.picture_width_stride = ws;
    p.picture_height_stride = hs;
    p.picture_format = format;
    return p;
}

class PngDecode : public kalo_test::KaloTest {};
class PngImageInfo : public kalo_test::KaloTest {};

// Looks at the colour type alone, so it holds for 4 and 6. An image that is transparent only
// through tRNS counts as having no alpha, which matches the decoder's choice of a three-byte
// output for it.
bool has_alpha(int ct) { return (ct & PNG_COLOR_MASK_ALPHA) != 0; }

// Decoded rows equal the reference, and every byte outside them is untouched.
void expect_picture(const uint8_t *buf, const qo_pic_info &pic, const Bytes &ref) {
    // Reads the format after the decode, when QO_PIXEL_FORMAT_UNKNOWN has been replaced by the
    // format really written. Calling this with an unresolved record would compare with three bytes
    // per pixel.
    const uint32_t bpp = pic.picture_format == QO_PIXEL_FORMAT_RGBA8888 ? 4 : 3;
    const uint32_t w = pic.picture_width;
    size_t bad_px = 0;
    size_t bad_canary = 0;
    for (uint32_t y = 0; y < pic.picture_height_stride; ++y) {
        const uint8_t *row = buf + size_t{y} * pic.picture_width_stride;
        for (uint32_t x = 0; x < pic.picture_width_stride; ++x) {
            // Strides count bytes across and rows down. For a 37x33 RGB picture with strides 384
            // and 48, bytes 0 to 110 of rows 0 to 32 are pixels; bytes 111 to 383 and the whole of
            // rows 33 to 47 must still hold the canary.
            const bool in_image = y < pic.picture_height && x < w * bpp;
            if (in_image) {
                // The reference has four channels per pixel whatever the output format, so x is
                // split into pixel and channel. With three bytes per pixel, x = 100 is pixel 33,
                // channel 1; channel 3 of the reference is then never compared.
                const uint8_t *want = pngfx::oracle_px(ref, w, x / bpp, y);
                bad_px += row[x] != want[x % bpp];
            } else {
                bad_canary += row[x] != kCanary;
            }
        }
    }
    // Mismatches are counted and reported once, since a check per byte could print thousands of
    // failures for one bad picture.
    EXPECT_EQ(bad_px, 0u);
    EXPECT_EQ(bad_canary, 0u);
}

struct OracleCase {
    PngParams params;
    uint32_t format;
};

// Crosses 17 colour type, depth and tRNS combinations with two sizes and both interlace settings,
// giving 68 images with seeds 1 to 68. Each is decoded with an open format and as RGB; the 16 with
// an alpha channel are also decoded as RGBA. Three extreme sizes bring the total to 155 cases.
std::vector<OracleCase> oracle_cases() {
    struct Kind {
        int ct;
        int depth;
        bool trns;
    };
    const Kind kinds[] = {
        {0, 1, false}, {0, 2, false}, {0, 4, false}, {0, 8, false}, {0, 16, false},
        {2, 8, false}, {2, 16, false}, {4, 8, false}, {4, 16, false}, {6, 8, false},
        {6, 16, false}, {0, 1, true}, {0, 4, true},  {0, 8, true},  {0, 16, true},
        {2, 8, true},  {2, 16, true},
    };
    // 37 is a multiple of neither 8 nor 16, so 1-, 2- and 4-bit rows end in a partly used byte,
    // and 33 rows leave padding rows below the picture. The 32x32 size has padding to the right
    // only.
    const std::pair<uint32_t, uint32_t> sizes[] = {{32, 32}, {37, 33}};
    std::vector<OracleCase> out;
    uint32_t seed = 1;
    for (const Kind &k : kinds) {
        for (auto [w, h] : sizes) {
            for (bool inter : {false, true}) {
                PngParams s{w, h, k.ct, k.depth, inter, k.trns, seed++};
                out.push_back({s, QO_PIXEL_FORMAT_UNKNOWN});
                out.push_back({s, QO_PIXEL_FORMAT_RGB888});
                // Asking for RGBA without an alpha channel is a refusal, tRNS or not, and is
                // covered by RefusesWhatDoesNotFitBeforeWritingAnyRow.
                if (has_alpha(k.ct)) {
                    out.push_back({s, QO_PIXEL_FORMAT_RGBA8888});
                }
            }
        }
    }
    // These reach 4096 in one direction and 32 in the other; 4097 wide and 31 high are refused
    // further down.
    out.push_back({PngParams{4096, 32, 2, 8, false, false, 77}, QO_PIXEL_FORMAT_UNKNOWN});
    out.push_back({PngParams{4096, 32, 6, 16, true, false, 78}, QO_PIXEL_FORMAT_RGBA8888});
    out.push_back({PngParams{32, 4096, 4, 8, true, false, 79}, QO_PIXEL_FORMAT_RGB888});
    return out;
}

// Reference pixels: 16-bit interlaced images are compared with their
// non-interlaced twin, whose rows the low-level decode gives identically.
Bytes reference_for(const PngParams &s) {
    PngParams twin = s;
    if (s.bit_depth == 16) {
        twin.interlace = false;
    }
    return pngfx::oracle_rgba(pngfx::make_png(twin));
}

// Decodes one case into a buffer of exactly ws * hs bytes that ends at a
// guard page; returns the result and leaves the picture in *pic.
uint32_t decode_case(const OracleCase &c, qo_pic_info *pic, std::string *err) {
    const Bytes png = pngfx::make_png(c.params);
    // The buffer has to be sized before the decoder resolves an open format, so the expected
    // result is worked out here. The record still carries c.format, which lets the decoder make
    // its own choice.
    const uint32_t out_format = c.format != QO_PIXEL_FORMAT_UNKNOWN
                                    ? c.format
                                    : (has_alpha(c.params.color_type) ? 16u : 12u);
    const uint32_t bpp = out_format == 16 ? 4 : 3;
    // Width is aligned in pixels and then turned into bytes: 37 gives 128 pixels, so 384 bytes for
    // RGB and 512 for RGBA. A height of 33 becomes 48.
    const uint32_t ws = align_up(c.params.width, 128) * bpp;
    const uint32_t hs = align_up(c.params.height, 16);
    pngfx::GuardedBuffer buf(size_t{ws} * hs);
    std::memset(buf.data(), kCanary, buf.size());
    *pic = pic_of(buf, ws, hs, c.format);
    const qo_img_stream st = stream_of(png);
    // libpng prints its default warnings to stderr, so the text is captured for the caller to
    // check. GoogleTest allows one stderr capture at a time, hence it is collected right after the
    // decode and before any comparison.
    testing::internal::CaptureStderr();
    const uint32_t r = pngd_soft_decode(pic, &st);
    *err = testing::internal::GetCapturedStderr();
    // The comparison has to happen here because buf ends with this function. Afterwards the caller
    // may use the sizes and format in *pic, but not its address.
    if (r == 0) {
        expect_picture(buf.data(), *pic, reference_for(c.params));
    }
    return r;
}

TEST_F(PngDecode, MatchesReferenceForEveryColourTypeAndDepth) {
    for (const OracleCase &c : oracle_cases()) {
        SCOPED_TRACE(pngfx::describe(c.params) + " format " + std::to_string(c.format));
        qo_pic_info pic{};
        std::string err;
        ASSERT_EQ(decode_case(c, &pic, &err), 0u);
        const uint32_t want_format = c.format != QO_PIXEL_FORMAT_UNKNOWN
                                         ? c.format
                                         : (has_alpha(c.params.color_type) ? 16u : 12u);
        // An open format becomes 16 for colour types 4 and 6 and 12 for the rest, including grey
        // and RGB images with tRNS.
        EXPECT_EQ(pic.picture_format, want_format);
        EXPECT_EQ(pic.picture_width, c.params.width);
        EXPECT_EQ(pic.picture_height, c.params.height);
        EXPECT_EQ(err, "");
    }
}

struct Refusal {
    const char *name;
    PngParams params;
    uint32_t format;
    int ws_delta;  // added to the default strides and buffer
    // The default height stride is the height rounded up to 16. A height of 40 gives 48, so -9
    // yields 39, one below the height, and 129 - 48 yields 129, one above 40 rounded up to 128.
    int hs_delta;
    int buf_delta;
    const char *log;
};

TEST_F(PngDecode, RefusesWhatDoesNotFitBeforeWritingAnyRow) {
    const Refusal cases[] = {
        {"rgb as rgba", {32, 32, 2, 8}, 16, 0, 0, 0, "colorType:RGB can't convert to RGBA_8888"},
        {"palette", {32, 32, 3, 8}, 12, 0, 0, 0, "Do not support png color type:(3)!"},
        {"width 4097", {4097, 32, 2, 8}, 12, 0, 0, 0, "width:4097 invalid"},
        {"height 31", {32, 31, 2, 8}, 12, 0, 1, 0, "height:31 invalid"},
        {"hs below h", {40, 40, 2, 8}, 12, 0, -9, 0, "height_stride:39 invalid"},
        {"hs above roundup 128", {40, 40, 2, 8}, 12, 0, 129 - 48, 0, "height_stride:129 invalid"},
        {"buffer one short", {32, 32, 2, 8}, 12, 0, 0, -1, "is too small"},
        {"grey 2-bit tRNS as rgba", {32, 32, 0, 2, false, true}, 16, 0, 0, 0,
         "colorType:Gray can't convert to RGBA_8888"},
        {"format 13", {32, 32, 2, 8}, 13, 0, 0, 0, "pix_format:13"},
    };
    for (const Refusal &c : cases) {
        SCOPED_TRACE(c.name);
        pngd_test::clear_logs();
        const Bytes png = pngfx::make_png(c.params);
        // Four bytes per pixel are used even for RGB, so a 32-pixel row gets 512 bytes and a short
        // row is not what causes a refusal. Negative deltas are converted to unsigned and wrap
        // back to the intended value, as in 48 + (-9) = 39.
        const uint32_t ws = align_up(c.params.width, 128) * 4 + c.ws_delta;
        const uint32_t hs = align_up(c.params.height, 16) + c.hs_delta;
        // The size is judged by the strides, not by the pixels. The one-short case has 512 * 32 -
        // 1 = 16383 bytes, far more than the 3072 its pixels need, and is still refused.
        const size_t size = size_t{ws} * hs + c.buf_delta;
        pngfx::GuardedBuffer buf(size);
        std::memset(buf.data(), kCanary, size);
        qo_pic_info pic = pic_of(buf, ws, hs, c.format);
        const qo_img_stream st = stream_of(png);
        EXPECT_EQ(pngd_soft_decode(&pic, &st), 3u);
        // Every case here returns the same 3, so the message is what shows that the intended check
        // refused it.
        EXPECT_TRUE(pngd_test::log_contains(c.log)) << pngd_test::dump_logs();
        EXPECT_TRUE(std::all_of(buf.data(), buf.data() + size, [](uint8_t b) { return b == kCanary; }));
    }
}

TEST_F(PngDecode, RefusesNullRecordsAndAddresses) {
    const Bytes png = pngfx::make_png(PngParams{});
    // A 32x32 RGB picture with no padding takes 96 * 32 = 3072 bytes. The records start out valid,
    // and each step below spoils one thing in a copy, so one refusal cannot hide another.
    pngfx::GuardedBuffer buf(96 * 32);
    qo_pic_info pic = pic_of(buf, 96, 32, 12);
    qo_img_stream st = stream_of(png);
    EXPECT_EQ(pngd_soft_decode(nullptr, &st), 3u);
    EXPECT_EQ(pngd_soft_decode(&pic, nullptr), 3u);
    qo_img_stream no_addr = st;
    no_addr.addr = 0;
    EXPECT_EQ(pngd_soft_decode(&pic, &no_addr), 3u);
    qo_pic_info no_pic = pic;
    no_pic.picture_address = 0;
    EXPECT_EQ(pngd_soft_decode(&no_pic, &st), 3u);
    qo_img_stream empty = st;
    // Zero length is refused as a parameter with 3, whereas a stream of just the first four
    // signature bytes gets as far as libpng and returns 21.
    empty.len = 0;
    EXPECT_EQ(pngd_soft_decode(&pic, &empty), 3u);
    const Bytes not_png(64, 0x42);
    const qo_img_stream junk = stream_of(not_png);
    EXPECT_EQ(pngd_soft_decode(&pic, &junk), 3u);
    EXPECT_TRUE(pngd_test::log_contains("is not a png file!"));
}

// Images whose plain libpng rows would be longer than the output row, and
// records that do not match the stream: nothing may land past the buffer.
TEST_F(PngDecode, NeverWritesPastTheBuffer) {
    struct Case {
        const char *name;
        PngParams params;
        uint32_t ws, hs, buf;
        uint32_t want;
    };
    // A 16-bit RGB row of 32 pixels is 192 bytes against a stride of 96. The 1024-pixel row is
    // 3072 bytes, the whole buffer. In the last case 4194304 * 1024 is 2^32, which is 0 in 32 bits
    // and would make any buffer look large enough.
    const Case cases[] = {
        {"16-bit rgb", {32, 32, 2, 16}, 96, 32, 3072, 0},
        {"2-bit grey with tRNS", {32, 32, 0, 2, false, true}, 96, 32, 3072, 0},
        {"stream wider than the record", {1024, 32, 2, 8}, 96, 32, 3072, 3},
        {"stride product beyond 32 bits", {32, 1024, 6, 8}, 4194304, 1024, 131072, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes png = pngfx::make_png(c.params);
        const uint32_t format = has_alpha(c.params.color_type) ? 16 : 12;
        // Allocates the size stated in the case, not ws * hs, which would be 4 GiB for the last
        // one.
        pngfx::GuardedBuffer buf(c.buf);
        std::memset(buf.data(), kCanary, c.buf);
        qo_pic_info pic = pic_of(buf, c.ws, c.hs, format);
        const qo_img_stream st = stream_of(png);
        ASSERT_EQ(pngd_soft_decode(&pic, &st), c.want);
        if (c.want == 0) {
            expect_picture(buf.data(), pic, pngfx::oracle_rgba(png));
        } else {
            EXPECT_TRUE(std::all_of(buf.data(), buf.data() + c.buf,
                                    [](uint8_t b) { return b == kCanary; }));
        }
    }
}

TEST_F(PngDecode, ShortOrBrokenStreamIsAnInternalFailure) {
    std::vector<std::pair<std::string, Bytes>> streams;
    const PngParams bases[] = {{64, 40, 2, 8}, {64, 40, 6, 8}, {64, 40, 2, 8, true}};
    for (const PngParams &s : bases) {
        const Bytes png = pngfx::make_png(s);
        // Gives 15 prefixes per image. k = 0 is left out because an empty stream is refused with 3
        // instead of 21, and k = 16 would be the complete file.
        for (size_t k = 1; k < 16; ++k) {
            streams.emplace_back(pngfx::describe(s) + " prefix " + std::to_string(k) + "/16",
                                 pngfx::truncate(png, png.size() * k / 16));
        }
    }
    const Bytes good = pngfx::make_png(PngParams{});
    streams.emplace_back("no IEND", pngfx::without_iend(good));
    streams.emplace_back("signature start", Bytes{0x89, 'P', 'N', 'G'});
    streams.emplace_back("32 bytes", pngfx::truncate(good, 32));
    streams.emplace_back("broken IDAT CRC", pngfx::break_idat_crc(good));
    streams.emplace_back("chunk before IHDR", pngfx::chunk_before_ihdr(good));
    for (const auto &[name, bytes] : streams) {
        SCOPED_TRACE(name);
        pngd_test::clear_logs();
        // The largest rows here are 64 * 4 = 256 bytes and the tallest image has 40 rows, so the
        // picture has ample room and the failure has to come from the stream.
        pngfx::GuardedBuffer buf(size_t{768} * 48);
        qo_pic_info pic = pic_of(buf, 768, 48, QO_PIXEL_FORMAT_UNKNOWN);
        const qo_img_stream st = stream_of(bytes);
        EXPECT_EQ(pngd_soft_decode(&pic, &st), 21u);
        EXPECT_TRUE(pngd_test::log_contains("libpng error")) << pngd_test::dump_logs();
    }
}

TEST_F(PngDecode, FailedCopyInTheReadCallbackIsAnInternalFailure) {
    const Bytes png = pngfx::make_png(PngParams{});
    pngfx::GuardedBuffer buf(96 * 32);
    qo_pic_info pic = pic_of(buf, 96, 32, 12);
    const qo_img_stream st = stream_of(png);
    // The argument is the number of memcpy_s calls that still succeed, so 0 makes the first one
    // fail.
    pngd_test::fail_memcpy_s_after(0);
    EXPECT_EQ(pngd_soft_decode(&pic, &st), 21u);
    EXPECT_TRUE(pngd_test::log_contains("libpng copy err."));
    // The fault stays set until -1 switches it off. Decoding again with the same records then
    // shows that they were valid and that the copy alone caused the failure.
    pngd_test::fail_memcpy_s_after(-1);
    EXPECT_EQ(pngd_soft_decode(&pic, &st), 0u);
}

TEST_F(PngImageInfo, AnswersFromTheHeader) {
    struct Case {
        const char *name;
        Bytes png;
        uint32_t want;
        qoIMG_INFO_S info;
    };
    // For 100x50 RGB the strides are 128 * 3 = 384 and 64, so the size is 24576; the last field is
    // the PNG colour type. The 4097 case shows that width and height are stored before the range
    // check refuses them, while a stream without a signature leaves the record as it was.
    const Case cases[] = {
        {"100x50 rgb", pngfx::make_png({100, 50, 2, 8}), 0, {100, 50, 384, 64, 24576, 2}},
        {"33x47 grey alpha", pngfx::make_png({33, 47, 4, 8}), 0, {33, 47, 512, 48, 24576, 4}},
        {"4096 square rgba", pngfx::bare_ihdr(4096, 4096, 8, 6), 0,
         {4096, 4096, 16384, 4096, 67108864, 6}},
        {"not a png", Bytes(64, 0x42), QO_ERR_PNGD_NOT_SUPPORT, {}},
        {"width 4097", pngfx::bare_ihdr(4097, 40, 8, 2), QO_ERR_PNGD_NOT_SUPPORT,
         {4097, 40, 0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const qo_img_stream st = stream_of(c.png);
        qoIMG_INFO_S info{};
        EXPECT_EQ(QoMpiPngGetImageInfo(&st, &info), c.want);
        // Compares the whole record, so a field written by mistake on a refusal is caught as well.
        EXPECT_EQ(0, std::memcmp(&info, &c.info, sizeof(info)));
    }
}

TEST_F(PngImageInfo, RefusalsAndWhatTheyLeave) {
    const Bytes rgb = pngfx::make_png({100, 50, 2, 8});
    qo_img_stream st = stream_of(rgb);
    qoIMG_INFO_S info{};

    // Lengths out of range: nothing is read, not even the signature.
    Bytes small(64, 0);
    qo_img_stream len_bad = stream_of(small);
    len_bad.len = 32;
    EXPECT_EQ(QoMpiPngGetImageInfo(&len_bad, &info), QO_ERR_PNGD_NOT_SUPPORT);
    // One byte more than 128 MiB. The buffer behind it has just 64 bytes, so the length must be
    // rejected before it is used for reading.
    len_bad.len = 0x8000001;
    EXPECT_EQ(QoMpiPngGetImageInfo(&len_bad, &info), QO_ERR_PNGD_NOT_SUPPORT);

    // Palette: the colour type is written, the buffer size cleared, the
    // strides left alone.
    const Bytes pal = pngfx::make_png({40, 40, 3, 8});
    qo_img_stream pst = stream_of(pal);
    // Filling with 0xFF tells a field that was set to 0 from one that was never written.
    std::memset(&info, 0xFF, sizeof(info));
    pngd_test::clear_logs();
    EXPECT_EQ(QoMpiPngGetImageInfo(&pst, &info), QO_ERR_PNGD_NOT_SUPPORT);
    EXPECT_TRUE(pngd_test::log_contains("Do not support png color format:(3)!"));
    EXPECT_EQ(info.width, 40u);
    EXPECT_EQ(info.img_format, 3u);
    EXPECT_EQ(info.img_buf_size, 0u);
    EXPECT_EQ(info.width_stride, 0xFFFFFFFFu);
    EXPECT_EQ(info.height_stride, 0xFFFFFFFFu);

    qo_img_stream jpeg = st;
    jpeg.type = QO_PT_JPEG;
    // The stream holds a valid PNG, so the declared type alone brings this answer, and it differs
    // from the one for unsupported content.
    EXPECT_EQ(QoMpiPngGetImageInfo(&jpeg, &info), QO_ERR_PNGD_ILLEGAL_PARAM);
    EXPECT_EQ(QoMpiPngGetImageInfo(nullptr, &info), QO_ERR_PNGD_NULL_PTR);
    EXPECT_EQ(QoMpiPngGetImageInfo(&st, nullptr), QO_ERR_PNGD_NULL_PTR);
    qo_img_stream no_addr = st;
    no_addr.addr = 0;
    EXPECT_EQ(QoMpiPngGetImageInfo(&no_addr, &info), QO_ERR_PNGD_NULL_PTR);

    pngd_test::fail_memcpy_s_after(0);
    EXPECT_EQ(QoMpiPngGetImageInfo(&st, &info), QO_ERR_PNGD_INTERNAL);
    // Has to be undone here, or the fault would stay set after this test.
    pngd_test::fail_memcpy_s_after(-1);
}

}  // namespace
