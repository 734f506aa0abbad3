// Colour conversion end to end against the simulated /dev/vpc driver.
#include <functional>

#include "vpc_ops_test_util.h"

namespace {

using namespace vpc_ops_test;

using VpcConvertColor = VpcTest;

// Passes destinations with missing, partial or conflicting sizes straight to
// vpc_fill_convert_color_dest. Either dimension being 0 makes the function take both from the
// source: 1920x0 with a 1280x720 source becomes 1280x720. With both dimensions set, the strides
// stay as given, even when they are 0.
TEST_F(VpcConvertColor, DestinationDefaults) {
    // The picture() arguments run width, height, format, width stride, height stride. The odd
    // strides 7 and 9 are markers: seeing one again in the result shows that the field was left
    // alone.
    struct Row {
        const char *name;
        uint32_t src_w, src_h;
        qo_pic_info dest;
        uint32_t result, w, h, ws, hs;
    };
    const Row rows[] = {
        {"rgb 0x0", 1920, 1080, picture(0, 0, 13, 7, 9), 0, 1920, 1080, 5760, 1080},
        {"16 raised to 32, height even", 10, 7, picture(0, 0, 1, 7, 9), 0, 10, 7, 32, 8},
        {"one dimension 0", 1280, 720, picture(1920, 0, 1, 7, 9), 0, 1280, 720, 1280, 720},
        {"format without a rule", 100, 50, picture(0, 0, 20, 7, 9), 0, 100, 50, 0, 9},
        {"packed 4:2:2", 33, 10, picture(0, 0, 7, 7, 9), 0, 33, 10, 96, 10},
        {"size given keeps strides", 1280, 720, qo_pic_info{kFakeAddress, 1, 1280, 720, 0, 0, 1}, 0,
         1280, 720, 0, 0},
        {"size given and different", 1280, 720, picture(1280, 722, 1, 5, 6),
         QO_ERR_VPC_ILLEGAL_PARAM, 1280, 722, 5, 6},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        qo_pic_info d = row.dest;
        // The width stride depends on the format. Format 13 gives 1920 * 3 = 5760. Format 7 rounds
        // 33 up to 48 and doubles it to 96. Format 1 rounds 10 up to 16 and then lifts it to the
        // minimum of 32. Format 20 yields width stride 0 and keeps the height stride 9.
        EXPECT_EQ(vpc_fill_convert_color_dest(row.src_w, row.src_h, &d), row.result);
        EXPECT_EQ(d.picture_width, row.w);
        EXPECT_EQ(d.picture_height, row.h);
        EXPECT_EQ(d.picture_width_stride, row.ws);
        EXPECT_EQ(d.picture_height_stride, row.hs);
    }
    // The count covers the whole loop, so exactly one row, the 1280x722 destination against a
    // 1280x720 source, may have produced this message.
    EXPECT_EQ(logged("convert color out width 1280 height 722 should be the same as input width "
                     "1280 height 720"),
              1u);
    // A null destination is reported as an error code, not dereferenced.
    EXPECT_EQ(vpc_fill_convert_color_dest(1, 1, nullptr), QO_ERR_VPC_NULL_PTR);
}

// Without the chip type the width stride stays the caller's; the rest is set.
TEST_F(VpcConvertColor, DestinationDefaultsWithoutChipType) {
    // Restarts the simulated system with no chip type, so the lookup inside the fill function
    // fails while the function itself still returns 0.
    start_system(kChipUnset);
    qo_pic_info d = picture(0, 0, 1, 77, 9);
    EXPECT_EQ(vpc_fill_convert_color_dest(100, 51, &d), 0u);
    EXPECT_EQ(d.picture_width, 100u);
    EXPECT_EQ(d.picture_width_stride, 77u);
    // Format 1 needs an even height stride, so 51 becomes 52. That step does not depend on the
    // chip type, unlike the width stride, which keeps the marker 77.
    EXPECT_EQ(d.picture_height_stride, 52u);
    EXPECT_EQ(logged("get chip type failed."), 1u);
}

// Builds a configuration that is zero except for alpha and one chosen attribute. With the default
// arguments attr[0] is simply set to 0 again, so conf_of(255) differs from an all-zero
// configuration in alpha alone.
qo_csc_conf conf_of(uint32_t alpha, uint32_t attr_index = 0, uint32_t attr_value = 0) {
    qo_csc_conf c{};
    c.alpha = alpha;
    c.attr[attr_index] = attr_value;
    return c;
}

// One call of each operation; `mask` bit i nulls pointer argument i.
struct Op {
    const char *name;
    // Value expected in the first 32-bit word of the record, which tells the three conversions
    // apart on the shared kConvertColor request.
    uint32_t func;
    // Common signature for all three calls, so that the tests can loop over them. Operations
    // without a configuration ignore that argument.
    std::function<uint32_t(uint32_t chn, const qo_pic_info *, qo_pic_info *, const qo_csc_conf *,
                           uint32_t *)>
        run;
    // Pointer names as they appear in the log, in checking order: index 0 is the task id, 1 the
    // source, 2 the destination, 3 the configuration. ArgumentsInOrder uses the length as its loop
    // bound, so an operation without a configuration is not tested with a null one.
    std::vector<const char *> pointers;
    // Fragment of the message logged for a channel that was not created. The wording differs
    // between the operations, so it is stored with each one.
    const char *not_created;
};

const std::vector<Op> &ops() {
    static const std::vector<Op> v = {
        {"convert_color",
         4,
         [](uint32_t c, const qo_pic_info *s, qo_pic_info *d, const qo_csc_conf *, uint32_t *t) {
             // The final argument 7 is found again at offset 0x10 of the record in
             // EachOperationSendsItsRecord, so the two values must change together.
             return QoMpiVpcConvertColor(c, s, d, t, 7);
         },
         {"task_id", "source_pic", "dest_pic"},
         "Error 0xa0078005: pid"},
        {"convert_color_2_yuv420",
         5,
         [](uint32_t c, const qo_pic_info *s, qo_pic_info *d, const qo_csc_conf *, uint32_t *t) {
             return QoMpiVpcConvertColor2Yuv420(c, s, d, t, 7);
         },
         {"task_id", "source_pic", "dest_pic"},
         "does not exist.\n"},
        {"convert_color_v2",
         6,
         [](uint32_t c, const qo_pic_info *s, qo_pic_info *d, const qo_csc_conf *f, uint32_t *t) {
             return QoMpiVpcConvertColorV2(c, s, d, f, t, 7);
         },
         {"task_id", "source_pic", "dest_pic", "conf"},
         "doesn't exist\n"},
    };
    return v;
}

// Runs the three conversions on one channel and compares the raw request bytes with fixed offsets.
// A change to the record layout therefore has to be matched here.
TEST_F(VpcConvertColor, EachOperationSendsItsRecord) {
    ASSERT_EQ(create(3), 0u);
    const qo_pic_info src = picture(1920, 1080, 12, 5760, 1080);
    const qo_csc_conf conf = conf_of(255);
    for (const Op &op : ops()) {
        SCOPED_TRACE(op.name);
        // Emptied per operation so that the entry fetched by only() below comes from this call and
        // not from the previous one.
        kalo_sim::clear_log();
        // Size and strides are 0, so the request can succeed only if the call fills them in from
        // the source first.
        qo_pic_info dest = picture(0, 0, 1, 0, 0);
        uint32_t task_id = 0;
        ASSERT_EQ(op.run(3, &src, &dest, &conf, &task_id), 0u) << kalo_test::dump_records();
        const kalo_sim::Entry e = only(kConvertColor);
        const std::vector<uint8_t> &rec = e.before;
        EXPECT_EQ(u32_at(rec, 0x00), op.func);
        // The record holds the addresses of the caller's own objects, not copies of them, for the
        // task id and for both pictures.
        EXPECT_EQ(u64_at(rec, 0x08), reinterpret_cast<uint64_t>(&task_id));
        EXPECT_EQ(u32_at(rec, 0x10), 7u);
        EXPECT_EQ(u32_at(rec, 0x14), 1u);
        EXPECT_EQ(u64_at(rec, 0x18), reinterpret_cast<uint64_t>(&src));
        EXPECT_EQ(u64_at(rec, 0x20), reinterpret_cast<uint64_t>(&dest));
        EXPECT_EQ(u32_at(rec, 0x828), 1920u);  // crop: the whole source
        EXPECT_EQ(u32_at(rec, 0x82c), 1080u);
        EXPECT_EQ(u16_at(rec, 0x1820), 1920u);  // resize: the source size
        EXPECT_EQ(u16_at(rec, 0x1822), 1080u);
        EXPECT_EQ(u16_at(rec, 0x1e20), 1920u);
        // Alpha 255 is passed to every run(), but only function 6 takes a configuration. The other
        // two must leave this word at 0.
        EXPECT_EQ(u32_at(rec, 0x3dd8), op.func == 6 ? 255u : 0u);
        // The destination had its defaults before the driver read it.
        const std::vector<uint8_t> seen = attached(e, reinterpret_cast<uint64_t>(&dest));
        // The 32 bytes are one qo_pic_info, with width at offset 12, height at 16, width stride at
        // 20 and height stride at 24. Format 1 at 1920x1080 needs no rounding, so the strides
        // equal the size.
        ASSERT_EQ(seen.size(), 32u);
        EXPECT_EQ(u32_at(seen, 12), 1920u);
        EXPECT_EQ(u32_at(seen, 16), 1080u);
        EXPECT_EQ(u32_at(seen, 20), 1920u);
        EXPECT_EQ(u32_at(seen, 24), 1080u);
        // Collects the finished task before the next operation submits another one on the same
        // channel.
        EXPECT_EQ(QoMpiVpcGetProcessResult(3, task_id, -1), 0u);
    }
}

TEST_F(VpcConvertColor, ArgumentsInOrder) {
    const qo_pic_info src = picture(64, 64, 1);
    const qo_csc_conf conf{};
    for (const Op &op : ops()) {
        SCOPED_TRACE(op.name);
        kalo_platform::slog::clear();
        kalo_sim::clear_log();
        qo_pic_info dest = picture(64, 64, 1);
        uint32_t task_id = 0;
        // All pointers null: the first one is named.
        EXPECT_EQ(op.run(0, nullptr, nullptr, nullptr, nullptr), QO_ERR_VPC_NULL_PTR);
        // With everything null, the task id is the pointer that gets named, which proves it is
        // checked first.
        EXPECT_EQ(logged(std::string(op.pointers[0]) + " is nullptr"), 1u);
        // Each pointer null alone.
        for (std::size_t i = 0; i < op.pointers.size(); ++i) {
            // The log is emptied for every pointer because the count below must be exactly 1 for
            // this call alone.
            kalo_platform::slog::clear();
            EXPECT_EQ(op.run(0, i == 1 ? nullptr : &src, i == 2 ? nullptr : &dest,
                             i == 3 ? nullptr : &conf, i == 0 ? nullptr : &task_id),
                      QO_ERR_VPC_NULL_PTR);
            EXPECT_EQ(logged(std::string(op.pointers[i]) + " is nullptr"), 1u)
                << kalo_test::dump_records();
        }
        // Channel 0 was never created.
        kalo_platform::slog::clear();
        // Valid pointers let the call get as far as the channel check. Id 0 is in range but not
        // created, whereas 256 further down is out of range and gets a different code.
        EXPECT_EQ(op.run(0, &src, &dest, &conf, &task_id), QO_ERR_VPC_UNEXIST);
        EXPECT_EQ(logged(op.not_created), 1u) << kalo_test::dump_records();
        EXPECT_EQ(vpc_log(kConvertColor).size(), 0u);
        EXPECT_EQ(op.run(256, &src, &dest, &conf, &task_id), QO_ERR_VPC_INVALID_CHN_ID);
    }
}

// convert_color_2_yuv420 logs every argument failure after the translation
// a second time.
TEST_F(VpcConvertColor, Yuv420Refusals) {
    // Channel 1 exists and channel 2 does not, which the "not created" row relies on.
    ASSERT_EQ(create(1), 0u);
    kalo_sim::clear_log();
    struct Row {
        const char *name;
        uint32_t chn, src_fmt, out_fmt, result;
        const char *message;
        // Whether the second, general message is expected as well. It is false for the translation
        // row, since that failure happens before the argument checks begin.
        bool stage_message;
    };
    const Row rows[] = {
        {"grey source", 1, 0, 1, QO_ERR_VPC_ILLEGAL_PARAM, "input format 0 can not output yuv420",
         true},
        {"rgb output", 1, 12, 12, QO_ERR_VPC_ILLEGAL_PARAM,
         "Out format supports 1 or 2. Out format is 12", true},
        {"not created", 2, 12, 1, QO_ERR_VPC_UNEXIST, "user chn id 2 does not exist.", true},
        {"validator", 1, 12, 2, QO_ERR_VPC_ILLEGAL_PARAM,
         "check convert_color_2_yuv420 param failed.", true},
        {"translation", 256, 12, 1, QO_ERR_VPC_INVALID_CHN_ID, "trans_user_chn_id failed", false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        kalo_platform::slog::clear();
        // Format 12 takes three bytes per pixel, so a 64-pixel row needs a stride of 192. The
        // other source format used here takes 64.
        const qo_pic_info src = picture(64, 64, row.src_fmt, row.src_fmt == 12 ? 192 : 64);
        // The validator row's destination has a width stride below the minimum.
        qo_pic_info dest =
            picture(64, 64, row.out_fmt, std::string(row.name) == "validator" ? 8 : 64);
        uint32_t task_id = 0;
        EXPECT_EQ(QoMpiVpcConvertColor2Yuv420(row.chn, &src, &dest, &task_id, -1), row.result);
        EXPECT_EQ(logged(row.message), 1u) << kalo_test::dump_records();
        EXPECT_EQ(logged("para check failed"), row.stage_message ? 1u : 0u);
    }
    // The request log was emptied before the loop, so this covers all five rows: a refusal at any
    // stage must not reach the driver.
    EXPECT_EQ(vpc_log(kConvertColor).size(), 0u);
}

// The table holds an alpha one above its limit, a non-zero attribute and the largest accepted
// alpha. A null message marks the accepted row and selects the branch that inspects the record.
TEST_F(VpcConvertColor, V2CoefficientRules) {
    ASSERT_EQ(create(1), 0u);
    const qo_pic_info src = picture(64, 64, 1);
    struct Row {
        qo_csc_conf conf;
        uint32_t result;
        const char *message;
    };
    const Row rows[] = {
        {conf_of(256), QO_ERR_VPC_ILLEGAL_PARAM,
         "qo_csc_conf.alpha 256 should be between [0, 255]"},
        {conf_of(0, 2, 1), QO_ERR_VPC_ILLEGAL_PARAM, "qo_csc_conf.attr[2] 1 should be 0"},
        {conf_of(255), 0, nullptr},
    };
    for (const Row &row : rows) {
        kalo_platform::slog::clear();
        kalo_sim::clear_log();
        qo_pic_info dest = picture(64, 64, 12, 192);
        uint32_t task_id = 0;
        EXPECT_EQ(QoMpiVpcConvertColorV2(1, &src, &dest, &row.conf, &task_id, -1), row.result);
        if (row.message != nullptr) {
            EXPECT_EQ(logged(row.message), 1u);
            EXPECT_EQ(logged("check convert_color v2 param failed."), 1u);
            EXPECT_EQ(vpc_log(kConvertColor).size(), 0u);
        } else {
            const std::vector<uint8_t> rec = only(kConvertColor).before;
            // The configuration sits at 0x3dd8 to 0x3dec, which is 20 bytes. The memcpy below
            // reads sizeof(qo_csc_conf) from this slice, so the type must not grow past that range
            // without moving the end.
            const std::vector<uint8_t> csc(rec.begin() + 0x3dd8, rec.begin() + 0x3dec);
            qo_csc_conf sent{};
            std::memcpy(&sent, csc.data(), sizeof(sent));
            EXPECT_EQ(sent.alpha, 255u);
            EXPECT_EQ(std::memcmp(&sent, &row.conf, sizeof(sent)), 0);
        }
    }
    // Only v2 checks the coefficients: alpha is no rule elsewhere.
    qo_pic_info dest = picture(64, 64, 12, 192);
    uint32_t task_id = 0;
    EXPECT_EQ(QoMpiVpcConvertColor(1, &src, &dest, &task_id, -1), 0u);
}

// The source's last chroma column is padded for an RGB-like output, after
// validation and before the request; the 4:2:0 conversion never pads.
TEST_F(VpcConvertColor, Padding) {
    // Makes the simulator keep the source bytes as the driver sees them. 1920 * 1620 is a
    // 1920-byte stride times 1080 luma rows plus 540 chroma rows.
    kalo_sim::vpc::set_source_snapshot(1920 * 1620);
    struct Row {
        const char *name;
        uint32_t chip, src_w, out_fmt;
        // Selects the entry point: QoMpiVpcConvertColor2Yuv420 when true, QoMpiVpcConvertColor
        // otherwise.
        bool yuv420;
        bool padded;
    };
    const Row rows[] = {
        {"rgb on chip 0", 0, 1918, 12, false, true},
        {"rgb on chip 1", 1, 1918, 13, false, true},
        {"rgb on chip 2", 2, 1918, 12, false, false},
        {"width a multiple of 4", 0, 1920, 12, false, false},
        {"yuv output", 0, 1918, 2, false, false},
        {"2_yuv420", 0, 1918, 2, true, false},
    };
    uint32_t chn = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        start_system(row.chip);
        // Every row restarts the system with its own chip and takes the next channel id, so no row
        // reuses a channel created under another chip.
        ASSERT_EQ(create(++chn), 0u);
        kalo_sim::clear_log();
        Nv12Source src(row.src_w);
        // Copied before the call because padding is written into the caller's own buffer.
        const std::vector<uint8_t> original = src.bytes;
        qo_pic_info dest = picture(0, 0, row.out_fmt);
        uint32_t task_id = 0;
        const uint32_t r = row.yuv420
                               ? QoMpiVpcConvertColor2Yuv420(chn, &src.pic, &dest, &task_id, -1)
                               : QoMpiVpcConvertColor(chn, &src.pic, &dest, &task_id, -1);
        ASSERT_EQ(r, 0u) << kalo_test::dump_records();
        const std::vector<uint8_t> seen = attached(only(kConvertColor), src.pic.picture_address);
        // Equality with the buffer after the call shows that any padding was already in place when
        // the driver read it. Width 1918 leaves remainder 2 when divided by 4 and is padded on
        // chips 0 and 1; 1920 leaves none.
        EXPECT_EQ(seen, src.bytes);
        if (row.padded) {
            EXPECT_TRUE(src.padded(seen));
        } else {
            EXPECT_EQ(src.bytes, original);
        }
    }
    // A refused task leaves the source untouched.
    start_system(0);
    ASSERT_EQ(create(++chn), 0u);
    Nv12Source src;
    const std::vector<uint8_t> original = src.bytes;
    // The stride 5754 is 1918 * 3, and the next multiple of 16 is 5760. Everything else suits a
    // padded conversion, so an unchanged source proves that validation comes first.
    qo_pic_info dest = picture(1918, 1080, 12, 5754, 1080);  // width stride not 16-aligned
    uint32_t task_id = 0;
    EXPECT_EQ(QoMpiVpcConvertColor(chn, &src.pic, &dest, &task_id, -1), QO_ERR_VPC_ILLEGAL_PARAM);
    EXPECT_EQ(src.bytes, original);
}

// A driver answer of 0xA0078003 is handed back unchanged, while a plain -1 and the code 0xA0028003
// both become QO_ERR_VPC_SYS_NOT_READY.
TEST_F(VpcConvertColor, DriverAnswersAreNormalised) {
    ASSERT_EQ(create(9), 0u);
    const qo_pic_info src = picture(64, 64, 1);
    const struct {
        int answer;
        uint32_t result;
    } rows[] = {{static_cast<int>(0xA0078003u), 0xA0078003u},
                {-1, QO_ERR_VPC_SYS_NOT_READY},
                {static_cast<int>(0xA0028003u), QO_ERR_VPC_SYS_NOT_READY}};
    for (const auto &row : rows) {
        // Scripted anew for every row, before the call, so that the next conversion request meets
        // this row's answer.
        kalo_sim::script(kVpc, kConvertColor, 1, row.answer);
        qo_pic_info dest = picture(64, 64, 2);
        uint32_t task_id = 0;
        EXPECT_EQ(QoMpiVpcConvertColor(9, &src, &dest, &task_id, -1), row.result);
    }
}

}  // namespace
