/* VPC picture operations: colour conversion, borders, histogram, pyramid,
 * LUT remap and the batch operations, with the caller's records they take
 * and the batch driver records. Included by qo_vpc.h. C99-compatible. */
#ifndef QO_VPC_OPS2_H
#define QO_VPC_OPS2_H

#include "qo_common.h"
#include "qo_pic.h"
#include "qo_vpc_drv.h"
#include "qo_vpc_ops.h"

QO_EXTERN_C_BEGIN

/* ---- borders ---- */

/* Border types. 2 and 3 are the two reflected borders (the driver tells them
 * apart by its reflect flag). */
#define QO_BORDER_CONSTANT 0u
#define QO_BORDER_REPLICATE 1u

/* The caller's border of copy-make-border (the pyramid reads its border type
 * and scalar_value[0]). */
typedef struct make_border_info {
    uint32_t top;    /* rows added above the source */
    uint32_t bottom; /* rows added below */
    uint32_t left;   /* columns added on the left */
    uint32_t right;  /* columns added on the right */
    uint32_t border_type;
    uint8_t reserved[4];    /* not read */
    double scalar_value[4]; /* colour components 0..2; the fourth is only range-checked */
} make_border_info;

QO_STATIC_ASSERT(sizeof(make_border_info) == 56, "make_border_info size");
QO_STATIC_ASSERT(offsetof(make_border_info, bottom) == 0x04, "make_border_info.bottom");
QO_STATIC_ASSERT(offsetof(make_border_info, left) == 0x08, "make_border_info.left");
QO_STATIC_ASSERT(offsetof(make_border_info, right) == 0x0c, "make_border_info.right");
QO_STATIC_ASSERT(offsetof(make_border_info, border_type) == 0x10, "make_border_info.border_type");
QO_STATIC_ASSERT(offsetof(make_border_info, scalar_value) == 0x18, "make_border_info.scalar_value");

/* One region of crop-resize-make-border (also the batch entry): cropped,
 * scaled, pasted into its output and bordered. */
typedef struct qo_vpc_crop_resize_border_info {
    qo_pic_info dest_pic_info;
    qo_vpc_crop_region crop_region;
    qo_vpc_resize_info resize_info;
    uint32_t dest_top_offset;
    uint32_t dest_left_offset;
    uint32_t border_type;
    double scalar_value[4];
} qo_vpc_crop_resize_border_info;

QO_STATIC_ASSERT(sizeof(qo_vpc_crop_resize_border_info) == 104,
                 "qo_vpc_crop_resize_border_info size");
QO_STATIC_ASSERT(offsetof(qo_vpc_crop_resize_border_info, crop_region) == 0x20,
                 "crb_info.crop_region");
QO_STATIC_ASSERT(offsetof(qo_vpc_crop_resize_border_info, resize_info) == 0x30,
                 "crb_info.resize_info");
QO_STATIC_ASSERT(offsetof(qo_vpc_crop_resize_border_info, dest_top_offset) == 0x3c,
                 "crb_info.dest_top_offset");
QO_STATIC_ASSERT(offsetof(qo_vpc_crop_resize_border_info, dest_left_offset) == 0x40,
                 "crb_info.dest_left_offset");
QO_STATIC_ASSERT(offsetof(qo_vpc_crop_resize_border_info, border_type) == 0x44,
                 "crb_info.border_type");
QO_STATIC_ASSERT(offsetof(qo_vpc_crop_resize_border_info, scalar_value) == 0x48,
                 "crb_info.scalar_value");

/* ---- batch driver records ---- */

