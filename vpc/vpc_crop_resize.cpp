// Crop and resize: one source cut and scaled into one or more outputs. Each
// operation fills a task record, has it validated, pads the source's last
// chroma column where the chip needs it, and submits it.
#include <cmath>

#include "osal/kalo_internal.h"
#include "osal/kalo_log.h"
#include "qo_sys.h"
#include "qo_vpc_ops.h"
#include "vpc/vpc_internal.h"

namespace {

// Takes the translated index, not the caller's channel number. Integer division groups the
// channels: indexes 0 to VPC_CHN_PER_DEVICE - 1 give device 0, and the next one gives device 1.
uint32_t device_of(uint32_t index) noexcept {
    return index / VPC_CHN_PER_DEVICE;
}
int32_t pid() noexcept {
    return static_cast<int32_t>(qo_mpi_sys_get_tgid());
}

// Hands back the code it logs, so a null check can log and leave in a single return statement.
uint32_t log_null(const char *name) noexcept {
    KALO_LOGE("Error 0x%x: %s is nullptr \n", QO_ERR_VPC_NULL_PTR, name);
    return QO_ERR_VPC_NULL_PTR;
}

// What sets one operation apart from the others.
struct OpInfo {
    // Goes into the record; validate_pad_submit also reads it to keep one operation from padding.
    uint32_t func_type;
    // Goes to vpc_submit_task beside the record, so it has to match func_type.
    uint64_t request;
    // Parameter name that the null-pointer message shows for the output array or picture.
    const char *array_name;
    bool crop_message;  // crop's "doesn't exist" and its padding message
    // A function rather than a stored format string: the refusal texts differ slightly in wording,
    // and this way each stays a literal at its own KALO_LOGE call. The lambdas below capture
    // nothing, which is what lets them convert to this plain pointer.
    void (*check_failed)(uint32_t r, uint32_t device,
                         int32_t chn) noexcept;  // the validator-refusal message
};

// The one descriptor with crop_message set, which selects crop's wording in check_arguments and
// validate_pad_submit.
constexpr OpInfo kCrop{
    VPC_FUNC_CROP, VPC_IOC_CROP, "crop_region_info", true,
    [](uint32_t r, uint32_t d, int32_t c) noexcept {
        KALO_LOGE("Error 0x%x: device id %u, user chn id %d check crop param failed.", r, d, c);
    }};
// Used by qo_mpi_vpc_resize_ directly and not through region_operation, because resize has a
// single destination picture and no array of regions.
constexpr OpInfo kResize{
    VPC_FUNC_RESIZE, VPC_IOC_RESIZE, "dest_pic", false,
    [](uint32_t r, uint32_t d, int32_t c) noexcept {
        KALO_LOGE("Error 0x%x: device id %u, user chn id %d check resize param failed.", r, d, c);
    }};
constexpr OpInfo kCropResize{
    VPC_FUNC_CROP_RESIZE, VPC_IOC_CROP_RESIZE, "crop_resize_info", false,
    [](uint32_t r, uint32_t d, int32_t c) noexcept {
        KALO_LOGE("Error 0x%x: device id %u, user chn id %d check crop_resize param failed.", r, d,
                  c);
    }};
constexpr OpInfo kCropResizePaste{
    VPC_FUNC_CROP_RESIZE_PASTE, VPC_IOC_CROP_RESIZE_PASTE, "crop_resize_paste_info", false,
    [](uint32_t r, uint32_t d, int32_t c) noexcept {
        KALO_LOGE("Error 0x%x: device %u, user chn id %d check crop_resize_paste param failed.", r,
                  d, c);
    }};
// Its func_type is the one validate_pad_submit singles out as never padded.
constexpr OpInfo kCropResizeResizePaste{
    VPC_FUNC_CROP_RESIZE_RESIZE_PASTE, VPC_IOC_CROP_RESIZE_RESIZE_PASTE,
    "crop_resize_resize_paste_info", false, [](uint32_t r, uint32_t d, int32_t c) noexcept {
        KALO_LOGE("Error 0x%x: device id %u user chn id %d check param failed.", r, d, c);
    }};

// The road up to the created check: translation, descriptor, null pointers
// in order, the output count (region operations), the created check.
uint32_t check_arguments(const OpInfo &op, uint32_t chn, const void *src, const void *outputs,
                         bool counted, uint32_t count, const uint32_t *task_id,
                         uint32_t *index) noexcept {
    *index = chn;
    // Rewrites *index in place from the caller's number to the internal one. The later checks,
    // device_of and the submission work on the translated value, while chn is kept unchanged for
    // the messages.
    uint32_t r = trans_user_chn_id(index);
    if (r != 0) {
        KALO_LOGE("Error 0x%x: trans_user_chn_id failed\n", r);
        return r;
    }
    if ((r = vpc_check_open(*index)) != 0) {
        return r;
    }
    // The order of the checks decides which error a caller with several bad arguments gets: with
    // both task_id and the source null, only task_id is reported. A return of 0 is what allows the
    // callers to dereference src and outputs.
    if (task_id == nullptr) {
        return log_null("task_id");
    }
    if (src == nullptr) {
        return log_null("source_pic");
    }
    if (outputs == nullptr) {
        return log_null(op.array_name);
    }
    // The count bounds the loop in fill_regions, which indexes the record's arrays with no check
    // of its own. Resize passes counted as false, so its count is not tested. The message prints
    // the count as signed, so a caller's -1, received as 4294967295, shows up as -1 again.
    if (counted && (count < 1 || count > VPC_MAX_OUTPUT_NUM)) {
        KALO_LOGE("Error 0x%x: output_count should be in [1, 256], output_count is %d \n",
                  QO_ERR_VPC_ILLEGAL_PARAM, static_cast<int32_t>(count));
        return QO_ERR_VPC_ILLEGAL_PARAM;
    }
    // Comes last, so a null pointer or a bad count is reported even for a channel that was never
    // created.
    if ((r = vpc_check_chn_created(*index)) != 0) {
        if (op.crop_message) {
            KALO_LOGE("Error 0x%x: pid %d, device id %u, user chn id %d doesn't exist\n", r, pid(),
                      device_of(*index), static_cast<int32_t>(chn));
        } else {
            KALO_LOGE("Error 0x%x: pid %d, device id %u, user chn id %d does not exist.\n", r,
                      pid(), device_of(*index), static_cast<int32_t>(chn));
        }
        return r;
    }
    return 0;
}

// Needs a zeroed record and a src that has passed the null check, since the picture size is read
// through it. The record holds addresses of the caller's objects, not copies of them.
void start_record(vpc_task_cmd &cmd, const OpInfo &op, const qo_pic_info *src, uint32_t count,
                  uint32_t *task_id, int32_t milli_sec) noexcept {
    cmd.func_type = op.func_type;
    cmd.task_id = reinterpret_cast<uint64_t>(task_id);
    cmd.milli_sec = milli_sec;
    cmd.output_count = count;
    cmd.source_pic = reinterpret_cast<uint64_t>(src);
    // The per-output slots are written by the callers after this call, so nothing it puts there
    // can replace them.
    vpc_init_task_cmd(&cmd, src->picture_width, src->picture_height, count);
}

// Both ends are included: 12 and 17 match, 11 and 18 do not.
bool rgb_like(uint32_t format) noexcept {
    return format >= 12 && format <= 17;
}

// The record's fields are 16 bits wide; the explicit casts are needed because braces reject an
// implicit narrowing.
vpc_resize_entry to_record(const qo_vpc_resize_info &r) noexcept {
    return vpc_resize_entry{static_cast<uint16_t>(r.resize_width),
                            static_cast<uint16_t>(r.resize_height),
                            static_cast<uint16_t>(r.interpolation)};
}

// Per-entry views of the caller's region records.
vpc_resize_entry first_stage(const qo_vpc_crop_region_info &e) noexcept {
    // A plain crop has no resize step, so its output size is the crop size itself. For sizes that
    // fit 16 bits, the scaled test in fill_regions is then false, and only an RGB-like output can
    // ask for padding.
    return vpc_resize_entry{static_cast<uint16_t>(e.crop_region.crop_width),
                            static_cast<uint16_t>(e.crop_region.crop_height), 0};
}
vpc_resize_entry first_stage(const qo_vpc_crop_resize_info &e) noexcept {
    return to_record(e.resize_info);
}
vpc_resize_entry first_stage(const qo_vpc_crop_resize_paste_info &e) noexcept {
    return to_record(e.resize_info);
}
// Only the first of the two resizes; the second is stored by fill_placement.
vpc_resize_entry first_stage(const qo_vpc_crop_resize_resize_paste_info &e) noexcept {
    return to_record(e.resize_info);
}

// Fallback for entries that have nothing to place. Overload resolution prefers the two
// non-template versions below for their own types, but a new entry type with a paste position
// would compile and silently land here until it gets an overload.
template <class E>
void fill_placement(vpc_task_cmd &, uint32_t, const E &) noexcept {}
void fill_placement(vpc_task_cmd &cmd, uint32_t i,
                    const qo_vpc_crop_resize_paste_info &e) noexcept {
    // Unlike the sizes, the offsets go in without a cast, so the compiler rejects the braces if a
    // field type ever becomes too narrow.
    cmd.paste_offset[i] = vpc_paste_offset{e.dest_left_offset, e.dest_top_offset};
}
void fill_placement(vpc_task_cmd &cmd, uint32_t i,
                    const qo_vpc_crop_resize_resize_paste_info &e) noexcept {
    cmd.paste_offset[i] = vpc_paste_offset{e.dest_left_offset, e.dest_top_offset};
    // The second resize has its own array, leaving resize_info to the first stage that the padding
    // decision looks at.
    cmd.resize2_info[i] = to_record(e.resize2_info);
}

// Fills the outputs and answers whether the source needs its last chroma
// column padded: an output whose crop reaches the right edge and is
// converted to RGB-like or scaled.
template <class E>
bool fill_regions(vpc_task_cmd &cmd, const qo_pic_info &src, const E *entries,
                  uint32_t count) noexcept {
    // Depends on the source alone, so it is worked out once, before the loop.
    const bool candidate = vpc_is_padding_candidate(src);
    bool pad = false;
    for (uint32_t i = 0; i < count; ++i) {
        // Has to stay a reference: the next line stores its address in the record, and the address
        // of a loop-local copy would dangle by the time the record is validated and submitted.
        const E &e = entries[i];
        cmd.dest_pic[i] = reinterpret_cast<uint64_t>(&e);
        cmd.crop_region[i] = e.crop_region;
        // Must be set before r is bound below, since the scaled test reads the size back from the
        // record.
        cmd.resize_info[i] = first_stage(e);
        fill_placement(cmd, i, e);
        const qo_vpc_crop_region &c = e.crop_region;
        const vpc_resize_entry &r = cmd.resize_info[i];
        // The sum is made in 64 bits so that it cannot wrap. In 32 bits, an offset of 4294967295
        // plus a width of 1921 would come to 1920 and pass for the right edge of a 1920-wide
        // picture. Only an exact hit counts: offset 1280 plus width 640 reaches that edge, offset
        // 1278 does not.
        const bool reaches_edge =
            static_cast<uint64_t>(c.left_offset) + c.crop_width == src.picture_width;
        // A change in either dimension is enough: a 640x480 crop sent to 640x240 counts as scaled.
        const bool scaled = c.crop_width != r.resize_width || c.crop_height != r.resize_height;
        // Padding concerns the shared source, so one matching output is enough. The flag is never
        // cleared again, and the source is padded at most once, however many outputs need it.
        if (candidate && reaches_edge && (rgb_like(e.dest_pic_info.picture_format) || scaled)) {
            pad = true;
        }
    }
    return pad;
}

// Validation, padding and submission, shared by every operation.
uint32_t validate_pad_submit(const OpInfo &op, uint32_t index, uint32_t chn, vpc_task_cmd &cmd,
                             const qo_pic_info *src, bool pad) noexcept {
    // Validation runs before padding so that a refused task leaves the source picture's data
    // untouched. The record must be completely filled by now.
    uint32_t r = vpc_check_task_param(&cmd);
    if (r != 0) {
        op.check_failed(r, device_of(index), static_cast<int32_t>(chn));
        return r;
    }
    // The conditions are tested left to right, so padding_last_col_data runs only when it is
    // wanted. A padding failure ends the operation before anything is submitted.
    if (pad && op.func_type != VPC_FUNC_CROP_RESIZE_RESIZE_PASTE &&
        (r = padding_last_col_data(src)) != 0) {
        if (op.crop_message) {
            KALO_LOGE(
                "Error 0x%x: device id %u, user chn id %d padding_last_col_data failed, ret = %x.",
                r, device_of(index), static_cast<int32_t>(chn), r);
        } else {
            KALO_LOGE("Error 0x%x: device id %u, user chn id %d padding_last_col_data failed.", r,
                      device_of(index), static_cast<int32_t>(chn));
        }
        return r;
    }
    // The submission result goes back to the caller unchanged, with no message added here.
    return vpc_submit_task(index, op.request, &cmd);
}

// The entry type E selects the first_stage and fill_placement overloads, so one body serves crop,
// crop_resize and crop_resize_paste.
template <class E>
uint32_t region_operation(const OpInfo &op, uint32_t chn, const qo_pic_info *src, E *entries,
                          uint32_t count, uint32_t *task_id, int32_t milli_sec) noexcept {
    uint32_t index = 0;
    uint32_t r = check_arguments(op, chn, src, entries, true, count, task_id, &index);
    if (r != 0) {
        return r;
    }
    // Zeroed because each operation fills only its own fields; a plain crop, for example, writes
    // no paste_offset.
    vpc_task_cmd cmd{};
    // The common header comes first, then the outputs, then validation, which needs both.
    start_record(cmd, op, src, count, task_id, milli_sec);
    const bool pad = fill_regions(cmd, *src, entries, count);
    return validate_pad_submit(op, index, chn, cmd, src, pad);
}

// Derives an output size of 0 from the scale factors; a factor that gives
// no representable size is refused before the caller's picture is written.
uint32_t derive_size(const qo_pic_info &src, qo_pic_info &dest, double fx, double fy) noexcept {
    KALO_LOGI("dest_pic width or height is 0. They will be configured by fx and fy");
    uint32_t w = 0;
    uint32_t h = 0;
    // Adding 0.5 and cutting off the fraction rounds to the nearest integer. With fx 0.5, a width
    // of 1920 gives 960.5 and so 960, while 1921 gives 961.0 and so 961.
    const double wd = fx * src.picture_width + 0.5;
    const double hd = fy * src.picture_height + 0.5;
    if (!vpc_double_to_u32(wd, &w)) {
        KALO_LOGE("Error 0x%x: fx %f gives no valid output width\n", QO_ERR_VPC_ILLEGAL_PARAM, fx);
        return QO_ERR_VPC_ILLEGAL_PARAM;
    }
    if (!vpc_double_to_u32(hd, &h)) {
        KALO_LOGE("Error 0x%x: fy %f gives no valid output height\n", QO_ERR_VPC_ILLEGAL_PARAM, fy);
        return QO_ERR_VPC_ILLEGAL_PARAM;
    }
    // Both sizes are replaced even if only one was 0: a 640x0 destination with both factors 0.5
    // and a 1920x1080 source becomes 960x540. Nothing is written until both conversions have
    // succeeded.
    dest.picture_width = w;
    dest.picture_height = h;
    // Gets only the picture, so the new size must already be in it.
    vpc_set_default_strides(&dest);
    return 0;
}

}  // namespace

