// Picture and parameter checks of the VPC engine's limits. No state, no
// request, no lock: each check answers 0 or the code of the first rule that
// fails, after logging that rule's record.
#include "osal/kalo_internal.h"
#include "osal/kalo_log.h"
#include "qo_sys.h"
#include "qo_vpc_ops.h"
#include "vpc/vpc_internal.h"

// Row i holds func_type i.
KALO_EXPORT_DATA vpc_input_max_size input_max_size_constrain[VPC_FUNC_TYPE_NUM] = {
    {0, 8192, 8192},  {1, 8192, 8192},  {2, 8192, 8192},  {3, 8192, 8192},  {4, 4096, 4096},
    {5, 4096, 4096},  {6, 4096, 4096},  {7, 4096, 4096},  {8, 4096, 4096},  {9, 4096, 4096},
    {10, 4096, 4096}, {11, 4096, 4096}, {12, 8192, 8192}, {13, 8192, 8192}, {14, 8192, 8192},
    {15, 4096, 4096}, {16, 4096, 4096}, {17, 4096, 4096}, {18, 4096, 4096},
};

KALO_EXPORT const uint32_t MAX_PYRAMID_WIDTH = kVpcMaxPyramidWidth;
KALO_EXPORT const uint32_t MAX_PYRAMID_HEIGHT = kVpcMaxPyramidHeight;
KALO_EXPORT const uint32_t MAX_CSC_ALPHA = kVpcMaxCscAlpha;

namespace {

constexpr uint32_t kIllegal = QO_ERR_VPC_ILLEGAL_PARAM;

// Format bits: input on group A / B, output on group A / B.
constexpr uint8_t kInA = 1, kInB = 2, kOutA = 4, kOutB = 8;
constexpr uint32_t kFormatTableSize = 10000;

uint8_t format_bits(uint32_t format) noexcept {
    if (format >= kFormatTableSize) {
        return 0;
    }
    if (format <= 4 || (format >= 11 && format <= 17)) {
        return kInA | kInB | kOutA | kOutB;
    }
    if ((format >= 5 && format <= 10) || format == 1000 || format == 1001) {
        return kInA | kInB;
    }
    return 0;
}

// Interpolation table: 0 and 1 on both groups, 2..5 on none.
constexpr uint8_t kInterpolationBits[6] = {kInA | kInB, kInA | kInB, 0, 0, 0, 0};

bool group_b(uint32_t chip) noexcept {
    return chip == 2 || chip == 3;
}

// Reads the chip type for a check; logs a failed read.
uint32_t read_chip(uint32_t *chip) noexcept {
    const uint32_t r = qo_mpi_sys_get_chip_type(chip);
    if (r != 0) {
        KALO_LOGE("get chip type failed, ret = %d\n", static_cast<int32_t>(r));
    }
    return r;
}

bool in(uint32_t v, uint32_t lo, uint32_t hi) noexcept {
    return v >= lo && v <= hi;
}

uint32_t null_arg(const char *what) noexcept {
    KALO_LOGE("Error 0x%x: %s is nullptr \n", QO_ERR_VPC_NULL_PTR, what);
    return QO_ERR_VPC_NULL_PTR;
}

}  // namespace

// Bytes a picture of `format` needs; false for formats without a rule.
bool vpc_buffer_need(uint32_t format, uint64_t ws, uint64_t hs, uint64_t *need) noexcept {
    const uint64_t s = ws * hs;
    if (format == 0 || in(format, 7, 17) || format == 1002) {
        *need = s;
    } else if (format == 1 || format == 2 || format == 20 || format == 55 || in(format, 61, 64)) {
        *need = 3 * s / 2;
    } else if (format == 3 || format == 4 || format == 21 || format == 56 || format == 65 ||
               format == 66 || format == 1000 || format == 1001) {
        *need = 2 * s;
    } else if (format == 5 || format == 6 || format == 22 || format == 57 || format == 69 ||
               format == 70) {
        *need = 3 * s;
    } else {
        return false;
    }
    return true;
}

uint32_t vpc_refuse_buffer(uint32_t size, uint64_t need, uint32_t format) noexcept {
    KALO_LOGE("buffer size(%u) is smaller than need buffer size(%llu) when format is %d", size,
              static_cast<unsigned long long>(need), static_cast<int32_t>(format));
    KALO_LOGE("check buffer size failed\n");
    return kIllegal;
}

uint32_t vpc_bytes_per_pixel(uint32_t format) noexcept {
    if (in(format, 7, 10)) {
        return 2;
    }
    if (in(format, 11, 13)) {
        return 3;
    }
    if (in(format, 14, 17) || format == 1002) {
        return 4;
    }
    return 1;
}

