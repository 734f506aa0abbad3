// Exported VPC entry points and their chip gates. Each entry point forwards
// its arguments unchanged to its operation, after the gate of its class.
#include "osal/kalo_internal.h"
#include "osal/kalo_log.h"
#include "qo_sys.h"
#include "vpc/vpc_internal.h"

using C = VpcChipClass;
using E = VpcEntry;

namespace {

// Gives each VPC operation its exported name and refuses calls on chips that cannot run it. One
// table row ties an entry to its chip class, its public name and the operation behind it. A gate
// looks up the row, reads the chip type, and either lets the call through or logs the public name
// and answers "not supported". Entries open to all chips skip the gate and forward directly.
// Argument checks are mostly left to the operation.
struct VpcEntryInfo {
    // Repeats the row's own position, which lets entries_in_order prove that the table can be
    // indexed by VpcEntry.
    VpcEntry entry;
    VpcChipClass chips;
    const char *name;       // the exported entry point
    const char *operation;  // the operation it forwards to
};

}  // namespace

// Every exported entry point with its operation and the chips it runs on.
constexpr VpcEntryInfo kVpcEntries[static_cast<int>(VpcEntry::count)] = {
    {E::CreateChn, C::all, "QoMpiVpcCreateChn", "qo_mpi_vpc_create_chn_"},
    {E::CreateChnEx, C::all, "QoMpiVpcCreateChnEx", "qo_mpi_vpc_create_chn_ex"},
    {E::CreateChnEx2, C::all, "QoMpiVpcCreateChnEx2", "qo_mpi_vpc_create_chn_ex2"},
    {E::SysCreateChn, C::all, "QoMpiVpcSysCreateChn", "qo_mpi_vpc_create_sys_chn_"},
    {E::SysCreateChnEx2, C::all, "QoMpiVpcSysCreateChnEx2", "qo_mpi_vpc_create_sys_chn_ex2"},
    {E::DestroyChn, C::all, "QoMpiVpcDestroyChn", "qo_mpi_vpc_destroy_chn_"},
    {E::Crop, C::all, "QoMpiVpcCrop", "qo_mpi_vpc_crop_"},
    {E::Resize, C::all, "QoMpiVpcResize", "qo_mpi_vpc_resize_"},
    {E::CropResize, C::all, "QoMpiVpcCropResize", "qo_mpi_vpc_crop_resize_"},
    {E::CropResizePaste, C::all, "QoMpiVpcCropResizePaste", "qo_mpi_vpc_crop_resize_paste_"},
    {E::CropResizeResizePaste, C::ql_rua2_lite, "QoMpiVpcCropResizeResizePaste",
     "qo_mpi_vpc_crop_resize_resize_paste_"},
    {E::ConvertColor, C::all, "QoMpiVpcConvertColor", "qo_mpi_vpc_convert_color_"},
    {E::ConvertColor2Yuv420, C::all, "QoMpiVpcConvertColor2Yuv420",
     "qo_mpi_vpc_convert_color_2_yuv420_"},
    {E::ConvertColorV2, C::all, "QoMpiVpcConvertColorV2", "qo_mpi_vpc_convert_color_v2_"},
    {E::CopyMakeBorder, C::all, "QoMpiVpcCopyMakeBorder", "qo_mpi_vpc_copy_make_border_"},
    {E::CropResizeMakeBorder, C::all, "QoMpiVpcCropResizeMakeBorder",
     "qo_mpi_vpc_crop_resize_border_"},
    {E::CalcHist, C::all, "QoMpiVpcCalcHist", "qo_mpi_vpc_calc_hist_"},
    {E::PyrDown, C::all, "QoMpiVpcPyrDown", "qo_mpi_vpc_pyrdown_"},
    // The names cross here: EqualizeHist is the LUT remap of the task
    // record, LutRemap is the warp remap.
    {E::EqualizeHist, C::all, "QoMpiVpcEqualizeHist", "qo_mpi_vpc_lut_remap_"},
    {E::BatchCropResizePaste, C::all, "QoMpiVpcBatchCropResizePaste",
     "qo_mpi_vpc_batch_crop_resize_paste_"},
    {E::BatchCropResizeMakeBorder, C::all, "QoMpiVpcBatchCropResizeMakeBorder",
     "qo_mpi_vpc_batch_crop_resize_border_"},
    {E::SetRoundviewStitchParam, C::roundview, "QoMpiVpcSetRoundviewStitchParam",
     "qo_mpi_vpc_set_round_view_stitch_param"},
    {E::GetRoundviewStitchParam, C::roundview, "QoMpiVpcGetRoundviewStitchParam",
     "qo_mpi_vpc_get_roundview_para"},
    {E::RoundviewStitching, C::roundview, "QoMpiVpcRoundviewStitching",
     "qo_mpi_vpc_roundview_stitching_"},
    {E::SetChnWorkspace, C::roundview, "QoMpiSetChnWorkspace", "qo_mpi_vpc_set_chn_workspace_"},
    {E::GetLutMemSize, C::roundview, "QoMpiVpcGetLutMemSize", "qo_mpi_vpc_get_lut_mem_size_"},
    {E::GetAffineLut, C::roundview, "QoMpiVpcGetAffineLut", "qo_mpi_vpc_get_affine_lut_"},
    {E::GetPerspectiveLut, C::roundview, "QoMpiVpcGetPerspectiveLut",
     "qo_mpi_vpc_get_perspective_lut_"},
    {E::GetRemapLut, C::roundview, "QoMpiVpcGetRemapLut", "qo_mpi_vpc_get_remap_lut_"},
    {E::LutRemap, C::roundview, "QoMpiVpcLutRemap", "qo_mpi_vpc_warp_remap_"},
    {E::GetProcessResult, C::all, "QoMpiVpcGetProcessResult", "qo_mpi_vpc_get_process_result_"},
    {E::SetCmdBufReadOnly, C::all, "QoMpiVpcSetCmdBufReadOnly", "qo_mpi_vpc_set_cmdbuf_readonly"},
    {E::SetChnOptAttr, C::rua, "QoMpiVpcSetChnOptAttr", "qo_mpi_vpc_set_chn_opt_attr_"},
};

