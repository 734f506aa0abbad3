// Fixture and helpers of the VPC tests. Driver records are read at the byte
// offsets of the driver protocol, not through the library's structs, so a
// packing mistake in the library shows up here.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/control/kalo_platform.h"
#include "qo_chn_mgr.h"
#include "qo_errcode.h"
#include "qo_sys.h"
#include "qo_vpc.h"
#include "sim/control/kalo_sim.h"
#include "sim/control/kalo_sim_sys.h"
#include "sim/control/kalo_sim_vpc.h"
#include "tests/common/kalo_test.h"

namespace vpc_test {

// Gives the VPC tests a common start state and a view of what reached the driver. VpcTest brings
// the system up through start_system, which empties the logs last, so later counts cover only the
// test's own calls. The log helpers then select the requests sent to this node, the byte readers
// pick fields out of records, and the index helpers look into the library's channel state.
constexpr const char *kVpc = "/dev/vpc";

// Request numbers as the driver defines them.
constexpr uint32_t kCreate = 0x401C7600;
constexpr uint32_t kDestroy = 0x00007601;
constexpr uint32_t kCrop = 0x7DF87602;
constexpr uint32_t kResize = 0x7DF87603;
constexpr uint32_t kCropResize = 0x7DF87604;
constexpr uint32_t kCropResizePaste = 0x7DF87605;
constexpr uint32_t kGetResult = 0x40087609;
constexpr uint32_t kCreateEx = 0x4050760A;
constexpr uint32_t kAlloc = 0x401C760B;
constexpr uint32_t kReset = 0x401C760C;
constexpr uint32_t kCmdBuf = 0x00007614;
constexpr uint32_t kCropResizeResizePaste = 0x7DF87615;
constexpr uint32_t kOptAttr = 0x40107618;
// The four crop and resize families of request numbers carry this size in their upper half, below
// the 0x4000 bit, so a new record size changes those numbers too.
constexpr std::size_t kTaskSize = 0x3df8;

constexpr uint32_t kChipUnset = 8;

// Copies the bytes because a field may sit at an unaligned offset. The caller keeps off + 4 within
// the buffer.
inline uint32_t u32_at(const std::vector<uint8_t> &b, std::size_t off) {
    uint32_t v;
    std::memcpy(&v, b.data() + off, 4);
    return v;
}
inline uint64_t u64_at(const std::vector<uint8_t> &b, std::size_t off) {
    uint64_t v;
    std::memcpy(&v, b.data() + off, 8);
    return v;
}
inline uint16_t u16_at(const std::vector<uint8_t> &b, std::size_t off) {
    uint16_t v;
    std::memcpy(&v, b.data() + off, 2);
    return v;
}

inline std::vector<kalo_sim::Entry> vpc_log() { return kalo_sim::log_for(kVpc); }
inline std::vector<kalo_sim::Entry> vpc_log(uint32_t request) { return kalo_sim::log_for(kVpc, request); }
inline std::size_t vpc_requests() { return vpc_log().size(); }
inline uint64_t vpc_opens() { return kalo_sim::counters(kVpc).opens; }

inline std::size_t logged(const std::string &needle, int level = -1) {
    return kalo_test::count_matching(needle, level);
}

// Index of user channel chn on physical device dev.
constexpr uint32_t index_of(uint32_t dev, uint32_t chn) { return dev * 513 + chn; }

inline int32_t fd_of(uint32_t index) { return g_chn_contex[index].fd; }
inline uint32_t state_of(uint32_t index) { return get_vpc_chn_manager(index)->state; }

// Starts the system module with the given chip type (kChipUnset leaves the
// chip type unread).
inline void start_system(uint32_t chip) {
    // The chip type query is scripted to fail with EIO, so init has to report an error and the
    // chip type stays not ready.
    if (chip == kChipUnset) {
        kalo_sim::sys::set_chip_type(kChipUnset);
        kalo_sim::script(kalo_sim::sys::kNode, kalo_sim::sys::kGetChipType, 1, -1, EIO,
                         kalo_sim::Mode::run_model);
        // A failed ASSERT returns from this helper only; the caller runs on, with the logs not yet
        // cleared.
        ASSERT_NE(QoMpiSysInit(), 0u);
        uint32_t chip_type = 0;
        ASSERT_EQ(QoMpiSysGetChipType(&chip_type), QO_ERR_SYS_SYS_NOT_READY);
    } else {
        kalo_sim::sys::set_chip_type(chip);
        ASSERT_EQ(QoMpiSysInit(), 0u);
    }
    kalo_sim::clear_log();
    kalo_platform::slog::clear();
}

inline void enable_info() { kalo_platform::slog::set_check_answer(1, 1); }

// A picture description whose address the library never dereferences;
// strides default to the size.
inline qo_pic_info picture(uint32_t w, uint32_t h, uint32_t fmt, uint32_t ws = 0, uint32_t hs = 0) {
    // The size is the largest 32-bit value, so buffer checks pass until a test lowers it. A stride
    // of 0 means the default and has to be set on the result instead.
    return qo_pic_info{0x7f0000000000ull, 0xFFFFFFFFu, w, h, ws != 0 ? ws : w, hs != 0 ? hs : h, fmt};
}

inline qo_vpc_chn_attr plain_attr() {
    qo_vpc_chn_attr a{};
    // Each byte differs from its neighbour, so a shifted copy shows. The 8-bit counter needs data
    // to stay below 256 bytes, or the loop would not end.
    for (uint8_t i = 0; i < sizeof(a.data); ++i) {
        a.data[i] = static_cast<uint8_t>(0x10 + i);
    }
    return a;
}

inline qo_vpc_chn_attr_ex ex_attr(uint64_t user_data = 0x1122334455667788ull) {
    qo_vpc_chn_attr_ex a{};
    for (uint8_t i = 0; i < sizeof(a.data); ++i) {
        a.data[i] = static_cast<uint8_t>(0x40 + i);
    }
    a.user_data = user_data;
    return a;
}

inline uint32_t create(uint32_t chn) {
    const qo_vpc_chn_attr a = plain_attr();
    return QoMpiVpcCreateChn(chn, &a);
}

class VpcTest : public kalo_test::KaloTest {
protected:
    void SetUp() override {
        KaloTest::SetUp();
        start_system(2);
    }
};

// All threads share one f, which must therefore bear concurrent calls. Joining before the return
// keeps the captured reference valid.
template <class F>
void run_threads(unsigned n, F &&f) {
    std::vector<std::thread> ts;
    ts.reserve(n);
    for (unsigned i = 0; i < n; ++i) {
        // i is captured by value because the loop changes it while threads start.
        ts.emplace_back([&f, i] { f(i); });
    }
    for (auto &t : ts) {
        t.join();
    }
}

}  // namespace vpc_test