uint64_t vpc_lut_mem_size(uint32_t dest_width, uint32_t dest_height, uint32_t chip) noexcept {
    const uint64_t row = (12ull * dest_width + 127) / 128 * 128;
    uint64_t rows = dest_height / 2;
    if (chip == 3 && dest_height % 4 != 0) {
        rows += 1;
    }
    return rows * row;
}

KALO_EXPORT uint32_t vpc_get_width_stride_align(uint32_t chip_type) noexcept {
    return group_b(chip_type) ? 1 : 16;
}

KALO_EXPORT uint32_t vpc_get_min_width_stride(uint32_t chip_type) noexcept {
    return group_b(chip_type) ? 10 : 32;
}

KALO_EXPORT uint32_t vpc_check_input_format(uint32_t format, uint32_t chip_type) noexcept {
    if ((format_bits(format) & (group_b(chip_type) ? kInB : kInA)) == 0) {
        KALO_LOGE("input format[%u] is not supported\n", format);
        return kIllegal;
    }
    return 0;
}

KALO_EXPORT uint32_t vpc_check_output_format(uint32_t format, uint32_t chip_type) noexcept {
    if ((format_bits(format) & (group_b(chip_type) ? kOutB : kOutA)) == 0) {
        KALO_LOGE("output format[%u] is not supported\n", format);
        return kIllegal;
    }
    return 0;
}

KALO_EXPORT uint32_t vpc_check_resize_interpolation(uint32_t interpolation,
                                                    uint32_t chip_type) noexcept {
    if (interpolation >= sizeof(kInterpolationBits) ||
        (kInterpolationBits[interpolation] & (group_b(chip_type) ? kInB : kInA)) == 0) {
        KALO_LOGE("resize interpolation[%u] is not supported\n", interpolation);
        return kIllegal;
    }
    return 0;
}

KALO_EXPORT uint32_t vpc_check_resize_interpolation_pair(uint32_t interpolation1,
                                                         uint32_t interpolation2) noexcept {
    if (interpolation1 > 1) {
        KALO_LOGE(
            "interpolation1 (%u) is not supported only support OPENCV_BILINEAR (0) or "
            "OPENCV_NEAREST (1).",
            interpolation1);
        return kIllegal;
    }
    if (interpolation2 > 1) {
        KALO_LOGE(
            "interpolation2 (%u) is not supported only support OPENCV_BILINEAR (0) or "
            "OPENCV_NEAREST (1).",
            interpolation2);
        return kIllegal;
    }
    if (interpolation1 != interpolation2) {
        KALO_LOGE("interpolation1(%u) is not equal to interpolation2(%u).", interpolation1,
                  interpolation2);
        return kIllegal;
    }
    return 0;
}

// The table has one row per func_type; a func_type beyond it is refused
// before the table is read.
KALO_EXPORT uint32_t vpc_check_input_max_size(uint32_t width, uint32_t height,
                                              uint32_t func_type) noexcept {
    if (func_type >= VPC_FUNC_TYPE_NUM) {
        KALO_LOGE("func_type %u should be smaller than %u", func_type, VPC_FUNC_TYPE_NUM);
        return kIllegal;
    }
    const vpc_input_max_size &row = input_max_size_constrain[func_type];
    if (width > row.max_width) {
        KALO_LOGE("for func_type %u, support max input width is %u. Input width is %u", func_type,
                  row.max_width, width);
        return kIllegal;
    }
    if (height > row.max_height) {
        KALO_LOGE("for func_type %u, support max input height is %u. Input height is %u", func_type,
                  row.max_height, height);
        return kIllegal;
    }
    return 0;
}

KALO_EXPORT uint32_t vpc_check_output_max_size(uint32_t width, uint32_t height) noexcept {
    if (width > kVpcMaxOutputSize) {
        KALO_LOGE("support max output width is %d. Output width is %u", kVpcMaxOutputSize, width);
        return kIllegal;
    }
    if (height > kVpcMaxOutputSize) {
        KALO_LOGE("support max output height is %d. Output height is %u", kVpcMaxOutputSize,
                  height);
        return kIllegal;
    }
    return 0;
}

