// The PNGD example end to end against the preloaded simulated drivers: the
// PAM it writes equals the reference decode.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/pngd/png_fixtures.h"

namespace {

// A sanitizer runtime has to come first in the preload list; this test is
// built with the same flags as the example, so it maps the same one.
std::string sanitizer_runtime() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        const size_t at = line.find('/');
        if (at != std::string::npos && (line.find("libasan.so") != std::string::npos ||
                                        line.find("libtsan.so") != std::string::npos)) {
            return line.substr(at);
        }
    }
    return "";
}

TEST(PngdExample, DecodesAFileIntoAPam) {
    const pngfx::Bytes png = pngfx::make_png({100, 50, 6, 8, false, false, 42});
    const std::string dir = ::testing::TempDir();
    const std::string in = dir + "pngd_example_" + std::to_string(getpid()) + ".png";
    const std::string out = dir + "pngd_example_" + std::to_string(getpid()) + ".pam";
    {
        std::ofstream f(in, std::ios::binary);
        f.write(reinterpret_cast<const char *>(png.data()), static_cast<std::streamsize>(png.size()));
    }
    std::string preload = sanitizer_runtime();
    preload += (preload.empty() ? "" : ":") + std::string(KALO_SIM_LIB);
    // Under an emulator the preload passes through it to the example.
    const std::string runner = KALO_EXAMPLE_RUNNER;
    const std::string cmd = "LD_PRELOAD='" + preload + "' " + runner + (runner.empty() ? "" : " ") +
                            "'" + PNGD_EXAMPLE + "' '" + in + "' '" + out + "' > /dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;

    std::ifstream f(out, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    const std::string pam = ss.str();
    const std::string header =
        "P7\nWIDTH 100\nHEIGHT 50\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    ASSERT_EQ(pam.substr(0, header.size()), header);
    const pngfx::Bytes ref = pngfx::oracle_rgba(png);
    ASSERT_EQ(pam.size() - header.size(), ref.size());
    EXPECT_EQ(0, std::memcmp(pam.data() + header.size(), ref.data(), ref.size()));
    std::remove(in.c_str());
    std::remove(out.c_str());
}

}  // namespace
