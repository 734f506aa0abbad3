/* Picture and stream records shared by several modules. Callers build them
 * and the library copies them into driver records byte for byte, so every
 * size and offset is fixed. */
#ifndef QO_PIC_H
#define QO_PIC_H

#include "qo_common.h"

QO_EXTERN_C_BEGIN

typedef enum qoPIXEL_FORMAT_E {
    /* Numbers are part of the binary interface: records carry a format as a plain uint32_t, so
       renumbering an entry changes what existing callers ask for. The gaps (19, 23 to 54 and so
       on) have no name here. As YUV400 is 0, a zero-filled record names a real format, not an
       unset one. */
    QO_PIXEL_FORMAT_YUV400 = 0,
    QO_PIXEL_FORMAT_YUV420SP = 1,
    QO_PIXEL_FORMAT_YVU420SP = 2,
    QO_PIXEL_FORMAT_YUV422SP = 3,
    QO_PIXEL_FORMAT_YVU422SP = 4,
    QO_PIXEL_FORMAT_YUV444SP = 5,
    QO_PIXEL_FORMAT_YVU444SP = 6,
    QO_PIXEL_FORMAT_YUV422_PACKED_A = 7,
    QO_PIXEL_FORMAT_YUV422_PACKED_B = 8,
    QO_PIXEL_FORMAT_YUV422_PACKED_C = 9,
    QO_PIXEL_FORMAT_YUV422_PACKED_D = 10,
    QO_PIXEL_FORMAT_PACKED444 = 11,
    QO_PIXEL_FORMAT_RGB888 = 12,
    QO_PIXEL_FORMAT_BGR888 = 13,
    QO_PIXEL_FORMAT_PACKED8888_A = 14,
    QO_PIXEL_FORMAT_PACKED8888_B = 15,
    QO_PIXEL_FORMAT_RGBA8888 = 16,
    QO_PIXEL_FORMAT_PACKED8888_C = 17,
    QO_PIXEL_FORMAT_FMT18 = 18,
    QO_PIXEL_FORMAT_YUV420_PLANAR_A = 20,
    QO_PIXEL_FORMAT_YUV422_PLANAR_A = 21,
    QO_PIXEL_FORMAT_YUV444_PLANAR_A = 22,
    QO_PIXEL_FORMAT_YUV420_PLANAR_B = 55,
    QO_PIXEL_FORMAT_YUV422_PLANAR_B = 56,
    QO_PIXEL_FORMAT_YUV444_PLANAR_B = 57,
    QO_PIXEL_FORMAT_YUV411_A = 61,
    QO_PIXEL_FORMAT_YUV411_B = 62,
    QO_PIXEL_FORMAT_YUV411_C = 63,
    QO_PIXEL_FORMAT_YUV411_D = 64,
    QO_PIXEL_FORMAT_YUV440_PLANAR_A = 65,
    QO_PIXEL_FORMAT_YUV440_PLANAR_B = 66,
    QO_PIXEL_FORMAT_RGB888_PLANAR = 69,
    QO_PIXEL_FORMAT_PLANAR888_B = 70,
    QO_PIXEL_FORMAT_YUV440SP = 1000,
    QO_PIXEL_FORMAT_YVU440SP = 1001,
    QO_PIXEL_FORMAT_PACKED8888_D = 1002,
    /* For a PNG submission this value lets the library pick RGB888 or RGBA8888 from the stream's
       colour type. */
    QO_PIXEL_FORMAT_UNKNOWN = 10000,
} qo_pixel_format;

/* C leaves the width of an enum to the compiler; this holds it equal to the uint32_t fields that
   carry its values. */
QO_STATIC_ASSERT(sizeof(qo_pixel_format) == 4, "qo_pixel_format is 32 bits");

typedef enum qo_payload_type {
    QO_PT_JPEG = 26,
    QO_PT_H264 = 96,
    QO_PT_H265 = 265,
    QO_PT_PNG = 268,
} qo_payload_type;