KALO_EXPORT uint32_t vpc_check_pic_width_height(uint32_t width, uint32_t height,
                                                uint32_t format) noexcept {
    if (width < 10) {
        KALO_LOGE("min width is 10, width is (%d)", static_cast<int32_t>(width));
        return kIllegal;
    }
    if (height < 6) {
        KALO_LOGE("min height is 6, height is (%u)", height);
        return kIllegal;
    }
    const bool w_odd = width % 2 != 0;
    const bool h_odd = height % 2 != 0;
    if (format == 1 || format == 2) {
        if (w_odd) {
            KALO_LOGE("when format is yuv420sp, width should be even number. width is %u", width);
            return kIllegal;
        }
        if (h_odd) {
            KALO_LOGE("when format is yuv420sp, height should be even number. height is %u",
                      height);
            return kIllegal;
        }
    } else if (format == 1000 || format == 1001) {
        if (h_odd) {
            KALO_LOGE("when format is yuv440sp, height should be even number. height is %u",
                      height);
            return kIllegal;
        }
    } else if (format == 3 || format == 4 || in(format, 7, 10)) {
        if (w_odd) {
            KALO_LOGE("when format is %u, width %u should be even number", format, width);
            return kIllegal;
        }
    } else if (format == 20 || format == 55) {
        if (w_odd) {
            KALO_LOGE("when format is yuv420 planar, width(%u) should be even number", width);
            return kIllegal;
        }
        if (h_odd) {
            KALO_LOGE("when format is yuv420 planar, height(%u) should be even number", height);
            return kIllegal;
        }
    }
    if ((format == 65 || format == 66) && h_odd) {
        KALO_LOGE("when format is yuv440 planar, height(%u) should be even number", height);
        return kIllegal;
    }
    if (in(format, 61, 66) && width % 4 != 0) {
        KALO_LOGE(
            "when format is yuv411 yuv440 planar or yuv411sp , width(%u) should be multiple of 4",
            width);
        return kIllegal;
    }
    return 0;
}

// The need is computed in 64 bits: large strides would wrap in 32.
KALO_EXPORT uint32_t vpc_check_pic_buffer(const qo_pic_info *pic) noexcept {
    if (pic == nullptr) {
        return null_arg("pic");
    }
    if (pic->picture_address == 0) {
        KALO_LOGE("buffer address is null\n");
        return QO_ERR_VPC_NULL_PTR;
    }
    uint64_t need = 0;
    if (vpc_buffer_need(pic->picture_format, pic->picture_width_stride, pic->picture_height_stride,
                        &need) &&
        pic->picture_buf_size < need) {
        return vpc_refuse_buffer(pic->picture_buf_size, need, pic->picture_format);
    }
    return 0;
}

// Besides the engine's stride rules, a packed format's width stride must
// cover width x bytes per pixel: the engine walks that many bytes per row.
KALO_EXPORT uint32_t vpc_check_pic_stride(const qo_pic_info *pic) noexcept {
    if (pic == nullptr) {
        return null_arg("pic");
    }
    uint32_t chip = 0;
    const uint32_t r = read_chip(&chip);
    if (r != 0) {
        return r;
    }
    const uint32_t ws = pic->picture_width_stride;
    const uint32_t hs = pic->picture_height_stride;
    const uint32_t fmt = pic->picture_format;
    const uint32_t min_ws = vpc_get_min_width_stride(chip);
    const uint32_t a = vpc_get_width_stride_align(chip);
    if (ws < min_ws) {
        KALO_LOGE("width stride %u is smaller than min width stride %u\n", ws, min_ws);
        return kIllegal;
    }
    if (ws > kVpcMaxStride) {
        KALO_LOGE("width stride %u is larger than max width stride %u\n", ws, kVpcMaxStride);
        return kIllegal;
    }
    if (hs < kVpcMinHeight) {
        KALO_LOGE("height stride %u is smaller than min height stride %u\n", hs, kVpcMinHeight);
        return kIllegal;
    }
    if (hs > kVpcMaxStride) {
        KALO_LOGE("height stride %u is larger than max height stride %u\n", hs, kVpcMaxStride);
        return kIllegal;
    }
    if (pic->picture_width > ws || pic->picture_height > hs) {
        KALO_LOGE(
            "width_stride %u or height_stride %u cannot be smaller than width %u or height %u\n",
            ws, hs, pic->picture_width, pic->picture_height);
        return kIllegal;
    }
    const bool misaligned = ws % a != 0;
    if (fmt == 0 && misaligned) {
        KALO_LOGE("yuv400 width stride is %u, it should be %u align\n", ws, a);
        return kIllegal;
    }
    if (in(fmt, 3, 6) && misaligned) {
        KALO_LOGE("yuv444 or yuv422 width stride is %u, it should be %u align\n", ws, a);
        return kIllegal;
    }
    if (fmt == 1 || fmt == 2) {
        if (misaligned) {
            KALO_LOGE("yuv420 width stride is %u, it should be %u align", ws, a);
            return kIllegal;
        }
        if (hs % 2 != 0) {
            KALO_LOGE("yuv420 height stride is %u, should be 2 align", hs);
            return kIllegal;
        }
    }
    if (fmt == 1000 || fmt == 1001) {
        if (misaligned) {
            KALO_LOGE("yuv440 width stride is %u, should be %u align", ws, a);
            return kIllegal;
        }
        if (hs % 2 != 0) {
            KALO_LOGE("yuv440 height stride is %u, should be 2 align", hs);
            return kIllegal;
        }
    }
    if (in(fmt, 7, 17) && misaligned) {
        KALO_LOGE("yuv422pkt/rgb/rgba width stride is %u, it should be %u align\n", ws, a);
        return kIllegal;
    }
    if (in(fmt, 7, 17) || fmt == 1002) {
        const uint64_t row = static_cast<uint64_t>(pic->picture_width) * vpc_bytes_per_pixel(fmt);
        if (ws < row) {
            KALO_LOGE(
                "width stride %u is smaller than width %u x %u bytes per pixel of format %u\n", ws,
                pic->picture_width, vpc_bytes_per_pixel(fmt), fmt);
            return kIllegal;
        }
    }
    return 0;
}

