/* Round-view stitching (chip types 2 and 3): four camera pictures joined into
 * one in two driver passes, with a stitching table stored once per channel.
 * C99-compatible. */
#ifndef QO_VPC_ROUNDVIEW_H
#define QO_VPC_ROUNDVIEW_H

#include "qo_common.h"
#include "qo_pic.h"
#include "qo_vpc.h"

QO_EXTERN_C_BEGIN

#define QO_ROUNDVIEW_TABLE_IPM 0u /* one qo_roundview_ipm_entry per output pixel */
#define QO_ROUNDVIEW_TABLE_LUT 1u /* the packed hardware table, then the alpha table */

#define QO_ROUNDVIEW_INPUT_NUM 4u
#define QO_ROUNDVIEW_STATISTICS_SIZE 24640u
#define QO_ROUNDVIEW_GAIN_SIZE 3072u

/* Turns the pass-1 statistics into the gain; 0 means success. Runs on the
 * caller's thread with the channel's round-view lock held: it must not call
 * the round-view functions or destroy for the same channel. */
typedef int32_t (*qo_roundview_gain_callback)(uint64_t user_data, void *statistics,
                                              uint32_t hist_num, void *gain, uint32_t gain_num);

/* One output pixel of an ipm table. */
typedef struct qo_roundview_ipm_entry {
    uint32_t pic1_index;
    uint32_t pic2_index;
    float weight1;
    float weight2;
    float pic1_x;
    float pic1_y;
    float pic2_x;
    float pic2_y;
} qo_roundview_ipm_entry;

QO_STATIC_ASSERT(sizeof(qo_roundview_ipm_entry) == 32, "qo_roundview_ipm_entry size");

typedef struct qo_roundview_ipm_table {
    uint32_t ipm_table_len; /* entries */
    uint8_t reserved[4];
    uint64_t ipm_table_address;
} qo_roundview_ipm_table;

typedef struct qo_roundview_lut_table {
    uint32_t lut_table_len; /* bytes */
    uint8_t reserved[4];
    uint64_t lut_table_address;
} qo_roundview_lut_table;

/* The table of a stitching, by stitch_table_type. */
typedef union qo_roundview_ipm_conf {
    qo_roundview_ipm_table ipm;
    qo_roundview_lut_table lut;
} qo_roundview_ipm_conf;

typedef struct qo_roundview_gain_conf {
    uint32_t hist_type; /* 0 or 1 */
    uint32_t gain_type; /* 0 no gain, 1 the callback runs between the passes */
    uint64_t user_data;
    qo_roundview_gain_callback calulate_gain_callback;
} qo_roundview_gain_conf;

typedef struct qo_roundview_stitching_para {
    uint32_t in_width;
    uint32_t in_height;
    uint32_t out_width;
    uint32_t out_height;
    qo_roundview_ipm_conf ipm_conf;
    qo_roundview_gain_conf gain_conf;
    uint32_t reserved[7];
    uint32_t stitch_table_type; /* QO_ROUNDVIEW_TABLE_* */
} qo_roundview_stitching_para;

QO_STATIC_ASSERT(sizeof(qo_roundview_ipm_conf) == 16, "qo_roundview_ipm_conf size");
QO_STATIC_ASSERT(sizeof(qo_roundview_stitching_para) == 88, "qo_roundview_stitching_para size");
QO_STATIC_ASSERT(offsetof(qo_roundview_stitching_para, ipm_conf) == 16, "para.ipm_conf");
QO_STATIC_ASSERT(offsetof(qo_roundview_stitching_para, gain_conf) == 32, "para.gain_conf");
QO_STATIC_ASSERT(offsetof(qo_roundview_stitching_para, gain_conf) +
                         offsetof(qo_roundview_gain_conf, user_data) ==
                     40,
                 "para.gain_conf.user_data");
QO_STATIC_ASSERT(offsetof(qo_roundview_stitching_para, gain_conf) +
                         offsetof(qo_roundview_gain_conf, calulate_gain_callback) ==
                     48,
                 "para.gain_conf.calulate_gain_callback");
