#include "yuv_kernels.h"

#include <cstring>

namespace kalo::yuv {
namespace {

typedef uint8_t V16 __attribute__((vector_size(16)));

inline V16 Load(const uint8_t *p) noexcept {
    V16 v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

inline void Store(uint8_t *p, V16 v) noexcept { std::memcpy(p, &v, sizeof(v)); }

inline V16 Lo8(V16 a, V16 b) noexcept {
    return __builtin_shufflevector(a, b, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
}
inline V16 Hi8(V16 a, V16 b) noexcept {
    return __builtin_shufflevector(a, b, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15,
                                   31);
}
inline V16 Lo16(V16 a, V16 b) noexcept {
    return __builtin_shufflevector(a, b, 0, 1, 16, 17, 2, 3, 18, 19, 4, 5, 20, 21, 6, 7, 22, 23);
}
inline V16 Hi16(V16 a, V16 b) noexcept {
    return __builtin_shufflevector(a, b, 8, 9, 24, 25, 10, 11, 26, 27, 12, 13, 28, 29, 14, 15, 30,
                                   31);
}
inline V16 Rev8(V16 a) noexcept {
    return __builtin_shufflevector(a, a, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
}
inline V16 Rev16(V16 a) noexcept {
    return __builtin_shufflevector(a, a, 14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1);
}
inline V16 Evens(V16 a, V16 b) noexcept {
    return __builtin_shufflevector(a, b, 0, 16, 2, 18, 4, 20, 6, 22, 8, 24, 10, 26, 12, 28, 14,
                                   30);
}

inline void SwapPair(uint8_t *a, uint8_t *b) noexcept {
    const uint8_t a0 = a[0];
    const uint8_t a1 = a[1];
    a[0] = b[0];
    a[1] = b[1];
    b[0] = a0;
    b[1] = a1;
}

// Pairing row i with row i + half and interleaving rotates the bits of the
// (row, column) index by one; log2(n) rounds make the transpose.
template <V16 (*Lo)(V16, V16), V16 (*Hi)(V16, V16), int N>
inline void TransposeRounds(V16 (&r)[N], int rounds) noexcept {
    for (int k = 0; k < rounds; ++k) {
        V16 t[N];
        for (int i = 0; i < N / 2; ++i) {
            t[2 * i] = Lo(r[i], r[i + N / 2]);
            t[2 * i + 1] = Hi(r[i], r[i + N / 2]);
        }
        for (int i = 0; i < N; ++i) {
            r[i] = t[i];
        }
    }
}

// One 16 x 16 byte block: dst(r, c) = src(c, r).
inline void Block8(uint8_t *dst, ptrdiff_t dpitch, const uint8_t *src, ptrdiff_t spitch) noexcept {
    V16 r[16];
    for (int j = 0; j < 16; ++j) {
        r[j] = Load(src + j * spitch);
    }
    TransposeRounds<Lo8, Hi8, 16>(r, 4);
    for (int i = 0; i < 16; ++i) {
        Store(dst + i * dpitch, r[i]);
    }
}

// One 8 x 8 block of pairs.
inline void Block16(uint8_t *dst, ptrdiff_t dpitch, const uint8_t *src,
                    ptrdiff_t spitch) noexcept {
    V16 r[8];
    for (int j = 0; j < 8; ++j) {
        r[j] = Load(src + j * spitch);
    }
    TransposeRounds<Lo16, Hi16, 8>(r, 3);
    for (int i = 0; i < 8; ++i) {
        Store(dst + i * dpitch, r[i]);
    }
}

template <uint32_t Elem>
inline void TransposeScalar(uint8_t *dst, ptrdiff_t dpitch, const uint8_t *src, ptrdiff_t spitch,
                            uint32_t r0, uint32_t r1, uint32_t c0, uint32_t c1) noexcept {
    for (uint32_t r = r0; r < r1; ++r) {
        uint8_t *d = dst + static_cast<ptrdiff_t>(r) * dpitch;
        for (uint32_t c = c0; c < c1; ++c) {
            const uint8_t *s = src + static_cast<ptrdiff_t>(c) * spitch + r * Elem;
            for (uint32_t e = 0; e < Elem; ++e) {
                d[c * Elem + e] = s[e];
            }
        }
    }
}

template <uint32_t Elem, uint32_t B, void (*Block)(uint8_t *, ptrdiff_t, const uint8_t *, ptrdiff_t)>
inline void TransposeBlocked(uint8_t *dst, ptrdiff_t dpitch, const uint8_t *src, ptrdiff_t spitch,
                             uint32_t rows, uint32_t cols) noexcept {
    const uint32_t rb = rows - rows % B;
    const uint32_t cb = cols - cols % B;
    for (uint32_t r = 0; r < rb; r += B) {
        for (uint32_t c = 0; c < cb; c += B) {
            Block(dst + static_cast<ptrdiff_t>(r) * dpitch + c * Elem, dpitch,
                  src + static_cast<ptrdiff_t>(c) * spitch + r * Elem, spitch);
        }
    }
    TransposeScalar<Elem>(dst, dpitch, src, spitch, 0, rb, cb, cols);
    TransposeScalar<Elem>(dst, dpitch, src, spitch, rb, rows, 0, cols);
}

}  // namespace

template <>
void Kernels<false>::Interleave(uint8_t *dst, const uint8_t *a, const uint8_t *b,
                                uint32_t n) noexcept {
    for (uint32_t i = 0; i < n; ++i) {
        dst[2 * i] = a[i];
        dst[2 * i + 1] = b[i];
    }
}

template <>
void Kernels<true>::Interleave(uint8_t *dst, const uint8_t *a, const uint8_t *b,
                               uint32_t n) noexcept {
    uint32_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const V16 va = Load(a + i);
        const V16 vb = Load(b + i);
        Store(dst + 2 * i, Lo8(va, vb));
        Store(dst + 2 * i + 16, Hi8(va, vb));
    }
    Kernels<false>::Interleave(dst + 2 * i, a + i, b + i, n - i);
}

template <>
void Kernels<false>::InterleaveEven(uint8_t *dst, const uint8_t *a, const uint8_t *b,
                                    uint32_t n) noexcept {
    for (uint32_t k = 0; k < n; ++k) {
        dst[2 * k] = a[2 * k];
        dst[2 * k + 1] = b[2 * k];
    }
}

template <>
void Kernels<true>::InterleaveEven(uint8_t *dst, const uint8_t *a, const uint8_t *b,
                                   uint32_t n) noexcept {
    uint32_t k = 0;
    // Strictly below n: the last vector read then ends before a[2n - 2], the
    // last byte a row is known to hold.
    for (; k + 8 < n; k += 8) {
        Store(dst + 2 * k, Evens(Load(a + 2 * k), Load(b + 2 * k)));
    }
    Kernels<false>::InterleaveEven(dst + 2 * k, a + 2 * k, b + 2 * k, n - k);
}

template <>
void Kernels<false>::Transpose8(uint8_t *dst, ptrdiff_t dpitch, const uint8_t *src,
                                ptrdiff_t spitch, uint32_t rows, uint32_t cols) noexcept {
    TransposeScalar<1>(dst, dpitch, src, spitch, 0, rows, 0, cols);
}

template <>
void Kernels<true>::Transpose8(uint8_t *dst, ptrdiff_t dpitch, const uint8_t *src,
                               ptrdiff_t spitch, uint32_t rows, uint32_t cols) noexcept {
    TransposeBlocked<1, 16, Block8>(dst, dpitch, src, spitch, rows, cols);
}

template <>
void Kernels<false>::Transpose16(uint8_t *dst, ptrdiff_t dpitch, const uint8_t *src,
                                 ptrdiff_t spitch, uint32_t rows, uint32_t cols) noexcept {
    TransposeScalar<2>(dst, dpitch, src, spitch, 0, rows, 0, cols);
}

template <>
void Kernels<true>::Transpose16(uint8_t *dst, ptrdiff_t dpitch, const uint8_t *src,
                                ptrdiff_t spitch, uint32_t rows, uint32_t cols) noexcept {
    TransposeBlocked<2, 8, Block16>(dst, dpitch, src, spitch, rows, cols);
}

template <>
void Kernels<false>::Reverse8(uint8_t *dst, const uint8_t *src, uint32_t n) noexcept {
    for (uint32_t i = 0; i < n; ++i) {
        dst[i] = src[n - 1 - i];
    }
}

template <>
void Kernels<true>::Reverse8(uint8_t *dst, const uint8_t *src, uint32_t n) noexcept {
    uint32_t i = 0;
    for (; i + 16 <= n; i += 16) {
        Store(dst + i, Rev8(Load(src + n - 16 - i)));
    }
    Kernels<false>::Reverse8(dst + i, src, n - i);
}

template <>
void Kernels<false>::Reverse16(uint8_t *dst, const uint8_t *src, uint32_t n) noexcept {
    for (uint32_t i = 0; i < n; ++i) {
        dst[2 * i] = src[2 * (n - 1 - i)];
        dst[2 * i + 1] = src[2 * (n - 1 - i) + 1];
    }
}

template <>
void Kernels<true>::Reverse16(uint8_t *dst, const uint8_t *src, uint32_t n) noexcept {
    uint32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        Store(dst + 2 * i, Rev16(Load(src + 2 * (n - 8 - i))));
    }
    Kernels<false>::Reverse16(dst + 2 * i, src, n - i);
}

template <>
void Kernels<false>::Mirror8(uint8_t *p, uint32_t n) noexcept {
    for (uint32_t i = 0; i < n / 2; ++i) {
        const uint8_t t = p[i];
        p[i] = p[n - 1 - i];
        p[n - 1 - i] = t;
    }
}

template <>
void Kernels<true>::Mirror8(uint8_t *p, uint32_t n) noexcept {
    uint32_t i = 0;
    // Blocks from both ends while they do not meet; the middle is scalar.
    for (; 2 * (i + 16) <= n; i += 16) {
        uint8_t *right = p + n - 16 - i;
        const V16 a = Load(p + i);
        const V16 b = Load(right);
        Store(p + i, Rev8(b));
        Store(right, Rev8(a));
    }
    Kernels<false>::Mirror8(p + i, n - 2 * i);
}

template <>
void Kernels<false>::Mirror16(uint8_t *p, uint32_t n) noexcept {
    for (uint32_t i = 0; i < n / 2; ++i) {
        SwapPair(p + 2 * i, p + 2 * (n - 1 - i));
    }
}

template <>
void Kernels<true>::Mirror16(uint8_t *p, uint32_t n) noexcept {
    uint32_t i = 0;
    for (; 2 * (i + 8) <= n; i += 8) {
        uint8_t *right = p + 2 * (n - 8 - i);
        const V16 a = Load(p + 2 * i);
        const V16 b = Load(right);
        Store(p + 2 * i, Rev16(b));
        Store(right, Rev16(a));
    }
    Kernels<false>::Mirror16(p + 2 * i, n - 2 * i);
}

}  // namespace kalo::yuv
