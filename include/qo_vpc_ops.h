/* VPC picture operations: the caller's region records, the limits and
 * checks every operation applies, and the crop and resize operations.
 * Included by qo_vpc.h. C99-compatible. */
#ifndef QO_VPC_OPS_H
#define QO_VPC_OPS_H

#include "qo_common.h"
#include "qo_pic.h"
#include "qo_vpc_drv.h"

/* Callers describe each output with one record, pass an operation an array of them with a count,
   and get a result code back. The region records share one prefix, so most of a change to it has
   to be repeated in each of them. Request values are copied into a driver task record with
   narrower fields, and vpc_check_task_param examines that record once it is filled. The smaller
   checks each cover one rule and answer 0 when it holds. The limits table is the only writable
   object declared here, so a write to it affects every channel. */
QO_EXTERN_C_BEGIN

/* ---- caller's region records (the driver reads them through their
 * addresses, so the layout is fixed) ---- */

/* The caller's resize of one region: full 32-bit values. The task record
 * keeps them in 16 bits. */
typedef struct qo_vpc_resize_info {
    /* Values above 65535 do not survive the move into the 16-bit task record: 65537 (0x10001)
       would become 1. A range check has to see the full value before it is narrowed. */
    uint32_t resize_width;
    uint32_t resize_height;
    uint32_t interpolation; /* OPENCV_BILINEAR or OPENCV_NEAREST */
} qo_vpc_resize_info;

/* Three 32-bit fields give 12 bytes, while the driver-side entry takes 6 (0x600 bytes for 256
   regions in the batch block). The two types therefore cannot be copied onto each other as raw
   memory. */
QO_STATIC_ASSERT(sizeof(qo_vpc_resize_info) == 12, "qo_vpc_resize_info size");

/* One output of crop. */
typedef struct qo_vpc_crop_region_info {
    qo_pic_info dest_pic_info;
    qo_vpc_crop_region crop_region;
} qo_vpc_crop_region_info;

/* The size is also the array step: entry k starts at k x 48, so growing the record would move each
   entry after the first. */
QO_STATIC_ASSERT(sizeof(qo_vpc_crop_region_info) == 48, "qo_vpc_crop_region_info size");
QO_STATIC_ASSERT(offsetof(qo_vpc_crop_region_info, crop_region) == 0x20, "crop_region_info.crop_region");

/* One output of crop_resize. */
typedef struct qo_vpc_crop_resize_info {
    qo_pic_info dest_pic_info;
    qo_vpc_crop_region crop_region;
    qo_vpc_resize_info resize_info;
    /* Explicit tail bytes: 32 + 16 + 12 gives 60, and these four bring the entry to 64. */
    uint8_t reserved[4];
} qo_vpc_crop_resize_info;

QO_STATIC_ASSERT(sizeof(qo_vpc_crop_resize_info) == 64, "qo_vpc_crop_resize_info size");
QO_STATIC_ASSERT(offsetof(qo_vpc_crop_resize_info, crop_region) == 0x20, "crop_resize_info.crop_region");
QO_STATIC_ASSERT(offsetof(qo_vpc_crop_resize_info, resize_info) == 0x30, "crop_resize_info.resize_info");
QO_STATIC_ASSERT(offsetof(qo_vpc_crop_resize_info, reserved) == 0x3c, "crop_resize_info.reserved");

/* One output of crop_resize_paste (also the batch crop-resize-paste entry). */
typedef struct qo_vpc_crop_resize_paste_info {
    /* This has to stay the first member. A batch task record stores only the address of region k's
       entry as its destination, and that address is also the picture's address only while the
       picture sits at offset 0. */
    qo_pic_info dest_pic_info;
    qo_vpc_crop_region crop_region;
    qo_vpc_resize_info resize_info;
    uint32_t dest_top_offset;
    uint32_t dest_left_offset;
    uint8_t reserved[4];
} qo_vpc_crop_resize_paste_info;

/* The fields add up to 32 + 16 + 12 + 4 + 4 + 4 = 72. Entry 2 of an array thus starts at byte 144,
   with its crop region at 144 + 32 = 176. */
