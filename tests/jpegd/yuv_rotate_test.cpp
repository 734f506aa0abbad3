// Rotation and mirroring of semi-planar pictures, and the rotation record
// filled from the driver's get-frame answer.
#include <cstring>
#include <string>

#include "qo_jpegd.h"
#include "tests/common/kalo_test.h"
#include "tests/jpegd/yuv_reference.h"
#include "vdec/jpegd/KaloJpegdSoftDec.h"

namespace {

using kalo_test::count_matching;
using kalo_test::yuv::Bytes;
using kalo_test::yuv::Extent;
using kalo_test::yuv::GuardedBuffer;
using kalo_test::yuv::RotParams;
namespace slog = kalo_platform::slog;

// The sequence depends only on the seed, so a failing picture can be reproduced. The top byte is
// taken because the low bits of such a generator repeat after short periods.
void Randomise(uint8_t *p, size_t n, uint32_t seed) {
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1664525u + 1013904223u;
        p[i] = static_cast<uint8_t>(seed >> 24);
    }
}

// Geometry of a rotation of a W x H picture: destination strides wider than
// the picture when `wide`, sizes exactly the extents the picture touches.
RotParams Params(uint32_t fmt, uint32_t o, uint32_t W, uint32_t H, bool wide) {
    RotParams p{};
    p.fmt = fmt;
    p.orientation = o;
    p.W = W;
    p.H = H;
    // For 70x46 the wide source strides are 96 x 56, and a quarter turn gets 64 x 80. The gap
    // between picture and stride is where stray writes show up.
    p.sws = wide ? W + 26 : W;
    p.shs = wide ? H + 10 : H;
    const bool turned = o >= 5 && o <= 8;
    p.dw = turned ? H : W;
    p.dh = turned ? W : H;
    // Without a quarter turn the destination reuses the source strides, since a record with
    // differing strides is expected to be refused for the half turn and the mirror.
    p.dws = turned ? (wide ? H + 18 : H) : p.sws;
    p.dhs = turned ? (wide ? W + 10 : W) : p.shs;
    p.srcSize = static_cast<uint32_t>(Extent(fmt, W, H, p.sws, p.shs));
    uint64_t dst = Extent(fmt, p.dw, p.dh, p.dws, p.dhs);
    if (o == 3 || o == 4) {
        dst = std::max(dst, Extent(fmt, W, H, p.sws, p.shs));
    }
    // The mirror copies the complete source first, so its destination may not be smaller than the
    // source.
    p.dstSize = static_cast<uint32_t>(o == 2 ? std::max<uint64_t>(dst, p.srcSize) : dst);
    return p;
}

// The record receives plain pointers into the caller's buffers, which must outlive the rotation
// call.
void Configure(KaloJpegdSoftDec &d, const RotParams &p, uint8_t *src, uint8_t *dst) {
    d.srcAddr = src;
    d.srcSize = p.srcSize;
    d.width = p.W;
    d.height = p.H;
    d.srcWidthStride = p.sws;
    d.srcHeightStride = p.shs;
    d.dstAddr = dst;
    d.dstSize = p.dstSize;
    d.dstWidth = p.dw;
    d.dstHeight = p.dh;
    d.dstWidthStride = p.dws;
    d.dstHeightStride = p.dhs;
    d.rotateFormat = static_cast<KaloJpegdSoftDec::JpegdSoftFormat>(p.fmt);
    d.orientation = p.orientation;
}

// `before` is the destination ahead of the call, while `src` and `out` are taken after it. A
// refused rotation must leave `out` equal to `before`.
struct Rotation {
    int ret;
    Bytes src;
    Bytes before;
    Bytes out;
};

// Runs one rotation on guarded buffers of exactly the record's sizes.
Rotation Rotate(const RotParams &p, const std::function<void(KaloJpegdSoftDec &)> &tweak = {}) {
    // Both buffers end at a guard page, so an access one byte beyond srcSize or dstSize crashes
    // the test instead of passing unnoticed.
    GuardedBuffer src(p.srcSize);
    // The seed mixes size and layout, so different cases usually get different pictures while each
    // stays repeatable.
    Randomise(src.data(), p.srcSize, p.W * 31 + p.H + p.fmt);
    GuardedBuffer dst(p.dstSize);
    KaloJpegdSoftDec d;
    Configure(d, p, src.data(), dst.data());
    // The tweak runs after the record is filled and can override any field. The buffers keep the
    // sizes from `p`, so a changed size or stride in the record does not change the memory behind
    // it.
    if (tweak) {
        tweak(d);
    }
    Rotation r;
    // This has to be taken before the call, as it serves both as the untouched state and as the
    // starting point for the reference.
    r.before = dst.bytes();
    r.ret = d.JpegdSoftRotateProcess();
    r.src = src.bytes();
    r.out = dst.bytes();
    return r;
}

