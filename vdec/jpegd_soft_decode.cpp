// JPEG decode adapter: what the software decoder accepts, the geometry of
// the picture handed to the caller, the buffer it needs, and the EXIF
// rotation after the decode.
#include <cstdint>
#include <new>

#include "osal/kalo_internal.h"
#include "osal/kalo_log.h"
#include "qo_errcode.h"
#include "qo_vdec_buffer_size.h"
#include "qo_vdec_jpeg.h"
#include "vdec/jpegd/KaloJpegdSoftDec.h"
#include "vdec/jpegd_maps.h"

// Logged by the function that parsed the header, under its own name.
#define KALO_JPEGD_HEADER_FAILED(stream)                                                                \
    KALO_LOGE_T(KALO_TAG_JPEGD, "Call JpegdSoftParseHeader failed, illegal input stream. len:%d\n", \
                static_cast<int>((stream).len))

namespace Kalo::Jpegd {

namespace {

constexpr uint32_t kMinStreamLen = 8;
// 384 MiB. It limits the input stream and also the temporary rotation buffer in
// JpegdAllocSoftRotateAddr.
constexpr uint32_t kMaxStreamLen = 0x18000000;
constexpr uint32_t kMinSide = 32;
constexpr uint32_t kMaxSide = 8192;
constexpr uint32_t kMaxHuffmanTables = 4;
// kNotSupport reports a stream or format that is refused; kFail reports that a step such as
// parsing, allocating, decoding or rotating went wrong.
constexpr uint32_t kNotSupport = QO_ERR_VDEC_NOT_SUPPORT;
constexpr uint32_t kFail = 0xFFFFFFFFu;

// Works by division, so n need not be a power of two but must not be 0. align_up(1922, 64) is 31 *
// 64 = 1984, and a multiple of n stays as it is.
constexpr uint32_t align_up(uint32_t x, uint32_t n) noexcept { return (x + n - 1) / n * n; }
constexpr uint32_t down2(uint32_t x) noexcept { return x & ~1u; }
constexpr uint32_t up2(uint32_t x) noexcept { return x + (x & 1u); }
// EXIF orientation 1 is upright. Values outside 1 to 8 also count as no rotation.
constexpr bool rotation_due(uint32_t o) noexcept { return o >= 2 && o <= 8; }
// Orientations 5 to 8 exchange width and height; 2 to 4 only mirror or turn by 180 degrees and
// keep the sides.
constexpr bool turned(uint32_t o) noexcept { return o >= 5 && o <= 8; }

uint8_t *as_ptr(uint64_t addr) noexcept { return reinterpret_cast<uint8_t *>(static_cast<uintptr_t>(addr)); }

// Closes the libjpeg side of a decoder object on every path.
struct Decompress {
    // Held by reference, so the decoder must outlive this guard. Declaring the guard after the
    // decoder ensures that, as locals are destroyed in reverse order.
    KaloJpegdSoftDec &dec;
    explicit Decompress(KaloJpegdSoftDec &d) noexcept : dec(d) { dec.CreateJpegDecompress(); }
    ~Decompress() { dec.DestroyJpegDecompress(); }
    // A copy would destroy the same decompressor a second time.
    Decompress(const Decompress &) = delete;
    Decompress &operator=(const Decompress &) = delete;
};

}  // namespace

// The header values a decode reads; taken by value so that nothing points
// into libjpeg's memory once the decompressor is gone.
struct CinfoCopy {
    uint32_t image_width = 0;
    uint32_t image_height = 0;
    int jpeg_color_space = 0;
    bool progressive_mode = false;
    bool arith_code = false;
};

// State of one software decode or inspection, on the caller's stack.
struct JpegdSoftDecInfoTag {
    uint32_t pixel_format = 0;
    CinfoCopy cinfo_copy;
    uint32_t width = 0;
    uint32_t height = 0;
    // Sampling of the output, which can differ from raw_format, the sampling of the source.
    // VdecFillOutputParam derives the second plane's stride from it.
    uint32_t out_layout = 0;
    uint32_t raw_format = 0;
    // Where the decoder writes: the caller's buffer, or rotate_addr when a rotation follows.
    uint8_t *target_addr = nullptr;
    uint32_t aligned_width = 0;
    uint32_t aligned_height = 0;
    uint32_t width_stride = 0;
    uint32_t height_stride = 0;
    // Set only when a rotation is due, as the size of its destination; need_size is likewise the
    // size of its source.
    uint32_t out_buf_size = 0;
    uint32_t orientation = 0;
    uint32_t need_size = 0;
    // Owned by this decode and freed by the guard in impl::VdecSoftDecodeJpeg. Stays null when no
    // rotation is due.
    uint8_t *rotate_addr = nullptr;
    uint32_t precision_mode = 0;
};

namespace {

// Call it only after JpegdSoftParseHeader has succeeded. The ability checks read this copy, so it
// must also come before them.
void copy_cinfo(JpegdSoftDecInfoTag &info, const KaloJpegdSoftDec &dec) noexcept {
    info.cinfo_copy.image_width = dec.cinfo.image_width;
    info.cinfo_copy.image_height = dec.cinfo.image_height;
    info.cinfo_copy.jpeg_color_space = dec.cinfo.jpeg_color_space;
    info.cinfo_copy.progressive_mode = dec.cinfo.progressive_mode != 0;
    info.cinfo_copy.arith_code = dec.cinfo.arith_code != 0;
}

void make_decoder(KaloJpegdSoftDec &dec, const qo_vdec_stream &stream) noexcept {
    dec.srcAddr = as_ptr(stream.addr);
    dec.srcSize = stream.len;
}

}  // namespace

uint32_t JpegdConvertPicFormatToPixel(uint32_t raw_format) noexcept {
    switch (raw_format) {
    case QO_JPEG_RAW_FORMAT_YUV444:
        return QO_PIXEL_FORMAT_YVU444SP;
    case QO_JPEG_RAW_FORMAT_YUV422:
        return QO_PIXEL_FORMAT_YVU422SP;
    case QO_JPEG_RAW_FORMAT_YUV420:
        return QO_PIXEL_FORMAT_YVU420SP;
    case QO_JPEG_RAW_FORMAT_YUV440:
        return QO_PIXEL_FORMAT_YVU440SP;
    case QO_JPEG_RAW_FORMAT_YUV400:
        return QO_PIXEL_FORMAT_YUV400;
    default:
        KALO_LOGE_T(KALO_TAG_JPEGD, "JPEGD invalid inImgFormat: %u\n", raw_format);
        return QO_PIXEL_FORMAT_UNKNOWN;
    }
}

// Parses the sampling and records it in info. On a refused format raw_format keeps its earlier
// value, so callers must stop on false.
bool CheckAndConfigFormat(JpegdSoftDecInfoTag &info, KaloJpegdSoftDec &dec) noexcept {
    dec.JpegdSoftParseFormat();
    const uint32_t raw = dec.rawFormat;
    const bool accepted = raw <= QO_JPEG_RAW_FORMAT_YUV400;
    if (accepted) {
        info.out_layout = raw;
        info.raw_format = raw;
    }
    // A 4:2:0 output keeps that layout whatever the source sampling is: a 4:4:4 source with a
    // YUV420SP request gives raw_format YUV444 and out_layout YUV420. Other requests, including an
    // unknown one, follow the source.
    if (info.pixel_format == QO_PIXEL_FORMAT_YUV420SP || info.pixel_format == QO_PIXEL_FORMAT_YVU420SP) {
        info.out_layout = QO_JPEG_RAW_FORMAT_YUV420;
    }
    return accepted;
}

uint32_t JpegdCheckSoftDecValidSize(const JpegdSoftDecInfoTag &info) noexcept {
    const uint32_t w = info.cinfo_copy.image_width;
    const uint32_t h = info.cinfo_copy.image_height;
    // Both limits are inclusive, so 32 and 8192 pass. The upper one also keeps the later alignment
    // arithmetic far from overflowing 32 bits.
    if (w < kMinSide || w > kMaxSide || h < kMinSide || h > kMaxSide) {
        KALO_LOGE_T(KALO_TAG_JPEGD, "Unsupported resolution [%ux%u], only support [%ux%u] ~ [%ux%u]\n", w, h,
                    kMinSide, kMinSide, kMaxSide, kMaxSide);
        return kNotSupport;
    }
    return 0;
}

// Besides checking, this fills raw_format and out_layout through CheckAndConfigFormat, so it must
// succeed before JpegdSoftDecSetSize or any use of the source format.
uint32_t JpegdCheckSoftDecValidFormat(JpegdSoftDecInfoTag &info, KaloJpegdSoftDec &dec) noexcept {
    const int cs = info.cinfo_copy.jpeg_color_space;
    if (cs != JCS_GRAYSCALE && cs != JCS_YCbCr) {
        KALO_LOGE_T(KALO_TAG_JPEGD, "Invalid format\n");
        return kNotSupport;
    }
    if (!CheckAndConfigFormat(info, dec)) {
        KALO_LOGE_T(KALO_TAG_JPEGD, "Invalid format\n");
        return kNotSupport;
    }
    return 0;
}

// Checks coding mode, Huffman tables, size and then format, and returns at the first refusal.
// Since raw_format is set only by the last check, the failure logs of the callers show it as 0 for
// earlier refusals.
uint32_t JpegdCheckSoftDecAbility(JpegdSoftDecInfoTag &info, const qo_vdec_stream &stream,
                                  KaloJpegdSoftDec &dec) noexcept {
    (void)stream;
    if (info.cinfo_copy.arith_code) {
        KALO_LOGE_T(KALO_TAG_JPEGD, "Error 0x%x: Do not support arithmetic code, only support huffman code\n",
                    kNotSupport);
        return kNotSupport;
    }
    if (info.cinfo_copy.progressive_mode) {
        KALO_LOGE_T(KALO_TAG_JPEGD, "Error 0x%x: Do not support progressive mode\n", kNotSupport);
        return kNotSupport;
    }
    // Sets huffmanTableCount, so it has to run before the comparison below.
    dec.JpegdSoftParseHuffmanCnt();
    if (dec.huffmanTableCount > kMaxHuffmanTables) {
        KALO_LOGE_T(KALO_TAG_JPEGD, "Error 0x%x: Do not support %u huffman table in one JPEG. max capability is %u",
                    kNotSupport, dec.huffmanTableCount, kMaxHuffmanTables);
        return kNotSupport;
    }
    const uint32_t r = JpegdCheckSoftDecValidSize(info);
    if (r != 0) {
        return r;
    }
    return JpegdCheckSoftDecValidFormat(info, dec);
}

void JpegdSoftDecSetSize(JpegdSoftDecInfoTag &info) noexcept {
    info.width = info.cinfo_copy.image_width;
    info.height = info.cinfo_copy.image_height;
    const uint32_t raw = info.raw_format;
    // Only a side on which the chroma is halved needs an even length. A 4:2:0 picture of 1921 x
    // 1081 is aligned to 1922 x 1082, with strides 1984 and 1088; a 4:4:4 one keeps 1921 x 1081.
    const bool half_w = raw == QO_JPEG_RAW_FORMAT_YUV422 || raw == QO_JPEG_RAW_FORMAT_YUV420;
    const bool half_h = raw == QO_JPEG_RAW_FORMAT_YUV420 || raw == QO_JPEG_RAW_FORMAT_YUV440;
    info.aligned_width = half_w ? up2(info.width) : info.width;
    info.aligned_height = half_h ? up2(info.height) : info.height;
    info.width_stride = align_up(info.aligned_width, 64);
    info.height_stride = align_up(info.aligned_height, 16);
}

// Returns null for size 0, for a size above the limit and when memory runs out; the nothrow form
// turns the last case into a null result instead of an exception. Release the buffer with
// JpegdFreeSoftRotateAddr, which matches the array form.
uint8_t *JpegdAllocSoftRotateAddr(uint32_t size) noexcept {
    if (size < 1 || size > kMaxStreamLen) {
        KALO_LOGE_T(KALO_TAG_JPEGD, "input buffer size is invalid, size: %u", size);
        return nullptr;
    }
    // Every byte is written by the decode before it is read.
    uint8_t *p = new (std::nothrow) uint8_t[size];
    if (p == nullptr) {
        KALO_LOGE_T(KALO_TAG_JPEGD, "alloc soft rotate buff fail! alloc size:%u", size);
    }
    return p;
}

// delete[] accepts null, so the guard can call this even when no rotation buffer was made.
void JpegdFreeSoftRotateAddr(uint8_t *addr) noexcept { delete[] addr; }

// The size check covers the picture as it lands in the caller's buffer: for
// a turned picture that is the rotated one, which may be larger than the
// unrotated need (strides are aligned differently on the two sides).
uint32_t JpegdSoftDecSetOutBuffer(JpegdSoftDecInfoTag &info, const qo_video_frame_info &frame,
                                  const vdec_ext_image_info &ext) noexcept {
    const uint32_t need =
        vdec_get_pic_buffer_size(QO_PT_JPEG, info.aligned_width, info.aligned_height, info.pixel_format, 0);
    // Example for the stride rules used here (width to 64, height to 16): a 640 x 100 picture
    // takes 640 * 112 = 71680 luma bytes upright, but 128 * 640 = 81920 once turned.
    const uint32_t compared =
        turned(ext.orientation)
            ? vdec_get_pic_buffer_size(QO_PT_JPEG, info.aligned_height, info.aligned_width, info.pixel_format, 0)
            : need;
    if (ext.out_buf_size < compared) {
        KALO_LOGE_T(KALO_TAG_JPEGD,
                    "Error 0x%x: [SoftDec] pix buf size %u is too small. It should equal to or bigger than %u.\n",
                    QO_ERR_VDEC_NO_BUF, ext.out_buf_size, compared);
        return QO_ERR_VDEC_NO_BUF;
    }
    if (frame.vir_addr == 0) {
        return kFail;
    }
    // Start from upright, so that an orientation outside 2 to 8, such as 0 or 9, is stored as 1.
    // Later steps test info.orientation and not the caller's value.
    info.orientation = 1;
    info.target_addr = as_ptr(frame.vir_addr);
    if (rotation_due(ext.orientation)) {
        info.out_buf_size = ext.out_buf_size;
        info.orientation = ext.orientation;
        info.need_size = need;
        // Sized by what the decode writes, not by the driver's figure.
        info.rotate_addr = JpegdAllocSoftRotateAddr(need);
        if (info.rotate_addr == nullptr) {
            KALO_LOGE_T(KALO_TAG_JPEGD, "alloc chip process memory for rotate failed.");
            return kFail;
        }
        // The decode now fills the temporary buffer, and JpegdSoftRotateImage moves the result to
        // the caller's buffer afterwards.
        info.target_addr = info.rotate_addr;
    }
    return 0;
}

// Parses and checks the stream, then settles the output format, sizes and target buffer in info.
// The order matters: sizes depend on the sampling found by the checks, and the buffer depends on
// both sizes and format. Besides info, it may write frame.pixel_format.
uint32_t JpegdSoftDecConfigData(JpegdSoftDecInfoTag &info, qo_video_frame_info &frame, const qo_vdec_stream &stream,
                                const vdec_ext_image_info &ext) noexcept {
    KALO_LOGI_T(KALO_TAG_JPEGD, "JpegdSoftDecConfigData in, stream.len:%d\n", static_cast<int>(stream.len));
    KaloJpegdSoftDec dec;
    make_decoder(dec, stream);
    // Closes the decompressor on each return below; the decode itself later works from the stream
    // address again and not from this object.
    const Decompress scope(dec);
    if (dec.JpegdSoftParseHeader() != 0) {
        KALO_JPEGD_HEADER_FAILED(stream);
        return kFail;
    }
    copy_cinfo(info, dec);
    uint32_t r = JpegdCheckSoftDecAbility(info, stream, dec);
    if (r != 0) {
        KALO_LOGE_T(KALO_TAG_JPEGD, "check soft dec ability failed. [stream len:%u. out format:%u]\n", stream.len,
                    info.raw_format);
        return r;
    }
    if (frame.pixel_format == QO_PIXEL_FORMAT_UNKNOWN) {
        info.pixel_format = JpegdConvertPicFormatToPixel(info.raw_format);
        KALO_LOGI_T(KALO_TAG_JPEGD, "unknown pix_format decode to PIXEL_FORMAT_E:(%u)\n", info.pixel_format);
        // The resolved format goes back into the frame so that the caller learns it, and because
        // the rotation setup and the output sizes choose their rounding by frame.pixel_format.
        frame.pixel_format = info.pixel_format;
    }
    // A layout the source cannot be written in would leave the buffer that
    // the requested format was sized for.
    const auto out = kalo::vdec::map_find(kalo::vdec::kPixelFormatMap, info.pixel_format);
    // A format without a table entry is refused just like an unsupported pairing. The test for an
    // empty result comes first, as *out may be read only when there is a value.
    if (!out || !KaloJpegdSoftDec::IsPairingSupported(info.raw_format, *out)) {
        KALO_LOGE_T(KALO_TAG_JPEGD, "Error 0x%x: out format %u not supported for jpeg raw format %u\n", kNotSupport,
                    info.pixel_format, info.raw_format);
        return kNotSupport;
    }
    JpegdSoftDecSetSize(info);
    r = JpegdSoftDecSetOutBuffer(info, frame, ext);
    if (r == 0) {
        KALO_LOGI_T(KALO_TAG_JPEGD, "width:%u, height:%u\n", info.width, info.height);
    }
    return r;
}

// How a side of the picture is rounded to even, by layout class, turned or
// not, and precision mode: the sizes the rotation reads from the decoded
// picture, and the sizes handed to the caller.
enum class Round : uint8_t { Keep, Down, Up };
struct SideRounding {
    Round w;
    Round h;
};
// The values index the first dimension of both rounding tables, so the order here must match the
// order of their rows.
enum LayoutClass { k420 = 0, k422 = 1, k440 = 2, kFull = 3 };

constexpr Round K = Round::Keep, D = Round::Down, U = Round::Up;
// [class][turned][mode]
constexpr SideRounding kBeforeRotate[4][2][3] = {
    {{{D, D}, {U, U}, {D, D}}, {{D, D}, {U, U}, {D, D}}},
    {{{D, K}, {U, K}, {D, D}}, {{U, D}, {U, U}, {D, D}}},
    {{{K, D}, {K, U}, {D, D}}, {{D, U}, {U, U}, {D, D}}},
    {{{K, K}, {K, K}, {K, K}}, {{K, K}, {K, K}, {K, K}}},
};
// Differs from kBeforeRotate only for turned 4:2:2 and 4:4:0 pictures in modes 0 and 1. For 4:2:2
// at 1921 x 1081, mode 0, the rotation reads 1922 x 1080 while the caller is told 1921 x 1080,
// then swapped to 1080 x 1921.
constexpr SideRounding kForUser[4][2][3] = {
    {{{D, D}, {U, U}, {D, D}}, {{D, D}, {U, U}, {D, D}}},
    {{{D, K}, {U, K}, {D, D}}, {{K, D}, {K, U}, {D, D}}},
    {{{K, D}, {K, U}, {D, D}}, {{D, K}, {U, K}, {D, D}}},
    {{{K, K}, {K, K}, {K, K}}, {{K, K}, {K, K}, {K, K}}},
};

constexpr uint32_t round_side(uint32_t x, Round r) noexcept {
    return r == Round::Up ? up2(x) : r == Round::Down ? down2(x) : x;
}

// Formats not listed, such as the 4:4:4 ones and YUV400, fall into kFull, whose sides are never
// rounded.
LayoutClass layout_class(uint32_t pixel_format) noexcept {
    switch (pixel_format) {
    case QO_PIXEL_FORMAT_YUV420SP:
    case QO_PIXEL_FORMAT_YVU420SP:
        return k420;
    case QO_PIXEL_FORMAT_YUV422SP:
    case QO_PIXEL_FORMAT_YVU422SP:
        return k422;
    case QO_PIXEL_FORMAT_YUV440SP:
    case QO_PIXEL_FORMAT_YVU440SP:
        return k440;
    default:
        return kFull;
    }
}

void rounded_size(const SideRounding (&table)[4][2][3], LayoutClass c, const JpegdSoftDecInfoTag &info,
                  uint32_t &w, uint32_t &h) noexcept {
    // Modes above 2 are treated as 2, which also keeps the table index in range.
    const uint32_t mode = info.precision_mode <= 2 ? info.precision_mode : 2;
    // Looks at info.orientation, so JpegdSoftDecSetOutBuffer must have set it. For k420,
    // orientation 6 and mode 1 the entry is {U, U}, and 1921 x 1081 becomes 1922 x 1082. The
    // result is still in the unturned sense; swapping is left to the callers.
    const SideRounding r = table[c][turned(info.orientation) ? 1 : 0][mode];
    w = round_side(info.width, r.w);
    h = round_side(info.height, r.h);
}

void QoConfigYuv420RotateImgInfo(rotate_img_info &r, const JpegdSoftDecInfoTag &info) noexcept {
    rounded_size(kBeforeRotate, k420, info, r.before_rotate_width, r.before_rotate_height);
    KALO_LOGD("before rotatem w:%d. h:%d \n", static_cast<int>(r.before_rotate_width),
              static_cast<int>(r.before_rotate_height));
}

void QoConfigYuv422RotateImgInfo(rotate_img_info &r, const JpegdSoftDecInfoTag &info) noexcept {
    rounded_size(kBeforeRotate, k422, info, r.before_rotate_width, r.before_rotate_height);
    KALO_LOGD("before rotate w:%d. h:%d \n", static_cast<int>(r.before_rotate_width),
              static_cast<int>(r.before_rotate_height));
}

void QoConfigYuv440RotateImgInfo(rotate_img_info &r, const JpegdSoftDecInfoTag &info) noexcept {
    rounded_size(kBeforeRotate, k440, info, r.before_rotate_width, r.before_rotate_height);
    KALO_LOGD("before rotate w:%d. h:%d \n", static_cast<int>(r.before_rotate_width),
              static_cast<int>(r.before_rotate_height));
}

// Describes the move from the temporary buffer to the caller's one. Call it only when a rotation
// is due and after the decode settings are complete, since rotate_addr, need_size and out_buf_size
// are not filled otherwise.
void QoConfigRotateImgInfo(rotate_img_info &r, const JpegdSoftDecInfoTag &info,
                           const qo_video_frame_info &frame) noexcept {
    r.src_addr = reinterpret_cast<uint64_t>(info.rotate_addr);
    r.dst_addr = frame.vir_addr;
    r.orientation = info.orientation;
    r.pixel_format = frame.pixel_format;
    // These must be the strides the decoder wrote with, not ones recomputed from the rounded
    // sizes, or the rotation would read rows from the wrong places.
    r.before_rotate_width_stride = info.width_stride;
    r.before_rotate_height_stride = info.height_stride;
    r.before_rotate_size = info.need_size;
    r.rotate_size = info.out_buf_size;
    switch (layout_class(frame.pixel_format)) {
    case k420:
        QoConfigYuv420RotateImgInfo(r, info);
        break;
    case k422:
        QoConfigYuv422RotateImgInfo(r, info);
        break;
    case k440:
        QoConfigYuv440RotateImgInfo(r, info);
        break;
    default:
        r.before_rotate_width = info.width;
        r.before_rotate_height = info.height;
        break;
    }
    if (turned(info.orientation)) {
        r.rotate_width = r.before_rotate_height;
        r.rotate_height = r.before_rotate_width;
        // Must agree with JpegdGetWHStrideForUser, which tells the caller how the rows lie. A 1920
        // x 1080 picture turned gets strides align_up(1080, 64) = 1088 and align_up(1920, 16) =
        // 1920.
        r.rotate_width_stride = align_up(info.height, 64);
        r.rotate_height_stride = align_up(info.width, 16);
    } else {
        r.rotate_width = r.before_rotate_width;
        r.rotate_height = r.before_rotate_height;
        r.rotate_width_stride = align_up(info.width, 64);
        r.rotate_height_stride = align_up(info.height, 16);
    }
    KALO_LOGD("in jpegd soft decode, before rotate : width=%d, height=%d,widestride=%d,heightstride=%d, size=%d; "
              "after rotate: width=%d, height=%d, widstride=%d, heightstride=%d, size=%d",
              static_cast<int>(r.before_rotate_width), static_cast<int>(r.before_rotate_height),
              static_cast<int>(r.before_rotate_width_stride), static_cast<int>(r.before_rotate_height_stride),
              static_cast<int>(r.before_rotate_size), static_cast<int>(r.rotate_width),
              static_cast<int>(r.rotate_height), static_cast<int>(r.rotate_width_stride),
              static_cast<int>(r.rotate_height_stride), static_cast<int>(r.rotate_size));
}

// Decodes into target_addr and, if needed, rotates from there into the caller's buffer. A failure
// in either step gives kFail, and the output fields of the frame are then not filled in.
uint32_t JpegdSoftDecProcess(JpegdSoftDecInfoTag &info, const qo_video_frame_info &frame,
                             const qo_vdec_stream &stream) noexcept {
    soft_decode_img_info rec{};
    rec.stream_addr = stream.addr;
    rec.stream_len = stream.len;
    rec.aligned_width = info.aligned_width;
    rec.aligned_height = info.aligned_height;
    rec.width = info.width;
    rec.height = info.height;
    rec.raw_format = info.raw_format;
    rec.out_addr = reinterpret_cast<uint64_t>(info.target_addr);
    rec.width_stride = info.width_stride;
    rec.height_stride = info.height_stride;
    rec.pixel_format = info.pixel_format;
    rec.orientation = info.orientation;
    rec.precision_mode = info.precision_mode;
    if (JpegdSoftDecodeImage(&rec) != 0) {
        KALO_LOGE_T(KALO_TAG_JPEGD, "JpegdSoftDecodeImage failed!");
        return kFail;
    }
    if (rotation_due(info.orientation)) {
        rotate_img_info r{};
        QoConfigRotateImgInfo(r, info, frame);
        // The picture reaches the caller only through the rotation.
        if (JpegdSoftRotateImage(&r) != 0) {
            KALO_LOGE_T(KALO_TAG_JPEGD, "JpegdSoftRotateImage failed!");
            return kFail;
        }
    }
    return 0;
}

// Width and height handed to the caller, before the swap of a turned picture.
void JpegdGetYuv420WHForUser(const JpegdSoftDecInfoTag &info, uint32_t &w, uint32_t &h) noexcept {
    rounded_size(kForUser, k420, info, w, h);
}

void JpegdGetYuv422WHForUser(const JpegdSoftDecInfoTag &info, uint32_t &w, uint32_t &h) noexcept {
    rounded_size(kForUser, k422, info, w, h);
}

void JpegdGetYuv440WHForUser(const JpegdSoftDecInfoTag &info, uint32_t &w, uint32_t &h) noexcept {
    rounded_size(kForUser, k440, info, w, h);
}

// Picks the rounding by layout class first and swaps the sides last, because the tables are
// written for the unturned width and height.
void JpegdGetWHForUser(const JpegdSoftDecInfoTag &info, uint32_t pixel_format, uint32_t &w, uint32_t &h) noexcept {
    switch (layout_class(pixel_format)) {
    case k420:
        JpegdGetYuv420WHForUser(info, w, h);
        break;
    case k422:
        JpegdGetYuv422WHForUser(info, w, h);
        break;
    case k440:
        JpegdGetYuv440WHForUser(info, w, h);
        break;
    default:
        w = info.width;
        h = info.height;
        break;
    }
    if (turned(info.orientation)) {
        const uint32_t t = w;
        w = h;
        h = t;
    }
}

// Uses the plain sides without rounding to even. The stride is still the one from
// JpegdSoftDecSetSize for an upright picture: 64 and 16 are even, so an odd side and the next even
// one align to the same value, as 1921 and 1922 both give 1984.
void JpegdGetWHStrideForUser(const JpegdSoftDecInfoTag &info, uint32_t &ws, uint32_t &hs) noexcept {
    const bool t = turned(info.orientation);
    ws = align_up(t ? info.height : info.width, 64);
    hs = align_up(t ? info.width : info.height, 16);
}

void VdecFillOutputParam(const JpegdSoftDecInfoTag &info, qo_video_frame_info &frame) noexcept {
    JpegdGetWHForUser(info, frame.pixel_format, frame.width, frame.height);
    JpegdGetWHStrideForUser(info, frame.width_stride, frame.height_stride);
    frame.plane_stride[0] = frame.width_stride;
    // The stride counts bytes of the second plane, which stores two chroma bytes per sample. With
    // full-width chroma that is twice the luma stride, for example 3968 for 1984; with half-width
    // chroma the two are equal, and YUV400 has no such plane.
    switch (info.out_layout) {
    case QO_JPEG_RAW_FORMAT_YUV444:
    case QO_JPEG_RAW_FORMAT_YUV440:
        frame.plane_stride[1] = 2 * frame.width_stride;
        break;
    case QO_JPEG_RAW_FORMAT_YUV400:
        frame.plane_stride[1] = 0;
        break;
    default:
        frame.plane_stride[1] = frame.width_stride;
        break;
    }
    KALO_LOGI_T(KALO_TAG_JPEGD,
                "width = %u, height = %u, width_stride = %u, height_stride = %u,format %d, orientation %d, "
                "precision_mode %d\n",
                frame.width, frame.height, frame.width_stride, frame.height_stride,
                static_cast<int>(frame.pixel_format), static_cast<int>(info.orientation),
                static_cast<int>(info.precision_mode));
}

// Runs the whole decode in order: length check, configuration, decoding with rotation, output
// fields. An error code from the configuration is passed on unchanged, so the caller can tell a
// small buffer or an unsupported stream from a general failure. The frame's sizes and strides
// change only on success.
uint32_t JpegdSoftDecode(JpegdSoftDecInfoTag &info, qo_video_frame_info &frame, const qo_vdec_stream &stream,
                         const vdec_ext_image_info &ext) noexcept {
    if (stream.len < kMinStreamLen || stream.len > kMaxStreamLen) {
        KALO_LOGE_T(KALO_TAG_JPEGD, "jpeg stream len: %u should be between [%u, %u]\n", stream.len, kMinStreamLen,
                    kMaxStreamLen);
        return kFail;
    }
    const uint32_t r = JpegdSoftDecConfigData(info, frame, stream, ext);
    if (r != 0) {
        KALO_LOGE_T(KALO_TAG_JPEGD, "JpegdSoftDecConfigData fail\n");
        return r;
    }
    if (JpegdSoftDecProcess(info, frame, stream) != 0) {
        KALO_LOGE_T(KALO_TAG_JPEGD, "jpeg software decode failed!\n");
        return kFail;
    }
    VdecFillOutputParam(info, frame);
    return 0;
}

// Checks just the colour space and sampling, not the full decode ability, so a progressive stream
// still gets its format reported. On failure pic is left as it was.
int JpegdGetImageFormat(const qo_vdec_stream &stream, qo_vdec_pic_info &pic) noexcept {
    JpegdSoftDecInfoTag info{};
    KaloJpegdSoftDec dec;
    make_decoder(dec, stream);
    const Decompress scope(dec);
    if (dec.JpegdSoftParseHeader() != 0) {
        KALO_JPEGD_HEADER_FAILED(stream);
        return -1;
    }
    copy_cinfo(info, dec);
    if (JpegdCheckSoftDecValidFormat(info, dec) != 0) {
        KALO_LOGE_T(KALO_TAG_JPEGD, "get image format in send stream failed.");
        return -1;
    }
    pic.pixel_format = JpegdConvertPicFormatToPixel(info.raw_format);
    KALO_LOGD_T(KALO_TAG_JPEGD, "software decode format:%d", static_cast<int>(pic.pixel_format));
    return 0;
}

}  // namespace Kalo::Jpegd

