// VDEC stream submission: the user-buffer check of zcl-mode JPEG channels,
// the EXIF orientation and output format of JPEG pictures, and the record
// queued with the driver.
#include <time.h>

#include "c_sec.h"
#include "orvel_hal.h"
#include "osal/kalo_internal.h"
#include "osal/kalo_log.h"
#include "qo_sys.h"
#include "qo_vdec_jpeg.h"
#include "vdec/vdec_internal.h"

using namespace kalo::vdec;

namespace {

uint64_t monotonic_us() noexcept {
    timespec ts{};
    (void)clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

// The stream of a zcl-mode JPEG channel must lie in device memory that the
// driver library knows. Only masked bits of the address are ever logged.
uint32_t check_user_buffer(const Call &c, const qo_vdec_stream &stream) noexcept {
    if (&halMemGetInfoEx == nullptr) {
        KALO_LOGW("halMemGetInfoEx is not exit.\n");
        return 0;
    }
    bool failed = false;
    uint32_t phys = 0;
    if (QO_MPI_SYS_GetPhyDeviceId(&phys) != 0) {
        KALO_LOGE("QO_MPI_SYS_GetPhyDeviceId ERROR.\n");
        failed = true;
    } else {
        const uint64_t first = stream.addr;
        const uint64_t last = stream.len == 0 ? first : first + stream.len - 1;
        bool absent = false;
        const int32_t ret = kalo_hal_mem_query(phys, first, last, &absent);
        if (ret != 0) {
            KALO_LOGE("addr:0x****%04x****%04x check failed ret 0x%x, please check: 1. use qo_mpi_kalo_malloc or "
                      "zclKaloMalloc to alloc kalo memory; 2. make sure mem actual size should be:%u\n",
                      static_cast<unsigned>((first >> 32) & 0xFFFFu), static_cast<unsigned>(first & 0xFFFFu),
                      static_cast<unsigned>(ret), stream.len);
            failed = true;
        }
    }
    if (!failed) {
        return 0;
    }
    const auto g = static_cast<int32_t>(c.g);
    KALO_LOGE("Error 0x%x: pid %d usr chn %d device %d chn %d, input buffer is invalid. len %u.\n",
              QO_ERR_VDEC_BAD_ADDR, tgid(), static_cast<int>(c.chn), trans_vdec_chan_id_to_device_id(g),
              trans_vdec_chan_id_to_device_chan_id(g), stream.len);
    return QO_ERR_VDEC_BAD_ADDR;
}

uint32_t copy_failed() noexcept {
    KALO_LOGE("memcpy_s err. \n");
    return QO_ERR_VDEC_INTERNAL;
}

uint32_t send_stream(uint32_t chn, const qo_vdec_stream *stream, qo_vdec_pic_info *pic_info,
                     int32_t milli_sec) noexcept {
    Call c;
    uint32_t r = begin(chn, c, UnexistTail::Plain, stream);
    if (r != 0) {
        return r;
    }
    vdec_send_stream_info rec{};
    rec.milli_sec = milli_sec;
    rec.tgid = qo_mpi_sys_get_tgid();
    rec.orientation = 1;
    const bool jpeg = ctx_is_jpeg(c.g);
    if (ctx_create_mode(c.g) == 1 && jpeg && stream->skip_buffer_check == 0) {
        r = check_user_buffer(c, *stream);
        if (r != 0) {
            return r;
        }
    }
    if (jpeg) {
        if (pic_info == nullptr) {
            return null_ptr();
        }
        const int parsed = JpegdGetUnknownImageFormat(stream, pic_info, &rec.orientation);
        if (parsed != 0) {
            return normalise(static_cast<uint32_t>(parsed));
        }
    }
    if (memcpy_s(&rec.stream, sizeof(rec.stream), stream, sizeof(*stream)) != 0) {
        return copy_failed();
    }
    if (pic_info == nullptr) {
        rec.no_pic_info = 1;  // pic_info stays the record's 48 zero bytes
    } else if (memcpy_s(&rec.pic_info, sizeof(rec.pic_info), pic_info, sizeof(*pic_info)) != 0) {
        return copy_failed();
    }
    rec.time_stamp = monotonic_us();
    return request(c, VDEC_IOC_SEND_STREAM, &rec);
}

}  // namespace

KALO_EXPORT uint32_t qo_mpi_vdec_send_stream(uint32_t chn, const qo_vdec_stream *stream, qo_vdec_pic_info *pic_info,
                                             int32_t milli_sec) noexcept {
    return send_stream(chn, stream, pic_info, milli_sec);
}

KALO_EXPORT uint32_t QoMpiVdecSendStream(uint32_t chn, const qo_vdec_stream *stream, qo_vdec_pic_info *pic_info,
                                         int32_t milli_sec) noexcept {
    return qo_mpi_vdec_send_stream(chn, stream, pic_info, milli_sec);
}
