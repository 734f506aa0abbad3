// Cost of one crop-resize request against the simulated driver in benchmark
// mode (answers at once, logs nothing, keeps no task), next to the bare
// ioctl of the same record on the same descriptor.
#include <benchmark/benchmark.h>
#include <sys/ioctl.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "qo_sys.h"
#include "qo_vpc.h"
#include "sim/control/kalo_sim.h"
#include "sim/control/kalo_sim_vpc.h"

namespace {

constexpr uint32_t kThreads = 8;
const qo_pic_info kSrc{0x7f0000000000ull, 0xFFFFFFFFu, 1920, 1080, 1920, 1080, 1};

std::vector<qo_vpc_crop_resize_info> outputs(int n) {
    std::vector<qo_vpc_crop_resize_info> v(static_cast<std::size_t>(n));
    for (auto &e : v) {
        e.dest_pic_info = qo_pic_info{0x7f0000100000ull, 0xFFFFFFFFu, 320, 180, 320, 180, 1};
        e.crop_region = {0, 0, 640, 360};
        e.resize_info = {320, 180, 0};
    }
    return v;
}

// The record the library sends for n outputs, captured once with the log on.
std::vector<uint8_t> captured_record(int n) {
    auto v = outputs(n);
    uint32_t task_id = 0;
    kalo_sim::set_log_capacity(16);
    kalo_sim::clear_log();
    (void)QoMpiVpcCropResize(0, &kSrc, v.data(), static_cast<uint32_t>(n), &task_id, -1);
    const auto log = kalo_sim::log_for(kalo_sim::vpc::kNode, 0x7DF87604);
    kalo_sim::set_log_capacity(0);
    return log.empty() ? std::vector<uint8_t>() : log.back().before;
}

void BM_CropResize(benchmark::State &state) {
    const auto n = static_cast<int>(state.range(0));
    const auto chn = static_cast<uint32_t>(state.thread_index());
    auto v = outputs(n);
    uint32_t task_id = 0;
    for (auto _ : state) {
        if (QoMpiVpcCropResize(chn, &kSrc, v.data(), static_cast<uint32_t>(n), &task_id, -1) != 0) {
            state.SkipWithError("crop resize failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_BareIoctl(benchmark::State &state) {
    const auto n = static_cast<int>(state.range(0));
    std::vector<uint8_t> rec = captured_record(n);
    uint32_t task_id = 0;
    const auto tid = reinterpret_cast<uint64_t>(&task_id);
    std::memcpy(rec.data() + 8, &tid, sizeof(tid));
    std::vector<qo_vpc_crop_resize_info> v = outputs(n);  // the addresses the record points at
    for (std::size_t i = 0; i < v.size(); ++i) {
        const auto addr = reinterpret_cast<uint64_t>(&v[i]);
        std::memcpy(rec.data() + 0x20 + 8 * i, &addr, sizeof(addr));
    }
    const int fd = g_chn_contex[0].fd;
    for (auto _ : state) {
        if (ioctl(fd, 0x7DF87604, rec.data()) != 0) {
            state.SkipWithError("ioctl failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_CropResize)->Arg(1)->Arg(256);
BENCHMARK(BM_BareIoctl)->Arg(1)->Arg(256);
BENCHMARK(BM_CropResize)->Arg(1)->Threads(1)->Threads(kThreads)->UseRealTime();

// Keeps each run's time per iteration and rate for the summary.
class Summary : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &r : runs) {
            ns_[r.benchmark_name()] = r.GetAdjustedRealTime();
            const auto it = r.counters.find("items_per_second");
            if (it != r.counters.end()) {
                rate_[r.benchmark_name()] = it->second.value;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void print() const {
        auto ns = [this](const std::string &k) { return ns_.count(k) ? ns_.at(k) : 0.0; };
        auto rate = [this](const std::string &k) { return rate_.count(k) ? rate_.at(k) : 0.0; };
        const double one = ns("BM_CropResize/1") - ns("BM_BareIoctl/1");
        const double many = ns("BM_CropResize/256") - ns("BM_BareIoctl/256");
        std::printf("library cost, 1 output:    %.0f ns per call (goal < 2000)\n", one);
        std::printf("library cost, 256 outputs: %.0f ns per call, %.1f ns per output\n", many, many / 256);
        const double r1 = rate("BM_CropResize/1/real_time/threads:1");
        const double r8 = rate("BM_CropResize/1/real_time/threads:8");
        std::printf("8 threads on 8 channels:   %.2f x one thread (goal >= 6 on 8 cores)\n", r1 > 0 ? r8 / r1 : 0.0);
    }

private:
    std::map<std::string, double> ns_;
    std::map<std::string, double> rate_;
};

}  // namespace

int main(int argc, char **argv) {
    if (QoMpiSysInit() != 0) {
        std::fprintf(stderr, "system start failed\n");
        return 1;
    }
    const qo_vpc_chn_attr attr{};
    for (uint32_t chn = 0; chn < kThreads; ++chn) {
        if (QoMpiVpcCreateChn(chn, &attr) != 0) {
            std::fprintf(stderr, "channel %u could not be created\n", chn);
            return 1;
        }
    }
    kalo_sim::vpc::set_benchmark_mode(true);
    kalo_sim::set_log_capacity(0);
    benchmark::Initialize(&argc, argv);
    Summary summary;
    benchmark::RunSpecifiedBenchmarks(&summary);
    summary.print();
    benchmark::Shutdown();
    return 0;
}
