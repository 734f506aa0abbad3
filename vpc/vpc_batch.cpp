// Batch operations: several source pictures, each with one or more regions
// cropped, resized and pasted (and bordered) into their own outputs, in one
// task. The per-region parameters travel in a heap block that the driver
// reads during the request.
#include <memory>

#include "osal/kalo_internal.h"
#include "osal/kalo_log.h"
#include "qo_sys.h"
#include "qo_vpc_ops2.h"
#include "vpc/vpc_internal.h"

namespace {

// Runs either of two batch operations, crop-resize-paste or crop-resize-border, as one driver
// request over up to 256 regions. batch_operation validates the caller's arguments, flattens the
// per-picture entries into a command record plus a heap parameter block, checks the finished
// record, pads the source pictures that need it and issues the ioctl. Both operations share this
// path: a constant BatchOp supplies the codes and log texts that differ, and the entry type
// selects the fill_entry overload. The record holds addresses, not copies, of the pictures, so the
// caller's arrays and the block must stay alive until the ioctl returns.
constexpr uint32_t kIllegal = QO_ERR_VPC_ILLEGAL_PARAM;

// The command record carries pointers as 64-bit integers; pic_at and param_of turn them back.
uint64_t addr(const void *p) noexcept {
    return reinterpret_cast<uint64_t>(p);
}

// Does no null test: an address of 0 comes back as a null pointer, so callers test the record's
// fields before they dereference the result.
const qo_pic_info *pic_at(uint64_t a) noexcept {
    return reinterpret_cast<const qo_pic_info *>(static_cast<uintptr_t>(a));
}

const vpc_batch_task_param *param_of(const vpc_batch_task_cmd &cmd) noexcept {
    return reinterpret_cast<const vpc_batch_task_param *>(static_cast<uintptr_t>(cmd.batch_param));
}

// Logs and hands back the error code, so that a check can fail in a single return statement.
uint32_t record_null(const char *what) noexcept {
    KALO_LOGE("Error 0x%x: batch task record %s is nullptr\n", QO_ERR_VPC_NULL_PTR, what);
    return QO_ERR_VPC_NULL_PTR;
}

// A hand-built record must hold a block and pictures for every region it
// counts before anything is read through it.
uint32_t check_record_shape(const vpc_batch_task_cmd *cmd) noexcept {
    if (cmd == nullptr) {
        return record_null("cmd");
    }
    // The count is bounded before the loop below uses it to index source_pic and dest_pic; 0 and
    // 257 are both refused.
    if (cmd->total_region_count < 1 || cmd->total_region_count > VPC_MAX_OUTPUT_NUM) {
        KALO_LOGE("total_region_count %u cannot be greater than 256.\n", cmd->total_region_count);
        return kIllegal;
    }
    if (cmd->batch_param == 0) {
        return record_null("batch_param");
    }
    for (uint32_t k = 0; k < cmd->total_region_count; ++k) {
        if (cmd->source_pic[k] == 0 || cmd->dest_pic[k] == 0) {
            return record_null(cmd->source_pic[k] == 0 ? "source_pic" : "dest_pic");
        }
    }
    return 0;
}

// Passes r through unchanged and adds the line naming the failed stage, so each failure logs its
// specific cause first and this summary second.
uint32_t resolution_failed(uint32_t r, uint32_t k) noexcept {
    KALO_LOGE("check resolution_and_format[%u]", k);
    return r;
}

// On failure the caller must return without using *chip; the || chains below ensure that by
// skipping the format check.
uint32_t read_chip(uint32_t *chip) noexcept {
    const uint32_t r = qo_mpi_sys_get_chip_type(chip);
    if (r != 0) {
        KALO_LOGE("get chip type failed, ret = %d\n", static_cast<int32_t>(r));
    }
    return r;
}

// Steps 1 to 8: sizes, formats and strides of the region's two pictures.
uint32_t check_resolution_and_format(const qo_pic_info &s, const qo_pic_info &d,
                                     uint32_t k) noexcept {
    uint32_t r = vpc_check_pic_width_height(s.picture_width, s.picture_height, s.picture_format);
    if (r != 0) {
        KALO_LOGE("check source_pic[%u] input width and height failed", k);
        return resolution_failed(r, k);
    }
    uint32_t chip = 0;
    // r keeps the code of whichever call failed first, since the format check runs only after the
    // chip type was read successfully.
    if ((r = read_chip(&chip)) != 0 || (r = vpc_check_input_format(s.picture_format, chip)) != 0) {
        KALO_LOGE("check source_pic[%u] format failed", k);
        return resolution_failed(r, k);
    }
    if ((r = vpc_check_pic_stride(&s)) != 0) {
        KALO_LOGE("check source_pic[%u] input stride failed", k);
        return resolution_failed(r, k);
    }
    if ((r = read_chip(&chip)) != 0 || (r = vpc_check_output_format(d.picture_format, chip)) != 0) {
        KALO_LOGE("check dest pic[%u] format failed", k);
        return resolution_failed(r, k);
    }
    // A source of format 1002 can only go to 1002, and on chip types 0 and 1 a source of format 0
    // can only go to 0. The rule is one-way: a 1002 output from another source format is not
    // refused by this test.
    if ((s.picture_format == 1002 && d.picture_format != 1002) ||
        ((chip == 0 || chip == 1) && s.picture_format == 0 && d.picture_format != 0)) {
        KALO_LOGE("when src format is %u, dest format should be the same. Dest format is %u",
                  s.picture_format, d.picture_format);
        KALO_LOGE("check dest pic[%u] format failed", k);
        return resolution_failed(kIllegal, k);
    }
    if ((r = vpc_check_pic_width_height(d.picture_width, d.picture_height, d.picture_format)) !=
        0) {
        KALO_LOGE("check dest pic[%u] width and height failed", k);
        return resolution_failed(r, k);
    }
    if ((r = vpc_check_output_max_size(d.picture_width, d.picture_height)) != 0) {
        KALO_LOGE("check dest_pic_info[%u] max width and height failed", k);
        return resolution_failed(r, k);
    }
    if ((r = vpc_check_pic_stride(&d)) != 0) {
        KALO_LOGE("check dest_pic_info[%u] output stride failed", k);
        return resolution_failed(r, k);
    }
    return 0;
}

uint32_t check_region(const vpc_batch_task_cmd &cmd, const vpc_batch_task_param &p,
                      uint32_t k) noexcept {
    // Both addresses are dereferenced untested, so check_record_shape must have accepted the
    // record first.
    const qo_pic_info &s = *pic_at(cmd.source_pic[k]);
    const qo_pic_info &d = *pic_at(cmd.dest_pic[k]);
    uint32_t r = check_resolution_and_format(s, d, k);
    if (r != 0) {
        return r;
    }
    // The input limit depends on func_type, which is why it is tested here and not with the
    // operation-independent checks above.
    if ((r = vpc_check_input_max_size(s.picture_width, s.picture_height, cmd.func_type)) != 0) {
        KALO_LOGE("check source_pic[%u] input max width and height failed", k);
        return r;
    }
    // One long side is enough to trigger the format limit: a 5000 x 100 source passes with format
    // 10 and fails with format 11.
    if ((s.picture_width > 4096 || s.picture_height > 4096) && s.picture_format > 10) {
        KALO_LOGE(
            "Function %u supports input larger than 4096, but the format should be [0, 10]. Input "
            "format is %u",
            cmd.func_type, s.picture_format);
        KALO_LOGE("check func source_pic[%u] format failed", k);
        return kIllegal;
    }
    if ((r = vpc_check_pic_buffer(&s)) != 0) {
        KALO_LOGE("check source_pic[%u] input buffer failed", k);
        return r;
    }
    if ((r = vpc_check_pic_buffer(&d)) != 0) {
        KALO_LOGE("check dest_pic_info[%u] buffer failed", k);
        return r;
    }
    // The helper's own code is dropped here; a crop outside the source is reported as an illegal
    // parameter.
    if (vpc_check_crop_in_source(p.crop_region[k], s) != 0) {
        KALO_LOGE("check crop_region[%u] failed", k);
        return kIllegal;
    }
    const vpc_resize_entry &rs = p.resize_info[k];
    if ((r = vpc_check_resize_info(d.picture_width, d.picture_height, d.picture_format, &rs, 0)) !=
        0) {
        KALO_LOGE("check resize_info[%u] failed", k);
        return r;
    }
    // Takes the resized size, not the crop size, because that is the area pasted into the output.
    // border_enable tells the helper which of the two operations the record belongs to.
    if ((r = vpc_check_paste_border_info(d.picture_width, d.picture_height, d.picture_format, &s,
                                         rs.resize_width, rs.resize_height, &p.paste_offset[k],
                                         &p.border_info[k], cmd.border_enable)) != 0) {
        KALO_LOGE("check paste or makeborder info[%u] failed", k);
        return r;
    }
    return 0;
}

}  // namespace

