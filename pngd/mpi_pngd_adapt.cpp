// PNGD channel layer, stream submission and image retrieval. The driver only
// queues jobs; a fetched job is decoded in software in the caller's thread.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "c_sec.h"
#include "orvel_hal.h"
#include "osal/kalo_internal.h"
#include "osal/kalo_log.h"
#include "pngd/pngd_ioctl.h"
#include "qo_chn_mgr.h"
#include "qo_errcode.h"
#include "qo_osal.h"
#include "qo_pngd.h"
#include "qo_sys.h"
#include "sys/chn_mgr.h"

// Each macro repeats the one before it four times, so PNGD_FD_INIT256 expands to 256 entries of
// -1. The explicit fill matters because 0 is a valid descriptor: pngd_check_open takes a negative
// value to mean "not opened yet", and a zero-filled array would look open.
#define PNGD_FD_INIT4 -1, -1, -1, -1
#define PNGD_FD_INIT16 PNGD_FD_INIT4, PNGD_FD_INIT4, PNGD_FD_INIT4, PNGD_FD_INIT4
#define PNGD_FD_INIT64 PNGD_FD_INIT16, PNGD_FD_INIT16, PNGD_FD_INIT16, PNGD_FD_INIT16
#define PNGD_FD_INIT256 PNGD_FD_INIT64, PNGD_FD_INIT64, PNGD_FD_INIT64, PNGD_FD_INIT64

// C linkage comes from the declarations in qo_pngd.h.
__attribute__((visibility("default"))) int32_t g_pngd_fd[QO_PNGD_MAX_CHN] = {PNGD_FD_INIT256};
// Indexed by the global channel number, like g_pngd_fd. Zero initialisation leaves create_mode at
// 0, which differs from kModeZcl, so a channel that was never created does not trigger the buffer
// checks.
__attribute__((visibility("default"))) pngd_chn_context g_pngd_chn_context[QO_PNGD_MAX_CHN] = {};

namespace {

constexpr uint32_t kChnPerDevice = QO_PNGD_MAX_CHN_PER_DEVICE;
constexpr uint32_t kMaxDevice = QO_PNGD_MAX_DEVICE;
// The create mode that turns on the buffer queries in pngd_check_send_param_valid_check. The two
// extended create calls use it, while QoMpiPngdCreateChn passes 0.
constexpr uint32_t kModeZcl = 1;

// Takes the global channel number and does no range check of its own; callers have bounded g
// before they get here.
chn_mgr_entry *entry_of(uint32_t g) noexcept { return get_pngd_chn_manager(g); }

// A global number is device * kChnPerDevice + user channel. dev_of and user_of take it apart
// again, and pngd_check_chn puts it together.
uint32_t dev_of(uint32_t g) noexcept { return g / kChnPerDevice; }
uint32_t user_of(uint32_t g) noexcept { return g % kChnPerDevice; }
int pid() noexcept { return static_cast<int>(qo_mpi_sys_get_tgid()); }

uint32_t normalised(uint32_t r) noexcept { return kalo_normalise(QO_ID_PNGD, r); }

// create_mode is written at creation and read by submissions on other
// threads.
void set_create_mode(uint32_t g, uint32_t mode) noexcept {
    // The atomic store and the matching load keep a creation and a submission on different threads
    // from racing on this word. Relaxed order is enough for the value itself, but it publishes
    // nothing else.
    __atomic_store_n(&g_pngd_chn_context[g].create_mode, mode, __ATOMIC_RELAXED);
}
uint32_t create_mode_of(uint32_t g) noexcept {
    return __atomic_load_n(&g_pngd_chn_context[g].create_mode, __ATOMIC_RELAXED);
}

// Every /dev/pngd request goes through here; the descriptor of g is open
// (pngd_check_open ran earlier on this thread).
uint32_t pngd_request(uint32_t g, unsigned long request, unsigned long arg) noexcept {
    // The result is read as unsigned so that it can be compared with the QO_ERR_PNGD codes. A
    // plain -1 from ioctl becomes 0xFFFFFFFF, which callers still see as a failure because it is
    // not 0.
    return static_cast<uint32_t>(ioctl(g_pngd_fd[g], request, arg));
}

template <class T>
unsigned long addr_arg(T *record) noexcept {
    return reinterpret_cast<unsigned long>(record);
}

// Rounds v up to a multiple of a, which need not be a power of two but must not be 0. For example,
// align_up(100, 16) is 211 / 16... = 112, and a value already aligned, such as 128 with a = 128,
// stays as it is.
constexpr uint32_t align_up(uint32_t v, uint32_t a) noexcept { return (v + a - 1) / a * a; }

// Frees without looking at the current state, so it belongs on paths where this thread still holds
// the reservation. Once the entry has been CREATED, another thread may have destroyed and reused
// it, and free_entry_if_owned is the one to use.
void free_entry(uint32_t g) noexcept {
    chn_mgr_set_state(entry_of(g), CHN_STATE_FREE, CHN_MGR_INVALID_KERNEL_ID);
}

// Frees the entry only while it still holds the channel this create made, so
// that a cleanup never wipes out another thread's reservation or channel.
bool free_entry_if_owned(uint32_t g, uint32_t kernel_chn_id) noexcept {
    chn_mgr_entry *e = entry_of(g);
    // The comparison and the write happen under one lock, so the entry cannot change hands between
    // them. If this create got kernel id 5 and the entry now holds id 9, the ids differ and the
    // entry is left alone.
    KaloLock lock(&e->mutex);
    if (e->state != CHN_STATE_CREATED || e->kernel_chn_id != kernel_chn_id) {
        return false;
    }
    e->kernel_chn_id = CHN_MGR_INVALID_KERNEL_ID;
    e->state = CHN_STATE_FREE;
    return true;
}

// Sends the ZCL settings over the descriptor of g, so the channel must already exist in the
// driver. qo_mpi_pngd_create_chn2 sends flag 1 with value 0; qo_mpi_pngd_create_chn_ex sends flag
// 0 with the caller's zcl_value. The answer is returned raw, and the callers normalise it.
uint32_t send_zcl(uint32_t g, uint32_t flag, uint64_t value) noexcept {
    zcl_ctrl_info zcl{};
    zcl.tgid = qo_mpi_sys_get_tgid();
    zcl.flag = flag;
    zcl.value = value;
    return pngd_request(g, PNGD_IOC_SET_ZCL, addr_arg(&zcl));
}

}  // namespace