bool vpc_double_to_u32(double v, uint32_t *out) noexcept {
    // Converting a double that does not fit is undefined in C++, so such values are turned away
    // before the cast. NaN needs its own test because it compares false with everything, and
    // negative infinity would otherwise be turned into 0. The limit is 2^32: 4294967295.9 still
    // passes and becomes 4294967295. On failure *out is left alone.
    if (std::isnan(v) || std::isinf(v) || v >= 4294967296.0) {
        return false;
    }
    *out = v < 0.0 ? 0u : static_cast<uint32_t>(v);
    return true;
}

KALO_EXPORT uint32_t qo_mpi_vpc_crop_(uint32_t chn, const qo_pic_info *source_pic,
                                      qo_vpc_crop_region_info crop_region_info[],
                                      uint32_t output_count, uint32_t *task_id,
                                      int32_t milli_sec) noexcept {
    return region_operation(kCrop, chn, source_pic, crop_region_info, output_count, task_id,
                            milli_sec);
}

KALO_EXPORT uint32_t qo_mpi_vpc_crop_resize_(uint32_t chn, const qo_pic_info *source_pic,
                                             qo_vpc_crop_resize_info crop_resize_info[],
                                             uint32_t output_count, uint32_t *task_id,
                                             int32_t milli_sec) noexcept {
    return region_operation(kCropResize, chn, source_pic, crop_resize_info, output_count, task_id,
                            milli_sec);
}

