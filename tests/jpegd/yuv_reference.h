// Naive references of the JPEG decoder's post-processing and rotation,
// written sample by sample from the layout rules, and guarded buffers.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <vector>

namespace kalo_test::yuv {

using Bytes = std::vector<uint8_t>;

// `size` bytes that end exactly at a PROT_NONE page; the bytes are filled
// with `fill`.
class GuardedBuffer {
  public:
    // The mapping is the size rounded up to whole pages plus one guard page, and the data is
    // pushed up against the guard, so the first access past the end faults at once. With 4096-byte
    // pages and size 6112 the span is 8192 + 4096 = 12288 and data_ is base_ + 2080. The start
    // therefore has no particular alignment.
    explicit GuardedBuffer(size_t size, uint8_t fill = 0xA5) : size_(size) {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        span_ = (size + page - 1) / page * page + page;
        void *p = mmap(nullptr, span_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) {
            throw std::runtime_error("mmap");
        }
        base_ = static_cast<uint8_t *>(p);
        if (mprotect(base_ + span_ - page, page, PROT_NONE) != 0) {
            throw std::runtime_error("mprotect");
        }
        data_ = base_ + span_ - page - size;
        std::memset(data_, fill, size);
    }
    ~GuardedBuffer() { munmap(base_, span_); }
    // The destructor unmaps base_, so a copy would unmap the same range a second time.
    GuardedBuffer(const GuardedBuffer &) = delete;
    GuardedBuffer &operator=(const GuardedBuffer &) = delete;

    uint8_t *data() const { return data_; }
    size_t size() const { return size_; }
    // The snapshot is an ordinary vector and stays valid after the mapping is gone.
    Bytes bytes() const { return Bytes(data_, data_ + size_); }

