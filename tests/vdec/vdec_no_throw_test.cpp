// No exception leaves the decode adapter or the image information: with
// operator new failing at every allocation in turn, each call fails cleanly
// or succeeds, and the process lives.
// The replacements below pair malloc with free on purpose.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <atomic>
#include <cstdlib>
#include <functional>
#include <new>

#include "qo_vdec_jpeg.h"
#include "vdec_jpeg_util.h"
#include "vdec_test_util.h"

namespace {

// Counts every `new` in the process, including those of the test framework, so it is reset right
// before each measured call.
std::atomic<long> g_calls{0};
// Holds the 1-based number of the allocation to fail. Counting starts at 1, so 0 never matches.
std::atomic<long> g_fail_at{0};  // 0: disarmed

// Exactly one allocation fails per arming: with 3 set, the third returns failure and the fourth
// succeeds again. Error handling that itself allocates can therefore still run.
bool should_fail() noexcept {
    const long n = g_calls.fetch_add(1, std::memory_order_relaxed) + 1;
    return n == g_fail_at.load(std::memory_order_relaxed);
}

// `malloc(0)` may return null, which the callers would take for a failure, so an empty request
// asks for one byte.
void *allocate(std::size_t n) noexcept { return std::malloc(n == 0 ? 1 : n); }

}  // namespace

// An injected failure and a real lack of memory take the same path and throw, as callers of the
// plain form expect.
void *operator new(std::size_t n) {
    void *p = should_fail() ? nullptr : allocate(n);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}
void *operator new[](std::size_t n) {
    void *p = should_fail() ? nullptr : allocate(n);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}
