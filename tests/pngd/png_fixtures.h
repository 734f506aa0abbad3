// Test PNGs written with libpng's writer, stream mutators and an independent
// reference decoder (libpng's simplified read API).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pngfx {

using Bytes = std::vector<uint8_t>;

struct PngParams {
    uint32_t width = 32;
    uint32_t height = 32;
    int color_type = 2;  // PNG_COLOR_TYPE_*
    int bit_depth = 8;
    bool interlace = false;
    bool trns = false;  // grey/RGB: pixel 0's value is transparent; palette: alpha table
    uint32_t seed = 1;
    // Smooth gradient with a little noise (compresses like a photo) instead
    // of uniformly random samples.
    bool gradient = false;
};

std::string describe(const PngParams &s);

// Deterministic pixels from the seed: the same parameters with another interlace
// setting holds the same image.
Bytes make_png(const PngParams &s);

// Mutators.
Bytes truncate(const Bytes &png, size_t n);
Bytes break_idat_crc(const Bytes &png);
Bytes chunk_before_ihdr(const Bytes &png);
Bytes without_iend(const Bytes &png);
// Signature and a single IHDR chunk with a valid CRC, nothing else.
Bytes bare_ihdr(uint32_t width, uint32_t height, uint8_t bit_depth, uint8_t color_type);

// Reference decode to 8-bit RGBA, rows packed (width * 4 bytes). Empty on
// failure.
Bytes oracle_rgba(const Bytes &png, uint32_t *width = nullptr, uint32_t *height = nullptr);

// Picks R,G,B (bpp 3) or R,G,B,A (bpp 4) of pixel (x, y) from an oracle image.
inline const uint8_t *oracle_px(const Bytes &rgba, uint32_t width, uint32_t x, uint32_t y) {
    return rgba.data() + (size_t{y} * width + x) * 4;
}

// Memory whose last byte is followed by an inaccessible page, so a write one
// byte past the end faults.
class GuardedBuffer {
public:
    explicit GuardedBuffer(size_t size);
    ~GuardedBuffer();
    GuardedBuffer(const GuardedBuffer &) = delete;
    GuardedBuffer &operator=(const GuardedBuffer &) = delete;
    uint8_t *data() const { return data_; }
    size_t size() const { return size_; }

private:
    void *map_ = nullptr;
    size_t map_len_ = 0;
    uint8_t *data_ = nullptr;
    size_t size_ = 0;
};

}  // namespace pngfx
