// VPC channels: numbering, descriptors, kernel channel ids, create and
// destroy; and the request path every VPC operation shares.
#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include "c_sec.h"
#include "osal/kalo_internal.h"
#include "osal/kalo_log.h"
#include "qo_chn_mgr.h"
#include "qo_sys.h"
#include "sys/chn_mgr.h"
#include "vpc/vpc_internal.h"

namespace {

// Runs the life of a VPC channel and carries its requests to the driver. A caller's channel number
// is first turned into an index into one table covering both devices; that index then selects the
// descriptor, the manager entry and the round-view state. A create reserves the entry, opens the
// descriptor, claims a kernel id and sends the create request, and a failure on the way undoes
// what was already taken. Later requests translate the channel again, make sure the descriptor is
// open and pass the driver's answer through one normalising step. Descriptors stay open after a
// destroy and are reused.
constexpr vpc_chn_context kContextInit = [] {
    vpc_chn_context c{};
    // Zero is a valid descriptor, so a zeroed entry would look open to vpc_check_open; -1 marks it
    // as not yet opened.
    c.fd = -1;
    c.chn_type = VPC_CHN_TYPE_NONE;
    return c;
}();

}  // namespace

// Constant-initialised, so the table is valid before any constructor runs.
#define VPC_CTX1 kContextInit
// Each macro repeats the one before it twice, so the list doubles at each step up to 1024 copies.
#define VPC_CTX2 VPC_CTX1, VPC_CTX1
#define VPC_CTX4 VPC_CTX2, VPC_CTX2
#define VPC_CTX8 VPC_CTX4, VPC_CTX4
#define VPC_CTX16 VPC_CTX8, VPC_CTX8
#define VPC_CTX32 VPC_CTX16, VPC_CTX16
#define VPC_CTX64 VPC_CTX32, VPC_CTX32
#define VPC_CTX128 VPC_CTX64, VPC_CTX64
#define VPC_CTX256 VPC_CTX128, VPC_CTX128
#define VPC_CTX512 VPC_CTX256, VPC_CTX256
#define VPC_CTX1024 VPC_CTX512, VPC_CTX512

// The initialisers add up to 1024 + 2 = 1026. Entries beyond the list would not get kContextInit,
// and so not its -1 descriptor, so extend the list whenever VPC_MAX_CHN_INDEX grows. constinit
// turns any need for run-time initialisation into a build error.
KALO_EXPORT_DATA constinit vpc_chn_context g_chn_contex[VPC_MAX_CHN_INDEX] = {VPC_CTX1024,
                                                                              VPC_CTX2};

// The table is exported data, so its size is held fixed: 0x341A0 is 213408 bytes, or 1026 entries
// of 208 bytes.
static_assert(sizeof(g_chn_contex) == 0x341A0, "g_chn_contex size");

