// Borders: copy-make-border (the whole source in a larger output) and
// crop-resize-make-border (regions cropped, scaled, pasted and bordered).
#include "osal/kalo_internal.h"
#include "osal/kalo_log.h"
#include "qo_vpc_ops2.h"
#include "vpc/vpc_internal.h"

namespace {

// Builds and submits two kinds of border task from a command record held in a local variable. Both
// entry points check the channel and the pointers, fill the record, run the common parameter
// check, pad the source's last column when needed and then submit; the padding follows the check
// so that a refused task never reaches it. vpc_config_border turns the caller's border type and
// scalar into the driver's entry and also serves the batch border operation. The record keeps
// pictures as 64-bit addresses, so the caller's structures are referenced, not copied.
uint64_t addr(const void *p) noexcept {
    return reinterpret_cast<uint64_t>(p);
}

// The component as the driver's colour byte: truncated toward zero, so a
// value in [-0.5, 0) gives 0. The range was checked before.
uint32_t component(double v) noexcept {
    // Starts at 0 because the status of the conversion is ignored; the caller must have
    // range-checked v.
    uint32_t c = 0;
    (void)vpc_double_to_u32(v, &c);
    return c;
}

uint32_t packed_colour(const double s[4], uint32_t source_format) noexcept {
    // The first component lands in bits 16 to 23, the second in 8 to 15, the third in 0 to 7. {16,
    // 128, 200, x} gives 0x1080C8; the fourth never enters the colour.
    const uint32_t c0 = component(s[0]);
    // Only the first component counts for this format, so the others leave no trace in the low
    // bits: 128 gives 0x800000.
    if (source_format == QO_PIXEL_FORMAT_YUV400) {
        return c0 << 16;
    }
    return ((c0 << 16) & 0xFF0000u) | ((component(s[1]) & 0xFFu) << 8) | (component(s[2]) & 0xFFu);
}

}  // namespace

// Every component is range-checked whatever the type; NaN fails the test.
uint32_t vpc_config_border(uint32_t border_type, const double scalar_value[4],
                           uint32_t source_format, vpc_border_entry *out) noexcept {
    // The fourth component is tested too, although packed_colour ignores it. -0.5 and 255.9 pass,
    // 256.0 fails.
    for (uint32_t j = 0; j < 4; ++j) {
        const double v = scalar_value[j];
        if (!(v >= -0.5 && v < 256.0)) {
            KALO_LOGE("scalar value %u is %f, it should between 0 and 255.\n", j, v);
            return QO_ERR_VPC_ILLEGAL_PARAM;
        }
    }
    // Only type 0 carries a colour. Types 2 and 3 share the first value, 2, and are told apart by
    // the second, 1 against 0.
    switch (border_type) {
        case 0:
            *out = vpc_border_entry{0, 0, packed_colour(scalar_value, source_format)};
            return 0;
        case 1:
            *out = vpc_border_entry{1, 0, 0};
            return 0;
        case 2:
            *out = vpc_border_entry{2, 1, 0};
            return 0;
        case 3:
            *out = vpc_border_entry{2, 0, 0};
            return 0;
        // *out is left as it was on this path and on a bad scalar, so callers must not use it
        // after an error.
        default:
            KALO_LOGE("border type %d error, type range should be [0, 3]",
                      static_cast<int32_t>(border_type));
            return QO_ERR_VPC_ILLEGAL_PARAM;
    }
}

