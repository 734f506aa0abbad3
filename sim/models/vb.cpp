// Model of /dev/vb: the video-buffer-pool driver. It keeps pools of blocks
// with made-up physical addresses, the user count of every block, the
// system and module pool configurations and the supplement configuration.
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "sim/control/kalo_sim_model.h"
#include "sim/control/kalo_sim_vb.h"

namespace kalo_sim::vb {
namespace {

using namespace kalo_sim::model;

constexpr uint32_t kMaxPoolId = 4095;
constexpr uint32_t kMaxMod = 22;
constexpr uint32_t kMaxBlocks = 4096;
constexpr uint64_t kMaxBlockSize = 1ull << 36;
constexpr uint64_t kPage = 4096;
// Made-up addresses start at 4 GiB, so they never fit in 32 bits. One passed to handle_to_phys()
// by mistake is therefore reported instead of being taken for a handle.
constexpr uint64_t kFirstPhys = 0x100000000ull;

// A block is free when users is 0. It stays in its pool when the last user leaves, and goes away
// only with the pool or on a reset.
struct Block {
    uint32_t pool;
    uint64_t phys;
    uint64_t size;
    uint32_t users;
};

struct Pool {
    uint64_t blk_size = 0;
    uint32_t blk_cnt = 0;
    uint32_t mode = 0;
    std::string name;
    bool common = false;
    bool empty_kind = false;  // filled block by block (FILL_POOL_BUF)
    // Handles in the order they were made. The blocks themselves live in State::blocks, so both
    // must change together, as new_block() and remove_pool() do.
    std::vector<uint32_t> blocks;
};

struct State {
    std::map<uint32_t, Pool> pools;
    std::map<uint32_t, Block> blocks;
    uint64_t next_phys = kFirstPhys;
    // Starts at 1 because 0 means "no block" in take_free() and take_from_common(). Handles of
    // removed blocks are not put back for reuse.
    uint32_t next_handle = 1;
    Config config{};
    bool inited = false;
    ModConfig mods[kMaxMod + 1] = {};
    std::set<uint32_t> mod_pools;
    uint32_t supplement = 0;
};

// Guards g_state. The helpers that take a State, and find_block(), do not lock; their callers hold
// it already.
std::mutex g_mutex;
State g_state;

bool terminated(const char *name) {
    // A name of 31 characters passes; 32 bytes without a zero do not. This has to be checked
    // before a name reaches make_pool(), which reads it as a C string.
    return ::strnlen(name, 32) < 32;
}

uint32_t new_block(State &s, uint32_t pool, uint64_t phys, uint64_t size) {
    const uint32_t h = s.next_handle++;
    s.blocks[h] = Block{pool, phys, size, 0};
    s.pools[pool].blocks.push_back(h);
    return h;
}

// A new pool with its blocks; ENOMEM when it does not fit.
int make_pool(State &s, uint64_t blk_size, uint32_t blk_cnt, uint32_t mode, const char *name,
              bool common, bool empty_kind, uint32_t *id) {
    // The result is a positive errno value for the caller to pass to Call::fail(), and 0 on
    // success. Nothing has been changed when an error is returned.
    if (blk_cnt > kMaxBlocks || blk_size > kMaxBlockSize) {
        return ENOMEM;
    }
    uint32_t pool = 0;
    // Takes the lowest free id, so an id is reused once its pool is gone: with pools 0, 1 and 3
    // present, the new one is 2.
    while (pool <= kMaxPoolId && s.pools.count(pool) != 0) {
        ++pool;
    }
    if (pool > kMaxPoolId) {
        return ENOMEM;
    }
    Pool &p = s.pools[pool];
    p.blk_size = blk_size;
    p.blk_cnt = blk_cnt;
    p.mode = mode;
    p.name = name;
    p.common = common;
    p.empty_kind = empty_kind;
    // An empty-kind pool starts without blocks; fill_pool_buf() adds them one at a time, up to
    // blk_cnt.
    if (!empty_kind) {
        // Rounds the distance between blocks up to whole pages: 5000 bytes take 8192, 4096 take
        // 4096. The block keeps its size of 5000, so an address in the gap behind it belongs to no
        // block.
        const uint64_t step = (blk_size + kPage - 1) / kPage * kPage;
        for (uint32_t i = 0; i < blk_cnt; ++i) {
            new_block(s, pool, s.next_phys, blk_size);
            s.next_phys += step;
        }
    }
    *id = pool;
    return 0;
}

void remove_pool(State &s, uint32_t pool) {
    // The blocks go first, because the list of their handles disappears with the pool. User counts
    // are not looked at here; destroy_pool() checks them beforehand.
    for (uint32_t h : s.pools[pool].blocks) {
        s.blocks.erase(h);
    }
    s.pools.erase(pool);
}

// A free block of `pool`, taken by one user; 0 when none.
uint32_t take_free(State &s, uint32_t pool) {
    // The index operator would add a pool that does not exist, so callers make sure of the id
    // first. The lowest handle that is free is taken.
    for (uint32_t h : s.pools[pool].blocks) {
        Block &b = s.blocks[h];
        if (b.users == 0) {
            b.users = 1;
            return h;
        }
    }
    return 0;
}

int create(Call &c, bool empty_kind) {
    PoolInfo &r = c.record_as<PoolInfo>();
    // The caller must hand in both ids as kNone, since they are outputs here. A record that breaks
    // this form is reported as a violation as well as refused; a zero count or size below is
    // refused without a report.
    if (r.pool_id != kNone || r.handle != kNone || r.any_pool != 0 || !terminated(r.mmz_name)) {
        c.violation("create pool record: pool_id %#x handle %#x any_pool %u", r.pool_id, r.handle,
                    r.any_pool);
        return c.fail(EINVAL);
    }
    if (r.blk_cnt == 0 || r.blk_size == 0) {
        return c.fail(EINVAL);
    }
    std::lock_guard lock(g_mutex);
    uint32_t id = 0;
    const int err =
        make_pool(g_state, r.blk_size, r.blk_cnt, r.mode, r.mmz_name, false, empty_kind, &id);
    if (err != 0) {
        return c.fail(err);
    }
    r.pool_id = id;
    return 0;
}

int create_pool(Call &c) {
    return create(c, false);
}
int create_empty_pool(Call &c) {
    return create(c, true);
}

int destroy_pool(Call &c) {
    const uint32_t pool = c.record_as<uint32_t>();
    std::lock_guard lock(g_mutex);
    auto it = g_state.pools.find(pool);
    if (it == g_state.pools.end()) {
        return c.fail(ENOENT);
    }
    // Common pools belong to init() and exit_vb() and cannot be destroyed one by one.
    if (it->second.common) {
        return c.fail(EPERM);
    }
    // One block in use keeps the whole pool. All of them are checked before anything is removed,
    // so a refused request changes nothing.
    for (uint32_t h : it->second.blocks) {
        if (g_state.blocks[h].users != 0) {
            return c.fail(EBUSY);
        }
    }
    remove_pool(g_state, pool);
    return 0;
}

// Smallest common pool (of the zone, when one is named) with a free block of
// at least `size` bytes.
uint32_t take_from_common(State &s, uint64_t size, const char *name) {
    const Pool *best = nullptr;
    uint32_t best_id = 0;
    for (auto &[id, p] : s.pools) {
        // An empty zone name matches every zone; otherwise the names must be equal.
        if (!p.common || p.blk_size < size || (name[0] != '\0' && p.name != name)) {
            continue;
        }
        bool free_block = false;
        for (uint32_t h : p.blocks) {
            free_block = free_block || s.blocks[h].users == 0;
        }
        // The strict comparison keeps the lower id among equal sizes. For 3000 bytes and pools of
        // 2048, 4096 and 8192, the 4096 pool is chosen, and the 8192 one once the former has no
        // free block.
        if (free_block && (best == nullptr || p.blk_size < best->blk_size)) {
            best = &p;
            best_id = id;
        }
    }
    return best == nullptr ? 0 : take_free(s, best_id);
}

int get_block(Call &c) {
    PoolInfo &r = c.record_as<PoolInfo>();
    const bool any = r.any_pool == 1;
    // Two forms are valid: any_pool 1 with pool_id kNone and an optional zone name, or any_pool 0
    // with a pool id and an empty name. Whatever mixes the two is a violation.
    if (r.handle != kNone || r.blk_cnt != 0 || r.any_pool > 1 || (any != (r.pool_id == kNone)) ||
        !terminated(r.mmz_name) || (!any && r.mmz_name[0] != '\0')) {
        c.violation("get block record: pool_id %#x handle %#x any_pool %u", r.pool_id, r.handle,
                    r.any_pool);
        return c.fail(EINVAL);
    }
    std::lock_guard lock(g_mutex);
    uint32_t h = 0;
    if (any) {
        h = take_from_common(g_state, r.blk_size, r.mmz_name);
    } else {
        auto it = g_state.pools.find(r.pool_id);
        if (it == g_state.pools.end()) {
            return c.fail(ENOENT);
        }
        // For a named pool, a size that can never fit is EINVAL, and ENOMEM is left for a pool
        // with no free block. The search over common pools answers ENOMEM for both.
        if (r.blk_size > it->second.blk_size) {
            return c.fail(EINVAL);
        }
        h = take_free(g_state, r.pool_id);
    }
    if (h == 0) {
        return c.fail(ENOMEM);
    }
    r.handle = h;
    return 0;
}

// The block of a handle, or null.
Block *find_block(uint32_t handle) {
    // The caller must hold g_mutex for as long as it uses the pointer, because removing the pool
    // erases the block.
    auto it = g_state.blocks.find(handle);
    return it == g_state.blocks.end() ? nullptr : &it->second;
}

// Runs f on the block of `handle` under the model lock; ENOENT without one.
template <class F>
int on_block(Call &c, uint32_t handle, F f) {
    // The lock is held while f runs, so f must not lock g_mutex again.
    std::lock_guard lock(g_mutex);
    Block *b = find_block(handle);
    return b == nullptr ? c.fail(ENOENT) : f(*b);
}

int release_block(Call &c) {
    return on_block(c, c.record_as<uint32_t>(), [&](Block &b) {
        if (b.users == 0) {
            return c.fail(EINVAL);
        }
        // At 0 the block is free again and take_free() may give it to the next caller under the
        // same handle.
        --b.users;
        return 0;
    });
}

int copy_ref(Call &c) {
    return on_block(c, c.record_as<uint32_t>(), [&](Block &b) {
        // A reference can only be added to one that exists; a free block gets its first user
        // through take_free().
        if (b.users == 0) {
            return c.fail(EINVAL);
        }
        ++b.users;
        return 0;
    });
}

int phys_to_handle(Call &c) {
    uint64_t &v = c.record_as<uint64_t>();
    std::lock_guard lock(g_mutex);
    for (const auto &[h, b] : g_state.blocks) {
        // Any address inside a block finds it, not just its start. Subtracting after the first
        // test avoids the sum of phys and size, which could wrap for addresses given to
        // fill_pool_buf(). If filled blocks overlap, the lowest handle wins.
        if (v >= b.phys && v - b.phys < b.size) {
            v = h;
            return 0;
        }
    }
    return c.fail(ENOENT);
}

int handle_to_phys(Call &c) {
    uint64_t &v = c.record_as<uint64_t>();
    // The record is 64 bits wide but a handle has 32. Without this test the cast below would drop
    // the upper bits and could hit an unrelated block.
    if ((v >> 32) != 0) {
        c.violation("handle %#llx has bits above the low word", static_cast<unsigned long long>(v));
        return c.fail(EINVAL);
    }
    return on_block(c, static_cast<uint32_t>(v), [&](Block &b) {
        // The answer replaces the handle in the same record. That is fine because on_block()
        // received the handle by value and has already looked it up.
        v = b.phys;
        return 0;
    });
}

int handle_to_pool(Call &c) {
    uint32_t &v = c.record_as<uint32_t>();
    return on_block(c, v, [&](Block &b) {
        v = b.pool;
        return 0;
    });
}

int inquire_user_cnt(Call &c) {
    uint32_t &v = c.record_as<uint32_t>();
    return on_block(c, v, [&](Block &b) {
        v = b.users;
        return 0;
    });
}

void remove_common(State &s) {
    // The ids are collected first, since removing a pool inside the loop over the map would
    // invalidate the loop's iterator.
    std::vector<uint32_t> ids;
    for (const auto &[id, p] : s.pools) {
        if (p.common) {
            ids.push_back(id);
        }
    }
    for (uint32_t id : ids) {
        remove_pool(s, id);
    }
}

int init(Call &c) {
    std::lock_guard lock(g_mutex);
    // A repeated init succeeds without making the pools a second time.
    if (g_state.inited) {
        return 0;
    }
    for (const PoolConfig &p : g_state.config.pool) {
        // An entry with a zero size or count is unused; the entries after it still count.
        if (p.blk_size == 0 || p.blk_cnt == 0) {
            continue;
        }
        uint32_t id = 0;
        const int err =
            make_pool(g_state, p.blk_size, p.blk_cnt, p.mode, p.mmz_name, true, false, &id);
        if (err != 0) {
            // Takes back the common pools made so far, so a failed init leaves none behind and can
            // be tried again. Pools made by create requests stay.
            remove_common(g_state);
            return c.fail(err);
        }
    }
    g_state.inited = true;
    return 0;
}

int exit_vb(Call &) {
    std::lock_guard lock(g_mutex);
    // Common pools go even while their blocks have users, and those handles are unknown from then
    // on. Exit without a previous init also answers 0.
    remove_common(g_state);
    g_state.inited = false;
    return 0;
}

bool config_names_ok(const Config &cfg) {
    for (const PoolConfig &p : cfg.pool) {
        // Unused entries may hold anything in the name, because init() skips them by the same
        // test.
        if (p.blk_size != 0 && p.blk_cnt != 0 && !terminated(p.mmz_name)) {
            return false;
        }
    }
    return true;
}

int get_config(Call &c) {
    std::lock_guard lock(g_mutex);
    c.record_as<Config>() = g_state.config;
    return 0;
}

int set_config(Call &c) {
    const Config &cfg = c.record_as<Config>();
    if (!config_names_ok(cfg)) {
        c.violation("configuration with an unterminated zone name");
        return c.fail(EINVAL);
    }
    std::lock_guard lock(g_mutex);
    // The configuration is fixed from init until exit, so it always describes the common pools
    // that exist.
    if (g_state.inited) {
        return c.fail(EBUSY);
    }
    g_state.config = cfg;
    return 0;
}

int init_mod_comm_pool(Call &c) {
    const uint32_t mod = c.record_as<uint32_t>();
    if (mod > kMaxMod) {
        return c.fail(EINVAL);
    }
    std::lock_guard lock(g_mutex);
    // A set, not a count: a second init of the same module answers 0, and a single exit undoes
    // both.
    g_state.mod_pools.insert(mod);
    return 0;
}

int exit_mod_comm_pool(Call &c) {
    const uint32_t mod = c.record_as<uint32_t>();
    if (mod > kMaxMod) {
        return c.fail(EINVAL);
    }
    std::lock_guard lock(g_mutex);
    return g_state.mod_pools.erase(mod) == 1 ? 0 : c.fail(ENOENT);
}

int get_mod_pool_config(Call &c) {
    ModConfig &r = c.record_as<ModConfig>();
    if (r.mod > kMaxMod) {
        return c.fail(EINVAL);
    }
    std::lock_guard lock(g_mutex);
    // Only the configuration is written back, so the caller's mod stays. A module that was never
    // set answers with a zeroed configuration.
    r.config = g_state.mods[r.mod].config;
    return 0;
}

int set_mod_pool_config(Call &c) {
    const ModConfig &r = c.record_as<ModConfig>();
    if (r.mod > kMaxMod) {
        return c.fail(EINVAL);
    }
    if (!config_names_ok(r.config)) {
        c.violation("module configuration with an unterminated zone name");
        return c.fail(EINVAL);
    }
    std::lock_guard lock(g_mutex);
    g_state.mods[r.mod] = r;
    return 0;
}

int set_supplement_config(Call &c) {
    std::lock_guard lock(g_mutex);
    g_state.supplement = c.record_as<uint32_t>();
    return 0;
}

int get_supplement_config(Call &c) {
    std::lock_guard lock(g_mutex);
    c.record_as<uint32_t>() = g_state.supplement;
    return 0;
}

int get_supplement_addr(Call &c) {
    // A copy, because the result goes to the address named in the record and not into the record.
    // The lock covers just the lookup, and the write to user memory happens without it.
    const SupplementAddr r = c.record_as<SupplementAddr>();
    {
        std::lock_guard lock(g_mutex);
        if (find_block(r.handle) == nullptr) {
            return c.fail(ENOENT);
        }
    }
    const uint64_t addr = supplement_addr_of(r.handle);
    if (r.dest_addr == 0 || !c.write_user(r.dest_addr, &addr, sizeof(addr))) {
        return c.fail(EFAULT);
    }
    return 0;
}

int fill_pool_buf(Call &c) {
    PoolBuf &r = c.record_as<PoolBuf>();
    std::lock_guard lock(g_mutex);
    auto it = g_state.pools.find(r.pool_id);
    if (it == g_state.pools.end()) {
        return c.fail(ENOENT);
    }
    Pool &p = it->second;
    // Only pools from create_empty_pool() can be filled. The buffer may be smaller than the pool's
    // block size but not larger.
    if (!p.empty_kind || r.phys_addr == 0 || r.size == 0 || r.size > p.blk_size) {
        return c.fail(EINVAL);
    }
    // blk_cnt is the capacity here: a pool created for 2 blocks refuses the third with ENOMEM.
    // Taking or releasing blocks does not change this count.
    if (p.blocks.size() >= p.blk_cnt) {
        return c.fail(ENOMEM);
    }
    // The new block has no user yet. The caller learns its handle here, and get_pool_buf() can
    // then hand it out.
    r.handle = new_block(g_state, r.pool_id, r.phys_addr, r.size);
    return 0;
}

int get_pool_buf(Call &c) {
    PoolBuf &r = c.record_as<PoolBuf>();
    std::lock_guard lock(g_mutex);
    // Must come before take_free(), which would otherwise add an empty pool under this id.
    if (g_state.pools.count(r.pool_id) == 0) {
        return c.fail(ENOENT);
    }
    const uint32_t h = take_free(g_state, r.pool_id);
    if (h == 0) {
        return c.fail(ENOMEM);
    }
    r.handle = h;
    r.phys_addr = g_state.blocks[h].phys;
    r.size = g_state.blocks[h].size;
    return 0;
}

constexpr Request kRequests[] = {
    {kCreatePool, 64, create_pool},
    {kDestroyPool, 4, destroy_pool},
    {kGetBlock, 64, get_block},
    {kReleaseBlock, 4, release_block},
    {kPhysToHandle, 8, phys_to_handle},
    {kHandleToPhys, 8, handle_to_phys},
    {kHandleToPool, 4, handle_to_pool},
    {kInit, 0, init},
    {kExit, 0, exit_vb},
    {kGetConfig, 776, get_config},
    {kSetConfig, 776, set_config},
    {kInitModCommPool, 4, init_mod_comm_pool},
    {kExitModCommPool, 4, exit_mod_comm_pool},
    {kGetModPoolConfig, 784, get_mod_pool_config},
    {kSetModPoolConfig, 784, set_mod_pool_config},
    {kSetSupplementConfig, 4, set_supplement_config},
    {kGetSupplementConfig, 4, get_supplement_config},
    {kGetSupplementAddr, 16, get_supplement_addr},
    {kInquireUserCnt, 4, inquire_user_cnt},
    {kCreateEmptyPool, 64, create_empty_pool},
    {kFillPoolBuf, 32, fill_pool_buf},
    {kGetPoolBuf, 32, get_pool_buf},
    {kCopyRef, 4, copy_ref},
};

void reset_model() {
    std::lock_guard lock(g_mutex);
    // Pool ids, handles and addresses start over too, so a handle from before the reset may name a
    // different block afterwards.
    g_state = State{};
}

constexpr Model kModel{
    .node = kNode,
    .requests = kRequests,
    .on_reset = reset_model,
};
KALO_SIM_REGISTER_MODEL(kModel);

}  // namespace

std::size_t pool_count() {
    std::lock_guard lock(g_mutex);
    return g_state.pools.size();
}

std::vector<uint32_t> mod_comm_pools() {
    std::lock_guard lock(g_mutex);
    // In ascending order, since the modules are kept in a std::set.
    return {g_state.mod_pools.begin(), g_state.mod_pools.end()};
}

}  // namespace kalo_sim::vb