KALO_EXPORT uint32_t qo_mpi_vpc_crop_resize_paste_(
    uint32_t chn, const qo_pic_info *source_pic,
    qo_vpc_crop_resize_paste_info crop_resize_paste_info[], uint32_t output_count,
    uint32_t *task_id, int32_t milli_sec) noexcept {
    return region_operation(kCropResizePaste, chn, source_pic, crop_resize_paste_info, output_count,
                            task_id, milli_sec);
}

// The caller's full 32-bit values are checked before the record truncates
// them; this operation never pads.
KALO_EXPORT uint32_t qo_mpi_vpc_crop_resize_resize_paste_(
    uint32_t chn, const qo_pic_info *source_pic,
    qo_vpc_crop_resize_resize_paste_info crop_resize_resize_paste_info[], uint32_t output_count,
    uint32_t *task_id, int32_t milli_sec) noexcept {
    // Does not go through region_operation because the chip type and the pre-check have to come
    // between the argument checks and the filling of the record.
    const OpInfo &op = kCropResizeResizePaste;
    uint32_t index = 0;
    uint32_t r = check_arguments(op, chn, source_pic, crop_resize_resize_paste_info, true,
                                 output_count, task_id, &index);
    if (r != 0) {
        return r;
    }
    uint32_t chip = 0;
    // The pre-check takes the chip type as an argument, so failing to read it ends the call.
    if ((r = qo_mpi_sys_get_chip_type(&chip)) != 0) {
        KALO_LOGE("Error 0x%x: pid %d, device id %u, user chn id %d get chip type failed.\n", r,
                  pid(), device_of(index), static_cast<int32_t>(chn));
        return r;
    }
    // Reads the caller's entries directly. Once fill_regions has run, the record holds only the
    // low 16 bits of each size, and 65537 would look like 1.
    if ((r = vpc_check_pre_crop_resize_resize_para(crop_resize_resize_paste_info, output_count,
                                                   chip)) != 0) {
        KALO_LOGE("Error 0x%x: device id %u user chn id %d pre check param failed.", r,
                  device_of(index), static_cast<int32_t>(chn));
        return r;
    }
    vpc_task_cmd cmd{};
    start_record(cmd, op, source_pic, output_count, task_id, milli_sec);
    (void)fill_regions(cmd, *source_pic, crop_resize_resize_paste_info, output_count);
    // The answer of fill_regions is dropped above and false is passed here; the func_type test in
    // validate_pad_submit holds padding back as well.
    return validate_pad_submit(op, index, chn, cmd, source_pic, false);
}

