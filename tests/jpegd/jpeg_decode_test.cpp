// Decoding through TurboJPEG with post-processing into the caller's buffer.
#include <jerror.h>
#include <turbojpeg.h>

#include <algorithm>
#include <map>
#include <string>

#include "qo_vdec_buffer_size.h"
#include "tests/common/kalo_test.h"
#include "tests/jpegd/fixture/jpeg_fixture.h"
#include "tests/jpegd/decoder_setup.h"
#include "vdec/jpegd/KaloJpegdSoftDec.h"

namespace {

using kalo_test::count_matching;
using kalo_test::yuv::GuardedBuffer;
using kalo_test::yuv::PostParams;
using namespace kalo_test::jpeg;
namespace slog = kalo_platform::slog;

// The default output layout of a sampling, and its pixel format.
uint32_t DefaultFormat(uint32_t raw) {
    // Indexed by the raw sampling number, so raw must be 0 to 4; for example raw 3 (4:4:0) gives
    // format 6.
    static const uint32_t kFmt[] = {8, 4, 2, 6, 0};
    return kFmt[raw];
}
uint32_t PixelFormatOf(uint32_t fmt) {
    // Translates the decoder's output format numbers into those the buffer size calculator takes.
    // They agree up to 4 and then part: 5 becomes 1000, while 7 becomes 5. A format outside the
    // table makes at() throw.
    static const std::map<uint32_t, uint32_t> kPixel = {
        {0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 1000}, {6, 1001}, {7, 5}, {8, 6}};
    return kPixel.at(fmt);
}

using kalo_test::yuv::AdapterGeometry;

// The decoder is given a pointer into the stream, so the stream must outlive the decode. An empty
// stream will do when just the output size is asked for.
void Configure(KaloJpegdSoftDec &d, const Bytes &stream, const PostParams &p, uint8_t *out) {
    kalo_test::yuv::ConfigureDecode(d, stream.data(), static_cast<uint32_t>(stream.size()), p, out);
}

// Decodes into a buffer of exactly the decoder's output size before a guard
// page and compares every byte with the reference applied to TurboJPEG's own
// planes.
void ExpectDecodeEqualsReference(const Bytes &stream, const PostParams &p,
                                 const std::string &what) {
    KaloJpegdSoftDec d;
    // The output address stays null at first, because the buffer can be made only once the
    // configured decoder has told its size.
    Configure(d, stream, p, nullptr);
    const uint64_t size = d.JpegdSoftDecOutputSize();
    // Fatal on mismatch, since the guard page catches overruns only if the buffer has precisely
    // the right size.
    ASSERT_EQ(size, kalo_test::yuv::OutputSize(p.fmt, p.ows, p.ohs)) << what;
    GuardedBuffer out(size);
    d.outAddr = out.data();
    const Planar planar = DecodePlanar(stream);
    ASSERT_EQ(planar.width, static_cast<int>(p.width)) << what;
    // Starts as a copy of the untouched output buffer. Bytes the reference does not write, such as
    // stride padding, therefore keep their initial value, and the final comparison also fails if
    // the decoder writes there.
    Bytes expected = out.bytes();
    kalo_test::yuv::ReferencePost(p, planar.data.data(), expected.data());
    ASSERT_EQ(d.JpegdSoftDecProcess(), 0) << what << "\n" << kalo_test::dump_records();
    ASSERT_TRUE(out.bytes() == expected) << what;
}

// One sampling under test: the factors of each component, as the encoder needs them, and the raw
// format number the decoder is expected to see in the result.
struct Sampling {
    const char *name;
    std::vector<Factors> comps;
    uint32_t raw;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the name in failure
// messages instead of the raw bytes of the struct.
void PrintTo(const Sampling &s, std::ostream *os) {
    *os << s.name;
}

class JpegDecode : public kalo_test::KaloTest {};
class JpegDecodeEquality : public kalo_test::KaloTest,
                           public ::testing::WithParamInterface<Sampling> {};

// Runs 6 sizes, 4 codings, 3 formats, 3 modes and 2 orientations, so 432 decodes for each
// sampling. The sizes include odd ones and ones just past a multiple of 16 or 32, where rounding
// of planes and strides matters.
TEST_P(JpegDecodeEquality, OutputEqualsReference) {
    const Sampling &s = GetParam();
    const int sizes[][2] = {{1, 1}, {16, 16}, {33, 33}, {64, 33}, {33, 64}, {95, 47}};
    for (const auto &size : sizes) {
        // Coding 0 is plain, 1 progressive, 2 has a restart interval of 1 and 3 uses arithmetic
        // coding; the decoded picture must match the reference in each.
        for (int coding = 0; coding < 4; ++coding) {
            JpegParams params;
            params.width = size[0];
            params.height = size[1];
            params.comps = s.comps;
            params.progressive = coding == 1;
            params.restart_interval = coding == 2 ? 1 : 0;
            params.arith = coding == 3;
            const Bytes stream = Encode(params);
            // Formats 1 and 2 are accepted for all five samplings. For raw 2 the default is also
            // 2, so that format simply runs twice.
            for (uint32_t fmt : {DefaultFormat(s.raw), 1u, 2u}) {
                for (uint32_t mode = 0; mode <= 2; ++mode) {
                    for (uint32_t orientation : {1u, 6u}) {
                        const PostParams p =
                            AdapterGeometry(s.raw, fmt, params.width, params.height, orientation, mode);
                        const std::string what =
                            std::string(s.name) + " " + std::to_string(size[0]) + "x" +
                            std::to_string(size[1]) + " coding " + std::to_string(coding) +
                            " fmt " + std::to_string(fmt) + " mode " + std::to_string(mode) +
                            " orientation " + std::to_string(orientation);
                        ExpectDecodeEqualsReference(stream, p, what);
                        // A failed ASSERT inside the helper returns from the helper only. Without
                        // this check the loops would go on and repeat the failure for hundreds of
                        // combinations.
                        if (HasFatalFailure()) {
                            return;
                        }
                    }
                }
            }
        }
    }
}

// The raw number follows the ratio of luma to chroma factors, not the factors themselves. In
// s22_12 the ratios are 2/1 across and 2/2 down, which is 4:2:2 (raw 1); in s21_21 both ratios are
// 1, which is 4:4:4 (raw 0).
INSTANTIATE_TEST_SUITE_P(Samplings, JpegDecodeEquality,
                         ::testing::Values(Sampling{"s444", {{1, 1}, {1, 1}, {1, 1}}, 0},
                                           Sampling{"s422", {{2, 1}, {1, 1}, {1, 1}}, 1},
                                           Sampling{"s420", {{2, 2}, {1, 1}, {1, 1}}, 2},
                                           Sampling{"s440", {{1, 2}, {1, 1}, {1, 1}}, 3},
                                           Sampling{"grey", {{1, 1}}, 4},
                                           Sampling{"s22_12", {{2, 2}, {1, 2}, {1, 2}}, 1},
                                           Sampling{"s21_21", {{2, 1}, {2, 1}, {2, 1}}, 0}),
                         [](const ::testing::TestParamInfo<Sampling> &i) {
                             // Becomes part of the test name, so each name must be unique and hold
                             // only letters, digits and underscores.
                             return std::string(i.param.name);
                         });

// Takes a 4:4:0 stream from TurboJPEG's own compressor instead of the fixture's encoder and runs
// it through the four formats that raw 3 may be paired with.
TEST_F(JpegDecode, TurboCompressed440) {
    const Bytes stream = EncodeTurbo(40, 24, TJSAMP_440);
    for (uint32_t fmt : {5u, 6u, 1u, 2u}) {
        ExpectDecodeEqualsReference(stream, AdapterGeometry(3, fmt, 40, 24, 1, 1),
                                    "440 fmt " + std::to_string(fmt));
    }
}

TEST_F(JpegDecode, LogsAtEveryLevel) {
    for (int level = 0; level <= 3; ++level) {
        slog::set_check_answer(level, 1);
    }
    JpegParams params;
    params.width = 33;
    params.height = 33;
    ExpectDecodeEqualsReference(Encode(params), AdapterGeometry(2, 2, 33, 33, 1, 1), "420");
    for (const char *text :
         {"enter jpegd soft decode", "width = 33, height = 33, subSample = 2, colorSpase = 1",
          "outputSize = ", "Enter jpegd yuv software post process.",
          "Enter jpegd software post yuv420 process.", "exit yuv software post process.",
          "exit jpegd soft decode"}) {
        // The helper asks for the output size and then decodes, so a count of one also shows that
        // the size query writes none of these debug texts.
        EXPECT_EQ(count_matching(text, 0), 1u) << text << "\n" << kalo_test::dump_records();
    }
}

// ---- tolerated and refused warnings ----

TEST_F(JpegDecode, WarningsTable) {
    JpegParams params;
    params.width = 48;
    params.height = 40;
    const Bytes clean = Encode(params);
    JpegParams restart = params;
    restart.restart_interval = 1;
    // One damaged stream and what is expected of it. A result of 0 means the decode must equal the
    // reference; -1 means it must be refused with the given error text. The log pointer is null
    // for tolerated rows and is read only for refused ones.
    struct Row {
        const char *name;
        Bytes stream;
        std::vector<int> warnings;  // what libjpeg reports for the stream
        int result;
        const char *log;
    };
    // The rows show where tolerance ends. Data that runs out early and a lone bad Huffman code are
    // accepted, but the same bad code followed by extraneous data is refused, with a message that
    // still names the first warning. A lost restart marker and warnings raised while the header is
    // read are refused as well.
    const std::vector<Row> rows = {
        {"truncated at 2/3",
         TruncatedAt(clean, 2, 3, false),
         {JWRN_JPEG_EOF, JWRN_HIT_MARKER},
         0,
         nullptr},
        {"cut with EOI appended", TruncatedAt(clean, 2, 3, true), {JWRN_HIT_MARKER}, 0, nullptr},
        {"bad Huffman code",
         CorruptScan(clean, {JWRN_HUFF_BAD_CODE}),
         {JWRN_HUFF_BAD_CODE},
         0,
         nullptr},
        {"bad Huffman code, then extraneous data",
         CorruptScan(clean, {JWRN_HUFF_BAD_CODE, JWRN_EXTRANEOUS_DATA}),
         {JWRN_HUFF_BAD_CODE, JWRN_EXTRANEOUS_DATA},
         -1,
         "Decompress jpeg failed: Corrupt JPEG data: bad Huffman code."},
        {"renumbered restart marker",
         RenumberedRestart(Encode(restart)),
         {JWRN_MUST_RESYNC},
         -1,
         "Decompress jpeg failed: "},
        {"junk before SOF",
         JunkBeforeSof(clean),
         {JWRN_EXTRANEOUS_DATA},
         -1,
         "Decompress header failed, ret = -1, err = "},
        {"JFIF major version 2",
         JfifMajor2(clean),
         {JWRN_JFIF_MAJOR},
         -1,
         "Decompress header failed, ret = -1, err = "},
    };
    for (const Row &row : rows) {
        slog::clear();
        ASSERT_FALSE(row.stream.empty()) << row.name;
        const DecodeReport report = Inspect(row.stream);
        ASSERT_FALSE(report.fatal) << row.name;
        // Confirms that the stream raises these warnings, in this order and no others, before the
        // decoder is judged on it. Otherwise a row could pass for the wrong reason.
        ASSERT_EQ(report.warnings, row.warnings) << row.name;

        // The inspection accepts every one of them.
        KaloJpegdSoftDec probe;
        probe.srcAddr = const_cast<uint8_t *>(row.stream.data());
        probe.srcSize = static_cast<uint32_t>(row.stream.size());
        // The header can be parsed only between create and destroy. Even the two rows whose header
        // the decode refuses must give 0 here, so inspection is more lenient than decoding.
        probe.CreateJpegDecompress();
        EXPECT_EQ(probe.JpegdSoftParseHeader(), 0) << row.name;
        probe.DestroyJpegDecompress();

        const PostParams p = AdapterGeometry(2, 2, 48, 40, 1, 2);
        // For a tolerated stream the reference works on the planes TurboJPEG itself delivers, so
        // the damaged part of the picture is compared too.
        if (row.result == 0) {
            ExpectDecodeEqualsReference(row.stream, p, row.name);
            continue;
        }
        KaloJpegdSoftDec d;
        Configure(d, row.stream, p, nullptr);
        GuardedBuffer out(d.JpegdSoftDecOutputSize());
        d.outAddr = out.data();
        // Snapshot of the buffer before the decode; a refused stream must leave each byte as it
        // was.
        const Bytes before = out.bytes();
        EXPECT_EQ(d.JpegdSoftDecProcess(), -1) << row.name;
        EXPECT_TRUE(out.bytes() == before) << row.name;
        EXPECT_EQ(count_matching(row.log, 3), 1u) << row.name << "\n" << kalo_test::dump_records();
        // A header failure is logged twice at error level, once with the cause and once by the
        // step that called it.
        if (std::string(row.log).find("header") != std::string::npos) {
            EXPECT_EQ(count_matching("JpegdSoftDecDecompressHeader failed!", 3), 1u) << row.name;
        }
    }
}

// ---- refusals ----

TEST_F(JpegDecode, RefusalsLeaveTheDestinationUntouched) {
    // The 4:4:4 and grey parameters are copies of the 4:2:0 ones with other components, so these
    // streams are all 33 x 33 and a refusal cannot stem from a different size.
    JpegParams s420;
    s420.width = 33;
    s420.height = 33;
    const Bytes j420 = Encode(s420);
    JpegParams s444 = s420;
    s444.comps = {{1, 1}, {1, 1}, {1, 1}};
    const Bytes j444 = Encode(s444);
    JpegParams grey = s420;
    grey.comps = {{1, 1}};
    const Bytes jgrey = Encode(grey);
    const Bytes j411 = EncodeTurbo(40, 24, TJSAMP_411);
    Bytes j12bit = j420;
    // FindMarker gives the position of the marker's code byte. Two length bytes follow it, so the
    // sample precision sits at +3.
    j12bit[FindMarker(j12bit, 0xC0) + 3] = 12;  // sample precision
    Bytes jlossless = j420;
    // Overwrites just the code byte: 0xC0 announces a baseline frame, 0xC3 a lossless one. The
    // rest of the stream stays as it was.
    jlossless[FindMarker(jlossless, 0xC0)] = 0xC3;

    // One request the decoder must refuse: the stream, the geometry to ask for, and a piece of the
    // error text that tells which check refused it.
    struct Row {
        const char *name;
        const Bytes *stream;
        PostParams p;
        const char *log;
    };
    PostParams wide = AdapterGeometry(2, 2, 33, 33, 1, 2);
    // Changed after the geometry was derived, so planes and strides still belong to a width of 33
    // and the width check alone is provoked.
    wide.width = 35;
    PostParams raw0 = AdapterGeometry(2, 2, 33, 33, 1, 2);
    // Raw 0 with format 2 is an accepted pairing, and the plane is set to the full 33 x 33 to suit
    // it. What remains wrong is the sampling of the stream itself.
    raw0.raw = 0;
    raw0.pw = 33;
    raw0.ph = 33;
    PostParams planeOff = AdapterGeometry(2, 2, 33, 33, 1, 2);
    planeOff.pw += 2;
    // Has the 40 x 24 size of the 4:1:1 stream, so the width agrees and the sampling is what gets
    // refused.
    PostParams as420 = AdapterGeometry(2, 2, 40, 24, 1, 2);
    PostParams narrow = AdapterGeometry(2, 2, 33, 33, 1, 2);
    narrow.ows = 33;
    PostParams shallow = AdapterGeometry(0, 1, 33, 33, 1, 1);
    // 33 rows would hold the 33 rows of the plane itself; it is the extra row of mode 1 that no
    // longer fits.
    shallow.ohs = 33;  // mode 1 adds a row
    PostParams unknown = AdapterGeometry(2, 2, 33, 33, 1, 2);
    unknown.fmt = 10000;
    const std::vector<Row> rows = {
        {"width differs from the stream", &j420, wide, "should be equal to width"},
        {"raw format 0 on a 4:2:0 stream", &j420, raw0, "does not match raw format"},
        {"plane width off by 2", &j420, planeOff, "does not match the decoded plane"},
        {"4:1:1 stream", &j411, as420, "does not match raw format"},
        {"4:1:1 raw format", &j411, AdapterGeometry(5, 2, 40, 24, 1, 2), "can't be written"},
        {"4:4:4 as 4:2:2", &j444, AdapterGeometry(0, 4, 33, 33, 1, 2), "can't be written"},
        {"4:2:0 as grey", &j420, AdapterGeometry(2, 0, 33, 33, 1, 2), "can't be written"},
        {"grey as 4:2:2", &jgrey, AdapterGeometry(4, 3, 33, 33, 1, 2), "can't be written"},
        {"output format 10000", &j420, unknown, "can't be written"},
        {"width stride too small", &j420, narrow, "does not fit the output strides"},
        {"height stride too small", &j444, shallow, "does not fit the output strides"},
        {"12-bit samples", &j12bit, AdapterGeometry(2, 2, 33, 33, 1, 2),
         "Decompress header failed"},
        {"lossless", &jlossless, AdapterGeometry(2, 2, 33, 33, 1, 2), "Decompress header failed"},
    };
    for (const Row &row : rows) {
        slog::clear();
        KaloJpegdSoftDec d;
        Configure(d, *row.stream, row.p, nullptr);
        const uint64_t size =
            kalo_test::yuv::OutputSize(row.p.fmt == 10000 ? 8 : row.p.fmt, row.p.ows, row.p.ohs);
        GuardedBuffer out(size);
        d.outAddr = out.data();
        const Bytes before = out.bytes();
        EXPECT_EQ(d.JpegdSoftDecProcess(), -1) << row.name;
        EXPECT_TRUE(out.bytes() == before) << row.name;
        // Exactly one error record may carry the text, so a refusal is reported once and by the
        // expected check.
        EXPECT_EQ(count_matching(row.log, 3), 1u) << row.name << "\n" << kalo_test::dump_records();
    }

    // Everything but the output address is valid here, so the null address itself must be refused.
    KaloJpegdSoftDec nullOut;
    Configure(nullOut, j420, AdapterGeometry(2, 2, 33, 33, 1, 2), nullptr);
    EXPECT_EQ(nullOut.JpegdSoftDecProcess(), -1);
}

TEST_F(JpegDecode, OutputSizeIsZeroWhenRefused) {
    KaloJpegdSoftDec d;
    EXPECT_EQ(d.JpegdSoftDecOutputSize(), 0u);  // defaults: raw 100, format 10000
    // Raw 0 cannot be written as format 4, so there is no size although the strides are fine.
    Configure(d, {}, AdapterGeometry(0, 4, 33, 33, 1, 2), nullptr);
    EXPECT_EQ(d.JpegdSoftDecOutputSize(), 0u);
    Configure(d, {}, AdapterGeometry(0, 8, 33, 33, 1, 2), nullptr);
    // 33 rounds up to a stride of 64 and a height of 48, and format 8 takes three bytes per pixel:
    // 9216 bytes.
    EXPECT_EQ(d.JpegdSoftDecOutputSize(), 64u * 48u * 3u);
    // A stride of 32 cannot hold 33 pixels, so the size falls back to 0 instead of describing a
    // buffer that is too small.
    d.outWidthStride = 32;
    EXPECT_EQ(d.JpegdSoftDecOutputSize(), 0u);
}

TEST_F(JpegDecode, PairingTable) {
    std::map<uint32_t, std::vector<uint32_t>> accepted = {
        {0, {1, 2, 7, 8}}, {1, {1, 2, 3, 4}}, {2, {1, 2}}, {3, {1, 2, 5, 6}}, {4, {0, 1, 2}}};
    for (uint32_t raw : {0u, 1u, 2u, 3u, 4u, 5u, 100u}) {
        for (uint32_t fmt : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10000u}) {
            // Raw 5 and 100 have no entry, so operator[] adds an empty list and every format is
            // expected to be refused for them. This is also why the map is not const.
            const auto &ok = accepted[raw];
            const bool expected = std::find(ok.begin(), ok.end(), fmt) != ok.end();
            EXPECT_EQ(KaloJpegdSoftDec::IsPairingSupported(raw, fmt), expected)
                << raw << " -> " << fmt;
        }
    }
}

// A caller allocates with the calculator while the decoder writes by its own size, so the two must
// agree for each accepted pairing. For raw 0 and format 8 at 33 x 33 both must say 9216.
TEST_F(JpegDecode, OutputSizeMatchesTheBufferSizeCalculator) {
    const uint32_t sizes[][2] = {{1, 1}, {33, 33}, {64, 33}, {33, 64}, {95, 47}, {1920, 1080}};
    for (uint32_t raw = 0; raw <= 4; ++raw) {
        for (uint32_t fmt = 0; fmt <= 8; ++fmt) {
            if (!KaloJpegdSoftDec::IsPairingSupported(raw, fmt)) {
                continue;
            }
            for (const auto &s : sizes) {
                // The calculator is not told the mode, so this loop also proves that the decoder's
                // size does not depend on it.
                for (uint32_t mode = 0; mode <= 2; ++mode) {
                    const PostParams p = AdapterGeometry(raw, fmt, s[0], s[1], 1, mode);
                    KaloJpegdSoftDec d;
                    Configure(d, {}, p, nullptr);
                    // The plane sides are passed rather than the picture sides, because the
                    // decoder's strides were derived from the planes too.
                    EXPECT_EQ(d.JpegdSoftDecOutputSize(),
                              vdec_get_pic_buffer_size(26, p.pw, p.ph, PixelFormatOf(fmt), 0))
                        << raw << " -> " << fmt << " " << s[0] << "x" << s[1];
                }
            }
        }
    }
}

}  // namespace
