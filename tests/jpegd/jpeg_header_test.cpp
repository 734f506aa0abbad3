// Inspection of JPEG streams through libjpeg: header, EXIF orientation,
// sampling and the Huffman table count of the first scan.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include <jerror.h>
#include <turbojpeg.h>

#include "tests/common/kalo_test.h"
#include "tests/jpegd/fixture/jpeg_fixture.h"
#include "tests/jpegd/yuv_reference.h"
#include "vdec/jpegd/KaloJpegdSoftDec.h"

namespace {

using kalo_test::count_matching;
using namespace kalo_test::jpeg;
namespace slog = kalo_platform::slog;

// The fields are copied from the decoder even after a failed header parse, so width, height,
// orientation and rawFormat then show whatever the decoder held at that point.
struct Inspection {
    // Neither 0 nor -1, the two results the tests compare against, so an unfilled result cannot
    // pass for a success or a failure.
    int header = -2;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t orientation = 0;
    uint32_t rawFormat = 0;
};

// Runs one decoder object over the stream: create the libjpeg state, parse the header, then
// orientation and format, and destroy the state again. The decoder works on the caller's bytes
// through srcAddr, which is a non-const pointer, hence the const_cast. The stream has to stay
// alive until the function returns.
Inspection InspectStream(const Bytes &stream) {
    KaloJpegdSoftDec dec;
    dec.srcAddr = const_cast<uint8_t *>(stream.data());
    dec.srcSize = static_cast<uint32_t>(stream.size());
    dec.CreateJpegDecompress();
    Inspection r;
    r.header = dec.JpegdSoftParseHeader();
    // Orientation and format are derived from what the header parse read, so both are skipped when
    // it fails.
    if (r.header == 0) {
        dec.JpegdSoftParseOrientation();
        dec.JpegdSoftParseFormat();
    }
    r.width = dec.width;
    r.height = dec.height;
    r.orientation = dec.orientation;
    r.rawFormat = dec.rawFormat;
    dec.DestroyJpegDecompress();
    return r;
}

// Encodes a 16x16 picture whose APP1 payloads are the given ones, in list order. An empty list
// gives a stream with no APP1 segment.
Bytes WithApp1(std::vector<Bytes> app1) {
    JpegParams params;
    params.width = 16;
    params.height = 16;
    params.app1 = std::move(app1);
    return Encode(params);
}

class JpegInspect : public kalo_test::KaloTest {};

// ---- EXIF orientation ----

struct ExifCase {
    const char *name;
    // The order matters, because the first EXIF payload decides: 3 followed by 6 gives 3.
    std::vector<Bytes> app1;
    // 1 is also the fallback, so the malformed cases carry some other value in their entry, mostly
    // 6, to tell a rejected payload from one that was read.
    uint32_t expected;
};

// Takes its own copy, so the caller's payload stays whole. A size above the current one would
// append zero bytes instead of cutting.
Bytes Truncated(Bytes b, size_t size) {
    b.resize(size);
    return b;
}

// Puts the orientation entry, tag 0x0112, behind two other entries, with nothing after it. The
// parser has to step over both and accept an entry that finishes exactly where the data does. Each
// entry lists tag, type, count and value.
Bytes OrientationLast(bool big_endian, uint32_t value) {
    ExifParams s;
    s.big_endian = big_endian;
    s.next_ifd = false;
    s.entries = {{0x010F, 2, 4, 0}, {0x0110, 2, 4, 0}, {0x0112, 3, 1, value}};
    return ExifPayload(s);
}

// The entry itself is valid and says 6, so a result of 1 shows that the IFD offset was refused and
// not that the entry was bad.
Bytes WithIfd(uint32_t ifd) {
    ExifParams s;
    s.ifd = ifd;
    s.entries = {{0x0112, 3, 1, 6}};
    return ExifPayload(s);
}

// IFD0 offset such that the first entry would start exactly at data_length,
// with a non-zero count in the two bytes before it.
Bytes IfdAtEnd() {
    Bytes b = ExifOrientation(6);
    // IFD offsets count from the TIFF header, which starts 6 bytes into the payload after the EXIF
    // identifier. An offset of size - 8 therefore lands at size - 2: with 40 bytes, offset 32 is
    // byte 38, the count fills bytes 38 and 39, and the first entry would start at byte 40.
    const uint32_t ifd = static_cast<uint32_t>(b.size() - 8);
    // Bytes 10 to 13 are the offset field, 4 bytes into the TIFF header, written low byte first.
    b[10] = static_cast<uint8_t>(ifd);
    b[11] = static_cast<uint8_t>(ifd >> 8);
    b[12] = static_cast<uint8_t>(ifd >> 16);
    b[13] = static_cast<uint8_t>(ifd >> 24);
    // Both count bytes are 1, giving 257 entries in either byte order, so a parser that trusts the
    // count would go on to read past the data.
    b[b.size() - 2] = 1;
    b[b.size() - 1] = 1;
    return b;
}

// Keeps the tag fixed, so that a result of 1 can be put down to the type, count or value passed
// in.
Bytes OneEntry(uint16_t type, uint32_t count, uint32_t value) {
    ExifParams s;
    s.entries = {{0x0112, type, count, value}};
    return ExifPayload(s);
}

// A payload counts when its entry has type 3, count 1 and a value from 1 to 8; otherwise the
// orientation falls back to 1. The header must still parse in each case, since damaged EXIF data
// does not make the picture undecodable.
TEST_F(JpegInspect, ExifOrientationTable) {
    ExifParams absent;
    absent.entries = {{0x010F, 2, 4, 0}, {0x0110, 2, 4, 0}};
    ExifParams badOrder;
    badOrder.bad_order = true;
    badOrder.entries = {{0x0112, 3, 1, 6}};
    // Used twice: whole it gives 7, and one byte shorter it gives 1, which pins the bounds check
    // to the exact byte.
    const Bytes last = OrientationLast(false, 7);
    const std::vector<ExifCase> cases = {
        {"no APP1", {}, 1},
        {"XMP only", {XmpPayload()}, 1},
        {"XMP, then EXIF 6", {XmpPayload(), ExifOrientation(6)}, 6},
        {"two EXIF, 3 then 6", {ExifOrientation(3), ExifOrientation(6)}, 3},
        {"data_length 13", {Truncated(ExifOrientation(6), 13)}, 1},
        {"bad order mark", {ExifPayload(badOrder)}, 1},
        {"type LONG", {OneEntry(4, 1, 6)}, 1},
        {"count 2", {OneEntry(3, 2, 6)}, 1},
        {"value 0", {OneEntry(3, 1, 0)}, 1},
        {"value 9", {OneEntry(3, 1, 9)}, 1},
        {"tag absent", {ExifPayload(absent)}, 1},
        {"entries end at data_length, II", {last}, 7},
        {"entries end at data_length, MM", {OrientationLast(true, 8)}, 8},
        {"entries one byte past the end", {Truncated(last, last.size() - 1)}, 1},
        {"ifd = data_length - 8", {IfdAtEnd()}, 1},
        {"ifd 0x7FFFFFFF", {WithIfd(0x7FFFFFFF)}, 1},
    };
    for (const ExifCase &c : cases) {
        const Inspection r = InspectStream(WithApp1(c.app1));
        ASSERT_EQ(r.header, 0) << c.name;
        EXPECT_EQ(r.orientation, c.expected) << c.name;
    }
    // Covers the eight offsets from 0xFFFFFFF8 to 0xFFFFFFFF and stops when the unsigned counter
    // wraps to 0. Adding a few bytes to such an offset wraps in 32 bits, for example 0xFFFFFFFA +
    // 6 = 0, so a bounds check done in 32 bits would let it through.
    for (uint32_t ifd = 0xFFFFFFF8u; ifd != 0; ++ifd) {
        EXPECT_EQ(InspectStream(WithApp1({WithIfd(ifd)})).orientation, 1u) << std::hex << ifd;
    }
}

// Values 1 to 8 are the whole accepted range; the rows for 0 and 9 in the table test sit just
// outside it.
TEST_F(JpegInspect, EveryOrientationValueInBothByteOrders) {
    for (bool be : {false, true}) {
        for (uint32_t v = 1; v <= 8; ++v) {
            const Inspection r = InspectStream(WithApp1({ExifOrientation(v, be)}));
            EXPECT_EQ(r.orientation, v) << (be ? "MM " : "II ") << v;
        }
    }
}

TEST_F(JpegInspect, MissingOrientationIsLoggedAtDebugLevel) {
    // Has to come before the decode, because the record counted below is written at level 0 while
    // the stream is being inspected.
    slog::set_check_answer(0, 1);
    EXPECT_EQ(InspectStream(WithApp1({})).orientation, 1u);
    EXPECT_EQ(count_matching("can't get jpeg orientation value, make it 1", 0), 1u);
}

// ---- sampling ----

TEST_F(JpegInspect, SamplingFactorsGiveRawFormat) {
    struct Row {
        std::vector<Factors> comps;
        uint32_t raw;
    };
    // What counts is the ratio of luma to chroma factors, not the factors themselves: 2x2 luma
    // over 1x2 chroma is 2x1 and gives 1, the same as plain 2x1 over 1x1, and three components of
    // 2x1 give 0 like 1x1. Chroma components that differ from each other, or a ratio such as 3x1,
    // give 100. A single component gives 4 for 1x1 and 2x2, but 100 for 2x1.
    const std::vector<Row> rows = {
        {{{2, 2}, {1, 1}, {1, 1}}, 2},
        {{{2, 1}, {1, 1}, {1, 1}}, 1},
        {{{1, 2}, {1, 1}, {1, 1}}, 3},
        {{{1, 1}, {1, 1}, {1, 1}}, 0},
        {{{4, 1}, {1, 1}, {1, 1}}, 5},
        {{{1, 4}, {1, 1}, {1, 1}}, 5},
        {{{2, 2}, {1, 2}, {1, 2}}, 1},
        {{{2, 2}, {2, 1}, {2, 1}}, 3},
        {{{2, 1}, {2, 1}, {2, 1}}, 0},
        {{{2, 2}, {1, 1}, {2, 1}}, 100},
        {{{3, 1}, {1, 1}, {1, 1}}, 100},
        {{{1, 1}}, 4},
        {{{2, 2}}, 4},
        {{{2, 1}}, 100},
    };
    for (const Row &row : rows) {
        JpegParams params;
        // With 2x1 factors an MCU is 16 samples wide and with 4x1 it is 32, so 24 is not a
        // multiple of either. The width check below thus shows that the picture size is reported
        // without padding.
        params.width = 24;
        params.height = 16;
        params.comps = row.comps;
        const Inspection r = InspectStream(Encode(params));
        ASSERT_EQ(r.header, 0);
        EXPECT_EQ(r.rawFormat, row.raw) << "luma " << row.comps[0].h << "x" << row.comps[0].v;
        EXPECT_EQ(r.width, 24u);
        EXPECT_EQ(r.height, 16u);
    }
}

// Streams written by TurboJPEG must map to the same codes as the matching 1x2 and 4x1 rows of the
// table above.
TEST_F(JpegInspect, TurboCompressedSamplings) {
    EXPECT_EQ(InspectStream(EncodeTurbo(40, 24, TJSAMP_440)).rawFormat, 3u);
    EXPECT_EQ(InspectStream(EncodeTurbo(40, 24, TJSAMP_411)).rawFormat, 5u);
}

// ---- Huffman table count ----

// SOI, a short APP0-like segment, then a scan header with the given
// components (id, tables byte) and length.
Bytes ScanHeader(const std::vector<std::pair<uint8_t, uint8_t>> &comps, int length = -1,
                 int ns = -1) {
    // The segment length 4 includes its own two bytes, which leaves 0x11 and 0x22 as payload for
    // the walk to skip.
    Bytes b = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 0x11, 0x22};
    const uint32_t n = static_cast<uint32_t>(comps.size());
    // A scan header holds 2 length bytes, 1 component count, 2 bytes per component and 3 closing
    // bytes, so three components give 12. Negative arguments select the consistent value, which
    // keeps 0 usable as a deliberate count.
    const uint32_t L = length >= 0 ? static_cast<uint32_t>(length) : 6 + 2 * n;
    b.insert(b.end(), {0xFF, 0xDA, static_cast<uint8_t>(L >> 8), static_cast<uint8_t>(L)});
    b.push_back(static_cast<uint8_t>(ns >= 0 ? ns : static_cast<int>(n)));
    for (const auto &c : comps) {
        b.push_back(c.first);
        b.push_back(c.second);
    }
    // The first three bytes close the scan header and the last four are scan data.
    b.insert(b.end(), {0x00, 0x3F, 0x00, 0x12, 0x34, 0x56, 0x78});
    return b;
}

