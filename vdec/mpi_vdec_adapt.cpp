// VDEC channel layer: channel numbering, the per-channel /dev/vdec
// descriptors, the three ways of creating a channel with their shared
// kernel-id search, destruction and the simple channel requests.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "c_sec.h"
#include "osal/kalo_internal.h"
#include "osal/kalo_log.h"
#include "qo_chn_mgr.h"
#include "qo_sys.h"
#include "sys/chn_mgr.h"
#include "vdec/vdec_internal.h"

// Exported tables (C linkage from qo_vdec.h). g_vdec_fd is constant-initialised,
// so every slot reads -1 before any code runs.
#define KALO_VDEC_R8(x) x, x, x, x, x, x, x, x
__attribute__((visibility("default"))) int32_t g_vdec_fd[QO_VDEC_MAX_GLOBAL_CHN] = {KALO_VDEC_R8(KALO_VDEC_R8(KALO_VDEC_R8(-1)))};
#undef KALO_VDEC_R8
static_assert(QO_VDEC_MAX_GLOBAL_CHN == 8 * 8 * 8);
__attribute__((visibility("default"))) vdec_chan_context g_chan_context[QO_VDEC_MAX_GLOBAL_CHN];

namespace {

constexpr uint32_t kPathLen = 128;
constexpr uint32_t kChnPerDevice = QO_VDEC_MAX_CHN;

chn_mgr_entry *entry_of(uint32_t g) noexcept { return get_vdec_chn_manager(g); }

}  // namespace

