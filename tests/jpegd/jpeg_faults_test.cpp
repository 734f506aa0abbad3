// Failures of libjpeg and TurboJPEG calls, made on demand by interposing the
// library's symbols (the real ones are reached with dlsym(RTLD_NEXT)).
#include <dlfcn.h>

#include <atomic>
#include <cstdio>

#include <jerror.h>
#include <turbojpeg.h>

#include "tests/common/kalo_test.h"
#include "tests/jpegd/fixture/jpeg_fixture.h"
#include "tests/jpegd/yuv_reference.h"
#include "vdec/jpegd/KaloJpegdSoftDec.h"

namespace faults {
// Each flag, while set, makes the interposed function of that kind fail; while clear, the call
// goes through to the real library. The counters below let a test prove that handles are released.
std::atomic<bool> create{false};
std::atomic<bool> init{false};
std::atomic<bool> bufsize{false};
std::atomic<bool> decompress{false};
std::atomic<bool> destroy{false};
std::atomic<int> handles{0};   // tjInitDecompress calls that gave a handle
std::atomic<int> inits{0};     // every tjInitDecompress call
std::atomic<int> destroys{0};  // tjDestroy calls

void Reset() {
    create = init = bufsize = decompress = destroy = false;
    handles = inits = destroys = 0;
}
}  // namespace faults

// RTLD_NEXT looks for the symbol behind this object in the search order and so finds the library's
// function; calling it by name would only re-enter the replacement. A missing symbol aborts with
// its name rather than crashing later on a null pointer.
template <class F>
F Real(const char *name) {
    void *p = dlsym(RTLD_NEXT, name);
    if (p == nullptr) {
        std::fprintf(stderr, "no next %s\n", name);
        std::abort();
    }
    return reinterpret_cast<F>(p);
}

extern "C" {

void jpeg_CreateDecompress(j_decompress_ptr cinfo, int version, size_t structsize) {
    // Fails the way libjpeg does on a version mismatch: the error code and both version numbers
    // are stored first, because error_exit builds its message from them. The caller must have set
    // cinfo->err beforehand, and by libjpeg's contract error_exit does not return.
    if (faults::create) {
        cinfo->err->msg_code = JERR_BAD_LIB_VERSION;
        cinfo->err->msg_parm.i[0] = JPEG_LIB_VERSION;
        cinfo->err->msg_parm.i[1] = 80;
        cinfo->err->error_exit(reinterpret_cast<j_common_ptr>(cinfo));
    }
    static const auto real = Real<void (*)(j_decompress_ptr, int, size_t)>("jpeg_CreateDecompress");
    real(cinfo, version, structsize);
}

tjhandle tjInitDecompress(void) {
    // Counted before the fault is looked at, so refused calls show up in inits but not in handles.
    // Comparing handles with destroys then reveals a leak or a double release.
    ++faults::inits;
    if (faults::init) {
        return nullptr;
    }
    static const auto real = Real<tjhandle (*)()>("tjInitDecompress");
    tjhandle h = real();
    if (h != nullptr) {
        ++faults::handles;
    }
    return h;
}

unsigned long tjBufSizeYUV2(int width, int align, int height, int subsamp) {
    if (faults::bufsize) {
        // The value TurboJPEG itself returns on error. With a 64-bit unsigned long it is
        // 18446744073709551615, the number the log text below expects.
        return static_cast<unsigned long>(-1);
    }
    static const auto real = Real<unsigned long (*)(int, int, int, int)>("tjBufSizeYUV2");
    return real(width, align, height, subsamp);
}

int tjDecompressToYUV2(tjhandle handle, const unsigned char *jpegBuf, unsigned long jpegSize,
                       unsigned char *dstBuf, int width, int align, int height, int flags) {
    // Fails without calling the library, so neither the destination nor TurboJPEG's error text is
    // set; the test therefore matches just the fixed start of the message.
    if (faults::decompress) {
        return -1;
    }
    static const auto real =
        Real<int (*)(tjhandle, const unsigned char *, unsigned long, unsigned char *, int, int, int,
                     int)>("tjDecompressToYUV2");
    return real(handle, jpegBuf, jpegSize, dstBuf, width, align, height, flags);
}

int tjDestroy(tjhandle handle) {
    ++faults::destroys;
    static const auto real = Real<int (*)(tjhandle)>("tjDestroy");
    const int ret = real(handle);  // the handle is released either way
    return faults::destroy ? -1 : ret;
}

}  // extern "C"