// Takes no chip argument; the interpolation rule reads the chip itself.
KALO_EXPORT uint32_t vpc_check_resize_info(uint32_t out_width, uint32_t out_height,
                                           uint32_t out_format, const vpc_resize_entry *resize_info,
                                           uint32_t skip_size) noexcept {
    if (resize_info == nullptr) {
        return null_arg("resize_info");
    }
    uint32_t chip = 0;
    uint32_t r = read_chip(&chip);
    if (r != 0) {
        return r;
    }
    const uint32_t rw = resize_info->resize_width;
    const uint32_t rh = resize_info->resize_height;
    if ((r = vpc_check_resize_interpolation(resize_info->interpolation, chip)) != 0) {
        KALO_LOGE("check resize interpolation failed");
        return r;
    }
    if (out_format == 1 || out_format == 2) {
        if (rw % 2 != 0) {
            KALO_LOGE("when output format is %u, resize width %u should be even number\n",
                      out_format, rw);
            return kIllegal;
        }
        if (rh % 2 != 0) {
            KALO_LOGE("when output format is %u, resize height %u should be even number\n",
                      out_format, rh);
            return kIllegal;
        }
    } else if ((out_format == 3 || out_format == 4 || in(out_format, 7, 10)) && rw % 2 != 0) {
        KALO_LOGE(
            "when output format is %u,                resize width(%u) should be even number\n",
            out_format, rw);
        return kIllegal;
    }
    if (!in(rw, kVpcMinWidth, kVpcMaxOutputSize)) {
        KALO_LOGE("resize width should be in [10, 4096],resize width is %u", rw);
        return kIllegal;
    }
    if (!in(rh, kVpcMinHeight, kVpcMaxOutputSize)) {
        KALO_LOGE("resize height should be in [6, 4096],resize height is %u", rh);
        return kIllegal;
    }
    if (skip_size == 0) {
        if (rw > out_width) {
            KALO_LOGE("resize width(%u) is greater than output width(%u)", rw, out_width);
            return kIllegal;
        }
        if (rh > out_height) {
            KALO_LOGE("resize height(%u) is greater than output height(%u)", rh, out_height);
            return kIllegal;
        }
    }
    return 0;
}

