// Colour conversion: one picture into another pixel format of the same size.
// The task carries no matrix (a channel's matrix is set through the system
// services); the driver does the pixel work.
#include "osal/kalo_internal.h"
#include "osal/kalo_log.h"
#include "qo_sys.h"
#include "qo_vpc_ops2.h"
#include "vpc/vpc_internal.h"

namespace {

using u64 = uint64_t;

u64 addr(const void *p) noexcept {
    return reinterpret_cast<u64>(p);
}

// Expects a zeroed record and a src that has passed the null check. Both the plain conversions and
// the yuv420 one use it, each with exactly one output.
void fill_record(vpc_task_cmd &cmd, uint32_t func_type, const qo_pic_info *src, qo_pic_info *dest,
                 uint32_t *task_id, int32_t milli_sec) noexcept {
    cmd.func_type = func_type;
    cmd.task_id = addr(task_id);
    cmd.milli_sec = milli_sec;
    cmd.output_count = 1;
    cmd.source_pic = addr(src);
    vpc_init_task_cmd(&cmd, src->picture_width, src->picture_height, 1);
    // Written after vpc_init_task_cmd, so that call cannot replace it. The slot holds the address
    // of the caller's picture, not a copy.
    cmd.dest_pic[0] = addr(dest);
}

// The source's last chroma column is read when the output is RGB-like.
bool needs_padding(const qo_pic_info &src, const qo_pic_info &dest) noexcept {
    // No size comparison is needed, unlike in resize: vpc_fill_convert_color_dest has already made
    // sure that both pictures have the same size.
    return vpc_is_padding_candidate(src) && vpc_is_rgb_like(dest.picture_format);
}

// Takes the translated index for the device and the caller's chn for the message, since the user
// knows only the latter.
void stride_failed(uint32_t r, uint32_t index, uint32_t chn) noexcept {
    KALO_LOGE("Error 0x%x: device id %u, user chn id %d calculate stride failed.", r,
              vpc_device_of(index), static_cast<int32_t>(chn));
}

}  // namespace

// Either confirms that the destination has the source's size or gives it that size. The
// conversions call it before the record is validated, because the record refers to this same
// dest_pic.
KALO_EXPORT uint32_t vpc_fill_convert_color_dest(uint32_t source_width, uint32_t source_height,
                                                 qo_pic_info *dest_pic) noexcept {
    if (dest_pic == nullptr) {
        KALO_LOGE("Error 0x%x: %s is nullptr \n", QO_ERR_VPC_NULL_PTR, "dest_pic");
        return QO_ERR_VPC_NULL_PTR;
    }
    // Only a destination with both dimensions set is compared. If either is 0, both are
    // overwritten: 640x0 with a 1920x1080 source becomes 1920x1080 and is not reported as a
    // mismatch.
    if (dest_pic->picture_width != 0 && dest_pic->picture_height != 0) {
        if (dest_pic->picture_width != source_width || dest_pic->picture_height != source_height) {
            KALO_LOGE(
                "convert color out width %u height %u should be the same as input width %u height "
                "%u",
                dest_pic->picture_width, dest_pic->picture_height, source_width, source_height);
            return QO_ERR_VPC_ILLEGAL_PARAM;
        }
        // A matching size leaves the picture as it is, including the caller's own strides.
        return 0;
    }
    KALO_LOGI("dest_pic width or height is 0. They will be set to the same as input");
    dest_pic->picture_width = source_width;
    dest_pic->picture_height = source_height;
    // The width stride follows the same rule on every chip type; the chip
    // type is read all the same, and without it the width stride stays the
    // caller's.
    uint32_t chip = 0;
    const uint32_t r = qo_mpi_sys_get_chip_type(&chip);
    // Saved before vpc_set_default_strides, which may overwrite it; the failure branch below needs
    // the old value.
    const uint32_t callers_width_stride = dest_pic->picture_width_stride;
    vpc_set_default_strides(dest_pic);
    // Failing to read the chip type is logged but does not fail the call: only the width stride is
    // put back, the new size stays, and 0 is returned.
    if (r != 0) {
        KALO_LOGE("Error 0x%x: get chip type failed.\n", r);
        dest_pic->picture_width_stride = callers_width_stride;
    }
    return 0;
}

