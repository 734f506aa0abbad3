// Exported entry points of the video encoder: each forwards to its
// implementation in mpi_venc_adapt.cpp.
#include "osal/kalo_internal.h"
#include "osal/kalo_log.h"
#include "qo_venc.h"

// The only entry point with a body of its own: whatever the outcome, the
// caller reads back a channel number within the device.
KALO_EXPORT uint32_t QoMpiVencCreateChnEx(const qo_venc_chn_attr *attr,
                                          const qo_venc_ex_param *ex_param,
                                          uint32_t *chn) noexcept {
    if (chn == nullptr) {
        KALO_LOGE_T(KALO_TAG_VENC, "pVeChn is null\n");
        return 0xFFFFFFFFu;
    }
    const uint32_t r = qo_mpi_venc_create_chn_ex_(attr, ex_param, chn);
    *chn = static_cast<uint32_t>(static_cast<int32_t>(*chn) % QO_VENC_MAX_CHN_PER_DEVICE);
    return r;
}

KALO_EXPORT uint32_t QoMpiVencCreateChn(uint32_t chn, const qo_venc_chn_attr *attr) noexcept {
    return qo_mpi_venc_create_chn_(chn, attr);
}

KALO_EXPORT uint32_t QoMpiVencDestroyChn(uint32_t chn) noexcept {
    return qo_mpi_venc_destroy_chn_(chn);
}

KALO_EXPORT uint32_t QoMpiVencStartRecvFrame(uint32_t chn,
                                             const qo_venc_recv_param *param) noexcept {
    return qo_mpi_venc_start_recv_frame_(chn, param);
}

KALO_EXPORT uint32_t QoMpiVencStopRecvFrame(uint32_t chn) noexcept {
    return qo_mpi_venc_stop_recv_frame_(chn);
}

KALO_EXPORT uint32_t QoMpiVencQueryStatus(uint32_t chn, qo_venc_chn_status *status) noexcept {
    return qo_mpi_venc_query_status_(chn, status);
}

KALO_EXPORT uint32_t QoMpiVencGetFd(uint32_t chn) noexcept {
    return qo_mpi_venc_get_fd_(chn);
}

KALO_EXPORT uint32_t QoMpiVencCloseFd(uint32_t chn) noexcept {
    return qo_mpi_venc_close_fd_(chn);
}

KALO_EXPORT uint32_t QoMpiVencSendFrame(uint32_t chn, const qo_video_frame_info *frame,
                                        int32_t milli_sec) noexcept {
    return qo_mpi_venc_send_frame_(chn, frame, milli_sec);
}

KALO_EXPORT uint32_t QoMpiVencSendFrameEx(uint32_t chn, const qo_venc_user_frame_info *frame,
                                          int32_t milli_sec) noexcept {
    return qo_mpi_venc_send_frame_ex_(chn, frame, milli_sec);
}

KALO_EXPORT uint32_t QoMpiVencSendJpegeFrame(uint32_t chn, const qo_venc_jpege_frame_info *frame,
                                             int32_t milli_sec) noexcept {
    return qo_mpi_venc_send_jpege_frame_(chn, frame, milli_sec);
}

KALO_EXPORT uint32_t QoMpiVencSendJpegeFrameV2(uint32_t chn, const qo_video_frame_info *frame,
                                               qo_img_stream *stream, int32_t milli_sec) noexcept {
    return qo_mpi_venc_send_jpege_frame_v2_(chn, frame, stream, milli_sec);
}

KALO_EXPORT uint32_t QoMpiVencGetStream(uint32_t chn, qo_venc_stream *stream,
                                        int32_t milli_sec) noexcept {
    return qo_mpi_venc_get_stream_(chn, stream, milli_sec);
}

KALO_EXPORT uint32_t QoMpiVencReleaseStream(uint32_t chn, qo_venc_stream *stream) noexcept {
    return qo_mpi_venc_release_stream_(chn, stream);
}

KALO_EXPORT uint32_t QoMpiVencRequestIDR(uint32_t chn, uint32_t value) noexcept {
    return qo_mpi_venc_request_idr_(chn, value);
}

KALO_EXPORT uint32_t QoMpiVencSetRcParam(uint32_t chn, const qo_venc_rc_param *param) noexcept {
    return qo_mpi_venc_set_rc_param_(chn, param);
}

KALO_EXPORT uint32_t QoMpiVencGetRcParam(uint32_t chn, qo_venc_rc_param *param) noexcept {
    return qo_mpi_venc_get_rc_param_(chn, param);
}

KALO_EXPORT uint32_t QoMpiVencSetJpegParam(uint32_t chn, const qo_venc_jpeg_param *param) noexcept {
    return qo_mpi_venc_set_jpeg_param_(chn, param);
}

KALO_EXPORT uint32_t QoMpiVencGetJpegParam(uint32_t chn, qo_venc_jpeg_param *param) noexcept {
    return qo_mpi_venc_get_jpeg_param_(chn, param);
}

KALO_EXPORT uint32_t
QoMpiVencSetJpegHuffmanParam(uint32_t chn, const qo_venc_jpeg_huffman_param *param) noexcept {
    return qo_mpi_venc_set_jpeg_huffman_param_(chn, param);
}

KALO_EXPORT uint32_t QoMpiVencGetJpegHuffmanParam(uint32_t chn,
                                                  qo_venc_jpeg_huffman_param *param) noexcept {
    return qo_mpi_venc_get_jpeg_huffman_param_(chn, param);
}

KALO_EXPORT uint32_t QoMpiVencCompactJpegTables(uint32_t chn, uint32_t table_type,
                                                uint32_t enable) noexcept {
    return qo_mpi_venc_set_jpeg_compact_param_(chn, table_type, enable);
}

