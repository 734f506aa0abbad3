// Requests of the system module that bind module channels in the driver,
// dump the driver's state, and set or read the CSC matrix of a VPC or VDEC
// channel.
#include "sys/mpi_sys_csc.h"

#include <cmath>
#include <cstdint>

#include "c_sec.h"
#include "osal/kalo_internal.h"
#include "osal/kalo_log.h"
#include "qo_bind.h"
#include "qo_chn_mgr.h"
#include "qo_errcode.h"
#include "qo_sys.h"
#include "qo_sys_csc.h"
#include "sys/sys_internal.h"

KALO_EXPORT const uint64_t csc_multiplication_coefficient = 16777216;

// Records written from a shared body carry the name of the entry point that
// runs it, as the entry point's own records do.
#define CSC_LOGE(fn, fmt, ...) \
    KALO_LOGE(KALO_TAG_SYS ":%s [Line]:%d " fmt, (fn), __LINE__ __VA_OPT__(, ) __VA_ARGS__)

namespace {

constexpr uint32_t kMaxUserChn = 255;
constexpr uint32_t kBuiltinKinds = 6;
constexpr int64_t kFixedMask = 0xFFFFFFFFFFll;
constexpr std::size_t kRowBytes = 12 * sizeof(double);

// Built-in conversions, per kind: matrix row by row, then the offsets.
constexpr double kYuvToRgb[kBuiltinKinds][12] = {
    {1, 0, 1.4020, 1, -0.3440, -0.7140, 1, 1.7720, 0, 0, 128, 128},
    {1.16438, 0, 1.59603, 1.16438, -0.39176, -0.81297, 1.16438, 2.01723, 0, 16, 128, 128},
    {1, 0, 1.5748, 1, -0.18732, -0.46812, 1, 1.8556, 0, 0, 128, 128},
    {1.16438, 0, 1.79274, 1.16438, -0.21325, -0.53291, 1.16438, 2.1124, 0, 16, 128, 128},
    {1, 0, 1.4746, 1, -0.16455, -0.57135, 1, 1.8814, 0, 0, 128, 128},
    {1.16438, 0, 1.67867, 1.16438, -0.18733, -0.65042, 1.16438, 2.14177, 0, 16, 128, 128},
};
constexpr double kRgbToYuv[kBuiltinKinds][12] = {
    {0.2990, 0.5870, 0.1140, -0.1690, -0.3310, 0.5, 0.5, -0.4190, -0.0810, -0.5, 127.5, 127.5},
    {0.25679, 0.51564, 0.10014, -0.14491, -0.29099, 0.43922, 0.42941, -0.36779, -0.07143, 16, 128,
     128},
    {0.2126, 0.7152, 0.0722, -0.11457, -0.38543, 0.5, 0.5, -0.45415, -0.04585, 0, 128, 128},
    {0.18259, 0.62825, 0.06342, -0.0984, -0.33857, 0.43922, 0.42941, -0.39894, -0.04027, 16, 128,
     128},
    {0.2627, 0.6780, 0.0593, -0.13963, -0.36037, 0.5, 0.5, -0.45979, -0.04021, 0, 128, 128},
    {0.22561, 0.59558, 0.05209, -0.11992, -0.31656, 0.43922, 0.42941, -0.40389, -0.03533, 16, 128,
     128},
};

uint64_t addr_of(const void *p) noexcept {
    return reinterpret_cast<uintptr_t>(p);
}

uint32_t sys_request(uint64_t request, const void *record) noexcept {
    return static_cast<uint32_t>(osal_ioctl(sys_get_fd(), request, addr_of(record)));
}

// ---- bind ---------------------------------------------------------------------

uint32_t copy_endpoint(qo_mpp_chn *to, const qo_mpp_chn *from, const char *what,
                       const char *fn) noexcept {
    if (memcpy_s(to, sizeof(*to), from, sizeof(*from)) != 0) {
        CSC_LOGE(fn, "memcpy_s %s to bind_arg.%s failed!\n", what, what);
        return QO_ERR_SYS_INTERNAL;
    }
    return 0;
}

// The body of QoMpiSysBind and QoMpiSysUnBind.
uint32_t bind_request(qo_mpp_chn *src_chn, qo_mpp_chn *dest_chn, bool unbind,
                      const char *fn) noexcept {
    if (src_chn == nullptr || dest_chn == nullptr) {
        CSC_LOGE(fn, "Error 0x%x: Null point \n", QO_ERR_SYS_NULL_PTR);
        return QO_ERR_SYS_NULL_PTR;
    }
    bind_arg arg{};
    uint32_t r = 0;
    if (unbind) {
        r = copy_endpoint(&arg.dest_chn, dest_chn, "dest_chn", fn);
        r = r != 0 ? r : copy_endpoint(&arg.src_chn, src_chn, "src_chn", fn);
    } else {
        r = copy_endpoint(&arg.src_chn, src_chn, "src_chn", fn);
        r = r != 0 ? r : copy_endpoint(&arg.dest_chn, dest_chn, "dest_chn", fn);
    }
    if (r != 0) {
        return r;
    }
    // Fields the driver ignores go to it as zero.
    if (arg.src_chn.mod_id == QO_ID_VDEC) {
        arg.src_chn.dev_id = 0;
    }
    if (arg.src_chn.mod_id == QO_ID_VO) {
        arg.src_chn.chn_id = 0;
    }
    if (arg.dest_chn.mod_id == QO_ID_VENC) {
        arg.dest_chn.chn_id = 0;
    }
    r = sys_check_open();
    if (r != 0) {
        return r;
    }
    if (qo_mpi_sys_transform_chn(&arg.src_chn, &arg.dest_chn) != 0) {
        CSC_LOGE(fn, "qo_mpi_sys_transform_chn failed!\n");
        return QO_ERR_SYS_INTERNAL;
    }
    r = mpi_sys_check_bind_scope(&arg.src_chn, &arg.dest_chn);
    if (r != 0) {
        return r;
    }
    if (arg.src_chn.mod_id == QO_ID_ADEC) {
        return unbind ? mpi_sys_unbind(&arg.src_chn, &arg.dest_chn)
                      : mpi_sys_bind(&arg.src_chn, &arg.dest_chn);
    }
    return sys_request(unbind ? SYS_IOC_UNBIND : SYS_IOC_BIND, &arg);
}

uint32_t qo_mpi_sys_bind(qo_mpp_chn *src_chn, qo_mpp_chn *dest_chn) noexcept {
    return bind_request(src_chn, dest_chn, false, __func__);
}

uint32_t qo_mpi_sys_unbind(qo_mpp_chn *src_chn, qo_mpp_chn *dest_chn) noexcept {
    return bind_request(src_chn, dest_chn, true, __func__);
}

uint32_t qo_mpi_sys_dump_info(uint32_t selector) noexcept {
    const uint32_t r = sys_check_open();
    if (r != 0) {
        return r;
    }
    return sys_request(SYS_IOC_DUMP_INFO, &selector);
}

// ---- CSC ----------------------------------------------------------------------

// q(x) = floor(x * 2^24 + 0.5) in 40-bit two's complement. False when the
// value has no 64-bit integer form (not finite, or too large).
bool to_fixed(double x, int64_t *out) noexcept {
    const double v = std::floor(x * 16777216.0 + 0.5);
    if (!(v >= -9223372036854775808.0 && v < 9223372036854775808.0)) {
        return false;
    }
    *out = static_cast<int64_t>(v) & kFixedMask;
    return true;
}

// -q(x), negated without overflow.
bool to_fixed_negated(double x, int64_t *out) noexcept {
    int64_t q = 0;
    if (!to_fixed(x, &q)) {
        return false;
    }
    *out =
        static_cast<int64_t>((0u - static_cast<uint64_t>(q)) & static_cast<uint64_t>(kFixedMask));
    return true;
}

// What of a user matrix has no fixed-point form: one coefficient, or the bias
// of one row, which is computed from the row and coefficients 9 to 11.
struct CscOutOfRange {
    int index = 0;
    bool bias = false;
};

// The coefficients of a user matrix in the driver's fixed point. The bias of
// row r is minus the row times the input offsets.
bool fill_user_matrix(sys_csc_matrix_arg *rec, const double *c, CscOutOfRange *bad) noexcept {
    for (int i = 0; i < 9; ++i) {
        if (!to_fixed(c[i], &rec->yuv2rgb_matrix[i])) {
            *bad = {i, false};
            return false;
        }
    }
    for (int r = 0; r < 3; ++r) {
        const double s =
            std::fma(c[3 * r + 2], c[11], std::fma(c[3 * r], c[9], c[3 * r + 1] * c[10]));
        if (!to_fixed_negated(s, &rec->yuv2rgb_bias[r])) {
            *bad = {r, true};
            return false;
        }
    }
    for (int i = 0; i < 9; ++i) {
        if (!to_fixed(c[12 + i], &rec->rgb2yuv_matrix[i])) {
            *bad = {12 + i, false};
            return false;
        }
    }
    for (int i = 0; i < 3; ++i) {
        if (!to_fixed(c[21 + i], &rec->rgb2yuv_offset[i])) {
            *bad = {21 + i, false};
            return false;
        }
    }
    return true;
}

void log_out_of_range(const CscOutOfRange &bad, const char *fn) noexcept {
    if (bad.bias) {
        CSC_LOGE(fn,
                 "Error 0x%x: user csc yuv2rgb bias[%d] (coefficient[%d..%d] times "
                 "coefficient[9..11]) is out of range!\n",
                 QO_ERR_SYS_ILLEGAL_PARAM, bad.index, 3 * bad.index, 3 * bad.index + 2);
    } else {
        CSC_LOGE(fn, "Error 0x%x: user csc coefficient[%d] is out of range!\n",
                 QO_ERR_SYS_ILLEGAL_PARAM, bad.index);
    }
}

bool valid_kind(uint32_t kind) noexcept {
    return kind < kBuiltinKinds || kind == CSC_MATRIX_USER;
}

// Module and channel range, shared by the set and the read.
uint32_t check_csc_target(uint32_t mod_id, uint32_t chn, const char *fn) noexcept {
    if (mod_id != QO_ID_VPC && mod_id != QO_ID_VDEC) {
        CSC_LOGE(fn, "Error 0x%x: mode only support QO_ID_VPC or QO_ID_VDEC!\n",
                 QO_ERR_SYS_ILLEGAL_PARAM);
        return QO_ERR_SYS_ILLEGAL_PARAM;
    }
    if (chn > kMaxUserChn) {
        const uint32_t r =
            mod_id == QO_ID_VPC ? QO_ERR_VPC_INVALID_CHN_ID : QO_ERR_VDEC_INVALID_CHN_ID;
        CSC_LOGE(fn, "Error 0x%x: chn[%d] is invalid, it should be in [0, 255]!\n", r,
                 static_cast<int32_t>(chn));
        return r;
    }
    return 0;
}

// Device, descriptor and kernel channel of a checked target.
uint32_t csc_kernel_chn(uint32_t mod_id, uint32_t chn, uint32_t *kernel_chn,
                        const char *fn) noexcept {
    uint32_t phys = 0;
    uint32_t r = qo_mpi_sys_get_phy_device_id(&phys);
    if (r != 0) {
        CSC_LOGE(fn, "sys get device_id fail");
        return r;
    }
    r = sys_check_open();
    if (r != 0) {
        return r;
    }
    return qo_mpi_sys_get_kernel_chn_id(mod_id, phys, chn, kernel_chn);
}

uint32_t qo_mpi_sys_set_chn_csc_matrix(uint32_t mod_id, uint32_t chn, uint32_t kind,
                                       const double *user) noexcept {
    const char *fn = __func__;
    uint32_t r = check_csc_target(mod_id, chn, fn);
    if (r != 0) {
        return r;
    }
    if (!valid_kind(kind)) {
        CSC_LOGE(fn,
                 "Error 0x%x: csc matrix only support BT601_WIDE,BT601_NARROW,BT709_WIDE,"
                 "BT709_NARROW,BT2020_WIDE,BT2020_NARROW or user, now csc matrix is %d\n",
                 QO_ERR_SYS_ILLEGAL_PARAM, static_cast<int32_t>(kind));
        return QO_ERR_SYS_ILLEGAL_PARAM;
    }
    if (kind == CSC_MATRIX_USER && user == nullptr) {
        CSC_LOGE(fn,
                 "Error 0x%x: when use user csc matrix, user_csc_coefficient should not be "
                 "null!\n",
                 QO_ERR_SYS_NULL_PTR);
        return QO_ERR_SYS_NULL_PTR;
    }
    uint32_t kernel_chn = 0;
    r = csc_kernel_chn(mod_id, chn, &kernel_chn, fn);
    if (r != 0) {
        return r;
    }
    sys_csc_matrix_arg rec{};
    rec.mod = mod_id;
    rec.kernel_chn = kernel_chn;
    rec.kind = kind;
    if (kind == CSC_MATRIX_USER) {
        CscOutOfRange bad;
        // A value without an integer form would make the conversion
        // undefined; such a matrix never reaches the driver.
        if (!fill_user_matrix(&rec, user, &bad)) {
            log_out_of_range(bad, fn);
            return QO_ERR_SYS_ILLEGAL_PARAM;
        }
        if (memcpy_s(rec.raw, sizeof(rec.raw), user, sizeof(rec.raw)) != 0) {
            CSC_LOGE(fn, "Error 0x%x: memcpy_s user_csc_coefficient failed!\n",
                     QO_ERR_SYS_INTERNAL);
            return QO_ERR_SYS_INTERNAL;
        }
    }
    return sys_request(SYS_IOC_SET_CSC_MATRIX, &rec);
}

uint32_t copy_builtin(uint32_t kind, double *out, const char *fn) noexcept {
    if (memcpy_s(out, kRowBytes, kYuvToRgb[kind], kRowBytes) != 0) {
        CSC_LOGE(fn, "Error 0x%x: memcpy_s yuvToRgbCoefficient to user failed!\n",
                 QO_ERR_SYS_INTERNAL);
        return QO_ERR_SYS_INTERNAL;
    }
    if (memcpy_s(out + 12, kRowBytes, kRgbToYuv[kind], kRowBytes) != 0) {
        CSC_LOGE(fn, "Error 0x%x: memcpy_s rgbToYuvCoefficient to user failed!\n",
                 QO_ERR_SYS_INTERNAL);
        return QO_ERR_SYS_INTERNAL;
    }
    return 0;
}

uint32_t qo_mpi_sys_get_chn_csc_matrix(uint32_t mod_id, uint32_t chn, uint32_t *kind_out,
                                       double *coefficient) noexcept {
    const char *fn = __func__;
    uint32_t r = check_csc_target(mod_id, chn, fn);
    if (r != 0) {
        return r;
    }
    if (kind_out == nullptr) {
        CSC_LOGE(fn, "Error 0x%x: csc_matrix should not be null!\n", QO_ERR_SYS_NULL_PTR);
        return QO_ERR_SYS_NULL_PTR;
    }
    if (coefficient == nullptr) {
        CSC_LOGE(fn, "Error 0x%x: csc_coefficient should not be null!\n", QO_ERR_SYS_NULL_PTR);
        return QO_ERR_SYS_NULL_PTR;
    }
    uint32_t kernel_chn = 0;
    r = csc_kernel_chn(mod_id, chn, &kernel_chn, fn);
    if (r != 0) {
        return r;
    }
    sys_csc_matrix_arg rec{};
    rec.mod = mod_id;
    rec.kernel_chn = kernel_chn;
    r = sys_request(SYS_IOC_GET_CSC_MATRIX, &rec);
    if (r != 0) {
        CSC_LOGE(fn, "Error 0x%x: get csc matrix fail!\n", r);
        return r;
    }
    // The built-in tables have six rows: a kind the library does not know
    // has no coefficients to hand out.
    if (!valid_kind(rec.kind)) {
        CSC_LOGE(fn, "Error 0x%x: driver answered unknown csc matrix %u!\n",
                 QO_ERR_SYS_ILLEGAL_PARAM, rec.kind);
        return QO_ERR_SYS_ILLEGAL_PARAM;
    }
    *kind_out = rec.kind;
    if (rec.kind == CSC_MATRIX_USER) {
        if (memcpy_s(coefficient, sizeof(rec.raw), rec.raw, sizeof(rec.raw)) != 0) {
            CSC_LOGE(fn, "Error 0x%x: memcpy_s csc coefficient to user failed!\n",
                     QO_ERR_SYS_INTERNAL);
            return QO_ERR_SYS_INTERNAL;
        }
        return 0;
    }
    return copy_builtin(rec.kind, coefficient, fn);
}

}  // namespace

