/* Records of the video encoder: the caller's channel, frame, stream and
 * parameter records, the channel table, and the records the library
 * exchanges with the driver behind /dev/venc.
 *
 * Callers and the driver share these layouts, so every offset is fixed.
 * Bytes named rsv_* are carried unchanged between caller and driver; the
 * library neither reads nor writes them. Bytes named zero_* are sent as 0. */
#ifndef QO_VENC_TYPES_H
#define QO_VENC_TYPES_H

#include "qo_common.h"
#include "qo_osal.h"
#include "qo_pic.h"
#include "qo_vdec_types.h"

QO_EXTERN_C_BEGIN

#define QO_VENC_MAX_DEVICE 2
#define QO_VENC_MAX_CHN_PER_DEVICE 256
#define QO_VENC_MAX_CHN (QO_VENC_MAX_DEVICE * QO_VENC_MAX_CHN_PER_DEVICE)
#define QO_VENC_BUF_NUM 3
#define QO_VENC_PACK_INFO_NUM 8

/* ---- caller records of the channel layer -------------------------------- */

/* Channel attribute: the driver's record, passed by address. */
typedef struct qo_venc_chn_attr {
    uint32_t rsv_00[29];
} qo_venc_chn_attr;

QO_STATIC_ASSERT(sizeof(qo_venc_chn_attr) == 116, "qo_venc_chn_attr size");

/* Parameter of QoMpiVencCreateChnEx. A mode of exactly "HOSTMPI" creates the
 * caller's own channel number (host mode); any other text picks the first
 * free channel of the device (zcl mode). */
#define QO_VENC_HOST_MODE "HOSTMPI"
typedef struct qo_venc_ex_param {
    char mode[8];      /* 0x00 NUL-terminated text */
    uint64_t rsv_08;   /* 0x08 read by the driver only */
} qo_venc_ex_param;

QO_STATIC_ASSERT(sizeof(qo_venc_ex_param) == 16, "qo_venc_ex_param size");
QO_STATIC_ASSERT(offsetof(qo_venc_ex_param, mode) == 0x00, "qo_venc_ex_param.mode");
QO_STATIC_ASSERT(offsetof(qo_venc_ex_param, rsv_08) == 0x08, "qo_venc_ex_param.rsv_08");

/* Receive parameter of QoMpiVencStartRecvFrame: the driver's record. */
typedef struct qo_venc_recv_param {
    uint32_t rsv_00;
} qo_venc_recv_param;

QO_STATIC_ASSERT(sizeof(qo_venc_recv_param) == 4, "qo_venc_recv_param size");

/* Channel status. psnr is in dB, 0.0 when psnr_num is 0 (no PSNR). */
typedef struct qo_venc_chn_status {
    uint32_t status_words[7]; /* 0x00 */
    uint8_t rsv_1c[4];        /* 0x1c not written */
    uint8_t status_block[40]; /* 0x20 */
    uint32_t psnr_den;        /* 0x48 dividing input of the PSNR */
    uint32_t psnr_num;        /* 0x4c multiplying input; 0: no PSNR */
    double psnr;              /* 0x50 */
} qo_venc_chn_status;

QO_STATIC_ASSERT(sizeof(qo_venc_chn_status) == 88, "qo_venc_chn_status size");
QO_STATIC_ASSERT(offsetof(qo_venc_chn_status, status_words) == 0x00, "qo_venc_chn_status.status_words");
QO_STATIC_ASSERT(offsetof(qo_venc_chn_status, rsv_1c) == 0x1c, "qo_venc_chn_status.rsv_1c");
QO_STATIC_ASSERT(offsetof(qo_venc_chn_status, status_block) == 0x20, "qo_venc_chn_status.status_block");
QO_STATIC_ASSERT(offsetof(qo_venc_chn_status, psnr_den) == 0x48, "qo_venc_chn_status.psnr_den");
QO_STATIC_ASSERT(offsetof(qo_venc_chn_status, psnr_num) == 0x4c, "qo_venc_chn_status.psnr_num");
QO_STATIC_ASSERT(offsetof(qo_venc_chn_status, psnr) == 0x50, "qo_venc_chn_status.psnr");

