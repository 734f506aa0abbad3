// Writes the seed corpora of the two VDEC fuzz targets from the shared JPEG
// generator: every fixture stream behind a few choices of orientation,
// format, precision and buffer size, and the bare streams.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/jpegd/fixture/jpeg_fixture.h"

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <decode corpus dir> <image-info corpus dir>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path decode = argv[1];
    const std::filesystem::path info = argv[2];
    std::filesystem::create_directories(decode);
    std::filesystem::create_directories(info);
    const unsigned char choices[][4] = {{1, 9, 2, 0}, {6, 2, 1, 0}, {8, 1, 0, 1}, {3, 4, 2, 0}, {5, 5, 1, 2},
                                        {2, 7, 0, 3}, {7, 8, 3, 0}, {4, 0, 2, 4}, {6, 10, 2, 0}};
    int n = 0;
    int k = 0;
    for (const auto &[name, bytes] : kalo_test::jpeg::SeedCorpus()) {
        const unsigned char *c = choices[k++ % (sizeof(choices) / sizeof(choices[0]))];
        std::ofstream d(decode / (name + ".bin"), std::ios::binary);
        d.write(reinterpret_cast<const char *>(c), 4);
        d.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        std::ofstream i(info / (name + ".jpg"), std::ios::binary);
        i.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        ++n;
    }
    std::printf("%d seeds\n", n);
    return n >= 40 ? 0 : 1;
}
