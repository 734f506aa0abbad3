/* PNG decoder (PNGD): channels, stream submission, image retrieval and PNG
 * image information. The driver only queues the submitted streams; the
 * library decodes each job in software when the caller fetches it. */
#ifndef QO_PNGD_H
#define QO_PNGD_H

#include "qo_common.h"
#include "qo_pic.h"

QO_EXTERN_C_BEGIN

#define QO_PNGD_MAX_DEVICE 2
#define QO_PNGD_MAX_CHN_PER_DEVICE 128
#define QO_PNGD_MAX_CHN (QO_PNGD_MAX_DEVICE * QO_PNGD_MAX_CHN_PER_DEVICE)

/* Channel attribute: opaque to the library, handed to the driver as is. */
typedef struct qo_pngd_chn_attr {
    uint8_t data[40];
} qo_pngd_chn_attr;

QO_STATIC_ASSERT(sizeof(qo_pngd_chn_attr) == 40, "qo_pngd_chn_attr size");

/* Extended attribute of QoMpiPngdCreateChnEx: the first 40 bytes go to the
 * driver as the channel attribute, zcl_value registers the process. */
typedef struct qo_pngd_chn_attr_ex {
    uint8_t attr[40];
    uint8_t reserved[8];
    uint64_t zcl_value;
} qo_pngd_chn_attr_ex;

QO_STATIC_ASSERT(sizeof(qo_pngd_chn_attr_ex) == 56, "qo_pngd_chn_attr_ex size");
QO_STATIC_ASSERT(offsetof(qo_pngd_chn_attr_ex, zcl_value) == 0x30, "qo_pngd_chn_attr_ex.zcl_value");

/* Per-channel context; create_mode is 1 for a zcl-mode channel, whose
 * buffers are checked at submission. */
typedef struct pngd_chn_context {
    uint32_t unused;
    uint32_t create_mode;
} pngd_chn_context;

QO_STATIC_ASSERT(sizeof(pngd_chn_context) == 8, "pngd_chn_context size");

/* One /dev/pngd descriptor per global channel, -1 until first used. */
extern int32_t g_pngd_fd[QO_PNGD_MAX_CHN];
extern pngd_chn_context g_pngd_chn_context[QO_PNGD_MAX_CHN];

/* ---- what the decoder accepts ----
 *
 * Every valid PNG of colour type grey (0), RGB (2), grey+alpha (4) or RGBA
 * (6), at any of its bit depths, interlaced or not, is decoded into 8-bit
 * RGB888 (format 12) or RGBA8888 (format 16) rows: grey becomes RGB, grey
 * below 8 bits is expanded, 16-bit samples are scaled to 8 bits, and for
 * RGB888 an alpha channel or a tRNS transparency is dropped. Format 10000
 * picks 12 for types 0 and 2 and 16 for types 4 and 6.
 *
 * Valid PNG files that are refused all the same:
 * - palette images (colour type 3), with or without transparency;
 * - width or height outside 32..4096;
 * - RGBA8888 output of an image without an alpha channel (types 0 and 2,
 *   even with a tRNS chunk): ask for RGB888 or format 10000 instead;
 * - streams longer than 0x8000000 bytes (128 MiB) for QoMpiPngGetImageInfo;
 *   the submission then has nothing to fill format 10000 or zero strides
 *   from, so give such a stream format and strides explicitly.
 * and pictures that do not meet the output rules:
 * - picture_format other than 12, 16 or 10000;
 * - both strides 0 (then filled in: width rounded up to 128 times the
 *   bytes per pixel, height rounded up to 16), or a width stride of exactly
 *   width, width rounded up to 16 or width rounded up to 128, times the
 *   bytes per pixel (3 or 4), and a height stride from height to height
 *   rounded up to 128;
 * - picture_buf_size below width stride x height stride.
 *
 * Where each shows: QoMpiPngGetImageInfo answers 0xA0408008 for the
 * length, the size and a palette. QoMpiPngdSendStream answers 0xA0408003 for
 * the picture rules and for a palette image with format 10000, and queues
 * the rest (a size out of range, a palette image with format 12 or 16, an
 * RGB image with format 16) whose QoMpiPngdGetImageData then answers
 * 0xA0408003. A stream that libpng finds damaged or truncated fails there
 * with 0xA0408015, its picture partly written. */

/* ---- exported entry points ---- */
uint32_t QoMpiPngdCreateChn(uint32_t chn, const qo_pngd_chn_attr *attr) QO_NOEXCEPT;
uint32_t QoMpiPngdCreateChnEx2(uint32_t chn, const qo_pngd_chn_attr *attr,
                               uint32_t reserved) QO_NOEXCEPT;
