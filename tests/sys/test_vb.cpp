// Video buffer pools: the records sent to /dev/vb, the argument checks, the
// shared descriptor, and whole pool lifecycles against the /dev/vb model.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kalo_platform.h"
#include "qo_errcode.h"
#include "qo_vb.h"
#include "sim/control/kalo_sim.h"
#include "sim/control/kalo_sim_vb.h"
#include "tests/common/kalo_test.h"
#include "tests/sys/sys_test_util.h"

namespace {

using namespace sys_test;
using kalo_test::dump_records;
namespace vb = kalo_sim::vb;
namespace c_sec = kalo_platform::c_sec;

// The invalid id or handle, and also "any pool" when passed as a pool id. It equals a driver
// answer of -1 seen as unsigned.
constexpr uint32_t kNone = 0xFFFFFFFFu;

std::vector<kalo_sim::Entry> vb_requests(uint32_t request) {
    return kalo_sim::log_for(vb::kNode, request);
}

// Counts all logged requests whatever their code, so zero means that nothing at all was sent.
std::size_t vb_request_count() {
    return kalo_sim::log_for(vb::kNode).size();
}

// A name that fills all 32 bytes, without a terminating zero.
void fill_unterminated(char (&name)[32]) {
    std::memset(name, 'z', sizeof(name));
}

class Vb : public KaloTest {};

TEST_F(Vb, CreateSendsTheConfigurationWithNoIds) {
    qo_vb_pool_config cfg{};
    cfg.blk_size = 0x123456789ull;
    cfg.blk_cnt = 7;
    cfg.mode = 3;
    // 31 characters and the terminating zero fill the 32 bytes exactly, the longest name that is
    // accepted.
    const std::string name31(31, 'n');
    std::memcpy(cfg.mmz_name, name31.c_str(), 32);
    struct Case {
        uint32_t (*create)(const qo_vb_pool_config *);
        uint32_t request;
    };
    // Both functions must send the same record and differ only in the request code.
    for (const Case &c : {Case{QoMpiVbCreatePool, vb::kCreatePool},
                          Case{qo_mpi_vb_create_empty_pool, vb::kCreateEmptyPool}}) {
        cfg.blk_size = 4096;
        const uint32_t id = c.create(&cfg);
        EXPECT_LE(id, 4095u);
        const auto sent = vb_requests(c.request);
        ASSERT_EQ(sent.size(), 1u);
        // The whole record is compared, so it starts zeroed and fields not set below must be sent
        // as zero. The ids go out as kNone because the driver assigns them.
        vb::PoolInfo want{};
        want.pool_id = kNone;
        want.blk_cnt = 7;
        want.blk_size = 4096;
        want.handle = kNone;
        want.mode = 3;
        std::memcpy(want.mmz_name, name31.c_str(), 32);
        EXPECT_EQ(std::memcmp(sent[0].before.data(), &want, sizeof(want)), 0);
        // "before" holds the record as it was sent, "after" as the driver left it. The returned id
        // has to be the one the driver wrote.
        EXPECT_EQ(sent[0].after_as<vb::PoolInfo>().pool_id, id);
    }
    // The two creations made two pools.
    EXPECT_EQ(vb::pool_count(), 2u);

    // The driver's refusal comes back as an invalid id.
    cfg.blk_cnt = 0;
    EXPECT_EQ(QoMpiVbCreatePool(&cfg), kNone);
}

TEST_F(Vb, CreateRefusesWhatCannotBeSent) {
    EXPECT_EQ(QoMpiVbCreatePool(nullptr), kNone);
    EXPECT_EQ(qo_mpi_vb_create_empty_pool(nullptr), kNone);
    // Both functions log under the same inner name, hence two matching records rather than one for
    // each public name.
    EXPECT_EQ(count_records("[Vb]:mpi_vb_create_pool [Line]:", 3), 2u) << dump_records();
    EXPECT_EQ(count_records("null ptr!\n", 3), 2u);
    // The pointer check comes before the device is opened.
    EXPECT_EQ(kalo_sim::counters(vb::kNode).opens, 0u);

    qo_vb_pool_config cfg{};
    cfg.blk_size = 64;
    cfg.blk_cnt = 1;
    fill_unterminated(cfg.mmz_name);
    EXPECT_EQ(QoMpiVbCreatePool(&cfg), kNone);
    EXPECT_EQ(qo_mpi_vb_create_empty_pool(&cfg), kNone);
    EXPECT_EQ(count_records("mmz name it's too long!\n", 3), 2u);
    EXPECT_EQ(vb_request_count(), 0u);

    // A failed copy of the name sends nothing either.
    cfg.mmz_name[0] = '\0';
    // The name is valid by now, so the injected strncpy_s failure is the only reason left for a
    // refusal.
    c_sec::fail_nth(c_sec::Fn::strncpy_s, 1);
    EXPECT_EQ(QoMpiVbCreatePool(&cfg), kNone);
    EXPECT_EQ(vb_request_count(), 0u);
}

TEST_F(Vb, GetBlockNamesTheZoneOnlyForAnyPool) {
    qo_vb_config sys{};
    // Provides two blocks of 8192 bytes in "ddr", so a 4096-byte request to any pool in that zone
    // can be served.
    sys.comm_pool[0] = {8192, 2, 0, "ddr"};
    ASSERT_EQ(qo_mpi_vb_set_config(&sys), 0u);
    ASSERT_EQ(qo_mpi_vb_init(), 0u);

    const uint32_t any = QoMpiVbGetBlock(kNone, 4096, "ddr");
    EXPECT_NE(any, kNone);
    EXPECT_EQ(qo_mpi_vb_get_block_(3, 4096, "ddr"), kNone);  // no pool 3 in the driver
    const auto sent = vb_requests(vb::kGetBlock);
    ASSERT_EQ(sent.size(), 2u);
    vb::PoolInfo want{};
    want.pool_id = kNone;
    want.blk_size = 4096;
    want.handle = kNone;
    want.any_pool = 1;
    std::strcpy(want.mmz_name, "ddr");
    EXPECT_EQ(std::memcmp(sent[0].before.data(), &want, sizeof(want)), 0);
    EXPECT_EQ(sent[0].after_as<vb::PoolInfo>().handle, any);
    // Naming a pool changes the record: any_pool is 0 and the zone name is dropped, though the
    // caller passed "ddr". The full 32 bytes are cleared because memcmp looks at all of them.
    want.pool_id = 3;
    want.any_pool = 0;
    std::memset(want.mmz_name, 0, sizeof(want.mmz_name));
    EXPECT_EQ(std::memcmp(sent[1].before.data(), &want, sizeof(want)), 0);

    // No name: any zone; a long name matters only for any pool.
    EXPECT_NE(QoMpiVbGetBlock(kNone, 100, nullptr), kNone);
    EXPECT_EQ(vb_requests(vb::kGetBlock).back().before_as<vb::PoolInfo>().mmz_name[0], '\0');
    const std::string long_name(40, 'L');
    // 40 characters do not fit into 32 bytes. With any pool the call is refused before sending, so
    // the count stays at 3. With pool 3 the name is ignored and the request goes out as the
    // fourth; it fails because that pool does not exist.
    EXPECT_EQ(QoMpiVbGetBlock(kNone, 100, long_name.c_str()), kNone);
    EXPECT_EQ(vb_requests(vb::kGetBlock).size(), 3u);
    // The warning shows the 32 bytes that were looked at.
    EXPECT_EQ(count_records("mmz name " + std::string(32, 'L') + " it's too long\n", 2), 1u)
        << dump_records();
    EXPECT_EQ(QoMpiVbGetBlock(3, 100, long_name.c_str()), kNone);
    EXPECT_EQ(vb_requests(vb::kGetBlock).size(), 4u);

    // With warnings off the answer is the same and nothing is written.
    slog::clear();
    // Makes the log's level check answer "off" for level 2, the level of the name warning.
    slog::set_check_answer(2, 0);
    EXPECT_EQ(QoMpiVbGetBlock(kNone, 100, long_name.c_str()), kNone);
    EXPECT_TRUE(slog::records().empty());
}

TEST_F(Vb, BlockLifecycleThroughTheDriver) {
    qo_vb_pool_config cfg{4000, 2, 1, ""};
    const uint32_t pool = QoMpiVbCreatePool(&cfg);
    ASSERT_LE(pool, 4095u);
    const uint32_t h = QoMpiVbGetBlock(pool, 4000, nullptr);
    ASSERT_NE(h, kNone);
    EXPECT_EQ(qo_mpi_vb_handle_to_pool_id(h), pool);
    const uint64_t phys = QoMpiVbHandleToPhysAddr(h);
    ASSERT_NE(phys, 0u);
    // A block is found from an address inside it, not just from its start. With blocks of 4000
    // bytes, offset 3999 is the last one that belongs to it.
    EXPECT_EQ(qo_mpi_vb_phys_addr_to_handle(phys + 3999), h);
    EXPECT_EQ(qo_mpi_vb_inquire_user_cnt(h), 1u);
    // Adds a second user, so the block needs two releases before the pool can be destroyed. A
    // third release is refused.
    ASSERT_EQ(QoMpiVbBlockCopyRef(h), 0u);
    EXPECT_EQ(qo_mpi_vb_inquire_user_cnt(h), 2u);
    uint64_t va = 0;
    ASSERT_EQ(qo_mpi_vb_get_block_vir_addr(pool, phys, &va), 0u);
    EXPECT_EQ(va, phys);
    uint64_t supplement = 0;
    // The output address is passed as an integer, and the result is written through it.
    ASSERT_EQ(qo_mpi_vb_get_supplement_addr(h, reinterpret_cast<uintptr_t>(&supplement)), 0u);
    EXPECT_EQ(supplement, vb::supplement_addr_of(h));

    // Destroying a pool with a block in use is the driver's refusal, unchanged.
    EXPECT_EQ(QoMpiVbDestroyPool(pool), kNone);
    ASSERT_EQ(QoMpiVbReleaseBlock(h), 0u);
    ASSERT_EQ(QoMpiVbReleaseBlock(h), 0u);
    EXPECT_EQ(QoMpiVbReleaseBlock(h), kNone);
    ASSERT_EQ(QoMpiVbDestroyPool(pool), 0u);

    // Failed lookups answer their invalid values.
    slog::clear();
    // The handle is stale by now. The lookups answer kNone, except the physical address, whose
    // invalid value is 0.
    EXPECT_EQ(qo_mpi_vb_handle_to_pool_id(h), kNone);
    EXPECT_EQ(qo_mpi_vb_inquire_user_cnt(h), kNone);
    EXPECT_EQ(qo_mpi_vb_phys_addr_to_handle(phys), kNone);
    EXPECT_EQ(QoMpiVbHandleToPhysAddr(h), 0u);
    EXPECT_EQ(count_records("vb ioctl VB_H2PHYS_CTRL fail", 3), 1u);
    // The whole lifecycle ran over a single open of the device.
    EXPECT_EQ(kalo_sim::counters(vb::kNode).opens, 1u);
}

TEST_F(Vb, RangeAndPointerChecksComeFirst) {
    uint64_t va = 0;
    struct Case {
        const char *what;
        uint32_t answer;
        uint32_t expect;
    };
    qo_vb_config cfg{};
    // The calls run while this table is being built, in row order; the loop only compares the
    // stored answers. That is why the log and open counts are checked after it.
    const Case cases[] = {
        {"destroy 4096", QoMpiVbDestroyPool(4096), QO_ERR_VB_ILLEGAL_PARAM},
        {"vir addr null", qo_mpi_vb_get_block_vir_addr(4096, 1, nullptr), QO_ERR_VB_NULL_PTR},
        {"vir addr 4096", qo_mpi_vb_get_block_vir_addr(4096, 1, &va), QO_ERR_VB_ILLEGAL_PARAM},
        {"init mod 23", qo_mpi_vb_init_mod_comm_pool(23), QO_ERR_VB_ILLEGAL_PARAM},
        {"exit mod 23", qo_mpi_vb_exit_mod_comm_pool(23), QO_ERR_VB_ILLEGAL_PARAM},
        {"get mod 23", qo_mpi_vb_get_mod_pool_config(23, nullptr), QO_ERR_VB_ILLEGAL_PARAM},
        {"set mod 23", qo_mpi_vb_set_mod_pool_config(23, &cfg), QO_ERR_VB_ILLEGAL_PARAM},
        {"get mod null", qo_mpi_vb_get_mod_pool_config(22, nullptr), QO_ERR_VB_NULL_PTR},
        {"set mod null", qo_mpi_vb_set_mod_pool_config(0, nullptr), QO_ERR_VB_NULL_PTR},
        {"set config null", qo_mpi_vb_set_config(nullptr), QO_ERR_VB_NULL_PTR},
        {"get config null", qo_mpi_vb_get_config(nullptr), QO_ERR_VB_NULL_PTR},
        {"set supplement null", qo_mpi_vb_set_supplement_config(nullptr), QO_ERR_VB_NULL_PTR},
        {"get supplement null", qo_mpi_vb_get_supplement_config(nullptr), QO_ERR_VB_NULL_PTR},
        {"supplement addr 0", qo_mpi_vb_get_supplement_addr(1, 0), QO_ERR_VB_NULL_PTR},
        {"fill null", qo_mpi_vb_fill_pool_buf(nullptr), QO_ERR_VB_NULL_PTR},
        {"get buf null", qo_mpi_vb_get_pool_buf(nullptr), QO_ERR_VB_NULL_PTR},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.answer, c.expect) << c.what;
    }
    // Three rows pass pool 4096 but only two are recorded, since the null output pointer is
    // checked before the pool id. The module calls work the other way round: module 23 with a null
    // record is an illegal parameter, not a null pointer.
    EXPECT_EQ(count_records("illegal poolid 4096!\n", 3), 2u);
    // Of all the null rows, only the two pool-buffer calls write this record; the others just
    // return their code.
    EXPECT_EQ(count_records("null ptr!\n", 3), 2u);
    EXPECT_EQ(count_records("[Vb]:qo_mpi_vb_fill_pool_buf [Line]:", 3), 1u);
    EXPECT_EQ(count_records("[Vb]:qo_mpi_vb_get_pool_buf [Line]:", 3), 1u);
    EXPECT_EQ(kalo_sim::counters(vb::kNode).opens, 0u);

