// The warp table builders on a 1920 x 1080 destination (chip type 2), next
// to the floors of their output (memset and memcpy of the 12,441,600-byte
// table) and, when OpenCV is found, next to its one-thread warps of a
// 1920 x 1080 8-bit picture with the same matrices and interpolation, and its
// conversion of float maps to fixed-point maps. The table buffer is 128-byte
// aligned, pre-faulted and reused. Each case keeps its best time; the last
// lines give the ratios and their goals.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "qo_sys.h"
#include "qo_vpc_warp.h"
#include "sim/control/kalo_sim.h"
#include "sim/control/kalo_sim_sys.h"

#if defined(KALO_BENCH_OPENCV)
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

constexpr uint32_t kW = 1920;
constexpr uint32_t kH = 1080;
constexpr std::size_t kTableBytes = 12441600;

const qo_warp_point kAffineSrc[3] = {{0, 0}, {1919, 0}, {0, 1079}};
const qo_warp_point kAffineDst[3] = {{20, 30}, {1880, 60}, {40, 1050}};
const qo_warp_point kPerspSrc[4] = {{0, 0}, {1919, 0}, {0, 1079}, {1919, 1079}};
const qo_warp_point kPerspDst[4] = {{20, 30}, {1880, 60}, {40, 1050}, {1900, 1000}};

std::map<std::string, double> g_best_ms;

struct Buffers {
    uint8_t *table = nullptr;
    uint8_t *copy_src = nullptr;
    std::vector<float> map_x, map_y;

    Buffers() {
        table = static_cast<uint8_t *>(std::aligned_alloc(128, kTableBytes));
        copy_src = static_cast<uint8_t *>(std::aligned_alloc(128, kTableBytes));
        std::memset(table, 1, kTableBytes);
        std::memset(copy_src, 2, kTableBytes);
        // A barrel distortion about the centre.
        map_x.resize(kW * kH);
        map_y.resize(kW * kH);
        const float cx = kW / 2.0f, cy = kH / 2.0f, k = 0.3f / (cx * cx);
        for (uint32_t y = 0; y < kH; ++y) {
            for (uint32_t x = 0; x < kW; ++x) {
                const float dx = static_cast<float>(x) - cx, dy = static_cast<float>(y) - cy;
                const float f = 1.0f + k * (dx * dx + dy * dy);
                map_x[y * kW + x] = cx + dx * f;
                map_y[y * kW + x] = cy + dy * f;
            }
        }
    }
    ~Buffers() {
        std::free(table);
        std::free(copy_src);
    }
};

Buffers &buffers() {
    static Buffers b;
    return b;
}

qo_remap_lut lut() {
    qo_remap_lut l{};
    l.src_pic_width = kW;
    l.src_pic_height = kH;
    l.dest_pic_width = kW;
    l.dest_pic_height = kH;
    l.lut = reinterpret_cast<uint64_t>(buffers().table);
    l.lut_size = kTableBytes;
    return l;
}

qo_warp_point_info points(const qo_warp_point *src, const qo_warp_point *dst, uint32_t n) {
    qo_warp_point_info p{};
    std::copy(src, src + n, p.src_point);
    std::copy(dst, dst + n, p.dest_point);
    p.src_point_count = p.dest_point_count = n;
    return p;
}

// Runs body once per iteration and keeps the best time under `name`.
template <class F>
void timed(benchmark::State &state, const std::string &name, F &&body) {
    double best = 1e30;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (!body()) {
            state.SkipWithError("call failed");
            return;
        }
        benchmark::ClobberMemory();
        const auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    auto &slot = g_best_ms[name];
    slot = slot == 0 ? best : std::min(slot, best);
    state.counters["best_ms"] = best;
}

void BM_Memset(benchmark::State &state) {
    timed(state, "memset", [] {
        std::memset(buffers().table, static_cast<int>(std::rand() & 0xFF), kTableBytes);
        return true;
    });
}

void BM_Memcpy(benchmark::State &state) {
    timed(state, "memcpy", [] {
        std::memcpy(buffers().table, buffers().copy_src, kTableBytes);
        return true;
    });
}

const char *interp_name(uint32_t interp) {
    return interp == 0 ? "bilinear" : "nearest";
}

void BM_Affine(benchmark::State &state) {
    const auto interp = static_cast<uint32_t>(state.range(0));
    const qo_warp_point_info p = points(kAffineSrc, kAffineDst, 3);
    qo_remap_lut l = lut();
    timed(state, std::string("affine ") + interp_name(interp),
          [&] { return QoMpiVpcGetAffineLut(&p, interp, &l) == 0; });
}

void BM_Perspective(benchmark::State &state) {
    const auto interp = static_cast<uint32_t>(state.range(0));
    const qo_warp_point_info p = points(kPerspSrc, kPerspDst, 4);
    qo_remap_lut l = lut();
    timed(state, std::string("perspective ") + interp_name(interp),
          [&] { return QoMpiVpcGetPerspectiveLut(&p, interp, &l) == 0; });
}

