/* Video decoder (VDEC): channels, stream submission, frame retrieval,
 * status and parameters, and the image information of a JPEG stream.
 *
 * A caller names a channel 0..255 on its current device; every call returns
 * 0 or a result code of qo_errcode.h unless stated. Each CamelCase entry
 * point is the same function as its snake_case twin. */
#ifndef QO_VDEC_H
#define QO_VDEC_H

#include "qo_common.h"
#include "qo_pic.h"
#include "qo_vdec_types.h"

QO_EXTERN_C_BEGIN

/* ---- channels ---------------------------------------------------------- */
uint32_t QoMpiVdecCreateChn(uint32_t chn, const qo_vdec_chn_attr *attr) QO_NOEXCEPT;
/* zcl-mode channel with the caller's number; reserved must be 0 */
uint32_t QoMpiVdecCreateChnEx2(uint32_t chn, const qo_vdec_chn_attr *attr, uint32_t reserved) QO_NOEXCEPT;
/* zcl-mode channel whose number the library chooses and writes to *chn
 * (written before the kernel channel exists, and kept after a failure) */
uint32_t QoMpiVdecCreateChnEx(uint32_t *chn, const qo_vdec_chn_attr_ex *attr_ex) QO_NOEXCEPT;
uint32_t QoMpiVdecDestroyChn(uint32_t chn) QO_NOEXCEPT;
uint32_t QoMpiVdecGetChnAttr(uint32_t chn, qo_vdec_chn_attr *attr) QO_NOEXCEPT;
uint32_t QoMpiVdecSetChnAttr(uint32_t chn, const qo_vdec_chn_attr *attr) QO_NOEXCEPT;
uint32_t QoMpiVdecStartRecvStream(uint32_t chn) QO_NOEXCEPT;
uint32_t QoMpiVdecStopRecvStream(uint32_t chn) QO_NOEXCEPT;
uint32_t QoMpiVdecResetChn(uint32_t chn) QO_NOEXCEPT;
/* the channel's descriptor for polling, or a result code */
uint32_t QoMpiVdecGetFd(uint32_t chn) QO_NOEXCEPT;
/* descriptors stay open for the life of the process: logs and returns 0 */
uint32_t QoMpiVdecCloseFd(uint32_t chn) QO_NOEXCEPT;
uint32_t QoMpiVdecSetJpegdPrecisionMode(uint32_t chn, uint32_t mode) QO_NOEXCEPT;

uint32_t qo_mpi_vdec_create_chn(uint32_t chn, const qo_vdec_chn_attr *attr, uint32_t mode) QO_NOEXCEPT;
uint32_t qo_mpi_vdec_create_chn2(uint32_t chn, const qo_vdec_chn_attr *attr, uint32_t reserved) QO_NOEXCEPT;
uint32_t qo_mpi_vdec_create_chn_ex(uint32_t *chn, const qo_vdec_chn_attr_ex *attr_ex) QO_NOEXCEPT;
uint32_t qo_mpi_vdec_destroy_chn(uint32_t chn) QO_NOEXCEPT;
uint32_t qo_mpi_vdec_get_chn_attr(uint32_t chn, qo_vdec_chn_attr *attr) QO_NOEXCEPT;
uint32_t qo_mpi_vdec_set_chn_attr(uint32_t chn, const qo_vdec_chn_attr *attr) QO_NOEXCEPT;
uint32_t qo_mpi_vdec_start_recv_stream(uint32_t chn) QO_NOEXCEPT;
uint32_t qo_mpi_vdec_stop_recv_stream(uint32_t chn) QO_NOEXCEPT;
uint32_t qo_mpi_vdec_reset_chn(uint32_t chn) QO_NOEXCEPT;
uint32_t qo_mpi_vdec_get_fd(uint32_t chn) QO_NOEXCEPT;
uint32_t qo_mpi_vdec_close_fd(uint32_t chn) QO_NOEXCEPT;
uint32_t qo_mpi_vdec_set_jpegd_precision_mode(uint32_t chn, uint32_t mode) QO_NOEXCEPT;

/* ---- streams and frames ------------------------------------------------ */
/* pic_info may be null for a non-JPEG channel; on a JPEG channel its
 * pixel_format 10000 may be rewritten with the format the decode will use. */
uint32_t QoMpiVdecSendStream(uint32_t chn, const qo_vdec_stream *stream, qo_vdec_pic_info *pic_info,
                             int32_t milli_sec) QO_NOEXCEPT;
/* Besides 0 and result codes, 0x2711 (no frame yet) is passed on. */
uint32_t QoMpiVdecGetFrame(uint32_t chn, qo_video_frame_info *frame, qo_vdec_stream *stream,
                           int32_t milli_sec) QO_NOEXCEPT;
uint32_t QoMpiVdecReleaseFrame(uint32_t chn, const qo_video_frame_info *frame) QO_NOEXCEPT;

