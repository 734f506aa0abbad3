// Picture and parameter checks of the engine's limits.
#include "vpc_test_util.h"

namespace {

using namespace vpc_test;

using VpcPicChecks = VpcTest;
using VpcParamChecks = VpcTest;

constexpr uint32_t kOk = 0;
constexpr uint32_t kBad = QO_ERR_VPC_ILLEGAL_PARAM;

qo_pic_info pic(uint32_t w, uint32_t h, uint32_t ws, uint32_t hs, uint32_t fmt, uint32_t buf = 0xFFFFFFFFu) {
    return qo_pic_info{0x10000, buf, w, h, ws, hs, fmt};
}

TEST_F(VpcPicChecks, FormatsAndInterpolations) {
    const uint32_t formats[] = {0, 4, 5, 10, 11, 17, 18, 19, 999, 1000, 1001, 1002, 9999, 10000, 0xFFFFFFFFu};
    const std::set<uint32_t> inputs = {0, 4, 5, 10, 11, 17, 1000, 1001};
    const std::set<uint32_t> outputs = {0, 4, 11, 17};
    for (uint32_t chip = 0; chip <= 4; ++chip) {
        for (const uint32_t f : formats) {
            SCOPED_TRACE(testing::Message() << "chip " << chip << " format " << f);
            EXPECT_EQ(vpc_check_input_format(f, chip), inputs.count(f) ? kOk : kBad);
            EXPECT_EQ(vpc_check_output_format(f, chip), outputs.count(f) ? kOk : kBad);
        }
        for (const uint32_t i : {0u, 1u}) {
            EXPECT_EQ(vpc_check_resize_interpolation(i, chip), kOk);
        }
        for (const uint32_t i : {2u, 5u, 6u, 0xFFFFFFFFu}) {
            EXPECT_EQ(vpc_check_resize_interpolation(i, chip), kBad);
        }
    }
    EXPECT_EQ(logged("input format[18] is not supported"), 5u);
    EXPECT_EQ(logged("output format[5] is not supported"), 5u);
    EXPECT_EQ(logged("resize interpolation[6] is not supported"), 5u);
}

TEST_F(VpcPicChecks, WidthHeightParity) {
    struct Row {
        uint32_t w, h, fmt, expect;
        const char *message;
    };
    const Row rows[] = {
        {10, 6, 0, kOk, nullptr},
        {9, 6, 0, kBad, "min width is 10, width is (9)"},
        {10, 5, 0, kBad, "min height is 6, height is (5)"},
        {11, 6, 1, kBad, "when format is yuv420sp, width should be even number. width is 11"},
        {10, 7, 2, kBad, "when format is yuv420sp, height should be even number. height is 7"},
        {10, 7, 3, kOk, nullptr},
        {11, 6, 4, kBad, "when format is 4, width 11 should be even number"},
        {11, 6, 9, kBad, "when format is 9, width 11 should be even number"},
        {11, 7, 1000, kBad, "when format is yuv440sp, height should be even number. height is 7"},
        {11, 6, 55, kBad, "when format is yuv420 planar, width(11) should be even number"},
        {18, 6, 61, kBad, "width(18) should be multiple of 4"},
        {20, 7, 65, kBad, "when format is yuv440 planar, height(7) should be even number"},
        {20, 6, 66, kOk, nullptr},
        {11, 7, 18, kOk, nullptr},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << r.w << "x" << r.h << " format " << r.fmt);
        kalo_platform::slog::clear();
        EXPECT_EQ(vpc_check_pic_width_height(r.w, r.h, r.fmt), r.expect);
        if (r.message != nullptr) {
            EXPECT_EQ(logged(r.message, 3), 1u) << kalo_test::dump_records();
        }
        EXPECT_EQ(kalo_test::count_level(3), r.message != nullptr ? 1u : 0u);
    }
}

