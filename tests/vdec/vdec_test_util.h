// Fixture and helpers of the VDEC tests: a started system on the simulated
// drivers, the /dev/vdec request log, entry states read through the
// exported entry functions, log records and guard-page buffers.
#pragma once

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/control/kalo_platform.h"
#include "qo_chn_mgr.h"
#include "qo_errcode.h"
#include "qo_sys.h"
#include "qo_vdec.h"
#include "sim/control/kalo_sim.h"
#include "tests/common/kalo_system_test.h"
#include "sim/control/kalo_sim_sys.h"
#include "sim/control/kalo_sim_vdec.h"
#include "vdec/vdec_ioctl.h"

namespace vdec_test {

namespace sim = kalo_sim;
namespace vsim = kalo_sim::vdec;
namespace slog = kalo_platform::slog;
namespace c_sec = kalo_platform::c_sec;
namespace hal = kalo_platform::hal;
using namespace kalo::vdec;

// Key of the simulated device; the counters, the request log and the scripted answers are all
// looked up by it.
inline constexpr const char *kNode = "/dev/vdec";

using kalo_test::start_system;
using VdecTest = kalo_test::SystemTest;

// Counts opens of the node over all channels, which lets tests tell a refusal before the open from
// one after it.
inline uint64_t opens() { return sim::counters(kNode).opens; }

inline std::vector<sim::Entry> requests(uint32_t req) { return sim::log_for(kNode, static_cast<uint32_t>(req)); }
inline std::size_t count(uint32_t req) { return requests(req).size(); }
inline std::vector<sim::Entry> vdec_log() { return sim::log_for(kNode); }

inline vdec_create_chn_info create_record(const sim::Entry &e) { return e.before_as<vdec_create_chn_info>(); }

// Entry state of global channel g: 2 created, 1 reserved, 0 free.
inline uint32_t state_of(uint32_t g) {
    // These checks answer 0 for yes, so the comparison with 0 means the channel is created.
    if (qo_mpi_vdec_check_chn_is_created(g) == 0) {
        return 2;
    }
    if (qo_mpi_vdec_check_chn_is_destory(g) == 0) {
        // Writes the entry back to state 0 without a kernel id, so that asking leaves it free for
        // the next create. Because of this write, call it only when no other thread is working on
        // the entry.
        qo_mpi_vdec_set_chn_state_and_kernel_chn_id(g, 0, -1);
        return 0;
    }
    return 1;
}

// The entry is free and holds no kernel id.
inline void expect_free(uint32_t g) {
    EXPECT_EQ(state_of(g), 0u);
    EXPECT_EQ(get_vdec_chn_manager(g)->kernel_chn_id, 0xFFFFFFFFu);
}

// The next `times` requests of this kind get `answer`. In the default mode the simulated driver
// does not carry them out, so its channels stay as they were.
inline void script(uint32_t req, int answer, unsigned times = 1, sim::Mode mode = sim::Mode::skip_model) {
    sim::script(kNode, req, times, answer, 0, mode);
}

// Driver answers are signed, while the error codes have their top bit set; 0xA0058FFF becomes a
// negative int with the same bits.
inline int code(uint32_t c) { return static_cast<int>(c); }

// Records whose text contains `needle`.
inline std::vector<slog::Record> records_with(const std::string &needle) {
    std::vector<slog::Record> out;
    for (const auto &r : slog::records()) {
        if (r.text.find(needle) != std::string::npos) {
            out.push_back(r);
        }
    }
    return out;
}

inline bool has_record(const std::string &needle) { return !records_with(needle).empty(); }

inline qo_vdec_chn_attr attr_of(uint32_t type) {
    qo_vdec_chn_attr a{};
    a.type = type;
    // The reserved bytes get the distinct values 0x40, 0x41 and so on, so a copy that leaves them
    // out is visible in a comparison.
    for (std::size_t i = 0; i < sizeof(a.rsv_04); ++i) {
        a.rsv_04[i] = static_cast<uint8_t>(0x40 + i);
    }
    return a;
}

inline uint32_t create(uint32_t chn, uint32_t type = QO_PT_H264) {
    const qo_vdec_chn_attr a = attr_of(type);
    return QoMpiVdecCreateChn(chn, &a);
}

// A zcl-mode channel with the caller's number.
inline uint32_t create_zcl(uint32_t chn, uint32_t type = QO_PT_JPEG) {
    const qo_vdec_chn_attr a = attr_of(type);
    return QoMpiVdecCreateChnEx2(chn, &a, 0);
}

inline uint64_t addr_of(const void *p) { return reinterpret_cast<uint64_t>(p); }

// Exactly n bytes that end where a PROT_NONE page begins.
class GuardBuf {
public:
    // Rounds n up to whole pages and adds the guard page. With 4096-byte pages, n = 100 gives a
    // span of 8192, and data() is base + 3996, so byte 100 is the first one that faults.
    explicit GuardBuf(std::size_t n) : n_(n) {
        page_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        span_ = (n + page_ - 1) / page_ * page_ + page_;
        // For n = 0 the sum is the guard page alone. One more page keeps readable memory in front
        // of it, and data() then points at the first guarded byte.
        if (span_ == page_) {
            span_ += page_;
        }
        base_ = static_cast<uint8_t *>(mmap(nullptr, span_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        if (base_ == MAP_FAILED) {
            throw std::runtime_error("mmap");
        }
        mprotect(base_ + span_ - page_, page_, PROT_NONE);
    }
    ~GuardBuf() { munmap(base_, span_); }
    // The object owns its mapping; a copy would unmap the same range a second time.
    GuardBuf(const GuardBuf &) = delete;
    GuardBuf &operator=(const GuardBuf &) = delete;

    // The end is what is aligned, not the start: an odd n gives an odd address.
    uint8_t *data() const { return base_ + span_ - page_ - n_; }
    std::size_t size() const { return n_; }
    uint64_t addr() const { return reinterpret_cast<uint64_t>(data()); }

private:
    std::size_t n_;
    std::size_t page_ = 0;
    std::size_t span_ = 0;
    uint8_t *base_ = nullptr;
};

}  // namespace vdec_test
