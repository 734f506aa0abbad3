// Video buffer pools: argument checks and one /dev/vb request per call. The
// driver holds every pool and block; its answers come back unchanged.
#include <cstdint>

#include "c_sec.h"
#include "osal/kalo_internal.h"
#include "osal/kalo_log.h"
#include "qo_errcode.h"
#include "qo_osal.h"
#include "qo_vb.h"
#include "sys/vb_internal.h"

namespace {

// Shared failure result of the functions here that return a handle, pool id or count. The reason
// is lost at that point, because an open failure, a rejected argument and a driver error all come
// back as this one value.
constexpr uint32_t kInvalid = 0xFFFFFFFFu;

// A zone name is usable when its terminating zero lies within 32 bytes.
bool name_fits(const char *name) noexcept {
    // The count stops at 32, so an unterminated name is never read past its field. A name of 31
    // characters gives 31 and passes; 32 bytes without a zero give 32 and fail.
    return osal_strnlen(name, QO_VB_MMZ_NAME_LEN) < QO_VB_MMZ_NAME_LEN;
}

// A terminated copy of a name that may have none, for log records.
struct shown_name {
    // One byte longer than the field, so that 32 characters with no zero among them still leave
    // room for a terminator.
    char text[QO_VB_MMZ_NAME_LEN + 1] = {};
    explicit shown_name(const char *name) noexcept {
        // If the copy fails, the text becomes an empty string, so the log record can still be
        // printed with %s.
        if (strncpy_s(text, sizeof(text), name, QO_VB_MMZ_NAME_LEN) != 0) {
            text[0] = '\0';
        }
    }
};

// Copies a name checked by name_fits into a record's 32-byte field.
bool copy_name(char *field, const char *name) noexcept {
    // The length is capped at 31 because strncpy_s needs room for the terminator and fails
    // otherwise. A 31-character name fills bytes 0 to 30 and its zero lands in byte 31.
    const int ret =
        strncpy_s(field, QO_VB_MMZ_NAME_LEN, name, osal_strnlen(name, QO_VB_MMZ_NAME_LEN - 1));
    if (ret != 0) {
        KALO_LOGE_T(KALO_TAG_VB, "strncpy_s fail! ret:%d\n", ret);
        return false;
    }
    return true;
}

// Index of the first pool in use (size and count nonzero) whose name has no
// terminating zero, or -1.
int first_bad_name(const qo_vb_config *config) noexcept {
    // Pools with a zero size or count are passed over, so their name bytes may hold anything. If
    // pool 0 has blk_cnt 0 and pool 1 is in use with 32 nonzero name bytes, the result is 1. One
    // caller tests only the sign; the other uses the index to log the name.
    for (int i = 0; i < QO_VB_MAX_COMM_POOLS; ++i) {
        const qo_vb_pool_config &p = config->comm_pool[i];
        if (p.blk_size != 0 && p.blk_cnt != 0 && !name_fits(p.mmz_name)) {
            return i;
        }
    }
    return -1;
}

// The handle, pool id or count a request writes back in its u32 record, or
// 0xFFFFFFFF when the request fails.
uint32_t u32_query(uint64_t request, uint32_t in) noexcept {
    if (vb_check_open() != 0) {
        return kInvalid;
    }
    // The same word carries the argument in and the result out, so the driver overwrites this
    // local copy and the caller's value is untouched.
    uint32_t value = in;
    return vb_request(request, &value) == 0 ? value : kInvalid;
}

// A request whose record is the caller's u32 argument.
uint32_t u32_request(uint64_t request, uint32_t in) noexcept {
    const uint32_t r = vb_check_open();
    if (r != 0) {
        return r;
    }
    // The record is this function's own copy of the argument. Whatever the driver writes into it
    // is dropped, and only the status of the request reaches the caller.
    return vb_request(request, &in);
}

// A request on a record the caller owns.
uint32_t record_request(uint64_t request, const void *record) noexcept {
    // Checked before the open, so a null record never causes the device to be opened. The const in
    // the signature does not mean the record stays unchanged: the get requests pass a caller's
    // structure for the driver to fill.
    if (record == nullptr) {
        return QO_ERR_VB_NULL_PTR;
    }
    const uint32_t r = vb_check_open();
    if (r != 0) {
        return r;
    }
    return vb_request(request, record);
}

// `fn` names the entry point in the record, as its own records do.
uint32_t pool_buf_request(uint64_t request, qo_vb_pool_buf *buf, const char *fn) noexcept {
    if (buf == nullptr) {
        KALO_LOGE(KALO_TAG_VB ":%s [Line]:%d null ptr!\n", fn, __LINE__);
        return QO_ERR_VB_NULL_PTR;
    }
    return vb_request(request, buf);
}

// Shared by the normal and the empty pool; the two differ only in the request number. The checks
// run in the order pointer, device, name, and the driver sees nothing unless all three pass.
uint32_t mpi_vb_create_pool(const qo_vb_pool_config *config, uint64_t request) noexcept {
    if (config == nullptr) {
        KALO_LOGE_T(KALO_TAG_VB, "null ptr!\n");
        return kInvalid;
    }
    if (vb_check_open() != 0) {
        return kInvalid;
    }
    if (!name_fits(config->mmz_name)) {
        KALO_LOGE_T(KALO_TAG_VB, "mmz name it's too long!\n");
        return kInvalid;
    }
    vb_pool_info info{};
    // Seeded with the failure value, so if the driver answers 0 without writing an id, the caller
    // still gets 0xFFFFFFFF and not pool 0.
    info.pool_id = kInvalid;
    info.blk_cnt = config->blk_cnt;
    info.blk_size = config->blk_size;
    info.mode = config->mode;
    info.handle = kInvalid;
    info.any_pool = 0;
    if (!copy_name(info.mmz_name, config->mmz_name)) {
        return kInvalid;
    }
    // The new id comes back inside the record; the request's own answer only tells whether it
    // worked.
    return vb_request(request, &info) == 0 ? info.pool_id : kInvalid;
}

uint32_t check_module(uint32_t module) noexcept {
    // The bound is inclusive: QO_VB_MAX_MOD itself is accepted.
    return module > QO_VB_MAX_MOD ? QO_ERR_VB_ILLEGAL_PARAM : 0;
}

// Module, configuration pointer and the open node, in that order: what the
// read and the write of a module's pool configuration check first.
uint32_t check_mod_pool_config(uint32_t module, const qo_vb_config *config) noexcept {
    // The order decides which error the caller sees: a bad module together with a null
    // configuration gives QO_ERR_VB_ILLEGAL_PARAM, not the null pointer error.
    const uint32_t r = check_module(module);
    if (r != 0) {
        return r;
    }
    if (config == nullptr) {
        return QO_ERR_VB_NULL_PTR;
    }
    return vb_check_open();
}

}  // namespace

