// What every benchmark here shares: timing the library and its peer in turn
// inside one loop, and the closing goal lines "<case>: <value> (goal <bound>)"
// worked out from the medians over all repetitions of a run.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kalo_bench {

// Median of the values (0 for none).
inline double median(std::vector<double> v) {
    if (v.empty()) {
        return 0.0;
    }
    const auto mid = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
    std::nth_element(v.begin(), mid, v.end());
    if (v.size() % 2 != 0) {
        return *mid;
    }
    return (*mid + *std::max_element(v.begin(), mid)) / 2.0;
}

// Whether two semi-planar pictures agree on every pixel: rows of w bytes,
// h luma rows then chroma_rows chroma rows from hs * ws on. Padding is
// nobody's output and is not compared.
inline bool same_picture(const uint8_t *a, const uint8_t *b, uint32_t w, uint32_t h, uint32_t ws,
                         uint32_t hs, uint32_t chroma_rows) {
    for (uint32_t r = 0; r < h + chroma_rows; ++r) {
        const std::size_t off = std::size_t{r < h ? r : hs + (r - h)} * ws;
        if (std::memcmp(a + off, b + off, w) != 0) {
            return false;
        }
    }
    return true;
}

// Times the library and its peer once per iteration, in alternating order
// so that neither always runs on the caches the other left. The counters
// are per-iteration medians: lib_ms, peer_ms and ratio (of each iteration's
// two times), which a preempted iteration hardly moves.
class Alternating {
  public:
    template <class Lib, class Peer>
    void iteration(Lib &&lib, Peer &&peer) {
        const bool lib_first = (lib_ms_.size() % 2) == 0;
        double tl = 0;
        double tp = 0;
        if (lib_first) {
            tl = time(lib);
            tp = time(peer);
        } else {
            tp = time(peer);
            tl = time(lib);
        }
        lib_ms_.push_back(tl);
        peer_ms_.push_back(tp);
        ratio_.push_back(tl / tp);
    }
    // `suffix` tells apart the counters of a second peer in the same loop.
    void report(benchmark::State &state, const std::string &suffix = "") const {
        state.counters["lib_ms" + suffix] = median(lib_ms_);
        state.counters["peer_ms" + suffix] = median(peer_ms_);
        state.counters["ratio" + suffix] = median(ratio_);
    }

  private:
    template <class F>
    static double time(F &f) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        benchmark::ClobberMemory();
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
            .count();
    }
    std::vector<double> lib_ms_;
    std::vector<double> peer_ms_;
    std::vector<double> ratio_;
};

// The runs as the console shows them, kept for the goal lines. A value is
// the median over the repetitions of a run (or the run's own median line
// when only aggregates are reported).
class Results : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &r : runs) {
            if (r.error_occurred) {
                continue;
            }
            const bool aggregate = r.run_type == Run::RT_Aggregate;
            if (aggregate && r.aggregate_name != "median") {
                continue;
            }
            Kept &k = (aggregate ? medians_ : runs_)[r.run_name.str()];
            k.time_ns.push_back(r.GetAdjustedRealTime() * unit_ns(r.time_unit));
            k.cpu_ns.push_back(r.GetAdjustedCPUTime() * unit_ns(r.time_unit));
            for (const auto &[name, c] : r.counters) {
                k.counters[name].push_back(c.value);
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // Real time per iteration in nanoseconds.
    std::optional<double> time_ns(const std::string &run) const {
        const Kept *k = find(run);
        return k ? std::optional<double>(median(k->time_ns)) : std::nullopt;
    }
    // CPU time per iteration in nanoseconds (of one thread, for threaded runs).
    std::optional<double> cpu_ns(const std::string &run) const {
        const Kept *k = find(run);
        return k ? std::optional<double>(median(k->cpu_ns)) : std::nullopt;
    }
    std::optional<double> counter(const std::string &run, const std::string &name) const {
        const Kept *k = find(run);
        if (k == nullptr || k->counters.count(name) == 0) {
            return std::nullopt;
        }
        return median(k->counters.at(name));
    }

  private:
    struct Kept {
        std::vector<double> time_ns;
        std::vector<double> cpu_ns;
        std::map<std::string, std::vector<double>> counters;
    };
    static double unit_ns(benchmark::TimeUnit u) {
        switch (u) {
            case benchmark::kSecond:
                return 1e9;
            case benchmark::kMillisecond:
                return 1e6;
            case benchmark::kMicrosecond:
                return 1e3;
            default:
                return 1.0;
        }
    }
    const Kept *find(const std::string &run) const {
        if (auto it = runs_.find(run); it != runs_.end()) {
            return &it->second;
        }
        auto it = medians_.find(run);
        return it != medians_.end() ? &it->second : nullptr;
    }
    std::map<std::string, Kept> runs_;
    std::map<std::string, Kept> medians_;
};

// One closing line: the case, how its value is worked out from the runs,
// the bound as printed (empty: a figure reported without a goal), and the
// value's format.
struct Goal {
    std::string name;
    std::function<std::optional<double>(const Results &)> value;
    std::string bound;
    const char *format = "%.3f";
};

// A goal on a median ratio counter of one run.
inline Goal ratio_goal(std::string name, std::string run, std::string bound,
                       std::string counter = "ratio") {
    return Goal{std::move(name),
                [run, counter](const Results &r) { return r.counter(run, counter); },
                std::move(bound)};
}

// Runs the benchmarks the command line selects and prints, last, one line
// per goal ("n/a" for a goal whose runs were filtered out or failed).
inline int run(int argc, char **argv, const std::vector<Goal> &goals) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    Results results;
    benchmark::RunSpecifiedBenchmarks(&results);
    benchmark::Shutdown();
    std::fflush(stdout);
    for (const Goal &g : goals) {
        const std::optional<double> v = g.value(results);
        char text[64] = "n/a";
        if (v) {
            std::snprintf(text, sizeof text, g.format, *v);
        }
        if (g.bound.empty()) {
            std::printf("%s: %s (reported)\n", g.name.c_str(), text);
        } else {
            std::printf("%s: %s (goal %s)\n", g.name.c_str(), text, g.bound.c_str());
        }
    }
    return 0;
}

}  // namespace kalo_bench
