// Fixture of the round-view tests: a created channel on chip type 2, an ipm
// table with a pattern of cameras, weights and positions, and four cameras.
#pragma once

#include <atomic>
#include <vector>

#include "qo_vpc_roundview.h"
#include "vpc_warp_test_util.h"

namespace vpc_test {

// Builds a complete stitching request that a round-view test can send unchanged or spoil in one
// field. SetUp extends the VPC fixture with channel 5, fills the table, describes it in para and
// links the pictures into pics. set() hands over para and run() hands over pics, both on that same
// channel, so a test edits the members first and then calls them.
constexpr uint32_t kStitchWarp = 0x40707612;
constexpr uint32_t kStitchBlend = 0x40707613;

// Weights are quarters that sum to 1: column 3 gives 0.75 and 0.25. Both camera indices agree on
// even rows and differ by two on odd ones, as row 1, column 2 gives 3 and 1.
inline qo_roundview_ipm_entry ipm_entry(uint32_t r, uint32_t c) {
    qo_roundview_ipm_entry e{};
    e.pic1_index = (r + c) % 4;
    e.pic2_index = (r * 3 + c * 5) % 4;
    e.weight1 = static_cast<float>(c % 5) / 4.0f;
    e.weight2 = 1.0f - e.weight1;
    e.pic1_x = static_cast<float>(c) * 3.5f + 0.25f;
    e.pic1_y = static_cast<float>(r) * 2.75f;
    e.pic2_x = static_cast<float>(c) * 2.0f + 0.5f;
    e.pic2_y = static_cast<float>(r) * 5.0f + 0.125f;
    return e;
}

class RoundviewTest : public VpcTest {
public:
    static constexpr uint32_t kChn = 5;
    static constexpr uint32_t kOutW = 16, kOutH = 8, kInW = 64, kInH = 48;

    uint32_t index() const { return index_of(0, kChn); }
    vpc_chn_context &ctx() const { return g_chn_contex[index()]; }

    void SetUp() override {
        VpcTest::SetUp();
        ASSERT_EQ(create(kChn), 0u);
        table.resize(kOutW * kOutH);
        for (uint32_t r = 0; r < kOutH; ++r) {
            for (uint32_t c = 0; c < kOutW; ++c) {
                table[r * kOutW + c] = ipm_entry(r, c);
            }
        }
        // para keeps the raw address of the table, so this follows the resize; growing the table
        // later can leave para pointing at freed storage.
        para = ipm_para(table.data(), kOutW, kOutH);
        init_pictures();
        // Drops the traffic of channel creation, so tests count only their own requests.
        kalo_sim::clear_log();
        kalo_platform::slog::clear();
    }

    void init_pictures() {
        for (uint32_t i = 0; i < 4; ++i) {
            cams[i] = {0x100000ull * (i + 1), kInW * kInH * 3 / 2, kInW, kInH, kInW, kInH, 1};
        }
        dest = {0x900000, kOutW * kOutH * 3 / 2, kOutW, kOutH, kOutW, kOutH, 1};
        pics.dest_pic = &dest;
        pics.input_pic_num = 4;
        pics.source_pic = cams;
    }

    static qo_roundview_stitching_para ipm_para(const qo_roundview_ipm_entry *t, uint32_t w, uint32_t h) {
        qo_roundview_stitching_para p{};
        p.in_width = kInW;
        p.in_height = kInH;
        p.out_width = w;
        p.out_height = h;
        // The length counts entries, not bytes: 16 x 8 gives 128.
        p.ipm_conf.ipm.ipm_table_len = w * h;
        p.ipm_conf.ipm.ipm_table_address = reinterpret_cast<uint64_t>(t);
        p.stitch_table_type = QO_ROUNDVIEW_TABLE_IPM;
        return p;
    }

    uint32_t set() { return QoMpiVpcSetRoundviewStitchParam(kChn, &para); }
    uint32_t run() { return QoMpiVpcRoundviewStitching(kChn, &pics, &task_id, 30); }

    std::vector<qo_roundview_ipm_entry> table;
    qo_roundview_stitching_para para{};
    qo_pic_info cams[4]{};
    qo_pic_info dest{};
    qo_roundview_stitching_pic_param pics{};
    uint32_t task_id = 0;
};

}  // namespace vpc_test