namespace {

// Runs at compile time. Swapping two rows fails because their entry values no longer match their
// positions. A forgotten last row fails as well: it is filled with zeros, so its entry reads 0 at
// a position above 0.
constexpr bool entries_in_order() {
    for (int i = 0; i < static_cast<int>(VpcEntry::count); ++i) {
        if (static_cast<int>(kVpcEntries[i].entry) != i) {
            return false;
        }
    }
    return true;
}

// Chips 2 and 3 pass in all classes; 0 and 1 make the difference. Chip 1 passes for rua but not
// for roundview, and chip 0 passes for ql_rua2_lite but not for rua. Keep the texts in log_refusal
// in step with these lists.
bool allowed(VpcChipClass chips, uint32_t chip) noexcept {
    switch (chips) {
        case C::all:
            return true;
        case C::roundview:
            return chip == 2 || chip == 3;
        case C::ql_rua2_lite:
            return chip == 0 || chip == 2 || chip == 3;
        case C::rua:
            return chip == 1 || chip == 2 || chip == 3;
    }
    // Reached only by a class value without a case, which is refused. With no default label, a
    // compiler can warn when a new class is not handled.
    return false;
}

void log_refusal(VpcChipClass chips, const char *name) noexcept {
    switch (chips) {
        case C::roundview:
            KALO_LOGE("%s only support rua version2, rua version lite chip\n", name);
            break;
        case C::ql_rua2_lite:
            KALO_LOGE("%s only support rua version2, rua version lite, ql version chip\n", name);
            break;
        case C::rua:
            KALO_LOGE("%s only support rua version\n", name);
            break;
        // This class is never refused; the empty case only keeps the switch complete.
        case C::all:
            break;
    }
}

}  // namespace

// Answers 0 if the call may go on. Otherwise the caller must return the code without running the
// operation.
uint32_t vpc_chip_gate_class(VpcChipClass chips, const char *name) noexcept {
    // Decided before the chip type is read, so entries open to all chips do not depend on that
    // query succeeding.
    if (chips == C::all) {
        return 0;
    }
    uint32_t chip = 0;
    const uint32_t r = qo_mpi_sys_get_chip_type(&chip);
    // An unknown chip type blocks the call: the query's own error is returned instead of guessing
    // a chip.
    if (r != 0) {
        KALO_LOGE("qo_mpi_sys_get_chip_type ERROR. \n");
        return r;
    }
    if (!allowed(chips, chip)) {
        log_refusal(chips, name);
        return QO_ERR_VPC_NOT_SUPPORT;
    }
    return 0;
}

