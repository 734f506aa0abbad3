// Writes the seed corpus of fuzz_png_decode: PNGs of every colour type and
// bit depth from libpng's writer, each behind a few decode headers.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/pngd/png_fixtures.h"

namespace {

using pngfx::Bytes;
using pngfx::PngParams;

// Writes one PNG as three files, _h0 to _h2, which differ only in the 8 bytes the fuzz target
// strips off before decoding. The directory must already exist, otherwise fopen fails and the
// program exits with 1.
void write_seed(const std::string &dir, const std::string &name, const Bytes &png) {
    // Headers: open format with derived strides, format 12 derived,
    // format 16 derived.
    const uint8_t headers[3][8] = {
        {0, 0, 0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0, 0, 0}, {2, 0, 0, 0, 0, 0, 0, 0}};
    for (int i = 0; i < 3; ++i) {
        const std::string path = dir + "/" + name + "_h" + std::to_string(i);
        FILE *f = std::fopen(path.c_str(), "wb");
        if (f == nullptr) {
            std::perror(path.c_str());
            std::exit(1);
        }
        std::fwrite(headers[i], 1, 8, f);
        std::fwrite(png.data(), 1, png.size(), f);
        std::fclose(f);
    }
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <dir>\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    // Colour types with the bit depths PNG allows for each; palette images, type 3, stop at 8
    // bits. With interlacing and transparency the loops produce 52 PNGs, hence 156 seeds.
    const std::vector<std::pair<int, std::vector<int>>> kinds = {
        {0, {1, 2, 4, 8, 16}}, {2, {8, 16}}, {3, {1, 2, 4, 8}}, {4, {8, 16}}, {6, {8, 16}}};
    uint32_t seed = 1;
    for (const auto &[ct, depths] : kinds) {
        for (int depth : depths) {
            for (bool inter : {false, true}) {
                // PNG forbids a tRNS chunk for types 4 and 6, which already carry an alpha
                // channel.
                const bool trns_ok = ct == 0 || ct == 2 || ct == 3;
                for (bool trns : {false, true}) {
                    if (trns && !trns_ok) {
                        continue;
                    }
                    // At 33 pixels a 1-bit row takes 5 bytes, the last holding a single pixel, so
                    // rows with partly filled bytes are covered. The seed advances only for
                    // combinations that are written.
                    const PngParams s{33, 37, ct, depth, inter, trns, seed++};
                    write_seed(dir, pngfx::describe(s), pngfx::make_png(s));
                }
            }
        }
    }
    // The damaged variants below all start from this intact 8-bit RGB image.
    const Bytes good = pngfx::make_png({40, 32, 2, 8});
    write_seed(dir, "truncated_half", pngfx::truncate(good, good.size() / 2));
    // The signature takes 8 bytes and the IHDR chunk 25, so a cut at 33 leaves a complete header
    // with no image data.
    write_seed(dir, "truncated_33", pngfx::truncate(good, 33));
    write_seed(dir, "no_iend", pngfx::without_iend(good));
    write_seed(dir, "broken_crc", pngfx::break_idat_crc(good));
    write_seed(dir, "chunk_before_ihdr", pngfx::chunk_before_ihdr(good));
    write_seed(dir, "wide_4097", pngfx::make_png({4097, 32, 2, 8}));
    // At four bytes per pixel, 1048576 x 1024 comes to 2^32 bytes, one more than 32 bits can hold.
    write_seed(dir, "bare_ihdr_huge", pngfx::bare_ihdr(1048576, 1024, 8, 6));
    return 0;
}