uint32_t HuffmanCount(const Bytes &stream) {
    // At the very end of a guarded page, so any read past the stream faults.
    kalo_test::yuv::GuardedBuffer buf(stream.size());
    // An empty vector may return a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!stream.empty()) {
        std::memcpy(buf.data(), stream.data(), stream.size());
    }
    // No CreateJpegDecompress here: the walk needs just srcAddr and srcSize, as it reads the
    // marker bytes itself.
    KaloJpegdSoftDec dec;
    dec.srcAddr = buf.data();
    dec.srcSize = static_cast<uint32_t>(stream.size());
    dec.JpegdSoftParseHuffmanCnt();
    return dec.huffmanTableCount;
}

TEST_F(JpegInspect, HuffmanTableCountOfTheFirstScan) {
    struct Row {
        const char *name;
        Bytes stream;
        uint32_t count;
        bool warns;
    };
    // One whole segment with a single payload byte and then EOI, so the walk ends without meeting
    // a scan.
    Bytes noSos = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x03, 0x00, 0xFF, 0xD9};
    // One byte follows the SOS marker, too few for the two-byte length.
    Bytes nearEnd = {0xFF, 0xD8, 0xFF, 0xDA, 0x00};
    Bytes ffRun = {0xFF, 0xD8, 0x12, 0xFF, 0xFF, 0xFF, 0xFF};
    // The segment claims 0x7FFF = 32767 bytes in a stream of 6, so skipping it must end the walk.
    Bytes shortSegment = {0xFF, 0xD8, 0xFF, 0xC4, 0x7F, 0xFF};
    Bytes overrun = ScanHeader({{1, 0x00}, {2, 0x11}, {3, 0x11}});
    // The full stream has 26 bytes and 17 remain. The length field at offset 10 says 12, which
    // would take the scan header to offset 22.
    overrun.resize(overrun.size() - 9);  // the scan header runs past the end
    // The tables byte holds the DC table in its high half and the AC table in its low half, so
    // 0x00, 0x11, 0x11 name two of each, four in all. A single component gives 0. The rows for Ns
    // 0 and Ns 5 keep a length that agrees with the count, so it is the component count itself
    // that is refused.
    const std::vector<Row> rows = {
        {"DC 0,1,1 AC 0,1,1", ScanHeader({{1, 0x00}, {2, 0x11}, {3, 0x11}}), 4, false},
        {"four own tables", ScanHeader({{1, 0x00}, {2, 0x11}, {3, 0x22}, {4, 0x33}}), 8, false},
        {"one component", ScanHeader({{1, 0x00}}), 0, false},
        {"no SOS", noSos, 0, false},
        {"SOS 2 bytes from the end", nearEnd, 0, true},
        {"length past the end", overrun, 0, true},
        {"L != 6 + 2Ns", ScanHeader({{1, 0x00}, {2, 0x11}}, 12), 0, true},
        {"Ns 0", ScanHeader({}, 6, 0), 0, true},
        {"Ns 5", ScanHeader({{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}}), 0, true},
        {"L = 2", ScanHeader({{1, 0x00}, {2, 0x11}}, 2), 0, false},
        {"ends in a run of 0xFF", ffRun, 0, false},
        {"segment length past the end", shortSegment, 0, false},
        {"empty", {}, 0, false},
    };
    for (const Row &row : rows) {
        // The warning check counts the records of level 2 as a whole, so one left over from an
        // earlier row would spoil it.
        slog::clear();
        EXPECT_EQ(HuffmanCount(row.stream), row.count) << row.name;
        EXPECT_EQ(kalo_test::count_level(2) != 0, row.warns) << row.name << "\n"
                                                             << kalo_test::dump_records();
    }
}