using namespace Kalo::Jpegd;

// The exported functions' bodies, under the same names so that their
// records carry them.
namespace {
namespace impl {

bool accepted_output_format(uint32_t f) noexcept {
    // QO_PIXEL_FORMAT_UNKNOWN is let through because JpegdSoftDecConfigData replaces it with the
    // format that matches the source.
    return f <= QO_PIXEL_FORMAT_YVU444SP || f == QO_PIXEL_FORMAT_YUV440SP || f == QO_PIXEL_FORMAT_YVU440SP ||
           f == QO_PIXEL_FORMAT_UNKNOWN;
}

uint32_t VdecSoftDecodeJpeg(qo_video_frame_info &frame, const qo_vdec_stream &stream, const vdec_ext_image_info &ext) {
    JpegdSoftDecInfoTag info{};
    KALO_LOGI_T(KALO_TAG_JPEGD, "enter jpegd soft process. out_pixel_format:%d, precision_mode:%d, out_addr:%#x\n",
                static_cast<int>(frame.pixel_format), static_cast<int>(ext.precision_mode),
                static_cast<unsigned int>(frame.vir_addr));
    info.precision_mode = ext.precision_mode;
    // The rotation buffer, once allocated, goes on every path.
    const kalo::ScopeGuard release([&info] { JpegdFreeSoftRotateAddr(info.rotate_addr); });
    if (!accepted_output_format(frame.pixel_format)) {
        return 0xFFFFFFFFu;
    }
    // Has to be set before JpegdSoftDecode, as the format check reads it to choose the output
    // layout.
    info.pixel_format = frame.pixel_format;
    if (stream.addr == 0) {
        KALO_LOGE_T(KALO_TAG_JPEGD, "stream->addr is NULL\n");
        return 0xFFFFFFFFu;
    }
    return JpegdSoftDecode(info, frame, stream, ext);
}

// Reports the size, strides and buffer size a caller should plan for, without decoding. A stream
// that fails the ability check gives QO_ERR_SYS_NOT_SUPPORT whatever the precise reason; img is
// written only on success.
uint32_t JpegdSoftParseStream(const qo_vdec_stream &stream, qoIMG_INFO_S &img) {
    JpegdSoftDecInfoTag info{};
    KaloJpegdSoftDec dec;
    dec.srcAddr = reinterpret_cast<uint8_t *>(static_cast<uintptr_t>(stream.addr));
    dec.srcSize = stream.len;
    const Decompress scope(dec);
    if (dec.JpegdSoftParseHeader() != 0) {
        KALO_JPEGD_HEADER_FAILED(stream);
        return 0xFFFFFFFFu;
    }
    copy_cinfo(info, dec);
    if (JpegdCheckSoftDecAbility(info, stream, dec) != 0) {
        KALO_LOGE_T(KALO_TAG_JPEGD, "check jpegd soft dec ability failed. [stream len:%u. out format:%u]\n",
                    stream.len, info.raw_format);
        return QO_ERR_SYS_NOT_SUPPORT;
    }
    dec.JpegdSoftParseOrientation();
    uint32_t w = info.cinfo_copy.image_width;
    uint32_t h = info.cinfo_copy.image_height;
    // The caller is told the size after rotation: 1920 x 1080 with orientation 6 is reported as
    // 1080 x 1920, with strides 1088 and 1920.
    if (turned(dec.orientation)) {
        const uint32_t t = w;
        w = h;
        h = t;
    }
    img.width = w;
    img.height = h;
    img.width_stride = align_up(w, 64);
    img.height_stride = align_up(h, 16);
    img.img_format = info.raw_format;
    // Sized for the format that an unknown pixel format would resolve to, so it fits a decode in
    // the source's own sampling.
    img.img_buf_size = vdec_get_pic_buffer_size(QO_PT_JPEG, w, h, JpegdConvertPicFormatToPixel(info.raw_format), 0);
    return 0;
}

int JpegdGetUnknownImageFormat(const qo_vdec_stream &stream, qo_vdec_pic_info &pic, uint32_t &orientation) {
    // With no output buffer or no stream there is nothing to inspect, which counts as success; pic
    // and orientation stay unchanged.
    if (pic.buffer_size == 0 || pic.buffer_addr == 0 || stream.addr == 0 || stream.len == 0) {
        return 0;
    }
    {
        // The inner block ends this decoder's life before JpegdGetImageFormat below opens its own
        // on the same stream.
        KaloJpegdSoftDec dec;
        dec.srcAddr = reinterpret_cast<uint8_t *>(static_cast<uintptr_t>(stream.addr));
        dec.srcSize = stream.len;
        const Decompress scope(dec);
        if (dec.JpegdSoftParseHeader() != 0) {
            KALO_JPEGD_HEADER_FAILED(stream);
            return -1;
        }
        dec.JpegdSoftParseOrientation();
        orientation = dec.orientation;
    }
    // The second parse is needed only when the picture will be rotated and the caller left the
    // format open; in other cases pic.pixel_format is not touched.
    if (rotation_due(orientation) && pic.pixel_format == QO_PIXEL_FORMAT_UNKNOWN) {
        return JpegdGetImageFormat(stream, pic);
    }
    return 0;
}

}  // namespace impl
}  // namespace