// ---- numbering, normaliser, descriptors ------------------------------------

KALO_EXPORT int32_t trans_pngd_chan_id_to_device_id(int32_t chn) noexcept {
    // Plain integer division without a range check. Global channel kChnPerDevice + 5 gives device
    // 1 here and channel 5 from the function below.
    return chn / static_cast<int32_t>(kChnPerDevice);
}

KALO_EXPORT int32_t trans_pngd_chan_id_to_device_chan_id(int32_t chn) noexcept {
    // The remainder takes the sign of chn, so a negative input gives a negative or zero result and
    // not a valid channel.
    return chn % static_cast<int32_t>(kChnPerDevice);
}

// Rewrites the code in place; a null pointer is ignored.
KALO_EXPORT void check_pngd_return_value_and_update(uint32_t *ret) noexcept {
    if (ret != nullptr) {
        *ret = normalised(*ret);
    }
}

// Resolves the path first and opens the resolved name. The length is tested against 0 and not used
// further, so it does not limit how much of path is read. The caller owns the returned descriptor;
// every failure gives a negative value.
KALO_EXPORT int32_t qo_mpi_pngd_open(const char *path, uint32_t len, int32_t flags) noexcept {
    if (len == 0) {
        KALO_LOGE("len is 0 \n");
        return -1;
    }
    if (path == nullptr) {
        KALO_LOGE("pathname is Null \n");
        return -1;
    }
    // The resolved path is a heap buffer owned by this function. It has to live until after the
    // error log, which prints it, and is then released on both outcomes.
    char *real = osal_get_real_path(path, nullptr);
    if (real == nullptr) {
        KALO_LOGE("get real path fail \n");
        return -1;
    }
    const int fd = open(real, flags);
    if (fd < 0) {
        // errno is saved at once because the calls made while logging may overwrite it.
        const int err = errno;
        KALO_LOGE("open %s fail, error:%s\n", real, strerror(err));
    }
    std::free(real);
    return fd;
}

// Opens the device on first use of a channel and keeps the descriptor in g_pngd_fd for later
// calls. A failed open leaves a negative value in the array, so the next call tries again.
KALO_EXPORT uint32_t pngd_check_open(uint32_t chn) noexcept {
    if (chn >= QO_PNGD_MAX_CHN) {
        return QO_ERR_PNGD_INVALID_CHN_ID;
    }
    int32_t fd;
    {
        // The test and the open share one lock, so two threads that use a channel for the first
        // time cannot both open it and lose one descriptor. The result is copied to fd so that the
        // check and the logging below run without the lock.
        KaloLock lock(get_pngd_mutex());
        if (g_pngd_fd[chn] < 0) {
            g_pngd_fd[chn] = qo_mpi_pngd_open("/dev/pngd", 128, O_RDWR);
        }
        fd = g_pngd_fd[chn];
    }
    if (fd < 0) {
        KALO_LOGE("Error 0x%x: open /dev/pngd err. drv_pngd.ko may not insmod\n",
                  QO_ERR_PNGD_SYS_NOT_READY);
        return QO_ERR_PNGD_SYS_NOT_READY;
    }
    return 0;
}

// Turns the user's channel number into the global one, in place, and makes sure its descriptor is
// open. Pass each number through here just once: on a device other than 0 a second pass would
// refuse the number or shift it again. When the final open fails, *chn has already been changed.
KALO_EXPORT uint32_t pngd_check_chn(uint32_t *chn) noexcept {
    if (chn == nullptr) {
        return QO_ERR_PNGD_NULL_PTR;
    }
    uint32_t device = 0;
    if (QO_MPI_SYS_GetPhyDeviceId(&device) != 0) {
        KALO_LOGE("Error 0x%x: QO_MPI_SYS_GetPhyDeviceId ERROR. \n", QO_ERR_PNGD_SYS_NOT_READY);
        return QO_ERR_PNGD_SYS_NOT_READY;
    }
    if (device >= kMaxDevice) {
        KALO_LOGE("Error 0x%x: PNGD device_id: %d isn't in the range of [0, %d]!\n",
                  QO_ERR_PNGD_INVALID_CHN_ID, (int)device, (int)kMaxDevice);
        return QO_ERR_PNGD_INVALID_CHN_ID;
    }
    // The range check applies to the user's number, before the device offset is added. Without it,
    // a number that is too large would reach into the channels of the next device.
    if (*chn >= kChnPerDevice) {
        KALO_LOGE("Error 0x%x: PNGD Channel: %d, Chn id %d isn't in the range of [0, %d]!\n",
                  QO_ERR_PNGD_INVALID_CHN_ID, (int)*chn, (int)*chn, (int)kChnPerDevice - 1);
        return QO_ERR_PNGD_INVALID_CHN_ID;
    }
    *chn += device * kChnPerDevice;
    return pngd_check_open(*chn);
}

