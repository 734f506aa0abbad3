// Round-view stitching: the per-channel stitching table (converted once into
// a hardware warp table and an alpha table in device memory), the two-pass
// run with the caller's gain callback between the passes, and the release of
// a channel's round-view buffers.
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "c_sec.h"
#include "osal/kalo_internal.h"
#include "osal/kalo_log.h"
#include "qo_chn_mgr.h"
#include "qo_sys.h"
#include "qo_sys_mem.h"
#include "qo_vpc_roundview.h"
#include "qo_vpc_warp.h"
#include "vpc/vpc_chn_helpers.h"

namespace {

constexpr uint32_t kIllegal = QO_ERR_VPC_ILLEGAL_PARAM;
// The upper bound for both sides of input and output pictures. It also keeps the sizes computed
// below within 32 bits: at 4096 x 4096 the warp table takes 49152 * 4096 = 201326592 bytes and an
// intermediate picture 67108864.
constexpr uint32_t kMaxSize = 4096;
// The picture format given to both intermediate pictures, whose buffers and strides are laid out
// with 4 bytes per pixel.
constexpr uint32_t kMiddleFormat = 17;
// Passed to the gain callback as the count for its output and to the driver as gain_num, so both
// sides agree on how much of the gain buffer is in use.
constexpr uint32_t kGainNum = 4;

// Pointer subtraction turns a context back into its table index, so entry must point into
// g_chn_contex; the submit functions receive only the context and rely on this.
uint32_t index_of(const vpc_chn_context *entry) noexcept {
    return static_cast<uint32_t>(entry - g_chn_contex);
}
// Removes the device part of a table index. The release uses it for its log lines because it is
// handed the index and not the user's channel number.
int32_t user_chn_of(uint32_t index) noexcept {
    return static_cast<int32_t>(index % VPC_CHN_PER_DEVICE);
}
// Bytes in one row of the hardware warp table: 12 per output pixel, rounded up to a multiple of
// 128. A width of 10 needs 120 bytes and gets 128; a width of 11 needs 132 and gets 256; a width
// of 1000 needs 12000 and gets 12032. The set, the get and pass 1 must all use this one value, or
// rows after the first would be read at the wrong offset.
uint64_t row_stride(uint32_t out_width) noexcept {
    return (12ull * out_width + 127) / 128 * 128;
}

osal_mutex_t *roundview_mutex(uint32_t index) noexcept {
    return get_vpc_roundview_mutex(static_cast<int32_t>(index));
}

// Per table index, the pass-2 task that a run left in the driver and that no
// result wait has yet seen end, as kPendingBlend | task id; 0 for none. Pass 2
// reads the intermediate pictures, the alpha table and the gain after the run
// has returned, so the release must not free them before the driver is done.
constexpr uint64_t kPendingBlend = 1ull << 32;
// The mark in bit 32 lies above every 32-bit task id, so a pending task with id 0 is stored as
// 0x100000000 and stays distinct from the 0 that means none. Task 7 is stored as 0x100000007.
std::atomic<uint64_t> g_pending_blend[VPC_MAX_CHN_INDEX];

// Waits, without a time limit as the run's own wait for pass 1, for the
// pass 2 left pending on the index; the answer does not matter.
void wait_pending_blend(uint32_t index) noexcept {
    // The exchange takes the pending word and clears it in one step, so of two callers on the same
    // index only one goes on to wait for that task.
    const uint64_t pending = g_pending_blend[index].exchange(0, std::memory_order_acq_rel);
    if (pending == 0) {
        return;
    }
    vpc_get_result_record rec{};
    rec.milli_sec = -1;
    // The cast drops the mark in bit 32 and leaves the plain task id that the driver handed out.
    rec.task_id = static_cast<uint32_t>(pending);
    (void)vpc_ioctl(index, VPC_IOC_GET_PROCESS_RESULT, &rec);
}

// ---- set: checks -----------------------------------------------------------

bool in_range(uint32_t v, uint32_t lo) noexcept {
    // Both ends are inclusive, so 4096 itself is accepted. A value of 0 fails because the lower
    // limits passed in are 10 and 6.
    return v >= lo && v <= kMaxSize;
}

uint32_t check_sizes(const qo_roundview_stitching_para &p) noexcept {
    if (!in_range(p.out_width, 10)) {
        KALO_LOGE("out width %u should be in [%u, %u]", p.out_width, 10u, kMaxSize);
        return kIllegal;
    }
    if (!in_range(p.out_height, 6)) {
        KALO_LOGE("out height %u should be in [%u, %u]\n", p.out_height, 6u, kMaxSize);
        return kIllegal;
    }
    if (!in_range(p.in_width, 10)) {
        KALO_LOGE("input width %u should be in [%u, %u]", p.in_width, 10u, kMaxSize);
        return kIllegal;
    }
    if (!in_range(p.in_height, 6)) {
        KALO_LOGE("input height %u should be in [%u, %u]\n", p.in_height, 6u, kMaxSize);
        return kIllegal;
    }
    return 0;
}

// Checks the caller's table against the output size and expects check_sizes to have passed
// already. An ipm table is counted in entries, one per output pixel, while a lut table is counted
// in bytes; for a 10 x 6 output that is 60 entries against 828 bytes.
uint32_t check_table(const qo_roundview_stitching_para &p) noexcept {
    const uint64_t pixels = static_cast<uint64_t>(p.out_width) * p.out_height;
    if (p.stitch_table_type == QO_ROUNDVIEW_TABLE_IPM) {
        if (p.ipm_conf.ipm.ipm_table_address == 0) {
            return vpc_chn::null_arg("para->ipm_conf.ipm_table_address");
        }
        if (p.ipm_conf.ipm.ipm_table_len != pixels) {
            KALO_LOGE("ipm table len %u should be equal to dest width %u * dest height %u\n",
                      p.ipm_conf.ipm.ipm_table_len, p.out_width, p.out_height);
            return kIllegal;
        }
        return 0;
    }
    if (p.ipm_conf.lut.lut_table_address == 0) {
        return vpc_chn::null_arg("para->ipm_conf.lut_table_address");
    }
    // A lut table is the padded warp rows followed directly by one alpha byte per pixel, which
    // factors into (stride + width) * height. For 10 x 6 that is (128 + 10) * 6 = 828: 768 bytes
    // of warp table, then 60 of alpha. The length must match exactly, since fill_tables copies
    // both parts without looking at it again.
    const uint64_t need = (row_stride(p.out_width) + p.out_width) * p.out_height;
    if (p.ipm_conf.lut.lut_table_len != need) {
        KALO_LOGE(
            "lut table len %u should be equal to dest stride(width) %u * dest height %u,and "
            "plus alpha table size\n",
            p.ipm_conf.lut.lut_table_len, static_cast<uint32_t>(row_stride(p.out_width)),
            p.out_height);
        return kIllegal;
    }
    return 0;
}

uint32_t check_para(const qo_roundview_stitching_para &p) noexcept {
    // Later code tests only for the ipm type and treats anything else as lut, so other values have
    // to be refused here.
    if (p.stitch_table_type > QO_ROUNDVIEW_TABLE_LUT) {
        KALO_LOGE("stitch_table_type don't support,the input type is: %d",
                  static_cast<int32_t>(p.stitch_table_type));
        return kIllegal;
    }
    // The sizes come first because check_table derives the expected table length from them.
    uint32_t r = check_sizes(p);
    if (r != 0 || (r = check_table(p)) != 0) {
        return r;
    }
    if (p.gain_conf.hist_type > 1) {
        KALO_LOGE("hist type %u should be 0 or 1\n", p.gain_conf.hist_type);
        return kIllegal;
    }
    if (p.gain_conf.gain_type > 1) {
        KALO_LOGE("gain type %u should be 0 or 1\n", p.gain_conf.gain_type);
        return kIllegal;
    }
    // A callback is demanded only when the gain is on; with gain_type 0 the pointer may be null,
    // as pass 2 does not call it then.
    if (p.gain_conf.gain_type == 1 && p.gain_conf.calulate_gain_callback == nullptr) {
        return vpc_chn::null_arg("gain_conf->calulate_gain_callback");
    }
    return vpc_check_roundview_reserved(&p);
}

// ---- set: buffers ----------------------------------------------------------

// Host buffers of the gain; a field that is already set (left by a failed
// earlier set) is taken over.
uint32_t malloc_histogram_lut_mem(vpc_chn_context &ctx, bool *took_stat, bool *took_gain) noexcept {
    // The took flags are raised only for buffers allocated by this call. If the second allocation
    // fails, the first stays in the context and its flag tells malloc_stitch_mem to free it.
    if (ctx.statistical_info == 0) {
        void *p = osal_malloc_(QO_ROUNDVIEW_STATISTICS_SIZE, __func__);
        if (p == nullptr) {
            KALO_LOGE("Malloc histogram table failed!\n");
            return QO_ERR_VPC_NO_BUF;
        }
        ctx.statistical_info = reinterpret_cast<uint64_t>(p);
        *took_stat = true;
    }
    if (ctx.gain_info == 0) {
        void *p = osal_malloc_(QO_ROUNDVIEW_GAIN_SIZE, __func__);
        if (p == nullptr) {
            KALO_LOGE("Malloc LUT table failed!\n");
            return QO_ERR_VPC_NO_BUF;
        }
        ctx.gain_info = reinterpret_cast<uint64_t>(p);
        *took_gain = true;
    }
    return 0;
}

// Writes the field only on success. After a failure it keeps its old value, so the clean-up in
// malloc_stitch_mem can pass every field to device_free and have the unallocated ones skipped as
// 0.
bool device_alloc(uint64_t *field, uint64_t size) noexcept {
    void *p = nullptr;
    if (QoMpiKaloMalloc(0, &p, size) != 0 || p == nullptr) {
        return false;
    }
    *field = reinterpret_cast<uint64_t>(p);
    return true;
}

// Clearing the field after the free makes a second call on it do nothing, and lets the run and the
// get recognise a buffer that is gone by its 0 address.
void device_free(uint64_t *field) noexcept {
    if (*field != 0) {
        (void)QoMpiKaloFree(reinterpret_cast<void *>(*field));
        *field = 0;
    }
}

// The counterpart of device_free for the statistics and gain buffers, which come from osal_malloc_
// and must go back through osal_free_.
void host_free(uint64_t *field) noexcept {
    if (*field != 0) {
        osal_free_(reinterpret_cast<void *>(*field), "malloc_stitch_mem");
        *field = 0;
    }
}

// Every buffer of the stitching, in order; a failure frees what this call
// allocated and clears those fields.
uint32_t malloc_stitch_mem(vpc_chn_context &ctx, const qo_roundview_stitching_para &p) noexcept {
    bool took_stat = false, took_gain = false;
    // Computed in 64 bits so that the products cannot wrap before they reach the allocator. The
    // casts to 32 bits further down lose nothing, because check_sizes has limited both sides to
    // 4096.
    const uint64_t pixels = static_cast<uint64_t>(p.out_width) * p.out_height;
    const uint64_t table = row_stride(p.out_width) * p.out_height;
    uint32_t r = 0;
    // Without a gain neither host buffer is needed, and pass 1 then leaves the statistics address
    // at 0.
    if (p.gain_conf.gain_type == 1) {
        r = malloc_histogram_lut_mem(ctx, &took_stat, &took_gain);
    }
    if (r == 0) {
        // The chain stops at the first allocation that fails. The two intermediate pictures take 4
        // bytes per pixel and the alpha table takes one, the same sizes that middle_pictures and
        // the blend record later describe to the driver.
        if (!device_alloc(&ctx.warp_lut_tab, table)) {
            KALO_LOGE("Malloc warp lut table failed!\n");
            r = QO_ERR_VPC_NO_BUF;
        } else if (!device_alloc(&ctx.middle_pic[0].addr, 4 * pixels) ||
                   !device_alloc(&ctx.middle_pic[1].addr, 4 * pixels)) {
            KALO_LOGE("Malloc middle pic memory failed!\n");
            r = QO_ERR_VPC_NO_BUF;
        } else if (!device_alloc(&ctx.alpha_table, pixels)) {
            KALO_LOGE("Malloc alpha table failed!\n");
            r = QO_ERR_VPC_NO_BUF;
        }
    }
    if (r == 0) {
        // The sizes are recorded only once all buffers exist. They are later the copy lengths in
        // fill_tables and get_tables.
        ctx.warp_lut_size = static_cast<uint32_t>(table);
        ctx.alpha_size = static_cast<uint32_t>(pixels);
        return 0;
    }
    // Freed in the reverse order of allocation. The fields were 0 when the set began, as
    // set_locked lets only a channel without a finished set get here and a failed set clears them
    // again, so nothing from another set is freed.
    device_free(&ctx.alpha_table);
    device_free(&ctx.middle_pic[1].addr);
    device_free(&ctx.middle_pic[0].addr);
    device_free(&ctx.warp_lut_tab);
    // Host buffers taken over from an earlier set are left in place; only what this call allocated
    // is undone.
    if (took_gain) {
        host_free(&ctx.gain_info);
    }
    if (took_stat) {
        host_free(&ctx.statistical_info);
    }
    return r;
}

// ---- set: tables -----------------------------------------------------------

bool near(float w, double v) noexcept {
    // Compares in double with a tolerance of about 2.2e-16. Floats next to 1.0 are some 6e-8
    // apart, so only exactly 1.0f counts as near 1.0, while around 0 tiny nonzero weights also
    // count as zero.
    return std::fabs(static_cast<double>(w) - v) < DBL_EPSILON;
}

// Turns the weight of the first picture into one alpha byte in steps of 1/256, rounded to the
// nearest step. A weight of 0.5 gives 128 and 0.25 gives 64.
uint8_t alpha_of(float weight1) noexcept {
    if (near(weight1, 0.0)) {
        return 0;
    }
    const auto v = static_cast<uint32_t>(static_cast<double>(weight1 * 256.0f) + 0.5);
    // A weight of 1.0 reaches 256, which does not fit a byte, so it is held at 255. Reading it
    // back in decode_entry therefore gives 255/256 = 0.99609375 and not 1.0.
    return v >= 256 ? 255 : static_cast<uint8_t>(v);
}

// NaN fails these tests like an out-of-range value.
uint32_t check_entry(const qo_roundview_ipm_entry &e) noexcept {
    // The tests run in order and stop at the first failure, so one log line names the first bad
    // field. Only the lower bound of the coordinates is tested here; split_point tests the upper
    // one against the input size.
    if (e.pic1_index > 3) {
        KALO_LOGE("pic 1 index %u should be in [0, 3]\n", e.pic1_index);
    } else if (e.pic2_index > 3) {
        KALO_LOGE("pic 2 index %u should be in [0, 3]\n", e.pic2_index);
    } else if (!(e.weight1 >= 0.0f && e.weight1 <= 1.0f)) {
        KALO_LOGE("weight1 %f should be in [0, 1]\n", static_cast<double>(e.weight1));
    } else if (!(e.weight2 >= 0.0f && e.weight2 <= 1.0f)) {
        KALO_LOGE("weight2 %f should be in [0, 1]\n", static_cast<double>(e.weight2));
    } else if (!(e.pic1_x >= 0.0f && e.pic1_y >= 0.0f)) {
        KALO_LOGE("pic1 coordinates(%f, %f) cannot be less than (0, 0)\n",
                  static_cast<double>(e.pic1_x), static_cast<double>(e.pic1_y));
    } else if (!(e.pic2_x >= 0.0f && e.pic2_y >= 0.0f)) {
        KALO_LOGE("pic2 coordinates(%f, %f) cannot be less than (0, 0)\n",
                  static_cast<double>(e.pic2_x), static_cast<double>(e.pic2_y));
    } else {
        return 0;
    }
    return kIllegal;
}

// One camera position split into whole pixels (x, y) and fractions in 1/256 of a pixel (fx, fy),
// the form that the warp table stores.
struct Split {
    uint32_t x, fx, y, fy;
};

bool split_point(uint32_t which, float x, float y, uint32_t r, uint32_t c,
                 const qo_roundview_stitching_para &p, Split *out) noexcept {
    vpc_float_to_q8(x, y, &out->x, &out->fx, &out->y, &out->fy);
    // The limit is tested on the whole-pixel part after the split. With an input width of 1920, an
    // x of 1919 is the last one accepted. Since in_width and in_height are at most 4096, an
    // accepted position also fits the 16-bit fields of vpc_lut_fill_info and the 14-bit fields of
    // the table.
    if (out->x < p.in_width && out->y < p.in_height) {
        return true;
    }
    KALO_LOGE(
        "row %u col %u pic%u position (%f , %f) (%u, %u) cannot be larger than input "
        "resolution (%u x %u)",
        r, c, which, static_cast<double>(x), static_cast<double>(y), out->x, out->y, p.in_width,
        p.in_height);
    return false;
}

// Converts the caller's entries, one per output pixel and row after row, into the warp table and
// the alpha table. It stops at the first bad entry and leaves the tables half written, which is
// acceptable only because fill_tables then releases them.
uint32_t fill_from_ipm(vpc_chn_context &ctx, const qo_roundview_stitching_para &p) noexcept {
    const auto *table =
        reinterpret_cast<const qo_roundview_ipm_entry *>(p.ipm_conf.ipm.ipm_table_address);
    auto *lut = reinterpret_cast<uint8_t *>(ctx.warp_lut_tab);
    auto *alpha = reinterpret_cast<uint8_t *>(ctx.alpha_table);
    const uint64_t stride = row_stride(p.out_width);
    for (uint32_t r = 0; r < p.out_height; ++r) {
        // The cursor is set anew at every row because rows are padded up to the stride. Within a
        // row the loop does not move it, so vpc_fill_hardware_lut has to advance it by the 12
        // bytes that get_tables later assumes per entry.
        uint8_t *cursor = lut + r * stride;
        for (uint32_t c = 0; c < p.out_width; ++c) {
            const uint64_t i = static_cast<uint64_t>(r) * p.out_width + c;
            const qo_roundview_ipm_entry &e = table[i];
            if (check_entry(e) != 0) {
                KALO_LOGE("check row %u col %u para failed\n", r, c);
                return kIllegal;
            }
            Split a{}, b{};
            // Both positions must lie inside the input picture even when one camera has weight 0
            // and will be marked invalid.
            if (!split_point(1, e.pic1_x, e.pic1_y, r, c, p, &a) ||
                !split_point(2, e.pic2_x, e.pic2_y, r, c, p, &b)) {
                return kIllegal;
            }
            // Both cameras count unless the weights say otherwise: 0 and 0 turns both off, 0 and 1
            // leaves only the second, 1 and 0 only the first. Any other pair, such as 0.3 and 0.7
            // or 1 and 1, keeps both valid.
            uint8_t valid_a = 1, valid_b = 1;
            if (near(e.weight1, 0.0) && near(e.weight2, 0.0)) {
                valid_a = valid_b = 0;
            } else if (near(e.weight1, 0.0) && near(e.weight2, 1.0)) {
                valid_a = 0;
            } else if (near(e.weight1, 1.0) && near(e.weight2, 0.0)) {
                valid_b = 0;
            }
            const vpc_lut_fill_info info{static_cast<uint16_t>(a.x),
                                         static_cast<uint16_t>(a.y),
                                         static_cast<uint8_t>(a.fx),
                                         static_cast<uint8_t>(a.fy),
                                         static_cast<uint16_t>(b.x),
                                         static_cast<uint16_t>(b.y),
                                         static_cast<uint8_t>(b.fx),
                                         static_cast<uint8_t>(b.fy),
                                         valid_a,
                                         valid_b,
                                         static_cast<uint8_t>(e.pic1_index),
                                         static_cast<uint8_t>(e.pic2_index)};
            vpc_fill_hardware_lut(&info, &cursor);
            // The alpha table has no row padding, so it is indexed by the plain pixel number i and
            // not by the stride. Only weight1 is stored.
            alpha[i] = alpha_of(e.weight1);
        }
    }
    return 0;
}

// A failure releases the channel's round-view resources first, then logs
// the failure's final line.
uint32_t fill_tables(vpc_chn_context &ctx, const qo_roundview_stitching_para &p, uint32_t index,
                     uint32_t chn) noexcept {
    const uint32_t dev = vpc_device_of(index);
    const auto user = static_cast<int32_t>(chn);
    // The release goes by ctx.gain_type, which this set has not written yet. On a channel where it
    // is still 0, the host statistics and gain buffers therefore stay in the context, and the next
    // set takes them over in malloc_histogram_lut_mem.
    const auto release = [chn] { (void)qo_mpi_release_roundview_stitching_resource(chn); };
    if (p.stitch_table_type == QO_ROUNDVIEW_TABLE_IPM) {
        const uint32_t r = fill_from_ipm(ctx, p);
        if (r != 0) {
            release();
            KALO_LOGE("Error 0x%x: device id %u, user chn id %d check table para failed\n", r, dev,
                      user);
        }
        return r;
    }
    const auto *src = reinterpret_cast<const uint8_t *>(p.ipm_conf.lut.lut_table_address);
    // A lut table is already in hardware form and is copied as it is, without the per-entry checks
    // of the ipm path. check_table has matched its length to exactly these two sizes, so both
    // copies stay within the caller's buffer.
    int ret = memcpy_s(reinterpret_cast<void *>(ctx.warp_lut_tab), ctx.warp_lut_size, src,
                       ctx.warp_lut_size);
    if (ret != 0) {
        release();
        KALO_LOGE("Error 0x%x: device id %u user chn id %d memcpy lut table fail. Ret = %d",
                  QO_ERR_VPC_BAD_ADDR, dev, user, ret);
        return QO_ERR_VPC_BAD_ADDR;
    }
    // The alpha bytes start straight after the last padded warp row, at offset warp_lut_size; for
    // a 10 x 6 output that is byte 768.
    ret = memcpy_s(reinterpret_cast<void *>(ctx.alpha_table), ctx.alpha_size,
                   src + ctx.warp_lut_size, ctx.alpha_size);
    if (ret != 0) {
        release();
        KALO_LOGE("Error 0x%x: device id %u user chn id %d memcpy alpha_info table fail. Ret = %d",
                  QO_ERR_VPC_BAD_ADDR, dev, user, ret);
        return QO_ERR_VPC_BAD_ADDR;
    }
    return 0;
}

// The rest of the set once the arguments are checked, under the channel's
// round-view lock.
uint32_t set_locked(vpc_chn_context &ctx, const qo_roundview_stitching_para &p, uint32_t index,
                    uint32_t chn) noexcept {
    const uint32_t dev = vpc_device_of(index);
    const auto user = static_cast<int32_t>(chn);
    // A destroy may have freed the channel since the created check before
    // the lock: tables set now would stay on a free entry.
    uint32_t r = vpc_chn::check_created(index, chn);
    if (r != 0) {
        return r;
    }
    // A second set would overwrite the addresses of buffers in use, so it is refused before
    // anything is allocated.
    if (ctx.roundview_set != 0) {
        KALO_LOGE(
            "Error 0x%x: device id %u, user chn id %d qo_mpi_vpc_set_round_view_stitch_param "
            "can be invoked only once",
            QO_ERR_VPC_NOT_PERM, dev, user);
        return QO_ERR_VPC_NOT_PERM;
    }
    r = malloc_stitch_mem(ctx, p);
    if (r != 0) {
        KALO_LOGE("Error 0x%x: device id %u, user chn id %d malloc stitch memory failed\n", r, dev,
                  user);
        return r;
    }
    // By this point fill_tables has already released the buffers, and roundview_set is still 0, so
    // the caller may correct the table and set again.
    if ((r = fill_tables(ctx, p, index, chn)) != 0) {
        return r;
    }
    // The parameters go into the context only after the tables are complete, so a failed set
    // leaves these fields as they were.
    ctx.in_width = p.in_width;
    ctx.in_height = p.in_height;
    ctx.out_width = p.out_width;
    ctx.out_height = p.out_height;
    // At most 4096 * 4096 = 16777216, so the 32-bit product cannot wrap. The get compares it with
    // the length of the caller's ipm table.
    ctx.out_pixels = p.out_width * p.out_height;
    ctx.hist_type = p.gain_conf.hist_type;
    ctx.gain_type = p.gain_conf.gain_type;
    ctx.user_data = p.gain_conf.user_data;
    ctx.calulate_gain_callback = reinterpret_cast<uint64_t>(p.gain_conf.calulate_gain_callback);
    // Written last: it marks the channel as fully set, which blocks another set and lets the get
    // go on to the tables.
    ctx.roundview_set = 1;
    return 0;
}

// ---- get ---------------------------------------------------------------------

float q8_value(uint32_t integer, uint32_t fraction) noexcept {
    // Joins whole pixels and 1/256 steps back into a coordinate: 12 and 128 give 12.5. A set
    // followed by a get therefore returns positions in steps of 1/256.
    return static_cast<float>(static_cast<double>(integer) + static_cast<double>(fraction) / 256.0);
}

// Unpacks one 12-byte warp entry, read as three 32-bit words. The fields are packed without regard
// to word borders, so pic1_y and pic2_x are each put together from two words. The two top bits of
// the last word are not read, as the caller's entry has no field for them.
void decode_entry(const uint8_t *p, uint8_t alpha, qo_roundview_ipm_entry *e) noexcept {
    uint32_t w[3];
    std::memcpy(w, p, sizeof(w));
    e->pic1_index = (w[2] >> 24) & 7;
    e->pic2_index = (w[2] >> 27) & 7;
    e->pic1_x = q8_value((w[0] >> 8) & 0x3FFF, w[0] & 0xFF);
    // The low two bits of y sit at the top of word 0 and the other twelve at the bottom of word 1.
    // A y of 5 is stored as 1 and 1, and comes back as 1 * 4 + 1.
    e->pic1_y = q8_value((w[1] & 0xFFF) * 4 + (w[0] >> 30), (w[0] >> 22) & 0xFF);
    // Here word 1 holds the low twelve bits and word 2 the high two, hence the factor 4096: high
    // bits of 1 and low bits of 4 give 4100.
    e->pic2_x = q8_value((w[2] & 3) * 4096 + (w[1] >> 20), (w[1] >> 12) & 0xFF);
    e->pic2_y = q8_value((w[2] >> 10) & 0x3FFF, (w[2] >> 2) & 0xFF);
    e->weight1 = static_cast<float>(alpha) / 256.0f;
    // Only weight1 was stored, so weight2 is rebuilt as its complement. An alpha of 64 gives 0.25
    // and 0.75, and a pixel set with weights 0 and 0 comes back as 0 and 1.
    e->weight2 = 1.0f - static_cast<float>(alpha) / 256.0f;
}

// The context holds both tables in hardware form whichever type was set, so the caller may ask for
// either type here. The ipm form is decoded entry by entry; the lut form is two plain copies in
// the same layout that the set accepts.
uint32_t get_tables(const vpc_chn_context &ctx, qo_roundview_stitching_para *p, uint32_t dev,
                    int32_t user) noexcept {
    if (p->stitch_table_type == QO_ROUNDVIEW_TABLE_IPM) {
        // The buffers can be gone although the channel was once set, since the release clears the
        // addresses and leaves roundview_set as it is.
        if (ctx.warp_lut_tab == 0 || ctx.alpha_table == 0) {
            if (ctx.warp_lut_tab == 0) {
                KALO_LOGE("internal warp table is null. Please call set before get\n");
            } else {
                KALO_LOGE("internal alpha table is null. Please call set before get\n");
            }
            KALO_LOGE("Error 0x%x: device id %u, user chn id %d revert transfer table failed\n",
                      QO_ERR_VPC_NULL_PTR, dev, user);
            return QO_ERR_VPC_NULL_PTR;
        }
        auto *out = reinterpret_cast<qo_roundview_ipm_entry *>(p->ipm_conf.ipm.ipm_table_address);
        const auto *lut = reinterpret_cast<const uint8_t *>(ctx.warp_lut_tab);
        const auto *alpha = reinterpret_cast<const uint8_t *>(ctx.alpha_table);
        const uint64_t stride = row_stride(ctx.out_width);
        for (uint32_t r = 0; r < ctx.out_height; ++r) {
            for (uint32_t c = 0; c < ctx.out_width; ++c) {
                const uint64_t i = static_cast<uint64_t>(r) * ctx.out_width + c;
                // The warp table is walked with the padded stride and 12 bytes per column, the
                // alpha table and the output with the unpadded pixel number. With a width of 11,
                // pixel (1, 2) is at warp byte 256 + 24 = 280 but at alpha byte 13.
                decode_entry(lut + r * stride + 12ull * c, alpha[i], &out[i]);
            }
        }
        return 0;
    }
    auto *dst = reinterpret_cast<uint8_t *>(p->ipm_conf.lut.lut_table_address);
    int ret = memcpy_s(dst, ctx.warp_lut_size, reinterpret_cast<const void *>(ctx.warp_lut_tab),
                       ctx.warp_lut_size);
    if (ret != 0) {
        KALO_LOGE("Error 0x%x: device id %u user chn id %d memcpy lut table fail. Ret = %d",
                  QO_ERR_VPC_BAD_ADDR, dev, user, ret);
        return QO_ERR_VPC_BAD_ADDR;
    }
    ret = memcpy_s(dst + ctx.warp_lut_size, ctx.alpha_size,
                   reinterpret_cast<const void *>(ctx.alpha_table), ctx.alpha_size);
    if (ret != 0) {
        KALO_LOGE("Error 0x%x: device id %u user chn id %d memcpy lut alpha fail. Ret = %d",
                  QO_ERR_VPC_BAD_ADDR, dev, user, ret);
        return QO_ERR_VPC_BAD_ADDR;
    }
    return 0;
}

// The record serves as both input and output: the caller fills in the output size, the table type,
// address and length, and everything is compared with the stored set before a table is written.
// The gain callback and its user data are not handed back.
uint32_t get_locked(const vpc_chn_context &ctx, qo_roundview_stitching_para *p, uint32_t dev,
                    int32_t user) noexcept {
    if (p->out_width != ctx.out_width || p->out_height != ctx.out_height) {
        KALO_LOGE(
            "Error 0x%x: device id %u, user chn id %d dest width %u and height %u should be "
            "equal to %u * %u\n",
            kIllegal, dev, user, p->out_width, p->out_height, ctx.out_width, ctx.out_height);
        return kIllegal;
    }
    if (p->stitch_table_type == QO_ROUNDVIEW_TABLE_IPM) {
        if (p->ipm_conf.ipm.ipm_table_address == 0) {
            KALO_LOGE("Error 0x%x: device id %u, user chn id %d input ipm_table_address is null\n",
                      QO_ERR_VPC_NULL_PTR, dev, user);
            return QO_ERR_VPC_NULL_PTR;
        }
        if (p->ipm_conf.ipm.ipm_table_len != ctx.out_pixels) {
            KALO_LOGE(
                "Error 0x%x: device id %u, user chn id %d ipm_table_len %u should be equal to "
                "%u\n",
                kIllegal, dev, user, p->ipm_conf.ipm.ipm_table_len, ctx.out_pixels);
            return kIllegal;
        }
    } else {
        if (p->ipm_conf.lut.lut_table_address == 0) {
            KALO_LOGE("Error 0x%x: device id %u, user chn id %d input lut_table_address is null\n",
                      QO_ERR_VPC_NULL_PTR, dev, user);
            return QO_ERR_VPC_NULL_PTR;
        }
        // Summed in 64 bits from the sizes noted at set time, which gives the same number that
        // check_table demanded of a lut table.
        const uint64_t need = static_cast<uint64_t>(ctx.warp_lut_size) + ctx.alpha_size;
        if (p->ipm_conf.lut.lut_table_len != need) {
            KALO_LOGE(
                "Error 0x%x: device id %u, user chn id %d lut_table_len %u should be equal to "
                "%u\n",
                kIllegal, dev, user, p->ipm_conf.lut.lut_table_len, static_cast<uint32_t>(need));
            return kIllegal;
        }
    }
    // Filled in before the tables are copied, so these fields may have changed in the caller's
    // record even when the call ends in an error.
    p->gain_conf.hist_type = ctx.hist_type;
    p->gain_conf.gain_type = ctx.gain_type;
    p->in_width = ctx.in_width;
    p->in_height = ctx.in_height;
    if (ctx.roundview_set != 1) {
        KALO_LOGE(
            "Error 0x%x: device id %u, user chn id %d qo_mpi_vpc_get_round_view_stitch_param "
            "must set first",
            QO_ERR_VPC_NOT_PERM, dev, user);
        return QO_ERR_VPC_NOT_PERM;
    }
    return get_tables(ctx, p, dev, user);
}

// ---- run -------------------------------------------------------------------

bool is_420sp(uint32_t f) noexcept {
    return f == 1 || f == 2;
}
// The output may be more than the cameras can be: next to the two 420sp formats it accepts 12 and
// 13, the rgb/bgr888 pair in the log text of vpc_check_stitch_param.
bool is_stitch_output(uint32_t f) noexcept {
    return is_420sp(f) || f == 12 || f == 13;
}

// The engine reads in_width x in_height pixels of each camera and writes
// out_width x out_height pixels into the output, row by row at the strides
// given, so smaller pictures and strides that do not hold a row are refused.
uint32_t check_pictures(const qo_roundview_stitching_pic_param &pp,
                        const vpc_chn_context &ctx) noexcept {
    // The run insists on exactly four cameras, because a table entry may name any picture index
    // from 0 to 3.
    if (pp.input_pic_num != QO_ROUNDVIEW_INPUT_NUM) {
        KALO_LOGE("input pic num %u should be 4\n", pp.input_pic_num);
        return kIllegal;
    }
    for (uint32_t i = 0; i < QO_ROUNDVIEW_INPUT_NUM; ++i) {
        const qo_pic_info &s = pp.source_pic[i];
        if (!is_420sp(s.picture_format)) {
            KALO_LOGE("input pic %u format num %u should be [1, 2]\n", i, s.picture_format);
            return kIllegal;
        }
        if (s.picture_width > kMaxSize) {
            KALO_LOGE("input pic %u width %u cannot be larger than %u\n", i, s.picture_width,
                      kMaxSize);
            return kIllegal;
        }
        if (s.picture_height > kMaxSize) {
            KALO_LOGE("input pic %u height %u cannot be larger than %u\n", i, s.picture_height,
                      kMaxSize);
            return kIllegal;
        }
        // A larger camera picture is accepted, but a smaller one is not: the table's positions
        // were checked against in_width x in_height and could point outside it.
        if (s.picture_width < ctx.in_width || s.picture_height < ctx.in_height) {
            KALO_LOGE("input pic %u size %u x %u is smaller than table input size %u x %u\n", i,
                      s.picture_width, s.picture_height, ctx.in_width, ctx.in_height);
            return kIllegal;
        }
        const uint32_t r = vpc_check_pic_stride(&s);
        if (r != 0) {
            return r;
        }
    }
    const qo_pic_info &d = *pp.dest_pic;
    if (!is_stitch_output(d.picture_format)) {
        KALO_LOGE("output pic format num %u should be [1,2] or [12, 13]\n", d.picture_format);
        return kIllegal;
    }
    if (d.picture_width > kMaxSize) {
        KALO_LOGE("output pic width %u cannot be larger than %u\n", d.picture_width, kMaxSize);
        return kIllegal;
    }
    if (d.picture_height > kMaxSize) {
        KALO_LOGE("output pic height %u cannot be larger than %u\n", d.picture_height, kMaxSize);
        return kIllegal;
    }
    if (d.picture_width < ctx.out_width || d.picture_height < ctx.out_height) {
        KALO_LOGE("output pic %u x %u is smaller than the stitched size %u x %u\n", d.picture_width,
                  d.picture_height, ctx.out_width, ctx.out_height);
        return kIllegal;
    }
    // The output also goes through the general size check for its format, which the cameras meet
    // later in vpc_check_stitch_param. Whichever check fails first supplies the error code.
    const uint32_t r =
        vpc_check_pic_width_height(d.picture_width, d.picture_height, d.picture_format);
    return r != 0 ? r : vpc_check_pic_stride(&d);
}

// Describes the two intermediate buffers from the context. Pass 1 writes through this description
// and pass 2 reads through it, so building it in one place keeps size, stride and format equal in
// both. For a 1920 x 1080 output the stride is 7680 and the buffer 8294400 bytes.
void middle_pictures(const vpc_chn_context &ctx, qo_pic_info out[2]) noexcept {
    for (int i = 0; i < 2; ++i) {
        out[i] = qo_pic_info{};
        out[i].picture_address = ctx.middle_pic[i].addr;
        out[i].picture_buf_size = 4 * ctx.out_width * ctx.out_height;
        out[i].picture_width = ctx.out_width;
        out[i].picture_height = ctx.out_height;
        out[i].picture_width_stride = 4 * ctx.out_width;
        out[i].picture_height_stride = ctx.out_height;
        out[i].picture_format = kMiddleFormat;
    }
}

// The common end of both passes: the finished record is checked once more as a whole and is
// submitted only if that check passes.
uint32_t send_pass(vpc_chn_context *entry, uint64_t request, vpc_stitch_cmd *cmd) noexcept {
    const uint32_t r = vpc_check_stitch_param(cmd);
    if (r != 0) {
        KALO_LOGE("check warp histogram param failed");
        return r;
    }
    return vpc_chn::submit(index_of(entry), request, cmd);
}

// Runs pass 1, waits for it, and then submits pass 2 without waiting for that one. The caller must
// hold the round-view lock, as the set and the get touch the same context fields.
uint32_t run_locked(vpc_chn_context &ctx, const qo_roundview_stitching_pic_param &pp,
                    uint32_t index, uint32_t chn, uint32_t *task_id, int32_t milli_sec) noexcept {
    const uint32_t dev = vpc_device_of(index);
    const auto user = static_cast<int32_t>(chn);
    // Catches a channel that was never set as well as one whose tables have been released; both
    // show up as a 0 address.
    if (ctx.warp_lut_tab == 0 || ctx.alpha_table == 0) {
        if (ctx.warp_lut_tab == 0) {
            KALO_LOGE(
                "Error 0x%x: device id %u, user chn id %d internal warp table is null. "
                "Please call qo_mpi_vpc_set_roundview_stitching_param",
                QO_ERR_VPC_NULL_PTR, dev, user);
        } else {
            KALO_LOGE(
                "Error 0x%x: device id %u, user chn id %d internal alpha table is null. "
                "Please call qo_mpi_vpc_set_roundview_stitching_param",
                QO_ERR_VPC_NULL_PTR, dev, user);
        }
        return QO_ERR_VPC_NULL_PTR;
    }
    uint32_t r = check_pictures(pp, ctx);
    if (r != 0) {
        KALO_LOGE("Error 0x%x: device id %u, user chn id %d check roundview picture failed.\n", r,
                  dev, user);
        return r;
    }
    // This call also refuses a null task_id, which is what makes the reads of *task_id further
    // down possible.
    r = vpc_submit_warp_hist(&ctx, pp.input_pic_num, pp.source_pic, task_id, milli_sec);
    if (r != 0) {
        KALO_LOGE("Error 0x%x: device id %u, user chn id %d do warp histogram failed\n", r, dev,
                  user);
        return r;
    }
    // Pass 1 must be finished before going on: the gain callback reads its statistics on the host,
    // and pass 2 reads the pictures it wrote. The wait has no limit (-1) whatever milli_sec the
    // caller passed.
    r = QoMpiVpcGetProcessResult(chn, *task_id, -1);
    if (r != 0) {
        KALO_LOGE("Error 0x%x: device id %u, user chn id %d stitching get middle result failed.\n",
                  r, dev, user);
        return r;
    }
    // The same task_id is used again, so the id of pass 1 is overwritten and the caller ends up
    // with the id of pass 2 to wait on.
    r = vpc_submit_stitch_with_gain(&ctx, pp.dest_pic, task_id, milli_sec);
    if (r != 0) {
        KALO_LOGE("Error 0x%x: device id %u, user chn id %d call blending failed.\n", r, dev, user);
        return r;
    }
    // Recorded only after a successful submit. The release waits on this entry before it frees the
    // buffers that pass 2 still reads.
    g_pending_blend[index].store(kPendingBlend | *task_id, std::memory_order_release);
    return 0;
}

}  // namespace

