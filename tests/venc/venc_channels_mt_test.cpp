// VENC under concurrent callers: the lazy table and descriptors, channel
// picks, the entry mutex across release and retrieval, and frames racing
// with streams on one channel.
#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <set>
#include <thread>

#include "venc_test_util.h"

namespace {

using namespace venc_test;
using namespace std::chrono_literals;

using VencConcurrency = VencTest;

// Runs body(i) on n threads released together.
template <class F>
void together(int n, F body) {
    // Holds the threads back until all of them exist; otherwise the first ones could finish before
    // the last are started, and nothing would overlap.
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i) {
        // i is captured by value because the loop changes it while threads start. The rest is
        // captured by reference, which holds because all threads are joined before this function
        // returns.
        threads.emplace_back([&, i] {
            while (!go.load()) {
                std::this_thread::yield();
            }
            body(i);
        });
    }
    go = true;
    for (auto &t : threads) {
        t.join();
    }
}

// No other VENC call comes first, so the threads race for the creation of the shared table as well
// as for the descriptors.
TEST_F(VencConcurrency, FirstUseFromManyThreads) {
    constexpr int kThreads = 16;
    std::atomic<int> failures{0};
    // Each thread names one channel twice (two threads per channel).
    together(kThreads, [&](int i) {
        const uint32_t chn = static_cast<uint32_t>(i % 8);
        // Destroying a channel that was never created opens its node and then answers UNEXIST,
        // which makes it a cheap way to force the lazy steps without creating anything.
        if (QoMpiVencDestroyChn(chn) != QO_ERR_VENC_UNEXIST) {
            ++failures;
        }
    });
    EXPECT_EQ(failures.load(), 0);
    // Sixteen callers on eight channels: each pair must share one descriptor, so a sixteenth or
    // even a ninth open would mean that two threads opened the same channel.
    EXPECT_EQ(opens(), 8u);
    // The table is made as a whole, so all 512 entries have a mutex even though only channels 0 to
    // 7 were named.
    for (uint32_t g = 0; g < 512; ++g) {
        ASSERT_NE(g_mpi_venc_chn[g].mutex.mutex, nullptr) << g;
    }
}

TEST_F(VencConcurrency, ZclPicksAreDistinct) {
    constexpr int kThreads = 24;
    const qo_venc_chn_attr a = attr_of(QO_PT_H264);
    const qo_venc_ex_param p = ex_param("zcl");
    // Starting values that no successful create leaves behind, 999 as a channel and 1 as a result,
    // so a thread that wrote nothing is noticed.
    std::vector<uint32_t> got(kThreads, 999);
    std::vector<uint32_t> results(kThreads, 1);
    together(kThreads, [&](int i) {
        uint32_t chn = 0;
        results[i] = QoMpiVencCreateChnEx(&a, &p, &chn);
        got[i] = chn;
    });
    std::set<uint32_t> seen;
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(results[i], 0u) << i;
        seen.insert(got[i]);
    }
    EXPECT_EQ(seen.size(), std::size_t{kThreads});
    // 24 distinct numbers with 23 as the highest can only be 0 to 23, so the picks leave no gap
    // even under contention.
    EXPECT_EQ(*seen.rbegin(), uint32_t{kThreads - 1});
    for (uint32_t g = 0; g < kThreads; ++g) {
        EXPECT_EQ(state_of(g), 2u) << g;
        // No kernel id was taken beforehand, so each channel gets the id equal to its own number.
        EXPECT_EQ(vsim::kid_of(fd_of(g)), static_cast<int32_t>(g)) << g;
    }
}

// Eight threads create channel 3 at once, forty times over. The entry is claimed before the driver
// is asked, so the seven losers get EXIST and just one create request is logged per round.
TEST_F(VencConcurrency, OneOfManyCreatesOfAChannelWins) {
    for (int round = 0; round < 40; ++round) {
        std::atomic<int> won{0};
        std::atomic<int> refused{0};
        together(8, [&](int) {
            const uint32_t r = create(3);
            won += r == 0;
            refused += r == QO_ERR_VENC_EXIST;
        });
        ASSERT_EQ(won.load(), 1) << round;
        ASSERT_EQ(refused.load(), 7) << round;
        ASSERT_EQ(count(req::kCreate), 1u) << round;
        ASSERT_EQ(QoMpiVencDestroyChn(3), 0u) << round;
        ASSERT_EQ(vsim::kid_of(fd_of(3)), -1) << round;
        // The count of create requests above is per round, so the log must start empty each time.
        sim::clear_log();
    }
}