// ---- manager entries --------------------------------------------------------

KALO_EXPORT int32_t qo_mpi_pngd_check_chn_is_destory(uint32_t chn) noexcept {
    // Despite its name this is more than a query: when it answers 0, the entry has been reserved
    // for the caller. The caller must then either mark it CREATED or free it, or the channel stays
    // unavailable. An answer of -1 means the number is out of range or the entry could not be
    // reserved.
    if (chn >= QO_PNGD_MAX_CHN) {
        return -1;
    }
    return chn_mgr_reserve(entry_of(chn)) ? 0 : -1;
}

KALO_EXPORT uint32_t qo_mpi_pngd_check_chn_is_created(uint32_t chn) noexcept {
    // The range test comes first, so entry_of is not asked for a number outside the table. The
    // kernel id is not needed here, hence the null pointer.
    if (chn >= QO_PNGD_MAX_CHN || !chn_mgr_get_created(entry_of(chn), nullptr)) {
        return QO_ERR_PNGD_UNEXIST;
    }
    return 0;
}

// An out-of-range channel is ignored silently, as there is no return value to report it.
KALO_EXPORT void qo_mpi_pngd_set_chn_state_and_kernel_chn_id(uint32_t chn, uint32_t state,
                                                             uint32_t kernel_chn_id) noexcept {
    if (chn < QO_PNGD_MAX_CHN) {
        chn_mgr_set_state(entry_of(chn), state, kernel_chn_id);
    }
}

KALO_EXPORT uint32_t qo_mpi_pngd_get_user_unused_chn(uint32_t *chn) noexcept {
    uint32_t device = 0;
    if (QO_MPI_SYS_GetPhyDeviceId(&device) != 0) {
        KALO_LOGE("Error 0x%x: pid %d, pngd get device id failed\n", QO_ERR_PNGD_SYS_NOT_READY,
                  pid());
        return QO_ERR_PNGD_SYS_NOT_READY;
    }
    if (device >= kMaxDevice) {
        KALO_LOGE("Error 0x%x: pid %d, device id[%u] is illegal\n", QO_ERR_PNGD_ILLEGAL_PARAM,
                  pid(), device);
        return QO_ERR_PNGD_ILLEGAL_PARAM;
    }
    uint32_t index = 0;
    // Searches just the kChnPerDevice entries that belong to the current device. The index that
    // comes back is already a global number, and the entry is reserved, so the caller has to free
    // it if creation fails later.
    if (!chn_mgr_pick_free(entry_of(0), device * kChnPerDevice, kChnPerDevice, &index)) {
        KALO_LOGE("Error 0x%x: pid %d, pngd chnl is full.\n", QO_ERR_PNGD_NOT_PERM, pid());
        return QO_ERR_PNGD_NOT_PERM;
    }
    *chn = index;
    return 0;
}

// Asks the driver for kernel id g first, then for every id of the device in
// turn while the driver answers that the id is taken.
KALO_EXPORT uint32_t qo_mpi_pngd_create_unused_chn(uint32_t device, uint32_t chn,
                                                   uint32_t *kernel_chn_id,
                                                   pngd_create_chn_info *record) noexcept {
    // The whole search for a kernel id runs over the descriptor of chn, whichever id the driver
    // finally grants. That is why the kernel id and the channel number can differ and are stored
    // separately.
    const uint32_t ret = pngd_check_open(chn);
    if (ret != 0) {
        return ret;
    }
    uint32_t logical = 0;
    if (QoMpiSysGetDeviceId(&logical) != 0) {
        KALO_LOGE("Error 0x%x: GetDeviceId Fail\n", QO_ERR_PNGD_INTERNAL);
        return QO_ERR_PNGD_INTERNAL;
    }
    record->kernel_chn_id = chn;
    // Keeps the low seven bits, so a global number of 130 is sent as 2. The global number travels
    // in kernel_chn_id instead.
    record->chn = chn & 0x7F;
    record->device_id = logical;
    uint32_t answer = pngd_request(chn, PNGD_IOC_CREATE_CHN, addr_arg(record));
    if (answer == 0) {
        *kernel_chn_id = chn;
        return 0;
    }
    // Only "already taken" is worth another attempt with a different id. Any other answer would
    // not be cured by changing the id, so it is returned raw for the caller to normalise.
    if (answer != QO_ERR_PNGD_EXIST) {
        KALO_LOGE(" PNGD Create Channel Fail!\n");
        return answer;
    }
    // Walks the id range of this device, from device * kChnPerDevice up to but not including the
    // start of the next device. The id tried first comes up again, which costs one more request
    // and may succeed if it was released meanwhile.
    for (uint32_t id = device * kChnPerDevice; id < (device + 1) * kChnPerDevice; ++id) {
        record->kernel_chn_id = id;
        answer = pngd_request(chn, PNGD_IOC_CREATE_CHN, addr_arg(record));
        if (answer == 0) {
            *kernel_chn_id = id;
            KALO_LOGI("pid %d, device id %u, user chn id %d create pngd chn success!\n", pid(),
                      device, (int)user_of(chn));
            return 0;
        }
        if (answer != QO_ERR_PNGD_EXIST) {
            KALO_LOGE(" PNGD Create Channel Fail!\n");
            return answer;
        }
    }
    KALO_LOGE("Error 0x%x: pid %d, device id %u, user chn id %d, pngd chnl is full",
              QO_ERR_PNGD_NOT_PERM, pid(), device, (int)user_of(chn));
    return QO_ERR_PNGD_NOT_PERM;
}

