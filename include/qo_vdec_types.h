/* Records of the video decoder: the caller's stream, picture and frame
 * records, the attribute, status and parameter records it hands through to
 * the driver, and the records the library exchanges with the driver.
 *
 * Callers and the driver share these layouts, so every offset is fixed.
 * Bytes named rsv_* are carried unchanged between caller and driver; the
 * library neither reads nor writes them. Bytes named zero_* are sent as 0. */
#ifndef QO_VDEC_TYPES_H
#define QO_VDEC_TYPES_H

#include "qo_common.h"
#include "qo_pic.h"
#include "qo_zcl.h"

QO_EXTERN_C_BEGIN

/* ---- caller records ---------------------------------------------------- */

/* An input stream, and the stream description handed back with a frame. */
typedef struct qo_vdec_stream {
    uint32_t len;               /* 0x00 bytes of stream data */
    uint8_t rsv_04[16];         /* 0x04 */
    uint32_t skip_buffer_check; /* 0x14 non-zero: skip the user-buffer check */
    uint32_t copy_inner_image;  /* 0x18 1: copy an inner-buffer picture out */
    uint8_t rsv_1c[4];          /* 0x1c */
    uint64_t addr;              /* 0x20 process address of the stream data */
} qo_vdec_stream;

QO_STATIC_ASSERT(sizeof(qo_vdec_stream) == 40, "qo_vdec_stream size");
QO_STATIC_ASSERT(offsetof(qo_vdec_stream, len) == 0x00, "qo_vdec_stream.len");
QO_STATIC_ASSERT(offsetof(qo_vdec_stream, skip_buffer_check) == 0x14, "qo_vdec_stream.skip_buffer_check");
QO_STATIC_ASSERT(offsetof(qo_vdec_stream, copy_inner_image) == 0x18, "qo_vdec_stream.copy_inner_image");
QO_STATIC_ASSERT(offsetof(qo_vdec_stream, addr) == 0x20, "qo_vdec_stream.addr");

/* The output picture that goes with a stream. */
typedef struct qo_vdec_pic_info {
    uint8_t rsv_00[16];    /* 0x00 */
    uint32_t pixel_format; /* 0x10 qo_pixel_format; 10000: decide from the image */
    uint8_t rsv_14[4];     /* 0x14 */
    uint64_t buffer_addr;  /* 0x18 process address of the output buffer */
    uint32_t buffer_size;  /* 0x20 bytes */
    uint8_t rsv_24[12];    /* 0x24 */
} qo_vdec_pic_info;

QO_STATIC_ASSERT(sizeof(qo_vdec_pic_info) == 48, "qo_vdec_pic_info size");
QO_STATIC_ASSERT(offsetof(qo_vdec_pic_info, pixel_format) == 0x10, "qo_vdec_pic_info.pixel_format");
QO_STATIC_ASSERT(offsetof(qo_vdec_pic_info, buffer_addr) == 0x18, "qo_vdec_pic_info.buffer_addr");
QO_STATIC_ASSERT(offsetof(qo_vdec_pic_info, buffer_size) == 0x20, "qo_vdec_pic_info.buffer_size");

/* Values of qo_video_frame_info.user_work_flag. */
enum {
    QO_VDEC_USER_WORK_ROTATE = 0,       /* rotate or mirror a hardware-decoded picture */
    QO_VDEC_USER_WORK_SOFT_DECODE = 1,  /* decode the JPEG in software (1 after: it failed) */
    QO_VDEC_USER_WORK_BUF_TOO_SMALL = 4, /* the output buffer is too small */
    QO_VDEC_USER_WORK_INNER_IMAGE = 6,  /* the picture lies in the driver's inner buffer */
};

/* A decoded picture handed to the caller (and the encoder's input picture).
 *
 * After QoMpiVdecGetFrame, user_work_flag tells the caller what it got:
 *   0  the picture is in vir_addr;
 *   1  user-side work (software decode or rotation) failed;
 *   4  the output buffer was too small (QoMpiKaloGetImageInfo's img_buf_size,
 *      which holds the EXIF-turned geometry, always suffices).
 * Keep the submitted JPEG readable until its frame has been retrieved. A
 * non-zero status after delivered work (a failed free or release) still
 * needs QoMpiVdecReleaseFrame. */
