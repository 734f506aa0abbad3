// Every driver request and platform call of each main flow, failed in turn.
//
// For each flow a clean run records every request the simulated drivers see
// and every open, realpath, library allocation, bounds-checked copy and
// driver-library call. Then, for each recorded call and each way it can
// fail, a child forked from the same parent runs the flow with only that
// call failed and checks: some step from the failed one on reports an error
// (unless the table below says the library absorbs it), every step returns
// within a bound, no library mutex is left held, every channel entry is free
// once the flow's clean-up (and, for a refused destroy, a later destroy)
// ran, descriptors and device memory are back to the clean baseline, the
// simulator saw no protocol fault, nothing leaked (under LeakSanitizer), and
// the whole flow then runs clean again in the same process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "platform/control/kalo_platform.h"
#include "qo_errcode.h"
#include "qo_osal.h"
#include "qo_pngd.h"
#include "qo_sys.h"
#include "qo_sys_mem.h"
#include "qo_vdec.h"
#include "qo_venc.h"
#include "qo_vpc.h"
#include "qo_vpc_ops.h"
#include "sim/control/kalo_sim.h"
#include "sim/control/kalo_sim_pngd.h"
#include "sim/control/kalo_sim_vdec.h"
#include "sim/control/kalo_sim_venc.h"
#include "tests/common/kalo_test.h"
#include "tests/jpegd/fixture/jpeg_fixture.h"
#include "tests/pngd/png_fixtures.h"
#include "tests/sweep/sweep.h"