TEST_F(VpcPicChecks, Strides) {
    struct Row {
        uint32_t chip;
        qo_pic_info p;
        uint32_t expect;
        const char *message;
    };
    const Row rows[] = {
        {0, pic(16, 16, 16, 16, 1), kBad, "width stride 16 is smaller than min width stride 32"},
        {0, pic(16, 16, 40, 16, 1), kBad, "yuv420 width stride is 40, it should be 16 align"},
        {0, pic(16, 16, 48, 16, 1), kOk, nullptr},
        {2, pic(10, 6, 10, 6, 0), kOk, nullptr},
        {2, pic(10, 6, 10, 5, 0), kBad, "height stride 5 is smaller than min height stride 6"},
        {2, pic(10, 6, 10, 7, 1), kBad, "yuv420 height stride is 7, should be 2 align"},
        {2, pic(10, 6, 16385, 6, 0), kBad, "width stride 16385 is larger than max width stride 16384"},
        {2, pic(10, 6, 10, 16386, 0), kBad, "height stride 16386 is larger than max height stride 16384"},
        {2, pic(20, 6, 16, 6, 0), kBad, "cannot be smaller than width 20 or height 6"},
        {0, pic(1920, 1080, 1920, 1080, 12), kBad, "width stride 1920 is smaller than width 1920 x 3"},
        {0, pic(1920, 1080, 5760, 1080, 12), kOk, nullptr},
        {0, pic(100, 10, 192, 10, 7), kBad, "width stride 192 is smaller than width 100 x 2"},
        {0, pic(100, 10, 208, 10, 7), kOk, nullptr},
        {3, pic(100, 10, 300, 10, 11), kOk, nullptr},
        {3, pic(100, 10, 399, 10, 16), kBad, "width stride 399 is smaller than width 100 x 4"},
        {0, pic(1920, 1080, 1920, 1080, 1), kOk, nullptr},
        {0, pic(20, 10, 40, 10, 18), kOk, nullptr},
        {0, pic(20, 10, 40, 10, 0), kBad, "yuv400 width stride is 40, it should be 16 align"},
        {0, pic(20, 10, 40, 10, 5), kBad, "yuv444 or yuv422 width stride is 40, it should be 16 align"},
        {0, pic(20, 10, 40, 10, 1001), kBad, "yuv440 width stride is 40, should be 16 align"},
        {1, pic(20, 10, 40, 10, 14), kBad, "yuv422pkt/rgb/rgba width stride is 40, it should be 16 align"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << "chip " << r.chip << " format " << r.p.picture_format << " ws "
                                        << r.p.picture_width_stride);
        start_system(r.chip);
        EXPECT_EQ(vpc_check_pic_stride(&r.p), r.expect);
        if (r.message != nullptr) {
            EXPECT_EQ(logged(r.message, 3), 1u) << kalo_test::dump_records();
        }
    }
}

TEST_F(VpcPicChecks, BufferNeed) {
    struct Row {
        qo_pic_info p;
        uint32_t expect;
    };
    const Row rows[] = {
        {pic(1920, 1080, 1920, 1088, 1, 3133440), kOk},
        {pic(1920, 1080, 1920, 1088, 1, 3133439), kBad},
        {pic(100, 100, 128, 100, 0, 12800), kOk},
        {pic(100, 100, 128, 100, 0, 12799), kBad},
        {pic(100, 100, 128, 100, 3, 25600), kOk},
        {pic(100, 100, 128, 100, 3, 25599), kBad},
        {pic(100, 100, 128, 100, 5, 38400), kOk},
        {pic(100, 100, 128, 100, 5, 38399), kBad},
        {pic(100, 100, 128, 100, 18, 0), kOk},
        // 3 x 65536 x 65536 wraps to 0 in 32 bits.
        {pic(100, 100, 65536, 65536, 5, 0xFFFFFFFFu), kBad},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << "format " << r.p.picture_format << " size " << r.p.picture_buf_size);
        kalo_platform::slog::clear();
        EXPECT_EQ(vpc_check_pic_buffer(&r.p), r.expect);
        EXPECT_EQ(kalo_test::count_level(3), r.expect == kOk ? 0u : 2u);
    }
    EXPECT_EQ(logged("buffer size(4294967295) is smaller than need buffer size(12884901888) when format is 5"), 1u);
    kalo_platform::slog::clear();
    const qo_pic_info short_nv12 = pic(1920, 1080, 1920, 1088, 1, 3133439);
    EXPECT_EQ(vpc_check_pic_buffer(&short_nv12), kBad);
    EXPECT_EQ(logged("buffer size(3133439) is smaller than need buffer size(3133440) when format is 1"), 1u);
    EXPECT_EQ(logged("check buffer size failed"), 1u);
    qo_pic_info null_address = short_nv12;
    null_address.picture_address = 0;
    EXPECT_EQ(vpc_check_pic_buffer(&null_address), QO_ERR_VPC_NULL_PTR);
    EXPECT_EQ(logged("buffer address is null"), 1u);
}