TEST_F(JpegInspect, HuffmanWalkLogsMarkersAndComponents) {
    // Both levels are needed: marker records are written at level 0 and component records at level
    // 1.
    slog::set_check_answer(0, 1);
    slog::set_check_answer(1, 1);
    EXPECT_EQ(HuffmanCount(ScanHeader({{1, 0x00}, {2, 0x11}, {3, 0x11}})), 4u);
    EXPECT_EQ(count_matching("Marker type:0xda.", 0), 1u);
    EXPECT_EQ(count_matching("Marker type:0xd8.", 0), 1u);
    EXPECT_EQ(count_matching("Component:2 using dc huffman:1 ac huffman:1", 1), 1u);
}

TEST_F(JpegInspect, RealStreamsCountTheirTables) {
    JpegParams colour;
    EXPECT_EQ(HuffmanCount(Encode(colour)), 4u);
    JpegParams grey;
    // One component, so the count is 0 as in the table above, although the encoded stream does
    // carry tables.
    grey.comps = {{1, 1}};
    EXPECT_EQ(HuffmanCount(Encode(grey)), 0u);
}

// ---- header failures ----

TEST_F(JpegInspect, UnparseableStreamsFailTheHeader) {
    JpegParams params;
    const Bytes good = Encode(params);
    Bytes random(300);
    // A fixed seed gives the same 300 bytes on each run. The first is 0x6C, not the 0xFF that
    // starts a JPEG stream.
    uint32_t s = 7;
    for (auto &b : random) {
        s = s * 1103515245u + 12345u;
        b = static_cast<uint8_t>(s >> 16);
    }
    const std::vector<std::pair<const char *, Bytes>> rows = {
        {"0 bytes", {}},
        {"7 bytes", Bytes(good.begin(), good.begin() + 7)},
        {"SOI only", {0xFF, 0xD8}},
        {"random bytes", random},
    };
    for (const auto &[name, stream] : rows) {
        slog::clear();
        const Inspection r = InspectStream(stream);
        EXPECT_EQ(r.header, -1) << name;
        const std::string text =
            "call libjpeg error, stream len:" + std::to_string(stream.size()) + ".";
        EXPECT_EQ(count_matching(text, 2), 1u) << name << "\n" << kalo_test::dump_records();
    }
}