QO_STATIC_ASSERT(offsetof(qo_roundview_stitching_para, reserved) == 56, "para.reserved");
QO_STATIC_ASSERT(offsetof(qo_roundview_stitching_para, stitch_table_type) == 84,
                 "para.stitch_table_type");

/* The pictures of one stitching: four cameras in index order, one output. */
typedef struct qo_roundview_stitching_pic_param {
    qo_pic_info *dest_pic;
    uint32_t input_pic_num; /* 4 */
    uint8_t reserved[4];
    qo_pic_info *source_pic;
} qo_roundview_stitching_pic_param;

QO_STATIC_ASSERT(sizeof(qo_roundview_stitching_pic_param) == 24,
                 "qo_roundview_stitching_pic_param size");
QO_STATIC_ASSERT(offsetof(qo_roundview_stitching_pic_param, input_pic_num) == 8,
                 "pic_param.input_pic_num");
QO_STATIC_ASSERT(offsetof(qo_roundview_stitching_pic_param, source_pic) == 16,
                 "pic_param.source_pic");

/* ---- driver records of the two passes ---- */

typedef struct vpc_stitch_cmd {
    uint32_t func_type; /* VPC_FUNC_STITCH_WARP_HIST or VPC_FUNC_STITCH_BLEND */
    uint8_t reserved0[4];
    uint64_t task_id;
    int32_t milli_sec;
    uint8_t reserved1[4];
    uint64_t input_pic_list;
    uint32_t input_pic_num;
    uint8_t reserved2[4];
    uint64_t middle_pic_list;
    uint32_t warp_enable;
    uint32_t hist_enable;
    uint64_t hist_info;
    uint64_t warp_info;
    uint64_t dest_pic;
    uint32_t blend_enable;
    uint8_t reserved3[4];
    uint64_t blend_config;
    uint64_t gain_param;
    uint64_t submit_time;
} vpc_stitch_cmd;

QO_STATIC_ASSERT(sizeof(vpc_stitch_cmd) == VPC_STITCH_CMD_SIZE, "vpc_stitch_cmd size");
QO_STATIC_ASSERT(offsetof(vpc_stitch_cmd, input_pic_list) == 24, "stitch.input_pic_list");
QO_STATIC_ASSERT(offsetof(vpc_stitch_cmd, input_pic_num) == 32, "stitch.input_pic_num");
QO_STATIC_ASSERT(offsetof(vpc_stitch_cmd, middle_pic_list) == 40, "stitch.middle_pic_list");
QO_STATIC_ASSERT(offsetof(vpc_stitch_cmd, warp_enable) == 48, "stitch.warp_enable");
QO_STATIC_ASSERT(offsetof(vpc_stitch_cmd, hist_info) == 56, "stitch.hist_info");
QO_STATIC_ASSERT(offsetof(vpc_stitch_cmd, warp_info) == 64, "stitch.warp_info");
QO_STATIC_ASSERT(offsetof(vpc_stitch_cmd, dest_pic) == 72, "stitch.dest_pic");
QO_STATIC_ASSERT(offsetof(vpc_stitch_cmd, blend_enable) == 80, "stitch.blend_enable");
QO_STATIC_ASSERT(offsetof(vpc_stitch_cmd, blend_config) == 88, "stitch.blend_config");
QO_STATIC_ASSERT(offsetof(vpc_stitch_cmd, gain_param) == 96, "stitch.gain_param");
QO_STATIC_ASSERT(offsetof(vpc_stitch_cmd, submit_time) == 104, "stitch.submit_time");

typedef struct vpc_stitch_hist_info {
    uint64_t statistical_info;
    uint32_t hist_type;
    uint32_t hist_num; /* 4 when hist_type is 1, else 8 */
} vpc_stitch_hist_info;

QO_STATIC_ASSERT(sizeof(vpc_stitch_hist_info) == 16, "vpc_stitch_hist_info size");

typedef struct vpc_stitch_warp_info {
    uint64_t warp_lut_tab;
    uint32_t width;
    uint32_t height;
    uint32_t table_size;
    uint32_t row_stride;
    uint32_t hist_flag; /* gain with hist_type 1 */
    uint32_t gain_flag; /* gain */
    uint8_t reserved[16];
} vpc_stitch_warp_info;