namespace kalo::vdec {

int32_t tgid() noexcept { return static_cast<int32_t>(qo_mpi_sys_get_tgid()); }

int32_t fd_of(uint32_t g) noexcept { return __atomic_load_n(&g_vdec_fd[g], __ATOMIC_ACQUIRE); }

uint32_t null_ptr() noexcept {
    KALO_LOGE("Error 0x%x: Pointer is NULL!\n", QO_ERR_VDEC_NULL_PTR);
    return QO_ERR_VDEC_NULL_PTR;
}

namespace {

// Resolves and opens /dev/vdec; the descriptor, or -1 (after its record).
int32_t open_node(const char *path) noexcept {
    char *real = osal_get_real_path(path, nullptr);
    if (real == nullptr) {
        KALO_LOGE("get real path fail \n");
        return -1;
    }
    const int32_t fd = ::open(real, O_RDWR);
    if (fd < 0) {
        const int err = errno;
        KALO_LOGE("open %s fail, error:%s\n", real, strerror(err));
    }
    std::free(real);
    return fd;
}

}  // namespace

uint32_t lazy_open(uint32_t g) noexcept {
    enum class Fail { None, Memset, Format, Open };
    Fail fail = Fail::None;
    int ret = 0;
    {
        KaloLock lock(get_vdec_mutex());
        if (g_vdec_fd[g] >= 0) {
            return 0;
        }
        char path[kPathLen];
        ret = memset_s(path, sizeof(path), 0, sizeof(path));
        if (ret != 0) {
            fail = Fail::Memset;
        } else {
            ret = snprintf_s(path, sizeof(path), 9, "/dev/vdec");
            if (ret < 0) {
                fail = Fail::Format;
            } else {
                const int32_t fd = open_node(path);
                __atomic_store_n(&g_vdec_fd[g], fd, __ATOMIC_RELEASE);
                fail = fd >= 0 ? Fail::None : Fail::Open;
            }
        }
    }
    switch (fail) {
    case Fail::None:
        return 0;
    case Fail::Memset:
        KALO_LOGE("memset_s fail, ret = %d \n", ret);
        break;
    case Fail::Format:
        KALO_LOGE("Error 0x%x: snprintf_s fail, ret = %d \n", QO_ERR_VDEC_INTERNAL, ret);
        break;
    case Fail::Open:
        KALO_LOGE("Error 0x%x: open vdec err\n", QO_ERR_VDEC_INTERNAL);
        break;
    }
    return QO_ERR_VDEC_INTERNAL;
}

uint32_t enter(uint32_t chn, Call &c) noexcept {
    uint32_t device = 0;
    if (QO_MPI_SYS_GetPhyDeviceId(&device) != 0) {
        KALO_LOGE("Error 0x%x: QO_MPI_SYS_GetPhyDeviceId ERROR. \n", QO_ERR_VDEC_SYS_NOT_READY);
        return QO_ERR_VDEC_SYS_NOT_READY;
    }
    if (device > 1) {
        KALO_LOGE("Error 0x%x: VDEC device_id: %d isn't in the range of [0, %d)!\n", QO_ERR_VDEC_INVALID_CHN_ID,
                  static_cast<int>(device), QO_VDEC_MAX_DEVICE);
        return QO_ERR_VDEC_INVALID_CHN_ID;
    }
    if (chn > kChnPerDevice - 1) {
        KALO_LOGE("Error 0x%x: VDEC device_id: %u, Chn id = %d isn't in the range of [0, %d]!\n",
                  QO_ERR_VDEC_INVALID_CHN_ID, device, static_cast<int>(chn), static_cast<int>(kChnPerDevice - 1));
        return QO_ERR_VDEC_INVALID_CHN_ID;
    }
    c.chn = chn;
    c.device = device;
    c.g = chn + device * kChnPerDevice;
    return lazy_open(c.g);
}

uint32_t check_created(const Call &c, UnexistTail tail) noexcept {
    if (qo_mpi_vdec_check_chn_is_created(c.g) == 0) {
        return 0;
    }
    const int chn = static_cast<int>(c.chn);
    switch (tail) {
    case UnexistTail::Plain:
        KALO_LOGE("pid %d, device id %u, user chn id %d is unexist\n", tgid(), c.device, chn);
        break;
    case UnexistTail::Bang:
        KALO_LOGE("pid %d, device id %u, user chn id %d is unexist!\n", tgid(), c.device, chn);
        break;
    case UnexistTail::Space:
        KALO_LOGE("pid %d, device id %u, user chn id %d is unexist \n", tgid(), c.device, chn);
        break;
    }
    return QO_ERR_VDEC_UNEXIST;
}

uint32_t ioctl_raw(uint32_t g, unsigned long req, void *arg) noexcept {
    return static_cast<uint32_t>(::ioctl(fd_of(g), req, arg));
}

// The driver ignores the argument of these requests; a definite 0 keeps
// whatever happens to be in the argument register out of the request.
uint32_t ioctl_raw_noarg(uint32_t g, unsigned long req) noexcept {
    return static_cast<uint32_t>(::ioctl(fd_of(g), req, 0ul));
}

uint32_t answer(const Call &c, uint32_t raw) noexcept {
    if (raw == QO_ERR_VDEC_UNEXIST) {
        KALO_LOGE("Error 0x%x: pid %d device %d chn %d has not been created\n", raw, tgid(),
                  static_cast<int>(c.device), static_cast<int>(c.chn));
        return raw;
    }
    return normalise(raw);
}

void free_entry(uint32_t g) noexcept {
    chn_mgr_set_state(entry_of(g), CHN_STATE_FREE, CHN_MGR_INVALID_KERNEL_ID);
}

}  // namespace kalo::vdec

using namespace kalo::vdec;

// ---- manager-entry operations ----------------------------------------------

KALO_EXPORT int32_t trans_vdec_chan_id_to_device_id(int32_t global_chn) noexcept {
    return global_chn / static_cast<int32_t>(kChnPerDevice);
}

KALO_EXPORT int32_t trans_vdec_chan_id_to_device_chan_id(int32_t global_chn) noexcept {
    return global_chn % static_cast<int32_t>(kChnPerDevice);
}

KALO_EXPORT uint32_t qo_mpi_vdec_check_chn_is_destory(uint32_t global_chn) noexcept {
    return chn_mgr_reserve(entry_of(global_chn)) ? 0u : 0xFFFFFFFFu;
}