/* The task record of the two batch operations. */
typedef struct vpc_batch_task_cmd {
    uint32_t func_type; /* 13 or 14 */
    uint8_t reserved0[4];
    uint64_t task_id; /* address of the caller's u32 task id */
    int32_t milli_sec;
    uint32_t total_region_count;
    uint64_t source_pic[VPC_MAX_OUTPUT_NUM]; /* region k's source qo_pic_info */
    uint64_t dest_pic[VPC_MAX_OUTPUT_NUM];   /* region k's entry in the caller's array */
    uint32_t border_enable;
    uint8_t reserved1[4];
    uint64_t batch_param; /* address of the vpc_batch_task_param block */
    uint64_t submit_time; /* microseconds of the raw monotonic clock */
} vpc_batch_task_cmd;

QO_STATIC_ASSERT(sizeof(vpc_batch_task_cmd) == VPC_BATCH_TASK_CMD_SIZE, "vpc_batch_task_cmd size");
QO_STATIC_ASSERT(offsetof(vpc_batch_task_cmd, reserved0) == 0x0004, "batch.reserved0");
QO_STATIC_ASSERT(offsetof(vpc_batch_task_cmd, task_id) == 0x0008, "batch.task_id");
QO_STATIC_ASSERT(offsetof(vpc_batch_task_cmd, milli_sec) == 0x0010, "batch.milli_sec");
QO_STATIC_ASSERT(offsetof(vpc_batch_task_cmd, total_region_count) == 0x0014,
                 "batch.total_region_count");
QO_STATIC_ASSERT(offsetof(vpc_batch_task_cmd, source_pic) == 0x0018, "batch.source_pic");
QO_STATIC_ASSERT(offsetof(vpc_batch_task_cmd, dest_pic) == 0x0818, "batch.dest_pic");
QO_STATIC_ASSERT(offsetof(vpc_batch_task_cmd, border_enable) == 0x1018, "batch.border_enable");
QO_STATIC_ASSERT(offsetof(vpc_batch_task_cmd, reserved1) == 0x101c, "batch.reserved1");
QO_STATIC_ASSERT(offsetof(vpc_batch_task_cmd, batch_param) == 0x1020, "batch.batch_param");
QO_STATIC_ASSERT(offsetof(vpc_batch_task_cmd, submit_time) == 0x1028, "batch.submit_time");

/* Per-region parameters of a batch task, read by the driver during the
 * request. */
typedef struct vpc_batch_task_param {
    qo_vpc_crop_region crop_region[VPC_MAX_OUTPUT_NUM];
    vpc_resize_entry resize_info[VPC_MAX_OUTPUT_NUM];
    vpc_paste_offset paste_offset[VPC_MAX_OUTPUT_NUM];
    vpc_border_entry border_info[VPC_MAX_OUTPUT_NUM];
} vpc_batch_task_param;

QO_STATIC_ASSERT(sizeof(vpc_batch_task_param) == 0x2a00, "vpc_batch_task_param size");
QO_STATIC_ASSERT(offsetof(vpc_batch_task_param, resize_info) == 0x1000, "batch_param.resize_info");
QO_STATIC_ASSERT(offsetof(vpc_batch_task_param, paste_offset) == 0x1600,
                 "batch_param.paste_offset");
QO_STATIC_ASSERT(offsetof(vpc_batch_task_param, border_info) == 0x1e00, "batch_param.border_info");

/* ---- colour conversion ---- */

/* Gives a destination of size 0 the source's size and default strides. */
uint32_t vpc_fill_convert_color_dest(uint32_t source_width, uint32_t source_height,
                                     qo_pic_info *dest_pic) QO_NOEXCEPT;

uint32_t QoMpiVpcConvertColor(uint32_t chn, const qo_pic_info *source_pic, qo_pic_info *dest_pic,
                              uint32_t *task_id, int32_t milli_sec) QO_NOEXCEPT;
uint32_t QoMpiVpcConvertColor2Yuv420(uint32_t chn, const qo_pic_info *source_pic,
                                     qo_pic_info *dest_pic, uint32_t *task_id,
                                     int32_t milli_sec) QO_NOEXCEPT;
