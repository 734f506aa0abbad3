// VENC channel layer, frame submission, stream retrieval and parameters.
// Every request goes through venc_request() on the channel's descriptor in
// g_mpi_venc_chn; the channel state lives in the shared manager entries.
#include <fcntl.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "c_sec.h"
#include "osal/kalo_internal.h"
#include "osal/kalo_log.h"
#include "qo_chn_mgr.h"
#include "qo_errcode.h"
#include "qo_osal.h"
#include "qo_sys.h"
#include "qo_venc.h"
#include "sys/chn_mgr.h"
#include "venc/venc_ioctl.h"

// C linkage comes from the declaration in qo_venc.h.
__attribute__((visibility("default"))) venc_chn_ctx g_mpi_venc_chn[QO_VENC_MAX_CHN] = {};

namespace {

constexpr uint32_t kPerDevice = QO_VENC_MAX_CHN_PER_DEVICE;
constexpr uint32_t kChnNum = QO_VENC_MAX_CHN;
constexpr uint32_t kFail = 0xFFFFFFFFu;
constexpr std::size_t kPathLen = 128;
constexpr const char *kNode = "/dev/venc";
constexpr int32_t kNoLimit = -1;
constexpr uint32_t kMarker = 182;  // SEI payload type of a sample-point message
constexpr uint32_t kSeiH264 = 6;
constexpr uint32_t kSeiH265 = 39;
constexpr uint32_t kMaxSampleType = 2;
constexpr uint32_t kGridDim[] = {3, 5, 9};
constexpr uint32_t kSampleNum[] = {9, 25, 81};
constexpr std::size_t kSampleBytes = 3 * 81;

// Guarded by the VENC module mutex.
uint32_t g_mpi_venc_inited = 0;
int32_t g_venc_mod_fd = -1;

// Geometry of a frame as the sample points read it.
struct Geometry {
    uint32_t w;
    uint32_t h;
    uint32_t s;
    uint32_t p;
};

// The last plain submissions of one channel entry, newest last, so that a
// stream samples the frame that produced it whatever was sent since. Guarded
// by the entry mutex.
class SubmitHistory {
  public:
    static constexpr uint32_t kSize = 16;

    void clear() noexcept { n_ = 0; }

    void drop(uint64_t vir_addr) noexcept {
        uint32_t kept = 0;
        for (uint32_t i = 0; i < n_; ++i) {
            if (e_[i].vir_addr != vir_addr) {
                e_[kept++] = e_[i];
            }
        }
        n_ = kept;
    }

    // Replaces any entry of the same frame; the oldest goes when full.
    void push(uint64_t vir_addr, const Geometry &geo) noexcept {
        drop(vir_addr);
        if (n_ == kSize) {
            for (uint32_t i = 1; i < kSize; ++i) {
                e_[i - 1] = e_[i];
            }
            --n_;
        }
        e_[n_++] = Entry{vir_addr, geo};
    }

    // All zero for a frame not remembered.
    Geometry find(uint64_t vir_addr) const noexcept {
        for (uint32_t i = n_; i-- > 0;) {
            if (e_[i].vir_addr == vir_addr) {
                return e_[i].geo;
            }
        }
        return Geometry{};
    }

  private:
    struct Entry {
        uint64_t vir_addr;
        Geometry geo;
    };
    Entry e_[kSize] = {};
    uint32_t n_ = 0;
};

SubmitHistory g_venc_submits[QO_VENC_MAX_CHN];

venc_chn_ctx &ctx(uint32_t g) noexcept {
    return g_mpi_venc_chn[g];
}
chn_mgr_entry *entry_of(uint32_t g) noexcept {
    return get_venc_chn_manager(g);
}
int pid() noexcept {
    return static_cast<int>(qo_mpi_sys_get_tgid());
}
uint32_t normalised(uint32_t r) noexcept {
    return kalo_normalise(QO_ID_VENC, r);
}
unsigned long long us(uint64_t ns) noexcept {
    return static_cast<unsigned long long>(ns / 1000);
}

// Fields that one thread writes while others read them without the entry
// mutex: the descriptor, the channel kind and the remembered frame geometry.
template <class T>
T relaxed(const T &v) noexcept {
    return __atomic_load_n(&v, __ATOMIC_RELAXED);
}
template <class T>
void set_relaxed(T &v, T x) noexcept {
    __atomic_store_n(&v, x, __ATOMIC_RELAXED);
}

bool is_h26x(uint32_t payload_type) noexcept {
    return payload_type == QO_PT_H264 || payload_type == QO_PT_H265;
}

template <class T>
uint64_t addr_of(T *p) noexcept {
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p));
}

// The one path of every /dev/venc request.
uint32_t venc_ioctl(int32_t fd, uint32_t request, uint64_t arg) noexcept {
    return static_cast<uint32_t>(osal_ioctl(fd, request, arg));
}

// A request on channel g, whose descriptor is open.
uint32_t venc_request(uint32_t g, uint32_t request, uint64_t arg) noexcept {
    return venc_ioctl(relaxed(ctx(g).fd), request, arg);
}

// Records of a shared helper carry the name of the operation that runs it,
// as that operation's own records do.
#define VENC_LOGE_AS(fn, fmt, ...) \
    KALO_LOGE(KALO_TAG_VENC ":%s [Line]:%d " fmt, (fn), __LINE__ __VA_OPT__(, ) __VA_ARGS__)

// Answer handling of a channel request made by operation `fn`.
uint32_t venc_handle_answer(uint32_t g, uint32_t answer, const char *fn) noexcept {
    if (answer == QO_ERR_VENC_UNEXIST) {
        VENC_LOGE_AS(fn, "venc chnl:%d has not been created\n", static_cast<int>(g));
    }
    return normalised(answer);
}

void free_entry(uint32_t g) noexcept {
    chn_mgr_set_state(entry_of(g), CHN_STATE_FREE, CHN_MGR_INVALID_KERNEL_ID);
}

uint64_t wall_clock_us() noexcept {
    osal_time_of_day tv{};
    (void)osal_get_time_of_day(&tv, nullptr);
    return static_cast<uint64_t>(tv.sec) * 1000000u + static_cast<uint64_t>(tv.usec);
}

// The created-check record, written from the function that checks.
#define VENC_LOG_UNEXIST(g, user)                                                               \
    KALO_LOGE_T(KALO_TAG_VENC, "Error 0x%x: pid %d, device id %u, user chn id %d is unexist\n", \
                QO_ERR_VENC_UNEXIST, pid(), (g) / kPerDevice, static_cast<int>(user))

#define VENC_LOG_MILLI_SEC(device, user, milli_sec)                                              \
    KALO_LOGE_T(KALO_TAG_VENC,                                                                   \
                "Error 0x%x: device id %u, user chn id %d milli_sec %d should larger than %d\n", \
                QO_ERR_VENC_ILLEGAL_PARAM, (device), static_cast<int>(user), (milli_sec),        \
                kNoLimit)

#define VENC_LOG_MEMCPY() \
    KALO_LOGE_T(KALO_TAG_VENC, "Error 0x%x: memcpy_s failed!\n", QO_ERR_VENC_INTERNAL)

// "/dev/venc" in a zeroed buffer; false when the fill or the formatting
// failed (the buffer then holds no usable path).
bool venc_format_path(char (&path)[kPathLen], uint32_t *code) noexcept {
    if (memset_s(path, kPathLen, 0, kPathLen) != 0) {
        *code = 1;
        return false;
    }
    if (snprintf_s(path, kPathLen, kPathLen - 1, "%s", kNode) < 0) {
        *code = 2;
        return false;
    }
    return true;
}

int32_t qo_mpi_venc_open(const char *path) noexcept {
    char *real = osal_get_real_path(path, nullptr);
    if (real == nullptr) {
        KALO_LOGE_T(KALO_TAG_VENC, "func:%s, get real path fail!\n", __func__);
        return -1;
    }
    const int32_t fd = osal_open(real, O_RDWR, 0);
    if (fd < 0) {
        const int err = errno;
        char text[128] = {};
        KALO_LOGE_T(KALO_TAG_VENC, "open %s fail, error:%s\n", real,
                    strerror_r(err, text, sizeof(text)));
    }
    std::free(real);
    return fd;
}

uint32_t mpi_venc_check_null() noexcept {
    KALO_LOGE_T(KALO_TAG_VENC, "Error 0x%x: NULL pointer detected\n", QO_ERR_VENC_NULL_PTR);
    return QO_ERR_VENC_NULL_PTR;
}

uint32_t mpi_venc_check_chn(uint32_t g) noexcept {
    if (g >= kChnNum) {
        KALO_LOGE_T(KALO_TAG_VENC, "Error 0x%x: chn id %d err,should in [0,%d)\n",
                    QO_ERR_VENC_INVALID_CHN_ID, static_cast<int>(g), static_cast<int>(kChnNum));
        return QO_ERR_VENC_INVALID_CHN_ID;
    }
    return 0;
}