/* ---- caller records of frame submission --------------------------------- */

/* Frame with the caller's user block (QoMpiVencSendFrameEx). A caller's
 * record may end right after user_roi_map (396 bytes); the library reads the
 * named fields one by one and never copies sizeof(qo_venc_user_frame_info). */
typedef struct qo_venc_user_frame_info {
    qo_video_frame_info frame; /* 0x000 */
    uint32_t user_word0;       /* 0x160 sent at 0x180 of the driver record */
    uint32_t skip_weight;      /* 0x164 must be 0 */
    uint32_t user_word1;       /* 0x168 sent at 0x190 */
    uint8_t rsv_16c[4];        /* 0x16c */
    uint64_t user_value0;      /* 0x170 sent at 0x188 */
    uint64_t user_value1;      /* 0x178 sent at 0x198 */
    uint32_t user_word2;       /* 0x180 sent at 0x17c */
    uint8_t rsv_184[4];        /* 0x184 */
    uint32_t user_roi_map;     /* 0x188 must be 0 */
    uint8_t rsv_18c[4];        /* 0x18c alignment tail, never read */
} qo_venc_user_frame_info;

#define QO_VENC_USER_FRAME_INFO_MIN_SIZE 396u
QO_STATIC_ASSERT(sizeof(qo_venc_user_frame_info) == 400, "qo_venc_user_frame_info size");
QO_STATIC_ASSERT(offsetof(qo_venc_user_frame_info, user_word0) == 352, "qo_venc_user_frame_info.user_word0");
QO_STATIC_ASSERT(offsetof(qo_venc_user_frame_info, skip_weight) == 356, "qo_venc_user_frame_info.skip_weight");
QO_STATIC_ASSERT(offsetof(qo_venc_user_frame_info, user_word1) == 360, "qo_venc_user_frame_info.user_word1");
QO_STATIC_ASSERT(offsetof(qo_venc_user_frame_info, user_value0) == 368, "qo_venc_user_frame_info.user_value0");
QO_STATIC_ASSERT(offsetof(qo_venc_user_frame_info, user_value1) == 376, "qo_venc_user_frame_info.user_value1");
QO_STATIC_ASSERT(offsetof(qo_venc_user_frame_info, user_word2) == 384, "qo_venc_user_frame_info.user_word2");
QO_STATIC_ASSERT(offsetof(qo_venc_user_frame_info, user_roi_map) == 392, "qo_venc_user_frame_info.user_roi_map");

/* Frame of QoMpiVencSendJpegeFrame: the first 344 bytes of a frame record,
 * then the output buffer into which the driver writes the JPEG. A caller's
 * record may end right after out_buf_size (356 bytes). */
typedef struct qo_venc_jpege_frame_info {
    uint8_t frame[344];    /* 0x000 first 344 bytes of a qo_video_frame_info */
    uint64_t out_buf_addr; /* 0x158 process address of the output buffer */
    uint32_t out_buf_size; /* 0x160 bytes */
    uint8_t rsv_164[4];    /* 0x164 alignment tail, never read */
} qo_venc_jpege_frame_info;

#define QO_VENC_JPEGE_FRAME_INFO_MIN_SIZE 356u
QO_STATIC_ASSERT(sizeof(qo_venc_jpege_frame_info) == 360, "qo_venc_jpege_frame_info size");
QO_STATIC_ASSERT(offsetof(qo_venc_jpege_frame_info, out_buf_addr) == 344, "qo_venc_jpege_frame_info.out_buf_addr");
QO_STATIC_ASSERT(offsetof(qo_venc_jpege_frame_info, out_buf_size) == 352, "qo_venc_jpege_frame_info.out_buf_size");

/* ---- caller records of stream retrieval --------------------------------- */

