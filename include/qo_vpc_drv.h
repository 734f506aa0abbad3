/* Records and request numbers of the /dev/vpc driver. They are a wire format
 * shared with the driver, so every size and offset is fixed and asserted.
 * C99-compatible. */
#ifndef QO_VPC_DRV_H
#define QO_VPC_DRV_H

#include <linux/ioctl.h>

#include "qo_common.h"

/* Defines the binary interface to /dev/vpc: the operation codes, the records handed over by
   address in an ioctl, and the request numbers that go with them. An operation is described by
   filling a record, with a func_type code where the record has one, and issuing the request whose
   number encodes that record's size. Changing a record's size therefore changes its request number
   as well, and the static asserts stop the build when either one moves. Pictures and task ids
   travel as 64-bit integer addresses rather than pointers, which keeps the layout independent of
   pointer width. Reserved members spell out the alignment gaps, so the compiler adds no hidden
   padding. */
QO_EXTERN_C_BEGIN

#define VPC_MAX_OUTPUT_NUM 256u

/* Operation codes carried in vpc_task_cmd.func_type (and by the records of the
 * batch, round-view and warp operations, which share the numbering). */
#define VPC_FUNC_RESIZE 0u
#define VPC_FUNC_CROP 1u
#define VPC_FUNC_CROP_RESIZE 2u
#define VPC_FUNC_CROP_RESIZE_PASTE 3u
#define VPC_FUNC_CONVERT_COLOR 4u
#define VPC_FUNC_CONVERT_COLOR_2_YUV420 5u
#define VPC_FUNC_CONVERT_COLOR_V2 6u
#define VPC_FUNC_COPY_MAKE_BORDER 7u
#define VPC_FUNC_PYRAMID 9u
#define VPC_FUNC_CALC_HIST 10u
#define VPC_FUNC_LUT_REMAP 11u
#define VPC_FUNC_CROP_RESIZE_BORDER 12u
#define VPC_FUNC_BATCH_CROP_RESIZE_PASTE 13u
#define VPC_FUNC_BATCH_CROP_RESIZE_BORDER 14u
#define VPC_FUNC_STITCH_WARP_HIST 15u
#define VPC_FUNC_STITCH_BLEND 16u
#define VPC_FUNC_CROP_RESIZE_RESIZE_PASTE 17u
#define VPC_FUNC_WARP_REMAP 18u

/* Create record of the plain creates (and the give-back after one failed). */
typedef struct vpc_chn_create_record {
    /* Sits at offset 0 here and in vpc_kernel_chn_record, and both records are 28 bytes. Either
       one therefore matches the size encoded in VPC_IOC_RESET_UNUSED_CHN and presents the id in
       the same place. */
    uint32_t kernel_chn_id;
    uint32_t user_chn_id;
    uint32_t zero;
    /* Same 12 bytes as qo_vpc_chn_attr. That type lives in a header that includes this one, so the
       record holds raw bytes and the two sizes must be kept equal by hand. */
    uint8_t attr[12];
    /* A logical device id, whereas the channel table in qo_vpc.h is indexed by physical device id.
       The two must not be interchanged. */
    uint32_t logical_device_id;
} vpc_chn_create_record;

/* 4 + 4 + 4 + 12 + 4 = 28 bytes (0x1C), the size that reappears in VPC_IOC_CREATE_CHN. */
QO_STATIC_ASSERT(sizeof(vpc_chn_create_record) == 28, "vpc_chn_create_record size");
QO_STATIC_ASSERT(offsetof(vpc_chn_create_record, user_chn_id) == 4, "create.user_chn_id");
QO_STATIC_ASSERT(offsetof(vpc_chn_create_record, zero) == 8, "create.zero");
QO_STATIC_ASSERT(offsetof(vpc_chn_create_record, attr) == 12, "create.attr");
QO_STATIC_ASSERT(offsetof(vpc_chn_create_record, logical_device_id) == 24, "create.logical_device_id");

