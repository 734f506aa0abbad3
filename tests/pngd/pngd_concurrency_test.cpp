// PNGD under many threads: channel creation races, the zcl cleanup racing a
// plain create, concurrent retrieval of one queue, and concurrent decodes.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "pngd/pngd_ioctl.h"
#include "tests/pngd/png_fixtures.h"
#include "tests/pngd/pngd_test_util.h"

namespace {

using namespace pngd_test;
using pngfx::Bytes;
using pngfx::PngParams;
namespace sim_pngd = kalo_sim::pngd;

// Runs the channel calls, the job queue and the software decoder from many threads at once and
// checks the totals after the threads have been joined. Results go to per-thread slots, atomics or
// a vector under a mutex, so the checks themselves add no races. Channel tests compare the
// library's entries with the simulated driver's channels, while decode tests compare pixels with
// libpng's output. The request log is switched off in setup, and a test that counts requests must
// switch it back on first.
class PngdThreads : public PngdTest {
protected:
    void SetUp() override {
        PngdTest::SetUp();
        kalo_sim::set_log_capacity(0);  // keep the stress runs lean
    }
};

// Starts n threads, each with its own copy of f and its index, and returns only after all have
// finished. Callables may therefore capture the caller's locals by reference, and the caller can
// read the results without a lock.
template <class F>
void run_threads(int n, F f) {
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i) {
        threads.emplace_back(f, i);
    }
    for (auto &t : threads) {
        t.join();
    }
}

// Reads the states one after another, so the sum is a consistent snapshot only when no other
// thread is creating or destroying channels.
size_t created_entries() {
    size_t n = 0;
    for (uint32_t g = 0; g < QO_PNGD_MAX_CHN; ++g) {
        n += get_pngd_chn_manager(g)->state == CHN_STATE_CREATED;
    }
    return n;
}

TEST_F(PngdThreads, OneOfManyCreatesOfTheSameChannelWins) {
    // The fixture keeps no log, and this test counts create requests, so the capacity is restored
    // before the threads start.
    kalo_sim::set_log_capacity(kalo_sim::kDefaultLogCapacity);
    const qo_pngd_chn_attr attr = pattern_attr();
    std::vector<uint32_t> results(16);
    run_threads(16, [&](int i) { results[i] = QoMpiPngdCreateChn(9, &attr); });
    EXPECT_EQ(std::count(results.begin(), results.end(), 0u), 1);
    EXPECT_EQ(std::count(results.begin(), results.end(), QO_ERR_PNGD_EXIST), 15);
    // The 15 losers must be turned away by the library's entry. A second request here would mean
    // that two threads got past that check together.
    EXPECT_EQ(pngd_log(sim_pngd::kCreate).size(), 1u);
}

// 200 threads compete for 128 numbers, so 128 succeed and 200 - 128 = 72 hear that the device is
// full.
TEST_F(PngdThreads, ExtendedCreatesShareOutTheDevice) {
    const qo_pngd_chn_attr_ex ex{};
    std::vector<uint32_t> results(200);
    std::vector<uint32_t> chns(200, 0xFFFFFFFFu);
    run_threads(200, [&](int i) { results[i] = QoMpiPngdCreateChnEx(&chns[i], &ex); });
    std::set<uint32_t> got;
    int full = 0;
    for (int i = 0; i < 200; ++i) {
        if (results[i] == 0) {
            got.insert(chns[i]);
        } else {
            EXPECT_EQ(results[i], QO_ERR_PNGD_NOT_PERM);
            ++full;
        }
    }
    // A set drops duplicates, so 128 distinct values also prove that no number was handed to two
    // threads.
    EXPECT_EQ(got.size(), 128u);
    EXPECT_EQ(full, 72);
    EXPECT_EQ(sim_pngd::channels().size(), 128u);
}

TEST_F(PngdThreads, CreateDestroyChurnKeepsLibraryAndDriverInStep) {
    const qo_pngd_chn_attr attr = pattern_attr();
    run_threads(8, [&](int t) {
        for (int r = 0; r < 500; ++r) {
            const uint32_t chn = static_cast<uint32_t>((t + r) % 4);
            if ((r + t) % 2 == 0) {
                (void)QoMpiPngdCreateChn(chn, &attr);
            } else {
                (void)QoMpiPngdDestroyChn(chn);
            }
        }
    });
    // Equal totals alone could hide a mismatch, one channel missing and another left over, so the
    // loop below also looks up the entry of each channel the driver holds.
    EXPECT_EQ(sim_pngd::channels().size(), created_entries());
    for (const auto &c : sim_pngd::channels()) {
        EXPECT_EQ(get_pngd_chn_manager(c.create.chn)->state, CHN_STATE_CREATED);
    }
}

