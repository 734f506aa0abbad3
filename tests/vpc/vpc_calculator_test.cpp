// The geometry calculator against independent references: forward matrices
// checked by mapping the points, inverses and maps checked against source
// positions solved per pixel by Cramer's rule.
#include <cfloat>
#include <cmath>
#include <vector>

#include "qo_vpc_warp.h"
#include "vpc_test_util.h"

namespace {

using vpc_test::logged;

// Counts come from how many pairs were written, so the two lists may differ in length. Nothing
// checks the index against the size of the point arrays, so callers must pass no more pairs than
// the arrays hold. Value initialisation leaves unused entries at zero.
qo_warp_point_info points(std::initializer_list<std::pair<float, float>> src,
                          std::initializer_list<std::pair<float, float>> dst) {
    qo_warp_point_info p{};
    int i = 0;
    for (auto [x, y] : src) {
        p.src_point[i++] = {x, y};
    }
    p.src_point_count = static_cast<uint32_t>(i);
    i = 0;
    for (auto [x, y] : dst) {
        p.dest_point[i++] = {x, y};
    }
    p.dest_point_count = static_cast<uint32_t>(i);
    return p;
}

// Owns the two map buffers and lends them to the calculator through para. The pointers refer to
// this object's own vectors, so a copy would still point at the buffers of the object it came
// from; construct one per case, as the tests do.
struct Maps {
    map_para para{};
    std::vector<int16_t> m1;
    std::vector<uint16_t> m2;
    // Both buffers start with a recognisable fill, 0x5A5A and 0xA5A5, so a test can tell an entry
    // that was never written from one written as 0. The ull factors make the size product 64 bits
    // wide.
    Maps(uint32_t w, uint32_t h, uint32_t interp) : m1(2ull * w * h, 0x5A5A), m2(1ull * w * h, 0xA5A5) {
        para.width = w;
        para.height = h;
        para.interpolation = interp;
        para.map1 = m1.data();
        para.map2 = m2.data();
    }
    // map1 interleaves x and y, two values per pixel in row order, while map2 has one value per
    // pixel. For width 10, pixel (3, 2) has x at index 46, y at 47 and its fraction at 23.
    int16_t x(uint32_t px, uint32_t py) const { return m1[2 * (py * para.width + px)]; }
    int16_t y(uint32_t px, uint32_t py) const { return m1[2 * (py * para.width + px) + 1]; }
    // Packed fractions in 1/32 pixel: the low five bits belong to x, the bits from 5 upward to y.
    // A value of 16 therefore means half a pixel in x and none in y.
    uint16_t frac(uint32_t px, uint32_t py) const { return m2[py * para.width + px]; }
};

// Source position of destination (X, Y) under the forward affine map, by
// Cramer's rule on the 2 x 2 system.
std::pair<double, double> affine_source(const double m[6], double X, double Y) {
    // Callers pass an invertible map; a zero determinant would make both quotients infinite or
    // NaN.
    const double det = m[0] * m[4] - m[1] * m[3];
    const double bx = X - m[2], by = Y - m[5];
    return {(bx * m[4] - m[1] * by) / det, (m[0] * by - bx * m[3]) / det};
}

// Source position under a homography, from X (h6 x + h7 y + 1) = h0 x + h1 y + h2
// and the same for Y, again a 2 x 2 system.
std::pair<double, double> perspective_source(const double h[8], double X, double Y) {
    // Collecting x and y on the left gives a x + b y = e and c x + d y = f. For the identity
    // homography a = d = 1 and b = c = 0, so the result is (X, Y) itself.
    const double a = h[0] - X * h[6], b = h[1] - X * h[7], e = X - h[2];
    const double c = h[3] - Y * h[6], d = h[4] - Y * h[7], f = Y - h[5];
    const double det = a * d - b * c;
    return {(e * d - b * f) / det, (a * f - e * c) / det};
}

TEST(VpcCalculator, AffineExampleMatrixInverseAndMap) {
    // The source triangle is the origin and the two unit points, so the matrix can be read off the
    // destinations: (10, 20) is the shift, (12, 20) minus it gives the x column (2, 0), and (10,
    // 23) minus it gives (0, 3).
    const auto p = points({{0, 0}, {1, 0}, {0, 1}}, {{10, 20}, {12, 20}, {10, 23}});
    double m[6];
    GetAffineMatrix(&p, m);
    const double want[6] = {2, 0, 10, 0, 3, 20};
    for (int i = 0; i < 6; ++i) {
        EXPECT_NEAR(m[i], want[i], 1e-12) << i;
    }
    double inv[6];
    InvertAffine(m, inv);
    // Solving X = 2x + 10 and Y = 3y + 20 by hand gives x = 0.5 X - 5 and y = Y/3 - 20/3.
    const double want_inv[6] = {0.5, 0, -5, 0, 1.0 / 3, -20.0 / 3};
    for (int i = 0; i < 6; ++i) {
        EXPECT_NEAR(inv[i], want_inv[i], 1e-12) << i;
    }
    // 16 x 24 is just large enough to hold the last probed pixel, (15, 23).
    Maps maps(16, 24, 0);
    ASSERT_EQ(CalcAffineMap(inv, &maps.para, 0), 0u);
    // Expected integer parts and packed fraction for bilinear. At (15, 23) the source is x = 7.5 -
    // 5 = 2.5 and y = 23/3 - 20/3 = 1, so the entry is (2, 1) with fraction 16. Comparing the
    // whole packed value also proves that the y fraction is 0.
    struct {
        uint32_t px, py;
        int16_t x, y;
        uint16_t frac;
    } cases[] = {{10, 20, 0, 0, 0}, {11, 20, 0, 0, 16}, {12, 23, 1, 1, 0}, {15, 23, 2, 1, 16}};
    for (const auto &c : cases) {
        EXPECT_EQ(maps.x(c.px, c.py), c.x) << c.px << "," << c.py;
        EXPECT_EQ(maps.y(c.px, c.py), c.y) << c.px << "," << c.py;
        EXPECT_EQ(maps.frac(c.px, c.py), c.frac) << c.px << "," << c.py;
    }
}

// A rotated, scaled and shifted warp: the solved matrix maps every source
// point onto its destination, and every pixel of both maps lies within the
// rounding of its exact source position.
TEST(VpcCalculator, AffineMapsFollowExactSourcePositions) {
    const double t = 0.3, s = 1.7;
    const double fwd[6] = {s * std::cos(t), -s * std::sin(t), 40.25, s * std::sin(t), s * std::cos(t), -12.5};
    // Destinations are narrowed to float, so the solved matrix differs slightly from fwd. That is
    // why the later checks take their source positions from m and not from fwd.
    auto apply = [&](float x, float y) {
        return std::pair<float, float>{static_cast<float>(fwd[0] * x + fwd[1] * y + fwd[2]),
                                       static_cast<float>(fwd[3] * x + fwd[4] * y + fwd[5])};
    };
    const std::pair<float, float> src[3] = {{3, 5}, {90, 11}, {17, 70}};
    const auto p = points({src[0], src[1], src[2]}, {apply(3, 5), apply(90, 11), apply(17, 70)});
    double m[6];
    GetAffineMatrix(&p, m);
    // m has to reproduce the float destinations it was solved from, so the bound can be as tight
    // as 1e-9.
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(m[0] * src[i].first + m[1] * src[i].second + m[2], p.dest_point[i].x, 1e-9);
        EXPECT_NEAR(m[3] * src[i].first + m[4] * src[i].second + m[5], p.dest_point[i].y, 1e-9);
    }
    double inv[6];
    InvertAffine(m, inv);
    // Width and height differ, so exchanging the two or using the wrong row stride would shift the
    // expected positions.
    const uint32_t w = 97, h = 61;
    for (const uint32_t interp : {0u, 1u}) {
        Maps maps(w, h, interp);
        ASSERT_EQ(CalcAffineMap(inv, &maps.para, interp), 0u);
        for (uint32_t py = 0; py < h; ++py) {
            for (uint32_t px = 0; px < w; ++px) {
                auto [sx, sy] = affine_source(m, px, py);
                if (interp == 1) {
                    // Nearest may be off by half a pixel. The extra 2/1024 covers the column and
                    // row terms, which are each rounded to 1/1024 before they are added.
                    ASSERT_NEAR(maps.x(px, py), sx, 0.5 + 2.0 / 1024) << px << "," << py;
                    ASSERT_NEAR(maps.y(px, py), sy, 0.5 + 2.0 / 1024) << px << "," << py;
                    ASSERT_EQ(maps.frac(px, py), 0xA5A5) << "map2 is not written for nearest";
                } else {
                    // Rebuilds the position from integer part and fraction. The fraction is always
                    // added upward, also for negative positions: -1 with fraction 31 stands for
                    // -0.03125.
                    const double gx = maps.x(px, py) + (maps.frac(px, py) & 31) / 32.0;
                    const double gy = maps.y(px, py) + (maps.frac(px, py) >> 5) / 32.0;
                    // Half of a 1/32 step is 1/64, the most that rounding to the fraction grid can
                    // cost, and again 2/1024 for the two rounded terms.
                    ASSERT_NEAR(gx, sx, 1.0 / 64 + 2.0 / 1024) << px << "," << py;
                    ASSERT_NEAR(gy, sy, 1.0 / 64 + 2.0 / 1024) << px << "," << py;
                }
            }
        }
    }
}