    // The edges themselves pass.
    EXPECT_EQ(qo_mpi_vb_get_block_vir_addr(4095, 0x1234, &va), 0u);
    EXPECT_EQ(va, 0x1234u);
    // Modules run from 0 to 22, and 22 must reach the driver in both directions.
    EXPECT_EQ(qo_mpi_vb_init_mod_comm_pool(22), 0u);
    EXPECT_EQ(vb::mod_comm_pools(), std::vector<uint32_t>{22});
    EXPECT_EQ(qo_mpi_vb_exit_mod_comm_pool(22), 0u);
    EXPECT_TRUE(vb::mod_comm_pools().empty());
    EXPECT_EQ(QoMpiVbDestroyPool(4095), kNone);  // reaches the driver, which has no such pool
    EXPECT_EQ(vb_requests(vb::kDestroyPool).size(), 1u);
}

TEST_F(Vb, WithoutTheDriverEveryCallFailsInItsOwnWay) {
    // Valid arguments throughout, so the missing driver is the only cause of failure in the table
    // below.
    qo_vb_pool_config pool_cfg{64, 1, 0, ""};
    qo_vb_config cfg{};
    uint32_t word = 0;
    struct Case {
        const char *what;
        // The result is widened to 64 bits so that 32-bit codes and the 64-bit physical address
        // share one type. The lambdas capture nothing, which lets them convert to this plain
        // function pointer, so they get their records as arguments.
        uint64_t (*call)(qo_vb_pool_config *, qo_vb_config *, uint32_t *);
        uint64_t expect;
    };
    // clang-format off
#define VB_CASE(expr, expect)                                                      \
    Case{#expr,                                                                    \
         [](qo_vb_pool_config *p, qo_vb_config *c, uint32_t *w) -> uint64_t {     \
             (void)p, (void)c, (void)w;                                            \
             return (expr);                                                        \
         },                                                                        \
         (expect)}
    // clang-format on
    const Case cases[] = {
        VB_CASE(QoMpiVbCreatePool(p), kNone),
        VB_CASE(qo_mpi_vb_create_empty_pool(p), kNone),
        VB_CASE(QoMpiVbDestroyPool(1), QO_ERR_VB_SYS_NOT_READY),
        VB_CASE(QoMpiVbGetBlock(kNone, 64, nullptr), kNone),
        VB_CASE(QoMpiVbReleaseBlock(1), QO_ERR_VB_SYS_NOT_READY),
        VB_CASE(QoMpiVbBlockCopyRef(1), QO_ERR_VB_SYS_NOT_READY),
        VB_CASE(qo_mpi_vb_phys_addr_to_handle(0x1000), kNone),
        VB_CASE(QoMpiVbHandleToPhysAddr(1), 0),
        VB_CASE(qo_mpi_vb_handle_to_pool_id(1), kNone),
        VB_CASE(qo_mpi_vb_inquire_user_cnt(1), kNone),
        VB_CASE(qo_mpi_vb_get_supplement_addr(1, 0x1000), QO_ERR_VB_SYS_NOT_READY),
        VB_CASE(qo_mpi_vb_init(), QO_ERR_VB_SYS_NOT_READY),
        VB_CASE(qo_mpi_vb_exit(), QO_ERR_VB_SYS_NOT_READY),
        VB_CASE(qo_mpi_vb_set_config(c), QO_ERR_VB_SYS_NOT_READY),
        VB_CASE(qo_mpi_vb_get_config(c), QO_ERR_VB_SYS_NOT_READY),
        VB_CASE(qo_mpi_vb_init_mod_comm_pool(0), QO_ERR_VB_SYS_NOT_READY),
        VB_CASE(qo_mpi_vb_exit_mod_comm_pool(0), QO_ERR_VB_SYS_NOT_READY),
        VB_CASE(qo_mpi_vb_get_mod_pool_config(0, c), QO_ERR_VB_SYS_NOT_READY),
        VB_CASE(qo_mpi_vb_set_mod_pool_config(0, c), QO_ERR_VB_SYS_NOT_READY),
        VB_CASE(qo_mpi_vb_set_supplement_config(w), QO_ERR_VB_SYS_NOT_READY),
        VB_CASE(qo_mpi_vb_get_supplement_config(w), QO_ERR_VB_SYS_NOT_READY),
    };
#undef VB_CASE
    // Absent: the path does not resolve. Open fails: the node resolves but
    // cannot be opened.
    for (const bool absent : {true, false}) {
        if (absent) {
            kalo_sim::set_absent(vb::kNode);
        } else {
            kalo_sim::set_open_fails(vb::kNode, EACCES);
        }
        for (const Case &c : cases) {
            // Cleared for each call, so exactly one record per call shows that each of them tried
            // to reach the device again.
            slog::clear();
            EXPECT_EQ(c.call(&pool_cfg, &cfg, &word), c.expect) << c.what;
            const char *record = absent ? "get real path fail!\n" : "open /dev/vb err\n";
            EXPECT_EQ(count_records(record, 3), 1u) << c.what << "\n" << dump_records();
        }
    }
    EXPECT_EQ(vb_request_count(), 0u);

    // The next call tries again.
    kalo_sim::set_present(vb::kNode);
    // Succeeding here shows that an earlier failure to open is not remembered.
    EXPECT_EQ(qo_mpi_vb_init(), 0u);
}

