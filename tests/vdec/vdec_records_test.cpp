// Record layouts shared with callers and the driver, and the request table,
// recomputed independently of the library's own definitions.
#include <gtest/gtest.h>

#include <asm-generic/ioctl.h>

#include <cstddef>

#include "qo_vdec.h"
#include "qo_zcl.h"
#include "vdec/vdec_ioctl.h"

namespace {

// `actual` comes from the headers under test, `expected` is written by hand, and `field` names the
// entry when the two differ.
struct Layout {
    const char *field;
    std::size_t actual;
    std::size_t expected;
};

// The names are turned into text, so KALO_AT(qo_vdec_stream, len, 0x00) reports as
// "qo_vdec_stream.len".
#define KALO_AT(type, field, off) Layout{#type "." #field, offsetof(type, field), off}
#define KALO_SIZE(type, n) Layout{"sizeof " #type, sizeof(type), n}

TEST(VdecRecords, SizesAndOffsets) {
    // Sizes are listed next to offsets because an offset alone misses a change in trailing fields
    // or padding. Nested records tie together: in `vdec_send_stream_info` the stream starts at
    // 0x08 and takes 40 bytes, so `pic_info` sits at 0x30. That takes 48 bytes, which puts `tgid`
    // at 0x60. Growing an inner record therefore moves everything behind it.
    const Layout table[] = {
        KALO_SIZE(qo_vdec_stream, 40),
        KALO_AT(qo_vdec_stream, len, 0x00),
        KALO_AT(qo_vdec_stream, skip_buffer_check, 0x14),
        KALO_AT(qo_vdec_stream, copy_inner_image, 0x18),
        KALO_AT(qo_vdec_stream, addr, 0x20),
        KALO_SIZE(qo_vdec_pic_info, 48),
        KALO_AT(qo_vdec_pic_info, pixel_format, 0x10),
        KALO_AT(qo_vdec_pic_info, buffer_addr, 0x18),
        KALO_AT(qo_vdec_pic_info, buffer_size, 0x20),
        KALO_SIZE(qo_video_frame_info, 352),
        KALO_AT(qo_video_frame_info, width, 0x00),
        KALO_AT(qo_video_frame_info, height, 0x04),
        KALO_AT(qo_video_frame_info, pixel_format, 0x0c),
        KALO_AT(qo_video_frame_info, plane_stride, 0x2c),
        KALO_AT(qo_video_frame_info, width_stride, 0x38),
        KALO_AT(qo_video_frame_info, height_stride, 0x3c),
        KALO_AT(qo_video_frame_info, vir_addr, 0x90),
        KALO_AT(qo_video_frame_info, inner_addr, 0xc0),
        KALO_AT(qo_video_frame_info, user_work_flag, 0x100),
        KALO_SIZE(vdec_ext_image_info, 96),
        KALO_AT(vdec_ext_image_info, done, 0x00),
        KALO_AT(vdec_ext_image_info, chn_mode, 0x04),
        KALO_AT(vdec_ext_image_info, out_buf_size, 0x08),
        KALO_AT(vdec_ext_image_info, raw_format, 0x0c),
        KALO_AT(vdec_ext_image_info, chip_vir_addr, 0x20),
        KALO_AT(vdec_ext_image_info, chip_phy_addr, 0x28),
        KALO_AT(vdec_ext_image_info, out_height, 0x30),
        KALO_AT(vdec_ext_image_info, out_width, 0x34),
        KALO_AT(vdec_ext_image_info, out_height_stride, 0x38),
        KALO_AT(vdec_ext_image_info, out_width_stride, 0x3c),
        KALO_AT(vdec_ext_image_info, before_rotate_height, 0x40),
        KALO_AT(vdec_ext_image_info, before_rotate_width, 0x44),
        KALO_AT(vdec_ext_image_info, before_rotate_height_stride, 0x48),
        KALO_AT(vdec_ext_image_info, before_rotate_width_stride, 0x4c),
        KALO_AT(vdec_ext_image_info, before_rotate_size, 0x50),
        KALO_AT(vdec_ext_image_info, orientation, 0x54),
        KALO_AT(vdec_ext_image_info, precision_mode, 0x58),
        KALO_SIZE(zcl_ctrl_info, 16),
        KALO_AT(zcl_ctrl_info, tgid, 0),
        KALO_AT(zcl_ctrl_info, flag, 4),
        KALO_AT(zcl_ctrl_info, value, 8),
        KALO_SIZE(vdec_create_chn_info, 72),
        KALO_AT(vdec_create_chn_info, mode, 0),
        KALO_AT(vdec_create_chn_info, kernel_chn_id, 4),
        KALO_AT(vdec_create_chn_info, chn, 8),
        KALO_AT(vdec_create_chn_info, attr, 0x0c),
        KALO_AT(vdec_create_chn_info, ex_value, 0x38),
        KALO_AT(vdec_create_chn_info, ex_word, 0x40),
        KALO_AT(vdec_create_chn_info, device_id, 0x44),
        KALO_SIZE(vdec_send_stream_info, 120),
        KALO_AT(vdec_send_stream_info, milli_sec, 0),
        KALO_AT(vdec_send_stream_info, stream, 0x08),
        KALO_AT(vdec_send_stream_info, pic_info, 0x30),
        KALO_AT(vdec_send_stream_info, tgid, 0x60),
        KALO_AT(vdec_send_stream_info, orientation, 0x64),
        KALO_AT(vdec_send_stream_info, time_stamp, 0x68),
        KALO_AT(vdec_send_stream_info, no_pic_info, 0x70),
        KALO_SIZE(vdec_get_frame_info, 32),
        KALO_AT(vdec_get_frame_info, milli_sec, 0),
        KALO_AT(vdec_get_frame_info, frame, 0x08),
        KALO_AT(vdec_get_frame_info, stream, 0x10),
        KALO_AT(vdec_get_frame_info, ext, 0x18),
        KALO_SIZE(qo_vdec_chn_attr, 40),
        KALO_AT(qo_vdec_chn_attr_ex, attr, 0x00),
        KALO_AT(qo_vdec_chn_attr_ex, zcl_value, 0x30),
        KALO_AT(qo_vdec_chn_attr_ex, ex_value, 0x38),
        KALO_AT(qo_vdec_chn_attr_ex, ex_word, 0x40),
        KALO_SIZE(qo_vdec_chn_status, 72),
        KALO_AT(qo_vdec_chn_status, decoded_frame_count, 0x18),
        KALO_SIZE(qo_vdec_chn_param, 28),
        KALO_SIZE(qo_vdec_protocol_param, 20),
        KALO_SIZE(vdec_chan_context, 12),
    };
    // EXPECT rather than ASSERT, so one run lists every field that moved.
    for (const Layout &l : table) {
        EXPECT_EQ(l.actual, l.expected) << l.field;
    }
    // The attribute must pack at a 4-aligned offset of the create record.
    EXPECT_LE(alignof(qo_vdec_chn_attr), 4u);
    // Checks the element type of the shared table itself, which must have the same 12 bytes as
    // `vdec_chan_context` above.
    EXPECT_EQ(sizeof(g_chan_context[0]), 12u);
}

TEST(VdecRecords, RequestTable) {
    using namespace kalo::vdec;
    // One request split into the parts its number is packed from: direction, sequence number and
    // argument size in bytes.
    struct Row {
        unsigned long value;
        unsigned dir, nr, size;
    };
    // Directions are seen from the caller: W passes a record to the driver, R brings one back, and
    // R | W does both with the same record.
    const unsigned W = _IOC_WRITE, R = _IOC_READ, N = _IOC_NONE;
    // The sizes are literals on purpose, so a record that grows changes its request number and
    // fails here. They match the layout table, for example 72 for `vdec_create_chn_info` and 120
    // for `vdec_send_stream_info`. The sequence numbers run from 0 to 21 without gaps.
    const Row rows[] = {
        {VDEC_IOC_CREATE_CHN, W, 0, 72},
        {VDEC_IOC_DESTROY_CHN, N, 1, 0},
        {VDEC_IOC_SET_CHN_ATTR, W, 2, 40},
        {VDEC_IOC_GET_CHN_ATTR, R, 3, 40},
        {VDEC_IOC_QUERY_STATUS, R, 4, 72},
        {VDEC_IOC_SEND_STREAM, W, 5, 120},
        {VDEC_IOC_START_RECV_STREAM, N, 6, 0},
        {VDEC_IOC_STOP_RECV_STREAM, N, 7, 0},
        {VDEC_IOC_RESET_CHN, N, 8, 0},
        {VDEC_IOC_SET_CHN_PARAM, W, 9, 28},
        {VDEC_IOC_GET_CHN_PARAM, R, 10, 28},
        {VDEC_IOC_SET_PROTOCOL_PARAM, W, 11, 20},
        {VDEC_IOC_GET_PROTOCOL_PARAM, R, 12, 20},
        {VDEC_IOC_GET_FRAME, R | W, 13, 32},
        {VDEC_IOC_FREE_CHIP_BUF, R | W, 14, 96},
        {VDEC_IOC_RELEASE_FRAME, W, 15, 352},
        {VDEC_IOC_SET_ZCL_CTRL, W, 16, 16},
        {VDEC_IOC_SET_JPEGD_PRECISION_MODE, W, 17, 4},
        {VDEC_IOC_CREATE_FLAG, W, 18, 4},
        {VDEC_IOC_RELEASE_INNER_IMAGE, R | W, 19, 352},
        {VDEC_IOC_SET_DISPLAY_MODE, W, 20, 4},
        {VDEC_IOC_GET_DISPLAY_MODE, R, 21, 4},
    };
    // A request added to the library without a row here changes `kRequestCount` and stops the
    // test.
    ASSERT_EQ(std::size(rows), kRequestCount);
    for (const Row &r : rows) {
        // Direction sits at bit 30, size at bit 16, the letter 'D' (0x44) at bit 8 and the number
        // in the low byte. Sending a stream gives 1 << 30, 120 << 16, 0x4400 and 5, together
        // 0x40784405. Getting a frame has both direction bits and size 32, which gives 0xC020440D.
        const unsigned long expected = (static_cast<unsigned long>(r.dir) << 30) |
                                       (static_cast<unsigned long>(r.size) << 16) | ('D' << 8) | r.nr;
        EXPECT_EQ(r.value, expected) << "nr " << r.nr;
    }
}

TEST(VdecRecords, DescriptorTableStartsClosed) {
    // Closed has to be -1, because 0 is a valid descriptor and a zero-filled table would look
    // open. The check relies on nothing in the process having opened a channel before it, and the
    // other tests here open none.
    for (int32_t fd : g_vdec_fd) {
        ASSERT_EQ(fd, -1);
    }
}

}  // namespace
