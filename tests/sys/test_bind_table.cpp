// The user-space bind table: registration, endpoint checks, bind limits,
// unbind, notify, data delivery and rollback of failed binds.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kalo_platform.h"
#include "qo_bind.h"
#include "qo_errcode.h"
#include "sim/control/kalo_sim.h"
#include "tests/common/kalo_test.h"
#include "tests/sys/sys_test_util.h"

namespace {

using namespace sys_test;
namespace c_sec = kalo_platform::c_sec;

// Data deliveries and channel resets are both recorded in this shape, and the defaulted comparison
// lets a test check whole records at once. Records are filled by position in braces, so the order
// of the fields is part of their use.
struct Delivery {
    uint32_t dev, chn, arg, type;
    uint64_t data;
    bool operator==(const Delivery &) const = default;
};

// What the callbacks saw; reset by the fixture.
std::mutex g_mu;
// The callbacks write these records under g_mu. The tests read them without it, so they must look
// only after the call that ran the callbacks has returned.
std::vector<Delivery> g_deliveries;
std::vector<bind_dest_list> g_notified;
std::vector<Delivery> g_resets;
// Answers are used up in call order, whatever the channel. Once they run out record_recv answers
// 0, so with an empty list each delivery succeeds.
std::vector<int32_t> g_answers;  // answers of successive recv calls
std::size_t g_answer_pos = 0;

// Keeps a copy of the list, not the pointer, so the lists of successive calls can be compared
// after the calls are over.
int32_t record_notify(uint32_t, uint32_t, bind_dest_list *list) {
    std::lock_guard<std::mutex> l(g_mu);
    g_notified.push_back(*list);
    return 0;
}

int32_t record_recv(uint32_t dev, uint32_t chn, uint32_t arg, uint32_t type, uint64_t data) {
    std::lock_guard<std::mutex> l(g_mu);
    g_deliveries.push_back({dev, chn, arg, type, data});
    // With answers {0, 5, 0} the second delivery fails with 5 and the third succeeds. The index
    // moves on only while answers are left.
    return g_answer_pos < g_answers.size() ? g_answers[g_answer_pos++] : 0;
}

// The third argument goes into the arg field, with type and data left at 0. A reset of channel 2
// on device 0 is therefore stored as {0, 2, 0, 0, 0}.
int32_t record_reset(uint32_t dev, uint32_t chn, uint32_t zero) {
    std::lock_guard<std::mutex> l(g_mu);
    g_resets.push_back({dev, chn, zero, 0, 0});
    return 0;
}

// Value-initialising the record leaves the callbacks that are not set here null, which is how a
// sender without a notify callback is made.
binder_info sender(uint32_t mod, uint32_t devs, uint32_t chns, notify_bind_list_cb_t cb = nullptr) {
    binder_info b{};
    b.mod_id = mod;
    b.max_dev_cnt = devs;
    b.max_chn_cnt = chns;
    b.cb.notify_bind_list_cb = cb;
    return b;
}

// The data callback defaults to the recording one. Passing nullptr for it builds the record that
// registration must refuse.
binder_info receiver(uint32_t mod, uint32_t devs, uint32_t chns, recv_data_cb_t cb = record_recv,
                     reset_chn_cb_t reset = nullptr) {
    binder_info b{};
    b.mod_id = mod;
    b.max_dev_cnt = devs;
    b.max_chn_cnt = chns;
    b.cb.recv_data_cb = cb;
    b.reset_chn_cb = reset;
    return b;
}

qo_mpp_chn chn(uint32_t mod, uint32_t dev, uint32_t c) {
    return qo_mpp_chn{mod, dev, c};
}

class BindTable : public kalo_test::KaloTest {
  protected:
    // The base fixture is set up first, then the recorded calls are dropped. The answer index is
    // rewound together with the answers, or a later test would start in the middle of its own
    // list.
    void SetUp() override {
        KaloTest::SetUp();
        std::lock_guard<std::mutex> l(g_mu);
        g_deliveries.clear();
        g_notified.clear();
        g_resets.clear();
        g_answers.clear();
        g_answer_pos = 0;
    }

