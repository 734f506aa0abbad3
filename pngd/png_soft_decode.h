// Software PNG decoder on libpng: decodes one in-memory PNG stream into the
// RGB888 or RGBA8888 picture that a qo_pic_info describes, and reads a
// stream's image information from its header.
#pragma once

#include <png.h>

#include <cstdint>
#include <string>

#include "qo_pngd.h"

#define KALO_EXPORT_CXX __attribute__((visibility("default")))

namespace kalo::Png {

// Bare PNGD error numbers; callers add 0xA0408000.
inline constexpr uint32_t kPngOk = 0;
inline constexpr uint32_t kPngInvalid = 3;
inline constexpr uint32_t kPngNotSupport = 8;
inline constexpr uint32_t kPngInternal = 21;

struct PngPixelInfo {
    std::string name;
    uint32_t pixel_format;
};

// Read-callback state of one decode.
struct PngSoftBuf {
    uint64_t cursor;
    uint32_t total_len;
    uint32_t used_len;
    uint32_t left_len;
};

// libpng callbacks: both leave libpng by throwing std::runtime_error, which
// CallLibPng catches; they are only meant to be called by libpng.
KALO_EXPORT_CXX void PngSoftDecErrorExit(png_struct *png, const char *message);
KALO_EXPORT_CXX void PngdUserReadData(png_struct *png, unsigned char *data, size_t length);

KALO_EXPORT_CXX void PngShowPicInfo(png_struct *png, png_info *info) noexcept;
KALO_EXPORT_CXX uint32_t PngCheckValid(png_struct *png, png_info *info, qo_pic_info *pic) noexcept;
KALO_EXPORT_CXX uint32_t CallLibPng(png_struct *png, png_info *info, qo_pic_info *pic,
                                    const qo_img_stream *stream) noexcept;
KALO_EXPORT_CXX uint32_t PngSoftDecode(qo_pic_info *pic, qo_img_stream *stream) noexcept;
KALO_EXPORT_CXX uint32_t PngGetImageInfo(const unsigned char *addr, unsigned len,
                                         qoIMG_INFO_S *info) noexcept;

}  // namespace kalo::Png