// With a border the paste alignment and parity rules do not apply.
KALO_EXPORT uint32_t vpc_check_paste_border_info(uint32_t out_width, uint32_t out_height,
                                                 uint32_t out_format, const qo_pic_info *source_pic,
                                                 uint32_t resize_width, uint32_t resize_height,
                                                 const vpc_paste_offset *paste_offset,
                                                 const vpc_border_entry *border_info,
                                                 uint32_t border_enable) noexcept {
    if (source_pic == nullptr || paste_offset == nullptr || border_info == nullptr) {
        return null_arg(source_pic == nullptr     ? "source_pic"
                        : paste_offset == nullptr ? "paste_offset"
                                                  : "border_info");
    }
    uint32_t chip = 0;
    const uint32_t r = read_chip(&chip);
    if (r != 0) {
        return r;
    }
    const uint32_t left = paste_offset->dest_left_offset;
    const uint32_t top = paste_offset->dest_top_offset;
    const uint32_t a = vpc_get_width_stride_align(chip);
    if (border_enable == 0 && left % a != 0) {
        KALO_LOGE("when output format is %u, paste width offset %u should be %u align", out_format,
                  left, a);
        return kIllegal;
    }
    if (left > out_width) {
        KALO_LOGE("dest_left_offset %u can't be greater than out width(%u)", left, out_width);
        return kIllegal;
    }
    if (top > out_height) {
        KALO_LOGE("dest_top_offset %u can't be greater than out height(%u)", top, out_height);
        return kIllegal;
    }
    if (static_cast<uint64_t>(left) + resize_width > out_width) {
        KALO_LOGE("dest_left_offset(%u) + resize_width(%u) can't be greater than out width(%u)",
                  left, resize_width, out_width);
        return kIllegal;
    }
    if (static_cast<uint64_t>(top) + resize_height > out_height) {
        KALO_LOGE("dest_top_offset(%u) + resize_height(%u) can't be greater than out height(%u)",
                  top, resize_height, out_height);
        return kIllegal;
    }
    if (border_enable == 0) {
        return check_paste_resolution(out_format, left, top);
    }
    if (border_info->mode > 1) {
        KALO_LOGE(
            "border type is %d, CropResizeMakeBorder only support QO_BORDER_CONSTANT(%u) and "
            "QO_BORDER_REPLICATE(%u)",
            border_info->reflect == 1 ? 2 : 3, 0u, 1u);
        return kIllegal;
    }
    const uint32_t src_fmt = source_pic->picture_format;
    if (!in(src_fmt, 0, 17) && !in(src_fmt, 1000, 1001)) {
        KALO_LOGE("CropResizeMakeBorder not support format %d. It should be [%d, %d], [%d, %d]",
                  static_cast<int32_t>(src_fmt), 0, 17, 1000, 1001);
        return kIllegal;
    }
    return 0;
}

KALO_EXPORT uint32_t check_paste_resolution(uint32_t out_format, uint32_t left_offset,
                                            uint32_t top_offset) noexcept {
    if (out_format == 1 || out_format == 2) {
        if (left_offset % 2 != 0) {
            KALO_LOGE("when output format is yuv420sp,dest_left_offset %u should be even number\n",
                      left_offset);
            return kIllegal;
        }
        if (top_offset % 2 != 0) {
            KALO_LOGE("when output format is yuv420sp, dest_top_offset %u should be even number\n",
                      top_offset);
            return kIllegal;
        }
    } else if ((out_format == 3 || out_format == 4 || in(out_format, 7, 10)) &&
               left_offset % 2 != 0) {
        KALO_LOGE(
            "when output format is yuv422sp or yuv422packed,dest_left_offset(%u) should be even "
            "number\n",
            left_offset);
        return kIllegal;
    }
    return 0;
}

KALO_EXPORT uint32_t vpc_check_pyramid_src_resolution(const qo_pic_info *source_pic,
                                                      uint32_t level_num) noexcept {
    if (source_pic == nullptr) {
        return null_arg("source_pic");
    }
    static constexpr uint32_t kMinWidth[4] = {20, 40, 80, 160};
    static constexpr uint32_t kMinHeight[4] = {12, 24, 48, 96};
    const uint32_t w = source_pic->picture_width;
    const uint32_t h = source_pic->picture_height;
    if (!in(level_num, 1, 4)) {
        KALO_LOGE("pyramid level num[%u] should be in [1, 4]\n", level_num);
        return kIllegal;
    }
    if (w > kVpcMaxPyramidWidth) {
        KALO_LOGE("pyramid input width %u cannot exceed %d \n", w,
                  static_cast<int32_t>(kVpcMaxPyramidWidth));
        return kIllegal;
    }
    if (h > kVpcMaxPyramidHeight) {
        KALO_LOGE("pyramid input height %u cannot exceed %d \n", h,
                  static_cast<int32_t>(kVpcMaxPyramidHeight));
        return kIllegal;
    }
    if (w < kMinWidth[level_num - 1]) {
        KALO_LOGE("level %u pyramid input width %u cannot be smaller than %u \n", level_num, w,
                  kMinWidth[level_num - 1]);
        return kIllegal;
    }
    if (h < kMinHeight[level_num - 1]) {
        KALO_LOGE("level %u pyramid input height %u cannot be smaller than %u \n", level_num, h,
                  kMinHeight[level_num - 1]);
        return kIllegal;
    }
    return 0;
}

KALO_EXPORT uint32_t vpc_check_csc_para(uint32_t func_type, uint32_t alpha,
                                        const uint32_t attr[4]) noexcept {
    if (func_type != VPC_FUNC_CONVERT_COLOR_V2) {
        return 0;
    }
    if (attr == nullptr) {
        return null_arg("attr");
    }
    if (alpha > kVpcMaxCscAlpha) {
        KALO_LOGE("qo_csc_conf.alpha %u should be between [0, %u]\n", alpha, kVpcMaxCscAlpha);
        return kIllegal;
    }
    for (uint32_t i = 0; i < 4; ++i) {
        if (attr[i] != 0) {
            KALO_LOGE("qo_csc_conf.attr[%u] %u should be 0\n", i, attr[i]);
            return kIllegal;
        }
    }
    return 0;
}