namespace {

constexpr uint32_t kDevicePathLen = 128;

// Together with user_chn_of this undoes trans_user_chn_id: channel 5 on device 1 has index
// VPC_CHN_PER_DEVICE + 5, which splits back into device 1 and channel 5.
uint32_t device_of(uint32_t index) noexcept {
    return index / VPC_CHN_PER_DEVICE;
}
uint32_t user_chn_of(uint32_t index) noexcept {
    return index % VPC_CHN_PER_DEVICE;
}
int32_t pid() noexcept {
    return static_cast<int32_t>(qo_mpi_sys_get_tgid());
}

// Relies on the GNU strerror_r, which returns the text and may leave buf untouched, so callers
// must print the returned pointer and not the buffer. buf has to outlive that use.
const char *errno_text(int err, char *buf, std::size_t len) noexcept {
    return strerror_r(err, buf, len);
}

// Returns the code it logs, so a null check can log and return in one statement.
uint32_t log_null(const char *name) noexcept {
    KALO_LOGE("Error 0x%x: %s is nullptr \n", QO_ERR_VPC_NULL_PTR, name);
    return QO_ERR_VPC_NULL_PTR;
}

// Translates a caller's channel into its table index, logging a failure.
uint32_t translate(uint32_t chn, uint32_t *index) noexcept {
    *index = chn;
    // The index is written in place only on success; after a failure it still holds the raw
    // channel number and must not be used.
    const uint32_t r = trans_user_chn_id(index);
    if (r != 0) {
        KALO_LOGE("Error 0x%x: trans_user_chn_id failed\n", r);
    }
    return r;
}

// Opens /dev/vpc for the index; called with the module mutex held and the
// descriptor still unset.
int32_t open_device() noexcept {
    char path[kDevicePathLen];
    // A failure here or in the formatting below is logged but does not stop the open.
    int ret = memset_s(path, sizeof(path), 0, sizeof(path));
    if (ret != 0) {
        KALO_LOGE("memset failed. Ret = %d", ret);
    }
    // The count is one less than the buffer so that the terminator fits; a negative result means
    // the text was not written.
    ret = snprintf_s(path, sizeof(path), sizeof(path) - 1, "%s", "/dev/vpc");
    if (ret < 0) {
        KALO_LOGE("set vpc device name failed. Ret = %d \n", ret);
    }
    // The resolved path belongs to this function and is handed back through osal_free_ once the
    // open has been tried.
    char *resolved = osal_get_real_path(path, nullptr);
    if (resolved == nullptr) {
        KALO_LOGE("get the vpc device path err\n");
        return -1;
    }
    const int32_t fd = osal_open(resolved, O_RDWR, 0);
    // Freeing the path may change errno, and vpc_check_open reads errno after this function
    // returns, so the value left by the open is put back.
    const int saved = errno;
    osal_free_(resolved, __func__);
    errno = saved;
    return fd;
}

// The create request and, on failure, the give-back of the kernel id.
struct CreateRecord {
    // Selects which of the two records below is filled and sent; it has to be set before copy_attr
    // runs.
    bool ex;
    vpc_chn_create_record plain;
    vpc_chn_create_ex_record extended;
};

// attr arrives untyped, so it must point to the structure that rec.ex implies; a mismatch would
// copy the wrong number of bytes. memcpy_s answers nonzero if the record's attribute field is too
// small.
uint32_t copy_attr(CreateRecord &rec, const void *attr, uint32_t logical) noexcept {
    int ret;
    if (rec.ex) {
        ret = memcpy_s(rec.extended.attr, sizeof(rec.extended.attr), attr,
                       sizeof(qo_vpc_chn_attr_ex));
    } else {
        ret = memcpy_s(rec.plain.attr, sizeof(rec.plain.attr), attr, sizeof(qo_vpc_chn_attr));
        // Only the plain record has a field for the logical device; the extended creates pass 0
        // and the value goes unused.
        rec.plain.logical_device_id = logical;
    }
    if (ret != 0) {
        KALO_LOGE("Error 0x%x: copy vpc chn attr failed, ret = %d\n", QO_ERR_VPC_INTERNAL, ret);
        return QO_ERR_VPC_INTERNAL;
    }
    return 0;
}

// Runs after a refused create, while the descriptor is still open. Its own failure is only logged,
// because the caller reports the error of the create.
void give_back(uint32_t index, CreateRecord &rec, uint32_t kernel_id) noexcept {
    int32_t ret;
    if (rec.ex) {
        // The extended path has no plain record to send, so it builds a small one that carries
        // just the kernel id.
        vpc_kernel_chn_record claim{};
        claim.kernel_chn_id = kernel_id;
        ret = vpc_ioctl(index, VPC_IOC_RESET_UNUSED_CHN, &claim);
    } else {
        // The plain create record doubles as the argument: create_on_index had already stored the
        // kernel id in it.
        ret = vpc_ioctl(index, VPC_IOC_RESET_UNUSED_CHN, &rec.plain);
    }
    if (ret != 0) {
        // Going through long first keeps the sign, so -1 prints as all f digits across the width
        // of long.
        KALO_LOGE("reset unused chn failed, ret = %lx.\n",
                  static_cast<unsigned long>(static_cast<long>(ret)));
    }
}

// Steps shared by every create once its entry is reserved and its
// descriptor open: copy the attribute, claim a kernel id, send the create.
// Any failure leaves the entry free.
uint32_t create_on_index(uint32_t index, const void *attr, int32_t type,
                         uint32_t logical) noexcept {
    // Both records start zeroed, so a field not filled in below reaches the driver as 0.
    CreateRecord rec{};
    // Both extended kinds use the same record and request; the chn_type field sent with it tells
    // the driver which one is meant.
    rec.ex = type != VPC_CHN_TYPE_PLAIN;
    uint32_t r = copy_attr(rec, attr, logical);
    if (r != 0) {
        // The caller reserved the entry, so an early return has to free it or the channel would
        // stay taken. No kernel id is claimed yet, so there is nothing to give back.
        vpc_set_chn_state(index, CHN_STATE_FREE, CHN_MGR_INVALID_KERNEL_ID);
        return r;
    }
    uint32_t kernel_id = CHN_MGR_INVALID_KERNEL_ID;
    r = vpc_alloc_kernel_chn(index, &kernel_id);
    if (r != 0) {
        vpc_set_chn_state(index, CHN_STATE_FREE, CHN_MGR_INVALID_KERNEL_ID);
        KALO_LOGE("Error 0x%x: there is no free vpc channel.\n", r);
        return r;
    }
    vpc_set_chn_type(index, type);
    int32_t raw;
    if (rec.ex) {
        rec.extended.kernel_chn_id = kernel_id;
        // The driver gets the per-device channel number, not the table index.
        rec.extended.user_chn_id = user_chn_of(index);
        rec.extended.chn_type = static_cast<uint32_t>(type);
        raw = vpc_ioctl(index, VPC_IOC_CREATE_CHN_EX, &rec.extended);
    } else {
        rec.plain.kernel_chn_id = kernel_id;
        rec.plain.user_chn_id = user_chn_of(index);
        raw = vpc_ioctl(index, VPC_IOC_CREATE_CHN, &rec.plain);
    }
    // The answer is reread as an unsigned code, so a failing call's -1 becomes 0xffffffff, and is
    // then normalised before it is tested or returned.
    r = static_cast<uint32_t>(raw);
    check_vpc_return_value_and_update(&r);
    if (r != 0) {
        // Here both things are undone: the entry becomes free and the claimed kernel id returns to
        // the driver, which would otherwise keep it reserved with no channel using it.
        vpc_set_chn_state(index, CHN_STATE_FREE, CHN_MGR_INVALID_KERNEL_ID);
        give_back(index, rec, kernel_id);
        return r;
    }
    // The kernel id is recorded together with the created state, so no entry is marked created
    // before the driver has accepted it.
    vpc_set_chn_state(index, CHN_STATE_CREATED, kernel_id);
    KALO_LOGI("pid %d, device id %u, user chn id %d, kernel chn id %d, create success\n", pid(),
              device_of(index), static_cast<int32_t>(user_chn_of(index)),
              static_cast<int32_t>(kernel_id));
    return 0;
}

// Caller-chosen channel: reserve its entry, refusing one that is taken.
uint32_t reserve_user_chn(uint32_t index) noexcept {
    // Any refusal by the manager is reported as "already exists", whatever state the entry is in.
    if (vpc_reserve_chn(index) != 0) {
        KALO_LOGE("Error 0x%x: pid %d, device id %u, user chn id %d is exist\n", QO_ERR_VPC_EXIST,
                  pid(), device_of(index), static_cast<int32_t>(user_chn_of(index)));
        return QO_ERR_VPC_EXIST;
    }
    return 0;
}

// Any failure code of the system call is replaced by the VPC internal error.
uint32_t read_logical_device(uint32_t *logical) noexcept {
    if (QoMpiSysGetDeviceId(logical) != 0) {
        KALO_LOGE("Error 0x%x: GetDeviceId Fail\n", QO_ERR_VPC_INTERNAL);
        return QO_ERR_VPC_INTERNAL;
    }
    return 0;
}

// Library-chosen channel: pick and reserve an entry, then open its
// descriptor (an open failure frees the entry again).
uint32_t pick_user_chn(uint32_t *index) noexcept {
    uint32_t r = vpc_alloc_user_chn(index);
    if (r != 0) {
        return r;
    }
    // The entry is already reserved at this point, so a failed open must free it. claim_user_chn
    // avoids this by opening first and reserving last.
    r = vpc_check_open(*index);
    if (r != 0) {
        vpc_set_chn_state(*index, CHN_STATE_FREE, CHN_MGR_INVALID_KERNEL_ID);
    }
    return r;
}

// Logs the caller's own channel number, not the index, and returns r unchanged so that a failed
// check can be logged and returned at once.
uint32_t not_created(uint32_t r, uint32_t index, uint32_t chn) noexcept {
    KALO_LOGE("Error 0x%x: pid %d, device id %u, user chn id %d doesn't exist\n", r, pid(),
              device_of(index), static_cast<int32_t>(chn));
    return r;
}

}  // namespace

