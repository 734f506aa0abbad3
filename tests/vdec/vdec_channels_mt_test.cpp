// Channel layer under concurrent callers: lazy opens, reservations, the
// kernel-id search, and the single free after a failed extended create.
#include <atomic>
#include <chrono>
#include <set>
#include <thread>
#include <vector>

#include "vdec_test_util.h"

namespace {

using namespace vdec_test;
using Clock = std::chrono::steady_clock;

using ChannelsMt = VdecTest;

// Calls the channel layer from many threads at once and then checks that opens, channel numbers
// and kernel ids came out as if the calls had been serialised. run_threads gives each thread its
// index and returns only after joining all of them, so callers may capture locals by reference and
// read the results afterwards. The last two tests start their own threads because they race
// different roles against each other until a time limit is reached.
template <class F>
void run_threads(unsigned n, F &&f) {
    std::vector<std::thread> ts;
    for (unsigned i = 0; i < n; ++i) {
        ts.emplace_back([&f, i] { f(i); });
    }
    for (auto &t : ts) {
        t.join();
    }
}

TEST_F(ChannelsMt, DistinctChannelsInParallel) {
    std::atomic<int> failures{0};
    run_threads(16, [&](unsigned i) {
        if (create(i) != 0) {
            ++failures;
        }
    });
    EXPECT_EQ(failures.load(), 0);
    std::set<uint32_t> kids;
    for (uint32_t chn = 0; chn < 16; ++chn) {
        uint32_t kid = 0;
        ASSERT_EQ(qo_mpi_sys_get_kernel_chn_id(QO_ID_VDEC, 0, chn, &kid), 0u);
        kids.insert(kid);
    }
    EXPECT_EQ(kids.size(), 16u);
    // Opens are per channel, so 16 channels cost 16 opens, however the threads interleave.
    EXPECT_EQ(opens(), 16u);
}

TEST_F(ChannelsMt, OneLazyOpenPerChannel) {
    run_threads(16, [](unsigned) {
        qo_vdec_chn_attr a{};
        EXPECT_EQ(QoMpiVdecGetChnAttr(9, &a), QO_ERR_VDEC_UNEXIST);
    });
    EXPECT_EQ(opens(), 1u);
}

TEST_F(ChannelsMt, SameChannelCreatedOnce) {
    std::atomic<int> ok{0}, exist{0}, other{0};
    run_threads(8, [&](unsigned) {
        // The nested conditional selects which counter to increment: one thread may win, and the
        // other seven must hear that the channel exists.
        const uint32_t r = create(4);
        (r == 0 ? ok : r == QO_ERR_VDEC_EXIST ? exist : other)++;
    });
    EXPECT_EQ(ok.load(), 1);
    EXPECT_EQ(exist.load(), 7);
    EXPECT_EQ(other.load(), 0);
}

TEST_F(ChannelsMt, ExtendedCreatesGetDistinctNumbers) {
    // Each thread writes only its own slot. 999 is not a valid channel number, so slots left
    // unwritten would collapse into one set member.
    std::vector<uint32_t> got(8, 999);
    run_threads(8, [&](unsigned i) {
        qo_vdec_chn_attr_ex ex{};
        ex.attr.type = QO_PT_JPEG;
        EXPECT_EQ(QoMpiVdecCreateChnEx(&got[i], &ex), 0u);
    });
    EXPECT_EQ(std::set<uint32_t>(got.begin(), got.end()).size(), 8u);
}

TEST_F(ChannelsMt, CreateDestroyRacesRequests) {
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i) {
        readers.emplace_back([&] {
            qo_vdec_chn_attr a{};
            while (!stop.load()) {
                const uint32_t r = QoMpiVdecGetChnAttr(2, &a);
                // A reader may see the channel before, during or after its life; created and
                // nonexistent are the only acceptable views.
                if (r != 0 && r != QO_ERR_VDEC_UNEXIST) {
                    ++bad;
                }
            }
        });
    }
    const auto end = Clock::now() + std::chrono::seconds(2);
    while (Clock::now() < end) {
        if (create(2) == 0) {
            (void)QoMpiVdecDestroyChn(2);
        }
    }
    stop = true;
    for (auto &t : readers) {
        t.join();
    }
    EXPECT_EQ(bad.load(), 0);
    // 0 is a free entry and 2 a created channel; any other state would be an entry left stuck
    // halfway.
    const uint32_t s = state_of(2);
    EXPECT_TRUE(s == 0 || s == 2) << s;
}

// A failed extended create must free its entry once only: a second free
// would clear another thread's reservation of the same entry.
TEST_F(ChannelsMt, FailedExtendedCreateNeverClearsAnotherReservation) {
    // Filling 0 to 254 leaves entry 255 as the only one both threads can compete for.
    for (uint32_t chn = 0; chn < 255; ++chn) {
        ASSERT_EQ(create(chn), 0u);
    }
    // Every precision request is refused. An extended JPEG create sends it late, after the kernel
    // channel exists, so each attempt has to undo a nearly finished channel.
    script(VDEC_IOC_SET_JPEGD_PRECISION_MODE, code(0xA0058003u), 0xFFFFFFFFu);
    // Nothing in this test reads the request log, and thousands of attempts would otherwise be
    // recorded.
    sim::set_log_capacity(0);
    std::atomic<bool> done{false};
    std::atomic<int> cleared{0}, unexpected{0};
    std::thread a([&] {
        qo_vdec_chn_attr_ex ex{};
        ex.attr.type = QO_PT_JPEG;
        // At least 2,000 attempts and half a second, so the window is hit.
        const auto until = Clock::now() + std::chrono::milliseconds(500);
        for (int i = 0; i < 2000 || Clock::now() < until; ++i) {
            uint32_t chn = 0;
            const uint32_t r = QoMpiVdecCreateChnEx(&chn, &ex);
            // NOT_PERM is expected whenever the other thread holds entry 255 and no entry is free.
            if (r != QO_ERR_VDEC_ILLEGAL_PARAM && r != QO_ERR_VDEC_NOT_PERM) {
                ++unexpected;
            }
        }
        done = true;
    });
    std::thread b([&] {
        while (!done.load()) {
            // An answer of 0 means the entry was free and is now reserved by this same call.
            // Asking again during the hold must therefore fail; a second 0 proves that someone
            // else cleared the reservation.
            if (qo_mpi_vdec_check_chn_is_destory(255) != 0) {
                continue;
            }
            const auto until = Clock::now() + std::chrono::microseconds(20);
            while (Clock::now() < until) {
                if (qo_mpi_vdec_check_chn_is_destory(255) == 0) {
                    ++cleared;  // our reservation had been cleared
                    break;
                }
            }
            // Gives the entry back, or the creating thread would find the table full from here on.
            qo_mpi_vdec_set_chn_state_and_kernel_chn_id(255, 0, -1);
        }
    });
    a.join();
    b.join();
    EXPECT_EQ(cleared.load(), 0);
    EXPECT_EQ(unexpected.load(), 0);
    sim::clear_scripts();
}

}  // namespace