namespace {

using kalo_test::count_matching;
using kalo_test::yuv::GuardedBuffer;
using namespace kalo_test::jpeg;

// Prepares a good stream, one that warns while decoding (resync_) and one that warns in the header
// (junk_), and decodes them with faults switched on at will.
class JpegFaults : public kalo_test::KaloTest {
  protected:
    void SetUp() override {
        KaloTest::SetUp();
        JpegParams params;
        params.width = 48;
        params.height = 40;
        clean_ = Encode(params);
        JpegParams restart = params;
        restart.restart_interval = 1;
        resync_ = RenumberedRestart(Encode(restart));
        junk_ = JunkBeforeSof(clean_);
        // Comes last, so whatever the preparation of the streams added to the counters is dropped.
        faults::Reset();
    }
    void TearDown() override {
        // Clears the flags first, as they are global and a fault left on would reach the next
        // test.
        faults::Reset();
        KaloTest::TearDown();
    }

    // A 4:2:0 decode with the adapter's geometry, into an exact buffer.
    int Decode(const Bytes &stream, uint32_t raw = 2, uint32_t fmt = 2, uint32_t width = 48,
               uint32_t planeWidth = 48) {
        KaloJpegdSoftDec d;
        d.srcAddr = const_cast<uint8_t *>(stream.data());
        d.srcSize = static_cast<uint32_t>(stream.size());
        d.width = width;
        d.height = 40;
        d.planeWidth = planeWidth;
        d.planeHeight = 40;
        d.rawFormat = static_cast<KaloJpegdSoftDec::JpegdSoftRawFormat>(raw);
        // 48 x 40 rounded up to 64 x 16 steps gives 64 x 48.
        d.outWidthStride = 64;
        d.outHeightStride = 48;
        d.outFormat = static_cast<KaloJpegdSoftDec::JpegdSoftFormat>(fmt);
        // 9216 bytes, enough for three bytes per pixel; a 4:2:0 picture with these strides fills
        // half of that.
        GuardedBuffer out(64 * 48 * 3);
        d.outAddr = out.data();
        return d.JpegdSoftDecProcess();
    }