typedef struct qo_video_frame_info {
    uint32_t width;           /* 0x00 */
    uint32_t height;          /* 0x04 */
    uint8_t rsv_08[4];        /* 0x08 */
    uint32_t pixel_format;    /* 0x0c qo_pixel_format */
    uint8_t rsv_10[28];       /* 0x10 */
    uint32_t plane_stride[3]; /* 0x2c luma pitch, chroma pitch, (inner buffer) luma rows */
    uint32_t width_stride;    /* 0x38 */
    uint32_t height_stride;   /* 0x3c */
    uint8_t rsv_40[80];       /* 0x40 */
    uint64_t vir_addr;        /* 0x90 the caller's output buffer */
    uint8_t rsv_98[40];       /* 0x98 */
    uint64_t inner_addr;      /* 0xc0 picture in the driver's inner buffer, or 0 */
    uint8_t rsv_c8[56];       /* 0xc8 */
    uint32_t user_work_flag;  /* 0x100 */
    uint8_t rsv_104[92];      /* 0x104 */
} qo_video_frame_info;

QO_STATIC_ASSERT(sizeof(qo_video_frame_info) == 352, "qo_video_frame_info size");
QO_STATIC_ASSERT(offsetof(qo_video_frame_info, width) == 0x00, "qo_video_frame_info.width");
QO_STATIC_ASSERT(offsetof(qo_video_frame_info, height) == 0x04, "qo_video_frame_info.height");
QO_STATIC_ASSERT(offsetof(qo_video_frame_info, pixel_format) == 0x0c, "qo_video_frame_info.pixel_format");
QO_STATIC_ASSERT(offsetof(qo_video_frame_info, plane_stride) == 0x2c, "qo_video_frame_info.plane_stride");
QO_STATIC_ASSERT(offsetof(qo_video_frame_info, width_stride) == 0x38, "qo_video_frame_info.width_stride");
QO_STATIC_ASSERT(offsetof(qo_video_frame_info, height_stride) == 0x3c, "qo_video_frame_info.height_stride");
QO_STATIC_ASSERT(offsetof(qo_video_frame_info, vir_addr) == 0x90, "qo_video_frame_info.vir_addr");
QO_STATIC_ASSERT(offsetof(qo_video_frame_info, inner_addr) == 0xc0, "qo_video_frame_info.inner_addr");
QO_STATIC_ASSERT(offsetof(qo_video_frame_info, user_work_flag) == 0x100, "qo_video_frame_info.user_work_flag");

/* Channel attribute: only the payload type is read; 32-bit and byte members
 * only, so that it packs at the 4-aligned offset of the create record. */
typedef struct qo_vdec_chn_attr {
    uint32_t type; /* qo_payload_type; 26 = JPEG */
    uint8_t rsv_04[36];
} qo_vdec_chn_attr;

QO_STATIC_ASSERT(sizeof(qo_vdec_chn_attr) == 40, "qo_vdec_chn_attr size");
QO_STATIC_ASSERT(offsetof(qo_vdec_chn_attr, type) == 0, "qo_vdec_chn_attr.type");

/* Extended create attribute. A caller's record may end right after
 * ex_word (0x44 bytes); the library reads the named fields one by one and
 * never copies sizeof(qo_vdec_chn_attr_ex). */
typedef struct qo_vdec_chn_attr_ex {
    qo_vdec_chn_attr attr; /* 0x00 */
    uint8_t rsv_28[8];     /* 0x28 */
    uint64_t zcl_value;    /* 0x30 sent as zcl_ctrl_info.value */
    uint64_t ex_value;     /* 0x38 copied into the create record */
    uint32_t ex_word;      /* 0x40 copied into the create record */
    uint8_t rsv_44[4];     /* 0x44 alignment tail, never read */
} qo_vdec_chn_attr_ex;

