/* Rotation and mirroring of decoded JPEG pictures by their EXIF orientation. */
#ifndef QO_JPEGD_H
#define QO_JPEGD_H

#include "qo_common.h"
#include "qo_vdec_types.h"

QO_EXTERN_C_BEGIN

/* One rotation: a semi-planar picture (luma, then interleaved chroma pairs at
 * width stride x height stride) turned from src_addr into dst_addr. Heights
 * come before widths throughout. */
typedef struct rotate_img_info {
    uint64_t src_addr;                    /* 0x00 picture before rotation */
    uint64_t dst_addr;                    /* 0x08 the caller's output buffer */
    uint32_t before_rotate_height;        /* 0x10 */
    uint32_t before_rotate_width;         /* 0x14 */
    uint32_t before_rotate_height_stride; /* 0x18 */
    uint32_t before_rotate_width_stride;  /* 0x1c */
    uint32_t rotate_height;               /* 0x20 */
    uint32_t rotate_width;                /* 0x24 */
    uint32_t rotate_height_stride;        /* 0x28 */
    uint32_t rotate_width_stride;         /* 0x2c */
    uint32_t orientation;                 /* 0x30 EXIF orientation 1..8 */
    uint32_t pixel_format;                /* 0x34 qo_pixel_format of both pictures */
    uint32_t before_rotate_size;          /* 0x38 bytes of the source buffer */
    uint32_t rotate_size;                 /* 0x3c bytes of the output buffer */
} rotate_img_info;

QO_STATIC_ASSERT(sizeof(rotate_img_info) == 64, "rotate_img_info size");
QO_STATIC_ASSERT(offsetof(rotate_img_info, src_addr) == 0x00, "rotate_img_info.src_addr");
QO_STATIC_ASSERT(offsetof(rotate_img_info, dst_addr) == 0x08, "rotate_img_info.dst_addr");
QO_STATIC_ASSERT(offsetof(rotate_img_info, before_rotate_height) == 0x10,
                 "rotate_img_info.before_rotate_height");
QO_STATIC_ASSERT(offsetof(rotate_img_info, before_rotate_width) == 0x14,
                 "rotate_img_info.before_rotate_width");
QO_STATIC_ASSERT(offsetof(rotate_img_info, before_rotate_height_stride) == 0x18,
                 "rotate_img_info.before_rotate_height_stride");
QO_STATIC_ASSERT(offsetof(rotate_img_info, before_rotate_width_stride) == 0x1c,
                 "rotate_img_info.before_rotate_width_stride");
QO_STATIC_ASSERT(offsetof(rotate_img_info, rotate_height) == 0x20, "rotate_img_info.rotate_height");
QO_STATIC_ASSERT(offsetof(rotate_img_info, rotate_width) == 0x24, "rotate_img_info.rotate_width");
QO_STATIC_ASSERT(offsetof(rotate_img_info, rotate_height_stride) == 0x28,
                 "rotate_img_info.rotate_height_stride");
QO_STATIC_ASSERT(offsetof(rotate_img_info, rotate_width_stride) == 0x2c,
                 "rotate_img_info.rotate_width_stride");
QO_STATIC_ASSERT(offsetof(rotate_img_info, orientation) == 0x30, "rotate_img_info.orientation");
QO_STATIC_ASSERT(offsetof(rotate_img_info, pixel_format) == 0x34, "rotate_img_info.pixel_format");
QO_STATIC_ASSERT(offsetof(rotate_img_info, before_rotate_size) == 0x38,
                 "rotate_img_info.before_rotate_size");
QO_STATIC_ASSERT(offsetof(rotate_img_info, rotate_size) == 0x3c, "rotate_img_info.rotate_size");

/* Fills info from the driver's answer to a get-frame request (req names the
 * ext record and frame) when its orientation is 2..8; otherwise info is left
 * as it was. */
void config_rotate_data(const vdec_get_frame_info *req, rotate_img_info *info,
                        const qo_video_frame_info *frame) QO_NOEXCEPT;

QO_EXTERN_C_END

#endif /* QO_JPEGD_H */