// When not null, called by the set with the table index after the argument checks and before the
// lock is taken. If the channel is destroyed in that gap, the second created check in set_locked
// notices it.
std::atomic<void (*)(uint32_t index)> vpc_roundview_set_gap_hook{nullptr};

// To be called when a result wait has seen a task end. If that task is the pass 2 pending on the
// index, the entry is cleared and a later release need not wait for it.
void vpc_roundview_task_ended(uint32_t index, uint32_t task_id) noexcept {
    uint64_t expected = kPendingBlend | task_id;
    std::atomic<uint64_t> &word = g_pending_blend[index];
    // Most waits are for other tasks: a plain read keeps them off the line.
    if (word.load(std::memory_order_relaxed) == expected) {
        (void)word.compare_exchange_strong(expected, 0, std::memory_order_acq_rel);
    }
}

// ---- set and get -------------------------------------------------------------

KALO_EXPORT uint32_t
vpc_check_roundview_reserved(const qo_roundview_stitching_para *para) noexcept {
    // All seven reserved words must be 0, and the first that is not is logged and refused. The set
    // and the get share this rule.
    for (uint32_t i = 0; i < 7; ++i) {
        if (para->reserved[i] != 0) {
            KALO_LOGE("roundview_stitching_para reserved[%u] %u should be 0\n", i,
                      para->reserved[i]);
            return kIllegal;
        }
    }
    return 0;
}

