// Parameter forwarders and the five calls that do more: the IDR request, the
// ROI read, the compact-JPEG-tables switch, the scene-mode set and the
// module parameters on the module-wide descriptor.
#include <cerrno>
#include <functional>

#include "venc_test_util.h"

namespace {

using namespace venc_test;

using VencParams = VencTest;

// Says who notices a channel that was not created. With b the library refuses by itself and sends
// nothing. With a the request still goes to the driver, whose own answer comes back to the caller.
enum class Checks { a, b };
// Says what happens to a failing driver answer. With raw the caller gets it unchanged. With
// handled, -1 and codes of other modules become QO_ERR_VENC_SYS_NOT_READY, while a VENC code such
// as QO_ERR_VENC_NOT_PERM passes through.
enum class Answer { raw, handled };

struct Forwarder {
    const char *name;
    uint32_t request;
    // Length of the record in bytes. It has to agree with the size field in bits 16 to 29 of the
    // request number: 0x41104502 carries 0x110, which is 272.
    uint32_t size;
    Checks checks;
    Answer answer;
    // Calls the entry point on chn with the record at p (null passes null).
    std::function<uint32_t(uint32_t chn, void *p)> call;
};

// Wraps an entry point with a typed record behind one common signature, so that the tests can run
// all of them from a table with plain byte buffers. T is deduced from the function, and the cast
// relies on the caller passing a buffer of at least the row's size.
template <class T>
std::function<uint32_t(uint32_t, void *)> via(uint32_t (*fn)(uint32_t, T *)) {
    return [fn](uint32_t chn, void *p) { return fn(chn, static_cast<T *>(p)); };
}

// The table is built on the first call and shared by reference afterwards. A new row is picked up
// by both table-driven tests, so its checks and answer columns must match the behaviour of the
// entry point.
const std::vector<Forwarder> &forwarders() {
    static const std::vector<Forwarder> table = {
        {"SetRcParam", 0x41104502, 272, Checks::b, Answer::raw, via(QoMpiVencSetRcParam)},
        {"GetRcParam", 0xc1104503, 272, Checks::b, Answer::raw, via(QoMpiVencGetRcParam)},
        {"SetJpegParam", 0x40c8450f, 200, Checks::b, Answer::handled, via(QoMpiVencSetJpegParam)},
        {"GetJpegParam", 0x80c84510, 200, Checks::b, Answer::handled, via(QoMpiVencGetJpegParam)},
        {"SetJpegHuffmanParam", 0x42744527, 628, Checks::b, Answer::handled,
         via(QoMpiVencSetJpegHuffmanParam)},
        {"GetJpegHuffmanParam", 0x82744528, 628, Checks::b, Answer::handled,
         via(QoMpiVencGetJpegHuffmanParam)},
        {"SetChnParam", 0x402c451f, 44, Checks::b, Answer::handled, via(QoMpiVencSetChnParam)},
        {"GetChnParam", 0xc02c4520, 44, Checks::b, Answer::handled, via(QoMpiVencGetChnParam)},
        {"SetRoiAttr", 0x4020450c, 32, Checks::b, Answer::handled, via(QoMpiVencSetRoiAttr)},
        {"SetRefParam", 0x400c4511, 12, Checks::a, Answer::raw, via(QoMpiVencSetRefParam)},
        {"GetRefParam", 0x800c4512, 12, Checks::a, Answer::raw, via(QoMpiVencGetRefParam)},
        {"SetH264Vui", 0x401c450d, 28, Checks::a, Answer::raw, via(QoMpiVencSetH264Vui)},
        {"GetH264Vui", 0x801c450e, 28, Checks::a, Answer::raw, via(QoMpiVencGetH264Vui)},
        {"SetH265Vui", 0x40204515, 32, Checks::a, Answer::raw, via(QoMpiVencSetH265Vui)},
        {"GetH265Vui", 0x80204516, 32, Checks::a, Answer::raw, via(QoMpiVencGetH265Vui)},
        {"SetCuPred", 0x40244521, 36, Checks::a, Answer::raw, via(QoMpiVencSetCuPred)},
        {"GetCuPred", 0xc0244522, 36, Checks::a, Answer::raw, via(QoMpiVencGetCuPred)},
        {"SetIntraRefresh", 0x40104519, 16, Checks::a, Answer::raw, via(QoMpiVencSetIntraRefresh)},
        {"GetIntraRefresh", 0xc010451a, 16, Checks::a, Answer::raw, via(QoMpiVencGetIntraRefresh)},
        {"SetSearchWindow", 0x400c452a, 12, Checks::a, Answer::raw, via(QoMpiVencSetSearchWindow)},
        {"GetSearchWindow", 0x800c452b, 12, Checks::a, Answer::raw, via(QoMpiVencGetSearchWindow)},
        {"SetChnAttr", 0x40744517, 116, Checks::a, Answer::raw, via(QoMpiVencSetChnAttr)},
        {"GetChnAttr", 0xc0744518, 116, Checks::a, Answer::raw, via(QoMpiVencGetChnAttr)},
        {"SetSliceSplit", 0x40184523, 24, Checks::a, Answer::raw, via(QoMpiVencSetSliceSplit)},
        {"GetSliceSplit", 0x80184524, 24, Checks::a, Answer::raw, via(QoMpiVencGetSliceSplit)},
        {"SetStreamCopy", 0x40084525, 8, Checks::a, Answer::raw, via(QoMpiVencSetStreamCopy)},
        {"GetStreamCopy", 0x80084526, 8, Checks::a, Answer::raw, via(QoMpiVencGetStreamCopy)},
        {"GetSceneMode", 0x8004451e, 4, Checks::a, Answer::raw, via(QoMpiVencGetSceneMode)},
    };
    return table;
}

// Relies on the table's names starting with Set or Get. A name with another first letter would
// count as a set, and its returned bytes would go unchecked.
bool is_get(const Forwarder &f) {
    return f.name[0] == 'G';
}

// The implementation behind an entry point: SetJpegParam runs
// qo_mpi_venc_set_jpeg_param_.
std::string implementation_of(const Forwarder &f) {
    std::string out = "qo_mpi_venc";
    for (const char *c = f.name; *c != '\0'; ++c) {
        // Each capital opens a new word, so GetJpegHuffmanParam gives
        // qo_mpi_venc_get_jpeg_huffman_param_. Two capitals in a row would be split into single
        // letters, which the names in the table avoid.
        if (*c >= 'A' && *c <= 'Z') {
            out += '_';
            out += static_cast<char>(*c - 'A' + 'a');
        } else {
            out += *c;
        }
    }
    return out + "_";
}

// Every forwarder on a created channel: the caller's bytes reach the driver
// unchanged on the channel's descriptor, and a get hands back what the
// driver wrote.
TEST_F(VencParams, ForwardersCarryTheCallersRecord) {
    ASSERT_EQ(create(2), 0u);
    const int fd = fd_of(2);
    for (const Forwarder &f : forwarders()) {
        // The log is emptied for each row, so that exactly one matching request can be asserted
        // afterwards.
        sim::clear_log();
        std::vector<uint8_t> rec(f.size);
        for (std::size_t i = 0; i < rec.size(); ++i) {
            // Only the low byte is kept. For request 0x41104502 the record starts 0x02, 0x05,
            // 0x08, so neighbouring bytes differ and a shifted or shortened copy would show.
            rec[i] = static_cast<uint8_t>(f.request + i * 3);
        }
        // The copy is taken before the call because a get overwrites rec with the driver's answer.
        const std::vector<uint8_t> sent = rec;
        ASSERT_EQ(f.call(2, rec.data()), 0u) << f.name;
        const auto log = requests(f.request);
        ASSERT_EQ(log.size(), 1u) << f.name;
        EXPECT_EQ(log[0].fd, fd) << f.name;
        // The driver receives the caller's own address, so the library puts no buffer of its own
        // in between.
        EXPECT_EQ(log[0].arg, addr(rec.data())) << f.name;
        EXPECT_EQ(log[0].before, sent) << f.name;
        if (is_get(f)) {
            EXPECT_EQ(rec, log[0].after) << f.name;
        }
    }
    // A set followed by its get returns the set bytes through the driver.
    qo_venc_h264_vui in{};
    std::memset(&in, 0x42, sizeof(in));
    qo_venc_h264_vui out{};
    ASSERT_EQ(QoMpiVencSetH264Vui(2, &in), 0u);
    ASSERT_EQ(QoMpiVencGetH264Vui(2, &out), 0u);
    EXPECT_EQ(bytes_of(out), bytes_of(in));
}

TEST_F(VencParams, ChecksAndAnswers) {
    ASSERT_EQ(create(2), 0u);
    for (const Forwarder &f : forwarders()) {
        std::vector<uint8_t> rec(f.size);
        sim::clear_log();
        slog::clear();
        // Null record: refused after the channel check, nothing sent.
        EXPECT_EQ(f.call(2, nullptr), QO_ERR_VENC_NULL_PTR) << f.name;
        // Channel 256 is out of range, whereas channel 9 below is in range but was not created.
        // The two cases have different results.
        EXPECT_EQ(f.call(256, rec.data()), QO_ERR_VENC_INVALID_CHN_ID) << f.name;
        // Channel 9 is never created.
        const uint32_t uncreated = f.call(9, rec.data());
        if (f.checks == Checks::b) {
            EXPECT_EQ(uncreated, QO_ERR_VENC_UNEXIST) << f.name;
            EXPECT_TRUE(has_record("user chn id 9 is unexist\n")) << f.name;
            // The log was cleared at the top of the loop, so an empty one also shows that the null
            // record and channel 256 sent nothing.
            EXPECT_TRUE(venc_log().empty()) << f.name;
        } else {
            // Both kinds return the same code here, so the request count is what tells them apart:
            // one request means that the driver was asked.
            EXPECT_EQ(uncreated, QO_ERR_VENC_UNEXIST) << f.name;  // the driver's answer
            EXPECT_EQ(count(f.request), 1u) << f.name;
            EXPECT_FALSE(has_record("has not been created")) << f.name;
        }
        // Driver answers: raw forwarders hand them back as they came.
        struct Row {
            int driver;
            uint32_t raw;
            uint32_t handled;
        };
        // Three driver answers: a plain -1 with errno set, a code without the VENC prefix 0xA0088,
        // and a VENC code. The handled column folds the first two into one result and keeps the
        // third.
        const Row rows[] = {
            {-1, 0xFFFFFFFFu, QO_ERR_VENC_SYS_NOT_READY},
            {code(0xA0058003u), 0xA0058003u, QO_ERR_VENC_SYS_NOT_READY},
            {code(QO_ERR_VENC_NOT_PERM), QO_ERR_VENC_NOT_PERM, QO_ERR_VENC_NOT_PERM}};
        for (const Row &r : rows) {
            script(f.request, r.driver, 1, r.driver == -1 ? EIO : 0);
            EXPECT_EQ(f.call(2, rec.data()), f.answer == Answer::raw ? r.raw : r.handled)
                << f.name << " " << r.driver;
        }
        // The answer record names the operation that made the request.
        if (f.answer == Answer::handled) {
            // Clearing first makes sure that the record found below comes from this call and not
            // from the scripted failures above.
            slog::clear();
            script(f.request, code(QO_ERR_VENC_UNEXIST));
            EXPECT_EQ(f.call(2, rec.data()), QO_ERR_VENC_UNEXIST) << f.name;
            EXPECT_EQ(logged_by("venc chnl:2 has not been created\n"), implementation_of(f))
                << f.name;
        }
    }
}

// The caller gives the ROI index as an argument, and the library writes it into the first four
// bytes of the caller's record before sending. The set call first stores an entry with index 3 for
// the get to find.
TEST_F(VencParams, RoiReadPutsTheIndexIntoTheRecord) {
    ASSERT_EQ(create(2), 0u);
    qo_venc_roi_attr set{};
    set.index = 3;
    std::memset(set.rsv_04, 0x77, sizeof(set.rsv_04));
    ASSERT_EQ(QoMpiVencSetRoiAttr(2, &set), 0u);
    qo_venc_roi_attr got;
    // The 0xEE fill makes untouched bytes visible. Of the 32 bytes sent, the first four hold the
    // index and the other 28 must still be 0xEE, so the library neither clears nor replaces the
    // rest.
    std::memset(&got, 0xEE, sizeof(got));
    ASSERT_EQ(QoMpiVencGetRoiAttr(2, 3, &got), 0u);
    const auto log = requests(req::kGetRoi);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(u32(log[0].before, 0), 3u);
    EXPECT_EQ(std::vector<uint8_t>(log[0].before.begin() + 4, log[0].before.end()),
              std::vector<uint8_t>(28, 0xEE));
    EXPECT_EQ(bytes_of(got), bytes_of(set));
    EXPECT_EQ(QoMpiVencGetRoiAttr(2, 3, nullptr), QO_ERR_VENC_NULL_PTR);
    EXPECT_EQ(QoMpiVencGetRoiAttr(9, 3, &got), QO_ERR_VENC_UNEXIST);
    script(req::kGetRoi, -1);
    EXPECT_EQ(QoMpiVencGetRoiAttr(2, 3, &got), QO_ERR_VENC_SYS_NOT_READY);
}

// Both calls take a plain value, yet the driver reads it from memory. They refuse an uncreated
// channel without a request, but treat a failure differently: for -1 the IDR request returns
// QO_ERR_VENC_SYS_NOT_READY and the scene-mode set returns 0xFFFFFFFF.
TEST_F(VencParams, IdrAndSceneModePassTheirValueByAddress) {
    EXPECT_EQ(QoMpiVencRequestIDR(2, 1), QO_ERR_VENC_UNEXIST);
    EXPECT_EQ(QoMpiVencSetSceneMode(2, 1), QO_ERR_VENC_UNEXIST);
    EXPECT_TRUE(venc_log().empty());
    ASSERT_EQ(create(2), 0u);
    ASSERT_EQ(QoMpiVencRequestIDR(2, 0xABCD), 0u);
    EXPECT_EQ(vsim::channel(fd_of(2)).idr, std::vector<uint32_t>{0xABCD});
    ASSERT_EQ(QoMpiVencSetSceneMode(2, 5), 0u);
    EXPECT_EQ(u32(requests(req::kSetSceneMode).at(0).before, 0), 5u);
    uint32_t mode = 0;
    ASSERT_EQ(QoMpiVencGetSceneMode(2, &mode), 0u);
    EXPECT_EQ(mode, 5u);
    script(req::kIdr, -1);
    EXPECT_EQ(QoMpiVencRequestIDR(2, 1), QO_ERR_VENC_SYS_NOT_READY);
    script(req::kSetSceneMode, -1);
    EXPECT_EQ(QoMpiVencSetSceneMode(2, 1), 0xFFFFFFFFu);
}

TEST_F(VencParams, CompactJpegTables) {
    struct Row {
        uint32_t chn;
        uint32_t table_type;
        uint32_t enable;
        uint32_t expected;
        const char *record;
    };
    // The rows fix the order of the checks by breaking several rules at once. Channel 300 with two
    // bad arguments reports the channel range. Channel 9 with bad arguments reports the table type
    // or the enable value, and only with good arguments does it report that the channel does not
    // exist.
    const Row rows[] = {
        {9, 1, 0, QO_ERR_VENC_ILLEGAL_PARAM, "table type 1 err, only support table type 0\n"},
        {9, 0, 2, QO_ERR_VENC_ILLEGAL_PARAM, "enable 2 err, should in [0, 1]\n"},
        {9, 0, 1, QO_ERR_VENC_UNEXIST, "user chn id 9 is unexist\n"},
        {300, 1, 2, QO_ERR_VENC_INVALID_CHN_ID, "chn id 300 err"},
    };
    for (const Row &r : rows) {
        slog::clear();
        EXPECT_EQ(QoMpiVencCompactJpegTables(r.chn, r.table_type, r.enable), r.expected)
            << r.table_type << " " << r.enable;
        EXPECT_TRUE(has_record(r.record)) << r.record;
    }
    EXPECT_TRUE(venc_log().empty());
    ASSERT_EQ(create(2, QO_PT_JPEG), 0u);
    for (uint32_t enable : {1u, 0u}) {
        ASSERT_EQ(QoMpiVencCompactJpegTables(2, 0, enable), 0u);
        // The driver receives two words, the table type and then the enable flag. Running 1 before
        // 0 shows that switching off sends a request too.
        const auto c = vsim::channel(fd_of(2)).compact;
        ASSERT_TRUE(c.has_value());
        EXPECT_EQ((*c)[0], 0u);
        EXPECT_EQ((*c)[1], enable);
    }
    // A positive answer from the driver is a failure as well, and 22 is folded into
    // QO_ERR_VENC_SYS_NOT_READY like -1.
    script(req::kSetCompact, 22);
    EXPECT_EQ(QoMpiVencCompactJpegTables(2, 0, 1), QO_ERR_VENC_SYS_NOT_READY);
}

// ---- module parameters ---------------------------------------------------------------

TEST_F(VencParams, ModuleParametersUseOneModuleDescriptor) {
    std::array<uint8_t, vsim::kModParamSize> in{};
    for (std::size_t i = 0; i < in.size(); ++i) {
        in[i] = static_cast<uint8_t>(0xA0 + i);
    }
    ASSERT_EQ(QoMpiVencSetModParam(in.data()), 0u);
    std::array<uint8_t, vsim::kModParamSize> out{};
    ASSERT_EQ(QoMpiVencGetModParam(out.data()), 0u);
    EXPECT_EQ(out, in);
    EXPECT_EQ(opens(), 1u);
    const auto set = requests(req::kSetModParam);
    const auto get = requests(req::kGetModParam);
    ASSERT_EQ(set.size(), 1u);
    ASSERT_EQ(get.size(), 1u);
    EXPECT_EQ(set[0].fd, get[0].fd);
    EXPECT_EQ(u64(set[0].before, 0), addr(in.data()));
    EXPECT_EQ(u64(get[0].before, 0), addr(out.data()));
    EXPECT_EQ(u32(set[0].before, 8), 0u);  // logical device id
    const auto calls = vsim::mod_param_calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].bytes, in);

    // No channel needed; a channel's descriptor is a different one.
    ASSERT_EQ(create(0), 0u);
    EXPECT_NE(fd_of(0), set[0].fd);
    // The device id is read again on each call: the second set carries 1 where the first carried
    // 0, still on the descriptor that is already open.
    QoMpiSysSetDeviceId(1);
    ASSERT_EQ(QoMpiVencSetModParam(in.data()), 0u);
    EXPECT_EQ(u32(requests(req::kSetModParam).at(1).before, 8), 1u);
    QoMpiSysSetDeviceId(0xFFFFFFFFu);
    // Two opens in total, one for the module descriptor and one for channel 0. The set after the
    // change of device opened nothing.
    EXPECT_EQ(opens(), 2u);

    EXPECT_EQ(QoMpiVencSetModParam(nullptr), QO_ERR_VENC_NULL_PTR);
    EXPECT_EQ(QoMpiVencGetModParam(nullptr), QO_ERR_VENC_NULL_PTR);
    // Both module calls hand the driver's answer back raw. Even 0xA0028003, which has no VENC
    // prefix, reaches the caller as it came.
    script(req::kSetModParam, -1);
    EXPECT_EQ(QoMpiVencSetModParam(in.data()), 0xFFFFFFFFu);
    script(req::kGetModParam, code(0xA0028003u));
    EXPECT_EQ(QoMpiVencGetModParam(out.data()), 0xA0028003u);
    EXPECT_EQ(logged_by("venc get mod param failed!\n"), "qo_mpi_venc_get_mod_param_");
}

