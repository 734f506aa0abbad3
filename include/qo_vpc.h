/* Vision pre-processing (VPC): channels, picture operations and task
 * results. C99-compatible. */
#ifndef QO_VPC_H
#define QO_VPC_H

#include "qo_common.h"
#include "qo_pic.h"
#include "qo_vpc_drv.h"
#include "qo_vpc_ops.h"
#include "qo_vpc_ops2.h"

QO_EXTERN_C_BEGIN

/* Channel table: index = physical device id x 513 + user channel. */
#define VPC_MAX_USER_CHN 256u
#define VPC_CHN_PER_DEVICE 513u
#define VPC_MAX_CHN_INDEX 1026u

/* How a channel was created (vpc_chn_context.chn_type). */
#define VPC_CHN_TYPE_NONE (-1)
#define VPC_CHN_TYPE_PLAIN 0
#define VPC_CHN_TYPE_EX2 1
#define VPC_CHN_TYPE_EX 2

/* Interpolations of a resize. */
#define OPENCV_BILINEAR 0u
#define OPENCV_NEAREST 1u

/* Attribute of the plain creates: passed to the driver unchanged. */
typedef struct qo_vpc_chn_attr {
    uint8_t data[12];
} qo_vpc_chn_attr;

QO_STATIC_ASSERT(sizeof(qo_vpc_chn_attr) == 12, "qo_vpc_chn_attr size");

/* Attribute of the extended creates: passed to the driver unchanged. */
typedef struct qo_vpc_chn_attr_ex {
    uint8_t data[48];
    uint64_t user_data;
} qo_vpc_chn_attr_ex;

QO_STATIC_ASSERT(sizeof(qo_vpc_chn_attr_ex) == 56, "qo_vpc_chn_attr_ex size");
QO_STATIC_ASSERT(offsetof(qo_vpc_chn_attr_ex, user_data) == 48, "qo_vpc_chn_attr_ex.user_data");

/* Channel option record: passed to the driver unchanged. */
typedef struct qo_vpc_chn_opt_attr {
    uint8_t data[16];
} qo_vpc_chn_opt_attr;

QO_STATIC_ASSERT(sizeof(qo_vpc_chn_opt_attr) == 16, "qo_vpc_chn_opt_attr size");

/* One round-view middle picture slot. */
typedef struct vpc_middle_pic_slot {
    uint64_t addr;
    uint8_t reserved[8];
} vpc_middle_pic_slot;

QO_STATIC_ASSERT(sizeof(vpc_middle_pic_slot) == 16, "vpc_middle_pic_slot size");

/* Per-index channel context. Exported, so the layout is fixed. */
typedef struct vpc_chn_context {
    int32_t fd;       /* /dev/vpc descriptor of the index; -1 until opened */
    int32_t chn_type; /* VPC_CHN_TYPE_* */
    uint32_t roundview_set;
    uint8_t reserved0[4];
    uint64_t warp_lut_tab;
    uint8_t reserved1[8];
    uint32_t warp_lut_size;
    uint8_t reserved2[4];
    vpc_middle_pic_slot middle_pic[2];
    uint64_t statistical_info;
    uint8_t reserved3[8];
    uint64_t gain_info;
    uint8_t reserved4[8];
    uint64_t alpha_table;
    uint32_t alpha_size;
    uint8_t reserved5[4];
    uint32_t in_width;
    uint32_t in_height;
    uint32_t out_width;
    uint32_t out_height;
    uint32_t out_pixels;
    uint8_t reserved6[12];
    uint32_t hist_type;
    uint32_t gain_type;
    uint64_t user_data;
    uint64_t calulate_gain_callback;
    uint8_t reserved7[32];
} vpc_chn_context;

