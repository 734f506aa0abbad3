// Warp look-up tables: the 12-byte hardware entry, its row layout, and the
// builders from point pairs (affine, perspective) and from float maps. All of
// it runs in process memory; no driver request is made here.
#include <cmath>
#include <cstring>

#include "osal/kalo_internal.h"
#include "osal/kalo_log.h"
#include "qo_sys.h"
#include "qo_vpc_warp.h"
#include "vpc/vpc_chn_helpers.h"
#include "vpc/vpc_warp_rows.h"

namespace {

constexpr uint32_t kEntryBytes = 12;

// Which destination rows table row t holds (points A and B). A table row
// serves two destination rows, h apart; on chip type 3 a height of 4k + 2
// ends with two unpaired rows whose B repeats A.
struct RowPairing {
    uint32_t rows;    // table rows
    uint32_t paired;  // rows that pair dest row t with t + paired
    uint32_t height;

    RowPairing(uint32_t h, uint32_t chip) noexcept : height(h) {
        if (chip == 3 && h % 4 == 2) {
            paired = h / 2 - 1;
            rows = paired + 2;
        } else {
            paired = h / 2;
            rows = paired;
        }
    }
    uint32_t row_a(uint32_t t) const noexcept { return t < paired ? t : height - 2 + (t - paired); }
    uint32_t row_b(uint32_t t) const noexcept { return t < paired ? t + paired : row_a(t); }
};

// Calls row(out, ra, rb) for every table row: out is where the row starts,
// ra and rb the destination rows of its points A and B.
template <class F>
void for_table_rows(const qo_remap_lut &lut, uint32_t chip, F &&row) noexcept {
    const uint64_t stride =
        (static_cast<uint64_t>(kEntryBytes) * lut.dest_pic_width + 127) / 128 * 128;
    const RowPairing pairing(lut.dest_pic_height, chip);
    auto *base = reinterpret_cast<uint8_t *>(lut.lut);
    for (uint32_t t = 0; t < pairing.rows; ++t) {
        row(base + t * stride, pairing.row_a(t), pairing.row_b(t));
    }
}

uint32_t read_chip_for_table(uint32_t *chip, bool float_maps) noexcept {
    const uint32_t r = qo_mpi_sys_get_chip_type(chip);
    if (r != 0) {
        if (float_maps) {
            KALO_LOGE("Error 0x%x: get chip type failed\n", r);
        } else {
            KALO_LOGE("get chip type failed, ret = %d\n", static_cast<int32_t>(r));
        }
    }
    return r;
}

uint32_t check_point_counts(const qo_warp_point_info &p, uint32_t want) noexcept {
    if (p.src_point_count != want) {
        KALO_LOGE("src_point_count[%u] should be %u", p.src_point_count, want);
        return QO_ERR_VPC_ILLEGAL_PARAM;
    }
    if (p.dest_point_count != want) {
        KALO_LOGE("dest_point_count[%u] should be %u", p.dest_point_count, want);
        return QO_ERR_VPC_ILLEGAL_PARAM;
    }
    return 0;
}

// The fixed-point maps of one LUT computation; freed on every path.
struct MapBuffers {
    map_para *para = nullptr;

    ~MapBuffers() {
        if (para != nullptr) {
            osal_free_(para->map2, "SetWarpLut");
            osal_free_(para->map1, "SetWarpLut");
            osal_free_(para, "SetWarpLut");
        }
    }

