/*
 * Fills a rotation descriptor for a picture decoded by the chip: geometry and sizes come from the
 * extension record whose address the request carries in ext, the destination and pixel format from
 * the caller's frame.
 */
#include "qo_jpegd.h"

#include "osal/kalo_internal.h"
#include "osal/kalo_log.h"

// Returns without touching info when an argument is null or req->ext is 0, because ext is an
// integer address that is dereferenced right after the check.
KALO_EXPORT void config_rotate_data(const vdec_get_frame_info *req, rotate_img_info *info,
                                    const qo_video_frame_info *frame) noexcept {
    if (req == nullptr || info == nullptr || frame == nullptr || req->ext == 0) {
        return;
    }
    const auto *ext = reinterpret_cast<const vdec_ext_image_info *>(req->ext);
    // Orientation 1 means upright. For it, and for values outside 2 to 8, info keeps what the
    // caller put there, and the last log line still reads its rotate fields.
    if (ext->orientation >= 2 && ext->orientation <= 8) {
        info->src_addr = ext->chip_phy_addr;
        info->dst_addr = frame->vir_addr;
        info->before_rotate_height = ext->before_rotate_height;
        info->before_rotate_width = ext->before_rotate_width;
        info->before_rotate_height_stride = ext->before_rotate_height_stride;
        info->before_rotate_width_stride = ext->before_rotate_width_stride;
        // The out_* sizes describe the picture after the rotation, so they become the rotate_*
        // side; the before_rotate_* sizes describe the chip's buffer.
        info->rotate_height = ext->out_height;
        info->rotate_width = ext->out_width;
        info->rotate_height_stride = ext->out_height_stride;
        info->rotate_width_stride = ext->out_width_stride;
        info->orientation = ext->orientation;
        info->pixel_format = frame->pixel_format;
        info->before_rotate_size = ext->before_rotate_size;
        info->rotate_size = ext->out_buf_size;
    }
    KALO_LOGD(
        "orientation = %d, chip process addr = 0x%llx, before rotate size = %d,user rotate addr = "
        "0x%llx, rotate size = %d.",
        ext->orientation, static_cast<unsigned long long>(ext->chip_phy_addr),
        ext->before_rotate_size, static_cast<unsigned long long>(frame->vir_addr),
        ext->out_buf_size);
    KALO_LOGD(
        "user actually output width = %d, output height = %d, output width stride = "
        "%d,output_height_stride = %d.",
        ext->out_width, ext->out_height, ext->out_width_stride, ext->out_height_stride);
    KALO_LOGD(
        "before rotate : width=%d, height=%d, width stride=%d, height stride=%drotate_width=%d, "
        "rotate_height=%d,rotate_width_stride = %d,rotate_height_stride = %d.",
        ext->before_rotate_width, ext->before_rotate_height, ext->before_rotate_width_stride,
        ext->before_rotate_height_stride, info->rotate_width, info->rotate_height,
        info->rotate_width_stride, info->rotate_height_stride);
}