// ---- numbering and descriptors ----

KALO_EXPORT uint32_t trans_user_chn_id(uint32_t *chn) noexcept {
    // Rewrites *chn from a per-device number to a table index. Apply it once per channel: on
    // device 1 a second pass would start from an already shifted number. On failure *chn is
    // untouched.
    uint32_t device = 0;
    if (QO_MPI_SYS_GetPhyDeviceId(&device) != 0) {
        KALO_LOGE("Error 0x%x: vpc get device id failed\n", QO_ERR_VPC_SYS_NOT_READY);
        return QO_ERR_VPC_SYS_NOT_READY;
    }
    // The table has room for two devices, so a higher id would give an index outside their ranges.
    if (device > 1) {
        KALO_LOGE("Error 0x%x: device id[%u] is illegal, it should be in [0, 1]\n",
                  QO_ERR_VPC_ILLEGAL_PARAM, device);
        return QO_ERR_VPC_ILLEGAL_PARAM;
    }
    // The comparison is unsigned, so a negative number passed by a caller is refused too: -1
    // arrives as 0xffffffff.
    if (*chn >= VPC_MAX_USER_CHN) {
        KALO_LOGE("Error 0x%x: device id[%u], chn id[%d] should be in [0, %u)\n",
                  QO_ERR_VPC_INVALID_CHN_ID, device, static_cast<int32_t>(*chn), VPC_MAX_USER_CHN);
        return QO_ERR_VPC_INVALID_CHN_ID;
    }
    *chn = device * VPC_CHN_PER_DEVICE + *chn;
    return 0;
}