// Turns the caller's channel number into the global one in place.
uint32_t mpi_venc_check_external_chn(uint32_t *chn) noexcept {
    uint32_t device = 0;
    if (QO_MPI_SYS_GetPhyDeviceId(&device) != 0) {
        KALO_LOGE("Error 0x%x: QO_MPI_SYS_GetPhyDeviceId ERROR. \n", QO_ERR_VENC_SYS_NOT_READY);
        return QO_ERR_VENC_SYS_NOT_READY;
    }
    if (*chn >= kPerDevice) {
        KALO_LOGE_T(KALO_TAG_VENC, "Error 0x%x: device:%u chn id %d err,should in [0,%d)\n",
                    QO_ERR_VENC_INVALID_CHN_ID, device, static_cast<int>(*chn),
                    static_cast<int>(kPerDevice));
        return QO_ERR_VENC_INVALID_CHN_ID;
    }
    *chn += device * kPerDevice;
    return mpi_venc_check_chn(*chn);
}

// Entry sequence A: channel, descriptor, then the required pointer when
// `arg` names one.
uint32_t mpi_venc_check_chn_and_open(uint32_t *chn, const void *const *arg) noexcept {
    uint32_t r = mpi_venc_check_external_chn(chn);
    if (r != 0) {
        return r;
    }
    r = mpi_venc_check_open(static_cast<int32_t>(*chn));
    if (r != 0) {
        return r;
    }
    if (arg != nullptr && *arg == nullptr) {
        return mpi_venc_check_null();
    }
    return 0;
}

// Entry sequence B: A, then the channel must be created.
uint32_t mpi_venc_check_comm(uint32_t *chn, const void *const *arg) noexcept {
    const uint32_t user = *chn;
    const uint32_t r = mpi_venc_check_chn_and_open(chn, arg);
    if (r != 0) {
        return r;
    }
    if (qo_mpi_venc_check_chn_is_created(*chn) != 0) {
        VENC_LOG_UNEXIST(*chn, user);
        return QO_ERR_VENC_UNEXIST;
    }
    return 0;
}

// A phys-id read only for a message; 0 when it cannot be read.
uint32_t device_for_message() noexcept {
    uint32_t device = 0;
    return QO_MPI_SYS_GetPhyDeviceId(&device) == 0 ? device : 0;
}

// ---- creation helpers ---------------------------------------------------------

uint32_t venc_create_chn_check_and_modify_input_args(uint32_t g, uint32_t user) noexcept {
    if (qo_mpi_venc_check_chn_is_destory(g) != 0) {
        if (is_need_print_log(QO_ID_VENC, g, 0, static_cast<uint64_t>(pid())) == 1) {
            KALO_LOGE_T(KALO_TAG_VENC,
                        "Error 0x%x: pid %d, device id %u, user chn id %d is exist\n",
                        QO_ERR_VENC_EXIST, pid(), g / kPerDevice, static_cast<int>(user));
        }
        return QO_ERR_VENC_EXIST;
    }
    return 0;
}

// Last step of both creates on reserved entry g whose kernel channel exists.
// On failure the kernel channel is destroyed again and the entry freed.
uint32_t venc_get_buf_info(uint32_t g) noexcept {
    venc_chn_ctx &c = ctx(g);
    venc_buf_info info{};
    uint32_t answer = 0;
    {
        KaloLock lock(&c.mutex);
        answer = venc_request(g, VENC_IOC_GET_BUF_INFO, addr_of(&info));
        if (answer == 0) {
            for (uint32_t i = 0; i < QO_VENC_BUF_NUM; ++i) {
                c.buf_phys_addr[i] = info.phys_addr[i];
                c.buf_user_addr[i] = info.user_addr[i];
                c.buf_size[i] = info.size[i];
            }
            set_relaxed(c.payload_type, info.payload_type);
            set_relaxed(c.is_zero_copy, info.copy_mode == 0 ? 1u : 0u);
            // Frames sent before this creation belong to another channel.
            g_venc_submits[g].clear();
        }
    }
    if (answer != 0) {
        (void)venc_request(g, VENC_IOC_DESTROY_CHN, 0);
        free_entry(g);
        return normalised(answer);
    }
    return 0;
}

// Host mode names the caller's channel; zcl mode picks the first free one.
uint32_t venc_get_chn_id(const qo_venc_ex_param *ex_param, uint32_t *chn) noexcept {
    // Exactly "HOSTMPI" with its terminator; never reads past the field.
    static_assert(sizeof(QO_VENC_HOST_MODE) == sizeof(ex_param->mode));
    if (std::memcmp(ex_param->mode, QO_VENC_HOST_MODE, sizeof(ex_param->mode)) == 0) {
        uint32_t r = mpi_venc_check_external_chn(chn);
        if (r == 0) {
            r = mpi_venc_check_open(static_cast<int32_t>(*chn));
        }
        if (r != 0) {
            return r;
        }
        if (qo_mpi_venc_check_chn_is_destory(*chn) != 0) {
            KALO_LOGE_T(
                KALO_TAG_VENC, "Error 0x%x: pid %d, device id %u, user chn id %d is exist\n",
                QO_ERR_VENC_EXIST, pid(), *chn / kPerDevice, static_cast<int>(*chn % kPerDevice));
            return QO_ERR_VENC_EXIST;
        }
        KALO_LOGD_T(KALO_TAG_VENC, "Venc create channel for host qompi mode");
        return 0;
    }
    uint32_t r = qo_mpi_venc_get_user_unused_chn(chn);
    if (r != 0) {
        return r;
    }
    r = mpi_venc_check_open(static_cast<int32_t>(*chn));
    if (r != 0) {
        free_entry(*chn);
        return r;
    }
    KALO_LOGD_T(KALO_TAG_VENC, "Venc create channel for zcl mode start 1");
    return 0;
}

void venc_create_unused_chn() noexcept {
    KALO_LOGD_T(KALO_TAG_VENC, "pid(%u)\n", static_cast<unsigned>(pid()));
}

// ---- frame submission helpers -----------------------------------------------------

// The default rate-control block of the plain and zero-copy JPEG paths.
void fill_default_rc(venc_send_frame_info &rec) noexcept {
    rec.rc_word2 = 51;
    rec.rc_word4 = 51;
    rec.rc_word5 = 1;
    rec.rc_word7 = 51;
}

void stamp(venc_send_frame_info &rec) noexcept {
    rec.tgid = qo_mpi_sys_get_tgid();
    rec.time_stamp = wall_clock_us();
}

uint32_t zero_copy_of(uint32_t g) noexcept {
    return relaxed(ctx(g).is_zero_copy);
}

uint32_t refuse_zero_copy(uint32_t g, const char *fn) noexcept {
    VENC_LOGE_AS(fn,
                 "Error 0x%x: device:%d chan %d is zero copy chn.The interface is replaced by "
                 "qo_mpi_venc_send_jpege_frame",
                 QO_ERR_VENC_NOT_SUPPORT, static_cast<int>(g / kPerDevice),
                 static_cast<int>(g % kPerDevice));
    return QO_ERR_VENC_NOT_SUPPORT;
}

uint32_t venc_send_frame_ex_check_and_modify_input_args(uint32_t g, uint32_t user,
                                                        int32_t milli_sec) noexcept {
    if (milli_sec < kNoLimit) {
        VENC_LOG_MILLI_SEC(g / kPerDevice, user, milli_sec);
        return QO_ERR_VENC_ILLEGAL_PARAM;
    }
    if (qo_mpi_venc_check_chn_is_created(g) != 0) {
        VENC_LOG_UNEXIST(g, user);
        return QO_ERR_VENC_UNEXIST;
    }
    return 0;
}

uint32_t send_jpege_frame_with_out_buffer_check_and_modify_input_args(uint32_t chn,
                                                                      const void *frame,
                                                                      uint64_t out_addr,
                                                                      int32_t milli_sec) noexcept {
    if (frame == nullptr) {
        return mpi_venc_check_null();
    }
    if (out_addr == 0) {
        KALO_LOGE_T(KALO_TAG_VENC,
                    "Error 0x%x: device id %u, user chn id %d img stream outbuf is null ! \n",
                    QO_ERR_VENC_NULL_PTR, device_for_message(), static_cast<int>(chn));
        return QO_ERR_VENC_NULL_PTR;
    }
    if (milli_sec < kNoLimit) {
        VENC_LOG_MILLI_SEC(device_for_message(), chn, milli_sec);
        return QO_ERR_VENC_ILLEGAL_PARAM;
    }
    return 0;
}

uint32_t init_user_frm(venc_send_frame_info &rec, const uint8_t *frame) noexcept {
    constexpr std::size_t kCopied = 344;
    if (memcpy_s(rec.frame, sizeof(rec.frame), frame, kCopied) != 0) {
        VENC_LOG_MEMCPY();
        return QO_ERR_VENC_INTERNAL;
    }
    const uint32_t tail[2] = {0, 45};
    std::memcpy(rec.frame + kCopied, tail, sizeof(tail));
    fill_default_rc(rec);
    return 0;
}

