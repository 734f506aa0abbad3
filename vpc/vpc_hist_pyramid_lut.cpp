// Histogram, pyramid (pyrdown) and LUT remap: single-input tasks whose
// results the driver computes into the caller's records and pictures.
#include <bit>
#include <cstring>

#include "c_sec.h"
#include "osal/kalo_internal.h"
#include "osal/kalo_log.h"
#include "qo_sys.h"
#include "qo_vpc_ops2.h"
#include "vpc/vpc_internal.h"

namespace {

constexpr uint32_t kIllegal = QO_ERR_VPC_ILLEGAL_PARAM;

uint64_t addr(const void *p) noexcept {
    return reinterpret_cast<uint64_t>(p);
}

uint32_t clamp32(uint64_t v) noexcept {
    return v > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(v);
}

uint64_t align16(uint64_t v) noexcept {
    return (v + 15) / 16 * 16;
}

// The histogram reads the source as a picture of the same bytes in a
// format its output path knows: 4:4:4 semi-planar as packed 3 bytes per
// pixel, packed 4:2:2 and 4:4:0 semi-planar as 4:2:2 semi-planar.
void redescribe_for_histogram(qo_pic_info &copy, uint32_t chip) noexcept {
    const uint32_t f = copy.picture_format;
    const bool group_b = chip == 2 || chip == 3;
    const uint64_t w = copy.picture_width;
    if (f == 5 || f == 6) {
        KALO_LOGI("transforming dst_format, src_format %d \n", static_cast<int32_t>(f));
        copy.picture_format = QO_PIXEL_FORMAT_PACKED444;
        copy.picture_width_stride = clamp32(group_b ? 3 * w : align16(3 * w));
    } else if ((f >= 7 && f <= 10) || f == 1000 || f == 1001) {
        KALO_LOGI("transforming dst_format, src_format %d \n", static_cast<int32_t>(f));
        copy.picture_format = QO_PIXEL_FORMAT_YUV422SP;
        copy.picture_width_stride = clamp32(group_b ? w : align16(w));
        const uint64_t h = copy.picture_height;
        copy.picture_height_stride = clamp32(group_b ? h : (h + 1) / 2 * 2);
    }
}

void start_record(vpc_task_cmd &cmd, uint32_t func_type, const qo_pic_info *src, uint32_t *task_id,
                  int32_t milli_sec) noexcept {
    cmd.func_type = func_type;
    cmd.task_id = addr(task_id);
    cmd.milli_sec = milli_sec;
    cmd.output_count = 1;
    cmd.source_pic = addr(src);
}

}  // namespace

KALO_EXPORT uint32_t qo_mpi_vpc_calc_hist_(uint32_t chn, const qo_pic_info *source_pic,
                                           void *histConfig, uint32_t *task_id,
                                           int32_t milli_sec) noexcept {
    uint32_t index = 0;
    uint32_t r = vpc_op_begin(
        chn, {{task_id, "task_id"}, {source_pic, "source_pic"}, {histConfig, "histConfig"}},
        VpcUnexistText::doesnt_exist, &index);
    if (r != 0) {
        return r;
    }
    const uint32_t dev = vpc_device_of(index);
    const auto user = static_cast<int32_t>(chn);
    vpc_task_cmd cmd{};
    vpc_init_task_cmd(&cmd, source_pic->picture_width, source_pic->picture_height, 1);
    cmd.output_count = 1;
    qo_pic_info copy = *source_pic;
    uint32_t chip = 0;
    if ((r = qo_mpi_sys_get_chip_type(&chip)) != 0) {
        KALO_LOGE("Error 0x%x: pid %d, device id %u, user chn id %d get chip type failed.\n", r,
                  static_cast<int32_t>(qo_mpi_sys_get_tgid()), dev, user);
        return r;
    }
    redescribe_for_histogram(copy, chip);
    start_record(cmd, VPC_FUNC_CALC_HIST, source_pic, task_id, milli_sec);
    cmd.dest_pic[0] = addr(&copy);
    KALO_LOGI("srcFormat = %d, dstFormat = %d\n", static_cast<int32_t>(source_pic->picture_format),
              static_cast<int32_t>(copy.picture_format));
    cmd.hist_enable = 1;
    cmd.hist_config = addr(histConfig);
    const uint32_t f = source_pic->picture_format;
    if (f >= 14 && f <= 17) {
        KALO_LOGE(
            "Error 0x%x: device id %u, user chn id %d input format %d is not supported.It should "
            "be [0, 13], "
            "[1000, 1001]",
            kIllegal, dev, user, static_cast<int32_t>(f));
        return kIllegal;
    }
    if ((r = vpc_check_task_param(&cmd)) != 0) {
        KALO_LOGE("Error 0x%x: device id %u, user chn id %d check histogram param failed.", r, dev,
                  user);
        return r;
    }
    return vpc_submit_task(index, VPC_IOC_CALC_HIST, &cmd);
}