// The output size is the caller's, or derived from fx and fy when a
// dimension is 0; the derived size and strides are written into dest_pic
// (and stay there if the validator then refuses).
KALO_EXPORT uint32_t qo_mpi_vpc_resize_(uint32_t chn, const qo_pic_info *source_pic,
                                        qo_pic_info *dest_pic, double fx, double fy,
                                        uint32_t interpolation, uint32_t *task_id,
                                        int32_t milli_sec) noexcept {
    uint32_t index = 0;
    // With counted false, the 1 only fills the parameter.
    uint32_t r = check_arguments(kResize, chn, source_pic, dest_pic, false, 1, task_id, &index);
    if (r != 0) {
        return r;
    }
    // Comes before the record is built, because the size is copied into resize_info and used in
    // the padding test below.
    if (dest_pic->picture_width == 0 || dest_pic->picture_height == 0) {
        if ((r = derive_size(*source_pic, *dest_pic, fx, fy)) != 0) {
            return r;
        }
    }
    vpc_task_cmd cmd{};
    start_record(cmd, kResize, source_pic, 1, task_id, milli_sec);
    cmd.dest_pic[0] = reinterpret_cast<uint64_t>(dest_pic);
    const uint32_t w = dest_pic->picture_width;
    const uint32_t h = dest_pic->picture_height;
    cmd.resize_info[0] = vpc_resize_entry{static_cast<uint16_t>(w), static_cast<uint16_t>(h),
                                          static_cast<uint16_t>(interpolation)};
    // The whole source is scaled, so its right edge is always part of the input and the edge test
    // of fill_regions is not needed. A 1920x1080 candidate sent to 1920x1080 is padded only if the
    // output is RGB-like.
    const bool pad = vpc_is_padding_candidate(*source_pic) &&
                     (rgb_like(dest_pic->picture_format) || w != source_pic->picture_width ||
                      h != source_pic->picture_height);
    return validate_pad_submit(kResize, index, chn, cmd, source_pic, pad);
}

