// System module: start and stop, the /dev/sys descriptor, and the device,
// chip and process identity that every module asks for.
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>

#include "c_sec.h"
#include "orvel_hal.h"
#include "osal/kalo_internal.h"
#include "osal/kalo_log.h"
#include "qo_bind.h"
#include "qo_chn_mgr.h"
#include "qo_errcode.h"
#include "qo_sys.h"
#include "sys/sys_internal.h"

// Written by QoMpiSysInit only; read lock-free by every module.
extern "C" {
// A plain integer, as it is exported by name. The functions here reach it through the __atomic
// builtins, which gives lock-free readers a whole value.
__attribute__((visibility("default"))) constinit uint32_t g_hr_timer = 0;
}

namespace {

constexpr uint32_t kNoDevice = QO_SYS_INVALID_DEVICE_ID;
constexpr const char *kSysPath = "/dev/sys";
constexpr const char *kSvmPath = "/dev/svm0";
constexpr int kAffinityBytes = 128;
// 128 bytes hold 1024 mask bits, so the scan covers processors 0 to 1023.
constexpr int kMaxCpuIndex = kAffinityBytes * 8;

// Identity is written by QoMpiSysInit while other threads may read it, so
// every access is a relaxed atomic.
constinit std::atomic<uint32_t> process_device_id{kNoDevice};
constinit std::atomic<uint32_t> chip_type{QO_CHIP_TYPE_UNSET};
// Negative while the device is not open. Once sys_check_open has stored a valid descriptor it
// stays for the rest of the process; QoMpiSysExit does not close it.
constinit std::atomic<int32_t> sys_fd{-1};
constinit const char version_text[QO_SYS_VERSION_LEN] = "QO_VERSION=QoKALO";

// Set by QoMpiSysSetDeviceId for the calling thread alone; while it is valid it takes precedence
// over process_device_id.
thread_local uint32_t thread_device_id = kNoDevice;

// Relies on the GNU strerror_r, which returns the text and may leave buf unused. Use the returned
// pointer, and keep buf alive as long as it is in use.
const char *errno_text(int err, char *buf, std::size_t len) noexcept {
    return strerror_r(err, buf, len);
}

// Each kind of processor is weighted by its os_sched value, so a kind with 0 there adds nothing.
// With 2 ccpu at 1, 1 dcpu at 0, 8 aicpu at 1 and 1 tscpu at 0 the sum is 2 + 0 + 8 + 0 = 10.
uint32_t cpu_count(const drv_cpu_info &c) noexcept {
    return c.ccpu_num * c.ccpu_os_sched + c.dcpu_num * c.dcpu_os_sched +
           c.aicpu_num * c.aicpu_os_sched + c.tscpu_num * c.tscpu_os_sched;
}

// First processor of the calling thread's affinity mask; false after its
// error record.
bool first_affine_cpu(int *cpu) noexcept {
    // sysconf may return -1; the loop then does not run and the function reports failure.
    const int n = static_cast<int>(sysconf(_SC_NPROCESSORS_CONF));
    unsigned char set[kAffinityBytes] = {};
    if (sched_getaffinity(0, sizeof(set), reinterpret_cast<cpu_set_t *>(set)) != 0) {
        KALO_LOGE_T(KALO_TAG_SYS, "sched_getaffinity failed!, errno = %d\n", errno);
        return false;
    }
    // Bit i sits in byte i / 8 at position i % 8: processor 10 is bit 2 of byte 1. Reading the
    // mask bytewise like this fits a little-endian machine. The second bound keeps i inside the
    // set when more processors are configured than it can hold.
    for (int i = 0; i < n && i < kMaxCpuIndex; ++i) {
        if ((set[i / 8] >> (i % 8)) & 1u) {
            KALO_LOGD_T(KALO_TAG_SYS, "Process is running on processor %d", i);
            *cpu = i;
            return true;
        }
    }
    KALO_LOGE_T(KALO_TAG_SYS, "Processor id(%d) should be smaller than %d", n, n);
    return false;
}

// Processors per chip; false after its error records.
bool cpus_per_chip(uint32_t *cpu_num) noexcept {
    drv_cpu_info info{};
    // The count is read once, with 0 as the first argument, and find_process_device applies it to
    // all chips. The division there is right only if they have equally many processors.
    const int ret = drvGetCpuInfo(0, &info);
    if (ret != 0) {
        KALO_LOGE_T(KALO_TAG_SYS, "drvGetCpuInfo failed!, ret = %d\n", ret);
        KALO_LOGE_T(KALO_TAG_SYS, "get cpu num failed");
        return false;
    }
    *cpu_num = cpu_count(info);
    KALO_LOGD_T(KALO_TAG_SYS,
                "cpu_num = %u, ccpu_num = %u, ccpu_os_sched = %u, dcpu_num = %u, "
                "dcpu_os_sched = %u, aicpu_num = %u, aicpu_os_sched = %u, tscpu_num = %u, "
                "tscpu_os_sched = %u\n",
                *cpu_num, info.ccpu_num, info.ccpu_os_sched, info.dcpu_num, info.dcpu_os_sched,
                info.aicpu_num, info.aicpu_os_sched, info.tscpu_num, info.tscpu_os_sched);
    // The caller divides by this count, so 0 must not leave here as a success.
    if (*cpu_num == 0) {
        KALO_LOGE_T(KALO_TAG_SYS, "cpu_num is 0\n");
        return false;
    }
    return true;
}

// The device the process runs on, from the first processor of the calling
// thread's affinity; stored in process_device_id on success.
uint32_t find_process_device() noexcept {
    int cpu = 0;
    uint32_t cpu_num = 0;
    if (!first_affine_cpu(&cpu) || !cpus_per_chip(&cpu_num)) {
        KALO_LOGE_T(KALO_TAG_SYS, "Error 0x%x: rt get device_id failed!\n",
                    QO_ERR_SYS_SYS_NOT_READY);
        return QO_ERR_SYS_SYS_NOT_READY;
    }
    // Processors are taken as numbered chip by chip: with 16 per chip, processor 37 gives 37 / 16
    // = 2. A process pinned to another chip before start therefore gets another device.
    const uint32_t device = static_cast<uint32_t>(cpu) / cpu_num;
    if (device >= QO_SYS_MAX_DEVICE) {
        KALO_LOGE_T(KALO_TAG_SYS,
                    "Error 0x%x: get device_id failed! device id = %u, is out of range [0, %d)\n",
                    QO_ERR_SYS_SYS_NOT_READY, device, QO_SYS_MAX_DEVICE);
        return QO_ERR_SYS_SYS_NOT_READY;
    }
    // Stored only after the range check, so readers see either the unset mark or an id below
    // QO_SYS_MAX_DEVICE.
    process_device_id.store(device, std::memory_order_relaxed);
    return 0;
}

// Uses whatever descriptor is stored, so sys_check_open must have succeeded first. The signed
// answer is only reinterpreted: -1 comes back as 0xFFFFFFFF.
uint32_t sys_ioctl(uint64_t request, uint64_t arg) noexcept {
    return static_cast<uint32_t>(osal_ioctl(sys_get_fd(), request, arg));
}

uint64_t addr_of(const void *p) noexcept {
    return reinterpret_cast<uintptr_t>(p);
}

uint32_t read_kernel_config() noexcept {
    // Takes sys_fd_mutex while QoMpiSysInit already holds sys_mem_mutex. Code that needs both has
    // to keep that order, or two threads can block each other.
    uint32_t r = sys_check_open();
    if (r == 0) {
        sys_kernel_config cfg{};
        if (sys_ioctl(SYS_IOC_GET_KERNEL_CONFIG, addr_of(&cfg)) != 0) {
            KALO_LOGE_T(KALO_TAG_SYS, "Error 0x%x: system get kernel config failed!\n",
                        QO_ERR_SYS_SYS_NOT_READY);
            r = QO_ERR_SYS_SYS_NOT_READY;
        } else {
            // Reached only when the request succeeded; after a failure g_hr_timer keeps its former
            // value.
            __atomic_store_n(&g_hr_timer, cfg.hr_timer, __ATOMIC_RELAXED);
            return 0;
        }
    }
    return r;
}

// Which failure record is written after sys_mem_mutex is released.
enum class init_stage { done, kernel_config, chip_type };

// The request sequence of QoMpiSysInit; the caller holds sys_mem_mutex.
uint32_t sys_init_requests(init_stage *stage) noexcept {
    // A failure here leaves stage at done: the record has just been written, and sys_init_body
    // must not add a second one.
    uint32_t r = sys_ioctl(SYS_IOC_INIT, 0);
    if (r != 0) {
        KALO_LOGE_T(KALO_TAG_SYS, "Error 0x%x: sys_init ioctl failed\n", r);
        return r;
    }
    r = read_kernel_config();
    if (r != 0) {
        *stage = init_stage::kernel_config;
        return r;
    }
    // The driver writes the chip type straight into the record, failure or not.
    uint32_t chip = chip_type.load(std::memory_order_relaxed);
    // The driver receives the address of a local copy, as the shared atomic must not be written
    // behind its back. The copy starts with the current value, so a request that writes nothing
    // leaves the chip type unchanged.
    r = sys_ioctl(SYS_IOC_GET_CHIP_TYPE, addr_of(&chip));
    chip_type.store(chip, std::memory_order_relaxed);
    if (r != 0) {
        KALO_LOGE_T(KALO_TAG_SYS, "get chip type failed: %d !\n", static_cast<int32_t>(r));
        *stage = init_stage::chip_type;
        return r;
    }
    (void)mpi_sys_bind_init();
    return 0;
}

// Binds the process's address space through /dev/svm0.
uint32_t svm_smmu_bind() noexcept {
    // The returned path is heap memory owned by this function, so each way out below has to free
    // it.
    char *path = osal_get_real_path(kSvmPath, nullptr);
    if (path == nullptr) {
        KALO_LOGE_T(KALO_TAG_SYS, "get real path fail!\n");
        return QO_ERR_SYS_SYS_NOT_READY;
    }
    const int32_t fd = osal_open(path, O_RDWR, 0);
    if (fd < 0) {
        std::free(path);
        KALO_LOGE_T(KALO_TAG_SYS, "open svm fail. svm_name:%s\n", kSvmPath);
        return QO_ERR_SYS_SYS_NOT_READY;
    }
    svm_bind_record rec{};
    uint32_t r = 0;
    const int32_t ret = osal_ioctl(fd, SVM_IOC_BIND, addr_of(&rec));
    // Only a negative answer counts as a failure, and the caller then gets 0xFFFFFFFF in place of
    // the driver's number. The cleanup below runs in both cases.
    if (ret < 0) {
        KALO_LOGE_T(KALO_TAG_SYS, "svm ioctl bind fail, ret = %d\n", ret);
        r = 0xFFFFFFFFu;
    }
    (void)osal_close(fd);
    std::free(path);
    return r;
}

bool chip_needs_svm(uint32_t chip) noexcept {
    return chip == QO_CHIP_TYPE_4 || chip == QO_CHIP_TYPE_5 || chip == QO_CHIP_TYPE_6;
}

uint32_t sys_init_body() noexcept {
    // Needs no /dev/sys descriptor, so it can come first. The device id it stores stays valid for
    // readers even if a later step of the start fails.
    uint32_t r = find_process_device();
    if (r != 0) {
        return r;
    }
    r = sys_check_open();
    if (r != 0) {
        return r;
    }
    init_stage stage = init_stage::done;
    {
        // The block ends the lock before the failure records and the svm step, so neither runs
        // while other threads wait for sys_mem_mutex.
        KaloLock lock(get_sys_mem_mutex());
        r = sys_init_requests(&stage);
    }
    if (stage == init_stage::kernel_config) {
        KALO_LOGE_T(KALO_TAG_SYS, "Error 0x%x: get kernel config failed!\n", r);
    } else if (stage == init_stage::chip_type) {
        KALO_LOGE_T(KALO_TAG_SYS, "Error 0x%x: sys set chip type failed!\n", r);
    }
    // The chip type is used only if the requests succeeded; on a failed start the error goes back
    // without touching /dev/svm0.
    if (r != 0 || !chip_needs_svm(chip_type.load(std::memory_order_relaxed))) {
        return r;
    }
    r = svm_smmu_bind();
    if (r != 0) {
        KALO_LOGE_T(KALO_TAG_SYS, "Error 0x%x: svm_smmu_bind fail\n", r);
    }
    return r;
}

}  // namespace

