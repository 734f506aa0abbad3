// PNGD stream submission and image retrieval against the simulated driver:
// the checks that fill in format and strides, the record the driver gets,
// zcl buffer checks, and decoded pictures checked against the reference.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "pngd/pngd_ioctl.h"
#include "tests/pngd/png_fixtures.h"
#include "tests/pngd/pngd_test_util.h"

namespace {

using namespace pngd_test;
using pngfx::Bytes;
using pngfx::PngParams;
namespace sim_pngd = kalo_sim::pngd;
namespace hal = kalo_platform::hal;

// Drives the channel interface the way an application does: QoMpiPngdSendStream checks the
// request, completes the picture record and queues it with the simulated driver, and
// QoMpiPngdGetImageData fetches the oldest job and decodes it into the buffer named at submission.
// Stream and picture memory must therefore stay alive until retrieval. Channel 0 is created before
// each test, and PngdZcl adds channel 1, whose buffers are checked for device memory. The driver's
// call log, its queue, the recorded memory queries and the memcpy_s fault are shared state, so
// tests clear them, reset them or compare counts before and after.
constexpr uint8_t kCanary = 0x5C;

// Strides of 0 for both directions leave the choice to the submission, which derives them from the
// PNG header.
qo_pic_info pic_of(void *buf, uint32_t size, uint32_t format, uint32_t ws = 0, uint32_t hs = 0) {
    qo_pic_info p{};
    p.picture_address = reinterpret_cast<uintptr_t>(buf);
    p.picture_buf_size = size;
    p.picture_format = format;
    p.picture_width_stride = ws;
    p.picture_height_stride = hs;
    return p;
}

class PngdStream : public PngdTest {
protected:
    void SetUp() override {
        PngdTest::SetUp();
        const qo_pngd_chn_attr attr = pattern_attr();
        ASSERT_EQ(QoMpiPngdCreateChn(0, &attr), 0u);
        // Drops the driver calls made while creating the channel, so a test starts with an empty
        // log.
        kalo_sim::clear_log();
    }
    // Counts submissions that reached the driver, whatever it answered; requests refused earlier
    // do not appear.
    size_t sends() { return pngd_log(sim_pngd::kSend).size(); }
};

struct SendCase {
    const char *name;
    PngParams params;
    uint32_t format;
    uint32_t ws, hs, buf;
    uint32_t want;
    // Checked after refusals too, because format and strides may already have been filled in when
    // a later check fails.
    uint32_t want_format, want_ws, want_hs;  // the picture afterwards
    const char *log;
};

TEST_F(PngdStream, SubmissionChecksFillInFormatAndStrides) {
    const PngParams rgb{100, 50, 2, 8};
    const PngParams ga{100, 50, 4, 8};
    // For 100 RGB pixels the default stride is 128 * 3 = 384, the tight one 300, and rounding to
    // 16 pixels gives 112 * 3 = 336; 304 is none of these. Height stride may run from 50 to 128,
    // the height rounded up to 128. With both strides open the size needed is 384 * 64 = 24576. A
    // width stride of 0 beside a set height stride is not treated as open.
    const SendCase cases[] = {
        {"open format and strides", rgb, 10000, 0, 0, 24576, 0, 12, 384, 64, ""},
        {"buffer one short", rgb, 10000, 0, 0, 24575, QO_ERR_PNGD_ILLEGAL_PARAM, 12, 384, 64,
         "picture_buf_size:24575 is too small. it must bigger than 24576"},
        {"tight stride", rgb, 12, 300, 50, 65536, 0, 12, 300, 50, ""},
        {"stride of 16", rgb, 12, 336, 50, 65536, 0, 12, 336, 50, ""},
        {"unlisted stride", rgb, 12, 304, 50, 65536, QO_ERR_PNGD_ILLEGAL_PARAM, 12, 304, 50,
         "width_stride in pic format:(12) invalid. now is 304"},
        {"only height stride", rgb, 12, 0, 64, 65536, QO_ERR_PNGD_ILLEGAL_PARAM, 12, 0, 64, ""},
        {"height stride below height", rgb, 12, 300, 49, 65536, QO_ERR_PNGD_ILLEGAL_PARAM, 12,
         300, 49, "height_stride:49. out the range of [50, 128]"},
        {"height stride 128", rgb, 12, 300, 128, 65536, 0, 12, 300, 128, ""},
        {"height stride 129", rgb, 12, 300, 129, 65536, QO_ERR_PNGD_ILLEGAL_PARAM, 12, 300, 129,
         ""},
        {"grey alpha open format", ga, 10000, 0, 0, 65536, 0, 16, 512, 64, ""},
        {"format 13", rgb, 13, 0, 0, 65536, QO_ERR_PNGD_ILLEGAL_PARAM, 13, 0, 0,
         "qo_pixel_format:(13) out the range"},
        {"palette open format", {100, 50, 3, 8}, 10000, 0, 0, 65536, QO_ERR_PNGD_ILLEGAL_PARAM,
         10000, 0, 0, "png pixel format:(3) out the range"},
    };
    std::vector<uint8_t> out(65536);
    for (const SendCase &c : cases) {
        SCOPED_TRACE(c.name);
        clear_logs();
        // Accepted jobs stay queued and the driver log keeps growing over the loop, so each case
        // is judged by the difference.
        const size_t before = sends();
        const Bytes png = pngfx::make_png(c.params);
        const qo_img_stream st = stream_of(png);
        qo_pic_info pic = pic_of(out.data(), c.buf, c.format, c.ws, c.hs);
        EXPECT_EQ(QoMpiPngdSendStream(0, &st, &pic, 0), c.want);
        EXPECT_EQ(pic.picture_format, c.want_format);
        EXPECT_EQ(pic.picture_width_stride, c.want_ws);
        EXPECT_EQ(pic.picture_height_stride, c.want_hs);
        EXPECT_EQ(sends() - before, c.want == 0 ? 1u : 0u);
        if (*c.log != '\0') {
            EXPECT_TRUE(log_contains(c.log)) << dump_logs();
        }
        if (c.want != 0) {
            EXPECT_TRUE(log_contains("check send param invalid"));
        }
    }
}

TEST_F(PngdStream, StreamsTheParseRefusesAreQueuedAndFailAtRetrieval) {
    std::vector<uint8_t> out(65536);
    const Bytes palette = pngfx::make_png({100, 50, 3, 8});
    const Bytes junk(200, 0x42);
    // Both use an explicit format 12. With an open format the palette image would already be
    // refused at submission, since no output format can be derived from it.
    for (const Bytes *bytes : {&palette, &junk}) {
        const qo_img_stream st = stream_of(*bytes);
        qo_pic_info pic = pic_of(out.data(), 65536, 12);
        ASSERT_EQ(QoMpiPngdSendStream(0, &st, &pic, 0), 0u);
        if (bytes == &junk) {
            // Nothing could be read from the header: the strides stay 0.
            EXPECT_EQ(pic.picture_width_stride, 0u);
            EXPECT_EQ(pic.picture_height_stride, 0u);
        }
        qo_pic_info got{};
        qo_img_stream got_st{};
        // Each failed retrieval also removes its job; otherwise the second round would meet the
        // palette job again.
        EXPECT_EQ(QoMpiPngdGetImageData(0, &got, &got_st, 0), QO_ERR_PNGD_ILLEGAL_PARAM);
    }
    // A stream type other than PNG is refused before anything else.
    qo_img_stream jpeg = stream_of(palette);
    jpeg.type = QO_PT_JPEG;
    qo_pic_info pic = pic_of(out.data(), 65536, 12);
    EXPECT_EQ(QoMpiPngdSendStream(0, &jpeg, &pic, 0), QO_ERR_PNGD_ILLEGAL_PARAM);
    EXPECT_TRUE(log_contains("stream->type:26 isn't QO_PT_PNG!"));
}

TEST_F(PngdStream, HeaderWhoseStrideProductWrapsIsRefusedAtSubmission) {
    // The header alone is enough, because submission reads no picture data. The width stride is
    // 1048576 * 4 = 4194304, and times 1024 that is 2^32, which would wrap to 0 and let any buffer
    // pass. The size is held at 4294967295 instead, as the message shows.
    const Bytes hdr = pngfx::bare_ihdr(1048576, 1024, 8, 6);
    const qo_img_stream st = stream_of(hdr);
    std::vector<uint8_t> out(4096);
    qo_pic_info pic = pic_of(out.data(), 4096, 16);
    EXPECT_EQ(QoMpiPngdSendStream(0, &st, &pic, 0), QO_ERR_PNGD_ILLEGAL_PARAM);
    EXPECT_EQ(pic.picture_width_stride, 4194304u);
    EXPECT_EQ(pic.picture_height_stride, 1024u);
    EXPECT_TRUE(log_contains("picture_buf_size:4096 is too small. it must bigger than 4294967295"))
        << dump_logs();
    EXPECT_EQ(sends(), 0u);
}

TEST_F(PngdStream, SendRecordCarriesTheCallerRecords) {
    const Bytes png = pngfx::make_png({100, 50, 2, 8});
    qo_img_stream st = stream_of(png);
    // Distinct bytes in the padding and reserved areas reveal a copy that carries over the named
    // fields only.
    std::memset(st.pad0, 0xA1, sizeof(st.pad0));
    for (uint32_t i = 0; i < sizeof(st.reserved); ++i) {
        st.reserved[i] = static_cast<uint8_t>(0xC0 + i);
    }
    std::vector<uint8_t> out(24576);
    qo_pic_info pic = pic_of(out.data(), 24576, 10000);
    pic.picture_width = 7;  // carried, not checked
    ASSERT_EQ(QoMpiPngdSendStream(0, &st, &pic, 1234), 0u);
    const auto log = pngd_log(sim_pngd::kSend);
    ASSERT_EQ(log.size(), 1u);
    const auto &rec = log[0].before;
    // The layout is 4 bytes of time limit, 4 of process id, 40 of stream record from 0x08 and 32
    // of picture record from 0x30, which ends at 80.
    ASSERT_EQ(rec.size(), 80u);
    int32_t ms = 0;
    uint32_t tgid = 0;
    std::memcpy(&ms, &rec[0], 4);
    std::memcpy(&tgid, &rec[4], 4);
    EXPECT_EQ(ms, 1234);
    EXPECT_EQ(tgid, static_cast<uint32_t>(getpid()));
    EXPECT_EQ(0, std::memcmp(&rec[0x08], &st, 40));
    // pic is compared as it stands after the call, so the driver must have received the derived
    // format and strides and not the open values passed in.
    EXPECT_EQ(0, std::memcmp(&rec[0x30], &pic, 32));
    EXPECT_EQ(pic.picture_format, 12u);
    EXPECT_EQ(pic.picture_width_stride, 384u);
    EXPECT_EQ(log[0].fd, g_pngd_fd[0]);
}

TEST_F(PngdStream, SubmissionRefusalsSendNothing) {
    const Bytes png = pngfx::make_png({100, 50, 2, 8});
    std::vector<uint8_t> out(65536);
    const qo_img_stream st = stream_of(png);
    const qo_pic_info pic0 = pic_of(out.data(), 65536, 12);
    struct Case {
        const char *name;
        // The callables get references to fresh copies, so a case may change a record without
        // affecting the next.
        std::function<uint32_t(qo_img_stream &, qo_pic_info &)> call;
        uint32_t want;
        const char *log;
    };
    const Case cases[] = {
        {"null stream", [](auto &, auto &p) { return QoMpiPngdSendStream(0, nullptr, &p, 0); },
         QO_ERR_PNGD_NULL_PTR, "stream or png_pic_info is NULL pointer"},
        {"null pic", [](auto &s, auto &) { return QoMpiPngdSendStream(0, &s, nullptr, 0); },
         QO_ERR_PNGD_NULL_PTR, "stream or png_pic_info is NULL pointer"},
        {"stream addr 0",
         [](auto &s, auto &p) {
             s.addr = 0;
             return QoMpiPngdSendStream(0, &s, &p, 0);
         },
         QO_ERR_PNGD_NULL_PTR, "stream->addr or png_pic_info->picture_address is NULL pointer"},
        {"picture addr 0",
         [](auto &s, auto &p) {
             p.picture_address = 0;
             return QoMpiPngdSendStream(0, &s, &p, 0);
         },
         QO_ERR_PNGD_NULL_PTR, "stream->addr or png_pic_info->picture_address is NULL pointer"},
        {"not created", [](auto &s, auto &p) { return QoMpiPngdSendStream(1, &s, &p, 0); },
         QO_ERR_PNGD_UNEXIST, "user chn id 1 is unexist"},
        // The header parse copies first, then the stream record, then the picture.
        {"stream copy fails",
         [](auto &s, auto &p) {
             fail_memcpy_s_after(1);
             return QoMpiPngdSendStream(0, &s, &p, 0);
         },
         QO_ERR_PNGD_INTERNAL, "memcpy_s qo_img_stream err."},
        {"picture copy fails",
         [](auto &s, auto &p) {
             // Two copies succeed, the header parse and the stream record, and the third fails.
             fail_memcpy_s_after(2);
             return QoMpiPngdSendStream(0, &s, &p, 0);
         },
         QO_ERR_PNGD_INTERNAL, "memcpy_s qo_pic_info err."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        clear_logs();
        qo_img_stream s = st;
        qo_pic_info p = pic0;
        EXPECT_EQ(c.call(s, p), c.want);
        // Reset before the next case, whose own copies would otherwise fail.
        fail_memcpy_s_after(-1);
        EXPECT_TRUE(log_contains(c.log)) << dump_logs();
    }
    EXPECT_EQ(sends(), 0u);
}

TEST_F(PngdStream, DriverAnswersToSubmission) {
    const Bytes png = pngfx::make_png({100, 50, 2, 8});
    std::vector<uint8_t> out(65536);
    const qo_img_stream st = stream_of(png);
    qo_pic_info pic = pic_of(out.data(), 65536, 12);
    // Scripts a single answer. A positive driver code reaches the caller unchanged, while -1 with
    // errno set, as in the next script, is reported as QO_ERR_PNGD_SYS_NOT_READY.
    kalo_sim::script(sim_pngd::kNode, sim_pngd::kSend, 1, static_cast<int>(QO_ERR_PNGD_UNEXIST));
    EXPECT_EQ(QoMpiPngdSendStream(0, &st, &pic, 0), QO_ERR_PNGD_UNEXIST);
    EXPECT_TRUE(log_contains("has not been created"));
    kalo_sim::script(sim_pngd::kNode, sim_pngd::kSend, 1, -1, EIO);
    EXPECT_EQ(QoMpiPngdSendStream(0, &st, &pic, 0), QO_ERR_PNGD_SYS_NOT_READY);
    // With room for one job, the first submission fills the queue and the second gets the driver's
    // refusal.
    sim_pngd::set_queue_limit(1, static_cast<int>(QO_ERR_PNGD_NOT_PERM));
    EXPECT_EQ(QoMpiPngdSendStream(0, &st, &pic, 0), 0u);
    EXPECT_EQ(QoMpiPngdSendStream(0, &st, &pic, 0), QO_ERR_PNGD_NOT_PERM);
}

class PngdZcl : public PngdStream {
protected:
    void SetUp() override {
        PngdStream::SetUp();
        const qo_pngd_chn_attr attr = pattern_attr();
        ASSERT_EQ(QoMpiPngdCreateChnEx2(1, &attr, 0), 0u);
        png_ = pngfx::make_png({100, 50, 2, 8});
        // Both vectors must have their final size before they are registered, because growing them
        // later could move the storage away from the registered addresses.
        out_.resize(24576);
        hal::register_device_range(png_.data(), png_.size());
        hal::register_device_range(out_.data(), out_.size());
        hal::count_calls(hal::Fn::MemGetInfoEx);
        kalo_sim::clear_log();
        clear_logs();
    }
    void TearDown() override {
        // Unregisters while the vectors still exist, so no range is left pointing at freed memory.
        hal::unregister_device_range(png_.data());
        hal::unregister_device_range(out_.data());
        PngdStream::TearDown();
    }
    Bytes png_;
    std::vector<uint8_t> out_;
};

TEST_F(PngdZcl, DeviceMemoryBuffersPass) {
    const qo_img_stream st = stream_of(png_);
    qo_pic_info pic = pic_of(out_.data(), 24576, 10000);
    ASSERT_EQ(QoMpiPngdSendStream(1, &st, &pic, 0), 0u);
    const auto q = hal::mem_queries();
    ASSERT_EQ(q.size(), 2u);
    const uint64_t a = st.addr;
    const uint64_t p = pic.picture_address;
    EXPECT_EQ(q[0].first, a);
    // Ranges are inclusive: a buffer of 24576 bytes at p ends at p + 24575. The stream is asked
    // about first, then the picture.
    EXPECT_EQ(q[0].last, a + st.len - 1);
    EXPECT_EQ(q[1].first, p);
    EXPECT_EQ(q[1].last, p + 24576 - 1);
    for (const auto &m : q) {
        EXPECT_EQ(m.type, 5u);
        EXPECT_EQ(m.phys_dev, 0u);
        EXPECT_EQ(m.cnt, 2u);
        EXPECT_EQ(m.query_arg, 8u);
        EXPECT_EQ(m.query_rsv, 0u);
        EXPECT_EQ(m.answer, 0);
    }
    EXPECT_EQ(sends(), 1u);
    // A plain channel checks nothing.
    ASSERT_EQ(QoMpiPngdSendStream(0, &st, &pic, 0), 0u);
    EXPECT_EQ(hal::mem_queries().size(), 2u);
}

TEST_F(PngdZcl, BuffersOutsideDeviceMemoryAreRefused) {
    const qo_img_stream st = stream_of(png_);
    // This address is never read or written; it only has to lie outside the registered ranges. The
    // message prints it in groups of four digits with the first and third masked, so 5678 does not
    // appear.
    qo_pic_info pic = pic_of(reinterpret_cast<void *>(0x123456789ABCull), 24576, 12);
    EXPECT_EQ(QoMpiPngdSendStream(1, &st, &pic, 0), QO_ERR_PNGD_BAD_ADDR);
    EXPECT_TRUE(log_contains("output buffer is invalid. len 24576")) << dump_logs();
    EXPECT_TRUE(log_contains("addr:0x****1234****9abc check failed"));
    // The stream's query passes and the picture's fails, which makes two.
    EXPECT_EQ(hal::mem_queries().size(), 2u);

    // An unknown stream stops before the picture is asked about.
    Bytes elsewhere = png_;
    const qo_img_stream st2 = stream_of(elsewhere);
    qo_pic_info good = pic_of(out_.data(), 24576, 12);
    clear_logs();
    EXPECT_EQ(QoMpiPngdSendStream(1, &st2, &good, 0), QO_ERR_PNGD_BAD_ADDR);
    EXPECT_TRUE(log_contains("input buffer is invalid."));
    EXPECT_EQ(hal::mem_queries().size(), 3u);
    EXPECT_EQ(sends(), 0u);
}

TEST_F(PngdZcl, EdgesOfTheBufferCheck) {
    // A zero-length stream is checked as the one byte at its address.
    qo_img_stream empty = stream_of(png_);
    // Computing last as addr + len - 1 with a length of 0 would put it one byte before the start;
    // the expected range is addr to addr.
    empty.len = 0;
    qo_pic_info pic = pic_of(out_.data(), 24576, 12);
    (void)QoMpiPngdSendStream(1, &empty, &pic, 0);
    auto q = hal::mem_queries();
    ASSERT_FALSE(q.empty());
    EXPECT_EQ(q[0].first, empty.addr);
    EXPECT_EQ(q[0].last, empty.addr);

    // A stream of another type is refused before any query.
    qo_img_stream jpeg = stream_of(png_);
    jpeg.type = QO_PT_JPEG;
    const size_t n = hal::mem_queries().size();
    EXPECT_EQ(QoMpiPngdSendStream(1, &jpeg, &pic, 0), QO_ERR_PNGD_ILLEGAL_PARAM);
    EXPECT_EQ(hal::mem_queries().size(), n);

    // The buffer check reads the physical id again; its failure is a bad
    // address.
    hal::fail_nth(hal::Fn::GetPhyDevIdByLogicDevId, 2);
    const qo_img_stream st = stream_of(png_);
    EXPECT_EQ(QoMpiPngdSendStream(1, &st, &pic, 0), QO_ERR_PNGD_BAD_ADDR);
    EXPECT_EQ(hal::mem_queries().size(), n);
}

struct GetCase {
    PngParams params;
    // Expected results, not inputs: the submission is made with an open format and strides, and ws
    // also sizes the buffer.
    uint32_t format, ws;
};

TEST_F(PngdStream, RetrievedJobsAreDecodedIntoTheirPictures) {
    const GetCase cases[] = {
        {{100, 50, 0, 8, false, false, 11}, 12, 384},
        {{100, 50, 2, 8, false, false, 12}, 12, 384},
        {{100, 50, 4, 8, false, false, 13}, 16, 512},
        {{100, 50, 6, 8, false, false, 14}, 16, 512},
        {{100, 50, 6, 16, false, false, 15}, 16, 512},
        {{100, 50, 2, 8, true, false, 16}, 12, 384},
    };
    for (const GetCase &c : cases) {
        SCOPED_TRACE(pngfx::describe(c.params));
        const Bytes png = pngfx::make_png(c.params);
        const Bytes ref = pngfx::oracle_rgba(png);
        // Exactly stride times 64 rows, 24576 bytes for RGB and 32768 for RGBA, which is the
        // smallest size the submission accepts.
        std::vector<uint8_t> out(size_t{c.ws} * 64, kCanary);
        const qo_img_stream st = stream_of(png);
        qo_pic_info pic = pic_of(out.data(), static_cast<uint32_t>(out.size()), 10000);
        ASSERT_EQ(QoMpiPngdSendStream(0, &st, &pic, 0), 0u);
        qo_pic_info got{};
        qo_img_stream got_st{};
        // -1 waits without limit, but returns at once here because the job is already queued.
        ASSERT_EQ(QoMpiPngdGetImageData(0, &got, &got_st, -1), 0u);
        EXPECT_EQ(got.picture_address, pic.picture_address);
        EXPECT_EQ(got.picture_width, 100u);
        EXPECT_EQ(got.picture_height, 50u);
        EXPECT_EQ(got.picture_format, c.format);
        EXPECT_EQ(got.picture_width_stride, c.ws);
        EXPECT_EQ(got.picture_height_stride, 64u);
        // The stream record has to come back byte for byte, which lets a caller match a result to
        // its input.
        EXPECT_EQ(0, std::memcmp(&got_st, &st, sizeof(st)));
        const uint32_t bpp = c.format == 16 ? 4 : 3;
        size_t bad = 0;
        for (uint32_t y = 0; y < 64; ++y) {
            for (uint32_t x = 0; x < c.ws; ++x) {
                const uint8_t b = out[size_t{y} * c.ws + x];
                // In an RGB picture bytes 0 to 299 of rows 0 to 49 are pixels. Bytes 300 to 383
                // and rows 50 to 63 are padding that the decode must leave alone.
                if (y < 50 && x < 100 * bpp) {
                    bad += b != pngfx::oracle_px(ref, 100, x / bpp, y)[x % bpp];
                } else {
                    bad += b != kCanary;
                }
            }
        }
        EXPECT_EQ(bad, 0u);
    }
}

TEST_F(PngdStream, RetrievalTimeLimits) {
    qo_pic_info pic{};
    qo_img_stream st{};
    // A limit of 0 only polls the empty queue. The simulated driver's answer to an expired wait
    // can be changed, and the next two settings show a positive code passed through and an errno
    // failure mapped.
    EXPECT_EQ(QoMpiPngdGetImageData(0, &pic, &st, 0), QO_ERR_PNGD_SYS_NOT_READY);
    sim_pngd::set_timeout_answer(static_cast<int>(QO_ERR_PNGD_NOT_PERM));
    EXPECT_EQ(QoMpiPngdGetImageData(0, &pic, &st, 0), QO_ERR_PNGD_NOT_PERM);
    sim_pngd::set_timeout_answer(-1, ETIMEDOUT);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(QoMpiPngdGetImageData(0, &pic, &st, 100), QO_ERR_PNGD_SYS_NOT_READY);
    const auto took = std::chrono::steady_clock::now() - t0;
    // The lower bound proves that the call really waited. The upper one is generous so that a busy
    // machine does not fail the test.
    EXPECT_GE(took, std::chrono::milliseconds(100));
    EXPECT_LT(took, std::chrono::seconds(2));
    const auto get = pngd_log(sim_pngd::kGet).back().before_as<pngd_get_image_data_info>();
    EXPECT_EQ(get.milli_sec, 100);
    EXPECT_EQ(get.reserved, 0u);
    // The driver is handed the addresses of the caller's own records, so both must stay valid for
    // as long as the call waits.
    EXPECT_EQ(get.pic_info, reinterpret_cast<uintptr_t>(&pic));
    EXPECT_EQ(get.stream, reinterpret_cast<uintptr_t>(&st));
}

TEST_F(PngdStream, UnlimitedWaitEndsWithASubmissionOrTheDestruction) {
    const Bytes png = pngfx::make_png({100, 50, 2, 8});
    std::vector<uint8_t> out(24576);
    std::thread sender([&] {
        // Gives the main thread time to start waiting. If it is late, the job is simply queued
        // first and the retrieval still succeeds.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const qo_img_stream st = stream_of(png);
        qo_pic_info pic = pic_of(out.data(), 24576, 12);
        EXPECT_EQ(QoMpiPngdSendStream(0, &st, &pic, 0), 0u);
    });
    qo_pic_info pic{};
    qo_img_stream st{};
    EXPECT_EQ(QoMpiPngdGetImageData(0, &pic, &st, -1), 0u);
    // Joined before the channel is destroyed, so the submission cannot overlap with the second
    // half of the test.
    sender.join();
    EXPECT_EQ(pic.picture_width, 100u);

    std::thread destroyer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(QoMpiPngdDestroyChn(0), 0u);
    });
    EXPECT_EQ(QoMpiPngdGetImageData(0, &pic, &st, -1), QO_ERR_PNGD_UNEXIST);
    destroyer.join();
    // This message goes with the driver's own answer; a channel unknown to the library is logged
    // as "is unexist". It shows that the wait had reached the driver when the channel went away.
    EXPECT_TRUE(log_contains("has not been created"));
}