uint32_t QoMpiVpcConvertColorV2(uint32_t chn, const qo_pic_info *source_pic, qo_pic_info *dest_pic,
                                const qo_csc_conf *conf, uint32_t *task_id,
                                int32_t milli_sec) QO_NOEXCEPT;
uint32_t qo_mpi_vpc_convert_color_(uint32_t chn, const qo_pic_info *source_pic,
                                   qo_pic_info *dest_pic, uint32_t *task_id,
                                   int32_t milli_sec) QO_NOEXCEPT;
uint32_t qo_mpi_vpc_convert_color_2_yuv420_(uint32_t chn, const qo_pic_info *source_pic,
                                            qo_pic_info *dest_pic, uint32_t *task_id,
                                            int32_t milli_sec) QO_NOEXCEPT;
uint32_t qo_mpi_vpc_convert_color_v2_(uint32_t chn, const qo_pic_info *source_pic,
                                      qo_pic_info *dest_pic, const qo_csc_conf *conf,
                                      uint32_t *task_id, int32_t milli_sec) QO_NOEXCEPT;

/* ---- borders ---- */

uint32_t QoMpiVpcCopyMakeBorder(uint32_t chn, const qo_pic_info *source_pic, qo_pic_info *dest_pic,
                                const make_border_info *make_border_info, uint32_t *task_id,
                                int32_t milli_sec) QO_NOEXCEPT;
uint32_t QoMpiVpcCropResizeMakeBorder(uint32_t chn, const qo_pic_info *source_pic,
                                      const qo_vpc_crop_resize_border_info *crop_resize_border_info,
                                      uint32_t output_count, uint32_t *task_id,
                                      int32_t milli_sec) QO_NOEXCEPT;
uint32_t qo_mpi_vpc_copy_make_border_(uint32_t chn, const qo_pic_info *source_pic,
                                      qo_pic_info *dest_pic,
                                      const make_border_info *make_border_info, uint32_t *task_id,
                                      int32_t milli_sec) QO_NOEXCEPT;
uint32_t qo_mpi_vpc_crop_resize_border_(
    uint32_t chn, const qo_pic_info *source_pic,
    const qo_vpc_crop_resize_border_info *crop_resize_border_info, uint32_t output_count,
    uint32_t *task_id, int32_t milli_sec) QO_NOEXCEPT;

/* ---- histogram, pyramid and LUT remap ---- */

/* histConfig: the caller's histogram record, filled by the driver; the
 * library passes only its address.
 *
 * Source formats: 0..13, 1000 and 1001 (14..17 are refused). The engine
 * reads some of them through a copy of the source record that describes the
 * same bytes in a format it can write, and that copy must pass the output
 * picture checks too. Below, "B" is chip types 2 and 3, "A" every other:
 * - 4:4:4 semi-planar (5, 6): read as packed 4:4:4 (11) with width stride
 *   3 x width (B) or 3 x width rounded up to 16 (A); the copy always passes.
 * - packed 4:2:2 (7..10): read as 4:2:2 semi-planar (3) with width stride
 *   width (B) or width rounded up to 16 (A) and height stride height (B) or
 *   height rounded up to even (A). On A it is refused when the width is 16 or
 *   less (the copy's stride is below the minimum of 32), or when the buffer
 *   is smaller than 2 x that stride x that height stride, which a buffer sized
 *   for the packed picture can be (width 18, stride 48: 960 bytes for 20 rows
 *   where the copy needs 1280; or an odd height).
 * - 4:4:0 semi-planar (1000, 1001): read as 4:2:2 semi-planar (3) as above;
 *   its buffer always suffices. Refused on every chip when the width is odd
 *   (4:2:2 needs an even width), and on A when the width is 16 or less.
 * Each such refusal answers 0xA0078003 with "check histogram param failed."
 * after the output check's own record. */
uint32_t QoMpiVpcCalcHist(uint32_t chn, const qo_pic_info *source_pic, void *histConfig,
                          uint32_t *task_id, int32_t milli_sec) QO_NOEXCEPT;
