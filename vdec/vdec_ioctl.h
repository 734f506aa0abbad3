/* The /dev/vdec request table, shared by the library and the simulated
 * driver so that both sides agree on every number. */
#ifndef KALO_VDEC_IOCTL_H
#define KALO_VDEC_IOCTL_H

#include <asm-generic/ioctl.h>

#include <cstdint>

#include "qo_vdec_types.h"
#include "qo_zcl.h"

namespace kalo::vdec {

inline constexpr unsigned kIocType = 'D';
inline constexpr unsigned kRequestCount = 22;

enum : unsigned long {
    VDEC_IOC_CREATE_CHN = 0x40484400ul,
    VDEC_IOC_DESTROY_CHN = 0x00004401ul,
    VDEC_IOC_SET_CHN_ATTR = 0x40284402ul,
    VDEC_IOC_GET_CHN_ATTR = 0x80284403ul,
    VDEC_IOC_QUERY_STATUS = 0x80484404ul,
    VDEC_IOC_SEND_STREAM = 0x40784405ul,
    VDEC_IOC_START_RECV_STREAM = 0x00004406ul,
    VDEC_IOC_STOP_RECV_STREAM = 0x00004407ul,
    VDEC_IOC_RESET_CHN = 0x00004408ul,
    VDEC_IOC_SET_CHN_PARAM = 0x401c4409ul,
    VDEC_IOC_GET_CHN_PARAM = 0x801c440aul,
    VDEC_IOC_SET_PROTOCOL_PARAM = 0x4014440bul,
    VDEC_IOC_GET_PROTOCOL_PARAM = 0x8014440cul,
    VDEC_IOC_GET_FRAME = 0xc020440dul,
    VDEC_IOC_FREE_CHIP_BUF = 0xc060440eul,
    VDEC_IOC_RELEASE_FRAME = 0x4160440ful,
    VDEC_IOC_SET_ZCL_CTRL = 0x40104410ul,
    VDEC_IOC_SET_JPEGD_PRECISION_MODE = 0x40044411ul,
    VDEC_IOC_CREATE_FLAG = 0x40044412ul,
    VDEC_IOC_RELEASE_INNER_IMAGE = 0xc1604413ul,
    VDEC_IOC_SET_DISPLAY_MODE = 0x40044414ul,
    VDEC_IOC_GET_DISPLAY_MODE = 0x80044415ul,
};

#define KALO_VDEC_REQ_IS(req, dir, nr, size) \
    static_assert((req) == _IOC((dir), kIocType, (nr), (size)), #req " encoding")
KALO_VDEC_REQ_IS(VDEC_IOC_CREATE_CHN, _IOC_WRITE, 0, sizeof(vdec_create_chn_info));
KALO_VDEC_REQ_IS(VDEC_IOC_DESTROY_CHN, _IOC_NONE, 1, 0);
KALO_VDEC_REQ_IS(VDEC_IOC_SET_CHN_ATTR, _IOC_WRITE, 2, sizeof(qo_vdec_chn_attr));
KALO_VDEC_REQ_IS(VDEC_IOC_GET_CHN_ATTR, _IOC_READ, 3, sizeof(qo_vdec_chn_attr));
KALO_VDEC_REQ_IS(VDEC_IOC_QUERY_STATUS, _IOC_READ, 4, sizeof(qo_vdec_chn_status));
KALO_VDEC_REQ_IS(VDEC_IOC_SEND_STREAM, _IOC_WRITE, 5, sizeof(vdec_send_stream_info));
KALO_VDEC_REQ_IS(VDEC_IOC_START_RECV_STREAM, _IOC_NONE, 6, 0);
KALO_VDEC_REQ_IS(VDEC_IOC_STOP_RECV_STREAM, _IOC_NONE, 7, 0);
KALO_VDEC_REQ_IS(VDEC_IOC_RESET_CHN, _IOC_NONE, 8, 0);
KALO_VDEC_REQ_IS(VDEC_IOC_SET_CHN_PARAM, _IOC_WRITE, 9, sizeof(qo_vdec_chn_param));
KALO_VDEC_REQ_IS(VDEC_IOC_GET_CHN_PARAM, _IOC_READ, 10, sizeof(qo_vdec_chn_param));
KALO_VDEC_REQ_IS(VDEC_IOC_SET_PROTOCOL_PARAM, _IOC_WRITE, 11, sizeof(qo_vdec_protocol_param));
KALO_VDEC_REQ_IS(VDEC_IOC_GET_PROTOCOL_PARAM, _IOC_READ, 12, sizeof(qo_vdec_protocol_param));
KALO_VDEC_REQ_IS(VDEC_IOC_GET_FRAME, _IOC_READ | _IOC_WRITE, 13, sizeof(vdec_get_frame_info));
KALO_VDEC_REQ_IS(VDEC_IOC_FREE_CHIP_BUF, _IOC_READ | _IOC_WRITE, 14, sizeof(vdec_ext_image_info));
KALO_VDEC_REQ_IS(VDEC_IOC_RELEASE_FRAME, _IOC_WRITE, 15, sizeof(qo_video_frame_info));
KALO_VDEC_REQ_IS(VDEC_IOC_SET_ZCL_CTRL, _IOC_WRITE, 16, sizeof(zcl_ctrl_info));
KALO_VDEC_REQ_IS(VDEC_IOC_SET_JPEGD_PRECISION_MODE, _IOC_WRITE, 17, sizeof(uint32_t));
KALO_VDEC_REQ_IS(VDEC_IOC_CREATE_FLAG, _IOC_WRITE, 18, sizeof(uint32_t));
KALO_VDEC_REQ_IS(VDEC_IOC_RELEASE_INNER_IMAGE, _IOC_READ | _IOC_WRITE, 19, sizeof(qo_video_frame_info));
KALO_VDEC_REQ_IS(VDEC_IOC_SET_DISPLAY_MODE, _IOC_WRITE, 20, sizeof(uint32_t));
KALO_VDEC_REQ_IS(VDEC_IOC_GET_DISPLAY_MODE, _IOC_READ, 21, sizeof(uint32_t));
#undef KALO_VDEC_REQ_IS

/* The driver answers that a user-side get-frame has nothing yet. */
inline constexpr uint32_t kVdecNoFrame = 0x2711u;

}  // namespace kalo::vdec

#endif  // KALO_VDEC_IOCTL_H