KALO_EXPORT uint32_t qo_mpi_vpc_copy_make_border_(uint32_t chn, const qo_pic_info *source_pic,
                                                  qo_pic_info *dest_pic,
                                                  const make_border_info *border, uint32_t *task_id,
                                                  int32_t milli_sec) noexcept {
    uint32_t index = 0;
    // Comes first because the code below dereferences source_pic, border and dest_pic without
    // testing them again.
    uint32_t r = vpc_op_begin(chn,
                              {{source_pic, "source_pic"},
                               {dest_pic, "dest_pic"},
                               {task_id, "task_id"},
                               {border, "make_border_info"}},
                              VpcUnexistText::doesnt_exist, &index);
    if (r != 0) {
        return r;
    }
    const uint32_t dev = vpc_device_of(index);
    const auto user = static_cast<int32_t>(chn);
    vpc_task_cmd cmd{};
    cmd.func_type = VPC_FUNC_COPY_MAKE_BORDER;
    cmd.task_id = addr(task_id);
    cmd.milli_sec = milli_sec;
    cmd.output_count = 1;
    cmd.source_pic = addr(source_pic);
    // Gets the whole record by pointer along with the source size; the output address and the
    // border fields are filled in after it.
    vpc_init_task_cmd(&cmd, source_pic->picture_width, source_pic->picture_height, 1);
    cmd.dest_pic[0] = addr(dest_pic);
    const bool candidate = vpc_is_padding_candidate(*source_pic);
    vpc_border_entry b{};
    // Returns without another log line, since vpc_config_border has already logged the reason.
    if ((r = vpc_config_border(border->border_type, border->scalar_value,
                               source_pic->picture_format, &b)) != 0) {
        return r;
    }
    cmd.mode = b.mode;
    cmd.reflect = b.reflect;
    cmd.colour = b.colour;
    // The four widths are copied as given; the record reaches vpc_check_task_param before it is
    // submitted.
    cmd.top = border->top;
    cmd.bottom = border->bottom;
    cmd.left = border->left;
    cmd.right = border->right;
    if ((r = vpc_check_task_param(&cmd)) != 0) {
        KALO_LOGE("Error 0x%x: device id %u, user chn id %d check copy_make_border param failed.",
                  r, dev, user);
        return r;
    }
    // Padding depends only on the source and an RGB-like output. The whole source is used at its
    // own size, so the crop and scaling tests of the region operations have no counterpart here.
    if (candidate && vpc_is_rgb_like(dest_pic->picture_format) &&
        (r = padding_last_col_data(source_pic)) != 0) {
        KALO_LOGE("Error 0x%x: device id %u, user chn id %d pad last col data failed.", r, dev,
                  user);
        return r;
    }
    return vpc_submit_task(index, VPC_IOC_COPY_MAKE_BORDER, &cmd);
}

namespace {

// Fills region i of crop-resize-make-border; answers whether it makes a
// padding candidate need its last chroma column.
uint32_t fill_border_region(vpc_task_cmd &cmd, uint32_t i, const qo_vpc_crop_resize_border_info &e,
                            const qo_pic_info &src, bool candidate, bool *pad) noexcept {
    // Stores the address of the caller's entry as that of its output picture, which requires
    // dest_pic_info to be the first member.
    cmd.dest_pic[i] = addr(&e);
    cmd.crop_region[i] = e.crop_region;
    const vpc_resize_entry rs{static_cast<uint16_t>(e.resize_info.resize_width),
                              static_cast<uint16_t>(e.resize_info.resize_height),
                              static_cast<uint16_t>(e.resize_info.interpolation)};
    cmd.resize_info[i] = rs;
    // Left comes before top in the stored offset.
    cmd.paste_offset[i] = vpc_paste_offset{e.dest_left_offset, e.dest_top_offset};
    // The source format, not the output's, decides how the colour is packed.
    const uint32_t r =
        vpc_config_border(e.border_type, e.scalar_value, src.picture_format, &cmd.border_info[i]);
    if (r != 0) {
        return r;
    }
    const qo_vpc_crop_region &c = e.crop_region;
    // *pad is shared by the regions of one task and never goes back to false, so one region is
    // enough. For a 640-pixel source, left 320 and width 320 touch the right edge; resizing that
    // crop to 300 wide then sets it, whatever the output format.
    if (!*pad && candidate &&
        static_cast<uint64_t>(c.left_offset) + c.crop_width == src.picture_width) {
        *pad = vpc_is_rgb_like(e.dest_pic_info.picture_format) || c.crop_width != rs.resize_width ||
               c.crop_height != rs.resize_height;
    }
    return 0;
}

}  // namespace

