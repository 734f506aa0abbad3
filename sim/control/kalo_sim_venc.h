// Test knobs of the simulated /dev/venc driver (sim/models/venc.cpp).
//
// The model keeps 512 kernel channel ids, numbered device * 256 + i. A
// descriptor becomes a channel when CREATE_CHN binds a free id to it; every
// other channel request on an unbound descriptor answers 0xA0088005. The
// module-parameter requests need no channel. Answers are status codes
// returned as the ioctl's value, errno untouched.
//
// The model reads and writes records at the byte offsets of the driver
// protocol, never through the library's record types. It reads the payload
// type of a channel from the first u32 of the attribute the create record
// points to. Bytes the protocol leaves unset must arrive as zero; anything
// else is a violation.
//
// State is keyed by the descriptor the library opened (g_mpi_venc_chn[g].fd).
// Everything goes back to its defaults in kalo_sim::reset(), which also
// unmaps the stream data the model placed in real memory.
//
// Streams: the model remembers the driver address (drv_addr) of every pack
// it handed out with GET_STREAM until RELEASE_STREAM gives it back. A release
// must carry, in each of its pack_count packs, one of those addresses in
// drv_addr and, in data_addr, its process address (the channel's buffers,
// each matched over twice its size; 0 outside them) or, on a zero-copy
// channel, the address itself. Anything else (an address never handed out,
// one already released, a process address in drv_addr) is a violation and
// answers 0xA0088003. A scripted release in Mode::skip_model leaves the
// addresses handed out, as a refusing driver would; Mode::run_model releases
// them before the answer is replaced.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#pragma GCC visibility push(default)

namespace kalo_sim::venc {

inline constexpr const char *kNode = "/dev/venc";
inline constexpr uint32_t kKernelIds = 512;
inline constexpr int kExist = static_cast<int>(0xA0088004u);
inline constexpr int kUnexist = static_cast<int>(0xA0088005u);
inline constexpr int kIllegalParam = static_cast<int>(0xA0088003u);
// The module parameter as this driver keeps it.
inline constexpr std::size_t kModParamSize = 16;

// --- kernel ids ---------------------------------------------------------------

// Marks an id as taken by another process (CREATE_CHN answers 0xA0088004).
void occupy_kid(uint32_t kid);
// Frees an id, whoever holds it (a bound descriptor becomes unbound).
void free_kid(uint32_t kid);
// Kernel id bound to a descriptor, or -1.
int32_t kid_of(int fd);

// --- buffers -------------------------------------------------------------------

struct BufInfo {
    uint64_t phys[3] = {};
    uint64_t user[3] = {};
    uint32_t size[3] = {};
    uint32_t payload_type = 0;
    uint32_t copy_mode = 1;  // 0: zero-copy channel
};
// What GET_BUF_INFO answers for a channel on kernel id kid when nothing was
// set: phys 0x10000000 + kid * 0x100000 + i * 0x10000, user 0x7e0000000000
// + the same offset, size 0x8000, copy_mode 1, the channel's payload type.
BufInfo default_buf_info(uint32_t kid, uint32_t payload_type);
// GET_BUF_INFO of kernel id kid answers this from now on.
void set_buf_info(uint32_t kid, const BufInfo &info);

// --- per-channel state -----------------------------------------------------------

struct SentFrame {
    uint32_t request = 0;  // SEND_FRAME or SEND_FRAME_EX
    std::array<uint8_t, 464> record{};
};

struct ReleasedStream {
    std::array<uint8_t, 384> stream{};
    std::vector<std::array<uint8_t, 144>> packs;  // pack_count packs, as they arrived
};

struct Channel {
    int32_t kid = -1;
    std::array<uint8_t, 116> attr{};                  // from CREATE_CHN, replaced by SET_CHN_ATTR
    std::optional<std::array<uint8_t, 16>> ex_param;  // the extended-create parameter
    uint32_t tgid = 0;
    uint32_t chn = 0;
    uint32_t device_id = 0;
    bool started = false;
    std::optional<uint32_t> recv_param;
    std::vector<uint32_t> idr;
    std::vector<SentFrame> frames;
    std::vector<ReleasedStream> released;
    std::map<uint32_t, std::vector<uint8_t>> params;  // by the number of the set request
    std::map<uint32_t, std::array<uint8_t, 32>> roi;  // by ROI index
    std::optional<std::array<uint32_t, 2>> compact;   // {table_type, enable}
};

// Snapshot of a descriptor's state (default-constructed for an unknown fd).
Channel channel(int fd);

// QUERY_STATUS answer of a descriptor (default: zeros).
void set_status(int fd, const std::array<uint8_t, 96> &status);

// Runs inside the ioctl, before the model acts, for every request with this
// number (0..43) on any descriptor; the argument is the descriptor. Must not
// issue requests on a simulated node.
void on_request(uint32_t nr, std::function<void(int fd)> callback);

// --- GET_STREAM ------------------------------------------------------------------

// One answer to GET_STREAM. With answer 0 the model writes the packs through
// the stream's pack address and the other fields into the record.
//
// pack_data[k], when not empty, is pack k's data in real memory: the model
// copies it into a mapping of exactly that size that ends against an
// inaccessible page, and writes the mapping's address as pack k's drv_addr.
// The mapping lives until the pack is released (or kalo_sim::reset()), so a
// test reads what the library wrote there through the pack's data_addr
// before it releases the stream.
struct StreamJob {
    int answer = 0;
    uint32_t pack_count = 0;
    std::optional<double> psnr;  // written at the stream's psnr when set
    uint32_t psnr_num = 0;
    uint32_t psnr_den = 0;
    std::vector<std::array<uint8_t, 144>> packs;
    std::vector<std::vector<uint8_t>> pack_data;
    uint64_t input_addr = 0;
    uint32_t sample_enable = 0;
    uint32_t sample_type = 0;
};
void push_stream(int fd, const StreamJob &job);
// Answer of GET_STREAM with no job queued (default -1 with errno ETIMEDOUT).
void set_empty_answer(int answer, int err);
// Driver addresses handed out on fd and not released yet, in order.
std::vector<uint64_t> outstanding(int fd);

// --- module parameter -----------------------------------------------------------

struct ModParamCall {
    bool set = false;
    uint32_t device_id = 0;
    std::array<uint8_t, kModParamSize> bytes{};  // read (set) or written (get)
};
std::vector<ModParamCall> mod_param_calls();
// What GET_MOD_PARAM writes (default: zeros; SET_MOD_PARAM replaces it).
void set_mod_param(const std::array<uint8_t, kModParamSize> &bytes);

}  // namespace kalo_sim::venc

#pragma GCC visibility pop