QO_STATIC_ASSERT(sizeof(qo_vpc_crop_resize_paste_info) == 72, "qo_vpc_crop_resize_paste_info size");
QO_STATIC_ASSERT(offsetof(qo_vpc_crop_resize_paste_info, crop_region) == 0x20, "crp_info.crop_region");
QO_STATIC_ASSERT(offsetof(qo_vpc_crop_resize_paste_info, resize_info) == 0x30, "crp_info.resize_info");
QO_STATIC_ASSERT(offsetof(qo_vpc_crop_resize_paste_info, dest_top_offset) == 0x3c, "crp_info.dest_top_offset");
QO_STATIC_ASSERT(offsetof(qo_vpc_crop_resize_paste_info, dest_left_offset) == 0x40, "crp_info.dest_left_offset");
QO_STATIC_ASSERT(offsetof(qo_vpc_crop_resize_paste_info, reserved) == 0x44, "crp_info.reserved");

/* One output of crop_resize_resize_paste: two resize stages, then placed. */
typedef struct qo_vpc_crop_resize_resize_paste_info {
    qo_pic_info dest_pic_info;
    qo_vpc_crop_region crop_region;
    qo_vpc_resize_info resize_info;
    /* The second stage sits directly after the first, at 32 + 16 + 12 = 60 (0x3c). That is where
       the single-resize paste record keeps dest_top_offset, so the two record types are not
       interchangeable even though their first 60 bytes match. */
    qo_vpc_resize_info resize2_info;
    uint32_t dest_top_offset;
    uint32_t dest_left_offset;
    /* Clear the whole record before filling it, since leftover stack contents here would break the
       zero rule. */
    uint32_t reserved[2]; /* both must be 0 */
} qo_vpc_crop_resize_resize_paste_info;

QO_STATIC_ASSERT(sizeof(qo_vpc_crop_resize_resize_paste_info) == 88, "qo_vpc_crop_resize_resize_paste_info size");
QO_STATIC_ASSERT(offsetof(qo_vpc_crop_resize_resize_paste_info, crop_region) == 0x20, "crrp_info.crop_region");
QO_STATIC_ASSERT(offsetof(qo_vpc_crop_resize_resize_paste_info, resize_info) == 0x30, "crrp_info.resize_info");
QO_STATIC_ASSERT(offsetof(qo_vpc_crop_resize_resize_paste_info, resize2_info) == 0x3c, "crrp_info.resize2_info");
QO_STATIC_ASSERT(offsetof(qo_vpc_crop_resize_resize_paste_info, dest_top_offset) == 0x48,
                 "crrp_info.dest_top_offset");
QO_STATIC_ASSERT(offsetof(qo_vpc_crop_resize_resize_paste_info, dest_left_offset) == 0x4c,
                 "crrp_info.dest_left_offset");
QO_STATIC_ASSERT(offsetof(qo_vpc_crop_resize_resize_paste_info, reserved) == 0x50, "crrp_info.reserved");

/* The caller's remap-LUT description. */
typedef struct qo_remap_lut {
    uint32_t src_pic_width;
    uint32_t src_pic_height;
    uint32_t dest_pic_width;
    uint32_t dest_pic_height;
    /* Held as a 64-bit integer rather than a pointer, so the record keeps the same layout whatever
       the pointer size of the build. */
    uint64_t lut; /* address of the LUT in device memory */
    uint32_t lut_size;
    /* Names the gap that alignment would create anyway: lut_size ends at byte 28, and the 64-bit
       field after it has to start at 32. */
    uint8_t pad0[4];
    uint64_t reserved;
} qo_remap_lut;

QO_STATIC_ASSERT(sizeof(qo_remap_lut) == 40, "qo_remap_lut size");
QO_STATIC_ASSERT(offsetof(qo_remap_lut, src_pic_height) == 0x04, "qo_remap_lut.src_pic_height");
QO_STATIC_ASSERT(offsetof(qo_remap_lut, dest_pic_width) == 0x08, "qo_remap_lut.dest_pic_width");
QO_STATIC_ASSERT(offsetof(qo_remap_lut, dest_pic_height) == 0x0c, "qo_remap_lut.dest_pic_height");
QO_STATIC_ASSERT(offsetof(qo_remap_lut, lut) == 0x10, "qo_remap_lut.lut");
QO_STATIC_ASSERT(offsetof(qo_remap_lut, lut_size) == 0x18, "qo_remap_lut.lut_size");
QO_STATIC_ASSERT(offsetof(qo_remap_lut, reserved) == 0x20, "qo_remap_lut.reserved");

/* ---- limits ---- */

/* Maximum input size per func_type: row i holds func_type i. Writable, and
 * read without locks: changing it changes the limits of later checks. */