TEST(VpcCalculator, PerspectiveMapsFollowExactSourcePositions) {
    // The denominator stays near 1 over the source rectangle: 1.048 at (120, 0), 0.976 at (0, 80)
    // and 1.024 at (120, 80). No corner comes close to a division by zero.
    const double hm[8] = {1.1, 0.05, 3.0, -0.02, 0.95, 7.5, 0.0004, -0.0003};
    auto apply = [&](float x, float y) {
        const double w = hm[6] * x + hm[7] * y + 1;
        return std::pair<float, float>{static_cast<float>((hm[0] * x + hm[1] * y + hm[2]) / w),
                                       static_cast<float>((hm[3] * x + hm[4] * y + hm[5]) / w)};
    };
    const auto p = points({{0, 0}, {120, 0}, {0, 80}, {120, 80}},
                          {apply(0, 0), apply(120, 0), apply(0, 80), apply(120, 80)});
    double m[9] = {};
    GetPerspectiveMatrix(&p, m);
    // Eight coefficients are solved for with the ninth fixed at 1, while the inversion works on
    // the full 3 x 3 matrix, so the last element is set before m is passed on.
    m[8] = 1.0;
    for (int i = 0; i < 4; ++i) {
        const double x = p.src_point[i].x, y = p.src_point[i].y;
        // The same projective division as in apply, now with the solved coefficients. The bound is
        // a thousandth of a pixel, wider than the 1e-9 of the affine test.
        const double w = m[6] * x + m[7] * y + 1;
        EXPECT_NEAR((m[0] * x + m[1] * y + m[2]) / w, p.dest_point[i].x, 1e-3) << i;
        EXPECT_NEAR((m[3] * x + m[4] * y + m[5]) / w, p.dest_point[i].y, 1e-3) << i;
    }
    double inv[9] = {};
    InvertPerspective(m, inv);
    const uint32_t w = 64, h = 48;
    for (const uint32_t interp : {0u, 1u}) {
        Maps maps(w, h, interp);
        // There is no status to assert here, unlike CalcAffineMap, so the pixel checks alone show
        // that the map was written.
        CalcPerspectiveMap(inv, &maps.para, interp);
        for (uint32_t py = 0; py < h; ++py) {
            for (uint32_t px = 0; px < w; ++px) {
                auto [sx, sy] = perspective_source(m, px, py);
                if (interp == 1) {
                    // The allowance beyond the half pixel is 1e-6, not 2/1024. A calculation that
                    // added terms already rounded to 1/1024 would pass the affine test but fail
                    // here.
                    ASSERT_NEAR(maps.x(px, py), sx, 0.5 + 1e-6) << px << "," << py;
                    ASSERT_NEAR(maps.y(px, py), sy, 0.5 + 1e-6) << px << "," << py;
                } else {
                    const double gx = maps.x(px, py) + (maps.frac(px, py) & 31) / 32.0;
                    const double gy = maps.y(px, py) + (maps.frac(px, py) >> 5) / 32.0;
                    ASSERT_NEAR(gx, sx, 1.0 / 64 + 1e-6) << px << "," << py;
                    ASSERT_NEAR(gy, sy, 1.0 / 64 + 1e-6) << px << "," << py;
                }
            }
        }
    }
}

