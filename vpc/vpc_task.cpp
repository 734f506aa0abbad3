// The task record's defaults and the chroma padding of a source picture.
#include <algorithm>

#include "c_sec.h"
#include "osal/kalo_internal.h"
#include "osal/kalo_log.h"
#include "qo_sys.h"
#include "vpc/vpc_internal.h"

// Writes the per-output defaults (the whole source, unscaled, unplaced) and
// clears the option fields. The caller has value-initialised the record, so
// the rest is already zero.
KALO_EXPORT void vpc_init_task_cmd(vpc_task_cmd *cmd, uint32_t width, uint32_t height,
                                   uint32_t output_count) noexcept {
    if (cmd == nullptr) {
        return;
    }
    const uint32_t n = std::min(output_count, VPC_MAX_OUTPUT_NUM);
    const auto w16 = static_cast<uint16_t>(width);
    const auto h16 = static_cast<uint16_t>(height);
    for (uint32_t i = 0; i < n; ++i) {
        cmd->crop_region[i] = qo_vpc_crop_region{0, 0, width, height};
        cmd->resize_info[i] = vpc_resize_entry{w16, h16, 0};
        cmd->resize2_info[i] = vpc_resize_entry{w16, h16, 0};
        cmd->paste_offset[i] = vpc_paste_offset{0, 0};
    }
    cmd->border_enable = 0;
    cmd->top = 0;
    cmd->bottom = 0;
    cmd->left = 0;
    cmd->right = 0;
    cmd->hist_enable = 0;
    cmd->lut_enable = 0;
    cmd->reserved8 = 0;
    cmd->reserved10 = 0;
    cmd->reserved12 = 0;
    cmd->csc_conf = qo_csc_conf{};
    const int ret = memset_s(cmd->lut_config, sizeof(cmd->lut_config), 0, sizeof(cmd->lut_config));
    if (ret != 0) {
        KALO_LOGE("memset lut_config failed! ret = %d", ret);
    }
}

KALO_EXPORT uint32_t vpc_is_semi_planar_420_422(uint32_t format) noexcept {
    return format >= QO_PIXEL_FORMAT_YUV420SP && format <= QO_PIXEL_FORMAT_YVU422SP ? 1u : 0u;
}

bool vpc_is_padding_candidate(const qo_pic_info &pic) noexcept {
    return pic.picture_width % 4 != 0 && vpc_is_semi_planar_420_422(pic.picture_format) == 1;
}

// The two bytes written per chroma row lie beyond the picture's width but
// inside its stride: the visible picture does not change, though pixels of a
// neighbouring window in the same buffer do. Nothing orders this against
// tasks already queued on that buffer.
KALO_EXPORT uint32_t padding_last_col_data(const qo_pic_info *src) noexcept {
    if (src == nullptr) {
        KALO_LOGE("Error 0x%x: padding source picture is null\n", QO_ERR_VPC_NULL_PTR);
        return QO_ERR_VPC_NULL_PTR;
    }
    uint32_t chip = 0;
    const uint32_t r = qo_mpi_sys_get_chip_type(&chip);
    if (r != 0) {
        KALO_LOGE("get chip type failed, ret = %d\n", static_cast<int32_t>(r));
        return r;
    }
    if (chip != 0 && chip != 1) {
        return 0;
    }
    const uint32_t format = src->picture_format;
    if (vpc_is_semi_planar_420_422(format) == 0) {
        return 0;
    }
    if (src->picture_address == 0) {
        KALO_LOGE("Error 0x%x: padding source picture address is null\n", QO_ERR_VPC_NULL_PTR);
        return QO_ERR_VPC_NULL_PTR;
    }
    const uint64_t w = src->picture_width;
    const uint64_t ws = src->picture_width_stride;
    const uint64_t rows =
        format <= QO_PIXEL_FORMAT_YVU420SP ? src->picture_height / 2 : src->picture_height;
    const uint64_t chroma = ws * src->picture_height_stride;
    if (w < 2 || ws < w + 2 ||
        (rows > 0 &&
         chroma + (rows - 1) * ws + w + 1 >= static_cast<uint64_t>(src->picture_buf_size))) {
        KALO_LOGE(
            "Error 0x%x: cannot pad picture of width %u, width stride %u, height stride %u, buffer "
            "%u\n",
            QO_ERR_VPC_ILLEGAL_PARAM, src->picture_width, src->picture_width_stride,
            src->picture_height_stride, src->picture_buf_size);
        return QO_ERR_VPC_ILLEGAL_PARAM;
    }
    auto *row = reinterpret_cast<uint8_t *>(static_cast<uintptr_t>(src->picture_address)) + chroma;
    for (uint64_t y = 0; y < rows; ++y, row += ws) {
        row[w] = row[w - 2];
        row[w + 1] = row[w - 1];
    }
    return 0;
}