/* One NAL unit of a pack. */
typedef struct qo_venc_pack_info {
    uint32_t data_type; /* 0x00 6: H.264 SEI, 39: H.265 prefix SEI */
    uint32_t offset;    /* 0x04 from the pack's data */
    uint32_t length;    /* 0x08 */
} qo_venc_pack_info;

QO_STATIC_ASSERT(sizeof(qo_venc_pack_info) == 12, "qo_venc_pack_info size");
QO_STATIC_ASSERT(offsetof(qo_venc_pack_info, data_type) == 0, "qo_venc_pack_info.data_type");
QO_STATIC_ASSERT(offsetof(qo_venc_pack_info, offset) == 4, "qo_venc_pack_info.offset");
QO_STATIC_ASSERT(offsetof(qo_venc_pack_info, length) == 8, "qo_venc_pack_info.length");

/* One run of encoded bytes. Between QoMpiVencGetStream and
 * QoMpiVencReleaseStream, data_addr holds the address of the data and
 * drv_addr the address of the input frame that produced it. */
typedef struct qo_venc_pack {
    uint64_t drv_addr;      /* 0x00 */
    uint64_t data_addr;     /* 0x08 */
    uint8_t rsv_10[20];     /* 0x10 */
    uint32_t data_type;     /* 0x24 */
    uint32_t data_offset;   /* 0x28 offset of the NAL data from data_addr */
    uint32_t pack_info_num; /* 0x2c valid entries of pack_info */
    qo_venc_pack_info pack_info[QO_VENC_PACK_INFO_NUM]; /* 0x30 */
} qo_venc_pack;

QO_STATIC_ASSERT(sizeof(qo_venc_pack) == 144, "qo_venc_pack size");
QO_STATIC_ASSERT(offsetof(qo_venc_pack, drv_addr) == 0x00, "qo_venc_pack.drv_addr");
QO_STATIC_ASSERT(offsetof(qo_venc_pack, data_addr) == 0x08, "qo_venc_pack.data_addr");
QO_STATIC_ASSERT(offsetof(qo_venc_pack, rsv_10) == 0x10, "qo_venc_pack.rsv_10");
QO_STATIC_ASSERT(offsetof(qo_venc_pack, data_type) == 0x24, "qo_venc_pack.data_type");
QO_STATIC_ASSERT(offsetof(qo_venc_pack, data_offset) == 0x28, "qo_venc_pack.data_offset");
QO_STATIC_ASSERT(offsetof(qo_venc_pack, pack_info_num) == 0x2c, "qo_venc_pack.pack_info_num");
QO_STATIC_ASSERT(offsetof(qo_venc_pack, pack_info) == 0x30, "qo_venc_pack.pack_info");

/* An encoded stream: the caller's array of packs, filled by the driver. */
typedef struct qo_venc_stream {
    uint64_t pack;          /* 0x00 address of the caller's qo_venc_pack array */
    uint32_t pack_count;    /* 0x08 set by the driver */
    uint8_t rsv_0c[76];     /* 0x0c */
    double psnr;            /* 0x58 dB, for H.264 and H.265 when psnr_num != 0 */
    uint32_t psnr_num;      /* 0x60 */
    uint32_t psnr_den;      /* 0x64 */
    uint8_t rsv_68[280];    /* 0x68 */
} qo_venc_stream;

QO_STATIC_ASSERT(sizeof(qo_venc_stream) == 384, "qo_venc_stream size");
QO_STATIC_ASSERT(offsetof(qo_venc_stream, pack) == 0x00, "qo_venc_stream.pack");
QO_STATIC_ASSERT(offsetof(qo_venc_stream, pack_count) == 0x08, "qo_venc_stream.pack_count");
QO_STATIC_ASSERT(offsetof(qo_venc_stream, rsv_0c) == 0x0c, "qo_venc_stream.rsv_0c");
QO_STATIC_ASSERT(offsetof(qo_venc_stream, psnr) == 0x58, "qo_venc_stream.psnr");
QO_STATIC_ASSERT(offsetof(qo_venc_stream, psnr_num) == 0x60, "qo_venc_stream.psnr_num");
QO_STATIC_ASSERT(offsetof(qo_venc_stream, psnr_den) == 0x64, "qo_venc_stream.psnr_den");
QO_STATIC_ASSERT(offsetof(qo_venc_stream, rsv_68) == 0x68, "qo_venc_stream.rsv_68");