class YuvRotate : public kalo_test::KaloTest {};

TEST_F(YuvRotate, EveryOrientationAndLayoutEqualsTheReference) {
    for (bool wide : {false, true}) {
        // The narrow case has no padding at all. The wide one has padding and sizes that are even
        // but not multiples of 16, with 35 x 23 chroma pairs in the 4:2:0 layouts.
        const uint32_t W = wide ? 70 : 64;
        const uint32_t H = wide ? 46 : 32;
        for (uint32_t o = 1; o <= 8; ++o) {
            for (uint32_t fmt = 0; fmt <= 8; ++fmt) {
                const RotParams p = Params(fmt, o, W, H, wide);
                const Rotation r = Rotate(p);
                Bytes expected = r.before;
                // Orientation 1 must leave the destination alone, so the expectation stays at the
                // canary bytes.
                if (o != 1) {
                    kalo_test::yuv::ReferenceRotate(p, r.src.data(), expected.data());
                }
                ASSERT_EQ(r.ret, 0) << "orientation " << o << " fmt " << fmt << "\n"
                                    << kalo_test::dump_records();
                // The whole buffer is compared, so padding bytes count as much as picture samples.
                ASSERT_TRUE(r.out == expected)
                    << "orientation " << o << " fmt " << fmt << " " << W << "x" << H;
            }
        }
    }
}

TEST_F(YuvRotate, OddSizes) {
    for (uint32_t o = 2; o <= 8; ++o) {
        for (uint32_t fmt = 0; fmt <= 8; ++fmt) {
            // 1x1 has no chroma pair in layouts 1 to 6 but one in 7 and 8. 3x5 and 17x9 are odd
            // both ways, and 33x18 in width only. The loop starts at orientation 2 because the
            // reference has no case for 1.
            for (const auto &[W, H] : {std::pair{1u, 1u}, {3u, 5u}, {17u, 9u}, {33u, 18u}}) {
                const RotParams p = Params(fmt, o, W, H, true);
                const Rotation r = Rotate(p);
                Bytes expected = r.before;
                kalo_test::yuv::ReferenceRotate(p, r.src.data(), expected.data());
                ASSERT_EQ(r.ret, 0);
                ASSERT_TRUE(r.out == expected)
                    << "orientation " << o << " fmt " << fmt << " " << W << "x" << H;
            }
        }
    }
}

// Source samples are addressed with the source stride and destination samples, in the helper
// below, with the destination stride. Mixing them up would go unnoticed only where the two are
// equal.
uint8_t Y(const Rotation &r, const RotParams &p, uint32_t row, uint32_t col) {
    return r.src[static_cast<size_t>(row) * p.sws + col];
}
uint8_t DY(const Rotation &r, const RotParams &p, uint32_t row, uint32_t col) {
    return r.out[static_cast<size_t>(row) * p.dws + col];
}