KALO_EXPORT uint32_t vpc_batch_check_need_padding(const vpc_batch_task_cmd *cmd, uint32_t k,
                                                  uint32_t *need_padding) noexcept {
    // Repeats the null tests of check_record_shape because fill_regions calls this on a record
    // that is still being filled, before the full check has run.
    if (cmd == nullptr || need_padding == nullptr) {
        return record_null(cmd == nullptr ? "cmd" : "need_padding");
    }
    // The index is tested before the next condition reads source_pic[k] and dest_pic[k]. It is
    // compared with the array limit, not with total_region_count.
    if (k >= VPC_MAX_OUTPUT_NUM) {
        KALO_LOGE("Error 0x%x: region index %u should be smaller than 256\n", kIllegal, k);
        return kIllegal;
    }
    if (cmd->batch_param == 0 || cmd->source_pic[k] == 0 || cmd->dest_pic[k] == 0) {
        return record_null(cmd->batch_param == 0 ? "batch_param" : "picture");
    }
    const qo_pic_info &s = *pic_at(cmd->source_pic[k]);
    const qo_pic_info &d = *pic_at(cmd->dest_pic[k]);
    const qo_vpc_crop_region &c = param_of(*cmd)->crop_region[k];
    const vpc_resize_entry &rs = param_of(*cmd)->resize_info[k];
    // The sum is taken in 64 bits so that a huge offset cannot wrap round to a match. With a
    // 640-pixel source, left 320 and width 320 reach the edge, while left 300 and width 320 stop
    // at 620 and do not.
    const bool reaches_edge =
        static_cast<uint64_t>(c.left_offset) + c.crop_width == s.picture_width;
    // A change in either dimension counts as scaling. A padding candidate cropped up to its right
    // edge at unchanged size therefore needs padding only when the output is RGB-like.
    const bool scaled = c.crop_width != rs.resize_width || c.crop_height != rs.resize_height;
    *need_padding =
        vpc_is_padding_candidate(s) && reaches_edge && (vpc_is_rgb_like(d.picture_format) || scaled)
            ? 1
            : 0;
    return 0;
}