// ---- /dev/sys descriptor --------------------------------------------------

int32_t sys_get_fd() noexcept {
    return sys_fd.load(std::memory_order_relaxed);
}

uint32_t sys_check_open() noexcept {
    // Resolved on each call, even when the descriptor is already open, and before the lock is
    // taken. A path that cannot be resolved is therefore an error even with an open descriptor.
    char *path = osal_get_real_path(kSysPath, nullptr);
    if (path == nullptr) {
        KALO_LOGE_T(KALO_TAG_SYS, "Error 0x%x: get real path fail!\n", QO_ERR_SYS_SYS_NOT_READY);
        return QO_ERR_SYS_SYS_NOT_READY;
    }
    int err = 0;
    int32_t fd = -1;
    {
        // Checking and opening under one lock keeps two threads from both opening the device and
        // losing one descriptor.
        KaloLock lock(get_sys_fd_mutex());
        fd = sys_fd.load(std::memory_order_relaxed);
        if (fd < 0) {
            fd = osal_open(path, O_RDWR, 0);
            // Saved at once, since the unlock and the free below may change errno before the
            // record is written.
            err = errno;
            // A failed open stores a negative value, so the next call tries again.
            sys_fd.store(fd, std::memory_order_relaxed);
        }
    }
    std::free(path);
    if (fd < 0) {
        char buf[128];
        KALO_LOGE_T(KALO_TAG_SYS,
                    "Error 0x%x: open /dev/sys failed, please insert drv_sys.ko or check "
                    "permissions,error:%s\n",
                    QO_ERR_SYS_SYS_NOT_READY, errno_text(err, buf, sizeof(buf)));
        return QO_ERR_SYS_SYS_NOT_READY;
    }
    return 0;
}