// Anchors written from the meaning of each orientation, on the luma.
TEST_F(YuvRotate, OrientationMeanings) {
    // These checks do not use the reference, so an error shared by the reference and the decoder
    // would still be caught here.
    const uint32_t W = 64;
    const uint32_t H = 32;
    {  // 6: 90 clockwise; the first row is source column 0 read bottom-up
        const RotParams p = Params(1, 6, W, H, false);
        const Rotation r = Rotate(p);
        for (uint32_t c = 0; c < H; ++c) {
            ASSERT_EQ(DY(r, p, 0, c), Y(r, p, H - 1 - c, 0));
        }
        // 32 chroma rows of 16 pairs; pairs move whole
        const uint8_t *duv = r.out.data() + p.dws * p.dhs;
        const uint8_t *suv = r.src.data() + p.sws * p.shs;
        // Destination row 31, pair 15 is the bottom right corner, which comes from the top right
        // corner of the source: row 0, pair 31, at byte 62. The next check ties the top left
        // corner to source row 15, pair 0.
        EXPECT_EQ(std::memcmp(duv + 31 * 32 + 30, suv + 0 * 64 + 62, 2), 0);
        EXPECT_EQ(std::memcmp(duv, suv + 15 * 64, 2), 0);
        // The destination is tightly packed at 32 x 64, so its extent is 3072 bytes.
        EXPECT_EQ(r.out.size(), 32u * 64u * 3u / 2u);
    }
    for (const auto &[o, name] : {std::pair{5u, "transpose"}, {7u, "transverse"}, {4u, "flip"}}) {
        const RotParams p = Params(0, o, W, H, false);
        const Rotation r = Rotate(p);
        for (uint32_t row = 0; row < p.dh; ++row) {
            for (uint32_t col = 0; col < p.dw; ++col) {
                // The transpose swaps the indices, the transverse swaps and reverses both, and the
                // flip reverses only the rows.
                const uint8_t want = o == 5   ? Y(r, p, col, row)
                                     : o == 7 ? Y(r, p, H - 1 - col, W - 1 - row)
                                              : Y(r, p, H - 1 - row, col);
                ASSERT_EQ(DY(r, p, row, col), want) << name << " " << row << "," << col;
            }
        }
    }
}

TEST_F(YuvRotate, GreyMirrorCopiesTheWholeSource) {
    RotParams p = Params(0, 2, 70, 46, true);
    // With strides 96 x 56 this is 8064 bytes, of which the luma takes 5376. The extent of a grey
    // 70x46 picture alone would be 4390.
    p.srcSize = p.dstSize = p.sws * p.shs * 3 / 2;  // padding and an unused chroma area
    const Rotation r = Rotate(p);
    ASSERT_EQ(r.ret, 0);
    for (uint32_t row = 0; row < p.H; ++row) {
        for (uint32_t col = 0; col < p.W; ++col) {
            ASSERT_EQ(DY(r, p, row, col), Y(r, p, row, p.W - 1 - col));
        }
        // The 26 padding bytes of each line arrive in source order, because only the 70 visible
        // samples are mirrored.
        EXPECT_EQ(std::memcmp(&r.out[row * p.sws + p.W], &r.src[row * p.sws + p.W], p.sws - p.W),
                  0);
    }
    // Layout 0 has no chroma to mirror, so the 2688 bytes after the luma must be an exact copy.
    const size_t luma = static_cast<size_t>(p.sws) * p.shs;
    EXPECT_TRUE(Bytes(r.out.begin() + luma, r.out.end()) ==
                Bytes(r.src.begin() + luma, r.src.end()));
}

TEST_F(YuvRotate, OrientationOutsideTheTable) {
    for (uint32_t o : {0u, 9u, 1000u}) {
        RotParams p = Params(1, 3, 64, 32, false);
        // The geometry is built for orientation 3 and stays valid, so only the orientation can be
        // the reason for the refusal.
        p.orientation = o;
        slog::clear();
        const Rotation r = Rotate(p);
        EXPECT_EQ(r.ret, -1) << o;
        EXPECT_TRUE(r.out == r.before) << o;
        EXPECT_EQ(
            count_matching(
                "orientation: " + std::to_string(o) + ", is error when rotate post process.", 3),
            1u);
    }
    // Orientation 1 does nothing, whatever the record holds.
    RotParams p = Params(1, 1, 64, 32, false);
    // Other orientations are refused for a null source or an unknown format. A result of 0 here
    // means that orientation 1 is settled before those checks.
    const Rotation r = Rotate(p, [](KaloJpegdSoftDec &d) {
        d.srcAddr = nullptr;
        d.rotateFormat = KaloJpegdSoftDec::JPEGD_FMT_UNKNOWN;
    });
    EXPECT_EQ(r.ret, 0);
    EXPECT_TRUE(r.out == r.before);
}

// ---- extent checks ----