uint64_t align16(uint32_t v) noexcept {
    return (static_cast<uint64_t>(v) + 15) & ~uint64_t{15};
}

uint32_t u32_of(const uint8_t *frame, std::size_t off) noexcept {
    uint32_t v = 0;
    std::memcpy(&v, frame + off, sizeof(v));
    return v;
}

// Output bytes a frame needs. The aligned sizes reach 2^32 each, so the
// product is taken wider and a need beyond 64 bits reads as the largest one.
uint64_t jpeg_need(const uint8_t *frame) noexcept {
    const uint32_t format = u32_of(frame, offsetof(qo_video_frame_info, pixel_format));
    const unsigned __int128 n = static_cast<unsigned __int128>(
                                    align16(u32_of(frame, offsetof(qo_video_frame_info, width)))) *
                                align16(u32_of(frame, offsetof(qo_video_frame_info, height)));
    const bool yuv420 = format == QO_PIXEL_FORMAT_YUV420SP || format == QO_PIXEL_FORMAT_YVU420SP;
    const unsigned __int128 need = yuv420 ? (3 * n) >> 1 : n * 2;
    return need > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(need);
}

// Shared body of the two zero-copy JPEG calls. `frame` holds at least the
// first 344 bytes of a frame record.
uint32_t send_jpege_frame_with_out_buffer(uint32_t chn, const uint8_t *frame, uint64_t out_addr,
                                          uint32_t out_size, int32_t milli_sec) noexcept {
    uint32_t r = send_jpege_frame_with_out_buffer_check_and_modify_input_args(chn, frame, out_addr,
                                                                              milli_sec);
    if (r != 0) {
        return r;
    }
    r = mpi_venc_check_comm(&chn, nullptr);
    if (r != 0) {
        return r;
    }
    const uint32_t g = chn;
    const int dev = static_cast<int>(g / kPerDevice);
    const int user = static_cast<int>(g % kPerDevice);
    if (zero_copy_of(g) != 1) {
        KALO_LOGE_T(KALO_TAG_VENC,
                    "Error 0x%x: device:%d chan %d is not zero copy chn.The interface is not "
                    "support\n",
                    QO_ERR_VENC_NOT_SUPPORT, dev, user);
        return QO_ERR_VENC_NOT_SUPPORT;
    }
    const uint64_t need = jpeg_need(frame);
    if (out_size == 0 || out_size < need) {
        KALO_LOGE_T(KALO_TAG_VENC,
                    "Error 0x%x: device:%d chan %d, img stream outBufSize:%u too small! At least "
                    "%llu.\n",
                    QO_ERR_VENC_ILLEGAL_PARAM, dev, user, out_size,
                    static_cast<unsigned long long>(need));
        return QO_ERR_VENC_ILLEGAL_PARAM;
    }
    if (out_addr + out_size < out_addr) {
        KALO_LOGE_T(KALO_TAG_VENC,
                    "Error 0x%x: device:%d chan %d, img stream outBufSize too big!, size %u.\n",
                    QO_ERR_VENC_ILLEGAL_PARAM, dev, user, out_size);
        return QO_ERR_VENC_ILLEGAL_PARAM;
    }
    venc_send_frame_info rec{};
    rec.milli_sec = milli_sec;
    r = init_user_frm(rec, frame);
    if (r != 0) {
        return r;
    }
    rec.out_buf_size = out_size;
    rec.out_buf_addr = out_addr;
    stamp(rec);
    return venc_handle_answer(g, venc_request(g, VENC_IOC_SEND_FRAME, addr_of(&rec)), __func__);
}

// ---- stream helpers ------------------------------------------------------------------

// The reads stay inside the frame's s * (h + ceil(h / 2)) bytes: a row, with
// the chroma pair of its last even column, fits in the stride, and the frame
// does not wrap the address space.
bool frame_holds_samples(const Geometry &geo, uint64_t frame) noexcept {
    const uint64_t row = ((uint64_t{geo.w} - 1) & ~uint64_t{1}) + 2;
    const uint64_t rows = uint64_t{geo.h} + (uint64_t{geo.h} + 1) / 2;
    uint64_t extent = 0;
    uint64_t end = 0;
    return row <= geo.s && !__builtin_mul_overflow(rows, uint64_t{geo.s}, &extent) &&
           !__builtin_add_overflow(frame, extent, &end);
}

bool venc_check_sample_point_param(const Geometry &geo, uint32_t type, uint64_t frame) noexcept {
    const uint32_t w = geo.w;
    const uint32_t h = geo.h;
    const uint32_t s = geo.s;
    const uint32_t p = geo.p;
    if (type > kMaxSampleType || w == 0 || h == 0 || s == 0 || frame == 0 ||
        !frame_holds_samples(geo, frame)) {
        KALO_LOGE_T(KALO_TAG_VENC,
                    "width:%u height:%u stride:%u sample_type:%u input_addr:0x%x "
                    "sampling_num:%d\n",
                    w, h, s, type, static_cast<unsigned>(frame),
                    type > kMaxSampleType ? 0 : static_cast<int>(kSampleNum[type]));
        return false;
    }
    if (p != QO_PIXEL_FORMAT_YUV420SP && p != QO_PIXEL_FORMAT_YVU420SP) {
        KALO_LOGE_T(KALO_TAG_VENC, "pixel_format:%d error!\n", static_cast<int>(p));
        return false;
    }
    return true;
}

// Reads the (Y, U, V) sample points of the semi-planar input frame.
void read_samples(const Geometry &geo, uint64_t frame, uint32_t type, uint8_t *samples) noexcept {
    const uint64_t w = geo.w;
    const uint64_t h = geo.h;
    const uint64_t s = geo.s;
    const uint32_t p = geo.p;
    const auto *f = reinterpret_cast<const uint8_t *>(static_cast<uintptr_t>(frame));
    const uint32_t n = kGridDim[type];
    for (uint32_t k = 0; k < n * n; ++k) {
        const uint64_t x = (k % n) * (w - 1) / (n - 1);
        const uint64_t y = (k / n) * (h - 1) / (n - 1);
        const uint64_t xe = x & ~uint64_t{1};
        const uint8_t *chroma = f + h * s + (y / 2) * s + xe;
        samples[3 * k] = f[y * s + x];
        samples[3 * k + 1] = p == QO_PIXEL_FORMAT_YUV420SP ? chroma[0] : chroma[1];
        samples[3 * k + 2] = p == QO_PIXEL_FORMAT_YUV420SP ? chroma[1] : chroma[0];
    }
}

// Writes the samples into one SEI unit of `room` bytes; kUnknownRoom where
// the stream gives no length and the unit's payload size is the one bound.
constexpr uint64_t kUnknownRoom = UINT64_MAX;

void venc_set_sample_point_(uint8_t *nal, const uint8_t *samples, uint32_t data_type,
                            uint32_t sample_type, uint64_t room) noexcept {
    if (sample_type > kMaxSampleType) {
        KALO_LOGE_T(KALO_TAG_VENC, "sampling_type:%d is invalid\n", static_cast<int>(sample_type));
        return;
    }
    if (data_type != kSeiH264 && data_type != kSeiH265) {
        KALO_LOGE_T(KALO_TAG_VENC, "data_type cannot be handled, data_type:%d\n",
                    static_cast<int>(data_type));
        return;
    }
    const std::size_t marker = data_type == kSeiH264 ? 5 : 6;
    const int num = static_cast<int>(kSampleNum[sample_type]);
    const std::size_t n = 3 * std::size_t{kSampleNum[sample_type]};
    if (room < marker + 2 || nal[marker] != kMarker) {
        return;
    }
    const uint32_t payload_size = nal[marker + 1];
    if (payload_size < n) {
        KALO_LOGE_T(KALO_TAG_VENC,
                    "sample point sei payload size:%u too small for sampling_num:%d\n",
                    payload_size, num);
        return;
    }
    if (room < marker + 2 + n) {
        KALO_LOGE_T(KALO_TAG_VENC, "sample point nal len:%u too small for sampling_num:%d\n",
                    static_cast<uint32_t>(room), num);
        return;
    }
    std::memcpy(nal + marker + 2, samples, n);
}

// The unit at base + off, or null when the sum wraps the address space.
uint8_t *nal_at(uint64_t base, uint64_t off) noexcept {
    uint64_t a = 0;
    if (__builtin_add_overflow(base, off, &a)) {
        return nullptr;
    }
    return reinterpret_cast<uint8_t *>(static_cast<uintptr_t>(a));
}

bool is_sei(uint32_t data_type) noexcept {
    return data_type == kSeiH264 || data_type == kSeiH265;
}

