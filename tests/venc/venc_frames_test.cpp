// Frame submission: the 464-byte record of each path as the driver receives
// it, the remembered geometry, the zero-copy split and the output-buffer
// checks of the JPEG calls.
#include <sys/time.h>
#include <unistd.h>

#include "venc_test_util.h"

namespace {

using namespace venc_test;

class VencFrames : public VencTest {
  protected:
    // A frame whose every byte is patterned, with the fields the library reads.
    static qo_video_frame_info frame(uint32_t w, uint32_t h, uint32_t format, uint32_t stride) {
        qo_video_frame_info f;
        auto *b = reinterpret_cast<uint8_t *>(&f);
        for (std::size_t i = 0; i < sizeof(f); ++i) {
            b[i] = static_cast<uint8_t>(0x30 + i * 7);
        }
        f.width = w;
        f.height = h;
        f.pixel_format = format;
        f.plane_stride[0] = stride;
        return f;
    }

    static uint64_t now_us() {
        timeval tv{};
        gettimeofday(&tv, nullptr);
        return static_cast<uint64_t>(tv.tv_sec) * 1000000u + static_cast<uint64_t>(tv.tv_usec);
    }

    // Zero-copy JPEG channel on user channel chn (device 0).
    static void jpeg_channel(uint32_t chn) {
        zero_copy_on(chn);
        ASSERT_EQ(create(chn, QO_PT_JPEG), 0u);
        sim::clear_log();
    }

