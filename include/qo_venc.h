/* Video encoder (VENC): channels over /dev/venc, frame submission, stream
 * retrieval with sample points and PSNR, and the encoder parameters.
 *
 * Channel numbers are 0..255 on the calling thread's physical device; time
 * limits are milliseconds, -1 waiting without limit. Every call answers a
 * result code (0 or 0xA0088NNN) unless said otherwise. */
#ifndef QO_VENC_H
#define QO_VENC_H

#include "qo_common.h"
#include "qo_pic.h"
#include "qo_vdec_types.h"
#include "qo_venc_types.h"

QO_EXTERN_C_BEGIN

/* One entry per global channel; exported for inspection. */
extern venc_chn_ctx g_mpi_venc_chn[QO_VENC_MAX_CHN];

/* ---- exported entry points ---------------------------------------------- */

uint32_t QoMpiVencCreateChn(uint32_t chn, const qo_venc_chn_attr *attr) QO_NOEXCEPT;
/* *chn: in host mode the caller's channel, in zcl mode the channel chosen;
 * always a number within the device afterwards. 0xFFFFFFFF for a null chn. */
uint32_t QoMpiVencCreateChnEx(const qo_venc_chn_attr *attr, const qo_venc_ex_param *ex_param,
                              uint32_t *chn) QO_NOEXCEPT;
uint32_t QoMpiVencDestroyChn(uint32_t chn) QO_NOEXCEPT;
uint32_t QoMpiVencStartRecvFrame(uint32_t chn, const qo_venc_recv_param *param) QO_NOEXCEPT;
uint32_t QoMpiVencStopRecvFrame(uint32_t chn) QO_NOEXCEPT;
uint32_t QoMpiVencQueryStatus(uint32_t chn, qo_venc_chn_status *status) QO_NOEXCEPT;
/* The channel's descriptor for polling, or a result code. */
uint32_t QoMpiVencGetFd(uint32_t chn) QO_NOEXCEPT;
/* Not supported: descriptors stay open for the life of the process. */
uint32_t QoMpiVencCloseFd(uint32_t chn) QO_NOEXCEPT;

uint32_t QoMpiVencSendFrame(uint32_t chn, const qo_video_frame_info *frame,
                            int32_t milli_sec) QO_NOEXCEPT;
uint32_t QoMpiVencSendFrameEx(uint32_t chn, const qo_venc_user_frame_info *frame,
                              int32_t milli_sec) QO_NOEXCEPT;
/* Zero-copy JPEG channels only: the driver writes the JPEG into the output
 * buffer handed over with the frame. */
uint32_t QoMpiVencSendJpegeFrame(uint32_t chn, const qo_venc_jpege_frame_info *frame,
                                 int32_t milli_sec) QO_NOEXCEPT;
uint32_t QoMpiVencSendJpegeFrameV2(uint32_t chn, const qo_video_frame_info *frame,
                                   qo_img_stream *stream, int32_t milli_sec) QO_NOEXCEPT;

uint32_t QoMpiVencGetStream(uint32_t chn, qo_venc_stream *stream, int32_t milli_sec) QO_NOEXCEPT;
uint32_t QoMpiVencReleaseStream(uint32_t chn, qo_venc_stream *stream) QO_NOEXCEPT;

uint32_t QoMpiVencRequestIDR(uint32_t chn, uint32_t value) QO_NOEXCEPT;
uint32_t QoMpiVencSetRcParam(uint32_t chn, const qo_venc_rc_param *param) QO_NOEXCEPT;
uint32_t QoMpiVencGetRcParam(uint32_t chn, qo_venc_rc_param *param) QO_NOEXCEPT;
uint32_t QoMpiVencSetJpegParam(uint32_t chn, const qo_venc_jpeg_param *param) QO_NOEXCEPT;
uint32_t QoMpiVencGetJpegParam(uint32_t chn, qo_venc_jpeg_param *param) QO_NOEXCEPT;
uint32_t QoMpiVencSetJpegHuffmanParam(uint32_t chn,
                                      const qo_venc_jpeg_huffman_param *param) QO_NOEXCEPT;