TEST_F(YuvRotate, DestinationOfExactlyTheExtent) {
    for (uint32_t o = 3; o <= 8; ++o) {
        for (uint32_t fmt = 0; fmt <= 8; ++fmt) {
            RotParams p = Params(fmt, o, 70, 46, true);
            EXPECT_EQ(Rotate(p).ret, 0) << o << " " << fmt;
            // The buffer shrinks along with the record, so a missing check would run into the
            // guard page. Orientation 2 is left out of this loop because a short destination there
            // ends in a failed copy with a different result.
            p.dstSize -= 1;
            const Rotation shortDst = Rotate(p);
            EXPECT_EQ(shortDst.ret, -1) << o << " " << fmt;
            EXPECT_TRUE(shortDst.out == shortDst.before) << o << " " << fmt;
            // The destination is restored first, so that the second refusal can come only from the
            // source size.
            p.dstSize += 1;
            p.srcSize -= 1;
            const Rotation shortSrc = Rotate(p);
            EXPECT_EQ(shortSrc.ret, -1) << o << " " << fmt;
            EXPECT_TRUE(shortSrc.out == shortSrc.before) << o << " " << fmt;
        }
    }
    // Mirroring alone checks the destination picture too.
    for (uint32_t fmt = 0; fmt <= 8; ++fmt) {
        RotParams p = Params(fmt, 2, 70, 46, true);
        p.srcSize = p.dstSize = static_cast<uint32_t>(Extent(fmt, p.dw, p.dh, p.dws, p.dhs));
        EXPECT_EQ(Rotate(p).ret, 0) << fmt;
        // The picture grows by one line while the buffer does not: in layout 0 it now needs 46 *
        // 96 + 70 = 4486 bytes and has 4390. The tweak raises the source height stride as well, so
        // that the strides still match and the extent is what gets refused.
        p.dh += 1;
        p.dhs += 1;
        EXPECT_EQ(Rotate(p, [](KaloJpegdSoftDec &d) { d.srcHeightStride += 1; }).ret, -1) << fmt;
    }
}

TEST_F(YuvRotate, QuarterTurnOf420NeedsItsWholeExtent) {
    RotParams p = Params(1, 6, 64, 32, false);
    // The destination picture is 32x64 in a 64 x 64 area. Its chroma starts at 4096 and its last
    // line ends after 31 * 64 + 32 more bytes, at 6112.
    p.dws = 64;
    p.dhs = 64;
    p.dstSize = 6112;
    EXPECT_EQ(Rotate(p).ret, 0);
    p.dstSize = 6111;
    const Rotation r = Rotate(p);
    EXPECT_EQ(r.ret, -1);
    EXPECT_TRUE(r.out == r.before);
}

TEST_F(YuvRotate, RefusedRecords) {
    struct Row {
        const char *name;
        uint32_t orientation;
        std::function<void(KaloJpegdSoftDec &)> tweak;
    };
    // Each row spoils one aspect of an otherwise valid record. To add a case, keep the rest of the
    // record valid, or another check may refuse it first.
    const std::vector<Row> rows = {
        {"180 with another width stride", 3, [](KaloJpegdSoftDec &d) { d.dstWidthStride += 64; }},
        {"mirror with another height stride", 2,
         [](KaloJpegdSoftDec &d) { d.dstHeightStride += 2; }},
        {"format 10000, orientation 2", 2,
         [](KaloJpegdSoftDec &d) { d.rotateFormat = KaloJpegdSoftDec::JPEGD_FMT_UNKNOWN; }},
        {"format 10000, orientation 6", 6,
         [](KaloJpegdSoftDec &d) { d.rotateFormat = KaloJpegdSoftDec::JPEGD_FMT_UNKNOWN; }},
        {"format 9, orientation 8", 8,
         [](KaloJpegdSoftDec &d) {
             d.rotateFormat = static_cast<KaloJpegdSoftDec::JpegdSoftFormat>(9);
         }},
        {"null source", 6, [](KaloJpegdSoftDec &d) { d.srcAddr = nullptr; }},
        {"null destination", 3, [](KaloJpegdSoftDec &d) { d.dstAddr = nullptr; }},
        {"width beyond its stride", 8, [](KaloJpegdSoftDec &d) { d.width = d.srcWidthStride + 1; }},
        {"destination overlaps the source", 6,
         [](KaloJpegdSoftDec &d) {
             // The comparison below looks at the separate destination buffer. The test with one
             // shared buffer covers the memory that both ends use.
             d.dstAddr = d.srcAddr;
             d.dstSize = d.srcSize;
         }},
    };
    for (const Row &row : rows) {
        // A square picture gives quarter turns and the other orientations the same strides, so one
        // geometry fits all rows.
        const RotParams p = Params(1, row.orientation, 64, 64, false);
        slog::clear();
        const Rotation r = Rotate(p, row.tweak);
        EXPECT_EQ(r.ret, -1) << row.name;
        EXPECT_TRUE(r.out == r.before) << row.name;
        // A refusal must be reported exactly once, which is why the log is cleared before each
        // run.
        EXPECT_EQ(kalo_test::count_level(3), 1u) << row.name << "\n" << kalo_test::dump_records();
    }
    // The unknown layout must be refused by each orientation that does work, not just by the two
    // in the table.
    for (uint32_t o = 2; o <= 8; ++o) {
        slog::clear();
        const Rotation r = Rotate(Params(1, o, 64, 64, false), [](KaloJpegdSoftDec &d) {
            d.rotateFormat = KaloJpegdSoftDec::JPEGD_FMT_UNKNOWN;
        });
        EXPECT_EQ(r.ret, -1) << o;
        EXPECT_TRUE(r.out == r.before) << o;
        EXPECT_EQ(count_matching("rotate format 10000", 3), 1u) << kalo_test::dump_records();
    }
}

