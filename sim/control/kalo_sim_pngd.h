// Knobs of the /dev/pngd model.
//
// The simulated driver keeps a queue of jobs per kernel channel and never
// touches stream or pixel bytes. Its choices where the real driver's working
// is not known:
//   - An open gives a descriptor without a channel; a successful CREATE binds
//     one kernel channel (ids 0..255, one id space per process) to it.
//     SEND, GET and SET_ZCL act on the descriptor's channel; on a descriptor
//     without one they answer 0xA0408005.
//   - CREATE answers 0xA0408004 when the kernel id is live, in the taken set,
//     or the descriptor is already bound; an id above 255 gets 0xA0408003.
//   - DESTROY takes a plain number (logged, not compared with the kernel id,
//     which differs after a search); it unbinds, drops the queued jobs and
//     wakes the channel's blocked GETs, which answer 0xA0408005.
//   - SEND appends copies of the stream (40 bytes) and picture (32 bytes);
//     with a queue limit set, a full queue answers the limit's code.
//   - GET: -1 waits for a job or the destruction, 0 polls, n waits up to n ms;
//     a job writes its picture record at the u64 at 0x08 and its stream
//     record at the u64 at 0x10; no job in time gives the timeout answer
//     (default -1 with ETIMEDOUT). Each job goes to exactly one caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pngd/pngd_ioctl.h"

#pragma GCC visibility push(default)

namespace kalo_sim::pngd {

inline constexpr const char *kNode = "/dev/pngd";
inline constexpr uint32_t kCreate = 0x40406400;
inline constexpr uint32_t kDestroy = 0x00006401;
inline constexpr uint32_t kSend = 0x40506402;
inline constexpr uint32_t kGet = 0xc0186403;
inline constexpr uint32_t kSetZcl = 0x40106404;
inline constexpr uint32_t kMaxKernelChn = 256;

// Kernel ids that CREATE refuses with 0xA0408004 as if another process held
// them. Default: none.
void set_taken(const std::vector<uint32_t> &ids);
// Answer of a GET that found no job in time. Default -1 with ETIMEDOUT.
void set_timeout_answer(int answer, int err = 0);
// The next CREATE that tries `kernel_id` answers `answer` (with errno `err`
// when non-zero) instead of running; one-shot per call, queued in order.
void script_create_for(uint32_t kernel_id, int answer, int err = 0);
// At most `limit` queued jobs per channel; SEND on a full queue answers
// `answer`. 0 (the default) means no limit.
void set_queue_limit(std::size_t limit, int answer);

// A job as the driver hands it back.
struct Job {
    qo_pic_info pic;
    qo_img_stream stream;
};
// Appends a job the library never sent; false when the channel is not live.
bool push_job(uint32_t kernel_id, const Job &job);
std::size_t queue_depth(uint32_t kernel_id);

struct Channel {
    uint32_t kernel_id;
    pngd_create_chn_info create;  // the record that bound it
    bool zcl_set;
    zcl_ctrl_info zcl;  // the last SET_ZCL
    int fd;
};
// Live kernel channels, by kernel id.
std::vector<Channel> channels();
// Descriptors of /dev/pngd open now.
std::size_t open_count();

}  // namespace kalo_sim::pngd

#pragma GCC visibility pop