  private:
    uint8_t *base_ = nullptr;
    uint8_t *data_ = nullptr;
    size_t span_ = 0;
    size_t size_ = 0;
};

// Even layouts from 2 to 8 store V before U in each chroma pair, the odd ones U before V. Layout 0
// has no chroma, so the answer does not matter for it.
inline bool VFirst(uint32_t fmt) {
    return fmt == 2 || fmt == 4 || fmt == 6 || fmt == 8;
}
// These are the quarter turns, after which the source height becomes the picture width.
inline bool Turned(uint32_t o) {
    return o >= 5 && o <= 8;
}

// ---- post-processing ----
struct PostParams {
    // 0 has chroma at full size, 1 halves its width, 2 halves both sides, 3 halves its height, and
    // 4 has none.
    uint32_t raw;  // source sampling 0..4
    uint32_t fmt;  // output layout
    uint32_t width, height;
    uint32_t pw, ph;    // planar luma size
    uint32_t ows, ohs;  // output strides
    uint32_t orientation;
    // Only the value 1 matters here: it lets an odd side be padded by repeating its last row or
    // column.
    uint32_t mode;
};

// Plane size that TurboJPEG writes for a sampling: luma rounded up to even
// on the subsampled sides.
inline void PlaneOf(uint32_t raw, uint32_t w, uint32_t h, uint32_t &pw, uint32_t &ph) {
    // A 17x9 picture becomes 18x10 for sampling 2, 18x9 for 1, 17x10 for 3, and stays 17x9 for 0
    // and 4.
    pw = (raw == 1 || raw == 2) ? (w + 1) / 2 * 2 : w;
    ph = (raw == 2 || raw == 3) ? (h + 1) / 2 * 2 : h;
}

inline uint64_t OutputSize(uint32_t fmt, uint32_t ows, uint32_t ohs) {
    // The cast comes before the product so that it is formed in 64 bits. Strides 64 x 32 give 2048
    // bytes for layout 0, 3072 for 1 and 2, 4096 for 3 to 6, and 6144 from 7 on.
    const uint64_t a = static_cast<uint64_t>(ows) * ohs;
    if (fmt == 0) {
        return a;
    }
    if (fmt == 1 || fmt == 2) {
        return a + a / 2;
    }
    return fmt >= 7 ? 3 * a : 2 * a;
}

// Writes the expected picture into `out` (which holds the canary bytes).
inline void ReferencePost(const PostParams &p, const uint8_t *planar, uint8_t *out) {
    // Only picture samples are written, so stride padding keeps its canary bytes and a comparison
    // of the whole buffer also reveals stray writes. The one exception is the grey fill below.
    const bool m1 = p.mode == 1;
    const bool oddW = p.width % 2 == 1;
    const bool oddH = p.height % 2 == 1;
    const bool to420 = p.fmt == 1 || p.fmt == 2;
    bool colUp = false;
    bool rowUp = false;
    if (to420) {
        // The samplings listed are those whose plane was not already rounded up to even on that
        // side. Width 17 with sampling 0 gets an 18th luma column here, while sampling 1 already
        // arrives with 18.
        colUp = (p.raw == 0 || p.raw == 4 || p.raw == 3) && oddW && m1;
        rowUp = (p.raw == 0 || p.raw == 4 || p.raw == 1) && oddH && m1;
    } else if (p.fmt == 3 || p.fmt == 4) {
        // Layouts 3 and 4 halve chroma horizontally only, so the height has to be even just when a
        // quarter turn will make it the width. Layouts 5 and 6 below mirror this for the width.
        rowUp = Turned(p.orientation) && oddH && m1;
    } else if (p.fmt == 5 || p.fmt == 6) {
        colUp = Turned(p.orientation) && oddW && m1;
    }
    const uint8_t *Y = planar;
    for (uint32_t r = 0; r < p.ph + rowUp; ++r) {
        for (uint32_t c = 0; c < p.pw + colUp; ++c) {
            // The clamps make the extra row or column a copy of the last real one: with pw 17,
            // column 17 reads column 16.
            out[static_cast<size_t>(r) * p.ows + c] =
                Y[static_cast<size_t>(std::min(r, p.ph - 1)) * p.pw + std::min(c, p.pw - 1)];
        }
    }
    uint8_t *uv = out + static_cast<size_t>(p.ows) * p.ohs;
    // A grey source has no chroma planes to read. The 4:2:0 layouts get neutral 0x80 over the full
    // stride area, padding included; the other layouts leave everything after the luma untouched.
    if (p.raw == 4) {
        if (to420) {
            std::memset(uv, 0x80, static_cast<size_t>(p.ows) * p.ohs / 2);
        }
        return;
    }
    // Source chroma plane: cw x chh samples each.
    const uint32_t cw = (p.raw == 1 || p.raw == 2) ? p.pw / 2 : p.pw;
    const uint32_t chh = (p.raw == 2 || p.raw == 3) ? p.ph / 2 : p.ph;
    // The planes are packed without padding: luma, then U, then V. Both chroma planes use cw as
    // their row length.
    const uint8_t *U = planar + static_cast<size_t>(p.pw) * p.ph;
    const uint8_t *V = U + static_cast<size_t>(cw) * chh;
    const uint8_t *first = VFirst(p.fmt) ? V : U;
    const uint8_t *second = VFirst(p.fmt) ? U : V;
    // Output rows x pairs, the pitch, and for each (row, pair) its source.
    uint32_t rows = 0;
    uint32_t pairs = 0;
    // A line of half-width pairs takes as many bytes as a luma line. The cases with full-width
    // chroma double the pitch, because each pair is two bytes.
    uint64_t pitch = p.ows;
    auto srcRow = [&](uint32_t r) { return r; };
    auto srcCol = [&](uint32_t i) { return i; };
    // The mappings start as identity and a case replaces them where rows or columns are dropped or
    // repeated. The replacements capture only `p`, so they stay usable after the switch.
    std::function<uint32_t(uint32_t)> sr = srcRow;
    std::function<uint32_t(uint32_t)> sc = srcCol;
    switch (p.raw) {
        case 2:
            // This source is already halved both ways, so it is copied one to one whatever the
            // output layout is.
            rows = p.ph >= 2 ? p.ph / 2 : 0;
            pairs = p.pw / 2;
            break;
        case 1:
            pairs = p.pw / 2;
            if (!to420) {
                // The extra row repeats the last one through the clamp below.
                rows = p.ph + ((Turned(p.orientation) && oddH && m1 && p.pw >= 2) ? 1 : 0);
                sr = [&](uint32_t r) { return std::min(r, p.ph - 1); };
            } else {
                rows = p.ph / 2 + ((oddH && m1) ? 1 : 0);
                // Going to 4:2:0 takes every second row without averaging. With ph 9, rows 0, 2, 4
                // and 6 are used, and mode 1 adds a fifth that reads row 8; in other modes row 8
                // is dropped.
                sr = [&](uint32_t r) { return r < p.ph / 2 ? 2 * r : p.ph - 1; };
            }
            break;
        case 0:
            if (!to420) {
                rows = p.ph;
                pairs = p.pw;
                pitch = 2ULL * p.ows;
            } else {
                rows = p.ph / 2 + ((oddH && m1 && p.pw >= 2) ? 1 : 0);
                pairs = p.pw / 2 + ((oddW && m1) ? 1 : 0);
                // Both directions are decimated here. With pw 17 and mode 1 there are nine pairs,
                // reading columns 0, 2, up to 14, and then 16.
                sr = [&](uint32_t r) { return r < p.ph / 2 ? 2 * r : p.ph - 1; };
                sc = [&](uint32_t i) { return i < p.pw / 2 ? 2 * i : p.pw - 1; };
            }
            break;
        case 3:
            if (p.ph < 2) {
                // Leaving now keeps rows at 0, so the copy loop writes nothing.
                break;
            }
            rows = p.ph / 2;
            if (!to420) {
                pairs = p.pw + ((Turned(p.orientation) && oddW && m1) ? 1 : 0);
                pitch = 2ULL * p.ows;
                sc = [&](uint32_t i) { return std::min(i, p.pw - 1); };
            } else {
                pairs = p.pw / 2 + ((oddW && m1) ? 1 : 0);
                sc = [&](uint32_t i) { return i < p.pw / 2 ? 2 * i : p.pw - 1; };
            }
            break;
        default:
            break;
    }
    for (uint32_t r = 0; r < rows; ++r) {
        for (uint32_t i = 0; i < pairs; ++i) {
            // The index uses the source width cw, not the number of output pairs, since the two
            // differ when columns are dropped or repeated.
            const size_t s = static_cast<size_t>(sr(r)) * cw + sc(i);
            uv[r * pitch + 2 * i] = first[s];
            uv[r * pitch + 2 * i + 1] = second[s];
        }
    }
}

// ---- rotation ----
struct RotParams {
    uint32_t fmt;
    // Strides are counted in luma samples and lines. After a quarter turn dw is H and dh is W.
    uint32_t W, H, sws, shs;    // source
    uint32_t dw, dh, dws, dhs;  // destination
    uint32_t orientation;
    uint32_t srcSize, dstSize;
};

// Chroma pairs per row, rows and pitch for a w x h picture with stride s.
inline void ChromaOf(uint32_t fmt, uint32_t w, uint32_t h, uint32_t s, uint32_t &pairs,
                     uint32_t &rows, uint64_t &pitch) {
    // Layout 0 falls through with no pairs and no rows. For 64x32 with stride 64, layout 1 gives
    // 32 pairs in 16 rows at pitch 64, and layout 5 gives 64 pairs in 16 rows at pitch 128.
    pairs = rows = 0;
    pitch = s;
    if (fmt == 1 || fmt == 2) {
        pairs = w / 2, rows = h / 2;
    } else if (fmt == 3 || fmt == 4) {
        pairs = w / 2, rows = h;
    } else if (fmt == 5 || fmt == 6) {
        pairs = w, rows = h / 2, pitch = 2ULL * s;
    } else if (fmt == 7 || fmt == 8) {
        pairs = w, rows = h, pitch = 2ULL * s;
    }
}

// Bytes a w x h picture with strides s x t touches.
inline uint64_t Extent(uint32_t fmt, uint64_t w, uint64_t h, uint64_t s, uint64_t t) {
    // The last line counts only up to its visible width, not to the stride. A 32x64 picture of
    // layout 1 with strides 64 x 64 needs 4096 + 31 * 64 + 32 = 6112 bytes.
    uint64_t e = (w && h) ? (h - 1) * s + w : 0;
    uint32_t pairs = 0;
    uint32_t rows = 0;
    uint64_t pitch = 0;
    ChromaOf(fmt, static_cast<uint32_t>(w), static_cast<uint32_t>(h), static_cast<uint32_t>(s),
             pairs, rows, pitch);
    // A picture too small for a chroma pair, such as 1x1 in layout 1, ends with its luma.
    if (pairs && rows) {
        e = std::max<uint64_t>(e, s * t + (rows - 1) * pitch + 2ULL * pairs);
    }
    return e;
}

// Mirrors the destination in place, using only the destination fields. Each row is copied first,
// because writing from the left would overwrite samples that the right half still needs.
inline void RefMirror(const RotParams &p, uint8_t *dst) {
    const uint32_t w = p.dw;
    const uint32_t h = p.dh;
    const uint32_t s = p.dws;
    for (uint32_t r = 0; r < h; ++r) {
        uint8_t *row = dst + static_cast<size_t>(r) * s;
        Bytes old(row, row + w);
        for (uint32_t i = 0; i < w; ++i) {
            row[i] = old[w - 1 - i];
        }
    }
    uint32_t rows = 0;
    uint32_t bytes = 0;
    uint64_t pitch = s;
    switch (p.fmt) {
        case 1:
        case 2:
            rows = h / 2, bytes = w;
            break;
        case 3:
        case 4:
            rows = h, bytes = w;
            break;
        case 5:
        case 6:
            rows = h / 2, bytes = 2 * w, pitch = 2ULL * s;
            break;
        case 7:
        case 8:
            rows = h, bytes = 2 * w, pitch = 2ULL * s;
            break;
        default:
            break;
    }
    // With fewer than two pairs per row there is nothing to exchange.
    if (bytes < 4) {
        return;
    }
    uint8_t *uv = dst + static_cast<size_t>(p.dws) * p.dhs;
    // An odd width rounds down to whole pairs: 17 bytes give 8 pairs, and the last byte stays as
    // it was.
    const uint32_t n = bytes / 2;
    for (uint32_t r = 0; r < rows; ++r) {
        uint8_t *row = uv + r * pitch;
        Bytes old(row, row + 2 * n);
        for (uint32_t i = 0; i < n; ++i) {
            // Pairs change places as units, so the U and V order survives the mirror.
            row[2 * i] = old[2 * (n - 1 - i)];
            row[2 * i + 1] = old[2 * (n - 1 - i) + 1];
        }
    }
}

// The destination after the rotation of `src`, starting from `dst`.
inline void ReferenceRotate(const RotParams &p, const uint8_t *src, uint8_t *dst) {
    const uint32_t W = p.W;
    const uint32_t H = p.H;
    auto Ys = [&](uint32_t r, uint32_t c) { return src[static_cast<size_t>(r) * p.sws + c]; };
    const uint8_t *suv = src + static_cast<size_t>(p.sws) * p.shs;
    uint32_t spairs = 0;
    uint32_t srows = 0;
    uint64_t sp = 0;
    ChromaOf(p.fmt, W, H, p.sws, spairs, srows, sp);
    auto Cs = [&](uint32_t r, uint32_t c) { return suv + r * sp + 2ULL * c; };
    auto put = [](uint8_t *d, const uint8_t *s) {
        d[0] = s[0];
        d[1] = s[1];
    };
    const uint32_t o = p.orientation;
    if (o == 2) {
        // The whole source is copied, padding included, so `dst` must hold srcSize bytes. The
        // mirror then works with the destination strides, which have to equal the source strides.
        std::memcpy(dst, src, p.srcSize);
        RefMirror(p, dst);
        return;
    }
    if (o == 3 || o == 4) {
        // The half turn addresses the destination with the source strides as well. Orientation 4
        // mirrors the result, which leaves a plain top-to-bottom flip.
        for (uint32_t r = 0; r < H; ++r)
            for (uint32_t c = 0; c < W; ++c)
                dst[static_cast<size_t>(r) * p.sws + c] = Ys(H - 1 - r, W - 1 - c);
        uint8_t *duv = dst + static_cast<size_t>(p.sws) * p.shs;
        for (uint32_t r = 0; r < srows; ++r)
            for (uint32_t c = 0; c < spairs; ++c)
                put(duv + r * sp + 2ULL * c, Cs(srows - 1 - r, spairs - 1 - c));
        if (o == 4) {
            RefMirror(p, dst);
        }
        return;
    }
    // 5 and 6 turn clockwise, everything else that gets here counter-clockwise. Callers must not
    // pass 1, which would be turned too.
    const bool cw = o == 5 || o == 6;
    for (uint32_t r = 0; r < W; ++r)
        for (uint32_t c = 0; c < H; ++c)
            dst[static_cast<size_t>(r) * p.dws + c] = cw ? Ys(H - 1 - c, r) : Ys(c, W - 1 - r);
    uint8_t *duv = dst + static_cast<size_t>(p.dws) * p.dhs;
    const uint64_t dp = (p.fmt >= 5) ? 2ULL * p.dws : p.dws;
    auto Cd = [&](uint32_t r, uint32_t c) { return duv + r * dp + 2ULL * c; };
    switch (p.fmt) {
        case 1:
        case 2:
            for (uint32_t r = 0; r < W / 2; ++r)
                for (uint32_t c = 0; c < H / 2; ++c)
                    put(Cd(r, c), cw ? Cs(H / 2 - 1 - c, r) : Cs(c, W / 2 - 1 - r));
            break;
        case 7:
        case 8:
            for (uint32_t r = 0; r < W; ++r)
                for (uint32_t c = 0; c < H; ++c)
                    put(Cd(r, c), cw ? Cs(H - 1 - c, r) : Cs(c, W - 1 - r));
            break;
        case 3:
        case 4:
            // Turning swaps the axes, but the result must again have half-width chroma at full
            // height. Each source chroma column therefore fills two destination rows, which take
            // alternate source rows. Clockwise with H 32, destination row 0 reads rows 31, 29, 27
            // and so on, and row 1 reads 30, 28, 26.
            for (uint32_t pp = 0; pp < W / 2; ++pp)
                for (uint32_t q = 0; q < H / 2; ++q) {
                    if (cw) {
                        put(Cd(2 * pp, q), Cs(H - 1 - 2 * q, pp));
                        put(Cd(2 * pp + 1, q), Cs(H - 2 - 2 * q, pp));
                    } else {
                        put(Cd(2 * pp, q), Cs(2 * q, W / 2 - 1 - pp));
                        put(Cd(2 * pp + 1, q), Cs(2 * q + 1, W / 2 - 1 - pp));
                    }
                }
            break;
        case 5:
        case 6:
            // The reverse of the case above: each source chroma row supplies two neighbouring
            // pairs per destination row. Clockwise with H 32, row 0 starts with columns 1 and 0 of
            // source row 15.
            for (uint32_t k = 0; k < W / 2; ++k)
                for (uint32_t j = 0; j < H / 2; ++j) {
                    if (cw) {
                        put(Cd(k, 2 * j), Cs(H / 2 - 1 - j, 2 * k + 1));
                        put(Cd(k, 2 * j + 1), Cs(H / 2 - 1 - j, 2 * k));
                    } else {
                        put(Cd(k, 2 * j), Cs(j, W - 1 - 2 * k));
                        put(Cd(k, 2 * j + 1), Cs(j, W - 2 - 2 * k));
                    }
                }
            break;
        default:
            break;
    }
    // Mirroring after the turn makes 5 the transpose and 7 the transverse, so it has to come last.
    if (o == 5 || o == 7) {
        RefMirror(p, dst);
    }
}

}  // namespace kalo_test::yuv
