// The warp tables byte for byte: a fixed set of affine, perspective and
// float-map tables, both interpolations, chip types 2 and 3, hashed against
// constants. Every architecture must produce these same bytes, so the
// inputs are built here from exact float arithmetic only (no libm).
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "vpc_warp_test_util.h"

namespace {

using namespace vpc_test;

// 64-bit FNV-1a: each byte is xored in before the multiply, so the position of a byte counts as
// well as its value. An empty range returns the start constant.
uint64_t fnv1a(const uint8_t *p, std::size_t n) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (std::size_t i = 0; i < n; ++i) {
        h = (h ^ p[i]) * 0x100000001b3ull;
    }
    return h;
}

// A small deterministic generator; floats come from integers divided by a
// power of two, so they are exact everywhere.
struct Lcg {
    uint64_t s;
    uint32_t next() {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        // The low bits of such a generator repeat with short periods, so the top 31 bits of the
        // state are returned.
        return static_cast<uint32_t>(s >> 33);
    }
    float in(float lo, float hi) {
        // The result lies in [lo, hi). The widest span used here is 240, and 240 * 65535 =
        // 15728400 stays below 2^24, so the product is exact in a float before the division by
        // 2^16.
        return lo + (hi - lo) * static_cast<float>(next() % 65536) / 65536.0f;
    }
};

// One table to build. float_maps is tested first and then perspective, so with both false the
// affine builder runs; points and interp play no part when float_maps is set.
struct Case {
    std::string name;
    uint32_t sw, sh, w, h;
    qo_warp_point_info points{};  // for the point builders
    bool perspective = false;
    uint32_t interp = 0;
    bool float_maps = false;
};

std::vector<Case> cases() {
    std::vector<Case> out;
    // With h = 362 chip type 2 gets 181 table rows and chip type 3 gets 182, since the last two
    // destination rows are not paired there. A row holds 643 * 12 = 7716 entry bytes, padded to
    // 7808.
    const uint32_t w = 643, h = 362;  // odd width; h % 4 = 2
    const qo_warp_point_info affine[] = {
        point_pairs({{0, 0}, {642, 0}, {0, 361}},
                    {{20.5f, 30.25f}, {600.75f, 60.5f}, {40.125f, 340.875f}}),
        point_pairs({{0, 0}, {100, 0}, {0, 100}},
                    {{200, 0}, {195, 0}, {200, 5}}),                            // far negative x
        point_pairs({{0, 0}, {1000, 0}, {0, 1000}}, {{0, 0}, {1, 0}, {0, 1}}),  // 1000:1 shrink
        point_pairs({{3.3f, 7.7f}, {500.1f, 40.9f}, {12.6f, 300.2f}},
                    {{-50, 10}, {700, -20}, {30, 400}}),
    };
    int i = 0;
    for (const auto &p : affine) {
        for (const uint32_t interp : {0u, 1u}) {
            out.push_back({"affine " + std::to_string(i) + " interp " + std::to_string(interp), 640,
                           360, w, h, p, false, interp});
        }
        ++i;
    }
    // The full source picture goes to a trapezoid whose top edge is about 400 pixels wide at row
    // 400, so the sides meet near row 221 and the rows around it map to extremely distant source
    // positions.
    const qo_warp_point_info road =
        point_pairs({{0, 0}, {1919, 0}, {0, 1079}, {1919, 1079}},
                    {{759.32373f, 400}, {1159.67627f, 400}, {0, 1079}, {1919, 1079}});
    for (const uint32_t interp : {0u, 1u}) {
        out.push_back(
            {"road interp " + std::to_string(interp), 1920, 1080, 1920, 1080, road, true, interp});
    }
    Lcg rng{12345};
    for (int k = 0; k < 8; ++k) {
        qo_warp_point_info p = point_pairs({{0, 0}, {642, 0}, {0, 361}, {642, 361}},
                                           {{0, 0}, {642, 0}, {0, 361}, {642, 361}});
        // The draws are separate statements, so their order is fixed. Adding, removing or swapping
        // one changes the corners of all later perspective cases and so their hashes.
        for (int j = 0; j < 4; ++j) {
            p.src_point[j].x += rng.in(-120, 120);
            p.src_point[j].y += rng.in(-80, 80);
            p.dest_point[j].x += rng.in(-60, 60);
            p.dest_point[j].y += rng.in(-40, 40);
        }
        for (const uint32_t interp : {0u, 1u}) {
            out.push_back({"perspective " + std::to_string(k) + " interp " + std::to_string(interp),
                           640, 360, w, h, p, true, interp});
        }
    }
    // The case order is the order of the constants in the tests below: 8 affine, 2 road, 16
    // perspective and this one make 27.
    out.push_back({"float maps", 640, 360, w, h, {}, false, 0, true});
    return out;
}

// A barrel distortion in float arithmetic, with a few marks off the picture
// (negative, huge, NaN) as callers use them.
void barrel_maps(uint32_t w, uint32_t h, std::vector<float> &mx, std::vector<float> &my) {
    // The 1ull makes the product 64 bits wide before it is used as a size.
    mx.resize(1ull * w * h);
    my.resize(1ull * w * h);
    const float cx = static_cast<float>(w) / 2, cy = static_cast<float>(h) / 2;
    // The strength is relative to the width: at the left edge of the middle row dx is -w/2, so f =
    // 1 + 0.35 / 4 = 1.0875. For w = 643 that gives x = 321.5 - 349.6, about -28, outside the
    // source.
    const float k = 1.0f / (static_cast<float>(w) * static_cast<float>(w)) * 0.35f;
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            const float dx = static_cast<float>(x) - cx, dy = static_cast<float>(y) - cy;
            const float f = 1.0f + k * (dx * dx + dy * dy);
            mx[y * w + x] = cx + dx * f;
            my[y * w + x] = cy + dy * f;
        }
    }
    // These marks need a map at least 8 wide and 2 high. The last one, 359.999, lies past 359, the
    // last row of the 360-row source.
    mx[5] = -3.75f;
    mx[6] = 1e30f;
    my[7] = std::numeric_limits<float>::quiet_NaN();
    mx[w + 1] = -0.001f;
    my[w + 2] = 359.999f;
}