// The usual way in for this file: chip class and logged name both come from the table, so a gate
// cannot report a different entry's name.
uint32_t vpc_chip_gate(VpcEntry entry) noexcept {
    // Guards the indexing below; with rows out of order an entry would be checked against another
    // entry's chips.
    static_assert(entries_in_order(), "kVpcEntries follows VpcEntry");
    const VpcEntryInfo &info = kVpcEntries[static_cast<int>(entry)];
    return vpc_chip_gate_class(info.chips, info.name);
}

// For callers that bring their own name: it applies the round-view class, chips 2 and 3, without
// looking up a table row. The name is printed with %s, so it must be a valid string.
KALO_EXPORT uint32_t vpc_check_chip_for_roundview(const char *api_name) noexcept {
    return vpc_chip_gate_class(C::roundview, api_name);
}

// ---- channels ----

namespace {

// The library-chosen creates refuse null arguments under their own names
// before the operation checks them again.
uint32_t check_sys_create_args(const uint32_t *chnl, const void *pstAttr) noexcept {
    // Tests chnl first, so when both are null only chnl is reported. The names match this layer's
    // parameters, while the operation would log vpc_chn and attr.
    const char *name = chnl == nullptr ? "chnl" : pstAttr == nullptr ? "pstAttr" : nullptr;
    if (name != nullptr) {
        KALO_LOGE("Error 0x%x: %s is nullptr \n", QO_ERR_VPC_NULL_PTR, name);
        return QO_ERR_VPC_NULL_PTR;
    }
    return 0;
}

}  // namespace

// Not gated: its row has class all, for which the gate would answer 0 anyway. If a row's class is
// narrowed, its entry point needs a vpc_chip_gate call too, since changing the table alone has no
// effect here.
KALO_EXPORT uint32_t QoMpiVpcCreateChn(uint32_t chn, const qo_vpc_chn_attr *attr) noexcept {
    return qo_mpi_vpc_create_chn_(chn, attr);
}

// On success the chosen channel number is written to *chnl; on failure *chnl is left alone.
KALO_EXPORT uint32_t QoMpiVpcSysCreateChn(uint32_t *chnl, const qo_vpc_chn_attr *pstAttr) noexcept {
    const uint32_t r = check_sys_create_args(chnl, pstAttr);
    return r != 0 ? r : qo_mpi_vpc_create_sys_chn_(chnl, pstAttr);
}

// Unlike the two SysCreate entry points, leaves the null checks to the operation, so a refusal is
// logged under the operation's parameter names.
KALO_EXPORT uint32_t QoMpiVpcCreateChnEx(uint32_t *vpc_chn,
                                         const qo_vpc_chn_attr_ex *attr) noexcept {
    return qo_mpi_vpc_create_chn_ex(vpc_chn, attr);
}

// The caller chooses the channel here, so chn is passed by value; QoMpiVpcSysCreateChnEx2 creates
// the same kind of channel but picks the number itself.
KALO_EXPORT uint32_t QoMpiVpcCreateChnEx2(uint32_t chn, const qo_vpc_chn_attr_ex *attr) noexcept {
    return qo_mpi_vpc_create_chn_ex2(chn, attr);
}

KALO_EXPORT uint32_t QoMpiVpcSysCreateChnEx2(uint32_t *chnl,
                                             const qo_vpc_chn_attr_ex *pstAttr) noexcept {
    const uint32_t r = check_sys_create_args(chnl, pstAttr);
    return r != 0 ? r : qo_mpi_vpc_create_sys_chn_ex2(chnl, pstAttr);
}

KALO_EXPORT uint32_t QoMpiVpcDestroyChn(uint32_t chn) noexcept {
    return qo_mpi_vpc_destroy_chn_(chn);
}

// ---- task results and channel requests ----

KALO_EXPORT uint32_t QoMpiVpcGetProcessResult(uint32_t chn, uint32_t task_id,
                                              int32_t milli_sec) noexcept {
    return qo_mpi_vpc_get_process_result_(chn, task_id, milli_sec);
}

KALO_EXPORT uint32_t QoMpiVpcSetCmdBufReadOnly(uint32_t chn) noexcept {
    return qo_mpi_vpc_set_cmdbuf_readonly(chn);
}

// The gate runs first, so on chip 0 the answer is "not supported" whatever the channel or
// opt_attr, and the device is not opened.
KALO_EXPORT uint32_t QoMpiVpcSetChnOptAttr(uint32_t chn,
                                           const qo_vpc_chn_opt_attr *opt_attr) noexcept {
    const uint32_t r = vpc_chip_gate(E::SetChnOptAttr);
    return r != 0 ? r : qo_mpi_vpc_set_chn_opt_attr_(chn, opt_attr);
}