// Only looks at the stored descriptor and does not open the device, unlike sys_check_open.
KALO_EXPORT uint32_t module_check_sys_open() noexcept {
    return sys_get_fd() < 0 ? QO_ERR_SYS_SYS_NOT_READY : 0;
}

KALO_EXPORT uint32_t mpi_sys_get_hr_timer() noexcept {
    return __atomic_load_n(&g_hr_timer, __ATOMIC_RELAXED);
}

// ---- start and stop ---------------------------------------------------------

KALO_EXPORT uint32_t QoMpiSysInit() noexcept {
    const uint64_t t0 = osal_asm_get_clock();
    // Comes before anything that locks, because the steps below depend on the mutexes behind
    // get_sys_mem_mutex and get_sys_fd_mutex.
    if (!sys_mutex_registry_ready()) {
        KALO_LOGE_T(KALO_TAG_SYS, "Error 0x%x: sys init failed", QO_ERR_SYS_INTERNAL);
        return QO_ERR_SYS_INTERNAL;
    }
    const uint32_t r = sys_init_body();
    // Taken whatever the result, so a failed start is timed as well.
    const uint64_t t1 = osal_asm_get_clock();
    KALO_LOG_TIMING_T(KALO_TAG_SYS, "sys_init", t0, t1);
    return r;
}