TEST_F(PngdStream, RetrievalRefusals) {
    qo_pic_info pic{};
    qo_img_stream st{};
    EXPECT_EQ(QoMpiPngdGetImageData(1, &pic, &st, 0), QO_ERR_PNGD_UNEXIST);
    EXPECT_EQ(QoMpiPngdGetImageData(0, nullptr, &st, 0), QO_ERR_PNGD_NULL_PTR);
    EXPECT_EQ(QoMpiPngdGetImageData(0, &pic, nullptr, 0), QO_ERR_PNGD_NULL_PTR);
    EXPECT_EQ(QoMpiPngdGetImageData(128, &pic, &st, 0), QO_ERR_PNGD_INVALID_CHN_ID);
    EXPECT_TRUE(pngd_log(sim_pngd::kGet).empty());

    // A failed decode consumes its job; the next one decodes.
    const Bytes png = pngfx::make_png({100, 50, 2, 8});
    // Half the file still has a complete header, so the submission accepts it and the shortage
    // appears only during the decode.
    const Bytes cut = pngfx::truncate(png, png.size() / 2);
    std::vector<uint8_t> out(24576);
    for (const Bytes *b : {&cut, &png}) {
        const qo_img_stream s = stream_of(*b);
        qo_pic_info p = pic_of(out.data(), 24576, 12);
        ASSERT_EQ(QoMpiPngdSendStream(0, &s, &p, 0), 0u);
    }
    EXPECT_EQ(QoMpiPngdGetImageData(0, &pic, &st, 0), QO_ERR_PNGD_INTERNAL);
    EXPECT_EQ(QoMpiPngdGetImageData(0, &pic, &st, 0), 0u);
}