TEST(VpcCalculator, PerspectiveIdentity) {
    const auto p = points({{0, 0}, {100, 0}, {0, 100}, {100, 100}}, {{0, 0}, {100, 0}, {0, 100}, {100, 100}});
    double m[9] = {};
    GetPerspectiveMatrix(&p, m);
    // Source and destination squares coincide, so both scale factors are 1 and the shift, shear
    // and perspective terms vanish.
    const double want[8] = {1, 0, 0, 0, 1, 0, 0, 0};
    for (int i = 0; i < 8; ++i) {
        EXPECT_NEAR(m[i], want[i], 1e-12) << i;
    }
    m[8] = 1;
    double inv[9] = {};
    InvertPerspective(m, inv);
    Maps maps(20, 10, 1);
    CalcPerspectiveMap(inv, &maps.para, 1);
    for (uint32_t py = 0; py < 10; ++py) {
        for (uint32_t px = 0; px < 20; ++px) {
            // With an identity map each source position is a whole number, so nearest has no tie
            // to settle and the comparison can be exact.
            ASSERT_EQ(maps.x(px, py), static_cast<int16_t>(px));
            ASSERT_EQ(maps.y(px, py), static_cast<int16_t>(py));
        }
    }
}

// Degenerate point sets are no error: the inverse is all zero and every
// destination pixel maps to source (0, 0) with fractions 0.
TEST(VpcCalculator, DegeneratePointsMapEverythingToOrigin) {
    // The three source points lie on the line y = x, so they span no triangle and the linear
    // system is singular, whatever the destinations are.
    const auto affine = points({{0, 0}, {1, 1}, {2, 2}}, {{5, 5}, {6, 7}, {8, 9}});
    // Filled with ones so that the zeros expected below must have been written by GetAffineMatrix.
    double m[6] = {1, 1, 1, 1, 1, 1};
    GetAffineMatrix(&affine, m);
    // Left uninitialised: InvertAffine has to write all six elements even when the determinant is
    // 0.
    double inv[6];
    InvertAffine(m, inv);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(m[i], 0.0) << i;
        EXPECT_EQ(inv[i], 0.0) << i;
    }
    Maps maps(12, 8, 0);
    ASSERT_EQ(CalcAffineMap(inv, &maps.para, 0), 0u);
    // The buffer starts at 0x5A5A, so a zero in every x and y entry proves that the whole map was
    // written and not skipped.
    for (std::size_t i = 0; i < maps.m1.size(); ++i) {
        ASSERT_EQ(maps.m1[i], 0) << i;
    }
    for (uint16_t f : maps.m2) {
        ASSERT_EQ(f, 0);
    }

    // Four collinear sources against a proper square, the perspective form of the same singular
    // case.
    const auto persp = points({{0, 0}, {1, 1}, {2, 2}, {3, 3}}, {{0, 0}, {1, 0}, {0, 1}, {1, 1}});
    double pm[9] = {7, 7, 7, 7, 7, 7, 7, 7, 7};
    GetPerspectiveMatrix(&persp, pm);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(pm[i], 0.0) << i;
    }
    // With the other eight elements at 0 the determinant stays 0 even though the last one is 1.
    pm[8] = 1;
    // Must be zeroed here, because the inversion leaves it untouched. The map is then computed
    // from nine zeros, where the denominator is 0 at each pixel and the result is (0, 0).
    double pinv[9] = {};
    InvertPerspective(pm, pinv);  // det 0: nothing written
    Maps pmaps(12, 8, 0);
    CalcPerspectiveMap(pinv, &pmaps.para, 0);
    for (std::size_t i = 0; i < pmaps.m1.size(); ++i) {
        ASSERT_EQ(pmaps.m1[i], 0) << i;
    }
    for (uint16_t f : pmaps.m2) {
        ASSERT_EQ(f, 0);
    }
}