namespace {

// convert_color and convert_color_v2: the same road; v2 also takes the
// coefficients, which the validator checks.
uint32_t convert_color(uint32_t func_type, uint32_t chn, const qo_pic_info *source_pic,
                       qo_pic_info *dest_pic, const qo_csc_conf *conf, uint32_t *task_id,
                       int32_t milli_sec) noexcept {
    // Everything that differs between the versions hangs on this flag: the conf argument, the
    // coefficients in the record and the wording of the messages.
    const bool v2 = func_type == VPC_FUNC_CONVERT_COLOR_V2;
    uint32_t index = 0;
    const VpcUnexistText text = v2 ? VpcUnexistText::doesnt_exist : VpcUnexistText::does_not_exist;
    // The lists pair each pointer with the name to report. conf is listed for v2 only, because the
    // first version passes nullptr for it and must not be refused. A result of 0 is needed before
    // the pointers are used below.
    uint32_t r =
        v2 ? vpc_op_begin(chn,
                          {{task_id, "task_id"},
                           {source_pic, "source_pic"},
                           {dest_pic, "dest_pic"},
                           {conf, "conf"}},
                          text, &index)
           : vpc_op_begin(
                 chn, {{task_id, "task_id"}, {source_pic, "source_pic"}, {dest_pic, "dest_pic"}},
                 text, &index);
    if (r != 0) {
        return r;
    }
    const uint32_t dev = vpc_device_of(index);
    const auto user = static_cast<int32_t>(chn);
    // May write the size and strides into dest_pic, and they stay there if a later step fails.
    if ((r = vpc_fill_convert_color_dest(source_pic->picture_width, source_pic->picture_height,
                                         dest_pic)) != 0) {
        stride_failed(r, index, chn);
        return r;
    }
    vpc_task_cmd cmd{};
    fill_record(cmd, func_type, source_pic, dest_pic, task_id, milli_sec);
    // Copied by value, and only for v2, where conf has passed the argument check; otherwise it is
    // null. It follows fill_record so that the initialisation there cannot replace it.
    if (v2) {
        cmd.csc_conf = *conf;
    }
    // Comes before padding, so a refused conversion leaves the source picture's data unchanged.
    if ((r = vpc_check_task_param(&cmd)) != 0) {
        if (v2) {
            KALO_LOGE(
                "Error 0x%x: device id %u, user chn id %d check convert_color v2 param failed.", r,
                dev, user);
        } else {
            KALO_LOGE("Error 0x%x: device id %u, user chn id %d check convert_color param failed.",
                      r, dev, user);
        }
        return r;
    }
    // The source is padded only if the first test holds, and a failure there stops the task before
    // submission.
    if (needs_padding(*source_pic, *dest_pic) && (r = padding_last_col_data(source_pic)) != 0) {
        if (v2) {
            KALO_LOGE("Error 0x%x: device id %u, user chn id %d padding last col data failed.", r,
                      dev, user);
        } else {
            KALO_LOGE("Error 0x%x: device id %u, user chn id %d padding_last_col_data failed.", r,
                      dev, user);
        }
        return r;
    }
    // Both versions, and the yuv420 conversion too, submit with this same request; func_type in
    // the record tells them apart.
    return vpc_submit_task(index, VPC_IOC_CONVERT_COLOR, &cmd);
}

}  // namespace

KALO_EXPORT uint32_t qo_mpi_vpc_convert_color_(uint32_t chn, const qo_pic_info *source_pic,
                                               qo_pic_info *dest_pic, uint32_t *task_id,
                                               int32_t milli_sec) noexcept {
    // The nullptr stands for the coefficients; with this func_type, convert_color neither checks
    // nor reads them.
    return convert_color(VPC_FUNC_CONVERT_COLOR, chn, source_pic, dest_pic, nullptr, task_id,
                         milli_sec);
}

