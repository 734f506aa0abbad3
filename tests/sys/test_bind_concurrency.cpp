// The bind table under concurrent use (run under TSan in CI).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "kalo_platform.h"
#include "qo_bind.h"
#include "qo_errcode.h"
#include "sim/control/kalo_sim.h"
#include "tests/common/kalo_test.h"

namespace {

// Counts the deliveries to count_recv. It is atomic because callbacks can arrive from several
// threads at once.
std::atomic<uint64_t> g_received{0};

int32_t count_recv(uint32_t, uint32_t, uint32_t, uint32_t, uint64_t) {
    g_received.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

// Builds a registration for a module with the given device and channel limits. Only receivers get
// a data callback; for senders the callbacks stay zeroed.
binder_info info(uint32_t mod, uint32_t devs, uint32_t chns, bool recv) {
    binder_info b{};
    b.mod_id = mod;
    b.max_dev_cnt = devs;
    b.max_chn_cnt = chns;
    if (recv) {
        b.cb.recv_data_cb = count_recv;
    }
    return b;
}

class BindTableConcurrency : public kalo_test::KaloTest {
  protected:
    void SetUp() override {
        KaloTest::SetUp();
        // The counter is global and would carry deliveries over from an earlier test.
        g_received = 0;
    }
};

// Channel 0 of the sender is bound and unbound all the time while channel 1 keeps one fixed
// binding, so sends and queries run against a table that is changing.
TEST_F(BindTableConcurrency, BindersQueriersAndSendersTogether) {
    binder_info s = info(16, 1, 4, false);
    binder_info r = info(62, 1, 64, true);
    ASSERT_EQ(mpi_sys_bind_register_sender(&s), 0u);
    ASSERT_EQ(mpi_sys_bind_register_receiver(&r), 0u);
    qo_mpp_chn other{16, 0, 1};
    qo_mpp_chn other_dest{62, 0, 63};
    ASSERT_EQ(mpi_sys_bind(&other, &other_dest), 0u);

    std::atomic<bool> stop{false};
    std::vector<std::thread> binders;
    for (uint32_t t = 0; t < 4; ++t) {
        binders.emplace_back([t] {
            for (int round = 0; round < 300; ++round) {
                qo_mpp_chn src{16, 0, 0};
                // Gives each thread its own eight destinations: thread 2 in round 10 uses 16 + 2 =
                // 18. The threads stay within 0 to 31, clear of each other and of the fixed
                // destination 63, so every bind and unbind must succeed.
                qo_mpp_chn dst{62, 0, t * 8 + static_cast<uint32_t>(round % 8)};
                EXPECT_EQ(mpi_sys_bind(&src, &dst), 0u);
                EXPECT_EQ(mpi_sys_unbind(&src, &dst), 0u);
            }
        });
    }
    std::thread querier([&] {
        while (!stop.load()) {
            bind_dest_list list{};
            qo_mpp_chn src{16, 0, 0};
            EXPECT_EQ(mpi_sys_get_bind_by_src(&src, &list), 0u);
            // Each of the four binders holds at most one binding at a time, so a consistent
            // snapshot has no more than four.
            EXPECT_LE(list.num, 4u);
        }
    });
    std::thread sender_thread([&] {
        while (!stop.load()) {
            qo_mpp_chn src{16, 0, 1};
            EXPECT_EQ(mpi_sys_bind_send_data(&src, 0, 0, 1), 0u);
        }
    });
    for (auto &b : binders) {
        b.join();
    }
    stop = true;
    querier.join();
    sender_thread.join();
    // Every bind was paired with an unbind, so channel 0 must end with no destinations.
    bind_dest_list list{};
    qo_mpp_chn src{16, 0, 0};
    ASSERT_EQ(mpi_sys_get_bind_by_src(&src, &list), 0u);
    EXPECT_EQ(list.num, 0u);
}

TEST_F(BindTableConcurrency, RacingRegistrationsOneWins) {
    for (int round = 0; round < 50; ++round) {
        std::atomic<int> go{0};
        uint32_t results[2] = {};
        std::thread a([&] {
            binder_info b = info(16, 1, 4, false);
            // Both threads count themselves in and spin until the other has arrived, so the two
            // registrations start as close together as possible.
            go++;
            while (go.load() < 2) {
            }
            results[0] = mpi_sys_bind_register_sender(&b);
        });
        std::thread b([&] {
            binder_info x = info(16, 1, 4, false);
            go++;
            while (go.load() < 2) {
            }
            results[1] = mpi_sys_bind_register_sender(&x);
        });
        a.join();
        b.join();
        // One result must be 0 and the other the error code. The sum checks this without knowing
        // the winner: two successes give 0, two refusals twice the code.
        EXPECT_EQ(results[0] + results[1], QO_ERR_SYS_NOT_PERM) << round;
        // Clears the registration so that the next round starts with the module free again.
        ASSERT_EQ(mpi_sys_bind_unregister_sender(16), 0u);
    }
}

TEST_F(BindTableConcurrency, SendsWhileTheReceiverComesAndGoes) {
    binder_info s = info(16, 1, 1, false);
    binder_info r = info(62, 1, 1, true);
    ASSERT_EQ(mpi_sys_bind_register_sender(&s), 0u);
    ASSERT_EQ(mpi_sys_bind_register_receiver(&r), 0u);
    qo_mpp_chn src{16, 0, 0};
    qo_mpp_chn dst{62, 0, 0};
    ASSERT_EQ(mpi_sys_bind(&src, &dst), 0u);
    std::atomic<bool> stop{false};
    std::thread churn([&] {
        while (!stop.load()) {
            EXPECT_EQ(mpi_sys_bind_unregister_receiver(62), 0u);
            binder_info again = info(62, 1, 1, true);
            EXPECT_EQ(mpi_sys_bind_register_receiver(&again), 0u);
        }
    });
    for (int i = 0; i < 10000; ++i) {
        qo_mpp_chn s2{16, 0, 0};
        // A send must answer 0 even at a moment when the receiver is unregistered.
        EXPECT_EQ(mpi_sys_bind_send_data(&s2, 0, 0, 1), 0u);
    }
    stop = true;
    churn.join();
    // The binding survived the churn: the re-registered receiver gets data.
    const uint64_t before = g_received.load();
    qo_mpp_chn s3{16, 0, 0};
    EXPECT_EQ(mpi_sys_bind_send_data(&s3, 0, 0, 1), 0u);
    // The count is read as soon as the send returns, so this also requires the callback to have
    // run by then.
    EXPECT_EQ(g_received.load(), before + 1);
}

TEST_F(BindTableConcurrency, ExitRacesWithSends) {
    binder_info s = info(16, 1, 1, false);
    binder_info r = info(62, 1, 1, true);
    ASSERT_EQ(mpi_sys_bind_register_sender(&s), 0u);
    ASSERT_EQ(mpi_sys_bind_register_receiver(&r), 0u);
    std::atomic<bool> stop{false};
    std::thread exiter([&] {
        while (!stop.load()) {
            qo_mpp_chn src{16, 0, 0};
            qo_mpp_chn dst{62, 0, 0};
            (void)mpi_sys_unbind(&src, &dst);
            (void)mpi_sys_bind(&src, &dst);
            // Exit runs again and again beside the sends. The unbind and bind results above are
            // ignored, since either may fail once an exit has cleared the table.
            mpi_sys_bind_exit();
        }
    });
    for (int i = 0; i < 5000; ++i) {
        qo_mpp_chn src{16, 0, 0};
        const uint32_t r2 = mpi_sys_bind_send_data(&src, 0, 0, 1);
        // A send may meet the table before or after an exit, so success and NOT_PERM both pass;
        // any other code is an error.
        EXPECT_TRUE(r2 == 0 || r2 == QO_ERR_SYS_NOT_PERM) << std::hex << r2;
    }
    stop = true;
    exiter.join();
}

}  // namespace