// Pivot search keeps the first of equal magnitudes (no swap, sign +1) and
// takes a strictly larger later row (swap, sign -1); the solution holds
// either way and a pivot equal to the threshold is accepted.
TEST(VpcCalculator, PivotChoiceAndSign) {
    // A diagonal system of twos, except that element (0, 0) is 1 and the one below it is the
    // parameter. Only the first column thus offers a choice of pivot.
    auto system = [](double first_col_row1) {
        std::vector<double> a(36, 0.0);
        for (int i = 0; i < 6; ++i) {
            a[i * 6 + i] = 2.0;
        }
        a[0] = 1.0;
        a[6] = first_col_row1;
        return a;
    };
    const double x[6] = {1, -2, 3, -4, 5, -6};
    // With -1 the magnitudes tie and row 0 stays. With 3 the right side starts as 1, -1; after the
    // swap, elimination leaves -2/3 x1 = 4/3, so x1 = -2 and x0 = (-1 + 4) / 3 = 1, as in x.
    for (const auto &[col, sign] : {std::pair{-1.0, 1}, std::pair{3.0, -1}}) {
        std::vector<double> a = system(col);
        const std::vector<double> a0 = a;
        double b[6];
        for (int r = 0; r < 6; ++r) {
            b[r] = 0;
            for (int c = 0; c < 6; ++c) {
                b[r] += a0[r * 6 + c] * x[c];
            }
        }
        // The right side goes in through b and the solution comes back in the same array. The
        // return value is the sign of the row exchanges, or 0 when a pivot is refused.
        EXPECT_EQ(LuImplAffine(a.data(), b, 100 * DBL_EPSILON), sign) << col;
        for (int i = 0; i < 6; ++i) {
            EXPECT_NEAR(b[i], x[i], 1e-12) << col << " " << i;
        }
    }
    std::vector<double> a(36, 0.0);
    for (int i = 0; i < 6; ++i) {
        a[i * 6 + i] = 0.5;
    }
    double b[6] = {0.5, 0.5, 0.5, 0.5, 0.5, 0.5};
    EXPECT_EQ(LuImplAffine(a.data(), b, 0.5), 1) << "pivot equal to the threshold";
    // Refilled because the solver receives a writable matrix. b is not restored, as only the
    // return value matters for a refused pivot.
    a.assign(36, 0.0);
    for (int i = 0; i < 6; ++i) {
        a[i * 6 + i] = 0.5;
    }
    EXPECT_EQ(LuImplAffine(a.data(), b, 0.5000001), 0) << "pivot below the threshold";
}