// Runs on the caller's full 32-bit values, before the record truncates them.
KALO_EXPORT uint32_t
vpc_check_pre_crop_resize_resize_para(const qo_vpc_crop_resize_resize_paste_info *entries,
                                      uint32_t count, uint32_t chip_type) noexcept {
    if (count != 0 && entries == nullptr) {
        return null_arg("crop_resize_resize_paste_info");
    }
    for (uint32_t i = 0; i < count; ++i) {
        const qo_vpc_crop_resize_resize_paste_info &e = entries[i];
        const qo_vpc_resize_info &r1 = e.resize_info;
        const qo_vpc_resize_info &r2 = e.resize2_info;
        if (e.reserved[0] != 0 || e.reserved[1] != 0) {
            KALO_LOGE(
                "crop_resize_resize_paste_info[%u] reserved[0] = (%u) reserved[1] = (%u) both "
                "should be 0.",
                i, e.reserved[0], e.reserved[1]);
            return kIllegal;
        }
        if (!in(r1.resize_width, kVpcMinWidth, kVpcMaxOutputSize)) {
            KALO_LOGE(
                "crop_resize_resize_paste_info[%u] resize width1 should be in [%u, %u],resize "
                "width1 is (%u).",
                i, kVpcMinWidth, kVpcMaxOutputSize, r1.resize_width);
            return kIllegal;
        }
        if (!in(r1.resize_height, kVpcMinHeight, kVpcMaxOutputSize)) {
            KALO_LOGE(
                "crop_resize_resize_paste_info[%u] resize height1 should be in [%u, %u],resize "
                "height1 is (%u).",
                i, kVpcMinHeight, kVpcMaxOutputSize, r1.resize_height);
            return kIllegal;
        }
        if (!in(r2.resize_width, kVpcMinWidth, kVpcMaxOutputSize)) {
            KALO_LOGE(
                "crop_resize_resize_paste_info[%u] resize width2 should be in [%u, %u],resize "
                "width2 is (%u).",
                i, kVpcMinWidth, kVpcMaxOutputSize, r2.resize_width);
            return kIllegal;
        }
        if (!in(r2.resize_height, kVpcMinHeight, kVpcMaxOutputSize)) {
            KALO_LOGE(
                "crop_resize_resize_paste_info[%u] resize height2 should be in [%u, %u],resize "
                "height2 is (%u).",
                i, kVpcMinHeight, kVpcMaxOutputSize, r2.resize_height);
            return kIllegal;
        }
        if (chip_type != 0) {
            if (r2.resize_height != e.crop_region.crop_height) {
                KALO_LOGE(
                    "crop_resize_resize_paste_info[%u] resize height2 (%u) is not equal to "
                    "crop_height (%u).",
                    i, r2.resize_height, e.crop_region.crop_height);
                return kIllegal;
            }
            if (r2.resize_width != e.crop_region.crop_width) {
                KALO_LOGE(
                    "crop_resize_resize_paste_info[%u] resize width2 (%u) is not equal to "
                    "crop_width (%u).",
                    i, r2.resize_width, e.crop_region.crop_width);
                return kIllegal;
            }
        }
        const uint32_t r = vpc_check_resize_interpolation_pair(r1.interpolation, r2.interpolation);
        if (r != 0) {
            KALO_LOGE("crop_resize_resize_paste_info[%u] check resize interpolation failed.", i);
            return r;
        }
    }
    return 0;
}