// Stops at the first failing region and returns its code. The shape check must come first, since
// param_of and check_region read through the addresses it tests.
KALO_EXPORT uint32_t vpc_check_batch_task_param(const vpc_batch_task_cmd *cmd) noexcept {
    uint32_t r = check_record_shape(cmd);
    if (r != 0) {
        return r;
    }
    for (uint32_t k = 0; k < cmd->total_region_count; ++k) {
        if ((r = check_region(*cmd, *param_of(*cmd), k)) != 0) {
            return r;
        }
    }
    return 0;
}

namespace {

// What sets the two batch operations apart.
struct BatchOp {
    // Goes into the record and from there selects the input size limit in check_region; it has to
    // match the ioctl request below.
    uint32_t func_type;
    uint64_t request;
    // 0 for paste and 1 for border; copied into the record and read again by the paste and border
    // check.
    uint32_t border_enable;
    const char *array_name;
    // The three callbacks only log; batch_operation returns r itself. This one runs when
    // check_counts fails, before the block is allocated.
    void (*user_param_failed)(uint32_t r, uint32_t dev, int32_t chn, uint32_t pic_num) noexcept;
    // Runs when the finished record is refused by vpc_check_batch_task_param.
    void (*check_failed)(uint32_t r, uint32_t dev, int32_t chn, uint32_t pic_num) noexcept;
    void (*padding_failed)(uint32_t r, uint32_t dev, int32_t chn) noexcept;
};

// Fills both check slots of kBorder, whose two failures share one text; kPaste has a separate text
// for each.
void border_user_param_failed(uint32_t r, uint32_t d, int32_t c, uint32_t n) noexcept {
    KALO_LOGE(
        "Error 0x%x: device id %u, user chn id %d check batch(pic_num:%u) task user param fail. "
        "please check "
        "your input param, source_pic[] is array of pointers.\n",
        r, d, c, n);
}

// The initialisers are positional, and the first two callbacks have the same type, so swapping
// them would still compile and only mix up the logs. The lambdas capture nothing, which lets them
// convert to plain function pointers.
constexpr BatchOp kPaste{
    VPC_FUNC_BATCH_CROP_RESIZE_PASTE,
    VPC_IOC_BATCH_CROP_RESIZE_PASTE,
    0,
    "crop_resize_paste_info",
    [](uint32_t r, uint32_t d, int32_t c, uint32_t n) noexcept {
        KALO_LOGE(
            "Error 0x%x: device id %u, user chn id %d check batch(pic_num:%u) task user param "
            "fail.please check "
            "your input param, source_pic[] is array of pointers.\n",
            r, d, c, n);
    },
    [](uint32_t r, uint32_t d, int32_t c, uint32_t n) noexcept {
        KALO_LOGE(
            "Error 0x%x: device id %u, user chn id %d check batch(pic_num:%u) task param failed. "
            "please check "
            "your input param, source_pic[] is array of pointers.",
            r, d, c, n);
    },
    [](uint32_t r, uint32_t d, int32_t c) noexcept {
        // r is printed twice, once as the error code and once as the return value.
        KALO_LOGE("Error 0x%x: device id %u user chn id %d padding_last_col_data failed, ret = %x.",
                  r, d, c, r);
    },
};

constexpr BatchOp kBorder{
    VPC_FUNC_BATCH_CROP_RESIZE_BORDER,
    VPC_IOC_BATCH_CROP_RESIZE_BORDER,
    1,
    "crop_resize_border_info",
    border_user_param_failed,
    border_user_param_failed,
    [](uint32_t r, uint32_t d, int32_t c) noexcept {
        KALO_LOGE("Error 0x%x: device id %u, user chn id %d padding_last_col_data failed.", r, d,
                  c);
    },
};

// The picture count, each picture and its region count, and their sum.
uint32_t check_counts(qo_pic_info *const source_pic[], uint32_t pic_num, const uint32_t count[],
                      uint32_t *total) noexcept {
    // Bounds pic_num before the loop reads source_pic and count with it.
    if (pic_num < 1 || pic_num > VPC_MAX_OUTPUT_NUM) {
        KALO_LOGE("source pic count %u is should be in [1,256].\n", pic_num);
        return kIllegal;
    }
    uint32_t sum = 0;
    for (uint32_t i = 0; i < pic_num; ++i) {
        if (source_pic[i] == nullptr) {
            KALO_LOGE("source_pic[%d] is null.\n", static_cast<int32_t>(i));
            return QO_ERR_VPC_NULL_PTR;
        }
        // A source without regions is refused, so a picture that passes here has at least one
        // entry in the flat array.
        if (count[i] < 1 || count[i] > VPC_MAX_OUTPUT_NUM) {
            KALO_LOGE("source_pic[%u] 's region count[%u] should be in [1, %d].\n", i, count[i],
                      static_cast<int32_t>(VPC_MAX_OUTPUT_NUM));
            return kIllegal;
        }
        // Cannot wrap: at most 256 pictures with at most 256 regions each add up to 65536, so
        // testing the sum once after the loop is enough.
        sum += count[i];
    }
    // The limit applies to the whole batch: two pictures with 200 regions each pass one by one but
    // fail here with 400. *total is written only on success.
    if (sum > VPC_MAX_OUTPUT_NUM) {
        KALO_LOGE("total_region_count %u cannot be greater than 256.\n", sum);
        return kIllegal;
    }
    *total = sum;
    return 0;
}

// Pairs osal_malloc_ with osal_free_ under the same tag. With this deleter, the early returns of
// batch_operation release the block without further code.
struct BlockFree {
    void operator()(vpc_batch_task_param *p) const noexcept {
        osal_free_(p, "vpc_batch_task_param");
    }
};
using Block = std::unique_ptr<vpc_batch_task_param, BlockFree>;

void copy_region(vpc_batch_task_param &p, uint32_t k, const qo_vpc_crop_region &crop,
                 const qo_vpc_resize_info &rs, uint32_t top, uint32_t left) noexcept {
    p.crop_region[k] = crop;
    p.resize_info[k] = vpc_resize_entry{static_cast<uint16_t>(rs.resize_width),
                                        static_cast<uint16_t>(rs.resize_height),
                                        static_cast<uint16_t>(rs.interpolation)};
    // The offset entry stores left before top, while the parameters here come as top, then left.
    // Both are plain integers, so a swapped pair would compile unnoticed.
    p.paste_offset[k] = vpc_paste_offset{left, top};
}

// The source picture is unused but keeps the signature equal to the border overload, so that
// fill_regions can call either. border_info[k] stays zero from the initialisation of the block.
uint32_t fill_entry(vpc_batch_task_param &p, uint32_t k, const qo_vpc_crop_resize_paste_info &e,
                    const qo_pic_info &) noexcept {
    copy_region(p, k, e.crop_region, e.resize_info, e.dest_top_offset, e.dest_left_offset);
    return 0;
}

// The source format is needed because it decides how the border colour is packed. A border type or
// scalar out of range makes this fail.
uint32_t fill_entry(vpc_batch_task_param &p, uint32_t k, const qo_vpc_crop_resize_border_info &e,
                    const qo_pic_info &src) noexcept {
    copy_region(p, k, e.crop_region, e.resize_info, e.dest_top_offset, e.dest_left_offset);
    return vpc_config_border(e.border_type, e.scalar_value, src.picture_format, &p.border_info[k]);
}

// Fills the record and the block region by region and marks the source
// pictures that need their last chroma column padded.
template <class E>
uint32_t fill_regions(vpc_batch_task_cmd &cmd, vpc_batch_task_param &p,
                      qo_pic_info *const source_pic[], uint32_t pic_num, E entries[],
                      const uint32_t count[], bool pad[]) noexcept {
    // k runs on across pictures, as entries is one flat array in picture order. With counts {2,
    // 3}, picture 0 takes entries 0 and 1, and picture 1 takes entries 2 to 4.
    uint32_t k = 0;
    for (uint32_t i = 0; i < pic_num; ++i) {
        for (uint32_t j = 0; j < count[i]; ++j, ++k) {
            cmd.source_pic[k] = addr(source_pic[i]);
            // The address of the entry serves as the address of its output picture, so that
            // picture has to be the first member of both entry types.
            cmd.dest_pic[k] = addr(&entries[k]);
            // Must run before the padding test below, which reads the crop and the size just
            // stored in the block.
            if (fill_entry(p, k, entries[k], *source_pic[i]) != 0) {
                return kIllegal;
            }
            uint32_t need = 0;
            // One region is enough to mark a picture, and the test is skipped once pad[i] is set.
            // An error answer counts as no padding; the record check that follows the fill covers
            // the same fields.
            if (!pad[i] && vpc_batch_check_need_padding(&cmd, k, &need) == 0 && need != 0) {
                pad[i] = true;
            }
        }
    }
    return 0;
}

// Common body of both operations. E is deduced from the caller's array, so the BatchOp passed in
// has to belong to the same operation as the entry type.
template <class E>
uint32_t batch_operation(const BatchOp &op, uint32_t chn, qo_pic_info *source_pic[],
                         uint32_t pic_num, E entries[], uint32_t count[], uint32_t *task_id,
                         int32_t milli_sec) noexcept {
    uint32_t index = 0;
    uint32_t r = vpc_op_prologue(chn,
                                 {{task_id, "task_id"},
                                  {source_pic, "source_pic"},
                                  {entries, op.array_name},
                                  {count, "count"}},
                                 &index);
    if (r != 0) {
        return r;
    }
    // -1 is the lowest value accepted.
    if (milli_sec < -1) {
        KALO_LOGE("Error 0x%x: input_millisec %d should be equal or larger than -1\n", kIllegal,
                  milli_sec);
        return kIllegal;
    }
    if ((r = vpc_op_check_created(index, chn, VpcUnexistText::does_not_exist)) != 0) {
        return r;
    }
    const uint32_t dev = vpc_device_of(index);
    const auto user = static_cast<int32_t>(chn);
    uint32_t total = 0;
    // total is set only when this succeeds; from here on it bounds the indices into the block and
    // the record.
    if ((r = check_counts(source_pic, pic_num, count, &total)) != 0) {
        op.user_param_failed(r, dev, user, pic_num);
        return r;
    }
    // Owned by a unique_ptr so that the failing paths below free it. It is set to zero before use,
    // which the paste operation relies on for its border entries.
    Block block(static_cast<vpc_batch_task_param *>(
        osal_malloc_(sizeof(vpc_batch_task_param), "vpc_batch_task_param")));
    if (!block) {
        KALO_LOGE("Error 0x%x: device id %u, user chn id %d malloc failed.", QO_ERR_VPC_NO_MEM, dev,
                  user);
        return QO_ERR_VPC_NO_MEM;
    }
    *block = vpc_batch_task_param{};
    vpc_batch_task_cmd cmd{};
    cmd.func_type = op.func_type;
    cmd.task_id = addr(task_id);
    cmd.milli_sec = milli_sec;
    cmd.total_region_count = total;
    cmd.border_enable = op.border_enable;
    // Has to be set before fill_regions: the padding test refuses a record whose batch_param is 0,
    // and fill_regions would take that as no padding needed.
    cmd.batch_param = addr(block.get());
    // One flag per position in source_pic, not per region, so several regions of one entry lead to
    // a single padding call.
    bool pad[VPC_MAX_OUTPUT_NUM] = {};
    if (fill_regions(cmd, *block, source_pic, pic_num, entries, count, pad) != 0) {
        KALO_LOGE("Error 0x%x: device id %u, user chn id %d config border info failed.", kIllegal,
                  dev, user);
        return kIllegal;
    }
    // Comes before the padding, so that no picture is handed to it until every region of the batch
    // has passed.
    if ((r = vpc_check_batch_task_param(&cmd)) != 0) {
        op.check_failed(r, dev, user, pic_num);
        return r;
    }
    for (uint32_t i = 0; i < pic_num; ++i) {
        // A failure at picture i ends the call without a request, and marked pictures before i
        // have already been padded by then.
        if (pad[i] && (r = padding_last_col_data(source_pic[i])) != 0) {
            op.padding_failed(r, dev, user);
            return r;
        }
    }
    // Taken last, so the time spent on checks and padding is not counted as part of the
    // submission.
    cmd.submit_time = vpc_submit_time_now();
    // The block must still be alive here, since the record passes only its address.
    const int32_t raw = vpc_ioctl(index, op.request, &cmd);
    // The request has returned, so the block is released before the answer is processed instead of
    // at the end of the scope.
    block.reset();
    return vpc_finish_answer(index, raw);
}

}  // namespace