KALO_EXPORT uint32_t VdecSoftDecodeJpeg(qo_video_frame_info *frame, const qo_vdec_stream *stream,
                                        const vdec_ext_image_info *ext) noexcept {
    if (frame == nullptr || stream == nullptr || ext == nullptr) {
        return 0xFFFFFFFFu;
    }
    // The function is noexcept, so an exception leaving it would end the process. Catching it here
    // turns it into an error code for the caller.
    try {
        return impl::VdecSoftDecodeJpeg(*frame, *stream, *ext);
    } catch (...) {
        KALO_LOGE_T(KALO_TAG_JPEGD, "software decode failed with an exception\n");
        return 0xFFFFFFFFu;
    }
}

KALO_EXPORT uint32_t JpegdSoftParseStream(const qo_vdec_stream *stream, qoIMG_INFO_S *info) noexcept {
    if (stream == nullptr || info == nullptr) {
        return 0xFFFFFFFFu;
    }
    try {
        return impl::JpegdSoftParseStream(*stream, *info);
    } catch (...) {
        KALO_LOGE_T(KALO_TAG_JPEGD, "parse stream failed with an exception\n");
        return 0xFFFFFFFFu;
    }
}

// A null argument gives -1, unlike an empty stream or buffer, for which the inner function returns
// 0.
KALO_EXPORT int JpegdGetUnknownImageFormat(const qo_vdec_stream *stream, qo_vdec_pic_info *pic,
                                           uint32_t *orientation) noexcept {
    if (stream == nullptr || pic == nullptr || orientation == nullptr) {
        return -1;
    }
    try {
        return impl::JpegdGetUnknownImageFormat(*stream, *pic, *orientation);
    } catch (...) {
        KALO_LOGE_T(KALO_TAG_JPEGD, "get image format failed with an exception\n");
        return -1;
    }
}