namespace {

// a > 32 x b, without wrapping.
bool over32(uint32_t a, uint32_t b) noexcept {
    return a > 32ull * b;
}

uint32_t two_stage_chip0(uint32_t cw, uint32_t ch, uint32_t w1, uint32_t h1, uint32_t w2,
                         uint32_t h2) noexcept {
    if (!in(w1, kVpcMinWidth, kVpcMaxOutputSize)) {
        KALO_LOGE("resize width1 should be in [%u, %u],resize width1 is (%u).", kVpcMinWidth,
                  kVpcMaxOutputSize, w1);
        return kIllegal;
    }
    if (!in(h1, kVpcMinHeight, kVpcMaxOutputSize)) {
        KALO_LOGE("resize height1 should be in [%u, %u],resize height1 is (%u).", kVpcMinHeight,
                  kVpcMaxOutputSize, h1);
        return kIllegal;
    }
    if (!in(w2, kVpcMinWidth, kVpcMaxOutputSize)) {
        KALO_LOGE("resize width2 should be in [%u, %u],resize width2 is (%u).", kVpcMinWidth,
                  kVpcMaxOutputSize, w2);
        return kIllegal;
    }
    if (!in(h2, kVpcMinHeight, kVpcMaxOutputSize)) {
        KALO_LOGE("resize height2 should be in [%u, %u],resize height2 is (%u).", kVpcMinHeight,
                  kVpcMaxOutputSize, h2);
        return kIllegal;
    }
    if (over32(cw, w1)) {
        KALO_LOGE(
            "crop_width is (%u), the least resize ratio is (1/%u), resize width1(%u) after resize "
            "method1 is "
            "too small",
            cw, 32u, w1);
        return kIllegal;
    }
    if (over32(ch, h1)) {
        KALO_LOGE(
            "crop_height is (%u), the least resize ratio is (1/%u), resize height1(%u) after "
            "resize method1 is "
            "too small",
            ch, 32u, h1);
        return kIllegal;
    }
    if (over32(w1, w2)) {
        KALO_LOGE(
            "resize width1 is (%u), the least resize ratio is (1/%u), resize width2(%u) after "
            "resize method2 "
            "is too small",
            w1, 32u, w2);
        return kIllegal;
    }
    if (over32(h1, h2)) {
        KALO_LOGE(
            "resize height1 is (%u), the least resize ratio is (1/%u), resize height2(%u) after "
            "resize method2 "
            "is too small",
            h1, 32u, h2);
        return kIllegal;
    }
    if (over32(w1, cw)) {
        KALO_LOGE(
            "crop_width is (%u), the most resize ratio is (%u), resize width1(%u) after resize "
            "method1 is too "
            "big",
            cw, 32u, w1);
        return kIllegal;
    }
    if (over32(h1, ch)) {
        KALO_LOGE(
            "crop_height is (%u), the most resize ratio is (%u), resize height1(%u) after resize "
            "method1 is "
            "too big",
            ch, 32u, h1);
        return kIllegal;
    }
    if (over32(w2, w1)) {
        KALO_LOGE(
            "resize width1 is (%u), the most resize ratio is (%u), resize width2(%u) after resize "
            "method2 is "
            "too big",
            w1, 32u, w2);
        return kIllegal;
    }
    if (over32(h2, h1)) {
        KALO_LOGE(
            "resize height1 is (%u), the most resize ratio is (%u), resize height2(%u) after "
            "resize method2 is "
            "too big",
            h1, 32u, h2);
        return kIllegal;
    }
    return 0;
}

uint32_t two_stage_other(uint32_t cw, uint32_t ch, uint32_t w1, uint32_t h1, uint32_t w2,
                         uint32_t h2) noexcept {
    if (h1 > ch) {
        KALO_LOGE("resize height1(%u) is greater than crop height(%u)", h1, ch);
        return kIllegal;
    }
    if (w1 > cw) {
        KALO_LOGE("resize width1(%u) is greater than crop width(%u)", w1, cw);
        return kIllegal;
    }
    if (over32(cw, w1)) {
        KALO_LOGE(
            "crop_width is (%u), the most resize ratio is (%u), resize width1(%u) after resize "
            "method1 is too "
            "small",
            cw, 32u, w1);
        return kIllegal;
    }
    if (over32(ch, h1)) {
        KALO_LOGE(
            "crop_height is (%u), the most resize ratio is (%u), resize height1(%u) after resize "
            "method1 is "
            "too small",
            ch, 32u, h1);
        return kIllegal;
    }
    if (h2 != ch) {
        KALO_LOGE("resize height2(%u) is not equal to crop_height(%u)", h2, ch);
        return kIllegal;
    }
    if (w2 != cw) {
        KALO_LOGE("resize width2(%u) is not equal to crop_width(%u)", w2, cw);
        return kIllegal;
    }
    return 0;
}

}  // namespace

KALO_EXPORT uint32_t vpc_check_crop_resize_resize_para(const qo_vpc_crop_region *crop,
                                                       const vpc_resize_entry *resize1,
                                                       const vpc_resize_entry *resize2,
                                                       uint32_t chip_type) noexcept {
    if (crop == nullptr || resize1 == nullptr || resize2 == nullptr) {
        return null_arg(crop == nullptr      ? "crop_region"
                        : resize1 == nullptr ? "resize_info"
                                             : "resize2_info");
    }
    const uint32_t r =
        vpc_check_resize_interpolation_pair(resize1->interpolation, resize2->interpolation);
    if (r != 0) {
        return r;
    }
    const uint32_t cw = crop->crop_width, ch = crop->crop_height;
    const uint32_t w1 = resize1->resize_width, h1 = resize1->resize_height;
    const uint32_t w2 = resize2->resize_width, h2 = resize2->resize_height;
    return chip_type == 0 ? two_stage_chip0(cw, ch, w1, h1, w2, h2)
                          : two_stage_other(cw, ch, w1, h1, w2, h2);
}

