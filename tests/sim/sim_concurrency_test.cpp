// Many threads through the simulator at once, mixed with real file I/O.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "sim/control/kalo_sim.h"
#include "sim/control/kalo_sim_sys.h"
#include "tests/common/kalo_test.h"

namespace {

namespace sys = kalo_sim::sys;

class SimConcurrency : public kalo_test::KaloTest {};

constexpr int kThreads = 16;
constexpr int kRounds = 2000;
constexpr int kScripted = 1000;

TEST_F(SimConcurrency, ParallelRoundsKeepCountsAndDescriptorsExact) {
    // A share of the answers is scripted; exactly that many must show up.
    kalo_sim::script(sys::kNode, sys::kGetChipType, kScripted, 7, 0, kalo_sim::Mode::run_model);

    std::mutex open_mu;
    std::set<int> open_fds;
    std::atomic<int> failures{0};
    std::atomic<int> duplicates{0};
    std::atomic<int> scripted{0};
    std::atomic<int> file_errors{0};

    auto worker = [&](int id) {
        char path[64];
        std::snprintf(path, sizeof path, "/tmp/kalo_sim_conc_%d_%d", int(getpid()), id);
        for (int round = 0; round < kRounds; ++round) {
            char *real = realpath(sys::kNode, nullptr);
            if (real == nullptr) {
                failures.fetch_add(1);
                continue;
            }
            const int fd = open(real, O_RDWR);
            free(real);
            if (fd < 0) {
                failures.fetch_add(1);
                continue;
            }
            {
                std::lock_guard lock(open_mu);
                if (!open_fds.insert(fd).second) {
                    duplicates.fetch_add(1);
                }
            }
            uint32_t chip = 0;
            const int answer = ioctl(fd, sys::kGetChipType, &chip);
            if (answer == 7) {
                scripted.fetch_add(1);
            } else if (answer != 0) {
                failures.fetch_add(1);
            }
            if (chip != 2) {
                failures.fetch_add(1);
            }
            {
                std::lock_guard lock(open_mu);
                open_fds.erase(fd);
            }
            if (close(fd) != 0) {
                failures.fetch_add(1);
            }

            // Real I/O in between, through the same interposed calls.
            const int f = open(path, O_RDWR | O_CREAT | O_TRUNC, 0600);
            const uint32_t v = uint32_t(id * kRounds + round);
            uint32_t back = 0;
            if (f < 0 || kalo_sim::is_sim_fd(f) || pwrite(f, &v, sizeof v, 0) != sizeof v ||
                pread(f, &back, sizeof back, 0) != sizeof back || back != v) {
                file_errors.fetch_add(1);
            }
            if (f >= 0) {
                close(f);
            }
        }
        unlink(path);
    };

    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back(worker, i);
    }
    for (std::thread &t : threads) {
        t.join();
    }

    constexpr uint64_t total = uint64_t(kThreads) * kRounds;
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(duplicates.load(), 0);
    EXPECT_EQ(file_errors.load(), 0);
    EXPECT_EQ(scripted.load(), kScripted);
    const kalo_sim::NodeCounters k = kalo_sim::counters(sys::kNode);
    EXPECT_EQ(k.realpaths, total);
    EXPECT_EQ(k.opens, total);
    EXPECT_EQ(k.closes, total);
    EXPECT_EQ(k.ioctls, total);
    EXPECT_EQ(k.open_failures, 0u);

    const std::vector<kalo_sim::Entry> log = kalo_sim::log();
    EXPECT_EQ(log.size() + kalo_sim::log_dropped(), total);
    std::set<uint64_t> seqs;
    for (const kalo_sim::Entry &e : log) {
        seqs.insert(e.seq);
        EXPECT_EQ(e.after_as<uint32_t>(), 2u);
    }
    EXPECT_EQ(seqs.size(), log.size());
}

}  // namespace