// ---- creation and destruction -----------------------------------------------

KALO_EXPORT uint32_t qo_mpi_pngd_create_chn(uint32_t chn, const qo_pngd_chn_attr *attr,
                                            uint32_t mode) noexcept {
    // From here on chn holds the global number. Callers must therefore pass the user's number, not
    // one that has already been translated.
    uint32_t ret = pngd_check_chn(&chn);
    if (ret != 0) {
        return ret;
    }
    const uint32_t g = chn;
    if (attr == nullptr) {
        KALO_LOGE("Error 0x%x: attr is NULL pointer\n", QO_ERR_PNGD_NULL_PTR);
        return QO_ERR_PNGD_NULL_PTR;
    }
    pngd_create_chn_info record{};
    record.mode = mode;
    record.kernel_chn_id = g;
    if (memcpy_s(record.attr, sizeof(record.attr), attr, sizeof(*attr)) != 0) {
        KALO_LOGE("memcpy_s err. \n");
        return QO_ERR_PNGD_INTERNAL;
    }
    // The entry is reserved before the driver is asked, so two threads creating the same channel
    // cannot both go on. All checks that need no cleanup come before this point; every failure
    // after it has to free the entry.
    if (qo_mpi_pngd_check_chn_is_destory(g) != 0) {
        KALO_LOGE("Error 0x%x: pid %d, device id %u, user chn id %d is exist\n", QO_ERR_PNGD_EXIST,
                  pid(), dev_of(g), (int)user_of(g));
        return QO_ERR_PNGD_EXIST;
    }
    uint32_t kernel_chn_id = CHN_MGR_INVALID_KERNEL_ID;
    ret = qo_mpi_pngd_create_unused_chn(dev_of(g), g, &kernel_chn_id, &record);
    if (ret != 0) {
        check_pngd_return_value_and_update(&ret);
        KALO_LOGE("pid %d, device id %u, user chn id %d, pngd create chn fail, ret = %x", pid(),
                  dev_of(g), (int)user_of(g), ret);
        // The entry is still just reserved by this call, so it can be freed without an ownership
        // test.
        free_entry(g);
        return ret;
    }
    // The mode is stored before the entry becomes CREATED. A submission first checks for CREATED
    // and then reads the mode, so with the reverse order it could act on the mode of an earlier
    // channel.
    set_create_mode(g, mode);
    chn_mgr_set_state(entry_of(g), CHN_STATE_CREATED, kernel_chn_id);
    KALO_LOGI("pid %d, device id %u, user chn id %d, kernel chn id %d, create success\n", pid(),
              dev_of(g), (int)user_of(g), (int)kernel_chn_id);
    return 0;
}

KALO_EXPORT uint32_t qo_mpi_pngd_create_chn2(uint32_t chn, const qo_pngd_chn_attr *attr,
                                             uint32_t reserved) noexcept {
    if (attr == nullptr) {
        KALO_LOGE("Error 0x%x: attr is NULL pointer\n", QO_ERR_PNGD_NULL_PTR);
        return QO_ERR_PNGD_NULL_PTR;
    }
    if (reserved != 0) {
        return QO_ERR_PNGD_ILLEGAL_PARAM;
    }
    uint32_t device = 0;
    if (QO_MPI_SYS_GetPhyDeviceId(&device) != 0) {
        KALO_LOGE("Error 0x%x: get device id fail\n", QO_ERR_PNGD_SYS_NOT_READY);
        return QO_ERR_PNGD_SYS_NOT_READY;
    }
    // Passes the user's number, because qo_mpi_pngd_create_chn adds the device offset itself.
    uint32_t ret = qo_mpi_pngd_create_chn(chn, attr, kModeZcl);
    if (ret != 0) {
        return ret;
    }
    // The local chn is still the user's number, since the callee translated its own copy. The
    // offset is added here because send_zcl needs the global number, and the sum is in range
    // because the create above has accepted chn.
    const uint32_t g = chn + device * kChnPerDevice;
    ret = send_zcl(g, 1, 0);
    if (ret == 0) {
        return 0;
    }
    // The kernel id is read before the destroy, which may clear it. It is needed afterwards to
    // tell whether the entry still holds the channel made here.
    uint32_t kernel_chn_id = CHN_MGR_INVALID_KERNEL_ID;
    (void)chn_mgr_get_created(entry_of(g), &kernel_chn_id);
    // Rolls back through the normal destroy path, since the entry is already CREATED. The result
    // is kept apart from ret, so the caller is told about the SET_ZCL failure that started the
    // rollback.
    const uint32_t destroyed = qo_mpi_pngd_destroy_chn(chn);
    check_pngd_return_value_and_update(&ret);
    // A successful destroy has freed the entry already; freeing it again
    // could release a channel that another thread made in between.
    if (destroyed != 0) {
        (void)free_entry_if_owned(g, kernel_chn_id);
        KALO_LOGE("Error 0x%x: pid %d, device id %u, user chn id %d, destroy after SET_ZCL "
                  "failure failed, kernel chn id %d may remain\n",
                  destroyed, pid(), device, (int)chn, (int)kernel_chn_id);
    }
    return ret;
}