// Each thread keeps to its own channel, 10 to 17, so no create or destroy may fail because of a
// neighbour. After 800 cycles there are still only eight opens, as descriptors outlive their
// channels.
TEST_F(VencConcurrency, ChannelsChurnSideBySide) {
    std::atomic<int> bad{0};
    together(8, [&](int i) {
        const uint32_t chn = static_cast<uint32_t>(10 + i);
        for (int k = 0; k < 100; ++k) {
            bad += create(chn) != 0;
            bad += QoMpiVencDestroyChn(chn) != 0;
        }
    });
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(opens(), 8u);
}

TEST_F(VencConcurrency, RetrievalWaitsForARelease) {
    ASSERT_EQ(create(1), 0u);
    qo_venc_pack packs[2]{};
    qo_venc_stream held{};
    held.pack = addr(packs);
    qo_venc_pack other_packs[2]{};
    qo_venc_stream other{};
    other.pack = addr(other_packs);
    vsim::StreamJob job;
    job.pack_count = 1;
    // The stream is queued before the release is held, so the retrieval has data waiting and can
    // be delayed only by the lock.
    vsim::push_stream(fd_of(1), job);

    sim::hold(kNode, req::kRelease);
    auto release = std::async(std::launch::async, [&] { return QoMpiVencReleaseStream(1, &held); });
    // Waits until the release request really sits in the driver; starting the retrieval earlier
    // could let it overtake the release and pass without any wait.
    ASSERT_TRUE(sim::wait_held(2s));
    auto get = std::async(std::launch::async, [&] { return QoMpiVencGetStream(1, &other, 0); });
    // The release holds the entry mutex across its request, which every
    // later call on the channel takes first (descriptor check, then the
    // post-processing of the stream).
    EXPECT_EQ(get.wait_for(100ms), std::future_status::timeout);
    sim::release();
    EXPECT_EQ(release.get(), 0u);
    EXPECT_EQ(get.get(), 0u);
    EXPECT_EQ(other.pack_count, 1u);
    EXPECT_EQ(count(req::kGetStream), 1u);
}

TEST_F(VencConcurrency, FramesRaceWithSampledStreams) {
    ASSERT_EQ(create(2), 0u);
    constexpr uint32_t kW = 64;
    constexpr uint32_t kH = 32;
    // 3072 bytes, a 64 by 32 picture at one and a half bytes per pixel.
    std::vector<uint8_t> frame(kW * kH * 3 / 2, 0x10);
    std::vector<uint8_t> data(512, 0);
    data[5] = 182;
    constexpr int kRounds = 300;
    // All 300 streams are queued before the threads start, so a retrieval with timeout 0 always
    // finds one.
    for (int i = 0; i < kRounds; ++i) {
        qo_venc_pack p{};
        p.drv_addr = addr(data.data());
        p.pack_info_num = 1;
        p.pack_info[0] = {6, 0, 400};
        vsim::StreamJob job;
        job.pack_count = 1;
        std::array<uint8_t, 144> b{};
        // The job takes packs as blocks of 144 bytes; the record is copied to the front and
        // whatever follows it stays zero.
        std::memcpy(b.data(), &p, sizeof(p));
        job.packs.push_back(b);
        job.input_addr = addr(frame.data());
        job.sample_enable = 1;
        vsim::push_stream(fd_of(2), job);
    }
    std::atomic<int> bad{0};
    together(2, [&](int i) {
        if (i == 0) {
            qo_video_frame_info f{};
            f.width = kW;
            f.height = kH;
            f.pixel_format = QO_PIXEL_FORMAT_YUV420SP;
            f.plane_stride[0] = kW;
            for (int k = 0; k < kRounds; ++k) {
                // This sender keeps rewriting what the channel remembers about its frames while
                // the other thread retrieves streams that ask for sampling, so both work on the
                // same entry.
                bad += QoMpiVencSendFrame(2, &f, 0) != 0;
            }
            return;
        }
        // Each thread needs its own packs: the driver writes through them.
        qo_venc_pack packs[1]{};
        qo_venc_stream s{};
        s.pack = addr(packs);
        for (int k = 0; k < kRounds; ++k) {
            bad += QoMpiVencGetStream(2, &s, 0) != 0;
            bad += QoMpiVencReleaseStream(2, &s) != 0;
        }
    });
    EXPECT_EQ(bad.load(), 0);
    // Each round released exactly one stream, so 300 releases show that none was lost or released
    // twice.
    EXPECT_EQ(vsim::channel(fd_of(2)).released.size(), std::size_t{kRounds});
}