namespace {

// 5x5 binomial kernel, sum 256.
constexpr uint8_t kDefaultKernel[25] = {
    1, 4,  6,  4,  1,  //
    4, 16, 24, 16, 4,  //
    6, 24, 36, 24, 6,  //
    4, 16, 24, 16, 4,  //
    1, 4,  6,  4,  1,
};

uint32_t check_pyramid_arguments(uint32_t dev, int32_t user, uint32_t filter_level,
                                 uint16_t divisor, const make_border_info &border) noexcept {
    if (filter_level < 1 || filter_level > 4) {
        KALO_LOGE(
            "Error 0x%x: device id %u  user chn id %d filter_level %u must be between 1 and 4.",
            kIllegal, dev, user, filter_level);
        return kIllegal;
    }
    if (!std::has_single_bit(divisor)) {
        KALO_LOGE(
            "Error 0x%x: device id %u userChn %d divisor %u must be between [1, 65535] and power "
            "of 2.",
            kIllegal, dev, user, static_cast<uint32_t>(divisor));
        return kIllegal;
    }
    if (border.border_type > 2) {
        KALO_LOGE(
            "Error 0x%x: device id %u  userChn %d border type %d is not supported, please use [0, "
            "2] to pass "
            "param.",
            kIllegal, dev, user, static_cast<int32_t>(border.border_type));
        return kIllegal;
    }
    const double s = border.scalar_value[0];
    if (border.border_type == 0 && !(s >= -0.5 && s < 256.0)) {
        KALO_LOGE(
            "Error 0x%x: device %u userChn %d pyramid scalar value is %f, it should between [0, "
            "255]\n",
            kIllegal, dev, user, s);
        return kIllegal;
    }
    return 0;
}

// The border value's low byte. The replicate and reflect borders use no
// value and take any; one that has no integer value is sent as 0.
uint8_t border_value_byte(double s) noexcept {
    uint32_t v = 0;
    return vpc_double_to_u32(s, &v) ? static_cast<uint8_t>(v) : 0;
}

void fill_pyramid_block(vpc_task_cmd &cmd, const qo_pic_info *levels, uint32_t filter_level,
                        uint16_t divisor, const make_border_info &border) noexcept {
    for (uint32_t k = 0; k < filter_level; ++k) {
        cmd.level_pic[k] = addr(&levels[k]);
    }
    cmd.reserved1 = 0;
    cmd.reserved2 = 0;
    cmd.pyramid_pic_num = filter_level + 1;
    cmd.divisor = divisor;
    cmd.divisor_shift = static_cast<uint8_t>(std::countr_zero(divisor));
    for (uint32_t j = 1; j <= filter_level; ++j) {
        const qo_pic_info &p = levels[j - 1];
        cmd.level_address[j] = p.picture_address;
        cmd.level_buf_size[j] = p.picture_buf_size;
        cmd.level_width[j] = p.picture_width;
        cmd.level_width_stride[j] = p.picture_width_stride;
        cmd.level_height[j] = p.picture_height;
        cmd.level_height_stride[j] = p.picture_height_stride;
    }
    const auto type = static_cast<uint8_t>(border.border_type);
    cmd.border_type[0] = type;
    cmd.border_type[1] = type;
    const uint8_t value = border_value_byte(border.scalar_value[0]);
    cmd.border_value[0] = value;
    cmd.border_value[1] = value;
}

}  // namespace

KALO_EXPORT uint32_t qo_mpi_vpc_pyrdown_(uint32_t chn, const qo_pic_info *source_pic,
                                         qo_pic_info *dest_pic, uint32_t filter_level,
                                         const uint8_t *filter, uint16_t divisor,
                                         const make_border_info *border, uint32_t *task_id,
                                         int32_t milli_sec) noexcept {
    uint32_t index = 0;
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
    if ((r = check_pyramid_arguments(dev, user, filter_level, divisor, *border)) != 0) {
        return r;
    }
    vpc_task_cmd cmd{};
    // Only the caller's kernel goes through the checked copy.
    if (filter == nullptr) {
        KALO_LOGW("filter is NULl, default gaussian filter will be used");
        std::memcpy(cmd.filter, kDefaultKernel, sizeof(cmd.filter));
    } else if (const int ret = memcpy_s(cmd.filter, sizeof(cmd.filter), filter, sizeof(cmd.filter));
               ret != 0) {
        KALO_LOGE("Error 0x%x: device id %u user chn id %d memcpy filter5x5 fail. Ret = %d",
                  QO_ERR_VPC_BAD_ADDR, dev, user, ret);
        return QO_ERR_VPC_BAD_ADDR;
    }
    cmd.source_pic = addr(source_pic);
    fill_pyramid_block(cmd, dest_pic, filter_level, divisor, *border);
    start_record(cmd, VPC_FUNC_PYRAMID, source_pic, task_id, milli_sec);
    cmd.hist_enable = 0;
    if ((r = vpc_check_task_param(&cmd)) != 0) {
        KALO_LOGE("Error 0x%x: device id %u user chn id %d check pyramid param failed.", r, dev,
                  user);
        return r;
    }
    return vpc_submit_task(index, VPC_IOC_PYRAMID, &cmd);
}