// Row terms round halves away from zero before round_delta is added:
// 14.5 -> 15 (truncation or ties-to-even would give 14) and -16.5 -> -17
// (truncation and ties-to-even give -16). The column step of 1/1024 shifts
// pixel 1 onto the fraction boundaries.
TEST(VpcCalculator, AffineRoundsHalvesAwayFromZero) {
    // All coefficients are multiples of 1/2048, which a double holds exactly, so scaling by 1024
    // gives true halves and not values slightly beside them.
    const double inv[6] = {1.0 / 1024, 0, 14.5 / 1024, 0, 0, -16.5 / 1024};
    Maps maps(10, 6, 0);
    ASSERT_EQ(CalcAffineMap(inv, &maps.para, 0), 0u);
    EXPECT_EQ(maps.frac(0, 0) & 31, 0);           // 15 + 16 = 31
    EXPECT_EQ(maps.frac(1, 0) & 31, 1);           // 15 + 16 + 1 = 32
    EXPECT_EQ(maps.y(1, 0), -1);                  // -17 + 16 = -1: stored as 0xFFFF
    // -1 is all ones in two's complement, so the five fraction bits are 31 while the integer part
    // is -1: together 1/32 below zero. Truncating -16.5 to -16 would have given 0 and fraction 0.
    EXPECT_EQ(maps.frac(1, 0) >> 5, 31);
    EXPECT_EQ(maps.x(1, 0), 0);
}

// Coordinates are limited to [-32768, 32767], and a perspective product
// below the s32 range goes to -32768 with fraction 0.
TEST(VpcCalculator, CoordinateLimits) {
    // Only the shifts are set, so every pixel has the same source. The limited x sits beside an
    // ordinary y of -3, which shows that each axis is limited on its own.
    const double far[6] = {0, 0, 1e6, 0, 0, -3.0};
    Maps maps(10, 6, 1);
    ASSERT_EQ(CalcAffineMap(far, &maps.para, 1), 0u);
    EXPECT_EQ(maps.x(0, 0), 32767);
    EXPECT_EQ(maps.y(0, 0), -3);

    // 1e12 leaves the 32-bit range in both directions. The largest s32 has its low five bits set
    // and the smallest has them clear, hence fraction 31 for x and 0 for y.
    const double p[9] = {0, 0, 1e12, 0, 0, -1e12, 0, 0, 1};
    for (const uint32_t interp : {0u, 1u}) {
        Maps pm(10, 6, interp);
        CalcPerspectiveMap(p, &pm.para, interp);
        EXPECT_EQ(pm.x(3, 2), 32767) << interp;
        EXPECT_EQ(pm.y(3, 2), -32768) << interp;
        if (interp == 0) {
            EXPECT_EQ(pm.frac(3, 2), 31) << "fraction 31 for x, 0 for y";
        }
    }
    // w = 0 at the pixel: w' = 0, so the pixel maps to (0, 0).
    const double zero_w[9] = {1, 0, 5, 0, 1, 5, 0, 0, 0};
    Maps zm(10, 6, 0);
    CalcPerspectiveMap(zero_w, &zm.para, 0);
    EXPECT_EQ(zm.x(4, 4), 0);
    EXPECT_EQ(zm.y(4, 4), 0);
    EXPECT_EQ(zm.frac(4, 4), 0);
}