// A failing zcl registration cleans up its own channel only: a plain create
// of the same number on another thread always keeps what it made.
TEST_F(PngdThreads, ZclCleanupNeverReleasesAnotherThreadsChannel) {
    constexpr int kRounds = 20000;
    const qo_pngd_chn_attr attr = pattern_attr();
    // Thread A makes at most one registration per round, so twice the rounds is more than it can
    // use up and no registration succeeds by running out of scripted answers.
    kalo_sim::script(sim_pngd::kNode, sim_pngd::kSetZcl, 2 * kRounds,
                     static_cast<int>(QO_ERR_PNGD_ILLEGAL_PARAM));
    std::atomic<int> bad_destroys{0};
    std::atomic<int> b_creates{0};
    std::atomic<bool> a_done{false};
    std::thread a([&] {
        for (int r = 0; r < kRounds; ++r) {
            const uint32_t ret = QoMpiPngdCreateChnEx2(5, &attr, 0);
            // A may see just two results: its registration was refused, or B held the channel at
            // that moment. Success or any other code counts as an error.
            if (ret != QO_ERR_PNGD_ILLEGAL_PARAM && ret != QO_ERR_PNGD_EXIST) {
                ++bad_destroys;
            }
        }
        a_done.store(true);
    });
    // B keeps going for as long as A runs, and creates at least once.
    std::thread b([&] {
        for (int r = 0; r < kRounds || !a_done.load() || b_creates.load() == 0; ++r) {
            if (QoMpiPngdCreateChn(5, &attr) == 0) {
                ++b_creates;
                // B owns the channel from its create to this destroy. If A's cleanup had released
                // it in between, this call would fail, and that is how the race shows.
                if (QoMpiPngdDestroyChn(5) != 0) {
                    ++bad_destroys;
                }
            }
        }
    });
    a.join();
    b.join();
    EXPECT_EQ(bad_destroys.load(), 0);
    EXPECT_GT(b_creates.load(), 0);
    EXPECT_TRUE(sim_pngd::channels().empty());
    EXPECT_EQ(get_pngd_chn_manager(5)->state, CHN_STATE_FREE);
    // Rounds in which A found the channel occupied used no scripted answer, so the leftovers are
    // removed here.
    kalo_sim::clear_scripts();
}

TEST_F(PngdThreads, EveryQueuedJobIsDecodedExactlyOnce) {
    const qo_pngd_chn_attr attr = pattern_attr();
    ASSERT_EQ(QoMpiPngdCreateChn(0, &attr), 0u);
    constexpr int kJobs = 200;
    constexpr int kGetters = 4;
    std::vector<Bytes> pngs;
    std::vector<Bytes> refs;
    std::vector<PngParams> param_sets;
    std::vector<std::vector<uint8_t>> outs;
    for (int i = 0; i < kJobs; ++i) {
        // Sizes, colour types and interlacing vary with the index and each seed is different, so a
        // result delivered into the wrong buffer fails the pixel comparison.
        PngParams s{uint32_t(32 + i % 40), uint32_t(32 + i % 9), i % 2 ? 6 : 2, 8, i % 5 == 0, false,
               uint32_t(1000 + i)};
        param_sets.push_back(s);
        pngs.push_back(pngfx::make_png(s));
        refs.push_back(pngfx::oracle_rgba(pngs.back()));
        const uint32_t bpp = s.color_type == 6 ? 4 : 3;
        // Rows are sized for a width rounded up to 128 pixels and a height rounded up to 16. Job 0
        // is 32 x 32 RGB, which gives 128 * 3 * 32 = 12288 bytes.
        outs.emplace_back(size_t{align_up(s.width, 128) * bpp} * align_up(s.height, 16), 0);
    }
    std::mutex mu;
    std::vector<int> seen(kJobs, 0);
    std::atomic<int> failures{0};
    std::thread sender([&] {
        for (int i = 0; i < kJobs; ++i) {
            const qo_img_stream st = stream_of(pngs[i]);
            qo_pic_info pic{};
            pic.picture_address = reinterpret_cast<uintptr_t>(outs[i].data());
            pic.picture_buf_size = static_cast<uint32_t>(outs[i].size());
            pic.picture_format = QO_PIXEL_FORMAT_UNKNOWN;
            if (QoMpiPngdSendStream(0, &st, &pic, 0) != 0) {
                ++failures;
            }
        }
    });
    run_threads(kGetters, [&](int) {
        // Four getters take 50 results each, exactly the 200 jobs sent. They may start before the
        // first job is queued, and a get that returned without a picture would count as a failure.
        for (int n = 0; n < kJobs / kGetters; ++n) {
            qo_pic_info pic{};
            qo_img_stream st{};
            if (QoMpiPngdGetImageData(0, &pic, &st, -1) != 0) {
                ++failures;
                continue;
            }
            int job = -1;
            for (int i = 0; i < kJobs; ++i) {
                // Results reach the getters in no fixed order, so the output address is what ties
                // a picture to its job.
                if (reinterpret_cast<uintptr_t>(outs[i].data()) == pic.picture_address) {
                    job = i;
                }
            }
            if (job < 0) {
                ++failures;
                continue;
            }
            {
                std::lock_guard lock(mu);
                ++seen[job];
            }
            const uint32_t bpp = pic.picture_format == 16 ? 4 : 3;
            for (uint32_t y = 0; y < pic.picture_height; ++y) {
                for (uint32_t x = 0; x < pic.picture_width * bpp; ++x) {
                    const uint8_t got = outs[job][size_t{y} * pic.picture_width_stride + x];
                    // x counts bytes, not pixels: with 3 bytes per pixel, x = 7 is pixel 2,
                    // channel 1. The reference holds 4 bytes per pixel in either case, so its
                    // alpha is simply not compared for RGB.
                    if (got != pngfx::oracle_px(refs[job], param_sets[job].width, x / bpp, y)[x % bpp]) {
                        ++failures;
                        // Ends the outer loop along with the break, so a bad picture adds one
                        // failure and not one per row.
                        y = pic.picture_height;
                        break;
                    }
                }
            }
        }
    });
    sender.join();
    EXPECT_EQ(failures.load(), 0);
    // Every job must have been seen exactly once; a job delivered twice would leave two entries
    // different from 1.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), kJobs);
}