TEST_F(VencParams, ModuleDescriptorOpenFailures) {
    std::array<uint8_t, vsim::kModParamSize> p{};
    // Just one open fails. The failure is not remembered, so each later call in this test tries
    // again from the start.
    sim::set_open_fails(kNode, EACCES, 1);
    EXPECT_EQ(QoMpiVencGetModParam(p.data()), QO_ERR_VENC_SYS_NOT_READY);
    EXPECT_EQ(logged_by("Error 0xa0088010: open venc err\n"), "qo_mpi_venc_get_mod_param_");
    // The get call checks the path it formats; the set call only fails to
    // open the empty path.
    c_sec::fail_nth(c_sec::Fn::snprintf_s, 1, -1);
    EXPECT_EQ(QoMpiVencGetModParam(p.data()), QO_ERR_VENC_INTERNAL);
    EXPECT_EQ(logged_by("Error 0xa0088015: snprintf_s failed!\n"), "qo_mpi_venc_get_mod_param_");
    c_sec::fail_nth(c_sec::Fn::memset_s, 1, -1);
    EXPECT_EQ(QoMpiVencGetModParam(p.data()), QO_ERR_VENC_INTERNAL);
    EXPECT_TRUE(has_record("Error 0xa0088015: memset_s failed!\n"));
    c_sec::fail_nth(c_sec::Fn::snprintf_s, 1, -1);
    EXPECT_EQ(QoMpiVencSetModParam(p.data()), QO_ERR_VENC_SYS_NOT_READY);
    EXPECT_TRUE(venc_log().empty());
    // This is the first call to get a descriptor, and the get after it reuses that one. The
    // attempts stopped by snprintf_s or memset_s do not count as opens of the node.
    EXPECT_EQ(QoMpiVencSetModParam(p.data()), 0u);
    EXPECT_EQ(QoMpiVencGetModParam(p.data()), 0u);
    EXPECT_EQ(sim::counters(kNode).opens, 2u);  // the failed one and the kept one
}

}  // namespace