uint32_t mpi_sys_check_bind_scope(qo_mpp_chn *src, qo_mpp_chn *dest) noexcept {
    const uint32_t s = src->mod_id;
    const uint32_t d = dest->mod_id;
    if (s == QO_ID_VI && d == QO_ID_VPSS) {
        if (dest->dev_id >= 256 && dest->dev_id < 268) {
            return 0;
        }
        KALO_LOGE_T(KALO_TAG_SYS,
                    "vi bind vpss, vpss group should in [%d, %d), input vpss group:%d", 256, 268,
                    static_cast<int32_t>(dest->dev_id));
        return QO_ERR_SYS_ILLEGAL_PARAM;
    }
    if (s == QO_ID_VDEC && d == QO_ID_VPSS) {
        if (dest->dev_id < 256) {
            return 0;
        }
        KALO_LOGE_T(KALO_TAG_SYS,
                    "vdec bind vpss, vpss group should in [%d, %d), input vpss group:%d", 0, 256,
                    static_cast<int32_t>(dest->dev_id));
        return QO_ERR_SYS_ILLEGAL_PARAM;
    }
    if (s == QO_ID_VPSS && d == QO_ID_VO) {
        if (src->dev_id < 256) {
            return 0;
        }
        KALO_LOGE_T(KALO_TAG_SYS,
                    "vpss bind vo, vpss group should in [%d, %d), input vpss group:%d", 0, 256,
                    static_cast<int32_t>(src->dev_id));
        return QO_ERR_SYS_ILLEGAL_PARAM;
    }
    if ((s == QO_ID_ADEC && d == QO_ID_AO) || (s == QO_ID_AI && d == QO_ID_AENC)) {
        return 0;
    }
    KALO_LOGE_T(KALO_TAG_SYS,
                "support bind list:[vi(%d)->vpss(%d)][vdec(%d)->vpss(%d)][vpss(%d)->vo(%d)]"
                "[adec(%d)->ao(%d)][ai(%d)->aenc(%d)],input src mod:%d, dst mod:%d",
                QO_ID_VI, QO_ID_VPSS, QO_ID_VDEC, QO_ID_VPSS, QO_ID_VPSS, QO_ID_VO, QO_ID_ADEC,
                QO_ID_AO, QO_ID_AI, QO_ID_AENC, static_cast<int32_t>(s), static_cast<int32_t>(d));
    return QO_ERR_SYS_ILLEGAL_PARAM;
}