void venc_set_sample_point(const qo_venc_stream &stream, const uint8_t *samples,
                           uint32_t type) noexcept {
    auto *packs = reinterpret_cast<const qo_venc_pack *>(static_cast<uintptr_t>(stream.pack));
    if (packs == nullptr) {
        KALO_LOGE_T(KALO_TAG_VENC, "stream->pack is null\n");
        return;
    }
    if (stream.pack_count == 1) {
        const qo_venc_pack &p = packs[0];
        // The record has room for eight entries; more are not looked at.
        uint32_t num = p.pack_info_num;
        if (num > QO_VENC_PACK_INFO_NUM) {
            KALO_LOGE_T(KALO_TAG_VENC, "pack_info_num:%u is larger than %d\n", num,
                        QO_VENC_PACK_INFO_NUM);
            num = QO_VENC_PACK_INFO_NUM;
        }
        for (uint32_t j = 0; j < num; ++j) {
            const qo_venc_pack_info &info = p.pack_info[j];
            if (!is_sei(info.data_type)) {
                continue;
            }
            if (p.data_addr == 0) {
                KALO_LOGE_T(KALO_TAG_VENC, "stream pack addr is null\n");
                return;
            }
            uint8_t *nal = nal_at(p.data_addr, uint64_t{p.data_offset} + info.offset);
            if (nal != nullptr) {
                venc_set_sample_point_(nal, samples, info.data_type, type, info.length);
            }
        }
        return;
    }
    for (uint32_t k = 0; k < stream.pack_count; ++k) {
        const qo_venc_pack &p = packs[k];
        if (!is_sei(p.data_type)) {
            continue;
        }
        if (p.data_addr == 0) {
            KALO_LOGE_T(KALO_TAG_VENC, "stream pack addr is null i:\n");
            return;
        }
        uint8_t *nal = nal_at(p.data_addr, p.data_offset);
        if (nal != nullptr) {
            venc_set_sample_point_(nal, samples, p.data_type, type, kUnknownRoom);
        }
    }
}

// Entry g's mutex held.
void venc_sample_points(uint32_t g, const venc_get_stream_info &rec, const qo_venc_stream &stream,
                        uint8_t *samples) noexcept {
    const Geometry geo = g_venc_submits[g].find(rec.input_addr);
    const uint32_t type = rec.sample_type;
    if (!venc_check_sample_point_param(geo, type, rec.input_addr)) {
        return;
    }
    read_samples(geo, rec.input_addr, type, samples);
    venc_set_sample_point(stream, samples, type);
}

// ---- parameter forwarders ------------------------------------------------------------

enum class Checks { seq_a, seq_b };
enum class Answer { raw, handled };

template <Checks C, Answer A>
uint32_t venc_forward(const char *fn, uint32_t chn, uint32_t request, const void *record) noexcept {
    const void *arg = record;
    const uint32_t r = C == Checks::seq_b ? mpi_venc_check_comm(&chn, &arg)
                                          : mpi_venc_check_chn_and_open(&chn, &arg);
    if (r != 0) {
        return r;
    }
    const uint32_t answer = venc_request(chn, request, addr_of(record));
    return A == Answer::handled ? venc_handle_answer(chn, answer, fn) : answer;
}

constexpr auto fwd_b_raw = venc_forward<Checks::seq_b, Answer::raw>;
constexpr auto fwd_b = venc_forward<Checks::seq_b, Answer::handled>;
constexpr auto fwd_a_raw = venc_forward<Checks::seq_a, Answer::raw>;

uint32_t mpi_venc_check_table_type(uint32_t table_type) noexcept {
    if (table_type != 0) {
        KALO_LOGE_T(KALO_TAG_VENC, "Error 0x%x: table type %u err, only support table type %u\n",
                    QO_ERR_VENC_ILLEGAL_PARAM, table_type, 0u);
        return QO_ERR_VENC_ILLEGAL_PARAM;
    }
    return 0;
}

uint32_t mpi_venc_check_enable(uint32_t enable) noexcept {
    if (enable > 1) {
        KALO_LOGE_T(KALO_TAG_VENC, "Error 0x%x: enable %d err, should in [%u, %u]\n",
                    QO_ERR_VENC_ILLEGAL_PARAM, static_cast<int>(enable), 0u, 1u);
        return QO_ERR_VENC_ILLEGAL_PARAM;
    }
    return 0;
}

// Opens the module-wide descriptor once; the get call also checks the fill
// and the formatting of the path.
uint32_t venc_open_mod_fd(bool check_path, int32_t *fd, const char *fn) noexcept {
    KaloLock lock(get_venc_mutex());
    if (g_venc_mod_fd < 0) {
        char path[kPathLen] = {};
        uint32_t code = 0;
        if (!venc_format_path(path, &code) && check_path) {
            if (code == 1) {
                VENC_LOGE_AS(fn, "Error 0x%x: memset_s failed!\n", QO_ERR_VENC_INTERNAL);
            } else {
                VENC_LOGE_AS(fn, "Error 0x%x: snprintf_s failed!\n", QO_ERR_VENC_INTERNAL);
            }
            return QO_ERR_VENC_INTERNAL;
        }
        g_venc_mod_fd = qo_mpi_venc_open(path);
        if (g_venc_mod_fd < 0) {
            VENC_LOGE_AS(fn, "Error 0x%x: open venc err\n", QO_ERR_VENC_SYS_NOT_READY);
            return QO_ERR_VENC_SYS_NOT_READY;
        }
    }
    *fd = g_venc_mod_fd;
    return 0;
}

uint32_t venc_mod_param(uint32_t request, const void *param, bool is_get, const char *fn) noexcept {
    if (param == nullptr) {
        return mpi_venc_check_null();
    }
    uint32_t logical = 0;
    if (QoMpiSysGetDeviceId(&logical) != 0) {
        VENC_LOGE_AS(fn, "Error 0x%x: GetDeviceId Fail\n", QO_ERR_VENC_INTERNAL);
        return QO_ERR_VENC_INTERNAL;
    }
    int32_t fd = -1;
    const uint32_t r = venc_open_mod_fd(is_get, &fd, fn);
    if (r != 0) {
        return r;
    }
    venc_mod_param_info rec{};
    rec.param = addr_of(param);
    rec.device_id = logical;
    const uint32_t answer = venc_ioctl(fd, request, addr_of(&rec));
    if (is_get && answer != 0) {
        VENC_LOGE_AS(fn, "venc get mod param failed!\n");
    }
    return answer;
}

}  // namespace

// ---- table, descriptors, normaliser ------------------------------------------------------

KALO_EXPORT uint32_t mpi_venc_init() noexcept {
    KaloLock lock(get_venc_mutex());
    if (g_mpi_venc_inited == 1) {
        return 0;
    }
    if (memset_s(g_mpi_venc_chn, sizeof(g_mpi_venc_chn), 0, sizeof(g_mpi_venc_chn)) != 0) {
        KALO_LOGE_T(KALO_TAG_VENC, "Error 0x%x: memset_s failed!\n", QO_ERR_VENC_INTERNAL);
        return QO_ERR_VENC_INTERNAL;
    }
    for (uint32_t i = 0; i < kChnNum; ++i) {
        g_mpi_venc_chn[i].fd = -1;
        if (osal_mutex_init(&g_mpi_venc_chn[i].mutex) != 0) {
            KALO_LOGE_T(KALO_TAG_VENC, "mpi venc init failed in line.\n");
            while (i-- > 0) {
                osal_mutex_destroy(&g_mpi_venc_chn[i].mutex);
            }
            return kFail;
        }
    }
    g_mpi_venc_inited = 1;
    return 0;
}

KALO_EXPORT uint32_t mpi_venc_check_open(int32_t g) noexcept {
    if (mpi_venc_init() != 0) {
        KALO_LOGE_T(KALO_TAG_VENC, "Error 0x%x: sys is not ready.\n", QO_ERR_VENC_SYS_NOT_READY);
        return QO_ERR_VENC_SYS_NOT_READY;
    }
    if (g < 0 || static_cast<uint32_t>(g) >= kChnNum) {
        return QO_ERR_VENC_INVALID_CHN_ID;
    }
    venc_chn_ctx &c = ctx(static_cast<uint32_t>(g));
    int32_t fd = 0;
    {
        KaloLock lock(&c.mutex);
        fd = c.fd;
        if (fd < 0) {
            // A failed fill or formatting leaves an empty path, which no
            // open resolves.
            char path[kPathLen] = {};
            uint32_t code = 0;
            (void)venc_format_path(path, &code);
            fd = qo_mpi_venc_open(path);
            set_relaxed(c.fd, fd);
        }
    }
    if (fd < 0) {
        KALO_LOGE_T(KALO_TAG_VENC, "Error 0x%x: func:%s, chn %d open err!\n",
                    QO_ERR_VENC_SYS_NOT_READY, "mpi_venc_check_open", static_cast<int>(g));
        return QO_ERR_VENC_SYS_NOT_READY;
    }
    return 0;
}