uint32_t QoMpiVencGetJpegHuffmanParam(uint32_t chn, qo_venc_jpeg_huffman_param *param) QO_NOEXCEPT;
/* table_type must be 0, enable 0 or 1. */
uint32_t QoMpiVencCompactJpegTables(uint32_t chn, uint32_t table_type, uint32_t enable) QO_NOEXCEPT;
/* The module parameter is the driver's record; it needs no channel. */
uint32_t QoMpiVencSetModParam(const void *param) QO_NOEXCEPT;
uint32_t QoMpiVencGetModParam(void *param) QO_NOEXCEPT;
uint32_t QoMpiVencSetSceneMode(uint32_t chn, uint32_t mode) QO_NOEXCEPT;
uint32_t QoMpiVencGetSceneMode(uint32_t chn, uint32_t *mode) QO_NOEXCEPT;
uint32_t QoMpiVencSetChnParam(uint32_t chn, const qo_venc_chn_param *param) QO_NOEXCEPT;
uint32_t QoMpiVencGetChnParam(uint32_t chn, qo_venc_chn_param *param) QO_NOEXCEPT;
uint32_t QoMpiVencSetRoiAttr(uint32_t chn, const qo_venc_roi_attr *attr) QO_NOEXCEPT;
/* Writes index into attr->index before asking the driver. */
uint32_t QoMpiVencGetRoiAttr(uint32_t chn, uint32_t index, qo_venc_roi_attr *attr) QO_NOEXCEPT;
uint32_t QoMpiVencSetRefParam(uint32_t chn, const qo_venc_ref_param *param) QO_NOEXCEPT;
uint32_t QoMpiVencGetRefParam(uint32_t chn, qo_venc_ref_param *param) QO_NOEXCEPT;
uint32_t QoMpiVencSetH264Vui(uint32_t chn, const qo_venc_h264_vui *vui) QO_NOEXCEPT;
uint32_t QoMpiVencGetH264Vui(uint32_t chn, qo_venc_h264_vui *vui) QO_NOEXCEPT;
uint32_t QoMpiVencSetH265Vui(uint32_t chn, const qo_venc_h265_vui *vui) QO_NOEXCEPT;
uint32_t QoMpiVencGetH265Vui(uint32_t chn, qo_venc_h265_vui *vui) QO_NOEXCEPT;
uint32_t QoMpiVencSetCuPred(uint32_t chn, const qo_venc_cu_pred *param) QO_NOEXCEPT;
uint32_t QoMpiVencGetCuPred(uint32_t chn, qo_venc_cu_pred *param) QO_NOEXCEPT;
uint32_t QoMpiVencSetIntraRefresh(uint32_t chn, const qo_venc_intra_refresh *param) QO_NOEXCEPT;
uint32_t QoMpiVencGetIntraRefresh(uint32_t chn, qo_venc_intra_refresh *param) QO_NOEXCEPT;
uint32_t QoMpiVencSetSearchWindow(uint32_t chn, const qo_venc_search_window *param) QO_NOEXCEPT;
uint32_t QoMpiVencGetSearchWindow(uint32_t chn, qo_venc_search_window *param) QO_NOEXCEPT;
uint32_t QoMpiVencSetChnAttr(uint32_t chn, const qo_venc_chn_attr *attr) QO_NOEXCEPT;
uint32_t QoMpiVencGetChnAttr(uint32_t chn, qo_venc_chn_attr *attr) QO_NOEXCEPT;
uint32_t QoMpiVencSetSliceSplit(uint32_t chn, const qo_venc_slice_split *param) QO_NOEXCEPT;
uint32_t QoMpiVencGetSliceSplit(uint32_t chn, qo_venc_slice_split *param) QO_NOEXCEPT;
uint32_t QoMpiVencSetStreamCopy(uint32_t chn, const qo_venc_stream_copy *param) QO_NOEXCEPT;
uint32_t QoMpiVencGetStreamCopy(uint32_t chn, qo_venc_stream_copy *param) QO_NOEXCEPT;

/* ---- implementations, exported under their own names -------------------- */

uint32_t qo_mpi_venc_create_chn_(uint32_t chn, const qo_venc_chn_attr *attr) QO_NOEXCEPT;
uint32_t qo_mpi_venc_create_chn_ex_(const qo_venc_chn_attr *attr, const qo_venc_ex_param *ex_param,
                                    uint32_t *chn) QO_NOEXCEPT;
uint32_t qo_mpi_venc_destroy_chn_(uint32_t chn) QO_NOEXCEPT;
uint32_t qo_mpi_venc_start_recv_frame_(uint32_t chn, const qo_venc_recv_param *param) QO_NOEXCEPT;
uint32_t qo_mpi_venc_stop_recv_frame_(uint32_t chn) QO_NOEXCEPT;
uint32_t qo_mpi_venc_query_status_(uint32_t chn, qo_venc_chn_status *status) QO_NOEXCEPT;
uint32_t qo_mpi_venc_get_fd_(uint32_t chn) QO_NOEXCEPT;
uint32_t qo_mpi_venc_close_fd_(uint32_t chn) QO_NOEXCEPT;

