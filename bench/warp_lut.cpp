// The warp table builders on a 1920 x 1080 destination (chip type 2), next
// to the floors of their output (memset and memcpy of the 12,441,600-byte
// table) and, when OpenCV is found, next to its one-thread warps of a
// 1920 x 1080 8-bit picture with the same matrices and interpolation, and its
// conversion of float maps to fixed-point maps. The table buffer is 128-byte
// aligned, pre-faulted and reused. Each case keeps its best time; the last
// lines give the ratios and their goals.
//
// Every case checks what its timed calls left behind: the floors their bytes,
// each table its hash against the bytes of the scalar kernels, and each
// OpenCV call its picture (or maps) against the same warp read through the
// library's table, so both sides did the same work.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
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

// FNV-1a over the table's 64-bit words.
uint64_t table_hash(const uint8_t *table) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (std::size_t i = 0; i < kTableBytes; i += 8) {
        uint64_t v;
        std::memcpy(&v, table + i, 8);
        h = (h ^ v) * 0x100000001b3ull;
    }
    return h;
}

// The tables of the scalar kernels (a build with -DKALO_WARP_SCALAR=ON); the
// vector kernels must give the same bytes.
const std::map<std::string, uint64_t> kTableHashes = {
    {"affine bilinear", 0x1532c21769106eaaull},
    {"affine nearest", 0x035911799f7e1125ull},
    {"perspective bilinear", 0x16597fd07a6e65b4ull},
    {"perspective nearest", 0xfadca8326cd657f6ull},
    {"remap", 0x83635acae35cc596ull},
};

// Point A of table entry (t, c): destination pixel (c, t) on chip type 2.
struct SourcePoint {
    uint32_t x, y, fx, fy;
    bool valid;
};

SourcePoint point_a(const uint8_t *table, uint32_t t, uint32_t c) {
    const std::size_t stride = (12ull * kW + 127) / 128 * 128;
    uint32_t w[3];
    std::memcpy(w, table + t * stride + 12ull * c, 12);
    return {(w[0] >> 8) & 0x3FFF, (w[0] >> 30) | ((w[1] & 0xFFF) << 2), w[0] & 0xFF,
            (w[0] >> 22) & 0xFF, ((w[2] >> 30) & 1) != 0};
}

// A case whose timed calls left wrong output reports the error and no time.
void output_wrong(benchmark::State &state, const std::string &name, const char *msg) {
    state.SkipWithError(msg);
    g_best_ms.erase(name);
}

// The table left by the timed calls of `name` against the scalar bytes.
bool table_matches(benchmark::State &state, const std::string &name) {
    const uint64_t got = table_hash(buffers().table);
    const uint64_t want = kTableHashes.at(name);
    if (got != want) {
        char msg[96];
        std::snprintf(msg, sizeof msg, "%s: table hash %016llx, scalar kernels give %016llx",
                      name.c_str(), static_cast<unsigned long long>(got),
                      static_cast<unsigned long long>(want));
        state.SkipWithError(msg);
        return false;
    }
    return true;
}

// Runs body once per iteration and keeps the best time under `name`; false
// when a call failed.
template <class F>
bool timed(benchmark::State &state, const std::string &name, F &&body) {
    double best = 1e30;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (!body()) {
            state.SkipWithError("call failed");
            return false;
        }
        benchmark::ClobberMemory();
        const auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    auto &slot = g_best_ms[name];
    slot = slot == 0 ? best : std::min(slot, best);
    state.counters["best_ms"] = best;
    return true;
}

void BM_Memset(benchmark::State &state) {
    int value = 0;
    const bool ok = timed(state, "memset", [&] {
        value = (value + 1) & 0xFF;
        std::memset(buffers().table, value, kTableBytes);
        return true;
    });
    const uint8_t *t = buffers().table;
    if (ok && std::find_if(t, t + kTableBytes, [&](uint8_t b) { return b != value; }) !=
                  t + kTableBytes) {
        output_wrong(state, "memset", "memset left other bytes");
    }
}

void BM_Memcpy(benchmark::State &state) {
    const bool ok = timed(state, "memcpy", [] {
        std::memcpy(buffers().table, buffers().copy_src, kTableBytes);
        return true;
    });
    if (ok && std::memcmp(buffers().table, buffers().copy_src, kTableBytes) != 0) {
        output_wrong(state, "memcpy", "memcpy left other bytes");
    }
}