/* Create record of the extended creates. */
typedef struct vpc_chn_create_ex_record {
    /* Holds a whole qo_vpc_chn_attr_ex: 48 opaque bytes followed by the 8-byte user_data at offset
       48. As a byte array it leaves the record with only 4-byte alignment, so the attribute should
       be copied in and out as bytes, not accessed through a cast pointer. */
    uint8_t attr[56];
    /* Follows the attribute at offset 56, unlike the plain record, which starts with the channel
       ids. Code that handles both kinds of create cannot share one view of the ids. */
    uint32_t kernel_chn_id;
    uint32_t user_chn_id;
    uint32_t chn_type;
    uint32_t zero;
    uint8_t reserved[8];
} vpc_chn_create_ex_record;

QO_STATIC_ASSERT(sizeof(vpc_chn_create_ex_record) == 80, "vpc_chn_create_ex_record size");
QO_STATIC_ASSERT(offsetof(vpc_chn_create_ex_record, kernel_chn_id) == 56, "create_ex.kernel_chn_id");
QO_STATIC_ASSERT(offsetof(vpc_chn_create_ex_record, user_chn_id) == 60, "create_ex.user_chn_id");
QO_STATIC_ASSERT(offsetof(vpc_chn_create_ex_record, chn_type) == 64, "create_ex.chn_type");
QO_STATIC_ASSERT(offsetof(vpc_chn_create_ex_record, zero) == 68, "create_ex.zero");
QO_STATIC_ASSERT(offsetof(vpc_chn_create_ex_record, reserved) == 72, "create_ex.reserved");

/* Kernel channel id claim, and the give-back after a failed extended create. */
typedef struct vpc_kernel_chn_record {
    uint32_t kernel_chn_id;
    /* Pads the record to 28 bytes. The length is part of requests 11 and 12, so shrinking the
       record to the one used field would give both of them different numbers. */
    uint8_t reserved[24];
} vpc_kernel_chn_record;

QO_STATIC_ASSERT(sizeof(vpc_kernel_chn_record) == 28, "vpc_kernel_chn_record size");

/* Result wait. */
typedef struct vpc_get_result_record {
    /* The timeout comes first and the task id second, the reverse of the parameter order of
       QoMpiVpcGetProcessResult. A positional initialiser written in the parameter order would
       compile and swap the two. */
    int32_t milli_sec;
    uint32_t task_id;
} vpc_get_result_record;

QO_STATIC_ASSERT(sizeof(vpc_get_result_record) == 8, "vpc_get_result_record size");
QO_STATIC_ASSERT(offsetof(vpc_get_result_record, task_id) == 4, "get_result.task_id");

/* Per-output sub-records of vpc_task_cmd. */
typedef struct qo_vpc_crop_region {
    /* The vertical offset precedes the horizontal one here, while vpc_paste_offset stores left
       before top. Assign by member name, because a positional copy between the two swaps the axes. */
    uint32_t top_offset;
    uint32_t left_offset;
    uint32_t crop_width;
    uint32_t crop_height;
} qo_vpc_crop_region;

QO_STATIC_ASSERT(sizeof(qo_vpc_crop_region) == 16, "qo_vpc_crop_region size");
QO_STATIC_ASSERT(offsetof(qo_vpc_crop_region, left_offset) == 4, "crop.left_offset");
QO_STATIC_ASSERT(offsetof(qo_vpc_crop_region, crop_width) == 8, "crop.crop_width");
QO_STATIC_ASSERT(offsetof(qo_vpc_crop_region, crop_height) == 12, "crop.crop_height");

/* The record keeps resize sizes in 16 bits (the caller's entry has 32). */
typedef struct vpc_resize_entry {
    /* A size above 65535 does not survive the narrowing from the caller's 32-bit entry: 65536
       would be stored as 0 and 65537 as 1. Any range check has to look at the 32-bit value before
       it is stored here. */
    uint16_t resize_width;
    uint16_t resize_height;
    /* Takes the interpolation values of qo_vpc.h, where 0 is bilinear and 1 is nearest, so a
       zero-filled entry selects bilinear. */
    uint16_t interpolation;
} vpc_resize_entry;