KALO_EXPORT uint32_t QoMpiSysExit() noexcept {
    const uint64_t t0 = osal_asm_get_clock();
    // Opens the device if it is not open yet, so an exit without a preceding init still sends its
    // request.
    uint32_t r = sys_check_open();
    if (r == 0) {
        {
            KaloLock lock(get_sys_mem_mutex());
            r = sys_ioctl(SYS_IOC_EXIT, 0);
        }
        // Runs after sys_mem_mutex is released, as it takes sys_log_mutex itself, and also when
        // the exit request failed. The returned code is still the driver's.
        uninit_all_log_suppression_handle();
    }
    const uint64_t t1 = osal_asm_get_clock();
    KALO_LOG_TIMING_T(KALO_TAG_SYS, "sys_exit", t0, t1);
    return r;
}

KALO_EXPORT uint32_t QoMpiSysFullInit() noexcept {
    const uint32_t r = sys_check_open();
    if (r != 0) {
        return r;
    }
    // Covers the one request. Device id, chip type and bind tables are not set up here; that is
    // done by QoMpiSysInit.
    KaloLock lock(get_sys_mem_mutex());
    return sys_ioctl(SYS_IOC_FULL_INIT, 0);
}

// ---- identity -----------------------------------------------------------------

KALO_EXPORT uint32_t qo_mpi_sys_get_device_id(uint32_t *device_id) noexcept {
    if (device_id == nullptr) {
        KALO_LOGE_T(KALO_TAG_SYS, "Error 0x%x: Null point \n", QO_ERR_SYS_NULL_PTR);
        return QO_ERR_SYS_NULL_PTR;
    }
    // The thread's own choice wins and needs no earlier QoMpiSysInit. Threads that made no choice
    // fall through to the process-wide id.
    if (thread_device_id != kNoDevice) {
        *device_id = thread_device_id;
        return 0;
    }
    const uint32_t process = process_device_id.load(std::memory_order_relaxed);
    if (process != kNoDevice) {
        *device_id = process;
        return 0;
    }
    KALO_LOGE_T(KALO_TAG_SYS, "Error 0x%x: sys init interface is not called",
                QO_ERR_SYS_SYS_NOT_READY);
    return QO_ERR_SYS_SYS_NOT_READY;
}