TEST_F(Vb, ConfigurationNameCheck) {
    // Heap copies of exactly one record, so a read past a name shows.
    auto cfg = std::make_unique<qo_vb_config>();
    *cfg = {};
    cfg->comm_pool[0] = {4096, 1, 0, "ddr"};
    // Slot 15 is the last one, so the check has to cover the whole array. A slot is checked only
    // when both its block size and its block count are set; with either at zero, even an
    // unterminated name passes.
    fill_unterminated(cfg->comm_pool[15].mmz_name);
    cfg->comm_pool[15].blk_size = 64;  // no blocks: not checked
    cfg->comm_pool[14].blk_cnt = 3;    // no size: not checked
    fill_unterminated(cfg->comm_pool[14].mmz_name);
    ASSERT_EQ(qo_mpi_vb_set_config(cfg.get()), 0u);
    ASSERT_EQ(qo_mpi_vb_set_mod_pool_config(4, cfg.get()), 0u);

    // Slot 15 now has both a size and a count, so its name is looked at. Slot 14 still has no size
    // and stays out of it.
    cfg->comm_pool[15].blk_cnt = 1;
    EXPECT_EQ(qo_mpi_vb_set_config(cfg.get()), QO_ERR_VB_ILLEGAL_PARAM);
    EXPECT_EQ(count_records("mmz name len it's too long\n", 3), 1u);
    EXPECT_EQ(qo_mpi_vb_set_mod_pool_config(4, cfg.get()), QO_ERR_VB_ILLEGAL_PARAM);
    // The two setters refuse alike but log differently: the system one at level 3 without the
    // name, the module one at level 2 with the 32 bytes it looked at.
    EXPECT_EQ(count_records("mmz name " + std::string(32, 'z') + " it's too long\n", 2), 1u)
        << dump_records();
    // Still one of each, from the accepted calls; the refused ones were not sent.
    EXPECT_EQ(vb_requests(vb::kSetConfig).size(), 1u);
    EXPECT_EQ(vb_requests(vb::kSetModPoolConfig).size(), 1u);
}