    static std::vector<uint32_t> words(const std::vector<uint8_t> &rec, std::size_t from,
                                       std::size_t n) {
        std::vector<uint32_t> out;
        for (std::size_t i = 0; i < n; ++i) {
            out.push_back(u32(rec, from + 4 * i));
        }
        return out;
    }
};

TEST_F(VencFrames, PlainRecordAndGeometry) {
    ASSERT_EQ(create(3), 0u);
    sim::clear_log();
    const qo_video_frame_info f = frame(1920, 1080, QO_PIXEL_FORMAT_YUV420SP, 2048);
    const uint64_t t0 = now_us();
    ASSERT_EQ(QoMpiVencSendFrame(3, &f, 40), 0u);
    const uint64_t t1 = now_us();
    const auto sent = requests(req::kSendFrame);
    ASSERT_EQ(sent.size(), 1u);
    const auto &rec = sent[0].before;
    EXPECT_EQ(u32(rec, 0x000), 40u);
    EXPECT_TRUE(std::equal(rec.begin() + 0x008, rec.begin() + 0x168,
                           reinterpret_cast<const uint8_t *>(&f)));
    EXPECT_EQ(words(rec, 0x168, 7), (std::vector<uint32_t>{0, 0, 51, 0, 51, 1, 0}));
    EXPECT_EQ(u64(rec, 0x188), 0u);
    EXPECT_EQ(u32(rec, 0x190), 51u);
    EXPECT_EQ(u32(rec, 0x194), 0u);
    EXPECT_EQ(u64(rec, 0x198), 0u);
    EXPECT_EQ(u32(rec, 0x1a0), 0u);
    EXPECT_EQ(u64(rec, 0x1a8), 0u);
    EXPECT_EQ(u32(rec, 0x1b0), static_cast<uint32_t>(getpid()));
    EXPECT_EQ(u32(rec, 0x1b8), 0u);
    EXPECT_EQ(u64(rec, 0x1c0), 0u);
    EXPECT_GE(u64(rec, 0x1c8), t0);
    EXPECT_LE(u64(rec, 0x1c8), t1);
    const venc_chn_ctx &c = g_mpi_venc_chn[3];
    EXPECT_EQ(c.frame_width, 1920u);
    EXPECT_EQ(c.frame_height, 1080u);
    EXPECT_EQ(c.frame_stride, 2048u);
    EXPECT_EQ(c.frame_pixel_format, uint32_t{QO_PIXEL_FORMAT_YUV420SP});
    EXPECT_TRUE(has_record("input vaddr:"));

    // Remembered even when the driver refuses the frame.
    const qo_video_frame_info g = frame(64, 32, QO_PIXEL_FORMAT_YVU420SP, 64);
    script(req::kSendFrame, code(QO_ERR_VENC_UNEXIST));
    EXPECT_EQ(QoMpiVencSendFrame(3, &g, -1), QO_ERR_VENC_UNEXIST);
    EXPECT_EQ(logged_by("venc chnl:3 has not been created\n"), "qo_mpi_venc_send_frame_");
    EXPECT_EQ(c.frame_width, 64u);
    EXPECT_EQ(c.frame_pixel_format, uint32_t{QO_PIXEL_FORMAT_YVU420SP});
}

TEST_F(VencFrames, TimeLimitAndCreatedChecks) {
    const qo_video_frame_info f = frame(16, 16, 1, 16);
    qo_venc_user_frame_info u{};
    u.frame = f;
    // -2 is refused before the created check, which then refuses the rest.
    EXPECT_EQ(QoMpiVencSendFrame(4, &f, -2), QO_ERR_VENC_ILLEGAL_PARAM);
    EXPECT_TRUE(has_record("user chn id 4 milli_sec -2 should larger than -1\n"));
    EXPECT_EQ(QoMpiVencSendFrameEx(4, &u, -2), QO_ERR_VENC_ILLEGAL_PARAM);
    EXPECT_EQ(QoMpiVencSendFrame(4, &f, -1), QO_ERR_VENC_UNEXIST);
    EXPECT_EQ(QoMpiVencSendFrameEx(4, &u, 0), QO_ERR_VENC_UNEXIST);
    EXPECT_EQ(QoMpiVencSendFrame(4, nullptr, 0), QO_ERR_VENC_NULL_PTR);
    EXPECT_EQ(QoMpiVencSendFrameEx(4, nullptr, 0), QO_ERR_VENC_NULL_PTR);
    EXPECT_TRUE(venc_log().empty());
    EXPECT_EQ(g_mpi_venc_chn[4].frame_width, 0u);
    ASSERT_EQ(create(4), 0u);
    EXPECT_EQ(QoMpiVencSendFrame(4, &f, -1), 0u);
    EXPECT_EQ(QoMpiVencSendFrame(4, &f, 0), 0u);
    EXPECT_EQ(QoMpiVencSendFrameEx(4, &u, -1), 0u);
    EXPECT_EQ(count(req::kSendFrame), 2u);
    EXPECT_EQ(count(req::kSendFrameEx), 1u);
    c_sec::fail_nth(c_sec::Fn::memcpy_s, 1, -1);
    EXPECT_EQ(QoMpiVencSendFrame(4, &f, 0), QO_ERR_VENC_INTERNAL);
    EXPECT_TRUE(has_record("Error 0xa0088015: memcpy_s failed!\n"));
    EXPECT_EQ(count(req::kSendFrame), 2u);
}

TEST_F(VencFrames, UserBlockIsCopiedAndGeometryKept) {
    ASSERT_EQ(create(5), 0u);
    const qo_video_frame_info plain = frame(320, 240, 1, 320);
    ASSERT_EQ(QoMpiVencSendFrame(5, &plain, 0), 0u);
    sim::clear_log();
    qo_venc_user_frame_info u{};
    u.frame = frame(1280, 720, 2, 1280);
    u.user_word0 = 0x11111111;
    u.user_word1 = 0x22222222;
    u.user_value0 = 0x3333333344444444ull;
    u.user_value1 = 0x5555555566666666ull;
    u.user_word2 = 0x77777777;
    std::memset(u.rsv_16c, 0xAB, sizeof(u.rsv_16c));
    std::memset(u.rsv_184, 0xAB, sizeof(u.rsv_184));
    ASSERT_EQ(QoMpiVencSendFrameEx(5, &u, 7), 0u);
    const auto sent = requests(req::kSendFrameEx);
    ASSERT_EQ(sent.size(), 1u);
    const auto &rec = sent[0].before;
    EXPECT_EQ(u32(rec, 0x000), 7u);
    EXPECT_TRUE(std::equal(rec.begin() + 0x008, rec.begin() + 0x168,
                           reinterpret_cast<const uint8_t *>(&u.frame)));
    EXPECT_EQ(words(rec, 0x168, 7),
              (std::vector<uint32_t>{0, 0, 51, 0, 51, 0x77777777, 0x11111111}));
    EXPECT_EQ(u64(rec, 0x188), 0x3333333344444444ull);
    EXPECT_EQ(u32(rec, 0x190), 0x22222222u);
    EXPECT_EQ(u32(rec, 0x194), 0u);
    EXPECT_EQ(u64(rec, 0x198), 0x5555555566666666ull);
    EXPECT_EQ(u32(rec, 0x1b0), static_cast<uint32_t>(getpid()));
    EXPECT_EQ(g_mpi_venc_chn[5].frame_width, 320u);
    EXPECT_EQ(g_mpi_venc_chn[5].frame_height, 240u);

    for (int which = 0; which < 2; ++which) {
        qo_venc_user_frame_info bad = u;
        (which == 0 ? bad.skip_weight : bad.user_roi_map) = 1;
        EXPECT_EQ(QoMpiVencSendFrameEx(5, &bad, 0), QO_ERR_VENC_NOT_SUPPORT) << which;
    }
    EXPECT_TRUE(
        has_record("Error 0xa0088008: device:0 chan 5. Params skip_weight / user_roi_map "
                   "is not support"));
    EXPECT_EQ(count(req::kSendFrameEx), 1u);
}

TEST_F(VencFrames, ZeroCopyChannelsTakeOnlyTheJpegCalls) {
    jpeg_channel(6);
    ASSERT_EQ(create(7), 0u);
    sim::clear_log();
    const qo_video_frame_info f = frame(16, 16, 1, 16);
    qo_venc_user_frame_info u{};
    u.frame = f;
    const std::string refused =
        "device:0 chan 6 is zero copy chn.The interface is replaced by "
        "qo_mpi_venc_send_jpege_frame";
    EXPECT_EQ(QoMpiVencSendFrame(6, &f, 0), QO_ERR_VENC_NOT_SUPPORT);
    EXPECT_EQ(logged_by(refused), "qo_mpi_venc_send_frame_");
    slog::clear();
    EXPECT_EQ(QoMpiVencSendFrameEx(6, &u, 0), QO_ERR_VENC_NOT_SUPPORT);
    EXPECT_EQ(logged_by(refused), "qo_mpi_venc_send_frame_ex_");
    std::vector<uint8_t> out(384);
    qo_img_stream s{};
    s.addr = addr(out.data());
    s.len = 384;
    EXPECT_EQ(QoMpiVencSendJpegeFrameV2(7, &f, &s, 0), QO_ERR_VENC_NOT_SUPPORT);
    EXPECT_TRUE(has_record("device:0 chan 7 is not zero copy chn.The interface is not support\n"));
    EXPECT_TRUE(venc_log().empty());
    EXPECT_EQ(QoMpiVencSendJpegeFrameV2(6, &f, &s, 0), 0u);
    EXPECT_EQ(count(req::kSendFrame), 1u);
}

TEST_F(VencFrames, JpegOutputBufferSize) {
    jpeg_channel(2);
    struct Row {
        uint32_t w;
        uint32_t h;
        uint32_t format;
        uint32_t need;
    };
    const Row rows[] = {
        {1920, 1080, QO_PIXEL_FORMAT_YUV420SP, 3133440},
        {1920, 1080, QO_PIXEL_FORMAT_YVU420SP, 3133440},
        {1920, 1080, QO_PIXEL_FORMAT_YUV400, 4177920},
        {1, 1, QO_PIXEL_FORMAT_YUV420SP, 384},
        {17, 1, 12, 32 * 16 * 2},
    };
    static uint8_t out[8];  // the driver is told the size; the model writes nothing
    for (const Row &r : rows) {
        const qo_video_frame_info f = frame(r.w, r.h, r.format, r.w);
        qo_img_stream s{};
        s.addr = addr(out);
        for (uint32_t len : {r.need - 1, 0u}) {
            s.len = len;
            slog::clear();
            EXPECT_EQ(QoMpiVencSendJpegeFrameV2(2, &f, &s, 0), QO_ERR_VENC_ILLEGAL_PARAM)
                << r.w << "x" << r.h << " len " << len;
            EXPECT_TRUE(has_record("outBufSize:" + std::to_string(len) + " too small! At least " +
                                   std::to_string(r.need) + ".\n"));
        }
        EXPECT_EQ(count(req::kSendFrame), 0u);
        s.len = r.need;
        EXPECT_EQ(QoMpiVencSendJpegeFrameV2(2, &f, &s, 0), 0u) << r.w << "x" << r.h;
        sim::clear_log();
    }
}

TEST_F(VencFrames, HugeFrameNeedDoesNotWrap) {
    jpeg_channel(2);
    struct Row {
        uint32_t w;
        uint32_t h;
        uint32_t format;
        const char *need;
    };
    // 65536 x 65536 needs 8 GiB, which 32 bits would make 0; the largest
    // sizes round up to 2^32 x 2^32, whose need 64 bits cannot hold either.
    const Row rows[] = {
        {65536, 65536, QO_PIXEL_FORMAT_YUV400, "8589934592"},
        {65536, 65536, QO_PIXEL_FORMAT_YUV420SP, "6442450944"},
        {0xFFFFFFFFu, 0xFFFFFFFFu, QO_PIXEL_FORMAT_YUV420SP, "18446744073709551615"},
        {0xFFFFFFFFu, 0xFFFFFFF0u, QO_PIXEL_FORMAT_YUV400, "18446744073709551615"},
    };
    for (const Row &r : rows) {
        const qo_video_frame_info f = frame(r.w, r.h, r.format, r.w);
        static uint8_t out[8];
        qo_img_stream s{};
        s.addr = addr(out);
        s.len = 0xFFFFFFFFu;
        slog::clear();
        EXPECT_EQ(QoMpiVencSendJpegeFrameV2(2, &f, &s, 0), QO_ERR_VENC_ILLEGAL_PARAM) << r.need;
        EXPECT_TRUE(has_record("too small! At least " + std::string(r.need) + ".\n"))
            << kalo_test::dump_records();
    }
    EXPECT_TRUE(venc_log().empty());
}

TEST_F(VencFrames, JpegOutputBufferMayNotWrap) {
    jpeg_channel(2);
    const qo_video_frame_info f = frame(16, 16, 1, 16);
    qo_img_stream s{};
    s.len = 384;
    s.addr = 0ull - 384;  // ends exactly at 2^64
    EXPECT_EQ(QoMpiVencSendJpegeFrameV2(2, &f, &s, 0), QO_ERR_VENC_ILLEGAL_PARAM);
    EXPECT_TRUE(has_record("img stream outBufSize too big!, size 384.\n"));
    EXPECT_TRUE(venc_log().empty());
    s.addr = 0ull - 385;
    EXPECT_EQ(QoMpiVencSendJpegeFrameV2(2, &f, &s, 0), 0u);
    EXPECT_EQ(u64(requests(req::kSendFrame).at(0).before, 0x1c0), 0ull - 385);
}

TEST_F(VencFrames, JpegRecordOfBothCalls) {
    jpeg_channel(9);
    std::vector<uint8_t> out(4096);
    qo_venc_jpege_frame_info j;
    std::memset(&j, 0xC3, sizeof(j));
    const qo_video_frame_info f = frame(32, 32, 1, 32);
    std::memcpy(j.frame, &f, sizeof(j.frame));
    j.out_buf_addr = addr(out.data());
    j.out_buf_size = 2000;
    ASSERT_EQ(QoMpiVencSendJpegeFrame(9, &j, 25), 0u);
    qo_img_stream s{};
    s.addr = addr(out.data()) + 8;
    s.len = 1536;
    ASSERT_EQ(QoMpiVencSendJpegeFrameV2(9, &f, &s, -1), 0u);
    const auto sent = requests(req::kSendFrame);
    ASSERT_EQ(sent.size(), 2u);
    const uint64_t addrs[] = {j.out_buf_addr, s.addr};
    const uint32_t sizes[] = {2000, 1536};
    const int32_t limits[] = {25, -1};
    for (std::size_t i = 0; i < 2; ++i) {
        const auto &rec = sent[i].before;
        EXPECT_EQ(static_cast<int32_t>(u32(rec, 0)), limits[i]);
        EXPECT_TRUE(std::equal(rec.begin() + 0x008, rec.begin() + 0x160,
                               reinterpret_cast<const uint8_t *>(&f)))
            << i;
        EXPECT_EQ(u32(rec, 0x160), 0u) << i;
        EXPECT_EQ(u32(rec, 0x164), 45u) << i;
        EXPECT_EQ(words(rec, 0x168, 7), (std::vector<uint32_t>{0, 0, 51, 0, 51, 1, 0})) << i;
        EXPECT_EQ(u32(rec, 0x190), 51u) << i;
        EXPECT_EQ(u32(rec, 0x1b0), static_cast<uint32_t>(getpid())) << i;
        EXPECT_EQ(u32(rec, 0x1b8), sizes[i]) << i;
        EXPECT_EQ(u64(rec, 0x1c0), addrs[i]) << i;
        EXPECT_NE(u64(rec, 0x1c8), 0u) << i;
    }
    // No geometry from the JPEG path.
    EXPECT_EQ(g_mpi_venc_chn[9].frame_width, 0u);
}

TEST_F(VencFrames, JpegArgumentChecksComeFirst) {
    const qo_video_frame_info f = frame(16, 16, 1, 16);
    qo_img_stream s{};
    s.addr = 0x1000;
    s.len = 384;
    struct Row {
        const char *name;
        uint32_t (*call)(const qo_video_frame_info *, qo_img_stream *, uint32_t);
        uint32_t expected;
        const char *record;
    };
    const Row rows[] = {
        {"null stream",
         [](const qo_video_frame_info *fr, qo_img_stream *, uint32_t chn) {
             return QoMpiVencSendJpegeFrameV2(chn, fr, nullptr, 0);
         },
         QO_ERR_VENC_NULL_PTR, "NULL pointer detected"},
        {"null frame",
         [](const qo_video_frame_info *, qo_img_stream *st, uint32_t chn) {
             return QoMpiVencSendJpegeFrameV2(chn, nullptr, st, 0);
         },
         QO_ERR_VENC_NULL_PTR, "NULL pointer detected"},
        {"null jpege frame",
         [](const qo_video_frame_info *, qo_img_stream *, uint32_t chn) {
             return QoMpiVencSendJpegeFrame(chn, nullptr, 0);
         },
         QO_ERR_VENC_NULL_PTR, "NULL pointer detected"},
        {"no output",
         [](const qo_video_frame_info *fr, qo_img_stream *st, uint32_t chn) {
             qo_img_stream none = *st;
             none.addr = 0;
             return QoMpiVencSendJpegeFrameV2(chn, fr, &none, 0);
         },
         QO_ERR_VENC_NULL_PTR, "user chn id 300 img stream outbuf is null ! \n"},
        {"milli_sec -2",
         [](const qo_video_frame_info *fr, qo_img_stream *st, uint32_t chn) {
             return QoMpiVencSendJpegeFrameV2(chn, fr, st, -2);
         },
         QO_ERR_VENC_ILLEGAL_PARAM, "milli_sec -2 should larger than -1"},
        {"channel 300",
         [](const qo_video_frame_info *fr, qo_img_stream *st, uint32_t chn) {
             return QoMpiVencSendJpegeFrameV2(chn, fr, st, 0);
         },
         QO_ERR_VENC_INVALID_CHN_ID, "chn id 300 err"},
    };
    for (const Row &r : rows) {
        slog::clear();
        EXPECT_EQ(r.call(&f, &s, 300), r.expected) << r.name;
        EXPECT_TRUE(has_record(r.record)) << r.name << "\n" << kalo_test::dump_records();
    }
    EXPECT_EQ(opens(), 0u);
    EXPECT_EQ(QoMpiVencSendJpegeFrameV2(1, &f, &s, 0), QO_ERR_VENC_UNEXIST);
    EXPECT_EQ(opens(), 1u);
    EXPECT_TRUE(venc_log().empty());
}

}  // namespace