// ---- pools and blocks -----------------------------------------------------------

KALO_EXPORT uint32_t qo_mpi_vb_create_pool_(const qo_vb_pool_config *config) noexcept {
    return mpi_vb_create_pool(config, VB_IOC_CREATE_POOL);
}

KALO_EXPORT uint32_t QoMpiVbCreatePool(const qo_vb_pool_config *config) noexcept {
    return qo_mpi_vb_create_pool_(config);
}

KALO_EXPORT uint32_t qo_mpi_vb_create_empty_pool(const qo_vb_pool_config *config) noexcept {
    return mpi_vb_create_pool(config, VB_IOC_CREATE_EMPTY_POOL);
}

KALO_EXPORT uint32_t qo_mpi_vb_destroy_pool_(uint32_t pool) noexcept {
    // QO_VB_MAX_POOL_ID is itself a valid id. The test comes before the open, so a bad id is
    // refused even when the device cannot be opened.
    if (pool > QO_VB_MAX_POOL_ID) {
        // The signed cast makes 0xFFFFFFFF, which a failed create returns, print as -1.
        KALO_LOGE_T(KALO_TAG_VB, "illegal poolid %d!\n", static_cast<int32_t>(pool));
        return QO_ERR_VB_ILLEGAL_PARAM;
    }
    return u32_request(VB_IOC_DESTROY_POOL, pool);
}

