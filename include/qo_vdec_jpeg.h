/* Software JPEG decode of VDEC frames: the functions the video decoder calls
 * when the driver hands a JPEG back for user-side work, and the image
 * information of a JPEG stream. */
#ifndef QO_VDEC_JPEG_H
#define QO_VDEC_JPEG_H

#include "qo_common.h"
#include "qo_jpegd.h"
#include "qo_pic.h"
#include "qo_vdec_types.h"

QO_EXTERN_C_BEGIN

/* Decodes the stream into frame->vir_addr (rotated by ext->orientation) and
 * fills the frame's geometry. 0; 0xA005800D when the caller's buffer is too
 * small; 0xA0058008 for a stream the decoder does not support; 0xFFFFFFFF
 * for any other failure. */
uint32_t VdecSoftDecodeJpeg(qo_video_frame_info *frame, const qo_vdec_stream *stream,
                            const vdec_ext_image_info *ext) QO_NOEXCEPT;
/* Image information without decoding: 0; 0xA0028008 for an unsupported
 * stream; 0xFFFFFFFF when the header cannot be parsed. */
uint32_t JpegdSoftParseStream(const qo_vdec_stream *stream, qoIMG_INFO_S *info) QO_NOEXCEPT;
/* EXIF orientation of a stream about to be sent, and the output format when
 * pic->pixel_format is 10000 and a rotation is due. 0 or -1. */
int JpegdGetUnknownImageFormat(const qo_vdec_stream *stream, qo_vdec_pic_info *pic,
                               uint32_t *orientation) QO_NOEXCEPT;
/* One planar decode and post-processing described by the record: 0 or -1. */
int JpegdSoftDecodeImage(const soft_decode_img_info *info) QO_NOEXCEPT;
/* One rotation or mirroring described by the record: 0 on success. */
int JpegdSoftRotateImage(const rotate_img_info *info) QO_NOEXCEPT;

QO_EXTERN_C_END

#endif /* QO_VDEC_JPEG_H */