// The descriptor is published with a release store, so the common case (it
// is open) takes no lock; only a cold index takes the module mutex.
KALO_EXPORT uint32_t vpc_check_open(uint32_t index) noexcept {
    if (vpc_fd(index) >= 0) {
        return 0;
    }
    int32_t fd;
    int err = 0;
    {
        KaloLock lock(get_vpc_mutex());
        // The field is a plain integer in an exported table, so atomic access is layered on with
        // atomic_ref instead of changing its type.
        std::atomic_ref<int32_t> slot(g_chn_contex[index].fd);
        // Another thread may have opened the device while this one waited for the mutex. Without
        // this second look the new descriptor would overwrite the first, which would then leak. A
        // relaxed load is enough because the mutex orders the writers.
        if (slot.load(std::memory_order_relaxed) >= 0) {
            return 0;
        }
        fd = open_device();
        // Read at once, before the store, the unlock or the logging can disturb errno.
        err = errno;
        // A failed open stores -1 again, so the next call on this index retries.
        slot.store(fd >= 0 ? fd : -1, std::memory_order_release);
    }
    if (fd < 0) {
        char text[128];
        KALO_LOGE("Error 0x%x: open /dev/vpc err,error:%s\n", QO_ERR_VPC_SYS_NOT_READY,
                  errno_text(err, text, sizeof(text)));
        return QO_ERR_VPC_SYS_NOT_READY;
    }
    return 0;
}

// Closes nothing and reports success: the descriptor survives a destroy, and the next create on
// the same index finds it open.
KALO_EXPORT uint32_t vpc_check_close(uint32_t index) noexcept {
    (void)index;
    return 0;
}

// ---- manager entries ----

