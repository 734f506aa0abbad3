// Result codes, module identifiers and the shared enumerations.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "qo_errcode.h"
#include "qo_pic.h"

// Only the marked (module, error) pairs exist.
#ifdef QO_ERR_VB_INVALID_CHN_ID
#error "QO_ERR_VB_INVALID_CHN_ID must not exist"
#endif
#ifdef QO_ERR_VB_EXIST
#error "QO_ERR_VB_EXIST must not exist"
#endif
#ifdef QO_ERR_VB_UNEXIST
#error "QO_ERR_VB_UNEXIST must not exist"
#endif
#ifdef QO_ERR_VB_NOT_SUPPORT
#error "QO_ERR_VB_NOT_SUPPORT must not exist"
#endif
#ifdef QO_ERR_VB_NOT_PERM
#error "QO_ERR_VB_NOT_PERM must not exist"
#endif
#ifdef QO_ERR_VB_NO_MEM
#error "QO_ERR_VB_NO_MEM must not exist"
#endif
#ifdef QO_ERR_VB_NO_BUF
#error "QO_ERR_VB_NO_BUF must not exist"
#endif
#ifdef QO_ERR_VB_ALREADY_FREED
#error "QO_ERR_VB_ALREADY_FREED must not exist"
#endif
#ifdef QO_ERR_VB_BAD_ADDR
#error "QO_ERR_VB_BAD_ADDR must not exist"
#endif
#ifdef QO_ERR_VB_TOO_MANY_FILES
#error "QO_ERR_VB_TOO_MANY_FILES must not exist"
#endif
#ifdef QO_ERR_VB_INTERNAL
#error "QO_ERR_VB_INTERNAL must not exist"
#endif
#ifdef QO_ERR_SYS_INVALID_CHN_ID
#error "QO_ERR_SYS_INVALID_CHN_ID must not exist"
#endif
#ifdef QO_ERR_SYS_NO_BUF
#error "QO_ERR_SYS_NO_BUF must not exist"
#endif
#ifdef QO_ERR_SYS_ALREADY_FREED
#error "QO_ERR_SYS_ALREADY_FREED must not exist"
#endif
#ifdef QO_ERR_SYS_BAD_ADDR
#error "QO_ERR_SYS_BAD_ADDR must not exist"
#endif
#ifdef QO_ERR_VDEC_NO_MEM
#error "QO_ERR_VDEC_NO_MEM must not exist"
#endif
#ifdef QO_ERR_VDEC_ALREADY_FREED
#error "QO_ERR_VDEC_ALREADY_FREED must not exist"
#endif
#ifdef QO_ERR_VDEC_TOO_MANY_FILES
#error "QO_ERR_VDEC_TOO_MANY_FILES must not exist"
#endif
#ifdef QO_ERR_VPC_TOO_MANY_FILES
#error "QO_ERR_VPC_TOO_MANY_FILES must not exist"
#endif
#ifdef QO_ERR_VENC_NO_MEM
#error "QO_ERR_VENC_NO_MEM must not exist"
#endif
#ifdef QO_ERR_VENC_NO_BUF
#error "QO_ERR_VENC_NO_BUF must not exist"
#endif
#ifdef QO_ERR_VENC_ALREADY_FREED
#error "QO_ERR_VENC_ALREADY_FREED must not exist"
#endif
#ifdef QO_ERR_VENC_BAD_ADDR
#error "QO_ERR_VENC_BAD_ADDR must not exist"
#endif
#ifdef QO_ERR_VENC_TOO_MANY_FILES
#error "QO_ERR_VENC_TOO_MANY_FILES must not exist"
#endif
#ifdef QO_ERR_PNGD_NO_MEM
#error "QO_ERR_PNGD_NO_MEM must not exist"
#endif
#ifdef QO_ERR_PNGD_NO_BUF
#error "QO_ERR_PNGD_NO_BUF must not exist"
#endif
#ifdef QO_ERR_PNGD_ALREADY_FREED
#error "QO_ERR_PNGD_ALREADY_FREED must not exist"
#endif
#ifdef QO_ERR_PNGD_TOO_MANY_FILES
#error "QO_ERR_PNGD_TOO_MANY_FILES must not exist"
#endif