TEST_F(VpcPicChecks, SizeLimits) {
    EXPECT_EQ(vpc_check_input_max_size(8192, 8192, 1), kOk);
    EXPECT_EQ(vpc_check_input_max_size(8193, 8192, 1), kBad);
    EXPECT_EQ(logged("for func_type 1, support max input width is 8192. Input width is 8193"), 1u);
    EXPECT_EQ(vpc_check_input_max_size(8192, 8193, 12), kBad);
    EXPECT_EQ(vpc_check_input_max_size(4097, 10, 4), kBad);
    EXPECT_EQ(vpc_check_input_max_size(4096, 4096, 18), kOk);
    EXPECT_EQ(vpc_check_input_max_size(10, 10, 19), kBad);
    EXPECT_EQ(vpc_check_input_max_size(10, 10, 0xFFFFFFFFu), kBad);
    EXPECT_EQ(vpc_check_output_max_size(4096, 4096), kOk);
    EXPECT_EQ(vpc_check_output_max_size(4097, 10), kBad);
    EXPECT_EQ(logged("support max output width is 4096. Output width is 4097"), 1u);
    EXPECT_EQ(vpc_check_output_max_size(10, 4097), kBad);
}

TEST_F(VpcPicChecks, UnreadChipType) {
    start_system(kChipUnset);
    const qo_pic_info p = pic(100, 100, 128, 100, 1);
    const vpc_resize_entry resize{100, 100, 0};
    const vpc_paste_offset paste{0, 0};
    const vpc_border_entry border{};
    qo_remap_lut lut{};
    EXPECT_EQ(vpc_check_pic_stride(&p), QO_ERR_SYS_SYS_NOT_READY);
    EXPECT_EQ(vpc_check_resize_info(100, 100, 1, &resize, 0), QO_ERR_SYS_SYS_NOT_READY);
    EXPECT_EQ(vpc_check_paste_border_info(100, 100, 1, &p, 100, 100, &paste, &border, 0), QO_ERR_SYS_SYS_NOT_READY);
    EXPECT_EQ(vpc_check_lut_para(&lut, 0, 1), QO_ERR_SYS_SYS_NOT_READY);
    EXPECT_EQ(logged("get chip type failed, ret = "), 4u);
}

// ---- parameter checks ----------------------------------------------------------

