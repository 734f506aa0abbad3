// VDEC frame retrieval: the get-frame request and the user-side work the
// driver may ask for (software decode, rotation of a hardware-decoded
// picture, copy and release of an inner-buffer picture), and frame release.
#include <algorithm>

#include "c_sec.h"
#include "osal/kalo_internal.h"
#include "osal/kalo_log.h"
#include "qo_jpegd.h"
#include "qo_vdec_jpeg.h"
#include "vdec/vdec_internal.h"

using namespace kalo::vdec;

namespace {

constexpr bool rotation_due(uint32_t o) noexcept { return o >= 2 && o <= 8; }

// Frees the chip-process buffer the driver set aside for a rotation.
uint32_t mpi_vdec_free_kernel_addr(const Call &c, const vdec_ext_image_info &ext) noexcept {
    if (!rotation_due(ext.orientation)) {
        return 0;
    }
    if (ext.chip_vir_addr != 0 && ext.chip_phy_addr != 0 && ext.before_rotate_size != 0) {
        vdec_ext_image_info rec{};
        rec.chip_vir_addr = ext.chip_vir_addr;
        rec.chip_phy_addr = ext.chip_phy_addr;
        rec.before_rotate_size = ext.before_rotate_size;
        return request(c, VDEC_IOC_FREE_CHIP_BUF, &rec);
    }
    KALO_LOGW("device %d chn %d, phy_addr=0x%llx, vir_addr=0x%llx, size=%d,no need to free addr in kernel.",
              static_cast<int>(c.g / QO_VDEC_MAX_CHN), static_cast<int>(c.g % QO_VDEC_MAX_CHN),
              static_cast<unsigned long long>(ext.chip_phy_addr), static_cast<unsigned long long>(ext.chip_vir_addr),
              static_cast<int>(ext.before_rotate_size));
    return 0;
}

// A grey source rotated into semi-planar 4:2:0 gets a neutral chroma plane.
void fill_grey_chroma(const qo_video_frame_info &frame, const rotate_img_info &rot) noexcept {
    const uint64_t luma = static_cast<uint64_t>(frame.plane_stride[0]) * frame.height_stride;
    const uint64_t chroma = luma / 2;
    // The plane is placed by frame fields the rotation did not use; it must
    // stay inside the buffer the rotation was given.
    if (rotation_due(rot.orientation) && luma + chroma > rot.rotate_size) {
        KALO_LOGE("YUV400 to 420 fill skipped: %llu bytes exceed the output buffer of %u bytes.",
                  static_cast<unsigned long long>(luma + chroma), rot.rotate_size);
        return;
    }
    auto *plane = reinterpret_cast<uint8_t *>(static_cast<uintptr_t>(frame.vir_addr + luma));
    const int ret = memset_s(plane, chroma, 0x80, chroma);
    if (ret != 0) {
        KALO_LOGE(" YUV400 to 420 memset_s cPlanerSpace fail. ret:%d", ret);
    }
}

// User-side work of a frame whose ext record says work is pending; answers
// the status of the chip-buffer free, or 0 when none was due.
uint32_t user_work(const Call &c, const vdec_get_frame_info &req, qo_video_frame_info &frame,
                   const qo_vdec_stream &stream, vdec_ext_image_info &ext, bool &done) noexcept {
    done = false;
    rotate_img_info rot{};
    rot.orientation = 1;
    config_rotate_data(&req, &rot, &frame);
    switch (frame.user_work_flag) {
    case QO_VDEC_USER_WORK_SOFT_DECODE: {
        ext.chn_mode = ctx_create_mode(c.g);
        const uint32_t r = VdecSoftDecodeJpeg(&frame, &stream, &ext);
        if (r == 0) {
            frame.user_work_flag = QO_VDEC_USER_WORK_ROTATE;
            ctx_add_soft_decoded(c.g);
        } else if (r == QO_ERR_VDEC_NO_BUF) {
            frame.user_work_flag = QO_VDEC_USER_WORK_BUF_TOO_SMALL;
        }
        break;
    }
    case QO_VDEC_USER_WORK_ROTATE:
        if (JpegdSoftRotateImage(&rot) == 0) {
            if (ext.raw_format == QO_JPEG_RAW_FORMAT_YUV400 &&
                (frame.pixel_format == QO_PIXEL_FORMAT_YUV420SP || frame.pixel_format == QO_PIXEL_FORMAT_YVU420SP)) {
                fill_grey_chroma(frame, rot);
            }
        } else {
            // The picture never reached the caller's buffer.
            frame.user_work_flag = QO_VDEC_USER_WORK_SOFT_DECODE;
        }
        break;
    default:
        return 0;
    }
    done = true;
    return mpi_vdec_free_kernel_addr(c, ext);
}

uint32_t release_inner_image(const Call &c, qo_video_frame_info &frame, const qo_vdec_stream &stream) noexcept {
    uint32_t status = 0;
    frame.user_work_flag = QO_VDEC_USER_WORK_ROTATE;
    if (stream.copy_inner_image == 1) {
        const uint32_t r = qo_mpi_vdec_copy_frame_to_outbuf(&frame);
        if (r != 0) {
            status = QO_ERR_VDEC_INTERNAL;
            KALO_LOGE("copy frame fail, ret:%x\n", r);
        }
        frame.plane_stride[1] = frame.plane_stride[0];
        frame.plane_stride[2] = frame.plane_stride[0];
    }
    qo_video_frame_info copy{};
    const int cr = memcpy_s(&copy, sizeof(copy), &frame, sizeof(frame));
    if (cr != 0) {
        status = QO_ERR_VDEC_INTERNAL;
        KALO_LOGE("memcpy fail. ret:%d\n", cr);
    }
    // What the driver writes back into the copy is of no use to the caller.
    const uint32_t raw = ioctl_raw(c.g, VDEC_IOC_RELEASE_INNER_IMAGE, &copy);
    if (raw != 0) {
        status = QO_ERR_VDEC_INTERNAL;
        KALO_LOGE("Error 0x%x: release inner image fail, ret:0x%x\n", QO_ERR_VDEC_INTERNAL, raw);
    }
    frame.inner_addr = 0;
    return status;
}

uint32_t get_frame(uint32_t chn, qo_video_frame_info *frame, qo_vdec_stream *stream, int32_t milli_sec) noexcept {
    Call c;
    const uint32_t r = begin(chn, c, UnexistTail::Plain, frame, stream);
    if (r != 0) {
        return r;
    }
    vdec_ext_image_info ext{};
    ext.done = 1;
    vdec_get_frame_info req{};
    req.milli_sec = milli_sec;
    req.frame = reinterpret_cast<uint64_t>(frame);
    req.stream = reinterpret_cast<uint64_t>(stream);
    req.ext = reinterpret_cast<uint64_t>(&ext);
    const uint32_t raw = ioctl_raw(c.g, VDEC_IOC_GET_FRAME, &req);
    if (raw == kVdecNoFrame) {
        return raw;
    }
    if (raw != 0) {
        return answer(c, raw);
    }
    if (ext.done == 0) {
        bool worked = false;
        const uint32_t freed = user_work(c, req, *frame, *stream, ext, worked);
        // The free's answer was handled (logged, normalised) by its request.
        if (worked && freed != 0) {
            return freed;
        }
    }
    if (frame->user_work_flag == QO_VDEC_USER_WORK_INNER_IMAGE) {
        return release_inner_image(c, *frame, *stream);
    }
    return 0;
}

// One device copy; false (with its record) when it fails.
bool sdma(uint64_t dst, uint64_t dst_max, uint64_t src, uint64_t count) noexcept {
    const int32_t ret = kalo_hal_sdma_copy(dst, dst_max, src, count);
    if (ret != 0) {
        KALO_LOGE("Error 0x%x: sdma copy fail. ret:%d\n", QO_ERR_VDEC_INTERNAL, ret);
        return false;
    }
    return true;
}

// Copies a semi-planar 4:2:0 picture out of the inner buffer (pitch Q, R luma
// rows, chroma after them) into the caller's buffer (pitch P, H rows). Only
// the rows both sides hold are copied, so neither side is overrun.
bool copy_inner(const qo_video_frame_info &frame) noexcept {
    const uint64_t p = frame.plane_stride[0];
    const uint64_t q = frame.plane_stride[1];
    const uint64_t r = frame.plane_stride[2];
    const uint64_t h = frame.height_stride;
    const uint64_t src = frame.inner_addr;
    const uint64_t dst = frame.vir_addr;
    const uint64_t rows = std::min(h, r);
    if (p == q && r == h) {
        const uint64_t n = p * r * 3 / 2;
        return sdma(dst, n, src, n);
    }
    if (p == q) {
        const uint64_t luma = p * rows;
        return sdma(dst, luma, src, luma) && sdma(dst + p * h, luma / 2, src + q * r, luma / 2);
    }
    const uint64_t n = std::min(p, q);
    for (uint64_t i = 0; i < rows; ++i) {
        if (!sdma(dst + i * p, n, src + i * q, n)) {
            return false;
        }
    }
    for (uint64_t j = 0; j < rows / 2; ++j) {
        if (!sdma(dst + p * h + j * p, n, src + q * r + j * q, n)) {
            return false;
        }
    }
    return true;
}

}  // namespace

