// Pictures held in the driver's inner buffer: the device copy into the
// caller's buffer for every pitch and row-count combination, and the
// release that always follows.
#include "vdec_inner_test_util.h"

namespace {

using namespace vdec_test;
using kalo_test::count_matching;

TEST_F(InnerImage, CopyShapes) {
    struct Row {
        InnerCase c;
        std::size_t sdma_calls;
        uint64_t bytes_per_call;
    };
    // Cases read P, Q, R, H: the caller's pitch, the inner pitch, the inner rows and the caller's
    // rows. When both pairs match, one call moves 64 * 32 * 3 / 2 = 3072 bytes. Equal pitches with
    // different row counts need one call per plane, and as those differ in size the 0 skips the
    // byte check. Different pitches go row by row: 32 luma and 16 chroma rows make 48 calls, and
    // 24 inner rows make 24 + 12 = 36.
    const Row rows[] = {
        {{64, 64, 32, 32}, 1, 3072},  {{64, 64, 40, 32}, 2, 0},   {{64, 64, 24, 32}, 2, 0},
        {{64, 128, 32, 32}, 48, 64},  {{64, 128, 40, 32}, 48, 64}, {{64, 128, 24, 32}, 36, 64},
        {{128, 64, 32, 32}, 48, 64},
    };
    hal::count_calls(hal::Fn::SdmaCopy);
    for (const Row &r : rows) {
        const InnerCase &c = r.c;
        const std::string name = std::to_string(c.P) + "," + std::to_string(c.Q) + "," + std::to_string(c.R) +
                                 "," + std::to_string(c.H);
        prepare(c);
        // The recorded copies pile up over the rows, so each row counts from here. The request log
        // is cleared instead, after prepare, which lets the release count below be exactly one.
        const auto before = hal::sdma_calls().size();
        sim::clear_log();
        ASSERT_EQ(get(), 0u) << name;
        const auto calls = hal::sdma_calls();
        EXPECT_EQ(calls.size() - before, r.sdma_calls) << name;
        if (r.bytes_per_call != 0) {
            for (std::size_t i = before; i < calls.size(); ++i) {
                EXPECT_EQ(calls[i].count, r.bytes_per_call) << name;
                EXPECT_LE(calls[i].count, calls[i].dst_max) << name;
            }
        }
        // The wanted buffer starts out as the 0x5C fill, so the comparison also catches writes
        // outside the shared rows. With 24 inner rows, luma rows 24 to 31 must still hold the
        // fill.
        const auto want = expected(c);
        EXPECT_EQ(std::memcmp(out_->data(), want.data(), want.size()), 0) << name;
        EXPECT_EQ(frame_.user_work_flag, 0u) << name;
        EXPECT_EQ(frame_.inner_addr, 0u) << name;
        // The driver reports the inner pitch, 128 in some rows. After the copy the picture lies in
        // the caller's buffer, so the strides have to describe that one.
        EXPECT_EQ(frame_.plane_stride[0], c.P) << name;
        EXPECT_EQ(frame_.plane_stride[1], c.P) << name;
        EXPECT_EQ(frame_.plane_stride[2], c.P) << name;
        EXPECT_EQ(frame_.width, 0u) << name;  // the driver's scribbles stay in its copy
        EXPECT_EQ(count(VDEC_IOC_RELEASE_INNER_IMAGE), 1u) << name;
    }
    EXPECT_EQ(vsim::inner_outstanding(), 0u);
    const auto released = vsim::channel(fd_).released_inner;
    ASSERT_EQ(released.size(), std::size(rows));
    EXPECT_EQ(released[0].user_work_flag, 0u);  // the record as the caller will see it, before clearing
}

TEST_F(InnerImage, CopyFailuresStillRelease) {
    struct Row {
        InnerCase c;
        uint32_t fail_at;
    };
    hal::count_calls(hal::Fn::SdmaCopy);
    // The first case fails in its single call, the second in the 20th of 48, part way through the
    // luma rows.
    for (const Row &r : {Row{{64, 64, 32, 32}, 1}, Row{{64, 128, 32, 32}, 20}}) {
        prepare(r.c);
        const auto before = hal::sdma_calls().size();
        hal::fail_nth(hal::Fn::SdmaCopy, r.fail_at, -1);
        sim::clear_log();
        slog::clear();
        EXPECT_EQ(get(), QO_ERR_VDEC_INTERNAL);
        // The count equals the failing call's number, so the copy stops at the first error and
        // doesn't go on with later rows.
        EXPECT_EQ(hal::sdma_calls().size() - before, r.fail_at);
        EXPECT_EQ(count_matching("sdma copy fail. ret:-1"), 1u);
        EXPECT_EQ(count_matching("copy frame fail, ret:a0058015"), 1u);
        EXPECT_EQ(count(VDEC_IOC_RELEASE_INNER_IMAGE), 1u);
        EXPECT_EQ(frame_.inner_addr, 0u);
        // The strides are rewritten even when the copy fails: in the second case 64 replaces the
        // inner pitch of 128.
        EXPECT_EQ(frame_.plane_stride[1], r.c.P);
    }
    EXPECT_EQ(vsim::inner_outstanding(), 0u);
}

TEST_F(InnerImage, ReleaseAndRecordCopyFailures) {
    const InnerCase c{64, 64, 32, 32};
    prepare(c);
    // The request reports error 22, logged as 0x16, but its effect still takes place. That is why
    // this picture is missing from the outstanding count at the end of the test.
    script(VDEC_IOC_RELEASE_INNER_IMAGE, 22, 1, sim::Mode::run_model);
    EXPECT_EQ(get(), QO_ERR_VDEC_INTERNAL);
    EXPECT_EQ(count_matching("release inner image fail, ret:0x16"), 1u);
    EXPECT_EQ(frame_.inner_addr, 0u);

    prepare(c);
    sim::clear_log();
    // Armed after prepare, so that the first memcpy_s to fail is the one inside get that copies
    // the driver's record.
    c_sec::fail_nth(c_sec::Fn::memcpy_s, 1, -1);
    EXPECT_EQ(get(), QO_ERR_VDEC_INTERNAL);
    EXPECT_EQ(count_matching("memcpy fail. ret:-1"), 1u);
    const auto rel = requests(VDEC_IOC_RELEASE_INNER_IMAGE);
    ASSERT_EQ(rel.size(), 1u);  // the zeroed record still goes
    const qo_video_frame_info zero{};
    EXPECT_EQ(std::memcmp(rel[0].before.data(), &zero, sizeof(zero)), 0);
    EXPECT_EQ(frame_.inner_addr, 0u);
    EXPECT_EQ(vsim::inner_outstanding(), 1u);  // the driver could not find it
}

TEST_F(InnerImage, WithoutCopyOrWithDone) {
    const InnerCase c{64, 128, 32, 32};
    hal::count_calls(hal::Fn::SdmaCopy);
    // A copy flag of 0 leaves the pixels alone but must not keep the inner buffer from being
    // handed back.
    prepare(c, 0);
    EXPECT_EQ(get(), 0u);
    EXPECT_TRUE(hal::sdma_calls().empty());
    EXPECT_EQ(count(VDEC_IOC_RELEASE_INNER_IMAGE), 1u);
    // Nothing was copied, so the inner geometry stays in the record: pitch 128 in plane 1 and 32
    // rows in plane 2.
    EXPECT_EQ(frame_.plane_stride[1], 128u);  // strides kept
    EXPECT_EQ(frame_.plane_stride[2], 32u);
    EXPECT_EQ(frame_.inner_addr, 0u);

    prepare(c, 1, 1);  // done set: still copied and released
    EXPECT_EQ(get(), 0u);
    EXPECT_EQ(hal::sdma_calls().size(), 48u);
    // The log isn't cleared between the two halves, hence 2 for one release each.
    EXPECT_EQ(count(VDEC_IOC_RELEASE_INNER_IMAGE), 2u);
    const auto want = expected(c);
    EXPECT_EQ(std::memcmp(out_->data(), want.data(), want.size()), 0);
    EXPECT_EQ(vsim::inner_outstanding(), 0u);
}

TEST_F(InnerImage, DirectCopyOfNull) {
    EXPECT_EQ(qo_mpi_vdec_copy_frame_to_outbuf(nullptr), QO_ERR_VDEC_NULL_PTR);
}

}  // namespace
