// Software PNG decoder. libpng reads straight from the caller's stream
// through a small read callback and writes rows straight into the caller's
// picture buffer; nothing survives a call but the colour-type table.
#include "pngd/png_soft_decode.h"

#include <memory>
#include <stdexcept>
#include <unordered_map>

#include "c_sec.h"
#include "osal/kalo_internal.h"
#include "osal/kalo_log.h"

namespace kalo::Png {
namespace {

// Decodes a PNG held in memory into the caller's picture buffer, or parses just its header to
// report strides and a buffer size. A decode goes from PngSoftDecode, which owns the libpng
// structs, to CallLibPng, which reads the header, checks it against the caller's record, sets the
// transforms, confirms the row size and only then lets libpng write pixels. libpng pulls its input
// through PngdUserReadData and reports errors through PngSoftDecErrorExit, whose exception ends in
// CallLibPng. Parsing and decoding share the colour-type table and the size limits, so both refuse
// the same colour types and dimensions.
constexpr uint32_t kMinStreamLen = 33;  // signature and a whole IHDR chunk
constexpr uint32_t kMaxStreamLen = 0x8000000;
constexpr uint32_t kIhdrDataOffset = 16;  // after signature, chunk length and type
constexpr uint32_t kIhdrDataLen = 10;     // width, height, bit depth, colour type
constexpr uint32_t kMinSize = 32;
constexpr uint32_t kMaxSize = 4096;
// libpng accepts any 1.6.x here: only the major and minor numbers are compared.
constexpr const char *kLibpngVersion = "1.6.40";

// Doubles as the list of accepted colour types: one without a row, such as palette, is refused.
// The format is the default for a caller that leaves it unknown. Grey maps to RGB formats because
// set_transforms turns grey into RGB.
const std::unordered_map<uint32_t, PngPixelInfo> g_color_type_table = {
    {PNG_COLOR_TYPE_RGB, {"RGB", QO_PIXEL_FORMAT_RGB888}},
    {PNG_COLOR_TYPE_RGB_ALPHA, {"RGB_Alpha", QO_PIXEL_FORMAT_RGBA8888}},
    {PNG_COLOR_TYPE_GRAY, {"Gray", QO_PIXEL_FORMAT_RGB888}},
    {PNG_COLOR_TYPE_GRAY_ALPHA, {"Gray_Alpha", QO_PIXEL_FORMAT_RGBA8888}},
};

// The alignment need not be a power of two: align_up(100, 128) is 227 / 128 * 128 = 128. The sum
// wraps near the top of 32 bits, so callers check the range of v first.
constexpr uint32_t align_up(uint32_t v, uint32_t a) noexcept { return (v + a - 1) / a * a; }

// Anything but RGBA8888 counts as three bytes, so the format must be settled before this is asked;
// PngCheckValid does that for a decode.
constexpr uint32_t bytes_per_pixel(uint32_t format) noexcept {
    return format == QO_PIXEL_FORMAT_RGBA8888 ? 4 : 3;
}

constexpr bool has_alpha(uint32_t color_type) noexcept {
    return (color_type & PNG_COLOR_MASK_ALPHA) != 0;
}

constexpr bool is_gray(uint32_t color_type) noexcept {
    return (color_type & PNG_COLOR_MASK_COLOR) == 0;
}

// Widening each byte before its shift keeps a top byte of 0x80 or more out of the sign bit of int.
// Bytes 00 00 01 00 give 256.
uint32_t be32(const unsigned char *p) noexcept {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// Pairs with the kalo_alloc in CallLibPng; the default deleter would call delete[] on memory that
// did not come from new[].
struct RowArrayFree {
    void operator()(png_bytep *rows) const noexcept { kalo_free(rows); }
};

// Sets the transforms that bring every accepted image to 8-bit samples with
// exactly the channels of the output format.
void set_transforms(png_struct *png, uint32_t color_type, uint32_t bit_depth, uint32_t format) {
    // Grey with alpha goes from two channels to four here, plain grey from one to three.
    if (is_gray(color_type)) {
        png_set_gray_to_rgb(png);
    }
    // Also drops an alpha channel that png_set_expand adds from tRNS.
    if (format == QO_PIXEL_FORMAT_RGB888) {
        png_set_strip_alpha(png);
    }
    // Of the accepted types only plain grey can have fewer than 8 bits. Expanding also scales the
    // samples, so a 1-bit 1 becomes 255.
    if (bit_depth < 8) {
        png_set_expand(png);
    }
    // Scales the full 16-bit range to 8 bits instead of just cutting off the low byte.
    if (bit_depth == 16) {
        png_set_scale_16(png);
    }
    (void)png_set_interlace_handling(png);
}

// After png_read_update_info: every row must be picture_width pixels of the
// output format and fit in the width stride, so that no row leaves the buffer.
bool rows_fit(png_struct *png, png_info *info, const qo_pic_info *pic) {
    const uint32_t bpp = bytes_per_pixel(pic->picture_format);
    const uint64_t want = uint64_t{pic->picture_width} * bpp;
    const uint32_t depth = png_get_bit_depth(png, info);
    const uint32_t channels = png_get_channels(png, info);
    const uint64_t rowbytes = png_get_rowbytes(png, info);
    // Channels can be compared with bytes per pixel because a sample is one byte at depth 8. A
    // 100-pixel RGBA8888 row takes 400 bytes: a width stride of 384 fails, 400 or 512 passes.
    if (depth == 8 && channels == bpp && rowbytes == want && rowbytes <= pic->picture_width_stride) {
        return true;
    }
    KALO_LOGE(" decoded row of %u channels at %u bits (%llu bytes) does not fit format:%u "
              "width_stride:%u\n",
              channels, depth, (unsigned long long)rowbytes, pic->picture_format,
              pic->picture_width_stride);
    return false;
}

}  // namespace

void PngSoftDecErrorExit(png_struct *png, const char *message) {
    (void)png;
    KALO_LOGE("libpng error: %s\n", message);
    // libpng does not allow its error handler to return. The throw takes the place of the usual
    // longjmp, so destructors in CallLibPng run; what libpng allocated stays with the png struct
    // until PngSoftDecode destroys it.
    throw std::runtime_error("run libpng get error");
}

void PngdUserReadData(png_struct *png, unsigned char *data, size_t length) {
    auto *buf = static_cast<PngSoftBuf *>(png_get_io_ptr(png));
    if (buf == nullptr) {
        KALO_LOGE("libpng copy softBuf ptr is nullptr!\n");
        png_error(png, "no stream");
    }
    // A stream that ends early is an error: libpng must not go on with a
    // buffer that was never filled.
    if (length > buf->left_len) {
        KALO_LOGE("libpng copy stream. read len:%u out board of left_len:%u\n", (unsigned)length,
                  buf->left_len);
        png_error(png, "stream is truncated");
    }
    KALO_LOGD("libpng copy stream. read len:%u left len:%u\n", (unsigned)length, buf->left_len);
    const void *src = reinterpret_cast<const void *>(static_cast<uintptr_t>(buf->cursor));
    if (memcpy_s(data, length, src, length) != 0) {
        KALO_LOGE("libpng copy err. read_len:%u left_len:%u\n", (unsigned)length, buf->left_len);
        png_error(png, "stream copy failed");
    }
    // These three move together: cursor stays at the next unread byte, and used_len + left_len
    // stays equal to total_len.
    buf->cursor += length;
    buf->used_len += static_cast<uint32_t>(length);
    buf->left_len -= static_cast<uint32_t>(length);
}

// Needs png_read_info to have filled info. CallLibPng calls it before the transforms, so the log
// shows the image as stored.
void PngShowPicInfo(png_struct *png, png_info *info) noexcept {
    KALO_LOGI(" PNG. width:%u height:%u bit_depth:%u\n", png_get_image_width(png, info),
              png_get_image_height(png, info), (unsigned)png_get_bit_depth(png, info));
    KALO_LOGI(" PNG. color_type:%u compression_type:%u\n", (unsigned)png_get_color_type(png, info),
              (unsigned)png_get_compression_type(png, info));
    KALO_LOGI(" PNG. interlace_type:%u filter_type :%u\n",
              (unsigned)png_get_interlace_type(png, info), (unsigned)png_get_filter_type(png, info));
}

// The width and height tested here are those CallLibPng has just copied from the stream, not what
// the caller put in the record. The width stride alone is not held against the row length, which
// is known only after the transforms; rows_fit does that.
uint32_t PngCheckValid(png_struct *png, png_info *info, qo_pic_info *pic) noexcept {
    const uint32_t color_type = png_get_color_type(png, info);
    const auto row = g_color_type_table.find(color_type);
    if (row == g_color_type_table.end()) {
        KALO_LOGE("Do not support png color type:(%u)!", color_type);
        return kPngInvalid;
    }
    // Comes after the lookup, whose row supplies the default. The choice is written to the record,
    // so the caller can read which format was used.
    if (pic->picture_format == QO_PIXEL_FORMAT_UNKNOWN) {
        pic->picture_format = row->second.pixel_format;
        KALO_LOGI(" Out pix_format:%u\n", pic->picture_format);
    }
    if (pic->picture_format != QO_PIXEL_FORMAT_RGB888 &&
        pic->picture_format != QO_PIXEL_FORMAT_RGBA8888) {
        KALO_LOGE(" pix_format:%u invalid. it must be %u or %u\n", pic->picture_format,
                  (unsigned)QO_PIXEL_FORMAT_RGB888, (unsigned)QO_PIXEL_FORMAT_RGBA8888);
        return kPngInvalid;
    }
    // Alpha can be dropped but not made up: an RGB or plain grey source goes to RGB888 only.
    if (pic->picture_format == QO_PIXEL_FORMAT_RGBA8888 && !has_alpha(color_type)) {
        KALO_LOGE(" colorType:%s can't convert to RGBA_8888\n", row->second.name.c_str());
        return kPngInvalid;
    }
    const uint32_t width = pic->picture_width;
    const uint32_t height = pic->picture_height;
    if (width < kMinSize || width > kMaxSize) {
        KALO_LOGE(" width:%u invalid. it's out the range of [%u, %u]\n", width, kMinSize, kMaxSize);
        return kPngInvalid;
    }
    if (height < kMinSize || height > kMaxSize) {
        KALO_LOGE(" height:%u invalid. it's out the range of [%u, %u]\n", height, kMinSize,
                  kMaxSize);
        return kPngInvalid;
    }
    const uint32_t hs = pic->picture_height_stride;
    // A height of 1000 allows strides from 1000 to 1024. The 16-aligned stride that
    // PngGetImageInfo reports, here 1008, always falls inside, because 128 is a multiple of 16.
    const uint32_t hs_max = align_up(height, 128);
    if (hs < height || hs > hs_max) {
        KALO_LOGE(" height_stride:%u invalid. it's out the range of [%u, %u]\n", hs, height,
                  hs_max);
        return kPngInvalid;
    }
    // 64 bits: the driver hands the record back, and a 32-bit product wraps.
    const uint64_t need = uint64_t{hs} * pic->picture_width_stride;
    // A width stride of 0x100000 times 4096 rows is 2^32, which would be 0 in 32 bits and pass for
    // any buffer. An exact fit is accepted.
    if (pic->picture_buf_size < need) {
        KALO_LOGE(" picture_buf_size:%u is too small. it must bigger than %llu\n",
                  pic->picture_buf_size, (unsigned long long)need);
        return kPngInvalid;
    }
    return kPngOk;
}

uint32_t CallLibPng(png_struct *png, png_info *info, qo_pic_info *pic,
                    const qo_img_stream *stream) noexcept {
    // png keeps a pointer to this local, so nothing may read through png after the return;
    // PngSoftDecode only destroys it then.
    PngSoftBuf buf{stream->addr, stream->len, 0, stream->len};
    std::unique_ptr<png_bytep[], RowArrayFree> rows;
    try {
        png_set_read_fn(png, &buf, PngdUserReadData);
        png_read_info(png, info);
        int bit_depth = 0;
        int color_type = 0;
        int interlace = 0;
        int compression = 0;
        int filter = 0;
        // Overwrites the record's width and height, and they stay changed even if a later check
        // refuses the image.
        png_get_IHDR(png, info, &pic->picture_width, &pic->picture_height, &bit_depth, &color_type,
                     &interlace, &compression, &filter);
        PngShowPicInfo(png, info);
        if (PngCheckValid(png, info, pic) != kPngOk) {
            return kPngInvalid;
        }
        set_transforms(png, static_cast<uint32_t>(color_type), static_cast<uint32_t>(bit_depth),
                       pic->picture_format);
        // Applies the transforms to info. Before this call, channels and row bytes still describe
        // the stored image, and rows_fit would compare the wrong figures.
        png_read_update_info(png, info);
        if (!rows_fit(png, info, pic)) {
            return kPngInvalid;
        }
        const uint32_t height = pic->picture_height;
        rows.reset(static_cast<png_bytep *>(kalo_alloc(sizeof(png_bytep) * height, __func__)));
        if (!rows) {
            KALO_LOGE("malloc row pointers failed, height:%u\n", height);
            return kPngInternal;
        }
        auto *base = reinterpret_cast<unsigned char *>(static_cast<uintptr_t>(pic->picture_address));
        // The last row starts at (height - 1) * width stride and is at most one stride long, so
        // writing ends within height_stride * width_stride, which PngCheckValid held against the
        // buffer size.
        for (uint32_t i = 0; i < height; ++i) {
            rows[i] = base + uint64_t{i} * pic->picture_width_stride;
        }
        // Needs all row pointers at once, since an interlaced image is built in several passes
        // over the same rows. An error midway leaves the picture partly written.
        png_read_image(png, rows.get());
        // Reads on to the IEND chunk, so a stream cut off after its pixel data still fails.
        png_read_end(png, info);
    } catch (...) {
        // Truncated streams end here too, as the read callback raises them as libpng errors. An
        // exception leaving this noexcept function would terminate the process.
        return kPngInternal;
    }
    return kPngOk;
}

uint32_t PngSoftDecode(qo_pic_info *pic, qo_img_stream *stream) noexcept {
    // At retrieval both records come from the driver: refuse what cannot be
    // decoded rather than follow a null address.
    if (pic == nullptr || stream == nullptr || stream->addr == 0 || pic->picture_address == 0) {
        KALO_LOGE("png_pic_info or stream is NULL, or has a NULL address\n");
        return kPngInvalid;
    }
    const auto *addr = reinterpret_cast<const unsigned char *>(static_cast<uintptr_t>(stream->addr));
    // Compares at most the eight signature bytes, however long the stream is; a length of zero
    // counts as a mismatch.
    if (png_sig_cmp(addr, 0, stream->len) != 0) {
        KALO_LOGE("input stream[addr:%#llx, len:%u] is not a png file!",
                  (unsigned long long)stream->addr, stream->len);
        return kPngInvalid;
    }
    png_struct *png = nullptr;
    try {
        // A version mismatch comes back as null, while an error during creation can throw from the
        // handler; both end at the same null check.
        png = png_create_read_struct(kLibpngVersion, nullptr, PngSoftDecErrorExit, nullptr);
    } catch (...) {
        png = nullptr;
    }
    if (png == nullptr) {
        KALO_LOGE("png_create_read_struct failed\n");
        return kPngInternal;
    }
    png_info *info = png_create_info_struct(png);
    if (info == nullptr) {
        KALO_LOGE("png_create_info_struct failed\n");
        png_destroy_read_struct(&png, nullptr, nullptr);
        return kPngInternal;
    }
    const uint32_t r = CallLibPng(png, info, pic, stream);
    KALO_LOGI("png decode ret:%#x [stream addr:%p, len:%u]", r,
              reinterpret_cast<void *>(static_cast<uintptr_t>(stream->addr)), stream->len);
    // CallLibPng returns on failure as well, so both structs are released either way. The info
    // struct goes first because freeing it needs png.
    png_destroy_info_struct(png, &info);
    png_destroy_read_struct(&png, nullptr, nullptr);
    return r;
}

// Reads the fields at their fixed offsets without creating a libpng struct; pngd_soft_parse_stream
// compares the signature beforehand. Width and height stay written in info even when they are
// refused.
uint32_t PngGetImageInfo(const unsigned char *addr, unsigned len, qoIMG_INFO_S *info) noexcept {
    if (addr == nullptr || info == nullptr || len < kIhdrDataOffset + kIhdrDataLen) {
        KALO_LOGE("stream->len:%u out the range of [%u, %u]", len, kMinStreamLen, kMaxStreamLen);
        return kPngNotSupport;
    }
    unsigned char ihdr[kIhdrDataLen];
    const int ret = memcpy_s(ihdr, sizeof(ihdr), addr + kIhdrDataOffset, kIhdrDataLen);
    if (ret != 0) {
        KALO_LOGE("memcpy_s failed ret = %d.", ret);
        return kPngInternal;
    }
    info->width = be32(ihdr);
    info->height = be32(ihdr + 4);
    if (info->width < kMinSize || info->width > kMaxSize || info->height < kMinSize ||
        info->height > kMaxSize) {
        KALO_LOGE("width:%u or height:%u invalid, it should between [%d, %d]", info->width,
                  info->height, (int)kMinSize, (int)kMaxSize);
        return kPngNotSupport;
    }
    // Byte 8, the bit depth, is passed over because output samples are 8-bit whatever the source
    // has.
    const uint32_t color_type = ihdr[9];
    info->img_format = color_type;
    const auto row = g_color_type_table.find(color_type);
    if (row == g_color_type_table.end()) {
        KALO_LOGE("Do not support png color format:(%u)!", color_type);
        info->img_buf_size = 0;
        return kPngNotSupport;
    }
    info->height_stride = align_up(info->height, 16);
    // For 100 x 50 RGBA the width stride is 128 * 4 = 512, the height stride 64 and the size
    // 32768. At the 4096 limit the size is 64 MiB, so the product fits in 32 bits.
    info->width_stride = align_up(info->width, 128) * bytes_per_pixel(row->second.pixel_format);
    info->img_buf_size = info->width_stride * info->height_stride;
    return kPngOk;
}

}  // namespace kalo::Png

using kalo::Png::kPngInvalid;
using kalo::Png::kPngNotSupport;

KALO_EXPORT uint32_t pngd_soft_decode(qo_pic_info *pic, const qo_img_stream *stream) noexcept {
    // The cast is only for the signature: PngSoftDecode reads the stream record and never writes
    // it.
    return kalo::Png::PngSoftDecode(pic, const_cast<qo_img_stream *>(stream));
}

KALO_EXPORT uint32_t pngd_soft_parse_stream(const qo_img_stream *stream,
                                            qoIMG_INFO_S *info) noexcept {
    if (stream == nullptr || info == nullptr || stream->addr == 0) {
        KALO_LOGE("png_stream or img_info is NULL, or has a NULL address\n");
        return kPngInvalid;
    }
    // Comes before the signature and header reads, so that both find their bytes within the stated
    // length. Both limits are inclusive.
    if (stream->len < kalo::Png::kMinStreamLen || stream->len > kalo::Png::kMaxStreamLen) {
        KALO_LOGE("stream->len:%u out the range of [%u, %u]", stream->len,
                  kalo::Png::kMinStreamLen, kalo::Png::kMaxStreamLen);
        return kPngNotSupport;
    }
    const auto *addr = reinterpret_cast<const unsigned char *>(static_cast<uintptr_t>(stream->addr));
    if (png_sig_cmp(addr, 0, stream->len) != 0) {
        KALO_LOGE("input stream[addr:%#llx, len:%u] is not a png file!",
                  (unsigned long long)stream->addr, stream->len);
        return kPngNotSupport;
    }
    return kalo::Png::PngGetImageInfo(addr, stream->len, info);
}
