/*
 * Inspects, decodes and turns JPEG pictures in software, with the fields of one object carrying
 * input and results between the steps. Inspection uses libjpeg: the decompress object must be
 * created before the header is parsed, and orientation and sampling are read from what that parse
 * leaves behind. Decoding uses TurboJPEG to fill a temporary planar buffer, from which luma is
 * copied and chroma interleaved into the caller's output. Rotation works from separate source and
 * destination fields, checks them against the picture's extent, runs a routine chosen by layout
 * and, for mirrored orientations, flips the destination in place.
 */
#include "KaloJpegdSoftDec.h"

#include <cstring>
#include <iterator>
#include <stdexcept>

#include <jerror.h>
#include <turbojpeg.h>

#include "c_sec.h"
#include "osal/kalo_internal.h"
#include "osal/kalo_log.h"
#include "yuv_kernels.h"

using Kernels = kalo::yuv::Active;

namespace {

// format_message takes no buffer size and expects room for JMSG_LENGTH_MAX bytes, which is 200 in
// libjpeg, so this must not shrink.
constexpr int kJpegMsgLength = 200;
constexpr unsigned long long kMaxPlanarSize = 12870750000ULL;  // 65500 x 65500 x 3
constexpr uint16_t kOrderIntel = 0x4949;                       // "II"
constexpr uint16_t kOrderMotorola = 0x4D4D;                    // "MM"

// Every message libjpeg prints goes to a debug record instead of stderr.
void JpegdSoftOutputMessage(j_common_ptr cinfo) {
    // The level is tested first so that no message is formatted when debug records are off.
    if (!KALO_LOG_ENABLED_(KALO_LOG_DEBUG) || cinfo == nullptr || cinfo->err == nullptr) {
        return;
    }
    char buf[kJpegMsgLength] = {};
    cinfo->err->format_message(cinfo, buf);
    KALO_LOGD("libjpeg message: %s", buf);
}

// After these three warnings libjpeg carries on with substitute data, so a truncated or slightly
// damaged stream still yields a full picture. Other warning codes make RunWarningCheck fail.
bool IsToleratedWarning(int code) noexcept {
    return code == JWRN_HIT_MARKER || code == JWRN_HUFF_BAD_CODE || code == JWRN_JPEG_EOF;
}

// Decodes every entropy-coded symbol of the stream through libjpeg with the
// class's hooks, at 1/8 scale into a one-row buffer so that it stays cheap.
// True when it finished without an error and without a flagged warning.
bool RunWarningCheck(const uint8_t *src, uint32_t size) noexcept {
    // TurboJPEG reports that a warning occurred but not its libjpeg code, so TurboCallTolerated
    // runs this second decode to learn which warnings the stream raises. Pixels are thrown away;
    // the result is just the verdict.
    jpeg_decompress_struct info;
    jpeg_error_mgr err;
    std::memset(&info, 0, sizeof(info));
    std::memset(&err, 0, sizeof(err));
    bool warned = false;
    bool created = false;
    bool finished = false;
    try {
        info.err = jpeg_std_error(&err);
        // jpeg_std_error fills the whole table with defaults, so the hooks have to be installed
        // after it or they would be overwritten.
        err.error_exit = JpegdSoftErrorExit;
        err.emit_message = JpegdSoftEmitMessage;
        err.output_message = JpegdSoftOutputMessage;
        // JpegdSoftEmitMessage writes through this pointer as a bool. jpeg_create_decompress keeps
        // client_data and err while it clears the rest of the struct, so setting it beforehand
        // works.
        info.client_data = &warned;
        jpeg_create_decompress(&info);
        created = true;
        jpeg_mem_src(&info, src, size);
        (void)jpeg_read_header(&info, TRUE);
        // The scale has to be set between reading the header, which resets it to the default, and
        // starting the decompressor, which computes the output size from it.
        info.scale_num = 1;
        info.scale_denom = 8;
        (void)jpeg_start_decompress(&info);
        const JDIMENSION rowBytes =
            info.output_width * static_cast<JDIMENSION>(info.output_components);
        // The row comes from libjpeg's image pool and is released with the decompress object, so
        // no separate free is needed on the exception path.
        JSAMPARRAY row =
            info.mem->alloc_sarray(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE, rowBytes, 1);
        // The loop must reach the last scanline: stopping early would leave part of the
        // entropy-coded data undecoded and its warnings unseen.
        while (info.output_scanline < info.output_height) {
            (void)jpeg_read_scanlines(&info, row, 1);
        }
        (void)jpeg_finish_decompress(&info);
        finished = true;
    } catch (...) {
        finished = false;
    }
    // Destruction is attempted after success and after failure alike, but not when creation itself
    // threw and the object was never completed.
    if (created) {
        try {
            jpeg_destroy_decompress(&info);
        } catch (...) {
        }
    }
    return finished && !warned;
}

// TurboJPEG sampling to the class's raw format; -1 when it has none.
int RawFromTurboSampling(int samp) noexcept {
    // The caller compares the result with rawFormat. Samplings without a counterpart, such as
    // 4:1:1, give -1, which matches no raw format that passed the pairing check.
    switch (samp) {
        case TJSAMP_444:
            return KaloJpegdSoftDec::JPEGD_RAW_YUV444;
        case TJSAMP_422:
            return KaloJpegdSoftDec::JPEGD_RAW_YUV422;
        case TJSAMP_420:
            return KaloJpegdSoftDec::JPEGD_RAW_YUV420;
        case TJSAMP_GRAY:
            return KaloJpegdSoftDec::JPEGD_RAW_YUV400;
        case TJSAMP_440:
            return KaloJpegdSoftDec::JPEGD_RAW_YUV440;
        default:
            return -1;
    }
}

// Even layout numbers store V before U in each pair, odd ones U before V; 0 has no chroma.
bool IsVFirst(uint32_t fmt) noexcept {
    return fmt == 2 || fmt == 4 || fmt == 6 || fmt == 8;
}

// Orientations 5 to 8 include a quarter turn, so width and height trade places. The decoder uses
// this to decide whether an odd edge must be padded before a later rotation.
bool IsTurned(uint32_t orientation) noexcept {
    return orientation >= 5 && orientation <= 8;
}

inline uint8_t *At(uint8_t *base, uint64_t offset) noexcept {
    return base + offset;
}
inline const uint8_t *At(const uint8_t *base, uint64_t offset) noexcept {
    return base + offset;
}

// Chroma of a semi-planar layout for a picture of w x h: pairs per row, rows,
// and row pitch for width stride s.
struct ChromaGeometry {
    // A pair is one U and one V byte, so a row holds 2 * pairs bytes of picture, while pitch is
    // the distance between row starts.
    uint64_t pairs;
    uint64_t rows;
    uint64_t pitch;
};

// Halving rounds down, so an odd last column or row adds no chroma. For 6 x 4 with stride 8:
// format 1 gives 3 pairs, 2 rows, pitch 8; format 3 gives 3, 4, 8; format 5 gives 6, 2, 16; format
// 7 gives 6, 4, 16. Format 0 falls to the default and has no chroma.
ChromaGeometry ChromaOf(uint32_t fmt, uint64_t w, uint64_t h, uint64_t s) noexcept {
    switch (fmt) {
        case 1:
        case 2:
            return {w / 2, h / 2, s};
        case 3:
        case 4:
            return {w / 2, h, s};
        case 5:
        case 6:
            return {w, h / 2, 2 * s};
        case 7:
        case 8:
            return {w, h, 2 * s};
        default:
            return {0, 0, 0};
    }
}

// This is larger than any 32-bit buffer size, so the comparisons in RotationAccepted reject such a
// picture without a special case.
constexpr uint64_t kNoExtent = ~0ULL;

// Bytes from the start of a w x h picture with strides s x t that its luma
// and chroma touch; kNoExtent when the picture does not fit its strides.
uint64_t PictureExtent(uint32_t fmt, uint64_t w, uint64_t h, uint64_t s, uint64_t t) noexcept {
    if (w > s || h > t) {
        return kNoExtent;
    }
    // The last row counts w bytes rather than a whole stride, so a buffer that ends right after
    // the last pixel is accepted. An empty picture has no luma extent, and testing for it first
    // keeps h - 1 from wrapping.
    uint64_t extent = (w == 0 || h == 0) ? 0 : (h - 1) * s + w;
    const ChromaGeometry c = ChromaOf(fmt, w, h, s);
    if (c.rows != 0 && c.pairs != 0) {
        // Chroma starts after the full s * t luma area, not after the last luma row in use. For
        // format 1, 4 x 4 with strides 8 x 4: luma ends at 28, chroma at 32 + 8 + 4 = 44, so the
        // extent is 44.
        const uint64_t chroma = s * t + (c.rows - 1) * c.pitch + 2 * c.pairs;
        extent = chroma > extent ? chroma : extent;
    }
    return extent;
}

// Both ranges are half-open: a buffer that starts exactly where the other ends does not overlap
// it.
bool Overlaps(const uint8_t *a, uint64_t aSize, const uint8_t *b, uint64_t bSize) noexcept {
    const uint64_t a0 = reinterpret_cast<uintptr_t>(a);
    const uint64_t b0 = reinterpret_cast<uintptr_t>(b);
    return a0 < b0 + bSize && b0 < a0 + aSize;
}

// Both bytes move together and in order, so the same copy serves U-first and V-first layouts.
void CopyPair(uint8_t *d, const uint8_t *s) noexcept {
    d[0] = s[0];
    d[1] = s[1];
}

}  // namespace