KALO_EXPORT uint32_t QoMpiVbDestroyPool(uint32_t pool) noexcept {
    return qo_mpi_vb_destroy_pool_(pool);
}

KALO_EXPORT uint32_t qo_mpi_vb_get_block_(uint32_t pool, uint64_t size,
                                          const char *mmz_name) noexcept {
    if (vb_check_open() != 0) {
        return kInvalid;
    }
    // Zeroed first, so blk_cnt, mode and, unless a name is copied below, the whole name field
    // reach the driver as zero.
    vb_pool_info info{};
    info.blk_size = size;
    info.handle = kInvalid;
    info.pool_id = pool;
    // Only this value of pool lets the driver choose among pools, and only then is mmz_name looked
    // at. With a specific pool the name is ignored, even one that is too long.
    if (pool == QO_VB_INVALID_POOL_ID) {
        info.any_pool = 1;
        // A null name is allowed here and leaves the field all zero, which is the same record that
        // an empty name produces.
        if (mmz_name != nullptr) {
            if (!name_fits(mmz_name)) {
                // The name has just failed the length check, so it may have no zero within 32
                // bytes. Printing it through shown_name bounds the read.
                KALO_LOGW_T(KALO_TAG_VB, "mmz name %s it's too long\n", shown_name(mmz_name).text);
                return kInvalid;
            }
            if (!copy_name(info.mmz_name, mmz_name)) {
                return kInvalid;
            }
        }
    }
    return vb_request(VB_IOC_GET_BLOCK, &info) == 0 ? info.handle : kInvalid;
}

KALO_EXPORT uint32_t QoMpiVbGetBlock(uint32_t pool, uint64_t size, const char *mmz_name) noexcept {
    return qo_mpi_vb_get_block_(pool, size, mmz_name);
}

KALO_EXPORT uint32_t qo_mpi_vb_release_block_(uint32_t handle) noexcept {
    return u32_request(VB_IOC_RELEASE_BLOCK, handle);
}

KALO_EXPORT uint32_t QoMpiVbReleaseBlock(uint32_t handle) noexcept {
    return qo_mpi_vb_release_block_(handle);
}

KALO_EXPORT uint32_t qo_mpi_vb_copy_block_(uint32_t handle) noexcept {
    // The caller gets a status and no new handle, and goes on using the handle it passed in.
    return u32_request(VB_IOC_COPY_REF, handle);
}

KALO_EXPORT uint32_t QoMpiVbBlockCopyRef(uint32_t handle) noexcept {
    return qo_mpi_vb_copy_block_(handle);
}

// ---- conversions ----------------------------------------------------------------

KALO_EXPORT uint32_t qo_mpi_vb_phys_addr_to_handle(uint64_t phys_addr) noexcept {
    if (vb_check_open() != 0) {
        return kInvalid;
    }
    // The address needs 64 bits, so u32_query cannot serve here. The driver replaces the address
    // with the handle in the same word, and the low 32 bits are returned.
    uint64_t value = phys_addr;
    if (vb_request(VB_IOC_PHYS_TO_HANDLE, &value) != 0) {
        return kInvalid;
    }
    return static_cast<uint32_t>(value);
}

KALO_EXPORT uint64_t qo_mpi_vb_handle_to_phys_addr_(uint32_t handle) noexcept {
    if (vb_check_open() != 0) {
        return 0;
    }
    // The handle is widened to 64 bits because the driver writes a 64-bit address over it.
    uint64_t value = handle;
    if (vb_request(VB_H2PHYS_CTRL, &value) != 0) {
        KALO_LOGE_T(KALO_TAG_VB, "vb ioctl VB_H2PHYS_CTRL fail");
        // Failure is 0 here, not 0xFFFFFFFF as in the opposite conversion, so callers must test
        // the two differently.
        return 0;
    }
    return value;
}

