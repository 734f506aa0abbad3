// Post-processing of a planar picture into semi-planar output, on planes
// synthesised directly.
#include <string>

#include "tests/common/kalo_test.h"
#include "tests/jpegd/decoder_setup.h"
#include "vdec/jpegd/KaloJpegdSoftDec.h"

namespace {

using kalo_test::yuv::Bytes;
using kalo_test::yuv::GuardedBuffer;
using kalo_test::yuv::PostParams;

PostParams Geometry(uint32_t raw, uint32_t fmt, uint32_t w, uint32_t h, uint32_t orientation,
                    uint32_t mode) {
    return kalo_test::yuv::AdapterGeometry(raw, fmt, w, h, orientation, mode);
}

// A planar buffer as TurboJPEG lays it out: luma, then U, then V, with
// distinct values in each plane.
Bytes Planes(const PostParams &p) {
    const size_t luma = static_cast<size_t>(p.pw) * p.ph;
    size_t chroma = 0;
    // The chroma size follows the subsampling of the source. For raw 2 with 34 x 34 planes, luma
    // takes 1156 bytes and each chroma plane 17 x 17 = 289, 1734 in all. Grey falls to the default
    // and has no chroma.
    switch (p.raw) {
        case 0:
            chroma = luma;
            break;
        case 1:
            chroma = static_cast<size_t>(p.pw / 2) * p.ph;
            break;
        case 2:
            chroma = static_cast<size_t>(p.pw / 2) * (p.ph / 2);
            break;
        case 3:
            chroma = static_cast<size_t>(p.pw) * (p.ph / 2);
            break;
        default:
            break;
    }
    Bytes b(luma + 2 * chroma);
    // Seeded from the geometry, so the same parameters give the same planes in each run.
    uint32_t s = p.pw * 131u + p.ph * 7u + p.raw;
    for (auto &v : b) {
        s = s * 1664525u + 1013904223u;
        v = static_cast<uint8_t>(s >> 24);
    }
    return b;
}

// Keeps the input beside both outputs, so a test can compare with the reference or trace single
// bytes back to their source.
struct PostRun {
    Bytes planar;
    Bytes out;       // what the library wrote
    Bytes expected;  // the reference
};

// Fills the planes itself and calls the post-processing step directly, so no stream is decoded and
// the source given to ConfigureDecode is null. A size of 0 means the size the decoder asks for.
PostRun PostProcess(const PostParams &p, uint64_t size = 0) {
    PostRun r;
    r.planar = Planes(p);
    KaloJpegdSoftDec d;
    kalo_test::yuv::ConfigureDecode(d, nullptr, 0, p, nullptr);
    const uint64_t need = d.JpegdSoftDecOutputSize();
    // The decoder's own figure is checked against a separate computation before it is used to
    // allocate.
    EXPECT_EQ(need, kalo_test::yuv::OutputSize(p.fmt, p.ows, p.ohs));
    GuardedBuffer out(size != 0 ? size : need);
    d.outAddr = out.data();
    // Copied before the library writes, so both buffers start with the same fill. Padding that
    // neither side touches then compares equal, and a stray write into it does not.
    r.expected = out.bytes();
    kalo_test::yuv::ReferencePost(p, r.planar.data(), r.expected.data());
    d.PlannerPostProcess(r.planar.data());
    r.out = out.bytes();
    return r;
}

class YuvPost : public kalo_test::KaloTest {};

TEST_F(YuvPost, EveryAcceptedPairingEqualsTheReference) {
    // Maps each source layout to the output formats tested with it. The 17 pairings run with three
    // modes, six sizes and three orientations, 918 cases in all.
    const std::vector<std::pair<uint32_t, std::vector<uint32_t>>> pairings = {
        {0, {1, 2, 7, 8}}, {1, {1, 2, 3, 4}}, {2, {1, 2}}, {3, {1, 2, 5, 6}}, {4, {0, 1, 2}}};
    // Odd width, odd height and both at once exercise the rounding, and 1x1 and 2x3 the smallest
    // planes.
    const uint32_t sizes[][2] = {{32, 16}, {33, 16}, {32, 17}, {33, 17}, {1, 1}, {2, 3}};
    for (const auto &[raw, fmts] : pairings) {
        for (uint32_t fmt : fmts) {
            for (uint32_t mode = 0; mode <= 2; ++mode) {
                for (const auto &s : sizes) {
                    for (uint32_t orientation : {1u, 5u, 8u}) {
                        const PostParams p = Geometry(raw, fmt, s[0], s[1], orientation, mode);
                        const PostRun r = PostProcess(p);
                        ASSERT_TRUE(r.out == r.expected)
                            << "raw " << raw << " fmt " << fmt << " mode " << mode << " " << s[0]
                            << "x" << s[1] << " orientation " << orientation;
                    }
                }
            }
        }
    }
}

// Anchors of the layout rules, checked on the output directly.
TEST_F(YuvPost, LayoutRows) {
    // The fill value of a fresh output buffer, so finding it means that the byte was not written.
    const uint32_t canary = 0xA5;
    {  // 4:2:0 33x33 as format 2: 34-sample luma rows, 17 x 17 pairs, V first
        const PostParams p = Geometry(2, 2, 33, 33, 1, 2);
        const PostRun r = PostProcess(p);
        // The source plane is 34 wide for a 33-wide picture, and its last column is copied too.
        // Output rows are 64 bytes apart and chroma starts after 48 rows.
        EXPECT_EQ(r.out[33], r.planar[33]);
        EXPECT_EQ(r.out[34], canary);
        const uint8_t *uv = r.out.data() + 64 * 48;
        const uint8_t *U = r.planar.data() + 34 * 34;
        const uint8_t *V = U + 17 * 17;
        // Pair 16 of row 16 is the last one. It sits at bytes 32 and 33 of its row, with the fill
        // value right after it and in the next row.
        EXPECT_EQ(uv[16 * 64 + 32], V[16 * 17 + 16]);
        EXPECT_EQ(uv[16 * 64 + 33], U[16 * 17 + 16]);
        EXPECT_EQ(uv[16 * 64 + 34], canary);
        EXPECT_EQ(uv[17 * 64], canary);
    }
    {  // 4:4:4 33x33 as format 1, mode 1: luma 34 x 34, 17 x 17 pairs
        const PostParams p = Geometry(0, 1, 33, 33, 1, 1);
        const PostRun r = PostProcess(p);
        // The source is 33 wide here, so column 33 of the output has nothing of its own and
        // repeats column 32. Row 33 repeats row 32 in the same way.
        EXPECT_EQ(r.out[5 * 64 + 33], r.planar[5 * 33 + 32]);
        EXPECT_EQ(r.out[33 * 64 + 7], r.planar[32 * 33 + 7]);
        EXPECT_EQ(r.out[33 * 64 + 33], r.planar[32 * 33 + 32]);
        const uint8_t *uv = r.out.data() + 64 * 48;
        const uint8_t *U = r.planar.data() + 33 * 33;
        // Chroma is picked, not averaged: output row 3 comes from source row 6, and each pair from
        // an even column.
        EXPECT_EQ(uv[3 * 64 + 32], U[6 * 33 + 32]);  // pair 16 from column 32
        EXPECT_EQ(uv[16 * 64 + 2], U[32 * 33 + 2]);  // row 16 from row 32
        EXPECT_EQ(uv[16 * 64 + 34], canary);
        EXPECT_EQ(uv[17 * 64], canary);
    }
    for (uint32_t mode : {0u, 2u}) {  // the same, rounding down: 33 x 33 luma, 16 x 16 pairs
        const PostRun r = PostProcess(Geometry(0, 1, 33, 33, 1, mode));
        EXPECT_EQ(r.out[33], canary);
        EXPECT_EQ(r.out[33 * 64], canary);
        const uint8_t *uv = r.out.data() + 64 * 48;
        // The planes are the same in each run, so this byte cannot match the fill value by chance
        // in one run and differ in another.
        EXPECT_NE(uv[15 * 64 + 31], canary);
        EXPECT_EQ(uv[15 * 64 + 32], canary);
        EXPECT_EQ(uv[16 * 64], canary);
    }
    {  // 4:2:2 64x33 as format 1, mode 1: 34 luma rows, 17 chroma rows, last from row 32
        const PostRun r = PostProcess(Geometry(1, 1, 64, 33, 1, 1));
        EXPECT_EQ(r.out[33 * 64 + 9], r.planar[32 * 64 + 9]);
        const uint8_t *uv = r.out.data() + 64 * 48;
        const uint8_t *U = r.planar.data() + 64 * 33;
        // The U plane is 32 wide. Byte 10 of a chroma row belongs to pair 5, and output row 16
        // reads source row 32, the last one.
        EXPECT_EQ(uv[16 * 64 + 10], U[32 * 32 + 5]);
        EXPECT_EQ(uv[17 * 64], canary);
    }
    for (uint32_t fmt : {1u, 2u}) {  // grey to 4:2:0: neutral chroma over half the luma area
        const PostRun r = PostProcess(Geometry(4, fmt, 33, 33, 1, 2));
        const Bytes chroma(r.out.begin() + 64 * 48, r.out.end());
        // The neutral value fills the full stride area, 64 x 48 / 2 = 1536 bytes, padding
        // included.
        EXPECT_EQ(chroma, Bytes(64 * 48 / 2, 0x80));
    }
    {  // grey to 4:0:0: the buffer is the luma plane alone
        const PostRun r = PostProcess(Geometry(4, 0, 33, 33, 1, 2));
        EXPECT_EQ(r.out.size(), 64u * 48u);
        EXPECT_TRUE(r.out == r.expected);
    }
    {  // 4:4:4 as format 8: pairs V, U with a pitch of twice the width stride
        const PostRun r = PostProcess(Geometry(0, 8, 33, 33, 1, 2));
        const uint8_t *uv = r.out.data() + 64 * 48;
        const uint8_t *U = r.planar.data() + 33 * 33;
        const uint8_t *V = U + 33 * 33;
        // Chroma rows are 128 bytes apart here. Pair 32, the last of its row, takes bytes 64 and
        // 65, so byte 66 keeps the fill value.
        EXPECT_EQ(uv[2 * 128 + 2 * 32], V[2 * 33 + 32]);
        EXPECT_EQ(uv[2 * 128 + 2 * 32 + 1], U[2 * 33 + 32]);
        EXPECT_EQ(uv[2 * 128 + 66], canary);
    }
}

TEST_F(YuvPost, EachSourceLayoutLogsItsPass) {
    kalo_platform::slog::set_check_answer(0, 1);
    const std::pair<uint32_t, const char *> rows[] = {
        {0, "yuv444"}, {1, "yuv422"}, {2, "yuv420"}, {3, "yuv440"}, {4, "yuv400"}};
    for (const auto &[raw, name] : rows) {
        // Cleared per layout, because each pass must be logged exactly once. Format 1 is accepted
        // for all five layouts, so just the source changes.
        kalo_platform::slog::clear();
        (void)PostProcess(Geometry(raw, 1, 32, 16, 1, 2));
        const std::string text = std::string("Enter jpegd software post ") + name + " process.";
        EXPECT_EQ(kalo_test::count_matching(text, 0), 1u) << kalo_test::dump_records();
        EXPECT_EQ(kalo_test::count_matching("Enter jpegd yuv software post process.", 0), 1u);
        EXPECT_EQ(kalo_test::count_matching("exit yuv software post process.", 0), 1u);
    }
}

TEST_F(YuvPost, GreyFillFailureIsLoggedAndLeavesTheChroma) {
    kalo_platform::slog::set_check_answer(0, 1);
    // Makes the first memset_s call fail with 34, the code the log text must repeat. It has to be
    // armed before the run.
    kalo_platform::c_sec::fail_nth(kalo_platform::c_sec::Fn::memset_s, 1, 34);
    const PostParams p = Geometry(4, 2, 33, 33, 1, 2);
    const PostRun r = PostProcess(p);
    const Bytes chroma(r.out.begin() + 64 * 48, r.out.end());
    EXPECT_EQ(chroma, Bytes(64 * 48 / 2, 0xA5));
    // The luma is still copied; the failure affects the chroma fill, which keeps its 0xA5 bytes.
    EXPECT_EQ(r.out[0], r.planar[0]);
    EXPECT_EQ(kalo_test::count_matching("jpegd yuv400 to 420 memset failed!, ret:34", 0), 1u)
        << kalo_test::dump_records();
}

}  // namespace