// ---------------------------------------------------------------------------
// libjpeg hooks

void JpegdSoftErrorExit(j_common_ptr cinfo) {
    // libjpeg requires that error_exit does not return, so every path here throws, and the try
    // blocks around the libjpeg calls turn the exception into a failure. The exception passes
    // through libjpeg's C frames, so that library has to be built with unwind information.
    if (cinfo == nullptr) {
        KALO_LOGE("cinfo is nullptr\n");
        throw std::runtime_error("cinfo is nullptr\n");
    }
    if (cinfo->err == nullptr) {
        KALO_LOGE("cinfo->err is nullptr\n");
        throw std::runtime_error("cinfo->err is nullptr\n");
    }
    char buf[kJpegMsgLength] = {};
    cinfo->err->format_message(cinfo, buf);
    KALO_LOGW("run libjpeg get error : %s\n", buf);
    throw std::runtime_error("run libjpeg get error");
}

void JpegdSoftEmitMessage(j_common_ptr cinfo, int msg_level) {
    // This returns where JpegdSoftErrorExit throws, because a warning or trace message must let
    // the decode continue.
    if (cinfo == nullptr || cinfo->err == nullptr) {
        return;
    }
    // A fresh table supplies libjpeg's default emit_message. Calling it through cinfo->err would
    // re-enter this hook without end. The default still works on cinfo->err, so warnings are
    // counted there and printed through its output_message.
    jpeg_error_mgr standard;
    (void)jpeg_std_error(&standard);
    standard.emit_message(cinfo, msg_level);
    // Negative levels are warnings, zero and above are trace messages. The flag is set and not
    // cleared here, so one untolerated warning marks the entire run.
    if (msg_level < 0 && !IsToleratedWarning(cinfo->err->msg_code) &&
        cinfo->client_data != nullptr) {
        *static_cast<bool *>(cinfo->client_data) = true;
    }
}

// ---------------------------------------------------------------------------
// Object

KaloJpegdSoftDec::KaloJpegdSoftDec() noexcept {
    // Zeroed structs let later code tell what libjpeg has set up: CreateJpegDecompress tests
    // cinfo.mem and JpegdSoftParseFormat tests cinfo.comp_info.
    std::memset(&cinfo, 0, sizeof(cinfo));
    std::memset(&jerr, 0, sizeof(jerr));
}

// ---------------------------------------------------------------------------
// Inspection through libjpeg

void KaloJpegdSoftDec::CreateJpegDecompress() noexcept {
    // created_ stays false until libjpeg has finished, and the header, orientation, format and
    // destroy methods all test it. Failure is therefore reported through the later calls, not by
    // this one.
    created_ = false;
    try {
        cinfo.err = jpeg_std_error(&jerr);
        jerr.error_exit = JpegdSoftErrorExit;
        jerr.output_message = JpegdSoftOutputMessage;
        jpeg_create_decompress(&cinfo);
        created_ = true;
    } catch (...) {
        // A failure part-way may have set up libjpeg's memory manager.
        if (cinfo.mem != nullptr) {
            // jpeg_destroy goes through the installed memory manager and may itself throw from the
            // error hook. Since this method is noexcept, that exception has to be swallowed here.
            try {
                jpeg_destroy(reinterpret_cast<j_common_ptr>(&cinfo));
            } catch (...) {
            }
        }
        cinfo.mem = nullptr;
    }
}

void KaloJpegdSoftDec::DestroyJpegDecompress() noexcept {
    if (!created_) {
        return;
    }
    // The flag is cleared before the call, so a second call returns early even if this destruction
    // throws.
    created_ = false;
    try {
        jpeg_destroy_decompress(&cinfo);
    } catch (...) {
    }
}

// Needs CreateJpegDecompress first. width and height are overwritten after a successful parse and
// keep their values on failure.
int KaloJpegdSoftDec::JpegdSoftParseHeader() noexcept {
    if (!created_) {
        KALO_LOGW("call libjpeg error, stream len:%u.", srcSize);
        return -1;
    }
    try {
        // libjpeg discards APP1 segments unless asked to keep them, and the request has to precede
        // jpeg_read_header. Without it JpegdSoftGetOrientation would find no marker. 0xFFFF covers
        // the longest possible segment.
        jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
        jpeg_mem_src(&cinfo, srcAddr, srcSize);
        (void)jpeg_read_header(&cinfo, TRUE);
    } catch (...) {
        KALO_LOGW("call libjpeg error, stream len:%u.", srcSize);
        return -1;
    }
    width = cinfo.image_width;
    height = cinfo.image_height;
    return 0;
}

// A result of 0 covers a missing marker, a malformed one and an out-of-range value; all of them
// become 1, the upright orientation for which rotation does nothing.
void KaloJpegdSoftDec::JpegdSoftParseOrientation() noexcept {
    const uint32_t value = JpegdSoftGetOrientation();
    if (value == 0) {
        KALO_LOGD("can't get jpeg orientation value, make it 1");
        orientation = 1;
        return;
    }
    orientation = value;
}

// Other metadata such as XMP also travels in APP1, so the marker number alone is not enough: the
// six signature bytes must match. The first match wins, and the result points into memory owned by
// the decompress object.
jpeg_saved_marker_ptr KaloJpegdSoftDec::JpegdFindExifMarker(
    jpeg_decompress_struct *info) const noexcept {
    static const uint8_t kExif[6] = {'E', 'x', 'i', 'f', 0, 0};
    for (jpeg_saved_marker_ptr m = info->marker_list; m != nullptr; m = m->next) {
        if (m->marker == JPEG_APP0 + 1 && m->data_length >= sizeof(kExif) && m->data != nullptr &&
            std::memcmp(m->data, kExif, sizeof(kExif)) == 0) {
            return m;
        }
    }
    return nullptr;
}