QO_STATIC_ASSERT(sizeof(vpc_chn_context) == 208, "vpc_chn_context size");
QO_STATIC_ASSERT(offsetof(vpc_chn_context, fd) == 0, "ctx.fd");
QO_STATIC_ASSERT(offsetof(vpc_chn_context, chn_type) == 4, "ctx.chn_type");
QO_STATIC_ASSERT(offsetof(vpc_chn_context, roundview_set) == 8, "ctx.roundview_set");
QO_STATIC_ASSERT(offsetof(vpc_chn_context, reserved0) == 12, "ctx.reserved0");
QO_STATIC_ASSERT(offsetof(vpc_chn_context, warp_lut_tab) == 16, "ctx.warp_lut_tab");
QO_STATIC_ASSERT(offsetof(vpc_chn_context, reserved1) == 24, "ctx.reserved1");
QO_STATIC_ASSERT(offsetof(vpc_chn_context, warp_lut_size) == 32, "ctx.warp_lut_size");
QO_STATIC_ASSERT(offsetof(vpc_chn_context, reserved2) == 36, "ctx.reserved2");
QO_STATIC_ASSERT(offsetof(vpc_chn_context, middle_pic) == 40, "ctx.middle_pic[0]");
QO_STATIC_ASSERT(offsetof(vpc_chn_context, middle_pic) + sizeof(vpc_middle_pic_slot) == 56, "ctx.middle_pic[1]");
QO_STATIC_ASSERT(offsetof(vpc_chn_context, statistical_info) == 72, "ctx.statistical_info");
QO_STATIC_ASSERT(offsetof(vpc_chn_context, reserved3) == 80, "ctx.reserved3");
QO_STATIC_ASSERT(offsetof(vpc_chn_context, gain_info) == 88, "ctx.gain_info");
QO_STATIC_ASSERT(offsetof(vpc_chn_context, reserved4) == 96, "ctx.reserved4");
QO_STATIC_ASSERT(offsetof(vpc_chn_context, alpha_table) == 104, "ctx.alpha_table");
QO_STATIC_ASSERT(offsetof(vpc_chn_context, alpha_size) == 112, "ctx.alpha_size");
QO_STATIC_ASSERT(offsetof(vpc_chn_context, reserved5) == 116, "ctx.reserved5");
QO_STATIC_ASSERT(offsetof(vpc_chn_context, in_width) == 120, "ctx.in_width");
QO_STATIC_ASSERT(offsetof(vpc_chn_context, in_height) == 124, "ctx.in_height");
QO_STATIC_ASSERT(offsetof(vpc_chn_context, out_width) == 128, "ctx.out_width");
QO_STATIC_ASSERT(offsetof(vpc_chn_context, out_height) == 132, "ctx.out_height");
QO_STATIC_ASSERT(offsetof(vpc_chn_context, out_pixels) == 136, "ctx.out_pixels");
QO_STATIC_ASSERT(offsetof(vpc_chn_context, reserved6) == 140, "ctx.reserved6");
QO_STATIC_ASSERT(offsetof(vpc_chn_context, hist_type) == 152, "ctx.hist_type");
QO_STATIC_ASSERT(offsetof(vpc_chn_context, gain_type) == 156, "ctx.gain_type");
QO_STATIC_ASSERT(offsetof(vpc_chn_context, user_data) == 160, "ctx.user_data");
QO_STATIC_ASSERT(offsetof(vpc_chn_context, calulate_gain_callback) == 168, "ctx.calulate_gain_callback");
QO_STATIC_ASSERT(offsetof(vpc_chn_context, reserved7) == 176, "ctx.reserved7");

/* One entry per table index; fd and chn_type start at -1, the rest at 0. */
extern vpc_chn_context g_chn_contex[VPC_MAX_CHN_INDEX];

/* ---- channels ---- */
uint32_t QoMpiVpcCreateChn(uint32_t chn, const qo_vpc_chn_attr *attr) QO_NOEXCEPT;
uint32_t QoMpiVpcSysCreateChn(uint32_t *chnl, const qo_vpc_chn_attr *pstAttr) QO_NOEXCEPT;
uint32_t QoMpiVpcCreateChnEx(uint32_t *vpc_chn, const qo_vpc_chn_attr_ex *attr) QO_NOEXCEPT;
uint32_t QoMpiVpcCreateChnEx2(uint32_t chn, const qo_vpc_chn_attr_ex *attr) QO_NOEXCEPT;
uint32_t QoMpiVpcSysCreateChnEx2(uint32_t *chnl, const qo_vpc_chn_attr_ex *pstAttr) QO_NOEXCEPT;
uint32_t QoMpiVpcDestroyChn(uint32_t chn) QO_NOEXCEPT;

