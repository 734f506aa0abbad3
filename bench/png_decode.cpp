// PNGD retrieval (send + get + software decode on a plain channel against the
// simulated driver) side by side with bare libpng decoding the same stream
// into the same buffer.
#include <benchmark/benchmark.h>
#include <png.h>

#include <cstring>
#include <vector>

#include "qo_pngd.h"
#include "qo_sys.h"
#include "sim/control/kalo_sim.h"
#include "tests/pngd/png_fixtures.h"

namespace {

struct Input {
    pngfx::Bytes png;
    uint32_t format;
    uint32_t ws;
    uint32_t hs;
    std::vector<uint8_t> out;
};

Input make_input(bool alpha) {
    Input in;
    in.png = pngfx::make_png({1920, 1080, alpha ? 6 : 2, 8, false, false, 7, true});
    in.format = alpha ? QO_PIXEL_FORMAT_RGBA8888 : QO_PIXEL_FORMAT_RGB888;
    in.ws = 1920 * (alpha ? 4 : 3);
    in.hs = 1088;
    in.out.assign(size_t{in.ws} * in.hs, 0);
    return in;
}

Input &input(bool alpha) {
    static Input rgb = make_input(false);
    static Input rgba = make_input(true);
    return alpha ? rgba : rgb;
}

bool channel_ready() {
    static const bool ready = [] {
        kalo_sim::set_log_capacity(0);
        qo_pngd_chn_attr attr{};
        return QoMpiSysInit() == 0 && QoMpiPngdCreateChn(0, &attr) == 0;
    }();
    return ready;
}

void BM_PngdGetImage(benchmark::State &state, bool alpha) {
    Input &in = input(alpha);
    if (!channel_ready()) {
        state.SkipWithError("channel");
        return;
    }
    for (auto _ : state) {
        qo_img_stream st{};
        st.type = QO_PT_PNG;
        st.addr = reinterpret_cast<uintptr_t>(in.png.data());
        st.len = static_cast<uint32_t>(in.png.size());
        qo_pic_info pic{};
        pic.picture_address = reinterpret_cast<uintptr_t>(in.out.data());
        pic.picture_buf_size = static_cast<uint32_t>(in.out.size());
        pic.picture_format = in.format;
        if (QoMpiPngdSendStream(0, &st, &pic, 0) != 0) {
            state.SkipWithError("send");
            break;
        }
        qo_pic_info got{};
        qo_img_stream got_st{};
        if (QoMpiPngdGetImageData(0, &got, &got_st, 0) != 0) {
            state.SkipWithError("get");
            break;
        }
        benchmark::DoNotOptimize(in.out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.out.size()));
}

void BM_LibpngFinishRead(benchmark::State &state, bool alpha) {
    Input &in = input(alpha);
    for (auto _ : state) {
        png_image img;
        std::memset(&img, 0, sizeof(img));
        img.version = PNG_IMAGE_VERSION;
        if (png_image_begin_read_from_memory(&img, in.png.data(), in.png.size()) == 0) {
            state.SkipWithError("begin");
            break;
        }
        img.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
        if (png_image_finish_read(&img, nullptr, in.out.data(), static_cast<png_int_32>(in.ws),
                                  nullptr) == 0) {
            state.SkipWithError("finish");
            break;
        }
        benchmark::DoNotOptimize(in.out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.out.size()));
}

BENCHMARK_CAPTURE(BM_PngdGetImage, rgb, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LibpngFinishRead, rgb, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PngdGetImage, rgba, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LibpngFinishRead, rgba, true)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
