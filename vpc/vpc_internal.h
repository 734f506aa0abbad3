// Hidden helpers shared by the VPC sources.
#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>

#include "qo_errcode.h"
#include "qo_vpc.h"

// Data objects the version script exports.
#define KALO_EXPORT_DATA __attribute__((visibility("default")))

// Limits of the engine.
constexpr uint32_t kVpcMinWidth = 10;
constexpr uint32_t kVpcMinHeight = 6;
constexpr uint32_t kVpcMaxOutputSize = 4096;
constexpr uint32_t kVpcMaxStride = 16384;
constexpr uint32_t kVpcMaxPyramidWidth = 2048;
constexpr uint32_t kVpcMaxPyramidHeight = 2048;
constexpr uint32_t kVpcMaxCscAlpha = 255;

// Bytes a picture of `format` needs with strides ws x hs (64-bit); false for
// formats that have no size rule.
bool vpc_buffer_need(uint32_t format, uint64_t ws, uint64_t hs, uint64_t *need) noexcept;
// Logs the two records of a short buffer and answers the refusal.
uint32_t vpc_refuse_buffer(uint32_t size, uint64_t need, uint32_t format) noexcept;
// Bytes per pixel of a packed format; 1 for the others (bytes per luma sample).
uint32_t vpc_bytes_per_pixel(uint32_t format) noexcept;
// Bytes of a remap LUT for a destination of w x h on `chip`.
uint64_t vpc_lut_mem_size(uint32_t dest_width, uint32_t dest_height, uint32_t chip) noexcept;

// Converts a double to u32: NaN, infinities and values of 2^32 or more are
// refused; a finite negative value becomes 0; others are truncated.
bool vpc_double_to_u32(double v, uint32_t *out) noexcept;

// Microseconds of a raw-monotonic reading, as the driver expects them in
// submit_time.
constexpr uint64_t vpc_timespec_to_us(int64_t sec, int64_t nsec) noexcept {
    return static_cast<uint64_t>(sec) * 1000000u + static_cast<uint64_t>(nsec / 1000);
}

// The descriptor of a table index. It is published once by vpc_check_open
// and read without the module mutex afterwards.
inline int32_t vpc_fd(uint32_t index) noexcept {
    return std::atomic_ref<int32_t>(g_chn_contex[index].fd).load(std::memory_order_acquire);
}

inline void vpc_set_chn_type(uint32_t index, int32_t type) noexcept {
    std::atomic_ref<int32_t>(g_chn_contex[index].chn_type).store(type, std::memory_order_relaxed);
}

// Every /dev/vpc request goes through here.
int32_t vpc_ioctl(uint32_t index, uint64_t request, const void *record) noexcept;

// Logs the "has not been created" answer and normalises a driver answer.
uint32_t vpc_finish_answer(uint32_t index, int32_t raw) noexcept;

// Stamps the record with the submission time (the last write to it), sends
// it on the index's descriptor and normalises the answer.
uint32_t vpc_submit_task(uint32_t index, uint64_t request, vpc_task_cmd *cmd) noexcept;

// Frees what a channel context holds for round-view stitching, once the
// driver has answered for a pass 2 that no result wait has seen end. The
// caller holds the index's round-view mutex.
uint32_t vpc_release_roundview_entry(uint32_t index) noexcept;

// A result wait on the index answered 0 for task_id.
void vpc_roundview_task_ended(uint32_t index, uint32_t task_id) noexcept;

// White-box seam, set only by tests: when set, a round-view set calls it
// between its created check and taking the round-view mutex. Hidden.
extern std::atomic<void (*)(uint32_t index)> vpc_roundview_set_gap_hook;

// A source whose last chroma column may need padding.
bool vpc_is_padding_candidate(const qo_pic_info &pic) noexcept;

// Chip classes of the exported entry points.
enum class VpcChipClass : uint8_t {
    all,           // every chip type
    roundview,     // 2, 3
    ql_rua2_lite,  // 0, 2, 3
    rua,           // 1, 2, 3
};