// Picks a free channel itself and reports the user's number through chn. Unlike
// qo_mpi_pngd_create_chn2 it sends the ZCL settings while the entry is still reserved, so no other
// thread finds the channel created before it is configured. *chn is written before the driver is
// asked and keeps that number even if creation then fails.
KALO_EXPORT uint32_t qo_mpi_pngd_create_chn_ex(uint32_t *chn,
                                               const qo_pngd_chn_attr_ex *attr_ex) noexcept {
    if (chn == nullptr || attr_ex == nullptr) {
        KALO_LOGE("Error 0x%x: chn_id or attr_ex is NULL pointer\n", QO_ERR_PNGD_NULL_PTR);
        return QO_ERR_PNGD_NULL_PTR;
    }
    uint32_t device = 0;
    if (QO_MPI_SYS_GetPhyDeviceId(&device) != 0) {
        KALO_LOGE("Error 0x%x: QO_MPI_SYS_GetPhyDeviceId ERROR.\n", QO_ERR_PNGD_SYS_NOT_READY);
        return QO_ERR_PNGD_SYS_NOT_READY;
    }
    pngd_create_chn_info record{};
    record.mode = kModeZcl;
    // The attributes are copied before a channel is reserved, so a failure here has nothing to
    // undo.
    if (memcpy_s(record.attr, sizeof(record.attr), attr_ex->attr, sizeof(attr_ex->attr)) != 0) {
        KALO_LOGE("memcpy_s err. \n");
        return QO_ERR_PNGD_INTERNAL;
    }
    uint32_t g = 0;
    uint32_t ret = qo_mpi_pngd_get_user_unused_chn(&g);
    if (ret != 0) {
        return ret;
    }
    *chn = g & 0x7F;
    uint32_t kernel_chn_id = CHN_MGR_INVALID_KERNEL_ID;
    // This also opens the descriptor for g, which the send_zcl call below relies on, as this path
    // does not go through pngd_check_chn.
    ret = qo_mpi_pngd_create_unused_chn(device, g, &kernel_chn_id, &record);
    if (ret != 0) {
        check_pngd_return_value_and_update(&ret);
        KALO_LOGE("pid %d, device id %u, pngd create chn ex fail, ret = %lx", pid(), device,
                  (unsigned long)ret);
        free_entry(g);
        return ret;
    }
    ret = send_zcl(g, 0, attr_ex->zcl_value);
    if (ret != 0) {
        KALO_LOGE("create channel %d ioctl SET_ZCL failed.\n", (int)g);
        // The entry is only reserved, so the kernel channel is destroyed
        // directly rather than through qo_mpi_pngd_destroy_chn.
        (void)pngd_request(g, PNGD_IOC_DESTROY_CHN, g);
        check_pngd_return_value_and_update(&ret);
        free_entry(g);
        return ret;
    }
    set_create_mode(g, kModeZcl);
    // This is the step that makes the channel visible to submissions, so it comes last, after the
    // mode has been stored.
    chn_mgr_set_state(entry_of(g), CHN_STATE_CREATED, kernel_chn_id);
    KALO_LOGI("pid %d, device id %u, user chn id %d, kernel chn id %d, create success\n", pid(),
              device, (int)user_of(g), (int)kernel_chn_id);
    return 0;
}

// Destroys the driver's channel first and settles the manager entry afterwards. If the driver
// reports an error other than UNEXIST, the function returns early and does not touch the entry, so
// the destroy can be tried again.
KALO_EXPORT uint32_t qo_mpi_pngd_destroy_chn(uint32_t chn) noexcept {
    uint32_t ret = pngd_check_chn(&chn);
    if (ret != 0) {
        return ret;
    }
    const uint32_t g = chn;
    uint32_t kernel_chn_id = CHN_MGR_INVALID_KERNEL_ID;
    if (!chn_mgr_get_created(entry_of(g), &kernel_chn_id)) {
        KALO_LOGE("pid %d, device id %u, user chn id %d is unexist\n", pid(), dev_of(g),
                  (int)user_of(g));
        return QO_ERR_PNGD_UNEXIST;
    }
    ret = pngd_request(g, PNGD_IOC_DESTROY_CHN, g);
    // The driver no longer knows the channel, so the entry is settled as it is after a success,
    // but the caller still receives UNEXIST.
    if (ret == QO_ERR_PNGD_UNEXIST) {
        KALO_LOGE("Error 0x%x: pid %d usr chn %d device %u chn %d has not been created\n", ret,
                  pid(), (int)user_of(g), dev_of(g), (int)g);
    } else if (ret != 0) {
        return normalised(ret);
    } else {
        KALO_LOGI("pid %d, device id %d, user chn id %d, kernel chn id %d, destroy success\n",
                  pid(), (int)dev_of(g), (int)user_of(g), (int)kernel_chn_id);
    }
    (void)chn_mgr_settle_destroy(entry_of(g), ret, QO_ERR_PNGD_UNEXIST);
    return ret;
}

// ---- submission checks ------------------------------------------------------