#define QO_VDEC_CHN_ATTR_EX_MIN_SIZE 0x44u
QO_STATIC_ASSERT(offsetof(qo_vdec_chn_attr_ex, attr) == 0x00, "qo_vdec_chn_attr_ex.attr");
QO_STATIC_ASSERT(offsetof(qo_vdec_chn_attr_ex, zcl_value) == 0x30, "qo_vdec_chn_attr_ex.zcl_value");
QO_STATIC_ASSERT(offsetof(qo_vdec_chn_attr_ex, ex_value) == 0x38, "qo_vdec_chn_attr_ex.ex_value");
QO_STATIC_ASSERT(offsetof(qo_vdec_chn_attr_ex, ex_word) == 0x40, "qo_vdec_chn_attr_ex.ex_word");

/* Channel status: the library adds its software-decoded frames to
 * decoded_frame_count. */
typedef struct qo_vdec_chn_status {
    uint8_t rsv_00[24];
    uint32_t decoded_frame_count; /* 0x18 */
    uint8_t rsv_1c[44];
} qo_vdec_chn_status;

QO_STATIC_ASSERT(sizeof(qo_vdec_chn_status) == 72, "qo_vdec_chn_status size");
QO_STATIC_ASSERT(offsetof(qo_vdec_chn_status, decoded_frame_count) == 0x18, "qo_vdec_chn_status.decoded_frame_count");

typedef struct qo_vdec_chn_param {
    uint8_t rsv_00[28];
} qo_vdec_chn_param;

QO_STATIC_ASSERT(sizeof(qo_vdec_chn_param) == 28, "qo_vdec_chn_param size");

typedef struct qo_vdec_protocol_param {
    uint8_t rsv_00[20];
} qo_vdec_protocol_param;

QO_STATIC_ASSERT(sizeof(qo_vdec_protocol_param) == 20, "qo_vdec_protocol_param size");

/* Rounding of odd picture sizes by the software JPEG decoder, per channel. */
typedef enum jpegd_precision_mode {
    JPEGD_PRECISION_MODE_0 = 0,
    JPEGD_PRECISION_MODE_1 = 1,
    JPEGD_PRECISION_MODE_2 = 2,
} jpegd_precision_mode;

/* Chroma sampling of a JPEG image (also qoIMG_INFO_S.img_format for JPEG). */
typedef enum qoJPEG_RAW_FORMAT_E {
    QO_JPEG_RAW_FORMAT_YUV444 = 0,
    QO_JPEG_RAW_FORMAT_YUV422 = 1,
    QO_JPEG_RAW_FORMAT_YUV420 = 2,
    QO_JPEG_RAW_FORMAT_YUV440 = 3,
    QO_JPEG_RAW_FORMAT_YUV400 = 4,
    QO_JPEG_RAW_FORMAT_OTHER = 5, /* a luma sampling factor of 4 */
    QO_JPEG_RAW_FORMAT_UNKNOWN = 100,
} qoJPEG_RAW_FORMAT_E;

QO_STATIC_ASSERT(sizeof(qoJPEG_RAW_FORMAT_E) == 4, "qoJPEG_RAW_FORMAT_E is 32 bits");

/* ---- records exchanged with the driver --------------------------------- */

/* User-side work of one get-frame request (GET_FRAME), also the record that
 * names a chip-process buffer to free (FREE_CHIP_BUF). */
typedef struct vdec_ext_image_info {
    uint32_t done;                        /* 0x00 1 before the request; 0: work pending */
    uint32_t chn_mode;                    /* 0x04 create mode, written before a soft decode */
    uint32_t out_buf_size;                /* 0x08 */
    uint32_t raw_format;                  /* 0x0c qoJPEG_RAW_FORMAT_E */
    uint8_t rsv_10[16];                   /* 0x10 */
    uint64_t chip_vir_addr;               /* 0x20 */
    uint64_t chip_phy_addr;               /* 0x28 source of the user-side rotation */
    uint32_t out_height;                  /* 0x30 */
    uint32_t out_width;                   /* 0x34 */
    uint32_t out_height_stride;           /* 0x38 */
    uint32_t out_width_stride;            /* 0x3c */
    uint32_t before_rotate_height;        /* 0x40 */
    uint32_t before_rotate_width;         /* 0x44 */
    uint32_t before_rotate_height_stride; /* 0x48 */
    uint32_t before_rotate_width_stride;  /* 0x4c */
    uint32_t before_rotate_size;          /* 0x50 bytes of the chip-process buffer */
    uint32_t orientation;                 /* 0x54 EXIF orientation 1..8 */
    uint32_t precision_mode;              /* 0x58 jpegd_precision_mode */
    uint8_t rsv_5c[4];                    /* 0x5c */
} vdec_ext_image_info;