namespace {

// Pins the numbers that callers of the public headers depend on: result codes, module identifiers,
// payload types, pixel formats and the byte layout of a picture record. The preprocessor checks
// above stop the build if a module gains an error macro it must not have, and the tests below
// compare the existing values at run time. The result codes go through one table, kCodes, which
// two tests walk: one for the exact values, one for the bit fields they are built from. A change
// to a number in the headers has to be matched here by hand.
struct Code {
    // Printed when a check fails, since the numbers alone would not tell which constant is wrong.
    const char *name;
    uint32_t value;
    // Written out as a literal rather than built with QO_DEF_ERR, so a mistake in that macro
    // cannot hide by changing both sides alike.
    uint32_t expected;
};

// Rows are grouped by module: 1, 2, 5, 7, 8 and 0x40 in bits 23-16. An error keeps its low 12 bits
// in every module that has it, so ILLEGAL_PARAM ends in 003 and SYS_NOT_READY in 010 throughout.
// In QO_ERR_SYS_SYS_NOT_READY the first SYS is the module and the second belongs to the error
// name. The tests see just what is listed, so a new code needs a row of its own, and its #error
// guard above, if there is one, has to go.
const Code kCodes[] = {
    {"QO_ERR_VB_ILLEGAL_PARAM", QO_ERR_VB_ILLEGAL_PARAM, 0xA0018003u},
    {"QO_ERR_VB_NULL_PTR", QO_ERR_VB_NULL_PTR, 0xA0018006u},
    {"QO_ERR_VB_SYS_NOT_READY", QO_ERR_VB_SYS_NOT_READY, 0xA0018010u},
    {"QO_ERR_SYS_ILLEGAL_PARAM", QO_ERR_SYS_ILLEGAL_PARAM, 0xA0028003u},
    {"QO_ERR_SYS_EXIST", QO_ERR_SYS_EXIST, 0xA0028004u},
    {"QO_ERR_SYS_UNEXIST", QO_ERR_SYS_UNEXIST, 0xA0028005u},
    {"QO_ERR_SYS_NULL_PTR", QO_ERR_SYS_NULL_PTR, 0xA0028006u},
    {"QO_ERR_SYS_NOT_SUPPORT", QO_ERR_SYS_NOT_SUPPORT, 0xA0028008u},
    {"QO_ERR_SYS_NOT_PERM", QO_ERR_SYS_NOT_PERM, 0xA0028009u},
    {"QO_ERR_SYS_NO_MEM", QO_ERR_SYS_NO_MEM, 0xA002800Cu},
    {"QO_ERR_SYS_SYS_NOT_READY", QO_ERR_SYS_SYS_NOT_READY, 0xA0028010u},
    {"QO_ERR_SYS_TOO_MANY_FILES", QO_ERR_SYS_TOO_MANY_FILES, 0xA0028012u},
    {"QO_ERR_SYS_INTERNAL", QO_ERR_SYS_INTERNAL, 0xA0028015u},
    {"QO_ERR_VDEC_INVALID_CHN_ID", QO_ERR_VDEC_INVALID_CHN_ID, 0xA0058002u},
    {"QO_ERR_VDEC_ILLEGAL_PARAM", QO_ERR_VDEC_ILLEGAL_PARAM, 0xA0058003u},
    {"QO_ERR_VDEC_EXIST", QO_ERR_VDEC_EXIST, 0xA0058004u},
    {"QO_ERR_VDEC_UNEXIST", QO_ERR_VDEC_UNEXIST, 0xA0058005u},
    {"QO_ERR_VDEC_NULL_PTR", QO_ERR_VDEC_NULL_PTR, 0xA0058006u},
    {"QO_ERR_VDEC_NOT_SUPPORT", QO_ERR_VDEC_NOT_SUPPORT, 0xA0058008u},
    {"QO_ERR_VDEC_NOT_PERM", QO_ERR_VDEC_NOT_PERM, 0xA0058009u},
    {"QO_ERR_VDEC_NO_BUF", QO_ERR_VDEC_NO_BUF, 0xA005800Du},
    {"QO_ERR_VDEC_SYS_NOT_READY", QO_ERR_VDEC_SYS_NOT_READY, 0xA0058010u},
    {"QO_ERR_VDEC_BAD_ADDR", QO_ERR_VDEC_BAD_ADDR, 0xA0058011u},
    {"QO_ERR_VDEC_INTERNAL", QO_ERR_VDEC_INTERNAL, 0xA0058015u},
    {"QO_ERR_VPC_INVALID_CHN_ID", QO_ERR_VPC_INVALID_CHN_ID, 0xA0078002u},
    {"QO_ERR_VPC_ILLEGAL_PARAM", QO_ERR_VPC_ILLEGAL_PARAM, 0xA0078003u},
    {"QO_ERR_VPC_EXIST", QO_ERR_VPC_EXIST, 0xA0078004u},
    {"QO_ERR_VPC_UNEXIST", QO_ERR_VPC_UNEXIST, 0xA0078005u},
    {"QO_ERR_VPC_NULL_PTR", QO_ERR_VPC_NULL_PTR, 0xA0078006u},
    {"QO_ERR_VPC_NOT_SUPPORT", QO_ERR_VPC_NOT_SUPPORT, 0xA0078008u},
    {"QO_ERR_VPC_NOT_PERM", QO_ERR_VPC_NOT_PERM, 0xA0078009u},
    {"QO_ERR_VPC_NO_MEM", QO_ERR_VPC_NO_MEM, 0xA007800Cu},
    {"QO_ERR_VPC_NO_BUF", QO_ERR_VPC_NO_BUF, 0xA007800Du},
    {"QO_ERR_VPC_ALREADY_FREED", QO_ERR_VPC_ALREADY_FREED, 0xA007800Eu},
    {"QO_ERR_VPC_SYS_NOT_READY", QO_ERR_VPC_SYS_NOT_READY, 0xA0078010u},
    {"QO_ERR_VPC_BAD_ADDR", QO_ERR_VPC_BAD_ADDR, 0xA0078011u},
    {"QO_ERR_VPC_INTERNAL", QO_ERR_VPC_INTERNAL, 0xA0078015u},
    {"QO_ERR_VENC_INVALID_CHN_ID", QO_ERR_VENC_INVALID_CHN_ID, 0xA0088002u},
    {"QO_ERR_VENC_ILLEGAL_PARAM", QO_ERR_VENC_ILLEGAL_PARAM, 0xA0088003u},
    {"QO_ERR_VENC_EXIST", QO_ERR_VENC_EXIST, 0xA0088004u},
    {"QO_ERR_VENC_UNEXIST", QO_ERR_VENC_UNEXIST, 0xA0088005u},
    {"QO_ERR_VENC_NULL_PTR", QO_ERR_VENC_NULL_PTR, 0xA0088006u},
    {"QO_ERR_VENC_NOT_SUPPORT", QO_ERR_VENC_NOT_SUPPORT, 0xA0088008u},
    {"QO_ERR_VENC_NOT_PERM", QO_ERR_VENC_NOT_PERM, 0xA0088009u},
    {"QO_ERR_VENC_SYS_NOT_READY", QO_ERR_VENC_SYS_NOT_READY, 0xA0088010u},
    {"QO_ERR_VENC_INTERNAL", QO_ERR_VENC_INTERNAL, 0xA0088015u},
    {"QO_ERR_PNGD_INVALID_CHN_ID", QO_ERR_PNGD_INVALID_CHN_ID, 0xA0408002u},
    {"QO_ERR_PNGD_ILLEGAL_PARAM", QO_ERR_PNGD_ILLEGAL_PARAM, 0xA0408003u},
    {"QO_ERR_PNGD_EXIST", QO_ERR_PNGD_EXIST, 0xA0408004u},
    {"QO_ERR_PNGD_UNEXIST", QO_ERR_PNGD_UNEXIST, 0xA0408005u},
    {"QO_ERR_PNGD_NULL_PTR", QO_ERR_PNGD_NULL_PTR, 0xA0408006u},
    {"QO_ERR_PNGD_NOT_SUPPORT", QO_ERR_PNGD_NOT_SUPPORT, 0xA0408008u},
    {"QO_ERR_PNGD_NOT_PERM", QO_ERR_PNGD_NOT_PERM, 0xA0408009u},
    {"QO_ERR_PNGD_SYS_NOT_READY", QO_ERR_PNGD_SYS_NOT_READY, 0xA0408010u},
    {"QO_ERR_PNGD_BAD_ADDR", QO_ERR_PNGD_BAD_ADDR, 0xA0408011u},
    {"QO_ERR_PNGD_INTERNAL", QO_ERR_PNGD_INTERNAL, 0xA0408015u},
};

TEST(ResultCodes, EveryConstantHasItsValue) {
    for (const Code &c : kCodes) {
        // EXPECT lets the loop run on, so one run reports all wrong constants.
        EXPECT_EQ(c.value, c.expected) << c.name;
    }
}

TEST(ResultCodes, LayoutOfTheCodeFields) {
    // High byte 0xA0, module in bits 23-16, 0x8 in bits 15-12.
    for (const Code &c : kCodes) {
        // Worked on 0xA0408011: shifting by 24 leaves 0xA0; shifting by 12 leaves 0xA0408, whose
        // lowest four bits are 8. These are the same four bits that kalo_normalise expects in a
        // module's own codes.
        EXPECT_EQ(c.value >> 24, 0xA0u) << c.name;
        EXPECT_EQ((c.value >> 12) & 0xFu, 0x8u) << c.name;
    }
    // The macro takes the module and the bare error number and adds the fixed parts itself: module
    // 7 with 0x03 becomes 0xA0078003. The three samples use different modules and errors, so a
    // swapped or misplaced field would show.
    EXPECT_EQ(QO_DEF_ERR(QO_ID_VPC, 0x03), QO_ERR_VPC_ILLEGAL_PARAM);
    // PNGD is 64, or 0x40, which fills the module byte as 0xA040 in the upper half.
    EXPECT_EQ(QO_DEF_ERR(QO_ID_PNGD, 0x11), QO_ERR_PNGD_BAD_ADDR);
    EXPECT_EQ(QO_DEF_ERR(QO_ID_SYS, 0x10), QO_ERR_SYS_SYS_NOT_READY);
}

// These identifiers are the values that land in bits 23-16 of a result code, so changing one would
// move all codes of that module. VB, SYS, VDEC, VPC, VENC and PNGD have codes in the table above;
// the others are checked here alone.
TEST(ResultCodes, ModuleIdentifiers) {
    const struct {
        qo_mod_id id;
        uint32_t value;
    } ids[] = {{QO_ID_VB, 1},    {QO_ID_SYS, 2},  {QO_ID_VDEC, 5},  {QO_ID_VPC, 7},  {QO_ID_VENC, 8},
               {QO_ID_VO, 15},   {QO_ID_VI, 16},  {QO_ID_AI, 21},   {QO_ID_AO, 22},  {QO_ID_AENC, 23},
               {QO_ID_ADEC, 24}, {QO_ID_VPSS, 62}, {QO_ID_PNGD, 64}};
    for (const auto &i : ids) {
        // The cast makes both sides unsigned 32-bit values, whatever integer type the compiler
        // picked for the enumeration.
        EXPECT_EQ(static_cast<uint32_t>(i.id), i.value);
    }
}

// The values are not consecutive, so each one is checked by itself; an enumerator that merely
// counted on from its neighbour would fail.
TEST(ResultCodes, PayloadTypes) {
    EXPECT_EQ(QO_PT_JPEG, 26);
    EXPECT_EQ(QO_PT_H264, 96);
    EXPECT_EQ(QO_PT_H265, 265);
    EXPECT_EQ(QO_PT_PNG, 268);
}

// The numbering has gaps: 19 is skipped, 22 is followed by 55, 57 by 61, 66 by 69, 70 by 1000 and
// 1002 by 10000. After each gap the value must be set explicitly, because an enumerator without
// one continues from the previous: the entry after 18 would become 19 instead of 20.
TEST(ResultCodes, PixelFormats) {
    const struct {
        qo_pixel_format f;
        uint32_t value;
    } formats[] = {
        {QO_PIXEL_FORMAT_YUV400, 0},           {QO_PIXEL_FORMAT_YUV420SP, 1},
        {QO_PIXEL_FORMAT_YVU420SP, 2},         {QO_PIXEL_FORMAT_YUV422SP, 3},
        {QO_PIXEL_FORMAT_YVU422SP, 4},         {QO_PIXEL_FORMAT_YUV444SP, 5},
        {QO_PIXEL_FORMAT_YVU444SP, 6},         {QO_PIXEL_FORMAT_YUV422_PACKED_A, 7},
        {QO_PIXEL_FORMAT_YUV422_PACKED_B, 8},  {QO_PIXEL_FORMAT_YUV422_PACKED_C, 9},
        {QO_PIXEL_FORMAT_YUV422_PACKED_D, 10}, {QO_PIXEL_FORMAT_PACKED444, 11},
        {QO_PIXEL_FORMAT_RGB888, 12},          {QO_PIXEL_FORMAT_BGR888, 13},
        {QO_PIXEL_FORMAT_PACKED8888_A, 14},    {QO_PIXEL_FORMAT_PACKED8888_B, 15},
        {QO_PIXEL_FORMAT_RGBA8888, 16},        {QO_PIXEL_FORMAT_PACKED8888_C, 17},
        {QO_PIXEL_FORMAT_FMT18, 18},           {QO_PIXEL_FORMAT_YUV420_PLANAR_A, 20},
        {QO_PIXEL_FORMAT_YUV422_PLANAR_A, 21}, {QO_PIXEL_FORMAT_YUV444_PLANAR_A, 22},
        {QO_PIXEL_FORMAT_YUV420_PLANAR_B, 55}, {QO_PIXEL_FORMAT_YUV422_PLANAR_B, 56},
        {QO_PIXEL_FORMAT_YUV444_PLANAR_B, 57}, {QO_PIXEL_FORMAT_YUV411_A, 61},
        {QO_PIXEL_FORMAT_YUV411_B, 62},        {QO_PIXEL_FORMAT_YUV411_C, 63},
        {QO_PIXEL_FORMAT_YUV411_D, 64},        {QO_PIXEL_FORMAT_YUV440_PLANAR_A, 65},
        {QO_PIXEL_FORMAT_YUV440_PLANAR_B, 66}, {QO_PIXEL_FORMAT_RGB888_PLANAR, 69},
        {QO_PIXEL_FORMAT_PLANAR888_B, 70},     {QO_PIXEL_FORMAT_YUV440SP, 1000},
        {QO_PIXEL_FORMAT_YVU440SP, 1001},      {QO_PIXEL_FORMAT_PACKED8888_D, 1002},
        {QO_PIXEL_FORMAT_UNKNOWN, 10000},
    };
    for (const auto &p : formats) {
        EXPECT_EQ(static_cast<uint32_t>(p.f), p.value);
    }
    // The picture record below stores this type in its last four checked bytes, 28 to 31, so
    // another size would change the layout that callers fill in.
    EXPECT_EQ(sizeof(qo_pixel_format), 4u);
}

TEST(ResultCodes, PictureRecordIsCopiedAsItsBytes) {
    // A caller-built picture lands at the documented offsets, little-endian.
    qo_pic_info pic{};
    // Eight different bytes, so the value at each position tells which byte of the address ended
    // up there.
    pic.picture_address = 0x1122334455667788ull;
    pic.picture_buf_size = 0xA1A2A3A4u;
    pic.picture_width = 1920;
    pic.picture_height = 1080;
    // The strides differ from the width and height and from each other, so two swapped fields
    // cannot go unnoticed.
    pic.picture_width_stride = 2048;
    pic.picture_height_stride = 1088;
    pic.picture_format = QO_PIXEL_FORMAT_YUV420SP;
    unsigned char raw[32];
    // Copies the first 32 bytes of the object: the address in 0-7, then six 4-byte fields at 8,
    // 12, 16, 20, 24 and 28. Padding between fields would shift the later ones and fail the checks
    // below.
    std::memcpy(raw, &pic, sizeof raw);
    // Builds the value with the lowest byte first, independent of the host's own byte order. For
    // 1920, which is 0x780, raw[12] is 0x80 and raw[13] is 0x07. Each byte is widened to uint32_t
    // before the shift, because 0xA1 shifted by 24 does not fit a signed int.
    auto u32 = [&](int off) {
        return uint32_t(raw[off]) | uint32_t(raw[off + 1]) << 8 | uint32_t(raw[off + 2]) << 16 |
               uint32_t(raw[off + 3]) << 24;
    };
    // The lowest byte of the address comes first and the highest, 0x11, comes last at offset 7.
    EXPECT_EQ(raw[0], 0x88);
    EXPECT_EQ(raw[7], 0x11);
    EXPECT_EQ(u32(8), 0xA1A2A3A4u);
    EXPECT_EQ(u32(12), 1920u);
    EXPECT_EQ(u32(16), 1080u);
    EXPECT_EQ(u32(20), 2048u);
    EXPECT_EQ(u32(24), 1088u);
    // 1 is the value of QO_PIXEL_FORMAT_YUV420SP.
    EXPECT_EQ(u32(28), 1u);
}

}  // namespace