KALO_EXPORT int32_t check_pngd_user_buffer_validity(uint64_t addr, uint32_t len) noexcept {
    // The address of a function can be null only when its symbol is weak and no loaded library
    // provides it. In that case there is nothing to ask, and the buffer is accepted unchecked.
    if (&halMemGetInfoEx == nullptr) {
        KALO_LOGW("halMemGetInfoEx is not exit.\n");
        return 0;
    }
    uint32_t device = 0;
    if (QO_MPI_SYS_GetPhyDeviceId(&device) != 0) {
        KALO_LOGE("Error 0x%x: QO_MPI_SYS_GetPhyDeviceId ERROR. \n", QO_ERR_PNGD_SYS_NOT_READY);
        return static_cast<int32_t>(QO_ERR_PNGD_SYS_NOT_READY);
    }
    // The query takes the address of the last byte, not one past it: addr 0x1000 with len 0x100
    // gives 0x10FF. A length of 0 is handled apart, because len - 1 would wrap to 0xFFFFFFFF and
    // ask about almost 4 GiB.
    const uint64_t last = len == 0 ? addr : addr + static_cast<uint32_t>(len - 1);
    KALO_LOGI("info.addr_info.cnt:%u.\n", 2u);
    bool absent = false;
    const int32_t answer = kalo_hal_mem_query(device, addr, last, &absent);
    if (answer != 0) {
        KALO_LOGE("addr:0x****%04x****%04x check failed ret 0x%x, please check: 1. use "
                  "qo_mpi_kalo_malloc or zclKaloMalloc to alloc kalo memory; 2. make sure mem "
                  "actual size should be:%u\n",
                  (unsigned)((addr >> 32) & 0xFFFF), (unsigned)(addr & 0xFFFF), (unsigned)answer,
                  len);
        return -1;
    }
    return 0;
}

KALO_EXPORT uint32_t pngd_check_send_param_valid_check(uint32_t chn, const qo_img_stream *stream,
                                                       const qo_pic_info *pic) noexcept {
    // Both pointers are used without a null test; qo_mpi_pngd_send_stream has checked them before
    // it gets here.
    if (stream->type != QO_PT_PNG) {
        KALO_LOGE("Error 0x%x: device %u chn %u, stream->type:%u isn't QO_PT_PNG!",
                  QO_ERR_PNGD_ILLEGAL_PARAM, dev_of(chn), user_of(chn), stream->type);
        return QO_ERR_PNGD_ILLEGAL_PARAM;
    }
    // Buffers are queried just for channels created in ZCL mode. The range test guards the context
    // array, since this function is exported and can be called without pngd_check_chn.
    if (chn < QO_PNGD_MAX_CHN && create_mode_of(chn) == kModeZcl) {
        if (check_pngd_user_buffer_validity(stream->addr, stream->len) != 0) {
            KALO_LOGE("Error 0x%x: device %u chn %u, input buffer is invalid. len %u.\n",
                      QO_ERR_PNGD_BAD_ADDR, dev_of(chn), user_of(chn), stream->len);
            return QO_ERR_PNGD_BAD_ADDR;
        }
        if (check_pngd_user_buffer_validity(pic->picture_address, pic->picture_buf_size) != 0) {
            KALO_LOGE("Error 0x%x: device %u chn %u, output buffer is invalid. len %u.\n",
                      QO_ERR_PNGD_BAD_ADDR, dev_of(chn), user_of(chn), pic->picture_buf_size);
            return QO_ERR_PNGD_BAD_ADDR;
        }
    }
    return 0;
}

// Settles or checks the strides against the image size. The width stride counts bytes and the
// height stride counts rows, so their product is the buffer size needed.
KALO_EXPORT uint32_t pngd_check_stride(const qoIMG_INFO_S *info, qo_pic_info *pic) noexcept {
    const uint32_t format = pic->picture_format;
    if (format != QO_PIXEL_FORMAT_RGB888 && format != QO_PIXEL_FORMAT_RGBA8888) {
        KALO_LOGE("Error 0x%x: qo_pixel_format:(%u) out the range\n", QO_ERR_PNGD_ILLEGAL_PARAM,
                  format);
        return QO_ERR_PNGD_ILLEGAL_PARAM;
    }
    const uint32_t bpp = format == QO_PIXEL_FORMAT_RGBA8888 ? 4 : 3;
    const uint32_t w = info->width;
    const uint32_t h = info->height;
    // Two zeros ask for defaults, which are written back to the caller's structure. A 100 x 50
    // RGB888 image gets 128 * 3 = 384 bytes and 64 rows. If just one stride is zero, it is checked
    // below like any other value.
    if (pic->picture_width_stride == 0 && pic->picture_height_stride == 0) {
        pic->picture_width_stride = align_up(w, 128) * bpp;
        pic->picture_height_stride = align_up(h, 16);
        return 0;
    }
    const uint32_t ws = pic->picture_width_stride;
    // Three widths are accepted: unpadded, aligned to 16 pixels or aligned to 128. The alignment
    // applies to pixels before the multiplication by bpp, so a 100-pixel RGB888 row may take 300,
    // 336 or 384 bytes and nothing in between.
    if (ws != w * bpp && ws != align_up(w, 16) * bpp && ws != align_up(w, 128) * bpp) {
        KALO_LOGE("Error 0x%x: width_stride in pic format:(%u) invalid. now is %u\n",
                  QO_ERR_PNGD_ILLEGAL_PARAM, format, ws);
        return QO_ERR_PNGD_ILLEGAL_PARAM;
    }
    const uint32_t hs = pic->picture_height_stride;
    // Any row count from the image height up to the next multiple of 128 will do, with no
    // alignment required: a height of 50 allows 50 to 128.
    const uint32_t hs_max = align_up(h, 128);
    if (hs < h || hs > hs_max) {
        KALO_LOGE("Error 0x%x: height_stride:%u. out the range of [%u, %u]\n",
                  QO_ERR_PNGD_ILLEGAL_PARAM, hs, h, hs_max);
        return QO_ERR_PNGD_ILLEGAL_PARAM;
    }
    return 0;
}