TEST_F(YuvRotate, OverlappingQuarterTurnIsRefusedUntouched) {
    const RotParams p = Params(2, 8, 64, 32, false);
    // Source and destination are 3072 bytes each and start 100 bytes apart, so they share 2972
    // bytes and both still fit into the 3172 allocated.
    GuardedBuffer buf(p.srcSize + 100);
    Randomise(buf.data(), buf.size(), 3);
    const Bytes before = buf.bytes();
    KaloJpegdSoftDec d;
    Configure(d, p, buf.data(), buf.data() + 100);
    // 3072 is also the exact extent of the turned picture, so the size check passes and the
    // overlap remains as the reason to refuse.
    d.dstSize = p.srcSize;
    EXPECT_EQ(d.JpegdSoftRotateProcess(), -1);
    EXPECT_TRUE(buf.bytes() == before);
}

TEST_F(YuvRotate, MirrorIntoASmallerBufferReturnsTheCopyResult) {
    RotParams p = Params(1, 2, 70, 46, true);
    p.srcSize = p.sws * p.shs * 3 / 2;
    // The copy needs 8064 bytes and gets 8063. The picture itself ends at 7558, which the
    // assertion below confirms, so the extent check does not refuse the record first.
    p.dstSize = p.srcSize - 1;
    ASSERT_GE(p.dstSize, Extent(1, p.dw, p.dh, p.dws, p.dhs));
    const Rotation r = Rotate(p);
    EXPECT_NE(r.ret, 0);
    // -1 is the answer for refused records. Here the error code of the failed copy must come
    // through unchanged, and the log line must carry the same number.
    EXPECT_NE(r.ret, -1);
    EXPECT_EQ(count_matching("memcpy_s failed, size = " + std::to_string(p.srcSize) +
                                 ", ret = " + std::to_string(r.ret) + ".",
                             3),
              1u)
        << kalo_test::dump_records();
    // The reference copies srcSize bytes, so it needs the full size. It is cut to dstSize
    // afterwards, because vectors of different lengths would compare unequal whatever they held.
    Bytes mirrored(p.srcSize);
    kalo_test::yuv::ReferenceRotate(p, r.src.data(), mirrored.data());
    mirrored.resize(p.dstSize);
    EXPECT_FALSE(r.out == mirrored);
}

TEST_F(YuvRotate, DebugRecords) {
    slog::set_check_answer(0, 1);
    (void)Rotate(Params(1, 5, 64, 32, false));
    EXPECT_EQ(count_matching("rotate orientation 5", 0), 1u);
    // The mirror runs after the turn, so it reports the turned picture: 64x32 has become 32x64.
    EXPECT_EQ(count_matching("mirror y, width=32, height=64, width_stride=32, height_stride=64", 0),
              1u);
    // uvWidth counts bytes, not pairs: 16 pairs make 32.
    EXPECT_EQ(count_matching("mirror uv uvWidth = 32, uvHeight = 32, uvWidthStride = 32.", 0), 1u)
        << kalo_test::dump_records();
}

// ---- config_rotate_data ----