QO_STATIC_ASSERT(sizeof(vdec_ext_image_info) == 96, "vdec_ext_image_info size");
QO_STATIC_ASSERT(offsetof(vdec_ext_image_info, done) == 0x00, "vdec_ext_image_info.done");
QO_STATIC_ASSERT(offsetof(vdec_ext_image_info, chn_mode) == 0x04, "vdec_ext_image_info.chn_mode");
QO_STATIC_ASSERT(offsetof(vdec_ext_image_info, out_buf_size) == 0x08, "vdec_ext_image_info.out_buf_size");
QO_STATIC_ASSERT(offsetof(vdec_ext_image_info, raw_format) == 0x0c, "vdec_ext_image_info.raw_format");
QO_STATIC_ASSERT(offsetof(vdec_ext_image_info, chip_vir_addr) == 0x20, "vdec_ext_image_info.chip_vir_addr");
QO_STATIC_ASSERT(offsetof(vdec_ext_image_info, chip_phy_addr) == 0x28, "vdec_ext_image_info.chip_phy_addr");
QO_STATIC_ASSERT(offsetof(vdec_ext_image_info, out_height) == 0x30, "vdec_ext_image_info.out_height");
QO_STATIC_ASSERT(offsetof(vdec_ext_image_info, out_width) == 0x34, "vdec_ext_image_info.out_width");
QO_STATIC_ASSERT(offsetof(vdec_ext_image_info, out_height_stride) == 0x38, "vdec_ext_image_info.out_height_stride");
QO_STATIC_ASSERT(offsetof(vdec_ext_image_info, out_width_stride) == 0x3c, "vdec_ext_image_info.out_width_stride");
QO_STATIC_ASSERT(offsetof(vdec_ext_image_info, before_rotate_height) == 0x40, "vdec_ext_image_info.before_rotate_height");
QO_STATIC_ASSERT(offsetof(vdec_ext_image_info, before_rotate_width) == 0x44, "vdec_ext_image_info.before_rotate_width");
QO_STATIC_ASSERT(offsetof(vdec_ext_image_info, before_rotate_height_stride) == 0x48,
                 "vdec_ext_image_info.before_rotate_height_stride");
QO_STATIC_ASSERT(offsetof(vdec_ext_image_info, before_rotate_width_stride) == 0x4c,
                 "vdec_ext_image_info.before_rotate_width_stride");
QO_STATIC_ASSERT(offsetof(vdec_ext_image_info, before_rotate_size) == 0x50, "vdec_ext_image_info.before_rotate_size");
QO_STATIC_ASSERT(offsetof(vdec_ext_image_info, orientation) == 0x54, "vdec_ext_image_info.orientation");
QO_STATIC_ASSERT(offsetof(vdec_ext_image_info, precision_mode) == 0x58, "vdec_ext_image_info.precision_mode");

/* CREATE_CHN record. */
typedef struct vdec_create_chn_info {
    uint32_t mode;          /* 0x00 0 plain, 1 zcl mode */
    uint32_t kernel_chn_id; /* 0x04 kernel id being tried */
    uint32_t chn;           /* 0x08 global channel mod 256 */
    qo_vdec_chn_attr attr;  /* 0x0c */
    uint8_t zero_34[4];     /* 0x34 */
    uint64_t ex_value;      /* 0x38 */
    uint32_t ex_word;       /* 0x40 */
    uint32_t device_id;     /* 0x44 logical device id */
} vdec_create_chn_info;