TEST_F(VpcParamChecks, ResizeInfo) {
    struct Row {
        uint32_t out_fmt;
        vpc_resize_entry r;
        uint32_t skip;
        uint32_t expect;
        const char *message;
    };
    const Row rows[] = {
        {1, {101, 100, 0}, 0, kBad, "when output format is 1, resize width 101 should be even number"},
        {2, {100, 101, 0}, 0, kBad, "when output format is 2, resize height 101 should be even number"},
        {3, {101, 100, 0}, 0, kBad, "when output format is 3,                resize width(101) should be even"},
        {0, {9, 100, 0}, 0, kBad, "resize width should be in [10, 4096],resize width is 9"},
        {0, {4097, 100, 0}, 1, kBad, "resize width should be in [10, 4096],resize width is 4097"},
        {0, {100, 5, 0}, 0, kBad, "resize height should be in [6, 4096],resize height is 5"},
        {0, {201, 100, 0}, 0, kBad, "resize width(201) is greater than output width(200)"},
        {0, {200, 201, 0}, 0, kBad, "resize height(201) is greater than output height(200)"},
        {0, {201, 201, 0}, 1, kOk, nullptr},
        {3, {100, 101, 1}, 0, kOk, nullptr},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.message != nullptr ? r.message : "pass");
        kalo_platform::slog::clear();
        EXPECT_EQ(vpc_check_resize_info(200, 200, r.out_fmt, &r.r, r.skip), r.expect);
        if (r.message != nullptr) {
            EXPECT_EQ(logged(r.message, 3), 1u) << kalo_test::dump_records();
        }
    }
    kalo_platform::slog::clear();
    const vpc_resize_entry bad_interp{100, 100, 2};
    EXPECT_EQ(vpc_check_resize_info(200, 200, 0, &bad_interp, 0), kBad);
    EXPECT_EQ(kalo_test::count_level(3), 2u);
    EXPECT_EQ(logged("check resize interpolation failed"), 1u);
}

TEST_F(VpcParamChecks, PasteAndBorder) {
    const qo_pic_info src = pic(100, 100, 112, 100, 1);
    const qo_pic_info src18 = pic(100, 100, 112, 100, 18);
    struct Row {
        uint32_t chip, out_fmt;
        vpc_paste_offset paste;
        uint32_t rw;
        vpc_border_entry border;
        uint32_t border_enable;
        const qo_pic_info *source;
        uint32_t expect;
        const char *message;
    };
    const Row rows[] = {
        {0, 1, {8, 0}, 100, {}, 0, &src, kBad, "when output format is 1, paste width offset 8 should be 16 align"},
        {0, 1, {8, 0}, 100, {}, 1, &src, kOk, nullptr},
        {2, 0, {201, 0}, 10, {}, 0, &src, kBad, "dest_left_offset 201 can't be greater than out width(200)"},
        {2, 0, {101, 0}, 100, {}, 0, &src, kBad,
         "dest_left_offset(101) + resize_width(100) can't be greater than out width(200)"},
        {2, 0, {0, 201}, 10, {}, 0, &src, kBad, "dest_top_offset 201 can't be greater than out height(200)"},
        {2, 0, {0, 0xFFFFFFF0u}, 10, {}, 0, &src, kBad, "dest_top_offset 4294967280 can't be greater"},
        {2, 1, {0, 150}, 10, {2, 1, 0}, 1, &src, kBad,
         "dest_top_offset(150) + resize_height(100) can't be greater than out height(200)"},
        {2, 1, {0, 0}, 100, {2, 1, 0}, 1, &src, kBad,
         "border type is 2, CropResizeMakeBorder only support QO_BORDER_CONSTANT(0) and QO_BORDER_REPLICATE(1)"},
        {2, 1, {0, 0}, 100, {2, 0, 0}, 1, &src, kBad, "border type is 3, CropResizeMakeBorder"},
        {2, 1, {0, 0}, 100, {1, 0, 0}, 1, &src18, kBad,
         "CropResizeMakeBorder not support format 18. It should be [0, 17], [1000, 1001]"},
        {2, 1, {3, 0}, 100, {}, 0, &src, kBad, "when output format is yuv420sp,dest_left_offset 3 should be even"},
        {2, 1, {3, 0}, 100, {1, 0, 0}, 1, &src, kOk, nullptr},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.message != nullptr ? r.message : "pass");
        start_system(r.chip);
        EXPECT_EQ(vpc_check_paste_border_info(200, 200, r.out_fmt, r.source, r.rw, 100, &r.paste, &r.border,
                                              r.border_enable),
                  r.expect);
        if (r.message != nullptr) {
            EXPECT_EQ(logged(r.message, 3), 1u) << kalo_test::dump_records();
        }
    }
    EXPECT_EQ(check_paste_resolution(1, 2, 3), kBad);
    EXPECT_EQ(logged("when output format is yuv420sp, dest_top_offset 3 should be even number"), 1u);
    EXPECT_EQ(check_paste_resolution(3, 3, 0), kBad);
    EXPECT_EQ(logged("when output format is yuv422sp or yuv422packed,dest_left_offset(3) should be even"), 1u);
    EXPECT_EQ(check_paste_resolution(3, 2, 3), kOk);
    EXPECT_EQ(check_paste_resolution(12, 3, 3), kOk);
}

