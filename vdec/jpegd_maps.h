// The three fixed translations from the VDEC enumerations into those of the
// software decoder. Constant tables searched by key: a key that is not there
// is a translation failure, and nothing is ever inserted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace kalo::vdec {

struct MapEntry {
    uint32_t key;
    uint32_t value;
};

template <std::size_t N>
constexpr std::optional<uint32_t> map_find(const MapEntry (&map)[N], uint32_t key) noexcept {
    for (const MapEntry &e : map) {
        if (e.key == key) {
            return e.value;
        }
    }
    return std::nullopt;
}

// qoPIXEL_FORMAT_E -> JpegdSoftFormat
inline constexpr MapEntry kPixelFormatMap[] = {
    {0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {1000, 5}, {1001, 6}, {5, 7}, {6, 8}, {10000, 10000},
};
// qoJPEG_RAW_FORMAT_E -> JpegdSoftRawFormat
inline constexpr MapEntry kRawFormatMap[] = {
    {0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {100, 100},
};
// jpegd_precision_mode -> JpegdSoftPrecisionMode
inline constexpr MapEntry kPrecisionMap[] = {
    {0, 0}, {1, 1}, {2, 2},
};

}  // namespace kalo::vdec