QO_STATIC_ASSERT(sizeof(vpc_resize_entry) == 6, "vpc_resize_entry size");
QO_STATIC_ASSERT(offsetof(vpc_resize_entry, resize_height) == 2, "resize.resize_height");
QO_STATIC_ASSERT(offsetof(vpc_resize_entry, interpolation) == 4, "resize.interpolation");

typedef struct vpc_paste_offset {
    /* Left is stored before top, opposite to the order in qo_vpc_crop_region. */
    uint32_t dest_left_offset;
    uint32_t dest_top_offset;
} vpc_paste_offset;

QO_STATIC_ASSERT(sizeof(vpc_paste_offset) == 8, "vpc_paste_offset size");
QO_STATIC_ASSERT(offsetof(vpc_paste_offset, dest_top_offset) == 4, "paste.dest_top_offset");

typedef struct vpc_border_entry {
    /* The same mode, reflect and colour triple also appears once as single fields in the
       copy-make-border block of vpc_task_cmd. This type is the per-output form, and filling one
       does not fill the other. */
    uint32_t mode;
    uint32_t reflect;
    uint32_t colour;
} vpc_border_entry;

QO_STATIC_ASSERT(sizeof(vpc_border_entry) == 12, "vpc_border_entry size");
QO_STATIC_ASSERT(offsetof(vpc_border_entry, reflect) == 4, "border.reflect");
QO_STATIC_ASSERT(offsetof(vpc_border_entry, colour) == 8, "border.colour");

/* Colour-conversion coefficients. */
typedef struct qo_csc_conf {
    uint32_t alpha;
    uint32_t attr[4];
} qo_csc_conf;

QO_STATIC_ASSERT(sizeof(qo_csc_conf) == 20, "qo_csc_conf size");
QO_STATIC_ASSERT(offsetof(qo_csc_conf, attr) == 4, "qo_csc_conf.attr");