    uint32_t allocate(uint32_t w, uint32_t h, uint32_t interpolation) noexcept {
        para = static_cast<map_para *>(osal_malloc_(sizeof(map_para), "SetWarpLut"));
        if (para == nullptr) {
            KALO_LOGE("malloc map_para failed");
            return QO_ERR_VPC_NO_MEM;
        }
        *para = map_para{};
        para->width = w;
        para->height = h;
        para->interpolation = interpolation;
        const uint64_t pixels = static_cast<uint64_t>(w) * h;
        para->map1 = static_cast<int16_t *>(osal_malloc_(pixels * 4, "SetWarpLut"));
        if (para->map1 == nullptr) {
            KALO_LOGE("malloc map_para->map1 failed");
            return QO_ERR_VPC_NO_MEM;
        }
        para->map2 = static_cast<uint16_t *>(osal_malloc_(pixels * 2, "SetWarpLut"));
        if (para->map2 == nullptr) {
            KALO_LOGE("malloc map_para->map2 failed");
            return QO_ERR_VPC_NO_MEM;
        }
        return 0;
    }
};

// Points far outside any picture (or not finite) make no table the engine can
// use; the geometry is refused before anything is written.
constexpr float kMaxPointCoord = 1048576.0f;

bool point_usable(const qo_warp_point &p) noexcept {
    return std::fabs(p.x) <= kMaxPointCoord && std::fabs(p.y) <= kMaxPointCoord;
}

uint32_t check_points(const qo_warp_point_info &p, uint32_t count) noexcept {
    const struct {
        const char *name;
        const qo_warp_point *points;
    } lists[] = {{"src_point", p.src_point}, {"dest_point", p.dest_point}};
    for (const auto &l : lists) {
        for (uint32_t i = 0; i < count; ++i) {
            if (!point_usable(l.points[i])) {
                KALO_LOGE(
                    "Error 0x%x: %s[%u] (%f, %f) should be finite and in [-1048576, 1048576]\n",
                    QO_ERR_VPC_ILLEGAL_PARAM, l.name, i, static_cast<double>(l.points[i].x),
                    static_cast<double>(l.points[i].y));
                return QO_ERR_VPC_ILLEGAL_PARAM;
            }
        }
    }
    return 0;
}

enum class Warp { affine, perspective };

uint32_t set_warp_lut(Warp kind, const qo_warp_point_info *point, qo_remap_lut *lut,
                      uint32_t interpolation) noexcept {
    if (point == nullptr) {
        return vpc_chn::null_arg("point");
    }
    uint32_t r = vpc_check_lut_para(lut, interpolation, 1);
    if (r != 0) {
        return r;
    }
    const uint32_t count = kind == Warp::affine ? 3 : 4;
    if ((r = check_point_counts(*point, count)) != 0 || (r = check_points(*point, count)) != 0) {
        return r;
    }
    double affine[6] = {};
    double persp[9] = {};
    double inverse[9] = {};
    if (kind == Warp::affine) {
        GetAffineMatrix(point, affine);
        InvertAffine(affine, inverse);
    } else {
        GetPerspectiveMatrix(point, persp);
        persp[8] = 1.0;
        InvertPerspective(persp, inverse);
    }
    MapBuffers maps;
    if ((r = maps.allocate(lut->dest_pic_width, lut->dest_pic_height, interpolation)) != 0) {
        return r;
    }
    const bool nearest = interpolation == 1;
    vpc_warp::AffineMap affine_map;
    if (kind == Warp::affine &&
        (r = affine_map.prepare(inverse, lut->dest_pic_width, nearest)) != 0) {
        KALO_LOGE("CalcAffineMap failed");
        return r;
    }
    uint32_t chip = 0;
    if ((r = read_chip_for_table(&chip, false)) != 0) {
        return r;
    }
    // One pass over the table rows. A row the fused kernels take is packed
    // straight from the geometry; for any other row its two map rows are
    // computed just before it is packed from them, into the first two rows
    // of the maps, reused for every such row: nothing reads the maps after
    // the table is built, and a window this small stays in the first-level
    // cache. Nearest interpolation computes no fractions: its entries carry 0.
    const vpc_warp::Kernels &k = vpc_warp::active_kernels();
    const map_para &m = *maps.para;
    const uint64_t w = m.width;
    int16_t *const map1_rows[2] = {m.map1, m.map1 + 2 * w};
    uint16_t *const map2_rows[2] = {nearest ? nullptr : m.map2, nearest ? nullptr : m.map2 + w};
    auto map_row = [&](uint32_t y, int slot) {
        if (kind == Warp::affine) {
            affine_map.row(y, map1_rows[slot], map2_rows[slot]);
        } else {
            k.perspective_row(inverse, y, 0, m.width, map1_rows[slot], map2_rows[slot]);
        }
    };
    const uint32_t max_x = lut->src_pic_width + 1;
    const uint32_t max_y = lut->src_pic_height + 1;
    auto fused = [&](uint8_t *out, uint32_t ra, uint32_t rb) {
        if (kind == Warp::perspective) {
            return k.perspective_pack(inverse, ra, rb, nearest, max_x, max_y, 0, m.width, out);
        }
        int32_t xa, ya, xb, yb;
        if (!affine_map.sums(ra, &xa, &ya) || !affine_map.sums(rb, &xb, &yb)) {
            return false;
        }
        k.affine_pack(xa, ya, xb, yb, affine_map.dx, affine_map.dy, nearest, max_x, max_y, 0,
                      m.width, out);
        return true;
    };
    for_table_rows(*lut, chip, [&](uint8_t *out, uint32_t ra, uint32_t rb) {
        if (fused(out, ra, rb)) {
            return;
        }
        map_row(ra, 0);
        const int b = rb != ra ? 1 : 0;
        if (b != 0) {
            map_row(rb, 1);
        }
        k.pack_row(map1_rows[0], map2_rows[0], map1_rows[b], map2_rows[b], max_x, max_y, 0, m.width,
                   out);
    });
    return 0;
}

}  // namespace