/* ---- parameter records: the driver's layouts, forwarded unread ---------- */

typedef struct qo_venc_rc_param { uint8_t rsv_00[272]; } qo_venc_rc_param;
typedef struct qo_venc_jpeg_param { uint8_t rsv_00[200]; } qo_venc_jpeg_param;
typedef struct qo_venc_jpeg_huffman_param { uint8_t rsv_00[628]; } qo_venc_jpeg_huffman_param;
typedef struct qo_venc_chn_param { uint8_t rsv_00[44]; } qo_venc_chn_param;
typedef struct qo_venc_roi_attr {
    uint32_t index;     /* 0x00 ROI index */
    uint8_t rsv_04[28]; /* 0x04 */
} qo_venc_roi_attr;
typedef struct qo_venc_ref_param { uint8_t rsv_00[12]; } qo_venc_ref_param;
typedef struct qo_venc_h264_vui { uint8_t rsv_00[28]; } qo_venc_h264_vui;
typedef struct qo_venc_h265_vui { uint8_t rsv_00[32]; } qo_venc_h265_vui;
typedef struct qo_venc_cu_pred { uint8_t rsv_00[36]; } qo_venc_cu_pred;
typedef struct qo_venc_intra_refresh { uint8_t rsv_00[16]; } qo_venc_intra_refresh;
typedef struct qo_venc_search_window { uint8_t rsv_00[12]; } qo_venc_search_window;
typedef struct qo_venc_slice_split { uint8_t rsv_00[24]; } qo_venc_slice_split;
typedef struct qo_venc_stream_copy { uint8_t rsv_00[8]; } qo_venc_stream_copy;

QO_STATIC_ASSERT(sizeof(qo_venc_rc_param) == 272, "qo_venc_rc_param size");
QO_STATIC_ASSERT(sizeof(qo_venc_jpeg_param) == 200, "qo_venc_jpeg_param size");
QO_STATIC_ASSERT(sizeof(qo_venc_jpeg_huffman_param) == 628, "qo_venc_jpeg_huffman_param size");
QO_STATIC_ASSERT(sizeof(qo_venc_chn_param) == 44, "qo_venc_chn_param size");
QO_STATIC_ASSERT(sizeof(qo_venc_roi_attr) == 32, "qo_venc_roi_attr size");
QO_STATIC_ASSERT(offsetof(qo_venc_roi_attr, index) == 0, "qo_venc_roi_attr.index");
QO_STATIC_ASSERT(sizeof(qo_venc_ref_param) == 12, "qo_venc_ref_param size");
QO_STATIC_ASSERT(sizeof(qo_venc_h264_vui) == 28, "qo_venc_h264_vui size");
QO_STATIC_ASSERT(sizeof(qo_venc_h265_vui) == 32, "qo_venc_h265_vui size");
QO_STATIC_ASSERT(sizeof(qo_venc_cu_pred) == 36, "qo_venc_cu_pred size");
QO_STATIC_ASSERT(sizeof(qo_venc_intra_refresh) == 16, "qo_venc_intra_refresh size");
QO_STATIC_ASSERT(sizeof(qo_venc_search_window) == 12, "qo_venc_search_window size");
QO_STATIC_ASSERT(sizeof(qo_venc_slice_split) == 24, "qo_venc_slice_split size");
QO_STATIC_ASSERT(sizeof(qo_venc_stream_copy) == 8, "qo_venc_stream_copy size");

/* ---- the channel table -------------------------------------------------- */