/* The task record of every single-input picture operation. */
typedef struct vpc_task_cmd {
    /* A VPC_FUNC_* code, which is numbered separately from the ioctl requests: resize is code 0
       but request 3, and crop is code 1 but request 2. Both have to be chosen for the same
       operation. */
    uint32_t func_type;
    /* Brings task_id to offset 8, its natural 8-byte alignment. Without this member a compiler
       could insert the same gap as unnamed padding. */
    uint8_t reserved0[4];
    /* The record carries only the address, so the caller's variable must remain valid while the
       driver may use it. */
    uint64_t task_id; /* address of the caller's u32 task id */
    int32_t milli_sec;
    /* The per-output arrays below have VPC_MAX_OUTPUT_NUM (256) entries, so the count must not
       exceed that. Entry 256 of dest_pic would already fall on crop_region[0]. */
    uint32_t output_count;
    uint64_t source_pic; /* address of the source qo_pic_info */
    /* Entry i of this array and of the five arrays after it belongs to output i. One output costs
       8 + 16 + 6 + 6 + 8 + 12 = 56 bytes, so the 256 entries take 14336 of the record's 15864
       bytes. */
    uint64_t dest_pic[VPC_MAX_OUTPUT_NUM];
    qo_vpc_crop_region crop_region[VPC_MAX_OUTPUT_NUM];
    vpc_resize_entry resize_info[VPC_MAX_OUTPUT_NUM];
    /* A second size per output, apart from resize_info, for the operation that resizes twice. */
    vpc_resize_entry resize2_info[VPC_MAX_OUTPUT_NUM];
    vpc_paste_offset paste_offset[VPC_MAX_OUTPUT_NUM];
    vpc_border_entry border_info[VPC_MAX_OUTPUT_NUM];
    /* One flag for the whole task, although border_info has an entry per output. */
    uint32_t border_enable;
    /* copy-make-border block */
    uint32_t top;
    uint32_t bottom;
    uint32_t left;
    uint32_t right;
    uint32_t mode;
    uint32_t reflect;
    uint32_t colour;
    /* pyramid block */
    uint32_t reserved1;
    uint32_t pyramid_pic_num;
    uint32_t reserved2;
    uint8_t filter[25];
    /* Rounds the 25 filter bytes up to 28 so that divisor is 4-byte aligned: 0x384c + 25 = 0x3865,
       and three more bytes give 0x3868. */
    uint8_t reserved3[3];
    uint32_t divisor;
    uint8_t divisor_shift;
    uint8_t reserved4[3];
    uint8_t border_type[2];
    uint8_t border_value[2];
    uint8_t reserved5[60];
    /* The level_* arrays from here to level_height_stride run in parallel: the same index in each
       describes the same level, from 0 to 4. */
    uint64_t level_address[5];
    uint32_t level_buf_size[5];
    uint32_t level_width[5];
    uint32_t level_width_stride[5];
    uint32_t level_height[5];
    uint32_t level_height_stride[5];
    /* The five 4-byte strides end at 0x393c, so four more bytes are needed to place the 64-bit
       level_pic at 0x3940. */
    uint8_t reserved6[4];
    /* Has four entries against five in the level arrays above, so a loop over those levels must
       not reuse its bound here. */
    uint64_t level_pic[4];
    /* histogram */
    uint32_t hist_enable;
    uint8_t reserved7[4];
    uint64_t hist_config;
    /* LUT remap */
    uint32_t lut_enable;
    /* The table is embedded by value, not passed by address, so its contents have to be copied in
       before the request is issued. */
    uint8_t lut[768];
    uint32_t reserved8;
    uint8_t reserved9[8];
    uint32_t reserved10;
    uint8_t reserved11[20];
    uint8_t lut_config[56];
    uint32_t reserved12;
    uint8_t reserved13[260];
    /* Embedded by value and present once, so a single set of coefficients serves every output of
       the task. */
    qo_csc_conf csc_conf;
    uint8_t reserved14[4];
    uint64_t submit_time; /* microseconds of the raw monotonic clock */
} vpc_task_cmd;

/* 0x3df8 is 15864 bytes. The size field of an ioctl number has 14 bits in the generic Linux
   encoding, so a record may have at most 16383 bytes and only 519 are left. At 56 bytes per
   output, raising VPC_MAX_OUTPUT_NUM by ten would already overflow it. */
QO_STATIC_ASSERT(sizeof(vpc_task_cmd) == 0x3df8, "vpc_task_cmd size");
/* The offset checks cover the members in declaration order, so when one is resized, the first
   assert to fail names the member directly after it. */
