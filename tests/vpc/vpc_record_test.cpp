// The task record's defaults and the chroma padding of a source picture.
#include <memory>

#include "vpc_test_util.h"

namespace {

using namespace vpc_test;

using VpcTaskRecord = VpcTest;
using VpcPadding = kalo_test::KaloTest;

// Reads the record as raw bytes, so a comparison covers the whole structure and not only its named
// fields.
std::vector<uint8_t> bytes_of(const vpc_task_cmd &cmd) {
    const auto *p = reinterpret_cast<const uint8_t *>(&cmd);
    return std::vector<uint8_t>(p, p + sizeof(cmd));
}

// memcpy lets the offset have any alignment and stores the value in host byte order. Nothing
// checks the bound, so off + 4 must stay within b.
void put32(std::vector<uint8_t> &b, std::size_t off, uint32_t v) { std::memcpy(b.data() + off, &v, 4); }
void put16(std::vector<uint8_t> &b, std::size_t off, uint16_t v) { std::memcpy(b.data() + off, &v, 2); }

// The bytes vpc_init_task_cmd must leave in a 0xA5-filled record.
std::vector<uint8_t> expected_init(uint32_t w, uint32_t h, uint32_t n) {
    // Bytes that no line below overwrites stay 0xA5, so a stray write by the initialiser shows up
    // as a difference just as a missing one does.
    std::vector<uint8_t> b(kTaskSize, 0xA5);
    for (uint32_t i = 0; i < n; ++i) {
        // There is no clamp here, so n must be at most 256: the 16-byte entries start at 0x820,
        // and 0x820 + 16 * 256 = 0x1820 is where the next table begins.
        put32(b, 0x820 + 16 * i, 0);
        put32(b, 0x820 + 16 * i + 4, 0);
        put32(b, 0x820 + 16 * i + 8, w);
        put32(b, 0x820 + 16 * i + 12, h);
        // Both tables hold sizes in 16 bits, so the cast keeps the low half: a width of 70000 is
        // expected as 70000 - 65536 = 4464. The crop entry above keeps all 32 bits.
        for (const std::size_t base : {std::size_t{0x1820}, std::size_t{0x1e20}}) {
            put16(b, base + 6 * i, static_cast<uint16_t>(w));
            put16(b, base + 6 * i + 2, static_cast<uint16_t>(h));
            put16(b, base + 6 * i + 4, 0);
        }
        put32(b, 0x2420 + 8 * i, 0);
        put32(b, 0x2420 + 8 * i + 4, 0);
    }
    // These words lie outside the per-entry tables and are cleared once, whatever n is.
    for (const std::size_t off : {0x3820, 0x3824, 0x3828, 0x382c, 0x3830, 0x3960, 0x3970, 0x3c74, 0x3c80, 0x3cd0}) {
        put32(b, off, 0);
    }
    std::memset(b.data() + 0x3c98, 0, 56);  // lut_config
    std::memset(b.data() + 0x3dd8, 0, 20);  // csc_conf
    return b;
}

TEST_F(VpcTaskRecord, DefaultsTouchExactlyTheirFields) {
    struct Row {
        // n is the count passed in and written the count of entries that must be filled: a request
        // for 300 stops at 256, where the tables are full.
        uint32_t w, h, n, written;
    };
    for (const Row row : {Row{1920, 1080, 3, 3}, Row{640, 480, 300, 256}, Row{70000, 70001, 1, 1}}) {
        SCOPED_TRACE(row.n);
        auto cmd = std::make_unique<vpc_task_cmd>();
        std::memset(cmd.get(), 0xA5, sizeof(*cmd));
        vpc_init_task_cmd(cmd.get(), row.w, row.h, row.n);
        const std::vector<uint8_t> got = bytes_of(*cmd);
        const std::vector<uint8_t> want = expected_init(row.w, row.h, row.written);
        for (std::size_t i = 0; i < kTaskSize; ++i) {
            ASSERT_EQ(got[i], want[i]) << "byte 0x" << std::hex << i;
        }
    }
    auto cmd = std::make_unique<vpc_task_cmd>();
    vpc_init_task_cmd(cmd.get(), 70000, 6, 1);
    EXPECT_EQ(cmd->resize_info[0].resize_width, 4464u);  // stored in 16 bits
    EXPECT_EQ(cmd->crop_region[0].crop_width, 70000u);
}

TEST_F(VpcTaskRecord, LutConfigClearFailureIsOnlyLogged) {
    auto cmd = std::make_unique<vpc_task_cmd>();
    std::memset(cmd.get(), 0xA5, sizeof(*cmd));
    // The first memset_s call after this line fails with 34, so the test relies on lut_config
    // being the first block cleared that way. The plain memset above does not use up the failure.
    kalo_platform::c_sec::fail_nth(kalo_platform::c_sec::Fn::memset_s, 1, 34);
    vpc_init_task_cmd(cmd.get(), 100, 50, 2);
    EXPECT_EQ(logged("memset lut_config failed! ret = 34", 3), 1u);
    std::vector<uint8_t> want = expected_init(100, 50, 2);
    // Only these 56 bytes go back to the fill pattern; the rest must still be initialised, so the
    // failure may not end the function early.
    std::memset(want.data() + 0x3c98, 0xA5, 56);  // the failed clear left it
    EXPECT_EQ(bytes_of(*cmd), want);
}

TEST(VpcPaddingCandidate, Formats) {
    EXPECT_EQ(vpc_is_semi_planar_420_422(0), 0u);
    for (uint32_t f = 1; f <= 4; ++f) {
        EXPECT_EQ(vpc_is_semi_planar_420_422(f), 1u);
    }
    EXPECT_EQ(vpc_is_semi_planar_420_422(5), 0u);
    EXPECT_EQ(vpc_is_semi_planar_420_422(1000), 0u);
}

// A host picture with a canary copy: everything but the padded bytes must
// stay as it was.
struct HostPicture {
    // pic.picture_address points into this vector, so it must not be resized after construction,
    // and a copied HostPicture would still describe the first one's buffer.
    std::vector<uint8_t> bytes;
    qo_pic_info pic{};

