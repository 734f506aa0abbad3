// Warp remap (every destination pixel taken from the source at the position
// the caller's warp table gives) and the channel workspace that prepares the
// driver for it.
#include <cfloat>
#include <cmath>

#include "osal/kalo_internal.h"
#include "osal/kalo_log.h"
#include "qo_vpc_warp.h"
#include "qo_sys.h"
#include "vpc/vpc_chn_helpers.h"

namespace {

// Validates warp remap requests and channel workspace settings, then passes accepted ones to the
// driver as filled-in command records. The chip-gated entry points at the end forward to inner
// functions, which turn the caller's channel number into an index and use that index for the
// submission. The check helpers return 0 or an error code, and the first non-zero code ends the
// call, so the order of the checks decides which error a caller sees when several things are
// wrong. No mutable state is kept here between calls.
constexpr uint32_t kIllegal = QO_ERR_VPC_ILLEGAL_PARAM;
constexpr uint32_t kMiddleFormat = 17;  // packed, four bytes per pixel

// The pointer test has to stay first because the later tests read through ws. Size failures return
// the code from vpc_check_resolution_limit unchanged, while a bad count, func or reserved value
// gives kIllegal.
uint32_t check_workspace(const workspace_param *ws, uint32_t count) noexcept {
    if (ws == nullptr) {
        KALO_LOGE("workspace_param ptr is null\n");
        return QO_ERR_VPC_NULL_PTR;
    }
    // Exactly one record is accepted, so a count of 0 is refused as well.
    if (count != 1) {
        KALO_LOGE("param_count[%u] should be 1\n", count);
        return kIllegal;
    }
    if (ws->func != VPC_WORKSPACE_FUNC_REMAP) {
        KALO_LOGE("workspace_param func only support REMAP now\n");
        return kIllegal;
    }
    if (ws->reserved != 0) {
        KALO_LOGE("workspace_param reserved[%llu] should be 0\n",
                  static_cast<unsigned long long>(ws->reserved));
        return kIllegal;
    }
    uint32_t r = vpc_check_resolution_limit(ws->max_src_pic_width, ws->max_src_pic_height);
    if (r != 0) {
        KALO_LOGE("check max_src_pic_width or max_src_pic_heightfailed\n");
        return r;
    }
    if ((r = vpc_check_resolution_limit(ws->max_dest_pic_width, ws->max_dest_pic_height)) != 0) {
        KALO_LOGE("check max_dest_pic_width or max_dest_pic_height failed\n");
        return r;
    }
    return 0;
}

// A NaN component is refused as well: the border colour must be zero.
uint32_t check_scalars(const qo_warp_transform_config &cfg) noexcept {
    static constexpr const char *kNames[4] = {"R", "G", "B", "reserved"};
    for (int i = 0; i < 4; ++i) {
        const double v = cfg.scalar_value[i];
        // The negated comparison is what catches NaN: fabs(NaN) <= DBL_EPSILON is false, so the
        // negation is true. Rewriting it as fabs(v) > DBL_EPSILON would let NaN through. Negative
        // zero passes, and 0.5 or -1.0 is refused.
        if (!(std::fabs(v) <= DBL_EPSILON)) {
            KALO_LOGE("%s-value[%lf] of transform_config.scalar_value should be 0\n", kNames[i], v);
            return kIllegal;
        }
    }
    return 0;
}

// Returns r unchanged, so a caller can check, log and assign in one expression. The message goes
// through "%s", so a percent sign in it would not be read as a format.
uint32_t logged(uint32_t r, const char *message) noexcept {
    if (r != 0) {
        KALO_LOGE("%s", message);
    }
    return r;
}

// Size comes first, then the address rule, the buffer and the stride. A size failure is returned
// without a message from this function; buffer and stride failures are logged here.
uint32_t check_source(const qo_pic_info &src, const qo_pic_info &dst, uint32_t chip) noexcept {
    uint32_t r =
        vpc_check_pic_width_height(src.picture_width, src.picture_height, src.picture_format);
    if (r != 0) {
        return r;
    }
    // With chip value 3 a source and destination at the same address are refused with kIllegal.
    // For other chip values the addresses are not compared.
    if (chip == 3 && src.picture_address == dst.picture_address) {
        KALO_LOGE("remap input addr should'd be same with output addr\n");
        return kIllegal;
    }
    if ((r = logged(vpc_check_pic_buffer(&src), "check remap source_pic_info buffer failed\n")) !=
        0) {
        return r;
    }
    return logged(vpc_check_pic_stride(&src), "check remap source_pic_info stride failed.");
}

// Unlike the source, the destination also has to pass the output size limit, which is tested
// before its buffer and stride.
uint32_t check_dest(const qo_pic_info &dst) noexcept {
    uint32_t r =
        vpc_check_pic_width_height(dst.picture_width, dst.picture_height, dst.picture_format);
    if ((r = logged(r, "check dest pic width and height failed.")) != 0) {
        return r;
    }
    r = vpc_check_output_max_size(dst.picture_width, dst.picture_height);
    if ((r = logged(r, "check output pic max width and height failed.")) != 0) {
        return r;
    }
    if ((r = logged(vpc_check_pic_buffer(&dst), "check remap dest_pic_info buffer failed.")) != 0) {
        return r;
    }
    return logged(vpc_check_pic_stride(&dst), "check remap dest_pic_info stride failed.");
}

// Table descriptor, chip, pictures, sizes against the table, transform, in
// that order.
uint32_t check_remap(const warp_transform_param &p, const qo_remap_lut *lut,
                     const qo_pic_info &middle) noexcept {
    const qo_warp_transform_config &cfg = p.transform_config;
    // Runs before the table's sizes are compared with the pictures below. The caller has already
    // refused a null lut.
    uint32_t r = vpc_check_lut_para(lut, cfg.interpolation, 1);
    if (r != 0) {
        return r;
    }
    uint32_t chip = 0;
    // The chip type is needed by both the format check and check_source, so it is fetched ahead of
    // them.
    if ((r = qo_mpi_sys_get_chip_type(&chip)) != 0) {
        KALO_LOGE("Error 0x%x: get chip type failed.\n", r);
        return r;
    }
    const qo_pic_info &src = p.source_pic_info;
    const qo_pic_info &dst = p.dest_pic_info;
    r = vpc_check_warp_remap_pic_format(src.picture_format, dst.picture_format, chip);
    if (r != 0) {
        KALO_LOGE("check remap picture format failed, ret = %x\n", r);
        return r;
    }
    // The short circuit keeps the first failure in r: check_dest is not called when check_source
    // fails.
    if ((r = check_source(src, dst, chip)) != 0 || (r = check_dest(dst)) != 0) {
        return r;
    }
    if ((r = vpc_check_input_max_size(src.picture_width, src.picture_height,
                                      VPC_FUNC_WARP_REMAP)) != 0) {
        return r;
    }
    // The middle picture has the destination's width and height, so this requires the destination
    // to match the table exactly. A 1920 x 1080 destination with a table made for 1920 x 1088 is
    // refused.
    if (middle.picture_width != lut->dest_pic_width ||
        middle.picture_height != lut->dest_pic_height) {
        KALO_LOGE("middle pic width %u and height %u not same as warp lut %u * %u\n",
                  middle.picture_width, middle.picture_height, lut->dest_pic_width,
                  lut->dest_pic_height);
        return kIllegal;
    }
    // The engine reads the source wherever the table points.
    if (src.picture_width < lut->src_pic_width || src.picture_height < lut->src_pic_height) {
        // The table's source size is a lower bound, not an exact match: a 1920 x 1080 source is
        // accepted for a 1280 x 720 table, but not the other way round.
        KALO_LOGE(
            "Error 0x%x: source pic width %u and height %u smaller than warp lut source %u * %u\n",
            kIllegal, src.picture_width, src.picture_height, lut->src_pic_width,
            lut->src_pic_height);
        return kIllegal;
    }
    return vpc_check_warp_transform_config(cfg.interpolation, cfg.border_type);
}

}  // namespace