KALO_EXPORT uint32_t mpi_venc_check_close(uint32_t g) noexcept {
    (void)g;
    return 0;
}

// Also answers the normalised value (0 for a null pointer).
KALO_EXPORT uint32_t check_venc_return_value_and_update(uint32_t *result) noexcept {
    if (result == nullptr) {
        return 0;
    }
    *result = normalised(*result);
    return *result;
}

// ---- manager entries ---------------------------------------------------------------------

KALO_EXPORT uint32_t qo_mpi_venc_check_chn_is_destory(uint32_t g) noexcept {
    if (g >= kChnNum) {
        return kFail;
    }
    return chn_mgr_reserve(entry_of(g)) ? 0 : kFail;
}

KALO_EXPORT uint32_t qo_mpi_venc_check_chn_is_created(uint32_t g) noexcept {
    if (g >= kChnNum || !chn_mgr_get_created(entry_of(g), nullptr)) {
        return QO_ERR_VENC_UNEXIST;
    }
    return 0;
}

KALO_EXPORT uint32_t qo_mpi_venc_set_chn_state_and_kernel_chn_id(uint32_t g, uint32_t state,
                                                                 uint32_t kernel_chn_id) noexcept {
    if (g >= kChnNum) {
        return kFail;
    }
    chn_mgr_set_state(entry_of(g), state, kernel_chn_id);
    return 0;
}

KALO_EXPORT uint32_t qo_mpi_venc_get_user_unused_chn(uint32_t *g) noexcept {
    if (g == nullptr) {
        return mpi_venc_check_null();
    }
    uint32_t device = 0;
    if (QO_MPI_SYS_GetPhyDeviceId(&device) != 0) {
        KALO_LOGE_T(KALO_TAG_VENC, "Error 0x%x: pid %d, venc get device id failed\n",
                    QO_ERR_VENC_SYS_NOT_READY, pid());
        return QO_ERR_VENC_SYS_NOT_READY;
    }
    if (device >= QO_VENC_MAX_DEVICE) {
        KALO_LOGE_T(KALO_TAG_VENC, "Error 0x%x: pid %d, device id[%u] is illegal\n",
                    QO_ERR_VENC_ILLEGAL_PARAM, pid(), device);
        return QO_ERR_VENC_ILLEGAL_PARAM;
    }
    uint32_t index = 0;
    if (!chn_mgr_pick_free(entry_of(0), device * kPerDevice, kPerDevice, &index)) {
        KALO_LOGE_T(KALO_TAG_VENC, "Error 0x%x: pid %d, venc chnl is full.\n", QO_ERR_VENC_NOT_PERM,
                    pid());
        return QO_ERR_VENC_NOT_PERM;
    }
    *g = index;
    return 0;
}

KALO_EXPORT uint32_t qo_mpi_venc_create_unused_chn(uint32_t device, uint32_t g,
                                                   uint32_t *kernel_chn_id,
                                                   venc_create_chn_info *record) noexcept {
    if (kernel_chn_id == nullptr || record == nullptr) {
        return mpi_venc_check_null();
    }
    uint32_t r = mpi_venc_check_open(static_cast<int32_t>(g));
    if (r != 0) {
        return r;
    }
    uint32_t logical = 0;
    if (QoMpiSysGetDeviceId(&logical) != 0) {
        KALO_LOGE_T(KALO_TAG_VENC, "Error 0x%x: GetDeviceId Fail\n", QO_ERR_VENC_INTERNAL);
        return QO_ERR_VENC_INTERNAL;
    }
    record->device_id = logical;
    record->kernel_chn_id = g;
    record->chn = g & 0xFFu;
    uint32_t answer = venc_request(g, VENC_IOC_CREATE_CHN, addr_of(record));
    // Taken: every id of the device in turn, g itself included.
    const uint32_t first = device * kPerDevice;
    for (uint32_t i = 0; answer == QO_ERR_VENC_EXIST && i < kPerDevice; ++i) {
        record->kernel_chn_id = first + i;
        answer = venc_request(g, VENC_IOC_CREATE_CHN, addr_of(record));
    }
    if (answer == 0) {
        *kernel_chn_id = record->kernel_chn_id;
        return 0;
    }
    if (answer != QO_ERR_VENC_EXIST) {
        if (is_need_print_log(QO_ID_VENC, g, 1, 0) == 1) {
            KALO_LOGE_T(KALO_TAG_VENC, "create chnl failed!\n");
        }
        return normalised(answer);
    }
    if (is_need_print_log(QO_ID_VENC, g, 3, 0) == 1) {
        KALO_LOGE_T(KALO_TAG_VENC, "Error 0x%x: venc chnl is full", QO_ERR_VENC_NOT_PERM);
    }
    return QO_ERR_VENC_NOT_PERM;
}

// ---- channels ------------------------------------------------------------------------------

KALO_EXPORT uint32_t qo_mpi_venc_create_chn_(uint32_t chn, const qo_venc_chn_attr *attr) noexcept {
    const uint64_t t0 = osal_asm_get_clock();
    const uint32_t user = chn;
    const void *arg = attr;
    uint32_t r = mpi_venc_check_chn_and_open(&chn, &arg);
    if (r != 0) {
        return r;
    }
    const uint32_t g = chn;
    const uint32_t device = g / kPerDevice;
    r = venc_create_chn_check_and_modify_input_args(g, user);
    if (r != 0) {
        return r;
    }
    venc_create_chn_info record{};
    record.attr = addr_of(attr);
    uint32_t kernel_chn_id = CHN_MGR_INVALID_KERNEL_ID;
    r = qo_mpi_venc_create_unused_chn(device, g, &kernel_chn_id, &record);
    if (r != 0) {
        r = normalised(r);
        if (is_need_print_log(QO_ID_VENC, g, 2, static_cast<uint64_t>(pid())) == 1) {
            KALO_LOGE_T(KALO_TAG_VENC,
                        "Error 0x%x: pid %d, device id %u, user chn id %d, venc create chn fail", r,
                        pid(), device, static_cast<int>(user));
        }
        free_entry(g);
        return r;
    }
    r = venc_get_buf_info(g);
    if (r != 0) {
        return r;
    }
    chn_mgr_set_state(entry_of(g), CHN_STATE_CREATED, kernel_chn_id);
    const uint64_t t1 = osal_asm_get_clock();
    KALO_LOGI(
        "pid %d, device id %u, user chn id %d, kernel chn id %d, create success, "
        "create_start %llu, create_end %llu\n",
        pid(), device, static_cast<int>(user), static_cast<int>(kernel_chn_id), us(t0), us(t1));
    return 0;
}

KALO_EXPORT uint32_t qo_mpi_venc_create_chn_ex_(const qo_venc_chn_attr *attr,
                                                const qo_venc_ex_param *ex_param,
                                                uint32_t *chn) noexcept {
    // The mode text is read, so a missing parameter is refused like the
    // other two pointers.
    if (chn == nullptr || attr == nullptr || ex_param == nullptr) {
        return mpi_venc_check_null();
    }
    uint32_t device = 0;
    if (QO_MPI_SYS_GetPhyDeviceId(&device) != 0) {
        KALO_LOGE_T(KALO_TAG_VENC, "Error 0x%x: QO_MPI_SYS_GetPhyDeviceId ERROR. \n",
                    QO_ERR_VENC_SYS_NOT_READY);
        return QO_ERR_VENC_SYS_NOT_READY;
    }
    uint32_t r = venc_get_chn_id(ex_param, chn);
    if (r != 0) {
        KALO_LOGE("get chn id error, error code %#x \n", r);
        return r;
    }
    const uint32_t g = *chn;
    venc_create_unused_chn();
    venc_create_chn_info record{};
    record.attr = addr_of(attr);
    record.ex_param = addr_of(ex_param);
    record.tgid = qo_mpi_sys_get_tgid();
    uint32_t kernel_chn_id = CHN_MGR_INVALID_KERNEL_ID;
    r = qo_mpi_venc_create_unused_chn(device, g, &kernel_chn_id, &record);
    if (r != 0) {
        r = normalised(r);
        KALO_LOGE("Error 0x%x: pid %d, device id %u, venc create chn ex fail", r, pid(), device);
        free_entry(g);
        KALO_LOGE("venc create unused chn error, error code %#x \n", r);
        return r;
    }
    KALO_LOGD_T(KALO_TAG_VENC, "get buffer addr\n");
    r = venc_get_buf_info(g);
    if (r != 0) {
        return r;
    }
    chn_mgr_set_state(entry_of(g), CHN_STATE_CREATED, kernel_chn_id);
    KALO_LOGI_T(KALO_TAG_VENC, "Venc create channel for ex mode end");
    KALO_LOGI("pid %d, device id %u, user chn id %d, kernel chn id %d, create success\n", pid(),
              device, static_cast<int>(g % kPerDevice), static_cast<int>(kernel_chn_id));
    return 0;
}

