// Replays every file of a directory through the fuzz target once.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

// Supplied by the fuzz target this program is linked with.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus dir>\n", argv[0]);
        return 2;
    }
    int n = 0;
    // Subdirectories are not descended into, and a missing directory throws, which ends the run
    // with a failure.
    for (const auto &entry : std::filesystem::directory_iterator(argv[1])) {
        std::ifstream f(entry.path(), std::ios::binary);
        std::vector<uint8_t> data((std::istreambuf_iterator<char>(f)),
                                  std::istreambuf_iterator<char>());
        LLVMFuzzerTestOneInput(data.data(), data.size());
        ++n;
    }
    std::printf("replayed %d inputs\n", n);
    // A wrong or nearly empty directory must not pass as a good replay: 39 inputs give exit code
    // 1, 40 give 0.
    return n >= 40 ? 0 : 1;
}