KALO_EXPORT int32_t vpc_reserve_chn(uint32_t index) noexcept {
    // Turns the manager's yes or no into 0 or -1; reserving is a single call, so checking and
    // taking the entry are not separate steps here.
    return chn_mgr_reserve(get_vpc_chn_manager(index)) ? 0 : -1;
}

// Pass a real kernel id only with the created state; the callers here pair the free state with
// CHN_MGR_INVALID_KERNEL_ID.
KALO_EXPORT void vpc_set_chn_state(uint32_t index, uint32_t state,
                                   uint32_t kernel_chn_id) noexcept {
    chn_mgr_set_state(get_vpc_chn_manager(index), state, kernel_chn_id);
}

KALO_EXPORT uint32_t vpc_check_chn_created(uint32_t index) noexcept {
    // The null argument says that the kernel id is not wanted, only whether the channel is
    // created.
    return chn_mgr_get_created(get_vpc_chn_manager(index), nullptr) ? 0 : QO_ERR_VPC_UNEXIST;
}

KALO_EXPORT uint32_t vpc_alloc_user_chn(uint32_t *index) noexcept {
    uint32_t device = 0;
    if (QO_MPI_SYS_GetPhyDeviceId(&device) != 0) {
        KALO_LOGE("Error 0x%x: pid %d, vpc get device id failed\n", QO_ERR_VPC_SYS_NOT_READY,
                  pid());
        return QO_ERR_VPC_SYS_NOT_READY;
    }
    if (device > 1) {
        KALO_LOGE("Error 0x%x: pid %d, device id[%u] is illegal\n", QO_ERR_VPC_ILLEGAL_PARAM, pid(),
                  device);
        return QO_ERR_VPC_ILLEGAL_PARAM;
    }
    uint32_t picked = 0;
    // The manager of entry 0 stands for the whole table; the search covers VPC_MAX_USER_CHN
    // entries from the start of the current device's range. The result is a table index, not a
    // user channel number, and it reaches *index only on success.
    if (!chn_mgr_pick_free(get_vpc_chn_manager(0), device * VPC_CHN_PER_DEVICE, VPC_MAX_USER_CHN,
                           &picked)) {
        KALO_LOGE("Error 0x%x: pid %d, vpc chnl is full.\n", QO_ERR_VPC_NOT_PERM, pid());
        return QO_ERR_VPC_NOT_PERM;
    }
    *index = picked;
    return 0;
}

// A full device is answered with the "not permitted" code, the same one vpc_alloc_user_chn uses
// when no entry is free.
KALO_EXPORT uint32_t vpc_report_chn_full(void) noexcept {
    KALO_LOGE("Error 0x%x: vpc chnl is full\n", QO_ERR_VPC_NOT_PERM);
    return QO_ERR_VPC_NOT_PERM;
}

// Any nonzero answer to a claim means "taken": the next candidate is tried.
KALO_EXPORT uint32_t vpc_alloc_kernel_chn(uint32_t index, uint32_t *kernel_chn_id) noexcept {
    uint32_t device = 0;
    if (QO_MPI_SYS_GetPhyDeviceId(&device) != 0) {
        KALO_LOGE("Error 0x%x: vpc get device id failed\n", QO_ERR_VPC_SYS_NOT_READY);
        return QO_ERR_VPC_SYS_NOT_READY;
    }
    // Trying a candidate is itself the claim: a zero answer means the driver has given this id to
    // the caller, so the search must stop there or the id would be lost.
    auto claim = [index](uint32_t candidate) {
        vpc_kernel_chn_record rec{};
        rec.kernel_chn_id = candidate;
        return vpc_ioctl(index, VPC_IOC_ALLOC_KERNEL_CHN, &rec) == 0;
    };
    // The channel's own index is tried first, so the kernel id equals the index whenever it is
    // free and one request is enough.
    if (claim(index)) {
        *kernel_chn_id = index;
        return 0;
    }
    const uint32_t first = device * VPC_CHN_PER_DEVICE;
    // Falls back to scanning the current device's range in order. The index refused above may come
    // up again, so a full device costs up to VPC_MAX_USER_CHN + 1 requests.
    for (uint32_t candidate = first; candidate < first + VPC_MAX_USER_CHN; ++candidate) {
        if (claim(candidate)) {
            *kernel_chn_id = candidate;
            return 0;
        }
    }
    return vpc_report_chn_full();
}