// Translates the channel, checks the arguments without the lock, and does the rest under it.
// Nothing in the context changes until set_locked, so an argument error leaves the channel as it
// was.
KALO_EXPORT uint32_t qo_mpi_vpc_set_round_view_stitch_param(
    uint32_t chn, const qo_roundview_stitching_para *para) noexcept {
    const uint64_t t0 = osal_asm_get_clock();
    uint32_t index = 0;
    uint32_t r = vpc_op_translate(chn, &index);
    if (r != 0) {
        return r;
    }
    if (para == nullptr) {
        return vpc_chn::null_arg("para");
    }
    // The checks run from left to right and stop at the first error. check_para comes last and
    // reads only the caller's record, so it needs no lock.
    if ((r = vpc_chn::check_created(index, chn)) != 0 || (r = vpc_check_open(index)) != 0 ||
        (r = check_para(*para)) != 0) {
        return r;
    }
    if (auto hook = vpc_roundview_set_gap_hook.load(std::memory_order_acquire)) {
        hook(index);
    }
    {
        // The lock ends with this inner block, so taking the second clock value and logging do not
        // hold up other users of the channel.
        KaloLock lock(roundview_mutex(index));
        if ((r = set_locked(g_chn_contex[index], *para, index, chn)) != 0) {
            return r;
        }
    }
    const uint64_t t1 = osal_asm_get_clock();
    KALO_LOGI("chn id %d, set_round_view_stitch_start = %llu, set_round_view_stitch_end = %llu\n",
              static_cast<int32_t>(index), static_cast<unsigned long long>(t0 / 1000),
              static_cast<unsigned long long>(t1 / 1000));
    return 0;
}