uint32_t QoMpiPngdCreateChnEx(uint32_t *chn, const qo_pngd_chn_attr_ex *attr_ex) QO_NOEXCEPT;
uint32_t QoMpiPngdDestroyChn(uint32_t chn) QO_NOEXCEPT;
uint32_t QoMpiPngdSendStream(uint32_t chn, const qo_img_stream *stream, qo_pic_info *pic_info,
                             int32_t milli_sec) QO_NOEXCEPT;
uint32_t QoMpiPngdGetImageData(uint32_t chn, qo_pic_info *pic_info, qo_img_stream *stream,
                               int32_t milli_sec) QO_NOEXCEPT;
uint32_t QoMpiPngGetImageInfo(const qo_img_stream *stream, qoIMG_INFO_S *img_info) QO_NOEXCEPT;

/* ---- implementations and helpers, exported under their own names ---- */
struct pngd_create_chn_info;

uint32_t qo_mpi_pngd_create_chn(uint32_t chn, const qo_pngd_chn_attr *attr,
                                uint32_t mode) QO_NOEXCEPT;
uint32_t qo_mpi_pngd_create_chn2(uint32_t chn, const qo_pngd_chn_attr *attr,
                                 uint32_t reserved) QO_NOEXCEPT;
uint32_t qo_mpi_pngd_create_chn_ex(uint32_t *chn, const qo_pngd_chn_attr_ex *attr_ex) QO_NOEXCEPT;
uint32_t qo_mpi_pngd_destroy_chn(uint32_t chn) QO_NOEXCEPT;
uint32_t qo_mpi_pngd_send_stream(uint32_t chn, const qo_img_stream *stream, qo_pic_info *pic,
                                 int32_t milli_sec) QO_NOEXCEPT;
uint32_t qo_mpi_pngd_get_image_data(uint32_t chn, qo_pic_info *pic, qo_img_stream *stream,
                                    int32_t milli_sec) QO_NOEXCEPT;
uint32_t qo_mpi_png_get_image_info(const qo_img_stream *stream, qoIMG_INFO_S *info) QO_NOEXCEPT;

int32_t trans_pngd_chan_id_to_device_id(int32_t chn) QO_NOEXCEPT;
int32_t trans_pngd_chan_id_to_device_chan_id(int32_t chn) QO_NOEXCEPT;
/* Rewrites a driver answer in place into the PNGD range. */
void check_pngd_return_value_and_update(uint32_t *ret) QO_NOEXCEPT;

int32_t qo_mpi_pngd_open(const char *path, uint32_t len, int32_t flags) QO_NOEXCEPT;
uint32_t pngd_check_open(uint32_t chn) QO_NOEXCEPT;
/* Turns the caller's channel number into the global one in place. */
uint32_t pngd_check_chn(uint32_t *chn) QO_NOEXCEPT;

/* Manager-entry operations on global channel numbers. */
int32_t qo_mpi_pngd_check_chn_is_destory(uint32_t chn) QO_NOEXCEPT;
uint32_t qo_mpi_pngd_check_chn_is_created(uint32_t chn) QO_NOEXCEPT;
void qo_mpi_pngd_set_chn_state_and_kernel_chn_id(uint32_t chn, uint32_t state,
                                                 uint32_t kernel_chn_id) QO_NOEXCEPT;
uint32_t qo_mpi_pngd_get_user_unused_chn(uint32_t *chn) QO_NOEXCEPT;
uint32_t qo_mpi_pngd_create_unused_chn(uint32_t device, uint32_t chn, uint32_t *kernel_chn_id,
                                       struct pngd_create_chn_info *record) QO_NOEXCEPT;

uint32_t pngd_check_send_param_valid_check(uint32_t chn, const qo_img_stream *stream,
                                           const qo_pic_info *pic) QO_NOEXCEPT;
uint32_t pngd_check_send_param_valid(uint32_t chn, const qo_img_stream *stream,
                                     qo_pic_info *pic) QO_NOEXCEPT;
uint32_t pngd_check_stride(const qoIMG_INFO_S *info, qo_pic_info *pic) QO_NOEXCEPT;
int32_t check_pngd_user_buffer_validity(uint64_t addr, uint32_t len) QO_NOEXCEPT;

/* Software decoder. Both answer a bare PNGD error number: 0, 3 (invalid
 * input), 8 (not supported) or 21 (internal failure). */
uint32_t pngd_soft_decode(qo_pic_info *pic, const qo_img_stream *stream) QO_NOEXCEPT;
uint32_t pngd_soft_parse_stream(const qo_img_stream *stream, qoIMG_INFO_S *info) QO_NOEXCEPT;

QO_EXTERN_C_END

#endif /* QO_PNGD_H */