// ---- crop and resize ----

KALO_EXPORT uint32_t QoMpiVpcCrop(uint32_t chn, const qo_pic_info *source_pic,
                                  qo_vpc_crop_region_info crop_region_info[], uint32_t output_count,
                                  uint32_t *task_id, int32_t milli_sec) noexcept {
    return qo_mpi_vpc_crop_(chn, source_pic, crop_region_info, output_count, task_id, milli_sec);
}

KALO_EXPORT uint32_t QoMpiVpcResize(uint32_t chn, const qo_pic_info *source_pic,
                                    qo_pic_info *dest_pic, double fx, double fy,
                                    uint32_t interpolation, uint32_t *task_id,
                                    int32_t milli_sec) noexcept {
    return qo_mpi_vpc_resize_(chn, source_pic, dest_pic, fx, fy, interpolation, task_id, milli_sec);
}

KALO_EXPORT uint32_t QoMpiVpcCropResize(uint32_t chn, const qo_pic_info *source_pic,
                                        qo_vpc_crop_resize_info crop_resize_info[],
                                        uint32_t output_count, uint32_t *task_id,
                                        int32_t milli_sec) noexcept {
    return qo_mpi_vpc_crop_resize_(chn, source_pic, crop_resize_info, output_count, task_id,
                                   milli_sec);
}