namespace {

// The argument stage of convert_color_2_yuv420: every failure after the
// translation is logged once more by the caller.
uint32_t yuv420_arguments(uint32_t index, uint32_t chn, const qo_pic_info *source_pic,
                          qo_pic_info *dest_pic, uint32_t *task_id, int32_t milli_sec,
                          vpc_task_cmd &cmd) noexcept {
    // Expects an index that is already translated. The created check below runs only if this step
    // returned 0, so the first failure is the one reported.
    uint32_t r = vpc_op_open_and_check_args(
        index, {{task_id, "task_id"}, {source_pic, "source_pic"}, {dest_pic, "dest_pic"}});
    if (r != 0 ||
        (r = vpc_op_check_created(index, chn, VpcUnexistText::bare_does_not_exist)) != 0) {
        return r;
    }
    const uint32_t dev = vpc_device_of(index);
    const auto user = static_cast<int32_t>(chn);
    // The two format checks come before vpc_fill_convert_color_dest, so a refused format leaves
    // dest_pic unmodified.
    if (source_pic->picture_format == QO_PIXEL_FORMAT_YUV400) {
        KALO_LOGE("device id %u, user chn id %d input format %u can not output yuv420.\n", dev,
                  user, 0u);
        return QO_ERR_VPC_ILLEGAL_PARAM;
    }
    const uint32_t out = dest_pic->picture_format;
    // Both semi-planar chroma orders are accepted, and any other output format is refused.
    if (out != QO_PIXEL_FORMAT_YUV420SP && out != QO_PIXEL_FORMAT_YVU420SP) {
        KALO_LOGE("device id %u, user chn id %d Out format supports 1 or 2. Out format is %d\n",
                  dev, user, static_cast<int32_t>(out));
        return QO_ERR_VPC_ILLEGAL_PARAM;
    }
    if ((r = vpc_fill_convert_color_dest(source_pic->picture_width, source_pic->picture_height,
                                         dest_pic)) != 0) {
        stride_failed(r, index, chn);
        return r;
    }
    // Fills the caller's cmd, which must arrive zeroed; it is ready for submission only if this
    // function returns 0.
    fill_record(cmd, VPC_FUNC_CONVERT_COLOR_2_YUV420, source_pic, dest_pic, task_id, milli_sec);
    // A refusal is logged and then falls through to the common return, which gives 0 on success.
    if ((r = vpc_check_task_param(&cmd)) != 0) {
        KALO_LOGE(
            "Error 0x%x: device id %u user chn id %d check convert_color_2_yuv420 param failed.", r,
            dev, user);
    }
    return r;
}

}  // namespace

// Never pads: the semi-planar 4:2:0 output does not read the last chroma
// column beyond the width.
KALO_EXPORT uint32_t qo_mpi_vpc_convert_color_2_yuv420_(uint32_t chn, const qo_pic_info *source_pic,
                                                        qo_pic_info *dest_pic, uint32_t *task_id,
                                                        int32_t milli_sec) noexcept {
    uint32_t index = 0;
    // Kept outside yuv420_arguments so that a failed translation returns without the extra message
    // below, which needs a valid index to name the device.
    uint32_t r = vpc_op_translate(chn, &index);
    if (r != 0) {
        return r;
    }
    vpc_task_cmd cmd{};
    // A failure here usually leaves two log lines, the specific one from the failing step and then
    // this general one.
    if ((r = yuv420_arguments(index, chn, source_pic, dest_pic, task_id, milli_sec, cmd)) != 0) {
        KALO_LOGE("Error 0x%x: device id %u, user chn id %d para check failed", r,
                  vpc_device_of(index), static_cast<int32_t>(chn));
        return r;
    }
    // Reached only with a validated record; the result is returned as it comes.
    return vpc_submit_task(index, VPC_IOC_CONVERT_COLOR, &cmd);
}

KALO_EXPORT uint32_t qo_mpi_vpc_convert_color_v2_(uint32_t chn, const qo_pic_info *source_pic,
                                                  qo_pic_info *dest_pic, const qo_csc_conf *conf,
                                                  uint32_t *task_id, int32_t milli_sec) noexcept {
    // conf is passed on unchecked, since convert_color includes it in its null checks for this
    // func_type.
    return convert_color(VPC_FUNC_CONVERT_COLOR_V2, chn, source_pic, dest_pic, conf, task_id,
                         milli_sec);
}

KALO_EXPORT uint32_t QoMpiVpcConvertColor(uint32_t chn, const qo_pic_info *source_pic,
                                          qo_pic_info *dest_pic, uint32_t *task_id,
                                          int32_t milli_sec) noexcept {
    return qo_mpi_vpc_convert_color_(chn, source_pic, dest_pic, task_id, milli_sec);
}

KALO_EXPORT uint32_t QoMpiVpcConvertColor2Yuv420(uint32_t chn, const qo_pic_info *source_pic,
                                                 qo_pic_info *dest_pic, uint32_t *task_id,
                                                 int32_t milli_sec) noexcept {
    return qo_mpi_vpc_convert_color_2_yuv420_(chn, source_pic, dest_pic, task_id, milli_sec);
}

KALO_EXPORT uint32_t QoMpiVpcConvertColorV2(uint32_t chn, const qo_pic_info *source_pic,
                                            qo_pic_info *dest_pic, const qo_csc_conf *conf,
                                            uint32_t *task_id, int32_t milli_sec) noexcept {
    return qo_mpi_vpc_convert_color_v2_(chn, source_pic, dest_pic, conf, task_id, milli_sec);
}
