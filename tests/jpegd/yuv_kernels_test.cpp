// The vector and scalar pixel kernels against naive loops, on sizes around
// the block widths and with pitches of both signs.
#include <gtest/gtest.h>

#include <vector>

#include "vdec/jpegd/yuv_kernels.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Vec = kalo::yuv::Kernels<true>;
using Scalar = kalo::yuv::Kernels<false>;

// The same seed gives the same bytes, so a failure can be repeated. The unsigned arithmetic wraps
// by definition, and the top byte is used because the low bits of such a generator repeat quickly.
Bytes Random(size_t n, uint32_t seed) {
    Bytes b(n);
    for (auto &v : b) {
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<uint8_t>(seed >> 24);
    }
    return b;
}

// Holds the values just below, at and just above 8, 16 and 32, plus lengths that leave a tail,
// such as 47 = 32 + 15. Size 0 must write nothing.
const uint32_t kSizes[] = {0, 1, 2, 7, 8, 9, 15, 16, 17, 31, 32, 33, 47, 64, 70, 100};

// Runs each row kernel and a plain loop on the same input. Both outputs start out filled with 0xA5
// and are compared over their whole length, so a write past the end of the row fails as well as a
// wrong value.
template <class K>
void CheckRows(const char *name) {
    for (uint32_t n : kSizes) {
        // Two bytes per element cover the 16-bit kernels and InterleaveEven. The second source has
        // another seed, so swapped sources show up.
        const Bytes a = Random(2 * n + 16, n + 1);
        const Bytes b = Random(2 * n + 16, n + 2);
        Bytes got(4 * n + 8, 0xA5);
        Bytes want = got;
        K::Interleave(got.data(), a.data(), b.data(), n);
        for (uint32_t i = 0; i < n; ++i) {
            want[2 * i] = a[i];
            want[2 * i + 1] = b[i];
        }
        ASSERT_EQ(got, want) << name << " Interleave " << n;

        got.assign(4 * n + 8, 0xA5);
        want = got;
        K::InterleaveEven(got.data(), a.data(), b.data(), n);
        // Takes the even positions of both sources: for n = 2 the result is a0 b0 a2 b2.
        for (uint32_t k = 0; k < n; ++k) {
            want[2 * k] = a[2 * k];
            want[2 * k + 1] = b[2 * k];
        }
        ASSERT_EQ(got, want) << name << " InterleaveEven " << n;

        got.assign(2 * n + 8, 0xA5);
        want = got;
        K::Reverse8(got.data(), a.data(), n);
        for (uint32_t i = 0; i < n; ++i) {
            want[i] = a[n - 1 - i];
        }
        ASSERT_EQ(got, want) << name << " Reverse8 " << n;

        got.assign(2 * n + 8, 0xA5);
        want = got;
        K::Reverse16(got.data(), a.data(), n);
        // Reverses the order of the pairs but not the bytes inside them: a0 a1 a2 a3 becomes a2 a3
        // a0 a1.
        for (uint32_t i = 0; i < n; ++i) {
            want[2 * i] = a[2 * (n - 1 - i)];
            want[2 * i + 1] = a[2 * (n - 1 - i) + 1];
        }
        ASSERT_EQ(got, want) << name << " Reverse16 " << n;

        // The mirror kernels work in place, so the output starts as the input and the expected
        // values are read from the untouched original. Bytes behind the row must keep their
        // values.
        got = a;
        want = a;
        K::Mirror8(got.data(), n);
        for (uint32_t i = 0; i < n; ++i) {
            want[i] = a[n - 1 - i];
        }
        ASSERT_EQ(got, want) << name << " Mirror8 " << n;

        got = a;
        want = a;
        K::Mirror16(got.data(), n);
        for (uint32_t i = 0; i < n; ++i) {
            want[2 * i] = a[2 * (n - 1 - i)];
            want[2 * i + 1] = a[2 * (n - 1 - i) + 1];
        }
        ASSERT_EQ(got, want) << name << " Mirror16 " << n;
    }
}

// Rows and cols describe the destination; the source has cols rows of rows elements. All 16 x 16
// sizes run with four sign combinations and two element widths, 2048 cases per kernel set.
template <class K>
void CheckTransposes(const char *name) {
    for (uint32_t rows : kSizes) {
        for (uint32_t cols : kSizes) {
            for (int flip = 0; flip < 4; ++flip) {
                for (uint32_t elem : {1u, 2u}) {
                    // The pitches exceed the rows by different amounts, 5 and 7 elements, so
                    // mixing them up shows, and so does a write into the gap between rows.
                    const ptrdiff_t spitch = (rows + 5) * elem;
                    const ptrdiff_t dpitch = (cols + 7) * elem;
                    const Bytes src =
                        Random(static_cast<size_t>(spitch) * (cols + 1), rows * 7 + cols);
                    Bytes got(static_cast<size_t>(dpitch) * (rows + 1), 0xA5);
                    Bytes want = got;
                    // Negative pitches start from the last row.
                    const bool sneg = flip & 1;
                    const bool dneg = flip & 2;
                    // With zero rows there is no last row, and the unsigned cols - 1 would wrap to
                    // a huge offset.
                    const uint8_t *s = src.data() + (sneg && cols ? (cols - 1) * spitch : 0);
                    uint8_t *d = got.data() + (dneg && rows ? (rows - 1) * dpitch : 0);
                    const ptrdiff_t sp = sneg ? -spitch : spitch;
                    const ptrdiff_t dp = dneg ? -dpitch : dpitch;
                    if (elem == 1) {
                        K::Transpose8(d, dp, s, sp, rows, cols);
                    } else {
                        K::Transpose16(d, dp, s, sp, rows, cols);
                    }
                    for (uint32_t r = 0; r < rows; ++r) {
                        for (uint32_t c = 0; c < cols; ++c) {
                            // A negative pitch turns the row order round: of two destination rows,
                            // the kernel's row 0 lands in memory row 1.
                            const size_t dr = dneg ? rows - 1 - r : r;
                            const size_t sr = sneg ? cols - 1 - c : c;
                            for (uint32_t e = 0; e < elem; ++e) {
                                want[dr * dpitch + c * elem + e] = src[sr * spitch + r * elem + e];
                            }
                        }
                    }
                    ASSERT_EQ(got, want) << name << " transpose " << elem << " " << rows << "x"
                                         << cols << " flip " << flip;
                }
            }
        }
    }
}

TEST(YuvKernels, VectorRowKernels) {
    CheckRows<Vec>("vector");
}
TEST(YuvKernels, ScalarRowKernels) {
    CheckRows<Scalar>("scalar");
}
TEST(YuvKernels, VectorTransposes) {
    CheckTransposes<Vec>("vector");
}
TEST(YuvKernels, ScalarTransposes) {
    CheckTransposes<Scalar>("scalar");
}

// The build switch reaches the library's objects, not only this test's.
TEST(YuvKernels, BuildSwitchChoosesTheLibraryPath) {
#ifdef KALO_JPEGD_SCALAR_BUILD
    EXPECT_FALSE(kalo::yuv::ActiveIsVector());
#else
    EXPECT_TRUE(kalo::yuv::ActiveIsVector());
#endif
}

}  // namespace
