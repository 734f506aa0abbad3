// Helpers shared by the PNGD tests: log and copy-failure shortcuts over the
// platform stand-ins, and a fixture with the system started.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/control/kalo_platform.h"
#include "qo_chn_mgr.h"
#include "qo_errcode.h"
#include "qo_pngd.h"
#include "qo_sys.h"
#include "sim/control/kalo_sim.h"
#include "sim/control/kalo_sim_pngd.h"
#include "tests/common/kalo_test.h"

namespace pngd_test {

inline void clear_logs() { kalo_platform::slog::clear(); }
inline bool log_contains(const std::string &text) { return kalo_test::count_matching(text) > 0; }
inline std::size_t log_count(const std::string &text, int level = -1) {
    return kalo_test::count_matching(text, level);
}
inline std::string dump_logs() { return kalo_test::dump_records(); }

// memcpy_s fails once after `n` more successful calls; -1 disarms.
inline void fail_memcpy_s_after(int n) {
    using kalo_platform::c_sec::Fn;
    if (n < 0) {
        kalo_platform::c_sec::disarm(Fn::memcpy_s);
    } else {
        kalo_platform::c_sec::fail_nth(Fn::memcpy_s, static_cast<uint32_t>(n) + 1);
    }
}

// Requests of /dev/pngd in arrival order.
inline std::vector<kalo_sim::Entry> pngd_log(uint32_t request) {
    return kalo_sim::log_for(kalo_sim::pngd::kNode, request);
}
inline std::vector<kalo_sim::Entry> pngd_log() { return kalo_sim::log_for(kalo_sim::pngd::kNode); }

// Simulator and stand-ins at their defaults, the system started.
class PngdTest : public kalo_test::KaloTest {
protected:
    void SetUp() override {
        kalo_test::KaloTest::SetUp();
        ASSERT_EQ(QoMpiSysInit(), 0u);
        kalo_sim::clear_log();
        clear_logs();
    }
};

// A PNG stream record over bytes the caller keeps alive.
inline qo_img_stream stream_of(const std::vector<uint8_t> &png) {
    qo_img_stream s{};
    s.type = QO_PT_PNG;
    s.addr = reinterpret_cast<uintptr_t>(png.data());
    s.len = static_cast<uint32_t>(png.size());
    return s;
}

inline uint32_t align_up(uint32_t v, uint32_t a) { return (v + a - 1) / a * a; }

inline qo_pngd_chn_attr pattern_attr() {
    qo_pngd_chn_attr a{};
    for (uint32_t i = 0; i < sizeof(a.data); ++i) {
        a.data[i] = static_cast<uint8_t>(i);
    }
    return a;
}

}  // namespace pngd_test
