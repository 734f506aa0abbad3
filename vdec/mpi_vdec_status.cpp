// VDEC status, channel and protocol parameters, display mode, and the image
// information of a JPEG stream.
#include "osal/kalo_internal.h"
#include "osal/kalo_log.h"
#include "qo_vdec_jpeg.h"
#include "vdec/vdec_internal.h"

using namespace kalo::vdec;

namespace {

// Entry sequence around one request that carries the caller's record.
template <class T>
uint32_t forward(uint32_t chn, unsigned long req, T *record, UnexistTail tail = UnexistTail::Plain) noexcept {
    Call c;
    const uint32_t r = begin(chn, c, tail, record);
    return r != 0 ? r : request(c, req, const_cast<void *>(static_cast<const void *>(record)));
}

}  // namespace

KALO_EXPORT uint32_t qo_mpi_vdec_query_status(uint32_t chn, qo_vdec_chn_status *status) noexcept {
    Call c;
    uint32_t r = begin(chn, c, UnexistTail::Plain, status);
    if (r != 0) {
        return r;
    }
    r = request(c, VDEC_IOC_QUERY_STATUS, status);
    if (r == 0 && ctx_is_jpeg(c.g)) {
        // The driver counts only the frames it decoded itself.
        add_with_barrier(&status->decoded_frame_count, ctx_soft_decoded(c.g));
    }
    return r;
}

KALO_EXPORT uint32_t QoMpiVdecQueryStatus(uint32_t chn, qo_vdec_chn_status *status) noexcept {
    return qo_mpi_vdec_query_status(chn, status);
}

KALO_EXPORT uint32_t qo_mpi_vdec_set_chn_param(uint32_t chn, const qo_vdec_chn_param *param) noexcept {
    return forward(chn, VDEC_IOC_SET_CHN_PARAM, param);
}

KALO_EXPORT uint32_t QoMpiVdecSetChnParam(uint32_t chn, const qo_vdec_chn_param *param) noexcept {
    return qo_mpi_vdec_set_chn_param(chn, param);
}

KALO_EXPORT uint32_t qo_mpi_vdec_get_chn_param(uint32_t chn, qo_vdec_chn_param *param) noexcept {
    return forward(chn, VDEC_IOC_GET_CHN_PARAM, param, UnexistTail::Space);
}

KALO_EXPORT uint32_t QoMpiVdecGetChnParam(uint32_t chn, qo_vdec_chn_param *param) noexcept {
    return qo_mpi_vdec_get_chn_param(chn, param);
}

KALO_EXPORT uint32_t qo_mpi_vdec_set_protocol_param(uint32_t chn, const qo_vdec_protocol_param *param) noexcept {
    return forward(chn, VDEC_IOC_SET_PROTOCOL_PARAM, param);
}

KALO_EXPORT uint32_t QoMpiVdecSetProtocolParam(uint32_t chn, const qo_vdec_protocol_param *param) noexcept {
    return qo_mpi_vdec_set_protocol_param(chn, param);
}

KALO_EXPORT uint32_t qo_mpi_vdec_get_protocol_param(uint32_t chn, qo_vdec_protocol_param *param) noexcept {
    return forward(chn, VDEC_IOC_GET_PROTOCOL_PARAM, param);
}

KALO_EXPORT uint32_t QoMpiVdecGetProtocolParam(uint32_t chn, qo_vdec_protocol_param *param) noexcept {
    return qo_mpi_vdec_get_protocol_param(chn, param);
}

KALO_EXPORT uint32_t qo_mpi_vdec_set_display_mode(uint32_t chn, uint32_t mode) noexcept {
    return forward(chn, VDEC_IOC_SET_DISPLAY_MODE, &mode);
}

KALO_EXPORT uint32_t QoMpiVdecSetDisplayMode(uint32_t chn, uint32_t mode) noexcept {
    return qo_mpi_vdec_set_display_mode(chn, mode);
}

KALO_EXPORT uint32_t qo_mpi_vdec_get_display_mode(uint32_t chn, uint32_t *mode) noexcept {
    return forward(chn, VDEC_IOC_GET_DISPLAY_MODE, mode);
}

KALO_EXPORT uint32_t QoMpiVdecGetDisplayMode(uint32_t chn, uint32_t *mode) noexcept {
    return qo_mpi_vdec_get_display_mode(chn, mode);
}

KALO_EXPORT uint32_t qo_mpi_kalo_get_image_info(uint32_t type, const qo_vdec_stream *stream,
                                                qoIMG_INFO_S *img_info) noexcept {
    if (stream == nullptr || img_info == nullptr) {
        return null_ptr();
    }
    if (type != QO_PT_JPEG) {
        KALO_LOGE_T(KALO_TAG_SYS, " Unsupport enImgType:%u !\n", type);
        return QO_ERR_SYS_ILLEGAL_PARAM;
    }
    // The parser's own failures (-1, and the SYS code for an unsupported
    // image) all lie outside the VDEC range.
    return normalise(JpegdSoftParseStream(stream, img_info));
}

KALO_EXPORT uint32_t QoMpiKaloGetImageInfo(uint32_t type, const qo_vdec_stream *stream,
                                           qoIMG_INFO_S *img_info) noexcept {
    return qo_mpi_kalo_get_image_info(type, stream, img_info);
}
