// The validator every filled task record passes before it is submitted. It
// reads the record and the pictures it points to and writes nothing.
#include "osal/kalo_internal.h"
#include "osal/kalo_log.h"
#include "qo_sys.h"
#include "qo_vpc_ops.h"
#include "vpc/vpc_internal.h"

namespace {

// Refusals decided by a test in this file return this code, apart from null pointers, which have
// their own. A failing helper's code is passed on unchanged, except for the crop helper's, which
// check_crop replaces with this one.
constexpr uint32_t kIllegal = QO_ERR_VPC_ILLEGAL_PARAM;

// The record holds picture descriptors as integer addresses. The result is dereferenced at once,
// so a caller must first have refused the address 0, as each caller here does through
// null_record_pointer.
const qo_pic_info *pic_at(uint64_t addr) noexcept {
    return reinterpret_cast<const qo_pic_info *>(static_cast<uintptr_t>(addr));
}

// The caller must test the result before using the chip type: callers start it at 0, and 0 is
// itself a type that check_output_picture tests for.
uint32_t read_chip(uint32_t *chip) noexcept {
    const uint32_t r = qo_mpi_sys_get_chip_type(chip);
    if (r != 0) {
        KALO_LOGE("get chip type failed, ret = %d\n", static_cast<int32_t>(r));
    }
    return r;
}

// Logs and returns the code in one step, so a caller can refuse with a single return. The index is
// only printed; for the single source_pic field it is 0.
uint32_t null_record_pointer(const char *what, uint32_t i) noexcept {
    KALO_LOGE("Error 0x%x: task record %s[%u] is nullptr\n", QO_ERR_VPC_NULL_PTR, what, i);
    return QO_ERR_VPC_NULL_PTR;
}

// Runs for every function type, pyramids included, and stops at the first rule that fails. The
// later checks of crops, borders and pyramid levels rely on the source dimensions accepted here.
uint32_t check_source(const vpc_task_cmd &cmd, const qo_pic_info &src) noexcept {
    uint32_t r =
        vpc_check_pic_width_height(src.picture_width, src.picture_height, src.picture_format);
    if (r != 0) {
        KALO_LOGE("check input pic width and height failed.");
        return r;
    }
    // This limit depends on the function type, so the same picture may pass for one function and
    // be refused for another.
    if ((r = vpc_check_input_max_size(src.picture_width, src.picture_height, cmd.func_type)) != 0) {
        return r;
    }
    if ((r = vpc_check_pic_buffer(&src)) != 0) {
        KALO_LOGE("check input pic buffer failed.");
        return r;
    }
    uint32_t chip = 0;
    if ((r = read_chip(&chip)) != 0) {
        return r;
    }
    if ((r = vpc_check_input_format(src.picture_format, chip)) != 0) {
        return r;
    }
    // One long side is enough to restrict the format: 4097 x 100 in format 11 is refused, while
    // 4096 x 4096 in format 11 passes this test. The function type appears only in the message,
    // its own size limit having been applied above.
    if ((src.picture_width > 4096 || src.picture_height > 4096) && src.picture_format > 10) {
        KALO_LOGE(
            "Function %u supports input larger than 4096, but the format should be [0, 10]. Input "
            "format is %u",
            cmd.func_type, src.picture_format);
        return kIllegal;
    }
    if ((r = vpc_check_pic_stride(&src)) != 0) {
        KALO_LOGE("check input pic stride failed.");
        return r;
    }
    return vpc_check_csc_para(cmd.func_type, cmd.csc_conf.alpha, cmd.csc_conf.attr);
}

uint32_t crop_failed(uint32_t i) noexcept {
    KALO_LOGE("check output pic[%u] crop failed.", i);
    return kIllegal;
}

// The crop must lie inside the source.
uint32_t check_crop(const qo_vpc_crop_region &c, const qo_pic_info &src, uint32_t i) noexcept {
    return vpc_check_crop_in_source(c, src) != 0 ? crop_failed(i) : 0;
}

// Looks at the output picture alone, apart from the format pairing with the source. How the crop,
// resize and paste fit into it is left to check_output, which calls this first so that those
// checks work with accepted dimensions.
uint32_t check_output_picture(const qo_pic_info &src, const qo_pic_info &out, uint32_t i) noexcept {
    uint32_t chip = 0;
    uint32_t r = read_chip(&chip);
    if (r != 0) {
        KALO_LOGE("check output pic[%u] format failed.", i);
        return r;
    }
    if ((r = vpc_check_output_format(out.picture_format, chip)) != 0) {
        KALO_LOGE("check output pic[%u] format failed.", i);
        return r;
    }
    // On chip types 0 and 1 a source of format 0 can only produce format 0. The rule runs one way:
    // a source of another format with a format 0 output is not refused here.
    if ((chip == 0 || chip == 1) && src.picture_format == 0 && out.picture_format != 0) {
        KALO_LOGE("when src format is %u, dest format should be the same. Dest format is %u", 0u,
                  out.picture_format);
        KALO_LOGE("check output pic[%u] format failed.", i);
        return kIllegal;
    }
    if ((r = vpc_check_output_max_size(out.picture_width, out.picture_height)) != 0) {
        KALO_LOGE("check output pic[%u] max width and height failed.", i);
        return r;
    }
    if ((r = vpc_check_pic_width_height(out.picture_width, out.picture_height,
                                        out.picture_format)) != 0) {
        KALO_LOGE("check output pic[%u] width and height failed.", i);
        return r;
    }
    if ((r = vpc_check_pic_stride(&out)) != 0) {
        KALO_LOGE("check output pic[%u] stride failed.", i);
        return r;
    }
    if ((r = vpc_check_pic_buffer(&out)) != 0) {
        KALO_LOGE("check output pic[%u] buffer failed.", i);
        return r;
    }
    return 0;
}

// For the function that resizes twice: resize_info[i] is the first stage and resize2_info[i] the
// second. check_output has already passed the first stage to vpc_check_resize_info with its skip
// flag set; this adds the second stage and the relation between the two.
uint32_t check_two_stage(const vpc_task_cmd &cmd, const qo_pic_info &src, const qo_pic_info &out,
                         uint32_t i) noexcept {
    uint32_t r = vpc_check_resize_info(out.picture_width, out.picture_height, out.picture_format,
                                       &cmd.resize2_info[i], 0);
    if (r != 0) {
        KALO_LOGE("check output pic[%u] resize method2 failed.", i);
        return r;
    }
    uint32_t chip = 0;
    if ((r = read_chip(&chip)) != 0) {
        return r;
    }
    // The crop and both resize stages are judged together, because each stage takes the previous
    // one's result as its input; the limits may depend on the chip type.
    if ((r = vpc_check_crop_resize_resize_para(&cmd.crop_region[i], &cmd.resize_info[i],
                                               &cmd.resize2_info[i], chip)) != 0) {
        KALO_LOGE("check output pic[%u] crop resize resize failed.", i);
        return r;
    }
    // What gets pasted is the result of the second resize, so its size is passed here and not that
    // of resize_info.
    if ((r = vpc_check_paste_border_info(out.picture_width, out.picture_height, out.picture_format,
                                         &src, cmd.resize2_info[i].resize_width,
                                         cmd.resize2_info[i].resize_height, &cmd.paste_offset[i],
                                         &cmd.border_info[i], cmd.border_enable)) != 0) {
        KALO_LOGE("check output pic[%u] crop resize resize paste info failed.", i);
        return r;
    }
    return 0;
}

// Entry i of each per-output array describes one output, so i must be below the output_count that
// vpc_check_task_param has bounded. The picture is checked first, then the crop against the
// source, then the resize and paste against the picture.
uint32_t check_output(const vpc_task_cmd &cmd, const qo_pic_info &src, uint32_t i) noexcept {
    if (cmd.dest_pic[i] == 0) {
        return null_record_pointer("dest_pic", i);
    }
    const qo_pic_info &out = *pic_at(cmd.dest_pic[i]);
    uint32_t r = check_output_picture(src, out, i);
    if (r != 0) {
        return r;
    }
    const qo_vpc_crop_region &crop = cmd.crop_region[i];
    if ((r = check_crop(crop, src, i)) != 0) {
        return r;
    }
    // A plain crop neither scales nor places its result, so the region must match the output
    // exactly: a 640 x 480 crop into a 642 x 480 picture is refused.
    if (cmd.func_type == VPC_FUNC_CROP) {
        if (crop.crop_width != out.picture_width) {
            KALO_LOGE("crop real width(%u) is not equal to dest pic width(%u)\n", crop.crop_width,
                      out.picture_width);
            KALO_LOGE("check output pic[%u] crop special failed.", i);
            return kIllegal;
        }
        if (crop.crop_height != out.picture_height) {
            KALO_LOGE("crop real height(%u) is not equal to dest pic height(%u)\n",
                      crop.crop_height, out.picture_height);
            KALO_LOGE("check output pic[%u] crop special failed.", i);
            return kIllegal;
        }
    }
    const vpc_resize_entry &resize = cmd.resize_info[i];
    // The flag is 1 only for the two-stage function, whose first resize yields an intermediate
    // picture and not the output. The entry is checked for the other functions too, so even a
    // plain crop needs an acceptable resize_info; vpc_init_task_cmd fills it with the width and
    // height it is given.
    const uint32_t skip = cmd.func_type == VPC_FUNC_CROP_RESIZE_RESIZE_PASTE ? 1 : 0;
    if ((r = vpc_check_resize_info(out.picture_width, out.picture_height, out.picture_format,
                                   &resize, skip)) != 0) {
        KALO_LOGE("check output pic[%u] resize failed.", i);
        return r;
    }
    // Without a paste step the resized picture must fill the output exactly; the functions that
    // paste are not held to this.
    if (cmd.func_type == VPC_FUNC_CROP_RESIZE) {
        if (resize.resize_width != out.picture_width) {
            KALO_LOGE("resize width %u should be equal to output width %u \n", resize.resize_width,
                      out.picture_width);
            KALO_LOGE("check output pic[%u] resize special failed.", i);
            return kIllegal;
        }
        if (resize.resize_height != out.picture_height) {
            KALO_LOGE("resize height %u should be equal to output height %u \n",
                      resize.resize_height, out.picture_height);
            KALO_LOGE("check output pic[%u] resize special failed.", i);
            return kIllegal;
        }
    }
    // Must leave here: the paste check below uses the size of resize_info, which for this function
    // is only the intermediate size.
    if (cmd.func_type == VPC_FUNC_CROP_RESIZE_RESIZE_PASTE) {
        return check_two_stage(cmd, src, out, i);
    }
    if ((r = vpc_check_paste_border_info(
             out.picture_width, out.picture_height, out.picture_format, &src, resize.resize_width,
             resize.resize_height, &cmd.paste_offset[i], &cmd.border_info[i], cmd.border_enable)) !=
        0) {
        KALO_LOGE("check output pic[%u] paste or makeborder info failed.", i);
        return r;
    }
    return 0;
}

uint32_t padding_failed() noexcept {
    KALO_LOGE("check padding failed, ret = %x.", kIllegal);
    return kIllegal;
}

// The copy-make-border block: sizes within the mode's limit, and the first
// output exactly the bordered source.
uint32_t check_border_block(const vpc_task_cmd &cmd, const qo_pic_info &src) noexcept {
    // Four zero sizes mean no border was asked for. Returning here matters for ordinary tasks,
    // whose first output need not have the size of the source; vpc_init_task_cmd sets these zeros.
    if (cmd.top == 0 && cmd.bottom == 0 && cmd.left == 0 && cmd.right == 0) {
        return 0;
    }
    // Mode 2 allows at most 2 on each side, so a single side of 3 refuses the task.
    if (cmd.mode == 2) {
        if (cmd.top > 2 || cmd.bottom > 2) {
            KALO_LOGE(
                "top_filling_size %u or bottom_filling_size %u cannot be greater than %d in "
                "reflected border "
                "type",
                cmd.top, cmd.bottom, 2);
            return padding_failed();
        }
        if (cmd.left > 2 || cmd.right > 2) {
            KALO_LOGE(
                "left_filling_size %u or right_filling_size %u can't be greater than %d in "
                "reflected border "
                "type",
                cmd.left, cmd.right, 2);
            return padding_failed();
        }
    } else if (cmd.mode == 0 || cmd.mode == 1) {
        // The limit holds for each side separately: top and bottom may both be 4095, adding 8190
        // rows together.
        if (cmd.top > 4095 || cmd.bottom > 4095) {
            KALO_LOGE(
                "top_filling_size %u or bottom_filling_size %u cannot be greater than %d in const "
                "or replicate "
                "mode",
                cmd.top, cmd.bottom, 4095);
            return padding_failed();
        }
        if (cmd.left > 4095 || cmd.right > 4095) {
            KALO_LOGE(
                "left_filling_size %u or right_filling_size %u can't be greater than %d in const "
                "or replicate "
                "mode",
                cmd.left, cmd.right, 4095);
            return padding_failed();
        }
    }
    if (cmd.dest_pic[0] == 0) {
        return null_record_pointer("dest_pic", 0);
    }
    const qo_pic_info &out = *pic_at(cmd.dest_pic[0]);
    // A 1920 wide source with 8 on the left and 8 on the right needs an output exactly 1936 wide.
    // The first term is widened so that the sum is formed in 64 bits and cannot wrap round to a
    // matching width.
    if (out.picture_width != static_cast<uint64_t>(cmd.left) + cmd.right + src.picture_width) {
        KALO_LOGE(
            "dest_pic.width %u != src_pic.width %u + left_padding_size %u + right_padding_size %u.",
            out.picture_width, src.picture_width, cmd.left, cmd.right);
        return padding_failed();
    }
    if (out.picture_height != static_cast<uint64_t>(cmd.top) + cmd.bottom + src.picture_height) {
        KALO_LOGE(
            "dest_pic.high %u != src_pic.high %u + top_padding_size %u + bottom_padding_size %u",
            out.picture_height, src.picture_height, cmd.top, cmd.bottom);
        return padding_failed();
    }
    return 0;
}

// Rounds up, so an odd size keeps its last column or row: 1080 by 16 gives 1095 / 16 = 68, not 67.
// The 64-bit sum keeps values near the top of the 32-bit range from wrapping; f must not be 0.
uint32_t ceil_div(uint32_t v, uint32_t f) noexcept {
    return static_cast<uint32_t>((static_cast<uint64_t>(v) + f - 1) / f);
}

// A level of a format without a size rule must still hold ws x hs bytes:
// the engine writes grey samples into it.
uint32_t check_level_plain_buffer(const qo_pic_info &p) noexcept {
    uint64_t need = 0;
    // A true result means the format has a size rule, and nothing more is asked here;
    // check_pyramid calls vpc_check_pic_buffer before this function.
    if (vpc_buffer_need(p.picture_format, p.picture_width_stride, p.picture_height_stride, &need)) {
        return 0;
    }
    // Widened before multiplying, since a 32-bit product of two large strides could wrap to a
    // small need that any buffer meets.
    need = static_cast<uint64_t>(p.picture_width_stride) * p.picture_height_stride;
    return p.picture_buf_size < need ? vpc_refuse_buffer(p.picture_buf_size, need, p.picture_format)
                                     : 0;
}

// Takes the place of the per-output checks: the outputs come from level_pic, and output_count, the
// crops, resizes and border sizes are not read.
uint32_t check_pyramid(const vpc_task_cmd &cmd, const qo_pic_info &src) noexcept {
    if (src.picture_format != 0) {
        KALO_LOGE("pyramid only support format 0 now. Input format is %u", src.picture_format);
        return kIllegal;
    }
    // One less than pyramid_pic_num: with 5, entries 0 to 3 of level_pic are checked.
    const uint32_t levels = cmd.pyramid_pic_num - 1;
    uint32_t r = vpc_check_pyramid_src_resolution(&src, levels);
    if (r != 0) {
        KALO_LOGE("check pyramid src pic resolution fail.");
        return r;
    }
    if ((r = vpc_check_pic_stride(&src)) != 0) {
        KALO_LOGE("check pyramid src pic stride fail.");
        return r;
    }
    for (uint32_t k = 0; k < levels; ++k) {
        if (cmd.level_pic[k] == 0) {
            return null_record_pointer("level_pic", k);
        }
        const qo_pic_info &p = *pic_at(cmd.level_pic[k]);
        if ((r = vpc_check_pic_width_height(p.picture_width, p.picture_height, p.picture_format)) !=
            0) {
            KALO_LOGE("check pyramid out_pic's width and height failed");
            return r;
        }
        if ((r = vpc_check_pic_stride(&p)) != 0) {
            KALO_LOGE("check pyramid out_pic's stride failed");
            return r;
        }
        // The plain size check runs only when the first check passes, and r keeps the code of
        // whichever one failed.
        if ((r = vpc_check_pic_buffer(&p)) != 0 || (r = check_level_plain_buffer(p)) != 0) {
            KALO_LOGE("check pyramid out buffer[%u] failed", k);
            return r;
        }
        // The divisor doubles with each level: 2, 4, 8, 16. Each size is derived from the source
        // and not from the level before, so 1920 x 1080 needs 960 x 540, 480 x 270, 240 x 135 and
        // 120 x 68, the last height being 67.5 rounded up.
        const uint32_t f = 2u << k;
        const uint32_t ew = ceil_div(src.picture_width, f);
        const uint32_t eh = ceil_div(src.picture_height, f);
        if (p.picture_width != ew || p.picture_height != eh) {
            KALO_LOGE("width and height must be 1/2,1/4,1/8,1/16 between src pic and dest pic");
            KALO_LOGE("level_%u: width should be %d, height should be %d", k + 1,
                      static_cast<int32_t>(ew), static_cast<int32_t>(eh));
            return kIllegal;
        }
    }
    return 0;
}

}  // namespace