uint32_t qo_mpi_vpc_create_chn_(uint32_t chn, const qo_vpc_chn_attr *attr) QO_NOEXCEPT;
uint32_t qo_mpi_vpc_create_sys_chn_(uint32_t *vpc_chn, const qo_vpc_chn_attr *attr) QO_NOEXCEPT;
uint32_t qo_mpi_vpc_create_chn_ex(uint32_t *vpc_chn, const qo_vpc_chn_attr_ex *attr) QO_NOEXCEPT;
uint32_t qo_mpi_vpc_create_chn_ex2(uint32_t chn, const qo_vpc_chn_attr_ex *attr) QO_NOEXCEPT;
uint32_t qo_mpi_vpc_create_sys_chn_ex2(uint32_t *vpc_chn, const qo_vpc_chn_attr_ex *attr) QO_NOEXCEPT;
uint32_t qo_mpi_vpc_destroy_chn_(uint32_t chn) QO_NOEXCEPT;

/* Channel helpers (exported under their own names). */
uint32_t trans_user_chn_id(uint32_t *chn) QO_NOEXCEPT;
uint32_t vpc_check_open(uint32_t index) QO_NOEXCEPT;
uint32_t vpc_check_close(uint32_t index) QO_NOEXCEPT;
int32_t vpc_reserve_chn(uint32_t index) QO_NOEXCEPT;
void vpc_set_chn_state(uint32_t index, uint32_t state, uint32_t kernel_chn_id) QO_NOEXCEPT;
uint32_t vpc_alloc_user_chn(uint32_t *index) QO_NOEXCEPT;
uint32_t vpc_check_chn_created(uint32_t index) QO_NOEXCEPT;
uint32_t vpc_alloc_kernel_chn(uint32_t index, uint32_t *kernel_chn_id) QO_NOEXCEPT;
uint32_t vpc_report_chn_full(void) QO_NOEXCEPT;

/* ---- task results and channel requests ---- */
uint32_t QoMpiVpcGetProcessResult(uint32_t chn, uint32_t task_id, int32_t milli_sec) QO_NOEXCEPT;
uint32_t QoMpiVpcSetCmdBufReadOnly(uint32_t chn) QO_NOEXCEPT;
uint32_t QoMpiVpcSetChnOptAttr(uint32_t chn, const qo_vpc_chn_opt_attr *opt_attr) QO_NOEXCEPT;

uint32_t qo_mpi_vpc_get_process_result_(uint32_t chn, uint32_t task_id, int32_t milli_sec) QO_NOEXCEPT;
uint32_t qo_mpi_vpc_set_cmdbuf_readonly(uint32_t chn) QO_NOEXCEPT;
uint32_t qo_mpi_vpc_set_chn_opt_attr_(uint32_t chn, const qo_vpc_chn_opt_attr *opt_attr) QO_NOEXCEPT;

/* Normalises a driver answer in place into the VPC range. */
void check_vpc_return_value_and_update(uint32_t *answer) QO_NOEXCEPT;
/* Gate of the round-view and warp entry points (chip types 2 and 3). */
uint32_t vpc_check_chip_for_roundview(const char *api_name) QO_NOEXCEPT;

/* ---- task record helpers ---- */
void vpc_init_task_cmd(vpc_task_cmd *cmd, uint32_t width, uint32_t height, uint32_t output_count) QO_NOEXCEPT;
uint32_t vpc_is_semi_planar_420_422(uint32_t format) QO_NOEXCEPT;
/* Repeats the last chroma pair of each row once to the right of the picture
 * (chip types 0 and 1 only). Writes into the caller's picture. */
uint32_t padding_last_col_data(const qo_pic_info *src) QO_NOEXCEPT;

QO_EXTERN_C_END

#endif /* QO_VPC_H */