void BM_Remap(benchmark::State &state) {
    qo_remap_lut l = lut();
    const warp_map_para m{reinterpret_cast<uint64_t>(buffers().map_x.data()),
                          reinterpret_cast<uint64_t>(buffers().map_y.data()),
                          kW * kH * 4,
                          kW,
                          kH,
                          kW,
                          kH,
                          {},
                          0};
    timed(state, "remap", [&] { return QoMpiVpcGetRemapLut(&m, &l) == 0; });
}

#if defined(KALO_BENCH_OPENCV)
std::vector<cv::Point2f> cv_points(const qo_warp_point *p, int n) {
    std::vector<cv::Point2f> v;
    for (int i = 0; i < n; ++i) {
        v.emplace_back(p[i].x, p[i].y);
    }
    return v;
}

cv::Mat cv_picture() {
    cv::Mat m(kH, kW, CV_8UC1);
    cv::randu(m, 0, 255);
    return m;
}

int cv_interp(uint32_t interp) {
    return interp == 0 ? cv::INTER_LINEAR : cv::INTER_NEAREST;
}

void BM_CvWarpAffine(benchmark::State &state) {
    const auto interp = static_cast<uint32_t>(state.range(0));
    cv::setNumThreads(1);
    const cv::Mat src = cv_picture();
    cv::Mat dst(kH, kW, CV_8UC1);
    const cv::Mat m = cv::getAffineTransform(cv_points(kAffineSrc, 3), cv_points(kAffineDst, 3));
    timed(state, std::string("cv warpAffine ") + interp_name(interp), [&] {
        cv::warpAffine(src, dst, m, dst.size(), cv_interp(interp));
        return true;
    });
}

void BM_CvWarpPerspective(benchmark::State &state) {
    const auto interp = static_cast<uint32_t>(state.range(0));
    cv::setNumThreads(1);
    const cv::Mat src = cv_picture();
    cv::Mat dst(kH, kW, CV_8UC1);
    const cv::Mat m = cv::getPerspectiveTransform(cv_points(kPerspSrc, 4), cv_points(kPerspDst, 4));
    timed(state, std::string("cv warpPerspective ") + interp_name(interp), [&] {
        cv::warpPerspective(src, dst, m, dst.size(), cv_interp(interp));
        return true;
    });
}

void BM_CvConvertMaps(benchmark::State &state) {
    cv::setNumThreads(1);
    const cv::Mat mx(kH, kW, CV_32FC1, buffers().map_x.data());
    const cv::Mat my(kH, kW, CV_32FC1, buffers().map_y.data());
    cv::Mat m1, m2;
    timed(state, "cv convertMaps", [&] {
        cv::convertMaps(mx, my, m1, m2, CV_16SC2, false);
        return true;
    });
}
#endif

void report() {
    auto ratio = [](const std::string &a, const std::string &b) {
        const auto ia = g_best_ms.find(a), ib = g_best_ms.find(b);
        return ia == g_best_ms.end() || ib == g_best_ms.end() || ib->second == 0
                   ? -1.0
                   : ia->second / ib->second;
    };
    std::printf("\nbest times (ms):\n");
    for (const auto &[name, ms] : g_best_ms) {
        std::printf("  %-26s %8.3f\n", name.c_str(), ms);
    }
    const bool cv = g_best_ms.count("cv convertMaps") != 0;
    if (cv) {
        std::printf("remap / cv convertMaps: %.2f\n", ratio("remap", "cv convertMaps"));
    }
    struct Goal {
        std::string lib, base, label;
        double bound;
    };
    std::vector<Goal> goals;
    for (const char *i : {"bilinear", "nearest"}) {
        goals.push_back(
            {std::string("affine ") + i, "memcpy", std::string("affine ") + i + " / memcpy", 4});
    }
    for (const char *i : {"bilinear", "nearest"}) {
        goals.push_back({std::string("perspective ") + i, "memcpy",
                         std::string("perspective ") + i + " / memcpy", 5});
    }
    goals.push_back({"remap", "memcpy", "remap / memcpy", 3});
    if (cv) {
        for (const char *i : {"bilinear", "nearest"}) {
            goals.push_back({std::string("affine ") + i, std::string("cv warpAffine ") + i,
                             std::string("affine ") + i + " / cv warpAffine", 1});
            goals.push_back({std::string("perspective ") + i,
                             std::string("cv warpPerspective ") + i,
                             std::string("perspective ") + i + " / cv warpPerspective", 1});
        }
    }
    for (const Goal &g : goals) {
        std::printf("%s: %.2f (goal %.0f)\n", g.label.c_str(), ratio(g.lib, g.base), g.bound);
    }
}

}  // namespace

BENCHMARK(BM_Memset)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Affine)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Perspective)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Remap)->Unit(benchmark::kMillisecond);
#if defined(KALO_BENCH_OPENCV)
BENCHMARK(BM_CvWarpAffine)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CvWarpPerspective)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CvConvertMaps)->Unit(benchmark::kMillisecond);
#endif

int main(int argc, char **argv) {
    kalo_sim::set_log_capacity(0);
    kalo_sim::sys::set_chip_type(2);
    if (QoMpiSysInit() != 0) {
        std::fprintf(stderr, "system start failed\n");
        return 1;
    }
    buffers();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    report();
    return 0;
}
