// The road every picture operation of this group shares up to its own
// checks, and small helpers they have in common.
#include "osal/kalo_internal.h"
#include "osal/kalo_log.h"
#include "qo_sys.h"
#include "vpc/vpc_internal.h"

uint32_t vpc_op_translate(uint32_t chn, uint32_t *index) noexcept {
    *index = chn;
    const uint32_t r = trans_user_chn_id(index);
    if (r != 0) {
        KALO_LOGE("Error 0x%x: trans_user_chn_id failed\n", r);
    }
    return r;
}

uint32_t vpc_op_open_and_check_args(uint32_t index, std::initializer_list<VpcArg> args) noexcept {
    const uint32_t r = vpc_check_open(index);
    if (r != 0) {
        return r;
    }
    for (const VpcArg &a : args) {
        if (a.ptr == nullptr) {
            KALO_LOGE("Error 0x%x: %s is nullptr \n", QO_ERR_VPC_NULL_PTR, a.name);
            return QO_ERR_VPC_NULL_PTR;
        }
    }
    return 0;
}

uint32_t vpc_op_prologue(uint32_t chn, std::initializer_list<VpcArg> args,
                         uint32_t *index) noexcept {
    const uint32_t r = vpc_op_translate(chn, index);
    return r != 0 ? r : vpc_op_open_and_check_args(*index, args);
}

uint32_t vpc_op_check_created(uint32_t index, uint32_t chn, VpcUnexistText text) noexcept {
    const uint32_t r = vpc_check_chn_created(index);
    if (r == 0) {
        return 0;
    }
    const auto pid = static_cast<int32_t>(qo_mpi_sys_get_tgid());
    const uint32_t dev = vpc_device_of(index);
    const auto user = static_cast<int32_t>(chn);
    switch (text) {
        case VpcUnexistText::doesnt_exist:
            KALO_LOGE("Error 0x%x: pid %d, device id %u, user chn id %d doesn't exist\n", r, pid,
                      dev, user);
            break;
        case VpcUnexistText::does_not_exist:
            KALO_LOGE("Error 0x%x: pid %d, device id %u, user chn id %d does not exist.\n", r, pid,
                      dev, user);
            break;
        case VpcUnexistText::bare_does_not_exist:
            KALO_LOGE("pid %d, device id %u, user chn id %d does not exist.\n", pid, dev, user);
            break;
    }
    return r;
}

uint32_t vpc_op_begin(uint32_t chn, std::initializer_list<VpcArg> args, VpcUnexistText text,
                      uint32_t *index) noexcept {
    const uint32_t r = vpc_op_prologue(chn, args, index);
    return r != 0 ? r : vpc_op_check_created(*index, chn, text);
}

// Strides are computed in 64 bits; a value past 32 bits is stored as the
// largest one, which the stride check then refuses rather than a wrapped
// small value it might accept.
void vpc_set_default_strides(qo_pic_info *pic) noexcept {
    const uint32_t f = pic->picture_format;
    const uint64_t a = (static_cast<uint64_t>(pic->picture_width) + 15) / 16 * 16;
    uint64_t ws = 0;
    if (f <= 6 || f == 69 || f == 70 || f == 1000 || f == 1001) {
        ws = a;
    } else if (f <= 10) {
        ws = 2 * a;
    } else if (f <= 13) {
        ws = 3 * a;
    } else if (f <= 17 || f == 1002) {
        ws = 4 * a;
    }
    if (ws == 16) {
        ws = 32;
    }
    pic->picture_width_stride = ws > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(ws);
    const uint64_t h = pic->picture_height;
    if (f == 1 || f == 2 || f == 1000 || f == 1001) {
        const uint64_t even = (h + 1) / 2 * 2;
        pic->picture_height_stride = even > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(even);
    } else if (f == 0 || (f >= 3 && f <= 17) || f == 69 || f == 70 || f == 1002) {
        pic->picture_height_stride = static_cast<uint32_t>(h);
    }
}

// A failed clock read leaves the zeroed reading: the task is stamped 0 and
// still sent.
uint64_t vpc_submit_time_now() noexcept {
    osal_timespec now{};
    (void)osal_clock_gettime_monotonic_raw(&now);
    return vpc_timespec_to_us(now.sec, now.nsec);
}

uint32_t vpc_check_crop_in_source(const qo_vpc_crop_region &c, const qo_pic_info &src) noexcept {
    const uint32_t w = src.picture_width;
    const uint32_t h = src.picture_height;
    if (c.crop_width > w) {
        KALO_LOGE("crop width %u cannot be greater than input width %u\n", c.crop_width, w);
    } else if (c.crop_height > h) {
        KALO_LOGE("crop height %u cannot be greater than input height %u\n", c.crop_height, h);
    } else if (c.left_offset >= w) {
        KALO_LOGE("crop start x %u should be smaller than input width %u\n", c.left_offset, w);
    } else if (c.top_offset >= h) {
        KALO_LOGE("crop start y %u should be smaller than input height %u\n", c.top_offset, h);
    } else if (static_cast<uint64_t>(c.left_offset) + c.crop_width > w) {
        KALO_LOGE("crop left offset %u + crop real width %u can't be greater than input width %u\n",
                  c.left_offset, c.crop_width, w);
    } else if (static_cast<uint64_t>(c.top_offset) + c.crop_height > h) {
        KALO_LOGE(
            "crop top offset %u + crop real height %u can't be greater than input height %u\n",
            c.top_offset, c.crop_height, h);
    } else if (c.crop_width < kVpcMinWidth) {
        KALO_LOGE("crop real width %u is smaller than 10\n", c.crop_width);
    } else if (c.crop_height < kVpcMinHeight) {
        KALO_LOGE("crop real height %u is smaller than 6\n", c.crop_height);
    } else {
        return 0;
    }
    return QO_ERR_VPC_ILLEGAL_PARAM;
}