QO_STATIC_ASSERT(offsetof(vpc_task_cmd, func_type) == 0x0000, "task.func_type");
QO_STATIC_ASSERT(offsetof(vpc_task_cmd, reserved0) == 0x0004, "task.reserved0");
QO_STATIC_ASSERT(offsetof(vpc_task_cmd, task_id) == 0x0008, "task.task_id");
QO_STATIC_ASSERT(offsetof(vpc_task_cmd, milli_sec) == 0x0010, "task.milli_sec");
QO_STATIC_ASSERT(offsetof(vpc_task_cmd, output_count) == 0x0014, "task.output_count");
QO_STATIC_ASSERT(offsetof(vpc_task_cmd, source_pic) == 0x0018, "task.source_pic");
QO_STATIC_ASSERT(offsetof(vpc_task_cmd, dest_pic) == 0x0020, "task.dest_pic");
QO_STATIC_ASSERT(offsetof(vpc_task_cmd, crop_region) == 0x0820, "task.crop_region");
QO_STATIC_ASSERT(offsetof(vpc_task_cmd, resize_info) == 0x1820, "task.resize_info");
QO_STATIC_ASSERT(offsetof(vpc_task_cmd, resize2_info) == 0x1e20, "task.resize2_info");
QO_STATIC_ASSERT(offsetof(vpc_task_cmd, paste_offset) == 0x2420, "task.paste_offset");
QO_STATIC_ASSERT(offsetof(vpc_task_cmd, border_info) == 0x2c20, "task.border_info");
QO_STATIC_ASSERT(offsetof(vpc_task_cmd, border_enable) == 0x3820, "task.border_enable");
QO_STATIC_ASSERT(offsetof(vpc_task_cmd, top) == 0x3824, "task.top");
QO_STATIC_ASSERT(offsetof(vpc_task_cmd, bottom) == 0x3828, "task.bottom");
QO_STATIC_ASSERT(offsetof(vpc_task_cmd, left) == 0x382c, "task.left");
QO_STATIC_ASSERT(offsetof(vpc_task_cmd, right) == 0x3830, "task.right");
QO_STATIC_ASSERT(offsetof(vpc_task_cmd, mode) == 0x3834, "task.mode");
QO_STATIC_ASSERT(offsetof(vpc_task_cmd, reflect) == 0x3838, "task.reflect");
QO_STATIC_ASSERT(offsetof(vpc_task_cmd, colour) == 0x383c, "task.colour");
QO_STATIC_ASSERT(offsetof(vpc_task_cmd, reserved1) == 0x3840, "task.reserved1");
QO_STATIC_ASSERT(offsetof(vpc_task_cmd, pyramid_pic_num) == 0x3844, "task.pyramid_pic_num");
QO_STATIC_ASSERT(offsetof(vpc_task_cmd, reserved2) == 0x3848, "task.reserved2");
QO_STATIC_ASSERT(offsetof(vpc_task_cmd, filter) == 0x384c, "task.filter");
QO_STATIC_ASSERT(offsetof(vpc_task_cmd, reserved3) == 0x3865, "task.reserved3");
QO_STATIC_ASSERT(offsetof(vpc_task_cmd, divisor) == 0x3868, "task.divisor");
QO_STATIC_ASSERT(offsetof(vpc_task_cmd, divisor_shift) == 0x386c, "task.divisor_shift");
QO_STATIC_ASSERT(offsetof(vpc_task_cmd, reserved4) == 0x386d, "task.reserved4");
QO_STATIC_ASSERT(offsetof(vpc_task_cmd, border_type) == 0x3870, "task.border_type");
QO_STATIC_ASSERT(offsetof(vpc_task_cmd, border_value) == 0x3872, "task.border_value");
QO_STATIC_ASSERT(offsetof(vpc_task_cmd, reserved5) == 0x3874, "task.reserved5");
QO_STATIC_ASSERT(offsetof(vpc_task_cmd, level_address) == 0x38b0, "task.level_address");
QO_STATIC_ASSERT(offsetof(vpc_task_cmd, level_buf_size) == 0x38d8, "task.level_buf_size");
QO_STATIC_ASSERT(offsetof(vpc_task_cmd, level_width) == 0x38ec, "task.level_width");
QO_STATIC_ASSERT(offsetof(vpc_task_cmd, level_width_stride) == 0x3900, "task.level_width_stride");
QO_STATIC_ASSERT(offsetof(vpc_task_cmd, level_height) == 0x3914, "task.level_height");
QO_STATIC_ASSERT(offsetof(vpc_task_cmd, level_height_stride) == 0x3928, "task.level_height_stride");
QO_STATIC_ASSERT(offsetof(vpc_task_cmd, reserved6) == 0x393c, "task.reserved6");
QO_STATIC_ASSERT(offsetof(vpc_task_cmd, level_pic) == 0x3940, "task.level_pic");
QO_STATIC_ASSERT(offsetof(vpc_task_cmd, hist_enable) == 0x3960, "task.hist_enable");
QO_STATIC_ASSERT(offsetof(vpc_task_cmd, reserved7) == 0x3964, "task.reserved7");
QO_STATIC_ASSERT(offsetof(vpc_task_cmd, hist_config) == 0x3968, "task.hist_config");
QO_STATIC_ASSERT(offsetof(vpc_task_cmd, lut_enable) == 0x3970, "task.lut_enable");
QO_STATIC_ASSERT(offsetof(vpc_task_cmd, lut) == 0x3974, "task.lut");
QO_STATIC_ASSERT(offsetof(vpc_task_cmd, reserved8) == 0x3c74, "task.reserved8");
QO_STATIC_ASSERT(offsetof(vpc_task_cmd, reserved9) == 0x3c78, "task.reserved9");
QO_STATIC_ASSERT(offsetof(vpc_task_cmd, reserved10) == 0x3c80, "task.reserved10");
QO_STATIC_ASSERT(offsetof(vpc_task_cmd, reserved11) == 0x3c84, "task.reserved11");
QO_STATIC_ASSERT(offsetof(vpc_task_cmd, lut_config) == 0x3c98, "task.lut_config");
QO_STATIC_ASSERT(offsetof(vpc_task_cmd, reserved12) == 0x3cd0, "task.reserved12");
QO_STATIC_ASSERT(offsetof(vpc_task_cmd, reserved13) == 0x3cd4, "task.reserved13");
QO_STATIC_ASSERT(offsetof(vpc_task_cmd, csc_conf) == 0x3dd8, "task.csc_conf");
QO_STATIC_ASSERT(offsetof(vpc_task_cmd, reserved14) == 0x3dec, "task.reserved14");
QO_STATIC_ASSERT(offsetof(vpc_task_cmd, submit_time) == 0x3df0, "task.submit_time");