void vpc_float_to_q8(float x, float y, uint32_t *int_x, uint32_t *frac_x, uint32_t *int_y,
                     uint32_t *frac_y) noexcept {
    vpc_warp::split_q8(x, int_x, frac_x);
    vpc_warp::split_q8(y, int_y, frac_y);
}

// Each value is masked to its field, so an out-of-range value cannot spill
// into a neighbouring field.
void vpc_fill_hardware_lut(const vpc_lut_fill_info *in, uint8_t **cursor) noexcept {
    const uint32_t xa = in->x_a & 0x3FFFu, ya = in->y_a & 0x3FFFu;
    const uint32_t xb = in->x_b & 0x3FFFu, yb = in->y_b & 0x3FFFu;
    uint32_t w[3];
    w[0] = in->frac_x_a | xa << 8 | static_cast<uint32_t>(in->frac_y_a) << 22 | (ya & 3u) << 30;
    w[1] = ((ya >> 2) & 0xFFFu) | static_cast<uint32_t>(in->frac_x_b) << 12 | (xb & 0xFFFu) << 20;
    w[2] = ((xb >> 12) & 3u) | static_cast<uint32_t>(in->frac_y_b) << 2 | yb << 10 |
           (in->index_a & 7u) << 24 | (in->index_b & 7u) << 27 | (in->valid_a & 1u) << 30 |
           static_cast<uint32_t>(in->valid_b & 1u) << 31;
    std::memcpy(*cursor, w, kEntryBytes);
    *cursor += kEntryBytes;
}

// The table from whole fixed-point maps (the builders above pack row by row
// instead). A point outside the source (a negative map value reads as 32768
// or more) is marked invalid at (1, 1).
uint32_t MapToHardWareLut(const map_para *map, const qo_remap_lut *remap_lut_info) noexcept {
    uint32_t chip = 0;
    const uint32_t r = read_chip_for_table(&chip, false);
    if (r != 0) {
        return r;
    }
    const uint64_t w = map->width;
    const uint32_t max_x = remap_lut_info->src_pic_width + 1;
    const uint32_t max_y = remap_lut_info->src_pic_height + 1;
    const vpc_warp::Kernels &k = vpc_warp::active_kernels();
    for_table_rows(*remap_lut_info, chip, [&](uint8_t *out, uint32_t ra, uint32_t rb) {
        k.pack_row(map->map1 + 2 * ra * w, map->map2 + ra * w, map->map1 + 2 * rb * w,
                   map->map2 + rb * w, max_x, max_y, 0, remap_lut_info->dest_pic_width, out);
    });
    return 0;
}