KALO_EXPORT uint32_t qo_mpi_vdec_check_chn_is_created(uint32_t global_chn) noexcept {
    return chn_mgr_get_created(entry_of(global_chn), nullptr) ? 0u : QO_ERR_VDEC_UNEXIST;
}

KALO_EXPORT uint32_t qo_mpi_vdec_set_chn_state_and_kernel_chn_id(uint32_t global_chn, uint32_t state,
                                                                 int32_t kernel_chn_id) noexcept {
    chn_mgr_set_state(entry_of(global_chn), state, static_cast<uint32_t>(kernel_chn_id));
    return 0;
}

KALO_EXPORT uint32_t qo_mpi_vdec_get_user_unused_chn(uint32_t *global_chn) noexcept {
    uint32_t device = 0;
    if (QO_MPI_SYS_GetPhyDeviceId(&device) != 0) {
        KALO_LOGE("Error 0x%x: pid %d, vdec get device id failed\n", QO_ERR_VDEC_SYS_NOT_READY, tgid());
        return QO_ERR_VDEC_SYS_NOT_READY;
    }
    if (device > 1) {
        KALO_LOGE("Error 0x%x: pid %d, device id[%u] is illegal\n", QO_ERR_VDEC_ILLEGAL_PARAM, tgid(), device);
        return QO_ERR_VDEC_ILLEGAL_PARAM;
    }
    uint32_t index = 0;
    if (!chn_mgr_pick_free(entry_of(0), device * kChnPerDevice, kChnPerDevice, &index)) {
        KALO_LOGE("Error 0x%x: pid %d, vdec chnl is full. max chn num is %u\n", QO_ERR_VDEC_NOT_PERM, tgid(),
                  kChnPerDevice);
        return QO_ERR_VDEC_NOT_PERM;
    }
    *global_chn = index;
    return 0;
}

namespace {

// One CREATE_CHN attempt with kernel id `kid`.
uint32_t try_create(uint32_t g, uint32_t kid, vdec_create_chn_info *record) noexcept {
    record->kernel_chn_id = kid;
    return ioctl_raw(g, VDEC_IOC_CREATE_CHN, record);
}

}  // namespace

KALO_EXPORT uint32_t qo_mpi_vdec_create_unused_chn(uint32_t device, uint32_t global_chn, uint32_t *kernel_chn_id,
                                                   vdec_create_chn_info *record) noexcept {
    const uint32_t g = global_chn;
    uint32_t r = lazy_open(g);
    if (r != 0) {
        return r;
    }
    uint32_t logical = 0;
    if (QoMpiSysGetDeviceId(&logical) != 0) {
        KALO_LOGE("Error 0x%x: GetDeviceId Fail\n", QO_ERR_VDEC_INTERNAL);
        return QO_ERR_VDEC_INTERNAL;
    }
    record->chn = g % kChnPerDevice;
    record->device_id = logical;
    const uint32_t first = device * kChnPerDevice;
    if (g >= first && g < first + kChnPerDevice) {
        r = try_create(g, g, record);
        if (r == 0) {
            *kernel_chn_id = g;
            return 0;
        }
        if (r != QO_ERR_VDEC_EXIST) {
            KALO_LOGE(" VDEC Create Channel Fail! ret = %lx\n", static_cast<unsigned long>(r));
            return r;
        }
    }
    for (uint32_t kid = first; kid < first + kChnPerDevice; ++kid) {
        r = try_create(g, kid, record);
        if (r == 0) {
            *kernel_chn_id = kid;
            KALO_LOGI("pid %d, device id %u, user chn id %d create vdec chn success!\n", tgid(), device,
                      static_cast<int>(g % kChnPerDevice));
            return 0;
        }
        if (r != QO_ERR_VDEC_EXIST) {
            KALO_LOGE(" VDEC Create Channel Fail! ret = %lx\n", static_cast<unsigned long>(r));
            return r;
        }
    }
    KALO_LOGE("Error 0x%x: pid %d, device id %u, user chn id %d, vdec chnl is full, max chn num is %u",
              QO_ERR_VDEC_NOT_PERM, tgid(), device, static_cast<int>(g % kChnPerDevice), kChnPerDevice);
    return QO_ERR_VDEC_NOT_PERM;
}

