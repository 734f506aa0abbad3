// Writes the seed corpus of the VENC sample-point fuzz target: channels of
// both codecs and the three sampling types, one pack with an SEI entry or
// several packs with an SEI pack, each with a unit that fits, one whose
// payload size is too small, one whose length is too small and one without
// the sample-point marker; and a few inputs whose frame is not sampled.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Seed {
    std::vector<uint8_t> b;
    void u8(uint32_t v) { b.push_back(static_cast<uint8_t>(v)); }
    void u16(uint32_t v) {
        u8(v & 0xFF);
        u8(v >> 8);
    }
};

// Indices into the fuzz target's data types {6, 39, 1, 19}.
constexpr uint32_t kH264Sei = 0;
constexpr uint32_t kH265Sei = 1;
constexpr uint32_t kSlice = 2;

struct Case {
    uint32_t flags;
    uint32_t type;
    uint32_t packs;
    int unit;  // 0 fits, 1 payload size too small, 2 length too small, 3 no marker
};

std::vector<uint8_t> build(const Case &c) {
    const bool h265 = c.flags & 1;
    const uint32_t t = h265 ? 6 : 5;
    const uint32_t n = 3 * (c.type == 0 ? 9 : c.type == 1 ? 25 : 81);
    const uint32_t unit_len = t + 2 + n - (c.unit == 2 ? 1 : 0);
    const uint32_t payload = c.unit == 1 ? n - 3 : n;
    Seed s;
    s.u8(c.flags);
    s.u8(c.type);
    s.u16(47 + c.type * 20);   // width 48, 68, 88
    s.u16(31);                 // height 32
    s.u8(2 + c.type % 2 * 3);  // stride = width, or 3 more
    s.u8(c.packs);
    std::vector<std::vector<uint8_t>> data;
    for (uint32_t k = 0; k < 4; ++k) {
        const bool sei_pack = c.packs > 1 && k == 1;
        const bool one = c.packs == 1 && k == 0;
        const uint32_t off = 8;
        const uint32_t size = one ? off + unit_len + 40 : sei_pack ? off + t + 2 + payload : 24;
        s.u8(sei_pack ? (h265 ? kH265Sei : kH264Sei) : kSlice);
        s.u16(size);
        s.u8(off);
        s.u8(one ? 2 : 0);
        for (uint32_t j = 0; j < 8; ++j) {
            if (one && j == 0) {
                s.u8(h265 ? kH265Sei : kH264Sei);
                s.u8(0);
                s.u8(unit_len);
            } else if (one && j == 1) {
                s.u8(kSlice);
                s.u8(unit_len);
                s.u8(40);
            } else {
                s.u8(kSlice);
                s.u8(0);
                s.u8(0);
            }
        }
        std::vector<uint8_t> d(size, 0x55);
        if (one || sei_pack) {
            d[off + t] = c.unit == 3 ? 181 : 182;
            d[off + t + 1] = static_cast<uint8_t>(payload);
        }
        data.push_back(d);
    }
    for (const auto &d : data) {
        s.b.insert(s.b.end(), d.begin(), d.end());
    }
    return s.b;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus dir>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    std::vector<Case> cases;
    for (uint32_t codec = 0; codec < 2; ++codec) {
        for (uint32_t type = 0; type < 3; ++type) {
            for (int unit = 0; unit < 4; ++unit) {
                cases.push_back({codec | (type == 1 ? 2u : 0u), type, 1, unit});
                cases.push_back({codec, type, unit % 2 == 0 ? 2u : 4u, unit});
            }
        }
    }
    // Not sampled: an extended frame after the plain one, an unknown or null
    // input, an unusable pixel format, sampling off, an invalid type.
    for (uint32_t flags : {0x04u, 0x20u, 0x31u, 0x40u, 0x08u}) {
        cases.push_back({flags, 2, 1, 0});
    }
    cases.push_back({0, 3, 1, 0});
    int n = 0;
    for (const Case &c : cases) {
        const std::vector<uint8_t> b = build(c);
        std::ofstream f(dir / ("seed_" + std::to_string(n++) + ".bin"), std::ios::binary);
        f.write(reinterpret_cast<const char *>(b.data()), static_cast<std::streamsize>(b.size()));
    }
    std::printf("%d seeds\n", n);
    return n >= 40 ? 0 : 1;
}