uint32_t SetAffineLut(const qo_warp_point_info *point, qo_remap_lut *remap_lut_info,
                      uint32_t interpolation) noexcept {
    return set_warp_lut(Warp::affine, point, remap_lut_info, interpolation);
}

uint32_t SetPerspectiveLut(const qo_warp_point_info *point, qo_remap_lut *remap_lut_info,
                           uint32_t interpolation) noexcept {
    return set_warp_lut(Warp::perspective, point, remap_lut_info, interpolation);
}

// The size without the extra row of chip type 3 is stored before the chip
// type is read.
KALO_EXPORT uint32_t qo_mpi_vpc_get_lut_mem_size_(uint32_t width, uint32_t height,
                                                  uint32_t *lut_size) noexcept {
    uint32_t r = vpc_check_resolution_limit(width, height);
    if (r != 0) {
        KALO_LOGE("Error 0x%x: vpc check lut width or height failed\n", r);
        return r;
    }
    if (height % 2 != 0) {
        KALO_LOGE("Error 0x%x: lut height %u not supported, should be even number\n",
                  QO_ERR_VPC_ILLEGAL_PARAM, height);
        return QO_ERR_VPC_ILLEGAL_PARAM;
    }
    if (lut_size == nullptr) {
        KALO_LOGE("Error 0x%x: lut_size ptr is NULL\n", QO_ERR_VPC_NULL_PTR);
        return QO_ERR_VPC_NULL_PTR;
    }
    *lut_size = static_cast<uint32_t>(vpc_lut_mem_size(width, height, 0));
    uint32_t chip = 0;
    if ((r = qo_mpi_sys_get_chip_type(&chip)) != 0) {
        KALO_LOGE("Error 0x%x: get chip type failed\n", r);
        return r;
    }
    *lut_size = static_cast<uint32_t>(vpc_lut_mem_size(width, height, chip));
    return 0;
}

KALO_EXPORT uint32_t qo_mpi_vpc_get_affine_lut_(const qo_warp_point_info *point,
                                                uint32_t interpolation,
                                                qo_remap_lut *remap_lut_info) noexcept {
    return SetAffineLut(point, remap_lut_info, interpolation);
}

KALO_EXPORT uint32_t qo_mpi_vpc_get_perspective_lut_(const qo_warp_point_info *point,
                                                     uint32_t interpolation,
                                                     qo_remap_lut *remap_lut_info) noexcept {
    return SetPerspectiveLut(point, remap_lut_info, interpolation);
}

namespace {

uint32_t check_map_para(const warp_map_para *m, const qo_remap_lut &lut) noexcept {
    if (m == nullptr) {
        return vpc_chn::null_arg("warp_map_para");
    }
    if (m->map1 == 0) {
        return vpc_chn::null_arg("warp_map_para->map1");
    }
    if (m->map2 == 0) {
        return vpc_chn::null_arg("warp_map_para->map2");
    }
    uint32_t r = vpc_check_resolution_limit(m->src_pic_width, m->src_pic_height);
    if (r != 0) {
        KALO_LOGE("vpc check map_para src width or height failed\n");
        return r;
    }
    if ((r = vpc_check_resolution_limit(m->dest_pic_width, m->dest_pic_height)) != 0) {
        KALO_LOGE("vpc check map_para dest width or height failed\n");
        return r;
    }
    const uint64_t need = static_cast<uint64_t>(m->dest_pic_width * m->dest_pic_height) * 4;
    if (m->map_size != need) {
        KALO_LOGE(
            "map_para->map_size[%u] should be equal to dest_pic_width[%u] * "
            "dest_pic_height[%u] * sizeof(qo_float)\n",
            m->map_size, m->dest_pic_width, m->dest_pic_height);
        return QO_ERR_VPC_ILLEGAL_PARAM;
    }
    if (m->reserved != 0) {
        KALO_LOGE("map_param reserved[%llu] should be 0\n",
                  static_cast<unsigned long long>(m->reserved));
        return QO_ERR_VPC_ILLEGAL_PARAM;
    }
    const struct {
        const char *name;
        uint32_t map_value;
        uint32_t lut_value;
    } sizes[] = {
        {"src_pic_width", m->src_pic_width, lut.src_pic_width},
        {"src_pic_height", m->src_pic_height, lut.src_pic_height},
        {"dest_pic_width", m->dest_pic_width, lut.dest_pic_width},
        {"dest_pic_height", m->dest_pic_height, lut.dest_pic_height},
    };
    for (const auto &s : sizes) {
        if (s.map_value != s.lut_value) {
            KALO_LOGE("map_param %s(%u) should be equal to remap_lut %s(%u)", s.name, s.map_value,
                      s.name, s.lut_value);
            return QO_ERR_VPC_ILLEGAL_PARAM;
        }
    }
    return 0;
}

}  // namespace