KALO_EXPORT uint32_t qo_mpi_vdec_destroy_chn_ex(uint32_t chn) noexcept {
    Call c;
    const uint32_t r = enter(chn, c);
    if (r != 0) {
        return r;
    }
    return request_noarg(c, VDEC_IOC_DESTROY_CHN);
}

// ---- creation ----------------------------------------------------------------

namespace {

void write_context(uint32_t g, uint32_t payload_type, uint32_t mode) noexcept {
    g_chan_context[g].is_jpeg = payload_type == QO_PT_JPEG ? 1 : -1;
    g_chan_context[g].create_mode = mode;
    __atomic_store_n(&g_chan_context[g].soft_decoded_count, 0u, __ATOMIC_RELAXED);
}

void log_create_success(const Call &c, uint32_t kid) noexcept {
    KALO_LOGI("pid %d, device id %u, user chn id %d, kernel chn id %d, create success\n", tgid(), c.device,
              static_cast<int>(c.chn), static_cast<int>(kid));
}

// Context, then kernel id and state CREATED, then the success record.
void finish_create(const Call &c, uint32_t payload_type, uint32_t mode, uint32_t kid) noexcept {
    write_context(c.g, payload_type, mode);
    chn_mgr_set_state(entry_of(c.g), CHN_STATE_CREATED, kid);
    log_create_success(c, kid);
}

// Plain-create steps up to the kernel-id search; on success the entry is
// left reserved with the kernel channel created.
uint32_t create_reserved(uint32_t chn, const qo_vdec_chn_attr *attr, uint32_t mode, Call &c,
                         uint32_t &kid) noexcept {
    uint32_t r = enter(chn, c);
    if (r != 0) {
        return r;
    }
    if (attr == nullptr) {
        return null_ptr();
    }
    vdec_create_chn_info record{};
    record.mode = mode;
    record.kernel_chn_id = c.g;
    if (memcpy_s(&record.attr, sizeof(record.attr), attr, sizeof(*attr)) != 0) {
        KALO_LOGE("memcpy_s err. \n");
        return QO_ERR_VDEC_INTERNAL;
    }
    if (qo_mpi_vdec_check_chn_is_destory(c.g) != 0) {
        KALO_LOGE("Error 0x%x: pid %d, device id %u, user chn id %d is exist\n", QO_ERR_VDEC_EXIST, tgid(),
                  c.device, static_cast<int>(c.chn));
        return QO_ERR_VDEC_EXIST;
    }
    r = qo_mpi_vdec_create_unused_chn(c.device, c.g, &kid, &record);
    if (r != 0) {
        r = normalise(r);
        KALO_LOGE("pid %d, device id %u, user chn id %d, vdec create chn fail, ret = %x", tgid(), c.device,
                  static_cast<int>(c.chn), r);
        free_entry(c.g);
    }
    return r;
}

// Undoes a creation whose kernel channel exists but is not marked created.
uint32_t undo_create(const Call &c, uint32_t raw) noexcept {
    (void)qo_mpi_vdec_destroy_chn_ex(c.chn);
    free_entry(c.g);
    return normalise(raw);
}

uint32_t set_zcl(uint32_t g, uint32_t flag, uint64_t value) noexcept {
    zcl_ctrl_info zcl{};
    zcl.tgid = qo_mpi_sys_get_tgid();
    zcl.flag = flag;
    zcl.value = value;
    return ioctl_raw(g, VDEC_IOC_SET_ZCL_CTRL, &zcl);
}

// Destroy that says whether it freed the entry, and whether it found the
// channel created at all.
uint32_t destroy_impl(uint32_t chn, bool &freed, bool &was_created) noexcept {
    freed = false;
    was_created = false;
    Call c;
    uint32_t r = enter(chn, c);
    if (r != 0) {
        return r;
    }
    uint32_t kid = CHN_MGR_INVALID_KERNEL_ID;
    if (!chn_mgr_get_created(entry_of(c.g), &kid)) {
        return check_created(c);
    }
    was_created = true;
    r = request_noarg(c, VDEC_IOC_DESTROY_CHN);
    if (r == 0) {
        KALO_LOGI("pid %d, device id %u, user chn id %d, kernel chn id %d, destroy success\n",
                  tgid(), c.device, static_cast<int>(c.chn), static_cast<int>(kid));
    }
    freed = chn_mgr_settle_destroy(entry_of(c.g), r, QO_ERR_VDEC_UNEXIST);
    return r;
}

uint64_t read_u64(const void *base, size_t offset) noexcept {
    uint64_t v = 0;
    std::memcpy(&v, static_cast<const uint8_t *>(base) + offset, sizeof(v));
    return v;
}

uint32_t read_u32(const void *base, size_t offset) noexcept {
    uint32_t v = 0;
    std::memcpy(&v, static_cast<const uint8_t *>(base) + offset, sizeof(v));
    return v;
}

}  // namespace