// Pairs kPaste with the paste entry type, which selects the fill_entry overload that leaves the
// border untouched.
KALO_EXPORT uint32_t qo_mpi_vpc_batch_crop_resize_paste_(
    uint32_t chn, qo_pic_info *source_pic[], uint32_t pic_num,
    qo_vpc_crop_resize_paste_info crop_resize_paste_info[], uint32_t count[], uint32_t *task_id,
    int32_t milli_sec) noexcept {
    return batch_operation(kPaste, chn, source_pic, pic_num, crop_resize_paste_info, count, task_id,
                           milli_sec);
}

// Pairs kBorder with the border entry type; the fill can then fail on a bad border type or scalar.
KALO_EXPORT uint32_t qo_mpi_vpc_batch_crop_resize_border_(
    uint32_t chn, qo_pic_info *source_pic[], uint32_t pic_num,
    qo_vpc_crop_resize_border_info crop_resize_border_info[], uint32_t count[], uint32_t *task_id,
    int32_t milli_sec) noexcept {
    return batch_operation(kBorder, chn, source_pic, pic_num, crop_resize_border_info, count,
                           task_id, milli_sec);
}

// Public name; forwards its arguments unchanged and adds no checks.
KALO_EXPORT uint32_t
QoMpiVpcBatchCropResizePaste(uint32_t chn, qo_pic_info *source_pic[], uint32_t pic_num,
                             qo_vpc_crop_resize_paste_info crop_resize_paste_info[],
                             uint32_t count[], uint32_t *task_id, int32_t milli_sec) noexcept {
    return qo_mpi_vpc_batch_crop_resize_paste_(chn, source_pic, pic_num, crop_resize_paste_info,
                                               count, task_id, milli_sec);
}

KALO_EXPORT uint32_t
QoMpiVpcBatchCropResizeMakeBorder(uint32_t chn, qo_pic_info *source_pic[], uint32_t pic_num,
                                  qo_vpc_crop_resize_border_info crop_resize_border_info[],
                                  uint32_t count[], uint32_t *task_id, int32_t milli_sec) noexcept {
    return qo_mpi_vpc_batch_crop_resize_border_(chn, source_pic, pic_num, crop_resize_border_info,
                                                count, task_id, milli_sec);
}