// Checks the channel first and the record second, then reads the stored set under the lock. The
// null check has to precede the reserved and type checks, which read through the pointer.
KALO_EXPORT uint32_t qo_mpi_vpc_get_roundview_para(uint32_t chn,
                                                   qo_roundview_stitching_para *para) noexcept {
    uint32_t index = 0;
    uint32_t r = vpc_op_translate(chn, &index);
    if (r != 0) {
        return r;
    }
    const uint32_t dev = vpc_device_of(index);
    const auto user = static_cast<int32_t>(chn);
    if ((r = vpc_check_chn_created(index)) != 0) {
        KALO_LOGE("Error 0x%x: pid %d device id %u user chn id %d doesn't exist\n", r,
                  static_cast<int32_t>(qo_mpi_sys_get_tgid()), dev, user);
        return r;
    }
    if ((r = vpc_check_open(index)) != 0) {
        return r;
    }
    if (para == nullptr) {
        KALO_LOGE(
            "Error 0x%x: device id %u, user chn id %d qo_roundview_stitching_para ptr is null\n",
            QO_ERR_VPC_NULL_PTR, dev, user);
        return QO_ERR_VPC_NULL_PTR;
    }
    if ((r = vpc_check_roundview_reserved(para)) != 0) {
        return r;
    }
    if (para->stitch_table_type > QO_ROUNDVIEW_TABLE_LUT) {
        KALO_LOGE("stitch_table_type don't support,the input type is: %d",
                  static_cast<int32_t>(para->stitch_table_type));
        return kIllegal;
    }
    // Held until the return, so no set can change the sizes or the tables between the comparison
    // and the copy.
    KaloLock lock(roundview_mutex(index));
    return get_locked(g_chn_contex[index], para, dev, user);
}

