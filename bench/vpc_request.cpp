// Cost of one crop-resize request next to the bare ioctl of the same record
// on the same descriptor, and how the request path scales over threads that
// each use their own channel. The simulated driver runs in benchmark mode:
// it checks the request and its size, writes the task id and answers at
// once, logging, counting and keeping nothing, so what is left is the
// library's own path.
#include <sys/ioctl.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "bench/bench_goals.h"
#include "qo_sys.h"
#include "qo_vpc.h"
#include "sim/control/kalo_sim.h"
#include "sim/control/kalo_sim_vpc.h"

namespace {

constexpr int kThreads = 8;
constexpr uint32_t kApart = 16;  // channel spacing of the "apart" runs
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

// The record the library sends for n outputs on `chn`, captured once with
// the log on, pointed at this caller's task id and outputs.
std::vector<uint8_t> captured_record(uint32_t chn, std::vector<qo_vpc_crop_resize_info> &v,
                                     uint32_t *task_id) {
    kalo_sim::set_benchmark_requests(false);
    kalo_sim::set_log_capacity(16);
    kalo_sim::clear_log();
    (void)QoMpiVpcCropResize(chn, &kSrc, v.data(), static_cast<uint32_t>(v.size()), task_id, -1);
    const auto log = kalo_sim::log_for(kalo_sim::vpc::kNode, VPC_IOC_CROP_RESIZE);
    kalo_sim::set_log_capacity(0);
    kalo_sim::set_benchmark_requests(true);
    return log.empty() ? std::vector<uint8_t>() : log.back().before;
}

uint32_t channel_of(const benchmark::State &state) {
    return static_cast<uint32_t>(state.thread_index()) * static_cast<uint32_t>(state.range(1));
}

// The driver numbers the tasks of a channel one after the other, so the
// task id the last timed call got tells whether every timed call was a
// request the driver took: `before` is the id of the request made just
// before the loop.
void check_task_ids(benchmark::State &state, uint32_t before, uint32_t last) {
    if (last != before + static_cast<uint32_t>(state.iterations())) {
        state.SkipWithError("task ids do not count the timed requests");
    }
}

// range(0): outputs; range(1): channel spacing between threads.
void BM_CropResize(benchmark::State &state) {
    const uint32_t chn = channel_of(state);
    auto v = outputs(static_cast<int>(state.range(0)));
    uint32_t task_id = 0;
    // Every thread enters the loop, which runs no iteration once an error
    // is set: the threads start it together.
    bool return_code_ok = QoMpiVpcCropResize(chn, &kSrc, v.data(), static_cast<uint32_t>(v.size()),
                                             &task_id, -1) == 0;
    if (!return_code_ok) {
        state.SkipWithError("crop resize failed");
    }
    const uint32_t before = task_id;
    for (auto _ : state) {
        if (QoMpiVpcCropResize(chn, &kSrc, v.data(), static_cast<uint32_t>(v.size()), &task_id,
                               -1) != 0) {
            state.SkipWithError("crop resize failed");
            return_code_ok = false;
            break;
        }
    }
    if (return_code_ok) {
        check_task_ids(state, before, task_id);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_BareIoctl(benchmark::State &state) {
    const uint32_t chn = channel_of(state);
    auto v = outputs(static_cast<int>(state.range(0)));
    uint32_t task_id = 0;
    std::vector<uint8_t> rec;
    {
        // One thread at a time: the log is shared. No thread enters its
        // loop before every thread is done here.
        static std::mutex mu;
        std::lock_guard lock(mu);
        rec = captured_record(chn, v, &task_id);
    }
    if (rec.empty()) {
        state.SkipWithError("no record captured");
        return;
    }
    const int fd = g_chn_contex[chn].fd;
    const uint32_t before = task_id;  // the capture's request
    bool return_code_ok = true;
    for (auto _ : state) {
        if (ioctl(fd, VPC_IOC_CROP_RESIZE, rec.data()) != 0) {
            state.SkipWithError("ioctl failed");
            return_code_ok = false;
            break;
        }
    }
    if (return_code_ok) {
        check_task_ids(state, before, task_id);
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_CropResize)->Args({1, 1})->Args({256, 1});
BENCHMARK(BM_BareIoctl)->Args({1, 1})->Args({256, 1});
BENCHMARK(BM_BareIoctl)->Args({1, 1})->Threads(1)->Threads(kThreads)->UseRealTime();
BENCHMARK(BM_CropResize)
    ->Args({1, 1})
    ->Args({1, kApart})
    ->Threads(1)
    ->Threads(kThreads)
    ->UseRealTime();

std::optional<double> cost_over_ioctl(const kalo_bench::Results &r, const char *outputs) {
    const auto lib = r.time_ns(std::string("BM_CropResize/") + outputs + "/1");
    const auto bare = r.time_ns(std::string("BM_BareIoctl/") + outputs + "/1");
    if (!lib || !bare) {
        return std::nullopt;
    }
    return *lib - *bare;
}

std::optional<double> scaling(const kalo_bench::Results &r, const std::string &run) {
    const auto one = r.counter(run + "/real_time/threads:1", "items_per_second");
    const auto many = r.counter(run + "/real_time/threads:8", "items_per_second");
    if (!one || !many || *one <= 0) {
        return std::nullopt;
    }
    return *many / *one;
}

bool create_channels() {
    const qo_vpc_chn_attr attr{};
    for (uint32_t t = 0; t < kThreads; ++t) {
        for (const uint32_t chn : {t, t * kApart}) {
            if (g_chn_contex[chn].fd < 0 && QoMpiVpcCreateChn(chn, &attr) != 0) {
                std::fprintf(stderr, "channel %u could not be created\n", chn);
                return false;
            }
        }
    }
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    if (QoMpiSysInit() != 0 || !create_channels()) {
        std::fprintf(stderr, "system start failed\n");
        return 1;
    }
    kalo_sim::vpc::set_benchmark_mode(true);
    kalo_sim::set_log_capacity(0);
    kalo_sim::set_benchmark_requests(true);
    using kalo_bench::Goal;
    const std::vector<Goal> goals = {
        {"library cost over the bare ioctl, 1 output (ns)",
         [](const kalo_bench::Results &r) { return cost_over_ioctl(r, "1"); }, "< 2000", "%.0f"},
        {"library cost over the bare ioctl, 256 outputs (ns)",
         [](const kalo_bench::Results &r) { return cost_over_ioctl(r, "256"); }, "", "%.0f"},
        {"bare ioctl, 8 threads on 8 channels over one thread",
         [](const kalo_bench::Results &r) { return scaling(r, "BM_BareIoctl/1/1"); }, "", "%.2f"},
        {"8 threads on 8 channels 16 apart over one thread",
         [](const kalo_bench::Results &r) {
             return scaling(r, "BM_CropResize/1/" + std::to_string(kApart));
         },
         "", "%.2f"},
        {"8 threads, time per call on adjacent channels over channels 16 apart",
         [](const kalo_bench::Results &r) -> std::optional<double> {
             const auto near = r.time_ns("BM_CropResize/1/1/real_time/threads:8");
             const auto apart =
                 r.time_ns("BM_CropResize/1/" + std::to_string(kApart) + "/real_time/threads:8");
             if (!near || !apart) {
                 return std::nullopt;
             }
             return *near / *apart;
         },
         "", "%.2f"},
        // Scheduling does not move this one: CPU time per call grows only
        // when the threads contend (for a lock or a cache line).
        {"8 threads on 8 adjacent channels, CPU time per call over one thread's",
         [](const kalo_bench::Results &r) -> std::optional<double> {
             const auto one = r.cpu_ns("BM_CropResize/1/1/real_time/threads:1");
             const auto many = r.cpu_ns("BM_CropResize/1/1/real_time/threads:8");
             if (!one || !many) {
                 return std::nullopt;
             }
             return *many / *one;
         },
         "", "%.2f"},
        {"8 threads on 8 adjacent channels over one thread",
         [](const kalo_bench::Results &r) { return scaling(r, "BM_CropResize/1/1"); },
         ">= 6 on 8 free cores", "%.2f"},
    };
    return kalo_bench::run(argc, argv, goals);
}
