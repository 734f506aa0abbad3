// Bounds-checked copies of the c_sec stand-in, and its fault arming.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "c_sec.h"
#include "kalo_platform.h"

namespace {

namespace cs = kalo_platform::c_sec;

// Exercises four bounds-checked functions, memcpy_s, memset_s, snprintf_s and strncpy_s, mostly
// through tables of limits and expected results. Buffers are filled with a known byte first, so a
// test can tell whether a call copied, cleared or left alone its destination and whether it wrote
// past dmax. The last three tests cover the controls in kalo_platform::c_sec, which make chosen
// calls fail and count calls. Those controls are global, so reset_all runs before each test to
// drop faults armed by an earlier one.
class PlatformCSec : public ::testing::Test {
protected:
    void SetUp() override { kalo_platform::reset_all(); }
};

// A 32-byte buffer of 0x11 whose first `dmax` bytes are the destination,
// so writes past dmax show.
struct Canvas {
    // Twice the largest valid dmax used with it, so at least 16 guard bytes follow the
    // destination.
    std::array<unsigned char, 32> b;
    Canvas() { b.fill(0x11); }
    // Counts matches in the half-open range from..to, so to - from means that all of them match.
    int count(unsigned char v, std::size_t from, std::size_t to) const {
        int n = 0;
        for (std::size_t i = from; i < to; ++i) {
            n += b[i] == v ? 1 : 0;
        }
        return n;
    }
};

TEST_F(PlatformCSec, MemcpyRefusalsAndWhatTheyTouch) {
    // The first 16 bytes are nonzero, so copied data cannot be mistaken for a cleared destination.
    // The remaining 16 are zero and keep the source larger than the 17 bytes asked for in one row.
    const unsigned char src[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    enum class Dest { Untouched, Zeroed, Copied };
    struct Case {
        const char *name;
        bool null_dest;
        std::size_t dmax;
        bool null_src;
        std::size_t n;
        int overlap_at;  // >= 0: source is dest + overlap_at
        bool ok;
        Dest dest;
    };
    // A missing destination or an unusable dmax leaves memory alone, as there is no valid range to
    // clear. With a valid destination, a bad source, an excessive n or an overlap clears all dmax
    // bytes. In the overlap row the ranges 0-7 and 4-11 share bytes 4-7.
    const Case cases[] = {
        {"null dest", true, 16, false, 4, -1, false, Dest::Untouched},
        {"dmax 0", false, 0, false, 4, -1, false, Dest::Untouched},
        {"dmax above 0x7FFFFFFF", false, 0x80000000u, false, 4, -1, false, Dest::Untouched},
        {"null src", false, 16, true, 4, -1, false, Dest::Zeroed},
        {"n above dmax", false, 16, false, 17, -1, false, Dest::Zeroed},
        {"overlap", false, 16, false, 8, 4, false, Dest::Zeroed},
        {"fits exactly", false, 16, false, 16, -1, true, Dest::Copied},
        {"n 0", false, 16, false, 0, -1, true, Dest::Untouched},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Canvas cv;
        void *d = c.null_dest ? nullptr : cv.b.data();
        const void *s = c.null_src ? nullptr : (c.overlap_at >= 0 ? cv.b.data() + c.overlap_at : src);
        const int r = memcpy_s(d, c.dmax, s, c.n);
        EXPECT_EQ(r == 0, c.ok) << r;
        // Capped so that a huge dmax such as 0x80000000 cannot become an index beyond the canvas.
        const std::size_t span = c.dmax > 16 ? 16 : c.dmax;
        switch (c.dest) {
        case Dest::Untouched:
            EXPECT_EQ(cv.count(0x11, 0, 32), 32);
            break;
        case Dest::Zeroed:
            EXPECT_EQ(cv.count(0, 0, span), static_cast<int>(span));
            EXPECT_EQ(cv.count(0x11, span, 32), static_cast<int>(32 - span)) << "wrote past dmax";
            break;
        case Dest::Copied:
            EXPECT_EQ(std::memcmp(cv.b.data(), src, c.n), 0);
            EXPECT_EQ(cv.count(0x11, c.n, 32), static_cast<int>(32 - c.n));
            break;
        }
    }
}

TEST_F(PlatformCSec, MemsetFillsAtMostDmax) {
    Canvas cv;
    EXPECT_NE(memset_s(nullptr, 16, 0, 4), 0);

    EXPECT_EQ(memset_s(cv.b.data(), 16, 0x7E, 10), 0);
    EXPECT_EQ(cv.count(0x7E, 0, 10), 10);
    EXPECT_EQ(cv.count(0x11, 10, 32), 22);

    Canvas over;
    // Asking for 20 bytes with room for 12 is an error, yet the 12 bytes are still filled with the
    // value, where memcpy_s would have zeroed them.
    EXPECT_NE(memset_s(over.b.data(), 12, 0x7E, 20), 0);
    EXPECT_EQ(over.count(0x7E, 0, 12), 12);
    EXPECT_EQ(over.count(0x11, 12, 32), 20) << "wrote past dmax";
}

TEST_F(PlatformCSec, SnprintfLimitsAndTruncation) {
    struct Case {
        const char *name;
        std::size_t dmax;
        std::size_t count;
        const char *arg;
        int answer;
        const char *text;  // expected contents, null: not checked
    };
    // count limits the characters and dmax limits characters plus the NUL. The text has 17
    // characters, so dmax 18 just fits, while dmax 8 leaves room for 7. Truncation answers -1 but
    // keeps the shortened, terminated text.
    const Case cases[] = {
        {"version text", 64, 17, "QO_VERSION=QoKALO", 17, "QO_VERSION=QoKALO"},
        {"truncated by count", 64, 5, "QO_VERSION=QoKALO", -1, "QO_VE"},
        {"truncated by dmax", 8, 100, "QO_VERSION=QoKALO", -1, "QO_VERS"},
        {"exact fit in dmax", 18, 100, "QO_VERSION=QoKALO", 17, "QO_VERSION=QoKALO"},
        {"empty", 4, 4, "", 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        char buf[80];
        std::memset(buf, 'x', sizeof buf);
        EXPECT_EQ(snprintf_s(buf, c.dmax, c.count, "%s", c.arg), c.answer);
        EXPECT_STREQ(buf, c.text);
        // The first byte after dmax must keep its fill; the largest dmax, 64, still lies inside
        // the 80-byte buffer.
        EXPECT_EQ(buf[c.dmax], 'x') << "wrote past dmax";
    }

    char buf[8] = "keep";
    EXPECT_EQ(snprintf_s(nullptr, 8, 4, "%d", 1), -1);
    // With dmax 0 there is no room even for a NUL, so the old text has to survive.
    EXPECT_EQ(snprintf_s(buf, 0, 4, "%d", 1), -1);
    EXPECT_STREQ(buf, "keep");
}

TEST_F(PlatformCSec, StrncpyCopiesOrClearsTheDestination) {
    struct Case {
        const char *name;
        std::size_t dmax;
        const char *src;
        std::size_t count;
        bool ok;
        const char *text;
    };
    // What must fit is the shorter of the text and count, plus a NUL: "abc" needs 4 bytes, so dmax
    // 4 succeeds and dmax 3 fails. Failures with room available leave an empty string, not a
    // shortened one.
    const Case cases[] = {
        {"fits", 8, "abc", 8, true, "abc"},
        {"count shorter than the text", 8, "abcdef", 3, true, "abc"},
        {"text plus NUL exactly dmax", 4, "abc", 10, true, "abc"},
        {"does not fit", 3, "abc", 10, false, ""},
        {"null source", 8, nullptr, 3, false, ""},
        {"count 0", 8, "abc", 0, true, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        char buf[16];
        std::memset(buf, 'x', sizeof buf);
        EXPECT_EQ(strncpy_s(buf, c.dmax, c.src, c.count) == 0, c.ok);
        EXPECT_STREQ(buf, c.text);
        EXPECT_EQ(buf[c.dmax], 'x') << "wrote past dmax";
    }

    // The source need not be terminated within count.
    const char unterminated[3] = {'q', 'r', 's'};
    char buf[8];
    // The count of 3 must stop the read, as no NUL follows 's' in the array.
    EXPECT_EQ(strncpy_s(buf, sizeof buf, unterminated, 3), 0);
    EXPECT_STREQ(buf, "qrs");

    char keep[4] = "abc";
    EXPECT_NE(strncpy_s(keep, 0, "z", 1), 0);
    EXPECT_STREQ(keep, "abc");
    EXPECT_NE(strncpy_s(nullptr, 4, "z", 1), 0);
}

TEST_F(PlatformCSec, NthCallInjectionFailsOnlyThatCallAndTouchesNothing) {
    cs::fail_nth(cs::Fn::memcpy_s, 2, 77);
    const char src[4] = {'a', 'b', 'c', 'd'};
    char d[4] = {};
    EXPECT_EQ(memcpy_s(d, 4, src, 4), 0);
    // The first call already put "abcd" here, so without this refill a second copy would go
    // unseen.
    std::memset(d, 'z', 4);
    // An injected failure returns the armed value and does none of the work, unlike a real
    // refusal, which may clear the destination.
    EXPECT_EQ(memcpy_s(d, 4, src, 4), 77);
    EXPECT_EQ(std::string(d, 4), "zzzz");
    EXPECT_EQ(memcpy_s(d, 4, src, 4), 0);
    EXPECT_EQ(std::string(d, 4), "abcd");
}

TEST_F(PlatformCSec, EveryFunctionCanFailOnEveryCallUntilDisarmed) {
    struct Case {
        cs::Fn fn;
        int (*call)(char *);
    };
    // Lambdas without captures convert to plain function pointers, which lets four different
    // signatures share one table.
    const Case cases[] = {
        {cs::Fn::memcpy_s, [](char *d) { return memcpy_s(d, 8, "abc", 4); }},
        {cs::Fn::memset_s, [](char *d) { return memset_s(d, 8, 'm', 4); }},
        {cs::Fn::snprintf_s, [](char *d) { return snprintf_s(d, 8, 7, "%s", "abc"); }},
        {cs::Fn::strncpy_s, [](char *d) { return strncpy_s(d, 8, "abc", 7); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.fn));
        cs::fail_all(c.fn, 5);
        for (int i = 0; i < 3; ++i) {
            char d[8] = "zzzzzzz";
            EXPECT_EQ(c.call(d), 5);
            EXPECT_STREQ(d, "zzzzzzz");
        }
        cs::disarm(c.fn);
        char d[8] = "zzzzzzz";
        // At least 0 rather than exactly 0, because snprintf_s returns the length written, here 3.
        EXPECT_GE(c.call(d), 0);
        EXPECT_STRNE(d, "zzzzzzz");
    }
}

TEST_F(PlatformCSec, CountingIsOptIn) {
    char d[8];
    // Asking for a count that was never turned on throws instead of returning a misleading zero.
    EXPECT_THROW(cs::calls(cs::Fn::snprintf_s), std::logic_error);
    cs::count_calls(cs::Fn::snprintf_s);
    (void)snprintf_s(d, 8, 7, "%d", 1);
    // Arming a fault keeps the count, so the call before it and the failing one after it add up to
    // 2; the memcpy_s call does not add to it.
    cs::fail_nth(cs::Fn::snprintf_s, 1, -1);
    (void)snprintf_s(d, 8, 7, "%d", 2);
    (void)memcpy_s(d, 8, "x", 1);
    EXPECT_EQ(cs::calls(cs::Fn::snprintf_s), 2u) << "failed calls count too";
    cs::reset();
    EXPECT_THROW(cs::calls(cs::Fn::snprintf_s), std::logic_error);
}

}  // namespace