uint32_t qo_mpi_venc_send_frame_(uint32_t chn, const qo_video_frame_info *frame,
                                 int32_t milli_sec) QO_NOEXCEPT;
uint32_t qo_mpi_venc_send_frame_ex_(uint32_t chn, const qo_venc_user_frame_info *frame,
                                    int32_t milli_sec) QO_NOEXCEPT;
uint32_t qo_mpi_venc_send_jpege_frame_(uint32_t chn, const qo_venc_jpege_frame_info *frame,
                                       int32_t milli_sec) QO_NOEXCEPT;
uint32_t qo_mpi_venc_send_jpege_frame_v2_(uint32_t chn, const qo_video_frame_info *frame,
                                          qo_img_stream *stream, int32_t milli_sec) QO_NOEXCEPT;

uint32_t qo_mpi_venc_get_stream_(uint32_t chn, qo_venc_stream *stream,
                                 int32_t milli_sec) QO_NOEXCEPT;
uint32_t qo_mpi_venc_release_stream_(uint32_t chn, qo_venc_stream *stream) QO_NOEXCEPT;

uint32_t qo_mpi_venc_request_idr_(uint32_t chn, uint32_t value) QO_NOEXCEPT;
uint32_t qo_mpi_venc_set_rc_param_(uint32_t chn, const qo_venc_rc_param *param) QO_NOEXCEPT;
uint32_t qo_mpi_venc_get_rc_param_(uint32_t chn, qo_venc_rc_param *param) QO_NOEXCEPT;
uint32_t qo_mpi_venc_set_jpeg_param_(uint32_t chn, const qo_venc_jpeg_param *param) QO_NOEXCEPT;
uint32_t qo_mpi_venc_get_jpeg_param_(uint32_t chn, qo_venc_jpeg_param *param) QO_NOEXCEPT;
uint32_t qo_mpi_venc_set_jpeg_huffman_param_(uint32_t chn,
                                             const qo_venc_jpeg_huffman_param *param) QO_NOEXCEPT;
uint32_t qo_mpi_venc_get_jpeg_huffman_param_(uint32_t chn,
                                             qo_venc_jpeg_huffman_param *param) QO_NOEXCEPT;
uint32_t qo_mpi_venc_set_jpeg_compact_param_(uint32_t chn, uint32_t table_type,
                                             uint32_t enable) QO_NOEXCEPT;
uint32_t qo_mpi_venc_set_mod_param_(const void *param) QO_NOEXCEPT;
uint32_t qo_mpi_venc_get_mod_param_(void *param) QO_NOEXCEPT;
uint32_t qo_mpi_venc_set_scene_mode_(uint32_t chn, uint32_t mode) QO_NOEXCEPT;
uint32_t qo_mpi_venc_get_scene_mode_(uint32_t chn, uint32_t *mode) QO_NOEXCEPT;
uint32_t qo_mpi_venc_set_chn_param_(uint32_t chn, const qo_venc_chn_param *param) QO_NOEXCEPT;
uint32_t qo_mpi_venc_get_chn_param_(uint32_t chn, qo_venc_chn_param *param) QO_NOEXCEPT;
uint32_t qo_mpi_venc_set_roi_attr_(uint32_t chn, const qo_venc_roi_attr *attr) QO_NOEXCEPT;
uint32_t qo_mpi_venc_get_roi_attr_(uint32_t chn, uint32_t index,
                                   qo_venc_roi_attr *attr) QO_NOEXCEPT;
uint32_t qo_mpi_venc_set_ref_param_(uint32_t chn, const qo_venc_ref_param *param) QO_NOEXCEPT;
uint32_t qo_mpi_venc_get_ref_param_(uint32_t chn, qo_venc_ref_param *param) QO_NOEXCEPT;
uint32_t qo_mpi_venc_set_h264_vui_(uint32_t chn, const qo_venc_h264_vui *vui) QO_NOEXCEPT;
uint32_t qo_mpi_venc_get_h264_vui_(uint32_t chn, qo_venc_h264_vui *vui) QO_NOEXCEPT;
uint32_t qo_mpi_venc_set_h265_vui_(uint32_t chn, const qo_venc_h265_vui *vui) QO_NOEXCEPT;
uint32_t qo_mpi_venc_get_h265_vui_(uint32_t chn, qo_venc_h265_vui *vui) QO_NOEXCEPT;
uint32_t qo_mpi_venc_set_cu_pred_(uint32_t chn, const qo_venc_cu_pred *param) QO_NOEXCEPT;
uint32_t qo_mpi_venc_get_cu_pred_(uint32_t chn, qo_venc_cu_pred *param) QO_NOEXCEPT;
uint32_t qo_mpi_venc_set_intra_refresh_(uint32_t chn,
                                        const qo_venc_intra_refresh *param) QO_NOEXCEPT;