TEST_F(VencConcurrency, TwoFrameSizesSampledOnlyInsideTheirFrames) {
    ASSERT_EQ(create(6), 0u);
    // Both frames end against guard pages, so a read with the other frame's
    // geometry faults; samples from a mix of the two are caught by value.
    const GuardedFrame large(64, 48, 64);
    const GuardedFrame small(32, 16, 32, QO_PIXEL_FORMAT_YVU420SP);
    const qo_video_frame_info frames[2] = {large.info(), small.info()};
    const std::vector<uint8_t> want[2] = {large.samples(2), small.samples(2)};
    // Both frames are sent once before any retrieval, so the channel has seen either input address
    // by the time the first stream refers to it.
    for (const qo_video_frame_info &f : frames) {
        ASSERT_EQ(QoMpiVencSendFrame(6, &f, 0), 0u);
    }
    constexpr int kStreams = 600;
    constexpr std::size_t kUnit = 250;
    for (int i = 0; i < kStreams; ++i) {
        qo_venc_pack p{};
        p.pack_info_num = 1;
        p.pack_info[0] = {6, 0, static_cast<uint32_t>(kUnit)};
        vsim::StreamJob job;
        job.pack_count = 1;
        job.packs.push_back(pack_bytes(p));
        job.pack_data.push_back(sei_unit(6, kUnit, 243));
        // Streams alternate between the frames, so neighbouring retrievals need different
        // geometry.
        job.input_addr = frames[i % 2].vir_addr;
        job.sample_enable = 1;
        job.sample_type = 2;
        vsim::push_stream(fd_of(6), job);
    }
    // Tickets shared by the three retrieving threads. fetch_sub returns the value before the
    // subtraction, so the values 600 down to 1 each allow one retrieval and a thread that gets 0
    // or less stops.
    std::atomic<int> left{kStreams};
    std::atomic<int> bad{0};
    std::atomic<int> wrong{0};
    together(5, [&](int i) {
        if (i < 2) {
            for (int k = 0; k < kStreams; ++k) {
                // The two senders run in opposite phase: at k = 0 one sends the large frame and
                // the other the small one, so the remembered frame changes all the time.
                bad += QoMpiVencSendFrame(6, &frames[(k + i) % 2], 0) != 0;
            }
            return;
        }
        qo_venc_pack packs[1]{};
        qo_venc_stream s{};
        s.pack = addr(packs);
        while (left.fetch_sub(1) > 0) {
            if (QoMpiVencGetStream(6, &s, 0) != 0) {
                ++bad;
                // A failed retrieval has used up its ticket but holds no stream, so there is
                // nothing to compare or release.
                continue;
            }
            // drv_addr now holds the stream's input frame.
            const std::vector<uint8_t> &w = want[packs[0].drv_addr == frames[0].vir_addr ? 0 : 1];
            const auto *unit = reinterpret_cast<const uint8_t *>(packs[0].data_addr);
            // The samples are expected from byte 7 of the unit on. The comparison runs over
            // w.size() bytes, so each frame is checked against its own number of samples.
            wrong += !std::equal(w.begin(), w.end(), unit + 7);
            bad += QoMpiVencReleaseStream(6, &s) != 0;
        }
    });
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(vsim::channel(fd_of(6)).released.size(), std::size_t{kStreams});
}

}  // namespace

