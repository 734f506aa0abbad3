/*
 * Builds PNG files in memory for decoder tests, damages them in chosen ways and decodes them with
 * libpng as a reference. make_png draws pixels from a seeded generator and lets libpng encode
 * them, so equal parameters give equal pixels. The damaging functions take a finished file and
 * return a changed copy, finding their place by walking the chunks, while bare_ihdr assembles its
 * bytes by hand. oracle_rgba gives the expected pixels, and GuardedBuffer provides memory in which
 * an access past the end faults.
 */
#include "tests/pngd/png_fixtures.h"

#include <png.h>
#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <stdexcept>

namespace pngfx {
namespace {

// A 32-bit xorshift generator. It uses only unsigned 32-bit arithmetic, so a seed gives the same
// sequence on any platform.
struct Rng {
    uint32_t s;
    explicit Rng(uint32_t seed) : s(seed * 2654435761u + 0x9E3779B9u) {
        // Xorshift never leaves the state 0, so it must not start there. Seed 0 itself is fine,
        // because the added constant makes it 0x9E3779B9.
        if (s == 0) {
            s = 1;
        }
    }
    uint32_t next() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
};

int channels_of(int color_type) {
    switch (color_type) {
        case PNG_COLOR_TYPE_GRAY:
        case PNG_COLOR_TYPE_PALETTE:
            return 1;
        case PNG_COLOR_TYPE_GRAY_ALPHA:
            return 2;
        case PNG_COLOR_TYPE_RGB:
            return 3;
        default:
            return 4;
    }
}

// libpng hands over its output in pieces of any size, and the pointer given to png_set_write_fn
// leads back to the output vector.
void write_fn(png_structp png, png_bytep data, size_t n) {
    auto *out = static_cast<Bytes *>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}

void flush_fn(png_structp) {}

// libpng requires that an error handler does not return. The exception ends the write, and
// make_png frees the libpng structs before passing it on.
void error_fn(png_structp, png_const_charp msg) { throw std::runtime_error(msg); }

void warn_fn(png_structp, png_const_charp) {}

uint32_t be32(const uint8_t *p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

void put_be32(Bytes &b, uint32_t v) {
    b.push_back(uint8_t(v >> 24));
    b.push_back(uint8_t(v >> 16));
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}

// The length field counts the data alone, while the CRC covers the type and the data but not the
// length. For 13 bytes of data the length is 13 and the CRC runs over 17 bytes. `type` is four
// characters and needs no terminator.
void append_chunk(Bytes &out, const char type[4], const Bytes &data) {
    put_be32(out, static_cast<uint32_t>(data.size()));
    const size_t type_at = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    const uLong crc = crc32(0, out.data() + type_at, static_cast<uInt>(4 + data.size()));
    put_be32(out, static_cast<uint32_t>(crc));
}

// Offset of the first chunk of `type`, or 0.
size_t find_chunk(const Bytes &png, const char type[4]) {
    // The first chunk follows the 8-byte signature, which is why 0 can stand for "not found".
    size_t at = 8;
    while (at + 12 <= png.size()) {
        const uint32_t len = be32(&png[at]);
        if (std::memcmp(&png[at + 4], type, 4) == 0) {
            return at;
        }
        // Length, type and CRC take 12 bytes around the data, so an IHDR with 13 data bytes at
        // offset 8 leads to the next chunk at 33.
        at += 12 + size_t{len};
    }
    return 0;
}

}  // namespace

// An interlaced 4x2 RGB image of depth 8 with seed 1 becomes "4x2_ct2_d8_i_s1".
std::string describe(const PngParams &s) {
    return std::to_string(s.width) + "x" + std::to_string(s.height) + "_ct" +
           std::to_string(s.color_type) + "_d" + std::to_string(s.bit_depth) +
           (s.interlace ? "_i" : "") + (s.trns ? "_trns" : "") + "_s" + std::to_string(s.seed);
}

// Pixels are drawn first, then the palette, then its alpha values, all from one generator.
// Changing this order or the number of draws changes the images that existing seeds produce.
Bytes make_png(const PngParams &s) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, error_fn, warn_fn);
    png_infop info = png_create_info_struct(png);
    const int ch = channels_of(s.color_type);
    const int depth = s.bit_depth;
    // Rows are padded to whole bytes: 5 samples of 2 bits are 10 bits, and (10 + 7) / 8 gives 2
    // bytes.
    const size_t rowbytes = (size_t{s.width} * ch * depth + 7) / 8;
    std::vector<Bytes> rows(s.height, Bytes(rowbytes, 0));
    Rng rng(s.seed);
    const uint32_t max_sample = depth == 16 ? 0xFFFF : (1u << depth) - 1;
    // The palette has an entry for each value the depth can hold, so a random sample is always a
    // valid index.
    const int palette_len = s.color_type == PNG_COLOR_TYPE_PALETTE ? (1 << depth) : 0;
    for (uint32_t y = 0; y < s.height; ++y) {
        for (uint32_t x = 0; x < s.width; ++x) {
            for (int c = 0; c < ch; ++c) {
                uint32_t v = rng.next() % (max_sample + 1);
                if (s.gradient) {
                    // A ramp across and down the image, shifted by 64 per channel and wrapped at
                    // 256, with the two low bits of the random value as noise. For x = 2, width 4,
                    // y = 0 and channel 0 the base is 127. With noise 3 it becomes 130, which
                    // depth 4 scales to 130 * 15 / 255 = 7.
                    const uint32_t base = (x * 255 / s.width + y * 255 / s.height + 64u * c) & 0xFF;
                    v = ((base + (v & 3)) & 0xFF) * max_sample / 255;
                }
                const size_t sample = size_t{x} * ch + c;
                if (depth == 16) {
                    // PNG stores 16-bit samples with the high byte first.
                    rows[y][sample * 2] = uint8_t(v >> 8);
                    rows[y][sample * 2 + 1] = uint8_t(v);
                } else if (depth == 8) {
                    rows[y][sample] = uint8_t(v);
                } else {
                    const size_t bit = sample * depth;
                    // Small samples fill a byte from its high bits down. At depth 2, sample 1
                    // starts at bit 2 and is shifted by 8 - 2 - 2 = 4. Combining with OR works
                    // because the rows start out as zeros.
                    const int shift = 8 - depth - int(bit % 8);
                    rows[y][bit / 8] |= uint8_t(v << shift);
                }
            }
        }
    }
    try {
        png_set_write_fn(png, &out, write_fn, flush_fn);
        png_set_IHDR(png, info, s.width, s.height, depth, s.color_type,
                     s.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        std::vector<png_color> palette(palette_len);
        std::vector<png_byte> trans_alpha(palette_len);
        if (palette_len > 0) {
            for (auto &p : palette) {
                const uint32_t r = rng.next();
                p = png_color{uint8_t(r), uint8_t(r >> 8), uint8_t(r >> 16)};
            }
            png_set_PLTE(png, info, palette.data(), palette_len);
        }
        // The transparent colour is taken from the first pixel, so at least one pixel matches it.
        // Colour types with an alpha channel get no tRNS chunk, which PNG forbids for them.
        if (s.trns) {
            png_color_16 tc{};
            auto sample0 = [&](int c) -> uint16_t {
                const size_t sample = size_t(c);
                if (depth == 16) {
                    return uint16_t((rows[0][sample * 2] << 8) | rows[0][sample * 2 + 1]);
                }
                if (depth == 8) {
                    return rows[0][sample];
                }
                // The first sample sits in the top bits of the first byte. Only grey images reach
                // this with a depth below 8, so `c` is 0 here.
                return uint16_t(rows[0][0] >> (8 - depth));
            };
            if (s.color_type == PNG_COLOR_TYPE_GRAY) {
                tc.gray = sample0(0);
                png_set_tRNS(png, info, nullptr, 0, &tc);
            } else if (s.color_type == PNG_COLOR_TYPE_RGB) {
                tc.red = sample0(0);
                tc.green = sample0(1);
                tc.blue = sample0(2);
                png_set_tRNS(png, info, nullptr, 0, &tc);
            } else if (s.color_type == PNG_COLOR_TYPE_PALETTE) {
                for (auto &a : trans_alpha) {
                    a = uint8_t(rng.next());
                }
                png_set_tRNS(png, info, trans_alpha.data(), palette_len, nullptr);
            }
        }
        png_write_info(png, info);
        std::vector<png_bytep> ptrs(s.height);
        for (uint32_t y = 0; y < s.height; ++y) {
            ptrs[y] = rows[y].data();
        }
        // Given all rows at once, libpng runs the Adam7 passes itself, so interlaced images need
        // no loop here.
        png_write_image(png, ptrs.data());
        png_write_end(png, nullptr);
    } catch (...) {
        png_destroy_write_struct(&png, &info);
        throw;
    }
    png_destroy_write_struct(&png, &info);
    return out;
}

// A length beyond the end returns the whole file.
Bytes truncate(const Bytes &png, size_t n) {
    return Bytes(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(std::min(n, png.size())));
}

Bytes break_idat_crc(const Bytes &png) {
    Bytes out = png;
    const size_t at = find_chunk(out, "IDAT");
    if (at != 0) {
        // The data starts 8 bytes into the chunk, so adding its length leads to the first CRC
        // byte. Flipping one bit there leaves the compressed data intact, and only the checksum is
        // wrong. Without an IDAT chunk the copy is returned unchanged.
        out[at + 8 + be32(&out[at])] ^= 0x01;
    }
    return out;
}

// The input must hold at least the 8 signature bytes, because the new chunk goes right behind
// them.
Bytes chunk_before_ihdr(const Bytes &png) {
    Bytes out(png.begin(), png.begin() + 8);
    // The zero byte separates the keyword from the text. sizeof counts the final terminator too,
    // so 14 - 1 = 13 bytes go into the chunk.
    const char text[] = "Comment\0early";
    append_chunk(out, "tEXt", Bytes(text, text + sizeof(text) - 1));
    out.insert(out.end(), png.begin() + 8, png.end());
    return out;
}

Bytes without_iend(const Bytes &png) {
    const size_t at = find_chunk(png, "IEND");
    // Cuts at the start of the chunk, so anything behind IEND is lost as well.
    return at == 0 ? png : Bytes(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(at));
}

// Yields 33 bytes: the signature and one IHDR with a correct CRC. The values are not checked, so
// sizes and depths that libpng would refuse to write can be produced.
Bytes bare_ihdr(uint32_t width, uint32_t height, uint8_t bit_depth, uint8_t color_type) {
    static const uint8_t sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes out(sig, sig + 8);
    Bytes ihdr;
    put_be32(ihdr, width);
    put_be32(ihdr, height);
    ihdr.push_back(bit_depth);
    ihdr.push_back(color_type);
    // Compression method, filter method and no interlacing.
    ihdr.insert(ihdr.end(), {0, 0, 0});
    append_chunk(out, "IHDR", ihdr);
    return out;
}

// Returns four bytes per pixel, or an empty vector if libpng rejects the file. In that case
// `width` and `height` are left untouched.
Bytes oracle_rgba(const Bytes &png, uint32_t *width, uint32_t *height) {
    png_image img;
    std::memset(&img, 0, sizeof(img));
    img.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&img, png.data(), png.size()) == 0) {
        return {};
    }
    // Makes libpng treat 16-bit samples without gamma information as sRGB, not linear, so reducing
    // them to 8 bits applies no gamma curve. It has to be set between the begin and the finish
    // call.
    img.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
    img.format = PNG_FORMAT_RGBA;
    Bytes out(PNG_IMAGE_SIZE(img));
    // No background is needed because the output keeps its alpha, and a stride of 0 means rows
    // without padding.
    if (png_image_finish_read(&img, nullptr, out.data(), 0, nullptr) == 0) {
        png_image_free(&img);
        return {};
    }
    if (width != nullptr) {
        *width = img.width;
    }
    if (height != nullptr) {
        *height = img.height;
    }
    png_image_free(&img);
    return out;
}

// Places the buffer so that its end touches an inaccessible page. With 4096-byte pages and size
// 5000, the body is 8192 bytes, the mapping 12288, and the data starts at offset 3192. The start
// is therefore usually not page-aligned, and a small step before it still lands in mapped memory.
GuardedBuffer::GuardedBuffer(size_t size) : size_(size) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t body = (size + page - 1) / page * page;
    map_len_ = body + page;
    map_ = mmap(nullptr, map_len_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map_ == MAP_FAILED) {
        // Throwing from the constructor means the destructor does not run, and there is no mapping
        // to release yet.
        throw std::runtime_error("mmap failed");
    }
    auto *base = static_cast<uint8_t *>(map_);
    mprotect(base + body, page, PROT_NONE);
    data_ = base + body - size;
}

// The stored length includes the guard page, so one call releases both parts.
GuardedBuffer::~GuardedBuffer() { munmap(map_, map_len_); }

}  // namespace pngfx