typedef struct vpc_input_max_size {
    uint32_t func_type;
    uint32_t max_width;
    uint32_t max_height;
} vpc_input_max_size;

QO_STATIC_ASSERT(sizeof(vpc_input_max_size) == 12, "vpc_input_max_size size");

/* Valid func_type values are 0 to 18. A new type needs this count raised and its row added at the
   matching index, because a row is found by position. */
#define VPC_FUNC_TYPE_NUM 19u

extern vpc_input_max_size input_max_size_constrain[VPC_FUNC_TYPE_NUM];
/* These are objects, not macros: in C they cannot size a static array or label a case. In C++ the
   extern is required, because a namespace-scope const would otherwise be private to each source
   file. */
extern const uint32_t MAX_PYRAMID_WIDTH;
extern const uint32_t MAX_PYRAMID_HEIGHT;
extern const uint32_t MAX_CSC_ALPHA;

/* ---- picture and parameter checks: 0, or a result code ---- */
uint32_t vpc_get_width_stride_align(uint32_t chip_type) QO_NOEXCEPT;
/* Alignment alone does not make a stride acceptable. On chip types other than 2 and 3, a width of
   16 rounded up to 16 gives a stride of 16, still below the minimum of 32. */
uint32_t vpc_get_min_width_stride(uint32_t chip_type) QO_NOEXCEPT;
uint32_t vpc_check_input_format(uint32_t format, uint32_t chip_type) QO_NOEXCEPT;
uint32_t vpc_check_output_format(uint32_t format, uint32_t chip_type) QO_NOEXCEPT;
uint32_t vpc_check_resize_interpolation(uint32_t interpolation, uint32_t chip_type) QO_NOEXCEPT;
uint32_t vpc_check_resize_interpolation_pair(uint32_t interpolation1, uint32_t interpolation2) QO_NOEXCEPT;
/* The input limit depends on the operation, so pass the func_type of the task being built. The
   output check below takes no func_type and cannot vary by operation. */
uint32_t vpc_check_input_max_size(uint32_t width, uint32_t height, uint32_t func_type) QO_NOEXCEPT;
uint32_t vpc_check_output_max_size(uint32_t width, uint32_t height) QO_NOEXCEPT;
/* The format matters because subsampling restricts the size: 4:2:2 needs an even width, so 18
   columns can be valid where 17 cannot. */
uint32_t vpc_check_pic_width_height(uint32_t width, uint32_t height, uint32_t format) QO_NOEXCEPT;
uint32_t vpc_check_pic_buffer(const qo_pic_info *pic) QO_NOEXCEPT;
uint32_t vpc_check_pic_stride(const qo_pic_info *pic) QO_NOEXCEPT;
/* Takes the driver's 16-bit entry, so it cannot notice a caller's value that was already cut short
   when the entry was filled. */
uint32_t vpc_check_resize_info(uint32_t out_width, uint32_t out_height, uint32_t out_format,
                               const vpc_resize_entry *resize_info, uint32_t skip_size) QO_NOEXCEPT;
uint32_t vpc_check_paste_border_info(uint32_t out_width, uint32_t out_height, uint32_t out_format,
                                     const qo_pic_info *source_pic, uint32_t resize_width, uint32_t resize_height,
                                     const vpc_paste_offset *paste_offset, const vpc_border_entry *border_info,
                                     uint32_t border_enable) QO_NOEXCEPT;
/* Left comes before top here, the reverse of the order in the caller's paste records. Both are
   uint32_t, so swapped arguments compile without a warning. */
uint32_t check_paste_resolution(uint32_t out_format, uint32_t left_offset, uint32_t top_offset) QO_NOEXCEPT;
uint32_t vpc_check_pyramid_src_resolution(const qo_pic_info *source_pic, uint32_t level_num) QO_NOEXCEPT;
/* The 4 in attr[4] is not enforced: the parameter is a plain pointer, and the caller has to supply
   four readable values. */
uint32_t vpc_check_csc_para(uint32_t func_type, uint32_t alpha, const uint32_t attr[4]) QO_NOEXCEPT;
/* Works on the caller's own 32-bit records, unlike the next check, which takes 16-bit entries for
   one region. Only at this stage can an oversized width or height still be told from a small one. */
uint32_t vpc_check_pre_crop_resize_resize_para(const qo_vpc_crop_resize_resize_paste_info *entries,
                                               uint32_t count, uint32_t chip_type) QO_NOEXCEPT;