KALO_EXPORT uint32_t QoMpiSysGetDeviceId(uint32_t *device_id) noexcept {
    return qo_mpi_sys_get_device_id(device_id);
}

KALO_EXPORT uint32_t QoMpiSysSetDeviceId(uint32_t device_id) noexcept {
    // Stored without a check, so a bad id shows up only when it is used. Passing
    // QO_SYS_INVALID_DEVICE_ID removes the choice, and the thread follows the process id again.
    thread_device_id = device_id;
    return 0;
}

KALO_EXPORT uint32_t qo_mpi_sys_get_phy_device_id(uint32_t *phy_device_id) noexcept {
    // Exported: a null pointer would crash inside the driver library.
    if (phy_device_id == nullptr) {
        KALO_LOGE_T(KALO_TAG_SYS, "Error 0x%x: Null point \n", QO_ERR_SYS_NULL_PTR);
        return QO_ERR_SYS_NULL_PTR;
    }
    uint32_t logical = 0;
    const uint32_t r = qo_mpi_sys_get_device_id(&logical);
    if (r != 0) {
        KALO_LOGE_T(KALO_TAG_SYS, "qo_mpi_sys_get_device_id fail");
        return r;
    }
    KALO_LOGD_T(KALO_TAG_SYS, "logic device id = %u", logical);
    // The driver writes straight into the caller's variable, which may hold an unusable id after a
    // failure. Callers must read it only when the result is 0.
    const int ret = halGetPhyDevIdByLogicDevId(logical, phy_device_id);
    if (ret != 0) {
        KALO_LOGE_T(KALO_TAG_SYS, "Error 0x%x: halGetPhyDevIdByLogicDevId fail, ret = %d",
                    QO_ERR_SYS_INTERNAL, ret);
        return QO_ERR_SYS_INTERNAL;
    }
    // The logical id may come unchecked from QoMpiSysSetDeviceId, so the range is enforced here on
    // the physical id.
    if (*phy_device_id >= QO_SYS_MAX_DEVICE) {
        KALO_LOGE_T(KALO_TAG_SYS, "Error 0x%x: device id = %u is out of range [0, %d)",
                    QO_ERR_SYS_INTERNAL, *phy_device_id, QO_SYS_MAX_DEVICE);
        return QO_ERR_SYS_INTERNAL;
    }
    KALO_LOGD_T(KALO_TAG_SYS, "phy device id = %u", *phy_device_id);
    return 0;
}

