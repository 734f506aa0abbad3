// Row and block kernels of the JPEG decoder's post-processing, rotation and
// mirroring. Each kernel exists twice: a plain scalar loop and a vector path
// (GCC/Clang vector extensions: SSE on x86-64, NEON on AArch64, one source).
// The library uses the vector path unless built with KALO_JPEGD_SCALAR; tests
// check both against naive references.
//
// Pitches are signed byte distances, so a kernel can walk a picture bottom-up
// or right-to-left by starting at its far edge.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kalo::yuv {

template <bool Vector>
struct Kernels {
    // dst[2i] = a[i], dst[2i + 1] = b[i] for i < n.
    static void Interleave(uint8_t *dst, const uint8_t *a, const uint8_t *b, uint32_t n) noexcept;
    // dst[2k] = a[2k], dst[2k + 1] = b[2k] for k < n (even columns only).
    static void InterleaveEven(uint8_t *dst, const uint8_t *a, const uint8_t *b,
                               uint32_t n) noexcept;
    // dst(r, c) = src(c, r) for r < rows, c < cols, on bytes.
    static void Transpose8(uint8_t *dst, ptrdiff_t dpitch, const uint8_t *src, ptrdiff_t spitch,
                           uint32_t rows, uint32_t cols) noexcept;
    // The same on 2-byte pairs, moved whole.
    static void Transpose16(uint8_t *dst, ptrdiff_t dpitch, const uint8_t *src, ptrdiff_t spitch,
                            uint32_t rows, uint32_t cols) noexcept;
    // dst[i] = src[n - 1 - i] on bytes, n bytes.
    static void Reverse8(uint8_t *dst, const uint8_t *src, uint32_t n) noexcept;
    // The same on n pairs.
    static void Reverse16(uint8_t *dst, const uint8_t *src, uint32_t n) noexcept;
    // Swaps byte i with byte n - 1 - i in place.
    static void Mirror8(uint8_t *p, uint32_t n) noexcept;
    // Swaps pair i with pair n - 1 - i in place.
    static void Mirror16(uint8_t *p, uint32_t n) noexcept;
};

#ifdef KALO_JPEGD_SCALAR
using Active = Kernels<false>;
#else
using Active = Kernels<true>;
#endif

// Whether the library's own objects were built with the vector path.
bool ActiveIsVector() noexcept;

}  // namespace kalo::yuv