enum class VpcEntry : uint8_t {
    CreateChn,
    CreateChnEx,
    CreateChnEx2,
    SysCreateChn,
    SysCreateChnEx2,
    DestroyChn,
    Crop,
    Resize,
    CropResize,
    CropResizePaste,
    CropResizeResizePaste,
    ConvertColor,
    ConvertColor2Yuv420,
    ConvertColorV2,
    CopyMakeBorder,
    CropResizeMakeBorder,
    CalcHist,
    PyrDown,
    EqualizeHist,
    BatchCropResizePaste,
    BatchCropResizeMakeBorder,
    SetRoundviewStitchParam,
    GetRoundviewStitchParam,
    RoundviewStitching,
    SetChnWorkspace,
    GetLutMemSize,
    GetAffineLut,
    GetPerspectiveLut,
    GetRemapLut,
    LutRemap,
    GetProcessResult,
    SetCmdBufReadOnly,
    SetChnOptAttr,
    count,
};

// The chip gate of an entry point: 0, the chip-type read's own code, or
// QO_ERR_VPC_NOT_SUPPORT. Reads no argument.
uint32_t vpc_chip_gate(VpcEntry entry) noexcept;
uint32_t vpc_chip_gate_class(VpcChipClass chips, const char *name) noexcept;

// ---- shared by the colour, border, histogram, pyramid, LUT and batch
// operations ----

// One pointer argument of an operation and the name its refusal prints.
struct VpcArg {
    const void *ptr;
    const char *name;
};

// The start of an operation's road: channel translation (with its follow-up
// record), the descriptor, then each pointer in the order given.
uint32_t vpc_op_prologue(uint32_t chn, std::initializer_list<VpcArg> args,
                         uint32_t *index) noexcept;
// The same in two parts, for an operation that logs the failures after the
// translation once more.
uint32_t vpc_op_translate(uint32_t chn, uint32_t *index) noexcept;
uint32_t vpc_op_open_and_check_args(uint32_t index, std::initializer_list<VpcArg> args) noexcept;

// The created check with the wording the operation logs on refusal.
enum class VpcUnexistText : uint8_t {
    doesnt_exist,         // "Error 0x%x: pid %d, ... doesn't exist\n"
    does_not_exist,       // "Error 0x%x: pid %d, ... does not exist.\n"
    bare_does_not_exist,  // "pid %d, ... does not exist.\n"
};
uint32_t vpc_op_check_created(uint32_t index, uint32_t chn, VpcUnexistText text) noexcept;
// The prologue, then the created check: the road of an operation that has
// no count to check in between.
uint32_t vpc_op_begin(uint32_t chn, std::initializer_list<VpcArg> args, VpcUnexistText text,
                      uint32_t *index) noexcept;

inline uint32_t vpc_device_of(uint32_t index) noexcept {
    return index / VPC_CHN_PER_DEVICE;
}

// Output formats whose conversion reads the chroma column beyond the width.
inline bool vpc_is_rgb_like(uint32_t format) noexcept {
    return format >= 12 && format <= 17;
}

// Width and height strides of a picture whose size the library chose, from
// its format.
void vpc_set_default_strides(qo_pic_info *pic) noexcept;

// Checks a border's four colour components and translates its type into the
// driver's (mode, reflect, colour) for a source of `source_format`. Logs the
// refusal; 0 or QO_ERR_VPC_ILLEGAL_PARAM.
uint32_t vpc_config_border(uint32_t border_type, const double scalar_value[4],
                           uint32_t source_format, vpc_border_entry *out) noexcept;

// Microseconds of the raw monotonic clock now; 0 when the clock cannot be read.
uint64_t vpc_submit_time_now() noexcept;

// The crop lies inside the source and is at least the minimum size: the
// first of its eight rules that fails logs its record and answers
// QO_ERR_VPC_ILLEGAL_PARAM (sums in 64 bits).
uint32_t vpc_check_crop_in_source(const qo_vpc_crop_region &crop, const qo_pic_info &src) noexcept;