/* Record sizes of the operations whose records come with later modules. */
#define VPC_BATCH_TASK_CMD_SIZE 4144
/* Plain numbers stand in for sizeof because these records have no type in this header. Each must
   equal the real record size, since the number goes straight into the request code. */
#define VPC_STITCH_CMD_SIZE 112
#define VPC_WORKSPACE_RECORD_SIZE 24
#define VPC_WARP_REMAP_RECORD_SIZE 80
/* Must stay equal to sizeof(qo_vpc_chn_opt_attr), which qo_vpc.h asserts to be 16 on its own. That
   header includes this one, so the type cannot be named here. */
#define VPC_CHN_OPT_ATTR_SIZE 16

/* Requests of /dev/vpc: type letter 'v', write direction for every record. */
#define VPC_IOC_MAGIC 'v'
/* _IOW names the direction from the caller's side, meaning that user space writes the record and
   the driver reads it. The macro takes the type itself and applies sizeof to it. */
#define VPC_IOC_CREATE_CHN _IOW(VPC_IOC_MAGIC, 0, vpc_chn_create_record)
/* _IO encodes neither a size nor a direction, so no record belongs to this request. */
#define VPC_IOC_DESTROY_CHN _IO(VPC_IOC_MAGIC, 1)
#define VPC_IOC_CROP _IOW(VPC_IOC_MAGIC, 2, vpc_task_cmd)
#define VPC_IOC_RESIZE _IOW(VPC_IOC_MAGIC, 3, vpc_task_cmd)
#define VPC_IOC_CROP_RESIZE _IOW(VPC_IOC_MAGIC, 4, vpc_task_cmd)
#define VPC_IOC_CROP_RESIZE_PASTE _IOW(VPC_IOC_MAGIC, 5, vpc_task_cmd)
/* The only colour-conversion request, although there are three colour-conversion function codes.
   With the request and record type the same, func_type is what can tell the variants apart. */