// Runs the checks in the order they depend on each other: type and buffers, then pixel format,
// then strides, then total size. It fills in an unknown format and zero strides in the caller's
// pic, and such changes remain even when a later check refuses the job.
KALO_EXPORT uint32_t pngd_check_send_param_valid(uint32_t chn, const qo_img_stream *stream,
                                                 qo_pic_info *pic) noexcept {
    uint32_t ret = pngd_check_send_param_valid_check(chn, stream, pic);
    if (ret != 0) {
        return ret;
    }
    // The parse result is not looked at: a stream it refuses is queued on
    // what it left in info and refused when its job is decoded.
    qoIMG_INFO_S info{};
    (void)pngd_soft_parse_stream(stream, &info);
    // The format is derived from the stream only when the caller left it open. An img_format of 3,
    // for instance, is refused here, yet passes this step if the caller named an output format.
    if (pic->picture_format == QO_PIXEL_FORMAT_UNKNOWN) {
        switch (info.img_format) {
            case 0:
            case 2:
                pic->picture_format = QO_PIXEL_FORMAT_RGB888;
                break;
            case 4:
            case 6:
                pic->picture_format = QO_PIXEL_FORMAT_RGBA8888;
                break;
            default:
                KALO_LOGE("Error 0x%x: png pixel format:(%u) out the range\n",
                          QO_ERR_PNGD_ILLEGAL_PARAM, info.img_format);
                return QO_ERR_PNGD_ILLEGAL_PARAM;
        }
    }
    ret = pngd_check_stride(&info, pic);
    if (ret != 0) {
        return ret;
    }
    // 64 bits: stride values from a hostile header make the 32-bit product
    // wrap to a small number.
    const uint64_t need = uint64_t{pic->picture_width_stride} * pic->picture_height_stride;
    // Compares the declared buffer size with stride times rows. With the default strides of a 100
    // x 50 RGB888 image, that is 384 * 64 = 24576 bytes.
    if (pic->picture_buf_size < need) {
        KALO_LOGE("Error 0x%x: picture_buf_size:%u is too small. it must bigger than %u\n",
                  QO_ERR_PNGD_ILLEGAL_PARAM, pic->picture_buf_size,
                  need > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(need));
        return QO_ERR_PNGD_ILLEGAL_PARAM;
    }
    return 0;
}

// ---- streams and images -----------------------------------------------------

KALO_EXPORT uint32_t qo_mpi_pngd_send_stream(uint32_t chn, const qo_img_stream *stream,
                                             qo_pic_info *pic, int32_t milli_sec) noexcept {
    // pngd_check_chn overwrites chn with the global number, so the caller's own number is kept for
    // the log messages.
    const uint32_t user = chn;
    uint32_t ret = pngd_check_chn(&chn);
    if (ret != 0) {
        return ret;
    }
    const uint32_t g = chn;
    if (stream == nullptr || pic == nullptr) {
        KALO_LOGE("Error 0x%x: stream or png_pic_info is NULL pointer\n", QO_ERR_PNGD_NULL_PTR);
        return QO_ERR_PNGD_NULL_PTR;
    }
    if (stream->addr == 0 || pic->picture_address == 0) {
        KALO_LOGE("Error 0x%x: stream->addr or png_pic_info->picture_address is NULL pointer\n",
                  QO_ERR_PNGD_NULL_PTR);
        return QO_ERR_PNGD_NULL_PTR;
    }
    pngd_send_stream_info record{};
    record.milli_sec = milli_sec;
    record.tgid = qo_mpi_sys_get_tgid();
    if (qo_mpi_pngd_check_chn_is_created(g) != 0) {
        KALO_LOGE("pid %d, device id %u, user chn id %d is unexist\n", pid(), dev_of(g),
                  (int)user);
        return QO_ERR_PNGD_UNEXIST;
    }
    // Has to run before pic is copied into the record, because it may fill in the format and
    // strides that the driver is to receive.
    ret = pngd_check_send_param_valid(g, stream, pic);
    if (ret != 0) {
        KALO_LOGE("pid %u usr chn %d device %u chn %u, check send param invalid. ret:%#x\n",
                  (unsigned)pid(), (int)user, dev_of(g), g, ret);
        return ret;
    }
    if (memcpy_s(&record.stream, sizeof(record.stream), stream, sizeof(*stream)) != 0) {
        KALO_LOGE("pid %d usr chn %d device %u chn %u, memcpy_s qo_img_stream err.\n", pid(),
                  (int)user, dev_of(g), g);
        return QO_ERR_PNGD_INTERNAL;
    }
    if (memcpy_s(&record.pic_info, sizeof(record.pic_info), pic, sizeof(*pic)) != 0) {
        KALO_LOGE("pid %d usr chn %d device %u chn %u, memcpy_s qo_pic_info err. \n", pid(),
                  (int)user, dev_of(g), g);
        return QO_ERR_PNGD_INTERNAL;
    }
    // Queues the job without decoding it. The record holds copies of the two descriptions, but the
    // stream and picture buffers themselves are passed by address, so they must remain valid until
    // the image has been fetched.
    ret = pngd_request(g, PNGD_IOC_SEND_STREAM, addr_arg(&record));
    if (ret == QO_ERR_PNGD_UNEXIST) {
        KALO_LOGE("Error 0x%x: pid %d usr chn %d device %d chn %u has not been created\n", ret,
                  pid(), (int)user, (int)dev_of(g), g);
    }
    // The raw answer is compared with UNEXIST above, and the caller gets the normalised code.
    return normalised(ret);
}