// ---- run ---------------------------------------------------------------------

namespace {

// Every part the record names is there, and the input list holds at most
// four pictures (exported: the record may come from anyone).
uint32_t check_stitch_parts(const vpc_stitch_cmd &cmd) noexcept {
    if (cmd.input_pic_num == 0 || cmd.input_pic_num > QO_ROUNDVIEW_INPUT_NUM) {
        KALO_LOGE("input pic num %u should be in [1, %u]\n", cmd.input_pic_num,
                  QO_ROUNDVIEW_INPUT_NUM);
        return kIllegal;
    }
    if (cmd.input_pic_list == 0) {
        return vpc_chn::null_arg("cmd->input_pic_list");
    }
    // Logs which list and which position is empty, and returns the error so that the loops below
    // can return it directly.
    const auto null_pic = [](const char *list, uint32_t i) {
        KALO_LOGE("Error 0x%x: %s %u is nullptr \n", QO_ERR_VPC_NULL_PTR, list, i);
        return QO_ERR_VPC_NULL_PTR;
    };
    // The list is an array of picture addresses kept as 64-bit numbers. Each one used must be
    // nonzero, because vpc_check_stitch_param reads through them next.
    const auto *inputs = reinterpret_cast<const uint64_t *>(cmd.input_pic_list);
    for (uint32_t i = 0; i < cmd.input_pic_num; ++i) {
        if (inputs[i] == 0) {
            return null_pic("input pic", i);
        }
    }
    // A record with warp_enable is treated as pass 1 and needs two intermediate pictures and the
    // warp description. The two submit functions here each set just one of warp_enable and
    // blend_enable.
    if (cmd.warp_enable != 0) {
        if (cmd.middle_pic_list == 0) {
            return vpc_chn::null_arg("cmd->middle_pic_list");
        }
        const auto *middle = reinterpret_cast<const uint64_t *>(cmd.middle_pic_list);
        for (uint32_t i = 0; i < 2; ++i) {
            if (middle[i] == 0) {
                return null_pic("middle pic", i);
            }
        }
        return cmd.warp_info == 0 ? vpc_chn::null_arg("cmd->warp_info") : 0;
    }
    if (cmd.blend_enable != 0) {
        if (cmd.dest_pic == 0) {
            return vpc_chn::null_arg("cmd->dest_pic");
        }
        if (cmd.blend_config == 0) {
            return vpc_chn::null_arg("cmd->blend_config");
        }
    }
    return 0;
}

}  // namespace