    // An ASSERT inside a void helper leaves only the helper. If a registration fails, the test is
    // marked as failed but its body still goes on.
    void reg_sender(uint32_t mod, uint32_t devs, uint32_t chns,
                    notify_bind_list_cb_t cb = nullptr) {
        binder_info b = sender(mod, devs, chns, cb);
        ASSERT_EQ(mpi_sys_bind_register_sender(&b), 0u);
    }
    void reg_receiver(uint32_t mod, uint32_t devs, uint32_t chns, reset_chn_cb_t reset = nullptr) {
        binder_info b = receiver(mod, devs, chns, record_recv, reset);
        ASSERT_EQ(mpi_sys_bind_register_receiver(&b), 0u);
    }
    // These wrappers take the endpoints by value, so whatever the table writes into them stays in
    // the copy. Tests that look at a rewritten endpoint call the mpi function directly. Being
    // static, the wrappers can also be called from lambdas that capture nothing.
    static uint32_t bind(qo_mpp_chn s, qo_mpp_chn d) { return mpi_sys_bind(&s, &d); }
    static uint32_t unbind(qo_mpp_chn s, qo_mpp_chn d) { return mpi_sys_unbind(&s, &d); }
    static uint32_t send(qo_mpp_chn s, uint32_t arg = 1, uint32_t type = 2, uint64_t data = 3) {
        return mpi_sys_bind_send_data(&s, arg, type, data);
    }
};

// The limit applies to devices times channels: 2 x 2048 = 4096 is accepted, 2 x 2049 = 4098 is
// not, and a product of 0 is refused too. Each case has a module id of its own, so no case can
// fail as a duplicate of an earlier one.
TEST_F(BindTable, RegistrationCountsAndIds) {
    struct Case {
        uint32_t mod, devs, chns, expect;
    };
    // The last two wrap to 2 in 32-bit arithmetic: the product is 64-bit.
    const Case cases[] = {
        {16, 2, 2048, 0},
        {17, 2, 2049, QO_ERR_SYS_ILLEGAL_PARAM},
        {18, 0, 5, QO_ERR_SYS_ILLEGAL_PARAM},
        {19, 0x80000001u, 2, QO_ERR_SYS_ILLEGAL_PARAM},
        {20, 2, 0x80000001u, QO_ERR_SYS_ILLEGAL_PARAM},
        {255, 1, 1, 0},
    };
    // The same module is registered on both sides, which works because the two sides are tracked
    // apart.
    for (const auto &c : cases) {
        binder_info s = sender(c.mod, c.devs, c.chns);
        binder_info r = receiver(c.mod, c.devs, c.chns);
        EXPECT_EQ(mpi_sys_bind_register_sender(&s), c.expect) << c.mod;
        EXPECT_EQ(mpi_sys_bind_register_receiver(&r), c.expect) << c.mod;
    }
    // Module 255 was accepted above and 256 is the first id out of range. Such an id is refused
    // without a log record, so the records of the loop have to be cleared first.
    slog::clear();
    binder_info big = sender(256, 1, 1);
    EXPECT_EQ(mpi_sys_bind_register_sender(&big), QO_ERR_SYS_ILLEGAL_PARAM);
    EXPECT_EQ(mpi_sys_bind_unregister_sender(256), QO_ERR_SYS_ILLEGAL_PARAM);
    EXPECT_TRUE(slog::records().empty());
}

TEST_F(BindTable, RegistrationPointersAndDuplicates) {
    EXPECT_EQ(mpi_sys_bind_register_sender(nullptr), QO_ERR_SYS_NULL_PTR);
    EXPECT_EQ(mpi_sys_bind_register_receiver(nullptr), QO_ERR_SYS_NULL_PTR);
    // A receiver must bring a data callback. Its absence is reported with the same code and text
    // as a null record, hence three records in the count below.
    binder_info no_cb = receiver(62, 1, 1, nullptr);
    EXPECT_EQ(mpi_sys_bind_register_receiver(&no_cb), QO_ERR_SYS_NULL_PTR);
    EXPECT_EQ(count_records("Null point", 3), 3u);

    binder_info s = sender(16, 1, 4, nullptr);  // a sender needs no notify callback
    EXPECT_EQ(mpi_sys_bind_register_sender(&s), 0u);
    binder_info again = sender(16, 0, 0);  // refused as a duplicate before its count is read
    EXPECT_EQ(mpi_sys_bind_register_sender(&again), QO_ERR_SYS_NOT_PERM);
    EXPECT_EQ(count_records("mod 16 have register!", 3), 1u);
    // Module 16 is already a sender at this point, and that does not stop it from registering as a
    // receiver.
    binder_info r = receiver(16, 1, 4);
    EXPECT_EQ(mpi_sys_bind_register_receiver(&r), 0u);

    // Unregistering works once per registration; the second call finds nothing to remove. The last
    // line shows that the id can be registered again afterwards.
    EXPECT_EQ(mpi_sys_bind_unregister_sender(16), 0u);
    EXPECT_EQ(mpi_sys_bind_unregister_sender(16), QO_ERR_SYS_NOT_PERM);
    EXPECT_EQ(count_records("mod:16 have not register !", 3), 1u);
    EXPECT_EQ(mpi_sys_bind_register_sender(&s), 0u);
}

// Makes the first, second and third allocation of a registration fail in turn. Each failure must
// give the same code and leave the module free for a later try.
TEST_F(BindTable, RegistrationAllocationFailuresLeaveModuleUnregistered) {
    struct Case {
        unsigned nth;
        const char *record;  // null: no record
    };
    const Case cases[] = {
        {1, nullptr}, {2, "no memory for bind table!"}, {3, "no memory for bind SRC!"}};
    for (const auto &c : cases) {
        slog::clear();
        kalo_sim::fail_nth_alloc(c.nth);
        binder_info s = sender(16, 2, 8);
        EXPECT_EQ(mpi_sys_bind_register_sender(&s), QO_ERR_SYS_NO_MEM) << c.nth;
        // Counts all error records, not just the expected text, so an extra message from a cleanup
        // path would fail the case as well.
        EXPECT_EQ(error_records(), c.record ? 1u : 0u) << c.nth;
        if (c.record != nullptr) {
            EXPECT_EQ(count_records(c.record, 3), 1u);
        }
        // The injected failure is removed before the lookup below, so that the lookup's result
        // depends only on what the registration left behind.
        kalo_sim::disarm_alloc();
        // Still unregistered: an endpoint of it is "not supported".
        bind_dest_list list{};
        qo_mpp_chn src = chn(16, 0, 0);
        EXPECT_EQ(mpi_sys_get_bind_by_src(&src, &list), QO_ERR_SYS_ILLEGAL_PARAM);
    }
    // A registration with the same sizes now goes through, so the three failed ones left nothing
    // that blocks it or counts as a duplicate.
    binder_info s = sender(16, 2, 8);
    EXPECT_EQ(mpi_sys_bind_register_sender(&s), 0u);
}

TEST_F(BindTable, EndpointChecksOnBothSides) {
    reg_sender(16, 2, 4);
    reg_receiver(62, 1, 8);
    struct Case {
        qo_mpp_chn bad;
        const char *record;
    };
    // With 2 devices and 4 channels the valid ids are 0 to 1 and 0 to 3, so device 2 and channel 4
    // are the first bad values. The ids are logged as signed numbers, which turns 0xFFFFFFFF into
    // -1.
    const Case src_cases[] = {
        {chn(300, 0, 0), "mod_id:300 is invalid !"},
        {chn(17, 0, 0), "mod_id:17() is not supported !"},
        {chn(16, 2, 0), "bind dev or chn is invalid, dev:2, chn:0 !"},
        {chn(16, 0, 4), "bind dev or chn is invalid, dev:0, chn:4 !"},
        {chn(16, 0, 0xFFFFFFFFu), "bind dev or chn is invalid, dev:0, chn:-1 !"},
    };
    const Case dest_cases[] = {
        {chn(300, 0, 0), "mod_id:300 is invalid !"},
        {chn(17, 0, 0), "mod_id:17() is not supported !"},
        {chn(62, 1, 0), "bind dev or chn is invalid, dev:1, chn:0 !"},
        {chn(62, 0, 8), "bind dev or chn is invalid, dev:0, chn:8 !"},
        {chn(62, 0xFFFFFFFFu, 0), "bind dev or chn is invalid, dev:-1, chn:0 !"},
    };
    // The destination is valid here, so only the source can cause the refusal. Bind and unbind
    // each write the record once, which makes two.
    for (const auto &c : src_cases) {
        slog::clear();
        EXPECT_EQ(bind(c.bad, chn(62, 0, 0)), QO_ERR_SYS_ILLEGAL_PARAM) << c.record;
        EXPECT_EQ(unbind(c.bad, chn(62, 0, 0)), QO_ERR_SYS_ILLEGAL_PARAM) << c.record;
        EXPECT_EQ(count_records(c.record, 3), 2u) << c.record;
    }
    // The roles are swapped: the source is valid and the destination is not. The lookup by
    // destination runs the same check, so the record appears three times.
    for (const auto &c : dest_cases) {
        slog::clear();
        EXPECT_EQ(bind(chn(16, 0, 0), c.bad), QO_ERR_SYS_ILLEGAL_PARAM) << c.record;
        EXPECT_EQ(unbind(chn(16, 0, 0), c.bad), QO_ERR_SYS_ILLEGAL_PARAM) << c.record;
        qo_mpp_chn out{};
        qo_mpp_chn bad = c.bad;
        EXPECT_EQ(mpi_sys_get_bind_by_dest(&bad, &out), QO_ERR_SYS_ILLEGAL_PARAM);
        EXPECT_EQ(count_records(c.record, 3), 3u) << c.record;
    }
    // A registered receiver module is not a sender, and the other way round.
    EXPECT_EQ(bind(chn(62, 0, 0), chn(16, 0, 0)), QO_ERR_SYS_ILLEGAL_PARAM);
    EXPECT_TRUE(g_deliveries.empty());
}

// No module is registered in this test, so a check of the endpoints would answer ILLEGAL_PARAM.
// Getting NULL_PTR instead shows that the pointers are looked at before the endpoints.
TEST_F(BindTable, NullPointersAreRefusedFirst) {
    qo_mpp_chn c = chn(16, 0, 0);
    bind_dest_list list{};
    EXPECT_EQ(mpi_sys_bind(nullptr, &c), QO_ERR_SYS_NULL_PTR);
    EXPECT_EQ(mpi_sys_bind(&c, nullptr), QO_ERR_SYS_NULL_PTR);
    EXPECT_EQ(mpi_sys_unbind(nullptr, &c), QO_ERR_SYS_NULL_PTR);
    EXPECT_EQ(mpi_sys_unbind(&c, nullptr), QO_ERR_SYS_NULL_PTR);
    EXPECT_EQ(mpi_sys_get_bind_by_dest(&c, nullptr), QO_ERR_SYS_NULL_PTR);
    EXPECT_EQ(mpi_sys_get_bind_by_dest(nullptr, &c), QO_ERR_SYS_NULL_PTR);
    EXPECT_EQ(mpi_sys_get_bind_by_src(nullptr, &list), QO_ERR_SYS_NULL_PTR);
    EXPECT_EQ(mpi_sys_get_bind_by_src(&c, nullptr), QO_ERR_SYS_NULL_PTR);
    EXPECT_EQ(mpi_sys_bind_send_data(nullptr, 0, 0, 1), QO_ERR_SYS_NULL_PTR);
    // The data argument is an integer, yet a value of 0 is treated as a null pointer. This is why
    // the calls that are meant to succeed pass a nonzero value.
    EXPECT_EQ(mpi_sys_bind_send_data(&c, 0, 0, 0), QO_ERR_SYS_NULL_PTR);
    EXPECT_EQ(count_records("Null point", 3), 10u);
}

TEST_F(BindTable, SixtyFourDestinationsPerSourceInBindOrder) {
    reg_sender(16, 1, 2);
    reg_receiver(62, 2, 64);
    // The first binds go to 0/63, 1/63, 0/62 and 1/62, written as device/channel, and the last one
    // to 1/32. Channels 0 to 31 stay free on both devices.
    for (uint32_t i = 0; i < 64; ++i) {
        // Alternate devices so the order is not the receiver's index order.
        ASSERT_EQ(bind(chn(16, 0, 1), chn(62, i % 2, 63 - i / 2)), 0u) << i;
    }
    slog::clear();
    // Destination 1/0 has not been used, so the refusal can only come from the limit of the
    // source.
    EXPECT_EQ(bind(chn(16, 0, 1), chn(62, 1, 0)), QO_ERR_SYS_NOT_PERM);
    EXPECT_EQ(count_records("src bind max(64)!", 3), 1u);

    bind_dest_list list{};
    qo_mpp_chn src = chn(16, 0, 1);
    ASSERT_EQ(mpi_sys_get_bind_by_src(&src, &list), 0u);
    ASSERT_EQ(list.num, 64u);
    // Repeats the formula of the bind loop, so entry i must be the destination of bind number i.
    for (uint32_t i = 0; i < 64; ++i) {
        EXPECT_EQ(list.dest[i].mod_id, 62u);
        EXPECT_EQ(list.dest[i].dev_id, i % 2);
        EXPECT_EQ(list.dest[i].chn_id, 63 - i / 2);
    }
    // The refused 65th left its destination unbound.
    qo_mpp_chn d = chn(62, 1, 0);
    qo_mpp_chn out{};
    EXPECT_EQ(mpi_sys_get_bind_by_dest(&d, &out), QO_ERR_SYS_ILLEGAL_PARAM);
    EXPECT_EQ(count_records("dest have not bind any src", 3), 1u);
}

TEST_F(BindTable, OneSourcePerDestination) {
    reg_sender(16, 1, 4);
    reg_receiver(62, 1, 4);
    ASSERT_EQ(bind(chn(16, 0, 2), chn(62, 0, 1)), 0u);
    // The destination is taken, so a second source is refused even though that source has no
    // bindings. The record names the holder, device 0 and channel 2.
    EXPECT_EQ(bind(chn(16, 0, 3), chn(62, 0, 1)), QO_ERR_SYS_NOT_PERM);
    EXPECT_EQ(count_records("dest have bind src:(,0,2)!", 3), 1u);
    qo_mpp_chn d = chn(62, 0, 1);
    qo_mpp_chn out{};
    // The refused bind must not have replaced the first source, so the lookup still answers
    // 16/0/2.
    ASSERT_EQ(mpi_sys_get_bind_by_dest(&d, &out), 0u);
    EXPECT_EQ(out.mod_id, 16u);
    EXPECT_EQ(out.dev_id, 0u);
    EXPECT_EQ(out.chn_id, 2u);
}

// Unbinding has three outcomes: a free destination gives success, a destination held by another
// source gives an error, and the right pair is released. Module 5 is the one whose unbind calls
// the reset callback.
TEST_F(BindTable, UnbindCases) {
    reg_sender(16, 1, 4);
    reg_sender(5, 1, 4);
    reg_receiver(62, 1, 4, record_reset);
    // Not bound: nothing to do, no callback.
    EXPECT_EQ(unbind(chn(5, 0, 0), chn(62, 0, 0)), 0u);
    // The source was module 5, which does reset its destination on a real unbind. The empty list
    // shows that the call ended before that step.
    EXPECT_TRUE(g_resets.empty());

    ASSERT_EQ(bind(chn(16, 0, 1), chn(62, 0, 0)), 0u);
    // The destination is bound, but to channel 1 and not to channel 2. The refusal must leave that
    // binding in place, as the lookup below confirms.
    EXPECT_EQ(unbind(chn(16, 0, 2), chn(62, 0, 0)), QO_ERR_SYS_ILLEGAL_PARAM);
    EXPECT_EQ(count_records("src and dest is not binded!", 3), 1u);
    qo_mpp_chn d = chn(62, 0, 0);
    qo_mpp_chn out{};
    EXPECT_EQ(mpi_sys_get_bind_by_dest(&d, &out), 0u);  // still bound to 16/0/1
    EXPECT_EQ(out.chn_id, 1u);
    EXPECT_EQ(unbind(chn(16, 0, 1), chn(62, 0, 0)), 0u);
    EXPECT_TRUE(g_resets.empty());  // only a VDEC source resets its destination

    ASSERT_EQ(bind(chn(5, 0, 3), chn(62, 0, 2)), 0u);
    EXPECT_EQ(unbind(chn(5, 0, 3), chn(62, 0, 2)), 0u);
    ASSERT_EQ(g_resets.size(), 1u);
    // The callback gets the destination's device and channel, 0 and 2, not the source's channel 3.
    // The third argument is 0.
    EXPECT_EQ(g_resets[0], (Delivery{0, 2, 0, 0, 0}));
    bind_dest_list list{};
    qo_mpp_chn src = chn(5, 0, 3);
    // A source whose last destination is gone is still a valid one to ask about: the call succeeds
    // with an empty list.
    ASSERT_EQ(mpi_sys_get_bind_by_src(&src, &list), 0u);
    EXPECT_EQ(list.num, 0u);
}

// Unregistering the sender drops its side of the binding, while the destination still remembers
// source 16/0/1. Unbind therefore gets past the check of the pair, then finds no entry in the new
// sender's list and answers NOT_PERM.
TEST_F(BindTable, UnbindAfterSenderReRegistrationFindsNoNode) {
    reg_sender(16, 1, 4);
    reg_receiver(62, 1, 4);
    ASSERT_EQ(bind(chn(16, 0, 1), chn(62, 0, 0)), 0u);
    ASSERT_EQ(mpi_sys_bind_unregister_sender(16), 0u);
    reg_sender(16, 1, 4);
    EXPECT_EQ(unbind(chn(16, 0, 1), chn(62, 0, 0)), QO_ERR_SYS_NOT_PERM);
    // The destination was marked unbound anyway.
    EXPECT_EQ(bind(chn(16, 0, 2), chn(62, 0, 0)), 0u);
}

// Blocks inside the reset callback until released, to show it runs under
// the bind lock.
std::promise<void> g_in_reset;
std::shared_future<void> g_leave_reset;
int32_t blocking_reset(uint32_t, uint32_t, uint32_t) {
    // A promise can be set only once, so this callback may run once in a process. A second call
    // would throw.
    g_in_reset.set_value();
    g_leave_reset.wait();
    return 0;
}

TEST_F(BindTable, ResetCallbackRunsUnderTheLock) {
    reg_sender(5, 1, 4);
    reg_receiver(62, 1, 4, blocking_reset);
    ASSERT_EQ(bind(chn(5, 0, 0), chn(62, 0, 0)), 0u);
    std::promise<void> leave;
    // Must be in place before the unbind starts, because the callback waits on this future as soon
    // as it is entered.
    g_leave_reset = leave.get_future().share();
    // The unbind needs a thread of its own, as it stays inside the callback until this test
    // releases it.
    auto unbinder =
        std::async(std::launch::async, [] { return unbind(chn(5, 0, 0), chn(62, 0, 0)); });
    // Once this returns, the callback is running. Starting the query earlier could let it finish
    // before the unbind had taken the lock.
    g_in_reset.get_future().wait();
    std::atomic<bool> queried{false};
    std::thread q([&] {
        bind_dest_list list{};
        qo_mpp_chn src = chn(5, 0, 0);
        EXPECT_EQ(mpi_sys_get_bind_by_src(&src, &list), 0u);
        queried = true;
    });
    // Gives the query time to finish if nothing holds it back. It must still be waiting when the
    // flag is read.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(queried.load());
    // The release has to come before the join: the query waits for the lock, and the lock is held
    // until the callback returns.
    leave.set_value();
    q.join();
    EXPECT_TRUE(queried.load());
    EXPECT_EQ(unbinder.get(), 0u);
}

// Each notification carries the full list as it stands after the change. The two binds and the
// unbind thus report channels {4}, then {4, 5}, then {5}.
TEST_F(BindTable, NotifyListsFollowBindsOfViAndVpssOnly) {
    reg_sender(16, 1, 2, record_notify);
    reg_sender(62, 1, 2, record_notify);
    reg_sender(24, 1, 2, record_notify);
    reg_receiver(62, 1, 8);
    reg_receiver(22, 1, 8);
    ASSERT_EQ(bind(chn(16, 0, 1), chn(62, 0, 4)), 0u);
    ASSERT_EQ(bind(chn(16, 0, 1), chn(62, 0, 5)), 0u);
    ASSERT_EQ(unbind(chn(16, 0, 1), chn(62, 0, 4)), 0u);
    ASSERT_EQ(g_notified.size(), 3u);
    EXPECT_EQ(g_notified[0].num, 1u);
    EXPECT_EQ(g_notified[0].dest[0].chn_id, 4u);
    EXPECT_EQ(g_notified[1].num, 2u);
    EXPECT_EQ(g_notified[1].dest[1].chn_id, 5u);
    EXPECT_EQ(g_notified[2].num, 1u);
    EXPECT_EQ(g_notified[2].dest[0].chn_id, 5u);

    ASSERT_EQ(bind(chn(62, 0, 0), chn(62, 0, 6)), 0u);  // VPSS notifies too
    EXPECT_EQ(g_notified.size(), 4u);
    // Module 24 was registered with the same notify callback, so the unchanged count shows that
    // the choice depends on the module and not on a missing callback.
    ASSERT_EQ(bind(chn(24, 0, 0), chn(22, 0, 0)), 0u);  // ADEC never does
    ASSERT_EQ(unbind(chn(24, 0, 0), chn(22, 0, 0)), 0u);
    EXPECT_EQ(g_notified.size(), 4u);
}

TEST_F(BindTable, SendWithoutDestinations) {
    reg_sender(16, 1, 4);
    reg_receiver(62, 1, 4);
    slog::set_check_answer(1, 1);
    // A source that was never bound and one whose bindings are all gone give the same code. Only
    // the text of the record tells them apart, so both texts are checked.
    EXPECT_EQ(send(chn(16, 0, 0)), QO_ERR_SYS_NOT_PERM);  // never bound
    EXPECT_EQ(count_records("mod 16, dev 0, chn 0, have not bind !", 1), 1u);
    EXPECT_EQ(slog::records().size(), 1u);

    ASSERT_EQ(bind(chn(16, 0, 0), chn(62, 0, 0)), 0u);
    ASSERT_EQ(unbind(chn(16, 0, 0), chn(62, 0, 0)), 0u);
    slog::clear();
    EXPECT_EQ(send(chn(16, 0, 0)), QO_ERR_SYS_NOT_PERM);  // all unbound
    EXPECT_EQ(count_records("have not binder !", 2), 1u);
    EXPECT_EQ(slog::records().size(), 1u);

    // An unregistered sender is refused as "not permitted".
    EXPECT_EQ(send(chn(17, 0, 0)), QO_ERR_SYS_NOT_PERM);
    slog::clear();
    // Bad arguments are refused without a record, unlike the cases above. Type 10 is the first
    // refused value here; the next test sends type 9 with success.
    EXPECT_EQ(send(chn(256, 0, 0)), QO_ERR_SYS_ILLEGAL_PARAM);
    EXPECT_EQ(send(chn(16, 0, 0), 1, 10), QO_ERR_SYS_ILLEGAL_PARAM);
    EXPECT_TRUE(slog::records().empty());
    EXPECT_TRUE(g_deliveries.empty());
}

TEST_F(BindTable, SendDeliversInBindOrderAndAnswersLastFailure) {
    reg_sender(16, 1, 4);
    reg_receiver(62, 1, 8);
    ASSERT_EQ(bind(chn(16, 0, 3), chn(62, 0, 7)), 0u);
    ASSERT_EQ(bind(chn(16, 0, 3), chn(62, 0, 1)), 0u);
    ASSERT_EQ(bind(chn(16, 0, 3), chn(62, 0, 4)), 0u);
    struct Case {
        std::vector<int32_t> answers;
        uint32_t expect;
    };
    // A failure does not stop the remaining deliveries, and a later success does not hide it: {0,
    // 5, 0} gives 5. With two failures the later one counts, so {7, 0, 9} gives 9. A callback's -1
    // comes back as 0xFFFFFFFF.
    const Case cases[] = {
        {{0, 0, 0}, 0}, {{0, 5, 0}, 5}, {{7, 0, 9}, 9}, {{-1, 0, 0}, 0xFFFFFFFFu}};
    for (const auto &c : cases) {
        g_deliveries.clear();
        g_answers = c.answers;
        g_answer_pos = 0;
        EXPECT_EQ(send(chn(16, 0, 3), 11, 9, 0x1234567890ull), c.expect);
        // The order is that of the binds, channels 7, 1 and 4, not that of the channel numbers.
        // All three must appear even in the rounds with failures.
        const std::vector<Delivery> want = {{0, 7, 11, 9, 0x1234567890ull},
                                            {0, 1, 11, 9, 0x1234567890ull},
                                            {0, 4, 11, 9, 0x1234567890ull}};
        EXPECT_EQ(g_deliveries, want);
    }
}

TEST_F(BindTable, SendNormalisesTheCallersSourceRecord) {
    // Two devices are registered so that device 1 is a valid id in the call below.
    reg_sender(5, 2, 4);
    reg_sender(15, 1, 4);
    reg_receiver(62, 1, 4);
    ASSERT_EQ(bind(chn(5, 0, 2), chn(62, 0, 0)), 0u);
    qo_mpp_chn vdec = chn(5, 1, 2);
    EXPECT_EQ(mpi_sys_bind_send_data(&vdec, 0, 0, 1), 0u);  // dev 1 goes out as dev 0
    EXPECT_EQ(vdec.dev_id, 0u);
    EXPECT_EQ(g_deliveries.size(), 1u);
    // Module 15 has its channel rewritten, from 3 to 0, where module 5 had its device rewritten. A
    // caller must not expect its endpoint to be unchanged after a send, even a failed one.
    qo_mpp_chn vo = chn(15, 0, 3);
    EXPECT_EQ(mpi_sys_bind_send_data(&vo, 0, 0, 1), QO_ERR_SYS_NOT_PERM);  // fails, still rewritten
    EXPECT_EQ(vo.chn_id, 0u);
}

TEST_F(BindTable, SendSkipsUnregisteredReceivers) {
    reg_sender(16, 1, 4);
    reg_receiver(62, 1, 4);
    reg_receiver(22, 1, 4);
    ASSERT_EQ(bind(chn(16, 0, 0), chn(62, 0, 1)), 0u);
    ASSERT_EQ(bind(chn(16, 0, 0), chn(22, 0, 2)), 0u);
    // The binding stays in the sender's list when its receiver unregisters. The send notes the
    // absent receiver, goes on to the next destination and does not count the skip as a failure.
    ASSERT_EQ(mpi_sys_bind_unregister_receiver(62), 0u);
    EXPECT_EQ(send(chn(16, 0, 0)), 0u);
    EXPECT_EQ(count_records("mod 62 have not register!", 2), 1u);
    ASSERT_EQ(g_deliveries.size(), 1u);
    EXPECT_EQ(g_deliveries[0].chn, 2u);
}

// A data callback that binds and sends on another source: the lock is not
// held while it runs.
int32_t reentrant_recv(uint32_t, uint32_t chn_id, uint32_t, uint32_t, uint64_t) {
    // Only channel 0 calls back into the table. The nested send goes to channel 1, which takes the
    // other branch, so the recursion ends after one level.
    if (chn_id == 0) {
        qo_mpp_chn s = chn(16, 0, 1);
        qo_mpp_chn d = chn(62, 0, 1);
        if (mpi_sys_bind(&s, &d) != 0) {
            return 1;
        }
        return static_cast<int32_t>(mpi_sys_bind_send_data(&s, 0, 0, 1));
    }
    return 0;
}

TEST_F(BindTable, DataCallbackMayCallBackIntoTheTable) {
    reg_sender(16, 1, 2);
    binder_info r = receiver(62, 1, 2, reentrant_recv);
    ASSERT_EQ(mpi_sys_bind_register_receiver(&r), 0u);
    ASSERT_EQ(bind(chn(16, 0, 0), chn(62, 0, 0)), 0u);
    // The send runs on another thread so that the test can put a limit on the wait. If the lock
    // were held during the callback, the nested bind would block and the future would not become
    // ready.
    auto f = std::async(std::launch::async, [] { return send(chn(16, 0, 0)); });
    ASSERT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(f.get(), 0u);
}

TEST_F(BindTable, FailedBindRollsBack) {
    struct Case {
        const char *what;
        unsigned alloc_nth;  // 0: a memcpy_s failure instead
        uint32_t expect;
        const char *record;
    };
    // The first bind of a channel allocates its send buffer, then the node.
    const Case cases[] = {
        {"send buffer", 1, QO_ERR_SYS_NO_MEM, "no memory for bind SRC!"},
        {"node", 2, QO_ERR_SYS_NO_MEM, "BIND_MALLOC err!"},
        {"copy", 0, QO_ERR_SYS_ILLEGAL_PARAM, nullptr},
    };
    reg_sender(16, 1, 8);
    reg_receiver(62, 1, 8);
    slog::set_check_answer(1, 1);
    uint32_t c_idx = 0;
    for (const auto &c : cases) {
        // Each case uses a channel that has not been bound before. A channel from an earlier case
        // would already own its send buffer, so its node would be the first allocation and not the
        // second.
        const uint32_t s = c_idx++;
        slog::clear();
        if (c.alloc_nth != 0) {
            kalo_sim::fail_nth_alloc(c.alloc_nth);
        } else {
            c_sec::fail_nth(c_sec::Fn::memcpy_s, 1);
        }
        EXPECT_EQ(bind(chn(16, 0, s), chn(62, 0, s)), c.expect) << c.what;
        if (c.record != nullptr) {
            EXPECT_EQ(count_records(c.record, 3), 1u) << c.what;
        }
        // Both injections are removed whichever one was armed, so that the checks and the second
        // bind run without failures.
        kalo_sim::disarm_alloc();
        c_sec::disarm(c_sec::Fn::memcpy_s);
        // Nothing stayed: the source was never bound and the destination is free.
        slog::clear();
        // The text is the one for a source that was never bound. A source with an emptied list
        // would give a different record, so this tells a full rollback from a partial one.
        EXPECT_EQ(send(chn(16, 0, s)), QO_ERR_SYS_NOT_PERM) << c.what;
        EXPECT_EQ(count_records("have not bind !", 1), 1u) << c.what;
        qo_mpp_chn d = chn(62, 0, s);
        qo_mpp_chn out{};
        EXPECT_EQ(mpi_sys_get_bind_by_dest(&d, &out), QO_ERR_SYS_ILLEGAL_PARAM) << c.what;
        // Binding the same pair again succeeds, which it could not if the destination still
        // counted as taken.
        EXPECT_EQ(bind(chn(16, 0, s), chn(62, 0, s)), 0u) << c.what;
    }
}

// The first registration has room for 2 channels, the second for 2 x 2048 = 4096. Channel 1/2047
// is the last of these, so send lists kept at the old size would not reach it.
TEST_F(BindTable, ReRegistrationWithMoreChannelsGrowsTheSendLists) {
    reg_sender(16, 1, 2);
    reg_receiver(62, 1, 4);
    ASSERT_EQ(bind(chn(16, 0, 1), chn(62, 0, 0)), 0u);
    ASSERT_EQ(unbind(chn(16, 0, 1), chn(62, 0, 0)), 0u);
    ASSERT_EQ(mpi_sys_bind_unregister_sender(16), 0u);
    reg_sender(16, 2, 2048);
    ASSERT_EQ(bind(chn(16, 1, 2047), chn(62, 0, 1)), 0u);
    EXPECT_EQ(send(chn(16, 1, 2047)), 0u);
    ASSERT_EQ(g_deliveries.size(), 1u);
    EXPECT_EQ(g_deliveries[0].chn, 1u);
}

TEST_F(BindTable, ExitFreesSendListsOfALiveSender) {
    reg_sender(16, 1, 2);
    reg_receiver(62, 1, 4);
    ASSERT_EQ(bind(chn(16, 0, 1), chn(62, 0, 0)), 0u);
    // Exit drops the send lists but not the registrations: the send finds a source that looks
    // never bound, and the bind after it works without registering again.
    mpi_sys_bind_exit();
    slog::set_check_answer(1, 1);
    EXPECT_EQ(send(chn(16, 0, 1)), QO_ERR_SYS_NOT_PERM);
    EXPECT_EQ(count_records("have not bind !", 1), 1u);
    ASSERT_EQ(bind(chn(16, 0, 1), chn(62, 0, 3)), 0u);
    EXPECT_EQ(send(chn(16, 0, 1)), 0u);
    // The binding to channel 0 outlived the exit. The new bind built a fresh send list that holds
    // the old destination next to channel 3.
    EXPECT_EQ(g_deliveries.size(), 2u);  // both destinations
}

// The function named in a record's tag, for the one record holding `needle`.
std::string tagged_function(const std::string &needle) {
    const auto recs = records_with(needle);
    // Other counts come back as a readable text, which then shows up in the failed comparison
    // instead of a function name.
    if (recs.size() != 1) {
        return "<" + std::to_string(recs.size()) + " records>";
    }
    const std::string &t = recs[0].text;
    const auto from = t.find("[Func]:");
    const auto to = t.find(" [Line]:");
    if (from == std::string::npos || to == std::string::npos || to < from) {
        return "<untagged>";
    }
    // The marker "[Func]:" is 7 characters long. In "[Func]:mpi_sys_bind [Line]:" the positions
    // are 0 and 19, so 12 characters are taken from position 7.
    return t.substr(from + 7, to - from - 7);
}

// Records written by shared steps name the function of the table they
// belong to, never the helper or lambda that happens to write them.
TEST_F(BindTable, RecordsNameTheirFunction) {
    enable_all_levels();
    reg_sender(16, 1, 4);
    reg_receiver(62, 1, 4);
    reg_receiver(22, 1, 4);
    // Later cases depend on this binding: it makes destination 62/0/0 taken, and it gives source
    // 16/0/0 its send buffer.
    ASSERT_EQ(bind(chn(16, 0, 0), chn(62, 0, 0)), 0u);
    struct Case {
        const char *needle;
        const char *function;
        void (*provoke)();
    };
    const Case cases[] = {
        {"Null point", "mpi_sys_bind", [] { (void)mpi_sys_bind(nullptr, nullptr); }},
        {"Null point", "mpi_sys_unbind", [] { (void)mpi_sys_unbind(nullptr, nullptr); }},
        {"dest have bind src", "mpi_sys_bind", [] { (void)bind(chn(16, 0, 1), chn(62, 0, 0)); }},
        {"src and dest is not binded!", "mpi_sys_unbind",
         [] { (void)unbind(chn(16, 0, 1), chn(62, 0, 0)); }},
        {"BIND_MALLOC err!", "mpi_sys_bind",
         [] {
             // Source 16/0/0 already has its send buffer, so the first allocation of this bind is
             // the node. On a new channel the same setting would hit the buffer and produce
             // another record.
             kalo_sim::fail_nth_alloc(1);
             (void)bind(chn(16, 0, 0), chn(62, 0, 1));
             kalo_sim::disarm_alloc();
         }},
        {"mod_id:300 is invalid", "mpi_sys_check_bind_chn",
         [] { (void)bind(chn(300, 0, 0), chn(62, 0, 1)); }},
        {"mod 16 have register!", "mpi_sys_bind_register_sender",
         [] {
             binder_info b = sender(16, 1, 1);
             (void)mpi_sys_bind_register_sender(&b);
         }},
        {"Null point", "mpi_sys_bind_register_receiver",
         [] {
             binder_info b = receiver(30, 1, 1, nullptr);
             (void)mpi_sys_bind_register_receiver(&b);
         }},
        {"mod:31 have not register !", "mpi_sys_unregister_binder",
         [] { (void)mpi_sys_bind_unregister_receiver(31); }},
        {"have not bind !", "mpi_sys_bind_send_data", [] { (void)send(chn(16, 0, 3)); }},
        {"mod 22 have not register!", "mpi_sys_bind_send_data",
         [] {
             (void)bind(chn(16, 0, 2), chn(22, 0, 0));
             (void)mpi_sys_bind_unregister_receiver(22);
             (void)send(chn(16, 0, 2));
         }},
    };
    // The records are cleared before each case because some texts, such as "Null point", occur in
    // several, and the lookup accepts exactly one match.
    for (const Case &c : cases) {
        slog::clear();
        c.provoke();
        EXPECT_EQ(tagged_function(c.needle), c.function) << c.needle << "\n"
                                                         << kalo_test::dump_records();
    }
}

TEST_F(BindTable, FirstInitWipesEarlierRegistrationsLaterOnesOnlyWarn) {
    reg_sender(16, 1, 2);
    reg_receiver(62, 1, 4);
    ASSERT_EQ(bind(chn(16, 0, 1), chn(62, 0, 0)), 0u);
    // The registrations above work before any init, but the first init discards them together with
    // the binding. The bind that succeeded earlier is then refused because its source module is
    // unknown.
    EXPECT_EQ(mpi_sys_bind_init(), 0u);
    slog::clear();
    EXPECT_EQ(bind(chn(16, 0, 1), chn(62, 0, 0)), QO_ERR_SYS_ILLEGAL_PARAM);
    EXPECT_EQ(count_records("mod_id:16() is not supported !", 3), 1u);
    reg_sender(16, 1, 2);
    slog::clear();
    // A repeated init reports success and leaves a single warning. The duplicate refusal at the
    // end proves that the sender registered in between is still there.
    EXPECT_EQ(mpi_sys_bind_init(), 0u);
    EXPECT_EQ(count_records("mpi sys bind already initalized", 2), 1u);
    EXPECT_EQ(slog::records().size(), 1u);
    binder_info s = sender(16, 1, 2);
    EXPECT_EQ(mpi_sys_bind_register_sender(&s), QO_ERR_SYS_NOT_PERM);  // kept
}

}  // namespace