TEST_F(VpcParamChecks, PyramidSourceAndCsc) {
    const qo_pic_info ok = pic(80, 48, 80, 48, 0);
    EXPECT_EQ(vpc_check_pyramid_src_resolution(&ok, 3), kOk);
    EXPECT_EQ(vpc_check_pyramid_src_resolution(&ok, 0), kBad);
    EXPECT_EQ(logged("pyramid level num[0] should be in [1, 4]"), 1u);
    EXPECT_EQ(vpc_check_pyramid_src_resolution(&ok, 5), kBad);
    const qo_pic_info narrow = pic(79, 48, 80, 48, 0);
    EXPECT_EQ(vpc_check_pyramid_src_resolution(&narrow, 3), kBad);
    EXPECT_EQ(logged("level 3 pyramid input width 79 cannot be smaller than 80"), 1u);
    const qo_pic_info wide = pic(2049, 100, 2064, 100, 0);
    EXPECT_EQ(vpc_check_pyramid_src_resolution(&wide, 1), kBad);
    EXPECT_EQ(logged("pyramid input width 2049 cannot exceed 2048"), 1u);

    const uint32_t zero[4] = {};
    const uint32_t attr2[4] = {0, 0, 1, 0};
    EXPECT_EQ(vpc_check_csc_para(6, 256, zero), kBad);
    EXPECT_EQ(logged("qo_csc_conf.alpha 256 should be between [0, 255]"), 1u);
    EXPECT_EQ(vpc_check_csc_para(6, 255, attr2), kBad);
    EXPECT_EQ(logged("qo_csc_conf.attr[2] 1 should be 0"), 1u);
    EXPECT_EQ(vpc_check_csc_para(6, 255, zero), kOk);
    EXPECT_EQ(vpc_check_csc_para(4, 0xFFFFFFFFu, attr2), kOk);
    EXPECT_EQ(vpc_check_csc_para(5, 1000, attr2), kOk);
}

qo_vpc_crop_resize_resize_paste_info rrp_entry(uint32_t cw, uint32_t ch, uint32_t w1, uint32_t h1, uint32_t w2,
                                               uint32_t h2) {
    qo_vpc_crop_resize_resize_paste_info e{};
    e.crop_region = {0, 0, cw, ch};
    e.resize_info = {w1, h1, 0};
    e.resize2_info = {w2, h2, 0};
    return e;
}