const char *interp_name(uint32_t interp) {
    return interp == 0 ? "bilinear" : "nearest";
}

bool build_affine(uint32_t interp) {
    const qo_warp_point_info p = points(kAffineSrc, kAffineDst, 3);
    qo_remap_lut l = lut();
    return QoMpiVpcGetAffineLut(&p, interp, &l) == 0;
}

bool build_perspective(uint32_t interp) {
    const qo_warp_point_info p = points(kPerspSrc, kPerspDst, 4);
    qo_remap_lut l = lut();
    return QoMpiVpcGetPerspectiveLut(&p, interp, &l) == 0;
}

bool build_remap() {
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
    return QoMpiVpcGetRemapLut(&m, &l) == 0;
}

void BM_Affine(benchmark::State &state) {
    const auto interp = static_cast<uint32_t>(state.range(0));
    const std::string name = std::string("affine ") + interp_name(interp);
    if (timed(state, name, [&] { return build_affine(interp); }) && !table_matches(state, name)) {
        g_best_ms.erase(name);
    }
}

void BM_Perspective(benchmark::State &state) {
    const auto interp = static_cast<uint32_t>(state.range(0));
    const std::string name = std::string("perspective ") + interp_name(interp);
    if (timed(state, name, [&] { return build_perspective(interp); }) &&
        !table_matches(state, name)) {
        g_best_ms.erase(name);
    }
}