// Translates the channel, confirms that it is created and open, validates the record, and only
// then copies its sizes into a driver record. The result of the ioctl goes through
// vpc_finish_answer together with the channel index.
KALO_EXPORT uint32_t qo_mpi_vpc_set_chn_workspace_(uint32_t chn, const workspace_param *ws,
                                                   uint32_t param_count) noexcept {
    uint32_t index = 0;
    uint32_t r = vpc_op_translate(chn, &index);
    if (r != 0) {
        return r;
    }
    if ((r = vpc_chn::check_created(index, chn)) != 0 || (r = vpc_check_open(index)) != 0) {
        return r;
    }
    // Also covers a null ws, so the reads through ws below depend on this check.
    if ((r = check_workspace(ws, param_count)) != 0) {
        KALO_LOGE("Error 0x%x: device id %u user chn id %d workspace param fail.\n", r,
                  vpc_device_of(index), static_cast<int32_t>(chn));
        return r;
    }
    // Value initialisation zeroes whatever is not assigned below, so the driver does not receive
    // stack contents in those fields.
    vpc_workspace_record rec{};
    // A pixel count, not a byte count: 1920 x 1080 gives 2073600. Both factors have passed the
    // resolution limit by this point.
    rec.max_dest_pixels = ws->max_dest_pic_width * ws->max_dest_pic_height;
    rec.one = 1;
    rec.max_src_pic_width = ws->max_src_pic_width;
    rec.max_src_pic_height = ws->max_src_pic_height;
    rec.max_dest_pic_width = ws->max_dest_pic_width;
    rec.max_dest_pic_height = ws->max_dest_pic_height;
    return vpc_finish_answer(index, vpc_ioctl(index, VPC_IOC_SET_CHN_WORKSPACE, &rec));
}