TEST_F(VpcParamChecks, PreCheckOfTwoStageEntries) {
    EXPECT_EQ(vpc_check_pre_crop_resize_resize_para(nullptr, 0, 0), kOk);
    struct Row {
        qo_vpc_crop_resize_resize_paste_info e;
        uint32_t chip, expect;
        const char *message;
    };
    auto reserved = rrp_entry(100, 100, 50, 50, 100, 100);
    reserved.reserved[0] = 1;
    auto interp = rrp_entry(100, 100, 50, 50, 100, 100);
    interp.resize2_info.interpolation = 1;
    const Row rows[] = {
        {reserved, 0, kBad, "crop_resize_resize_paste_info[1] reserved[0] = (1) reserved[1] = (0) both should be 0."},
        {rrp_entry(100, 100, 9, 50, 100, 100), 0, kBad, "resize width1 should be in [10, 4096],resize width1 is (9)."},
        {rrp_entry(100, 100, 65546, 50, 100, 100), 0, kBad, "resize width1 is (65546)."},
        {rrp_entry(100, 100, 50, 50, 100, 5), 0, kBad, "resize height2 should be in [6, 4096],resize height2 is (5)."},
        {rrp_entry(100, 100, 50, 50, 90, 100), 0, kOk, nullptr},
        {rrp_entry(100, 100, 50, 50, 90, 100), 2, kBad,
         "crop_resize_resize_paste_info[1] resize width2 (90) is not equal to crop_width (100)."},
        {interp, 2, kBad, "interpolation1(0) is not equal to interpolation2(1)."},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.message != nullptr ? r.message : "pass");
        kalo_platform::slog::clear();
        const qo_vpc_crop_resize_resize_paste_info entries[2] = {rrp_entry(100, 100, 50, 50, 100, 100), r.e};
        EXPECT_EQ(vpc_check_pre_crop_resize_resize_para(entries, 2, r.chip), r.expect);
        if (r.message != nullptr) {
            EXPECT_EQ(logged(r.message, 3), 1u) << kalo_test::dump_records();
        }
    }
    EXPECT_EQ(logged("crop_resize_resize_paste_info[1] check resize interpolation failed."), 1u);
    EXPECT_EQ(kalo_test::count_level(3), 2u);
}

TEST_F(VpcParamChecks, TwoStageRatios) {
    struct Row {
        uint32_t chip;
        qo_vpc_crop_region crop;
        vpc_resize_entry r1, r2;
        uint32_t expect;
        const char *message;
    };
    const Row rows[] = {
        {0, {0, 0, 3200, 100}, {100, 100, 0}, {100, 100, 0}, kOk, nullptr},
        {0, {0, 0, 3201, 100}, {100, 100, 0}, {100, 100, 0}, kBad,
         "crop_width is (3201), the least resize ratio is (1/32), resize width1(100) after resize method1 is too "
         "small"},
        {0, {0, 0, 100, 100}, {3201, 100, 0}, {3201, 100, 0}, kBad,
         "crop_width is (100), the most resize ratio is (32), resize width1(3201) after resize method1 is too big"},
        {0, {0, 0, 100, 100}, {100, 100, 0}, {3300, 100, 0}, kBad,
         "resize width1 is (100), the most resize ratio is (32), resize width2(3300) after resize method2 is too "
         "big"},
        {0, {0, 0, 100, 100}, {100, 100, 0}, {100, 100, 1}, kBad, "interpolation1(0) is not equal"},
        {2, {0, 0, 3200, 100}, {100, 100, 0}, {3200, 100, 0}, kOk, nullptr},
        {2, {0, 0, 3200, 100}, {100, 100, 0}, {100, 100, 0}, kBad,
         "resize width2(100) is not equal to crop_width(3200)"},
        {2, {0, 0, 100, 100}, {100, 101, 0}, {100, 100, 0}, kBad, "resize height1(101) is greater than crop height(100)"},
        {3, {0, 0, 3201, 100}, {100, 100, 0}, {3201, 100, 0}, kBad,
         "crop_width is (3201), the most resize ratio is (32), resize width1(100) after resize method1 is too small"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.message != nullptr ? r.message : "pass");
        kalo_platform::slog::clear();
        EXPECT_EQ(vpc_check_crop_resize_resize_para(&r.crop, &r.r1, &r.r2, r.chip), r.expect);
        if (r.message != nullptr) {
            EXPECT_EQ(logged(r.message, 3), 1u) << kalo_test::dump_records();
        }
    }
}