KALO_EXPORT uint32_t qo_mpi_vdec_copy_frame_to_outbuf(qo_video_frame_info *frame) noexcept {
    if (frame == nullptr) {
        return null_ptr();
    }
    return copy_inner(*frame) ? 0u : QO_ERR_VDEC_INTERNAL;
}

KALO_EXPORT uint32_t qo_mpi_vdec_get_frame(uint32_t chn, qo_video_frame_info *frame, qo_vdec_stream *stream,
                                           int32_t milli_sec) noexcept {
    return get_frame(chn, frame, stream, milli_sec);
}

KALO_EXPORT uint32_t QoMpiVdecGetFrame(uint32_t chn, qo_video_frame_info *frame, qo_vdec_stream *stream,
                                       int32_t milli_sec) noexcept {
    return qo_mpi_vdec_get_frame(chn, frame, stream, milli_sec);
}

KALO_EXPORT uint32_t qo_mpi_vdec_release_frame(uint32_t chn, const qo_video_frame_info *frame) noexcept {
    Call c;
    const uint32_t r = begin(chn, c, UnexistTail::Plain, frame);
    return r != 0 ? r : request(c, VDEC_IOC_RELEASE_FRAME, const_cast<qo_video_frame_info *>(frame));
}

KALO_EXPORT uint32_t QoMpiVdecReleaseFrame(uint32_t chn, const qo_video_frame_info *frame) noexcept {
    return qo_mpi_vdec_release_frame(chn, frame);
}