KALO_EXPORT uint64_t QoMpiVbHandleToPhysAddr(uint32_t handle) noexcept {
    return qo_mpi_vb_handle_to_phys_addr_(handle);
}

KALO_EXPORT uint32_t qo_mpi_vb_handle_to_pool_id(uint32_t handle) noexcept {
    return u32_query(VB_IOC_HANDLE_TO_POOL, handle);
}

KALO_EXPORT uint32_t qo_mpi_vb_inquire_user_cnt(uint32_t handle) noexcept {
    // A count of 0 is a real answer; only 0xFFFFFFFF means that the query failed.
    return u32_query(VB_IOC_INQUIRE_USER_CNT, handle);
}

KALO_EXPORT uint32_t qo_mpi_vb_get_supplement_addr(uint32_t handle, uint64_t dest) noexcept {
    // dest is an address carried as an integer, so 0 plays the part of a null pointer and gets the
    // same error.
    if (dest == 0) {
        return QO_ERR_VB_NULL_PTR;
    }
    const uint32_t r = vb_check_open();
    if (r != 0) {
        return r;
    }
    // Nothing is read back from this record. The result goes to the memory at dest, which must
    // stay valid and writable during the call.
    vb_supplement_addr rec{};
    rec.handle = handle;
    rec.dest_addr = dest;
    return vb_request(VB_IOC_GET_SUPPLEMENT_ADDR, &rec);
}

KALO_EXPORT uint32_t qo_mpi_vb_get_block_vir_addr(uint32_t pool, uint64_t phys_addr,
                                                  uint64_t *vir_addr) noexcept {
    if (vir_addr == nullptr) {
        return QO_ERR_VB_NULL_PTR;
    }
    if (pool > QO_VB_MAX_POOL_ID) {
        KALO_LOGE_T(KALO_TAG_VB, "illegal poolid %d!\n", static_cast<int32_t>(pool));
        return QO_ERR_VB_ILLEGAL_PARAM;
    }
    *vir_addr = phys_addr;
    return 0;
}

// ---- start and stop -------------------------------------------------------------

KALO_EXPORT uint32_t qo_mpi_vb_init() noexcept {
    const uint32_t r = vb_check_open();
    if (r != 0) {
        return r;
    }
    // The request is defined without a payload, so there is no record to pass.
    return vb_request(VB_IOC_INIT, nullptr);
}

KALO_EXPORT uint32_t qo_mpi_vb_exit() noexcept {
    // The node is opened if it was not yet, so the exit request reaches the driver even without an
    // earlier init. The descriptor is closed afterwards, and the next call that checks the device
    // opens it again.
    const uint32_t r = vb_check_open();
    if (r != 0) {
        return r;
    }
    (void)vb_request(VB_IOC_EXIT, nullptr);
    (void)qo_mpi_vb_close_fd();
    return 0;
}

// ---- configuration --------------------------------------------------------------

KALO_EXPORT uint32_t qo_mpi_vb_set_config(const qo_vb_config *config) noexcept {
    if (config == nullptr) {
        return QO_ERR_VB_NULL_PTR;
    }
    const uint32_t r = vb_check_open();
    if (r != 0) {
        return r;
    }
    // This test follows the open, so a device that cannot be opened hides a bad name and its error
    // is the one returned.
    if (first_bad_name(config) >= 0) {
        KALO_LOGE_T(KALO_TAG_VB, "mmz name len it's too long\n");
        return QO_ERR_VB_ILLEGAL_PARAM;
    }
    // The caller's structure goes to the driver directly, without a copy, because this request
    // needs no module number in front of it.
    return vb_request(VB_IOC_SET_CONFIG, config);
}