// ---- creates ----

namespace {

// Caller-chosen channel: translate, open, then reserve the entry.
uint32_t claim_user_chn(uint32_t chn, const void *attr, uint32_t *index) noexcept {
    // The order of the checks decides which error a caller sees: a bad channel first, then a
    // failed open, a null attribute, and last a channel already in use.
    uint32_t r = translate(chn, index);
    if (r != 0) {
        return r;
    }
    if ((r = vpc_check_open(*index)) != 0) {
        return r;
    }
    // Checked before the entry is reserved, so this return has nothing to undo.
    if (attr == nullptr) {
        return log_null("attr");
    }
    return reserve_user_chn(*index);
}

// Library-chosen channel once its arguments are checked: pick, open,
// create, and hand the user channel back.
uint32_t create_picked(uint32_t *vpc_chn, const void *attr, int32_t type,
                       uint32_t logical) noexcept {
    uint32_t index = 0;
    uint32_t r = pick_user_chn(&index);
    if (r != 0) {
        return r;
    }
    // create_on_index frees the entry itself on failure, so nothing is cleaned up here, and the
    // caller's *vpc_chn keeps its old value.
    if ((r = create_on_index(index, attr, type, logical)) != 0) {
        return r;
    }
    *vpc_chn = user_chn_of(index);
    return 0;
}

// If both pointers are null, only vpc_chn is logged.
uint32_t check_out_and_attr(const uint32_t *vpc_chn, const void *attr) noexcept {
    if (vpc_chn == nullptr) {
        return log_null("vpc_chn");
    }
    return attr == nullptr ? log_null("attr") : 0;
}

}  // namespace

KALO_EXPORT uint32_t qo_mpi_vpc_create_chn_(uint32_t chn, const qo_vpc_chn_attr *attr) noexcept {
    uint32_t index = 0;
    uint32_t r = claim_user_chn(chn, attr, &index);
    if (r != 0) {
        return r;
    }
    uint32_t logical = 0;
    if ((r = read_logical_device(&logical)) != 0) {
        // claim_user_chn left the entry reserved, so it has to be freed before giving up.
        vpc_set_chn_state(index, CHN_STATE_FREE, CHN_MGR_INVALID_KERNEL_ID);
        return r;
    }
    return create_on_index(index, attr, VPC_CHN_TYPE_PLAIN, logical);
}

KALO_EXPORT uint32_t qo_mpi_vpc_create_sys_chn_(uint32_t *vpc_chn,
                                                const qo_vpc_chn_attr *attr) noexcept {
    const uint64_t t0 = osal_asm_get_clock();
    uint32_t r = check_out_and_attr(vpc_chn, attr);
    if (r != 0) {
        return r;
    }
    uint32_t logical = 0;
    // Read before an entry is picked, so unlike in qo_mpi_vpc_create_chn_ a failure here leaves
    // nothing to release.
    if ((r = read_logical_device(&logical)) != 0) {
        return r;
    }
    if ((r = create_picked(vpc_chn, attr, VPC_CHN_TYPE_PLAIN, logical)) != 0) {
        return r;
    }
    const uint64_t t1 = osal_asm_get_clock();
    KALO_LOGI("user chn id %d, create_chn_start = %llu, create_chn_end = %llu\n",
              static_cast<int32_t>(*vpc_chn), static_cast<unsigned long long>(t0 / 1000),
              static_cast<unsigned long long>(t1 / 1000));
    return 0;
}

KALO_EXPORT uint32_t qo_mpi_vpc_create_chn_ex(uint32_t *vpc_chn,
                                              const qo_vpc_chn_attr_ex *attr) noexcept {
    const uint32_t r = check_out_and_attr(vpc_chn, attr);
    if (r != 0) {
        return r;
    }
    // Reads through attr, so it has to follow the null check above.
    if (attr->user_data == 0) {
        return log_null("attr->user_data");
    }
    return create_picked(vpc_chn, attr, VPC_CHN_TYPE_EX, 0);
}