// The middle picture is described for the driver only; the library provides
// no memory for it.
KALO_EXPORT uint32_t qo_mpi_vpc_warp_remap_(uint32_t chn, const warp_transform_param *param,
                                            const qo_remap_lut *remap_lut_info, uint32_t *task_id,
                                            int32_t milli_sec) noexcept {
    // The pointer tests precede all channel work. If several pointers are null, task_id is the one
    // reported.
    if (task_id == nullptr) {
        return vpc_chn::null_arg("task_id");
    }
    if (param == nullptr) {
        return vpc_chn::null_arg("warp_transform_param");
    }
    if (remap_lut_info == nullptr) {
        return vpc_chn::null_arg("remap_lut_info");
    }
    uint32_t index = 0;
    uint32_t r = vpc_op_translate(chn, &index);
    // Open is tested before created here, the reverse of the workspace call, so a channel failing
    // both reports the code from vpc_check_open.
    if (r != 0 || (r = vpc_check_open(index)) != 0 ||
        (r = vpc_chn::check_created(index, chn)) != 0) {
        return r;
    }
    // Runs ahead of check_remap, so a non-zero border colour is reported before any picture or
    // table error.
    if ((r = check_scalars(param->transform_config)) != 0) {
        KALO_LOGE(
            "Error 0x%x: device id %u, user chn id %d check warp-remap border scalar value "
            "failed",
            r, vpc_device_of(index), static_cast<int32_t>(chn));
        return r;
    }
    const qo_pic_info &dst = param->dest_pic_info;
    // Derived from the destination sizes before those are validated; the description reaches the
    // driver only if check_remap passes. Its address field stays zero.
    qo_pic_info middle{};
    middle.picture_width = dst.picture_width;
    middle.picture_height = dst.picture_height;
    // Four bytes per pixel to match kMiddleFormat, with no row padding: a width of 1920 gives a
    // stride of 7680, and a height of 1080 then gives a buffer size of 8294400. A change of format
    // has to change both factors of 4.
    middle.picture_width_stride = dst.picture_width * 4;
    middle.picture_height_stride = dst.picture_height;
    middle.picture_buf_size = dst.picture_width * 4 * dst.picture_height;
    middle.picture_format = kMiddleFormat;
    // The record carries addresses, not copies. middle is a local variable, so its address is
    // valid only until this function returns, while the others point at the caller's objects.
    vpc_warp_remap_cmd cmd{};
    cmd.func_type = VPC_FUNC_WARP_REMAP;
    // The address of the caller's variable is passed, not its current value.
    cmd.task_id = reinterpret_cast<uint64_t>(task_id);
    cmd.milli_sec = milli_sec;
    cmd.source_pic = reinterpret_cast<uint64_t>(&param->source_pic_info);
    cmd.middle_pic = reinterpret_cast<uint64_t>(&middle);
    cmd.dest_pic = reinterpret_cast<uint64_t>(&dst);
    cmd.interpolation = param->transform_config.interpolation;
    cmd.border_type = param->transform_config.border_type;
    cmd.remap_lut = reinterpret_cast<uint64_t>(remap_lut_info);
    // The last gate before submission. The interpolation and border type copied into cmd above are
    // validated only here.
    if ((r = check_remap(*param, remap_lut_info, middle)) != 0) {
        KALO_LOGE("Error 0x%x: device id %u, user chn id %d check remap param failed", r,
                  vpc_device_of(index), static_cast<int32_t>(chn));
        return r;
    }
    return vpc_chn::submit(index, VPC_IOC_WARP_REMAP, &cmd);
}

// ---- exported entry points (chip types 2 and 3) ----

KALO_EXPORT uint32_t QoMpiSetChnWorkspace(uint32_t chn, const workspace_param *workspace_param,
                                          uint32_t param_count) noexcept {
    // The gate comes first, so when it refuses, its code is returned and no argument is examined.
    const uint32_t r = vpc_chip_gate(VpcEntry::SetChnWorkspace);
    return r != 0 ? r : qo_mpi_vpc_set_chn_workspace_(chn, workspace_param, param_count);
}

// Null pointers are left to the inner function, which means a chip refusal takes precedence over a
// null argument error.
KALO_EXPORT uint32_t QoMpiVpcLutRemap(uint32_t chn,
                                      const warp_transform_param *warp_transform_param,
                                      const qo_remap_lut *remap_lut_info, uint32_t *task_id,
                                      int32_t milli_sec) noexcept {
    const uint32_t r = vpc_chip_gate(VpcEntry::LutRemap);
    return r != 0 ? r
                  : qo_mpi_vpc_warp_remap_(chn, warp_transform_param, remap_lut_info, task_id,
                                           milli_sec);
}