KALO_EXPORT uint32_t qo_mpi_vdec_create_chn(uint32_t chn, const qo_vdec_chn_attr *attr, uint32_t mode) noexcept {
    Call c;
    uint32_t kid = CHN_MGR_INVALID_KERNEL_ID;
    const uint32_t r = create_reserved(chn, attr, mode, c, kid);
    if (r != 0) {
        return r;
    }
    if (mode == 0) {
        uint32_t flag = 1;
        const uint32_t raw = ioctl_raw(c.g, VDEC_IOC_CREATE_FLAG, &flag);
        if (raw != 0) {
            return undo_create(c, raw);
        }
    }
    finish_create(c, attr->type, mode, kid);
    return 0;
}

KALO_EXPORT uint32_t QoMpiVdecCreateChn(uint32_t chn, const qo_vdec_chn_attr *attr) noexcept {
    return qo_mpi_vdec_create_chn(chn, attr, 0);
}

// The entry stays reserved until the driver has accepted the control
// record, so no other thread can use or destroy a half-made channel.
KALO_EXPORT uint32_t qo_mpi_vdec_create_chn2(uint32_t chn, const qo_vdec_chn_attr *attr, uint32_t reserved) noexcept {
    if (attr == nullptr) {
        return null_ptr();
    }
    if (reserved != 0) {
        return QO_ERR_VDEC_ILLEGAL_PARAM;
    }
    uint32_t device = 0;
    if (QO_MPI_SYS_GetPhyDeviceId(&device) != 0) {
        KALO_LOGE("Error 0x%x: get device id fail \n", QO_ERR_VDEC_SYS_NOT_READY);
        return QO_ERR_VDEC_SYS_NOT_READY;
    }
    Call c;
    uint32_t kid = CHN_MGR_INVALID_KERNEL_ID;
    const uint32_t r = create_reserved(chn, attr, 1, c, kid);
    if (r != 0) {
        return r;
    }
    const uint32_t raw = set_zcl(c.g, 1, 0);
    if (raw != 0) {
        return undo_create(c, raw);
    }
    finish_create(c, attr->type, 1, kid);
    return 0;
}

KALO_EXPORT uint32_t QoMpiVdecCreateChnEx2(uint32_t chn, const qo_vdec_chn_attr *attr, uint32_t reserved) noexcept {
    return qo_mpi_vdec_create_chn2(chn, attr, reserved);
}