#define VPC_IOC_CONVERT_COLOR _IOW(VPC_IOC_MAGIC, 6, vpc_task_cmd)
#define VPC_IOC_PYRAMID _IOW(VPC_IOC_MAGIC, 7, vpc_task_cmd)
#define VPC_IOC_CALC_HIST _IOW(VPC_IOC_MAGIC, 8, vpc_task_cmd)
#define VPC_IOC_GET_PROCESS_RESULT _IOW(VPC_IOC_MAGIC, 9, vpc_get_result_record)
#define VPC_IOC_CREATE_CHN_EX _IOW(VPC_IOC_MAGIC, 10, vpc_chn_create_ex_record)
#define VPC_IOC_ALLOC_KERNEL_CHN _IOW(VPC_IOC_MAGIC, 11, vpc_kernel_chn_record)
/* Shares its record type with request 11, so the two differ only in the low byte: claiming an id
   is 0x0B and giving it back is 0x0C. */
#define VPC_IOC_RESET_UNUSED_CHN _IOW(VPC_IOC_MAGIC, 12, vpc_kernel_chn_record)
#define VPC_IOC_COPY_MAKE_BORDER _IOW(VPC_IOC_MAGIC, 13, vpc_task_cmd)
#define VPC_IOC_LUT_REMAP _IOW(VPC_IOC_MAGIC, 14, vpc_task_cmd)
#define VPC_IOC_CROP_RESIZE_BORDER _IOW(VPC_IOC_MAGIC, 15, vpc_task_cmd)
/* Built with _IOC because _IOW needs a type to measure, and here only the byte count is available. */
#define VPC_IOC_BATCH_CROP_RESIZE_PASTE _IOC(_IOC_WRITE, VPC_IOC_MAGIC, 16, VPC_BATCH_TASK_CMD_SIZE)
#define VPC_IOC_BATCH_CROP_RESIZE_BORDER _IOC(_IOC_WRITE, VPC_IOC_MAGIC, 17, VPC_BATCH_TASK_CMD_SIZE)
#define VPC_IOC_STITCH_WARP_HIST _IOC(_IOC_WRITE, VPC_IOC_MAGIC, 18, VPC_STITCH_CMD_SIZE)
#define VPC_IOC_STITCH_BLEND _IOC(_IOC_WRITE, VPC_IOC_MAGIC, 19, VPC_STITCH_CMD_SIZE)
#define VPC_IOC_SET_CMDBUF_READONLY _IO(VPC_IOC_MAGIC, 20)
#define VPC_IOC_CROP_RESIZE_RESIZE_PASTE _IOW(VPC_IOC_MAGIC, 21, vpc_task_cmd)
#define VPC_IOC_SET_CHN_WORKSPACE _IOC(_IOC_WRITE, VPC_IOC_MAGIC, 22, VPC_WORKSPACE_RECORD_SIZE)
#define VPC_IOC_WARP_REMAP _IOC(_IOC_WRITE, VPC_IOC_MAGIC, 23, VPC_WARP_REMAP_RECORD_SIZE)
#define VPC_IOC_SET_CHN_OPT_ATTR _IOC(_IOC_WRITE, VPC_IOC_MAGIC, 24, VPC_CHN_OPT_ATTR_SIZE)

/* Reads from the top as direction 1 (write) in bits 30-31, size 0x1C (28) in bits 16-29, type 0x76
   ('v') in bits 8-15 and number 0 in the low byte. */
QO_STATIC_ASSERT(VPC_IOC_CREATE_CHN == 0x401C7600u, "VPC_IOC_CREATE_CHN");
QO_STATIC_ASSERT(VPC_IOC_DESTROY_CHN == 0x00007601u, "VPC_IOC_DESTROY_CHN");
/* The top half combines the write bit with the size: 0x4000 | 0x3DF8 = 0x7DF8. Every request that
   takes a vpc_task_cmd has this prefix, so a change to that record breaks all of these asserts
   together. */