/* One entry per global channel (device * 256 + channel). mutex guards the
 * opening of fd and the buffer fields; the frame geometry is that of the
 * last QoMpiVencSendFrame on the channel number. */
typedef struct venc_chn_ctx {
    int32_t fd;                                /* 0x00 -1 until opened; never closed */
    uint8_t rsv_04[4];                         /* 0x04 */
    osal_mutex_t mutex;                        /* 0x08 */
    uint64_t buf_phys_addr[QO_VENC_BUF_NUM];   /* 0x10 */
    uint64_t buf_user_addr[QO_VENC_BUF_NUM];   /* 0x28 */
    uint64_t buf_size[QO_VENC_BUF_NUM];        /* 0x40 */
    uint32_t payload_type;                     /* 0x58 qo_payload_type */
    uint32_t is_zero_copy;                     /* 0x5c 1: JPEGs go to the caller's buffer */
    uint32_t frame_width;                      /* 0x60 */
    uint32_t frame_height;                     /* 0x64 */
    uint32_t frame_stride;                     /* 0x68 */
    uint32_t frame_pixel_format;               /* 0x6c */
} venc_chn_ctx;

QO_STATIC_ASSERT(sizeof(venc_chn_ctx) == 112, "venc_chn_ctx size");
QO_STATIC_ASSERT(offsetof(venc_chn_ctx, fd) == 0x00, "venc_chn_ctx.fd");
QO_STATIC_ASSERT(offsetof(venc_chn_ctx, mutex) == 0x08, "venc_chn_ctx.mutex");
QO_STATIC_ASSERT(offsetof(venc_chn_ctx, buf_phys_addr) == 0x10, "venc_chn_ctx.buf_phys_addr");
QO_STATIC_ASSERT(offsetof(venc_chn_ctx, buf_user_addr) == 0x28, "venc_chn_ctx.buf_user_addr");
QO_STATIC_ASSERT(offsetof(venc_chn_ctx, buf_size) == 0x40, "venc_chn_ctx.buf_size");
QO_STATIC_ASSERT(offsetof(venc_chn_ctx, payload_type) == 0x58, "venc_chn_ctx.payload_type");
QO_STATIC_ASSERT(offsetof(venc_chn_ctx, is_zero_copy) == 0x5c, "venc_chn_ctx.is_zero_copy");
QO_STATIC_ASSERT(offsetof(venc_chn_ctx, frame_width) == 0x60, "venc_chn_ctx.frame_width");
QO_STATIC_ASSERT(offsetof(venc_chn_ctx, frame_height) == 0x64, "venc_chn_ctx.frame_height");
QO_STATIC_ASSERT(offsetof(venc_chn_ctx, frame_stride) == 0x68, "venc_chn_ctx.frame_stride");
QO_STATIC_ASSERT(offsetof(venc_chn_ctx, frame_pixel_format) == 0x6c, "venc_chn_ctx.frame_pixel_format");

/* ---- records exchanged with the driver ---------------------------------- */

/* CREATE_CHN. 116 bytes with 4-byte alignment: the driver reads the two
 * addresses at offsets 0 and 8 as plain 64-bit words. */
#pragma pack(push, 4)
typedef struct venc_create_chn_info {
    uint64_t attr;          /* 0x00 address of the caller's qo_venc_chn_attr */
    uint64_t ex_param;      /* 0x08 address of the qo_venc_ex_param; 0: plain create */
    uint32_t tgid;          /* 0x10 extended create only */
    uint32_t kernel_chn_id; /* 0x14 the id being tried */
    uint32_t chn;           /* 0x18 channel within the device */
    uint32_t device_id;     /* 0x1c logical device id */
    uint8_t zero_20[84];    /* 0x20 */
} venc_create_chn_info;
#pragma pack(pop)