TEST_F(Vb, ConfigurationsRoundTrip) {
    // Zeroed first, because the comparisons below cover the whole record, including unused slots.
    qo_vb_config sys{};
    sys.max_pool_cnt = 9;
    sys.comm_pool[2] = {1 << 20, 4, 5, "zone"};
    ASSERT_EQ(qo_mpi_vb_set_config(&sys), 0u);
    EXPECT_EQ(std::memcmp(vb_requests(vb::kSetConfig)[0].before.data(), &sys, sizeof(sys)), 0);
    qo_vb_config got{};
    ASSERT_EQ(qo_mpi_vb_get_config(&got), 0u);
    EXPECT_EQ(std::memcmp(&got, &sys, sizeof(sys)), 0);

    qo_vb_config mod{};
    mod.max_pool_cnt = 2;
    mod.comm_pool[0] = {640, 8, 1, "m"};
    ASSERT_EQ(qo_mpi_vb_set_mod_pool_config(17, &mod), 0u);
    const auto sent = vb_requests(vb::kSetModPoolConfig);
    ASSERT_EQ(sent.size(), 1u);
    // The module record puts the module number and a zero pad in front of the caller's
    // configuration.
    const auto rec = sent[0].before_as<vb::ModConfig>();
    EXPECT_EQ(rec.mod, 17u);
    EXPECT_EQ(rec.pad, 0u);
    EXPECT_EQ(std::memcmp(&rec.config, &mod, sizeof(mod)), 0);

    // Filled with a pattern, so any byte the call fails to overwrite breaks the comparison below.
    std::memset(&got, 0xA5, sizeof(got));
    ASSERT_EQ(qo_mpi_vb_get_mod_pool_config(17, &got), 0u);
    EXPECT_EQ(std::memcmp(&got, &mod, sizeof(mod)), 0);
    const auto asked = vb_requests(vb::kGetModPoolConfig).at(0).before_as<vb::ModConfig>();
    EXPECT_EQ(asked.mod, 17u);
    // The request carries just the module number with an empty configuration. The pattern in the
    // caller's record must not leak into it.
    EXPECT_EQ(asked.config.max_pool_cnt, 0u);

    // Copy failures, and a driver refusal that leaves the caller's record alone.
    c_sec::fail_nth(c_sec::Fn::memcpy_s, 1);
    // Each armed failure serves one call, so it is set again before the setter. The setter fails
    // before sending, which keeps its request count at 1.
    EXPECT_EQ(qo_mpi_vb_get_mod_pool_config(17, &got), QO_ERR_VB_SYS_NOT_READY);
    c_sec::fail_nth(c_sec::Fn::memcpy_s, 1);
    EXPECT_EQ(qo_mpi_vb_set_mod_pool_config(17, &mod), QO_ERR_VB_SYS_NOT_READY);
    EXPECT_EQ(count_records("memcpy_s fail! ret:", 2), 2u);
    EXPECT_EQ(vb_requests(vb::kSetModPoolConfig).size(), 1u);
    // One scripted refusal for the next read. The record is cleared first, so a zero max_pool_cnt
    // afterwards shows that nothing was copied into it, although module 17 has 2 stored.
    kalo_sim::script(vb::kNode, vb::kGetModPoolConfig, 1, static_cast<int>(0xA0018005u), 0,
                     kalo_sim::Mode::run_model);
    std::memset(&got, 0, sizeof(got));
    EXPECT_EQ(qo_mpi_vb_get_mod_pool_config(17, &got), 0xA0018005u);
    EXPECT_EQ(got.max_pool_cnt, 0u);

    uint32_t word = 0x1234;
    ASSERT_EQ(qo_mpi_vb_set_supplement_config(&word), 0u);
    // Cleared between the two calls, so the value can only come from the driver.
    word = 0;
    ASSERT_EQ(qo_mpi_vb_get_supplement_config(&word), 0u);
    EXPECT_EQ(word, 0x1234u);
}

