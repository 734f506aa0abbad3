/*
 * Implements the byte and pair kernels for interleaving, transposing, reversing and mirroring
 * pixel rows. Kernels<false> holds plain loops; Kernels<true> runs 16-byte vector bodies that
 * process whole blocks and hand the remainder to the matching plain loop, so both give the same
 * result for a given size. The transposes cut the picture into tiles, the tiles into
 * register-sized blocks, and finish the right and bottom edges one element at a time. The vector
 * specialisations are generated by a macro, which on x86-64 compiles each body for two instruction
 * sets and chooses between them at run time.
 */
#include "yuv_kernels.h"

#include <cstring>
#include <type_traits>

namespace kalo::yuv {
namespace {

typedef uint8_t V16 __attribute__((vector_size(16)));

// Copying through memcpy lets p have any alignment; casting p to V16 * would promise 16-byte
// alignment that pixel rows need not have.
__attribute__((always_inline)) inline V16 Load(const uint8_t *p) noexcept {
    V16 v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

__attribute__((always_inline)) inline void Store(uint8_t *p, V16 v) noexcept {
    std::memcpy(p, &v, sizeof(v));
}

// Shuffle indices 0 to 15 pick bytes of a and 16 to 31 bytes of b, so the result is a0 b0 a1 b1 up
// to a7 b7. Hi8 continues with a8 b8, and the two together hold the full 32-byte interleave.
__attribute__((always_inline)) inline V16 Lo8(V16 a, V16 b) noexcept {
    return __builtin_shufflevector(a, b, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
}
__attribute__((always_inline)) inline V16 Hi8(V16 a, V16 b) noexcept {
    return __builtin_shufflevector(a, b, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15,
                                   31);
}
// Same interleave in units of two bytes: a0 a1 b0 b1 a2 a3 b2 b3 and so on, so a pair is never
// split.
__attribute__((always_inline)) inline V16 Lo16(V16 a, V16 b) noexcept {
    return __builtin_shufflevector(a, b, 0, 1, 16, 17, 2, 3, 18, 19, 4, 5, 20, 21, 6, 7, 22, 23);
}
__attribute__((always_inline)) inline V16 Hi16(V16 a, V16 b) noexcept {
    return __builtin_shufflevector(a, b, 8, 9, 24, 25, 10, 11, 26, 27, 12, 13, 28, 29, 14, 15, 30,
                                   31);
}
__attribute__((always_inline)) inline V16 Rev8(V16 a) noexcept {
    return __builtin_shufflevector(a, a, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
}
// Reverses the order of the eight pairs but keeps the two bytes inside each pair in place. Rev8
// would also swap them, which for interleaved chroma exchanges the two components.
__attribute__((always_inline)) inline V16 Rev16(V16 a) noexcept {
    return __builtin_shufflevector(a, a, 14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1);
}
// Yields a0 b0 a2 b2 up to a14 b14; the odd bytes of both inputs are dropped.
__attribute__((always_inline)) inline V16 Evens(V16 a, V16 b) noexcept {
    return __builtin_shufflevector(a, b, 0, 16, 2, 18, 4, 20, 6, 22, 8, 24, 10, 26, 12, 28, 14, 30);
}

// Saves both bytes of a before overwriting them, so the pairs may be the same one but must not
// overlap by a single byte.
inline void SwapPair(uint8_t *a, uint8_t *b) noexcept {
    const uint8_t a0 = a[0];
    const uint8_t a1 = a[1];
    a[0] = b[0];
    a[1] = b[1];
    b[0] = a0;
    b[1] = a1;
}

// Pairing row i with row i + N/2 and interleaving rotates the bits of the
// (row, column) index by one; Rounds of them make the transpose. Fully
// unrolled, so that the rows stay in registers.
template <V16 (*Lo)(V16, V16), V16 (*Hi)(V16, V16), int N, int Rounds>
__attribute__((always_inline)) inline void TransposeRounds(V16 (&r)[N]) noexcept {
#pragma GCC unroll 4
    for (int k = 0; k < Rounds; ++k) {
        // Results go to t first because output 2i and 2i + 1 would overwrite rows that later steps
        // of the same round still read: with N = 8, step 0 writes row 1, which step 1 needs as
        // input.
        V16 t[N];
#pragma GCC unroll 8
        for (int i = 0; i < N / 2; ++i) {
            t[2 * i] = Lo(r[i], r[i + N / 2]);
            t[2 * i + 1] = Hi(r[i], r[i + N / 2]);
        }
#pragma GCC unroll 16
        for (int i = 0; i < N; ++i) {
            r[i] = t[i];
        }
    }
}

// One block of 8 source rows by 16 source columns: dst(r, c) = src(c, r)
// for r < 16, c < 8. After three rounds register j holds destination rows 2j
// (low half) and 2j + 1 (high half). Eight live registers keep it out of
// memory on x86-64.
__attribute__((always_inline)) inline void Block8(uint8_t *dst, ptrdiff_t dpitch,
                                                  const uint8_t *src, ptrdiff_t spitch) noexcept {
    V16 r[8];
    for (int j = 0; j < 8; ++j) {
        r[j] = Load(src + j * spitch);
    }
    // With source rows a to h, register 0 goes from a0 e0 a1 e1 after one round to a0 c0 e0 g0
    // after two, and to a0 b0 up to h0, then a1 b1 up to h1, after three. That is destination row
    // 0 followed by row 1.
    TransposeRounds<Lo8, Hi8, 8, 3>(r);
    for (int j = 0; j < 8; ++j) {
        std::memcpy(dst + (2 * j) * dpitch, &r[j], 8);
        std::memcpy(dst + (2 * j + 1) * dpitch, reinterpret_cast<const uint8_t *>(&r[j]) + 8, 8);
    }
}

// One 8 x 8 block of pairs.
__attribute__((always_inline)) inline void Block16(uint8_t *dst, ptrdiff_t dpitch,
                                                   const uint8_t *src, ptrdiff_t spitch) noexcept {
    V16 r[8];
    for (int j = 0; j < 8; ++j) {
        r[j] = Load(src + j * spitch);
    }
    // Eight rows of eight pairs also need three rounds, but here each register ends up as exactly
    // one destination row, hence the full 16-byte stores below.
    TransposeRounds<Lo16, Hi16, 8, 3>(r);
    for (int i = 0; i < 8; ++i) {
        Store(dst + i * dpitch, r[i]);
    }
}

// Handles the half-open ranges [r0, r1) and [c0, c1) of the destination; an empty range writes
// nothing. The indices are absolute, so callers pass the picture's origin and not the corner of
// the strip.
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

// Blocks of RB destination rows by CB destination columns, the rest scalar.
template <uint32_t Elem, uint32_t RB, uint32_t CB,
          void (*Block)(uint8_t *, ptrdiff_t, const uint8_t *, ptrdiff_t)>
__attribute__((always_inline)) inline void TransposeBlocked(uint8_t *dst, ptrdiff_t dpitch,
                                                            const uint8_t *src, ptrdiff_t spitch,
                                                            uint32_t rows, uint32_t cols) noexcept {
    // Rounds down to whole blocks. For rows = 70, cols = 45 and 16 x 8 blocks, rb is 64 and cb is
    // 40.
    const uint32_t rb = rows - rows % RB;
    const uint32_t cb = cols - cols % CB;
    // Tiles of kTile x kTile keep both the rows read and the rows written in
    // the first-level cache.
    constexpr uint32_t kTile = 64;
    for (uint32_t r0 = 0; r0 < rb; r0 += kTile) {
        const uint32_t r1 = r0 + kTile < rb ? r0 + kTile : rb;
        for (uint32_t c0 = 0; c0 < cb; c0 += kTile) {
            const uint32_t c1 = c0 + kTile < cb ? c0 + kTile : cb;
            // A tile side of 64 is a multiple of the block sides in use (16 and 8), and rb and cb
            // are multiples too, so a block never crosses r1 or c1. Another tile size must keep
            // this.
            for (uint32_t r = r0; r < r1; r += RB) {
                for (uint32_t c = c0; c < c1; c += CB) {
                    Block(dst + static_cast<ptrdiff_t>(r) * dpitch + c * Elem, dpitch,
                          src + static_cast<ptrdiff_t>(c) * spitch + r * Elem, spitch);
                }
            }
        }
    }
    // The leftover is an L shape: first the right strip beside the blocks, then the bottom rows
    // over the full width, corner included. For 70 x 45 that is rows 0 to 63 with columns 40 to
    // 44, then rows 64 to 69 with columns 0 to 44.
    TransposeScalar<Elem>(dst, dpitch, src, spitch, 0, rb, cb, cols);
    TransposeScalar<Elem>(dst, dpitch, src, spitch, rb, rows, 0, cols);
}

}  // namespace

// The plain versions accept any n, including 0, because the vector bodies call them for whatever
// is left after the last full block.
template <>
void Kernels<false>::Interleave(uint8_t *dst, const uint8_t *a, const uint8_t *b,
                                uint32_t n) noexcept {
    for (uint32_t i = 0; i < n; ++i) {
        dst[2 * i] = a[i];
        dst[2 * i + 1] = b[i];
    }
}

// The bodies are forced inline so that each wrapper made by KALO_VECTOR_KERNEL compiles its own
// copy under its own target setting. For n = 20, one vector step writes 32 output bytes and the
// plain loop does the last 4 positions.
__attribute__((always_inline)) static inline void InterleaveBody(uint8_t *dst, const uint8_t *a,
                                                                 const uint8_t *b,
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

__attribute__((always_inline)) static inline void InterleaveEvenBody(uint8_t *dst, const uint8_t *a,
                                                                     const uint8_t *b,
                                                                     uint32_t n) noexcept {
    uint32_t k = 0;
    // Strictly below n: the last vector read then ends before a[2n - 2], the
    // last byte a row is known to hold.
    for (; k + 8 < n; k += 8) {
        // With n = 8 no vector step runs, since the load would reach a[15] while a[14] is the last
        // byte guaranteed. With n = 9 one step reads a[0] to a[15], below the guaranteed a[16].
        Store(dst + 2 * k, Evens(Load(a + 2 * k), Load(b + 2 * k)));
    }
    Kernels<false>::InterleaveEven(dst + 2 * k, a + 2 * k, b + 2 * k, n - k);
}

template <>
void Kernels<false>::Transpose8(uint8_t *dst, ptrdiff_t dpitch, const uint8_t *src,
                                ptrdiff_t spitch, uint32_t rows, uint32_t cols) noexcept {
    TransposeScalar<1>(dst, dpitch, src, spitch, 0, rows, 0, cols);
}

__attribute__((always_inline)) static inline void Transpose8Body(uint8_t *dst, ptrdiff_t dpitch,
                                                                 const uint8_t *src,
                                                                 ptrdiff_t spitch, uint32_t rows,
                                                                 uint32_t cols) noexcept {
    // A block is 16 destination rows by 8 columns, because each of the 8 source rows supplies 16
    // bytes that become 16 rows. The numbers must match what Block8 reads and writes.
    TransposeBlocked<1, 16, 8, Block8>(dst, dpitch, src, spitch, rows, cols);
}

template <>
void Kernels<false>::Transpose16(uint8_t *dst, ptrdiff_t dpitch, const uint8_t *src,
                                 ptrdiff_t spitch, uint32_t rows, uint32_t cols) noexcept {
    TransposeScalar<2>(dst, dpitch, src, spitch, 0, rows, 0, cols);
}

__attribute__((always_inline)) static inline void Transpose16Body(uint8_t *dst, ptrdiff_t dpitch,
                                                                  const uint8_t *src,
                                                                  ptrdiff_t spitch, uint32_t rows,
                                                                  uint32_t cols) noexcept {
    TransposeBlocked<2, 8, 8, Block16>(dst, dpitch, src, spitch, rows, cols);
}

// Not for use in place: the second half of the loop would read bytes the first half has
// overwritten. Mirror8 is the in-place form.
template <>
void Kernels<false>::Reverse8(uint8_t *dst, const uint8_t *src, uint32_t n) noexcept {
    for (uint32_t i = 0; i < n; ++i) {
        dst[i] = src[n - 1 - i];
    }
}

__attribute__((always_inline)) static inline void Reverse8Body(uint8_t *dst, const uint8_t *src,
                                                               uint32_t n) noexcept {
    uint32_t i = 0;
    for (; i + 16 <= n; i += 16) {
        Store(dst + i, Rev8(Load(src + n - 16 - i)));
    }
    // Only dst advances here. The vector steps consume src from its end, so the bytes still to do
    // are the first n - i: for n = 20, src[4] to src[19] are done and src[0] to src[3] go to
    // dst[16] to dst[19].
    Kernels<false>::Reverse8(dst + i, src, n - i);
}

template <>
void Kernels<false>::Reverse16(uint8_t *dst, const uint8_t *src, uint32_t n) noexcept {
    for (uint32_t i = 0; i < n; ++i) {
        dst[2 * i] = src[2 * (n - 1 - i)];
        dst[2 * i + 1] = src[2 * (n - 1 - i) + 1];
    }
}

__attribute__((always_inline)) static inline void Reverse16Body(uint8_t *dst, const uint8_t *src,
                                                                uint32_t n) noexcept {
    uint32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        // n and i count pairs, so offsets are doubled; one vector holds 8 pairs, which is why the
        // loop steps by 8 and not 16.
        Store(dst + 2 * i, Rev16(Load(src + 2 * (n - 8 - i))));
    }
    Kernels<false>::Reverse16(dst + 2 * i, src, n - i);
}

// With an odd n the middle byte is its own mirror image and stays untouched.
template <>
void Kernels<false>::Mirror8(uint8_t *p, uint32_t n) noexcept {
    for (uint32_t i = 0; i < n / 2; ++i) {
        const uint8_t t = p[i];
        p[i] = p[n - 1 - i];
        p[n - 1 - i] = t;
    }
}

__attribute__((always_inline)) static inline void Mirror8Body(uint8_t *p, uint32_t n) noexcept {
    uint32_t i = 0;
    // Blocks from both ends while they do not meet; the middle is scalar.
#pragma GCC unroll 4
    for (; 2 * (i + 16) <= n; i += 16) {
        uint8_t *right = p + n - 16 - i;
        // Both blocks are loaded before either is stored, since each store overwrites the other's
        // source. For n = 40, one step swaps bytes 0 to 15 with 24 to 39, and the plain loop
        // mirrors the 8 bytes from p + 16.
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

__attribute__((always_inline)) static inline void Mirror16Body(uint8_t *p, uint32_t n) noexcept {
    uint32_t i = 0;
#pragma GCC unroll 4
    for (; 2 * (i + 8) <= n; i += 8) {
        uint8_t *right = p + 2 * (n - 8 - i);
        const V16 a = Load(p + 2 * i);
        const V16 b = Load(right);
        Store(p + 2 * i, Rev16(b));
        Store(right, Rev16(a));
    }
    // Both ends have moved inwards by i pairs, hence n - 2 * i. For n = 20 pairs, one step handles
    // pairs 0 to 7 and 12 to 19, leaving 4 pairs.
    Kernels<false>::Mirror16(p + 2 * i, n - 2 * i);
}

// x86-64's baseline (SSE2) has no byte shuffle, so each vector kernel is also
// built for SSSE3 and picked by the processor it runs on. A plain branch
// rather than an ifunc: resolvers run before the sanitizer runtimes start.
#if defined(__x86_64__)
namespace {
bool HasSsse3() noexcept {
    // The static is initialised once, even with several threads calling, so the processor is
    // queried a single time and later calls just read the flag.
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("ssse3") != 0;
    }();
    return has;
}
}  // namespace
// params and args are passed with their parentheses so that their commas do not split the macro
// arguments. The names in args must be those declared in params, and a function called name##Body
// must already exist.
#define KALO_VECTOR_KERNEL(name, params, args)                                 \
    __attribute__((target("ssse3"))) static void name##Ssse3 params noexcept { \
        name##Body args;                                                       \
    }                                                                          \
    static void name##Sse2 params noexcept {                                   \
        name##Body args;                                                       \
    }                                                                          \
    template <>                                                                \
    void Kernels<true>::name params noexcept {                                 \
        if (HasSsse3()) {                                                      \
            name##Ssse3 args;                                                  \
        } else {                                                               \
            name##Sse2 args;                                                   \
        }                                                                      \
    }
#else
#define KALO_VECTOR_KERNEL(name, params, args) \
    template <>                                \
    void Kernels<true>::name params noexcept { \
        name##Body args;                       \
    }
#endif

KALO_VECTOR_KERNEL(Interleave, (uint8_t * dst, const uint8_t *a, const uint8_t *b, uint32_t n),
                   (dst, a, b, n))
KALO_VECTOR_KERNEL(InterleaveEven, (uint8_t * dst, const uint8_t *a, const uint8_t *b, uint32_t n),
                   (dst, a, b, n))
KALO_VECTOR_KERNEL(Transpose8,
                   (uint8_t * dst, ptrdiff_t dpitch, const uint8_t *src, ptrdiff_t spitch,
                    uint32_t rows, uint32_t cols),
                   (dst, dpitch, src, spitch, rows, cols))
KALO_VECTOR_KERNEL(Transpose16,
                   (uint8_t * dst, ptrdiff_t dpitch, const uint8_t *src, ptrdiff_t spitch,
                    uint32_t rows, uint32_t cols),
                   (dst, dpitch, src, spitch, rows, cols))
KALO_VECTOR_KERNEL(Reverse8, (uint8_t * dst, const uint8_t *src, uint32_t n), (dst, src, n))
KALO_VECTOR_KERNEL(Reverse16, (uint8_t * dst, const uint8_t *src, uint32_t n), (dst, src, n))
KALO_VECTOR_KERNEL(Mirror8, (uint8_t * p, uint32_t n), (p, n))
KALO_VECTOR_KERNEL(Mirror16, (uint8_t * p, uint32_t n), (p, n))

#undef KALO_VECTOR_KERNEL

bool ActiveIsVector() noexcept {
    // Evaluated where the library itself is compiled, so a test built with a different
    // KALO_JPEGD_SCALAR setting still learns which path the library uses.
    return std::is_same_v<Active, Kernels<true>>;
}

}  // namespace kalo::yuv