KALO_EXPORT uint32_t qo_mpi_vdec_create_chn_ex(uint32_t *chn, const qo_vdec_chn_attr_ex *attr_ex) noexcept {
    if (chn == nullptr || attr_ex == nullptr) {
        return null_ptr();
    }
    Call c;
    if (QO_MPI_SYS_GetPhyDeviceId(&c.device) != 0) {
        KALO_LOGE("Error 0x%x: QO_MPI_SYS_GetPhyDeviceId ERROR. \n", QO_ERR_VDEC_SYS_NOT_READY);
        return QO_ERR_VDEC_SYS_NOT_READY;
    }
    // The caller's record may end at 0x44: read the named fields only.
    vdec_create_chn_info record{};
    record.mode = 1;
    if (memcpy_s(&record.attr, sizeof(record.attr), attr_ex, sizeof(qo_vdec_chn_attr)) != 0) {
        KALO_LOGE("memcpy_s err. \n");
        return QO_ERR_VDEC_INTERNAL;
    }
    record.ex_value = read_u64(attr_ex, offsetof(qo_vdec_chn_attr_ex, ex_value));
    record.ex_word = read_u32(attr_ex, offsetof(qo_vdec_chn_attr_ex, ex_word));
    uint32_t r = qo_mpi_vdec_get_user_unused_chn(&c.g);
    if (r != 0) {
        return r;
    }
    c.chn = c.g % kChnPerDevice;
    *chn = c.chn;
    uint32_t kid = CHN_MGR_INVALID_KERNEL_ID;
    r = qo_mpi_vdec_create_unused_chn(c.device, c.g, &kid, &record);
    if (r != 0) {
        r = normalise(r);
        KALO_LOGE("pid %d, device id %u, vdec create chn ex fail, ret = %lx", tgid(), c.device,
                  static_cast<unsigned long>(r));
        free_entry(c.g);
        return r;
    }
    r = set_zcl(c.g, 0, read_u64(attr_ex, offsetof(qo_vdec_chn_attr_ex, zcl_value)));
    if (r != 0) {
        KALO_LOGE("pid %d, device id %u, user chn id %d, vdec set zcl ctrl fail, ret = %lx", tgid(), c.device,
                  static_cast<int>(c.chn), static_cast<unsigned long>(r));
        return undo_create(c, r);
    }
    const uint32_t payload_type = record.attr.type;
    write_context(c.g, payload_type, 1);
    chn_mgr_set_state(entry_of(c.g), CHN_STATE_CREATED, kid);
    if (payload_type == QO_PT_JPEG) {
        r = qo_mpi_vdec_set_jpegd_precision_mode(c.chn, JPEGD_PRECISION_MODE_2);
        if (r != 0) {
            KALO_LOGE("pid %d, device id %u, user chn id %d, vdec set jpegd percision mode fail, ret = %lx", tgid(),
                      c.device, static_cast<int>(c.chn), static_cast<unsigned long>(r));
            bool freed = false;
            bool was_created = false;
            (void)destroy_impl(c.chn, freed, was_created);
            // Free exactly once: the destroy already did when the driver
            // accepted it, and an entry it found not created is no longer ours.
            if (!freed && was_created) {
                free_entry(c.g);
            }
            return normalise(r);
        }
    }
    log_create_success(c, kid);
    return 0;
}

KALO_EXPORT uint32_t QoMpiVdecCreateChnEx(uint32_t *chn, const qo_vdec_chn_attr_ex *attr_ex) noexcept {
    return qo_mpi_vdec_create_chn_ex(chn, attr_ex);
}

// ---- destruction and simple requests ------------------------------------------

KALO_EXPORT uint32_t qo_mpi_vdec_destroy_chn(uint32_t chn) noexcept {
    bool freed = false;
    bool was_created = false;
    return destroy_impl(chn, freed, was_created);
}

KALO_EXPORT uint32_t QoMpiVdecDestroyChn(uint32_t chn) noexcept { return qo_mpi_vdec_destroy_chn(chn); }

KALO_EXPORT uint32_t qo_mpi_vdec_get_chn_attr(uint32_t chn, qo_vdec_chn_attr *attr) noexcept {
    Call c;
    const uint32_t r = begin(chn, c, UnexistTail::Plain, attr);
    return r != 0 ? r : request(c, VDEC_IOC_GET_CHN_ATTR, attr);
}