QO_STATIC_ASSERT(sizeof(vdec_create_chn_info) == 72, "vdec_create_chn_info size");
QO_STATIC_ASSERT(offsetof(vdec_create_chn_info, mode) == 0x00, "vdec_create_chn_info.mode");
QO_STATIC_ASSERT(offsetof(vdec_create_chn_info, kernel_chn_id) == 0x04, "vdec_create_chn_info.kernel_chn_id");
QO_STATIC_ASSERT(offsetof(vdec_create_chn_info, chn) == 0x08, "vdec_create_chn_info.chn");
QO_STATIC_ASSERT(offsetof(vdec_create_chn_info, attr) == 0x0c, "vdec_create_chn_info.attr");
QO_STATIC_ASSERT(offsetof(vdec_create_chn_info, ex_value) == 0x38, "vdec_create_chn_info.ex_value");
QO_STATIC_ASSERT(offsetof(vdec_create_chn_info, ex_word) == 0x40, "vdec_create_chn_info.ex_word");
QO_STATIC_ASSERT(offsetof(vdec_create_chn_info, device_id) == 0x44, "vdec_create_chn_info.device_id");

/* SEND_STREAM record. */
typedef struct vdec_send_stream_info {
    int32_t milli_sec;         /* 0x00 */
    uint8_t zero_04[4];        /* 0x04 */
    qo_vdec_stream stream;     /* 0x08 */
    qo_vdec_pic_info pic_info; /* 0x30 zeros when the caller gave none */
    uint32_t tgid;             /* 0x60 */
    uint32_t orientation;      /* 0x64 EXIF orientation, 1 when none */
    uint64_t time_stamp;       /* 0x68 CLOCK_MONOTONIC in microseconds */
    uint32_t no_pic_info;      /* 0x70 */
    uint8_t zero_74[4];        /* 0x74 */
} vdec_send_stream_info;

QO_STATIC_ASSERT(sizeof(vdec_send_stream_info) == 120, "vdec_send_stream_info size");
QO_STATIC_ASSERT(offsetof(vdec_send_stream_info, milli_sec) == 0x00, "vdec_send_stream_info.milli_sec");
QO_STATIC_ASSERT(offsetof(vdec_send_stream_info, stream) == 0x08, "vdec_send_stream_info.stream");
QO_STATIC_ASSERT(offsetof(vdec_send_stream_info, pic_info) == 0x30, "vdec_send_stream_info.pic_info");
QO_STATIC_ASSERT(offsetof(vdec_send_stream_info, tgid) == 0x60, "vdec_send_stream_info.tgid");
QO_STATIC_ASSERT(offsetof(vdec_send_stream_info, orientation) == 0x64, "vdec_send_stream_info.orientation");
QO_STATIC_ASSERT(offsetof(vdec_send_stream_info, time_stamp) == 0x68, "vdec_send_stream_info.time_stamp");
QO_STATIC_ASSERT(offsetof(vdec_send_stream_info, no_pic_info) == 0x70, "vdec_send_stream_info.no_pic_info");

/* GET_FRAME record; the driver writes through the three addresses. */
typedef struct vdec_get_frame_info {
    int32_t milli_sec;  /* 0x00 */
    uint8_t zero_04[4]; /* 0x04 */
    uint64_t frame;     /* 0x08 qo_video_frame_info * */
    uint64_t stream;    /* 0x10 qo_vdec_stream * */
    uint64_t ext;       /* 0x18 vdec_ext_image_info * */
} vdec_get_frame_info;

QO_STATIC_ASSERT(sizeof(vdec_get_frame_info) == 32, "vdec_get_frame_info size");
QO_STATIC_ASSERT(offsetof(vdec_get_frame_info, milli_sec) == 0x00, "vdec_get_frame_info.milli_sec");
QO_STATIC_ASSERT(offsetof(vdec_get_frame_info, frame) == 0x08, "vdec_get_frame_info.frame");
QO_STATIC_ASSERT(offsetof(vdec_get_frame_info, stream) == 0x10, "vdec_get_frame_info.stream");
QO_STATIC_ASSERT(offsetof(vdec_get_frame_info, ext) == 0x18, "vdec_get_frame_info.ext");