TEST_F(Vb, EmptyPoolFilledThroughTheCallersRecords) {
    qo_vb_pool_config cfg{1024, 2, 0, ""};
    const uint32_t pool = qo_mpi_vb_create_empty_pool(&cfg);
    ASSERT_LE(pool, 4095u);
    EXPECT_EQ(QoMpiVbGetBlock(pool, 16, nullptr), kNone);  // nothing in it yet

    vb::PoolBuf fill{pool, 0, 0xABC000, 1000, 0x5151};
    qo_vb_pool_buf buf{};
    // The driver's layout is moved into the caller's type with memcpy, not with a pointer cast.
    // The copies use sizeof(buf), so both types need matching sizes.
    std::memcpy(&buf, &fill, sizeof(buf));
    ASSERT_EQ(qo_mpi_vb_fill_pool_buf(&buf), 0u);
    const auto sent = vb_requests(vb::kFillPoolBuf);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(std::memcmp(sent[0].before.data(), &fill, sizeof(fill)), 0);  // unchanged
    // The driver writes the new handle back into the caller's own record.
    std::memcpy(&fill, &buf, sizeof(buf));
    ASSERT_NE(fill.handle, 0u);

    // Only the pool is given; the handle, address and size must all come from the driver.
    vb::PoolBuf get{pool, 0, 0, 0, 0};
    std::memcpy(&buf, &get, sizeof(buf));
    ASSERT_EQ(qo_mpi_vb_get_pool_buf(&buf), 0u);
    std::memcpy(&get, &buf, sizeof(buf));
    EXPECT_EQ(get.handle, fill.handle);
    EXPECT_EQ(get.phys_addr, 0xABC000u);
    EXPECT_EQ(get.size, 1000u);
    // The buffer holds 1000 bytes, so offset 999 is its last and still leads to the same handle.
    EXPECT_EQ(qo_mpi_vb_phys_addr_to_handle(0xABC000 + 999), fill.handle);
}

