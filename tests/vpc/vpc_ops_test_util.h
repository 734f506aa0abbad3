// Helpers of the colour, border, histogram, pyramid, LUT and batch tests.
// Records are read at the driver protocol's byte offsets.
#pragma once

#include <cmath>
#include <limits>

#include "vpc_test_util.h"

namespace vpc_ops_test {

using namespace vpc_test;

constexpr uint32_t kConvertColor = 0x7DF87606;
constexpr uint32_t kPyramid = 0x7DF87607;
constexpr uint32_t kCalcHist = 0x7DF87608;
constexpr uint32_t kCopyMakeBorder = 0x7DF8760D;
constexpr uint32_t kLutRemap = 0x7DF8760E;
constexpr uint32_t kCropResizeBorder = 0x7DF8760F;
constexpr uint32_t kBatchPaste = 0x50307610;
constexpr uint32_t kBatchBorder = 0x50307611;

constexpr uint64_t kFakeAddress = 0x7f0000000000ull;  // never dereferenced by the library
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The one request of `request` the driver saw.
inline kalo_sim::Entry only(uint32_t request) {
    auto sent = vpc_log(request);
    EXPECT_EQ(sent.size(), 1u) << kalo_test::dump_records();
    return sent.empty() ? kalo_sim::Entry{} : sent[0];
}

// What the driver copied from `addr` during the request.
inline std::vector<uint8_t> attached(const kalo_sim::Entry &e, uint64_t addr) {
    for (const auto &a : e.attachments) {
        if (a.addr == addr) {
            return a.bytes;
        }
    }
    return {};
}

// One region of crop-resize-make-border (single or batch).
inline qo_vpc_crop_resize_border_info border_region(const qo_pic_info &out, qo_vpc_crop_region crop,
                                                    uint32_t rw, uint32_t rh, uint32_t type,
                                                    double s0 = 0, double s1 = 0, double s2 = 0) {
    qo_vpc_crop_resize_border_info e{};
    e.dest_pic_info = out;
    e.crop_region = crop;
    e.resize_info = {rw, rh, 0};
    e.border_type = type;
    e.scalar_value[0] = s0;
    e.scalar_value[1] = s1;
    e.scalar_value[2] = s2;
    return e;
}

// A semi-planar 4:2:0 source in host memory, 1920 x 1080 strides.
struct Nv12Source {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(1920 * 1620);
    qo_pic_info pic{};
    explicit Nv12Source(uint32_t w = 1918) {
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            bytes[i] = static_cast<uint8_t>(i * 13 + 1);
        }
        pic = qo_pic_info{reinterpret_cast<uint64_t>(bytes.data()),
                          static_cast<uint32_t>(bytes.size()),
                          w,
                          1080,
                          1920,
                          1080,
                          1};
    }
    // True when every chroma row repeats its last pair beyond the width.
    bool padded(const std::vector<uint8_t> &b) const {
        const uint32_t w = pic.picture_width;
        for (uint32_t y = 0; y < 540; ++y) {
            const uint8_t *row = b.data() + 1920 * 1080 + 1920 * y;
            if (row[w] != row[w - 2] || row[w + 1] != row[w - 1]) {
                return false;
            }
        }
        return true;
    }
};

}  // namespace vpc_ops_test