// A point outside [0, width - 1] x [0, height - 1] of the source (NaN
// included) is marked invalid at (2, 2), keeping the fractions it split into.
KALO_EXPORT uint32_t qo_mpi_vpc_get_remap_lut_(const warp_map_para *warp_map_para,
                                               qo_remap_lut *remap_lut_info) noexcept {
    uint32_t r = vpc_check_lut_para(remap_lut_info, 0, 0);
    if (r != 0) {
        return r;
    }
    if ((r = check_map_para(warp_map_para, *remap_lut_info)) != 0) {
        return r;
    }
    uint32_t chip = 0;
    if ((r = read_chip_for_table(&chip, true)) != 0) {
        return r;
    }
    const auto *xs = reinterpret_cast<const float *>(warp_map_para->map1);
    const auto *ys = reinterpret_cast<const float *>(warp_map_para->map2);
    const uint64_t w = remap_lut_info->dest_pic_width;
    const float max_x = static_cast<float>(remap_lut_info->src_pic_width - 1);
    const float max_y = static_cast<float>(remap_lut_info->src_pic_height - 1);
    const vpc_warp::Kernels &k = vpc_warp::active_kernels();
    for_table_rows(*remap_lut_info, chip, [&](uint8_t *out, uint32_t ra, uint32_t rb) {
        k.float_row(xs + ra * w, ys + ra * w, xs + rb * w, ys + rb * w, max_x, max_y, 0,
                    remap_lut_info->dest_pic_width, out);
    });
    return 0;
}

// ---- exported entry points (chip types 2 and 3) ----

KALO_EXPORT uint32_t QoMpiVpcGetLutMemSize(uint32_t width, uint32_t height,
                                           uint32_t *lut_size) noexcept {
    const uint32_t r = vpc_chip_gate(VpcEntry::GetLutMemSize);
    return r != 0 ? r : qo_mpi_vpc_get_lut_mem_size_(width, height, lut_size);
}

KALO_EXPORT uint32_t QoMpiVpcGetAffineLut(const qo_warp_point_info *point, uint32_t interpolation,
                                          qo_remap_lut *remap_lut_info) noexcept {
    const uint32_t r = vpc_chip_gate(VpcEntry::GetAffineLut);
    return r != 0 ? r : qo_mpi_vpc_get_affine_lut_(point, interpolation, remap_lut_info);
}

KALO_EXPORT uint32_t QoMpiVpcGetPerspectiveLut(const qo_warp_point_info *point,
                                               uint32_t interpolation,
                                               qo_remap_lut *remap_lut_info) noexcept {
    const uint32_t r = vpc_chip_gate(VpcEntry::GetPerspectiveLut);
    return r != 0 ? r : qo_mpi_vpc_get_perspective_lut_(point, interpolation, remap_lut_info);
}

KALO_EXPORT uint32_t QoMpiVpcGetRemapLut(const warp_map_para *warp_map_para,
                                         qo_remap_lut *remap_lut_info) noexcept {
    const uint32_t r = vpc_chip_gate(VpcEntry::GetRemapLut);
    return r != 0 ? r : qo_mpi_vpc_get_remap_lut_(warp_map_para, remap_lut_info);
}