KALO_EXPORT uint32_t QoMpiVpcCropResizePaste(uint32_t chn, const qo_pic_info *source_pic,
                                             qo_vpc_crop_resize_paste_info crop_resize_paste_info[],
                                             uint32_t output_count, uint32_t *task_id,
                                             int32_t milli_sec) noexcept {
    return qo_mpi_vpc_crop_resize_paste_(chn, source_pic, crop_resize_paste_info, output_count,
                                         task_id, milli_sec);
}

KALO_EXPORT uint32_t QoMpiVpcCropResizeResizePaste(
    uint32_t chn, const qo_pic_info *source_pic,
    qo_vpc_crop_resize_resize_paste_info crop_resize_resize_paste_info[], uint32_t output_count,
    uint32_t *task_id, int32_t milli_sec) noexcept {
    // The gate runs before the argument checks, so its refusal wins over a null pointer or a bad
    // count. The other four wrappers here forward straight to their underscore functions, and this
    // operation's underscore function does not call the gate itself.
    const uint32_t r = vpc_chip_gate(VpcEntry::CropResizeResizePaste);
    return r != 0 ? r
                  : qo_mpi_vpc_crop_resize_resize_paste_(chn, source_pic,
                                                         crop_resize_resize_paste_info,
                                                         output_count, task_id, milli_sec);
}