    Bytes clean_;
    Bytes resync_;
    Bytes junk_;
};

// After a failed create the object must stay usable: parsing fails or leaves the defaults, and
// destroying it twice does no harm. One record of each kind shows that the later calls do not
// report the failure again.
TEST_F(JpegFaults, FailingCreateLeavesTheObjectSafe) {
    faults::create = true;
    KaloJpegdSoftDec d;
    d.srcAddr = clean_.data();
    d.srcSize = static_cast<uint32_t>(clean_.size());
    d.CreateJpegDecompress();
    EXPECT_EQ(d.JpegdSoftParseHeader(), -1);
    d.JpegdSoftParseOrientation();
    EXPECT_EQ(d.orientation, 1u);
    d.JpegdSoftParseFormat();
    EXPECT_EQ(d.rawFormat, KaloJpegdSoftDec::JPEGD_RAW_UNKNOWN);
    d.DestroyJpegDecompress();
    d.DestroyJpegDecompress();
    EXPECT_EQ(count_matching("Wrong JPEG library version", 2), 1u) << kalo_test::dump_records();
    EXPECT_EQ(count_matching("call libjpeg error, stream len:", 2), 1u);
}

TEST_F(JpegFaults, TurboFailures) {
    struct Row {
        const char *name;
        std::atomic<bool> *fault;
        const char *log;
    };
    // The rows follow the order of a decode, so each fault strikes one step later than the one
    // before.
    const Row rows[] = {
        {"tjInitDecompress", &faults::init, "Create handle failed!"},
        {"tjBufSizeYUV2", &faults::bufsize,
         "Get out buffer size 18446744073709551615 failed, output buffer size should be between "
         "(0, 12870750000]."},
        {"tjDecompressToYUV2", &faults::decompress, "Decompress jpeg failed: "},
        {"tjDestroy", &faults::destroy, "Destroy handle failed"},
    };
    for (const Row &row : rows) {
        faults::Reset();
        kalo_platform::slog::clear();
        *row.fault = true;
        EXPECT_EQ(Decode(clean_), -1) << row.name;
        *row.fault = false;
        EXPECT_EQ(count_matching(row.log, 3), 1u) << row.name << "\n" << kalo_test::dump_records();
        EXPECT_EQ(faults::handles.load(), faults::destroys.load()) << row.name;
        // No handle exists when init fails, so nothing may be destroyed. In the other rows it is
        // destroyed once, even when that call reports an error, as a second try would release it
        // twice.
        EXPECT_EQ(faults::destroys.load(), row.fault == &faults::init ? 0 : 1) << row.name;
    }
}

TEST_F(JpegFaults, EveryDecodeFailureReleasesTheHandleOnce) {
    // Resets the counters, expects the decode to fail, and checks how often a handle was
    // requested: 1 when the stream had to be opened, 0 when the request is refused before that.
    const auto run = [&](const char *name, const std::function<int()> &decode, int inits) {
        faults::Reset();
        EXPECT_EQ(decode(), -1) << name;
        EXPECT_EQ(faults::inits.load(), inits) << name;
        EXPECT_EQ(faults::handles.load(), faults::destroys.load()) << name;
    };
    run(
        "header warning", [&] { return Decode(junk_); }, 1);
    run(
        "decode warning", [&] { return Decode(resync_); }, 1);
    run(
        "width mismatch", [&] { return Decode(clean_, 2, 2, 50); }, 1);
    run(
        "sampling mismatch", [&] { return Decode(clean_, 0, 2); }, 1);
    run(
        "plane width off by 2", [&] { return Decode(clean_, 2, 2, 48, 50); }, 1);
    const Bytes s411 = EncodeTurbo(48, 40, TJSAMP_411);
    run(
        "4:1:1 stream", [&] { return Decode(s411); }, 1);
    Bytes lossless = clean_;
    lossless[FindMarker(lossless, 0xC0)] = 0xC3;
    run(
        "lossless", [&] { return Decode(lossless); }, 1);
    run(
        "allocation",
        [&] {
            // Armed inside the lambda, right before the decode whose allocation is meant to fail.
            kalo_sim::fail_nth_alloc(1, "JpegdSoftDecAllocBuffer");
            return Decode(clean_);
        },
        1);
    EXPECT_GE(count_matching("Allocate outbuffer failed!", 3), 1u);
    // Refused pairings never reach TurboJPEG.
    run(
        "4:4:4 as 4:2:2", [&] { return Decode(clean_, 0, 4); }, 0);
    run(
        "4:2:0 as grey", [&] { return Decode(clean_, 2, 0); }, 0);
    run(
        "grey as 4:2:2", [&] { return Decode(clean_, 4, 3); }, 0);
    run(
        "format 10000", [&] { return Decode(clean_, 2, 10000); }, 0);
    run(
        "4:1:1 raw format", [&] { return Decode(clean_, 5, 2); }, 0);
}

// The counterpart of the failure cases: success must not leave the handle open either.
TEST_F(JpegFaults, SuccessfulDecodeReleasesTheHandleOnce) {
    EXPECT_EQ(Decode(clean_), 0);
    EXPECT_EQ(faults::inits.load(), 1);
    EXPECT_EQ(faults::destroys.load(), 1);
}

}  // namespace
