// Requests of /dev/venc (type 'E'). Every request answers 0 or a status code;
// a failing system call answers -1.
#pragma once

#include <sys/ioctl.h>

#include <cstdint>

#include "qo_venc_types.h"

// Builds the request codes that select an operation on the encoder device, then pins each one to a
// fixed number at compile time. A code packs four things: the transfer direction, the size of the
// record, the magic letter and a running number from 0 to 43. The record types come from
// qo_venc_types.h, so resizing a record there changes its code here and stops the build at the
// matching assertion. Direction is seen from the caller: _IOW hands a record in, _IOR gets one
// back, _IOWR does both, and _IO carries none.
#define VENC_IOC_MAGIC 'E'
#define VENC_IOC_CREATE_CHN _IOW(VENC_IOC_MAGIC, 0, venc_create_chn_info)
// No record, so the size bits are zero and the code is just magic and number: 'E' is 0x45, which
// gives 0x4501.
#define VENC_IOC_DESTROY_CHN _IO(VENC_IOC_MAGIC, 1)
#define VENC_IOC_SET_RC_PARAM _IOW(VENC_IOC_MAGIC, 2, qo_venc_rc_param)
// Declared as two-way, unlike the plain _IOR getters: the record also travels in, so fill or zero
// it before the call instead of passing uninitialised memory.
#define VENC_IOC_GET_RC_PARAM _IOWR(VENC_IOC_MAGIC, 3, qo_venc_rc_param)
#define VENC_IOC_START_RECV_FRAME _IOW(VENC_IOC_MAGIC, 4, qo_venc_recv_param)
#define VENC_IOC_STOP_RECV_FRAME _IO(VENC_IOC_MAGIC, 5)
#define VENC_IOC_GET_STREAM _IOWR(VENC_IOC_MAGIC, 6, venc_get_stream_info)
#define VENC_IOC_RELEASE_STREAM _IOW(VENC_IOC_MAGIC, 7, qo_venc_stream)
#define VENC_IOC_QUERY_STATUS _IOR(VENC_IOC_MAGIC, 8, venc_status_info)
#define VENC_IOC_GET_BUF_INFO _IOR(VENC_IOC_MAGIC, 9, venc_buf_info)
// The type argument contributes only its size, here 4 bytes, which shows up as 0x0004 in the upper
// half of 0x4004450a.
#define VENC_IOC_REQUEST_IDR _IOW(VENC_IOC_MAGIC, 10, uint32_t)
// The regions of interest break the usual numbering: the getter is 11 and the setter 12, while the
// other pairs put the setter first.
#define VENC_IOC_GET_ROI_ATTR _IOWR(VENC_IOC_MAGIC, 11, qo_venc_roi_attr)
#define VENC_IOC_SET_ROI_ATTR _IOW(VENC_IOC_MAGIC, 12, qo_venc_roi_attr)
#define VENC_IOC_SET_H264_VUI _IOW(VENC_IOC_MAGIC, 13, qo_venc_h264_vui)
#define VENC_IOC_GET_H264_VUI _IOR(VENC_IOC_MAGIC, 14, qo_venc_h264_vui)
#define VENC_IOC_SET_JPEG_PARAM _IOW(VENC_IOC_MAGIC, 15, qo_venc_jpeg_param)
#define VENC_IOC_GET_JPEG_PARAM _IOR(VENC_IOC_MAGIC, 16, qo_venc_jpeg_param)
#define VENC_IOC_SET_REF_PARAM _IOW(VENC_IOC_MAGIC, 17, qo_venc_ref_param)
#define VENC_IOC_GET_REF_PARAM _IOR(VENC_IOC_MAGIC, 18, qo_venc_ref_param)
// This request and the next share one record type and one direction; the running number alone, 19
// or 20, tells them apart.
#define VENC_IOC_SEND_FRAME _IOW(VENC_IOC_MAGIC, 19, venc_send_frame_info)
#define VENC_IOC_SEND_FRAME_EX _IOW(VENC_IOC_MAGIC, 20, venc_send_frame_info)
#define VENC_IOC_SET_H265_VUI _IOW(VENC_IOC_MAGIC, 21, qo_venc_h265_vui)
#define VENC_IOC_GET_H265_VUI _IOR(VENC_IOC_MAGIC, 22, qo_venc_h265_vui)
#define VENC_IOC_SET_CHN_ATTR _IOW(VENC_IOC_MAGIC, 23, qo_venc_chn_attr)
#define VENC_IOC_GET_CHN_ATTR _IOWR(VENC_IOC_MAGIC, 24, qo_venc_chn_attr)
#define VENC_IOC_SET_INTRA_REFRESH _IOW(VENC_IOC_MAGIC, 25, qo_venc_intra_refresh)
#define VENC_IOC_GET_INTRA_REFRESH _IOWR(VENC_IOC_MAGIC, 26, qo_venc_intra_refresh)
#define VENC_IOC_SET_MOD_PARAM _IOW(VENC_IOC_MAGIC, 27, venc_mod_param_info)
#define VENC_IOC_GET_MOD_PARAM _IOWR(VENC_IOC_MAGIC, 28, venc_mod_param_info)
#define VENC_IOC_SET_SCENE_MODE _IOW(VENC_IOC_MAGIC, 29, uint32_t)
#define VENC_IOC_GET_SCENE_MODE _IOR(VENC_IOC_MAGIC, 30, uint32_t)
#define VENC_IOC_SET_CHN_PARAM _IOW(VENC_IOC_MAGIC, 31, qo_venc_chn_param)
#define VENC_IOC_GET_CHN_PARAM _IOWR(VENC_IOC_MAGIC, 32, qo_venc_chn_param)
#define VENC_IOC_SET_CU_PRED _IOW(VENC_IOC_MAGIC, 33, qo_venc_cu_pred)
#define VENC_IOC_GET_CU_PRED _IOWR(VENC_IOC_MAGIC, 34, qo_venc_cu_pred)
#define VENC_IOC_SET_SLICE_SPLIT _IOW(VENC_IOC_MAGIC, 35, qo_venc_slice_split)
#define VENC_IOC_GET_SLICE_SPLIT _IOR(VENC_IOC_MAGIC, 36, qo_venc_slice_split)
#define VENC_IOC_SET_STREAM_COPY _IOW(VENC_IOC_MAGIC, 37, qo_venc_stream_copy)
#define VENC_IOC_GET_STREAM_COPY _IOR(VENC_IOC_MAGIC, 38, qo_venc_stream_copy)
#define VENC_IOC_SET_JPEG_HUFFMAN _IOW(VENC_IOC_MAGIC, 39, qo_venc_jpeg_huffman_param)
#define VENC_IOC_GET_JPEG_HUFFMAN _IOR(VENC_IOC_MAGIC, 40, qo_venc_jpeg_huffman_param)
// Has no getter, so from here on setters fall on even numbers and getters on odd ones.
#define VENC_IOC_SET_JPEG_COMPACT _IOW(VENC_IOC_MAGIC, 41, venc_jpeg_compact_info)
#define VENC_IOC_SET_SEARCH_WINDOW _IOW(VENC_IOC_MAGIC, 42, qo_venc_search_window)
#define VENC_IOC_GET_SEARCH_WINDOW _IOR(VENC_IOC_MAGIC, 43, qo_venc_search_window)

