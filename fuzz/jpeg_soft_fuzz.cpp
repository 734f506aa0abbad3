// Fuzz target of the software JPEG decoder: inspection, decode into a buffer
// of exactly the announced size, then rotation into a destination of exactly
// the rotated extent and into one byte less.
//
// Input: byte 0 picks the output layout (0..8 or 10000), byte 1 the
// precision mode (0..3), byte 2 the orientation (0..9); the rest is the
// stream.
#include <cstdint>
#include <cstring>
#include <memory>

#include "fuzz/fuzz_input_scope.h"
#include "tests/jpegd/decoder_setup.h"

namespace {

// The trap kills the process, so the fuzzer keeps the input as a crash. Unlike assert, the check
// stays active when NDEBUG is defined.
void Require(bool ok) {
    if (!ok) {
        __builtin_trap();
    }
}

// Rotates the picture that dec has just produced; picture and size must be that decode's output
// buffer, because the strides and layout come from dec. The caller passes orientations 2 to 8
// only.
void RotateDecoded(const KaloJpegdSoftDec &dec, uint8_t *picture, uint32_t size) {
    const uint32_t o = dec.orientation;
    const uint32_t fmt = dec.outFormat;
    const bool turned = o >= 5;
    kalo_test::yuv::RotParams p{};
    p.fmt = fmt;
    p.orientation = o;
    p.W = dec.width;
    p.H = dec.height;
    p.sws = dec.outWidthStride;
    p.shs = dec.outHeightStride;
    p.dw = turned ? p.H : p.W;
    p.dh = turned ? p.W : p.H;
    // Orientations 5 to 8 swap the axes, so the destination needs strides of its own: a 100x50
    // picture becomes 50x100 with strides 64 and 112. The others keep the source strides.
    p.dws = turned ? kalo_test::yuv::Align(p.H, 64) : p.sws;
    p.dhs = turned ? kalo_test::yuv::Align(p.W, 16) : p.shs;
    uint64_t need = kalo_test::yuv::Extent(fmt, p.dw, p.dh, p.dws, p.dhs);
    // Orientation 2 needs a destination at least as large as the whole source buffer, even where
    // the rotated extent is smaller.
    if (o == 2) {
        need = std::max<uint64_t>(need, size);
    }
    // A zero need would make need - 1 wrap around, and dstSize holds only 32 bits.
    if (need == 0 || need > 0xFFFFFFFFu) {
        return;
    }
    // The exact size must succeed and one byte less must be refused: with -1, or for orientation 2
    // with any non-zero code.
    for (uint64_t dstSize : {need, need - 1}) {
        std::unique_ptr<uint8_t[]> dst(new uint8_t[dstSize == 0 ? 1 : dstSize]);
        KaloJpegdSoftDec r;
        r.srcAddr = picture;
        r.srcSize = size;
        r.width = p.W;
        r.height = p.H;
        r.srcWidthStride = p.sws;
        r.srcHeightStride = p.shs;
        r.dstAddr = dst.get();
        r.dstSize = static_cast<uint32_t>(dstSize);
        r.dstWidth = p.dw;
        r.dstHeight = p.dh;
        r.dstWidthStride = p.dws;
        r.dstHeightStride = p.dhs;
        r.rotateFormat = dec.outFormat;
        r.orientation = o;
        const int ret = r.JpegdSoftRotateProcess();
        if (dstSize == need) {
            Require(ret == 0);
        } else {
            Require(ret != 0 && (o == 2 || ret == -1));
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const kalo_fuzz::InputScope scope;
    if (size < 3 || size > 0xFFFFFFFFu) {
        return 0;
    }
    static const uint32_t kFormats[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 10000};
    const uint32_t fmt = kFormats[data[0] % 10];
    const uint32_t mode = data[1] % 4;
    // Values 0 and 9 also reach the decoder, but the rotation at the end is skipped for them and
    // for 1.
    const uint32_t orientation = data[2] % 10;
    // The stream in a block of its own size, so that any over-read shows.
    const size_t len = size - 3;
    std::unique_ptr<uint8_t[]> stream(new uint8_t[len == 0 ? 1 : len]);
    if (len != 0) {
        std::memcpy(stream.get(), data + 3, len);
    }

    // A first pass reads just the header, since the output geometry below depends on the stream's
    // size and raw format. The handle is destroyed whether or not parsing worked; the parsed
    // fields are read afterwards.
    KaloJpegdSoftDec probe;
    probe.srcAddr = stream.get();
    probe.srcSize = static_cast<uint32_t>(len);
    probe.CreateJpegDecompress();
    const int header = probe.JpegdSoftParseHeader();
    if (header == 0) {
        probe.JpegdSoftParseOrientation();
        probe.JpegdSoftParseFormat();
        probe.JpegdSoftParseHuffmanCnt();
        // Whatever the EXIF data says, a parsed orientation has to end up within 1 to 8.
        Require(probe.orientation >= 1 && probe.orientation <= 8);
    }
    probe.DestroyJpegDecompress();
    // The 2048 limit bounds the memory and time one input can take.
    if (header != 0 || probe.width < 1 || probe.height < 1 || probe.width > 2048 ||
        probe.height > 2048) {
        return 0;
    }

    KaloJpegdSoftDec dec;
    kalo_test::yuv::ConfigureDecode(
        dec, stream.get(), static_cast<uint32_t>(len),
        kalo_test::yuv::AdapterGeometry(probe.rawFormat, fmt, probe.width, probe.height,
                                        orientation, mode),
        nullptr);
    // The size is known only once the decoder is configured, so this call has to follow
    // ConfigureDecode.
    const uint64_t outSize = dec.JpegdSoftDecOutputSize();
    if (outSize == 0 || outSize > 0xFFFFFFFFu) {
        return 0;
    }
    std::unique_ptr<uint8_t[]> out(new uint8_t[outSize]);
    // Padding the decoder does not write then holds zeros, not uninitialised bytes, when the
    // rotation reads the buffer.
    std::memset(out.get(), 0, outSize);
    dec.outAddr = out.get();
    // Refusing a damaged stream is a valid outcome, so it ends the run without a finding.
    if (dec.JpegdSoftDecProcess() != 0) {
        return 0;
    }
    if (orientation >= 2 && orientation <= 8) {
        RotateDecoded(dec, out.get(), static_cast<uint32_t>(outSize));
    }
    return 0;
}