// Non-finite points give no undefined conversion (UBSan watches this).
TEST(VpcCalculator, NonFinitePointsStayDefined) {
    const float nan = std::nanf("");
    // One NaN source coordinate and one infinite destination, so the non-finite values travel
    // through the solve and the inversion before they reach the map.
    const auto p = points({{nan, 0}, {1, 0}, {0, 1}}, {{0, 0}, {1, 0}, {0, INFINITY}});
    double m[6], inv[6];
    GetAffineMatrix(&p, m);
    InvertAffine(m, inv);
    Maps maps(10, 6, 0);
    ASSERT_EQ(CalcAffineMap(inv, &maps.para, 0), 0u);
    EXPECT_EQ(maps.x(1, 1), 32767);
    // NaN feeds the x numerator and infinity the y numerator. Only x is asserted; y is merely
    // required to convert without undefined behaviour.
    const double pinv[9] = {NAN, 0, 0, 0, INFINITY, 0, 0, 0, 1};
    for (const uint32_t interp : {0u, 1u}) {
        Maps pm(10, 6, interp);
        CalcPerspectiveMap(pinv, &pm.para, interp);
        EXPECT_EQ(pm.x(1, 1), 32767) << interp;
    }
}

// Far coordinates on either side, sums of saturated terms and NaN terms all
// land on an invalid side of the map: 32767 (fraction 31 for NaN) above,
// -32768 below; nothing wraps into a small valid value.
TEST(VpcCalculator, FarAndNonFiniteTermsStayInvalid) {
    // Each row disturbs x and keeps the y source at 5, so a fault on one axis that spilled into
    // the other would show. px selects the column, which matters where the column term is the one
    // that overflows or turns into NaN.
    struct {
        const char *what;
        double inv[6];
        uint32_t px;
        int16_t x, y;
        int fx;  // expected x fraction for bilinear, -1: not checked
    } cases[] = {
        {"source x 2.1e6 everywhere", {0, 0, 2.1e6, 0, 0, 5}, 0, 32767, 5, -1},
        {"source x -70000", {0, 0, -70000, 0, 0, 5}, 0, -32768, 5, -1},
        {"source x -61440 (once the low 16 bits of 4096)",
         {0, 0, -61440, 0, 0, 5},
         0,
         -32768,
         5,
         -1},
        {"saturated column term plus the row term", {1e7, 0, 0, 0, 0, 5}, 5, 32767, 5, -1},
        {"NaN row term", {0, 0, NAN, 0, 0, 5}, 5, 32767, 5, 31},
        {"NaN column term", {NAN, 0, 0, 0, 0, 5}, 5, 32767, 5, 31},
        {"infinite column term at x = 0 is NaN", {INFINITY, 0, 0, 0, 0, 5}, 0, 32767, 5, 31},
        {"-inf row term", {0, 0, -INFINITY, 0, 0, 5}, 5, -32768, 5, -1},
    };
    // 2.1e6 scaled by 1024 is 2,150,400,000, just above the largest s32 of 2,147,483,647, so the
    // first row overflows in the fixed-point step and not merely at the 16-bit limit. Multiplying
    // infinity by column 0 gives NaN, which a shortcut for x = 0 would hide.
    for (const auto &c : cases) {
        for (const uint32_t interp : {0u, 1u}) {
            Maps maps(10, 6, interp);
            ASSERT_EQ(CalcAffineMap(c.inv, &maps.para, interp), 0u);
            EXPECT_EQ(maps.x(c.px, 2), c.x) << c.what << " " << interp;
            EXPECT_EQ(maps.y(c.px, 2), c.y) << c.what << " " << interp;
            // Nearest leaves map2 at its fill value, so fractions are compared for bilinear alone.
            if (interp == 0 && c.fx >= 0) {
                EXPECT_EQ(maps.frac(c.px, 2) & 31, c.fx) << c.what;
            }
        }
    }
    // Sums that do not overflow keep their value and fraction bits.
    const double near_top[6] = {0, 0, 32767.5, 0, 0, -32768.0};
    Maps maps(10, 6, 0);
    ASSERT_EQ(CalcAffineMap(near_top, &maps.para, 0), 0u);
    EXPECT_EQ(maps.x(3, 3), 32767);
    EXPECT_EQ(maps.frac(3, 3) & 31, 16);  // half a pixel
    EXPECT_EQ(maps.y(3, 3), -32768);

    // The NaN is confined to the x numerator and the denominator is 1, so y must still come out as
    // its exact value, 1.
    const double nan_persp[9] = {0, 0, NAN, 0, 0, 1, 0, 0, 1};
    Maps pm(10, 6, 0);
    CalcPerspectiveMap(nan_persp, &pm.para, 0);
    EXPECT_EQ(pm.x(2, 2), 32767);
    EXPECT_EQ(pm.frac(2, 2) & 31, 31);
    EXPECT_EQ(pm.y(2, 2), 1);
}