KALO_EXPORT uint32_t qo_mpi_venc_destroy_chn_(uint32_t chn) noexcept {
    const uint64_t t0 = osal_asm_get_clock();
    const uint32_t user = chn;
    uint32_t r = mpi_venc_check_chn_and_open(&chn, nullptr);
    if (r != 0) {
        return r;
    }
    const uint32_t g = chn;
    if (qo_mpi_venc_check_chn_is_created(g) != 0) {
        VENC_LOG_UNEXIST(g, user);
        return QO_ERR_VENC_UNEXIST;
    }
    r = venc_handle_answer(g, venc_request(g, VENC_IOC_DESTROY_CHN, 0), __func__);
    // "Does not exist" frees the entry as a success does: the driver has no
    // such channel any more.
    if (r != 0 && r != QO_ERR_VENC_UNEXIST) {
        return r;
    }
    {
        venc_chn_ctx &c = ctx(g);
        KaloLock lock(&c.mutex);
        for (uint32_t i = 0; i < QO_VENC_BUF_NUM; ++i) {
            c.buf_phys_addr[i] = 0;
            c.buf_size[i] = 0;
        }
    }
    free_entry(g);
    if (r != 0) {
        return r;
    }
    (void)mpi_venc_check_close(g);
    const uint64_t t1 = osal_asm_get_clock();
    KALO_LOGI(
        "pid %d, device id %u, user chn id %d, destroy success, destroy_start %llu, "
        "destroy_end %llu",
        pid(), g / kPerDevice, static_cast<int>(user), us(t0), us(t1));
    return 0;
}

KALO_EXPORT uint32_t qo_mpi_venc_start_recv_frame_(uint32_t chn,
                                                   const qo_venc_recv_param *param) noexcept {
    const uint64_t t0 = osal_asm_get_clock();
    const uint32_t user = chn;
    const void *arg = param;
    uint32_t r = mpi_venc_check_comm(&chn, &arg);
    if (r != 0) {
        return r;
    }
    r = venc_handle_answer(chn, venc_request(chn, VENC_IOC_START_RECV_FRAME, addr_of(param)),
                           __func__);
    const uint64_t t1 = osal_asm_get_clock();
    KALO_LOGI("chn id %d, start_recv_frame_start %llu, start_recv_frame_end %llu\n",
              static_cast<int>(user), us(t0), us(t1));
    return r;
}

KALO_EXPORT uint32_t qo_mpi_venc_stop_recv_frame_(uint32_t chn) noexcept {
    const uint64_t t0 = osal_asm_get_clock();
    const uint32_t user = chn;
    uint32_t r = mpi_venc_check_comm(&chn, nullptr);
    if (r != 0) {
        return r;
    }
    r = venc_handle_answer(chn, venc_request(chn, VENC_IOC_STOP_RECV_FRAME, 0), __func__);
    const uint64_t t1 = osal_asm_get_clock();
    KALO_LOGI("chn id %d, stop_recv_frame_start %llu, stop_recv_frame_end %llu\n",
              static_cast<int>(user), us(t0), us(t1));
    return r;
}

KALO_EXPORT uint32_t qo_mpi_venc_query_status_(uint32_t chn, qo_venc_chn_status *status) noexcept {
    const uint32_t user = chn;
    const void *arg = status;
    uint32_t r = mpi_venc_check_comm(&chn, &arg);
    if (r != 0) {
        return r;
    }
    const uint32_t g = chn;
    venc_status_info info{};
    const uint32_t answer = venc_request(g, VENC_IOC_QUERY_STATUS, addr_of(&info));
    if (answer != 0) {
        r = venc_handle_answer(g, answer, __func__);
        KALO_LOGE_T(KALO_TAG_VENC, "device id %u, user chn id %d venc query status failed!\n",
                    g / kPerDevice, static_cast<int>(user));
        return r;
    }
    if (memcpy_s(status->status_words, sizeof(status->status_words), info.status_words,
                 sizeof(info.status_words)) != 0 ||
        memcpy_s(status->status_block, sizeof(status->status_block), info.status_block,
                 sizeof(info.status_block)) != 0) {
        VENC_LOG_MEMCPY();
        return QO_ERR_VENC_INTERNAL;
    }
    status->psnr_den = info.psnr_den;
    status->psnr_num = info.psnr_num;
    status->psnr = 0.0;
    if (info.psnr_num != 0) {
        status->psnr = cal_psnr(relaxed(ctx(g).payload_type), info.psnr_num, info.psnr_den);
    }
    return 0;
}

// A descriptor and a result code share the return value.
KALO_EXPORT uint32_t qo_mpi_venc_get_fd_(uint32_t chn) noexcept {
    const uint32_t user = chn;
    const uint32_t r = mpi_venc_check_chn_and_open(&chn, nullptr);
    if (r != 0) {
        return r;
    }
    if (qo_mpi_venc_check_chn_is_created(chn) != 0) {
        VENC_LOG_UNEXIST(chn, user);
        return QO_ERR_VENC_UNEXIST;
    }
    return static_cast<uint32_t>(relaxed(ctx(chn).fd));
}

KALO_EXPORT uint32_t qo_mpi_venc_close_fd_(uint32_t chn) noexcept {
    (void)chn;
    KALO_LOGI_T(KALO_TAG_VENC, "qo_mpi_venc_close_fd is unsupport\n");
    return 0;
}

// ---- frame submission ------------------------------------------------------------------------

KALO_EXPORT uint32_t qo_mpi_venc_send_frame_(uint32_t chn, const qo_video_frame_info *frame,
                                             int32_t milli_sec) noexcept {
    const uint32_t user = chn;
    const void *arg = frame;
    uint32_t r = mpi_venc_check_chn_and_open(&chn, &arg);
    if (r != 0) {
        return r;
    }
    const uint32_t g = chn;
    if (milli_sec < kNoLimit) {
        VENC_LOG_MILLI_SEC(g / kPerDevice, user, milli_sec);
        return QO_ERR_VENC_ILLEGAL_PARAM;
    }
    if (qo_mpi_venc_check_chn_is_created(g) != 0) {
        VENC_LOG_UNEXIST(g, user);
        return QO_ERR_VENC_UNEXIST;
    }
    if (zero_copy_of(g) == 1) {
        return refuse_zero_copy(g, __func__);
    }
    venc_send_frame_info rec{};
    rec.milli_sec = milli_sec;
    if (memcpy_s(rec.frame, sizeof(rec.frame), frame, sizeof(*frame)) != 0) {
        VENC_LOG_MEMCPY();
        return QO_ERR_VENC_INTERNAL;
    }
    fill_default_rc(rec);
    stamp(rec);
    KALO_LOGD_T(KALO_TAG_VENC, "input vaddr:%pK\n",
                reinterpret_cast<void *>(static_cast<uintptr_t>(frame->vir_addr)));
    {
        venc_chn_ctx &c = ctx(g);
        KaloLock lock(&c.mutex);
        const Geometry geo{frame->width, frame->height, frame->plane_stride[0],
                           frame->pixel_format};
        g_venc_submits[g].push(frame->vir_addr, geo);
        set_relaxed(c.frame_width, geo.w);
        set_relaxed(c.frame_height, geo.h);
        set_relaxed(c.frame_stride, geo.s);
        set_relaxed(c.frame_pixel_format, geo.p);
    }
    return venc_handle_answer(g, venc_request(g, VENC_IOC_SEND_FRAME, addr_of(&rec)), __func__);
}

KALO_EXPORT uint32_t qo_mpi_venc_send_frame_ex_(uint32_t chn, const qo_venc_user_frame_info *frame,
                                                int32_t milli_sec) noexcept {
    const uint32_t user = chn;
    const void *arg = frame;
    uint32_t r = mpi_venc_check_chn_and_open(&chn, &arg);
    if (r != 0) {
        return r;
    }
    const uint32_t g = chn;
    r = venc_send_frame_ex_check_and_modify_input_args(g, user, milli_sec);
    if (r != 0) {
        return r;
    }
    if (zero_copy_of(g) == 1) {
        return refuse_zero_copy(g, __func__);
    }
    if (frame->skip_weight != 0 || frame->user_roi_map != 0) {
        KALO_LOGE_T(KALO_TAG_VENC,
                    "Error 0x%x: device:%d chan %d. Params skip_weight / user_roi_map is not "
                    "support",
                    QO_ERR_VENC_NOT_SUPPORT, static_cast<int>(g / kPerDevice),
                    static_cast<int>(g % kPerDevice));
        return QO_ERR_VENC_NOT_SUPPORT;
    }
    venc_send_frame_info rec{};
    rec.milli_sec = milli_sec;
    if (memcpy_s(rec.frame, sizeof(rec.frame), &frame->frame, sizeof(frame->frame)) != 0) {
        VENC_LOG_MEMCPY();
        return QO_ERR_VENC_INTERNAL;
    }
    rec.rc_word2 = 51;
    rec.rc_word4 = 51;
    rec.rc_word5 = frame->user_word2;
    rec.rc_word6 = frame->user_word0;
    rec.rc_value0 = frame->user_value0;
    rec.rc_word7 = frame->user_word1;
    rec.rc_value1 = frame->user_value1;
    stamp(rec);
    KALO_LOGD_T(KALO_TAG_VENC, "input vaddr:%pK\n",
                reinterpret_cast<void *>(static_cast<uintptr_t>(frame->frame.vir_addr)));
    {
        // Its streams must not sample with the geometry of an earlier plain
        // frame in the same memory.
        KaloLock lock(&ctx(g).mutex);
        g_venc_submits[g].drop(frame->frame.vir_addr);
    }
    return venc_handle_answer(g, venc_request(g, VENC_IOC_SEND_FRAME_EX, addr_of(&rec)), __func__);
}