void BM_Remap(benchmark::State &state) {
    if (timed(state, "remap", build_remap) && !table_matches(state, "remap")) {
        g_best_ms.erase("remap");
    }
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

// The picture left by a timed OpenCV warp against the source read through
// the library's table of the same warp (rebuilt here, untimed, and checked):
// among the destination pixels of the table's A points whose source square
// lies inside the picture, nearest must match exactly and bilinear within 1
// (8-bit against 15-bit weights) for 99% of them.
bool warp_agrees(benchmark::State &state, const std::string &table_name, bool built,
                 const cv::Mat &src, const cv::Mat &dst, bool nearest) {
    if (!built) {
        state.SkipWithError("table build failed");
        return false;
    }
    if (!table_matches(state, table_name)) {
        return false;
    }
    uint64_t compared = 0, agreed = 0;
    for (uint32_t t = 0; t < kH / 2; ++t) {
        for (uint32_t c = 0; c < kW; ++c) {
            const SourcePoint p = point_a(buffers().table, t, c);
            if (!p.valid || p.x + 1 >= kW || p.y + 1 >= kH) {
                continue;
            }
            int want = src.at<uint8_t>(p.y, p.x);
            if (!nearest) {
                const int s00 = src.at<uint8_t>(p.y, p.x), s01 = src.at<uint8_t>(p.y, p.x + 1);
                const int s10 = src.at<uint8_t>(p.y + 1, p.x),
                          s11 = src.at<uint8_t>(p.y + 1, p.x + 1);
                const int fx = static_cast<int>(p.fx), fy = static_cast<int>(p.fy);
                want = ((256 - fx) * (256 - fy) * s00 + fx * (256 - fy) * s01 +
                        (256 - fx) * fy * s10 + fx * fy * s11 + 32768) >>
                       16;
            }
            const int got = dst.at<uint8_t>(t, c);
            ++compared;
            agreed += std::abs(got - want) <= (nearest ? 0 : 1);
        }
    }
    if (compared < 1ull * kW * kH / 4 || agreed < compared * 99 / 100) {
        char msg[96];
        std::snprintf(msg, sizeof msg, "OpenCV and the table agree on %llu of %llu pixels",
                      static_cast<unsigned long long>(agreed),
                      static_cast<unsigned long long>(compared));
        state.SkipWithError(msg);
        return false;
    }
    return true;
}

void BM_CvWarpAffine(benchmark::State &state) {
    const auto interp = static_cast<uint32_t>(state.range(0));
    cv::setNumThreads(1);
    const cv::Mat src = cv_picture();
    cv::Mat dst(kH, kW, CV_8UC1);
    const cv::Mat m = cv::getAffineTransform(cv_points(kAffineSrc, 3), cv_points(kAffineDst, 3));
    const std::string name = std::string("cv warpAffine ") + interp_name(interp);
    if (timed(state, name,
              [&] {
                  cv::warpAffine(src, dst, m, dst.size(), cv_interp(interp));
                  return true;
              }) &&
        !warp_agrees(state, std::string("affine ") + interp_name(interp), build_affine(interp), src,
                     dst, interp != 0)) {
        g_best_ms.erase(name);
    }
}

void BM_CvWarpPerspective(benchmark::State &state) {
    const auto interp = static_cast<uint32_t>(state.range(0));
    cv::setNumThreads(1);
    const cv::Mat src = cv_picture();
    cv::Mat dst(kH, kW, CV_8UC1);
    const cv::Mat m = cv::getPerspectiveTransform(cv_points(kPerspSrc, 4), cv_points(kPerspDst, 4));
    const std::string name = std::string("cv warpPerspective ") + interp_name(interp);
    if (timed(state, name,
              [&] {
                  cv::warpPerspective(src, dst, m, dst.size(), cv_interp(interp));
                  return true;
              }) &&
        !warp_agrees(state, std::string("perspective ") + interp_name(interp),
                     build_perspective(interp), src, dst, interp != 0)) {
        g_best_ms.erase(name);
    }
}

// The fixed-point maps left by the timed conversion against the library's
// remap table (rebuilt here, untimed, and checked): where the table's A
// point is valid, both give the source within 1/32 pixel for 99% of them.
void BM_CvConvertMaps(benchmark::State &state) {
    cv::setNumThreads(1);
    const cv::Mat mx(kH, kW, CV_32FC1, buffers().map_x.data());
    const cv::Mat my(kH, kW, CV_32FC1, buffers().map_y.data());
    cv::Mat m1, m2;
    if (!timed(state, "cv convertMaps", [&] {
            cv::convertMaps(mx, my, m1, m2, CV_16SC2, false);
            return true;
        })) {
        return;
    }
    if (!build_remap()) {
        output_wrong(state, "cv convertMaps", "table build failed");
        return;
    }
    if (!table_matches(state, "remap")) {
        g_best_ms.erase("cv convertMaps");
        return;
    }
    uint64_t compared = 0, agreed = 0;
    for (uint32_t t = 0; t < kH / 2; ++t) {
        for (uint32_t c = 0; c < kW; ++c) {
            const SourcePoint p = point_a(buffers().table, t, c);
            if (!p.valid) {
                continue;
            }
            const cv::Vec2s whole = m1.at<cv::Vec2s>(t, c);
            const uint16_t frac = m2.at<uint16_t>(t, c);
            const double cx = whole[0] + (frac & 31) / 32.0, cy = whole[1] + (frac >> 5) / 32.0;
            const double lx = p.x + p.fx / 256.0, ly = p.y + p.fy / 256.0;
            ++compared;
            agreed += std::abs(cx - lx) <= 1.0 / 32 + 1e-9 && std::abs(cy - ly) <= 1.0 / 32 + 1e-9;
        }
    }
    if (compared < 1ull * kW * kH / 4 || agreed < compared * 99 / 100) {
        char msg[96];
        std::snprintf(msg, sizeof msg, "OpenCV and the table agree on %llu of %llu points",
                      static_cast<unsigned long long>(agreed),
                      static_cast<unsigned long long>(compared));
        output_wrong(state, "cv convertMaps", msg);
    }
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
    // A ratio of a case without a time (it failed, or its output was wrong).
    auto print = [&](const std::string &label, const std::string &a, const std::string &b,
                     const char *goal) {
        const double r = ratio(a, b);
        if (r < 0) {
            std::printf("%s: n/a %s\n", label.c_str(), goal);
        } else {
            std::printf("%s: %.2f %s\n", label.c_str(), r, goal);
        }
    };
#if defined(KALO_BENCH_OPENCV)
    const bool cv = true;
#else
    const bool cv = false;
#endif
    if (cv) {
        print("remap / cv convertMaps", "remap", "cv convertMaps", "(reported)");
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
        char goal[32];
        std::snprintf(goal, sizeof goal, "(goal %.0f)", g.bound);
        print(g.label, g.lib, g.base, goal);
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