// Missing maps are refused (affine) or leave everything unwritten
// (perspective); nearest needs no map2.
TEST(VpcCalculator, NullMapsWriteNothing) {
    const double inv[6] = {1, 0, 0, 0, 1, 0};
    const double pinv[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // Interpolation 0 needs both maps, so a missing map2 has to be noticed before the first write
    // to map1.
    Maps maps(10, 6, 0);
    maps.para.map2 = nullptr;
    EXPECT_EQ(CalcAffineMap(inv, &maps.para, 0), QO_ERR_VPC_NULL_PTR);
    CalcPerspectiveMap(pinv, &maps.para, 0);
    for (int16_t v : maps.m1) {
        ASSERT_EQ(v, 0x5A5A);
    }
    // map1 is needed in both modes, so each call is tried with bilinear and with nearest.
    Maps m(10, 6, 0);
    m.para.map1 = nullptr;
    EXPECT_EQ(CalcAffineMap(inv, &m.para, 0), QO_ERR_VPC_NULL_PTR);
    EXPECT_EQ(CalcAffineMap(inv, &m.para, 1), QO_ERR_VPC_NULL_PTR);
    CalcPerspectiveMap(pinv, &m.para, 0);
    CalcPerspectiveMap(pinv, &m.para, 1);
    for (uint16_t v : m.m2) {
        ASSERT_EQ(v, 0xA5A5);
    }
    EXPECT_EQ(CalcAffineMap(inv, nullptr, 0), QO_ERR_VPC_NULL_PTR);
    CalcPerspectiveMap(pinv, nullptr, 0);
    // The accepted counterpart: both matrices are identities, so (3, 2) must read x = 3 although
    // map2 is absent.
    Maps nearest(10, 6, 1);
    nearest.para.map2 = nullptr;
    EXPECT_EQ(CalcAffineMap(inv, &nearest.para, 1), 0u);
    CalcPerspectiveMap(pinv, &nearest.para, 1);
    EXPECT_EQ(nearest.x(3, 2), 3);
}

// Uses the KaloTest fixture, unlike the tests above, because it arms an allocation failure in the
// simulator.
class VpcCalculatorAlloc : public KaloTest {};

TEST_F(VpcCalculatorAlloc, ScratchRowFailureWritesNothing) {
    const double inv[6] = {1, 0, 0, 0, 1, 0};
    Maps maps(10, 6, 0);
    // The arguments are valid, so the refusal can only come from the first allocation inside
    // CalcAffineMap. Both buffers keeping their fill shows that the scratch row is obtained before
    // any pixel is stored.
    kalo_sim::fail_nth_alloc(1, "CalcAffineMap");
    EXPECT_EQ(CalcAffineMap(inv, &maps.para, 0), QO_ERR_VPC_NO_MEM);
    EXPECT_EQ(logged("malloc abDelta failed", 3), 1u);
    for (int16_t v : maps.m1) {
        ASSERT_EQ(v, 0x5A5A);
    }
    for (uint16_t v : maps.m2) {
        ASSERT_EQ(v, 0xA5A5);
    }
}

}  // namespace