QO_STATIC_ASSERT(sizeof(vpc_stitch_warp_info) == 48, "vpc_stitch_warp_info size");
QO_STATIC_ASSERT(offsetof(vpc_stitch_warp_info, hist_flag) == 24, "warp_info.hist_flag");

#define BLEND_ALPHA_BLENDING 0u

typedef struct vpc_stitch_blend_config {
    uint32_t blend_type;
    uint32_t reserved0;
    uint32_t reserved1;
    uint8_t reserved2[4];
    uint64_t alpha_table;
    uint32_t alpha_size;
    uint32_t in_width;
    uint32_t in_height;
    uint32_t out_width;
    uint32_t out_height;
    uint32_t reserved3;
} vpc_stitch_blend_config;

QO_STATIC_ASSERT(sizeof(vpc_stitch_blend_config) == 48, "vpc_stitch_blend_config size");
QO_STATIC_ASSERT(offsetof(vpc_stitch_blend_config, alpha_table) == 16, "blend.alpha_table");
QO_STATIC_ASSERT(offsetof(vpc_stitch_blend_config, out_height) == 40, "blend.out_height");

typedef struct vpc_stitch_gain_param {
    uint32_t gain_enable;
    uint8_t reserved0[4];
    uint64_t gain_info;
    uint32_t gain_num;
    uint8_t reserved1[4];
} vpc_stitch_gain_param;

QO_STATIC_ASSERT(sizeof(vpc_stitch_gain_param) == 24, "vpc_stitch_gain_param size");

/* ---- operations ---- */

uint32_t QoMpiVpcSetRoundviewStitchParam(uint32_t chn,
                                         const qo_roundview_stitching_para *para) QO_NOEXCEPT;
uint32_t QoMpiVpcGetRoundviewStitchParam(uint32_t chn,
                                         qo_roundview_stitching_para *para) QO_NOEXCEPT;
uint32_t QoMpiVpcRoundviewStitching(
    uint32_t chn, const qo_roundview_stitching_pic_param *roundview_stitching_pic_param,
    uint32_t *task_id, int32_t milli_sec) QO_NOEXCEPT;

uint32_t qo_mpi_vpc_set_round_view_stitch_param(
    uint32_t chn, const qo_roundview_stitching_para *para) QO_NOEXCEPT;
uint32_t qo_mpi_vpc_get_roundview_para(uint32_t chn, qo_roundview_stitching_para *para) QO_NOEXCEPT;
uint32_t qo_mpi_vpc_roundview_stitching_(
    uint32_t chn, const qo_roundview_stitching_pic_param *roundview_stitching_pic_param,
    uint32_t *task_id, int32_t milli_sec) QO_NOEXCEPT;
/* Frees every round-view buffer of the channel, after waiting (without a time
 * limit) for the driver to end a blend pass that no result wait has yet seen
 * end. It takes no lock: the application must not call it while another
 * thread uses the same channel's round view (set, get, a run or destroy).
 * The channel keeps its table mark, so later sets are refused until the
 * channel is destroyed. */
uint32_t qo_mpi_release_roundview_stitching_resource(uint32_t chn) QO_NOEXCEPT;

uint32_t vpc_check_roundview_reserved(const qo_roundview_stitching_para *para) QO_NOEXCEPT;
uint32_t vpc_check_stitch_param(const vpc_stitch_cmd *cmd) QO_NOEXCEPT;
uint32_t vpc_submit_warp_hist(vpc_chn_context *entry, uint32_t input_num,
                              const qo_pic_info *source_pic, uint32_t *task_id,
                              int32_t milli_sec) QO_NOEXCEPT;
uint32_t vpc_submit_stitch_with_gain(vpc_chn_context *entry, const qo_pic_info *dest_pic,
                                     uint32_t *task_id, int32_t milli_sec) QO_NOEXCEPT;

QO_EXTERN_C_END

#endif /* QO_VPC_ROUNDVIEW_H */