KALO_EXPORT uint32_t qo_mpi_venc_send_jpege_frame_(uint32_t chn,
                                                   const qo_venc_jpege_frame_info *frame,
                                                   int32_t milli_sec) noexcept {
    if (frame == nullptr) {
        return mpi_venc_check_null();
    }
    return send_jpege_frame_with_out_buffer(chn, frame->frame, frame->out_buf_addr,
                                            frame->out_buf_size, milli_sec);
}

KALO_EXPORT uint32_t qo_mpi_venc_send_jpege_frame_v2_(uint32_t chn,
                                                      const qo_video_frame_info *frame,
                                                      qo_img_stream *stream,
                                                      int32_t milli_sec) noexcept {
    if (frame == nullptr || stream == nullptr) {
        return mpi_venc_check_null();
    }
    return send_jpege_frame_with_out_buffer(chn, reinterpret_cast<const uint8_t *>(frame),
                                            stream->addr, stream->len, milli_sec);
}

// ---- stream retrieval ------------------------------------------------------------------------

KALO_EXPORT double cal_psnr(uint32_t payload_type, uint32_t psnr_num, uint32_t psnr_den) noexcept {
    constexpr double kNone = 99.9;
    if (psnr_den == 0 || !is_h26x(payload_type)) {
        return kNone;
    }
    const uint64_t f = payload_type == QO_PT_H264 ? 192 : 3540;
    const uint64_t q = (uint64_t{psnr_num} * 65025u * f + 64) >> 7;
    const double x = static_cast<double>(q) / static_cast<double>(psnr_den);
    if (x <= 0.0) {
        return kNone;
    }
    return 10.0 * std::log10(x);
}

KALO_EXPORT uint64_t venc_phy2_virt(int32_t g, uint64_t addr) noexcept {
    if (g < 0 || static_cast<uint32_t>(g) >= kChnNum) {
        return 0;
    }
    const venc_chn_ctx &c = ctx(static_cast<uint32_t>(g));
    for (uint32_t i = 0; i < QO_VENC_BUF_NUM; ++i) {
        const uint64_t p = c.buf_phys_addr[i];
        // Written as a difference so that a buffer near the top of the
        // address space cannot wrap the bound.
        if (addr >= p && addr - p < 2 * c.buf_size[i]) {
            return c.buf_user_addr[i] + (addr - p);
        }
    }
    return 0;
}

KALO_EXPORT uint32_t qo_mpi_venc_get_stream_(uint32_t chn, qo_venc_stream *stream,
                                             int32_t milli_sec) noexcept {
    uint8_t samples[kSampleBytes] = {};
    const uint32_t user = chn;
    const void *arg = stream;
    uint32_t r = mpi_venc_check_comm(&chn, &arg);
    if (r != 0) {
        return r;
    }
    const uint32_t g = chn;
    if (stream->pack == 0) {
        return mpi_venc_check_null();
    }
    if (milli_sec < kNoLimit) {
        VENC_LOG_MILLI_SEC(g / kPerDevice, user, milli_sec);
        return QO_ERR_VENC_ILLEGAL_PARAM;
    }
    venc_get_stream_info rec{};
    rec.milli_sec = milli_sec;
    if (memcpy_s(&rec.stream, sizeof(rec.stream), stream, sizeof(*stream)) != 0) {
        VENC_LOG_MEMCPY();
        return QO_ERR_VENC_INTERNAL;
    }
    const uint32_t answer = venc_request(g, VENC_IOC_GET_STREAM, addr_of(&rec));
    if (answer != 0) {
        return venc_handle_answer(g, answer, __func__);
    }
    venc_chn_ctx &c = ctx(g);
    KaloLock lock(&c.mutex);
    const uint32_t payload_type = relaxed(c.payload_type);
    if (is_h26x(payload_type) && rec.stream.psnr_num != 0) {
        rec.stream.psnr = cal_psnr(payload_type, rec.stream.psnr_num, rec.stream.psnr_den);
    }
    auto *packs = reinterpret_cast<qo_venc_pack *>(static_cast<uintptr_t>(rec.stream.pack));
    for (uint32_t k = 0; packs != nullptr && k < rec.stream.pack_count; ++k) {
        packs[k].data_addr = packs[k].drv_addr;
        packs[k].drv_addr = rec.input_addr;
    }
    if (memcpy_s(stream, sizeof(*stream), &rec.stream, sizeof(rec.stream)) != 0) {
        VENC_LOG_MEMCPY();
        return QO_ERR_VENC_INTERNAL;
    }
    if (rec.sample_enable == 1 && is_h26x(payload_type)) {
        venc_sample_points(g, rec, *stream, samples);
    }
    return 0;
}

KALO_EXPORT uint32_t qo_mpi_venc_release_stream_(uint32_t chn, qo_venc_stream *stream) noexcept {
    const void *arg = stream;
    uint32_t r = mpi_venc_check_comm(&chn, &arg);
    if (r != 0) {
        return r;
    }
    const uint32_t g = chn;
    if (stream->pack == 0) {
        return mpi_venc_check_null();
    }
    // Each pack's drv_addr is kept so that a refused release leaves the
    // caller's record as it was, ready for a retry.
    constexpr uint32_t kOnStack = 16;
    uint64_t on_stack[kOnStack];
    uint64_t *saved = on_stack;
    const uint32_t count = stream->pack_count;
    if (count > kOnStack) {
        saved =
            static_cast<uint64_t *>(kalo_alloc(sizeof(uint64_t) * std::size_t{count}, __func__));
        if (saved == nullptr) {
            KALO_LOGE_T(KALO_TAG_VENC, "Error 0x%x: malloc failed!\n", QO_ERR_VENC_INTERNAL);
            return QO_ERR_VENC_INTERNAL;
        }
    }
    uint32_t answer = 0;
    {
        KaloLock lock(&ctx(g).mutex);
        const bool zero_copy = zero_copy_of(g) == 1;
        auto *packs = reinterpret_cast<qo_venc_pack *>(static_cast<uintptr_t>(stream->pack));
        for (uint32_t k = 0; k < count; ++k) {
            saved[k] = packs[k].drv_addr;
            const uint64_t data = packs[k].data_addr;
            packs[k].drv_addr = data;
            if (!zero_copy) {
                packs[k].data_addr = venc_phy2_virt(static_cast<int32_t>(g), data);
            }
        }
        answer = venc_request(g, VENC_IOC_RELEASE_STREAM, addr_of(stream));
        for (uint32_t k = 0; answer != 0 && k < count; ++k) {
            packs[k].data_addr = packs[k].drv_addr;
            packs[k].drv_addr = saved[k];
        }
    }
    if (saved != on_stack) {
        kalo_free(saved);
    }
    return venc_handle_answer(g, answer, __func__);
}

// ---- parameters and controls -------------------------------------------------------------------

KALO_EXPORT uint32_t qo_mpi_venc_request_idr_(uint32_t chn, uint32_t value) noexcept {
    uint32_t r = mpi_venc_check_comm(&chn, nullptr);
    if (r != 0) {
        return r;
    }
    return venc_handle_answer(chn, venc_request(chn, VENC_IOC_REQUEST_IDR, addr_of(&value)),
                              __func__);
}