QO_STATIC_ASSERT(sizeof(venc_create_chn_info) == 116, "venc_create_chn_info size");
QO_STATIC_ASSERT(offsetof(venc_create_chn_info, attr) == 0x00, "venc_create_chn_info.attr");
QO_STATIC_ASSERT(offsetof(venc_create_chn_info, ex_param) == 0x08, "venc_create_chn_info.ex_param");
QO_STATIC_ASSERT(offsetof(venc_create_chn_info, tgid) == 0x10, "venc_create_chn_info.tgid");
QO_STATIC_ASSERT(offsetof(venc_create_chn_info, kernel_chn_id) == 0x14, "venc_create_chn_info.kernel_chn_id");
QO_STATIC_ASSERT(offsetof(venc_create_chn_info, chn) == 0x18, "venc_create_chn_info.chn");
QO_STATIC_ASSERT(offsetof(venc_create_chn_info, device_id) == 0x1c, "venc_create_chn_info.device_id");
QO_STATIC_ASSERT(offsetof(venc_create_chn_info, zero_20) == 0x20, "venc_create_chn_info.zero_20");

/* Answer of GET_BUF_INFO: the channel's three stream buffers. */
typedef struct venc_buf_info {
    uint64_t phys_addr[QO_VENC_BUF_NUM]; /* 0x00 */
    uint64_t user_addr[QO_VENC_BUF_NUM]; /* 0x18 */
    uint32_t size[QO_VENC_BUF_NUM];      /* 0x30 */
    uint32_t payload_type;               /* 0x3c */
    uint8_t rsv_40[8];                   /* 0x40 */
    uint32_t copy_mode;                  /* 0x48 0: zero-copy channel */
    uint8_t rsv_4c[4];                   /* 0x4c */
} venc_buf_info;

QO_STATIC_ASSERT(sizeof(venc_buf_info) == 80, "venc_buf_info size");
QO_STATIC_ASSERT(offsetof(venc_buf_info, phys_addr) == 0x00, "venc_buf_info.phys_addr");
QO_STATIC_ASSERT(offsetof(venc_buf_info, user_addr) == 0x18, "venc_buf_info.user_addr");
QO_STATIC_ASSERT(offsetof(venc_buf_info, size) == 0x30, "venc_buf_info.size");
QO_STATIC_ASSERT(offsetof(venc_buf_info, payload_type) == 0x3c, "venc_buf_info.payload_type");
QO_STATIC_ASSERT(offsetof(venc_buf_info, rsv_40) == 0x40, "venc_buf_info.rsv_40");
QO_STATIC_ASSERT(offsetof(venc_buf_info, copy_mode) == 0x48, "venc_buf_info.copy_mode");
QO_STATIC_ASSERT(offsetof(venc_buf_info, rsv_4c) == 0x4c, "venc_buf_info.rsv_4c");

/* Answer of QUERY_STATUS. */
typedef struct venc_status_info {
    uint32_t status_words[7]; /* 0x00 */
    uint8_t rsv_1c[12];       /* 0x1c not used */
    uint8_t status_block[40]; /* 0x28 */
    uint32_t psnr_den;        /* 0x50 */
    uint32_t psnr_num;        /* 0x54 */
    uint8_t rsv_58[8];        /* 0x58 not used */
} venc_status_info;

QO_STATIC_ASSERT(sizeof(venc_status_info) == 96, "venc_status_info size");
QO_STATIC_ASSERT(offsetof(venc_status_info, status_words) == 0x00, "venc_status_info.status_words");
QO_STATIC_ASSERT(offsetof(venc_status_info, rsv_1c) == 0x1c, "venc_status_info.rsv_1c");
QO_STATIC_ASSERT(offsetof(venc_status_info, status_block) == 0x28, "venc_status_info.status_block");
QO_STATIC_ASSERT(offsetof(venc_status_info, psnr_den) == 0x50, "venc_status_info.psnr_den");
QO_STATIC_ASSERT(offsetof(venc_status_info, psnr_num) == 0x54, "venc_status_info.psnr_num");
QO_STATIC_ASSERT(offsetof(venc_status_info, rsv_58) == 0x58, "venc_status_info.rsv_58");

