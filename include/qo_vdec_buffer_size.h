/* Buffer sizes for the video decoder's output pictures and temporal
 * motion-vector buffers. Pure calculators: an answer of 0 means that no
 * size can be given (a side above 100,000, an unsupported type or format,
 * or a size that does not fit in 32 bits). */
#ifndef QO_VDEC_BUFFER_SIZE_H
#define QO_VDEC_BUFFER_SIZE_H

#include "qo_common.h"

QO_EXTERN_C_BEGIN

/* type: qo_payload_type; format: qo_pixel_format; bit_width: 0 8-bit,
 * 1 10-bit (H.265 only) */
uint32_t vdec_get_pic_buffer_size(uint32_t type, uint32_t width, uint32_t height, uint32_t format,
                                  uint32_t bit_width) QO_NOEXCEPT;
uint32_t VdecGetPicBufferSize(uint32_t type, uint32_t width, uint32_t height, uint32_t format,
                              uint32_t bit_width) QO_NOEXCEPT;
uint32_t VdecGetTmvBufferSize(uint32_t type, uint32_t width, uint32_t height) QO_NOEXCEPT;

QO_EXTERN_C_END

#endif /* QO_VDEC_BUFFER_SIZE_H */