KALO_EXPORT uint32_t QoMpiVdecGetChnAttr(uint32_t chn, qo_vdec_chn_attr *attr) noexcept {
    return qo_mpi_vdec_get_chn_attr(chn, attr);
}

KALO_EXPORT uint32_t qo_mpi_vdec_set_chn_attr(uint32_t chn, const qo_vdec_chn_attr *attr) noexcept {
    Call c;
    const uint32_t r = begin(chn, c, UnexistTail::Plain, attr);
    return r != 0 ? r : request(c, VDEC_IOC_SET_CHN_ATTR, const_cast<qo_vdec_chn_attr *>(attr));
}

KALO_EXPORT uint32_t QoMpiVdecSetChnAttr(uint32_t chn, const qo_vdec_chn_attr *attr) noexcept {
    return qo_mpi_vdec_set_chn_attr(chn, attr);
}

namespace {

uint32_t simple_noarg(uint32_t chn, unsigned long req, UnexistTail tail) noexcept {
    Call c;
    const uint32_t r = begin(chn, c, tail);
    return r != 0 ? r : request_noarg(c, req);
}

}  // namespace

KALO_EXPORT uint32_t qo_mpi_vdec_start_recv_stream(uint32_t chn) noexcept {
    return simple_noarg(chn, VDEC_IOC_START_RECV_STREAM, UnexistTail::Plain);
}

KALO_EXPORT uint32_t QoMpiVdecStartRecvStream(uint32_t chn) noexcept { return qo_mpi_vdec_start_recv_stream(chn); }

KALO_EXPORT uint32_t qo_mpi_vdec_stop_recv_stream(uint32_t chn) noexcept {
    return simple_noarg(chn, VDEC_IOC_STOP_RECV_STREAM, UnexistTail::Bang);
}

KALO_EXPORT uint32_t QoMpiVdecStopRecvStream(uint32_t chn) noexcept { return qo_mpi_vdec_stop_recv_stream(chn); }

KALO_EXPORT uint32_t qo_mpi_vdec_reset_chn(uint32_t chn) noexcept {
    return simple_noarg(chn, VDEC_IOC_RESET_CHN, UnexistTail::Plain);
}

KALO_EXPORT uint32_t QoMpiVdecResetChn(uint32_t chn) noexcept { return qo_mpi_vdec_reset_chn(chn); }

KALO_EXPORT uint32_t qo_mpi_vdec_set_jpegd_precision_mode(uint32_t chn, uint32_t mode) noexcept {
    Call c;
    const uint32_t r = begin(chn, c, UnexistTail::Plain);
    return r != 0 ? r : request(c, VDEC_IOC_SET_JPEGD_PRECISION_MODE, &mode);
}

KALO_EXPORT uint32_t QoMpiVdecSetJpegdPrecisionMode(uint32_t chn, uint32_t mode) noexcept {
    return qo_mpi_vdec_set_jpegd_precision_mode(chn, mode);
}

KALO_EXPORT uint32_t qo_mpi_vdec_get_fd(uint32_t chn) noexcept {
    Call c;
    const uint32_t r = begin(chn, c, UnexistTail::Plain);
    return r != 0 ? r : static_cast<uint32_t>(fd_of(c.g));
}

KALO_EXPORT uint32_t QoMpiVdecGetFd(uint32_t chn) noexcept { return qo_mpi_vdec_get_fd(chn); }

KALO_EXPORT uint32_t qo_mpi_vdec_close_fd(uint32_t chn) noexcept {
    (void)chn;
    KALO_LOGI("qo_mpi_vdec_close_fd is unsupport\n");
    return 0;
}

KALO_EXPORT uint32_t QoMpiVdecCloseFd(uint32_t chn) noexcept { return qo_mpi_vdec_close_fd(chn); }
