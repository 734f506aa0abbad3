// Every vector path of the warp table kernels against the scalar loop, byte
// for byte: row by row on random and awkward values, and whole tables from
// random point sets and float maps (odd widths, heights of 4k + 2 on chip
// type 3).
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "vpc/vpc_warp_rows.h"
#include "vpc_warp_test_util.h"

namespace {

using namespace vpc_test;
using vpc_warp::Isa;
using vpc_warp::Kernels;

// kernels_for() gives null for a path that cannot be used here, and such paths are left out. With
// an empty list the comparison loops below run zero times and pass, so PathsAreBuilt checks
// separately that the list is filled where it should be.
std::vector<const Kernels *> vector_paths() {
    std::vector<const Kernels *> out;
    for (const Isa isa : {Isa::sse2, Isa::ssse3, Isa::avx2, Isa::neon}) {
        if (const Kernels *k = vpc_warp::kernels_for(isa)) {
            out.push_back(k);
        }
    }
    return out;
}

// Dereferenced without a check: the scalar kernels are the reference for every comparison and have
// to exist in each build.
const Kernels &scalar() {
    return *vpc_warp::kernels_for(Isa::scalar);
}

// Widths that leave every remainder of an eight-column loop, and a column
// range that starts inside a row.
struct Span {
    // Half-open: columns begin to end - 1 are computed. The tests size their rows by end, not by
    // end - begin, since columns count from the start of the row.
    uint32_t begin, end;
};
// For example, {3, 70} covers 67 columns, eight full groups of eight and 3 left over, while {5,
// 1029} covers 1024 and leaves none but starts off a group boundary.
const Span kSpans[] = {{0, 1}, {0, 7}, {0, 8}, {0, 13}, {3, 70}, {0, 643}, {5, 1029}};

TEST(VpcWarpRows, PathsAreBuilt) {
#if defined(KALO_WARP_SCALAR_BUILD)
    EXPECT_TRUE(vector_paths().empty());
#elif defined(__x86_64__) || defined(__aarch64__)
    EXPECT_FALSE(vector_paths().empty());
#endif
    EXPECT_STREQ(scalar().name, "scalar");
}

TEST(VpcWarpRows, AffineRows) {
    // A fixed seed makes a failure repeatable with the same library. The generator runs on across
    // kernels, so each path meets different numbers; the scalar result is therefore computed
    // afresh for each one.
    std::mt19937 rng(7);
    for (const Kernels *k : vector_paths()) {
        for (const Span s : kSpans) {
            for (int trial = 0; trial < 20; ++trial) {
                // Terms up to 2^30 in size, so that no sum overflows.
                std::uniform_int_distribution<int32_t> term(trial % 2 ? -(1 << 30) : -(1 << 22),
                                                            trial % 2 ? (1 << 30) : (1 << 22));
                std::vector<int32_t> dx(s.end), dy(s.end);
                for (uint32_t c = 0; c < s.end; ++c) {
                    dx[c] = term(rng);
                    dy[c] = term(rng);
                }
                int32_t x0 = term(rng), y0 = term(rng);
                if (trial % 5 == 4) {  // sums around the limits of the 16-bit coordinates
                    // With 1024 units to a pixel, a draw of 32768 gives x0 + dx between 32767.5
                    // and 32768.5 pixels, right at the top of int16_t. y is the exact negative of
                    // x, so the lower limit is met in the same columns.
                    x0 = 512;
                    y0 = -512;
                    for (uint32_t c = 0; c < s.end; ++c) {
                        dx[c] =
                            static_cast<int32_t>((32764 + rng() % 8) * 1024 + rng() % 1024) - 1024;
                        dy[c] = -dx[c];
                    }
                }
                // A null fraction row is how nearest is requested. m2a and m2b are then never
                // handed over and keep their fill.
                for (const bool nearest : {false, true}) {
                    // Two coordinates a column. Both buffers start with the same fill and are
                    // compared whole, so a vector write ahead of begin that the scalar loop does
                    // not make shows up as a difference.
                    std::vector<int16_t> m1a(2 * s.end, 0x55), m1b(2 * s.end, 0x55);
                    std::vector<uint16_t> m2a(s.end, 0x77), m2b(s.end, 0x77);
                    scalar().affine_row(x0, y0, dx.data(), dy.data(), s.begin, s.end, m1a.data(),
                                        nearest ? nullptr : m2a.data());
                    k->affine_row(x0, y0, dx.data(), dy.data(), s.begin, s.end, m1b.data(),
                                  nearest ? nullptr : m2b.data());
                    ASSERT_EQ(m1a, m1b) << k->name << " " << s.end << " " << trial;
                    ASSERT_EQ(m2a, m2b) << k->name << " " << s.end << " " << trial;
                }
            }
        }
    }
}

// Fixed inverses and random tame ones.
std::vector<std::vector<double>> perspective_inverses() {
    // An inverse is nine coefficients in row order, and the last three weigh column, row and a
    // constant into the divisor w. For 0.01, 0, -3.0 that makes w zero at column 300, inside the
    // two widest spans.
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> small(-1e-3, 1e-3), unit(-2, 2), shift(-3000, 3000);
    // Infinity and NaN check that every path turns a non-finite coordinate into the same integers
    // as the scalar loop.
    const double inf = std::numeric_limits<double>::infinity();
    // Some entries aim at one rounding trap. 0.49999999999999994 is the largest double below one
    // half: adding 0.5 gives 1.0, so rounding by add and truncate yields 1 instead of 0. 0.5 +
    // 0x1p-40 becomes plain 0.5 in single precision. With the shift 2147483647.0 / 32 - 3, column
    // 3 times 32 is 2147483647, and later columns pass the 32-bit limit. 32763 plus column / 64
    // reaches 32767.5 at column 288.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Fixed inverses: far points on both sides, a horizon inside the row,
    // w exactly 0, non-finite coefficients, halves of a pixel.
    std::vector<std::vector<double>> inverses = {
        {0, 0, 1e12, 0, 0, -1e12, 0, 0, 1},
        {1, 0, -5e4, 0, 1, 5e4, 0, 0, 1},
        {1, 0, 0, 0, 1, 0, 0.01, 0, -3.0},
        {1, 0, 5, 0, 1, 5, 0, 0, 0},
        {nan, 0, 0, 0, inf, 0, 0, 0, 1},
        {0.5, 0, 0.25, 0, 0.5, -0.25, 0, 0, 1},
        {1.0 / 64, 0, 0, 0, -1.0 / 64, 0, 0, 0, 1},
        {1, 0, 2147483647.0 / 32 - 3, 0, 1, -2147483648.0 / 32 + 3, 0, 0, 1},
        {1.0 / 64, 0, 32763, -1.0 / 64, 0, -32763, 0, 0, 1},  // across +-32767.5
        {0.5, 0, 0, 0, -0.5, 0, 0, 0, 1},                     // halves of both signs
        {0, 0, 0.49999999999999994, 0, 0, -0.49999999999999994, 0, 0, 1},
        {1.0 / 64, 0, 0.5 + 0x1p-40, 1.0 / 64, 0, -0.5 - 0x1p-40, 0, 0, 1},
        {0.5, 0, 0x1p-53, 0, 0.5, -0x1p-53, 0, 0, 1},
    };
    for (int i = 0; i < 40; ++i) {
        // The constant term stays within 0.001 of 1, so w starts near 1 at column 0 of row 0 and
        // drifts from there.
        inverses.push_back({unit(rng), unit(rng), shift(rng), unit(rng), unit(rng), shift(rng),
                            small(rng), small(rng), 1.0 + small(rng)});
    }
    return inverses;
}

TEST(VpcWarpRows, PerspectiveRows) {
    const std::vector<std::vector<double>> inverses = perspective_inverses();
    for (const Kernels *k : vector_paths()) {
        for (const auto &p : inverses) {
            for (const Span s : kSpans) {
                // Row 4095 can shift w by about 4 for the random inverses, whose row term goes up
                // to 0.001, so w may even change sign there. Rows 0 and 1 keep it close to its
                // start.
                for (const uint32_t y : {0u, 1u, 300u, 4095u}) {
                    for (const bool nearest : {false, true}) {
                        std::vector<int16_t> m1a(2 * s.end, 0x55), m1b(2 * s.end, 0x55);
                        std::vector<uint16_t> m2a(s.end, 0x77), m2b(s.end, 0x77);
                        scalar().perspective_row(p.data(), y, s.begin, s.end, m1a.data(),
                                                 nearest ? nullptr : m2a.data());
                        k->perspective_row(p.data(), y, s.begin, s.end, m1b.data(),
                                           nearest ? nullptr : m2b.data());
                        // The outputs are integers, so exact equality works even for the NaN
                        // inverse.
                        ASSERT_EQ(m1a, m1b) << k->name << " " << p[0] << " " << p[2] << " " << y;
                        ASSERT_EQ(m2a, m2b) << k->name << " " << p[0] << " " << p[2] << " " << y;
                    }
                }
            }
        }
    }
}

TEST(VpcWarpRows, PackRows) {
    std::mt19937 rng(13);
    // Wide draws go beyond int16_t on purpose: the cast wraps 40000 to -25536, so every 16-bit
    // value can turn up. Small ones reach from just below zero to just above the largest limit
    // drawn below.
    std::uniform_int_distribution<int> coord(-40000, 40000), small(-3, 4200), frac(0, 0xFFFF);
    for (const Kernels *k : vector_paths()) {
        for (const Span s : kSpans) {
            for (int trial = 0; trial < 20; ++trial) {
                std::vector<int16_t> m1a(2 * s.end), m1b(2 * s.end);
                std::vector<uint16_t> m2a(s.end), m2b(s.end);
                for (uint32_t c = 0; c < 2 * s.end; ++c) {
                    m1a[c] = static_cast<int16_t>(trial % 2 ? coord(rng) : small(rng));
                    m1b[c] = static_cast<int16_t>(small(rng));
                }
                for (uint32_t c = 0; c < s.end; ++c) {
                    m2a[c] = static_cast<uint16_t>(frac(rng));
                    m2b[c] = static_cast<uint16_t>(frac(rng));
                }
                // Gives limits of 10 to 4097 across and 6 to 4097 down, so the small coordinates
                // fall on both sides of them.
                const uint32_t max_x = 10 + rng() % 4088, max_y = 6 + rng() % 4092;
                for (int form = 0; form < 3; ++form) {  // paired, unpaired, no fractions
                    // The unpaired form passes the very same pointers twice, not equal copies, so
                    // a kernel that compares pointers to spot a repeated row is exercised too.
                    const int16_t *b1 = form == 1 ? m1a.data() : m1b.data();
                    const uint16_t *a2 = form == 2 ? nullptr : m2a.data();
                    const uint16_t *b2 =
                        form == 2 ? nullptr : (form == 1 ? m2a.data() : m2b.data());
                    // Twelve bytes a column, plus 16 bytes that no kernel may touch. The
                    // comparison takes in this tail, so a wide store running past the last column
                    // is caught.
                    std::vector<uint8_t> want(12 * s.end + 16, 0xEE), got(12 * s.end + 16, 0xEE);
                    scalar().pack_row(m1a.data(), a2, b1, b2, max_x, max_y, s.begin, s.end,
                                      want.data());
                    k->pack_row(m1a.data(), a2, b1, b2, max_x, max_y, s.begin, s.end, got.data());
                    ASSERT_EQ(want, got) << k->name << " " << s.end << " " << trial << " " << form;
                }
            }
        }
    }
}

// The fused kernels against the scalar map rows packed from the stack.
TEST(VpcWarpRows, AffinePackRows) {
    std::mt19937 rng(23);
    for (const Kernels *k : vector_paths()) {
        for (const Span s : kSpans) {
            for (int trial = 0; trial < 20; ++trial) {
                // Wide terms overflow no sum; narrow ones keep points near the source.
                const int32_t lim = trial % 2 ? (1 << 30) : (1 << 22);
                std::uniform_int_distribution<int32_t> term(-lim, lim);
                std::vector<int32_t> dx(s.end), dy(s.end);
                for (uint32_t c = 0; c < s.end; ++c) {
                    dx[c] = term(rng);
                    dy[c] = term(rng);
                }
                const int32_t xa = term(rng), ya = term(rng);
                // Every third trial repeats one row: xb and yb equal xa and ya, the case where
                // both halves of the output come from the same points.
                const bool paired = trial % 3 != 0;
                const int32_t xb = paired ? term(rng) : xa, yb = paired ? term(rng) : ya;
                const uint32_t max_x = 10 + rng() % 4088, max_y = 6 + rng() % 4092;
                // Here nearest is a flag, since the map rows stay inside the kernel and there is
                // no fraction pointer to leave null.
                for (const bool nearest : {false, true}) {
                    std::vector<uint8_t> want(12 * s.end + 16, 0xEE), got(12 * s.end + 16, 0xEE);
                    scalar().affine_pack(xa, ya, xb, yb, dx.data(), dy.data(), nearest, max_x,
                                         max_y, s.begin, s.end, want.data());
                    k->affine_pack(xa, ya, xb, yb, dx.data(), dy.data(), nearest, max_x, max_y,
                                   s.begin, s.end, got.data());
                    ASSERT_EQ(want, got) << k->name << " " << s.end << " " << trial;
                }
            }
        }
    }
}

// A vector kernel may leave a row to the map rows (writing nothing); the
// tame rows it takes must match, and the random tame inverses are taken.
TEST(VpcWarpRows, PerspectivePackRows) {
    const std::vector<std::vector<double>> inverses = perspective_inverses();
    // Covers two distant rows, the same row twice, and a pair in falling order, so a kernel cannot
    // rely on b following a.
    const struct { uint32_t a, b; } rows[] = {{0, 300}, {1, 1}, {4095, 2}};
    for (const Kernels *k : vector_paths()) {
        uint32_t taken = 0;
        for (const auto &p : inverses) {
            for (const Span s : kSpans) {
                for (const auto r : rows) {
                    for (const bool nearest : {false, true}) {
                        std::vector<uint8_t> want(12 * s.end + 16, 0xEE);
                        std::vector<uint8_t> got(want);
                        // The scalar kernel may not decline: it has to accept even the horizon and
                        // NaN inverses, or there would be nothing to compare with.
                        EXPECT_TRUE(scalar().perspective_pack(p.data(), r.a, r.b, nearest, 4000,
                                                              3000, s.begin, s.end, want.data()));
                        if (!k->perspective_pack(p.data(), r.a, r.b, nearest, 4000, 3000, s.begin,
                                                 s.end, got.data())) {
                            // Compares the whole buffer with its fill, so a kernel that starts
                            // writing and only then gives up fails here.
                            ASSERT_EQ(got, std::vector<uint8_t>(got.size(), 0xEE));
                            continue;
                        }
                        ++taken;
                        ASSERT_EQ(want, got) << k->name << " " << p[0] << " " << p[2] << " " << r.a;
                    }
                }
            }
        }
        // Without this, a kernel that declined every row would pass. The 40 random inverses alone
        // give 40 * 7 spans * 3 rows * 2 modes = 1680 tries; more than 480 must be taken, which
        // leaves room for rows where w behaves badly.
        EXPECT_GT(taken, 40u * 6 * 2) << k->name;
    }
}

// Floats of every kind a caller's map holds: inside the picture, on the
// fraction boundaries, negative, beyond the s32 range, infinite and NaN.
float awkward_float(std::mt19937 &rng) {
    // Several entries are neighbours across a limit. 639.00006f is the next float after 639.0f,
    // the limit FloatRows passes. 2147483520.0f is the last float below 2^31, and -2147483904.0f
    // is the first one below -2^31, which itself still fits in 32 bits.
    const float specials[] = {0.0f,
                              -0.0f,
                              0.001953125f - 1.1641532e-10f,  // fraction just below half a step
                              1.0f / 512,
                              3.0f / 512,
                              255.5f / 256,
                              -1.0f / 512,
                              -0.5f / 256,
                              -1.5f / 256,
                              99.999f,
                              -0.01f,
                              639.0f,
                              639.00006f,
                              2147483520.0f,
                              2147483648.0f,
                              -2147483648.0f,
                              -2147483904.0f,
                              1e30f,
                              -1e30f,
                              std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(),
                              std::numeric_limits<float>::quiet_NaN()};
    // Out of 16 draws, on average one is a special, one a boundary value, one a wide value, and 13
    // lie in or near a 640-wide picture.
    const uint32_t pick = rng() % 16;
    if (pick == 0) {
        return specials[rng() % (sizeof(specials) / sizeof(specials[0]))];
    }
    if (pick == 1) {  // near a 1/512 boundary, the rounding edge of the fraction
        // A draw of 5121 gives 5121 / 512 - 10 = 1 / 512, and nextafter then moves it by the
        // smallest possible step to one side.
        const float base = static_cast<float>(rng() % 700000) / 512.0f - 10.0f;
        return std::nextafter(base, (rng() & 1) ? 1e9f : -1e9f);
    }
    if (pick == 2) {
        return std::uniform_real_distribution<float>(-1e7f, 1e7f)(rng);
    }
    return std::uniform_real_distribution<float>(-20.0f, 660.0f)(rng);
}

TEST(VpcWarpRows, FloatRows) {
    std::mt19937 rng(17);
    for (const Kernels *k : vector_paths()) {
        for (const Span s : kSpans) {
            // The trials rotate through three mixes by trial % 3: 0 folds the awkward values to
            // moderate positive ones, 1 replaces them with ordinary coordinates, and 2 leaves them
            // as drawn.
            for (int trial = 0; trial < 30; ++trial) {
                std::vector<float> xa(s.end), ya(s.end), xb(s.end), yb(s.end);
                for (uint32_t c = 0; c < s.end; ++c) {
                    xa[c] = awkward_float(rng);
                    ya[c] = awkward_float(rng);
                    xb[c] = awkward_float(rng);
                    yb[c] = awkward_float(rng);
                }
                // Rows of the usual kind: inside or a little outside the
                // picture, with values on the rounding edges.
                if (trial % 3 == 1) {
                    for (auto *v : {&xa, &ya, &xb, &yb}) {
                        for (float &f : *v) {
                            // Reaches almost 700, past both limits of 639 and 359. The downward
                            // step heads for 0.0f, so a base of zero stays zero and nothing turns
                            // negative.
                            const float base = static_cast<float>(rng() % 358400) / 512.0f;
                            f = rng() % 2
                                    ? std::nextafter(base, (rng() & 1) ? 1e9f : 0.0f)
                                    : std::uniform_real_distribution<float>(1.0f, 700.0f)(rng);
                        }
                    }
                }
                // Some rows with no negative or huge value, as most maps are.
                if (trial % 3 == 0) {
                    for (auto *v : {&xa, &ya, &xb, &yb}) {
                        for (float &f : *v) {
                            // NaN fails the comparison, so it becomes 5000.3 just as infinities
                            // and huge values do.
                            f = std::fabs(f) < 8e6f ? std::fabs(f) : 5000.3f;
                        }
                    }
                }
                std::vector<uint8_t> want(12 * s.end + 16, 0xEE), got(12 * s.end + 16, 0xEE);
                scalar().float_row(xa.data(), ya.data(), xb.data(), yb.data(), 639.0f, 359.0f,
                                   s.begin, s.end, want.data());
                k->float_row(xa.data(), ya.data(), xb.data(), yb.data(), 639.0f, 359.0f, s.begin,
                             s.end, got.data());
                ASSERT_EQ(want, got) << k->name << " " << s.end << " " << trial;
            }
        }
    }
}

// Whole tables through the builders, with the kernels of each path.
class VpcWarpPaths : public KaloTest {
  protected:
    // build() leaves its kernels selected for the whole process. Doing the reset here covers a
    // test that an ASSERT has left early, so the last path tried does not carry over into later
    // tests.
    void TearDown() override {
        vpc_warp::use_kernels(nullptr);
        KaloTest::TearDown();
    }
};

// kind decides which members count: mx and my hold w * h floats for kind 2 alone, while points and
// interp serve the other two.
struct Table {
    uint32_t sw, sh, w, h, interp;
    int kind;  // 0 affine, 1 perspective, 2 float maps
    qo_warp_point_info points;
    std::vector<float> mx, my;
};

std::vector<uint8_t> build(const Table &t, const Kernels &k) {
    vpc_warp::use_kernels(&k);
    // The size is asked for again on each call, so it follows the chip type set up at that moment.
    uint32_t size = 0;
    EXPECT_EQ(QoMpiVpcGetLutMemSize(t.w, t.h, &size), 0u);
    LutBuffer buf(size);
    qo_remap_lut lut = remap_lut(t.sw, t.sh, t.w, t.h, buf);
    uint32_t r;
    if (t.kind == 2) {
        // The record carries raw addresses into t's vectors, so t must outlive the builder call.
        // The size is in bytes, four for each float.
        const warp_map_para mp{reinterpret_cast<uint64_t>(t.mx.data()),
                               reinterpret_cast<uint64_t>(t.my.data()),
                               t.w * t.h * 4,
                               t.sw,
                               t.sh,
                               t.w,
                               t.h,
                               {},
                               0};
        r = QoMpiVpcGetRemapLut(&mp, &lut);
    } else if (t.kind == 1) {
        r = QoMpiVpcGetPerspectiveLut(&t.points, t.interp, &lut);
    } else {
        r = QoMpiVpcGetAffineLut(&t.points, t.interp, &lut);
    }
    // Has to be EXPECT: an ASSERT returns without a value, which does not compile in a function
    // that returns a vector.
    EXPECT_EQ(r, 0u);
    // Includes the slack after the table, so stray writes there count as a difference as well.
    return {buf.data(), buf.data() + buf.size + buf.slack};
}

TEST_F(VpcWarpPaths, TablesMatchTheScalarPath) {
    std::mt19937 rng(19);
    std::uniform_real_distribution<float> jitter(-60.0f, 60.0f);
    for (const uint32_t chip : {2u, 3u}) {
        // SetUp() runs once for the test, but two chips are tried, so the platform and the driver
        // are brought back to their starting state before each start_system().
        kalo_test::reset_platform();
        kalo_sim::reset();
        start_system(chip);
        for (int trial = 0; trial < 6; ++trial) {
            Table t{};
            // Widths run over the odd numbers from 11 to 609, heights from 26 to 262 in steps of
            // 4.
            t.w = 10 + 2 * (rng() % 300) + 1;  // odd
            t.h = 4 * (6 + rng() % 60) + 2;    // 4k + 2
            t.sw = 10 + rng() % 700;
            t.sh = 6 + rng() % 500;
            // Six trials pair each of the three kinds with both interpolation values: trial 4, for
            // example, is perspective with interp 1.
            t.kind = trial % 3;
            t.interp = (trial / 3) % 2;
            const float w = static_cast<float>(t.w), h = static_cast<float>(t.h);
            const qo_warp_point corners[4] = {{0, 0}, {w - 1, 0}, {0, h - 1}, {w - 1, h - 1}};
            // The perspective builder takes four point pairs, the affine one three. For three, the
            // last corner is dropped, and the rest form a triangle before jitter.
            const uint32_t n = t.kind == 1 ? 4 : 3;
            for (uint32_t i = 0; i < n; ++i) {
                // A shift of up to 60 can exceed a small table's height of 26, so points may swap
                // sides and the mapping may be mirrored or strongly skewed.
                t.points.src_point[i] = {corners[i].x + jitter(rng), corners[i].y + jitter(rng)};
                t.points.dest_point[i] = {corners[i].x + jitter(rng), corners[i].y + jitter(rng)};
            }
            t.points.src_point_count = t.points.dest_point_count = n;
            if (t.kind == 2) {
                for (uint32_t i = 0; i < t.w * t.h; ++i) {
                    t.mx.push_back(awkward_float(rng));
                    t.my.push_back(awkward_float(rng));
                }
            }
            // Built once for each table and kept as the reference. The scalar kernels are selected
            // only during this call, since the next build() replaces them.
            const std::vector<uint8_t> want = build(t, scalar());
            for (const Kernels *k : vector_paths()) {
                ASSERT_EQ(build(t, *k), want) << k->name << " chip " << chip << " kind " << t.kind
                                              << " " << t.w << "x" << t.h;
            }
        }
    }
}

}  // namespace