KALO_EXPORT uint32_t qo_mpi_vpc_create_chn_ex2(uint32_t chn,
                                               const qo_vpc_chn_attr_ex *attr) noexcept {
    // The comparison is signed, so a negative number such as -1 passes here; the unsigned test in
    // trans_user_chn_id then refuses it with the same code. Numbers that are too high are refused
    // before the device id is asked for.
    if (static_cast<int32_t>(chn) >= static_cast<int32_t>(VPC_MAX_USER_CHN)) {
        KALO_LOGE("Error 0x%x: vpc chn_id is %d. it should be [0, 255]\n",
                  QO_ERR_VPC_INVALID_CHN_ID, static_cast<int32_t>(chn));
        return QO_ERR_VPC_INVALID_CHN_ID;
    }
    uint32_t index = 0;
    const uint32_t r = claim_user_chn(chn, attr, &index);
    return r != 0 ? r : create_on_index(index, attr, VPC_CHN_TYPE_EX2, 0);
}

KALO_EXPORT uint32_t qo_mpi_vpc_create_sys_chn_ex2(uint32_t *vpc_chn,
                                                   const qo_vpc_chn_attr_ex *attr) noexcept {
    const uint32_t r = check_out_and_attr(vpc_chn, attr);
    return r != 0 ? r : create_picked(vpc_chn, attr, VPC_CHN_TYPE_EX2, 0);
}

// ---- destroy ----

// The round-view state is released before the driver destroys the channel.
// A destroy the driver refuses leaves the entry created (a later destroy may
// try again), with chn_type already cleared and the round-view state gone;
// one the driver answers with "does not exist" frees it. The round-view mutex
// is held until the entry is free, so a set that passed its created check
// meanwhile finds the channel gone once it has the mutex, rather than leaving
// its tables on a freed entry.
KALO_EXPORT uint32_t qo_mpi_vpc_destroy_chn_(uint32_t chn) noexcept {
    const uint64_t t0 = osal_asm_get_clock();
    uint32_t index = 0;
    uint32_t r = translate(chn, &index);
    if (r != 0) {
        return r;
    }
    // Checked before the open, so destroying a channel that was never created does not open the
    // device.
    if ((r = vpc_check_chn_created(index)) != 0) {
        return not_created(r, index, chn);
    }
    if ((r = vpc_check_open(index)) != 0) {
        return r;
    }
    vpc_set_chn_type(index, VPC_CHN_TYPE_NONE);
    {
        // Taken before the round-view flag is read, so the flag, the tables behind it and the
        // driver's answer are handled as one step for this channel.
        KaloLock lock(get_vpc_roundview_mutex(static_cast<int32_t>(index)));
        if (g_chn_contex[index].roundview_set != 0) {
            (void)vpc_release_roundview_entry(index);
            g_chn_contex[index].roundview_set = 0;
        }
        // No record is sent: the descriptor alone tells the driver which channel is meant.
        r = vpc_finish_answer(index, vpc_ioctl(index, VPC_IOC_DESTROY_CHN, nullptr));
        if (r == 0) {
            // Fetched for the log line, and before the entry is settled, since a freed entry no
            // longer counts as created.
            uint32_t kernel_id = CHN_MGR_INVALID_KERNEL_ID;
            (void)chn_mgr_get_created(get_vpc_chn_manager(index), &kernel_id);
            KALO_LOGI("pid %d, device id %u, user chn id %d, kernel chn id %d, destroy success\n",
                      pid(), device_of(index), static_cast<int32_t>(chn),
                      static_cast<int32_t>(kernel_id));
        }
        (void)chn_mgr_settle_destroy(get_vpc_chn_manager(index), r, QO_ERR_VPC_UNEXIST);
    }
    (void)vpc_check_close(index);
    const uint64_t t1 = osal_asm_get_clock();
    KALO_LOGI("user chn id %d, destroy_chn_start = %llu, destroy_chn_end = %llu\n",
              static_cast<int32_t>(chn), static_cast<unsigned long long>(t0 / 1000),
              static_cast<unsigned long long>(t1 / 1000));
    // "Does not exist" is returned to the caller as an error even though the entry has just been
    // freed.
    return r;
}