KALO_EXPORT uint32_t vpc_check_resolution_limit(uint32_t width, uint32_t height) noexcept {
    if (!in(width, kVpcMinWidth, kVpcMaxOutputSize)) {
        KALO_LOGE("set width = %u failed, its range should be [%u, %u]", width, kVpcMinWidth,
                  kVpcMaxOutputSize);
        return kIllegal;
    }
    if (!in(height, kVpcMinHeight, kVpcMaxOutputSize)) {
        KALO_LOGE("set height = %u failed, its range should be [%u, %u]", height, kVpcMinHeight,
                  kVpcMaxOutputSize);
        return kIllegal;
    }
    return 0;
}

KALO_EXPORT uint32_t vpc_check_lut_para(const qo_remap_lut *remap_lut_info, uint32_t interpolation,
                                        uint32_t align_flag) noexcept {
    if (remap_lut_info == nullptr) {
        KALO_LOGE("remap_lut_info is NULL");
        return QO_ERR_VPC_NULL_PTR;
    }
    uint32_t chip = 0;
    uint32_t r = read_chip(&chip);
    if (r != 0) {
        return r;
    }
    const qo_remap_lut &lut = *remap_lut_info;
    if (interpolation > 1) {
        KALO_LOGE("set interpolation = %u failed, its value should be 0 or 1", interpolation);
        return kIllegal;
    }
    if ((r = vpc_check_resolution_limit(lut.src_pic_width, lut.src_pic_height)) != 0) {
        KALO_LOGE("check qo_remap_lut src pic param failed \n");
        return r;
    }
    if ((r = vpc_check_resolution_limit(lut.dest_pic_width, lut.dest_pic_height)) != 0) {
        KALO_LOGE("check qo_remap_lut dest pic param failed \n");
        return r;
    }
    if (lut.dest_pic_height % 2 != 0) {
        KALO_LOGE("dst pic height %u not supported, should be even number \n", lut.dest_pic_height);
        return kIllegal;
    }
    const uint64_t need = vpc_lut_mem_size(lut.dest_pic_width, lut.dest_pic_height, chip);
    if (lut.lut_size < need) {
        KALO_LOGE("check lut_size = %u failed, it should be equal or larger than %u", lut.lut_size,
                  static_cast<uint32_t>(need));
        return kIllegal;
    }
    if (lut.lut == 0) {
        KALO_LOGE("lut cannot be nullptr.");
        return QO_ERR_VPC_NULL_PTR;
    }
    if (align_flag == 1 && lut.lut % 128 != 0) {
        KALO_LOGE("remap_lut_info.lut address should be algin up 128bit\n");
        return kIllegal;
    }
    if (lut.reserved != 0) {
        KALO_LOGE("check remap_lut_info->reserved = %lu failed, its value should be 0",
                  static_cast<unsigned long>(lut.reserved));
        return kIllegal;
    }
    return 0;
}

KALO_EXPORT uint32_t vpc_check_warp_remap_pic_format(uint32_t in_format, uint32_t out_format,
                                                     uint32_t chip_type) noexcept {
    if (in_format != 1 && in_format != 2) {
        KALO_LOGE("input pic format %u should be [1, 2]\n", in_format);
        return kIllegal;
    }
    static constexpr uint32_t kWarpOut[] = {1, 2, 7, 8, 9, 10, 12, 13, 11};
    for (uint32_t f : kWarpOut) {
        if (f == out_format) {
            return 0;
        }
    }
    if (chip_type == 2 && out_format == 16) {
        return 0;
    }
    if (chip_type == 2) {
        KALO_LOGE("output pic format[%d] should be [1, 2], [7, 13] or 16\n",
                  static_cast<int32_t>(out_format));
    } else {
        KALO_LOGE("output pic format[%d] should be [1, 2], [7, 13]\n",
                  static_cast<int32_t>(out_format));
    }
    return kIllegal;
}

KALO_EXPORT uint32_t vpc_check_warp_transform_config(uint32_t interpolation,
                                                     uint32_t border_type) noexcept {
    if (interpolation != 0) {
        KALO_LOGE("check interpolation = %u failed, its value should be 0", interpolation);
        return kIllegal;
    }
    if (border_type != 0) {
        KALO_LOGE("check border_type = %d failed, its value should be 0",
                  static_cast<int32_t>(border_type));
        return kIllegal;
    }
    return 0;
}