namespace {

// The remap keeps size and format, and only formats with one byte per
// sample in each component are mapped.
uint32_t check_lut_pictures(const qo_pic_info &src, const qo_pic_info &dst) noexcept {
    const uint32_t f = src.picture_format;
    if (f != dst.picture_format) {
        KALO_LOGE("input format (%d) should be equal to output format(%d).",
                  static_cast<int32_t>(f), static_cast<int32_t>(dst.picture_format));
        return kIllegal;
    }
    if ((f >= 5 && f <= 10) || f > 13) {
        KALO_LOGE("the format (%d) is not supported. It should be [0, 4], [11, 13]",
                  static_cast<int32_t>(f));
        return kIllegal;
    }
    if (src.picture_height != dst.picture_height) {
        KALO_LOGE("input high (%u) should be equal to output high(%u).", src.picture_height,
                  dst.picture_height);
        return kIllegal;
    }
    if (src.picture_width != dst.picture_width) {
        KALO_LOGE("input width (%u) should be equal to output width(%u).", src.picture_width,
                  dst.picture_width);
        return kIllegal;
    }
    return 0;
}

}  // namespace

KALO_EXPORT uint32_t qo_mpi_vpc_lut_remap_(uint32_t chn, const qo_pic_info *source_pic,
                                           qo_pic_info *dest_pic, const uint8_t *lut_info,
                                           uint32_t *task_id, int32_t milli_sec) noexcept {
    uint32_t index = 0;
    uint32_t r = vpc_op_begin(chn,
                              {{task_id, "task_id"},
                               {source_pic, "source_pic"},
                               {lut_info, "lut_info"},
                               {dest_pic, "dest_pic"}},
                              VpcUnexistText::doesnt_exist, &index);
    if (r != 0) {
        return r;
    }
    const uint32_t dev = vpc_device_of(index);
    const auto user = static_cast<int32_t>(chn);
    vpc_task_cmd cmd{};
    vpc_init_task_cmd(&cmd, source_pic->picture_width, source_pic->picture_height, 1);
    start_record(cmd, VPC_FUNC_LUT_REMAP, source_pic, task_id, milli_sec);
    cmd.dest_pic[0] = addr(dest_pic);
    KALO_LOGI("lut remap srcFormat = %d, dstFormat = %d\n",
              static_cast<int32_t>(source_pic->picture_format),
              static_cast<int32_t>(dest_pic->picture_format));
    const int ret = memcpy_s(cmd.lut, sizeof(cmd.lut), lut_info, sizeof(cmd.lut));
    if (ret != 0) {
        KALO_LOGE("Error 0x%x: device id %u userChn %d memcpy failed. Ret = %d", QO_ERR_VPC_NO_MEM,
                  dev, user, ret);
        return QO_ERR_VPC_NO_MEM;
    }
    cmd.lut_enable = 1;
    if ((r = check_lut_pictures(*source_pic, *dest_pic)) != 0) {
        KALO_LOGE("Error 0x%x: device id %u user chn id %d check vpc lut failed", r, dev, user);
        return r;
    }
    if ((r = vpc_check_task_param(&cmd)) != 0) {
        KALO_LOGE("Error 0x%x: device id %u user chn id %d check lut_remap param failed.", r, dev,
                  user);
        return r;
    }
    return vpc_submit_task(index, VPC_IOC_LUT_REMAP, &cmd);
}

KALO_EXPORT uint32_t QoMpiVpcCalcHist(uint32_t chn, const qo_pic_info *source_pic, void *histConfig,
                                      uint32_t *task_id, int32_t milli_sec) noexcept {
    return qo_mpi_vpc_calc_hist_(chn, source_pic, histConfig, task_id, milli_sec);
}

KALO_EXPORT uint32_t QoMpiVpcPyrDown(uint32_t chn, const qo_pic_info *source_pic,
                                     qo_pic_info *dest_pic, uint32_t filter_level,
                                     const uint8_t *filter, uint16_t divisor,
                                     const make_border_info *border, uint32_t *task_id,
                                     int32_t milli_sec) noexcept {
    return qo_mpi_vpc_pyrdown_(chn, source_pic, dest_pic, filter_level, filter, divisor, border,
                               task_id, milli_sec);
}

KALO_EXPORT uint32_t QoMpiVpcEqualizeHist(uint32_t chn, const qo_pic_info *source_pic,
                                          qo_pic_info *dest_pic, const uint8_t *lut_info,
                                          uint32_t *task_id, int32_t milli_sec) noexcept {
    return qo_mpi_vpc_lut_remap_(chn, source_pic, dest_pic, lut_info, task_id, milli_sec);
}