uint64_t table_hash(const Case &c) {
    uint32_t size = 0;
    EXPECT_EQ(QoMpiVpcGetLutMemSize(c.w, c.h, &size), 0u);
    LutBuffer buf(size);
    qo_remap_lut lut = remap_lut(c.sw, c.sh, c.w, c.h, buf);
    uint32_t r;
    if (c.float_maps) {
        // mp carries the addresses of these vectors as plain integers, so they must stay alive
        // until the builder has returned.
        std::vector<float> mx, my;
        barrel_maps(c.w, c.h, mx, my);
        const warp_map_para mp{reinterpret_cast<uint64_t>(mx.data()),
                               reinterpret_cast<uint64_t>(my.data()),
                               c.w * c.h * 4,
                               c.sw,
                               c.sh,
                               c.w,
                               c.h,
                               {},
                               0};
        r = QoMpiVpcGetRemapLut(&mp, &lut);
    } else if (c.perspective) {
        r = QoMpiVpcGetPerspectiveLut(&c.points, c.interp, &lut);
    } else {
        r = QoMpiVpcGetAffineLut(&c.points, c.interp, &lut);
    }
    EXPECT_EQ(r, 0u) << c.name;
    // The slack bytes behind the table are hashed too, so a write past its end changes the result
    // just as a wrong entry or a write into row padding does.
    return fnv1a(buf.data(), buf.size + buf.slack);
}

class VpcWarpHash : public KaloTest {};

// Builds the tables for one chip type and compares hash i with want[i]. The checks are EXPECT, not
// ASSERT, so that a mismatch does not cut short the list collected in got.
void check_chip(uint32_t chip, const std::vector<uint64_t> &want) {
    start_system(chip);
    const std::vector<Case> all = cases();
    EXPECT_EQ(all.size(), want.size());
    std::string got;
    for (std::size_t i = 0; i < all.size(); ++i) {
        const uint64_t h = table_hash(all[i]);
        char line[64];
        std::snprintf(line, sizeof(line), "0x%016" PRIx64 "ull,\n", h);
        got += line;
        // A missing constant is compared with 0 instead of being read past the end of want.
        EXPECT_EQ(h, i < want.size() ? want[i] : 0) << "chip " << chip << ": " << all[i].name;
    }
    // After a failure the whole list is printed in the form of the initialisers below.
    if (::testing::Test::HasFailure()) {
        std::printf("hashes on chip type %u:\n%s", chip, got.c_str());
    }
}

// Constants 3 and 4 are equal, as are 5 and 6: in those two affine cases both interpolations give
// the same bytes.
TEST_F(VpcWarpHash, ChipTypeTwo) {
    check_chip(2, {
                      0x1c94e0d85fd96d7cull, 0x0bde34fcdefaa51aull, 0x2792c0f09f9e4c4dull,
                      0x2792c0f09f9e4c4dull, 0x3a33833464a059e9ull, 0x3a33833464a059e9ull,
                      0x9dd05fadfc1b4c79ull, 0xfa49c57ff4a99c81ull, 0x47b6fbbaaabdd9bfull,
                      0x8197012af61a5195ull, 0x7a32fd107d689d3full, 0x3b4e95961a38eea5ull,
                      0x64986644d6b9ac12ull, 0x7eef032721af27e8ull, 0xd0ffed7a651fcb05ull,
                      0x3c46464cf778ae69ull, 0xae323fe221fa5f3full, 0xe3290b5f4028f47eull,
                      0x187e34076260621full, 0xd723e9ed4e79a307ull, 0x401f89a68dbfa4f0ull,
                      0xfd244432552bec37ull, 0x26a06573cd3e36daull, 0xa11bc95663118b3aull,
                      0xc6105ccdeb8c9f7cull, 0xd3781e65229880a9ull, 0x8d50b2f0e8d9c5b4ull,
                  });
}

// The two road constants, 9 and 10, equal those of chip type 2, because 1080 is a multiple of 4
// and both chip types then pair rows alike.
TEST_F(VpcWarpHash, ChipTypeThree) {
    check_chip(3, {
                      0x028c547cfd30ac94ull, 0xd4fc052aa4f156efull, 0xd60d0ae20a6bf24eull,
                      0xd60d0ae20a6bf24eull, 0x5c09b8c8b2d6d662ull, 0x5c09b8c8b2d6d662ull,
                      0x6e82fc1168a33e4cull, 0x62265858c58c6c5bull, 0x47b6fbbaaabdd9bfull,
                      0x8197012af61a5195ull, 0x1677d62a0f2c6a25ull, 0x626631d1ca929c20ull,
                      0xa23fca7e66423c90ull, 0x0fe60db024a4781dull, 0x7e8c314277cf4374ull,
                      0x3f6bef0c30e8cb1cull, 0xcfe8422bbe0a1612ull, 0x528ae7c4deb07443ull,
                      0x95814647bcb7f0fbull, 0x72f7c20eec292e98ull, 0x38326102d8e3d3d4ull,
                      0x4144eeca3ee6f71eull, 0xfe4517ed0262e0b2ull, 0x1d3c26a23d9e70afull,
                      0xcc2ee1f3edc5c06cull, 0x43be3cadc773b5b9ull, 0x72f1a0925addc26bull,
                  });
}

}  // namespace