// The texts come from the table that jpeg_std_error installs, so this needs no stream and fails if
// the linked libjpeg words these warnings differently.
TEST_F(JpegInspect, ToleratedWarningTexts) {
    jpeg_error_mgr err;
    jpeg_std_error(&err);
    EXPECT_STREQ(err.jpeg_message_table[JWRN_HIT_MARKER],
                 "Corrupt JPEG data: premature end of data segment");
    EXPECT_STREQ(err.jpeg_message_table[JWRN_HUFF_BAD_CODE], "Corrupt JPEG data: bad Huffman code");
    EXPECT_STREQ(err.jpeg_message_table[JWRN_JPEG_EOF], "Premature end of JPEG file");
}

TEST_F(JpegInspect, LibjpegPrintsNothingOnStandardError) {
    JpegParams params;
    const Bytes good = Encode(params);
    // Cut inside the scan header: libjpeg warns of the premature end.
    const Bytes cut(good.begin(),
                    good.begin() + static_cast<ptrdiff_t>(FindMarker(good, 0xDA) + 4));
    // Sends out anything already buffered, so that it does not end up in the temporary file and
    // count as output of libjpeg.
    fflush(stderr);
    const int saved = dup(2);
    FILE *tmp = tmpfile();
    ASSERT_NE(tmp, nullptr);
    // Redirecting the descriptor, not the FILE object, also catches direct writes to descriptor 2
    // from inside the library.
    dup2(fileno(tmp), 2);
    slog::set_check_answer(0, 1);
    (void)InspectStream(cut);
    (void)InspectStream(TruncatedAt(good, 1, 2, false));
    // Must happen before the descriptor is restored, or buffered text would go to the real stderr
    // and the file would look empty.
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    struct stat st = {};
    ASSERT_EQ(fstat(fileno(tmp), &st), 0);
    EXPECT_EQ(st.st_size, 0);
    fclose(tmp);
    // The warning has to turn up in the log, which shows that the streams did provoke one and that
    // the empty file means something.
    EXPECT_GE(count_matching("Premature end of JPEG file", 0), 1u) << kalo_test::dump_records();
}

