// The VDEC example end to end against the simulated drivers: every step
// succeeds, the image information and the frame are as announced, and the
// PNG it writes shows the card turned upright.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

std::string run(const std::string &cmd, int &status) {
    std::string out;
    FILE *p = popen(cmd.c_str(), "r");
    if (p == nullptr) {
        status = -1;
        return out;
    }
    char buf[512];
    while (std::fgets(buf, sizeof(buf), p) != nullptr) {
        out += buf;
    }
    status = pclose(p);
    return out;
}

struct Rgb {
    uint32_t w = 0, h = 0;
    std::vector<uint8_t> px;
};

Rgb read_png(const std::string &path) {
    Rgb img;
    png_image im{};
    im.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&im, path.c_str())) {
        return img;
    }
    im.format = PNG_FORMAT_RGB;
    img.w = im.width;
    img.h = im.height;
    img.px.resize(PNG_IMAGE_SIZE(im));
    if (!png_image_finish_read(&im, nullptr, img.px.data(), 0, nullptr)) {
        img.w = img.h = 0;
    }
    return img;
}

double mean_luma(const Rgb &img, uint32_t x0, uint32_t y0, uint32_t n) {
    double sum = 0;
    for (uint32_t y = y0; y < y0 + n; ++y) {
        for (uint32_t x = x0; x < x0 + n; ++x) {
            const uint8_t *p = &img.px[(static_cast<std::size_t>(y) * img.w + x) * 3];
            sum += 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
        }
    }
    return sum / (n * n);
}

TEST(VdecExample, DecodesTheCardUpright) {
    const auto dir = std::filesystem::temp_directory_path() / ("vdec_example_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    int status = 0;
    // A sanitizer runtime must come first in the preload list. A cross build
    // runs the example under its emulator, which hands the preload on.
    const std::string runner = KALO_EXAMPLE_RUNNER;
    const std::string launch =
        runner.empty() ? "rt=$(ldd '" KALO_VDEC_EXAMPLE "' | awk '/lib(a|t)san\\.so/{print $3; exit}') && "
                         "LD_PRELOAD=\"${rt:+$rt:}" KALO_SIM_LIB "\" '" KALO_VDEC_EXAMPLE "'"
                       : "LD_PRELOAD='" KALO_SIM_LIB "' " + runner + " '" KALO_VDEC_EXAMPLE "'";
    const std::string out = run("cd '" + dir.string() + "' && " + launch, status);
    EXPECT_EQ(status, 0) << out;
    for (const char *step : {"sys init", "create channel", "start receiving", "image info", "malloc",
                             "send stream", "get frame", "write png", "release frame", "query status",
                             "stop receiving", "destroy channel", "free", "sys exit"}) {
        EXPECT_NE(out.find(std::string(step) + ": 0x00000000\n"), std::string::npos) << step << "\n" << out;
    }
    EXPECT_NE(out.find("image: 480x640, strides 512/640, buffer 491520 bytes, sampling 2\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("output format: 2\n"), std::string::npos) << out;
    EXPECT_NE(out.find("frame: flag 0, 480x640, strides 512/640, format 2\n"), std::string::npos) << out;
    EXPECT_NE(out.find("decoded frames: 1\n"), std::string::npos) << out;

    const Rgb img = read_png((dir / "vdec_jpeg_example.png").string());
    ASSERT_EQ(img.w, 480u);
    ASSERT_EQ(img.h, 640u);
    // The source's top corners after a quarter turn clockwise.
    EXPECT_LT(mean_luma(img, 480 - 48, 0, 48), 40.0);
    EXPECT_GT(mean_luma(img, 480 - 48, 640 - 48, 48), 215.0);
    std::filesystem::remove_all(dir);
}

}  // namespace