// Checks a whole pass record, first that its parts exist and then what they contain. Both passes
// go through it by way of send_pass: pass 1 with the cameras as inputs, pass 2 with the two
// intermediate pictures.
KALO_EXPORT uint32_t vpc_check_stitch_param(const vpc_stitch_cmd *cmd) noexcept {
    if (cmd == nullptr) {
        return vpc_chn::null_arg("cmd");
    }
    uint32_t r = check_stitch_parts(*cmd);
    if (r != 0) {
        return r;
    }
    const auto *inputs = reinterpret_cast<const uint64_t *>(cmd->input_pic_list);
    const qo_pic_info *prev = nullptr;
    for (uint32_t i = 0; i < cmd->input_pic_num; ++i) {
        const auto *pic = reinterpret_cast<const qo_pic_info *>(inputs[i]);
        r = vpc_check_pic_width_height(pic->picture_width, pic->picture_height,
                                       pic->picture_format);
        if (r != 0) {
            KALO_LOGE("check input width and height failed\n");
            // A bad size is reported as an illegal parameter whatever code the helper gave,
            // whereas a buffer error below is passed on unchanged.
            return kIllegal;
        }
        if ((r = vpc_check_pic_buffer(pic)) != 0) {
            KALO_LOGE("check input buffer failed\n");
            return r;
        }
        // The 420sp rule holds only for the warp. The inputs of pass 2 are intermediate pictures
        // in kMiddleFormat, which this test would refuse.
        if (cmd->warp_enable != 0 && !is_420sp(pic->picture_format)) {
            KALO_LOGE("warp input format %u should be yuv/yvu420sp\n", pic->picture_format);
            return kIllegal;
        }
        // Comparing with the previous picture is enough to make the whole list equal: if 1 equals
        // 0 and 2 equals 1, then 2 equals 0 as well.
        if (prev != nullptr && pic->picture_format != prev->picture_format) {
            KALO_LOGE("input format should be the same\n");
            return kIllegal;
        }
        if (prev != nullptr && (pic->picture_width != prev->picture_width ||
                                pic->picture_height != prev->picture_height)) {
            KALO_LOGE("input size should be the same\n");
            return kIllegal;
        }
        prev = pic;
    }
    if (cmd->warp_enable != 0) {
        const auto *warp = reinterpret_cast<const vpc_stitch_warp_info *>(cmd->warp_info);
        const auto *middle = reinterpret_cast<const uint64_t *>(cmd->middle_pic_list);
        for (int i = 0; i < 2; ++i) {
            const auto *m = reinterpret_cast<const qo_pic_info *>(middle[i]);
            // The warp table has one entry per intermediate pixel, so both intermediate pictures
            // must have exactly the table's size.
            if (m->picture_width != warp->width || m->picture_height != warp->height) {
                KALO_LOGE("middle pic width %u and height %u not same as warp lut %u * %u\n",
                          m->picture_width, m->picture_height, warp->width, warp->height);
                return kIllegal;
            }
        }
        return 0;
    }
    if (cmd->blend_enable != 0) {
        const auto *blend = reinterpret_cast<const vpc_stitch_blend_config *>(cmd->blend_config);
        const auto *dest = reinterpret_cast<const qo_pic_info *>(cmd->dest_pic);
        if (blend->blend_type != BLEND_ALPHA_BLENDING) {
            KALO_LOGE("stitching blend type %u should be BLEND_ALPHA_BLENDING", blend->blend_type);
            return kIllegal;
        }
        if (!is_stitch_output(dest->picture_format)) {
            KALO_LOGE(
                "stitching output format %u is not supported. It should be rgb/bgr888 or "
                "yuv/yvu420",
                dest->picture_format);
            return kIllegal;
        }
        // The output buffer is checked last, once its format is known to be one that the blend can
        // write.
        if ((r = vpc_check_pic_buffer(dest)) != 0) {
            KALO_LOGE("check stitching out buffer failed");
            return r;
        }
    }
    return 0;
}