TEST_F(JpegInspect, ErrorExitThrowsAndLogs) {
    // The inner handler checks the text and rethrows, so that the macro still sees the exception
    // and can check its type.
    EXPECT_THROW(
        {
            try {
                JpegdSoftErrorExit(nullptr);
            } catch (const std::runtime_error &e) {
                EXPECT_STREQ(e.what(), "cinfo is nullptr\n");
                throw;
            }
        },
        std::runtime_error);
    EXPECT_EQ(count_matching("cinfo is nullptr", 3), 1u);

    jpeg_decompress_struct c;
    // Zeroing the structure makes err null, which selects the second failure path.
    std::memset(&c, 0, sizeof(c));
    EXPECT_THROW(JpegdSoftErrorExit(reinterpret_cast<j_common_ptr>(&c)), std::runtime_error);
    EXPECT_EQ(count_matching("cinfo->err is nullptr", 3), 1u);

    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    // With an error manager in place the message is formatted from msg_code. The detail goes to
    // the log at level 2, while the exception carries a fixed text.
    err.msg_code = JERR_NO_IMAGE;
    try {
        JpegdSoftErrorExit(reinterpret_cast<j_common_ptr>(&c));
        // libjpeg expects its error handler not to return, so coming back normally counts as a
        // failure.
        ADD_FAILURE() << "returned";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "run libjpeg get error");
    }
    EXPECT_EQ(count_matching("run libjpeg get error : JPEG datastream contains no image", 2), 1u);
}

}  // namespace