KALO_EXPORT uint32_t QO_MPI_SYS_GetPhyDeviceId(uint32_t *phy_device_id) noexcept {
    return qo_mpi_sys_get_phy_device_id(phy_device_id);
}

KALO_EXPORT uint32_t qo_mpi_sys_get_chip_type(uint32_t *out) noexcept {
    if (out == nullptr) {
        KALO_LOGE_T(KALO_TAG_SYS, "Error 0x%x: chip_type is null", QO_ERR_SYS_NULL_PTR);
        return QO_ERR_SYS_NULL_PTR;
    }
    // Read once into a local, so the value tested and the value handed out are the same even if a
    // start runs in parallel.
    const uint32_t chip = chip_type.load(std::memory_order_relaxed);
    if (chip == QO_CHIP_TYPE_UNSET) {
        KALO_LOGE_T(KALO_TAG_SYS, "sys init interface is not called");
        return QO_ERR_SYS_SYS_NOT_READY;
    }
    *out = chip;
    return 0;
}

KALO_EXPORT uint32_t QoMpiSysGetChipType(uint32_t *out) noexcept {
    return qo_mpi_sys_get_chip_type(out);
}

KALO_EXPORT uint32_t qo_mpi_sys_get_tgid() noexcept {
    uint32_t chip = 0;
    const uint32_t r = qo_mpi_sys_get_chip_type(&chip);
    if (r != 0) {
        // Callers put the answer into driver records unchecked, so hand out
        // the driver's process id rather than the failure code.
        KALO_LOGE("get chip type failed, ret = %d\n", static_cast<int32_t>(r));
        return static_cast<uint32_t>(drvDeviceGetBareTgid());
    }
    // On these chips the process id comes from the operating system layer, on others from the
    // driver.
    if (chip == QO_CHIP_TYPE_RUA || chip == QO_CHIP_TYPE_RUA_V2 || chip == QO_CHIP_TYPE_RUA_LITE) {
        return static_cast<uint32_t>(osal_get_pid());
    }
    return static_cast<uint32_t>(drvDeviceGetBareTgid());
}

// ---- versions -------------------------------------------------------------------

KALO_EXPORT int32_t GetVersion() noexcept {
    const uint32_t soc = drval_get_soc_type();
    if (soc == 0xFFFFFFFFu) {
        KALO_LOGE_T(KALO_TAG_SYS, "drv get soc type error.\n");
        return -1;
    }
    // 400 is the default for chips not listed below: 7 gives 300, 12 gives 200, and 9 stays at 400
    // and leaves through the last branch with its own record.
    uint32_t version = 400;
    if (soc == 5 || soc == 7 || soc == 11) {
        version = 300;
    } else if (soc == 2 || soc == 4 || soc == 12) {
        version = 200;
    } else {
        KALO_LOGD_T(KALO_TAG_SYS, "chip_type:%u, return version %u \n", soc, version);
        return static_cast<int32_t>(version);
    }
    KALO_LOGD_T(KALO_TAG_SYS, "version = %u\n", version);
    return static_cast<int32_t>(version);
}

KALO_EXPORT uint32_t QO_MPI_SYS_GetVersion(char *buffer) noexcept {
    if (buffer == nullptr) {
        return QO_ERR_SYS_NULL_PTR;
    }
    // len is the exact length of the text, so the count limit of snprintf_s cuts nothing off. The
    // caller's buffer must hold QO_SYS_VERSION_LEN bytes, since that size is passed on as its
    // capacity.
    const std::size_t len = osal_strnlen(version_text, QO_SYS_VERSION_LEN);
    if (snprintf_s(buffer, QO_SYS_VERSION_LEN, len, "%s", version_text) < 0) {
        KALO_LOGE_T(KALO_TAG_SYS, "query version fail!\n");
        return QO_ERR_SYS_ILLEGAL_PARAM;
    }
    return 0;
}