// Worked example: 0x40744500 splits into direction 01 (write), size 0x74 or 116 bytes, magic 0x45
// and number 0. A changed record size, direction or number fails here. Reordering fields without
// changing the size does not, so the layout itself still needs care.
static_assert(VENC_IOC_CREATE_CHN == 0x40744500u);
static_assert(VENC_IOC_DESTROY_CHN == 0x00004501u);
static_assert(VENC_IOC_SET_RC_PARAM == 0x41104502u);
static_assert(VENC_IOC_GET_RC_PARAM == 0xc1104503u);
static_assert(VENC_IOC_START_RECV_FRAME == 0x40044504u);
static_assert(VENC_IOC_STOP_RECV_FRAME == 0x00004505u);
// Size 0x1a0 is 416 bytes, 32 more than the 0x180 of the stream record that the release request
// takes, so the two records are not interchangeable.
static_assert(VENC_IOC_GET_STREAM == 0xc1a04506u);
static_assert(VENC_IOC_RELEASE_STREAM == 0x41804507u);
static_assert(VENC_IOC_QUERY_STATUS == 0x80604508u);
static_assert(VENC_IOC_GET_BUF_INFO == 0x80504509u);
static_assert(VENC_IOC_REQUEST_IDR == 0x4004450au);
static_assert(VENC_IOC_GET_ROI_ATTR == 0xc020450bu);
static_assert(VENC_IOC_SET_ROI_ATTR == 0x4020450cu);
static_assert(VENC_IOC_SET_H264_VUI == 0x401c450du);
static_assert(VENC_IOC_GET_H264_VUI == 0x801c450eu);
static_assert(VENC_IOC_SET_JPEG_PARAM == 0x40c8450fu);
static_assert(VENC_IOC_GET_JPEG_PARAM == 0x80c84510u);
static_assert(VENC_IOC_SET_REF_PARAM == 0x400c4511u);
static_assert(VENC_IOC_GET_REF_PARAM == 0x800c4512u);
static_assert(VENC_IOC_SEND_FRAME == 0x41d04513u);
static_assert(VENC_IOC_SEND_FRAME_EX == 0x41d04514u);
static_assert(VENC_IOC_SET_H265_VUI == 0x40204515u);
static_assert(VENC_IOC_GET_H265_VUI == 0x80204516u);
static_assert(VENC_IOC_SET_CHN_ATTR == 0x40744517u);
static_assert(VENC_IOC_GET_CHN_ATTR == 0xc0744518u);
static_assert(VENC_IOC_SET_INTRA_REFRESH == 0x40104519u);
static_assert(VENC_IOC_GET_INTRA_REFRESH == 0xc010451au);
static_assert(VENC_IOC_SET_MOD_PARAM == 0x4010451bu);
static_assert(VENC_IOC_GET_MOD_PARAM == 0xc010451cu);
static_assert(VENC_IOC_SET_SCENE_MODE == 0x4004451du);
static_assert(VENC_IOC_GET_SCENE_MODE == 0x8004451eu);
static_assert(VENC_IOC_SET_CHN_PARAM == 0x402c451fu);
static_assert(VENC_IOC_GET_CHN_PARAM == 0xc02c4520u);
static_assert(VENC_IOC_SET_CU_PRED == 0x40244521u);
static_assert(VENC_IOC_GET_CU_PRED == 0xc0244522u);
static_assert(VENC_IOC_SET_SLICE_SPLIT == 0x40184523u);
static_assert(VENC_IOC_GET_SLICE_SPLIT == 0x80184524u);
static_assert(VENC_IOC_SET_STREAM_COPY == 0x40084525u);
static_assert(VENC_IOC_GET_STREAM_COPY == 0x80084526u);
// The size field is 14 bits wide and runs on into the top byte: 0x4274 is direction 01 with size
// 0x274, which is 628 bytes.
static_assert(VENC_IOC_SET_JPEG_HUFFMAN == 0x42744527u);
static_assert(VENC_IOC_GET_JPEG_HUFFMAN == 0x82744528u);
static_assert(VENC_IOC_SET_JPEG_COMPACT == 0x40084529u);
static_assert(VENC_IOC_SET_SEARCH_WINDOW == 0x400c452au);
static_assert(VENC_IOC_GET_SEARCH_WINDOW == 0x800c452bu);