    HostPicture(uint32_t w, uint32_t h, uint32_t ws, uint32_t hs, uint32_t format, uint64_t extra = 0) {
        // Formats up to 2 get half as many chroma rows as luma rows, the others equally many. With
        // 1920 x 1080 strides that is 1920 * 1620 or 1920 * 2160 bytes.
        const uint64_t chroma_rows = format <= 2 ? hs / 2 : hs;
        bytes.resize(static_cast<std::size_t>(ws) * (hs + chroma_rows) + extra);
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            // Bytes two apart differ by 62 modulo 256, so an unpadded row cannot pass for a padded
            // one by chance.
            bytes[i] = static_cast<uint8_t>(i * 31 + 7);
        }
        pic = qo_pic_info{reinterpret_cast<uint64_t>(bytes.data()), static_cast<uint32_t>(bytes.size()), w, h, ws,
                          hs, format};
    }
};

// Rows of the chroma plane whose last pair was repeated; -1 for untouched.
void expect_padded(const HostPicture &p, const std::vector<uint8_t> &before, uint64_t rows) {
    // With rows = 0 the expected picture equals the earlier copy, which turns this into a check
    // that nothing changed.
    const uint32_t w = p.pic.picture_width;
    const uint64_t ws = p.pic.picture_width_stride;
    const uint64_t plane = ws * p.pic.picture_height_stride;
    std::vector<uint8_t> want = before;
    for (uint64_t y = 0; y < rows; ++y) {
        uint8_t *row = want.data() + plane + y * ws;
        // For a width of 1918, bytes 1916 and 1917 are repeated at 1918 and 1919, which just fits
        // a stride of 1920.
        row[w] = row[w - 2];
        row[w + 1] = row[w - 1];
    }
    ASSERT_EQ(p.bytes.size(), want.size());
    std::size_t diffs = 0;
    for (std::size_t i = 0; i < want.size(); ++i) {
        diffs += p.bytes[i] != want[i] ? 1 : 0;
    }
    EXPECT_EQ(diffs, 0u);
}

TEST_F(VpcPadding, ByChipAndFormat) {
    struct Row {
        uint32_t chip, format, w;
        uint64_t rows;  // chroma rows padded; 0 = untouched
    };
    const Row rows[] = {
        {0, 1, 1918, 540}, {1, 1, 1918, 540},  {2, 1, 1918, 0}, {3, 1, 1918, 0},
        {0, 3, 1918, 1080}, {0, 2, 1918, 540}, {0, 0, 1918, 0}, {1, 4, 1918, 1080},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << "chip " << row.chip << " format " << row.format);
        kalo_test::reset_platform();
        start_system(row.chip);
        HostPicture p(row.w, 1080, 1920, 1080, row.format);
        const std::vector<uint8_t> before = p.bytes;
        // The call returns 0 on chips and formats that need no padding too; only the picture shows
        // whether anything was written.
        ASSERT_EQ(padding_last_col_data(&p.pic), 0u);
        expect_padded(p, before, row.rows);
    }
}

TEST_F(VpcPadding, RefusalsLeaveThePictureAlone) {
    start_system(kChipUnset);
    HostPicture p(1918, 1080, 1920, 1080, 1);
    std::vector<uint8_t> before = p.bytes;
    EXPECT_EQ(padding_last_col_data(&p.pic), QO_ERR_SYS_SYS_NOT_READY);
    EXPECT_EQ(logged("get chip type failed, ret = "), 1u);
    EXPECT_EQ(p.bytes, before);

    start_system(0);
    HostPicture tight(1918, 1080, 1918, 1080, 1);  // no room for the two bytes
    before = tight.bytes;
    EXPECT_EQ(padding_last_col_data(&tight.pic), QO_ERR_VPC_ILLEGAL_PARAM);
    EXPECT_EQ(tight.bytes, before);

    HostPicture short_buffer(1918, 1080, 1920, 1080, 1);
    // The last padded byte has index 1920 * 1620 - 1, which is the first one outside the reduced
    // size. Only the declared size shrinks; the vector keeps its length.
    short_buffer.pic.picture_buf_size -= 1;  // the last padded byte would lie beyond it
    before = short_buffer.bytes;
    EXPECT_EQ(padding_last_col_data(&short_buffer.pic), QO_ERR_VPC_ILLEGAL_PARAM);
    EXPECT_EQ(short_buffer.bytes, before);

    qo_pic_info null_address = p.pic;
    null_address.picture_address = 0;
    EXPECT_EQ(padding_last_col_data(&null_address), QO_ERR_VPC_NULL_PTR);
}

}  // namespace