namespace {

using namespace venc_test;

// Which locks a request finds held, tried from inside the driver.
struct Held {
    bool entry = false;
    bool manager = false;
    bool module = false;
};

// Trying the lock instead of taking it keeps the probe from waiting on a mutex that the call under
// test holds. If the try succeeds, the mutex must be given back at once, or the probe itself would
// block the rest of the call.
bool busy(osal_mutex_t *m) {
    if (pthread_mutex_trylock(m->mutex) != 0) {
        return true;
    }
    pthread_mutex_unlock(m->mutex);
    return false;
}

TEST_F(VencConcurrency, LocksHeldAcrossEachRequest) {
    constexpr uint32_t kG = 4;
    ASSERT_EQ(create(kG), 0u);  // table and mutexes exist from here on
    ASSERT_EQ(QoMpiVencDestroyChn(kG), 0u);
    // Static, so the callbacks can use it without capturing it and it stays valid should an
    // assertion end the test while they are still installed. It is cleared because its content
    // would survive into a repeated run.
    static std::map<uint32_t, Held> seen;
    seen.clear();
    for (uint32_t nr = 0; nr < 44; ++nr) {
        vsim::on_request(nr, [nr](int) {
            // Runs while the request is being served and overwrites the earlier entry for the same
            // number, so the last request of each kind is the one judged.
            seen[nr] = Held{busy(&g_mpi_venc_chn[kG].mutex), busy(&get_venc_chn_manager(kG)->mutex),
                            busy(get_venc_mutex())};
        });
    }
    ASSERT_EQ(create(kG), 0u);
    const qo_venc_recv_param rp{};
    ASSERT_EQ(QoMpiVencStartRecvFrame(kG, &rp), 0u);
    qo_video_frame_info f{};
    ASSERT_EQ(QoMpiVencSendFrame(kG, &f, 0), 0u);
    qo_venc_pack packs[1]{};
    qo_venc_stream s{};
    s.pack = addr(packs);
    // An empty stream is enough: the retrieval only has to reach the driver.
    vsim::push_stream(fd_of(kG), vsim::StreamJob{});
    ASSERT_EQ(QoMpiVencGetStream(kG, &s, 0), 0u);
    ASSERT_EQ(QoMpiVencReleaseStream(kG, &s), 0u);
    qo_venc_chn_status st{};
    ASSERT_EQ(QoMpiVencQueryStatus(kG, &st), 0u);
    qo_venc_jpeg_param jp{};
    ASSERT_EQ(QoMpiVencSetJpegParam(kG, &jp), 0u);
    std::array<uint8_t, vsim::kModParamSize> mp{};
    ASSERT_EQ(QoMpiVencSetModParam(mp.data()), 0u);
    ASSERT_EQ(QoMpiVencStopRecvFrame(kG), 0u);
    ASSERT_EQ(QoMpiVencDestroyChn(kG), 0u);
    for (uint32_t nr = 0; nr < 44; ++nr) {
        // The callbacks belong to the simulation, not to this test, so they are removed to keep
        // later tests free of the probing.
        vsim::on_request(nr, nullptr);
    }
    // The entry mutex is held across the buffer description and the
    // release only; nothing else holds a lock across a request.
    const std::map<uint32_t, bool> entry_held = {{0, false},  {9, true},  {4, false}, {19, false},
                                                 {6, false},  {7, true},  {8, false}, {15, false},
                                                 {27, false}, {5, false}, {1, false}};
    for (const auto &[nr, held] : entry_held) {
        // The request must really have been made. Without this, seen[nr] would insert an entry
        // with all flags false and pass for most rows.
        ASSERT_TRUE(seen.count(nr)) << nr;
        EXPECT_EQ(seen[nr].entry, held) << nr;
        EXPECT_FALSE(seen[nr].manager) << nr;
        EXPECT_FALSE(seen[nr].module) << nr;
    }
}

}  // namespace