uint32_t qo_mpi_venc_get_intra_refresh_(uint32_t chn, qo_venc_intra_refresh *param) QO_NOEXCEPT;
uint32_t qo_mpi_venc_set_search_window_(uint32_t chn,
                                        const qo_venc_search_window *param) QO_NOEXCEPT;
uint32_t qo_mpi_venc_get_search_window_(uint32_t chn, qo_venc_search_window *param) QO_NOEXCEPT;
uint32_t qo_mpi_venc_set_chn_attr_(uint32_t chn, const qo_venc_chn_attr *attr) QO_NOEXCEPT;
uint32_t qo_mpi_venc_get_chn_attr_(uint32_t chn, qo_venc_chn_attr *attr) QO_NOEXCEPT;
uint32_t qo_mpi_venc_set_slice_split_(uint32_t chn, const qo_venc_slice_split *param) QO_NOEXCEPT;
uint32_t qo_mpi_venc_get_slice_split_(uint32_t chn, qo_venc_slice_split *param) QO_NOEXCEPT;
uint32_t qo_mpi_venc_set_stream_copy_(uint32_t chn, const qo_venc_stream_copy *param) QO_NOEXCEPT;
uint32_t qo_mpi_venc_get_stream_copy_(uint32_t chn, qo_venc_stream_copy *param) QO_NOEXCEPT;

/* ---- channel table, checks and manager entries (global channel g) ------- */

/* Zeroes the table and creates its 512 mutexes once; 0 or 0xFFFFFFFF (a
 * mutex could not be created; the next call tries again). */
uint32_t mpi_venc_init(void) QO_NOEXCEPT;
/* Opens g's /dev/venc descriptor on first use. */
uint32_t mpi_venc_check_open(int32_t g) QO_NOEXCEPT;
/* Does nothing: descriptors stay open. */
uint32_t mpi_venc_check_close(uint32_t g) QO_NOEXCEPT;
/* Rewrites a driver answer in place into the VENC range and answers it (0
 * for a null pointer). */
uint32_t check_venc_return_value_and_update(uint32_t *result) QO_NOEXCEPT;

/* FREE -> RESERVED: 0, else 0xFFFFFFFF with the entry untouched. */
uint32_t qo_mpi_venc_check_chn_is_destory(uint32_t g) QO_NOEXCEPT;
/* 0 when created, else 0xA0088005. */
uint32_t qo_mpi_venc_check_chn_is_created(uint32_t g) QO_NOEXCEPT;
/* Writes the kernel id, then the state: 0, or 0xFFFFFFFF for g out of range. */
uint32_t qo_mpi_venc_set_chn_state_and_kernel_chn_id(uint32_t g, uint32_t state,
                                                     uint32_t kernel_chn_id) QO_NOEXCEPT;
/* Reserves the first free global channel of the calling thread's device. */
uint32_t qo_mpi_venc_get_user_unused_chn(uint32_t *g) QO_NOEXCEPT;
/* Creates the kernel channel of reserved entry g: kernel id g first, then
 * each id of the device while the driver answers that the id is taken. */
uint32_t qo_mpi_venc_create_unused_chn(uint32_t device, uint32_t g, uint32_t *kernel_chn_id,
                                       venc_create_chn_info *record) QO_NOEXCEPT;

/* PSNR in dB of an H.264 (96) or H.265 (265) stream; 99.9 otherwise. */
double cal_psnr(uint32_t payload_type, uint32_t psnr_num, uint32_t psnr_den) QO_NOEXCEPT;
/* Process address of a driver address inside one of g's stream buffers
 * (each matched over twice its size), or 0. */
uint64_t venc_phy2_virt(int32_t g, uint64_t addr) QO_NOEXCEPT;

QO_EXTERN_C_END

#endif /* QO_VENC_H */