TEST_F(Vb, DescriptorIsSharedClosedAndReopened) {
    ASSERT_EQ(qo_mpi_vb_init(), 0u);
    ASSERT_EQ(qo_mpi_vb_init(), 0u);
    EXPECT_EQ(kalo_sim::counters(vb::kNode).opens, 1u);
    // O_ACCMODE masks out everything but the access mode, so extra open flags do not matter here.
    EXPECT_EQ(kalo_sim::counters(vb::kNode).open_flags.at(0) & O_ACCMODE, O_RDWR);

    ASSERT_EQ(qo_mpi_vb_close_fd(), 0u);
    ASSERT_EQ(qo_mpi_vb_close_fd(), 0u);  // nothing open: nothing to do
    EXPECT_EQ(kalo_sim::counters(vb::kNode).closes, 1u);

    // The pool-buffer calls do not open: their request fails on no descriptor.
    qo_vb_pool_buf buf{};
    // The -1 for a missing descriptor comes back as kNone. These calls need an earlier call that
    // has opened the device.
    EXPECT_EQ(qo_mpi_vb_fill_pool_buf(&buf), kNone);
    EXPECT_EQ(qo_mpi_vb_get_pool_buf(&buf), kNone);
    EXPECT_EQ(kalo_sim::counters(vb::kNode).opens, 1u);
    EXPECT_EQ(vb_requests(vb::kFillPoolBuf).size(), 0u);

    // Exit tells the driver, ignores its answer, and closes.
    kalo_sim::script(vb::kNode, vb::kExit, 1, -1, EIO);
    EXPECT_EQ(qo_mpi_vb_exit(), 0u);
    EXPECT_EQ(vb_requests(vb::kExit).size(), 1u);
    // The descriptor was closed above, so exit has to open the device itself to deliver its
    // request, and it closes it again afterwards. The init that follows therefore makes the third
    // open.
    EXPECT_EQ(kalo_sim::counters(vb::kNode).opens, 2u);
    EXPECT_EQ(kalo_sim::counters(vb::kNode).closes, 2u);
    EXPECT_EQ(qo_mpi_vb_init(), 0u);
    EXPECT_EQ(kalo_sim::counters(vb::kNode).opens, 3u);
}