/* dest_pic: filter_level level pictures, half size first; filter: a 5x5
 * kernel in row order, or NULL for the default binomial kernel. */
uint32_t QoMpiVpcPyrDown(uint32_t chn, const qo_pic_info *source_pic, qo_pic_info *dest_pic,
                         uint32_t filter_level, const uint8_t *filter, uint16_t divisor,
                         const make_border_info *make_border_info, uint32_t *task_id,
                         int32_t milli_sec) QO_NOEXCEPT;
/* lut_info: three 256-entry tables, one per colour component (768 bytes). */
uint32_t QoMpiVpcEqualizeHist(uint32_t chn, const qo_pic_info *source_pic, qo_pic_info *dest_pic,
                              const uint8_t *lut_info, uint32_t *task_id,
                              int32_t milli_sec) QO_NOEXCEPT;
uint32_t qo_mpi_vpc_calc_hist_(uint32_t chn, const qo_pic_info *source_pic, void *histConfig,
                               uint32_t *task_id, int32_t milli_sec) QO_NOEXCEPT;
uint32_t qo_mpi_vpc_pyrdown_(uint32_t chn, const qo_pic_info *source_pic, qo_pic_info *dest_pic,
                             uint32_t filter_level, const uint8_t *filter, uint16_t divisor,
                             const make_border_info *make_border_info, uint32_t *task_id,
                             int32_t milli_sec) QO_NOEXCEPT;
uint32_t qo_mpi_vpc_lut_remap_(uint32_t chn, const qo_pic_info *source_pic, qo_pic_info *dest_pic,
                               const uint8_t *lut_info, uint32_t *task_id,
                               int32_t milli_sec) QO_NOEXCEPT;

/* ---- batch operations ----
 * source_pic is an array of pic_num picture addresses; count[i] regions of
 * the entry array belong to source i, in order. */

uint32_t QoMpiVpcBatchCropResizePaste(uint32_t chn, qo_pic_info *source_pic[], uint32_t pic_num,
                                      qo_vpc_crop_resize_paste_info crop_resize_paste_info[],
                                      uint32_t count[], uint32_t *task_id,
                                      int32_t milli_sec) QO_NOEXCEPT;
uint32_t QoMpiVpcBatchCropResizeMakeBorder(uint32_t chn, qo_pic_info *source_pic[],
                                           uint32_t pic_num,
                                           qo_vpc_crop_resize_border_info crop_resize_border_info[],
                                           uint32_t count[], uint32_t *task_id,
                                           int32_t milli_sec) QO_NOEXCEPT;
uint32_t qo_mpi_vpc_batch_crop_resize_paste_(uint32_t chn, qo_pic_info *source_pic[],
                                             uint32_t pic_num,
                                             qo_vpc_crop_resize_paste_info crop_resize_paste_info[],
                                             uint32_t count[], uint32_t *task_id,
                                             int32_t milli_sec) QO_NOEXCEPT;
uint32_t qo_mpi_vpc_batch_crop_resize_border_(
    uint32_t chn, qo_pic_info *source_pic[], uint32_t pic_num,
    qo_vpc_crop_resize_border_info crop_resize_border_info[], uint32_t count[], uint32_t *task_id,
    int32_t milli_sec) QO_NOEXCEPT;

/* Whether region k makes its source picture need the last-column padding:
 * *need_padding is set to 1 or 0. */
uint32_t vpc_batch_check_need_padding(const vpc_batch_task_cmd *cmd, uint32_t k,
                                      uint32_t *need_padding) QO_NOEXCEPT;
/* The validator of a filled batch record; reads, never writes. */
uint32_t vpc_check_batch_task_param(const vpc_batch_task_cmd *cmd) QO_NOEXCEPT;

QO_EXTERN_C_END

#endif /* QO_VPC_OPS2_H */
