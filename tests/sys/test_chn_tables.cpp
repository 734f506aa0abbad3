// Channel-manager tables: initial state, getters, kernel-id lookup and the
// bind endpoint transform.
#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <set>
#include <thread>
#include <vector>

#include "kalo_platform.h"
#include "qo_chn_mgr.h"
#include "qo_errcode.h"
#include "qo_sys.h"
#include "sim/control/kalo_sim.h"
#include "tests/common/kalo_test.h"
#include "tests/sys/sys_test_util.h"

namespace {

using namespace sys_test;
namespace hal = kalo_platform::hal;

// Writes the entry directly, past the manager's own calls and without its mutex, so it must run
// before another thread uses the entry.
void plant(chn_mgr_entry *e, uint32_t state, uint32_t kernel_id) {
    e->state = state;
    e->kernel_chn_id = kernel_id;
}

// The fixture adds nothing to its base. The alias below gives the transform tests a suite name of
// their own.
class ChnTables : public kalo_test::KaloTest {};

using ChnTransform = ChnTables;

TEST_F(ChnTables, EveryEntryStartsFreeWithItsOwnMutex) {
    struct Table {
        chn_mgr_entry *(*get)(uint32_t);
        uint32_t size;
    };
    const Table tables[] = {{get_vpc_chn_manager, 1026},
                            {get_vdec_chn_manager, 512},
                            {get_venc_chn_manager, 512},
                            {get_pngd_chn_manager, 256}};
    // A set keeps each address once, so a mutex shared by two owners would make the final count
    // too small.
    std::set<void *> mutexes;
    for (const auto &t : tables) {
        // The entries must lie next to each other in one array, since other code steps from one
        // entry to the next by index.
        EXPECT_EQ(t.get(t.size - 1) - t.get(0), static_cast<std::ptrdiff_t>(t.size - 1));
        for (uint32_t i = 0; i < t.size; ++i) {
            chn_mgr_entry *e = t.get(i);
            EXPECT_EQ(e->kernel_chn_id, 0xFFFFFFFFu);
            EXPECT_EQ(e->state, CHN_STATE_FREE);
            EXPECT_EQ(e->suppression_handle, 0u);
            ASSERT_NE(e->mutex.mutex, nullptr);
            mutexes.insert(e->mutex.mutex);
        }
    }
    for (osal_mutex_t *m : {get_pngd_mutex(), get_vdec_mutex(), get_venc_mutex(), get_vpc_mutex(),
                            get_sys_fd_mutex(), get_sys_mem_mutex()}) {
        ASSERT_NE(m->mutex, nullptr);
        mutexes.insert(m->mutex);
    }
    for (int32_t i = 0; i < 1026; ++i) {
        ASSERT_NE(get_vpc_roundview_mutex(i)->mutex, nullptr);
        mutexes.insert(get_vpc_roundview_mutex(i)->mutex);
    }
    // The four tables hold 1026 + 512 + 512 + 256 = 2306 entries. The 6 module and system mutexes
    // and the 1026 roundview ones are added to that.
    EXPECT_EQ(mutexes.size(), 2306u + 6u + 1026u);
}

// Threads on neighbouring channels lock neighbouring entry mutexes: no two
// mutexes may share a cache line, or those threads contend for it.
TEST_F(ChnTables, NoTwoMutexesShareACacheLine) {
    constexpr uintptr_t kLine = 64;
    static_assert(sizeof(pthread_mutex_t) <= kLine);
    std::vector<uintptr_t> at;
    for (auto *get :
         {get_vpc_chn_manager, get_vdec_chn_manager, get_venc_chn_manager, get_pngd_chn_manager}) {
        // 256 is the size of the smallest of the four tables, so this index is valid in each of
        // them.
        for (uint32_t i = 0; i < 256; ++i) {
            at.push_back(reinterpret_cast<uintptr_t>(get(i)->mutex.mutex));
        }
    }
    for (int32_t i = 0; i < 256; ++i) {
        at.push_back(reinterpret_cast<uintptr_t>(get_vpc_roundview_mutex(i)->mutex));
    }
    for (osal_mutex_t *m : {get_pngd_mutex(), get_vdec_mutex(), get_venc_mutex(), get_vpc_mutex(),
                            get_sys_fd_mutex(), get_sys_mem_mutex()}) {
        at.push_back(reinterpret_cast<uintptr_t>(m->mutex));
    }
    // A mutex made at run time has to keep the same spacing as those that belong to the tables.
    osal_mutex_t late{nullptr};
    ASSERT_EQ(osal_mutex_init(&late), 0);
    at.push_back(reinterpret_cast<uintptr_t>(late.mutex));
    // After sorting, comparing each address with the one before it covers all pairs.
    std::sort(at.begin(), at.end());
    for (std::size_t i = 0; i < at.size(); ++i) {
        // A mutex fits into 64 bytes, so one that starts on a line boundary stays within that
        // line. A distance of at least 64 then keeps its neighbour out.
        ASSERT_EQ(at[i] % kLine, 0u) << "mutex " << i << " starts inside a line";
        if (i > 0) {
            ASSERT_GE(at[i] - at[i - 1], kLine) << "mutexes " << i - 1 << " and " << i;
        }
    }
    osal_mutex_destroy(&late);
}

TEST_F(ChnTables, ManagerByModule) {
    EXPECT_EQ(get_chn_manager_by_mod(7, 516), get_vpc_chn_manager(516));
    EXPECT_EQ(get_chn_manager_by_mod(5, 511), get_vdec_chn_manager(511));
    EXPECT_EQ(get_chn_manager_by_mod(8, 3), get_venc_chn_manager(3));
    EXPECT_EQ(get_chn_manager_by_mod(64, 255), get_pngd_chn_manager(255));
    // A module without a table gives null, and so does the first index past the end of each table.
    EXPECT_EQ(get_chn_manager_by_mod(2, 0), nullptr);
    EXPECT_EQ(get_chn_manager_by_mod(7, 1026), nullptr);
    EXPECT_EQ(get_chn_manager_by_mod(5, 512), nullptr);
    EXPECT_EQ(get_chn_manager_by_mod(8, 512), nullptr);
    EXPECT_EQ(get_chn_manager_by_mod(64, 256), nullptr);
}

// The index is the device times the channels per device, plus the channel. Module 7 has 513 per
// device, so 1/3 is 1 x 513 + 3 = 516; module 5 has 256, so 1/3 is 259.
TEST_F(ChnTables, KernelIdLookupIndexesPerModule) {
    plant(get_vpc_chn_manager(516), CHN_STATE_CREATED, 77);
    plant(get_vdec_chn_manager(259), CHN_STATE_CREATED, 88);
    uint32_t id = 0;
    EXPECT_EQ(qo_mpi_sys_get_kernel_chn_id(7, 1, 3, &id), 0u);
    EXPECT_EQ(id, 77u);
    EXPECT_EQ(qo_mpi_sys_get_kernel_chn_id(5, 1, 3, &id), 0u);
    EXPECT_EQ(id, 88u);

    slog::clear();
    // Module 8 has a table but is not served by this lookup. It is refused as silently as an index
    // out of range.
    EXPECT_EQ(qo_mpi_sys_get_kernel_chn_id(8, 0, 0, &id), QO_ERR_SYS_ILLEGAL_PARAM);
    EXPECT_EQ(qo_mpi_sys_get_kernel_chn_id(7, 0, 2000, &id), QO_ERR_SYS_ILLEGAL_PARAM);
    EXPECT_EQ(qo_mpi_sys_get_kernel_chn_id(5, 0xFFFFFFFFu, 0xFFFFFFFFu, &id),
              QO_ERR_SYS_ILLEGAL_PARAM);
    EXPECT_TRUE(slog::records().empty());
    EXPECT_EQ(qo_mpi_sys_get_kernel_chn_id(7, 1, 3, nullptr), QO_ERR_SYS_NULL_PTR);
}

TEST_F(ChnTables, KernelIdLookupRefusesChannelsNotCreated) {
    struct Case {
        uint32_t mod;
        chn_mgr_entry *entry;
        uint32_t state;
        uint32_t expect;
        const char *record;
    };
    const Case cases[] = {
        {7, get_vpc_chn_manager(516), CHN_STATE_RESERVED, QO_ERR_VPC_UNEXIST,
         "Error 0xa0078005: Device 1, VPC Chn 3 is not created"},
        {7, get_vpc_chn_manager(516), CHN_STATE_FREE, QO_ERR_VPC_UNEXIST,
         "Error 0xa0078005: Device 1, VPC Chn 3 is not created"},
        {5, get_vdec_chn_manager(259), CHN_STATE_RESERVED, QO_ERR_VDEC_UNEXIST,
         "Error 0xa0058005: Device 1, VDEC Chn 3 is not created"},
    };
    for (const auto &c : cases) {
        slog::clear();
        plant(c.entry, c.state, 42);
        // The planted id is 42, so a value still at 0x5555 shows that nothing was written for a
        // channel that is not created.
        uint32_t id = 0x5555;
        EXPECT_EQ(qo_mpi_sys_get_kernel_chn_id(c.mod, 1, 3, &id), c.expect);
        EXPECT_EQ(id, 0x5555u);
        EXPECT_EQ(count_records(c.record, 3), 1u) << c.record;
        // The refusal must also release the entry's mutex, or the next call for this channel would
        // block.
        EXPECT_EQ(pthread_mutex_trylock(c.entry->mutex.mutex), 0);
        pthread_mutex_unlock(c.entry->mutex.mutex);
    }
}

TEST_F(ChnTables, KernelIdLookupWaitsForTheEntryMutex) {
    chn_mgr_entry *e = get_vdec_chn_manager(3);
    plant(e, CHN_STATE_CREATED, 9);
    // Holding the entry's mutex here must keep the lookup on the other thread waiting, although
    // the channel is created and its id is ready.
    ASSERT_EQ(osal_mutex_lock(&e->mutex), 0);
    auto f = std::async(std::launch::async, [] {
        uint32_t id = 0;
        return std::make_pair(qo_mpi_sys_get_kernel_chn_id(5, 0, 3, &id), id);
    });
    EXPECT_EQ(f.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    // The unlock has to come before the result is fetched, since the other thread cannot finish
    // while the mutex is held.
    ASSERT_EQ(osal_mutex_unlock(&e->mutex), 0);
    const auto [r, id] = f.get();
    EXPECT_EQ(r, 0u);
    EXPECT_EQ(id, 9u);
}

TEST_F(ChnTransform, VdecEndpointsGetKernelIds) {
    plant(get_vdec_chn_manager(3), CHN_STATE_CREATED, 42);
    plant(get_vdec_chn_manager(259), CHN_STATE_CREATED, 43);
    plant(get_vdec_chn_manager(5), CHN_STATE_CREATED, 55);
    ASSERT_EQ(QoMpiSysSetDeviceId(0), 0u);
    struct Case {
        qo_mpp_chn src, dest, want_src, want_dest;
    };
    // The endpoint's own dev_id plays no part in the lookup.
    const Case cases[] = {
        {{5, 9, 3}, {62, 7, 4}, {5, 9, 42}, {62, 7, 4}},
        {{62, 7, 4}, {5, 1, 3}, {62, 7, 4}, {5, 1, 42}},
        {{5, 0, 3}, {5, 0, 5}, {5, 0, 42}, {5, 0, 55}},
    };
    for (const auto &c : cases) {
        // The transform writes into the endpoints it is given, so each case works on copies.
        qo_mpp_chn s = c.src;
        qo_mpp_chn d = c.dest;
        EXPECT_EQ(qo_mpi_sys_transform_chn(&s, &d), 0u);
        EXPECT_EQ(std::tie(s.mod_id, s.dev_id, s.chn_id),
                  std::tie(c.want_src.mod_id, c.want_src.dev_id, c.want_src.chn_id));
        EXPECT_EQ(std::tie(d.mod_id, d.dev_id, d.chn_id),
                  std::tie(c.want_dest.mod_id, c.want_dest.dev_id, c.want_dest.chn_id));
    }
    ASSERT_EQ(QoMpiSysSetDeviceId(1), 0u);  // physical device 1: entry 259
    qo_mpp_chn s{5, 0, 3};
    qo_mpp_chn d{62, 7, 4};
    EXPECT_EQ(qo_mpi_sys_transform_chn(&s, &d), 0u);
    EXPECT_EQ(s.chn_id, 43u);
}

TEST_F(ChnTransform, PairWithoutVdecIsUntouchedWithoutIdentity) {
    // Counts the device lookups so that the test can show there were none. With no module 5 in the
    // pair the transform needs no device, and device id 256 passes unchecked.
    hal::count_calls(hal::Fn::GetPhyDevIdByLogicDevId);
    qo_mpp_chn s{16, 0, 1};
    qo_mpp_chn d{62, 256, 0};
    EXPECT_EQ(qo_mpi_sys_transform_chn(&s, &d), 0u);  // identity is not even set
    EXPECT_EQ(s.chn_id, 1u);
    EXPECT_EQ(d.dev_id, 256u);
    EXPECT_EQ(hal::calls(hal::Fn::GetPhyDevIdByLogicDevId), 0u);
    EXPECT_EQ(qo_mpi_sys_transform_chn(nullptr, &d), QO_ERR_SYS_NULL_PTR);
    EXPECT_EQ(qo_mpi_sys_transform_chn(&s, nullptr), QO_ERR_SYS_NULL_PTR);
}

TEST_F(ChnTransform, Failures) {
    qo_mpp_chn s{5, 0, 3};
    qo_mpp_chn d{62, 7, 4};
    EXPECT_EQ(qo_mpi_sys_transform_chn(&s, &d), QO_ERR_SYS_SYS_NOT_READY);  // identity unset
    EXPECT_EQ(count_records("sys get device_id fail", 3), 1u);

    ASSERT_EQ(QoMpiSysSetDeviceId(0), 0u);
    slog::clear();
    // Channel 256 is one past the end for a single device. As a bare index it would be valid and
    // point at channel 0 of device 1, so the range check must come before the index is formed.
    s = {5, 0, 256};
    EXPECT_EQ(qo_mpi_sys_transform_chn(&s, &d), QO_ERR_SYS_ILLEGAL_PARAM);
    EXPECT_EQ(count_records("chn[256] is invalid, it should be in [0, 255]!", 3), 1u);
    // The endpoint's records are the transform's own.
    EXPECT_EQ(count_records("[Sys]:qo_mpi_sys_transform_chn [Line]:", 3), 1u);

    // The destination could be translated, to 44, but the source is only reserved. The source is
    // handled first, and its failure ends the call before either endpoint is written.
    plant(get_vdec_chn_manager(3), CHN_STATE_RESERVED, 42);
    plant(get_vdec_chn_manager(4), CHN_STATE_CREATED, 44);
    slog::clear();
    s = {5, 0, 3};
    d = {5, 0, 4};
    EXPECT_EQ(qo_mpi_sys_transform_chn(&s, &d), QO_ERR_VDEC_UNEXIST);
    EXPECT_EQ(count_records("qo_mpi_sys_get_kernel_chn_id fail", 3), 1u);
    EXPECT_EQ(count_records("[Sys]:qo_mpi_sys_transform_chn [Line]:", 3), 1u);
    EXPECT_EQ(s.chn_id, 3u);
    EXPECT_EQ(d.chn_id, 4u);  // a failed source leaves the destination alone
}

}  // namespace
