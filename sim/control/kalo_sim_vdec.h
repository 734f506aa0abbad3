// Test knobs of the simulated /dev/vdec driver (sim/models/vdec.cpp).
//
// The model keeps 512 kernel channel ids, numbered device * 256 + i. A
// descriptor becomes a channel when CREATE_CHN binds a free id to it; every
// other request on an unbound descriptor answers 0xA0058005. Answers are
// status codes returned as the ioctl's value, errno untouched.
//
// State is keyed by the descriptor the library opened (g_vdec_fd[g]).
// Everything goes back to its defaults in kalo_sim::reset().
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "include/qo_vdec_types.h"
#include "include/qo_zcl.h"

#pragma GCC visibility push(default)

namespace kalo_sim::vdec {

inline constexpr const char *kNode = "/dev/vdec";
inline constexpr uint32_t kKernelIds = 512;

// --- kernel ids ---------------------------------------------------------------

// Marks ids as taken by another process (CREATE_CHN answers 0xA0058004).
void occupy_kid(uint32_t kid);
// Frees an id, whoever holds it (a bound descriptor becomes unbound).
void free_kid(uint32_t kid);
// Kernel id bound to a descriptor, or -1.
int32_t kid_of(int fd);

// --- per-channel state ----------------------------------------------------------

struct SentStream {
    vdec_send_stream_info record{};
    std::vector<uint8_t> bytes;  // up to 64 KiB of the stream data, as sent
};

struct Channel {
    int32_t kid = -1;
    qo_vdec_chn_attr attr{};  // from CREATE_CHN, replaced by SET_CHN_ATTR
    std::optional<uint32_t> create_flag;
    std::optional<zcl_ctrl_info> zcl;
    uint32_t precision_mode = 2;
    std::optional<uint32_t> precision_set;  // last SET_JPEGD_PRECISION_MODE value
    uint32_t display_mode = 0;
    qo_vdec_chn_param chn_param{};
    qo_vdec_protocol_param protocol_param{};
    bool started = false;
    uint32_t resets = 0;
    std::vector<SentStream> streams;
    std::vector<vdec_ext_image_info> ext_received;  // GET_FRAME ext records on arrival
    std::vector<qo_video_frame_info> released_frames;
    std::vector<qo_video_frame_info> released_inner;
};

// Snapshot of a descriptor's state (default-constructed for an unknown fd).
Channel channel(int fd);

// QUERY_STATUS answer of a descriptor (default: zeros).
void set_status(int fd, const qo_vdec_chn_status &status);

// Runs inside the ioctl, before the model acts, for every request with
// this number (0..21) on any descriptor; the argument is the descriptor.
// Must not issue requests on a simulated node.
void on_request(uint32_t nr, std::function<void(int fd)> callback);

// --- GET_FRAME ------------------------------------------------------------------

// One scripted answer to GET_FRAME: the answer and the bytes written
// through the record's three addresses (each only when present).
struct FrameJob {
    int answer = 0;
    std::optional<std::array<uint8_t, sizeof(qo_video_frame_info)>> frame;
    std::optional<std::array<uint8_t, sizeof(qo_vdec_stream)>> stream;
    std::optional<std::array<uint8_t, sizeof(vdec_ext_image_info)>> ext;
};

void push_job(int fd, const FrameJob &job);
// Answer of GET_FRAME with no job queued (default 0x2711).
void set_empty_answer(int answer);

// --- user-side work jobs ----------------------------------------------------------
//
// Every SEND_STREAM on a bound descriptor queues one job; GET_FRAME pops it
// (no job: the empty answer). A popped job writes the whole frame record
// (zeros or a template, with a tag in carried bytes 0x104..0x107), the 40
// submitted stream bytes, and by kind:
//   Done    ext untouched (done stays 1); frame flag `flag`
//   Soft    ext done 0, out_buf_size, orientation, precision_mode; frame
//           vir_addr and pixel_format from the pic record; flag 1; for
//           orientation 2..8 a canary-filled chip buffer of chip_size bytes
//   HwRot   ext done 0, chip buffer holding `picture`, before_rotate_*,
//           out_* (swapped for 5..8), out_buf_size, orientation,
//           raw_format; frame geometry from out_*; flag 0
//   Inner   ext done `done`; frame inner_addr at Q*R*3/2 bytes of `inner`
//           that end at a PROT_NONE page, plane_stride {P, Q, R},
//           height_stride H; flag 6
//   Flag4   ext done 0; flag 4; a chip buffer when `orientation` is set
//   Answer  the frame (when write_frame), then `answer`
// A channel created with payload 26 gets Soft jobs by default, others Done.
enum class JobKind { Done, Soft, HwRot, Inner, Flag4, Answer };

struct JobPlan {
    JobKind kind = JobKind::Done;
    int answer = 0;
    bool write_frame = true;
    std::optional<std::array<uint8_t, sizeof(qo_video_frame_info)>> frame_template;
    uint32_t flag = 0;  // Done
    // defaults come from the send record and the channel
    std::optional<uint32_t> out_buf_size;
    std::optional<uint32_t> orientation;
    std::optional<uint32_t> precision;
    std::optional<uint64_t> vir_addr;
    std::optional<uint32_t> pixel_format;
    std::optional<uint32_t> stream_len;
    std::optional<uint32_t> chip_size;  // default out_buf_size
    bool no_chip_buffer = false;
    // HwRot
    std::vector<uint8_t> picture;
    uint32_t raw_format = 0;
    uint32_t before_w = 0, before_h = 0, before_ws = 0, before_hs = 0;
    std::optional<uint32_t> out_w, out_h, out_ws, out_hs;
    std::optional<uint32_t> frame_width_stride, frame_height_stride;
    // Inner
    uint32_t P = 0, Q = 0, R = 0, H = 0;
    std::vector<uint8_t> inner;
    uint32_t done = 0;
};

// The job of the next SEND_STREAM on fd (once).
void set_next_job(int fd, const JobPlan &params);
// Queues a job as if a stream had been sent with `rec`.
void push_plan(int fd, const JobPlan &params, const vdec_send_stream_info &rec = {});
// Tag written into the frame of the last job popped on fd.
uint32_t last_tag(int fd);

// --- chip-process buffers and inner images ----------------------------------------

// A buffer FREE_CHIP_BUF may name by {chip_vir_addr, chip_phy_addr,
// before_rotate_size}; an unknown triple answers 0xA0058003.
void register_chip_buf(uint64_t vir, uint64_t phy, uint32_t size);
uint64_t chip_bufs_freed();
// Registered and job-made buffers not yet freed.
std::size_t chip_bufs_outstanding();
uint64_t inner_released();
std::size_t inner_outstanding();

// Benchmark mode: chip buffers that jobs make are plain allocations, neither
// filled with a canary nor scanned when freed (a library write to one goes
// unseen), and sent streams are neither copied nor kept in channel().streams.
void set_benchmark_mode(bool on);

}  // namespace kalo_sim::vdec

#pragma GCC visibility pop