uint32_t qo_mpi_vdec_send_stream(uint32_t chn, const qo_vdec_stream *stream, qo_vdec_pic_info *pic_info,
                                 int32_t milli_sec) QO_NOEXCEPT;
uint32_t qo_mpi_vdec_get_frame(uint32_t chn, qo_video_frame_info *frame, qo_vdec_stream *stream,
                               int32_t milli_sec) QO_NOEXCEPT;
uint32_t qo_mpi_vdec_release_frame(uint32_t chn, const qo_video_frame_info *frame) QO_NOEXCEPT;
/* copies a picture held in the driver's inner buffer into frame->vir_addr */
uint32_t qo_mpi_vdec_copy_frame_to_outbuf(qo_video_frame_info *frame) QO_NOEXCEPT;

/* ---- status, parameters, image information ----------------------------- */
uint32_t QoMpiVdecQueryStatus(uint32_t chn, qo_vdec_chn_status *status) QO_NOEXCEPT;
uint32_t QoMpiVdecSetChnParam(uint32_t chn, const qo_vdec_chn_param *param) QO_NOEXCEPT;
uint32_t QoMpiVdecGetChnParam(uint32_t chn, qo_vdec_chn_param *param) QO_NOEXCEPT;
uint32_t QoMpiVdecSetProtocolParam(uint32_t chn, const qo_vdec_protocol_param *param) QO_NOEXCEPT;
uint32_t QoMpiVdecGetProtocolParam(uint32_t chn, qo_vdec_protocol_param *param) QO_NOEXCEPT;
uint32_t QoMpiVdecSetDisplayMode(uint32_t chn, uint32_t mode) QO_NOEXCEPT;
uint32_t QoMpiVdecGetDisplayMode(uint32_t chn, uint32_t *mode) QO_NOEXCEPT;
/* type must be 26 (JPEG); img_buf_size covers the EXIF-turned picture */
uint32_t QoMpiKaloGetImageInfo(uint32_t type, const qo_vdec_stream *stream, qoIMG_INFO_S *img_info) QO_NOEXCEPT;

uint32_t qo_mpi_vdec_query_status(uint32_t chn, qo_vdec_chn_status *status) QO_NOEXCEPT;
uint32_t qo_mpi_vdec_set_chn_param(uint32_t chn, const qo_vdec_chn_param *param) QO_NOEXCEPT;
uint32_t qo_mpi_vdec_get_chn_param(uint32_t chn, qo_vdec_chn_param *param) QO_NOEXCEPT;
uint32_t qo_mpi_vdec_set_protocol_param(uint32_t chn, const qo_vdec_protocol_param *param) QO_NOEXCEPT;
uint32_t qo_mpi_vdec_get_protocol_param(uint32_t chn, qo_vdec_protocol_param *param) QO_NOEXCEPT;
uint32_t qo_mpi_vdec_set_display_mode(uint32_t chn, uint32_t mode) QO_NOEXCEPT;
uint32_t qo_mpi_vdec_get_display_mode(uint32_t chn, uint32_t *mode) QO_NOEXCEPT;
uint32_t qo_mpi_kalo_get_image_info(uint32_t type, const qo_vdec_stream *stream, qoIMG_INFO_S *img_info) QO_NOEXCEPT;

/* ---- channel tables and manager-entry operations ----------------------- */
/* global channel = chn + physical device * 256 */
int32_t trans_vdec_chan_id_to_device_id(int32_t global_chn) QO_NOEXCEPT;
int32_t trans_vdec_chan_id_to_device_chan_id(int32_t global_chn) QO_NOEXCEPT;
/* Reserves the entry (free -> reserved): 0, or 0xFFFFFFFF when not free. */
uint32_t qo_mpi_vdec_check_chn_is_destory(uint32_t global_chn) QO_NOEXCEPT;
uint32_t qo_mpi_vdec_check_chn_is_created(uint32_t global_chn) QO_NOEXCEPT;
uint32_t qo_mpi_vdec_set_chn_state_and_kernel_chn_id(uint32_t global_chn, uint32_t state,
                                                     int32_t kernel_chn_id) QO_NOEXCEPT;
uint32_t qo_mpi_vdec_get_user_unused_chn(uint32_t *global_chn) QO_NOEXCEPT;
uint32_t qo_mpi_vdec_create_unused_chn(uint32_t device, uint32_t global_chn, uint32_t *kernel_chn_id,
                                       vdec_create_chn_info *record) QO_NOEXCEPT;
uint32_t qo_mpi_vdec_destroy_chn_ex(uint32_t chn) QO_NOEXCEPT;

/* /dev/vdec descriptor per global channel, -1 until first opened */
extern int32_t g_vdec_fd[QO_VDEC_MAX_GLOBAL_CHN];
extern vdec_chan_context g_chan_context[QO_VDEC_MAX_GLOBAL_CHN];

QO_EXTERN_C_END

#endif /* QO_VDEC_H */