/* SEND_FRAME and SEND_FRAME_EX. The words from rc_word0 to rc_word8 are the
 * rate-control block. */
typedef struct venc_send_frame_info {
    int32_t milli_sec;         /* 0x000 -1: no limit */
    uint8_t zero_004[4];       /* 0x004 */
    uint8_t frame[352];        /* 0x008 the caller's qo_video_frame_info */
    uint32_t rc_word0;         /* 0x168 */
    uint32_t rc_word1;         /* 0x16c */
    uint32_t rc_word2;         /* 0x170 */
    uint32_t rc_word3;         /* 0x174 */
    uint32_t rc_word4;         /* 0x178 */
    uint32_t rc_word5;         /* 0x17c */
    uint32_t rc_word6;         /* 0x180 */
    uint8_t zero_184[4];       /* 0x184 */
    uint64_t rc_value0;        /* 0x188 */
    uint32_t rc_word7;         /* 0x190 */
    uint32_t rc_word8;         /* 0x194 */
    uint64_t rc_value1;        /* 0x198 */
    uint32_t ex_word;          /* 0x1a0 */
    uint8_t zero_1a4[4];       /* 0x1a4 */
    uint64_t ex_value;         /* 0x1a8 */
    uint32_t tgid;             /* 0x1b0 */
    uint8_t zero_1b4[4];       /* 0x1b4 */
    uint32_t out_buf_size;     /* 0x1b8 zero-copy JPEG only */
    uint8_t zero_1bc[4];       /* 0x1bc */
    uint64_t out_buf_addr;     /* 0x1c0 zero-copy JPEG only */
    uint64_t time_stamp;       /* 0x1c8 wall clock, microseconds */
} venc_send_frame_info;

QO_STATIC_ASSERT(sizeof(venc_send_frame_info) == 464, "venc_send_frame_info size");
QO_STATIC_ASSERT(offsetof(venc_send_frame_info, milli_sec) == 0x000, "venc_send_frame_info.milli_sec");
QO_STATIC_ASSERT(offsetof(venc_send_frame_info, frame) == 0x008, "venc_send_frame_info.frame");
QO_STATIC_ASSERT(offsetof(venc_send_frame_info, rc_word0) == 0x168, "venc_send_frame_info.rc_word0");
QO_STATIC_ASSERT(offsetof(venc_send_frame_info, rc_word1) == 0x16c, "venc_send_frame_info.rc_word1");
QO_STATIC_ASSERT(offsetof(venc_send_frame_info, rc_word2) == 0x170, "venc_send_frame_info.rc_word2");
QO_STATIC_ASSERT(offsetof(venc_send_frame_info, rc_word3) == 0x174, "venc_send_frame_info.rc_word3");
QO_STATIC_ASSERT(offsetof(venc_send_frame_info, rc_word4) == 0x178, "venc_send_frame_info.rc_word4");
QO_STATIC_ASSERT(offsetof(venc_send_frame_info, rc_word5) == 0x17c, "venc_send_frame_info.rc_word5");
QO_STATIC_ASSERT(offsetof(venc_send_frame_info, rc_word6) == 0x180, "venc_send_frame_info.rc_word6");
QO_STATIC_ASSERT(offsetof(venc_send_frame_info, zero_184) == 0x184, "venc_send_frame_info.zero_184");
QO_STATIC_ASSERT(offsetof(venc_send_frame_info, rc_value0) == 0x188, "venc_send_frame_info.rc_value0");
QO_STATIC_ASSERT(offsetof(venc_send_frame_info, rc_word7) == 0x190, "venc_send_frame_info.rc_word7");
QO_STATIC_ASSERT(offsetof(venc_send_frame_info, rc_word8) == 0x194, "venc_send_frame_info.rc_word8");
QO_STATIC_ASSERT(offsetof(venc_send_frame_info, rc_value1) == 0x198, "venc_send_frame_info.rc_value1");
QO_STATIC_ASSERT(offsetof(venc_send_frame_info, ex_word) == 0x1a0, "venc_send_frame_info.ex_word");
QO_STATIC_ASSERT(offsetof(venc_send_frame_info, ex_value) == 0x1a8, "venc_send_frame_info.ex_value");
QO_STATIC_ASSERT(offsetof(venc_send_frame_info, tgid) == 0x1b0, "venc_send_frame_info.tgid");
QO_STATIC_ASSERT(offsetof(venc_send_frame_info, out_buf_size) == 0x1b8, "venc_send_frame_info.out_buf_size");
QO_STATIC_ASSERT(offsetof(venc_send_frame_info, out_buf_addr) == 0x1c0, "venc_send_frame_info.out_buf_addr");
QO_STATIC_ASSERT(offsetof(venc_send_frame_info, time_stamp) == 0x1c8, "venc_send_frame_info.time_stamp");