KALO_EXPORT uint32_t qo_mpi_vb_get_config(qo_vb_config *config) noexcept {
    return record_request(VB_IOC_GET_CONFIG, config);
}

KALO_EXPORT uint32_t qo_mpi_vb_init_mod_comm_pool(uint32_t module) noexcept {
    const uint32_t r = check_module(module);
    // A rejected module number returns before u32_request, so it neither opens the device nor
    // sends anything.
    return r != 0 ? r : u32_request(VB_IOC_INIT_MOD_COMM_POOL, module);
}

KALO_EXPORT uint32_t qo_mpi_vb_exit_mod_comm_pool(uint32_t module) noexcept {
    const uint32_t r = check_module(module);
    return r != 0 ? r : u32_request(VB_IOC_EXIT_MOD_COMM_POOL, module);
}

KALO_EXPORT uint32_t qo_mpi_vb_get_mod_pool_config(uint32_t module, qo_vb_config *config) noexcept {
    uint32_t r = check_mod_pool_config(module, config);
    if (r != 0) {
        return r;
    }
    // The request needs the module number ahead of the configuration, so the caller's structure
    // cannot be passed directly and a local record stands between them.
    vb_mod_pool_config rec{};
    rec.mod = module;
    r = vb_request(VB_IOC_GET_MOD_POOL_CONFIG, &rec);
    // Leaving here keeps the caller's configuration as it was; it is written only after the driver
    // has answered 0.
    if (r != 0) {
        return r;
    }
    const int ret = memcpy_s(config, sizeof(*config), &rec.config, sizeof(rec.config));
    if (ret != 0) {
        KALO_LOGW_T(KALO_TAG_VB, "memcpy_s fail! ret:%d\n", ret);
        return QO_ERR_VB_SYS_NOT_READY;
    }
    return 0;
}

KALO_EXPORT uint32_t qo_mpi_vb_set_mod_pool_config(uint32_t module,
                                                   const qo_vb_config *config) noexcept {
    uint32_t r = check_mod_pool_config(module, config);
    if (r != 0) {
        return r;
    }
    // The index is kept, not just tested, so that the log record can show the offending name.
    const int bad = first_bad_name(config);
    if (bad >= 0) {
        KALO_LOGW_T(KALO_TAG_VB, "mmz name %s it's too long\n",
                    shown_name(config->comm_pool[bad].mmz_name).text);
        return QO_ERR_VB_ILLEGAL_PARAM;
    }
    // Zeroing the record keeps stack contents out of the reserved word that is sent to the driver.
    vb_mod_pool_config rec{};
    rec.mod = module;
    const int ret = memcpy_s(&rec.config, sizeof(rec.config), config, sizeof(*config));
    if (ret != 0) {
        KALO_LOGW_T(KALO_TAG_VB, "memcpy_s fail! ret:%d\n", ret);
        return QO_ERR_VB_SYS_NOT_READY;
    }
    return vb_request(VB_IOC_SET_MOD_POOL_CONFIG, &rec);
}

KALO_EXPORT uint32_t qo_mpi_vb_set_supplement_config(const uint32_t *config) noexcept {
    // config points to a single 32-bit word, which matches the 4-byte payload of the request.
    return record_request(VB_IOC_SET_SUPPLEMENT_CONFIG, config);
}

KALO_EXPORT uint32_t qo_mpi_vb_get_supplement_config(uint32_t *config) noexcept {
    return record_request(VB_IOC_GET_SUPPLEMENT_CONFIG, config);
}

KALO_EXPORT uint32_t qo_mpi_vb_fill_pool_buf(qo_vb_pool_buf *buf) noexcept {
    // __func__ is taken here because inside pool_buf_request it would give the helper's name.
    return pool_buf_request(VB_IOC_FILL_POOL_BUF, buf, __func__);
}

KALO_EXPORT uint32_t qo_mpi_vb_get_pool_buf(qo_vb_pool_buf *buf) noexcept {
    return pool_buf_request(VB_IOC_GET_POOL_BUF, buf, __func__);
}