// Pass 1: every intermediate pixel from its cameras through the warp table,
// with statistics when the channel has a gain.
KALO_EXPORT uint32_t vpc_submit_warp_hist(vpc_chn_context *entry, uint32_t input_num,
                                          const qo_pic_info *source_pic, uint32_t *task_id,
                                          int32_t milli_sec) noexcept {
    if (task_id == nullptr) {
        return vpc_chn::null_arg("task_id");
    }
    // The record's picture list holds four cameras; the check of the record
    // reads input_num entries of it.
    if (input_num > QO_ROUNDVIEW_INPUT_NUM) {
        KALO_LOGE("input pic num %u cannot be larger than %u\n", input_num, QO_ROUNDVIEW_INPUT_NUM);
        return kIllegal;
    }
    const vpc_chn_context &ctx = *entry;
    const bool gain = ctx.gain_type == 1;
    // The record built below holds addresses of local variables (the picture list, the
    // intermediate pictures, the statistics and warp descriptions), which are valid only until
    // this function returns.
    uint64_t inputs[QO_ROUNDVIEW_INPUT_NUM] = {};
    for (uint32_t i = 0; i < input_num && i < QO_ROUNDVIEW_INPUT_NUM; ++i) {
        inputs[i] = reinterpret_cast<uint64_t>(&source_pic[i]);
    }
    qo_pic_info middle[2];
    middle_pictures(ctx, middle);
    const uint64_t middle_list[2] = {reinterpret_cast<uint64_t>(&middle[0]),
                                     reinterpret_cast<uint64_t>(&middle[1])};
    vpc_stitch_hist_info hist{};
    if (gain) {
        hist.statistical_info = ctx.statistical_info;
        hist.hist_type = ctx.hist_type;
        // Must agree with the count that pass 2 hands to the gain callback: 4 for hist_type 1 and
        // 8 for hist_type 0.
        hist.hist_num = ctx.hist_type == 1 ? 4 : 8;
    }
    vpc_stitch_warp_info warp{};
    warp.warp_lut_tab = ctx.warp_lut_tab;
    warp.width = ctx.out_width;
    warp.height = ctx.out_height;
    warp.row_stride = static_cast<uint32_t>(row_stride(ctx.out_width));
    // The same value as ctx.warp_lut_size, padding included: 1000 x 600 gives 12032 * 600 =
    // 7219200 bytes.
    warp.table_size = warp.row_stride * ctx.out_height;
    warp.hist_flag = gain && ctx.hist_type == 1 ? 1 : 0;
    warp.gain_flag = gain ? 1 : 0;
    vpc_stitch_cmd cmd{};
    cmd.func_type = VPC_FUNC_STITCH_WARP_HIST;
    cmd.task_id = reinterpret_cast<uint64_t>(task_id);
    cmd.milli_sec = milli_sec;
    cmd.input_pic_list = reinterpret_cast<uint64_t>(inputs);
    cmd.input_pic_num = input_num;
    cmd.middle_pic_list = reinterpret_cast<uint64_t>(middle_list);
    cmd.warp_enable = 1;
    // Without a gain the statistics record is still attached, but it is all zero and this flag is
    // 0.
    cmd.hist_enable = gain ? 1 : 0;
    cmd.hist_info = reinterpret_cast<uint64_t>(&hist);
    cmd.warp_info = reinterpret_cast<uint64_t>(&warp);
    return send_pass(entry, VPC_IOC_STITCH_WARP_HIST, &cmd);
}

