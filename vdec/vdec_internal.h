// Hidden helpers of the video decoder: the entry sequence that every channel
// operation starts with, the one function through which every /dev/vdec
// request goes, the answer normaliser and the channel-context accessors.
#pragma once

#include <cstdint>

#include "osal/kalo_internal.h"
#include "qo_errcode.h"
#include "qo_vdec.h"
#include "vdec/vdec_ioctl.h"

namespace kalo::vdec {

inline constexpr uint32_t kMod = QO_ID_VDEC;

// 0 stays 0, a VDEC code passes, anything else becomes SYS_NOT_READY.
constexpr uint32_t normalise(uint32_t r) noexcept { return kalo_normalise(kMod, r); }

// How the "not created" record of an operation ends.
enum class UnexistTail { Plain, Bang, Space };

// One channel operation: the caller's channel, its physical device and the
// global channel number that indexes every per-channel table.
struct Call {
    uint32_t chn = 0;
    uint32_t device = 0;
    uint32_t g = 0;
};

// Entry steps 1 to 4: physical device, range checks, lazy open of the
// channel's descriptor. 0 or the code to return.
uint32_t enter(uint32_t chn, Call &c) noexcept;

// Entry step 5 for one record address that must not be null.
uint32_t null_ptr() noexcept;

// Entry step 6: 0 when the channel is created, else logs and answers
// QO_ERR_VDEC_UNEXIST.
uint32_t check_created(const Call &c, UnexistTail tail = UnexistTail::Plain) noexcept;

// Entry steps 1 to 6 with the record addresses to check, in order.
template <typename... P>
uint32_t begin(uint32_t chn, Call &c, UnexistTail tail, const P *...ptrs) noexcept {
    uint32_t r = enter(chn, c);
    if (r != 0) {
        return r;
    }
    if ((!ptrs || ...)) {
        return null_ptr();
    }
    return check_created(c, tail);
}

// Lazy open of global channel g under the module mutex; 0 or
// QO_ERR_VDEC_INTERNAL.
uint32_t lazy_open(uint32_t g) noexcept;

// Descriptor of global channel g (-1 when not open).
int32_t fd_of(uint32_t g) noexcept;

// Issues one request on the descriptor of g and answers the driver's raw
// status. Requests without a record carry the argument 0.
uint32_t ioctl_raw(uint32_t g, unsigned long req, void *arg) noexcept;
uint32_t ioctl_raw_noarg(uint32_t g, unsigned long req) noexcept;

// Entry step 7: UNEXIST is logged as "has not been created" and returned,
// other answers are normalised.
uint32_t answer(const Call &c, uint32_t raw) noexcept;

inline uint32_t request(const Call &c, unsigned long req, void *arg) noexcept {
    return answer(c, ioctl_raw(c.g, req, arg));
}
inline uint32_t request_noarg(const Call &c, unsigned long req) noexcept {
    return answer(c, ioctl_raw_noarg(c.g, req));
}

// Frees the manager entry of g (state free, no kernel id).
void free_entry(uint32_t g) noexcept;

// Channel context of g.
inline bool ctx_is_jpeg(uint32_t g) noexcept { return g_chan_context[g].is_jpeg == 1; }
inline uint32_t ctx_create_mode(uint32_t g) noexcept { return g_chan_context[g].create_mode; }
// Atomic add with release ordering followed by a full barrier. The thread
// sanitizer does not model fences; there the add itself is sequentially
// consistent, which orders at least as much.
inline void add_with_barrier(uint32_t *word, uint32_t value) noexcept {
#if defined(__SANITIZE_THREAD__)
    (void)__atomic_add_fetch(word, value, __ATOMIC_SEQ_CST);
#else
    (void)__atomic_add_fetch(word, value, __ATOMIC_RELEASE);
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
#endif
}
inline void ctx_add_soft_decoded(uint32_t g) noexcept { add_with_barrier(&g_chan_context[g].soft_decoded_count, 1u); }
inline uint32_t ctx_soft_decoded(uint32_t g) noexcept {
    return __atomic_load_n(&g_chan_context[g].soft_decoded_count, __ATOMIC_ACQUIRE);
}

// Process id for records and logs.
int32_t tgid() noexcept;

}  // namespace kalo::vdec