// Returns 0 when the record passes, otherwise the code of the first failing check; later outputs
// or levels are then not examined.
KALO_EXPORT uint32_t vpc_check_task_param(const vpc_task_cmd *cmd) noexcept {
    if (cmd == nullptr) {
        KALO_LOGE("Error 0x%x: %s is nullptr \n", QO_ERR_VPC_NULL_PTR, "task cmd");
        return QO_ERR_VPC_NULL_PTR;
    }
    if (cmd->source_pic == 0) {
        return null_record_pointer("source_pic", 0);
    }
    const qo_pic_info &src = *pic_at(cmd->source_pic);
    uint32_t r = check_source(*cmd, src);
    if (r != 0) {
        return r;
    }
    // Leaves before output_count is tested, so that field does not matter for a pyramid record.
    if (cmd->func_type == VPC_FUNC_PYRAMID) {
        return check_pyramid(*cmd, src);
    }
    // Must come before the loop, which uses the count to index the fixed-size arrays of the
    // record.
    if (cmd->output_count < 1 || cmd->output_count > VPC_MAX_OUTPUT_NUM) {
        KALO_LOGE("Error 0x%x: task record output_count %u should be in [1, 256]\n", kIllegal,
                  cmd->output_count);
        return kIllegal;
    }
    for (uint32_t i = 0; i < cmd->output_count; ++i) {
        if ((r = check_output(*cmd, src, i)) != 0) {
            return r;
        }
    }
    // Runs last, once output 0 has passed its own checks, and compares only that output with the
    // bordered source.
    return check_border_block(*cmd, src);
}