namespace {

using sweep::Family;
using sweep::Flow;
using sweep::Kind;
using sweep::Outcome;
using sweep::Run;
using sweep::Way;

constexpr const char *kVpc = "/dev/vpc";
constexpr const char *kVdec = "/dev/vdec";
constexpr const char *kVenc = "/dev/venc";
constexpr const char *kPngd = "/dev/pngd";

// The system the module flows run on, started in the parent.
void start_system() {
    // Runs in the parent, so each forked child starts from the same initialised system and the
    // init calls are not part of the module flow.
    kalo_test::reset_platform();
    // No module flow can run without the system, and no step is there to report the failure, so
    // the process stops.
    if (QoMpiSysInit() != 0) {
        std::abort();
    }
    // Drops what the start-up itself logged, so that a flow begins with empty logs.
    kalo_sim::clear_log();
    kalo_platform::slog::clear();
}

// Second attempt at a destroy, for a flow whose own destroy was refused. The state check keeps it
// from touching an entry that is already free, and the answer is ignored because the sweep judges
// the state left behind.
void destroy_if_created(chn_mgr_entry *e, uint32_t (*destroy)(uint32_t)) {
    if (e->state == CHN_STATE_CREATED) {
        (void)destroy(sweep::g_chn);
    }
}

// ---- system start and stop ----------------------------------------------------

enum SysStep { kSysInit, kSysExit };

// Step hands back the answer of the call it ran, so exit is tried only after an init that returned
// 0. Init is itself under test here, which is why this flow does not use start_system.
void sys_flow(Run &r) {
    if (r.step(kSysInit, [] { return QoMpiSysInit(); }) == 0) {
        r.step(kSysExit, [] { return QoMpiSysExit(); });
    }
}

// ---- VPC: create, crop-resize, wait, destroy ------------------------------------

enum VpcStep {
    // The enumerators stand in the same order as the step names in this flow's row of flows(); a
    // step added or moved here needs the same change there. The other step enums pair with their
    // rows in the same way.
    kVpcAllocIn,
    kVpcAllocOut,
    kVpcCreate,
    kVpcCropResize,
    kVpcWait,
    kVpcDestroy,
    kVpcFreeOut,
    kVpcFreeIn
};

// The destination is half the source in both directions, so the job really scales and does not
// merely copy.
constexpr uint32_t kSrcW = 256, kSrcH = 128, kDstW = 128, kDstH = 64;
constexpr uint32_t kVpcMemFlags = 0x720C00u;

qo_pic_info nv12(void *buf, uint32_t w, uint32_t h) {
    qo_pic_info p{};
    p.picture_address = reinterpret_cast<uint64_t>(buf);
    // A full-size luma plane plus half as much interleaved chroma: 256 x 128 gives 32768 + 16384 =
    // 49152 bytes. This is the same formula as in the allocations in vpc_flow, and the strides
    // equal the picture size, so the two must change together.
    p.picture_buf_size = w * h * 3 / 2;
    p.picture_width = w;
    p.picture_height = h;
    p.picture_width_stride = w;
    p.picture_height_stride = h;
    p.picture_format = QO_PIXEL_FORMAT_YUV420SP;
    return p;
}

// Each step runs only if those it depends on succeeded, while clean-up runs for whatever was
// obtained. A failure injected at any call therefore still passes through the matching destroy and
// frees.
void vpc_flow(Run &r) {
    void *src = nullptr;
    void *dst = nullptr;
    if (r.step(kVpcAllocIn,
               [&] { return drval_hal_mem_alloc(&src, kSrcW * kSrcH * 3 / 2, kVpcMemFlags); }) ==
            0 &&
        r.step(kVpcAllocOut, [&] {
            return drval_hal_mem_alloc(&dst, kDstW * kDstH * 3 / 2, kVpcMemFlags);
        }) == 0) {
        const qo_vpc_chn_attr attr{};
        if (r.step(kVpcCreate, [&] { return QoMpiVpcCreateChn(sweep::g_chn, &attr); }) == 0) {
            const qo_pic_info in = nv12(src, kSrcW, kSrcH);
            qo_vpc_crop_resize_info region{};
            region.dest_pic_info = nv12(dst, kDstW, kDstH);
            region.crop_region.crop_width = kSrcW;
            region.crop_region.crop_height = kSrcH;
            region.resize_info.resize_width = kDstW;
            region.resize_info.resize_height = kDstH;
            region.resize_info.interpolation = OPENCV_BILINEAR;
            // Filled in by the crop-resize call and needed by the wait, so the wait runs only when
            // the job was accepted.
            uint32_t task = 0;
            if (r.step(kVpcCropResize, [&] {
                    return QoMpiVpcCropResize(sweep::g_chn, &in, &region, 1, &task, -1);
                }) == 0) {
                r.step(kVpcWait, [&] { return QoMpiVpcGetProcessResult(sweep::g_chn, task, -1); });
            }
            // Depends on the create alone: the channel exists even if the crop-resize or the wait
            // failed.
            r.step(kVpcDestroy, [] { return QoMpiVpcDestroyChn(sweep::g_chn); });
        }
    }
    // The pointers decide here, not the step answers: when the second allocation fails, dst is
    // still null and only src is freed. Both blocks go after the channel is destroyed, so they
    // outlive any job on it.
    if (dst != nullptr) {
        r.step(kVpcFreeOut, [&] { return drval_hal_mem_free(dst); });
    }
    if (src != nullptr) {
        r.step(kVpcFreeIn, [&] { return drval_hal_mem_free(src); });
    }
}

// Final entry of the vpc row in flows(), run after the flow so that a channel whose destroy was
// refused does not stay in use.
void vpc_destroy_again() {
    destroy_if_created(get_vpc_chn_manager(sweep::g_chn), QoMpiVpcDestroyChn);
}

// ---- VDEC JPEG: create, send, get frame, release, destroy -------------------------

enum VdecStep {
    kVdecMalloc,
    kVdecCreate,
    kVdecSend,
    kVdecGetFrame,
    kVdecRelease,
    kVdecDestroy,
    kVdecFree
};

constexpr uint32_t kJpegW = 64, kJpegH = 48;
// Well above the picture's need: 64 x 48 in 4:2:0 takes 4608 bytes, and turning it by 90 degrees
// does not change that.
constexpr uint32_t kVdecOut = 64 * 1024;
// The get-frame step's answer for a frame that came back without its picture.
constexpr uint32_t kNotDecoded = 0xFFFFFFFFu;

// A 4:2:0 JPEG that its EXIF block turns by 90 degrees.
const kalo_test::jpeg::Bytes &turned_jpeg() {
    // Encoded once and kept for the life of the process. The stream carries only the address of
    // these bytes as an integer, so they must not move or be freed while a flow runs.
    static const kalo_test::jpeg::Bytes jpeg = [] {
        kalo_test::jpeg::JpegParams p;
        p.width = kJpegW;
        p.height = kJpegH;
        p.app1 = {kalo_test::jpeg::ExifOrientation(6)};
        return kalo_test::jpeg::Encode(p);
    }();
    return jpeg;
}

// The output buffer is obtained first and freed last, so it outlives the channel that is told to
// write into it.
void vdec_flow(Run &r) {
    void *out = nullptr;
    if (r.step(kVdecMalloc, [&] { return QoMpiKaloMalloc(0, &out, kVdecOut); }) == 0) {
        qo_vdec_chn_attr attr{};
        attr.type = QO_PT_JPEG;
        if (r.step(kVdecCreate, [&] { return QoMpiVdecCreateChn(sweep::g_chn, &attr); }) == 0) {
            qo_vdec_stream stream{};
            stream.addr = reinterpret_cast<uint64_t>(turned_jpeg().data());
            stream.len = static_cast<uint32_t>(turned_jpeg().size());
            qo_vdec_pic_info pic{};
            pic.pixel_format = QO_PIXEL_FORMAT_YUV420SP;
            pic.buffer_addr = reinterpret_cast<uint64_t>(out);
            pic.buffer_size = kVdecOut;
            if (r.step(kVdecSend, [&] {
                    return QoMpiVdecSendStream(sweep::g_chn, &stream, &pic, 1000);
                }) == 0) {
                qo_video_frame_info frame{};
                qo_vdec_stream got{};
                // Kept outside the lambda because the step's own answer can differ from the
                // call's, and the release below needs the call's.
                uint32_t got_ret = 0;
                // A failed software decode shows only in the frame's work flag.
                r.step(kVdecGetFrame, [&] {
                    got_ret = QoMpiVdecGetFrame(sweep::g_chn, &frame, &got, 1000);
                    // The call's own error wins; otherwise a set work flag turns a 0 into
                    // kNotDecoded. Without this, a failed software decode would pass as a step
                    // that reported nothing.
                    return got_ret != 0 ? got_ret : frame.user_work_flag != 0 ? kNotDecoded : 0;
                });
                // Tests the call's answer, not the step's. A frame with its work flag set makes
                // the step report 0xFFFFFFFF, but it was still handed out and has to be released.
                if (got_ret == 0) {
                    r.step(kVdecRelease,
                           [&] { return QoMpiVdecReleaseFrame(sweep::g_chn, &frame); });
                }
            }
            // Runs even when send or get failed, as the channel was created either way.
            r.step(kVdecDestroy, [] { return QoMpiVdecDestroyChn(sweep::g_chn); });
        }
        r.step(kVdecFree, [&] { return QoMpiKaloFree(out); });
    }
}

void vdec_destroy_again() {
    destroy_if_created(get_vdec_chn_manager(sweep::g_chn), QoMpiVdecDestroyChn);
}

// ---- PNGD: create, send, get, destroy ----------------------------------------------

enum PngdStep { kPngdInfo, kPngdCreate, kPngdSend, kPngdGet, kPngdDestroy };

const pngfx::Bytes &small_png() {
    // Kept in a static because pngd_flow passes only the address of the bytes, which must stay
    // valid after this function returns.
    static const pngfx::Bytes png = [] {
        pngfx::PngParams p;
        p.width = 32;
        p.height = 32;
        p.color_type = 6;
        return pngfx::make_png(p);
    }();
    return png;
}

void pngd_flow(Run &r) {
    qo_img_stream stream{};
    stream.type = QO_PT_PNG;
    stream.addr = reinterpret_cast<uint64_t>(small_png().data());
    stream.len = static_cast<uint32_t>(small_png().size());
    qoIMG_INFO_S info{};
    // Comes first because its result sizes the output buffer. Nothing has been acquired yet, so a
    // failure can simply return.
    if (r.step(kPngdInfo, [&] { return QoMpiPngGetImageInfo(&stream, &info); }) != 0) {
        return;
    }
    // Declared outside the channel's block, so the buffer is still there when the channel is
    // destroyed.
    std::vector<uint8_t> out(info.img_buf_size);
    const qo_pngd_chn_attr attr{};
    if (r.step(kPngdCreate, [&] { return QoMpiPngdCreateChn(sweep::g_chn, &attr); }) == 0) {
        qo_pic_info pic{};
        pic.picture_address = reinterpret_cast<uint64_t>(out.data());
        pic.picture_buf_size = info.img_buf_size;
        pic.picture_format = QO_PIXEL_FORMAT_UNKNOWN;
        if (r.step(kPngdSend,
                   [&] { return QoMpiPngdSendStream(sweep::g_chn, &stream, &pic, -1); }) == 0) {
            qo_pic_info got{};
            qo_img_stream got_stream{};
            r.step(kPngdGet,
                   [&] { return QoMpiPngdGetImageData(sweep::g_chn, &got, &got_stream, 1000); });
        }
        // The channel exists once create returned 0, so it is destroyed whether or not send and
        // get worked.
        r.step(kPngdDestroy, [] { return QoMpiPngdDestroyChn(sweep::g_chn); });
    }
}

void pngd_destroy_again() {
    destroy_if_created(get_pngd_chn_manager(sweep::g_chn), QoMpiPngdDestroyChn);
}

// ---- VENC JPEG: create, send frame, get stream, release, destroy --------------------

enum VencStep { kVencCreate, kVencSend, kVencGet, kVencRelease, kVencDestroy };

// Besides calling the library, this flow has to supply the encoder's result itself, between create
// and send: the descriptor and kernel id that result is tied to exist only after a successful
// create.
void venc_flow(Run &r) {
    qo_venc_chn_attr attr{};
    // The payload type is passed in the first element of rsv_00. It has to match the type given to
    // default_buf_info below, from which the pack's address is taken.
    attr.rsv_00[0] = QO_PT_JPEG;
    if (r.step(kVencCreate, [&] { return QoMpiVencCreateChn(sweep::g_chn, &attr); }) != 0) {
        return;
    }
    // What the encoder makes of the frame: one pack in the channel's first buffer.
    const uint32_t kid = get_venc_chn_manager(sweep::g_chn)->kernel_chn_id;
    kalo_sim::venc::StreamJob job;
    job.pack_count = 1;
    qo_venc_pack made{};
    // Built from the kernel id, not from g_chn: the two can differ, for instance when the id
    // search moved on from a taken one. The pack starts 0x40 bytes into the first buffer.
    made.drv_addr = kalo_sim::venc::default_buf_info(kid, QO_PT_JPEG).phys[0] + 0x40;
    job.packs.push_back({});
    // The job holds each pack as raw bytes, so the typed struct is copied in. The entry has to be
    // pushed first, as packs[0] does not exist before that.
    std::memcpy(job.packs[0].data(), &made, sizeof made);
    // Queued before the frame is sent, so the stream is already waiting when the get step asks for
    // it.
    kalo_sim::venc::push_stream(g_mpi_venc_chn[sweep::g_chn].fd, job);

    qo_video_frame_info frame{};
    frame.width = 64;
    frame.height = 48;
    frame.pixel_format = QO_PIXEL_FORMAT_YUV420SP;
    frame.plane_stride[0] = 64;
    if (r.step(kVencSend, [&] { return QoMpiVencSendFrame(sweep::g_chn, &frame, 1000); }) == 0) {
        // The library reaches this array through the address in stream.pack, so it must stay in
        // scope until the release. Two entries leave room beyond the single pack the job delivers.
        qo_venc_pack packs[2]{};
        qo_venc_stream stream{};
        stream.pack = reinterpret_cast<uint64_t>(packs);
        if (r.step(kVencGet, [&] { return QoMpiVencGetStream(sweep::g_chn, &stream, 1000); }) ==
            0) {
            r.step(kVencRelease, [&] { return QoMpiVencReleaseStream(sweep::g_chn, &stream); });
        }
    }
    // Reached on every path after a successful create, whatever send, get and release answered.
    r.step(kVencDestroy, [] { return QoMpiVencDestroyChn(sweep::g_chn); });
}

void venc_destroy_again() {
    destroy_if_created(get_venc_chn_manager(sweep::g_chn), QoMpiVencDestroyChn);
}

// ---- the flows -------------------------------------------------------------------

const std::vector<Flow> &flows() {
    // A row gives the flow's name, its step names in enum order, the error codes its driver may
    // answer to particular requests, the set-up run in the parent, the flow and the later destroy.
    // The sys row uses the bare platform reset, since its flow does the init, and has no channel
    // to destroy. Test cases refer to rows by index.
    static const std::vector<Flow> all = {
        {"sys", {"init", "exit"}, {}, kalo_test::reset_platform, sys_flow, [] {}},
        {"vpc",
         {"alloc in", "alloc out", "create", "crop-resize", "wait", "destroy", "free out",
          "free in"},
         {{kVpc, 0x00007601, QO_ERR_VPC_UNEXIST, true, "destroy: no such channel"}},
         start_system,
         vpc_flow,
         vpc_destroy_again},
        {"vdec",
         {"malloc", "create", "send", "get frame", "release", "destroy", "free"},
         {{kVdec, 0x40484400, QO_ERR_VDEC_EXIST, false, "create: kernel id taken"},
          {kVdec, 0x00004401, QO_ERR_VDEC_UNEXIST, true, "destroy: no such channel"}},
         start_system,
         vdec_flow,
         vdec_destroy_again},
        {"pngd",
         {"image info", "create", "send", "get", "destroy"},
         {{kPngd, kalo_sim::pngd::kCreate, QO_ERR_PNGD_EXIST, false, "create: kernel id taken"},
          {kPngd, kalo_sim::pngd::kDestroy, QO_ERR_PNGD_UNEXIST, true, "destroy: no such channel"}},
         start_system,
         pngd_flow,
         pngd_destroy_again},
        {"venc",
         {"create", "send frame", "get stream", "release", "destroy"},
         {{kVenc, 0x40744500, QO_ERR_VENC_EXIST, false, "create: kernel id taken"},
          {kVenc, 0x00004501, QO_ERR_VENC_UNEXIST, true, "destroy: no such channel"}},
         start_system,
         venc_flow,
         venc_destroy_again},
    };
    return all;
}

// Fault points whose outcome the library's design fixes otherwise than "the flow reports
// an error", each with its reason.
const std::vector<sweep::Exception> &exceptions() {
    using hal = kalo_platform::hal::Fn;
    using c_sec = kalo_platform::c_sec::Fn;
    // Inside this function kVpcCreate, kVdecCreate and kVencCreate are request numbers and hide
    // the step enumerators of the same names. The vdec and venc values also stand in flows() and
    // have to agree with it.
    constexpr uint32_t kVpcClaim = 0x401C760B, kVpcCreate = 0x401C7600;
    constexpr uint32_t kVdecCreate = 0x40484400, kVdecGet = 0xC020440D, kVdecFreeChip = 0xC060440E;
    constexpr uint32_t kVencCreate = 0x40744500;
    // Shared by two rows, since the claim goes on both after a plain refusal and after a claim
    // that was carried out but answered as failed.
    const char *const kClaimMovesOn =
        "the kernel-id claim moves on to the next candidate after any refusal";
    // Used only with Way::module_code: the search goes on for the driver's "taken" answer, while a
    // create refused in another way must still surface as an error.
    const char *const kSearchMovesOn =
        "the kernel-id search moves on to the next id when the driver says one is taken";
    const char *const kCreateKept =
        "a create the driver carried out but answered -1 is undone by freeing the entry (and, for "
        "VPC, giving the kernel id back); no destroy is sent, so the kernel channel stays on the "
        "number's descriptor";
    const char *const kFreeRefused =
        "the platform refused to free the block, which so stays allocated";
    // A row matches on flow, kind and way, then on node and request for a driver call (function
    // -1) or on the function number for a platform call (node null, request 0). Outcome::succeeds
    // means no step reports the failure; the fails_..._kept outcomes still require an error but
    // allow the named resource to remain. A fault point without a row has to meet the full set of
    // checks, so a new row loosens the sweep and needs its reason.
    static const std::vector<sweep::Exception> all = {
        {"sys", Kind::hal, Way::fail, nullptr, 0, int(hal::GetDeviceInfo), Outcome::succeeds,
         "exit releases log-suppression handles only when the soc type reads; a failed read is "
         "logged and the exit answer stays the driver's"},
        {"vpc", Kind::request, Way::refuse, kVpc, kVpcClaim, -1, Outcome::succeeds, kClaimMovesOn},
        {"vpc", Kind::request, Way::done_then_fail, kVpc, kVpcClaim, -1, Outcome::succeeds,
         kClaimMovesOn},
        {"vpc", Kind::request, Way::done_then_fail, kVpc, kVpcCreate, -1,
         Outcome::fails_channel_kept, kCreateKept},
        {"vpc", Kind::c_sec, Way::fail, nullptr, 0, int(c_sec::memset_s), Outcome::succeeds,
         "a failed clearing of the device path buffer or of the task's LUT block is logged and the "
         "work goes on"},
        {"vpc", Kind::hal, Way::fail, nullptr, 0, int(hal::MemFree), Outcome::fails_block_kept,
         kFreeRefused},
        {"vdec", Kind::request, Way::module_code, kVdec, kVdecCreate, -1, Outcome::succeeds,
         kSearchMovesOn},
        {"vdec", Kind::request, Way::done_then_fail, kVdec, kVdecCreate, -1,
         Outcome::fails_channel_kept, kCreateKept},
        {"vdec", Kind::request, Way::done_then_fail, kVdec, kVdecGet, -1, Outcome::fails_chip_kept,
         "a get the driver answered -1 after handing out a frame gets no user-side work, so "
         "nothing frees the frame's chip buffer"},
        {"vdec", Kind::request, Way::refuse, kVdec, kVdecFreeChip, -1, Outcome::fails_chip_kept,
         "get frame reports a refused FREE_CHIP_BUF after the decode while the chip buffer stays "
         "allocated"},
        {"vdec", Kind::hal, Way::fail, nullptr, 0, int(hal::MemFree), Outcome::fails_block_kept,
         kFreeRefused},
        {"pngd", Kind::request, Way::module_code, kPngd, kalo_sim::pngd::kCreate, -1,
         Outcome::succeeds, kSearchMovesOn},
        {"pngd", Kind::request, Way::done_then_fail, kPngd, kalo_sim::pngd::kCreate, -1,
         Outcome::fails_channel_kept, kCreateKept},
        {"venc", Kind::request, Way::module_code, kVenc, kVencCreate, -1, Outcome::succeeds,
         kSearchMovesOn},
        {"venc", Kind::request, Way::done_then_fail, kVenc, kVencCreate, -1,
         Outcome::fails_channel_kept, kCreateKept},
    };
    return all;
}

// Holds an index into flows(), which keeps the parameter small and cheap to copy.
struct Case {
    std::size_t flow;
    Family family;
};

// Gives names such as "vpc_requests" and "vpc_platform". Gtest accepts only letters, digits and
// underscores in a parameter name and wants each one unique, which limits what a flow may be
// called.
std::string case_name(const Case &c) {
    return std::string(flows()[c.flow].name) +
           (c.family == Family::requests ? "_requests" : "_platform");
}

// Gtest finds this by argument-dependent lookup and prints the name in failure messages in place
// of the struct's raw bytes.
void PrintTo(const Case &c, std::ostream *os) {
    *os << case_name(c);
}

// Carries no set-up of its own, because each flow's row names the function that prepares the
// parent.
class FaultSweep : public ::testing::TestWithParam<Case> {};

TEST_P(FaultSweep, EveryCallFailedInTurn) {
    // One test covers every fault point of one flow and family; the forking, the injected failures
    // and the checks all happen inside the sweep.
    sweep::sweep(flows()[GetParam().flow], GetParam().family, exceptions());
}

std::vector<Case> cases() {
    std::vector<Case> out;
    // Two cases for each flow, so the five rows give ten: index 0 yields sys_requests and
    // sys_platform, index 1 the vpc pair. A new row in flows() is picked up without a change here,
    // and as the table is a function-local static it is built on first use, whenever gtest asks
    // for the parameters.
    for (std::size_t f = 0; f < flows().size(); ++f) {
        out.push_back({f, Family::requests});
        out.push_back({f, Family::platform});
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(Flows, FaultSweep, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case> &info) {
                             // Uses the same name as PrintTo, so a test's name and its printed
                             // parameter agree.
                             return case_name(info.param);
                         });

}  // namespace