TEST_F(YuvRotate, ConfigRotateDataCopiesTheDriverGeometry) {
    // Each geometry field gets its own number, so a field copied from the wrong place shows up in
    // the checks below.
    vdec_ext_image_info ext;
    std::memset(&ext, 0, sizeof(ext));
    ext.chip_phy_addr = 0x1111222233334444ULL;
    ext.before_rotate_height = 101;
    ext.before_rotate_width = 102;
    ext.before_rotate_height_stride = 103;
    ext.before_rotate_width_stride = 104;
    ext.out_height = 201;
    ext.out_width = 202;
    ext.out_height_stride = 203;
    ext.out_width_stride = 204;
    ext.before_rotate_size = 301;
    ext.out_buf_size = 302;
    // The source address must come from chip_phy_addr, so this value must not turn up in the
    // result.
    ext.chip_vir_addr = 0x9999;
    qo_video_frame_info frame;
    std::memset(&frame, 0, sizeof(frame));
    frame.vir_addr = 0x5555666677778888ULL;
    frame.pixel_format = 1001;
    vdec_get_frame_info req{};
    // The request carries the two structures as integer addresses, so later changes to `ext` are
    // seen by the next call without refilling the request.
    req.ext = reinterpret_cast<uint64_t>(&ext);
    req.frame = reinterpret_cast<uint64_t>(&frame);

    slog::set_check_answer(0, 1);
    for (uint32_t o = 2; o <= 8; ++o) {
        ext.orientation = o;
        rotate_img_info info;
        // The fill pattern differs from all expected values, so a field that was never written
        // fails its check.
        std::memset(&info, 0xEE, sizeof(info));
        config_rotate_data(&req, &info, &frame);
        EXPECT_EQ(info.src_addr, 0x1111222233334444ULL);
        EXPECT_EQ(info.dst_addr, 0x5555666677778888ULL);
        EXPECT_EQ(info.before_rotate_height, 101u);
        EXPECT_EQ(info.before_rotate_width, 102u);
        EXPECT_EQ(info.before_rotate_height_stride, 103u);
        EXPECT_EQ(info.before_rotate_width_stride, 104u);
        EXPECT_EQ(info.rotate_height, 201u);
        EXPECT_EQ(info.rotate_width, 202u);
        EXPECT_EQ(info.rotate_height_stride, 203u);
        EXPECT_EQ(info.rotate_width_stride, 204u);
        EXPECT_EQ(info.orientation, o);
        EXPECT_EQ(info.pixel_format, 1001u);
        EXPECT_EQ(info.before_rotate_size, 301u);
        EXPECT_EQ(info.rotate_size, 302u);
    }
    // Orientations 1 and 9 lie just outside the range that fills the record. The record must stay
    // byte for byte as it was, while the three log lines are still written.
    for (uint32_t o : {1u, 9u}) {
        ext.orientation = o;
        rotate_img_info info;
        std::memset(&info, 0x3C, sizeof(info));
        const rotate_img_info before = info;
        slog::clear();
        config_rotate_data(&req, &info, &frame);
        EXPECT_EQ(std::memcmp(&info, &before, sizeof(info)), 0) << o;
        EXPECT_EQ(count_matching("[rotate_yuv_tool.cpp:", 0), 3u) << kalo_test::dump_records();
    }
    // The log was last cleared before the call with orientation 9, so these checks see the records
    // of that call alone.
    EXPECT_EQ(count_matching("orientation = 9, chip process addr = 0x1111222233334444, before "
                             "rotate size = 301,user rotate addr = 0x5555666677778888, rotate size "
                             "= 302.",
                             0),
              1u);
    EXPECT_EQ(count_matching("user actually output width = 202, output height = 201, output width "
                             "stride = 204,output_height_stride = 203.",
                             0),
              1u);
    EXPECT_EQ(count_matching("before rotate : width=102, height=101, width stride=104, height "
                             "stride=103rotate_width=",
                             0),
              1u);

    rotate_img_info info;
    std::memset(&info, 0x3C, sizeof(info));
    const rotate_img_info before = info;
    // With a valid orientation, a missing argument is the only thing left that can keep the record
    // from being filled.
    ext.orientation = 6;
    config_rotate_data(nullptr, &info, &frame);
    config_rotate_data(&req, &info, nullptr);
    config_rotate_data(&req, nullptr, &frame);
    // This comes last because it spoils the request for any further call. The single comparison
    // afterwards covers all the calls that were given `info`.
    req.ext = 0;
    config_rotate_data(&req, &info, &frame);
    EXPECT_EQ(std::memcmp(&info, &before, sizeof(info)), 0);
}

}  // namespace