QO_STATIC_ASSERT(VPC_IOC_CROP == 0x7DF87602u, "VPC_IOC_CROP");
QO_STATIC_ASSERT(VPC_IOC_RESIZE == 0x7DF87603u, "VPC_IOC_RESIZE");
QO_STATIC_ASSERT(VPC_IOC_CROP_RESIZE == 0x7DF87604u, "VPC_IOC_CROP_RESIZE");
QO_STATIC_ASSERT(VPC_IOC_CROP_RESIZE_PASTE == 0x7DF87605u, "VPC_IOC_CROP_RESIZE_PASTE");
QO_STATIC_ASSERT(VPC_IOC_CONVERT_COLOR == 0x7DF87606u, "VPC_IOC_CONVERT_COLOR");
QO_STATIC_ASSERT(VPC_IOC_PYRAMID == 0x7DF87607u, "VPC_IOC_PYRAMID");
QO_STATIC_ASSERT(VPC_IOC_CALC_HIST == 0x7DF87608u, "VPC_IOC_CALC_HIST");
QO_STATIC_ASSERT(VPC_IOC_GET_PROCESS_RESULT == 0x40087609u, "VPC_IOC_GET_PROCESS_RESULT");
QO_STATIC_ASSERT(VPC_IOC_CREATE_CHN_EX == 0x4050760Au, "VPC_IOC_CREATE_CHN_EX");
QO_STATIC_ASSERT(VPC_IOC_ALLOC_KERNEL_CHN == 0x401C760Bu, "VPC_IOC_ALLOC_KERNEL_CHN");
QO_STATIC_ASSERT(VPC_IOC_RESET_UNUSED_CHN == 0x401C760Cu, "VPC_IOC_RESET_UNUSED_CHN");
QO_STATIC_ASSERT(VPC_IOC_COPY_MAKE_BORDER == 0x7DF8760Du, "VPC_IOC_COPY_MAKE_BORDER");
QO_STATIC_ASSERT(VPC_IOC_LUT_REMAP == 0x7DF8760Eu, "VPC_IOC_LUT_REMAP");
QO_STATIC_ASSERT(VPC_IOC_CROP_RESIZE_BORDER == 0x7DF8760Fu, "VPC_IOC_CROP_RESIZE_BORDER");
/* 4144 is 0x1030, and with the write bit 0x4000 this gives 0x5030. Here the assert also guards the
   hand-written size constant. */
QO_STATIC_ASSERT(VPC_IOC_BATCH_CROP_RESIZE_PASTE == 0x50307610u, "VPC_IOC_BATCH_CROP_RESIZE_PASTE");
QO_STATIC_ASSERT(VPC_IOC_BATCH_CROP_RESIZE_BORDER == 0x50307611u, "VPC_IOC_BATCH_CROP_RESIZE_BORDER");
QO_STATIC_ASSERT(VPC_IOC_STITCH_WARP_HIST == 0x40707612u, "VPC_IOC_STITCH_WARP_HIST");
QO_STATIC_ASSERT(VPC_IOC_STITCH_BLEND == 0x40707613u, "VPC_IOC_STITCH_BLEND");
QO_STATIC_ASSERT(VPC_IOC_SET_CMDBUF_READONLY == 0x00007614u, "VPC_IOC_SET_CMDBUF_READONLY");
QO_STATIC_ASSERT(VPC_IOC_CROP_RESIZE_RESIZE_PASTE == 0x7DF87615u, "VPC_IOC_CROP_RESIZE_RESIZE_PASTE");
QO_STATIC_ASSERT(VPC_IOC_SET_CHN_WORKSPACE == 0x40187616u, "VPC_IOC_SET_CHN_WORKSPACE");
QO_STATIC_ASSERT(VPC_IOC_WARP_REMAP == 0x40507617u, "VPC_IOC_WARP_REMAP");
QO_STATIC_ASSERT(VPC_IOC_SET_CHN_OPT_ATTR == 0x40107618u, "VPC_IOC_SET_CHN_OPT_ATTR");

QO_EXTERN_C_END

#endif /* QO_VPC_DRV_H */