/* GET_STREAM: the driver fills the copy of the caller's stream and the four
 * fields after it. */
typedef struct venc_get_stream_info {
    int32_t milli_sec;       /* 0x000 -1: no limit */
    uint8_t zero_004[4];     /* 0x004 */
    qo_venc_stream stream;   /* 0x008 */
    uint64_t input_addr;     /* 0x188 process address of the input frame */
    uint32_t sample_enable;  /* 0x190 1: write sample points */
    uint8_t rsv_194[4];      /* 0x194 */
    uint32_t sample_type;    /* 0x198 0, 1 or 2 */
    uint8_t rsv_19c[4];      /* 0x19c */
} venc_get_stream_info;

QO_STATIC_ASSERT(sizeof(venc_get_stream_info) == 416, "venc_get_stream_info size");
QO_STATIC_ASSERT(offsetof(venc_get_stream_info, milli_sec) == 0x000, "venc_get_stream_info.milli_sec");
QO_STATIC_ASSERT(offsetof(venc_get_stream_info, stream) == 0x008, "venc_get_stream_info.stream");
QO_STATIC_ASSERT(offsetof(venc_get_stream_info, input_addr) == 0x188, "venc_get_stream_info.input_addr");
QO_STATIC_ASSERT(offsetof(venc_get_stream_info, sample_enable) == 0x190, "venc_get_stream_info.sample_enable");
QO_STATIC_ASSERT(offsetof(venc_get_stream_info, sample_type) == 0x198, "venc_get_stream_info.sample_type");

/* SET_JPEG_COMPACT. */
typedef struct venc_jpeg_compact_info {
    uint32_t table_type; /* 0x00 always 0 */
    uint32_t enable;     /* 0x04 0 or 1 */
} venc_jpeg_compact_info;

QO_STATIC_ASSERT(sizeof(venc_jpeg_compact_info) == 8, "venc_jpeg_compact_info size");
QO_STATIC_ASSERT(offsetof(venc_jpeg_compact_info, enable) == 4, "venc_jpeg_compact_info.enable");

/* SET_MOD_PARAM and GET_MOD_PARAM, on the module-wide descriptor. */
typedef struct venc_mod_param_info {
    uint64_t param;      /* 0x00 address of the caller's module parameter */
    uint32_t device_id;  /* 0x08 logical device id */
    uint8_t zero_0c[4];  /* 0x0c */
} venc_mod_param_info;

QO_STATIC_ASSERT(sizeof(venc_mod_param_info) == 16, "venc_mod_param_info size");
QO_STATIC_ASSERT(offsetof(venc_mod_param_info, param) == 0x00, "venc_mod_param_info.param");
QO_STATIC_ASSERT(offsetof(venc_mod_param_info, device_id) == 0x08, "venc_mod_param_info.device_id");
QO_STATIC_ASSERT(offsetof(venc_mod_param_info, zero_0c) == 0x0c, "venc_mod_param_info.zero_0c");

QO_EXTERN_C_END

#endif /* QO_VENC_TYPES_H */
