// Hidden helpers shared by the VPC sources.
#pragma once

#include <atomic>
#include <cstdint>

#include "qo_errcode.h"
#include "qo_vpc.h"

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

// Frees what a channel context holds for round-view stitching. The caller
// holds the index's round-view mutex.
uint32_t vpc_release_roundview_entry(uint32_t index) noexcept;

// A source whose last chroma column may need padding.
bool vpc_is_padding_candidate(const qo_pic_info &pic) noexcept;

// Chip classes of the exported entry points.
enum class VpcChipClass : uint8_t {
    all,          // every chip type
    roundview,    // 2, 3
    ql_rua2_lite, // 0, 2, 3
    rua,          // 1, 2, 3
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