// Bytes are combined one at a time, so p needs no alignment and the host's byte order does not
// matter. Any order other than kOrderMotorola is read as little-endian. The caller checks the
// bounds.
uint16_t KaloJpegdSoftDec::GetU16(const uint8_t *p, uint16_t byteOrder) const noexcept {
    if (byteOrder == kOrderMotorola) {
        return static_cast<uint16_t>((p[0] << 8) | p[1]);
    }
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// Bytes are widened before shifting, since a byte of 0x80 or more shifted left by 24 would not fit
// in a signed int.
uint32_t KaloJpegdSoftDec::GetU32(const uint8_t *p, uint16_t byteOrder) const noexcept {
    if (byteOrder == kOrderMotorola) {
        return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
               (static_cast<uint32_t>(p[2]) << 8) | p[3];
    }
    return p[0] | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

uint32_t KaloJpegdSoftDec::JpegdSoftGetOrientation() noexcept {
    // Reads the markers kept by JpegdSoftParseHeader, so that call must come first. The result is
    // 1 to 8, or 0 when no usable value was found.
    if (!created_) {
        return 0;
    }
    const jpeg_saved_marker_ptr marker = JpegdFindExifMarker(&cinfo);
    if (marker == nullptr) {
        return 0;
    }
    const uint8_t *data = marker->data;
    const uint64_t length = marker->data_length;
    // Six signature bytes plus the eight-byte TIFF header make 14, the least that can be read
    // below.
    if (length < 14) {
        return 0;
    }
    uint16_t order = 0;
    // The two letters and the number 42 in the matching byte order form the TIFF signature; it
    // decides how the remaining fields are read.
    if (data[6] == 'I' && data[7] == 'I' && data[8] == 0x2A && data[9] == 0) {
        order = kOrderIntel;
    } else if (data[6] == 'M' && data[7] == 'M' && data[8] == 0 && data[9] == 0x2A) {
        order = kOrderMotorola;
    } else {
        return 0;
    }
    // 64-bit offsets: an IFD offset near 4 GiB must not wrap back into range.
    const uint64_t ifd = GetU32(data + 10, order);
    // IFD offsets count from the TIFF header, which starts at byte 6, and the directory opens with
    // a two-byte count. The entries therefore begin at ifd + 6 + 2. With the usual offset of 8 the
    // count is at 14 and the first entry at 16.
    const uint64_t pos = ifd + 8;
    if (pos > length) {
        return 0;
    }
    const uint64_t count = GetU16(data + ifd + 6, order);
    // The whole directory is bounds-checked before the loop, so the entry reads need no checks of
    // their own. One entry at position 16 needs a length of at least 28.
    if (count == 0 || pos + 12 * count > length) {
        return 0;
    }
    for (uint64_t i = 0; i < count; ++i) {
        const uint8_t *entry = data + pos + 12 * i;
        // 0x0112 is the orientation tag. Entries are twelve bytes: tag, type, count, value.
        if (GetU16(entry, order) != 0x0112) {
            continue;
        }
        // Type 3 is a 16-bit SHORT, and a single one is stored inside the entry itself at byte 8.
        // Any other shape would make those bytes an offset or another type, so it ends the search.
        if (GetU16(entry + 2, order) != 3 || GetU32(entry + 4, order) != 1) {
            return 0;
        }
        const uint32_t value = GetU16(entry + 8, order);
        return value >= 9 ? 0 : value;
    }
    return 0;
}

void KaloJpegdSoftDec::JpegdSoftParseFormat() noexcept {
    // Sets rawFormat from the sampling factors libjpeg read. When a combination is not recognised,
    // rawFormat keeps its previous value, so the caller must not take the return as proof of a
    // match.
    if (!created_ || cinfo.comp_info == nullptr) {
        return;
    }
    const jpeg_component_info *c = cinfo.comp_info;
    if (cinfo.num_components == 1) {
        // With a single component the factors have no chroma to relate to, and equal ones are
        // accepted as grey.
        if (c[0].h_samp_factor == c[0].v_samp_factor) {
            rawFormat = JPEGD_RAW_YUV400;
        }
        return;
    }
    // Both chroma components must share their factors, because the later steps treat U and V
    // planes as equal in size.
    if (cinfo.num_components != 3 || c[1].h_samp_factor != c[2].h_samp_factor ||
        c[1].v_samp_factor != c[2].v_samp_factor) {
        return;
    }
    const int H = c[0].h_samp_factor;
    const int V = c[0].v_samp_factor;
    const int h = c[1].h_samp_factor;
    const int v = c[1].v_samp_factor;
    // This test comes first, so a luma factor of 4 is classed as other even if the ratio would fit
    // a later branch. Otherwise ratios decide: luma 2 x 2 with chroma 1 x 1 is 4:2:0, 2 x 1 with 1
    // x 1 is 4:2:2, and 1 x 2 with 1 x 1 is 4:4:0.
    if (H == 4 || V == 4) {
        rawFormat = JPEGD_RAW_OTHER;
    } else if (H == 2 * h && V == 2 * v) {
        rawFormat = JPEGD_RAW_YUV420;
    } else if (H == 2 * h && V == v) {
        rawFormat = JPEGD_RAW_YUV422;
    } else if (H == h && V == v) {
        rawFormat = JPEGD_RAW_YUV444;
    } else if (H == h && V == 2 * v) {
        rawFormat = JPEGD_RAW_YUV440;
    }
}

void KaloJpegdSoftDec::JpegdSoftParseHuffmanCnt() noexcept {
    // Walks the raw bytes marker by marker up to the first scan header, without libjpeg, to set
    // huffmanTableCount. It relies on srcAddr and srcSize alone, so no decompress object is
    // needed.
    if (srcAddr == nullptr) {
        return;
    }
    uint32_t pos = 0;
    while (pos < srcSize) {
        if (srcAddr[pos] != 0xFF) {
            ++pos;
            continue;
        }
        // A marker may be preceded by several 0xFF fill bytes; the code is the first byte after
        // the run.
        while (pos < srcSize && srcAddr[pos] == 0xFF) {
            ++pos;
        }
        if (pos >= srcSize) {
            break;
        }
        if (JpegdSoftManualParseMarkers(srcAddr[pos], pos)) {
            break;
        }
        // Steps past the marker code, or past the last byte of the segment that
        // JpegdSoftManualParseMarkers skipped. This step also guarantees progress when a segment
        // length is 0.
        ++pos;
    }
}

// Enters with pos on the marker code and may move it to the last byte of the segment. True ends
// the walk.
bool KaloJpegdSoftDec::JpegdSoftManualParseMarkers(uint8_t marker, uint32_t &pos) noexcept {
    KALO_LOGD("Marker type:%#x.", marker);
    switch (marker) {
        // Start of image and a stuffed zero byte carry no length field, so nothing is skipped.
        case 0xD8:
        case 0x00:
            return false;
        case 0xD9:
            return true;
        // The walk stops at the first scan, as what follows is entropy-coded data rather than
        // segments. The result is dropped: a bad scan header just leaves huffmanTableCount as it
        // was.
        case 0xDA:
            (void)JpegdSoftManualParseSOS(pos);
            return true;
        default:
            break;
    }
    // The two length bytes must lie inside the stream before they are read.
    if (static_cast<uint64_t>(pos) + 2 >= srcSize) {
        return false;
    }
    // The length is big-endian and counts its own two bytes but not the marker. With the code at 3
    // and a length of 16, the segment covers bytes 4 to 19; pos becomes 19 and the caller's
    // increment reaches the next marker at 20.
    const uint32_t length = (static_cast<uint32_t>(srcAddr[pos + 1]) << 8) | srcAddr[pos + 2];
    // A segment running past the end ends the walk; keep pos below srcSize so
    // that it can never wrap.
    const uint64_t next = static_cast<uint64_t>(pos) + length;
    pos = next >= srcSize ? srcSize - 1 : static_cast<uint32_t>(next);
    return false;
}

// pos is the index of the 0xDA byte. The length follows at pos + 1, the component count at pos +
// 3, then two bytes per component: its id and its table selectors.
int KaloJpegdSoftDec::JpegdSoftManualParseSOS(uint32_t pos) noexcept {
    if (static_cast<uint64_t>(pos) + 2 >= srcSize) {
        KALO_LOGW("SOS position:%u too close to the stream end:%u.", pos, srcSize);
        return -1;
    }
    const uint32_t length = (static_cast<uint32_t>(srcAddr[pos + 1]) << 8) | srcAddr[pos + 2];
    if (length < 3) {
        return 0;
    }
    if (static_cast<uint64_t>(pos) + length >= srcSize) {
        KALO_LOGW("JPEG SOS length:%u + current position:%u out of memory[0, %u).", length, pos,
                  srcSize);
        return -1;
    }
    const uint32_t ns = srcAddr[pos + 3];
    // A scan header has a fixed size for its component count, 12 for three components. Together
    // with the range check above, this keeps the reads in the loop inside the stream.
    if (ns < 1 || ns > 4 || length != 6 + 2 * ns) {
        KALO_LOGW("componentNum:%u invalid or sos length:%u invalid", ns, length);
        return -1;
    }
    // A one-component scan leaves huffmanTableCount unchanged.
    if (ns == 1) {
        return 0;
    }
    // Each set bit marks a table number in use, so tables shared between components count once.
    // Selectors 0x00, 0x11 and 0x11 set two bits in each mask, giving 4. A selector is at most 15,
    // which fits 16 bits.
    uint16_t dcIds = 0;
    uint16_t acIds = 0;
    for (uint32_t i = 0; i < ns; ++i) {
        const uint32_t id = srcAddr[pos + 4 + 2 * i];
        const uint32_t tables = srcAddr[pos + 5 + 2 * i];
        const uint32_t dc = tables >> 4;
        const uint32_t ac = tables & 0x0F;
        KALO_LOGI("Component:%u using dc huffman:%u ac huffman:%u", id, dc, ac);
        dcIds = static_cast<uint16_t>(dcIds | (1u << dc));
        acIds = static_cast<uint16_t>(acIds | (1u << ac));
    }
    huffmanTableCount =
        static_cast<uint32_t>(__builtin_popcount(dcIds) + __builtin_popcount(acIds));
    return 0;
}

// ---------------------------------------------------------------------------
// Decoding through TurboJPEG

bool KaloJpegdSoftDec::IsPairingSupported(uint32_t raw, uint32_t out) noexcept {
    // Pairings either keep the stream's sampling or reduce it to 4:2:0; the post-processing has no
    // path that would raise chroma resolution. U-first and V-first outputs are accepted alike.
    if (raw > JPEGD_RAW_YUV400) {
        return false;
    }
    if (out == JPEGD_FMT_YUV420SP || out == JPEGD_FMT_YVU420SP) {
        return true;
    }
    switch (raw) {
        case JPEGD_RAW_YUV444:
            return out == JPEGD_FMT_YUV444SP || out == JPEGD_FMT_YVU444SP;
        case JPEGD_RAW_YUV422:
            return out == JPEGD_FMT_YUV422SP || out == JPEGD_FMT_YVU422SP;
        case JPEGD_RAW_YUV440:
            return out == JPEGD_FMT_YUV440SP || out == JPEGD_FMT_YVU440SP;
        case JPEGD_RAW_YUV400:
            return out == JPEGD_FMT_YUV400;
        default:
            return false;
    }
}

// Runs before the decode so that the plane plus its repeated edge column and row is known to fit
// the output strides. The sums are widened because planeWidth + 1 could wrap in 32 bits.
bool KaloJpegdSoftDec::DecodeGeometryAccepted() const noexcept {
    if (!IsPairingSupported(rawFormat, outFormat)) {
        KALO_LOGE("raw format %u can't be written as format %u.", rawFormat, outFormat);
        return false;
    }
    uint8_t colUp = 0;
    uint8_t rowUp = 0;
    YdataCalcPrecisionUp(colUp, rowUp);
    if (static_cast<uint64_t>(planeWidth) + colUp > outWidthStride ||
        static_cast<uint64_t>(planeHeight) + rowUp > outHeightStride) {
        KALO_LOGE("plane %ux%u does not fit the output strides %ux%u.", planeWidth + colUp,
                  planeHeight + rowUp, outWidthStride, outHeightStride);
        return false;
    }
    return true;
}

uint64_t KaloJpegdSoftDec::JpegdSoftDecOutputSize() const noexcept {
    // Applies the same acceptance rules as DecodeGeometryAccepted but without logging; 0 means the
    // combination would be refused.
    if (!IsPairingSupported(rawFormat, outFormat)) {
        return 0;
    }
    uint8_t colUp = 0;
    uint8_t rowUp = 0;
    YdataCalcPrecisionUp(colUp, rowUp);
    if (static_cast<uint64_t>(planeWidth) + colUp > outWidthStride ||
        static_cast<uint64_t>(planeHeight) + rowUp > outHeightStride) {
        return 0;
    }
    // Both strides are 32-bit, so the luma area fits and the 3x case is the
    // only one that could leave 64 bits.
    const uint64_t area = static_cast<uint64_t>(outWidthStride) * outHeightStride;
    // Sizes follow the strides, not the picture. For strides 1920 x 1088 the area is 2088960, so
    // grey needs that much, 4:2:0 needs 3133440, 4:2:2 and 4:4:0 need 4177920 and 4:4:4 needs
    // 6266880.
    switch (outFormat) {
        case JPEGD_FMT_YUV400:
            return area;
        case JPEGD_FMT_YUV420SP:
        case JPEGD_FMT_YVU420SP:
            return area + area / 2;
        case JPEGD_FMT_YUV444SP:
        case JPEGD_FMT_YVU444SP:
            return area > ~0ULL / 3 ? 0 : area * 3;
        default:
            return area * 2;
    }
}

// TurboJPEG returns failure for warnings too, even though the picture was produced. Fatal errors
// are refused outright; warnings are settled by RunWarningCheck.
bool KaloJpegdSoftDec::TurboCallTolerated(void *handle) const noexcept {
    if (tjGetErrorCode(handle) != TJERR_WARNING) {
        return false;
    }
    // The verdict is kept for the rest of this decode: 0 is not yet known, 1 tolerated, -1
    // refused. Header parsing and decoding can both ask, but the extra pass runs once. A const
    // method changes this field, so one object must not decode on two threads at once.
    if (warningCheck_ == 0) {
        warningCheck_ = RunWarningCheck(srcAddr, srcSize) ? 1 : -1;
    }
    return warningCheck_ == 1;
}

int KaloJpegdSoftDec::JpegdSoftDecDecompressHeader(void *&handle, int &w, int &h, int &subsamp,
                                                   int &colorspace) const noexcept {
    const int ret = tjDecompressHeader3(handle, srcAddr, srcSize, &w, &h, &subsamp, &colorspace);
    if (ret != 0 && !TurboCallTolerated(handle)) {
        KALO_LOGE("Decompress header failed, ret = %d, err = %s.", ret, tjGetErrorStr2(handle));
        return -1;
    }
    KALO_LOGD("width = %d, height = %d, subSample = %d, colorSpase = %d", w, h, subsamp,
              colorspace);
    // The caller's size was used to lay out the output, so a stream of another size is refused.
    // Negative values are excluded before the unsigned comparison.
    if (w < 0 || h < 0 || static_cast<uint32_t>(w) != width || static_cast<uint32_t>(h) != height) {
        KALO_LOGE(
            "width %u and height %u from param should be equal to width %d and height %d from "
            "tjDecompressHeader3",
            width, height, w, h);
        return -1;
    }
    return 0;
}

// On success the caller owns buf and must release it with kalo_free; on failure buf is left
// untouched.
int KaloJpegdSoftDec::JpegdSoftDecAllocBuffer(int w, int h, int subsamp,
                                              uint8_t *&buf) const noexcept {
    // A row alignment of 1 means the planes are packed without padding. The post-processing
    // depends on this, since it uses the plane width as the row pitch; the decode call must pass
    // the same value.
    const unsigned long long size = tjBufSizeYUV2(w, 1, h, subsamp);
    if (size == 0 || size > kMaxPlanarSize) {
        KALO_LOGE(
            "Get out buffer size %llu failed, output buffer size should be between (0, %llu].",
            size, kMaxPlanarSize);
        return -1;
    }
    KALO_LOGD("outputSize = %llu", size);
    buf = static_cast<uint8_t *>(
        kalo_alloc(static_cast<std::size_t>(size), "JpegdSoftDecAllocBuffer"));
    if (buf == nullptr) {
        KALO_LOGE("Allocate outbuffer failed!");
        return -1;
    }
    return 0;
}

int KaloJpegdSoftDec::JpegdSoftDecProcess() const noexcept {
    KALO_LOGD("enter jpegd soft decode");
    // The cached verdict belongs to one stream, so it is reset in case srcAddr was changed since
    // the last call.
    warningCheck_ = 0;
    if (!DecodeGeometryAccepted()) {
        return -1;
    }
    if (outAddr == nullptr) {
        KALO_LOGE("output address is null.");
        return -1;
    }
    void *handle = tjInitDecompress();
    if (handle == nullptr) {
        KALO_LOGE("Create handle failed!");
        return -1;
    }
    // Covers the early returns below; the normal path dismisses it and destroys the handle itself.
    kalo::ScopeGuard guardA([handle]() noexcept { (void)tjDestroy(handle); });

    int w = 0;
    int h = 0;
    int subsamp = -1;
    int colorspace = -1;
    if (JpegdSoftDecDecompressHeader(handle, w, h, subsamp, colorspace) != 0) {
        KALO_LOGE("JpegdSoftDecDecompressHeader failed!");
        return -1;
    }
    // The planar buffer's layout comes from the stream; refuse anything that
    // disagrees with the geometry the output was sized for.
    if (RawFromTurboSampling(subsamp) != static_cast<int>(rawFormat)) {
        KALO_LOGE("stream sampling %d does not match raw format %u.", subsamp, rawFormat);
        return -1;
    }
    // TurboJPEG rounds the luma plane up to whole chroma samples: a 5 x 5 picture has a 6 x 6
    // plane in 4:2:0, 6 x 5 in 4:2:2, 5 x 6 in 4:4:0 and 5 x 5 in 4:4:4. The caller's plane size
    // must match, because it gives the pitch and chroma offsets in the buffer.
    const int pw = tjPlaneWidth(0, w, subsamp);
    const int ph = tjPlaneHeight(0, h, subsamp);
    if (pw < 0 || ph < 0 || static_cast<uint32_t>(pw) != planeWidth ||
        static_cast<uint32_t>(ph) != planeHeight) {
        KALO_LOGE("plane %ux%u does not match the decoded plane %dx%d.", planeWidth, planeHeight,
                  pw, ph);
        return -1;
    }

    uint8_t *buf = nullptr;
    if (JpegdSoftDecAllocBuffer(w, h, subsamp, buf) != 0) {
        return -1;
    }
    kalo::ScopeGuard guardB([buf]() noexcept { kalo_free(buf); });

    // A tolerated warning goes on to the post-processing, as the planar buffer has been filled by
    // then.
    if (tjDecompressToYUV2(handle, srcAddr, srcSize, buf, w, 1, h, 0) != 0 &&
        !TurboCallTolerated(handle)) {
        KALO_LOGE("Decompress jpeg failed: %s.", tjGetErrorStr2(handle));
        return -1;
    }
    PlannerPostProcess(buf);

    // Dismissed first, so the handle is not destroyed twice. If tjDestroy fails, the call returns
    // -1 although the output has already been written.
    guardA.Dismiss();
    if (tjDestroy(handle) != 0) {
        KALO_LOGE("Destroy handle failed");
        return -1;
    }
    KALO_LOGD("exit jpegd soft decode");
    return 0;
}

// ---------------------------------------------------------------------------
// Post-processing of the planar buffer

void KaloJpegdSoftDec::PlannerPostProcess(const uint8_t *planar) const noexcept {
    YuvPlannerPostProcess(planar);
}

void KaloJpegdSoftDec::YuvPlannerPostProcess(const uint8_t *planar) const noexcept {
    KALO_LOGD("Enter jpegd yuv software post process.");
    SoftwarePostProcessYdata(planar);
    // Chroma begins after the full stride area, so padding rows below the luma are skipped too.
    uint8_t *uv = At(outAddr, static_cast<uint64_t>(outWidthStride) * outHeightStride);
    const bool vFirst = IsVFirst(outFormat);
    // The stream's sampling picks the routine and this flag picks its reducing branch. 4:2:0 input
    // needs no flag, as it has no other output.
    const bool to420 = outFormat == JPEGD_FMT_YUV420SP || outFormat == JPEGD_FMT_YVU420SP;
    switch (rawFormat) {
        case JPEGD_RAW_YUV420:
            SoftwarePostProcessYuv420Uv(planar, uv, vFirst);
            break;
        case JPEGD_RAW_YUV422:
            SoftwarePostProcessYuv422Uv(planar, uv, to420, vFirst);
            break;
        case JPEGD_RAW_YUV444:
            SoftwarePostProcessYuv444Uv(planar, uv, to420, vFirst);
            break;
        case JPEGD_RAW_YUV440:
            SoftwarePostProcessYuv440Uv(planar, uv, to420, vFirst);
            break;
        case JPEGD_RAW_YUV400:
            SoftwarePostProcessYuv400Uv(uv, to420);
            break;
        default:
            break;
    }
    KALO_LOGD("exit yuv software post process.");
}

// Copies packed rows to the output stride and, where asked, repeats the last column and row. A 5 x
// 5 plane with both flags set becomes 6 x 6, with the corner taken from the last sample.
void KaloJpegdSoftDec::SoftwarePostProcessYdata(const uint8_t *planar) const noexcept {
    if (planeWidth == 0 || planeHeight == 0) {
        return;
    }
    uint8_t colUp = 0;
    uint8_t rowUp = 0;
    YdataCalcPrecisionUp(colUp, rowUp);
    const uint64_t pw = planeWidth;
    for (uint64_t r = 0; r < planeHeight; ++r) {
        uint8_t *dst = At(outAddr, r * outWidthStride);
        const uint8_t *src = At(planar, r * pw);
        std::memcpy(dst, src, pw);
        if (colUp != 0) {
            // Writes one byte past the plane's width; DecodeGeometryAccepted has made sure the
            // stride has room for it.
            dst[pw] = src[pw - 1];
        }
    }
    if (rowUp != 0) {
        uint8_t *dst = At(outAddr, static_cast<uint64_t>(planeHeight) * outWidthStride);
        const uint8_t *src = At(planar, (planeHeight - 1) * pw);
        std::memcpy(dst, src, pw);
        if (colUp != 0) {
            dst[pw] = src[pw - 1];
        }
    }
}

// Sets each flag to 0 or 1: whether luma needs one more column or row. The geometry check, the
// size calculation and the luma copy all ask here, so they agree on the result. Grey and 4:4:4
// outputs are not extended.
void KaloJpegdSoftDec::YdataCalcPrecisionUp(uint8_t &colUp, uint8_t &rowUp) const noexcept {
    colUp = 0;
    rowUp = 0;
    switch (outFormat) {
        case JPEGD_FMT_YUV420SP:
        case JPEGD_FMT_YVU420SP:
            Yuv420YdataCalcPrecisionUp(colUp, rowUp);
            break;
        case JPEGD_FMT_YUV422SP:
        case JPEGD_FMT_YVU422SP:
            Yuv422YdataCalcPrecisionUp(colUp, rowUp);
            break;
        case JPEGD_FMT_YUV440SP:
        case JPEGD_FMT_YVU440SP:
            Yuv440YdataCalcPrecisionUp(colUp, rowUp);
            break;
        default:
            break;
    }
}

// A 4:2:0 output needs even luma in both directions for its last chroma pair and row. What is
// missing depends on how far TurboJPEG has already rounded the plane.
void KaloJpegdSoftDec::Yuv420YdataCalcPrecisionUp(uint8_t &colUp, uint8_t &rowUp) const noexcept {
    const bool mode1 = precisionMode == JPEGD_PRECISION_1;
    const bool oddW = (width & 1u) != 0;
    const bool oddH = (height & 1u) != 0;
    switch (rawFormat) {
        case JPEGD_RAW_YUV444:
        case JPEGD_RAW_YUV400:
            colUp = oddW && mode1;
            rowUp = oddH && mode1;
            break;
        // A 4:2:2 plane is already even in width, so just an odd height needs a row; 4:4:0 is the
        // mirror case, and 4:2:0 is even both ways.
        case JPEGD_RAW_YUV422:
            colUp = 0;
            rowUp = oddH && mode1;
            break;
        case JPEGD_RAW_YUV440:
            colUp = oddW && mode1;
            rowUp = 0;
            break;
        default:
            colUp = 0;
            rowUp = 0;
            break;
    }
}

// A quarter turn makes the height the new width, and 4:2:2 pairs span two columns. The repeated
// row keeps the turned width even; an upright picture does not need it.
void KaloJpegdSoftDec::Yuv422YdataCalcPrecisionUp(uint8_t &colUp, uint8_t &rowUp) const noexcept {
    colUp = 0;
    rowUp = IsTurned(orientation) && (height & 1u) != 0 && precisionMode == JPEGD_PRECISION_1;
}

// The counterpart for 4:4:0: after a quarter turn the width becomes the height, whose chroma rows
// span two luma rows.
void KaloJpegdSoftDec::Yuv440YdataCalcPrecisionUp(uint8_t &colUp, uint8_t &rowUp) const noexcept {
    colUp = IsTurned(orientation) && (width & 1u) != 0 && precisionMode == JPEGD_PRECISION_1;
    rowUp = 0;
}

// No samples are dropped here: the stream is already 4:2:0, and its planes are merged row by row.
void KaloJpegdSoftDec::SoftwarePostProcessYuv420Uv(const uint8_t *planar, uint8_t *uv,
                                                   bool vFirst) const noexcept {
    KALO_LOGD("Enter jpegd software post yuv420 process.");
    if (planeHeight < 2) {
        return;
    }
    // The buffer holds Y, U and V back to back. For a 6 x 6 plane U starts at 36 and V at 45, each
    // 3 x 3. Swapping the two pointers is all it takes to write V first.
    const uint64_t cw = planeWidth / 2;
    const uint64_t ch = planeHeight / 2;
    const uint8_t *u = At(planar, static_cast<uint64_t>(planeWidth) * planeHeight);
    const uint8_t *v = u + cw * ch;
    const uint8_t *first = vFirst ? v : u;
    const uint8_t *second = vFirst ? u : v;
    for (uint64_t r = 0; r < ch; ++r) {
        Kernels::Interleave(At(uv, r * outWidthStride), first + r * cw, second + r * cw,
                            static_cast<uint32_t>(cw));
    }
}

// Chroma planes are half as wide as luma but equally high. They are kept row for row, or every
// second row is taken for 4:2:0.
void KaloJpegdSoftDec::SoftwarePostProcessYuv422Uv(const uint8_t *planar, uint8_t *uv, bool to420,
                                                   bool vFirst) const noexcept {
    KALO_LOGD("Enter jpegd software post yuv422 process.");
    if (planeHeight == 0) {
        return;
    }
    const uint64_t cw = planeWidth / 2;
    const uint64_t ph = planeHeight;
    const uint8_t *u = At(planar, static_cast<uint64_t>(planeWidth) * planeHeight);
    const uint8_t *v = u + cw * ph;
    const uint8_t *first = vFirst ? v : u;
    const uint8_t *second = vFirst ? u : v;
    const uint32_t n = static_cast<uint32_t>(cw);
    const bool mode1 = precisionMode == JPEGD_PRECISION_1;
    const bool oddH = (height & 1u) != 0;
    if (!to420) {
        for (uint64_t r = 0; r < ph; ++r) {
            Kernels::Interleave(At(uv, r * outWidthStride), first + r * cw, second + r * cw, n);
        }
        // Adds the chroma row that belongs to the luma row Yuv422YdataCalcPrecisionUp asked for;
        // the two conditions have to stay in step.
        if (IsTurned(orientation) && oddH && mode1 && planeWidth >= 2) {
            Kernels::Interleave(At(uv, ph * outWidthStride), first + (ph - 1) * cw,
                                second + (ph - 1) * cw, n);
        }
        return;
    }
    // Rows 0, 2, 4 and so on are taken as they are, with no averaging against the row below.
    for (uint64_t r = 0; r < ph / 2; ++r) {
        Kernels::Interleave(At(uv, r * outWidthStride), first + 2 * r * cw, second + 2 * r * cw, n);
    }
    // With an odd height the last source row still lacks an output row. For a height of 5 the loop
    // takes rows 0 and 2, and this writes row 4 as the third.
    if (oddH && mode1) {
        Kernels::Interleave(At(uv, (ph / 2) * outWidthStride), first + (ph - 1) * cw,
                            second + (ph - 1) * cw, n);
    }
}

// Chroma planes are as large as luma, so U starts at one area and V at two.
void KaloJpegdSoftDec::SoftwarePostProcessYuv444Uv(const uint8_t *planar, uint8_t *uv, bool to420,
                                                   bool vFirst) const noexcept {
    KALO_LOGD("Enter jpegd software post yuv444 process.");
    const uint64_t area = static_cast<uint64_t>(planeWidth) * planeHeight;
    const uint8_t *u = At(planar, area);
    const uint8_t *v = u + area;
    const uint8_t *first = vFirst ? v : u;
    const uint8_t *second = vFirst ? u : v;
    if (to420) {
        SoftwarePostProcessYuv444UvToYuv420(uv, first, second);
        return;
    }
    const uint64_t pw = planeWidth;
    for (uint64_t r = 0; r < planeHeight; ++r) {
        // A full-width row holds one pair per pixel, twice the bytes of a luma row, so the row
        // pitch is two strides.
        Kernels::Interleave(At(uv, 2 * r * outWidthStride), first + r * pw, second + r * pw,
                            planeWidth);
    }
}

void KaloJpegdSoftDec::SoftwarePostProcessYuv444UvToYuv420(uint8_t *uv, const uint8_t *first,
                                                           const uint8_t *second) const noexcept {
    const bool mode1 = precisionMode == JPEGD_PRECISION_1;
    const bool extraPair = (width & 1u) != 0 && mode1;
    const bool extraRow = (height & 1u) != 0 && mode1;
    const uint64_t pw = planeWidth;
    const uint32_t n = planeWidth / 2;
    // Builds one output row from one source row: n pairs for the even part of the width, then the
    // odd last column if precision mode 1 keeps it. For a width of 5, n is 2 and sample 4 lands in
    // bytes 4 and 5.
    auto row = [&](uint64_t outRow, uint64_t srcRow) {
        uint8_t *d = At(uv, outRow * outWidthStride);
        const uint8_t *a = first + srcRow * pw;
        const uint8_t *b = second + srcRow * pw;
        Kernels::InterleaveEven(d, a, b, n);
        if (extraPair && pw != 0) {
            d[2 * n] = a[pw - 1];
            d[2 * n + 1] = b[pw - 1];
        }
    };
    // Even source rows feed the output, so a height of 5 uses rows 0 and 2 here and row 4 in the
    // extra step below.
    for (uint64_t k = 0; k < planeHeight / 2; ++k) {
        row(k, 2 * k);
    }
    if (extraRow && planeWidth >= 2) {
        row(planeHeight / 2, planeHeight - 1);
    }
}

// Chroma planes are as wide as luma but half as high, so V lies pw * (planeHeight / 2) bytes after
// U. Rows need no reduction, and 4:2:0 output halves just the width.
void KaloJpegdSoftDec::SoftwarePostProcessYuv440Uv(const uint8_t *planar, uint8_t *uv, bool to420,
                                                   bool vFirst) const noexcept {
    KALO_LOGD("Enter jpegd software post yuv440 process.");
    const uint64_t pw = planeWidth;
    const uint8_t *u = At(planar, pw * planeHeight);
    const uint8_t *v = u + pw * (planeHeight / 2);
    const uint8_t *first = vFirst ? v : u;
    const uint8_t *second = vFirst ? u : v;
    if (to420) {
        SoftwarePostProcessYuv440UvToYuv420(uv, first, second);
        return;
    }
    if (planeHeight < 2) {
        return;
    }
    // Matches the extra luma column of Yuv440YdataCalcPrecisionUp. That column raised the required
    // stride by one, and with a pitch of two strides this leaves room for the additional pair.
    const bool extraPair =
        IsTurned(orientation) && (width & 1u) != 0 && precisionMode == JPEGD_PRECISION_1 && pw != 0;
    for (uint64_t r = 0; r < planeHeight / 2; ++r) {
        uint8_t *d = At(uv, 2 * r * outWidthStride);
        const uint8_t *a = first + r * pw;
        const uint8_t *b = second + r * pw;
        Kernels::Interleave(d, a, b, planeWidth);
        if (extraPair) {
            d[2 * pw] = a[pw - 1];
            d[2 * pw + 1] = b[pw - 1];
        }
    }
}

void KaloJpegdSoftDec::SoftwarePostProcessYuv440UvToYuv420(uint8_t *uv, const uint8_t *first,
                                                           const uint8_t *second) const noexcept {
    if (planeHeight < 2) {
        return;
    }
    // No extra row is handled, because a 4:4:0 plane already has an even height and planeHeight /
    // 2 covers all its chroma rows.
    const bool extraPair = (width & 1u) != 0 && precisionMode == JPEGD_PRECISION_1;
    const uint64_t pw = planeWidth;
    const uint32_t n = planeWidth / 2;
    for (uint64_t r = 0; r < planeHeight / 2; ++r) {
        uint8_t *d = At(uv, r * outWidthStride);
        const uint8_t *a = first + r * pw;
        const uint8_t *b = second + r * pw;
        Kernels::InterleaveEven(d, a, b, n);
        if (extraPair && pw != 0) {
            d[2 * n] = a[pw - 1];
            d[2 * n + 1] = b[pw - 1];
        }
    }
}

void KaloJpegdSoftDec::SoftwarePostProcessYuv400Uv(uint8_t *uv, bool to420) const noexcept {
    KALO_LOGD("Enter jpegd software post yuv400 process.");
    // A grey output has no chroma, and the luma copy has already completed it.
    if (!to420) {
        return;
    }
    // 0x80 is the neutral chroma value, which makes the picture grey. The fill covers the whole
    // chroma area including stride padding, so both U-first and V-first outputs are served.
    const uint64_t size = static_cast<uint64_t>(outWidthStride) * outHeightStride / 2;
    const int ret = memset_s(uv, size, 0x80, size);
    if (ret != 0) {
        KALO_LOGD("jpegd yuv400 to 420 memset failed!, ret:%d\n", ret);
    }
}

// ---------------------------------------------------------------------------
// Rotation and mirroring

bool KaloJpegdSoftDec::RotationAccepted() const noexcept {
    // Relies on the layouts being numbered 0 to 8 with YVU444SP last; the same number later
    // indexes kLayoutRotations.
    if (rotateFormat > JPEGD_FMT_YVU444SP) {
        KALO_LOGE("rotate format %u is not supported.", rotateFormat);
        return false;
    }
    if (srcAddr == nullptr || dstAddr == nullptr) {
        KALO_LOGE("rotate source or destination address is null.");
        return false;
    }
    // The 180-degree routines step through both buffers with the source strides, and orientation 2
    // copies the buffer as a block. Both would misplace rows if the destination strides differed.
    const bool upright = orientation <= 4;
    if (upright && (dstWidthStride != srcWidthStride || dstHeightStride != srcHeightStride)) {
        KALO_LOGE("destination strides %ux%u differ from source strides %ux%u.", dstWidthStride,
                  dstHeightStride, srcWidthStride, srcHeightStride);
        return false;
    }
    if (orientation >= 3) {
        const uint64_t srcNeed =
            PictureExtent(rotateFormat, width, height, srcWidthStride, srcHeightStride);
        if (srcNeed > srcSize) {
            KALO_LOGE("source picture needs %llu bytes, buffer has %u.",
                      static_cast<unsigned long long>(srcNeed), srcSize);
            return false;
        }
        // A quarter turn swaps the sides: a 640 x 480 source is checked as a 480 x 640 picture
        // against the destination strides.
        const uint64_t dstNeed =
            upright ? PictureExtent(rotateFormat, width, height, srcWidthStride, srcHeightStride)
                    : PictureExtent(rotateFormat, height, width, dstWidthStride, dstHeightStride);
        if (dstNeed > dstSize) {
            KALO_LOGE("rotated picture needs %llu bytes, buffer has %u.",
                      static_cast<unsigned long long>(dstNeed), dstSize);
            return false;
        }
        // A one-pass rotation cannot run in place.
        if (Overlaps(srcAddr, srcSize, dstAddr, dstSize)) {
            KALO_LOGE("rotate source and destination overlap.");
            return false;
        }
    }
    // The mirror works from dstWidth and dstHeight, which the checks above do not look at, so its
    // extent is tested separately. These four orientations are the ones that call MirrorYuv.
    if (orientation == 2 || orientation == 4 || orientation == 5 || orientation == 7) {
        const uint64_t mirrorNeed =
            PictureExtent(rotateFormat, dstWidth, dstHeight, dstWidthStride, dstHeightStride);
        if (mirrorNeed > dstSize) {
            KALO_LOGE("mirrored picture needs %llu bytes, buffer has %u.",
                      static_cast<unsigned long long>(mirrorNeed), dstSize);
            return false;
        }
    }
    return true;
}

// Orientations follow the EXIF numbering. Mirrored ones are made of a rotation, or a plain copy,
// followed by a left-right flip.
int KaloJpegdSoftDec::JpegdSoftRotateProcess() const noexcept {
    KALO_LOGD("rotate orientation %u", orientation);
    if (orientation < 1 || orientation > 8) {
        KALO_LOGE("orientation: %u, is error when rotate post process.", orientation);
        return -1;
    }
    // An upright picture succeeds without touching the destination, so the caller keeps using the
    // source.
    if (orientation == 1) {
        return 0;
    }
    if (!RotationAccepted()) {
        return -1;
    }
    switch (orientation) {
        case 2: {
            // The flip runs in place on the destination, so the picture has to be copied there
            // first.
            const int ret = memcpy_s(dstAddr, dstSize, srcAddr, srcSize);
            if (ret != 0) {
                KALO_LOGE("memcpy_s failed, size = %u, ret = %d.", srcSize, ret);
                return ret;
            }
            MirrorYuv();
            break;
        }
        case 3:
            RotateDegree180ByYuvFormat();
            break;
        case 4:
            // A half turn followed by a left-right flip leaves the columns in place and reverses
            // the rows, which is a top-bottom flip.
            RotateDegree180ByYuvFormat();
            MirrorYuv();
            break;
        case 5:
            // The turn gives dst(r, c) = src(H - 1 - c, r); flipping the columns makes it src(c,
            // r), the transpose.
            RotateDegree90ByYuvFormat();
            MirrorYuv();
            break;
        case 6:
            RotateDegree90ByYuvFormat();
            break;
        case 7:
            // Here the flip after the turn gives dst(r, c) = src(H - 1 - c, W - 1 - r), the
            // transpose over the other diagonal.
            RotateDegree270ByYuvFormat();
            MirrorYuv();
            break;
        default:
            RotateDegree270ByYuvFormat();
            break;
    }
    return 0;
}

namespace {

// The rotation members of each layout, by rotateFormat 0..8 (U-first and
// V-first layouts share one: pairs move whole).
struct LayoutRotations {
    void (KaloJpegdSoftDec::*deg90)() const noexcept;
    void (KaloJpegdSoftDec::*deg180)() const noexcept;
    void (KaloJpegdSoftDec::*deg270)() const noexcept;
};

#define KALO_LAYOUT(name)                                                                      \
    LayoutRotations {                                                                          \
        &KaloJpegdSoftDec::Rotate##name##Degree90, &KaloJpegdSoftDec::Rotate##name##Degree180, \
            &KaloJpegdSoftDec::Rotate##name##Degree270                                         \
    }
// The position in this array is the format number, so the order must not change: 0 is grey, 1 and
// 2 share 4:2:0, 3 and 4 share 4:2:2, 5 and 6 share 4:4:0, 7 and 8 share 4:4:4.
const LayoutRotations kLayoutRotations[] = {
    KALO_LAYOUT(Yuv400sp), KALO_LAYOUT(Yuv420sp), KALO_LAYOUT(Yuv420sp),
    KALO_LAYOUT(Yuv422sp), KALO_LAYOUT(Yuv422sp), KALO_LAYOUT(Yuv440sp),
    KALO_LAYOUT(Yuv440sp), KALO_LAYOUT(Yuv444sp), KALO_LAYOUT(Yuv444sp),
};
#undef KALO_LAYOUT

}  // namespace

void KaloJpegdSoftDec::RotateDegree90ByYuvFormat() const noexcept {
    // An out-of-range format does nothing here; RotationAccepted has already refused it on the way
    // from JpegdSoftRotateProcess.
    if (rotateFormat < std::size(kLayoutRotations)) {
        (this->*kLayoutRotations[rotateFormat].deg90)();
    }
}

void KaloJpegdSoftDec::RotateDegree180ByYuvFormat() const noexcept {
    if (rotateFormat < std::size(kLayoutRotations)) {
        (this->*kLayoutRotations[rotateFormat].deg180)();
    }
}

void KaloJpegdSoftDec::RotateDegree270ByYuvFormat() const noexcept {
    if (rotateFormat < std::size(kLayoutRotations)) {
        (this->*kLayoutRotations[rotateFormat].deg270)();
    }
}

// Source row r of a plane that starts at `base` with pitch `pitch`.
#define KALO_ROW(base, r, pitch) At((base), static_cast<uint64_t>(r) * (pitch))

void KaloJpegdSoftDec::RotateYDegree90() const noexcept {
    // Needed because height - 1 below would wrap for an empty picture. The negative pitch walks
    // upward from the last source row: in a 3 x 2 picture dst(0, 0) is src(1, 0) and dst(0, 1) is
    // src(0, 0).
    if (width == 0 || height == 0) {
        return;
    }
    // dst(r, c) = src(H - 1 - c, r): a transpose of the source read bottom-up.
    Kernels::Transpose8(dstAddr, dstWidthStride, KALO_ROW(srcAddr, height - 1, srcWidthStride),
                        -static_cast<ptrdiff_t>(srcWidthStride), width, height);
}

void KaloJpegdSoftDec::RotateYDegree270() const noexcept {
    // Here the negative pitch is on the destination. In a 3 x 2 picture source column 0 fills
    // destination row 2, and column 2 fills row 0.
    if (width == 0 || height == 0) {
        return;
    }
    // dst(r, c) = src(c, W - 1 - r): a transpose written bottom-up.
    Kernels::Transpose8(KALO_ROW(dstAddr, width - 1, dstWidthStride),
                        -static_cast<ptrdiff_t>(dstWidthStride), srcAddr, srcWidthStride, width,
                        height);
}

void KaloJpegdSoftDec::RotateYDegree180() const noexcept {
    for (uint32_t r = 0; r < height; ++r) {
        // Row r takes source row height - 1 - r back to front. The source stride serves both
        // buffers, since RotationAccepted requires equal strides for this orientation.
        Kernels::Reverse8(KALO_ROW(dstAddr, r, srcWidthStride),
                          KALO_ROW(srcAddr, height - 1 - r, srcWidthStride), width);
    }
}

void KaloJpegdSoftDec::RotateYuv400spDegree90() const noexcept {
    RotateYDegree90();
}
void KaloJpegdSoftDec::RotateYuv400spDegree180() const noexcept {
    RotateYDegree180();
}
void KaloJpegdSoftDec::RotateYuv400spDegree270() const noexcept {
    RotateYDegree270();
}

// 4:2:0 and 4:4:4 chroma turn like a luma plane of pairs: `cw` x `ch` pairs
// with row pitch `sp` in the source and `dp` in the destination.
void KaloJpegdSoftDec::RotateChroma90(bool clockwise) const noexcept {
    // Both samplings have the same ratio in each direction, so a turned picture keeps its layout
    // and pairs can move as whole units. 4:2:2 and 4:4:0 lack this and have their own routines.
    const bool full = rotateFormat == JPEGD_FMT_YUV444SP || rotateFormat == JPEGD_FMT_YVU444SP;
    const uint32_t cw = full ? width : width / 2;
    const uint32_t ch = full ? height : height / 2;
    const ptrdiff_t sp = static_cast<ptrdiff_t>(full ? 2ULL * srcWidthStride : srcWidthStride);
    const ptrdiff_t dp = static_cast<ptrdiff_t>(full ? 2ULL * dstWidthStride : dstWidthStride);
    if (cw == 0 || ch == 0) {
        return;
    }
    const uint8_t *src = At(srcAddr, static_cast<uint64_t>(srcWidthStride) * srcHeightStride);
    uint8_t *dst = At(dstAddr, static_cast<uint64_t>(dstWidthStride) * dstHeightStride);
    // Clockwise reads the source bottom-up, the other way writes the destination bottom-up, as in
    // the luma routines. For 4:2:0 at 8 x 6, 4 x 3 pairs become 4 rows of 3, and clockwise the
    // first comes from row 2, column 0.
    if (clockwise) {
        Kernels::Transpose16(dst, dp, src + static_cast<ptrdiff_t>(ch - 1) * sp, -sp, cw, ch);
    } else {
        Kernels::Transpose16(dst + static_cast<ptrdiff_t>(cw - 1) * dp, -dp, src, sp, cw, ch);
    }
}

void KaloJpegdSoftDec::RotateYuv420spDegree90() const noexcept {
    RotateYDegree90();
    RotateChroma90(true);
}

void KaloJpegdSoftDec::RotateYuv420spDegree270() const noexcept {
    RotateYDegree270();
    RotateChroma90(false);
}

void KaloJpegdSoftDec::RotateYuv444spDegree90() const noexcept {
    RotateYDegree90();
    RotateChroma90(true);
}

void KaloJpegdSoftDec::RotateYuv444spDegree270() const noexcept {
    RotateYDegree270();
    RotateChroma90(false);
}

void KaloJpegdSoftDec::RotateYuv420spDegree180() const noexcept {
    RotateYDegree180();
    // One offset serves source and destination because their strides are equal in a half turn.
    const uint64_t off = static_cast<uint64_t>(srcWidthStride) * srcHeightStride;
    const uint32_t rows = height / 2;
    for (uint32_t r = 0; r < rows; ++r) {
        Kernels::Reverse16(KALO_ROW(dstAddr + off, r, srcWidthStride),
                           KALO_ROW(srcAddr + off, rows - 1 - r, srcWidthStride), width / 2);
    }
}

void KaloJpegdSoftDec::RotateYuv444spDegree180() const noexcept {
    RotateYDegree180();
    const uint64_t off = static_cast<uint64_t>(srcWidthStride) * srcHeightStride;
    // One pair per pixel makes a chroma row twice as long as a luma row, hence the doubled pitch;
    // the row count stays the full height.
    const uint64_t pitch = 2ULL * srcWidthStride;
    for (uint32_t r = 0; r < height; ++r) {
        Kernels::Reverse16(KALO_ROW(dstAddr + off, r, pitch),
                           KALO_ROW(srcAddr + off, height - 1 - r, pitch), width);
    }
}

void KaloJpegdSoftDec::RotateYuv422spDegree180() const noexcept {
    RotateYDegree180();
    const uint64_t off = static_cast<uint64_t>(srcWidthStride) * srcHeightStride;
    // 4:2:2 has a chroma row for each luma row, so the loop runs over the full height while the
    // pairs per row are halved.
    for (uint32_t r = 0; r < height; ++r) {
        Kernels::Reverse16(KALO_ROW(dstAddr + off, r, srcWidthStride),
                           KALO_ROW(srcAddr + off, height - 1 - r, srcWidthStride), width / 2);
    }
}

void KaloJpegdSoftDec::RotateYuv440spDegree180() const noexcept {
    RotateYDegree180();
    const uint64_t off = static_cast<uint64_t>(srcWidthStride) * srcHeightStride;
    const uint64_t pitch = 2ULL * srcWidthStride;
    // 4:4:0 is the opposite: half the rows, but width pairs in each, spaced two strides apart.
    const uint32_t rows = height / 2;
    for (uint32_t r = 0; r < rows; ++r) {
        Kernels::Reverse16(KALO_ROW(dstAddr + off, r, pitch),
                           KALO_ROW(srcAddr + off, rows - 1 - r, pitch), width);
    }
}

// 4:2:2 keeps its layout when turned: destination rows 2p and 2p + 1 take
// source chroma column p from alternate source rows.
void KaloJpegdSoftDec::RotateYuv422spDegree90() const noexcept {
    RotateYDegree90();
    // The source has width / 2 columns of height pairs, while the turned picture needs width rows
    // of height / 2 pairs. Each column is therefore split over two destination rows.
    const uint32_t wh = width / 2;
    const uint32_t hh = height / 2;
    if (wh == 0 || hh == 0) {
        return;
    }
    const uint8_t *src = At(srcAddr, static_cast<uint64_t>(srcWidthStride) * srcHeightStride);
    uint8_t *dst = At(dstAddr, static_cast<uint64_t>(dstWidthStride) * dstHeightStride);
    const ptrdiff_t sp = static_cast<ptrdiff_t>(srcWidthStride);
    const ptrdiff_t dp = static_cast<ptrdiff_t>(dstWidthStride);
    // dst(2p, q) = src(H - 1 - 2q, p); dst(2p + 1, q) = src(H - 2 - 2q, p)
    Kernels::Transpose16(dst, 2 * dp, src + (height - 1) * sp, -2 * sp, wh, hh);
    // The second pass fills the odd rows from the source rows the first one skipped. For 4 x 4,
    // row 0 gets source rows 3 and 1 of column 0, and row 1 gets rows 2 and 0. No pair is averaged
    // or repeated.
    Kernels::Transpose16(dst + dp, 2 * dp, src + (height - 2) * sp, -2 * sp, wh, hh);
}

void KaloJpegdSoftDec::RotateYuv422spDegree270() const noexcept {
    RotateYDegree270();
    // The column split is the same as in the clockwise case, but rows are written from the bottom.
    // For 4 x 4, column 1 fills rows 0 and 1 and column 0 fills rows 2 and 3, with source rows 0
    // and 2 in the upper row of each couple and 1 and 3 in the lower.
    const uint32_t wh = width / 2;
    const uint32_t hh = height / 2;
    if (wh == 0 || hh == 0) {
        return;
    }
    const uint8_t *src = At(srcAddr, static_cast<uint64_t>(srcWidthStride) * srcHeightStride);
    uint8_t *dst = At(dstAddr, static_cast<uint64_t>(dstWidthStride) * dstHeightStride);
    const ptrdiff_t sp = static_cast<ptrdiff_t>(srcWidthStride);
    const ptrdiff_t dp = static_cast<ptrdiff_t>(dstWidthStride);
    // dst(2p, q) = src(2q, W/2 - 1 - p); dst(2p + 1, q) = src(2q + 1, W/2 - 1 - p)
    Kernels::Transpose16(dst + (2 * static_cast<ptrdiff_t>(wh) - 2) * dp, -2 * dp, src, 2 * sp, wh,
                         hh);
    Kernels::Transpose16(dst + (2 * static_cast<ptrdiff_t>(wh) - 1) * dp, -2 * dp, src + sp, 2 * sp,
                         wh, hh);
}

// 4:4:0 keeps its layout when turned: each destination pair of pairs comes
// from one source pair of pairs, swapped.
void KaloJpegdSoftDec::RotateYuv440spDegree90() const noexcept {
    RotateYDegree90();
    // The source has height / 2 rows of width pairs, the result width / 2 rows of height pairs.
    // Two neighbouring source columns are folded into one destination row.
    const uint32_t wh = width / 2;
    const uint32_t hh = height / 2;
    const uint8_t *src = At(srcAddr, static_cast<uint64_t>(srcWidthStride) * srcHeightStride);
    uint8_t *dst = At(dstAddr, static_cast<uint64_t>(dstWidthStride) * dstHeightStride);
    const uint64_t sp = 2ULL * srcWidthStride;
    const uint64_t dp = 2ULL * dstWidthStride;
    for (uint32_t k = 0; k < wh; ++k) {
        uint8_t *d = KALO_ROW(dst, k, dp);
        for (uint32_t j = 0; j < hh; ++j) {
            // Source rows are taken bottom-up. For 4 x 4, destination row 0 receives pairs 1 and 0
            // of source row 1, then pairs 1 and 0 of source row 0. The offsets are bytes, so 4 * j
            // is pair 2j.
            const uint8_t *s = KALO_ROW(src, hh - 1 - j, sp);
            CopyPair(d + 4ULL * j, s + 2ULL * (2ULL * k + 1));
            CopyPair(d + 4ULL * j + 2, s + 4ULL * k);
        }
    }
}

void KaloJpegdSoftDec::RotateYuv440spDegree270() const noexcept {
    RotateYDegree270();
    const uint32_t wh = width / 2;
    const uint32_t hh = height / 2;
    const uint8_t *src = At(srcAddr, static_cast<uint64_t>(srcWidthStride) * srcHeightStride);
    uint8_t *dst = At(dstAddr, static_cast<uint64_t>(dstWidthStride) * dstHeightStride);
    const uint64_t sp = 2ULL * srcWidthStride;
    const uint64_t dp = 2ULL * dstWidthStride;
    for (uint32_t k = 0; k < wh; ++k) {
        uint8_t *d = KALO_ROW(dst, k, dp);
        for (uint32_t j = 0; j < hh; ++j) {
            const uint8_t *s = KALO_ROW(src, j, sp);
            // Columns are taken from the right and rows from the top: for 4 x 4, destination row 0
            // receives pairs 3 and 2 of source row 0, then of row 1. As k stays below width / 2,
            // neither column index drops below 0.
            CopyPair(d + 4ULL * j, s + 2ULL * (width - 1 - 2ULL * k));
            CopyPair(d + 4ULL * j + 2, s + 2ULL * (width - 2 - 2ULL * k));
        }
    }
}

// Flips the destination left to right in place, so the copy or rotation must already have filled
// it. Sizes are those of the turned picture.
void KaloJpegdSoftDec::MirrorYuv() const noexcept {
    MirrorY();
    const uint32_t w = dstWidth;
    const uint32_t h = dstHeight;
    const uint32_t s = dstWidthStride;
    switch (rotateFormat) {
        case 0:
            break;
        case 1:
        case 2:
            MirrorUV(h / 2, w, s);
            break;
        case 3:
        case 4:
            MirrorUV(h, w, s);
            break;
        case 5:
        case 6:
            // For 4:4:0 and 4:4:4 a row has one pair per pixel, so both the row bytes and the
            // pitch are doubled; the row count alone tells the two apart.
            MirrorUV(h / 2, 2 * w, 2 * s);
            break;
        case 7:
        case 8:
            MirrorUV(h, 2 * w, 2 * s);
            break;
        default:
            KALO_LOGE("in MirrorYuv, not support format %d.", static_cast<int>(rotateFormat));
            break;
    }
}

void KaloJpegdSoftDec::MirrorY() const noexcept {
    KALO_LOGD("mirror y, width=%u, height=%u, width_stride=%u, height_stride=%u", dstWidth,
              dstHeight, dstWidthStride, dstHeightStride);
    for (uint32_t r = 0; r < dstHeight; ++r) {
        Kernels::Mirror8(KALO_ROW(dstAddr, r, dstWidthStride), dstWidth);
    }
}

void KaloJpegdSoftDec::MirrorUV(uint32_t rows, uint32_t rowBytes, uint32_t pitch) const noexcept {
    KALO_LOGD("mirror uv uvWidth = %u, uvHeight = %u, uvWidthStride = %u.", rowBytes, rows, pitch);
    // Fewer than four bytes hold at most one pair, which is its own mirror image.
    if (rowBytes < 4) {
        return;
    }
    uint8_t *uv = At(dstAddr, static_cast<uint64_t>(dstWidthStride) * dstHeightStride);
    for (uint32_t r = 0; r < rows; ++r) {
        // The count is in pairs, not bytes: reversing single bytes would swap U and V as well as
        // the columns.
        Kernels::Mirror16(KALO_ROW(uv, r, pitch), rowBytes / 2);
    }
}

#undef KALO_ROW