KALO_EXPORT uint32_t qo_mpi_vpc_crop_resize_border_(
    uint32_t chn, const qo_pic_info *source_pic,
    const qo_vpc_crop_resize_border_info *crop_resize_border_info, uint32_t output_count,
    uint32_t *task_id, int32_t milli_sec) noexcept {
    uint32_t index = 0;
    uint32_t r = vpc_op_prologue(chn,
                                 {{task_id, "task_id"},
                                  {source_pic, "source_pic"},
                                  {crop_resize_border_info, "crop_resize_border_info"}},
                                 &index);
    if (r != 0) {
        return r;
    }
    // Bounds the index for the arrays in the record. It stands before the channel check, so a bad
    // count is reported even when the channel was not created.
    if (output_count < 1 || output_count > VPC_MAX_OUTPUT_NUM) {
        KALO_LOGE("Error 0x%x: output_count should be in [1, 256], output_count is %d \n",
                  QO_ERR_VPC_ILLEGAL_PARAM, static_cast<int32_t>(output_count));
        return QO_ERR_VPC_ILLEGAL_PARAM;
    }
    if ((r = vpc_op_check_created(index, chn, VpcUnexistText::does_not_exist)) != 0) {
        return r;
    }
    const uint32_t dev = vpc_device_of(index);
    const auto user = static_cast<int32_t>(chn);
    // A property of the source alone, so it is worked out once and passed to each region.
    const bool candidate = vpc_is_padding_candidate(*source_pic);
    vpc_task_cmd cmd{};
    cmd.func_type = VPC_FUNC_CROP_RESIZE_BORDER;
    cmd.task_id = addr(task_id);
    cmd.milli_sec = milli_sec;
    cmd.output_count = output_count;
    cmd.source_pic = addr(source_pic);
    vpc_init_task_cmd(&cmd, source_pic->picture_width, source_pic->picture_height, output_count);
    // Set before vpc_check_task_param sees the record.
    cmd.border_enable = 1;
    bool pad = false;
    // One bad region rejects the whole task before anything is padded or submitted. A region can
    // fail only in vpc_config_border, whose single error code is the one returned here.
    for (uint32_t i = 0; i < output_count; ++i) {
        if (fill_border_region(cmd, i, crop_resize_border_info[i], *source_pic, candidate, &pad) !=
            0) {
            KALO_LOGE("config border info failed, ret = %x.", QO_ERR_VPC_ILLEGAL_PARAM);
            KALO_LOGE(
                "Error 0x%x: device id %u, user chn id %d config crop resize border info failed.",
                QO_ERR_VPC_ILLEGAL_PARAM, dev, user);
            return QO_ERR_VPC_ILLEGAL_PARAM;
        }
    }
    if ((r = vpc_check_task_param(&cmd)) != 0) {
        KALO_LOGE("Error 0x%x: device id %u, user chn id %d check param failed.", r, dev, user);
        return r;
    }
    // Runs at most once however many regions asked for it, and only after the full check has
    // passed.
    if (pad && (r = padding_last_col_data(source_pic)) != 0) {
        KALO_LOGE("Error 0x%x: device id %u, user chn id %d padding_last_col failed.", r, dev,
                  user);
        return r;
    }
    return vpc_submit_task(index, VPC_IOC_CROP_RESIZE_BORDER, &cmd);
}

// Public name; forwards its arguments unchanged, as does the one below.
KALO_EXPORT uint32_t QoMpiVpcCopyMakeBorder(uint32_t chn, const qo_pic_info *source_pic,
                                            qo_pic_info *dest_pic, const make_border_info *border,
                                            uint32_t *task_id, int32_t milli_sec) noexcept {
    return qo_mpi_vpc_copy_make_border_(chn, source_pic, dest_pic, border, task_id, milli_sec);
}

KALO_EXPORT uint32_t
QoMpiVpcCropResizeMakeBorder(uint32_t chn, const qo_pic_info *source_pic,
                             const qo_vpc_crop_resize_border_info *crop_resize_border_info,
                             uint32_t output_count, uint32_t *task_id, int32_t milli_sec) noexcept {
    return qo_mpi_vpc_crop_resize_border_(chn, source_pic, crop_resize_border_info, output_count,
                                          task_id, milli_sec);
}