// ---- request path ----

int32_t vpc_ioctl(uint32_t index, uint64_t request, const void *record) noexcept {
    // The record's address travels as a 64-bit integer, and null means the request has none. The
    // record must stay valid until the call returns; no copy is made here.
    return osal_ioctl(vpc_fd(index), request, reinterpret_cast<uint64_t>(record));
}

// Rewrites the answer in place using the VPC module id; a null pointer is ignored.
KALO_EXPORT void check_vpc_return_value_and_update(uint32_t *answer) noexcept {
    if (answer != nullptr) {
        *answer = kalo_normalise(QO_ID_VPC, *answer);
    }
}

uint32_t vpc_finish_answer(uint32_t index, int32_t raw) noexcept {
    uint32_t r = static_cast<uint32_t>(raw);
    // Tests the raw answer, before normalising can alter it. The number logged is the table index,
    // so on device 1 it differs from the caller's channel.
    if (r == QO_ERR_VPC_UNEXIST) {
        KALO_LOGE("Error 0x%x: vpc chnl:%d has not been created\n", r, static_cast<int32_t>(index));
    }
    check_vpc_return_value_and_update(&r);
    return r;
}

// A failed clock read leaves the zeroed reading, so the task is stamped 0
// and still sent.
uint32_t vpc_submit_task(uint32_t index, uint64_t request, vpc_task_cmd *cmd) noexcept {
    // The stamp is taken right before the request goes out and is written into the caller's own
    // cmd, which must not be null.
    osal_timespec now{};
    (void)osal_clock_gettime_monotonic_raw(&now);
    cmd->submit_time = vpc_timespec_to_us(now.sec, now.nsec);
    return vpc_finish_answer(index, vpc_ioctl(index, request, cmd));
}

KALO_EXPORT uint32_t qo_mpi_vpc_get_process_result_(uint32_t chn, uint32_t task_id,
                                                    int32_t milli_sec) noexcept {
    uint32_t index = 0;
    uint32_t r = translate(chn, &index);
    if (r != 0) {
        return r;
    }
    if ((r = vpc_check_chn_created(index)) != 0) {
        return not_created(r, index, chn);
    }
    if ((r = vpc_check_open(index)) != 0) {
        return r;
    }
    vpc_get_result_record rec{};
    rec.milli_sec = milli_sec;
    rec.task_id = task_id;
    r = vpc_finish_answer(index, vpc_ioctl(index, VPC_IOC_GET_PROCESS_RESULT, &rec));
    // Round-view tracking hears of the task only after a successful answer; a refused or failed
    // wait leaves it as it was, so the caller can ask again with the same task_id.
    if (r == 0) {
        vpc_roundview_task_ended(index, task_id);
    }
    return r;
}

KALO_EXPORT uint32_t qo_mpi_vpc_set_cmdbuf_readonly(uint32_t chn) noexcept {
    uint32_t index = 0;
    uint32_t r = translate(chn, &index);
    if (r != 0) {
        return r;
    }
    // The open comes before the created check, so if both would fail, the caller sees the open
    // error.
    if ((r = vpc_check_open(index)) != 0) {
        return r;
    }
    if ((r = vpc_check_chn_created(index)) != 0) {
        return not_created(r, index, chn);
    }
    return vpc_finish_answer(index, vpc_ioctl(index, VPC_IOC_SET_CMDBUF_READONLY, nullptr));
}

// No created check: the driver refuses a channel it does not know.
KALO_EXPORT uint32_t qo_mpi_vpc_set_chn_opt_attr_(uint32_t chn,
                                                  const qo_vpc_chn_opt_attr *opt_attr) noexcept {
    uint32_t index = 0;
    uint32_t r = translate(chn, &index);
    if (r != 0) {
        return r;
    }
    if ((r = vpc_check_open(index)) != 0) {
        return r;
    }
    // Checked only after translating and opening, so a bad channel is reported ahead of a null
    // argument.
    if (opt_attr == nullptr) {
        return log_null("opt_attr");
    }
    return vpc_finish_answer(index, vpc_ioctl(index, VPC_IOC_SET_CHN_OPT_ATTR, opt_attr));
}