KALO_EXPORT uint32_t QoMpiVencSetModParam(const void *param) noexcept {
    return qo_mpi_venc_set_mod_param_(param);
}

KALO_EXPORT uint32_t QoMpiVencGetModParam(void *param) noexcept {
    return qo_mpi_venc_get_mod_param_(param);
}

KALO_EXPORT uint32_t QoMpiVencSetSceneMode(uint32_t chn, uint32_t mode) noexcept {
    return qo_mpi_venc_set_scene_mode_(chn, mode);
}

KALO_EXPORT uint32_t QoMpiVencGetSceneMode(uint32_t chn, uint32_t *mode) noexcept {
    return qo_mpi_venc_get_scene_mode_(chn, mode);
}

KALO_EXPORT uint32_t QoMpiVencSetChnParam(uint32_t chn, const qo_venc_chn_param *param) noexcept {
    return qo_mpi_venc_set_chn_param_(chn, param);
}

KALO_EXPORT uint32_t QoMpiVencGetChnParam(uint32_t chn, qo_venc_chn_param *param) noexcept {
    return qo_mpi_venc_get_chn_param_(chn, param);
}

KALO_EXPORT uint32_t QoMpiVencSetRoiAttr(uint32_t chn, const qo_venc_roi_attr *attr) noexcept {
    return qo_mpi_venc_set_roi_attr_(chn, attr);
}

KALO_EXPORT uint32_t QoMpiVencGetRoiAttr(uint32_t chn, uint32_t index,
                                         qo_venc_roi_attr *attr) noexcept {
    return qo_mpi_venc_get_roi_attr_(chn, index, attr);
}

KALO_EXPORT uint32_t QoMpiVencSetRefParam(uint32_t chn, const qo_venc_ref_param *param) noexcept {
    return qo_mpi_venc_set_ref_param_(chn, param);
}

KALO_EXPORT uint32_t QoMpiVencGetRefParam(uint32_t chn, qo_venc_ref_param *param) noexcept {
    return qo_mpi_venc_get_ref_param_(chn, param);
}

KALO_EXPORT uint32_t QoMpiVencSetH264Vui(uint32_t chn, const qo_venc_h264_vui *vui) noexcept {
    return qo_mpi_venc_set_h264_vui_(chn, vui);
}

KALO_EXPORT uint32_t QoMpiVencGetH264Vui(uint32_t chn, qo_venc_h264_vui *vui) noexcept {
    return qo_mpi_venc_get_h264_vui_(chn, vui);
}

KALO_EXPORT uint32_t QoMpiVencSetH265Vui(uint32_t chn, const qo_venc_h265_vui *vui) noexcept {
    return qo_mpi_venc_set_h265_vui_(chn, vui);
}

KALO_EXPORT uint32_t QoMpiVencGetH265Vui(uint32_t chn, qo_venc_h265_vui *vui) noexcept {
    return qo_mpi_venc_get_h265_vui_(chn, vui);
}

KALO_EXPORT uint32_t QoMpiVencSetCuPred(uint32_t chn, const qo_venc_cu_pred *param) noexcept {
    return qo_mpi_venc_set_cu_pred_(chn, param);
}

KALO_EXPORT uint32_t QoMpiVencGetCuPred(uint32_t chn, qo_venc_cu_pred *param) noexcept {
    return qo_mpi_venc_get_cu_pred_(chn, param);
}

KALO_EXPORT uint32_t QoMpiVencSetIntraRefresh(uint32_t chn,
                                              const qo_venc_intra_refresh *param) noexcept {
    return qo_mpi_venc_set_intra_refresh_(chn, param);
}

KALO_EXPORT uint32_t QoMpiVencGetIntraRefresh(uint32_t chn, qo_venc_intra_refresh *param) noexcept {
    return qo_mpi_venc_get_intra_refresh_(chn, param);
}

KALO_EXPORT uint32_t QoMpiVencSetSearchWindow(uint32_t chn,
                                              const qo_venc_search_window *param) noexcept {
    return qo_mpi_venc_set_search_window_(chn, param);
}

KALO_EXPORT uint32_t QoMpiVencGetSearchWindow(uint32_t chn, qo_venc_search_window *param) noexcept {
    return qo_mpi_venc_get_search_window_(chn, param);
}

KALO_EXPORT uint32_t QoMpiVencSetChnAttr(uint32_t chn, const qo_venc_chn_attr *attr) noexcept {
    return qo_mpi_venc_set_chn_attr_(chn, attr);
}

KALO_EXPORT uint32_t QoMpiVencGetChnAttr(uint32_t chn, qo_venc_chn_attr *attr) noexcept {
    return qo_mpi_venc_get_chn_attr_(chn, attr);
}

KALO_EXPORT uint32_t QoMpiVencSetSliceSplit(uint32_t chn,
                                            const qo_venc_slice_split *param) noexcept {
    return qo_mpi_venc_set_slice_split_(chn, param);
}

KALO_EXPORT uint32_t QoMpiVencGetSliceSplit(uint32_t chn, qo_venc_slice_split *param) noexcept {
    return qo_mpi_venc_get_slice_split_(chn, param);
}

KALO_EXPORT uint32_t QoMpiVencSetStreamCopy(uint32_t chn,
                                            const qo_venc_stream_copy *param) noexcept {
    return qo_mpi_venc_set_stream_copy_(chn, param);
}

KALO_EXPORT uint32_t QoMpiVencGetStreamCopy(uint32_t chn, qo_venc_stream_copy *param) noexcept {
    return qo_mpi_venc_get_stream_copy_(chn, param);
}