KALO_EXPORT uint32_t qo_mpi_pngd_get_image_data(uint32_t chn, qo_pic_info *pic,
                                                qo_img_stream *stream, int32_t milli_sec) noexcept {
    const uint32_t user = chn;
    uint32_t ret = pngd_check_chn(&chn);
    if (ret != 0) {
        return ret;
    }
    const uint32_t g = chn;
    if (stream == nullptr || pic == nullptr) {
        KALO_LOGE("Error 0x%x: pid %d usr chn %d device %u chn %u stream or png_pic_info is NULL "
                  "pointer\n",
                  QO_ERR_PNGD_NULL_PTR, pid(), (int)user, dev_of(g), g);
        return QO_ERR_PNGD_NULL_PTR;
    }
    if (qo_mpi_pngd_check_chn_is_created(g) != 0) {
        KALO_LOGE("pid %d, device id %u, user chn id %d is unexist\n", pid(), dev_of(g),
                  (int)user);
        return QO_ERR_PNGD_UNEXIST;
    }
    pngd_get_image_data_info record{};
    record.milli_sec = milli_sec;
    // The record carries the addresses of the caller's own structures, unlike a submission, which
    // copies them. That is how the details of the finished job reach pic and stream, which the
    // decoder then reads.
    record.pic_info = reinterpret_cast<uintptr_t>(pic);
    record.stream = reinterpret_cast<uintptr_t>(stream);
    ret = pngd_request(g, PNGD_IOC_GET_IMAGE_DATA, addr_arg(&record));
    if (ret == 0) {
        // Decoding happens here, on the calling thread, and only after a job has been fetched. Its
        // duration is not covered by milli_sec, which is handed to the driver alone.
        const uint32_t n = pngd_soft_decode(pic, stream);
        if (n != 0) {
            // The decoder's small error number is merged into the PNGD code base, so 3 becomes
            // 0xA0408003. The job has already been fetched at this point, so the failure is
            // reported through this call.
            ret = 0xA0408000u | n;
        }
    }
    if (ret == QO_ERR_PNGD_UNEXIST) {
        KALO_LOGE("Error 0x%x: pid %d usr chn %d device %d chn %d has not been created\n", ret,
                  pid(), (int)user, (int)dev_of(g), (int)g);
    }
    return normalised(ret);
}

// Reads the image properties without a channel or a descriptor, so it can be used before any
// channel is created.
KALO_EXPORT uint32_t qo_mpi_png_get_image_info(const qo_img_stream *stream,
                                               qoIMG_INFO_S *info) noexcept {
    if (stream == nullptr || info == nullptr) {
        KALO_LOGE("Error 0x%x: png_stream or img_info is NULL pointer\n", QO_ERR_PNGD_NULL_PTR);
        return QO_ERR_PNGD_NULL_PTR;
    }
    if (stream->addr == 0) {
        KALO_LOGE("Error 0x%x: png_stream->addr is NULL pointer\n", QO_ERR_PNGD_NULL_PTR);
        return QO_ERR_PNGD_NULL_PTR;
    }
    if (stream->type != QO_PT_PNG) {
        KALO_LOGE("Error 0x%x: png_stream->type:%u is't PT_PNG!\n", QO_ERR_PNGD_ILLEGAL_PARAM,
                  stream->type);
        return QO_ERR_PNGD_ILLEGAL_PARAM;
    }
    // A parse failure is reported to the caller here, whereas pngd_check_send_param_valid ignores
    // the same result. The number is merged into the code base as in qo_mpi_pngd_get_image_data.
    const uint32_t n = pngd_soft_parse_stream(stream, info);
    return n == 0 ? 0 : (0xA0408000u | n);
}

// ---- exported entry points --------------------------------------------------

KALO_EXPORT uint32_t QoMpiPngdCreateChn(uint32_t chn, const qo_pngd_chn_attr *attr) noexcept {
    // Mode 0 creates a channel whose submissions skip the buffer queries.
    return qo_mpi_pngd_create_chn(chn, attr, 0);
}

// The reserved argument must be 0; the callee answers any other value with ILLEGAL_PARAM before it
// creates anything.
KALO_EXPORT uint32_t QoMpiPngdCreateChnEx2(uint32_t chn, const qo_pngd_chn_attr *attr,
                                           uint32_t reserved) noexcept {
    return qo_mpi_pngd_create_chn2(chn, attr, reserved);
}

// Here chn is an output: the library picks the channel, and the value passed in is not read.
KALO_EXPORT uint32_t QoMpiPngdCreateChnEx(uint32_t *chn,
                                          const qo_pngd_chn_attr_ex *attr_ex) noexcept {
    return qo_mpi_pngd_create_chn_ex(chn, attr_ex);
}

KALO_EXPORT uint32_t QoMpiPngdDestroyChn(uint32_t chn) noexcept {
    return qo_mpi_pngd_destroy_chn(chn);
}

// pic_info is both input and output, as an unknown format and zero strides are replaced with the
// values chosen.
KALO_EXPORT uint32_t QoMpiPngdSendStream(uint32_t chn, const qo_img_stream *stream,
                                         qo_pic_info *pic_info, int32_t milli_sec) noexcept {
    return qo_mpi_pngd_send_stream(chn, stream, pic_info, milli_sec);
}

// Blocks for the driver's wait and then for the software decode, so the call can take longer than
// milli_sec.
KALO_EXPORT uint32_t QoMpiPngdGetImageData(uint32_t chn, qo_pic_info *pic_info,
                                           qo_img_stream *stream, int32_t milli_sec) noexcept {
    return qo_mpi_pngd_get_image_data(chn, pic_info, stream, milli_sec);
}

KALO_EXPORT uint32_t QoMpiPngGetImageInfo(const qo_img_stream *stream,
                                          qoIMG_INFO_S *img_info) noexcept {
    return qo_mpi_png_get_image_info(stream, img_info);
}