// Calls the decoder directly, without a channel or queue, so any state shared between decodes
// would show up as wrong pixels.
TEST_F(PngdThreads, ConcurrentDecodesMatchTheReference) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 50;
    std::vector<PngParams> param_sets;
    std::vector<Bytes> pngs;
    std::vector<Bytes> refs;
    for (int i = 0; i < kThreads; ++i) {
        PngParams s{uint32_t(32 + 7 * i), uint32_t(32 + 3 * i), i % 2 ? 6 : 2, 8, i % 3 == 0, false,
               uint32_t(100 + i)};
        param_sets.push_back(s);
        pngs.push_back(pngfx::make_png(s));
        refs.push_back(pngfx::oracle_rgba(pngs.back()));
    }
    // Plain ints are enough because each thread writes only its own element and the sums are read
    // after the join.
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value since the loop goes on changing it while the threads run.
        threads.emplace_back([&, t] {
            for (int r = 0; r < kRounds; ++r) {
                // The threads start on different pictures and rotate through all eight. They drift
                // apart, so two may decode the same input at once, which is only read.
                const int i = (t + r) % kThreads;
                const uint32_t bpp = param_sets[i].color_type == 6 ? 4 : 3;
                // The stride is in bytes: picture 1 is 39 pixels wide with 4 bytes each, so 39
                // rounds up to 48 and the row takes 192 bytes.
                const uint32_t ws = align_up(param_sets[i].width, 16) * bpp;
                const uint32_t hs = param_sets[i].height;
                std::vector<uint8_t> out(size_t{ws} * hs);
                qo_pic_info pic{};
                pic.picture_address = reinterpret_cast<uintptr_t>(out.data());
                pic.picture_buf_size = static_cast<uint32_t>(out.size());
                pic.picture_width_stride = ws;
                pic.picture_height_stride = hs;
                pic.picture_format = QO_PIXEL_FORMAT_UNKNOWN;
                const qo_img_stream st = stream_of(pngs[i]);
                if (pngd_soft_decode(&pic, &st) != 0) {
                    ++failures[t];
                    continue;
                }
                for (uint32_t y = 0; y < hs; ++y) {
                    for (uint32_t x = 0; x < param_sets[i].width * bpp; ++x) {
                        const uint8_t *want = pngfx::oracle_px(refs[i], param_sets[i].width, x / bpp, y);
                        if (out[size_t{y} * ws + x] != want[x % bpp]) {
                            ++failures[t];
                            y = hs;
                            break;
                        }
                    }
                }
            }
        });
    }
    for (auto &th : threads) {
        th.join();
    }
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(failures[t], 0) << "thread " << t;
    }
}

}  // namespace