// Pass 2: the two intermediate pictures blended into the output with the
// alpha table, after the gain callback (when the channel has one) turned the
// statistics into the gain.
KALO_EXPORT uint32_t vpc_submit_stitch_with_gain(vpc_chn_context *entry,
                                                 const qo_pic_info *dest_pic, uint32_t *task_id,
                                                 int32_t milli_sec) noexcept {
    if (task_id == nullptr) {
        return vpc_chn::null_arg("task_id");
    }
    const vpc_chn_context &ctx = *entry;
    // Starts out all zero, so a channel without a gain sends a record with gain_enable 0.
    vpc_stitch_gain_param gain{};
    if (ctx.gain_type == 1) {
        auto cb = reinterpret_cast<qo_roundview_gain_callback>(ctx.calulate_gain_callback);
        if (cb == nullptr) {
            const uint32_t r = vpc_chn::null_arg("cfg->gain_conf.calulate_gain_callback");
            KALO_LOGE("call gain callback failed, ret = %x\n", r);
            return r;
        }
        // The callback reads the statistics of pass 1 and fills the gain buffer on the host, so
        // pass 1 must have ended by now. When reached from the run, it executes under the
        // channel's round-view lock, and a slow callback holds up the set and the get of that
        // channel.
        const int32_t ret =
            cb(ctx.user_data, reinterpret_cast<void *>(ctx.statistical_info),
               ctx.hist_type == 1 ? 4 : 8, reinterpret_cast<void *>(ctx.gain_info), kGainNum);
        // A nonzero answer stops the run before pass 2 is submitted and reaches the caller
        // unchanged as the error code, so it need not be one of this module's own.
        if (ret != 0) {
            KALO_LOGE("call gain callback failed, ret = %x\n", static_cast<uint32_t>(ret));
            return static_cast<uint32_t>(ret);
        }
        gain.gain_enable = 1;
        gain.gain_info = ctx.gain_info;
        gain.gain_num = kGainNum;
    }
    qo_pic_info middle[2];
    middle_pictures(ctx, middle);
    const uint64_t inputs[2] = {reinterpret_cast<uint64_t>(&middle[0]),
                                reinterpret_cast<uint64_t>(&middle[1])};
    const uint32_t w = ctx.out_width, h = ctx.out_height;
    vpc_stitch_blend_config blend{};
    blend.blend_type = BLEND_ALPHA_BLENDING;
    blend.alpha_table = ctx.alpha_table;
    blend.alpha_size = w * h;
    // Input and output sizes are equal because pass 1 already produced the final geometry; the
    // blend only mixes pixel by pixel, with one alpha byte for each.
    blend.in_width = w;
    blend.in_height = h;
    blend.out_width = w;
    blend.out_height = h;
    vpc_stitch_cmd cmd{};
    cmd.func_type = VPC_FUNC_STITCH_BLEND;
    cmd.task_id = reinterpret_cast<uint64_t>(task_id);
    cmd.milli_sec = milli_sec;
    cmd.input_pic_list = reinterpret_cast<uint64_t>(inputs);
    cmd.input_pic_num = 2;
    cmd.dest_pic = reinterpret_cast<uint64_t>(dest_pic);
    cmd.blend_enable = 1;
    cmd.blend_config = reinterpret_cast<uint64_t>(&blend);
    cmd.gain_param = reinterpret_cast<uint64_t>(&gain);
    return send_pass(entry, VPC_IOC_STITCH_BLEND, &cmd);
}

// Holds the channel's round-view lock across both passes and the unbounded
// wait for pass 1.
KALO_EXPORT uint32_t qo_mpi_vpc_roundview_stitching_(uint32_t chn,
                                                     const qo_roundview_stitching_pic_param *pp,
                                                     uint32_t *task_id,
                                                     int32_t milli_sec) noexcept {
    // The two pointers inside the record are tested here because check_pictures reads through them
    // without a test of its own.
    if (pp == nullptr) {
        return vpc_chn::null_arg("roundview_stitching_pic_param");
    }
    if (pp->dest_pic == nullptr) {
        return vpc_chn::null_arg("roundview_stitching_pic_param->dest_pic");
    }
    if (pp->source_pic == nullptr) {
        return vpc_chn::null_arg("roundview_stitching_pic_param->source_pic");
    }
    uint32_t index = 0;
    uint32_t r = vpc_op_translate(chn, &index);
    if (r != 0 || (r = vpc_chn::check_created(index, chn)) != 0 ||
        (r = vpc_check_open(index)) != 0) {
        return r;
    }
    KaloLock lock(roundview_mutex(index));
    // The user's chn goes along with the index because the wait for pass 1 takes the channel
    // number, while the context and the pending entry are found by index.
    return run_locked(g_chn_contex[index], *pp, index, chn, task_id, milli_sec);
}

// ---- release -----------------------------------------------------------------

// Frees every round-view buffer of the entry and clears its field; a buffer
// that is already gone is logged and reported, and the release goes on. The
// caller holds the round-view lock (or owns the channel's round view).
uint32_t vpc_release_roundview_entry(uint32_t index) noexcept {
    // This has to come before the first free: a pass 2 still running reads the intermediate
    // pictures, the alpha table and the gain buffer.
    wait_pending_blend(index);
    vpc_chn_context &ctx = g_chn_contex[index];
    const uint32_t dev = vpc_device_of(index);
    const int32_t user = user_chn_of(index);
    uint32_t result = 0;
    // Only a channel set with a gain is expected to own host buffers; without this test, releasing
    // one without a gain would report them as already freed.
    if (ctx.gain_type != 0) {
        if (ctx.gain_info == 0) {
            KALO_LOGE("gain info has already been freed\n");
            result = QO_ERR_VPC_ALREADY_FREED;
        } else {
            osal_free_(reinterpret_cast<void *>(ctx.gain_info), __func__);
            ctx.gain_info = 0;
            if (ctx.statistical_info == 0) {
                KALO_LOGE("statistical_info has already been freed\n");
                result = QO_ERR_VPC_ALREADY_FREED;
            } else {
                osal_free_(reinterpret_cast<void *>(ctx.statistical_info), __func__);
                ctx.statistical_info = 0;
            }
        }
    }
    // Handles one device buffer. A field that is already 0 only changes the result, so the
    // remaining buffers are still freed, and a second release frees nothing and returns
    // QO_ERR_VPC_ALREADY_FREED.
    auto release = [&](uint64_t *field, const char *what) {
        if (*field == 0) {
            KALO_LOGE("Error 0x%x: device id %u, user chn id %d %s has already been freed\n",
                      QO_ERR_VPC_ALREADY_FREED, dev, user, what);
            result = QO_ERR_VPC_ALREADY_FREED;
            return;
        }
        (void)QoMpiKaloFree(reinterpret_cast<void *>(*field));
        *field = 0;
    };
    release(&ctx.middle_pic[0].addr, "middle pic");
    release(&ctx.middle_pic[1].addr, "middle pic");
    release(&ctx.warp_lut_tab, "warp_lut_tab");
    release(&ctx.alpha_table, "alpha info");
    // One missing buffer is enough to make this an error, even if others were freed just now. The
    // sizes and roundview_set are left as they are, so the run and the get tell a released channel
    // by its 0 addresses.
    return result;
}

// Frees nothing unless the channel translates, exists and is open. fill_tables also calls it to
// undo a failed set, while that set holds the channel's round-view lock.
KALO_EXPORT uint32_t qo_mpi_release_roundview_stitching_resource(uint32_t chn) noexcept {
    uint32_t index = 0;
    uint32_t r = vpc_op_translate(chn, &index);
    if (r != 0 || (r = vpc_chn::check_created(index, chn)) != 0 ||
        (r = vpc_check_open(index)) != 0) {
        return r;
    }
    return vpc_release_roundview_entry(index);
}

// ---- exported entry points (chip types 2 and 3) ----

KALO_EXPORT uint32_t
QoMpiVpcSetRoundviewStitchParam(uint32_t chn, const qo_roundview_stitching_para *para) noexcept {
    // The chip gate comes first, so on a chip it refuses no argument is looked at and its own
    // error code is returned.
    const uint32_t r = vpc_chip_gate(VpcEntry::SetRoundviewStitchParam);
    return r != 0 ? r : qo_mpi_vpc_set_round_view_stitch_param(chn, para);
}

KALO_EXPORT uint32_t QoMpiVpcGetRoundviewStitchParam(uint32_t chn,
                                                     qo_roundview_stitching_para *para) noexcept {
    const uint32_t r = vpc_chip_gate(VpcEntry::GetRoundviewStitchParam);
    return r != 0 ? r : qo_mpi_vpc_get_roundview_para(chn, para);
}

KALO_EXPORT uint32_t QoMpiVpcRoundviewStitching(
    uint32_t chn, const qo_roundview_stitching_pic_param *roundview_stitching_pic_param,
    uint32_t *task_id, int32_t milli_sec) noexcept {
    const uint32_t r = vpc_chip_gate(VpcEntry::RoundviewStitching);
    return r != 0 ? r
                  : qo_mpi_vpc_roundview_stitching_(chn, roundview_stitching_pic_param, task_id,
                                                    milli_sec);
}