TEST_F(PngdStream, RecordsFromTheDriverAreNotTrusted) {
    // Sent as a 32x32 picture, rewritten into a much wider image before the
    // job is fetched.
    const Bytes small = pngfx::make_png({32, 32, 2, 8});
    const Bytes wide = pngfx::make_png({1024, 32, 2, 8});
    // Sized for the wide image so that it can be copied over the small one later at the same
    // address. The length sent is still that of the small image.
    Bytes stream_buf(wide.size());
    std::memcpy(stream_buf.data(), small.data(), small.size());
    qo_img_stream st = stream_of(stream_buf);
    st.len = static_cast<uint32_t>(small.size());
    pngfx::GuardedBuffer out(3072);
    std::memset(out.data(), kCanary, out.size());
    qo_pic_info pic = pic_of(out.data(), 3072, 12, 96, 32);
    ASSERT_EQ(QoMpiPngdSendStream(0, &st, &pic, 0), 0u);
    // Changes the header after the submission checks have passed. The new row of 1024 * 3 = 3072
    // bytes no longer fits the stride of 96, so retrieval has to compare the header with the
    // record again before writing.
    std::memcpy(stream_buf.data(), wide.data(), wide.size());
    qo_pic_info got{};
    qo_img_stream got_st{};
    EXPECT_EQ(QoMpiPngdGetImageData(0, &got, &got_st, 0), QO_ERR_PNGD_ILLEGAL_PARAM);
    EXPECT_TRUE(std::all_of(out.data(), out.data() + out.size(),
                            [](uint8_t b) { return b == kCanary; }));

    // Strides whose product wraps in 32 bits, handed back by the driver.
    const Bytes tall = pngfx::make_png({32, 1024, 6, 8});
    pngfx::GuardedBuffer small_out(131072);
    std::memset(small_out.data(), kCanary, small_out.size());
    sim_pngd::Job job{};
    // Placed straight into the driver's queue, because a submission would refuse it. The strides
    // multiply to 2^32, or 0 in 32 bits, so a narrow product would accept the 131072-byte buffer
    // and rows 4 MiB apart would leave it.
    job.pic = pic_of(small_out.data(), 131072, 16, 4194304, 1024);
    job.stream = stream_of(tall);
    const auto live = sim_pngd::channels();
    ASSERT_EQ(live.size(), 1u);
    // The queue is addressed by the driver's own channel id, taken from the one live channel, not
    // by the user's channel number 0.
    ASSERT_TRUE(sim_pngd::push_job(live[0].kernel_id, job));
    EXPECT_EQ(QoMpiPngdGetImageData(0, &got, &got_st, 0), QO_ERR_PNGD_ILLEGAL_PARAM);
    EXPECT_TRUE(std::all_of(small_out.data(), small_out.data() + small_out.size(),
                            [](uint8_t b) { return b == kCanary; }));
}

}  // namespace