/* Record the software JPEG decode hands to JpegdSoftDecodeImage. */
typedef struct soft_decode_img_info {
    uint64_t stream_addr;    /* 0x00 */
    uint32_t stream_len;     /* 0x08 */
    uint32_t aligned_width;  /* 0x0c luma plane width of the planar decode */
    uint32_t aligned_height; /* 0x10 luma plane height of the planar decode */
    uint32_t width;          /* 0x14 */
    uint32_t height;         /* 0x18 */
    uint32_t raw_format;     /* 0x1c qoJPEG_RAW_FORMAT_E of the source */
    uint64_t out_addr;       /* 0x20 */
    uint32_t rsv_28;         /* 0x28 0 */
    uint32_t width_stride;   /* 0x2c */
    uint32_t height_stride;  /* 0x30 */
    uint32_t pixel_format;   /* 0x34 qo_pixel_format */
    uint32_t orientation;    /* 0x38 */
    uint32_t precision_mode; /* 0x3c */
} soft_decode_img_info;

QO_STATIC_ASSERT(sizeof(soft_decode_img_info) == 64, "soft_decode_img_info size");
QO_STATIC_ASSERT(offsetof(soft_decode_img_info, stream_addr) == 0x00, "soft_decode_img_info.stream_addr");
QO_STATIC_ASSERT(offsetof(soft_decode_img_info, stream_len) == 0x08, "soft_decode_img_info.stream_len");
QO_STATIC_ASSERT(offsetof(soft_decode_img_info, aligned_width) == 0x0c, "soft_decode_img_info.aligned_width");
QO_STATIC_ASSERT(offsetof(soft_decode_img_info, aligned_height) == 0x10, "soft_decode_img_info.aligned_height");
QO_STATIC_ASSERT(offsetof(soft_decode_img_info, width) == 0x14, "soft_decode_img_info.width");
QO_STATIC_ASSERT(offsetof(soft_decode_img_info, height) == 0x18, "soft_decode_img_info.height");
QO_STATIC_ASSERT(offsetof(soft_decode_img_info, raw_format) == 0x1c, "soft_decode_img_info.raw_format");
QO_STATIC_ASSERT(offsetof(soft_decode_img_info, out_addr) == 0x20, "soft_decode_img_info.out_addr");
QO_STATIC_ASSERT(offsetof(soft_decode_img_info, width_stride) == 0x2c, "soft_decode_img_info.width_stride");
QO_STATIC_ASSERT(offsetof(soft_decode_img_info, height_stride) == 0x30, "soft_decode_img_info.height_stride");
QO_STATIC_ASSERT(offsetof(soft_decode_img_info, pixel_format) == 0x34, "soft_decode_img_info.pixel_format");
QO_STATIC_ASSERT(offsetof(soft_decode_img_info, orientation) == 0x38, "soft_decode_img_info.orientation");
QO_STATIC_ASSERT(offsetof(soft_decode_img_info, precision_mode) == 0x3c, "soft_decode_img_info.precision_mode");

/* ---- per-channel tables ------------------------------------------------ */

#define QO_VDEC_MAX_DEVICE 2
#define QO_VDEC_MAX_CHN 256
#define QO_VDEC_MAX_GLOBAL_CHN 512

/* One per global channel, written at creation. soft_decoded_count is changed
 * only with atomic builtins while the channel lives. */
typedef struct vdec_chan_context {
    int32_t is_jpeg;             /* 1 for a JPEG channel, else -1 */
    uint32_t create_mode;        /* 0 plain, 1 zcl mode */
    uint32_t soft_decoded_count; /* frames decoded in software since creation */
} vdec_chan_context;

QO_STATIC_ASSERT(sizeof(vdec_chan_context) == 12, "vdec_chan_context size");

QO_EXTERN_C_END

#endif /* QO_VDEC_TYPES_H */