// The nothrow forms take part in the same count but report failure as null, so code that checks
// for null is exercised as well.
void *operator new(std::size_t n, const std::nothrow_t &) noexcept { return should_fail() ? nullptr : allocate(n); }
void *operator new[](std::size_t n, const std::nothrow_t &) noexcept { return should_fail() ? nullptr : allocate(n); }
// Every form of `new` above gets its memory from `malloc`, so every form of `delete` must hand it
// to `free`. The sized forms ignore the size.
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t) noexcept { std::free(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { std::free(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { std::free(p); }

namespace {

using namespace vdec_test;
using namespace vdec_jpeg;
using kalo_test::count_matching;

class NoThrow : public VdecTest {};

// Runs `call` once to count its allocations, then once per allocation with
// that one failing; `ok` judges every result.
void every_failure(const std::function<long()> &call, const std::function<bool(long)> &ok, const char *name) {
    // Disarm before the counting run, otherwise a leftover number could fail an allocation and
    // shorten the count.
    g_fail_at = 0;
    g_calls = 0;
    const long first = call();
    // Read the count before the check below, since building its message can allocate.
    const long n = g_calls.load();
    EXPECT_TRUE(ok(first)) << name << " unarmed: " << first;
    // With three allocations in the counting run, the call is repeated three times, failing the
    // first, the second and then the third.
    for (long k = 1; k <= n; ++k) {
        g_calls = 0;
        g_fail_at = k;
        const long r = call();
        // Disarm before the check: if this run made fewer than k allocations, the failure would
        // still be pending and could hit the test framework.
        g_fail_at = 0;
        EXPECT_TRUE(ok(r)) << name << " failing allocation " << k << " of " << n << ": " << r;
    }
}

TEST_F(NoThrow, AdapterFunctionsUnderAllocationFailure) {
    // Orientation 6 is a quarter turn, so the decode also needs the rotation and its extra
    // buffers.
    const Bytes jpeg = jpeg_of(R420, 64, 32, 6);
    const qo_vdec_stream s = stream_of(jpeg);
    // The turned picture is 32x64 with strides 64 and 64, so format 2 needs 64 * 64 * 3 / 2 = 6144
    // bytes.
    std::vector<uint8_t> out(6144);
    // The cast back to 32 bits matters: 0xFFFFFFFF held in a 64-bit `long` is 4294967295, not -1.
    auto soft = [&](uint32_t r) { return r == 0 || r == 0xFFFFFFFFu; };

    // The records are built inside the lambda so that each run starts from the same input,
    // whatever the previous one wrote into them.
    every_failure(
        [&] {
            qo_video_frame_info f{};
            f.pixel_format = 2;
            f.vir_addr = addr_of(out.data());
            vdec_ext_image_info ext{};
            ext.out_buf_size = 6144;
            ext.orientation = 6;
            ext.precision_mode = 2;
            return static_cast<long>(VdecSoftDecodeJpeg(&f, &s, &ext));
        },
        [&](long r) { return soft(static_cast<uint32_t>(r)); }, "VdecSoftDecodeJpeg");
    // Shows that the loop really reached the rotation buffers. 3072 is the upright 64x32 picture
    // in format 2, which is decoded first and then turned.
    EXPECT_GE(count_matching("alloc soft rotate buff fail! alloc size:3072"), 1u);
    EXPECT_GE(count_matching("alloc chip process memory for rotate failed."), 1u);

    every_failure(
        [&] {
            qoIMG_INFO_S info{};
            return static_cast<long>(JpegdSoftParseStream(&s, &info));
        },
        [&](long r) { return soft(static_cast<uint32_t>(r)); }, "JpegdSoftParseStream");

    every_failure(
        [&] {
            qoIMG_INFO_S info{};
            return static_cast<long>(qo_mpi_kalo_get_image_info(QO_PT_JPEG, &s, &info));
        },
        [](long r) { return r == 0 || static_cast<uint32_t>(r) == QO_ERR_VDEC_SYS_NOT_READY; },
        "qo_mpi_kalo_get_image_info");

    every_failure(
        [&] {
            qo_vdec_pic_info pic{};
            pic.pixel_format = 10000;
            pic.buffer_addr = addr_of(out.data());
            pic.buffer_size = 6144;
            uint32_t o = 0;
            return static_cast<long>(JpegdGetUnknownImageFormat(&s, &pic, &o));
        },
        [](long r) { return r == 0 || r == -1; }, "JpegdGetUnknownImageFormat");

    const jf::Planar planar = jf::DecodePlanar(jpeg);
    // Orientation 1 keeps the picture upright, so this exercises the decode step without the
    // rotation. The output uses only the first 3072 bytes of `out`.
    every_failure(
        [&] {
            soft_decode_img_info rec{};
            rec.stream_addr = s.addr;
            rec.stream_len = s.len;
            rec.aligned_width = 64;
            rec.aligned_height = 32;
            rec.width = 64;
            rec.height = 32;
            rec.raw_format = 2;
            rec.out_addr = addr_of(out.data());
            rec.width_stride = 64;
            rec.height_stride = 32;
            rec.pixel_format = 2;
            rec.orientation = 1;
            rec.precision_mode = 2;
            return static_cast<long>(JpegdSoftDecodeImage(&rec));
        },
        [](long r) { return r == 0 || r == -1; }, "JpegdSoftDecodeImage");

    std::vector<uint8_t> src(3072, 1);
    every_failure(
        [&] {
            rotate_img_info rot{};
            rot.src_addr = addr_of(src.data());
            rot.dst_addr = addr_of(out.data());
            rot.before_rotate_width = 64;
            rot.before_rotate_height = 32;
            rot.before_rotate_width_stride = 64;
            rot.before_rotate_height_stride = 32;
            // Width and height swap, but the strides are aligned anew: width 32 gets stride 64 and
            // height 64 stays 64, hence 6144 bytes from a 3072-byte source.
            rot.rotate_width = 32;
            rot.rotate_height = 64;
            rot.rotate_width_stride = 64;
            rot.rotate_height_stride = 64;
            rot.orientation = 6;
            rot.pixel_format = 2;
            rot.before_rotate_size = 3072;
            rot.rotate_size = 6144;
            return static_cast<long>(JpegdSoftRotateImage(&rot));
        },
        [](long r) { return r == 0 || r == -1; }, "JpegdSoftRotateImage");
}

}  // namespace