KALO_EXPORT uint32_t QoMpiSysBind(qo_mpp_chn *src_chn, qo_mpp_chn *dest_chn) noexcept {
    return qo_mpi_sys_bind(src_chn, dest_chn);
}

KALO_EXPORT uint32_t QoMpiSysUnBind(qo_mpp_chn *src_chn, qo_mpp_chn *dest_chn) noexcept {
    return qo_mpi_sys_unbind(src_chn, dest_chn);
}

KALO_EXPORT uint32_t QoMpiSysDumpInfo(uint32_t selector) noexcept {
    return qo_mpi_sys_dump_info(selector);
}

KALO_EXPORT uint32_t QoMpiSysSetChnCscMatrix(uint32_t mod_id, uint32_t chn, uint32_t csc_matrix,
                                             const double *user_csc_coefficient) noexcept {
    return qo_mpi_sys_set_chn_csc_matrix(mod_id, chn, csc_matrix, user_csc_coefficient);
}

KALO_EXPORT uint32_t QoMpiSysGetChnCscMatrix(uint32_t mod_id, uint32_t chn, uint32_t *csc_matrix,
                                             double *csc_coefficient) noexcept {
    return qo_mpi_sys_get_chn_csc_matrix(mod_id, chn, csc_matrix, csc_coefficient);
}