TEST_F(VpcParamChecks, RemapLut) {
    struct Row {
        uint32_t chip, dw, dh, size;
        uint32_t expect;
    };
    const Row rows[] = {
        {0, 1920, 1080, 12441600, kOk},     {0, 1920, 1080, 12441599, kBad}, {1, 1920, 1080, 12441600, kOk},
        {2, 1920, 1080, 12441600, kOk},     {3, 1920, 1080, 12441600, kOk},  {3, 1920, 1080, 12441599, kBad},
        {2, 1920, 1082, 12464640, kOk},     {3, 1920, 1082, 12464640, kBad}, {3, 1920, 1082, 12487680, kOk},
    };
    alignas(128) static uint8_t table[128];
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << "chip " << r.chip << " " << r.dw << "x" << r.dh << " size " << r.size);
        start_system(r.chip);
        qo_remap_lut lut{100, 100, r.dw, r.dh, reinterpret_cast<uint64_t>(table), r.size, {}, 0};
        EXPECT_EQ(vpc_check_lut_para(&lut, 0, 1), r.expect);
    }
    start_system(2);
    qo_remap_lut lut{100, 100, 1920, 1080, reinterpret_cast<uint64_t>(table), 12441600, {}, 0};
    EXPECT_EQ(vpc_check_lut_para(nullptr, 0, 1), QO_ERR_VPC_NULL_PTR);
    EXPECT_EQ(vpc_check_lut_para(&lut, 2, 1), kBad);
    qo_remap_lut odd = lut;
    odd.dest_pic_height = 1081;
    EXPECT_EQ(vpc_check_lut_para(&odd, 0, 1), kBad);
    EXPECT_EQ(logged("dst pic height 1081 not supported, should be even number"), 1u);
    qo_remap_lut small_src = lut;
    small_src.src_pic_width = 9;
    EXPECT_EQ(vpc_check_lut_para(&small_src, 0, 1), kBad);
    EXPECT_EQ(logged("check qo_remap_lut src pic param failed"), 1u);
    qo_remap_lut reserved = lut;
    reserved.reserved = 5;
    EXPECT_EQ(vpc_check_lut_para(&reserved, 0, 1), kBad);
    EXPECT_EQ(logged("check remap_lut_info->reserved = 5 failed"), 1u);
    qo_remap_lut no_table = lut;
    no_table.lut = 0;
    EXPECT_EQ(vpc_check_lut_para(&no_table, 0, 1), QO_ERR_VPC_NULL_PTR);
    qo_remap_lut unaligned = lut;
    unaligned.lut += 64;
    EXPECT_EQ(vpc_check_lut_para(&unaligned, 0, 1), kBad);
    EXPECT_EQ(logged("remap_lut_info.lut address should be algin up 128bit"), 1u);
    EXPECT_EQ(vpc_check_lut_para(&unaligned, 0, 0), kOk);
    EXPECT_EQ(vpc_check_resolution_limit(10, 6), kOk);
    EXPECT_EQ(vpc_check_resolution_limit(4097, 6), kBad);
}

TEST_F(VpcParamChecks, WarpFormatsAndTransform) {
    EXPECT_EQ(vpc_check_warp_remap_pic_format(3, 1, 2), kBad);
    EXPECT_EQ(logged("input pic format 3 should be [1, 2]"), 1u);
    for (const uint32_t out : {1u, 2u, 7u, 10u, 11u, 12u, 13u}) {
        EXPECT_EQ(vpc_check_warp_remap_pic_format(1, out, 3), kOk) << out;
    }
    EXPECT_EQ(vpc_check_warp_remap_pic_format(2, 16, 2), kOk);
    EXPECT_EQ(vpc_check_warp_remap_pic_format(2, 16, 3), kBad);
    EXPECT_EQ(logged("output pic format[16] should be [1, 2], [7, 13]\n"), 1u);
    EXPECT_EQ(vpc_check_warp_remap_pic_format(2, 14, 2), kBad);
    EXPECT_EQ(logged("output pic format[14] should be [1, 2], [7, 13] or 16"), 1u);
    EXPECT_EQ(vpc_check_warp_transform_config(0, 0), kOk);
    EXPECT_EQ(vpc_check_warp_transform_config(1, 0), kBad);
    EXPECT_EQ(logged("check interpolation = 1 failed, its value should be 0"), 1u);
    EXPECT_EQ(vpc_check_warp_transform_config(0, 1), kBad);
    EXPECT_EQ(logged("check border_type = 1 failed, its value should be 0"), 1u);
}

}  // namespace