QO_STATIC_ASSERT(sizeof(qo_payload_type) == 4, "qo_payload_type is 32 bits");

/* A picture in device memory. */
typedef struct qo_pic_info {
    /* Held as an integer, so the field is 8 bytes whatever the pointer size; placed first, it
       leaves no padding: 8 + 6 * 4 = 32. */
    uint64_t picture_address;
    /* PNG output needs at least width stride times height stride. A 100 x 50 RGB888 picture with
       both strides 0 gets 128 * 3 = 384 and 64, hence 24576 bytes. */
    uint32_t picture_buf_size;
    uint32_t picture_width;
    uint32_t picture_height;
    /* Counted in bytes for PNG output, so it includes the 3 or 4 bytes per pixel, while
       picture_width counts pixels. */
    uint32_t picture_width_stride;
    uint32_t picture_height_stride;
    uint32_t picture_format; /* a qo_pixel_format value */
} qo_pic_info;

QO_STATIC_ASSERT(sizeof(qo_pic_info) == 32, "qo_pic_info size");
QO_STATIC_ASSERT(offsetof(qo_pic_info, picture_address) == 0, "qo_pic_info.picture_address");
QO_STATIC_ASSERT(offsetof(qo_pic_info, picture_buf_size) == 8, "qo_pic_info.picture_buf_size");
QO_STATIC_ASSERT(offsetof(qo_pic_info, picture_width) == 12, "qo_pic_info.picture_width");
QO_STATIC_ASSERT(offsetof(qo_pic_info, picture_height) == 16, "qo_pic_info.picture_height");
QO_STATIC_ASSERT(offsetof(qo_pic_info, picture_width_stride) == 20, "qo_pic_info.picture_width_stride");
QO_STATIC_ASSERT(offsetof(qo_pic_info, picture_height_stride) == 24, "qo_pic_info.picture_height_stride");
QO_STATIC_ASSERT(offsetof(qo_pic_info, picture_format) == 28, "qo_pic_info.picture_format");

/* What a JPEG or PNG stream decodes to, read without decoding it. */
typedef struct qoIMG_INFO_S {
    uint32_t width;
    uint32_t height;
    uint32_t width_stride;
    uint32_t height_stride;
    uint32_t img_buf_size;
    uint32_t img_format;
} qoIMG_INFO_S;

/* The first four fields have equal size, so swapping two of them would still pass these checks;
   their order must be kept by hand. */
QO_STATIC_ASSERT(sizeof(qoIMG_INFO_S) == 24, "qoIMG_INFO_S size");
QO_STATIC_ASSERT(offsetof(qoIMG_INFO_S, img_buf_size) == 16, "qoIMG_INFO_S.img_buf_size");
QO_STATIC_ASSERT(offsetof(qoIMG_INFO_S, img_format) == 20, "qoIMG_INFO_S.img_format");

/* A PNG stream handed to the PNG decoder. */
typedef struct qo_img_stream {
    uint32_t type; /* a qo_payload_type value */
    /* Spells out the gap that aligns addr to 8. */
    uint8_t pad0[4];
    uint64_t addr;
    uint32_t len;
    /* Fills bytes 20 to 39, so the size is a multiple of 8 and the compiler adds no hidden tail. */
    uint8_t reserved[20];
} qo_img_stream;

QO_STATIC_ASSERT(sizeof(qo_img_stream) == 40, "qo_img_stream size");
QO_STATIC_ASSERT(offsetof(qo_img_stream, addr) == 8, "qo_img_stream.addr");
QO_STATIC_ASSERT(offsetof(qo_img_stream, len) == 16, "qo_img_stream.len");
QO_STATIC_ASSERT(offsetof(qo_img_stream, reserved) == 20, "qo_img_stream.reserved");

QO_EXTERN_C_END

#endif /* QO_PIC_H */