TEST_F(Vb, FailedCloseForgetsTheDescriptor) {
    ASSERT_EQ(qo_mpi_vb_init(), 0u);
    // The library does not hand out its descriptor, so it is taken from the log of the init
    // request.
    const int fd = vb_requests(vb::kInit).at(0).fd;
    ASSERT_EQ(close(fd), 0);  // behind the library's back
    // The number is no longer open, so close fails and the call answers kNone.
    EXPECT_EQ(qo_mpi_vb_close_fd(), kNone);
    EXPECT_EQ(count_records("close vb fail", 3), 1u);
    // The number is not used again: the next call opens afresh.
    EXPECT_EQ(qo_mpi_vb_init(), 0u);
    EXPECT_EQ(kalo_sim::counters(vb::kNode).opens, 2u);
    EXPECT_EQ(vb_requests(vb::kInit).size(), 2u);
}

TEST_F(Vb, DriverAnswersAreNotNormalised) {
    struct Case {
        uint32_t request;
        uint32_t (*call)();
    };
    const Case cases[] = {
        {vb::kReleaseBlock, [] { return QoMpiVbReleaseBlock(1); }},
        {vb::kCopyRef, [] { return QoMpiVbBlockCopyRef(1); }},
        {vb::kDestroyPool, [] { return QoMpiVbDestroyPool(1); }},
        {vb::kInit, [] { return qo_mpi_vb_init(); }},
        {vb::kInitModCommPool, [] { return qo_mpi_vb_init_mod_comm_pool(1); }},
    };
    for (const Case &c : cases) {
        // An error code, a positive number and -1 must all come back with the same bits. For
        // example -1 becomes 0xFFFFFFFF and 22 stays 22, so callers cannot expect only codes of
        // the library's own kind.
        for (const int answer : {static_cast<int>(0xA0058003u), 22, -1}) {
            kalo_sim::script(vb::kNode, c.request, 1, answer);
            EXPECT_EQ(c.call(), static_cast<uint32_t>(answer)) << std::hex << c.request;
        }
    }
}

}  // namespace