uint32_t vpc_check_crop_resize_resize_para(const qo_vpc_crop_region *crop, const vpc_resize_entry *resize1,
                                           const vpc_resize_entry *resize2, uint32_t chip_type) QO_NOEXCEPT;
uint32_t vpc_check_resolution_limit(uint32_t width, uint32_t height) QO_NOEXCEPT;
uint32_t vpc_check_lut_para(const qo_remap_lut *remap_lut_info, uint32_t interpolation,
                            uint32_t align_flag) QO_NOEXCEPT;
uint32_t vpc_check_warp_remap_pic_format(uint32_t in_format, uint32_t out_format, uint32_t chip_type) QO_NOEXCEPT;
uint32_t vpc_check_warp_transform_config(uint32_t interpolation, uint32_t border_type) QO_NOEXCEPT;

/* The validator of every filled task record; reads, never writes. */
uint32_t vpc_check_task_param(const vpc_task_cmd *cmd) QO_NOEXCEPT;

/* ---- crop and resize ---- */
uint32_t QoMpiVpcCrop(uint32_t chn, const qo_pic_info *source_pic, qo_vpc_crop_region_info crop_region_info[],
                      uint32_t output_count, uint32_t *task_id, int32_t milli_sec) QO_NOEXCEPT;
/* Handles exactly one output, so it takes a bare destination picture and no output_count. */
uint32_t QoMpiVpcResize(uint32_t chn, const qo_pic_info *source_pic, qo_pic_info *dest_pic, double fx, double fy,
                        uint32_t interpolation, uint32_t *task_id, int32_t milli_sec) QO_NOEXCEPT;
uint32_t QoMpiVpcCropResize(uint32_t chn, const qo_pic_info *source_pic, qo_vpc_crop_resize_info crop_resize_info[],
                            uint32_t output_count, uint32_t *task_id, int32_t milli_sec) QO_NOEXCEPT;
uint32_t QoMpiVpcCropResizePaste(uint32_t chn, const qo_pic_info *source_pic,
                                 qo_vpc_crop_resize_paste_info crop_resize_paste_info[], uint32_t output_count,
                                 uint32_t *task_id, int32_t milli_sec) QO_NOEXCEPT;
/* The array carries no length of its own, so output_count must not exceed the entries really
   present. The driver reads entries through their addresses, so keep the array valid for as long
   as it does. */
uint32_t QoMpiVpcCropResizeResizePaste(uint32_t chn, const qo_pic_info *source_pic,
                                       qo_vpc_crop_resize_resize_paste_info crop_resize_resize_paste_info[],
                                       uint32_t output_count, uint32_t *task_id, int32_t milli_sec) QO_NOEXCEPT;

/* The lower-case functions take the same arguments in the same order as their QoMpi counterparts,
   so a changed parameter or record type has to be changed in both sets. */
uint32_t qo_mpi_vpc_crop_(uint32_t chn, const qo_pic_info *source_pic, qo_vpc_crop_region_info crop_region_info[],
                          uint32_t output_count, uint32_t *task_id, int32_t milli_sec) QO_NOEXCEPT;
uint32_t qo_mpi_vpc_resize_(uint32_t chn, const qo_pic_info *source_pic, qo_pic_info *dest_pic, double fx,
                            double fy, uint32_t interpolation, uint32_t *task_id, int32_t milli_sec) QO_NOEXCEPT;
uint32_t qo_mpi_vpc_crop_resize_(uint32_t chn, const qo_pic_info *source_pic,
                                 qo_vpc_crop_resize_info crop_resize_info[], uint32_t output_count,
                                 uint32_t *task_id, int32_t milli_sec) QO_NOEXCEPT;
uint32_t qo_mpi_vpc_crop_resize_paste_(uint32_t chn, const qo_pic_info *source_pic,
                                       qo_vpc_crop_resize_paste_info crop_resize_paste_info[], uint32_t output_count,
                                       uint32_t *task_id, int32_t milli_sec) QO_NOEXCEPT;
uint32_t qo_mpi_vpc_crop_resize_resize_paste_(uint32_t chn, const qo_pic_info *source_pic,
                                              qo_vpc_crop_resize_resize_paste_info crop_resize_resize_paste_info[],
                                              uint32_t output_count, uint32_t *task_id,
                                              int32_t milli_sec) QO_NOEXCEPT;

QO_EXTERN_C_END

#endif /* QO_VPC_OPS_H */