KALO_EXPORT uint32_t qo_mpi_venc_set_rc_param_(uint32_t chn, const qo_venc_rc_param *p) noexcept {
    return fwd_b_raw(__func__, chn, VENC_IOC_SET_RC_PARAM, p);
}
KALO_EXPORT uint32_t qo_mpi_venc_get_rc_param_(uint32_t chn, qo_venc_rc_param *p) noexcept {
    return fwd_b_raw(__func__, chn, VENC_IOC_GET_RC_PARAM, p);
}
KALO_EXPORT uint32_t qo_mpi_venc_set_jpeg_param_(uint32_t chn,
                                                 const qo_venc_jpeg_param *p) noexcept {
    return fwd_b(__func__, chn, VENC_IOC_SET_JPEG_PARAM, p);
}
KALO_EXPORT uint32_t qo_mpi_venc_get_jpeg_param_(uint32_t chn, qo_venc_jpeg_param *p) noexcept {
    return fwd_b(__func__, chn, VENC_IOC_GET_JPEG_PARAM, p);
}
KALO_EXPORT uint32_t
qo_mpi_venc_set_jpeg_huffman_param_(uint32_t chn, const qo_venc_jpeg_huffman_param *p) noexcept {
    return fwd_b(__func__, chn, VENC_IOC_SET_JPEG_HUFFMAN, p);
}
KALO_EXPORT uint32_t qo_mpi_venc_get_jpeg_huffman_param_(uint32_t chn,
                                                         qo_venc_jpeg_huffman_param *p) noexcept {
    return fwd_b(__func__, chn, VENC_IOC_GET_JPEG_HUFFMAN, p);
}
KALO_EXPORT uint32_t qo_mpi_venc_set_chn_param_(uint32_t chn, const qo_venc_chn_param *p) noexcept {
    return fwd_b(__func__, chn, VENC_IOC_SET_CHN_PARAM, p);
}
KALO_EXPORT uint32_t qo_mpi_venc_get_chn_param_(uint32_t chn, qo_venc_chn_param *p) noexcept {
    return fwd_b(__func__, chn, VENC_IOC_GET_CHN_PARAM, p);
}
KALO_EXPORT uint32_t qo_mpi_venc_set_roi_attr_(uint32_t chn, const qo_venc_roi_attr *a) noexcept {
    return fwd_b(__func__, chn, VENC_IOC_SET_ROI_ATTR, a);
}

KALO_EXPORT uint32_t qo_mpi_venc_get_roi_attr_(uint32_t chn, uint32_t index,
                                               qo_venc_roi_attr *attr) noexcept {
    const void *arg = attr;
    uint32_t r = mpi_venc_check_comm(&chn, &arg);
    if (r != 0) {
        return r;
    }
    attr->index = index;
    return venc_handle_answer(chn, venc_request(chn, VENC_IOC_GET_ROI_ATTR, addr_of(attr)),
                              __func__);
}

KALO_EXPORT uint32_t qo_mpi_venc_set_ref_param_(uint32_t chn, const qo_venc_ref_param *p) noexcept {
    return fwd_a_raw(__func__, chn, VENC_IOC_SET_REF_PARAM, p);
}
KALO_EXPORT uint32_t qo_mpi_venc_get_ref_param_(uint32_t chn, qo_venc_ref_param *p) noexcept {
    return fwd_a_raw(__func__, chn, VENC_IOC_GET_REF_PARAM, p);
}
KALO_EXPORT uint32_t qo_mpi_venc_set_h264_vui_(uint32_t chn, const qo_venc_h264_vui *v) noexcept {
    return fwd_a_raw(__func__, chn, VENC_IOC_SET_H264_VUI, v);
}
KALO_EXPORT uint32_t qo_mpi_venc_get_h264_vui_(uint32_t chn, qo_venc_h264_vui *v) noexcept {
    return fwd_a_raw(__func__, chn, VENC_IOC_GET_H264_VUI, v);
}
KALO_EXPORT uint32_t qo_mpi_venc_set_h265_vui_(uint32_t chn, const qo_venc_h265_vui *v) noexcept {
    return fwd_a_raw(__func__, chn, VENC_IOC_SET_H265_VUI, v);
}
KALO_EXPORT uint32_t qo_mpi_venc_get_h265_vui_(uint32_t chn, qo_venc_h265_vui *v) noexcept {
    return fwd_a_raw(__func__, chn, VENC_IOC_GET_H265_VUI, v);
}
KALO_EXPORT uint32_t qo_mpi_venc_set_cu_pred_(uint32_t chn, const qo_venc_cu_pred *p) noexcept {
    return fwd_a_raw(__func__, chn, VENC_IOC_SET_CU_PRED, p);
}
KALO_EXPORT uint32_t qo_mpi_venc_get_cu_pred_(uint32_t chn, qo_venc_cu_pred *p) noexcept {
    return fwd_a_raw(__func__, chn, VENC_IOC_GET_CU_PRED, p);
}
KALO_EXPORT uint32_t qo_mpi_venc_set_intra_refresh_(uint32_t chn,
                                                    const qo_venc_intra_refresh *p) noexcept {
    return fwd_a_raw(__func__, chn, VENC_IOC_SET_INTRA_REFRESH, p);
}
KALO_EXPORT uint32_t qo_mpi_venc_get_intra_refresh_(uint32_t chn,
                                                    qo_venc_intra_refresh *p) noexcept {
    return fwd_a_raw(__func__, chn, VENC_IOC_GET_INTRA_REFRESH, p);
}
KALO_EXPORT uint32_t qo_mpi_venc_set_search_window_(uint32_t chn,
                                                    const qo_venc_search_window *p) noexcept {
    return fwd_a_raw(__func__, chn, VENC_IOC_SET_SEARCH_WINDOW, p);
}
KALO_EXPORT uint32_t qo_mpi_venc_get_search_window_(uint32_t chn,
                                                    qo_venc_search_window *p) noexcept {
    return fwd_a_raw(__func__, chn, VENC_IOC_GET_SEARCH_WINDOW, p);
}
KALO_EXPORT uint32_t qo_mpi_venc_set_chn_attr_(uint32_t chn, const qo_venc_chn_attr *a) noexcept {
    return fwd_a_raw(__func__, chn, VENC_IOC_SET_CHN_ATTR, a);
}
KALO_EXPORT uint32_t qo_mpi_venc_get_chn_attr_(uint32_t chn, qo_venc_chn_attr *a) noexcept {
    return fwd_a_raw(__func__, chn, VENC_IOC_GET_CHN_ATTR, a);
}
KALO_EXPORT uint32_t qo_mpi_venc_set_slice_split_(uint32_t chn,
                                                  const qo_venc_slice_split *p) noexcept {
    return fwd_a_raw(__func__, chn, VENC_IOC_SET_SLICE_SPLIT, p);
}
KALO_EXPORT uint32_t qo_mpi_venc_get_slice_split_(uint32_t chn, qo_venc_slice_split *p) noexcept {
    return fwd_a_raw(__func__, chn, VENC_IOC_GET_SLICE_SPLIT, p);
}
KALO_EXPORT uint32_t qo_mpi_venc_set_stream_copy_(uint32_t chn,
                                                  const qo_venc_stream_copy *p) noexcept {
    return fwd_a_raw(__func__, chn, VENC_IOC_SET_STREAM_COPY, p);
}
KALO_EXPORT uint32_t qo_mpi_venc_get_stream_copy_(uint32_t chn, qo_venc_stream_copy *p) noexcept {
    return fwd_a_raw(__func__, chn, VENC_IOC_GET_STREAM_COPY, p);
}
KALO_EXPORT uint32_t qo_mpi_venc_get_scene_mode_(uint32_t chn, uint32_t *mode) noexcept {
    return fwd_a_raw(__func__, chn, VENC_IOC_GET_SCENE_MODE, mode);
}

KALO_EXPORT uint32_t qo_mpi_venc_set_scene_mode_(uint32_t chn, uint32_t mode) noexcept {
    const uint32_t user = chn;
    const uint32_t r = mpi_venc_check_chn_and_open(&chn, nullptr);
    if (r != 0) {
        return r;
    }
    if (qo_mpi_venc_check_chn_is_created(chn) != 0) {
        VENC_LOG_UNEXIST(chn, user);
        return QO_ERR_VENC_UNEXIST;
    }
    return venc_request(chn, VENC_IOC_SET_SCENE_MODE, addr_of(&mode));
}

KALO_EXPORT uint32_t qo_mpi_venc_set_jpeg_compact_param_(uint32_t chn, uint32_t table_type,
                                                         uint32_t enable) noexcept {
    const uint32_t user = chn;
    uint32_t r = mpi_venc_check_chn_and_open(&chn, nullptr);
    if (r == 0) {
        r = mpi_venc_check_table_type(table_type);
    }
    if (r == 0) {
        r = mpi_venc_check_enable(enable);
    }
    if (r != 0) {
        return r;
    }
    if (qo_mpi_venc_check_chn_is_created(chn) != 0) {
        VENC_LOG_UNEXIST(chn, user);
        return QO_ERR_VENC_UNEXIST;
    }
    venc_jpeg_compact_info rec{};
    rec.enable = enable;
    return venc_handle_answer(chn, venc_request(chn, VENC_IOC_SET_JPEG_COMPACT, addr_of(&rec)),
                              __func__);
}

KALO_EXPORT uint32_t qo_mpi_venc_set_mod_param_(const void *param) noexcept {
    return venc_mod_param(VENC_IOC_SET_MOD_PARAM, param, false, __func__);
}

KALO_EXPORT uint32_t qo_mpi_venc_get_mod_param_(void *param) noexcept {
    return venc_mod_param(VENC_IOC_GET_MOD_PARAM, param, true, __func__);
}
